// Run file choices: data file names judged by kind, name lists and list
// data, and the data file dialogs of interactive runs (answered by a
// runner), which batch and background runs refuse with message 810.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileDialogs.h"
#include "vq/host/EngineState.h"
#include "vq/run/RunFileChoices.h"
#include "vq/run/RunFixture.h"

namespace {
// One call of JudgeDataKind: the arguments and the two flags as passed in, then the expected
// verdict and flags. The flags are in-out parameters, so a row also pins what a refusal leaves in
// them.
struct KindCase {
    const char* name;
    bool newFile;
    int csvData, binaryData; // before
    DataKindVerdict verdict;
    int csvAfter, binaryAfter;
};

// The rows are grouped by the flags on entry. With both 0, an accepted suffix may set one: "A.CBA"
// gives binary 1, "A.csv" gives csv 1, "A.asc" sets neither. Once a flag is 1 it comes back
// unchanged and decides the verdict: "A.asc" is accepted with both 0, refused under csvData and
// accepted with a stamp under binaryData.
const KindCase KindCases[] = {
    {"A.CBA", false, 0, 0, DataKindVerdict::Accept, 0, 1},
    {"A.csv", false, 0, 0, DataKindVerdict::Accept, 1, 0},
    {"A.asc", false, 0, 0, DataKindVerdict::Accept, 0, 0},
    {"A.uni", false, 0, 0, DataKindVerdict::Accept, 0, 0},
    {"A.dat", false, 0, 0, DataKindVerdict::AcceptAsAscii, 0, 0},
    {"A.dat", true, 0, 0, DataKindVerdict::RefuseSuffix, 0, 0},
    {"A....", false, 0, 0, DataKindVerdict::RefuseName, 0, 0},
    {"A.csv", false, 1, 0, DataKindVerdict::Accept, 1, 0},
    {"A.asc", false, 1, 0, DataKindVerdict::RefuseName, 1, 0},
    {"A.dat", false, 1, 0, DataKindVerdict::AcceptAsAscii, 1, 0},
    {"A.dat", true, 1, 0, DataKindVerdict::RefuseSuffix, 1, 0},
    {"A.cbi", false, 0, 1, DataKindVerdict::Accept, 0, 1},
    {"A.asc", false, 0, 1, DataKindVerdict::AcceptWithStamp, 0, 1},
    {"A.csv", false, 0, 1, DataKindVerdict::RefuseName, 0, 1},
};

// The dialog runner of the tests: hands out the queued names, then cancels.
std::vector<std::string> Chosen;
// The title of each dialog the runner was given, in order. An empty list after a call shows that
// no dialog was asked for.
std::vector<std::string> Titles;
// Takes the place of the system dialog. The title is recorded before the queue is looked at, so a
// cancelled dialog leaves its title too. FALSE with error 0 is how the system dialogs report a
// cancel, as against a failure.
BOOL ChooseQueued(OPENFILENAMEA* dialog, bool, DWORD* error) {
    Titles.push_back(dialog->lpstrTitle != nullptr ? dialog->lpstrTitle : "");
    *error = 0;
    if (Chosen.empty())
        return FALSE;
    // Copies at most nMaxFile - 1 characters and ends the text, so a long queued name is cut
    // instead of overrunning the caller's buffer.
    lstrcpynA(dialog->lpstrFile, Chosen.front().c_str(), static_cast<int>(dialog->nMaxFile));
    Chosen.erase(Chosen.begin());
    return TRUE;
}

class FileChoiceTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        // These tests call the file choice functions directly, not through Run, so the script's
        // folder and name are set by hand. Names given without a folder are then found in the
        // scratch folder.
        std::strcpy(vq->scriptFolder, scratch.Path().c_str());
        std::strcpy(vq->scriptName, "s.stp");
        // Both lists are globals and outlive a test: a name left queued would answer a dialog of
        // the next one.
        Chosen.clear();
        Titles.clear();
        // Must come after RunTest::SetUp, which sets the runner to null. RunTest::TearDown takes
        // it out again.
        SetFileDialogRunner(ChooseQueued);
    }
    RunControl& rc = TheGlobal->Rcp;
};
} // namespace

TEST(DataKind, ChosenNamesAreJudgedByTheirKind) {
    for (const KindCase& c : KindCases) {
        SCOPED_TRACE(std::string(c.name) + (c.newFile ? " new" : "") + (c.csvData ? " csv" : "") +
                     (c.binaryData ? " binary" : ""));
        // Copies, because the function writes through its pointers and the table is const.
        int csv = c.csvData;
        int binary = c.binaryData;
        EXPECT_EQ(JudgeDataKind(c.name, c.newFile, &csv, &binary), c.verdict);
        EXPECT_EQ(csv, c.csvAfter);
        EXPECT_EQ(binary, c.binaryAfter);
    }
}

TEST_F(FileChoiceTest, NameListsAreTakenFromTheScriptFolder) {
    Write("A.ASC", "1\r\n");
    Write("B.ASC", "2\r\n");
    EXPECT_EQ(AskDataFileA(nullptr, "A.ASC;B.ASC"), 0);
    EXPECT_EQ(rc.dataCountA, 2);
    EXPECT_EQ(std::string(rc.dataFilesA[0]), scratch.File("A.ASC"));
    EXPECT_EQ(std::string(rc.dataFilesA[1]), scratch.File("B.ASC"));
    EXPECT_TRUE(Titles.empty());
}

TEST_F(FileChoiceTest, SeventeenNamesAreRefused) {
    std::string list;
    // D0.ASC to D16.ASC are 17 names, one over the limit of 16. Each file is written, so a missing
    // file cannot be what refuses the list.
    for (int i = 0; i < 17; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "D%d.ASC", i);
        Write(name, "1\r\n");
        if (i > 0)
            list += ';';
        list += name;
    }
    vq->runMode = RunModeBackground;
    EXPECT_EQ(AskDataFileA(nullptr, list.c_str()), -1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           ">>\tC (A)", ">>\tM00820 Too many data files. You can only requestest up "
                                        "to 16 data files., use a CSV list instead"}));
}

TEST_F(FileChoiceTest, ListDataSkipsTheHeaderRowAndChecksEachFile) {
    Write("one.asc", "1\r\n");
    Write("two.cba", "2\r\n");
    for (const bool header : {true, false}) {
        SCOPED_TRACE(header ? "with DATAFILE" : "without");
        Write("LIST.CSV", std::string(header ? "DataFile,Weight\r\n" : "") +
                              "one.asc,1\r\n\"two.cba\",2\r\n");
        // The first pass leaves this at 1. Without the reset the second pass could not show that
        // the .cba file sets it.
        rc.binaryData = 0;
        EXPECT_EQ(AskDataFileA(nullptr, "<LIST.CSV>"), 0);
        EXPECT_EQ(rc.listStartA, header ? 1 : 0);
        // A negative count marks list data and gives its rows, the header included: -3 for header
        // and two files, -2 without the header. listStartA is the index of the first row that
        // names a file.
        EXPECT_EQ(rc.dataCountA, header ? -3 : -2);
        // The list's name stays as written, unlike the names of a name list, which get their full
        // path.
        EXPECT_STREQ(rc.dataFilesA[0], "LIST.CSV");
        EXPECT_EQ(rc.binaryData, 1); // the .cba file of the list
        ASSERT_NE(rc.listRowsA, nullptr);
        // The row table ends with -1 just after the last row: index 3 with the header, 2 without.
        EXPECT_EQ(rc.listRowsA[header ? 3 : 2], -1);
    }
}

TEST_F(FileChoiceTest, DialogsAskUntilAnsweredAndJudgeTheChoice) {
    vq->runMode = RunModeInteractive;
    Write("X.ASC", "1\r\n");
    Write("Y.CBA", "1\r\n");
    Write("Z.csv", "1\r\n");

    // With CSVDATA an ".asc" file is refused by its check (message 111).
    rc.csvData = 1;
    Chosen = {scratch.File("X.ASC")};
    EXPECT_EQ(AskDataFileA(nullptr, "<>"), -1);
    ASSERT_FALSE(BoxesShown().empty());
    EXPECT_NE(BoxesShown().back().Text.find("incorrect suffix"), std::string::npos);

    // With neither, a column-binary file switches BINARYDATA on; "Another
    // input data file?" is asked and answered No.
    rc.csvData = 0;
    rc.binaryData = 0;
    // Forgets the box of the refused choice, so that the count below covers the next call only.
    BoxesReset();
    // Replies are queued before the call, since the box is shown and answered inside it.
    BoxReplyPush("No");
    Chosen = {scratch.File("Y.CBA")};
    EXPECT_EQ(AskDataFileA(nullptr, ""), 0);
    EXPECT_EQ(rc.binaryData, 1);
    EXPECT_EQ(rc.dataCountA, 1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Another input data file?"), std::string::npos);
    EXPECT_EQ(Titles.back(), "VQ - data file name - C(A)");

    // C(B) without a value asks nothing.
    Titles.clear();
    EXPECT_EQ(AskDataFileB(nullptr, ""), 0);
    EXPECT_EQ(rc.dataCountB, 0);
    EXPECT_TRUE(Titles.empty());
}

TEST_F(FileChoiceTest, BatchAndBackgroundRunsRefuseEveryDialog) {
    for (const int mode : {RunModeBatch, RunModeBackground, RunModeBatchProgress}) {
        SCOPED_TRACE(mode);
        vq->runMode = mode;
        char name[261] = "";
        EXPECT_EQ(AskDataFileA(nullptr, "<>"), -1);
        EXPECT_EQ(AskDataFileC(nullptr, "<>"), -1);
        EXPECT_EQ(AskPunchFileName(nullptr, "VQ - data file name - PUNCH (A)", PunchCreate, name,
                                   sizeof name),
                  -1);
        EXPECT_EQ(AskSetupFileName(nullptr, "VQ - internal data file name", SetupData, name,
                                   sizeof name),
                  -1);
        // The refusal has to come before the runner is reached; a dialog that was opened and then
        // cancelled would leave its title here.
        EXPECT_TRUE(Titles.empty());
    }
}

TEST_F(FileChoiceTest, RefusedOutputNameNeverEmptiesTheFileChosen) {
    vq->runMode = RunModeInteractive;
    // Makes the ".ASC" name a refused one, as in the table above.
    rc.csvData = 1;
    const std::string chosen = Write("KEEP.ASC", "precious\r\n");
    BoxReplyPush("2"); // the Cancel button
    Chosen = {chosen};
    char name[261] = "";
    EXPECT_EQ(AskPunchFileName(nullptr, "VQ - data file name - PUNCH (A)", PunchCreate, name,
                               sizeof name),
              -1);
    // Compares the content, not mere existence: a file opened for creation before its name was
    // judged would still be there, but empty.
    EXPECT_EQ(FileBytes(chosen), "precious\r\n");
}
