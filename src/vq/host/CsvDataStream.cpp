// CsvDataStream: CSV data files read record by record through one block.
#include "vq/host/CsvDataStream.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/ByteFind.h"
#include "core/EngineCatalogues.h"
#include "core/Encodings.h"
#include "core/FileLayer.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/RunMessages.h"

namespace {
// The bytes decoded into the window at a time: few enough that the window's
// text (two bytes a character) stays in the processor's nearest caches
// while the records are scanned, as the tables and the intermediate file's
// buffers want the rest of them.
constexpr size_t UsualBlockBytes = size_t{16} << 10;
// Blocks read from the file at a time, so that a read is rare: the bytes
// read are passed over once by the decoding and need no room in the caches.
constexpr size_t ReadBlocks = 16;

size_t blockBytes = UsualBlockBytes;
bool wideScan = true;

// The lead byte's count of continuation bytes; 0 for a byte that stands
// alone (ASCII, a continuation byte, or a byte no character starts with).
int Continuations(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 1;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 2;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 3;
    return 0;
}

// The length of the longest start of bytes[0..n) that does not cut a UTF-8
// character: a lead byte among the last three whose character would run
// past the end is held back with what follows it.
size_t Utf8Whole(const char* text, size_t n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char b = bytes[n - back];
        if (b < 0x80)
            return n;
        if (b >= 0xC0)
            return static_cast<size_t>(Continuations(b)) >= back ? n - back : n;
    }
    return n;
}
} // namespace

void SetCsvWideScan(bool on) {
    wideScan = on;
}

void SetCsvDataStreamBlock(size_t bytes) {
    blockBytes = bytes == 0 ? UsualBlockBytes : bytes;
}

CsvDataStream::~CsvDataStream() {
    Close();
}

void CsvDataStream::Close() {
    if (file_ != INVALID_HANDLE_VALUE)
        FileClose(&file_);
    raw_.clear();
    window_.clear();
    window_.shrink_to_fit();
    rawAt_ = carried_ = at_ = fill_ = 0;
    taken_ = 0;
    start_ = textEnd_ = fileAt_ = 0;
}

CsvDataStream::OpenResult CsvDataStream::Open(vqvars* vq, const char* path) {
    Close();
    failed_ = false;
    if (EngineOpenRead(vq, path, &file_) != 0)
        return OpenFailed;
    auto readFailed = [&] {
        EngineErrorBox(vq, VqUnableReadFollowingFileReason, path);
        Close();
        return OpenFailed;
    };
    int64_t size = 0;
    if (!FileSize(file_, &size).Ok())
        return readFailed();
    unsigned char head[3] = {};
    const DWORD headCount = static_cast<DWORD>(std::min<int64_t>(size, 3));
    if (headCount > 0 && !FileReadExactAt(file_, 0, head, headCount).Ok())
        return readFailed();
    bool marked = true;
    if (headCount >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
        form_ = Utf16;
        start_ = 2;
    } else if (headCount == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        form_ = Utf8;
        start_ = 3;
    } else {
        marked = false;
        start_ = 0;
    }
    // A UTF-16 text is whole units: an odd last byte is left out.
    const int64_t end = form_ == Utf16 && marked ? start_ + ((size - start_) & ~int64_t{1}) : size;
    textEnd_ = TextEnd(file_, start_, end, form_ == Utf16 && marked ? 2 : 1);
    if (textEnd_ < 0)
        return readFailed();
    if (textEnd_ <= start_) {
        Close();
        return NoText;
    }
    try {
        raw_.resize(ReadBlocks * blockBytes);
    } catch (const std::bad_alloc&) {
        EngineErrorBox(vq, VqUnableAllocateResourceCloseAll, path);
        Close();
        return OpenFailed;
    }
    // A text without a mark is read as ASCII, which is the same characters
    // in every form, until bytes that are not ASCII are met: only then is
    // its form looked for, so that a text of ASCII alone, the usual kind,
    // is read once rather than once more for its form first.
    if (!marked)
        form_ = Undecided;
    if (!Rewind())
        return readFailed();
    return Opened;
}

bool CsvDataStream::DecideForm() {
    // UTF-8 only when the whole text is: the text before the first byte not
    // yet decoded is ASCII, so one look through the rest, which stops at
    // the first fault, tells.  The look reads through a buffer of its own
    // and leaves the file where the stream reads next.
    std::vector<char> bytes(raw_.size());
    int64_t at = fileAt_ - static_cast<int64_t>(carried_);
    if (!FileSeek(file_, at, FILE_BEGIN).Ok())
        return false;
    form_ = Utf8;
    size_t held = 0;
    while (at < textEnd_) {
        if (held == bytes.size()) // a block smaller than a character
            bytes.resize(bytes.size() * 2);
        const DWORD want =
            static_cast<DWORD>(std::min<int64_t>(bytes.size() - held, textEnd_ - at));
        DWORD got = 0;
        if (!FileRead(file_, bytes.data() + held, want, &got).Ok() || got != want)
            return false;
        at += got;
        const size_t n = held + got;
        const size_t whole = at < textEnd_ ? Utf8Whole(bytes.data(), n) : n;
        if (!IsValidUTF8(bytes.data(), whole)) {
            UINT page = GetACP();
            CPINFO info;
            form_ = GetCPInfo(page, &info) && info.MaxCharSize > 1 ? MultiByteAnsi : SingleByteAnsi;
            break;
        }
        held = n - whole;
        std::memmove(bytes.data(), bytes.data() + whole, held);
    }
    return FileSeek(file_, fileAt_, FILE_BEGIN).Ok();
}

bool CsvDataStream::Rewind() {
    if (file_ == INVALID_HANDLE_VALUE)
        return false;
    rawAt_ = carried_ = at_ = fill_ = 0;
    taken_ = 0;
    fileAt_ = start_;
    failed_ = false;
    return FileSeek(file_, start_, FILE_BEGIN).Ok();
}

size_t CsvDataStream::WholeCharacters(const char* bytes, size_t n, bool last) const {
    if (last)
        return n;
    switch (form_) {
    case Undecided: // bytes of ASCII alone, which no character lies across
        return n;
    case Utf16:
        // A surrogate pair is two units that stay apart in the window too.
        return n & ~size_t{1};
    case Utf8:
        return Utf8Whole(bytes, n);
    case SingleByteAnsi:
        return n;
    case MultiByteAnsi:
    default: {
        // A LF byte is never the second byte of a double-byte character,
        // so the text is cut after the last one.
        for (size_t i = n; i > 0; --i)
            if (bytes[i - 1] == '\n')
                return i;
        return 0;
    }
    }
}

void CsvDataStream::Decode(const char* bytes, size_t n) {
    if (form_ == Utf16) {
        const size_t units = n / 2;
        if (window_.size() < fill_ + units)
            window_.resize(fill_ + units);
        std::memcpy(window_.data() + fill_, bytes, units * 2);
        fill_ += units;
        return;
    }
    // While the form is undecided, More has found these bytes ASCII.
    if (form_ == Undecided || IsAsciiBytes(bytes, n)) {
        // ASCII is the same characters in every form.
        if (window_.size() < fill_ + n)
            window_.resize(fill_ + n);
        wchar_t* to = window_.data() + fill_;
        const auto* from = reinterpret_cast<const unsigned char*>(bytes);
        for (size_t i = 0; i < n; ++i)
            to[i] = from[i];
        fill_ += n;
        return;
    }
    if (form_ == Utf8) {
        // No byte gives more than one unit: decoded straight into the window.
        if (window_.size() < fill_ + n)
            window_.resize(fill_ + n);
        fill_ += Utf8ToWideInto(bytes, n, window_.data() + fill_);
        return;
    }
    const std::wstring text = AnsiToWide(bytes, n);
    if (window_.size() < fill_ + text.size())
        window_.resize(fill_ + text.size());
    std::memcpy(window_.data() + fill_, text.data(), text.size() * sizeof(wchar_t));
    fill_ += text.size();
}

bool CsvDataStream::More() {
    if (file_ == INVALID_HANDLE_VALUE || failed_)
        return false;
    if (at_ > 0) {
        std::memmove(window_.data(), window_.data() + at_, (fill_ - at_) * sizeof(wchar_t));
        fill_ -= at_;
        taken_ += static_cast<int64_t>(at_);
        at_ = 0;
    }
    const size_t before = fill_;
    // No whole character in the bytes last looked at (a double-byte text
    // with no line end in them, or a block smaller than a character): all
    // the bytes not yet decoded are looked at, after more are read.
    bool starved = false;
    try {
        while (fill_ == before) {
            if (fileAt_ >= textEnd_ && carried_ == 0)
                return false;
            if ((carried_ < blockBytes || starved) && fileAt_ < textEnd_) {
                std::memmove(raw_.data(), raw_.data() + rawAt_, carried_);
                rawAt_ = 0;
                if (carried_ == raw_.size())
                    raw_.resize(raw_.size() * 2);
                const DWORD want = static_cast<DWORD>(
                    std::min<int64_t>(raw_.size() - carried_, textEnd_ - fileAt_));
                DWORD got = 0;
                if (!FileRead(file_, raw_.data() + carried_, want, &got).Ok() || got != want) {
                    failed_ = true;
                    return false;
                }
                fileAt_ += got;
                carried_ += got;
            }
            const size_t n = starved ? carried_ : std::min(carried_, blockBytes);
            const char* bytes = raw_.data() + rawAt_;
            if (form_ == Undecided && !IsAsciiBytes(bytes, n) && !DecideForm()) {
                failed_ = true;
                return false;
            }
            const size_t whole = WholeCharacters(bytes, n, fileAt_ >= textEnd_ && n == carried_);
            starved = whole == 0;
            Decode(bytes, whole);
            rawAt_ += whole;
            carried_ -= whole;
        }
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return false;
    }
    return true;
}

bool CsvDataStream::AtEnd() {
    return at_ == fill_ && !More();
}

bool CsvDataStream::FirstLineHasTab() {
    bool tab = false;
    bool moved = false;
    for (size_t i = at_;; ++i) {
        if (i == fill_) {
            // A first line longer than the window is looked at block by
            // block; the text is then read again from its start.
            moved = moved || fill_ > 0;
            at_ = fill_;
            if (!More())
                break;
            i = 0;
        }
        const wchar_t c = window_[i];
        if (c == L'\r' || c == L'\n')
            break;
        if (c == L'\t') {
            tab = true;
            break;
        }
    }
    if (moved && !Rewind())
        failed_ = true;
    return tab;
}

int64_t CsvDataStream::CountCharacters() {
    at_ = fill_;
    while (More())
        at_ = fill_;
    const int64_t count = Position();
    if (!Rewind())
        failed_ = true;
    return count;
}

void CsvDataStream::SkipLine() {
    for (;;) {
        if (at_ == fill_ && !More())
            return;
        const wchar_t* t = window_.data();
        const wchar_t* lf = std::find(t + at_, t + fill_, L'\n');
        at_ = static_cast<size_t>(lf - t);
        if (at_ < fill_) {
            ++at_;
            return;
        }
    }
}

namespace {
// A character that only adds itself to the field: no separator outside
// quotes, quote, line end or zero.
inline bool Plain(wchar_t c, bool quoted, wchar_t separator) {
    if (c > L'"')
        return quoted || c != separator;
    return c != 0 && c != L'\r' && c != L'\n' && c != L'"' && (quoted || c != separator);
}
} // namespace

namespace {
// Eight characters of the window at once: bit i set where character i
// equals the lane's character.
inline unsigned LanesEqual(__m128i chars, __m128i what) {
    const __m128i equal = _mm_cmpeq_epi16(chars, what);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(equal, equal))) & 0xFFu;
}

inline __m128i Load8(const wchar_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The characters that end a line: the line end, CR and the zero character.
inline unsigned LineEnds(__m128i chars) {
    return LanesEqual(chars, _mm_set1_epi16(L'\n')) | LanesEqual(chars, _mm_set1_epi16(L'\r')) |
           LanesEqual(chars, _mm_setzero_si128());
}

inline bool LineEnd(wchar_t c) {
    return c == L'\n' || c == L'\r' || c == 0;
}

// The characters that end a plain line or make it another kind: those that
// end a line and a quote.
inline unsigned LineStops(__m128i chars) {
    return LineEnds(chars) | LanesEqual(chars, _mm_set1_epi16(L'"'));
}

inline bool LineStop(wchar_t c) {
    return LineEnd(c) || c == L'"';
}
} // namespace

namespace {
// The value of text[0..length) when it is 1 to 15 plain digits, else -1.
inline int64_t DigitsOf(const wchar_t* text, size_t length) {
    if (length < 1 || length > 15)
        return -1;
    int64_t value = 0;
    for (size_t k = 0; k < length; ++k) {
        const unsigned digit = static_cast<unsigned>(text[k]) - L'0';
        if (digit > 9)
            return -1;
        value = value * 10 + digit;
    }
    return value;
}

// One field of a plain line, t[from..to): the text up to its separator,
// without the blanks before it, cut to the width and then without the
// blanks after it; its digits are read when it is 1 to 15 plain digits.
inline void CutField(const wchar_t* t, size_t from, size_t to, size_t width, CsvFieldSpan& span) {
    size_t first = from;
    while (first < to && t[first] == L' ')
        ++first;
    size_t length = std::min(to - first, width);
    while (length > 0 && t[first + length - 1] == L' ')
        --length;
    span.from = first;
    span.length = length;
    span.digits = DigitsOf(t + first, length);
}

// The value of the first `length` (0 to 4) of the four digit characters
// in x (the first character in the low 16 bits): the characters past
// `length` are dropped, the digits' values multiplied by their powers of
// ten all at once, and the value is read from the lane of the last digit
// (no lane below it can carry into it, as none exceeds 9,999).
inline int64_t FourDigits(uint64_t x, size_t length) {
    static constexpr uint64_t Lanes[5] = {0, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFF, ~uint64_t{0}};
    static constexpr unsigned LastLane[5] = {0, 0, 16, 32, 48};
    x &= Lanes[length];
    x -= 0x0030003000300030u & Lanes[length];
    return static_cast<int64_t>(((x * 0x03E80064000A0001u) >> LastLane[length]) & 0xFFFF);
}

// The value of 1 to 8 digit characters at p; eight characters must be
// readable there.
inline int64_t EightDigits(const wchar_t* p, size_t length) {
    static constexpr int64_t Tens[5] = {1, 10, 100, 1000, 10000};
    uint64_t first, second;
    std::memcpy(&first, p, 8);
    std::memcpy(&second, p + 4, 8);
    const size_t high = std::min<size_t>(length, 4);
    return FourDigits(first, high) * Tens[length - high] + FourDigits(second, length - high);
}

// The value of 1 to 8 digit characters at p, the digits of all eight read
// at once: packed to bytes, the first `length` moved to the word's top
// (the characters past them drop out, and zeros come in as leading
// digits), then pairs, fours and eights of digits joined by multiplies.
// Eight characters must be readable there.
inline int64_t PackedDigits(const wchar_t* p, size_t length) {
    const __m128i values = _mm_sub_epi16(Load8(p), _mm_set1_epi16(L'0'));
    uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(values, values)));
    v <<= 8 * (8 - length);
    v = (v * (10 * 256 + 1)) >> 8 & 0x00FF00FF00FF00FFu;
    v = (v * (100 * 65536 + 1)) >> 16 & 0x0000FFFF0000FFFFu;
    return static_cast<int64_t>((v * (10000 * (uint64_t{1} << 32) + 1)) >> 32);
}

// Sixteen 16-bit lanes of two comparisons as sixteen bits.
inline unsigned LaneBits16(__m128i low, __m128i high) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

// A line of fewer than 64 characters from `at` on: where it stops (its
// first line end, CR, quote or zero; `fill` when the window's text ends
// first), and, bit i for the character at + i, its separators, blanks and
// the characters that are not digits, before the stop.  False for a longer
// line.  Sixteen characters are looked at a step while sixteen can be read
// from the window (those past `fill` are cut off by the stop there); the
// window's last few go one by one.
bool ShortLine(const wchar_t* t, size_t at, size_t fill, size_t room, wchar_t separator,
               size_t* end, uint64_t* separators, uint64_t* blanks, uint64_t* others) {
    const __m128i separatorLanes = _mm_set1_epi16(static_cast<short>(separator));
    uint64_t s = 0, b = 0, o = 0;
    for (size_t k = 0; k < 64; k += 16) {
        unsigned stops = 0, seps = 0, blank16 = 0, other = 0;
        if (at + k + 16 <= room) {
            const __m128i low = Load8(t + at + k);
            const __m128i high = Load8(t + at + k + 8);
            auto stopLanes = [](__m128i c) {
                return _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi16(c, _mm_set1_epi16(L'\n')),
                                 _mm_cmpeq_epi16(c, _mm_set1_epi16(L'\r'))),
                    _mm_or_si128(_mm_cmpeq_epi16(c, _mm_setzero_si128()),
                                 _mm_cmpeq_epi16(c, _mm_set1_epi16(L'"'))));
            };
            // A digit less '0' is not above 9 (unsigned).
            auto digitLanes = [](__m128i c) {
                return _mm_cmpeq_epi16(
                    _mm_subs_epu16(_mm_sub_epi16(c, _mm_set1_epi16(L'0')), _mm_set1_epi16(9)),
                    _mm_setzero_si128());
            };
            seps = LaneBits16(_mm_cmpeq_epi16(low, separatorLanes),
                              _mm_cmpeq_epi16(high, separatorLanes));
            other = ~LaneBits16(digitLanes(low), digitLanes(high)) & 0xFFFFu;
            // Sixteen digits and separators, most of a usual line, hold no
            // stop and no blank, which are neither.
            if ((other & ~seps) != 0) {
                stops = LaneBits16(stopLanes(low), stopLanes(high));
                blank16 = LaneBits16(_mm_cmpeq_epi16(low, _mm_set1_epi16(L' ')),
                                     _mm_cmpeq_epi16(high, _mm_set1_epi16(L' ')));
            }
            if (fill - at - k < 16)
                stops |= 1u << (fill - at - k); // the window's text ends here
        } else {
            size_t i = 0;
            for (; i < 16 && at + k + i < fill; ++i) {
                const wchar_t c = t[at + k + i];
                stops |= static_cast<unsigned>(LineStop(c)) << i;
                seps |= static_cast<unsigned>(c == separator) << i;
                blank16 |= static_cast<unsigned>(c == L' ') << i;
                other |= static_cast<unsigned>(static_cast<unsigned>(c) - L'0' > 9) << i;
            }
            if (i < 16)
                stops |= 1u << i; // the window's text ends here
        }
        if (stops != 0) {
            const unsigned e = static_cast<unsigned>(__builtin_ctz(stops));
            const unsigned before = (1u << e) - 1;
            *separators = s | static_cast<uint64_t>(seps & before) << k;
            *blanks = b | static_cast<uint64_t>(blank16 & before) << k;
            *others = o | static_cast<uint64_t>(other & before) << k;
            *end = at + k + e;
            return true;
        }
        s |= static_cast<uint64_t>(seps) << k;
        b |= static_cast<uint64_t>(blank16) << k;
        o |= static_cast<uint64_t>(other) << k;
    }
    return false;
}

// Whether the processor has the wide registers ShortLineWide takes.
bool WideScanAvailable() {
    static const bool available = __builtin_cpu_supports("avx512bw");
    return available;
}

// ShortLine with the line's 64 characters from `at` in two wide registers,
// a lane for each, and their masks taken at once.  The characters past the
// window's text are not read: their lanes hold zeros, which stop the line
// there as the text's end does.
__attribute__((target("avx512f,avx512bw"))) bool ShortLineWide(const wchar_t* t, size_t at,
                                                               size_t fill, wchar_t separator,
                                                               size_t* end, uint64_t* separators,
                                                               uint64_t* blanks, uint64_t* others) {
    const size_t held = fill - at;
    const uint64_t inText = held >= 64 ? ~uint64_t{0} : (uint64_t{1} << held) - 1;
    const __m512i low = _mm512_maskz_loadu_epi16(static_cast<__mmask32>(inText), t + at);
    const __m512i high =
        _mm512_maskz_loadu_epi16(static_cast<__mmask32>(inText >> 32), t + at + 32);
    // A mask of each register's lanes joined, bit i for character i.
    auto join = [](__mmask32 lowLanes, __mmask32 highLanes) {
        return static_cast<uint64_t>(lowLanes) | static_cast<uint64_t>(highLanes) << 32;
    };
    const __m512i separatorLanes = _mm512_set1_epi16(static_cast<short>(separator));
    // A digit less '0' is above 9 (unsigned) for any other character.
    const __m512i zeroDigit = _mm512_set1_epi16(L'0');
    const __m512i nine = _mm512_set1_epi16(9);
    const uint64_t s = join(_mm512_cmpeq_epi16_mask(low, separatorLanes),
                            _mm512_cmpeq_epi16_mask(high, separatorLanes));
    const uint64_t o = join(_mm512_cmpgt_epu16_mask(_mm512_sub_epi16(low, zeroDigit), nine),
                            _mm512_cmpgt_epu16_mask(_mm512_sub_epi16(high, zeroDigit), nine));
    // Digits and separators alone hold no stop: a line of 64 of them is
    // longer.
    if ((o & ~s) == 0)
        return false;
    const __m512i lineEnd = _mm512_set1_epi16(L'\n');
    const __m512i cr = _mm512_set1_epi16(L'\r');
    const __m512i quote = _mm512_set1_epi16(L'"');
    const __m512i none = _mm512_setzero_si512();
    const __m512i blank = _mm512_set1_epi16(L' ');
    auto stopLanes = [&](__m512i c) __attribute__((target("avx512f,avx512bw"))) {
        return static_cast<__mmask32>(
            _mm512_cmpeq_epi16_mask(c, lineEnd) | _mm512_cmpeq_epi16_mask(c, cr) |
            _mm512_cmpeq_epi16_mask(c, none) | _mm512_cmpeq_epi16_mask(c, quote));
    };
    const uint64_t stops = join(stopLanes(low), stopLanes(high));
    if (stops == 0)
        return false;
    const unsigned e = static_cast<unsigned>(__builtin_ctzll(stops));
    const uint64_t before = (uint64_t{1} << e) - 1;
    *separators = s & before;
    *blanks =
        join(_mm512_cmpeq_epi16_mask(low, blank), _mm512_cmpeq_epi16_mask(high, blank)) & before;
    *others = o & before;
    *end = at + e;
    return true;
}

// Whether the processor has what UsualFieldsWide takes besides.
bool WideFieldsAvailable() {
    static const bool available =
        WideScanAvailable() && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
    return available;
}

#define CSV_WIDE_FIELDS \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

// The fields of the usual line, nothing but digits and separators from `at`
// to `end` (fewer than 64 characters), cut all at once where the loop in
// PlainFields cuts them one by one, with the same spans: where each field
// lies and its digits (-1 for an empty field).  The line's characters go
// into one register a byte each; the fields' starts and ends are the
// character places compressed by the masks of the places after a
// separator and of the separators.  For eight fields at a time, each
// field's last eight places (those before its start made zeros, as
// leading digits) are picked into a lane of eight bytes whose digits are
// joined by multiplies: pairs, fours, then the lane's two halves.  The
// three words of the eight spans are then laid out in memory order by
// permutes and stored whole, so `spans` must have room for 64.  False,
// with nothing stored, when a field has more than eight digits: the loop
// reads those.
CSV_WIDE_FIELDS bool UsualFieldsWide(const wchar_t* t, size_t at, size_t end, uint64_t separators,
                                     CsvFieldSpan* spans, size_t* count) {
    alignas(64) static constexpr uint8_t Places[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    // Byte j of a group's register belongs to field j / 8 of the group and
    // looks at the place j % 8 - 8 from that field's end.
    alignas(64) static constexpr uint8_t LaneField[64] = {
        0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3,
        3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6,
        7, 7, 7, 7, 7, 7, 7, 7};
    alignas(64) static constexpr int8_t FromEnd[64] = {
        -8, -7, -6, -5, -4, -3, -2, -1, -8, -7, -6, -5, -4, -3, -2, -1, -8, -7, -6, -5, -4, -3,
        -2, -1, -8, -7, -6, -5, -4, -3, -2, -1, -8, -7, -6, -5, -4, -3, -2, -1, -8, -7, -6, -5,
        -4, -3, -2, -1, -8, -7, -6, -5, -4, -3, -2, -1, -8, -7, -6, -5, -4, -3, -2, -1};
    const auto length = static_cast<unsigned>(end - at);
    const uint64_t inLine = (uint64_t{1} << length) - 1;
    const uint64_t ends = separators | (uint64_t{1} << length);
    const uint64_t starts = separators << 1 | 1;
    const auto n = static_cast<unsigned>(__builtin_popcountll(ends));
    const __m512i places = _mm512_load_si512(Places);
    const __m512i endAt = _mm512_maskz_compress_epi8(ends, places);
    const __m512i startAt = _mm512_maskz_compress_epi8(starts, places);
    const __mmask64 fields = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    if (_mm512_mask_cmpgt_epu8_mask(fields, _mm512_sub_epi8(endAt, startAt),
                                    _mm512_set1_epi8(8)) != 0)
        return false;
    // The characters are digits and separators, so their low bytes tell
    // them apart; what a separator's byte becomes is never picked.
    const __m512i low = _mm512_maskz_loadu_epi16(static_cast<__mmask32>(inLine), t + at);
    const __m512i high =
        _mm512_maskz_loadu_epi16(static_cast<__mmask32>(inLine >> 32), t + at + 32);
    const __m512i digits = _mm512_sub_epi8(
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(low)),
                           _mm512_cvtepi16_epi8(high), 1),
        _mm512_set1_epi8('0'));
    const __m512i laneField = _mm512_load_si512(LaneField);
    const __m512i fromEnd = _mm512_load_si512(FromEnd);
    const __m512i byteOfWord = _mm512_set1_epi64(0xFF);
    const __m512i lineStart = _mm512_set1_epi64(static_cast<long long>(at));
    // Where the span words of eight fields go, from their from and length
    // words (0-7, 8-15) and their digits.
    const __m512i fromLength0 = _mm512_setr_epi64(0, 8, 0, 1, 9, 0, 2, 10);
    const __m512i fromLength1 = _mm512_setr_epi64(0, 3, 11, 0, 4, 12, 0, 5);
    const __m512i fromLength2 = _mm512_setr_epi64(13, 0, 6, 14, 0, 7, 15, 0);
    const __m512i digits0 = _mm512_setr_epi64(0, 0, 0, 0, 0, 1, 0, 0);
    const __m512i digits1 = _mm512_setr_epi64(2, 0, 0, 3, 0, 0, 4, 0);
    const __m512i digits2 = _mm512_setr_epi64(0, 5, 0, 0, 6, 0, 0, 7);
    for (unsigned g = 0; g < n; g += 8) {
        const __m512i field = _mm512_add_epi8(laneField, _mm512_set1_epi8(static_cast<char>(g)));
        const __m512i fieldEnd = _mm512_permutexvar_epi8(field, endAt);
        const __m512i fieldStart = _mm512_permutexvar_epi8(field, startAt);
        const __m512i place = _mm512_add_epi8(fieldEnd, fromEnd);
        const __m512i picked = _mm512_maskz_permutexvar_epi8(
            _mm512_cmpge_epi8_mask(place, fieldStart), place, digits);
        const __m512i pairs = _mm512_maddubs_epi16(picked, _mm512_set1_epi16(0x010A));
        const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
        const __m512i value = _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)),
                                               _mm512_srli_epi64(fours, 32));
        const __m512i from = _mm512_and_si512(fieldStart, byteOfWord);
        const __m512i fieldLength = _mm512_and_si512(_mm512_sub_epi8(fieldEnd, fieldStart), byteOfWord);
        const __m512i number = _mm512_mask_mov_epi64(
            value, _mm512_cmpeq_epi64_mask(fieldLength, _mm512_setzero_si512()),
            _mm512_set1_epi64(-1));
        const __m512i fromWord = _mm512_add_epi64(from, lineStart);
        auto* to = reinterpret_cast<char*>(spans + g);
        _mm512_storeu_si512(to, _mm512_mask_permutexvar_epi64(
                                    _mm512_permutex2var_epi64(fromWord, fromLength0, fieldLength),
                                    0x24, digits0, number));
        _mm512_storeu_si512(to + 64, _mm512_mask_permutexvar_epi64(
                                         _mm512_permutex2var_epi64(fromWord, fromLength1, fieldLength),
                                         0x49, digits1, number));
        _mm512_storeu_si512(to + 128, _mm512_mask_permutexvar_epi64(
                                          _mm512_permutex2var_epi64(fromWord, fromLength2, fieldLength),
                                          0x92, digits2, number));
    }
    *count = n;
    return true;
}
} // namespace

bool CsvDataStream::PlainFields(wchar_t separator, size_t width, std::vector<CsvFieldSpan>& spans,
                                size_t* count, bool* empty) {
    // The lines of a file are mostly alike: after a long or quoted line
    // the next goes straight to the masks of any line, without first
    // looking at its start as a short line.
    if (longLines_)
        return PlainLongFields(separator, width, spans, count, empty);
    const wchar_t* const t = window_.data();
    size_t end;
    uint64_t separators, blanks, others;
    if (wideScan && WideScanAvailable()
            ? !ShortLineWide(t, at_, fill_, separator, &end, &separators, &blanks, &others)
            : !ShortLine(t, at_, fill_, window_.size(), separator, &end, &separators, &blanks,
                         &others))
        return PlainLongFields(separator, width, spans, count, empty);
    if (end == fill_)
        return false;
    if (t[end] == L'"')
        return PlainLongFields(separator, width, spans, count, empty);
    if (t[end] != L'\n' && !(t[end] == L'\r' && end + 1 < fill_ && t[end + 1] == L'\n'))
        return false;
    // Every field is empty when the line holds nothing but separators and
    // blanks.
    *empty = (separators | blanks) == (uint64_t{1} << (end - at_)) - 1;
    // Each field up to its separator: a field of 1 to 8 digits and nothing
    // else, the usual kind, is read from the masks (a single digit, the
    // most usual, at once); any other is cut.  A line this short has 64
    // fields at most.
    if (spans.size() < 64)
        spans.resize(64);
    const size_t room = window_.size();
    size_t from = at_;
    size_t n = 0;
    if (others == separators && width >= 64 && end + 8 <= room) {
        // The usual line: nothing but digits and separators.  No field has
        // blanks to drop or is cut to the width, and eight characters can
        // be read from any field's start, so a field of 1 to 8 digits is
        // read at once and any other (empty, or longer) as its text is.
        static_assert(sizeof(CsvFieldSpan) == 24 && std::is_standard_layout_v<CsvFieldSpan>);
        if (wideScan && WideFieldsAvailable() &&
            UsualFieldsWide(t, at_, end, separators, spans.data(), count)) {
            at_ = end + (t[end] == L'\r' ? 2 : 1);
            return true;
        }
        for (;;) {
            const size_t to =
                separators != 0 ? at_ + static_cast<size_t>(__builtin_ctzll(separators)) : end;
            const size_t length = to - from;
            CsvFieldSpan& span = spans[n++];
            span.from = from;
            span.length = length;
            span.digits =
                length == 1 ? t[from] - L'0'
                : length - 1 < 8 ? PackedDigits(t + from, length) : DigitsOf(t + from, length);
            if (separators == 0)
                break;
            separators &= separators - 1;
            from = to + 1;
        }
        at_ = end + (t[end] == L'\r' ? 2 : 1);
        *count = n;
        return true;
    }
    for (;;) {
        const size_t to =
            separators != 0 ? at_ + static_cast<size_t>(__builtin_ctzll(separators)) : end;
        const size_t length = to - from;
        CsvFieldSpan& span = spans[n++];
        if (length - 1 < 8 && length <= width && from + 8 <= room &&
            ((others >> (from - at_)) & ((1u << length) - 1)) == 0) {
            span.from = from;
            span.length = length;
            span.digits = length == 1 ? t[from] - L'0' : EightDigits(t + from, length);
        } else {
            CutField(t, from, to, width, span);
        }
        if (separators == 0)
            break;
        separators &= separators - 1;
        from = to + 1;
    }
    at_ = end + (t[end] == L'\r' ? 2 : 1);
    *count = n;
    return true;
}

namespace {
// Sixty-four characters of a line from `at` on, eight at a time: bit i for
// the character at + i, its separators, quotes and characters that are not
// digits, and where the first line end, CR or zero lies (64 when none;
// where the window's text ends when that comes first).
unsigned LineBlock(const wchar_t* t, size_t at, size_t fill, wchar_t separator,
                   uint64_t* separators, uint64_t* quotes, uint64_t* others) {
    const __m128i separatorLanes = _mm_set1_epi16(static_cast<short>(separator));
    const __m128i quote = _mm_set1_epi16(L'"');
    const __m128i zeroDigit = _mm_set1_epi16(L'0');
    const __m128i nine = _mm_set1_epi16(9);
    const __m128i none = _mm_setzero_si128();
    uint64_t s = 0, q = 0, o = 0;
    unsigned stop = 64;
    for (unsigned k = 0; k < 64; k += 8) {
        unsigned stops = 0, seps = 0, quote8 = 0, other = 0;
        if (at + k + 8 <= fill) {
            const __m128i chars = Load8(t + at + k);
            stops = LineEnds(chars);
            seps = LanesEqual(chars, separatorLanes);
            quote8 = LanesEqual(chars, quote);
            const __m128i above = _mm_subs_epu16(_mm_sub_epi16(chars, zeroDigit), nine);
            other = ~LanesEqual(above, none) & 0xFFu;
        } else {
            size_t i = 0;
            for (; i < 8 && at + k + i < fill; ++i) {
                const wchar_t c = t[at + k + i];
                stops |= static_cast<unsigned>(LineEnd(c)) << i;
                seps |= static_cast<unsigned>(c == separator) << i;
                quote8 |= static_cast<unsigned>(c == L'"') << i;
                other |= static_cast<unsigned>(static_cast<unsigned>(c) - L'0' > 9) << i;
            }
            if (i < 8)
                stops |= 1u << i; // the window's text ends here
        }
        s |= static_cast<uint64_t>(seps) << k;
        q |= static_cast<uint64_t>(quote8) << k;
        o |= static_cast<uint64_t>(other) << k;
        if (stops != 0) {
            stop = k + static_cast<unsigned>(__builtin_ctz(stops));
            const uint64_t before = (uint64_t{1} << stop) - 1;
            s &= before;
            q &= before;
            o &= before;
            break;
        }
    }
    *separators = s;
    *quotes = q;
    *others = o;
    return stop;
}

// Bit i set where an odd number of the bits 0..i of x are set: inside a
// quoted part, from its opening quote up to its closing one.
inline uint64_t Inside(uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}
} // namespace

bool CsvDataStream::PlainLongFields(wchar_t separator, size_t width,
                                    std::vector<CsvFieldSpan>& spans, size_t* count,
                                    bool* empty) {
    const wchar_t* const t = window_.data();
    // The masks of the line, 64 characters to a word, up to its end.  The
    // separators inside quoted parts are dropped: a quote that is still
    // open at a word's end carries over into the next.
    size_t words = 0;
    size_t end;
    uint64_t open = 0;
    bool anyQuote = false;
    for (;;) {
        if (separators_.size() == words) {
            separators_.push_back(0);
            quotes_.push_back(0);
            others_.push_back(0);
        }
        uint64_t s, q, o;
        const unsigned stop = LineBlock(t, at_ + 64 * words, fill_, separator, &s, &q, &o);
        const uint64_t inside = Inside(q) ^ open;
        open = static_cast<uint64_t>(static_cast<int64_t>(inside) >> 63);
        anyQuote |= q != 0;
        separators_[words] = s & ~inside;
        quotes_[words] = q;
        others_[words] = o;
        ++words;
        if (stop < 64) {
            end = at_ + 64 * (words - 1) + stop;
            // The stop lies inside a quoted part (a line end or CR the
            // usual reading takes into the field) when the quotes before it
            // are odd: the word's bits past the stop are clear, so its top
            // bit says so.
            if (open != 0)
                return false;
            break;
        }
    }
    if (end == fill_)
        return false;
    if (t[end] != L'\n' && !(t[end] == L'\r' && end + 1 < fill_ && t[end + 1] == L'\n'))
        return false;
    const size_t room = window_.size();
    // The bits of a mask for the `length` (at most 8) characters from
    // `from` on, which may lie across two words.
    auto bitsAt = [&](const std::vector<uint64_t>& mask, size_t from, size_t length) {
        const size_t p = from - at_;
        const size_t w = p >> 6, b = p & 63;
        uint64_t v = mask[w] >> b;
        if (b + length > 64)
            v |= mask[w + 1] << (64 - b);
        return v & ((uint64_t{1} << length) - 1);
    };
    // A field of 1 to 8 digits and nothing else, the usual kind, is read
    // from the masks; any other is cut.
    auto plainField = [&](size_t from, size_t to, CsvFieldSpan& span) {
        const size_t length = to - from;
        if (length - 1 < 8 && length <= width && from + 8 <= room &&
            bitsAt(others_, from, length) == 0) {
            span.from = from;
            span.length = length;
            span.digits = length == 1 ? t[from] - L'0' : EightDigits(t + from, length);
        } else {
            CutField(t, from, to, width, span);
        }
    };
    size_t fields = 1;
    for (size_t w = 0; w < words; ++w)
        fields += static_cast<size_t>(__builtin_popcountll(separators_[w]));
    if (spans.size() < fields)
        spans.resize(fields);
    size_t n = 0;
    size_t from = at_;
    if (!anyQuote) {
        for (size_t w = 0; w < words; ++w) {
            for (uint64_t bits = separators_[w]; bits != 0; bits &= bits - 1) {
                const size_t to = at_ + 64 * w + static_cast<size_t>(__builtin_ctzll(bits));
                plainField(from, to, spans[n++]);
                from = to + 1;
            }
        }
        plainField(from, end, spans[n++]);
    } else {
        // The quotes in order, from the masks.
        size_t quoteWord = 0;
        uint64_t quoteBits = quotes_[0];
        auto nextQuote = [&](size_t after) {
            for (;;) {
                for (; quoteBits != 0; quoteBits &= quoteBits - 1) {
                    const size_t at =
                        at_ + 64 * quoteWord + static_cast<size_t>(__builtin_ctzll(quoteBits));
                    if (at >= after)
                        return at;
                }
                if (++quoteWord >= words)
                    return end;
                quoteBits = quotes_[quoteWord];
            }
        };
        auto field = [&](size_t to) {
            CsvFieldSpan& span = spans[n++];
            if (nextQuote(from) >= to) {
                plainField(from, to, span);
                return true;
            }
            // A quoted field the usual reading gives as it stands: blanks,
            // a quote, text without quotes, a quote and blanks.  Any other
            // use of quotes is read the usual way.
            size_t first = from;
            while (t[first] == L' ')
                ++first;
            if (t[first] != L'"')
                return false;
            const size_t close = nextQuote(first + 1);
            for (size_t k = close + 1; k < to; ++k)
                if (t[k] != L' ')
                    return false;
            // The blanks inside the quotes before the text are kept; the
            // text is cut to the width and then loses its trailing blanks.
            size_t kept = std::min(close - first - 1, width);
            while (kept > 0 && t[first + kept] == L' ')
                --kept;
            span.from = first + 1;
            span.length = kept;
            span.digits = DigitsOf(t + first + 1, kept);
            return true;
        };
        for (size_t w = 0; w < words; ++w) {
            for (uint64_t bits = separators_[w]; bits != 0; bits &= bits - 1) {
                const size_t to = at_ + 64 * w + static_cast<size_t>(__builtin_ctzll(bits));
                if (!field(to))
                    return false;
                from = to + 1;
            }
        }
        if (!field(end))
            return false;
    }
    longLines_ = anyQuote || end - at_ >= 64;
    at_ = end + (t[end] == L'\r' ? 2 : 1);
    *count = n;
    *empty = true;
    for (size_t i = 0; i < n; ++i)
        *empty &= spans[i].length == 0;
    return true;
}

bool CsvDataStream::PlainLine(wchar_t separator, size_t width, std::vector<std::wstring>& fields,
                              size_t* count) {
    bool empty;
    if (!PlainFields(separator, width, lineSpans_, count, &empty))
        return false;
    // The window keeps the line's text until the next record is taken.
    const wchar_t* const t = window_.data();
    if (fields.size() < *count)
        fields.resize(*count);
    for (size_t i = 0; i < *count; ++i)
        fields[i].assign(t + lineSpans_[i].from, lineSpans_[i].length);
    return true;
}

CsvDataStream::ScanResult CsvDataStream::NextRecord(wchar_t separator, size_t width,
                                                    std::vector<std::wstring>& fields,
                                                    size_t* count) {
    if (PlainLine(separator, width, fields, count))
        return Record;
    size_t n = 0;
    for (;;) {
        if (n == fields.size())
            fields.emplace_back();
        std::wstring& field = fields[n++];
        field.clear();
        bool quoted = false;
        bool started = false;
        auto put = [&](const wchar_t* from, size_t length) {
            if (field.size() < width)
                field.append(from, std::min(length, width - field.size()));
            started = true;
        };
        enum { AtSeparator, AtLineEnd, AtZero } ended;
        for (;;) {
            if (at_ == fill_ && !More()) {
                if (failed_)
                    return ReadFailed;
                ended = AtLineEnd;
                break;
            }
            const wchar_t* t = window_.data();
            const wchar_t c = t[at_];
            if (Plain(c, quoted, separator) && (started || quoted || c != L' ')) {
                size_t e = at_ + 1;
                while (e < fill_ && Plain(t[e], quoted, separator))
                    ++e;
                put(t + at_, e - at_);
                at_ = e;
                continue;
            }
            if (c == 0) {
                ended = AtZero;
                break;
            }
            ++at_;
            if (c == L'\r' || c == L' ')
                continue;
            if (c == L'\n') {
                if (quoted) {
                    put(L" ", 1);
                    continue;
                }
                ended = AtLineEnd;
                break;
            }
            if (c == separator && !quoted) {
                ended = AtSeparator;
                break;
            }
            // A double quote: two in a quoted part give one.
            if (quoted && (at_ < fill_ || More()) && window_[at_] == L'"') {
                put(L"\"", 1);
                ++at_;
                continue;
            }
            if (failed_)
                return ReadFailed;
            quoted = !quoted;
            started = true;
        }
        while (!field.empty() && field.back() == L' ')
            field.pop_back();
        if (ended != AtSeparator) {
            *count = n;
            return ended == AtZero ? ZeroMet : Record;
        }
    }
}
