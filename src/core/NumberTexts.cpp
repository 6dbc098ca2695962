#include "core/NumberTexts.h"

#include "core/MessageBox.h"
#include "core/TextHelpers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---- Exact decimal expansion of a real -------------------------------------
//
// Every finite real is m * 2^e with an integer m, so its decimal expansion is
// finite: m * 2^e for e >= 0, and m * 5^-e / 10^-e otherwise.  The texts are
// built from that expansion, so they are the same on every machine and do
// not depend on how a runtime's printf rounds or pads.

// A natural number in base 10^9, least significant limb first.  The limbs
// are a fixed array, so that a text costs no heap block: a figure of every
// cell of a table file is written through here.
class BigDecimal {
  public:
    // The longest expansion, a subnormal's 53-bit m * 5^1074, has 767
    // digits; the largest whole number, below 2^1024, has 309.
    static constexpr int MaxLimbs = 90;

    explicit BigDecimal(uint64_t value) {
        do {
            limbs_[count_++] = static_cast<uint32_t>(value % Base);
            value /= Base;
        } while (value != 0);
    }
    // factor must stay below 2^32 so that limb * factor + carry fits 64 bits.
    void Multiply(uint32_t factor) {
        uint64_t carry = 0;
        for (int k = 0; k < count_; ++k) {
            const uint64_t product = static_cast<uint64_t>(limbs_[k]) * factor + carry;
            limbs_[k] = static_cast<uint32_t>(product % Base);
            carry = product / Base;
        }
        while (carry != 0) {
            limbs_[count_++] = static_cast<uint32_t>(carry % Base);
            carry /= Base;
        }
    }
    void MultiplyByPowerOf(uint32_t base, int power, uint32_t chunkFactor, int chunkPower) {
        for (; power >= chunkPower; power -= chunkPower)
            Multiply(chunkFactor);
        uint32_t rest = 1;
        for (; power > 0; --power)
            rest *= base;
        if (rest != 1)
            Multiply(rest);
    }
    // The digits, without leading zeros, into out (MaxLimbs * 9 bytes);
    // returns how many.
    int Digits(char* out) const {
        char* at = std::to_chars(out, out + 9, limbs_[count_ - 1]).ptr;
        for (int k = count_ - 1; k-- > 0;) {
            uint32_t limb = limbs_[k];
            for (int i = 8; i >= 0; --i) {
                at[i] = static_cast<char>('0' + limb % 10);
                limb /= 10;
            }
            at += 9;
        }
        return static_cast<int>(at - out);
    }

  private:
    static constexpr uint32_t Base = 1000000000;
    uint32_t limbs_[MaxLimbs];
    int count_ = 0;
};

constexpr int ExactDigitsMax = BigDecimal::MaxLimbs * 9;

// The digits of |value| into `digits` (ExactDigitsMax bytes) and how many of
// them stand after the point; returns how many there are.
int ExactDigits(double value, char* digits, int& fractionDigits) {
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent); // 0.5 <= f < 1
    // 53 bits of mantissa as an integer; subnormals come out with fewer.
    uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    if (mantissa == 0) {
        digits[0] = '0';
        fractionDigits = 0;
        return 1;
    }
    while ((mantissa & 1) == 0 && exponent < 0) {
        mantissa >>= 1;
        ++exponent;
    }
    BigDecimal number(mantissa);
    if (exponent >= 0) {
        number.MultiplyByPowerOf(2, exponent, 1u << 30, 30);
        fractionDigits = 0;
    } else {
        number.MultiplyByPowerOf(5, -exponent, 1220703125u, 13); // 5^13
        fractionDigits = -exponent;
    }
    return number.Digits(digits);
}

// Room for the text of ExactFixed beyond its decimals: a sign, a carry, 309
// whole digits, the point and the end.
constexpr int ExactTextRoom = 320;

// The exact decimal value of the finite real rounded half away from zero to
// the decimals, into out (ExactTextRoom + decimals bytes), ended; returns
// the length.  A result of zero has no sign.
int ExactFixed(double value, int decimals, char* out) {
    char digits[ExactDigitsMax];
    int fractionDigits = 0;
    const int count = ExactDigits(value, digits, fractionDigits);
    // Zeros in front give at least one digit before the point.
    const int pad = std::max(fractionDigits + 1 - count, 0);
    auto digit = [&](int i) { return i < pad ? '0' : i < pad + count ? digits[i - pad] : '0'; };
    const int whole = pad + count - fractionDigits;
    const int kept = whole + decimals;
    // The kept digits go after room for a sign and a carry.
    char* kept0 = out + 2;
    for (int i = 0; i < kept; ++i)
        kept0[i] = digit(i);
    int first = 0;
    // Half away from zero on the exact value: the first dropped digit
    // decides, whatever follows it.
    if (fractionDigits > decimals && digit(kept) >= '5') {
        int k = kept;
        while (k > 0 && kept0[k - 1] == '9')
            kept0[--k] = '0';
        if (k == 0)
            kept0[first = -1] = '1';
        else
            ++kept0[k - 1];
    }
    int wholeDigits = kept - decimals - first;
    while (wholeDigits > 1 && kept0[first] == '0') {
        ++first;
        --wholeDigits;
    }
    bool zero = true;
    for (int i = first; i < kept && zero; ++i)
        zero = kept0[i] == '0';
    // The whole digits move down into the two bytes kept free, the decimals
    // one place up or down to leave room for the point; of the two moves
    // the one that cannot overwrite digits still to move goes first.
    const int sign = std::signbit(value) && !zero ? 1 : 0;
    const char* wholeFrom = kept0 + first;
    const char* decimalsFrom = wholeFrom + wholeDigits;
    char* decimalsTo = out + sign + wholeDigits + 1;
    const size_t decimalBytes = static_cast<size_t>(decimals);
    if (decimalsTo > decimalsFrom)
        std::memmove(decimalsTo, decimalsFrom, decimalBytes);
    std::memmove(out + sign, wholeFrom, static_cast<size_t>(wholeDigits));
    if (decimalsTo <= decimalsFrom)
        std::memmove(decimalsTo, decimalsFrom, decimalBytes);
    if (sign != 0)
        out[0] = '-';
    int length = sign + wholeDigits;
    if (decimals > 0) {
        out[length++] = '.';
        length += decimals;
    }
    out[length] = '\0';
    return length;
}

// ---- Texts in fixed buffers ------------------------------------------------

int OverflowFill(char* out, int width) {
    std::memset(out, '>', static_cast<size_t>(width));
    out[width] = '\0';
    return width;
}

int CopyOut(const char* text, int length, char* out) {
    std::memcpy(out, text, static_cast<size_t>(length));
    out[length] = '\0';
    return length;
}

// Trailing zeros after a point go, but one digit stays after it; the text
// is ended again and its new length returned.
int StripZeros(char* text, int length) {
    const char* point =
        static_cast<const char*>(std::memchr(text, '.', static_cast<size_t>(length)));
    if (point == nullptr)
        return length;
    const int keep = static_cast<int>(point - text) + 2;
    while (length > keep && text[length - 1] == '0')
        --length;
    text[length] = '\0';
    return length;
}

// `text` right-aligned in `width` characters of out, or cut where the text
// allows it, or '>' fill.  width is already bounded by the caller's size.
int WidthText(const char* text, int length, int width, bool mayCut, char* out) {
    if (width <= 0) {
        out[0] = '\0';
        return 0;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t size = static_cast<size_t>(length);
    if (size <= w) {
        const size_t pad = w - size;
        std::memset(out, ' ', pad);
        std::memcpy(out + pad, text, size);
        out[w] = '\0';
        return width;
    }
    const char* dot = static_cast<const char*>(std::memchr(text, '.', size));
    if (mayCut && dot != nullptr && static_cast<size_t>(dot - text) < w) {
        std::memcpy(out, text, w);
        out[w] = '\0';
        return width;
    }
    return OverflowFill(out, width);
}

int BoundWidth(int width, int size) {
    return std::min(width, size - 1);
}

int WidenBounded(const char* text, wchar_t* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    std::fill(out, out + size, L'\0');
    int length = 0;
    for (; text[length] != '\0' && length < size - 1; ++length)
        out[length] = static_cast<wchar_t>(static_cast<unsigned char>(text[length]));
    return length;
}

// ---- Integer texts ---------------------------------------------------------

// Whole-text rule, for narrow and wide texts alike.
template <typename Char> int WholeTextToInt64(const Char* text, int64_t* value) {
    constexpr uint64_t Limit = 1000000000000000ull; // 10^15
    *value = 0;
    size_t k = 0;
    while (text[k] == ' ')
        ++k;
    bool negative = false;
    if (text[k] == '+' || text[k] == '-') {
        negative = text[k] == '-';
        ++k;
    }
    uint64_t magnitude = 0;
    bool digits = false;
    for (; text[k] >= '0' && text[k] <= '9'; ++k) {
        if (magnitude > Limit)
            return -1;
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[k] - '0');
        digits = true;
    }
    if (digits && text[k] == '.') {
        for (++k; text[k] == '0'; ++k) {
        }
    }
    while (text[k] == ' ')
        ++k;
    if (text[k] != 0)
        return -1;
    // The limit keeps the magnitude far inside the 64-bit range.
    const int64_t result = static_cast<int64_t>(magnitude);
    *value = negative ? -result : result;
    return 0;
}

// The answer rule's scan: blanks before the first sign or digit, at most one
// '-' before the digits, then digits.  It stops at the first character that
// breaks the rule, and at the digit that would leave the range of the
// answer's width (the missing integer itself is allowed: it means no value
// either way).
struct AnswerScan {
    bool Faulty = false;   // a character broke the rule
    bool Overflow = false; // the digits left the range
    size_t Stop = 0;       // where the text is cut when Faulty or Overflow
    bool Digits = false;
    bool Negative = false;
    uint64_t Magnitude = 0;
};

AnswerScan ScanAnswer(const char* text, uint64_t positiveLimit) {
    AnswerScan scan;
    size_t k = 0;
    for (; text[k] != '\0'; ++k) {
        const char c = text[k];
        if (c >= '0' && c <= '9') {
            const uint64_t limit = scan.Negative ? positiveLimit + 1 : positiveLimit;
            const uint64_t digit = static_cast<uint64_t>(c - '0');
            if (scan.Magnitude > (limit - digit) / 10) {
                scan.Overflow = true;
                break;
            }
            scan.Magnitude = scan.Magnitude * 10 + digit;
            scan.Digits = true;
        } else if (c == ' ' && !scan.Digits && !scan.Negative) {
        } else if (c == '-' && !scan.Digits && !scan.Negative) {
            scan.Negative = true;
        } else {
            scan.Faulty = true;
            break;
        }
    }
    scan.Stop = k;
    return scan;
}

int64_t ScannedValue(const AnswerScan& scan) {
    if (scan.Negative)
        return scan.Magnitude == 0 ? 0 : static_cast<int64_t>(0 - scan.Magnitude);
    return static_cast<int64_t>(scan.Magnitude);
}

bool IsUnknownAnswer(const char* text) {
    return (text[0] == 'U' || text[0] == 'u') && text[1] == '\0';
}

void CutTo(char* text, size_t length) {
    if (std::strlen(text) > length)
        text[length] = '\0';
}

} // namespace

// ---- Number to text --------------------------------------------------------

std::string DecimalText(double value, int decimals) {
    if (!std::isfinite(value))
        return std::string();
    decimals = std::max(decimals, 0);
    std::string text(static_cast<size_t>(ExactTextRoom + decimals), '\0');
    text.resize(static_cast<size_t>(ExactFixed(value, decimals, text.data())));
    return text;
}

namespace {
using u128 = unsigned __int128;

// base^0 .. base^(N-1).
template <typename T, size_t N> constexpr std::array<T, N> PowersOf(T base) {
    std::array<T, N> p{};
    p[0] = 1;
    for (size_t i = 1; i < N; ++i)
        p[i] = p[i - 1] * base;
    return p;
}

// 5^0 .. 5^27, each exact in 128 bits, and the powers of ten 64 bits hold.
constexpr auto PowersOfFive = PowersOf<u128, 28>(5);
constexpr auto PowersOfTen = PowersOf<uint64_t, 20>(10);

constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// |value| as m * 2^e from the bits of the double: its 52-bit fraction with
// the hidden bit (none for a subnormal) and its 11-bit exponent.
void Decompose(double value, uint64_t* mantissa, int* exponent) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    *mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0) {
        *exponent = -1074; // subnormal
    } else {
        *mantissa |= uint64_t{1} << 52;
        *exponent = biased - 1075;
    }
}

// The fixed text of the common case in integer arithmetic: |value| is
// m * 2^e, so |value| * 10^d rounded half away from zero is
// (m * 5^d * 2^(e+d) + 1/2) rounded down, exact in 128 bits while the
// product fits.  false when it does not; the caller then takes the exact
// decimal expansion.
bool FastFixed(double value, int decimals, char* out, int* length) {
    uint64_t mantissa = 0;
    int exponent = 0;
    Decompose(value, &mantissa, &exponent);
    u128 scaled = static_cast<u128>(mantissa) * PowersOfFive[static_cast<size_t>(decimals)];
    const int shift = exponent + decimals;
    if (shift >= 0) {
        if (shift >= 10 || (scaled >> (127 - shift)) != 0)
            return false;
        scaled <<= shift;
    } else if (-shift >= 120) {
        scaled = 0;
    } else {
        const int right = -shift;
        scaled = (scaled + (static_cast<u128>(1) << (right - 1))) >> right;
    }
    if (scaled >> 64 != 0)
        return false;
    // The whole part straight into out, then the decimals from the right,
    // two at a time.  Beyond 19 decimals the whole part is 0.
    const uint64_t digits = static_cast<uint64_t>(scaled);
    const uint64_t whole = decimals < 20 ? digits / PowersOfTen[static_cast<size_t>(decimals)] : 0;
    uint64_t fraction =
        decimals < 20 ? digits - whole * PowersOfTen[static_cast<size_t>(decimals)] : digits;
    int k = 0;
    if (std::signbit(value) && digits != 0)
        out[k++] = '-';
    k = static_cast<int>(std::to_chars(out + k, out + k + 20, whole).ptr - out);
    if (decimals > 0) {
        if (k + 1 + decimals > NumberTextSize - 1)
            return false;
        out[k++] = '.';
        int i = decimals;
        for (; i >= 2; i -= 2) {
            const size_t pair = 2 * static_cast<size_t>(fraction % 100);
            fraction /= 100;
            out[k + i - 2] = DigitPairs[pair];
            out[k + i - 1] = DigitPairs[pair + 1];
        }
        if (i == 1)
            out[k] = static_cast<char>('0' + fraction % 10);
        k += decimals;
    }
    out[k] = '\0';
    *length = k;
    return true;
}
} // namespace

int DoubleToTextFixed(double value, int decimals, char* out) {
    decimals = std::max(decimals, 0);
    // Every text has a digit before the point, so 30 decimals never fit.
    if (!std::isfinite(value) || decimals >= NumberTextSize - 2)
        return OverflowFill(out, NumberTextSize - 1);
    int length = 0;
    if (decimals <= 27 && FastFixed(value, decimals, out, &length))
        return length;
    char text[ExactTextRoom + NumberTextSize];
    const int textLength = ExactFixed(value, decimals, text);
    if (textLength > NumberTextSize - 1)
        return OverflowFill(out, NumberTextSize - 1);
    return CopyOut(text, textLength, out);
}

namespace {
// FifteenDigits by integer arithmetic for |value| in [1e-5, 1e15): |value| =
// m * 2^x, so |value| * 10^q rounded to the nearest integer, with q chosen
// for 15 digits, is (m * 5^q * 2^(x+q) + 1/2) rounded down, exact in 128
// bits here.  false for other values and for an exact tie, whose rounding
// is the runtime's to decide.
bool FastFifteenDigits(double magnitude, char digits[15], int* e) {
    if (!(magnitude >= 1e-5 && magnitude < 1e15))
        return false;
    uint64_t mantissa = 0;
    int exponent = 0;
    Decompose(magnitude, &mantissa, &exponent);
    // The place of the first digit, 10^(place-1) <= |value| < 10^place, from
    // an estimate that the digit count below puts right.  With 2^b <=
    // |value| < 2^(b+1), floor(log10 |value|) is floor(b log10 2) or one
    // more; 78913 / 2^18 is log10 2 closely enough for that floor to be
    // exact over these exponents.
    const int top = 63 - std::countl_zero(mantissa) + exponent;
    int place = ((top * 78913) >> 18) + 1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int q = 15 - place;
        const int right = -(exponent + q);
        if (q < 0 || q >= static_cast<int>(PowersOfFive.size()) || right <= 0 || right >= 120)
            return false;
        const u128 scaled = static_cast<u128>(mantissa) * PowersOfFive[static_cast<size_t>(q)];
        const u128 half = static_cast<u128>(1) << (right - 1);
        if ((scaled & ((half << 1) - 1)) == half)
            return false;
        const uint64_t rounded = static_cast<uint64_t>((scaled + half) >> right);
        if (rounded < PowersOfTen[14]) {
            --place;
            continue;
        }
        if (rounded > PowersOfTen[15]) {
            ++place;
            continue;
        }
        // Rounded up to 10^15: the digits of 10^place.
        const bool carried = rounded == PowersOfTen[15];
        uint64_t rest = carried ? PowersOfTen[14] : rounded;
        for (int i = 14; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        *e = carried ? place + 1 : place;
        return true;
    }
    return false;
}
} // namespace

void FifteenDigits(double value, char digits[15], int* e) {
    if (FastFifteenDigits(std::fabs(value), digits, e))
        return;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    int n = 0;
    const char* c = buffer;
    for (; *c != '\0' && *c != 'e' && n < 15; ++c)
        if (*c >= '0' && *c <= '9')
            digits[n++] = *c;
    while (n < 15)
        digits[n++] = '0';
    const char* exponent = std::strchr(buffer, 'e');
    *e = (value == 0 || exponent == nullptr) ? 0 : std::atoi(exponent + 1) + 1;
}

namespace {
// The shortest text of an ordinary real, |value| in [2^-9, 10^15), without
// the exact expansion; false when the value is not one.  The real is
// m * 2^-k with m odd, so its exact expansion has k decimals, the last not
// 0.  When that text fits in 16 characters it is the shortest text, and
// the fixed text at k decimals is exact.  When it does not, the thirty
// decimals cut at 31 characters keep more than 16 characters after the
// trailing zeros go: in this range the 15 places from the 16th character on
// would all have to be 0 (or 9 rounded up), which needs a real closer than
// 10^-15 to a multiple of their unit, while such a real is at least 2^-50
// away from one.  The text is then the fixed text at 15 significant
// digits, as below.
bool OrdinaryShortestText(double value, char* out, int* length) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1.0 / 512 && magnitude < 1e15))
        return false;
    uint64_t mantissa = 0;
    int exponent = 0;
    Decompose(value, &mantissa, &exponent);
    exponent += std::countr_zero(mantissa);
    const int decimals = exponent < 0 ? -exponent : 0;
    const int sign = std::signbit(value) ? 1 : 0;
    int wholeDigits = 1;
    for (uint64_t whole = static_cast<uint64_t>(magnitude); whole >= 10; whole /= 10)
        ++wholeDigits;
    const int before = sign + wholeDigits;
    if (before + 1 + std::max(decimals, 1) <= 16)
        return FastFixed(value, std::max(decimals, 1), out, length);
    int precision;
    if (magnitude < 1) {
        // The zeros after the point before the first digit; the reals that
        // print as 0.1 and 0.01 are the least at or above a tenth and a
        // hundredth.
        const int zeros = magnitude >= 0.1 ? 0 : magnitude >= 0.01 ? 1 : 2;
        precision = 15 + zeros;
    } else {
        precision = std::max(15 - wholeDigits, 0);
    }
    if (!FastFixed(value, precision, out, length))
        return false;
    *length = StripZeros(out, *length);
    return true;
}
} // namespace

int DoubleToText(double value, char* out) {
    if (!std::isfinite(value))
        return OverflowFill(out, NumberTextSize - 1);
    int fast = 0;
    if (OrdinaryShortestText(value, out, &fast))
        return fast;
    // Thirty decimals, cut as a 32-byte buffer cuts them.
    char text[ExactTextRoom + 30];
    int length = std::min(ExactFixed(value, 30, text), NumberTextSize - 1);
    text[length] = '\0';
    length = StripZeros(text, length);
    if (length <= 16)
        return CopyOut(text, length, out);

    // Too long: about 15 significant digits instead.
    const bool negative = text[0] == '-';
    const char* point =
        static_cast<const char*>(std::memchr(text, '.', static_cast<size_t>(length)));
    const int before = point == nullptr ? length : static_cast<int>(point - text);
    int precision;
    if (point != nullptr && before == (negative ? 2 : 1) && text[before - 1] == '0') {
        int nonZero = before + 1;
        while (nonZero < length && text[nonZero] == '0')
            ++nonZero;
        const int zeros = nonZero - before - 1;
        precision = std::min(15 + zeros, 30 - before);
    } else {
        precision = std::max(15 - (before - (negative ? 1 : 0)), 0);
    }
    char fixed[NumberTextSize];
    int fixedLength = DoubleToTextFixed(value, precision, fixed);
    if (fixed[0] != '>')
        fixedLength = StripZeros(fixed, fixedLength);
    return CopyOut(fixed, fixedLength, out);
}

int DoubleToTextWidth(double value, int width, int decimals, char* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    char fixed[NumberTextSize];
    const int length = DoubleToTextFixed(value, decimals, fixed);
    // A '>' fill of the fixed text has no point, so it becomes the width's.
    return WidthText(fixed, length, BoundWidth(width, size), true, out);
}

int Int64ToDecimal(int64_t value, char* out) {
    char digits[20];
    int n = 0;
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (value < 0)
        out[length++] = '-';
    while (n > 0)
        out[length++] = digits[--n];
    out[length] = '\0';
    return length;
}

int Int64ToTextWidth(int64_t value, int width, char* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    char text[24];
    const int length = Int64ToDecimal(value, text);
    return WidthText(text, length, BoundWidth(width, size), false, out);
}

int IntToTextWidth(int value, int width, char* out, int size) {
    return Int64ToTextWidth(value, width, out, size);
}

int DoubleToWideText(double value, wchar_t* out, int size) {
    char text[NumberTextSize];
    DoubleToText(value, text);
    return WidenBounded(text, out, size);
}

int DoubleToWideTextFixed(double value, int decimals, wchar_t* out, int size) {
    char text[NumberTextSize];
    DoubleToTextFixed(value, decimals, text);
    return WidenBounded(text, out, size);
}

// ---- Text to number --------------------------------------------------------

int TextToInt64(const char* text, int64_t* value) {
    return WholeTextToInt64(text, value);
}

int TextToInt64W(const wchar_t* text, int64_t* value) {
    return WholeTextToInt64(text, value);
}

int TextToInt(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return value == MissingInt32 ? 0 : static_cast<int>(value);
}

int TextToIntAnswer(HWND, char* text) {
    if (text[0] == '\0')
        return MissingInt32;
    CutTo(text, 32);
    if (IsUnknownAnswer(text))
        return MissingInt32;
    const AnswerScan scan = ScanAnswer(text, INT32_MAX);
    if (scan.Faulty || scan.Overflow) {
        ErrorBeep();
        text[scan.Stop] = '\0';
        return MissingInt32;
    }
    if (!scan.Digits)
        return MissingInt32;
    return static_cast<int>(ScannedValue(scan));
}

int64_t TextToInt64Answer(HWND, int beep, char* text, int width) {
    if (text[0] == '\0')
        return MissingInt64;
    CutTo(text, 256);
    if (IsUnknownAnswer(text))
        return MissingInt64;
    const AnswerScan scan = ScanAnswer(text, INT64_MAX);
    if (scan.Faulty) {
        if (beep)
            ErrorBeep();
        text[scan.Stop] = '\0';
        return MissingInt64;
    }
    if (!scan.Digits)
        return MissingInt64;
    // The decimal text of what was read; a number beyond the 64-bit range is
    // longer than any field, so it is refused as too long, never wrapped.
    const int64_t value = ScannedValue(scan);
    const std::string decimal = std::to_string(static_cast<long long>(value));
    if (scan.Overflow || decimal.size() > static_cast<size_t>(std::max(width, 0))) {
        if (beep)
            ErrorBeep();
        // Never longer than the text it replaces: leading blanks and zeros go.
        const size_t keep = std::min(decimal.size(), static_cast<size_t>(std::max(width, 0)));
        std::memcpy(text, decimal.c_str(), keep);
        text[keep] = '\0';
        return MissingInt64;
    }
    return value;
}

int TextToInt64Field(HWND owner, const char* line, int* position, int width, int64_t* value) {
    char field[33];
    *value = MissingInt64;
    if (CsvFieldNext(owner, line, position, field, sizeof field) == 0)
        return 0;
    if (IsUnknownAnswer(field))
        return 1;
    const AnswerScan scan = ScanAnswer(field, INT64_MAX);
    if (scan.Faulty)
        return (field[0] == 'U' || field[0] == 'u') ? 1 : -1;
    // A lone '-' is not a number either.
    if (scan.Overflow || !scan.Digits)
        return -1;
    const int64_t number = ScannedValue(scan);
    if (std::to_string(static_cast<long long>(number)).size() >
        static_cast<size_t>(std::max(width, 0)))
        return -1;
    *value = number;
    return 1;
}

int64_t Int32ToInt64(int value) {
    return value == MissingInt32 ? MissingInt64 : value;
}

int Int64ToInt32(int64_t value) {
    if (value == MissingInt64)
        return MissingInt32;
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// ---- Others ----------------------------------------------------------------

int64_t PairCount(int n) {
    return static_cast<int64_t>(n) * (n - 1) / 2;
}

int64_t PairIndex(int n, int i, int j) {
    if (n < 2 || i < 1 || i > n || j < 1 || j > n || i == j)
        return 0;
    const int64_t small = std::min(i, j);
    const int64_t large = std::max(i, j);
    const int64_t items = n;
    return large + items * (items - 1) / 2 - (items - small) * (items - small + 1) / 2 - small;
}

int DateTimeToSystemTime(HWND, int date, int clock, SYSTEMTIME* time) {
    if (date >= 0) {
        time->wYear = static_cast<WORD>(date / 10000);
        time->wMonth = static_cast<WORD>(date % 10000 / 100);
        time->wDay = static_cast<WORD>(date % 100);
    }
    if (clock >= 0) {
        time->wHour = static_cast<WORD>(clock / 10000);
        time->wMinute = static_cast<WORD>(clock % 10000 / 100);
        time->wSecond = static_cast<WORD>(clock % 100);
    }
    return 0;
}
