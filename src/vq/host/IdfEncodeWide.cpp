// The intermediate data file's records of many runs encoded through the
// processor's wide registers (see IdfEncodeWide.h).  This file alone is
// built to keep to the first sixteen vector registers.
#include <immintrin.h>

#include "vq/host/IdfCodec.h"
#include "vq/host/IdfEncodeWide.h"

bool IdfWideEncoderAvailable() {
    static const bool available =
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt");
    return available;
}

#define IDF_WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

namespace {

// The state after each word of a machine that each word sets (`set`),
// keeps (`keep`) or clears (any other word), clear before the first:
// one carry through the bits does it.  Bit i of the result is the state
// after word i - 1.
IDF_WIDE inline uint64_t Carried(uint64_t set, uint64_t keep) {
    return ((set | keep) + set) ^ keep;
}

// Where the runs of a record of 8 to 63 words start, for all its words at
// once from the masks, without asking the encoder's rules again at each
// run's start.  A word is zero and as before ("both"), only as before,
// only zero, or neither.  A run goes on while its kind allows: a copy run
// while the words are as before, a zero run while they are zero, a
// literal run until a stop (two zero words or two words as before in a
// row); so a copy or zero run ("held") covers every stop, and a word of
// neither sort is always literal.  `held` is worked out as a state that
// each word sets, clears or keeps, in one carry through the bits:
//   - a stop sets it; a word of neither sort clears it;
//   - a word of both sorts that is not a stop keeps it;
//   - a word of one sort after words of both sorts is held: they are
//     taken up by a run that goes on into it, or a held run of its kind
//     goes on through them;
//   - any other word of one sort, not a stop, is held when the word
//     before it is held and of its sort, or when the general encoder
//     starts a one-word run of its kind there (another zero or equal word
//     or the record's end after it).
// `starts` gets a bit at each run's first word and at `count`: where the
// held state changes, and where a held stretch changes kind, at a word of
// one sort whose last word not of both sorts before it was of the other
// sort.  False when a word of one sort after words of both sorts is
// neither followed by a zero or equal word nor the record's last, and the
// last word not of both sorts before it is of the other sort: whether it
// is held depends on whether that word was, which one carry cannot say.
IDF_WIDE inline bool RecordRuns(uint64_t zero, uint64_t same, int32_t count, uint64_t& held,
                                uint64_t& starts) {
    const uint64_t all = (uint64_t{1} << count) - 1;
    const uint64_t both = zero & same;
    const uint64_t sameOnly = same & ~zero, zeroOnly = zero & ~same;
    const uint64_t other = all & ~both;
    const uint64_t stop = (zero & (zero >> 1)) | (same & (same >> 1));
    // Bit i: the last word not of both sorts before word i is only as
    // before, or only zero.
    const uint64_t lastSame = Carried(sameOnly, both);
    const uint64_t lastZero = Carried(zeroOnly, both);
    const uint64_t ahead = (same >> 1) | (zero >> 1) | uint64_t{1} << (count - 1);
    const uint64_t afterBoth = both << 1;
    if ((((sameOnly & lastZero) | (zeroOnly & lastSame)) & afterBoth & ~ahead) != 0)
        return false;
    // A word of one sort not after words of both sorts is held when the
    // word before it is held (`ifHeld`), or when it is not (`ifNot`); the
    // first word, when of one sort, is held as a run's start there would be.
    const uint64_t ifHeld =
        (sameOnly & ((sameOnly << 1) | ahead)) | (zeroOnly & ((zeroOnly << 1) | ahead));
    uint64_t ifNot = (sameOnly & (same >> 1)) | (zeroOnly & (zero >> 1));
    ifNot = (ifNot & ~uint64_t{1}) | (ifHeld & 1);
    const uint64_t alone = other & ~afterBoth;
    held = (Carried((both & stop) | ((sameOnly | zeroOnly) & afterBoth) | (alone & ifHeld & ifNot),
                    (both & ~stop) | (alone & ifHeld & ~ifNot)) >>
            1) &
           all;
    const uint64_t kindChanges = held & ((sameOnly & lastZero) | (zeroOnly & lastSame));
    starts = ((held ^ (held << 1)) & all) | kindChanges | 1 | uint64_t{1} << count;
    return true;
}

} // namespace

// The stored words of a record of 8 to 63 words, from its masks, with
// RecordRuns and no step per run: every word of the record is given two
// places, its run's control word (where a run starts) and the word itself
// (where it is literal), and the places kept are packed together.  A
// run's length is the next run's start less its own, worked out for all
// runs at once from the starts in order; a held run is a copy run when it
// holds a word only as before.  The words are read from the record only as
// far as its end, and `out` takes blocks of 32 words, so that up to 32
// words past its stored words are written over.  -1 when RecordRuns cannot
// work the runs out.  (The processors that have these registers deposit
// and extract bits in one step.)
IDF_WIDE int32_t EncodeIdfRunsWide(const int16_t* r, int32_t count, uint64_t zero, uint64_t same,
                                   int16_t* out) {
    static_assert(IdfEncodeSlack >= 32);
    uint64_t held, starts;
    if (!RecordRuns(zero, same, count, held, starts))
        return -1;
    const uint64_t all = (uint64_t{1} << count) - 1;
    const uint64_t both = zero & same, sameOnly = same & ~zero;
    // Whether a run holds a word only as before is known at its end, the
    // next run's start, and moved back to its own start.
    const uint64_t copyAtEnd = Carried(sameOnly, both & ~starts);
    const uint64_t copyStarts = _pdep_u64(_pext_u64(copyAtEnd, starts) >> 1, starts) & held;
    const uint64_t runStarts = starts & all;
    // A literal last run is the tail: the control word before it says so,
    // and it has none of its own unless it is the record's only run.  The
    // record's end is chosen without a branch, as records of many runs end
    // either way at random.
    const auto highest = [](uint64_t bits) { return uint64_t{1} << (63 - __builtin_clzll(bits)); };
    const uint64_t tailMask = (held >> (count - 1) & 1) - 1; // all ones for a tail
    const uint64_t tailStart = highest(runStarts) & tailMask;
    const uint64_t earlier = runStarts ^ tailStart;
    const uint64_t controls = earlier | (runStarts & -static_cast<uint64_t>(earlier == 0));
    const uint64_t tailMark = highest(controls) & tailMask;
    const uint64_t literals = all & ~held;
    const __m512i index = _mm512_set_epi8(
        63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
        40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
        17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i ordered = _mm512_maskz_compress_epi8(starts, index);
    const __m512i next =
        _mm512_permutexvar_epi8(_mm512_add_epi8(index, _mm512_set1_epi8(1)), ordered);
    const __m512i lengths = _mm512_maskz_expand_epi8(runStarts, _mm512_sub_epi8(next, ordered));
    // The control words of 32 words of the record from word `from`.
    auto controlWords = [=](__m256i length, int32_t from) IDF_WIDE {
        const auto pick = [from](uint64_t bits) { return static_cast<__mmask32>(bits >> from); };
        __m512i c = _mm512_cvtepu8_epi16(length);
        c = _mm512_or_si512(
            c, _mm512_maskz_mov_epi16(pick(held & runStarts), _mm512_set1_epi16(IdfZeroRun)));
        c = _mm512_or_si512(
            c, _mm512_maskz_mov_epi16(pick(copyStarts), _mm512_set1_epi16(IdfCopyRun)));
        return _mm512_or_si512(
            c,
            _mm512_maskz_mov_epi16(pick(tailMark), _mm512_set1_epi16(static_cast<short>(IdfTail))));
    };
    // The places of 16 words: control word, word, control word, word...
    const __m512i firstPairs =
        _mm512_set_epi16(47, 15, 46, 14, 45, 13, 44, 12, 43, 11, 42, 10, 41, 9, 40, 8, 39, 7, 38, 6,
                         37, 5, 36, 4, 35, 3, 34, 2, 33, 1, 32, 0);
    const __m512i secondPairs = _mm512_add_epi16(firstPairs, _mm512_set1_epi16(16));
    int32_t o = 0;
    auto put = [&o, out](__m512i control, __m512i words, __m512i pairs, uint32_t keep) IDF_WIDE {
        const __m512i places = _mm512_permutex2var_epi16(control, pairs, words);
        _mm512_storeu_si512(out + o, _mm512_maskz_compress_epi16(keep, places));
        o += __builtin_popcount(keep);
    };
    // Bits 2i and 2i + 1: word i's control word and the word are kept.
    auto kept = [controls, literals](int32_t from) IDF_WIDE {
        return _pdep_u64(controls >> from, 0x5555555555555555ull) |
               _pdep_u64(literals >> from, 0xAAAAAAAAAAAAAAAAull);
    };
    const __m512i controlLow = controlWords(_mm512_castsi512_si256(lengths), 0);
    const __m512i wordsLow = _mm512_maskz_loadu_epi16(static_cast<__mmask32>(all), r);
    const uint64_t keepLow = kept(0);
    put(controlLow, wordsLow, firstPairs, static_cast<uint32_t>(keepLow));
    if (count > 16)
        put(controlLow, wordsLow, secondPairs, static_cast<uint32_t>(keepLow >> 32));
    if (count > 32) {
        const __m512i controlHigh = controlWords(_mm512_extracti64x4_epi64(lengths, 1), 32);
        const __m512i wordsHigh =
            _mm512_maskz_loadu_epi16(static_cast<__mmask32>(all >> 32), r + 32);
        const uint64_t keepHigh = kept(32);
        put(controlHigh, wordsHigh, firstPairs, static_cast<uint32_t>(keepHigh));
        if (count > 48)
            put(controlHigh, wordsHigh, secondPairs, static_cast<uint32_t>(keepHigh >> 32));
    }
    return o;
}
