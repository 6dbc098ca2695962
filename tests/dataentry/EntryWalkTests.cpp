// The routing walk, system entries, answer texts and the presentation
// order over small questionnaires.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dataentry/EngineFixture.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryWalk.h"
#include "dataentry/PresentationOrder.h"

namespace {
// Q2 hangs on FQ and is asked only when Q1 is 1, and the third answer of Q1 makes the respondent
// ineligible. VM takes code 1 from A/1, code 2 from B/1, and code 3 when neither holds. The system
// entries stand last, after every question a test walks to.
const std::string WalkMaster =
    Question("Q1", "T S\nL 10L0\nR Yes\nR No\nR Stop\nX R <ineligible>\n") +
    Filter("FQ", "Q1/1", "L 11\n") + Question("Q2", "T S\nL 12L0\nB [FQ]\nR Yes\nR No\n") +
    Question("A", "T S\nL 13L0\nR One\nR Two\n") + Question("B", "T S\nL 14L0\nR One\nR Two\n") +
    Variable("VM", "T M\nL 15L0\nR first\nY A/1\nR second\nY B/1\nR rest\nY R\n") +
    Variable("VI", "T I\nL 16L3\nY 7/2\n") + Variable("VN", "T I\nL 19L3\nY -7/2\n") +
    Question("Q3", "T S\nL 22L0\nR Yes\nR No\n") +
    Question("ZZZEND", "T S\nL 23L0\nR a\nR b\nR c\n") + Question("ZZZVER", "T I\nL 24L5\n") +
    Question("ZZZYMD", "T I\nL 29L8\n");

// Walks a record that has no window: the calls get a null handle and results are read from the
// record.
class WalkTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Build(WalkMaster);
        record->InputMode = 1;
        record->Mode = ModeInput;
        // -1 stands for no entry, since 0 is the index of Q1.
        record->TerminatingEntry = record->PendingQuotaCheck = -1;
        FillEntriesList(nullptr, record);
    }
    // The entries-list line of an entry: filters, variables and system
    // entries have none, so lines and indexes differ.
    int Line(const char* name) { return LineOfIndex(record, Index(name)); }
    // Evaluates from the first entry up to the named one. In these tests reason 2 moves forwards,
    // 1 backwards, and 6 only evaluates. A result of 0 means the walk reached its target;
    // otherwise LineToShow tells where it landed. The target is given twice, as a list line and as
    // a table index, because the two differ.
    int Walk(const char* to, int reason, int live = 0) {
        record->MoveReason = reason;
        record->CurrentListItem = Line(to);
        return EvaluateEntryRange(nullptr, record, 0, Index(to), live);
    }
};

// Takes Q2 through its states: not reached, skipped while empty, skipped while holding a value,
// and answered again. The steps build on each other, so their order matters.
TEST_F(WalkTest, FiltersDecideWhetherQuestionsAreAsked) {
    // Moving on past an unanswered question stops at it.
    EXPECT_EQ(Walk("Q2", 2), 2);
    EXPECT_EQ(record->LineToShow, Line("Q1"));
    EXPECT_EQ(record->MoveReason, 2);
    // Its filter fails: the question is passed forwards and backwards.
    Code("Q1", 2);
    EXPECT_EQ(Walk("Q2", 2), 1);
    EXPECT_EQ(E("Q2").State, StateSkipped);
    EXPECT_EQ(record->LineToShow, Line("Q2") + 1);
    EXPECT_EQ(ValueCode(record, E("FQ")), 0);
    EXPECT_EQ(Walk("Q2", 1), 1);
    EXPECT_EQ(record->LineToShow, Line("Q2") - 1);
    // An answered question keeps its value while skipped, and is asked
    // again when the filter passes.
    Code("Q2", 1);
    EXPECT_EQ(Walk("Q2", 2), 1);
    EXPECT_EQ(E("Q2").State, StateSkippedHolding);
    EXPECT_EQ(ValueCode(record, E("Q2")), 1);
    Code("Q1", 1);
    E("Q2").State = StateSkippedHolding;
    EXPECT_EQ(Walk("Q2", 2), 0);
    EXPECT_EQ(E("Q2").State, StateAnswered);
    // The text of FQ's condition, without the leading Y of its questionnaire line.
    EXPECT_STREQ(record->LastCondition, "Q1/1");
}

TEST_F(WalkTest, VariablesAreComputed) {
    // Q1 and Q2 are answered first, or the walk would stop at them before it came to the
    // variables.
    Code("Q1", 1);
    Code("Q2", 1);
    const struct {
        int A, B;
        std::vector<bool> Codes; // first, second, rest
    } cases[] = {
        {2, 2, {false, false, true}}, {1, 2, {true, false, false}}, {1, 1, {true, true, false}}};
    for (const auto& c : cases) {
        Code("A", c.A);
        Code("B", c.B);
        EXPECT_EQ(Walk("Q3", 6), 0); // evaluate only: the target ends the walk
        // Codes count from 1 and the expected flags from 0. With A 1 and B 2 just code 1 is
        // chosen; with both 1, codes 1 and 2 are, and the rest code drops out.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(ValueCodeChosen(record, E("VM"), k + 1), c.Codes[static_cast<size_t>(k)])
                << c.A << c.B << k;
    }
    EXPECT_EQ(E("VM").State, StateComputed);
    // 7/2 is 3.5 and is stored as 4, and -3.5 as -4. Truncation would give 3 and -3, and adding a
    // half and rounding down would give -3 for the second.
    EXPECT_EQ(ValueInteger(record, E("VI")), 4);
    EXPECT_EQ(ValueInteger(record, E("VN")), -4);
}

// The other questions are answered beforehand, so Q1/3 is what ends the walk. The walk then fills
// ZZZEND with code 3, and Q3 keeps its answer although it is now skipped.
TEST_F(WalkTest, AnIneligibleAnswerEndsTheInterview) {
    Code("A", 2);
    Code("B", 2);
    Code("Q2", 1);
    Code("Q3", 1);
    Code("Q1", 3);
    EXPECT_EQ(Walk("ZZZEND", 2, 1), 1);
    EXPECT_EQ(record->EndStatus, 3);
    EXPECT_EQ(record->TerminatingEntry, Index("Q1"));
    EXPECT_EQ(ValueCode(record, E("ZZZEND")), 3);
    EXPECT_EQ(E("ZZZEND").State, StateAnswered);
    EXPECT_EQ(E("Q3").State, StateSkippedHolding);
    EXPECT_EQ(record->MoveReason, 4);
    // The first line after ZZZEND: the system entries after it have none.
    EXPECT_EQ(record->LineToShow, record->ListItemCount - 1);
    // Made of the entry name, the code and, after two spaces, the text of the response.
    EXPECT_STREQ(record->Input.OutOfQuotaText, "Q1/3  Stop");
    // Answering otherwise clears the ending.
    Code("Q1", 2);
    // The first walk left Q3 skipped but holding its value; this marks it answered again.
    Code("Q3", 1);
    record->MoveReason = 2;
    EXPECT_EQ(Walk("ZZZEND", 2, 1), 1);
    EXPECT_EQ(record->TerminatingEntry, -1);
    EXPECT_EQ(record->EndStatus, 1); // ZZZEND itself sets the successful end
}

// Calls the filling of system entries directly, one index at a time. An index of -1 is refused
// with -1, while an ordinary question such as Q1 is accepted and returns 0.
TEST_F(WalkTest, SystemEntriesAreFilled) {
    EXPECT_EQ(SetSystemEntries(nullptr, record, Index("ZZZVER")), 0);
    EXPECT_EQ(ValueInteger(record, E("ZZZVER")), 20251);
    EXPECT_EQ(SetSystemEntries(nullptr, record, Index("ZZZYMD")), 0);
    SYSTEMTIME today{};
    GetLocalTime(&today);
    // The date is one number, year, month and day: 5 March 2024 is 20240305. It is the local date,
    // not UTC.
    EXPECT_EQ(ValueInteger(record, E("ZZZYMD")),
              today.wYear * 10000 + today.wMonth * 100 + today.wDay);
    // Set only once.
    Whole("ZZZYMD", 19990101);
    SetSystemEntries(nullptr, record, Index("ZZZYMD"));
    EXPECT_EQ(ValueInteger(record, E("ZZZYMD")), 19990101);
    EXPECT_EQ(SetSystemEntries(nullptr, record, -1), -1);
    EXPECT_EQ(SetSystemEntries(nullptr, record, Index("Q1")), 0);
}

TEST_F(WalkTest, HoldInputFilterAsksTwice) {
    // The fixture's record is released before Build replaces the pointer. It is also set to null,
    // so that TearDown cannot free it a second time if Build stops early.
    FreeDataWindowRecord(nullptr, record);
    record = nullptr;
    Build(Question("Q1", "T S\nL 10L0\nR Yes\nR No\n") + Filter("HOLD", "Q1/2", "T H\nL 11\n") +
          Question("Q2", "T S\nL 12L0\nR Yes\nR No\n"));
    // The new record has none of what SetUp did, so the input mode is set and the list filled
    // again; Line depends on that list.
    record->InputMode = 1;
    FillEntriesList(nullptr, record);
    Code("Q1", 2);
    // Replies are queued before the walk, because the boxes are answered while it runs. OK and
    // then Yes let it reach Q2; Cancel at the first box sends it back to Q1 and turns the move
    // reason to 1.
    BoxReplyPush("1"); // OK
    BoxReplyPush("6"); // Yes
    EXPECT_EQ(Walk("Q2", 2), 0);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[0].Text, "HOLD. Filter HOLD");
    BoxesReset();
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(Walk("Q2", 2), 1);
    EXPECT_EQ(record->LineToShow, Line("Q1"));
    EXPECT_EQ(record->MoveReason, 1);
}

// ---- Answer texts ------------------------------------------------------------------
const std::string TextMaster =
    Question("AGE", "T I\nL 10L3\n") + Question("Q1", "T S\nL 13L0\nR Yes\nR No\n") +
    Question("R2", "T W\nL 14L6\nS D 2\n") +
    Question("M1", "T M\nL 20L0\nR Red\nR Green\nR Blue\n") +
    Question("SHOP", "T S\nL 30L0\nR Corner\nR Other\nX Q [OTHER]\n") +
    Question("OTHER", "T C\nL 31L20\n") + Question("SELF", "T C\nL 51L20\n");

class TextTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Build(TextMaster);
        record->CurrentRecord.Serial = 1001;
    }
    // List mode 0 gives the whole text with its references replaced; mode 1 keeps just the values
    // found, joined by " - ".
    std::string Substituted(const char* text, int listMode = 0) {
        char out[400];
        SubstituteText(nullptr, record, text, listMode, out, sizeof out);
        return out;
    }
};

// An unanswered question leaves nothing in the text, while an unknown name stays with its
// brackets. Names match without regard to case, and a word after the name is ignored, as in [age
// comment]. SHOP with code 2 gives the answer of OTHER, the entry that response links to. SELF
// refers to itself, and the replacing stops after nine rounds with the reference still standing.
TEST_F(TextTest, SubstitutionOfReferences) {
    Whole("AGE", 34);
    Real("R2", 3.5);
    Codes("M1", {1, 3});
    Code("SHOP", 2);
    Text("OTHER", "the market");
    Text("SELF", "loop [SELF]");
    std::strcpy(record->CurrentEntryRecord.Name, "Q9");
    const struct {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"Age [AGE], serial [SERIAL]", "Age 34, serial 1001"},
        {"You said [Q1].", "You said ."},
        {"[NOSUCH] and [] and [ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE]",
         "[NOSUCH] and [] and [ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE]"},
        {"[R2] [M1] [THISQUESTION] [age comment]", "3.50 Red , Blue Q9 34"},
        {"Shop: [SHOP]", "Shop: the market"},
        {"[SELF]", "loop loop loop loop loop loop loop loop loop [SELF]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Substituted(c.Text), c.Expected) << c.Text;
    // The plain words and the unknown name are dropped, which leaves 34 and 1001.
    EXPECT_EQ(Substituted("Age [AGE], serial [SERIAL] [NOSUCH]", 1), "34 - 1001");
    // Six bytes hold five characters and the terminator, so "Age 34 years" is cut after "Age 3".
    char small[6];
    SubstituteText(nullptr, record, "Age [AGE] years", 0, small, sizeof small);
    EXPECT_STREQ(small, "Age 3");
}

TEST_F(TextTest, ValueTextsAndEmptiness) {
    char out[100];
    // A cleared entry reads "?" and returns 1. Once Whole has stored EmptyValue64 and marked the
    // entry answered, it reads "U" and returns 0, yet still counts as empty.
    EXPECT_EQ(EntryValueText(nullptr, record, &E("AGE"), out, sizeof out), 1);
    EXPECT_STREQ(out, "?");
    Whole("AGE", EmptyValue64);
    EXPECT_EQ(EntryValueText(nullptr, record, &E("AGE"), out, sizeof out), 0);
    EXPECT_STREQ(out, "U");
    EXPECT_EQ(IsEntryEmpty(nullptr, record, &E("AGE")), 1);
    EXPECT_EQ(IsEntryEmpty(nullptr, record, &E("Q1")), 1);
    Code("Q1", 1);
    EXPECT_EQ(IsEntryEmpty(nullptr, record, &E("Q1")), 0);
    // For a linked response this gives the name of the entry linked to, not that entry's answer as
    // substitution does.
    EXPECT_EQ(ResponseTextOrLink(nullptr, record, &E("SHOP"), 2, out, sizeof out), 1);
    EXPECT_STREQ(out, "OTHER");
    // The text is compared without regard to case, so "blue" finds Blue, code 3. No match gives 0,
    // as does an entry without responses.
    EXPECT_EQ(ResponseCodeByText(nullptr, record, Index("M1"), 0, "blue"), 3);
    EXPECT_EQ(ResponseCodeByText(nullptr, record, Index("M1"), 0, "Purple"), 0);
    EXPECT_EQ(ResponseCodeByText(nullptr, record, Index("AGE"), 0, "x"), 0);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{607});
    // M1 is the fourth of seven entries, so the entry itself is counted: 400/7, about 57.1.
    EXPECT_DOUBLE_EQ(PercentComplete(nullptr, record, "M1"), 4 * 100.0 / 7);
}

// ---- Presentation order ----------------------------------------------------------------
std::string Located(int column) {
    return "T S\nL " + std::to_string(column) + "L0\nR a\nR b\n";
}
// Wraps one question in a begin and end pair. Blocks with the same marker change places with one
// another.
std::string Block(const std::string& marker, const std::string& entry, int column) {
    return "P R B [" + marker + "] Begin\n" + Question(entry, Located(column)) + "P R E [" +
           marker + "] End\n";
}

// X has three members to shuffle, and Y has one, which therefore stays where it is. The entries
// between the blocks show that nothing else moves.
const std::string OrderMaster =
    Question("ZZZRAN", "T C\nL 20L8\n") + Question("FIRST", Located(10)) + Block("X", "X1", 11) +
    Block("X", "X2", 12) + Block("X", "X3", 13) + Question("MID", Located(14)) +
    Block("Y", "Y1", 15) + Question("LAST", Located(16));

class OrderTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Build(OrderMaster);
    }
    std::string Order() {
        std::string out;
        for (int i = 0; i < record->EntryTableCount; ++i)
            out += std::string(out.empty() ? "" : " ") + record->pdsAll[i].Name;
        return out;
    }
    // Sets both possible sources of the seed, the text of ZZZRAN and the serial, and then has the
    // table put in order again.
    std::string OrderFor(const char* seed, int64_t serial) {
        record->CurrentRecord.Serial = serial;
        SetValueText(record, record->pdsAll[record->Sys.ZZZRAN], seed);
        EXPECT_EQ(NameListCopy(nullptr, record), 0);
        return Order();
    }
};

// Without CapiLayout the seed has no effect. The shuffled build in the middle shows that a later
// paper build goes back to the written order and resets OrderSeed to 0.
TEST_F(OrderTest, PaperInputKeepsQuestionnaireOrder) {
    const std::string paper = "ZZZRAN FIRST X1 X2 X3 MID Y1 LAST";
    EXPECT_EQ(OrderFor("1F", 7), paper);
    record->CapiLayout = 1;
    OrderFor("1F", 7);
    record->CapiLayout = 0;
    EXPECT_EQ(OrderFor("1F", 7), paper);
    EXPECT_EQ(record->OrderSeed, 0);
}

TEST_F(OrderTest, RandomBlocksFollowTheSeed) {
    record->CapiLayout = 1;
    std::vector<std::string> orders;
    for (const char* seed : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
        const std::string order = OrderFor(seed, 1);
        // Only the three members of X move; everything else stays put.
        EXPECT_EQ(order.substr(0, 13), "ZZZRAN FIRST ") << order;
        EXPECT_EQ(order.substr(order.size() - 12), " MID Y1 LAST") << order;
        // The same seed gives the same order when built again.
        record->OrderSeed = 0;
        EXPECT_EQ(OrderFor(seed, 1), order);
        orders.push_back(order);
    }
    // Sorting brings equal orders together so that unique can drop them. Three members have six
    // possible orders, and the eight seeds must produce at least three of them.
    std::sort(orders.begin(), orders.end());
    orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
    EXPECT_GT(orders.size(), 2u);
    // Without ZZZRAN's value the serial is the seed.
    EXPECT_EQ(OrderFor("", 5), OrderFor("5", 99));
}

// An end marker without its begin makes the ordering fail with message 441 and leaves the table as
// it was. This questionnaire has no ZZZRAN, so the test sets the serial and calls NameListCopy
// itself instead of using OrderFor.
TEST_F(OrderTest, BrokenMarkerPairsAreReported) {
    FreeDataWindowRecord(nullptr, record);
    record = nullptr;
    Build(Question("A", Located(10)) + "P R E [Z] End\n" + Question("B", Located(11)));
    record->CapiLayout = 1;
    record->CurrentRecord.Serial = 3;
    EXPECT_EQ(NameListCopy(nullptr, record), -1);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{441});
    EXPECT_EQ(Order(), "A B");
}
} // namespace
