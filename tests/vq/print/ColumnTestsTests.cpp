// Proportion tests of one fetched row: symbols against the total, letters
// between columns, the gates on bases and settings, and the kept outcome of
// a row that is fetched again.
#include <gtest/gtest.h>

#include <cwchar>

#include "project/EntryStorage.h"
#include "vq/print/StatisticsFixture.h"

namespace {

// Three data columns of 200 each; row 2 holds 60%, 40% and 20%.
StatsTable ThreeColumns() {
    StatsTable table;
    table.counts = {{120, 80, 40}, {80, 120, 160}};
    table.Set("SIG", 1);
    return table;
}

void FetchRow(StatsTable& table, int row) {
    table.part.Fetch(&table.part, 1, row);
}

TEST_F(StatisticsTest, ColumnsAgainstTheTotalGetSymbols) {
    StatsTable table = ThreeColumns();
    Attach(table);
    FetchRow(table, 2);
    EXPECT_EQ(CellMarker(table, 3), L"++");
    EXPECT_EQ(CellMarker(table, 4), L"");
    EXPECT_EQ(CellMarker(table, 5), L"--");
    EXPECT_EQ(table.part.markersPrinted, 1);
}

TEST_F(StatisticsTest, SmallBasesAndNegativeGroupingGiveNoMarkers) {
    StatsTable small = ThreeColumns();
    small.Set("MCT", 250);
    Attach(small);
    FetchRow(small, 2);
    EXPECT_EQ(CellMarker(small, 3), L"");
    EXPECT_EQ(small.part.markersPrinted, 1); // the columns were still compared

    StatsTable negative = ThreeColumns();
    negative.Set("SHG", -1);
    negative.letters = {L"a", L"b", L"c"};
    Attach(negative);
    FetchRow(negative, 2);
    EXPECT_EQ(CellMarker(negative, 3), L"");
    EXPECT_EQ(negative.part.markersPrinted, 0);

    StatsTable noTotal = ThreeColumns();
    noTotal.Set("PTC", 0);
    Attach(noTotal);
    FetchRow(noTotal, 2);
    EXPECT_EQ(CellMarker(noTotal, 3), L"");
}

TEST_F(StatisticsTest, LetterTestsMarkOnlyTheHigherColumn) {
    StatsTable table = ThreeColumns();
    table.letters = {L"a", L"b", L"c"};
    table.Set("PTC", 0);
    Attach(table);
    FetchRow(table, 2);
    // 60% against 40% and 20%: both at level B, upper case.
    EXPECT_EQ(CellMarker(table, 3), L"B.C");
    EXPECT_EQ(CellMarker(table, 4), L"C");
    EXPECT_EQ(CellMarker(table, 5), L"");

    // With the total tests on, the symbol comes first.
    StatsTable both = ThreeColumns();
    both.letters = {L"a", L"b", L"c"};
    Attach(both);
    FetchRow(both, 2);
    EXPECT_EQ(CellMarker(both, 3), L"++.B.C");
    EXPECT_EQ(CellMarker(both, 5), L"--");
}

TEST_F(StatisticsTest, LetterListsReachOtherGroupsUpToTheNextQuestionMark) {
    StatsTable table;
    table.counts = {{1, 1, 1, 1, 1, 1}};
    table.letters = {L"a", L"b", L"c", L"d", L"e", L"f"};
    table.letterLists = {L"?", L"", L"a", L"", L"?", L""};
    table.groupStarts = {0, 2};
    Attach(table);
    int targets[50];
    // Column a ("?"): the following columns outside its group, up to e.
    int count = LetterTestTargets(&table.part, 1, L"?", 1, 2, targets);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(targets[0], 3);
    EXPECT_EQ(targets[1], 4);
    // A listed letter of the column's own group is passed over.
    count = LetterTestTargets(&table.part, 3, L"cd", 3, 6, targets);
    EXPECT_EQ(count, 0);
    count = LetterTestTargets(&table.part, 3, L"a", 3, 6, targets);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(targets[0], 1);
}

TEST_F(StatisticsTest, ContinuityCorrectionAndTTests) {
    StatsTable table = ThreeColumns();
    Attach(table);
    int sign = 0;
    // SIG 4: proportions closer than half of 1/a + 1/b are level 0.
    table.Set("SIG", 4);
    EXPECT_EQ(FormatTestValue(&table.part, 0, 10, 10, 0, 10, 10, 5, 5.09, &sign), 0);
    table.Set("SIG", 1);
    EXPECT_EQ(FormatTestValue(&table.part, 0, 100, 100, 0, 100, 100, 50, 65, &sign), 96);
    EXPECT_EQ(sign, 1);
    EXPECT_EQ(FormatTestValue(&table.part, 1, 100, 100, 0, 100, 100, 50, 65, &sign), 0);
    EXPECT_EQ(FormatTestValue(&table.part, 0, 100, 100, 0, 100, 100, 65, 50, &sign), 96);
    EXPECT_EQ(sign, -1);
    // The t form: 2 t.sf(2.1456, 198) = 0.0331.
    table.Set("SIG", 3);
    EXPECT_EQ(FormatTestValue(&table.part, 0, 100, 100, 0, 100, 100, 50, 65, &sign), 96);
    EXPECT_EQ(FormatTestValue(&table.part, 0, 1e-10, 100, 0, 100, 100, 50, 65, &sign), 0);
}

TEST_F(StatisticsTest, EffectiveSizesDecideTheBaseGateOfWeightedTables) {
    // 100 respondents per column, but weights so uneven that the effective
    // size of column 3 is 100^2 / 2500 = 4, below MCT 30.
    StatsTable table;
    table.counts = {{60, 40, 20}, {40, 60, 80}};
    table.unweighted = {{50, 50, 50}, {50, 50, 50}};
    table.squares = {{2000, 50, 20}, {500, 60, 100}};
    table.Set("SIG", 1);
    table.Set("MCT", 30);
    Attach(table);
    FetchRow(table, 2);
    EXPECT_EQ(CellMarker(table, 3), L"++"); // unweighted bases pass without ESS
    table.Set("ESS", 1);
    MarkerPoolReset(&table.pool);
    FetchRow(table, 2);
    EXPECT_EQ(CellMarker(table, 3), L"");
    // Column 5 is large enough (100^2 / 120), but its rest holds column 3's
    // weights: 200^2 / 2610 is below 30 too.
    EXPECT_EQ(CellMarker(table, 5), L"");
    EXPECT_EQ(table.part.markersPrinted, 1);
}

TEST_F(StatisticsTest, OverlapsEnterTheLetterTestsUnderSig5) {
    StatsTable table = ThreeColumns();
    table.letters = {L"a", L"b", L"c"};
    table.Set("PTC", 0);
    table.Set("SIG", 5);
    Attach(table);
    // Pairs (1,2), (1,3), (2,3) of the first three data columns.
    OverlapRecord overlaps[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    table.part.overlapColumns = 3;
    table.part.overlaps = overlaps;
    FetchRow(table, 2);
    EXPECT_EQ(CellMarker(table, 3), L"B.C");
    // A pair whose overlap does not take part is not tested.
    overlaps[1].unweighted = MissingReal;
    MarkerPoolReset(&table.pool);
    FetchRow(table, 2);
    EXPECT_EQ(CellMarker(table, 3), L"B");
}

// Below a row that is a base of its own a row is tested against that row's
// bases, though its figures equal those of a row tested before it.
TEST_F(StatisticsTest, AKeptOutcomeHoldsOnlyUnderTheBasesItWasTestedAgainst) {
    StatsTable table = ThreeColumns();
    Attach(table);
    FetchRow(table, 2);
    EXPECT_EQ(CellMarker(table, 3), L"++");
    // Row 2's own figures as the bases: every column holds all of its base.
    for (StatisticsColumnLabel& label : table.columnLabels)
        if (label.position >= 2)
            label.weightedBase = label.unweightedBase =
                table.cells[1][static_cast<size_t>(label.position - 1)];
    table.part.basesRow = 2;
    FetchRow(table, 2);
    EXPECT_EQ(CellMarker(table, 3), L"");
    EXPECT_EQ(CellMarker(table, 5), L"");
}

TEST_F(StatisticsTest, ARefetchedRowWritesTheSameLogLinesAsItsFirstFetch) {
    StatsTable table = ThreeColumns();
    table.letters = {L"a", L"b", L"c"};
    Attach(table);
    table.part.info = 1;
    FetchRow(table, 2);
    const std::vector<std::string> first = TakeLines();
    const std::vector<int32_t> markers = table.part.cellMarkers;
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first[0].find("Z test value"), std::string::npos);
    const int logged = table.logged;
    FetchRow(table, 3);
    TakeLines();
    FetchRow(table, 2);
    EXPECT_EQ(TakeLines(), first);
    EXPECT_EQ(table.part.cellMarkers, markers);
    EXPECT_GT(table.logged, logged);

    // The count of logged values is the run's: at 100 nothing more goes out.
    table.logged = 100;
    FetchRow(table, 2);
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(StatisticsTest, AFullCellLetterTextDropsTheMarkerAndSaysSo) {
    // One column far above 130 others of its group, each with a five-letter
    // letter text: the letters pass 600 characters.
    StatsTable table;
    std::vector<double> high(131, 100), low(131, 300);
    high[0] = 390;
    low[0] = 10;
    table.counts = {high, low};
    table.Set("SIG", 1);
    table.Set("PTC", 0);
    for (int j = 0; j < 131; ++j) {
        wchar_t letters[6];
        swprintf(letters, 6, L"%05d", j);
        letters[0] = static_cast<wchar_t>(L'a' + j % 26);
        table.letters.push_back(letters);
    }
    Attach(table);
    FetchRow(table, 2);
    int full = 0;
    for (const std::string& line : TakeLines())
        if (line.find("Too many markers for one cell") != std::string::npos)
            ++full;
    EXPECT_GT(full, 0);
    EXPECT_LT(CellMarker(table, 3).size(), 600u);
}

} // namespace
