// Confidence levels, marker texts and the per-table marker pool.
#include <gtest/gtest.h>

#include "project/EntryStorage.h"
#include "vq/print/StatisticsFixture.h"

namespace {

// One row sets the two symbols, the two levels SLC and SLD, and the marker wanted for a level and
// sign. A value of 101 lies above the top level of 100, so that step stays off. With SLC 99 and
// SLD 100, level 99 adds one SMA symbol to the SMB marker and level 100 adds two: "*+" and "*++".
struct SymbolCase {
    int sma, smb, slc, sld;
    int level, sign;
    const wchar_t* want;
};

TEST_F(StatisticsTest, SymbolMarkersByLevelAndSign) {
    const SymbolCase cases[] = {
        {'+', '+', 101, 101, 94, 1, L""},
        {'+', '+', 101, 101, 97, 1, L"+"},
        {'+', '+', 101, 101, 99, 1, L"++"},
        {'+', '+', 101, 101, 97, -1, L"-"},
        {'+', '+', 101, 101, 99, -1, L"--"},
        // A different B symbol is never turned into "-".
        {'+', '*', 101, 101, 99, -1, L"*"},
        {'+', '*', 101, 101, 97, -1, L"-"},
        {'+', '+', 100, 101, 100, 1, L"+++"},
        {'+', '+', 99, 100, 100, -1, L"----"},
        {'+', '*', 99, 100, 100, 1, L"*++"},
        {'+', '*', 99, 101, 99, 1, L"*+"},
    };
    // A fresh table per case keeps the symbols and levels of one case out of the next.
    for (const SymbolCase& c : cases) {
        StatsTable table;
        table.counts = {{1}};
        table.Set("SMA", c.sma);
        table.Set("SMB", c.smb);
        table.Set("SLC", c.slc);
        table.Set("SLD", c.sld);
        Attach(table);
        EXPECT_EQ(SymbolMarker(&table.part, c.level, c.sign), c.want)
            << "level " << c.level << " sign " << c.sign << " SMB " << char(c.smb);
    }
}

TEST_F(StatisticsTest, LetterMarkersTurnUpperCaseAtLevelBOnlyForLowerCaseSets) {
    StatsTable table;
    table.counts = {{1, 1}};
    table.letters = {L"a", L"b"};
    Attach(table);
    EXPECT_EQ(LetterMarker(&table.part, 90, L"b"), L"");
    EXPECT_EQ(LetterMarker(&table.part, 96, L"b"), L"b");
    EXPECT_EQ(LetterMarker(&table.part, 99, L"b"), L"B");
    // With this flag the letter stays lower case at 99, where it was raised just above. The flag
    // still holds for the "Bc" check, so the text keeps its case and gains two symbols.
    table.part.letterFlag = 2;
    EXPECT_EQ(LetterMarker(&table.part, 99, L"b"), L"b");
    table.Set("SLC", 99);
    table.Set("SLD", 100);
    EXPECT_EQ(LetterMarker(&table.part, 100, L"Bc"), L"Bc++");
    table.part.columnLabels = nullptr;
    EXPECT_EQ(LetterMarker(&table.part, 100, L"b"), L"");
}

// Levels are cut, not rounded: 0.0312 leaves 96.88, which gives 96 and 96.8. At the top the two
// functions part: 0.0005 leaves 99.95, which is level 100 while its tenths stop at 99.9. A
// probability above 1 or a missing one gives level 0.
TEST(Levels, ProbabilityToLevel) {
    const struct {
        double probability;
        int level;
        double tenths;
    } cases[] = {
        {0.05, 95, 95.0},       {0.0312, 96, 96.8},    {0.0005, 100, 99.9},
        {0.6, 40, MissingReal}, {1.5, 0, MissingReal}, {MissingReal, 0, MissingReal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProbabilityToLevel(c.probability), c.level) << c.probability;
        EXPECT_NEAR(ProbabilityToLevelTenths(c.probability), c.tenths, 1e-9) << c.probability;
    }
}

TEST_F(StatisticsTest, PoolKeepsEachTextOnceAndReportsAFullPoolOncePerTable) {
    StatsTable table;
    table.counts = {{1}};
    Attach(table);
    const int first = InternMarkerText(&table.part, L"++");
    EXPECT_EQ(first, 1);
    // A two-character text takes three units, so the second text lands at 1 + 3 = 4 and the next
    // free place is 7.
    EXPECT_EQ(InternMarkerText(&table.part, L"AB"), 4);
    EXPECT_EQ(InternMarkerText(&table.part, L"++"), first);
    EXPECT_EQ(InternMarkerText(&table.part, L""), 0);
    EXPECT_EQ(MarkerText(&table.pool, 4), L"AB");

    // Fill the pool to one unit short of its size.
    const std::wstring big(MarkerPoolSize - 1 - 6 - 1, L'x');
    EXPECT_GT(InternMarkerText(&table.part, big), 0);
    // Drops earlier lines, so that the count below covers the refused texts "C" and "D" alone.
    TakeLines();
    EXPECT_EQ(InternMarkerText(&table.part, L"C"), 0);
    EXPECT_EQ(InternMarkerText(&table.part, L"D"), 0);
    EXPECT_EQ(InternMarkerText(&table.part, L"AB"), 4); // stored texts are still found
    const std::vector<std::string> lines = TakeLines();
    int reports = 0;
    for (const std::string& line : lines)
        if (line.find("Too many markers are needed for the print phase, remainder ignored.") !=
            std::string::npos)
            ++reports;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(table.errors, 1);
    bool named = false;
    for (const std::string& line : lines)
        named = named || line.find("#T1") != std::string::npos;
    EXPECT_TRUE(named);

    // The next table starts with an empty pool and may report again.
    MarkerPoolReset(&table.pool);
    // Position 1 is handed out again, so positions from before a reset must not be used after it.
    EXPECT_EQ(InternMarkerText(&table.part, L"C"), 1);
}

} // namespace
