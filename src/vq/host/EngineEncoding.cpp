/*
 * Converts byte text to UTF-16 and back through the Windows code page calls, and checks bytes for
 * strict UTF-8. The public converters only choose a code page; two private helpers ask the system
 * for the size first and then fill a string of exactly that size. Nothing here keeps state. A
 * failed conversion and an empty text both give an empty string, so a caller cannot tell them
 * apart.
 */
#include "EngineEncoding.h"

#include <windows.h>

namespace engine_text {
namespace {
std::wstring ToWide(UINT codePage, const char* text, int count) {
    if (count <= 0)
        return {};
    // The explicit count means that no terminator is needed or added; a zero inside the count is
    // converted like any other character.
    const int units = MultiByteToWideChar(codePage, 0, text, count, nullptr, 0);
    std::wstring out(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0)
        MultiByteToWideChar(codePage, 0, text, count, out.data(), units);
    return out;
}

std::string FromWide(UINT codePage, const wchar_t* text, int count) {
    if (count <= 0)
        return {};
    const int bytes = WideCharToMultiByte(codePage, 0, text, count, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(codePage, 0, text, count, out.data(), bytes, nullptr, nullptr);
    return out;
}
} // namespace

std::wstring AnsiToWide(const char* text, int count) {
    return ToWide(CP_ACP, text, count);
}
std::wstring Utf8ToWide(const char* text, int count) {
    return ToWide(CP_UTF8, text, count);
}
std::string WideToAnsi(const wchar_t* text, int count) {
    return FromWide(CP_ACP, text, count);
}
std::string WideToUtf8(const wchar_t* text, int count) {
    return FromWide(CP_UTF8, text, count);
}

bool IsValidUtf8(const unsigned char* bytes, size_t count, bool* allAscii) {
    bool ascii = true;
    size_t i = 0;
    while (i < count) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        ascii = false;
        size_t length;
        unsigned minimum;
        unsigned code;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            minimum = 0x80;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            minimum = 0x800;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            minimum = 0x10000;
            code = lead & 0x07;
        } else {
            if (allAscii != nullptr)
                *allAscii = false;
            return false;
        }
        // A sequence cut off by the end of the buffer is invalid, and this test keeps the loop
        // below inside the bytes.
        if (i + length > count) {
            if (allAscii != nullptr)
                *allAscii = false;
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                if (allAscii != nullptr)
                    *allAscii = false;
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        // The lead byte ranges still let through E0 80 80 (code 0, below 0x800), ED A0 80 (0xD800)
        // and F4 90 80 80 (0x110000); they are refused here.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            if (allAscii != nullptr)
                *allAscii = false;
            return false;
        }
        i += length;
    }
    if (allAscii != nullptr)
        *allAscii = ascii;
    return true;
}

} // namespace engine_text
