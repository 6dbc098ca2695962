// The Triple-S and description writers on small byte-built compiled code
// and labels files: positions and ranges by field layout, identities of
// variables, the TSXE settings of responses, scores, code-point references
// in ANSI XML, and the option lines and questions of a description.
#include <cfloat>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "vq/host/EngineFixture.h"
#include "vq/host/EngineState.h"
#include "vq/host/ExportJob.h"

namespace {
// Builds small compiled code and labels files byte by byte, opens them as the engine's run files,
// runs one export writer over them and compares the text it makes. Build turns a list of variables
// into both files and the matching field table, a test may then adjust the fields or the job, and
// Write runs the writer and returns the output file's bytes. Numbers in the labels file are two
// bytes, low byte first, and positions stored in records count from 1.
std::string Word(int value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// A text record is the kind digit, a star, the length and the text. The length leaves out the
// padding that keeps records on even offsets: "Sec" is stored with length 3 but takes four bytes.
// The kind tells how the text goes on: '1' and '3' are followed by more text, '2' ends it.
std::string TextRecord(char kind, const std::string& text) {
    std::string padded = text;
    if (padded.size() % 2 != 0)
        padded += ' ';
    return std::string{kind, '*'} + Word(static_cast<int>(text.size())) + padded;
}

// One variable of the compiled code file with the labels it points at.
struct Var {
    std::string name;
    // For a coded variable count is the number of codes; for a text variable it is the length, as
    // in the 30-character case below.
    int type, count;
    std::string title;     // label item bytes after "%H", empty for none
    std::string responses; // label item bytes after "%H", empty for none
    // A bit mask read from the top bit down: 0xA000 has the first and third bits set and is
    // written as levels "0,2".
    int levels = 0;
};

class ExportWriterTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // In background mode messages are answered without a user and end up in PrintedLines,
        // where the tests look for them.
        vq->runMode = RunModeBackground;
        job = ExportJob{};
        job.mapFile = job.outputFile = INVALID_HANDLE_VALUE;
        job.labelTextForm = TextAnsi;
        job.outputTextForm = TextUtf8;
        job.owner = nullptr;
        // The ampersand and angle brackets show whether the writers escape the title.
        std::strcpy(TheGlobal->ScriptTitle, "Shops & <stores>");
        // Fixed texts in place of the clock keep the expected output the same on every run.
        SetExportDateTime("15 December", "01:02");
    }
    void TearDown() override {
        SetExportDateTime(nullptr, nullptr);
        for (int type : {RunFileIcf, RunFileIlf}) {
            FileClose(&vq->runFile[type - 1]);
            // Leaves no closed handle in the engine state for the base teardown to meet.
            vq->runFile[type - 1] = INVALID_HANDLE_VALUE;
        }
        EngineTest::TearDown();
    }
    // The run files of the variables; fields[i] is variable i's first field.
    void Build(const std::vector<Var>& vars) {
        // The handles from an earlier Build share reading only, so they must be closed before Open
        // writes the same file names again.
        for (int type : {RunFileIcf, RunFileIlf})
            FileClose(&vq->runFile[type - 1]);
        // The labels file starts with 2048 zero bytes of header, so the first item is at position
        // 2049. The description test fills in one header field later.
        std::string icf, ilf(2048, '\0');
        // One zeroed entry more than the variables; fieldCount below does not count it.
        fields.assign(vars.size() + 1, ExportField{});
        for (size_t i = 0; i < vars.size(); ++i) {
            const Var& v = vars[i];
            // A variable record is 80 bytes: the name at 0, the position of the responses at 32,
            // the position of the title at 40, and five shorts from 64. A position left at 0 means
            // that the variable has no such item.
            std::string record(80, '\0');
            std::memcpy(record.data(), v.name.data(), v.name.size());
            auto put32 = [&](int at, int32_t value) { std::memcpy(record.data() + at, &value, 4); };
            if (!v.responses.empty()) {
                put32(32, static_cast<int32_t>(ilf.size() + 1));
                // The item is closed by "%E" and a zero word; any word there other than "%C" ends
                // the item.
                ilf += "%H" + v.responses + "%E" + Word(0);
            }
            if (!v.title.empty()) {
                put32(40, static_cast<int32_t>(ilf.size() + 1));
                ilf += "%H" + v.title + "%E" + Word(0);
            }
            // The cast keeps the 16 bits of the level mask, though 0xA000 becomes a negative
            // short.
            const int16_t shorts[5] = {static_cast<int16_t>(v.type), static_cast<int16_t>(v.count),
                                       0, 0, static_cast<int16_t>(v.levels)};
            std::memcpy(record.data() + 64, shorts, sizeof shorts);
            icf += record;
            ExportField& f = fields[i];
            // Counted from 1, so the second variable's record is at 81.
            f.varRecordPosition = static_cast<int>(i * 80 + 1);
            std::strcpy(f.name, v.name.c_str());
            f.valueType = f.kind = v.type;
            f.count = v.count;
            // Every field starts as one column at column 1; tests that check positions overwrite
            // this.
            f.column = 1;
            f.width = 1;
        }
        Open(RunFileIcf, "run.icf", icf);
        Open(RunFileIlf, "run.ilf", ilf);
        // Points into the vector, so a test that inserts into fields must set job.fields again.
        job.fields = fields.data();
        job.fieldCount = static_cast<int>(vars.size());
    }
    void Open(int type, const char* name, const std::string& bytes) {
        const std::string path = scratch.File(name);
        FileWriteBytes(path, bytes);
        FileStatus status;
        // Run file types count from 1, hence the index one lower.
        vq->runFile[type - 1] = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                         &status);
        std::strcpy(vq->runFilePath[type - 1], path.c_str());
        job.ilfBufferLength = 0; // the labels buffer belongs to the file before
    }
    // The file one writer makes.
    std::string Write(int type, int version, int (*writer)(HWND, ExportJob*) = ExportTripleS) {
        job.exportType = type;
        job.exportVersion = version;
        const std::string path = scratch.File("out.txt");
        std::strcpy(job.outputPath, path.c_str());
        FileStatus status;
        job.outputFile = FileOpen(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, &status);
        job.outFailed = 0;
        result = writer(nullptr, &job);
        // The writer collects its output in a buffer, so the last part must be flushed before the
        // file is closed and read back.
        ExportOutFlush(&job);
        FileClose(&job.outputFile);
        // The output buffer is locked global memory. It is released and both pointers are cleared,
        // so the next Write does not use a freed block.
        if (job.outBlock != nullptr) {
            GlobalUnlock(job.outBlock);
            GlobalFree(job.outBlock);
            job.outBlock = nullptr;
            job.out = nullptr;
        }
        return FileBytes(path);
    }
    // The text must reach the end of a line but may begin anywhere in it. So "<sss
    // version=\"1.2\">" is not found in a line that goes on with options.
    static bool Has(const std::string& text, const std::string& line) {
        return text.find(line + "\r\n") != std::string::npos;
    }

    ExportJob job{};
    std::vector<ExportField> fields;
    int result = 0;
};

// Joins text records only; Build puts the "%H" and "%E" around them.
std::string Item(std::initializer_list<std::pair<char, const char*>> texts) {
    std::string out;
    for (const auto& [kind, text] : texts)
        out += TextRecord(kind, text);
    return out;
}

// For Triple-S the version numbers 1 and 2 give the plain text forms 1.0 and 1.1, and 3, 4 and 5
// give XML 1.1, 1.2 and 2.0.
TEST_F(ExportWriterTest, PositionsAndRangesFollowTheFieldLayout) {
    struct Case {
        // repeats and whole go into the field as they stand; an empty sss10 text means that form
        // is not checked for a SIZE line.
        int type, count, width, repeats, kind, whole;
        const char* xml;     // the position line, then the range or spread line
        const char* xmlMore;
        const char* sss11;
        const char* sss10;
    };
    // The highest value fills the width with nines and the lowest gives one place to the minus
    // sign: width 3 runs from -99 to 999, and width 1 has no room for a sign, so it starts at 0. A
    // real keeps four decimals, so width 7 runs from -9.9999 to 99.9999. A whole multi-coded
    // variable takes one column per code, 20 to 31 for 12 codes, and a spread takes repeats times
    // width, 20 to 25 for three of two. Form 1.0 starts its ranges at 0.
    const Case cases[] = {
        {ValueInteger, 0, 1, 0, ValueInteger, 0, "<position start=\"20\" finish=\"20\" />",
         "<range from=\"0\" to=\"9\" />", "          0 to 9", "        SIZE 0 to 9"},
        {ValueInteger, 0, 3, 0, ValueInteger, 0, "<position start=\"20\" finish=\"22\" />",
         "<range from=\"-99\" to=\"999\" />", "          -99 to 999", "        SIZE 0 to 999"},
        {ValueInteger, 0, 10, 0, ValueInteger, 0, "<position start=\"20\" finish=\"29\" />",
         "<range from=\"-999999999\" to=\"9999999999\" />", "          -999999999 to 9999999999",
         "        SIZE 0 to 9999999999"},
        // A 64-bit field of 20 characters: 18 nines at most.
        {ValueLong, 0, 20, 0, ValueLong, 0, "<position start=\"20\" finish=\"39\" />",
         "<range from=\"-99999999999999999\" to=\"999999999999999999\" />",
         "          -99999999999999999 to 999999999999999999",
         "        SIZE 0 to 999999999999999999"},
        {ValueReal, 0, 6, 0, ValueReal, 0, "<position start=\"20\" finish=\"25\" />",
         "<range from=\"0.0000\" to=\"9.9999\" />", "          0.0000 to 9.9999",
         "        SIZE 0.0000 to 9.9999"},
        {ValueReal, 0, 7, 0, ValueReal, 0, "<position start=\"20\" finish=\"26\" />",
         "<range from=\"-9.9999\" to=\"99.9999\" />", "          -9.9999 to 99.9999",
         "        SIZE 0.0000 to 99.9999"},
        {ValueMulti, 12, 2, 0, ValueMulti, 1, "<position start=\"20\" finish=\"31\" />",
         "<range from=\"1\" to=\"12\" />", "        1 TO 12", ""},
        {ValueMulti, 12, 2, 3, KindSpread, 1, "<position start=\"20\" finish=\"25\" />",
         "<spread subfields=\"3\" />", "        SPREAD 3", ""},
        {ValueText, 30, 30, 0, ValueText, 0, "<position start=\"20\" finish=\"49\" />",
         "<size>30</size>", "        SIZE 30", "        SIZE 30"},
    };
    for (const Case& c : cases) {
        Build({{"V", c.type, c.count, Item({{'2', "T"}}), ""}});
        fields[0].column = 20;
        fields[0].width = c.width;
        fields[0].repeats = c.repeats;
        fields[0].kind = c.kind;
        fields[0].wholeVariable = c.whole;
        const std::string xml = Write(ExportSss, 4);
        EXPECT_TRUE(Has(xml, std::string("        ") + c.xml)) << xml;
        EXPECT_NE(xml.find(c.xmlMore), std::string::npos) << xml;
        const std::string sss11 = Write(ExportSss, 2);
        EXPECT_TRUE(Has(sss11, c.sss11)) << sss11;
        const std::string sss10 = Write(ExportSss, 1);
        // The 1.0 form describes the variables without column positions.
        EXPECT_EQ(sss10.find("POSITION"), std::string::npos);
        if (c.sss10[0] != '\0') {
            EXPECT_TRUE(Has(sss10, c.sss10)) << sss10;
        }
    }
}

TEST_F(ExportWriterTest, HeadsIdentsAndNames) {
    // Two fields of one variable give one entry; a value type 0 takes no
    // ident; no titles or responses give Unknown and a code range.
    Build({{"iobs", ValueInteger, 0, "", ""},
           {"Q1", ValueSingle, 5, "", ""},
           {"X", 0, 0, "", ""},
           {"A&B", ValueSingle, 2, Item({{'1', "line one"}, {'2', "line two"}}), ""}});
    // Doubles Q1, so the fields are iobs, Q1, Q1, X and A&B, and fields[4] further down is A&B.
    fields.insert(fields.begin() + 2, fields[1]);
    // The insert may have moved the vector's memory, so the job needs the new address.
    job.fields = fields.data();
    job.fieldCount = 5;

    const std::string v12 = Write(ExportSss, 4);
    EXPECT_TRUE(Has(v12, "<!DOCTYPE sss PUBLIC \"-//triple-s//DTD Survey Interchange v1.2//EN\" "
                         "\"http://www.triple-s.org/dtd/sss_v12.dtd\">"));
    // All names are short here; with the nine-character name set below, the standardnames option
    // must be gone.
    EXPECT_TRUE(Has(v12, "<sss version=\"1.2\" options=\"standardnames\">"));
    EXPECT_TRUE(Has(v12, "  <date>15 December</date>") && Has(v12, "  <time>01:02</time>"));
    EXPECT_TRUE(Has(v12, "    <title>Shops &amp; &lt;stores&gt;</title>"));
    // The iobs variable gets its label and, in version 1.2, the serial use without having any
    // title; XML 1.1 below leaves the use out.
    EXPECT_TRUE(Has(v12, "      <variable ident=\"1\" type=\"quantity\" use=\"serial\">"));
    EXPECT_TRUE(Has(v12, "        <label>Serial Number</label>"));
    EXPECT_TRUE(Has(v12, "      <variable ident=\"2\" type=\"single\">"));
    EXPECT_TRUE(Has(v12, "        <label>Unknown</label>"));
    EXPECT_TRUE(Has(v12, "        <range from=\"1\" to=\"5\" />"));
    // The idents run without a gap: iobs is 1, the two Q1 fields share 2, X gets none, and A&B is
    // therefore 3.
    EXPECT_TRUE(Has(v12, "      <variable ident=\"3\" type=\"single\">"));
    EXPECT_TRUE(Has(v12, "        <name>A&amp;B</name>"));
    // The same two-line title is joined by a br tag here and by {NL} in XML 1.1 and in the plain
    // text forms.
    EXPECT_TRUE(Has(v12, "        <label>line one<br/>line two</label>"));
    EXPECT_EQ(v12.find("ident=\"4\""), std::string::npos);
    // "</sss>" and its line end are eight bytes, so nothing may follow the closing tag.
    EXPECT_TRUE(v12.size() > 20 && v12.substr(v12.size() - 8) == "</sss>\r\n");

    const std::string v11 = Write(ExportSss, 3);
    EXPECT_EQ(v11.find("DOCTYPE"), std::string::npos);
    EXPECT_TRUE(Has(v11, "      <variable ident=\"1\" type=\"quantity\">"));
    EXPECT_TRUE(Has(v11, "        <label>line one{NL}line two</label>"));

    const std::string v20 = Write(ExportSss, 5);
    EXPECT_TRUE(Has(v20, "<sss version=\"2.0\">")) << v20;
    EXPECT_NE(v20.find("/dtd/sss_v20.dtd\">"), std::string::npos);

    std::strcpy(fields[4].name, "LONGNAME9");
    EXPECT_TRUE(Has(Write(ExportSss, 4), "<sss version=\"1.2\">"));

    const std::string sss10 = Write(ExportSss, 1);
    // Without responses the 1.0 form writes an empty value list, where 1.1 writes the code range 1
    // TO 5.
    EXPECT_TRUE(Has(sss10, "        VALUES\r\n        END VALUES")) << sss10;
    EXPECT_TRUE(Has(sss10, "        LABEL \"line one{NL}line two\""));
    EXPECT_TRUE(Has(sss10, "        TYPE SINGLE"));
    EXPECT_TRUE(Has(Write(ExportSss, 2), "        1 TO 5"));
}

TEST_F(ExportWriterTest, TsxeResponsesCarryHeadingsAndSettings) {
    const double score = 2.5;
    std::string responses;
    responses += TextRecord('3', "Heading");
    // A control block is "<>", the number of two-byte words that follow, and then the settings.
    // Here that is 2, for "<D" and its number.
    responses += "<>" + Word(2) + "<D" + Word(0) + TextRecord('2', "First");
    // Eight words: "2G" with its two numbers, "<V", and the eight bytes of the double as four
    // words.
    responses += "<>" + Word(8) + "2G" + Word(21) + Word(0) + "<V" +
                 std::string(reinterpret_cast<const char*>(&score), 8);
    responses += TextRecord('1', "Sec") + TextRecord('2', "ond");
    responses += "<>" + Word(1) + "<S" + TextRecord('2', "Third");
    Build({{"Q1", ValueSingle, 3, Item({{'2', "Q"}}), responses, 0xA000}});

    const std::string tsxe = Write(ExportTsxe, 1);
    EXPECT_TRUE(Has(tsxe, "<TSXE version=\"1.2\" options=\"standardnames\">"));
    EXPECT_TRUE(Has(tsxe, "        <levels>0,2</levels>"));
    // A "<D" setting of 0 still gives a decimal element, so zero decimals differ from no setting
    // at all. The heading has an element of its own here.
    EXPECT_TRUE(Has(tsxe, "          <value code=\"1\">First<decimal>0</decimal>\r\n"
                          "          <header>Heading</header>\r\n"
                          "          </value>"))
        << tsxe;
    // The "2G" setting with 21 and 0 comes out as a rank group from 1 to 2, and the score is
    // written with six decimals.
    EXPECT_TRUE(Has(tsxe, "          <value code=\"2\">Sec<br/>ond<begin_rankgroup>1</begin_rankgroup>"
                          "<end_rankgroup>2</end_rankgroup><value_score>2.500000</value_score>"
                          "</value>"))
        << tsxe;
    EXPECT_TRUE(Has(tsxe, "          <value code=\"3\">Third<hide/></value>"));

    const std::string v20 = Write(ExportSss, 5);
    // Version 2.0 keeps only the score, as a short attribute; rank groups, decimals and hiding are
    // TSXE settings and are left out.
    EXPECT_TRUE(Has(v20, "          <value code=\"2\" score=\"2.5\">Sec<br/>ond</value>")) << v20;
    EXPECT_TRUE(Has(v20, "          <value code=\"3\">Third</value>"));
    // There is no heading element in this form, so the heading becomes the first line of the
    // response text.
    EXPECT_TRUE(Has(v20, "          <value code=\"1\">Heading<br/>First</value>")) << v20;
}

TEST_F(ExportWriterTest, AnsiXmlRefersToCodePoints) {
    // Byte 0x80 of the ANSI code page is the euro sign.
    Build({{"Q1", ValueSingle, 1, Item({{'2', "Caf\xe9 \x80 <&>"}}),
            Item({{'2', "\x80"}})}});
    std::strcpy(TheGlobal->ScriptTitle, "T\xe9");
    // The literal is split because c is a hex digit and would otherwise be read as part of the
    // \xe9 escape.
    SetExportDateTime("d\xe9""c", "01:02");
    job.outputTextForm = TextAnsi;
    const std::string ansi = Write(ExportSss, 4);
    // The references carry Unicode code points, not byte values: byte 0x80 becomes 8364, while
    // 0xE9 is 233 in both.
    EXPECT_TRUE(Has(ansi, "        <label>Caf&#233; &#8364; &lt;&amp;&gt;</label>")) << ansi;
    EXPECT_TRUE(Has(ansi, "          <value code=\"1\">&#8364;</value>"));
    EXPECT_TRUE(Has(ansi, "    <title>T&#233;</title>"));
    EXPECT_TRUE(Has(ansi, "  <date>d&#233;c</date>"));
    // The UTF-8 file keeps the characters.
    job.outputTextForm = TextUtf8;
    // Uses the same labels file and changes only the output form, so the difference comes from the
    // writer alone.
    const std::string utf8 = Write(ExportSss, 4);
    EXPECT_TRUE(Has(utf8, "        <label>Caf\xc3\xa9 \xe2\x82\xac &lt;&amp;&gt;</label>")) << utf8;
}

TEST_F(ExportWriterTest, AnUnreadableVariableRecordEndsTheVariablesNotTheFile) {
    Build({{"Q1", ValueSingle, 2, Item({{'2', "T"}}), ""}, {"Q2", ValueSingle, 2, "", ""}});
    // The code file holds two records of 80 bytes, so this position is far past its end and the
    // read fails.
    fields[0].varRecordPosition = 100000;
    for (const auto& [type, version, end] :
         {std::tuple{ExportSss, 4, "    </record>\r\n  </survey>\r\n</sss>\r\n"},
          std::tuple{ExportSss, 2, "    END RECORD\r\n  END SURVEY\r\nEND SSS\r\n"}}) {
        // Cleared in each round, so the message found below belongs to this version and not to the
        // one before.
        PrintedLines().clear();
        const std::string text = Write(type, version);
        // The failed read is logged but is not a failure of the export: Q2 is dropped and the
        // closing lines are still written.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(text.find("Q2"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - std::strlen(end)), end);
        std::string log;
        for (const std::string& line : PrintedLines())
            log += line + "\n";
        EXPECT_NE(log.find("M00141"), std::string::npos) << log;
    }
}

TEST_F(ExportWriterTest, DescriptionOptionLinesAndSkippedEntries) {
    const double score = 1.5;
    std::string responses;
    // Three words: "2G" and its two numbers. The block below has eight: "<G" with its number, "<V"
    // with four words of score, and "<B".
    responses += "<>" + Word(3) + "2G" + Word(21) + Word(0) + TextRecord('2', "One");
    responses += "<>" + Word(8) + "<G" + Word(3) + "<V" +
                 std::string(reinterpret_cast<const char*>(&score), 8) + "<B";
    responses += TextRecord('1', "Two") + TextRecord('4', "a") + TextRecord('2', "b");
    // Only Q1 and TXT can be described: NOT1 and NOT2 have no title, and NORESP is a multi-coded
    // variable without responses.
    Build({{"Q1", ValueSingle, 2, Item({{'1', "Title"}, {'3', "x"}, {'2', "y"}}), responses},
           {"NOT1", ValueSingle, 2, "", Item({{'2', "r"}})},
           {"NOT2", ValueSingle, 2, "", Item({{'2', "r"}})},
           {"NORESP", ValueMulti, 2, Item({{'2', "t"}}), ""},
           {"TXT", ValueText, 12, Item({{'2', "Text"}}), ""}});
    // The run's description record and the survey title.
    std::string ilf = FileBytes(vq->runFilePath[RunFileIlf - 1]);
    const int32_t recordAt = static_cast<int32_t>(ilf.size() + 1);
    // The record's length is given in words, so 100 stands for the 200 bytes that follow its
    // four-byte head.
    std::string record = "%D" + Word(100) + std::string(200, '\0');
    const int32_t titleAt = recordAt + static_cast<int32_t>(record.size());
    // The survey title's position goes 76 bytes into the record body, and the record's own
    // position goes to offset 276 of the file header below. The writer has to follow both to reach
    // "Survey".
    std::memcpy(record.data() + 4 + 76, &titleAt, 4);
    ilf += record + "%H" + TextRecord('2', "Survey") + "%E" + Word(0);
    std::memcpy(ilf.data() + 276, &recordAt, 4);
    // The old handle must be closed first, since Open overwrites it. The extended file gets a new
    // name and is read from a fresh buffer.
    FileClose(&vq->runFile[RunFileIlf - 1]);
    Open(RunFileIlf, "run2.ilf", ilf);
    std::memcpy(job.stageHeader, "DATA", 4);
    std::strcpy(job.scriptBaseName, "Job");
    std::strcpy(job.copyPath, "C:\\out\\Job Balwent");

    PrintedLines().clear();
    const std::string krfx = Write(ExportBalwent, 1, ExportDescription);
    EXPECT_EQ(result, 0);
    // The 49 bytes stop right after "C F ", before the name that follows. They show the base name
    // with the survey title, the engine version and the code order.
    EXPECT_EQ(krfx.substr(0, 49), "C Q [Job] Survey\r\nC V 25.1h\r\nC O 1234567890\r\nC F ");
    // Only the last part of copyPath appears; the folder is cut off.
    EXPECT_TRUE(Has(krfx, "C F Job Balwent\r\nC U   M      E   F\r\nC PS"));
    // Each joining mark comes from the kind of the text before it: a star after '1', a backslash
    // after '3' and a caret after '4'.
    EXPECT_TRUE(Has(krfx, "Q [Q1] Title*x\\y\r\nT S\r\nL 0L0\r\n"
                          "R One\r\nO L 1\r\nO R\r\nO L 2\r\nO E\r\n"
                          "R Two*a^b\r\nO B\r\nO L 1\r\nO V 1.500000\r\nQ E"))
        << krfx;
    // A text question has type C and takes its length, 12, from the variable's count.
    EXPECT_TRUE(Has(krfx, "Q [TXT] Text\r\nT C\r\nL 0L12\r\nQ E\r\nZ"));
    EXPECT_EQ(krfx.find("NOT1"), std::string::npos);
    EXPECT_EQ(krfx.find("NORESP"), std::string::npos);
    // The background run answers each question itself: both are logged;
    // the closing note names the files' readers.
    std::string log;
    for (const std::string& line : PrintedLines())
        log += line + "\n";
    EXPECT_NE(log.find("M00753"), std::string::npos) << log;
    EXPECT_NE(log.find("M00754"), std::string::npos);
    EXPECT_NE(log.find("M00156"), std::string::npos);

    // A first stage that is not a DATA stage cannot be described.
    std::memcpy(job.stageHeader, "TABS", 4);
    // The output file exists because Write creates it first, but it must stay empty.
    EXPECT_EQ(Write(ExportTavir, 1, ExportDescription), "");
    EXPECT_EQ(result, -1);
}
} // namespace
