// CSV jobs run whole with the usual block (and one of a line or two),
// where a plain line's fields are read where they lie in the stream's
// window and their digits taken from there, and through a one-byte block,
// where no line is ever whole in the window and every line is read field
// by field into texts.
// Both runs must write the same files byte for byte and print the same
// lines.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "vq/exec/ExecRecord.h"
#include "vq/host/CsvDataStream.h"
#include "vq/host/EngineHost.h"
#include "vq/run/RunFixture.h"

namespace {
using namespace std::string_literals;

// The header names the variables of the script; SERIAL is the serial.
constexpr const char* Header = "SERIAL,A,B,C,T,J,M,R\r\n";
constexpr int HeaderFields = 8;

// The fields a line can have: plain digits of every length the digits
// reader takes and one more, blanks around and inside, signs, points,
// exponents, U, letters, quotes with separators and quote pairs inside,
// dates and times.
const char* const Pieces[] = {
    "1", "2", "3", "5", "12", "007", "0", "123456789012345", "1234567890123456",
    "", " ", " 3", "3 ", " 4 ", "1 2", "-2", "+2", "2.5", "1e3", "U", "u7", "x", "3x",
    "\"4\"", "\"1,2\"", "\"a\"\"b\"", "\" 5 \"", "12/03/2024", "09:30:15", "99999999999",
};

std::string RandomLine(std::mt19937& random, int serial) {
    std::string line;
    // Mostly as many fields as the header, sometimes fewer or more.
    int fields = HeaderFields;
    const unsigned shape = random() % 10;
    if (shape == 0)
        fields = 1 + static_cast<int>(random() % HeaderFields);
    else if (shape == 1)
        fields = HeaderFields + 1 + static_cast<int>(random() % 3);
    for (int f = 0; f < fields; ++f) {
        if (f > 0)
            line += ',';
        if (f == 0 && random() % 4 != 0)
            line += std::to_string(serial); // the usual serial
        else
            line += Pieces[random() % std::size(Pieces)];
    }
    return line;
}

// A data file of plain lines mixed with the other kinds: blank lines,
// lines ending in LF alone, a CR inside a line, a zero character, and a
// last line without its line end.
std::string RandomFile(std::mt19937& random, int lines) {
    std::string bytes = Header;
    for (int i = 1; i <= lines; ++i) {
        const unsigned kind = random() % 20;
        if (kind == 0) {
            bytes += "\r\n";
            continue;
        }
        std::string line = RandomLine(random, i);
        if (kind == 1)
            line.insert(random() % (line.size() + 1), 1, '\0');
        else if (kind == 2)
            line.insert(random() % (line.size() + 1), 1, '\r');
        bytes += line;
        if (i < lines || random() % 2 == 0)
            bytes += kind == 3 ? "\n" : "\r\n";
    }
    return bytes;
}

std::string Script(bool fieldRules) {
    std::string s = "STARTCONTROL,\r\nCSVDATA,\r\nC(A)=D.CSV,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n";
    if (fieldRules)
        s += "FORMAT=IFB 0,\r\nFORMAT=IFF -1,\r\nFORMAT=ADF,\r\n";
    s += "SERIALNUMBER,\r\n"
         "DEFINE I $A = $*,\r\n"
         "DEFINE I $B = $*,\r\n"
         "DEFINE W $C = $* / 100,\r\n"
         "DEFINE C$T(6) = $*,\r\n"
         "DEFINE J $J = $*,\r\n"
         "DEFINE W $R = $*,\r\n"
         "DEFINE I $M = $*,\r\n"
         "DEFINE S $S = $A/1: 'one', $A/2: 'two', $A/3: 'three',\r\n"
         "DEFINE S $V = $M/1: 'one', $M/2: 'two', $M/5: 'five',\r\n"
         "LIST CSV(H,Q) $IOBS.$A.$B.$C.$T.$J.$R.$M.$S.$V,\r\n"
         "WRITE,\r\n"
         "FINISHDATA,\r\n"
         "STARTTABLES,\r\n"
         "TABULATE #T1 = $S * $V + $C,\r\n"
         "VT #T1 = 'S by V',\r\n"
         "FINISHTABLES,\r\n"
         "STARTPRINT,\r\nPRINTTABLE #T1,\r\nFINISHPRINT,\r\n";
    return s;
}

class CsvLineTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        HostInitTables("CXX"); // the tables a compile needs, as a host sets them up
    }
    void TearDown() override {
        SetCsvDataStreamBlock(0);
        SetCsvFieldSteps(true);
        RunTest::TearDown();
    }

    // What the script `job`.stp lists into its report, run over `data` as
    // its CSV file `file` read through a block of `block` characters (0 the
    // usual one); the report goes, so that the next run starts a new one.
    std::string ListedReport(const std::string& job, const std::string& file,
                             const std::string& data, const std::string& script, size_t block) {
        CreateDirectoryA(scratch.File("kfile").c_str(), nullptr);
        Write(file, data);
        Write(job + ".stp", script);
        SetCsvDataStreamBlock(block);
        Run(job + ".stp");
        const std::string report = scratch.File(job + " Report.csv");
        const std::string listed = FileBytes(report);
        DeleteFileA(report.c_str());
        return listed;
    }

    // Every file the run left in the folder (the log's lines masked), and
    // the lines it printed.
    std::vector<std::string> Outcome(const std::string& data, bool fieldRules, size_t block) {
        return Outcome(data, Script(fieldRules), block);
    }
    std::vector<std::string> Outcome(const std::string& data, const std::string& script,
                                     size_t block) {
        CreateDirectoryA(scratch.File("kfile").c_str(), nullptr);
        Write("D.CSV", data);
        Write("s.stp", script);
        SetCsvDataStreamBlock(block);
        std::vector<std::string> outcome = {"status " + std::to_string(Run("s.stp"))};
        for (const std::string& line : Lines())
            outcome.push_back(line);
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA(scratch.File("s *").c_str(), &found);
        std::vector<std::string> names;
        if (find != INVALID_HANDLE_VALUE) {
            do
                names.push_back(found.cFileName);
            while (FindNextFileA(find, &found));
            FindClose(find);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            outcome.push_back("file " + name);
            if (name == "s Log.txt") {
                for (const std::string& line : LogFileLines("s.stp"))
                    outcome.push_back(line);
            } else {
                outcome.push_back(FileBytes(scratch.File(name)));
            }
            DeleteFileA(scratch.File(name).c_str());
        }
        return outcome;
    }
};

TEST_F(CsvLineTest, LinesReadWhereTheyLieWriteWhatTheUsualReadingWrites) {
    std::mt19937 random(20261216u);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string data = RandomFile(random, 1 + static_cast<int>(random() % 40));
        const bool fieldRules = round % 2 == 1;
        const std::vector<std::string> usual = Outcome(data, fieldRules, 1);
        // The usual block, and one that holds a line or two, so that the
        // window moves on between lines read where they lie.
        for (const size_t block : {size_t{0}, size_t{61}}) {
            SCOPED_TRACE("block " + std::to_string(block));
            const std::vector<std::string> where = Outcome(data, fieldRules, block);
            EXPECT_EQ(where, usual);
            if (where != usual)
                return;
        }
    }
}

// A random job of the shape survey exports take: whole numbers from their
// fields (4 and 8 bytes), DEFINEs of codes over them (two over one now and
// then), real fields, in any order that defines a variable before it is
// read; a header with the fields in any order, fields no variable reads
// and variables with no field.  Its data lines hold mostly small numbers,
// with the fields a step cannot take as they lie among them.
struct FieldJob {
    std::string script;
    std::vector<std::string> header;
    std::string body; // the DATA stage's statements after SERIALNUMBER, up to its WRITE
    int codes = 0;    // $C1 to $Cn
    bool digits = false; // its data fields are mostly single digits
};

// The TABLES and PRINT stages of a field job: a table of its first codes
// by its last.
std::string TablesOfCodes(int codes) {
    return "STARTTABLES,\r\nTABULATE #T1 = $C1 * $C" + std::to_string(codes) +
           ",\r\nVT #T1 = 'codes',\r\nFINISHTABLES,\r\n"
           "STARTPRINT,\r\nPRINTTABLE #T1,\r\nFINISHPRINT,\r\n";
}

FieldJob RandomFieldJob(std::mt19937& random) {
    FieldJob job;
    const int integers = 1 + static_cast<int>(random() % 8);
    std::vector<std::string> listed;
    std::vector<int> defined; // whole numbers defined so far
    std::vector<bool> done(static_cast<size_t>(integers), false);
    int codes = 0, reals = 0, left = integers;
    std::string statements;
    while (left > 0 || codes == 0) {
        const unsigned pick = random() % 10;
        if (pick < 5 && left > 0) {
            int i = static_cast<int>(random() % static_cast<unsigned>(integers));
            while (done[static_cast<size_t>(i)])
                i = (i + 1) % integers;
            done[static_cast<size_t>(i)] = true;
            --left;
            defined.push_back(i + 1);
            const std::string name = "Q" + std::to_string(i + 1);
            statements += "DEFINE "s + (random() % 4 == 0 ? "J" : "I") + " $" + name + " = $*,\r\n";
            listed.push_back(name);
        } else if (pick < 9 && !defined.empty()) {
            const std::string over = "$Q" + std::to_string(defined[random() % defined.size()]);
            const std::string name = "C" + std::to_string(++codes);
            std::vector<int> values = {0, 1, 2, 3, 4, 5, 7, 9, 12};
            std::shuffle(values.begin(), values.end(), random);
            values.resize(1 + random() % 5);
            statements += "DEFINE S $" + name + " =";
            for (size_t k = 0; k < values.size(); ++k)
                statements += (k > 0 ? ", " : " ") + over + "/" + std::to_string(values[k]) +
                              ": '" + static_cast<char>('a' + k) + "'";
            statements += ",\r\n";
            listed.push_back(name);
        } else if (reals < 2) {
            const std::string name = "W" + std::to_string(++reals);
            statements += "DEFINE W $" + name + (reals == 1 ? " = $* / 100,\r\n" : " = $*,\r\n");
            listed.push_back(name);
        }
    }
    // The header: the fields of the variables (a few left out), the serial
    // and fields nobody reads, shuffled.
    for (int i = 1; i <= integers; ++i)
        if (random() % 6 != 0)
            job.header.push_back("Q" + std::to_string(i));
    for (int r = 1; r <= reals; ++r)
        job.header.push_back("W" + std::to_string(r));
    job.header.push_back("SERIAL");
    job.header.push_back("X1");
    if (random() % 2 == 0)
        job.header.push_back("X2");
    std::shuffle(job.header.begin(), job.header.end(), random);

    job.codes = codes;
    job.body = statements + "LIST CSV(H,Q) $IOBS";
    for (const std::string& name : listed)
        job.body += ".$" + name;
    job.body += ",\r\n";
    job.script = "STARTCONTROL,\r\nCSVDATA,\r\nC(A)=D.CSV,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n"
                 "SERIALNUMBER,\r\n" +
                 job.body + "WRITE,\r\nFINISHDATA,\r\n" + TablesOfCodes(codes);
    return job;
}

// A grid as survey exports give it: its whole numbers one after another
// (4 and 8 bytes), then a DEFINE of codes over each in the same order, the
// codes of one scale or of their own, values past the digits among them
// now and then; up to 18 numbers, more than the 16 whose codes a step
// finds at once, and now and then a number with no field.  Its data lines
// hold mostly digits.
FieldJob GridFieldJob(std::mt19937& random) {
    FieldJob job;
    job.digits = true;
    const int numbers = 2 + static_cast<int>(random() % 17);
    const int scale = 2 + static_cast<int>(random() % 9);
    const int from = random() % 3 == 0 ? 0 : 1;
    std::string statements, listed;
    for (int i = 1; i <= numbers; ++i) {
        statements +=
            "DEFINE "s + (random() % 4 == 0 ? "J" : "I") + " $Q" + std::to_string(i) + " = $*,\r\n";
        listed += ".$Q" + std::to_string(i);
    }
    for (int i = 1; i <= numbers; ++i) {
        const std::string over = "$Q" + std::to_string(i);
        std::vector<int> values;
        for (int v = from; v < from + scale; ++v)
            values.push_back(v);
        if (random() % 4 == 0) {
            values = {0, 1, 2, 3, 4, 5, 7, 9, 10, 12};
            std::shuffle(values.begin(), values.end(), random);
            values.resize(1 + random() % 5);
        }
        statements += "DEFINE S $C" + std::to_string(i) + " =";
        for (size_t k = 0; k < values.size(); ++k)
            statements += (k > 0 ? ", " : " ") + over + "/" + std::to_string(values[k]) + ": '" +
                          static_cast<char>('a' + k) + "'";
        statements += ",\r\n";
        listed += ".$C" + std::to_string(i);
    }
    for (int i = 1; i <= numbers; ++i)
        if (random() % 10 != 0)
            job.header.push_back("Q" + std::to_string(i));
    job.header.push_back("SERIAL");
    job.header.push_back("X1");
    std::shuffle(job.header.begin(), job.header.end(), random);
    job.codes = numbers;
    job.body = statements + "LIST CSV(H,Q) $IOBS" + listed + ",\r\n";
    job.script = "STARTCONTROL,\r\nCSVDATA,\r\nC(A)=D.CSV,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n"
                 "SERIALNUMBER,\r\n" +
                 job.body + "WRITE,\r\nFINISHDATA,\r\n" + TablesOfCodes(numbers);
    return job;
}

// Data lines for a job's header; with `digits`, its fields are mostly
// single digits, now and then a 10, and seldom one a step cannot take as
// it lies.
std::string RandomFieldData(std::mt19937& random, const std::vector<std::string>& header, int lines,
                            bool digits = false) {
    // Fields a step cannot take as they lie: empty, U, signs, points,
    // blanks, letters, quotes, numbers past what 4 bytes hold.
    const char* const odd[] = {"",
                               "U",
                               "-3",
                               "+4",
                               "1.5",
                               " 7",
                               "x",
                               "\"2\"",
                               "1000000001",
                               "99999999999",
                               "007",
                               "1000000000",
                               "123456789012345"};
    std::string bytes;
    for (size_t c = 0; c < header.size(); ++c)
        bytes += (c > 0 ? "," : "") + header[c];
    bytes += "\r\n";
    for (int i = 1; i <= lines; ++i) {
        size_t fields = header.size();
        if (random() % 8 == 0)
            fields = random() % (header.size() + 2); // short lines, and a field more
        for (size_t c = 0; c < fields; ++c) {
            if (c > 0)
                bytes += ',';
            if (c < header.size() && header[c] == "SERIAL")
                bytes += std::to_string(i);
            else if (random() % (digits ? 40 : 6) == 0)
                bytes += odd[random() % std::size(odd)];
            else
                bytes += std::to_string(random() % (digits ? 11 : 13));
        }
        bytes += "\r\n";
    }
    return bytes;
}

// The fused steps of a DATA stage over CSV fields (the whole numbers, the
// codes over them, found at once for a grid's digits, and real fields in
// an arithmetic) write what the instructions one by one write: lines read
// where they lie in the window and lines read field by field, against the
// instructions one by one on lines read field by field.
TEST_F(CsvLineTest, FieldStepsWriteWhatTheInstructionsOneByOneWrite) {
    std::mt19937 random(20261217u);
    for (int round = 0; round < 45; ++round) {
        const FieldJob job = round % 3 == 2 ? GridFieldJob(random) : RandomFieldJob(random);
        const std::string data = RandomFieldData(random, job.header, 1 + random() % 30, job.digits);
        SCOPED_TRACE("round " + std::to_string(round) + "\n" + job.script + "\n" + data);
        SetCsvFieldSteps(false);
        const std::vector<std::string> usual = Outcome(data, job.script, 1);
        SetCsvFieldSteps(true);
        for (const size_t block : {size_t{0}, size_t{61}, size_t{1}}) {
            SCOPED_TRACE("block " + std::to_string(block));
            const std::vector<std::string> fused = Outcome(data, job.script, block);
            EXPECT_EQ(fused, usual);
            if (fused != usual)
                return;
        }
    }
}

// The lines of a data file with one more field at the end, headed `name`
// and holding `value`.
std::string WithField(const std::string& data, const std::string& name, const std::string& value) {
    std::string out;
    size_t at = 0;
    for (bool header = true; at < data.size(); header = false) {
        const size_t end = data.find("\r\n", at);
        out += data.substr(at, end - at) + "," + (header ? name : value) + "\r\n";
        at = end + 2;
    }
    return out;
}

// The lines a run listed in its report.
size_t ReportLines(const std::vector<std::string>& outcome) {
    const auto file = std::find(outcome.begin(), outcome.end(), "file s Report.csv");
    if (file == outcome.end() || file + 1 == outcome.end())
        return 0;
    const std::string& text = file[1];
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The codes of a grid of DEFINEs are found all at once only while every
// number under it is a single digit.  A number that is no digit though its
// lowest byte alone would pass for one (259 is 0x103, 4294967299 is
// 0x100000003) finds the code its whole value finds, in whichever of the
// grid's places it stands; so does a number past what the integer holds
// (1000000001, whose lowest byte is 1), which goes on one by one.  Against
// the instructions one by one.
TEST_F(CsvLineTest, AGridTellsDigitsFromNumbersWhoseLowestByteIsADigit) {
    const char* const numbers[] = {"259", "256", "265", "777", "1000000000", "1000000001",
                                   "4294967299", "4294967296"};
    // Q4 a long integer, which stores the numbers past 10^9 for the grid.
    std::string script = "STARTCONTROL,\r\nCSVDATA,\r\nC(A)=D.CSV,\r\nFINISHCONTROL,\r\n"
                         "STARTDATA,\r\nSERIALNUMBER,\r\nDEFINE I $Q1 = $*,\r\n"
                         "DEFINE I $Q2 = $*,\r\nDEFINE I $Q3 = $*,\r\nDEFINE J $Q4 = $*,\r\n";
    std::string listed;
    for (int i = 1; i <= 4; ++i) {
        const std::string q = "$Q" + std::to_string(i);
        script += "DEFINE S $C" + std::to_string(i) + " = " + q + "/0: 'a', " + q + "/1: 'b', " +
                  q + "/3: 'c', " + q + "/9: 'd',\r\n";
        listed += "." + q + ".$C" + std::to_string(i);
    }
    script += "LIST CSV(H,Q) $IOBS" + listed + ",\r\nWRITE,\r\nFINISHDATA,\r\n" + TablesOfCodes(4);
    // Each number in each place of a line whose other places hold digits
    // the grid has codes for.
    std::string data = "SERIAL,Q1,Q2,Q3,Q4\r\n";
    int serial = 0;
    for (const char* number : numbers) {
        for (int place = 0; place < 4; ++place) {
            data += std::to_string(++serial);
            for (int q = 0; q < 4; ++q) {
                data += ',';
                if (q == place)
                    data += number;
                else
                    data += "0139"[(serial + q) % 4];
            }
            data += "\r\n";
        }
    }
    SCOPED_TRACE(data);
    SetCsvFieldSteps(false);
    const std::vector<std::string> usual = Outcome(data, script, 1);
    ASSERT_GT(ReportLines(usual), std::size(numbers) * 4); // every line listed
    SetCsvFieldSteps(true);
    for (const size_t block : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE("block " + std::to_string(block));
        EXPECT_EQ(Outcome(data, script, block), usual);
    }
}

// The fused steps keep the columns of their variables with the stamp of
// the file's columns they were looked up under, and must look them up again
// when a line comes from a file of other columns: the files of a list read
// one after the other (a second header line), and lines of files A and B
// read in turn by the same steps.  Against the instructions one by one.
TEST_F(CsvLineTest, FieldStepsFollowTheColumnsOfEachFileInTurn) {
    std::mt19937 random(20261218u);
    for (int round = 0; round < 24; ++round) {
        const FieldJob job = RandomFieldJob(random);
        // The second file's columns: the same names in another order, one
        // left out now and then, and a field nobody reads.
        std::vector<std::string> other = job.header;
        std::shuffle(other.begin(), other.end(), random);
        if (random() % 2 == 0)
            other.erase(other.begin() + static_cast<ptrdiff_t>(random() % other.size()));
        other.insert(other.begin() + static_cast<ptrdiff_t>(random() % (other.size() + 1)), "X9");
        const int linesA = 1 + static_cast<int>(random() % 12);
        std::string first = RandomFieldData(random, job.header, linesA);
        std::string second = RandomFieldData(random, other, 1 + static_cast<int>(random() % 12));
        std::string script;
        const bool turns = round % 2 == 1;
        if (!turns) {
            script = "STARTCONTROL,\r\nCSVDATA,\r\nC(A)=D.CSV;E.CSV,\r\nFINISHCONTROL,\r\n"
                     "STARTDATA,\r\nSERIALNUMBER,\r\n" +
                     job.body + "WRITE,\r\nFINISHDATA,\r\n" + TablesOfCodes(job.codes);
        } else {
            // A line of file A (ZF 1) sends the same statements on to a
            // line of file B (ZF 2); the next pass reads file A again.
            first = WithField(first, "ZF", "1");
            second = WithField(second, "ZF", "2");
            script = "STARTCONTROL,\r\nCSVDATA,\r\nC(A)=D.CSV,\r\nC(B)=E.CSV,\r\n"
                     "FINISHCONTROL,\r\nSTARTDATA,\r\nSERIALNUMBER,\r\n"
                     "READ (A) EFIL=E1,\r\nGOTO L1,\r\n@L2,\r\nREAD (B) EFIL=E1,\r\n@L1,\r\n" +
                     job.body +
                     "DEFINE I $ZF = $*,\r\nWRITE,\r\nIF $ZF/1, GOTO L2,\r\nGOTO L3,\r\n"
                     "@E1,\r\nSTOP,\r\n@L3,\r\nFINISHDATA,\r\n" +
                     TablesOfCodes(job.codes);
        }
        SCOPED_TRACE("round " + std::to_string(round) + "\n" + script + "\n" + first + "\n" +
                     second);
        Write("E.CSV", second);
        SetCsvFieldSteps(false);
        const std::vector<std::string> usual = Outcome(first, script, 1);
        // Lines of both files were read and listed (a header line first).
        ASSERT_GT(ReportLines(usual), static_cast<size_t>(linesA) + 1);
        SetCsvFieldSteps(true);
        for (const size_t block : {size_t{0}, size_t{61}, size_t{1}}) {
            SCOPED_TRACE("block " + std::to_string(block));
            const std::vector<std::string> fused = Outcome(first, script, block);
            EXPECT_EQ(fused, usual);
            if (fused != usual)
                return;
        }
    }
}

// A line holding a zero character is passed over as a faulty line.  When
// it is the file's last line, the line before it stays the current line
// whole: a script that reads fields after the READ's end-of-file branch
// reads that line's fields, not some of the faulty line's over them.
TEST_F(CsvLineTest, AFaultyLastLineLeavesTheLineBeforeItWhole) {
    const std::string script = "STARTCONTROL,\r\nCSVDATA,\r\nC(A)=E.CSV,\r\nFINISHCONTROL,\r\n"
                               "STARTDATA,\r\n"
                               "READ EFIL=E1,\r\n"
                               "GOTO L1,\r\n"
                               "@E1,\r\n"
                               "DEFINE I $A = $*,\r\n"
                               "DEFINE I $B = $*,\r\n"
                               "LIST CSV $A.$B,\r\n"
                               "STOP,\r\n"
                               "@L1,\r\n"
                               "FINISHDATA,\r\n";
    struct Case {
        const char* what;
        std::string data;
    };
    const Case cases[] = {
        {"zero in the first field", "A,B\r\n1,2\r\n3,4\r\n56\0,78\r\n"s},
        {"zero in the last field", "A,B\r\n1,2\r\n3,4\r\n56,7\08\r\n"s},
        {"zero after a quoted field", "A,B\r\n1,2\r\n3,4\r\n\"56\",\0\r\n"s},
        {"the line before read field by field", "A,B\r\n1,2\r\n\" 3\",4\r\n56\0\r\n"s},
        {"no line end after the line", "A,B\r\n1,2\r\n3,4\r\n56\0,7"s},
    };
    for (const Case& c : cases) {
        for (const size_t block : {size_t{0}, size_t{1}}) {
            SCOPED_TRACE(c.what + " block "s + std::to_string(block));
            const std::string listed = ListedReport("e", "E.CSV", c.data, script, block);
            EXPECT_NE(listed.find("3,4"), std::string::npos) << listed;
            EXPECT_EQ(listed.find("56"), std::string::npos) << listed;
        }
    }
}

// A READ that meets the end of the data goes to its end-of-file label at
// once: the statements after the READ see no line more, whether the last
// line was read where it lies, field by field, or before blank lines.
TEST_F(CsvLineTest, ReadAtTheEndOfTheDataGoesToItsEndOfFileLabel) {
    const std::string script = "STARTCONTROL,\r\nCSVDATA,\r\nC(A)=G.CSV,\r\nFINISHCONTROL,\r\n"
                               "STARTDATA,\r\n"
                               "READ EFIL=E1,\r\n"
                               "DEFINE I $A = $*,\r\n"
                               "LIST CSV $A,\r\n"
                               "GOTO L1,\r\n"
                               "@E1,\r\n"
                               "STOP,\r\n"
                               "@L1,\r\n"
                               "FINISHDATA,\r\n";
    struct Case {
        const char* what;
        std::string data;
    };
    const Case cases[] = {
        {"plain lines", "A\r\n1\r\n2\r\n"},
        {"no line end after the last line", "A\r\n1\r\n2"},
        {"a last line read field by field", "A\r\n1\r\n\"2\"\r\n"},
        {"blank lines after the last line", "A\r\n1\r\n2\r\n\r\n,\r\n"},
    };
    for (const Case& c : cases) {
        for (const size_t block : {size_t{0}, size_t{1}}) {
            SCOPED_TRACE(c.what + " block "s + std::to_string(block));
            EXPECT_EQ(ListedReport("g", "G.CSV", c.data, script, block),
                      "\xEF\xBB\xBF" "1\r\n2\r\n");
        }
    }
}

// IOBS holds each line's serial field: its whole number, or 0 when the
// field is empty, begins with U or is not a whole number; the serial
// column is the one headed SERIAL, wherever it lies.  Lines read where they
// lie and lines read field by field alike.
TEST_F(CsvLineTest, IobsHoldsTheSerialFieldOfEachLine) {
    const std::string script = "STARTCONTROL,\r\nCSVDATA,\r\nC(A)=F.CSV,\r\nFINISHCONTROL,\r\n"
                               "STARTDATA,\r\n"
                               "SERIALNUMBER,\r\n"
                               "DEFINE I $A = $*,\r\n"
                               "LIST CSV $A.$IOBS,\r\n"
                               "FINISHDATA,\r\n";
    struct Case {
        const char* what;
        std::string data;
        std::string listed; // the report's lines after its UTF-8 mark: A and IOBS
    };
    const Case cases[] = {
        {"serials first", "SERIAL,A\r\n7,1\r\n1234567890123,2\r\n0012,3\r\n",
         "1,7\r\n2,1234567890123\r\n3,12\r\n"},
        {"serials that are not numbers", "SERIAL,A\r\n,1\r\nU5,2\r\nx,3\r\n\"9\",4\r\n8,5\r\n",
         "1,0\r\n2,0\r\n3,0\r\n4,9\r\n5,8\r\n"},
        {"serial column last", "A,Serial\r\n1,41\r\n2,42\r\n", "1,41\r\n2,42\r\n"},
        {"serials with a letter, a sign or a point",
         "SERIAL,A\r\nR00012,1\r\n+7,2\r\n 8 ,3\r\n-4,4\r\n1.5,5\r\n12a,6\r\n",
         "1,0\r\n2,7\r\n3,8\r\n4,-4\r\n5,0\r\n6,0\r\n"},
    };
    for (const Case& c : cases) {
        for (const size_t block : {size_t{0}, size_t{1}}) {
            SCOPED_TRACE(c.what + " block "s + std::to_string(block));
            EXPECT_EQ(ListedReport("f", "F.CSV", c.data, script, block),
                      "\xEF\xBB\xBF" + c.listed);
        }
    }
}
} // namespace
