// The proportion tests and date functions against figures worked out
// independently (Python's statistics.NormalDist and datetime).

#include <gtest/gtest.h>

#include <cstdint>

#include "vq/exec/ExecRecord.h"
#include "vq/exec/TableFunctions.h"

namespace {

// Checks the proportion tests and the date conversions against fixed answers. The two proportion
// tests share this case type: modes 1 and 2 take base and count of two samples and give a level,
// while mode 3 takes level, base and count, leaves the fourth value unused and gives a difference.
// The dates are checked first on single values and at the edges, then by converting each day of
// the range to its number and back.
struct SigCase {
    const char* what;
    int mode;
    double a, b, c, d;
    double expected;
};

// For 50 and 65 of 100 the pooled share is 0.575 and z = 0.15 / 0.0699 = 2.1456. In mode 2 the
// second pair includes the first, so 300 and 180 leave 200 and 130. Refused input gives 0.
TEST(ProportionSignificance, LevelsAndRefusals) {
    const SigCase cases[] = {
        {"z 2.1456 passes entry 96, stops at 97", 1, 100, 50, 100, 65, 96},
        {"no difference", 1, 100, 50, 100, 50, 0},
        {"a count above its base", 1, 100, 120, 100, 50, 0},
        {"a missing count", 1, 100, MissingReal, 100, 65, 0},
        {"an empty base", 1, 0, 0, 100, 65, 0},
        {"beyond the last entry is 99.9", 1, 1000, 500, 1000, 600, 99.9},
        {"unequal bases", 1, 50, 10, 80, 30, 96},
        {"small z", 1, 30, 12, 40, 17, 16},
        {"opposite extremes pool to one half", 1, 100, 0, 100, 100, 99.9},
        {"SIGD tests 50/100 against the rest 130/200", 2, 100, 50, 300, 180, 98},
        {"SIGD with a total smaller than its part", 2, 100, 50, 100, 65, 0},
    };
    for (const SigCase& k : cases) {
        const double values[4] = {k.a, k.b, k.c, k.d};
        EXPECT_EQ(ProportionSignificanceValue(k.mode, values), k.expected) << k.what;
    }
}

// The answer is the entry for the level times the standard error: 1.96 x sqrt(0.2 x 0.8 / 100) =
// 0.0784. Refused input gives 1, a difference no two shares can exceed.
TEST(ProportionSignificance, SmallestSignificantDifference) {
    const SigCase cases[] = {
        {"95 percent", 3, 95, 100, 20, 0, 0.0784},
        {"99.95 uses the 99.9 entry", 3, 99.95, 100, 20, 0, 0.13162},
        {"a broken level uses its whole part", 3, 80.7, 250, 100, 0, 0.03970892365199541},
        {"level 100 uses entry 100", 3, 100, 400, 100, 0, 0.07124141477881739},
        {"below 68 percent", 3, 67, 100, 20, 0, 1.0},
        {"above 100 percent", 3, 100.5, 100, 20, 0, 1.0},
        {"a count above its base", 3, 95, 100, 120, 0, 1.0},
        {"missing base", 3, 95, MissingReal, 20, 0, 1.0},
        {"no variance", 3, 95, 100, 100, 0, 1.0},
    };
    for (const SigCase& k : cases) {
        const double values[3] = {k.a, k.b, k.c};
        EXPECT_NEAR(ProportionSignificanceValue(k.mode, values), k.expected, 1e-12) << k.what;
    }
}

TEST(JulianCalendarDate, SingleDates) {
    struct Case {
        int mode;
        double argument;
        double expected;
    };
    const Case cases[] = {
        {1, 19000101, 1},           {1, 19000229, 60},
        {1, 19000301, 61},          {1, 19241231, 9132},
        {1, 20000229, 36585},       {1, 20240615, 45458},
        {1, 20991231, 73050},       {1, 19010229, MissingReal},
        {1, 21000101, MissingReal}, {1, 18991231, MissingReal},
        {1, 19001301, MissingReal}, {1, 19000100, MissingReal},
        {1, 19000431, MissingReal}, {1, -19000101, MissingReal},
        {1, 5e9, MissingReal},      {1, MissingReal, MissingReal},
        {2, 1, 19000101},           {2, 60, 19000229},
        {2, 61, 19000301},          {2, 73050, 20991231},
        {2, 0, MissingReal},        {2, 73051, MissingReal},
        {2, -1, MissingReal},
    };
    for (const Case& k : cases)
        EXPECT_EQ(JulianCalendarDateValue(k.mode, k.argument), k.expected)
            << "mode " << k.mode << " of " << k.argument;
}

// Days from 1 March 1900 on, against the proleptic Gregorian day count
// (which has no 29 February 1900, hence the offset of one day).
int64_t GregorianDays(int y, int m, int d) {
    // January and February count as the end of the year before, which puts the leap day last.
    y -= m <= 2;
    const int64_t era = y / 400;
    const int64_t yoe = y - era * 400;
    // Days before the month, counted from March: 0 for March, 31 for April, 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

TEST(JulianCalendarDate, EveryDayOfTheRangeRoundTrips) {
    const int64_t base = GregorianDays(1899, 12, 30);
    const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int failures = 0;
    for (int y = 1900; y <= 2099; ++y)
        for (int m = 1; m <= 12; ++m) {
            // Within 1900 to 2099 the division by 4 is the whole rule: 2000 is a leap year, and
            // 1900 is treated as one here.
            const int length = m == 2 && y % 4 == 0 ? 29 : monthDays[m - 1];
            for (int d = 1; d <= length; ++d) {
                const double date = y * 10000.0 + m * 100.0 + d;
                const double day = JulianCalendarDateValue(1, date);
                // Up to 29 February 1900 the two counts differ by a day, so those dates are only
                // checked by the round trip.
                if (y > 1900 || m > 2) {
                    // Failures keep being counted, but only the first four are printed.
                    if (day != static_cast<double>(GregorianDays(y, m, d) - base) && ++failures < 5)
                        ADD_FAILURE() << "JUL " << date << " gave " << day;
                }
                if (JulianCalendarDateValue(2, day) != date && ++failures < 5)
                    ADD_FAILURE() << "CAL of JUL " << date << " gave back "
                                  << JulianCalendarDateValue(2, day);
            }
        }
    EXPECT_EQ(failures, 0);
}

} // namespace
