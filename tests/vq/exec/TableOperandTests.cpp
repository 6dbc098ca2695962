// Tables as manipulation operands: parts walked cell by cell into the work
// array, combined and stored back; cells changed by value; the functions of
// the work array; the value lists of statistics tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "project/Setfmt.h"
#include "vq/exec/ExecFixture.h"
#include "vq/exec/TableFunctions.h"

namespace {

// Runs short MANIP programs over tables in the test's tables area and looks at the work array, the
// registers and the log afterwards. Prepare stages the code and puts the test's own work array in
// place of the stage's; the tables and work values are filled in after it and before Run. A test
// that runs several programs calls TearDown and SetUp between them, and since the work array is a
// member, its values outlast that. The search tests build on the same fixture and carry their
// value list from stage to stage.
class TableOperandTest : public ExecTest {
  protected:
    std::vector<double> work = std::vector<double>(64, 0.0);
    double* stageManip = nullptr;
    int32_t stageManipCells = 0;

    void Prepare(const Code& c, std::vector<TestVariable> variables = {}) {
        stageManip = nullptr;
        Stage(StageManip, 8, c, variables, 0, 2);
        InstallTableFunctions(TheExecOperations());
        stageManip = x->manip;
        stageManipCells = x->manipCells;
        x->manip = work.data();
        x->manipCells = static_cast<int32_t>(work.size());
    }
    void TearDown() override {
        if (stageManip != nullptr) {
            x->manip = stageManip;
            x->manipCells = stageManipCells;
            // Tests call TearDown themselves and the framework calls it again at the end. Without
            // this reset, the second call would put pointers of a stage already taken down into
            // the new one.
            stageManip = nullptr;
        }
        ExecTest::TearDown();
    }
    // A table at byte position 1 whose cells hold their cell numbers (from
    // 1), plane by plane: plane p adds 100 x (p - 1).
    void NumberCells(int cells, int kind) {
        // Kinds 2 and 4 have two planes, kind 5 has three and the others one. The planes lie one
        // after the other, so cell 3 of plane 2 in a table of 16 is at index 18 and holds 103.
        const int planes = kind == 2 || kind == 4 ? 2 : kind == 5 ? 3 : 1;
        for (int p = 0; p < planes; ++p)
            for (int i = 0; i < cells; ++i)
                PutCell(p * cells + i, kind, i + 1 + 100 * p);
    }
    void PutCell(int index, int kind, double v) {
        // Kinds 1 and 2 hold floats of two words, the higher kinds doubles of four words.
        int16_t* at = TestTables().data() + index * (kind <= 2 ? 2 : 4);
        if (kind <= 2) {
            const float f = static_cast<float>(v);
            std::memcpy(at, &f, 4);
        } else {
            std::memcpy(at, &v, 8);
        }
    }
    std::vector<double> Work(int n) const { return std::vector<double>(work.begin(), work.begin() + n); }
};

// Cells run along the rows, so in a table 4 columns wide the cell in row 2, column 3 is number 7.
// Where a table has several planes, the chosen part of plane 1 is loaded first, then the same part
// of the next.
TEST_F(TableOperandTest, PartsAreWalkedCellByCell) {
    struct Case {
        const char* what;
        int kind;
        int selector; // 0 whole, 2 ranges, 3 cells
        int32_t a, b;
        int16_t c, d;
        int plane; // selector 1, 0 none
        std::vector<double> loaded;
    } cases[] = {
        {"rows and columns 2..3 of 4 x 4", 1, 2, 2, 2, 3, 3, 0, {6, 7, 10, 11}},
        {"cells 5..7", 3, 3, 5, 7, 0, 0, 0, {5, 6, 7}},
        {"the whole of a 4 x 4 table", 3, 0, 0, 0, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"both planes of two-value cells", 2, 2, 4, 4, 4, 4, 0, {16, 116}},
        {"three planes", 5, 3, 1, 2, 0, 0, 0, {1, 2, 101, 102, 201, 202}},
        {"the second plane first", 4, 3, 3, 3, 0, 0, 1, {103, 103}},
        {"the first plane twice", 4, 3, 3, 3, 0, 0, 2, {3, 3}},
    };
    for (const Case& k : cases) {
        Code c;
        c.op(128).i32(1).w(4).w(4).w(k.kind);
        // With this selector both halves of the work array come from one plane: 1 fills them from
        // the second plane, 2 from the first.
        if (k.plane != 0)
            c.op(123).w(k.plane);
        if (k.selector == 2)
            c.op(124).i32(k.a).i32(k.b).w(k.c).w(k.d);
        else if (k.selector == 3)
            c.op(125).i32(k.a).i32(k.b);
        c.op(121).op(110);
        Prepare(c);
        NumberCells(16, k.kind);
        Run();
        EXPECT_FALSE(Faulted()) << k.what;
        EXPECT_EQ(Work(static_cast<int>(k.loaded.size())), k.loaded) << k.what;
        TearDown();
        // The fixture must be set up again even after the last case, because the framework takes
        // it down once more.
        SetUp();
    }
}

TEST_F(TableOperandTest, AVariableIndexNamesOneCellOrGivesOneMissingValue) {
    // Column index from variable 1 (0-based in the data), rows 1..4.
    Code c;
    c.op(128).i32(1).w(4).w(4).w(3).op(124).i32(-1).i32(1).w(0).w(4).op(121).op(110);
    Prepare(c, {{"I", 4, 1, 1, 0, 0}});
    NumberCells(16, 3);
    // The value 2 in the data means column 3, whose cells are 3, 7, 11 and 15.
    Int32ToWords(2, Word(1));
    Run();
    EXPECT_EQ(Work(4), (std::vector<double>{3, 7, 11, 15}));
    EXPECT_EQ(x->executionErrors, 0);

    TearDown();
    SetUp();
    Prepare(c, {{"I", 4, 1, 1, 0, 0}});
    NumberCells(16, 3);
    Int32ToWords(4, Word(1)); // one beyond the last column
    // The first run left 7 here. The new value shows that the failed index writes a single missing
    // value and not one for each of the four rows.
    work[1] = 42;
    Run();
    EXPECT_FALSE(Faulted());
    EXPECT_EQ(work[0], MissingReal);
    EXPECT_EQ(work[1], 42); // one value only
    EXPECT_EQ(x->executionErrors, 1);
    EXPECT_TRUE(Logged("387"));
}

TEST_F(TableOperandTest, CombiningDividesAddsAndStores) {
    // Cells 1..4 of a one-value table divided by cells 5..8, stored into
    // cells 9..12: 0/0 stays 0, x/0 is missing with message 377.
    Code c;
    c.op(128).i32(1).w(4).w(4).w(3).op(125).i32(1).i32(4).op(121);
    // Opcode 122 combines the part just loaded with the one before it, the earlier one on the
    // left: 4 divides and 1 adds.
    c.op(128).i32(1).w(4).w(4).w(3).op(125).i32(5).i32(8).op(122).w(4);
    c.op(135).d(5).op(180).i32(4).w(3).op(122).w(1);
    c.op(128).i32(1).w(4).w(4).w(3).op(125).i32(9).i32(12).op(126).op(110);
    Prepare(c);
    const double cells[8] = {6, 0, 3, 1, 2, 0, 0, 4};
    for (int i = 0; i < 8; ++i)
        PutCell(i, 3, cells[i]);
    Run();
    EXPECT_FALSE(Faulted());
    EXPECT_EQ(Cell(1, 2, 0, 4, 3), 8);            // 6 / 2 + 5
    EXPECT_EQ(Cell(1, 2, 1, 4, 3), 5);            // 0 / 0 + 5
    // The missing value from the division stays missing when 5 is added to it.
    EXPECT_EQ(Cell(1, 2, 2, 4, 3), MissingReal);  // 3 / 0
    EXPECT_EQ(Cell(1, 2, 3, 4, 3), 5.25);         // 1 / 4 + 5
    // Only 3 / 0 counts as an error; 0 / 0 passes silently as 0.
    EXPECT_EQ(x->executionErrors, 1);
    EXPECT_TRUE(Logged("377"));
}

TEST_F(TableOperandTest, CellsChangeByValue) {
    // The values go in after Prepare and before Run, and cells beyond those given keep what the
    // previous program left.
    auto run = [&](Code c, std::vector<double> values) {
        Prepare(c);
        std::copy(values.begin(), values.end(), work.begin());
        Run();
        EXPECT_FALSE(Faulted());
    };
    // %TVAL 0, 0 -> 1 leaves a text marker alone.
    Code tval;
    tval.op(137).w(0).op(189).op(182).op(137).w(0).op(189).op(182).op(137).w(1).op(189);
    tval.op(118).i32(4).w(3).op(110);
    double marker;
    // Two 16-bit texts between words of all ones. Read as a double this is not a number and never
    // equals itself, so the markers are compared by their bytes.
    const uint16_t words[4] = {0xFFFF, 7, 9, 0xFFFF};
    std::memcpy(&marker, words, 8);
    run(tval, {0, 2, marker, 0});
    EXPECT_EQ(work[0], 1);
    EXPECT_EQ(work[1], 2);
    EXPECT_EQ(std::memcmp(&work[2], words, 8), 0);
    EXPECT_EQ(work[3], 1);
    // The two bounds and the new value must all be off the value stack again.
    EXPECT_EQ(x->valueDepth, 0);
    TearDown();
    SetUp();
    // %TNEG 1..2 and %TEX 1..2 with the texts 5, 6.
    Code tneg;
    tneg.op(137).w(1).op(189).op(182).op(137).w(2).op(189).op(119).i32(3).w(3);
    // The bounds -2..-1 match only if the step before has turned 1 and 2 into -1 and -2, so the
    // texts found at the end prove both steps.
    tneg.op(137).w(-2).op(189).op(182).op(137).w(-1).op(189).op(117).i32(3).w(5).w(6).w(3);
    tneg.op(110);
    run(tneg, {1, 3, 2});
    EXPECT_EQ(work[1], 3);
    const uint16_t text[4] = {0xFFFF, 5, 6, 0xFFFF};
    EXPECT_EQ(std::memcmp(&work[0], text, 8), 0);
    EXPECT_EQ(std::memcmp(&work[2], text, 8), 0);
}

// Worked example for TSTA with 1, 3 and a missing value: 3 cells, 2 of them present, sum 4, sum of
// squares 10, mean 2, variance (10 - 16 / 2) / 1 = 2, so the deviation is sqrt(2), the standard
// error 1 and the variance over the base 1. The eight results need more room than the three
// inputs.
TEST_F(TableOperandTest, FunctionsOfTheWorkArray) {
    struct Case {
        const char* what;
        int code;
        std::vector<double> in;
        std::vector<double> out; // the work array after, or the real
        int mdr = 0;
    } cases[] = {
        {"RNK shares ranks and leaves gaps", 51, {7, 9, 9, 2}, {3, 1, 1, 4}},
        {"RNK keeps missing values", 51, {5, MissingReal, 5, 8}, {2, MissingReal, 2, 1}},
        {"TMED of an even count", 106, {7, 1, 5, 3}, {4}},
        {"TMED of a tie", 106, {1, 3, 3, 7}, {3}},
        {"TMED with a range", 106, {1, 3, 3, 7}, {3}, 1},
        {"TMED of three equal values", 106, {2, 2, 2}, {2}, 1},
        {"TMODE takes the later run", 105, {3, 2, 3, 1, 2}, {3}},
        {"TMODE without a run", 105, {1, 2, 3}, {MissingReal}},
        {"TAVG of missing values", 102, {MissingReal, MissingReal}, {0}},
        {"TMAX of missing values", 103, {MissingReal, MissingReal}, {MissingReal}},
        {"TSUM", 101, {1, MissingReal, 2.5}, {3.5}},
        {"SQRT in place", 5, {4, -1, 0, MissingReal}, {2, MissingReal, 0, MissingReal}},
        {"STA with a base of one", 52, {0, 1, 5, 25}, {0, 1, 5, 25, 5, MissingReal, MissingReal, MissingReal}},
        {"STA without variance", 52, {0, 10, 50, 250}, {0, 10, 50, 250, 5, 0, 0, 0}},
        {"TSTA", 53, {1, 3, MissingReal}, {3, 2, 4, 10, 2, std::sqrt(2.0), 1, 1}},
    };
    for (const Case& k : cases) {
        Code c;
        c.op(129).i32(static_cast<int32_t>(k.in.size())).w(k.code).w(3).op(110);
        Prepare(c);
        const int mdr = SetfmtFind("MDR");
        ASSERT_GE(mdr, 0);
        // Set for each case, zero included, so that the range of one case does not carry over to
        // the next.
        TheGlobal->RunSettings[mdr] = static_cast<short>(k.mdr);
        std::copy(k.in.begin(), k.in.end(), work.begin());
        // A value set beforehand, so that a function which leaves the register alone cannot pass
        // on an older answer.
        x->real = -1;
        Run();
        EXPECT_FALSE(Faulted()) << k.what;
        // Functions from 101 on give one real; the others rewrite the work array in place.
        if (k.code >= 101)
            EXPECT_EQ(x->real, k.out[0]) << k.what;
        else
            EXPECT_EQ(Work(static_cast<int>(k.out.size())), k.out) << k.what;
        TearDown();
        SetUp();
    }
    // An unknown function is damaged code.
    Code c;
    c.op(129).i32(2).w(77).w(3).op(110);
    Prepare(c);
    Run();
    EXPECT_TRUE(Faulted());
}

TEST_F(TableOperandTest, StatisticsOfTwoPlanesDivideByTheUnweightedBase) {
    // Plane 1 weighted (base 20), plane 2 unweighted (base 10).
    Code c;
    c.op(129).i32(4).w(52).w(4).op(110);
    Prepare(c);
    // Each plane gives base and sums in four cells and gets back eight. The results of plane 1
    // take up cells 4 to 7, where plane 2 came in, so plane 2 has to be moved to cells 8 to 11
    // before they are written.
    const double in[8] = {0, 20, 100, 600, 0, 10, 50, 300};
    std::copy(in, in + 8, work.begin());
    Run();
    // The variances use each plane's own base, 100 / 19 and 50 / 9. Only the last division, by 10,
    // takes the unweighted base for both planes.
    const double var1 = (600 - 100.0 * 100 / 20) / 19, var2 = (300 - 50.0 * 50 / 10) / 9;
    EXPECT_EQ(work[4], 5);
    EXPECT_DOUBLE_EQ(work[5], std::sqrt(var1));
    EXPECT_DOUBLE_EQ(work[7], var1 / 10);
    EXPECT_EQ(work[8], 0); // plane 2 moved up, B0..B3
    EXPECT_EQ(work[9], 10);
    EXPECT_EQ(work[12], 5);
    EXPECT_DOUBLE_EQ(work[15], var2 / 10);
}

// The list starts with two 32-bit numbers, the values held and the values refused, followed by
// texts of 20 words each, padded with blanks. Text 3 therefore starts at index 4 + 2 x 20 = 44.
class SearchTableTest : public TableOperandTest {
  protected:
    std::wstring Stored(int i) {
        std::wstring s;
        for (int k = 0; k < 20; ++k)
            s += static_cast<wchar_t>(TestTables()[static_cast<size_t>(4 + (i - 1) * 20 + k)]);
        while (!s.empty() && s.back() == L' ')
            s.pop_back();
        return s;
    }
    int32_t Count(int word) {
        int32_t v;
        std::memcpy(&v, TestTables().data() + word - 1, 4);
        return v;
    }
    // One search of the text register, as opcode 143 runs it.
    int SearchOnce(const std::wstring& text, int most, int ict) {
        Code c;
        c.op(143).i32(1).w(17).w(most).w(ict).w(0).op(110);
        // The list is copied around Prepare, and again around TearDown and SetUp, so that it
        // survives whatever staging does to the tables area.
        const std::vector<int16_t> tables = TestTables();
        Prepare(c);
        TestTables() = tables;
        std::wcsncpy(x->text, text.c_str(), TextRegisterSize);
        x->textLength = static_cast<int>(text.size());
        x->codeNumber = 1;
        x->rowsBuilding = 0;
        Run();
        const std::vector<int> rows = Rows();
        const std::vector<int16_t> after = TestTables();
        TearDown();
        SetUp();
        TestTables() = after;
        // No row at all means the text was refused, reported as 0; rows count from 1.
        return rows.empty() ? 0 : rows[0];
    }
};

TEST_F(SearchTableTest, TextsAreFoundAddedAndRefused) {
    // Each search runs as its own stage, the list kept in the tables area.
    std::vector<int16_t> tables(2 * 256 + 8, 0);
    // The order of the searches matters, as each one starts from the list the one before it left.
    auto search = [&](const wchar_t* text, int most, int ict) {
        TestTables() = tables;
        const int row = SearchOnce(text, most, ict);
        tables = TestTables();
        return row;
    };
    EXPECT_EQ(search(L"ABC", 3, 1), 1);
    EXPECT_EQ(search(L"abc", 3, 1), 1); // case-blind
    // With 0 the case counts, so abc becomes value 2 beside ABC. With 1 the search ignores case,
    // and with 2 the text is put into upper case first.
    EXPECT_EQ(search(L"abc", 3, 0), 2); // exact: a new value
    EXPECT_EQ(search(L"xyz", 3, 2), 3); // stored in upper case
    TestTables() = tables;
    EXPECT_EQ(Stored(3), L"XYZ");
    EXPECT_EQ(search(L"XYZ ", 3, 0), 3); // trailing blanks match blank cells
    EXPECT_EQ(search(L"new", 3, 0), 0);  // the list is full
    EXPECT_EQ(search(L"newer", 3, 0), 0);
    TestTables() = tables;
    EXPECT_EQ(Count(1), 3);
    // Both new and newer came after the list had reached its limit of 3, and each adds one here.
    EXPECT_EQ(Count(3), 2); // refused values
}

TEST_F(TableOperandTest, AFullValueListAsksOnceAndCountsOneFault) {
    Code c;
    for (int i = 1; i <= 4; ++i)
        c.op(135).d(i).op(143).i32(1).w(3).w(2).w(0).w(1);
    c.op(135).d(MissingReal).op(143).i32(1).w(3).w(2).w(0).w(1).op(110);
    Prepare(c);
    x->codeNumber = 1;
    Run();
    EXPECT_FALSE(Faulted());
    EXPECT_EQ(Rows(), (std::vector<int>{1, 2 + 2}));
    // Values 3 and 4 both find the list of two full, yet the fault is counted once and the
    // question asked once.
    EXPECT_EQ(x->faultCount, 1);
    EXPECT_EQ(x->incrementSkip, 1); // the missing value with ANV
    int asked = 0;
    for (const std::string& line : Log())
        asked += line.find("more rows in the data") != std::string::npos;
    EXPECT_EQ(asked, 1);
}

} // namespace
