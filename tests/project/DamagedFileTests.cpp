// Damaged master files load what can be loaded, report each fault with its
// message number and never crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/ProjectFixture.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/FilterEntries.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"
#include "support/TestSupport.h"

namespace {
std::vector<std::string> DirectoryNames() {
    std::vector<std::string> names;
    for (int i = 0; i < EntryCount(); ++i) {
        EntryHeader h{};
        EntryGetByIndex(i, &h);
        names.push_back(h.Kind == KindSyntax ? "{syntax}" : h.Name);
    }
    return names;
}

struct Shown {
    unsigned Number;
    const char* Inserted;
};

void ExpectShown(const std::vector<Shown>& expected) {
    const std::vector<ShownMessage> shown = MessagesShown();

    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].Number, expected[i].Number) << i << " " << shown[i].Inserted;
        EXPECT_EQ(shown[i].Inserted, expected[i].Inserted) << i;
    }
}

class DamagedFileTest : public testing::Test {
  protected:
    void SetUp() override { ProjectStart(); }
};

TEST_F(DamagedFileTest, EntriesCutShortKeepWhatIsComplete) {
    const std::string text = FixtureText("truncated.kdf");
    MasterLoad(text);
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"T1", "TF1", "T2"}));
    ExpectShown({{MsgEntryIncomplete, "T1"},
                 {MsgEntryIncomplete, "TF1"},
                 {MsgEntryIncomplete, "TG1"},
                 {MsgEntryIncomplete, "T3"}});
    EntryHeader t1{};
    EntryFindByName("T1", &t1);
    EXPECT_EQ(t1.Responses, 2);
    EXPECT_GE(TheGlobal->MasterTextLength, static_cast<int>(text.size()));
    // What loaded is written in full; a second round gives the same text.
    BoxesReset();
    const std::string first = MasterCompose();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first.find("R No\r\nQ E\r\nF B\r\nF [TF1]"), std::string::npos);
    ProjectStart();
    MasterLoad(first);
    EXPECT_EQ(MasterCompose(), first);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(DamagedFileTest, UnknownLinesAreReportedAndSkipped) {
    MasterLoad(FixtureText("unknown.kdf"));
    // A table right after the control section is an entry, not ten more
    // unknown lines of the section.
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"TABX", "U1", "U2"}));
    ExpectShown({{MsgLineNotRecognised, "C Z nothing"},
                 {MsgLineNotRecognised, "W one"},
                 {MsgLineNotRecognised, "W two"},
                 {MsgLineNotRecognised, "W three"},
                 {MsgLineNotRecognised, "W four"},
                 {MsgLineNotRecognised, "W five"},
                 {MsgLineNotRecognised, "W six"},
                 {MsgLineNotRecognised, "W seven"},
                 {MsgLineNotRecognised, "W eight"},
                 {MsgLineNotRecognised, "W nine"},
                 {MsgNotEntryBeginning, "N stray line before an entry"},
                 {MsgLineNotRecognised, "N odd line"},
                 {MsgLineNotRecognised, "L 12/Q"},
                 {MsgLineNotRecognised, "R Not wanted"}});
    EntryHeader u1{}, u2{};
    EntryFindByName("U1", &u1);
    EntryFindByName("U2", &u2);
    EXPECT_EQ(u1.Responses, 2);
    EXPECT_EQ(u2.Responses, 0);
}

TEST_F(DamagedFileTest, RepeatedSettingsTakeTheLaterOne) {
    MasterLoad(FixtureText("duplicates.kdf"));
    // Nameless syntax blocks (and script tables turned into them) do not
    // end the load; a second entry of one name is left out and the rest loads.
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"D1", "{syntax}", "{syntax}", "{syntax}",
                                                          "{syntax}", "D2"}));
    ExpectShown({{MsgDuplicateSetting, "C G 72L2"},
                 {MsgDuplicateSetting, "C J [CD] Second"},
                 {MsgDuplicateSetting, "C O 0987654321"},
                 {MsgDuplicateSetting, "C U L     A     S"},
                 {MsgDuplicateSetting, "S X F Second footnote"},
                 {MsgDuplicateSetting, "T M"},
                 {MsgDuplicateSetting, "D Second description"},
                 {MsgDuplicateSetting, "S E B"},
                 {MsgDuplicateSetting, "B [D3]"},
                 {MsgInternalError, "addent duplicate name"}});
    EXPECT_EQ(TheGlobal->JobNumberLocation, 72);
    EXPECT_STREQ(TheState->Control.JobNumber, "CD");
    EXPECT_STREQ(TheGlobal->CodeOrder, "0987654321");
    EXPECT_STREQ(TheState->Control.Title3, "Second footnote");
    EntryHeader d1{};
    EntryFindByName("D1", &d1);
    EXPECT_EQ(d1.ValueType, TypeMulti);
}

TEST_F(DamagedFileTest, OverlongNamesTextsAndLinesAreBounded) {
    const std::string longName(40, 'N');
    const std::string longText(700, 't');
    const std::string longNote(6000, 'n');
    const std::string longTitle(3000, 'k');
    const std::string text = Crlf("C Q [LONG] Long things\n"
                                  "Q B\n"
                                  "Q [" +
                                  longName + "] " + longText +
                                  "\n"
                                  "S N " +
                                  longNote +
                                  "\n"
                                  "T I\n"
                                  "L 10L3\n"
                                  "Q E\n"
                                  "K B B\n"
                                  "K N [TABL] " +
                                  longTitle +
                                  "\n"
                                  "K T D\n"
                                  "K H [NONE] (#12\n"
                                  "K V [NONE] (abc) kept whole\n"
                                  "K E E\n"
                                  "K B B\n"
                                  "K N [T] Short script name\n"
                                  "K T T\n"
                                  "K M A\n"
                                  "K E E\n"
                                  "Z \n");
    MasterLoad(text);
    ASSERT_EQ(EntryCount(), 3);
    EntryHeader q{};
    EntryGetByIndex(0, &q);
    EXPECT_EQ(q.Name, std::string(30, 'N'));
    {
        int position = q.TextPosition;
        EntryHeader loaded{};
        ASSERT_EQ(EntryReadIn(nullptr, LineMft, nullptr, &position, &loaded, &q, 1), 0);
        {
            BlockLock<QuestionBlock> question(loaded.hQDS);
            EXPECT_EQ(std::string(question->Text), std::string(500, 't'));
            EXPECT_EQ(std::string(question->Note), std::string(1000, 'n'));
        }
        EntryStorageFree(nullptr, &loaded);
    }
    {
        EntryHeader table{};
        EntryGetByIndex(1, &table);
        int position = table.TextPosition;
        EntryHeader loaded{};
        ASSERT_EQ(EntryReadIn(nullptr, LineMft, nullptr, &position, &loaded, &table, 1), 0);
        {
            BlockLock<TableBlock> t(loaded.hTDS);
            EXPECT_EQ(std::string(TableText(t.Get(), 7)), std::string(2048, 'k'));
            EXPECT_STREQ(TableText(t.Get(), 1), "(#12");
            EXPECT_STREQ(TableText(t.Get(), 2), "(abc) kept whole");
        }
        EntryStorageFree(nullptr, &loaded);
    }
    const std::vector<unsigned> numbers = MessageNumbersShown();
    EXPECT_EQ(numbers, (std::vector<unsigned>{MsgLineNotRecognised, MsgLineNotRecognised}));
    const std::string first = MasterCompose();
    EXPECT_NE(first.find("K N [TABL] " + std::string(2048, 'k') + "\r\n"), std::string::npos);
    EXPECT_NE(first.find("M T [*data A = ]  [*set n = T] [*insert mt-.stp]\r\n"),
              std::string::npos);
    ProjectStart();
    MasterLoad(first);
    EXPECT_EQ(MasterCompose(), first);
}

// A script table becomes a syntax block whose point is its insert command:
// however long its data, the command is kept whole, the data items that
// leave no room for it are left out (the first reported), and the block
// reads back the same.
TEST_F(DamagedFileTest, LongScriptTablesKeepTheirInsertCommand) {
    std::string lines;
    for (int i = 0; i < 30; ++i)
        lines += "K M " + std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i % 10) +
                 "   item text number " + std::to_string(i) + "\n";
    MasterLoad(Crlf("C Q [LONG] Long script\n"
                    "K B B\n"
                    "K N [SHOPS07] Script table\n"
                    "K T T\n" +
                    lines + "K E E\nZ \n"));
    ASSERT_EQ(EntryCount(), 1);
    const std::vector<ShownMessage> shown = MessagesShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Number, MsgLineNotRecognised);
    EXPECT_EQ(shown[0].Inserted.substr(0, 4), "K M ");
    const std::string command = " [*set n = 07] [*insert mt-SHOPS.stp]";
    const std::string first = MasterCompose();
    const size_t begin = first.find("M T ");
    ASSERT_NE(begin, std::string::npos);
    const std::string block = first.substr(begin + 4, first.find("\r\n", begin) - begin - 4);
    EXPECT_LE(block.size(), static_cast<size_t>(SyntaxTextMax));
    EXPECT_EQ(block.substr(0, 30), "[*data A0 = item text number 0");
    EXPECT_EQ(block.substr(block.size() - command.size()), command);
    // Whole items only: the text before the command ends an item.
    EXPECT_EQ(block[block.size() - command.size() - 1], ' ');
    EXPECT_EQ(block[block.size() - command.size() - 2], ']');
    ProjectStart();
    MasterLoad(first);
    EXPECT_EQ(MasterCompose(), first);
}

TEST_F(DamagedFileTest, EntryThatCannotBeWrittenWritesNothing) {
    EntryHeader odd{};
    odd.Kind = KindMarker;
    odd.SubType = 7;
    HGLOBAL block = nullptr;
    int position = 0;
    EXPECT_EQ(EntryWriteTo(nullptr, &odd, LineMemory, &block, &position), -1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(MessageNumbersShown(), (std::vector<unsigned>{MsgInternalError}));
    BlockFree(&block, "test");
}

TEST_F(DamagedFileTest, ASaveFailsWhenAnEntryCannotBeReadAgain) {
    MasterLoad(FixtureText("full.kdf"));
    // The text under the directory changes: the first entry no longer reads.
    {
        BlockLock<char> text(MFTHandle());
        EntryHeader q1{};
        EntryGetByIndex(0, &q1);
        text[static_cast<size_t>(q1.TextPosition)] = 'X';
    }
    BoxesReset();
    HGLOBAL block = nullptr;
    int length = 0;
    EXPECT_EQ(MasterTextCompose(nullptr, 0, -1, &block, &length), -1);
    EXPECT_EQ(block, nullptr);
}
} // namespace

namespace {
TEST_F(DamagedFileTest, TheDirectoryHoldsAtMost32000Entries) {
    std::string text = "C Q [MANY] Many entries\r\n";
    for (int i = 0; i <= 32000; ++i)
        text += "Q B\r\nQ [N" + std::to_string(i) + "] x\r\nT I\r\nL 1L1\r\nQ E\r\n";
    text += "Z \r\n";
    MasterLoad(text);
    EXPECT_EQ(EntryCount(), 32000);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{MsgTooManyEntries});
}
} // namespace

namespace {
// A line that looks like the start of an entry but cannot begin one is
// passed over: the load goes on with the next entry instead of trying the
// same line for ever.
TEST_F(DamagedFileTest, FalseEntryStartsArePassedOver) {
    MasterLoad("C Q [X] False starts\r\n"
               "Q B\r\nQ [A1] First\r\nT S\r\nR Yes\r\nQ E\r\n"
               "G BAD line\r\n"
               "Q B\r\nQ [A2] Second\r\nT S\r\nR No\r\nQ E\r\n"
               "Z \r\n");
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"A1", "A2"}));
    ExpectShown({{MsgEntryIncomplete, "unknown"}});
}
} // namespace

namespace {
// A question of far more responses than any real one: the response array
// grows past its usual steps and every response loads, in order, and is
// written back as it was read.
TEST_F(DamagedFileTest, AQuestionOfTenThousandResponsesLoadsWhole) {
    std::string text = "Q B\r\nQ [MANY] Which\r\nT S\r\nL 10L1\r\n";
    for (int i = 1; i <= 10000; ++i)
        text += "R Answer " + std::to_string(i) + "\r\n";
    text += "Q E\r\nZ \r\n";
    MasterLoad(text);
    EntryHeader many{};
    ASSERT_EQ(EntryFindByName("MANY", &many), 0);
    EXPECT_EQ(many.Responses, 10000);
    EXPECT_TRUE(BoxesShown().empty());
    const std::string saved = MasterCompose();
    EXPECT_NE(saved.find("R Answer 1\r\nR Answer 2\r\n"), std::string::npos);
    EXPECT_NE(saved.find("R Answer 9999\r\nR Answer 10000\r\nQ E\r\n"), std::string::npos);
}
} // namespace

namespace {
// A text is taken for a project when any of its lines is a project's: a
// setting, an entry (also one cut short) or the end line.  One that is not
// blank and holds none of them is refused, with all its lines left out.
TEST_F(DamagedFileTest, ATextWithoutAProjectLineIsNotAProject) {
    const struct {
        const char* Text;
        int Result;
        int LinesLeftOut;
    } cases[] = {
        {"", 0, 0},
        {"\r\n  \r\n", 0, 0},
        {"Z \r\n", 0, 0},
        {"C Q [X] A title\r\n", 0, 0},
        {"Q B\r\nQ [A] cut", 0, 0},
        {"Shopping list\r\nbread\r\nZucchini\r\n", -1, 3},
        {"Z is not an end line\r\nnor this\r\n", -1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        ProjectStart();
        MftPut(c.Text);
        EXPECT_EQ(MasterTextRead(nullptr), c.Result);
        EXPECT_EQ(EntryCount(), 0);
        EXPECT_EQ(MasterTextLoadGaps().Lines, c.LinesLeftOut);
        EXPECT_EQ(MasterTextHasGaps(), c.Result != 0 || std::string(c.Text).find("Q B") == 0);
    }
}
} // namespace
