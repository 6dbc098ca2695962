// The conversions of one field of a delimited data line into the value a
// variable takes from it: a list of codes, a real, a 64-bit integer.  The
// field text is what the field reader left (quotes removed, blanks outside
// them dropped).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Most fields are a few plain digits: up to 15 of them are a whole number
// below 2^53, which a double holds exactly, so the value is the one strtod
// gives, and the one every field setting gives.
inline bool PlainDigits(std::wstring_view text, int64_t* out) {
    if (text.empty() || text.size() > 15)
        return false;
    int64_t value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + (c - L'0');
    }
    *out = value;
    return true;
}

// The settings that govern blank and faulty fields.
struct CsvFieldRules {
    double ifBlank = -12345;     // IFB; -12345 stands for missing
    double ifFaulty = -12345;    // IFF; -12345 stands for missing
    bool acceptBlanks = false;   // ABF
    bool acceptNegative = false; // ANF
    bool acceptDecimals = false; // ADF (long integers only)
};

// The codes of a field, ascending without repeats: decimal integers each
// followed by one separator character; codes below 1, and above 32,767,
// which no code list can hold, are passed over.  Empty or "U" gives none.
std::vector<int16_t> CsvFieldCodes(std::wstring_view text);
// The same into a kept list, whose room is reused record after record.
void CsvFieldCodes(std::wstring_view text, std::vector<int16_t>& codes);

// The value of a numeric field for a real (kind 3) or a long integer (kind
// 8) target, or the missing real: dd/mm/yyyy becomes yyyymmdd and hh:mm:ss
// becomes hhmmss, and the rules give the value of blank and faulty fields.
double CsvFieldNumber(std::wstring_view text, int kind, const CsvFieldRules& rules);

// A long integer target's value from CsvFieldNumber: the missing integer
// beyond +-1e18, else rounded to the nearest, halves to even.
int64_t CsvFieldInteger(double value);
