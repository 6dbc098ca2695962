// The names table through its operations: lookups by kind, parameters that
// stand for their argument, values and texts, the integer test.
#include <cstring>
#include <string>
#include <utility>

#include "vq/preproc/PPFixture.h"
#include "core/GlobalRecord.h"
#include "vq/preproc/Preprocessor.h"

class NamesTest : public PPTest {
  protected:
    // The base comes first because it sets up the engine that holds the state. With the state
    // allocated here, the tests can call the names table without running a script.
    void SetUp() override {
        PPTest::SetUp();
        ASSERT_EQ(PPAllocateState(), 0);
    }
};

TEST_F(NamesTest, LookupsFollowKindsCaseAndLength) {
    const int plain = PPFindName("Count", PPKindPlain);
    // A plain lookup adds a name that isn't there yet, and indexes count from 0. This has to hold
    // before the lookups below can be compared with it.
    ASSERT_EQ(plain, 0);
    EXPECT_EQ(PPFindName("COUNT", PPKindAny), plain);
    EXPECT_EQ(PPFindName("count", PPKindPlain), plain);
    // Thirty characters is the longest name accepted. One more gives -1 and stops the run, so the
    // flag is cleared before going on.
    EXPECT_EQ(PPFindName(std::string(30, 'a').c_str(), PPKindPlain), 1);
    EXPECT_EQ(vq->abortFlag, 0);
    EXPECT_EQ(PPFindName(std::string(31, 'a').c_str(), PPKindPlain), -1);
    EXPECT_EQ(vq->abortFlag, AbortByError);
    vq->abortFlag = 0;
    EXPECT_EQ(PPFindName("count", PPKindDataSet), -1); // another kind: 302
    vq->abortFlag = 0;
    EXPECT_EQ(PPFindName("nobody", PPKindAny), -1); // 301, never added
    // Count and the name of 30 letters are the two entries; the three refused lookups added
    // nothing.
    EXPECT_EQ(PPState()->nameCount, 2);
}

TEST_F(NamesTest, ParameterStandsForItsArgument) {
    const int set = PPFindName("Colours", PPKindDataSet);
    const int parameter = PPFindName("P", PPKindParameter);
    // The link holds the argument's index plus one, so the data set at index 0 is stored as 1.
    PPNameEntry(parameter)->link = set + 1;
    EXPECT_EQ(PPFindName("p", PPKindDataSet), set);
    EXPECT_EQ(PPFindName("p", PPKindAny), set);
    // Asking for the parameter kind gives the parameter itself, without following its link.
    EXPECT_EQ(PPFindName("p", PPKindParameter), parameter);
    EXPECT_EQ(vq->abortFlag, 0);
    // The link leads to a data set, which doesn't fit a plain lookup. This comes after the flag
    // check because a lookup of the wrong kind is an error.
    EXPECT_EQ(PPFindName("p", PPKindPlain), -1);
}

TEST_F(NamesTest, TextsAndValues) {
    const int n = PPFindName("n", PPKindPlain);
    struct Case {
        const char* text;
        int state;
        int value;
    } cases[] = {{" 12 ", 1, 12}, {"12a", 0, 0}, {"5.00", 1, 5}, {"", 0, 0}, {"-3", 1, -3}};
    for (const Case& c : cases) {
        PPSetNameText(n, c.text);
        EXPECT_EQ(PPNameEntry(n)->state, c.state) << c.text;
        EXPECT_EQ(PPNameEntry(n)->value, c.value) << c.text;
        EXPECT_STREQ(PPNameEntry(n)->text, c.text);
        // The length counts the closing zero, so an empty text has length 1, while a name that
        // isn't set has 0, as checked further down.
        EXPECT_EQ(PPNameEntry(n)->textLength, static_cast<int>(std::strlen(c.text)) + 1);
    }
    // Texts of every length up to the room, short and long in turn; a
    // longer one is cut to the room.
    const std::string shortest(23, 's'), longer(24, 'l'), longest(3000, 'x');
    // Short texts follow long ones on the same entry, so anything left over from the longer text
    // would show in the next comparison.
    const std::pair<std::string, std::string> lengths[] = {
        {shortest, shortest}, {longer, longer},   {"7", "7"},
        {longest, longest},   {longest + "yz", longest}, {shortest, shortest}};
    for (const auto& [given, kept] : lengths) {
        PPSetNameText(n, given.c_str());
        EXPECT_EQ(PPNameEntry(n)->text, kept) << given.size();
        EXPECT_EQ(PPNameEntry(n)->textLength, static_cast<int>(kept.size()) + 1);
    }
    PPSetNameValue(n, 1, 99);
    EXPECT_STREQ(PPNameEntry(n)->text, "99");
    // With state 0 the value given is ignored: 99 is passed, but the name ends up unset with value
    // 0.
    PPSetNameValue(n, 0, 99);
    EXPECT_EQ(PPNameEntry(n)->textLength, 0);
    EXPECT_EQ(PPNameEntry(n)->value, 0);
    EXPECT_EQ(PPGetNameState(n), 0);
    // Index 5 lies past the single entry. Both getters answer -1 without raising an error, unlike
    // the value of an unset name, which stops the run and so comes last.
    EXPECT_EQ(PPGetNameState(5), -1);
    EXPECT_EQ(PPGetNameValue(5), -1);
    EXPECT_EQ(vq->abortFlag, 0);
    EXPECT_EQ(PPGetNameValue(n), 0); // not set: 303
    EXPECT_EQ(vq->abortFlag, AbortByError);
}

// Empty, blank and lone-sign texts pass as 0 here, although PPSetNameText leaves a name with an
// empty text in state 0. The upper limit is 1000000009, well below the largest int.
TEST_F(NamesTest, IntegerTest) {
    struct Case {
        const char* text;
        int result;
        int value;
    } cases[] = {
        {"12", 0, 12},
        {" -5 ", 0, -5},
        {"+3", 0, 3},
        {"4.00", 0, 4},
        {"4.5", -1, 0},
        {"1 2", -1, 0},
        {"1,000", -1, 0},
        {"12a", -1, 0},
        {"", 0, 0},
        {"  ", 0, 0},
        {"-", 0, 0},
        {"+-1", -1, 0},
        {"1000000009", 0, 1000000009},
        {"1000000010", -1, 0},
        {"12345678901", -1, 0},
    };
    for (const Case& c : cases) {
        // Starting from 77 shows that the value is written in each case, and set to 0 when the
        // text is refused.
        int value = 77;
        EXPECT_EQ(PPParseInteger(c.text, &value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST_F(NamesTest, CloseDownIsSafeTwiceAndAllocationOnce) {
    void* state = vq->ppState;
    // A second allocation reports success but keeps the state already there.
    EXPECT_EQ(PPAllocateState(), 0);
    EXPECT_EQ(vq->ppState, state);
    PPCloseDown();
    EXPECT_EQ(vq->ppState, nullptr);
    PPCloseDown();
    char line[PPLineRoom];
    // With the state gone, reading a line reports the end of input.
    EXPECT_EQ(PPNextLine(nullptr, line), 1);
}

TEST_F(NamesTest, StpnExtensionInCapitalsTurnsCommandsOff) {
    // SetUp has already allocated a state, and a further allocation would keep it without looking
    // at the new path.
    PPCloseDown();
    std::strcpy(TheGlobal->ScriptPath, "C:\\x\\SCRIPT.STPN");
    ASSERT_EQ(PPAllocateState(), 0);
    EXPECT_EQ(vq->ppReadPosition.ppOn, 0);
    PPCloseDown();
    // Only the extension of the file counts, not the same letters in a folder's name.
    std::strcpy(TheGlobal->ScriptPath, "C:\\x.stpn\\script.stp");
    ASSERT_EQ(PPAllocateState(), 0);
    EXPECT_EQ(vq->ppReadPosition.ppOn, 1);
}

TEST_F(NamesTest, LinesComeWithTheirPositions) {
    Write("lines.stp", "first\n[*SET x=1]\nthird [x]");
    std::strcpy(vq->scriptFolder, scratch.Path().c_str());
    ASSERT_EQ(PPInclude(1, "lines.stp"), 0);
    PPPOSITION at{};
    char line[PPLineRoom];
    EXPECT_EQ(PPNextLine(&at, line), 0);
    EXPECT_STREQ(line, "first");
    EXPECT_EQ(at.script, 1);
    // The directive line between gives no line, so this is the second call. A result of 1 can
    // still come with text, which a caller has to use before it stops.
    EXPECT_EQ(PPNextLine(&at, line), 1); // the last line has no line end
    EXPECT_STREQ(line, "third 1");
    EXPECT_EQ(PPState()->endOfInput, 1);
    EXPECT_EQ(PPNextLine(&at, line), 1);
    EXPECT_STREQ(line, "");
}

TEST_F(NamesTest, PendingScriptsAreReadAfterTheNextLineEnd) {
    Write("main.stp", "a\nb\n");
    Write("form1.stp", "F1\n");
    Write("form2.stp", "F2\n");
    std::strcpy(vq->scriptFolder, scratch.Path().c_str());
    ASSERT_EQ(PPInclude(1, "main.stp"), 0);
    // With 0 the file is taken in but not read yet: main.stp stays the script being read, and the
    // forms wait as scripts 2 and 3.
    ASSERT_EQ(PPInclude(0, "form1.stp"), 0);
    ASSERT_EQ(PPInclude(0, "form2.stp"), 0);
    vq->ppPendingScripts[0] = 2;
    // The pending list is worked from its end, so script 3, form2, comes out before form1, and
    // main.stp then goes on with b.
    vq->ppPendingScripts[1] = 3;
    std::string lines;
    char line[PPLineRoom];
    // The loop drops a line returned together with 1. Nothing is lost, because main.stp ends with
    // a line end.
    while (PPNextLine(nullptr, line) == 0)
        lines += std::string(line) + "|";
    EXPECT_EQ(lines, "a|F2|F1|b|");
}

TEST_F(NamesTest, OdbcReportsShowTheirLabelAndStopOnlyOnError) {
    vq->runMode = RunModeInteractive;
    BoxesReset();
    PPOdbcInfo(2, nullptr, "DBOPEN driver connect");
    EXPECT_EQ(vq->abortFlag, 0);
    // Each report shows a labelled box and then the ODBC message, so the two reports make four
    // boxes and the last error adds only a fifth.
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_TRUE(Contains(BoxesShown()[0].Text, "PP error using ODBC.\r\nDBOPEN driver connect"));
    EXPECT_TRUE(Contains(BoxesShown()[1].Text, "ODBC error message"));
    PPOdbcError(3, nullptr, "Closing tables");
    EXPECT_EQ(vq->abortFlag, AbortByError);
    // After the first error only the labelled box comes.
    PPOdbcError(3, nullptr, "Closing files");
    EXPECT_EQ(BoxesShown().size(), 5u);
    EXPECT_TRUE(Contains(BoxesShown()[4].Text, "Closing files"));
}
