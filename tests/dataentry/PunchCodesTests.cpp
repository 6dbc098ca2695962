/*
 * Checks the conversions between characters, 12-bit punch codes and stored column pairs, in both
 * directions. A punch code keeps its twelve rows in the upper bits of a 16-bit word and leaves the
 * low four bits zero, and a column without punches is 0. The fixture builds the table that turns
 * codes back into characters, and the tests hand that record to the conversions that need it.
 * Expected codes are put together from single rows, so they do not depend on the code under test.
 * The stored pairs are converted in place, so several tests reuse one array for input and result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "dataentry/PunchCodes.h"

namespace {
// The punch code of a single punch by its row index (0 row 12, 1 row 11,
// 2 row 0, 3..11 rows 1..9).
uint16_t Row(int index) {
    // Index 0 gives 0x8000 (row 12), index 3 gives 0x1000 (row 1) and index 11 gives 0x0010 (row
    // 9), so "A" is 0x8000 | 0x1000 = 0x9000.
    return static_cast<uint16_t>(0x8000u >> index);
}
constexpr int Row12 = 0, Row11 = 1, Row0 = 2;
// Digit 0 has its own row above row 1, so it maps to index 2, while 1 to 9 map to 3 to 11.
int Digit(int d) {
    return d == 0 ? Row0 : d + 2;
}

class PunchCodesTest : public testing::Test {
  protected:
    void SetUp() override {
        // The record is zeroed before the table is built; the other way round would wipe the
        // table.
        std::memset(&global_, 0, sizeof global_);
        BuildPunchCharTable(&global_);
    }
    GlobalRecord global_;
};

// Digits, capitals and small letters follow the card code zones: capitals
// A-I are row 12 with rows 1-9, J-R row 11 with rows 1-9, S-Z row 0 with
// rows 2-9; small letters add a second zone row (a-i rows 12 and 0, j-r rows
// 12 and 11, s-z rows 11 and 0).
TEST_F(PunchCodesTest, LettersAndDigitsFollowTheCardZones) {
    EXPECT_EQ(CharToPunch(' '), 0);
    EXPECT_EQ(CharToPunch('&'), Row(Row12));
    EXPECT_EQ(CharToPunch('-'), Row(Row11));
    for (int d = 0; d <= 9; ++d)
        EXPECT_EQ(CharToPunch(static_cast<char>('0' + d)), Row(Digit(d))) << d;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(CharToPunch(static_cast<char>('A' + i)), Row(Row12) | Row(Digit(i + 1)));
        EXPECT_EQ(CharToPunch(static_cast<char>('J' + i)), Row(Row11) | Row(Digit(i + 1)));
        EXPECT_EQ(CharToPunch(static_cast<char>('a' + i)),
                  Row(Row12) | Row(Row0) | Row(Digit(i + 1)));
        EXPECT_EQ(CharToPunch(static_cast<char>('j' + i)),
                  Row(Row12) | Row(Row11) | Row(Digit(i + 1)));
    }
    // Only eight letters are left for this zone and they start at row 2: "S" is 0x2000 | 0x0800 =
    // 0x2800.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(CharToPunch(static_cast<char>('S' + i)), Row(Row0) | Row(Digit(i + 2)));
        EXPECT_EQ(CharToPunch(static_cast<char>('s' + i)),
                  Row(Row11) | Row(Row0) | Row(Digit(i + 2)));
    }
}

TEST_F(PunchCodesTest, EveryCharacterComesBackAndOtherPatternsAreQuestionMarks) {
    char all[256];
    for (int b = 0; b < 256; ++b)
        all[b] = static_cast<char>(b);
    uint16_t codes[256];
    CharsToPunches(all, 256, codes);
    char back[256];
    PunchesToChars(&global_, codes, 256, back);
    // Coming back unchanged also proves that the 256 codes are all different, since two characters
    // sharing a code could not both return.
    EXPECT_EQ(std::memcmp(all, back, 256), 0);

    // Rows 12, 11 and 0 together are no character's pattern.
    uint16_t unknown = 0xE000;
    char c = 0;
    PunchesToChars(&global_, &unknown, 1, &c);
    EXPECT_EQ(c, '?');
    // The question mark has a pattern of its own, rows 0, 7 and 8, so reading one does not tell
    // whether the column held it or an unknown pattern.
    EXPECT_EQ(CharToPunch('?'), 0x2060);
    int questionMarks = 0;
    for (unsigned char entry : global_.PunchChar)
        questionMarks += entry == '?';
    // Of the 4096 patterns 256 belong to characters; the other 3840 read as a question mark, and
    // its own pattern makes 3841.
    EXPECT_EQ(questionMarks, 4096 - 256 + 1);
    EXPECT_EQ(global_.EmptyColumnPair, 0x2020);
}

TEST_F(PunchCodesTest, EmptyColumnIsBlankEverywhere) {
    const uint16_t empty[3] = {0, 0, 0};
    // One more than the three columns, for the zero byte that the text forms put after the last
    // character.
    char text[4];
    EXPECT_EQ(PunchesToText(&global_, empty, 3, text), 3);
    EXPECT_STREQ(text, "   ");
    EXPECT_EQ(PunchesToTrimmedText(&global_, empty, 3, text), 0);
    EXPECT_STREQ(text, "");
    wchar_t units[3];
    PunchesToWideChars(&global_, empty, 3, units);
    EXPECT_EQ(units[0], 0x2020);

    // The codes start as 1 so that a 0 afterwards shows that the conversion wrote it.
    uint16_t codes[3] = {1, 1, 1};
    CharsToPunches("   ", 3, codes);
    EXPECT_EQ(codes[2], 0);
    WideCharsToPunches(L"\x7020", 1, codes);
    EXPECT_EQ(codes[0], 0) << "the high byte of a unit is ignored";
}

TEST_F(PunchCodesTest, TextConversionsKeepTheColumnCount) {
    uint16_t codes[6];
    // 0xFFFF is no code of a character, so the sixth element shows whether anything is written
    // past the count of five.
    std::fill(std::begin(codes), std::end(codes), 0xFFFF);
    TextToPunches("AB", codes, 5);
    EXPECT_EQ(codes[0], CharToPunch('A'));
    EXPECT_EQ(codes[1], CharToPunch('B'));
    EXPECT_EQ(codes[2], 0);
    EXPECT_EQ(codes[4], 0);
    EXPECT_EQ(codes[5], 0xFFFF) << "written past the count";
    // Here the count ends the text instead of its zero byte. The fourth code keeps the 0 of the
    // call before; a "D" written there would show.
    TextToPunches("ABCDEFGH", codes, 3);
    EXPECT_EQ(codes[2], CharToPunch('C'));
    EXPECT_EQ(codes[3], 0);

    // Only TextToPunches stops at a zero byte.
    CharsToPunches("A\0B", 3, codes);
    // A zero byte is a character with a pattern of its own, not an empty column, and the
    // characters after it are still converted.
    EXPECT_EQ(codes[1], CharToPunch('\0'));
    EXPECT_EQ(codes[2], CharToPunch('B'));

    char text[8];
    std::memset(text, '#', sizeof text);
    // The blank between the letters must survive trimming and the one at the end must not, which
    // leaves a length of 3.
    const uint16_t record[4] = {CharToPunch('x'), 0, CharToPunch('A'), 0};
    EXPECT_EQ(PunchesToTrimmedText(&global_, record, 4, text), 3);
    EXPECT_STREQ(text, "x A");
    const uint16_t lastA[3] = {0, 0, CharToPunch('A')};
    EXPECT_EQ(PunchesToTrimmedText(&global_, lastA, 3, text), 3);
    EXPECT_STREQ(text, "  A");
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(PunchesToText(&global_, record, 4, text), 4);
    // Compared by length because of the zero byte inside: four characters, the terminator, then a
    // "#" that was not touched.
    EXPECT_EQ(std::string(text, 6), std::string("x A \0#", 6));
    std::memset(text, '#', sizeof text);
    PunchesToChars(&global_, record, 4, text);
    // Without a terminator the fifth byte keeps its "#", so callers must go by the count.
    EXPECT_EQ(std::string(text, 5), "x A #");

    wchar_t units[3];
    PunchesToWideChars(&global_, record, 3, units);
    EXPECT_EQ(units[0], 0x2000 | 'x');
    EXPECT_EQ(units[2], 0x2000 | 'A');
    uint16_t fromWide[2];
    WideCharsToPunches(L"\x0141\x2041", 2, fromWide);
    EXPECT_EQ(fromWide[0], CharToPunch('A'));
    EXPECT_EQ(fromWide[1], CharToPunch('A'));
}

// Reads one line of the picture as characters, taking the low byte of each unit and checking that
// the high byte is 0x20. A line takes CardColumns units however few are asked for.
std::string PictureLine(const uint16_t* picture, int line, int columns) {
    std::string text;
    for (int column = 0; column < columns; ++column) {
        const uint16_t unit = picture[line * CardColumns + column];
        EXPECT_EQ(unit >> 8, 0x20);
        text += static_cast<char>(unit & 0xFF);
    }
    return text;
}

TEST_F(PunchCodesTest, CardPictureStacksMarksFromTheTop) {
    uint16_t card[CardColumns] = {};
    card[0] = 0xFFF0; // every row
    card[1] = CharToPunch('A');
    card[2] = CharToPunch('9');
    card[3] = CharToPunch('s'); // rows 11, 0 and 2
    uint16_t picture[CardRows * CardColumns];
    int lines = 0;
    // Each column lists its punched rows downwards without gaps, V for row 12 and X for row 11.
    // The "s" with rows 11, 0 and 2 therefore shows X, 0, 2 on the first three lines.
    CardPunchPicture(&global_, card, picture, &lines);
    EXPECT_EQ(lines, 12);
    const char* expected[CardRows] = {"VV9X", "X1 0", "0  2", "1   ", "2   ", "3   ",
                                      "4   ", "5   ", "6   ", "7   ", "8   ", "9   "};
    for (int line = 0; line < CardRows; ++line) {
        EXPECT_EQ(PictureLine(picture, line, 4), expected[line]) << line;
        EXPECT_EQ(PictureLine(picture, line, CardColumns).substr(4), std::string(76, ' '));
    }

    card[0] = 0;
    CardPunchPicture(&global_, card, picture, &lines);
    // The count follows the tallest column. With the full column gone that is the "s" with three
    // marks.
    EXPECT_EQ(lines, 3);

    const uint16_t blankCard[CardColumns] = {};
    CardPunchPicture(&global_, blankCard, picture, &lines);
    // A card without punches still counts one line, and the marks of the earlier picture must be
    // overwritten with blanks on all twelve lines.
    EXPECT_EQ(lines, 1);
    for (uint16_t unit : picture)
        ASSERT_EQ(unit, 0x2020);
}

TEST_F(PunchCodesTest, SwapPunchHalvesReversesEachSixBits) {
    struct Case {
        uint16_t Word;
        uint16_t Swapped;
    } cases[] = {
        {0x0001, 0x0020}, {0x0002, 0x0010}, {0x0004, 0x0008}, {0x0100, 0x2000},
        {0x0300, 0x3000}, {0xC0C0, 0xC0C0}, {0x2044, 0x0148}, {0xFFFF, 0xFFFF},
    };
    // Bits 0 to 5 of each byte are mirrored and bits 6 and 7 stay. In 0x2044 the low byte 0x44
    // becomes 0x48 and the high byte 0x20 becomes 0x01, giving 0x0148.
    for (const Case& c : cases) {
        uint16_t word = c.Word;
        SwapPunchHalves(1, &word);
        EXPECT_EQ(word, c.Swapped) << std::hex << c.Word;
    }
    std::vector<uint16_t> words(65536);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(i);
    // Mirroring is its own inverse, so two passes must restore each of the 65536 words.
    SwapPunchHalves(static_cast<int>(words.size()), words.data());
    SwapPunchHalves(static_cast<int>(words.size()), words.data());
    for (size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(words[i], i);
}

// The stored column pair: first byte 0x20 plus rows 12, 11, 0, 1, 2, 3 from
// bit 5 down, second byte 0x20 plus rows 4 to 9.
TEST_F(PunchCodesTest, StoredPairsPlaceEachRow) {
    uint16_t codes[CardRows];
    for (int row = 0; row < CardRows; ++row)
        codes[row] = Row(row);
    EXPECT_EQ(PackBinaryColumns(&global_, codes, CardRows), CardRows);
    for (int row = 0; row < CardRows; ++row) {
        // The low byte of the word is the first byte of the pair, as it lies in memory on a
        // little-endian machine.
        const uint8_t first = codes[row] & 0xFF;
        const uint8_t second = codes[row] >> 8;
        if (row < 6) {
            EXPECT_EQ(first, 0x20 + (0x20 >> row)) << row;
            EXPECT_EQ(second, 0x20) << row;
        } else {
            EXPECT_EQ(first, 0x20) << row;
            EXPECT_EQ(second, 0x20 + (0x20 >> (row - 6))) << row;
        }
    }
    // "A" (rows 12 and 1) is stored as the bytes "D" and blank.
    uint16_t a = CharToPunch('A');
    PackBinaryColumns(&global_, &a, 1);
    EXPECT_EQ(a, 0x2044);
}

TEST_F(PunchCodesTest, PackAndUnpackGiveTheStoredPairsBack) {
    std::vector<uint16_t> pairs;
    for (unsigned high = 0x20; high <= 0x5F; ++high)
        for (unsigned low = 0x20; low <= 0x5F; ++low)
            pairs.push_back(static_cast<uint16_t>(high << 8 | low));
    std::vector<uint16_t> words = pairs;
    const int count = static_cast<int>(words.size());
    // The last pair, 0x5F5F, has all rows punched, so the returned position of the last non-empty
    // column equals the count.
    EXPECT_EQ(UnpackBinaryColumns(&global_, words.data(), count), count);
    for (uint16_t code : words)
        ASSERT_EQ(code & 0x000F, 0);
    EXPECT_EQ(words[0], 0) << "two blanks are an empty column";
    EXPECT_EQ(PackBinaryColumns(&global_, words.data(), count), count);
    EXPECT_EQ(words, pairs);
}

TEST_F(PunchCodesTest, LastNonEmptyColumnIsCounted) {
    uint16_t stored[5] = {0x2044, 0x2020, 0x2120, 0x2020, 0x2020};
    // The result is a position, not a number of punched columns: the empty second column lies
    // before the last punched one and is included.
    EXPECT_EQ(UnpackBinaryColumns(&global_, stored, 5), 3);
    EXPECT_EQ(stored[0], CharToPunch('A'));
    EXPECT_EQ(stored[1], 0);
    EXPECT_EQ(stored[2], Row(11)); // row 9
    // The two trailing columns are not in the result but are still packed, to 0x2020.
    EXPECT_EQ(PackBinaryColumns(&global_, stored, 5), 3);
    const uint16_t expected[5] = {0x2044, 0x2020, 0x2120, 0x2020, 0x2020};
    EXPECT_EQ(std::memcmp(stored, expected, sizeof stored), 0);

    uint16_t blanks[3] = {0x2020, 0x2020, 0x2020};
    EXPECT_EQ(UnpackBinaryColumns(&global_, blanks, 3), 0);
    EXPECT_EQ(PackBinaryColumns(&global_, blanks, 3), 0);
    EXPECT_EQ(blanks[1], 0x2020);
}
} // namespace
