/*
 * Checks how reals and integers become text, how typed or stored text becomes integers again, and
 * a few number helpers: missing values, pair places and packed dates. The expected texts come from
 * two independent sources: fixture files read line by line, and DecimalText, whose exact expansion
 * serves as the reference for the quicker conversions once the fixture has confirmed it at thirty
 * decimals. The random tests feed hand-picked edge values and seeded random ones through the same
 * comparison. Tests of typed answers run on a fixture class that replaces the error beep with a
 * counter, so that they can tell a silent refusal from an audible one. Output buffers are often
 * filled with a marker first, which makes a missing terminator or a write too far visible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "support/TestSupport.h"

namespace {
// Kept outside the fixture class because the hook is a plain function without arguments and has no
// other way to reach a count. The case tables have a member of the same name: c.Beeps is the
// expected number, Beeps the counted one.
int Beeps = 0;
void CountBeep() {
    ++Beeps;
}

// Installs the counting hook before a test and takes it out afterwards, so that a later test does
// not count into Beeps. SetUp runs once per test, not per case, so loops over cases must set Beeps
// back to zero themselves.
class AnswerTest : public testing::Test {
  protected:
    void SetUp() override {
        Beeps = 0;
        SetErrorBeepHook(CountBeep);
    }
    void TearDown() override { SetErrorBeepHook(nullptr); }
};

// Empty fields between two tabs are kept, so column numbers stay right. A tab at the very end adds
// no empty field, and an empty line gives no fields at all: "a\t\tb" gives three fields, "a\t"
// gives one.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

// Reading the bit pattern instead of a decimal text keeps the value exact, the sign of a negative
// zero included. The bytes are copied because reading the integer through a double pointer would
// break the aliasing rules. Text that does not start with hex digits makes std::stoull throw.
double FromBits(const std::string& hex) {
    const unsigned long long bits = std::stoull(hex, nullptr, 16);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// number_texts.txt holds, per real, the exact text with 30 decimals, the
// shortest text and the fixed texts, all computed with Python's decimal
// module (exact, half away from zero; it checked that '%.30f' agrees but
// for exact ties and a negative zero).
TEST(NumberTextTest, TextsAgreeWithPythonsExactDecimals) {
    // The order must match the fixture's columns: decimals[k] belongs to field 3 + k, so one
    // decimal is checked against f[4] and 29 decimals against f[8].
    const int decimals[] = {0, 1, 2, 5, 15, 29};
    std::ifstream in(FixturePath("core/fixtures/number_texts.txt"));
    ASSERT_TRUE(in);
    int cases = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = SplitTabs(line);
        // Nine fields are the bits, the 30-decimal text, the shortest text and six fixed texts.
        // The check must come first and must end the test, since the lines below index up to f[8].
        ASSERT_EQ(f.size(), 9u) << line;
        const double value = FromBits(f[0]);
        EXPECT_EQ(DecimalText(value, 30), f[1]) << f[0];
        // A sentinel after the 32 bytes shows any write past the buffer.
        char out[NumberTextSize + 16];
        // The fill also exposes a missing terminator: the comparison with f[2] would then read '#'
        // characters after the number.
        std::memset(out, '#', sizeof out);
        const int length = DoubleToText(value, out);
        EXPECT_EQ(out, f[2]) << f[0] << " " << f[1];
        EXPECT_EQ(length, static_cast<int>(f[2].size()));
        EXPECT_EQ(std::string(out + NumberTextSize, 16), std::string(16, '#'));
        for (int k = 0; k < 6; ++k) {
            std::memset(out, '#', sizeof out);
            EXPECT_EQ(DoubleToTextFixed(value, decimals[k], out),
                      static_cast<int>(f[3 + k].size()));
            EXPECT_EQ(out, f[3 + k]) << f[0] << " " << f[1] << " decimals " << decimals[k];
            EXPECT_EQ(std::string(out + NumberTextSize, 16), std::string(16, '#'));
        }
        ++cases;
    }
    // A fixture that holds nothing but comments would otherwise pass without a single comparison.
    EXPECT_GT(cases, 0);
}

// The fixed text takes a fast integer path for ordinary values; it must
// give the exact expansion's text (DecimalText) for every value, exact ties
// (x.5, x.25, x.125 at fewer decimals) and the edges of the 64-bit range
// of the scaled value included.
TEST(NumberTextTest, FixedTextsEqualTheExactExpansion) {
    // The constant seed gives the same engine sequence on each run, so a failing value turns up
    // again when the test is repeated.
    std::mt19937_64 random(35);
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1.005,
                                  2.675, 1e15, 9.999999999999999e14, 1.8446744073709552e19,
                                  9.223372036854776e18, 1e-7, 5e-5, -5e-5, 4.35, 1e22, 123456.5,
                                  DBL_MIN, -DBL_MAX, 0.049999999999999996};
    for (int i = 0; i < 20000; ++i) {
        // Ties at every scale: k / 2^j, and values spread over many decades.
        const double tie = static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) /
                           static_cast<double>(1u << (random() % 12));
        // Dividing by a power of two (1 to 2048) is exact here, so these are true ties and not
        // near misses: 5 / 2 = 2.5 lies exactly between 2 and 3 at zero decimals.
        values.push_back(tie);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        // The exponent runs from -20 to 19, so the values reach from far below the last printed
        // decimal to beyond the range of a 64-bit integer.
        values.push_back(unit(random) * std::pow(10.0, static_cast<int>(random() % 40) - 20));
    }
    for (double value : values) {
        for (int decimals = 0; decimals <= 27; ++decimals) {
            std::string want = DecimalText(value, decimals);
            // A text of 31 characters still fits beside the terminator; one more and the whole
            // text is replaced by 31 '>' signs. For 1e22, with 23 digits before the point, seven
            // decimals give 23 + 1 + 7 = 31 and stay, while eight give 32 and overflow.
            if (want.size() > static_cast<size_t>(NumberTextSize - 1))
                want.assign(NumberTextSize - 1, '>');
            char out[NumberTextSize];
            const int length = DoubleToTextFixed(value, decimals, out);
            ASSERT_EQ(std::string(out), want) << value << " decimals " << decimals;
            ASSERT_EQ(length, static_cast<int>(want.size()));
        }
    }
}

// The reals `steps` apart on either side of each power of ten from `from`
// up to 1e16, powers included.
void AddNearPowersOfTen(std::vector<double>& values, double from, int steps) {
    // v starts at the power and walks towards zero, and each turn stores v together with the real
    // just above it. With steps = 3 this gives one real above p, p itself and two below it; p and
    // the first one below are stored twice, which does no harm.
    for (double p = from; p < 1e16; p *= 10)
        for (double v = p, k = 0; k < steps; ++k, v = std::nextafter(v, 0.0))
            values.push_back(std::nextafter(v, 1e300)), values.push_back(v);
}

// A double of random bits: any real, a NaN or an infinity.
double RandomBitsReal(std::mt19937_64& random) {
    // Without arguments the distribution covers 0 to the greatest uint64_t, so any bit pattern can
    // come out. Callers have to filter with std::isfinite, because a NaN or an infinity has no
    // digits to compare.
    std::uniform_int_distribution<uint64_t> bits;
    double any;
    const uint64_t b = bits(random);
    std::memcpy(&any, &b, sizeof any);
    return any;
}

// The shortest text as it is defined, from the exact expansion: thirty
// decimals cut at 31 characters without their trailing zeros when that
// fits in 16 characters, else the fixed text at about 15 significant
// digits without its trailing zeros.
std::string ShortestByDefinition(double value) {
    // DecimalText has no length limit of its own here, so the cut to 31 characters is made by
    // hand. It drops digits without rounding, which matters little: a text still longer than 16
    // characters after stripping is built anew from the value below.
    std::string text = DecimalText(value, 30).substr(0, NumberTextSize - 1);
    auto strip = [](std::string& t) {
        // Without a point the zeros at the end are part of the number, as in
        // 100000000000000000000, and must stay.
        const size_t point = t.find('.');
        if (point == std::string::npos)
            return;
        // The bound point + 2 protects the first decimal, so "5.000" becomes "5.0" and not "5." or
        // "5".
        size_t end = t.size();
        while (end > point + 2 && t[end - 1] == '0')
            --end;
        t.resize(end);
    };
    strip(text);
    if (text.size() <= 16)
        return text;
    // The sign counts towards the 16 and 31 characters of a text but not towards its fifteen
    // significant digits, so the digit counts below have to leave it out.
    const bool negative = text[0] == '-';
    const size_t point = text.find('.');
    const size_t before = point == std::string::npos ? text.size() : point;
    int precision;
    if (point != std::string::npos && before == (negative ? 2u : 1u) && text[before - 1] == '0') {
        // For a value below one, the zeros after the point are not significant and are added to
        // the fifteen: 0.001 has two of them, so it gets 17 decimals.
        const size_t nonZero = text.find_first_not_of('0', point + 1);
        const int zeros =
            static_cast<int>((nonZero == std::string::npos ? text.size() : nonZero) - point - 1);
        // The cap keeps the text within 31 characters, because before (sign included) + the point
        // + precision may not exceed that. For 1e-20 there are 19 zeros, 15 + 19 = 34 is too many,
        // and 29 decimals remain: 1 + 1 + 29 = 31.
        precision = std::min(15 + zeros, 30 - static_cast<int>(before));
    } else {
        // Digits before the point use up the fifteen: 123.456 keeps 15 - 3 = 12 decimals, which
        // strip then shortens. From fifteen digits on, no decimals are left and the value is
        // rounded to a whole number.
        precision = std::max(15 - static_cast<int>(before - (negative ? 1 : 0)), 0);
    }
    char fixed[NumberTextSize];
    DoubleToTextFixed(value, precision, fixed);
    std::string result = fixed;
    if (result[0] != '>')
        strip(result);
    return result;
}

// The shortest text of the figures a table file writes takes a short way
// for ordinary magnitudes; it must be the defined text for every real, at
// the edges of that range and next to the powers of ten and halves.
TEST(NumberTextTest, ShortestTextsFollowTheirDefinition) {
    std::mt19937_64 random(55);
    // Some of these are ties once their decimals are dropped: 1e14 + 0.5 needs 17 characters, has
    // fifteen digits before the point and so gets precision 0, which rounds it away from zero to
    // 100000000000001.
    std::vector<double> values = {1.0 / 512, std::nextafter(1.0 / 512, 0.0), 1e15,
                                  std::nextafter(1e15, 0.0), 0.1, 0.01, 0.001, 1.0, 10.0,
                                  123.456, 99.99999999999999, 0.5, 1234567.125, 1e14 + 0.5,
                                  33.333333333333336, 66.66666666666667, 4503599627370495.5};
    AddNearPowersOfTen(values, 1e-4, 4);
    for (int i = 0; i < 20000; ++i) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        values.push_back(unit(random) * std::pow(10.0, static_cast<int>(random() % 22) - 5));
        // Weighted sums in thousandths, and percentages of them.
        const double sum = static_cast<double>(random() % 100000000) / 1000.0;
        values.push_back(sum);
        values.push_back(sum * 100.0 / (1.0 + static_cast<double>(random() % 5000000) / 1000.0));
        values.push_back(RandomBitsReal(random));
    }
    for (double value : values) {
        // The definition searches a decimal expansion, which a NaN or an infinity does not have.
        // The infinity is checked among the worked examples instead.
        if (!std::isfinite(value))
            continue;
        // The negative value is tested too because its sign takes one of the available characters
        // and can move a text across the 16-character limit.
        for (double v : {value, -value}) {
            char out[NumberTextSize];
            const int length = DoubleToText(v, out);
            const std::string want = ShortestByDefinition(v);
            ASSERT_EQ(std::string(out), want) << std::hexfloat << v;
            ASSERT_EQ(length, static_cast<int>(want.size()));
        }
    }
}

// The fifteen digits are those of the runtime's "%.14e" for every real,
// next to the powers of ten and for figures of every size.
TEST(NumberTextTest, FifteenDigitsAreTheRuntimes) {
    std::mt19937_64 random(15);
    std::vector<double> values = {1e-5, 1e15, 0.1, 0.5, 1.0, 9.999999999999999, 99.99999999999999,
                                  999999999999999.9, 0.30000000000000004, 123.456,
                                  // Exact ties at the fifteenth digit.
                                  1234567890123.125, 100000000000000.5, 12345678901234.25};
    AddNearPowersOfTen(values, 1e-6, 3);
    for (int i = 0; i < 20000; ++i) {
        std::uniform_real_distribution<double> unit(0.0, 10.0);
        values.push_back(unit(random) * std::pow(10.0, static_cast<int>(random() % 24) - 7));
        values.push_back(static_cast<double>(random() % 100000000) / 1000.0);
        if (const double any = RandomBitsReal(random); std::isfinite(any))
            values.push_back(any);
    }
    for (double value : values) {
        char buffer[40];
        // The absolute value is formatted because the fifteen digits carry no sign, while
        // FifteenDigits itself receives the signed value.
        std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
        std::string want;
        // Collects the digits up to the exponent and drops the point: 123.456 is written as
        // 1.23456000000000e+02 and gives 123456000000000.
        for (const char* c = buffer; *c != 'e'; ++c)
            if (*c >= '0' && *c <= '9')
                want += *c;
        // The place counts the digits before the decimal point, one more than the exponent: 2 + 1
        // = 3 for 123.456 and -1 + 1 = 0 for 0.1. Zero is set apart, since its printed exponent 0
        // would give 1 where 0 is expected.
        const int wantPlace = value == 0 ? 0 : std::atoi(std::strchr(buffer, 'e') + 1) + 1;
        // Exactly fifteen characters with no room for a terminator, so the string below must be
        // built with an explicit length.
        char digits[15];
        int place = -99;
        FifteenDigits(value, digits, &place);
        ASSERT_EQ(std::string(digits, 15), want) << std::hexfloat << value;
        ASSERT_EQ(place, wantPlace) << std::hexfloat << value;
    }
}

// A whole number keeps one decimal while the text has at most 16 characters, hence "5.0". With
// ".0" the text of 1e20 would need 23, so it takes the fixed text without decimals. 2e31 has 32
// digits, one more than fits.
TEST(NumberTextTest, ShortestTextsOfTheWorkedExamples) {
    struct Case {
        double Value;
        const char* Text;
    } cases[] = {
        {5, "5.0"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {1e20, "100000000000000000000"},
        {-0.0, "0.0"},
        // The missing real and values that cannot be written in 31
        // characters get the overflow text instead of running past the buffer.
        {-DBL_MAX, ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>"},
        {2e31, ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>"},
        // The real nearest 10^31 lies just below it and still fits.
        {1e31, "9999999999999999635896294965248"},
        {HUGE_VAL, ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>"},
    };
    for (const Case& c : cases) {
        char out[NumberTextSize];
        DoubleToText(c.Value, out);
        EXPECT_STREQ(out, c.Text) << c.Value;
    }
}

// A number that is too wide may lose decimals but not digits before the point. With two decimals
// 1234.5678 needs seven characters: widths 6 and 5 still include the point and cut the text there,
// while width 4 would hide that something is missing and gives '>' signs. Shorter texts are padded
// on the left, and width 0 gives an empty text.
TEST(NumberTextTest, WidthTexts) {
    struct Case {
        double Value;
        int Width;
        int Decimals;
        const char* Text;
    } cases[] = {
        {1234.5678, 6, 2, "1234.5"}, // cut: the point lies within the width
        {1234.5678, 5, 2, "1234."},      {1234.5678, 4, 2, ">>>>"},
        {1234.5678, 3, 2, ">>>"},        {42, 8, 1, "    42.0"},
        {-2.5, 5, 0, "   -3"},           {123456, 5, 0, ">>>>>"},
        {-DBL_MAX, 10, 2, ">>>>>>>>>>"}, {7, 0, 0, ""},
    };
    for (const Case& c : cases) {
        char out[40];
        EXPECT_EQ(DoubleToTextWidth(c.Value, c.Width, c.Decimals, out, sizeof out),
                  static_cast<int>(std::strlen(c.Text)));
        EXPECT_STREQ(out, c.Text) << c.Value << " " << c.Width;
    }
    // The buffer limits the width: of the 40 characters asked for, five fit beside the terminator,
    // and the number is aligned to the right within those five.
    char small[6];
    DoubleToTextWidth(1.5, 40, 1, small, sizeof small);
    EXPECT_STREQ(small, "  1.5");
}

// Integers have nothing that may be cut, so a number wider than its field turns into '>' signs
// throughout. The sign takes a place: -42 fits a width of 3 but not of 2.
TEST(NumberTextTest, IntegerWidthTexts) {
    struct Case {
        int64_t Value;
        int Width;
        const char* Text;
    } cases[] = {
        {12345, 3, ">>>"},
        {42, 5, "   42"},
        {-42, 3, "-42"},
        {-42, 2, ">>"},
        {INT64_MIN, 20, "-9223372036854775808"},
        {0, 1, "0"},
    };
    for (const Case& c : cases) {
        char out[32];
        Int64ToTextWidth(c.Value, c.Width, out, sizeof out);
        EXPECT_STREQ(out, c.Text) << c.Value << " " << c.Width;
    }
    char out[32];
    IntToTextWidth(12345, 3, out, sizeof out);
    EXPECT_STREQ(out, ">>>");
    IntToTextWidth(42, 5, out, sizeof out);
    EXPECT_STREQ(out, "   42");
}

// The plain decimal form is what "%lld" writes, at both ends of the range.
TEST(NumberTextTest, DecimalTextsMatchTheRuntimeFormat) {
    // INT64_MIN is the hard case, because its magnitude does not fit in an int64_t and cannot be
    // had by negating it; INT64_MIN + 1 is the first value for which that works.
    const int64_t values[] = {0, 7, -7, 10, 99, -100, 2147483647, -2147483648LL,
                              INT64_MAX, INT64_MIN, INT64_MIN + 1};
    for (int64_t value : values) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(value));
        // 21 is the least size that holds all values: 19 digits and a sign for INT64_MIN, plus the
        // terminator.
        char out[21];
        EXPECT_EQ(Int64ToDecimal(value, out), static_cast<int>(std::strlen(expected)));
        EXPECT_STREQ(out, expected);
    }
}

TEST(NumberTextTest, WideTextsAreBoundedAndTerminated) {
    wchar_t out[8];
    std::fill(out, out + 8, L'#');
    EXPECT_EQ(DoubleToWideText(0.1, out, 8), 3);
    EXPECT_STREQ(out, L"0.1");
    // The rest of the buffer is expected to be zeroed, not just ended by one terminator; the '#'
    // fill above makes the difference visible.
    for (int k = 3; k < 8; ++k)
        EXPECT_EQ(out[k], L'\0');
    // Wide texts are cut to the buffer without any mark: a size of 4 leaves three characters of
    // 123.456, and the reader cannot tell that more followed.
    EXPECT_EQ(DoubleToWideText(123.456, out, 4), 3);
    EXPECT_STREQ(out, L"123");
    EXPECT_EQ(DoubleToWideTextFixed(2.345, 1, out, 8), 3);
    EXPECT_STREQ(out, L"2.3");
    std::fill(out, out + 8, L'#');
    EXPECT_EQ(DoubleToWideTextFixed(-DBL_MAX, 1, out, 8), 7);
    EXPECT_STREQ(out, L">>>>>>>");
}

// The whole text must be a whole number. Blanks around it and decimals that are all zero are
// accepted, while a blank between digits or after the sign is refused. An empty text, blanks alone
// and a lone minus count as 0 with success, so a caller that must tell "nothing entered" from zero
// has to look at the text itself.
TEST(TextToNumberTest, WholeTextRule) {
    struct Case {
        const char* Text;
        int Result;
        int64_t Value;
    } cases[] = {
        {"  12.000  ", 0, 12},
        {"12.5", -1, 0},
        {"12 3", -1, 0},
        {"", 0, 0},
        {"-", 0, 0},
        {"   ", 0, 0},
        {"+7", 0, 7},
        {"-0012", 0, -12},
        {"12.", 0, 12},
        {"--7", -1, 0},
        {"7-", -1, 0},
        {"- 5", -1, 0},
        {".5", -1, 0},
        {"1 .0", -1, 0},
        {"12a", -1, 0},
        {"10000000000000009", 0, 10000000000000009LL}, // 10^15 before the last digit
        {"100000000000000000", -1, 0},
    };
    for (const Case& c : cases) {
        // Starting from 99 shows that the value is written on failure as well: a refused text
        // leaves 0, not the caller's old value.
        int64_t value = 99;
        EXPECT_EQ(TextToInt64(c.Text, &value), c.Result) << c.Text;
        EXPECT_EQ(value, c.Value) << c.Text;
        // Widening character by character is enough because the texts are plain ASCII. Both
        // versions must agree on result and value.
        std::wstring wide(c.Text, c.Text + std::strlen(c.Text));
        value = 99;
        EXPECT_EQ(TextToInt64W(wide.c_str(), &value), c.Result) << c.Text;
        EXPECT_EQ(value, c.Value) << c.Text;
    }
}

// Reads as far as the digits go and ignores what follows. There is no error result, so "abc" and a
// real zero look alike. A number that is too large stops at INT32_MAX, but -2147483648 gives 0.
TEST(TextToNumberTest, LeadingInteger) {
    struct Case {
        const char* Text;
        int Value;
    } cases[] = {
        {"42abc", 42}, {"  -7", -7}, {"abc", 0}, {"-2147483648", 0}, {"99999999999", INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToInt(c.Text), c.Value) << c.Text;
}

// The answer is edited in place: at the first character that cannot belong to it the text is ended
// there, one beep sounds and the missing value is returned. So "1-2" leaves "1" for the user to
// continue. An empty text, a lone minus and U or u are missing without a beep.
TEST_F(AnswerTest, IntegerAnswers) {
    struct Case {
        std::string Text;
        int Value;
        std::string After;
        int Beeps;
    } cases[] = {
        {"1-2", MissingInt32, "1", 1},
        {"  -12", -12, "  -12", 0},
        {"U", MissingInt32, "U", 0},
        {"u", MissingInt32, "u", 0},
        {"", MissingInt32, "", 0},
        {"-", MissingInt32, "-", 0},
        {"12 ", MissingInt32, "12", 1},
        {"+5", MissingInt32, "", 1},
        {"2147483647", INT32_MAX, "2147483647", 0},
        // Beyond the range the answer is refused where it overflows, not wrapped.
        {"2147483648", MissingInt32, "214748364", 1},
        {"4294967297", MissingInt32, "429496729", 1},
        {std::string(40, '1'), MissingInt32, "1111111111", 1},
        {std::string(40, ' ') + "5", MissingInt32, std::string(32, ' '), 0}, // cut to 32 first
    };
    for (const Case& c : cases) {
        // A writable copy is needed because the function shortens the text it is given. The
        // longest case has 41 characters.
        char text[64];
        std::strcpy(text, c.Text.c_str());
        Beeps = 0;
        EXPECT_EQ(TextToIntAnswer(nullptr, text), c.Value) << c.Text;
        EXPECT_EQ(text, c.After) << c.Text;
        EXPECT_EQ(Beeps, c.Beeps) << c.Text;
    }
}

// The width limits the characters from the sign on, without leading blanks and zeros: " 0099"
// passes a width of 2, but -123 needs 4. A text that is too long is cut to the width and counts as
// missing. With Beep at 0 the cut and the result are the same, just without the sound.
TEST_F(AnswerTest, Int64AnswersWithAWidth) {
    struct Case {
        int Beep;
        int Width;
        const char* Text;
        int64_t Value;
        const char* After;
        int Beeps;
    } cases[] = {
        {1, 2, "123", MissingInt64, "12", 1},
        {0, 2, "123", MissingInt64, "12", 0},
        {1, 4, "-123", -123, "-123", 0},
        {1, 3, "-123", MissingInt64, "-12", 1},
        {1, 5, "  007", 7, "  007", 0},
        {1, 2, " 0099", 99, " 0099", 0},
        {1, 5, "12a", MissingInt64, "12", 1},
        {0, 5, "12a", MissingInt64, "12", 0},
        {1, 5, "u", MissingInt64, "u", 0},
        {1, 19, "9223372036854775807", INT64_MAX, "9223372036854775807", 0},
        // 2^64 + 1 would wrap to 1 and pass a width of 19; it is refused.
        {1, 25, "18446744073709551617", MissingInt64, "1844674407370955161", 1},
        {0, 25, "9223372036854775808", MissingInt64, "922337203685477580", 0},
        {1, 15, "99999999999999999999", MissingInt64, "999999999999999", 1},
    };
    for (const Case& c : cases) {
        char text[64];
        std::strcpy(text, c.Text);
        Beeps = 0;
        EXPECT_EQ(TextToInt64Answer(nullptr, c.Beep, text, c.Width), c.Value) << c.Text;
        EXPECT_STREQ(text, c.After) << c.Text;
        EXPECT_EQ(Beeps, c.Beeps) << c.Text;
    }
    // A text far longer than the width must be cut in place as well; the vector provides writable
    // memory of exactly 301 bytes.
    std::string longText(300, '7');
    std::vector<char> buffer(longText.begin(), longText.end());
    buffer.push_back('\0');
    EXPECT_EQ(TextToInt64Answer(nullptr, 1, buffer.data(), 3), MissingInt64);
    EXPECT_STREQ(buffer.data(), "777");
}

// The line packs the special cases into ten fields. A comma inside quotes does not end a field, so
// "3,4" is one refused field, while the quotes around the 4 vanish and the last field reads as 42.
// 123456 has six digits and fails the width of 5. U, and even u7, count as a valid missing answer
// (1), unlike an empty field (0) or a refused one (-1).
TEST_F(AnswerTest, CsvAnswerFields) {
    const char* line = " 12 ,,U,\"3,4\",-5,x,u7, 123456,-,\"4\"2";
    struct Step {
        int Result;
        int64_t Value;
    } steps[] = {
        {1, 12},
        {0, MissingInt64},
        {1, MissingInt64},
        {-1, MissingInt64},
        {1, -5},
        {-1, MissingInt64},
        {1, MissingInt64},
        {-1, MissingInt64},
        {-1, MissingInt64},
        {1, 42},
        {0, MissingInt64},
    };
    // The position is carried from call to call and moves past refused fields too; otherwise one
    // bad field would block those after it.
    int position = 0;
    for (const Step& s : steps) {
        int64_t value = 0;
        const int at = position;
        EXPECT_EQ(TextToInt64Field(nullptr, line, &position, 5, &value), s.Result) << at;
        EXPECT_EQ(value, s.Value) << at;
    }
    // The eleventh call reads at the end of the line, returns 0 like an empty field and leaves the
    // position there. Callers therefore have to recognise the end by the position, not by the
    // result.
    EXPECT_EQ(position, static_cast<int>(std::strlen(line)));
    EXPECT_EQ(Beeps, 0);
}

// The missing value of one width must turn into that of the other, which a plain cast would not
// ensure. Other values that are too large lose their upper half when narrowed: 0x100000007 becomes
// 7 without an error.
TEST(NumberTest, MissingValuesCrossWidths) {
    EXPECT_EQ(Int32ToInt64(MissingInt32), MissingInt64);
    EXPECT_EQ(Int32ToInt64(-5), -5);
    EXPECT_EQ(Int64ToInt32(MissingInt64), MissingInt32);
    EXPECT_EQ(Int64ToInt32(-5), -5);
    EXPECT_EQ(Int64ToInt32(0x100000007LL), 7);
}

TEST(NumberTest, PairPlacesAgreeWithItertools) {
    std::ifstream in(FixturePath("core/fixtures/pair_index.txt"));
    ASSERT_TRUE(in);
    int cases = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        int n, i, j;
        long long place;
        std::istringstream(line) >> n >> i >> j >> place;
        EXPECT_EQ(PairIndex(n, i, j), place) << line;
        ++cases;
    }
    EXPECT_GT(cases, 0);
    // Places start at 1, and the order of the two members does not matter: (2, 3) and (3, 2) are
    // both the third of the three pairs of 3. A member paired with itself has place 0, which must
    // not be used as an index.
    EXPECT_EQ(PairIndex(3, 2, 3), 3);
    EXPECT_EQ(PairIndex(3, 3, 2), 3);
    EXPECT_EQ(PairIndex(3, 2, 2), 0);
    EXPECT_EQ(PairCount(5), 10);
    // Large counts do not overflow.
    EXPECT_EQ(PairIndex(100000, 99999, 100000), PairCount(100000));
    // 100000 * 99999 / 2 = 4999950000 is beyond 32 bits, so both the product and the result need
    // 64.
    EXPECT_EQ(PairCount(100000), 4999950000LL);
}

// A date is packed as year, month, day and a time as hour, minute, second: 93015 is 9:30:15, its
// leading zero lost. The start values show which members are touched.
TEST(NumberTest, PackedDatesAndTimes) {
    SYSTEMTIME start{};
    start.wYear = 1999;
    start.wMonth = 9;
    start.wDayOfWeek = 4;
    start.wDay = 9;
    start.wHour = 8;
    start.wMinute = 7;
    start.wSecond = 6;
    start.wMilliseconds = 5;

    SYSTEMTIME time = start;
    EXPECT_EQ(DateTimeToSystemTime(nullptr, 20261214, 93015, &time), 0);
    EXPECT_EQ(time.wYear, 2026);
    EXPECT_EQ(time.wMonth, 12);
    EXPECT_EQ(time.wDay, 14);
    EXPECT_EQ(time.wHour, 9);
    EXPECT_EQ(time.wMinute, 30);
    EXPECT_EQ(time.wSecond, 15);
    // The weekday is not worked out from the new date: 14 December 2026 is a Monday (1), but the 4
    // of the start value stays, as do the milliseconds.
    EXPECT_EQ(time.wDayOfWeek, 4);
    EXPECT_EQ(time.wMilliseconds, 5);

    time = start;
    // A date or time of -1 leaves its own half of the structure as it was, so the caller must fill
    // the structure beforehand.
    DateTimeToSystemTime(nullptr, -1, 235959, &time);
    EXPECT_EQ(time.wYear, 1999);
    EXPECT_EQ(time.wDay, 9);
    EXPECT_EQ(time.wHour, 23);
    time = start;
    DateTimeToSystemTime(nullptr, 20260101, -1, &time);
    EXPECT_EQ(time.wMonth, 1);
    EXPECT_EQ(time.wHour, 8);
    EXPECT_EQ(time.wSecond, 6);
}
} // namespace
