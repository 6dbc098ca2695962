#include "dataentry/DataWindow.h"

#include <windowsx.h>
#include <commctrl.h>

#include <string>
#include <utility>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"
#include "dataentry/DataWindowCommands.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/DataWindowNotify.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryKeys.h"
#include "resources/Zrpa.h"

namespace {
DataWindowRecord* RecordOf(HWND window) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(window, 0));
}

// A command that reaches the window while a box is up (a menu, a key, a
// post of another window or of a timer, handed on by the box's own message
// loop) waits until every box is answered: begun at once, it would show
// its boxes on top of one that is still waiting for its answer, and run
// in the middle of the step that asked it.  The waiting commands are
// posted again, in the order they came, once no box is up.
constexpr UINT_PTR WaitingCommandsTimer = 0x7A64;
constexpr UINT WaitingCommandsCheck = 50; // ms between looks at the boxes
std::vector<std::pair<HWND, WPARAM>> WaitingCommands;

void CommandWaits(HWND window, WPARAM wParam) {
    WaitingCommands.emplace_back(window, wParam);
    SetTimer(window, WaitingCommandsTimer, WaitingCommandsCheck, nullptr);
}

void WaitingCommandsGo(HWND window) {
    if (MessageBoxesUp() > 0)
        return;
    KillTimer(window, WaitingCommandsTimer);
    std::vector<std::pair<HWND, WPARAM>> others;
    for (const auto& [target, wParam] : WaitingCommands) {
        if (target == window)
            PostMessageA(window, WM_COMMAND, wParam, 0);
        else
            others.emplace_back(target, wParam);
    }
    WaitingCommands.swap(others);
}

void WaitingCommandsDrop(HWND window) {
    KillTimer(window, WaitingCommandsTimer);
    std::vector<std::pair<HWND, WPARAM>> others;
    for (const auto& waiting : WaitingCommands)
        if (waiting.first != window)
            others.push_back(waiting);
    WaitingCommands.swap(others);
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

// The smallest client area: 240 pixels beyond the main area's left edge
// and above the status rows, and room for the dialler's buttons.
bool KeepMinimumSize(HWND window, const DataWindowRecord* record) {
    RECT client;
    GetClientRect(window, &client);
    const int wantX = record->MainLeft + 240;
    int wantY = record->StatusHeight + 240;
    if (record->DialerOn)
        wantY += 2 * (record->ButtonHeight + record->GapY);
    const int missingX = wantX - client.right;
    const int missingY = wantY - client.bottom;
    if (missingX <= 0 && missingY <= 0)
        return false;
    RECT outer;
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + (missingX > 0 ? missingX : 0),
                 outer.bottom - outer.top + (missingY > 0 ? missingY : 0),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

// The entry on screen shown again for the new size: the heights of its
// texts and response rows, and the paging, follow the width.  What is being
// keyed is stored only when the entry is left, so it is put back as it was.
void ShowEntryForNewSize(HWND window, DataWindowRecord* record) {
    const int entry = record->CurrentEntry;
    char edit[5002] = "";
    if (record->hwndResponseEdit)
        GetWindowTextA(record->hwndResponseEdit, edit, sizeof edit);
    std::wstring verbatim;
    if (record->hwndVerbatimEdit) {
        verbatim.resize(static_cast<size_t>(GetWindowTextLengthW(record->hwndVerbatimEdit)) + 1);
        verbatim.resize(static_cast<size_t>(GetWindowTextW(
            record->hwndVerbatimEdit, verbatim.data(), static_cast<int>(verbatim.size()))));
    }
    std::vector<int> rows;
    for (int row = 0; record->hwndResponseList && row < record->ResponseCount; ++row)
        if (SendMessageA(record->hwndResponseList, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0)
            rows.push_back(row);
    const int typed = record->TypedCount;
    std::string typedText = record->TypedText;
    const int multiKeying = record->MultiKeying, keyMode = record->KeyMode;

    ShowEntry(window, record, record->CurrentListItem < 0 ? 0 : record->CurrentListItem);
    ShowEntryAnswer(window, record);
    if (record->CurrentEntry != entry || record->CurrentValueType == 0)
        return;
    const int type = record->CurrentValueType;
    ++record->TextUpdateDepth;
    if (record->hwndResponseEdit && (type == TypeReal || type == TypeInteger || type == TypeText))
        SetWindowTextA(record->hwndResponseEdit, edit);
    if (record->hwndVerbatimEdit && type == TypeVerbatim)
        SetWindowTextW(record->hwndVerbatimEdit, verbatim.c_str());
    if (record->hwndResponseList && (type == TypeSingle || type == TypeMulti) && !rows.empty()) {
        SendMessageA(record->hwndResponseList, LB_SETSEL, FALSE, -1);
        for (int row : rows)
            SendMessageA(record->hwndResponseList, LB_SETSEL, TRUE, row);
    }
    --record->TextUpdateDepth;
    record->TypedCount = typed;
    CopyBounded(record->TypedText, sizeof record->TypedText, typedText.c_str());
    record->MultiKeying = multiKeying;
    record->KeyMode = keyMode;
}

// The controls follow the client area.
void DataWindowSize(HWND window) {
    DataWindowRecord* record = RecordOf(window);
    if (record == nullptr || record->hwndQuestion == nullptr)
        return;
    // A window made larger here is laid out by the size message that follows.
    if (record->WindowState > 2 && KeepMinimumSize(window, record))
        return;
    if (record->hwndToolbar)
        SendMessageA(record->hwndToolbar, TB_AUTOSIZE, 0, 0);
    LayoutStatusBar(window, record);
    LayoutDataWindow(window, record);
    if (record->WindowState > 3 && record->RecordOpen)
        ShowEntryForNewSize(window, record);
    if (record->hwndPicture) {
        RECT outer;
        GetWindowRect(window, &outer);
        MoveWindow(record->hwndPicture, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   TRUE);
    }
    InvalidateRect(window, nullptr, TRUE);
}

// A character typed while the window itself has the focus: backspace takes
// the last typed character back, "*" with nothing typed leaves the entry
// empty, control characters are not taken, and the rest build the answer.
// False when the character was not taken.
bool DataWindowChar(HWND window, WPARAM key) {
    DataWindowRecord* record = RecordOf(window);
    if (record == nullptr || record->WindowState <= 3 || !record->RecordOpen)
        return false;
    if (key == '\b') {
        const bool onEntry = record->CurrentListItem >= 0 &&
                             record->CurrentListItem < record->ListItemCount - 1;
        if (!onEntry || record->TypedCount <= 0) {
            ErrorBeep();
            record->TypedCount = 0;
            record->TypedText[0] = '\0';
            return true;
        }
        record->TypedText[--record->TypedCount] = '\0';
        StatusPaneSet(record, PaneKeyed, record->TypedText);
        const int type = record->CurrentValueType;
        if ((type == TypeReal || type == TypeInteger || type == TypeText) &&
            record->hwndResponseEdit != nullptr) {
            ++record->TextUpdateDepth;
            SetWindowTextA(record->hwndResponseEdit, record->TypedText);
            --record->TextUpdateDepth;
        }
        return true;
    }
    if (key < 32)
        return false;
    if (key == '*' && record->TypedCount == 0) {
        PostMessageA(window, WM_COMMAND, IDM_EMPTY, 0);
        return true;
    }
    char narrow = '?';
    const wchar_t wide = static_cast<wchar_t>(key);
    WideCharToMultiByte(CP_ACP, 0, &wide, 1, &narrow, 1, nullptr, nullptr);
    EntryKeystroke(window, record, narrow,
                   record->CurrentValueType == TypeVerbatim ? wide : L' ', 0);
    return true;
}

// Test mode paints the window dark red, so that nobody takes a test for
// real input.
bool DataWindowErase(HWND window, HDC dc) {
    DataWindowRecord* record = RecordOf(window);
    if (record == nullptr || !record->TestMode || record->hDarkRedBrush == nullptr)
        return false;
    RECT area;
    GetClientRect(window, &area);
    FillRect(dc, &area, record->hDarkRedBrush);
    return true;
}

// A click on the dial pane hangs up the call, whichever dialler makes it.
void DataWindowClick(HWND window, LPARAM lParam) {
    DataWindowRecord* record = RecordOf(window);
    if (record == nullptr || record->hwndStatus[PaneDial] == nullptr)
        return;
    RECT pane;
    GetWindowRect(record->hwndStatus[PaneDial], &pane);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&pane), 2);
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (!PtInRect(&pane, at))
        return;
    DataWindowHangUp(window, record);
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
    if (record != nullptr && message == WM_CTLCOLORSTATIC) {
        if (control == record->hwndStatus[PaneDial] && record->DialState >= 1 &&
            record->DialState <= 3) {
            const COLORREF colours[] = {RGB(255, 255, 0), RGB(0, 255, 0), RGB(255, 0, 0)};
            HBRUSH brushes[] = {record->hYellowBrush, record->hGreenBrush, record->hRedBrush};
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkColor(dc, colours[record->DialState - 1]);
            if (brushes[record->DialState - 1] != nullptr)
                return reinterpret_cast<LRESULT>(brushes[record->DialState - 1]);
        }
        char text[3] = "";
        if (control == record->hwndStatus[PaneDataPath] &&
            GetWindowTextA(control, text, sizeof text) == 2 && text[0] == '>' && text[1] == '>') {
            SetTextColor(dc, RGB(255, 0, 0));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
} // namespace

LRESULT CALLBACK DataWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return DataWindowCreate(window, reinterpret_cast<const CREATESTRUCTA*>(lParam));
    case WM_COMMAND:
        if (lParam != 0) {
            DataWindowRecord* record = RecordOf(window);
            if (record != nullptr && record->WindowState > 2 &&
                DataControlNotify(window, record, LOWORD(wParam), HIWORD(wParam)))
                return 0;
        } else if (MessageBoxesUp() > 0) {
            CommandWaits(window, wParam);
            return 0;
        }
        DataWindowCommand(window, LOWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam != WaitingCommandsTimer)
            return DefWindowProcA(window, message, wParam, lParam);
        WaitingCommandsGo(window);
        return 0;
    case WM_SIZE:
        if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED)
            DataWindowSize(window);
        return 0;
    case WM_CHARTOITEM:
        if (DataWindowChar(window, LOWORD(wParam)))
            return -2;
        return HIWORD(wParam);
    case WM_CHAR:
        if (DataWindowChar(window, wParam))
            return 0;
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_ERASEBKGND:
        if (DataWindowErase(window, reinterpret_cast<HDC>(wParam)))
            return 1;
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
        DataWindowClick(window, lParam);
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
        if (DataWindowRecord* record = RecordOf(window); record != nullptr) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (record->WindowState > 3 && DataPickerNotify(window, record, header))
                return 0;
            return DataToolbarTip(record, header);
        }
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        return DataWindowColour(window, message, wParam, lParam);
    case WM_INITMENUPOPUP:
        if (DataWindowRecord* record = RecordOf(window))
            DataMenuGrey(reinterpret_cast<HMENU>(wParam), record);
        return 0;
    case WM_CLOSE:
        PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
        return 0;
    case WM_DESTROY:
        WaitingCommandsDrop(window);
        DataWindowDestroy(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
