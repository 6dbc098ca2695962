// t tests and F tests of the means of scored rows, and the mean markers.
#include <cmath>

#include "core/NumberTexts.h"
#include "vq/host/Distributions.h"
#include "vq/host/RunLog.h"
#include "vq/print/StatisticsGroups.h"

namespace {

// Compares exactly with MissingReal, so a value of zero counts as present; the tests below tell a
// statistic of 0 from one that was not worked out.
bool Present(double value) {
    return value != MissingReal;
}

// These cell kinds make TTestMatrix divide its pooled squares by a weighted figure instead of by
// the unweighted degrees of freedom.
bool TwoOrThreeValues(const StatisticsPart* part) {
    return part->cellKind == 2 || part->cellKind == 4 || part->cellKind == 5;
}

// Writes the value and its probability as a pair. The counter is the one handed to
// MayLogTestValue, and it moves once per pair, so a test counts as one towards what that check
// allows.
void LogMeanTest(StatisticsPart* part, const char* first, double t, const char* second,
                 double probability) {
    if (!MayLogTestValue(part, part->loggedMeanTests))
        return;
    RunLogReal(part->vq, LogDetail, first, t);
    RunLogReal(part->vq, LogDetail, second, probability);
    ++*part->loggedMeanTests;
}

// Each column's mean against the rest of its total.
void RestTests(StatisticsPart* part) {
    // The weighted bases, sums and sums of squares are divided by this scale before use, while
    // means, error variances and unweighted bases are used as stored.
    const double v = part->scale;
    const bool welch = Setting(part, SetfmtTTV) == 2;
    const bool effective = ThreeValueCells(part) && Setting(part, SetfmtESS);
    // Position 1 is the total until a label at position 2 or one with a total mark turns up. From
    // there on that column is the total for the labels after it, so the order of the labels
    // decides which total a column is tested against.
    int total = 1;
    for (int i = 0; i < part->columnLabelCount; ++i) {
        const StatisticsColumnLabel& label = part->columnLabels[i];
        if (label.position <= 0)
            continue;
        if (label.position == 2 || label.totalMark) {
            total = label.position;
            continue;
        }
        // The rest is found by taking the column's sums from the total's, so the column must be
        // part of that total. Only the column's record is written; the total's slots stay as they
        // are for the columns that follow.
        const StatisticsRecord& T = Record(part, total);
        StatisticsRecord& C = Record(part, label.position);
        const double nT = T.slot[SlotWeightedBase], nC = C.slot[SlotWeightedBase];
        // The negated comparisons also turn away a base that is not a number, which a plain "<= 0"
        // would let through.
        if (!(nT > 0.0) || !Present(T.slot[SlotErrorVariance]) || !(nC > 0.0) ||
            !Present(C.slot[SlotErrorVariance]))
            continue;
        double nRest;
        if (effective) {
            const double squares = T.slot[SlotSquaredWeights] - C.slot[SlotSquaredWeights];
            if (!(T.slot[SlotSquaredWeights] > 0.0) || !(squares > 0.0))
                continue;
            // Effective base of the rest: the squared sum of weights over the sum of squared
            // weights. A weighted rest of 60 with squared weights of 90 counts as 3600 / 90 = 40
            // respondents.
            nRest = (nT - nC) * (nT - nC) / squares;
        } else {
            nRest = T.slot[SlotUnweightedBase] - C.slot[SlotUnweightedBase];
        }
        const double n = (nT - nC) / v;
        const double sum = (T.slot[SlotSum] - C.slot[SlotSum]) / v;
        // More than one is needed because the variance below divides by n - 1 and the pooled form
        // by the two bases less 2.
        if (!(n > 1.0) || !(nRest > 0.0))
            continue;
        // Squares of the rest about its own mean. With n = 60, a sum of 120 and a sum of squares
        // of 300 this is 300 - 14400 / 60 = 60.
        const double squaresRest =
            (T.slot[SlotSumOfSquares] - C.slot[SlotSumOfSquares]) / v - sum * sum / n;
        const double uC = C.slot[SlotUnweightedBase];
        double d;
        if (welch) {
            const double varRest = squaresRest / (n - 1.0);
            // Separate variances: the column brings its stored error variance and the rest its
            // variance over its base. Subtraction can leave a variance of the rest slightly below
            // zero, which then adds nothing.
            d = C.slot[SlotErrorVariance] + (varRest > 0.0 ? varRest / nRest : 0.0);
        } else {
            const double sC = C.slot[SlotSum] / v, qC = C.slot[SlotSumOfSquares] / v,
                         scaledC = nC / v;
            // One variance for both sides, from the squares of the column and the rest about their
            // own means. It is then spread over the two respondent bases rather than the weighted
            // ones.
            const double var = ((qC - sC * sC / scaledC) + squaresRest) / (scaledC + n - 2.0);
            d = var / uC + var / nRest;
        }
        // Covers zero, negative and not-a-number variances alike. The column then keeps whatever
        // its two result slots held.
        if (!(std::sqrt(d) > 0.0))
            continue;
        // Positive when the column's mean is above the rest, which MeanTTests turns into the sign
        // of the marker.
        const double t = (C.slot[SlotMean] - sum / n) / std::sqrt(d);
        C.slot[SlotRestOrF] = t;
        C.slot[SlotRestOrFProbability] = StudentTProbability(std::fabs(t), nRest + uC - 2.0);
    }
}

// One-way F test of the columns of each column group.
void GroupFTests(StatisticsPart* part) {
    const double v = part->scale;
    for (const ColumnGroup& group : ColumnGroups(part)) {
        if (group.labels.size() < 2)
            continue;
        int h = 0;
        double g = 0.0, Z = 0.0, A = 0.0, N = 0.0, W = 0.0, T = 0.0;
        for (int label : group.labels) {
            const StatisticsRecord& r = Record(part, part->columnLabels[label].position);
            const double E = r.slot[SlotWeightedBase] / v;
            // A column with a scaled base under 1 adds nothing to the sums and is not counted in
            // h, so h can be smaller than the group.
            if (!(E >= 1.0))
                continue;
            const double D = r.slot[SlotSum] / v;
            ++h;
            g += r.slot[SlotUnweightedBase];
            if (ThreeValueCells(part))
                Z += r.slot[SlotSquaredWeights];
            A += D * D / E;
            N += E;
            // Squares within the column. A gathers the matching D * D / E terms, from which T * T
            // / N is taken below to give the squares between the columns.
            W += r.slot[SlotSumOfSquares] / v - D * D / E;
            T += D;
        }
        if (ThreeValueCells(part) && Setting(part, SetfmtESS) && Z > 0.0)
            g = N * N / Z;
        // Two columns at least, and more respondents than columns, keep both h - 1 and g - h above
        // zero for the divisions below.
        if (h <= 1 || !(N > 0.0) || h >= g)
            continue;
        const double w = g - h;
        // The factor g / N brings the weighted squares to the size of the respondent base; F uses
        // it above and below the line. Two columns of base 10 with sums 20 and 40 give A = 200, T
        // * T / N = 180 and 20 between. With W = 36 and g = 20, M is 36 / 18 = 2 and F is 10.
        const double M = W * g / N / w;
        const double F = M > 0.0 ? (A - T * T / N) * g / N / (h - 1) / M : 0.0;
        // The result belongs to the whole group but is stored in the record of its first label,
        // even when that column was left out for its base.
        StatisticsRecord& first = Record(part, part->columnLabels[group.labels.front()].position);
        first.slot[SlotRestOrF] = F;
        // Upper tail of the F distribution through the incomplete beta function. F = 10 with h = 2
        // and w = 18 gives the argument 18 / 28, about 0.643; F = 0 gives the argument 1.
        first.slot[SlotRestOrFProbability] =
            IncompleteBeta(w / ((h - 1) * F + w), w / 2.0, (h - 1) / 2.0);
    }
}

} // namespace

void MeanRestOrFTests(StatisticsPart* part) {
    if (part->columnLabels == nullptr)
        return;
    // Both tests store into SlotRestOrF and SlotRestOrFProbability, so the grouping decides
    // whether a t or an F stands there. MeanTTests repeats the same split before it reads the
    // slots as t values.
    const int shg = Setting(part, SetfmtSHG);
    // SHG 10 keeps the columns ungrouped, as 0 does.
    if (shg == 0 || shg >= 10)
        RestTests(part);
    else if (Setting(part, SetfmtTTF))
        GroupFTests(part);
}

// Fills the square matrix in rows of j and columns of k. A pair that is skipped leaves its entry
// untouched, and MeanTTests passes over entries whose probability is MissingReal. It must run
// before MeanTTests, which takes its letters from here.
void TTestMatrix(StatisticsPart* part) {
    if (part->columnLabels == nullptr || part->tMatrix.empty())
        return;
    const int shg = Setting(part, SetfmtSHG), ttt = Setting(part, SetfmtTTT);
    const int ttv = Setting(part, SetfmtTTV);
    if (ttt == 1 || shg <= 0 || shg == 10) {
        int printed = 0;
        for (int i = 0; i < part->columnLabelCount; ++i)
            if (part->columnLabels[i].position > 2 && !part->columnLabels[i].hidden)
                ++printed;
        // Positions 1 and 2 and hidden columns take no room. The width is for printing; the matrix
        // itself is still worked out for all m positions.
        part->matrixPrintWidth = printed;
    } else if (ttt == 2) {
        size_t widest = 0;
        for (const ColumnGroup& group : ColumnGroups(part))
            widest = std::max(widest, group.labels.size());
        part->matrixPrintWidth = static_cast<int>(widest);
    } else {
        part->matrixPrintWidth = 0;
    }
    const int m = MainPositions(part);
    const double v = part->scale;
    const double mcm = Setting(part, SetfmtMCM);
    const int o = part->overlapColumns;
    for (int j = 1; j <= m; ++j)
        for (int k = 1; k <= m; ++k) {
            // Positions count from 1 and the matrix from 0: with m = 5, j = 2 and k = 4 use entry
            // 8. MeanTTests must index it the same way.
            TestMatrixEntry& entry = part->tMatrix[(j - 1) * m + (k - 1)];
            if (j == k) {
                entry.statistic = 0.0;
                continue;
            }
            const StatisticsRecord& rj = Record(part, j);
            const StatisticsRecord& rk = Record(part, k);
            const double Uj = rj.slot[SlotUnweightedBase], Uk = rk.slot[SlotUnweightedBase];
            // MCM is the smallest unweighted base that takes part, and both columns must reach it.
            if (!Present(rj.slot[SlotStandardDeviation]) ||
                !Present(rk.slot[SlotStandardDeviation]) || !(Uj >= mcm) || !(Uk >= mcm))
                continue;
            const double nj = rj.slot[SlotWeightedBase], nk = rk.slot[SlotWeightedBase];
            const double Sj = rj.slot[SlotSum], Sk = rk.slot[SlotSum];
            const double Qj = rj.slot[SlotSumOfSquares], Qk = rk.slot[SlotSumOfSquares];
            double J = 1.0 / Uk + 1.0 / Uj;
            // Weighted counterpart of K. Without weights and with a scale of 1, a base of 50 gives
            // 50 * (1 - 1 / 50) = 49, so the two divisors agree.
            const double w = (nj / v) * (1.0 - 1.0 / Uj) + (nk / v) * (1.0 - 1.0 / Uk);
            const double K = Uk + Uj - 2.0;
            const double divisor = TwoOrThreeValues(part) ? w : K;
            double L = 0.0, M = 0.0;
            if (ttv == 1 || ttv == 3) {
                M = (rk.slot[SlotSquaresAboutMean] + rj.slot[SlotSquaresAboutMean]) / divisor;
                if (ttv == 3 && j > 1 && k > 1 && j - 1 <= o + 1 && k - 1 <= o + 1) {
                    // The overlap of two columns is kept in a record of its own, behind the
                    // columns and six further positions. The range test keeps a pair without such
                    // a record from being read.
                    const int64_t pair = PairIndex(o, j - 1, k - 1);
                    if (pair > 0 && part->columns + 6 + pair <= StatisticsPositions(part)) {
                        L = Record(part, part->columns + 6 + static_cast<int>(pair))
                                .slot[SlotUnweightedBase];
                        if (L > 0.0)
                            J -= 2.0 * L / (Uk * Uj);
                        else
                            L = 0.0;
                    }
                }
            } else if (ttv == 2) {
                // Squares of both columns about their common mean, so a difference between the two
                // means also raises the variance, unlike the form above.
                M = (Qk + Qj - (Sk + Sj) * (Sk + Sj) / (nk + nj)) / divisor;
            }
            double error, df;
            if (ttv == 5) {
                const double Vk = (Qk - Sk * Sk / nk) / (nk - 1.0);
                const double Vj = (Qj - Sj * Sj / nj) / (nj - 1.0);
                const double Y = Vk / Uk + Vj / Uj;
                error = std::sqrt(Y);
                // Degrees of freedom for unequal variances. Two variances of 4 on bases of 20 give
                // Y = 0.4 and 42 - 2 = 40.
                df = Y * Y / (Vk * Vk / (Uk * Uk * (Uk + 1.0)) + Vj * Vj / (Uj * Uj * (Uj + 1.0))) -
                     2.0;
                // Two zero variances make this 0 / 0, which ends here as not a number.
                if (std::isnan(df) || df < 1.0)
                    continue;
            } else {
                error = std::sqrt(M) * std::sqrt(J);
                df = Uk + Uj - L - 2.0;
            }
            // A TTV value that none of the branches above takes leaves M at zero, so its pairs
            // stop here too.
            if (std::isnan(error) || !(error >= 1e-6))
                continue;
            // Positive when column k has the higher mean.
            const double t = (rk.slot[SlotMean] - rj.slot[SlotMean]) / error;
            entry.statistic = t;
            entry.probability = StudentTProbability(std::fabs(t), df);
        }
}

// Turns stored results into printed markers. MeanRestOrFTests and TTestMatrix must have run, since
// nothing is tested here. Symbols come from the test against the rest and letters from the matrix;
// with SHG above 10 a column can get both.
void MeanTTests(StatisticsPart* part) {
    const int brand = part->brandCode;
    if (!(brand == 72 || brand == 73 || Setting(part, SetfmtTTV) != 0))
        return;
    if (part->records.empty() || part->columnLabels == nullptr)
        return;
    const int shg = Setting(part, SetfmtSHG);
    if ((shg == 0 || shg > 9) && Setting(part, SetfmtPTC)) {
        for (int i = 0; i < part->columnLabelCount; ++i) {
            const int p = part->columnLabels[i].position;
            if (p <= 2)
                continue;
            StatisticsRecord& r = Record(part, p);
            const double t = r.slot[SlotRestOrF];
            if (!Present(r.slot[SlotRestOrFProbability]) || !TakesPart(t) || t == 0.0)
                continue;
            part->markersPrinted = 1;
            const int sign = t < 0.0 ? -1 : 1;
            const int level = ProbabilityToLevel(r.slot[SlotRestOrFProbability]);
            if (level >= 90)
                LogMeanTest(part, "Mean t test against total, t value", t,
                            "Mean t test against total, probability",
                            r.slot[SlotRestOrFProbability]);
            const std::wstring marker = SymbolMarker(part, level, sign);
            if (!marker.empty()) {
                const int offset = InternMarkerText(part, marker);
                if (offset > 0)
                    r.marker = offset + 10;
            }
        }
    }
    if (part->tMatrix.empty() || !(shg > 0 && shg != 10) || part->letterFlag == 0)
        return;
    const int m = MainPositions(part);
    for (const ColumnGroup& group : ColumnGroups(part)) {
        for (int k : group.labels) {
            const StatisticsColumnLabel& ck = part->columnLabels[k];
            StatisticsRecord& rk = Record(part, ck.position);
            if (ck.letter[0] == 0 || !Present(rk.slot[SlotMean]))
                continue;
            int listed = 0;
            const std::vector<int> all = LetterTargets(part, group, k, &listed);
            std::wstring letters;
            for (size_t n = 0; n < all.size(); ++n) {
                const StatisticsColumnLabel& ct = part->columnLabels[all[n]];
                const StatisticsRecord& rt = Record(part, ct.position);
                if (!Present(rt.slot[SlotMean]))
                    continue;
                part->markersPrinted = 1;
                // Just the higher column of a pair gets the letter, that of the lower one, so a
                // difference is marked once.
                if (!(rt.slot[SlotMean] < rk.slot[SlotMean]) || ct.position > m || ck.position > m)
                    continue;
                const TestMatrixEntry& entry =
                    part->tMatrix[(ct.position - 1) * m + (ck.position - 1)];
                if (!Present(entry.probability))
                    continue;
                const int level = ProbabilityToLevel(entry.probability);
                if (level >= 90)
                    LogMeanTest(part, "Mean t test against column, t value", entry.statistic,
                                n < static_cast<size_t>(listed)
                                    ? "Mean t test against column, probability"
                                    : "Mean t test against column, probabilty",
                                entry.probability);
                AppendCellMarker(part, letters, LetterMarker(part, level, ct.letter));
            }
            // Joins the letters with any marker the record already has, such as a symbol set
            // above.
            CombineMarkers(part, &rk.marker, letters);
        }
    }
}
