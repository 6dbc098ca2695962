// The project window driven by its commands on a copy of the demonstration
// project: guards that refuse change nothing, saves and exits keep the
// master file and its lock in step, imports only go into an empty project,
// and the recent-projects box and its tidy buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ColumnWidths.h"
#include "core/FileDialogs.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/Splash.h"
#include "core/UserProgram.h"
#include "project/EntryDirectory.h"
#include "project/EntryList.h"
#include "project/MasterFile.h"
#include "project/ProjectCommands.h"
#include "project/ProjectDialogs.h"
#include "project/ProjectFixture.h"
#include "project/ProjectWindow.h"
#include "resources/Zrpa.h"

#include <commctrl.h>
#include "support/TestSupport.h"

namespace {

constexpr char WindowClass[] = "TAVIR64ProjectWindowTest";

std::vector<std::string> Started;
std::vector<std::string> DialogAnswers; // paths the file dialogs choose, in order

int StartCatch(const char*, const char* commandLine) {
    Started.push_back(commandLine);
    return 0;
}

BOOL ChooseQueued(OPENFILENAMEA* dialog, bool, DWORD* extendedError) {
    *extendedError = 0;
    if (DialogAnswers.empty())
        return FALSE;
    lstrcpynA(dialog->lpstrFile, DialogAnswers.front().c_str(), static_cast<int>(dialog->nMaxFile));
    DialogAnswers.erase(DialogAnswers.begin());
    return TRUE;
}

void ClassesRegister() {
    static bool done = false;
    if (done)
        return;
    done = true;
    WNDCLASSEXA splash{};
    splash.cbSize = sizeof splash;
    splash.lpfnWndProc = SplashWindowProc;
    splash.hInstance = GetModuleHandleA(nullptr);
    splash.lpszClassName = SplashWindowClass;
    splash.cbWndExtra = 8;
    RegisterClassExA(&splash);
    WNDCLASSEXA project{};
    project.cbSize = sizeof project;
    project.lpfnWndProc = ProjectWindowProc;
    project.hInstance = GetModuleHandleA(nullptr);
    project.lpszClassName = WindowClass;
    project.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClassExA(&project);
}

// Whether catalogue message n was shown (its text ends the box text).
bool MessageWasShown(unsigned n) {
    char text[1001];
    LoadMessageText(n, text, sizeof text);
    const std::string wanted(text);
    for (const RecordedBox& box : BoxesShown())
        if (box.Text.size() >= wanted.size() &&
            box.Text.compare(box.Text.size() - wanted.size(), wanted.size(), wanted) == 0)
            return true;
    return false;
}

// Plays a modal dialog: once the window titled `title` is up, `act` runs
// on it (and must end it).
std::function<void(HWND)> DialogAct;
const char* DialogTitle = "";
bool DialogSeen = false;
UINT_PTR DialogTimer = 0;
// Stops a drive whose dialog never came.
void DriveDialogStop() {
    if (DialogTimer != 0)
        KillTimer(nullptr, DialogTimer);
    DialogTimer = 0;
}
void DriveDialog(const char* title, std::function<void(HWND)> act) {
    DriveDialogStop();
    DialogTitle = title;
    DialogAct = std::move(act);
    DialogSeen = false;
    DialogTimer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND found = FindWindowA(nullptr, DialogTitle);
        if (found == nullptr)
            return;
        KillTimer(nullptr, id);
        DialogTimer = 0;
        DialogSeen = true;
        DialogAct(found);
    });
}

class ProjectWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        ClassesRegister();
        Open(10, true);
    }
    void TearDown() override {
        Close();
        SetProgramStartHook(nullptr);
        SetFileDialogRunner(nullptr);
        SetProjectWindowHooks(ProjectWindowHooks{});
    }

    // A window of the edition, on the demonstration project or on none.
    void Open(int edition, bool withProject,
              const std::function<std::string(std::string)>& edit = nullptr) {
        TestEditionCode = edition;
        GlobalRecordsZero();
        TheHandles.hDialogFont = DialogFont;
        std::strcpy(TheGlobal->ShortVersion, "25.1");
        std::strcpy(TheGlobal->FullVersion, "25.1h");
        TheGlobal->EditionCode = edition;
        TheGlobal->hInstance = GetModuleHandleA(nullptr);
        TheState->hProgramInstance = TheGlobal->hInstance;
        TheState->hProjectLock = INVALID_HANDLE_VALUE;
        lstrcpynA(TheGlobal->ProgramFolder, Program.Path().c_str(), PathBufferSize);
        FileWriteBytes(Program.File("IniWhere.txt"), Settings.Path() + "\\\r\n");
        for (int& flag : AdviceShown)
            flag = 0;
        Kdf = Folder.File(edition == 21 ? "Demo.krfx" : "Demo.kdf");
        const std::string demo = FileBytes(FixturePath("..\\demo\\Demo.kdf"));
        FileWriteBytes(Kdf, edit ? edit(demo) : demo);
        FileWriteBytes(Folder.File("Demo.asc"), FileBytes(FixturePath("..\\demo\\Demo.asc")));
        lstrcpynA(TheState->CommandLineFile, withProject ? Kdf.c_str() : "", PathBufferSize);
        Started.clear();
        DialogAnswers.clear();
        SetProgramStartHook(StartCatch);
        SetFileDialogRunner(ChooseQueued);
        BoxesReset();
        Window = CreateWindowExA(0, WindowClass, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800,
                                 560, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(Window, nullptr);
        MessagesPump();
        BoxesReset();
    }
    void Close() {
        if (Window != nullptr && IsWindow(Window))
            DestroyWindow(Window);
        Window = nullptr;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void Command(int id) {
        SendMessageA(Window, WM_COMMAND, static_cast<WPARAM>(id), 0);
        MessagesPump();
    }
    // The project marked changed by naming its data file afresh.
    void MarkChanged() {
        FileWriteBytes(Folder.File("Other.asc"), "0001\r\n");
        DialogAnswers.push_back(Folder.File("Other.asc"));
        Command(PC_IDM_DATANAME);
        ASSERT_EQ(TheState->ProjectChanged, 1);
    }
    bool LockHeld() const {
        const HANDLE lock = TheState->hProjectLock;
        return lock != nullptr && lock != INVALID_HANDLE_VALUE;
    }

    HFONT DialogFont = nullptr; // the panes' font; the system's when null
    ScratchFolder Program;
    ScratchFolder Settings;
    ScratchFolder Folder;
    std::string Kdf;
    HWND Window = nullptr;
};

TEST_F(ProjectWindowTest, TheDemonstrationProjectOpensWithItsEntries) {
    EXPECT_STREQ(TheState->ProjectFilePath, Kdf.c_str());
    EXPECT_GT(EntryCount(), 0);
    EXPECT_EQ(TheState->ProjectChanged, 0);
    EXPECT_FALSE(LockHeld());
    char title[300];
    GetWindowTextA(Window, title, sizeof title);
    EXPECT_STREQ(title, "Demo.kdf");
}

// The Type column cut "Multi (new style)", and the Definition,
// Instructions and Other columns cut a grid's text, a filter's condition,
// an instruction and the settings of an entry: each column is at least as
// wide as its texts.
TEST_F(ProjectWindowTest, TypeDefinitionInstructionsAndOtherColumnsShowTheirTextsWhole) {
    Close();
    Open(10, true, [](std::string kdf) {
        const size_t question = kdf.find("\r\nQ [");
        const size_t end = kdf.find("\r\n", question + 2);
        return kdf.insert(end + 2, "X I 4 Show the card with every brand on it and read out the "
                                   "first three names slowly\r\n");
    });
    HWND list = EntryListWindow();
    ASSERT_NE(list, nullptr);
    const char* multi = "Multi (new style)";
    EXPECT_GE(SendMessageA(list, LVM_GETCOLUMNWIDTH, 2, 0), ListColumnWidth(list, 0, &multi, 1));
    const int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (const int column : {5, 6, 8}) {
        SCOPED_TRACE(column);
        int widest = 0;
        for (int row = 0; row < rows; ++row) {
            char text[1200] = "";
            LVITEMA item{};
            item.iSubItem = column;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            const char* shown = text;
            if (text[0] != '\0')
                widest = std::max(widest, ListColumnWidth(list, 0, &shown, 1));
        }
        ASSERT_GT(widest, 0) << "the project has entries with such texts";
        EXPECT_GE(SendMessageA(list, LVM_GETCOLUMNWIDTH, column, 0), widest);
    }
}

// The status panes show their texts whole, the Balwent edition's kind
// included, also in a font larger than the one they were laid out for.
TEST_F(ProjectWindowTest, StatusPanesShowTheirTextsWhole) {
    DialogFont = CreateFontA(-15, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    ASSERT_NE(DialogFont, nullptr);
    struct FontFree {
        HFONT& Font;
        ~FontFree() {
            DeleteObject(Font);
            Font = nullptr;
        }
    } fontFree{DialogFont};
    for (const int edition : {10, 21}) {
        SCOPED_TRACE(edition);
        Close();
        Open(edition, true);
        int checked = 0;
        for (HWND pane = GetWindow(Window, GW_CHILD); pane != nullptr; pane = GetWindow(pane, GW_HWNDNEXT)) {
            char type[16] = "";
            GetClassNameA(pane, type, sizeof type);
            char text[600] = "";
            GetWindowTextA(pane, text, sizeof text);
            if (lstrcmpiA(type, "Static") != 0 || text[0] == '\0' || std::strlen(text) > 40)
                continue;
            HDC dc = GetDC(pane);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(pane, WM_GETFONT, 0, 0)));
            SIZE size{};
            GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
            SelectObject(dc, old);
            ReleaseDC(pane, dc);
            RECT client;
            GetClientRect(pane, &client);
            EXPECT_GE(client.right, size.cx) << text;
            ++checked;
        }
        EXPECT_GE(checked, 2);
    }
    Close();
}

// "Demo.kdf" on the command line names the file in the current folder.
TEST_F(ProjectWindowTest, ARelativeNameOpensFromTheCurrentFolder) {
    Close();
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    SetCurrentDirectoryA(Folder.Path().c_str());
    Open(10, true);
    Close();
    lstrcpynA(TheState->CommandLineFile, "Demo.kdf", PathBufferSize);
    Window = CreateWindowExA(0, WindowClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 800, 560, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    MessagesPump();
    SetCurrentDirectoryA(current);
    EXPECT_STREQ(TheState->ProjectFilePath, Kdf.c_str());
    EXPECT_GT(EntryCount(), 0);
}

// Each edition's menu holds exactly the commands the table places in it,
// nested in their popups, with the edition's own texts.
TEST_F(ProjectWindowTest, MenusHoldTheirEditionsCommands) {
    struct Case {
        int Edition;
        int Id;
        const char* Text; // null: not in this edition's menu
    } cases[] = {
        {10, PC_IDM_PDS, "&Save..."},           {21, PC_IDM_PDS, "&Save changes..."},
        {10, PC_IDM_DATEX, "&Other export..."}, {21, PC_IDM_DATEX, "&Export data..."},
        {10, PC_IDM_BRISEL, "Reopen with TAVIR &Brisel"}, {21, PC_IDM_BRISEL, nullptr},
        {10, PC_IDM_OPTABLESGLOBAL, nullptr},   {21, PC_IDM_OPTABLESGLOBAL, "&Tables global settings"},
        {10, PC_IDM_IMPORTQUSB, "&Binary data (quantum)"}, {21, PC_IDM_IMPORTCI3, nullptr},
        {10, PC_IDM_QUOTAVIEW, "&View quota file..."}, {10, PC_IDME_DOSAVE, nullptr},
        {10, PC_ID_TAVIRPROJECTWINDOW, "TAVIR Main window"},
        {21, PC_ID_TAVIRBALWENTWINDOW, "TAVIR Balwent window"},
    };
    for (const Case& c : cases) {
        HMENU menu = ProjectMenuCreate(c.Edition);
        char text[100] = "";
        const int length = GetMenuStringA(menu, static_cast<UINT>(c.Id), text, sizeof text, MF_BYCOMMAND);
        if (c.Text == nullptr)
            EXPECT_EQ(length, 0) << c.Edition << " " << c.Id;
        else
            EXPECT_STREQ(text, c.Text) << c.Edition << " " << c.Id;
        DestroyMenu(menu);
    }
}

// A guard that refuses leaves file, flag, lock and entries as they were.
TEST_F(ProjectWindowTest, RefusedCommandsChangeNothing) {
    MarkChanged();
    const std::string before = FileBytes(Kdf);
    const int entries = EntryCount();
    struct Case {
        int GlobalEdition;
        int Id;
        unsigned Message;
    } cases[] = {
        {31, PC_IDM_PDS, 311},      {31, PC_IDM_SAVEAS, 311},   {32, PC_IDM_SELECT, 311},
        {31, PC_IDM_ENTRYCUT, 311}, {31, PC_IDM_DATEX, 311},    {31, PC_IDM_DATDL, 311},
        {31, PC_IDM_NUMBER, 311},   {31, PC_IDM_IMPORTCI3, 311}, {31, PC_IDM_TABE, 311},
        {10, PC_IDM_IMPORTSSS, 321},
    };
    for (const Case& c : cases) {
        TheGlobal->EditionCode = c.GlobalEdition;
        BoxesReset();
        Command(c.Id);
        EXPECT_TRUE(MessageWasShown(c.Message)) << c.Id;
        EXPECT_EQ(BoxesShown().size(), 1u) << c.Id;
        EXPECT_EQ(FileBytes(Kdf), before) << c.Id;
        EXPECT_EQ(TheState->ProjectChanged, 1) << c.Id;
        EXPECT_TRUE(LockHeld()) << c.Id;
        EXPECT_EQ(EntryCount(), entries) << c.Id;
    }
}

// In the input editions only the commands guarded against them refuse;
// the others go on to their own guards (here the discard question).
TEST_F(ProjectWindowTest, CommandsWithoutTheInputGuardGoOn) {
    MarkChanged();
    TheGlobal->EditionCode = 31;
    BoxesReset();
    BoxReplyPush("7");
    Command(PC_IDM_PDA);
    EXPECT_FALSE(MessageWasShown(311));
    EXPECT_TRUE(MessageWasShown(309));
    EXPECT_EQ(TheState->ProjectChanged, 1);
}

// Clicks in the panes: the selection pane clears the selection; the changed
// pane saves, and only while there are changes.
TEST_F(ProjectWindowTest, PaneClicks) {
    const auto click = [&](int x, int fromBottom) {
        RECT client;
        GetClientRect(Window, &client);
        SendMessageA(Window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, client.bottom - fromBottom));
        MessagesPump();
    };
    EntryListSelectOnly(Window, 1);
    click(80, 40); // selection pane
    EXPECT_EQ(EntryListSelectedCount(), 0);
    const std::string before = FileBytes(Kdf);
    click(80, 18); // changed pane, nothing changed
    EXPECT_EQ(FileBytes(Kdf), before);
    MarkChanged();
    click(80, 18);
    EXPECT_EQ(TheState->ProjectChanged, 0);
    EXPECT_NE(FileBytes(Kdf).find("Other.asc"), std::string::npos);
}

// Without a project the commands that need one say which step is missing.
TEST_F(ProjectWindowTest, CommandsNeedingAProjectSayWhy) {
    Close();
    Open(10, false);
    for (int id : {PC_IDM_DATDL, PC_IDM_DATANAME, PC_IDM_TESTPAPER, PC_IDM_TABD}) {
        BoxesReset();
        TheState->ProjectChanged = 0;
        Command(id);
        EXPECT_TRUE(MessageWasShown(150)) << id;
        BoxesReset();
        TheState->ProjectChanged = 1; // an unnamed project with changes
        Command(id);
        EXPECT_TRUE(MessageWasShown(151)) << id;
    }
    TheState->ProjectChanged = 0;
}

TEST_F(ProjectWindowTest, SaveWritesTheChangesAndLetsTheFileGo) {
    MarkChanged();
    EXPECT_TRUE(LockHeld());
    Command(PC_IDM_PDS);
    EXPECT_EQ(TheState->ProjectChanged, 0);
    EXPECT_FALSE(LockHeld());
    const std::string saved = FileBytes(Kdf);
    EXPECT_NE(saved.find("C D Other.asc"), std::string::npos);
    EXPECT_NE(std::string(TheGlobal->DataFileName).find("Other.asc"), std::string::npos);
}

// Exit with changes: No then No keeps the window and its changes; No then
// Yes ends without writing anything.
TEST_F(ProjectWindowTest, ExitAsksToSaveOrDiscard) {
    const std::string before = FileBytes(Kdf);
    MarkChanged();
    // 310 is answered by its letter; 309, with No the default, by its button.
    BoxReplyPush("N");
    BoxReplyPush("7");
    Command(PC_IDM_EXIT);
    EXPECT_TRUE(IsWindow(Window));
    EXPECT_TRUE(MessageWasShown(310));
    EXPECT_TRUE(MessageWasShown(309));
    EXPECT_EQ(TheState->ProjectChanged, 1);
    EXPECT_TRUE(LockHeld());

    BoxesReset();
    BoxReplyPush("N");
    BoxReplyPush("6");
    Command(PC_IDM_EXIT);
    EXPECT_FALSE(IsWindow(Window));
    EXPECT_EQ(FileBytes(Kdf), before);
    EXPECT_FALSE(LockHeld());
}

TEST_F(ProjectWindowTest, AbandonLoadsTheSavedProjectAgain) {
    MarkChanged();
    BoxReplyPush("6");
    Command(PC_IDM_PDA);
    EXPECT_TRUE(MessageWasShown(309));
    EXPECT_EQ(TheState->ProjectChanged, 0);
    EXPECT_FALSE(LockHeld());
    EXPECT_EQ(std::string(TheGlobal->DataFileName).find("Other.asc"), std::string::npos);
}

// Opening another project while one is open starts a second copy of the
// program on it; this window keeps its own.
TEST_F(ProjectWindowTest, OpeningWhileAProjectIsOpenStartsASecondCopy) {
    const std::string other = Folder.File("Other.kdf");
    FileWriteBytes(other, FileBytes(Kdf));
    DialogAnswers.push_back(other);
    Command(278); // the toolbar's open button
    ASSERT_EQ(Started.size(), 1u);
    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, sizeof module);
    std::string name(module);
    name = name.substr(name.find_last_of('\\') + 1);
    EXPECT_EQ(Started[0], "\"" + Program.Path() + "\\" + name + "\" \"" + other + "\"");
    EXPECT_STREQ(TheState->ProjectFilePath, Kdf.c_str());
}

// The advice of easy and quick tables is shown once for both.
TEST_F(ProjectWindowTest, AdviceIsShownOncePerRun) {
    Command(PC_IDM_TABE);
    Command(PC_IDM_TABQ);
    Command(PC_IDM_TABE);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "We recommend that TAVIR Brisel Drill Down is used for easy tables");
}

// The information window keeps its title: the splash class would otherwise
// name the edition.
TEST_F(ProjectWindowTest, TheAboutWindowIsTitledAsItself) {
    Command(PC_IDM_ABOUT);
    HWND about = FindWindowA(SplashWindowClass, "About this TAVIR 64 program");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(GetWindow(about, GW_OWNER), Window);
    DestroyWindow(about);
}

TEST_F(ProjectWindowTest, SwitchTogglesFlipTheMenuCheckAndTheSetting) {
    const int before = TheState->Programs.DirectEdit;
    Command(PC_IDM_OPDIRECTEDIT);
    EXPECT_EQ(TheState->Programs.DirectEdit, before ? 0 : 1);
    const UINT state = GetMenuState(GetMenu(Window), PC_IDM_OPDIRECTEDIT, MF_BYCOMMAND);
    EXPECT_EQ((state & MF_CHECKED) != 0, TheState->Programs.DirectEdit == 1);
    Command(PC_IDM_OPDIRECTEDIT);
    EXPECT_EQ(TheState->Programs.DirectEdit, before);
}

// Every switch toggle rewrites the settings file, also one whose item this
// edition's menu does not hold ("Tables global settings" is the Balwent
// menu's).
TEST_F(ProjectWindowTest, EverySwitchToggleRewritesTheSettingsFile) {
    const std::string settings = Settings.File("IniCati.txt");
    const auto written = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExA(settings.c_str(), GetFileExInfoStandard, &data);
        ULARGE_INTEGER time;
        time.LowPart = data.ftLastWriteTime.dwLowDateTime;
        time.HighPart = data.ftLastWriteTime.dwHighDateTime;
        return time.QuadPart;
    };
    for (int id : {PC_IDM_OPDIRECTEDIT, PC_IDM_OPDIRECTCSV, PC_IDM_OPTABLESGLOBAL}) {
        SCOPED_TRACE(id);
        SettingsReadWrite(2);
        // The file is made a day older, so that a rewrite shows in its time.
        ULARGE_INTEGER day;
        day.QuadPart = written() - 864000000000ull;
        const FILETIME older{day.LowPart, day.HighPart};
        HANDLE file = CreateFileA(settings.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &older));
        CloseHandle(file);
        ASSERT_EQ(written(), day.QuadPart);
        Command(id);
        EXPECT_GT(written(), day.QuadPart);
    }
}

TEST_F(ProjectWindowTest, TestInputReachesTheDataWindowThroughItsHook) {
    static int launched = 0;
    launched = 0;
    ProjectWindowHooks hooks{};
    hooks.DataWindowCreate = [](HWND, int kind) -> HWND {
        launched = kind;
        return nullptr;
    };
    SetProjectWindowHooks(hooks);
    Command(PC_IDM_TESTCAPI);
    EXPECT_EQ(launched, 2);
    ASSERT_EQ(BoxesShown().size(), 1u); // the advice on data testing
}

// Another copy of the program holding the master file: naming the data file
// cannot mark the change, so nothing is stored; the dialogs that need the
// file held do not open.
TEST_F(ProjectWindowTest, AProjectHeldByAnotherCopyIsLeftAlone) {
    HANDLE other = CreateFileA(Kdf.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const std::string dataName = TheGlobal->DataFileName;
    FileWriteBytes(Folder.File("Other.asc"), "0001\r\n");
    DialogAnswers.push_back(Folder.File("Other.asc"));
    BoxReplyPush("C");
    Command(PC_IDM_DATANAME);
    EXPECT_EQ(TheGlobal->DataFileName, dataName);
    EXPECT_EQ(TheState->ProjectChanged, 0);
    EXPECT_FALSE(LockHeld());

    BoxesReset();
    DriveDialog("TAVIR - create questionnaire", [](HWND dialog) {
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    BoxReplyPush("C");
    Command(PC_IDM_PROC);
    EXPECT_FALSE(DialogSeen);
    EXPECT_FALSE(LockHeld());
    DriveDialogStop();
    CloseHandle(other);
}

// A plain navigation key leaves one row selected and focused, whatever the
// selection was; a key that cannot move leaves the selection alone.
TEST_F(ProjectWindowTest, NavigationKeysLeaveOneRowSelected) {
    HWND list = EntryListWindow();
    const int endRow = EntryCount();
    ASSERT_GE(endRow, 4);
    ASSERT_GT(SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0), endRow); // the list fits one page
    struct Case {
        const char* What;
        std::vector<int> Selected;
        int Focus;
        WPARAM Key;
        std::vector<int> ExpectSelected;
        int ExpectFocus;
    };
    const Case cases[] = {
        {"the focused row alone, down", {1}, 1, VK_DOWN, {2}, 2},
        {"a row away from the focus, down", {3}, 0, VK_DOWN, {1}, 1},
        {"several rows, up", {1, 2, 3}, 2, VK_UP, {1}, 1},
        {"nothing selected, end", {}, 0, VK_END, {endRow}, endRow},
        {"the focus and another row, page down", {0, 2}, 0, VK_NEXT, {endRow}, endRow},
        {"the end row, page up", {endRow}, endRow, VK_PRIOR, {0}, 0},
        {"home on the first row stays", {0, 2}, 0, VK_HOME, {0, 2}, 0},
        {"up on the first row stays", {0}, 0, VK_UP, {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EntryListSelectOnly(Window, -1);
        for (const int row : c.Selected) {
            LVITEMA item{};
            item.stateMask = LVIS_SELECTED;
            item.state = LVIS_SELECTED;
            SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        }
        EntryListFocus(Window, c.Focus);
        SendMessageA(list, WM_KEYDOWN, c.Key, 0);
        MessagesPump();
        std::vector<int> selected;
        for (int row = -1; (row = static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                                LVNI_SELECTED))) >= 0;)
            selected.push_back(row);
        EXPECT_EQ(selected, c.ExpectSelected);
        EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), c.ExpectFocus);
    }
}

// Saving an unnamed project asks for a name; cancelling leaves the project,
// its changes and the selection as they were.
TEST_F(ProjectWindowTest, CancellingTheNameOfAnUnnamedProjectKeepsEverything) {
    Close();
    Open(10, false);
    TheState->ProjectChanged = 1;
    EntryListSelectOnly(Window, 0);
    Command(PC_IDM_PDS);
    EXPECT_EQ(TheState->ProjectFilePath[0], '\0');
    EXPECT_EQ(TheState->ProjectChanged, 1);
    EXPECT_EQ(EntryListRowSelected(Window, 0), 1);
    TheState->ProjectChanged = 0;
}

// Reopening in the Brisel program needs that program; it is started on the
// project (quoted) and this window ends.
TEST_F(ProjectWindowTest, ReopenWithBriselStartsItOnTheProject) {
    Command(PC_IDM_BRISEL);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text,
              "You must first use [Options] [TAVIR Brisel program] to select the program to use");
    EXPECT_TRUE(Started.empty());
    EXPECT_TRUE(IsWindow(Window));

    const std::string brisel = Program.File("Brisel.exe");
    FileWriteBytes(brisel, "MZ");
    lstrcpynA(TheState->Programs.BriselProgram, brisel.c_str(), PathBufferSize);
    Command(323); // the toolbar button acts as the menu command
    ASSERT_EQ(Started.size(), 1u);
    EXPECT_EQ(Started[0], "\"" + brisel + "\" \"" + Kdf + "\"");
    EXPECT_FALSE(IsWindow(Window));
}

// An import goes into an unnamed empty project: it is named first, the
// importer writes the master file and the window lists its entries.
TEST_F(ProjectWindowTest, AnImportNamesTheProjectAndListsItsEntries) {
    Close();
    Open(10, false);
    ASSERT_EQ(EntryCount(), 0);
    FileWriteBytes(Folder.File("survey.xml"),
                   FileBytes(FixturePath("project\\fixtures\\import\\survey.xml")));
    DialogAnswers.push_back(Folder.File("Cafe.kdf"));
    DialogAnswers.push_back(Folder.File("survey.xml"));
    Command(PC_IDM_IMPORTSSS);
    EXPECT_STREQ(TheState->ProjectFilePath, Folder.File("Cafe.kdf").c_str());
    EXPECT_FALSE(FileBytes(Folder.File("Cafe.kdf")).empty());
    EXPECT_GT(EntryCount(), 0);
    EXPECT_EQ(SendMessageA(EntryListWindow(), LVM_GETITEMCOUNT, 0, 0), EntryCount() + 1);
    EXPECT_EQ(TheState->ProjectChanged, 0);
    EXPECT_FALSE(LockHeld());
}

// The questionnaire dialog works with the master file held; the hold ends
// with the dialog.
TEST_F(ProjectWindowTest, TheMasterFileIsHeldAroundTheQuestionnaireDialog) {
    static bool heldDuring = false;
    heldDuring = false;
    DriveDialog("TAVIR - create questionnaire", [](HWND dialog) {
        const HANDLE lock = TheState->hProjectLock;
        heldDuring = lock != nullptr && lock != INVALID_HANDLE_VALUE;
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    Command(PC_IDM_PROC);
    EXPECT_TRUE(DialogSeen);
    EXPECT_TRUE(heldDuring);
    EXPECT_FALSE(LockHeld());
    EXPECT_EQ(TheState->ProjectChanged, 0);
}

// A holecount makes its document and never starts a table run; an edit
// report whose script cannot be written starts none either and the dialog
// stays for another try.
TEST_F(ProjectWindowTest, DataReportsWithoutATableRun) {
    static int runs = 0;
    runs = 0;
    ProjectWindowHooks hooks{};
    hooks.RunScript = [](GlobalRecord*, int, HWND, int, const char*) {
        ++runs;
        return 0;
    };
    SetProjectWindowHooks(hooks);
    lstrcpynA(TheGlobal->DataFileName, Folder.File("Demo.asc").c_str(), PathBufferSize);
    static int stayedOpen = 0;
    stayedOpen = 0;
    DriveDialog("TAVIR - data reports", [](HWND dialog) {
        SendMessageA(dialog, WM_COMMAND, IDOK, 0); // edit report: the script writer fails
        stayedOpen = IsWindow(dialog) ? 1 : 0;
        SendMessageA(dialog, WM_COMMAND, IDD_REPH, 0);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    ThePrintOptions.DocumentType = 0;
    Command(PC_IDM_DATR);
    EXPECT_TRUE(DialogSeen);
    EXPECT_EQ(stayedOpen, 1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(ThePrintOptions.DocumentType, 5);
    EXPECT_EQ(TheGlobal->hwndReport, nullptr);
}

// The data reports box shows the name the data file dialog leaves, whether
// or not a file was chosen: a shown name that names no file is cleared by
// the dialog, and a cancelled dialog leaves the box showing that.
TEST_F(ProjectWindowTest, TheDataReportsBoxShowsTheNameTheFileDialogLeaves) {
    static std::vector<std::string> shown;
    shown.clear();
    static std::string chosen;
    chosen = Folder.File("Demo.asc");
    DriveDialog("TAVIR - data reports", [](HWND dialog) {
        char name[PathBufferSize];
        SetDlgItemTextA(dialog, IDD_DATANAME, "Gone.asc");
        SendMessageA(dialog, WM_COMMAND, IDD_DATA, 0); // cancelled
        GetDlgItemTextA(dialog, IDD_DATANAME, name, sizeof name);
        shown.push_back(name);
        DialogAnswers = {chosen};
        SendMessageA(dialog, WM_COMMAND, IDD_DATA, 0);
        GetDlgItemTextA(dialog, IDD_DATANAME, name, sizeof name);
        shown.push_back(name);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    Command(PC_IDM_DATR);
    EXPECT_TRUE(DialogSeen);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "");
    EXPECT_NE(shown[1].find("Demo.asc"), std::string::npos);
}

// Falling back to "&Response numbers" when no data file is chosen sets the
// radio buttons only: the option check boxes keep what the user ticked.
TEST_F(ProjectWindowTest, TheQuestionnaireFallbackKeepsTheOptionChecks) {
    static std::vector<UINT> states;
    states.clear();
    DriveDialog("TAVIR - create questionnaire", [](HWND dialog) {
        CheckDlgButton(dialog, IDD_QUEPP, BST_CHECKED);
        CheckDlgButton(dialog, IDD_QUEPU, BST_UNCHECKED);
        CheckDlgButton(dialog, IDD_QUEPR, BST_UNCHECKED);
        CheckDlgButton(dialog, IDD_QUEPT, BST_CHECKED);
        SendMessageA(dialog, WM_COMMAND, IDD_QUEPT, 0);
        SendMessageA(dialog, WM_COMMAND, IDD_DATA, 0); // no file chosen
        for (int id : {IDD_QUEPR, IDD_QUEPD, IDD_QUEPT, IDD_QUEPC, IDD_QUEPB, IDD_QUEPU, IDD_QUEPF,
                       IDD_QUEPP})
            states.push_back(IsDlgButtonChecked(dialog, id));
        states.push_back(IsWindowEnabled(GetDlgItem(dialog, IDD_DATA)) ? 1 : 0);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    Command(PC_IDM_PROC);
    EXPECT_TRUE(DialogSeen);
    // radio buttons: response numbers only; checks: blank lines, filter
    // usage and percentages as set; the data file button off again
    EXPECT_EQ(states, (std::vector<UINT>{1, 0, 0, 0, 1, 0, 1, 1, 0}));
}

// The worksheet's select mode starts from an empty selection: a selected
// end row loses its selection too.
TEST_F(ProjectWindowTest, TheWorksheetsSelectModeClearsTheEndRow) {
    EntryListSelectOnly(Window, EntryCount());
    ASSERT_EQ(EntryListRowSelected(Window, EntryCount()), 1);
    DriveDialog("TAVIR - select entries worksheet",
                [](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDOK, 0); });
    Command(PC_IDM_SELECT);
    EXPECT_TRUE(DialogSeen);
    EXPECT_EQ(EntryListRowSelected(Window, EntryCount()), 0);
    EXPECT_EQ(EntryListSelectedCount(), EntryCount());
}

// An import that stops part way leaves what it wrote in the master file;
// the window shows that, not the empty project it started from (whose save
// would then write nothing over the imported entries).
TEST_F(ProjectWindowTest, AFailedImportShowsWhatTheMasterFileHolds) {
    Close();
    Open(10, false);
    std::string spec;
    for (int n = 1; n <= 1001; ++n) {
        const std::string column = std::to_string(n + 10);
        spec += "l q" + std::to_string(n) + ";c=c" + column + "'1'\r\nn01Yes;c=c" + column + "'2'\r\n";
    }
    FileWriteBytes(Folder.File("big.qsp"), spec);
    DialogAnswers.push_back(Folder.File("Big.kdf"));
    DialogAnswers.push_back(Folder.File("big.qsp"));
    Command(PC_IDM_IMPORTQUSA);
    EXPECT_TRUE(MessageWasShown(501));
    ASSERT_NE(FileBytes(Folder.File("Big.kdf")).find("Q [Q1000]"), std::string::npos);
    EntryHeader h{};
    EXPECT_GE(EntryFindByName("Q1000", &h), 0);
    EXPECT_EQ(SendMessageA(EntryListWindow(), LVM_GETITEMCOUNT, 0, 0), EntryCount() + 1);
    EXPECT_EQ(TheState->ProjectChanged, 0);
}

// ---- the recent list ---------------------------------------------------------

// In the Balwent edition a recent entry whose ".krfx" file is gone opens
// its ".krf" file; a row with neither says which file is missing.
TEST_F(ProjectWindowTest, RecentBoxFallsBackToTheOlderBalwentFile) {
    Close();
    Open(21, false);
    FileWriteBytes(Folder.File("Old.krf"), FileBytes(Kdf));
    FileWriteBytes(Settings.File("IniKRFX.txt"),
                   Folder.File("Old.krfx") + "\r\n" + Folder.File("Lost.krfx") + "\r\n");
    static std::string chosen;
    chosen.clear();
    DriveDialog("TAVIR - open Balwent file (2018.1 or above)", [](HWND dialog) {
        HWND list = GetDlgItem(dialog, IDD_LIST);
        LVITEMA item{};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageA(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
        SendMessageA(dialog, WM_COMMAND, IDOK, 0); // Lost: neither file is there
        item.state = 0;
        SendMessageA(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
        item.state = LVIS_SELECTED;
        SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        chosen = TheState->CommandLineFile;
    });
    EXPECT_EQ(OpenProjectBox(Window), 0);
    EXPECT_TRUE(DialogSeen);
    EXPECT_TRUE(MessageWasShown(135));
    EXPECT_NE(BoxesShown().at(0).Text.find("Lost.krfx"), std::string::npos);
    EXPECT_EQ(chosen, Folder.File("Old.krf"));
}

TEST_F(ProjectWindowTest, TidyButtonsRewriteTheRecentListFile) {
    const std::string list = Settings.File("IniKDF.txt");
    const std::string a = Folder.File("A.kdf");
    FileWriteBytes(a, "x");
    FileWriteBytes(list, a + "\r\n" + a + "\r\n" + a);
    DriveDialog("TAVIR - open recently accessed project", [](HWND dialog) {
        SendMessageA(dialog, WM_COMMAND, IDD_TIDYDUPS, 0);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(OpenProjectBox(Window), -1);
    EXPECT_EQ(FileBytes(list), a + "\r\n");
}


TEST(RecentListTest, TidyButtons) {
    const auto exists = [](const char* path) { return std::strstr(path, "Gone") == nullptr; };
    struct Case {
        const char* Text;
        RecentTidy How;
        const char* Kept;
    } cases[] = {
        {"C:\\P\\A.kdf\r\nC:\\P\\A.kdf\r\nC:\\P\\B.kdf\r\nc:\\p\\a.KDF\r\n", RecentTidy::Duplicates,
         "C:\\P\\B.kdf\r\nc:\\p\\a.KDF\r\n"},
        {"A.kdf\r\nB.kdf\rA.kdf", RecentTidy::Duplicates, "B.kdf\r\nA.kdf\r\n"},
        {"C:\\Gone\\A.kdf\r\nC:\\P\\B.kif\r\nC:\\Gone\\C.kdf", RecentTidy::NotFound, "C:\\P\\B.kif\r\n"},
        {"A.kdf\r\nB.kdf\r\n", RecentTidy::All, ""},
        {"", RecentTidy::Duplicates, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecentListTidied(c.Text, c.How, exists), c.Kept) << c.Text;
}

TEST(RecentListTest, RowsOfTheEditionsKind) {
    const std::string text = "C:\\P\\A.kdf\r\nB.KDF\r\nC:\\P\\C.kif\r\nC:\\P\\D.krf\r\nC:\\P\\E.krfx\r\nC:\\P\\F.kdf";
    const auto names = [&](int edition) {
        std::string out;
        for (const RecentRow& row : RecentRowsOf(text, edition))
            out += row.Name + "|" + row.Folder + " ";
        return out;
    };
    EXPECT_EQ(names(10), "A|C:\\P B| ");
    EXPECT_EQ(names(31), "C|C:\\P ");
    EXPECT_EQ(names(21), "D|C:\\P E|C:\\P ");
}

TEST(RunFailedTest, ThePhaseOfEachRunStatus) {
    const char* const texts[] = {
        "The failure location is unknown",
        "The failure location is unknown",
        "The failure appears to have been in the startup phase",
        "The failure appears to have been in the compilation phase",
        "The failure appears to have been in the execution phase",
        "The failure appears to have been in the tables print phase",
        "The failure appears to have been in the data export phase",
        "The failure location is unknown",
    };
    for (int status = -1; status <= 6; ++status)
        EXPECT_STREQ(RunFailureText(status), texts[status + 1]) << status;
}

TEST(CommandMessagesTest, CarriageReturnsInsideTheQuestions) {
    for (unsigned n : {309u, 310u}) {
        char text[400];
        LoadMessageText(n, text, sizeof text);
        const char* cr = std::strchr(text, '\r');
        ASSERT_NE(cr, nullptr) << n;
        EXPECT_EQ(std::strncmp(cr + 1, "Warning: If you choose", 22), 0) << n;
        EXPECT_EQ(std::strstr(text, "\\r"), nullptr) << n;
    }
}

} // namespace

// ---- two copies of the program on one project --------------------------

constexpr const char* HolderVariable = "TAVIR_PROJECT_HOLDER";

// The archive copies kept beside a master file.
std::vector<std::string> ArchiveCopiesOf(const std::string& folder) {
    std::vector<std::string> copies;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\Archive\\*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return copies;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            copies.push_back(folder + "\\Archive\\" + found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return copies;
}

// Another copy of the program, run in a process of its own: it opens the
// project named in the variable ("path|events"), makes the first change
// (which takes the lock), says so, and keeps the project until told to let
// it go.  It may instead be killed while it holds the project.
class ProjectHolder {
  public:
    explicit ProjectHolder(const std::string& kdf) {
        static int round = 0;
        const std::string events = "TavirProjectHolder" + std::to_string(GetCurrentProcessId()) +
                                   "_" + std::to_string(++round);
        Held_ = CreateEventA(nullptr, TRUE, FALSE, (events + "Held").c_str());
        LetGo_ = CreateEventA(nullptr, TRUE, FALSE, (events + "LetGo").c_str());
        Stations_ = StationsStart("ProjectWindowTest.TwoCopiesContendForOneProject", HolderVariable,
                                  kdf + "|" + events, 1);
    }
    ~ProjectHolder() {
        SetEvent(LetGo_);
        if (!Stations_.empty())
            StationWait(Stations_[0]);
        CloseHandle(Held_);
        CloseHandle(LetGo_);
    }
    // True once the other copy holds the project; false when it ended first.
    bool Holds() {
        if (Stations_.empty())
            return false;
        HANDLE waits[] = {Held_, Stations_[0].hProcess};
        return WaitForMultipleObjects(2, waits, FALSE, 120000) == WAIT_OBJECT_0;
    }
    // The other copy lets the project go and ends: its exit code.
    long End() {
        SetEvent(LetGo_);
        const long code = StationWait(Stations_[0]);
        Stations_.clear();
        return code;
    }
    long Kill() {
        TerminateProcess(Stations_[0].hProcess, 99);
        const long code = StationWait(Stations_[0]);
        Stations_.clear();
        return code;
    }

  private:
    HANDLE Held_ = nullptr;
    HANDLE LetGo_ = nullptr;
    std::vector<PROCESS_INFORMATION> Stations_;
};

// Two copies of the program on one project: while the other copy holds the
// master file, this copy's first change, save, save as onto the same name,
// abandon, open and exit meet the lock, say why and lose nothing; once the
// other copy ends (or is killed) the file is free again and a save keeps
// the previous text as its archive copy.
TEST_F(ProjectWindowTest, TwoCopiesContendForOneProject) {
    if (const char* variable = std::getenv(HolderVariable)) {
        // The other copy's side.
        const std::string value(variable);
        const std::string held = value.substr(0, value.find('|'));
        const std::string events = value.substr(value.find('|') + 1);
        Close();
        lstrcpynA(TheState->CommandLineFile, held.c_str(), PathBufferSize);
        Window = CreateWindowExA(0, WindowClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 800, 560, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        MessagesPump();
        if (EntryCount() <= 0 || ProjectMarkChanged(Window, 1, 0) != 0)
            ExitProcess(2);
        HANDLE heldEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "Held").c_str());
        HANDLE letGo = OpenEventA(SYNCHRONIZE, FALSE, (events + "LetGo").c_str());
        if (heldEvent == nullptr || letGo == nullptr)
            ExitProcess(3);
        SetEvent(heldEvent);
        WaitForSingleObject(letGo, 120000);
        // Leaving without saving: the changes and the lock go together.
        ProjectMarkChanged(Window, 0, 0);
        Close();
        ExitProcess(0);
    }

    const std::string original = FileBytes(Kdf);
    const int entries = EntryCount();
    const std::string dataName = TheGlobal->DataFileName;
    FileWriteBytes(Folder.File("Other.asc"), "0001\r\n");
    // While the other copy holds the file not even its bytes can be read;
    // they are compared once it has let go.
    const auto unchanged = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(ArchiveCopiesOf(Folder.Path()).empty());
        EXPECT_EQ(TheState->ProjectChanged, 0);
        EXPECT_FALSE(LockHeld());
    };
    {
        ProjectHolder holder(Kdf);
        ASSERT_TRUE(holder.Holds());

        struct Case {
            const char* What;
            int Id;
            std::vector<std::string> Answers; // file dialogs
            unsigned Message;
        } cases[] = {
            {"the first change", PC_IDM_DATANAME, {Folder.File("Other.asc")}, 137},
            {"save", PC_IDM_PDS, {}, 137},
            {"save as onto the same name", PC_IDM_SAVEAS, {Kdf}, 137},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            BoxesReset();
            DialogAnswers = c.Answers;
            BoxReplyPush("C"); // Cancel at Retry
            Command(c.Id);
            EXPECT_TRUE(MessageWasShown(c.Message));
            EXPECT_EQ(TheGlobal->DataFileName, dataName);
            unchanged(c.What);
        }

        // Abandoning reads the file again; while it is held that fails and
        // says so, and the project in the window stays whole: a save after
        // the other copy lets go must not write an emptied project.
        BoxesReset();
        BoxReplyPush("C");
        Command(PC_IDM_PDA);
        EXPECT_FALSE(BoxesShown().empty());
        EXPECT_EQ(EntryCount(), entries);
        EXPECT_STREQ(TheState->ProjectFilePath, Kdf.c_str());
        unchanged("abandon");

        // Opening the held project in a fresh window cannot read it.
        Close();
        BoxesReset();
        BoxReplyPush("C");
        lstrcpynA(TheState->CommandLineFile, Kdf.c_str(), PathBufferSize);
        Window = CreateWindowExA(0, WindowClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 800, 560, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        MessagesPump();
        EXPECT_FALSE(BoxesShown().empty());
        unchanged("open");

        // Exit of an unchanged project touches nothing.
        if (IsWindow(Window)) {
            BoxesReset();
            Command(PC_IDM_EXIT);
            EXPECT_FALSE(IsWindow(Window));
            EXPECT_TRUE(BoxesShown().empty());
        }
        unchanged("exit");

        EXPECT_EQ(holder.End(), 0);
    }
    EXPECT_EQ(FileBytes(Kdf), original);
    // The other copy has gone: the project opens and its first change
    // takes the lock; letting it go leaves the file free.
    Close();
    lstrcpynA(TheState->CommandLineFile, Kdf.c_str(), PathBufferSize);
    BoxesReset();
    Window = CreateWindowExA(0, WindowClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 800, 560, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    MessagesPump();
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_EQ(EntryCount(), entries);

    {
        ProjectHolder holder(Kdf);
        ASSERT_TRUE(holder.Holds());
        BoxesReset();
        DialogAnswers = {Folder.File("Other.asc")};
        BoxReplyPush("C");
        Command(PC_IDM_DATANAME);
        EXPECT_TRUE(MessageWasShown(137));
        unchanged("held again");
        EXPECT_EQ(holder.Kill(), 99);
    }
    EXPECT_EQ(FileBytes(Kdf), original);
    // Killed while holding the project: its lock died with it.
    BoxesReset();
    MarkChanged();
    EXPECT_TRUE(LockHeld());
    Command(PC_IDM_PDS);
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_EQ(TheState->ProjectChanged, 0);
    EXPECT_FALSE(LockHeld());
    EXPECT_NE(FileBytes(Kdf).find("C D Other.asc"), std::string::npos);
    EXPECT_EQ(EntryCount(), entries);
    const std::vector<std::string> copies = ArchiveCopiesOf(Folder.Path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(FileBytes(copies[0]), original);
}

namespace {
// Every command of the table with its guards, as the table gives them.
struct GridCommand {
    int Id;
    const char* Name;
    unsigned Guards;
    MenuPlace Place; // in the main menu
};
const GridCommand GridCommands[] = {
#define PROJECT_POPUP(place, parentMain, parentBalwent, text)
#define PROJECT_SEPARATOR(placeMain, placeBalwent)
#define PROJECT_COMMAND(id, name, text, balwentText, placeMain, placeBalwent, guards, saveWords,    \
                        advice, action, argument)                                                  \
    {id, #name, guards, MenuPlace::placeMain},
#include "resources/ProjectCommands.def"
#undef PROJECT_COMMAND
#undef PROJECT_SEPARATOR
#undef PROJECT_POPUP
};

enum class GridState { NoProject, Unchanged, Changed, HeldElsewhere };
const char* const GridStateNames[] = {"no project", "unchanged", "changed", "held elsewhere"};

// Ends any dialog a command leaves up (Cancel), so that the grid never
// waits for a person.
void CALLBACK CancelDialogs(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
            char name[16] = "";
            GetClassNameA(window, name, sizeof name);
            if (std::strcmp(name, "#32770") == 0 && IsWindowEnabled(window))
                PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
            return TRUE;
        },
        0);
}
} // namespace

// Every command of the table posted in each edition (the main and the
// Balwent window, and the input editions through the global record's
// edition) and each project state. Boxes are answered Cancel and dialogs
// cancelled. A refusal of guard G1 or G2 shows its one message and changes
// nothing; whatever a command does, a named project never keeps its
// changed flag without the master file's lock or the lock without the
// flag, and a file held by another process is never written.
TEST_F(ProjectWindowTest, EveryCommandInEveryEditionAndState) {
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, CancelDialogs);
    const std::string original = FileBytes(Kdf);
    HANDLE holder = INVALID_HANDLE_VALUE;
    const auto release = [&] {
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        holder = INVALID_HANDLE_VALUE;
    };
    struct Baseline {
        int Changed;
        bool Lock;
        int Entries;
        std::string Path;
    } base{};
    const auto current = [&] {
        return Baseline{TheState->ProjectChanged, LockHeld(), EntryCount(), TheState->ProjectFilePath};
    };
    const auto same = [](const Baseline& a, const Baseline& b) {
        return a.Changed == b.Changed && a.Lock == b.Lock && a.Entries == b.Entries && a.Path == b.Path;
    };
    int windowEdition = 0;
    int openEdition = 0;
    int namedEntries = -1;
    GridState state = GridState::NoProject;
    // Brings the window into the state: the same window when it still
    // stands with the right project (the flag set or cleared as a user's
    // change and discard would), else a new one.
    const auto setUp = [&] {
        release();
        const bool named = state != GridState::NoProject;
        const bool reuse = IsWindow(Window) && openEdition == windowEdition &&
                           (TheState->ProjectFilePath[0] != '\0') == named &&
                           (!named || EntryCount() == namedEntries) &&
                           FileBytes(Kdf) == original;
        if (!reuse) {
            // The window gives up its own lock before it goes.
            if (IsWindow(Window) && TheState->ProjectChanged != 0)
                ProjectMarkChanged(Window, 0, 0);
            if (LockHeld()) {
                CloseHandle(TheState->hProjectLock);
                TheState->hProjectLock = INVALID_HANDLE_VALUE;
            }
            Close();
            FileWriteBytes(Kdf, original);
            Open(windowEdition, named);
            ShowWindow(Window, SW_HIDE);
            openEdition = windowEdition;
            if (named)
                namedEntries = EntryCount();
        }
        const int changed = state == GridState::Changed ? 1 : 0;
        if (named && TheState->ProjectChanged != changed) {
            ASSERT_EQ(ProjectMarkChanged(Window, changed, 0), 0);
        }
        if (state == GridState::HeldElsewhere) {
            holder = CreateFileA(Kdf.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        base = current();
    };

    for (const int edition : {10, 21, 31, 32}) {
        windowEdition = edition == 21 ? 21 : 10;
        for (const GridState s : {GridState::NoProject, GridState::Unchanged, GridState::Changed,
                                  GridState::HeldElsewhere}) {
            state = s;
            setUp();
            for (const GridCommand& command : GridCommands) {
                // In the input editions only guard G2 reads the global
                // record's edition; the other commands act as in edition 10.
                if ((edition == 31 || edition == 32) && !(command.Guards & GuardG2))
                    continue;
                // The options menu changes only the program's settings,
                // whatever the project: once per window, unchanged.
                if (command.Place == MenuPlace::Options && s != GridState::Unchanged)
                    continue;
                SCOPED_TRACE(std::string(command.Name) + ", edition " + std::to_string(edition) +
                             ", " + GridStateNames[static_cast<int>(s)]);
                // A command before this one changed the state: set it again.
                if (!IsWindow(Window) || !same(current(), base))
                    setUp();
                TheGlobal->EditionCode = edition;
                BoxesReset();
                for (int i = 0; i < 30; ++i)
                    BoxReplyPush("2");
                const std::string kdfBefore = holder == INVALID_HANDLE_VALUE ? FileBytes(Kdf) : "";
                PostMessageA(Window, WM_COMMAND, static_cast<WPARAM>(command.Id), 0);
                MessagesPump();
                const bool noProject = s == GridState::NoProject;
                const bool refusedG1 = (command.Guards & GuardG1) && noProject &&
                                       !((command.Guards & GuardNot21) && edition == 21);
                const bool refusedG2 = !refusedG1 && (command.Guards & GuardG2) &&
                                       (edition == 31 || edition == 32) &&
                                       !((command.Guards & GuardNot21) && edition == 21);
                if (refusedG1 || refusedG2) {
                    EXPECT_TRUE(MessageWasShown(refusedG1 ? (TheState->ProjectChanged ? 151 : 150)
                                                          : 311));
                    EXPECT_EQ(BoxesShown().size(), 1u);
                    EXPECT_TRUE(same(current(), base));
                    if (holder == INVALID_HANDLE_VALUE) {
                        EXPECT_EQ(FileBytes(Kdf), kdfBefore);
                    }
                }
                if (IsWindow(Window) && TheState->ProjectFilePath[0] != '\0') {
                    EXPECT_EQ(TheState->ProjectChanged != 0, LockHeld());
                }
                if (s == GridState::HeldElsewhere && IsWindow(Window)) {
                    EXPECT_NE(TheState->ProjectChanged, 1) << "changed without its lock";
                }
            }
            if (s == GridState::HeldElsewhere) {
                release();
                EXPECT_EQ(FileBytes(Kdf), original) << "edition " << edition;
            }
        }
    }
    release();
    KillTimer(nullptr, timer);
}

namespace {
// ---- master files that did not load whole ------------------------------------

// A master file cut short (its control section and half an entry: no entry
// loads) is written afresh only after question 397, by a save as by every
// importer: No leaves its bytes and makes no archive copy, Yes keeps them as
// the archive copy before the file is replaced.
TEST_F(ProjectWindowTest, AMasterFileThatDidNotLoadWholeIsReplacedOnlyAfterAsking) {
    for (const char* e : {"tab", "alp", "asc"})
        FileWriteBytes(Folder.File(std::string("visits.") + e),
                       FileBytes(FixturePath(std::string("project\\fixtures\\import\\visits.") + e)));
    FileWriteBytes(Folder.File("survey.xml"),
                   FileBytes(FixturePath("project\\fixtures\\import\\survey.xml")));
    FileWriteBytes(Folder.File("tables.qsp"),
                   FileBytes(FixturePath("project\\fixtures\\import\\tables.qsp")));
    const struct {
        const char* What;
        int Id;
        std::string Source; // the import's source file
    } cases[] = {
        {"save", PC_IDM_PDS, ""},
        {"SSS import", PC_IDM_IMPORTSSS, Folder.File("survey.xml")},
        {"Quantum import", PC_IDM_IMPORTQUSA, Folder.File("tables.qsp")},
        {"Ci3 import", PC_IDM_IMPORTCI3, Folder.File("visits.alp")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Close();
        DeleteFileA(Folder.File("Demo.asc").c_str()); // the Ci3 import writes its own
        for (const std::string& copy : ArchiveCopiesOf(Folder.Path()))
            DeleteFileA(copy.c_str());
        Open(10, true, [](const std::string& demo) { return demo.substr(0, 230); });
        DeleteFileA(Folder.File("Demo.asc").c_str());
        const std::string cut = FileBytes(Kdf);
        ASSERT_EQ(cut.size(), 230u);
        ASSERT_EQ(EntryCount(), 0);

        for (const char* answer : {"N", "Y"}) {
            SCOPED_TRACE(answer);
            BoxesReset();
            BoxReplyPush(answer);
            DialogAnswers.clear();
            if (!c.Source.empty())
                DialogAnswers.push_back(c.Source);
            Command(c.Id);
            ASSERT_FALSE(BoxesShown().empty());
            EXPECT_TRUE(MessageWasShown(397));
            const std::vector<std::string> copies = ArchiveCopiesOf(Folder.Path());
            if (answer[0] == 'N') {
                EXPECT_EQ(FileBytes(Kdf), cut);
                EXPECT_TRUE(copies.empty());
            } else {
                EXPECT_NE(FileBytes(Kdf), cut);
                if (!c.Source.empty()) {
                    EXPECT_GT(EntryCount(), 0) << "nothing was imported";
                }
                ASSERT_EQ(copies.size(), 1u);
                EXPECT_EQ(FileBytes(copies[0]), cut);
            }
        }
    }
}

// A file in which no line is a project's (a picture, a short text) is not
// opened as an empty project: it says so, the window names no project, and
// neither a save nor an import writes over the file.
TEST_F(ProjectWindowTest, AFileWithoutAProjectLineIsNotTakenForAProject) {
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 33);
    for (int i = 0; i < 200; ++i)
        png += static_cast<char>((i * 37 + 11) & 0xFF);
    const struct {
        const char* What;
        std::string Bytes;
    } cases[] = {
        {"picture", png},
        {"three lines of text", "Shopping list\r\nbread and milk\r\nZucchini\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Close();
        Open(10, false);
        const std::string logo = Folder.File("logo.kdf");
        FileWriteBytes(logo, c.Bytes);
        DialogAnswers = {logo};
        Command(PC_IDM_OPENMY);
        EXPECT_TRUE(MessageWasShown(398));
        EXPECT_STREQ(TheState->ProjectFilePath, "");
        EXPECT_EQ(EntryCount(), 0);
        for (int id : {PC_IDM_PDS, PC_IDM_IMPORTSSS}) {
            BoxesReset();
            DialogAnswers.clear(); // the name for the project is not given
            Command(id);
            EXPECT_FALSE(MessageWasShown(397));
        }
        EXPECT_EQ(FileBytes(logo), c.Bytes);
        EXPECT_TRUE(ArchiveCopiesOf(Folder.Path()).empty());
        EXPECT_STREQ(TheState->ProjectFilePath, "");
    }
}
} // namespace
