/*
 * Checks how view files get their names and how a report is written into one. A new file takes the
 * lowest free number from 001 to 999 in its folder. A report goes through ViewReportWrite as
 * ReportOpen, its lines and ReportClose, which shows the finished file in a view window; the calls
 * share the open report, so their order matters. Each test has its own scratch folder as the
 * project folder, and failures are read from the recorded message boxes.
 */
#include <gtest/gtest.h>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "support/TestSupport.h"
#include "view/ViewFiles.h"
#include "view/ViewTestSupport.h"

namespace {
std::string MessageText(unsigned n) {
    char text[1001];
    LoadMessageText(n, text, sizeof text);
    return text;
}

class ViewFilesTest : public testing::Test {
  protected:
    void SetUp() override {
        BoxesReset();
        owner = TestWindowCreate();
        TheGlobal->hwndMain = owner;
        TheGlobal->hInstance = GetModuleHandleA(nullptr);
        lstrcpynA(TheGlobal->ProjectFolder, folder.Path().c_str(), PathBufferSize);
        TheState->Programs = UserProgramSettings{};
    }
    void TearDown() override {
        // Takes off a write failure set by a test. It stands here because TearDown also runs when
        // an ASSERT has ended the test early.
        FileFailWriteAfter(-1, 0);
        DestroyWindow(owner);
        MessagesPump();
        TheGlobal->hwndMain = nullptr;
    }
    ScratchFolder folder;
    HWND owner = nullptr;
};

TEST_F(ViewFilesTest, TheLowestFreeNumberOfTheKindIsTaken) {
    struct Case {
        std::vector<std::string> Files;   // present before the call
        std::vector<std::string> Folders; // folders present before the call
        int Kind;
        std::string Expected;
    } cases[] = {
        {{}, {}, 1, "view001.txt"},
        {{"view001.txt", "view003.txt"}, {}, 1, "view002.txt"},
        {{}, {"view001.txt"}, 1, "view002.txt"}, // a folder of that name counts as taken
        {{"view001.txt"}, {}, 2, "view001.csv"}, // .txt and .csv are numbered apart
        {{"view001.csv"}, {}, 0, "view001.txt"}, // any kind but 2 is a .txt
    };
    for (const Case& c : cases) {
        // A folder for each case, so that files of one case do not take up numbers in the next.
        ScratchFolder here;
        for (const std::string& name : c.Files)
            FileWriteBytes(here.File(name), "x");
        for (const std::string& name : c.Folders)
            CreateDirectoryA(here.File(name).c_str(), nullptr);
        char path[PathBufferSize] = "";
        HANDLE file = ViewFileCreate(owner, here.Path().c_str(), c.Kind, path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.Expected;
        EXPECT_EQ(std::string(path), here.File(c.Expected));
        CloseHandle(file);
    }
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(ViewFilesTest, WithAll999TakenTheUserIsToldAndNothingIsCreated) {
    char name[16];
    for (int i = 1; i <= 999; ++i) {
        std::snprintf(name, sizeof name, "view%03d.txt", i);
        FileWriteBytes(folder.File(name), "");
    }
    char path[PathBufferSize] = "";
    HANDLE file = ViewFileCreate(owner, folder.Path().c_str(), 1, path);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::string(path), folder.File("view???.txt"));
    ASSERT_EQ(BoxesShown().size(), 1u);
    const std::string& text = BoxesShown()[0].Text;
    // A search back from position 0 can match only at the very start, so the result 0 means that
    // the text begins with the path.
    EXPECT_EQ(text.rfind(folder.File("view???.txt") + "\r", 0), 0u) << text;
    EXPECT_NE(text.find(MessageText(MsgFileOpenFailed)), std::string::npos) << text;
    // The csv numbers are still free.
    file = ViewFileCreate(owner, folder.Path().c_str(), 2, path);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

TEST_F(ViewFilesTest, AListingLandsInTheNextFreeViewFileWithTheExactBytes) {
    // Takes number 001, so the report has to go to view002.txt and leave this file as it is.
    FileWriteBytes(folder.File("view001.txt"), "kept");
    ViewReportWrite(TheGlobal, ReportOpen, "ignored");
    // A known string number writes its label, with a colon and the text only if there is text.
    // Numbers below 1 write the text alone, and an unknown one leaves a marker with the number in
    // four digits, 777 as 0777. The texts passed with ReportOpen and ReportClose are not written.
    ViewReportWrite(TheGlobal, ListDataFileName, "");
    ViewReportWrite(TheGlobal, ListDataFileName, "x");
    ViewReportWrite(TheGlobal, 0, "");
    ViewReportWrite(TheGlobal, 0, "caf\xe9 plain");
    ViewReportWrite(TheGlobal, 777, "y");
    ViewReportWrite(TheGlobal, -5, "below one is plain");
    ViewReportWrite(TheGlobal, ReportClose, "ignored");

    const std::string path = folder.File("view002.txt");
    EXPECT_EQ(std::string(ViewReportPath()), path);
    EXPECT_EQ(FileBytes(path), "Data file name\r\n"
                               "Data file name: x\r\n"
                               "\r\n"
                               "caf\xe9 plain\r\n"
                               "!!! string 0777 not found !!!: y\r\n"
                               "below one is plain\r\n");
    EXPECT_EQ(FileBytes(folder.File("view001.txt")), "kept");
    EXPECT_TRUE(BoxesShown().empty());

    // Shown as a temporary listing: the view window discards it on exit.
    HWND frame = ViewFrameFind("view002.txt");
    ASSERT_NE(frame, nullptr);
    MessagesPump();
    EXPECT_EQ(ViewRecordOf(frame)->CloseAction, 2);
    ViewCloseForTest(frame, 1001);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ViewFilesTest, ALineLongerThanTheBufferIsCutAt5000Characters) {
    ViewReportWrite(TheGlobal, ReportOpen, "");
    ViewReportWrite(TheGlobal, 0, std::string(6000, 'a').c_str());
    ViewReportWrite(TheGlobal, ListDataFileName, std::string(6000, 'b').c_str());
    const std::string path = ViewReportPath();
    ViewReportWrite(TheGlobal, ReportClose, "");
    // The limit covers label and text together, but not the line end: the label has 16 characters,
    // so 5000 - 16 = 4984 of the 6000 b are kept.
    const std::string label = "Data file name: ";
    EXPECT_EQ(FileBytes(path), std::string(5000, 'a') + "\r\n" + label +
                                   std::string(5000 - label.size(), 'b') + "\r\n");
    if (HWND frame = ViewFrameFind("view001.txt"))
        ViewCloseForTest(frame, 1001);
}

TEST_F(ViewFilesTest, AfterAFailedOpenTheReportIsDroppedUntilTheNextOpen) {
    const std::string missing = folder.File("missing");
    // The folder does not exist, so no number can be opened and the report fails at ReportOpen.
    // The line and the close after it must add no second box and open no window.
    lstrcpynA(TheGlobal->ProjectFolder, missing.c_str(), PathBufferSize);
    ViewReportWrite(TheGlobal, ReportOpen, "");
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text.rfind(missing + "\\view???.txt\r", 0), 0u);
    ViewReportWrite(TheGlobal, ListDataFileName, "lost");
    ViewReportWrite(TheGlobal, ReportClose, "");
    EXPECT_EQ(ViewFrameFind("view???.txt"), nullptr);
    EXPECT_EQ(BoxesShown().size(), 1u);

    // With a folder that exists, the next ReportOpen starts afresh; the line lost before does not
    // turn up in the new file.
    lstrcpynA(TheGlobal->ProjectFolder, folder.Path().c_str(), PathBufferSize);
    ViewReportWrite(TheGlobal, ReportOpen, "");
    ViewReportWrite(TheGlobal, 0, "fresh");
    ViewReportWrite(TheGlobal, ReportClose, "");
    EXPECT_EQ(FileBytes(folder.File("view001.txt")), "fresh\r\n");
    HWND frame = ViewFrameFind("view001.txt");
    ASSERT_NE(frame, nullptr);
    MessagesPump();
    ViewCloseForTest(frame, 1001);
}

// A failed write used to be logged only where nobody saw it: the user now
// sees the file and the reason, and the rest of the report is dropped.
TEST_F(ViewFilesTest, AFailedWriteIsShownAndTheRestIsDropped) {
    ViewReportWrite(TheGlobal, ReportOpen, "");
    const std::string path = ViewReportPath();
    // One write succeeds and the next fails as if the disk were full. A line and its line end go
    // out in a single write, so first is stored whole, second brings up the box and third is
    // dropped without another.
    FileFailWriteAfter(1, ERROR_DISK_FULL);
    ViewReportWrite(TheGlobal, 0, "first");
    ViewReportWrite(TheGlobal, 0, "second");
    ViewReportWrite(TheGlobal, 0, "third");
    ViewReportWrite(TheGlobal, ReportClose, "");
    ASSERT_EQ(BoxesShown().size(), 1u);
    const std::string& text = BoxesShown()[0].Text;
    EXPECT_EQ(text.rfind(path + "\r", 0), 0u) << text;
    EXPECT_NE(text.find(MessageText(MsgFileWriteFailed)), std::string::npos) << text;
    EXPECT_EQ(FileBytes(path), "first\r\n");
    // A report cut short is not shown in a view window, though the part already written stays in
    // the file.
    EXPECT_EQ(ViewFrameFind("view001.txt"), nullptr);
}
} // namespace
