/*
 * Turns a typed real number into a value and a field text, tests a number against limits and words
 * the refusal, and finds where two answers differ. The three parts share no state and can be
 * called in any order. FitNumericText scans the characters, converts the number, remakes its text
 * by rounding or shortening, cuts that to the field and then decides whether the typed text may
 * stand. Rounding is done on the digits as text, so binary fractions cannot shift a half.
 * LimitsAccept and LimitsText must agree on which bounds and extras count, or the refusal would
 * name the wrong values.
 */
#include "dataentry/AnswerChecks.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/NumberTexts.h"
#include "project/EntryStorage.h"

namespace {
constexpr size_t NumberTextMax = 32;

// Rounds a plain decimal text ("-12.345") half up at `decimals` places,
// working on the digits so that the typed number is rounded as written.
std::string RoundDecimal(const std::string& text, int decimals) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits(text.begin() + (negative ? 1 : 0), text.end());
    size_t point = digits.find('.');
    std::string whole = point == std::string::npos ? digits : digits.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
    if (whole.empty())
        whole.assign(1, '0');
    bool up = false;
    if (static_cast<int>(fraction.size()) > decimals) {
        // Only the first digit dropped decides. It must be read before the resize removes it.
        up = fraction[static_cast<size_t>(decimals)] >= '5';
        fraction.resize(static_cast<size_t>(decimals));
    }
    while (static_cast<int>(fraction.size()) < decimals)
        fraction += '0';
    // Whole part and fraction are joined without the point so that a carry can run from one into
    // the other.
    std::string all = whole + fraction;
    if (up) {
        int i = static_cast<int>(all.size()) - 1;
        for (; i >= 0; --i) {
            if (all[static_cast<size_t>(i)] == '9') {
                all[static_cast<size_t>(i)] = '0';
            } else {
                ++all[static_cast<size_t>(i)];
                break;
            }
        }
        // The carry ran through nothing but nines, so the number gains a digit: "9.96" to one
        // place goes from "99" to "00" to "100", which is "10.0".
        if (i < 0)
            all.insert(all.begin(), '1');
    }
    // The split is counted from the right, because a carry may have lengthened the whole part
    // while the fraction keeps its length.
    whole = all.substr(0, all.size() - fraction.size());
    fraction = all.substr(whole.size());
    while (whole.size() > 1 && whole[0] == '0')
        whole.erase(whole.begin());
    std::string out = whole;
    if (decimals > 0)
        out += "." + fraction;
    // A negative number that rounds to nothing loses its minus: "-0.04" to one place gives "0.0".
    bool zero = out.find_first_not_of("0.") == std::string::npos;
    return (negative && !zero ? "-" : "") + out;
}

// The shortest plain form of the typed number: no leading zeros before the
// units, no trailing zeros after the point, no lone point.
std::string ShortestDecimal(const std::string& text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits(text.begin() + (negative ? 1 : 0), text.end());
    size_t point = digits.find('.');
    std::string whole = point == std::string::npos ? digits : digits.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
    while (whole.size() > 1 && whole[0] == '0')
        whole.erase(whole.begin());
    if (whole.empty())
        whole.assign(1, '0');
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string out = whole + (fraction.empty() ? "" : "." + fraction);
    bool zero = out.find_first_not_of("0.") == std::string::npos;
    return (negative && !zero ? "-" : "") + out;
}

// Cuts a number text to `width` columns, rounding the first digit left
// out half up into the last one kept, carrying through nines.
std::string CutToWidth(const std::string& text, int width) {
    if (width <= 0 || static_cast<int>(text.size()) <= width)
        return text;
    std::string kept = text.substr(0, static_cast<size_t>(width));
    size_t next = static_cast<size_t>(width);
    // When the cut falls just before the point, the digit after the point decides the rounding:
    // "12.7" in two columns becomes "13".
    if (text[next] == '.')
        ++next;
    const bool up = next < text.size() && text[next] >= '5' && text[next] <= '9';
    if (up) {
        int i = static_cast<int>(kept.size()) - 1;
        bool carried = true;
        for (; i >= 0 && carried; --i) {
            char& c = kept[static_cast<size_t>(i)];
            // The point and the minus are stepped over, so the carry passes from the fraction into
            // the whole part.
            if (c < '0' || c > '9')
                continue;
            if (c == '9') {
                c = '0';
            } else {
                ++c;
                carried = false;
            }
        }
        if (carried) {
            // The new leading digit goes behind a minus sign. It makes the text one column too
            // long, which the resize below takes back at the right end: "99.97" in four columns
            // becomes "100.0" and then "100.".
            const size_t at = !kept.empty() && kept[0] == '-' ? 1 : 0;
            kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), '1');
        }
    }
    if (static_cast<int>(kept.size()) > width)
        kept.resize(static_cast<size_t>(width));
    return kept;
}
} // namespace

// The value comes from the typed text (at most NumberTextMax characters), never from the rounded
// or cut one. Empty text, "U" and a text without a digit, such as "-", leave the result missing
// but not faulty.
NumericFit FitNumericText(const std::string& typedIn, int decimals, int width) {
    NumericFit fit;
    fit.Value = MissingReal;
    std::string typed = typedIn.size() > NumberTextMax ? typedIn.substr(0, NumberTextMax) : typedIn;
    fit.Text = typed;
    if (typed.empty() || typed == "U" || typed == "u")
        return fit;

    // Blanks lead, a minus comes before any digit or point, one point.
    bool begun = false, digit = false, point = false, minus = false;
    for (size_t i = 0; i < typed.size(); ++i) {
        const char c = typed[i];
        bool good;
        if (c == ' ') {
            good = !begun;
        } else if (c == '-') {
            good = !minus && !digit && !point;
            minus = true;
        } else if (c == '.') {
            good = !point;
            point = true;
        } else {
            good = c >= '0' && c <= '9';
            digit = digit || good;
        }
        if (c != ' ')
            begun = true;
        if (!good) {
            fit.Faulty = true;
            // Only the characters before the faulty one stay in the field, and the value stays
            // missing even when they form a number: "12a" leaves "12".
            fit.Text = typed.substr(0, i);
            return fit;
        }
    }
    if (!digit)
        return fit;

    std::string plain;
    // The leading blanks go because the rounding looks for the minus in the first place. The
    // length below still counts them, since they take up columns.
    for (char c : typed)
        if (c != ' ')
            plain += c;
    fit.Value = std::strtod(plain.c_str(), nullptr);
    fit.Missing = false;

    const int length = static_cast<int>(typed.size());
    // Without decimals the number is remade as its shortest text, which
    // always keeps a digit after the point ("3." and "3" make "3.0"): the
    // point and the minus of a number half typed stay where they are.
    std::string made;
    if (decimals > 0) {
        made = RoundDecimal(plain, decimals);
    } else {
        char shortest[NumberTextSize];
        DoubleToText(fit.Value, shortest);
        made = shortest[0] == '>' ? ShortestDecimal(plain) : shortest;
    }
    // The typed text cannot stand if it is too wide, if it fills the field and starts with a
    // point, or if its rounded form is too wide. In three columns with two decimals ".25" becomes
    // "0.25", which is cut to "0.3".
    const bool changed = length > width || (length >= width && plain[0] == '.') ||
                         (decimals > 0 && static_cast<int>(made.size()) > width);
    const std::string fitted = CutToWidth(made, width);
    const size_t at = fitted.find('.');
    const bool pointInside = at != std::string::npos && at + 1 < fitted.size();
    if (pointInside && !changed)
        return fit; // the field keeps what was typed
    std::string shown = fitted;
    // Trailing zeros are dropped only behind a point; without this test a whole number such as
    // "100" would shrink to "1".
    if (at != std::string::npos) {
        while (!shown.empty() && (shown.back() == '0' || shown.back() == ' '))
            shown.pop_back();
        if (!shown.empty() && shown.back() == '.')
            shown.pop_back();
    }
    // A number that fills the field to its last column (a whole number
    // typed to the width) is made again as typed: no beep for that.
    if (!changed && shown == plain)
        return fit;
    fit.Text = shown;
    fit.Adjusted = true;
    return fit;
}

// The bounds are inclusive. Without any bound nothing is inside, so only the extra values are
// accepted, and with no extras either every value is refused.
bool LimitsAccept(double value, const NumericLimits& limits, int64_t missing) {
    const bool hasLow = limits.Low != missing, hasHigh = limits.High != missing;
    bool inside;
    if (hasLow && hasHigh)
        inside =
            value >= static_cast<double>(limits.Low) && value <= static_cast<double>(limits.High);
    else if (hasHigh)
        inside = value <= static_cast<double>(limits.High);
    else if (hasLow)
        inside = value >= static_cast<double>(limits.Low);
    else
        inside = false;
    if (inside)
        return true;
    // The second test keeps the index inside the array whatever the count says. Extras must match
    // exactly.
    for (int i = 0; i < limits.ExtraCount && i < 3; ++i)
        if (value == static_cast<double>(limits.Extra[i]))
            return true;
    return false;
}

std::string LimitsText(const NumericLimits& limits, int64_t missing) {
    const bool hasLow = limits.Low != missing, hasHigh = limits.High != missing;
    char text[200];
    if (hasLow && hasHigh)
        std::snprintf(text, sizeof text, "Value must be between %" PRId64 " and %" PRId64,
                      limits.Low, limits.High);
    else if (hasLow)
        std::snprintf(text, sizeof text, "Value must be %" PRId64 " or more", limits.Low);
    else if (hasHigh)
        std::snprintf(text, sizeof text, "Value must be up to %" PRId64, limits.High);
    else
        std::snprintf(text, sizeof text, "Value must be ");
    std::string out = text;
    const bool bare = !hasLow && !hasHigh;
    for (int i = 0; i < limits.ExtraCount && i < 3; ++i) {
        // Without bounds the first extra value follows "Value must be " directly, giving "Value
        // must be 98 or 99". After a bound the first extra also needs its " or ".
        if (!(bare && i == 0))
            out += " or ";
        std::snprintf(text, sizeof text, "%" PRId64, limits.Extra[i]);
        out += text;
    }
    return out;
}

namespace {
bool Separator(char c) {
    return c == ' ' || c == '.' || c == '/' || c == '@' || c == '_';
}
// A run of the same separator is no boundary, but two different separators side by side are one.
bool Boundary(char a, char b) {
    return a != b && (Separator(a) || Separator(b));
}
std::string Carets(std::string text) {
    for (char& c : text)
        if (c == ' ')
            c = '^';
    return text;
}
} // namespace

// For "cat sat" and "cat sit" the prefix is 5 and the suffix 1, leaving one differing character in
// each. Both excerpts are then widened to the word, giving "sat" and "sit".
TextDifference CompareAnswerTexts(const std::string& oldText, const std::string& newText) {
    TextDifference d;
    const int lo = static_cast<int>(oldText.size()), ln = static_cast<int>(newText.size());
    int p = 0;
    while (p < lo && p < ln && oldText[static_cast<size_t>(p)] == newText[static_cast<size_t>(p)])
        ++p;
    int s = 0;
    // The suffix may not reach back into the prefix, or a repeated letter would be counted twice:
    // "aa" against "aaa" has prefix 2 and suffix 0.
    while (s < lo - p && s < ln - p &&
           oldText[static_cast<size_t>(lo - 1 - s)] == newText[static_cast<size_t>(ln - 1 - s)])
        ++s;
    d.Prefix = p;
    d.Suffix = s;
    if (oldText == newText) {
        d.Equal = true;
        d.CorrectionsAllowed = true;
        d.OldExcerpt = d.NewExcerpt = "{NO DIFFERENCES}";
        return d;
    }
    // Measured on the differing middle parts: fewer than 10 characters in the old text and fewer
    // than 5 in the new.
    d.CorrectionsAllowed = lo - p - s < 10 && ln - p - s < 5;
    int start = p;
    // Goes back at most 10 characters to a word boundary. The start lies in the common prefix, so
    // it fits both texts; the first test avoids reading past the end when the new text is itself
    // the prefix.
    for (int k = 0; k < 10 && start > 0; ++k) {
        if (start < ln &&
            Boundary(newText[static_cast<size_t>(start - 1)], newText[static_cast<size_t>(start)]))
            break;
        --start;
    }
    auto excerpt = [&](const std::string& text) {
        const int length = static_cast<int>(text.size());
        // The end is counted from each text's own length, since the texts may differ in length,
        // and goes forward at most 10 characters into the common suffix.
        int end = length - s;
        for (int k = 0; k < 10 && end < length; ++k) {
            if (end > 0 &&
                Boundary(text[static_cast<size_t>(end - 1)], text[static_cast<size_t>(end)]))
                break;
            ++end;
        }
        const int from = start < length ? start : length;
        return Carets(text.substr(static_cast<size_t>(from), static_cast<size_t>(end - from)));
    };
    d.OldExcerpt = excerpt(oldText);
    d.NewExcerpt = excerpt(newText);
    return d;
}
