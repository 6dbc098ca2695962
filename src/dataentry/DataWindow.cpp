#include "dataentry/DataWindow.h"

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "resources/Zrpa.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryKeys.h"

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

DataWindowRecord* RecordOf(HWND window) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(window, 0));
}

// The controls follow the client area.
void DataWindowSize(HWND window) {
    DataWindowRecord* record = RecordOf(window);
    if (record == nullptr || record->hwndQuestion == nullptr)
        return;
    LayoutStatusBar(window, record);
    LayoutDataWindow(window, record);
}

// A key typed while the window itself has the focus answers the entry.
void DataWindowChar(HWND window, WPARAM key) {
    DataWindowRecord* record = RecordOf(window);
    if (record == nullptr || key < 32)
        return;
    char narrow = '?';
    const wchar_t wide = static_cast<wchar_t>(key);
    WideCharToMultiByte(CP_ACP, 0, &wide, 1, &narrow, 1, nullptr, nullptr);
    EntryKeystroke(window, record, narrow, wide, 0);
}

// The entries list and the response list are drawn here; the question and
// instruction texts take the window's and the entry's brushes.
LRESULT DataWindowColour(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DataWindowRecord* record = RecordOf(window);
    HWND control = reinterpret_cast<HWND>(lParam);
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (record != nullptr && control == record->hwndQuestion && record->hWindowBrush) {
        SetTextColor(dc, record->QuestionColour);
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(record->hWindowBrush);
    }
    if (record != nullptr && control == record->hwndPuncher && record->hEntryBrush) {
        SetBkColor(dc, record->EntryBackgroundPlusOne - 1);
        return reinterpret_cast<LRESULT>(record->hEntryBrush);
    }
    return DefWindowProcA(window, message, wParam, lParam);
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
    case WM_SIZE:
        DataWindowSize(window);
        return 0;
    case WM_CHAR:
        DataWindowChar(window, wParam);
        return 0;
    case WM_MEASUREITEM:
        if (DataWindowRecord* record = RecordOf(window))
            return MeasureDataListItem(record, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        return FALSE;
    case WM_DRAWITEM:
        if (DataWindowRecord* record = RecordOf(window))
            return DrawDataListItem(record, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return FALSE;
    case WM_NOTIFY:
        if (DataWindowRecord* record = RecordOf(window))
            return DataToolbarTip(record, reinterpret_cast<NMHDR*>(lParam));
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        return DataWindowColour(window, message, wParam, lParam);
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
