// Blanking positions of a DATA stage's raw record.
#pragma once

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#include "core/WordCopy.h"
#include "vq/exec/ExecRecord.h"

// Blanks `n` positions of the raw record from `from` on (clears them in
// the punch form), inline: a library call, or a call at all, costs more
// than the stores of a usual record.
inline void BlankRawPositions(COMTXI* x, int32_t from, int32_t n) {
    if (n <= 0)
        return;
    const size_t count = static_cast<size_t>(n);
    if (x->rawForm == RawChars)
        word_copy::FillShort(reinterpret_cast<unsigned char*>(x->rawChars + from),
                             count * sizeof(wchar_t), _mm_set1_epi16(L' '));
    else if (x->rawForm == RawBytes)
        word_copy::FillShort(x->rawBytes + from, count, _mm_set1_epi8(' '));
    else
        word_copy::FillShort(reinterpret_cast<unsigned char*>(x->rawPunch + from),
                             count * sizeof(uint16_t), _mm_setzero_si128());
}
