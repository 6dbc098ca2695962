// Reals right-aligned in a fixed field of characters, the form in which
// the execution phase lists reals and table cells: decimals rounded half up
// on the value's first 15 significant digits, the thousands comma, the
// leading zero, a minus or parentheses, a percent sign, the three
// replacement characters, the time forms, and decimals given up one by one
// before a number that does not fit becomes ">>".
#pragma once

// The settings the field reads (the run settings in force).
struct NumberFieldSettings {
    bool percentWithSymbols; // PCZ
    bool parentheses;        // PNN
    bool commas;             // CIT
    bool zeroBeforePoint;    // ZBD
};

// The settings in force now.
NumberFieldSettings NumberFieldSettingsInForce();

// Writes x into cells[0..w-1], right-aligned; cells[w] takes a percent
// sign or a closing parenthesis, so the caller gives w + 1 cells.  zero,
// nearlyZero and undefined are the characters shown instead of an exact 0,
// a value that rounds to 0 and the missing (or not finite) value; '0'
// means the value is written as a number.  timeForm 1 is h:mm:ss and 2
// h:mm of x seconds.  Returns 0, or 1 when even no decimals did not fit.
int FormatNumberField(double x, wchar_t* cells, int w, int d, int percent, wchar_t zero,
                      wchar_t nearlyZero, wchar_t undefined, int timeForm,
                      const NumberFieldSettings& settings);
int FormatNumberField(double x, wchar_t* cells, int w, int d, int percent, wchar_t zero,
                      wchar_t nearlyZero, wchar_t undefined, int timeForm);
