// Number fields of the execution phase's listings.
#include "vq/exec/NumberField.h"

#include <algorithm>
#include <cmath>

#include "core/NumberTexts.h"
#include "vq/exec/ExecRecord.h"

// Writes a real as text in a field of fixed width, giving up decimals until it fits.
// FormatNumberField settles the replacement characters and the time forms, takes fifteen digits
// and a decimal exponent from FifteenDigits, then calls Attempt with d decimals, d - 1 and so on
// down to 0. Attempt fills the cells from right to left and fails when it runs out of them, after
// which the field is blanked for the next try. The settings come from the caller or are looked up
// here at each call.
NumberFieldSettings NumberFieldSettingsInForce() {
    return {SettingInForce("PCZ") != 0, SettingInForce("PNN") != 0, SettingInForce("CIT") != 0,
            SettingInForce("ZBD") != 0};
}

namespace {
// One attempt at d decimals from the 15 digits (rounded here); false when
// a character finds no cell left.
bool Attempt(const char* fifteen, int e, int d, bool negative, int percent, wchar_t* cells,
             int w, int timeForm, const NumberFieldSettings& s) {
    // A copy, because rounding changes the digits and an attempt with fewer decimals must start
    // again from the unrounded ones.
    char digits[16];
    for (int i = 0; i < 15; ++i)
        digits[i] = fifteen[i];
    // Rounding half up at the first dropped digit.
    const int kept = e + d;
    // The value is 0.DDD... times ten to the power e, so digits[e + d] is the first one dropped.
    // For 12.345 with d = 2, e is 2, digits[4] is '5' and the kept digits become 1235.
    if (kept >= 0 && kept < 15 && digits[kept] >= '5') {
        int i = kept - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            // The kept digits were all 9, or none was kept: 9.96 with d = 1 becomes 10.0, and 0.6
            // with d = 0 becomes 1. Both gain an integer digit, hence the higher e.
            digits[0] = '1';
            for (int j = 1; j < 15; ++j)
                digits[j] = '0';
            ++e;
        }
    }
    // The dropped digits (a carry out of the first digit moved the point).
    for (int j = std::max(e + d, 0); j < 15; ++j)
        digits[j] = '0';
    // The closing parenthesis stands outside the field in cells[w] unless the percent sign takes
    // that cell; then it uses the last cell inside and the number has one cell less.
    const bool parens = negative && s.parentheses;
    int last = w - 1; // the cell the number ends in (0-based)
    if (parens) {
        if (percent) {
            cells[w] = L'%';
            if (last < 0)
                return false;
            cells[last--] = L')';
        } else {
            cells[w] = L')';
        }
    } else if (percent) {
        cells[w] = L'%';
    }
    // A negative number keeps its first cell for the sign.
    const int lowest = negative ? 1 : 0;
    int at = last;
    auto put = [&](wchar_t c) {
        if (at < lowest)
            return false;
        cells[at--] = c;
        return true;
    };
    const int k = std::max(e + d, 0);
    auto digitAt = [&](int i) { // 1-based, zero beyond the fifteen
        return i >= 1 && i <= 15 ? static_cast<wchar_t>(digits[i - 1]) : L'0';
    };
    if (k > d) {
        int placed = 0;
        for (int i = k; i >= 1; --i) {
            if (!put(digitAt(i)))
                return false;
            ++placed;
            const int integerPlaced = placed - d; // integer digits placed so far
            if (d >= 1 && placed == d) {
                if (!put(L'.'))
                    return false;
            } else if (integerPlaced > 0 && i > 1) {
                // A mark needs i > 1, a further digit to its left, so 123456 gives 123,456 without
                // a leading comma.
                bool mark = false;
                wchar_t c = L',';
                if (timeForm == 1 && (integerPlaced == 2 || integerPlaced == 4)) {
                    mark = true;
                    c = L':';
                } else if (timeForm == 2 && integerPlaced == 2) {
                    mark = true;
                    c = L':';
                } else if (timeForm == 0 && s.commas && integerPlaced % 3 == 0) {
                    mark = true;
                }
                if (mark && !put(c))
                    return false;
            }
        }
    } else {
        // Below 1 the k digits end the decimals: 0.05 with d = 3 has e = -1 and k = 2, so 50 is
        // placed, then one filling zero and the point, giving .050.
        for (int i = k; i >= 1; --i)
            if (!put(digitAt(i)))
                return false;
        if (d < 1) {
            if (!put(L'0'))
                return false;
        } else {
            for (int i = 0; i < d - k; ++i)
                if (!put(L'0'))
                    return false;
            if (!put(L'.'))
                return false;
            if (s.zeroBeforePoint && !put(L'0'))
                return false;
        }
    }
    if (negative) {
        if (at < 0)
            return false;
        cells[at] = parens ? L'(' : L'-';
    }
    return true;
}

void Blank(wchar_t* cells, int w) {
    for (int i = 0; i < w; ++i)
        cells[i] = L' ';
}
} // namespace

int FormatNumberField(double x, wchar_t* cells, int w, int d, int percent, wchar_t zero,
                      wchar_t nearlyZero, wchar_t undefined, int timeForm,
                      const NumberFieldSettings& s) {
    Blank(cells, w);
    if (w < 1)
        return 1;
    // A missing value shown as a number is written as 0, not as the zero
    // character, which is for values that are 0.
    bool missing = false;
    if (x == MissingReal || !std::isfinite(x)) {
        if (undefined != L'0') {
            cells[w - 1] = undefined;
            return 0;
        }
        x = 0;
        missing = true;
    }
    if (x == 0 && zero != L'0' && !missing) {
        cells[w - 1] = zero;
        if (zero != L' ' && percent && s.percentWithSymbols)
            cells[w] = L'%';
        return 0;
    }
    // 5445 seconds become 10000 + 3000 + 45 = 13045, which Attempt marks as 1:30:45. Form 2 makes
    // 130.75 of them, shown as 1:31 with d = 0.
    if (timeForm == 1) {
        const double h = std::trunc(x / 3600);
        const double m = std::trunc((x - 3600 * h) / 60);
        x = 10000 * h + 100 * m + (x - 3600 * h - 60 * m);
    } else if (timeForm == 2) {
        const double h = std::trunc(x / 3600);
        x = 100 * h + (x / 60 - 60 * h);
    }
    char digits[15];
    int e = 0;
    FifteenDigits(x, digits, &e);
    const bool negative = x < 0;
    // With d = 2, 0.004 has e = -2 and first digit 4, so it rounds to 0 and is replaced; 0.005
    // rounds up to 0.01 and goes on.
    if (x != 0 && nearlyZero != L'0' && (d < -e || (d == -e && digits[0] <= '4'))) {
        cells[w - 1] = nearlyZero;
        if (nearlyZero != L' ' && percent && s.percentWithSymbols)
            cells[w] = L'%';
        return 0;
    }
    // 1234.56 in six cells with d = 2 needs seven, so the second attempt writes 1234.6.
    for (int decimals = d;; --decimals) {
        if (Attempt(digits, e, decimals, negative, percent, cells, w, timeForm, s))
            return 0;
        Blank(cells, w);
        if (decimals < 1)
            break;
    }
    if (w >= 2)
        cells[w - 2] = L'>';
    cells[w - 1] = L'>';
    return 1;
}

int FormatNumberField(double x, wchar_t* cells, int w, int d, int percent, wchar_t zero,
                      wchar_t nearlyZero, wchar_t undefined, int timeForm) {
    return FormatNumberField(x, cells, w, d, percent, zero, nearlyZero, undefined, timeForm,
                             NumberFieldSettingsInForce());
}
