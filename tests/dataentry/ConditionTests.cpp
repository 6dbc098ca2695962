// Conditions and formulas over a hand-made record, and the compact, VQ and
// readable forms of conditions.
#include <cmath>
#include <string>
#include <vector>

#include "dataentry/EngineFixture.h"
#include "dataentry/Conditions.h"
#include "project/ConditionParser.h"
#include "project/EntryStorage.h"

namespace {
// The order of the entries matters: counted from 0, S1 is at 0 and I1 at 4.
// ParseLogicConditionForms expects that 4 as the referenced position, and
// ParseLogicConditionMessages refuses I1 with a highest position of 3, so an entry put in before
// I1 breaks both. Blue is left without an "O V" line so that one code of S1 has no score.
const std::string Master =
    Question("S1", "T S\nL 10L0\nR Red\nO V 10\nR Green\nO V 2.5\nR Blue\n") +
    Question("S2", "T S\nL 11L0\nR Yes\nR No\n") +
    Question("M1", "T M\nL 12L0\nR A\nR B\nR C\nR D\nR E\n") +
    Question("R1", "T W\nL 20L6\nS D 2\n") + Question("I1", "T I\nL 26L4\n") +
    Question("AGE", "T I\nL 30L3\n") + Question("D1", "T Y\nL 33L8\n") +
    Question("H1", "T H\nL 41L6\n") + Question("N", "T C\nL 47L5\n") + Question("V1", "T V\n") +
    Question("X", "T T\n") + Filter("FA", "S1/2", "L 52\n") + Filter("FB", "S1/3", "L 53\n") +
    Question("A", "T I\nL 54L3\n") + Question("B", "T I\nL 57L3\n") +
    "G B [G1] Grid\nT V\nG Q\nQ [G1A] First\nT S\nL 60L0\nE One\nE Two\nG R\nR Yes\nR No\nG E\n";

// Gives each test the same small record and two evaluators that take a std::string. Entries that
// SetUp does not answer, such as S2, AGE, H1, A and B, are used as the unanswered cases, so
// answering one of them there changes expected results in the tables.
class ConditionTest : public EngineTest {
  protected:
    // Build has to come before the answers, because they are stored by entry name and the names
    // come from Master.
    void SetUp() override {
        EngineTest::SetUp();
        Build(Master);
        TheGlobal->SerialStart = 1;
        TheGlobal->SerialWidth = 5;
        // With both switches blank, a question's missing or absent number reads as 0, which is why
        // "D1/0" and "AGE/0" hold in the first table. SwitchesDecideMissingValues turns the two on
        // one after the other.
        for (int i : {9, 13})
            TheGlobal->ProjectSwitches[i] = ' ';
        // Conditions and formulas read this as "iobs".
        record->CurrentRecord.Serial = 1001;
        Code("S1", 2);
        Codes("M1", {1, 3});
        Real("R1", 3.5);
        Whole("I1", 34);
        Word("D1", EmptyValue32); // answered, value missing
        Text("N", "abc");
        // The filters' results are stored by hand and not worked out from their conditions. They
        // agree with S1 = 2: FA (S1/2) is true and FB (S1/3) is false.
        Code("FA", 1);
        E("FA").State = StateComputed;
        Code("FB", 0);
        E("FB").State = StateComputed;
    }
    // Returns 1 for true, 0 for false and -1 for a condition that cannot be evaluated. The
    // condition is copied to a writable, terminated buffer because EvaluateCondition rewrites its
    // text in place.
    int Eval(const std::string& condition, int ignoreCase = 0) {
        std::vector<char> text(condition.begin(), condition.end());
        text.push_back('\0');
        return EvaluateCondition(nullptr, record, text.data(), ignoreCase);
    }
    // The fault value also replaces a missing operand, and the calculation then goes on: with R1
    // missing and a fault value of 0, "1+R1" gives 1 and not 0.
    double Formula(const std::string& formula, double fault = MissingReal) {
        std::vector<char> text(formula.begin(), formula.end());
        text.push_back('\0');
        return EvaluateExpression(nullptr, record, text.data(), fault);
    }
};

// Expected is 1 for true, 0 for false and -1 for a fault, so a false condition and a faulty one
// are told apart.
struct Case {
    const char* Condition;
    int Expected;
};

// Results follow from the answers in SetUp. M1 holds codes 1 and 3, so "M1/2..4" is true through 3
// and "M1/4..5" is false. Without precedence, "S1/2 OR S1/3 AND S1/3" is (1 or 0) and 0, which
// gives 0; the bracketed form 1 or (0 and 0) gives 1. N is five columns wide, so trailing blanks
// in 'abc  ' still match while the six characters of 'abcdef' are a fault.
TEST_F(ConditionTest, TermsConnectorsAndFaults) {
    const Case cases[] = {
        // Constants and normalising.
        {"T", 1},
        {" t ", 1},
        {"F", 0},
        {"", -1},
        // Single codes: number, "=", negation, ranges, comparisons.
        {"S1/2", 1},
        {"S1/=2", 1},
        {"$S1/2", 1},
        {"[S1]/2", 1},
        {"'S1'/2", 1},
        {"s1/n2", 0},
        {"S1/NOT2", 0},
        {"S1/1..2", 1},
        {"S1/3..3", 0},
        {"S1/<3", 1},
        {"S1/>2", 0},
        {"S1/0", 0},
        {"S2/0", 1},
        {"S2/B", 1},
        {"S1/4", -1},
        {"S1/3..1", -1},
        // Multi codes.
        {"M1/3", 1},
        {"M1/2", 0},
        {"M1/2..4", 1},
        {"M1/4..5", 0},
        {"M1/M", 1},
        {"M1/S", 0},
        {"M1/N2", 1},
        {"M1/0", -1},
        {"M1/4..2", -1},
        {"M1/<2", -1},
        {"M1/B", 0},
        // Numbers, the serial and unanswered numbers (switches off).
        {"R1/3.5", 1},
        {"R1/3..4", 1},
        {"R1/>3.4", 1},
        {"I1/34", 1},
        {"I1/30..40", 1},
        {"iobs/1001", 1},
        {"iobs/>1000", 1},
        {"AGE/0", 1},
        {"AGE/<17", 1},
        {"AGE/U", 0},
        {"D1/U", 0},
        {"D1/0", 1},
        {"H1/B", 1},
        // Entry comparisons: a real against an integer compares as doubles.
        {"R1/<[I1]", 1},
        {"I1/>[R1]", 1},
        {"I1/=[I1]", 1},
        {"R1/N<[I1]", 0},
        {"S1/<[I1]", 1},
        {"S1/=[M1]", -1},
        {"M1/<[I1]", -1},
        // Texts.
        {"N/'abc'", 1},
        {"N/'ABC'", 0},
        {"N/'abc  '", 1},
        {"N/'abcdef'", -1},
        {"N/1", -1},
        {"N/B", 0},
        {"N/'abc", -1},
        // Display and verbatim entries.
        {"V1/<1", -1},
        {"V1/U", -1},
        {"V1/B", 1},
        // Filters: named alone, "/0" and "/1" alike, negated.
        {"[FA]", 1},
        {"FA", 1},
        {"FA/1", 1},
        {"FA/0", 1},
        {"FA/N1", 0},
        {"FA/N0", 0},
        {"FB/N1", 1},
        {"[FA]N", 0},
        {"[FA] AND [FB]", 0},
        {"[FA] OR [FB]", 1},
        {"[FA].[FB]", 0},
        {"[FA]+[FB]", 1},
        // Strictly left to right, no precedence of AND over OR.
        {"S1/2 OR S1/3 AND S1/3", 0},
        {"(S1/2 OR S1/3) AND S1/3", 0},
        {"S1/2 OR (S1/3 AND S1/3)", 1},
        {"((S1/2))", 1},
        {"(S1/1 + S1/2) . M1/1", 1},
        // Grid elements.
        {"G1%a/B", 1},
        {"G1%b/1", 0},
        // Syntax faults and unbalanced parentheses.
        {"(S1/2", -1},
        {"S1/2)", -1},
        {"S1/2 AND", -1},
        {"S1/2 XOR S1/1", -1},
        {"S1", -1},
        {"S1/Q", -1},
        {"[S1/2", -1},
        {"[]/1", -1},
        {"[ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE]/1", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.Condition), c.Expected) << c.Condition;
    // The faults in this table must be silent, so a box that did appear fails the test with its
    // text.
    for (const RecordedBox& box : BoxesShown())
        ADD_FAILURE() << box.Text;
}

// An entry that cannot be used brings up a message as well as the -1, unlike the syntax faults
// above. Blanks are dropped before names are read, so the first condition asks for an entry called
// "FAANDFB".
TEST_F(ConditionTest, UnknownNamesShowTheirMessage) {
    // Two filters must be bracketed: unbracketed they read as one name.
    EXPECT_EQ(Eval("FA AND FB"), -1);
    EXPECT_EQ(Eval("NOSUCH/1"), -1);
    EXPECT_EQ(Eval("X/B"), -1); // a display entry holds no value
    const std::vector<ShownMessage> shown = MessagesShown();
    // One message for each of the three calls; the assertion also protects the indexing below.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].Number, 426u);
    EXPECT_EQ(shown[0].Inserted, "FAANDFB");
    EXPECT_EQ(shown[1].Inserted, "NOSUCH");
}

// D1 is answered with a missing value and AGE has no answer, so each switch can be seen to act on
// its own kind. Switch 9 stays on when 13 is set. "AGE/<17" is true here and in the first table
// for different reasons: there AGE reads as 0, here as missing.
TEST_F(ConditionTest, SwitchesDecideMissingValues) {
    TheGlobal->ProjectSwitches[9] = 'E'; // answered but missing stays missing
    EXPECT_EQ(Eval("D1/U"), 1);
    EXPECT_EQ(Eval("D1/0"), 0);
    EXPECT_EQ(Eval("AGE/U"), 0);
    TheGlobal->ProjectSwitches[13] = 'F'; // no value counts as missing
    EXPECT_EQ(Eval("AGE/U"), 1);
    EXPECT_EQ(Eval("AGE/0"), 0);
    EXPECT_EQ(Eval("AGE/<17"), 1); // missing compares below every number
}

// The first table expects 0 for the same 'ABC' without the flag. 'ABD' shows that the flag relaxes
// only the case of the letters.
TEST_F(ConditionTest, QuotedTextsIgnoreCaseOnlyWhenAsked) {
    EXPECT_EQ(Eval("N/'ABC'", 1), 1);
    EXPECT_EQ(Eval("N/'ABD'", 1), 0);
}

// Blanks go and letters become capitals outside the quotes, while the quoted part keeps both. The
// array must be writable, and the result of the evaluation does not matter here.
TEST_F(ConditionTest, TheConditionTextIsNormalisedInPlace) {
    char text[] = "s1 / n 2 and n/'a b'";
    EvaluateCondition(nullptr, record, text, 0);
    EXPECT_STREQ(text, "S1/N2ANDN/'a b'");
}

// "R" gives the flag's value from before the call and then sets it to 1. The second call is true
// only because the first one set the flag.
TEST_F(ConditionTest, RestFlagReadsAndRearms) {
    record->RestFlag = 0;
    EXPECT_EQ(Eval("R"), 0);
    EXPECT_EQ(record->RestFlag, 1);
    EXPECT_EQ(Eval("r"), 1);
}

// With I1 = 34 and R1 = 3.5, "$I1 * [R1]" is 119. An unanswered AGE counts as 0 in a sum, so
// "AGE+1" is 1, yet max(AGE,A) has no usable value and is missing. ct() counts the codes of a
// multi-code answer, 2 for M1, and gives 0 for the single-code S1.
TEST_F(ConditionTest, Formulas) {
    struct FormulaCase {
        const char* Formula;
        double Expected;
    };
    const FormulaCase cases[] = {
        {"2+3*4", 20},
        {"0/0", 0},
        {"10/0", MissingReal},
        {"-7/2", -3.5},
        {"I1+1", 35},
        {"$I1 * [R1]", 119},
        {"(2+3)*(1+1)", 10},
        {"2*(3+(4-1))", 12},
        {"iobs", 1001},
        {"S1*10", 20},
        {"ct(M1)", 2},
        {"ct(S1)", 0},
        {"min(I1,R1)", 3.5},
        {"max(I1,R1,AGE)", 34},
        {"max(AGE,A)", MissingReal},
        {"2+", MissingReal},
        {"(2+3", MissingReal},
        {"2+3)", MissingReal},
        {"2%3", MissingReal},
        {"NOSUCH+1", MissingReal},
        {"", MissingReal},
        {"AGE+1", 1},
        {"N+1", 1},
    };
    for (const FormulaCase& c : cases)
        EXPECT_EQ(Formula(c.Formula), c.Expected) << c.Formula;
    // Scores: Green carries 2.5, Blue none at all.
    EXPECT_EQ(Formula("score(S1)*2"), 5);
    // Blue has no score, so the result is missing and not 0. S1 is then put back to Green.
    Code("S1", 3);
    EXPECT_EQ(Formula("score(S1)"), MissingReal);
    Code("S1", 2);
    // A missing operand makes the result missing, whichever side it is on.
    Real("R1", MissingReal);
    EXPECT_EQ(Formula("R1+1"), 1); // switch E off: a question's missing reads 0
    TheGlobal->ProjectSwitches[9] = 'E';
    EXPECT_EQ(Formula("R1+1"), MissingReal);
    EXPECT_EQ(Formula("1+R1", 0), 1); // the fault value 0 stands in for it
    // max() takes whatever usable values there are.
    Whole("B", 7);
    // A is unanswered and is passed over, leaving 7.
    EXPECT_EQ(Formula("max([A],[B])"), 7);
    // Formulas fault silently, even on the unknown name in "NOSUCH+1".
    EXPECT_TRUE(BoxesShown().empty());
}

// The forms kept for the project window and the VQ compiler.
TEST_F(ConditionTest, ParseLogicConditionForms) {
    // One condition and its three written forms. The compact form puts "$" before names and writes
    // AND as "." and OR as "+". The VQ form differs in comparisons between entries, where a
    // negated "<" becomes ".GE.", and in quoting grid element names. A filter named alone gets
    // "/1", or "/n1" when negated.
    struct FormCase {
        const char* Condition;
        const char* Compact;
        const char* Vq;
        const char* Readable;
    };
    const FormCase cases[] = {
        {"S1/2 AND M1/N1..2", "$S1/2.$M1/n1..2", "$S1/2.$M1/n1..2", "S1 Green AND  M1 NOT A..B"},
        {"R1/<[I1]", "$R1/<[I1]", "$R1.LT.$I1", "R1 < I1"},
        {"r1/n<[i1]", "$R1/n<[I1]", "$R1.GE.$I1", "R1 >= I1"},
        {"([FA] OR S1/B) + N/'x y'", "($FA/1+$S1/b)+$N/'x y'", "($FA/1+$S1/b)+$N/'x y'",
         "(FA OR  S1 B) OR  N x y"},
        {"[FA]N", "$FA/n1", "$FA/n1", "NOT FA"},
        {"g1%B/1", "$G1%b/1", "$'G1%b'/1", "G1%b Yes"},
        {"I1/<17 . D1/U . M1/m", "$I1/<17.$D1/U.$M1/m", "$I1/<17.$D1/U.$M1/m",
         "I1 <17 AND  D1 U AND  M1 M"},
        {"t", "T", "T", "True"},
    };
    for (const FormCase& c : cases) {
        char compact[200], readable[200], vq[200];
        int referenced = 0;
        // One call fills both the compact and the readable text. The VQ text needs the second
        // call, with the third argument set to 1.
        ASSERT_EQ(ParseLogicCondition(nullptr, 1, 0, 0, 1000, c.Condition, compact, sizeof compact,
                                      readable, sizeof readable, &referenced),
                  0)
            << c.Condition;
        EXPECT_STREQ(compact, c.Compact) << c.Condition;
        EXPECT_STREQ(readable, c.Readable) << c.Condition;
        ASSERT_EQ(ParseLogicCondition(nullptr, 1, 1, 0, 1000, c.Condition, vq, sizeof vq, nullptr,
                                      0, nullptr),
                  0);
        EXPECT_STREQ(vq, c.Vq) << c.Condition;
    }
    int referenced = 0;
    // Null outputs of size 0 are accepted when only the reference is wanted. The 4 is I1's
    // position, the later of the two entries named, and not a count of them.
    ParseLogicCondition(nullptr, 0, 0, 0, 1000, "S1/1 OR I1/1", nullptr, 0, nullptr, 0,
                        &referenced);
    EXPECT_EQ(referenced, 4);
    for (const RecordedBox& box : BoxesShown())
        ADD_FAILURE() << box.Text;
}

// Each faulty condition must give -1 and exactly one message, with the right number and inserted
// text. The inserted text is the entry's name when the fault lies with an entry, and otherwise the
// whole condition with its blanks removed, as in "S1/1XOR".
TEST_F(ConditionTest, ParseLogicConditionMessages) {
    const struct {
        const char* Condition;
        // The highest entry position a condition may refer to. 1000 lies beyond the whole
        // questionnaire; 3 shuts out I1 at position 4.
        int Highest;
        unsigned Message;
        const char* Inserted;
    } cases[] = {
        {"NOSUCH/1", 1000, 368, "NOSUCH"},
        {"G1/1", 1000, 374, "G1"},
        {"S1/4", 1000, 375, "S1"},
        {"M1/0", 1000, 375, "M1"},
        {"V1/U", 1000, 375, "V1"},
        {"X/B", 1000, 375, "X"},
        {"N/'toolong'", 1000, 375, "N"},
        {"I1/5..2", 1000, 379, "I1"},
        {"(S1/1", 1000, 327, "(S1/1"},
        {"S1/1 XOR", 1000, 403, "S1/1XOR"},
        {"S1", 1000, 403, "S1"},
        {"I1/1", 3, 703, "I1"},
        {"[S1/1", 1000, 365, "[S1/1"},
        {"R", 1000, 368, "R"}, // "R" alone only where it is allowed
    };
    for (const auto& c : cases) {
        // Without this, boxes from earlier cases would add to the count of one below.
        BoxesReset();
        EXPECT_EQ(ParseLogicCondition(nullptr, 1, 0, 0, c.Highest, c.Condition, nullptr, 0, nullptr,
                                      0, nullptr),
                  -1)
            << c.Condition;
        const std::vector<ShownMessage> shown = MessagesShown();
        ASSERT_EQ(shown.size(), 1u) << c.Condition;
        EXPECT_EQ(shown[0].Number, c.Message) << c.Condition;
        EXPECT_EQ(shown[0].Inserted, c.Inserted) << c.Condition;
    }
    // Silent without reporting; an output too small is refused.
    BoxesReset();
    EXPECT_EQ(
        ParseLogicCondition(nullptr, 0, 0, 0, 1000, "NOSUCH/1", nullptr, 0, nullptr, 0, nullptr),
        -1);
    // The compact form "$S1/1" needs six bytes with its terminator, so four are too few.
    char small[4];
    EXPECT_EQ(ParseLogicCondition(nullptr, 1, 0, 0, 1000, "S1/1", small, sizeof small, nullptr, 0,
                                  nullptr),
              -1);
    // This covers both calls since the last reset: the single number shows that the call without
    // reporting added no box.
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{430});
}
} // namespace
