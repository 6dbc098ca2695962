// A code list written from a mask of codes eight places at a time, with no
// test on each code, for the steps that read a record's codes as a mask.
#pragma once

#include <cstdint>
#include <emmintrin.h>

// Per byte of a mask of codes (bit i for code i + 1): its codes in order in
// the places of an 8-place list, and how many they are.
struct ByteCodeLists {
    alignas(16) int16_t codes[256][8];
    alignas(16) int16_t reach[9][8]; // per count: all bits set in the places it fills
    uint8_t count[256];
};
constexpr ByteCodeLists MakeByteCodeLists() {
    ByteCodeLists l{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int b = 0; b < 8; ++b)
            if ((m >> b & 1) != 0)
                l.codes[m][n++] = static_cast<int16_t>(b + 1);
        l.count[m] = static_cast<uint8_t>(n);
    }
    for (int n = 0; n <= 8; ++n)
        for (int i = 0; i < n; ++i)
            l.reach[n][i] = -1;
    return l;
}
inline constexpr ByteCodeLists TheByteCodeLists = MakeByteCodeLists();

// Lists the codes of `codes` (bit i for code i + 1, none past bit 8 *
// chunks) in order from the list's first place: the places past the codes
// keep what they held, so that a list written after another holds, past
// its own codes, what the other left.  The list must have 8 places past its
// last code.  The number of codes.
[[gnu::always_inline]] inline int ListCodesOfMask(int16_t* list, uint64_t codes, int chunks) {
    int listed = 0;
    for (int c = 0; c < chunks; ++c) {
        const unsigned byte = static_cast<unsigned>(codes >> (8 * c)) & 0xFFu;
        const int n = TheByteCodeLists.count[byte];
        __m128i* const at = reinterpret_cast<__m128i*>(list + listed);
        const __m128i fresh = _mm_add_epi16(
            _mm_load_si128(reinterpret_cast<const __m128i*>(TheByteCodeLists.codes[byte])),
            _mm_set1_epi16(static_cast<int16_t>(8 * c)));
        const __m128i reach =
            _mm_load_si128(reinterpret_cast<const __m128i*>(TheByteCodeLists.reach[n]));
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(reach, fresh),
                                          _mm_andnot_si128(reach, _mm_loadu_si128(at))));
        listed += n;
    }
    return listed;
}

// The same for a list of at most eight codes whose first eight places are
// kept in a register: `codes` below 256.  Lists written one after another
// this way wait on no store.
[[gnu::always_inline]] inline __m128i ListShortCodes(__m128i list, unsigned codes) {
    const __m128i fresh =
        _mm_load_si128(reinterpret_cast<const __m128i*>(TheByteCodeLists.codes[codes]));
    const __m128i reach = _mm_load_si128(
        reinterpret_cast<const __m128i*>(TheByteCodeLists.reach[TheByteCodeLists.count[codes]]));
    return _mm_or_si128(_mm_and_si128(reach, fresh), _mm_andnot_si128(reach, list));
}
