#include "dataentry/DataWindow.h"

#include "core/GlobalRecord.h"
#include "dataentry/DataWindowCommands.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryKeys.h"
#include "resources/Zrpa.h"

namespace {
DataWindowRecord* RecordOf(HWND window) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(window, 0));
}

void DataWindowCommand(HWND window, int command) {
    DataWindowRecord* record = RecordOf(window);
    if (record == nullptr)
        return;
    switch (command) {
    case IDME_STARTUP:
        DataWindowStartUpCommand(window, record);
        break;
    case IDME_STARTUP2:
        DataWindowStartUp2Command(window, record);
        break;
    default:
        DataWindowJobCommand(window, record, command);
        break;
    }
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
