// The check of a stage's code before it runs.  Each instruction is read
// once: its length from the one opcode list, its operand words against the
// code, the record slot, the raw record, the variable directory and the
// tables area.  An instruction that passes is marked with its opcode, so the
// interpreter dispatches on the mark and reads operands without checking
// them again; one that fails is marked faulty and gives the faulty-code
// report when the code reaches it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/GlobalRecord.h"
#include "vq/compiler/Opcodes.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/TablesStore.h"
#include "vq/host/EngineState.h"

namespace {
constexpr int LengthOf(int opcode) {
    return OpcodeTable[opcode].words;
}

enum Check { Pass, Fail, TextFormFail };

// Opcodes that read a variable's words through a 32-bit record word
// position in their first two operand words: the words they touch.
int VariableOperandWords(int op, const int16_t* in) {
    switch (op) {
    case 1:
    case 2:
    case 14:
    case 15:
    case 32:
    case 47:
    case 50: {
        const int start = in[3];
        const int n = in[4];
        if (start < 0 || n < 0 || start > 15)
            return -1;
        return (start + n + 15) / 16;
    }
    case 5:
    case 31:
    case 38:
    case 41:
    case 43:
    case 48:
    case 49:
    case 53:
    case 54:
        return 1;
    case 82:
    case 84:
    case 159:
        return in[3] == 8 ? 4 : 2;
    case 133:
    case 134:
        return 4;
    default:
        return 0;
    }
}

bool PositionFits(const COMTXI* x, int32_t position, int words) {
    if (position < 1 || position > x->wordsPerRecord || x->dataIndex == nullptr)
        return false;
    const int32_t first = x->dataIndex[position];
    return first >= 5 && first + words - 1 <= x->wordsPerSlot;
}

bool VariableNumber(const COMTXI* x, int v) {
    return v >= 1 && v <= x->entries;
}

bool Columns(const COMTXI* x, int32_t col, int64_t n) {
    if (n <= 0)
        return col >= 1 && col <= x->rawLength + 1;
    return col >= 1 && col + n - 1 <= x->rawLength;
}

bool TablesArea(const COMTXI* x, int32_t position, int64_t words) {
    const int64_t first = (static_cast<int64_t>(position) + 1) / 2;
    return position >= 1 && words >= 0 &&
           first + words - 1 <= static_cast<int64_t>(x->tablesBlocks) * 256;
}

bool DataOnly(int op) {
    switch (op) {
    case 46:
    case 51:
    case 62:
    case 63:
    case 64:
    case 65:
    case 69:
    case 72:
    case 74:
    case 75:
    case 76:
    case 90:
    case 107:
    case 111:
    case 116:
    case 171:
    case 173:
        return true;
    default:
        return false;
    }
}

bool PunchOnly(int op) {
    switch (op) {
    case 39:
    case 71:
    case 73:
    case 74:
    case 77:
    case 78:
    case 79:
    case 100:
    case 108:
    case 109:
    case 169:
        return true;
    default:
        return false;
    }
}

int32_t I32(const int16_t* w) {
    return WordsToInt32(w);
}

Check CheckOperands(const COMTXI* x, int op, const int16_t* in, int32_t p) {
    if (DataOnly(op) && x->stageKind != StageData)
        return Fail;
    if (op == 105 && x->stageKind != StageTables)
        return Fail;
    if (op == 67 && x->stageKind == StageTables)
        return Fail;
    if (PunchOnly(op) && x->rawForm != RawPunch)
        return x->stageKind == StageData ? TextFormFail : Fail;
    const vqvars* vq = TheEngine();
    const bool units = vq != nullptr && vq->unicodeText;

    const int varWords = VariableOperandWords(op, in);
    if (varWords < 0)
        return Fail;
    if (varWords > 0) {
        const int32_t var = I32(in + 1);
        const bool listPath = (op == 2 || op == 15 || op == 32) && var <= 0;
        if (!listPath && !PositionFits(x, var, varWords))
            return Fail;
    }
    switch (op) {
    case 19: {
        const int columns = in[3], rows = in[4], kind = in[5];
        if (kind < 1 || kind > 5 || rows < 1 || columns < 1)
            return Fail;
        const int planes = kind == 5 ? 3 : (kind == 2 || kind == 4) ? 2 : 1;
        return TablesArea(x, I32(in + 1),
                          static_cast<int64_t>(rows) * columns * planes * (kind <= 2 ? 2 : 4))
                   ? Pass
                   : Fail;
    }
    case 101: {
        const int width = in[3], kind = in[5];
        if (width < 1)
            return Fail;
        return TablesArea(x, I32(in + 1), static_cast<int64_t>(width) * 4 * (kind < 3 ? 2 : 4))
                   ? Pass
                   : Fail;
    }
    case 20:
        return Columns(x, I32(in + 1), I32(in + 5)) && Columns(x, I32(in + 3), I32(in + 5)) ? Pass
                                                                                            : Fail;
    case 37:
        return in[1] >= 0 && in[1] <= x->entries ? Pass : Fail;
    case 52:
    case 148:
    case 199:
        return VariableNumber(x, in[1]) ? Pass : Fail;
    case 39: {
        const int n = in[3];
        return n >= 1 && Columns(x, I32(in + 1), (n + 11) / 12) ? Pass : Fail;
    }
    case 46:
    case 75:
    case 80:
    case 81:
    case 171:
    case 173:
        return Columns(x, I32(in + 1), I32(in + 3)) ? Pass : Fail;
    case 90:
        return Columns(x, I32(in + 1), I32(in + 3)) ? Pass : Fail;
    case 76:
        return I32(in + 3) <= 100 && Columns(x, I32(in + 1), I32(in + 3)) ? Pass : Fail;
    case 64:
        return Columns(x, I32(in + 1), 1) ? Pass : Fail;
    case 69: {
        const int width = TheGlobal != nullptr && TheGlobal->Rcp.cardColumns > 0
                              ? TheGlobal->Rcp.cardColumns
                              : 80;
        return Columns(x, 1, width) && Columns(x, I32(in + 1), width) ? Pass : Fail;
    }
    case 70: {
        const int64_t a = I32(in + 1), n = I32(in + 3);
        return a >= 0 && n >= 0 && a + n <= x->arrayBytes ? Pass : Fail;
    }
    case 71:
    case 100:
    case 169:
    case 78:
    case 108:
    case 109:
        return Columns(x, I32(in + 1), 1) ? Pass : Fail;
    case 72:
        return Columns(x, I32(in + 1), I32(in + 5)) && Columns(x, I32(in + 3), I32(in + 5)) ? Pass
                                                                                            : Fail;
    case 74:
        return Columns(x, I32(in + 1), 1) && Columns(x, I32(in + 3), I32(in + 5)) ? Pass : Fail;
    case 77:
        return Columns(x, I32(in + 1), 1) && in[3] >= 0 && in[3] <= 16 &&
                       std::abs(static_cast<int64_t>(I32(in + 4))) <= 16
                   ? Pass
                   : Fail;
    case 79: {
        const int start = in[3], n = in[4];
        return start >= 0 && n >= 0 && Columns(x, I32(in + 1), (start + n + 15) / 16) ? Pass : Fail;
    }
    case 107:
    case 111: {
        const int64_t width = I32(in + 3);
        const int n = in[5];
        return width >= 1 && n >= 0 && Columns(x, I32(in + 1), width * n) ? Pass : Fail;
    }
    case 116: {
        const int64_t n = I32(in + 3);
        const int64_t at = (static_cast<int64_t>(I32(in + 5)) + 3) / 4;
        return Columns(x, I32(in + 1), n) && at >= 1 &&
                       at + 18 * (n > 0 ? n : 0) <= x->statisticsWords / 4 + 1
                   ? Pass
                   : Fail;
    }
    case 56: {
        const int64_t target = static_cast<int64_t>(p) + 1 + in[1];
        return in[1] >= 0 && target >= 1 && target <= x->codeWords ? Pass : Fail;
    }
    case 105: {
        const int64_t end = static_cast<int64_t>(p) + I32(in + 1);
        return end > p + 2 && end <= x->codeWords && x->code[end] == 106 ? Pass : Fail;
    }
    case 130:
        return in[1] == 151 || in[1] == 152 || in[1] == 201 ? Pass : Fail;
    case 139:
        return in[1] == 1 || in[1] == 2 ? Pass : Fail;
    case 146:
        return in[1] == 3 || in[1] == 4 ? Pass : Fail;
    case 152:
        return in[3] >= 2 && (in[5] & 0xFF) >= 1 ? Pass : Fail;
    case 156:
        return in[1] >= 1 ? Pass : Fail;
    case 170:
        return in[1] <= 1000 && in[2] <= 2 * (in[1] > 0 ? in[1] : 0) ? Pass : Fail;
    case 172:
    case 174: {
        const int size = in[5];
        if (size < 1 || size > TextRegisterSize)
            return Fail;
        if (in[3] < 0 && !VariableNumber(x, -in[3]))
            return Fail;
        if (in[4] < 0 && !VariableNumber(x, -in[4]))
            return Fail;
        return PositionFits(x, I32(in + 1), units ? size + 1 : (size + 2) / 2) ? Pass : Fail;
    }
    default:
        return Pass;
    }
}

// The class of the loop window a block makes (2 nothing to run, 1 simple,
// 0 general), from the instructions between its 105 and its 106.
uint8_t BlockClass(const COMTXI* x, int32_t from, int32_t end) {
    int cls = 2;
    for (int32_t p = from; p < end;) {
        const uint8_t op = x->codeMarks[p];
        if (op > 200)
            return 0; // a faulty instruction: the general path reports it
        if (op != 40 && cls > 0)
            cls = 1;
        switch (op) {
        case 0:
        case 30:
        case 38:
        case 42:
        case 63:
        case 64:
        case 65:
        case 66:
        case 74:
        case 75:
        case 76:
        case 81:
        case 90:
        case 91:
        case 96:
        case 129:
        case 131:
        case 176:
        case 177:
        case 178:
        case 183:
        case 184:
        case 185:
        case 186:
        case 187:
            cls = 0;
            break;
        case 19:
            if (x->tltChanged)
                cls = 0;
            break;
        default:
            if (op >= 140 && op <= 148)
                cls = 0;
            break;
        }
        int32_t length = LengthOf(op);
        if (length == OpcodeVariableLength) {
            // Variable lengths were measured when the marks were made; find
            // the next mark.
            length = 1;
            while (p + length < end && x->codeMarks[p + length] == MarkInside)
                ++length;
        }
        p += length;
    }
    return static_cast<uint8_t>(cls);
}
} // namespace

namespace {
// Frees the runs of increments and what their members keep.
void FreeChains(COMTXI* x) {
    // Totals a run keeps outside the cells go back before the run is gone.
    if (x->pageStore != nullptr)
        PutBackKeptTotals(x->pageStore);
    for (int32_t c = 0; x->chains != nullptr && c < x->chainCount + x->superCount; ++c) {
        std::free(x->chains[c].pieceEnds);
        std::free(x->chains[c].foldSteps);
        std::free(x->chains[c].leadSteps);
        std::free(x->chains[c].foldLimit);
        std::free(x->chains[c].sourceMasks);
        FreeKeptCells(x->chains[c].kept);
        std::free(x->chains[c].keptAt);
        std::free(x->chains[c].keptLanes);
        std::free(x->chains[c].keptWide);
        std::free(x->chains[c].keptCells);
        FreeKeptCells(x->chains[c].keptOwn);
        std::free(x->chains[c].guardKept);
        std::free(x->chains[c].guardAt);
    }
    std::free(x->links);
    std::free(x->chains);
    std::free(x->codeSources);
    std::free(x->sourceCodes);
    std::free(x->residentTables);
    x->links = nullptr;
    x->residentTables = nullptr;
    x->chains = nullptr;
    x->codeSources = nullptr;
    x->sourceCodes = nullptr;
    x->chainCount = 0;
    x->superCount = 0;
}

// The positions a jump (55) or a branch (56) of the code lands on.
std::vector<bool> JumpTargets(const COMTXI* x) {
    const int32_t n = x->codeWords;
    std::vector<bool> targets(static_cast<size_t>(n) + 2, false);
    for (int32_t p = 1; p <= n; ++p) {
        int32_t target = 0;
        if (x->codeMarks[p] == 55)
            target = WordsToInt32(&x->code[p + 1]);
        else if (x->codeMarks[p] == 56)
            target = p + 1 + x->code[p + 1];
        if (target >= 1 && target <= n)
            targets[static_cast<size_t>(target)] = true;
    }
    return targets;
}

// The pages a table's planes span when a run can hold them resident: a
// table in one page, or one with no cell across a page end over at most
// MaxResidentPages; else 0.  The page ends lie a whole number of cells
// from the table's start when the first does, as the planes are whole
// cells.
int8_t ResidentPages(const FusedIncrement& f) {
    if (f.onePage)
        return 1;
    const int cellBytes = f.kind <= 2 ? 4 : 8;
    const int32_t planeWords = f.rows * f.columns * (cellBytes / 2);
    if (f.tableWords < 1 || planeWords < 1 || (ItfPageBytes - 2 * f.pageOffset) % cellBytes != 0)
        return 0;
    const int32_t pages = (f.pageOffset + f.tableWords - 1) / ItfPageWords + 1;
    return pages <= MaxResidentPages ? static_cast<int8_t>(pages) : 0;
}

// Whether a plane of the table is larger than a page, so that page ends
// may cut it more than once.
bool WidePlanes(const FusedIncrement& f) {
    return f.rows * f.columns * (f.kind <= 2 ? 2 : 4) > ItfPageWords;
}

// Whether a multi-coded member of a run can be raised straight while the
// run is resident: its cells floats or doubles, none across a page end,
// each plane within a page or two, both totals kept, no ANC or ANR, and a
// single-coded axis's shifts inside a word.
bool MultiCodedPlain(const FusedIncrement& f) {
    auto shiftsFit = [](bool fromBits, int16_t left, int16_t right) {
        return fromBits || (left >= 0 && left < 16 && right >= 0 && right < 16);
    };
    return ResidentPages(f) > 0 && !WidePlanes(f) && f.kind >= 1 && f.kind <= 5 &&
           (f.flags & ~4) == 3 && f.anc == 0 && f.anr == 0 &&
           shiftsFit(f.columnFromBits, f.columnLeft, f.columnRight) &&
           shiftsFit(f.rowFromBits, f.rowLeft, f.rowRight);
}

// What a run needs of a member, as a record raises it (its code sources
// are the run's to give).
void FillLink(FusedLink& l, const FusedIncrement& f) {
    l.columnWord = f.columnWord;
    l.rowWord = f.rowWord;
    l.columnLeft = static_cast<uint8_t>(f.columnLeft & 31);
    l.columnRight = static_cast<uint8_t>(f.columnRight & 31);
    l.rowLeft = static_cast<uint8_t>(f.rowLeft & 31);
    l.rowRight = static_cast<uint8_t>(f.rowRight & 31);
    l.columnCodes = f.columnCodes;
    l.rowCodes = f.rowCodes;
    l.rows = f.rows;
    l.columns = f.columns;
    l.kind = f.kind;
    l.anc = f.anc;
    l.anr = f.anr;
    l.flags = f.flags;
    l.planes = f.planes;
    // Shifts outside 0..15 are left to the increment's own way.
    l.twoPages = !f.onePage;
    // Multi-coded members go as their own step.
    l.direct = !f.columnFromBits && !f.rowFromBits &&
               (f.onePage || (f.tableWords >= 1 && f.tableWords <= ItfPageWords)) &&
               (f.flags & 8) == 0 && f.columnLeft >= 0 && f.columnLeft < 16 &&
               f.columnRight >= 0 && f.columnRight < 16 && f.rowLeft >= 0 &&
               f.rowLeft < 16 && f.rowRight >= 0 && f.rowRight < 16;
    l.registersDead = f.registersDead;
    l.firstPage = f.firstPage;
    l.pageOffset = f.pageOffset;
    l.pages = ResidentPages(f);
    // The highest cell a record's codes reach lies in the last plane.
    const int32_t cellWords = f.kind <= 2 ? 2 : 4;
    const int32_t highest =
        std::min<int32_t>(f.rows - 1, std::max<int16_t>(f.rowCodes, 0)) * f.columns +
        std::min<int32_t>(f.columns - 1, std::max<int16_t>(f.columnCodes, 0));
    const int32_t reach = f.pageOffset + (f.planes - 1) * f.rows * f.columns * cellWords +
                          std::max(highest, 0) * cellWords;
    l.reachPages = static_cast<int8_t>(std::min<int32_t>(reach / ItfPageWords + 1, l.pages));
    l.lastReach = 2 * (std::max(highest, 0) + 1) * cellWords;
    l.widePlanes = WidePlanes(f);
    l.reachMask = l.reachPages >= 32 ? ~0u : (1u << l.reachPages) - 1;
    if (l.widePlanes && l.pages > 0) {
        // The pages of each plane's rows up to the highest row code, each
        // up to the highest column code.
        l.reachMask = 0;
        const int32_t lastRow = std::min<int32_t>(f.rows - 1, std::max<int16_t>(f.rowCodes, 0));
        const int32_t lastColumn =
            std::min<int32_t>(f.columns - 1, std::max<int16_t>(f.columnCodes, 0));
        for (int32_t p = 0; p < f.planes; ++p)
            for (int32_t row = 0; row <= lastRow; ++row) {
                const int32_t from = f.pageOffset + ((p * f.rows + row) * f.columns) * cellWords;
                for (int32_t i = from / ItfPageWords;
                     i <= (from + lastColumn * cellWords) / ItfPageWords && i < l.pages; ++i)
                    l.reachMask |= 1u << i;
            }
    }
    // Float cells (kinds 1 and 2) as well as doubles: a run raises either
    // kind straight, each add narrowed as the cell's own increment narrows it.
    // A table larger than a page is not direct, but its planes are raised
    // straight as well while the run holds its pages resident.
    l.floats = f.kind <= 2;
    l.plain = l.pages > 0 && !f.columnFromBits && !f.rowFromBits && f.columnLeft >= 0 &&
              f.columnLeft < 16 && f.columnRight >= 0 && f.columnRight < 16 && f.rowLeft >= 0 &&
              f.rowLeft < 16 && f.rowRight >= 0 && f.rowRight < 16 && f.kind >= 1 && f.kind <= 5 &&
              (f.flags & ~4) == 3 && f.anc == 0 && f.anr == 0;
}

// Whether the loop windows of a TABLES stage may be one run of tables: the
// windows follow one another from the first word, each holds, past the
// option changes the first window starts with too, nothing but fused
// increments of plain tables (single-coded axes, or multi-coded ones a run
// takes as masks) of one weight and one cell width, each straight after
// the one before (so no jump lands anywhere),
// their tables lie apart window from window and no statistics table lists
// values (WindowsTakeChunksInTurn), all their pages stay in the smallest
// page store, and no system variable is bound.  A run over them all then
// raises a record's cells of every window while the first window holds
// it, and each cell still takes its additions record by record, as when
// each window runs over the records in turn: the files are the same.
// Marks in `joins` the ends (106) of the windows but the last.
bool JoinableWindows(const COMTXI* x, std::vector<bool>& joins) {
    const int32_t n = x->codeWords;
    if (x->stageKind != StageTables || x->noLoop || TheGlobal->Rcp.noLoop || x->idfList)
        return false;
    for (int v = 1; v <= SystemVariableCount; ++v)
        if (x->systemBinding[v] != 0)
            return false;
    int32_t pages = 0;
    if (!WindowsTakeChunksInTurn(x->code, n, &pages) || pages > PageStoreSlots(1))
        return false;
    const FusedIncrement* first = nullptr;
    bool floats = false;
    std::vector<int32_t> ends;
    std::vector<int16_t> options; // the first window's option changes
    for (int32_t p = 1; p <= n && x->code[p] == 105;) {
        const int32_t end = p + WordsToInt32(&x->code[p + 1]);
        int32_t q = JoinedWindowStart(x->code, p - 1);
        if (q >= end)
            return false;
        // Every window starts with the option changes the first starts with,
        // which a window passes over once they are in force, and has no other.
        const std::vector<int16_t> leading(x->code + p + LengthOf(105), x->code + q);
        if (p == 1)
            options = leading;
        else if (leading != options)
            return false;
        while (q < end) {
            if (x->codeMarks[q] != MarkFusedIncrement)
                return false;
            const FusedIncrement& f = x->fused[x->fusedIndex[q]];
            FusedLink l{};
            FillLink(l, f);
            if (f.columnFromBits || f.rowFromBits ? !MultiCodedPlain(f) : !l.plain)
                return false;
            if (first == nullptr) {
                first = &f;
                floats = l.floats;
            } else if (!SameWeight(first->weight, f.weight) || l.floats != floats) {
                return false;
            }
            q = f.end;
        }
        if (q != end)
            return false;
        ends.push_back(end);
        p = end + LengthOf(106);
    }
    if (ends.size() < 2)
        return false;
    for (size_t i = 0; i + 1 < ends.size(); ++i)
        joins[static_cast<size_t>(ends[i])] = true;
    return true;
}

// Groups the fused increments that follow one another straight into runs
// of two or more, and marks the first instruction of each run to run the
// run as one.  The other members keep their own mark, so that a jump into
// a run goes on from there one increment at a time.  A run ends before an
// increment that a jump or branch lands on: the tables under an IF or a
// FILTER then run on their own when the condition holds, and the run after
// them is one whichever way a record comes to it, so that it can keep its
// totals (no member is then raised by fewer records than the others).
void ChainIncrements(COMTXI* x) {
    const int32_t n = x->codeWords;
    if (x->fusedCount < 1)
        return;
    const std::vector<bool> landing = JumpTargets(x);
    std::vector<bool> joins(static_cast<size_t>(n) + 2, false);
    const bool joined = JoinableWindows(x, joins);
    // Entries of fused come in code order: a run is a stretch of entries
    // each of which starts where the one before ends, or where the next of
    // joinable windows starts.
    auto straight = [&](int32_t k) {
        const FusedIncrement& f = x->fused[k - 1];
        const int32_t next = f.end <= n && joins[static_cast<size_t>(f.end)]
                                 ? JoinedWindowStart(x->code, f.end)
                                 : f.end;
        return next <= n && x->codeMarks[next] == MarkFusedIncrement &&
               x->fusedIndex[next] == k && !landing[static_cast<size_t>(next)];
    };
    // A run whose members do not all share one weight raises none of them
    // straight, so a run also ends where the weight changes when either side
    // has two or more members of one weight: each of those then runs with
    // its weight (e.g. weighted tables beside unweighted ones).  Where single
    // members of different weights alternate they stay one run.
    const auto count = static_cast<size_t>(x->fusedCount);
    std::vector<int32_t> sameBefore(count, 1), sameAfter(count, 1);
    auto sameStraight = [&](int32_t k) {
        return straight(k) && SameWeight(x->fused[k - 1].weight, x->fused[k].weight);
    };
    for (int32_t k = 1; k < x->fusedCount; ++k)
        if (sameStraight(k))
            sameBefore[static_cast<size_t>(k)] = sameBefore[static_cast<size_t>(k) - 1] + 1;
    for (int32_t k = x->fusedCount - 2; k >= 0; --k)
        if (sameStraight(k + 1))
            sameAfter[static_cast<size_t>(k)] = sameAfter[static_cast<size_t>(k) + 1] + 1;
    auto follows = [&](int32_t k) {
        if (!straight(k))
            return false;
        if (SameWeight(x->fused[k - 1].weight, x->fused[k].weight))
            return true;
        return sameBefore[static_cast<size_t>(k) - 1] < 2 && sameAfter[static_cast<size_t>(k)] < 2;
    };
    // A lone increment of a table larger than a page is a run of its own,
    // so that it too is raised straight while its pages are resident rather
    // than looking for its pages cell by cell (a table alone in its loop
    // window).
    auto alone = [&](int32_t k) {
        if ((k > 0 && follows(k)) || (k + 1 < x->fusedCount && follows(k + 1)))
            return false;
        FusedLink l{};
        FillLink(l, x->fused[k]);
        return l.plain && !l.direct;
    };
    int32_t runs = 0;
    for (int32_t k = 1; k < x->fusedCount; ++k)
        if (follows(k) && (k == 1 || !follows(k - 1)))
            ++runs;
    for (int32_t k = 0; k < x->fusedCount; ++k)
        if (alone(k))
            ++runs;
    if (runs == 0)
        return;
    x->links =
        static_cast<FusedLink*>(std::calloc(static_cast<size_t>(x->fusedCount), sizeof(FusedLink)));
    x->chains =
        static_cast<FusedChain*>(std::calloc(static_cast<size_t>(runs), sizeof(FusedChain)));
    const size_t sources = 2 * static_cast<size_t>(x->fusedCount);
    x->codeSources = static_cast<FusedCodeSource*>(std::calloc(sources, sizeof(FusedCodeSource)));
    x->sourceCodes = static_cast<int32_t*>(std::calloc(sources, sizeof(int32_t)));
    x->residentTables = static_cast<ResidentTable*>(
        std::calloc(static_cast<size_t>(x->fusedCount), sizeof(ResidentTable)));
    if (x->links == nullptr || x->chains == nullptr || x->codeSources == nullptr ||
        x->sourceCodes == nullptr || x->residentTables == nullptr) {
        FreeChains(x);
        return; // the increments run one at a time
    }
    int32_t sourceCount = 0;
    // The source of a code in the current run, added when new.
    auto source = [&](const FusedChain& r, int32_t word, uint8_t left, uint8_t right, int16_t codes,
                      bool fromBits) {
        // A long run looks among its last sources only.
        for (int32_t i = std::max(r.sourceFirst, sourceCount - 64); i < sourceCount; ++i) {
            const FusedCodeSource& c = x->codeSources[i];
            if (c.word == word && c.left == left && c.right == right && c.codes == codes &&
                c.fromBits == fromBits)
                return i - r.sourceFirst;
        }
        x->codeSources[sourceCount] = {word, left, right, codes, fromBits};
        return sourceCount++ - r.sourceFirst;
    };
    // The start of each entry: the first is found by its mark, the others
    // start where the one before ends.
    for (int32_t k = 0; k < x->fusedCount;) {
        int32_t last = k;
        while (last + 1 < x->fusedCount && follows(last + 1))
            ++last;
        if (last > k || alone(k)) {
            FusedChain& r = x->chains[x->chainCount];
            r.first = k;
            r.count = last - k + 1;
            r.end = x->fused[last].end;
            const FusedIncrement& head = x->fused[k];
            r.oneWeight = true;
            r.weight = head.weight;
            for (int32_t j = k; j <= last; ++j) {
                const FusedIncrement& f = x->fused[j];
                if (!SameWeight(f.weight, r.weight))
                    r.oneWeight = false;
                FusedLink& l = x->links[j];
                FillLink(l, f);
                if (f.columnFromBits || f.rowFromBits) {
                    r.lists = true;
                    l.plain = MultiCodedPlain(f);
                }
            }
            r.plain = false;
            r.sourceFirst = sourceCount;
            // A run raises float cells straight only when every member has
            // them: its resident tables and kept totals are then all of one
            // width.  Elsewhere a member with float cells goes as its own
            // step.
            r.floats = true;
            for (int32_t j = k; j <= last; ++j)
                r.floats &= x->links[j].floats;
            for (int32_t j = k; j <= last; ++j) {
                FusedLink& l = x->links[j];
                const FusedIncrement& f = x->fused[j];
                // A run with multi-coded members reads every code as a mask
                // of 64 bits.
                // Nor a plane larger than a page (see RaiseListCells).
                if (r.lists && (l.columnCodes > 63 || l.rowCodes > 63 || l.widePlanes))
                    l.plain = false;
                if (l.floats != r.floats)
                    l.plain = false;
                r.plain |= r.oneWeight && l.plain;
                if (!l.plain)
                    continue;
                l.columnSource = f.columnFromBits
                                     ? source(r, l.columnWord, static_cast<uint8_t>(f.columnStart),
                                              0, l.columnCodes, true)
                                     : source(r, l.columnWord, l.columnLeft, l.columnRight,
                                              l.columnCodes, false);
                l.rowSource = f.rowFromBits
                                  ? source(r, l.rowWord, static_cast<uint8_t>(f.rowStart), 0,
                                           l.rowCodes, true)
                                  : source(r, l.rowWord, l.rowLeft, l.rowRight, l.rowCodes, false);
                l.planeBytes = (l.floats ? 4 : 8) * l.rows * l.columns;
            }
            r.sourceCount = sourceCount - r.sourceFirst;
            if (r.lists && r.plain) {
                r.sourceMasks = static_cast<uint64_t*>(
                    std::calloc(static_cast<size_t>(std::max(r.sourceCount, 1)), sizeof(uint64_t)));
                if (r.sourceMasks == nullptr)
                    r.plain = false; // every member as its own step
            }
            x->fused[k].chain = ++x->chainCount;
            for (int32_t j = k; j <= last; ++j)
                x->fused[j].run = x->chainCount;
            r.start = 0;
        }
        k = last + 1;
    }
    if (joined) {
        // Every increment of one weight, each straight after the one
        // before: one run of them all.  Otherwise (never, as they are
        // found) they run one at a time, the windows as they are.
        if (x->chainCount != 1 || x->chains[0].first != 0 ||
            x->chains[0].count != x->fusedCount || !x->chains[0].plain) {
            FreeChains(x);
            for (int32_t k = 0; k < x->fusedCount; ++k)
                x->fused[k].chain = x->fused[k].run = 0;
            return;
        }
        // The windows after the first run nothing.
        for (int32_t p = 1; p <= n && x->code[p] == 105;) {
            if (p > 1)
                x->blockClasses[p] = 2;
            p += WordsToInt32(&x->code[p + 1]) + LengthOf(106);
        }
        x->windowsJoined = true;
    }
    for (int32_t p = 1; p <= n; ++p) {
        if (x->codeMarks[p] != MarkFusedIncrement)
            continue;
        const int32_t c = x->fused[x->fusedIndex[p]].chain;
        if (c != 0) {
            x->chains[c - 1].start = p;
            x->codeMarks[p] = MarkFusedChain;
        }
    }
}

// The weight of an increment from position q on, if it has one: a real or
// whole-number variable, or a constant, into weight 1 (194) or weight 2
// (195); q is moved past it.
void ReadFusedWeight(const COMTXI* x, int32_t& q, FusedWeight& w) {
    const int32_t n = x->codeWords;
    const uint8_t* m = x->codeMarks;
    const int16_t* c = x->code;
    int32_t at = 0; // the weight variable's position
    w.target = 1;
    if (q + 4 <= n && m[q] == 133 && (m[q + 3] == 194 || m[q + 3] == 195)) {
        w.kind = WeightKind::Real;
        at = WordsToInt32(c + q + 1);
        q += 3;
    } else if (q + 5 <= n && m[q] == 159 && (c[q + 3] == 4 || c[q + 3] == 8) &&
               (m[q + 4] == 194 || m[q + 4] == 195)) {
        w.kind = c[q + 3] == 4 ? WeightKind::Integer4 : WeightKind::Integer8;
        at = WordsToInt32(c + q + 1);
        q += 4;
    } else if (q + 6 <= n && m[q] == 135 && (m[q + 5] == 194 || m[q + 5] == 195)) {
        w.kind = WeightKind::Constant;
        std::memcpy(&w.constant, c + q + 1, sizeof w.constant);
        q += 5;
    }
    if (w.kind != WeightKind::None) {
        w.target = m[q] == 194 ? 1 : 2;
        ++q;
    }
    w.word = at != 0 ? x->dataIndex[at] : 0;
}

// The table of the increment (19) at `in`: its cells, their shape and where
// they lie in the tables area.
void DecodeIncrementTable(FusedIncrement& f, const int16_t* in) {
    f.firstCell = (WordsToInt32(in + 1) + 1) / 2;
    f.columns = in[3];
    f.rows = in[4];
    f.kind = in[5];
    f.anc = in[6];
    f.anr = in[7];
    f.flags = in[8];
    f.planes = static_cast<int16_t>(f.kind == 5 ? 3 : (f.kind == 2 || f.kind == 4) ? 2 : 1);
    f.tableWords = f.rows * f.columns * f.planes * (f.kind <= 2 ? 2 : 4);
    f.firstPage = (f.firstCell - 1) / ItfPageWords;
    f.pageOffset = (f.firstCell - 1) % ItfPageWords;
    f.onePage = f.tableWords >= 1 && (f.firstCell + f.tableWords - 2) / ItfPageWords == f.firstPage;
}

// Finds the table increments of the usual shape and marks their first
// instruction to run them as one.
void FuseIncrements(COMTXI* x) {
    const int32_t n = x->codeWords;
    FreeFusedIncrements(x);
    int count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (count == 0)
                return;
            x->fused = static_cast<FusedIncrement*>(
                std::calloc(static_cast<size_t>(count), sizeof(FusedIncrement)));
            x->fusedIndex =
                static_cast<int32_t*>(std::calloc(static_cast<size_t>(n) + 2, sizeof(int32_t)));
            if (x->fused == nullptr || x->fusedIndex == nullptr)
                return; // runs one by one
        }
        for (int32_t p = 1; p <= n; ++p) {
            if (x->codeMarks[p] != 30)
                continue;
            const uint8_t* m = x->codeMarks;
            const int16_t* c = x->code;
            FusedIncrement f = {};
            int32_t q = p + 1;
            ReadFusedWeight(x, q, f.weight);
            // A single code (41), or the codes of a field of bits (1) that
            // fits four words and FusedBitCodes codes.
            auto code = [&](int32_t& var, int16_t& left, int16_t& right, int16_t& codes,
                            bool& fromBits, int16_t& start) {
                if (q + 4 <= n && m[q] == 1) {
                    var = WordsToInt32(c + q + 1);
                    start = c[q + 3];
                    codes = c[q + 4];
                    if (var <= 0 || start < 0 || codes < 1 || codes > FusedBitCodes ||
                        start + codes > 64)
                        return false;
                    fromBits = true;
                    q += 5;
                    return true;
                }
                if (q + 5 > n || m[q] != 41)
                    return false;
                var = WordsToInt32(c + q + 1);
                left = c[q + 3];
                right = c[q + 4];
                codes = c[q + 5];
                q += 6;
                return true;
            };
            if (q <= n && m[q] == 45) {
                // Columns first: 45, the column code, 36 or 37, the row code.
                ++q;
                if (!code(f.column, f.columnLeft, f.columnRight, f.columnCodes, f.columnFromBits,
                          f.columnStart))
                    continue;
                if (q <= n && m[q] == 36) {
                    f.source = 0;
                    q += 1;
                } else if (q + 1 <= n && m[q] == 37) {
                    f.source = c[q + 1];
                    q += 2;
                } else {
                    continue;
                }
                if (!code(f.row, f.rowLeft, f.rowRight, f.rowCodes, f.rowFromBits, f.rowStart))
                    continue;
            } else {
                // Rows first, in the list that 30 started: the row code, 45,
                // the column code.
                if (!code(f.row, f.rowLeft, f.rowRight, f.rowCodes, f.rowFromBits, f.rowStart))
                    continue;
                if (q > n || m[q] != 45)
                    continue;
                ++q;
                if (!code(f.column, f.columnLeft, f.columnRight, f.columnCodes, f.columnFromBits,
                          f.columnStart))
                    continue;
                f.rowsFirst = true;
            }
            // The pair columns of a table with significance tests (57) take
            // the pairs of the record's column codes.  A single-coded column
            // axis lists at most one code, so it makes no pair: the increment
            // is the usual one over the wider table.
            if (q + 2 <= n && m[q] == 57 && !f.columnFromBits)
                q += 3;
            if (q > n || m[q] != 19)
                continue;
            f.increment = q;
            f.columnWord = x->dataIndex[f.column];
            f.rowWord = x->dataIndex[f.row];
            DecodeIncrementTable(f, c + q);
            f.end = q + 9;
            if (pass == 1) {
                x->fused[x->fusedCount] = f;
                x->fusedIndex[p] = x->fusedCount++;
                x->codeMarks[p] = MarkFusedIncrement;
            } else {
                ++count;
            }
        }
    }
    // An increment followed straight by another sets nothing the other does
    // not set again before anything can read it; its weight register only
    // when the other has a weight too.  The codes it keeps in the lists stay
    // (the other keeps a code only when it has one).
    for (int32_t k = 0; k < x->fusedCount; ++k) {
        FusedIncrement& f = x->fused[k];
        if (f.end > n || x->codeMarks[f.end] != MarkFusedIncrement)
            continue;
        const FusedIncrement& next = x->fused[x->fusedIndex[f.end]];
        f.registersDead =
            next.weight.kind != WeightKind::None || f.weight.kind == WeightKind::None;
    }
    ChainIncrements(x);
}
} // namespace

void FreeFusedIncrements(COMTXI* x) {
    std::free(x->fused);
    std::free(x->fusedIndex);
    x->fused = nullptr;
    x->fusedIndex = nullptr;
    x->fusedCount = 0;
    FreeChains(x);
}

void FreeFusedStatistics(COMTXI* x) {
    std::free(x->statistics);
    std::free(x->statisticsIndex);
    x->statistics = nullptr;
    x->statisticsIndex = nullptr;
    x->statisticsCount = 0;
}

namespace {
// A statistics table's increment of a whole number or a real by a
// single-coded column, with at most one weight of the kinds a fused
// increment takes: the shape its TABULATE compiles to (see
// FusedStatistics).
void FuseStatistics(COMTXI* x) {
    const int32_t n = x->codeWords;
    FreeFusedStatistics(x);
    if (x->stageKind != StageTables)
        return;
    const uint8_t* m = x->codeMarks;
    const int16_t* c = x->code;
    std::vector<std::pair<int32_t, FusedStatistics>> found;
    for (int32_t p = 1; p <= n; ++p) {
        if (m[p] != 30)
            continue;
        FusedStatistics s = {};
        int32_t q = p + 1;
        FusedWeight weight = {};
        ReadFusedWeight(x, q, weight);
        int type;
        if (q + 3 <= n && m[q] == 82 && (c[q + 3] == 4 || c[q + 3] == 8)) {
            s.valueWord = x->dataIndex[WordsToInt32(c + q + 1)];
            s.valueSize = c[q + 3];
            type = 14;
            q += 4;
        } else if (q + 2 <= n && m[q] == 133) {
            s.valueWord = x->dataIndex[WordsToInt32(c + q + 1)];
            type = 13;
            q += 3;
        } else {
            continue;
        }
        if (q + 6 > n || m[q] != 143 || c[q + 3] != type)
            continue;
        s.search = q;
        s.pages.first = static_cast<int32_t>(((int64_t{WordsToInt32(c + q + 1)} + 1) / 2 - 1) /
                                             ItfPageWords);
        q += 7;
        if (q + 1 > n || m[q] != 42 || m[q + 1] != 45)
            continue;
        q += 2;
        if (q + 5 > n || m[q] != 41)
            continue;
        s.columnWord = x->dataIndex[WordsToInt32(c + q + 1)];
        s.columnLeft = c[q + 3];
        s.columnRight = c[q + 4];
        s.columnCodes = c[q + 5];
        q += 6;
        // A single-coded column axis makes no pair of significance columns.
        if (q + 2 <= n && m[q] == 57)
            q += 3;
        if (q + 8 > n || m[q] != 19)
            continue;
        s.increment = q;
        s.end = q + 9;
        DecodeIncrementTable(s.cells, c + q);
        s.cells.weight = weight;
        found.emplace_back(p, s);
    }
    if (found.empty())
        return;
    x->statistics =
        static_cast<FusedStatistics*>(std::calloc(found.size(), sizeof(FusedStatistics)));
    x->statisticsIndex =
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(n) + 2, sizeof(int32_t)));
    if (x->statistics == nullptr || x->statisticsIndex == nullptr) {
        FreeFusedStatistics(x);
        return; // runs one by one
    }
    for (const auto& [p, s] : found) {
        x->statistics[x->statisticsCount] = s;
        x->statisticsIndex[p] = x->statisticsCount++;
        x->codeMarks[p] = MarkFusedStatistics;
    }
}
} // namespace

void FreeFusedValues(COMTXI* x) {
    std::free(x->values);
    std::free(x->valuesIndex);
    x->values = nullptr;
    x->valuesIndex = nullptr;
    x->valuesCount = 0;
}

namespace {
// A table of values' increment of a whole number or a real by a
// single-coded column, with at most one weight of the kinds a fused
// increment takes, its table in one page: the shape its TABULATE compiles
// to (see FusedValues).  Increments one straight after another make a run.
void FuseValues(COMTXI* x) {
    const int32_t n = x->codeWords;
    FreeFusedValues(x);
    if (x->stageKind != StageTables)
        return;
    const uint8_t* m = x->codeMarks;
    const int16_t* c = x->code;
    std::vector<std::pair<int32_t, FusedValues>> found;
    for (int32_t p = 1; p <= n; ++p) {
        if (m[p] != 30)
            continue;
        FusedValues v = {};
        int32_t q = p + 1;
        ReadFusedWeight(x, q, v.weight);
        if (q + 3 <= n && m[q] == 159 && (c[q + 3] == 4 || c[q + 3] == 8)) {
            v.value.kind = c[q + 3] == 4 ? WeightKind::Integer4 : WeightKind::Integer8;
            v.value.word = x->dataIndex[WordsToInt32(c + q + 1)];
            q += 4;
        } else if (q + 2 <= n && m[q] == 133) {
            v.value.kind = WeightKind::Real;
            v.value.word = x->dataIndex[WordsToInt32(c + q + 1)];
            q += 3;
        } else {
            continue;
        }
        if (q + 1 > n || m[q] != 161 || m[q + 1] != 45)
            continue;
        q += 2;
        if (q + 4 <= n && m[q] == 1) {
            // A multi-coded column's codes, with no pairs of significance
            // columns after them.
            const int32_t var = WordsToInt32(c + q + 1);
            v.columnStart = c[q + 3];
            v.columnCodes = c[q + 4];
            if (var <= 0 || v.columnStart < 0 || v.columnCodes < 1 ||
                v.columnCodes > FusedBitCodes || v.columnStart + v.columnCodes > 64)
                continue;
            v.columnFromBits = true;
            v.columnWord = x->dataIndex[var];
            q += 5;
        } else if (q + 5 <= n && m[q] == 41) {
            v.columnWord = x->dataIndex[WordsToInt32(c + q + 1)];
            v.columnLeft = c[q + 3];
            v.columnRight = c[q + 4];
            v.columnCodes = c[q + 5];
            q += 6;
            // A single-coded column axis makes no pair of significance
            // columns.
            if (q + 2 <= n && m[q] == 57)
                q += 3;
        } else {
            continue;
        }
        if (q + 8 > n || m[q] != 101)
            continue;
        v.width = c[q + 3];
        v.kind = c[q + 5];
        v.limit = c[q + 6];
        v.flags = c[q + 8];
        const int32_t first = (WordsToInt32(c + q + 1) + 1) / 2;
        const int32_t words = 4 * v.width * (v.kind < 3 ? 2 : 4);
        // Every code of the column lies inside the table, and the table in
        // one page.
        if (v.columnCodes < 0 || v.columnCodes >= v.width || first < 1 ||
            (first - 1) / ItfPageWords != (first + words - 2) / ItfPageWords)
            continue;
        v.firstCell = first;
        v.page = (first - 1) / ItfPageWords;
        v.pageOffset = (first - 1) % ItfPageWords;
        v.start = p;
        v.end = q + 9;
        found.emplace_back(p, v);
    }
    if (found.empty())
        return;
    x->values = static_cast<FusedValues*>(std::calloc(found.size(), sizeof(FusedValues)));
    x->valuesIndex =
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(n) + 2, sizeof(int32_t)));
    if (x->values == nullptr || x->valuesIndex == nullptr) {
        FreeFusedValues(x);
        return; // runs one by one
    }
    for (const auto& [p, v] : found) {
        x->values[x->valuesCount] = v;
        x->valuesIndex[p] = x->valuesCount++;
        x->codeMarks[p] = MarkFusedValues;
    }
    // Each run from its last increment back: an increment whose end is the
    // next one's start runs on to that one's run's last.
    for (int32_t k = x->valuesCount - 1; k >= 0; --k) {
        FusedValues& v = x->values[k];
        const int32_t next = v.end;
        v.last = k + 1;
        if (next <= n && x->codeMarks[next] == MarkFusedValues && k + 1 < x->valuesCount &&
            x->valuesIndex[next] == k + 1) {
            FusedValues& after = x->values[k + 1];
            v.last = after.last;
            after.sameInputs = SameWeight(after.weight, v.weight) &&
                               SameWeight(after.value, v.value);
        }
    }
}
} // namespace

void FreeFusedCodeTests(COMTXI* x) {
    std::free(x->codeTestIndex);
    std::free(x->codeTestRuns);
    std::free(x->codeTests);
    std::free(x->digitBlocks);
    x->codeTestIndex = nullptr;
    x->codeTestRuns = nullptr;
    x->codeTests = nullptr;
    x->codeTestRunCount = 0;
    x->digitBlocks = nullptr;
    x->digitBlockCount = 0;
}

namespace {
// Whether a run of code tests is a whole DEFINE of codes whose every step
// is known at load: the list restarted, one field looked up, and the store
// of its one code (1 up to its count, or 0 for none) fitting the field.
bool ChainableCodeTests(const COMTXI* x, FusedCodeTests& r) {
    if (r.restart == 0 || !r.disjoint || r.storeWord == 0)
        return false;
    const int shift = x->code[r.end + 3];
    if (shift < 0 || shift >= 16 || (r.count << shift) > 0xFFFF)
        return false;
    r.storeShift = static_cast<uint16_t>(shift);
    r.storeMask = static_cast<uint16_t>(x->code[r.end + 4]);
    const FusedCodeTest& t = x->codeTests[r.first];
    r.digitColumn = t.width == 1 ? t.column : 0;
    for (int d = 0; d < 10; ++d)
        r.digitCode[d] = static_cast<uint8_t>(CodeOfValue(r, &t, d));
    return true;
}

// The digit block of the chain of `count` runs from `runs`, when its
// fields are the columns of one row in order, a digit finds the same code
// in each, and each store keeps to its own bits of its word: false
// otherwise.
// Whether the codes the digits find are 0 but for the digits `low` to
// `high`, which find codes one apart.
bool DigitRange(const uint8_t* codeOf, int* low, int* high) {
    int l = 0;
    while (l < 10 && codeOf[l] == 0)
        ++l;
    int h = l;
    while (h + 1 < 10 && codeOf[h + 1] == codeOf[h] + 1)
        ++h;
    bool ranged = l < 10;
    for (int d = h + 1; d < 10 && ranged; ++d)
        ranged = codeOf[d] == 0;
    *low = l;
    *high = h;
    return ranged;
}

// Lane k of a digit block: a DEFINE whose digits find the codes `codeOf`,
// stored into the bits of its word that `storeMask` clears.  False when a
// code would reach past those bits or another lane of the word stores
// into them (`taken`, per word of the block, the bits its lanes store).
bool AddDigitBlockLane(DigitBlock& b, int32_t k, const uint8_t* codeOf, int32_t storeWord,
                       uint16_t storeShift, uint16_t storeMask, uint16_t* taken) {
    const uint16_t bits = static_cast<uint16_t>(~storeMask);
    for (int d = 0; d < 10; ++d)
        if (((codeOf[d] << storeShift) & ~bits & 0xFFFF) != 0)
            return false;
    b.multiplier[k] = static_cast<uint16_t>(1u << storeShift);
    int32_t g = 0;
    while (g < b.groups && b.word[g] != storeWord)
        ++g;
    if (g == b.groups) {
        b.word[g] = storeWord;
        b.keep[g] = 0xFFFF;
        ++b.groups;
    }
    if ((taken[g] & bits) != 0)
        return false;
    taken[g] = static_cast<uint16_t>(taken[g] | bits);
    b.keep[g] = static_cast<uint16_t>(b.keep[g] & storeMask);
    b.groupSelect[g][k] = 1;
    return true;
}

// Lane k of a digit block whose lanes each find their own codes `codeOf`
// by the digit: those codes and their range kept for the lane (the block
// stays ranged while every lane is), then the lane's store as
// AddDigitBlockLane takes it.
bool AddOwnDigitLane(DigitBlock& b, int32_t k, const uint8_t* codeOf, int32_t storeWord,
                     uint16_t storeShift, uint16_t storeMask, uint16_t* taken) {
    for (int v = 0; v < 10; ++v)
        b.codeLanes[v][k] = codeOf[v];
    int low, high;
    b.ranged = b.ranged && DigitRange(codeOf, &low, &high);
    if (b.ranged) {
        b.rangeLow[k] = static_cast<uint8_t>(low);
        b.rangeHigh[k] = static_cast<uint8_t>(high);
        b.rangeShift[k] = static_cast<uint8_t>(codeOf[low] - low);
    }
    return AddDigitBlockLane(b, k, codeOf, storeWord, storeShift, storeMask, taken);
}

bool MakeDigitBlock(const FusedCodeTests* runs, int32_t count, DigitBlock& b) {
    b = DigitBlock{};
    if (count > 16 || runs[0].digitColumn < 1)
        return false;
    b.column = runs[0].digitColumn;
    b.lanes = count;
    b.laneBits = (1u << count) - 1;
    const uint8_t* const codeOf = runs[0].digitCode;
    for (int d = 0; d < 10; ++d)
        std::memset(b.codeLanes[d], codeOf[d], sizeof b.codeLanes[d]);
    int low, high;
    b.ranged = DigitRange(codeOf, &low, &high);
    if (b.ranged) {
        std::memset(b.rangeLow, low, sizeof b.rangeLow);
        std::memset(b.rangeHigh, high, sizeof b.rangeHigh);
        std::memset(b.rangeShift, static_cast<uint8_t>(codeOf[low] - low), sizeof b.rangeShift);
    }
    uint16_t taken[16] = {};
    for (int32_t k = 0; k < count; ++k) {
        const FusedCodeTests& r = runs[k];
        if (r.digitColumn != b.column + k || std::memcmp(r.digitCode, codeOf, 10) != 0 ||
            !AddDigitBlockLane(b, k, codeOf, r.storeWord, r.storeShift, r.storeMask, taken))
            return false;
    }
    return true;
}

// Marks the DEFINEs of codes that follow one another straight, each one
// the next's restart right after the last's store, to run them as one.
void ChainCodeTests(COMTXI* x) {
    FusedCodeTests* runs = x->codeTestRuns;
    for (int32_t i = 0; i < x->codeTestRunCount;) {
        int32_t j = i;
        while (j < x->codeTestRunCount && ChainableCodeTests(x, runs[j]) &&
               (j == i || runs[j].restart == runs[j - 1].end + LengthOf(38)))
            ++j;
        if (j - i >= 2) {
            runs[i].chainRuns = j - i;
            x->codeMarks[runs[i].restart] = MarkFusedCodeChain;
            // The chain's rows: each longest stretch of two DEFINEs or more
            // whose fields are the columns of one row in order (the
            // questions of one card, when a record's cards each hold some).
            for (int32_t k = i; k < j;) {
                int32_t e = k + 1;
                while (e < j && e - k < 16 && runs[k].digitColumn >= 1 &&
                       runs[e].digitColumn == runs[k].digitColumn + (e - k))
                    ++e;
                DigitBlock block;
                if (e - k < 2 || !MakeDigitBlock(runs + k, e - k, block)) {
                    ++k;
                    continue;
                }
                if (x->digitBlocks == nullptr)
                    x->digitBlocks = static_cast<DigitBlock*>(
                        std::calloc(static_cast<size_t>(x->codeTestRunCount), sizeof(DigitBlock)));
                if (x->digitBlocks == nullptr)
                    break;
                x->digitBlocks[x->digitBlockCount] = block;
                runs[k].digitBlock = ++x->digitBlockCount;
                k = e;
            }
        }
        i = std::max(j, i + 1);
    }
}

// Whether a run of code tests is a whole DEFINE of a multi-coded variable
// whose every step is known at load: the list restarted, the tests, and the
// store of the list into a field of bits (14) of at most 64 bits from its
// first word's start that has a bit for every code the tests can list, so
// that no code is ever dropped.  Fills in the run's store and, when every
// test reads a one-column field (a few of them), the codes each digit finds.
bool ListableCodeTests(const COMTXI* x, FusedCodeTests& r) {
    const int32_t n = x->codeWords;
    if (r.restart == 0 || r.end + LengthOf(14) - 1 > n || x->codeMarks[r.end] != 14)
        return false;
    const int16_t* const store = x->code + r.end;
    const int start = store[3], codes = store[4];
    if (start < 0 || codes < 1 || start + codes > 64 || r.count > codes)
        return false;
    r.listWord = x->dataIndex[WordsToInt32(store + 1)];
    r.listStart = start;
    r.listWords = (start + codes + 15) / 16;
    r.listClear = 0;
    for (int k = 1; k <= codes; ++k)
        r.listClear |= uint64_t{1} << (64 - start - k);
    r.listFields = 0;
    r.listBlockColumn = 0;
    r.listShort = false;
    r.listShort16 = false;
    r.listBlockLanes = 0;
    std::memset(r.listDigitBits, 0, sizeof r.listDigitBits);
    std::memset(r.listDigitCodes, 0, sizeof r.listDigitCodes);
    // A code joining several tests by OR is listed when a digit of any of
    // their fields holds its test: its bits are those of every test.  Other
    // joins are worked out test by test.
    const FusedCodeTest* const t = x->codeTests + r.first;
    bool fields = r.joinsOr;
    for (int32_t i = 0, e = 0; i < r.count && fields; ++i) {
        for (const int32_t end = e + 1 + t[e].joined; e < end && fields; ++e) {
            if (t[e].width != 1 || t[e].column < 1) {
                fields = false;
                break;
            }
            int f = 0;
            while (f < r.listFields && r.listColumn[f] != t[e].column)
                ++f;
            if (f == r.listFields) {
                if (f == FusedCodeTests::ListFieldCount) {
                    fields = false;
                    break;
                }
                r.listColumn[r.listFields++] = t[e].column;
            }
            for (int64_t d = std::max(t[e].low, 0); d <= std::min(t[e].high, 9); ++d) {
                r.listDigitBits[f][d] |= uint64_t{1} << (64 - start - (i + 1));
                r.listDigitCodes[f][d] |= uint64_t{1} << i;
            }
        }
    }
    if (!fields)
        r.listFields = 0;
    return true;
}

// The first column and the columns read of a chain of `count` DEFINEs of
// multi-coded variables from `runs`, when each reads one-column fields only
// and all of them lie within 16 columns; each field's place among them.
void MakeListBlock(FusedCodeTests* runs, int32_t count) {
    int32_t low = 0, high = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (runs[k].listFields == 0)
            return;
        for (int f = 0; f < runs[k].listFields; ++f) {
            const int32_t column = runs[k].listColumn[f];
            low = low == 0 ? column : std::min(low, column);
            high = std::max(high, column);
        }
    }
    if (high - low >= 16)
        return;
    uint32_t lanes = 0;
    for (int32_t k = 0; k < count; ++k)
        for (int f = 0; f < runs[k].listFields; ++f) {
            runs[k].listLane[f] = static_cast<uint8_t>(runs[k].listColumn[f] - low);
            lanes |= 1u << runs[k].listLane[f];
        }
    runs[0].listBlockColumn = low;
    runs[0].listBlockLanes = lanes;
}

// Marks the DEFINEs of multi-coded variables that follow one another
// straight, each one the next's restart right after the last's store, to
// run them as one (a single such DEFINE too).
void ChainListTests(COMTXI* x) {
    FusedCodeTests* runs = x->codeTestRuns;
    for (int32_t i = 0; i < x->codeTestRunCount;) {
        int32_t j = i;
        while (j < x->codeTestRunCount && runs[j].chainRuns == 0 &&
               (j == i || runs[j].restart == runs[j - 1].end + LengthOf(14)) &&
               ListableCodeTests(x, runs[j]))
            ++j;
        if (j > i) {
            runs[i].listRuns = j - i;
            x->codeMarks[runs[i].restart] = MarkFusedCodeChain;
            MakeListBlock(runs + i, j - i);
            runs[i].listShort = true;
            runs[i].listShort16 = true;
            for (int32_t k = i; k < j; ++k) {
                runs[i].listShort = runs[i].listShort && runs[k].count <= 8;
                runs[i].listShort16 = runs[i].listShort16 && runs[k].count <= 16;
            }
        }
        i = std::max(j, i + 1);
    }
}

// The length of the field code test at `p` (90, then 6 k, 16 w or 17 lo,
// hi, then 21; or several such tests before the 21, each joined to the
// ones before by a logical operator, 24 to 27, up to FusedCodeJoins), or 0
// when none starts there.  Its tests, the values that hold each, go to `t`
// when it is given (room for FusedCodeJoins), their number to `tests` and
// the position of the last one's compare to `last`.
int32_t FieldCodeTest(const COMTXI* x, int32_t p, FusedCodeTest* t, int32_t* tests,
                      int32_t* last) {
    const uint8_t* m = x->codeMarks;
    const int32_t fieldWords = LengthOf(90);
    int32_t n = 0;
    for (int32_t at = p;;) {
        if (at + fieldWords > x->codeWords || m[at] != 90)
            return 0;
        const int32_t q = at + fieldWords;
        const int op = m[q];
        if (op != 6 && op != 16 && op != 17)
            return 0;
        const int32_t end = q + LengthOf(op);
        if (t != nullptr) {
            FusedCodeTest& e = t[n];
            const int16_t* c = x->code + q;
            e.column = WordsToInt32(x->code + at + 1);
            e.width = WordsToInt32(x->code + at + 3);
            e.joined = 0;
            e.op = n == 0 ? 0 : x->code[at - 1] - 23;
            if (op == 6) {
                e.low = e.high = c[1];
            } else if (op == 16) {
                e.low = static_cast<uint16_t>(c[1]) >> 8;
                e.high = c[1] & 255;
            } else {
                e.low = c[1];
                e.high = c[2];
            }
        }
        ++n;
        *last = q;
        if (end <= x->codeWords && m[end] >= 24 && m[end] <= 27) {
            if (n == FusedCodeJoins)
                return 0;
            at = end + LengthOf(24);
            continue;
        }
        if (end + LengthOf(21) - 1 > x->codeWords || m[end] != 21)
            return 0;
        if (t != nullptr)
            t[0].joined = n - 1;
        *tests = n;
        return end + LengthOf(21) - p;
    }
}

// Finds the runs of field code tests (90, 6, 21 or 90, a range, 21 each,
// or such tests joined before the 21) and marks the first 90 of each run
// to run the run as one.
void FuseCodeTests(COMTXI* x) {
    const int32_t n = x->codeWords;
    FreeFusedCodeTests(x);
    const uint8_t* m = x->codeMarks;
    int32_t runs = 0, tests = 0, joined = 0, last = 0;
    for (int32_t p = 1; p <= n; ++p) {
        if (FieldCodeTest(x, p, nullptr, &joined, &last) == 0)
            continue;
        ++runs;
        for (int32_t length; (length = FieldCodeTest(x, p, nullptr, &joined, &last)) != 0;
             p += length)
            tests += joined;
    }
    if (runs == 0)
        return;
    x->codeTestIndex =
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(n) + 2, sizeof(int32_t)));
    x->codeTestRuns = static_cast<FusedCodeTests*>(
        std::calloc(static_cast<size_t>(runs), sizeof(FusedCodeTests)));
    x->codeTests =
        static_cast<FusedCodeTest*>(std::calloc(static_cast<size_t>(tests), sizeof(FusedCodeTest)));
    if (x->codeTestIndex == nullptr || x->codeTestRuns == nullptr || x->codeTests == nullptr)
        return; // runs one by one; the blocks are freed with the stage's
    int32_t count = 0;
    for (int32_t p = 1; p <= n; ++p) {
        if (FieldCodeTest(x, p, nullptr, &joined, &last) == 0)
            continue;
        FusedCodeTests& r = x->codeTestRuns[x->codeTestRunCount];
        const int32_t start = p;
        r.first = count;
        r.joinsOr = true;
        x->codeTestIndex[p] = x->codeTestRunCount++;
        int32_t q = p;
        for (int32_t length;
             (length = FieldCodeTest(x, q, x->codeTests + count, &joined, &r.lastTest)) != 0;
             q += length) {
            r.lastCode = count - r.first;
            for (int32_t k = 1; k < joined; ++k)
                r.joinsOr = r.joinsOr && x->codeTests[count + k].op == 1;
            count += joined;
            ++r.count;
            r.joins = r.joins || joined > 1;
        }
        x->codeMarks[p] = MarkFusedCodeTests;
        r.tests = count - r.first;
        r.end = q;
        p = q - 1;
        // The list restart before (36) and the store of the code after (38)
        // of a DEFINE of codes are run with it.
        if (start > 1 && m[start - 1] == 36) {
            r.restart = start - 1;
            x->codeTestIndex[start - 1] = x->codeTestRunCount - 1;
            x->codeMarks[start - 1] = MarkFusedCodeTests;
        }
        if (r.end + LengthOf(38) - 1 <= n && m[r.end] == 38)
            r.storeWord = x->dataIndex[WordsToInt32(x->code + r.end + 1)];
        // One field against values no two tests share: a value finds at
        // most one test, and when the values lie close together it is
        // looked up.  A range with no value (low above high) never holds.
        const FusedCodeTest* t = x->codeTests + r.first;
        int64_t low = INT32_MAX, high = INT32_MIN;
        bool oneField = !r.joins && r.count <= FusedCodeSpan;
        for (int32_t i = 0; i < r.count && oneField; ++i) {
            oneField = t[i].column == t[0].column && t[i].width == t[0].width;
            if (t[i].low > t[i].high)
                continue;
            low = std::min<int64_t>(low, t[i].low);
            high = std::max<int64_t>(high, t[i].high);
        }
        if (!oneField)
            continue;
        r.disjoint = true;
        for (int32_t i = 0; i < r.count && r.disjoint; ++i)
            for (int32_t j = 0; j < i && r.disjoint; ++j)
                r.disjoint = std::max(t[i].low, t[j].low) > std::min(t[i].high, t[j].high);
        if (r.disjoint && high - low < FusedCodeSpan) {
            r.direct = true;
            r.low = low <= high ? static_cast<int32_t>(low) : 0;
            std::memset(r.testOf, -1, sizeof r.testOf);
            for (int32_t i = 0; i < r.count; ++i)
                for (int64_t v = t[i].low; v <= t[i].high; ++v)
                    r.testOf[v - r.low] = static_cast<int8_t>(i);
        }
    }
    ChainCodeTests(x);
    ChainListTests(x);
}
} // namespace

void FreeFusedArithmetic(COMTXI* x) {
    std::free(x->arithmeticIndex);
    std::free(x->arithmetic);
    x->arithmeticIndex = nullptr;
    x->arithmetic = nullptr;
}

namespace {
bool csvFieldSteps = true;

// Reads the operand instruction at `p` into `words` (and `constant`) when
// it is one the fused arithmetic step runs: 75, 133, 159 and a real CSV
// field (199) as the first operand, and 75, 133, 159, 135 and 137 as the
// second.  Its length, 0 otherwise.
int32_t ArithmeticOperand(const COMTXI* x, int32_t p, bool second, int16_t* opcode, int32_t* words,
                          double* constant) {
    const int16_t* c = x->code + p;
    *opcode = x->codeMarks[p];
    switch (*opcode) {
    case 75:
        words[0] = WordsToInt32(c + 1);
        words[1] = WordsToInt32(c + 3);
        return LengthOf(75);
    case 133:
        words[0] = x->dataIndex[WordsToInt32(c + 1)];
        return LengthOf(133);
    case 159: // a whole-number variable's value, of 4 or 8 bytes
        words[0] = x->dataIndex[WordsToInt32(c + 1)];
        words[1] = c[3];
        return c[3] == 4 || c[3] == 8 ? LengthOf(159) : 0;
    case 199: // a CSV field's real value
        return csvFieldSteps && !second && c[2] == 3 ? LengthOf(199) : 0;
    case 135:
        *constant = WordsToReal(c + 1);
        return second ? LengthOf(135) : 0;
    case 137:
        *constant = c[1];
        return second ? LengthOf(137) : 0;
    default:
        return 0;
    }
}

// Finds the variables set to one plain operation on two operands, or to
// one operand alone (as `DEFINE I $AGE = $18-19` compiles), and marks the
// first operand of each to run the whole assignment as one step.
void FuseArithmetic(COMTXI* x) {
    const int32_t n = x->codeWords;
    FreeFusedArithmetic(x);
    const uint8_t* m = x->codeMarks;
    // The shape from `p`: its entry in `f`, false when it is not one.
    auto shape = [&](int32_t p, FusedArithmetic& f) {
        int32_t q = p;
        const int32_t a = ArithmeticOperand(x, q, false, &f.firstOp, f.first, &f.constant);
        if (a == 0 || q + a + 1 > n || m[q + a] != 189)
            return false;
        f.afterFirst = q + a;
        if (m[q + a + 1] == 181) {
            // One operand: its 189 and 181 take it as the value.
            f.op = 0;
            f.secondOp = 0;
            q += a;
        } else {
            if (m[q + a + 1] < 184 || m[q + a + 1] > 187)
                return false;
            f.op = static_cast<int16_t>(m[q + a + 1] - 173);
            q += a + 2;
            if (q > n)
                return false;
            const int32_t b = ArithmeticOperand(x, q, true, &f.secondOp, f.second, &f.constant);
            if (b == 0)
                return false;
            q += b;
        }
        if (q + 2 > n || m[q] != 189 || m[q + 1] != 181)
            return false;
        const int16_t* store = x->code + q + 2;
        if (m[q + 2] == 134)
            f.targetSize = 0;
        else if (m[q + 2] == 84 && (store[3] == 4 || store[3] == 8))
            f.targetSize = store[3];
        else
            return false;
        f.secondPush = q;
        f.target = x->dataIndex[WordsToInt32(store + 1)];
        f.end = q + 2 + LengthOf(m[q + 2]);
        return f.end <= n + 1;
    };
    FusedArithmetic f{};
    int32_t count = 0;
    for (int32_t p = 1; p <= n; ++p)
        count += shape(p, f) ? 1 : 0;
    if (count == 0)
        return;
    x->arithmeticIndex =
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(n) + 2, sizeof(int32_t)));
    x->arithmetic = static_cast<FusedArithmetic*>(
        std::calloc(static_cast<size_t>(count), sizeof(FusedArithmetic)));
    if (x->arithmeticIndex == nullptr || x->arithmetic == nullptr)
        return; // runs one by one; the blocks are freed with the stage's
    count = 0;
    for (int32_t p = 1; p <= n; ++p) {
        if (!shape(p, f))
            continue;
        x->arithmetic[count] = f;
        x->arithmeticIndex[p] = count++;
        x->codeMarks[p] = MarkFusedArithmetic;
    }
}
} // namespace

namespace {
// Marks a DATA stage's plain READs (65, not NEXT) to be tried straight from
// the stream's block; the READ's continuation is the instruction after it,
// which must lie within the code.  Marks its WRITEs right before the
// record's end (66, 110) to write, end the record and start the next as
// one step.
void MarkPlainReads(COMTXI* x) {
    if (x->stageKind != StageData)
        return;
    const int32_t n = x->codeWords;
    for (int32_t p = 1; p <= n; ++p) {
        if (x->codeMarks[p] == 65 && p + LengthOf(65) <= n && x->code[p + 3] != 1)
            x->codeMarks[p] = MarkPlainRead;
        else if (x->codeMarks[p] == 66 && p + 1 <= n && x->codeMarks[p + 1] == 110)
            x->codeMarks[p] = MarkPlainWrite;
    }
}
} // namespace

void FreeFusedWholeNumbers(COMTXI* x) {
    std::free(x->csvIntegerIndex);
    std::free(x->csvIntegers);
    std::free(x->variableCodeIndex);
    std::free(x->variableCodes);
    x->csvIntegerIndex = nullptr;
    x->csvIntegers = nullptr;
    x->variableCodeIndex = nullptr;
    x->variableCodes = nullptr;
    std::free(x->csvDigitBlocks);
    x->csvDigitBlocks = nullptr;
    x->csvDigitBlockCount = 0;
}

namespace {
// Finds the shapes that `shape` reads (false for a position where none
// starts), keeps them in a block with a per-position index and marks
// their first instruction; shapes one straight after another (`follows`)
// make a run, each one knowing the run's last.  False when there is none
// or no memory for them (the code then runs one by one).
template <typename Shape, typename ReadShape, typename Follows>
bool FindShapes(COMTXI* x, uint8_t mark, Shape*& shapes, int32_t*& index, ReadShape shape,
                Follows follows) {
    const int32_t n = x->codeWords;
    Shape f{};
    int32_t count = 0;
    for (int32_t p = 1; p <= n; ++p)
        count += shape(p, f) ? 1 : 0;
    if (count == 0)
        return false;
    index = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n) + 2, sizeof(int32_t)));
    shapes = static_cast<Shape*>(std::calloc(static_cast<size_t>(count), sizeof(Shape)));
    if (index == nullptr || shapes == nullptr)
        return false; // runs one by one; the blocks are freed with the stage's
    count = 0;
    for (int32_t p = 1; p <= n; ++p) {
        if (!shape(p, f))
            continue;
        if (count > 0 && follows(shapes[count - 1], f))
            for (int32_t i = count - 1; i >= 0 && shapes[i].last == count - 1; --i)
                shapes[i].last = count;
        f.last = count;
        shapes[count] = f;
        index[p] = count++;
        x->codeMarks[p] = mark;
    }
    return true;
}

// Whole-number variables set from their CSV fields: 199 (kind 8), 132,
// 189, 181, 84 of 4 or 8 bytes.
void FuseCsvIntegers(COMTXI* x) {
    const int32_t n = x->codeWords;
    const uint8_t* m = x->codeMarks;
    const int32_t words = LengthOf(199) + 3 + LengthOf(84);
    auto shape = [&](int32_t p, FusedCsvInteger& f) {
        if (p + words - 1 > n || m[p] != 199 || x->code[p + 2] != 8)
            return false;
        const int32_t q = p + LengthOf(199);
        if (m[q] != 132 || m[q + 1] != 189 || m[q + 2] != 181 || m[q + 3] != 84)
            return false;
        const int16_t size = x->code[q + 3 + 3];
        if (size != 4 && size != 8)
            return false;
        f.start = p;
        f.target = x->dataIndex[WordsToInt32(x->code + q + 3 + 1)];
        f.size = size;
        return true;
    };
    auto follows = [&](const FusedCsvInteger& a, const FusedCsvInteger& b) {
        return b.start == a.start + words;
    };
    FindShapes(x, MarkFusedCsvIntegers, x->csvIntegers, x->csvIntegerIndex, shape, follows);
}

// DEFINEs of codes over one whole-number variable: 36, per code 82 var, a
// test (6 k, 16 w or 17 lo, hi) and 21, then a 38 whose store of one code
// always fits, no value holding two tests; or the same over a single-coded
// variable's code, each load a 31.
void FuseVariableCodes(COMTXI* x) {
    const int32_t n = x->codeWords;
    const uint8_t* m = x->codeMarks;
    auto shape = [&](int32_t p, FusedVariableCodes& f) {
        if (m[p] != 36)
            return false;
        int32_t q = p + LengthOf(36);
        int32_t variable = 0, count = 0;
        int64_t low = INT32_MAX, high = INT32_MIN;
        int16_t size = 0;
        int16_t left = 0, right = 0;
        for (;;) {
            // The load: 82 of a whole number, or 31 of a single code with
            // shifts inside a word.
            const int load = m[q];
            if ((load != 82 && load != 31) || q + LengthOf(load) > n)
                break;
            const int32_t at = q + LengthOf(load);
            const int op = m[at];
            if ((op != 6 && op != 16 && op != 17) || at + LengthOf(op) + LengthOf(21) - 1 > n ||
                m[at + LengthOf(op)] != 21)
                break;
            const int32_t v = WordsToInt32(x->code + q + 1);
            const int16_t bytes = load == 82 ? x->code[q + 3] : 2;
            const int16_t l = load == 31 ? x->code[q + 3] : 0, r = load == 31 ? x->code[q + 4] : 0;
            if ((load == 82 && bytes != 4 && bytes != 8) || l < 0 || l >= 16 || r < 0 || r >= 16)
                return false;
            if (count == 0) {
                variable = v;
                size = bytes;
                left = l;
                right = r;
            } else if (v != variable || bytes != size || l != left || r != right) {
                return false;
            }
            if (count == FusedCodeSpan)
                return false;
            const int16_t* c = x->code + at;
            int32_t lo = c[1], hi = c[1];
            if (op == 16) {
                lo = static_cast<uint16_t>(c[1]) >> 8;
                hi = c[1] & 255;
            } else if (op == 17) {
                hi = c[2];
            }
            for (int32_t i = 0; i < count; ++i)
                if (std::max(lo, f.lows[i]) <= std::min(hi, f.highs[i]))
                    return false; // a value in two tests: it finds two codes
            f.lows[count] = lo;
            f.highs[count++] = hi;
            if (lo <= hi) {
                low = std::min<int64_t>(low, lo);
                high = std::max<int64_t>(high, hi);
            }
            q = at + LengthOf(op) + LengthOf(21);
        }
        if (count == 0 || q + LengthOf(38) - 1 > n || m[q] != 38)
            return false;
        const int shift = x->code[q + 3];
        if (shift < 0 || shift >= 16 || (count << shift) > 0xFFFF)
            return false;
        f.lookup = high - low < FusedCodeSpan;
        f.low = low <= high ? static_cast<int32_t>(low) : 0;
        std::memset(f.codeOf, 0, sizeof f.codeOf);
        for (int32_t i = 0; i < count && f.lookup; ++i)
            for (int64_t v = f.lows[i]; v <= f.highs[i]; ++v)
                f.codeOf[v - f.low] = static_cast<uint8_t>(i + 1);
        f.restart = p;
        f.end = q;
        f.source = x->dataIndex[variable];
        f.size = size;
        f.left = left;
        f.right = right;
        f.count = static_cast<int16_t>(count);
        f.storeWord = x->dataIndex[WordsToInt32(x->code + q + 1)];
        f.storeShift = static_cast<uint16_t>(shift);
        f.storeMask = static_cast<uint16_t>(x->code[q + 4]);
        return true;
    };
    auto follows = [&](const FusedVariableCodes& a, const FusedVariableCodes& b) {
        return b.restart == a.end + LengthOf(38);
    };
    FindShapes(x, MarkFusedVariableCodes, x->variableCodes, x->variableCodeIndex, shape, follows);
}

// The code a DEFINE of codes over a whole number finds for `value`, as
// the chain's step finds it: 1 up to its count, 0 none.
int NumberCode(const FusedVariableCodes& d, int64_t value) {
    if (d.lookup) {
        const uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(d.low);
        return offset < FusedCodeSpan ? d.codeOf[offset] : 0;
    }
    for (int k = 0; k < d.count; ++k)
        if (d.lows[k] <= value && value <= d.highs[k])
            return k + 1;
    return 0;
}

// The digit block of a run of `count` DEFINEs of codes linked to the whole
// numbers before them, lane k over the run's number k: the numbers of a
// survey export's grid are mostly single digits, whose codes the block
// finds all at once.  False when a DEFINE is over another number, or the
// stores do not each keep to their own bits.
bool MakeNumberDigitBlock(const FusedVariableCodes* codes, int32_t count, DigitBlock& b) {
    b = DigitBlock{};
    if (count < 2 || count > 16)
        return false;
    b.lanes = count;
    b.laneBits = (1u << count) - 1;
    b.ranged = true;
    uint16_t taken[16] = {};
    for (int32_t k = 0; k < count; ++k) {
        const FusedVariableCodes& d = codes[k];
        if (d.integer != k)
            return false;
        uint8_t codeOf[10];
        for (int v = 0; v < 10; ++v)
            codeOf[v] = static_cast<uint8_t>(NumberCode(d, v));
        if (!AddOwnDigitLane(b, k, codeOf, d.storeWord, d.storeShift, d.storeMask, taken))
            return false;
    }
    return true;
}

// Links each run of whole numbers from CSV fields to the run of DEFINEs of
// codes straight after it, when every DEFINE reads a variable of the
// same size that the run sets (the last assignment to its words counts),
// and no DEFINE stores into words the run sets: the codes can then be
// found from the digits the run stores, which no store changes.
void LinkCsvIntegerCodes(COMTXI* x) {
    if (x->csvIntegers == nullptr || x->variableCodes == nullptr)
        return;
    FusedCsvInteger* const integers = x->csvIntegers;
    FusedVariableCodes* const codes = x->variableCodes;
    const int32_t words = LengthOf(199) + 3 + LengthOf(84);
    for (int32_t p = 1; p <= x->codeWords; ++p) {
        if (x->codeMarks[p] != MarkFusedCsvIntegers)
            continue;
        const int32_t a = x->csvIntegerIndex[p];
        if (a > 0 && integers[a - 1].last == integers[a].last)
            continue; // not the first of its run
        const int32_t b = integers[a].last;
        const int32_t after = integers[b].start + words;
        if (b - a + 1 > CsvIntegerCodesRun || after > x->codeWords ||
            x->codeMarks[after] != MarkFusedVariableCodes)
            continue;
        const int32_t c = x->variableCodeIndex[after];
        const int32_t e = codes[c].last;
        bool linked = codes[c].restart == after;
        for (int32_t j = c; linked && j <= e; ++j) {
            FusedVariableCodes& d = codes[j];
            d.integer = -1;
            for (int32_t k = b; k >= a; --k) {
                const FusedCsvInteger& f = integers[k];
                const bool overlaps =
                    f.target < d.source + d.size / 2 && d.source < f.target + f.size / 2;
                if (d.storeWord >= f.target && d.storeWord < f.target + f.size / 2)
                    linked = false;
                if (d.integer < 0 && overlaps) {
                    if (f.target != d.source || f.size != d.size)
                        linked = false;
                    d.integer = k - a;
                }
            }
            linked = linked && d.integer >= 0;
        }
        integers[a].codes = linked ? c + 1 : 0;
        DigitBlock block;
        if (!linked || !MakeNumberDigitBlock(codes + c, e - c + 1, block))
            continue;
        auto* blocks = static_cast<DigitBlock*>(
            std::realloc(x->csvDigitBlocks,
                         sizeof(DigitBlock) * static_cast<size_t>(x->csvDigitBlockCount + 1)));
        if (blocks == nullptr)
            continue; // the codes one by one
        x->csvDigitBlocks = blocks;
        blocks[x->csvDigitBlockCount] = block;
        integers[a].digitBlock = ++x->csvDigitBlockCount;
    }
}

// The digit block of `count` DEFINEs of codes over punch columns, lane k
// over the column k after the first's: each DEFINE finds its codes by
// single punches of the digit rows 0 to 9 alone (bits 13 to 4), so that a
// column's one punch among them is a digit and finds the code as in a
// character record.  False when a DEFINE is over another column or tests
// another row, or the stores do not each keep to their own bits.
bool MakePunchDigitBlock(const FusedPunchCodes* codes, int32_t count, DigitBlock& b) {
    b = DigitBlock{};
    if (count < 2 || count > 16 || codes[0].column < 1)
        return false;
    b.column = codes[0].column;
    b.lanes = count;
    b.laneBits = (1u << count) - 1;
    b.ranged = true;
    uint16_t taken[16] = {};
    for (int32_t k = 0; k < count; ++k) {
        const FusedPunchCodes& d = codes[k];
        if (!d.singles || d.column != b.column + k || (d.punched & ~0x3FF0u) != 0)
            return false;
        b.tested[k] = d.punched;
        uint8_t codeOf[10];
        for (int v = 0; v < 10; ++v)
            codeOf[v] = d.codeOfBit[13 - v];
        if (!AddOwnDigitLane(b, k, codeOf, d.storeWord, d.storeShift, d.storeMask, taken))
            return false;
    }
    return true;
}

// The rows of DEFINEs over punch columns: each longest stretch of two
// DEFINEs or more of one run whose columns follow one another (the
// questions of a card), up to 16, that makes a digit block.
void PunchDigitBlocks(COMTXI* x) {
    int32_t count = 0;
    for (int32_t p = 1; p <= x->codeWords; ++p)
        if (x->codeMarks[p] == MarkFusedPunchCodes)
            count = std::max(count, x->punchCodeIndex[p] + 1);
    FusedPunchCodes* const codes = x->punchCodes;
    int32_t blocks = 0;
    for (int32_t k = 0; k < count;) {
        int32_t e = k + 1;
        while (e < count && e - k < 16 && codes[e].last == codes[k].last && codes[k].column >= 1 &&
               codes[e].column == codes[k].column + (e - k))
            ++e;
        DigitBlock block;
        if (e - k < 2 || !MakePunchDigitBlock(codes + k, e - k, block)) {
            ++k;
            continue;
        }
        if (x->punchDigitBlocks == nullptr)
            x->punchDigitBlocks =
                static_cast<DigitBlock*>(std::calloc(static_cast<size_t>(count), sizeof(DigitBlock)));
        if (x->punchDigitBlocks == nullptr)
            return;
        x->punchDigitBlocks[blocks] = block;
        codes[k].digitBlock = ++blocks;
        k = e;
    }
}

// DEFINEs of codes over one punch column: 36, per code a column test (78
// col, mask or 73 mask) and 21, then a 38 whose store of one code always
// fits.  The tests after the first read its column: 73s, or 78s of the
// same column.
void FusePunchCodes(COMTXI* x) {
    if (x->rawForm != RawPunch)
        return;
    const int32_t n = x->codeWords;
    const uint8_t* m = x->codeMarks;
    auto shape = [&](int32_t p, FusedPunchCodes& f) {
        if (m[p] != 36)
            return false;
        int32_t q = p + LengthOf(36);
        int32_t column = -1; // none read yet
        int16_t count = 0;
        uint16_t punched = 0;
        for (;;) {
            int32_t test = 0; // the test's length
            uint16_t mask = 0;
            if (q + LengthOf(78) + LengthOf(21) - 1 <= n && m[q] == 78 &&
                m[q + LengthOf(78)] == 21) {
                const int32_t at = WordsToInt32(x->code + q + 1);
                if (column > 0 && at != column)
                    return false;
                if (column < 0)
                    column = at;
                else if (column == 0)
                    return false; // the current column, then a named one
                mask = static_cast<uint16_t>(x->code[q + 3]);
                test = LengthOf(78);
            } else if (q + LengthOf(73) + LengthOf(21) - 1 <= n && m[q] == 73 &&
                       m[q + LengthOf(73)] == 21) {
                if (column < 0)
                    column = 0;
                mask = static_cast<uint16_t>(x->code[q + 1]);
                test = LengthOf(73);
            } else {
                break;
            }
            if (count == FusedPunchTests)
                return false;
            f.masks[count++] = mask;
            punched = static_cast<uint16_t>(punched | mask);
            q += test + LengthOf(21);
        }
        if (count == 0 || q + LengthOf(38) - 1 > n || m[q] != 38)
            return false;
        const int shift = x->code[q + 3];
        if (shift < 0 || shift >= 16 || (count << shift) > 0xFFFF)
            return false;
        f.singles = true;
        std::memset(f.codeOfBit, 0, sizeof f.codeOfBit);
        for (int16_t k = 0; k < count && f.singles; ++k) {
            const uint16_t mask = f.masks[k];
            f.singles =
                mask != 0 && (mask & (mask - 1)) == 0 && f.codeOfBit[__builtin_ctz(mask)] == 0;
            if (f.singles)
                f.codeOfBit[__builtin_ctz(mask)] = static_cast<uint8_t>(k + 1);
        }
        f.restart = p;
        f.end = q;
        f.column = column;
        f.count = count;
        f.punched = punched;
        f.storeWord = x->dataIndex[WordsToInt32(x->code + q + 1)];
        f.storeShift = static_cast<uint16_t>(shift);
        f.storeMask = static_cast<uint16_t>(x->code[q + 4]);
        return true;
    };
    auto follows = [&](const FusedPunchCodes& a, const FusedPunchCodes& b) {
        return b.restart == a.end + LengthOf(38);
    };
    if (FindShapes(x, MarkFusedPunchCodes, x->punchCodes, x->punchCodeIndex, shape, follows))
        PunchDigitBlocks(x);
}
} // namespace

void FreeFusedPunchCodes(COMTXI* x) {
    std::free(x->punchCodeIndex);
    std::free(x->punchCodes);
    std::free(x->punchDigitBlocks);
    x->punchCodeIndex = nullptr;
    x->punchCodes = nullptr;
    x->punchDigitBlocks = nullptr;
}

void FreeFusedBranches(COMTXI* x) {
    for (int32_t w = 0; x->walks != nullptr && w < x->walkCount; ++w) {
        std::free(x->walks[w].steps);
        std::free(x->walks[w].lone);
    }
    std::free(x->walks);
    x->walks = nullptr;
    x->walkCount = 0;
    std::free(x->branchIndex);
    std::free(x->branches);
    std::free(x->branchSteps);
    x->branchIndex = nullptr;
    x->branches = nullptr;
    x->branchSteps = nullptr;
}

void FreeFusedConditionCodes(COMTXI* x) {
    std::free(x->conditionCodeIndex);
    std::free(x->conditionCodes);
    std::free(x->conditionTests);
    x->conditionCodeIndex = nullptr;
    x->conditionCodes = nullptr;
    x->conditionTests = nullptr;
}

namespace {
// The tests of the DEFINE whose list restart (36) is at `p`, when it is one
// FusedConditionCodes describes, into `tests` (their number into `all`);
// the number of its codes, 0 otherwise.
int32_t ConditionTests(const COMTXI* x, int32_t p, FusedConditionTest* tests, int32_t* end,
                       int32_t* all) {
    const int32_t n = x->codeWords;
    const uint8_t* const m = x->codeMarks;
    const int16_t* const c = x->code;
    if (m[p] != 36)
        return 0;
    int32_t q = p + LengthOf(36), count = 0, listed = 0;
    uint8_t op = 0; // the operator before the test, 0 at a code's first
    for (;;) {
        FusedConditionTest t{};
        t.op = op;
        if (q <= n && m[q] == 33) {
            t.kind = 33;
            q += LengthOf(33);
        } else {
            if (q + LengthOf(31) - 1 <= n && m[q] == 31 && c[q + 3] >= 0 && c[q + 3] < 16 &&
                c[q + 4] >= 0 && c[q + 4] < 16) {
                t.kind = 31;
                t.left = static_cast<uint8_t>(c[q + 3]);
                t.right = static_cast<uint8_t>(c[q + 4]);
            } else if (q + LengthOf(82) - 1 <= n && m[q] == 82 &&
                       (c[q + 3] == 4 || c[q + 3] == 8)) {
                t.kind = 82;
                t.bytes = static_cast<uint8_t>(c[q + 3]);
            } else {
                break;
            }
            t.word = x->dataIndex[WordsToInt32(c + q + 1)];
            q += LengthOf(m[q]);
            if (q > n)
                break;
            // Each compare as the values of acc that pass it.
            const int16_t* const k = c + q;
            if (m[q] == 6) {
                t.low = t.high = k[1];
            } else if (m[q] == 7) {
                t.low = int64_t{k[1]} + 1;
                t.high = INT64_MAX;
            } else if (m[q] == 8) {
                t.low = INT64_MIN;
                t.high = int64_t{k[1]} - 1;
            } else if (m[q] == 16) {
                t.low = static_cast<uint16_t>(k[1]) >> 8;
                t.high = k[1] & 255;
            } else if (m[q] == 17) {
                t.low = k[1];
                t.high = k[2];
            } else {
                break;
            }
            if (q + LengthOf(m[q]) - 1 > n)
                break;
            q += LengthOf(m[q]);
        }
        if (q > n || listed == FusedConditionLongest)
            return 0;
        if (m[q] >= 24 && m[q] <= 27) {
            // A further test of the same code.
            tests[listed++] = t;
            op = static_cast<uint8_t>(m[q] - 23);
            q += LengthOf(24);
            continue;
        }
        if (m[q] != 21)
            return 0;
        tests[listed++] = t;
        ++count;
        op = 0;
        q += LengthOf(21);
        if (q <= n && (m[q] == 14 || m[q] == 38)) {
            *end = q;
            *all = listed;
            return count;
        }
    }
    return 0;
}

// Marks the DEFINEs of codes from tests of variables (FusedConditionCodes)
// that no other step takes, to run their codes as one step.
void FuseConditionCodes(COMTXI* x) {
    const int32_t n = x->codeWords;
    FreeFusedConditionCodes(x);
    FusedConditionTest tests[FusedConditionLongest];
    int32_t end = 0, defines = 0, all = 0, testCount = 0;
    for (int32_t p = 1; p <= n; ++p) {
        const int32_t count = ConditionTests(x, p, tests, &end, &testCount);
        defines += count > 0 ? 1 : 0;
        all += count > 0 ? testCount : 0;
    }
    if (defines == 0)
        return;
    x->conditionCodeIndex =
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(n) + 2, sizeof(int32_t)));
    x->conditionCodes = static_cast<FusedConditionCodes*>(
        std::calloc(static_cast<size_t>(defines), sizeof(FusedConditionCodes)));
    x->conditionTests = static_cast<FusedConditionTest*>(
        std::calloc(static_cast<size_t>(all), sizeof(FusedConditionTest)));
    if (x->conditionCodeIndex == nullptr || x->conditionCodes == nullptr ||
        x->conditionTests == nullptr)
        return; // runs one by one; the blocks are freed with the stage's
    int32_t found = 0, listed = 0;
    for (int32_t p = 1; p <= n; ++p) {
        const int32_t count = ConditionTests(x, p, tests, &end, &testCount);
        if (count == 0)
            continue;
        std::copy(tests, tests + testCount, x->conditionTests + listed);
        FusedConditionCodes& d = x->conditionCodes[found];
        d = {end, listed, count, testCount, 0, 0, 0, 0};
        const int16_t* const store = x->code + end;
        if (x->codeMarks[end] == 14 && end + LengthOf(14) - 1 <= n && store[3] >= 0 &&
            store[4] >= count && store[3] + store[4] <= 64) {
            const int start = store[3], codes = store[4];
            d.listWord = x->dataIndex[WordsToInt32(store + 1)];
            d.listWords = (start + codes + 15) / 16;
            d.listStart = start;
            for (int k = 1; k <= codes; ++k)
                d.listClear |= uint64_t{1} << (64 - start - k);
        }
        x->conditionCodeIndex[p] = found++;
        listed += testCount;
        x->codeMarks[p] = MarkFusedConditionCodes;
    }
}

// The most steps a condition run as one has; a longer one goes one by one.
constexpr int32_t FusedBranchLongest = 32;

// The step of the checked instruction at `p` when a fused condition can
// run it; false otherwise.
bool BranchStep(const COMTXI* x, int32_t p, FusedBranchStep& step) {
    const int16_t* c = x->code + p;
    step = FusedBranchStep{};
    step.at = p;
    auto slotWord = [&] { return x->dataIndex[WordsToInt32(c + 1)]; };
    switch (x->codeMarks[p]) {
    case 31:
        // The shifts of a code inside its word; others go one by one.
        if (c[3] < 0 || c[3] > 15 || c[4] < 0 || c[4] > 15)
            return false;
        step.kind = BranchLoadCode;
        step.word = slotWord();
        step.a = c[3];
        step.b = c[4];
        return true;
    case 82:
        if (c[3] != 4 && c[3] != 8)
            return false; // a faulty size: the instruction gives its message
        step.kind = c[3] == 4 ? BranchLoadInteger : BranchLoadLong;
        step.word = slotWord();
        return true;
    case 90:
        step.kind = BranchLoadField;
        step.word = WordsToInt32(c + 1);
        step.width = WordsToInt32(c + 3);
        return true;
    case 100:
        step.kind = BranchLoadPunch;
        step.word = WordsToInt32(c + 1);
        return true;
    case 83:
        step.kind = BranchLoadNumber;
        step.low = c[1];
        return true;
    case 91:
        step.kind = BranchLoadNumber;
        step.low = WordsToInt64(c + 1);
        return true;
    case 87:
        step.kind = BranchKeep;
        return true;
    case 9:
    case 10:
    case 11:
        step.kind = c[0] == 9 ? BranchKeptEqual : c[0] == 10 ? BranchKeptAbove : BranchKeptBelow;
        return true;
    case 5:
        step.kind = BranchMask;
        step.word = slotWord();
        step.a = c[3];
        return true;
    case 6:
    case 7:
    case 8:
        step.kind = c[0] == 6 ? BranchEqual : c[0] == 7 ? BranchAbove : BranchBelow;
        step.low = c[1];
        return true;
    case 16:
        step.kind = BranchRange;
        step.low = static_cast<uint16_t>(c[1]) >> 8;
        step.high = c[1] & 255;
        return true;
    case 17:
        step.kind = BranchRange;
        step.low = c[1];
        step.high = c[2];
        return true;
    case 18:
        step.kind = BranchRange;
        step.low = WordsToInt64(c + 1);
        step.high = WordsToInt64(c + 5);
        return true;
    case 15:
        if (WordsToInt32(c + 1) <= 0)
            return false; // the codes of the rows list
        step.kind = BranchBits;
        step.word = slotWord();
        step.a = c[3];
        step.b = c[4];
        return true;
    case 78:
        step.kind = BranchPunch;
        step.word = WordsToInt32(c + 1);
        step.a = c[3];
        return true;
    case 73:
        step.kind = BranchSameColumn;
        step.a = c[1];
        return true;
    case 33:
    case 34:
        step.kind = BranchConstant;
        step.a = c[0] == 33 ? 1 : 0;
        return true;
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
        step.kind = BranchOperator;
        step.a = static_cast<int16_t>(c[0] == 22 ? 0 : c[0] == 23 ? 5 : c[0] - 23);
        return true;
    case 28:
        step.kind = BranchClose;
        return true;
    case 29:
        step.kind = BranchNot;
        return true;
    default:
        return false;
    }
}

// Whether a step pushes a truth.
bool PushesTruth(FusedBranchKind kind) {
    return kind >= BranchEqual && kind <= BranchConstant;
}

// The condition from `p` and the branch that ends it, as steps from the
// stacks' reset state; false when the code there is not one the step runs,
// or when the instructions one by one would meet a stack fault there or
// leave other than one truth for the branch.  The operators' effect on the
// depths does not hang on the truths, so following the depths here proves
// them for every record.
bool BranchShape(const COMTXI* x, int32_t p, std::vector<FusedBranchStep>& steps, FusedBranch& b) {
    const int32_t n = x->codeWords;
    steps.clear();
    int truths = 0, depth = 1;
    int16_t pending[OperatorStackSize + 1] = {0, 0};
    bool tested = false;
    // Pops and applies the pending operators as a push or a closing does.
    auto apply = [&] {
        for (;;) {
            if (depth < 1)
                return false;
            const int op = pending[depth--];
            if (op == 0)
                return true;
            if (op >= 1 && op <= 4) {
                if (truths < 2)
                    return false;
                --truths;
                return true;
            }
            if (op != 5 || truths < 1)
                return false;
        }
    };
    for (int32_t q = p; q <= n;) {
        if (x->codeMarks[q] == 56) {
            if (!tested || truths != 1)
                return false;
            b.branch = q;
            b.target = q + 1 + x->code[q + 1];
            return true;
        }
        FusedBranchStep step;
        if (static_cast<int32_t>(steps.size()) == FusedBranchLongest || !BranchStep(x, q, step))
            return false;
        if (PushesTruth(step.kind)) {
            if (truths >= TruthStackSize)
                return false;
            ++truths;
            tested = true;
            if (!apply())
                return false;
        } else if (step.kind == BranchOperator) {
            if (depth >= OperatorStackSize)
                return false;
            pending[++depth] = step.a;
        } else if (step.kind == BranchClose) {
            if (!apply())
                return false;
        } else if (step.kind == BranchNot) {
            if (truths != 1)
                return false;
        }
        steps.push_back(step);
        q += LengthOf(x->code[q]);
    }
    return false;
}

// Finds the conditions that end in a branch and marks the first
// instruction of each to run the condition and the branch as one step.
void FuseBranches(COMTXI* x) {
    const int32_t n = x->codeWords;
    FreeFusedBranches(x);
    std::vector<FusedBranch> branches;
    std::vector<FusedBranchStep> all, steps;
    std::vector<int32_t> starts;
    for (int32_t p = 1; p <= n; ++p) {
        FusedBranch b{};
        if (x->codeMarks[p] == 56 || !BranchShape(x, p, steps, b))
            continue;
        // One test of one value: its bounds.
        const FusedBranchStep& load = steps[0];
        const FusedBranchStep& test = steps.back();
        if (steps.size() == 1 && load.kind == BranchMask) {
            b.one = BranchOneMask;
            b.word = load.word;
            b.mask = load.a;
        } else if (steps.size() == 2 && load.kind >= BranchLoadCode &&
                   load.kind <= BranchLoadLong && test.kind >= BranchEqual &&
                   test.kind <= BranchRange) {
            b.one = load.kind == BranchLoadCode      ? BranchOneCode
                    : load.kind == BranchLoadInteger ? BranchOneInteger
                                                     : BranchOneLong;
            b.word = load.word;
            b.left = static_cast<uint8_t>(load.a);
            b.right = static_cast<uint8_t>(load.b);
            // 6, 7 and 8 test against a 16-bit k, so k + 1 and k - 1 hold.
            b.low = test.kind == BranchBelow   ? INT64_MIN
                    : test.kind == BranchAbove ? test.low + 1
                                               : test.low;
            b.high = test.kind == BranchAbove   ? INT64_MAX
                     : test.kind == BranchBelow ? test.low - 1
                     : test.kind == BranchEqual ? test.low
                                                : test.high;
        }
        b.test = test.at;
        b.first = static_cast<int32_t>(all.size());
        b.count = static_cast<int32_t>(steps.size());
        all.insert(all.end(), steps.begin(), steps.end());
        branches.push_back(b);
        starts.push_back(p);
        p = b.branch; // the next condition starts after this one's branch
    }
    if (branches.empty())
        return;
    x->branchIndex =
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(n) + 2, sizeof(int32_t)));
    x->branches = static_cast<FusedBranch*>(std::calloc(branches.size(), sizeof(FusedBranch)));
    x->branchSteps =
        static_cast<FusedBranchStep*>(std::calloc(all.size(), sizeof(FusedBranchStep)));
    if (x->branchIndex == nullptr || x->branches == nullptr || x->branchSteps == nullptr) {
        FreeFusedBranches(x);
        return; // runs one by one
    }
    std::copy(branches.begin(), branches.end(), x->branches);
    std::copy(all.begin(), all.end(), x->branchSteps);
    for (size_t i = 0; i < starts.size(); ++i) {
        x->branchIndex[starts[i]] = static_cast<int32_t>(i);
        x->codeMarks[starts[i]] = MarkFusedBranch;
    }
}
} // namespace

// The whole length of the instruction at `at` (opcode included), or -1
// when its count words lie beyond the `available` words.
namespace {
// Whether an instruction may stand in a window of a streamed pass: it
// reads the record only through its variable operands and writes nothing
// of the record slot.
bool StreamableStep(int op) {
    switch (op) {
    // Table increments: the rows and columns lists, their codes and the
    // weights, and the increment itself.
    case 1:
    case 19:
    case 30:
    case 36:
    case 37:
    case 40:
    case 41:
    case 43:
    case 45:
    case 112:
    case 133:
    case 194:
    case 195:
    // The pair codes of significance tests work on the columns list
    // only; a table of values (distribution rows) takes its value
    // from a variable of the record into the real registers and raises
    // its cells as a counts table does.
    case 57:
    case 101:
    case 132:
    case 159:
    case 161:
    // A statistics table finds the record's value in its own list of
    // values, kept in the tables area beside its cells (the list takes
    // its values in the order the records bring them, window by window
    // as record by record), and closes the rows list with its row.
    case 42:
    case 143:
    // A condition reads the record into the accumulator and the truth
    // stack only (and a comparison keeps acc in acc2).
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 15:
    case 16:
    case 17:
    case 18:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 31:
    case 33:
    case 34:
    case 82:
    case 83:
    case 87:
    case 91:
    // A condition on real values works in the real registers only: a
    // constant loaded, the first value (read by 133) kept in real2, and
    // the comparisons pushing their truth.
    case 135:
    case 136:
    case 137:
    case 162:
    case 163:
    case 164:
    case 165:
    case 166:
    case 167:
    case 168:
        return true;
    default:
        return false;
    }
}

// Whether a TABLES stage's passes can be read a chunk at a time: its code is
// loop windows one after another and the closing 110, and nothing in a
// window writes the record slot or ends the record early; then each window
// sees a record only as the file holds it, and reading the pass again for
// every window gives it the same records in the same order.  A branch or a
// jump may land in its own window, or in a later one: the record's jump
// register then carries the target to that window (`*jumps` is set), kept
// aside while the record's chunk is out of the slots.  A jump back to an
// earlier window, or out of every window, runs the batch again when it
// ends, which needs the pass held whole.
bool StreamablePass(const COMTXI* x, bool* jumps) {
    *jumps = false;
    if (x->stageKind != StageTables || x->noLoop || x->idfList)
        return false;
    const int32_t n = x->codeWords;
    // Each window's first instruction and its 106; each jump's window and
    // target.
    std::vector<std::pair<int32_t, int32_t>> windows;
    std::vector<std::pair<size_t, int32_t>> leaps;
    int32_t end = 0; // the 106 of the window the position is in, 0 outside
    bool closed = false;
    for (int32_t p = 1; p <= n && !closed;) {
        const uint8_t mark = x->codeMarks[p];
        if (end == 0) {
            if (mark == 105) {
                end = p + WordsToInt32(&x->code[p + 1]);
                windows.emplace_back(p + LengthOf(105), end);
                p += LengthOf(105);
                continue;
            }
            if (mark != 110 || p != n || windows.empty())
                return false;
            closed = true;
            continue;
        }
        if (p == end) {
            if (mark != 106)
                return false;
            end = 0;
            p += LengthOf(106);
            continue;
        }
        switch (mark) {
        case MarkFusedIncrement:
        case MarkFusedChain:
        case MarkFusedStatistics:
        case MarkFusedValues:
            if (x->code[p] != 30)
                return false;
            break;
        // A condition run as one: its first instruction must be one of
        // those StreamableStep takes; the rest keep their own marks and are
        // read on.
        case MarkFusedBranch:
            if (x->code[p] == 90 || x->code[p] == 100 || x->code[p] == 73 || x->code[p] == 78)
                return false;
            break;
        case 55:
            leaps.emplace_back(windows.size() - 1, WordsToInt32(&x->code[p + 1]));
            break;
        case 56:
            leaps.emplace_back(windows.size() - 1, p + 1 + x->code[p + 1]);
            break;
        default:
            if (!StreamableStep(mark))
                return false;
            break;
        }
        const int words = InstructionWords(&x->code[p], n - p + 1);
        if (words < 1 || p + words > end)
            return false;
        p += words;
    }
    if (!closed)
        return false;
    for (const auto& [from, target] : leaps) {
        size_t to = from;
        while (to < windows.size() && (target < windows[to].first || target > windows[to].second))
            ++to;
        if (to == windows.size())
            return false;
        *jumps |= to != from;
    }
    return true;
}
} // namespace

bool WindowsTakeChunksInTurn(const int16_t* code, int32_t n, int32_t* pages) {
    *pages = 0;
    // The cells each increment raises (first and last word of the tables
    // area) and its window.
    struct Cells {
        int64_t first, last;
        int32_t window;
    };
    std::vector<Cells> cells;
    int32_t windows = 0, windowFirst = 0, end = 0; // end: the window's 106, 0 outside
    bool closed = false;
    for (int32_t p = 1; p <= n && !closed;) {
        const int16_t op = code[p];
        if (end == 0) {
            if (op == 105 && p + 2 <= n) {
                end = p + WordsToInt32(&code[p + 1]);
                windowFirst = p + LengthOf(105);
                ++windows;
                p = windowFirst;
                continue;
            }
            if (op != 110 || p != n || windows == 0)
                return false;
            closed = true;
            continue;
        }
        if (p == end) {
            if (op != 106)
                return false;
            end = 0;
            p += LengthOf(106);
            continue;
        }
        const int words = InstructionWords(&code[p], n - p + 1);
        if (words < 1 || p + words > end)
            return false;
        switch (op) {
        // A statistics table's list takes its values window by window.
        case 42:
        case 143:
            return false;
        case 19: {
            // As DecodeIncrementTable finds the table; the sum over the
            // table's lines (flag 8) is left to the windows one after another.
            const int kind = code[p + 5];
            if ((code[p + 8] & 8) != 0 || kind < 1 || kind > 5)
                return false;
            const int planes = kind == 5 ? 3 : (kind == 2 || kind == 4) ? 2 : 1;
            const int64_t first = (int64_t{WordsToInt32(&code[p + 1])} + 1) / 2;
            const int64_t words =
                int64_t{code[p + 3]} * code[p + 4] * planes * (kind <= 2 ? 2 : 4);
            cells.push_back({first, first + std::max<int64_t>(words, 1) - 1, windows});
            break;
        }
        case 101: {
            const int64_t first = (int64_t{WordsToInt32(&code[p + 1])} + 1) / 2;
            const int64_t words = int64_t{4} * code[p + 3] * (code[p + 5] < 3 ? 2 : 4);
            cells.push_back({first, first + std::max<int64_t>(words, 1) - 1, windows});
            break;
        }
        // A jump within its window, or on to a later one, whose target the
        // record's jump register carries there while the chunk stays in
        // the slots.
        case 55:
        case 56: {
            const int64_t target =
                op == 55 ? int64_t{WordsToInt32(&code[p + 1])} : int64_t{p} + 1 + code[p + 1];
            if (target < windowFirst)
                return false;
            break;
        }
        default:
            if (!StreamableStep(op))
                return false;
            break;
        }
        p += words;
    }
    if (!closed || windows < 2)
        return false;
    // In order of their first words, each table's cells must start past
    // the last cells of every earlier table of another window: the farthest
    // reaching earlier table, or when that is of the same window, the
    // farthest of the other windows'.
    std::sort(cells.begin(), cells.end(),
              [](const Cells& a, const Cells& b) { return a.first < b.first; });
    Cells farthest{0, 0, 0}, farthestOther{0, 0, 0};
    for (const Cells& c : cells) {
        const Cells& before = farthest.window != c.window ? farthest : farthestOther;
        if (before.window != 0 && c.first <= before.last)
            return false;
        if (c.last > farthest.last) {
            if (farthest.window != c.window)
                farthestOther = farthest;
            farthest = c;
        } else if (c.window != farthest.window && c.last > farthestOther.last) {
            farthestOther = c;
        }
    }
    *pages = static_cast<int32_t>(
        std::min<int64_t>((std::max<int64_t>(farthest.last, 1) - 1) / ItfPageWords + 1, INT32_MAX));
    return true;
}

namespace {
// Whether control reaches an instruction of the code only by going on from
// the one before, by a jump or branch (55, 56) that names it, or at the
// start of a record or a window: the code calls nothing, computes no jump
// and reads no record itself.  Conditions, code lists, real values and
// listing statements may lie anywhere.
bool JumpsOnlyNamed(const COMTXI* x) {
    const int32_t n = x->codeWords;
    for (int32_t p = 1; p <= n;) {
        switch (x->codeMarks[p]) {
        case 1:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
        case 33:
        case 34:
        case 36:
        case 37:
        case 40:
        case 41:
        case 43:
        case 45:
        case 55:
        case 56:
        case 73:
        case 78:
        case 82:
        case 83:
        case 87:
        case 90:
        case 91:
        case 100:
        case 105:
        case 106:
        case 110:
        case 112:
        case 133:
        case 134:
        case 135:
        case 136:
        case 137:
        case 141:
        case 162:
        case 163:
        case 164:
        case 165:
        case 166:
        case 167:
        case 168:
        case 194:
        case 195:
        case MarkFusedIncrement:
        case MarkFusedChain:
        case MarkFusedBranch:
            break;
        // A whole-number weight read into the real register; only a size
        // the instruction does not know reports a fault.
        case 159:
            if (p + 3 > n || (x->code[p + 3] != 4 && x->code[p + 3] != 8))
                return false;
            break;
        default:
            return false;
        }
        const int words = InstructionWords(&x->code[p], n - p + 1);
        if (words < 1)
            return false;
        p += words;
    }
    return true;
}

// One step of the code as a stretch across conditional tables sees it: a
// run of increments, a lone increment, a condition with its branch, a
// jump, or the option settings a label names.
constexpr int32_t NoOptions = INT32_MIN; // option steps that never change a setting
struct StretchItem {
    enum Kind { None, Chain, Lone, Branch, Jump, Options } kind = None;
    int32_t start = 0, end = 0; // its position and the position after it
    int32_t first = 0;          // increments: the first entry of fused, and how many
    int32_t count = 0;
    int32_t chain = -1;  // a run: its index in chains
    int32_t target = 0;  // a condition's or a jump's landing
    // Option settings: the settings they name, NoOptions when they name
    // none (such a step changes nothing).
    int32_t options = NoOptions;
};

StretchItem ItemAt(const COMTXI* x, int32_t q) {
    StretchItem item;
    const int32_t n = x->codeWords;
    if (q < 1 || q > n)
        return item;
    switch (x->codeMarks[q]) {
    case MarkFusedChain: {
        const int32_t c = x->fused[x->fusedIndex[q]].chain - 1;
        const FusedChain& r = x->chains[c];
        item = {StretchItem::Chain, q, r.end, r.first, r.count, c, 0};
        break;
    }
    case MarkFusedIncrement: {
        const int32_t k = x->fusedIndex[q];
        // A member of a run after its first is never where a step starts.
        if (x->fused[k].run == 0)
            item = {StretchItem::Lone, q, x->fused[k].end, k, 1, -1, 0};
        break;
    }
    case MarkFusedBranch: {
        const FusedBranch& b = x->branches[x->branchIndex[q]];
        item = {StretchItem::Branch, q, b.branch + 2, 0, 0, -1, b.target};
        break;
    }
    case 55:
        item = {StretchItem::Jump, q, q + 3, 0, 0, -1, WordsToInt32(&x->code[q + 1])};
        break;
    case 40: {
        // Settings named as those in force already change nothing.
        const int words = InstructionWords(&x->code[q], n - q + 1);
        if (words >= 2) {
            item = {StretchItem::Options, q, q + words, 0, 0, -1, 0};
            if (x->code[q + 1] >= 1)
                item.options = x->code[q + 2];
        }
        break;
    }
    default:
        break;
    }
    if (item.end > n + 1)
        item.kind = StretchItem::None;
    return item;
}

// A stretch of pieces, with the entries of fused of the tables in the gap
// before each piece (none before the first).
struct Stretch {
    std::vector<StretchItem> pieces;
    std::vector<std::vector<int32_t>> gaps;
    // Every step after the first piece up to the last, the pieces among
    // them; and whether every table among them that is not a piece is plain
    // with the pieces' planes and weight, so that the run may raise it.
    std::vector<StretchItem> steps;
    bool foldable = false;
    // The settings every option step among them names, NoOptions none.
    int32_t options = NoOptions;
    // Steps after the last piece (among steps, from lastPieceStep + 1 on),
    // and where a record that walked them goes on (0: none follow it).
    size_t lastPieceStep = 0;
    int32_t walkEnd = 0;
    // Steps before the first piece from where a record may walk to it.
    std::vector<StretchItem> lead;
};

// The steps from `from` on that a record may walk: conditions, jumps and
// labels naming one set of settings (`options` or the first named), and
// tables, each step one that `takes` takes, as far as the furthest end
// after some table where every condition and jump among them lands on one
// of them or on that end and `ends` holds for that end.  At most `most`
// steps; none when there is no such end.
struct WalkableSteps {
    std::vector<StretchItem> items;
    int32_t end = 0;
    int32_t options = NoOptions;
};
template <class Takes, class Ends>
WalkableSteps StepsToWalk(const COMTXI* x, int32_t from, int32_t options, size_t most,
                          const Takes& takes, const Ends& ends) {
    WalkableSteps w;
    std::vector<int32_t> starts, targets;
    bool tables = false;
    size_t taken = 0;
    for (int32_t q = from; q <= x->codeWords && w.items.size() < most;) {
        const StretchItem item = ItemAt(x, q);
        if (item.kind == StretchItem::None || !takes(item))
            break;
        if (item.kind == StretchItem::Chain || item.kind == StretchItem::Lone) {
            tables = true;
        } else if (item.kind == StretchItem::Branch || item.kind == StretchItem::Jump) {
            if (item.target <= q)
                break;
            targets.push_back(item.target);
        } else if (item.options != NoOptions) {
            if (options != NoOptions && item.options != options)
                break;
            options = item.options;
        }
        w.items.push_back(item);
        starts.push_back(q);
        q = item.end;
        if (!tables)
            continue;
        bool lands = ends(q);
        for (const int32_t t : targets)
            lands &= t == q || std::find(starts.begin(), starts.end(), t) != starts.end();
        if (lands) {
            taken = w.items.size();
            w.end = q;
            w.options = options;
        }
    }
    w.items.resize(taken);
    return w;
}

// The steps after a stretch's last piece that a record may walk on to:
// conditions, jumps and labels, and plain tables with the pieces' planes
// and weight under them (or after them), as far as an end where every
// condition and jump among them lands on one of them or on that end, and
// no jump from elsewhere lands between the last piece and that end.  The
// furthest such end after some table; none when there is no table.
template <class Piece>
void Trail(const COMTXI* x, Stretch& s, const std::vector<std::pair<int32_t, int32_t>>& jumps,
           const Piece& piece) {
    const int32_t from = s.pieces.front().end, after = s.pieces.back().end;
    auto takes = [&piece](const StretchItem& item) {
        return (item.kind != StretchItem::Chain && item.kind != StretchItem::Lone) || piece(item);
    };
    auto ends = [&jumps, from, after](int32_t q) {
        bool lands = true;
        for (const auto& [at, target] : jumps)
            lands &= !((at < from || at >= q) && target > after && target < q);
        return lands;
    };
    const WalkableSteps trail = StepsToWalk(x, after, s.options, SIZE_MAX, takes, ends);
    if (trail.items.empty())
        return;
    s.steps.insert(s.steps.end(), trail.items.begin(), trail.items.end());
    s.walkEnd = trail.end;
    s.options = trail.options;
}

// The steps just before a stretch's first piece (`recent`, the items met
// one after another up to it) from where a record may walk to the first
// piece: the longest run of them ending at the piece that starts with a
// condition or tables, holds some tables, all plain with the pieces'
// planes and weight, whose conditions and jumps land on one of them or on
// the first piece, whose labels name the stretch's settings, and inside
// which no jump from elsewhere lands.
template <class Piece>
void Lead(Stretch& s, const std::vector<StretchItem>& recent,
          const std::vector<std::pair<int32_t, int32_t>>& jumps, const Piece& piece) {
    const int32_t first = s.pieces.front().start;
    for (size_t i = 0; i < recent.size(); ++i) {
        const StretchItem& h = recent[i];
        if (h.kind != StretchItem::Branch && h.kind != StretchItem::Chain &&
            h.kind != StretchItem::Lone)
            continue;
        std::vector<int32_t> starts;
        for (size_t j = i; j < recent.size(); ++j)
            starts.push_back(recent[j].start);
        bool ok = true, tables = false;
        int32_t options = s.options;
        for (size_t j = i; j < recent.size() && ok; ++j) {
            const StretchItem& item = recent[j];
            if (item.kind == StretchItem::Chain || item.kind == StretchItem::Lone) {
                ok = piece(item);
                tables = true;
            } else if (item.kind == StretchItem::Branch || item.kind == StretchItem::Jump) {
                ok = item.target > item.start &&
                     (item.target == first ||
                      std::find(starts.begin(), starts.end(), item.target) != starts.end());
            } else if (item.options != NoOptions) {
                ok = options == NoOptions || item.options == options;
                options = item.options;
            }
        }
        for (const auto& [at, target] : jumps)
            ok &= !((at < h.start || at >= first) && target > h.start && target < first);
        if (ok && tables) {
            s.lead.assign(recent.begin() + static_cast<ptrdiff_t>(i), recent.end());
            s.options = options;
            return;
        }
    }
}

// Finds stretches of the code in which runs of increments and lone
// increments (the pieces) follow one another with only conditions, the
// tables under them and jumps between, each condition and jump landing
// further on in its own gap or on the next piece's start, and no jump from
// outside landing inside: every record that reaches the first piece then
// reaches every piece, in order, with nothing between them but tables of
// their own.  Pieces are plain tables of the same planes and weight whose
// cells no other increment reaches.
std::vector<Stretch> FindStretches(const COMTXI* x) {
    std::vector<Stretch> stretches;
    const int32_t n = x->codeWords;
    const int32_t fusedCount = x->fusedCount;
    if (fusedCount < 2 || x->stageKind != StageTables || !JumpsOnlyNamed(x))
        return stretches;
    // Tables whose cells another increment reaches too.
    std::vector<bool> shared(static_cast<size_t>(fusedCount), false);
    {
        std::vector<int32_t> order(static_cast<size_t>(fusedCount));
        for (int32_t k = 0; k < fusedCount; ++k)
            order[static_cast<size_t>(k)] = k;
        std::sort(order.begin(), order.end(), [x](int32_t a, int32_t b) {
            return x->fused[a].firstCell < x->fused[b].firstCell;
        });
        int32_t reach = 0, reacher = -1;
        for (const int32_t k : order) {
            const FusedIncrement& f = x->fused[k];
            if (reacher >= 0 && f.firstCell < reach) {
                shared[static_cast<size_t>(k)] = true;
                shared[static_cast<size_t>(reacher)] = true;
            }
            if (f.firstCell + f.tableWords > reach) {
                reach = f.firstCell + f.tableWords;
                reacher = k;
            }
        }
    }
    // Every jump and branch of the code: where it is and where it lands.
    std::vector<std::pair<int32_t, int32_t>> jumps;
    for (int32_t p = 1; p <= n; ++p) {
        if (x->codeMarks[p] == 55)
            jumps.emplace_back(p, WordsToInt32(&x->code[p + 1]));
        else if (x->codeMarks[p] == 56)
            jumps.emplace_back(p, p + 1 + x->code[p + 1]);
    }
    // The conditions, jumps, labels and tables met one after another since
    // anything else or the last stretch: the steps a stretch may start at.
    std::vector<StretchItem> recent;
    for (int32_t p = 1; p <= n;) {
        const StretchItem head = ItemAt(x, p);
        if (head.kind == StretchItem::Branch || head.kind == StretchItem::Jump ||
            head.kind == StretchItem::Options) {
            recent.push_back(head);
            p = head.end;
            continue;
        }
        if (head.kind != StretchItem::Chain && head.kind != StretchItem::Lone) {
            recent.clear();
            const int words = InstructionWords(&x->code[p], n - p + 1);
            p += words < 1 ? 1 : words;
            continue;
        }
        const FusedIncrement& h = x->fused[head.first];
        const int16_t planes = h.planes;
        const FusedWeight weight = h.weight;
        const bool floats = h.kind <= 2;
        // A piece of this stretch: every member plain, with the head's
        // planes, cells (floats or doubles) and weight.
        auto piece = [&](const StretchItem& item) {
            if (item.kind != StretchItem::Chain && item.kind != StretchItem::Lone)
                return false;
            if (item.kind == StretchItem::Chain && x->chains[item.chain].lists)
                return false;
            for (int32_t k = item.first; k < item.first + item.count; ++k) {
                const FusedIncrement& f = x->fused[k];
                FusedLink l{};
                FillLink(l, f);
                // A table under a condition is raised plane by plane from
                // its first cell (RaiseGuarded), so no plane may be wider
                // than a page.
                if (!l.plain || l.widePlanes || l.floats != floats || f.columnFromBits ||
                    f.rowFromBits || shared[static_cast<size_t>(k)] || f.planes != planes ||
                    !SameWeight(f.weight, weight))
                    return false;
            }
            return true;
        };
        if (!piece(head)) {
            recent.clear();
            p = head.end;
            continue;
        }
        Stretch s;
        s.pieces.push_back(head);
        s.gaps.emplace_back();
        std::vector<int32_t> gap, targets, starts;
        int32_t reach = 0; // the furthest landing of the gap so far
        int32_t options = NoOptions;
        for (int32_t q = head.end; q <= n;) {
            const StretchItem item = ItemAt(x, q);
            if (item.kind == StretchItem::None)
                break;
            // The option steps of a stretch name one set of settings, so
            // that a record starting it with those in force changes none.
            if (item.kind == StretchItem::Options && item.options != NoOptions) {
                if (options != NoOptions && item.options != options)
                    break;
                options = item.options;
            }
            if (q >= reach && piece(item)) {
                // Every landing of the gap on one of its steps or here.
                bool lands = true;
                for (const int32_t t : targets)
                    lands &= t == q || std::find(starts.begin(), starts.end(), t) != starts.end();
                if (!lands)
                    break;
                s.pieces.push_back(item);
                s.gaps.push_back(std::move(gap));
                gap.clear();
                targets.clear();
                starts.clear();
                reach = 0;
                q = item.end;
                continue;
            }
            starts.push_back(q);
            if (item.kind == StretchItem::Branch || item.kind == StretchItem::Jump) {
                if (item.target <= q)
                    break;
                targets.push_back(item.target);
                reach = std::max(reach, item.target);
            } else if (item.kind != StretchItem::Options) {
                for (int32_t k = item.first; k < item.first + item.count; ++k)
                    gap.push_back(k);
            }
            q = item.end;
        }
        // No jump from outside the gaps lands inside the stretch: it ends
        // before the first such landing.
        for (bool cut = true; cut && s.pieces.size() >= 2;) {
            cut = false;
            const int32_t from = s.pieces.front().start, to = s.pieces.back().end;
            const int32_t gapsFrom = s.pieces.front().end, gapsTo = s.pieces.back().start;
            int32_t first = INT32_MAX;
            for (const auto& [at, target] : jumps)
                if (target > from && target < to && (at < gapsFrom || at >= gapsTo))
                    first = std::min(first, target);
            while (first != INT32_MAX && !s.pieces.empty() && s.pieces.back().end > first) {
                s.pieces.pop_back();
                s.gaps.pop_back();
                cut = true;
            }
        }
        p = head.end;
        if (s.pieces.size() >= 2) {
            p = s.pieces.back().end;
            s.foldable = true;
            size_t next = 1; // the next piece
            for (int32_t q = s.pieces.front().end; q <= s.pieces.back().start;) {
                const StretchItem item = ItemAt(x, q);
                if (next < s.pieces.size() && q == s.pieces[next].start) {
                    ++next;
                } else if (item.kind == StretchItem::Chain || item.kind == StretchItem::Lone) {
                    s.foldable &= piece(item);
                } else if (item.kind == StretchItem::None) {
                    s.foldable = false;
                    break;
                } else if (item.kind == StretchItem::Options && item.options != NoOptions) {
                    s.options = item.options;
                }
                s.steps.push_back(item);
                q = item.end;
            }
            s.lastPieceStep = s.steps.size() - 1;
            if (s.foldable) {
                Trail(x, s, jumps, piece);
                Lead(s, recent, jumps, piece);
            }
            // The tables walked after the last piece are raised in their
            // pages: none of them may be a piece of a later stretch.
            if (s.walkEnd != 0)
                p = s.walkEnd;
            stretches.push_back(std::move(s));
            recent.clear();
        } else {
            recent.push_back(head);
        }
    }
    return stretches;
}

// Finds the walks of conditions and the tables under them (see
// BranchWalk): from a condition on, conditions, jumps, labels naming one set
// of settings and runs of increments or lone increments, every condition
// and jump landing further on, on one of them or at the walk's end, up to
// the furthest such end after some table.
void BuildBranchWalks(COMTXI* x) {
    const int32_t n = x->codeWords;
    if (x->branches == nullptr || x->stageKind != StageTables || !JumpsOnlyNamed(x))
        return;
    std::vector<BranchWalk> walks;
    std::vector<std::vector<StretchItem>> walkItems;
    for (int32_t p = 1; p <= n;) {
        const StretchItem head = ItemAt(x, p);
        if (head.kind == StretchItem::None) {
            const int words = InstructionWords(&x->code[p], n - p + 1);
            p += words < 1 ? 1 : words;
            continue;
        }
        if (head.kind != StretchItem::Branch || x->branches[x->branchIndex[p]].superRun != 0) {
            p = head.end;
            continue;
        }
        // The tables are those no run across takes, and a condition where
        // one starts its walk ends the steps.
        auto takes = [x](const StretchItem& item) {
            if (item.kind == StretchItem::Branch)
                return x->branches[x->branchIndex[item.start]].superRun == 0;
            if (item.kind == StretchItem::Chain &&
                (x->chains[item.chain].superRun != 0 || x->chains[item.chain].guardOf != 0))
                return false;
            for (int32_t k = item.first; k < item.first + item.count; ++k)
                if (x->fused[k].superRun != 0 || x->fused[k].guardOf != 0)
                    return false;
            return true;
        };
        WalkableSteps steps =
            StepsToWalk(x, p, NoOptions, FoldStepsMost, takes, [](int32_t) { return true; });
        if (steps.items.empty()) {
            p = head.end;
            continue;
        }
        BranchWalk w{};
        w.start = p;
        w.end = steps.end;
        w.optionSteps = steps.options != NoOptions;
        w.optionsId = w.optionSteps ? steps.options : 0;
        walks.push_back(w);
        walkItems.push_back(std::move(steps.items));
        p = w.end;
    }
    if (walks.empty())
        return;
    x->walks = static_cast<BranchWalk*>(std::calloc(walks.size(), sizeof(BranchWalk)));
    if (x->walks == nullptr)
        return;
    for (size_t w = 0; w < walks.size(); ++w) {
        const std::vector<StretchItem>& items = walkItems[w];
        BranchWalk& walk = x->walks[x->walkCount];
        walk = walks[w];
        walk.steps = static_cast<FoldStep*>(std::calloc(items.size(), sizeof(FoldStep)));
        walk.lone = static_cast<WalkLone*>(std::calloc(items.size(), sizeof(WalkLone)));
        if (walk.steps == nullptr || walk.lone == nullptr) {
            std::free(walk.steps);
            std::free(walk.lone);
            break;
        }
        walk.count = static_cast<int32_t>(items.size());
        auto stepAt = [&items](int32_t target) {
            int32_t i = 0;
            while (i < static_cast<int32_t>(items.size()) &&
                   items[static_cast<size_t>(i)].start != target)
                ++i;
            return i;
        };
        for (size_t i = 0; i < items.size(); ++i) {
            const StretchItem& item = items[i];
            FoldStep& step = walk.steps[i];
            step.target = item.start;
            switch (item.kind) {
            case StretchItem::Branch: {
                step.kind = FoldStep::Branch;
                step.a = x->branchIndex[item.start];
                step.next = stepAt(item.target);
                // The constant false that ends a branch before ELSE or
                // ELSEIF.
                const FusedBranch& b = x->branches[step.a];
                const FusedBranchStep& only = x->branchSteps[b.first];
                step.b = b.one == BranchSteps && b.count == 1 && only.kind == BranchConstant &&
                         only.a == 0;
                break;
            }
            case StretchItem::Jump:
                step.kind = FoldStep::Jump;
                step.next = stepAt(item.target);
                break;
            case StretchItem::Chain:
                step.kind = FoldStep::Tables;
                step.a = item.chain;
                break;
            case StretchItem::Lone:
                step.kind = FoldStep::Tables;
                step.a = item.first;
                step.b = 1;
                // What raising its cells straight needs; no run has it.
                if (x->links != nullptr && x->residentTables != nullptr) {
                    FusedLink& l = x->links[item.first];
                    FillLink(l, x->fused[item.first]);
                    l.planeBytes = (l.floats ? 4 : 8) * l.rows * l.columns;
                }
                break;
            default:
                step.kind = FoldStep::Options;
                break;
            }
        }
        ++x->walkCount;
        for (int32_t i = 0; i < walk.count; ++i)
            if (walk.steps[i].kind == FoldStep::Branch) {
                x->branches[walk.steps[i].a].walk = x->walkCount;
                x->branches[walk.steps[i].a].walkStep = i;
            }
    }
}

// Sets up a run across the pieces of each stretch: copies of the pieces'
// members after the entries of fused (and of links and residentTables),
// their code sources after the runs' own, and the run after the runs of
// chains.  Nothing is set up when there is no room.
void BuildSuperRuns(COMTXI* x) {
    std::vector<Stretch> stretches = FindStretches(x);
    if (stretches.empty())
        return;
    const int32_t fusedCount = x->fusedCount;
    int32_t members = 0;
    for (const Stretch& s : stretches) {
        for (const StretchItem& item : s.pieces)
            members += item.count;
        // The tables under the conditions, as guarded members.
        for (const auto* items : {&s.steps, &s.lead})
            for (const StretchItem& item : *items)
                if (s.foldable &&
                    (item.kind == StretchItem::Chain || item.kind == StretchItem::Lone))
                    members += item.count;
    }
    int32_t sourcesUsed = 0;
    for (int32_t c = 0; c < x->chainCount; ++c)
        sourcesUsed = std::max(sourcesUsed, x->chains[c].sourceFirst + x->chains[c].sourceCount);
    const size_t entries = static_cast<size_t>(fusedCount) + static_cast<size_t>(members);
    const size_t sources = static_cast<size_t>(sourcesUsed) + 2 * static_cast<size_t>(members);
    const size_t chains = static_cast<size_t>(x->chainCount) + stretches.size();
    // Grows a block to `count` items, the new ones zero.
    auto grow = [](auto*& block, size_t had, size_t count) {
        using T = std::remove_reference_t<decltype(*block)>;
        T* more = static_cast<T*>(std::realloc(block, count * sizeof(T)));
        if (more == nullptr)
            return false;
        std::memset(static_cast<void*>(more + had), 0, (count - had) * sizeof(T));
        block = more;
        return true;
    };
    const bool hadLinks = x->links != nullptr;
    const size_t hadSources = hadLinks ? 2 * static_cast<size_t>(fusedCount) : 0;
    if (!grow(x->fused, static_cast<size_t>(fusedCount), entries) ||
        !grow(x->links, hadLinks ? static_cast<size_t>(fusedCount) : 0, entries) ||
        !grow(x->residentTables, hadLinks ? static_cast<size_t>(fusedCount) : 0, entries) ||
        !grow(x->codeSources, hadSources, std::max(sources, hadSources)) ||
        !grow(x->sourceCodes, hadSources, std::max(sources, hadSources)) ||
        !grow(x->chains, static_cast<size_t>(x->chainCount), chains))
        return; // the pieces run as their own
    int32_t next = fusedCount;
    int32_t sourceCount = sourcesUsed;
    for (const Stretch& st : stretches) {
        // The pages of the tables in the gaps, each once.
        std::vector<int32_t> pages;
        for (const auto& gap : st.gaps)
            for (const int32_t k : gap) {
                const FusedIncrement& f = x->fused[k];
                const int32_t last = (f.firstCell + std::max(f.tableWords, 1) - 2) / ItfPageWords;
                for (int32_t page = f.firstPage; page <= last; ++page)
                    if (std::find(pages.begin(), pages.end(), page) == pages.end())
                        pages.push_back(page);
            }
        int32_t* ends =
            static_cast<int32_t*>(std::calloc(st.pieces.size() + pages.size(), sizeof(int32_t)));
        if (ends == nullptr)
            return;
        const int32_t index = x->chainCount + x->superCount;
        FusedChain& s = x->chains[index];
        s = FusedChain{};
        s.pieceEnds = ends;
        s.pieceCount = static_cast<int32_t>(st.pieces.size());
        s.gapPages = ends + st.pieces.size();
        s.gapPageCount = static_cast<int32_t>(pages.size());
        std::copy(pages.begin(), pages.end(), s.gapPages);
        s.optionSteps = st.options != NoOptions;
        s.optionsId = s.optionSteps ? st.options : 0;
        s.first = next;
        s.start = st.pieces.front().start;
        s.end = st.pieces.back().end;
        s.sourceFirst = sourceCount;
        s.oneWeight = true;
        s.plain = true;
        const FusedIncrement& h = x->fused[st.pieces.front().first];
        s.floats = h.kind <= 2;
        s.weight = h.weight;
        // The members' copies, with the run's own code sources.
        auto source = [&](int32_t word, uint8_t left, uint8_t right, int16_t codes) {
            for (int32_t i = s.sourceFirst; i < sourceCount; ++i) {
                const FusedCodeSource& c = x->codeSources[i];
                if (c.word == word && c.left == left && c.right == right && c.codes == codes &&
                    !c.fromBits)
                    return i - s.sourceFirst;
            }
            x->codeSources[sourceCount] = {word, left, right, codes, false};
            return sourceCount++ - s.sourceFirst;
        };
        // Entry `next` of the run becomes a copy of fused entry k, its link
        // reading the run's own code sources.
        auto copyMember = [&](int32_t k) {
            FusedIncrement& f = x->fused[next];
            f = x->fused[k];
            f.chain = 0;
            f.run = index + 1;
            f.superRun = 0;
            f.superPiece = 0;
            f.copyOf = k + 1;
            FusedLink& l = x->links[next];
            l = FusedLink{};
            FillLink(l, f);
            l.columnSource = source(l.columnWord, l.columnLeft, l.columnRight, l.columnCodes);
            l.rowSource = source(l.rowWord, l.rowLeft, l.rowRight, l.rowCodes);
            l.planeBytes = (l.floats ? 4 : 8) * l.rows * l.columns;
        };
        for (size_t i = 0; i < st.pieces.size(); ++i) {
            const StretchItem& item = st.pieces[i];
            for (int32_t k = item.first; k < item.first + item.count; ++k, ++next)
                copyMember(k);
            s.pieceEnds[i] = next;
            if (item.kind == StretchItem::Chain) {
                x->chains[item.chain].superRun = index + 1;
                x->chains[item.chain].superPiece = static_cast<int32_t>(i);
            } else {
                x->fused[item.first].superRun = index + 1;
                x->fused[item.first].superPiece = static_cast<int32_t>(i);
            }
        }
        s.count = next - s.first;
        s.sourceCount = sourceCount - s.sourceFirst;
        ++x->superCount;
        if (!st.foldable)
            continue;
        // The steps after the first piece, each a jump or a condition
        // landing on one of them; the tables under the conditions copied
        // after the members, their own code sources after the run's.
        FoldStep* steps =
            static_cast<FoldStep*>(std::calloc(st.steps.size(), sizeof(FoldStep)));
        if (steps == nullptr)
            continue;
        auto stepAt = [&st](int32_t position) {
            for (size_t i = 0; i < st.steps.size(); ++i)
                if (st.steps[i].start == position)
                    return static_cast<int32_t>(i);
            // The end of the steps after the last piece.
            if (st.walkEnd != 0 && position == st.walkEnd)
                return static_cast<int32_t>(st.steps.size());
            return int32_t{-1};
        };
        bool landed = true;
        int32_t piece = 1;
        for (size_t i = 0; i < st.steps.size(); ++i) {
            const StretchItem& item = st.steps[i];
            FoldStep& step = steps[i];
            if (piece < s.pieceCount && item.start == st.pieces[static_cast<size_t>(piece)].start) {
                step.kind = FoldStep::Piece;
                step.a = piece++;
                step.target = item.start;
            } else if (item.kind == StretchItem::Branch || item.kind == StretchItem::Jump) {
                step.kind = item.kind == StretchItem::Branch ? FoldStep::Branch : FoldStep::Jump;
                step.a = item.kind == StretchItem::Branch ? x->branchIndex[item.start] : 0;
                step.target = item.target;
                step.next = stepAt(item.target);
                landed &= step.next > static_cast<int32_t>(i);
            } else if (item.kind == StretchItem::Options) {
                step.kind = FoldStep::Options;
                step.target = item.start;
            } else {
                step.kind = FoldStep::Tables;
                step.target = item.start;
                step.a = next - s.first;
                for (int32_t k = item.first; k < item.first + item.count; ++k, ++next)
                    copyMember(k);
                step.b = next - s.first;
            }
        }
        // The steps before the first piece, their tables copied after the
        // others; without room, or with a landing elsewhere, the records
        // start the walk at the first piece only.
        const int32_t leadCount = static_cast<int32_t>(st.lead.size());
        FoldStep* lead = leadCount > 0 && static_cast<int32_t>(st.steps.size()) + leadCount <=
                                              FoldStepsMost
                             ? static_cast<FoldStep*>(std::calloc(st.lead.size(), sizeof(FoldStep)))
                             : nullptr;
        if (lead != nullptr) {
            auto leadAt = [&st, &s, leadCount](int32_t position) {
                for (int32_t i = 0; i < leadCount; ++i)
                    if (st.lead[static_cast<size_t>(i)].start == position)
                        return i;
                return position == s.start ? leadCount : int32_t{-1};
            };
            bool leadLands = true;
            for (int32_t i = 0; i < leadCount; ++i) {
                const StretchItem& item = st.lead[static_cast<size_t>(i)];
                FoldStep& step = lead[i];
                step.target = item.start;
                if (item.kind == StretchItem::Branch || item.kind == StretchItem::Jump) {
                    step.kind = item.kind == StretchItem::Branch ? FoldStep::Branch : FoldStep::Jump;
                    step.a = item.kind == StretchItem::Branch ? x->branchIndex[item.start] : 0;
                    step.target = item.target;
                    step.next = leadAt(item.target);
                    leadLands &= step.next > i;
                } else if (item.kind == StretchItem::Options) {
                    step.kind = FoldStep::Options;
                } else {
                    step.kind = FoldStep::Tables;
                    step.a = next - s.first;
                    for (int32_t k = item.first; k < item.first + item.count; ++k, ++next)
                        copyMember(k);
                    step.b = next - s.first;
                }
            }
            if (!leadLands) {
                std::free(lead);
                lead = nullptr; // the copies stay unused
            }
        }
        if (!landed || piece != s.pieceCount ||
            static_cast<int32_t>(st.steps.size()) > FoldStepsMost) {
            std::free(steps);
            std::free(lead);
            continue; // the copies stay unused
        }
        s.foldSteps = steps;
        if (lead != nullptr) {
            s.leadSteps = lead;
            s.leadCount = leadCount;
            // The lead's first step names the run, as a piece before its
            // first.
            const StretchItem& h = st.lead.front();
            if (h.kind == StretchItem::Branch) {
                x->branches[x->branchIndex[h.start]].superRun = index + 1;
            } else if (h.kind == StretchItem::Chain) {
                x->chains[h.chain].superRun = index + 1;
                x->chains[h.chain].superPiece = -1;
            } else {
                x->fused[h.first].superRun = index + 1;
                x->fused[h.first].superPiece = -1;
            }
        }
        s.foldStepCount = static_cast<int32_t>(st.steps.size());
        s.lastPieceStep = static_cast<int32_t>(st.lastPieceStep);
        s.walkEnd = st.walkEnd != 0 ? st.walkEnd : s.end;
        s.guardCount = next - s.first - s.count;
        s.guardSourceCount = sourceCount - s.sourceFirst - s.sourceCount;
        // A run of tables under a condition never keeps its totals outside
        // the pages: the walk raises its cells in them.
        for (const StretchItem& item : st.steps)
            if (item.kind == StretchItem::Chain &&
                std::none_of(st.pieces.begin(), st.pieces.end(),
                             [&item](const StretchItem& p) { return p.start == item.start; })) {
                x->chains[item.chain].keepable = -1;
                x->chains[item.chain].guardOf = index + 1;
            }
        if (lead != nullptr)
            for (const StretchItem& item : st.lead)
                if (item.kind == StretchItem::Chain) {
                    x->chains[item.chain].keepable = -1;
                    x->chains[item.chain].guardOf = index + 1;
                }
        // The guarded tables' own increments put the run's kept cells of
        // them back before they raise a cell.
        for (const auto& [walk, steps] :
             {std::pair{s.foldSteps, s.foldStepCount}, std::pair{s.leadSteps, s.leadCount}})
            for (int32_t i = 0; walk != nullptr && i < steps; ++i)
                if (walk[i].kind == FoldStep::Tables)
                    for (int32_t g = walk[i].a; g < walk[i].b; ++g)
                        x->fused[x->fused[s.first + g].copyOf - 1].guardOf = index + 1;
    }
}
} // namespace

int InstructionWords(const int16_t* at, int32_t available) {
    const int op = at[0];
    if (op < 0 || op > OpcodeLast)
        return -1;
    const int words = LengthOf(op);
    if (words == OpcodeNoInstruction)
        return -1;
    if (words != OpcodeVariableLength)
        return words;
    auto count = [&](int i) -> int {
        if (i >= available)
            return -100000;
        return at[i] > 0 ? at[i] : 0;
    };
    int total;
    switch (op) {
    case 170:
        total = 3 + count(1);
        break;
    case 40:
        total = 2 + count(1);
        break;
    case 156:
        total = 2 + 3 * count(1);
        break;
    case 158:
        total = 3 + count(2);
        break;
    default: { // 60, 61, 85, 151, 160
        const int n = count(1);
        total = 2 + (n > 1 ? n - 1 : 0);
        break;
    }
    }
    return total > 0 ? total : -1;
}

bool RecordWordsRead(const int16_t* code, int32_t n, int32_t* first, int32_t* last) {
    int32_t lo = INT32_MAX, hi = 0;
    for (int32_t p = 1; p <= n;) {
        const int op = code[p];
        const int words = InstructionWords(&code[p], n - p + 1);
        if (words < 1 || p + words - 1 > n)
            return false;
        switch (op) {
        // A variable's words at the record word position of their first
        // two operand words.
        case 1:
        case 5:
        case 15:
        case 31:
        case 41:
        case 43:
        case 82:
        case 133:
        case 159: {
            const int32_t at = I32(&code[p + 1]);
            const int k = VariableOperandWords(op, &code[p]);
            if (at < 1 || k < 1)
                return false;
            lo = std::min(lo, at);
            hi = std::max(hi, at + k - 1);
            break;
        }
        // Tables, code lists, weights, the registers, the truth stack,
        // jumps and loop windows: nothing of the record.
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 16:
        case 17:
        case 18:
        case 19:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 33:
        case 34:
        case 36:
        case 37:
        case 40:
        case 42:
        case 45:
        case 55:
        case 56:
        case 57:
        case 83:
        case 87:
        case 91:
        case 101:
        case 105:
        case 106:
        case 110:
        case 112:
        case 132:
        case 135:
        case 136:
        case 137:
        case 143:
        case 161:
        case 162:
        case 163:
        case 164:
        case 165:
        case 166:
        case 167:
        case 168:
        case 194:
        case 195:
            break;
        default:
            return false;
        }
        p += words;
    }
    *first = hi > 0 ? lo : 0;
    *last = hi;
    return true;
}

void FreeFusedSteps(COMTXI* x) {
    FreeFusedIncrements(x);
    FreeFusedStatistics(x);
    FreeFusedValues(x);
    FreeFusedCodeTests(x);
    FreeFusedArithmetic(x);
    FreeFusedWholeNumbers(x);
    FreeFusedPunchCodes(x);
    FreeFusedBranches(x);
    FreeFusedConditionCodes(x);
}

void SetCsvFieldSteps(bool on) {
    csvFieldSteps = on;
}

bool fastWaysInForce = true;

void SetFastWays(bool on) {
    fastWaysInForce = on;
}

int CheckStageCode(COMTXI* x) {
    const int32_t n = x->codeWords;
    std::memset(x->codeMarks, MarkInside, static_cast<size_t>(n) + 2);
    std::memset(x->blockClasses, 0, static_cast<size_t>(n) + 2);
    x->codeMarks[0] = MarkFault;
    x->codeMarks[n + 1] = MarkFault; // running past the code
    int32_t p = 1;
    int32_t unreadable = 0;
    while (p <= n) {
        const int16_t w = x->code[p];
        if (w < 0) {
            x->codeMarks[p] = MarkNegative;
            unreadable = p;
            break;
        }
        const int length = InstructionWords(&x->code[p], n - p + 1);
        if (length < 0 || p + length - 1 > n) {
            x->codeMarks[p] = MarkFault; // no instruction, or cut by the code's end
            unreadable = p;
            break;
        }
        const Check check = CheckOperands(x, w, &x->code[p], p);
        x->codeMarks[p] =
            check == Pass ? static_cast<uint8_t>(w)
                          : static_cast<uint8_t>(check == TextFormFail ? MarkTextForm : MarkFault);
        p += length;
    }
    // Blocks: nested blocks are faulty; each block's class is known before
    // it runs.
    int32_t openEnd = 0;
    for (int32_t q = 1; q <= n; ++q) {
        if (x->codeMarks[q] != 105)
            continue;
        const int32_t end = q + WordsToInt32(&x->code[q + 1]);
        if (q < openEnd || x->codeMarks[end] != 106) {
            x->codeMarks[q] = MarkFault;
            continue;
        }
        openEnd = end;
        x->blockClasses[q] = BlockClass(x, q + 3, end);
    }
    x->windowsJoined = false;
    if (fastWaysInForce) {
        FuseIncrements(x);
        FuseCodeTests(x);
        FuseArithmetic(x);
        MarkPlainReads(x);
        FreeFusedWholeNumbers(x);
        if (csvFieldSteps) {
            FuseCsvIntegers(x);
            FuseVariableCodes(x);
            LinkCsvIntegerCodes(x);
        }
        FreeFusedPunchCodes(x);
        FusePunchCodes(x);
        FuseBranches(x);
        FuseConditionCodes(x);
        BuildSuperRuns(x);
        BuildBranchWalks(x);
        FuseStatistics(x);
        FuseValues(x);
    } else {
        // Every instruction keeps its own mark; what an earlier stage fused
        // is let go.
        FreeFusedSteps(x);
    }
    x->streamJumps = false;
    x->streamPass = unreadable == 0 && StreamablePass(x, &x->streamJumps);
    x->windowsInTurn =
        x->streamPass && WindowsTakeChunksInTurn(x->code, x->codeWords, &x->tablePages);
    // The last of the windows that follow one another from the first word
    // (those of a stage whose windows take chunks in turn or are joined).
    x->lastWindowEnd = 0;
    for (int32_t p = 1; p + 2 <= x->codeWords && x->code[p] == 105;) {
        const int32_t end = p + WordsToInt32(&x->code[p + 1]);
        if (end <= p || end > x->codeWords)
            break;
        x->lastWindowEnd = end;
        p = end + LengthOf(106);
    }
    return unreadable;
}
