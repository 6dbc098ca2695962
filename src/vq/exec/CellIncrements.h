// The cells of one table increment raised straight in the pages of the
// tables area.  The pages are reached in the order in which raising the
// cells one by one through TXDIS reaches them, so the page store's slots,
// stamps, evictions and writes come out exactly the same: a cell raised
// through TXDIS reads its page and writes it (both pieces in turn for a
// cell across a page end), which leaves the page changed and used last.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vq/exec/ExecRecord.h"
#include "vq/exec/TablesStore.h"

struct vqvars;

using TablesView = int16_t* (*)(COMTXI*, int32_t firstWord, int32_t words);

// A table increment of the usual shape run as one step (30, the weight,
// 45, the column and row codes, 19): its registers and lists set as the
// instructions set them, its cells raised through the page store or `view`.
enum class FusedStep {
    Done,     // go on after the 19
    OneByOne, // run the 19 itself (registers and lists are set)
    Stop,     // the page store failed and the run stops
    Beyond,   // a run across conditional tables took the record through
              // its last piece and the steps it walks after it: go on at
              // their end (the run's walkEnd)
};
FusedStep RunFusedIncrement(COMTXI* x, FusedIncrement& f, TablesView view, const vqvars* vq);

// A run of fused increments as one step, with the same effects as its
// increments one after another.  Done goes on at the run's end; OneByOne
// and Stop name in `at` the 19 of the member that runs it itself or stops.
FusedStep RunFusedChain(COMTXI* x, FusedChain& r, TablesView view, const vqvars* vq, int32_t* at);

// A statistics table's increment as one step (see FusedStatistics): Done
// goes on after its 19; OneByOne goes on with the instruction at `at` (the
// 30 when the step left everything to the instructions, the 19 when the
// registers and lists are set and only the increment itself goes its own
// way); Stop stops at `at`.
FusedStep RunFusedStatistics(COMTXI* x, FusedStatistics& s, TablesView view, const vqvars* vq,
                             int32_t* at);

// The tables of values' increments of a run (see FusedValues) from entry
// `first` to the run's last as one step: Done goes on at `at` (the last
// one's end, or the end of the one whose page could not be had, as its 101
// goes on); OneByOne goes on with the 30 at `at`, every increment before it
// done.
FusedStep RunFusedValues(COMTXI* x, int32_t first, TablesView view, int32_t* at);

// How many words a run keeping its totals spreads over the lanes of its
// sources to read a record's codes side by side; 0 when it reads each
// lane's word by itself or reads its codes one by one.
int32_t KeptLaneWordsSpread(const FusedChain& r);

// Whether a run keeping its totals raises its cells through the wide
// registers when the processor has them (the usual setting); tests turn it
// off to raise them the narrow way, and compare what the two leave.
void SetKeptCellsWide(bool on);
// Whether a run keeping its totals, raising them the narrow way, raises a
// cell of three double planes as one add of four doubles where the
// processor has AVX (the usual setting); tests turn it off to raise each
// as two pairs, and compare what the two leave.
void SetKeptCellsQuad(bool on);
// The fewest members of a run that raises its cells the wide way (0 the
// usual number); tests set 1 so that small runs take the wide way too.
void SetKeptWideMembers(int32_t fewest);
// Whether the run raises its cells the wide way while it keeps them.
bool KeptCellsWide(const FusedChain& r);

// Piece `piece` of the run across conditional tables `superRun` (its
// index in chains + 1) as a record reaches it: Done when the run took the
// piece's record (at the first piece, every member's cells raised; at a
// later one, its registers, lists and page used last left as its members
// leave them), Beyond when at the first piece it took the record through
// every step to the last piece and on to the end of the steps after it,
// OneByOne when the piece goes its own way.
FusedStep RunSuperPiece(COMTXI* x, int32_t superRun, int32_t piece, TablesView view,
                        const vqvars* vq);

// A walk of conditions and the tables under them (see BranchWalk) as one
// step, from its condition at step `from`: Done goes on at the walk's end;
// OneByOne and Stop name in `at` the 19 of the table that runs it itself or
// stops, as RunFusedChain does.
FusedStep RunBranchWalk(COMTXI* x, const BranchWalk& w, int32_t from, TablesView view,
                        const vqvars* vq, int32_t* at);

// The cells that the run across conditional tables `run` (its index in
// chains + 1) keeps of its guarded tables back into their pages, before a
// guarded table's own increment raises them.
[[gnu::noinline]] void PutBackGuardsOf(COMTXI* x, int32_t run);

// Defined with the interpreter, for a run across conditional tables that
// walks the steps between its pieces: whether a jump landing from `from`
// to `to` goes there as the stage goes on (no window of records sends it
// elsewhere), and what such a jump leaves.
bool JumpsStayInWindow(const COMTXI* x, int32_t from, int32_t to);
void JumpInWindow(COMTXI* x);

enum class CellsRaised {
    All,      // every cell raised
    NoView,   // no page could be had and nothing was raised
    Failed,   // a page could not be had after some cells were raised
    Declined, // nothing raised: the cells need the general path
};

// Adds `add` to the float or double cell at `at`, which may lie at any
// alignment in a page of the tables area.
template <class Cell> inline void AddToCell(void* at, Cell add) {
    Cell v;
    std::memcpy(&v, at, sizeof v);
    v += add;
    std::memcpy(at, &v, sizeof v);
}

// Raises `cells` (cell indices of one plane, from the table's start, in
// increasing order) of a table whose words start at `table`, in each plane
// whose addend in `adds` is not 0.  Float cells (2 words) take the addend
// narrowed.
template <bool Floats>
inline void RaiseInTable(int16_t* table, int planes, int32_t planeCells, const double* adds,
                         const int32_t* cells, int n) {
    constexpr int Words = Floats ? 2 : 4;
    using Cell = std::conditional_t<Floats, float, double>;
    for (int k = 0; k < planes; ++k) {
        if (adds[k] == 0)
            continue;
        const Cell add = static_cast<Cell>(adds[k]);
        int16_t* plane = table + k * planeCells * Words;
        for (int i = 0; i < n; ++i)
            AddToCell(plane + cells[i] * Words, add);
    }
}

// The addends of the three planes for a weight read into weight 1 or 2
// (`target`), the other weight being 1.0: the weighted count, the count
// (the weight itself under old zero rules with CM=0 for weight 2) and the
// square.
inline void IncrementAddends(double w, int target, bool oldZeroRules, double* adds) {
    const double x1 = w == MissingReal ? 0 : w;
    adds[0] = x1;
    adds[1] = oldZeroRules && target == 2 ? x1 : 1.0;
    adds[2] = x1 * x1;
}

// The cells of one plane that an increment with these codes raises, in
// increasing order (rows 0 and the record's, columns 0 and the record's),
// and their number; -1 when the codes raise no cell.  `T` is an increment
// or a link of a run of them; the codes lie inside the table.
template <class T>
inline int IncrementCells(const T& f, bool hasColumn, int cv, bool hasRow, int rv, int32_t* cells) {
    const bool itc = (f.flags & 1) != 0, itr = (f.flags & 2) != 0;
    if ((!itr && !hasRow) || (f.anr != 0 && !hasRow) || (f.anr < 0 && rv >= f.rows + f.anr) ||
        (!itc && !hasColumn) || (f.anc != 0 && !hasColumn) ||
        (f.anc < 0 && cv >= f.columns + f.anc))
        return -1;
    int n = 0;
    if (itr) {
        if (itc)
            cells[n++] = 0;
        if (hasColumn)
            cells[n++] = cv;
    }
    if (hasRow) {
        if (itc)
            cells[n++] = rv * f.columns;
        if (hasColumn)
            cells[n++] = rv * f.columns + cv;
    }
    return n;
}

// Raises the cells of an increment in its table's words, all in one page.
template <class T>
inline void RaiseInOnePage(const T& f, int16_t* table, const double* adds, const int32_t* cells,
                           int n) {
    const int32_t planeCells = f.rows * f.columns;
    if (f.kind == 5 && n == 4) // weighted tables: three planes, both totals
        RaiseInTable<false>(table, 3, planeCells, adds, cells, 4);
    else if (f.kind <= 2)
        RaiseInTable<true>(table, f.planes, planeCells, adds, cells, n);
    else
        RaiseInTable<false>(table, f.planes, planeCells, adds, cells, n);
}

// Page p changed and used last for an increment.  `beside` says that the
// increment reaches no cell of a run keeping its totals outside the pages,
// which may then stay kept while the page is in the store.
inline unsigned char* IncrementPage(TablesPageStore* store, bool beside, int32_t page,
                                    TablesPageHint* hint) {
    return beside ? PageStoreChangeBeside(store, page, hint) : PageStoreChange(store, page, hint);
}

// The words of a table that lies in one page, the page changed and used
// last; null when the page cannot be had.  The increment's hint saves the
// look-up while nothing has moved in the store.
inline int16_t* TableInOnePage(TablesPageStore* store, FusedIncrement& f, bool beside) {
    unsigned char* page = IncrementPage(store, beside, f.firstPage, &f.pages[0]);
    return page != nullptr ? reinterpret_cast<int16_t*>(page) + f.pageOffset : nullptr;
}

// The cells of a table in two pages of the store when none of them
// crosses the page end: the first page at its first cell, the second at
// its first, as the cells come in increasing order.  Declined when a cell
// crosses the page end.
template <bool Floats>
inline CellsRaised RaiseInTwoPages(TablesPageStore* store, FusedIncrement& f, bool beside,
                                   const double* adds, const int32_t* cells, int n) {
    constexpr int Words = Floats ? 2 : 4;
    using Cell = std::conditional_t<Floats, float, double>;
    const int32_t planeWords = f.rows * f.columns * Words;
    // Word offsets from the table's start; the second page starts at `split`.
    const int32_t split = ItfPageWords - f.pageOffset;
    for (int k = 0; k < f.planes; ++k) {
        if (adds[k] == 0)
            continue;
        for (int i = 0; i < n; ++i) {
            const int32_t w = k * planeWords + cells[i] * Words;
            if (w < split && w + Words > split)
                return CellsRaised::Declined;
        }
    }
    int16_t* first = nullptr;  // the table's start in the first page
    int16_t* second = nullptr; // the second page
    for (int k = 0; k < f.planes; ++k) {
        if (adds[k] == 0)
            continue;
        const Cell add = static_cast<Cell>(adds[k]);
        for (int i = 0; i < n; ++i) {
            const int32_t w = k * planeWords + cells[i] * Words;
            int16_t* at;
            if (w < split) {
                if (first == nullptr) {
                    unsigned char* page = IncrementPage(store, beside, f.firstPage, &f.pages[0]);
                    if (page == nullptr)
                        return CellsRaised::NoView; // the first page comes first
                    first = reinterpret_cast<int16_t*>(page) + f.pageOffset;
                }
                at = first + w;
            } else {
                if (second == nullptr) {
                    unsigned char* page =
                        IncrementPage(store, beside, f.firstPage + 1, &f.pages[1]);
                    if (page == nullptr)
                        return first != nullptr ? CellsRaised::Failed : CellsRaised::NoView;
                    second = reinterpret_cast<int16_t*>(page);
                }
                at = second + (w - split);
            }
            AddToCell(at, add);
        }
    }
    return CellsRaised::All;
}

// The same cells of a table across page ends, raised one by one in their
// pages: through the page store itself when `store` is given, else through
// `view`, a table's words within one page at a time (`beside` as above).
CellsRaised RaiseAcrossPages(COMTXI* x, FusedIncrement& f, TablesPageStore* store, bool beside,
                             TablesView view, const double* adds, const int32_t* cells, int n);
