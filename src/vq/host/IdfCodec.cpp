// The run encoding of intermediate data file records.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "vq/host/IdfCodec.h"
#include "vq/host/IdfEncodeWide.h"

#include "core/WordCopy.h"

namespace {
// A literal run of j words from position p, with its control word.
void EmitLiteral(const int16_t* r, int32_t& p, int32_t j, int16_t* out, int32_t& o,
                 int32_t& lastControl) {
    lastControl = o;
    out[o++] = static_cast<int16_t>(j);
    CopyWords(out + o, r + p, static_cast<size_t>(j));
    o += j;
    p += j;
}

// The record's last words as literals: the control word before them says
// so, or a new one does when there is none.
void EmitTail(const int16_t* r, int32_t& p, int32_t count, int16_t* out, int32_t& o,
              int32_t lastControl) {
    const int32_t rest = count - p;
    if (lastControl >= 0)
        out[lastControl] = static_cast<int16_t>(static_cast<uint16_t>(out[lastControl]) | IdfTail);
    else
        out[o++] = static_cast<int16_t>(rest | IdfTail);
    CopyWords(out + o, r + p, static_cast<size_t>(rest));
    o += rest;
    p = count;
}
} // namespace

int32_t EncodeIdfWordsGeneral(const int16_t* r, const int16_t* prev, int32_t count, int16_t* out) {
    int32_t o = 0;
    int32_t lastControl = -1;
    int32_t p = 0; // 0-based position
    while (p < count) {
        const int32_t scanned = std::min<int32_t>(IdfRunLimit, count - p);
        int32_t z = 0;
        while (z < scanned && r[p + z] == 0)
            ++z;
        int32_t c = 0;
        while (c < scanned && r[p + c] == prev[p + c])
            ++c;
        const bool last = p == count - 1;
        if (c > 0 && c > z && (c > 1 || last || r[p + 1] == 0)) {
            lastControl = o;
            out[o++] = static_cast<int16_t>(IdfCopyRun | c);
            p += c;
            continue;
        }
        if (z > 0 && (z > 1 || last || r[p + 1] == prev[p + 1])) {
            lastControl = o;
            out[o++] = static_cast<int16_t>(IdfZeroRun | z);
            p += z;
            continue;
        }
        // A literal run: up to two zero words or two words equal to the
        // previous record in a row, at most one run's length, or the tail.
        int32_t j = 1;
        int32_t q = p + 1;
        bool stopped = false;
        while (q < count - 1) {
            if ((r[q] == 0 && r[q + 1] == 0) || (r[q] == prev[q] && r[q + 1] == prev[q + 1])) {
                stopped = true;
                break;
            }
            ++j;
            if (j >= IdfRunLimit) {
                stopped = true;
                break;
            }
            q = p + j;
        }
        if (stopped) {
            EmitLiteral(r, p, j, out, o, lastControl);
            continue;
        }
        EmitTail(r, p, count, out, o, lastControl);
    }
    return o;
}

namespace {
// Bit i of `zero`: r[i] == 0; of `same`: r[i] == prev[i]; for i below
// count (8 to 64), the bits above count clear.  A last part shorter than a
// step is compared in the words that end the record, so nothing past it is
// read.
[[gnu::always_inline]] inline void WordMasks(const int16_t* r, const int16_t* prev, int32_t count,
                                             uint64_t& zero, uint64_t& same) {
    const __m128i nothing = _mm_setzero_si128();
    if (count <= 16) {
        // The usual short record: its first eight words and the eight that
        // end it, each comparison's two vectors packed into one set of 16
        // bits; where the two overlap their bits are those of the same
        // words.
        const int32_t at = count - 8;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + at));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + at));
        auto bits = [at](__m128i first, __m128i last) {
            const auto both =
                static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(first, last)));
            return (both & 0xFFu) | (both >> 8) << at;
        };
        zero = bits(_mm_cmpeq_epi16(a, nothing), _mm_cmpeq_epi16(b, nothing));
        same = bits(_mm_cmpeq_epi16(a, c), _mm_cmpeq_epi16(b, d));
        return;
    }
    // Sixteen words a step, each comparison's two vectors packed into one
    // set of 16 bits; a last part of fewer than sixteen is compared in the
    // sixteen words that end the record.
    zero = same = 0;
    for (int32_t i = 0; i < count; i += 16) {
        const int32_t at = std::min(i, count - 16);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + at + 8));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + at));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + at + 8));
        auto bits = [](__m128i low, __m128i high) {
            return static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        };
        // The words compared twice give the same bits both times.
        zero |= bits(_mm_cmpeq_epi16(a, nothing), _mm_cmpeq_epi16(b, nothing)) << at;
        same |= bits(_mm_cmpeq_epi16(a, c), _mm_cmpeq_epi16(b, d)) << at;
    }
}
} // namespace

namespace {
bool wideEncoding = true;
} // namespace

void SetIdfWideEncoding(bool on) {
    wideEncoding = on;
}

namespace {
// The runs of a record of 8 to 64 words from its two masks, one run a
// step (see EncodeIdfWords below).  Survey records of many short fields
// (CSV records above all) are stored in many short runs whose kinds follow
// no pattern, so the kind of each run is chosen without a branch: its
// control word, its literal words and its step are worked out for all
// three kinds and the right one picked.  A literal run moves a fixed 32
// words whatever its length (the words past it are written over by the
// runs after it or dropped).  Without `Padded` the record is first copied
// into a padded block and the runs written into another, so that nothing
// past the record or past `out`'s words is read or written; with it the
// caller keeps IdfEncodeSlack words of room after both, and the words are
// read straight from the record and written straight to `out`, which
// spares the copies and the stores the moves would wait for when they
// read them back.  Only the tail, the last run, leaves the loop.
template <bool Padded, bool Wide = false>
int32_t EncodeFromMasks(const int16_t* r, int32_t count, uint64_t zero, uint64_t same,
                        int16_t* out) {
    constexpr int32_t Move = 32; // words a literal run moves at once
    static_assert(!Padded || Move <= IdfEncodeSlack);
    if constexpr (Wide) {
        // Where the processor has the wide registers, the runs are worked
        // out at once rather than one a step.
        if (count < 64 && wideEncoding && IdfWideEncoderAvailable()) {
            const int32_t n = EncodeIdfRunsWide(r, count, zero, same, out);
            if (n >= 0)
                return n;
        }
    }
    alignas(16) int16_t block[Padded ? 8 : 64 + Move];
    alignas(16) int16_t padding[Padded ? 8 : 64 + 2 + Move];
    const int16_t* words = r;
    int16_t* stored = out;
    if constexpr (!Padded) {
        CopyWords(block, r, static_cast<size_t>(count));
        words = block;
        stored = padding;
    }
    // A literal run stops at the first of two zero words or two words equal
    // to the previous record in a row (bit count - 1 is clear here).
    const uint64_t stops = (zero & (zero >> 1)) | (same & (same >> 1));
    auto move = [](int16_t* to, const int16_t* from) {
        for (int32_t i = 0; i < Move; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    };
    int32_t o = 0;
    int32_t lastControl = -1;
    int32_t p = 0;
    for (;;) {
        const uint64_t zeroHere = zero >> p;
        const uint64_t sameHere = same >> p;
        const uint64_t zeroRest = ~zeroHere, sameRest = ~sameHere;
        const int32_t z = zeroRest == 0 ? 64 - p : __builtin_ctzll(zeroRest);
        const int32_t c = sameRest == 0 ? 64 - p : __builtin_ctzll(sameRest);
        const bool last = p == count - 1;
        const bool copyRun = c > z && (c > 1 || last || (zeroHere & 2) != 0);
        const bool zeroRun = !copyRun && z > 0 && (z > 1 || last || (sameHere & 2) != 0);
        const uint64_t ahead = (stops >> p) >> 1;
        if (!copyRun && !zeroRun && ahead == 0) {
            // The tail: the control word before it says so, or a new one
            // does when there is none.
            const int32_t rest = count - p;
            if (lastControl >= 0)
                stored[lastControl] =
                    static_cast<int16_t>(static_cast<uint16_t>(stored[lastControl]) | IdfTail);
            else
                stored[o++] = static_cast<int16_t>(rest | IdfTail);
            if constexpr (Padded) {
                move(stored + o, words + p);
                if (rest > Move) [[unlikely]]
                    CopyWords(stored + o + Move, words + p + Move,
                              static_cast<size_t>(rest - Move));
            } else {
                CopyWords(stored + o, words + p, static_cast<size_t>(rest));
            }
            o += rest;
            break;
        }
        const int32_t j = 1 + __builtin_ctzll(ahead | uint64_t{1} << 63);
        const int32_t literal = copyRun || zeroRun ? 0 : j;
        const int32_t step = copyRun ? c : zeroRun ? z : j;
        const int32_t control = copyRun   ? static_cast<int32_t>(IdfCopyRun) | c
                                : zeroRun ? static_cast<int32_t>(IdfZeroRun) | z
                                          : j;
        lastControl = o;
        stored[o] = static_cast<int16_t>(control);
        move(stored + o + 1, words + p);
        if (literal > Move) [[unlikely]]
            CopyWords(stored + o + 1 + Move, words + p + Move, static_cast<size_t>(literal - Move));
        o += 1 + literal;
        p += step;
        if (p >= count)
            break;
    }
    if constexpr (!Padded)
        CopyWords(out, stored, static_cast<size_t>(o));
    return o;
}

// Keeps the runs of the `n` stored words just encoded for a record of
// `count` words with these masks, read back from the control words.
void KeepLayout(IdfEncodePlans::Layout& plan, const int16_t* out, int32_t n, int32_t count,
                uint64_t zero, uint64_t same) {
    int32_t at = 0;
    int32_t filled = 0;
    int32_t runs = 0;
    while (at < n) {
        const uint16_t control = static_cast<uint16_t>(out[at]);
        const int32_t k = control & 0x1FFF;
        const bool literalRun = (control & 0x4000) == 0;
        int32_t literal = literalRun ? k : 0;
        if (control & IdfTail)
            literal += count - filled - k;
        plan.run[runs++] = {control, static_cast<uint8_t>(literalRun ? filled : filled + k),
                            static_cast<uint8_t>(literal)};
        at += 1 + literal;
        filled += k + (control & IdfTail ? count - filled - k : 0);
    }
    plan.count = count;
    plan.zero = zero;
    plan.same = same;
    plan.runs = runs;
}

template <bool Padded, bool Wide = false>
int32_t EncodeWords(const int16_t* r, const int16_t* prev, int32_t count, int16_t* out) {
    if (count < 8) {
        // A short record none of whose words is zero or as in the previous
        // record is one literal run to its end, as the general encoder
        // writes it: the tail's control word and the words.
        bool changed = count > 0;
        for (int32_t i = 0; i < count; ++i)
            changed &= r[i] != 0 && r[i] != prev[i];
        if (!changed)
            return EncodeIdfWordsGeneral(r, prev, count, out);
        out[0] = static_cast<int16_t>(count | IdfTail);
        for (int32_t i = 0; i < count; ++i)
            out[1 + i] = r[i];
        return count + 1;
    }
    if (count > 64)
        return EncodeIdfWordsGeneral(r, prev, count, out);
    uint64_t zero, same;
    WordMasks(r, prev, count, zero, same);
    return EncodeFromMasks<Padded, Wide>(r, count, zero, same, out);
}

// A record of a layout not kept: encoded from its masks, and its layout
// kept in `plan` when it comes the second time.
template <bool Padded>
[[gnu::noinline]] int32_t EncodeAndKeep(IdfEncodePlans::Layout& plan, const int16_t* r,
                                        int32_t count, uint64_t zero, uint64_t same,
                                        int16_t* out) {
    const int32_t n = EncodeFromMasks<Padded>(r, count, zero, same, out);
    if (zero == plan.seenZero && same == plan.seenSame && count == plan.seenCount) {
        KeepLayout(plan, out, n, count, zero, same);
    } else {
        plan.seenCount = count;
        plan.seenZero = zero;
        plan.seenSame = same;
    }
    return n;
}

template <bool Padded>
int32_t EncodeWithPlans(const int16_t* r, const int16_t* prev, int32_t count, int16_t* out,
                        IdfEncodePlans& plans) {
    if (count < 8 || count > 64)
        return EncodeWords<Padded>(r, prev, count, out);
    if (plans.resting > 0) {
        // Records of layouts that seldom repeat, mostly of many runs: the
        // padded encoder takes the wide registers for them, where the
        // processor has them.  Not for the odd record that misses the
        // table, as a processor that has long left them unused takes a
        // while to start them again.
        --plans.resting;
        return EncodeWords<Padded, Padded>(r, prev, count, out);
    }
    if (++plans.looked == IdfEncodePlans::Window) {
        if (plans.missed > IdfEncodePlans::Window / 4)
            plans.resting = IdfEncodePlans::Rest;
        plans.looked = plans.missed = 0;
    }
    uint64_t zero, same;
    WordMasks(r, prev, count, zero, same);
    const IdfEncodePlans::Layout* kept = &plans.slot[plans.last];
    if (zero != kept->zero || same != kept->same || count != kept->count) {
        const uint64_t hash = (zero * 0x9E3779B97F4A7C15ull) ^ (same * 0xC2B2AE3D27D4EB4Full);
        const int32_t at = static_cast<int32_t>(hash >> (64 - IdfEncodePlans::SlotBits));
        kept = &plans.slot[at];
        if (zero != kept->zero || same != kept->same || count != kept->count) {
            ++plans.missed;
            return EncodeAndKeep<Padded>(plans.slot[at], r, count, zero, same, out);
        }
        plans.last = at;
    }
    int32_t o = 0;
    for (int32_t i = 0; i < kept->runs; ++i) {
        const IdfEncodePlans::Run run = kept->run[i];
        out[o] = static_cast<int16_t>(run.control);
        if (run.literal != 0)
            word_copy::CopyShort(reinterpret_cast<unsigned char*>(out + o + 1),
                                 reinterpret_cast<const unsigned char*>(r + run.from),
                                 2 * size_t{run.literal});
        o += 1 + run.literal;
    }
    return o;
}
} // namespace

// Records of 8 to 64 words are encoded from two
// masks, of the zero words and of the words equal to the previous record,
// made a vector at a time; the runs then fall out of bit scans instead of
// word-by-word comparisons.  The runs and their order are exactly those of
// the general encoder (no run can reach the run limit at this length).
// Shorter records are cheaper word by word than building the masks.
int32_t EncodeIdfWords(const int16_t* r, const int16_t* prev, int32_t count, int16_t* out) {
    return EncodeWords<false>(r, prev, count, out);
}

int32_t EncodeIdfWords(const int16_t* r, const int16_t* prev, int32_t count, int16_t* out,
                       IdfEncodePlans& plans) {
    return EncodeWithPlans<false>(r, prev, count, out, plans);
}

int32_t EncodeIdfWordsPadded(const int16_t* r, const int16_t* prev, int32_t count, int16_t* out,
                             IdfEncodePlans& plans) {
    return EncodeWithPlans<true>(r, prev, count, out, plans);
}

int DecodeIdfWords(const int16_t* in, int32_t n, const int16_t* prev, int32_t count, int16_t* out,
                   int version) {
    int32_t at = 0;
    if (version < 2) {
        if (n < 1)
            return -1;
        const uint16_t first = static_cast<uint16_t>(in[0]);
        if ((first & 0x7FFF) != n)
            return -1;
        if (first & 0x8000) {
            if (n - 1 != count)
                return -1;
            CopyWords(out, in + 1, static_cast<size_t>(count));
            return 0;
        }
        at = 1;
    }
    int32_t filled = 0;
    while (filled < count) {
        if (at >= n)
            return -1;
        const uint16_t control = static_cast<uint16_t>(in[at++]);
        const int32_t k = control & 0x1FFF;
        if (k > count - filled)
            return -1;
        if ((control & 0x4000) == 0) {
            if (k > n - at)
                return -1;
            CopyWords(out + filled, in + at, static_cast<size_t>(k));
            at += k;
        } else if (control & 0x2000) {
            if (out != prev) // decoding over the previous record leaves a copy run as it is
                CopyWords(out + filled, prev + filled, static_cast<size_t>(k));
        } else {
            ClearWords(out + filled, static_cast<size_t>(k));
        }
        filled += k;
        if (control & IdfTail) {
            const int32_t rest = count - filled;
            if (rest > n - at)
                return -1;
            CopyWords(out + filled, in + at, static_cast<size_t>(rest));
            at += rest;
            filled = count;
        }
    }
    return at == n ? 0 : -1;
}

namespace {
// The source of a zero run of any length, with room for the last move.
alignas(16) const int16_t ZeroWords[IdfRunLimit + IdfDecodeSlack] = {};

[[gnu::always_inline]] inline void Move16(int16_t* to, const int16_t* from) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), b);
}

// `words` words from `from` to `to`, 16 at a time and at least 16.
[[gnu::always_inline]] inline void MoveRun(int16_t* to, const int16_t* from, int32_t words) {
    Move16(to, from);
    for (int32_t i = 16; i < words; i += 16)
        Move16(to + i, from + i);
}
} // namespace

int DecodeIdfWordsPadded(const int16_t* in, int32_t n, const int16_t* prev, int32_t count,
                         int16_t* out, int32_t& runs) {
    int32_t at = 0;
    int32_t filled = 0;
    while (filled < count) {
        // `at` is at most n here, so in[at] lies at worst in the room after
        // the stored words; a control word read from there is refused below,
        // since its run would end past n.
        const uint32_t control = static_cast<uint16_t>(in[at]);
        const int32_t k = static_cast<int32_t>(control & 0x1FFF);
        const bool literal = (control & 0x4000) == 0;
        const int32_t next = at + 1 + (literal ? k : 0); // past the run's own literal words
        const int32_t after = filled + k;
        const int32_t tail = (control & IdfTail) != 0 ? count - after : 0;
        if (k > count - filled || next + tail > n)
            return -1;
        // The run's source by masks rather than by a test of its kind:
        // records of several runs mix the kinds at random, and a wrong guess
        // costs more than the few steps of the masks.
        const uintptr_t isLiteral = uintptr_t{0} - uintptr_t{literal};
        const uintptr_t isCopy = uintptr_t{0} - uintptr_t{(control & 0x6000) == 0x6000};
        const uintptr_t isZero = ~(isLiteral | isCopy);
        const auto* from = reinterpret_cast<const int16_t*>(
            (reinterpret_cast<uintptr_t>(in + at + 1) & isLiteral) |
            (reinterpret_cast<uintptr_t>(prev + filled) & isCopy) |
            (reinterpret_cast<uintptr_t>(ZeroWords) & isZero));
        MoveRun(out + filled, from, k);
        // The tail's literal words, or (with no tail) 16 words that the next
        // run writes over.
        MoveRun(out + after, in + next, tail);
        at = next + tail;
        filled = after + tail;
        ++runs;
    }
    return at == n ? 0 : -1;
}

bool IdfWideDecodeAvailable() {
    static const bool available = __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512f") &&
                                  __builtin_cpu_supports("bmi2");
    return available;
}

namespace {
// The words of a run that a wide decode writes, by the control word's top
// three bits: all but those of a copy run, which keep the previous record's.
constexpr uint64_t WideRunWritten[8] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, 0,
                                        ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, 0};
// The source of a wide zero run's words.
alignas(64) const int16_t WideZeros[IdfWideWords] = {};

// The record in one wide register of 32 words (`Two`: two, for up to 64
// words).  Bit i of a mask stands for record word i.  A run writes its
// words by a masked load: a literal run's from the stored words at the
// offset where its first word lies at the run's first place, a zero run's
// from a block of zeros; a copy run writes none.  Each run's step waits
// only for its control word: the next one lies one word on, or past the
// literal words, which a shift by the kind's bit leaves or clears without
// a guess of the kind.
template <bool Two>
__attribute__((target("avx512bw,avx512f,bmi2"))) int DecodeWide(const int16_t* in, int32_t n,
                                                                int16_t* record, int32_t count) {
    if (count == 0)
        return n == 0 ? 0 : -1;
    __m512i low = _mm512_loadu_si512(record);
    __m512i high = Two ? _mm512_loadu_si512(record + 32) : _mm512_setzero_si512();
    auto put = [&low, &high](uint64_t words, uintptr_t from) __attribute__((
                   target("avx512bw,avx512f,bmi2"))) {
        const __mmask64 mask = _cvtu64_mask64(words);
        low = _mm512_mask_loadu_epi16(low, static_cast<__mmask32>(mask),
                                      reinterpret_cast<const void*>(from));
        if constexpr (Two)
            high = _mm512_mask_loadu_epi16(high, static_cast<__mmask32>(_kshiftri_mask64(mask, 32)),
                                           reinterpret_cast<const void*>(from + 64));
    };
    const uint64_t all = ~uint64_t{0};
    const auto limit = static_cast<uint64_t>(count);
    const int16_t* at = in;
    const int16_t* const end = in + n;
    uint64_t filled = 0;
    uint64_t upToFilled = 0; // bits of the words filled
    uint64_t control;
    for (;;) {
        // `at` is at most `end` here: a control word read past the stored
        // words is refused below, since its run would end past them.
        control = static_cast<uint16_t>(*at);
        const uint64_t k = control & 0x1FFF;
        const uint64_t literalWords = k >> ((control >> 10) & 16); // none unless bit 14 is clear
        const int16_t* const next = at + 1 + literalWords;
        const uint64_t after = filled + k;
        if (after > limit || next > end) [[unlikely]]
            return -1;
        const uint64_t upToAfter = _bzhi_u64(all, static_cast<unsigned>(after));
        const uintptr_t literalFrom = reinterpret_cast<uintptr_t>(next) - 2 * after;
        const uintptr_t from =
            (control & 0x4000) != 0 ? reinterpret_cast<uintptr_t>(WideZeros) : literalFrom;
        put((upToAfter ^ upToFilled) & WideRunWritten[control >> 13], from);
        at = next;
        filled = after;
        upToFilled = upToAfter;
        if ((control & IdfTail) != 0 || filled >= limit)
            break;
    }
    if ((control & IdfTail) != 0) {
        // The rest of the record follows literally.
        const uint64_t tail = limit - filled;
        if (tail > static_cast<uint64_t>(end - at))
            return -1;
        put(_bzhi_u64(all, static_cast<unsigned>(count)) ^ upToFilled,
            reinterpret_cast<uintptr_t>(at) - 2 * filled);
        at += tail;
    }
    if (at != end)
        return -1;
    _mm512_storeu_si512(record, low);
    if constexpr (Two)
        _mm512_storeu_si512(record + 32, high);
    return 0;
}
} // namespace

int DecodeIdfWordsWide(const int16_t* in, int32_t n, int16_t* record, int32_t count) {
    return count <= 32 ? DecodeWide<false>(in, n, record, count)
                       : DecodeWide<true>(in, n, record, count);
}

void IdfVersionField(const char* version, unsigned char field[10]) {
    std::memset(field, '.', 8);
    field[8] = field[9] = 0;
    char text[16] = {};
    const size_t length = std::strlen(version);
    if (std::strncmp(version, "20", 2) == 0 || length == 0)
        std::memcpy(text, version, std::min<size_t>(length, 10));
    else {
        text[0] = '2';
        text[1] = '0';
        std::memcpy(text + 2, version, std::min<size_t>(length, 8));
    }
    std::memcpy(field, text, std::min<size_t>(std::strlen(text), 10));
}
