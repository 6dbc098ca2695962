/*
 * Puts a block of text on the clipboard, or passes the text to a hook when one is set, and frees
 * the block wherever the system has not taken it over.
 */
#include "view/Clipboard.h"

#include "core/MessageBox.h"

namespace {
ClipboardHook Hook = nullptr;
}

void SetClipboardHook(ClipboardHook hook) {
    Hook = hook;
}

int ClipboardPutText(HWND owner, HGLOBAL block) {
    if (Hook != nullptr) {
        Hook(static_cast<const wchar_t*>(GlobalLock(block)));
        GlobalUnlock(block);
        GlobalFree(block);
        return 0;
    }
    if (!OpenClipboard(owner)) {
        ShowSystemMessage(owner, "Clipboard open");
        GlobalFree(block);
        return -1;
    }
    EmptyClipboard();
    // The system owns the block only once this call succeeds, so the failure path still has to
    // free it.
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
        CloseClipboard();
        ShowSystemMessage(owner, "Clipboard open");
        GlobalFree(block);
        return -1;
    }
    CloseClipboard();
    return 0;
}
