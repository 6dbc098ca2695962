/*
 * Shows the quota file's cells in a modal list that is read again by timer or button.
 * QuotaViewShow hands a QuotaViewState to DialogQuotaView, which keeps it in DWLP_USER and passes
 * it to the handlers. Each reading locks the file, unlocks it after the read and copies the lines
 * into the view; QuotaListFill then builds rows whose lParam is the index of their line, and
 * CompareRows sorts by those indexes. Lines and rows must therefore be replaced together. The sort
 * code lives in the input settings, so it outlasts the dialog. QuotaFileDialog separately chooses
 * the file's path.
 */
#include "telephone/QuotaView.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ColumnWidths.h"
#include "core/FileDialogs.h"
#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "resources/Zrpa.h"
#include "telephone/TelephoneOperations.h"

const char QuotaViewNotCurrent[] = "VIEW NOT CURRENT - use refresh button to update";

namespace {
// The icons of the list's images 0 to 9.
constexpr int QuotaIcons[] = {IDI_QUOTA_BELOW25,   IDI_QUOTA_BELOW50, IDI_QUOTA_BELOW75,
                              IDI_QUOTA_ABOVE75,   IDI_QUOTA_MAYFILL, IDI_QUOTA_FULL,
                              IDI_QUOTA_NOTARGET,  IDI_QUOTA_OFF,     IDI_QUOTA_ACCEPTALL,
                              IDI_QUOTA_INELIGIBLE};

// Alignment is read by QuotaListAddColumn: 2 is right, 1 is centred and any other value left.
struct ColumnSpec {
    const char* Title;
    int Width;
    int Alignment;
};
// Built from the same column list whatever its length; a spec's position is the column number
// passed to the list, so the order here is the order on screen.
constexpr ColumnSpec Columns[] = {
#define TAVIR_QUOTA_COLUMN_SPEC(name, title, width, align) {title, width, align},
    TAVIR_QUOTA_COLUMNS(TAVIR_QUOTA_COLUMN_SPEC)
#undef TAVIR_QUOTA_COLUMN_SPEC
};
static_assert(sizeof Columns / sizeof Columns[0] == QuotaColumnCount, "one spec per column");

// A count as the arithmetic takes it: a missing count is 0.
int64_t Count(int32_t value) {
    return value == MissingInt32 ? 0 : value;
}

std::string Number(int64_t value) {
    return std::to_string(value);
}

// The key of a row for a numeric column.
int64_t ColumnKey(const QuotaLine& line, int column, bool ascending) {
    switch (column) {
    case ColWanted:
        return Count(line.Wanted);
    case ColSaved:
        return Count(line.Saved);
    // Wanted 100 and Saved 37 give 63, and an overfilled cell gives a negative key. Cells without
    // a target get keys far outside the usual counts, so that they cannot mix with real
    // differences.
    case ColNeeded: {
        int64_t fixed = 0;
        if (line.State == QuotaOff)
            fixed = -999999;
        else if (line.State == QuotaNone)
            fixed = -999998;
        else if (line.State == QuotaAll)
            fixed = -999997;
        else if (Count(line.Wanted) == 0)
            fixed = -999996;
        else
            return Count(line.Wanted) - Count(line.Saved);
        // Cells without a target come last in both directions.
        return ascending ? -fixed : fixed;
    }
    case ColFinished:
        return Count(line.Finished);
    case ColProgress:
        return Count(line.Progress);
    case ColFinishedPercent:
        return Count(line.FinishedPercent);
    case ColProgressPercent:
        return Count(line.ProgressPercent);
    case ColRejected:
        return Count(line.Rejected);
    default:
        return 0;
    }
}

QuotaViewState* StateOf(HWND dialog) {
    return reinterpret_cast<QuotaViewState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// The list view passes the two rows' lParam values, which are indexes into view->Lines and not row
// positions. An index outside the lines compares as equal instead of being read.
int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM context) {
    const auto* view = reinterpret_cast<const QuotaViewState*>(context);
    const size_t count = view->Lines.size();
    if (static_cast<size_t>(a) >= count || static_cast<size_t>(b) >= count)
        return 0;
    return QuotaListSort(&view->Lines[static_cast<size_t>(a)], &view->Lines[static_cast<size_t>(b)],
                         view->Input->QuotaSortCode);
}

// Locks and reads the quota file for a look: true with the view's copy of
// the lines replaced.
bool ReadForView(HWND dialog, QuotaViewState* view) {
    if (QuotaFileLock(dialog, view->Input) != 0)
        return false;
    if (QuotaFileRead(dialog, view->Input, 1) != 0)
        return false;
    // QuotaFileRead frees the lines of the read before, so the view keeps a copy of its own. When
    // a read fails, this copy is still the one that the rows on screen refer to.
    const QuotaLine* lines = QuotaLinesOf(view->Input);
    view->Lines.assign(lines, lines + (lines != nullptr ? view->Input->QuotaLineCount : 0));
    return true;
}

void Refresh(HWND dialog, QuotaViewState* view) {
    HWND list = GetDlgItem(dialog, IDQV_LIST);
    // The scroll position is taken before the refill, because deleting the rows loses it.
    const int top = ListView_GetTopIndex(list);
    const int perPage = ListView_GetCountPerPage(list);
    if (!ReadForView(dialog, view))
        return;
    QuotaListFill(dialog, view->Lines, list);
    SetDlgItemTextA(dialog, IDQV_STATUS, "");
    ListView_SortItems(list, CompareRows, reinterpret_cast<LPARAM>(view));
    const int count = ListView_GetItemCount(list);
    // Making the last row of the old page visible brings the old top row back. With top 10 and 20
    // rows a page, row 29 is asked for; if only 25 rows are left, row 24 is.
    if (count > 0)
        ListView_EnsureVisible(list, std::min(top + perPage - 1, count - 1), FALSE);
}

// The list shows every column whole: when the columns, at their fitted
// widths, are wider than the list (a wider font than the box was laid out
// for), the box and the list grow by the difference as far as the screen
// allows, and the controls at the right edge move with them.
void WidenToColumns(HWND dialog, HWND list) {
    int total = 0;
    for (int c = 0; c < QuotaColumnCount; ++c)
        total += ListView_GetColumnWidth(list, c);
    RECT client{};
    GetClientRect(list, &client);
    // Room for a vertical scroll bar is set aside, so that one appearing later does not cover part
    // of the last column.
    const int room = client.right - GetSystemMetrics(SM_CXVSCROLL);
    RECT box{};
    GetWindowRect(dialog, &box);
    const int screen = GetSystemMetrics(SM_CXSCREEN);
    const int width = box.right - box.left;
    // Columns of 900 in a room of 820 need 80 more; a box 860 wide on a screen of 1024 may grow by
    // 164, so it grows by 80. A box as wide as the screen already gives 0 and stays.
    const int grow = std::min(total - room, std::max(0, screen - width));
    if (grow <= 0)
        return;
    // The box moves left only as far as its new right edge requires. In the same example the limit
    // is 1024 - 860 - 80 = 84, so a box at 150 moves to 84 and one at 50 stays.
    const int left = std::max(0, std::min(static_cast<int>(box.left), screen - width - grow));
    SetWindowPos(dialog, nullptr, left, box.top, width + grow, box.bottom - box.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    auto place = [dialog](int id) {
        RECT rect{};
        GetWindowRect(GetDlgItem(dialog, id), &rect);
        // GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its
        // parent's. The 2 maps both corners of the rectangle.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    };
    for (int id : {IDQV_LIST, IDQV_FILENAME, IDQV_STATUS}) {
        const RECT rect = place(id);
        // These controls keep their left edge and take the growth as width; the zeros are ignored
        // because of SWP_NOMOVE.
        SetWindowPos(GetDlgItem(dialog, id), nullptr, 0, 0, rect.right - rect.left + grow,
                     rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (int id : {IDQV_CLOSE, IDD_HELPBUTTON}) {
        const RECT rect = place(id);
        // These controls keep their size and shift by the growth, so they stay at the same
        // distance from the right edge.
        SetWindowPos(GetDlgItem(dialog, id), nullptr, rect.left + grow, rect.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

BOOL OnInit(HWND dialog, QuotaViewState* view) {
    // Messages that arrive before this find a null view, which is why the dialog procedure tests
    // it before using it.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(view));
    SetDlgItemTextA(dialog, IDQV_FILENAME, view->Input->QuotaFilePath);
    HWND list = GetDlgItem(dialog, IDQV_LIST);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    // A heading wider than its column at the dialog's font widens the column
    // rather than being cut.
    for (int c = 0; c < QuotaColumnCount; ++c)
        QuotaListAddColumn(dialog, list, c,
                           ListColumnWidth(list, Columns[c].Width, &Columns[c].Title, 1),
                           Columns[c].Alignment, Columns[c].Title);
    // Comes after all columns are added, since it sums their actual widths.
    WidenToColumns(dialog, list);
    HINSTANCE instance =
        TheState->hProgramInstance ? TheState->hProgramInstance : GetModuleHandleA(nullptr);
    view->Images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 10, 0);
    // The order of QuotaIcons gives the image numbers that QuotaRowImage returns; changing one
    // means changing the other.
    for (int icon : QuotaIcons) {
        HICON handle = static_cast<HICON>(
            LoadImageA(instance, MAKEINTRESOURCEA(icon), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
        ImageList_AddIcon(view->Images, handle);
        // The image list holds its own copy of the icon, and an icon loaded without LR_SHARED must
        // be destroyed by its loader.
        if (handle != nullptr)
            DestroyIcon(handle);
    }
    ListView_SetImageList(list, view->Images, LVSIL_SMALL);
    // When the lock fails the box stays open with an empty list, and the timer or the button can
    // try again. When the read fails the box closes.
    if (QuotaFileLock(dialog, view->Input) == 0) {
        if (QuotaFileRead(dialog, view->Input, 1) != 0) {
            // Posted, so that the closing runs through OnClose after the initialisation has
            // returned. The timer has not been set by then.
            PostMessageA(dialog, WM_COMMAND, IDQV_CLOSE, 0);
            return FALSE;
        }
        const QuotaLine* lines = QuotaLinesOf(view->Input);
        view->Lines.assign(lines, lines + (lines != nullptr ? view->Input->QuotaLineCount : 0));
        QuotaListFill(dialog, view->Lines, list);
        SetDlgItemTextA(dialog, IDQV_STATUS, "");
        ListView_SortItems(list, CompareRows, reinterpret_cast<LPARAM>(view));
    }
    // Without a timer the box still works through its refresh button, so this only warns.
    if (SetTimer(dialog, IDQV_TIMER, QuotaRefreshMilliseconds, nullptr) == 0)
        HostMessageBox(dialog, "Windows is out of timers", "DialogQuotaView",
                       MB_OK | MB_ICONWARNING);
    SetFocus(list);
    return FALSE; // the focus is set
}

void OnColumnClick(HWND dialog, QuotaViewState* view, int column) {
    // A negative code marks a column that cannot be sorted: the user hears a beep and the present
    // order stays.
    const int code = QuotaSortCodeAfterClick(view->Input->QuotaSortCode, column);
    if (code < 0) {
        MessageBeep(MB_OK);
        return;
    }
    view->Input->QuotaSortCode = code;
    ListView_SortItems(GetDlgItem(dialog, IDQV_LIST), CompareRows, reinterpret_cast<LPARAM>(view));
}

void OnTimer(HWND dialog, QuotaViewState* view) {
    // A refill deletes all rows and with them the selection, so while a row is selected the timer
    // only marks the view as out of date. The refresh button does not make this test.
    if (ListView_GetSelectedCount(GetDlgItem(dialog, IDQV_LIST)) > 0) {
        SetDlgItemTextA(dialog, IDQV_STATUS, QuotaViewNotCurrent);
        return;
    }
    Refresh(dialog, view);
}

void OnClose(HWND dialog) {
    KillTimer(dialog, IDQV_TIMER);
    EndDialog(dialog, 0);
}

void OnDestroy(HWND dialog) {
    QuotaViewState* view = StateOf(dialog);
    if (view != nullptr && view->Images != nullptr) {
        ImageList_Destroy(view->Images);
        view->Images = nullptr;
    }
}
} // namespace

int QuotaRowImage(const QuotaLine& line) {
    switch (line.State) {
    case QuotaNone:
        return 9;
    case QuotaAll:
        return 8;
    case QuotaTarget: {
        const int64_t wanted = Count(line.Wanted);
        // A target of zero or a missing one leaves here, which also keeps the division below from
        // dividing by zero.
        if (wanted <= 0)
            return 6;
        const int64_t saved = Count(line.Saved);
        // Interviews finished or in progress count as if they will be saved: Saved 37, Finished 2
        // and Progress 5 make 44 of 100, which gives image 1.
        const int64_t total = saved + Count(line.Finished) + Count(line.Progress);
        if (saved < wanted && total < wanted) {
            // Whole-number division rounds down, so 149 of 200 is 74 and still gets image 2. The
            // 64-bit counts leave room for the multiplication by 100.
            const int64_t percent = total * 100 / wanted;
            return percent >= 75 ? 3 : percent >= 50 ? 2 : percent >= 25 ? 1 : 0;
        }
        // Image 4 is for a cell that the open interviews could fill, such as Saved 90 with 10
        // others against 100; image 5 is for one whose saved count has reached the target.
        return saved < wanted ? 4 : 5;
    }
    default:
        return 7;
    }
}

std::array<std::string, QuotaColumnCount> QuotaRowCells(const QuotaLine& line) {
    std::array<std::string, QuotaColumnCount> cells;
    cells[ColText] = line.Text;
    // Without a target the Wanted column carries a word for the state, and the columns for counts
    // stay empty except Rejected, which is also shown for ineligible cells.
    switch (line.State) {
    case QuotaNone:
        cells[ColWanted] = "Ineligible";
        break;
    case QuotaAll:
        cells[ColWanted] = "Accept all";
        break;
    case QuotaTarget:
        // A missing target is left blank, although Needed takes it as 0: with 12 saved it shows
        // -12.
        cells[ColWanted] = line.Wanted == MissingInt32 ? "" : Number(line.Wanted);
        cells[ColSaved] = Number(Count(line.Saved));
        cells[ColNeeded] = Number(Count(line.Wanted) - Count(line.Saved));
        cells[ColFinished] = Number(Count(line.Finished));
        cells[ColProgress] = Number(Count(line.Progress));
        cells[ColFinishedPercent] = Number(Count(line.FinishedPercent));
        cells[ColProgressPercent] = Number(Count(line.ProgressPercent));
        break;
    default:
        cells[ColWanted] = "Not in use";
        break;
    }
    if (line.State == QuotaTarget || line.State == QuotaNone)
        cells[ColRejected] = Number(Count(line.Rejected));
    cells[ColEntry] = line.EntryName;
    cells[ColResponse] = Number(line.Code);
    return cells;
}

int QuotaListSort(const QuotaLine* a, const QuotaLine* b, int code) {
    // One number holds both column and direction: the column alone sorts descending, the column
    // plus QuotaSortAscending ascending.
    const bool ascending = code >= QuotaSortAscending;
    const int column = ascending ? code - QuotaSortAscending : code;
    if (column == ColText) {
        // Sort code 0 keeps the file's order, 100 reverses it.
        const ptrdiff_t order = a - b;
        // The position in memory stands for the position in the file, so both pointers must come
        // from the same array, as CompareRows sees to.
        const int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
        return ascending ? -sign : sign;
    }
    const int64_t ka = ColumnKey(*a, column, ascending);
    const int64_t kb = ColumnKey(*b, column, ascending);
    const int sign = ka < kb ? -1 : ka > kb ? 1 : 0;
    return ascending ? sign : -sign;
}

int QuotaSortCodeAfterClick(int current, int column) {
    if (column == ColEntry || column == ColResponse || column < 0 || column >= QuotaColumnCount)
        return -1;
    // The first click on a column sorts descending, a second ascending and a third descending
    // again. For the text column this means file order, then reversed.
    return current == column ? column + QuotaSortAscending : column;
}

int QuotaListAddColumn(HWND window, HWND list, int column, int width, int alignment,
                       const char* title) {
    LVCOLUMNA spec{};
    spec.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    spec.fmt = alignment == 2 ? LVCFMT_RIGHT : alignment == 1 ? LVCFMT_CENTER : LVCFMT_LEFT;
    spec.cx = width;
    spec.pszText = const_cast<char*>(title);
    spec.iSubItem = column;
    // The message returns the new column's index, or -1 when it fails.
    if (SendMessageA(list, LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&spec)) < 0) {
        ShowMessageText(window, MsgOutOfMemory, "QuotaListAddColumn", MB_OK | MB_ICONWARNING);
        return -1;
    }
    return 0;
}

// Rows are added in the order of the lines, and the callers sort them afterwards. Callers that
// sort with CompareRows must pass the view's own lines, since the indexes stored here are looked
// up there.
int QuotaListFill(HWND window, const std::vector<QuotaLine>& lines, HWND list) {
    // Drawing is off while the rows are rebuilt, which avoids flicker. Turning it on again does
    // not repaint by itself, hence the InvalidateRect at the end.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list);
    // Only lets the list set aside memory for that many rows; it adds none.
    ListView_SetItemCount(list, static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char*>(lines[i].Text);
        item.lParam = static_cast<LPARAM>(i);
        // The list answers with the place it gave the row, or -1. The cells are written to that
        // place, and a row that was not inserted is passed over.
        const int row = static_cast<int>(
            SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        if (row >= 0)
            QuotaListRow(window, list, row, lines[i]);
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    return 0;
}

int QuotaListRow(HWND, HWND list, int row, const QuotaLine& line) {
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = QuotaRowImage(line);
    SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    const std::array<std::string, QuotaColumnCount> cells = QuotaRowCells(line);
    // Starts at 1 because the insertion has already set the text of column 0. The list copies each
    // text, so the cells may go when this function returns.
    for (int c = 1; c < QuotaColumnCount; ++c) {
        LVITEMA cell{};
        cell.iSubItem = c;
        cell.pszText = const_cast<char*>(cells[static_cast<size_t>(c)].c_str());
        SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&cell));
    }
    return 0;
}

INT_PTR CALLBACK DialogQuotaView(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    QuotaViewState* view = StateOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        return OnInit(dialog, reinterpret_cast<QuotaViewState*>(lParam));
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (view != nullptr && header->idFrom == IDQV_LIST && header->code == LVN_COLUMNCLICK)
            OnColumnClick(dialog, view, reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
        return TRUE;
    }
    case WM_TIMER:
        if (view != nullptr && wParam == IDQV_TIMER)
            OnTimer(dialog, view);
        return TRUE;
    case WM_MOUSEWHEEL:
        // Moves the focus to the list, so that the wheel messages that follow reach it and scroll
        // it.
        SetFocus(GetDlgItem(dialog, IDQV_LIST));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDQV_CLOSE:
            OnClose(dialog);
            return TRUE;
        case IDQV_REFRESH:
            if (view != nullptr)
                Refresh(dialog, view);
            return TRUE;
        case IDD_HELPBUTTON:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, QuotaViewHelpTopic);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        OnClose(dialog);
        return TRUE;
    case WM_DESTROY:
        OnDestroy(dialog);
        return FALSE;
    default:
        // The wheel message's number is known only at run time. The test for 0 keeps an unset
        // number from matching WM_NULL.
        if (message != 0 && message == TheHandles.WheelMessage) {
            SetFocus(GetDlgItem(dialog, IDQV_LIST));
            return TRUE;
        }
        return FALSE;
    }
}

int QuotaViewShow(HWND window, InputSettingsRecord* input) {
    // The state can live on the stack because DialogBoxParamA returns only after the box has
    // ended.
    QuotaViewState view{input, {}, nullptr};
    HINSTANCE instance =
        TheState->hProgramInstance ? TheState->hProgramInstance : GetModuleHandleA(nullptr);
    // Raised for exactly as long as the box is open; the decrement below must stay paired with it.
    ++TheState->ModalDialogDepth;
    DialogBoxParamA(instance, "QUOTAVIEWBOX", window, DialogQuotaView,
                    reinterpret_cast<LPARAM>(&view));
    --TheState->ModalDialogDepth;
    return 0;
}

int QuotaFileDialog(HWND window, InputSettingsRecord* input, int save) {
    char name[PathBufferSize] = "";
    // A path set in the control settings is proposed first. Otherwise the project's path loses its
    // last four characters and gains a new ending, so "Study.abc" proposes "Study Quota.csv"; a
    // shorter path proposes nothing.
    if (TheState->Control.QuotaPath[0] != '\0') {
        lstrcpynA(name, TheState->Control.QuotaPath, sizeof name);
    } else {
        const size_t length = std::strlen(TheState->ProjectFilePath);
        if (length >= 4) {
            std::string proposed(TheState->ProjectFilePath, length - 4);
            proposed += " Quota.csv";
            lstrcpynA(name, proposed.c_str(), sizeof name);
        }
    }
    static const char filter[] = "Quota file (csv)\0*.csv\0\0";
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = name;
    dialog.nMaxFile = sizeof name;
    dialog.lpstrDefExt = "csv";
    dialog.lpstrTitle = save ? "Save TAVIR quota file" : "Open TAVIR quota file";
    dialog.Flags = OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    DWORD error = 0;
    BOOL chosen = RunFileDialog(&dialog, save != 0, &error);
    // The dialog refuses to open at all on a proposed name it finds invalid, so it is tried once
    // more with an empty one.
    if (!chosen && error == FNERR_INVALIDFILENAME) {
        name[0] = '\0';
        chosen = RunFileDialog(&dialog, save != 0, &error);
    }
    if (!chosen) {
        // An error of 0 means that the user cancelled, which needs no message.
        if (error != 0) {
            char text[40];
            std::snprintf(text, sizeof text, "Hex error number %lx",
                          static_cast<unsigned long>(error));
            ShowMessageText(window, MsgFaultyFileName, text, MB_OK | MB_ICONWARNING);
        }
        return -1;
    }
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '\\');
    // The last dot counts as a suffix only after the last backslash: in "C:\data.csv\quota" it
    // belongs to the folder, and the name is refused. The case of the suffix does not matter.
    if (dot == nullptr || (slash != nullptr && dot < slash) || _stricmp(dot + 1, "csv") != 0) {
        ShowMessageText(window, MsgWrongSuffix, name, MB_OK | MB_ICONWARNING);
        return -1;
    }
    // Written only after every check has passed, so a cancelled or refused choice leaves the
    // earlier path in place.
    lstrcpynA(input->QuotaFilePath, name, PathBufferSize);
    return 0;
}
