// Chi-square, Kolmogorov-Smirnov and Mann-Whitney tests of the data columns
// against the rest of the sample or within their column groups.
#include <cmath>

#include "core/Messages.h"
#include "vq/host/Distributions.h"
#include "vq/host/RunMessages.h"
#include "vq/print/StatisticsGroups.h"

namespace {

// A data column's label indexes in label order (position above 2).
std::vector<int> DataColumns(const StatisticsPart* part) {
    // The result holds indexes into columnLabels, not positions, so callers go through
    // columnLabels[label].position. A part without labels gives an empty list and the tests do
    // nothing.
    std::vector<int> columns;
    if (part->columnLabels == nullptr)
        return columns;
    for (int i = 0; i < part->columnLabelCount; ++i)
        if (part->columnLabels[i].position > 2)
            columns.push_back(i);
    return columns;
}

// Positions of the data columns whose weighted base is above 0.
std::vector<int> ColumnsWithBase(StatisticsPart* part) {
    std::vector<int> positions;
    for (int label : DataColumns(part)) {
        const int p = part->columnLabels[label].position;
        // A base of 0 or less is left out because the tests that use this list divide by it.
        if (Record(part, p).slot[SlotWeightedBase] > 0.0)
            positions.push_back(p);
    }
    return positions;
}

// A value that takes no part counts as 0, so its cell still stands in the chi-square table with
// its expected count.
double ValueOrZero(double v) {
    return TakesPart(v) ? v : 0.0;
}

bool NotNegative(double v) {
    const int kind = CellValueClass(v);
    return kind == 0 || kind == 1;
}

// Walks the data rows for one column position, calling visit(T, v) for
// every row with a positive row total T and a column value v that is not
// negative.
template <class Visit> void WalkColumnRows(StatisticsPart* part, int position, Visit visit) {
    // Rows are visited in the part's own order. The callers keep running sums across the calls, so
    // another order would change their results.
    for (int i = 0; i < part->rowCount; ++i) {
        if (!DataRow(part, i, part->ownScores))
            continue;
        // Fetch leaves the row's figures in part->values. Positions count from 1 there, hence
        // index 0 for the row total and position - 1 for the column.
        part->Fetch(part, 1, part->rows[i].tableRow);
        const double T = part->values[0];
        const double v = part->values[position - 1];
        if (CellValueClass(T) == 1 && NotNegative(v))
            visit(T, v);
    }
}

// M (|ad - bc| - M/2)^2 / ((a+b)(c+d)(a+c)(b+d)), not clamped at zero;
// missing when a margin is empty.
double YatesChiSquare(double a, double b, double c, double d) {
    // With a=10, b=20, c=30, d=40: M is 100, |ad - bc| is 200, less M/2 leaves 150, and 100 * 150
    // * 150 / (30 * 70 * 40 * 60) gives about 0.446.
    const double m = a + b + c + d;
    const double margins = (a + b) * (c + d) * (a + c) * (b + d);
    if (margins == 0.0)
        return MissingReal;
    const double diff = std::fabs(a * d - b * c) - m / 2.0;
    return m * diff * diff / margins;
}

// Tests each data column against the rest of the sample in a table of two columns, the rest being
// row total minus column value. The result goes into the column's own record.
void ChiSquareUngrouped(StatisticsPart* part) {
    const double N = Record(part, 1).slot[SlotWeightedBase];
    for (int label : DataColumns(part)) {
        const int a = part->columnLabels[label].position;
        StatisticsRecord& r = Record(part, a);
        const double n = r.slot[SlotWeightedBase];
        // A column that holds the whole sample has no rest to compare with, and one without a base
        // has nothing to compare. Their slots are left as they are.
        if (!(n > 0.0 && n < N))
            continue;
        double chi = 0.0;
        // j counts the rows with a positive total, small the cells whose expected count is below
        // 5.
        int j = 0, small = 0;
        double first[4] = {0, 0, 0, 0};
        for (int i = 0; i < part->rowCount; ++i) {
            if (!DataRow(part, i, part->ownScores))
                continue;
            part->Fetch(part, 1, part->rows[i].tableRow);
            const double T = part->values[0];
            if (CellValueClass(T) != 1)
                continue;
            ++j;
            const double o1 = ValueOrZero(part->values[a - 1]);
            const double o2 = T - o1;
            // Expected counts share out the row total by the bases: with T=40, N=200 and n=50 the
            // column expects 10 and the rest 30.
            const double e1 = T / N * n;
            const double e2 = (N - n) * T / N;
            for (const auto& [o, e] : {std::pair{o1, e1}, std::pair{o2, e2}}) {
                if (e < 5.0)
                    ++small;
                // A cell expecting less than 1 adds nothing to the sum, which also keeps a zero
                // from becoming the divisor. It has still been counted as small.
                if (e >= 1.0)
                    chi += (o - e) * (o - e) / e;
            }
            // The first two rows are kept because it is not known until the loop ends whether the
            // table has just two rows and needs the Yates form.
            if (j <= 2) {
                first[(j - 1) * 2] = o1;
                first[(j - 1) * 2 + 1] = o2;
            }
        }
        r.slot[SlotChiSquareDf] = j - 1;
        // For a table of two by two the sum gathered above is dropped and replaced by the Yates
        // value. The check for small cells does not apply to it.
        if (j == 2) {
            chi = YatesChiSquare(first[0], first[1], first[2], first[3]);
        } else if (Setting(part, SetfmtCHI) == 1 && small * 5 > 2 * j) {
            // The table has 2 * j cells, and more than a fifth of them are small. With 5 rows, 2
            // small cells of 10 still pass and 3 make the result missing.
            r.slot[SlotChiSquare] = MissingReal;
            continue;
        }
        r.slot[SlotChiSquare] = chi;
        if (chi != MissingReal)
            r.slot[SlotChiSquareProbability] = ChiSquareProbability(chi, j - 1);
    }
}

// Tests the columns of a group against one another, without the rest of the sample. One result
// serves the whole group and goes into the record of its first column.
void ChiSquareGrouped(StatisticsPart* part) {
    for (const ColumnGroup& group : ColumnGroups(part)) {
        if (group.labels.size() < 2)
            continue;
        std::vector<int> positions;
        int k = 0;
        double S = 0.0;
        for (int label : group.labels) {
            const int p = part->columnLabels[label].position;
            positions.push_back(p);
            const double n = Record(part, p).slot[SlotWeightedBase];
            // Columns without a base stay out of k and S, and so out of the degrees of freedom and
            // the expected counts.
            if (n > 0.0) {
                ++k;
                S += n;
            }
        }
        if (k < 2 || !(S > 0.0))
            continue;
        // The first label's record takes the result even when that column has no base itself.
        StatisticsRecord& f = Record(part, positions.front());
        double chi = 0.0;
        int small = 0, r = 0, taken = 0;
        double corner[2][2] = {{0, 0}, {0, 0}}; // [row][column]
        for (int q : positions) {
            const double nq = Record(part, q).slot[SlotWeightedBase];
            if (!(nq > 0.0))
                continue;
            // The row count starts again for each column. Whether a row counts depends on the sum
            // over the whole group, not on q, so each pass ends with the same r.
            r = 0;
            for (int i = 0; i < part->rowCount; ++i) {
                if (!DataRow(part, i, part->ownScores))
                    continue;
                part->Fetch(part, 1, part->rows[i].tableRow);
                // The row total here is the sum over the group's columns, since the total in
                // position 1 covers the whole sample.
                double G = 0.0;
                for (int g : positions)
                    G += ValueOrZero(part->values[g - 1]);
                if (!(G > 0.0))
                    continue;
                ++r;
                const double O = ValueOrZero(part->values[q - 1]);
                // The row's group sum is shared out by the column's base: G=30, S=120 and nq=40
                // expect 10.
                const double E = G / S * nq;
                if (E < 5.0)
                    ++small;
                if (E >= 1.0)
                    chi += (O - E) * (O - E) / E;
                // taken is the number of columns with a base already done, so the corner is filled
                // from the first two of those, not from the first two labels.
                if (taken < 2 && r <= 2)
                    corner[r - 1][taken] = O;
            }
            ++taken;
        }
        const double df = static_cast<double>(r - 1) * (k - 1);
        f.slot[SlotChiSquareDf] = df;
        // One degree of freedom means exactly two rows and two columns with a base, so all four
        // corner cells have been filled.
        if (df == 1.0) {
            chi = YatesChiSquare(corner[0][0], corner[0][1], corner[1][0], corner[1][1]);
        } else if (Setting(part, SetfmtCHI) == 1 && small * 5 > r * k) {
            f.slot[SlotChiSquare] = MissingReal;
            continue;
        }
        f.slot[SlotChiSquare] = chi;
        if (chi != MissingReal)
            f.slot[SlotChiSquareProbability] = ChiSquareProbability(chi, df);
    }
}

} // namespace

// Turns z into a step of significance, not an exact probability. The limits are tried from the
// highest down and must be exceeded: 1.37 gives 0.05, while 1.36 itself gives 0.1.
double KsLadder(double z) {
    if (z > 1.95)
        return 0.001;
    if (z > 1.73)
        return 0.005;
    if (z > 1.63)
        return 0.01;
    if (z > 1.48)
        return 0.025;
    if (z > 1.36)
        return 0.05;
    if (z > 1.22)
        return 0.1;
    return 1.0;
}

void ChiSquareTest(StatisticsPart* part) {
    if (part->columnLabels == nullptr)
        return;
    const int shg = Setting(part, SetfmtSHG);
    // With SHG 0 or 10 each column is tested against the rest of the sample, with another value
    // inside its column group.
    if (shg == 0 || shg == 10)
        ChiSquareUngrouped(part);
    else
        ChiSquareGrouped(part);
}

// Adds up the column and the rest of the sample row by row and takes the greatest gap between
// their cumulative shares as D.
void KolmogorovSmirnovTest(StatisticsPart* part) {
    const double N = Record(part, 1).slot[SlotWeightedBase];
    if (!(N > 0.0))
        return;
    for (int a : ColumnsWithBase(part)) {
        StatisticsRecord& r = Record(part, a);
        const double n = r.slot[SlotWeightedBase];
        double D = 0.0;
        const double R = N - n;
        double rest = 0.0, column = 0.0;
        WalkColumnRows(part, a, [&](double T, double v) {
            rest += T - v;
            column += v;
            if (R > 0.0)
                D = std::fmax(D, std::fabs(rest / R - column / n));
        });
        r.slot[SlotKsDifference] = D;
        // With N=200 and n=50 the root is about 0.163, so D=0.25 gives z of about 1.53 and a
        // probability of 0.025. Without a rest, D stays 0 and no probability is written.
        if (R * n > 0.0)
            r.slot[SlotKsProbability] = KsLadder(D / std::sqrt(N / (R * n)));
    }
}

// Compares the columns of each group pair by pair and fills a square matrix indexed by position.
// Returns -1 when there is no memory for it, otherwise 0.
int KsTestMatrix(StatisticsPart* part) {
    const size_t m = static_cast<size_t>(MainPositions(part));
    try {
        // Every entry starts as missing, and the diagonal and pairs that share no group stay so.
        part->ksMatrix.assign(m * m, TestMatrixEntry{MissingReal, MissingReal});
    } catch (const std::bad_alloc&) {
        part->ksMatrix.clear();
        RunMessageText(part->owner, MsgOutOfMemory, "print KS test matrix buffer", MB_ICONWARNING);
        return -1;
    }
    for (const ColumnGroup& group : ColumnGroups(part)) {
        if (group.labels.size() < 2)
            continue;
        for (int rl : group.labels)
            for (int cl : group.labels) {
                if (rl == cl)
                    continue;
                const int rp = part->columnLabels[rl].position;
                const int cp = part->columnLabels[cl].position;
                // Two labels may stand for the same position, and a position beyond m would fall
                // outside the matrix.
                if (rp == cp || rp > static_cast<int>(m) || cp > static_cast<int>(m))
                    continue;
                TestMatrixEntry& entry = part->ksMatrix[(rp - 1) * m + (cp - 1)];
                double D = 0.0;
                const double nr = Record(part, rp).slot[SlotWeightedBase];
                const double nc = Record(part, cp).slot[SlotWeightedBase];
                // A pair in which one column has no base keeps the statistic 0 and a missing
                // probability.
                entry.statistic = D;
                if (!(nr > 0.0 && nc > 0.0))
                    continue;
                double cr = 0.0, cc = 0.0;
                for (int i = 0; i < part->rowCount; ++i) {
                    if (!DataRow(part, i, part->ownScores))
                        continue;
                    part->Fetch(part, 1, part->rows[i].tableRow);
                    const double vr = part->values[rp - 1];
                    const double vc = part->values[cp - 1];
                    // A row counts when both columns have a usable value, so the two running sums
                    // cover the same rows.
                    if (!NotNegative(vr) || !NotNegative(vc))
                        continue;
                    cr += vr;
                    cc += vc;
                    D = std::fmax(D, std::fabs(cr / nr - cc / nc));
                }
                entry.statistic = D;
                entry.probability = KsLadder(D / std::sqrt((nr + nc) / (nr * nc)));
            }
    }
    return 0;
}

// Treats each row as one group of tied ranks, sums the ranks of the column and compares them with
// what its share of the sample would give. The test needs N above 2, as N - 2 is passed on for the
// probability.
void MannWhitneyTest(StatisticsPart* part) {
    const double N = Record(part, 1).slot[SlotWeightedBase];
    if (!(N > 2.0))
        return;
    for (int a : ColumnsWithBase(part)) {
        StatisticsRecord& r = Record(part, a);
        const double n = r.slot[SlotWeightedBase];
        double W = 0.0, B = 0.0, U = 0.0;
        WalkColumnRows(part, a, [&](double T, double v) {
            // The mid-rank of the row's tie group times the column's count.
            W += (T / 2.0 + 0.5 + B) * v;
            // B holds the totals of the rows before this one and may grow only after W has used
            // it. Rows of 4 and 6 have the mid-ranks 2.5 and 7.5.
            B += T;
            if (T > 1.0)
                U += (T * T * T - T) / 12.0;
        });
        // Takes off the rank sum expected without a difference, then moves W half a unit towards
        // zero. What lies within half a unit becomes 0.
        W -= (N + 1.0) * n / 2.0;
        if (W >= 0.5)
            W -= 0.5;
        else if (W <= -0.5)
            W += 0.5;
        else
            W = 0.0;
        // c is 0 when the column is the whole sample, and f below is 0 when a single row holds it
        // all. Either would make the divisor zero, so no result is written.
        const double c = (N - n) * n / ((N - 1.0) * N);
        if (c == 0.0)
            continue;
        const double f = (N * N * N - N) / 12.0 - U;
        if (f == 0.0)
            continue;
        const double z = W / std::sqrt(f * c);
        // z keeps its sign, positive when the column lies towards the later rows. The probability
        // is taken from its size alone.
        r.slot[SlotMannWhitneyZ] = z;
        r.slot[SlotMannWhitneyProbability] = StudentTProbability(std::fabs(z), N - 2.0);
    }
}
