// Confidence intervals of means: blocks of four columns per banner point
// (a second count, a count, a sum of values and a sum of squared values)
// become nothing, the lower limit, the middle value and the upper limit.
#include <cmath>

#include "vq/print/StatisticsGroups.h"

namespace {

// Two-sided 95% critical values of Student's t for 1..60 degrees of
// freedom, as single-precision values.
constexpr float T95[60] = {
    12.706f, 4.303f, 3.182f, 2.776f, 2.571f, 2.447f, 2.365f, 2.306f, 2.262f, 2.228f, 2.201f, 2.179f,
    2.160f,  2.145f, 2.131f, 2.120f, 2.110f, 2.101f, 2.093f, 2.086f, 2.080f, 2.074f, 2.069f, 2.064f,
    2.060f,  2.056f, 2.052f, 2.048f, 2.045f, 2.042f, 2.042f, 2.042f, 2.042f, 2.042f, 2.030f, 2.030f,
    2.030f,  2.030f, 2.030f, 2.021f, 2.021f, 2.021f, 2.021f, 2.021f, 2.021f, 2.021f, 2.021f, 2.021f,
    2.021f,  2.010f, 2.010f, 2.010f, 2.010f, 2.010f, 2.010f, 2.010f, 2.010f, 2.010f, 2.010f, 1.96f,
};

bool Positive(double value) {
    return CellValueClass(value) == 1;
}

// All three start as missing, so an early return from Interval blanks the block.
struct Limits {
    double lower = MissingReal, middle = MissingReal, upper = MissingReal;
};

// Works out the limits for the block whose second column has index q0, in the way the MMC setting
// selects. The critical values and root terms use the counts in part->second, while the weighted
// sums come from part->values.
Limits Interval(const StatisticsPart* part, int q0) {
    const double a = part->values[q0 - 1], b = part->values[q0], c = part->values[q0 + 1],
                 d = part->values[q0 + 2];
    const double countA = part->second[q0 - 1], countB = part->second[q0];
    const int mmc = Setting(part, SetfmtMMC);
    Limits out;
    double u = MissingReal;
    if (mmc == 1 || mmc == 4 || mmc == 5) {
        const double critical = CriticalValue95(countB);
        // Besides usable figures this needs a count above 1.1, which keeps the divisor b - 1 below
        // away from zero.
        if (critical == MissingReal || !Positive(b) || !Positive(c) || !Positive(d) || !(b > 1.1))
            return out;
        // Sample variance from a count, a sum and a sum of squares: 10, 50 and 340 give (340 -
        // 250) / 9 = 10.
        const double var = (d - c * c / b) / (b - 1.0);
        // A variance that rounding leaves at or below zero has no spread.
        const double s = var > 0.0 ? std::sqrt(var) : 0.0;
        // This is the half-width for the sum of values, not for the mean; the cases that show a
        // mean divide it by a afterwards.
        u = std::sqrt(countB) * s * critical;
    }
    switch (mmc) {
    case 1:
        out = Limits{c - u, c, c + u};
        break;
    case 2:
    case 3: {
        const double count = mmc == 2 ? b : a;
        const double critical = CriticalValue95(countA);
        if (critical == MissingReal || !Positive(count))
            return out;
        // The relative error shrinks with the root of the count: a value of 100 on a count of 100
        // gives 1.96 * 100 / 10 = 19.6, so limits of 80.4 and 119.6.
        const double h = critical * count / std::sqrt(countA);
        out = Limits{count - h, count, count + h};
        break;
    }
    case 4: {
        const double critical = CriticalValue95(countA);
        if (critical == MissingReal || !Positive(a))
            return out;
        const double h = critical * a / std::sqrt(countA);
        // Both the sum and the count are uncertain here, so the lower limit pairs the smallest sum
        // with the largest count and the upper limit the reverse. When a - h is not positive there
        // is no upper limit.
        out = Limits{(c - u) / (a + h), c / a, a - h > 0.0 ? (c + u) / (a - h) : MissingReal};
        break;
    }
    case 5:
        if (!Positive(a))
            return out;
        out = Limits{(c - u) / a, c / a, (c + u) / a};
        break;
    default:
        break;
    }
    // A negative lower limit is shown as 0; a missing one stays missing.
    if (out.lower != MissingReal && !(out.lower > 0.0))
        out.lower = 0.0;
    return out;
}

double CappedShare(double scale, double value, double base) {
    if (!Positive(base) || !TakesPart(value))
        return MissingReal;
    return std::fmin(scale * value / base, 100.0);
}

} // namespace

// The count is rounded and reduced by one to give the degrees of freedom: 10 leads to 9 and 2.262.
// Counts above 61 use 1.96, which keeps the index inside the table, and a count that rounds to 1
// or less has no value.
double CriticalValue95(double count) {
    if (count > 61.0)
        return 1.96;
    const int k = static_cast<int>(std::trunc(count + 0.5)) - 1;
    if (k < 1)
        return MissingReal;
    return T95[k - 1];
}

// Mode 1 replaces the values of each block by its limits; modes 2 and 3 leave the values alone and
// fill the percentages, from the base row or from the row's own first columns. The limits must
// therefore be in place before shares of them are taken.
void MeanConfidenceInterval(StatisticsPart* part, int mode) {
    if (mode < 1 || mode > 3 || part->printedColumns == nullptr || part->columnLabels == nullptr)
        return;
    const int cellsPerRow = part->columns + part->pairCount;
    const double scale = Setting(part, SetfmtSFR);
    const int lowest = mode == 3 ? 0 : 1;
    for (int i = mode == 3 ? 1 : 2; i < part->printedCount;) {
        const int entry = part->printedColumns[i];
        if (entry < 0 || entry >= part->columnLabelCount ||
            part->columnLabels[entry].position <= lowest) {
            ++i;
            continue;
        }
        const int p = part->columnLabels[entry].position;
        // The block's last column has index p + 1, so p + 2 cells must exist. Leaving the loop
        // here also ends the work for the columns after it.
        if (p + 2 > cellsPerRow)
            break;
        const int q0 = p - 1;
        double* values = part->values;
        if (mode == 1) {
            // A block with no positive figure in these three columns is left as it is.
            if (Positive(values[q0 - 1]) || Positive(values[q0]) || Positive(values[q0 + 2])) {
                const Limits limits = Interval(part, q0);
                values[q0 - 1] = MissingReal;
                values[q0] = limits.lower;
                values[q0 + 1] = limits.middle;
                values[q0 + 2] = limits.upper;
            }
        } else {
            double* shares = part->percentages;
            for (int q = q0; q <= q0 + 3; ++q)
                shares[q - 1] = MissingReal;
            if (mode == 2) {
                const double* base = part->baseRowValues;
                // The base columns are taken in reverse order, so the first value is divided by
                // the last base figure and the last value by the first, which gives the widest
                // range of shares.
                shares[q0] = CappedShare(scale, values[q0], base[q0 + 2]);
                shares[q0 + 1] = CappedShare(scale, values[q0 + 1], base[q0 + 1]);
                shares[q0 + 2] = CappedShare(scale, values[q0 + 2], base[q0]);
                // A zero middle value sets all three shares to 0, even where a base was unusable
                // and the share had come out as missing.
                if (values[q0 + 1] == 0.0)
                    shares[q0] = shares[q0 + 1] = shares[q0 + 2] = 0.0;
            } else {
                shares[q0] = CappedShare(scale, values[q0], values[3]);
                shares[q0 + 1] = CappedShare(scale, values[q0 + 1], values[2]);
                shares[q0 + 2] = CappedShare(scale, values[q0 + 2], values[1]);
                if (values[2] == 0.0)
                    shares[q0] = shares[q0 + 1] = shares[q0 + 2] = 0.0;
            }
        }
        // A block takes four printed entries; an entry that starts no block is passed over singly
        // above.
        i += 4;
    }
}
