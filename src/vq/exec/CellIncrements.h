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
};
FusedStep RunFusedIncrement(COMTXI* x, FusedIncrement& f, TablesView view, const vqvars* vq);

enum class CellsRaised {
    All,      // every cell raised
    NoView,   // no page could be had and nothing was raised
    Failed,   // a page could not be had after some cells were raised
    Declined, // nothing raised: the cells need the general path
};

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
        for (int i = 0; i < n; ++i) {
            int16_t* at = plane + cells[i] * Words;
            Cell v;
            std::memcpy(&v, at, sizeof v);
            v += add;
            std::memcpy(at, &v, sizeof v);
        }
    }
}

// The words of a table that lies in one page, the page changed and used
// last; null when the page cannot be had.  The increment's hint saves the
// look-up while nothing has moved in the store.
inline int16_t* TableInOnePage(TablesPageStore* store, FusedIncrement& f) {
    unsigned char* page = PageStoreChange(store, f.firstPage, &f.pages[0]);
    return page != nullptr ? reinterpret_cast<int16_t*>(page) + f.pageOffset : nullptr;
}

// The cells of a table in two pages of the store when none of them
// crosses the page end: the first page at its first cell, the second at
// its first, as the cells come in increasing order.  Declined when a cell
// crosses the page end.
template <bool Floats>
inline CellsRaised RaiseInTwoPages(TablesPageStore* store, FusedIncrement& f, const double* adds,
                                   const int32_t* cells, int n) {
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
                    unsigned char* page = PageStoreChange(store, f.firstPage, &f.pages[0]);
                    if (page == nullptr)
                        return CellsRaised::NoView; // the first page comes first
                    first = reinterpret_cast<int16_t*>(page) + f.pageOffset;
                }
                at = first + w;
            } else {
                if (second == nullptr) {
                    unsigned char* page = PageStoreChange(store, f.firstPage + 1, &f.pages[1]);
                    if (page == nullptr)
                        return first != nullptr ? CellsRaised::Failed : CellsRaised::NoView;
                    second = reinterpret_cast<int16_t*>(page);
                }
                at = second + (w - split);
            }
            Cell v;
            std::memcpy(&v, at, sizeof v);
            v += add;
            std::memcpy(at, &v, sizeof v);
        }
    }
    return CellsRaised::All;
}

// The same cells of a table across page ends, raised one by one in their
// pages: through the page store itself when `store` is given, else through
// `view`, a table's words within one page at a time.
CellsRaised RaiseAcrossPages(COMTXI* x, FusedIncrement& f, TablesPageStore* store, TablesView view,
                             const double* adds, const int32_t* cells, int n);
