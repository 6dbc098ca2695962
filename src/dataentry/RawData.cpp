#include "dataentry/RawData.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/ByteFind.h"
#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "dataentry/PunchCodes.h"

namespace {
constexpr UINT RetryWarning = MB_RETRYCANCEL | MB_ICONWARNING;
constexpr UINT OkCancelWarning = MB_OKCANCEL | MB_ICONWARNING;
constexpr int ReadAttempts = 5;         // sleeps of 50, 100, 150, 200 ms between them
constexpr int FaultyRecordsShown = 11;  // later faulty records are counted only
constexpr size_t WriteChunk = 1u << 18; // buffered bytes that trigger a write
constexpr char Del = 0x7F;
constexpr char CtrlZ = 0x1A;
// The characters of the punch rows by row index: row 12, row 11, row 0 to 9.
constexpr char RowCharacters[] = "&-0123456789";
constexpr int LongestGroup = 14; // "/&-0123456789/"

// Whether the processor has AVX2 (and the system keeps its registers).
bool ShufflesAvailable() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

bool IsLineType(int type) {
    return type == 3 || type == 4 || type == 7 || type == 8 || (type >= 12 && type <= 14) ||
           type == 17;
}

// The types of two bytes a column (the line types 7, 12, 13 and 14 among them).
#define TAVIR_PAIR_TYPES(X) X(2) X(5) X(6) X(7) X(9) X(10) X(11) X(12) X(13) X(14) X(18) X(19)

bool IsPairType(int type) {
#define TAVIR_PAIR_TEST(t) type == t ||
    return TAVIR_PAIR_TYPES(TAVIR_PAIR_TEST) false;
#undef TAVIR_PAIR_TEST
}

bool IsPackedType(int type) {
    return type == 1 || type == 16;
}

// The six bits of a group in reverse order (bit 0 with bit 5, 1 with 4, 2 with 3).
struct Reversed6 {
    unsigned char Bits[64];
    constexpr Reversed6() : Bits() {
        for (int v = 0; v < 64; ++v) {
            int r = 0;
            for (int b = 0; b < 6; ++b)
                if (v & (1 << b))
                    r |= 1 << (5 - b);
            Bits[v] = static_cast<unsigned char>(r);
        }
    }
};
constexpr Reversed6 Reverse6;

inline uint16_t FromSixes(unsigned upper, unsigned lower) {
    return static_cast<uint16_t>(((upper & 0x3F) << 10) | ((lower & 0x3F) << 4));
}
inline unsigned Upper6(uint16_t code) {
    return code >> 10;
}
inline unsigned Lower6(uint16_t code) {
    return (code >> 4) & 0x3F;
}

// One column of a two-byte type from its word w (the column's first byte
// low, second byte high).  The types with a 0x20 or 0x40 offset read only
// the six low bits of a byte; for the 0x40 types a pair of blanks is an
// empty column as well.  Written as word arithmetic so that the loops over
// a record run many columns a step.
template <int Type> inline uint16_t WordToCode(unsigned w) {
    unsigned c;
    if constexpr (Type == 2) {
        c = w << 4;
    } else if constexpr (Type == 5) {
        c = ((w << 2) & 0xFC00) | ((w << 4) & 0x3F0);
    } else if constexpr (Type == 6) {
        c = w & 0xFFF0;
    } else if constexpr (Type == 7 || Type == 14) {
        // Each byte less 0x20 without a borrow into its neighbour; two
        // blanks give 0 by themselves.
        const unsigned d = (w | 0x8080) - 0x2020;
        c = Type == 7 ? ((d & 0x3F) << 10) | ((d >> 4) & 0x3F0)
                      : ((d & 0x3F) << 4) | ((d & 0x3F00) << 2);
    } else if constexpr (Type == 9 || Type == 12) {
        c = ((w & 0x3F) << 10) | ((w >> 4) & 0x3F0);
        if constexpr (Type == 12)
            c = w == 0x2020 ? 0 : c;
    } else if constexpr (Type == 10) {
        c = ((w << 8) | (w >> 8)) & 0xFFF0;
    } else if constexpr (Type == 11) {
        c = ((w & 0xF) << 12) | ((w >> 4) & 0xFF0);
    } else if constexpr (Type == 13) {
        c = w == 0x2020 ? 0 : ((w & 0x3F) << 4) | ((w & 0x3F00) << 2);
    } else if constexpr (Type == 18) {
        c = w == 0x2020 ? 0 : FromSixes(Reverse6.Bits[(w >> 8) & 0x3F], Reverse6.Bits[w & 0x3F]);
    } else {
        c = w == 0x2020 ? 0 : FromSixes(Reverse6.Bits[w & 0x3F], Reverse6.Bits[(w >> 8) & 0x3F]);
    }
    return static_cast<uint16_t>(c);
}

// The word of one column: its low byte goes first in the file.
template <int Type> inline uint16_t CodeToWord(unsigned c) {
    unsigned w;
    if constexpr (Type == 2) {
        w = c >> 4;
    } else if constexpr (Type == 5 || Type == 13) {
        w = ((c >> 4) & 0x3F) | ((c >> 2) & 0x3F00); // lower six, then upper six
        if constexpr (Type == 13)
            w += 0x4040;
    } else if constexpr (Type == 6) {
        w = c & 0xFFF0;
    } else if constexpr (Type == 7 || Type == 9 || Type == 12) {
        w = (c >> 10) | ((c << 4) & 0x3F00); // upper six, then lower six
        if constexpr (Type == 7)
            w += 0x2020;
        else if constexpr (Type == 12)
            w += 0x4040;
    } else if constexpr (Type == 10) {
        w = (c >> 8) | ((c & 0xF0) << 8);
    } else if constexpr (Type == 11) {
        w = (c >> 12) | ((c << 4) & 0xFF00);
    } else if constexpr (Type == 14) {
        w = (((c >> 4) & 0x3F) | ((c >> 2) & 0x3F00)) + 0x2020;
    } else if constexpr (Type == 18) {
        w = (Reverse6.Bits[Lower6(c)] | (Reverse6.Bits[Upper6(c)] << 8)) + 0x4040;
    } else {
        w = (Reverse6.Bits[Upper6(c)] | (Reverse6.Bits[Lower6(c)] << 8)) + 0x4040;
    }
    return static_cast<uint16_t>(w);
}

// The column loops are built with the vectoriser on: whole records pass
// through them, many columns a step.
#define TAVIR_COLUMN_LOOP __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))

template <int Type>
TAVIR_COLUMN_LOOP void PairsToCodes(const unsigned char* bytes, int n, uint16_t* codes) {
    for (int i = 0; i < n; ++i)
        codes[i] = WordToCode<Type>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

template <int Type>
TAVIR_COLUMN_LOOP void CodesToPairs(const uint16_t* codes, int n, unsigned char* out) {
    for (int i = 0; i < n; ++i) {
        const uint16_t w = CodeToWord<Type>(codes[i]);
        std::memcpy(out + 2 * i, &w, 2); // little-endian: the low byte first
    }
}

// The two-byte types by code; false for any other type.
// clang-format off
bool DecodePairs(int type, const unsigned char* bytes, int n, uint16_t* codes) {
    switch (type) {
#define TAVIR_DECODE_CASE(t) case t: PairsToCodes<t>(bytes, n, codes); return true;
    TAVIR_PAIR_TYPES(TAVIR_DECODE_CASE)
#undef TAVIR_DECODE_CASE
    default:
        return false;
    }
}

bool EncodePairs(int type, const uint16_t* codes, int n, unsigned char* out) {
    switch (type) {
#define TAVIR_ENCODE_CASE(t) case t: CodesToPairs<t>(codes, n, out); return true;
    TAVIR_PAIR_TYPES(TAVIR_ENCODE_CASE)
#undef TAVIR_ENCODE_CASE
    default:
        return false;
    }
}
// clang-format on

// Types 1 and 16: four 12-bit codes k0..k3 in the 48 bits of three
// little-endian words, w1 from its bit 15 first, then w2 and w3.
void PackedToCodes(const unsigned char* bytes, int n, uint16_t* codes) {
    for (int i = 0; i < n; i += 4, bytes += 6) {
        const unsigned w1 = bytes[0] | (bytes[1] << 8);
        const unsigned w2 = bytes[2] | (bytes[3] << 8);
        const unsigned w3 = bytes[4] | (bytes[5] << 8);
        codes[i] = static_cast<uint16_t>((w1 >> 4) << 4);
        codes[i + 1] = static_cast<uint16_t>((((w1 & 0xF) << 8) | (w2 >> 8)) << 4);
        codes[i + 2] = static_cast<uint16_t>((((w2 & 0xFF) << 4) | (w3 >> 12)) << 4);
        codes[i + 3] = static_cast<uint16_t>((w3 & 0xFFF) << 4);
    }
}

void CodesToPacked(const uint16_t* codes, int n, unsigned char* out) {
    for (int i = 0; i < n; i += 4, out += 6) {
        const unsigned k0 = codes[i] >> 4, k1 = codes[i + 1] >> 4;
        const unsigned k2 = codes[i + 2] >> 4, k3 = codes[i + 3] >> 4;
        const unsigned w1 = (k0 << 4) | (k1 >> 8);
        const unsigned w2 = ((k1 & 0xFF) << 8) | (k2 >> 4);
        const unsigned w3 = ((k2 & 0xF) << 12) | k3;
        out[0] = static_cast<unsigned char>(w1), out[1] = static_cast<unsigned char>(w1 >> 8);
        out[2] = static_cast<unsigned char>(w2), out[3] = static_cast<unsigned char>(w2 >> 8);
        out[4] = static_cast<unsigned char>(w3), out[5] = static_cast<unsigned char>(w3 >> 8);
    }
}

void CharactersToCodes(const char* characters, int count, uint16_t* codes) {
    for (int i = 0; i < count; ++i)
        codes[i] = CharPunchCodes[static_cast<unsigned char>(characters[i])];
}

// The 1-based number of the last column that is not empty (0 when none).
int LastUsedColumn(const uint16_t* codes, int n) {
    while (n > 0 && codes[n - 1] == 0)
        --n;
    return n;
}

bool AllEmpty(const uint16_t* codes, int n) {
    return LastUsedColumn(codes, n) == 0;
}

// The row index (0 row 12 ... 11 row 9) of a code with one row punched,
// -1 for any other code.
int SingleRow(uint16_t code) {
    if (code == 0 || (code & (code - 1)) != 0)
        return -1;
    int index = 0;
    for (uint16_t bit = 0x8000; bit != code; bit >>= 1)
        ++index;
    return index;
}

int RowOfCharacter(char ch) {
    const char* found = std::strchr(RowCharacters, ch);
    return (ch != '\0' && found != nullptr) ? static_cast<int>(found - RowCharacters) : -1;
}

// Characters written as they stand in a type 17 record; every other
// column is a "*" with its rows after the DEL.
bool QuantumPlain(unsigned char ch) {
    if (ch == '[' || ch == ']' || ch == '^' || ch == '`' || ch == '|')
        return false;
    return ch == ' ' || (ch >= 0x22 && ch <= 0x29) || (ch >= 0x2B && ch <= 0x3E) ||
           (ch >= 0x40 && ch <= 0x7E);
}

void ShowOperation(HWND window, unsigned message, const char* operation) {
    ShowMessageText(window, message, operation, MB_OK | MB_ICONWARNING);
}

// A faulty record: counted, and the first few shown with the file and the
// record's number.  False when the user chose Cancel.
bool FaultyRecordReported(HWND window, RawDataUnit* unit, int64_t recordNumber) {
    if (++unit->RecordsFaulty > FaultyRecordsShown)
        return true;
    const std::string where = std::string(unit->Path) + "\rRecord " +
                              std::to_string(static_cast<long long>(recordNumber));
    return ShowMessageText(window, MsgFaultyRecord, where.c_str(), OkCancelWarning) != IDCANCEL;
}

// ---- Reading blocks ---------------------------------------------------------------

// The first LF in [from, end), or null; every line passes here, so with
// AVX2 it is looked for 32 bytes a step.
__attribute__((target("avx2"))) const char* LineFeedFindWide(const char* from, const char* end) {
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; end - from >= 32; from += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const auto hits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)));
        if (hits != 0)
            return from + __builtin_ctz(hits);
    }
    return ByteFind(from, end, '\n');
}

const char* LineFeedFind(const char* from, const char* end) {
    return ShufflesAvailable() ? LineFeedFindWide(from, end) : ByteFind(from, end, '\n');
}

bool BufferEnsure(RawDataUnit* unit, int bytes) {
    if (unit->BlockSize >= bytes)
        return true;
    try {
        unit->Buffer.resize(static_cast<size_t>(bytes) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    unit->BlockSize = bytes;
    return true;
}

// Reads the block that starts at the file offset into the buffer.  Returns
// the bytes read (0 at the end of the file) or -1 after a reported failure.
int BlockRead(HWND window, RawDataUnit* unit, int64_t offset) {
    if (!FileSeek(unit->File, offset, FILE_BEGIN).Ok()) {
        ShowMessageSystemError(window, MsgFileOpenFailed, unit->Path, MB_OK | MB_ICONWARNING);
        unit->Stopped = true;
        return -1;
    }
    DWORD got = 0;
    for (int attempt = 1;; ++attempt) {
        if (FileRead(unit->File, unit->Buffer.data(), static_cast<DWORD>(unit->BlockSize), &got)
                .Ok())
            break;
        if (attempt < ReadAttempts) {
            Sleep(50 * attempt);
            continue;
        }
        if (ShowMessageSystemError(window, MsgFileReadFailed, unit->Path, RetryWarning) !=
            IDRETRY) {
            unit->Stopped = true;
            return -1;
        }
        attempt = 0;
        if (!FileSeek(unit->File, offset, FILE_BEGIN).Ok()) {
            ShowMessageSystemError(window, MsgFileOpenFailed, unit->Path, MB_OK | MB_ICONWARNING);
            unit->Stopped = true;
            return -1;
        }
    }
    int bytes = static_cast<int>(got);
    unit->FilePosition = offset;
    unit->BufferPosition = 0;
    unit->RecordStart = 0;
    unit->EndOfFile = bytes < unit->BlockSize;
    // A Ctrl-Z that ends a text file is an old end-of-file mark, not data;
    // in the binary types it is an ordinary byte.
    if (unit->EndOfFile && bytes > 0 && IsLineType(unit->Type) && unit->Buffer[bytes - 1] == CtrlZ)
        --bytes;
    unit->BufferBytes = bytes;
    return bytes;
}

// Passes over the rest of a line longer than a block, up to its LF.
bool LongLineSkip(HWND window, RawDataUnit* unit) {
    while (unit->LongLine) {
        const char* data = unit->Buffer.data();
        const char* lf = LineFeedFind(data + unit->BufferPosition, data + unit->BufferBytes);
        if (lf != nullptr) {
            unit->BufferPosition = static_cast<int>(lf - data) + 1;
            unit->LongLine = false;
            break;
        }
        unit->BufferPosition = unit->BufferBytes;
        if (unit->EndOfFile ||
            BlockRead(window, unit, unit->FilePosition + unit->BufferBytes) <= 0) {
            unit->LongLine = false;
            return false;
        }
    }
    return true;
}

int FixedRecordRead(HWND window, RawDataUnit* unit, int length, const char** record) {
    if (!BufferEnsure(unit, length)) {
        ShowOperation(window, MsgOutOfMemory, "ReadRawBlock");
        unit->Stopped = true;
        return -1;
    }
    for (;;) {
        const int available = unit->BufferBytes - unit->BufferPosition;
        if (available >= length || (unit->EndOfFile && available > 0)) {
            const int taken = std::min(available, length);
            unit->RecordStart = unit->BufferPosition;
            unit->RecordLength = taken;
            unit->BufferPosition += taken;
            *record = unit->Buffer.data() + unit->RecordStart;
            return taken;
        }
        if (unit->EndOfFile)
            return -1;
        // Read again from the record's start, so the whole record is in the buffer.
        if (BlockRead(window, unit, unit->FilePosition + unit->BufferPosition) <= 0)
            return -1;
    }
}

int LineRead(HWND window, RawDataUnit* unit, const char** record) {
    for (;;) {
        char* data = unit->Buffer.data();
        const int start = unit->BufferPosition;
        const char* lf = LineFeedFind(data + start, data + unit->BufferBytes);
        int length;
        if (lf != nullptr) {
            const int end = static_cast<int>(lf - data);
            length = end - start;
            if (length > 0 && data[end - 1] == '\r')
                --length;
            unit->BufferPosition = end + 1;
        } else if (unit->EndOfFile) {
            // The file's last line without its line end.
            if (start >= unit->BufferBytes)
                return -1;
            length = unit->BufferBytes - start;
            unit->BufferPosition = unit->BufferBytes;
        } else if (start == 0 && unit->BufferBytes == unit->BlockSize) {
            // Longer than a block: its first block stands for the line.
            length = unit->BufferBytes;
            unit->BufferPosition = unit->BufferBytes;
            unit->LongLine = true;
        } else {
            if (BlockRead(window, unit, unit->FilePosition + start) <= 0)
                return -1;
            continue;
        }
        unit->RecordStart = start;
        unit->RecordLength = length;
        *record = data + start;
        return length;
    }
}

// ---- Reading records ----------------------------------------------------------------

// Type 8: a blank is an empty column; "/" opens a group of row characters
// ("&", "-", "0".."9", blanks ignored) that the next "/" closes as one
// column; outside a group a row character is that single punch and any
// other character its punch code.  False for a faulty record.
bool CodedLineToCodes(const char* line, int length, uint16_t* codes, int n) {
    int column = 0;
    bool inGroup = false;
    uint16_t group = 0;
    for (int i = 0; i < length && column < n; ++i) {
        const char ch = line[i];
        if (inGroup) {
            if (ch == '/') {
                codes[column++] = group;
                inGroup = false;
            } else if (ch != ' ') {
                const int row = RowOfCharacter(ch);
                if (row < 0) {
                    codes[column++] = group; // kept as read so far
                    std::fill(codes + column, codes + n, 0);
                    return false;
                }
                group = static_cast<uint16_t>(group | (0x8000u >> row));
            }
        } else if (ch == '/') {
            inGroup = true;
            group = 0;
        } else {
            codes[column++] = CharPunchCodes[static_cast<unsigned char>(ch)];
        }
    }
    // A group that the line leaves open is kept as read so far.
    const bool whole = !inGroup || column >= n;
    if (inGroup && column < n)
        codes[column++] = group;
    std::fill(codes + column, codes + n, 0);
    return whole;
}

// Type 17: characters up to the first DEL; each "*" among them takes its
// rows from the next two bytes after the DEL.  False for a faulty record.
bool QuantumLineToCodes(const char* line, int length, uint16_t* codes, int n) {
    const void* del = std::memchr(line, Del, length);
    const int textLength =
        del != nullptr ? static_cast<int>(static_cast<const char*>(del) - line) : length;
    const int columns = std::min(textLength, n);
    int pair = textLength + 1;
    bool whole = true;
    for (int i = 0; i < columns; ++i) {
        const char ch = line[i];
        if (ch == '`')
            codes[i] = 0x9020;
        else if (ch == '!')
            codes[i] = 0x4820;
        else if (ch == '|')
            codes[i] = 0x8820;
        else if (ch != '*')
            codes[i] = CharPunchCodes[static_cast<unsigned char>(ch)];
        else if (del != nullptr && pair + 1 < length) {
            codes[i] = FromSixes(static_cast<unsigned char>(line[pair]),
                                 static_cast<unsigned char>(line[pair + 1]));
            pair += 2;
        } else {
            codes[i] = CharPunchCodes[static_cast<unsigned char>('*')];
            whole = false;
        }
    }
    std::fill(codes + columns, codes + n, 0);
    return whole;
}

// ---- Writing records ----------------------------------------------------------------

size_t LineEnd(char* at) {
    at[0] = '\r';
    at[1] = '\n';
    return 2;
}

// Type 8.  Sets `whole` false when the line would pass its limit: it then
// holds the columns that fit whole.
size_t CodesToCodedLine(const uint16_t* codes, int n, char* line, bool* whole) {
    const int last = LastUsedColumn(codes, n);
    char* at = line;
    *whole = true;
    for (int i = 0; i < last; ++i) {
        char group[LongestGroup];
        int size = 0;
        const uint16_t code = codes[i];
        const int row = SingleRow(code);
        if (code == 0)
            group[size++] = ' ';
        else if (row >= 0)
            group[size++] = RowCharacters[row];
        else {
            group[size++] = '/';
            for (int r = 0; r < 12; ++r)
                if (code & (0x8000u >> r))
                    group[size++] = RowCharacters[r];
            group[size++] = '/';
        }
        if ((at - line) + size > RawCodedLineLimit) {
            *whole = false;
            break;
        }
        std::memcpy(at, group, size);
        at += size;
    }
    at += LineEnd(at);
    return static_cast<size_t>(at - line);
}

size_t CodesToQuantumLine(const GlobalRecord* global, const uint16_t* codes, int n, char* line) {
    const int last = LastUsedColumn(codes, n);
    // The rows of the "*" columns go after the characters and the DEL; they
    // are gathered at the far end first and moved up.
    char* pairs = line + last + 1;
    int stars = 0;
    for (int i = 0; i < last; ++i) {
        const unsigned char ch = global->PunchChar[codes[i] >> 4];
        if (QuantumPlain(ch)) {
            line[i] = static_cast<char>(ch);
            continue;
        }
        line[i] = '*';
        pairs[2 * stars] = static_cast<char>(0x40 + Upper6(codes[i]));
        pairs[2 * stars + 1] = static_cast<char>(0x40 + Lower6(codes[i]));
        ++stars;
    }
    size_t used = last;
    if (stars > 0) {
        line[last] = Del;
        used += 1 + 2 * static_cast<size_t>(stars);
    }
    return used + LineEnd(line + used);
}

void CodesToCharacters(const GlobalRecord* global, const uint16_t* codes, int n, char* out) {
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(global->PunchChar[codes[i] >> 4]);
}

// Room at the end of the write buffer for a record of at most `most`
// bytes; null after message 102.  The buffer only grows.
char* WriteRoomBytes(HWND window, RawDataUnit* unit, size_t most) {
    if (unit->WriteBuffer.size() < unit->WriteUsed + most) {
        try {
            unit->WriteBuffer.resize(std::max(unit->WriteUsed + most, WriteChunk + most));
        } catch (const std::bad_alloc&) {
            ShowOperation(window, MsgOutOfMemory, "udwrite");
            return nullptr;
        }
    }
    return unit->WriteBuffer.data() + unit->WriteUsed;
}

// The same for the longest record of n columns of the unit's type.
char* WriteRoom(HWND window, RawDataUnit* unit, int n) {
    return WriteRoomBytes(window, unit, static_cast<size_t>(RawRecordBytesMax(unit->Type, n)));
}

// A record of `used` bytes is in the write buffer; a full buffer goes to
// the file.  0 or 999.
int WriteDone(HWND window, RawDataUnit* unit, size_t used) {
    unit->WriteUsed += used;
    ++unit->RecordsWritten;
    if (unit->WriteUsed >= WriteChunk)
        return RawUnitFlush(window, unit);
    return 0;
}

// Which way records of characters are written; see RawCharacterPathSet.
RawCharacterPath CharacterPathChosen = RawCharacterPath::Best;

// Whether the processor permutes the bytes of a 64-byte vector by a
// table of 128 (and the system keeps those registers).
bool WidePermutesAvailable() {
    static const bool available =
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return available;
}

// A mask of the first `count` bytes of a 64-byte vector.
inline uint64_t LowBits(int64_t count) {
    return count >= 64 ? ~0ull : (1ull << count) - 1;
}

// Where the bytes of a pair's output come from when two vectors of 64
// first and 64 second bytes are woven together: the first byte of column j
// is byte j of the first vector, its second byte byte j of the second
// vector (64 + j in the permute).  Half 0 weaves columns 0-31, half 1
// columns 32-63.
struct WeaveIndex {
    unsigned char Bytes[2][64];
    constexpr WeaveIndex() : Bytes() {
        for (int half = 0; half < 2; ++half)
            for (int j = 0; j < 64; ++j)
                Bytes[half][j] = static_cast<unsigned char>(32 * half + j / 2 + (j % 2) * 64);
    }
};
constexpr WeaveIndex Weave;

// The Wide path's two tables of 256 bytes, each in four registers.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void
WideTablesLoad(const unsigned char* tables, __m512i* first, __m512i* second) {
    for (int k = 0; k < 4; ++k) {
        first[k] = _mm512_loadu_si512(tables + 64 * k);
        second[k] = _mm512_loadu_si512(tables + 256 + 64 * k);
    }
}

// Byte j of the result is byte x[j] of a table of 256; `upper` marks the
// characters 128-255, which take the table's upper half.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i
WideLookUp(const __m512i* table, __m512i x, __mmask64 upper) {
    return _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(table[0], x, table[1]),
                                  _mm512_permutex2var_epi8(table[2], x, table[3]));
}

// The two-byte columns of `count` characters, 64 characters a step: each
// output byte is looked up in its table of 256 (first bytes, then second
// bytes) held in registers, and the two are woven into file order.  The
// last step reads and writes only the bytes that belong to the record.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
CharactersToPairsWide(const unsigned char* tables, const char* characters, int count, char* out) {
    __m512i first[4], second[4];
    WideTablesLoad(tables, first, second);
    const __m512i weave0 = _mm512_loadu_si512(Weave.Bytes[0]);
    const __m512i weave1 = _mm512_loadu_si512(Weave.Bytes[1]);
    for (int i = 0; i < count; i += 64) {
        const int left = count - i;
        const __m512i x = _mm512_maskz_loadu_epi8(LowBits(left), characters + i);
        const __mmask64 upper = _mm512_movepi8_mask(x);
        const __m512i firstBytes = WideLookUp(first, x, upper);
        const __m512i secondBytes = WideLookUp(second, x, upper);
        const __m512i low = _mm512_permutex2var_epi8(firstBytes, weave0, secondBytes);
        const __m512i high = _mm512_permutex2var_epi8(firstBytes, weave1, secondBytes);
        char* at = out + 2 * static_cast<size_t>(i);
        if (left >= 64) {
            _mm512_storeu_si512(at, low);
            _mm512_storeu_si512(at + 64, high);
        } else {
            _mm512_mask_storeu_epi8(at, LowBits(2 * left), low);
            if (left > 32)
                _mm512_mask_storeu_epi8(at + 64, LowBits(2 * left - 64), high);
        }
    }
}

// Where the bytes of the packed groups of 64 characters come from.  Output
// byte j (of 96) is byte p = j % 6 of group g = j / 6, whose codes k0..k3
// are those of characters 4g..4g+3; with A the low eight bits of a code
// and B its high four:
//   p 0: (k0 & 0xF) << 4 | k1 >> 8   nibble of A[4g]  | B[4g + 1]
//   p 1: k0 >> 4                     code >> 4 of 4g
//   p 2: k2 >> 4                     code >> 4 of 4g + 2
//   p 3: k1 & 0xFF                   A[4g + 1]
//   p 4: k3 & 0xFF                   A[4g + 3]
//   p 5: (k2 & 0xF) << 4 | k3 >> 8   nibble of A[4g + 2] | B[4g + 3]
// First holds each byte's character for its first part, Second for the
// B part of places 0 and 5; the masks pick the places of each part.  Half
// 0 is bytes 0-63, half 1 bytes 64-95.
struct PackedIndex {
    unsigned char First[2][64];
    unsigned char Second[2][64];
    uint64_t Nibbles[2]; // places 0 and 5
    uint64_t Codes[2];   // places 1 and 2
    uint64_t Lows[2];    // places 3 and 4
    constexpr PackedIndex() : First(), Second(), Nibbles(), Codes(), Lows() {
        constexpr int first[6] = {0, 0, 2, 1, 3, 2};
        constexpr int second[6] = {1, 0, 0, 0, 0, 3};
        for (int j = 0; j < 96; ++j) {
            const int half = j / 64, at = j % 64, group = j / 6, place = j % 6;
            First[half][at] = static_cast<unsigned char>(4 * group + first[place]);
            Second[half][at] = static_cast<unsigned char>(4 * group + second[place]);
            const uint64_t bit = uint64_t{1} << at;
            if (place == 0 || place == 5)
                Nibbles[half] |= bit;
            else if (place == 1 || place == 2)
                Codes[half] |= bit;
            else
                Lows[half] |= bit;
        }
    }
};
constexpr PackedIndex PackedPlaces;

// Types 1 and 16 from characters, 64 a step: each character's code looked
// up as its low eight and high four bits, as CharactersToPairsWide looks
// up the two bytes of a column, then the six bytes of each group gathered
// by permutes.  Columns from `count` on are empty; n is a multiple of 4.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
CharactersToPackedWide(const unsigned char* tables, const char* characters, int count, int n,
                       char* out) {
    __m512i lows[4], highs[4];
    WideTablesLoad(tables, lows, highs);
    const __m512i upperNibble = _mm512_set1_epi8(static_cast<char>(0xF0));
    const __m512i lowerNibble = _mm512_set1_epi8(0x0F);
    for (int i = 0; i < n; i += 64, out += 96) {
        const __mmask64 given = LowBits(std::clamp(count - i, 0, 64));
        const __m512i x = _mm512_maskz_loadu_epi8(given, characters + i);
        const __mmask64 upper = _mm512_movepi8_mask(x);
        // Past the characters the columns are empty: codes 0.
        const __m512i a = _mm512_maskz_mov_epi8(given, WideLookUp(lows, x, upper));
        const __m512i b = _mm512_maskz_mov_epi8(given, WideLookUp(highs, x, upper));
        // Byte shifts as word shifts, the bits from the neighbour masked off.
        const __m512i nibble = _mm512_and_si512(_mm512_slli_epi16(a, 4), upperNibble);
        const __m512i code =
            _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(b, 4), upperNibble),
                            _mm512_and_si512(_mm512_srli_epi16(a, 4), lowerNibble));
        const int bytes = std::min(n - i, 64) / 4 * 6;
        for (int half = 0; half < 2 && bytes > 64 * half; ++half) {
            const __m512i first = _mm512_loadu_si512(PackedPlaces.First[half]);
            const __m512i second = _mm512_loadu_si512(PackedPlaces.Second[half]);
            __m512i v = _mm512_maskz_permutexvar_epi8(PackedPlaces.Nibbles[half], first, nibble);
            v = _mm512_or_si512(
                v, _mm512_maskz_permutexvar_epi8(PackedPlaces.Nibbles[half], second, b));
            v = _mm512_or_si512(
                v, _mm512_maskz_permutexvar_epi8(PackedPlaces.Codes[half], first, code));
            v = _mm512_or_si512(v,
                                _mm512_maskz_permutexvar_epi8(PackedPlaces.Lows[half], first, a));
            _mm512_mask_storeu_epi8(out + 64 * half, LowBits(bytes - 64 * half), v);
        }
    }
}

// The path a unit that starts writing characters now takes.
RawCharacterPath CharacterPathNow() {
    const RawCharacterPath asked = CharacterPathChosen;
    const bool best = asked == RawCharacterPath::Best;
    if ((best || asked == RawCharacterPath::Wide) && WidePermutesAvailable())
        return RawCharacterPath::Wide;
    if ((best || asked == RawCharacterPath::Shuffle) && ShufflesAvailable())
        return RawCharacterPath::Shuffle;
    return RawCharacterPath::Table;
}

// The Shuffle path's tables: for each of the two output bytes and each
// half of the byte values (0-127, 128-255) eight tables of 16, one per
// high nibble h within the half, table h holding T[h] ^ T[h + 1] (the
// last T[7] alone), where T[h] are the output bytes of the 16 characters
// with that high nibble.  A character of high nibble h looks itself up in
// the tables h..7 only (the others give 0), and their exclusive or is T[h].
// Layout: [output byte][half][h][low nibble].
void ShuffleTablesMake(const uint16_t* words, unsigned char* tables) {
    for (int out = 0; out < 2; ++out)
        for (int half = 0; half < 2; ++half)
            for (int h = 0; h < 8; ++h)
                for (int low = 0; low < 16; ++low) {
                    const auto byteOf = [&](int nibble) {
                        const int b = 128 * half + 16 * nibble + low;
                        return static_cast<unsigned char>(words[b] >> (8 * out));
                    };
                    tables[256 * out + 128 * half + 16 * h + low] =
                        h == 7 ? byteOf(7) : static_cast<unsigned char>(byteOf(h) ^ byteOf(h + 1));
                }
}

// One output byte of 32 characters from the eight tables of a half.  Each
// character, taken as 0-127 within its half, reaches the tables of its high
// nibble h and above: x plus 0x70 - 16k (saturating) keeps bit 7 clear, so
// that the shuffle does not give 0, exactly when h <= k; the addition
// leaves the low nibble as it is.
// Tables below `First` are left out when no character has a high nibble
// below it.
template <int First>
__attribute__((target("avx2"))) inline __m256i ShuffleHalf(const unsigned char* tables, __m256i x) {
    __m256i result = _mm256_setzero_si256();
    for (int k = First; k < 8; ++k) {
        const __m256i table = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables + 16 * k)));
        const __m256i index =
            _mm256_adds_epu8(x, _mm256_set1_epi8(static_cast<char>(0x70 - 16 * k)));
        result = _mm256_xor_si256(result, _mm256_shuffle_epi8(table, index));
    }
    return result;
}

// One output byte of 32 characters; the upper half of the byte values is
// looked up only when some character is 128-255.
__attribute__((target("avx2"))) inline __m256i ShuffleByte(const unsigned char* tables, __m256i x,
                                                           int upper) {
    const __m256i lower = ShuffleHalf<0>(tables, x);
    if (upper == 0)
        return lower;
    const __m256i flipped = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_blendv_epi8(lower, ShuffleHalf<0>(tables + 128, flipped), x);
}

// Both output bytes of 32 characters (the tables of the first, then of the
// second byte).
__attribute__((target("avx2"))) inline void ShuffleBothBytes(const unsigned char* tables, __m256i x,
                                                             __m256i* first, __m256i* second) {
    // Data are mostly characters 32-127: then no character has a high
    // nibble of 0 or 1 and only the upper six tables of the lower half count.
    const __m256i below = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), x); // signed: 128-255 too
    if (_mm256_movemask_epi8(below) == 0) {
        *first = ShuffleHalf<2>(tables, x);
        *second = ShuffleHalf<2>(tables + 256, x);
    } else {
        const int upper = _mm256_movemask_epi8(x);
        *first = ShuffleByte(tables, x, upper);
        *second = ShuffleByte(tables + 256, x, upper);
    }
}

// The same through the table of 256 words (512 bytes, it stays in the
// first-level cache): a look-up and a store a column, unrolled, which
// keeps the processor's load and store units busier than gathering four
// columns' words into one store does.
void CharactersToPairs(const uint16_t* words, const char* characters, int count, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(characters);
#pragma GCC unroll 8
    for (int i = 0; i < count; ++i)
        std::memcpy(out + 2 * i, &words[in[i]], 2);
}

// The columns of 32 characters by shuffles.
__attribute__((target("avx2"))) inline void ShuffleStep(const unsigned char* tables,
                                                        const char* characters, char* out) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(characters));
    __m256i first, second;
    ShuffleBothBytes(tables, x, &first, &second);
    // Unpacking works within 128-bit lanes: low holds columns 0-7 and
    // 16-23, high 8-15 and 24-31.
    const __m256i low = _mm256_unpacklo_epi8(first, second);
    const __m256i high = _mm256_unpackhi_epi8(first, second);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_permute2x128_si256(low, high, 0x31));
}

// The same for 16 characters, for the end of a record.
template <int First>
__attribute__((target("avx2"))) inline __m128i ShuffleHalf16(const unsigned char* tables,
                                                             __m128i x) {
    __m128i result = _mm_setzero_si128();
    for (int k = First; k < 8; ++k) {
        const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables + 16 * k));
        const __m128i index = _mm_adds_epu8(x, _mm_set1_epi8(static_cast<char>(0x70 - 16 * k)));
        result = _mm_xor_si128(result, _mm_shuffle_epi8(table, index));
    }
    return result;
}

__attribute__((target("avx2"))) inline void ShuffleStep16(const unsigned char* tables,
                                                          const char* characters, char* out) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters));
    __m128i first, second;
    if (_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(0x20), x)) == 0) {
        first = ShuffleHalf16<2>(tables, x);
        second = ShuffleHalf16<2>(tables + 256, x);
    } else {
        const __m128i flipped = _mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0x80)));
        first = _mm_blendv_epi8(ShuffleHalf16<0>(tables, x),
                                ShuffleHalf16<0>(tables + 128, flipped), x);
        second = _mm_blendv_epi8(ShuffleHalf16<0>(tables + 256, x),
                                 ShuffleHalf16<0>(tables + 384, flipped), x);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(first, second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(first, second));
}

// The same 32 characters a step by shuffles.  A record of 16 or more ends
// with a step over its last 16 or 32 characters, which may write some
// columns a second time with the same bytes; a shorter one goes through
// the table.
__attribute__((target("avx2"))) void CharactersToPairsShuffled(const unsigned char* tables,
                                                               const uint16_t* words,
                                                               const char* characters, int count,
                                                               char* out) {
    if (count < 16) {
        CharactersToPairs(words, characters, count, out);
        return;
    }
    int i = 0;
    for (; i + 32 <= count; i += 32)
        ShuffleStep(tables, characters + i, out + 2 * static_cast<size_t>(i));
    if (count - i > 16 && i > 0) {
        ShuffleStep(tables, characters + count - 32, out + 2 * static_cast<size_t>(count - 32));
        return;
    }
    for (; i + 16 <= count; i += 16)
        ShuffleStep16(tables, characters + i, out + 2 * static_cast<size_t>(i));
    if (i < count)
        ShuffleStep16(tables, characters + count - 16, out + 2 * static_cast<size_t>(count - 16));
}

// The packed groups of 16 characters, for each 128-bit lane of a shuffle:
// as PackedIndex, output bytes 0-15 of the lane's 24 in vector 0 and bytes
// 16-23 in vector 1; 0x80 gives 0 where a part has no byte.
struct PackedLaneIndex {
    unsigned char Nibbles[2][32];
    unsigned char Highs[2][32];
    unsigned char Codes[2][32];
    unsigned char Lows[2][32];
    constexpr PackedLaneIndex() : Nibbles(), Highs(), Codes(), Lows() {
        constexpr int first[6] = {0, 0, 2, 1, 3, 2};
        constexpr int second[6] = {1, 0, 0, 0, 0, 3};
        for (int v = 0; v < 2; ++v)
            for (int lane = 0; lane < 2; ++lane)
                for (int k = 0; k < 16; ++k) {
                    const int j = 16 * v + k, group = j / 6, place = j % 6;
                    const int at = 16 * lane + k;
                    const auto from = [&](const int* part) {
                        return static_cast<unsigned char>(4 * group + part[place]);
                    };
                    const bool used = j < 24;
                    const bool ends = place == 0 || place == 5;
                    Nibbles[v][at] = used && ends ? from(first) : 0x80;
                    Highs[v][at] = used && ends ? from(second) : 0x80;
                    Codes[v][at] = used && (place == 1 || place == 2) ? from(first) : 0x80;
                    Lows[v][at] = used && (place == 3 || place == 4) ? from(first) : 0x80;
                }
    }
};
constexpr PackedLaneIndex PackedLanes;

__attribute__((target("avx2"))) inline __m256i PackedLaneGather(int v, __m256i nibble, __m256i high,
                                                                __m256i code, __m256i low) {
#define TAVIR_LANE_INDEX(part)                                                                     \
    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(PackedLanes.part[v]))
    __m256i result = _mm256_shuffle_epi8(nibble, TAVIR_LANE_INDEX(Nibbles));
    result = _mm256_or_si256(result, _mm256_shuffle_epi8(high, TAVIR_LANE_INDEX(Highs)));
    result = _mm256_or_si256(result, _mm256_shuffle_epi8(code, TAVIR_LANE_INDEX(Codes)));
    return _mm256_or_si256(result, _mm256_shuffle_epi8(low, TAVIR_LANE_INDEX(Lows)));
#undef TAVIR_LANE_INDEX
}

// The packed groups of 32 characters (48 bytes) by shuffles: the codes'
// low eight and high four bits looked up as ShuffleStep looks up a
// column's two bytes, then each lane's six bytes a group gathered.
__attribute__((target("avx2"))) inline void PackedShuffleStep(const unsigned char* tables,
                                                              const char* characters, char* out) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(characters));
    __m256i low, high;
    ShuffleBothBytes(tables, x, &low, &high);
    const __m256i upperNibble = _mm256_set1_epi8(static_cast<char>(0xF0));
    const __m256i nibble = _mm256_and_si256(_mm256_slli_epi16(low, 4), upperNibble);
    const __m256i code =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(high, 4), upperNibble),
                        _mm256_and_si256(_mm256_srli_epi16(low, 4), _mm256_set1_epi8(0x0F)));
    const __m256i head = PackedLaneGather(0, nibble, high, code, low);
    const __m256i tail = PackedLaneGather(1, nibble, high, code, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(head));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(tail));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(head, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(tail, 1));
}

void CharactersToPacked(const uint16_t* codes12, const char* characters, int count, int n,
                        char* out);

// Types 1 and 16 from characters 32 a step by shuffles.  Only whole steps
// of characters go this way, the last one over the last 32 characters
// again (some groups are written twice with the same bytes); the columns
// after them go through the table.
__attribute__((target("avx2"))) void CharactersToPackedShuffled(const unsigned char* tables,
                                                                const uint16_t* codes12,
                                                                const char* characters, int count,
                                                                int n, char* out) {
    int i = 0;
    if (count >= 32) {
        for (; i + 32 <= count; i += 32)
            PackedShuffleStep(tables, characters + i, out + i / 4 * 6);
        if (count - i >= 4) {
            const int last = (count - 32) / 4 * 4;
            PackedShuffleStep(tables, characters + last, out + last / 4 * 6);
            i = last + 32;
        }
    }
    CharactersToPacked(codes12, characters + i, count - i, n - i, out + i / 4 * 6);
}

// The character tables of a unit that writes characters (a two-byte or a
// packed type): each byte's column as the type writes it and, for the Wide
// and Shuffle paths, the tables of its bytes.  False when there is no memory.
bool CharacterTablesMake(RawDataUnit* unit) {
    const bool packed = IsPackedType(unit->Type);
    unit->CharacterPath = CharacterPathNow();
    try {
        unit->CharacterWords.resize(256);
        if (unit->CharacterPath != RawCharacterPath::Table)
            unit->CharacterBytes.resize(512);
    } catch (const std::bad_alloc&) {
        unit->CharacterWords.clear();
        unit->CharacterBytes.clear();
        return false;
    }
    uint16_t* words = unit->CharacterWords.data();
    if (packed) {
        for (int b = 0; b < 256; ++b)
            words[b] = CharPunchCodes[b] >> 4;
    } else {
        EncodePairs(unit->Type, CharPunchCodes, 256, reinterpret_cast<unsigned char*>(words));
    }
    if (unit->CharacterPath == RawCharacterPath::Shuffle)
        ShuffleTablesMake(words, unit->CharacterBytes.data());
    if (unit->CharacterPath == RawCharacterPath::Wide) {
        for (int b = 0; b < 256; ++b) {
            unit->CharacterBytes[b] = static_cast<unsigned char>(words[b]);
            unit->CharacterBytes[256 + b] = static_cast<unsigned char>(words[b] >> 8);
        }
    }
    return true;
}

// Types 1 and 16 from characters: four columns, 48 bits, in three
// little-endian words; columns from `count` on are empty.
inline void PackedGroupPut(uint64_t k0, uint64_t k1, uint64_t k2, uint64_t k3, char* out) {
    const uint64_t bits = (k0 << 36) | (k1 << 24) | (k2 << 12) | k3;
    // w1 (bits 47-32) and w2 (31-16) in one store, then w3 (15-0).
    const uint32_t w1 = (bits >> 32) & 0xFFFF, w2 = (bits >> 16) & 0xFFFF;
    const uint32_t first = w1 | (w2 << 16);
    const auto third = static_cast<uint16_t>(bits);
    std::memcpy(out, &first, 4);
    std::memcpy(out + 4, &third, 2);
}

void CharactersToPacked(const uint16_t* codes12, const char* characters, int count, int n,
                        char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(characters);
    int c = 0;
    // Whole groups of characters look their codes up without a check.
    for (; c + 4 <= count; c += 4, out += 6)
        PackedGroupPut(codes12[in[c]], codes12[in[c + 1]], codes12[in[c + 2]], codes12[in[c + 3]],
                       out);
    const auto code = [&](int column) -> uint64_t {
        return column < count ? codes12[in[column]] : 0;
    };
    for (; c < n; c += 4, out += 6)
        PackedGroupPut(code(c), code(c + 1), code(c + 2), code(c + 3), out);
}

// One record of n columns, the first `count` of them the characters, for
// a unit whose character tables are made (a two-byte type, or a packed one
// with n a multiple of 4).  0 or 999.
int CharacterRecordPut(HWND window, RawDataUnit* unit, const char* characters, int count, int n) {
    const int type = unit->Type;
    // The longest record of these types: n / 4 groups of six bytes packed,
    // two bytes a column and a line end otherwise.
    const size_t most =
        IsPackedType(type) ? static_cast<size_t>(n) / 4 * 6 : 2 * static_cast<size_t>(n) + 2;
    char* at = WriteRoomBytes(window, unit, most);
    if (at == nullptr)
        return 999;
    const uint16_t* words = unit->CharacterWords.data();
    if (IsPackedType(type)) {
        if (unit->CharacterPath == RawCharacterPath::Wide)
            CharactersToPackedWide(unit->CharacterBytes.data(), characters, count, n, at);
        else if (unit->CharacterPath == RawCharacterPath::Shuffle)
            CharactersToPackedShuffled(unit->CharacterBytes.data(), words, characters, count, n,
                                       at);
        else
            CharactersToPacked(words, characters, count, n, at);
        return WriteDone(window, unit, RawFixedBytes(type, n));
    }
    int columns = n;
    if (IsLineType(type)) {
        // Up to the last column that is not blank, at least one.
        int last = count;
        while (last > 0 && characters[last - 1] == ' ')
            --last;
        columns = std::max(1, last);
    }
    const int given = std::min(count, columns);
    switch (unit->CharacterPath) {
    case RawCharacterPath::Wide:
        CharactersToPairsWide(unit->CharacterBytes.data(), characters, given, at);
        break;
    case RawCharacterPath::Shuffle:
        CharactersToPairsShuffled(unit->CharacterBytes.data(), words, characters, given, at);
        break;
    default:
        CharactersToPairs(words, characters, given, at);
        break;
    }
    const uint16_t emptyWord = words[static_cast<unsigned char>(' ')];
    for (int i = given; i < columns; ++i)
        std::memcpy(at + 2 * i, &emptyWord, 2);
    size_t used = 2 * static_cast<size_t>(columns);
    if (IsLineType(type))
        used += LineEnd(at + used);
    return WriteDone(window, unit, used);
}

// One input record of characters as a copy writes it: its first input
// columns in pieces of the output columns.  0, or -1 after a reported
// write failure.
int CopyRecordPut(HWND window, RawDataUnit* output, RawCharacterCopy* copy, const char* record,
                  int count, bool empty) {
    ++copy->RecordsRead;
    if (empty && !copy->BlankLinesOk) {
        ++copy->RecordsDropped;
        return 0;
    }
    const int in = copy->InputColumns, out = copy->OutputColumns;
    for (int start = 0; start < in; start += out) {
        const int given = std::clamp(count - start, 0, out);
        if (CharacterRecordPut(window, output, record + start, given, out) != 0)
            return -1;
        if (!copy->MultiPerInput)
            break;
    }
    return 0;
}

bool TypeReadable(int type) {
    return type >= 1 && type <= RawTypeMax;
}
bool TypeWritable(int type) {
    return TypeReadable(type) && type != 4;
}
} // namespace

int RawFixedBytes(int type, int columns) {
    if (IsPackedType(type))
        return columns / 4 * 6;
    if (type == 15)
        return columns;
    if (IsPairType(type) && !IsLineType(type))
        return 2 * columns;
    return 0;
}

int RawRecordBytesMax(int type, int columns) {
    const int fixed = RawFixedBytes(type, columns);
    if (fixed > 0)
        return fixed;
    switch (type) {
    case 3:
    case 4:
        return columns + 2;
    case 8:
        return std::min(columns * LongestGroup, RawCodedLineLimit) + 2;
    case 17:
        return 3 * columns + 3;
    default:
        return 2 * columns + 2;
    }
}

// ---- Units --------------------------------------------------------------------------

namespace {
void UnitReset(RawDataUnit* unit, const char* path, int type) {
    *unit = RawDataUnit{};
    unit->Type = type;
    lstrcpynA(unit->Path, path, PathBufferSize);
}
} // namespace

int RawUnitOpenRead(HWND window, RawDataUnit* unit, const char* path, int type, int blockSize) {
    UnitReset(unit, path, type);
    if (!BufferEnsure(unit, blockSize > 0 ? blockSize : RawBlockSize)) {
        ShowOperation(window, MsgOutOfMemory, "CopyData");
        return -1;
    }
    for (;;) {
        unit->File = FileOpenFlags(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (unit->File != INVALID_HANDLE_VALUE)
            return 0;
        if (ShowMessageSystemError(window, MsgFileOpenFailed, path, RetryWarning) != IDRETRY)
            break;
    }
    unit->Buffer.clear();
    unit->BlockSize = 0;
    return -1;
}

int RawUnitCreate(HWND window, RawDataUnit* unit, const char* path, int type) {
    UnitReset(unit, path, type);
    for (;;) {
        // A new name is created as new: emptying a file on creation makes
        // the file system write the whole output out again at its close.
        FileStatus status;
        unit->File = FileOpen(path, GENERIC_WRITE, 0, CREATE_NEW, &status);
        if (unit->File == INVALID_HANDLE_VALUE && status.Error == ERROR_FILE_EXISTS)
            unit->File = FileOpen(path, GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr);
        if (unit->File != INVALID_HANDLE_VALUE)
            return 0;
        if (ShowMessageSystemError(window, MsgFileOpenFailed, path, RetryWarning) != IDRETRY)
            return -1;
    }
}

int RawUnitFlush(HWND window, RawDataUnit* unit) {
    if (unit->WriteUsed == 0)
        return 0;
    int64_t position = 0;
    if (!FileSeek(unit->File, 0, FILE_END, &position).Ok()) {
        ShowMessageSystemError(window, MsgFileOpenFailed, unit->Path, MB_OK | MB_ICONWARNING);
        unit->WriteUsed = 0;
        return 999;
    }
    for (;;) {
        if (FileWriteAll(unit->File, unit->WriteBuffer.data(), static_cast<DWORD>(unit->WriteUsed))
                .Ok())
            break;
        if (ShowMessageSystemError(window, MsgFileWriteFailed, unit->Path, RetryWarning) !=
                IDRETRY ||
            !FileSeek(unit->File, position, FILE_BEGIN).Ok()) {
            unit->WriteUsed = 0;
            return 999;
        }
    }
    unit->WriteUsed = 0;
    return 0;
}

int RawUnitClose(HWND window, RawDataUnit* unit) {
    int result = 0;
    if (unit->File != INVALID_HANDLE_VALUE) {
        if (RawUnitFlush(window, unit) != 0)
            result = -1;
        while (!FileClose(&unit->File).Ok()) {
            result = -1;
            if (ShowMessageSystemError(window, MsgFileCloseFailed, unit->Path, RetryWarning) !=
                IDRETRY)
                break;
        }
    }
    unit->Buffer = std::vector<char>();
    unit->WriteBuffer = std::vector<char>();
    unit->WriteUsed = 0;
    unit->BlockSize = 0;
    return result;
}

int RawUnitRewind(HWND window, RawDataUnit* unit) {
    if (unit->File == INVALID_HANDLE_VALUE || !FileSeek(unit->File, 0, FILE_BEGIN).Ok()) {
        ShowMessageSystemError(window, MsgFileOpenFailed, unit->Path, MB_OK | MB_ICONWARNING);
        return -1;
    }
    unit->FilePosition = 0;
    unit->BufferBytes = unit->BufferPosition = unit->RecordStart = unit->RecordLength = 0;
    unit->EndOfFile = unit->LongLine = false;
    return 0;
}

int ReadRawBlock(HWND window, RawDataUnit* unit, int length, const char** record) {
    if (unit->Buffer.empty())
        return -1;
    if (!LongLineSkip(window, unit))
        return -1;
    return length > 0 ? FixedRecordRead(window, unit, length, record)
                      : LineRead(window, unit, record);
}

// ---- Pack and unpack ------------------------------------------------------------------

int UDGECI(GlobalRecord* global, int type, int n, uint16_t* words) {
    (void)global;
    // Each column's bytes are read before its code is stored in their place.
    if (!DecodePairs(type, reinterpret_cast<const unsigned char*>(words), n, words)) {
        ShowOperation(nullptr, MsgUnknownBinaryType, "UDGECI");
        return -1;
    }
    return 0;
}

int UDGECO(GlobalRecord* global, int type, int n, const uint16_t* codes, uint16_t* out) {
    (void)global;
    if (!EncodePairs(type, codes, n, reinterpret_cast<unsigned char*>(out))) {
        ShowOperation(nullptr, MsgUnknownBinaryType, "UDGECO");
        return -1;
    }
    return 0;
}

// ---- Records --------------------------------------------------------------------------

namespace {
// A whole line of n columns (8 or more) of the 0x20-offset type whose
// upper six rows come first, the commonest column-binary lines: the
// columns as WordToCode<7> makes them, eight a step, the last step
// overlapping the one before it.  Whether any column is punched.
bool OffsetLineToCodes(const unsigned char* bytes, int n, uint16_t* codes) {
    const __m128i high = _mm_set1_epi16(static_cast<short>(0x8080));
    const __m128i offset = _mm_set1_epi16(0x2020);
    const __m128i six = _mm_set1_epi16(0x3F);
    const __m128i lower = _mm_set1_epi16(0x3F0);
    __m128i any = _mm_setzero_si128();
    auto step = [&](int column) {
        const __m128i w =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * column));
        const __m128i d = _mm_sub_epi16(_mm_or_si128(w, high), offset);
        const __m128i c = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(d, six), 10),
                                       _mm_and_si128(_mm_srli_epi16(d, 4), lower));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + column), c);
        any = _mm_or_si128(any, c);
    };
    for (int column = 0; column + 8 <= n; column += 8)
        step(column);
    if (n % 8 != 0)
        step(n - 8);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF;
}

// A line of two bytes a column as n punch codes; a missing byte is a blank.
void PairLineToCodes(int type, const char* record, int length, uint16_t* codes, int n) {
    const int whole = std::min(length / 2, n);
    DecodePairs(type, reinterpret_cast<const unsigned char*>(record), whole, codes);
    int done = whole;
    if (done < n && length % 2 == 1 && whole == length / 2) {
        const unsigned char last[2] = {static_cast<unsigned char>(record[length - 1]), 0x20};
        DecodePairs(type, last, 1, codes + done);
        ++done;
    }
    std::fill(codes + done, codes + n, 0);
}
} // namespace

int udread(HWND window, GlobalRecord* global, RawDataUnit* unit, uint16_t* codes, int n) {
    (void)global;
    if (unit == nullptr || unit->Buffer.empty()) {
        ShowOperation(window, MsgOutOfMemory, "udread");
        if (unit != nullptr)
            unit->Stopped = true;
        return 1;
    }
    const int type = unit->Type;
    if (!TypeReadable(type) || (IsPackedType(type) && n % 4 != 0) || n < 0) {
        ShowOperation(window, MsgInternalError, "udread");
        unit->Stopped = true;
        return 1;
    }
    n = std::min(n, RawMaxColumns);
    // The block holds at least one whole record.
    if (!BufferEnsure(unit, RawRecordBytesMax(type, n))) {
        ShowOperation(window, MsgOutOfMemory, "udread");
        unit->Stopped = true;
        return 1;
    }
    const int64_t recordNumber = unit->RecordsWithData + unit->RecordsEmpty + 1;
    const char* record = nullptr;
    bool faulty = false;
    bool emptyLine = false;

    if (IsLineType(type)) {
        const int length = ReadRawBlock(window, unit, 0, &record);
        if (length < 0)
            return 1;
        emptyLine = length == 0;
        switch (type) {
        case 3:
        case 4: {
            if (type == 4)
                return 0; // the line stays in the buffer for the caller
            const int columns = std::min(length, n);
            CharactersToCodes(record, columns, codes);
            std::fill(codes + columns, codes + n, 0);
            break;
        }
        case 8:
            faulty = !CodedLineToCodes(record, length, codes, n);
            break;
        case 17:
            faulty = !QuantumLineToCodes(record, length, codes, n);
            break;
        default:
            PairLineToCodes(type, record, length, codes, n);
            break;
        }
    } else {
        const int size = RawFixedBytes(type, n);
        int length = size;
        if (size > 0) {
            length = ReadRawBlock(window, unit, size, &record);
            if (length < 0)
                return 1;
        }
        std::string padded;
        if (length < size) {
            // A short last record: the missing columns are empty.
            padded.assign(record, length);
            padded.resize(size, type == 15 ? ' ' : '\0');
            record = padded.data();
            faulty = true;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(record);
        if (IsPackedType(type))
            PackedToCodes(bytes, n, codes);
        else if (type == 15)
            CharactersToCodes(record, n, codes);
        else
            DecodePairs(type, bytes, n, codes);
    }

    if (emptyLine || (type != 3 && type != 8 && type != 17 && AllEmpty(codes, n)))
        ++unit->RecordsEmpty;
    else
        ++unit->RecordsWithData;
    if (faulty && !FaultyRecordReported(window, unit, recordNumber)) {
        unit->Stopped = true;
        return 1;
    }
    return 0;
}

bool RawPairLineInBuffer(RawDataUnit* unit, uint16_t* codes, int n) {
    const int type = unit->Type;
    if (!IsLineType(type) || !IsPairType(type) || n < 0 || n > RawMaxColumns ||
        unit->Buffer.empty() || unit->LongLine || unit->BlockSize < RawRecordBytesMax(type, n))
        return false;
    const char* data = unit->Buffer.data();
    const int start = unit->BufferPosition;
    const char* lf = LineFeedFind(data + start, data + unit->BufferBytes);
    if (lf == nullptr)
        return false;
    const int end = static_cast<int>(lf - data);
    int length = end - start;
    if (length > 0 && data[end - 1] == '\r')
        --length;
    unit->BufferPosition = end + 1;
    unit->RecordStart = start;
    unit->RecordLength = length;
    bool empty;
    if (type == 7 && n >= 8 && length == 2 * n) {
        empty = !OffsetLineToCodes(reinterpret_cast<const unsigned char*>(data + start), n, codes);
    } else {
        PairLineToCodes(type, data + start, length, codes, n);
        empty = length == 0 || AllEmpty(codes, n);
    }
    if (empty)
        ++unit->RecordsEmpty;
    else
        ++unit->RecordsWithData;
    return true;
}

int udwrite(HWND window, GlobalRecord* global, RawDataUnit* unit, const uint16_t* codes, int n) {
    if (unit == nullptr) {
        ShowOperation(window, MsgOutOfMemory, "udwrite");
        return 999;
    }
    const int type = unit->Type;
    if (!TypeWritable(type) || (IsPackedType(type) && n % 4 != 0) || n < 0) {
        ShowOperation(window, MsgInternalError, "udwrite");
        return 999;
    }
    n = std::min(n, RawMaxColumns);
    char* at = WriteRoom(window, unit, n);
    if (at == nullptr)
        return 999;
    size_t used = 0;
    switch (type) {
    case 3: {
        const int last = LastUsedColumn(codes, n);
        CodesToCharacters(global, codes, last, at);
        used = last + LineEnd(at + last);
        break;
    }
    case 8: {
        bool whole = true;
        used = CodesToCodedLine(codes, n, at, &whole);
        if (!whole && !FaultyRecordReported(window, unit, unit->RecordsWritten + 1))
            return 999;
        break;
    }
    case 15:
        CodesToCharacters(global, codes, n, at);
        used = n;
        break;
    case 17:
        used = CodesToQuantumLine(global, codes, n, at);
        break;
    case 1:
    case 16:
        CodesToPacked(codes, n, reinterpret_cast<unsigned char*>(at));
        used = RawFixedBytes(type, n);
        break;
    default: {
        // Line types stop at the last column that is not empty (at least one).
        const int columns = IsLineType(type) ? std::max(1, LastUsedColumn(codes, n)) : n;
        EncodePairs(type, codes, columns, reinterpret_cast<unsigned char*>(at));
        used = 2 * static_cast<size_t>(columns);
        if (IsLineType(type))
            used += LineEnd(at + used);
        break;
    }
    }
    return WriteDone(window, unit, used);
}

int RawReadCharacters(HWND window, RawDataUnit* unit, int n, const char** characters) {
    if (unit == nullptr || unit->Buffer.empty()) {
        ShowOperation(window, MsgOutOfMemory, "udread");
        if (unit != nullptr)
            unit->Stopped = true;
        return -1;
    }
    const int type = unit->Type;
    if ((type != 3 && type != 15) || n < 0) {
        ShowOperation(window, MsgInternalError, "udread");
        unit->Stopped = true;
        return -1;
    }
    n = std::min(n, RawMaxColumns);
    if (!BufferEnsure(unit, RawRecordBytesMax(type, n))) {
        ShowOperation(window, MsgOutOfMemory, "udread");
        unit->Stopped = true;
        return -1;
    }
    const int64_t recordNumber = unit->RecordsWithData + unit->RecordsEmpty + 1;
    const char* record = nullptr;
    int length = 0;
    if (type == 3) {
        length = ReadRawBlock(window, unit, 0, &record);
        if (length < 0)
            return -1;
        ++(length == 0 ? unit->RecordsEmpty : unit->RecordsWithData);
        *characters = record;
        return std::min(length, n);
    }
    // Type 15: a fixed record of n characters; a short last one is faulty
    // and its missing columns are empty.
    if (n > 0) {
        length = ReadRawBlock(window, unit, n, &record);
        if (length < 0)
            return -1;
    }
    // Only the blank is an empty column.
    const bool empty = std::all_of(record, record + length, [](char c) { return c == ' '; });
    ++(empty ? unit->RecordsEmpty : unit->RecordsWithData);
    if (length < n && !FaultyRecordReported(window, unit, recordNumber)) {
        unit->Stopped = true;
        return -1;
    }
    *characters = record;
    return length;
}

void RawCharacterPathSet(RawCharacterPath path) {
    CharacterPathChosen = path;
}

int RawWriteCharacters(HWND window, GlobalRecord* global, RawDataUnit* unit, const char* characters,
                       int count, int n) {
    if (unit == nullptr) {
        ShowOperation(window, MsgOutOfMemory, "udwrite");
        return 999;
    }
    const int type = unit->Type;
    const bool packed = IsPackedType(type);
    if (!(IsPairType(type) || (packed && n % 4 == 0)) || n < 0) {
        // The other types write from the punch codes.
        const size_t columns = static_cast<size_t>(std::clamp(n, 0, RawMaxColumns));
        if (unit->Scratch.size() < columns) {
            try {
                unit->Scratch.resize(columns);
            } catch (const std::bad_alloc&) {
                ShowOperation(window, MsgOutOfMemory, "udwrite");
                return 999;
            }
        }
        count = std::clamp(count, 0, static_cast<int>(columns));
        uint16_t* codes = unit->Scratch.data();
        CharactersToCodes(characters, count, codes);
        std::fill(codes + count, codes + columns, 0);
        return udwrite(window, global, unit, codes, n);
    }
    n = std::min(n, RawMaxColumns);
    count = std::clamp(count, 0, n);
    if (unit->CharacterWords.empty() && !CharacterTablesMake(unit)) {
        ShowOperation(window, MsgOutOfMemory, "udwrite");
        return 999;
    }
    return CharacterRecordPut(window, unit, characters, count, n);
}

bool RawCharacterCopyFits(int inputType, int outputType, int outputColumns) {
    return (inputType == 3 || inputType == 15) &&
           (IsPairType(outputType) || (IsPackedType(outputType) && outputColumns % 4 == 0));
}

int RawCopyCharacters(HWND window, RawDataUnit* input, RawDataUnit* output,
                      RawCharacterCopy* copy) {
    const int in = std::min(copy->InputColumns, RawMaxColumns);
    const int out = std::min(copy->OutputColumns, RawMaxColumns);
    if (!RawCharacterCopyFits(input->Type, output->Type, out) || in <= 0 || out <= 0 ||
        input->Buffer.empty()) {
        ShowOperation(window, MsgInternalError, "CopyData");
        return -1;
    }
    copy->InputColumns = in;
    copy->OutputColumns = out;
    if (output->CharacterWords.empty() && !CharacterTablesMake(output)) {
        ShowOperation(window, MsgOutOfMemory, "udwrite");
        return -1;
    }
    if (!BufferEnsure(input, RawRecordBytesMax(input->Type, in))) {
        ShowOperation(window, MsgOutOfMemory, "udread");
        input->Stopped = true;
        return -1;
    }
    const bool lines = input->Type == 3;
    for (;;) {
        // The records that lie whole in the buffer, one after the other,
        // with the checks and look-ups made once for all of them.
        char* data = input->Buffer.data();
        const char* end = data + input->BufferBytes;
        if (lines && !input->LongLine) {
            for (;;) {
                const char* from = data + input->BufferPosition;
                const char* lf = LineFeedFind(from, end);
                if (lf == nullptr)
                    break;
                int length = static_cast<int>(lf - from);
                if (length > 0 && lf[-1] == '\r')
                    --length;
                input->RecordStart = input->BufferPosition;
                input->RecordLength = length;
                input->BufferPosition = static_cast<int>(lf - data) + 1;
                ++(length == 0 ? input->RecordsEmpty : input->RecordsWithData);
                if (CopyRecordPut(window, output, copy, from, std::min(length, in), length == 0) !=
                    0)
                    return -1;
            }
        } else if (!lines) {
            while (input->BufferBytes - input->BufferPosition >= in) {
                const char* from = data + input->BufferPosition;
                input->RecordStart = input->BufferPosition;
                input->RecordLength = in;
                input->BufferPosition += in;
                const bool empty = std::all_of(from, from + in, [](char c) { return c == ' '; });
                ++(empty ? input->RecordsEmpty : input->RecordsWithData);
                if (CopyRecordPut(window, output, copy, from, in, empty) != 0)
                    return -1;
            }
        }
        // The record across the end of the block, the file's last one and
        // the rest of a line longer than a block go the usual way.
        const char* record = nullptr;
        const int64_t emptyBefore = input->RecordsEmpty;
        const int count = RawReadCharacters(window, input, in, &record);
        if (count < 0)
            return input->Stopped ? -1 : 0;
        if (CopyRecordPut(window, output, copy, record, count,
                          input->RecordsEmpty != emptyBefore) != 0)
            return -1;
    }
}
