// Conversions between the three text forms for the engine's own files.
// Kept private to the engine host; the application core has its own.
#pragma once

#include <cstddef>
#include <string>

namespace engine_text {

// Converts count bytes of ANSI (code page CP_ACP) or UTF-8 text to UTF-16.
std::wstring AnsiToWide(const char* text, int count);
std::wstring Utf8ToWide(const char* text, int count);
// Converts count UTF-16 units to the active code page or to UTF-8.
std::string WideToAnsi(const wchar_t* text, int count);
std::string WideToUtf8(const wchar_t* text, int count);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF); allAscii tells whether every byte is
// below 128.
bool IsValidUtf8(const unsigned char* bytes, size_t count, bool* allAscii);

} // namespace engine_text
