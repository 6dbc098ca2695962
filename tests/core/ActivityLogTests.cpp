// The program's folders under the program data folder and the input
// activity log: names and line forms, the folders made step by step, a
// name that tries to leave its folder, the path kept past midnight, and
// each failure's box.
#include <gtest/gtest.h>

#include <string>

#include "core/ActivityLog.h"
#include "core/FileLayer.h"
#include "support/TestSupport.h"

namespace {
// The clock is set as a plain function, so its time lives outside the fixture; a test moves time
// on by assigning to it.
SYSTEMTIME FixedNow;
void FixedClock(SYSTEMTIME* now) {
    *now = FixedNow;
}

SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second) {
    // The braces zero the weekday and milliseconds, which are not filled in below.
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    return t;
}

class ActivityLogTest : public testing::Test {
  protected:
    void SetUp() override {
        char old[MAX_PATH] = "";
        // A result of 0 means there was no value; TearDown then removes the variable instead of
        // leaving an empty one.
        hadRoot = GetEnvironmentVariableA("PROGRAMDATA", old, sizeof old) > 0;
        oldRoot = old;
        // Every folder the code makes now lands in the scratch folder and not in the machine's
        // real program data.
        SetEnvironmentVariableA("PROGRAMDATA", scratch.Path().c_str());
        SetLocalClock(FixedClock);
        // Two seconds before midnight, so a small step of the clock changes the date.
        FixedNow = At(2026, 3, 7, 23, 59, 58);
        BoxesReset();
    }
    void TearDown() override {
        SetEnvironmentVariableA("PROGRAMDATA", hadRoot ? oldRoot.c_str() : nullptr);
        SetLocalClock(nullptr);
        // A test that stops early at an ASSERT could leave the write failure armed for the next
        // one.
        FileFailWriteAfter(-1, 0);
    }
    ScratchFolder scratch;
    bool hadRoot = false;
    std::string oldRoot;
};

TEST_F(ActivityLogTest, LineAndFileNameForms) {
    // The line has a two-digit year and the file name a four-digit one; single digits are padded,
    // so 9:05:01 reads 09:05:01 and names sort by date.
    EXPECT_EQ(ActivityLogLine(At(2026, 3, 7, 9, 5, 1), "Dial", "12 345"),
              "26/03/07 09:05:01 [Dial] 12 345\r\n");
    EXPECT_EQ(ActivityLogName(At(2026, 3, 7, 9, 5, 1), "ann"), "2026 03\\2026 03 07 ann.log");
}

// Characters that would split or break a path become underscores one for one, as in "a/b:c". The
// two climbs of "..\..\Windows" give four underscores, and a name of dots or nothing still gives a
// usable folder, "_".
TEST_F(ActivityLogTest, StudyNamesStayOneFolder) {
    struct Case {
        const char* name;
        const char* folder;
    } cases[] = {{"Brand 2026", "Brand 2026"},
                 {"..\\..\\Windows", "____Windows"},
                 {"a/b:c", "a_b_c"},
                 {"Q1?<all>|\"x\"*", "Q1__all___x__"},
                 {"..", "_"},
                 {".", "_"},
                 {"", "_"}};
    for (const Case& c : cases)
        EXPECT_EQ(FolderNameSafe(c.name), c.folder) << c.name;
}

TEST_F(ActivityLogTest, FoldersAreMadeStepByStep) {
    const char* names[] = {"DataBackup", "Study"};
    char out[MAX_PATH];
    ASSERT_EQ(ProgramDataFolder(names, 2, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), scratch.File("Kelbo Ltd\\DataBackup\\Study"));
    EXPECT_NE(GetFileAttributesA(out), INVALID_FILE_ATTRIBUTES);
    // Made again: the folders are there already.
    EXPECT_EQ(ProgramDataFolder(names, 2, out, sizeof out), 0);

    // A name that climbs out fails its own step and makes nothing outside.
    const char* climbing[] = {"DataBackup", "..\\..\\Escaped"};
    // The result names the step that failed: 1 for no program data folder, 3 for the first name, 4
    // for the second. DataBackup exists here, so the climbing name is the one refused.
    EXPECT_EQ(ProgramDataFolder(climbing, 2, out, sizeof out), 4);
    // Two levels up from DataBackup is the scratch folder itself, so that is where the folder
    // would have appeared.
    EXPECT_EQ(GetFileAttributesA(scratch.File("Escaped").c_str()), INVALID_FILE_ATTRIBUTES);
    // A file standing where a folder must go.
    FileWriteBytes(scratch.File("Kelbo Ltd\\Blocked"), "x");
    const char* blocked[] = {"Blocked"};
    EXPECT_EQ(ProgramDataFolder(blocked, 1, out, sizeof out), 3);

    SetEnvironmentVariableA("PROGRAMDATA", nullptr);
    EXPECT_EQ(ProgramDataFolder(names, 2, out, sizeof out), 1);
}

// The path buffer carries the session. Empty, it is filled from the clock and the user name;
// filled, it is used as it stands, so the line of 8 March goes into the file of 7 March.
TEST_F(ActivityLogTest, SessionGoesOnInOneFilePastMidnight) {
    char path[MAX_PATH] = "";
    ASSERT_EQ(ActivityLogAppend(path, sizeof path, "ann", "Open", "Data.asc"), 0);
    EXPECT_EQ(std::string(path), scratch.File("Kelbo Ltd\\InputLogs\\2026 03\\2026 03 07 ann.log"));
    FixedNow = At(2026, 3, 8, 0, 0, 3);
    ASSERT_EQ(ActivityLogAppend(path, sizeof path, "ann", "Close", "records 2"), 0);
    EXPECT_EQ(FileBytes(path), "26/03/07 23:59:58 [Open] Data.asc\r\n"
                               "26/03/08 00:00:03 [Close] records 2\r\n");
    // A new session of the next day starts the next day's file.
    char next[MAX_PATH] = "";
    ASSERT_EQ(ActivityLogAppend(next, sizeof next, "ann", "Open", "Data.asc"), 0);
    EXPECT_EQ(std::string(next), scratch.File("Kelbo Ltd\\InputLogs\\2026 03\\2026 03 08 ann.log"));
    EXPECT_TRUE(BoxesShown().empty());
}

// Each round blocks one step further along by putting a file where a folder belongs, then clears
// it and makes the real folder so that the next round gets past it. The order of the rounds is
// therefore the order of the expected boxes.
TEST_F(ActivityLogTest, FailuresShowTheirBoxAndGiveMinusOne) {
    char path[MAX_PATH] = "";
    FileWriteBytes(scratch.File("Kelbo Ltd"), "a file, not a folder");
    EXPECT_EQ(ActivityLogAppend(path, sizeof path, "ann", "Open", "x"), -1);
    DeleteFileA(scratch.File("Kelbo Ltd").c_str());
    CreateDirectoryA(scratch.File("Kelbo Ltd").c_str(), nullptr);
    FileWriteBytes(scratch.File("Kelbo Ltd\\InputLogs"), "x");
    EXPECT_EQ(ActivityLogAppend(path, sizeof path, "ann", "Open", "x"), -1);
    DeleteFileA(scratch.File("Kelbo Ltd\\InputLogs").c_str());
    CreateDirectoryA(scratch.File("Kelbo Ltd\\InputLogs").c_str(), nullptr);
    FileWriteBytes(scratch.File("Kelbo Ltd\\InputLogs\\2026 03"), "x");
    EXPECT_EQ(ActivityLogAppend(path, sizeof path, "ann", "Open", "x"), -1);
    DeleteFileA(scratch.File("Kelbo Ltd\\InputLogs\\2026 03").c_str());
    ASSERT_EQ(ActivityLogAppend(path, sizeof path, "ann", "Open", "x"), 0);
    // The very next write fails. The log is already open by name, so this reaches the write step
    // and not the folder steps.
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    EXPECT_EQ(ActivityLogAppend(path, sizeof path, "ann", "Open", "y"), -1);
    FileFailWriteAfter(-1, 0);
    std::string kept = path;
    // A path that is already filled skips the folder steps, and a folder cannot be opened as a
    // file, so this call fails at the opening.
    CreateDirectoryA((kept + ".d").c_str(), nullptr);
    std::string folderPath = kept + ".d";
    EXPECT_EQ(ActivityLogAppend(folderPath.data(), static_cast<int>(folderPath.size() + 1), "ann",
                                "Open", "z"),
              -1);
    SetEnvironmentVariableA("PROGRAMDATA", nullptr);
    // An empty path is needed here, since a filled one would not ask for the program data folder.
    char none[MAX_PATH] = "";
    EXPECT_EQ(ActivityLogAppend(none, sizeof none, "ann", "Open", "x"), -1);

    std::vector<std::string> texts;
    for (const RecordedBox& box : BoxesShown())
        texts.push_back(box.Text);
    // Comparing the whole list also proves that each failure showed one box and the successful
    // call none.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Unable to create Kelbo Ltd folder in Program Data",
                         "Unable to create InputLogs folder in Program Data",
                         "Unable to create InputLogs monthly folder in Program Data",
                         "Unable to write to InputLogs file", "Unable to open InputLogs file",
                         "Unable to get Program Data folder"}));
    // The failed "y" left no part of a line behind the good one.
    EXPECT_EQ(FileBytes(path), "26/03/07 23:59:58 [Open] x\r\n");
}
} // namespace
