// Row texts of the entry list, the select entries criteria and the deep
// copy and comparison of loaded entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "project/EntryCopy.h"
#include "project/EntryDirectory.h"
#include "project/EntryList.h"
#include "project/EntryStorage.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/ProjectFixture.h"
#include "project/QuestionEntries.h"
#include "project/SelectEntries.h"
#include "support/TestSupport.h"

namespace {

// One questionnaire is loaded afresh for each fixture test, and its entries are looked up by name,
// turned into row texts, selected by criteria, or read in full to be copied and compared. The
// directory supplies headers and text positions, while a full read also fills storage blocks that
// the test must free. The expected tables depend on single lines of this text: the routing, filter
// lists, page settings and dollar references each serve a case below, so changing a line can shift
// several results. Two tests on plain text building work without the questionnaire.
const char* const Questionnaire = R"(C Q Row texts
C U DL                  
S P W 100
S P L 60
S P C 2
S P S 132
S P R 50
S P G 6
S P N 0
Q B
Q [Q1] Which shop do you use most?
X I 4 Show card A
X Q [Q3]
X A Probe once
S P W 90
S P L 60
S E S
S E Q
S E D
T S
L 110L0
B Q F [Q0]
B R T [Q2]
R Corner shop
R Supermarket
R Market
Q E
P R B [BLK1] [Q3] Set begin
Q B
Q [Q3] How many visits to [G1%b] last month?
T I
L 130L4
Q E
P R E [BLK1] Set end
V B
V [V1] Visits plus one
T I
S E I
S E Z
Y $Q3 + 1
V E
G B [G1] Rate the fruit
S P W 80
T H 4
G Q
Q [G1A] How fresh was it?
T S
L 170L0
E Apples
E Pears
Q [G1B] How ripe was it?
T S
L 172L0
E Red
E Blue
E Green
G R
R Good
R Poor
G E
F B
F [FLT1] Shoppers only
T H
Y $'Q 3'/1..5 + $Q1)
F E
F B
F [FLT2] Grid users
Y [G1]
F E
Z
)";

class EntryListTest : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        MasterLoad(Crlf(Questionnaire));
    }
    // A failed lookup is reported with the name and the function goes on with a zeroed header,
    // since the ASSERT macros cannot be used in a function that returns a value.
    EntryRowTexts Row(const char* name) {
        EntryHeader h{};
        const int index = EntryFindByName(name, &h);
        EXPECT_GE(index, 0) << name;
        EntryRowTexts row;
        EXPECT_EQ(EntryRowTextsOf(nullptr, h, &row), 0) << name;
        return row;
    }
};

// The second column depends on the type: Q1 and G1 show their number of responses (3 and 2), while
// the integer Q3 shows the width 4 from its line L 130L4. Q1 sets W to 90 and L to 60 against the
// project's 100 and 60, so only W is named. The grid row takes its text and location from the
// first question and counts the elements of both, 2 + 3 = 5.
TEST_F(EntryListTest, RowTextsColumnByColumn) {
    struct Case {
        const char* Name;
        const char* Columns[EntryListColumnCount];
    } cases[] = {
        {"Q1",
         {"Q1", "3", "Single", "Which shop do you use most?", "not Q0  {Q2}", "", "Show card A",
          "110", "<sample> <quota> <suspend> <print W> [Q3] <add> "}},
        {"Q3", {"Q3", "4", "Integer", "How many visits to [G1%b] last month?", "", "", "", "130", ""}},
        {"V1", {"V1", "", "Integer", "Visits plus one", "", "$Q3 + 1", "", "", "<case> <undefined> "}},
        {"G1",
         {"G1", "2", "Single", "How fresh was it?", "", "Rate the fruit", "", "170",
          "horizontal 2 questions 5 elements <print W  G> "}},
        {"FLT1", {"FLT1", "", "Hold", "Shoppers only", "", "$'Q 3'/1..5 + $Q1)", "", "", ""}},
        {"FLT2", {"FLT2", "", "", "Grid users", "", "[G1]", "", "", ""}},
    };
    for (const Case& c : cases) {
        const EntryRowTexts row = Row(c.Name);
        for (int n = 0; n < EntryListColumnCount; ++n)
            EXPECT_EQ(row.Column[n], c.Columns[n]) << c.Name << " column " << n;
    }
}

// The BLK1 pair gives one marker of each sort. Columns from the fourth on must be empty, so
// nothing of a marker's other content may leak into the row.
TEST_F(EntryListTest, MarkersShowBeginOrEndAndNoTexts) {
    for (int i = 0; i < EntryCount(); ++i) {
        EntryHeader h{};
        EntryGetByIndex(i, &h);
        if (h.Kind != KindMarker)
            continue;
        EntryRowTexts row;
        EntryRowTextsOf(nullptr, h, &row);
        EXPECT_TRUE(row.Column[2] == "Begin" || row.Column[2] == "End");
        for (int n = 3; n < EntryListColumnCount; ++n)
            EXPECT_EQ(row.Column[n], "") << n;
    }
}

// The second letter of a kind decides on "not" and the first on the braces: QT gives Q1, QF gives
// not Q2, RT gives {Q3} and RF gives {not LONGNAMEONE}.
TEST(FilterListTextTest, KindsAndTheCutAtTheRoom) {
    FilterListItem list[FilterListMax] = {};
    const char* names[] = {"Q1", "Q2", "Q3", "LONGNAMEONE", "LONGNAMETWO"};
    const char* kinds[] = {"QT", "QF", "RT", "RF", "QT"};
    for (int i = 0; i < 5; ++i) {
        // Only the two letters are copied, without a terminator.
        std::memcpy(list[i].Kind, kinds[i], 2);
        std::strcpy(list[i].Name, names[i]);
    }
    char text[FilterTextRoom];
    FilterListText(nullptr, 3, list, text, sizeof text);
    EXPECT_STREQ(text, "Q1  not Q2  {Q3}");
    FilterListText(nullptr, 5, list, text, sizeof text);
    EXPECT_STREQ(text, "Q1  not Q2  {Q3}  {not LONGNAMEONE}  LONGNAMETWO");
    // The first four names take 35 characters, and the fifth would bring the text to 48. With room
    // for 40 the list stops after the fourth name and adds " ...", which makes 39 characters and
    // the terminator.
    FilterListText(nullptr, 5, list, text, 40);
    EXPECT_STREQ(text, "Q1  not Q2  {Q3}  {not LONGNAMEONE} ...");
    // A count of zero must still write the empty string, because the buffer holds the text of the
    // previous call.
    FilterListText(nullptr, 0, list, text, sizeof text);
    EXPECT_STREQ(text, "");
}

// The seven values stand in the order W, L, C, S, R, G, N. A zero in the first six counts as not
// set, and a value equal to the project's is left out too, so 90, 0, 3, 0, 0, 0, 1 names W, C and
// N only.
TEST_F(EntryListTest, PageSettingsNameOnlyWhatDiffersFromTheProject) {
    struct Case {
        int Page[7];
        const char* Letters;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0}, ""},
        {{100, 60, 2, 132, 50, 6, 0}, ""},
        {{90, 0, 3, 0, 0, 0, 1}, "W  C  N"},
        {{1, 1, 1, 1, 1, 1, 1}, "W  L  C  S  R  G  N"},
    };
    for (const Case& c : cases) {
        char text[PageTextRoom];
        PageSettingsText(nullptr, c.Page, text, sizeof text);
        EXPECT_STREQ(text, c.Letters);
    }
    // "W  L  C" is seven characters and fills the eight bytes with its terminator. Further letters
    // are dropped whole, here without dots.
    char small[8];
    const int all[7] = {1, 1, 1, 1, 1, 1, 1};
    PageSettingsText(nullptr, all, small, sizeof small);
    EXPECT_STREQ(small, "W  L  C");
}

// The flags run parallel to the directory, one for each index, and the selection changes them in
// place. With the default empty vector the run itself has to bring them to the size of the
// directory, as the loop below reads one for each entry. The vector is taken by value, so the
// caller's start stays as it was.
std::vector<std::string> Selected(const SelectCriteria& c, int mode = SelectReplace,
                                  std::vector<char> start = {}) {
    SelectEntriesRun(nullptr, c, mode, &start);
    std::vector<std::string> names;
    for (int i = 0; i < EntryCount(); ++i) {
        EntryHeader h{};
        EntryGetByIndex(i, &h);
        // Entries without a name show up as "?", so an unexpected selection of one still fails the
        // comparison.
        if (start[static_cast<size_t>(i)])
            names.push_back(h.Name[0] ? h.Name : "?");
    }
    return names;
}

// Each case starts from the defaults and changes only what it needs, and the names come back in
// directory order. Names and texts are matched without regard to case: "lt" finds FLT1 and "SHOP"
// finds both "shop" and "Shoppers".
TEST_F(EntryListTest, WorksheetCriteriaSelectTheMatchingEntries) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* What;
        void (*Set)(SelectCriteria&);
        Names Expected;
    } cases[] = {
        {"questions only",
         [](SelectCriteria& c) { c.Grids = c.Filters = c.Variables = c.Random = 0; },
         {"Q1", "Q3"}},
        {"integers only",
         [](SelectCriteria& c) {
             for (int& t : c.ValueTypes)
                 t = 0;
             // Value types count from 1 and the array from 0, hence the minus one.
             c.ValueTypes[TypeInteger - 1] = 1;
             c.Random = c.Filters = 0;
         },
         {"Q3", "V1"}},
        {"name contains", [](SelectCriteria& c) { std::strcpy(c.NameContains, "lt"); }, {"FLT1", "FLT2"}},
        {"name begins and ends",
         [](SelectCriteria& c) {
             // Both conditions must hold together: Q1 also begins with q, but does not end in 3.
             std::strcpy(c.NameBegins, "q");
             std::strcpy(c.NameEnds, "3");
         },
         {"Q3"}},
        {"references to the grid reach its elements and its name",
         [](SelectCriteria& c) {
             // Q3 refers to [G1%b], an element, and FLT2 to [G1] itself. G1 is listed as well,
             // because an entry's own name counts as a hit.
             c.DirectReferences = 1;
             std::strcpy(c.ReferredName, "G1");
             c.ReferredIsGrid = 1;
         },
         {"Q3", "G1", "FLT2"}},
        {"dollar references end at an operator or a quote",
         [](SelectCriteria& c) {
             // In FLT1 the reference $Q1 is followed by a closing bracket, which must not become
             // part of the name.
             c.DirectReferences = 1;
             std::strcpy(c.ReferredName, "Q1");
         },
         {"Q1", "FLT1"}},
        {"quoted dollar references hold blanks",
         [](SelectCriteria& c) {
             c.DirectReferences = 1;
             std::strcpy(c.ReferredName, "Q 3");
         },
         {"FLT1"}},
        {"filter list names count as references",
         [](SelectCriteria& c) {
             c.DirectReferences = 1;
             std::strcpy(c.ReferredName, "Q2");
         },
         {"Q1"}},
        {"formula references",
         [](SelectCriteria& c) {
             c.DirectReferences = 1;
             std::strcpy(c.ReferredName, "Q3");
         },
         {"Q3", "V1"}},
        {"entry texts ignore case",
         [](SelectCriteria& c) {
             c.SearchEntryTexts = 1;
             std::strcpy(c.SearchText, "SHOP");
         },
         {"Q1", "FLT1"}},
        {"response and element texts",
         [](SelectCriteria& c) {
             c.SearchResponseTexts = 1;
             std::strcpy(c.SearchText, "green");
         },
         {"G1"}},
        {"other texts leave out routing",
         [](SelectCriteria& c) {
             c.SearchOtherTexts = 1;
             std::strcpy(c.SearchText, "probe");
         },
         {"Q1"}},
    };
    for (const Case& k : cases) {
        SelectCriteria c;
        SelectCriteriaDefaults(&c, 0);
        k.Set(c);
        EXPECT_EQ(Selected(c), k.Expected) << k.What;
    }
}

// Adding keeps the flag already set for Q1 and puts the two filters beside it. For removal the
// default criteria match every entry of this questionnaire, so nothing stays selected.
TEST_F(EntryListTest, WorksheetModesAddAndRemove) {
    SelectCriteria c;
    SelectCriteriaDefaults(&c, 0);
    std::strcpy(c.NameBegins, "FLT");
    std::vector<char> start(static_cast<size_t>(EntryCount()), 0);
    start[0] = 1; // Q1
    EXPECT_EQ(Selected(c, SelectAdd, start), (std::vector<std::string>{"Q1", "FLT1", "FLT2"}));
    SelectCriteria all;
    SelectCriteriaDefaults(&all, 0);
    std::vector<char> every(static_cast<size_t>(EntryCount()), 1);
    EXPECT_TRUE(Selected(all, SelectRemove, every).empty());
}

// The directory header only tells where the text stands; the full read fills a second header
// together with its blocks. The position is passed as a local copy because the reader takes it by
// pointer. The caller owns the result and has to release it with EntryStorageFree.
EntryHeader Loaded(const char* name) {
    EntryHeader h{};
    EntryFindByName(name, &h);
    EntryHeader e{};
    int position = h.TextPosition;
    EXPECT_EQ(EntryReadIn(nullptr, LineMft, nullptr, &position, &e, &h, 1), 0) << name;
    return e;
}

// The source is freed before the comparison, so a copy that shared a block with it would no longer
// hold valid data. A second read of the same entry serves as the reference.
TEST_F(EntryListTest, CopiesOutliveTheirSourceAndCompareEqual) {
    for (const char* name : {"Q1", "G1", "FLT1", "V1"}) {
        EntryHeader source = Loaded(name);
        EntryHeader copy{};
        ASSERT_EQ(CopyWholeEntry(nullptr, &copy, &source), 0) << name;
        // An entry without question storage has a null handle in both headers, which would look
        // like sharing. In that case the copy is compared with a dummy handle instead, so that
        // only a real shared block fails.
        EXPECT_NE(copy.hQDS, source.hQDS == nullptr ? reinterpret_cast<HGLOBAL>(1) : source.hQDS);
        EntryHeader again = Loaded(name);
        again.TextPosition += 7; // where the text stands does not count
        EntryStorageFree(nullptr, &source);
        EXPECT_EQ(CompareWholeEntry(nullptr, &copy, &again), 0) << name;
        EXPECT_EQ(CompareAllQuestions(nullptr, &copy, &again), 0) << name;
        EXPECT_EQ(CompareAllResponses(nullptr, &copy, &again), 0) << name;
        EntryStorageFree(nullptr, &copy);
        EntryStorageFree(nullptr, &again);
    }
}

// One text is changed in a response and then one in a grid element, which lies a level deeper. The
// comparisons must answer 1 both times.
TEST_F(EntryListTest, ComparisonsSeeAChangedText) {
    EntryHeader first = Loaded("Q1");
    EntryHeader second = Loaded("Q1");
    {
        // The inner braces release the lock before the comparison goes to the same block.
        BlockLock<ResponseBlock> r(second.hRDS);
        ASSERT_TRUE(r);
        ResponseBlock* responses = r.Get();
        lstrcpynA(responses[1].Text, "Hypermarket", sizeof responses[1].Text);
    }
    EXPECT_EQ(CompareAllResponses(nullptr, &first, &second), 1);
    EXPECT_EQ(CompareWholeEntry(nullptr, &first, &second), 1);
    EntryStorageFree(nullptr, &second);
    second = Loaded("G1");
    EntryHeader grid = Loaded("G1");
    {
        BlockLock<QuestionBlock> q(grid.hQDS);
        ASSERT_TRUE(q);
        // The element texts hang on a handle inside the question's block, so the question must
        // stay locked while its elements are.
        BlockLock<ElementText> e(q[1].hGEDS);
        ASSERT_TRUE(e);
        ElementText* elements = e.Get();
        lstrcpynA(elements[2].Text, "Yellow", sizeof elements[2].Text);
    }
    EXPECT_EQ(CompareAllQuestions(nullptr, &grid, &second), 1);
    EntryStorageFree(nullptr, &first);
    EntryStorageFree(nullptr, &second);
    EntryStorageFree(nullptr, &grid);
}

} // namespace
