/*
 * Builds the child windows of the data window, gives them fonts, places them and takes them down,
 * and writes the mode and record captions into the status panes. The handles, fonts, text metrics
 * and last computed positions sit in DataWindowRecord, which the functions here share. Creation
 * runs from tables that pair each control with the record field for its handle. Layout gathers
 * sizes into a metrics structure, has the Compute functions turn them into boxes, and then moves
 * the windows. Fonts must exist before controls, and LayoutStatusBar must run before
 * LayoutDataWindow, which reads the status height it stores.
 */
#include "dataentry/DataWindowControls.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/MessageBox.h"
#include "dataentry/DataLayout.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/RecordClock.h"
#include "project/EntryDirectory.h"
#include "resources/Zrpa.h"

namespace {
// Child controls made by CreateDataControls: class, id, style beyond
// WS_CHILD, and the record field that keeps the handle.
struct ControlSpec {
    const char* Class;
    int Id;
    DWORD Style;
    // A pointer to member, so one loop can store each new handle in its own field of the record.
    HWND DataWindowRecord::*Handle;
};
// LBS_NOINTEGRALHEIGHT keeps a list at the exact height the layout gives it instead of shrinking
// it to whole rows. LBS_WANTKEYBOARDINPUT sends its key presses to the parent window first.
constexpr DWORD ListStyle =
    WS_DLGFRAME | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT;
// The response list in this table is the form with rows of their own heights. CreateDataControls
// makes its one-line twin separately, under the same id.
const ControlSpec Controls[] = {
    {"LISTBOX", IDDE_NAMELIST, ListStyle | LBS_OWNERDRAWVARIABLE, &DataWindowRecord::hwndNameList},
    {"EDIT", IDDE_QUESTION, WS_DLGFRAME | ES_MULTILINE, &DataWindowRecord::hwndQuestion},
    {"STATIC", IDDE_MULTIFLAG, SS_CENTER | SS_SUNKEN | SS_NOPREFIX,
     &DataWindowRecord::hwndMultiFlag},
    {"EDIT", IDDE_PUNCHER, WS_DLGFRAME | ES_MULTILINE, &DataWindowRecord::hwndPuncher},
    {"LISTBOX", IDDE_RESPLIST,
     ListStyle | LBS_MULTIPLESEL | LBS_OWNERDRAWVARIABLE | LBS_USETABSTOPS,
     &DataWindowRecord::hwndResponseList},
    {"LISTBOX", IDDE_HISTORY, ListStyle | LBS_USETABSTOPS, &DataWindowRecord::hwndHistory},
    {"EDIT", IDDE_RESPEDIT, WS_DLGFRAME | ES_AUTOHSCROLL, &DataWindowRecord::hwndResponseEdit},
    {"EDIT", IDDE_RESPVERB, WS_DLGFRAME | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL,
     &DataWindowRecord::hwndVerbatimEdit},
};

struct ButtonSpec {
    int Id;
    const char* Text;
    HWND DataWindowRecord::*Handle;
};
// ApplyDataFonts walks this table too, so a button added here also gets the information font. The
// ten digit buttons are not in it, as they are kept in an array.
const ButtonSpec Buttons[] = {
    {IDDE_MOVEUP, "Up", &DataWindowRecord::hwndMoveUp},
    {IDDE_MOVEDOWN, "Down", &DataWindowRecord::hwndMoveDown},
    {IDDE_MOVELAST, "Next", &DataWindowRecord::hwndMoveLast},
    {IDDE_EMPTY, "None", &DataWindowRecord::hwndEmpty},
    {IDDE_MAINHANGUP, "Hang up", &DataWindowRecord::hwndHangUp},
    {IDDE_MAINREDIAL, "Redial", &DataWindowRecord::hwndRedial},
    {IDDE_NUMBERDOT, ".", &DataWindowRecord::hwndNumberDot},
    {IDDE_NUMBERCLEAR, "Clear", &DataWindowRecord::hwndNumberClear},
    {IDDE_PAGEUP, "Pg Up", &DataWindowRecord::hwndPageUp},
    {IDDE_PAGEDOWN, "Pg Dn", &DataWindowRecord::hwndPageDown},
    {IDDE_HOME, "Home", &DataWindowRecord::hwndHome},
    {IDDE_END, "End", &DataWindowRecord::hwndEnd},
};

// Toolbar buttons in order: image, command; image -1 is a separator.
struct ToolSpec {
    int Image;
    // Also the id of the string shown as the button's tooltip; see DataToolbarTip.
    int Command;
};
const ToolSpec Tools[] = {
    {-1, 0},
    {0, IDR_UPLIST},
    {1, IDR_DOWNLIST},
    {-1, 0},
    {2, IDR_ADDSERIAL},
    {3, IDR_VERIFYSERIAL},
    {4, IDR_UPDATESERIAL},
    {-1, 0},
    {5, IDR_MOVEUP},
    {6, IDR_MOVEDOWN},
    {7, IDR_MOVELAST},
    {-1, 0},
    {8, IDR_SAVESERIAL},
    {-1, 0},
    {9, IDR_ABANDONSERIAL},
    {-1, 0},
    {10, IDR_VIEWOPTIONS},
    {-1, 0},
    {11, IDR_HELPINPUT},
    {12, IDR_HELPMENU},
};
// CreateInputToolbar uses the literal 20 for its array, its loop and the button count, so a row
// added to the table must fail here until those change too.
static_assert(sizeof Tools / sizeof Tools[0] == 20, "the input toolbar has 20 buttons");

// Indexed by the mode number in SetDataMode, so the order must follow the mode values and there
// must be a caption for each value from 0 to ModeSaving.
const char* const ModeCaptions[] = {
    "", "Mode TEST", "Mode input", "Mode verify", "Mode update", "Mode view", "Mode saving"};

// Sets position and visibility together. Controls whose visibility is decided by the entry must
// not go through here during layout; LayoutDataWindow only moves those.
void Place(HWND control, const LayoutBox& box) {
    if (control == nullptr)
        return;
    MoveWindow(control, box.X, box.Y, box.Width, box.Height, TRUE);
    ShowWindow(control, box.Shown ? SW_SHOW : SW_HIDE);
}

// The control does not take ownership of the font, so the font has to outlive its use there or be
// replaced by another call.
void SetFont(HWND control, HFONT font) {
    if (control != nullptr)
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// Measures on a screen DC, so no window is needed yet. The old font is selected back before the DC
// is released, as a font still selected in a DC cannot be deleted properly.
void TakeMetrics(HFONT font, TEXTMETRICA* metrics) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    GetTextMetricsA(dc, metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
}

// Converts from the ANSI code page to UTF-16. A failed conversion gives an empty string.
std::wstring Wide(const char* text) {
    // With length -1 the count includes the terminating zero: "Up" gives 3.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    // Drops the terminator that was converted along with the text, so "Up" ends with size 2 rather
    // than 3.
    out.resize(std::wcslen(out.c_str()));
    return out;
}

// The response list comes in two forms that share its id and place: rows
// of their own heights for texts that wrap, and, when every row is one
// line, a list of fixed rows that holds only a count and draws each row
// from the response pool (so 30,000 rows cost nothing to fill).  The data
// window keeps both as properties; hwndResponseList is the one in use.
constexpr char WrappedListProperty[] = "TavirResponseListWrapped";
constexpr char OneLineListProperty[] = "TavirResponseListOneLine";

// Ranges from 0 to 86399 and ignores the date, so the difference of two times is negative when
// midnight lies between them; EntrySecondsNow corrects for that.
int SecondsOfDay(const SYSTEMTIME& t) {
    return t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}
} // namespace

HWND CreateButton(HWND window, DataWindowRecord* record, int id, const char* text) {
    // For a child window the menu argument carries the control id. The size is zero until a layout
    // function places the button.
    HWND button = CreateWindowExW(0, L"BUTTON", Wide(text).c_str(), WS_CHILD | BS_PUSHBUTTON, 0, 0,
                                  0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  record->hInstance, nullptr);
    if (button == nullptr) {
        ShowMessageText(window, MsgOutOfMemory, "CreateButton", MB_OK | MB_ICONWARNING);
        return nullptr;
    }
    SetFont(button, record->hInfoFont);
    return button;
}

// The pane is given no control id, so the returned handle is the way to reach it and the caller
// has to keep it.
HWND CreateStatic(HWND window, DataWindowRecord* record, DWORD style) {
    HWND pane =
        CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_SUNKEN | SS_NOPREFIX | style, 0,
                        0, 0, 0, window, nullptr, record->hInstance, nullptr);
    if (pane == nullptr) {
        ShowMessageText(window, MsgOutOfMemory, "CreateStatic", MB_OK | MB_ICONWARNING);
        return nullptr;
    }
    SetFont(pane, record->hInfoFont);
    return pane;
}

// Clears each handle after deleting it, so a second call does nothing. Controls keep referring to
// a deleted font until ApplyDataFonts hands them a new one. The logical fonts and metrics in the
// record stay as they were.
void FreeDataFonts(DataWindowRecord* record) {
    for (HFONT* font : {&record->hCaptionFont, &record->hQuestionFont, &record->hResponseFont,
                        &record->hInfoFont}) {
        if (*font != nullptr)
            DeleteObject(*font);
        *font = nullptr;
    }
    for (HBRUSH* brush : {&record->hWindowBrush, &record->hEntryBrush}) {
        if (*brush != nullptr)
            DeleteObject(*brush);
        *brush = nullptr;
    }
}

// Frees the earlier set first, so it can be called again without leaking. Of the two brushes only
// hWindowBrush is made here; hEntryBrush is null afterwards.
void CreateDataFonts(DataWindowRecord* record) {
    FreeDataFonts(record);
    record->hWindowBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    NONCLIENTMETRICSA metrics{};
    // The call reads the structure's size from this field and fails if it is not set.
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // The logical fonts are kept in the record because RecreateDataFont builds a changed font from
    // them.
    record->CaptionLogFont = metrics.lfCaptionFont;
    record->QuestionLogFont = metrics.lfMessageFont;
    record->ResponseLogFont = metrics.lfMenuFont;
    record->InfoLogFont = metrics.lfStatusFont;
    record->hCaptionFont = CreateFontIndirectA(&record->CaptionLogFont);
    record->hQuestionFont = CreateFontIndirectA(&record->QuestionLogFont);
    record->hResponseFont = CreateFontIndirectA(&record->ResponseLogFont);
    record->hInfoFont = CreateFontIndirectA(&record->InfoLogFont);
    TakeMetrics(record->hQuestionFont, &record->QuestionMetrics);
    TakeMetrics(record->hResponseFont, &record->ResponseMetrics);
    TakeMetrics(record->hInfoFont, &record->InfoMetrics);
    HDC dc = GetDC(nullptr);
    record->PixelsPerInchY = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    // The indent follows the response font: with a maximum width of 20 and an average of 7 it is 2
    // * (20 + 7) = 54 pixels. RecreateDataFont repeats this formula and must be kept in step.
    record->ResponseIndent =
        2 * (record->ResponseMetrics.tmMaxCharWidth + record->ResponseMetrics.tmAveCharWidth);
}

// The caller changes the logical font in the record first, then calls this, then ApplyDataFonts,
// since the controls still hold the deleted handle. Any value of which other than 0 or 1 means the
// question font; the caption font cannot be remade here.
void RecreateDataFont(DataWindowRecord* record, int which) {
    HFONT* font = which == 0   ? &record->hInfoFont
                  : which == 1 ? &record->hResponseFont
                               : &record->hQuestionFont;
    LOGFONTA* description = which == 0   ? &record->InfoLogFont
                            : which == 1 ? &record->ResponseLogFont
                                         : &record->QuestionLogFont;
    TEXTMETRICA* metrics = which == 0   ? &record->InfoMetrics
                           : which == 1 ? &record->ResponseMetrics
                                        : &record->QuestionMetrics;
    if (*font != nullptr)
        DeleteObject(*font);
    *font = CreateFontIndirectA(description);
    TakeMetrics(*font, metrics);
    // The indent is derived from the response metrics alone, so the other two fonts leave it as it
    // is.
    if (which == 1)
        record->ResponseIndent =
            2 * (record->ResponseMetrics.tmMaxCharWidth + record->ResponseMetrics.tmAveCharWidth);
}

// Needs the fonts from CreateDataFonts. record->hwndData should already be this window, because
// ApplyDataFonts finds the one-line list through that window's properties.
void CreateDataControls(HWND window, DataWindowRecord* record) {
    for (const ControlSpec& spec : Controls) {
        HWND control;
        // The verbatim edit is created as a Unicode window, so it can hold characters outside the
        // ANSI code page. The other controls of the table are ANSI windows.
        if (spec.Id == IDDE_RESPVERB)
            control = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | spec.Style, 0, 0, 0, 0, window,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.Id)),
                                      record->hInstance, nullptr);
        else
            control = CreateWindowExA(0, spec.Class, "", WS_CHILD | spec.Style, 0, 0, 0, 0, window,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.Id)),
                                      record->hInstance, nullptr);
        // A failure is reported but does not stop the loop. The field then stays null, which is
        // why later code tests handles before using them.
        if (control == nullptr)
            ShowMessageText(window, MsgOutOfMemory, spec.Class, MB_OK | MB_ICONWARNING);
        record->*spec.Handle = control;
    }
    for (const ButtonSpec& spec : Buttons)
        record->*spec.Handle = CreateButton(window, record, spec.Id, spec.Text);
    // The digit ids must be consecutive: digit 7 gets the text "7" and the id IDDE_NUMBER0 + 7.
    for (int digit = 0; digit < 10; ++digit) {
        const char text[2] = {static_cast<char>('0' + digit), '\0'};
        record->hwndNumbers[digit] = CreateButton(window, record, IDDE_NUMBER0 + digit, text);
    }
    // LBS_NODATA requires LBS_OWNERDRAWFIXED and a list without stored strings. Sharing
    // IDDE_RESPLIST lets the parent handle messages of both forms alike.
    HWND oneLine = CreateWindowExA(
        0, "LISTBOX", "",
        WS_CHILD | ListStyle | LBS_MULTIPLESEL | LBS_OWNERDRAWFIXED | LBS_NODATA | LBS_USETABSTOPS,
        0, 0, 0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDDE_RESPLIST)),
        record->hInstance, nullptr);
    // The properties keep both forms reachable whichever of them hwndResponseList currently names.
    // DestroyDataControls removes them again.
    SetPropA(window, WrappedListProperty, record->hwndResponseList);
    SetPropA(window, OneLineListProperty, oneLine);
    if (record->hwndResponseList) {
        // Tab stops count in quarters of the average character width, so 20 is about five
        // characters. A single value repeats, giving a stop at every multiple of it.
        int stop = 20;
        SendMessageA(record->hwndResponseList, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
    }
    if (record->hwndHistory) {
        // Five separate stops this time: the first at about 12.5 average characters, the others
        // 2.5 characters apart.
        int stops[5] = {50, 60, 70, 80, 90};
        SendMessageA(record->hwndHistory, LB_SETTABSTOPS, 5, reinterpret_cast<LPARAM>(stops));
    }
    ApplyDataFonts(record);
    // Only the basic controls start visible. The one-line list, the edits, the pads and the paging
    // buttons stay hidden until something shows them.
    for (HWND shown :
         {record->hwndNameList, record->hwndQuestion, record->hwndMultiFlag,
          record->hwndResponseList, record->hwndMoveUp, record->hwndMoveDown, record->hwndMoveLast})
        if (shown)
            ShowWindow(shown, SW_SHOW);
    if (record->DialerOn) {
        ShowWindow(record->hwndHangUp, SW_SHOW);
        ShowWindow(record->hwndRedial, SW_SHOW);
    }
}

void CreateStatusPanes(HWND window, DataWindowRecord* record) {
    // Made top row first, kept bottom row first.
    for (int row = 2; row >= 0; --row)
        for (int i = 0; i < 4; ++i)
            record->hwndStatus[row * 4 + i] = CreateStatic(window, record, SS_LEFTNOWORDWRAP);
}

// Expects the toolbar bitmap and the tooltip strings in the resources of record->hInstance. On
// failure hwndToolbar is null and the layout goes on without a toolbar.
void CreateInputToolbar(HWND window, DataWindowRecord* record) {
    TBBUTTON buttons[20]{};
    for (int i = 0; i < 20; ++i) {
        // For a separator this field is its width, not an image, so the table's -1 becomes 0,
        // which leaves the default width.
        buttons[i].iBitmap = Tools[i].Image < 0 ? 0 : Tools[i].Image;
        buttons[i].idCommand = Tools[i].Command;
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = Tools[i].Image < 0 ? BTNS_SEP : BTNS_BUTTON;
    }
    // The sizes at the end are 24 by 22 for a button and 18 by 16 for its image.
    record->hwndToolbar = CreateToolbarEx(
        window, WS_CHILD | TBSTYLE_TOOLTIPS | TBSTYLE_WRAPABLE | CCS_TOP, IDC_DATATOOLBAR, 20,
        record->hInstance, IDR_TAVDATA, buttons, 20, 24, 22, 18, 16, sizeof(TBBUTTON));
    if (record->hwndToolbar == nullptr)
        return;
    SendMessageA(record->hwndToolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(18, 16));
    // Makes the toolbar work out its own height again after the size change; MetricsOf later reads
    // that height from its client area.
    SendMessageA(record->hwndToolbar, TB_AUTOSIZE, 0, 0);
}

BOOL DataToolbarTip(DataWindowRecord* record, NMHDR* header) {
    // Other notifications return FALSE so that the caller can go on handling them.
    if (header->code != TTN_GETDISPINFOA)
        return FALSE;
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
    info->hinst = record->hInstance;
    // For a toolbar tip idFrom is the button's command id. Passing it as a resource id with hinst
    // makes the tooltip load the string of that number itself, so no text buffer has to be kept
    // alive.
    info->lpszText = MAKEINTRESOURCEA(header->idFrom);
    return TRUE;
}

// Falls back to the list in use when there is no data window or the property holds no list. Both
// forms may therefore come back as the same handle.
HWND ResponseListOf(DataWindowRecord* record, int oneLine) {
    if (record->hwndData == nullptr)
        return record->hwndResponseList;
    HWND list = static_cast<HWND>(
        GetPropA(record->hwndData, oneLine ? OneLineListProperty : WrappedListProperty));
    return list ? list : record->hwndResponseList;
}

// Takes the fonts and metrics as they stand in the record, so it must follow CreateDataFonts or
// RecreateDataFont. It does not move anything; a changed font size also needs a new layout.
void ApplyDataFonts(DataWindowRecord* record) {
    HWND oneLine = ResponseListOf(record, 1);
    if (oneLine != nullptr) {
        SetFont(oneLine, record->hResponseFont);
        const int line =
            record->ResponseMetrics.tmHeight + record->ResponseMetrics.tmExternalLeading;
        // A fixed-height list has one height for all rows, set through index 0, and does not
        // follow a font change by itself. A height of 16 with leading 1 gives 17; a height of 8
        // without leading is raised to 12.
        SendMessageA(oneLine, LB_SETITEMHEIGHT, 0, std::max(line, 12));
    }
    for (HWND control :
         {record->hwndNameList, record->hwndMultiFlag, record->hwndPuncher,
          record->hwndResponseList, record->hwndResponseEdit, record->hwndVerbatimEdit})
        SetFont(control, record->hResponseFont);
    SetFont(record->hwndQuestion, record->hQuestionFont);
    SetFont(record->hwndHistory, record->hInfoFont);
    SetFont(record->hwndDateTime, record->hCaptionFont);
    for (const ButtonSpec& spec : Buttons)
        SetFont(record->*spec.Handle, record->hInfoFont);
    for (HWND digit : record->hwndNumbers)
        SetFont(digit, record->hInfoFont);
    for (HWND pane : record->hwndStatus)
        SetFont(pane, record->hInfoFont);
}

namespace {
// The width that a status pane needs to show its text whole in its own
// font: the text, the sunken edge on both sides and a little room.
int PaneTextWidth(HWND pane) {
    if (pane == nullptr)
        return 0;
    const int length = GetWindowTextLengthW(pane);
    if (length <= 0)
        return 0;
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // The reported length can be larger than the text really copied, so the string is cut to the
    // count that came back.
    text.resize(static_cast<size_t>(GetWindowTextW(pane, text.data(), length + 1)));
    HDC dc = GetDC(pane);
    if (dc == nullptr)
        return 0;
    // A fresh DC does not carry the control's font, so it has to be selected for a true width.
    // Null means the control uses the system font, and the DC is left as it is.
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(pane, WM_GETFONT, 0, 0));
    HGDIOBJ kept = font != nullptr ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (kept != nullptr)
        SelectObject(dc, kept);
    ReleaseDC(pane, dc);
    // A text 80 pixels wide with an edge of 2 needs 80 + 4 + 4 = 88.
    return size.cx + 2 * GetSystemMetrics(SM_CXEDGE) + 4;
}

// A pane's index is row * StatusColumns + column, with row 0 at the bottom: pane 5 is the second
// column of the middle row.
constexpr int StatusColumns = 4;
} // namespace

// Run it before LayoutDataWindow, which takes StatusHeight from the record to know how much of the
// window is left.
int LayoutStatusBar(HWND window, DataWindowRecord* record) {
    RECT client{};
    GetClientRect(window, &client);
    StatusMetrics m;
    // The first three columns widen to the longest text that a shown row
    // holds in them, up to a quarter of the window each; the last column
    // takes what is left.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) {
            // The middle row shows only while a data file is open; its old texts must not widen
            // the columns when it is hidden.
            if (row == 1 && !record->DataFileOpen)
                continue;
            const int needed = PaneTextWidth(record->hwndStatus[row * StatusColumns + column]);
            // In a window 1200 wide the cap is 300: a text needing 340 counts as 300, one needing
            // 180 counts as 180, and the widest row decides the column.
            m.TextWidths[column] =
                std::max(m.TextWidths[column], std::min(needed, static_cast<int>(client.right / 4)));
        }
    m.ClientWidth = client.right;
    m.ClientHeight = client.bottom;
    m.InfoHeight = record->InfoMetrics.tmHeight;
    m.InfoLeading = record->InfoMetrics.tmExternalLeading;
    m.InfoAverage = record->InfoMetrics.tmAveCharWidth;
    m.BorderX = GetSystemMetrics(SM_CXBORDER);
    m.BorderY = GetSystemMetrics(SM_CYBORDER);
    m.DataFileOpen = record->DataFileOpen != 0;
    const StatusLayout layout = ComputeStatusLayout(m);
    for (int i = 0; i < StatusPaneCount; ++i) {
        Place(record->hwndStatus[i], layout.Panes[i]);
        // A pane that moved keeps the bits copied from its old place until
        // it is painted again, its text shifted out of its edge.
        if (record->hwndStatus[i] != nullptr)
            InvalidateRect(record->hwndStatus[i], nullptr, TRUE);
    }
    record->StatusHeight = layout.Height;
    return layout.Height;
}

namespace {
// Reads the current state of the window and record, so it must be called after the status bar has
// been laid out and the menu and toolbar have been switched.
WindowMetrics MetricsOf(HWND window, DataWindowRecord* record) {
    RECT client{};
    GetClientRect(window, &client);
    WindowMetrics m;
    m.ClientWidth = client.right;
    m.ClientHeight = client.bottom;
    m.StatusHeight = record->StatusHeight;
    // A hidden toolbar must take no room, so its height is read only when the option is on and the
    // window exists.
    if (record->ShowToolbar && record->hwndToolbar) {
        RECT bar{};
        GetClientRect(record->hwndToolbar, &bar);
        m.ToolbarHeight = bar.bottom;
    }
    m.QuestionHeight = record->QuestionMetrics.tmHeight;
    m.QuestionLeading = record->QuestionMetrics.tmExternalLeading;
    m.QuestionAverage = record->QuestionMetrics.tmAveCharWidth;
    m.ResponseHeight = record->ResponseMetrics.tmHeight;
    m.ResponseLeading = record->ResponseMetrics.tmExternalLeading;
    m.InfoHeight = record->InfoMetrics.tmHeight;
    m.InfoLeading = record->InfoMetrics.tmExternalLeading;
    m.InfoAverage = record->InfoMetrics.tmAveCharWidth;
    m.InfoMaximum = record->InfoMetrics.tmMaxCharWidth;
    m.FrameX = GetSystemMetrics(SM_CXFRAME);
    m.FrameY = GetSystemMetrics(SM_CYFRAME);
    m.ScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    m.EntriesList = record->ShowEntryList != 0;
    m.ButtonColumn = record->ShowButtons != 0;
    m.History = record->ShowHistory != 0;
    m.DiallerButtons = record->DialerOn != 0;
    m.CallInProgress = record->Link.CallInProgress != 0;
    return m;
}
} // namespace

void LayoutDataWindow(HWND window, DataWindowRecord* record) {
    // Setting a null menu detaches hMenu without destroying it, so it can be put back later. It
    // also changes the client height, which is why the metrics are taken only after this.
    if (record->hMenu != nullptr)
        SetMenu(window, record->ShowMenu ? record->hMenu : nullptr);
    if (record->hwndToolbar)
        ShowWindow(record->hwndToolbar, record->ShowToolbar ? SW_SHOW : SW_HIDE);
    const WindowMetrics m = MetricsOf(window, record);
    const WindowLayout layout = ComputeWindowLayout(m);
    record->GapX = 4;
    record->GapY = 2;
    // The positions are kept in the record because ShowNumberPad and ShowPageButtons place their
    // buttons from them between layouts.
    record->MainLeft = layout.Question.X;
    record->MainWidth = layout.MainWidth;
    record->ResponseWidth = layout.ResponseWidth;
    record->ResponseTop = layout.ResponseTop;
    record->ResponseHeight = layout.ResponseArea;
    record->ButtonHeight = layout.ButtonHeight;
    record->ButtonWidth = layout.ButtonWidth;
    record->LineHeight = layout.LineHeight;

    Place(record->hwndNameList, layout.EntriesList);
    if (m.ButtonColumn) {
        Place(record->hwndMoveUp, layout.MoveUp);
        Place(record->hwndMoveDown, layout.MoveDown);
        Place(record->hwndMoveLast, layout.MoveLast);
        // "None" keeps the visibility the entry gave it.
        if (record->hwndEmpty)
            MoveWindow(record->hwndEmpty, layout.Empty.X, layout.Empty.Y, layout.Empty.Width,
                       layout.Empty.Height, TRUE);
        Place(record->hwndHangUp, layout.HangUp);
        Place(record->hwndRedial, layout.Redial);
    } else {
        // Without the button column "None" is hidden as well, and turning the column on again does
        // not show it: the branch above only moves it.
        for (HWND hidden : {record->hwndMoveUp, record->hwndMoveDown, record->hwndMoveLast,
                            record->hwndEmpty, record->hwndHangUp, record->hwndRedial})
            if (hidden)
                ShowWindow(hidden, SW_HIDE);
    }
    // Unlike Place, this leaves the visibility alone, so resizing the window does not bring up
    // controls that the current entry has hidden.
    auto move = [](HWND control, const LayoutBox& box) {
        if (control)
            MoveWindow(control, box.X, box.Y, box.Width, box.Height, TRUE);
    };
    // The entry decides which of these are visible.
    move(record->hwndMultiFlag, layout.MultiFlag);
    move(record->hwndPuncher, layout.Puncher);
    move(record->hwndQuestion, layout.Question);
    // Both forms of the response list get the same box, so switching between them needs no new
    // layout.
    move(ResponseListOf(record, 0), layout.ResponseList);
    move(ResponseListOf(record, 1), layout.ResponseList);
    move(record->hwndResponseEdit, layout.ResponseEdit);
    move(record->hwndVerbatimEdit, layout.VerbatimEdit);
    Place(record->hwndHistory, layout.History);
    // The pads come last, as they are placed from the record fields filled above. Only those
    // marked in PadsShown are placed again: bit 1 is the number pad, bit 2 the paging buttons.
    if (record->PadsShown & 1)
        ShowNumberPad(record, 1);
    if (record->PadsShown & 2)
        ShowPageButtons(record, 1);
    if (record->hwndNameList)
        InvalidateRect(record->hwndNameList, nullptr, TRUE);
}

void ShowNumberPad(DataWindowRecord* record, int show) {
    // The layout is told whether the current value is a real number, so CurrentValueType must be
    // set before the pad is shown.
    const bool real = record->CurrentValueType == TypeReal;
    const NumberPadLayout pad = ComputeNumberPad(record->MainLeft, record->ResponseTop, real);
    for (int digit = 0; digit < 10; ++digit) {
        LayoutBox box = pad.Digits[digit];
        // A box shows only if both the layout and the caller want it; show cannot bring up a
        // button that the layout leaves out.
        box.Shown = box.Shown && show;
        Place(record->hwndNumbers[digit], box);
    }
    LayoutBox dot = pad.Dot, clear = pad.Clear;
    dot.Shown = dot.Shown && show;
    clear.Shown = clear.Shown && show;
    Place(record->hwndNumberDot, dot);
    Place(record->hwndNumberClear, clear);
    // Changes its own bit only: with both pads up PadsShown is 3, and hiding the number pad leaves
    // 2.
    record->PadsShown = show ? (record->PadsShown | 1) : (record->PadsShown & ~1);
}

void ShowPageButtons(DataWindowRecord* record, int show) {
    // Asking for the buttons is not enough: they come up only when the record says the responses
    // need paging.
    const bool up = show && record->NeedsPaging;
    // Only the fields set here are filled, from the values that LayoutDataWindow saved, so the
    // buttons can be placed without a full layout.
    WindowLayout layout;
    layout.ResponseTop = record->ResponseTop;
    layout.ResponseArea = record->ResponseHeight;
    layout.ButtonWidth = record->ButtonWidth;
    layout.ButtonHeight = record->ButtonHeight;
    layout.ResponseWidth = record->ResponseWidth;
    layout.ResponseList.X = record->MainLeft;
    PageButtonsLayout pages =
        ComputePageButtons(layout, GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CXFRAME));
    for (LayoutBox* box : {&pages.Home, &pages.PageUp, &pages.PageDown, &pages.End})
        box->Shown = up;
    Place(record->hwndHome, pages.Home);
    Place(record->hwndPageUp, pages.PageUp);
    Place(record->hwndPageDown, pages.PageDown);
    Place(record->hwndEnd, pages.End);
    // The bit follows what was really shown, not what was asked. If paging was not needed, a later
    // layout will not bring the buttons up by itself; this must be called again.
    record->PadsShown = up ? (record->PadsShown | 2) : (record->PadsShown & ~2);
}

void SetDataMode(DataWindowRecord* record, int mode) {
    // Clearing all the flags first means that at most one of them is set afterwards.
    record->TestMode = record->ViewMode = record->InputMode = record->VerifyMode =
        record->UpdateMode = 0;
    record->Mode = mode;
    // A change of mode closes the record on show: a command that stops
    // after it leaves nothing that keys could still change, and the next
    // record counts its furthest answer (and so ZZZLQN) from nothing.
    record->RecordOpen = 0;
    record->BulkUpdate = 0;
    record->FurthestAnswered = -1;
    switch (mode) {
    case ModeTest:
        record->TestMode = 1;
        break;
    case ModeInput:
        record->InputMode = 1;
        break;
    case ModeVerify:
        record->VerifyMode = 1;
        break;
    case ModeUpdate:
        record->UpdateMode = 1;
        break;
    case ModeView:
    // Saving sets the same flag as viewing, so only record->Mode tells the two apart.
    case ModeSaving:
        record->ViewMode = 1;
        break;
    default:
        break;
    }
    // Guards the caption table: a mode outside its range gets an empty caption, and no mode flag
    // is set for it.
    const bool known = mode >= 0 && mode <= ModeSaving;
    StatusPaneSet(record, PaneMode, known ? ModeCaptions[mode] : "");
    // The entries list takes no input in mode 0, before a mode has been chosen.
    if (record->hwndNameList)
        EnableWindow(record->hwndNameList, mode > 0);
    if (record->hwndData)
        InvalidateRect(record->hwndData, nullptr, TRUE);
}

void ShowRecordStatus(HWND, DataWindowRecord* record) {
    char text[300];
    // Called with the data file closed, this clears the path, position and record count, so no
    // text of the previous file stays behind.
    StatusPaneSet(record, PaneDataPath, record->DataFileOpen ? record->DataPath : "");
    text[0] = '\0';
    // The serial is left blank for a test, for a closed record and for one without a positive
    // number yet.
    if (record->RecordOpen && !record->TestMode && record->CurrentRecord.Serial > 0)
        std::snprintf(text, sizeof text, "Serial %lld",
                      static_cast<long long>(record->CurrentRecord.Serial));
    StatusPaneSet(record, PaneSerial, text);
    if (!record->DataFileOpen) {
        StatusPaneSet(record, PanePosition, "");
        StatusPaneSet(record, PaneRecords, "");
        return;
    }
    if (record->ListCount > 0)
        std::snprintf(text, sizeof text, "Records %d", record->ListCount);
    else
        std::snprintf(text, sizeof text, "EMPTY LIST");
    StatusPaneSet(record, PaneRecords, text);
    // With an empty list the text stays empty, which clears the position pane.
    text[0] = '\0';
    if (record->ListCount > 0) {
        // ListPosition is shown as it is, while samples and partials are counted from 0 and shown
        // from 1: CurrentSample 0 reads "Sample 1". Input from neither kind reads "New serial".
        if (!record->InputMode)
            std::snprintf(text, sizeof text, "Position %ld",
                          static_cast<long>(record->ListPosition));
        else if (record->CurrentRecord.FileKind == FileKindSample)
            std::snprintf(text, sizeof text, "Sample %ld",
                          static_cast<long>(record->CurrentSample + 1));
        else if (record->CurrentRecord.FileKind == FileKindPartial)
            std::snprintf(text, sizeof text, "Partial %ld",
                          static_cast<long>(record->PartCurrentElement + 1));
        else
            std::snprintf(text, sizeof text, "New serial");
    }
    StatusPaneSet(record, PanePosition, text);
}

void DestroyDataControls(DataWindowRecord* record) {
    if (record->hwndData) {
        // A window's properties have to be removed before the window goes. The handles they held
        // are needed here to find the list that is not in use.
        HWND wrapped = static_cast<HWND>(RemovePropA(record->hwndData, WrappedListProperty));
        HWND oneLine = static_cast<HWND>(RemovePropA(record->hwndData, OneLineListProperty));
        // The list in use is skipped because the loop below destroys it through hwndResponseList;
        // without the test it would be destroyed twice.
        for (HWND list : {wrapped, oneLine})
            if (list && list != record->hwndResponseList)
                DestroyWindow(list);
    }
    // The dialler, digit and paging buttons and the status panes are not in this list, and their
    // handles stay set. As child windows they go when the data window is destroyed.
    for (HWND* control :
         {&record->hwndNameList, &record->hwndQuestion, &record->hwndMultiFlag,
          &record->hwndPuncher, &record->hwndResponseList, &record->hwndHistory,
          &record->hwndResponseEdit, &record->hwndDateTime, &record->hwndVerbatimEdit,
          &record->hwndMoveUp, &record->hwndMoveDown, &record->hwndMoveLast, &record->hwndEmpty}) {
        if (*control != nullptr)
            DestroyWindow(*control);
        *control = nullptr;
    }
}

// The start time is taken once until StartTimeTaken is cleared, but the check of the stored start
// date below runs on every call.
void StampRecordStartTime(DataWindowRecord* record) {
    if (!record->Link.StartTimeTaken) {
        RecordClockNow(&record->RecordStart);
        record->Link.StartTimeTaken = 1;
        record->VerifyChanges = 0;
        record->VerifyChangesRunning = 0;
    }
    // There is nothing to write while no values are loaded or when the job has no ZZZSTD entry,
    // which a negative index marks.
    if (record->lpValues == nullptr || record->Sys.ZZZSTD < 0)
        return;
    const int dt0 = record->Sys.CallHistory[2][0];
    // Packs the date into one number for comparison: 5 March 2024 becomes 20240305.
    const int startDate = record->RecordStart.wYear * 10000 + record->RecordStart.wMonth * 100 +
                          record->RecordStart.wDay;
    // ZZZSTD keeps its value only if the entry at dt0 already holds the date of this start. With
    // another date, or without such an entry, it is set to 0.
    if (dt0 >= 0 && Value32(record, record->pdsAll[dt0]) == startDate)
        return;
    SetValueInteger(record, record->pdsAll[record->Sys.ZZZSTD], 0);
}

// Marks the matching entries as not reached; the values themselves are not cleared here.
void ResetStampEntries(DataWindowRecord* record) {
    static const char* const Prefixes[] = {"ZZZYMD", "ZZZHMS", "ZZZUNA",
                                           "ZZZCNA", "ZZZUSE", "ZZZSTA"};
    for (int i = 0; i < record->EntryTableCount; ++i) {
        EntryRecord& entry = record->pdsAll[i];
        if (entry.ValueType == TypeDisplay)
            continue;
        for (const char* prefix : Prefixes)
            if (_strnicmp(entry.Name, prefix, 6) == 0)
                entry.State = StateNotReached;
    }
}

void StatusPaneFit(DataWindowRecord* record, int pane) {
    // Panes 3, 7 and 11 are the last column, whose width does not depend on its text.
    if (pane < 0 || pane >= StatusPaneCount || pane % StatusColumns == StatusColumns - 1)
        return;
    HWND control = record->hwndStatus[pane];
    // The pane must belong to the data window, since the new layout is computed for that window.
    if (control == nullptr || record->hwndData == nullptr ||
        GetParent(control) != record->hwndData)
        return;
    RECT box{};
    GetWindowRect(control, &box);
    RECT client{};
    GetClientRect(record->hwndData, &client);
    const int room = box.right - box.left;
    // A pane already at a quarter of the window cannot grow, so a longer text there does not start
    // a layout each time it changes. Shorter text does not start one either; the column narrows at
    // the next layout.
    if (room < client.right / 4 && PaneTextWidth(control) > room)
        LayoutStatusBar(record->hwndData, record);
}

int EntrySecondsNow(const DataWindowRecord* record) {
    // A record opened only to be looked at, or not started yet, has no
    // start time to count from: its entries are shown at 0 seconds rather
    // than at the seconds since midnight or since another record's start.
    if (!record->Link.StartTimeTaken)
        return 0;
    SYSTEMTIME now;
    RecordClockNow(&now);
    // Started at 23:59:50 and read at 00:00:10, this is 10 - 86390 = -86380, and adding a day
    // gives 20. The date is not looked at, so a span of more than 24 hours loses its whole days.
    int seconds = SecondsOfDay(now) - SecondsOfDay(record->RecordStart);
    if (seconds < 0)
        seconds += 86400;
    return seconds;
}
