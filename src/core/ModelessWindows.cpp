/*
 * Keeps modeless windows packed at the front of a table in TheState, in the order added, and
 * passes rebuild progress to the please-wait box.
 */
#include "core/ModelessWindows.h"

#include <cstring>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "resources/Zrpa.h"

int AddWindowToList(HWND owner, HWND window, int kind, int flag) {
    if (TheState->ModelessCount >= ModelessWindowMax) {
        ShowMessage(owner, MsgTooManyWindows, MB_OK | MB_ICONWARNING);
        return -1;
    }
    TheState->Modeless[TheState->ModelessCount++] = ModelessWindow{window, kind, flag};
    return 0;
}

// Removes only the first match; adding does not check for duplicates, so a window added twice
// needs two removals.
int DelWindowFromList(HWND owner, HWND window) {
    ModelessWindow* table = TheState->Modeless;
    const int count = TheState->ModelessCount;
    for (int i = 0; i < count; ++i) {
        if (table[i].hwnd != window)
            continue;
        // Closes the gap in order: with 4 entries, removing index 1 moves 2 down.
        std::memmove(&table[i], &table[i + 1], (count - i - 1) * sizeof table[0]);
        table[count - 1] = ModelessWindow{};
        --TheState->ModelessCount;
        return 0;
    }
    ShowMessageText(owner, MsgOutOfMemory, "DelWindowFromList", MB_OK | MB_ICONWARNING);
    return -1;
}

INT_PTR CALLBACK RebuildBoxProc(HWND, UINT, WPARAM, LPARAM) {
    // FALSE leaves each message to the dialog manager's default handling.
    return FALSE;
}

void RebuildBoxStep(const char* text) {
    if (TheState->hwndPleaseWait != nullptr)
        SetDlgItemTextA(TheState->hwndPleaseWait, IDD_REBUILDSTEP, text);
}
