// The entries list against the entry table: entries without lines of their
// own (hidden filters, variables, system entries) sit between the listed
// ones, so a line is never an entry's index; random blocks move entries
// and the list must follow them.
#include <gtest/gtest.h>

#include <string>

#include "dataentry/DataWindowFixture.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/PresentationOrder.h"
#include "project/ProjectFixture.h"

namespace {
std::string Q(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}

// Q1, [X: F1 hidden, Q2], [X: Q3], Q4: Q2 is asked only when Q1 is 1.
const std::string Shuffled = Q("Q1", "T S\nL 10L0\nR One\nR Two\n") +
                             "P R B [X] Begin\nF B\nF [F1] Filter F1\nL 11\nY Q1/1\nF E\n" +
                             Q("Q2", "T S\nL 12L0\nB [F1]\nR Yes\nR No\n") +
                             "P R E [X] End\nP R B [X] Begin\n" +
                             Q("Q3", "T S\nL 13L0\nR Yes\nR No\n") + "P R E [X] End\n" +
                             Q("Q4", "T S\nL 14L0\nR Yes\nR No\n");

class EntryLines : public testing::Test {
  protected:
    void Open(const std::string& master, int mode) {
        ProjectStart();
        MasterLoad(Crlf(master + "Z \n"));
        ASSERT_TRUE(window.Open(mode)) << (BoxesShown().empty() ? "" : BoxesShown()[0].Text);
        BoxesReset();
    }
    DataWindowRecord* R() { return window.Record; }
    std::string Lines() {
        std::string out;
        for (int line = 0; line < R()->ListItemCount; ++line) {
            const int value = LineValue(R(), line);
            out += std::string(out.empty() ? "" : " ") +
                   (value == EndListLine ? "{end}" : R()->pdsAll[value].Name);
        }
        return out;
    }
    std::string Order() {
        std::string out;
        for (int i = 0; i < R()->EntryTableCount; ++i)
            out += std::string(out.empty() ? "" : " ") + R()->pdsAll[i].Name;
        return out;
    }

    TestDataWindow window;
};

// With the two members of X swapped, Q3 comes before the hidden filter: it
// has its own line and is asked; the list box and the table agree.
TEST_F(EntryLines, ShuffledBlocksAreListedInTheirNewOrder) {
    ASSERT_NO_FATAL_FAILURE(Open(Shuffled, ModeTest));
    ASSERT_EQ(Lines(), "Q1 Q2 Q3 Q4 {end}");
    R()->CapiLayout = 1;
    bool swapped = false;
    for (int64_t serial = 1; serial < 64 && !swapped; ++serial) {
        R()->CurrentRecord.Serial = serial;
        ASSERT_EQ(NameListCopy(window.Window, R()), 0);
        swapped = Order() == "Q1 Q3 F1 Q2 Q4";
    }
    ASSERT_TRUE(swapped) << "some serial swaps the two members";
    EXPECT_EQ(Lines(), "Q1 Q3 Q2 Q4 {end}");
    R()->MoveReason = 0;
    ShowEntry(window.Window, R(), 0);
    ASSERT_STREQ(R()->CurrentEntryName, "Q1");
    window.Keys("2"); // F1 fails: Q2 is passed
    ASSERT_STREQ(R()->CurrentEntryName, "Q3");
    window.Keys("1");
    ASSERT_STREQ(R()->CurrentEntryName, "Q4");
    EXPECT_EQ(window.Entry("Q2").State, StateSkipped);
    EXPECT_EQ(ValueCode(R(), window.Entry("Q3")), 1);
}

// Lines are worked out the same with and without a list box, so the walk
// over a record held without a window lands where the window would.
TEST_F(EntryLines, LinesWithoutABoxFollowTheBoxsRule) {
    Open(Q("ZZZVER", "T I\nL 30L5\n") + "V B\nV [V0] Variable\nT I\nL 36L2\nY 1+1\nV E\n" +
             Shuffled + Q("ZZZEND", "T S\nL 20L0\nR a\nR b\n") + Q("Q9", "T S\nL 21L0\nR a\n"),
         ModeTest);
    ASSERT_EQ(Lines(), "Q1 Q2 Q3 Q4 Q9 {end}");
    std::vector<int> boxLines;
    for (int index = 0; index <= R()->EntryTableCount; ++index)
        boxLines.push_back(LineOfIndex(R(), index));
    std::vector<int> boxValues;
    for (int line = 0; line < R()->ListItemCount; ++line)
        boxValues.push_back(LineValue(R(), line));
    HWND box = R()->hwndNameList;
    R()->hwndNameList = nullptr;
    for (int index = 0; index <= R()->EntryTableCount; ++index)
        EXPECT_EQ(LineOfIndex(R(), index), boxLines[static_cast<size_t>(index)]) << index;
    for (int line = 0; line < R()->ListItemCount; ++line)
        EXPECT_EQ(LineValue(R(), line), boxValues[static_cast<size_t>(line)]) << line;
    R()->hwndNameList = box;
}
} // namespace
