/*
 * Moves text between the system clipboard and two memory blocks, which all functions here share
 * through Buffers. ClipToMem reads the clipboard through Access and fills the input block with
 * ClipInSet; ClipLineIn then hands it out a line per call, the caller keeping the position. In the
 * other direction ClipOutText appends pieces to the output block until ClipFromMem writes them out
 * and releases it. The stored lengths, not a terminator, say where each text ends.
 */
#include "project/ClipText.h"

#include <cstring>

#include "project/MemoryBlock.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"

namespace {
ClipTextBuffers Buffers{};

// The data handle stays the clipboard's: it is unlocked but not freed, and the text is copied out
// before the clipboard closes.
ClipRead SystemRead(HWND owner, std::string* text) {
    if (!OpenClipboard(owner))
        return ClipRead::Nothing;
    ClipRead read = ClipRead::Nothing;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(GlobalLock(data))) {
            *text = p;
            GlobalUnlock(data);
            read = ClipRead::Taken;
        } else {
            read = ClipRead::NotLocked;
        }
    }
    CloseClipboard();
    return read;
}

bool SystemWrite(HWND owner, const std::string& text) {
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (!copy)
        return false;
    if (char* p = static_cast<char*>(GlobalLock(copy))) {
        std::memcpy(p, text.c_str(), text.size() + 1);
        GlobalUnlock(copy);
    }
    if (!OpenClipboard(owner)) {
        GlobalFree(copy);
        return false;
    }
    EmptyClipboard();
    const bool done = SetClipboardData(CF_TEXT, copy) != nullptr;
    CloseClipboard();
    // After a successful SetClipboardData the system owns the block; only a refused one is still
    // ours to free.
    if (!done)
        GlobalFree(copy);
    return done;
}

const ClipboardAccess SystemAccess{SystemRead, SystemWrite};
const ClipboardAccess* Access = &SystemAccess;
} // namespace

ClipTextBuffers& ClipBuffers() {
    return Buffers;
}

// Only the pointer is kept, so the access must outlive its use here.
void SetClipboardAccess(const ClipboardAccess* access) {
    Access = access ? access : &SystemAccess;
}

int ClipLineIn(HWND owner, int* position, char* buffer, int capacity) {
    (void)owner;
    if (capacity > 0)
        buffer[0] = '\0';
    // The block holds no terminator of its own: every scan is bounded by the
    // text's length, and the position never passes it.
    const int length = Buffers.InLength;
    if (!Buffers.In || *position < 0 || *position >= length || capacity < 1) {
        if (*position > length)
            *position = length;
        return -1;
    }
    const char* text = static_cast<const char*>(GlobalLock(Buffers.In));
    if (!text) {
        ShowMessageText(nullptr, MsgMemoryAccess, "ClipLineIn", MB_OK | MB_ICONWARNING);
        return -1;
    }
    int p = *position;
    int stored = 0;
    while (p < length && text[p] != '\r') {
        // A line too long for the buffer is cut to capacity - 1 bytes, but the scan still runs on
        // to the CR, so its rest does not come back as another line.
        if (stored < capacity - 1)
            buffer[stored++] = text[p];
        ++p;
    }
    GlobalUnlock(Buffers.In);
    // Only a CR completes a line. With "ab\r\ncd" the first call returns 2 and leaves the position
    // at 4; the next moves it to 6 and returns -1.
    if (p >= length) {
        *position = length;
        buffer[0] = '\0';
        return -1;
    }
    p += 2; // the CR and the byte after it
    *position = p > length ? length : p;
    buffer[stored] = '\0';
    return stored;
}

int ClipOutText(const char* text, int length) {
    if (Buffers.OutCapacity < Buffers.OutLength + length + 1) {
        // The 1024 spare bytes save a resize per piece: a first piece of 10 bytes makes 1035, and
        // 1024 more then fit.
        const int grown = Buffers.OutLength + length + 1025;
        if (!BlockResize(&Buffers.Out, static_cast<size_t>(grown))) {
            ShowMessageText(nullptr, MsgOutOfMemory, "ClipOutText", MB_OK | MB_ICONWARNING);
            return -1;
        }
        Buffers.OutCapacity = grown;
    }
    char* data = static_cast<char*>(GlobalLock(Buffers.Out));
    if (!data) {
        ShowMessageText(nullptr, MsgMemoryAccess, "ClipOutText", MB_OK | MB_ICONWARNING);
        return -1;
    }
    std::memcpy(data + Buffers.OutLength, text, static_cast<size_t>(length));
    GlobalUnlock(Buffers.Out);
    Buffers.OutLength += length;
    return 0;
}

int ClipInSet(const char* text, int length) {
    BlockFree(&Buffers.In, "hglbClipIn");
    // The length stays 0 until the new text is in place, so after a failure ClipLineIn finds
    // nothing to read.
    Buffers.InLength = 0;
    Buffers.In = BlockAllocate(static_cast<size_t>(length) + 1);
    if (!Buffers.In)
        return -1;
    char* data = static_cast<char*>(GlobalLock(Buffers.In));
    if (!data) {
        // A block that cannot be locked is of no use: it is let go at once.
        GlobalHandleFree(nullptr, &Buffers.In, "hglbClipIn");
        return -1;
    }
    std::memcpy(data, text, static_cast<size_t>(length));
    GlobalUnlock(Buffers.In);
    Buffers.InLength = length;
    return 0;
}

void ClipBuffersFree() {
    BlockFree(&Buffers.In, "hglbClipIn");
    BlockFree(&Buffers.Out, "ClipOutText");
    Buffers = ClipTextBuffers{};
}

int ClipToMem(HWND owner) {
    std::string text;
    switch (Access->Read(owner, &text)) {
    case ClipRead::Taken:
        break;
    case ClipRead::NotLocked:
        ShowMessageText(owner, MsgOutOfMemory, "ClipToMem", MB_OK | MB_ICONWARNING);
        return 0;
    default:
        return 0;
    }
    if (text.size() <= 4)
        return 0;
    if (ClipInSet(text.data(), static_cast<int>(text.size())) != 0) {
        ShowMessageText(owner, MsgOutOfMemory, "ClipToMem", MB_OK | MB_ICONWARNING);
        return 0;
    }
    return static_cast<int>(text.size());
}

int ClipFromMem(HWND owner) {
    std::string text;
    if (Buffers.Out && Buffers.OutLength > 0) {
        if (const char* data = static_cast<const char*>(GlobalLock(Buffers.Out))) {
            text.assign(data, static_cast<size_t>(Buffers.OutLength));
            GlobalUnlock(Buffers.Out);
        }
    }
    const bool done = Access->Write(owner, text);
    // The buffer is emptied even when the write failed, so the text cannot be sent again from
    // here.
    BlockFree(&Buffers.Out, "ClipOutText");
    Buffers.OutCapacity = 0;
    Buffers.OutLength = 0;
    return done ? 0 : -1;
}
