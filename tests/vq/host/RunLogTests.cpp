// The run log: its line forms in the file, the list and the console, and
// the trimming of the on-screen list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/host/EngineFixture.h"
#include "vq/host/RunLog.h"

namespace {
// Sends lines of different types to the run log and compares three outputs: the UTF-8 file that
// CloseLog returns, the host's printed lines and a real list box. The run mode decides which of
// them receive a line, and the line type decides the prefix. The helpers split the file at CR LF,
// marking an unfinished last line, and read the list through window messages. Tests with a list
// call MakeList before RunLogReset, so that the reset can put its heading line into it.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// MB_ERR_INVALID_CHARS makes the conversion return 0 at a malformed sequence. Empty input also
// gives 0 and so counts as not valid.
bool ValidUtf8(const std::string& bytes) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

std::wstring ListItem(HWND list, int index) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, index, 0);
    // An index outside the list gives a text that no log line has, so the comparison fails
    // readably and no string is sized from LB_ERR.
    if (length == LB_ERR)
        return L"<none>";
    std::wstring text(static_cast<size_t>(length), L'\0');
    // LB_GETTEXT also writes a terminating zero, which lands on the string's own terminator behind
    // its last character.
    SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    return text;
}

int ListCount(HWND list) {
    return static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
}
} // namespace

class RunLogTest : public EngineTest {
  protected:
    void TearDown() override {
        // Destroying the parent window destroys the list box with it.
        if (window_ != nullptr)
            DestroyWindow(window_);
        EngineTest::TearDown();
    }
    HWND MakeList() {
        window_ = TestWindowCreate("run log");
        // Hidden, so that the test does not wait for thousands of repaints.
        ShowWindow(window_, SW_HIDE);
        HWND list = CreateWindowExW(0, L"LISTBOX", L"",
                                    WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_HASSTRINGS |
                                        LBS_NOINTEGRALHEIGHT,
                                    0, 0, 300, 200, window_, nullptr, nullptr, nullptr);
        vq->logList = list;
        return list;
    }
    HWND window_ = nullptr;
};

// A background run: every line goes to the host's line output with its list
// prefix, and to the UTF-8 file, with its mark, with the file prefixes.
TEST_F(RunLogTest, BackgroundRunLineForms) {
    OpenLog(RunModeBackground);
    RunLogReset(vq);
    RunLogStamp(vq);
    RunLogLine(vq, LogInformation, "Z\xFCrich"); // active code page 1252
    RunLogLine(vq, LogDetail, "detail");
    RunLogLine(vq, LogError, "error");
    RunLogLine(vq, LogStamp, "stamp");
    RunLogNumber(vq, LogDetail, "Data lines read", 1234);
    RunLogReal(vq, LogInformation, "Weight", 2.5);
    RunLogLine(vq, LogInformation, "");
    vq->unicodeText = 1;
    RunLogLine(vq, LogInformation, "\xE2\x82\xAC 5"); // UTF-8 engine text
    const std::string bytes = CloseLog();

    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_TRUE(ValidUtf8(bytes.substr(3)));
    const std::vector<std::string> file = Lines(bytes.substr(3));
    // Ten lines from nine calls after the reset: an empty detail line comes before the stamp.
    ASSERT_EQ(file.size(), 10u);
    EXPECT_EQ(file[0], "  ");
    EXPECT_EQ(file[1].substr(0, 8), "= ----- ");
    EXPECT_GT(file[1].size(), 20u);
    EXPECT_EQ(file[2], "  Z\xC3\xBCrich");
    EXPECT_EQ(file[3], "  detail");
    EXPECT_EQ(file[4], ">>error");
    EXPECT_EQ(file[5], "= stamp");
    EXPECT_EQ(file[6], "  Data lines read 1234");
    EXPECT_EQ(file[7], "  Weight 2.500000");
    EXPECT_EQ(file[8], "  ");
    EXPECT_EQ(file[9], "  \xE2\x82\xAC 5");

    const std::vector<std::string>& printed = PrintedLines();
    // One more than in the file, because the heading of a background run is printed but not filed.
    // File line n is therefore printed line n + 1, as with file[4] and printed[5].
    ASSERT_EQ(printed.size(), 11u);
    EXPECT_EQ(printed[0], "\t(background run)");
    EXPECT_EQ(printed[1], " \t");
    EXPECT_EQ(printed[2].substr(0, 8), "=\t----- ");
    EXPECT_EQ(printed[3], "..\tZ\xFCrich");
    EXPECT_EQ(printed[4], " \tdetail");
    EXPECT_EQ(printed[5], ">>\terror");
    EXPECT_EQ(printed[6], "=\tstamp");
    EXPECT_EQ(printed[9], "..\t");
    // The same euro sign is three UTF-8 bytes in the file and the single byte 80 hex of code page
    // 1252 on the host's output.
    EXPECT_EQ(printed[10], "..\t\x80 5");
}

TEST_F(RunLogTest, ProgressWindowRunWritesTheFileOnly) {
    HWND list = MakeList();
    for (int mode : {RunModeProgress, RunModeBatch, RunModeBatchProgress}) {
        OpenLog(mode);
        RunLogReset(vq);
        // Drops what the reset may have printed, so that the check below concerns the error line
        // alone.
        PrintedLines().clear();
        RunLogLine(vq, LogError, "only in the file");
        const std::string bytes = CloseLog();
        EXPECT_EQ(bytes, "\xEF\xBB\xBF>>only in the file\r\n");
        EXPECT_TRUE(PrintedLines().empty());
        // The count stays 1 through all three modes, so a reset also empties the list of the run
        // before.
        ASSERT_EQ(ListCount(list), 1);
        EXPECT_EQ(ListItem(list, 0), L"\t{top}");
    }
}

TEST_F(RunLogTest, InteractiveListIsTrimmedAndTheFileKeepsEverything) {
    HWND list = MakeList();
    OpenLog(RunModeInteractive);
    RunLogReset(vq);
    EXPECT_EQ(ListItem(list, 0), L"\t{background}");
    EXPECT_GT(vq->visibleLogLines, 3);
    for (int i = 1; i <= 2500; ++i)
        RunLogLine(vq, LogInformation, ("line " + std::to_string(i)).c_str());
    // 2500 lines and the heading; nothing has been trimmed yet.
    EXPECT_EQ(ListCount(list), 2501);
    EXPECT_EQ(ListItem(list, 0), L"\t{background}");
    for (int i = 2501; i <= 3000; ++i) {
        RunLogLine(vq, LogInformation, ("line " + std::to_string(i)).c_str());
        ASSERT_LE(ListCount(list), 2502);
    }
    RunLogLine(vq, LogError, "an error");
    EXPECT_EQ(ListItem(list, 0), L">>>> see log file for complete listing");
    // The next test shows a trim taking 250 information lines, fewer than the 500 added above, so
    // this list is trimmed more than once. The notice must still stand in it a single time.
    int notices = 0;
    for (int i = 0; i < ListCount(list); ++i)
        notices += ListItem(list, i) == L">>>> see log file for complete listing";
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(ListItem(list, ListCount(list) - 1), L">>\tan error");
    EXPECT_EQ(ListItem(list, ListCount(list) - 2), L"..\tline 3000");
    // The oldest lines went; those that stay follow each other.
    EXPECT_EQ(ListItem(list, 1), L"\t{background}");
    // Position 7 is the blank before the number in "..\tline 251", which std::stoi skips.
    const int first = std::stoi(ListItem(list, 2).substr(7));
    EXPECT_GT(first, 250);
    for (int i = 2; i < ListCount(list) - 1; ++i)
        ASSERT_EQ(ListItem(list, i), L"..\tline " + std::to_wstring(first + i - 2)) << i;
    // This reads the list's own style bit, which is set even while the parent window is hidden;
    // IsWindowVisible would answer no here.
    EXPECT_TRUE(GetWindowLongW(list, GWL_STYLE) & WS_VISIBLE); // shown again after trimming
    const std::vector<std::string> file = Lines(CloseLog().substr(3));
    ASSERT_EQ(file.size(), 3001u);
    EXPECT_EQ(file[0], "  line 1");
    EXPECT_EQ(file[2999], "  line 3000");
}

// Error lines keep their first 201 and lose the 299 after them.
TEST_F(RunLogTest, TrimmingKeepsTheFirstErrors) {
    HWND list = MakeList();
    vq->runMode = RunModeInteractive;
    RunLogReset(vq);
    for (int i = 1; i <= 1200; ++i)
        RunLogLine(vq, LogError, ("error " + std::to_string(i)).c_str());
    for (int i = 1; i <= 1300; ++i)
        RunLogLine(vq, LogInformation, "info");
    // The heading, 1200 errors and 1300 information lines: the largest count that is not yet
    // trimmed.
    ASSERT_EQ(ListCount(list), 2501);
    RunLogLine(vq, LogInformation, "info"); // the add that trims
    // 1200 errors less the 299 removed. Behind the notice and the heading, error 1 has index 2 and
    // error 201 index 202; index 203 then holds error 201 + 299 + 1 = 501.
    EXPECT_EQ(vq->logLineCounts[LogError], 901);
    EXPECT_EQ(vq->logLineCounts[LogInformation], 1301 - 250);
    EXPECT_EQ(ListItem(list, 0), L">>>> see log file for complete listing");
    EXPECT_EQ(ListItem(list, 2), L">>\terror 1");
    EXPECT_EQ(ListItem(list, 202), L">>\terror 201");
    EXPECT_EQ(ListItem(list, 203), L">>\terror 501");
    EXPECT_EQ(ListCount(list), 2502 + 1 - 250 - 299); // with the notice
}

TEST_F(RunLogTest, ListFollowsNewLinesOnlyWhenShowingItsEnd) {
    HWND list = MakeList();
    vq->runMode = RunModeInteractive;
    RunLogReset(vq);
    for (int i = 0; i < 100; ++i)
        RunLogLine(vq, LogDetail, "x");
    const LRESULT followed = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    // The list is 200 pixels high and shows only part of the 100 lines, so a high top index means
    // that it scrolled along.
    EXPECT_GT(followed, 50);
    // Scrolling back to the top stands for a user reading old lines; the next add must not move
    // the view.
    SendMessageW(list, LB_SETTOPINDEX, 0, 0);
    RunLogLine(vq, LogDetail, "y");
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
}

TEST(RunLogNoEngine, OperationsDoNothing) {
    EXPECT_EQ(RunLogLine(nullptr, LogError, "x"), 0);
    EXPECT_EQ(RunLogAdd(nullptr, LogError, L"x"), 0);
    EXPECT_EQ(RunLogStamp(nullptr), 0);
    EXPECT_EQ(ShowRunStatus(nullptr, 1, "x"), 0);
}
