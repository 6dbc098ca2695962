// The table and variable directories: places in the data record, look-ups
// by name, limits.
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "vq/compiler/CompilerFixture.h"
#include "vq/compiler/Directories.h"

namespace {
// Names are padded with blanks to 8 characters and cut there if longer. The row count serves the
// tests as a mark to tell which table a look-up returned.
TableEntry Table(const char* name, int rows = 2) {
    TableEntry t{};
    std::memset(t.name, ' ', 8);
    std::memcpy(t.name, name, strnlen(name, 8));
    t.rows = static_cast<int16_t>(rows);
    return t;
}

// Defines a variable of the type in the record area of a DATA stage.
VarEntry Define(COMRTI* c, const char* name, int type, int n) {
    // AllocateDataSpace works on the definition held in the record and leaves the place it chose
    // there. The result is returned as a copy because the next call clears that definition.
    std::memset(&c->definedVariable, 0, sizeof c->definedVariable);
    std::strcpy(c->definedVariable.name, name);
    AllocateDataSpace(type, n);
    return c->definedVariable;
}
} // namespace

// Words 1 to 10 are the temporary area, so the first variable in the record is placed at word 11.
class DataSpaceTest : public CompilerTest {
  protected:
    void SetUp() override {
        CompilerTest::SetUp();
        c->stageKind = 1;
        c->temporaryWords = 10;
        c->recordWord = 11;
    }
};

// The width is what the highest code needs: 2 bits for 3, 4 bits for 9 and 10 bits for 1000. A and
// B take bits 0 to 5 of word 11. D would exactly fill the ten bits left there, yet it is expected
// at the start of word 12.
TEST_F(DataSpaceTest, SingleCodedFieldsShareAWordWhileTheyFit) {
    const VarEntry a = Define(c, "A", VarSingle, 3);
    const VarEntry b = Define(c, "B", VarSingle, 9);
    const VarEntry d = Define(c, "D", VarSingle, 1000);
    EXPECT_EQ(a.wordPosition, 11);
    EXPECT_EQ(a.firstBit, 0);
    EXPECT_EQ(a.width, 2);
    EXPECT_EQ(b.wordPosition, 11);
    EXPECT_EQ(b.firstBit, 2);
    EXPECT_EQ(b.width, 4);
    EXPECT_EQ(d.wordPosition, 12);
    EXPECT_EQ(d.firstBit, 0);
    EXPECT_EQ(d.width, 10);
    EXPECT_EQ(VariableCount(), 3);
    EXPECT_EQ(c->dataVariables, 3);
}

// A multi-coded field has one bit for each code and may cross a word's end. After the 5 bits of A,
// M takes bits 5 to 15 of word 11, which is 11 codes, and the other 9 are bits 0 to 8 of word 12.
TEST_F(DataSpaceTest, MultiCodedFieldsRunOverWords) {
    Define(c, "A", VarSingle, 31); // five bits
    const VarEntry m = Define(c, "M", VarMulti, 20);
    EXPECT_EQ(m.wordPosition, 11);
    EXPECT_EQ(m.firstBit, 5);
    EXPECT_EQ(c->recordWord, 12);
    EXPECT_EQ(c->recordBit, 9); // the field ends at bit 8 of word 12
    // No codes: no space and no variable.
    Define(c, "E", VarMulti, 0);
    EXPECT_EQ(VariableCount(), 2);
}

// A text takes one character more than its length: 10 gives 11 * 8 = 88 bits, rounded up to 6
// words, or 11 * 16 = 176 bits in 11 words with Unicode.
TEST_F(DataSpaceTest, NumbersAndTextsAreWordAligned) {
    struct Case {
        int type, n, unicode, words, width;
    } cases[] = {
        {VarText, 10, 0, 6, 88},
        {VarText, 10, 1, 11, 176},
        {VarReal, 0, 0, 4, 64},
        {VarInteger, 0, 0, 2, 32},
        {VarLong, 0, 0, 4, 64},
    };
    for (const Case& k : cases) {
        vq->unicodeText = k.unicode;
        Define(c, "S", VarSingle, 1); // leaves the word partly used
        // Read after S has taken a bit or more of this word, so an aligned variable has to start
        // in the next one.
        const int before = c->recordWord;
        const VarEntry v = Define(c, "V", k.type, k.n);
        EXPECT_EQ(v.wordPosition, before + 1) << k.type;
        EXPECT_EQ(c->recordWord, before + 1 + k.words) << k.type;
        EXPECT_EQ(v.width, k.width) << k.type;
    }
}

TEST_F(DataSpaceTest, FaultyDefinitionsAreRefused) {
    Define(c, "T", VarText, 2001);
    Define(c, "S", VarSingle, -1);
    EXPECT_EQ(c->errorCount, 2);
    EXPECT_EQ(PrintedWith(">>F 307 Variable definition too long"), 2);
    // The temporary area holds 10 words.
    c->definedVariable = VarEntry{};
    // Storage class 1 places the variable in the temporary area. The Define helper would clear
    // this field, so the space is requested directly.
    c->definedVariable.storageClass = 1;
    c->temporaryWord = 1;
    // 30 characters and one more are 31 bytes, or 16 words, against the 10 available.
    AllocateDataSpace(VarText, 30);
    EXPECT_EQ(PrintedWith(">>F 305 Temporary space allocation exceeded"), 1);
    EXPECT_EQ(VariableCount(), 0);
}

// The first argument of rttabf selects the action: 2 adds an entry, 1 looks one up by name and 3
// overwrites one. Adding accepts a name that is already there.
TEST_F(CompilerTest, TablesAreFoundWithoutRegardToCase) {
    TableEntry t = Table("SALES", 5);
    ASSERT_EQ(rttabf(2, &t, 0), 0);
    TableEntry second = Table("Other", 7);
    ASSERT_EQ(rttabf(2, &second, 0), 0);
    TableEntry twin = Table("sales", 9); // a second table of the same name
    ASSERT_EQ(rttabf(2, &twin, 0), 0);

    // The table just added is the cached one, byte for byte; another
    // spelling is looked up and finds the first match.
    TableEntry cached = Table("sales");
    EXPECT_EQ(rttabf(1, &cached, 1), 1);
    EXPECT_EQ(cached.rows, 9);
    TableEntry found = Table("Sales");
    EXPECT_EQ(rttabf(1, &found, 1), 1);
    EXPECT_EQ(found.rows, 5);
    EXPECT_EQ(c->currentTable, 1);
    TableEntry missing = Table("NONE");
    // A failed look-up also resets the current table, so no earlier one stays selected.
    EXPECT_EQ(rttabf(1, &missing, 1), 0);
    EXPECT_EQ(c->currentTable, 0);

    // Overwriting by name.
    TableEntry changed = Table("OTHER", 11);
    // Table 2 is replaced in place, so the number of tables stays at 3.
    EXPECT_EQ(rttabf(3, &changed, 1), 1);
    EXPECT_EQ(TableAt(2)->rows, 11);
    EXPECT_EQ(TableCount(), 3);
}

TEST_F(CompilerTest, VariablesAreFoundWithoutRegardToCaseAndMarkedUsed) {
    VarEntry v{};
    std::strcpy(v.name, "Age");
    v.type = VarInteger;
    ASSERT_EQ(rtvarf(&v, 0), 0);
    VarEntry entry;
    EXPECT_EQ(FindVariable("AGE", &entry), 1);
    EXPECT_EQ(entry.type, VarInteger);
    EXPECT_EQ(entry.number, 1);
    // The mark is set in the directory's own entry by the look-up, not just in the copy handed
    // back.
    EXPECT_EQ(VariableAt(1)->used, 1);
    EXPECT_EQ(FindVariable("AGES", &entry), 0);

    // Renaming through an overwrite moves the name in the index.
    entry.number = 1;
    std::strcpy(entry.name, "Years");
    ASSERT_EQ(rtvarf(&entry, 0), 0);
    EXPECT_EQ(FindVariable("AGE", &entry), 0);
    EXPECT_EQ(FindVariable("years", &entry), 1);

    ClearVariableDirectory();
    EXPECT_EQ(FindVariable("years", &entry), 0);
}

TEST_F(CompilerTest, The32001stTableIsRefused) {
    // Room for T, the five digits of 31999 and the closing zero.
    char name[9];
    for (int i = 0; i < MaxTables; ++i) {
        std::snprintf(name, sizeof name, "T%d", i);
        TableEntry t = Table(name);
        ASSERT_EQ(rttabf(2, &t, -1), 0);
    }
    TableEntry one = Table("LAST");
    EXPECT_EQ(rttabf(2, &one, 0), -1);
    EXPECT_EQ(PrintedWith(">>A 407 Too many tables specified"), 1);
    EXPECT_EQ(vq->abortFlag, AbortByError);
    TableEntry found = Table("t31999");
    // The refused table raised the abort flag, which is cleared before the directory is used
    // again. T31999 was the last one accepted, and since names start at T0 it is number 32000.
    vq->abortFlag = AbortNone;
    EXPECT_EQ(rttabf(1, &found, 1), 1);
    EXPECT_EQ(c->currentTable, 32000);
}

TEST_F(CompilerTest, CrossReferenceRecordsCarryKindNumberAndLine) {
    c->run.crossReference = 1;
    const std::string path = scratch.File("x.tmp");
    ASSERT_EQ(FLOPEN(TheGlobal, UnitCrossRef, path.c_str(), static_cast<int>(path.size()), 2), 0);
    c->scriptLineCount = 8;
    TableEntry t = Table("T1");
    rttabf(2, &t, 0);
    VarEntry v{};
    std::strcpy(v.name, "Q1");
    rtvarf(&v, 1);
    // A record is 4 words, so the variable's begins at words[4]. Two records take 16 bytes and
    // leave the position at 17. Kind 2 is a table and 1 a variable, and the line noted is 7 while
    // scriptLineCount is 8.
    int16_t words[8];
    int next = 0;
    flgetwa(TheGlobal, UnitCrossRef, 1, words, 8, &next);
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(words[1], 1);
    EXPECT_EQ(words[2], 7);
    EXPECT_EQ(words[4], 1);
    EXPECT_EQ(words[5], 1);
    EXPECT_EQ(c->crossRefPosition, 17);
}

// The index against a plain map under random adds, changes and erases of a
// few colliding names: every key stays reachable after the runs it sat in
// were closed up.
TEST(NameIndexTest, AgreesWithAMapUnderAddsAndErases) {
    // Up to 97 names are live at once, more than the 64 given here.
    NameIndex index(64);
    std::map<std::string, int> model;
    // The fixed seed repeats the same sequence of steps in each run, so a failing step can be
    // reached again.
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        char name[8];
        std::snprintf(name, sizeof name, "N%u", static_cast<unsigned>(random() % 97));
        const std::string key = name;
        const int length = static_cast<int>(key.size());
        switch (random() % 3) {
        case 0:
        case 1:
            // Find gives 0 for a missing name, so the stored values start at 1.
            index.Set(key.data(), length, step + 1);
            model[key] = step + 1;
            break;
        default:
            // The name may be absent at this point, and erasing it must then change nothing.
            index.Erase(key.data(), length);
            model.erase(key);
            break;
        }
        // Names that were erased are probed as well, which shows that none of them comes back.
        if (step % 97 == 0)
            for (int k = 0; k < 97; ++k) {
                char name[8];
                std::snprintf(name, sizeof name, "N%d", k);
                const std::string probe = name;
                const auto found = model.find(probe);
                ASSERT_EQ(index.Find(probe.data(), static_cast<int>(probe.size())),
                          found == model.end() ? 0 : found->second)
                    << probe << " at step " << step;
            }
    }
}
