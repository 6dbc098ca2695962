// Number fields: widths, decimals, the settings that shape a number, the
// replacement characters, time forms, decimals given up and ">>"; and
// random values against texts worked out with Python's decimal module.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TestSupport.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/NumberField.h"

namespace {
struct FieldCase {
    const char* what;
    double x;
    // The number is set within w cells, and one further cell behind it takes the percent sign or a
    // closing parenthesis, which is why the expected text has w + 1 cells.
    int w, d, percent;
    // A character to print in place of an exact zero, of a value that rounds to zero, and of a
    // missing value. '0' means no replacement: the value is printed as a number, so zero with two
    // decimals is ".00".
    wchar_t zero, nearlyZero, undefined;
    // 0 is an ordinary number, 1 hours, minutes and seconds, 2 hours and minutes. 7290 seconds are
    // 2 hours and 1.5 minutes, which form 2 rounds up to 2:02.
    int timeForm;
    NumberFieldSettings settings;
    const wchar_t* cells; // w + 1 cells
    // 1 when the number does not fit even without decimals and ">>" is printed. Giving up decimals
    // alone still returns 0.
    int result;
};

// The flags stand in the order: percent sign kept after a replaced zero, parentheses for
// negatives, commas between thousands, zero before the point.
constexpr NumberFieldSettings Plain{false, false, false, false};
constexpr NumberFieldSettings Commas{false, false, true, false};
constexpr NumberFieldSettings Parens{false, true, false, false};
constexpr NumberFieldSettings Zbd{false, false, false, true};
constexpr NumberFieldSettings Pcz{true, false, false, false};

// Decimals are given up one at a time until the number fits: 123456.7 in 6 cells with 2 decimals
// becomes 123457, while 12345678 needs 8 and ends as ">>". A minus sign needs a cell too, so
// -12345 does not fit in 5. Rounding works on the 15-digit decimal form: 2.675 is stored slightly
// below that value, yet gives 2.68.
const FieldCase Cases[] = {
    {"thousands comma", 1234.5, 10, 2, 0, '0', '0', '?', 0, Commas, L"  1,234.50 ", 0},
    {"no comma", 1234.5, 10, 2, 0, '0', '0', '?', 0, Plain, L"   1234.50 ", 0},
    {"minus", -3.14159, 8, 3, 0, '0', '0', '?', 0, Plain, L"  -3.142 ", 0},
    {"parentheses", -3.14159, 8, 3, 0, '0', '0', '?', 0, Parens, L"  (3.142)", 0},
    {"parentheses and percent", -3.14159, 8, 2, 1, '0', '0', '?', 0, Parens, L"  (3.14)%", 0},
    {"percent", 12.5, 6, 1, 1, '0', '0', '?', 0, Plain, L"  12.5%", 0},
    {"no zero before the point", 0.25, 8, 2, 0, '0', '0', '?', 0, Plain, L"     .25 ", 0},
    {"zero before the point", 0.25, 8, 2, 0, '0', '0', '?', 0, Zbd, L"    0.25 ", 0},
    {"small decimals", 0.0123, 8, 4, 0, '0', '0', '?', 0, Plain, L"   .0123 ", 0},
    {"too wide", 12345678, 6, 2, 0, '0', '0', '?', 0, Plain, L"    >> ", 1},
    {"decimals given up", 123456.7, 6, 2, 0, '0', '0', '?', 0, Plain, L"123457 ", 0},
    {"one decimal given up", 12345.67, 7, 2, 0, '0', '0', '?', 0, Plain, L"12345.7 ", 0},
    {"exact zero character", 0.0, 5, 2, 1, '-', '*', '?', 0, Plain, L"    - ", 0},
    {"exact zero character with PCZ", 0.0, 5, 2, 1, '-', '*', '?', 0, Pcz, L"    -%", 0},
    {"exact zero as a number", 0.0, 5, 2, 0, '0', '*', '?', 0, Plain, L"  .00 ", 0},
    {"nearly zero", 0.004, 5, 2, 0, '-', '*', '?', 0, Plain, L"    * ", 0},
    {"half rounds up", 0.005, 5, 2, 0, '-', '*', '?', 0, Plain, L"  .01 ", 0},
    {"carry", 9.96, 6, 1, 0, '0', '0', '?', 0, Plain, L"  10.0 ", 0},
    {"carry through nines", 999.95, 7, 1, 0, '0', '0', '?', 0, Commas, L"1,000.0 ", 0},
    {"hours minutes seconds", 3725, 8, 0, 0, '0', '0', '?', 1, Commas, L" 1:02:05 ", 0},
    {"hours and minutes", 7290, 6, 0, 0, '0', '0', '?', 2, Plain, L"  2:02 ", 0},
    {"missing", MissingReal, 6, 2, 1, '0', '0', '?', 0, Pcz, L"     ? ", 0},
    {"missing as a number", MissingReal, 6, 1, 0, '0', '0', '0', 0, Plain, L"    .0 ", 0},
    {"missing as a number, not as the zero character", MissingReal, 6, 1, 1, '-', '*', '0', 0,
     Pcz, L"    .0%", 0},
    {"not finite is missing", HUGE_VAL, 6, 1, 0, '0', '0', 'U', 0, Plain, L"     U ", 0},
    {"negative keeps its sign cell", -12345, 5, 0, 0, '0', '0', '?', 0, Plain, L"   >> ", 1},
    {"fifteen digits then zeros", 123456789012345678.0, 20, 0, 0, '0', '0', '?', 0, Plain,
     L"  123456789012346000 ", 0},
    {"half up on the 15-digit form", 2.675, 6, 2, 0, '0', '0', '?', 0, Plain, L"  2.68 ", 0},
};

TEST(NumberField, TableOfCases) {
    for (const FieldCase& c : Cases) {
        wchar_t cells[64];
        // The filler shows which cells were written: one left over inside the field makes the
        // comparison fail.
        for (wchar_t& cell : cells)
            cell = L'#';
        const int r = FormatNumberField(c.x, cells, c.w, c.d, c.percent, c.zero, c.nearlyZero,
                                        c.undefined, c.timeForm, c.settings);
        std::wstring got(cells, static_cast<size_t>(c.w) + 1);
        // The cell behind the field may be left untouched when there is no percent sign or
        // parenthesis to put there, so the filler counts as a blank in that place only.
        if (got.back() == L'#')
            got.back() = L' ';
        EXPECT_EQ(got, std::wstring(c.cells)) << c.what;
        EXPECT_EQ(r, c.result) << c.what;
    }
}

TEST(NumberField, RandomValuesMatchDecimalHalfUp) {
    std::ifstream in(FixturePath("vq/exec/fixtures/number-fields.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string bits, expected;
        int d = 0;
        fields >> bits >> d >> expected;
        // The fixture gives each double as the hexadecimal digits of its bits, so the value tested
        // is exactly the one the expected text was worked out from, with no decimal reading in
        // between.
        const uint64_t b = std::stoull(bits, nullptr, 16);
        double x;
        std::memcpy(&x, &b, sizeof x);
        wchar_t cells[31];
        // 30 cells plus the one behind them. The field must return 0 for every line, and the
        // setting puts a zero before the point, as the expected texts have it.
        ASSERT_EQ(FormatNumberField(x, cells, 30, d, 0, '0', '0', '?', 0, Zbd), 0) << line;
        std::wstring got(cells, 30);
        // Numbers stand at the right of the field, so the blanks on the left are removed before
        // the texts are compared.
        got.erase(0, got.find_first_not_of(L' '));
        EXPECT_EQ(got, std::wstring(expected.begin(), expected.end())) << line;
        ++checked;
    }
    // A fixture file with no lines would otherwise pass without a single value having been
    // compared.
    EXPECT_GT(checked, 0);
}
} // namespace
