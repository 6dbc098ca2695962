// The entry directory's operations and the small operations on storage
// blocks: response codes, automatic data locations, the table text pool,
// entry names.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "project/ProjectFixture.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/FilterEntries.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"
#include "support/TestSupport.h"

namespace {
// Entries are put straight into the directory or built as bare storage blocks, without loading a
// master text, and the operations are checked by their return values, the state they leave and the
// messages they show. Directory tests insert, delete and replace headers through addent, delent
// and repent and then look names up again. Block tests set fields by hand under a lock, release it
// and call the operation. Whatever EntryStorageInit or EntryReadIn has filled is given back with
// EntryStorageFree.
int Add(int index, const std::string& name, int kind = KindQuestion) {
    EntryHeader h{};
    h.Kind = kind;
    std::strcpy(h.Name, name.c_str());
    return addent(nullptr, index, &h);
}

// Starting the project before each test gives an empty directory, on which the fixed indexes below
// rely.
class EntryStorageTest : public testing::Test {
  protected:
    void SetUp() override { ProjectStart(); }
};

// An index may run from 0 to the current count, where the count itself appends. After 51 entries
// the index 53 is therefore refused, and so is "q7", because names are unique regardless of case.
// Neither refusal may change the count: 51 and the four later insertions make 55.
TEST_F(EntryStorageTest, TheDirectoryInsertsDeletesAndReplaces) {
    EXPECT_EQ(EntryGetByIndex(0, nullptr), -1);
    EXPECT_EQ(EntryHasVerbatim(), 0);
    for (int i = 0; i < 51; ++i) {
        std::string name = "Q";
        name += std::to_string(i);
        ASSERT_EQ(Add(i, name), 0);
    }
    // The capacity runs ahead of the count: 51 entries leave room for 100.
    EXPECT_EQ(TheState->Entries->Capacity, 100);
    EXPECT_EQ(Add(0, "q7"), -1);
    EXPECT_EQ(Add(53, "NEW"), -1);
    // Markers share their names; syntax blocks have none.
    EXPECT_EQ(Add(0, "BLK", KindMarker), 0);
    EXPECT_EQ(Add(1, "BLK", KindMarker), 0);
    EXPECT_EQ(Add(2, "", KindSyntax), 0);
    EXPECT_EQ(Add(3, "", KindSyntax), 0);
    EXPECT_EQ(EntryCount(), 55);
    EXPECT_EQ(MessageNumbersShown(), (std::vector<unsigned>{MsgInternalError, MsgInternalError}));
    EntryHeader h{};
    // The four insertions at the front have moved Q0 from index 0 to 4, and after its deletion Q1
    // takes that place.
    EXPECT_EQ(EntryFindByName("q0", &h), 4);
    ASSERT_EQ(delent(nullptr, 4), 0);
    EXPECT_EQ(EntryFindByName("Q0", nullptr), -2);
    EXPECT_EQ(EntryGetByIndex(4, &h), 4);
    EXPECT_STREQ(h.Name, "Q1");
    EntryHeader verbatim{};
    verbatim.Kind = KindQuestion;
    std::strcpy(verbatim.Name, "OPEN");
    verbatim.ValueType = TypeVerbatim;
    ASSERT_EQ(repent(nullptr, 4, &verbatim), 0);
    EXPECT_EQ(EntryHasVerbatim(), 1);
    BoxesReset();
    // With 54 entries left the last index is 53, so 54 is just past the end.
    EXPECT_EQ(delent(nullptr, 54), -1);
    EXPECT_EQ(repent(nullptr, -1, &verbatim), -1);
    EXPECT_EQ(EntryCount(), 54);
}

// Names are found through an index kept with the directory: after every kind
// of edit a name still finds the first entry that carries it, in any case,
// as a walk over the directory would.
TEST_F(EntryStorageTest, FindingANameMatchesAWalkAfterEveryEdit) {
    // This plain search is the yardstick for the index. It answers -2 for a missing name, as
    // EntryFindByName does, so misses can be compared as well.
    auto walk = [](const char* name) {
        for (int i = 0; i < EntryCount(); ++i) {
            EntryHeader h{};
            EntryGetByIndex(i, &h);
            if (_stricmp(h.Name, name) == 0)
                return i;
        }
        return -2;
    };
    // Some of these names are not in the directory at every step, which tests misses along with
    // hits.
    const std::vector<std::string> names = {"A1", "a2", "BLK", "G5", "NEW", "Q9", "zz"};
    auto expectSame = [&](const char* step) {
        for (const std::string& name : names) {
            std::string other = name;
            // The character functions need a value in the range of unsigned char, hence the casts.
            for (char& c : other)
                c = static_cast<char>(std::isupper(static_cast<unsigned char>(c))
                                          ? std::tolower(static_cast<unsigned char>(c))
                                          : std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(EntryFindByName(name.c_str(), nullptr), walk(name.c_str())) << step << name;
            EXPECT_EQ(EntryFindByName(other.c_str(), nullptr), walk(name.c_str())) << step << other;
        }
    };
    for (const char* name : {"A1", "A2", "G5", "Q9"})
        ASSERT_EQ(Add(EntryCount(), name), 0);
    expectSame("appended ");
    ASSERT_EQ(Add(1, "BLK", KindMarker), 0); // a marker pair shares its name
    ASSERT_EQ(Add(4, "BLK", KindMarker), 0);
    expectSame("inserted ");
    // The order is now A1, BLK, A2, G5, BLK, Q9, and the first of the pair must be found. Deleting
    // index 1 moves the second one to 3, where the lookup has to find it next.
    EXPECT_EQ(EntryFindByName("blk", nullptr), 1);
    ASSERT_EQ(delent(nullptr, 1), 0);
    expectSame("deleted ");
    EXPECT_EQ(EntryFindByName("BLK", nullptr), 3);
    EntryHeader renamed{};
    renamed.Kind = KindGrid;
    std::strcpy(renamed.Name, "ZZ");
    // Replacing also changes the name, so the old one must leave the index and the new one enter
    // it. As the new entry is a grid, its element name zz%b leads to index 0 too.
    ASSERT_EQ(repent(nullptr, 0, &renamed), 0);
    expectSame("replaced ");
    EXPECT_EQ(EntryFindByName("a1", nullptr), -2);
    EXPECT_EQ(EntryFindByName("zz%b", nullptr), 0);
    EXPECT_EQ(Add(EntryCount(), "a1"), 0); // the old name is free again
    EXPECT_EQ(Add(EntryCount(), "Zz"), -1);
    // A refused insertion must leave the index as it was.
    expectSame("refused ");
}

// A name with a percent sign and a letter is read as a grid element only if no entry carries it
// literally: Q10%B gives the grid and letter 2, while Q10%c is an entry of its own and leaves the
// letter at 0. A digit after the sign finds nothing.
TEST_F(EntryStorageTest, SerialNumberAndGridElementNames) {
    Add(0, "Q10", KindGrid);
    Add(1, "Q10%c");
    EntryHeader h{};
    EXPECT_EQ(EntryFindByName("Q10%B", &h), 0);
    EXPECT_EQ(h.ElementLetter, 2);
    EXPECT_EQ(EntryFindByName("Q10%c", &h), 1);
    EXPECT_EQ(h.ElementLetter, 0);
    EXPECT_EQ(EntryFindByName("Q10%1", &h), -2);
    // Here -1 is a hit without a place in the directory: the header is filled in as an integer.
    // Once SerialStart is 0 the name is unknown and gives -2.
    EXPECT_EQ(EntryFindByName("IoBs", &h), -1);
    EXPECT_EQ(h.ValueType, TypeInteger);
    TheGlobal->SerialStart = 0;
    EXPECT_EQ(EntryFindByName("iobs", &h), -2);
}

// Twelve responses need two digits, so codes are padded to 01 and so on. With the switch at W the
// entry's width counts instead, but a width of 7 still gives only five digits. A user-defined
// reject gets no code, yet it uses up its number, so the fourth response stays 04.
TEST_F(EntryStorageTest, ResponseCodesCountAndPadToOneWidth) {
    struct Case {
        bool FromZero;
        char WideKeys;
        int Width;
        int Silent;                     // index of a response marked user-defined reject, or -1
        std::vector<std::string> Codes; // first, third, fourth and last
    } cases[] = {
        {false, ' ', 0, -1, {"01", "03", "04", "12"}},
        {true, ' ', 0, -1, {"00", "02", "03", "11"}},
        {false, 'W', 3, -1, {"001", "003", "004", "012"}},
        {false, 'W', 7, -1, {"00001", "00003", "00004", "00012"}},
        {false, ' ', 0, 2, {"01", "", "04", "12"}},
    };
    for (const Case& c : cases) {
        EntryHeader h{};
        ASSERT_EQ(EntryStorageInit(nullptr, &h, KindQuestion), 0);
        // Room for the responses is made first; the count is then set by hand.
        ASSERT_EQ(EntryResponsesGrow(nullptr, &h, 12), 0);
        h.Responses = 12;
        h.Width = c.Width;
        TheGlobal->ProjectSwitches[15] = c.WideKeys;
        {
            // The locks end with this block, before ResponseCodeWidth works on the same storage.
            BlockLock<QuestionBlock> q(h.hQDS);
            q->Options[LetterIndex(OptionLetters, 'O')] = c.FromZero;
            BlockLock<ResponseBlock> r(h.hRDS);
            if (c.Silent >= 0)
                r[static_cast<size_t>(c.Silent)].Special[LetterIndex(SpecialLetters, 'U')] = 1;
        }
        ResponseCodeWidth(nullptr, &h);
        {
            BlockLock<ResponseBlock> r(h.hRDS);
            EXPECT_EQ((std::vector<std::string>{r[0].CodeText, r[2].CodeText, r[3].CodeText,
                                                r[11].CodeText}),
                      c.Codes);
        }
        EntryStorageFree(nullptr, &h);
    }
}

// A single response steps down the rows, from 20/3 to 20/4, and after row 10 goes on at row 1 of
// the next column. With data switch A a multiple response moves on after row 1, while with B it
// steps from 20/2 to 20/3. With records switch M in mode 2, column 180 is followed by 208 and not
// by 181.
TEST_F(EntryStorageTest, AutomaticLocationsFollowTheCodeOrderAndTheCards) {
    struct Case {
        char Records; // switch 12
        char Data;    // switch 7
        int Mode, ValueType, Column, Row;
        int NextColumn, NextRow;
    } cases[] = {
        {'S', 'A', 2, TypeSingle, 20, 10, 21, 1}, {'S', 'A', 2, TypeSingle, 20, 3, 20, 4},
        {'S', 'A', 2, TypeMulti, 20, 1, 21, 1},   {'S', 'A', 2, TypeMulti, 20, 0, 20, 1},
        {'S', 'B', 1, TypeMulti, 20, 2, 20, 3},   {'M', 'A', 2, TypeSingle, 180, 10, 208, 1},
        {'M', 'A', 1, TypeSingle, 80, 10, 81, 1},
    };
    for (const Case& c : cases) {
        // The switches are numbered from 1, so switch 12 is element 11 and switch 7 is element 6.
        TheGlobal->ProjectSwitches[11] = c.Records;
        TheGlobal->ProjectSwitches[6] = c.Data;
        // The function overwrites column and row, so it works on copies and the case keeps its
        // start values for the failure message.
        int column = c.Column, row = c.Row;
        NextDataLocation(nullptr, c.Mode, c.ValueType, &column, &row);
        EXPECT_EQ(column, c.NextColumn) << c.Column << "/" << c.Row;
        EXPECT_EQ(row, c.NextRow) << c.Column << "/" << c.Row;
    }
}

// The texts lie one after another with their terminators, and a slot holds the place of its text
// counted from 1. "0123456789" takes 11. Adding "first" makes 17, and replacing the long text by
// "abcd" gives 17 - 11 + 5 = 11 and moves "first" to place 1. Removing "first" leaves 5.
TEST_F(EntryStorageTest, TheTablePoolAddsReplacesAndRemovesTexts) {
    EntryHeader h{};
    ASSERT_EQ(EntryStorageInit(nullptr, &h, KindTable), 0);
    TableBlock* t = static_cast<TableBlock*>(GlobalLock(h.hTDS));
    // Each addition returns the pointer to go on with, so the old one is replaced every time.
    t = TableTextAdd(nullptr, &h, t, 3, "0123456789");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Slot[2], 1);
    EXPECT_EQ(t->PoolLength, 11);
    t = TableTextAdd(nullptr, &h, t, 1, "first");
    t = TableTextAdd(nullptr, &h, t, 3, "abcd");
    EXPECT_STREQ(TableText(t, 1), "first");
    EXPECT_STREQ(TableText(t, 3), "abcd");
    EXPECT_EQ(t->PoolLength, 11);
    EXPECT_EQ(t->Slot[0], 1);
    TableTextDel(nullptr, t, 1);
    EXPECT_EQ(t->PoolLength, 5);
    EXPECT_STREQ(TableText(t, 3), "abcd");
    // There is no text number 9, so the call is refused with an internal error.
    t = TableTextAdd(nullptr, &h, t, 9, "x");
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{MsgInternalError});
    // Unlocking goes by the handle and so does not depend on what the refused call returned.
    GlobalUnlock(h.hTDS);
    EntryStorageFree(nullptr, &h);
}

// The name is mended in place, which is why it is copied to a writable buffer first. Blanks are
// dropped without a message unless nothing is left. A leading X and refused characters go too,
// among them the percent sign, which in lookups sets off a grid element.
TEST_F(EntryStorageTest, EntryNamesAreMended) {
    struct Case {
        const char* Name;
        const char* Mended;
        unsigned Message;
    } cases[] = {
        {"q1", "Q1", 0},  {"x1", "1", MsgNameStartsX}, {"AB/C", "ABC", MsgNameCharacters},
        {"A B", "AB", 0}, {"  ", "", MsgNameEmpty},    {"Q%1", "Q1", MsgNameCharacters},
    };
    for (const Case& c : cases) {
        char name[64];
        std::strcpy(name, c.Name);
        EXPECT_EQ(EntryNameMend(name), c.Message) << c.Name;
        EXPECT_STREQ(name, c.Mended);
    }
}

// Each fault of a name is told: a name that begins with X and holds a
// refused character gets both messages.
TEST_F(EntryStorageTest, EntryNameCheckTellsEveryFault) {
    // The last case shows the sequence: "X/1(" first loses its X and then both refused characters,
    // which leaves "1" and two messages.
    struct Case {
        const char* Name;
        const char* Mended;
        std::vector<unsigned> Messages;
    } cases[] = {
        {"Q1", "Q1", {}},
        {"x1", "1", {MsgNameStartsX}},
        {"AB/C", "ABC", {MsgNameCharacters}},
        {"X/1(", "1", {MsgNameStartsX, MsgNameCharacters}},
    };
    for (const Case& c : cases) {
        BoxesReset();
        char name[64];
        std::strcpy(name, c.Name);
        // The result is -1 as soon as one message was shown, even though the name has been mended
        // by then.
        EXPECT_EQ(EntryNameCheck(nullptr, nullptr, name), c.Messages.empty() ? 0 : -1) << c.Name;
        EXPECT_STREQ(name, c.Mended);
        EXPECT_EQ(MessageNumbersShown(), c.Messages) << c.Name;
    }
}

// The message carries the name of the function that refused the kind.
TEST_F(EntryStorageTest, UnknownKindsHaveNoStorage) {
    EntryHeader h{};
    EXPECT_EQ(EntryStorageInit(nullptr, &h, 9), -1);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{MsgInternalError});
    EXPECT_EQ(MessagesShown()[0].Inserted, "EntryStorageInit");
}
} // namespace

namespace {
// The count type is written as K T C, but reading brings back the default table type with subtype
// 0, so the round trip does not preserve it.
TEST_F(EntryStorageTest, CountTablesAreWrittenAndReadBackAsStandardTables) {
    EntryHeader table{};
    ASSERT_EQ(EntryStorageInit(nullptr, &table, KindTable), 0);
    table.ValueType = TypeTableCount;
    std::strcpy(table.Name, "TABC");
    // The writer starts from a null handle and allocates the block itself; the test then owns it
    // and frees it at the end.
    HGLOBAL block = nullptr;
    int position = 0;
    ASSERT_EQ(EntryWriteTo(nullptr, &table, 0, &block, &position), 0);
    EntryStorageFree(nullptr, &table);
    std::string text;
    {
        BlockLock<char> data(block);
        // The position after writing is the length of the text, so it is used instead of looking
        // for a terminator.
        text.assign(data.Get(), static_cast<size_t>(position));
    }
    EXPECT_EQ(text, "K B B\r\nK N [TABC] \r\nK T C\r\nK H [] \r\nK V [] \r\nK E E\r\n");
    EntryHeader read{};
    // Reading needs a position of its own, starting at 0, because the writer's stands at the end
    // of the text.
    int at = 0;
    ASSERT_EQ(EntryReadIn(nullptr, 0, block, &at, &read, nullptr, 1), 0);
    EXPECT_EQ(read.ValueType, TypeTableDefault);
    EXPECT_EQ(read.SubType, 0);
    EXPECT_STREQ(read.Name, "TABC");
    EntryStorageFree(nullptr, &read);
    BlockFree(&block, "test");
}
} // namespace
