// The checks behind storing an answer, as pure functions: fitting a typed
// real number to its field, the numeric limits with their extra allowed
// values and the refusal text, and the difference of two texts shown when
// a verified text answer differs from the first one.
#pragma once

#include <cstdint>
#include <string>

struct NumericFit {
    double Value = 0; // the number as typed; the real missing value when none
    bool Missing = true;
    bool Faulty = false;   // a character that cannot belong to a number (beep)
    bool Adjusted = false; // the text was rewritten to fit (beep)
    std::string Text;      // what the field shows afterwards
};
// Reads and fits a typed real number to `width` columns and `decimals`
// decimal places.  A faulty character cuts the text there.
NumericFit FitNumericText(const std::string& typed, int decimals, int width);

// Numeric limits of an entry; a bound equal to `missing` is absent.
struct NumericLimits {
    int64_t Low = 0, High = 0;
    int64_t Extra[3] = {0, 0, 0};
    int ExtraCount = 0;
};
bool LimitsAccept(double value, const NumericLimits& limits, int64_t missing);
// "Value must be between 1 and 5 or 99" and its other forms.
std::string LimitsText(const NumericLimits& limits, int64_t missing);

// Two answers' difference: p characters in common at the start, s at the
// end (counted after p in both), and the excerpts shown under "Difference:".
struct TextDifference {
    bool Equal = false;
    int Prefix = 0, Suffix = 0;
    bool CorrectionsAllowed = false; // "Old/New is all correct" may be used
    std::string OldExcerpt, NewExcerpt;
};
TextDifference CompareAnswerTexts(const std::string& oldText, const std::string& newText);
