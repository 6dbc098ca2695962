/*
 * Converts text between the ANSI code page, UTF-8 and UTF-16, with UTF-16 as the form in the
 * middle. The string converters take counted text and return whole strings; the functions with an
 * output buffer wrap them, then cut the result to the room between characters. Two contracts run
 * side by side: the "String" functions fill the buffer with zeros and end the text, while the
 * "Chars" functions write only the converted characters and no terminator. Malformed UTF-8 and
 * lone surrogates become U+FFFD on conversion instead of making it fail. The last functions handle
 * single characters and the removal of tags.
 */
#include "core/Encodings.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "core/ByteFind.h"
#include "core/MessageBox.h"

namespace {
constexpr wchar_t Replacement = 0xFFFD;

bool IsHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The limit comes first, so counted text without a terminator is not read past its end.
size_t TerminatedLength(const char* text, size_t limit) {
    return strnlen(text, limit);
}

size_t TerminatedLength(const wchar_t* text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    return length;
}

// Whether the code page is one where every character is one byte.
bool SingleByteCodePage(UINT codePage) {
    CPINFO info;
    // A code page the system does not know counts as multi-byte, which sends callers to the more
    // careful path.
    return GetCPInfo(codePage, &info) && info.MaxCharSize == 1;
}

// The length of the longest prefix of `text` of at most `room` bytes that
// ends between characters of the code page.
size_t AnsiCutPoint(const std::string& text, size_t room, UINT codePage) {
    if (text.size() <= room)
        return text.size();
    if (SingleByteCodePage(codePage))
        return room;
    size_t at = 0;
    while (at < text.size()) {
        // In a double-byte page the walk must start at the front: a trail byte can have the value
        // of a lead byte, so looking back from the cut proves nothing. Two double-byte characters
        // with room 3 are cut at 2. A lead byte at the very end counts as one byte.
        const size_t step =
            IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[at])) && at + 1 < text.size() ? 2 : 1;
        if (at + step > room)
            break;
        at += step;
    }
    return at;
}

size_t Utf8CutPoint(const std::string& text, size_t room) {
    if (text.size() <= room)
        return text.size();
    // text[room] exists, as the text is longer than the room. For 61 C3 A9 with room 2, the byte
    // at 2 is a continuation byte, so the cut moves back to 1 and only the "a" stays.
    size_t at = room;
    // Step back over continuation bytes to the start of the cut character.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

size_t WideCutPoint(const std::wstring& text, size_t room) {
    if (text.size() <= room)
        return text.size();
    // The cut would fall inside a surrogate pair, so its first half is dropped too.
    if (room > 0 && IsHighSurrogate(text[room - 1]) && IsLowSurrogate(text[room]))
        return room - 1;
    return room;
}

template <typename Unit> int StoreBounded(const Unit* text, size_t length, Unit* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    // Zeroing the whole buffer supplies the terminator and clears what stood there before. With
    // size 5 and ten units, four are copied and 4 is returned.
    std::memset(out, 0, sizeof(Unit) * static_cast<size_t>(size));
    const size_t count = length < static_cast<size_t>(size - 1) ? length : size - 1;
    std::memcpy(out, text, sizeof(Unit) * count);
    return static_cast<int>(count);
}

int StoreWideBounded(const std::wstring& text, wchar_t* out, int size) {
    if (size <= 0)
        return 0;
    // The cut between characters is made here, with one unit kept for the terminator, so the plain
    // cut in StoreBounded no longer splits anything.
    return StoreBounded(text.data(), WideCutPoint(text, size - 1), out, size);
}

int StoreUtf8Bounded(const std::string& text, char* out, int size) {
    if (size <= 0)
        return 0;
    return StoreBounded(text.data(), Utf8CutPoint(text, size - 1), out, size);
}

int StoreAnsiBounded(const std::string& text, char* out, int size) {
    if (size <= 0)
        return 0;
    return StoreBounded(text.data(), AnsiCutPoint(text, size - 1, CP_ACP), out, size);
}

void ZeroBounded(char* out, int size) {
    if (out != nullptr && size > 0)
        std::memset(out, 0, size);
}
} // namespace

// Each continuation byte carries six bits: 0xE9 becomes C3 A9. The code is not checked, so a
// caller must replace surrogates first, as WideToUtf8 and CodeToUTF8String do.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

const char* TextFormMark(int form) {
    switch (form) {
    case TextFormUtf16:
        return "\xFF\xFE";
    case TextFormUtf8:
        return "\xEF\xBB\xBF";
    default:
        return "";
    }
}

// `out` needs room for `length` units, which always suffices: no byte yields more than one unit,
// and a four-byte character yields two. No terminator is written; the return value is the number
// of units.
size_t Utf8ToWideInto(const char* text, size_t length, wchar_t* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const __m128i nothing = _mm_setzero_si128();
    size_t o = 0;
    size_t at = 0;
    while (at < length) {
        // Eight ASCII bytes at a time, the usual text between the letters
        // beyond ASCII.
        if (at + 8 <= length) {
            const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at));
            if ((_mm_movemask_epi8(eight) & 0xFF) == 0) {
                // Interleaving with zero bytes widens each ASCII byte to a 16-bit unit, 41
                // becoming 41 00. All eight units fit, because the output index never runs ahead
                // of the input index.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o),
                                 _mm_unpacklo_epi8(eight, nothing));
                o += 8;
                at += 8;
                continue;
            }
        }
        const unsigned lead = bytes[at];
        if (lead < 0x80) {
            out[o++] = static_cast<wchar_t>(lead);
            ++at;
            continue;
        }
        int needed;
        unsigned code;
        unsigned low = 0x80, high = 0xBF; // range of the second byte
        // C0 and C1 could only start overlong forms, so they fall through to the replacement
        // below, as do stray continuation bytes and F5 and above.
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            out[o++] = Replacement;
            ++at;
            continue;
        }
        // Take continuation bytes while they fit; an invalid one ends the
        // maximal part, which becomes one replacement, and starts anew.
        size_t next = at + 1;
        int taken = 0;
        // The end of the text stops the loop like an invalid byte does. For E2 82 41, 82 is taken
        // and 41 is not: the result is one U+FFFD and then "A".
        while (taken < needed && next < length) {
            const unsigned byte = bytes[next];
            const unsigned min = taken == 0 ? low : 0x80;
            const unsigned max = taken == 0 ? high : 0xBF;
            if (byte < min || byte > max)
                break;
            // E2 82 AC builds up as 0x2, 0x82 and then 0x20AC.
            code = (code << 6) | (byte & 0x3F);
            ++taken;
            ++next;
        }
        if (taken != needed) {
            out[o++] = Replacement;
        } else if (code >= 0x10000) {
            // The 20 bits left are split into two halves of ten: U+1F600 leaves 0xF600, giving
            // D83D and DE00.
            code -= 0x10000;
            out[o++] = static_cast<wchar_t>(0xD800 + (code >> 10));
            out[o++] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            out[o++] = static_cast<wchar_t>(code);
        }
        // `next` stands on the first byte not taken, so a byte that broke a sequence is read again
        // as a possible start.
        at = next;
    }
    return o;
}

std::wstring Utf8ToWide(const char* text, size_t length) {
    // One unit per byte is the most the conversion can need; the string is then shrunk to what was
    // written.
    std::wstring out(length, L'\0');
    out.resize(Utf8ToWideInto(text, length, out.data()));
    return out;
}

std::string WideToUtf8(const wchar_t* text, size_t length) {
    std::string out;
    // Only a first guess to save reallocations; the string still grows when the text needs up to
    // three bytes a unit.
    out.reserve(length + length / 2);
    for (size_t at = 0; at < length; ++at) {
        const unsigned unit = static_cast<unsigned short>(text[at]);
        if (IsHighSurrogate(unit) && at + 1 < length &&
            IsLowSurrogate(static_cast<unsigned short>(text[at + 1]))) {
            const unsigned lowUnit = static_cast<unsigned short>(text[at + 1]);
            // The reverse of the split in Utf8ToWideInto: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200, which is U+1F600.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (lowUnit - 0xDC00));
            ++at;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, Replacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::wstring AnsiToWide(const char* text, size_t length, UINT codePage) {
    std::wstring out;
    if (length == 0)
        return out;
    // The system converts at most INT_MAX bytes a call; texts are cut into
    // slices between characters.
    constexpr size_t Slice = 1 << 24;
    size_t at = 0;
    while (at < length) {
        size_t take = length - at < Slice ? length - at : Slice;
        // One byte beyond the slice is passed on purpose: AnsiCutPoint returns at once when the
        // text fits the room, and would then miss a character split by the slice's end. The
        // condition guarantees that this byte exists.
        if (take < length - at && !SingleByteCodePage(codePage))
            take = AnsiCutPoint(std::string(text + at, take + 1), take, codePage);
        // The first call only counts the units, so that the string can be grown to the exact size
        // before the second call fills it.
        const int units =
            MultiByteToWideChar(codePage, 0, text + at, static_cast<int>(take), nullptr, 0);
        const size_t have = out.size();
        out.resize(have + units);
        MultiByteToWideChar(codePage, 0, text + at, static_cast<int>(take), &out[have], units);
        at += take;
    }
    return out;
}

std::string WideToAnsi(const wchar_t* text, size_t length, UINT codePage) {
    std::string out;
    if (length == 0)
        return out;
    std::wstring copy;
    const wchar_t* source = text;
    if (SingleByteCodePage(codePage)) {
        // A character outside the basic plane can never be in a single-byte
        // code page: count its surrogate pair as one unknown character.
        for (size_t at = 0; at + 1 < length; ++at) {
            // The search stops at the first pair. Text without one is converted straight from the
            // caller's memory, and only text with a pair pays for a copy.
            if (IsHighSurrogate(static_cast<unsigned short>(text[at])) &&
                IsLowSurrogate(static_cast<unsigned short>(text[at + 1]))) {
                copy.reserve(length);
                for (size_t i = 0; i < length; ++i) {
                    if (i + 1 < length && IsHighSurrogate(static_cast<unsigned short>(text[i])) &&
                        IsLowSurrogate(static_cast<unsigned short>(text[i + 1]))) {
                        copy += Replacement;
                        ++i;
                    } else {
                        copy += text[i];
                    }
                }
                // From here on the loop reads the copy, which must therefore live as long as the
                // function.
                source = copy.data();
                length = copy.size();
                break;
            }
        }
    }
    // No "best fit" look-alikes: a fullwidth backslash must not turn into a
    // real one.  Code pages that refuse the flag convert without it.
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    constexpr size_t Slice = 1 << 23;
    size_t at = 0;
    while (at < length) {
        size_t take = length - at < Slice ? length - at : Slice;
        // A pair must not be split between two calls, where each half would be converted as an
        // unknown character. The slice is large, so giving up one unit still moves the loop
        // forward.
        if (take < length - at &&
            IsHighSurrogate(static_cast<unsigned short>(source[at + take - 1])))
            --take;
        int bytes = WideCharToMultiByte(codePage, flags, source + at, static_cast<int>(take),
                                        nullptr, 0, nullptr, nullptr);
        // The slice is not empty, so 0 bytes means the call failed. The cleared flags stay cleared
        // for the slices that follow.
        if (bytes == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
            flags = 0;
            bytes = WideCharToMultiByte(codePage, flags, source + at, static_cast<int>(take),
                                        nullptr, 0, nullptr, nullptr);
        }
        const size_t have = out.size();
        out.resize(have + bytes);
        WideCharToMultiByte(codePage, flags, source + at, static_cast<int>(take), &out[have], bytes,
                            nullptr, nullptr);
        at += take;
    }
    return out;
}

std::wstring Utf16BytesToWide(const char* bytes, size_t length) {
    // Five bytes give two units and then a replacement for the odd byte. The bytes are copied, so
    // the input needs no alignment, and they are taken in the machine's own little-endian order.
    std::wstring out(length / 2, L'\0');
    if (!out.empty())
        std::memcpy(&out[0], bytes, out.size() * 2);
    if (length % 2 != 0)
        out += Replacement;
    return out;
}

// `length` counts 16-bit units when the source is UTF-16 and bytes otherwise; the result is always
// counted in bytes. A form that is neither ANSI nor UTF-16 is handled as UTF-8.
std::string ConvertTextBytes(int from, int to, const void* text, size_t length, UINT codePage) {
    const auto* bytes = static_cast<const char*>(text);
    std::wstring wide;
    switch (from) {
    case TextFormAnsi:
        wide = AnsiToWide(bytes, length, codePage);
        break;
    case TextFormUtf16:
        wide.assign(static_cast<const wchar_t*>(text), length);
        break;
    default:
        wide = Utf8ToWide(bytes, length);
        break;
    }
    switch (to) {
    case TextFormAnsi:
        return WideToAnsi(wide.data(), wide.size(), codePage);
    case TextFormUtf16:
        return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    default:
        return WideToUtf8(wide.data(), wide.size());
    }
}

// Returns the length in units of the target form, terminator included, and the caller must release
// the block with free. On -1, *out is null. Converting "A" from ANSI to UTF-16 gives a block of 4
// bytes and the result 2.
int ConvertEncoding(HWND, int from, int to, const void* text, char** out) {
    *out = nullptr;
    // Equal forms are refused rather than copied, so a caller has to handle that case itself.
    if (from == to || from < 1 || from > 3 || to < 1 || to > 3 || text == nullptr)
        return -1;
    try {
        const size_t length = from == TextFormUtf16 ? std::wcslen(static_cast<const wchar_t*>(text))
                                                    : std::strlen(static_cast<const char*>(text));
        const std::string converted = ConvertTextBytes(from, to, text, length);
        const size_t units = to == TextFormUtf16 ? converted.size() / 2 : converted.size();
        // The result is an int, so a text whose unit count with the terminator would not fit is
        // refused.
        if (units + 1 > 0x7FFFFFFF)
            return -1;
        // Two zero bytes end the text in every form.
        char* block = static_cast<char*>(std::calloc(converted.size() + 2, 1));
        if (block == nullptr)
            return -1;
        std::memcpy(block, converted.data(), converted.size());
        *out = block;
        return static_cast<int>(units + 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Empty input is valid and all ASCII. `allAscii` is optional and is set to true only when the text
// is valid as well.
bool IsValidUTF8(const void* data, size_t count, bool* allAscii) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool ascii = true;
    size_t at = 0;
    bool valid = true;
    while (at < count) {
        // Runs of ASCII, most of a usual text, 32 bytes a step and then
        // eight.
        while (count - at >= 32) {
            uint64_t four[4];
            std::memcpy(four, bytes + at, 32);
            // A set top bit in any of the 32 bytes survives the OR. The loop then leaves `at`
            // where it is, and the smaller steps find the exact byte.
            if (((four[0] | four[1] | four[2] | four[3]) & 0x8080808080808080ull) != 0)
                break;
            at += 32;
        }
        while (count - at >= 8) {
            uint64_t eight;
            std::memcpy(&eight, bytes + at, 8);
            if ((eight & 0x8080808080808080ull) != 0)
                break;
            at += 8;
        }
        // The fast steps can end exactly at the end of the data, where there is no lead byte left
        // to read.
        if (at >= count)
            break;
        const unsigned lead = bytes[at];
        size_t follow;
        if (lead < 0x80)
            follow = 0;
        else if (lead >= 0xC2 && lead <= 0xDF)
            follow = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            follow = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            follow = 3;
        else {
            valid = false;
            break;
        }
        if (follow > 0)
            ascii = false;
        // Tested before the following bytes are read. E2 82 at the end of the data has one byte
        // after the lead where two are needed, so a text cut inside a character is invalid.
        if (count - at - 1 < follow) {
            valid = false;
            break;
        }
        for (size_t i = 1; i <= follow; ++i)
            if (bytes[at + i] < 0x80 || bytes[at + i] > 0xBF)
                valid = false;
        if (!valid)
            break;
        at += 1 + follow;
    }
    if (allAscii != nullptr)
        *allAscii = valid && ascii;
    return valid;
}

namespace {
// Counted text up to its terminator, converted by `widen` into the caller's
// buffer and cut between characters at its room.  ASCII text widens one
// byte to one character in UTF-8 and in every code page, so it goes
// straight into the buffer.
template <typename Widen>
int BoundedCharsToWide(const char* text, int count, wchar_t* out, int size, Widen widen) {
    // Returns the number of characters written. No terminator is added and the rest of the buffer
    // stays untouched, so the caller must go by the count.
    if (text == nullptr || count <= 0 || out == nullptr || size <= 0)
        return 0;
    const size_t length = TerminatedLength(text, static_cast<size_t>(count));
    if (IsAsciiBytes(text, length)) {
        const size_t n = length < static_cast<size_t>(size) ? length : static_cast<size_t>(size);
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<wchar_t>(text[i]);
        return static_cast<int>(n);
    }
    try {
        const std::wstring wide = widen(text, length);
        // The whole size is available as room, since no terminator is stored.
        const size_t units = WideCutPoint(wide, size);
        std::memcpy(out, wide.data(), units * sizeof(wchar_t));
        return static_cast<int>(units);
    } catch (const std::bad_alloc&) {
        // Running out of memory looks the same to the caller as an empty text.
        return 0;
    }
}
} // namespace

int LocaleCharsToWide(const char* text, int count, wchar_t* out, int size) {
    return BoundedCharsToWide(text, count, out, size,
                              [](const char* from, size_t n) { return AnsiToWide(from, n); });
}

int UTF8CharsToWide(const char* text, int count, wchar_t* out, int size) {
    return BoundedCharsToWide(text, count, out, size,
                              [](const char* from, size_t n) { return Utf8ToWide(from, n); });
}

// The counterpart of BoundedCharsToWide with the same contract: the text ends at `count` or at its
// terminator, and the output is counted, not terminated.
int WideCharsToLocale(const wchar_t* text, int count, char* out, int size) {
    if (text == nullptr || count <= 0 || out == nullptr || size <= 0)
        return 0;
    try {
        const std::string ansi = WideToAnsi(text, TerminatedLength(text, count));
        const size_t bytes = AnsiCutPoint(ansi, size, CP_ACP);
        std::memcpy(out, ansi.data(), bytes);
        return static_cast<int>(bytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int LocaleStringToWideString(const char* text, wchar_t* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    try {
        // A null text is treated as an empty one, which leaves the buffer all zeros.
        const std::string source = text != nullptr ? text : "";
        return StoreWideBounded(AnsiToWide(source.data(), source.size()), out, size);
    } catch (const std::bad_alloc&) {
        // The buffer is cleared on failure too, so the caller finds an empty, terminated text
        // there and not its old content.
        std::memset(out, 0, sizeof(wchar_t) * size);
        return 0;
    }
}

int UTF8StringToWideString(const char* text, wchar_t* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    try {
        const std::string source = text != nullptr ? text : "";
        const int units = StoreWideBounded(Utf8ToWide(source.data(), source.size()), out, size);
        out[size - 1] = 0;
        return units;
    } catch (const std::bad_alloc&) {
        std::memset(out, 0, sizeof(wchar_t) * size);
        return 0;
    }
}

int WideStringToLocaleString(const wchar_t* text, char* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    try {
        const std::wstring source = text != nullptr ? text : L"";
        return StoreAnsiBounded(WideToAnsi(source.data(), source.size()), out, size);
    } catch (const std::bad_alloc&) {
        ZeroBounded(out, size);
        return 0;
    }
}

int WideStringToUTF8String(const wchar_t* text, char* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    try {
        const std::wstring source = text != nullptr ? text : L"";
        return StoreUtf8Bounded(WideToUtf8(source.data(), source.size()), out, size);
    } catch (const std::bad_alloc&) {
        ZeroBounded(out, size);
        return 0;
    }
}

// Returns -1 when memory runs out, which keeps that apart from an empty result of 0. The converted
// text is complete before `out` is written, so `text` and `out` may be the same buffer.
int LocaleStringToUTF8StringN(const char* text, char* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    try {
        const std::string source = text != nullptr ? text : "";
        return StoreUtf8Bounded(
            ConvertTextBytes(TextFormAnsi, TextFormUtf8, source.data(), source.size()), out, size);
    } catch (const std::bad_alloc&) {
        ZeroBounded(out, size);
        return -1;
    }
}

int UTF8StringToLocaleStringN(const char* text, char* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    try {
        const std::string source = text != nullptr ? text : "";
        return StoreAnsiBounded(
            ConvertTextBytes(TextFormUtf8, TextFormAnsi, source.data(), source.size()), out, size);
    } catch (const std::bad_alloc&) {
        ZeroBounded(out, size);
        return -1;
    }
}

void LocaleStringToUTF8String(const char* text, char* out, int size) {
    // Only the shortage of memory brings up a box; a text cut to fit the buffer is not reported.
    if (LocaleStringToUTF8StringN(text, out, size) < 0)
        ShowMessageText(nullptr, MsgOutOfMemory, "LocaleStringToUTF8String",
                        MB_OK | MB_ICONWARNING);
}

void UTF8StringToLocaleString(const char* text, char* out, int size) {
    if (UTF8StringToLocaleStringN(text, out, size) < 0)
        ShowMessageText(nullptr, MsgOutOfMemory, "UTF8StringToLocaleString",
                        MB_OK | MB_ICONWARNING);
}

int CodeToUTF8String(unsigned short code, char* out, int size) {
    std::string bytes;
    // Half a surrogate pair is no character by itself and has no UTF-8 form. Other codes take at
    // most three bytes, so a buffer of 4 holds any result; one too small for the character is left
    // empty, as 0xE9 with size 2 shows.
    AppendUtf8(bytes, IsHighSurrogate(code) || IsLowSurrogate(code) ? Replacement : code);
    return StoreUtf8Bounded(bytes, out, size);
}

char CodeToUTF8Byte(unsigned short code) {
    // Only codes below 0x80 are a single byte in UTF-8.
    return code < 0x80 ? static_cast<char>(code) : '?';
}

namespace {
// Settings 13-17 and 26 hold single-byte characters whatever the flag says.
bool IsByteSetting(int setting) {
    return (setting >= 13 && setting <= 17) || setting == 26;
}
} // namespace

int FormatCharValue(bool unicode, int setting, int value) {
    // The two branches differ in sign: 0xE9 comes back as 233 here and as -23 from the single-byte
    // branch.
    if (unicode && !IsByteSetting(setting))
        return static_cast<unsigned short>(value);
    return static_cast<signed char>(value & 0xFF);
}

int FormatCharFromText(bool unicode, int setting, const char* text) {
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);
    if (unicode && !IsByteSetting(setting)) {
        const std::wstring wide = Utf8ToWide(text, length);
        // More than one unit gives 0, and that includes a single character beyond the basic plane,
        // which needs a surrogate pair.
        if (wide.size() >= 2)
            return 0;
        return wide.empty() ? 0 : static_cast<unsigned short>(wide[0]);
    }
    // For an empty text this reads the terminator and gives 0. The test counts bytes, so the UTF-8
    // text C3 A9 gives 0 here but 0xE9 in the Unicode branch.
    if (length <= 1)
        return static_cast<signed char>(text[0]);
    return 0;
}

void RemoveTagText(wchar_t* text, const wchar_t* tag) {
    if (text == nullptr || tag == nullptr || tag[0] == 0)
        return;
    const size_t tagLength = std::wcslen(tag);
    wchar_t* found;
    // The search starts from the front each time, so a tag formed by joining the two sides of a
    // removal is found too. Every pass shortens the text, so the loop ends; an empty tag would
    // match forever and is turned away above.
    while ((found = std::wcsstr(text, tag)) != nullptr) {
        // The character before the tag goes with it, unless the tag opens the text: removing "<x>"
        // from "ab<x>c" leaves "ac".
        wchar_t* start = found == text ? found : found - 1;
        const wchar_t* rest = found + tagLength;
        // Source and target overlap, which calls for memmove; the extra unit brings the terminator
        // along.
        std::memmove(start, rest, (std::wcslen(rest) + 1) * sizeof(wchar_t));
    }
}
