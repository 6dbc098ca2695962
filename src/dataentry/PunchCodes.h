// Punch codes: the one in-memory form of a record column.  Bit 15 is punch
// row 12, bit 14 row 11, bit 13 row 0, bits 12..4 rows 1..9; bits 3..0 are
// always zero, so a code / 16 is a 12-bit pattern; 0 is an empty column.
//
// Every record format converts to and from punch codes one column at a
// time, for records of up to 350,000 columns: each conversion here is a
// table look-up or a few shifts per column, allocates nothing and cannot
// fail.  Counts are numbers of columns.
#pragma once

#include <cstdint>

struct GlobalRecord;

// The punch code of each byte value of the active code page.  All 256 codes
// differ, so the reverse table built from it gives every character back.
inline constexpr uint16_t CharPunchCodes[256] = {
    // clang-format off
    /* 00 */ 0xB030, 0x9010, 0x8810, 0x8410, 0x0050, 0x2130, 0x20B0, 0x2070,
    /* 08 */ 0x4090, 0x8110, 0x8210, 0x8430, 0x8230, 0x8130, 0x80B0, 0x8070,
    /* 10 */ 0xD030, 0x5010, 0x4810, 0x4410, 0x0230, 0x0130, 0x0810, 0x2090,
    /* 18 */ 0x4030, 0x5030, 0x0070, 0x2050, 0x4230, 0x4130, 0x40B0, 0x4070,
    /* 20 */ 0x0000, 0x8060, 0x0060, 0x0420, 0x4420, 0x2220, 0x8000, 0x0120,
    /* 28 */ 0x8120, 0x4120, 0x4220, 0x80A0, 0x2420, 0x4000, 0x8420, 0x3000,
    /* 30 */ 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x0040,
    /* 38 */ 0x0020, 0x0010, 0x0820, 0x40A0, 0x8220, 0x00A0, 0x20A0, 0x2060,
    /* 40 */ 0x0220, 0x9000, 0x8800, 0x8400, 0x8200, 0x8100, 0x8080, 0x8040,
    /* 48 */ 0x8020, 0x8010, 0x5000, 0x4800, 0x4400, 0x4200, 0x4100, 0x4080,
    /* 50 */ 0x4040, 0x4020, 0x4010, 0x2800, 0x2400, 0x2200, 0x2100, 0x2080,
    /* 58 */ 0x2040, 0x2020, 0x2010, 0x8820, 0x2820, 0x4820, 0x4060, 0x2120,
    /* 60 */ 0x1020, 0xB000, 0xA800, 0xA400, 0xA200, 0xA100, 0xA080, 0xA040,
    /* 68 */ 0xA020, 0xA010, 0xD000, 0xC800, 0xC400, 0xC200, 0xC100, 0xC080,
    /* 70 */ 0xC040, 0xC020, 0xC010, 0x6800, 0x6400, 0x6200, 0x6100, 0x6080,
    /* 78 */ 0x6040, 0x6020, 0x6010, 0xA000, 0xC000, 0x6000, 0x7000, 0x8050,
    /* 80 */ 0xB3B0, 0x9390, 0x8B90, 0x8790, 0x03D0, 0x22B0, 0x2330, 0x23F0,
    /* 88 */ 0x4310, 0x8290, 0x8190, 0x87B0, 0x81B0, 0x82B0, 0x8330, 0x83F0,
    /* 90 */ 0xD3B0, 0x5390, 0x4B90, 0x4790, 0x01B0, 0x02B0, 0x0B90, 0x2310,
    /* 98 */ 0x43B0, 0x53B0, 0x03F0, 0x23D0, 0x41B0, 0x42B0, 0x4330, 0x43F0,
    /* A0 */ 0x0380, 0x83E0, 0x03E0, 0x07A0, 0x47A0, 0x21A0, 0x8380, 0x02A0,
    /* A8 */ 0x82A0, 0x42A0, 0x41A0, 0x8320, 0x27A0, 0x4380, 0x87A0, 0x3380,
    /* B0 */ 0x2380, 0x1380, 0x0B80, 0x0780, 0x0180, 0x0280, 0x0300, 0x03C0,
    /* B8 */ 0x03A0, 0x0390, 0x0BA0, 0x4320, 0x81A0, 0x0320, 0x2320, 0x23E0,
    /* C0 */ 0x01A0, 0x9380, 0x8B80, 0x8780, 0x8180, 0x8280, 0x8300, 0x83C0,
    /* C8 */ 0x83A0, 0x8390, 0x5380, 0x4B80, 0x4780, 0x4180, 0x4280, 0x4300,
    /* D0 */ 0x43C0, 0x43A0, 0x4390, 0x2B80, 0x2780, 0x2180, 0x2280, 0x2300,
    /* D8 */ 0x23C0, 0x23A0, 0x2390, 0x8BA0, 0x2BA0, 0x4BA0, 0x43E0, 0x22A0,
    /* E0 */ 0x13A0, 0xB380, 0xAB80, 0xA780, 0xA180, 0xA280, 0xA300, 0xA3C0,
    /* E8 */ 0xA3A0, 0xA390, 0xD380, 0xCB80, 0xC780, 0xC180, 0xC280, 0xC300,
    /* F0 */ 0xC3C0, 0xC3A0, 0xC390, 0x6B80, 0x6780, 0x6180, 0x6280, 0x6300,
    /* F8 */ 0x63C0, 0x63A0, 0x6390, 0xA380, 0xC380, 0x6380, 0x7380, 0x83D0,
    // clang-format on
};

// The punch code of one character.
inline uint16_t CharToPunch(char character) {
    return CharPunchCodes[static_cast<unsigned char>(character)];
}

// Fills the global record's punch-to-character table ('?' for patterns no
// character has) and sets the empty column pair to two blanks.
void BuildPunchCharTable(GlobalRecord* global);

// One character per column, the text ended after its last non-blank
// character; returns that length.  text holds count + 1 bytes.
int PunchesToTrimmedText(const GlobalRecord* global, const uint16_t* codes, int count, char* text);
// One character per column and a terminator after exactly count; returns
// count.  text holds count + 1 bytes.
int PunchesToText(const GlobalRecord* global, const uint16_t* codes, int count, char* text);
// The first min(text length, count) characters, the other columns empty.
void TextToPunches(const char* text, uint16_t* codes, int count);
// Exactly count characters, no terminator.
void PunchesToChars(const GlobalRecord* global, const uint16_t* codes, int count, char* characters);
// Exactly count characters; a zero byte is a character like any other.
void CharsToPunches(const char* characters, int count, uint16_t* codes);
// The low byte of each unit through the character table; the high byte is
// ignored.
void WideCharsToPunches(const wchar_t* units, int count, uint16_t* codes);
// Each column's character as the low byte of a unit whose high byte is 0x20.
void PunchesToWideChars(const GlobalRecord* global, const uint16_t* codes, int count,
                        wchar_t* units);

// The picture of an 80-column card: 12 lines of 80 units, the marks of each
// column stacked from the top line down ("V" row 12, "X" row 11, "0".."9"),
// each unit's high byte 0x20.  linesUsed gets the number of lines holding a
// mark, at least 1.
constexpr int CardColumns = 80;
constexpr int CardRows = 12;
void CardPunchPicture(const GlobalRecord* global, const uint16_t* codes, uint16_t* picture,
                      int* linesUsed);

// Reverses the order of bits 0-5 and of bits 8-13 of every word.
void SwapPunchHalves(int count, uint16_t* words);

// Stored column pairs of the column-binary data file to punch codes, in
// place; returns the 1-based number of the last non-empty column (0 when
// all are empty).
int UnpackBinaryColumns(const GlobalRecord* global, uint16_t* words, int count);
// Punch codes to stored column pairs, in place; the same result.
int PackBinaryColumns(const GlobalRecord* global, uint16_t* codes, int count);
