/*
 * Keeps the master text in one global memory block and moves lines between it, other memory
 * blocks, the clip text and the locked project file. EntryLineIn and EntryLineOut choose the
 * source or destination by code and pass the line to the matching reader or writer. Reading goes
 * by a position the caller owns, whereas MFTOutText appends at TheGlobal->MasterTextLength, which
 * must not be negative by then. MFTStatementIn builds on MFTLineIn and turns lines into statement
 * codes through tables in TheGlobal.
 */
#include "project/MasterText.h"

#include <cstring>
#include <string>

#include "project/ClipText.h"
#include "project/MasterLines.h"
#include "project/MemoryBlock.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "project/EngineHooks.h"
#include "core/EngineCatalogues.h"

namespace {
// A size of -1 goes with a null block and means there is no buffer. Otherwise the size is the
// extent readers may scan, which can be larger than the text in it.
MasterFileText MftStorage{nullptr, -1};

MasterFileText* Mft() {
    if (!TheState->Mft) {
        // The state block is zeroed at start-up: a buffer of an earlier
        // state (tests zero it between cases) is released here.
        BlockFree(&MftStorage.Block, "hglbMFT");
        MftStorage.Size = -1;
        TheState->Mft = &MftStorage;
    }
    return TheState->Mft;
}

constexpr UINT RetryCancelBox = MB_RETRYCANCEL | MB_ICONWARNING;

// Locks a block; while the lock fails the user may retry.  Null on cancel.
char* LockRetry(HGLOBAL block, const char* label, unsigned message) {
    // A null block takes the same path as a failed lock, so the user is asked in both cases. On
    // success the caller must unlock the block.
    for (;;) {
        char* data = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
        if (data)
            return data;
        if (ShowMessageText(nullptr, message, label, RetryCancelBox) != IDRETRY)
            return nullptr;
    }
}
} // namespace

HGLOBAL MFTHandle() {
    return Mft()->Block;
}

int MFTBufferSize() {
    return Mft()->Size;
}

// Replaces the buffer with a new one of size + 1 bytes, or 1024 when size is zero or negative. The
// old block is released first, so after a cancelled retry there is no buffer at all and the size
// stays -1.
int MFTAllocate(int size) {
    MasterFileText* mft = Mft();
    BlockFree(&mft->Block, "hglbMFT");
    mft->Size = -1;
    const int bytes = size + 1 <= 1 ? 1024 : size + 1;
    for (;;) {
        mft->Block = BlockAllocate(static_cast<size_t>(bytes));
        if (mft->Block)
            break;
        if (ShowMessageText(nullptr, MsgOutOfMemory, "MFTAllocate", RetryCancelBox) != IDRETRY)
            return -1;
    }
    mft->Size = bytes;
    return 0;
}

void MFTFree() {
    MasterFileText* mft = Mft();
    BlockFree(&mft->Block, "hglbMFT");
    mft->Size = -1;
}

// Takes over the block: from here on MFTFree, MFTAllocate or a later adoption releases it, and the
// caller must not.
void MFTAdopt(HGLOBAL block, int size) {
    MasterFileText* mft = Mft();
    // Adopting the block already held must only update the size; freeing it here would leave a
    // dead handle in place.
    if (mft->Block != block)
        BlockFree(&mft->Block, "hglbMFT");
    mft->Block = block;
    mft->Size = size;
}

// Returns one logical line and its stored length, joining continuation lines with a blank. "P A",
// "more text" and "R" on three lines give "P A more text" (13), and the position is left on the
// "R". The result is -1 at the end of the text or when there is no buffer.
int MFTLineIn(int* position, char* buffer, int capacity) {
    if (capacity > 0)
        buffer[0] = '\0';
    MasterFileText* mft = Mft();
    if (*position < 0 || capacity < 1 || !mft->Block || mft->Size <= 0)
        return -1;
    const char* text = LockRetry(mft->Block, "MFTLineIn", MsgMemoryAccess);
    if (!text)
        return -1;
    const int size = mft->Size;
    int p = *position;
    int stored = 0;
    // Characters beyond capacity - 1 are dropped while the position still runs over the whole
    // line, so an overlong line is cut and its tail is not read as another line.
    auto store = [&](char c) {
        if (stored < capacity - 1)
            buffer[stored++] = c;
    };
    while (p < size && text[p] != '\r' && text[p] != '\n') {
        if (text[p] != '\0')
            store(text[p]);
        ++p;
    }
    if (p >= size) {
        // A last line without its line end is still a line (a file saved by
        // another editor may end so); only an empty tail is the end.
        GlobalUnlock(mft->Block);
        *position = size;
        buffer[stored] = '\0';
        return stored > 0 ? stored : -1;
    }
    // Takes a whole run of line ends at once, so empty lines between two lines are not returned
    // separately.
    while (p < size && (text[p] == '\r' || text[p] == '\n'))
        ++p;
    // Lines that do not begin a statement continue the one above.
    while (p + 4 < size) {
        // Only a capital letter followed by a blank or a line end starts a statement; "Total" or
        // "12 x" is joined to the line above. A NUL ends the joining, as it marks the end of the
        // text rather than more of it.
        const char c = text[p];
        if (c == '\r' || c == '\0')
            break;
        // A bare line feed ends a line as CR LF does: a one-letter statement
        // ("R", "Z") ended by one is not a continuation either.
        if (c >= 'A' && c <= 'Z' &&
            (text[p + 1] == ' ' || text[p + 1] == '\r' || text[p + 1] == '\n'))
            break;
        int end = p;
        while (end < size && text[end] != '\r' && text[end] != '\n')
            ++end;
        store(' ');
        for (; p < end; ++p)
            if (text[p] != '\0')
                store(text[p]);
        while (p < size && (text[p] == '\r' || text[p] == '\n'))
            ++p;
    }
    GlobalUnlock(mft->Block);
    buffer[stored] = '\0';
    *position = p;
    return stored;
}

int MFTOutText(const char* text) {
    return MFTOutText(text, static_cast<int>(std::strlen(text)));
}

// Appends at MasterTextLength and moves that forward only after the copy, so a failed call leaves
// the text as it was. No terminator is written: the length alone says where the text ends.
int MFTOutText(const char* text, int length) {
    MasterFileText* mft = Mft();
    const int used = TheGlobal->MasterTextLength;
    // A negative length means no write position has been set, so there is nowhere to append.
    if (used < 0) {
        ShowMessageText(nullptr, MsgInternalError, "MFTOutText", MB_OK | MB_ICONWARNING);
        return -1;
    }
    // Computed in 64 bits because used + length could exceed an int. The limit below also leaves
    // room for rounding up to the next 1024, so the grown size still fits an int.
    const long long needed = static_cast<long long>(used) + length + 2;
    if (needed > 0x7FFF0000LL) {
        ShowMessageText(nullptr, MsgOutOfMemory, "MFTOutText", MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (mft->Size < needed) {
        // Grows to the next multiple of 1024 above the need: 1000 gives 1024, and exactly 1024
        // gives 2048. Most short lines then fit without another resize.
        const int grown = static_cast<int>((needed / 1024 + 1) * 1024);
        for (;;) {
            if (BlockResize(&mft->Block, static_cast<size_t>(grown)))
                break;
            if (ShowMessageText(nullptr, MsgOutOfMemory, "MFTOutText", RetryCancelBox) != IDRETRY)
                return -1;
        }
        mft->Size = grown;
    }
    char* data = LockRetry(mft->Block, "MFTOutText", MsgMemoryAccess);
    if (!data)
        return -1;
    std::memcpy(data + used, text, static_cast<size_t>(length));
    GlobalUnlock(mft->Block);
    TheGlobal->MasterTextLength = used + length;
    return 0;
}

// Unlike MFTLineIn, joins no continuation lines, and a NUL ends the source. The block may be
// larger than its text, since FileLineOut grows it with spare room.
int FileLineIn(HWND owner, HGLOBAL block, int* position, char* buffer, int capacity) {
    (void)owner;
    if (capacity > 0)
        buffer[0] = '\0';
    const int size = static_cast<int>(BlockSize(block));
    if (*position < 0 || capacity < 1 || size <= 0)
        return -1;
    if (*position >= size) {
        *position = size;
        return -1;
    }
    const char* text = LockRetry(block, "FileLineIn", MsgMemoryAccess);
    if (!text)
        return -1;
    int p = *position;
    int stored = 0;
    while (p < size && text[p] != '\r' && text[p] != '\n' && text[p] != '\0') {
        if (stored < capacity - 1)
            buffer[stored++] = text[p];
        ++p;
    }
    // Reaching the end before a line end counts as the end of the source: what was gathered is
    // dropped and the position goes to the block's size, so later calls also return -1.
    if (p >= size || text[p] == '\0') {
        GlobalUnlock(block);
        *position = size;
        buffer[0] = '\0';
        return -1;
    }
    while (p < size && (text[p] == '\r' || text[p] == '\n'))
        ++p;
    GlobalUnlock(block);
    buffer[stored] = '\0';
    *position = p;
    return stored;
}

// Writes at the given position and advances it only on success. The extra 2000 bytes on growth
// spare a resize for each following line.
int FileLineOut(HWND owner, HGLOBAL* block, int* position, const char* text, int length) {
    (void)owner;
    const size_t needed = static_cast<size_t>(*position) + static_cast<size_t>(length);
    if (BlockSize(*block) < needed) {
        if (!BlockResize(block, needed + 2000)) {
            ShowMessageText(nullptr, MsgOutOfMemory, "FileLineOut", MB_OK | MB_ICONWARNING);
            return -1;
        }
    }
    char* data = static_cast<char*>(GlobalLock(*block));
    if (!data) {
        ShowMessageText(nullptr, MsgMemoryAccess, "FileLineOut", MB_OK | MB_ICONWARNING);
        return -1;
    }
    std::memcpy(data + *position, text, static_cast<size_t>(length));
    GlobalUnlock(*block);
    *position += length;
    return 0;
}

// Reduces the readers' line lengths to 0 for a line and -1 for none. An empty line is therefore a
// success with an empty buffer, which LineReader::Next has to test for itself. The block matters
// only for LineMemory.
int EntryLineIn(HWND owner, int source, HGLOBAL block, int* position, char* buffer, int capacity) {
    if (capacity > 0)
        std::memset(buffer, 0, static_cast<size_t>(capacity));
    int result = -1;
    switch (source) {
    case LineMemory:
        result = FileLineIn(owner, block, position, buffer, capacity);
        break;
    case LineMft:
        result = MFTLineIn(position, buffer, capacity);
        break;
    case LineClipIn:
        result = ClipLineIn(owner, position, buffer, capacity);
        break;
    default:
        ShowMessageText(owner, MsgInternalError, "EntryLineIn", MB_OK | MB_ICONWARNING);
        return -1;
    }
    return result < 0 ? -1 : 0;
}

// Adds the CR LF, so callers pass the text without a line end. The block and position are used
// only for LineMemory; LineMasterFile writes at the current place in the file held by
// hProjectLock, which must be open.
int EntryLineOut(HWND owner, int destination, HGLOBAL* block, int* position, const char* text) {
    // The line is built from the text's own length: table lines can be
    // longer than any fixed line buffer.
    std::string line(text);
    line += "\r\n";
    const int length = static_cast<int>(line.size());
    switch (destination) {
    case LineMemory:
        return FileLineOut(owner, block, position, line.data(), length);
    case LineMasterFile:
        for (;;) {
            const FileStatus status =
                FileWriteAll(TheState->hProjectLock, line.data(), static_cast<DWORD>(length));
            if (status.Ok())
                return 0;
            if (ShowMessageSystemError(owner, MsgFileWriteFailed, TheState->ProjectFilePath,
                                       RetryCancelBox) != IDRETRY)
                return -1;
        }
    case LineMft:
        return MFTOutText(line.data(), length);
    case LineClipOut:
        return ClipOutText(line.data(), length);
    default:
        ShowMessageText(owner, MsgInternalError, "EntryLineOut", MB_OK | MB_ICONWARNING);
        return -1;
    }
}

// Reads the next statement: returns its code with the text after its letters in output, or 99 at
// the end of the text. Lines that fit no statement form are passed over.
int MFTStatementIn(int* position, char* output, int capacity) {
    if (capacity > 0)
        output[0] = '\0';
    const short* starts = TheGlobal->LineStartCodes;
    // The tables have one entry per capital letter, "A" at index 0; other characters get 0, which
    // means no statement.
    auto startCode = [&](char c) { return c >= 'A' && c <= 'Z' ? starts[c - 'A'] : 0; };
    char line[2049];
    bool reported = false;
    int result = 0;
    for (;;) {
        const int n = MFTLineIn(position, line, sizeof line);
        if (n < 0)
            return 99;
        if (n == 0)
            continue;
        const int code = startCode(line[0]);
        if (code == 99)
            return 99;
        const char* text = nullptr;
        // Codes 1 and 7 are families whose second letter picks the statement. If "X" has code 1,
        // "X C abc" returns ControlLineCodes[2], when that is positive, with the text "abc".
        if (code == 1 || code == 7) {
            const short* table = code == 1 ? TheGlobal->ControlLineCodes : TheGlobal->KLineCodes;
            if (n >= 3 && line[1] == ' ' && line[2] >= 'A' && line[2] <= 'Z' &&
                table[line[2] - 'A'] > 0 && (n <= 3 || line[3] == ' ')) {
                result = table[line[2] - 'A'];
                text = n <= 3 ? "" : line + 4;
            }
        } else if (code > 0) {
            if (n == 1 || line[1] == ' ') {
                result = code;
                text = n == 1 ? "" : line + 2;
            }
        }
        if (text) {
            CopyTrimmed(output, capacity, text);
            break;
        }
        // The first such line of a call goes to the run log as engine
        // message 2 where an engine runs; without one (the data-input
        // editions) the logging does nothing and the line is skipped silently.
        if (!reported && TheProjectEngineHooks.LogEngineMessageText != nullptr)
            TheProjectEngineHooks.LogEngineMessageText(TheGlobal, EmUnrecognisedStatementType,
                                                       line, n < 128 ? n : 128);
        reported = true;
    }
    // Lines up to the next statement belong to this one.
    char next[2049];
    for (;;) {
        // Looks ahead on a copy, so the position passes a line only once it is known not to start
        // a statement. The second letter of a family is not checked here; such a line stops the
        // loop and is judged by the next call.
        int p = *position;
        const int n = MFTLineIn(&p, next, sizeof next);
        if (n < 0)
            break;
        if (n > 0 && startCode(next[0]) > 0 && (n == 1 || next[1] == ' '))
            break;
        *position = p;
    }
    return result;
}

// Unlike BracketName, accepts any text before the "[". One character after the "]" is skipped
// whatever it is: "X [AB ] tail" gives "AB" and "tail". Without a complete pair both results are
// empty and -1 is returned.
int SplitBracketLine(const char* text, char* field, int fieldCapacity, char* rest,
                     int restCapacity) {
    field[0] = '\0';
    rest[0] = '\0';
    const char* open = std::strchr(text, '[');
    const char* close = open ? std::strchr(open + 1, ']') : nullptr;
    if (!close)
        return -1;
    CopyTrimmed(field, fieldCapacity, std::string(open + 1, close).c_str());
    if (close[1] != '\0')
        CopyTrimmed(rest, restCapacity, close + 2);
    return 0;
}
