// The first place of one byte value (or of a line end) in a range of
// memory, sixteen bytes a step.  The C library's memchr under this system goes a byte at a time;
// the readers of whole data files look for line ends and NUL bytes here.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The first `byte` in [from, end), or null.
inline const char* ByteFind(const char* from, const char* end, char byte) {
    const __m128i wanted = _mm_set1_epi8(byte);
    while (end - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted));
        if (hits != 0)
            return from + __builtin_ctz(static_cast<unsigned>(hits));
        from += 16;
    }
    for (; from < end; ++from)
        if (*from == byte)
            return from;
    return nullptr;
}

inline char* ByteFind(char* from, char* end, char byte) {
    return const_cast<char*>(ByteFind(static_cast<const char*>(from), end, byte));
}

// The first line end (CR or LF) in [from, end), or end: the readers of
// records look for one in every line.
inline const char* LineEndFind(const char* from, const char* end) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const int hits = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (hits != 0)
            return from + __builtin_ctz(static_cast<unsigned>(hits));
        from += 16;
    }
    for (; from < end; ++from)
        if (*from == '\r' || *from == '\n')
            return from;
    return end;
}

// Whether every byte of [text, text + length) is below 0x80, eight bytes a
// step.
inline bool IsAsciiBytes(const char* text, size_t length) {
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, text + i, 8);
        high |= eight;
    }
    for (; i < length; ++i)
        high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ull) == 0;
}

// The same for 16-bit text: whether every character of [text, text +
// length) is below 0x80, the same bytes in UTF-8 and in every code page.
inline bool IsAsciiText(const wchar_t* text, size_t length) {
    wchar_t high = 0;
    for (size_t i = 0; i < length; ++i)
        high |= text[i];
    return high < 0x80;
}
