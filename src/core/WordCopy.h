// Copies and clears of a few 16-bit words, inline.  The records of the
// execution phase are often only a handful of words long and are copied
// and cleared millions of times a run; the C library's memcpy and memset
// under this system move short lengths a word at a time with string
// instructions behind a call, which costs more than the copy itself.  Long
// ranges still go to the library.  The ranges must not overlap.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace word_copy {
constexpr size_t LibraryWords = 64; // from this length on the library is as quick

// The first and the last `Piece` of `bytes` bytes (at least one piece's
// worth) from `from` to `to`; they overlap when `bytes` is under two
// pieces' worth.
template <typename Piece>
inline void CopyEnds(unsigned char* to, const unsigned char* from, size_t bytes) {
    Piece head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + bytes - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + bytes - sizeof tail, &tail, sizeof tail);
}

// `bytes` bytes from `from` to `to`: a first and a last piece of the
// largest size that fits, overlapping in the middle, with 16-byte pieces
// between them.  For short ranges (under about 128 bytes).  Always inline:
// its lengths are mostly known at the call or the same call after call.
[[gnu::always_inline]] inline void CopyShort(unsigned char* to, const unsigned char* from,
                                             size_t bytes) {
    if (bytes >= 16) {
        for (size_t i = 0; i + 16 < bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + bytes - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + bytes - 16)));
    } else if (bytes >= 8) {
        CopyEnds<uint64_t>(to, from, bytes);
    } else if (bytes >= 4) {
        CopyEnds<uint32_t>(to, from, bytes);
    } else if (bytes >= 2) {
        CopyEnds<uint16_t>(to, from, bytes);
    } else if (bytes == 1) {
        *to = *from;
    }
}

[[gnu::always_inline]] inline void ClearShort(unsigned char* to, size_t bytes) {
    if (bytes >= 16) {
        const __m128i zero = _mm_setzero_si128();
        for (size_t i = 0; i + 16 < bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + bytes - 16), zero);
    } else if (bytes >= 8) {
        const uint64_t zero = 0;
        std::memcpy(to, &zero, 8);
        std::memcpy(to + bytes - 8, &zero, 8);
    } else if (bytes >= 4) {
        const uint32_t zero = 0;
        std::memcpy(to, &zero, 4);
        std::memcpy(to + bytes - 4, &zero, 4);
    } else if (bytes == 2) {
        const uint16_t zero = 0;
        std::memcpy(to, &zero, 2);
    }
}

// Fills `bytes` bytes with the pattern (an even count for a 16-bit
// pattern), 16 at a time, the last 16 overlapping the stores before.
inline void FillShort(unsigned char* to, size_t bytes, __m128i pattern) {
    if (bytes < 16) {
        unsigned char unit[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(unit), pattern);
        for (size_t i = 0; i < bytes; ++i)
            to[i] = unit[i];
        return;
    }
    for (size_t i = 0; i + 16 <= bytes; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), pattern);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + bytes - 16), pattern);
}
} // namespace word_copy

// `words` words from `from` to `to`.
inline void CopyWords(int16_t* to, const int16_t* from, size_t words) {
    if (words >= word_copy::LibraryWords)
        std::memcpy(to, from, 2 * words);
    else
        word_copy::CopyShort(reinterpret_cast<unsigned char*>(to),
                             reinterpret_cast<const unsigned char*>(from), 2 * words);
}

// `words` zero words from `to` on; always inline, as CopyShort.
[[gnu::always_inline]] inline void ClearWords(int16_t* to, size_t words) {
    if (words >= word_copy::LibraryWords)
        std::memset(to, 0, 2 * words);
    else
        word_copy::ClearShort(reinterpret_cast<unsigned char*>(to), 2 * words);
}
