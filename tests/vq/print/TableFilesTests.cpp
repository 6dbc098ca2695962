// Tables.csv, Tables.xml, Contents.txt and Index.txt of the print phase on
// byte-built run files: whole files against their expected text, the cell
// fields under the CSV options, the long-field cut and the failures.
//
// With TAVIR_TABLE_FILES_FOLDER set, the files of the mixed-label job are
// copied there for the outside readers (table-files-check.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "project/Setfmt.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"
#include "vq/print/PrintFixture.h"
#include "vq/print/PrintRecord.h"

namespace {
// A 2 x 2 table with a row heading; labels with an ampersand, quotes and a
// control character.
struct MixedJob {
    LabelsBuilder labels;
    CompiledFixture fixture;

    MixedJob() {
        FixtureTable t;
        t.name = "T1";
        t.rows = 3;
        t.columns = 3;
        // The space ends the hex escape; a hex digit right behind \x01 would be read as part of
        // it.
        t.rowSet = labels.Set({"Yes & \"sure\"", "No\x01 way"});
        t.columnSet = labels.Set({"Male", "Female 'F'"});
        t.title = labels.Set({"Answer <by> gender"});
        // Row by row with the total first: base 100, 40, 60, then Yes 70, 25, 45 and No 30, 15,
        // 15.
        t.cells = {100, 40, 60, 70, 25, 45, 30, 15, 15};
        fixture.tables.push_back(t);
        // The copy keeps the row and column sets, so the two tables differ only in name, title and
        // cells. Its Yes row is all zero.
        FixtureTable second = t;
        second.name = "T2";
        second.title = labels.Set({"Second table"});
        second.cells = {50, 20, 30, 0, 0, 0, 50, 20, 30};
        fixture.tables.push_back(second);
        const int special = labels.Specials(
            {{20, "Job header"},
             {21, "Job footer"},
             {36, "Page <&PGT><JR><J+><MR10>*<JC>Table of contents<ML20><MR20>* * "},
             {38, "Table <&TABLEIDENTIFICATION><JL><J+>*Page <&PAG><JL><J+><ML14>"}});
        // The vector holds copies of the tables, so the record's position has to be set through
        // references to them.
        for (FixtureTable& table : fixture.tables)
            table.specials = special;
    }
};

class TableFilesTest : public PrintTest {
  protected:
    std::string File(const char* suffix) const {
        return FileBytes(scratch.File(std::string("survey ") + suffix));
    }
    // The switches sit in three places: the run control for Tables.csv and Index.txt, the engine
    // state for Tables.xml, and the TOC setting for Contents.txt.
    void AllFiles() {
        RunControl& rc = TheGlobal->Rcp;
        rc.spreadsheetFormat = 3;
        rc.index = 1;
        vq->xtabml = 1;
        SetSetting("TOC", 1);
    }
    // A message shown in a box or written to the run log.
    bool Told(const std::string& text) const {
        for (const RecordedBox& box : BoxesShown())
            if (box.Text.find(text) != std::string::npos)
                return true;
        return Logged(text);
    }
};

// The expected texts are stored without the UTF-8 byte order mark the files start with.
std::string Bom(const std::string& text) {
    return "\xEF\xBB\xBF" + text;
}

// The fields of the first record of Tables.csv that starts with the text.
std::vector<std::string> Record(const std::string& csv, const std::string& start) {
    // The leading line end ties the match to the start of a record; the file's very first record
    // can therefore not be found.
    const size_t at = csv.find("\r\n" + start);
    if (at == std::string::npos)
        return {};
    // Without a closing line end the length becomes huge and substr stops at the end of the text.
    const size_t end = csv.find("\r\n", at + 2);
    const std::string line = csv.substr(at + 2, end - at - 2);
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    // Quotes stay in the fields, so callers can tell "12" from 12. A doubled quote flips the state
    // twice and leaves it unchanged: "a""b",5 gives the two fields "a""b" and 5.
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma behind it; after a trailing comma this adds an empty one.
    fields.push_back(field);
    return fields;
}

TEST_F(TableFilesTest, MixedLabelsWriteEveryTableFile) {
    MixedJob job;
    WriteRunFiles(job.fixture, job.labels);
    AllFiles();
    SetSetting("RTV", 1);
    SetSetting("DPR", 1);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_EQ(File("Tables.csv"), Bom(ExpectedPage("mixed.csv")));
    EXPECT_EQ(File("Contents.txt"), Bom(ExpectedPage("mixed-contents.txt")));
    EXPECT_EQ(File("Index.txt"), Bom(ExpectedPage("mixed-index.txt")));
    const std::string xml = File("Tables.xml");
    EXPECT_EQ(xml.compare(0, 3, "\xEF\xBB\xBF"), 0);
    // Ampersand and quotes must come out as entities, while the control character of the second
    // label, which XML 1.0 does not allow, must vanish.
    EXPECT_NE(xml.find("<t>Yes &amp; &quot;sure&quot;</t>"), std::string::npos);
    EXPECT_NE(xml.find("<t>No way</t>"), std::string::npos) << "control character dropped";

    // The outside readers' copies: this run, and the same under UNICODE16.
    const char* folder = std::getenv("TAVIR_TABLE_FILES_FOLDER");
    // Everything below only produces copies for the outside readers, so an ordinary run of the
    // test ends here.
    if (folder == nullptr)
        return;
    const std::string out = folder;
    for (const char* name : {"Tables.csv", "Tables.xml", "Contents.txt", "Index.txt"})
        FileWriteBytes(out + "\\utf8 " + name, File(name));
    // The run files are closed between two runs in one test, so that the next RunPrint opens them
    // anew.
    for (int type = RunFileIcf; type <= RunFileItf; ++type)
        CloseRunFile(vq, type);
    vq->textForm = TextUtf16;
    ASSERT_EQ(RunPrint(), 0);
    for (const char* name : {"Tables.csv", "Tables.xml"})
        FileWriteBytes(out + "\\utf16 " + name, File(name));

    // Row and column headings nest as titled groups; a table whose rows
    // have no figures still pairs every row with its cells.
    for (int type = RunFileIcf; type <= RunFileItf; ++type)
        CloseRunFile(vq, type);
    vq->textForm = TextUtf8;
    LabelsBuilder labels;
    CompiledFixture headings;
    FixtureTable t;
    // The label led by "3:" is a heading and takes no cells, so the default 3 x 3 size still fits:
    // the base row, Yes and No.
    t.rowSet = labels.Set({"3:Group & one", "Yes", "No"});
    t.columnSet = labels.Set({"3:Sex", "Male", "Female"});
    t.cells = {100, 40, 60, 70, 25, 45, 30, 15, 15};
    t.specials = labels.Specials({});
    headings.tables.push_back(t);
    WriteRunFiles(headings, labels);
    SetSetting("PRC", 0);
    SetSetting("RTV", 0);
    ASSERT_EQ(RunPrint(), 0);
    FileWriteBytes(out + "\\headings Tables.xml", File("Tables.xml"));
}

TEST_F(TableFilesTest, UnicodeRunsWriteTabsInUtf16AndXmlInUtf8) {
    MixedJob job;
    WriteRunFiles(job.fixture, job.labels);
    AllFiles();
    vq->textForm = TextUtf16;
    ASSERT_EQ(RunPrint(), 0);
    const std::string csv = File("Tables.csv");
    ASSERT_GE(csv.size(), 8u);
    // The mark FF FE and three characters of two bytes each make 8 bytes. The explicit length is
    // needed because the literal contains zero bytes, at which it would otherwise end.
    EXPECT_EQ(csv.substr(0, 8), std::string("\xFF\xFE\"\0B\0E\0", 8));
    // Quote, tab, quote: in this form a tab parts the fields where the UTF-8 file has a comma.
    EXPECT_NE(csv.find(std::string("\"\0\t\0\"\0", 6)), std::string::npos);
    EXPECT_EQ(File("Tables.xml").compare(0, 8, "\xEF\xBB\xBF<?xml"), 0);
}

// One figure of the first data row under a setting or CSV option.
struct CellCase {
    const char* what;
    double value;
    std::vector<std::pair<const char*, int>> settings;
    // Changes the run control before the run; a lambda without captures converts to this pointer.
    void (*options)(RunControl&);
    int minShow;
    // The raw field, quotes included: figures and the ** and # marks come bare, other texts
    // quoted.
    const char* expected;
};

TEST_F(TableFilesTest, CellFieldsFollowTheCsvOptions) {
    // Some expected texts follow from the numbers: 3725 seconds are 1 hour, 2 minutes and 5
    // seconds; 0.004 rounds to zero at two decimals and so takes the CNZ character; 20 lies under
    // the threshold of 30; and the base of 200 lies under the MCB of 250.
    const CellCase cases[] = {
        {"shortest text", 12, {{"DPT", 1}}, [](RunControl&) {}, 0, "12"},
        {"rounded as formats", 12, {{"DPT", 1}}, [](RunControl& rc) { rc.csvRoundedAsFormats = 1; },
         0, "12.0"},
        {"figure decimals at least", 12.25, {{"DPT", 0}},
         [](RunControl& rc) { rc.csvFigureDecimals = 3; }, 0, "12.25"},
        {"zero as 0", 0, {{"CAZ", '-'}}, [](RunControl&) {}, 0, "0"},
        {"zero as its character", 0, {{"CAZ", '-'}},
         [](RunControl& rc) { rc.csvZeroAsFormats = 1; }, 0, "\"-\""},
        {"nearly zero", 0.004, {{"DPT", 2}, {"CNZ", '*'}},
         [](RunControl& rc) { rc.csvZeroAsFormats = 1; }, 0, "\"*\""},
        {"time of day", 3725, {{"PNS", 1}}, [](RunControl&) {}, 0, "\"1:02:05\""},
        {"small count under the threshold", 20, {{"CMS", '#'}}, [](RunControl&) {}, 30, "#"},
        {"small base", 20, {{"MCB", 250}}, [](RunControl&) {}, 0, "**"},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.what);
        LabelsBuilder labels;
        CompiledFixture fixture;
        FixtureTable t;
        t.rowSet = labels.Set({"Yes", "No"});
        t.columnSet = labels.Set({"A", "B"});
        // The base row is 200, 100, 100. The tested value fills the total and first column of the
        // Yes row, and the total is the field compared below.
        t.cells = {200, 100, 100, c.value, c.value, 0, 100, 100, 0};
        t.specials = labels.Specials({});
        fixture.tables.push_back(t);
        WriteRunFiles(fixture, labels);
        TheGlobal->Rcp.spreadsheetFormat = 3;
        c.options(TheGlobal->Rcp);
        vq->minShow = c.minShow;
        for (const auto& setting : c.settings)
            SetSetting(setting.first, setting.second);
        ASSERT_EQ(RunPrint(), 0);
        const std::vector<std::string> rw = Record(File("Tables.csv"), "\"RW\"");
        // The record name, the row label, the total and two data columns.
        ASSERT_EQ(rw.size(), 5u);
        EXPECT_EQ(rw[1], "\"Yes\"");
        EXPECT_EQ(rw[2], c.expected);
        // Each case gets a fresh fixture, so settings and options of one do not reach the next.
        // The last SetUp is matched by the framework's own TearDown, as is the current one when an
        // assertion leaves the loop early.
        TearDown();
        SetUp();
    }
}

TEST_F(TableFilesTest, IndexLineHoldsItsFieldsInFixedColumns) {
    MixedJob job;
    // Only T1 is printed, so the index holds a single line although two tables are compiled.
    job.fixture.printCode = PrintTableCode("T1", "Q1 by region");
    WriteRunFiles(job.fixture, job.labels);
    TheGlobal->Rcp.index = 1;
    SetSetting("SPN", 7);
    ASSERT_EQ(RunPrint(), 0);
    // The 12 characters of the id are padded to 20; with the fixed parts around it the line comes
    // to 51.
    const std::string line = " pt #T1       (id='Q1 by region        ') (f=spn7),";
    EXPECT_EQ(line.size(), 51u);
    EXPECT_EQ(File("Index.txt"), Bom(line + "\r\n"));
}

TEST_F(TableFilesTest, LongFieldsAreCutBetweenCharactersAndStayQuoted) {
    // The cut falls on a quote: it must not split the doubled quote.
    MixedJob job;
    // The opening quote and 3,047 letters take 3,048 bytes. A limit of 3,050 leaves one byte
    // before the closing quote, too few for the doubled quote that follows.
    std::string title(3047, 'a');
    title += "\"\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    job.fixture.tables[0].title = job.labels.Set({title});
    job.fixture.tables.resize(1);
    WriteRunFiles(job.fixture, job.labels);
    TheGlobal->Rcp.spreadsheetFormat = 3;
    ASSERT_EQ(RunPrint(), 0);
    const std::vector<std::string> it = Record(File("Tables.csv"), "\"IT\"");
    ASSERT_EQ(it.size(), 2u);
    const std::string& field = it[1];
    EXPECT_LE(field.size(), 3050u);
    EXPECT_EQ(field.back(), '"');
    size_t quotes = 0;
    // The enclosing quotes are left out of the count. Inner quotes come in pairs, so an odd number
    // means that one pair was cut in half.
    for (size_t i = 1; i + 1 < field.size(); ++i)
        quotes += field[i] == '"';
    EXPECT_EQ(quotes % 2, 0u) << "a doubled quote was split";
}

TEST_F(TableFilesTest, ChangedSignificanceLevelsStopTheCsvUnderOptionG) {
    MixedJob job;
    job.fixture.printCode = PrintTableCode("T1", "Q1");
    // Option numbers start at 1 while the Setfmt names index from 0, hence the + 1. The second
    // table asks for level 90 against the 95 set for the run.
    const auto second = PrintTableCode("T2", "Q2", {{SetfmtSLA + 1, 90}});
    job.fixture.printCode.insert(job.fixture.printCode.end(), second.begin(), second.end());
    WriteRunFiles(job.fixture, job.labels);
    TheGlobal->Rcp.spreadsheetFormat = 3;
    TheGlobal->Rcp.csvGlobalFooter = 1;
    SetSetting("SLA", 95);
    BoxesReset();
    ASSERT_EQ(RunPrint(), 0);
    const std::string csv = File("Tables.csv");
    // The first table is written, the second is left out, and the file still closes with its "EN"
    // record; the run itself succeeds and only reports the change.
    EXPECT_NE(csv.find("\"TB\",\"Q1\""), std::string::npos);
    EXPECT_EQ(csv.find("Second table"), std::string::npos);
    EXPECT_EQ(csv.compare(csv.size() - 6, 6, "\"EN\"\r\n"), 0);
    // The job footer carries the significance footnote.
    EXPECT_NE(csv.find("\"JF\",\"Job footer (Significance 95%)\""), std::string::npos);
    EXPECT_TRUE(Told("sig level has changed"));
}

TEST_F(TableFilesTest, AContentsFileThatCannotBeCreatedFailsTheRun) {
    MixedJob job;
    WriteRunFiles(job.fixture, job.labels);
    // A directory under the file's name makes creating the file fail.
    CreateDirectoryA(scratch.File("survey Contents.txt").c_str(), nullptr);
    SetSetting("TOC", 1);
    BoxesReset();
    EXPECT_EQ(RunPrint(), -1);
    EXPECT_EQ(vq->abortFlag, AbortByError);
    EXPECT_TRUE(Told("Unable to write to the file"));
    // Cleared so that the fixture is not torn down with the abort still set.
    vq->abortFlag = AbortNone;
}

TEST_F(TableFilesTest, WithoutTocNoContentsFileIsMade) {
    MixedJob job;
    WriteRunFiles(job.fixture, job.labels);
    SetSetting("TOC", 0);
    ASSERT_EQ(RunPrint(), 0);
    EXPECT_FALSE(FileExists(scratch.File("survey Contents.txt").c_str()));
}
} // namespace

namespace {
TEST_F(TableFilesTest, SignificanceMarkersFollowTheFigures) {
    LabelsBuilder labels;
    CompiledFixture fixture;
    FixtureTable t;
    t.rowSet = labels.Set({"Yes", "No"});
    t.columnSet = labels.Set({"A", "B"});
    // Yes holds 100 of 500 in A and 500 of 500 in B, 20% against 100%, far enough apart to mark A
    // as low and B as high at both levels.
    t.cells = {1000, 500, 500, 600, 100, 500, 400, 400, 0};
    t.specials = labels.Specials({});
    fixture.tables.push_back(t);
    WriteRunFiles(fixture, labels);
    TheGlobal->Rcp.spreadsheetFormat = 3;
    vq->xtabml = 1;
    SetSetting("SIG", 1);
    SetSetting("SLA", 95);
    ASSERT_EQ(RunPrint(), 0);
    // The same cells as the pages mark, in their own record or alongside.
    const std::string pages = TablesText();
    ASSERT_NE(pages.find("100--   500++"), std::string::npos);
    std::string csv = File("Tables.csv");
    // The "MK" record lines up with the "RW" record above it: its label and total fields are
    // empty, and the markers stand under 100 and 500.
    EXPECT_NE(csv.find("\"RW\",\"Yes\",600,100,500\r\n\"MK\",,,\" --\",\" ++\"\r\n"),
              std::string::npos);
    const std::string xml = File("Tables.xml");
    EXPECT_NE(xml.find("<c><v> </v><v>--</v><v>++</v></c>"), std::string::npos);
    EXPECT_NE(xml.find("<statistic type=\"mrk\" datatype=\"string\"/>"), std::string::npos);

    for (int type = RunFileIcf; type <= RunFileItf; ++type)
        CloseRunFile(vq, type);
    // With this option each figure is followed by a marker field of its own, empty for the total,
    // and the separate "MK" record disappears.
    TheGlobal->Rcp.csvMarkersAlongside = 1;
    ASSERT_EQ(RunPrint(), 0);
    csv = File("Tables.csv");
    EXPECT_NE(csv.find("\"RW\",\"Yes\",600,,100,\" --\",500,\" ++\"\r\n\"BL\""),
              std::string::npos);
    EXPECT_EQ(csv.find("\"MK\""), std::string::npos);
}
} // namespace
