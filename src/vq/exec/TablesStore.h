// The intermediate tables file and its page store.  The file is a
// 2,048-byte header followed by 4,096-byte pages of table cells; TABLES and
// MANIP stages reach the cells through TXDIS, which keeps pages in a cache
// of four-way sets and writes changed pages back in increasing page order,
// so that the file only ever grows page by page and never has holes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct COMTXI;

constexpr int ItfHeaderBytes = 2048;
constexpr int ItfPageBytes = 4096;
constexpr int ItfPageWords = 2048;
constexpr int32_t ItfStampStart = 1000000000;

struct TablesPageStore {
    const HANDLE* file = nullptr; // where the open file's handle is kept
    int32_t slots = 0;
    int32_t sets = 0;
    // The slots' bytes, not cleared: a slot is read into or cleared when it
    // takes a page, so the cache's memory is touched only as slots are used.
    std::unique_ptr<unsigned char[]> cache;
    std::vector<int32_t> slotPage;  // -1 empty
    std::vector<int8_t> slotState;  // 0 empty, 1 clean, 2 changed
    std::vector<int32_t> slotStamp;
    std::vector<int32_t> pageSlot;  // by page: its slot, -1 when not cached
    std::vector<int32_t> setFill;   // slots of each set in use (they fill in order)
    std::set<int32_t> changedPages; // cached pages with changes, in page order
    int32_t counter = ItfStampStart;
    // Changes whenever a slot takes another page or a page is written back
    // (a miss, the close); every store draws from one sequence, so that a
    // hint kept from one store never matches another.
    uint64_t generation = 0;
    int32_t lastSlot = -1;
    int32_t lastPage = -1;
    unsigned char* lastBytes = nullptr;
    int32_t* topPage = nullptr; // the execution record's top page on file
    bool failed = false;        // a read or write failed (reported once)
    // Pages written, in order, for the log of a test.
    std::vector<int32_t>* writeLog = nullptr;
    // Runs of increments of `keptTotals` that keep their tables' totals
    // outside the pages; they are put back into the cells through
    // `putBackTotals` before anything else reaches a cell or a page moves.
    COMTXI* keptTotals = nullptr;
    void (*putBackTotals)(TablesPageStore*) = nullptr;
};

// Totals kept outside the pages put back into their cells.
inline void PutBackKeptTotals(TablesPageStore* store) {
    if (store->keptTotals != nullptr)
        store->putBackTotals(store);
}

// Slots for a table area of n 512-byte blocks.
int32_t PageStoreSlots(int32_t blocks);

// The store over an open file: open (blocks > 0), the page of word b
// loaded (a pointer to that word, or null after a failure), and close
// (write back, extend to cover `blocks`, free).  0, or -1 after a failure.
int PageStoreOpen(TablesPageStore* store, const HANDLE* file, int32_t blocks, int32_t* topPage);
unsigned char* PageStoreWord(TablesPageStore* store, int32_t b, bool change);

// Where a caller last found a page it changed; it still holds while the
// store's generation is the same, the page then sitting changed in that slot.
struct TablesPageHint;

// Page p resident, marked changed and made the page used last: the store
// exactly as changing a cell of p through TXDIS leaves it.  The page's
// 4,096 bytes, or null after a failure.  A hint that still holds saves the
// look-up; the hint is brought up to date.
unsigned char* PageStoreChangeLookup(TablesPageStore* store, int32_t page, TablesPageHint* hint);
inline unsigned char* PageStoreChange(TablesPageStore* store, int32_t page, TablesPageHint* hint);
int PageStoreClose(TablesPageStore* store, int32_t blocks);

// The same for a caller that reaches no cell of a run keeping its totals
// outside the pages: a page already in the store is changed and used last
// with the totals left where they are, as nothing moves and no such cell is
// read or written.  A page not in the store goes the usual way, totals
// back first, as taking it in may write out a page that holds them.
inline unsigned char* PageStoreChangeBeside(TablesPageStore* store, int32_t page,
                                            TablesPageHint* hint);
unsigned char* PageStoreChangeHeld(TablesPageStore* store, int32_t page, TablesPageHint* hint);

// The pages of one table (its own words and any it keeps before its cells)
// that a caller found sitting in the store changed and stamped with its
// counter, in the store's generation: while that generation lasts nothing
// moves or writes a page, so reaching such a page again, to read or to
// change it, changes nothing in the store but the page used last.
constexpr int TablePagesMost = 16;
struct TablePages {
    uint64_t generation = 0;
    int32_t first = 0; // the table's first page; pages past TablePagesMost are not held
    unsigned char* bytes[TablePagesMost] = {};
    int32_t slot[TablePagesMost] = {};
};

// Page p read (`change` false) or changed as TXDIS reaches it, for a caller
// that reaches no cell of a run keeping its totals outside the pages: those
// totals go back first only when the page has to be taken in.  The page's
// bytes, or null when it cannot be had; `held` notes and then saves the
// look-up of the table's pages.
unsigned char* PageStoreReachSlow(TablesPageStore* store, TablePages* held, int32_t page,
                                  bool change);
inline unsigned char* PageStoreReach(TablesPageStore* store, TablePages* held, int32_t page,
                                     bool change) {
    const uint32_t k = static_cast<uint32_t>(page - held->first);
    if (k < TablePagesMost && held->generation == store->generation && held->bytes[k] != nullptr) {
        store->lastPage = page;
        store->lastSlot = held->slot[k];
        store->lastBytes = held->bytes[k];
        return held->bytes[k];
    }
    return PageStoreReachSlow(store, held, page, change);
}

// Copies `size` bytes of the tables area from word b on (they may run into
// the next page) into or out of `value`, each page reached as above.  False
// when a page cannot be had.
bool PageStoreBytesBeside(TablesPageStore* store, TablePages* held, int32_t b, void* value,
                          int size, bool write);

// The path of an earlier run's file named by a padded IDF= or ITF= field,
// with the extension: beside the script, else in its kfile folder.
std::string EarlierRunFile(const char* field, const char* extension);

// The operations table's entries.
int TXDIS(COMTXI* x, int operation, int argument);
int16_t* TablesSpan(COMTXI* x, int32_t firstWord, int32_t words);
int PrepareItfForStage(COMTXI* x);

// ---------------------------------------------------------------------------

struct TablesPageHint {
    uint64_t generation = 0;
    int32_t page = -1;
    int32_t slot = -1;
};

// The bytes of a slot.  Slots lie a page and a cache line apart in memory,
// so that the same cell of tables in different pages does not crowd one
// set of the processor's caches.
constexpr int ItfSlotStride = ItfPageBytes + 64;
inline unsigned char* SlotBytes(TablesPageStore* store, int32_t slot) {
    return store->cache.get() + size_t{ItfSlotStride} * static_cast<size_t>(slot);
}

// The page's bytes when it is the page changed last or the hint still
// holds it, else null.  A page in its slot and still changed stays there
// until a miss or the close, and both start a new generation; its stamp is
// already the counter, which only a miss moves.
inline unsigned char* PageStoreChangedResident(TablesPageStore* store, int32_t page,
                                               TablesPageHint* hint) {
    if (page == store->lastPage && store->slotState[static_cast<size_t>(store->lastSlot)] == 2)
        return store->lastBytes;
    if (hint != nullptr && hint->generation == store->generation && hint->page == page) {
        store->lastSlot = hint->slot;
        store->lastPage = page;
        store->lastBytes = SlotBytes(store, hint->slot);
        return store->lastBytes;
    }
    return nullptr;
}

inline unsigned char* PageStoreChange(TablesPageStore* store, int32_t page, TablesPageHint* hint) {
    PutBackKeptTotals(store);
    if (unsigned char* bytes = PageStoreChangedResident(store, page, hint))
        return bytes;
    return PageStoreChangeLookup(store, page, hint);
}

inline unsigned char* PageStoreChangeBeside(TablesPageStore* store, int32_t page,
                                            TablesPageHint* hint) {
    if (store->keptTotals == nullptr)
        return PageStoreChange(store, page, hint);
    if (unsigned char* bytes = PageStoreChangedResident(store, page, hint))
        return bytes;
    return PageStoreChangeHeld(store, page, hint);
}
