#include <gtest/gtest.h>

#include "core/GlobalRecord.h"
#include "core/UserProgram.h"
#include "support/TestSupport.h"

namespace {
struct StartRequest {
    std::string Application;
    std::string CommandLine;
};
std::vector<StartRequest> Starts;
int StartResult = 0;

int StartCatch(const char* application, const char* commandLine) {
    Starts.push_back(StartRequest{application, commandLine});
    return StartResult;
}

HWND ViewFrame(const std::string& title) {
    return FindWindowA("TAVIR64View25.1", title.c_str());
}

class UserProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        BoxesReset();
        Starts.clear();
        StartResult = 0;
        TheState->Programs = UserProgramSettings{};
        SetProgramStartHook(StartCatch);
    }
    void TearDown() override {
        SetProgramStartHook(nullptr);
        TheState->Programs = UserProgramSettings{};
    }
    // Opens the file and tells whether the view window showed it (closing
    // that window again).
    bool OpensInViewWindow(const std::string& name, const char* edit = "") {
        const std::string path = folder.File(name);
        FileWriteBytes(path, "text\r\n");
        OpenInUserProgram(nullptr, GetModuleHandleA(nullptr), 0, "C:\\program", "", "", "", edit,
                          "", path.c_str(), &SpreadsheetHintFlag);
        HWND frame = ViewFrame(name);
        if (frame == nullptr)
            return false;
        MessagesPump();
        SendMessageA(frame, WM_COMMAND, 1001, 0);
        MessagesPump();
        return true;
    }
    ScratchFolder folder;
};

TEST_F(UserProgramTest, TheSettingsChooseTheProgram) {
    struct Case {
        const char* Name;
        int DirectCsv;
        const char* CsvProgram;
        int DirectEdit;
        const char* EditProgram;
        const char* Started; // the program started, or null for the view window
    } cases[] = {
        {"a.CsV", 1, "", 0, "", nullptr}, // no CSV program named
        {"b.csv", 1, "C:\\Sheet Tools\\sheet.exe", 1, "C:\\ed.exe", "C:\\Sheet Tools\\sheet.exe"},
        {"c.csv", 0, "C:\\sheet.exe", 1, "C:\\ed.exe", nullptr}, // CSV files never go to the editor
        {"d.txt", 1, "C:\\sheet.exe", 1, "C:\\My Tools\\ed.exe", "C:\\My Tools\\ed.exe"},
        {"e.txt", 0, "", 0, "C:\\ed.exe", nullptr},
        {"f.txt", 0, "", 1, "", nullptr},
    };
    for (const Case& c : cases) {
        Starts.clear();
        TheState->Programs.DirectCsv = c.DirectCsv;
        lstrcpynA(TheState->Programs.CsvProgram, c.CsvProgram, PathBufferSize);
        TheState->Programs.DirectEdit = c.DirectEdit;
        const bool viewed = OpensInViewWindow(c.Name, c.EditProgram);
        EXPECT_EQ(viewed, c.Started == nullptr) << c.Name;
        if (c.Started == nullptr) {
            EXPECT_TRUE(Starts.empty()) << c.Name;
            continue;
        }
        ASSERT_EQ(Starts.size(), 1u) << c.Name;
        // The program is the application; program and file are both quoted.
        EXPECT_EQ(Starts[0].Application, c.Started);
        EXPECT_EQ(Starts[0].CommandLine,
                  std::string("\"") + c.Started + "\" \"" + folder.File(c.Name) + "\"");
    }
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(UserProgramTest, AProgramThatCannotStartFallsBackToTheViewWindowSilently) {
    TheState->Programs.DirectEdit = 1;
    StartResult = -1;
    EXPECT_TRUE(OpensInViewWindow("hooked.txt", "C:\\ed.exe"));
    EXPECT_EQ(Starts.size(), 1u);

    // The real start, of a program that is not there.
    SetProgramStartHook(nullptr);
    EXPECT_TRUE(OpensInViewWindow("real.txt", "C:\\no such folder\\none.exe"));
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(UserProgramTest, ABareProgramNameIsStartedByItsFullPath) {
    ASSERT_EQ(UserProgramStart("notepad.exe", "C:\\x y.txt"), 0);
    ASSERT_EQ(Starts.size(), 1u);
    const std::string& application = Starts[0].Application;
    EXPECT_NE(application.find(":\\"), std::string::npos) << application;
    EXPECT_EQ(lstrcmpiA(application.substr(application.size() - 12).c_str(), "\\notepad.exe"), 0);
    EXPECT_EQ(Starts[0].CommandLine, "\"" + application + "\" \"C:\\x y.txt\"");
}
// The program is started as itself even when its folder has a blank:
// this test program, copied under such a folder, is started with a file
// argument that makes it run no test and end.
TEST_F(UserProgramTest, AProgramInAFolderWithABlankIsStarted) {
    SetProgramStartHook(nullptr);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string tools = folder.File("my tools");
    CreateDirectoryA(tools.c_str(), nullptr);
    const std::string copy = tools + "\\program.exe";
    ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE));
    EXPECT_EQ(UserProgramStart(copy.c_str(), "--gtest_filter=None.None"), 0);
    // The copy can go once the started program has ended.
    WaitUntil([&] { return DeleteFileA(copy.c_str()) != FALSE; }, 60000, 100);
    EXPECT_EQ(GetFileAttributesA(copy.c_str()), INVALID_FILE_ATTRIBUTES);
}
} // namespace
