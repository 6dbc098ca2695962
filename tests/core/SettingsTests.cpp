/*
 * Runs the settings code on real files in scratch folders and on real windows. IniWhere.txt in the
 * program folder names the settings folder, and the settings file, recent list and station file
 * are then looked for there under names that partly depend on the edition. Results land in shared
 * records and folder buffers, which the fixture prepares anew before each test. Calls that show
 * boxes or dialogs block, so replies are queued and dialog actions are armed before the call.
 * Later tests replace the shell's folder browser with a played one and put the real one back.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <dlgs.h>
#include <shlobj.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/MessageBox.h"
#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/Settings.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"

namespace {
// The type expected of boxes that offer another try at a file that cannot be opened.
constexpr UINT RetryWarning = MB_RETRYCANCEL | MB_ICONWARNING;

// ---- Driving modal dialogs --------------------------------------------------
// A modal dialog runs its own loop; a thread timer, dispatched by that loop,
// finds the dialog once it is up and runs the test's action on it.
std::function<void(HWND)> PendingAction;
// Zero means no timer is armed; TearDown relies on this to find one left over.
UINT_PTR DriveTimerId = 0;

// Takes the first visible window of the system dialog class, "#32770". A class name too long for
// the buffer is cut to 15 characters and still cannot equal that six-character name.
BOOL CALLBACK FindDialogProc(HWND window, LPARAM found) {
    char name[16];
    GetClassNameA(window, name, sizeof name);
    if (IsWindowVisible(window) && std::string(name) == "#32770") {
        *reinterpret_cast<HWND*>(found) = window;
        // Stops the enumeration, so a later window cannot replace the one found.
        return FALSE;
    }
    return TRUE;
}

// Looks through this thread's windows alone, which works because the timer procedure runs on the
// thread that opened the dialog. Gives null while no dialog is visible.
HWND ThreadDialogFind() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialogProc, reinterpret_cast<LPARAM>(&found));
    return found;
}

void CALLBACK DriveTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = ThreadDialogFind();
    // The dialog is not up yet. The timer stays armed and tries again at its next tick.
    if (dialog == nullptr)
        return;
    // Timer and action are both cleared before the action runs. The action may let messages be
    // dispatched, and a further tick would otherwise run it twice; it can also arm a driver for a
    // following dialog.
    KillTimer(nullptr, DriveTimerId);
    DriveTimerId = 0;
    auto action = std::move(PendingAction);
    PendingAction = nullptr;
    action(dialog);
}

// Call this before the call that opens the dialog, since that call does not return until the
// dialog closes. There is one slot: a second action armed too early replaces the first. An action
// may capture the test's locals by reference, as the test is still waiting inside the blocking
// call when it runs.
void DriveNextDialog(std::function<void(HWND)> action) {
    PendingAction = std::move(action);
    DriveTimerId = SetTimer(nullptr, 0, 40, DriveTimerProc);
}

std::string WindowText(HWND window) {
    char text[512];
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Each key is sent, not posted, so the edit and its dialog have dealt with one before the next
// arrives. The cast keeps characters above 127 from turning into negative values.
void TypeInto(HWND edit, const char* keys) {
    for (const char* key = keys; *key != '\0'; ++key)
        SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(*key), 1);
}

int Beeps = 0;
void CountBeep() {
    ++Beeps;
}

// ---- Fixture ----------------------------------------------------------------
// The program folder holds IniWhere.txt naming a settings folder of its own.
class SettingsTest : public testing::Test {
  protected:
    // Kept apart from the settings folder, so a file is found only if the code followed
    // IniWhere.txt.
    ScratchFolder ProgramFolder;
    ScratchFolder Settings;

    void SetUp() override {
        // Has to come first: zeroing the records later would wipe the instance handle and program
        // folder set below.
        GlobalRecordsZero();
        BoxesReset();
        TestEditionCode = 31;
        Beeps = 0;
        SetErrorBeepHook(CountBeep);
        TheState->hProgramInstance = GetModuleHandleA(nullptr);
        lstrcpynA(TheGlobal->ProgramFolder, ProgramFolder.Path().c_str(), PathBufferSize);
        // Written with a trailing backslash and a line end, both of which the reader has to strip.
        IniWhereWrite(Settings.Path() + "\\\r\n");
    }
    void TearDown() override {
        // If the expected dialog did not open, the timer is still armed. Left running, it would
        // act on a dialog of a later test, through references to locals that are gone.
        if (DriveTimerId != 0)
            KillTimer(nullptr, DriveTimerId);
        DriveTimerId = 0;
        PendingAction = nullptr;
        SetErrorBeepHook(nullptr);
        TestEditionCode = 31;
    }

    void IniWhereWrite(const std::string& bytes) {
        FileWriteBytes(ProgramFolder.File("IniWhere.txt"), bytes);
    }
    // The name that belongs to edition 31, which SetUp selects.
    std::string SettingsPath() const { return Settings.File("IniInput.txt"); }

    // The whole file as written when nothing was set: both directories fall back on the settings
    // folder. The last key is empty because the zeroed records hold no Brisel program and it has
    // no default.
    static std::string DefaultsText(const std::string& folder) {
        return "ProjectDirectory=" + folder + "\r\nPrintStyleDirectory=" + folder +
               "\r\n"
               "UseForEdit=notepad.exe\r\nUseForView=notepad.exe\r\nUseForCSV=notepad.exe\r\n"
               "UseDirectEdit=No\r\nUseTablesGlobal=Yes\r\nUseDirectCSV=No\r\n"
               "UseForBrisel=\r\n";
    }
};

// ---- IniWhere ---------------------------------------------------------------
TEST_F(SettingsTest, IniWhereNamesTheSettingsFolder) {
    struct Case {
        const char* Content; // null: no IniWhere.txt
        // The buffer size told to the reader, ending zero included. "C:\TooLong" has 10 characters
        // and does not fit in 10, so the default folder is used and is itself cut to 9 characters,
        // "C:\My Pro".
        int Size;
        const char* Folder;
        const char* Box; // the small box shown, or ""
    } cases[] = {
        {"C:\\Data\\Surveys\\\r\nignored\r\n", 261, "C:\\Data\\Surveys", ""},
        {"D:\\Shared", 261, "D:\\Shared", ""},       // no CR: the whole content
        {"E:\\Unix\\\n", 261, "E:\\Unix", ""},       // a bare line feed ends the line too
        {"C:\\Only\\\\\r\n", 261, "C:\\Only\\", ""}, // one backslash is dropped
        {"\r\nC:\\Second\r\n", 261, "C:\\My Projects", "Faulty path in file"},
        {"C:\\TooLong\r\n", 10, "C:\\My Pro", "Faulty path in file"}, // not shorter than size
        {nullptr, 261, "C:\\My Projects", "Unable to open file"},
    };
    for (const Case& c : cases) {
        BoxesReset();
        // Rows share one file name, so the row without content must delete what the row before it
        // left.
        if (c.Content != nullptr)
            IniWhereWrite(c.Content);
        else
            DeleteFileA(ProgramFolder.File("IniWhere.txt").c_str());
        char folder[261];
        IniWhereRead(folder, c.Size);
        EXPECT_STREQ(folder, c.Folder) << (c.Content ? c.Content : "(missing)");
        if (c.Box[0] == '\0') {
            EXPECT_TRUE(BoxesShown().empty()) << c.Folder;
        } else {
            // No reply is queued for the missing file, so exactly one box also shows that the
            // unprompted answer does not ask for another try.
            ASSERT_EQ(BoxesShown().size(), 1u) << c.Folder;
            EXPECT_EQ(BoxesShown()[0].Text, c.Box);
        }
    }
}

TEST_F(SettingsTest, IniWhereOpenRetriesUntilCancel) {
    DeleteFileA(ProgramFolder.File("IniWhere.txt").c_str());
    // Replies are used up in order: the first box leads to a second attempt, the second box ends
    // it with the default folder.
    BoxReplyPush("4"); // Retry
    BoxReplyPush("2"); // Cancel
    char folder[261];
    IniWhereRead(folder, sizeof folder);
    EXPECT_STREQ(folder, "C:\\My Projects");
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[1].Text, "Unable to open file");
    EXPECT_EQ(BoxesShown()[1].Type, RetryWarning);
}

// ---- Settings file ------------------------------------------------------------
TEST_F(SettingsTest, ReadTakesKeysAndKeepsDefaults) {
    const std::string folder = Settings.Path();
    // Fills exactly the part of the file that is read, which puts the key after it out of reach.
    const std::string padding(2000, ' ');
    struct Case {
        std::string Content;
        std::string Projects;
        std::string Edit;
        // A value counts as yes if it begins with those three letters in either case: "yes" and
        // "Yessir" give 1, while "Y" gives 0. Without their keys the three default to 0, 1 and 0.
        int DirectEdit, TablesGlobal, DirectCsv;
    } cases[] = {
        {"", folder, "notepad.exe", 0, 1, 0},
        // A missing UseTablesGlobal= keeps it on; yes in small letters counts.
        {"UseDirectEdit=yes\r\n", folder, "notepad.exe", 1, 1, 0},
        // The last line without CR LF is not taken.
        {"UseForEdit=ed.exe\r\nProjectDirectory=P:\\Jobs", folder, "ed.exe", 0, 1, 0},
        {"UseTablesGlobal=NO\r\nUseDirectCSV=Yessir\r\nUseDirectEdit=Y\r\n", folder, "notepad.exe",
         0, 0, 1},
        // Keys are found anywhere, exact case, first occurrence only.
        {"useforedit=vi.exe\r\nxUseForEdit=first.exe\r\nUseForEdit=second.exe\r\n", folder,
         "first.exe", 0, 1, 0},
        {"ProjectDirectory=" + std::string(300, 'p') + "\r\n", std::string(259, 'p'), "notepad.exe",
         0, 1, 0},
        // Only the first 2,000 bytes are read.
        {padding + "UseForEdit=late.exe\r\n", folder, "notepad.exe", 0, 1, 0},
    };
    for (const Case& c : cases) {
        FileWriteBytes(SettingsPath(), c.Content);
        // A value that is neither 0 nor 1, so the test notices if a read without the key leaves
        // the field untouched.
        TheState->Programs.DirectEdit = 7;
        // Mode 1 reads and mode 2 writes.
        SettingsReadWrite(1);
        const std::string label = c.Content.substr(0, 60);
        EXPECT_EQ(ProjectsFolderSetting, c.Projects) << label;
        // No row holds the print style key, so this stays at the default throughout.
        EXPECT_EQ(PrintStyleFolderSetting, folder) << label;
        EXPECT_EQ(TheState->Programs.EditProgram, c.Edit) << label;
        EXPECT_EQ(TheState->Programs.ViewProgram, std::string("notepad.exe")) << label;
        EXPECT_EQ(TheState->Programs.DirectEdit, c.DirectEdit) << label;
        EXPECT_EQ(TheState->Programs.TablesGlobal, c.TablesGlobal) << label;
        EXPECT_EQ(TheState->Programs.DirectCsv, c.DirectCsv) << label;
        // Reading never rewrites an existing file.
        EXPECT_EQ(FileBytes(SettingsPath()), c.Content) << label;
    }
    EXPECT_TRUE(BoxesShown().empty());
}

// This program is the exception among the settings: the others return to a default when their key
// is missing, while this one keeps what is in memory. The CSV program is checked as well, to show
// that the file really was read.
TEST_F(SettingsTest, BriselProgramKeepsItsValueWhenTheKeyIsMissing) {
    lstrcpynA(TheState->Programs.BriselProgram, "C:\\Brisel\\brisel.exe", PathBufferSize);
    FileWriteBytes(SettingsPath(), "UseForCSV=calc.exe\r\n");
    SettingsReadWrite(1);
    EXPECT_STREQ(TheState->Programs.BriselProgram, "C:\\Brisel\\brisel.exe");
    EXPECT_STREQ(TheState->Programs.CsvProgram, "calc.exe");
}

TEST_F(SettingsTest, WriteComposesTheKeysInOrderAndReadsBack) {
    lstrcpynA(ProjectsFolderSetting, "P:\\Projects", 260);
    lstrcpynA(PrintStyleFolderSetting, "P:\\Styles", 260);
    UserProgramSettings& programs = TheState->Programs;
    lstrcpynA(programs.EditProgram, "C:\\Tools\\edit.exe", PathBufferSize);
    lstrcpynA(programs.ViewProgram, "view.exe", PathBufferSize);
    lstrcpynA(programs.CsvProgram, "csv.exe", PathBufferSize);
    lstrcpynA(programs.BriselProgram, "brisel.exe", PathBufferSize);
    // The three switches are set to the opposite of their defaults, so falling back on defaults
    // when reading would show.
    programs.DirectEdit = 1;
    programs.TablesGlobal = 0;
    programs.DirectCsv = 1;
    SettingsReadWrite(2);
    // Compared byte for byte, so the order of the keys and the closing CR LF are part of what is
    // fixed here.
    const std::string expected =
        "ProjectDirectory=P:\\Projects\r\nPrintStyleDirectory=P:\\Styles\r\n"
        "UseForEdit=C:\\Tools\\edit.exe\r\nUseForView=view.exe\r\nUseForCSV=csv.exe\r\n"
        "UseDirectEdit=Yes\r\nUseTablesGlobal=No\r\nUseDirectCSV=Yes\r\n"
        "UseForBrisel=brisel.exe\r\n";
    EXPECT_EQ(FileBytes(SettingsPath()), expected);

    // Clears the values in the records so that they have to come back from the file. The program
    // folder is lost with them and must be set again, or IniWhere.txt would not be found.
    GlobalRecordsZero();
    lstrcpynA(TheGlobal->ProgramFolder, ProgramFolder.Path().c_str(), PathBufferSize);
    SettingsReadWrite(1);
    EXPECT_STREQ(ProjectsFolderSetting, "P:\\Projects");
    EXPECT_STREQ(PrintStyleFolderSetting, "P:\\Styles");
    EXPECT_STREQ(TheState->Programs.EditProgram, "C:\\Tools\\edit.exe");
    EXPECT_STREQ(TheState->Programs.BriselProgram, "brisel.exe");
    EXPECT_EQ(TheState->Programs.DirectEdit, 1);
    EXPECT_EQ(TheState->Programs.TablesGlobal, 0);
    EXPECT_EQ(TheState->Programs.DirectCsv, 1);
}

TEST_F(SettingsTest, MissingFileIsWrittenWithDefaultsSilently) {
    // The settings folder itself is missing too: it is created.
    const std::string folder = Settings.Path() + "\\New";
    // From here on the settings folder is one that does not exist yet.
    IniWhereWrite(folder + "\r\n");
    SettingsReadWrite(1);
    EXPECT_EQ(FileBytes(folder + "\\IniInput.txt"), DefaultsText(folder));
    EXPECT_TRUE(BoxesShown().empty());
    // The file goes first because Windows removes only empty folders.
    DeleteFileA((folder + "\\IniInput.txt").c_str());
    RemoveDirectoryA(folder.c_str());
}

// Regression: a settings file held open by a neighbour without sharing was
// taken for a missing one and overwritten with the defaults.
TEST_F(SettingsTest, LockedFileIsNeitherReadNorOverwritten) {
    const std::string content = "UseDirectEdit=Yes\r\nUseForEdit=mine.exe\r\n";
    FileWriteBytes(SettingsPath(), content);
    // Share mode 0 makes every other open fail with a sharing violation, which is a different
    // error from a missing file. Only the latter may lead to writing defaults.
    HANDLE holder = CreateFileA(SettingsPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    SettingsReadWrite(1);
    // Released before the checks, since the file has to be opened again to compare its bytes.
    CloseHandle(holder);
    EXPECT_STREQ(TheState->Programs.EditProgram, "notepad.exe"); // defaults in memory
    EXPECT_EQ(TheState->Programs.DirectEdit, 0);
    EXPECT_EQ(FileBytes(SettingsPath()), content);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(SettingsTest, WriteFailureIsShownOnlyInWriteMode) {
    // A folder in the way of the file: it can be neither opened nor created.
    ASSERT_TRUE(CreateDirectoryA(SettingsPath().c_str(), nullptr));
    // In read mode the defaults cannot be stored either, but that stays silent; the same obstacle
    // in write mode below gives one box.
    SettingsReadWrite(1);
    EXPECT_TRUE(BoxesShown().empty());
    SettingsReadWrite(2);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "Unable to create file");
    RemoveDirectoryA(SettingsPath().c_str());
}

TEST_F(SettingsTest, FileNamesFollowTheEdition) {
    struct Case {
        int Edition;
        const char* SettingsFile;
        const char* RecentList;
    } cases[] = {
        {1, "IniView.txt", "IniKDF.txt"},      {10, "IniCati.txt", "IniKDF.txt"},
        {11, "IniTAV.txt", "IniKDF.txt"},      {12, "IniVink.txt", "IniKDF.txt"},
        {21, "IniBalwent.txt", "IniKRFX.txt"}, {31, "IniInput.txt", "IniKIF.txt"},
        {32, "IniInput.txt", "IniKIF.txt"},
    };
    for (const Case& c : cases) {
        // Read anew by each call, so one test can go through several editions.
        TestEditionCode = c.Edition;
        SettingsReadWrite(2);
        RecentListAdd("Z:\\p.kdf");
        EXPECT_NE(GetFileAttributesA(Settings.File(c.SettingsFile).c_str()),
                  INVALID_FILE_ATTRIBUTES)
            << c.Edition;
        EXPECT_NE(GetFileAttributesA(Settings.File(c.RecentList).c_str()), INVALID_FILE_ATTRIBUTES)
            << c.Edition;
        // Several editions share a file name, such as 31 and 32. Without the deletion a file from
        // the row before would pass for one written by this row.
        DeleteFileA(Settings.File(c.SettingsFile).c_str());
        DeleteFileA(Settings.File(c.RecentList).c_str());
    }
}

// ---- Recent list --------------------------------------------------------------
TEST_F(SettingsTest, RecentListAppendsNewestLast) {
    // The first call has to create the file and the second has to add to it; each path ends in CR
    // LF, so the next one starts on its own line.
    RecentListAdd("C:\\Jobs\\First.kif");
    RecentListAdd("C:\\Jobs\\Second.kif");
    EXPECT_EQ(FileBytes(Settings.File("IniKIF.txt")),
              "C:\\Jobs\\First.kif\r\nC:\\Jobs\\Second.kif\r\n");
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(SettingsTest, RecentListAppendsBesideAReader) {
    const std::string path = Settings.File("IniKIF.txt");
    FileWriteBytes(path, "a.kif\r\n");
    // This handle allows others to write, but it also holds read access. The append succeeds only
    // if it in turn allows others to read.
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    RecentListAdd("b.kif");
    CloseHandle(reader);
    EXPECT_EQ(FileBytes(path), "a.kif\r\nb.kif\r\n");
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(SettingsTest, RecentListHeldByAnotherWriterAsksRetryThenGivesUp) {
    const std::string path = Settings.File("IniKIF.txt");
    FileWriteBytes(path, "a.kif\r\n");
    // Allows others to read but not to write, so each attempt to append is refused while this
    // handle is open.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    BoxReplyPush("4"); // Retry: ten more tries
    BoxReplyPush("2"); // Cancel
    const auto started = std::chrono::steady_clock::now();
    RecentListAdd("b.kif");
    // Taken before the handle is released, so it covers just the tries and the two boxes.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    CloseHandle(writer);
    EXPECT_EQ(FileBytes(path), "a.kif\r\n");
    ASSERT_EQ(BoxesShown().size(), 2u);
    for (const RecordedBox& box : BoxesShown()) {
        // The box text has to begin with the path and a CR; the system's wording is then looked
        // for anywhere after it.
        EXPECT_EQ(box.Text.rfind(path + "\r", 0), 0u);
        EXPECT_NE(box.Text.find("The action you have requested is not permitted."),
                  std::string::npos);
        EXPECT_EQ(box.Type, RetryWarning);
    }
    // Twenty tries with a bounded wait between them: not a busy loop, and
    // not endless.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST_F(SettingsTest, RecentListWaitsForANeighbourToLetGo) {
    const std::string path = Settings.File("IniKIF.txt");
    FileWriteBytes(path, "a.kif\r\n");
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // The handle is closed by this thread alone, after 250 milliseconds. The append must still be
    // trying by then, and the absence of a box shows that it got through within its first round of
    // tries.
    std::thread neighbour([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        CloseHandle(writer);
    });
    RecentListAdd("b.kif");
    // Joined before the file is read, so the handle is certainly closed.
    neighbour.join();
    EXPECT_EQ(FileBytes(path), "a.kif\r\nb.kif\r\n");
    EXPECT_TRUE(BoxesShown().empty());
}

// ---- Station number -----------------------------------------------------------
TEST_F(SettingsTest, StationTextFilterCutsAtTheFirstFault) {
    // The filter shortens the text in place and returns true if something faulty was cut. Accepted
    // are leading spaces, one minus sign and then digits: "- 5" keeps "-" because a space may not
    // follow the sign. A U in either case has to stand alone, so "UU" loses everything.
    struct Case {
        const char* Typed;
        const char* Kept;
        bool Beep;
    } cases[] = {
        {"12a", "12", true}, {"  -5", "  -5", false}, {"- 5", "-", true}, {"--1", "-", true},
        {"5-", "5", true},   {"1 2", "1", true},      {"U", "U", false},  {"u", "u", false},
        {"UU", "", true},    {"+3", "", true},        {"", "", false},    {"0", "0", false},
    };
    for (const Case& c : cases) {
        std::string text = c.Typed;
        EXPECT_EQ(StationTextFilter(text), c.Beep) << c.Typed;
        EXPECT_EQ(text, c.Kept) << c.Typed;
    }
    // Forty digits are cut to 32 without a beep: length is a limit, not a fault.
    std::string digits(40, '9');
    EXPECT_FALSE(StationTextFilter(digits));
    EXPECT_EQ(digits, std::string(32, '9'));
}

TEST_F(SettingsTest, StationNumberFromTheFile) {
    FileWriteBytes(Settings.File("IniStn.txt"), "12\r\n");
    // 0 reports success. A usable number in the file needs no dialog, so no driver is armed here.
    EXPECT_EQ(StationNumberGet(nullptr), 0);
    EXPECT_EQ(TheGlobal->StationNumber, 12);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(SettingsTest, StationNumberZeroInTheFileAsksAndWritesTheFile) {
    // Zero is not accepted as a station number, so the file counts as faulty and the dialog
    // follows the box.
    FileWriteBytes(Settings.File("IniStn.txt"), "0\r\n");
    int depthWhileOpen = -1;
    std::string caption;
    bool stayedOnZero = false;
    DriveNextDialog([&](HWND dialog) {
        depthWhileOpen = TheState->ModalDialogDepth;
        caption = WindowText(dialog);
        HWND edit = GetDlgItem(dialog, IDD_STATION);
        // Collapses the selection to a caret after the "0". If the text is found selected later,
        // the refused OK must have done it.
        SendMessageA(edit, EM_SETSEL, 1, 1);
        SendMessageA(dialog, WM_COMMAND, IDOK, 0); // "0" is refused and selected again
        // Started at a value the edit cannot give here, so a message without effect would be
        // noticed.
        DWORD start = 99, end = 99;
        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        stayedOnZero = TheGlobal->StationNumber == 0 && start == 0 && end == 1;
        // Selects everything so that the 7 replaces the "0" instead of joining it.
        SendMessageA(edit, EM_SETSEL, 0, -1);
        TypeInto(edit, "7");
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(StationNumberGet(nullptr), 0);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "Faulty station number in file");
    // The depth counts open modal dialogs: 1 while this one is up and, as checked below, back to 0
    // afterwards.
    EXPECT_EQ(depthWhileOpen, 1);
    EXPECT_EQ(caption, "TAVIR - station number");
    EXPECT_TRUE(stayedOnZero);
    EXPECT_EQ(TheState->ModalDialogDepth, 0);
    EXPECT_EQ(TheGlobal->StationNumber, 7);
    EXPECT_EQ(FileBytes(Settings.File("IniStn.txt")), "7\r\n");
}

TEST_F(SettingsTest, StationDialogCancelledWritesNothing) {
    // Cancelling gives -1, leaves the number at 0 and creates no station file, so the next call
    // would have to ask again.
    DriveNextDialog([](HWND dialog) { SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(StationNumberGet(nullptr), -1);
    EXPECT_EQ(TheState->ModalDialogDepth, 0);
    EXPECT_EQ(TheGlobal->StationNumber, 0);
    EXPECT_EQ(GetFileAttributesA(Settings.File("IniStn.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SettingsTest, StationFileThatCannotBeCreatedStillKeepsTheNumber) {
    // A folder named IniStn.txt: the file can be neither read nor created.
    ASSERT_TRUE(CreateDirectoryA(Settings.File("IniStn.txt").c_str(), nullptr));
    // Both replies are queued before the call. The first answers the box shown before the dialog,
    // the second the one shown when the number is to be stored.
    BoxReplyPush("2"); // Cancel the open box
    DriveNextDialog([](HWND dialog) {
        // The dialog opens with its "0" selected, so the typed digit replaces it.
        TypeInto(GetDlgItem(dialog, IDD_STATION), "3");
        SendMessageA(dialog, WM_CLOSE, 0, 0); // closing acts as OK
    });
    BoxReplyPush("2"); // Cancel the create box
    // Still a success: the number is kept in memory for this run even though it could not be
    // stored.
    EXPECT_EQ(StationNumberGet(nullptr), 0);
    EXPECT_EQ(TheGlobal->StationNumber, 3);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[0].Text, "Unable to open file");
    EXPECT_EQ(BoxesShown()[1].Text, "Unable to create file");
    RemoveDirectoryA(Settings.File("IniStn.txt").c_str());
}

// The station edit driven as a modeless dialog with the same procedure.
TEST_F(SettingsTest, StationEditFiltersTypingAndKeepsTheCaret) {
    // Handed to the dialog procedure by address, so it must outlive the dialog.
    StationBoxState state{};
    // A modeless dialog returns at once, which lets the test look at the edit between two keys
    // without a timer.
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "STATIONBOX", nullptr,
                                     DialogStation, reinterpret_cast<LPARAM>(&state));
    ASSERT_NE(dialog, nullptr);
    HWND edit = GetDlgItem(dialog, IDD_STATION);
    EXPECT_EQ(WindowText(edit), "0");
    DWORD start = 99, end = 99;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 1u);
    EXPECT_EQ(Beeps, 0); // the dialog's own "0" is not checked

    // The 1 replaces the selected "0"; the letter is then cut again with one beep.
    TypeInto(edit, "12a");
    EXPECT_EQ(WindowText(edit), "12");
    EXPECT_EQ(Beeps, 1);
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u);

    // A letter typed in the middle cuts the text there.
    TypeInto(edit, "34");
    // The text is "1234" with the caret after the 1. Typing x makes "1x234", and the filter cuts
    // from the x on, leaving "1".
    SendMessageA(edit, EM_SETSEL, 1, 1);
    TypeInto(edit, "x");
    EXPECT_EQ(WindowText(edit), "1");
    EXPECT_EQ(Beeps, 2);

    // A digit typed in the middle stays, with the caret after it.
    TypeInto(edit, "56");
    // From "156" with the caret after the 1, the 9 gives "1956". The caret has to be at 2, so a
    // check that accepts the text must not move it to either end.
    SendMessageA(edit, EM_SETSEL, 1, 1);
    TypeInto(edit, "9");
    EXPECT_EQ(WindowText(edit), "1956");
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(Beeps, 2);

    // The help request is recorded, so its command and topic can be compared afterwards.
    SendMessageA(dialog, WM_COMMAND, IDD_HELPBUTTON, 0);
    EXPECT_EQ(HelpLastRequest().Command, HelpDisplayContext);
    EXPECT_EQ(HelpLastRequest().Data, 4101u);

    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(TheGlobal->StationNumber, 1956);
    // The test created this modeless dialog and so destroys it itself.
    DestroyWindow(dialog);
}

TEST_F(SettingsTest, StationNumberBeyondAnIntIsRefused) {
    // Larger than 2147483647, the greatest int. It has to be refused like a faulty entry, not
    // wrapped or cut to some other number.
    FileWriteBytes(Settings.File("IniStn.txt"), "99999999999\r\n");
    DriveNextDialog([](HWND dialog) { SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(StationNumberGet(nullptr), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "Faulty station number in file");
}

// ---- Options commands ----------------------------------------------------------
TEST_F(SettingsTest, OptionsCommandRereadsAndRewritesTheSettings) {
    FileWriteBytes(SettingsPath(), "UseDirectEdit=Yes\r\n");
    // An unknown command must not touch the file: a rewrite would have added the keys missing
    // here.
    ChooseProgramOrFolder(nullptr, 9999); // not an options command
    EXPECT_EQ(FileBytes(SettingsPath()), "UseDirectEdit=Yes\r\n");

    const std::string program = Settings.File("editor.exe");
    FileWriteBytes(program, "");
    std::string title;
    DriveNextDialog([&](HWND dialog) {
        title = WindowText(dialog);
        SetDlgItemTextA(dialog, cmb13, program.c_str()); // the file name box
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    // Blocks until the armed action has filled in the name and pressed OK.
    ChooseProgramOrFolder(nullptr, IDM_OPEDIT);
    EXPECT_EQ(title, "Program for edit");
    const std::string folder = Settings.Path();
    std::string expected = DefaultsText(folder);
    // The lengths 16 and 22 are those of the texts being replaced. The Yes comes from the file
    // written above, so finding it here proves that the command read the settings before writing
    // them all out.
    expected.replace(expected.find("UseDirectEdit=No"), 16, "UseDirectEdit=Yes");
    expected.replace(expected.find("UseForEdit=notepad.exe"), 22, "UseForEdit=" + program);
    EXPECT_EQ(FileBytes(SettingsPath()), expected);
}

// The browser's own callback: when the shell says the dialog is up it preselects
// the setting of the folder being chosen, and every change of selection names
// the folder on the status line. Driven with a window that records what it is
// sent, so nothing waits for the shell to fill its tree.
std::vector<std::pair<UINT, std::string>> BrowserMessages;

// Keeps the two messages the callback sends and answers them with 0; all others get default
// handling. The text is copied at once, because the sender's pointer need not stay valid after the
// call.
LRESULT CALLBACK BrowserRecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == BFFM_SETSELECTIONA || message == BFFM_SETSTATUSTEXTA) {
        // For a selection, TRUE in wParam says that lParam is a path; otherwise it is an item list
        // and must not be read as text.
        const bool isPath = message == BFFM_SETSTATUSTEXTA || wParam == TRUE;
        BrowserMessages.emplace_back(message,
                                     isPath ? reinterpret_cast<const char*>(lParam) : "(pidl)");
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void BrowserRecorderRegister() {
    WNDCLASSA recorderClass{};
    recorderClass.lpfnWndProc = BrowserRecorderProc;
    recorderClass.hInstance = GetModuleHandleA(nullptr);
    recorderClass.lpszClassName = "BrowserRecorder";
    RegisterClassA(&recorderClass); // a second registration fails harmlessly
}

TEST_F(SettingsTest, FolderBrowserCallbackPreselectsTheSettingAndNamesTheSelection) {
    BrowserRecorderRegister();
    // Never shown: it exists to receive the messages sent to it.
    HWND recorder = CreateWindowA("BrowserRecorder", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(recorder, nullptr);
    lstrcpyA(ProjectsFolderSetting, "C:\\Surveys");
    lstrcpyA(PrintStyleFolderSetting, "C:\\Styles");

    const struct {
        // The callback's own parameter decides which setting is preselected: 1 for projects, 2 for
        // print styles. The two folders differ, so a mix-up would show.
        LPARAM Which;
        const char* Expected;
    } starts[] = {{1, "C:\\Surveys"}, {2, "C:\\Styles"}};
    for (const auto& start : starts) {
        BrowserMessages.clear();
        EXPECT_EQ(BrowseFolderCallback(recorder, BFFM_INITIALIZED, 0, start.Which), 0);
        ASSERT_EQ(BrowserMessages.size(), 1u) << start.Which;
        EXPECT_EQ(BrowserMessages[0].first, static_cast<UINT>(BFFM_SETSELECTIONA));
        EXPECT_EQ(BrowserMessages[0].second, start.Expected);
    }

    ScratchFolder chosen;
    // The folder has to exist for the shell to turn its path into an item list. The test owns that
    // list and frees it after the call.
    LPITEMIDLIST item = ILCreateFromPathA(chosen.Path().c_str());
    ASSERT_NE(item, nullptr);
    BrowserMessages.clear();
    BrowseFolderCallback(recorder, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(item), 1);
    ILFree(item);
    ASSERT_EQ(BrowserMessages.size(), 1u);
    EXPECT_EQ(BrowserMessages[0].first, static_cast<UINT>(BFFM_SETSTATUSTEXTA));
    // Compared without regard to case, since the shell may return the path with different
    // capitals.
    EXPECT_EQ(lstrcmpiA(BrowserMessages[0].second.c_str(), chosen.Path().c_str()), 0)
        << BrowserMessages[0].second;
    DestroyWindow(recorder);
}

// The browser as BrowseFolder shows it, played by a stand-in: it calls the
// callback BrowseFolder installed as the shell does when the dialog is up,
// then returns the folder the "user" picked.
struct BrowserPlay {
    // Title and Preselected are filled in by the played browser; Picked is set by the test
    // beforehand.
    std::string Title;
    std::string Preselected;
    std::string Picked; // empty: the user cancels
};
// Global because the browser is reached through a plain function pointer, which cannot carry
// anything captured.
BrowserPlay Play;

LPITEMIDLIST WINAPI PlayedBrowser(LPBROWSEINFOA browse) {
    Play.Title = browse->lpszTitle;
    HWND recorder = CreateWindowA("BrowserRecorder", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    BrowserMessages.clear();
    browse->lpfn(recorder, BFFM_INITIALIZED, 0, browse->lParam);
    DestroyWindow(recorder);
    // Preselected stays empty unless the callback sent exactly one message and that was a
    // selection, so a missing or extra message makes the comparison in the test fail.
    if (BrowserMessages.size() == 1 && BrowserMessages[0].first == BFFM_SETSELECTIONA)
        Play.Preselected = BrowserMessages[0].second;
    // Null is how the shell reports a cancelled browser. Otherwise the caller receives an item
    // list, as from the shell itself.
    return Play.Picked.empty() ? nullptr : ILCreateFromPathA(Play.Picked.c_str());
}

TEST_F(SettingsTest, FolderBrowsersStartAtTheirSettingAndStoreThePick) {
    // Registered first, because the played browser creates a window of this class.
    BrowserRecorderRegister();
    ScratchFolder projects, styles, picked;
    FileWriteBytes(SettingsPath(), "ProjectDirectory=" + projects.Path() +
                                       "\r\nPrintStyleDirectory=" + styles.Path() + "\r\n");
    // A global hook, so it must be put back at the end of the test.
    BrowseFolderShow = PlayedBrowser;
    const struct {
        int Command;
        const char* Title;
        const std::string& Start;
        const char* Key;
    } browsers[] = {
        {IDD_OPDIREC, "TAVIR - initial folder for project searches", projects.Path(),
         "ProjectDirectory="},
        {IDM_OPPRS, "TAVIR - initial folder for print style (PRS) searches", styles.Path(),
         "PrintStyleDirectory="},
    };
    for (const auto& browser : browsers) {
        SCOPED_TRACE(browser.Title);
        // Clears the results of the previous browser, which could otherwise satisfy the checks for
        // this one.
        Play = {};
        Play.Picked = picked.Path();
        ChooseProgramOrFolder(nullptr, browser.Command);
        EXPECT_EQ(Play.Title, browser.Title);
        EXPECT_EQ(Play.Preselected, browser.Start);
        const char* stored =
            browser.Command == IDM_OPPRS ? PrintStyleFolderSetting : ProjectsFolderSetting;
        // The pick has to arrive in two places: the setting in memory here and, under its own key,
        // the file below.
        EXPECT_EQ(lstrcmpiA(stored, picked.Path().c_str()), 0) << stored;
        EXPECT_NE(FileBytes(SettingsPath()).find(browser.Key + std::string(stored) + "\r\n"),
                  std::string::npos);
    }

    // Cancelled, the setting stays as it was.
    Play = {};
    // The loop stored the picked folder as project folder. The file is written afresh so that a
    // start folder different from that one can be recognised.
    FileWriteBytes(SettingsPath(), "ProjectDirectory=" + projects.Path() + "\r\n");
    ChooseProgramOrFolder(nullptr, IDD_OPDIREC);
    EXPECT_EQ(Play.Preselected, projects.Path());
    EXPECT_STREQ(ProjectsFolderSetting, projects.Path().c_str());
    // The next test needs the shell's real browser again.
    BrowseFolderShow = SHBrowseForFolderA;
}

// The shell's own browser opens with the title and, cancelled, changes nothing.
TEST_F(SettingsTest, ShellFolderBrowserOpensAndCancels) {
    ScratchFolder projects;
    FileWriteBytes(SettingsPath(), "ProjectDirectory=" + projects.Path() + "\r\n");
    bool titled = false;
    DriveNextDialog([&](HWND dialog) {
        // The title is the text of a child control, not the window caption, so each direct child
        // is looked at.
        for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT))
            titled = titled || WindowText(child) == "TAVIR - initial folder for project searches";
        // Cancelling ends the browser's modal loop; the setting read from the file has to be
        // unchanged afterwards.
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    ChooseProgramOrFolder(nullptr, IDD_OPDIREC);
    EXPECT_TRUE(titled);
    EXPECT_STREQ(ProjectsFolderSetting, projects.Path().c_str());
}
} // namespace
