/*
 * Builds and runs the main project window: toolbar, entry list, five status panes, and the opening
 * of a project file. Window creation sets up the controls in order, then loads the file named on
 * the command line or starts without one. Afterwards the window procedure routes messages: sizes
 * go to the layout, selection changes to the pane texts, and menu, toolbar and pane clicks to
 * ProjectCommand. The file-level window handles and TheGlobal and TheState are shared by these
 * steps, so the handles are tested for null wherever a message can arrive before creation or after
 * destruction. Closing first passes a chain of checks for windows that are still open.
 */
#include "project/ProjectWindow.h"

#include <commctrl.h>

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "core/Edition.h"
#include "core/FileDialogs.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "core/Splash.h"
#include "core/TextHelpers.h"
#include "project/EngineHooks.h"
#include "project/EntryCheck.h"
#include "project/EntryDirectory.h"
#include "project/EntryList.h"
#include "project/MasterFile.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/ProjectCommands.h"
#include "project/SelectEntries.h"
#include "project/Setfmt.h"

namespace {

constexpr int ToolbarId = 103;
constexpr int ToolbarBitmap = 103;

// The toolbar in order; separators have image -1.
#define TOOLBAR_BUTTONS(X)                                                                         \
    X(0, -1, 0, false, nullptr)                                                                    \
    X(278, 0, 281, false, "Open project file")                                                     \
    X(276, 1, 282, false, "Open project using recent list")                                        \
    X(40033, 2, 117, false, "Save changes to project file (kdf)")                                  \
    X(0, -1, 0, false, nullptr)                                                                    \
    X(323, 23, 326, true, "Close project and open with TAVIR Brisel")                              \
    X(0, -1, 0, true, nullptr)                                                                     \
    X(40034, 3, 108, true, "Global project settings")                                              \
    X(0, -1, 0, true, nullptr)                                                                     \
    X(40035, 4, 128, true, "Insert new question entry")                                            \
    X(40018, 5, 129, false, "Insert new filter entry")                                             \
    X(40016, 6, 130, true, "Insert new grid entry")                                                \
    X(40017, 7, 135, false, "Insert new variable entry")                                           \
    X(0, -1, 0, false, nullptr)                                                                    \
    X(40024, 8, 122, false, "Update highlighted entry")                                            \
    X(40005, 9, 123, false, "Cut highlighted entry to the clipboard")                              \
    X(40036, 10, 124, false, "Copy highlighted entry to clipboard")                                \
    X(40038, 11, 125, false, "Paste entries from clipboard")                                       \
    X(40039, 12, 126, false, "Paste special")                                                      \
    X(0, -1, 0, false, nullptr)                                                                    \
    X(40010, 13, 115, false, "Scan project for faulty references")                                 \
    X(40013, 14, 104, true, "Create printable questionnaire")                                      \
    X(0, -1, 0, true, nullptr)                                                                     \
    X(40004, 15, 279, true, "Open data window")                                                    \
    X(0, -1, 0, false, nullptr)                                                                    \
    X(40023, 16, 120, false, "List data")                                                          \
    X(309, 17, 292, true, "Create a Balwent database")                                             \
    X(0, -1, 0, false, nullptr)                                                                    \
    X(286, 18, 287, false, "Easy tables")                                                          \
    X(40012, 19, 322, false, "Quick tables")                                                       \
    X(40002, 20, 401, false, "Open tables file (ktf)")                                             \
    X(0, -1, 0, false, nullptr)                                                                    \
    X(40029, 21, 311, false, "Help about this window")                                             \
    X(40020, 22, 198, false, "Help contents")

// One toolbar row: the part given out to callers and the tooltip, which stays private to this file
// and is found again by command through TipOf.
struct ButtonRow {
    ToolbarButtonSpec Spec;
    const char* Tip;
};
// Turns one table line into a ButtonRow; the inner braces fill Spec in the order command, image,
// menu command, notBalwent, and the tip follows.
#define TOOLBAR_ROW(command, image, menu, notBalwent, tip) {{command, image, menu, notBalwent}, tip},
constexpr ButtonRow AllButtons[] = {TOOLBAR_BUTTONS(TOOLBAR_ROW)};
#undef TOOLBAR_ROW
// Sizes the button arrays below, so a row added to the table needs no other change unless it
// brings a new image; images are counted separately as 24.
constexpr int AllButtonCount = sizeof AllButtons / sizeof AllButtons[0];

HWND Toolbar = nullptr;
// By index: 0 project kind, 1 selection count, 2 unsaved-changes notice, 3 project path, 4 project
// title. Creation, layout, texts, colouring and clicks all rely on this numbering.
HWND Panes[5] = {};
HWND LoadingSplash = nullptr;
// Counts of windows of other features; the project window only reads them.
int OpenDataListCount = 0;
int OpenQuickTableCount = 0;
int OpenTablesWindowCount = 0;

// Edition code 21 decides the toolbar rows, the kind pane, the file extension and which panes
// react to a click.
bool Balwent() { return GetEditionCode() == 21; }

// Separators are skipped by their negative image, since they share command 0 and have no tip. An
// unknown command gives an empty string, never null, and the result is static text that a caller
// may keep without copying.
const char* TipOf(int command) {
    for (const ButtonRow& row : AllButtons)
        if (row.Spec.Command == command && row.Spec.Image >= 0)
            return row.Tip;
    return "";
}

// The toolbar's pictures: 24 images of 18 by 16 pixels drawn once.
HBITMAP ToolbarPictures() {
    // The bitmap is made compatible with the screen and not with the memory DC, because a new
    // memory DC holds a monochrome bitmap and would give a picture without colours.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 18 * 24, 16);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, 18 * 24, 16};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    // The position in this array is the image number used in the toolbar table, so the order must
    // match it: image 23 is "Br".
    static const char* const marks[24] = {"O", "R", "S", "G", "Q", "F", "Gr", "V",
                                          "U", "X", "C", "P", "P+", "?", "Pr", "D",
                                          "L", "B", "E", "T", "K", "H", "?", "Br"};
    static const COLORREF colours[4] = {RGB(0, 64, 160), RGB(0, 120, 0), RGB(160, 64, 0),
                                        RGB(96, 0, 128)};
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    for (int i = 0; i < 24; ++i) {
        // Each cell is 18 pixels wide with a one-pixel margin. For i = 2 the frame runs from x =
        // 37 to 53 and takes the third colour, 2 % 4.
        RECT box = {i * 18 + 1, 1, i * 18 + 17, 15};
        HBRUSH brush = CreateSolidBrush(colours[i % 4]);
        FrameRect(dc, &box, brush);
        DeleteObject(brush);
        SetTextColor(dc, colours[i % 4]);
        DrawTextA(dc, marks[i], -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // The old font and bitmap go back before the DC is deleted; the picture must not be selected
    // into a DC when it is handed to the toolbar.
    SelectObject(dc, font);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

// Creates a pane with no size; ProjectStatusLayout places it later. SS_NOPREFIX keeps an ampersand
// in a path or title visible instead of turning it into an underline. The font set here is the one
// PaneWidthFor reads back to measure texts.
void PaneCreate(HWND window, int index, bool centred) {
    Panes[index] = CreateWindowExA(WS_EX_STATICEDGE, "STATIC", "",
                                   WS_CHILD | WS_VISIBLE | SS_NOPREFIX |
                                       (centred ? SS_CENTER : SS_LEFT),
                                   0, 0, 0, 0, window, nullptr, TheGlobal->hInstance, nullptr);
    SendMessageA(Panes[index], WM_SETFONT, reinterpret_cast<WPARAM>(TheHandles.hDialogFont), 0);
}

bool InPane(int index, POINT point) {
    if (Panes[index] == nullptr)
        return false;
    RECT rect;
    GetWindowRect(Panes[index], &rect);
    // The pane's rectangle is in screen coordinates while mouse messages carry client ones, so
    // both corners are mapped to the main window before the test.
    MapWindowPoints(nullptr, TheGlobal->hwndMain, reinterpret_cast<POINT*>(&rect), 2);
    return PtInRect(&rect, point) != 0;
}

} // namespace

// Gives the caller a pointer to a static array and returns its length; the caller must not free
// it. Both lists are built on the first call and reused. Separators carry the notBalwent flag too,
// so a group that is left out takes its separator along: for edition 21 the row after "Save
// changes" is one separator and then the filter button.
int ToolbarButtons(int edition, const ToolbarButtonSpec** buttons) {
    static ToolbarButtonSpec menus[AllButtonCount];
    static ToolbarButtonSpec balwent[AllButtonCount];
    static int menusCount = 0;
    static int balwentCount = 0;
    if (menusCount == 0)
        for (const ButtonRow& row : AllButtons) {
            menus[menusCount++] = row.Spec;
            if (!row.Spec.NotBalwent)
                balwent[balwentCount++] = row.Spec;
        }
    *buttons = edition == 21 ? balwent : menus;
    return edition == 21 ? balwentCount : menusCount;
}

// Translates a toolbar command to the menu command of the same row, for example 278 to 281.
// Separators and unknown commands both give 0.
int ToolbarMenuCommand(int command) {
    if (command == 0)
        return 0;
    for (const ButtonRow& row : AllButtons)
        if (row.Spec.Command == command)
            return row.Spec.MenuCommand;
    return 0;
}

int ProjectToolbarCreate(HWND window) {
    const ToolbarButtonSpec* specs = nullptr;
    const int count = ToolbarButtons(GetEditionCode(), &specs);
    TBBUTTON buttons[AllButtonCount] = {};
    for (int i = 0; i < count; ++i) {
        // For a separator iBitmap means its width in pixels, not an image, so the table's -1 must
        // not reach the control; 0 leaves the width to the toolbar.
        buttons[i].iBitmap = specs[i].Image < 0 ? 0 : specs[i].Image;
        buttons[i].idCommand = specs[i].Command;
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = specs[i].Image < 0 ? BTNS_SEP : BTNS_BUTTON;
    }
    Toolbar = CreateWindowExA(0, TOOLBARCLASSNAMEA, "",
                              WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | TBSTYLE_WRAPABLE | CCS_TOP,
                              0, 0, 0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ToolbarId)),
                              TheGlobal->hInstance, nullptr);
    // Without a toolbar the window still works: Toolbar stays null, and the layout and WM_SIZE
    // test for that.
    if (Toolbar == nullptr)
        return 0;
    // The order matters: the structure size must be known before buttons are added, and the bitmap
    // size before the bitmap is.
    SendMessageA(Toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageA(Toolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(18, 16));
    SendMessageA(Toolbar, TB_SETBUTTONSIZE, 0, MAKELPARAM(24, 22));
    // With a null instance the second member is taken as a bitmap handle instead of a resource
    // number. The 24 in the next message must equal the number of images ToolbarPictures draws.
    TBADDBITMAP bitmap{nullptr, reinterpret_cast<UINT_PTR>(ToolbarPictures())};
    SendMessageA(Toolbar, TB_ADDBITMAP, 24, reinterpret_cast<LPARAM>(&bitmap));
    SendMessageA(Toolbar, TB_ADDBUTTONSA, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons));
    SendMessageA(Toolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(18, 16));
    SendMessageA(Toolbar, TB_AUTOSIZE, 0, 0);
    (void)ToolbarBitmap;
    return 0;
}

namespace {
// The width of a pane that shows the text whole: its width in the pane's
// font with room for the edge, at least `least`.
int PaneWidthFor(int index, const char* text, int least) {
    HWND pane = Panes[index];
    if (pane == nullptr)
        return least;
    HDC dc = GetDC(pane);
    // Text is measured in the font selected into the DC, so the pane's own font has to be selected
    // first; a fresh DC would measure with the system font.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(pane, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(pane, dc);
    return std::max(least, static_cast<int>(size.cx) + 8);
}
} // namespace

// Places the list between the toolbar and two rows of panes at the bottom. It can run before any
// control exists, since each one is tested first, and must run again whenever the client size
// changes.
void ProjectStatusLayout(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    const int w = client.right;
    const int h = client.bottom;
    int t = 0;
    if (Toolbar != nullptr) {
        RECT bar;
        GetClientRect(Toolbar, &bar);
        t = bar.bottom;
    }
    const UINT flags = SWP_NOACTIVATE | SWP_NOZORDER;
    // The list starts 6 below the toolbar and ends 48 above the bottom edge. With h = 600 and t =
    // 28 it covers 34 to 552, and the upper panes start at 556.
    if (HWND list = EntryListWindow())
        SetWindowPos(list, nullptr, 0, t + 6, w, h - t - 54, flags);
    // The kind and count panes take the room their longest texts need in
    // the panes' font, so that "Balwent" or a large count is never cut.
    const int kind = PaneWidthFor(0, Balwent() ? "Balwent" : "B L D", 50);
    const int middle = std::max(PaneWidthFor(1, "99999 selected out of 99999", 140),
                                PaneWidthFor(2, "Changes not saved", 140));
    // Each column starts 10 pixels after the one before. At the least widths, 50 and 140, x1 is 70
    // and x2 is 220.
    const int x1 = 10 + kind + 10;
    const int x2 = x1 + middle + 10;
    // Left, top, width and height by pane index. The path and title panes take the remaining
    // width, held at 0 so a narrow window never yields a negative one: w = 800 with x2 = 220
    // leaves 570.
    const int places[5][4] = {{10, h - 22, kind, 18},
                              {x1, h - 44, middle, 18},
                              {x1, h - 22, middle, 18},
                              {x2, h - 44, std::max(w - x2 - 10, 0), 18},
                              {x2, h - 22, std::max(w - x2 - 10, 0), 18}};
    for (int i = 0; i < 5; ++i)
        if (Panes[i] != nullptr)
            SetWindowPos(Panes[i], nullptr, places[i][0], places[i][1], places[i][2], places[i][3], flags);
}

// Fills both buffers, whose sizes are fixed by the signature. The selection text is written before
// the early return, so it is valid in every edition.
void ProjectPaneTexts(int selected, int entries, char kind[16], char selection[64]) {
    std::snprintf(selection, 64, "%d selected out of %d", selected, entries);
    if (Balwent()) {
        std::strcpy(kind, "Balwent");
        return;
    }
    // Switch 6 gives the letter, switches 1 and 0 add to it: 'A', 'L' and 'D' there produce "A L
    // D". Any value other than 'A' in switch 6 shows as "B". ProjectStatusLayout measures "B L D"
    // as the longest form, so a new suffix has to be added there as well.
    const char* s = TheGlobal->ProjectSwitches;
    std::strcpy(kind, s[6] == 'A' ? "A" : "B");
    if (s[1] == 'L')
        std::strcat(kind, " L");
    if (s[0] == 'D')
        std::strcat(kind, " D");
}

// Rewrites all five panes and the title tag from the current state, so callers need not say what
// changed. Before the panes are created and after they are destroyed it does nothing.
void ProjectStatusUpdate() {
    if (Panes[0] == nullptr)
        return;
    char kind[16];
    char selection[64];
    ProjectPaneTexts(EntryListSelectedCount(), EntryCount(), kind, selection);
    SetWindowTextA(Panes[1], selection);
    SetWindowTextA(Panes[0], kind);
    const char* changed = TheState->ProjectChanged ? "Changes not saved" : "";
    SetWindowTextA(Panes[2], changed);
    TitleTag(TheGlobal->hwndMain, changed, 0);
    // Path and title begin with a space to keep the text off the pane's edge. The copy starts at
    // the second character and is cut to fit, so each buffer is larger than the copy limit.
    char line[PathBufferSize + 2] = " ";
    lstrcpynA(line + 1, TheState->ProjectFilePath, PathBufferSize);
    SetWindowTextA(Panes[3], line);
    char title[503] = " ";
    lstrcpynA(title + 1, TheState->Control.Title1, 501);
    SetWindowTextA(Panes[4], title);
}

// Opens the project named in CommandLineFile and returns 0, or -1 when loading fails. With
// namesOnly nonzero only the paths, titles and display are renewed: defaults, loading and the
// reference scan are skipped, and the entries in memory stay.
int ProjectOpen(HWND window, int namesOnly) {
    const int edition = GetEditionCode();
    PathMakeFull(TheState->CommandLineFile, PathBufferSize);
    char folder[PathBufferSize];
    char name[PathBufferSize];
    char extension[PathBufferSize];
    PathSplit(TheState->CommandLineFile, folder, sizeof folder, name, sizeof name, extension,
              sizeof extension);
    // The edition fixes the extension, whatever was typed: a plain edition turns "test.txt" into
    // "test.kdf". Only edition 21 looks at the given extension, with or without its dot and in any
    // case, and uses "krfx" unless it is "krf".
    const char* kind = "kdf";
    if (edition == 31 || edition == 32)
        kind = "kif";
    else if (edition == 21)
        kind = _stricmp(extension, "krf") == 0 || _stricmp(extension, ".krf") == 0 ? "krf" : "krfx";
    MakePath(TheState->ProjectFilePath, PathBufferSize, folder, name, kind);
    std::snprintf(TheState->QuestionnaireName, PathBufferSize, "%s.%s", name, kind);
    SetWindowTextA(window, TheState->QuestionnaireName);
    lstrcpynA(TheGlobal->ProjectFolder, folder, PathBufferSize);
    RecentListAdd(TheState->ProjectFilePath);
    if (namesOnly == 0) {
        ProjectDefaultsSet(TheGlobal);
        // Holds until the scan at the end replaces it with its own result; after a failed load the
        // 4 remains.
        TheState->ReferenceCheckState = 4;
        if (TheState->ProjectChanged) {
            ProjectMarkChanged(window, 0, 0);
            InvalidateRect(TheGlobal->hwndMain, nullptr, TRUE);
        }
        if (MasterFileLoad(window, 0) != 0) {
            // The file is not the project's: what it left out is no concern
            // of the next save, which must name a file of its own.
            MasterTextGapsClear();
            return -1;
        }
    }
    // An empty folder is skipped, which leaves the current directory as it was.
    if (folder[0] != '\0')
        SetCurrentDirectoryA(folder);
    // Set after the defaults and the load, so that neither can overwrite it.
    if (edition == 21)
        TheGlobal->ProjectSwitches[2] = 'M';
    // The script takes the project's folder and name with the extension "stp".
    char script[PathBufferSize];
    FolderFilePath(folder, static_cast<int>(std::strlen(folder)), name,
                   static_cast<int>(std::strlen(name)), "stp", script, PathBufferSize - 1);
    FieldToString(TheGlobal->ScriptPath, script, PathBufferSize - 1);
    // The list is filled before the focus is set and the panes are updated, because both depend on
    // the entries now in memory.
    EntryListFill(window);
    EntryListFocus(window, EntryCount());
    ProjectStatusUpdate();
    if (namesOnly == 0)
        TheState->ReferenceCheckState = ScanEntryReferences(window, 0);
    return 0;
}

// Returns 0 when no data window is open. Otherwise it tells the user to close it and returns -1,
// which callers take as a sign to stop. The three checks below follow the same convention.
int DataWindowOpenCheck(HWND window) {
    if (TheState->DataWindowCount <= 0)
        return 0;
    ShowMessage(window, MsgCloseDataWindow, MB_ICONWARNING);
    return -1;
}

int DataListOpenCheck(HWND window) {
    if (OpenDataListCount <= 0)
        return 0;
    ShowMessage(window, MsgCloseDataList, MB_ICONWARNING);
    return -1;
}

int QuickTableOpenCheck(HWND window) {
    if (OpenQuickTableCount <= 0)
        return 0;
    ShowMessage(window, MsgCloseQuickTable, MB_ICONWARNING);
    return -1;
}

int TablesWindowOpenCheck(HWND window) {
    if (OpenTablesWindowCount <= 0)
        return 0;
    ShowMessage(window, MsgCloseTablesWindow, MB_ICONWARNING);
    return -1;
}

// Returns 0 once no modeless window with Flag 1 is left, or -1 as soon as the user answers
// anything but Yes. The loop counts again after each attempt, so a dialog that stays open brings
// the question back instead of being taken for closed.
int DefinitionDialogsClose(HWND window) {
    for (;;) {
        int open = 0;
        for (int i = 0; i < TheState->ModelessCount && i < ModelessWindowMax; ++i)
            if (TheState->Modeless[i].hwnd != nullptr && TheState->Modeless[i].Flag == 1)
                ++open;
        if (open == 0)
            return 0;
        if (ShowMessage(window, MsgCloseDefinitionDialogs, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return -1;
        // Sent and not posted, so the command has been carried out before the next count.
        SendMessageA(TheGlobal->hwndMain, WM_COMMAND, PC_IDM_CLOSEALLDEF, 0);
    }
}

// Definition dialogs come first because they can be closed from here; the other windows only
// produce a message. The tests stop at the first one that fails, so the user sees one message at a
// time.
int DefinitionWindowsCheck(HWND window) {
    if (DefinitionDialogsClose(window) != 0)
        return -1;
    if (DataListOpenCheck(window) != 0 || QuickTableOpenCheck(window) != 0 ||
        TablesWindowOpenCheck(window) != 0 || DataWindowOpenCheck(window) != 0)
        return -1;
    return 0;
}

LRESULT CALLBACK ProjectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        // Stored at once, because CreateWindowEx has not returned yet and the calls below already
        // use the handle, for instance for the title tag.
        TheGlobal->hwndMain = window;
        LoadingSplash = CreateWindowExA(
            WS_EX_TOPMOST, SplashWindowClass, "TAVIR 64 25.1h loading...",
            WS_POPUP | WS_VISIBLE | WS_BORDER | WS_DLGFRAME | WS_SYSMENU,
            (GetSystemMetrics(SM_CXSCREEN) - SplashWidth) / 2,
            (GetSystemMetrics(SM_CYSCREEN) - SplashHeight) / 2, SplashWidth, SplashHeight, window,
            nullptr, TheGlobal->hInstance, nullptr);
        if (LoadingSplash == nullptr)
            return -1;
        ProjectReset(window);
        HMENU menu = ProjectMenuCreate(GetEditionCode());
        if (menu != nullptr) {
            SetMenu(window, menu);
            TheHandles.hMainMenu = menu;
            CheckMenuItem(menu, PC_IDM_OPDIRECTEDIT, TheState->Programs.DirectEdit == 1 ? MF_CHECKED : MF_UNCHECKED);
            CheckMenuItem(menu, PC_IDM_OPDIRECTCSV, TheState->Programs.DirectCsv == 1 ? MF_CHECKED : MF_UNCHECKED);
            CheckMenuItem(menu, PC_IDM_OPTABLESGLOBAL, TheState->Programs.TablesGlobal ? MF_CHECKED : MF_UNCHECKED);
        }
        ProjectToolbarCreate(window);
        // The first three panes are centred; path and title are left-aligned.
        for (int i = 0; i < 5; ++i)
            PaneCreate(window, i, i < 3);
        if (EntryListCreate(window) != 0)
            return -1;
        // Layout needs the panes and the list to exist. The fill and update that follow give them
        // valid contents before any file is loaded.
        ProjectStatusLayout(window);
        EntryListFill(window);
        EntryListFocus(window, EntryCount());
        ProjectStatusUpdate();
        if (TheState->CommandLineFile[0] == '\0') {
            // Returning -1 from WM_CREATE makes the creation of the window fail, so a failed
            // allocation ends the start.
            if (MFTAllocate(0) != 0)
                return -1;
        } else if (ProjectOpen(window, 0) != 0) {
            // A file that fails to load does not end the program: the window stays open without a
            // project path and with the default projects folder.
            TheState->ProjectFilePath[0] = '\0';
            lstrcpynA(TheGlobal->ProjectFolder, ProjectsFolderSetting, PathBufferSize);
            SetWindowTextA(window, "{unknown}");
            ProjectStatusUpdate();
        }
        return 0;
    }
    // Child windows still exist at this point, so the panes can be destroyed here. Clearing each
    // handle turns a late ProjectStatusUpdate into a no-op.
    case WM_DESTROY:
        EntryListDestroy();
        for (HWND& pane : Panes) {
            if (pane != nullptr)
                DestroyWindow(pane);
            pane = nullptr;
        }
        ProjectFree();
        if (TheProjectEngineHooks.FreeWorkFiles != nullptr)
            TheProjectEngineHooks.FreeWorkFiles(TheGlobal);
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        // The toolbar adjusts first, since the layout reads its height. A minimised window has no
        // useful client area and is not laid out.
        if (Toolbar != nullptr)
            SendMessageA(Toolbar, TB_AUTOSIZE, 0, 0);
        if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED)
            ProjectStatusLayout(window);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_CLOSE:
        if (DefinitionWindowsCheck(window) != 0)
            return 0;
        // Returning 0 keeps the default handling from destroying the window; the exit goes on
        // through the posted command, which differs when there are unsaved changes.
        PostMessageA(window, WM_COMMAND, TheState->ProjectChanged ? PC_IDME_PDEXIT : PC_IDM_EXIT, 0);
        return 0;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == TTN_GETDISPINFOA) {
            auto* tip = reinterpret_cast<NMTTDISPINFOA*>(lParam);
            // For a toolbar tip idFrom is the button's command. The null instance below marks the
            // text as a string pointer and not a resource.
            tip->lpszText = const_cast<char*>(TipOf(static_cast<int>(header->idFrom)));
            tip->hinst = nullptr;
            return 0;
        }
        if (header->hwndFrom == EntryListWindow() && header->code == LVN_GETDISPINFOA) {
            EntryListDisplayInfo(header);
            return 0;
        }
        // Both codes are needed: a virtual list reports a change over a range of items with
        // LVN_ODSTATECHANGED and not item by item.
        if (header->code == LVN_ITEMCHANGED || header->code == LVN_ODSTATECHANGED) {
            ProjectStatusUpdate();
            return 0;
        }
        if (header->code == NM_DBLCLK) {
            // Posted, so that the list finishes its own handling of the double click before the
            // command runs.
            PostMessageA(window, WM_COMMAND, PC_IDM_ENTRYU, 0);
            return 0;
        }
        return 0;
    }
    case WM_COMMAND: {
        bool handled = false;
        // Menu items and toolbar buttons both arrive here; only the low word, the command number,
        // is passed on. Commands that ProjectCommand does not claim get the default handling.
        const LRESULT result = ProjectCommand(window, LOWORD(wParam), &handled);
        return handled ? result : DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_CTLCOLORSTATIC:
        // The unsaved-changes pane turns red while the flag is set. The background colour covers
        // only the area behind the letters; the returned brush paints the rest.
        if (reinterpret_cast<HWND>(lParam) == Panes[2] && TheState->ProjectChanged) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkColor(dc, RGB(255, 0, 0));
            return reinterpret_cast<LRESULT>(TheHandles.hRedBrush);
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONDOWN: {
        // Static controls without SS_NOTIFY let clicks through to their parent, so the pane is
        // found by position. The casts to short keep negative coordinates negative. A click on the
        // path pane, or on one whose condition fails, gets the default handling.
        const POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (InPane(1, point))
            SendMessageA(window, WM_COMMAND, PC_IDM_ENTRYCLEAR, 0);
        else if (InPane(0, point) && !Balwent())
            SendMessageA(window, WM_COMMAND, PC_IDM_PDG, 0);
        else if (InPane(2, point) && TheState->ProjectChanged)
            SendMessageA(window, WM_COMMAND, PC_IDM_PDS, 0);
        else if (InPane(4, point) && !Balwent())
            SendMessageA(window, WM_COMMAND, PC_IDM_PDG, 0);
        else
            return DefWindowProcA(window, message, wParam, lParam);
        return 0;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
