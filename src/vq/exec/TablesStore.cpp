// The intermediate tables file: its header rules while a stage is prepared
// and the page store through which the stages change table cells.
#include "vq/exec/TablesStore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/EngineCatalogues.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/IdfFile.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"

namespace {
constexpr int MinimumSlots = 200;
constexpr int MaximumSlots = 2000;
constexpr int ItfDataBytes = 512;
const char ItfMagic[] = "TTAAVV........IITTFF..SSEERRIIEESS..AA..";

// The counter is shared by the stores, so a generation noted from one store can never match
// another store opened later.
uint64_t Generations = 0; // the last generation any store took

void NewGeneration(TablesPageStore* store) {
    store->generation = ++Generations;
}

// The message is logged once per store, because `failed` stays set until PageStoreOpen clears it.
// The abort flag is set again on each failure.
void StoreFailure(TablesPageStore* store) {
    if (!store->failed)
        LogEngineMessageText(TheGlobal, EmUnableWriteFilePossiblyDisk, ".ITF cache", 10);
    store->failed = true;
    if (vqvars* vq = TheEngine(); vq != nullptr)
        vq->abortFlag = AbortByError;
}

// Writes one whole page; null `bytes` stands for a page of zeros. Pages count from 0 behind the
// header. A failed write goes through StoreFailure, so callers only need to stop and pass false
// on.
bool WritePage(TablesPageStore* store, int32_t page, const unsigned char* bytes) {
    static const unsigned char zero[ItfPageBytes] = {};
    // The offset is computed in 64 bits, since a page number times the page size can pass the
    // 32-bit range.
    const FileStatus s = FileWriteAt(*store->file, ItfHeaderBytes + int64_t{ItfPageBytes} * page,
                                     bytes != nullptr ? bytes : zero, ItfPageBytes);
    if (!s.Ok()) {
        StoreFailure(store);
        return false;
    }
    // A zero page is logged as -1 - page, so that zero page 0 becomes -1 and stays distinct from a
    // data write of page 0.
    if (store->writeLog != nullptr)
        store->writeLog->push_back(bytes != nullptr ? page : -1 - page);
    return true;
}

// Writes the changed cached page, first filling the file up to it: every
// changed page between the top page and it, in page order, with zero pages
// in the gaps.
bool WriteBackInOrder(TablesPageStore* store, int32_t page) {
    // This refers to the owner's counter, not a copy. It is raised only after a write succeeds, so
    // after a failure it still names the last page really in the file.
    int32_t& top = *store->topPage;
    // With top 3, page 8 and changed pages 5 and 8, the loop writes zeros to 4, the data of 5,
    // then zeros to 6 and 7. Page 8 itself is written after the loop. A changed page inside the
    // gap must get its own bytes here; with zeros it would count as being on file with the wrong
    // contents.
    while (page > top + 1) {
        auto next = store->changedPages.upper_bound(top);
        if (next != store->changedPages.end() && *next < page) {
            const int32_t q = *next;
            while (top + 1 < q) {
                if (!WritePage(store, top + 1, nullptr))
                    return false;
                ++top;
            }
            const int32_t slot = store->pageSlot[static_cast<size_t>(q)];
            if (!WritePage(store, q, SlotBytes(store, slot)))
                return false;
            // State 1 means the slot agrees with the file, 2 means it is changed and 0 that it is
            // unused. The page stays cached after its write; state and changedPages must change
            // together.
            store->slotState[static_cast<size_t>(slot)] = 1;
            store->changedPages.erase(q);
            top = q;
        } else {
            if (!WritePage(store, top + 1, nullptr))
                return false;
            ++top;
        }
    }
    const int32_t slot = store->pageSlot[static_cast<size_t>(page)];
    if (!WritePage(store, page, SlotBytes(store, slot)))
        return false;
    store->slotState[static_cast<size_t>(slot)] = 1;
    store->changedPages.erase(page);
    // The page may lie below the top when an older page is rewritten, and the top must not move
    // back then.
    top = std::max(top, page);
    return true;
}

// Returns the bytes of a page, bringing it into a slot if needed, and makes it the last page,
// which MarkChanged and the callers' shortcuts rely on. Null means no slot could be had or the old
// page could not be written. The pointer holds only until a later load reuses the slot.
unsigned char* LoadPage(TablesPageStore* store, int32_t page) {
    if (static_cast<size_t>(page) >= store->pageSlot.size())
        store->pageSlot.resize(static_cast<size_t>(page) + 1024, -1);
    int32_t slot = store->pageSlot[static_cast<size_t>(page)];
    // A page already held just gets the current stamp. No slot changes its page, so the generation
    // stays and remembered pointers remain valid.
    if (slot >= 0) {
        store->slotStamp[static_cast<size_t>(slot)] = store->counter;
    } else {
        // The generation changes before any slot is reused or written back, so pointers remembered
        // earlier are dropped even if this load fails halfway.
        NewGeneration(store);
        // The counter runs downwards, one step per miss, so a larger stamp means an older use, and
        // hits between two misses share a stamp. When it reaches zero, the slots are restamped in
        // slot order: with 200 slots, slot 0 gets the start value less 1 and slot 199 the start
        // value less 200. The real order of use is lost at that moment, which affects only the
        // choice of the next slots to reuse.
        if (--store->counter == 0) {
            store->counter = ItfStampStart;
            for (int32_t k = 0; k < store->slots; ++k)
                store->slotStamp[static_cast<size_t>(k)] = --store->counter;
        }
        // The page number modulo 4 picks one of four groups, whose slots lie 4 apart. Page 13
        // belongs to group 1; if that group has 2 slots filled, it takes slot 1 + 4 * 2 = 9.
        const int32_t set = page % 4;
        const int32_t filled = store->setFill[static_cast<size_t>(set)];
        if (filled < store->sets) {
            slot = set + 4 * filled;
            ++store->setFill[static_cast<size_t>(set)];
        } else {
            // The least recently used slot of the set; equal stamps go to
            // the smaller page.
            for (int32_t k = set; k < store->slots; k += 4) {
                if (slot < 0)
                    slot = k;
                else {
                    const int32_t a = store->slotStamp[static_cast<size_t>(k)];
                    const int32_t b = store->slotStamp[static_cast<size_t>(slot)];
                    if (a > b || (a == b && store->slotPage[static_cast<size_t>(k)] <
                                                store->slotPage[static_cast<size_t>(slot)]))
                        slot = k;
                }
            }
            if (slot < 0) {
                LogEngineMessageText(TheGlobal, EmProgramError, "ITF CACHE (A)", 13);
                StoreFailure(store);
                return nullptr;
            }
            const int32_t old = store->slotPage[static_cast<size_t>(slot)];
            // A changed page must reach the file before its slot is reused. The write may also put
            // out other changed pages, as the file grows without holes.
            if (store->slotState[static_cast<size_t>(slot)] == 2) {
                if (TheGlobal->Rcp.fullInfo)
                    LogRunCount(nullptr, LogDetail, "Reusing table slot", slot);
                if (!WriteBackInOrder(store, old))
                    return nullptr;
            }
            // The old page is forgotten only once it is written; after a failed write it stays in
            // its slot and can still be found.
            store->pageSlot[static_cast<size_t>(old)] = -1;
        }
        unsigned char* bytes = SlotBytes(store, slot);
        store->slotPage[static_cast<size_t>(slot)] = page;
        store->slotStamp[static_cast<size_t>(slot)] = store->counter;
        store->pageSlot[static_cast<size_t>(page)] = slot;
        // A page above the top is not in the file yet, so it starts as zeros instead of being
        // read. It counts as changed even if it is only read, and so gets written when its slot is
        // reused or the store is closed.
        if (page > *store->topPage) {
            std::memset(bytes, 0, ItfPageBytes);
            store->slotState[static_cast<size_t>(slot)] = 2;
            store->changedPages.insert(page);
        } else {
            DWORD got = 0;
            const FileStatus s =
                FileReadAt(*store->file, ItfHeaderBytes + int64_t{ItfPageBytes} * page, bytes,
                           ItfPageBytes, &got);
            // After a failed read the caller still gets a page, filled with zeros; the failure
            // shows in `failed` and the abort flag. State 1 keeps these zeros from being written
            // over the file unless a cell in the page is changed later.
            if (!s.Ok()) {
                std::memset(bytes, 0, ItfPageBytes);
                LogEngineMessageText(TheGlobal, EmUnableWriteFilePossiblyDisk, ".ITF cache", 10);
                store->failed = true;
                if (vqvars* vq = TheEngine(); vq != nullptr)
                    vq->abortFlag = AbortByError;
                store->slotState[static_cast<size_t>(slot)] = 1;
            } else if (got < ItfPageBytes) {
                // The missing bytes of a short last page read as zero.
                std::memset(bytes + got, 0, ItfPageBytes - got);
                // Marking the padded page as changed makes the next write-back put a full page on
                // file.
                store->slotState[static_cast<size_t>(slot)] = 2;
                store->changedPages.insert(page);
            } else {
                store->slotState[static_cast<size_t>(slot)] = 1;
            }
        }
    }
    store->lastSlot = slot;
    store->lastPage = page;
    store->lastBytes = SlotBytes(store, slot);
    return store->lastBytes;
}

// Acts on the page reached last, so it must follow the access directly, before another page is
// loaded. The state test spares the set insertion on repeated changes.
void MarkChanged(TablesPageStore* store) {
    if (store->slotState[static_cast<size_t>(store->lastSlot)] != 2) {
        store->slotState[static_cast<size_t>(store->lastSlot)] = 2;
        store->changedPages.insert(store->lastPage);
    }
}

// Copies `size` bytes of the tables area from word b on (they may run into
// the next page) into or out of `value`, each page's bytes from `reach`
// (null when the page cannot be had).
template <class Reach>
bool CopyCellBytes(int32_t b, void* value, int size, bool write, Reach&& reach) {
    unsigned char* v = static_cast<unsigned char*>(value);
    // Words are two bytes long and count from 1, so word 1 is byte 0 of page 0. An 8-byte value
    // that starts 4 bytes before a page end is copied as 4 and 4 bytes.
    int64_t at = int64_t{2} * (b - 1);
    while (size > 0) {
        const int32_t page = static_cast<int32_t>(at / ItfPageBytes);
        const int offset = static_cast<int>(at % ItfPageBytes);
        const int n = std::min(size, ItfPageBytes - offset);
        unsigned char* bytes = reach(page);
        // If the second page fails, the part from the first has already been copied.
        if (bytes == nullptr)
            return false;
        unsigned char* const to = write ? bytes + offset : v;
        const unsigned char* const from = write ? v : bytes + offset;
        // The usual whole fields copied as such, not through the library.
        if (n == 8)
            std::memcpy(to, from, 8);
        else if (n == 4)
            std::memcpy(to, from, 4);
        else if (n == 2)
            std::memcpy(to, from, 2);
        else
            std::memcpy(to, from, static_cast<size_t>(n));
        v += n;
        at += n;
        size -= n;
    }
    return true;
}

// The same through the store as TXDIS reaches it: the totals kept outside
// the pages back first.
bool CellBytes(TablesPageStore* store, int32_t b, void* value, int size, bool write) {
    PutBackKeptTotals(store);
    return CopyCellBytes(b, value, size, write, [store, write](int32_t page) {
        // The shortcut cannot be stale: slots change their page only in LoadPage, which then also
        // sets the last page.
        unsigned char* bytes = page == store->lastPage ? store->lastBytes : LoadPage(store, page);
        if (bytes != nullptr && write)
            MarkChanged(store);
        return bytes;
    });
}

// The missing value has its own marker in each width, so it is translated rather than converted as
// a number.
int64_t Widen(int32_t v) {
    return v == MissingInteger32 ? MissingInteger : v;
}

// Other values are simply cast, so they must fit into 32 bits.
int32_t Narrow(int64_t v) {
    return v == MissingInteger ? MissingInteger32 : static_cast<int32_t>(v);
}
} // namespace

// Turns blocks of 512 bytes into pages, rounded up, then limits the count to 200 to 2000 and
// rounds it up to a multiple of 4 for the four groups. For example, 201 pages give 204 slots. Both
// limits are multiples of 4, so the rounding cannot pass the maximum.
int32_t PageStoreSlots(int32_t blocks) {
    const int64_t pages = (int64_t{blocks} * 512 + ItfPageBytes - 1) / ItfPageBytes;
    int64_t slots = std::clamp<int64_t>(pages, MinimumSlots, MaximumSlots);
    slots = (slots + 3) / 4 * 4;
    return static_cast<int32_t>(slots);
}

// Returns 0, or -1 when memory runs out. The store keeps the addresses of the file handle and of
// the top page, so both must outlive it. The top page is not reset here: it tells LoadPage which
// pages can be read from the file.
int PageStoreOpen(TablesPageStore* store, const HANDLE* file, int32_t blocks, int32_t* topPage) {
    store->file = file;
    store->slots = PageStoreSlots(blocks);
    store->sets = store->slots / 4;
    try {
        // The cache memory is left unset; LoadPage fills a slot before handing it out.
        store->cache.reset(new unsigned char[size_t{ItfSlotStride} * store->slots]);
        store->slotPage.assign(static_cast<size_t>(store->slots), -1);
        store->slotState.assign(static_cast<size_t>(store->slots), 0);
        store->slotStamp.assign(static_cast<size_t>(store->slots), 0);
        store->pageSlot.assign(static_cast<size_t>(blocks) / 8 + 1024, -1);
        store->setFill.assign(4, 0);
    } catch (...) {
        return -1;
    }
    store->changedPages.clear();
    store->counter = ItfStampStart;
    store->lastSlot = -1;
    // No real page has number -1, so the first access goes through LoadPage.
    store->lastPage = -1;
    store->lastBytes = nullptr;
    store->topPage = topPage;
    store->failed = false;
    NewGeneration(store);
    return 0;
}

// Returns the address of one word, such as the start of page 1 for word ItfPageWords + 1. The
// caller may use the bytes up to the page end only; values that can cross it belong in
// CopyCellBytes. With `change` set the page is marked before the caller writes, so the write must
// follow before another page is loaded.
unsigned char* PageStoreWord(TablesPageStore* store, int32_t b, bool change) {
    PutBackKeptTotals(store);
    const int32_t page = (b - 1) / ItfPageWords;
    unsigned char* bytes = page == store->lastPage ? store->lastBytes : LoadPage(store, page);
    if (bytes == nullptr)
        return nullptr;
    if (change)
        MarkChanged(store);
    return bytes + 2 * ((b - 1) % ItfPageWords);
}

unsigned char* PageStoreChangeLookup(TablesPageStore* store, int32_t page, TablesPageHint* hint) {
    PutBackKeptTotals(store);
    unsigned char* bytes = page == store->lastPage ? store->lastBytes : LoadPage(store, page);
    if (bytes == nullptr)
        return nullptr;
    MarkChanged(store);
    // The hint is filled after the load, since a miss takes a new generation and an earlier one
    // would be out of date at once.
    if (hint != nullptr)
        *hint = {store->generation, page, store->lastSlot};
    return bytes;
}

// For a page already in a slot this skips putting the kept totals back. Otherwise the full lookup
// runs, because loading may write pages out and the totals must be in them by then.
unsigned char* PageStoreChangeHeld(TablesPageStore* store, int32_t page, TablesPageHint* hint) {
    const size_t p = static_cast<size_t>(page);
    if (p >= store->pageSlot.size() || store->pageSlot[p] < 0)
        return PageStoreChangeLookup(store, page, hint);
    // In the store: no new generation, no page written, no totals touched.
    unsigned char* bytes = page == store->lastPage ? store->lastBytes : LoadPage(store, page);
    MarkChanged(store);
    if (hint != nullptr)
        *hint = {store->generation, page, store->lastSlot};
    return bytes;
}

// Reaches a page for a caller that keeps its own small table of page addresses in `held`, and adds
// the page to that table when it qualifies. Null means the page could not be loaded.
unsigned char* PageStoreReachSlow(TablesPageStore* store, TablePages* held, int32_t page,
                                  bool change) {
    unsigned char* bytes;
    if (page == store->lastPage) {
        bytes = store->lastBytes;
    } else {
        const size_t p = static_cast<size_t>(page);
        // The totals go back only when the page is not held, since only then can the load write
        // pages out.
        if (p >= store->pageSlot.size() || store->pageSlot[p] < 0)
            PutBackKeptTotals(store);
        bytes = LoadPage(store, page);
        if (bytes == nullptr)
            return nullptr;
    }
    if (change)
        MarkChanged(store);
    // Addresses from another generation may point at slots that now hold other pages, so the whole
    // table is emptied before anything new is entered.
    if (held->generation != store->generation) {
        std::fill(std::begin(held->bytes), std::end(held->bytes), nullptr);
        held->generation = store->generation;
    }
    // The unsigned difference covers both ends with one test: page 4 with first page 6 gives
    // 4294967294, which fails the test against TablePagesMost.
    const uint32_t k = static_cast<uint32_t>(page - held->first);
    const size_t slot = static_cast<size_t>(store->lastSlot);
    // Only a page that is already changed and carries the current stamp is remembered, so using it
    // later needs neither MarkChanged nor a new stamp. Both facts last as long as the generation:
    // the counter moves and pages are written back only after a new generation is taken.
    if (k < TablePagesMost && store->slotState[slot] == 2 &&
        store->slotStamp[slot] == store->counter) {
        held->bytes[k] = bytes;
        held->slot[k] = store->lastSlot;
    }
    return bytes;
}

// Moves a value as CellBytes does, but reaches each page through `held` and does not put the kept
// totals back itself. A value may still run across two pages.
bool PageStoreBytesBeside(TablesPageStore* store, TablePages* held, int32_t b, void* value,
                          int size, bool write) {
    return CopyCellBytes(b, value, size, write, [store, held, write](int32_t page) {
        return PageStoreReach(store, held, page, write);
    });
}

// The totals go back first, because that can change pages which must then be written. Returns -1
// if a write fails; writing stops there, but the memory is still released.
int PageStoreClose(TablesPageStore* store, int32_t blocks) {
    PutBackKeptTotals(store);
    NewGeneration(store);
    bool ok = true;
    // Starting from the lowest changed page keeps the writes in file order. Each successful call
    // removes at least that page from the set, so the loop ends.
    while (ok && !store->changedPages.empty())
        ok = WriteBackInOrder(store, *store->changedPages.begin());
    // The division rounds down, but pages count from 0, so a file filled up to page `last` has
    // last + 1 pages and holds all the blocks. Pages never touched are written as zeros.
    const int32_t last = static_cast<int32_t>(int64_t{blocks} * 512 / ItfPageBytes);
    while (ok && *store->topPage < last) {
        ok = WritePage(store, *store->topPage + 1, nullptr);
        if (ok)
            ++*store->topPage;
    }
    store->cache.reset();
    store->slotPage.clear();
    store->pageSlot.clear();
    store->changedPages.clear();
    store->lastPage = -1;
    store->lastBytes = nullptr;
    return ok ? 0 : -1;
}

// Gives the path beside the script if a file exists there, otherwise the work folder path. The
// second path is not checked, so the caller must handle a failed open.
std::string EarlierRunFile(const char* field, const char* extension) {
    const vqvars* vq = TheEngine();
    char path[2 * PathBufferSize];
    auto trimmed = [&](int length) {
        // Blank padding at the end of the path is cut off, and a negative length gives an empty
        // text.
        std::string text(path, static_cast<size_t>(std::max(length, 0)));
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    };
    const std::string beside = trimmed(FolderFilePath(
        vq->scriptFolder, PathBufferSize, field, SetupNameWidth, extension, path, sizeof path));
    if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES)
        return beside;
    return trimmed(WorkFilePath(vq->scriptFolder, PathBufferSize, field, SetupNameWidth, extension,
                                path, sizeof path));
}

// One entry for the whole store: -1 opens it with `argument` as the number of blocks, -2 writes it
// out and closes it, and character codes act on the cell at word `argument`. Cell values travel
// through the tx fields of `x`. Cell failures do not change the return value; they show in the
// abort flag.
int TXDIS(COMTXI* x, int operation, int argument) {
    vqvars* vq = TheEngine();
    if (operation == -1) {
        delete x->pageStore;
        x->pageStore = new (std::nothrow) TablesPageStore;
        static const HANDLE none = INVALID_HANDLE_VALUE;
        const HANDLE* file = vq != nullptr ? &vq->runFile[RunFileItf - 1] : &none;
        if (x->pageStore == nullptr ||
            PageStoreOpen(x->pageStore, file, argument, &x->topPage) != 0) {
            LogEngineMessageText(TheGlobal, EmNotEnoughRam, "TXDIS", 5);
            if (vq != nullptr)
                vq->abortFlag = AbortByError;
            delete x->pageStore;
            x->pageStore = nullptr;
            return StateStop;
        }
        if (TheGlobal->Rcp.fullInfo)
            LogRunCount(nullptr, LogDetail, "Bytes allocated to tables",
                        static_cast<long>(x->pageStore->slots) * ItfPageBytes);
        return StateGoOn;
    }
    TablesPageStore* store = x->pageStore;
    // Without an open store, closing and cell operations do nothing and the run goes on.
    if (store == nullptr)
        return StateGoOn;
    if (operation == -2) {
        PageStoreClose(store, x->tablesBlocks);
        delete store;
        x->pageStore = nullptr;
        return StateGoOn;
    }
    const int32_t b = argument;
    if (b < 1)
        return StateGoOn;
    switch (operation) {
    // Adds to a cell in place, here as a 4-byte float and under '*' as an 8-byte double. The sum
    // is written only if the read succeeded, so a failed load does not replace the cell with the
    // increment alone.
    case ')': {
        float f = 0;
        if (CellBytes(store, b, &f, 4, false)) {
            f += x->txFour.f;
            CellBytes(store, b, &f, 4, true);
        }
        break;
    }
    case '*': {
        double d = 0;
        if (CellBytes(store, b, &d, 8, false)) {
            d += x->txDouble;
            CellBytes(store, b, &d, 8, true);
        }
        break;
    }
    // From here to '<' the codes come in pairs, the first reading the cell into `x` and the second
    // writing it from there.
    case '3':
        CellBytes(store, b, &x->txFour.i, 4, false);
        break;
    case '4':
        CellBytes(store, b, &x->txFour.i, 4, true);
        break;
    case '5':
        CellBytes(store, b, &x->txDouble, 8, false);
        break;
    case '6':
        CellBytes(store, b, &x->txDouble, 8, true);
        break;
    case '7': {
        // The cell has 4 bytes but txLong has 8, so the value passes through Widen here and Narrow
        // under '8'. If the page cannot be had, txLong becomes 0.
        int32_t v = 0;
        CellBytes(store, b, &v, 4, false);
        x->txLong = Widen(v);
        break;
    }
    case '8': {
        int32_t v = Narrow(x->txLong);
        CellBytes(store, b, &v, 4, true);
        break;
    }
    case '9':
        CellBytes(store, b, &x->txShort, 2, false);
        break;
    case ':':
        CellBytes(store, b, &x->txShort, 2, true);
        break;
    case ';':
        CellBytes(store, b, &x->txLong, 8, false);
        break;
    case '<':
        CellBytes(store, b, &x->txLong, 8, true);
        break;
    default:
        LogEngineMessageText(TheGlobal, EmProgramError, "ITF cache (B)", 13);
        break;
    }
    return StateGoOn;
}

// Gives direct access to a run of words, but only if it lies within one page; otherwise null, and
// the caller must go cell by cell. Starting at word ItfPageWords, one word fits while two cross
// into the next page. The page is marked as changed even if the caller only reads, and the address
// must be fetched again once other pages have been loaded.
int16_t* TablesSpan(COMTXI* x, int32_t firstWord, int32_t words) {
    TablesPageStore* store = x->pageStore;
    if (store == nullptr || words < 1 || firstWord < 1 ||
        (firstWord - 1) / ItfPageWords != (firstWord + words - 2) / ItfPageWords)
        return nullptr;
    return reinterpret_cast<int16_t*>(PageStoreWord(store, firstWord, true));
}

// ---------------------------------------------------------------------------
// The file's header rules while a stage is prepared.

namespace {
// A null handle counts as not open, just like the invalid one.
bool ItfOpen() {
    const HANDLE h = RunFileHandle(RunFileItf);
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}

// Status 11 goes with a threshold at byte 104 and is refused if that is zero; status 1 needs none.
// PrepareItfForStage writes the two by the same rule.
bool StatusAccepted(const unsigned char* header) {
    const int16_t status = GetI16(header + 100);
    return status == 1 || (status == 11 && GetI32(header + 104) != 0);
}

// The threshold is only ever raised, so the higher of the run's and the file's values applies.
void RaiseThreshold(const unsigned char* header) {
    vqvars* vq = TheEngine();
    const int32_t threshold = GetI32(header + 104);
    if (vq != nullptr && threshold > vq->minShow)
        vq->minShow = threshold;
}

// Lifts the severity to at least 2 and leaves a higher one alone.
int PreparationFails(COMTXI* x) {
    if (x->stageSeverity < 2)
        x->stageSeverity = 2;
    return StateStop;
}

int ReadFailure(COMTXI* x, const char* name) {
    RunMessageSystemError(nullptr, MsgFileReadFailed, name, MB_OK | MB_ICONWARNING);
    return PreparationFails(x);
}

int WriteFailure(COMTXI* x, const char* name) {
    RunMessageSystemError(nullptr, MsgFileWriteFailed, name, MB_OK | MB_ICONWARNING);
    return PreparationFails(x);
}

// Copies an earlier run's tables file after the new file's header.
int CopyEarlierTables(COMTXI* x, unsigned char* header) {
    RunControl& rc = TheGlobal->Rcp;
    const std::string path = EarlierRunFile(rc.itfName, "itf");
    FileStatus status;
    HANDLE in = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &status);
    if (in == INVALID_HANDLE_VALUE) {
        RunMessageSystemError(nullptr, MsgFileOpenFailed, path.c_str(), MB_OK | MB_ICONWARNING);
        return PreparationFails(x);
    }
    unsigned char source[ItfDataBytes];
    int result = StateGoOn;
    // Of the 40-byte mark only bytes 14 to 39 are compared, so the first 14 may differ.
    if (!FileReadExactAt(in, 0, source, ItfDataBytes).Ok()) {
        result = ReadFailure(x, path.c_str());
    } else if (std::memcmp(source + 14, ItfMagic + 14, 26) != 0) {
        LogEngineMessageText(TheGlobal, EmDiskFileError, "ITF= A", 6);
        result = PreparationFails(x);
    } else if (!StatusAccepted(source)) {
        LogEngineMessageText(TheGlobal, EmDiskFileError, "ITF= B", 6);
        result = PreparationFails(x);
    } else {
        RaiseThreshold(source);
        // The word count of the earlier file goes into the new header, since its tables are taken
        // over.
        std::memcpy(header + 108, source + 108, 4);
        // The count is stored as two 16-bit halves, the high one first. They are read as unsigned,
        // otherwise a low half above 32767 would turn the sum negative. Halves 0 and 1024 give
        // 1024 words, or 2048 bytes.
        const int64_t words = (int64_t{static_cast<uint16_t>(GetI16(source + 108))} << 16) |
                              static_cast<uint16_t>(GetI16(source + 110));
        if (TheGlobal->Rcp.fullInfo)
            LogRunCount(nullptr, LogDetail, "Bytes already on ITF", static_cast<long>(2 * words));
        int64_t copied = 0;
        unsigned char block[ItfDataBytes];
        // Both files use the same offsets, so each block lands where it was. An empty or short
        // read marks the end of the input.
        for (int64_t at = ItfHeaderBytes;; at += ItfDataBytes) {
            DWORD got = 0;
            if (!FileReadAt(in, at, block, ItfDataBytes, &got).Ok()) {
                result = ReadFailure(x, "ITF IN");
                break;
            }
            if (got == 0)
                break;
            if (!FileWriteAt(RunFileHandle(RunFileItf), at, block, got).Ok()) {
                result = WriteFailure(x, RunFileName(RunFileItf));
                break;
            }
            copied += got;
            if (got < ItfDataBytes)
                break;
        }
        if (result == StateGoOn) {
            // Pages count from 0: three whole pages copied give 2, and none give -1.
            x->topPage = static_cast<int32_t>(copied / ItfPageBytes) - 1;
            // The header with the taken-over count is written only after all the tables have been
            // copied.
            if (!FileWriteAt(RunFileHandle(RunFileItf), 0, header, ItfDataBytes).Ok())
                result = WriteFailure(x, RunFileName(RunFileItf));
        }
    }
    FileClose(&in);
    return result;
}
} // namespace

// Brings the file into shape before a stage uses it. If it is not open yet, it is either continued
// under ADDTAB or created, with an earlier run's tables copied in for stage 1 if one is named. If
// it is already open, only the header is renewed. Without tables nothing is touched. It also sets
// topPage, on which the page store depends.
int PrepareItfForStage(COMTXI* x) {
    GlobalRecord* g = TheGlobal;
    RunControl& rc = g->Rcp;
    vqvars* vq = TheEngine();
    if (vq == nullptr || x->tablesInIcf < 1)
        return StateGoOn;
    const char* version = g->ShortVersion;
    unsigned char header[ItfDataBytes];
    if (!ItfOpen()) {
        RunStatus(nullptr, 2, "Checking ITF");
        if (rc.addTab) {
            if (OpenRunFile(vq, RunFileItf, RunFileUpdate) != 0) {
                LogEngineMessageText(g, EmFileNotFound, ".ITF (ADDTAB)", 13);
                // If there is no file to add to, the option is switched off and the code below
                // creates a new one.
                rc.addTab = 0;
            } else {
                RunLogLine(vq, LogInformation, "Tables not zeroed (ADDTAB)");
                if (!FileReadExactAt(RunFileHandle(RunFileItf), 0, header, ItfDataBytes).Ok())
                    return ReadFailure(x, RunFileName(RunFileItf));
                if (std::memcmp(header + 14, ItfMagic + 14, 26) != 0) {
                    LogEngineMessageText(g, EmDiskFileError, ".ITF A", 6);
                    return PreparationFails(x);
                }
                RaiseThreshold(header);
                if (!StatusAccepted(header)) {
                    LogEngineMessageText(g, EmDiskFileError, ".ITF B", 6);
                    return PreparationFails(x);
                }
                // The old cells are used as they stand, so the number of tables must be the same.
                if (GetI16(header + 102) != x->tablesInIcf) {
                    LogEngineMessageText(g, EmDiskFileError, ".ITF", 4);
                    return PreparationFails(x);
                }
                // Only the version field at byte 90 is renewed; the one at byte 80 stays as it was
                // when the file was created.
                IdfVersionField(version, header + 90);
                int64_t size = 0;
                static const unsigned char zero[7 * ItfDataBytes] = {};
                if (!FileWriteAt(RunFileHandle(RunFileItf), 0, header, ItfDataBytes).Ok() ||
                    !FileSize(RunFileHandle(RunFileItf), &size).Ok() ||
                    !FileWriteAt(RunFileHandle(RunFileItf), size, zero, sizeof zero).Ok())
                    return WriteFailure(x, RunFileName(RunFileItf));
                // The size is from before the zeros were added, so this names the page that holds
                // the old end. Three whole pages give 3, the page that begins with the new zeros;
                // LoadPage pads it if it is short.
                x->topPage = static_cast<int32_t>((size - ItfHeaderBytes) / ItfPageBytes);
                return StateGoOn;
            }
        }
        if (OpenRunFile(vq, RunFileItf, RunFileCreate) != 0)
            return PreparationFails(x);
        std::memset(header, 0, sizeof header);
        std::memcpy(header, ItfMagic, 40);
        IdfVersionField(version, header + 80);
        IdfVersionField(version, header + 90);
        PutI16(header + 100, static_cast<int16_t>(vq->minShow > 0 ? 11 : 1));
        PutI16(header + 102, static_cast<int16_t>(x->tablesInIcf));
        PutI32(header + 104, vq->minShow);
        PutI16(header + 108, 0);
        // 1024 words are 2048 bytes, the same as the header block and the three zero blocks
        // written below.
        PutI16(header + 110, 1024);
        static const unsigned char zero[3 * ItfDataBytes] = {};
        if (!FileWriteAt(RunFileHandle(RunFileItf), 0, header, ItfDataBytes).Ok() ||
            !FileWriteAt(RunFileHandle(RunFileItf), ItfDataBytes, zero, sizeof zero).Ok())
            return WriteFailure(x, RunFileName(RunFileItf));
        // No table page is on file yet, so LoadPage starts each page as zeros unless earlier
        // tables are copied in next.
        x->topPage = -1;
        if (x->stageNumber == 1 && rc.itfName[0] != '\0' && rc.itfName[0] != ' ') {
            if (CopyEarlierTables(x, header) != StateGoOn)
                return StateStop;
        }
        // Clear the tables this stage defines: only a partial block at the
        // start of the new tables can hold earlier bytes.
        const StageHeader& h = x->header;
        if (h.tablesSoFar == h.tablesBefore)
            return StateGoOn;
        const int32_t d = h.tableSpaceStart;
        if (rc.fullInfo)
            LogRunCount(nullptr, LogDetail, "Clear ITF from byte", d);
        // The start is a byte number counted from 1. For 701, the offset 700 lies in the second
        // block at byte 188, so bytes 188 to 511 are cleared and the earlier ones kept. For 1025
        // the new tables begin on a block boundary and nothing needs clearing.
        if (d > 1 && (d - 1) % ItfDataBytes != 0) {
            const int64_t blockAt = ItfHeaderBytes + int64_t{(d - 1) / ItfDataBytes} * ItfDataBytes;
            unsigned char block[ItfDataBytes] = {};
            DWORD got = 0;
            if (!FileReadAt(RunFileHandle(RunFileItf), blockAt, block, ItfDataBytes, &got).Ok())
                return ReadFailure(x, RunFileName(RunFileItf));
            // Rounds down to a whole word: start 702 gives 189 and so also clears from 188.
            const int from = ((d - 1) % ItfDataBytes) / 2 * 2;
            std::memset(block + from, 0, static_cast<size_t>(ItfDataBytes - from));
            // If nothing could be read, the block lies beyond the end of the file and is not
            // written. After a short read the rest of the block is zero from its initial value.
            if (got > 0 && !FileWriteAt(RunFileHandle(RunFileItf), blockAt, block, ItfDataBytes).Ok())
                return WriteFailure(x, RunFileName(RunFileItf));
        }
    }
    // The header of a later stage, or of a stage with tables of its own.
    if (!FileReadExactAt(RunFileHandle(RunFileItf), 0, header, ItfDataBytes).Ok())
        return ReadFailure(x, RunFileName(RunFileItf));
    IdfVersionField(version, header + 90);
    // A block has 256 words, and 4 blocks are added to those of the tables. With 300 blocks this
    // is 304 * 256 = 77824, stored as high half 1 and low half 12288, the order in which
    // CopyEarlierTables reads them.
    const int32_t words = (x->tablesBlocks + 4) * 256;
    PutI16(header + 108, static_cast<int16_t>(words >> 16));
    PutI16(header + 110, static_cast<int16_t>(words & 0xFFFF));
    PutI16(header + 102, static_cast<int16_t>(x->tablesInIcf));
    if (!FileWriteAt(RunFileHandle(RunFileItf), 0, header, ItfDataBytes).Ok())
        return WriteFailure(x, RunFileName(RunFileItf));
    return StateGoOn;
}
