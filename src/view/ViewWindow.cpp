/*
 * Shows a text file in a frame window with a toolbar and a child text area; both windows keep a
 * pointer to one ViewWindowRecord. ViewWindowOpen makes the record and the frame, whose WM_CREATE
 * posts a setup command; FrameSetup then builds the children, measures the font and loads the
 * file. Measuring comes before the scroll bars, and these before painting, since each step uses
 * the numbers of the one before. The frame turns commands, keys and the wheel into scrolling,
 * copying, printing or closing, and FrameDestroy removes temporary files and frees the record.
 */
#include "view/ViewWindow.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Encodings.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextFiles.h"
#include "core/UserProgram.h"
#include "resources/Zrpa.h"
#include "view/Print.h"
#include "view/ViewCopy.h"
#include "view/ViewText.h"

namespace {
// Values shared by every view window.
HINSTANCE ModuleInstance = nullptr;
HICON ViewIcon = nullptr;
// Zero until the window classes are registered; the frame compares incoming messages with it.
UINT WheelMessage = 0;
// Nine points at 96 dots per inch; ViewRegisterClasses puts the value for the real screen here. A
// negative height asks for the height of the characters without their internal leading.
int NinePointHeight = -12;
LOGFONTW ChosenFont{};
HIMAGELIST ToolbarImages = nullptr; // the toolbar's 11 images, shared by every view window

constexpr int MeasuredCharsMax = 2000; // characters of a line that count for its width
// The thumb position arrives in 16 bits of the scroll message, so the range is kept well below
// 65,535. Longer texts get several lines to one position.
constexpr int VerticalPositionsMax = 10000;
constexpr int WheelLines = 3;
constexpr int ToolbarImageCount = 11;

// Returns the cursor shown before, which the caller sets again when it is done.
HCURSOR WaitCursorOn() {
    return SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));
}

void CopyPath(char* out, const char* text) {
    lstrcpynA(out, text != nullptr ? text : "", ViewPathSize);
}

// The index is a movable block: the pointer holds until IndexUnlock, and each lock needs its
// unlock. The result is null when there is no index.
const int* IndexLock(ViewWindowRecord* record) {
    return record->LineIndex != nullptr ? static_cast<const int*>(GlobalLock(record->LineIndex))
                                        : nullptr;
}
void IndexUnlock(ViewWindowRecord* record) {
    if (record->LineIndex != nullptr)
        GlobalUnlock(record->LineIndex);
}

// Loaded becomes 0 with the rest, which keeps painting and the area's scrolling away from the
// freed text. Closing comes here twice, from the close command or WM_CLOSE and again from
// FrameDestroy, so the fields are left null and zero.
void TextFree(ViewWindowRecord* record) {
    char* text = reinterpret_cast<char*>(record->Text);
    FreeWholeFile(&text);
    record->Text = nullptr;
    if (record->LineIndex != nullptr)
        GlobalFree(record->LineIndex);
    record->LineIndex = nullptr;
    record->IndexCapacity = 0;
    record->LineCount = 0;
    record->TextLength = 0;
    record->Loaded = 0;
}

// No face is named, but a fixed pitch is asked for: the columns of a table line up only when the
// characters are equally wide, and the sideways scrolling counts in characters.
HFONT ViewFontCreate() {
    return CreateFontW(NinePointHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                       FIXED_PITCH | FF_DONTCARE, nullptr);
}

// ---- Toolbar ---------------------------------------------------------------

void ViewToolbarButtonAdd(std::vector<TBBUTTON>& buttons, int image, int command) {
    // The command number also serves as the string resource of the button's tooltip, which the
    // frame supplies when it is asked.
    TBBUTTON button{};
    button.iBitmap = image;
    button.idCommand = command;
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_BUTTON;
    buttons.push_back(button);
}

void ViewToolbarSeparatorAdd(std::vector<TBBUTTON>& buttons) {
    TBBUTTON button{};
    button.fsStyle = BTNS_SEP;
    buttons.push_back(button);
}

// ---- Scrolling ---------------------------------------------------------------

void VerticalScroll(HWND area, ViewWindowRecord* record, int request, int thumb) {
    // Positions count units of LinesPerUnit lines. A page is half the window: at height 600 and
    // line height 15 that is 20 units of one line, or 10 units when each holds two lines.
    const int height = record->AreaRect.bottom;
    int step = 0;
    switch (request) {
    case SB_LINEUP:
        step = -1;
        break;
    case SB_LINEDOWN:
        step = 1;
        break;
    case SB_PAGEUP:
    case SB_PAGEDOWN: {
        int units =
            record->LineHeight > 0 ? ((height / record->LinesPerUnit) / 2) / record->LineHeight : 1;
        if (units < 1)
            units = 1;
        step = request == SB_PAGEUP ? -units : units;
        break;
    }
    // The thumb counts when it is let go; the messages sent while it is dragged fall to the
    // default and move nothing.
    case SB_THUMBPOSITION:
        step = thumb - record->VerticalPosition;
        break;
    case SB_TOP:
        step = -record->VerticalPosition;
        break;
    case SB_BOTTOM:
        step = record->VerticalMax - record->VerticalPosition;
        break;
    default:
        return;
    }
    // The upper end is kept at 0 or more because clamp needs its limits in order.
    const int position =
        std::clamp(record->VerticalPosition + step, 0, std::max(record->VerticalMax, 0));
    const int moved = position - record->VerticalPosition;
    if (moved == 0)
        return;
    record->VerticalPosition = position;
    ScrollWindowEx(area, 0, -moved * record->LineHeight * record->LinesPerUnit, nullptr, nullptr,
                   nullptr, nullptr, SW_INVALIDATE);
    SetScrollPos(area, SB_VERT, position, TRUE);
    // Must be set before the scroll bars are, because ViewScrollBarsSet works out the vertical
    // position from the top line and would otherwise put the old one back.
    record->TopLine = position * record->LinesPerUnit;
    ViewScrollBarsSet(area, record);
}

void HorizontalScroll(HWND area, ViewWindowRecord* record, int request, int thumb) {
    const int width = record->AreaRect.right;
    // A page sideways is a quarter of the window: 800 pixels at 8 to a character give 25
    // characters.
    const int page = record->CharWidth > 0 ? (width / 4) / record->CharWidth : 1;
    int step = 0;
    switch (request) {
    case SB_LINELEFT:
        step = -1;
        break;
    case SB_LINERIGHT:
        step = 1;
        break;
    case SB_PAGELEFT:
        step = -page;
        break;
    case SB_PAGERIGHT:
        step = page;
        break;
    case SB_THUMBPOSITION:
        step = thumb - record->HorizontalPosition;
        break;
    case SB_LEFT:
        step = -record->HorizontalPosition;
        break;
    case SB_RIGHT:
        step = record->HorizontalMax - record->HorizontalPosition;
        break;
    default:
        return;
    }
    const int position =
        std::clamp(record->HorizontalPosition + step, 0, std::max(record->HorizontalMax, 0));
    const int moved = position - record->HorizontalPosition;
    if (moved == 0)
        return;
    record->HorizontalPosition = position;
    // A higher position moves the text to the left, hence the minus sign.
    ScrollWindowEx(area, -moved * record->CharWidth, 0, nullptr, nullptr, nullptr, nullptr,
                   SW_INVALIDATE);
    SetScrollPos(area, SB_HORZ, position, TRUE);
}

// Moves the top line by `lines` within the text, then refreshes.
void TopLineMove(ViewWindowRecord* record, int lines) {
    // Works in lines, not scroll units, so that a key moves a long text by one line although a
    // unit holds several. The scroll bar then shows the unit that contains the top line.
    const int last = std::max(record->LineCount - 1, 0);
    record->TopLine = std::clamp(record->TopLine + lines, 0, last);
    ViewScrollBarsSet(record->TextArea, record);
}

// ---- Painting ------------------------------------------------------------------

void AreaPaint(HWND area, ViewWindowRecord* record) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(area, &paint);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // Also drawn when a load failed, as the record then holds no text. BeginPaint and EndPaint are
    // needed on this way too, or the system would send WM_PAINT again and again.
    if (record == nullptr || !record->Loaded) {
        SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
        TextOutW(dc, 0, 0, L"PLEASE WAIT ...", 15);
        EndPaint(area, &paint);
        return;
    }
    HGDIOBJ oldFont = SelectObject(dc, record->Font);
    // Text now starts at the current position, so the 0, 0 given to TextOutW below is ignored and
    // MoveToEx decides the place.
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_UPDATECP);
    const int* index = IndexLock(record);
    const int height = record->AreaRect.bottom;
    // Position 0 leaves a margin of one character, position 1 starts at the left edge, and
    // position 5 starts four characters left of it.
    const int x = record->CharWidth * (1 - record->HorizontalPosition);
    // Only what can show is drawn: the characters left of the window and
    // one window's width beyond, however long the line.
    const int columns = record->CharWidth > 0 ? record->AreaRect.right / record->CharWidth : 0;
    // At position 20 with 100 columns in the window, at most 236 characters of a line are drawn.
    const int drawMax = record->HorizontalPosition + 2 * columns + 16;
    int line = record->TopLine;
    for (int y = 0; y <= height && line < record->LineCount; y += record->LineHeight, ++line) {
        // Lines wholly above or below the part to be repainted are passed over, though the loop
        // still counts them.
        if (y + record->LineHeight < paint.rcPaint.top || y > paint.rcPaint.bottom)
            continue;
        int length = ViewLineLength(record->Text, index, line);
        if (length <= 0)
            continue;
        if (length > drawMax)
            length = drawMax;
        bool pageBreak = false;
        const std::wstring shown = ViewShownLine(record->Text + index[line], length, &pageBreak);
        if (pageBreak) {
            // A page break of a table file: a grey rule along the line's top.
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(DC_PEN));
            SetDCPenColor(dc, GetSysColor(COLOR_GRAYTEXT));
            MoveToEx(dc, 0, y + 1, nullptr);
            LineTo(dc, record->AreaRect.right, y + 1);
            SelectObject(dc, oldPen);
        }
        // Set after the rule is drawn, because LineTo leaves the current position at the right
        // edge.
        MoveToEx(dc, x, y, nullptr);
        TextOutW(dc, 0, 0, shown.c_str(), static_cast<int>(shown.size()));
        // With no line height the next line would land on this one, so drawing stops.
        if (record->LineHeight <= 0)
            break;
    }
    IndexUnlock(record);
    SelectObject(dc, oldFont);
    EndPaint(area, &paint);
}

// ---- Frame handlers -------------------------------------------------------------

void FrameSetup(HWND frame, ViewWindowRecord* record) {
    // The toolbar comes first because its height is where the text area begins.
    ViewToolbarCreate(frame, record);
    RECT client;
    GetClientRect(frame, &client);
    RECT bar{};
    if (record->Toolbar != nullptr)
        GetWindowRect(record->Toolbar, &bar);
    const int top = bar.bottom - bar.top;
    // The record goes along as the creation parameter, from which ViewAreaProc stores it with the
    // window.
    record->TextArea = CreateWindowExW(
        0, ViewAreaClass, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, top,
        client.right, client.bottom - top, frame, nullptr, record->Instance, record);
    if (record->TextArea == nullptr) {
        ShowMessage(frame, MsgViewWindowFailed, MB_OK | MB_ICONWARNING);
        // Posted, not sent, so that this function has returned before the exit frees the record.
        PostMessageW(frame, WM_COMMAND, IDM_VEXIT, 0);
        return;
    }
    SetScrollRange(record->TextArea, SB_VERT, 0, 0, FALSE);
    SetScrollRange(record->TextArea, SB_HORZ, 0, 0, FALSE);
    // ViewRegisterClasses has usually made a font already; it is deleted here so that it is not
    // lost when the field is replaced.
    if (record->Font != nullptr)
        DeleteObject(record->Font);
    record->Font = ViewFontCreate();
    // Needed before the load: ViewLoadFile measures the lines and divides by the character width,
    // which is still zero in a new record.
    ViewMeasureFont(record->TextArea, record);
    ViewLoadFile(frame, record);
    ViewMeasureFont(record->TextArea, record);
    ViewScrollBarsSet(record->TextArea, record);
    // Posted, so that the copy runs as an ordinary command once the setup has finished.
    if (record->SpreadsheetAtStart)
        PostMessageW(frame, WM_COMMAND, IDM_VCOPYSPREAD, 0);
}

void FontChoose(HWND frame, ViewWindowRecord* record) {
    LOGFONTW font{};
    GetObjectW(record->Font, sizeof font, &font);
    CHOOSEFONTW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = frame;
    dialog.lpLogFont = &font;
    dialog.Flags = CF_SCREENFONTS | CF_FIXEDPITCHONLY | CF_FORCEFONTEXIST | CF_INITTOLOGFONTSTRUCT;
    // Chosen or cancelled, the font is made again from the description,
    // which a cancelled dialog leaves as it was.
    ChooseFontW(&dialog);
    // The font can be deleted because painting and measuring each put the old font back into their
    // device context and leave this one selected nowhere.
    DeleteObject(record->Font);
    record->Font = CreateFontIndirectW(&font);
    ChosenFont = font;
    // A new font changes the line height and the width of each line, and the scroll ranges are
    // computed from these.
    ViewMeasureFont(record->TextArea, record);
    ViewScrollBarsSet(record->TextArea, record);
}

void FrameCommand(HWND frame, ViewWindowRecord* record, int command) {
    if (command == IDM_VSETUP) {
        FrameSetup(frame, record);
        return;
    }
    switch (command) {
    // Leaving and discarding take the same way: what is deleted depends on CloseAction, which was
    // fixed when the window was opened. DestroyWindow runs FrameDestroy before it returns, so the
    // record must not be touched after it.
    case IDM_VEXIT:
    case IDR_VEXIT:
    case IDR_VDISCARD:
        TextFree(record);
        DestroyWindow(frame);
        break;
    case IDM_VPRESALL:
        // With 0, FrameDestroy deletes no files at all.
        record->CloseAction = 0;
        DestroyWindow(frame);
        break;
    case IDM_VPRESERVE:
    case IDR_VPRESERVE:
        // With 1 the viewed file stays, but the other files of its run are deleted.
        record->CloseAction = 1;
        DestroyWindow(frame);
        break;
    case IDM_VPRINT:
    case IDR_VPRINT:
        PrintFromView(frame, record->HelpFilePath, record->StyleFolder, record->ProjectFolder,
                      record->FilePath);
        break;
    case IDM_VFONT:
    case IDR_VFONT:
        FontChoose(frame, record);
        break;
    case IDM_VEDIT:
    case IDR_VEDIT:
        // Outside programs that cannot be started are not reported.
        UserProgramStart(record->EditProgram, record->FilePath);
        break;
    case IDM_VVIEW:
        UserProgramStart(record->ViewProgram, record->FilePath);
        break;
    case IDM_VCOPYTEXT:
    case IDR_VCOPYTEXT:
    case IDM_VCOPYSPREAD:
    case IDR_VCOPYSPREAD:
    case IDM_VCOPYSPSS:
    case IDR_VCOPYSPSS:
        ViewCopyCommand(frame, record, command);
        break;
    case IDM_STYLES:
        StyleBoxOpen(frame, record->HelpFilePath, record->StyleFolder, record->ProjectFolder);
        break;
    default:
        break;
    }
}

void FrameKey(ViewWindowRecord* record, WPARAM key) {
    // Paging, sideways and Home and End keys go to the text area as scroll messages, so its checks
    // for a loaded text apply to them. Home and End move sideways, not to the first or last line.
    HWND area = record->TextArea;
    switch (key) {
    case VK_PRIOR:
        SendMessageW(area, WM_VSCROLL, SB_PAGEUP, 0);
        break;
    case VK_NEXT:
        SendMessageW(area, WM_VSCROLL, SB_PAGEDOWN, 0);
        break;
    case VK_HOME:
        SendMessageW(area, WM_HSCROLL, SB_LEFT, 0);
        break;
    case VK_END:
        SendMessageW(area, WM_HSCROLL, SB_RIGHT, 0);
        break;
    case VK_LEFT:
        SendMessageW(area, WM_HSCROLL, SB_LINELEFT, 0);
        break;
    case VK_RIGHT:
        SendMessageW(area, WM_HSCROLL, SB_LINERIGHT, 0);
        break;
    case VK_UP:
        // Up and down bypass the scroll messages, whose smallest step is a unit that can hold
        // several lines.
        TopLineMove(record, -1);
        break;
    case VK_DOWN:
        TopLineMove(record, 1);
        break;
    default:
        break;
    }
}

void FrameWheel(ViewWindowRecord* record, WPARAM wParam) {
    // The cast keeps the sign of the high word. Only the sign is used, so a turn of 120 and one of
    // 240 both move three lines; a negative turn goes down the text.
    const short delta = static_cast<short>(HIWORD(wParam));
    TopLineMove(record, delta < 0 ? WheelLines : -WheelLines);
}

void FrameSize(ViewWindowRecord* record, WPARAM kind, int width, int height) {
    // Minimizing is passed over, so the text area keeps its size until the frame is shown again.
    if (kind != SIZE_RESTORED && kind != SIZE_MAXIMIZED)
        return;
    // The toolbar adapts first; a narrow frame can wrap its buttons into more rows, and the text
    // area starts below the height read afterwards.
    if (record->Toolbar != nullptr)
        SendMessageW(record->Toolbar, TB_AUTOSIZE, 0, 0);
    if (record->TextArea == nullptr)
        return;
    RECT bar{};
    if (record->Toolbar != nullptr)
        GetWindowRect(record->Toolbar, &bar);
    const int top = bar.bottom - bar.top;
    // A frame lower than its toolbar would give a negative height. The move sends WM_SIZE to the
    // area when its size changes, and the area then measures itself again.
    MoveWindow(record->TextArea, 0, top, width, std::max(height - top, 0), TRUE);
}

void FrameDestroy(HWND frame, ViewWindowRecord* record) {
    // The files are dealt with while the record still holds their path. Action 2 deletes the
    // viewed file too; 0 leaves everything in place.
    if (record->CloseAction == 1 || record->CloseAction == 2) {
        if (record->CloseAction == 2)
            DeleteFileA(record->FilePath);
        ViewDeleteRunFiles(frame, record->FilePath, record->CloseAction);
    }
    if (record->Font != nullptr)
        DeleteObject(record->Font);
    record->Font = nullptr;
    TextFree(record);
    // Copied out now because the record is freed before the owner is brought to the top.
    HWND owner = record->Owner;
    // The child window still exists while its parent handles WM_DESTROY, and both get further
    // messages. A null pointer tells their procedures that the record is gone.
    if (record->TextArea != nullptr)
        SetWindowLongPtrW(record->TextArea, GWLP_USERDATA, 0);
    SetWindowLongPtrW(frame, GWLP_USERDATA, 0);
    GlobalFree(record);
    // A window without an owner stands for the whole program, so closing it also ends the message
    // loop.
    if (owner != nullptr)
        BringWindowToTop(owner);
    else
        PostQuitMessage(0);
}

bool EndsWithNoCase(const std::string& text, const char* ending) {
    // The size is compared first, so that the subtraction below cannot go under zero.
    const size_t length = std::strlen(ending);
    return text.size() >= length && lstrcmpiA(text.c_str() + text.size() - length, ending) == 0;
}

// Does not check the text's length: the caller makes sure that the characters asked for exist.
bool IsDigits(const std::string& text, size_t at, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (text[at + i] < '0' || text[at + i] > '9')
            return false;
    return true;
}

// "stem" followed by three digits and `ending`, at the end of the path.
bool RunResultName(const std::string& path, const char* stem, const char* ending) {
    // For "quick007 Tables.txt" the ending has 11 characters, so 19 are needed: 5 for the stem, 3
    // digits and the ending. The stem must have exactly five letters, and what stands before these
    // 19 characters is not looked at.
    const size_t endingLength = std::strlen(ending);
    const size_t need = 5 + 3 + endingLength;
    if (path.size() < need || !EndsWithNoCase(path, ending))
        return false;
    const size_t at = path.size() - need;
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str() + at, 5, stem, 5) ==
               CSTR_EQUAL &&
           IsDigits(path, at + 5, 3);
}
} // namespace

// ---- Public operations ---------------------------------------------------------------

ViewWindowRecord* ViewRecordOf(HWND window) {
    // The class is checked before the window's user data is read, since a window of another class
    // may keep something else there. The result can still be null, before WM_CREATE and after
    // FrameDestroy.
    wchar_t name[64];
    if (window == nullptr || GetClassNameW(window, name, 64) == 0)
        return nullptr;
    if (lstrcmpW(name, ViewFrameClass) != 0 && lstrcmpW(name, ViewAreaClass) != 0)
        return nullptr;
    return reinterpret_cast<ViewWindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

std::wstring ViewLineText(const ViewWindowRecord* record, int line) {
    if (record == nullptr || !record->Loaded || line < 0 || line >= record->LineCount)
        return std::wstring();
    // A loaded record has an index. The text is copied while the index is locked, so the result
    // stays valid after a later load.
    const int* index = static_cast<const int*>(GlobalLock(record->LineIndex));
    std::wstring text(record->Text + index[line], ViewLineLength(record->Text, index, line));
    GlobalUnlock(record->LineIndex);
    return text;
}

int ViewRegisterClasses(HINSTANCE instance, ViewWindowRecord* record) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS | CS_CLASSDC | CS_BYTEALIGNCLIENT;
    windowClass.lpfnWndProc = ViewFrameProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = ViewIcon;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = ViewFrameClass;
    RegisterClassExW(&windowClass); // already registered by an earlier window: fine
    // The same description serves for the second class, with its own procedure and name and
    // without an icon.
    windowClass.lpfnWndProc = ViewAreaProc;
    windowClass.hIcon = nullptr;
    windowClass.lpszClassName = ViewAreaClass;
    RegisterClassExW(&windowClass);

    WheelMessage = TheHandles.WheelMessage != 0 ? TheHandles.WheelMessage
                                                : RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    HDC screen = GetDC(nullptr);
    // A point is 1/72 inch: at 96 dots per inch this gives -12, at 144 it gives -18.
    NinePointHeight = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    if (record->Font == nullptr)
        record->Font = ViewFontCreate();
    return 0;
}

void ViewToolbarCreate(HWND frame, ViewWindowRecord* record) {
    std::vector<TBBUTTON> buttons;
    ViewToolbarSeparatorAdd(buttons);
    // CloseAction has to be set before the frame is set up: 0 gives a single exit button, other
    // values give the choice between discarding and preserving.
    if (record->CloseAction == 0) {
        ViewToolbarButtonAdd(buttons, 0, IDR_VEXIT);
    } else {
        ViewToolbarButtonAdd(buttons, 1, IDR_VDISCARD);
        ViewToolbarButtonAdd(buttons, 2, IDR_VPRESERVE);
    }
    ViewToolbarSeparatorAdd(buttons);
    ViewToolbarButtonAdd(buttons, 3, IDR_VFONT);
    ViewToolbarSeparatorAdd(buttons);
    ViewToolbarButtonAdd(buttons, 4, IDR_VCOPYTEXT);
    ViewToolbarButtonAdd(buttons, 5, IDR_VCOPYSPREAD);
    ViewToolbarButtonAdd(buttons, 6, IDR_VCOPYSPSS);
    ViewToolbarSeparatorAdd(buttons);
    ViewToolbarButtonAdd(buttons, 7, IDR_VEDIT);
    ViewToolbarSeparatorAdd(buttons);
    ViewToolbarButtonAdd(buttons, 8, IDR_VPRINT);

    HWND toolbar =
        CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                        WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | TBSTYLE_WRAPABLE | CCS_TOP, 0, 0,
                        0, 0, frame, nullptr, record->Instance, nullptr);
    record->Toolbar = toolbar;
    if (toolbar == nullptr)
        return;
    // The control must know the size of the button structure before buttons are added to it.
    SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageW(toolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(18, 16));
    SendMessageW(toolbar, TB_SETBUTTONSIZE, 0, MAKELPARAM(24, 22));
    // The images' grey background is masked, so that the buttons show the
    // button face of the system around them.
    if (ToolbarImages == nullptr)
        ToolbarImages = ImageList_LoadImageW(record->Instance, MAKEINTRESOURCEW(IDR_TAVVIEW), 18, 0,
                                             RGB(192, 192, 192), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    // The list stays for later windows. When it could not be loaded, the bitmap is added directly,
    // without the mask, and the next window tries the list again.
    if (ToolbarImages != nullptr) {
        SendMessageW(toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(ToolbarImages));
    } else {
        TBADDBITMAP bitmap{record->Instance, IDR_TAVVIEW};
        SendMessageW(toolbar, TB_ADDBITMAP, ToolbarImageCount, reinterpret_cast<LPARAM>(&bitmap));
    }
    SendMessageW(toolbar, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
    SendMessageW(toolbar, TB_AUTOSIZE, 0, 0);
}

int ViewLoadFile(HWND owner, ViewWindowRecord* record) {
    // The old text goes first and Loaded becomes 0; it is set again only at the end, so each early
    // return leaves a record that is not loaded. The result is the length in characters, 0 for an
    // unreadable or empty file and -1 when there was no memory for the index.
    TextFree(record);
    // Whatever the file's text form (by its mark), the view shows UTF-16.
    char* bytes = nullptr;
    const int length = ReadWholeFileMB(owner, record->FilePath, INVALID_HANDLE_VALUE, TextFormUtf16,
                                       &bytes, nullptr);
    if (length < 0) {
        ShowMessageText(owner, MsgViewFileEmpty, record->FilePath, MB_OK | MB_ICONWARNING);
        return 0;
    }
    auto* text = reinterpret_cast<wchar_t*>(bytes);
    // An empty file still hands over a buffer, which has to be released here because the record
    // never takes it.
    if (length == 0) {
        FreeWholeFile(&bytes);
        ShowMessageText(owner, MsgFileCompletelyEmpty, record->FilePath, MB_OK | MB_ICONWARNING);
        return 0;
    }
    record->Text = text;
    record->TextLength = length;
    const int built = ViewLineIndexBuild(text, length, &record->LineIndex, &record->IndexCapacity,
                                         &record->LineCount);
    // The text already belongs to the record and is released by the next TextFree.
    if (built == -2) {
        ShowMessageText(owner, MsgOutOfMemory, "View line list", MB_OK | MB_ICONWARNING);
        return -1;
    }
    // The lines indexed before memory ran out are still shown.
    if (built == -1)
        ShowMessageText(owner, MsgOutOfMemory, "View line list", MB_OK | MB_ICONWARNING);
    ViewMeasureLines(record->TextArea, record);
    record->Loaded = 1;
    return length;
}

void ViewMeasureFont(HWND window, ViewWindowRecord* record) {
    if (record->TextArea != nullptr)
        GetClientRect(record->TextArea, &record->AreaRect);
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, record->Font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The old font is put back before the context is released, so that the record's font can be
    // deleted later.
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    // Height and width are at least 1, because the paging and the scroll ranges divide by them.
    record->LineHeight = std::max<int>(metrics.tmHeight + metrics.tmExternalLeading, 1);
    record->CharWidth = std::max<int>(metrics.tmAveCharWidth, 1);
    // Starts again from ten characters, so that a width measured with an earlier font does not
    // linger; ViewMeasureLines can only raise it.
    record->WidestLine = 10 * record->CharWidth;
    ViewMeasureLines(window, record);
    // No real range is negative, so the next ViewScrollBarsSet is sure to set the horizontal
    // range.
    record->HorizontalRangeSet = -1;
}

void ViewMeasureLines(HWND window, ViewWindowRecord* record) {
    if (record->Text == nullptr || record->LineIndex == nullptr || record->LineCount == 0) {
        // Without text the range comes from the starting width alone. The character width may
        // still be zero here, hence the lower limit of 1 on the divisor.
        record->HorizontalMax =
            std::max((record->WidestLine - static_cast<int>(record->AreaRect.right)) /
                         std::max(record->CharWidth, 1),
                     0) +
            2;
        return;
    }
    HCURSOR previous = WaitCursorOn();
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, record->Font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // A line's width is the sum of its characters' advance widths, which is
    // what the system measures for a line of plain text.  The widths come
    // from a table filled once per character met, so that a file of a
    // million lines is measured in one quick pass instead of a million
    // calls to the system.  A line that cannot be wider than the widest so
    // far (its length times the widest glyph) is not summed at all.
    const int widestGlyph = std::max<int>(metrics.tmMaxCharWidth, 1);
    // One entry for each possible UTF-16 unit; -1 marks a character that has not been measured
    // yet.
    std::vector<int> advance(65536, -1);
    const int* index = IndexLock(record);
    int widest = record->WidestLine;
    for (int line = 0; line < record->LineCount; ++line) {
        const int length = std::min(ViewLineLength(record->Text, index, line), MeasuredCharsMax);
        // With a widest glyph of 16 pixels, a line of 100 characters has at most 1,600; if 1,800
        // are already known, it is skipped.
        if (static_cast<long long>(length) * widestGlyph <= widest)
            continue;
        const wchar_t* at = record->Text + index[line];
        int width = 0;
        for (int i = 0; i < length; ++i) {
            // A reference into the table, so a width found here is there for later lines as well.
            int& known = advance[at[i]];
            if (known < 0) {
                INT got = 0;
                known = GetCharWidth32W(dc, at[i], at[i], &got) ? got : metrics.tmAveCharWidth;
            }
            width += known;
        }
        widest = std::max(widest, width);
    }
    IndexUnlock(record);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    record->WidestLine = widest;
    record->HorizontalMax =
        std::max((record->WidestLine - static_cast<int>(record->AreaRect.right)) /
                     record->CharWidth,
                 0) +
        2;
    SetCursor(previous);
}

void ViewScrollBarsSet(HWND window, ViewWindowRecord* record) {
    // Most of the record's numbers mean nothing without a text, so the user is told and the bars
    // stay as they are.
    if (!record->Loaded) {
        ShowMessageText(GetParent(window), MsgViewNotLoaded, record->FilePath,
                        MB_OK | MB_ICONWARNING);
        return;
    }
    // Setting a range can show or hide a bar, which changes the client area and sends WM_SIZE to
    // the text area at once. While Busy is above zero the area ignores it and does not come back
    // in here.
    ++record->Busy;
    HCURSOR previous = WaitCursorOn();
    HWND area = record->TextArea;

    // Replaces the value of ViewMeasureLines, with the 2 inside the limit. A widest line of 1,000
    // pixels in a window of 800 at 8 to a character gives 27; one of 400 gives 0, so there is
    // nothing to scroll.
    record->HorizontalMax = std::max(
        (record->WidestLine - static_cast<int>(record->AreaRect.right)) / record->CharWidth + 2, 0);
    record->HorizontalPosition = std::min(record->HorizontalPosition, record->HorizontalMax);
    if (record->HorizontalMax != record->HorizontalRangeSet) {
        SetScrollRange(area, SB_HORZ, 0, record->HorizontalMax, FALSE);
        record->HorizontalRangeSet = record->HorizontalMax;
    }
    SetScrollPos(area, SB_HORZ, record->HorizontalPosition, TRUE);

    // The last line can become the top line, so one less than the line count is needed. 30,000
    // lines give 29,999, halved to 14,999 and 7,499, with 4 lines to a unit.
    int units = std::max(record->LineCount - 1, 0);
    record->LinesPerUnit = 1;
    while (units > VerticalPositionsMax) {
        units /= 2;
        record->LinesPerUnit *= 2;
    }
    record->VerticalMax = units;
    record->VerticalPosition =
        std::min(record->TopLine / record->LinesPerUnit, record->VerticalMax);
    if (record->VerticalMax != record->VerticalRangeSet) {
        SetScrollRange(area, SB_VERT, 0, record->VerticalMax, FALSE);
        record->VerticalRangeSet = record->VerticalMax;
    }
    SetScrollPos(area, SB_VERT, record->VerticalPosition, TRUE);

    InvalidateRect(window, nullptr, TRUE);
    SetCursor(previous);
    --record->Busy;
}

void ViewDeleteRunFiles(HWND, const char* path, int action) {
    // The shortest names recognized below have 19 characters: a stem of 5, 3 digits and an ending
    // of 11.
    if (path == nullptr || std::strlen(path) < 19)
        return;
    const std::string viewed = path;
    std::vector<std::string> doomed;
    // For "quick007 Tables.txt" the base is "quick007"; its ".stp" and " Log.txt" files go, and
    // with action 2 the contents and the tables CSV as well. The viewed file is not in the list,
    // since the caller decides about it. A name of neither kind deletes nothing.
    if (RunResultName(viewed, "quick", " Tables.txt")) {
        const std::string base = viewed.substr(0, viewed.size() - 11);
        doomed = {base + ".stp", base + " Log.txt"};
        if (action == 2) {
            doomed.push_back(base + " Contents.txt");
            doomed.push_back(base + " Tables.csv");
        }
    } else if (RunResultName(viewed, "rdata", " Report.txt") ||
               RunResultName(viewed, "rdata", " Report.csv")) {
        const std::string base = viewed.substr(0, viewed.size() - 11);
        doomed = {base + ".stp", base + " Log.txt"};
    }
    // Files that are not there are passed over.
    for (const std::string& name : doomed)
        DeleteFileA(name.c_str());
}

void ViewWindowOpen(HWND owner, HINSTANCE instance, int kind, const char* programFolder,
                    const char* helpFilePath, const char* styleFolder, const char* projectFolder,
                    const char* editProgram, const char* viewProgram, const char* path,
                    int* hintFlag) {
    ModuleInstance = instance;
    if (path == nullptr || path[0] == '\0') {
        ShowMessage(owner, MsgViewNameMissing, MB_OK | MB_ICONWARNING);
        return;
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ShowMessageText(owner, MsgFileNotFound, path, MB_OK | MB_ICONWARNING);
        // A temporary result that is missing gets no window from which it could be discarded, so
        // the other files of its run are removed now.
        if (kind == 1 || kind == 2)
            ViewDeleteRunFiles(owner, path, 2);
        return;
    }
    // Fixed and zero-filled: the pointer can be used without a lock, and fields not set below
    // start as null or 0.
    auto* record = static_cast<ViewWindowRecord*>(GlobalAlloc(GPTR, sizeof(ViewWindowRecord)));
    if (record == nullptr) {
        ShowMessageText(owner, MsgOutOfMemory, "View file", MB_OK | MB_ICONWARNING);
        return;
    }
    PrintModuleInit(instance);
    if (ViewIcon == nullptr)
        ViewIcon = LoadIconA(instance, "VIEWICON");
    ViewRegisterClasses(instance, record);

    record->HintFlag = hintFlag;
    record->Instance = instance;
    record->Owner = owner;
    // A range of -1 cannot occur, so the first ViewScrollBarsSet sets both ranges.
    record->HorizontalRangeSet = -1;
    record->VerticalRangeSet = -1;
    record->LinesPerUnit = 1;
    CopyPath(record->FilePath, path);
    CopyPath(record->ProgramFolder, programFolder);
    CopyPath(record->HelpFilePath, helpFilePath);
    CopyPath(record->StyleFolder, styleFolder);
    CopyPath(record->ProjectFolder, projectFolder);
    CopyPath(record->EditProgram, editProgram);
    CopyPath(record->ViewProgram, viewProgram);

    const char* name = std::strrchr(record->FilePath, '\\');
    name = name != nullptr ? name + 1 : record->FilePath;
    wchar_t title[ViewPathSize];
    LocaleStringToWideString(name, title, ViewPathSize);

    // Kind 2 is a temporary file that is also copied as a spreadsheet right after setup. Both
    // settings must be in place before the frame is created, because its setup reads them.
    if (kind == 2)
        record->SpreadsheetAtStart = 1;
    if (kind == 1 || kind == 2)
        record->CloseAction = 2;
    HMENU menu = LoadMenuA(instance, kind == 0 ? "ZRVMENU" : "ZRVDMENU");
    if (menu == nullptr) {
        ShowMessage(owner, MsgViewWindowFailed, MB_OK | MB_ICONWARNING);
        GlobalFree(record);
        return;
    }

    int x = 25, y = 25, width = 600, height = 500;
    if (owner != nullptr) {
        RECT ownerRect;
        GetWindowRect(owner, &ownerRect);
        x = ownerRect.left + 10;
        y = ownerRect.top + 25;
        width = CW_USEDEFAULT;
        height = CW_USEDEFAULT;
    }
    // From WM_CREATE on, the frame holds the record and frees it when it is destroyed.
    HWND frame =
        CreateWindowExW(0, ViewFrameClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MAXIMIZE, x,
                        y, width, height, owner, menu, instance, record);
    if (frame == nullptr) {
        // The system destroys a menu together with its window; without a window that has to be
        // done here.
        DestroyMenu(menu);
        ShowMessage(owner, MsgViewWindowFailed, MB_OK | MB_ICONWARNING);
        GlobalFree(record);
    }
}

LRESULT CALLBACK ViewFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* record = reinterpret_cast<ViewWindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // The setup waits in the queue until the frame has been created completely, and so runs
        // outside CreateWindowExW.
        PostMessageW(window, WM_COMMAND, IDM_VSETUP, 0);
        return 0;
    }
    // Some messages come before WM_CREATE and some after FrameDestroy has cleared the pointer;
    // these get the default handling.
    if (record == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // A registered message has no constant number, so it cannot be a case below. The test for 0
    // keeps WM_NULL from matching while nothing is registered.
    if (message != 0 && message == WheelMessage) {
        FrameWheel(record, wParam);
        return 0;
    }
    switch (message) {
    case WM_COMMAND:
        FrameCommand(window, record, LOWORD(wParam));
        return 0;
    case WM_KEYDOWN:
        FrameKey(record, wParam);
        return 0;
    case WM_MOUSEWHEEL:
        FrameWheel(record, wParam);
        return 0;
    case WM_SIZE:
        FrameSize(record, wParam, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // The button's command number is passed on as a string resource, which the tooltip loads
        // from the module itself. The request can come in a wide or an ANSI form, so both are
        // answered.
        if (header->code == TTN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            info->hinst = record->Instance;
            info->lpszText = MAKEINTRESOURCEW(header->idFrom);
            return 0;
        }
        if (header->code == TTN_GETDISPINFOA) {
            auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
            info->hinst = record->Instance;
            info->lpszText = MAKEINTRESOURCEA(header->idFrom);
            return 0;
        }
        break;
    }
    case WM_CLOSE:
        // CloseAction is left alone, so closing a temporary file's window from its title bar
        // deletes the same files as the discard button.
        TextFree(record);
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        FrameDestroy(window, record);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK ViewAreaProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    auto* record = reinterpret_cast<ViewWindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT:
        AreaPaint(window, record);
        return 0;
    case WM_SIZE:
        // The first WM_SIZE comes before the file is loaded and is passed over; FrameSetup does
        // the measuring then. Busy keeps out the size changes that the scroll bars cause.
        if (record != nullptr && record->Loaded && record->Busy <= 0) {
            ViewMeasureFont(window, record);
            ViewScrollBarsSet(window, record);
        }
        return 0;
    case WM_VSCROLL:
        // The high word is the thumb position, which has a meaning only in thumb requests.
        if (record != nullptr && record->Loaded && record->Busy <= 0)
            VerticalScroll(window, record, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_HSCROLL:
        if (record != nullptr && record->Loaded && record->Busy <= 0)
            HorizontalScroll(window, record, LOWORD(wParam), HIWORD(wParam));
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
