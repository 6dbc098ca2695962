// The table check over a hand-made tables project with a fault of every
// kind, the format options text, and arithmetic definitions written as VQ
// expressions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/GlobalRecord.h"
#include "project/EntryCheck.h"
#include "project/ProjectFixture.h"
#include "project/Setfmt.h"
#include "project/TableCheck.h"
#include "support/TestSupport.h"

namespace {
// Builds a small questionnaire as master-file text, loads it afresh before each test and runs the
// checks against its names. Tables are put together in memory and refer to questions by name or,
// in arithmetic definitions, to other tables by #name. The scan's faults are read back one by one
// and compared in order, while messages are compared through the recorded boxes. That record has
// to be reset before a call whose messages are to be checked alone.
std::string Question(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}

// The response counts decide table sizes: S1 and S2 have three each and S4 has four, so S1 by S2
// is 3 x 3 and S4 by S2 is 4 x 3. S1's third response has no value on purpose, which the score
// case of the last test relies on.
const std::string Questionnaire =
    Question("S1", "T S\nR a\nO V 1\nR b\nO V 2.5\nR c\n") +
    Question("S2", "T S\nR a\nR b\nR c\n") + Question("S4", "T S\nR a\nR b\nR c\nR d\n") +
    Question("M1", "T M\nR a\nR b\n") + Question("I1", "T I\nL 1L4\n") +
    Question("R1", "T W\nL 5L6\n") + Question("C1", "T C\nL 11L8\n") + Question("V1", "T V\n") +
    "G B [G1] Grid\nT V\nG Q\nQ [G1A] First\nT S\nE One\nE Two\nG R\nR Yes\nR No\nG E\n";

class TableCheckTest : public testing::Test {
  protected:
    // The closing "Z" line is added here, after the last question. The boxes are reset last, so
    // that a message from the loading is not counted in a test.
    void SetUp() override {
        ProjectStart();
        SetfmtLoadDefaults();
        MasterLoad(Crlf(Questionnaire + "Z \n"));
        BoxesReset();
    }
};

// Leaves ValueType, Level, Filter, Weight and FormatOptions at their defaults; tests that need
// another value set it on the returned copy.
TableHeader Table(const std::string& name, const std::string& rows, const std::string& columns,
                  int subType = RowsCoded) {
    TableHeader t;
    t.Name = name;
    t.Rows = rows;
    t.Columns = columns;
    t.SubType = subType;
    return t;
}

// Rows and Columns stay unset, since an arithmetic table takes its cells from the tables named in
// its definition.
TableHeader Arithmetic(const std::string& name, const std::string& definition) {
    TableHeader t;
    t.Name = name;
    t.ValueType = TableArithmetic;
    t.Definition = definition;
    return t;
}

using Fault = std::tuple<int, std::string, std::string>;

TEST_F(TableCheckTest, FormatOptions) {
    struct Case {
        const char* text;
        // With 2 a narrower set of keys is accepted: "ITB/PTB" fails there, while PTB passes with
        // 0.
        int restricted;
        int result;
    } cases[] = {
        {"", 0, 0},
        {"ITB/PTB/ ", 0, 0},
        {"NITB", 0, 0},       // negated logical
        {"itb/nptb//", 0, 0}, // any case, trailing "/" cut
        {"DPA2", 0, 0},
        {"DPA-32000", 0, 0},
        {"DPAU", 0, 0},
        {"DPA32001", 0, -1},
        {"DPA", 0, -1},
        {"DPA2x", 0, -1},
        {"NDPA2", 0, -1}, // other number keys are never negated
        {"ANC", 0, 0},
        {"NANC", 0, 0},
        {"ANC5", 0, 0},
        {"NANC5", 0, -1}, // negated only without a value
        {"CDI';'", 0, 0},
        {"CDI;", 0, -1},
        {"NCDI';'", 0, -1},
        {"CDI'ab'", 0, -1},
        {"ITB5", 0, -1},
        {"XYZ", 0, -1},
        {"ITB//PTB", 0, -1}, // an empty item
        {"ITB/ITC/ITR/WFS", 2, 0},
        {"ITB/PTB", 2, -1},
    };
    // The option text is added to a failure, as the loop alone would not tell which case went
    // wrong.
    for (const Case& c : cases)
        EXPECT_EQ(CheckFormatOptions(nullptr, c.restricted, c.text), c.result) << c.text;
}

TEST_F(TableCheckTest, EveryKindOfTableFaultIsListedOnce) {
    TablesProject project;
    // With two levels a table at Level 2 already gets fault 71, so the limit itself lies outside
    // the range.
    project.Levels = 2;
    std::strcpy(project.Path, "C:\\Proj\\Tables.ktb");
    TableHeader syntax;
    syntax.Kind = TableKindSyntax;
    TableHeader strange;
    // This 75 is a table kind, not the fault number 75 used further down; the fault expected for
    // it is 77.
    strange.Kind = 75;
    strange.Name = "ODD";
    TableHeader badType = Table("T77", "S1", "S2");
    badType.SubType = 4;
    TableHeader level = Table("LEVEL", "S1", "S2");
    level.Level = 2;
    TableHeader options = Table("OPTS", "S1", "S2");
    // ITB is accepted, so the fault comes from DPA99999, which is above the 32000 that the options
    // test accepts.
    options.FormatOptions = "ITB/DPA99999";
    TableHeader filtered = Table("FILT", "S1", "S2");
    // A missing name in a filter gives 59, unlike a missing name in the rows, which gives 74.
    filtered.Filter = "NOSUCH/1";
    TableHeader weighted = Table("WGT", "S1", "S2");
    weighted.Weight = "C1";
    // The order matters. A table straight after one of the same name continues it, but the same
    // name after other tables is a duplicate, so moving an entry can change its fault. Entries
    // without a fault number beside them must add nothing to the result.
    project.Tables = {
        syntax,
        Table("GOOD", "S1", "S2"),
        Table("GOOD", "S2", "S1"), // a continuation of the same size
        Table("T1", "S1", "S2"),
        Table("T1", "S4", "S2"),                 // a continuation of another size: 78
        Table("GOOD", "S1", "S2"),               // the name again further on: 72
        Table("BAD NAME", "S1", "S2"),           // 70
        level,                                   // 71
        Table("EMPTY", "", ""),                  // 73
        Table("LOST", "NOSUCH", "S2"),           // 74
        Table("TEXTROWS", "S1", "S2", RowsText), // 75
        Table("GRIDT", "G1", "S2", RowsGrid),    // 76
        Table("GRIDOK", "G1", "(grid)", RowsGrid),
        strange,  // 77 (kind)
        badType,  // 77 (sub-type)
        options,  // 80
        filtered, // 59 through its filter
        weighted, // 75 (a text weight)
        Table("NUM", "I1", "S2", RowsNumeric),
        Table("TXT", "C1", "", RowsText),
        Arithmetic("A1", "#GOOD + #T1*2"),
        Arithmetic("A2", "#GOOD + #NUM"), // 78 (sizes differ)
        Arithmetic("A3", "#NOSUCH"),      // 65
        Arithmetic("A4", "#A4"),          // 67
        Arithmetic("A5", "#TXT"),         // 75 (text rows)
        Arithmetic("A6", "2 * 3"),        // 79
        Arithmetic("A7", "#GOOD %2"),     // 65 (bad operator, warning)
        Arithmetic("A8", "#GOOD +"),      // 65 (trailing operator)
        Arithmetic("A8", "#GOOD"),        // 78 (arithmetic continuation)
    };
    FaultDescriptor d{};
    const int severity = ScanTableList(nullptr, &project, &d);
    std::vector<Fault> faults;
    FaultRecord f{};
    // FaultAt returns zero past the last fault, which ends the loop without a count.
    for (int i = 0; FaultAt(&d, i, &f); ++i)
        faults.emplace_back(f.TextNumber, f.EntryName, f.Referenced);
    // The texts are already copied into std::string, so the list can be freed before the
    // comparison.
    FaultListFree(&d);
    // The faults follow the order of the tables. The entry name carries a leading "#", the
    // referenced name does not.
    const std::vector<Fault> expected = {
        {78, "#T1", ""},         {72, "#GOOD", ""},    {70, "#BAD NAME", ""},
        {71, "#LEVEL", ""},      {73, "#EMPTY", ""},   {74, "#LOST", "NOSUCH"},
        {75, "#TEXTROWS", "S1"}, {76, "#GRIDT", "S2"}, {77, "#ODD", ""},
        {77, "#T77", ""},        {80, "#OPTS", ""},    {59, "#FILT", "NOSUCH"},
        {75, "#WGT", "C1"},      {78, "#A2", "NUM"},   {65, "#A3", "NOSUCH"},
        {67, "#A4", "A4"},       {75, "#A5", "TXT"},   {79, "#A6", ""},
        {65, "#A7", ""},         {65, "#A8", ""},      {78, "#A8", ""},
    };
    EXPECT_EQ(faults, expected);
    // An empty table alone is just a warning, as the next test shows, so one error among the
    // warnings decides the severity of the whole scan.
    EXPECT_EQ(severity, SeverityError);
    EXPECT_EQ(project.Severity, SeverityError);
}

TEST_F(TableCheckTest, CleanTablesAndTheResultMessages) {
    TablesProject project;
    std::strcpy(project.Path, "C:\\Proj\\Tables.ktb");
    project.Tables = {Table("T1", "S1", "S2"), Arithmetic("A1", "#T1/2")};
    EXPECT_EQ(ScanTableReferences(nullptr, &project, 1), SeverityNone);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{313});
    // ASSERT stops the test here if the list is empty, before element 0 is read.
    ASSERT_EQ(MessagesShown().size(), 1u);
    // The message leaves out the folder and names the .ktf file, although Path ends in .ktb.
    EXPECT_EQ(MessagesShown()[0].Inserted, "Tables.ktf");
    // Only warnings: the operator is asked whether to see them.
    project.Tables.push_back(Table("T2", "", ""));
    // Clears message 313 of the first scan, so that the list below holds 314 alone.
    BoxesReset();
    // The reply must be waiting before the scan, which asks its question during the call.
    BoxReplyPush("N");
    EXPECT_EQ(ScanTableReferences(nullptr, &project, 0), SeverityWarning);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{314});
}

TEST_F(TableCheckTest, ArithmeticAsVqExpression) {
    struct Case {
        const char* text;
        // With 1, max gets a leading "%" and score(S1) is written out with the values of S1: 1
        // becomes 1.0, 2.5 stays, and the response without a value becomes U.
        int full;
        // 1 stands for an empty or blank text, which yields "0"; 0 is success and -1 a failure.
        int result;
        // After a failure this is the part converted so far: "I1+NOSUCH" leaves "$I1+", but a
        // trailing operator is dropped, so "I1+" leaves "$I1".
        const char* output;
        unsigned message;
    } cases[] = {
        {"", 0, 1, "0", 0},
        {"  ", 1, 1, "0", 0},
        {"I1 + R1 * 2.50", 0, 0, "$I1+$R1*2.50", 0},
        {"(I1+[S1])/3", 0, 0, "($I1+$S1)/3", 0},
        {"-1*I1", 0, 0, "-1*$I1", 0},
        {"max(I1,R1)-min(S1,I1)", 0, 0, "max($I1,$R1)-min($S1,$I1)", 0},
        {"max(I1,R1)", 1, 0, "%max($I1,$R1)", 0},
        {"ct(M1)+score(S1)", 0, 0, "ct($M1)+score($S1)", 0},
        {"score(S1)", 1, 0, "$S1(1.0,2.5,U)", 0},
        {"I1+NOSUCH", 0, -1, "$I1+", 326},
        {"C1*2", 0, -1, "", 326},      // a text cannot be used
        {"ct(S1)", 0, -1, "ct(", 326}, // ct counts a multi code
        {"I1+", 0, -1, "$I1", 326},
        {"(I1+R1", 0, -1, "($I1+$R1", 327},
        {"I1+R1)", 0, -1, "$I1+$R1", 327},
        {"max(I1", 0, -1, "max($I1", 327},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BoxesReset();
        // Starts non-empty, so that a case expecting "" passes only if the call really cleared the
        // buffer.
        char out[100] = "x";
        EXPECT_EQ(ArithmeticToVQ(nullptr, c.text, c.full, out, sizeof out), c.result);
        EXPECT_STREQ(out, c.output);
        EXPECT_EQ(MessageNumbersShown(),
                  c.message ? std::vector<unsigned>{c.message} : std::vector<unsigned>{});
        if (c.message) {
            ASSERT_EQ(MessagesShown().size(), 1u);
            // The message shows the same partial text that is left in the buffer.
            EXPECT_EQ(MessagesShown()[0].Inserted, c.output);
        }
    }
    // Too long for the room given: message 430 and what fitted.
    char small[8];
    BoxesReset();
    // "$I1+$R1" is 7 characters and fills the 8 bytes with its terminator, so "+$S1" no longer
    // fits; the result is still terminated.
    EXPECT_EQ(ArithmeticToVQ(nullptr, "I1+R1+S1", 0, small, sizeof small), -1);
    EXPECT_STREQ(small, "$I1+$R1");
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{430});
}
} // namespace
