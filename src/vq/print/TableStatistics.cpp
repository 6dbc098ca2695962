/*
 * Computes the statistics of one table part into one record per column position. TableStatistics
 * drives it: kind 1 resets the records, builds bases and score sums by fetching the rows (or reads
 * them ready-made from a statistics table), then derives means, tests, medians, modes and extreme
 * scores; kind 2 goes straight to the column tests. The sums must stand before the derived
 * figures, and means, medians, quantiles and modes skip a position without a positive weighted
 * base. The steps share the part's row buffers, which a fetch overwrites, so values are used
 * before the next row is fetched.
 */
#include "vq/print/TableStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/Messages.h"
#include "vq/host/Distributions.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/print/StatisticsGroups.h"

// With 5 columns and 3 overlap pairs this gives 14 positions: 1 to 11 are the main ones and 12 to
// 14 the pairs.
int StatisticsPositions(const StatisticsPart* part) {
    return part->columns + 6 + part->pairCount;
}

int MainPositions(const StatisticsPart* part) {
    return part->columns + 6;
}

// The marked value has its top and bottom 16 bits all set, which makes it a NaN; comparisons
// cannot find it, so its bits are tested first. The missing real is tested ahead of the negative
// case, so a negative missing real is still classed as empty. Any other NaN fails the comparisons
// and ends as class 0.
int CellValueClass(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & 0xFFFFu) == 0xFFFFu && (bits >> 48) == 0xFFFFu)
        return -3;
    if (value > 0.0)
        return 1;
    if (value == MissingReal)
        return -2;
    if (value < 0.0)
        return -1;
    return 0;
}

bool TakesPart(double value) {
    const int kind = CellValueClass(value);
    return kind >= -1 && kind <= 1;
}

// Groups hold label indexes, not column positions. Heading lines and the two totals (position 2 or
// less) are passed over, and the first data column opens a group even without its groupStart flag.
// Labels at positions 0, 2, 3, 4, 5 with groupStart on the last give the groups {2, 3} and {4}.
std::vector<ColumnGroup> ColumnGroups(const StatisticsPart* part) {
    std::vector<ColumnGroup> groups;
    if (part->columnLabels == nullptr)
        return groups;
    for (int i = 0; i < part->columnLabelCount; ++i) {
        const StatisticsColumnLabel& label = part->columnLabels[i];
        if (label.position <= 2)
            continue;
        if (groups.empty() || label.groupStart)
            groups.push_back(ColumnGroup{i, i, {}});
        groups.back().labels.push_back(i);
        groups.back().lastLabel = i;
    }
    return groups;
}

namespace {

// A positive TTT is enough by itself. Otherwise the matrix needs column labels, letters and an SHG
// of 1 to 9 or above 10; an SHG of exactly 10 does not ask for it.
bool WantTMatrix(const StatisticsPart* part) {
    const int shg = Setting(part, SetfmtSHG);
    if (Setting(part, SetfmtTTT) > 0)
        return true;
    return part->columnLabels != nullptr && part->letterFlag != 0 &&
           ((shg >= 1 && shg <= 9) || shg > 10);
}

void InitialiseRecords(StatisticsPart* part) {
    StatisticsRecord initial;
    for (int s = 0; s < StatisticsSlotCount; ++s)
        initial.slot[s] = MissingReal;
    // The base, sum and squares slots start at 0 because they are added to or may stay unset; the
    // other slots start as missing, so a statistic that is not computed reads as missing and not
    // as 0.
    for (int s : {0, 1, 2, 3, 4, 8})
        initial.slot[s] = 0.0;
    initial.marker = 0;
    part->records.assign(static_cast<size_t>(StatisticsPositions(part)), initial);
}

// MeanStatistics goes first because it fills the means and variances of the records. The matrix is
// empty when its memory could not be had, and then that one step is left out while the other tests
// still run.
void MeanTests(StatisticsPart* part, bool wantMatrix) {
    MeanStatistics(part);
    if (wantMatrix && !part->tMatrix.empty())
        TTestMatrix(part);
    MeanRestOrFTests(part);
    MeanTTests(part);
}

// Statistics tables hold n, the sum and the sum of squares in rows 2 to 4.
void StatisticsTableBases(StatisticsPart* part) {
    const int positions = StatisticsPositions(part);
    part->Fetch(part, 1, 2);
    for (int p = 1; p <= positions; ++p) {
        StatisticsRecord& r = Record(part, p);
        const double value = part->values[p - 1];
        if (TakesPart(value))
            r.slot[SlotWeightedBase] = value;
        if (ThreeValueCells(part) && Setting(part, SetfmtESS)) {
            const double size = part->effective[p - 1];
            const double squares = part->third[p - 1];
            r.slot[SlotUnweightedBase] = TakesPart(size) ? size : 0.0;
            r.slot[SlotSquaredWeights] = squares;
            // The effective size is n squared over the sum of squared weights, which replaces the
            // fetched size when both can be used: n = 100 with squares of 125 gives 10000 / 125 =
            // 80.
            if (squares > 0.0 && TakesPart(value))
                r.slot[SlotUnweightedBase] = value * value / squares;
        } else {
            if (TakesPart(part->second[p - 1]))
                r.slot[SlotUnweightedBase] = part->second[p - 1];
            if (TakesPart(value))
                r.slot[SlotSquaredWeights] = value;
        }
    }
    // Row 2 has been fully used by now, since these fetches overwrite the same buffers. Row 3 goes
    // to the sums and row 4 to the sums of squares; a value that takes no part leaves the 0 set at
    // the start.
    for (int row = 3; row <= 4; ++row) {
        part->Fetch(part, 1, row);
        for (int p = 1; p <= positions; ++p)
            if (TakesPart(part->values[p - 1]))
                Record(part, p).slot[row == 3 ? SlotSum : SlotSumOfSquares] = part->values[p - 1];
    }
}

// The distribution statistics walk the data rows once per position, each
// row through the statistics fetch, and stop where their answer is found.

// Index of the next data row after `from` (-1 for the first), or -1.
int NextDataRow(const StatisticsPart* part, int from) {
    for (int i = from + 1; i < part->rowCount; ++i)
        if (DataRow(part, i, part->rowScores))
            return i;
    return -1;
}

// Fetches the whole row to read one position, and so replaces whatever the buffers held before.
double FetchValue(StatisticsPart* part, int index, int position) {
    part->Fetch(part, 1, part->rows[index].tableRow);
    return part->values[position - 1];
}

// The grouped median or quantile of one position: the row where the running
// sum reaches the target, interpolated within the row's bounds; on an exact
// hit the midpoint between its upper bound and the next positive row's lower.
double GroupedQuantile(StatisticsPart* part, int position, double target) {
    double running = 0.0;
    for (int i = NextDataRow(part, -1); i >= 0; i = NextDataRow(part, i)) {
        const double v = FetchValue(part, i, position);
        const double s0 = running;
        const double s1 = TakesPart(v) ? s0 + v : s0;
        running = s1;
        if (s1 < target)
            continue;
        const StatisticsRowLabel& row = part->rows[i];
        if (s1 > target) {
            if (row.lower == MissingReal || row.upper == MissingReal)
                return MissingReal;
            // Here s0 is below the target and s1 above it, so v is positive and can be divided by.
            // With rows 0-10 holding 4 and 10-20 holding 6, target 5 gives (5 - 4) / 6 * 10 + 10 =
            // 11.67.
            return (target - s0) / v * (row.upper - row.lower) + row.lower;
        }
        // Rows without a positive value are passed over, so the gap is bridged to the next filled
        // row. With 5 in a row bounded 0-9 and 5 in the next, 10-19, target 5 gives (9 + 10) / 2 =
        // 9.5.
        for (int j = NextDataRow(part, i); j >= 0; j = NextDataRow(part, j)) {
            if (CellValueClass(FetchValue(part, j, position)) != 1)
                continue;
            if (row.upper == MissingReal || part->rows[j].lower == MissingReal)
                return MissingReal;
            return (row.upper + part->rows[j].lower) / 2.0;
        }
        return MissingReal;
    }
    return MissingReal;
}

// A tie for the highest value leaves the mode missing, and a higher value found later cancels the
// tie. Values 3, 3, 5 give the third row's score; 5, 5, 3 give none.
void ModeStatistics(StatisticsPart* part) {
    const int main = MainPositions(part);
    for (int p = 1; p <= main; ++p) {
        StatisticsRecord& r = Record(part, p);
        if (!(r.slot[SlotWeightedBase] > 0.0))
            continue;
        bool found = false, tied = false;
        double best = 0.0, score = MissingReal;
        for (int i = NextDataRow(part, -1); i >= 0; i = NextDataRow(part, i)) {
            const double v = FetchValue(part, i, p);
            if (!TakesPart(v))
                continue;
            if (!found || v > best) {
                found = true;
                tied = false;
                best = v;
                score = part->rows[i].score;
            } else if (v == best) {
                tied = true;
            }
        }
        if (found && !tied)
            r.slot[SlotMode] = score;
    }
}

// The score of the first (or, from the end, the last) data row whose value
// takes part and is not zero.
void ExtremeScore(StatisticsPart* part, bool fromEnd, int slot) {
    // No scores are compared: the rows are taken in label order, so the result is the lowest or
    // highest score as far as the labels ascend by score. The row order is gathered once and
    // reused for the positions.
    std::vector<int> order;
    for (int i = NextDataRow(part, -1); i >= 0; i = NextDataRow(part, i))
        order.push_back(i);
    if (fromEnd)
        std::reverse(order.begin(), order.end());
    const int main = MainPositions(part);
    for (int p = 1; p <= main; ++p)
        for (int i : order) {
            const double v = FetchValue(part, i, p);
            if (TakesPart(v) && v != 0.0) {
                Record(part, p).slot[slot] = part->rows[i].score;
                break;
            }
        }
}

} // namespace

void RowStatistics(StatisticsPart* part) {
    if (part->rowCount <= 0)
        return;
    const int positions = StatisticsPositions(part);
    // The sums are cleared here as well, so that a repeated call does not add to the earlier
    // totals.
    for (int p = 1; p <= positions; ++p)
        for (int s = 0; s <= 4; ++s)
            Record(part, p).slot[s] = 0.0;
    const bool three = ThreeValueCells(part);
    for (int i = 0; i < part->rowCount; ++i) {
        if (!DataRow(part, i, part->rowScores))
            continue;
        const StatisticsRowLabel& row = part->rows[i];
        // A row without a score still counts in the bases but adds to neither score sum.
        const bool scored = part->rowScores && row.score != MissingReal;
        part->Fetch(part, 1, row.tableRow);
        for (int p = 1; p <= positions; ++p) {
            const double v = part->values[p - 1];
            if (!TakesPart(v))
                continue;
            StatisticsRecord& r = Record(part, p);
            r.slot[SlotWeightedBase] += v;
            r.slot[SlotUnweightedBase] += part->second[p - 1];
            if (three)
                r.slot[SlotSquaredWeights] += part->third[p - 1];
            if (scored) {
                r.slot[SlotSum] += row.score * v;
                r.slot[SlotSumOfSquares] += row.score * row.score * v;
            }
        }
    }
    // Effective sizes of rows cannot simply be added, so the sum is replaced once the totals are
    // complete. A weighted base of 50 with squared weights of 25 gives 2500 / 25 = 100.
    if (three && Setting(part, SetfmtESS))
        for (int p = 1; p <= positions; ++p) {
            StatisticsRecord& r = Record(part, p);
            if (r.slot[SlotSquaredWeights] > 0.0)
                r.slot[SlotUnweightedBase] = r.slot[SlotWeightedBase] * r.slot[SlotWeightedBase] /
                                             r.slot[SlotSquaredWeights];
        }
}

// With scale 1, n = 10, a sum of 30 and squares of 100, the mean is 3, the squares about it 100 -
// 900 / 10 = 10, the variance 10 / 9 = 1.11 and, for 10 unweighted cases, the standard error 0.33.
// The scale cancels out of the mean but lowers n in the variance.
void MeanStatistics(StatisticsPart* part) {
    part->scoreStatisticsDone = 1;
    const int positions = StatisticsPositions(part);
    const double v = part->scale;
    for (int p = 1; p <= positions; ++p) {
        StatisticsRecord& r = Record(part, p);
        const double n = r.slot[SlotWeightedBase];
        if (!(n > 0.0))
            continue;
        r.slot[SlotMean] = r.slot[SlotSum] / n;
        const double scaledN = n / v;
        const double scaledSum = r.slot[SlotSum] / v;
        // POP divides by the scaled n, treating the cases as the whole population. If the divisor
        // is not positive, as for n = 1 without POP, the mean stands and the spread stays missing.
        const double df = Setting(part, SetfmtPOP) ? scaledN : scaledN - 1.0;
        if (!(df > 0.0))
            continue;
        const double squares = r.slot[SlotSumOfSquares] / v - scaledSum * scaledSum / scaledN;
        r.slot[SlotSquaresAboutMean] = squares;
        // Equal scores give 0 here, and rounding can bring it just below. The spread is then
        // exactly 0, and the mean over its error stays missing because it would divide by 0.
        if (!(squares > 0.0)) {
            r.slot[SlotVariance] = r.slot[SlotStandardDeviation] = 0.0;
            r.slot[SlotErrorVariance] = r.slot[SlotStandardError] = 0.0;
            continue;
        }
        r.slot[SlotVariance] = squares / df;
        r.slot[SlotStandardDeviation] = std::sqrt(r.slot[SlotVariance]);
        const double unweighted = r.slot[SlotUnweightedBase];
        if (unweighted >= 1.0) {
            r.slot[SlotErrorVariance] = r.slot[SlotVariance] / unweighted;
            r.slot[SlotStandardError] = std::sqrt(r.slot[SlotErrorVariance]);
            if (Setting(part, SetfmtMSE) > 0) {
                r.slot[SlotMeanOverError] = r.slot[SlotMean] / r.slot[SlotStandardError];
                r.slot[SlotMeanOverErrorProbability] =
                    StudentTProbability(std::fabs(r.slot[SlotMeanOverError]), unweighted - 1.0);
            }
        }
    }
}

void MedianStatistics(StatisticsPart* part) {
    const int main = MainPositions(part);
    for (int p = 1; p <= main; ++p) {
        StatisticsRecord& r = Record(part, p);
        if (r.slot[SlotWeightedBase] > 0.0)
            r.slot[SlotMedian] = GroupedQuantile(part, p, r.slot[SlotWeightedBase] / 2.0);
    }
}

// Quantile k has its target at n * k / ile and goes to slot 25 + k: ILE 4 fills slots 26 to 28
// with the quartiles.
void QuantileStatistics(StatisticsPart* part) {
    const int ile = Setting(part, SetfmtILE);
    const int main = MainPositions(part);
    for (int p = 1; p <= main; ++p) {
        StatisticsRecord& r = Record(part, p);
        if (!(r.slot[SlotWeightedBase] > 0.0))
            continue;
        for (int k = 1; k <= ile - 1; ++k)
            r.slot[SlotFirstQuantile - 1 + k] =
                GroupedQuantile(part, p, r.slot[SlotWeightedBase] * k / ile);
    }
}

int TableStatistics(StatisticsPart* part, int kind) {
    if (kind == 2) {
        ColumnTests(part);
        return 0;
    }
    if (kind != 1)
        return 0;
    try {
        InitialiseRecords(part);
    } catch (const std::bad_alloc&) {
        // Without records no later step could run, so this is the one failure that returns -1; a
        // missing t-test matrix below gives a message and the work goes on.
        part->records.clear();
        RunMessageText(part->owner, MsgOutOfMemory, "print row stats buffer", MB_ICONWARNING);
        return -1;
    }
    const bool wantMatrix = WantTMatrix(part);
    part->tMatrix.clear();
    part->ksMatrix.clear();
    part->rowTests.reset();
    if (wantMatrix) {
        // The matrix is square over the main positions, so 10 columns need 16 * 16 = 256 entries.
        const size_t m = static_cast<size_t>(MainPositions(part));
        try {
            part->tMatrix.assign(m * m, TestMatrixEntry{MissingReal, MissingReal});
        } catch (const std::bad_alloc&) {
            part->tMatrix.clear();
            RunMessageText(part->owner, MsgOutOfMemory, "print t-test matrix buffer",
                           MB_ICONWARNING);
        }
    }
    if (part->tableKind == 2) {
        StatisticsTableBases(part);
        MeanTests(part, wantMatrix);
        return 0;
    }
    const bool distribution = part->distributionTestsWanted != 0;
    // Row bounds or distribution tests need the bases too, so the rows are summed even when they
    // carry no scores.
    if (part->rowScores || part->rowLower || part->rowUpper || distribution)
        RowStatistics(part);
    if (part->rowScores && part->scoreStatisticsWanted != 0)
        MeanTests(part, wantMatrix);
    if (!distribution)
        return 0;
    if (Setting(part, SetfmtCHI))
        ChiSquareTest(part);
    if (Setting(part, SetfmtKST)) {
        if (Setting(part, SetfmtSHG) < 0)
            KsTestMatrix(part);
        else
            KolmogorovSmirnovTest(part);
    }
    if (Setting(part, SetfmtMWW))
        MannWhitneyTest(part);
    if (!part->rowScores)
        return 0;
    if (Setting(part, SetfmtMED))
        MedianStatistics(part);
    const int ile = Setting(part, SetfmtILE);
    // The limit protects the record: ILE 100 makes 99 quantiles, the last in slot 25 + 99 = 124,
    // which is the final one of the 125.
    if (ile >= 2 && ile <= 100)
        QuantileStatistics(part);
    if (Setting(part, SetfmtMOD))
        ModeStatistics(part);
    if (Setting(part, SetfmtILL))
        ExtremeScore(part, false, SlotLowestScore);
    if (Setting(part, SetfmtILH))
        ExtremeScore(part, true, SlotHighestScore);
    return 0;
}
