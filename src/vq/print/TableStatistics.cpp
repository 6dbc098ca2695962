#include "vq/print/TableStatistics.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/Messages.h"
#include "vq/host/Distributions.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/print/StatisticsGroups.h"

int StatisticsPositions(const StatisticsPart* part) {
    return part->columns + 6 + part->pairCount;
}

int MainPositions(const StatisticsPart* part) {
    return part->columns + 6;
}

int CellValueClassOf(double value) {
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
    const int kind = CellValueClassOf(value);
    return kind >= -1 && kind <= 1;
}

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
    for (int s : {0, 1, 2, 3, 4, 8})
        initial.slot[s] = 0.0;
    initial.marker = 0;
    part->records.assign(static_cast<size_t>(StatisticsPositions(part)), initial);
}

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
            if (squares > 0.0 && TakesPart(value))
                r.slot[SlotUnweightedBase] = value * value / squares;
        } else {
            if (TakesPart(part->second[p - 1]))
                r.slot[SlotUnweightedBase] = part->second[p - 1];
            if (TakesPart(value))
                r.slot[SlotSquaredWeights] = value;
        }
    }
    for (int row = 3; row <= 4; ++row) {
        part->Fetch(part, 1, row);
        for (int p = 1; p <= positions; ++p)
            if (TakesPart(part->values[p - 1]))
                Record(part, p).slot[row == 3 ? SlotSum : SlotSumOfSquares] = part->values[p - 1];
    }
}

// Mode, lowest and highest score of every main position.
void ScoreExtremes(StatisticsPart* part) {
    const int main = MainPositions(part);
    const bool mode = Setting(part, SetfmtMOD) != 0;
    const bool lowest = Setting(part, SetfmtILL) != 0;
    const bool highest = Setting(part, SetfmtILH) != 0;
    if (!mode && !lowest && !highest)
        return;
    std::vector<double> best(main, 0.0), bestScore(main, MissingReal);
    std::vector<char> found(main, 0), tied(main, 0), low(main, 0);
    std::vector<double> high(main, MissingReal);
    for (int i = 0; i < part->rowCount; ++i) {
        if (!DataRow(part, i, part->rowScores))
            continue;
        const double score = part->rows[i].score;
        part->Fetch(part, 1, part->rows[i].tableRow);
        for (int p = 1; p <= main; ++p) {
            const double v = part->values[p - 1];
            if (!TakesPart(v))
                continue;
            if (!found[p - 1] || v > best[p - 1]) {
                found[p - 1] = 1;
                best[p - 1] = v;
                bestScore[p - 1] = score;
                tied[p - 1] = 0;
            } else if (v == best[p - 1]) {
                tied[p - 1] = 1;
            }
            if (v != 0.0) {
                if (!low[p - 1]) {
                    low[p - 1] = 1;
                    if (lowest)
                        Record(part, p).slot[SlotLowestScore] = score;
                }
                high[p - 1] = score;
            }
        }
    }
    for (int p = 1; p <= main; ++p) {
        StatisticsRecord& r = Record(part, p);
        if (mode && r.slot[SlotWeightedBase] > 0.0 && found[p - 1] && !tied[p - 1])
            r.slot[SlotMode] = bestScore[p - 1];
        if (highest)
            r.slot[SlotHighestScore] = high[p - 1];
    }
}

// The grouped median or quantile of every main position with n above 0:
// target fraction = share of n.
void GroupedQuantiles(StatisticsPart* part, double share, int slot) {
    const int main = MainPositions(part);
    std::vector<double> target(main), running(main, 0.0);
    std::vector<char> state(main, 0); // 0 walking, 1 done, 2 waiting for the next positive row
    std::vector<double> waitingUpper(main, MissingReal);
    for (int p = 1; p <= main; ++p) {
        const double n = Record(part, p).slot[SlotWeightedBase];
        target[p - 1] = n * share;
        if (!(n > 0.0))
            state[p - 1] = 1;
    }
    for (int i = 0; i < part->rowCount; ++i) {
        if (!DataRow(part, i, part->rowScores))
            continue;
        const StatisticsRowLabel& row = part->rows[i];
        part->Fetch(part, 1, row.tableRow);
        for (int p = 1; p <= main; ++p) {
            const double v = part->values[p - 1];
            if (state[p - 1] == 2) {
                if (CellValueClassOf(v) == 1) {
                    if (waitingUpper[p - 1] != MissingReal && row.lower != MissingReal)
                        Record(part, p).slot[slot] = (waitingUpper[p - 1] + row.lower) / 2.0;
                    state[p - 1] = 1;
                }
                continue;
            }
            if (state[p - 1] != 0)
                continue;
            const double s0 = running[p - 1];
            const double s1 = TakesPart(v) ? s0 + v : s0;
            running[p - 1] = s1;
            const double t = target[p - 1];
            if (s1 < t)
                continue;
            if (s1 > t) {
                if (row.lower != MissingReal && row.upper != MissingReal)
                    Record(part, p).slot[slot] = (t - s0) / v * (row.upper - row.lower) + row.lower;
                state[p - 1] = 1;
            } else {
                waitingUpper[p - 1] = row.upper;
                state[p - 1] = 2;
            }
        }
    }
}

} // namespace

void RowStatistics(StatisticsPart* part) {
    if (part->rowCount <= 0)
        return;
    const int positions = StatisticsPositions(part);
    for (int p = 1; p <= positions; ++p)
        for (int s = 0; s <= 4; ++s)
            Record(part, p).slot[s] = 0.0;
    const bool three = ThreeValueCells(part);
    for (int i = 0; i < part->rowCount; ++i) {
        if (!DataRow(part, i, part->rowScores))
            continue;
        const StatisticsRowLabel& row = part->rows[i];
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
    if (three && Setting(part, SetfmtESS))
        for (int p = 1; p <= positions; ++p) {
            StatisticsRecord& r = Record(part, p);
            if (r.slot[SlotSquaredWeights] > 0.0)
                r.slot[SlotUnweightedBase] =
                    r.slot[SlotWeightedBase] * r.slot[SlotWeightedBase] / r.slot[SlotSquaredWeights];
        }
}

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
        const double df = Setting(part, SetfmtPOP) ? scaledN : scaledN - 1.0;
        if (!(df > 0.0))
            continue;
        const double squares = r.slot[SlotSumOfSquares] / v - scaledSum * scaledSum / scaledN;
        r.slot[SlotSquaresAboutMean] = squares;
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
    GroupedQuantiles(part, 0.5, SlotMedian);
}

void QuantileStatistics(StatisticsPart* part) {
    const int ile = Setting(part, SetfmtILE);
    for (int k = 1; k <= ile - 1; ++k)
        GroupedQuantiles(part, static_cast<double>(k) / ile, SlotFirstQuantile - 1 + k);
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
        part->records.clear();
        RunMessageText(part->owner, MsgOutOfMemory, "print row stats buffer", MB_ICONWARNING);
        return -1;
    }
    const bool wantMatrix = WantTMatrix(part);
    part->tMatrix.clear();
    if (wantMatrix) {
        const size_t m = static_cast<size_t>(MainPositions(part));
        try {
            part->tMatrix.assign(m * m, TestMatrixEntry{MissingReal, MissingReal});
        } catch (const std::bad_alloc&) {
            part->tMatrix.clear();
            RunMessageText(part->owner, MsgOutOfMemory, "print t-test matrix buffer", MB_ICONWARNING);
        }
    }
    if (part->tableKind == 2) {
        StatisticsTableBases(part);
        MeanTests(part, wantMatrix);
        return 0;
    }
    const bool distribution = part->distributionTestsWanted != 0;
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
    if (ile >= 2 && ile <= 100)
        QuantileStatistics(part);
    ScoreExtremes(part);
    return 0;
}
