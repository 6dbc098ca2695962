// Keys posted to a hidden data window build the answers, and the values
// stored are read back from the record; the response pool's hiding rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dataentry/DataWindowFixture.h"
#include "core/MessageBox.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryKeys.h"
#include "project/EntryStorage.h"
#include "project/ProjectFixture.h"

namespace {
int Beeps = 0;
void CountBeep() {
    ++Beeps;
}

std::string Q(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}

class DataWindowKeys : public testing::Test {
  protected:
    void SetUp() override {
        Beeps = 0;
        SetErrorBeepHook(CountBeep);
        BoxesReset();
    }
    void TearDown() override {
        SetErrorBeepHook(nullptr);
        SetVerifyBoxRunner(nullptr);
    }
    void Open(const std::string& master, int mode = ModeTest) {
        ProjectStart();
        MasterLoad(Crlf(master + "Z \n"));
        ASSERT_TRUE(window.Open(mode)) << (BoxesShown().empty() ? "" : BoxesShown()[0].Text);
        BoxesReset();
    }
    DataWindowRecord* R() { return window.Record; }
    EntryRecord& E(const char* name) { return window.Entry(name); }
    const char* Current() { return R()->CurrentEntryName; }
    std::string EditText() {
        char text[200];
        GetWindowTextA(R()->hwndResponseEdit, text, sizeof text);
        return text;
    }

    TestDataWindow window;
};

const std::string Answers =
    Q("SEX", "T S\nL 10L0\nR Male\nR Female\n") +
    Q("SHOPS", "T M\nL 11L0\nR Bread\nR Milk\nR Eggs\nR Fruit\nR None of these\nT S\n") +
    Q("VISITS", "T I\nL 20L2\nS E V 0<>20 99\n") + Q("SPEND", "T W\nL 22L7\nS D 2\n") +
    Q("NAME", "T C\nL 30L10\nS E U\n") + Q("SAY", "T V\n") + Q("LAST", "T S\nL 40L0\nR A\nR B\n");
} // namespace

TEST_F(DataWindowKeys, KeyedAnswersAreStored) {
    Open(Answers);
    EXPECT_STREQ(Current(), "SEX");
    window.Keys("2"); // a single code moves on by itself
    EXPECT_EQ(ValueCode(R(), E("SEX")), 2);
    EXPECT_EQ(E("SEX").State, StateAnswered);
    EXPECT_EQ(R()->RecordChanged, 1) << "the first key changes the record";

    ASSERT_STREQ(Current(), "SHOPS");
    window.Keys("/24"); // multi keying stays on the entry
    EXPECT_STREQ(Current(), "SHOPS");
    window.MoveDown();
    EXPECT_TRUE(ValueCodeChosen(R(), E("SHOPS"), 2));
    EXPECT_TRUE(ValueCodeChosen(R(), E("SHOPS"), 4));
    EXPECT_EQ(ValueCodeCount(R(), E("SHOPS")), 2);

    ASSERT_STREQ(Current(), "VISITS");
    window.Keys("12", R()->hwndResponseEdit);
    window.MoveDown();
    EXPECT_EQ(ValueInteger(R(), E("VISITS")), 12);

    ASSERT_STREQ(Current(), "SPEND");
    window.Keys("12.5", R()->hwndResponseEdit);
    window.MoveDown();
    EXPECT_DOUBLE_EQ(ValueReal(R(), E("SPEND")), 12.5);

    ASSERT_STREQ(Current(), "NAME");
    window.Keys("anna  ", R()->hwndResponseEdit);
    window.MoveDown();
    EXPECT_STREQ(ValueText(R(), E("NAME")), "ANNA") << "upper case, trailing blanks gone";

    ASSERT_STREQ(Current(), "SAY");
    window.WideKeys(L"caf\u00e9 ok", R()->hwndVerbatimEdit);
    window.MoveDown();
    char said[5001];
    EntryVerbatimText(nullptr, R(), &E("SAY"), said);
    EXPECT_STREQ(said, "caf\xe9 ok");
    EXPECT_STREQ(Current(), "LAST");
    EXPECT_EQ(Beeps, 0);
}

TEST_F(DataWindowKeys, CodeKeysAddRemoveAndExclusive) {
    Open(Answers);
    window.Keys("1");
    ASSERT_STREQ(Current(), "SHOPS");
    window.Keys("/13");
    window.MoveDown();
    window.Show("SHOPS");
    window.Keys("+2"); // add mode keeps the entry
    EXPECT_STREQ(Current(), "SHOPS");
    window.Keys("-1"); // remove mode takes a code away
    window.Keys("+5"); // "None of these" is exclusive: it cannot join chosen codes
    EXPECT_EQ(Beeps, 1);
    window.MoveDown();
    EXPECT_FALSE(ValueCodeChosen(R(), E("SHOPS"), 1));
    EXPECT_TRUE(ValueCodeChosen(R(), E("SHOPS"), 2));
    EXPECT_TRUE(ValueCodeChosen(R(), E("SHOPS"), 3));
    EXPECT_FALSE(ValueCodeChosen(R(), E("SHOPS"), 5));

    // A plain code replaces the answer; the exclusive one then stands alone.
    window.Show("SHOPS");
    window.Keys("5");
    EXPECT_STREQ(Current(), "VISITS");
    EXPECT_EQ(ValueCodeCount(R(), E("SHOPS")), 1);
    EXPECT_TRUE(ValueCodeChosen(R(), E("SHOPS"), 5));
    // Adding a code to a chosen exclusive response deselects it with a beep.
    window.Show("SHOPS");
    window.Keys("+1");
    EXPECT_EQ(Beeps, 2);
    window.MoveDown();
    EXPECT_EQ(ValueCodeCount(R(), E("SHOPS")), 1);
    EXPECT_TRUE(ValueCodeChosen(R(), E("SHOPS"), 1));
}

TEST_F(DataWindowKeys, LabelsMustMatchExactly) {
    std::string twelve;
    for (int i = 1; i <= 12; ++i)
        twelve += "R Response " + std::to_string(i) + "\n";
    Open(Q("MONTH", "T S\nL 10L0\n" + twelve) + Q("NEXT", "T S\nL 20L0\nR A\n"));
    ASSERT_EQ(R()->WidestLabel, 2);
    window.Keys("0");
    EXPECT_STREQ(Current(), "MONTH") << "\"0\" waits for its second character";
    window.Keys("5");
    EXPECT_STREQ(Current(), "NEXT");
    EXPECT_EQ(ValueCode(R(), E("MONTH")), 5);

    window.Show("MONTH");
    window.Keys("35"); // no label "35": beep and start again
    EXPECT_EQ(Beeps, 1);
    EXPECT_STREQ(Current(), "MONTH");
    EXPECT_EQ(R()->TypedCount, 0);
    window.Keys("12");
    EXPECT_EQ(ValueCode(R(), E("MONTH")), 12);
}

TEST_F(DataWindowKeys, StoringRefusesWhatTheEntryCannotTake) {
    Open(Q("VISITS", "T I\nL 20L2\nS E V 0<>20 99\n") + Q("SAY", "T V\n") +
         Q("THREE", "T M\nL 50L1R3\nR a\nR b\nR c\nR d\n") + Q("SPEND", "T W\nL 22L5\nS D 2\n") +
         Q("LAST", "T S\nL 40L0\nR A\nR B\n"));
    R()->NoneForAll = 0;
    ShowEntry(window.Window, R(), 0);
    // An empty answer where no answer is allowed: beep, the entry stays.
    window.MoveDown();
    EXPECT_STREQ(Current(), "VISITS");
    EXPECT_EQ(window.StoreResult, -2);
    EXPECT_EQ(Beeps, 1);

    // Out of limits: message 448 with the limits, the entry stays.
    window.Keys("25", R()->hwndResponseEdit);
    window.MoveDown();
    EXPECT_STREQ(Current(), "VISITS");
    ASSERT_EQ(MessagesShown().size(), 1u);
    EXPECT_EQ(MessagesShown()[0].Number, 448u);
    EXPECT_EQ(MessagesShown()[0].Inserted, "Value must be between 0 and 20 or 99");
    SetWindowTextA(R()->hwndResponseEdit, "99");
    window.MoveDown();
    EXPECT_EQ(ValueInteger(R(), E("VISITS")), 99);

    // A verbatim answer may be left empty: stored without a beep and
    // passed as answered, so that the walk goes on past it.
    ASSERT_STREQ(Current(), "SAY");
    window.MoveDown();
    EXPECT_EQ(window.StoreResult, 0);
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(E("SAY").State, StateAnswered);
    EXPECT_STREQ(Current(), "THREE");

    // Four codes where three are allowed.
    BoxesReset();
    window.Keys("/1234");
    window.MoveDown();
    EXPECT_STREQ(Current(), "THREE");
    ASSERT_EQ(MessagesShown().size(), 1u);
    EXPECT_EQ(MessagesShown()[0].Number, 457u);
    EXPECT_EQ(MessagesShown()[0].Inserted, "Only 3 responses allowed");
    window.Show("THREE");
    window.Keys("4"); // a plain code replaces the answer and moves on
    ASSERT_STREQ(Current(), "SPEND");

    // A letter cannot go into a number.
    const int before = Beeps;
    window.Keys("x");
    EXPECT_EQ(Beeps, before + 1);
    EXPECT_EQ(EditText(), "");

    // A real answer is fitted to its field; the value is the number typed.
    SetWindowTextA(R()->hwndResponseEdit, "3.14159");
    ASSERT_EQ(StoreEntryAnswer(window.Window, R(), 1), 0);
    EXPECT_DOUBLE_EQ(ValueReal(R(), E("SPEND")), 3.14159);
    EXPECT_EQ(EditText(), "3.14");
    EXPECT_EQ(Beeps, before + 2);
    SetWindowTextA(R()->hwndResponseEdit, "12a");
    ASSERT_EQ(StoreEntryAnswer(window.Window, R(), 1), 0);
    EXPECT_EQ(EditText(), "12");
    EXPECT_EQ(ValueReal(R(), E("SPEND")), MissingReal);
}

TEST_F(DataWindowKeys, KeypadKeysGoInAtTheCaret) {
    Open(Q("COUNT", "T I\nL 22L4\n") + Q("AFTER", "T S\nL 30L0\nR a\n"));
    for (char c : std::string("120"))
        EntryKeystroke(window.Window, R(), c, static_cast<wchar_t>(c), 1);
    EXPECT_EQ(EditText(), "120");
    SendMessageA(R()->hwndResponseEdit, EM_SETSEL, 0, 0);
    EntryKeystroke(window.Window, R(), '9', L'9', 1);
    EXPECT_EQ(EditText(), "9120");
    window.MoveDown();
    EXPECT_EQ(ValueInteger(R(), E("COUNT")), 9120);
}

TEST_F(DataWindowKeys, VerificationAsksWhichAnswerStands) {
    Open(Answers, ModeVerify);
    R()->lpVerify =
        static_cast<unsigned char*>(std::calloc(static_cast<size_t>(R()->ValuesSize), 1));
    std::memcpy(R()->lpVerify, R()->lpValues, static_cast<size_t>(R()->ValuesSize));
    SetValueCode(R(), E("SEX"), 1);
    std::memcpy(R()->lpVerify, R()->lpValues, static_cast<size_t>(R()->ValuesSize));
    SetValueCode(R(), E("SEX"), 0);
    R()->RecordChanged = 2;

    static int reply;
    static int asked;
    asked = 0;
    SetVerifyBoxRunner([](HWND, DataWindowRecord*, int) {
        ++asked;
        return reply;
    });
    struct Case {
        int Reply;
        int Expected;   // the value afterwards
        int StoredCopy; // the stored copy afterwards
        bool Moved;
    };
    const Case cases[] = {{-1, 2, 1, false}, {0, 1, 1, true}, {1, 2, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        window.Show("SEX");
        reply = c.Reply;
        window.Keys("2");
        EXPECT_EQ(ValueCode(R(), E("SEX")), c.Expected);
        int32_t stored;
        std::memcpy(&stored, R()->lpVerify + E("SEX").ValueOffset, 4);
        EXPECT_EQ(stored, c.StoredCopy);
        EXPECT_EQ(std::strcmp(Current(), "SEX") != 0, c.Moved);
    }
    EXPECT_EQ(asked, 3);
    // The same answer again needs no box.
    window.Show("SEX");
    window.Keys("2");
    EXPECT_EQ(asked, 3);
    std::free(R()->lpVerify);
    R()->lpVerify = nullptr;
}

TEST_F(DataWindowKeys, ResponseConditionsHideResponses) {
    Open(Q("OWN", "T M\nL 10L0\nR Car\nR Bike\nR Boat\n") +
         Q("USE", "T S\nL 20L0\nB R T [OWN]\nR Car\nR Bike\nR Boat\nR Walk\nT I\nR Refused\nT K\n"
                  "R Later\nT U\nR Only if car\nB [OWN/1]\nT I\n"));
    window.Keys("/13");
    window.MoveDown();
    ASSERT_STREQ(Current(), "USE");
    const char* expected[] = {"1", "---b", "3", "4", "---r", "---u", "7"};
    ASSERT_EQ(R()->CurrentResponseCount, 7);
    for (int r = 1; r <= 7; ++r)
        EXPECT_STREQ(ResponseLabel(R(), r), expected[r - 1]) << r;
    // "---r" is never listed; the other hidden ones only with the option.
    EXPECT_EQ(R()->ResponseCount, 6);
    R()->ShowInvalid = 0;
    SetUpAnswerControls(window.Window, R(), 0);
    EXPECT_EQ(R()->ResponseCount, 4);

    // A chosen response that is hidden now is taken out of the answer.
    window.Keys("7");
    EXPECT_EQ(ValueCode(R(), E("USE")), 7);
    window.Show("OWN");
    window.Keys("/3");
    window.MoveDown();
    ASSERT_STREQ(Current(), "USE");
    EXPECT_EQ(ValueCode(R(), E("USE")), 0);
    ASSERT_FALSE(MessagesShown().empty());
    EXPECT_EQ(MessagesShown().back().Number, 472u);
}

TEST_F(DataWindowKeys, RoutingCopiesAndMovesOn) {
    Open(Q("AGE", "T I\nL 10L2\n") + Q("COPY", "T I\nL 12L2\nS E A [AGE]\n") +
         Q("KEEP", "T C\nL 14L5\nS E Y hello world\n") + Q("BAD", "T C\nL 22L5\nS E P [AGE]\n") +
         Q("END", "T S\nL 30L0\nR a\n"));
    window.Keys("42", R()->hwndResponseEdit);
    window.MoveDown();
    // Copied and set entries are passed over; an integer cannot go into a text.
    EXPECT_STREQ(Current(), "BAD");
    EXPECT_EQ(ValueInteger(R(), E("COPY")), 42);
    EXPECT_STREQ(ValueText(R(), E("KEEP")), "hello");
    ASSERT_EQ(MessagesShown().size(), 1u);
    EXPECT_EQ(MessagesShown()[0].Number, 608u);
    EXPECT_EQ(MessagesShown()[0].Inserted, "AGE");
    // Backwards the copy-and-move-on entry is shown.
    R()->MoveReason = 1;
    ShowEntry(window.Window, R(), R()->CurrentListItem - 2);
    EXPECT_STREQ(Current(), "COPY");
}

TEST_F(DataWindowKeys, EndLineShowsTheEnd) {
    Open(Q("ONLY", "T S\nL 10L0\nR a\nR b\n"));
    window.Keys("1");
    EXPECT_EQ(R()->CurrentListItem, R()->ListItemCount - 1);
    R()->MoveReason = 2;
    EXPECT_EQ(ShowEntry(window.Window, R(), R()->ListItemCount - 1), 1);
    R()->RecordOpen = 0;
    EXPECT_EQ(ShowEntry(window.Window, R(), 0), -1);
}
