/*
 * Checks how the program starts: the file name taken from the command line, the project folder,
 * the defaults an edition puts into the global records, the table of modeless windows, the routing
 * of keys in the message loop, and whole runs of TavirWinMain. TheGlobal, TheState, TheHandles and
 * TestEditionCode outlive a single test, so the fixtures zero the records before a test, and the
 * one whose tests change the edition code puts it back. Message boxes are recorded: a test calls
 * BoxesReset, acts, and then reads BoxesShown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Edition.h"
#include "core/ExitCodes.h"
#include "core/GlobalRecord.h"
#include "core/Placeholders.h"
#include "app/Startup.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"

namespace {
// A quoted name ends at its closing quote, so the word after it is dropped; without a closing
// quote it runs to the end of the line. An unquoted name keeps its inner blank and loses only the
// trailing ones, and a line of blanks counts as no name.
TEST(CommandLineFileTest, QuotedAndUnquotedLines) {
    struct Case {
        const char* Line;
        const char* Expected;
    } cases[] = {
        {"\"C:\\Jobs\\My Job.kif\" extra", "C:\\Jobs\\My Job.kif"},
        {"C:\\Jobs\\My Job.kif   ", "C:\\Jobs\\My Job.kif"},
        {"\"C:\\Jobs\\Open.kif", "C:\\Jobs\\Open.kif"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        char out[PathBufferSize];
        CommandLineFileTake(c.Line, out, sizeof out);
        EXPECT_STREQ(out, c.Expected) << c.Line;
    }
}

TEST(CommandLineFileTest, LongLineIsCutToTheField) {
    const std::string line(400, 'a');
    char out[PathBufferSize + 8];
    // The eight spare bytes are filled with 'z' so that a write past the given size shows: 400
    // characters must come out as 260 and a terminator, with the byte at PathBufferSize untouched.
    std::memset(out, 'z', sizeof out);
    CommandLineFileTake(line.c_str(), out, PathBufferSize);
    EXPECT_EQ(std::string(out).size(), 260u);
    EXPECT_EQ(out[PathBufferSize], 'z');
}

TEST(ProjectFolderTest, DriveRootLosesItsBackslash) {
    char out[PathBufferSize];
    ProjectFolderFromCurrent("C:\\", out, sizeof out);
    EXPECT_STREQ(out, "C:");
    ProjectFolderFromCurrent("C:\\Projects", out, sizeof out);
    EXPECT_STREQ(out, "C:\\Projects");
    // A lone backslash has no drive in front of it and must stay, or the folder would become an
    // empty string.
    ProjectFolderFromCurrent("\\", out, sizeof out);
    EXPECT_STREQ(out, "\\");
}

class GlobalRecordTest : public testing::Test {
  protected:
    void SetUp() override { GlobalRecordsZero(); }
    // The edition code is not part of the zeroed records, so the 21 set by the report test would
    // otherwise reach later tests, which expect 31.
    void TearDown() override { TestEditionCode = 31; }
};

TEST_F(GlobalRecordTest, DefaultsOfTheDataInputEdition) {
    EXPECT_EQ(ProjectDefaultsSet(TheGlobal), 31);
    const GlobalRecord& g = *TheGlobal;
    EXPECT_EQ(g.SerialStart, 1);
    EXPECT_EQ(g.SerialWidth, 5);
    EXPECT_EQ(g.CardStart, 6);
    EXPECT_EQ(g.CardWidth, 2);
    EXPECT_EQ(g.RecordLength, 80);
    EXPECT_EQ(g.CardTypes[0], 1);
    // ASSERT stops at the first wrong entry, so one fault in the table does not print a line for
    // each entry after it.
    for (int i = 1; i < CardTypeCount; ++i)
        ASSERT_EQ(g.CardTypes[i], 0) << i;
    EXPECT_STREQ(g.CodeOrder, "1234567890");
    // The switches are read by count, not up to a terminator. The expected text is 20 characters
    // long, blanks included, so a switch that moves by one place fails as surely as a wrong
    // letter.
    EXPECT_EQ(std::string(g.ProjectSwitches, ProjectSwitchCount), "      AQ E S F      ");
    EXPECT_EQ(g.ControlLineCodes['Q' - 'A'], 201);
    EXPECT_EQ(g.KLineCodes['B' - 'A'], 301);
    EXPECT_EQ(g.LineStartCodes['Z' - 'A'], 99);
    // The -1 for 'A' is a stored code and differs from the 0 of a letter that has none, so code
    // reading this table must keep the two apart.
    EXPECT_EQ(g.LineStartCodes['A' - 'A'], -1);
    // A letter without a code reads 0.
    EXPECT_EQ(g.ControlLineCodes['B' - 'A'], 0);
    EXPECT_EQ(g.LineStartCodes['W' - 'A'], 0);
    EXPECT_EQ(g.Page.Width, 78);
    EXPECT_EQ(g.Page.EmptyLines, 0);
    EXPECT_EQ(TheState->MasterTextForm, 1);
}

TEST_F(GlobalRecordTest, DefaultsOfTheReportEdition) {
    // The edition must be set before the defaults are asked for, because ProjectDefaultsSet picks
    // them by it and returns the code it used.
    TestEditionCode = 21;
    EXPECT_EQ(ProjectDefaultsSet(TheGlobal), 21);
    // SetUp zeroed the record, so these zeros show that the 1, 2 and 1 of the data-input edition
    // were not put in.
    EXPECT_EQ(TheGlobal->SerialStart, 0);
    EXPECT_EQ(TheGlobal->CardWidth, 0);
    EXPECT_EQ(TheGlobal->CardTypes[0], 0);
    EXPECT_EQ(TheGlobal->ProjectSwitches[2], 'M');
}

TEST(PlaceholderTest, OtherEditionsFeaturesDoNothing) {
    EXPECT_EQ(SampleBuild(nullptr, nullptr), -1);
    EXPECT_EQ(EntryCopy(), -1);
    // This call answers 0 where the other four answer -1, so a caller cannot treat all of these
    // results alike.
    EXPECT_EQ(ProjectExport(nullptr, 107), 0);
    EXPECT_EQ(MakeReportScript(nullptr, nullptr, 0), -1);
    EXPECT_EQ(TablesWindowProc(nullptr, WM_PAINT, 0, 0), -1);
}

class ModelessTableTest : public testing::Test {
  protected:
    void SetUp() override {
        GlobalRecordsZero();
        BoxesReset();
    }
    // Makes distinct values that are not null, such as 0x1001 for 1, without creating windows.
    // Widening to INT_PTR first gives the cast an integer of pointer size.
    static HWND Fake(int n) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1000 + n)); }
};

TEST_F(ModelessTableTest, TheHundredAndEleventhWindowIsRefused) {
    for (int i = 0; i < ModelessWindowMax; ++i)
        ASSERT_EQ(AddWindowToList(nullptr, Fake(i), 100, 0), 0);
    // The table is full by now: the refusal must leave the count at its maximum and show one box.
    EXPECT_EQ(AddWindowToList(nullptr, Fake(999), 100, 0), -1);
    EXPECT_EQ(TheState->ModelessCount, ModelessWindowMax);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text,
              "Unable to open another window because too many are open already.");
}

// Window 1 is listed twice, and the kinds 100, 101 and 102 tell the entries apart. Removing it
// once takes the entry of kind 100, moves the others up, and leaves window 1 with kind 102 at the
// end.
TEST_F(ModelessTableTest, RemovingKeepsTheOrderAndLaterDuplicates) {
    AddWindowToList(nullptr, Fake(1), 100, 0);
    AddWindowToList(nullptr, Fake(2), 101, 1);
    AddWindowToList(nullptr, Fake(1), 102, 0);
    EXPECT_EQ(DelWindowFromList(nullptr, Fake(1)), 0);
    ASSERT_EQ(TheState->ModelessCount, 2);
    EXPECT_EQ(TheState->Modeless[0].hwnd, Fake(2));
    EXPECT_EQ(TheState->Modeless[1].hwnd, Fake(1));
    EXPECT_EQ(TheState->Modeless[1].Kind, 102);
    // A window that is not listed gives -1 and a box that starts with the function's name; rfind
    // with position 0 tests only the start of the text.
    EXPECT_EQ(DelWindowFromList(nullptr, Fake(7)), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text.rfind("DelWindowFromList\r", 0), 0u);
}

// The loop's routing, with real windows under the test display.
class LoopTest : public testing::Test {
  protected:
    void SetUp() override {
        GlobalRecordsZero();
        TheHandles.hAccelInput = LoadAcceleratorsA(GetModuleHandleA(nullptr), "ACCELINPUT");
        window = CreateWindowExA(0, "STATIC", "data", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
        // Puts Recorder in front of the window's own procedure, so what LoopDispatch delivers can
        // be read back from the two lists.
        original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Recorder)));
        // The lists are static and would still hold the messages of the test before.
        commands.clear();
        keys.clear();
    }
    void TearDown() override {
        DestroyWindow(window);
        DestroyAcceleratorTable(TheHandles.hAccelInput);
    }
    // Notes commands and key presses, then passes every message on so that the window keeps
    // working. An accelerator's WM_COMMAND carries 1 in its high word, so only the low word is
    // compared with a command number.
    static LRESULT CALLBACK Recorder(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COMMAND)
            commands.push_back(LOWORD(wParam));
        if (message == WM_KEYDOWN)
            keys.push_back(static_cast<int>(wParam));
        return CallWindowProcA(original, hwnd, message, wParam, lParam);
    }
    void SendKey(int key) {
        // The message is built by hand and given straight to LoopDispatch, so nothing else waiting
        // in the queue can come between.
        MSG message{window, WM_KEYDOWN, static_cast<WPARAM>(key), 0x00580001, 0, {}};
        LoopDispatch(&message);
    }
    HWND window = nullptr;
    // These are static because Windows calls Recorder as a plain function, without a fixture
    // object.
    static inline WNDPROC original = nullptr;
    static inline std::vector<int> commands;
    static inline std::vector<int> keys;
};

TEST_F(LoopTest, AcceleratorsOnlyWithADataWindowAndNoModalDialog) {
    // Without this check a table that failed to load would let the first part pass for the wrong
    // reason.
    ASSERT_NE(TheHandles.hAccelInput, nullptr);
    // No data window open: F12 is dispatched as an ordinary key.
    SendKey(VK_F12);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(keys, std::vector<int>{VK_F12});

    TheState->hwndDataWindow = window;
    TheState->DataWindowCount = 1;
    keys.clear();
    SendKey(VK_F12);
    EXPECT_EQ(commands, std::vector<int>{IDM_SAVESERIAL});
    // The accelerator uses the key up: F12 arrives as a command and must not arrive as a key press
    // too.
    EXPECT_TRUE(keys.empty());

    // A modal data dialog is up: no accelerator at all.
    TheState->ModalDialogDepth = 1;
    commands.clear();
    SendKey(VK_F12);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(keys, std::vector<int>{VK_F12});
}

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    // TRUE for WM_INITDIALOG lets Windows set the first focus; FALSE for the rest leaves it to the
    // default handling.
    return message == WM_INITDIALOG;
}

TEST_F(LoopTest, ModelessDialogsGetDialogKeysFromKindHundred) {
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "STATIONBOX", nullptr,
                                     PlainDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND edit = GetDlgItem(dialog, IDD_STATION);
    SetForegroundWindow(dialog);
    // Puts the focus on the edit before each Tab, so both kinds start from the same state, and
    // returns the control that has the focus afterwards.
    auto tabTo = [&](HWND target) {
        SetFocus(edit);
        MSG message{target, WM_KEYDOWN, VK_TAB, 0x000F0001, 0, {}};
        LoopDispatch(&message);
        return GetFocus();
    };
    // Kind 99 only lists the dialog: the Tab goes to the edit as a key.
    AddWindowToList(nullptr, dialog, 99, 0);
    EXPECT_EQ(tabTo(edit), edit);
    // Kind 100 gets dialog keys: the Tab moves the focus on.
    TheState->Modeless[0].Kind = 100;
    EXPECT_NE(tabTo(edit), edit);
    // A listed window that no longer exists is skipped.
    DestroyWindow(dialog);
    MSG message{window, WM_KEYDOWN, VK_TAB, 0x000F0001, 0, {}};
    LoopDispatch(&message);
    EXPECT_EQ(keys, std::vector<int>{VK_TAB});
}

// The data-input edition starts, shows its maximised data window and ends
// cleanly when the window is closed.
TEST(StartupTest, DataInputEditionRunsAndClosesCleanly) {
    ScratchFolder folder;
    SetCurrentDirectoryA(folder.Path().c_str());
    // These are static because a lambda passed as a timer procedure cannot capture locals.
    static HWND seen;
    static char title[64];
    static BOOL zoomed;
    seen = nullptr;
    // A timer without a window is served by whichever message loop runs next, here the one inside
    // TavirWinMain, which would otherwise wait for a user.
    SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR id, DWORD) {
        // Such a timer repeats until it is killed and would fire again in later loops.
        KillTimer(nullptr, id);
        seen = TheGlobal->hwndMain;
        GetWindowTextA(seen, title, sizeof title);
        zoomed = IsZoomed(seen);
        // Posted, not sent, so the window closes from the loop after this callback has returned.
        PostMessageA(seen, WM_CLOSE, 0, 0);
    });
    const int code = TavirWinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""),
                                  SW_SHOWDEFAULT);
    EXPECT_EQ(code, 0);
    ASSERT_NE(seen, nullptr);
    EXPECT_STREQ(title, "TAVIR 64 Data");
    EXPECT_TRUE(zoomed);
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_EQ(TheState->DataWindowCount, 0);
    EXPECT_STREQ(TheGlobal->ShortVersion, "25.1");
    EXPECT_STREQ(TheGlobal->FullVersion, "25.1h");
    EXPECT_EQ(TheGlobal->EditionCode, 31);
    EXPECT_EQ(TheGlobal->EngineState, nullptr);
    WNDCLASSA windowClass;
    // The start registers the window class its edition needs and leaves those of the tables and
    // project windows out.
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), DataWindowClass, &windowClass));
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), TablesWindowClass, &windowClass));
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), ProjectWindowClassMenus, &windowClass));
    // Windows does not remove a folder that is a process's current directory, so the test leaves
    // the scratch folder before its object is destroyed.
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    SetCurrentDirectoryA(temp);
}

// A start that fails ends the program with the exit code of a failed
// start, not the 0 of a user's exit, once the box that says why was shown:
// a script that starts the program can tell the two apart.
TEST(StartupTest, AFailedStartEndsWithItsOwnExitCode) {
    ScratchFolder folder;
    SetCurrentDirectoryA(folder.Path().c_str());
    // This file opens but holds only a line end, so the start fails at a later step than with the
    // missing file.
    FileWriteBytes(folder.File("Empty.kif"), "\r\n");
    struct Case {
        const char* CommandLine;
        const char* BoxHas;
    } cases[] = {
        {"Missing.kif", "Unable to open the above file."},
        {"Empty.kif", "has no file name after \"InputDataFile=\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CommandLine);
        BoxesReset();
        const int code = TavirWinMain(GetModuleHandleA(nullptr), nullptr,
                                      const_cast<char*>(c.CommandLine), SW_SHOWDEFAULT);
        EXPECT_EQ(code, ExitStartFailed);
        // The texts are joined because the test does not fix which box carries the path and which
        // the reason.
        std::string boxes;
        for (const RecordedBox& box : BoxesShown())
            boxes += box.Text + "\n";
        // The command line gives a bare name while the box must show the full path, so the name
        // has to be resolved against the current directory.
        EXPECT_NE(boxes.find(folder.File(c.CommandLine)), std::string::npos) << boxes;
        EXPECT_NE(boxes.find(c.BoxHas), std::string::npos) << boxes;
        EXPECT_EQ(TheState->DataWindowCount, 0);
    }
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    SetCurrentDirectoryA(temp);
}
} // namespace
