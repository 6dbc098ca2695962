// The run control parameters: how items are filed (keywords, NO forms,
// first occurrences), what the startup step makes of the CSV tables and
// run steps, and what the control step makes of limits and switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vq/host/EngineState.h"
#include "vq/run/ControlStage.h"
#include "vq/run/RunFixture.h"

namespace {
// The entries are indexed directly by the Rcp constants, so the buffer has to hold RcpEntryCount
// of them. Each test or row takes a fresh one, because what is already filed decides whether a
// later item counts.
std::vector<RcpEntry> EmptyBuffer() {
    return std::vector<RcpEntry>(RcpEntryCount, RcpEntry{});
}

// Fills an entry by hand, so that the tests of the two steps do not depend on ParseRcp. The value
// must fit the entry's array, as the copy is unbounded, and a NO form cannot be given this way.
void Give(std::vector<RcpEntry>& buffer, int index, const char* value) {
    buffer[index].state = RcpGiven;
    std::strcpy(buffer[index].value, value);
}

// The items go into one buffer in the order listed, and together they may fill one entry at most.
struct Filing {
    std::vector<const char*> items;
    int faulty; // items that ParseRcp calls faulty
    int index;  // entry filed, 0 for none
    int state;
    const char* value;
};

// A keyword is filed as its own text, a NO form as the positive keyword with RcpGivenNo, and a
// NAME=value item as the text after the sign with its case kept. PUNCH(C) lands at RcpPunchA + 2,
// C being two letters after A. I= and C(A)= share RcpCardsA, so the second is dropped, yet not
// counted as faulty. The row starting with Y holds items that are accepted but file nothing.
const Filing Filings[] = {
    {{"DIS", "NODIS"}, 0, RcpDis, RcpGiven, "DIS"},
    {{"NODIS"}, 0, RcpDis, RcpGivenNo, "DIS"},
    {{"NODIS", "DIS"}, 0, RcpDis, RcpGivenNo, "DIS"},
    {{"NOLST"}, 0, RcpLst, RcpGivenNo, "LST"},
    {{"PPINDB"}, 0, RcpPpInDb, RcpGiven, "PPINDB"},
    {{"NOPPINCSV"}, 0, RcpPpInCsv, RcpGivenNo, "PPINCSV"},
    {{"NOINFO"}, 1, RcpInfo, RcpNotGiven, ""},
    {{"NOTIDY"}, 1, RcpTidy, RcpNotGiven, ""},
    {{"P(L)=X"}, 0, RcpPunchL, RcpGiven, "X"},
    {{"P(M)=X"}, 1, 0, 0, ""},
    {{"PUNCH(C)=Out.dat"}, 0, RcpPunchA + 2, RcpGiven, "Out.dat"},
    {{"I=My Data.asc", "C(A)=OTHER.ASC"}, 0, RcpCardsA, RcpGiven, "My Data.asc"},
    {{"CARDS(B)=b.asc"}, 0, RcpCardsB, RcpGiven, "b.asc"},
    {{"CSVDATA"}, 0, RcpCsvData, RcpGiven, "CSVDATA"},
    {{"CSV2GIL"}, 0, RcpCsv, RcpGiven, "CSV2GIL"},
    {{"BATCH"}, 0, RcpRunPlace, RcpGiven, "BATCH"},
    {{"H"}, 0, RcpRunPlace, RcpGiven, "H"},
    {{"VERSION7"}, 0, RcpCardCols, RcpGiven, "VERSION7"},
    {{"CEPX"}, 0, RcpRunSteps, RcpGiven, "CEPX"},
    {{"PPONLY(STRIP)"}, 0, RcpPpOnly, RcpGiven, "PPONLY(STRIP)"},
    {{"XTABMLR"}, 0, RcpXtabml, RcpGiven, "XTABMLR"},
    {{"MARKERSEP3"}, 0, RcpMarkerSep, RcpGiven, "MARKERSEP3"},
    {{"NEWTAB"}, 0, RcpNewTab, RcpGiven, "NEWTAB"},
    {{"STRIPLST"}, 0, RcpStripLst, RcpGiven, "STRIPLST"},
    {{"EXPORT=spss;Csv"}, 0, RcpExport, RcpGiven, "spss;Csv"},
    {{"Y", "PRECEDE=1", "APPEND=2", "!comment", ""}, 0, 0, 0, ""},
    {{"WHATEVER"}, 1, 0, 0, ""},
    // An empty preprocessor name is refused.
    {{"PP=5"}, 1, 0, 0, ""},
};
} // namespace

TEST_F(RunTest, ItemsAreFiledByKeywordAndFirstOccurrence) {
    for (const Filing& filing : Filings) {
        SCOPED_TRACE(filing.items.front());
        std::vector<RcpEntry> buffer = EmptyBuffer();
        int faulty = 0;
        for (const char* item : filing.items)
            faulty += ParseRcp(nullptr, ControlStep, buffer.data(), item);
        EXPECT_EQ(faulty, filing.faulty);
        const int given = static_cast<int>(std::count_if(
            buffer.begin(), buffer.end(), [](const RcpEntry& e) { return e.state != 0; }));
        // A row can expect an empty buffer in two ways: index 0, or a named entry with
        // RcpNotGiven, as for NOINFO. The count covers the whole buffer, so an item filed under a
        // wrong entry shows up as well.
        if (filing.index == 0 || filing.state == RcpNotGiven) {
            EXPECT_EQ(given, 0);
            continue;
        }
        EXPECT_EQ(buffer[filing.index].state, filing.state);
        EXPECT_STREQ(buffer[filing.index].value, filing.value);
        // Catches a later item of the row filed under another entry, which the two checks above
        // would miss.
        EXPECT_EQ(given, 1);
    }
}

TEST_F(RunTest, FaultyItemIsLoggedAsWrittenWithMessage150) {
    vq->runMode = RunModeBackground;
    std::vector<RcpEntry> buffer = EmptyBuffer();
    ParseRcp(nullptr, StartupStep, buffer.data(), "noInfo");
    EXPECT_EQ(Lines(), (std::vector<std::string>{">>\tnoInfo", ">>\tA 150 Faulty RCP"}));
}

namespace {
// The given pairs are entry index and value. The steps stand in the order compile, execute, print,
// export, which the test's own array must follow.
struct StartupCase {
    const char* what;
    std::vector<std::pair<int, const char*>> given;
    short section;
    int boxes; // VQ error 502
    int steps[4];
    int csv[10]; // format, G, I, L, M, R, Z, E, F, P
    int textForm;
};

// Decimals are stored plus one, so that 0 can mean none asked for: F1P0 gives 2 and 1. F20 is out
// of range and leaves 0, but the letters M, R, Z and E after it still count. Compile is on even
// when the letters given are EP, and PPONLY then turns the other steps off. A lone {0} expects
// zeros in all ten CSV fields.
const StartupCase StartupCases[] = {
    {"CSV2GIL", {{RcpCsv, "CSV2GIL"}}, SectionData, 0, {1, 1, 1, 0}, {3, 1, 1, 1, 0, 0, 0, 0, 0, 0}, 3},
    {"CSVGIL asks to write CSV2", {{RcpCsv, "CSVGIL"}}, SectionData, 1, {1, 1, 1, 0},
     {3, 1, 1, 1, 0, 0, 0, 0, 0, 0}, 3},
    {"CSV2F1P0", {{RcpCsv, "CSV2F1P0"}}, SectionData, 0, {1, 1, 1, 0},
     {3, 0, 0, 0, 0, 0, 0, 0, 2, 1}, 3},
    {"CSV2F20 is outside 1-16", {{RcpCsv, "CSV2F20MRZE"}}, SectionData, 0, {1, 1, 1, 0},
     {3, 0, 0, 0, 1, 1, 1, 1, 0, 0}, 3},
    {"no step letters and EXPORT=", {{RcpExport, "SPSS"}}, SectionData, 0, {1, 1, 1, 1},
     {0}, 3},
    {"STARTPRINT never executes", {{RcpRunSteps, "CEP"}}, SectionPrint, 0, {1, 0, 1, 0}, {0}, 3},
    {"PPONLY compiles only", {{RcpRunSteps, "EP"}, {RcpPpOnly, "PPONLY"}}, SectionData, 0,
     {1, 0, 0, 0}, {0}, 3},
    {"UNICODE16", {{RcpUnicode, "UNICODE16"}}, SectionData, 0, {1, 1, 1, 0}, {0}, 2},
    {"UNICODE keeps UTF-8", {{RcpUnicode, "UNICODE"}}, SectionData, 0, {1, 1, 1, 0}, {0}, 3},
};
} // namespace

// The rows share one RunControl, so the startup step has to settle every checked field anew. A
// value left over from CSV2F20MRZE, for instance, would fail the row after it, which expects
// zeros.
TEST_F(RunTest, StartupStepSettlesRunStepsTextFormAndCsvTables) {
    vq->runMode = RunModeInteractive;
    RunControl& rc = TheGlobal->Rcp;
    for (const StartupCase& c : StartupCases) {
        SCOPED_TRACE(c.what);
        BoxesReset();
        std::vector<RcpEntry> buffer = EmptyBuffer();
        for (const auto& [index, value] : c.given)
            Give(buffer, index, value);
        // This is an input of the check: with SectionPrint the execute step stays off although CEP
        // asks for it.
        rc.firstSectionKind = c.section;
        EXPECT_EQ(CheckStartupRcps(nullptr, buffer.data()), 0);
        EXPECT_EQ(static_cast<int>(BoxesShown().size()), c.boxes);
        if (c.boxes > 0) {
            EXPECT_NE(BoxesShown()[0].Text.find("This Run Control Parameter will be treated as "
                                                "CSV2.  Please use CSV2 instead."),
                      std::string::npos);
        }
        const int steps[4] = {rc.stepCompile, rc.stepExecute, rc.stepPrint, rc.stepExport};
        EXPECT_EQ(std::vector<int>(steps, steps + 4), std::vector<int>(c.steps, c.steps + 4));
        const int csv[10] = {rc.spreadsheetFormat,    rc.csvGlobalFooter,      rc.csvInformationLines,
                             rc.csvLabelledColumns,   rc.csvMarkersAlongside,  rc.csvRoundedAsFormats,
                             rc.csvZeroAsFormats,     rc.csvBlankEmptyMarkers, rc.csvFigureDecimals,
                             rc.csvPercentDecimals};
        EXPECT_EQ(std::vector<int>(csv, csv + 10), std::vector<int>(c.csv, c.csv + 10));
        EXPECT_EQ(vq->textForm, c.textForm);
        // The separator is a character code: 9, a tab, for the text form UNICODE16 selects, and
        // 44, a comma, otherwise.
        EXPECT_EQ(vq->listSeparator, c.textForm == 2 ? 9 : 44);
    }
}

TEST_F(RunTest, InteractiveItemsAreIgnoredInAnInteractiveRun) {
    vq->runMode = RunModeInteractive;
    std::vector<RcpEntry> buffer = EmptyBuffer();
    Give(buffer, RcpIntPrt, "INTPRT");
    CheckStartupRcps(nullptr, buffer.data());
    EXPECT_EQ(TheGlobal->Rcp.interactivePrint, 0);
    // The entry itself is cleared too, so a later look at the buffer does not find the item.
    EXPECT_EQ(buffer[RcpIntPrt].state, RcpNotGiven);
}

TEST_F(RunTest, ControlStepSettlesLimitsAndMarkerSeparator) {
    std::strcpy(vq->scriptFolder, scratch.Path().c_str());
    std::strcpy(vq->scriptName, "s.stp");
    // MINSHOW of 0 is expected to fall back to this value, while 7 replaces it.
    TheGlobal->CMValue = 5;
    RunControl& rc = TheGlobal->Rcp;
    // The field is a pointer to member, so one loop can check different settings; minShow belongs
    // to vq instead and needs the null case. MARKERSEP without a digit means 1, and 42 ends up as
    // 4.
    const struct {
        int index;
        const char* value;
        int RunControl::*field; // null: minShow
        int expected;
        int result;
    } cases[] = {
        {RcpCardCols, "10", &RunControl::cardColumns, 10, 0},
        {RcpCardCols, "100", &RunControl::cardColumns, 100, -1},
        {RcpMinShow, "0", nullptr, 5, 0},
        {RcpMinShow, "7", nullptr, 7, 0},
        {RcpMarkerSep, "MARKERSEP", &RunControl::markerSeparator, 1, 0},
        {RcpMarkerSep, "MARKERSEP0", &RunControl::markerSeparator, 0, 0},
        {RcpMarkerSep, "MARKERSEP42", &RunControl::markerSeparator, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<RcpEntry> buffer = EmptyBuffer();
        Give(buffer, c.index, c.value);
        // CheckStartupRcps normally settles these steps; it is not called here, so they are set by
        // hand for each row.
        rc.stepCompile = 1;
        rc.stepExecute = rc.stepPrint = rc.stepExport = 0;
        EXPECT_EQ(ApplyControlRcps(nullptr, buffer.data()), c.result);
        // A refused value ends the row here, so the expected 100 of the second row is never
        // compared.
        if (c.result != 0)
            continue;
        EXPECT_EQ(c.field != nullptr ? rc.*c.field : vq->minShow, c.expected);
        // The switch is kept apart from the number: 0 turns the separator off, other values turn
        // it on.
        if (c.index == RcpMarkerSep) {
            EXPECT_EQ(rc.markerSeparatorOn, c.expected == 0 ? 0 : 1);
        }
    }
}

// C(A) is quoted and keeps its name as written; C(B) holds the same name unquoted, which loses its
// blank and becomes MYDATA.ASC.
TEST_F(RunTest, QuotesKeepBlanksAndCaseOfAName) {
    Write("My Data.asc", "0001\r\n");
    // Only the execute step reads the data file names; the echo shows them.
    Write("kfile\\s.icf", "code");
    Write("s.stp", "STARTCONTROL,\r\nE,C(A)='My Data.asc',C(B)=My Data.asc,\r\nFINISHCONTROL,\r\n"
                   "STARTDATA,\r\n");
    EXPECT_EQ(Run("s.stp"), 1);
    const auto lines = Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), " \tC(A)=<dir>\\My Data.asc"), lines.end());
    // Only My Data.asc was written, so the unquoted name matches no file and is looked for among
    // the lines marked >>.
    EXPECT_NE(std::find(lines.begin(), lines.end(), ">>\t<dir>\\MYDATA.ASC"), lines.end());
}

TEST_F(RunTest, ControlStepSettlesOutputBasePrinterControlAndCharacterSet) {
    // The output base is built from these two: RESULT gets the script's folder in front and ends
    // in .stp like the script's name.
    std::strcpy(vq->scriptFolder, scratch.Path().c_str());
    std::strcpy(vq->scriptName, "s.stp");
    vq->runMode = RunModeBackground;
    RunControl& rc = TheGlobal->Rcp;
    rc.stepCompile = 1;
    rc.stepExecute = rc.stepPrint = rc.stepExport = 0;
    std::vector<RcpEntry> buffer = EmptyBuffer();
    Give(buffer, RcpOutput, "RESULT");
    Give(buffer, RcpCc, "fortran");
    Give(buffer, RcpCharSet, "DOUBLE");
    // The faulty printer control does not fail the step: the result is still 0, with message 134
    // printed and STANDARD used instead.
    ASSERT_EQ(ApplyControlRcps(nullptr, buffer.data()), 0);
    EXPECT_EQ(std::string(rc.outputBase), scratch.File("RESULT.stp"));
    // The length is passed because the text fills the array exactly, leaving no room for a
    // terminating zero.
    EXPECT_EQ(std::string(rc.carriageControl, sizeof rc.carriageControl), "STANDARD");
    EXPECT_EQ(vq->charSet, 2);
    const auto lines = Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), ">>\tF 134 Faulty printer control"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), " \tCHARSET=DOUBLE"), lines.end());
}
