/*
 * Converts record columns between characters, punch codes, card pictures and stored binary pairs.
 * Characters become codes through the constant table; the way back indexes the global record's
 * table with code >> 4. BuildPunchCharTable must therefore run before any function here that takes
 * the global record, and it also sets the empty pair that the card picture and the binary
 * conversions use.
 */
#include "dataentry/PunchCodes.h"

#include <cstring>

#include "core/GlobalRecord.h"

static_assert(sizeof(wchar_t) == 2, "text units are 16-bit");

namespace {
// True when every code has bits 3..0 clear and no two codes are the same:
// the reverse table depends on both.
constexpr bool CharPunchCodesAreDistinct() {
    // One flag for each 12-bit pattern, since code >> 4 of a 16-bit code runs from 0 to 4095.
    bool seen[4096] = {};
    for (uint16_t code : CharPunchCodes) {
        if ((code & 0x000F) != 0 || seen[code >> 4])
            return false;
        seen[code >> 4] = true;
    }
    return true;
}
static_assert(CharPunchCodesAreDistinct(),
              "character punch codes must differ and keep bits 3..0 clear");
// Columns filled with 0 as empty rely on this to read back as blanks.
static_assert(CharPunchCodes[' '] == 0, "a blank is an empty column");

constexpr uint16_t BlankUnit = 0x2020;

// Bits 0-5 of a value in the opposite order.
constexpr uint8_t Reverse6(unsigned v) {
    // Each bit moves to place 5 minus its own: 0x06 (bits 1 and 2) gives 0x10 | 0x08 = 0x18.
    return static_cast<uint8_t>(((v & 0x01) << 5) | ((v & 0x02) << 3) | ((v & 0x04) << 1) |
                                ((v & 0x08) >> 1) | ((v & 0x10) >> 3) | ((v & 0x20) >> 5));
}

struct Reverse6Table {
    uint8_t Bits[64];
    constexpr Reverse6Table() : Bits() {
        for (unsigned v = 0; v < 64; ++v)
            Bits[v] = Reverse6(v);
    }
};
constexpr Reverse6Table Reversed6;

inline char PunchChar(const GlobalRecord* global, uint16_t code) {
    return static_cast<char>(global->PunchChar[code >> 4]);
}
} // namespace

void BuildPunchCharTable(GlobalRecord* global) {
    // The '?' fill has to come before the loop, which then overwrites the patterns that have a
    // character: 'A' has code 0x9000 and lands at index 0x900.
    std::memset(global->PunchChar, '?', sizeof global->PunchChar);
    for (unsigned byte = 0; byte < 256; ++byte)
        global->PunchChar[CharPunchCodes[byte] >> 4] = static_cast<unsigned char>(byte);
    global->EmptyColumnPair = BlankUnit;
}

int PunchesToTrimmedText(const GlobalRecord* global, const uint16_t* codes, int count, char* text) {
    int length = 0;
    for (int i = 0; i < count; ++i) {
        const char c = PunchChar(global, codes[i]);
        text[i] = c;
        // Blanks inside the text survive because a later non-blank moves the length past them: "A
        // B  " gives 3. A '?' for an unknown pattern counts as non-blank.
        if (c != ' ')
            length = i + 1;
    }
    text[length] = '\0';
    return length;
}

int PunchesToText(const GlobalRecord* global, const uint16_t* codes, int count, char* text) {
    PunchesToChars(global, codes, count, text);
    // A negative count converts nothing and still ends the text at its first byte.
    text[count > 0 ? count : 0] = '\0';
    return count;
}

void TextToPunches(const char* text, uint16_t* codes, int count) {
    int i = 0;
    for (; i < count && text[i] != '\0'; ++i)
        codes[i] = CharToPunch(text[i]);
    for (; i < count; ++i)
        codes[i] = 0;
}

void PunchesToChars(const GlobalRecord* global, const uint16_t* codes, int count,
                    char* characters) {
    for (int i = 0; i < count; ++i)
        characters[i] = PunchChar(global, codes[i]);
}

void CharsToPunches(const char* characters, int count, uint16_t* codes) {
    for (int i = 0; i < count; ++i)
        codes[i] = CharToPunch(characters[i]);
}

void WideCharsToPunches(const wchar_t* units, int count, uint16_t* codes) {
    for (int i = 0; i < count; ++i)
        codes[i] = CharPunchCodes[units[i] & 0xFF];
}

void PunchesToWideChars(const GlobalRecord* global, const uint16_t* codes, int count,
                        wchar_t* units) {
    // The table is read directly, as PunchChar's plain char can be negative and would then set the
    // high byte's bits; 'A' gives 0x2041.
    for (int i = 0; i < count; ++i)
        units[i] = static_cast<wchar_t>(0x2000 | global->PunchChar[codes[i] >> 4]);
}

void CardPunchPicture(const GlobalRecord* global, const uint16_t* codes, uint16_t* picture,
                      int* linesUsed) {
    // Row marks in punch row index order: row 12, row 11, row 0, rows 1..9.
    static constexpr char RowMarks[CardRows + 1] = "VX0123456789";
    const uint16_t blank = global->EmptyColumnPair;
    for (int cell = 0; cell < CardRows * CardColumns; ++cell)
        picture[cell] = blank;
    int lowest = 0;
    for (int column = 0; column < CardColumns; ++column) {
        // The marks of a column stack from the top line down, so the next
        // free line of the column is the number of marks placed so far.
        int line = 0;
        for (int row = 0; row < CardRows; ++row) {
            // Row 0 tests bit 15, row 11 bit 4. Code 0x9000 puts "V" on the first line and "1" on
            // the second.
            if ((codes[column] & (0x8000u >> row)) == 0)
                continue;
            picture[line * CardColumns + column] =
                static_cast<uint16_t>(0x2000 | static_cast<unsigned char>(RowMarks[row]));
            if (line > lowest)
                lowest = line;
            ++line;
        }
    }
    if (linesUsed != nullptr)
        *linesUsed = lowest + 1;
}

void SwapPunchHalves(int count, uint16_t* words) {
    for (int i = 0; i < count; ++i) {
        const unsigned w = words[i];
        // The mask keeps bits 6, 7, 14 and 15 in place. 0x0103 becomes 0x2030, and a second pass
        // restores it.
        words[i] = static_cast<uint16_t>((w & 0xC0C0) | Reversed6.Bits[w & 0x3F] |
                                         (Reversed6.Bits[(w >> 8) & 0x3F] << 8));
    }
}

int UnpackBinaryColumns(const GlobalRecord* global, uint16_t* words, int count) {
    const uint16_t empty = global->EmptyColumnPair;
    int last = 0;
    for (int i = 0; i < count; ++i) {
        const uint16_t w = words[i];
        if (w == empty) {
            words[i] = 0;
            continue;
        }
        // Undoes the packing: bits 0-5 of the difference return to code bits 10-15, bits 8-13 to
        // code bits 4-9. 0x2231 leaves 0x0211, which gives 0x4420.
        const uint16_t d = static_cast<uint16_t>(w - 0x2020);
        words[i] = static_cast<uint16_t>(((d >> 4) & 0x3F0) | ((d & 0x3F) << 10));
        // A word other than the empty pair can still decode to 0, as 0x2060 does, and must not
        // count as the last used column.
        if (words[i] != 0)
            last = i + 1;
    }
    return last;
}

int PackBinaryColumns(const GlobalRecord* global, uint16_t* codes, int count) {
    const uint16_t empty = global->EmptyColumnPair;
    int last = 0;
    for (int i = 0; i < count; ++i) {
        const uint16_t c = codes[i];
        if (c == 0) {
            codes[i] = empty;
            continue;
        }
        // Code bits 4-9 go to the high byte and bits 10-15 to the low byte, then 0x20 is added to
        // each: 0x4420 gives 0x0211 and is stored as 0x2231.
        codes[i] = static_cast<uint16_t>((((c & 0x3F0) << 4) | ((c >> 10) & 0x3F)) + 0x2020);
        last = i + 1;
    }
    return last;
}
