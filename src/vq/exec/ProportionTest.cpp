// SIGE, SIGD and SIGI: the pooled two-proportion z test read against the
// table of two-sided normal critical values, and the smallest significant
// difference of one proportion at a given level.

#include <cmath>

#include "vq/exec/ExecOperations.h"
#include "vq/exec/TableFunctions.h"
#include "vq/host/Distributions.h"

namespace {

constexpr double Tiny = 1e-9;

double DifferenceLevel(int mode, const double* values) {
    double n1 = values[0], x1 = values[1], n2 = values[2], x2 = values[3];
    if (n1 == MissingReal || x1 == MissingReal || n2 == MissingReal || x2 == MissingReal)
        return 0.0;
    if (mode == 2) {
        // The second pair is a total that holds the first: test against the rest.
        n2 -= n1;
        x2 -= x1;
    }
    if (!(n1 > Tiny && n2 > Tiny) || x1 > n1 || x2 > n2)
        return 0.0;
    const double h = std::fabs(x2 / n2 - x1 / n1);
    if (!(h > Tiny))
        return 0.0;
    const double p = (x1 + x2) / (n1 + n2);
    const double v = p * (1.0 - p) * (1.0 / n2 + 1.0 / n1);
    if (!(v > Tiny))
        return 0.0;
    const int level = NormalLevel(h / std::sqrt(v));
    return level >= NormalTableSize ? 99.9 : level;
}

double SmallestDifference(const double* values) {
    const double level = values[0], n = values[1], x = values[2];
    if (level == MissingReal || n == MissingReal || x == MissingReal)
        return 1.0;
    if (level < 68.0 || level > 100.0 || !(n > Tiny) || x > n)
        return 1.0;
    const double p = x / n;
    const double v = p * (1.0 - p) / n;
    if (!(v > Tiny))
        return 1.0;
    const int entry = level >= 99.8999 ? NormalTableSize : static_cast<int>(level);
    return std::sqrt(v) * NormalTable[entry - 1];
}

int ExecProportionSignificance(COMTXI*, int mode, const double* values, double* result) {
    *result = ProportionSignificanceValue(mode, values);
    return 0;
}

int ExecJulianCalendarDate(COMTXI*, int mode, double* value) {
    *value = JulianCalendarDateValue(mode, *value);
    return 0;
}

} // namespace

double ProportionSignificanceValue(int mode, const double* values) {
    return mode == 3 ? SmallestDifference(values) : DifferenceLevel(mode, values);
}

void InstallTableFunctions(ExecOperations& operations) {
    operations.ProportionSignificance = ExecProportionSignificance;
    operations.JulianCalendarDate = ExecJulianCalendarDate;
    InstallRimWeighting(operations);
    InstallTableOperands(operations);
    InstallCsvFields(operations);
}
