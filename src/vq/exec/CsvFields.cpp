// Values of delimited data fields.

#include "vq/exec/CsvFields.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <string_view>

#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/RawInput.h"
#include "vq/exec/TableFunctions.h"

namespace {

constexpr double StandsForMissing = -12345;

double RuleValue(double setting) {
    return setting == StandsForMissing ? MissingReal : setting;
}

bool Digit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The whole text as a decimal number: optional leading white space and
// sign, digits with an optional point, an optional exponent with e or E.
bool WholeNumber(std::wstring_view text, double* out) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && std::iswspace(text[i]))
        ++i;
    const size_t start = i;
    bool negative = false;
    if (i < n && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // The digits as one whole number while there are at most 15 of them,
    // and how many follow the point.
    size_t digits = 0, fraction = 0;
    int64_t whole = 0;
    while (i < n && Digit(text[i])) {
        whole = digits < 15 ? whole * 10 + (text[i] - L'0') : whole;
        ++i, ++digits;
    }
    if (i < n && text[i] == L'.') {
        ++i;
        while (i < n && Digit(text[i])) {
            whole = digits < 15 ? whole * 10 + (text[i] - L'0') : whole;
            ++i, ++digits, ++fraction;
        }
    }
    if (digits == 0)
        return false;
    bool exponent = false;
    if (i < n && (text[i] == L'e' || text[i] == L'E')) {
        size_t j = i + 1;
        if (j < n && (text[j] == L'+' || text[j] == L'-'))
            ++j;
        if (j == n || !Digit(text[j]))
            return false;
        while (j < n && Digit(text[j]))
            ++j;
        i = j;
        exponent = true;
    }
    if (i != n)
        return false;
    if (!exponent && digits <= 15) {
        // Decimals such as weights, 1.06 or -0.5: the digits are a whole
        // number below 2^53 and their power of ten is at most 10^15, both
        // exact doubles, so one division rounds the quotient exactly as
        // strtod rounds the text (to the nearest double), with no library
        // call and its locks.
        static constexpr double Tens[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double value = static_cast<double>(whole) / Tens[fraction];
        *out = negative ? -value : value;
        return true;
    }
    // Only digits, sign, point and exponent remain: narrow for strtod.
    // Short numbers, the usual case, are narrowed on the stack.
    char shortNumber[64];
    std::string longNumber;
    char* narrow = shortNumber;
    if (n - start >= sizeof shortNumber) {
        longNumber.resize(n - start);
        narrow = longNumber.data();
    }
    for (size_t k = start; k < n; ++k)
        narrow[k - start] = static_cast<char>(text[k]);
    narrow[n - start] = '\0';
    *out = std::strtod(narrow, nullptr);
    return std::isfinite(*out);
}

// Plain digits are read without the narrowing and the library call.
bool PlainDigitsReal(std::wstring_view text, double* out) {
    int64_t value = 0;
    if (!PlainDigits(text, &value))
        return false;
    *out = static_cast<double>(value);
    return true;
}

} // namespace

std::vector<int16_t> CsvFieldCodes(std::wstring_view text) {
    std::vector<int16_t> codes;
    CsvFieldCodes(text, codes);
    return codes;
}

void CsvFieldCodes(std::wstring_view text, std::vector<int16_t>& codes) {
    codes.clear();
    if (text.empty() || text[0] == L'U' || text[0] == L'u')
        return;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && std::iswspace(text[i]))
            ++i;
        bool negative = false;
        if (i < n && (text[i] == L'+' || text[i] == L'-'))
            negative = text[i++] == L'-';
        long value = 0;
        bool any = false;
        while (i < n && Digit(text[i])) {
            if (value <= 32767)
                value = value * 10 + (text[i] - L'0');
            ++i;
            any = true;
        }
        if (any && !negative && value >= 1 && value <= 32767) {
            const auto code = static_cast<int16_t>(value);
            const auto at = std::lower_bound(codes.begin(), codes.end(), code);
            if (at == codes.end() || *at != code)
                codes.insert(at, code);
        }
        ++i; // the separator, or the character that stopped the number
    }
}

double CsvFieldNumber(std::wstring_view field, int kind, const CsvFieldRules& rules) {
    if (field.empty())
        return RuleValue(rules.ifBlank);
    double value = 0.0;
    if (PlainDigitsReal(field, &value))
        return value;
    if (field[0] == L'U' || field[0] == L'u')
        return MissingReal;
    // Dates and times are turned into their digits on the stack; any other
    // field is looked at in place, as every field of every record comes
    // here.
    wchar_t turned[8];
    std::wstring_view text = field;
    auto turn = [&](size_t a, size_t b, size_t c, size_t length) {
        std::copy_n(field.data() + a, length, turned);
        std::copy_n(field.data() + b, 2, turned + length);
        std::copy_n(field.data() + c, 2, turned + length + 2);
        text = std::wstring_view(turned, length + 4);
    };
    if (field.size() == 10 && field[2] == L'/' && field[5] == L'/')
        turn(6, 3, 0, 4); // dd/mm/yyyy: yyyymmdd
    else if (field.size() == 8 && field[2] == L':' && field[5] == L':')
        turn(0, 3, 6, 2); // hh:mm:ss: hhmmss
    while (!text.empty() && text.back() == L' ')
        text.remove_suffix(1);
    const bool faulty =
        (!rules.acceptBlanks && text.find(L' ') != std::wstring_view::npos) ||
        (!rules.acceptNegative && text.find(L'-') != std::wstring_view::npos) ||
        (kind == 8 && !rules.acceptDecimals && text.find_first_of(L".dDeE") != std::wstring_view::npos);
    if (faulty || !WholeNumber(text, &value))
        return RuleValue(rules.ifFaulty);
    return value;
}

int64_t CsvFieldInteger(double value) {
    if (value == MissingReal || value > 1e18 || value < -1e18)
        return MissingInteger;
    // A whole value, the usual case, needs no rounding.
    const auto whole = static_cast<int64_t>(value);
    if (static_cast<double>(whole) == value)
        return whole;
    // The default rounding mode sends halves to the even neighbour.
    return static_cast<int64_t>(std::nearbyint(value));
}

namespace {
// Opcode 199: the low word of the operand is the variable, the high word
// the value kind it takes (2 codes, 3 real, 7 text, 8 long integer).
int ExecAssignCsvField(COMTXI* x, const int16_t* in) {
    const int variable = in[1];
    const int kind = in[2];
    const std::wstring_view text = CurrentCsvField(x, variable);
    switch (kind) {
    case 2: {
        thread_local std::vector<int16_t> codes;
        CsvFieldCodes(text, codes);
        const size_t n = std::min(codes.size(), static_cast<size_t>(CodeListLimit));
        std::copy(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n), x->columns);
        x->columnsBuilding = static_cast<int32_t>(n);
        x->columnsCount = static_cast<int16_t>(n);
        return StateGoOn;
    }
    case 3:
    case 8: {
        // Plain digits read the same under every setting, so the settings
        // are looked up only for other fields, and an empty field needs
        // only its own; their whole number needs no rounding.
        int64_t digits = 0;
        if (PlainDigits(text, &digits)) {
            if (kind == 3)
                x->real = static_cast<double>(digits);
            else
                x->acc = digits;
            return StateGoOn;
        }
        CsvFieldRules rules;
        rules.ifBlank = SettingInForce("IFB");
        if (!text.empty()) {
            rules.ifFaulty = SettingInForce("IFF");
            rules.acceptBlanks = SettingInForce("ABF") != 0;
            rules.acceptNegative = SettingInForce("ANF") != 0;
            rules.acceptDecimals = SettingInForce("ADF") != 0;
        }
        const double value = CsvFieldNumber(text, kind, rules);
        if (kind == 3)
            x->real = value;
        else
            x->acc = CsvFieldInteger(value);
        return StateGoOn;
    }
    case 7: {
        const size_t n = std::min(text.size(), static_cast<size_t>(TextRegisterSize));
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), x->text);
        x->textLength = static_cast<int>(n);
        return StateGoOn;
    }
    default:
        return StateGoOn;
    }
}
} // namespace

void InstallCsvFields(ExecOperations& operations) {
    operations.AssignCsvField = ExecAssignCsvField;
}
