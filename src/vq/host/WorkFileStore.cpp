// WorkFileStore: the engine's paged work-file store.  The common case must
// be cheap: the unit's last slot is tried before the full search, a hit at
// the ladder's tail costs no ladder work, and changed pages are written only
// when a changed page's slot is chosen for reuse (then all changed pages of
// that unit, in ladder order, consecutive pages in one write) and when the
// unit is closed.  Files are always read and written in whole pages.
#include "vq/host/WorkFileStore.h"

#include <conio.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vq/host/RunMessages.h"
#include "core/FileLayer.h"
#include "core/FreshPages.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/EngineCatalogues.h"

namespace {
using Store = EngineWorkFileGroup;

WorkFileKeySource KeySource = nullptr;

// Consecutive changed pages are gathered here and written in one call; read
// ahead pages arrive here in one call too.
alignas(64) unsigned char WriteStaging[WorkSlotCount * WorkPageSize];

// Pages read in one call behind a page that continues sequential reading.
constexpr int ReadAheadPages = 15;

constexpr int FirstUnit = 4;
constexpr int NameRoom = 260;

enum SlotStateValue : int { SlotFree = 0, SlotClean = 1, SlotZero = 2, SlotChanged = 3 };

bool UnitInRange(int unit) {
    return unit >= FirstUnit && unit <= WorkUnitLimit;
}

// Units whose handle must never be written: opened for reading, or an
// attached read-only run file.
bool ReadOnlyMode(int mode) {
    return mode == UnitRead || mode == UnitAttachedRead;
}

void ReadOneKey() {
    if (KeySource != nullptr) {
        KeySource();
        return;
    }
    // Only a console can give a key; a process started with its input from
    // a file, a pipe or nothing would otherwise wait for ever.
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
        return;
    _getch();
}

// The fatal report of the store: a line holding a blank, then "Q", the
// number and the text (78 characters), on the host's line output; the run
// log keeps the message too, for a program without a console.
void FatalReport(GlobalRecord* global, unsigned n) {
    char line[EngineLineWidth];
    LoadEngineMessage(global, n, line, EngineLineWidth);
    char shown[79];
    std::memcpy(shown, line + 1, 78);
    shown[0] = 'Q';
    shown[78] = '\0';
    HostPrintLine(" ");
    HostPrintLine(shown);
    LogEngineMessage(global, n);
    ReadOneKey();
}

void ReportFile(const Store& s, int unit, unsigned message) {
    RunMessageSystemError(nullptr, message, s.UnitName[unit] != nullptr ? s.UnitName[unit] : "",
                          MB_OK | MB_ICONWARNING);
}

unsigned char* SlotData(const Store& s, int slot) {
    return s.CacheAddress + static_cast<size_t>(slot - 1) * WorkPageSize;
}

int64_t PageOffset(int page) {
    return static_cast<int64_t>(page - 1) * WorkPageSize;
}

void Unlink(Store& s, int slot) {
    const int previous = s.SlotPrevious[slot];
    const int next = s.SlotNext[slot];
    if (previous != 0)
        s.SlotNext[previous] = next;
    else
        s.LadderHead = next;
    if (next != 0)
        s.SlotPrevious[next] = previous;
    else
        s.LadderTail = previous;
}

void MoveToTail(Store& s, int slot) {
    if (s.LadderTail == slot)
        return;
    Unlink(s, slot);
    s.SlotPrevious[slot] = s.LadderTail;
    s.SlotNext[slot] = 0;
    if (s.LadderTail != 0)
        s.SlotNext[s.LadderTail] = slot;
    else
        s.LadderHead = slot;
    s.LadderTail = slot;
}

void MoveToHead(Store& s, int slot) {
    if (s.LadderHead == slot)
        return;
    Unlink(s, slot);
    s.SlotNext[slot] = s.LadderHead;
    s.SlotPrevious[slot] = 0;
    if (s.LadderHead != 0)
        s.SlotPrevious[s.LadderHead] = slot;
    else
        s.LadderTail = slot;
    s.LadderHead = slot;
}

// A temporary unit gets its file only when a page of it has to leave the
// cache: most live and die within the cache, and making, opening and
// deleting a file costs far more than the work they hold.  Until then the
// unit has no handle and no name, and reads past its (empty) end give
// zeros as for any new unit.
bool TemporaryFileMade(const Store& s, int unit) {
    return s.UnitMode[unit] != UnitTemporary || s.UnitHandle[unit] != INVALID_HANDLE_VALUE;
}

// Makes the file of a temporary unit that has none yet; true when the unit
// has its file.  A failure is reported as the open reported it.
bool MakeTemporaryFile(Store& s, int unit) {
    if (TemporaryFileMade(s, unit))
        return true;
    char folder[MAX_PATH + 1] = "";
    char temporary[MAX_PATH + 1] = "";
    GetTempPathA(sizeof folder, folder);
    HANDLE file = INVALID_HANDLE_VALUE;
    FileStatus status;
    if (GetTempFileNameA(folder, "tav", 0, temporary) != 0)
        file = FileOpenFlags(temporary, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY, &status);
    if (file == INVALID_HANDLE_VALUE) {
        if (temporary[0] != '\0')
            DeleteFileA(temporary);
        RunMessageSystemError(nullptr, MsgFileOpenFailed, temporary, MB_OK | MB_ICONWARNING);
        return false;
    }
    std::free(s.UnitName[unit]);
    s.UnitName[unit] = _strdup(temporary);
    s.UnitHandle[unit] = file;
    s.UnitFileEnd[unit] = 0;
    return true;
}

// Makes the file hold at least count pages.  The size is recorded here and
// the file grown by the caller (Materialize), so that a unit that is never
// closed still has its size on disk.
void Extend(Store& s, int unit, int count) {
    if (count <= s.UnitPages[unit])
        return;
    s.UnitPages[unit] = count;
    if (s.UnitExtendTo[unit] < count)
        s.UnitExtendTo[unit] = count;
}

// Adds the zero pages an extension asked for beyond the file's end, by
// writing zeros from the end the store knows (a write costs far less than
// setting the end of the file).  Bytes already in the file are never
// overwritten.
int Materialize(Store& s, int unit) {
    static const unsigned char Zeros[16 * WorkPageSize] = {};
    const int64_t target = PageOffset(s.UnitExtendTo[unit] + 1);
    int64_t end = s.UnitFileEnd[unit];
    // A temporary unit with no file yet reads zeros past its end anyway;
    // its file is made, and grown, once a page has to go out.
    if (!TemporaryFileMade(s, unit))
        return 0;
    while (end < target) {
        const DWORD bytes = static_cast<DWORD>(std::min<int64_t>(target - end, sizeof Zeros));
        if (!FileWriteAt(s.UnitHandle[unit], end, Zeros, bytes).Ok()) {
            ReportFile(s, unit, MsgFileWriteFailed);
            return -1;
        }
        end += bytes;
        s.UnitFileEnd[unit] = end;
    }
    return 0;
}

// Writes whole pages at a page's place, keeping the file's known end.
bool WritePages(Store& s, int unit, int page, const unsigned char* data, int count) {
    if (!MakeTemporaryFile(s, unit))
        return false;
    const DWORD bytes = static_cast<DWORD>(count) * WorkPageSize;
    if (!FileWriteAt(s.UnitHandle[unit], PageOffset(page), data, bytes).Ok())
        return false;
    s.UnitFileEnd[unit] = std::max<int64_t>(s.UnitFileEnd[unit], PageOffset(page) + bytes);
    return true;
}

// Loads a page of the unit into the slot and sets the slot's state.  A page
// beyond the file's end is a new zero page.  Loaded to be read, the file is
// extended to hold it at once (a failure is reported and the load goes on),
// so that a unit that is never closed has its size; loaded to be written,
// the page itself reaches the file at the next write-back, which extends
// the file with it, so a unit written page after page costs one write per
// run of pages, not one more per page.
int PageLoad(Store& s, int unit, int page, int slot, bool write) {
    const int mode = s.UnitMode[unit];
    unsigned char* data = SlotData(s, slot);
    // Only a page that lies past the file's end is known to be zeros: an
    // attached file, or one the store was not the first to write, holds
    // pages beyond the size the store has counted so far.
    if (page > s.UnitPages[unit] && PageOffset(page) >= s.UnitFileEnd[unit] &&
        (mode == UnitCreate || mode == UnitTemporary || mode == UnitAttachedWrite)) {
        Extend(s, unit, page);
        if (!write)
            Materialize(s, unit);
        s.UnitTouched[unit] = 1;
        std::memset(data, 0, WorkPageSize);
        s.SlotState[slot] = SlotZero;
        return 0;
    }
    DWORD got = 0;
    if (!TemporaryFileMade(s, unit) ||
        !FileReadAt(s.UnitHandle[unit], PageOffset(page), data, WorkPageSize, &got).Ok())
        got = 0;
    if (got == 0) {
        if (!ReadOnlyMode(mode)) {
            Extend(s, unit, page);
            if (!write)
                Materialize(s, unit);
        }
        s.UnitTouched[unit] = 1;
        std::memset(data, 0, WorkPageSize);
        s.SlotState[slot] = SlotZero;
        return 0;
    }
    if (got < WorkPageSize) {
        // A part page at the end of the file is completed with zeros and,
        // where the unit may write, written back whole at once.
        std::memset(data + got, 0, WorkPageSize - got);
        if (!ReadOnlyMode(mode) && !WritePages(s, unit, page, data, 1)) {
            ReportFile(s, unit, MsgFileWriteFailed);
            return -1;
        }
    }
    if (s.UnitPages[unit] < page)
        s.UnitPages[unit] = page;
    s.UnitTouched[unit] = 1;
    s.SlotState[slot] = SlotClean;
    return 0;
}

// A run of consecutive changed pages waiting to be written in one call.
struct PendingRun {
    int FirstPage = 0;
    int Count = 0;
    int Slots[WorkSlotCount];
};

int FlushRun(Store& s, int unit, PendingRun& run) {
    if (run.Count == 0)
        return 0;
    // Slots that follow each other in the cache (the usual case when a unit
    // is written page after page) are written straight from it.
    bool adjacent = true;
    for (int i = 1; i < run.Count && adjacent; ++i)
        adjacent = run.Slots[i] == run.Slots[0] + i;
    const unsigned char* data;
    if (adjacent) {
        data = SlotData(s, run.Slots[0]);
    } else {
        for (int i = 0; i < run.Count; ++i)
            std::memcpy(WriteStaging + static_cast<size_t>(i) * WorkPageSize,
                        SlotData(s, run.Slots[i]), WorkPageSize);
        data = WriteStaging;
    }
    if (!WritePages(s, unit, run.FirstPage, data, run.Count)) {
        ReportFile(s, unit, MsgFileWriteFailed);
        run.Count = 0;
        return -1;
    }
    for (int i = 0; i < run.Count; ++i)
        s.SlotState[run.Slots[i]] = SlotClean;
    const int last = run.FirstPage + run.Count - 1;
    if (s.UnitPages[unit] < last)
        s.UnitPages[unit] = last;
    run.Count = 0;
    return 0;
}

// Writes back the changed pages of a unit, walking the ladder from its head.
// A page more than one page beyond the file's size is skipped once (it stays
// changed for a later write-back); a second such page in a row is reported
// and written.
int WriteBack(GlobalRecord* global, int unit) {
    Store& s = global->WorkFiles;
    if (!s.UnitTouched[unit])
        return 0;
    PendingRun run;
    int size = s.UnitPages[unit];
    bool previousSkipped = false;
    for (int slot = s.LadderHead; slot != 0; slot = s.SlotNext[slot]) {
        if (s.SlotUnit[slot] != unit || s.SlotState[slot] < SlotChanged)
            continue;
        const int page = s.SlotPage[slot];
        if (page > size + 1) {
            if (!previousSkipped) {
                previousSkipped = true;
                continue;
            }
            FatalReport(global, EmDiskErrorNotSequentialWrite);
        }
        if (run.Count > 0 && page != run.FirstPage + run.Count && FlushRun(s, unit, run) != 0)
            return -1;
        if (run.Count == 0)
            run.FirstPage = page;
        run.Slots[run.Count++] = slot;
        size = std::max(size, page);
        previousSkipped = false;
    }
    if (FlushRun(s, unit, run) != 0)
        return -1;
    return Materialize(s, unit);
}

// Writes one changed page on its own (a page that a write-back skipped but
// whose slot must now be given up).
int WriteSlot(Store& s, int slot) {
    const int unit = s.SlotUnit[slot];
    PendingRun run;
    run.FirstPage = s.SlotPage[slot];
    run.Slots[0] = slot;
    run.Count = 1;
    return FlushRun(s, unit, run);
}

// A unit read page after page gets the pages that follow read with the one
// asked for, in one call, into the least recently used slots that hold no
// changed page.  Only whole pages inside the file come in this way, and
// none that the cache holds already; they rank just below the page asked
// for, so a scan that stops early gives them up first.  Returns the pages
// read ahead.
int ReadAhead(Store& s, int unit, int page, int current) {
    const int64_t wholePages = s.UnitFileEnd[unit] / WorkPageSize;
    int want = static_cast<int>(std::min<int64_t>(ReadAheadPages, wholePages - page));
    if (want <= 0)
        return 0;
    for (int slot = 1; slot <= WorkSlotCount; ++slot) {
        const int held = s.SlotPage[slot];
        if (s.SlotUnit[slot] == unit && s.SlotState[slot] != SlotFree && held > page &&
            held <= page + want)
            want = held - page - 1;
    }
    int slots[ReadAheadPages];
    int count = 0;
    for (int slot = s.LadderHead; slot != 0 && count < want; slot = s.SlotNext[slot]) {
        if (slot == current || s.SlotState[slot] >= SlotChanged)
            break;
        slots[count++] = slot;
    }
    if (count == 0)
        return 0;
    DWORD got = 0;
    if (!FileReadAt(s.UnitHandle[unit], PageOffset(page + 1), WriteStaging,
                    static_cast<DWORD>(count) * WorkPageSize, &got)
             .Ok())
        return 0;
    const int loaded = static_cast<int>(got / WorkPageSize);
    for (int i = 0; i < loaded; ++i) {
        const int slot = slots[i];
        std::memcpy(SlotData(s, slot), WriteStaging + static_cast<size_t>(i) * WorkPageSize,
                    WorkPageSize);
        s.SlotUnit[slot] = unit;
        s.SlotPage[slot] = page + 1 + i;
        s.SlotState[slot] = SlotClean;
        MoveToTail(s, slot);
    }
    MoveToTail(s, current);
    if (s.UnitPages[unit] < page + loaded)
        s.UnitPages[unit] = page + loaded;
    return loaded;
}

// Makes the position of the unit current and returns the address of its
// byte in the cache, or null after a failure.  `write` says the caller
// changes the byte (see PageLoad).
unsigned char* MakeCurrent(GlobalRecord* global, int unit, int position, bool write = false) {
    Store& s = global->WorkFiles;
    const int page = (position - 1) / WorkPageSize + 1;
    const int offset = (position - 1) % WorkPageSize;
    s.CurrentOffset = offset;
    int slot = s.UnitLastSlot[unit];
    if (slot < 1 || slot > WorkSlotCount || s.SlotUnit[slot] != unit || s.SlotPage[slot] != page ||
        s.SlotState[slot] == SlotFree) {
        slot = 0;
        for (int i = 1; i <= WorkSlotCount; ++i) {
            if (s.SlotUnit[i] == unit && s.SlotPage[i] == page && s.SlotState[i] != SlotFree) {
                slot = i;
                break;
            }
        }
        if (slot != 0) {
            if (slot != s.LadderTail && page <= s.UnitPages[unit])
                MoveToTail(s, slot);
        } else {
            const int victim = s.LadderHead;
            if (victim == 0) {
                FatalReport(global, EmDiskErrorLadderCorruptedCharacter);
                return nullptr;
            }
            if (s.SlotState[victim] >= SlotChanged) {
                if (WriteBack(global, s.SlotUnit[victim]) != 0)
                    return nullptr;
                // A page the write-back skipped is written now rather than
                // lost with its slot.
                if (s.SlotState[victim] >= SlotChanged && WriteSlot(s, victim) != 0)
                    return nullptr;
            }
            s.SlotState[victim] = SlotFree;
            s.SlotUnit[victim] = unit;
            s.SlotPage[victim] = page;
            if (PageLoad(s, unit, page, victim, write) != 0) {
                s.SlotState[victim] = SlotFree;
                s.SlotUnit[victim] = 0;
                return nullptr;
            }
            MoveToTail(s, victim);
            slot = victim;
            int ahead = 0;
            if (s.SlotState[victim] == SlotClean && page == s.UnitLastMiss[unit] + 1)
                ahead = ReadAhead(s, unit, page, victim);
            s.UnitLastMiss[unit] = page + ahead;
        }
    } else if (slot != s.LadderTail && page <= s.UnitPages[unit]) {
        MoveToTail(s, slot);
    }
    s.UnitLastSlot[unit] = slot;
    s.CurrentSlot = slot;
    s.CurrentPage = SlotData(s, slot);
    return s.CurrentPage + offset;
}

void KnowFileEnd(Store& s, int unit) {
    int64_t end = 0;
    s.UnitFileEnd[unit] =
        TemporaryFileMade(s, unit) && FileSize(s.UnitHandle[unit], &end).Ok() ? end : 0;
    s.UnitExtendTo[unit] = 0;
    s.UnitLastMiss[unit] = -1;
}

bool Usable(const GlobalRecord* global, int unit) {
    const Store& s = global->WorkFiles;
    return UnitInRange(unit) && s.UnitMode[unit] != UnitClosed && s.CacheAddress != nullptr;
}

// Checks the call: a position below 1 is a faulty address, reported with
// the reading or writing message.
bool CallOk(GlobalRecord* global, int unit, int position, bool write) {
    if (position < 1) {
        FatalReport(global, write ? EmDiskErrorFaultyAddressPut : EmDiskErrorFaultyAddressGet);
        return false;
    }
    return Usable(global, unit);
}

// Whole pages written at the file's end, none of them in the cache, go
// straight to the file in one call: the bytes are those the cache would
// write later, without the copy and the zero fill.  Returns the pages
// written (0 when the bytes must go through the cache), or -1.
int WriteAtEnd(Store& s, int unit, int position, const unsigned char* data, int count) {
    constexpr int MostPages = 256;
    const int page = (position - 1) / WorkPageSize + 1;
    if ((position - 1) % WorkPageSize != 0 || count < WorkPageSize ||
        page != s.UnitPages[unit] + 1 || ReadOnlyMode(s.UnitMode[unit]))
        return 0;
    int pages = std::min(count / WorkPageSize, MostPages);
    for (int slot = 1; slot <= WorkSlotCount; ++slot) {
        const int held = s.SlotPage[slot];
        if (s.SlotUnit[slot] == unit && s.SlotState[slot] != SlotFree && held >= page &&
            held < page + pages)
            pages = held - page;
    }
    if (pages <= 0)
        return 0;
    if (!WritePages(s, unit, page, data, pages)) {
        ReportFile(s, unit, MsgFileWriteFailed);
        return -1;
    }
    s.UnitPages[unit] = page + pages - 1;
    s.UnitTouched[unit] = 1;
    return pages;
}

// Moves count bytes between the caller and the unit, page by page.
int Transfer(GlobalRecord* global, int unit, int position, unsigned char* data, int count,
             bool write) {
    Store& s = global->WorkFiles;
    while (count > 0) {
        if (write && count >= WorkPageSize) {
            const int pages = WriteAtEnd(s, unit, position, data, count);
            if (pages < 0)
                return -1;
            if (pages > 0) {
                const int bytes = pages * WorkPageSize;
                position += bytes;
                data += bytes;
                count -= bytes;
                continue;
            }
        }
        unsigned char* at = MakeCurrent(global, unit, position, write);
        if (at == nullptr)
            return -1;
        const int room = WorkPageSize - s.CurrentOffset;
        const int step = count < room ? count : room;
        if (write) {
            std::memcpy(at, data, step);
            s.SlotState[s.CurrentSlot] = SlotChanged;
        } else {
            std::memcpy(data, at, step);
        }
        position += step;
        data += step;
        count -= step;
    }
    return 0;
}

int AlignWord(int position) {
    return (position & 1) == 0 ? position + 1 : position;
}
int AlignInt(int position) {
    return ((position - 1 + 3) / 4) * 4 + 1;
}

template <typename T>
int GetScalar(GlobalRecord* global, int unit, int position, T* value, int* next, int aligned) {
    if (!CallOk(global, unit, position, false))
        return -1;
    const unsigned char* at = MakeCurrent(global, unit, aligned);
    if (at == nullptr)
        return -1;
    std::memcpy(value, at, sizeof(T));
    *next = aligned + static_cast<int>(sizeof(T));
    return 0;
}

template <typename T>
int PutScalar(GlobalRecord* global, int unit, int position, T value, int* next, int aligned) {
    if (!CallOk(global, unit, position, true))
        return -1;
    unsigned char* at = MakeCurrent(global, unit, aligned, true);
    if (at == nullptr)
        return -1;
    std::memcpy(at, &value, sizeof(T));
    global->WorkFiles.SlotState[global->WorkFiles.CurrentSlot] = SlotChanged;
    *next = aligned + static_cast<int>(sizeof(T));
    return 0;
}

// Arrays follow each other with no gaps from the aligned first element, and
// no element straddles a page, so they move as one run of bytes.
int ArrayTransfer(GlobalRecord* global, int unit, int position, void* data, int count,
                  int elementSize, bool write, int* next) {
    if (!CallOk(global, unit, position, write))
        return -1;
    if (count <= 0) {
        *next = position;
        return 0;
    }
    const int aligned = elementSize == 2 ? AlignWord(position) : AlignInt(position);
    if (Transfer(global, unit, aligned, static_cast<unsigned char*>(data), count * elementSize,
                 write) != 0)
        return -1;
    *next = aligned + count * elementSize;
    return 0;
}
} // namespace

void SetWorkFileKeySource(WorkFileKeySource source) {
    KeySource = source;
}

int flinit(GlobalRecord* global) {
    Store& s = global->WorkFiles;
    if (s.CacheAddress != nullptr)
        flfree(global);
    char* names[WorkUnitLimit + 1];
    std::memcpy(names, s.UnitName, sizeof names);
    std::memset(&s, 0, sizeof s);
    std::memcpy(s.UnitName, names, sizeof names);
    for (HANDLE& handle : s.UnitHandle)
        handle = INVALID_HANDLE_VALUE;
    // A slot's page comes in when the slot is first used.
    s.CacheAddress = static_cast<unsigned char*>(
        TakeFreshPages(static_cast<size_t>(WorkSlotCount) * WorkPageSize));
    if (s.CacheAddress == nullptr) {
        HostMessageBox(nullptr, "Out of memory", "flinit", MB_OK | MB_ICONWARNING);
        return -1;
    }
    for (int slot = 1; slot <= WorkSlotCount; ++slot) {
        s.SlotPrevious[slot] = slot - 1;
        s.SlotNext[slot] = slot < WorkSlotCount ? slot + 1 : 0;
    }
    s.LadderHead = 1;
    s.LadderTail = WorkSlotCount;
    return 0;
}

int flfree(GlobalRecord* global) {
    Store& s = global->WorkFiles;
    GiveBackFreshPages(s.CacheAddress);
    s.CacheAddress = nullptr;
    s.CurrentPage = nullptr;
    return 0;
}

int FLOPEN(GlobalRecord* global, int unit, const char* name, int nameLength, int mode) {
    Store& s = global->WorkFiles;
    const bool knownMode =
        mode == UnitRead || mode == UnitCreate || mode == UnitOpenAlways || mode == UnitTemporary;
    if (!UnitInRange(unit) || !knownMode || s.UnitMode[unit] != UnitClosed) {
        FatalReport(global, EmDiskErrorFaultyCallFlopen);
        return -1;
    }
    std::string path;
    if (name != nullptr && nameLength > 0)
        path.assign(name, strnlen(name, std::min(nameLength, NameRoom)));
    while (!path.empty() && path.back() == ' ')
        path.pop_back();

    FileStatus status;
    HANDLE file = INVALID_HANDLE_VALUE;
    switch (mode) {
    case UnitRead:
        file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &status);
        break;
    case UnitCreate:
        file = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, &status);
        break;
    case UnitOpenAlways:
        file = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, &status);
        break;
    default:
        // A temporary unit's file is made when a page first has to go out
        // (MakeTemporaryFile).
        break;
    }
    if (file == INVALID_HANDLE_VALUE && mode != UnitTemporary) {
        RunMessageSystemError(nullptr, MsgFileOpenFailed, path.c_str(), MB_OK | MB_ICONWARNING);
        return -1;
    }
    // A created or temporary file starts empty, whatever an earlier file of
    // the unit held; other units keep their count, so that a file opened
    // again goes on where it was.
    if (mode == UnitCreate || mode == UnitTemporary)
        s.UnitPages[unit] = 0;
    std::free(s.UnitName[unit]);
    s.UnitName[unit] = mode == UnitTemporary ? nullptr : _strdup(path.c_str());
    s.UnitHandle[unit] = file;
    s.UnitMode[unit] = mode;
    s.UnitTouched[unit] = 0;
    s.UnitLastSlot[unit] = 0;
    KnowFileEnd(s, unit);
    return 0;
}

int flattach(GlobalRecord* global, int unit, const char* name, HANDLE file, int mode) {
    Store& s = global->WorkFiles;
    if (!UnitInRange(unit) || (mode != UnitAttachedRead && mode != UnitAttachedWrite) ||
        s.UnitMode[unit] != UnitClosed) {
        FatalReport(global, EmDiskErrorFaultyCallFlopen);
        return -1;
    }
    std::free(s.UnitName[unit]);
    s.UnitName[unit] = _strdup(name != nullptr ? name : "");
    s.UnitHandle[unit] = file;
    s.UnitMode[unit] = mode;
    s.UnitTouched[unit] = 0;
    s.UnitLastSlot[unit] = 0;
    KnowFileEnd(s, unit);
    return 0;
}

int flclose(GlobalRecord* global, int unit) {
    Store& s = global->WorkFiles;
    if (!UnitInRange(unit) || s.UnitMode[unit] == UnitClosed)
        return -1;
    const int mode = s.UnitMode[unit];
    if (mode != UnitTemporary && s.CacheAddress != nullptr && WriteBack(global, unit) != 0)
        return -1;
    int result = 0;
    for (int slot = 1; slot <= WorkSlotCount; ++slot) {
        if (s.SlotUnit[slot] != unit)
            continue;
        if (s.SlotState[slot] >= SlotChanged && mode != UnitTemporary) {
            // A changed page the write-back could not place is lost; the
            // close says so instead of reporting success.
            FatalReport(global, EmDiskErrorChangedRecordCharacter);
            result = -1;
        }
        MoveToHead(s, slot);
        s.SlotState[slot] = SlotFree;
        s.SlotUnit[slot] = 0;
    }
    if (mode == UnitAttachedRead || mode == UnitAttachedWrite)
        s.UnitHandle[unit] = INVALID_HANDLE_VALUE;
    else
        FileClose(&s.UnitHandle[unit]);
    if (mode == UnitTemporary && s.UnitName[unit] != nullptr)
        DeleteFileA(s.UnitName[unit]);
    std::free(s.UnitName[unit]);
    s.UnitName[unit] = nullptr;
    s.UnitTouched[unit] = 0;
    s.UnitLastSlot[unit] = 0;
    s.UnitMode[unit] = UnitClosed;
    return result;
}

int flgetc(GlobalRecord* global, int unit, int position, unsigned char* byte, int* next) {
    return GetScalar(global, unit, position, byte, next, position);
}

int flputc(GlobalRecord* global, int unit, int position, unsigned char byte, int* next) {
    return PutScalar(global, unit, position, byte, next, position);
}

int flgetw(GlobalRecord* global, int unit, int position, int16_t* word, int* next) {
    return GetScalar(global, unit, position, word, next, AlignWord(position));
}

int flputw(GlobalRecord* global, int unit, int position, int16_t word, int* next) {
    return PutScalar(global, unit, position, word, next, AlignWord(position));
}

int flgeti(GlobalRecord* global, int unit, int position, int32_t* value, int* next) {
    return GetScalar(global, unit, position, value, next, AlignInt(position));
}

int flputi(GlobalRecord* global, int unit, int position, int32_t value, int* next) {
    return PutScalar(global, unit, position, value, next, AlignInt(position));
}

int flgets(GlobalRecord* global, int unit, int position, void* buffer, int count, int* next) {
    if (!CallOk(global, unit, position, false))
        return -1;
    if (count > 0 &&
        Transfer(global, unit, position, static_cast<unsigned char*>(buffer), count, false) != 0)
        return -1;
    *next = position + (count > 0 ? count : 0);
    return 0;
}

int flputs(GlobalRecord* global, int unit, int position, const void* bytes, int count, int* next) {
    if (!CallOk(global, unit, position, true))
        return -1;
    if (count > 0 && Transfer(global, unit, position,
                              const_cast<unsigned char*>(static_cast<const unsigned char*>(bytes)),
                              count, true) != 0)
        return -1;
    *next = position + (count > 0 ? count : 0);
    return 0;
}

int flgetwa(GlobalRecord* global, int unit, int position, int16_t* words, int count, int* next) {
    return ArrayTransfer(global, unit, position, words, count, 2, false, next);
}

int flputwa(GlobalRecord* global, int unit, int position, const int16_t* words, int count,
            int* next) {
    return ArrayTransfer(global, unit, position, const_cast<int16_t*>(words), count, 2, true, next);
}

int flzero(GlobalRecord* global, int unit, int position, int count, int* next) {
    if (!CallOk(global, unit, position, true))
        return -1;
    if (count <= 0) {
        *next = position;
        return 0;
    }
    Store& s = global->WorkFiles;
    int at = AlignWord(position);
    int bytes = count * 2;
    while (bytes > 0) {
        unsigned char* address = MakeCurrent(global, unit, at, true);
        if (address == nullptr)
            return -1;
        const int room = WorkPageSize - s.CurrentOffset;
        const int step = bytes < room ? bytes : room;
        std::memset(address, 0, step);
        s.SlotState[s.CurrentSlot] = SlotChanged;
        at += step;
        bytes -= step;
    }
    *next = at;
    return 0;
}

int flgetia(GlobalRecord* global, int unit, int position, int32_t* values, int count, int* next) {
    return ArrayTransfer(global, unit, position, values, count, 4, false, next);
}

int flputia(GlobalRecord* global, int unit, int position, const int32_t* values, int count,
            int* next) {
    return ArrayTransfer(global, unit, position, const_cast<int32_t*>(values), count, 4, true,
                         next);
}

int flgetline(GlobalRecord* global, int unit, int position, char* buffer, int width, int* next) {
    if (!CallOk(global, unit, position, false))
        return -1;
    for (int i = 0; i < width; ++i)
        buffer[i] = ' ';
    int copied = 0;
    int at = position;
    for (;;) {
        const unsigned char* byte = MakeCurrent(global, unit, at);
        if (byte == nullptr)
            return -1;
        ++at;
        if (*byte == '\n')
            break;
        if (*byte == 0)
            return -1; // unwritten space: no line here
        if (copied < width)
            buffer[copied++] = static_cast<char>(*byte);
    }
    if (copied > 0 && buffer[copied - 1] == '\r')
        buffer[copied - 1] = ' ';
    *next = at;
    return 0;
}

int flputline(GlobalRecord* global, int unit, int position, const char* text, int length,
              int* next) {
    int after = position;
    if (flputs(global, unit, position, text, length, &after) != 0)
        return -1;
    return flputeol(global, unit, after, next);
}

int flputeol(GlobalRecord* global, int unit, int position, int* next) {
    return flputs(global, unit, position, "\r\n", 2, next);
}

int flgetnum(GlobalRecord* global, int unit, int position, int width, uint32_t* value, int* next) {
    if (!CallOk(global, unit, position, false))
        return -1;
    uint32_t number = 0;
    if (width > 0) {
        std::string field(static_cast<size_t>(width), ' ');
        if (Transfer(global, unit, position, reinterpret_cast<unsigned char*>(field.data()), width,
                     false) != 0)
            return -1;
        size_t i = 0;
        while (i < field.size() && field[i] == ' ')
            ++i;
        for (; i < field.size(); ++i) {
            if (field[i] < '0' || field[i] > '9')
                return -1;
            number = number * 10 + static_cast<uint32_t>(field[i] - '0');
        }
        *value = number;
        *next = position + width;
        return 0;
    }
    int at = position;
    unsigned char byte = 0;
    for (;;) {
        const unsigned char* address = MakeCurrent(global, unit, at);
        if (address == nullptr)
            return -1;
        byte = *address;
        if (byte != ' ')
            break;
        ++at;
    }
    while (byte >= '0' && byte <= '9') {
        number = number * 10 + static_cast<uint32_t>(byte - '0');
        ++at;
        const unsigned char* address = MakeCurrent(global, unit, at);
        if (address == nullptr)
            return -1;
        byte = *address;
    }
    *value = number;
    *next = at;
    return 0;
}

int flputnum(GlobalRecord* global, int unit, int position, int width, int32_t value, int* next) {
    if (!CallOk(global, unit, position, true))
        return -1;
    if (width > 40)
        return -1;
    if (width <= 0) {
        *next = position;
        return 0;
    }
    std::string digits = std::to_string(static_cast<long long>(value));
    if (static_cast<int>(digits.size()) > width)
        digits.erase(0, digits.size() - width);
    else
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return flputs(global, unit, position, digits.data(), width, next);
}
