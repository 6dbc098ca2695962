// Numbers to text and text to numbers: the shortest text of a real, fixed
// decimal and fixed width texts, whole-text integers, operator answers and
// CSV answer fields with the missing integer, pairs of items, and packed
// dates and times.  Everything here is a pure function of its arguments
// apart from the error beep, which tests can catch.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The missing integer of each width: the most negative value, "no value".
constexpr int MissingInt32 = INT32_MIN;
constexpr int64_t MissingInt64 = INT64_MIN;

// Size of the buffers of DoubleToText and DoubleToTextFixed.  A value whose
// text needs more than NumberTextSize - 1 characters (10^31 and more, the
// missing real, infinities and NaN) is shown as that many '>' characters.
constexpr int NumberTextSize = 32;

// The exact decimal value of the real rounded half away from zero to the
// decimals ("%.*f" without a length limit); a result of zero has no sign.
// Empty for infinities and NaN.
std::string DecimalText(double value, int decimals);

// The shortest text of the real (at most 16 characters where it can be),
// e.g. 5 -> "5.0", 0.1 -> "0.1".  out holds NumberTextSize bytes; returns
// the length.
int DoubleToText(double value, char* out);
// The first 15 significant decimal digits of |value| (correctly rounded,
// '0'..'9' in digits[0..14]) and the place e of the decimal point before
// them: |value| = 0.d1 d2 .. d15 x 10^e.  Zero gives fifteen zeros and e 0.
void FifteenDigits(double value, char digits[15], int* e);
// The real rounded half away from zero with exactly `decimals` decimals;
// out holds NumberTextSize bytes; returns the length.
int DoubleToTextFixed(double value, int decimals, char* out);
// DoubleToTextFixed right-aligned in `width` characters.  A longer text is
// cut at the width when its point lies within it, otherwise the width is
// filled with '>'.  The width is bounded by size - 1; returns the length.
int DoubleToTextWidth(double value, int width, int decimals, char* out, int size);
// The integer in decimal as "%lld" writes it, ended, into out (at least 21
// bytes); the length.  Written digit by digit: callers format one for every
// record or substitution.
int Int64ToDecimal(int64_t value, char* out);
// Decimal integers right-aligned in `width`, '>' fill when they do not fit.
int Int64ToTextWidth(int64_t value, int width, char* out, int size);
int IntToTextWidth(int value, int width, char* out, int size);
// DoubleToText and DoubleToTextFixed into a zero-filled UTF-16 buffer of
// `size` units whose last unit is always 0; return the length.
int DoubleToWideText(double value, wchar_t* out, int size);
int DoubleToWideTextFixed(double value, int decimals, wchar_t* out, int size);

// The whole text as a 64-bit integer: blanks, one sign, digits, an optional
// '.' with zeros only, blanks.  0 with the value, or -1 with 0 when faulty.
int TextToInt64(const char* text, int64_t* value);
int TextToInt64W(const wchar_t* text, int64_t* value);
// The leading decimal integer as the C runtime's strtol reads it; a result
// equal to the 32-bit missing integer becomes 0.
int TextToInt(const char* text);

// An operator's integer answer.  The text is cut in place (to 32 characters,
// at the first character that cannot belong to the answer) and a faulty
// answer beeps and gives the missing integer, as does an empty text, "U" or
// "u", and a text without digits.
int TextToIntAnswer(HWND owner, char* text);
// The same for 64-bit answers of at most `width` characters ("%lld"): a
// faulty answer beeps when `beep` is set; a longer number (or one beyond the
// 64-bit range) beeps, leaves its decimal text cut to the width in `text`
// and gives the missing integer.
int64_t TextToInt64Answer(HWND owner, int beep, char* text, int width);
// The next field of a CSV line (from *position, which moves past it) read
// as an answer of at most `width` characters.  1 with the value, or with
// the missing integer for "U"/"u"; 0 with the missing integer for an empty
// field; -1 with the missing integer when the field is faulty or too long.
int TextToInt64Field(HWND owner, const char* line, int* position, int width, int64_t* value);

int64_t Int32ToInt64(int value);
int Int64ToInt32(int64_t value);

// The number of unordered pairs of n items, n(n-1)/2.
int64_t PairCount(int n);
// The 1-based place of the pair {i, j} of n items in the order (1,2),
// (1,3) ... (1,n), (2,3) ... (n-1,n); 0 when there is no such pair.
int64_t PairIndex(int n, int i, int j);

// Puts a yyyymmdd date and an hhmmss time into `time`; a negative part
// leaves its fields as they were.  Returns 0.
int DateTimeToSystemTime(HWND owner, int date, int clock, SYSTEMTIME* time);

