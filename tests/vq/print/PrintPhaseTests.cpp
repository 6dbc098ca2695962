// The print phase on byte-built run files: the start's checks and the end
// that closes what was opened, the table loop's choices and joins, and
// whole Tables.txt pages compared with their expected text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "project/Setfmt.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"
#include "vq/print/PrintFixture.h"
#include "vq/print/PrintRecord.h"

namespace {
// A labels file with the special texts and the labels of a 2 x 2 table.
struct SmallJob {
    LabelsBuilder labels;
    CompiledFixture fixture;

    // The table has a base row and two answer rows, and a total column before the two genders. The
    // cells run row by row, and the figures add up both ways: 40 + 60 = 100 across the base row,
    // 70 + 30 = 100 down the total column.
    explicit SmallJob(const std::map<int, std::string>& specials = {{20, "<JC>Job header"}}) {
        FixtureTable t;
        t.name = "T1";
        t.rows = 3;
        t.columns = 3;
        t.specials = 0;
        t.rowSet = labels.Set({"Yes", "No"});
        t.columnSet = labels.Set({"Male", "Female"});
        t.title = labels.Set({"Answer by gender"});
        // total, male, female; base row first
        t.cells = {100, 40, 60, 70, 25, 45, 30, 15, 15};
        fixture.tables.push_back(t);
        // The special texts are written after the label sets, so their place is known only here;
        // the loop below hands it to the table in place of the 0 set above.
        const int special = labels.Specials(specials);
        for (FixtureTable& table : fixture.tables)
            table.specials = special;
    }
    // Takes the special texts of the first table, whatever the new table held, so the fixture must
    // still have a table when this is called.
    void Add(FixtureTable t) {
        t.specials = fixture.tables[0].specials;
        fixture.tables.push_back(t);
    }
};

// The tests take mode 0 as the sign that a unit is closed.
int UnitMode(int unit) {
    return TheGlobal->WorkFiles.UnitMode[unit];
}

class PrintPhaseTest : public PrintTest {};

TEST_F(PrintPhaseTest, SmallTableInEveryPageStyle) {
    const std::pair<const char*, const char*> styles[] = {{"NONE    ", "small-none.txt"},
                                                          {"STANDARD", "small-standard.txt"},
                                                          {"FORTRAN ", "small-fortran.txt"}};
    for (const auto& style : styles) {
        SCOPED_TRACE(style.second);
        SmallJob job;
        WriteRunFiles(job.fixture, job.labels);
        // The style is a field of exactly eight characters, which is why the shorter names in the
        // list carry trailing blanks.
        std::memcpy(TheGlobal->Rcp.carriageControl, style.first, 8);
        SetSetting("RTV", 1);
        SetSetting("DPR", 1);
        ASSERT_EQ(RunPrint(), 0);
        EXPECT_EQ(TablesText(), ExpectedPage(style.second));
        // The next round writes files of the same names again, so the run files of this one are
        // closed first.
        for (int type = 1; type <= 4; ++type)
            CloseRunFile(vq, type);
    }
}

TEST_F(PrintPhaseTest, EndClosesWhatTheStartOpened) {
    SmallJob job;
    WriteRunFiles(job.fixture, job.labels);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(UnitMode(LabelsUnit), 0);
    EXPECT_EQ(UnitMode(HeadingUnit), 0);
    EXPECT_EQ(UnitMode(ColumnTextUnit), 0);
    EXPECT_EQ(TheGlobal->Run.Compri, nullptr);
    EXPECT_TRUE(Logged("print phase startup"));
    EXPECT_TRUE(Logged("print phase completed"));
}

struct StartCase {
    // The damage function gets the bytes of the three run files after they are built and before
    // they are written, so a case can spoil one place and leave the rest sound. The logged part
    // must appear in the run log, and the result is what the phase returns.
    const char* what;
    void (*damage)(std::string& icf, std::string& ilf, std::string& itf);
    const char* logged;
    int result;
};

// The cases spoil the kind text at byte 8 of the code and labels files, the compile status at byte
// 256, and the status and table count at bytes 100 and 102 of the tables file. The count of 5 is
// wrong because the fixture holds one table. Status 11 is refused here for want of a threshold;
// with one it is accepted, as a later test shows.
const StartCase StartCases[] = {
    {"compiled code file of another kind",
     [](std::string& icf, std::string&, std::string&) { icf.replace(8, 8, "LABELS.."); },
     "not the file of this run", -1},
    {"compiled code file cut short",
     [](std::string& icf, std::string&, std::string&) { icf.resize(100); },
     "Unable to read from the file", -1},
    {"failed compile", [](std::string& icf, std::string&, std::string&) { icf[256] = 2; },
     "Cannot proceed, compilation failed", -1},
    {"labels file of another kind",
     [](std::string&, std::string& ilf, std::string&) { ilf.replace(8, 8, "CODE...."); },
     "Disk file error", -1},
    {"tables file of another kind",
     [](std::string&, std::string&, std::string& itf) { itf[3] = 'X'; }, "not the file of this run",
     -1},
    {"tables file with status 11 and no threshold",
     [](std::string&, std::string&, std::string& itf) { itf[100] = 11; }, ".ITF", -1},
    {"tables file with another table count",
     [](std::string&, std::string&, std::string& itf) { itf[102] = 5; }, ".ITF (#)", -1},
    {"tables file cut short", [](std::string&, std::string&, std::string& itf) { itf.resize(600); },
     "Unable to read from the file", -1},
};

TEST_F(PrintPhaseTest, StartChecksTheRunFiles) {
    for (const StartCase& c : StartCases) {
        SCOPED_TRACE(c.what);
        SmallJob job;
        std::string icf = IcfBytes(job.fixture);
        std::string ilf = job.labels.Bytes();
        std::string itf = ItfBytes(job.fixture);
        c.damage(icf, ilf, itf);
        WriteRunFiles(icf, ilf, itf);
        // An abort flag left by the case before would carry over into this run.
        vq->abortFlag = 0;
        // Logged searches whatever lines have gathered, so the old ones are dropped; otherwise a
        // message of an earlier case could satisfy this one.
        TakeLines();
        EXPECT_EQ(RunPrint(), c.result);
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_EQ(UnitMode(LabelsUnit), 0);
        EXPECT_EQ(UnitMode(HeadingUnit), 0);
        EXPECT_EQ(TheGlobal->Run.Compri, nullptr);
        for (int type = 1; type <= 4; ++type)
            CloseRunFile(vq, type);
    }
    vq->abortFlag = 0;
}

// Damage past the start's checks, in the directory entry of a table, in its
// cells or in its labels: each gives its message and never a crash, and the
// phase closes what it opened.
struct DamageCase {
    // Unlike a start case, a damage function also gets the job, because some faults lie in the
    // table's description and not in the bytes of a file. No result is held, as the test judges
    // these runs by their message and by what is closed.
    const char* what;
    void (*damage)(SmallJob& job, std::string& ilf, std::string& itf);
    const char* logged;
};

const DamageCase DamageCases[] = {
    {"cell kind unknown", [](SmallJob& job, std::string&, std::string&) {
         job.fixture.tables[0].cellKind = 9;
     }, "faulty directory entry"},
    {"columns below zero", [](SmallJob& job, std::string&, std::string&) {
         job.fixture.tables[0].columns = -3;
     }, "faulty directory entry"},
    {"rows and columns far beyond the tables file",
     [](SmallJob& job, std::string&, std::string&) {
         // The entry claims 32000 x 32000 = 1,024,000,000 cells while the tables file holds the
         // nine of the small table. The numbers pass as a directory entry, so the message comes
         // from the failed read.
         job.fixture.tables[0].rows = 32000;
         job.fixture.tables[0].columns = 32000;
     }, "Unable to read from the file"},
    {"cells cut short", [](SmallJob&, std::string&, std::string& itf) { itf.resize(2048 + 20); },
     "Unable to read from the file"},
    {"row labels past the end of the labels file",
     [](SmallJob& job, std::string&, std::string&) { job.fixture.tables[0].rowSet = 900000; },
     "No reference for text"},
    {"labels file cut inside the row labels",
     [](SmallJob& job, std::string& ilf, std::string&) {
         // A label set is known by its byte offset in the labels file, so this cut leaves the
         // first six bytes of the row labels and drops what follows, the special texts included.
         ilf.resize(static_cast<size_t>(job.fixture.tables[0].rowSet) + 6);
     }, "No reference for text"},
    {"special label table past the end of the labels file",
     [](SmallJob& job, std::string&, std::string&) { job.fixture.tables[0].specials = 900000; },
     ".ILF special"},
};

TEST_F(PrintPhaseTest, DamagedTablesGiveTheirMessage) {
    for (const DamageCase& c : DamageCases) {
        SCOPED_TRACE(c.what);
        SmallJob job;
        std::string ilf = job.labels.Bytes();
        std::string itf = ItfBytes(job.fixture);
        // The order matters: the labels and tables files are built from the sound job, and the
        // code file from the damaged one just below. A change to the fixture therefore reaches the
        // code file alone and puts it at odds with the other two.
        c.damage(job, ilf, itf);
        WriteRunFiles(IcfBytes(job.fixture), ilf, itf);
        vq->abortFlag = 0;
        TakeLines();
        RunPrint();
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_EQ(UnitMode(LabelsUnit), 0);
        EXPECT_EQ(UnitMode(HeadingUnit), 0);
        EXPECT_EQ(UnitMode(ColumnTextUnit), 0);
        EXPECT_EQ(TheGlobal->Run.Compri, nullptr);
        for (int type = 1; type <= 4; ++type)
            CloseRunFile(vq, type);
    }
    vq->abortFlag = 0;
}

TEST_F(PrintPhaseTest, StatusElevenWithAThresholdRaisesTheRunsThreshold) {
    SmallJob job;
    // The last two arguments are the status, 11, and the threshold, 5. The run's own threshold
    // starts at 0, so the 5 found afterwards can only have come from the tables file.
    WriteRunFiles(IcfBytes(job.fixture), job.labels.Bytes(), ItfBytes(job.fixture, 11, 5));
    vq->minShow = 0;
    EXPECT_EQ(RunPrint(), 0);
    EXPECT_EQ(vq->minShow, 5);
}

TEST_F(PrintPhaseTest, AScriptWithoutTablesEndsNormally) {
    SmallJob job;
    job.fixture.tables.clear();
    // A script without tables is no error: the phase returns 0, logs a notice and leaves the abort
    // flag clear.
    WriteRunFiles(IcfBytes(job.fixture), job.labels.Bytes(), ItfBytes(job.fixture));
    EXPECT_EQ(RunPrint(), 0);
    EXPECT_TRUE(Logged("No tables with selected VQ script"));
    EXPECT_EQ(vq->abortFlag, 0);
}

TEST_F(PrintPhaseTest, APrintStageAloneNeedsAnItfName) {
    SmallJob job;
    job.fixture.printStageOnly = true;
    job.fixture.printCode = PrintTableCode("T1", "A");
    // This writes survey.itf as well, and the run still fails: a print stage on its own wants a
    // name in itfName, which SetUp left blank.
    WriteRunFiles(job.fixture, job.labels);
    EXPECT_EQ(RunPrint(), -1);
    EXPECT_TRUE(Logged(".ITF (control stage)"));
    vq->abortFlag = 0;
}

TEST_F(PrintPhaseTest, APrintStageAloneReadsTheTablesOfTheNamedItf) {
    SmallJob job({{31, "Table <&TID>"}});
    job.fixture.printStageOnly = true;
    job.fixture.printCode = PrintTableCode("T1", "EARLY");
    FileWriteBytes(scratch.File("kfile\\survey.icf"), IcfBytes(job.fixture));
    FileWriteBytes(scratch.File("kfile\\survey.ilf"), job.labels.Bytes());
    // The tables are written under another name and no survey.itf is made, so the title found in
    // the output proves that the named file was read. The name goes into the blank-filled field
    // without its extension.
    FileWriteBytes(scratch.File("kfile\\earlier.itf"), ItfBytes(job.fixture));
    RunControl& rc = TheGlobal->Rcp;
    std::memset(rc.itfName, ' ', sizeof rc.itfName);
    std::memcpy(rc.itfName, "earlier", 7);
    SetSetting("TID", 1);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_TRUE(Logged("Using print stage"));
    const std::string text = TablesText();
    EXPECT_NE(text.find("Table EARLY"), std::string::npos);
    EXPECT_NE(text.find("Answer by gender"), std::string::npos);
    // The named file was closed at the end of the phase.
    EXPECT_TRUE(DeleteFileA(scratch.File("kfile\\earlier.itf").c_str()));
    std::memset(rc.itfName, ' ', sizeof rc.itfName);
}

TEST_F(PrintPhaseTest, RowsMarkedForOverflowRepeatAtTheTopOfLaterPages) {
    SmallJob job;
    FixtureTable& t = job.fixture.tables[0];
    t.rows = 9;
    // A control code packs two characters into one word, the first in the low byte: '<' is 60 and
    // 'O' is 79, so the word is 60 + 79 x 256 = 20284. The word after it is the code's value. The
    // list below gives controls to the first label alone.
    const int16_t repeat = static_cast<int16_t>('<' | ('O' << 8));
    t.rowSet = job.labels.SetWithControls(
        {"All adults", "Row 2", "Row 3", "Row 4", "Row 5", "Row 6", "Row 7", "Row 8"},
        {{repeat, 1}});
    t.cells = {100, 40, 60, 100, 40, 60, 10, 5,  5, 11, 5,  6, 12, 6,
               6,   13, 6,  7,   14, 7,  7,  15, 7, 8,  16, 8, 8};
    WriteRunFiles(job.fixture, job.labels);
    std::memcpy(TheGlobal->Rcp.carriageControl, "STANDARD", 8);
    SetSetting("LPP", 20);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(TablesText(), ExpectedPage("overflow-rows.txt"));
}

TEST_F(PrintPhaseTest, ARowHeadingMovesToTheNextPageWithItsRows) {
    SmallJob job;
    FixtureTable& t = job.fixture.tables[0];
    // A label that begins with "3:" is a heading and has no cells of its own. The eight labels
    // thus stand for six rows, which with the base row make 7 rows of three cells, 21 in all.
    t.rows = 7;
    t.rowSet = job.labels.Set(
        {"3:Group one", "Row 2", "Row 3", "Row 4", "3:Group two", "Row 5", "Row 6", "Row 7"});
    t.cells = {100, 40, 60, 10, 5, 5, 11, 5, 6, 12, 6, 6, 13, 6, 7, 14, 7, 7, 15, 7, 8};
    WriteRunFiles(job.fixture, job.labels);
    std::memcpy(TheGlobal->Rcp.carriageControl, "STANDARD", 8);
    SetSetting("LPP", 24);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(TablesText(), ExpectedPage("keep-together.txt"));
}

TEST_F(PrintPhaseTest, APageCodeInARowHeadingStartsItsPage) {
    SmallJob job;
    FixtureTable& t = job.fixture.tables[0];
    t.rows = 5;
    const std::vector<int16_t> pageCode = {static_cast<int16_t>('<' | ('P' << 8)), 1};
    // The controls run parallel to the labels, so the page code belongs to the fourth label, the
    // second heading. The empty entries keep the places of the labels before it.
    t.rowSet = job.labels.SetWithControls(
        {"3:Group one", "Row 2", "Row 3", "3:Group two", "Row 4", "Row 5"},
        {{}, {}, {}, pageCode, {}, {}});
    t.cells = {100, 40, 60, 10, 5, 5, 11, 5, 6, 12, 6, 6, 13, 6, 7};
    WriteRunFiles(job.fixture, job.labels);
    ASSERT_EQ(RunPrint(), 0);
    const std::string text = TablesText();
    const size_t second = text.find("Group two");
    ASSERT_NE(second, std::string::npos) << text;
    // The second group opens a page of its own, the first keeps its rows.
    const size_t page2 = text.find("Page 2");
    EXPECT_LT(text.find("Row 3"), page2) << text;
    // If there were no second page, page2 would be npos and the check above would pass for
    // nothing; this one would then fail, so the two have to stay together.
    EXPECT_LT(page2, second) << text;
    EXPECT_EQ(text.find("Group two", second + 1), std::string::npos) << text;
}

TEST_F(PrintPhaseTest, RankedRowBlocksFollowTheirCounts) {
    const std::pair<int, std::vector<const char*>> cases[] = {
        {0, {"Pears", "Plums", "Apples", "Other"}}, // larger counts first
        {1, {"Apples", "Plums", "Pears", "Other"}}, // RNA: smaller first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        SmallJob job;
        FixtureTable& t = job.fixture.tables[0];
        t.rows = 5;
        // Builds the controls that make a label part of the ranking. The codes 1, 0 and 2 are
        // deliberately not the expected order, which has to come from the counts.
        const auto rank = [](int16_t code) {
            return std::vector<int16_t>{static_cast<int16_t>('<' | ('G' << 8)), code};
        };
        t.rowSet = job.labels.SetWithControls({"Apples", "Pears", "Plums", "Other"},
                                              {rank(1), rank(0), rank(2), {}});
        // The totals are 10 for Apples, 30 for Pears, 20 for Plums and 40 for Other. Falling order
        // gives Pears, Plums, Apples and rising order the reverse. Other stays last in both
        // although its count is the largest, because its label has no ranking control.
        t.cells = {100, 40, 60, 10, 5, 5, 30, 10, 20, 20, 10, 10, 40, 15, 25};
        WriteRunFiles(job.fixture, job.labels);
        SetSetting("RNK", 1);
        SetSetting("RNA", c.first);
        SetSetting("RNI", 2); // rows of a ranked table stand in 2 a rank level
        ASSERT_EQ(RunPrint(), 0);
        const std::string text = TablesText();
        size_t last = 0;
        for (const char* row : c.second) {
            // The line break and two blanks tie the match to an indented row label at the start of
            // a line. Each match must lie beyond the one before, which checks the order of the
            // rows.
            const size_t at = text.find(std::string("\n  ") + row);
            ASSERT_NE(at, std::string::npos) << row;
            EXPECT_GT(at, last) << row;
            last = at;
        }
        for (int type = 1; type <= 4; ++type)
            CloseRunFile(vq, type);
    }
}

TEST_F(PrintPhaseTest, TotalRowTextFromTheBaseTextUnderBtr) {
    // The filter's code picks the item of the base text; a text with fewer
    // items gives its last; without BTR the total row keeps its own text.
    const struct {
        int btr, filterCode;
        const char* label;
    } cases[] = {{1, 2, "All women"}, {1, 5, "All men"}, {1, 0, "Total"}, {0, 2, "Total"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Special text 1 is the total row's own text, the one expected when the filter code is 0
        // or BTR is off.
        SmallJob job({{1, "Total"}});
        FixtureTable& t = job.fixture.tables[0];
        t.baseText = job.labels.Set({"All adults", "All women", "All men"});
        // Codes count the items from 1: code 2 picks "All women", and code 5, past the three
        // items, falls back to the last, "All men".
        t.filterCode = c.filterCode;
        WriteRunFiles(job.fixture, job.labels);
        SetSetting("BTR", c.btr);
        ASSERT_EQ(RunPrint(), 0);
        const std::string text = TablesText();
        EXPECT_NE(text.find(std::string("\n") + c.label + " "), std::string::npos) << text;
        for (int type = 1; type <= 4; ++type)
            CloseRunFile(vq, type);
    }
}

TEST_F(PrintPhaseTest, AHeadingGroupThatDoesNotFitMovesWholeToTheNextSection) {
    SmallJob job;
    FixtureTable& t = job.fixture.tables[0];
    t.columns = 7;
    // Two headings with three columns each, next to the total, make the 7 columns. The line width
    // set below is too small for the whole table, and with PHG on the break has to fall between
    // the groups, not inside the second.
    t.columnSet = job.labels.Set({"3:North", "N1", "N2", "N3", "3:South", "S1", "S2", "S3"});
    t.cells = {60, 10, 10, 10, 10, 10, 10, 30, 5, 5, 5, 5, 5, 5, 30, 5, 5, 5, 5, 5, 5};
    WriteRunFiles(job.fixture, job.labels);
    SetSetting("SPL", 75);
    SetSetting("PHG", 1);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(TablesText(), ExpectedPage("heading-group-section.txt"));
}

TEST_F(PrintPhaseTest, PrintStageChoosesTablesAndOutputNames) {
    SmallJob job({{31, "Table <&TID>"}});
    FixtureTable second = job.fixture.tables[0];
    second.name = "SECOND";
    second.title = job.labels.Set({"The second table"});
    job.Add(second);
    // The lower-case name must find the table SECOND. This instruction stands first in the code
    // although its table is the second of the script, so Q2 printed before Q1 shows that the
    // instructions set the order.
    job.fixture.printCode = PrintTableCode("second", "Q2");
    // An option is given as the setting's constant plus one, followed by its value. RTV brings
    // percent signs into the output, so the last check of this test, that the first percent sign
    // comes after Q1, shows that the option did not reach Q2.
    const auto first = PrintTableCode("T1", "Q1", {{SetfmtRTV + 1, 1}});
    job.fixture.printCode.insert(job.fixture.printCode.end(), first.begin(), first.end());
    WriteRunFiles(job.fixture, job.labels);
    ASSERT_EQ(RunPrint(), 0);
    const std::string text = TablesText();
    const size_t q2 = text.find("Table Q2");
    const size_t q1 = text.find("Table Q1");
    ASSERT_NE(q2, std::string::npos);
    ASSERT_NE(q1, std::string::npos);
    EXPECT_LT(q2, q1);
    EXPECT_NE(text.find("The second table"), std::string::npos);
    // The options of the instruction apply to its table only.
    EXPECT_EQ(text.find("%", 0), text.find("%", q1));
}

struct CodeCase {
    const char* what;
    std::vector<int16_t> code;
    const char* logged;
};

TEST_F(PrintPhaseTest, FaultyPrintTableInstructionsEndTheLoop) {
    // Each option takes two words, so 221 of them make 442. What they set is of no matter; their
    // number alone has to be refused.
    std::vector<std::pair<int, int>> tooMany(221, {1, 1}); // 442 words, past a full list
    const CodeCase cases[] = {
        {"unknown table", PrintTableCode("NOPE", "X"), "Table not found"},
        {"too many options", PrintTableCode("T1", "X", tooMany), "Too many format statements"},
        {"not an instruction", {7, 7}, ".ICF PT"},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        SmallJob job;
        job.fixture.printCode = c.code;
        WriteRunFiles(job.fixture, job.labels);
        TakeLines();
        // A faulty instruction is not a failed start: the phase still returns 0, and the fault
        // shows in the log alone.
        EXPECT_EQ(RunPrint(), 0);
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_TRUE(Logged("Errors"));
        for (int type = 1; type <= 4; ++type)
            CloseRunFile(vq, type);
    }
}

TEST_F(PrintPhaseTest, JuxtaposedTablesShareTheirRows) {
    SmallJob job;
    FixtureTable right = job.fixture.tables[0];
    right.name = "T2";
    right.columnSet = job.labels.Set({"Young", "Old"});
    right.cells = {100, 55, 45, 70, 50, 20, 30, 5, 25};
    // The right table is a copy of the first and so keeps its row count and row labels, which lets
    // the two join. The request to join comes from the table's own settings list, not from the
    // run's settings.
    right.formats = job.labels.Settings({{SetfmtJUX + 1, 1}});
    job.Add(right);
    WriteRunFiles(job.fixture, job.labels);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(TablesText(), ExpectedPage("joined.txt"));
}

TEST_F(PrintPhaseTest, AJuxtaposedTableOfOtherRowsPrintsAlone) {
    SmallJob job;
    FixtureTable right = job.fixture.tables[0];
    right.name = "T2";
    // Four rows against the three of the first table rule out the join; the 12 cells below are 4 x
    // 3. The log must name T2, and both tables must still be printed.
    right.rows = 4;
    right.rowSet = job.labels.Set({"A", "B", "C"});
    right.cells = std::vector<double>(12, 1.0);
    right.formats = job.labels.Settings({{SetfmtJUX + 1, 1}});
    job.Add(right);
    WriteRunFiles(job.fixture, job.labels);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_TRUE(Logged("Wrong number of columns or rows"));
    EXPECT_TRUE(Logged("#T2"));
    const std::string text = TablesText();
    EXPECT_NE(text.find("Table T1"), std::string::npos);
    EXPECT_NE(text.find("Table T2"), std::string::npos);
}

TEST_F(PrintPhaseTest, BlankTablesAreSuppressedUnderBts) {
    SmallJob job;
    // The base row is zero as well, so no cell of the table holds a figure.
    job.fixture.tables[0].cells.assign(9, 0.0);
    SetSetting("BTS", 1);
    WriteRunFiles(job.fixture, job.labels);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_TRUE(Logged("Table #T1 suppressed under BTS"));
    EXPECT_EQ(TablesText().find("Answer by gender"), std::string::npos);
}

TEST_F(PrintPhaseTest, TablesFollowOnThePageWhenTheyFit) {
    SmallJob job;
    FixtureTable second = job.fixture.tables[0];
    second.name = "T2";
    job.Add(second);
    SetSetting("LBT", 2);
    WriteRunFiles(job.fixture, job.labels);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(TablesText(), ExpectedPage("two-on-a-page.txt"));
}

// With a negative LBT a table starts below the one before it when its
// titles, headings and first row fit; a row heading that does not fit there
// sends the whole table to the next page.
TEST_F(PrintPhaseTest, ATableStartsBelowOnlyWhenItsFirstRowFits) {
    struct Case {
        int lpp, page; // the page (1-based) that shows the second table
    };
    // The same two tables are run at two page lengths. At 23 lines the second table has to move to
    // page 2; at 30 its titles, heading and first row fit below the first table.
    for (const Case c : {Case{23, 2}, Case{30, 1}}) {
        SCOPED_TRACE(c.lpp);
        SmallJob job;
        FixtureTable second = job.fixture.tables[0];
        second.name = "T2";
        second.rowSet = job.labels.Set({"3:Opinion", "Agree", "Disagree"});
        second.title = job.labels.Set({"Second table"});
        job.Add(second);
        WriteRunFiles(job.fixture, job.labels);
        std::memcpy(TheGlobal->Rcp.carriageControl, "STANDARD", 8);
        SetSetting("LBT", -2);
        SetSetting("LPP", c.lpp);
        ASSERT_EQ(RunPrint(), 0);
        std::vector<std::string> pages;
        const std::string text = TablesText();
        // Cuts the text at the form feeds. Without a further form feed the end is the end of the
        // text, so the last page is kept and the loop stops.
        for (size_t start = 0, end = 0; start < text.size(); start = end + 1) {
            end = text.find('\f', start);
            if (end == std::string::npos)
                end = text.size();
            pages.push_back(text.substr(start, end - start));
        }
        // Empty pieces, such as one before a leading form feed, would shift the page numbers
        // counted below.
        pages.erase(std::remove_if(pages.begin(), pages.end(),
                                   [](const std::string& page) { return page.empty(); }),
                    pages.end());
        // The first page that shows the second table shows its first row.
        const auto first = std::find_if(pages.begin(), pages.end(), [](const std::string& page) {
            return page.find("Second table") != std::string::npos;
        });
        ASSERT_NE(first, pages.end());
        EXPECT_EQ(first - pages.begin() + 1, c.page) << text;
        const std::string& page = *first;
        EXPECT_NE(page.find("Opinion"), std::string::npos) << text;
        EXPECT_NE(page.find("Agree"), std::string::npos) << text;
        for (int type = 1; type <= 4; ++type)
            CloseRunFile(vq, type);
    }
}

TEST_F(PrintPhaseTest, WideTablesPrintInColumnSections) {
    SmallJob job;
    FixtureTable wide;
    wide.name = "WIDE";
    wide.rows = 2;
    wide.columns = 11; // total and ten banner columns
    wide.rowSet = job.labels.Set({"Row"});
    wide.cells = {10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    job.fixture.tables = {wide};
    // The new table replaces the one that the constructor gave its special texts, so it needs its
    // own. The continuation part of text 31 lets the expected page tell later sections from the
    // first.
    job.fixture.tables[0].specials =
        job.labels.Specials({{31, "Table <&TID><&CONTINUATION= cont.>"}});
    SetSetting("SPL", 60);
    WriteRunFiles(job.fixture, job.labels);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(TablesText(), ExpectedPage("sections.txt"));
}

// Later column sections of a wide table go on below the one before them
// when LBT asks for it and they fit (a negative LBT: when their headings and
// first row fit), without titles; otherwise they start a new page.
TEST_F(PrintPhaseTest, LaterColumnSectionsAreTriedOnThePage) {
    struct Case {
        int lbt, lpp;
        const char* page;
    };
    const Case cases[] = {
        {2, 60, "sections-below.txt"},     // every section below the one before
        {3, 30, "sections-some-below.txt"}, // two sections a page
        {-1, 21, "sections-broken.txt"},   // a section begun at the page foot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        SmallJob job;
        FixtureTable wide;
        wide.name = "WIDE";
        wide.rows = 3;
        wide.columns = 11; // total and ten banner columns
        wide.rowSet = job.labels.Set({"Row A", "Row B"});
        wide.cells.assign(33, 1);
        // With 11 columns the places 0, 11 and 22 are the total column of the three rows: 10
        // against ten banner columns of 1.
        wide.cells[0] = wide.cells[11] = wide.cells[22] = 10;
        job.fixture.tables = {wide};
        job.fixture.tables[0].specials =
            job.labels.Specials({{31, "Table <&TID><&CONTINUATION= cont.>"}});
        SetSetting("SPL", 60);
        SetSetting("LBT", c.lbt);
        SetSetting("LPP", c.lpp);
        WriteRunFiles(job.fixture, job.labels);
        ASSERT_EQ(RunPrint(), 0);
        EXPECT_EQ(TablesText(), ExpectedPage(c.page));
        for (int type = 1; type <= 4; ++type)
            CloseRunFile(vq, type);
    }
}
} // namespace

// A table whose row labels cannot be built (a kind above 10 that holds no
// stored values) is skipped whole, not printed with part of its labels;
// the next table prints.
TEST_F(PrintPhaseTest, ATableWhoseLabelsCannotBeBuiltIsSkipped) {
    SmallJob job;
    job.fixture.tables[0].type = 11;
    FixtureTable second = job.fixture.tables[0];
    second.name = "T2";
    // The copy was taken after the first table got type 11, so the type must be set back or both
    // tables would be skipped. The new title tells the two apart in the output.
    second.type = 1;
    second.title = job.labels.Set({"The second table"});
    job.Add(second);
    WriteRunFiles(job.fixture, job.labels);
    ASSERT_EQ(RunPrint(), 0);
    const std::string text = TablesText();
    EXPECT_EQ(text.find("Answer by gender"), std::string::npos) << text;
    EXPECT_NE(text.find("The second table"), std::string::npos) << text;
}

// The settings list last read belongs to one print phase: a second print
// phase in the same process, whose labels file holds another list at the
// same place, applies its own list.
TEST_F(PrintPhaseTest, ASecondPrintPhaseReadsItsOwnSettingsList) {
    for (const int rtv : {1, 0}) {
        SCOPED_TRACE(rtv);
        SmallJob job;
        // Both rounds build their labels in the same order, so the settings list lies at the same
        // offset and differs in its value alone. A list kept from the first round would bring
        // percent signs into the second, where none may appear.
        job.fixture.tables[0].formats = job.labels.Settings({{SetfmtRTV + 1, rtv}});
        WriteRunFiles(job.fixture, job.labels);
        ASSERT_EQ(RunPrint(), 0);
        const std::string text = TablesText();
        EXPECT_EQ(text.find('%') != std::string::npos, rtv == 1) << text;
        for (int type = 1; type <= 4; ++type)
            CloseRunFile(vq, type);
    }
}
