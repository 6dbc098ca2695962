// TABULATE and +TABULATE: a table's entry in the table directory, its place
// in the stage's table space, and the code that adds each record's weight
// into its cells.  At a stage's end the new tables take the texts printing
// needs from their variables.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "core/Messages.h"
#include "project/Setfmt.h"
#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/EngineState.h"
#include "vq/host/WorkFileStore.h"

namespace {
constexpr int CodeManip = 4, CodeTabulate = 21, CodeContinuation = 25;
constexpr int StageData = 1, StageTables = 2, StageManip = 3;
constexpr int TypeCounts = 1, TypeDistribution = 2, TypeRealStats = 13, TypeIntegerStats = 14;
// The tested limit is the pair limit plus the base column: 91 columns give ExtraColumns its full
// 90, so with significance tests on, CompileTableSpec turns wider tables away before the cap in
// ExtraColumns would cut columns off.
constexpr int MaxRows = 30001, MaxColumns = 5001, MaxTestedColumns = 91, MaxPairColumns = 90;
constexpr int MinimumWindow = 30720;
constexpr int CharacterStatistics = 1000;

// The row or column axis of a TABULATE.
struct Axis {
    int kind;       // 0 none, 1 number, 2 variable
    int number;     // rows or columns given as a number
    VarEntry var;   // the axis variable
    int statistics; // "(n)" of a statistics table, 0 none
};

// The statement being compiled.
struct Tabulate {
    // Means "the shape is settled". CompileHead sets it when the name is already in the directory,
    // and PlaceNewTable sets it once a new MANIPTABLE target has taken a shape, so within an
    // expression it doesn't tell whether the table is new.
    bool redefinition;
    // The directory entry found by name, or the target just placed by PlaceNewTable. New sizes are
    // checked against it.
    TableEntry old;
    Axis rows, columns;
    int weightKind; // 0 none, 1 constant, 2 variable
    double weightValue;
    VarEntry weight;
};

// State shared by the readers and emitters below. CompileTabulate clears it at the start of each
// statement; the Read functions fill it and EmitIncrement takes the axes and the weight from it.
Tabulate T;

void Next() {
    ReadStatementChar(ReadNonBlank);
}

int Row(const char* key) {
    return SetfmtFind(key);
}

// A key that SETFMT doesn't know reads as 0, the same as a setting that is off.
short InForce(const char* key) {
    const int row = Row(key);
    return row >= 0 ? TheGlobal->RunSettings[row] : 0;
}

// Changes the run settings for the current statement alone, because CompileTabulate puts the saved
// settings back at its end. An unknown key is ignored.
void PutInForce(const char* key, int value) {
    const int row = Row(key);
    if (row >= 0)
        TheGlobal->RunSettings[row] = static_cast<short>(value);
}

bool SignificanceTests() {
    return InForce("SIG") > 4 || InForce("TTV") == 3;
}

bool IsCharacterStats(int type) {
    return type >= 17 && type <= 19;
}

int CharacterBytes(int type) {
    return type == 17 ? 40 : type == 18 ? 200 : 500;
}

// Space that a statistics table keeps before its cells.
int64_t StatisticsSpace(const TableEntry& t) {
    // One 8-byte value per statistics entry and 8 bytes more: 100 values take 808 bytes. Character
    // statistics use the width of their type instead, so 1000 values of type 17 take 40008.
    // EmitIncrement subtracts the same amounts to find this area again, so the two must change
    // together.
    if (t.type == TypeRealStats || t.type == TypeIntegerStats)
        return int64_t{t.statisticsValues} * 8 + 8;
    if (IsCharacterStats(t.type))
        return int64_t{t.statisticsValues} * CharacterBytes(t.type) + 8;
    return 0;
}

// Starts from 4 bytes a cell and multiplies by the cell kind: 4 bytes for kind 1, 8 for kinds 2
// and 3, 16 for kind 4 and 24 for kind 5. A table of 10 rows and 5 columns without pair columns
// takes 200 bytes in kind 1 and 1200 in kind 5. The pair columns count as full columns.
int64_t CellBytes(const TableEntry& t) {
    const int64_t pairs = PairCount(t.pairColumns);
    int64_t bytes = (t.columns + pairs) * t.rows * 4;
    switch (t.cellKind) {
    case 2:
    case 3:
        bytes *= 2;
        break;
    case 4:
        bytes *= 4;
        break;
    case 5:
        bytes *= 6;
        break;
    default:
        break;
    }
    return bytes;
}

// The argument includes the base column, so 6 columns give 5. The result is either 0 or at least
// 2, which is why EmitIncrement tests for 2 before it appends pair codes.
int ExtraColumns(int columns) {
    if (!SignificanceTests() || columns < 3)
        return 0;
    return columns - 1 > MaxPairColumns ? MaxPairColumns : columns - 1;
}

void SpaceOverflow() {
    vqvars* vq = TheEngine();
    char text[200];
    LoadMessageText(MsgTableSpaceExceeded, text, sizeof text);
    HostMessageBox(GetFocus(), text, vq != nullptr ? vq->brandName : "TAVIR VQ",
                   MB_OK | MB_ICONSTOP);
    // The abort flag is how the overflow reaches the callers: they test CompileStopped after
    // CheckTableSpace, whose return value doesn't tell a failure apart.
    if (vq != nullptr)
        vq->abortFlag = AbortByError;
}

// A variable named after "$" or "@"; false with a pending error.
bool ReadAxisVariable(VarEntry* v) {
    COMRTI* c = Comrti();
    char name[32];
    if (ReadVariableName(name) < 0)
        return false;
    const int found = FindVariable(name, v);
    if (found <= 0) {
        SetPending(2);
        return false;
    }
    (void)c;
    // An array can't stand as an axis or a weight without an element, so its bare name is refused
    // here for all callers.
    if (v->arrayMark != 0) {
        SetPending(3);
        return false;
    }
    return true;
}

// A variable defined under SELECT LEVEL belongs to those levels; one
// without levels, or a stage without them, is available everywhere.
bool AvailableAtLevel(const VarEntry& v) {
    const int current = Comrti()->stage.levelMask;
    return current == 0 || v.levelMask == 0 || (v.levelMask & current) != 0;
}

// Distribution rows of a W, I, J or S variable.
bool DistributionRows(const VarEntry& v, TableEntry* t) {
    if (v.type == VarMulti || v.type == VarPunch || v.type == VarField || v.type == VarText) {
        SetPending(3);
        return false;
    }
    // The type set here makes CompileTableSpec fix the table at four rows and EmitIncrement pass
    // the variable's value instead of a row code.
    t->type = TypeDistribution;
    T.rows.kind = 2;
    T.rows.var = v;
    return true;
}

// Fills T.rows and changes the table type where the rows aren't plain counts. The caller must set
// TypeCounts beforehand, because the branches for coded variables and for numbers leave the type
// alone.
bool ReadRows(TableEntry* t) {
    COMRTI* c = Comrti();
    const unsigned char ch = c->currentChar;
    // "@" asks for a distribution even of a single-coded variable, which after "$" would give one
    // row per code.
    if (ch == '@') {
        Next();
        VarEntry v{};
        if (!ReadAxisVariable(&v))
            return false;
        if (!AvailableAtLevel(v)) {
            SetPending(64);
            return false;
        }
        return DistributionRows(v, t);
    }
    if (ch == '$' || ch == '*') {
        VarEntry v{};
        if (ch == '$') {
            Next();
            if (!ReadAxisVariable(&v))
                return false;
        } else {
            Next();
            // "*" repeats the row variable of the table before. The remembered number is 0 when
            // that table had its rows given as a number, and then there is nothing to repeat. The
            // "*" between rows and columns is still needed, so such a statement reads "**" before
            // its columns.
            if (c->previousRowVariable <= 0) {
                SetPending(68);
                return false;
            }
            v = *VariableAt(c->previousRowVariable);
            // The number becomes rowVariable in the directory entry, so it is set from the index
            // that the copy was fetched with.
            v.number = c->previousRowVariable;
        }
        // "(n)" is taken after a named variable only, not after "*". The upper limit keeps n
        // within the 16-bit statisticsValues, but the row limit is tighter: n = 30000 gives 30001
        // rows and passes, while 30001 ends in error 57 in CompileTableSpec.
        if (c->currentChar == '(' && ch == '$') {
            Next();
            const int32_t n = ReadNumber32();
            if (c->pendingError != 0)
                return false;
            if (n < 1 || n > 32767) {
                SetPending(18);
                return false;
            }
            if (c->currentChar != ')') {
                SetPending(40);
                return false;
            }
            Next();
            // The variable type picks the kind of statistics. Texts are split by length into types
            // 17, 18 and 19, which sets the bytes kept for each value: 20 characters still fit
            // type 17 with 40 bytes, 21 go to type 18 with 200, and 101 to type 19 with 500.
            if (v.type == VarReal)
                t->type = TypeRealStats;
            else if (v.type == VarInteger || v.type == VarLong)
                t->type = TypeIntegerStats;
            else if (v.type == VarText)
                t->type = static_cast<int16_t>(v.count <= 20 ? 17 : v.count <= 100 ? 18 : 19);
            else {
                SetPending(3);
                return false;
            }
            T.rows.statistics = n;
            T.rows.kind = 2;
            T.rows.var = v;
            return true;
        }
        // Without "(n)", a numeric variable has no codes to make rows from and becomes a
        // distribution.
        if (v.type == VarReal || v.type == VarInteger || v.type == VarLong)
            return DistributionRows(v, t);
        // A text without "(n)" gets room for 1000 different values, which makes 1001 rows with the
        // base row.
        if (v.type == VarText) {
            t->type = static_cast<int16_t>(v.count <= 20 ? 17 : v.count <= 100 ? 18 : 19);
            T.rows.statistics = CharacterStatistics;
        } else if (v.type != VarSingle && v.type != VarMulti) {
            SetPending(3);
            return false;
        }
        T.rows.kind = 2;
        T.rows.var = v;
        return true;
    }
    if (ch >= '0' && ch <= '9') {
        const int32_t n = ReadNumber32();
        if (c->pendingError != 0)
            return false;
        // A number names a row of a table that already exists, so a new table can't have one. The
        // exception is the single row "1" while CON is in force, which gives a new table of two
        // rows, base included.
        if (!T.redefinition && !(n == 1 && InForce("CON") != 0)) {
            SetPending(68);
            return false;
        }
        // Turning ITR off clears bit 2 of the flags in EmitIncrement. Row 0 leaves the setting as
        // it stands.
        if (n != 0)
            PutInForce("ITR", 0);
        T.rows.kind = 1;
        T.rows.number = n;
        return true;
    }
    SetPending(3);
    return false;
}

bool ReadColumns() {
    COMRTI* c = Comrti();
    const unsigned char ch = c->currentChar;
    // The columns are left out when the weight or the end of the statement follows at once. The
    // column variable of the table before is then used, or just the base column if it had none.
    // The character isn't consumed, since ReadWeight and the end test still need it.
    if (ch == ',' || ch == '+') {
        if (c->previousColumnVariable <= 0) {
            T.columns.kind = 0;
            return true;
        }
        T.columns.kind = 2;
        T.columns.var = *VariableAt(c->previousColumnVariable);
        T.columns.var.number = c->previousColumnVariable;
        return true;
    }
    if (ch >= '0' && ch <= '9') {
        const int32_t n = ReadNumber32();
        if (c->pendingError != 0)
            return false;
        // As with rows, a number names a column of an existing table. Columns have no exception
        // for continuation tables.
        if (!T.redefinition) {
            SetPending(68);
            return false;
        }
        if (n != 0)
            PutInForce("ITC", 0);
        T.columns.kind = 1;
        T.columns.number = n;
        return true;
    }
    if (ch != '$') {
        SetPending(3);
        return false;
    }
    Next();
    VarEntry v{};
    if (!ReadAxisVariable(&v))
        return false;
    // Columns need codes to count, so real, integer and text variables are refused; there is no
    // distribution or statistics across columns.
    if (v.type != VarSingle && v.type != VarMulti) {
        SetPending(3);
        return false;
    }
    T.columns.kind = 2;
    T.columns.var = v;
    return true;
}

bool ReadWeight() {
    COMRTI* c = Comrti();
    // A missing weight is no error: weightKind stays 0 and EmitIncrement falls back to the ZR
    // weight if one is in force.
    if (c->currentChar != '+')
        return true;
    Next();
    if (c->currentChar == '$') {
        Next();
        VarEntry v{};
        if (!ReadAxisVariable(&v))
            return false;
        // A multi-coded variable is refused because it has no single value to weight by.
        if (v.type != VarSingle && v.type != VarReal && v.type != VarInteger && v.type != VarLong) {
            SetPending(42);
            return false;
        }
        T.weightKind = 2;
        T.weight = v;
        return true;
    }
    const unsigned char ch = c->currentChar;
    if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '.') {
        T.weightValue = ReadRealNumber();
        if (c->pendingError != 0) {
            // Assigned directly, so that the weight error replaces the one the number reader has
            // left.
            c->pendingError = 42;
            return false;
        }
        T.weightKind = 1;
        return true;
    }
    SetPending(42);
    return false;
}

// Codes without the base, so the callers add 1. An axis that is missing gives 0 and so ends up as
// the base alone.
int AxisCodes(const Axis& a) {
    if (a.kind == 1)
        return a.number;
    if (a.kind == 2)
        return a.var.count;
    return 0;
}

// The value of a variable as a real for a weight or a distribution.
void EmitValue(int type, int32_t position, int firstBit, int width) {
    switch (type) {
    case VarSingle:
        // The last operand is what remains of a 16-bit word beside the field: a width of 4 gives
        // 12. The code arrives as an integer and needs the second instruction to become a real,
        // unlike the other types, which take one.
        EmitOp(OpLoadSingleCode, Low16(position), High16(position), firstBit, 16 - width);
        EmitOp(OpRealFromAcc);
        break;
    case VarReal:
        EmitOp(OpLoadReal, Low16(position), High16(position));
        break;
    default:
        EmitOp(OpRealFromInteger, Low16(position), High16(position), type);
        break;
    }
}

void EmitWeightInForce(const WeightInForce& w) {
    if (w.type == VarReal)
        EmitOp(OpLoadReal, Low16(w.wordPosition), High16(w.wordPosition));
    else
        EmitOp(OpRealFromInteger, Low16(w.wordPosition), High16(w.wordPosition), w.type);
}

// A counts axis: its codes appended to the list.
void EmitCountsAxis(const Axis& a, int size) {
    // Number 0 fails this test and falls through to the last branch, as a missing axis does: the
    // list is closed with no code added.
    if (a.kind == 1 && a.number >= 1) {
        EmitOp(OpConstantCode, a.number, size);
        EmitOp(OpCloseList);
    } else if (a.kind == 2 && a.var.type == VarSingle) {
        const VarEntry& v = a.var;
        EmitOp(OpSingleCodeClose, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit,
               16 - v.width, v.count);
    } else if (a.kind == 2 && a.var.type == VarMulti) {
        const VarEntry& v = a.var;
        EmitOp(OpCodesFromBits, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit, v.count);
    } else {
        EmitOp(OpCloseList);
    }
}

// Keeps the cells of the table inside the code block's table window.
void KeepInWindow(const TableEntry& t) {
    COMRTI* c = Comrti();
    if (c->stageKind != StageTables || TheGlobal->Rcp.noLoop)
        return;
    // A block's window is set by its first table.
    const bool windowSet = c->openBlock != 0 && c->tableWindowBlock == c->openBlock;
    // The window has to cover the statistics area in front of the cells too, since the increment
    // code searches it.
    const int64_t first = t.spacePosition - StatisticsSpace(t);
    const int64_t last = t.spacePosition + CellBytes(t) - 1;
    if (windowSet && first >= c->tableWindowLow && last <= c->tableWindowHigh)
        return;
    // The table lies outside the window of the open block, so block codes 2 and 1 are emitted and
    // a new window starts. The new window is recorded under openBlock as it stands after these
    // calls, so they must come first.
    if (windowSet) {
        EmitCodeBlock(2);
        EmitCodeBlock(1);
    }
    c->tableWindowBlock = c->openBlock;
    c->tableWindowLow = static_cast<int>(first);
    // Windows have a minimum length so that small neighbouring tables share one block. A table at
    // 1 to 1200 opens the window 1 to 30720; one at 30000 to 31199 doesn't fit in it and opens
    // 30000 to 60719.
    const int64_t span = last - first + 1 > MinimumWindow ? last - first + 1 : MinimumWindow;
    c->tableWindowHigh =
        static_cast<int>(first + span - 1 > INT32_MAX ? INT32_MAX : first + span - 1);
    // The stage header keeps the room the largest window needs.
    if (span > c->stage.tableWindow)
        c->stage.tableWindow = static_cast<int>(span > INT32_MAX ? INT32_MAX : span);
}

// Emits the code for one record in a fixed order: start, weights, row list, column list,
// increment. The table must already be placed, because its position goes into the instructions,
// and T must hold the axes and the weight of the same statement.
void EmitIncrement(const TableEntry& t) {
    COMRTI* c = Comrti();
    EmitOp(OpStartIncrement);
    // The WR weight applies in addition to the second weight. For that second one the table's own
    // weight goes before the ZR weight in force.
    if (c->weightWR.type != 0) {
        EmitWeightInForce(c->weightWR);
        EmitOp(OpWeight1);
    }
    if (T.weightKind == 1) {
        // Instruction operands are 16-bit words, so the double is copied bit for bit into four of
        // them. A conversion would lose the value.
        int16_t words[4];
        std::memcpy(words, &T.weightValue, 8);
        EmitOp(OpRealConstant, words[0], words[1], words[2], words[3]);
        EmitOp(OpWeight2);
    } else if (T.weightKind == 2) {
        EmitValue(T.weight.type, T.weight.wordPosition, T.weight.firstBit, T.weight.width);
        EmitOp(OpWeight2);
    } else if (c->weightZR.type != 0) {
        EmitWeightInForce(c->weightZR);
        EmitOp(OpWeight2);
    }
    const VarEntry& rv = T.rows.var;
    const int ict = InForce("ICT"), anv = InForce("ANV");
    if (t.type == TypeDistribution) {
        EmitValue(rv.type, rv.wordPosition, rv.firstBit, rv.width);
        EmitOp(OpTabulatedValue);
    } else if (t.type == TypeRealStats || t.type == TypeIntegerStats) {
        if (t.type == TypeRealStats)
            EmitOp(OpLoadReal, Low16(rv.wordPosition), High16(rv.wordPosition));
        else
            EmitOp(OpLoadInteger, Low16(rv.wordPosition), High16(rv.wordPosition), rv.type);
        // Steps back from the cells to the start of the statistics area, the reverse of
        // CheckTableSpace. With 100 values and cells at 1817 this gives 1817 - 800 - 8 = 1009.
        const int32_t space = t.spacePosition - t.statisticsValues * 8 - 8;
        EmitOp(OpSearchTable, Low16(space), High16(space), t.type, t.statisticsValues, ict, anv);
        EmitOp(OpCloseList);
    } else if (IsCharacterStats(t.type)) {
        // The whole text: from its first character to its last.
        EmitOp(OpTextSubstring, Low16(rv.wordPosition), High16(rv.wordPosition), 1, rv.count,
               rv.count);
        // Counted back from the cells, because any padding that CheckTableSpace adds for alignment
        // then falls in front of the area: with type 19 and an odd number of values, 500 * n + 8
        // isn't a multiple of 8.
        const int32_t space = t.spacePosition - t.statisticsValues * CharacterBytes(t.type) - 8;
        EmitOp(OpSearchTable, Low16(space), High16(space), t.type, t.statisticsValues, ict, anv);
        EmitOp(OpCloseList);
    } else {
        EmitCountsAxis(T.rows, t.rows);
    }
    // Separates the two code lists: codes appended before it are rows, those after it columns.
    EmitOp(OpStartColumns);
    EmitCountsAxis(T.columns, t.columns);
    if (t.pairColumns >= 2)
        EmitOp(OpAppendPairCodes, t.columns, t.pairColumns);
    // Bits 1, 2, 4 and 8 stand for ITC, ITR, ANV and TLT, so ITC with TLT gives 9. ReadRows and
    // ReadColumns may have turned ITR or ITC off by now, so the settings must be read after them.
    const int flags = (InForce("ITC") ? 1 : 0) | (InForce("ITR") ? 2 : 0) | (anv ? 4 : 0) |
                      (InForce("TLT") ? 8 : 0);
    EmitOp(t.type == TypeDistribution ? OpValueIncrement : OpIncrementCells, Low16(t.spacePosition),
           High16(t.spacePosition), t.columns + PairCount(t.pairColumns), t.rows, t.cellKind,
           InForce("ANC"), InForce("ANR"), flags);
}

// Reads rows, "*", columns and weight, checks the sizes, then places a new table or fits the
// statement to the old one, and emits the increment last. Each failure leaves a pending error and
// returns before any increment code is made.
void CompileTableSpec() {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    // ReadRows may overwrite the type, and a redefinition is checked against the one CompileHead
    // copied from the old entry.
    const int16_t oldType = t.type;
    t.type = TypeCounts;
    if (!ReadRows(&t))
        return;
    if (c->currentChar != '*') {
        SetPending(69);
        return;
    }
    Next();
    if (!ReadColumns())
        return;
    // Sizes, with the base row and column.
    int rows = T.rows.statistics > 0 ? T.rows.statistics + 1 : AxisCodes(T.rows) + 1;
    // A distribution has four rows whatever variable it describes.
    if (t.type == TypeDistribution)
        rows = 4;
    // The number selects a row and doesn't size the table: with 6 old rows, 0 to 5 are valid, and
    // the table keeps its 6 rows.
    if (T.redefinition && T.rows.kind == 1) {
        if (T.rows.number >= T.old.rows) {
            SetPending(53);
            return;
        }
        rows = T.old.rows;
    }
    if (rows > MaxRows) {
        SetPending(57);
        return;
    }
    int columns = AxisCodes(T.columns) + 1;
    if (T.redefinition && T.columns.kind == 1) {
        if (T.columns.number >= T.old.columns) {
            SetPending(53);
            return;
        }
        columns = T.old.columns;
    }
    const int extra = ExtraColumns(columns);
    // A continuation needs the same columns as the table before it. On a mismatch the statement
    // isn't rejected: the message is listed, CON is turned off and the table compiles as an
    // ordinary one.
    if (InForce("CON") != 0 && (columns != c->previousColumns || extra != c->previousPairColumns)) {
        ReportCompileMessage(67);
        PutInForce("CON", 0);
    }
    if (columns > MaxColumns || (SignificanceTests() && columns > MaxTestedColumns)) {
        SetPending(58);
        return;
    }
    if (!ReadWeight())
        return;
    // The statement must end here, before the table is placed or any of
    // its code is made.
    if (c->currentChar != ',') {
        SetPending(44);
        return;
    }
    t.rows = static_cast<int16_t>(rows);
    t.columns = static_cast<int16_t>(columns);
    t.pairColumns = static_cast<int16_t>(extra);
    if (T.rows.statistics > 0)
        t.statisticsValues = static_cast<int16_t>(T.rows.statistics);
    t.rowVariable = T.rows.kind == 2 ? T.rows.var.number : 0;
    t.columnVariable = T.columns.kind == 2 ? T.columns.var.number : 0;
    if (T.redefinition) {
        // The kind of table can't change, since the statistics area and the meaning of the rows
        // were fixed when it was placed.
        if (t.type != oldType) {
            SetPending(52);
            return;
        }
        // The number of cells is compared, not the two sides, so a table of 6 by 4 can be
        // redefined with 8 by 3. The old rows and columns are put back below, and the increment is
        // emitted with that old shape.
        if (int64_t{rows} * columns != int64_t{T.old.rows} * T.old.columns ||
            extra != T.old.pairColumns) {
            SetPending(53);
            return;
        }
        t.rows = T.old.rows;
        t.columns = T.old.columns;
    } else {
        // Must come before CheckTableSpace, which sizes the cells by their kind: kind 5 takes 24
        // bytes a cell. A redefinition keeps its old kind, as its space is already laid out.
        if (T.weightKind != 0)
            t.cellKind = 5;
        CheckTableSpace();
        if (CompileStopped()) {
            SetPending(91);
            return;
        }
    }
    // Remembered for the next statement: "*" as rows, columns left out, and the CON check all use
    // these. They are kept even when ITB is off.
    c->previousRowVariable = t.rowVariable;
    c->previousColumnVariable = t.columnVariable;
    c->previousColumns = t.columns;
    c->previousPairColumns = t.pairColumns;
    // With ITB off the table still gets its space and its directory entry, but no record is added
    // into it.
    if (InForce("ITB") == 0)
        return;
    KeepInWindow(t);
    EmitIncrement(t);
}

// The whole of a table as a table part: its cells and their range.
void EmitWholeTable(const TableEntry& t) {
    const int32_t cells = static_cast<int32_t>((t.columns + PairCount(t.pairColumns)) * t.rows);
    EmitOp(OpSelectTable, Low16(t.spacePosition), High16(t.spacePosition),
           t.columns + PairCount(t.pairColumns), t.rows, t.cellKind);
    EmitOp(OpTableCellRange, 1, 0, Low16(cells), High16(cells));
}

int32_t CellCount(const TableEntry& t) {
    return static_cast<int32_t>((t.columns + PairCount(t.pairColumns)) * t.rows);
}

// One-value cell kinds of the two-value ones.
int16_t OneValueKind(int kind) {
    // Kinds 1 and 2 become 1, and kinds 3, 4 and 5 become 3.
    return static_cast<int16_t>(kind == 2 ? 1 : kind >= 4 ? 3 : kind);
}

// Doubles of the work array that n cells of a kind take.
int64_t WorkDoubles(int64_t cells, int kind) {
    // Doubles per cell: one for kinds 1 and 3, two for kinds 2 and 4, three for kind 5. So 50
    // cells of kind 5 need 150 doubles, or 1200 bytes.
    return kind == 2 || kind == 4 ? 2 * cells : kind == 5 ? 3 * cells : cells;
}

// Keeps a running maximum in bytes, held at INT32_MAX on overflow, so the work array can be made
// large enough for the largest manipulation.
void KeepLargestDoubles(int64_t doubles) {
    COMRTI* c = Comrti();
    const int64_t bytes = doubles * 8;
    if (bytes > c->largestManipulation)
        c->largestManipulation = static_cast<int>(bytes > INT32_MAX ? INT32_MAX : bytes);
}

void KeepLargestWorkArea(const TableEntry& t) {
    KeepLargestDoubles(WorkDoubles(CellCount(t), t.cellKind));
}

// A new table takes the shape of its first table operand and is placed.
bool PlaceNewTable(const TableEntry& shape) {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    t.rows = shape.rows;
    t.columns = shape.columns;
    t.pairColumns = 0;
    t.cellKind = shape.cellKind;
    t.type = shape.type;
    // Sets the pair columns again from the column count as it places the table, so the 0 above
    // isn't final. T.old must be copied after this call to hold the position and the pair columns.
    CheckTableSpace();
    if (CompileStopped()) {
        SetPending(91);
        return false;
    }
    T.redefinition = true; // from here on the operands must fit it
    T.old = t;
    return true;
}

// "#" and a table with an optional part; the statement's table stays in
// tableWork.  False with a pending error.
bool ReadManipTable(TableEntry* operand, TablePart* part) {
    COMRTI* c = Comrti();
    // CompileTableReference puts the table it reads into tableWork, so the target is set aside and
    // put back on failure as well as on success. The operand is copied between the two calls,
    // while tableWork still holds it.
    const TableEntry target = c->tableWork;
    const bool ok =
        CompileTableReference() == 0 && (*operand = c->tableWork, true) && ReadTablePart(part) == 0;
    c->tableWork = target;
    return ok;
}

// The shape a new table takes from a part of another table.
TableEntry PartShape(const TableEntry& table, const TablePart& part) {
    TableEntry shape = table;
    shape.pairColumns = 0;
    // Form 2 becomes a single column of all its cells. Other parts keep their columns and get
    // their rows by division: columns 2 to 4 with 30 cells give 3 columns and 10 rows. A negative
    // first column counts as one column.
    if (part.form == 2) {
        shape.columns = 1;
        shape.rows = static_cast<int16_t>(part.cells);
    } else {
        shape.columns =
            static_cast<int16_t>(part.firstColumn < 0 ? 1 : part.lastColumn - part.firstColumn + 1);
        shape.rows = static_cast<int16_t>(part.cells / shape.columns);
    }
    return shape;
}

// A table operand: "#" and a table part, loaded (121) or combined.
bool ManipTableOperand() {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    TableEntry operand{};
    TablePart part{};
    if (!ReadManipTable(&operand, &part))
        return false;
    // The first table operand gives a new target its shape; operands after it have to match. Since
    // placing comes before the checks below, they hold for the first operand too.
    if (!T.redefinition && !PlaceNewTable(PartShape(operand, part)))
        return false;
    if (operand.type != t.type) {
        SetPending(52);
        return false;
    }
    // The total of cells is what must agree, not rows and columns, because the work array is
    // handled as one run of cells.
    if (part.cells != CellCount(t)) {
        SetPending(99);
        return false;
    }
    EmitTablePart(part);
    EmitOp(OpLoadTableOperand);
    return true;
}

// "$" and a variable: its value in every cell, or a text held in the first
// cell of a double-precision table.
bool ManipVariableOperand() {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    Next();
    VarEntry v{};
    if (!ReadAxisVariable(&v))
        return false;
    if (v.type == VarText) {
        if (t.cellKind < 3) {
            SetPending(70);
            return false;
        }
        // CompileSubscript works on the operand kept in the compiler state. It is cleared again
        // before the error test, so a faulty subscript doesn't leave it set for a later operand.
        // The range starts out as the whole text.
        c->currentOperand = v;
        int first = 1, last = v.count, count = v.count;
        CompileSubscript(&first, &last, &count);
        std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
        if (c->pendingError != 0)
            return false;
        EmitOp(OpTextSubstring, Low16(v.wordPosition), High16(v.wordPosition), first, last,
               v.count);
        EmitOp(OpTextToWork);
        return true;
    }
    if (v.type != VarSingle && v.type != VarReal && v.type != VarInteger && v.type != VarLong) {
        SetPending(3);
        return false;
    }
    // Leaves the value in the real accumulator, from where OpRealTableOperand spreads it over the
    // cells of the target.
    EmitValue(v.type, v.wordPosition, v.firstBit, v.width);
    const int32_t cells = CellCount(t);
    EmitOp(OpRealTableOperand, Low16(cells), High16(cells), t.cellKind);
    EmitOp(OpLoadTableOperand);
    return true;
}

// One operand of a MANIPTABLE expression; false with a pending error.
bool ManipOperand() {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    const unsigned char ch = c->currentChar;
    // Tested before the shape is known, because a table operand can give a new target its shape.
    // Variables and numbers can't, so they are refused below until a shape exists.
    if (ch == '#')
        return ManipTableOperand();
    if (ch == '%') {
        // A function stands first: its work would overwrite the operands
        // gathered before it.
        SetPending(195);
        return false;
    }
    if (!T.redefinition) {
        SetPending(65);
        return false;
    }
    if (ch == '$')
        return ManipVariableOperand();
    if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || c->currentLetter == 'U') {
        const double value = ReadRealNumber();
        if (c->pendingError != 0)
            return false;
        int16_t words[4];
        std::memcpy(words, &value, 8);
        EmitOp(OpRealConstant, words[0], words[1], words[2], words[3]);
    } else {
        SetPending(3);
        return false;
    }
    const int32_t cells = CellCount(t);
    EmitOp(OpRealTableOperand, Low16(cells), High16(cells), t.cellKind);
    EmitOp(OpLoadTableOperand);
    return true;
}

// "(" and a list of real constants: a constants record and its load.
bool ManipConstants() {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    std::vector<double> values;
    if (!ReadRealList(&values))
        return false;
    const int32_t n = static_cast<int32_t>(values.size());
    // An existing target must have as many cells as there are constants. A new one becomes a
    // single column with a row for each: five constants make 5 rows and 1 column, in a one-value
    // cell kind.
    if (T.redefinition) {
        if (CellCount(t) != n) {
            SetPending(53);
            return false;
        }
    } else {
        TableEntry shape = t;
        shape.rows = static_cast<int16_t>(n);
        shape.columns = 1;
        shape.cellKind = OneValueKind(t.cellKind);
        shape.type = TypeCounts;
        if (!PlaceNewTable(shape))
            return false;
    }
    // The record is opened first and the constants are then written at the position it leaves in
    // ilfPosition. The length is in 16-bit words, four to a double, so three constants take 12.
    // The position must be moved on afterwards, or the next record would overwrite them.
    int record = 0;
    WriteLabelRecord(5, nullptr, &record);
    int next = 0;
    flputwa(TheGlobal, c->ilfUnit, c->ilfPosition, reinterpret_cast<const int16_t*>(values.data()),
            4 * n, &next);
    c->ilfPosition = next;
    EmitOp(OpLoadConstants, Low16(record), High16(record), Low16(n), High16(n), t.cellKind);
    return true;
}

// The ranges tested in ManipFunction depend on the order of these numbers, and those from
// FunctionTsum on are treated as giving a single value.
constexpr int FunctionRnk = 51, FunctionSta = 52, FunctionTsta = 53, FunctionTex = 54,
              FunctionTval = 55, FunctionTneg = 56, FunctionRim = 57, FunctionTsum = 101,
              FunctionTmed = 106, MostRims = 100;

// Declared ahead because functions and expressions call each other: the argument of a function is
// an expression that may start with another function.
bool ManipExpression(bool inFunction);

// The target's own cells in the work array, for the functions that change
// them in place.
bool LoadTarget() {
    COMRTI* c = Comrti();
    if (!T.redefinition) {
        SetPending(65);
        return false;
    }
    EmitWholeTable(c->tableWork);
    EmitOp(OpLoadTableOperand);
    std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    return true;
}

// %TEX, %TVAL and %TNEG: the cells whose value lies in a range are marked
// with a text, set to a value or negated.
bool ManipCellValues(int function) {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    if (!LoadTarget())
        return false;
    const int32_t cells = CellCount(t);
    // This branch and the next read no ")" of their own, so CompileArithmetic has to leave the
    // statement just after it. The text branch below reads its "," and ")" itself.
    if (function == FunctionTval) {
        if (CompileArithmetic(3) < 0)
            return false;
        EmitOp(OpTableValue, Low16(cells), High16(cells), t.cellKind);
        return true;
    }
    if (function == FunctionTneg) {
        if (CompileArithmetic(2) < 0)
            return false;
        EmitOp(OpTableNegate, Low16(cells), High16(cells), t.cellKind);
        return true;
    }
    if (CompileArithmeticArguments(2) < 0)
        return false;
    if (c->currentChar != ',') {
        SetPending(195);
        return false;
    }
    Next();
    if (t.cellKind < 3) {
        SetPending(70);
        return false;
    }
    if (c->currentChar != '\'' && c->currentChar != '"') {
        SetPending(38);
        return false;
    }
    // Borrows the IT slot to compile the marking text. The slot's position and all text kinds are
    // saved and then put back before the result is tested, so a text kept there earlier survives
    // an error as well.
    const int kept = c->textPositions[TextIT];
    int16_t kinds[sizeof c->textKinds / sizeof c->textKinds[0]];
    std::memcpy(kinds, c->textKinds, sizeof kinds);
    std::memset(c->textKinds, 0, sizeof c->textKinds);
    c->textKinds[TextIT] = 1;
    c->setStarted = 0;
    const int compiled = CompileTextSet();
    const int32_t text = c->textPositions[TextIT];
    c->textPositions[TextIT] = kept;
    std::memcpy(c->textKinds, kinds, sizeof kinds);
    if (compiled != 0)
        return false;
    EmitOp(OpTableText, Low16(cells), High16(cells), Low16(text), High16(text), t.cellKind);
    if (c->currentChar != ')') {
        SetPending(40);
        return false;
    }
    Next();
    return true;
}

// %RIM: the desired total, then one single-column target table per rim.
bool ManipRim() {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    if (!LoadTarget())
        return false;
    if (CompileArithmeticArguments(1) < 0)
        return false;
    std::vector<int16_t> categories;
    std::vector<int32_t> positions;
    int64_t product = 1;
    const int64_t cells = CellCount(t);
    while (c->currentChar == ',') {
        Next();
        TableEntry rim{};
        TablePart part{};
        if (!ReadManipTable(&rim, &part))
            return false;
        // Each rim holds its targets in one column, with the base row first. The count is tested
        // before the rim is added, so the hundredth is accepted and the next one refused.
        if (rim.columns != 1 || positions.size() >= MostRims) {
            SetPending(198);
            return false;
        }
        if (rim.cellKind < 3) {
            SetPending(70);
            return false;
        }
        // Stops once past the target: a hundred rims would overflow.
        if (product <= cells)
            product *= rim.rows - 1;
        // The base row isn't a category: a rim table of 4 rows gives 3.
        categories.push_back(static_cast<int16_t>(rim.rows - 1));
        positions.push_back(rim.spacePosition);
    }
    if (positions.empty()) {
        SetPending(198);
        return false;
    }
    // The categories of all rims multiplied must give the cells of the target: rims of 3 and 4
    // categories fit a table of 12 cells.
    if (product != cells) {
        SetPending(178);
        return false;
    }
    if (c->currentChar != ')') {
        SetPending(40);
        return false;
    }
    Next();
    // Operand layout: the number of rims, the categories of each, then a low and a high word for
    // each position. Two rims make 1 + 2 + 4 = 7 words.
    std::vector<int16_t> words;
    words.push_back(static_cast<int16_t>(positions.size()));
    words.insert(words.end(), categories.begin(), categories.end());
    for (int32_t position : positions) {
        words.push_back(static_cast<int16_t>(Low16(position)));
        words.push_back(static_cast<int16_t>(High16(position)));
    }
    EmitInstruction(OpRim, words.data(), static_cast<int>(words.size() * sizeof(int16_t)));
    // Work space is two doubles for each cell and two for each category: 12 cells with rims of 3
    // and 4 need 24 + 14 = 38 doubles, or 304 bytes.
    int64_t targets = 0;
    for (int16_t k : categories)
        targets += k;
    KeepLargestDoubles(2 * cells + 2 * targets);
    return true;
}

// A function of the work array: "%" name "(" expression ")".  inPlace:
// the function changed the target's own cells, and nothing may follow it.
bool ManipFunction(bool* inPlace) {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    const int function = LookupFunctionName();
    if (function < 0)
        return false;
    // Accepts 0 to 15, 51 to 57 and 101 to 106; the numbers between belong to functions that can't
    // be used on tables.
    if (function > FunctionTmed || (function > 15 && function < FunctionRnk) ||
        (function > FunctionRim && function < FunctionTsum)) {
        SetPending(195);
        return false;
    }
    *inPlace = function == FunctionTex || function == FunctionTval || function == FunctionTneg ||
               function == FunctionRim;
    if (function == FunctionRim)
        return ManipRim();
    if (*inPlace)
        return ManipCellValues(function);
    // Both are noted before the argument is read, because its first operand may shape and place a
    // new target, which sets T.redefinition and moves the table space on.
    const bool wasNew = !T.redefinition;
    const int space = c->tableSpacePosition;
    if (!ManipExpression(true))
        return false;
    Next(); // past ")"
    // Cells and kind are those of the argument, taken before a new one-cell target may replace it
    // below.
    const int32_t cells = CellCount(t);
    const int16_t kind = t.cellKind;
    EmitOp(OpArrayFunction, Low16(cells), High16(cells), function, kind);
    if (function == FunctionSta)
        KeepLargestDoubles(2 * WorkDoubles(cells, kind));
    else if (function == FunctionTsta)
        KeepLargestDoubles(8);
    if (function >= FunctionTsum) {
        // One value in the real accumulator: a new table has one cell.
        if (wasNew) {
            // Gives back the space taken for the argument's shape, so that the one-cell table is
            // placed where the larger one stood. An argument of 10 by 5 leaves a target of 1 by 1.
            c->tableSpacePosition = space;
            TableEntry shape = t;
            shape.rows = 1;
            shape.columns = 1;
            shape.cellKind = OneValueKind(kind);
            if (!PlaceNewTable(shape))
                return false;
        }
        // Counted again, since the target may have just shrunk. In an existing table the single
        // value goes to every cell.
        const int32_t target = CellCount(t);
        EmitOp(OpRealTableOperand, Low16(target), High16(target), t.cellKind);
        EmitOp(OpLoadTableOperand);
    }
    return true;
}

// The expression after "=", or a function's argument up to its ")".
bool ManipExpression(bool inFunction) {
    COMRTI* c = Comrti();
    bool alone = false; // a function that changes the target's cells in place
    if (c->currentChar == '(') {
        if (!ManipConstants())
            return false;
    } else if (c->currentChar == '%') {
        if (!ManipFunction(&alone))
            return false;
    } else if (!ManipOperand()) {
        return false;
    }
    // Operators work strictly from left to right: each operand is loaded and combined at once, so
    // "#A+#B*2" doubles the sum. After a function that changes the cells in place the loop ends at
    // once, and an operator there becomes an error.
    for (;;) {
        const unsigned char ch = c->currentChar;
        const int op = ch == '/' ? 4 : ch == '*' ? 3 : ch == '-' ? 2 : ch == '+' ? 1 : 0;
        if (op == 0 || alone)
            break;
        Next();
        if (!ManipOperand())
            return false;
        EmitOp(OpCombineTableOperand, op);
    }
    // The closing character is tested but not consumed: ManipFunction steps past its ")", and
    // CompileTabulate tests the "," again.
    if (c->currentChar != (inFunction ? ')' : ',')) {
        SetPending(inFunction ? 40 : 44);
        return false;
    }
    return true;
}

void CompileManipExpression() {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    // The operands are emitted as they are read: a faulty expression takes
    // back what it has emitted, so that no part of it runs.
    const int position = c->icfPosition, words = c->codeWords, space = c->tableSpacePosition;
    // Code position, word count and table space go back together; restoring just some of them
    // would leave them out of step with each other.
    if (!ManipExpression(false)) {
        c->icfPosition = position;
        c->codeWords = words;
        c->tableSpacePosition = space;
        return;
    }
    // The target is selected after the expression, because each table operand has selected a part
    // of its own.
    EmitWholeTable(t);
    EmitOp(OpStoreTableOperand);
    KeepLargestWorkArea(t);
}

// "(F=" options and "(ID=" of the statement head; false with a pending
// error.
bool ReadTableOptions() {
    // Options are read in a loop, so they may come in any order and more than once. Anything else
    // ends the loop without an error, and CompileHead then looks for "=".
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    for (;;) {
        if (MatchKeyword("(FORMAT=") || MatchKeyword("(F=")) {
            if (T.redefinition) {
                c->changedOptionWords = 0;
                if (ReadFormatSettings(0) != 0)
                    return false;
                // The changes come in pairs of a setting number, counted from 1, and a value. For
                // an existing table, ITB, ITC, ITR and WFS may change; another setting is an error
                // unless it repeats the value in force.
                for (int i = 0; i + 1 < c->changedOptionWords; i += 2) {
                    const int row = c->changedOptions[i] - 1;
                    const char* key = TheGlobal->SetfmtKeys[row];
                    const short value = c->changedOptions[i + 1];
                    if (value == TheGlobal->RunSettings[row])
                        continue;
                    if (std::strncmp(key, "ITB", 3) != 0 && std::strncmp(key, "ITC", 3) != 0 &&
                        std::strncmp(key, "ITR", 3) != 0 && std::strncmp(key, "WFS", 3) != 0) {
                        SetPending(138);
                        return false;
                    }
                    TheGlobal->RunSettings[row] = value;
                }
            } else if (ReadFormatSettings(1) != 0) {
                return false;
            }
            if (c->currentChar != ')') {
                SetPending(40);
                return false;
            }
            Next();
            continue;
        }
        if (MatchKeyword("(ID=")) {
            if (c->currentChar != '\'' && c->currentChar != '"') {
                SetPending(38);
                return false;
            }
            // Leaves IT as the one text expected, so the text set compiles into that slot and its
            // position can be taken from there.
            std::memset(c->textKinds, 0, sizeof c->textKinds);
            c->textKinds[TextIT] = 1;
            c->setStarted = 0;
            if (CompileTextSet() != 0)
                return false;
            t.idText = c->textPositions[TextIT];
            if (c->currentChar != ')') {
                SetPending(40);
                return false;
            }
            Next();
            continue;
        }
        return true;
    }
}

// The formats record of a new table.
void TableFormats(TableEntry* t) {
    COMRTI* c = Comrti();
    bool changed = false;
    // Any difference from the settings saved at the start of the statement, such as an option in
    // its head, means the table needs a formats record of its own.
    for (int row = 0; row < SetfmtCount && !changed; ++row)
        changed = TheGlobal->RunSettings[row] != c->statementSettings[row];
    const short* from = nullptr;
    if (changed)
        from = TheGlobal->RunSettings;
    else if (c->formatsChanged || c->stageFormatsRecord == 0)
        from = c->statementSettings;
    // Nothing has changed since the stage's record was written, so the tables share it.
    if (from == nullptr) {
        t->formats = c->stageFormatsRecord;
        return;
    }
    int words = 0;
    for (int row = 0; row < SetfmtCount; ++row)
        if (from[row] != TheGlobal->SetfmtValues[row]) {
            // Only settings that differ from the SETFMT values are stored, numbered from 1, which
            // is how ReadTableOptions reads such pairs back.
            c->changedOptions[words++] = static_cast<short>(row + 1);
            c->changedOptions[words++] = from[row];
        }
    c->changedOptionWords = words;
    // Formats 0 stands for a table with nothing to record. If the statement did change a setting,
    // a record is written even when it is empty, so the table doesn't fall back on other formats.
    if (words == 0 && !changed) {
        t->formats = 0;
        c->formatsChanged = 0;
        return;
    }
    int position = 0;
    WriteLabelRecord(1, nullptr, &position);
    t->formats = position;
    // Just a record without changes of the statement's own may serve later tables; a record made
    // for one table's options must not become the stage's.
    if (!changed) {
        c->stageFormatsRecord = position;
        c->formatsChanged = 0;
    }
}

// The GLOBAL texts a new table takes.
void TakeGlobalTexts(TableEntry* t) {
    COMRTI* c = Comrti();
    // Row and column texts fit only a table with the same number of codes, so they are taken when
    // the sizes agree: a text for 5 codes suits 6 rows, base included. The other texts don't
    // depend on the size.
    if (c->globalTableTexts[1] != 0 && t->rows == c->globalTableCounts[0] + 1)
        t->texts[0] = c->globalTableTexts[1];
    if (c->globalTableTexts[2] != 0 && t->columns == c->globalTableCounts[1] + 1)
        t->texts[1] = c->globalTableTexts[2];
    for (int k = 3; k <= 7; ++k) // VT, HT, BT, FT, IT
        if (c->globalTableTexts[k] != 0)
            t->texts[k - 1] = c->globalTableTexts[k];
    // The FILTER in force names the records counted: its text is the base
    // text, whose item of the filter's code the total row can show (BTR).
    if (c->stage.filterText != 0)
        t->texts[4] = c->stage.filterText;
}

void CompileHead() {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    int code = c->statementCode;
    if (c->currentChar == '#')
        Next();
    char name[9];
    if (ReadTableName(name) < 0) {
        c->pendingError = 51;
        return;
    }
    // Names are kept in eight characters filled with blanks and without a terminator, the form in
    // which the directory is searched.
    std::memset(t.name, ' ', 8);
    std::memcpy(t.name, name, std::strlen(name));
    std::memcpy(c->lastDefinedTable, t.name, 8);
    if (code != CodeManip && c->stageKind == StageManip)
        ReportCompileMessage(100);
    TableEntry old{};
    std::memcpy(old.name, t.name, 8);
    T.redefinition = rttabf(1, &old, 0) > 0;
    T.old = old;
    if (T.redefinition) {
        ReportCompileMessage(61);
        // A manipulation works on the whole old entry. A TABULATE takes over just what fixes the
        // space in use: position, cell kind, pair columns and type.
        if (c->stageKind == StageManip || code == CodeManip) {
            t = old;
        } else {
            t.spacePosition = old.spacePosition;
            t.cellKind = old.cellKind;
            t.pairColumns = old.pairColumns;
            t.type = old.type;
            // The table's own settings are put in force first, then the listed ones are taken back
            // from the statement. In the other order the copy would undo them.
            CopyFormats(&old);
            static const char* const keep[] = {"ITB", "ITC", "ITR", "OBJ",
                                               "WRT", "TLT", "SIG", "TTV"};
            std::memcpy(TheGlobal->RunSettings, c->tableSettings, sizeof c->tableSettings);
            for (const char* key : keep) {
                const int row = Row(key);
                if (row >= 0)
                    TheGlobal->RunSettings[row] = c->statementSettings[row];
            }
        }
    } else {
        if (code == CodeContinuation)
            PutInForce("CON", 1);
        t.specials = c->specialsRecord;
    }
    if (!ReadTableOptions())
        return;
    // Decided after the options, since they may turn DBL on. A WR weight overrides that choice
    // with kind 5.
    if (!T.redefinition) {
        t.cellKind = InForce("DBL") != 0 ? 3 : 1;
        if (c->weightWR.type != 0)
            t.cellKind = 5;
    }
    // In a manipulation stage TABULATE statements are compiled as expressions too, after the
    // message given above.
    if (c->stageKind == StageManip)
        code = CodeManip;
    else if (code == CodeContinuation)
        code = CodeTabulate;
    if (c->currentChar != '=') {
        SetPending(182);
        return;
    }
    Next();
    // Must be taken before compiling, because PlaceNewTable sets T.redefinition for new tables as
    // well, and they would then never reach the directory.
    const bool isNew = !T.redefinition;
    if (code == CodeManip)
        CompileManipExpression();
    else
        CompileTableSpec();
    // On an error a new table isn't entered, and for a redefinition the existing entry stays as it
    // was.
    if (c->pendingError != 0 || CompileStopped() || !isNew)
        return;
    t.filterCode = c->filterCode;
    t.stage = c->stageCount;
    TakeGlobalTexts(&t);
    TableFormats(&t);
    // Comes last, once texts, formats and position are all in the entry.
    rttabf(2, &t, 0);
}
} // namespace

int CheckTableSpace() {
    COMRTI* c = Comrti();
    TableEntry& t = c->tableWork;
    // Worked out in 64 bits so that the overflow test below sees the true end of the table.
    int64_t position = c->tableSpacePosition;
    if (t.type == TypeRealStats || t.type == TypeIntegerStats) {
        // Positions count from 1, so an aligned one is a multiple of 8 plus 1: 1003 moves up to
        // 1009. With 100 values the statistics area then ends at 1816 and the cells start at 1817.
        position = (position - 1 + 7) / 8 * 8 + 1;
        position += StatisticsSpace(t);
    } else if (IsCharacterStats(t.type)) {
        position += StatisticsSpace(t);
    }
    // Has to be set before CellBytes, which counts the pair columns.
    t.pairColumns = static_cast<int16_t>(ExtraColumns(t.columns));
    const int64_t bytes = CellBytes(t);
    position = (position - 1 + 7) / 8 * 8 + 1;
    // On overflow neither the table's position nor the stage's is changed, and the abort flag set
    // by SpaceOverflow reports the failure.
    if (position + bytes - 1 > INT32_MAX) {
        SpaceOverflow();
        return c->tableSpacePosition;
    }
    t.spacePosition = static_cast<int32_t>(position);
    c->tableSpacePosition = static_cast<int32_t>(position + bytes);
    return c->tableSpacePosition;
}

void CompileTabulate() {
    COMRTI* c = Comrti();
    std::memset(&c->tableWork, 0, sizeof c->tableWork);
    T = Tabulate{};
    // Saved for two uses: they are put back at the end, so options last for this statement alone,
    // and TableFormats compares against them to see whether the table has settings of its own.
    std::memcpy(c->statementSettings, TheGlobal->RunSettings, sizeof c->statementSettings);
    c->lastDefinedKind = 2;
    c->tableWork.type = TypeCounts;
    c->inStatementTable = 1;
    CompileHead();
    if (c->pendingError == 0 && !CompileStopped() && c->currentChar != ',')
        SetPending(44);
    std::memcpy(TheGlobal->RunSettings, c->statementSettings, sizeof c->statementSettings);
    c->inStatementTable = 0;
}

// Fills the empty texts of the stage's tables from their row and column variables, lists those
// that stay missing and returns how many were listed.
int ListMissingTexts() {
    COMRTI* c = Comrti();
    // The stage's tables stand last in the directory: with 20 tables, 3 of them in this stage, the
    // loop starts at 18. The stage number is still tested for each.
    const int first = TableCount() - c->tablesInStage + 1;
    int listed = 0;
    // Switched off for the whole loop and put back after it. A stop leaves by break rather than
    // return, so that this still happens.
    const int crossRef = c->crossRefOff;
    c->crossRefOff = 1;
    for (int n = first > 0 ? first : 1; n <= TableCount(); ++n) {
        // A copy is worked on and written back at the end of the loop, so a table that is skipped
        // or stopped at keeps its entry unchanged.
        TableEntry t = *TableAt(n);
        if (t.stage != c->stageCount)
            continue;
        // Loads the settings of this table, which the TableSetting calls below ask for.
        CopyFormats(&t);
        if (CompileStopped())
            break;
        if (TableSetting("PTB") == 0)
            continue;
        const bool continuation = TableSetting("CON") != 0;
        VarEntry rowVar{}, columnVar{};
        if (t.rowVariable > 0)
            rowVar = *VariableAt(t.rowVariable);
        if (t.columnVariable > 0)
            columnVar = *VariableAt(t.columnVariable);
        auto list = [&](const char* what) {
            ReportCompileMessage(243);
            char line[40];
            char name[9];
            FieldToString(name, t.name, 8);
            const int length = std::snprintf(line, sizeof line, "%s for #%.8s", what, name);
            WriteListing(ListingWrite, line, length);
            ++listed;
        };
        // Variable texts: V, H, VT, HT, BT, FT, FL; table texts: V, H, VT,
        // HT, BT, FT, IT.
        if (t.texts[0] == 0 && t.rowVariable > 0)
            t.texts[0] = rowVar.texts[0];
        // Tested after the variable's text was tried. Distributions and statistics tables have no
        // codes to name, and a table with just its base row needs no row text.
        if (t.texts[0] == 0 && t.rows > 1 && t.type <= TypeCounts)
            list("V ");
        // Continuation tables don't take a VT or HT from their variables, and a missing VT or H
        // text isn't listed for them.
        if (!continuation && t.texts[2] == 0 && t.rowVariable > 0)
            t.texts[2] = rowVar.texts[2];
        if (t.texts[1] == 0 && t.columnVariable > 0)
            t.texts[1] = columnVar.texts[1];
        if (t.texts[1] == 0 && !continuation && t.columns > 1)
            list("H ");
        if (!continuation && t.texts[3] == 0 && t.columnVariable > 0) {
            t.texts[3] = columnVar.texts[3];
            t.columnVText = columnVar.texts[0];
        }
        // The settings choose the variable the base text comes from: RTV or BTV the row variable,
        // otherwise RTH the column variable. With none of them on, the text stays empty.
        if (t.texts[4] == 0) {
            if (TableSetting("RTV") != 0 || TableSetting("BTV") != 0)
                t.texts[4] = t.rowVariable > 0 ? rowVar.texts[4] : 0;
            else if (TableSetting("RTH") != 0)
                t.texts[4] = t.columnVariable > 0 ? columnVar.texts[4] : 0;
        }
        // The row variable's text goes first; the column variable's is used if that leaves it
        // empty.
        if (t.texts[5] == 0)
            t.texts[5] = t.rowVariable > 0 ? rowVar.texts[5] : 0;
        if (t.texts[5] == 0 && t.columnVariable > 0)
            t.texts[5] = columnVar.texts[5];
        // An IT text can stand in for the missing VT, so it is listed only when both are empty.
        if (!continuation && t.texts[2] == 0 && t.texts[6] == 0)
            list("VT");
        *TableAt(n) = t;
    }
    c->crossRefOff = crossRef;
    return listed;
}
