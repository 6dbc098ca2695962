// Typed numbers fitted to their fields, numeric limits and their refusal
// texts, and the difference shown between two verified texts.
#include <gtest/gtest.h>

#include "dataentry/AnswerChecks.h"
#include "project/EntryStorage.h"

namespace {
constexpr int64_t None = INT64_MIN;
}

TEST(NumericAnswer, FitsTypedNumbers) {
    struct Case {
        const char* Typed;
        int Decimals, Width;
        double Value; // MissingReal when none
        const char* Shown;
        bool Beeps;
    };
    const Case cases[] = {
        {"3.14159", 2, 5, 3.14159, "3.14", true}, // rounded text, the value as typed
        {"3.10", 2, 5, 3.10, "3.10", false},      // fits: kept as typed
        {"5", 2, 5, 5, "5", false},
        {"-5", 0, 3, -5, "-5", false},
        {"  7", 0, 5, 7, "  7", false}, // blanks before the number
        {"7.0", 0, 5, 7, "7.0", false}, // the shortest form keeps a digit after the point
        {"2.5", 0, 5, 2.5, "2.5", false},
        // Numbers half typed keep their point and sign: "3." and "-0" are
        // made again as 3.0 and -0.0, whose points lie inside the field.
        {"3.", 0, 6, 3, "3.", false},
        {"-0", 0, 6, 0, "-0", false},
        {"-0.", 0, 6, 0, "-0.", false},
        {"-.5", 0, 6, -0.5, "-.5", false},
        {".5", 0, 6, 0.5, ".5", false},
        {"0.1234", 0, 6, 0.1234, "0.1234", false},
        {"3.1415", 0, 5, 3.1415, "3.142", true}, // too long: rounded into the width
        {"7", 0, 1, 7, "7", false},              // a whole number filling the field
        {"7.", 0, 2, 7, "7", true},              // the point in the last column goes
        {"2.675", 2, 4, 2.675, "2.68", true},    // half up on the digits as typed
        {"123456", 0, 4, 123456, "1235", true},
        {"99.96", 1, 4, 99.96, "100", true}, // the carry adds a digit
        {"-9.96", 1, 3, -9.96, "-10", true},
        {"0.50", 2, 4, 0.5, "0.50", false},
        {"12a", 2, 5, MissingReal, "12", true}, // cut at the faulty character
        {"5-", 0, 5, MissingReal, "5", true},
        {"1.2.3", 2, 8, MissingReal, "1.2", true},
        {"7 ", 0, 5, MissingReal, "7", true},
        {"-", 0, 5, MissingReal, "-", false}, // no digit
        {"", 0, 5, MissingReal, "", false},
        {"U", 0, 5, MissingReal, "U", false},
        {"u", 0, 5, MissingReal, "u", false},
        {"123456789012345678901234567890123456", 0, 40, 12345678901234567890123456789012.0,
         "12345678901234567890123456789012", false}, // cut to 32 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        const NumericFit fit = FitNumericText(c.Typed, c.Decimals, c.Width);
        EXPECT_DOUBLE_EQ(fit.Value, c.Value);
        EXPECT_EQ(fit.Missing, c.Value == MissingReal);
        EXPECT_EQ(fit.Text, c.Shown);
        EXPECT_EQ(fit.Faulty || fit.Adjusted, c.Beeps);
    }
}

TEST(NumericAnswer, LimitsAndTheirTexts) {
    struct Case {
        NumericLimits Limits;
        double Value;
        bool Accepted;
        const char* Text;
    };
    const Case cases[] = {
        {{1, 5, {99, 0, 0}, 1}, 7, false, "Value must be between 1 and 5 or 99"},
        {{1, 5, {99, 0, 0}, 1}, 99, true, "Value must be between 1 and 5 or 99"},
        {{1, 5, {99, 0, 0}, 1}, 5, true, "Value must be between 1 and 5 or 99"},
        {{None, None, {1, 2, 0}, 2}, 3, false, "Value must be 1 or 2"},
        {{None, None, {1, 2, 0}, 2}, 2, true, "Value must be 1 or 2"},
        {{10, None, {0, 0, 0}, 0}, 9, false, "Value must be 10 or more"},
        {{None, 5, {0, 0, 0}, 0}, -100, true, "Value must be up to 5"},
        {{None, 5, {7, 8, 9}, 3}, 6, false, "Value must be up to 5 or 7 or 8 or 9"},
        {{0, 99, {0, 0, 0}, 0}, 99.5, false, "Value must be between 0 and 99"},
        {{0, 99, {0, 0, 0}, 0}, static_cast<double>(None), false, "Value must be between 0 and 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(LimitsAccept(c.Value, c.Limits, None), c.Accepted) << c.Value;
        EXPECT_EQ(LimitsText(c.Limits, None), c.Text);
    }
}

TEST(VerifiedTexts, DifferenceAndExcerpts) {
    struct Case {
        const char* Old;
        const char* New;
        int Prefix, Suffix;
        bool Corrections;
        const char* OldExcerpt;
        const char* NewExcerpt;
    };
    const Case cases[] = {
        {"abc", "abd", 2, 0, true, "abc", "abd"},
        {"same", "same", 4, 0, true, "{NO DIFFERENCES}", "{NO DIFFERENCES}"},
        {"new york", "newyork", 3, 4, true, "new^", "newyork"},
        {"the cat sat", "the cot sat", 5, 5, true, "cat", "cot"},
        {"abcdefghijklmnop", "abcd", 4, 0, false, "abcdefghijklmnop", "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Old) + " / " + c.New);
        const TextDifference d = CompareAnswerTexts(c.Old, c.New);
        EXPECT_EQ(d.Prefix, c.Prefix);
        EXPECT_EQ(d.Suffix, c.Suffix);
        EXPECT_EQ(d.CorrectionsAllowed, c.Corrections);
        EXPECT_EQ(d.OldExcerpt, c.OldExcerpt);
        EXPECT_EQ(d.NewExcerpt, c.NewExcerpt);
    }
}
