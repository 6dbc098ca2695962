// The dispatcher and the score statistics at their thresholds, the tests
// of means and their markers, and the confidence intervals.
#include <gtest/gtest.h>

#include <cmath>

#include "project/EntryStorage.h"
#include "vq/host/Distributions.h"
#include "vq/print/StatisticsFixture.h"

namespace {

double Slot(const StatsTable& table, int position, int slot) {
    return table.part.records[position - 1].slot[slot];
}

// Scores 1..3; column 3 sits high, column 4 low.
StatsTable ScoredTable() {
    StatsTable table;
    table.scores = {1, 2, 3};
    table.counts = {{5, 30, 10}, {10, 20, 20}, {40, 5, 15}};
    table.Set("AVG", 1);
    table.Set("TTV", 1);
    return table;
}

TEST_F(StatisticsTest, KindsOtherThanOneAndTwoDoNothing) {
    StatsTable table = ScoredTable();
    Attach(table);
    EXPECT_EQ(TableStatistics(&table.part, 3), 0);
    EXPECT_TRUE(table.part.records.empty());
    EXPECT_EQ(table.fetches, 0);
}

TEST_F(StatisticsTest, RowsWithoutScoresGetNoScoreStatistics) {
    StatsTable table = ScoredTable();
    table.scores.clear();
    table.Set("MED", 1);
    table.Set("MOD", 1);
    table.Set("ILL", 1);
    Attach(table);
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    EXPECT_EQ(Slot(table, 3, SlotWeightedBase), 55.0);
    EXPECT_EQ(Slot(table, 3, SlotMean), MissingReal);
    EXPECT_EQ(Slot(table, 3, SlotMedian), MissingReal);
    EXPECT_EQ(Slot(table, 3, SlotMode), MissingReal);
    EXPECT_EQ(Slot(table, 3, SlotLowestScore), MissingReal);
    EXPECT_EQ(table.part.scoreStatisticsDone, 0);
}

TEST_F(StatisticsTest, QuantilesFollowIle) {
    const struct {
        int ile;
        int slots; // quantile slots set
    } cases[] = {{1, 0}, {2, 1}, {4, 3}, {101, 0}};
    for (const auto& c : cases) {
        StatsTable table = ScoredTable();
        table.Set("ILE", c.ile);
        Attach(table);
        ASSERT_EQ(TableStatistics(&table.part, 1), 0);
        int set = 0;
        for (int k = 1; k <= 99; ++k)
            set += Slot(table, 3, SlotFirstQuantile - 1 + k) != MissingReal;
        EXPECT_EQ(set, c.slots) << "ILE " << c.ile;
    }
}

TEST_F(StatisticsTest, SmallBasesStopTheMeanStatisticsWhereTheRulesSay) {
    StatsTable table;
    table.scores = {1, 2};
    table.counts = {{1, 2}, {0, 2}};
    table.Set("AVG", 1);
    table.Set("MSE", 1);
    Attach(table);
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    // n = 1: the mean and nothing else without POP.
    EXPECT_EQ(Slot(table, 3, SlotMean), 1.0);
    EXPECT_EQ(Slot(table, 3, SlotStandardDeviation), MissingReal);
    EXPECT_EQ(Slot(table, 4, SlotMean), 1.5);

    table.Set("POP", 1);
    Attach(table);
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    EXPECT_EQ(Slot(table, 3, SlotStandardDeviation), 0.0); // no spread, but computed

    // An unweighted base below 1 leaves the standard error out.
    StatsTable weighted = ScoredTable();
    Attach(weighted);
    weighted.part.scale = 1.0;
    ASSERT_EQ(TableStatistics(&weighted.part, 1), 0);
    weighted.Set("MSE", 1);
    StatisticsRecord& r = weighted.part.records[2];
    for (int s = SlotMean; s <= SlotMeanOverErrorProbability; ++s)
        r.slot[s] = MissingReal;
    r.slot[SlotUnweightedBase] = 0.5;
    MeanStatistics(&weighted.part);
    EXPECT_NE(Slot(weighted, 3, SlotMean), MissingReal);
    EXPECT_NE(Slot(weighted, 3, SlotStandardDeviation), MissingReal);
    EXPECT_EQ(Slot(weighted, 3, SlotStandardError), MissingReal);
    EXPECT_EQ(Slot(weighted, 3, SlotErrorVariance), MissingReal);
    EXPECT_EQ(Slot(weighted, 3, SlotMeanOverError), MissingReal);
}

TEST_F(StatisticsTest, StatisticsTablesTakeTheirBasesFromRowsTwoToFour) {
    StatsTable table;
    table.counts = {{10, 20}, {35, 50}, {140, 150}};
    table.Set("AVG", 1);
    Attach(table);
    table.part.tableKind = 2;
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    EXPECT_EQ(Slot(table, 3, SlotWeightedBase), 10.0);
    EXPECT_EQ(Slot(table, 3, SlotSum), 35.0);
    EXPECT_EQ(Slot(table, 3, SlotSumOfSquares), 140.0);
    EXPECT_EQ(Slot(table, 3, SlotMean), 3.5);
    EXPECT_NEAR(Slot(table, 3, SlotVariance), (140.0 - 35.0 * 35.0 / 10.0) / 9.0, 1e-12);
}

TEST_F(StatisticsTest, MedianOnACumulativeSumTakesTheMidpointToTheNextPositiveRow) {
    StatsTable table;
    table.scores = {1, 2, 3, 4};
    table.counts = {{5}, {0}, {0}, {5}};
    table.Set("MED", 1);
    Attach(table);
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    EXPECT_EQ(Slot(table, 3, SlotMedian), (1.5 + 3.5) / 2);
    table.counts = {{5}, {5}, {0}, {0}};
    Attach(table);
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    EXPECT_EQ(Slot(table, 3, SlotMedian), 1.5);
    // Otherwise the row's share of its bounds.
    table.counts = {{5}, {0}, {0}, {0}};
    table.Set("ILE", 2);
    Attach(table);
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    EXPECT_EQ(Slot(table, 3, SlotMedian), 1.0);
}

TEST_F(StatisticsTest, MeanMarkersAgainstTheTotalAndBetweenColumns) {
    StatsTable table = ScoredTable();
    table.Set("TTT", 1);
    Attach(table);
    table.part.info = 1;
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    EXPECT_EQ(MeanMarker(table, 3), L"++");
    EXPECT_EQ(MeanMarker(table, 4), L"--");
    bool logged = false;
    for (const std::string& line : TakeLines())
        logged = logged || line.find("Mean t test against total, t value") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(table.part.matrixPrintWidth, 3);

    // Letters: the higher mean takes the lower column's letter.
    StatsTable letters = ScoredTable();
    letters.letters = {L"a", L"b", L"c"};
    letters.Set("PTC", 0);
    Attach(letters);
    ASSERT_EQ(TableStatistics(&letters.part, 1), 0);
    EXPECT_EQ(MeanMarker(letters, 3), L"B.C");
    EXPECT_EQ(MeanMarker(letters, 5), L"B");
    EXPECT_EQ(MeanMarker(letters, 4), L"");
    const TestMatrixEntry& entry =
        letters.part.tMatrix[(4 - 1) * MainPositions(&letters.part) + (3 - 1)];
    EXPECT_GT(entry.statistic, 0.0);

    // TTV 0 gives no mean markers, except under brand codes 72 and 73.
    StatsTable off = ScoredTable();
    off.Set("TTV", 0);
    Attach(off);
    ASSERT_EQ(TableStatistics(&off.part, 1), 0);
    EXPECT_EQ(MeanMarker(off, 3), L"");
    off.part.brandCode = 72;
    ASSERT_EQ(TableStatistics(&off.part, 1), 0);
    EXPECT_EQ(MeanMarker(off, 3), L"++");
}

TEST_F(StatisticsTest, MatrixEntriesNeedBasesOfMcmAndAVariance) {
    StatsTable table = ScoredTable();
    table.Set("TTT", 1);
    table.Set("MCM", 50);
    Attach(table);
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    const int m = MainPositions(&table.part);
    // Column 3 (55) and 4 (55) pass, column 5 (45) does not.
    EXPECT_NE(table.part.tMatrix[(3 - 1) * m + (4 - 1)].probability, MissingReal);
    EXPECT_EQ(table.part.tMatrix[(3 - 1) * m + (5 - 1)].probability, MissingReal);
    EXPECT_EQ(table.part.tMatrix[(3 - 1) * m + (3 - 1)].statistic, 0.0);

    table.Set("MCM", 2);
    table.Set("TTV", 4);
    Attach(table);
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    EXPECT_EQ(table.part.tMatrix[(3 - 1) * m + (4 - 1)].statistic, MissingReal);
}

TEST_F(StatisticsTest, FTestsSkipGroupsWithOneUsableColumn) {
    StatsTable table = ScoredTable();
    table.counts = {{5, 10, 10}, {10, 10, 10}, {45, 10, 10}}; // bases 60, 30, 30
    table.Set("SHG", 1);
    table.Set("TTF", 1);
    Attach(table);
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    EXPECT_GT(Slot(table, 3, SlotRestOrF), 0.0);
    table.part.scale = 40.0; // n / v below 1 but for column 3
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    EXPECT_EQ(Slot(table, 3, SlotRestOrF), MissingReal);
}

// Confidence intervals: one block of four columns at positions 2 to 5.
struct IntervalRow {
    std::vector<double> values, second, zeros;
    std::vector<StatisticsColumnLabel> labels;
    std::vector<int> printed;
    StatsTable settings;
    StatisticsPart part;
    std::vector<double> shares, base;

    IntervalRow(int mmc, double a, double b, double c, double d, double ua, double ub)
        : values(5007, 0.0), second(5007, 0.0), zeros(5007, 0.0), labels(7), shares(5007, 0.0),
          base(5007, 0.0) {
        for (int p = 1; p <= 7; ++p) {
            labels[p - 1].position = p;
            printed.push_back(p - 1);
        }
        const double row[4] = {a, b, c, d}, unweighted[4] = {ua, ub, ub, ub};
        for (int i = 0; i < 4; ++i) {
            values[1 + i] = row[i];
            second[1 + i] = unweighted[i];
        }
        settings.Set("MMC", mmc);
        settings.Set("SFR", 100);
        part.settings = settings.settings;
        part.columns = 6;
        part.columnLabels = labels.data();
        part.columnLabelCount = 7;
        part.printedColumns = printed.data();
        part.printedCount = 7;
        part.values = values.data();
        part.second = second.data();
        part.effective = second.data();
        part.third = zeros.data();
        part.percentages = shares.data();
        part.baseRowValues = base.data();
    }
};

TEST_F(StatisticsTest, IntervalEdges) {
    EXPECT_NEAR(CriticalValue95(2), 12.706, 1e-5);
    EXPECT_NEAR(CriticalValue95(31.4), 2.042, 1e-5);
    EXPECT_NEAR(CriticalValue95(61), 1.96, 1e-6);
    EXPECT_EQ(CriticalValue95(62), 1.96);
    EXPECT_EQ(CriticalValue95(1.4), MissingReal);

    // A count of 1 has no critical value.
    IntervalRow one(5, 1, 1, 4, 16, 1, 1);
    MeanConfidenceInterval(&one.part, 1);
    EXPECT_EQ(one.values[1], MissingReal);
    EXPECT_EQ(one.values[2], MissingReal);

    // Mean 1 of 2, 0 and 2: a negative lower limit prints as 0.
    IntervalRow mean(5, 2, 2, 2, 4, 2, 2);
    MeanConfidenceInterval(&mean.part, 1);
    EXPECT_EQ(mean.values[1], MissingReal);
    EXPECT_EQ(mean.values[2], 0.0);
    EXPECT_EQ(mean.values[3], 1.0);
    EXPECT_NEAR(mean.values[4], 1.0 + 12.706, 1e-4); // t x s / sqrt(n), s = sqrt 2

    // A variance rounded below zero gives a zero half-width, never lower > upper.
    IntervalRow flat(1, 3, 3, 0.3, 0.03 - 1e-17, 3, 3);
    MeanConfidenceInterval(&flat.part, 1);
    EXPECT_LE(flat.values[2], flat.values[4]);

    // MMC 4 with a tiny count: a - h not positive leaves the upper limit out.
    IntervalRow ratio(4, 2, 2, 4, 10, 2, 2);
    MeanConfidenceInterval(&ratio.part, 1);
    EXPECT_EQ(ratio.values[4], MissingReal);
    EXPECT_EQ(ratio.values[3], 2.0);

    // Nothing positive among a, b and d: the block stays as it was.
    IntervalRow empty(5, 0, 0, 7, 0, 0, 0);
    MeanConfidenceInterval(&empty.part, 1);
    EXPECT_EQ(empty.values[1], 0.0);
    EXPECT_EQ(empty.values[3], 7.0);

    // Percentages of an interval never pass 100.
    IntervalRow shares(5, 10, 10, 50, 300, 10, 10);
    MeanConfidenceInterval(&shares.part, 1);
    shares.base[2] = 60;
    shares.base[3] = 400;
    shares.base[4] = 2;
    MeanConfidenceInterval(&shares.part, 2);
    EXPECT_EQ(shares.shares[1], MissingReal);
    EXPECT_EQ(shares.shares[2], 100.0); // lower limit over the upper's base, capped
    EXPECT_NEAR(shares.shares[3], 100.0 * shares.values[3] / 400.0, 1e-12);
    EXPECT_NEAR(shares.shares[4], 100.0 * shares.values[4] / 60.0, 1e-12);

    // Horizontal percentages divide by the row's first interval, upper
    // limit first.
    IntervalRow across(5, 2, 4, 8, 40, 2, 4);
    MeanConfidenceInterval(&across.part, 3);
    EXPECT_EQ(across.shares[0], MissingReal);
    EXPECT_EQ(across.shares[1], 25.0);  // 100 x 2 / 8
    EXPECT_EQ(across.shares[2], 100.0); // 100 x 4 / 4
    EXPECT_EQ(across.shares[3], 100.0); // 100 x 8 / 2, capped
}

} // namespace

namespace {

TEST_F(StatisticsTest, ChiSquareSmallExpectedValues) {
    // Three rows; column 3 (n 10 of N 40): expected values 2.5, 2.5 and 5
    // against 7.5, 7.5 and 15, so two of six are below 5 (2 > 6 / 5).
    const struct {
        int chi;
        bool computed;
    } cases[] = {{1, false}, {2, true}};
    for (const auto& c : cases) {
        StatsTable table;
        table.counts = {{5, 5}, {3, 7}, {2, 18}};
        table.Set("CHI", c.chi);
        table.Set("SHG", 0);
        Attach(table);
        ASSERT_EQ(TableStatistics(&table.part, 1), 0);
        EXPECT_EQ(Slot(table, 3, SlotChiSquare) != MissingReal, c.computed) << "CHI " << c.chi;
        EXPECT_EQ(Slot(table, 3, SlotChiSquareDf), 2.0);
        EXPECT_EQ(Slot(table, 3, SlotChiSquareProbability) != MissingReal, c.computed);
    }
}

TEST_F(StatisticsTest, TestsThatNeedARest) {
    // One data column is the whole of its total: no chi-square, no t test
    // against the rest; Mann-Whitney needs more than two cases.
    StatsTable table;
    table.scores = {1, 2};
    table.counts = {{1}, {1}};
    table.Set("CHI", 2);
    table.Set("MWW", 1);
    table.Set("AVG", 1);
    table.Set("TTV", 1);
    table.Set("SHG", 0);
    Attach(table);
    ASSERT_EQ(TableStatistics(&table.part, 1), 0);
    EXPECT_EQ(Slot(table, 3, SlotChiSquare), MissingReal);
    EXPECT_EQ(Slot(table, 3, SlotRestOrF), MissingReal);
    EXPECT_EQ(Slot(table, 3, SlotMannWhitneyZ), MissingReal);
    // An F of 0 has a probability of 1.
    EXPECT_EQ(IncompleteBeta(1.0, 5.0, 0.5), 1.0);
}

} // namespace
