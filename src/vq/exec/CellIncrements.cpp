// Table cell increments: the weight of a record added into the cells its
// row and column codes select, the pair codes of significance columns and
// the punches of a code list.
#include "vq/exec/CellIncrements.h"

#include <cstdint>
#include <algorithm>
#include <climits>
#include <cstring>
#include <malloc.h>
#include <utility>
#include <vector>
#include <type_traits>

#include <emmintrin.h>
#include <immintrin.h>

#include "core/EngineCatalogues.h"
#include "core/GlobalRecord.h"
#include "core/NumberTexts.h"
#include "vq/exec/CodeMaskLists.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/TableFunctions.h"
#include "vq/exec/TablesStore.h"
#include "vq/host/EngineState.h"

namespace {
// Whether the old zero rules hold with CM=0, under which the count plane of
// weight 2 takes the weight itself.
bool OldZeroRules(const vqvars* vq) {
    return vq != nullptr && vq->oldZr && TheGlobal->CMValue == 0;
}

int CellWords(int kind) {
    return kind <= 2 ? 2 : 4;
}

int PlanesOf(int kind) {
    return kind == 5 ? 3 : (kind == 2 || kind == 4) ? 2 : 1;
}

// Adds x to the float or double cell at word index `word` through the page
// store; 0, or the state of a missing store.
int AddCell(COMTXI* x, bool floats, int32_t word, double value) {
    if (floats) {
        x->txFour.f = static_cast<float>(value);
        return EXEC_CALL(x, TXDIS, ')', word);
    }
    x->txDouble = value;
    return EXEC_CALL(x, TXDIS, '*', word);
}

// Where one increment reaches its table's pages: the page store itself, or
// the installed view of the tables area (a table's words within one page
// at a time) when it is not the store's own.
struct TableCellPages {
    COMTXI* x;
    TablesPageStore* store; // null: through `view`
    bool beside;            // the increment reaches no cell of totals kept outside
    TablesView view;
    int32_t tableFirst, tableLast; // the table's words
    TablesPageHint* hints;         // hints for the pages from `hintPage` on
    int32_t hintPage;
    int32_t hintCount;
    int32_t page = -1;     // the current page
    int16_t* at = nullptr; // where word `atWord` of it lies
    int32_t atWord = 0;

    // Makes page p current, as a change of one of its cells does; false
    // when the page cannot be had.
    bool Touch(int32_t p) {
        if (store != nullptr) {
            const int32_t k = p - hintPage;
            TablesPageHint* hint = k >= 0 && k < hintCount ? hints + k : nullptr;
            unsigned char* bytes = IncrementPage(store, beside, p, hint);
            if (bytes == nullptr)
                return false;
            at = reinterpret_cast<int16_t*>(bytes);
            atWord = p * ItfPageWords + 1;
        } else {
            const int32_t first =
                p * ItfPageWords + 1 > tableFirst ? p * ItfPageWords + 1 : tableFirst;
            const int32_t last = p * ItfPageWords + ItfPageWords < tableLast
                                     ? p * ItfPageWords + ItfPageWords
                                     : tableLast;
            at = view(x, first, last - first + 1);
            if (at == nullptr)
                return false;
            atWord = first;
        }
        page = p;
        return true;
    }
    int16_t* Word(int32_t w) const { return at + (w - atWord); }
};

// The cells of each plane whose addend is not 0, plane by plane, each in
// its page.
template <bool Floats>
CellsRaised RaiseCells(TableCellPages& pages, int planes, int32_t planeCells, const double* adds,
                       const int32_t* cells, int n) {
    constexpr int Words = Floats ? 2 : 4;
    using Cell = std::conditional_t<Floats, float, double>;
    bool raised = false;
    auto fail = [&] { return raised ? CellsRaised::Failed : CellsRaised::NoView; };
    for (int k = 0; k < planes; ++k) {
        if (adds[k] == 0)
            continue;
        const Cell add = static_cast<Cell>(adds[k]);
        const int32_t planeFirst = pages.tableFirst + k * planeCells * Words;
        for (int i = 0; i < n; ++i) {
            const int32_t w = planeFirst + cells[i] * Words;
            const int32_t pa = (w - 1) / ItfPageWords;
            const int32_t pb = (w + Words - 2) / ItfPageWords;
            if (pa == pb) {
                if (pa != pages.page && !pages.Touch(pa))
                    return fail();
                AddToCell(pages.Word(w), add);
            } else {
                // Across a page end: both pieces read, then both written.
                const int32_t split = pb * ItfPageWords + 1;
                const size_t head = static_cast<size_t>(split - w) * 2;
                unsigned char bytes[sizeof(Cell)];
                if (!pages.Touch(pa))
                    return fail();
                std::memcpy(bytes, pages.Word(w), head);
                if (!pages.Touch(pb))
                    return fail();
                std::memcpy(bytes + head, pages.Word(split), sizeof bytes - head);
                AddToCell(bytes, add);
                if (!pages.Touch(pa))
                    return fail();
                std::memcpy(pages.Word(w), bytes, head);
                if (!pages.Touch(pb))
                    return fail();
                std::memcpy(pages.Word(split), bytes + head, sizeof bytes - head);
            }
            raised = true;
        }
    }
    return CellsRaised::All;
}
} // namespace

CellsRaised RaiseAcrossPages(COMTXI* x, FusedIncrement& f, TablesPageStore* store, bool beside,
                             TablesView view, const double* adds, const int32_t* cells, int n) {
    TableCellPages pages{x,       store,       beside,
                         view,    f.firstCell, f.firstCell + f.tableWords - 1,
                         f.pages, f.firstPage, 2};
    return f.kind <= 2 ? RaiseCells<true>(pages, f.planes, f.rows * f.columns, adds, cells, n)
                       : RaiseCells<false>(pages, f.planes, f.rows * f.columns, adds, cells, n);
}

namespace {
// The registers and lists as the instructions of a fused increment leave
// them; the rows and columns lists' codes are set by the caller.
// `columnCodes` and `rowCodes` are the lists' lengths (a single code: 1 when
// it has one).
[[gnu::noinline]] void SetFusedRegisters(COMTXI* x, const FusedIncrement& f, double w,
                                         int columnCodes, int rowCodes) {
    if (f.weight.kind != WeightKind::None)
        x->real = w;
    x->weight1 = f.weight.target == 2 ? 1.0 : w;
    x->weight2 = f.weight.target == 2 ? w : 1.0;
    x->incrementSkip = 0;
    x->columnsBuilding = columnCodes;
    x->columnsCount = static_cast<int16_t>(columnCodes);
    x->rowsBuilding = rowCodes;
    x->rowsCount = static_cast<int16_t>(rowCodes);
    x->savedCode = 0;
    if (f.rowsFirst) {
        x->listSelector = 2;
        x->singleSource = 0;
        x->codeNumber = 1 + f.columnCodes;
    } else {
        x->listSelector = 1;
        x->singleSource = f.source;
        x->codeNumber = 1 + f.rowCodes;
    }
}

// The column and row codes of an increment (or a link of a run of them),
// each closed as a list of one: kept in the lists, and the registers set
// when the next instruction does not set them all again.
struct IncrementCodes {
    int column, row;
    bool hasColumn, hasRow;
};
template <class T> IncrementCodes ReadCodes(const int16_t* record, const T& f) {
    IncrementCodes c;
    c.column = static_cast<uint16_t>(static_cast<uint16_t>(record[f.columnWord]) << f.columnLeft) >>
               f.columnRight;
    c.row =
        static_cast<uint16_t>(static_cast<uint16_t>(record[f.rowWord]) << f.rowLeft) >> f.rowRight;
    c.hasColumn = c.column >= 1 && c.column <= f.columnCodes;
    c.hasRow = c.row >= 1 && c.row <= f.rowCodes;
    return c;
}
void KeepCodes(COMTXI* x, const FusedIncrement& f, const IncrementCodes& c, double w,
               bool registersDead) {
    if (c.hasColumn)
        x->columns[0] = static_cast<int16_t>(c.column);
    if (c.hasRow)
        x->rows[0] = static_cast<int16_t>(c.row);
    if (!registersDead)
        SetFusedRegisters(x, f, w, c.hasColumn, c.hasRow);
}
} // namespace

namespace {
// Whether an increment reaches no cell whose total a run keeps outside the
// pages.  A run keeps its totals only when no other fused increment shares
// a member's table, so only the members of a run keeping them now reach
// such cells (a jump into the run runs a member on its own).
bool ReachesNoKeptTotal(const COMTXI* x, const FusedIncrement& f, const TablesPageStore* store) {
    return f.run == 0 || x->chains[f.run - 1].keptGeneration != store->generation;
}

// The codes of a multi-coded axis, or its single code, into `list` in
// increasing order; their number.  Code k of a field of bits is its k-th
// bit, counted from the high bit of the field's first word on.
inline int AxisCodes(const int16_t* record, int32_t word, bool fromBits, int start, int left,
                     int right, int codes, int16_t* list) {
    if (!fromBits) {
        const int v = static_cast<uint16_t>(static_cast<uint16_t>(record[word]) << left) >> right;
        list[0] = static_cast<int16_t>(v);
        return v >= 1 && v <= codes ? 1 : 0;
    }
    // The field's words, the first at the high end of `bits`; only the
    // words the field covers are read.
    const int words = (start + codes + 15) / 16;
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = (bits << 16) | (i < words ? static_cast<uint16_t>(record[word + i]) : 0u);
    // Code k in bit codes - k.
    uint64_t set = (bits << start) >> (64 - codes);
    int n = 0;
    while (set != 0) {
        const int high = 63 - __builtin_clzll(set);
        list[n++] = static_cast<int16_t>(codes - high);
        set &= ~(uint64_t{1} << high);
    }
    return n;
}

// The cells of one plane that an increment with these code lists raises, in
// increasing order: rows 0 (a total row) and the listed ones by columns 0
// (a total column) and the listed ones, as the increment one by one raises
// them; -1 when it raises none.  The codes lie inside the table.
int ListCells(const FusedIncrement& f, const int16_t* columns, int nc, const int16_t* rows, int nr,
              int32_t* cells) {
    const bool itc = (f.flags & 1) != 0, itr = (f.flags & 2) != 0;
    if ((!itr && nr == 0) || (f.anr != 0 && nr == 0) || (f.anr < 0 && rows[0] >= f.rows + f.anr) ||
        (!itc && nc == 0) || (f.anc != 0 && nc == 0) ||
        (f.anc < 0 && nc > 0 && columns[0] >= f.columns + f.anc))
        return -1;
    int n = 0;
    for (int i = itr ? -1 : 0; i < nr; ++i) {
        const int32_t rowStart = i < 0 ? 0 : rows[i] * f.columns;
        if (itc)
            cells[n++] = rowStart;
        for (int j = 0; j < nc; ++j)
            cells[n++] = rowStart + columns[j];
    }
    return n;
}

// A fused increment with a multi-coded axis: both code lists built from the
// record, each closed, then the cells of every listed row by every listed
// column (and the totals) raised straight in their pages.  Codes outside the
// table, a three-line total row, and a store that cannot give the pages go
// one by one, with the registers and lists set as the instructions leave
// them.
FusedStep RunFusedListIncrement(COMTXI* x, FusedIncrement& f, TablesView view, const vqvars* vq) {
    const int16_t* record = x->data + x->recordBase;
    const double w = WeightOf(f.weight, record);
    const int nc = AxisCodes(record, f.columnWord, f.columnFromBits, f.columnStart, f.columnLeft,
                             f.columnRight, f.columnCodes, x->columns);
    const int nr = AxisCodes(record, f.rowWord, f.rowFromBits, f.rowStart, f.rowLeft, f.rowRight,
                             f.rowCodes, x->rows);
    SetFusedRegisters(x, f, w, nc, nr);
    TablesPageStore* const store = view == TablesSpan ? x->pageStore : nullptr;
    const bool beside = store != nullptr && ReachesNoKeptTotal(x, f, store);
    const bool inside =
        (nc == 0 || x->columns[nc - 1] < f.columns) && (nr == 0 || x->rows[nr - 1] < f.rows);
    if ((f.flags & 8) != 0 || !inside || (store == nullptr && view == nullptr))
        return FusedStep::OneByOne;
    double adds[3];
    IncrementAddends(w, f.weight.target, OldZeroRules(vq), adds);
    bool none = true;
    for (int k = 0; k < f.planes; ++k)
        none &= adds[k] == 0;
    int32_t cells[(FusedBitCodes + 1) * (FusedBitCodes + 1)];
    const int n = none ? -1 : ListCells(f, x->columns, nc, x->rows, nr, cells);
    if (n < 0)
        return FusedStep::Done;
    CellsRaised raised;
    if (f.onePage) {
        int16_t* table = store != nullptr ? TableInOnePage(store, f, beside)
                                          : view(x, f.firstCell, f.tableWords);
        if (table == nullptr)
            return FusedStep::OneByOne;
        RaiseInOnePage(f, table, adds, cells, n);
        return FusedStep::Done;
    }
    raised = CellsRaised::Declined;
    if (store != nullptr && f.tableWords <= ItfPageWords)
        raised = f.kind <= 2 ? RaiseInTwoPages<true>(store, f, beside, adds, cells, n)
                             : RaiseInTwoPages<false>(store, f, beside, adds, cells, n);
    if (raised == CellsRaised::Declined)
        raised = RaiseAcrossPages(x, f, store, beside, view, adds, cells, n);
    if (raised == CellsRaised::All)
        return FusedStep::Done;
    if (raised == CellsRaised::Failed) {
        // A page failed after some cells were raised: a failed page store
        // stops the run, as it would have cell by cell.
        return vq != nullptr && vq->abortFlag != AbortNone ? FusedStep::Stop : FusedStep::Done;
    }
    return FusedStep::OneByOne;
}
} // namespace

namespace {
// The addends of an increment's planes for weight w and the cells of one
// plane that its codes raise (see IncrementCells); -1 when it raises none.
int CellsOfRecord(const FusedIncrement& f, double w, const vqvars* vq, bool hasColumn, int cv,
                  bool hasRow, int rv, double* adds, int32_t* cells) {
    IncrementAddends(w, f.weight.target, OldZeroRules(vq), adds);
    bool none = true;
    for (int k = 0; k < f.planes; ++k)
        none &= adds[k] == 0;
    return none ? -1 : IncrementCells(f, hasColumn, cv, hasRow, rv, cells);
}
} // namespace

FusedStep RunFusedIncrement(COMTXI* x, FusedIncrement& f, TablesView view, const vqvars* vq) {
    if (f.superRun != 0) {
        if (const FusedStep taken = RunSuperPiece(x, f.superRun, f.superPiece, view, vq);
            taken != FusedStep::OneByOne)
            return taken;
    }
    if (f.guardOf != 0 && x->chains[f.guardOf - 1].guardKeptGeneration != 0)
        PutBackGuardsOf(x, f.guardOf);
    if (f.columnFromBits || f.rowFromBits)
        return RunFusedListIncrement(x, f, view, vq);
    const int16_t* record = x->data + x->recordBase;
    // 30, and the weight into weight 1 (194) or weight 2 (195).
    const double w = WeightOf(f.weight, record);
    // The column code and the row code, each closed as a list of one.
    // When the next instruction sets the registers all again they matter
    // only to the increment run one by one.
    const IncrementCodes codes = ReadCodes(record, f);
    const int cv = codes.column, rv = codes.row;
    const bool hasColumn = codes.hasColumn, hasRow = codes.hasRow;
    KeepCodes(x, f, codes, w, f.registersDead);
    // The increment itself, its cells raised straight in their pages; a
    // three-line total row or a code outside the table goes one by one.
    CellsRaised raised = CellsRaised::NoView;
    TablesPageStore* const store = view == TablesSpan ? x->pageStore : nullptr;
    const bool beside = store != nullptr && ReachesNoKeptTotal(x, f, store);
    if ((f.flags & 8) == 0 && (!hasRow || rv < f.rows) && (!hasColumn || cv < f.columns) &&
        (store != nullptr || view != nullptr)) {
        double adds[3];
        int32_t cells[4];
        const int n = CellsOfRecord(f, w, vq, hasColumn, cv, hasRow, rv, adds, cells);
        if (n < 0)
            return FusedStep::Done;
        if (f.onePage) {
            int16_t* table = store != nullptr ? TableInOnePage(store, f, beside)
                                              : view(x, f.firstCell, f.tableWords);
            if (table != nullptr) {
                RaiseInOnePage(f, table, adds, cells, n);
                return FusedStep::Done;
            }
        } else {
            if (store != nullptr && f.tableWords <= ItfPageWords)
                raised = f.kind <= 2 ? RaiseInTwoPages<true>(store, f, beside, adds, cells, n)
                                     : RaiseInTwoPages<false>(store, f, beside, adds, cells, n);
            else
                raised = CellsRaised::Declined;
            if (raised == CellsRaised::Declined)
                raised = RaiseAcrossPages(x, f, store, beside, view, adds, cells, n);
            if (raised == CellsRaised::All)
                return FusedStep::Done;
        }
    }
    if (f.registersDead)
        SetFusedRegisters(x, f, w, hasColumn, hasRow);
    if (raised == CellsRaised::Failed) {
        // A page failed after some cells were raised: a failed page store
        // stops the run, as it would have cell by cell.
        return vq != nullptr && vq->abortFlag != AbortNone ? FusedStep::Stop : FusedStep::Done;
    }
    return FusedStep::OneByOne;
}

FusedStep RunFusedStatistics(COMTXI* x, FusedStatistics& s, TablesView view, const vqvars* vq,
                             int32_t* at) {
    TablesPageStore* const store = x->pageStore;
    FusedIncrement& f = s.cells;
    const int16_t* search = x->code + s.search;
    // What the search would find faulty, a three-line total row and any
    // store but the built-in one go instruction by instruction.
    const int32_t most = search[4];
    const int64_t list = (int64_t{WordsToInt32(search + 1)} + 1) / 2;
    if (view != TablesSpan || store == nullptr || (f.flags & 8) != 0 || list < 1 || most < 0 ||
        (x->tablesBlocks > 0 && list + 3 + int64_t{most} * 4 > int64_t{x->tablesBlocks} * 256) ||
        !TableSearchInstalled())
        return FusedStep::OneByOne;
    const int16_t* record = x->data + x->recordBase;
    // 30, the weight into weight 1 (194) or weight 2 (195), the value.
    const double w = WeightOf(f.weight, record);
    x->listSelector = 1;
    x->rowsBuilding = 0;
    x->rowsCount = 0;
    x->singleSource = 0;
    x->savedCode = 0;
    x->codeNumber = 1;
    x->incrementSkip = 0;
    x->weight1 = f.weight.target == 2 ? 1.0 : w;
    x->weight2 = f.weight.target == 2 ? w : 1.0;
    if (f.weight.kind != WeightKind::None)
        x->real = w;
    if (s.valueSize == 0) {
        std::memcpy(&x->real, record + s.valueWord, sizeof x->real);
    } else if (s.valueSize == 4) {
        int32_t v;
        std::memcpy(&v, record + s.valueWord, sizeof v);
        x->acc = v == MissingInteger32 ? MissingInteger : v;
    } else {
        std::memcpy(&x->acc, record + s.valueWord, sizeof x->acc);
    }
    // 143: the value's row, found in the table's list or added to it.
    x->pc = s.search;
    if (SearchStatisticsList(x, search, &s.values, &s.pages) != StateGoOn) {
        *at = s.search;
        return FusedStep::OneByOne;
    }
    if (vq != nullptr && vq->abortFlag != AbortNone) {
        *at = s.search;
        return FusedStep::Stop;
    }
    // 42 closes the rows list; 45 and the column code (41) make the
    // columns list, which a single code gives no pairs.
    x->rowsCount = static_cast<int16_t>(x->rowsBuilding);
    x->listSelector = 2;
    x->columnsBuilding = 0;
    x->savedCode = 0;
    const int cv =
        static_cast<uint16_t>(static_cast<uint16_t>(record[s.columnWord]) << s.columnLeft) >>
        s.columnRight;
    x->codeNumber = 1 + s.columnCodes;
    const bool hasColumn = cv >= 1 && cv <= s.columnCodes;
    if (hasColumn) {
        x->columns[0] = static_cast<int16_t>(cv);
        x->columnsBuilding = 1;
    }
    x->columnsCount = static_cast<int16_t>(x->columnsBuilding);
    // 19.
    *at = s.increment;
    if (x->incrementSkip != 0)
        return FusedStep::Done;
    const bool hasRow = x->rowsBuilding == 1;
    const int rv = hasRow ? x->rows[0] : 0;
    if ((hasRow && rv >= f.rows) || (hasColumn && cv >= f.columns))
        return FusedStep::OneByOne;
    double adds[3];
    int32_t cells[4];
    const int n = CellsOfRecord(f, w, vq, hasColumn, cv, hasRow, rv, adds, cells);
    if (n < 0)
        return FusedStep::Done;
    // The cells plane by plane, each as TXDIS reaches it: a cell in one page
    // changes that page; one across a page end reads both pieces and then
    // writes both.  The table is no member of a run keeping its totals.
    const int words = f.kind <= 2 ? 2 : 4;
    const int32_t planeWords = f.rows * f.columns * words;
    bool raised = false;
    int32_t changed = -1; // the page of the cell raised last, still the page used last
    unsigned char* page = nullptr;
    for (int k = 0; k < f.planes; ++k) {
        if (adds[k] == 0)
            continue;
        for (int i = 0; i < n; ++i) {
            const int32_t w = f.firstCell + k * planeWords + cells[i] * words;
            const int32_t pa = (w - 1) / ItfPageWords, pb = (w + words - 2) / ItfPageWords;
            const int offset = 2 * ((w - 1) % ItfPageWords);
            if (pa != changed || pa != pb) {
                page = PageStoreReach(store, &s.pages, pa, pa == pb);
                changed = pa == pb && page != nullptr ? pa : -1;
            }
            if (page != nullptr && pa == pb) {
                if (words == 2)
                    AddToCell(page + offset, static_cast<float>(adds[k]));
                else
                    AddToCell(page + offset, adds[k]);
                raised = true;
                continue;
            }
            unsigned char bytes[8];
            const size_t head = static_cast<size_t>(ItfPageBytes - offset);
            const size_t size = 2 * static_cast<size_t>(words);
            unsigned char* next = nullptr;
            if (page != nullptr) {
                std::memcpy(bytes, page + offset, head);
                next = PageStoreReach(store, &s.pages, pb, false);
            }
            if (next == nullptr) {
                if (!raised)
                    return FusedStep::OneByOne;
                return vq != nullptr && vq->abortFlag != AbortNone ? FusedStep::Stop
                                                                   : FusedStep::Done;
            }
            std::memcpy(bytes + head, next, size - head);
            if (words == 2)
                AddToCell(bytes, static_cast<float>(adds[k]));
            else
                AddToCell(bytes, adds[k]);
            page = PageStoreReach(store, &s.pages, pa, true);
            next = page != nullptr ? PageStoreReach(store, &s.pages, pb, true) : nullptr;
            if (next == nullptr)
                return vq != nullptr && vq->abortFlag != AbortNone ? FusedStep::Stop
                                                                   : FusedStep::Done;
            std::memcpy(page + offset, bytes, head);
            std::memcpy(next, bytes + head, size - head);
            raised = true;
        }
    }
    return FusedStep::Done;
}

namespace {
// The codes of a table of values' column for the record in the slot at
// `record`, in increasing order into `codes` (left as they are past the
// last), and their number.
int ValueColumns(const FusedValues& v, const int16_t* record, int16_t* codes) {
    const int16_t* w = record + v.columnWord;
    if (!v.columnFromBits) {
        const int cv =
            static_cast<uint16_t>(static_cast<uint16_t>(*w) << v.columnLeft) >> v.columnRight;
        if (cv < 1 || cv > v.columnCodes)
            return 0;
        codes[0] = static_cast<int16_t>(cv);
        return 1;
    }
    int n = 0;
    for (int k = 1; k <= v.columnCodes; ++k) {
        const int bit = v.columnStart + k - 1;
        if ((static_cast<uint16_t>(w[bit / 16]) & (0x8000u >> (bit % 16))) != 0)
            codes[n++] = static_cast<int16_t>(k);
    }
    return n;
}
} // namespace

FusedStep RunFusedValues(COMTXI* x, int32_t first, TablesView view, int32_t* at) {
    TablesPageStore* const store = x->pageStore;
    const FusedValues* const values = x->values;
    const int32_t last = values[first].last;
    *at = values[first].start;
    // Any store but the built-in one goes instruction by instruction.
    if (view != TablesSpan || store == nullptr)
        return FusedStep::OneByOne;
    const int16_t* record = x->data + x->recordBase;
    // The weight, the value and their four planes' addends, read again only
    // for an increment whose inputs are not those of the one before it.
    double weight = 0, adds[4] = {};
    bool tvalMissing = false;
    int32_t k = first;
    for (; k < last; ++k) {
        FusedValues& v = x->values[k];
        // 30, the weight into weight 1 (194) or weight 2 (195), the value
        // into tval (161), 45 and the column code (41): the registers are
        // set after the run's last, as each increment sets all of them but
        // the columns list's codes, which only codes in the column set.
        if (k == first || !v.sameInputs) {
            const double w = WeightOf(v.weight, record);
            const double t = WeightOf(v.value, record);
            // With no weight both weights are 1.0; a missing weight adds
            // nothing.
            weight = w == MissingReal ? 0 : w;
            tvalMissing = t == MissingReal;
            const double tv = tvalMissing ? 0 : t;
            adds[0] = weight;
            adds[1] = tvalMissing ? 0 : weight;
            adds[2] = weight * tv;
            adds[3] = weight * tv * tv;
        }
        // The record's columns, in the columns list as 41 or 1 leaves them.
        const int nc = ValueColumns(v, record, x->columns);
        const int cv = x->columns[0];
        // 101: the four planes in the total column (with ITC) and each of
        // the record's columns.
        if (weight == 0)
            continue;
        if ((tvalMissing && (v.flags & 4)) || (v.limit != 0 && nc == 0 && !(v.flags & 1)) ||
            (v.limit < 0 && nc > 0 && v.limit + v.width <= cv))
            continue;
        const int total = (v.flags & 1) ? 1 : 0;
        if (total + nc == 0)
            continue;
        unsigned char* page = PageStoreChangeBeside(store, v.page, &v.hint);
        if (page == nullptr) {
            // As the 101 leaves the table and goes on.
            ++k;
            break;
        }
        int16_t* const table = reinterpret_cast<int16_t*>(page) + v.pageOffset;
        const int width = v.width;
        if (v.kind < 3) {
            for (int i = 0; i < total + nc; ++i) {
                int16_t* const cell = table + (i < total ? 0 : x->columns[i - total]) * 2;
                for (int plane = 0; plane < 4; ++plane)
                    AddToCell(cell + plane * width * 2, static_cast<float>(adds[plane]));
            }
        } else {
            for (int i = 0; i < total + nc; ++i) {
                int16_t* const cell = table + (i < total ? 0 : x->columns[i - total]) * 4;
                for (int plane = 0; plane < 4; ++plane)
                    AddToCell(cell + plane * width * 4, adds[plane]);
            }
        }
    }
    // The registers as the last increment run leaves them.
    const FusedValues& v = values[k - 1];
    const double w = WeightOf(v.weight, record);
    const double t = WeightOf(v.value, record);
    int16_t codes[FusedBitCodes];
    const int nc = ValueColumns(v, record, codes);
    x->listSelector = 2;
    x->rowsBuilding = 0;
    x->rowsCount = 0;
    x->weight1 = v.weight.kind != WeightKind::None && v.weight.target == 1 ? w : 1.0;
    x->weight2 = v.weight.kind != WeightKind::None && v.weight.target == 2 ? w : 1.0;
    x->singleSource = 0;
    x->savedCode = 0;
    x->incrementSkip = 0;
    x->real = t;
    x->tval = t;
    x->codeNumber = 1 + v.columnCodes;
    x->columnsBuilding = nc;
    x->columnsCount = static_cast<int16_t>(nc);
    *at = v.end;
    return FusedStep::Done;
}

namespace {
// Notes the chain resident when every plain member's page sits in the store
// changed and stamped with its counter: raising a cell of such a page
// through the store changes nothing but the page used last, until a miss
// or the close starts a new generation.
// Whether the pages of every plain entry from `first` to `last` - 1 sit in
// the store changed and stamped with its counter.
bool PagesCurrent(const COMTXI* x, const TablesPageStore* store, int32_t first, int32_t last) {
    auto held = [store](int32_t p) {
        const size_t page = static_cast<size_t>(p);
        if (page >= store->pageSlot.size() || store->pageSlot[page] < 0)
            return false;
        const size_t slot = static_cast<size_t>(store->pageSlot[page]);
        return store->slotState[slot] == 2 && store->slotStamp[slot] == store->counter;
    };
    for (int32_t k = first; k < last; ++k) {
        const FusedLink& l = x->links[k];
        if (!l.plain)
            continue;
        // Pages of only cells no code reaches (pair columns at the end of
        // the last plane, or between rows of planes wider than a page) are
        // never touched while resident.
        for (int32_t i = 0; i < l.pages; ++i)
            if ((l.reachMask >> i & 1) != 0 && !held(l.firstPage + i))
                return false;
    }
    return true;
}

// Where each plain entry's planes lie, so that a record raises them with
// no look at the links: a plane inside one page where it lies in that
// page's slot, and one that a page end cuts (no cell crosses it) in both
// pages' slots.
void PlaceResident(COMTXI* x, TablesPageStore* store, int32_t first, int32_t last) {
    for (int32_t k = first; k < last; ++k) {
        FusedLink& l = x->links[k];
        ResidentTable& t = x->residentTables[k];
        t = ResidentTable{};
        if (!l.plain)
            continue;
        for (int32_t i = 0; i < l.pages; ++i)
            l.residentSlot[i] = (l.reachMask >> i & 1) != 0
                                    ? store->pageSlot[static_cast<size_t>(l.firstPage + i)]
                                    : -1;
        // A byte `at` from the table's start lies `start + at` bytes into
        // the table's first page and the pages after it.
        const size_t start = 2 * static_cast<size_t>(l.pageOffset);
        auto byteAt = [&](size_t at) {
            const size_t i = (start + at) / ItfPageBytes;
            return SlotBytes(store, l.residentSlot[i]) + (start + at) % ItfPageBytes;
        };
        t.columnSource = l.columnSource;
        t.rowSource = l.rowSource;
        t.columns = l.columns;
        t.rows = l.rows;
        t.planes = static_cast<int8_t>(l.planes);
        t.lastReach = static_cast<size_t>(l.lastReach);
        t.registersLive = !l.registersDead;
        const size_t planeBytes = static_cast<size_t>(l.planeBytes);
        t.wide = l.widePlanes;
        t.start = start;
        t.planeBytes = planeBytes;
        for (int32_t i = 0; t.wide && i < l.pages; ++i)
            t.page[i] = l.residentSlot[i] >= 0 ? SlotBytes(store, l.residentSlot[i]) : nullptr;
        for (int p = 0; p < l.planes; ++p) {
            const size_t from = static_cast<size_t>(p) * planeBytes;
            t.plane[p] = byteAt(from);
            const size_t end = (start + from) / ItfPageBytes * ItfPageBytes + ItfPageBytes - start;
            if (from + planeBytes > end) {
                // Past the pages the codes reach the plane has no place.
                // A wide plane's cells past the end are found by their page.
                t.next[p] =
                    !t.wide && (start + end) / ItfPageBytes < static_cast<size_t>(l.reachPages)
                        ? byteAt(end)
                        : nullptr;
                t.cut[p] = end - from;
                t.cutPlanes = static_cast<int8_t>(t.cutPlanes | 1 << p);
            }
        }
    }
}

void NoteResident(COMTXI* x, FusedChain& r, TablesPageStore* store) {
    if (!PagesCurrent(x, store, r.first, r.first + r.count))
        return;
    PlaceResident(x, store, r.first, r.first + r.count);
    r.resident = store->generation;
}

// The cell `at` bytes into plane p of a table wider than a page, past its
// first page end.
[[gnu::noinline]] unsigned char* WidePlaneCell(const ResidentTable& t, int p, size_t at) {
    const size_t byte = t.start + static_cast<size_t>(p) * t.planeBytes + at;
    return t.page[byte / ItfPageBytes] + byte % ItfPageBytes;
}

// The cell `at` bytes into plane p of a table, which a page end cuts.
inline unsigned char* CutPlaneCell(const ResidentTable& t, int p, size_t at) {
    if (at < t.cut[p])
        return t.plane[p] + at;
    return !t.wide ? t.next[p] + (at - t.cut[p]) : WidePlaneCell(t, p, at);
}

// Whether a page end cuts plane p of a table.
inline bool PlaneCut(const ResidentTable& t, int p) {
    return (t.cutPlanes >> p & 1) != 0;
}

// The codes the members of a run keep in the lists: the last member's
// code of each, when it has one.
void KeepListCodes(COMTXI* x, int column, int row) {
    if (column != 0)
        x->columns[0] = static_cast<int16_t>(column);
    if (row != 0)
        x->rows[0] = static_cast<int16_t>(row);
}

// A page of the store and the slot it sits in.
struct SlotPage {
    int32_t slot, page;
};

// The page of the last cell member k raised, its highest at row rv and
// column cv: for a table over a page end, the highest cell of plane
// `plane` (the last plane unless said).
inline SlotPage PageOfCell(const COMTXI* x, int32_t k, int rv, int cv, int plane = -1) {
    const FusedLink& l = x->links[k];
    const size_t highest = size_t{l.floats ? 4u : 8u} * static_cast<size_t>(rv * l.columns + cv);
    const size_t raised = static_cast<size_t>(plane < 0 ? l.planes - 1 : plane);
    const size_t i =
        (2 * static_cast<size_t>(l.pageOffset) + raised * l.planeBytes + highest) / ItfPageBytes;
    return {l.residentSlot[i], l.firstPage + static_cast<int32_t>(i)};
}

// The page used last, sitting in `slot`.
inline void NoteLastSlotPage(TablesPageStore* store, SlotPage at) {
    store->lastSlot = at.slot;
    store->lastPage = at.page;
    store->lastBytes = SlotBytes(store, at.slot);
}

// That page as the page used last.
inline void NoteLastPageOfCell(COMTXI* x, int32_t k, int rv, int cv, int plane = -1) {
    NoteLastSlotPage(x->pageStore, PageOfCell(x, k, rv, cv, plane));
}

void NoteLastPage(COMTXI* x, const int32_t* codes, int32_t k, int plane = -1) {
    const FusedLink& l = x->links[k];
    NoteLastPageOfCell(x, k, codes[l.rowSource], codes[l.columnSource], plane);
}

// The highest of a table's first `planes` planes whose addend is not 0,
// the last plane its increment raises; -1 when it raises none.
inline int HighestRaisedPlane(const double* adds, int planes) {
    int top = planes - 1;
    while (top >= 0 && adds[top] == 0)
        --top;
    return top;
}

// The addends as the straight ways raise cells by them, which add to every
// plane with no test: an addend of 0 (whose plane an increment leaves
// alone) becomes -0.0, which leaves every cell's bits as they are, as
// +0.0 + -0.0 is +0.0, where +0.0 would turn a cell of -0.0.  It still
// compares equal to 0.  Whether any addend was 0.
inline bool StraightAddends(double* adds) {
    bool zeros = false;
    for (int p = 0; p < 3; ++p)
        if (adds[p] == 0) {
            adds[p] = -0.0;
            zeros = true;
        }
    return zeros;
}

// The cells an increment with column code cv and row code rv raises, as
// bytes from the start of a plane (`column` and `rowStart` are the code's
// column and row there): the total, then the column's total, the row's
// total and the cell, each only when its codes are not 0.  Their number.
inline int CellsOfCodes(size_t column, size_t rowStart, int cv, int rv, size_t cells[4]) {
    int n = 1;
    cells[0] = 0;
    if (cv != 0)
        cells[n++] = column;
    if (rv != 0) {
        cells[n++] = rowStart;
        if (cv != 0)
            cells[n++] = rowStart + column;
    }
    return n;
}

// The plain members of a resident chain from `k` on, while their codes lie
// inside their tables; the first member left for the general way, or the
// chain's end.  `codes` are the record's codes of the chain's sources.
// Float cells take each addend narrowed, as their increments add it.
// With an addend of 0 (as -0.0, see StraightAddends) a member that raises
// no plane is left for the general way too.
template <class Cell>
int32_t RunResident(COMTXI* x, const FusedChain& r, const int32_t* codes, double w,
                    const double* addends, bool zeros, int32_t k) {
    const int32_t last = r.first + r.count;
    const Cell adds[3] = {static_cast<Cell>(addends[0]), static_cast<Cell>(addends[1]),
                          static_cast<Cell>(addends[2])};
    const int32_t start = k;
    // The cells are raised through byte pointers, which may alias anything:
    // the members are read through a local so that they are not fetched
    // again after every add.
    const ResidentTable* const tables = x->residentTables;
    // The codes the members keep in the lists, written once at the end.
    int column = 0, row = 0;
    for (; k < last; ++k) {
        const ResidentTable& t = tables[k];
        if (t.planes == 0)
            break;
        const int cv = codes[t.columnSource], rv = codes[t.rowSource];
        if (cv >= t.columns || rv >= t.rows)
            break;
        if (zeros && HighestRaisedPlane(addends, t.planes) < 0)
            break;
        if (t.registersLive)
            SetFusedRegisters(x, x->fused[k], w, cv != 0, rv != 0);
        column = cv != 0 ? cv : column;
        row = rv != 0 ? rv : row;
        // The total, the column's total, the row's total and the cell (rows
        // 0 and the record's, columns 0 and the record's): their bytes from
        // the start of a plane.
        const size_t c = sizeof(Cell) * static_cast<size_t>(cv);
        const size_t rowStart = sizeof(Cell) * static_cast<size_t>(rv * t.columns);
        if (cv != 0 && rv != 0 && t.planes == 3) {
            // The usual case: a weighted table with both codes.
            const size_t cell = rowStart + c;
            for (int p = 0; p < 3; ++p) {
                unsigned char* const plane = t.plane[p];
                const Cell add = adds[p];
                if (!PlaneCut(t, p)) {
                    AddToCell(plane, add);
                    AddToCell(plane + c, add);
                    AddToCell(plane + rowStart, add);
                    AddToCell(plane + cell, add);
                } else {
                    // A plane a page end cuts; its total lies before the
                    // end, as no cell crosses it.
                    AddToCell(plane, add);
                    AddToCell(CutPlaneCell(t, p, c), add);
                    AddToCell(CutPlaneCell(t, p, rowStart), add);
                    AddToCell(CutPlaneCell(t, p, cell), add);
                }
            }
            continue;
        }
        size_t cells[4];
        const int n = CellsOfCodes(c, rowStart, cv, rv, cells);
        for (int p = 0; p < t.planes; ++p) {
            unsigned char* const plane = t.plane[p];
            const Cell add = adds[p];
            if (!PlaneCut(t, p)) {
                for (int i = 0; i < n; ++i)
                    AddToCell(plane + cells[i], add);
            } else {
                for (int i = 0; i < n; ++i)
                    AddToCell(CutPlaneCell(t, p, cells[i]), add);
            }
        }
    }
    KeepListCodes(x, column, row);
    if (k > start)
        NoteLastPage(x, codes, k - 1,
                     zeros ? HighestRaisedPlane(addends, tables[k - 1].planes) : -1);
    return k;
}

// Whether a record's codes can reach the cell `at` bytes into plane p of
// a resident member: every cell but those after the highest cell of the
// last plane that codes reach (the pair columns of its last rows), which
// may lie in pages the run does not hold.
// In a plane wider than a page a page may hold only pair columns: its
// cells are never raised either, and the page need not be in the store.
inline bool Reached(const ResidentTable& t, int p, size_t at) {
    if (t.wide &&
        t.page[(t.start + static_cast<size_t>(p) * t.planeBytes + at) / ItfPageBytes] == nullptr)
        return false;
    return p < t.planes - 1 || at < t.lastReach;
}

// The cell `at` bytes into plane p of a resident member.
inline unsigned char* PlaneCell(const ResidentTable& t, int p, size_t at) {
    return !PlaneCut(t, p) ? t.plane[p] + at : CutPlaneCell(t, p, at);
}

// The doubles a kept entry takes: its planes side by side, three planes
// with a fourth place that only ever takes 0, so that a record raises an
// entry as whole pairs.
constexpr int KeptStride(int planes) {
    return planes == 3 ? 4 : planes;
}

} // namespace

// A kept run's sources, at most 16, as the lanes of two vectors of words,
// so that a record's codes are read side by side.  A lane's word is
// shifted left by multiplying it by 2^left and keeping the low half of the
// product, and right by multiplying it by 2^(16 - right) and keeping the
// high half; with `right` at least 1 a code is below 2^15, so the signed
// compares of words hold for it.  `most` is the highest code that lies in
// every member's table.  The lanes past the sources read the first
// source's word, multiply it by 0 and so read code 0.
// Sources are mostly fields packed a few to a word: when the lanes read at
// most KeptLaneWords words (`words` of them, else 0), each of those words
// is spread over all lanes and kept in the lanes of `take` (all ones where
// a lane reads it, 0 elsewhere and past the sources), which costs a few
// steps a word instead of one insert a lane.
constexpr int32_t KeptLaneWords = 4;
struct KeptLanes {
    uint16_t up[16], down[16];
    int16_t codes[16], most[16];
    int32_t word[16];
    int16_t take[KeptLaneWords][16];
    int32_t wordAt[KeptLaneWords];
    int32_t words;
};

int32_t KeptLaneWordsSpread(const FusedChain& r) {
    return r.keptLanes != nullptr ? r.keptLanes->words : 0;
}

// A kept run's places as the wide way reads them, 16 members a register:
// each member's first cell in bytes from keptOwn and its row and column
// sources (the places past the last member name source 0 and are never
// raised), and each source's totals in bytes from kept.  `on` while the
// places are those of the run's cells as PlaceKeptCells last placed them
// and every place with its row and column fits 31 bits.
constexpr int32_t KeptWideSources = 32;
struct KeptWide {
    int32_t totalAt[KeptWideSources];
    int32_t groups;
    bool on;
    int32_t* own() { return reinterpret_cast<int32_t*>(this + 1); }
    int32_t* row() { return own() + 16 * groups; }
    int32_t* column() { return row() + 16 * groups; }
};

namespace {
bool keptWideInForce = true;
// The fewest members for which the wide way pays: working out the places
// at once costs stores and loads that a few members' cells do not repay.
constexpr int32_t KeptWideMembersUsual = 16;
int32_t keptWideMembers = KeptWideMembersUsual;
} // namespace

void SetKeptCellsWide(bool on) {
    keptWideInForce = on;
}

namespace {
bool keptQuadInForce = true;
} // namespace

void SetKeptCellsQuad(bool on) {
    keptQuadInForce = on;
}

void SetKeptWideMembers(int32_t fewest) {
    keptWideMembers = fewest > 0 ? fewest : KeptWideMembersUsual;
}

void FreeKeptCells(double* cells) {
    _aligned_free(cells);
}

namespace {
// Whether the processor has AVX-512 (and the system keeps its registers).
bool WideRegistersAvailable() {
    static const bool available = __builtin_cpu_supports("avx512f");
    return available;
}

// Whether it has AVX2, with which a run of at most 16 sources works out
// its members' places eight at a time.
bool QuadPlacesAvailable() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
constexpr int32_t KeptQuadSources = 16;
} // namespace

bool KeptCellsWide(const FusedChain& r) {
    return r.keptWide != nullptr && r.keptWide->on && keptWideInForce && WideRegistersAvailable();
}

namespace {

// Whether a run raises a cell of three double planes as one add of four
// doubles: where the processor has AVX (and the system keeps its
// registers), unless a test turns it off.
bool KeptCellsQuad() {
    static const bool available = __builtin_cpu_supports("avx");
    return available && keptQuadInForce;
}

// A block of `count` kept doubles, zero, starting a cache line, so that no
// cell of three planes (four doubles) lies across two lines.
void* KeptCellBlock(size_t count) {
    constexpr size_t Line = 64;
    void* block = _aligned_malloc(std::max<size_t>(count, 1) * sizeof(double), Line);
    if (block != nullptr)
        std::memset(block, 0, count * sizeof(double));
    return block;
}

// Room for the run's wide places, or null when the processor has no wide
// registers or the run has too many sources for those it has.
KeptWide* MakeKeptWide(const FusedChain& r) {
    const int32_t most = WideRegistersAvailable() ? KeptWideSources
                         : QuadPlacesAvailable()  ? KeptQuadSources
                                                  : 0;
    if (r.sourceCount < 1 || r.sourceCount > most)
        return nullptr;
    const int32_t groups = (r.count + 15) / 16;
    void* block =
        std::calloc(1, sizeof(KeptWide) + 3 * 16 * sizeof(int32_t) * static_cast<size_t>(groups));
    if (block == nullptr)
        return nullptr;
    KeptWide* w = static_cast<KeptWide*>(block);
    w->groups = groups;
    return w;
}
} // namespace

namespace {
constexpr int32_t KeptLaneSources = 16;

// The run's lanes; null when it has more sources than lanes or some source
// is a field of bits or has shifts a product cannot make.
KeptLanes* MakeKeptLanes(const COMTXI* x, const FusedChain& r) {
    const int32_t n = r.sourceCount;
    if (n < 1 || n > KeptLaneSources)
        return nullptr;
    const FusedCodeSource* const source = x->codeSources + r.sourceFirst;
    for (int32_t i = 0; i < n; ++i)
        if (source[i].fromBits || source[i].left > 15 || source[i].right < 1 ||
            source[i].right > 16)
            return nullptr;
    KeptLanes* l = static_cast<KeptLanes*>(std::calloc(1, sizeof(KeptLanes)));
    if (l == nullptr)
        return nullptr;
    for (int32_t i = 0; i < KeptLaneSources; ++i) {
        l->word[i] = source[0].word;
        l->most[i] = INT16_MAX;
        if (i >= n)
            continue;
        const FusedCodeSource& c = source[i];
        l->word[i] = c.word;
        l->up[i] = static_cast<uint16_t>(1u << c.left);
        l->down[i] = static_cast<uint16_t>(1u << (16 - c.right));
        l->codes[i] = c.codes;
        l->most[i] =
            static_cast<int16_t>(std::clamp<int64_t>(int64_t{r.keptLimit[i]} - 1, -1, INT16_MAX));
    }
    for (int32_t i = 0; i < n && l->words >= 0; ++i) {
        const int32_t* const seen = std::find(l->wordAt, l->wordAt + l->words, source[i].word);
        if (seen == l->wordAt + l->words) {
            if (l->words == KeptLaneWords) {
                l->words = -1;
                break;
            }
            l->wordAt[l->words++] = source[i].word;
        }
        l->take[seen - l->wordAt][i] = -1;
    }
    if (l->words < 0)
        l->words = 0;
    return l;
}

// Whether the run may keep its members' totals once: every member plain
// with the same planes, and no other increment reaching a member's table
// (the run's own cells are then raised by the run alone; everything else
// goes through the store, which puts the totals back first).  Makes room
// for the totals and the members' own cells.
bool PrepareKeptTotals(COMTXI* x, FusedChain& r) {
    const int32_t last = r.first + r.count;
    const int planes = x->links[r.first].planes;
    if (r.sourceCount < 1 || planes < 1 || planes > 3)
        return false;
    for (int32_t k = r.first; k < last; ++k) {
        const FusedLink& l = x->links[k];
        if (!l.plain || l.planes != planes)
            return false;
        const FusedIncrement& f = x->fused[k];
        // A run across conditional tables holds copies of its members: the
        // original is the member itself.
        for (int32_t j = 0; j < x->fusedCount; ++j) {
            const FusedIncrement& g = x->fused[j];
            if (j != k && j != f.copyOf - 1 && g.firstCell < f.firstCell + f.tableWords &&
                f.firstCell < g.firstCell + g.tableWords)
                return false;
        }
    }
    const int32_t n = r.sourceCount;
    r.keptAt = static_cast<int32_t*>(
        std::calloc(4 * static_cast<size_t>(n) + static_cast<size_t>(r.count), sizeof(int32_t)));
    if (r.keptAt == nullptr)
        return false;
    r.keptLimit = r.keptAt + n;
    r.keptLive = r.keptLimit + n;
    r.listOrder = r.keptLive + r.count;
    // Each source once, by its last member, last first.
    auto order = [&](int32_t* out, bool rows) {
        int32_t found = 0;
        for (int32_t k = last - 1; k >= r.first; --k) {
            const int32_t source = rows ? x->links[k].rowSource : x->links[k].columnSource;
            if (std::find(out, out + found, source) == out + found)
                out[found++] = source;
        }
        return found;
    };
    r.listOrderRows = order(r.listOrder, true);
    r.listOrderColumns = order(r.listOrder + r.listOrderRows, false);
    // The members' places (keptPlaces) follow their cells in one block.
    r.keptCells = static_cast<KeptCell*>(
        std::calloc(static_cast<size_t>(r.count), sizeof(KeptCell) + sizeof(uint64_t)));
    if (r.keptCells == nullptr)
        return false;
    static_assert(sizeof(KeptCell) % alignof(uint64_t) == 0);
    // The cells codes reach: a member's rows up to its row source's highest
    // code, and its columns up to the highest code of any member's column
    // source, so that members of as many columns keep rows of one length.
    // A source's totals reach the most of them any member has.
    const FusedCodeSource* const source = x->codeSources + r.sourceFirst;
    auto reach = [source](int32_t from) { return std::max<int32_t>(source[from].codes, 0) + 1; };
    int32_t columnsReached = 1;
    for (int32_t k = r.first; k < last; ++k)
        columnsReached = std::max(columnsReached, reach(x->links[k].columnSource));
    std::vector<int32_t> extent(static_cast<size_t>(n), 1);
    for (int32_t i = 0; i < n; ++i)
        r.keptLimit[i] = INT32_MAX;
    for (int32_t k = r.first; k < last; ++k) {
        const FusedLink& l = x->links[k];
        KeptCell& c = r.keptCells[k - r.first];
        c.columnSource = l.columnSource;
        c.rowSource = l.rowSource;
        c.columns = std::min<int32_t>(l.columns, columnsReached);
        c.rows = std::min<int32_t>(l.rows, reach(l.rowSource));
        for (const auto& [from, codes, kept] :
             {std::tuple{l.columnSource, int32_t{l.columns}, c.columns},
              std::tuple{l.rowSource, int32_t{l.rows}, c.rows}}) {
            extent[static_cast<size_t>(from)] = std::max(extent[static_cast<size_t>(from)], kept);
            r.keptLimit[from] = std::min(r.keptLimit[from], codes);
        }
    }
    const int stride = KeptStride(planes);
    int32_t entries = stride;
    for (int32_t i = 0; i < n; ++i) {
        r.keptAt[i] = entries;
        entries += extent[static_cast<size_t>(i)] * stride;
    }
    r.kept = static_cast<double*>(KeptCellBlock(static_cast<size_t>(entries)));
    if (r.kept == nullptr)
        return false;
    r.keptPlanes = static_cast<int8_t>(planes);
    r.keptLanes = MakeKeptLanes(x, r);
    r.keptWide = MakeKeptWide(r);
    // A plain member's planes each lie in a page or two, so its cells are few.
    size_t own = 0;
    for (int32_t i = 0; i < r.count; ++i)
        own += static_cast<size_t>(r.keptCells[i].rows) *
               static_cast<size_t>(r.keptCells[i].columns) * static_cast<size_t>(stride);
    r.keptOwn = static_cast<double*>(KeptCellBlock(own));
    if (r.keptOwn == nullptr)
        return false;
    if (r.foldSteps != nullptr) {
        // The codes that lie inside the guarded tables too; without room
        // the run never walks its steps.
        const int32_t all = n + r.guardSourceCount;
        r.foldLimit = static_cast<int32_t*>(std::calloc(static_cast<size_t>(all), sizeof(int32_t)));
        if (r.foldLimit != nullptr) {
            for (int32_t i = 0; i < all; ++i)
                r.foldLimit[i] = i < n ? r.keptLimit[i] : INT32_MAX;
            for (int32_t k = last; k < last + r.guardCount; ++k) {
                const FusedLink& l = x->links[k];
                r.foldLimit[l.columnSource] = std::min<int32_t>(r.foldLimit[l.columnSource], l.columns);
                r.foldLimit[l.rowSource] = std::min<int32_t>(r.foldLimit[l.rowSource], l.rows);
            }
            r.foldTighter = r.guardSourceCount > 0;
            for (int32_t i = 0; i < n; ++i)
                r.foldTighter |= r.foldLimit[i] != r.keptLimit[i];
        }
    }
    return true;
}

// Each grand, column and row total of the members' planes, with the entry
// of `kept` that stands for it.
// The kept places are of the members' cells' width (`Cell`).
template <class Cell, class F> void EachKeptTotal(COMTXI* x, const FusedChain& r, F&& f) {
    const int32_t last = r.first + r.count;
    const int planes = r.keptPlanes;
    const int stride = KeptStride(planes);
    Cell* const kept = reinterpret_cast<Cell*>(r.kept);
    for (int32_t k = r.first; k < last; ++k) {
        const ResidentTable& t = x->residentTables[k];
        const KeptCell& reach = r.keptCells[k - r.first];
        Cell* const columns = kept + r.keptAt[t.columnSource];
        Cell* const rows = kept + r.keptAt[t.rowSource];
        for (int p = 0; p < planes; ++p) {
            f(t.plane[p], kept + p);
            for (int c = 1; c < reach.columns; ++c)
                if (Reached(t, p, sizeof(Cell) * static_cast<size_t>(c)))
                    f(PlaneCell(t, p, sizeof(Cell) * static_cast<size_t>(c)),
                      columns + c * stride + p);
            for (int i = 1; i < reach.rows; ++i)
                if (Reached(t, p, sizeof(Cell) * static_cast<size_t>(i * t.columns)))
                    f(PlaneCell(t, p, sizeof(Cell) * static_cast<size_t>(i * t.columns)),
                      rows + i * stride + p);
        }
    }
}

// Each own cell of the members' planes (rows and columns from 1 on) that
// codes reach, with its place in keptOwn: the members one after another,
// each as a table of the cells codes reach in row order, each cell its
// planes side by side.  A member keeps as many columns as the widest
// source of the run's columns, so the cells of its last plane past its own
// highest cell are left out: their page need not be in the store.  The
// places of the totals in keptOwn are not the totals': a code of 0 raises
// them instead of leaving its member's own cell out, and they are never
// taken or put back.
template <class Cell, class F> void EachKeptOwnCell(COMTXI* x, const FusedChain& r, F&& f) {
    const int32_t last = r.first + r.count;
    const int planes = r.keptPlanes;
    const int stride = KeptStride(planes);
    Cell* own = reinterpret_cast<Cell*>(r.keptOwn);
    for (int32_t k = r.first; k < last; ++k) {
        const ResidentTable& t = x->residentTables[k];
        const KeptCell& reach = r.keptCells[k - r.first];
        for (int i = 1; i < reach.rows; ++i)
            for (int c = 1; c < reach.columns; ++c) {
                const size_t cell = static_cast<size_t>(i * t.columns + c);
                const size_t place = static_cast<size_t>(i * reach.columns + c);
                for (int p = 0; p < planes; ++p)
                    if (Reached(t, p, sizeof(Cell) * cell))
                        f(PlaneCell(t, p, sizeof(Cell) * cell), own + place * stride + p);
            }
        own += static_cast<size_t>(reach.rows) * static_cast<size_t>(reach.columns) * stride;
    }
}

// The kept totals and own cells back into every member's cells; the run
// keeps none.
template <class Cell> void PutBackCells(COMTXI* x, FusedChain& r) {
    auto back = [](unsigned char* cell, const Cell* kept) {
        std::memcpy(cell, kept, sizeof(Cell));
    };
    EachKeptTotal<Cell>(x, r, back);
    EachKeptOwnCell<Cell>(x, r, back);
}
void PutBackTotals(COMTXI* x, FusedChain& r) {
    if (r.floats)
        PutBackCells<float>(x, r);
    else
        PutBackCells<double>(x, r);
    r.keptGeneration = 0;
    // Taking the totals and putting them back costs some records' worth of
    // adds: when something reaches the tables (or a record leaves the run's
    // way) soon after every time, the run waits longer and longer before it
    // takes them again.
    constexpr int32_t ShortStretch = 64, LongestWait = 4096;
    r.keptWait =
        r.keptRecords < ShortStretch ? std::min(std::max(1, 2 * r.keptWait), LongestWait) : 0;
    r.keptPause = r.keptWait;
}

void PutBackGuardCells(COMTXI* x, FusedChain& s);

// Before the store reaches a cell or moves a page: every run's kept totals
// back into the cells.
void PutBackAllTotals(TablesPageStore* store) {
    COMTXI* x = store->keptTotals;
    store->keptTotals = nullptr;
    for (int32_t c = 0; c < x->chainCount + x->superCount; ++c) {
        FusedChain& r = x->chains[c];
        if (r.keptGeneration != 0 && r.keptGeneration == store->generation)
            PutBackTotals(x, r);
        r.keptGeneration = 0;
        if (r.guardKeptGeneration != 0 && r.guardKeptGeneration == store->generation)
            PutBackGuardCells(x, r);
        r.guardKeptGeneration = 0;
    }
}

// The run's wide places (see KeptWide), after its members' cells are
// placed: on for a run of keptWideMembers or more when each member's
// farthest cell, at its last row and column, lies within 31 bits of
// keptOwn, and every total of kept.
void PlaceKeptWide(FusedChain& r) {
    KeptWide* const w = r.keptWide;
    if (w == nullptr)
        return;
    w->on = false;
    if (r.keptPlaces == nullptr || r.count < keptWideMembers)
        return;
    const size_t cellBytes =
        static_cast<size_t>(KeptStride(r.keptPlanes)) * (r.floats ? sizeof(float) : sizeof(double));
    const unsigned char* const own = reinterpret_cast<const unsigned char*>(r.keptOwn);
    for (int32_t i = 0; i < 16 * w->groups; ++i) {
        w->own()[i] = w->row()[i] = w->column()[i] = 0;
        if (i >= r.count)
            continue;
        const KeptCell& c = r.keptCells[i];
        const size_t first = static_cast<size_t>(c.own - own);
        if (first + cellBytes * static_cast<size_t>(c.rows) * static_cast<size_t>(c.columns) >
            INT32_MAX)
            return;
        w->own()[i] = static_cast<int32_t>(first);
        w->row()[i] = c.rowSource;
        w->column()[i] = c.columnSource;
    }
    // A total lies at most a code of 32767 past its source's first.
    const size_t cellSize = r.floats ? sizeof(float) : sizeof(double);
    for (int32_t i = 0; i < KeptWideSources; ++i) {
        const size_t first = i < r.sourceCount ? cellSize * static_cast<size_t>(r.keptAt[i]) : 0;
        if (first + cellBytes * 32768 > INT32_MAX)
            return;
        w->totalAt[i] = static_cast<int32_t>(first);
    }
    w->on = true;
}

// Where each member's own cell lies for as long as the totals are kept
// (the run stays resident, in the same slots, all that while).
void PlaceKeptCells(COMTXI* x, FusedChain& r) {
    const int32_t last = r.first + r.count;
    r.keptLiveCount = 0;
    const size_t cellBytes =
        static_cast<size_t>(KeptStride(r.keptPlanes)) * (r.floats ? sizeof(float) : sizeof(double));
    unsigned char* own = reinterpret_cast<unsigned char*>(r.keptOwn); // the member's cells
    for (int32_t k = r.first; k < last; ++k) {
        const ResidentTable& t = x->residentTables[k];
        if (t.registersLive)
            r.keptLive[r.keptLiveCount++] = k;
        KeptCell& c = r.keptCells[k - r.first];
        c.own = own;
        own += static_cast<size_t>(c.rows) * static_cast<size_t>(c.columns) * cellBytes;
    }
    // The same places as words, when every member's cells start within 32
    // bits of keptOwn and its sources fit 16 bits.
    r.keptPlaces = reinterpret_cast<uint64_t*>(r.keptCells + r.count);
    for (int32_t i = 0; i < r.count; ++i) {
        const KeptCell& c = r.keptCells[i];
        const size_t at = static_cast<size_t>(c.own - reinterpret_cast<unsigned char*>(r.keptOwn));
        if (at > UINT32_MAX || c.columnSource > UINT16_MAX || c.rowSource > UINT16_MAX) {
            r.keptPlaces = nullptr;
            break;
        }
        r.keptPlaces[i] = at | uint64_t{static_cast<uint16_t>(c.columnSource)} << 32 |
                          uint64_t{static_cast<uint16_t>(c.rowSource)} << 48;
    }
    r.keptColumns = r.keptCells[0].columns;
    for (int32_t i = 1; i < r.count; ++i)
        if (r.keptCells[i].columns != r.keptColumns)
            r.keptColumns = 0;
    PlaceKeptWide(r);
    // The page of the last member's last plane that holds the cells codes
    // reach, or the two pages a page end cuts them into (a plane fits a
    // page, so there are no more).
    const FusedLink& l = x->links[last - 1];
    const size_t lastPlane = 2 * static_cast<size_t>(l.pageOffset) +
                             static_cast<size_t>(l.planes - 1) * static_cast<size_t>(l.planeBytes);
    const size_t i = lastPlane / ItfPageBytes;
    r.keptLastSlot = l.residentSlot[i];
    r.keptLastPage = l.firstPage + static_cast<int32_t>(i);
    r.keptLastCut = 0;
    r.keptLastColumns = l.columns;
    r.keptLastCell = l.floats ? 4 : 8;
    r.keptLastStart = static_cast<int32_t>(lastPlane);
    if (i != (lastPlane + static_cast<size_t>(l.lastReach) - 1) / ItfPageBytes)
        r.keptLastCut = static_cast<int32_t>((i + 1) * ItfPageBytes - lastPlane);
}

// Starts keeping the totals of a resident run once when every member's
// totals hold the same bits as every other member's totals of the same
// codes: from then on they receive the same additions in the same order,
// so one sum stands for them all.
//
// Float cells keep float totals, raised by the same narrowed addend in the
// same order as each member's own total would be: every float add rounds
// the same way from the same bits, so the kept sum is the members' sum bit
// for bit, as for doubles; no sum is ever kept wider and narrowed later.
template <class Cell> bool TakeCells(COMTXI* x, FusedChain& r) {
    EachKeptTotal<Cell>(
        x, r, [](const unsigned char* cell, Cell* kept) { std::memcpy(kept, cell, sizeof(Cell)); });
    bool same = true;
    EachKeptTotal<Cell>(x, r, [&same](const unsigned char* cell, const Cell* kept) {
        same &= std::memcmp(cell, kept, sizeof(Cell)) == 0;
    });
    if (!same)
        return false;
    EachKeptOwnCell<Cell>(
        x, r, [](const unsigned char* cell, Cell* kept) { std::memcpy(kept, cell, sizeof(Cell)); });
    return true;
}
bool KeepTotals(COMTXI* x, FusedChain& r, TablesPageStore* store) {
    if (!(r.floats ? TakeCells<float>(x, r) : TakeCells<double>(x, r))) {
        r.keptRefused = store->generation;
        return false;
    }
    r.keptGeneration = store->generation;
    r.keptRecords = 0;
    PlaceKeptCells(x, r);
    store->keptTotals = x;
    store->putBackTotals = PutBackAllTotals;
    return true;
}

// Whether a resident run whose record goes straight keeps (or takes to
// keeping) its totals for this record: not when it never may, nor in a
// generation in which they were found unequal, nor while it waits after
// putting them back soon (the wait counts down here).
bool TryKeptTotals(FusedChain& r, const TablesPageStore* store) {
    if (r.keepable < 0)
        return false;
    if (r.keptGeneration == store->generation)
        return true;
    if (r.keptRefused == store->generation)
        return false;
    if (r.keptPause > 0) {
        --r.keptPause;
        return false;
    }
    return true;
}

// The most sources whose cell offsets a record of a kept run works out
// beforehand; a run with more raises its members' cells from their codes.
// So do runs whose members have more columns than KeptColumnsMost, which
// keeps a row's offset (at most 32 bytes x columns x 32767) within 31 bits.
constexpr int32_t KeptOffsetSources = 64, KeptColumnsMost = 2047;

// The addends of a kept entry's planes: planes 1 and 2 as a pair, and
// plane 3 with 0 for the place beside it.
// Float cells (one or two planes) take the addends narrowed: the first,
// and both planes side by side in the low half of `floats`.
struct KeptAddends {
    __m128d low, high;
    double first;
    __m128 floats;
    float firstFloat;
};
template <int Planes, class Cell = double> KeptAddends KeptAddendsOf(const double* adds) {
    KeptAddends a;
    if constexpr (std::is_same_v<Cell, float>) {
        static_assert(Planes <= 2, "float cells have at most two planes");
        a.firstFloat = static_cast<float>(adds[0]);
        a.floats =
            _mm_set_ps(0.0f, 0.0f, Planes >= 2 ? static_cast<float>(adds[1]) : 0.0f, a.firstFloat);
    } else {
        a.first = adds[0];
        a.low = _mm_set_pd(Planes >= 2 ? adds[1] : 0.0, adds[0]);
        a.high = _mm_set_pd(0.0, Planes == 3 ? adds[2] : 0.0);
    }
    return a;
}

// A kept entry's planes raised together.  Each entry is only ever read and
// written whole in the same way while a run raises it, so a record reading
// an entry the record before just wrote gets it straight from the store.
template <int Planes, class Cell = double>
inline void RaiseKeptEntry(unsigned char* at, const KeptAddends& a) {
    if constexpr (std::is_same_v<Cell, float>) {
        if constexpr (Planes == 1) {
            AddToCell(at, a.firstFloat);
        } else {
            // Both floats in one load and store; the upper lanes add 0 to 0
            // and are not written.
            double* const d = reinterpret_cast<double*>(at);
            const __m128 v = _mm_castpd_ps(_mm_load_sd(d));
            _mm_store_sd(d, _mm_castps_pd(_mm_add_ps(v, a.floats)));
        }
    } else if constexpr (Planes == 1) {
        AddToCell(at, a.first);
    } else {
        double* const d = reinterpret_cast<double*>(at);
        _mm_storeu_pd(d, _mm_add_pd(_mm_loadu_pd(d), a.low));
        if constexpr (Planes == 3)
            _mm_storeu_pd(d + 2, _mm_add_pd(_mm_loadu_pd(d + 2), a.high));
    }
}

// Each source's code of a record as a column and as a row in bytes from a
// kept member's first cell, for a run whose members all have one column
// count (`usable`); a run with more sources than fit, or with members of
// different column counts, raises its members' cells from their codes.
struct KeptOffsets {
    uint32_t column[KeptOffsetSources], row[KeptOffsetSources];
    bool usable;
};

inline bool KeptOffsetsUsable(const FusedChain& r) {
    return r.keptColumns > 0 && r.keptColumns <= KeptColumnsMost &&
           r.sourceCount <= KeptOffsetSources;
}

// The offsets of a source's code `v`.
template <int Planes, class Cell = double>
inline void SetKeptOffsets(const FusedChain& r, KeptOffsets& at, int32_t i, int v) {
    constexpr size_t CellBytes = sizeof(Cell) * KeptStride(Planes);
    at.column[i] = static_cast<uint32_t>(CellBytes * static_cast<size_t>(v));
    at.row[i] = static_cast<uint32_t>(CellBytes * static_cast<size_t>(r.keptColumns) *
                                      static_cast<size_t>(v));
}

// Lanes 0 .. n - 1 of `low` and `high` (four 32-bit lanes each) into `out`.
inline void StoreLanes(int32_t* out, __m128i low, __m128i high, int32_t n) {
    if (n >= 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), high);
        return;
    }
    __m128i part = low;
    if (n >= 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
        out += 4;
        n -= 4;
        part = high;
    }
    if (n >= 2) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), part);
        out += 2;
        n -= 2;
        part = _mm_srli_si128(part, 8);
    }
    if (n >= 1)
        *out = _mm_cvtsi128_si32(part);
}

// A record's codes of a kept run's sources read by its lanes, eight at a
// time, as SourceCode would read them, into `codes`; each group's codes (in
// eight lanes of 16 bits) go to `take` with the group's first source.
// Whether every code lies in every member's table.
template <class Take>
inline bool ReadLaneCodes(const KeptLanes& l, const int16_t* record, int32_t sources,
                          int32_t* codes, Take&& take) {
    const __m128i zero = _mm_setzero_si128();
    auto lanes = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    __m128i outside = zero;
    __m128i spread[2] = {zero, zero};
    for (int32_t d = 0; d < l.words; ++d) {
        const __m128i all = _mm_set1_epi16(record[l.wordAt[d]]);
        spread[0] = _mm_or_si128(spread[0], _mm_and_si128(all, lanes(l.take[d])));
        spread[1] = _mm_or_si128(spread[1], _mm_and_si128(all, lanes(l.take[d] + 8)));
    }
    for (int32_t h = 0; h < sources; h += 8) {
        __m128i v = spread[h / 8];
        if (l.words == 0) {
            const int32_t* const w = l.word + h;
            v = _mm_cvtsi32_si128(static_cast<uint16_t>(record[w[0]]));
            v = _mm_insert_epi16(v, record[w[1]], 1);
            v = _mm_insert_epi16(v, record[w[2]], 2);
            v = _mm_insert_epi16(v, record[w[3]], 3);
            v = _mm_insert_epi16(v, record[w[4]], 4);
            v = _mm_insert_epi16(v, record[w[5]], 5);
            v = _mm_insert_epi16(v, record[w[6]], 6);
            v = _mm_insert_epi16(v, record[w[7]], 7);
        }
        v = _mm_mulhi_epu16(_mm_mullo_epi16(v, lanes(l.up + h)), lanes(l.down + h));
        // A code from 1 to the source's highest, else 0.
        const __m128i ok =
            _mm_andnot_si128(_mm_cmpgt_epi16(v, lanes(l.codes + h)), _mm_cmpgt_epi16(v, zero));
        v = _mm_and_si128(v, ok);
        outside = _mm_or_si128(outside, _mm_cmpgt_epi16(v, lanes(l.most + h)));
        StoreLanes(codes + h, _mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero),
                   sources - h);
        take(h, v);
    }
    return _mm_movemask_epi8(outside) == 0;
}

// The same with the codes' offsets (the run's offsets are usable), as
// SetKeptOffsets would leave them.
template <int Planes, class Cell>
inline bool ReadKeptLanes(const KeptLanes& l, int32_t columns, const int16_t* record,
                          int32_t sources, int32_t* codes, KeptOffsets& at) {
    constexpr size_t CellBytes = sizeof(Cell) * KeptStride(Planes);
    constexpr int CellShift = CellBytes == 32 ? 5 : CellBytes == 16 ? 4 : CellBytes == 8 ? 3 : 2;
    static_assert(CellBytes == size_t{1} << CellShift);
    const __m128i zero = _mm_setzero_si128();
    const __m128i rowBytes = _mm_set1_epi16(static_cast<int16_t>(columns << CellShift));
    return ReadLaneCodes(l, record, sources, codes, [&](int32_t h, __m128i v) {
        const __m128i low = _mm_unpacklo_epi16(v, zero), high = _mm_unpackhi_epi16(v, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at.column + h), _mm_slli_epi32(low, CellShift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at.column + h + 4),
                         _mm_slli_epi32(high, CellShift));
        const __m128i rowLow = _mm_mullo_epi16(v, rowBytes), rowHigh = _mm_mulhi_epu16(v, rowBytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at.row + h),
                         _mm_unpacklo_epi16(rowLow, rowHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at.row + h + 4),
                         _mm_unpackhi_epi16(rowLow, rowHigh));
    });
}

// 16 places stored as two halves, which the loads of single places right
// after take straight from the stores.
__attribute__((target("avx512f"), always_inline)) inline void StorePlaces(int32_t* out,
                                                                          __m512i places) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_castsi512_si256(places));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm512_extracti64x4_epi64(places, 1));
}

template <int Planes, class Cell>
__attribute__((target("avx512f"), always_inline)) inline void
RaiseWidePlace(unsigned char* cell, const KeptAddends& a, const __m256d& quad) {
    if constexpr (Planes == 3 && std::is_same_v<Cell, double>) {
        double* const d = reinterpret_cast<double*>(cell);
        _mm256_storeu_pd(d, _mm256_add_pd(_mm256_loadu_pd(d), quad));
    } else {
        RaiseKeptEntry<Planes, Cell>(cell, a);
    }
}

// RaiseKeptCells the wide way, from the sources' row and column offsets
// in bytes (sources 0-15 in the low registers, 16-31 in the high ones):
// the places of 16 members' cells worked out at once, each member's
// offsets taken from the registers by its sources, then every place
// raised; a cell of three double planes in one add.  A code of 0 raises
// its source's place of code 0 in kept, as it raises the places of the
// totals in keptOwn: they stand for nothing and are never taken or put
// back, and the record goes without a test and branch a source.
template <int Planes, class Cell>
__attribute__((target("avx512f"), always_inline)) inline void
RaiseWideCells(FusedChain& r, __m512i rowLow, __m512i rowHigh, __m512i columnLow,
               __m512i columnHigh, const double* adds) {
    const KeptAddends entryAdds = KeptAddendsOf<Planes, Cell>(adds);
    const __m256d quad =
        _mm256_setr_pd(adds[0], Planes >= 2 ? adds[1] : 0.0, Planes == 3 ? adds[2] : 0.0, 0.0);
    auto raise = [&entryAdds, &quad](unsigned char* cell) __attribute__((target("avx512f"))) {
        RaiseWidePlace<Planes, Cell>(cell, entryAdds, quad);
    };
    KeptWide& w = *r.keptWide;
    const int32_t sources = r.sourceCount;
    // On a line of its own, so that no half StorePlaces stores crosses from
    // one cache line into the next: a load of a place from such a store is
    // not taken straight from it but waits for it to reach the cache, and
    // where the stack happened to put the array (with the frames of the
    // callers above) made the table stage some tenth slower or not.
    alignas(64) int32_t places[64];
    unsigned char* const kept = reinterpret_cast<unsigned char*>(r.kept);
    ++r.keptRecords;
    raise(kept);
    StorePlaces(places, _mm512_add_epi32(_mm512_loadu_si512(w.totalAt), columnLow));
    if (sources > 16)
        StorePlaces(places + 16, _mm512_add_epi32(_mm512_loadu_si512(w.totalAt + 16), columnHigh));
    for (int32_t i = 0; i < sources; ++i)
        raise(kept + places[i]);
    unsigned char* const own = reinterpret_cast<unsigned char*>(r.keptOwn);
    const int32_t* const first = w.own();
    const int32_t* const rows = w.row();
    const int32_t* const columns = w.column();
    for (int32_t from = 0; from < r.count; from += 64) {
        const int32_t to = std::min(r.count, from + 64);
        for (int32_t g = from; g < to; g += 16) {
            const __m512i row =
                _mm512_permutex2var_epi32(rowLow, _mm512_loadu_si512(rows + g), rowHigh);
            const __m512i column =
                _mm512_permutex2var_epi32(columnLow, _mm512_loadu_si512(columns + g), columnHigh);
            StorePlaces(places + (g - from), _mm512_add_epi32(_mm512_loadu_si512(first + g),
                                                              _mm512_add_epi32(row, column)));
        }
        for (int32_t i = 0; i < to - from; ++i)
            raise(own + places[i]);
    }
}

// The same from the offsets in `at`.
template <int Planes, class Cell>
__attribute__((target("avx512f"))) void RaiseKeptCellsWide(FusedChain& r, const KeptOffsets& at,
                                                           const double* adds) {
    const bool high = r.sourceCount > 16;
    const __m512i rowLow = _mm512_loadu_si512(at.row), columnLow = _mm512_loadu_si512(at.column);
    RaiseWideCells<Planes, Cell>(r, rowLow, high ? _mm512_loadu_si512(at.row + 16) : rowLow,
                                 columnLow, high ? _mm512_loadu_si512(at.column + 16) : columnLow,
                                 adds);
}

// A record of a run whose lanes read its codes (at most 16 sources) raised
// the wide way straight from the record's slot, the codes' offsets worked
// out in the registers the raise takes them from; false, with nothing
// raised, when some code lies outside some member's table.
template <int Planes, class Cell>
__attribute__((target("avx512f"))) bool RaiseLanesWide(FusedChain& r, const int16_t* record,
                                                       int32_t* codes, const double* adds) {
    constexpr size_t CellBytes = sizeof(Cell) * KeptStride(Planes);
    constexpr int CellShift = CellBytes == 32 ? 5 : CellBytes == 16 ? 4 : CellBytes == 8 ? 3 : 2;
    __m128i group[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    if (!ReadLaneCodes(*r.keptLanes, record, r.sourceCount, codes,
                       [&group](int32_t h, __m128i v) { group[h / 8] = v; }))
        return false;
    const __m512i v = _mm512_cvtepu16_epi32(_mm256_set_m128i(group[1], group[0]));
    const __m512i column = _mm512_slli_epi32(v, CellShift);
    const __m512i row = _mm512_mullo_epi32(v, _mm512_set1_epi32(r.keptColumns << CellShift));
    RaiseWideCells<Planes, Cell>(r, row, row, column, column, adds);
    return true;
}

// Whether a run of three double planes raises its cells from the wide
// places eight members at a time with AVX2, where the wide way is not
// taken.
inline bool KeptPlacesQuad(const FusedChain& r) {
    return r.keptWide != nullptr && r.keptWide->on && r.sourceCount <= KeptQuadSources &&
           KeptCellsQuad() && QuadPlacesAvailable();
}

// Sixteen 32-bit lanes in two registers looked up by eight indices of 0-15.
__attribute__((target("avx2"), always_inline)) inline __m256i Lookup16(__m256i low, __m256i high,
                                                                       __m256i index) {
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, index),
                              _mm256_permutevar8x32_epi32(high, index),
                              _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
}

// Eight 32-bit lanes from `from`, and into `to`.
__attribute__((target("avx2"), always_inline)) inline __m256i Load8(const void* from) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(from));
}
__attribute__((target("avx2"), always_inline)) inline void Store8(int32_t* to, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
}

// RaiseWideCells with AVX2 for cells of three double planes, from the
// sources' row and column offsets in `at` (at most 16 sources): the places
// of eight members' cells worked out at once from the wide places, then
// every cell raised as four doubles.  As there, a code of 0 raises its
// source's total of code 0, which stands for nothing.
__attribute__((target("avx2"))) void RaiseKeptQuadPlaces(FusedChain& r, const KeptOffsets& at,
                                                         const double* adds) {
    const __m256d quad = _mm256_setr_pd(adds[0], adds[1], adds[2], 0.0);
    auto raise = [&quad](unsigned char* cell) __attribute__((target("avx2"))) {
        double* const d = reinterpret_cast<double*>(cell);
        _mm256_storeu_pd(d, _mm256_add_pd(_mm256_loadu_pd(d), quad));
    };
    KeptWide& w = *r.keptWide;
    const int32_t sources = r.sourceCount;
    const __m256i rowLow = Load8(at.row), rowHigh = Load8(at.row + 8);
    const __m256i columnLow = Load8(at.column), columnHigh = Load8(at.column + 8);
    // As in RaiseWideCells, on a line of its own.
    alignas(64) int32_t places[64];
    unsigned char* const kept = reinterpret_cast<unsigned char*>(r.kept);
    ++r.keptRecords;
    raise(kept);
    Store8(places, _mm256_add_epi32(Load8(w.totalAt), columnLow));
    Store8(places + 8, _mm256_add_epi32(Load8(w.totalAt + 8), columnHigh));
    for (int32_t i = 0; i < sources; ++i)
        raise(kept + places[i]);
    unsigned char* const own = reinterpret_cast<unsigned char*>(r.keptOwn);
    const int32_t* const first = w.own();
    const int32_t* const rows = w.row();
    const int32_t* const columns = w.column();
    for (int32_t from = 0; from < r.count; from += 64) {
        const int32_t to = std::min(r.count, from + 64);
        for (int32_t g = from; g < to; g += 8) {
            const __m256i row = Lookup16(rowLow, rowHigh, Load8(rows + g));
            const __m256i column = Lookup16(columnLow, columnHigh, Load8(columns + g));
            Store8(places + (g - from),
                   _mm256_add_epi32(Load8(first + g), _mm256_add_epi32(row, column)));
        }
        for (int32_t i = 0; i < to - from; ++i)
            raise(own + places[i]);
    }
}

// RaiseKeptCells for cells of three double planes by the members' places,
// where the wide way is not taken: each cell's four doubles (the fourth
// adds 0 to 0) raised in one add rather than as two pairs, the same sums
// lane by lane.
__attribute__((target("avx"))) void RaiseKeptQuads(FusedChain& r, const int32_t* codes,
                                                   const KeptOffsets& at, const double* adds) {
    const __m256d quad = _mm256_setr_pd(adds[0], adds[1], adds[2], 0.0);
    auto raise = [&quad](unsigned char* cell) __attribute__((target("avx"))) {
        double* const d = reinterpret_cast<double*>(cell);
        _mm256_storeu_pd(d, _mm256_add_pd(_mm256_loadu_pd(d), quad));
    };
    unsigned char* const kept = reinterpret_cast<unsigned char*>(r.kept);
    const int32_t* const keptAt = r.keptAt;
    const int32_t count = r.count, sources = r.sourceCount;
    ++r.keptRecords;
    raise(kept);
    for (int32_t i = 0; i < sources; ++i) {
        const int v = codes[i];
        if (v == 0)
            continue;
        raise(kept + sizeof(double) * static_cast<size_t>(keptAt[i] + v * KeptStride(3)));
    }
    const uint64_t* const places = r.keptPlaces;
    unsigned char* const own = reinterpret_cast<unsigned char*>(r.keptOwn);
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t p = places[i];
        raise(own + static_cast<uint32_t>(p) + at.row[p >> 48] + at.column[(p >> 32) & 0xFFFF]);
    }
}

// A record of a run of `Planes` planes that keeps its totals and own
// cells: each total once, then each member's own cell.  Each cell is its
// member's own and no register is read here, so this leaves the cells as
// the members one after another would.  Every code lies inside every
// member's table.  A code of 0 raises a place of the totals in keptOwn,
// which stands for nothing: no test and no branch a member.
// `Quads`: a cell of three double planes may be raised as four doubles, as
// for the usual record straight from its slot; the other ways a record
// takes raise its cells in pairs (a job of multi-coded sources, whose
// records raise the same cells several ways, ran slower with quads).
template <int Planes, class Cell, bool Quads = false>
inline void RaiseKeptCells(FusedChain& r, const int32_t* codes, const KeptOffsets& at,
                           const double* adds) {
    if (at.usable && KeptCellsWide(r)) {
        RaiseKeptCellsWide<Planes, Cell>(r, at, adds);
        return;
    }
    if constexpr (Quads && Planes == 3 && std::is_same_v<Cell, double>) {
        if (at.usable && KeptPlacesQuad(r)) {
            RaiseKeptQuadPlaces(r, at, adds);
            return;
        }
        if (at.usable && r.keptPlaces != nullptr && KeptCellsQuad()) {
            RaiseKeptQuads(r, codes, at, adds);
            return;
        }
    }
    constexpr int Stride = KeptStride(Planes);
    constexpr size_t CellBytes = sizeof(Cell) * Stride;
    const KeptAddends entryAdds = KeptAddendsOf<Planes, Cell>(adds);
    unsigned char* const kept = reinterpret_cast<unsigned char*>(r.kept);
    const int32_t* const keptAt = r.keptAt;
    const int32_t count = r.count, sources = r.sourceCount;
    ++r.keptRecords;
    RaiseKeptEntry<Planes, Cell>(kept, entryAdds);
    for (int32_t i = 0; i < sources; ++i) {
        const int v = codes[i];
        if (v == 0)
            continue;
        RaiseKeptEntry<Planes, Cell>(
            kept + sizeof(Cell) * static_cast<size_t>(keptAt[i] + v * Stride), entryAdds);
    }
    const KeptCell* const cells = r.keptCells;
    if (at.usable && r.keptPlaces != nullptr) {
        // Each member's place read as one word rather than its cell's three
        // fields: a load or two less a member, which the raise waits on.
        const uint64_t* const places = r.keptPlaces;
        unsigned char* const own = reinterpret_cast<unsigned char*>(r.keptOwn);
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t p = places[i];
            RaiseKeptEntry<Planes, Cell>(own + static_cast<uint32_t>(p) + at.row[p >> 48] +
                                             at.column[(p >> 32) & 0xFFFF],
                                         entryAdds);
        }
    } else if (at.usable) {
        for (int32_t i = 0; i < count; ++i) {
            const KeptCell& c = cells[i];
            RaiseKeptEntry<Planes, Cell>(c.own + at.row[c.rowSource] + at.column[c.columnSource],
                                         entryAdds);
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const KeptCell& c = cells[i];
            const int cv = codes[c.columnSource], rv = codes[c.rowSource];
            RaiseKeptEntry<Planes, Cell>(
                c.own + CellBytes * static_cast<size_t>(rv * c.columns + cv), entryAdds);
        }
    }
}

// The same from codes already read.
template <int Planes, class Cell = double>
inline void RaiseKeptRecord(FusedChain& r, const int32_t* codes, const double* adds) {
    KeptOffsets at;
    at.usable = KeptOffsetsUsable(r);
    if (at.usable)
        for (int32_t i = 0; i < r.sourceCount; ++i)
            SetKeptOffsets<Planes, Cell>(r, at, i, codes[i]);
    RaiseKeptCells<Planes, Cell>(r, codes, at, adds);
}

// What the tables a record walks leave besides their cells, held back
// while they go straight and left once after the last of them, or before
// anything that reads or sets them itself: the registers as the last table
// that sets them leaves them (the real register as the last one with a
// weight), the codes the lists keep (the last of each that had one) and the
// page used last.  Each table would leave them all again, so only the last
// one's show.
// A member of a run (its index in fused) is looked up only when it is the
// last: its table's sources and its page lie in cold lines the record need
// not reach for every run it walks.
struct WalkLeft {
    // The registers: those of increment `registers`, whose codes' presence
    // is known, or of member `member` with its run's codes `memberCodes`.
    const FusedIncrement* registers = nullptr;
    int32_t member = -1;
    const int32_t* memberCodes = nullptr;
    double w = 0;
    bool hasColumn = false, hasRow = false;
    bool real = false;
    double realW = 0;
    int column = 0, row = 0;
    // The page used last: none, `at`, or the page of member `pageMember`'s
    // highest cell in plane `pagePlane` (-1 the last), with codes `pageRow`
    // and `pageColumn` or, when pageCodes is not null, its run's codes.
    enum { NoPage, SlotOf, CellOf } page = NoPage;
    SlotPage at{};
    int32_t pageMember = 0;
    int pageRow = 0, pageColumn = 0, pagePlane = -1;
    const int32_t* pageCodes = nullptr;

    void Weighted(bool weighted, double weight) {
        if (weighted) {
            real = true;
            realW = weight;
        }
    }
    void Registers(const FusedIncrement& f, double weight, bool c, bool r) {
        registers = &f;
        member = -1;
        w = weight;
        hasColumn = c;
        hasRow = r;
        Weighted(f.weight.kind != WeightKind::None, weight);
    }
    // Member k of a run whose members read its weight (`weighted`).
    void MemberRegisters(int32_t k, const int32_t* codes, double weight, bool weighted) {
        registers = nullptr;
        member = k;
        memberCodes = codes;
        w = weight;
        Weighted(weighted, weight);
    }
    void Lists(int c, int r) {
        if (c != 0)
            column = c;
        if (r != 0)
            row = r;
    }
    void Page(SlotPage p) {
        page = SlotOf;
        at = p;
    }
    void PageOfCell(int32_t k, int rv, int cv, int plane) {
        page = CellOf;
        pageMember = k;
        pageRow = rv;
        pageColumn = cv;
        pagePlane = plane;
        pageCodes = nullptr;
    }
    void PageOfMember(int32_t k, const int32_t* codes) {
        page = CellOf;
        pageMember = k;
        pagePlane = -1;
        pageCodes = codes;
    }
    void Leave(COMTXI* x) {
        const FusedIncrement* f = registers;
        if (member >= 0) {
            const ResidentTable& t = x->residentTables[member];
            f = &x->fused[member];
            hasColumn = memberCodes[t.columnSource] != 0;
            hasRow = memberCodes[t.rowSource] != 0;
        }
        if (f != nullptr) {
            SetFusedRegisters(x, *f, w, hasColumn, hasRow);
            if (real && f->weight.kind == WeightKind::None)
                x->real = realW;
            registers = nullptr;
            member = -1;
            real = false;
        }
        KeepListCodes(x, column, row);
        column = row = 0;
        if (page == CellOf) {
            if (pageCodes != nullptr) {
                const FusedLink& l = x->links[pageMember];
                pageRow = pageCodes[l.rowSource];
                pageColumn = pageCodes[l.columnSource];
            }
            at = ::PageOfCell(x, pageMember, pageRow, pageColumn, pagePlane);
        }
        if (page != NoPage)
            NoteLastSlotPage(x->pageStore, at);
        page = NoPage;
    }
};

// The page used last after a record of a run that keeps its totals: that of
// the last member's highest cell (row `row`, column `column`) in its last
// plane, or in the last it raises when a weight of 0 leaves the last
// alone; false when it raises none, and no page is reached.
inline bool KeptLastPage(const COMTXI* x, const FusedChain& r, int row, int column,
                         const double* adds, SlotPage& at) {
    const int32_t k = r.first + r.count - 1;
    if (adds[r.keptPlanes - 1] == 0) {
        const int top = HighestRaisedPlane(adds, r.keptPlanes);
        if (top >= 0)
            at = PageOfCell(x, k, row, column, top);
        return top >= 0;
    }
    at = SlotPage{r.keptLastSlot, r.keptLastPage};
    if (const int32_t highest = r.keptLastCell * (row * r.keptLastColumns + column);
        r.keptLastCut != 0 && highest >= r.keptLastCut) {
        const int32_t i = (r.keptLastStart + highest) / ItfPageBytes;
        at.slot = x->links[k].residentSlot[i];
        at.page = x->links[k].firstPage + i;
    }
    return true;
}

// The codes the lists keep after the members of a run keeping its totals:
// the members' sources, last first, from the kept cells the record has
// just gone through.
inline void KeptListCodes(const FusedChain& r, const int32_t* codes, int& column, int& row) {
    const KeptCell* const cells = r.keptCells;
    for (int32_t i = r.count - 1; i >= 0 && (column == 0 || row == 0); --i) {
        if (column == 0)
            column = codes[cells[i].columnSource];
        if (row == 0)
            row = codes[cells[i].rowSource];
    }
}

// What the members of a run keeping its totals leave besides their cells:
// the registers of the members that set them, in order (the members share
// the weight, so the last one's show), the codes the lists keep (the last
// member's of each that has one) and the page used last.
inline void LeaveKeptRecord(const COMTXI* x, const FusedChain& r, const int32_t* codes, double w,
                            const double* adds, WalkLeft& left) {
    if (r.keptLiveCount > 0)
        left.MemberRegisters(r.keptLive[r.keptLiveCount - 1], codes, w,
                             r.weight.kind != WeightKind::None);
    int column = 0, row = 0;
    KeptListCodes(r, codes, column, row);
    left.Lists(column, row);
    const KeptCell& c = r.keptCells[r.count - 1];
    if (SlotPage at; KeptLastPage(x, r, codes[c.rowSource], codes[c.columnSource], adds, at))
        left.Page(at);
}

// The same left straight, for a run that is a step of its own.
inline void FinishKeptRecord(COMTXI* x, FusedChain& r, const int32_t* codes, double w,
                             const double* adds) {
    if (r.keptLiveCount > 0) {
        const int32_t k = r.keptLive[r.keptLiveCount - 1];
        const ResidentTable& t = x->residentTables[k];
        SetFusedRegisters(x, x->fused[k], w, codes[t.columnSource] != 0, codes[t.rowSource] != 0);
    }
    int column = 0, row = 0;
    KeptListCodes(r, codes, column, row);
    KeepListCodes(x, column, row);
    const KeptCell& c = r.keptCells[r.count - 1];
    if (SlotPage at; KeptLastPage(x, r, codes[c.rowSource], codes[c.columnSource], adds, at))
        NoteLastSlotPage(x->pageStore, at);
}

template <int Planes, class Cell = double>
void RunKeptRecord(COMTXI* x, FusedChain& r, const int32_t* codes, double w, const double* adds) {
    RaiseKeptRecord<Planes, Cell>(r, codes, adds);
    FinishKeptRecord(x, r, codes, w, adds);
}

void RunKept(COMTXI* x, FusedChain& r, const int32_t* codes, double w, const double* adds) {
    if (r.floats) {
        if (r.keptPlanes == 2)
            RunKeptRecord<2, float>(x, r, codes, w, adds);
        else
            RunKeptRecord<1, float>(x, r, codes, w, adds);
    } else if (r.keptPlanes == 3)
        RunKeptRecord<3>(x, r, codes, w, adds);
    else if (r.keptPlanes == 2)
        RunKeptRecord<2>(x, r, codes, w, adds);
    else
        RunKeptRecord<1>(x, r, codes, w, adds);
}

// The record's code of a source, 0 when it has none.
inline int32_t SourceCode(const FusedCodeSource& c, const int16_t* record) {
    const int v = static_cast<uint16_t>(static_cast<uint16_t>(record[c.word]) << c.left) >> c.right;
    return v >= 1 && v <= c.codes ? v : 0;
}

// The usual record of a run that keeps its totals, straight from the
// record's slot: one pass over the sources reads each code, tests it
// against every member's table and works out its offsets, then the cells
// are raised.  False, with nothing raised, when some code lies outside
// some member's table (the codes are left in sourceCodes all the same).
// What the members leave besides their cells is left to the caller.
template <int Planes, class Cell = double>
bool RaiseKeptFromSlot(COMTXI* x, FusedChain& r, const int16_t* record, const double* adds) {
    int32_t* const codes = x->sourceCodes + r.sourceFirst;
    const FusedCodeSource* const source = x->codeSources + r.sourceFirst;
    const int32_t* const limit = r.keptLimit;
    const int32_t sources = r.sourceCount;
    KeptOffsets at;
    at.usable = KeptOffsetsUsable(r);
    bool inside = true;
    if (at.usable && r.keptLanes != nullptr && KeptCellsWide(r)) {
        return RaiseLanesWide<Planes, Cell>(r, record, codes, adds);
    } else if (at.usable && r.keptLanes != nullptr) {
        inside =
            ReadKeptLanes<Planes, Cell>(*r.keptLanes, r.keptColumns, record, sources, codes, at);
    } else if (at.usable) {
        for (int32_t i = 0; i < sources; ++i) {
            const int32_t v = SourceCode(source[i], record);
            codes[i] = v;
            inside &= v < limit[i];
            SetKeptOffsets<Planes, Cell>(r, at, i, v);
        }
    } else {
        for (int32_t i = 0; i < sources; ++i) {
            codes[i] = SourceCode(source[i], record);
            inside &= codes[i] < limit[i];
        }
    }
    if (!inside)
        return false;
    RaiseKeptCells<Planes, Cell, true>(r, codes, at, adds);
    return true;
}

// The same for the run's planes and cells, with what its members leave
// held in `left`.
bool RaiseKeptFromSlot(COMTXI* x, FusedChain& r, const int16_t* record, double w,
                       const double* adds, WalkLeft& left) {
    const bool done = r.floats ? (r.keptPlanes == 2 ? RaiseKeptFromSlot<2, float>(x, r, record, adds)
                                                    : RaiseKeptFromSlot<1, float>(x, r, record, adds))
                      : r.keptPlanes == 3 ? RaiseKeptFromSlot<3>(x, r, record, adds)
                      : r.keptPlanes == 2 ? RaiseKeptFromSlot<2>(x, r, record, adds)
                                          : RaiseKeptFromSlot<1>(x, r, record, adds);
    if (done)
        LeaveKeptRecord(x, r, x->sourceCodes + r.sourceFirst, w, adds, left);
    return done;
}

// A run's usual record as a step of its own: raised from the slot, then
// what its members leave.
template <int Planes, class Cell = double>
bool RunKeptFromSlot(COMTXI* x, FusedChain& r, const int16_t* record, double w,
                     const double* adds) {
    if (!RaiseKeptFromSlot<Planes, Cell>(x, r, record, adds))
        return false;
    FinishKeptRecord(x, r, x->sourceCodes + r.sourceFirst, w, adds);
    return true;
}

// The record's codes of the run's sources.
int32_t* ReadSourceCodes(COMTXI* x, const FusedChain& r, const int16_t* record) {
    int32_t* const sourceCodes = x->sourceCodes + r.sourceFirst;
    const FusedCodeSource* source = x->codeSources + r.sourceFirst;
    for (int32_t i = 0; i < r.sourceCount; ++i)
        sourceCodes[i] = SourceCode(source[i], record);
    return sourceCodes;
}

// The same for a run that may keep its totals, and whether each code lies
// inside every member's table.
bool ReadCodesInsideAll(COMTXI* x, const FusedChain& r, const int16_t* record) {
    int32_t* const sourceCodes = x->sourceCodes + r.sourceFirst;
    const FusedCodeSource* source = x->codeSources + r.sourceFirst;
    bool inside = true;
    for (int32_t i = 0; i < r.sourceCount; ++i) {
        sourceCodes[i] = SourceCode(source[i], record);
        inside &= sourceCodes[i] < r.keptLimit[i];
    }
    return inside;
}


// What piece i of a run across conditional tables leaves once the run has
// raised its members' cells, as its members one after another leave it:
// the codes its last members keep in the lists; at the last piece also
// the registers of its members that set them, in order, and the page its
// last member used last.  Between the pieces nothing reads the registers
// (a table under a condition sets its own before it reads them), and the
// page used last only saves a look-up (every page the record reaches there
// is held and current), so the last piece leaves them as every piece would.
inline void FinishLastPiece(COMTXI* x, const FusedChain& s, WalkLeft& left);
inline void FinishPiece(COMTXI* x, const FusedChain& s, int32_t i) {
    const int32_t* const codes = x->sourceCodes + s.sourceFirst;
    const int32_t from = i == 0 ? 0 : s.pieceEnds[i - 1] - s.first;
    const int32_t to = s.pieceEnds[i] - s.first;
    const KeptCell* const cells = s.keptCells;
    int column = 0, row = 0;
    for (int32_t k = to - 1; k >= from && (column == 0 || row == 0); --k) {
        if (column == 0)
            column = codes[cells[k].columnSource];
        if (row == 0)
            row = codes[cells[k].rowSource];
    }
    KeepListCodes(x, column, row);
    if (i + 1 == s.pieceCount) {
        WalkLeft left;
        FinishLastPiece(x, s, left);
        left.Leave(x);
    }
}

// The registers of the last piece's members that set them, in order (the
// members share the run's weight, so the last one's show), and the page
// its last member used last, held in `left`.
inline void FinishLastPiece(COMTXI* x, const FusedChain& s, WalkLeft& left) {
    const int32_t* const codes = x->sourceCodes + s.sourceFirst;
    const int32_t from = s.pieceCount == 1 ? 0 : s.pieceEnds[s.pieceCount - 2] - s.first;
    const int32_t to = s.pieceEnds[s.pieceCount - 1] - s.first;
    // keptLive lists the members in order.
    if (s.keptLiveCount > 0 && s.keptLive[s.keptLiveCount - 1] >= s.first + from)
        left.MemberRegisters(s.keptLive[s.keptLiveCount - 1], codes, s.superWeight,
                             s.weight.kind != WeightKind::None);
    left.PageOfMember(s.first + to - 1, codes);
}

// Whether every page of the tables under the conditions between the
// pieces is in the store: then nothing a record does between the pieces
// loads, moves or writes a page, and the store keeps its generation.
bool GapPagesHeld(const TablesPageStore* store, const FusedChain& s) {
    for (int32_t i = 0; i < s.gapPageCount; ++i) {
        const size_t page = static_cast<size_t>(s.gapPages[i]);
        if (page >= store->pageSlot.size() || store->pageSlot[page] < 0)
            return false;
    }
    return true;
}

// Whether the record may walk the run's steps from its first piece to its
// last: the run has steps, every jump among them lands where it names, the
// codes of every source lie inside every guarded table too, and every
// guarded table's pages sit changed and stamped in the store (looked at
// again every few records while they do not), so that raising their cells
// straight changes nothing in the store but the page used last.
bool MayWalkSteps(COMTXI* x, FusedChain& s, TablesPageStore* store, const int16_t* record) {
    if (s.foldSteps == nullptr || s.foldLimit == nullptr ||
        !JumpsStayInWindow(x, s.start, s.walkEnd))
        return false;
    if (s.foldTighter) {
        // The codes read for the members lie inside their tables; those of
        // the sources only the guarded tables read are read here.
        int32_t* const codes = x->sourceCodes + s.sourceFirst;
        const FusedCodeSource* const sources = x->codeSources + s.sourceFirst;
        const int32_t all = s.sourceCount + s.guardSourceCount;
        bool inside = true;
        for (int32_t i = 0; i < all; ++i) {
            if (i >= s.sourceCount)
                codes[i] = SourceCode(sources[i], record);
            inside &= codes[i] < s.foldLimit[i];
        }
        if (!inside)
            return false;
    }
    if (s.guardsResident != store->generation) {
        if (s.guardPause > 0) {
            --s.guardPause;
            return false;
        }
        const int32_t guards = s.first + s.count;
        if (!PagesCurrent(x, store, guards, guards + s.guardCount)) {
            s.guardPause = 8;
            return false;
        }
        PlaceResident(x, store, guards, guards + s.guardCount);
        s.guardsResident = store->generation;
    }
    return true;
}

// The cells of a guarded table with codes cv and rv (inside it), raised
// straight in its resident planes: the total, the column's and the row's
// totals and the cell, as the table's increment raises them (float cells
// by each addend narrowed).
template <class Cell>
inline void RaiseGuarded(const ResidentTable& t, int cv, int rv, const double* adds) {
    size_t cells[4];
    const size_t c = sizeof(Cell) * static_cast<size_t>(cv);
    const size_t rowStart = sizeof(Cell) * static_cast<size_t>(rv * t.columns);
    const int n = CellsOfCodes(c, rowStart, cv, rv, cells);
    for (int p = 0; p < t.planes; ++p) {
        const Cell add = static_cast<Cell>(adds[p]);
        for (int i = 0; i < n; ++i)
            AddToCell(PlaneCell(t, p, cells[i]), add);
    }
}

// The same for a run's guarded table, in the run's cell width.
inline void RaiseGuardedOf(const FusedChain& s, const ResidentTable& t, int cv, int rv,
                           const double* adds) {
    if (s.floats)
        RaiseGuarded<float>(t, cv, rv, adds);
    else
        RaiseGuarded<double>(t, cv, rv, adds);
}

// Whether the run may keep its guarded tables' cells outside the pages,
// looked at once when its members' totals are kept: every guarded table
// that a step raises is plain, with the members' planes and cells, and no
// increment but its own reaches its cells (its own puts them back first).
// Makes room for them.
bool PrepareGuardCells(COMTXI* x, FusedChain& s) {
    const int planes = s.keptPlanes;
    if (s.guardCount < 1 || planes < 1 || planes > 3)
        return false;
    s.guardAt =
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(s.guardCount), sizeof(int32_t)));
    if (s.guardAt == nullptr)
        return false;
    // Copies that no step names (a lead refused) are never walked.
    std::fill(s.guardAt, s.guardAt + s.guardCount, -1);
    for (const auto& [walk, steps] :
         {std::pair{s.foldSteps, s.foldStepCount}, std::pair{s.leadSteps, s.leadCount}})
        for (int32_t i = 0; walk != nullptr && i < steps; ++i)
            if (walk[i].kind == FoldStep::Tables)
                for (int32_t k = walk[i].a; k < walk[i].b; ++k)
                    s.guardAt[k - s.count] = 0;
    const size_t cellBytes =
        static_cast<size_t>(KeptStride(planes)) * (s.floats ? sizeof(float) : sizeof(double));
    size_t bytes = 0;
    for (int32_t g = 0; g < s.guardCount; ++g) {
        if (s.guardAt[g] < 0)
            continue;
        const int32_t k = s.first + s.count + g;
        const FusedLink& l = x->links[k];
        if (!l.plain || l.planes != planes || l.floats != s.floats)
            return false;
        const FusedIncrement& f = x->fused[k];
        for (int32_t j = 0; j < x->fusedCount; ++j) {
            const FusedIncrement& h = x->fused[j];
            if (j != k && j != f.copyOf - 1 && h.firstCell < f.firstCell + f.tableWords &&
                f.firstCell < h.firstCell + h.tableWords)
                return false;
        }
        s.guardAt[g] = static_cast<int32_t>(bytes);
        bytes += static_cast<size_t>(l.rows) * static_cast<size_t>(l.columns) * cellBytes;
        if (bytes > size_t{INT32_MAX})
            return false;
    }
    s.guardKept = static_cast<unsigned char*>(std::calloc(bytes, 1));
    return s.guardKept != nullptr;
}

// Each cell of each kept guarded table's planes, with its place in
// guardKept.
template <class Cell, class F> void EachGuardCell(COMTXI* x, const FusedChain& s, F&& f) {
    const int planes = s.keptPlanes;
    const int stride = KeptStride(planes);
    for (int32_t g = 0; g < s.guardCount; ++g) {
        if (s.guardAt[g] < 0)
            continue;
        const ResidentTable& t = x->residentTables[s.first + s.count + g];
        Cell* const kept = reinterpret_cast<Cell*>(s.guardKept + s.guardAt[g]);
        const size_t cells = static_cast<size_t>(t.rows) * static_cast<size_t>(t.columns);
        for (size_t c = 0; c < cells; ++c)
            for (int p = 0; p < planes; ++p)
                if (Reached(t, p, sizeof(Cell) * c))
                    f(PlaneCell(t, p, sizeof(Cell) * c),
                      kept + c * static_cast<size_t>(stride) + p);
    }
}

// Whether the record raises the run's guarded tables' cells kept outside
// the pages (taking them there when the run may): the record walks, and
// every guarded table is resident in the store's generation.
bool KeepGuardCells(COMTXI* x, FusedChain& s, TablesPageStore* store) {
    if (s.guardKeptGeneration == store->generation) {
        ++s.guardKeptRecords;
        return true;
    }
    if (s.guardKeepable < 0)
        return false;
    if (s.guardKeptPause > 0) {
        --s.guardKeptPause;
        return false;
    }
    if (s.guardKeepable == 0)
        s.guardKeepable = PrepareGuardCells(x, s) ? 1 : -1;
    if (s.guardKeepable < 0)
        return false;
    auto take = [](const unsigned char* cell, auto* kept) {
        std::memcpy(kept, cell, sizeof *kept);
    };
    if (s.floats)
        EachGuardCell<float>(x, s, take);
    else
        EachGuardCell<double>(x, s, take);
    s.guardKeptGeneration = store->generation;
    s.guardKeptRecords = 1;
    store->keptTotals = x;
    store->putBackTotals = PutBackAllTotals;
    return true;
}

// The run's kept guarded cells back into the guarded tables' planes.  A
// run that puts them back soon after taking them waits longer and longer
// before it takes them again.
void PutBackGuardCells(COMTXI* x, FusedChain& s) {
    auto back = [](unsigned char* cell, const auto* kept) {
        std::memcpy(cell, kept, sizeof *kept);
    };
    if (s.floats)
        EachGuardCell<float>(x, s, back);
    else
        EachGuardCell<double>(x, s, back);
    s.guardKeptGeneration = 0;
    constexpr int32_t ShortStretch = 64, LongestWait = 4096;
    s.guardKeptWait = s.guardKeptRecords < ShortStretch
                          ? std::min(std::max(1, 2 * s.guardKeptWait), LongestWait)
                          : 0;
    s.guardKeptPause = s.guardKeptWait;
}

// A guarded table's cells with codes cv and rv (inside it) raised where
// the run keeps them: the total, the column's and the row's totals and the
// cell, each with its planes together, as RaiseGuarded raises them.
template <int Planes, class Cell>
inline void RaiseGuardCells(unsigned char* cells, int columns, int cv, int rv, const double* adds) {
    constexpr size_t CellBytes = sizeof(Cell) * KeptStride(Planes);
    const KeptAddends a = KeptAddendsOf<Planes, Cell>(adds);
    RaiseKeptEntry<Planes, Cell>(cells, a);
    if (cv != 0)
        RaiseKeptEntry<Planes, Cell>(cells + CellBytes * static_cast<size_t>(cv), a);
    if (rv != 0) {
        unsigned char* const row = cells + CellBytes * static_cast<size_t>(rv * columns);
        RaiseKeptEntry<Planes, Cell>(row, a);
        if (cv != 0)
            RaiseKeptEntry<Planes, Cell>(row + CellBytes * static_cast<size_t>(cv), a);
    }
}

// Guarded table k of the run (from its first member on) raised by a
// walking record: where the run keeps its cells (`kept`), else straight in
// its planes.
inline void RaiseGuard(const FusedChain& s, bool kept, int32_t k, const ResidentTable& t, int cv,
                       int rv, const double* adds) {
    if (!kept) {
        RaiseGuardedOf(s, t, cv, rv, adds);
        return;
    }
    unsigned char* const cells = s.guardKept + s.guardAt[k - s.count];
    if (s.floats) {
        if (s.keptPlanes == 2)
            RaiseGuardCells<2, float>(cells, t.columns, cv, rv, adds);
        else
            RaiseGuardCells<1, float>(cells, t.columns, cv, rv, adds);
    } else if (s.keptPlanes == 3) {
        RaiseGuardCells<3, double>(cells, t.columns, cv, rv, adds);
    } else if (s.keptPlanes == 2) {
        RaiseGuardCells<2, double>(cells, t.columns, cv, rv, adds);
    } else {
        RaiseGuardCells<1, double>(cells, t.columns, cv, rv, adds);
    }
}

// A condition or a jump among the steps a record walks, as the interpreter
// runs it (a condition's truth, then the branch resets the stacks): the
// step the record goes on at.
// Each jump leaves the record's jump register 0 (JumpInWindow), which
// nothing the record walks reads: the walk does that once, after its last
// step, when `jumped`.
inline int32_t WalkControlStep(COMTXI* x, const FoldStep& step, int32_t i, bool& jumped) {
    if (step.kind == FoldStep::Branch) {
        const bool truth = FusedBranchTruth(x, x->branches[step.a]);
        ResetStacks(x);
        if (truth)
            return i + 1;
    }
    jumped = true;
    return step.next;
}

// The codes the lists keep of members from .. to - 1 of a run across
// (from its first entry): the last one's of each axis not yet found.
inline void LastListCodes(const ResidentTable* tables, const int32_t* codes, int32_t from,
                          int32_t to, int& column, int& row) {
    for (int32_t k = to - 1; k >= from && (column == 0 || row == 0); --k) {
        if (column == 0)
            column = codes[tables[k].columnSource];
        if (row == 0)
            row = codes[tables[k].rowSource];
    }
}

// The record walks the steps from the first piece to the last, and on to
// the end of the steps after it, as the instructions would: each condition
// run as its branch runs it, each jump and false condition going on where
// it lands, and the tables under the conditions that hold raising their
// cells; the members' cells were raised at the first piece.  Then the
// lists as the pieces and tables walked leave them (each place the code of
// the last that had one, so they are looked at from the last back), the
// last piece's registers and page used last, and those of the tables
// walked after it.
void WalkSteps(COMTXI* x, FusedChain& s, const double* adds, bool kept) {
    const int32_t* const codes = x->sourceCodes + s.sourceFirst;
    const ResidentTable* const tables = x->residentTables + s.first;
    const FoldStep* const steps = s.foldSteps;
    const int32_t n = s.foldStepCount;
    // The pieces and tables walked, in order.
    int32_t walked[FoldStepsMost];
    int32_t count = 0;
    bool jumped = false;
    for (int32_t i = 0; i < n;) {
        const FoldStep& step = steps[i];
        switch (step.kind) {
        case FoldStep::Piece:
            walked[count++] = i++;
            break;
        case FoldStep::Branch:
        case FoldStep::Jump:
            i = WalkControlStep(x, step, i, jumped);
            break;
        case FoldStep::Options:
            // The settings in force are those it names: nothing changes.
            ++i;
            break;
        case FoldStep::Tables:
            for (int32_t k = step.a; k < step.b; ++k) {
                const ResidentTable& t = tables[k];
                RaiseGuard(s, kept, k, t, codes[t.columnSource], codes[t.rowSource], adds);
            }
            walked[count++] = i++;
            break;
        }
    }
    // The first piece (not among the steps) comes before every step walked;
    // a place that none of them has a code for keeps what the lists kept
    // before it.
    auto members = [&s](int32_t piece, int32_t& from, int32_t& to) {
        from = piece == 0 ? 0 : s.pieceEnds[piece - 1] - s.first;
        to = s.pieceEnds[piece] - s.first;
    };
    int column = 0, row = 0;
    int32_t from, to;
    for (int32_t j = count - 1; j >= 0 && (column == 0 || row == 0); --j) {
        const FoldStep& step = steps[walked[j]];
        if (step.kind == FoldStep::Piece)
            members(step.a, from, to);
        else
            from = step.a, to = step.b;
        LastListCodes(tables, codes, from, to, column, row);
    }
    LastListCodes(tables, codes, 0, s.pieceEnds[0] - s.first, column, row);
    KeepListCodes(x, column, row);
    WalkLeft left;
    FinishLastPiece(x, s, left);
    // The tables walked after the last piece set the registers after it,
    // each that sets them, and the last one's page is the one used last.
    int32_t after = count;
    while (after > 0 && walked[after - 1] > s.lastPieceStep)
        --after;
    for (int32_t j = after; j < count; ++j) {
        const FoldStep& step = steps[walked[j]];
        for (int32_t k = step.a; k < step.b; ++k) {
            const ResidentTable& t = tables[k];
            if (t.registersLive)
                left.MemberRegisters(s.first + k, codes, s.superWeight,
                                     s.weight.kind != WeightKind::None);
        }
        left.PageOfMember(s.first + step.b - 1, codes);
    }
    left.Leave(x);
    if (jumped)
        JumpInWindow(x);
    // Where the last piece's or table's step left the program counter.
    x->pc = steps[walked[count - 1]].target;
}

// The record walks the steps before the first piece as the instructions
// would, raising the tables under the conditions that hold, up to the
// first piece; the lists then keep the last codes of the tables walked.
void WalkLead(COMTXI* x, FusedChain& s, const double* adds, bool kept) {
    const int32_t* const codes = x->sourceCodes + s.sourceFirst;
    const ResidentTable* const tables = x->residentTables + s.first;
    const FoldStep* const steps = s.leadSteps;
    int column = 0, row = 0;
    bool jumped = false;
    for (int32_t i = 0; i < s.leadCount;) {
        const FoldStep& step = steps[i];
        switch (step.kind) {
        case FoldStep::Branch:
        case FoldStep::Jump:
            i = WalkControlStep(x, step, i, jumped);
            break;
        case FoldStep::Tables:
            for (int32_t k = step.a; k < step.b; ++k) {
                const ResidentTable& t = tables[k];
                const int cv = codes[t.columnSource], rv = codes[t.rowSource];
                RaiseGuard(s, kept, k, t, cv, rv, adds);
                if (cv != 0)
                    column = cv;
                if (rv != 0)
                    row = rv;
            }
            ++i;
            break;
        default:
            ++i;
            break;
        }
    }
    KeepListCodes(x, column, row);
    if (jumped)
        JumpInWindow(x);
}

// The record's codes of the run's sources with their offsets, read by the
// run's lanes (its totals are kept, its offsets usable); whether every code
// lies inside every member's table.
template <int Planes, class Cell = double>
inline bool ReadEntryCodes(COMTXI* x, const FusedChain& s, const int16_t* record, KeptOffsets& at) {
    return ReadKeptLanes<Planes, Cell>(*s.keptLanes, s.keptColumns, record, s.sourceCount,
                                       x->sourceCodes + s.sourceFirst, at);
}

// The members' kept cells raised from the codes, by the offsets when they
// were read with them.
template <int Planes, class Cell = double>
inline void RaiseEntry(FusedChain& s, const int32_t* codes, const KeptOffsets& at,
                       const double* adds) {
    if (at.usable)
        RaiseKeptCells<Planes, Cell>(s, codes, at, adds);
    else
        RaiseKeptRecord<Planes, Cell>(s, codes, adds);
}

// The record at the first piece of a run across conditional tables: every
// member's cells raised at once, from the totals the run keeps, when the
// run is resident, every page the record can reach before the last piece
// is held, nothing is pending that would stop the record between the
// pieces (an abort, a truth or operator left on the stacks, which would
// send a condition's instructions one by one; settings in force other than
// those the labels between the pieces name), every addend is not 0 and
// every code lies inside every member's table.
//
// From the steps before the first piece (`lead`) the record is taken only
// when it may walk them and every step after the first piece: it walks
// them first, raising their tables under the conditions that hold, and
// the lists keep those tables' codes where the first piece has none.
FusedStep EnterSuperRun(COMTXI* x, FusedChain& s, TablesView view, const vqvars* vq,
                        bool lead) {
    TablesPageStore* const store = view == TablesSpan ? x->pageStore : nullptr;
    if (store == nullptr || s.keepable < 0 || (vq != nullptr && vq->abortFlag != AbortNone) ||
        x->truthDepth != 0 || x->operatorDepth != 1 || x->operatorStack[1] != 0 ||
        (s.optionSteps && x->lastOptionsId != s.optionsId))
        return FusedStep::OneByOne;
    const uint64_t generation = store->generation;
    if (s.resident != generation) {
        // The pieces on their own make their pages current; until then the
        // look is made every few records only.
        if (s.residentPause > 0) {
            --s.residentPause;
            return FusedStep::OneByOne;
        }
        NoteResident(x, s, store);
        if (s.resident != generation) {
            s.residentPause = 8;
            return FusedStep::OneByOne;
        }
    }
    if (s.gapHeld != generation) {
        // A page comes into the store only with a new generation.
        if (s.gapRefused == generation)
            return FusedStep::OneByOne;
        if (!GapPagesHeld(store, s)) {
            s.gapRefused = generation;
            return FusedStep::OneByOne;
        }
        s.gapHeld = generation;
    }
    const int16_t* record = x->data + x->recordBase;
    const double w = WeightOf(s.weight, record);
    double adds[3];
    IncrementAddends(w, s.weight.target, OldZeroRules(vq), adds);
    if (adds[0] == 0 || adds[1] == 0 || adds[2] == 0 || !TryKeptTotals(s, store))
        return FusedStep::OneByOne;
    if (s.keepable == 0)
        s.keepable = PrepareKeptTotals(x, s) ? 1 : -1;
    KeptOffsets at;
    at.usable = false;
    if (s.keptGeneration == generation && s.keptLanes != nullptr && KeptOffsetsUsable(s)) {
        // The usual record: its codes read side by side with their
        // offsets, as the run's kept pass from the slot reads them.
        at.usable = true;
        const bool inside = s.floats
                                ? (s.keptPlanes == 2 ? ReadEntryCodes<2, float>(x, s, record, at)
                                                     : ReadEntryCodes<1, float>(x, s, record, at))
                            : s.keptPlanes == 3 ? ReadEntryCodes<3>(x, s, record, at)
                            : s.keptPlanes == 2 ? ReadEntryCodes<2>(x, s, record, at)
                                                : ReadEntryCodes<1>(x, s, record, at);
        if (!inside)
            return FusedStep::OneByOne;
    } else if (s.keepable < 0 || !ReadCodesInsideAll(x, s, record)) {
        return FusedStep::OneByOne;
    }
    if (s.keptGeneration != generation) {
        // The pieces' own kept totals back into their cells first: the run
        // takes its totals from the cells.
        for (int32_t c = 0; c < x->chainCount; ++c) {
            FusedChain& r = x->chains[c];
            if (r.superRun == 0 || &x->chains[r.superRun - 1] != &s || r.keptGeneration == 0)
                continue;
            if (r.keptGeneration == generation)
                PutBackTotals(x, r);
            r.keptGeneration = 0;
        }
        if (!KeepTotals(x, s, store))
            return FusedStep::OneByOne;
    }
    s.superWeight = w;
    const bool walk = MayWalkSteps(x, s, store, record);
    if (lead && !walk)
        return FusedStep::OneByOne;
    const int32_t* const codes = x->sourceCodes + s.sourceFirst;
    const bool keptGuards = walk && KeepGuardCells(x, s, store);
    if (lead)
        WalkLead(x, s, adds, keptGuards);
    if (s.floats) {
        if (s.keptPlanes == 2)
            RaiseEntry<2, float>(s, codes, at, adds);
        else
            RaiseEntry<1, float>(s, codes, at, adds);
    } else if (s.keptPlanes == 3) {
        RaiseEntry<3>(s, codes, at, adds);
    } else if (s.keptPlanes == 2) {
        RaiseEntry<2>(s, codes, at, adds);
    } else {
        RaiseEntry<1>(s, codes, at, adds);
    }
    if (!walk) {
        FinishPiece(x, s, 0);
        return FusedStep::Done;
    }
    // The walk leaves the lists as the first piece and every step after it
    // leave them.
    WalkSteps(x, s, adds, keptGuards);
    return FusedStep::Beyond;
}
} // namespace

FusedStep RunSuperPiece(COMTXI* x, int32_t superRun, int32_t piece, TablesView view,
                        const vqvars* vq) {
    FusedChain& s = x->chains[superRun - 1];
    if (piece > 0) {
        // The run raised this record's cells at its first piece: every
        // record that reaches this piece passed that one on its way here.
        if (s.superNext != piece) {
            s.superNext = 0;
            return FusedStep::OneByOne;
        }
        FinishPiece(x, s, piece);
        s.superNext = piece + 1 < s.pieceCount ? piece + 1 : 0;
        return FusedStep::Done;
    }
    s.superNext = 0;
    if (piece < 0) {
        // The first step before the first piece: the record is taken only
        // through to the end of the walk; otherwise the steps and the
        // first piece go as they would.
        return s.leadSteps != nullptr && EnterSuperRun(x, s, view, vq, true) == FusedStep::Beyond
                   ? FusedStep::Beyond
                   : FusedStep::OneByOne;
    }
    if (const FusedStep taken = EnterSuperRun(x, s, view, vq, false);
        taken != FusedStep::OneByOne) {
        s.superNext = taken == FusedStep::Done ? 1 : 0;
        return taken;
    }
    // The pieces go their own way: the run's totals back into the cells.
    if (s.keptGeneration != 0) {
        TablesPageStore* const store = x->pageStore;
        if (store != nullptr && s.keptGeneration == store->generation)
            PutBackTotals(x, s);
        s.keptGeneration = 0;
    }
    return FusedStep::OneByOne;
}

namespace {
// The weight of a record and its addends as the straight ways raise cells
// by them (see StraightAddends), worked out once for the tables of a walk
// that read the same weight into the same register.
struct WalkWeight {
    const FusedWeight* of = nullptr;
    double w = 0;
    double adds[3] = {};

    const double* Of(const FusedWeight& weight, const int16_t* record, const vqvars* vq) {
        if (of == nullptr || !SameWeight(*of, weight)) {
            of = &weight;
            w = WeightOf(weight, record);
            IncrementAddends(w, weight.target, OldZeroRules(vq), adds);
            StraightAddends(adds);
        }
        return adds;
    }
};

// What a walk's lone table k needs to raise its cells straight, taken
// once its pages are placed resident in the store's generation.
void TakeWalkLone(const COMTXI* x, int32_t k, uint64_t generation, WalkLone& e) {
    const FusedIncrement& f = x->fused[k];
    const ResidentTable& t = x->residentTables[k];
    e.generation = generation;
    for (int p = 0; p < 3; ++p)
        e.plane[p] = t.plane[p];
    e.columnWord = f.columnWord;
    e.rowWord = f.rowWord;
    e.columnLeft = static_cast<uint8_t>(f.columnLeft);
    e.columnRight = static_cast<uint8_t>(f.columnRight);
    e.rowLeft = static_cast<uint8_t>(f.rowLeft);
    e.rowRight = static_cast<uint8_t>(f.rowRight);
    e.columnCodes = f.columnCodes;
    e.rowCodes = f.rowCodes;
    e.columns = f.columns;
    e.rows = f.rows;
    e.stride = t.columns;
    e.planes = t.planes;
    e.floats = x->links[k].floats;
    e.registersDead = f.registersDead;
    e.straight = t.cutPlanes == 0;
}

// The cells of a walk's lone table with codes cv and rv (inside it),
// raised in planes that no page end cuts, as RaiseGuarded raises them.
template <class Cell>
inline void RaiseLone(const WalkLone& e, int cv, int rv, const double* adds) {
    size_t cells[4];
    const size_t c = sizeof(Cell) * static_cast<size_t>(cv);
    const size_t rowStart = sizeof(Cell) * static_cast<size_t>(rv * e.stride);
    const int n = CellsOfCodes(c, rowStart, cv, rv, cells);
    for (int p = 0; p < e.planes; ++p) {
        unsigned char* const plane = e.plane[p];
        const Cell add = static_cast<Cell>(adds[p]);
        for (int i = 0; i < n; ++i)
            AddToCell(plane + cells[i], add);
    }
}

// Lone table k of a walk (step i) raised straight in its planes, with what
// its increment leaves besides (the lists, the registers when they are
// live, the page used last) held in `left`, when its pages sit changed and
// stamped in the store, the record raises some plane (addends of 0 go in as
// -0.0, which changes no cell) and its codes lie inside it; false, with
// nothing done, otherwise.  No run keeps its cells outside the pages.
bool RaiseLoneResident(COMTXI* x, const BranchWalk& w, int32_t i, int32_t k, const vqvars* vq,
                       WalkWeight& weight, WalkLeft& left) {
    TablesPageStore* const store = x->pageStore;
    if (store == nullptr)
        return false;
    WalkLone& e = w.lone[i];
    if (e.generation != store->generation) {
        if (x->links == nullptr || !x->links[k].plain || !PagesCurrent(x, store, k, k + 1))
            return false;
        PlaceResident(x, store, k, k + 1);
        TakeWalkLone(x, k, store->generation, e);
    }
    const int16_t* record = x->data + x->recordBase;
    const int column =
        static_cast<uint16_t>(static_cast<uint16_t>(record[e.columnWord]) << e.columnLeft) >>
        e.columnRight;
    const int row =
        static_cast<uint16_t>(static_cast<uint16_t>(record[e.rowWord]) << e.rowLeft) >> e.rowRight;
    const bool hasColumn = column >= 1 && column <= e.columnCodes;
    const bool hasRow = row >= 1 && row <= e.rowCodes;
    if ((hasColumn && column >= e.columns) || (hasRow && row >= e.rows))
        return false;
    const FusedIncrement& f = x->fused[k];
    const double* const adds = weight.Of(f.weight, record, vq);
    const int top = HighestRaisedPlane(adds, e.planes);
    if (top < 0)
        return false;
    const int cv = hasColumn ? column : 0, rv = hasRow ? row : 0;
    left.Lists(cv, rv);
    if (!e.registersDead)
        left.Registers(f, weight.w, hasColumn, hasRow);
    if (!e.straight) {
        if (e.floats)
            RaiseGuarded<float>(x->residentTables[k], cv, rv, adds);
        else
            RaiseGuarded<double>(x->residentTables[k], cv, rv, adds);
    } else if (e.floats) {
        RaiseLone<float>(e, cv, rv, adds);
    } else {
        RaiseLone<double>(e, cv, rv, adds);
    }
    left.PageOfCell(k, rv, cv, top);
    return true;
}

// A run of a walk that keeps its totals in the store's generation, its
// cells raised straight with what its members leave held in `left`; false,
// with nothing raised, when it goes its own way (RunFusedChain).
bool RaiseKeptInWalk(COMTXI* x, FusedChain& r, const vqvars* vq, WalkWeight& weight,
                     WalkLeft& left) {
    const TablesPageStore* const store = x->pageStore;
    if (store == nullptr || r.superRun != 0 || r.lists || r.keptGeneration != store->generation ||
        (r.guardOf != 0 && x->chains[r.guardOf - 1].guardKeptGeneration != 0))
        return false;
    const int16_t* record = x->data + x->recordBase;
    const double* const adds = weight.Of(r.weight, record, vq);
    return RaiseKeptFromSlot(x, r, record, weight.w, adds, left);
}
} // namespace

FusedStep RunBranchWalk(COMTXI* x, const BranchWalk& w, int32_t from, TablesView view,
                        const vqvars* vq, int32_t* at) {
    const FoldStep* const steps = w.steps;
    // Each jump leaves the record's jump register 0 (JumpInWindow), which
    // nothing between reads: once for the walk is the same.
    bool jumped = false;
    WalkWeight weight;
    WalkLeft left;
    for (int32_t i = from; i < w.count;) {
        const FoldStep& step = steps[i];
        switch (step.kind) {
        case FoldStep::Branch: {
            // As the branch runs it: a false condition's jump leaves the
            // program counter at its 56.
            const FusedBranch& b = x->branches[step.a];
            if (step.b != 0) {
                // A constant false: its truth pushed, the stacks reset.
                x->truth = 0;
                x->truthStack[1] = 0;
                ResetStacks(x);
            } else {
                // A condition of several steps may read the registers.
                if (b.one == BranchSteps)
                    left.Leave(x);
                const bool truth = FusedBranchTruth(x, b);
                ResetStacks(x);
                if (truth) {
                    ++i;
                    break;
                }
            }
            x->pc = b.branch;
            jumped = true;
            i = step.next;
            break;
        }
        case FoldStep::Jump:
            x->pc = step.target;
            jumped = true;
            i = step.next;
            break;
        case FoldStep::Tables: {
            x->pc = step.target;
            if (view == TablesSpan &&
                (step.b != 0 ? RaiseLoneResident(x, w, i, step.a, vq, weight, left)
                             : RaiseKeptInWalk(x, x->chains[step.a], vq, weight, left))) {
                ++i;
                break;
            }
            left.Leave(x);
            weight.of = nullptr;
            FusedStep taken;
            if (step.b != 0) {
                FusedIncrement& f = x->fused[step.a];
                taken = RunFusedIncrement(x, f, view, vq);
                *at = f.increment;
            } else {
                taken = RunFusedChain(x, x->chains[step.a], view, vq, at);
            }
            if (taken != FusedStep::Done) {
                if (jumped)
                    JumpInWindow(x);
                return taken;
            }
            ++i;
            break;
        }
        default:
            // The settings a label names are those in force: nothing
            // changes.
            ++i;
            break;
        }
    }
    left.Leave(x);
    if (jumped)
        JumpInWindow(x);
    return FusedStep::Done;
}

// A guarded table's own increment is about to run (its record does not
// walk): the cells the run across keeps of its guarded tables go back into
// their pages first.  Kept in an older generation they are already back.
void PutBackGuardsOf(COMTXI* x, int32_t run) {
    FusedChain& s = x->chains[run - 1];
    const TablesPageStore* const store = x->pageStore;
    if (store != nullptr && s.guardKeptGeneration == store->generation)
        PutBackGuardCells(x, s);
    s.guardKeptGeneration = 0;
}

namespace {
// Member k of the run as its own step, from where its instructions start.
// Done lets the run go on; otherwise the member's increment is where the
// run stopped.
FusedStep RunMemberAlone(COMTXI* x, const FusedChain& r, int32_t k, TablesView view,
                         const vqvars* vq, int32_t* at) {
    FusedIncrement& f = x->fused[k];
    // A member after the end of a joined window starts where that window's
    // increments start.
    const int32_t after = k == r.first ? r.start : x->fused[k - 1].end;
    x->pc = k != r.first && x->code[after] == 106 ? JoinedWindowStart(x->code, after) : after;
    const FusedStep step = RunFusedIncrement(x, f, view, vq);
    if (step != FusedStep::Done)
        *at = f.increment;
    return step;
}

// A run of increments as its members one after another, each the
// straightest way it can go.
[[gnu::noinline]] FusedStep RunChainMembers(COMTXI* x, FusedChain& r, TablesView view,
                                            const vqvars* vq, int32_t* at) {
    const int16_t* record = x->data + x->recordBase;
    TablesPageStore* const store = view == TablesSpan ? x->pageStore : nullptr;
    const bool oldZeroRules = OldZeroRules(vq);
    // The weight and the addends, once for the run when its members share
    // the weight.
    double w = 1.0;
    double adds[3] = {};
    bool none[4] = {}; // by a table's planes: every addend 0
    if (r.oneWeight) {
        w = WeightOf(r.weight, record);
        IncrementAddends(w, r.weight.target, oldZeroRules, adds);
        none[1] = adds[0] == 0;
        none[2] = none[1] && adds[1] == 0;
        none[3] = none[2] && adds[2] == 0;
    }
    const int32_t last = r.first + r.count;
    // The plain members of a resident chain raise their cells straight when
    // they share the weight; addends of 0 go in as -0.0, which changes no
    // cell.
    const bool straight = r.plain && store != nullptr && r.oneWeight;
    const bool zeros = straight && StraightAddends(adds);
    int32_t* sourceCodes = nullptr; // the record's codes of the sources, once read
    // A resident run whose every code lies in every member's table raises
    // the totals it keeps once, when it may keep them; any other record puts
    // them back first and goes on as below.
    if (straight && r.resident == store->generation && TryKeptTotals(r, store)) {
        if (r.keepable == 0)
            r.keepable = PrepareKeptTotals(x, r) ? 1 : -1;
        if (r.keepable > 0) {
            sourceCodes = x->sourceCodes + r.sourceFirst;
            if (ReadCodesInsideAll(x, r, record) &&
                (r.keptGeneration == store->generation || KeepTotals(x, r, store))) {
                RunKept(x, r, sourceCodes, w, adds);
                return FusedStep::Done;
            }
        }
    }
    if (r.keptGeneration != 0) {
        if (store != nullptr && r.keptGeneration == store->generation)
            PutBackTotals(x, r);
        r.keptGeneration = 0;
    }
    for (int32_t k = r.first; k < last; ++k) {
        if (straight && x->links[k].plain && r.resident == store->generation) {
            if (sourceCodes == nullptr)
                sourceCodes = ReadSourceCodes(x, r, record);
            k = r.floats ? RunResident<float>(x, r, sourceCodes, w, adds, zeros, k)
                         : RunResident<double>(x, r, sourceCodes, w, adds, zeros, k);
            if (k == last)
                break;
        }
        FusedIncrement& f = x->fused[k];
        FusedLink& l = x->links[k];
        if (store != nullptr && l.direct) {
            const IncrementCodes codes = ReadCodes(record, l);
            const int cv = codes.column, rv = codes.row;
            const bool hasColumn = codes.hasColumn, hasRow = codes.hasRow;
            const size_t page = static_cast<size_t>(l.firstPage);
            const size_t lastPage = page + (l.twoPages ? 1 : 0);
            // Codes inside the table and its pages resident: no page is
            // loaded or written here, and no code is dropped.  This run's
            // totals went back above, and no run that keeps its totals
            // shares the member's table, so other runs' totals stay kept.
            if ((!hasColumn || cv < l.columns) && (!hasRow || rv < l.rows) &&
                lastPage < store->pageSlot.size() && store->pageSlot[page] >= 0 &&
                store->pageSlot[lastPage] >= 0) {
                double wk = w;
                double own[3];
                const double* a = adds;
                bool nothing = none[l.planes];
                if (!r.oneWeight) {
                    wk = WeightOf(f.weight, record);
                    IncrementAddends(wk, f.weight.target, oldZeroRules, own);
                    a = own;
                    nothing = true;
                    for (int p = 0; p < l.planes; ++p)
                        nothing &= own[p] == 0;
                }
                KeepCodes(x, f, codes, wk, l.registersDead);
                int32_t cells[4];
                const int n = nothing ? -1 : IncrementCells(l, hasColumn, cv, hasRow, rv, cells);
                if (n < 0)
                    continue;
                if (!l.twoPages) {
                    unsigned char* bytes = PageStoreChangeBeside(store, l.firstPage, &l.hint);
                    if (bytes != nullptr)
                        RaiseInOnePage(l, reinterpret_cast<int16_t*>(bytes) + l.pageOffset, a,
                                       cells, n);
                    continue;
                }
                // Both pages resident, so neither can fail; a cell across
                // the page end leaves the pages untouched and the member
                // goes on as its own step.
                const CellsRaised raised =
                    l.kind <= 2 ? RaiseInTwoPages<true>(store, f, true, a, cells, n)
                                : RaiseInTwoPages<false>(store, f, true, a, cells, n);
                if (raised == CellsRaised::All)
                    continue;
            }
        }
        if (const FusedStep step = RunMemberAlone(x, r, k, view, vq, at); step != FusedStep::Done)
            return step;
    }
    if (r.plain && store != nullptr && r.resident != store->generation)
        NoteResident(x, r, store);
    return FusedStep::Done;
}

} // namespace

namespace {
// Each byte with its bits in the opposite order.
struct ByteReversals {
    uint8_t of[256];
};
constexpr ByteReversals MakeByteReversals() {
    ByteReversals r{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            if ((b >> i & 1) != 0)
                r.of[b] |= static_cast<uint8_t>(0x80 >> i);
    return r;
}
inline constexpr ByteReversals TheByteReversals = MakeByteReversals();

// A record word with its bits in the opposite order.
inline uint64_t ReversedWord(int16_t w) {
    const unsigned u = static_cast<uint16_t>(w);
    return uint64_t{TheByteReversals.of[u & 0xFFu]} << 8 | TheByteReversals.of[u >> 8];
}

// The codes of a source of a run with multi-coded members as a mask, bit k
// for code k: a single code inside its codes, or each set bit of a field.
inline uint64_t SourceMask(const FusedCodeSource& c, const int16_t* record) {
    if (!c.fromBits) {
        const int v =
            static_cast<uint16_t>(static_cast<uint16_t>(record[c.word]) << c.left) >> c.right;
        return v >= 1 && v <= c.codes ? uint64_t{1} << v : 0;
    }
    const int16_t* const at = record + c.word;
    if (c.codes >= 1 && c.codes <= 8 && c.left + c.codes <= 32) {
        // A field of at most eight codes lies in one word or two: its bits
        // taken from the first word's top (code 1 the highest of them) and
        // turned round by one lookup, rather than two lookups a word.
        const uint32_t second = c.left + c.codes > 16 ? static_cast<uint16_t>(at[1]) : 0u;
        const uint32_t words = uint32_t{static_cast<uint16_t>(at[0])} << 16 | second;
        const uint32_t field = words << c.left >> (32 - c.codes);
        return uint64_t{TheByteReversals.of[field << (8 - c.codes)]} << 1;
    }
    // The field's words with their bits turned round, the first word's
    // lowest: code k is then bit left + k - 1.  Two small lookups a word
    // cost less than turning round the 64 bits of all four words.
    const int words = (c.left + c.codes + 15) / 16;
    uint64_t bits = ReversedWord(at[0]);
    for (int i = 1; i < words; ++i)
        bits |= ReversedWord(at[i]) << (16 * i);
    return (bits >> c.left << 1) & ((uint64_t{2} << c.codes) - 2);
}

// Whether every code of a mask lies below n.
inline bool MaskBelow(uint64_t mask, int n) {
    return n >= 64 || (mask >> n) == 0;
}

// The cells of the rows of `rows` of a resident member, row by row: the
// columns' bytes from a row's start are `columns` (`nc` of them).  Float
// cells take each addend narrowed.
template <class Cell>
[[gnu::noinline]] void RaiseListRows(const ResidentTable& t, int nc, const size_t* columns,
                                     uint64_t rows, const double* adds) {
    const size_t rowBytes = sizeof(Cell) * static_cast<size_t>(t.columns);
    for (int p = 0; p < t.planes; ++p) {
        const Cell add = static_cast<Cell>(adds[p]);
        for (uint64_t r = rows; r != 0; r &= r - 1) {
            const size_t row = rowBytes * static_cast<size_t>(__builtin_ctzll(r));
            for (int j = 0; j < nc; ++j) {
                const size_t at = row + columns[j];
                AddToCell(PlaneCell(t, p, at), add);
            }
        }
    }
}

// The number of codes of a mask, with no loop (the count instruction is
// not among the target's): a loop over the codes ends at a different place
// record after record.
inline int CodeCount(uint64_t mask) {
    mask -= (mask >> 1) & 0x5555555555555555;
    mask = (mask & 0x3333333333333333) + ((mask >> 2) & 0x3333333333333333);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<int>((mask * 0x0101010101010101) >> 56);
}

// The cells of a resident member with these codes: rows 0 and the listed
// ones by columns 0 and the listed ones, in every plane.  Their places are
// worked out once, then each plane raises them in turn.
template <class Cell>
void RaiseListCells(const ResidentTable& table, uint64_t columns, uint64_t rows,
                    const double* adds) {
    // Through a copy: the cells are reached through byte pointers, which
    // may alias the member.
    const ResidentTable t = table;
    // Bytes from a plane's start: first of the cells in row 0, then of each
    // listed row's cells after them.
    constexpr int Most = 160;
    size_t cells[Most];
    int n = 0;
    cells[n++] = 0;
    for (uint64_t c = columns; c != 0; c &= c - 1)
        cells[n++] = sizeof(Cell) * static_cast<size_t>(__builtin_ctzll(c));
    const int perRow = n;
    const size_t rowBytes = sizeof(Cell) * static_cast<size_t>(t.columns);
    for (uint64_t r = rows; r != 0; r &= r - 1) {
        if (n + perRow > Most) {
            // More cells than the places hold: row by row.
            RaiseListRows<Cell>(t, perRow, cells, r, adds);
            break;
        }
        const size_t row = rowBytes * static_cast<size_t>(__builtin_ctzll(r));
        for (int j = 0; j < perRow; ++j)
            cells[n + j] = row + cells[j];
        n += perRow;
    }
    for (int p = 0; p < t.planes; ++p) {
        const Cell add = static_cast<Cell>(adds[p]);
        if (!PlaneCut(t, p)) {
            unsigned char* const plane = t.plane[p];
            for (int i = 0; i < n; ++i)
                AddToCell(plane + cells[i], add);
        } else {
            // A plane a page end cuts.
            for (int i = 0; i < n; ++i)
                AddToCell(CutPlaneCell(t, p, cells[i]), add);
        }
    }
}

// The codes of `mask` from the `done`-th on into the list, and `done` set
// to their number when that is more.
inline void ListTail(int16_t* list, uint64_t mask, int& done) {
    const int n = CodeCount(mask);
    if (n <= done)
        return;
    int i = 0;
    for (; mask != 0; mask &= mask - 1, ++i)
        if (i >= done)
            list[i] = static_cast<int16_t>(__builtin_ctzll(mask));
    done = n;
}

// The page of the last cell member k raised straight as the page used
// last (for a table over a page end, the highest cell of the last plane
// the addends raise); none when they raise no plane.
void NoteListLastPage(COMTXI* x, const FusedChain& r, int32_t k, const double* adds) {
    const uint64_t* const masks = r.sourceMasks;
    const ResidentTable& t = x->residentTables[k];
    const uint64_t cm = masks[t.columnSource], rm = masks[t.rowSource];
    const int top = HighestRaisedPlane(adds, x->links[k].planes);
    if (top < 0)
        return;
    NoteLastPageOfCell(x, k, rm != 0 ? 63 - __builtin_clzll(rm) : 0,
                       cm != 0 ? 63 - __builtin_clzll(cm) : 0, top);
}

// The same after a record of a run that keeps its totals, from the page
// worked out when the run took them.
void NoteKeptListLastPage(COMTXI* x, const FusedChain& r, const double* adds) {
    const KeptCell& c = r.keptCells[r.count - 1];
    const uint64_t rm = r.sourceMasks[c.rowSource], cm = r.sourceMasks[c.columnSource];
    if (SlotPage at; KeptLastPage(x, r, rm != 0 ? 63 - __builtin_clzll(rm) : 0,
                                  cm != 0 ? 63 - __builtin_clzll(cm) : 0, adds, at))
        NoteLastSlotPage(x->pageStore, at);
}

// After members from .. to - 1 raised straight: the lists as they leave
// them one after another (each place holds the code of the last member
// whose list reaches it), and the page used last.
void EndListStretch(COMTXI* x, const FusedChain& r, int32_t from, int32_t to,
                    const double* adds) {
    const uint64_t* const masks = r.sourceMasks;
    int most = 0; // the most codes of any source
    for (int32_t i = 0; i < r.sourceCount; ++i)
        most = std::max(most, CodeCount(masks[i]));
    int rows = 0, columns = 0;
    // No member lists more codes than the source with the most: once both
    // lists are that long, the members before change nothing.
    for (int32_t k = to - 1; k >= from && (rows < most || columns < most); --k) {
        const ResidentTable& t = x->residentTables[k];
        ListTail(x->rows, masks[t.rowSource], rows);
        ListTail(x->columns, masks[t.columnSource], columns);
    }
    NoteListLastPage(x, r, to - 1, adds);
}

// The same after every member of a run that keeps its totals: a source
// that a later member reads too lists nothing more, so each source is
// looked at once, by its last member; the earliest first, each one's codes
// written over what the ones before left.
void EndListRun(COMTXI* x, const FusedChain& r, const double* adds) {
    const uint64_t* const masks = r.sourceMasks;
    const int32_t* const order = r.listOrder;
    const int32_t* const columns = order + r.listOrderRows;
    uint64_t all = 0;
    for (int32_t i = 0; i < r.sourceCount; ++i)
        all |= masks[i];
    // Both lists' first places in registers, each source's codes blended
    // in by `blend`, from the last member back.
    const auto inRegisters = [&](auto blend) {
        __m128i rows = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x->rows));
        for (int32_t i = r.listOrderRows - 1; i >= 0; --i)
            rows = blend(rows, static_cast<unsigned>(masks[order[i]] >> 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x->rows), rows);
        __m128i cols = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x->columns));
        for (int32_t i = r.listOrderColumns - 1; i >= 0; --i)
            cols = blend(cols, static_cast<unsigned>(masks[columns[i]] >> 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x->columns), cols);
        NoteKeptListLastPage(x, r, adds);
    };
    if ((all >> 9) == 0) {
        // No code above 8.
        inRegisters([](__m128i list, unsigned codes) { return ListShortCodes(list, codes); });
        return;
    }
    if ((all >> 17) == 0) {
        // No code above 16: the lists stay in registers as long as none
        // holds more than eight codes.
        bool few = true;
        for (int32_t i = 0; i < r.sourceCount; ++i)
            few &= ShortCodeCount(static_cast<unsigned>(masks[i] >> 1)) <= 8;
        if (few) {
            inRegisters(
                [](__m128i list, unsigned codes) { return ListShortCodes16(list, codes); });
            return;
        }
    }
    // A mask's bit k is code k.
    const int32_t rows = r.listOrderRows, cols = r.listOrderColumns;
    ListCodesInTurn(x->rows, rows, [&](int i) { return masks[order[rows - 1 - i]] >> 1; });
    ListCodesInTurn(x->columns, cols, [&](int i) { return masks[columns[cols - 1 - i]] >> 1; });
    NoteKeptListLastPage(x, r, adds);
}

// Whether every source's codes lie below its limit, that is inside every
// member's table.
bool MasksInsideAll(const FusedChain& r) {
    bool inside = true;
    for (int32_t i = 0; i < r.sourceCount; ++i)
        inside &= MaskBelow(r.sourceMasks[i], r.keptLimit[i]);
    return inside;
}

// A record of a run with multi-coded members that keeps its totals and own
// cells: the grand totals once, each source's total of each of its codes
// once, then each member's own cells (its listed rows by its listed
// columns); then the registers of the members that set them and the lists
// and page used last as the members one after another leave them.  A field
// of bits lists each code once, so no own cell is raised twice and every
// total gets the additions the members' totals would get, in the same
// order.  Every code lies inside every member's table.
template <int Planes, class Cell = double>
void RunKeptListRecord(COMTXI* x, FusedChain& r, double w, const double* adds) {
    constexpr int Stride = KeptStride(Planes);
    constexpr size_t CellBytes = sizeof(Cell) * Stride;
    const KeptAddends entryAdds = KeptAddendsOf<Planes, Cell>(adds);
    unsigned char* const kept = reinterpret_cast<unsigned char*>(r.kept);
    const uint64_t* const masks = r.sourceMasks;
    ++r.keptRecords;
    RaiseKeptEntry<Planes, Cell>(kept, entryAdds);
    for (int32_t i = 0; i < r.sourceCount; ++i) {
        unsigned char* const totals = kept + sizeof(Cell) * static_cast<size_t>(r.keptAt[i]);
        for (uint64_t m = masks[i]; m != 0; m &= m - 1)
            RaiseKeptEntry<Planes, Cell>(
                totals + CellBytes * static_cast<size_t>(__builtin_ctzll(m)), entryAdds);
    }
    // Code k is bit k of its mask: a member's row k and column k.
    const KeptCell* const cells = r.keptCells;
    for (int32_t i = 0; i < r.count; ++i) {
        const KeptCell& c = cells[i];
        const uint64_t columns = masks[c.columnSource];
        const size_t rowBytes = CellBytes * static_cast<size_t>(c.columns);
        for (uint64_t rows = columns != 0 ? masks[c.rowSource] : 0; rows != 0; rows &= rows - 1) {
            unsigned char* const row = c.own + rowBytes * static_cast<size_t>(__builtin_ctzll(rows));
            for (uint64_t m = columns; m != 0; m &= m - 1)
                RaiseKeptEntry<Planes, Cell>(
                    row + CellBytes * static_cast<size_t>(__builtin_ctzll(m)), entryAdds);
        }
    }
    const ResidentTable* const tables = x->residentTables;
    for (int32_t i = 0; i < r.keptLiveCount; ++i) {
        const int32_t k = r.keptLive[i];
        const ResidentTable& t = tables[k];
        SetFusedRegisters(x, x->fused[k], w, CodeCount(masks[t.columnSource]),
                          CodeCount(masks[t.rowSource]));
    }
    EndListRun(x, r, adds);
}

void RunKeptLists(COMTXI* x, FusedChain& r, double w, const double* adds) {
    if (r.floats) {
        if (r.keptPlanes == 2)
            RunKeptListRecord<2, float>(x, r, w, adds);
        else
            RunKeptListRecord<1, float>(x, r, w, adds);
    } else if (r.keptPlanes == 3)
        RunKeptListRecord<3>(x, r, w, adds);
    else if (r.keptPlanes == 2)
        RunKeptListRecord<2>(x, r, w, adds);
    else
        RunKeptListRecord<1>(x, r, w, adds);
}

// A run with multi-coded members: while the run is resident, it keeps its
// totals once while every code lies in every member's table (see
// RunKeptListRecord); otherwise each plain member
// whose codes lie inside its table raises its cells straight from the codes
// of the run's sources, read once, and every other member goes as its own
// step.  Kept out of line, so that the usual record of a single-coded run
// does not pay for its registers at each call.
[[gnu::noinline]] FusedStep RunListChain(COMTXI* x, FusedChain& r, TablesView view,
                                         const vqvars* vq, int32_t* at) {
    const int16_t* record = x->data + x->recordBase;
    TablesPageStore* const store = view == TablesSpan ? x->pageStore : nullptr;
    double w = 1.0;
    double adds[3] = {};
    if (r.oneWeight) {
        w = WeightOf(r.weight, record);
        IncrementAddends(w, r.weight.target, OldZeroRules(vq), adds);
    }
    // Addends of 0 go in as -0.0, which changes no cell; a member they
    // raise no plane of goes as its own step.
    const bool straight = r.plain && store != nullptr && r.oneWeight;
    const bool zeros = straight && StraightAddends(adds);
    if (straight && r.resident == store->generation) {
        const FusedCodeSource* const sources = x->codeSources + r.sourceFirst;
        for (int32_t i = 0; i < r.sourceCount; ++i)
            r.sourceMasks[i] = SourceMask(sources[i], record);
        if (TryKeptTotals(r, store)) {
            if (r.keepable == 0)
                r.keepable = PrepareKeptTotals(x, r) ? 1 : -1;
            if (r.keepable > 0 && MasksInsideAll(r) &&
                (r.keptGeneration == store->generation || KeepTotals(x, r, store))) {
                RunKeptLists(x, r, w, adds);
                return FusedStep::Done;
            }
        }
    }
    // Any other record puts the kept totals back first.
    if (r.keptGeneration != 0) {
        if (store != nullptr && r.keptGeneration == store->generation)
            PutBackTotals(x, r);
        r.keptGeneration = 0;
    }
    const int32_t last = r.first + r.count;
    int32_t stretch = -1; // the first member of the stretch raised straight
    for (int32_t k = r.first; k < last; ++k) {
        // A member run as its own step may move pages: the run is then no
        // longer resident.
        if (straight && r.resident == store->generation) {
            const ResidentTable& t = x->residentTables[k];
            const uint64_t cm = r.sourceMasks[t.columnSource], rm = r.sourceMasks[t.rowSource];
            if (t.planes != 0 && MaskBelow(cm, t.columns) && MaskBelow(rm, t.rows) &&
                (!zeros || HighestRaisedPlane(adds, t.planes) >= 0)) {
                if (stretch < 0)
                    stretch = k;
                if (t.registersLive)
                    SetFusedRegisters(x, x->fused[k], w, CodeCount(cm), CodeCount(rm));
                if (r.floats)
                    RaiseListCells<float>(t, cm, rm, adds);
                else
                    RaiseListCells<double>(t, cm, rm, adds);
                continue;
            }
        }
        if (stretch >= 0) {
            EndListStretch(x, r, stretch, k, adds);
            stretch = -1;
        }
        if (const FusedStep step = RunMemberAlone(x, r, k, view, vq, at); step != FusedStep::Done)
            return step;
    }
    if (stretch >= 0)
        EndListStretch(x, r, stretch, last, adds);
    if (r.plain && store != nullptr && r.resident != store->generation)
        NoteResident(x, r, store);
    return FusedStep::Done;
}
} // namespace

FusedStep RunFusedChain(COMTXI* x, FusedChain& r, TablesView view, const vqvars* vq, int32_t* at) {
    if (r.superRun != 0) {
        if (const FusedStep taken = RunSuperPiece(x, r.superRun, r.superPiece, view, vq);
            taken != FusedStep::OneByOne)
            return taken;
    }
    if (r.guardOf != 0 && x->chains[r.guardOf - 1].guardKeptGeneration != 0)
        PutBackGuardsOf(x, r.guardOf);
    if (r.lists)
        return RunListChain(x, r, view, vq, at);
    const int16_t* record = x->data + x->recordBase;
    TablesPageStore* const store = view == TablesSpan ? x->pageStore : nullptr;
    // The usual record of a run that keeps its totals in this generation of
    // the store (so it is resident, and its members share the weight):
    // every code inside every member's table.  Addends of 0 (a weight of 0
    // raises the count plane alone) go in as -0.0, which changes no cell.
    if (store != nullptr && r.keptGeneration == store->generation) {
        const double w = WeightOf(r.weight, record);
        double adds[3];
        IncrementAddends(w, r.weight.target, OldZeroRules(vq), adds);
        StraightAddends(adds);
        const bool done =
            r.floats ? (r.keptPlanes == 2 ? RunKeptFromSlot<2, float>(x, r, record, w, adds)
                                          : RunKeptFromSlot<1, float>(x, r, record, w, adds))
            : r.keptPlanes == 3 ? RunKeptFromSlot<3>(x, r, record, w, adds)
            : r.keptPlanes == 2 ? RunKeptFromSlot<2>(x, r, record, w, adds)
                                : RunKeptFromSlot<1>(x, r, record, w, adds);
        if (done)
            return FusedStep::Done;
    }
    return RunChainMembers(x, r, view, vq, at);
}

// operands: position P (32), columns, rows, cell kind, ANC, ANR, flags.
int IncrementTableCells(const int16_t* operands) {
    COMTXI* x = TheExec();
    if (x->incrementSkip == 1)
        return StateGoOn;
    const int32_t position = WordsToInt32(operands);
    const int columns = operands[2];
    const int rows = operands[3];
    const int kind = operands[4];
    const int anc = operands[5];
    const int anr = operands[6];
    const int flags = operands[7];
    const bool itc = (flags & 1) != 0;
    const bool itr = (flags & 2) != 0;
    const bool tlt = (flags & 8) != 0;

    const double w1 = x->weight1;
    const double w2 = x->weight2;
    const bool missing = w1 == MissingReal || w2 == MissingReal;
    const double x1 = missing ? 0 : w1 * w2;
    const vqvars* vq = TheEngine();
    double x2 = 1.0;
    if (OldZeroRules(vq))
        x2 = w2 == MissingReal ? 0 : w2;

    // The record's row and column codes; codes outside the table are
    // dropped as a data error (nothing is written outside a table).
    int r = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    const int c = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    int32_t* rowCodes = x->cellRows;
    int nr = 0;
    if (itr)
        rowCodes[nr++] = 0;
    const int firstRow = r > 0 ? x->rows[0] : 0;
    bool dropped = false;
    for (int i = 0; i < r; ++i) {
        const int code = x->rows[i];
        if (code >= 1 && code < rows)
            rowCodes[nr++] = code;
        else
            dropped = true;
    }
    if (tlt) {
        const int extra = r == 0 ? 1 : 2;
        if (extra < rows)
            rowCodes[nr++] = extra;
        ++r;
    }
    int32_t* colCodes = x->cellColumns;
    int nc = 0;
    if (itc)
        colCodes[nc++] = 0;
    for (int i = 0; i < c; ++i) {
        const int code = x->columns[i];
        if (code >= 1 && code < columns)
            colCodes[nc++] = code;
        else
            dropped = true;
    }

    const int planes = PlanesOf(kind);
    const bool floats = kind <= 2;
    const int wordsPerCell = CellWords(kind);
    const int32_t cellsPerPlane = rows * columns;
    const int32_t first = (position + 1) / 2;
    int16_t* (*const tablesSpan)(COMTXI*, int32_t, int32_t) = TheExecOperations().TablesSpan;
    // The table's cells straight from the page store when they lie in one
    // page, else cell by cell; a cell across two pages goes through TXDIS.
    // The page is asked for only when the first cell is raised, as the
    // accesses cell by cell would, and a page that cannot be had counts as
    // that cell's failed access.
    auto onePage = [](int32_t word, int32_t words) {
        return (word - 1) / ItfPageWords == (word + words - 2) / ItfPageWords;
    };
    const int32_t tableWords = cellsPerPlane * planes * wordsPerCell;
    int16_t* span = nullptr;
    bool spanAsked = false;
    auto raise = [&](int32_t cell, double add) {
        const int32_t word = first + cell * wordsPerCell;
        if (tablesSpan == nullptr || !onePage(word, wordsPerCell))
            return AddCell(x, floats, word, add);
        int16_t* at = nullptr;
        if (!spanAsked && onePage(first, tableWords)) {
            spanAsked = true;
            span = tablesSpan(x, first, tableWords);
            if (span == nullptr)
                return static_cast<int>(StateGoOn);
        }
        at = span != nullptr ? span + cell * wordsPerCell : tablesSpan(x, word, wordsPerCell);
        if (at == nullptr)
            return static_cast<int>(StateGoOn);
        if (floats)
            AddToCell(at, static_cast<float>(add));
        else
            AddToCell(at, add);
        return static_cast<int>(StateGoOn);
    };
    for (int plane = 1; plane <= planes; ++plane) {
        const double add = plane == 1 ? x1 : plane == 2 ? x2 : x1 * x1;
        if (add == 0)
            continue;
        if ((!itr && r == 0) || (anr != 0 && r == 0) || (anr < 0 && firstRow >= rows + anr) ||
            (!itc && c == 0) || (anc != 0 && c == 0) ||
            (anc < 0 && c > 0 && x->columns[0] >= columns + anc))
            break;
        const int32_t planeStart = (plane - 1) * cellsPerPlane;
        for (int i = 0; i < nr; ++i) {
            const int32_t rowStart = planeStart + rowCodes[i] * columns;
            for (int j = 0; j < nc; ++j) {
                const int state = raise(rowStart + colCodes[j], add);
                if (state != StateGoOn)
                    return state;
            }
        }
    }
    if (dropped)
        DataError(x, EmMoreThan1000ValuesSet, SysXERRMK);
    return StateGoOn;
}

// operand: b in the low half, n in the high half.
void AppendPairCodes(const int16_t* operands) {
    COMTXI* x = TheExec();
    const int b = operands[0];
    const int n = operands[1];
    const int k = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    if (k < 2)
        return;
    int32_t total = x->columnsBuilding;
    for (int i = 0; i < k - 1; ++i) {
        const int p = x->columns[i];
        if (p > n - 1)
            break;
        for (int j = i + 1; j < k; ++j) {
            const int q = x->columns[j];
            if (q > n)
                break;
            const int64_t code = b + PairIndex(n, p, q) - 1;
            if (total < CodeListLimit)
                x->columns[total] = static_cast<int16_t>(code);
            ++total;
        }
    }
    x->columnsBuilding = total;
    x->columnsCount = static_cast<int16_t>(total < CodeListLimit ? total : CodeListLimit);
}

// operands: start (32), n.
int SetPunchCodes(const int16_t* operands) {
    COMTXI* x = TheExec();
    const int32_t start = WordsToInt32(operands);
    const int n = operands[2];
    if (x->rowsBuilding <= 0 && x->savedCode != 0) {
        x->rows[0] = static_cast<int16_t>(x->savedCode);
        x->rowsBuilding = 1;
    }
    x->rowsCount =
        static_cast<int16_t>(x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit);
    uint16_t* col = x->rawPunch + start;
    for (int i = 0; i < n / 12; ++i)
        col[i] = 0;
    if (n % 12 != 0) {
        const uint16_t keep = static_cast<uint16_t>(0xFFFFu >> (n % 12));
        col[n / 12] &= keep;
    }
    bool dropped = false;
    for (int i = 0; i < x->rowsCount; ++i) {
        const int c = x->rows[i];
        if (c < 1 || c > n) {
            dropped = true;
            continue;
        }
        col[(c - 1) / 12] |= static_cast<uint16_t>(0x8000u >> ((c - 1) % 12));
    }
    if (dropped)
        DataError(x, EmMoreThan1000ValuesSet, SysXERRMK);
    return StateGoOn;
}
