// Statistics on Tables.txt pages: a scored table whose statistics rows,
// significance markers and footnote are compared with their expected text,
// the markers line of SMS 99, and check-limit marks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"
#include "vq/print/PrintFixture.h"
#include "vq/print/PrintRecord.h"

namespace {
// The control block of a row score "<V".
std::vector<int16_t> Score(double value) {
    std::vector<int16_t> words = {static_cast<int16_t>('<' | ('V' << 8))};
    int16_t real[4];
    std::memcpy(real, &value, sizeof real); // the lowest word first
    words.insert(words.end(), real, real + 4);
    return words;
}

// Satisfaction (scores 1 to 4) by three lettered regions.
struct ScoredJob {
    LabelsBuilder labels;
    CompiledFixture fixture;

    ScoredJob() {
        FixtureTable t;
        t.rows = 5;
        t.columns = 4;
        t.rowSet = labels.SetWithControls({"Poor", "Fair", "Good", "Very good"},
                                          {Score(1), Score(2), Score(3), Score(4)});
        t.columnSet = labels.Set({"North (a)", "South (b)", "West (c)"});
        t.title = labels.Set({"Satisfaction by region"});
        // total, north, south, west; base row first
        t.cells = {300, 100, 100, 100, //
                   60,  30,  20,  10,  //
                   90,  40,  30,  20,  //
                   90,  20,  30,  40,  //
                   60,  10,  20,  30};
        t.specials = labels.Specials({{11, "Mean"},
                                      {12, "Std. deviation"},
                                      {13, "Std. error"},
                                      {16, "t tests between the regions"},
                                      {15, "Median"},
                                      {18, "Chi-square"},
                                      {19, "Degrees of freedom"},
                                      {45, "Probability"},
                                      {48, "Mean / std. error"},
                                      {49, "+ 95%, ++ 99% against the rest of the sample"}});
        fixture.tables.push_back(t);
    }
};

class StatisticsPageTest : public PrintTest {
  protected:
    void Common() {
        std::memcpy(TheGlobal->Rcp.carriageControl, "NONE    ", 8);
        SetSetting("RTV", 1);
        SetSetting("DPR", 0);
        SetSetting("LPP", 0);
    }
};

TEST_F(StatisticsPageTest, ScoredTableWithMarkersMeansMediansAndChiSquare) {
    ScoredJob job;
    WriteRunFiles(job.fixture, job.labels);
    Common();
    SetSetting("SIG", 1);
    SetSetting("FSL", 1);
    SetSetting("AVG", 1);
    SetSetting("SDV", 1);
    SetSetting("SER", 1);
    SetSetting("MED", 1);
    SetSetting("CHI", 1);
    SetSetting("PRO", 1);
    SetSetting("DPS", 3);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(TablesText(), ExpectedPage("statistics.txt"));
}

// Tables.csv and Tables.xml carry the statistics rows with the figures
// the pages print: the medians and chi-square, then the means with their
// markers, the deviations and errors, and the levels of the means. The
// rows' markers are those of the page cells: letters alone under SHG 1,
// the symbols against the rest before the letters under the default SHG.
struct TableFilesCase {
    const char* name; // the outside readers' copies and the golden Tables.csv
    int shg;          // 0: the default
};

void PrintTo(const TableFilesCase& c, std::ostream* os) {
    *os << c.name;
}

class StatisticsTableFilesTest : public StatisticsPageTest,
                                 public ::testing::WithParamInterface<TableFilesCase> {};

TEST_P(StatisticsTableFilesTest, TableFilesCarryTheStatisticsOfThePages) {
    const TableFilesCase& c = GetParam();
    ScoredJob job;
    WriteRunFiles(job.fixture, job.labels);
    Common();
    for (const char* setting :
         {"SIG", "FSL", "AVG", "SDV", "SER", "MSE", "MED", "CHI", "PRO", "TTV"})
        SetSetting(setting, 1);
    SetSetting("DPS", 3);
    if (c.shg != 0)
        SetSetting("SHG", c.shg);
    TheGlobal->Rcp.spreadsheetFormat = 3;
    vq->xtabml = 1;
    ASSERT_EQ(RunPrint(), 0);
    const std::string csv = FileBytes(scratch.File("survey Tables.csv"));
    EXPECT_EQ(csv, "\xEF\xBB\xBF" + ExpectedPage(std::string(c.name) + ".csv"));
    const std::string xml = FileBytes(scratch.File("survey Tables.xml"));
    EXPECT_NE(xml.find("<statistic type=\"sta\" datatype=\"decimal\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<element><t>Mean</t></element>"), std::string::npos);

    // The outside readers' copies (table-files-check.sh).
    if (const char* folder = std::getenv("TAVIR_TABLE_FILES_FOLDER")) {
        const std::string out = std::string(folder) + "\\" + c.name;
        FileWriteBytes(out + " Tables.csv", csv);
        FileWriteBytes(out + " Tables.xml", xml);
        FileWriteBytes(out + " Tables.txt", TablesText());
    }
}

INSTANTIATE_TEST_SUITE_P(Markers, StatisticsTableFilesTest,
                         ::testing::Values(TableFilesCase{"statistics", 1},
                                           TableFilesCase{"statistics-default-shg", 0}),
                         [](const ::testing::TestParamInfo<TableFilesCase>& info) {
                             return info.param.shg != 0 ? std::string("Shg1")
                                                        : std::string("DefaultShg");
                         });

TEST_F(StatisticsPageTest, TTestMatrixWithProbabilitiesAndMarkers) {
    ScoredJob job;
    WriteRunFiles(job.fixture, job.labels);
    Common();
    SetSetting("RTV", 0);
    SetSetting("AVG", 1);
    SetSetting("TTT", 1);
    SetSetting("TTV", 1);
    SetSetting("PRO", 1);
    SetSetting("DPS", 3);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(TablesText(), ExpectedPage("t-test-matrix.txt"));
}

TEST_F(StatisticsPageTest, ScoresBesideLabelsAndPercentageTypesBesideValueLines) {
    ScoredJob job;
    WriteRunFiles(job.fixture, job.labels);
    Common();
    SetSetting("PSV", 1);
    SetSetting("PSP", 1);
    SetSetting("PTP", 1);
    SetSetting("PRC", 1);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(TablesText(), ExpectedPage("scores-and-types.txt"));
}

TEST_F(StatisticsPageTest, MarkersOnTheirOwnLineUnderSms99) {
    ScoredJob job;
    WriteRunFiles(job.fixture, job.labels);
    Common();
    SetSetting("SIG", 1);
    SetSetting("SMS", 99);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(TablesText(), ExpectedPage("markers-line.txt"));
}

TEST_F(StatisticsPageTest, CheckLimitsMarkSmallCounts) {
    ScoredJob job;
    job.fixture.tables[0].cellKind = 2; // weighted and unweighted counts
    std::vector<double> cells = job.fixture.tables[0].cells;
    job.fixture.tables[0].cells.insert(job.fixture.tables[0].cells.end(), cells.begin(),
                                       cells.end());
    WriteRunFiles(job.fixture, job.labels);
    Common();
    SetSetting("RTV", 0);
    SetSetting("LMA", 20);
    SetSetting("LMB", 10);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(TablesText(), ExpectedPage("check-limits.txt"));
}
} // namespace
