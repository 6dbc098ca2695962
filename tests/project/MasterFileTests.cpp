// A master file that uses every control line and every kind of entry loads
// into the directory with the right headers and is written back byte for
// byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "project/ProjectFixture.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/FilterEntries.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"
#include "support/TestSupport.h"

namespace {
class MasterFileTest : public testing::Test {
  protected:
    // GoogleTest runs this before each test, so a test does not start with the records or recorded
    // boxes that another one left behind.
    void SetUp() override { ProjectStart(); }
};

// Reads a directory entry again with its responses.
struct LoadedEntry {
    EntryHeader Header{};
    // The name gives the directory header, whose text position tells EntryReadIn where the entry
    // begins in the MFT buffer. The found header goes along as the expected one. The checks are
    // EXPECT because a fatal assertion returns from its function, which a constructor does not
    // allow.
    explicit LoadedEntry(const char* name) {
        EntryHeader found{};
        EXPECT_GE(EntryFindByName(name, &found), 0) << name;
        int position = found.TextPosition;
        EXPECT_EQ(EntryReadIn(nullptr, LineMft, nullptr, &position, &Header, &found, 1), 0) << name;
    }
    // Releases the blocks that EntryReadIn attached to Header. A BlockLock declared after the
    // entry in the same scope is destroyed before it, so the lock ends before the block is freed;
    // keep that order in new tests.
    ~LoadedEntry() { EntryStorageFree(nullptr, &Header); }
};

TEST_F(MasterFileTest, FullFixtureLoadsIntoTheDirectory) {
    MasterLoad(FixtureText("full.kdf"));
    EXPECT_TRUE(BoxesShown().empty()) << BoxesShown().front().Text;

    // The rows stand in directory order, so a row's place is its index: Q1 is 0, V2 is 12 and G1
    // is 13, numbers that later tests use directly. BLK1 comes twice, at 2 and 5, as two markers
    // told apart by SubType 0 and 1.
    struct Expected {
        const char* Name;
        int Kind, ValueType, SubType, Width, Responses, QuestionBlocks, GridElements;
    } expected[] = {
        {"Q1", KindQuestion, TypeSingle, 0, 0, 8, 1, 0},
        {"Q2", KindQuestion, TypeMulti, 0, 2, 3, 1, 0},
        {"BLK1", KindMarker, 0, 0, 0, 0, 0, 0},
        {"Q3", KindQuestion, TypeInteger, 0, 4, 0, 1, 0},
        {"Q4", KindQuestion, TypeReal, 0, 6, 0, 1, 0},
        {"BLK1", KindMarker, 0, 1, 0, 0, 0, 0},
        {"Q5", KindQuestion, TypeDate, 0, 8, 0, 1, 0},
        {"Q6", KindQuestion, TypeTime, 0, 6, 0, 1, 0},
        {"Q7", KindQuestion, TypeText, 0, 8, 0, 1, 0},
        {"Q8", KindQuestion, TypeDisplay, 0, 0, 0, 1, 0},
        {"Q9", KindQuestion, TypeVerbatim, 0, 0, 0, 1, 0},
        {"V1", KindVariable, TypeInteger, 0, 0, 0, 1, 0},
        {"V2", KindVariable, TypeSingle, 0, 0, 3, 1, 0},
        {"G1", KindGrid, TypeSingle, 2, 0, 4, 2, 5},
        {"FLT1", KindFilter, 0, 1, 0, 1, 0, 0},
        {"", KindSyntax, TypeSyntaxText, 0, 0, 0, 0, 0},
        {"", KindSyntax, TypeSyntaxMacro, 0, 0, 0, 0, 0},
        {"TAB01", KindTable, TypeTableDefault, 1, 0, 0, 0, 0},
        {"TAB02", KindTable, TypeTableMean, 0, 0, 0, 0, 0},
    };
    // Fatal, because the loop runs to EntryCount() and would read past the table if the directory
    // held more than its 19 rows.
    ASSERT_EQ(EntryCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < EntryCount(); ++i) {
        EntryHeader h{};
        ASSERT_EQ(EntryGetByIndex(i, &h), i);
        const Expected& e = expected[i];
        // The trace carries the index as well as the name, since the two BLK1 rows and the two
        // unnamed syntax rows could not be told apart otherwise.
        SCOPED_TRACE(std::to_string(i) + " " + e.Name);
        EXPECT_STREQ(h.Name, e.Name);
        EXPECT_EQ(h.Kind, e.Kind);
        EXPECT_EQ(h.ValueType, e.ValueType);
        EXPECT_EQ(h.SubType, e.SubType);
        EXPECT_EQ(h.Width, e.Width);
        EXPECT_EQ(h.Responses, e.Responses);
        EXPECT_EQ(h.QuestionBlocks, e.QuestionBlocks);
        EXPECT_EQ(h.GridElements, e.GridElements);
        // The directory keeps headers without their blocks. Question and response blocks are
        // attached when EntryReadIn loads an entry, as LoadedEntry does.
        EXPECT_EQ(h.hQDS, nullptr);
        EXPECT_EQ(h.hRDS, nullptr);
    }
    EntryHeader marker{};
    EntryGetByIndex(2, &marker);
    // The first BLK1 marker names the entry that comes right after it, index 3 in the table.
    EXPECT_STREQ(marker.SeedName, "Q3");

    const GlobalRecord* g = TheGlobal;
    EXPECT_EQ(g->CardStart, 6);
    EXPECT_EQ(g->CardWidth, 2);
    EXPECT_EQ(g->SerialStart, 1);
    EXPECT_EQ(g->SerialWidth, 5);
    EXPECT_EQ(g->JobNumberLocation, 76);
    EXPECT_EQ(g->RecordLength, 80);
    EXPECT_EQ(g->CardTypes[0], 1);
    EXPECT_EQ(g->CardTypes[1], 2);
    // Two card types are in use, so the slot after them has to be zero.
    EXPECT_EQ(g->CardTypes[2], 0);
    EXPECT_EQ(g->CEValue, 5);
    EXPECT_EQ(g->CMValue, 7);
    EXPECT_STREQ(g->CodeOrder, "1234567890XV");
    // Taken by count, so the three trailing blanks are compared too and no terminator is relied
    // on.
    EXPECT_EQ(std::string(g->ProjectSwitches, 20), "DL DTUAQTEFMRFCWD   ");
    EXPECT_STREQ(g->DataFileName, "C:\\Proj\\data\\survey.asc");
    EXPECT_EQ(g->Page.Width, 100);
    EXPECT_EQ(g->Page.GridColumn, 6);
    const ControlSettings& cs = TheState->Control;
    EXPECT_STREQ(cs.Title1, "Shopping habits survey");
    EXPECT_STREQ(cs.JobNumber, "J123");
    EXPECT_STREQ(cs.Title3, "Confidential");
    EXPECT_STREQ(cs.ProjectPath1, "extra\\notes.txt");
    EXPECT_STREQ(cs.ProjectPath2, "C:\\Proj\\tables\\layout.txt");
    EXPECT_EQ(cs.SharedHours, 13);
    EXPECT_EQ(cs.PdsWait, 120);
    EXPECT_EQ(cs.DiallerMode, 2);
    EXPECT_EQ(cs.AppointFirst, 3);
    EXPECT_EQ(cs.DeadLast, 8);
    EXPECT_EQ(cs.NoSampleButton, 1);
    EXPECT_STREQ(cs.ActionA, "notepad.exe");
}

TEST_F(MasterFileTest, FullFixtureWritesBackByteForByte) {
    const std::string original = FixtureText("full.kdf");
    MasterLoad(original);
    const std::string first = MasterCompose();
    EXPECT_EQ(first, original);
    // Starting over from zeroed records makes the second result depend on the composed text and
    // not on settings left by the first load.
    ProjectStart();
    MasterLoad(first);
    EXPECT_EQ(MasterCompose(), first);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(MasterFileTest, QuestionDetailsSurviveTheLoad) {
    MasterLoad(FixtureText("full.kdf"));
    {
        LoadedEntry q1("Q1");
        BlockLock<QuestionBlock> q(q1.Header.hQDS);
        EXPECT_STREQ(q->XCText, "SHOPS");
        EXPECT_EQ(q->XINumber, 4);
        EXPECT_EQ(q->RoutingMode, 3);
        EXPECT_STREQ(q->RoutingName, "Q3");
        EXPECT_EQ(q->AddCount, 3);
        EXPECT_EQ(q->SDValue, 3);
        EXPECT_EQ(q->Page[0], 90);
        EXPECT_EQ(q->FilterCount, 3);
        // Kind is read as exactly two characters, so nothing depends on a terminator behind them.
        EXPECT_EQ(std::string(q->FilterList[1].Kind, 2), "QF");
        EXPECT_EQ(std::string(q->FilterList[2].Kind, 2), "RT");
        BlockLock<ResponseBlock> r(q1.Header.hRDS);
        // Rows run on when the column changes: 110/2 is followed by 112/3, not 112/1. The eighth
        // response has no code, and its column and row are 0.
        struct {
            const char* Code;
            int Column, Row;
        } responses[] = {{"1", 110, 1}, {"2", 110, 2}, {"3", 112, 3}, {"4", 112, 4},
                         {"5", 112, 5}, {"6", 112, 6}, {"7", 112, 7}, {"", 0, 0}};
        for (int i = 0; i < 8; ++i) {
            EXPECT_STREQ(r[i].CodeText, responses[i].Code) << i;
            EXPECT_EQ(r[i].LocationColumn, responses[i].Column) << i;
            EXPECT_EQ(r[i].LocationRow, responses[i].Row) << i;
        }
        EXPECT_EQ(r[1].Score, 2.5);
        EXPECT_EQ(r[0].RoutingMode, 1);
        EXPECT_EQ(r[1].RoutingMode, 2);
        EXPECT_STREQ(r[1].LinkedEntry, "Q2");
    }
    {
        LoadedEntry q2("Q2");
        BlockLock<ResponseBlock> r(q2.Header.hRDS);
        // Codes count from 0 (option O), at the question's width (switch W).
        EXPECT_STREQ(r[0].CodeText, "00");
        EXPECT_STREQ(r[2].CodeText, "02");
    }
    {
        LoadedEntry q3("Q3");
        BlockLock<QuestionBlock> q(q3.Header.hQDS);
        EXPECT_EQ(q->LowBound, 1);
        EXPECT_EQ(q->HighBound, 99);
        EXPECT_EQ(q->ExtraCount, 2);
        EXPECT_EQ(q->Extra[1], 98);
    }
    {
        LoadedEntry q8("Q8");
        BlockLock<QuestionBlock> q(q8.Header.hQDS);
        EXPECT_STREQ(q->MediaFile, "C:\\Proj\\media\\thanks.bmp");
        EXPECT_STREQ(q->SEXText, "bold");
    }
    {
        LoadedEntry grid("G1");
        BlockLock<QuestionBlock> q(grid.Header.hQDS);
        // The grid has one QuestionBlock for each of its two parts. Their 3 and 2 elements add up
        // to the 5 that the directory header gives as GridElements.
        EXPECT_EQ(q[0].ElementCount, 3);
        EXPECT_EQ(q[1].ElementCount, 2);
        EXPECT_EQ(q[0].ElementWidth, 2);
        BlockLock<ResponseBlock> r(grid.Header.hRDS);
        EXPECT_STREQ(r[3].CodeText, "");
    }
    {
        LoadedEntry table("TAB01");
        BlockLock<TableBlock> t(table.Header.hTDS);
        EXPECT_EQ(t->KHNumber, 5);
        EXPECT_EQ(t->KVNumber, 12);
        EXPECT_EQ(t->KLValue, 2);
        EXPECT_EQ(t->UFC, 2);
        EXPECT_EQ(t->UFR, 1);
        EXPECT_EQ(t->ColumnCount, 8);
        EXPECT_EQ(t->RowCount, 3);
        // Get() gives a pointer into the locked block, so t has to live until the texts have been
        // compared.
        EXPECT_STREQ(TableText(t.Get(), 7), "Shops by purchases");
        EXPECT_STREQ(TableText(t.Get(), 2), "Purchases");
    }
}

TEST_F(MasterFileTest, NamesFindEntriesGridElementsAndTexts) {
    MasterLoad(FixtureText("full.kdf"));
    EntryHeader h{};
    // Names match without regard to case, and %D behind the grid's name picks element 4, counting
    // A as 1. The result is still the index of the grid itself, 13.
    EXPECT_EQ(EntryFindByName("g1%D", &h), 13);
    EXPECT_EQ(h.ElementLetter, 4);
    // A digit is no element letter, so the name is not found, which is -2.
    EXPECT_EQ(EntryFindByName("G1%1", &h), -2);
    // Here -1 is not a failure: the serial number has no index in the directory, yet its header is
    // filled in, with a width of 5 that matches SerialWidth.
    EXPECT_EQ(EntryFindByName("IOBS", &h), -1);
    EXPECT_EQ(h.Width, 5);
    EXPECT_EQ(EntryHasVerbatim(), 1);

    char text[200];
    // Flag 1 puts the name in front, spelled as the caller gave it; flag 0 gives the text alone. D
    // is element 4: the 3 elements of the first block are passed, which leaves the first element
    // of the second.
    ASSERT_EQ(EntryTitleText(nullptr, 1, "G1%d", text, sizeof text), 0);
    EXPECT_STREQ(text, "G1%d.  How ripe was it? - Red");
    // A letter past the grid's elements stops at the grid's own text.
    ASSERT_EQ(EntryTitleText(nullptr, 0, "G1%z", text, sizeof text), 0);
    EXPECT_STREQ(text, "Rate the fruit");
    ASSERT_EQ(EntryTitleText(nullptr, 0, "FLT1", text, sizeof text), 0);
    EXPECT_STREQ(text, "Shoppers only");

    EntryGetByIndex(12, &h);
    // This header comes straight from the directory with no response block attached, so the
    // response text has to be found without one.
    ASSERT_EQ(EntryResponseText(nullptr, &h, 2, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "3    Many");
    EntryGetByIndex(0, &h);
    ASSERT_EQ(EntryResponseText(nullptr, &h, 3, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "3    Market");

    char test[200], title[200];
    // One call fills two buffers: the coded test and the wording that describes it.
    ASSERT_EQ(EntryConditionText(nullptr, "Q1", test, sizeof test, title, sizeof title), 0);
    EXPECT_STREQ(test, "($FLT1/1.$Q0/n1)");
    EXPECT_STREQ(title, "Everyone who shops");

    // The serial pseudo-entry is no entry of the text: neither text is
    // built from it and no box is shown, nor for a name that is not there.
    BoxesReset();
    for (const char* name : {"IOBS", "iobs", "NOSUCH"}) {
        EXPECT_EQ(EntryTitleText(nullptr, 1, name, text, sizeof text), -1) << name;
        // The buffer still held the Market text when the loop began, so an empty string shows that
        // a failed call clears it.
        EXPECT_STREQ(text, "");
        EXPECT_EQ(EntryConditionText(nullptr, name, test, sizeof test, title, sizeof title), -1);
    }
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(MasterFileTest, RoughFileTakesItsNormalFormOnTheFirstSave) {
    MasterLoad(FixtureText("rough.kdf"));
    const std::string first = MasterCompose();
    // MasterCompose returns an empty string on failure, and two failures would compare equal
    // further down.
    ASSERT_FALSE(first.empty());
    ProjectStart();
    MasterLoad(first);
    // The yardstick is the first save and not the rough text, which a save may rewrite. What has
    // to hold is that loading and saving again changes nothing more.
    EXPECT_EQ(MasterCompose(), first);
    EXPECT_NE(first.find("C V 25.1\r\n"), std::string::npos);
    // A continuation line joins the statement above it.
    EXPECT_NE(first.find("Q [A1] Which newspaper do you read most often?\r\n"), std::string::npos);
    // Script tables become syntax blocks.
    EXPECT_NE(first.find("M T  [*set n = 01] [*insert mt-TAB.stp]\r\n"), std::string::npos);
    EXPECT_NE(first.find("M T %avg = 'last',\r\n"), std::string::npos);
    EXPECT_EQ(first.find("K T T"), std::string::npos);
}
} // namespace

namespace {
// Works like MasterCompose but lets the test choose the form: exportForm 1 asks for the export
// text, and variablesAsQuestions is the last directory index whose variables are written as
// questions. An empty string means that composing failed.
std::string Compose(int exportForm, int variablesAsQuestions) {
    HGLOBAL block = nullptr;
    int length = 0;
    if (MasterTextCompose(nullptr, exportForm, variablesAsQuestions, &block, &length) != 0)
        return "";
    std::string text;
    {
        // The text is copied by its reported length, not up to a terminator. The inner braces end
        // the lock before BlockFree gets the block.
        BlockLock<char> data(block);
        text.assign(data.Get(), static_cast<size_t>(length));
    }
    BlockFree(&block, "test");
    return text;
}

TEST_F(MasterFileTest, ExportFormLeavesOutMarkersSyntaxAndTables) {
    MasterLoad(FixtureText("full.kdf"));
    // 12 is the index of V2, so V1 at 11 and V2 both turn into questions.
    const std::string text = Compose(1, 12);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("\nP R B"), std::string::npos);
    EXPECT_EQ(text.find("M T "), std::string::npos);
    EXPECT_EQ(text.find("K B B"), std::string::npos);
    const size_t first = text.find("Q B\r\n");
    // The serial number leads as a question of its own, and its L 1L5 is SerialStart 1 with
    // SerialWidth 5. The count 49 is the length of the expected text with CR LF as two characters,
    // so it must change along with that text.
    EXPECT_EQ(
        text.compare(first, 49, "Q B\r\nQ [IOBS] Serial number\r\nT I\r\nL 1L5\r\nQ E\r\nQ B"), 0);
    // Variables up to the index given become questions.
    EXPECT_EQ(text.find("V B"), std::string::npos);
    EXPECT_NE(text.find("Q [V2] Visit groups"), std::string::npos);
    EXPECT_EQ(text.compare(text.size() - 4, 4, "Z \r\n"), 0);
}

TEST_F(MasterFileTest, LinesGoToTheHeldMasterFile) {
    ScratchFolder folder;
    const std::string path = folder.File("held.kdf");
    std::strcpy(TheState->ProjectFilePath, path.c_str());
    FileStatus status;
    // LineMasterFile writes through this handle, which is why the test opens it first. Share mode
    // 0 keeps others from opening the file while it is held.
    TheState->hProjectLock =
        FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, &status);
    ASSERT_TRUE(status.Ok());
    int position = 0;
    EXPECT_EQ(EntryLineOut(nullptr, LineMasterFile, nullptr, &position, "Q B"), 0);
    // A failed write offers Retry, which writes the line after all.
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    BoxReplyPush("4");
    // Reply 4 is IDRETRY. The armed failure hits the first attempt and not the second, so the call
    // still returns 0 and the line is in the file once.
    EXPECT_EQ(EntryLineOut(nullptr, LineMasterFile, nullptr, &position, "Q E"), 0);
    // Cancel gives up and writes nothing.
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    BoxReplyPush("2");
    // Reply 2 is IDCANCEL, which the caller sees as -1.
    EXPECT_EQ(EntryLineOut(nullptr, LineMasterFile, nullptr, &position, "Z "), -1);
    // Disarms the write failure so that it does not reach writes made later.
    FileFailWriteAfter(-1, 0);
    EXPECT_EQ(MessageNumbersShown(), (std::vector<unsigned>{137, 137}));
    // The file was opened without sharing, so the handle has to be closed before FileBytes can
    // open the path.
    FileClose(&TheState->hProjectLock);
    EXPECT_EQ(FileBytes(path), "Q B\r\nQ E\r\n");
}
} // namespace

namespace {
TEST_F(MasterFileTest, BalwentProjectsKeepNoPunchLocations) {
    TestEditionCode = 21;
    ProjectStart();
    // ProjectStart puts the edition code back to 31, so it has to be set again before the text is
    // loaded.
    TestEditionCode = 21;
    MasterLoad(Crlf("C Q [REP] Report project\nC U D     A\nQ B\nQ [B1] Coded with digits\nT S\n"
                    "L 10L2\nR One\nL 10/1\nR Two\nQ E\nZ \n"));
    EntryHeader b1{};
    ASSERT_EQ(EntryFindByName("B1", &b1), 0);
    // L 10L2 gives column 10 and width 2, yet under this edition code the width stays 0 while both
    // responses are kept.
    EXPECT_EQ(b1.Width, 0);
    EXPECT_EQ(b1.Responses, 2);
    EXPECT_EQ(TheGlobal->CardTypes[0], 1);
    EXPECT_TRUE(BoxesShown().empty());
    // The serial number is no entry of a report project.
    EXPECT_EQ(EntryFindByName("IOBS", nullptr), -2);
    // The edition code is a global that outlives the test, so it goes back to the value
    // ProjectStart uses.
    TestEditionCode = 31;
}

TEST_F(MasterFileTest, LevelResponsesFillACombo) {
    MasterLoad(
        Crlf("C Q [LV] Levels\nQ B\nQ [LEVEL] Level\nT S\nL 10L0\nR Low\nR Mid\\^High\nQ E\nZ \n"));
    HWND combo = CreateWindowA("COMBOBOX", "", CBS_DROPDOWNLIST | WS_POPUP, 0, 0, 100, 100, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!combo)
        GTEST_SKIP() << "no display for a combo box";
    ASSERT_EQ(LevelComboFill(nullptr, combo), 0);
    // Fatal, because without a second item the read below would leave the buffer unset.
    ASSERT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
    char item[100];
    // CB_GETLBTEXT takes no buffer size, so item must have room for the whole text. Index 1 is the
    // second response: the item shows its number 2 and, of the two parts around the \^ mark, the
    // one behind it.
    SendMessageA(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item));
    EXPECT_STREQ(item, "/2  High");
    DestroyWindow(combo);
}
} // namespace

namespace {
TEST_F(MasterFileTest, ResponsesWithoutLocationsFollowTheCodeOrder) {
    std::string text = "C Q [LOC] Locations\nC U D\nQ B\nQ [L1] Twelve codes\nT M\nL 15L0\n";
    for (int i = 1; i <= 12; ++i)
        text += "R Code " + std::to_string(i) + "\n";
    text += "Q E\nZ \n";
    MasterLoad(Crlf(text));
    LoadedEntry entry("L1");
    ASSERT_EQ(entry.Header.Responses, 12);
    {
        BlockLock<ResponseBlock> r(entry.Header.hRDS);
        for (int i = 0; i < 12; ++i) {
            // The question starts at column 15 and a column takes ten responses here. Index 9
            // lands on 15/10, index 10 moves on to 16/1 and index 11 to 16/2.
            EXPECT_EQ(r[i].LocationColumn, i < 10 ? 15 : 16) << i;
            EXPECT_EQ(r[i].LocationRow, i < 10 ? i + 1 : i - 9) << i;
        }
    }
    // The reader works these locations out itself: none is written.
    const std::string written = MasterCompose();
    // The first line that begins with L 1 must be the question's own location line. A response
    // location has the form 10/1, so the text may not hold a slash either.
    EXPECT_EQ(written.find("\r\nL 1"), written.find("\r\nL 15L0"));
    EXPECT_EQ(written.find("/"), std::string::npos);
}

TEST_F(MasterFileTest, AnExpectedResponseCountSizesTheResponseArray) {
    MasterLoad(FixtureText("full.kdf"));
    EntryHeader expected{};
    EntryFindByName("Q1", &expected);
    // The expected header is a copy, so raising its count to 40 leaves the directory at 8. The
    // array is sized by the 40, while Responses still counts the 8 that were read.
    expected.Responses = 40;
    EntryHeader entry{};
    int position = expected.TextPosition;
    ASSERT_EQ(EntryReadIn(nullptr, LineMft, nullptr, &position, &entry, &expected, 1), 0);
    EXPECT_EQ(entry.ResponseCapacity, 40);
    EXPECT_EQ(entry.Responses, 8);
    // The difference from the directory is reported.
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{128});
    EntryStorageFree(nullptr, &entry);
}
} // namespace
