// A code list written from a mask of codes eight places at a time, with no
// test on each code, for the steps that read a record's codes as a mask.
#pragma once

#include <algorithm>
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

// The codes of `codes` (bit i for code i + 1, below 256) listed in order
// over the first eight places of a list kept in a register: the places past
// the codes keep what they held, so that a list written after another
// holds, past its own codes, what the other left.  Lists written one after
// another this way wait on no store.
// The codes are above 0 and the places past them hold 0, so the places
// they fill are found by one compare rather than by a second lookup that
// would wait on the first.
[[gnu::always_inline]] inline __m128i ListShortCodes(__m128i list, unsigned codes) {
    const __m128i fresh =
        _mm_load_si128(reinterpret_cast<const __m128i*>(TheByteCodeLists.codes[codes]));
    const __m128i reach = _mm_cmpgt_epi16(fresh, _mm_setzero_si128());
    return _mm_or_si128(fresh, _mm_andnot_si128(reach, list));
}

// Per byte of a mask of codes 9 to 16 (bit i for code i + 9): eight empty
// places, then its codes in order.  Eight places read from place 8 - n on
// hold n empty places and then the byte's codes: a list of codes 1 to 8 of
// n codes, with these after it.
struct HighByteCodeLists {
    alignas(16) int16_t codes[256][16];
};
constexpr HighByteCodeLists MakeHighByteCodeLists() {
    HighByteCodeLists l{};
    for (int m = 0; m < 256; ++m) {
        int n = 8;
        for (int b = 0; b < 8; ++b)
            if ((m >> b & 1) != 0)
                l.codes[m][n++] = static_cast<int16_t>(b + 9);
    }
    return l;
}
inline constexpr HighByteCodeLists TheHighByteCodeLists = MakeHighByteCodeLists();

// The number of codes of a mask of codes 1 to 16 (bit i for code i + 1).
[[gnu::always_inline]] inline int ShortCodeCount(unsigned codes) {
    return TheByteCodeLists.count[codes & 0xFFu] + TheByteCodeLists.count[codes >> 8];
}

// As ListShortCodes, for codes 1 to 16 (bit i for code i + 1, below 65536)
// of which there are at most eight (see ShortCodeCount): the codes above 8
// are put after the others with no store, so that a list of few codes
// stays in the register however high its codes are.
[[gnu::always_inline]] inline __m128i ListShortCodes16(__m128i list, unsigned codes) {
    const unsigned low = codes & 0xFFu, high = codes >> 8;
    const int below = TheByteCodeLists.count[low];
    const __m128i fresh = _mm_or_si128(
        _mm_load_si128(reinterpret_cast<const __m128i*>(TheByteCodeLists.codes[low])),
        _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(TheHighByteCodeLists.codes[high] + 8 - below)));
    const __m128i reach = _mm_cmpgt_epi16(fresh, _mm_setzero_si128());
    return _mm_or_si128(fresh, _mm_andnot_si128(reach, list));
}

// How many lists ListCodesInTurn takes together (few: their places are on
// the stack, and the list's places are read and written once a group).
constexpr int TurnLists = 3;

// Lists of codes written one over another from the list's first place,
// the places past a list's codes keeping what the lists before left (as
// ListShortCodes leaves them): `codesOf(i)` is the i-th list written (bit j
// for code j + 1), `count` of them.  The list must have 8 places past the
// most codes.  TurnLists lists at a time, each one's codes first listed
// whole in a place of its own (plain stores, none waiting on another), then
// each eight places of the list taken from the last of them that reaches
// those places.  Written straight over one another, each list's blend
// would wait on the store of the one before it, and a load of eight places
// elsewhere than where that store began cannot take them straight from the
// store.  The number of codes of the last list.
template <class CodesOf> int ListCodesInTurn(int16_t* list, int count, CodesOf&& codesOf) {
    alignas(16) int16_t own[TurnLists][64 + 8];
    int listed = 0;
    for (int first = 0; first < count; first += TurnLists) {
        const int n = std::min(TurnLists, count - first);
        uint64_t codes[TurnLists];
        uint64_t all = 0;
        for (int i = 0; i < n; ++i) {
            codes[i] = codesOf(first + i);
            all |= codes[i];
        }
        const int chunks = (71 - __builtin_clzll(all | 1)) / 8;
        int reach[TurnLists];
        int most = 0;
        for (int i = 0; i < n; ++i) {
            int16_t* const at = own[i];
            listed = 0;
            for (int c = 0; c < chunks; ++c) {
                const unsigned byte = static_cast<unsigned>(codes[i] >> (8 * c)) & 0xFFu;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at + listed),
                                 _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(
                                                   TheByteCodeLists.codes[byte])),
                                               _mm_set1_epi16(static_cast<int16_t>(8 * c))));
                listed += TheByteCodeLists.count[byte];
            }
            reach[i] = listed;
            most = std::max(most, listed);
        }
        for (int from = 0; from < most; from += 8) {
            __m128i* const places = reinterpret_cast<__m128i*>(list + from);
            __m128i held = _mm_loadu_si128(places);
            for (int i = 0; i < n; ++i) {
                const __m128i mine = _mm_load_si128(reinterpret_cast<const __m128i*>(
                    TheByteCodeLists.reach[std::clamp(reach[i] - from, 0, 8)]));
                const __m128i fresh =
                    _mm_load_si128(reinterpret_cast<const __m128i*>(own[i] + from));
                held = _mm_or_si128(_mm_and_si128(mine, fresh), _mm_andnot_si128(mine, held));
            }
            _mm_storeu_si128(places, held);
        }
    }
    return listed;
}
