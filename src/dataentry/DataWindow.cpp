#include "dataentry/DataWindow.h"

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "resources/Zrpa.h"
#include "dataentry/DataWindowRecord.h"

namespace {
// Allocates the window's record, counts the window and asks for the
// start-up step, so that the window exists before any dialog is shown.
LRESULT DataWindowCreate(HWND window, const CREATESTRUCTA* create) {
    DataWindowRecord* record = AllocateDataWindowRecord(window);
    if (record == nullptr)
        return -1;
    if (create->lpCreateParams != nullptr)
        record->LaunchKind = *static_cast<const int*>(create->lpCreateParams);
    SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(record));
    TheState->hwndDataWindow = window;
    ++TheState->DataWindowCount;
    PostMessageA(window, WM_COMMAND, IDME_STARTUP, 0);
    return 0;
}

void DataWindowDestroy(HWND window) {
    auto* record = reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(window, 0));
    if (record != nullptr) {
        FreeDataWindowRecord(window, record);
        SetWindowLongPtrA(window, 0, 0);
    }
    if (TheState->hwndDataWindow == window)
        TheState->hwndDataWindow = nullptr;
    --TheState->DataWindowCount;
    PostQuitMessage(0);
}

void DataWindowCommand(HWND window, int command) {
    switch (command) {
    case IDM_EXIT:
        DestroyWindow(window);
        break;
    default:
        break;
    }
}
} // namespace

LRESULT CALLBACK DataWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return DataWindowCreate(window, reinterpret_cast<const CREATESTRUCTA*>(lParam));
    case WM_COMMAND:
        DataWindowCommand(window, LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
        return 0;
    case WM_DESTROY:
        DataWindowDestroy(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
