#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RawData.h"
#include "dataentry/RawRecordFiles.h"
#include "support/TestSupport.h"

namespace {
using Codes = PunchRecord;

// Bytes written as readable text: two-digit hex bytes and 'quoted text',
// separated by blanks; "|" only groups the columns for the reader.
std::string Bytes(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0';) {
        if (*p == ' ' || *p == '|') {
            ++p;
        } else if (*p == '\'') {
            const char* end = std::strchr(p + 1, '\'');
            out.append(p + 1, end);
            p = end + 1;
        } else {
            out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
            p += 2;
        }
    }
    return out;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char cell[4];
    for (unsigned char b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        out += cell;
    }
    return out;
}

class RawDataTest : public testing::Test {
  protected:
    ScratchFolder Folder;
    void SetUp() override {
        GlobalRecordsZero();
        BuildPunchCharTable(TheGlobal);
        BoxesReset();
    }

    // The file's bytes after writing the records as the type.
    std::string Written(int type, const std::vector<Codes>& records, const char* name = "out") {
        RawRecordsWrite(Folder.File(name), type, records);
        return FileBytes(Folder.File(name));
    }

    // Every record of the bytes read as the type, n columns each.
    std::vector<Codes> Read(int type, const std::string& bytes, int n, RawDataUnit* kept = nullptr,
                            int blockSize = 0) {
        FileWriteBytes(Folder.File("in"), bytes);
        return RawRecordsRead(Folder.File("in"), type, n, kept, blockSize);
    }
};

// ---- One record of every type -------------------------------------------------------
// Column-binary patterns: rows 11 and 1 (upper six 0x14), empty, rows 12, 1
// and 8 (upper six 0x24, lower six 0x02, no character) and all twelve rows.
const Codes Binary = {0x5000, 0x0000, 0x9020, 0xFFF0};
// Characters "J", blank, "A", "0".
const Codes Characters = {0x5000, 0x0000, 0x9000, 0x2000};

enum Direction { Both, ReadOnly, WriteOnly };
struct TypeCase {
    int Type;
    Codes Record;
    const char* FileBytes;
    Direction Way;
};

const TypeCase TypeCases[] = {
    // Packed: k = 500 000 902 FFF in the words 5000 0090 2FFF.
    {1, Binary, "00 50 | 90 00 | FF 2F", Both},
    {16, Binary, "00 50 | 90 00 | FF 2F", Both},
    {2, Binary, "00 05 | 00 00 | 02 09 | FF 0F", Both},
    {3, Characters, "'J A0' 0D 0A", Both},
    {3, {0x5000, 0, 0, 0}, "'J' 0D 0A", Both},
    {3, {0, 0, 0, 0}, "0D 0A", Both},
    {3, {0xFFF0, 0, 0, 0}, "'?' 0D 0A", WriteOnly},   // a pattern without a character
    {3, {0x5000, 0x9000}, "'JAXYZ' 0D 0A", ReadOnly}, // characters beyond n are not read
    {5, Binary, "00 14 | 00 00 | 02 24 | 3F 3F", Both},
    {5, Binary, "C0 D4 | 00 00 | 42 A4 | FF FF", ReadOnly}, // the top two bits do not count
    {6, Binary, "00 50 | 00 00 | 20 90 | F0 FF", Both},
    {6, Binary, "0F 50 | 00 00 | 2A 90 | FF FF", ReadOnly}, // the low four bits do not count
    {7, Binary, "34 20 | 20 20 | 44 22 | 5F 5F | 0D 0A", Both},
    {7, {0x5000, 0, 0, 0}, "34 20 | 0D 0A", Both},
    {7, {0, 0, 0, 0}, "20 20 | 0D 0A", Both}, // at least one column
    {7, {0x5000, 0, 0, 0}, "34 20 | 20 20 | 0D 0A", ReadOnly},
    {7, {0x5000, 0, 0, 0}, "34 0D 0A", ReadOnly}, // a missing byte is a blank
    {8, Binary, "'/-1/ /&18/' | '/&-0123456789/' 0D 0A", Both},
    {8, {0x1800, 0x2000, 0, 0}, "'/12/0' 0D 0A", Both},
    {8, {0x1800, 0x2000, 0, 0x9000}, "'/1 2/0 A' 0D 0A", ReadOnly}, // blanks in a group; a letter
    {9, Binary, "14 00 | 00 00 | 24 02 | 3F 3F", Both},
    {10, Binary, "50 00 | 00 00 | 90 20 | FF F0", Both},
    {11, Binary, "05 00 | 00 00 | 09 02 | 0F FF", Both},
    {12, Binary, "54 40 | 40 40 | 64 42 | 7F 7F | 0D 0A", Both},
    {12, {0, 0x5000, 0, 0}, "20 20 | 54 40 | 0D 0A", ReadOnly}, // blanks are an empty column too
    {13, Binary, "40 54 | 40 40 | 42 64 | 7F 7F | 0D 0A", Both},
    {13, {0, 0x5000, 0, 0}, "20 20 | 40 54 | 0D 0A", ReadOnly},
    {14, Binary, "20 34 | 20 20 | 22 44 | 5F 5F | 0D 0A", Both},
    {15, Characters, "'J A0'", Both},
    {17, Binary, "'J **' 7F | 64 42 | 7F 7F | 0D 0A", Both},
    {17, {0x9000, 0x9020, 0x8400, 0}, "'A*C' 7F 64 42 0D 0A", Both},
    {17, {0x9020, 0x4820, 0x8820, 0}, "'`!|' 0D 0A", ReadOnly},
    {17, {0x9000, 0x8800, 0, 0}, "'AB' 0D 0A", Both},
    // Six-bit groups reversed: 14 -> 0A, 02 -> 10, 24 -> 09.
    {18, Binary, "40 4A | 40 40 | 50 49 | 7F 7F", Both},
    {18, {0, 0x5000, 0, 0}, "20 20 | 40 4A | 40 40 | 40 40", ReadOnly},
    {19, Binary, "4A 40 | 40 40 | 49 50 | 7F 7F", Both},
};

TEST_F(RawDataTest, EveryTypeWritesAndReadsItsBytes) {
    for (const TypeCase& c : TypeCases) {
        SCOPED_TRACE("type " + std::to_string(c.Type) + " bytes " + c.FileBytes);
        const std::string bytes = Bytes(c.FileBytes);
        if (c.Way != ReadOnly) {
            EXPECT_EQ(Hex(Written(c.Type, {c.Record})), Hex(bytes));
        }
        if (c.Way != WriteOnly) {
            RawDataUnit unit;
            const auto records = Read(c.Type, bytes, static_cast<int>(c.Record.size()), &unit);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0], c.Record);
            EXPECT_EQ(unit.RecordsFaulty, 0);
        }
    }
    EXPECT_TRUE(BoxesShown().empty());
}

// The pack and unpack steps work on the column bytes in place, as they
// stand in the file; other types are refused with the step's name.
TEST_F(RawDataTest, PackAndUnpackInPlaceAndRefuseOtherTypes) {
    for (const TypeCase& c : TypeCases) {
        const int type = c.Type;
        if (c.Way == ReadOnly || c.Record != Binary || type == 1 || type == 8 || type == 16 ||
            type == 17)
            continue;
        SCOPED_TRACE(type);
        std::vector<uint16_t> words(c.Record.size());
        ASSERT_EQ(UDGECO(TheGlobal, type, 4, c.Record.data(), words.data()), 0);
        const std::string bytes = Bytes(c.FileBytes);
        EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(words.data()), 8)),
                  Hex(bytes.substr(0, 8)));
        ASSERT_EQ(UDGECI(TheGlobal, type, 4, words.data()), 0);
        EXPECT_EQ(words, c.Record);
    }
    uint16_t words[2] = {0x2020, 0x2020};
    EXPECT_EQ(UDGECI(TheGlobal, 3, 2, words), -1);
    EXPECT_EQ(UDGECO(TheGlobal, 17, 2, words, words), -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[0].Text.rfind("UDGECI\r", 0), 0u);
    EXPECT_EQ(BoxesShown()[1].Text.rfind("UDGECO\r", 0), 0u);
}

// Reversing the six-bit groups twice, and the type 7 pair against the data
// file's own packing, for every pattern.
TEST_F(RawDataTest, EveryPatternSurvivesEveryTwoByteType) {
    Codes all(4096);
    for (int k = 0; k < 4096; ++k)
        all[k] = static_cast<uint16_t>(k << 4);
    for (int type : {2, 5, 6, 7, 9, 10, 11, 12, 13, 14, 18, 19}) {
        std::vector<uint16_t> words(all.size());
        UDGECO(TheGlobal, type, 4096, all.data(), words.data());
        if (type == 7) {
            Codes packed = all;
            PackBinaryColumns(TheGlobal, packed.data(), 4096);
            EXPECT_EQ(words, packed);
        }
        UDGECI(TheGlobal, type, 4096, words.data());
        EXPECT_EQ(words, all) << type;
    }
}

// Records written from their characters are the bytes their punch codes
// give, for every type and every path: every byte value, trailing blanks,
// and lengths about the steps of the paths (8 columns for the table, 16
// and 32 with overlapping last steps for the shuffles, 64 for the wide
// permutes).
TEST_F(RawDataTest, CharactersWriteWhatTheirPunchCodesWrite) {
    constexpr int Columns = 140; // a multiple of 4 for the packed types
    std::vector<std::string> records;
    for (int length : {0,  1,  2,  15, 16, 17, 31,  32,  33,  48,     63,
                       64, 65, 80, 95, 96, 97, 127, 128, 129, Columns}) {
        std::string record;
        for (int i = 0; i < length; ++i)
            record += static_cast<char>((37 * length + 11 * i) & 0xFF);
        records.push_back(record);
        records.push_back(record + "   "); // cut back to the last character that is not blank
    }
    std::string every(256, ' ');
    for (int b = 0; b < 256; ++b)
        every[b] = static_cast<char>(b);
    for (size_t at = 0; at < every.size(); at += Columns)
        records.push_back(every.substr(at, Columns));
    // Plain text (characters 32-127) takes shorter steps of its own.
    records.push_back(every.substr(0, 128));
    records.push_back(every.substr(32, 20));
    records.push_back(every.substr(48, 64) + every.substr(32, 16));
    for (int type = 1; type <= RawTypeMax; ++type)
        for (RawCharacterPath path :
             {RawCharacterPath::Wide, RawCharacterPath::Shuffle, RawCharacterPath::Table}) {
            if (type == 4)
                continue;
            SCOPED_TRACE("type " + std::to_string(type) + " path " +
                         std::to_string(static_cast<int>(path)));
            RawCharacterPathSet(path);
            RawDataUnit fromCharacters, fromCodes;
            ASSERT_EQ(RawUnitCreate(nullptr, &fromCharacters, Folder.File("chars").c_str(), type),
                      0);
            ASSERT_EQ(RawUnitCreate(nullptr, &fromCodes, Folder.File("codes").c_str(), type), 0);
            Codes codes(Columns);
            for (const std::string& record : records) {
                const int count = std::min(static_cast<int>(record.size()), Columns);
                std::fill(codes.begin(), codes.end(), 0);
                CharsToPunches(record.data(), count, codes.data());
                ASSERT_EQ(RawWriteCharacters(nullptr, TheGlobal, &fromCharacters, record.data(),
                                             count, Columns),
                          0);
                ASSERT_EQ(udwrite(nullptr, TheGlobal, &fromCodes, codes.data(), Columns), 0);
            }
            RawUnitClose(nullptr, &fromCharacters);
            RawUnitClose(nullptr, &fromCodes);
            const std::string expected = FileBytes(Folder.File("codes"));
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(Hex(FileBytes(Folder.File("chars"))), Hex(expected));
        }
    RawCharacterPathSet(RawCharacterPath::Best);
}

// ---- Records, counts and limits ---------------------------------------------------

TEST_F(RawDataTest, EmptyRecordsAreCountedByType) {
    struct Case {
        int Type;
        const char* FileBytes;
        int64_t WithData, Empty;
    } cases[] = {
        {3, "0D 0A | '  ' 0D 0A | 'A' 0D 0A", 2, 1}, // a line of blanks holds data
        {8, "0D 0A | '  ' 0D 0A", 1, 1},
        {17, "0D 0A | '  ' 0D 0A", 1, 1},
        {7, "0D 0A | 20 20 20 20 0D 0A | 34 20 0D 0A", 1, 2},
        {12, "40 40 0D 0A | 54 40 0D 0A", 1, 1},
        {15, "'    ' | 'A   '", 1, 1},
        {2, "00 00 00 00 00 00 00 00 | 00 05 00 00 00 00 00 00", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        RawDataUnit unit;
        Read(c.Type, Bytes(c.FileBytes), 4, &unit);
        EXPECT_EQ(unit.RecordsWithData, c.WithData);
        EXPECT_EQ(unit.RecordsEmpty, c.Empty);
    }
}

TEST_F(RawDataTest, TypesThatCannotBeHandledAreRefused) {
    RawDataUnit unit;
    uint16_t codes[8] = {};
    EXPECT_EQ(udread(nullptr, TheGlobal, nullptr, codes, 8), 1);
    EXPECT_EQ(udread(nullptr, TheGlobal, &unit, codes, 8), 1); // no buffer
    EXPECT_EQ(udwrite(nullptr, TheGlobal, nullptr, codes, 8), 999);
    FileWriteBytes(Folder.File("x"), "abc\r\n");
    for (int type : {0, 20, 21, -1}) {
        ASSERT_EQ(RawUnitOpenRead(nullptr, &unit, Folder.File("x").c_str(), type), 0);
        EXPECT_EQ(udread(nullptr, TheGlobal, &unit, codes, 8), 1) << type;
        RawUnitClose(nullptr, &unit);
    }
    // Types 1 and 16 pack four columns in six bytes: other counts are refused.
    ASSERT_EQ(RawUnitOpenRead(nullptr, &unit, Folder.File("x").c_str(), 16), 0);
    EXPECT_EQ(udread(nullptr, TheGlobal, &unit, codes, 6), 1);
    RawUnitClose(nullptr, &unit);
    for (int type : {0, 4, 20, 1}) {
        ASSERT_EQ(RawUnitCreate(nullptr, &unit, Folder.File("y").c_str(), type), 0);
        EXPECT_EQ(udwrite(nullptr, TheGlobal, &unit, codes, 6), 999) << type;
        RawUnitClose(nullptr, &unit);
    }
    const auto& boxes = BoxesShown();
    ASSERT_EQ(boxes.size(), 12u);
    EXPECT_EQ(boxes[0].Text.rfind("udread\r"
                                  "Out of memory",
                                  0),
              0u);
    EXPECT_EQ(boxes[2].Text.rfind("udwrite\r"
                                  "Out of memory",
                                  0),
              0u);
    for (size_t i = 3; i < 8; ++i)
        EXPECT_EQ(boxes[i].Text.rfind("udread\r"
                                      "Internal error",
                                      0),
                  0u)
            << i;
    for (size_t i = 8; i < 12; ++i)
        EXPECT_EQ(boxes[i].Text.rfind("udwrite\r"
                                      "Internal error",
                                      0),
                  0u)
            << i;
}

// A line longer than the block: its first block stands for it and the rest
// is passed over; the block grows to hold a whole record of the columns read.
TEST_F(RawDataTest, LongLinesAndSmallBlocks) {
    const std::string path = Folder.File("long");
    FileWriteBytes(path, std::string(40, 'x') + "\r\nab\r\n" + std::string(30, 'y') + "\r\n");
    RawDataUnit unit;
    ASSERT_EQ(RawUnitOpenRead(nullptr, &unit, path.c_str(), 3, 16), 0);
    const char* record = nullptr;
    EXPECT_EQ(ReadRawBlock(nullptr, &unit, 0, &record), 16);
    EXPECT_EQ(std::string(record, 16), std::string(16, 'x'));
    EXPECT_EQ(ReadRawBlock(nullptr, &unit, 0, &record), 2);
    EXPECT_EQ(std::string(record, 2), "ab");
    EXPECT_EQ(ReadRawBlock(nullptr, &unit, 0, &record), 16);
    EXPECT_EQ(ReadRawBlock(nullptr, &unit, 0, &record), -1);
    RawUnitClose(nullptr, &unit);

    const auto records = Read(3, std::string(40, 'x') + "\r\n", 40, nullptr, 16);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], Codes(40, CharToPunch('x')));
}

// Ctrl-Z at the end of a text file is an old end mark; in a binary file it
// is data.
TEST_F(RawDataTest, CtrlZEndsOnlyTextFiles) {
    EXPECT_EQ(Read(3, Bytes("'ab' 0D 0A 1A"), 2).size(), 1u);
    EXPECT_EQ(Read(3, Bytes("'ab' 0D 0A 'c' 1A"), 2).back(), (Codes{CharToPunch('c'), 0}));
    const auto binary = Read(6, Bytes("30 1A"), 1);
    ASSERT_EQ(binary.size(), 1u);
    EXPECT_EQ(binary[0][0], 0x1A30);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(RawDataTest, RecordsBeyondTheLimitAreCut) {
    Codes wide(RawMaxColumns + 5, CharToPunch('A'));
    const std::string bytes = Written(15, {wide});
    EXPECT_EQ(bytes.size(), static_cast<size_t>(RawMaxColumns));
    // A type 8 line holds at most its limit of characters: a record that
    // does not fit is faulty and written as far as its whole columns go.
    Codes grouped(30000, 0xFFF0);
    BoxReplyPush("1"); // OK
    const std::string line = Written(8, {grouped});
    EXPECT_EQ(line.size(), static_cast<size_t>(RawCodedLineLimit / 14 * 14 + 2));
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Record 1\rThere is a faulty record"), std::string::npos);
}

// ---- Damaged inputs ---------------------------------------------------------------
// Each names the record (by number) that the box reports; the reading goes
// on after OK.
struct DamagedCase {
    int Type;
    const char* FileBytes;
    int Columns;
    int Records;      // records read in all
    int FaultyRecord; // the record the box names
};
const DamagedCase DamagedCases[] = {
    {8, "'12' 0D 0A | '/1X2/3' 0D 0A | '4' 0D 0A", 4, 3, 2}, // a letter in a group
    {8, "'12' 0D 0A | '/12' 0D 0A", 4, 2, 2},                // a group left open
    {17, "'A' 0D 0A | 'A*C' 0D 0A", 4, 2, 2},                // "*" without its rows
    {17, "'**' 7F 44 0D 0A", 4, 1, 1},                       // a byte of the pair missing
    {15, "'ABCD' | 'EF'", 4, 2, 2},                          // a short last record
    {2, "00 05 00 05 00 05 00 05 | 00 05 00", 4, 2, 2},
    {5, "00 14 00 14 | 00", 2, 2, 2},
    {6, "00 50 00 50 00 50 | 00 50 00", 3, 2, 2},
    {9, "14", 2, 1, 1},
    {10, "50 00 50", 2, 1, 1},
    {11, "05 00 | 05", 2, 1, 1},
    {18, "40 4A 40", 2, 1, 1},
    {19, "4A 40 4A 40 | 4A", 2, 2, 2},
    {1, "00 50 90 00 FF 2F | 00 50", 4, 2, 2},
    {16, "00 50 90", 4, 1, 1},
};

TEST_F(RawDataTest, DamagedRecordsAreReportedWithTheirNumber) {
    for (const DamagedCase& c : DamagedCases) {
        SCOPED_TRACE("type " + std::to_string(c.Type) + " " + c.FileBytes);
        BoxesReset();
        RawDataUnit unit;
        const auto records = Read(c.Type, Bytes(c.FileBytes), c.Columns, &unit);
        EXPECT_EQ(static_cast<int>(records.size()), c.Records);
        EXPECT_EQ(unit.RecordsFaulty, 1);
        ASSERT_EQ(BoxesShown().size(), 1u);
        const std::string expected = Folder.File("in") + "\rRecord " +
                                     std::to_string(c.FaultyRecord) +
                                     "\rThere is a faulty record in the file shown above.";
        EXPECT_EQ(BoxesShown()[0].Text, expected);
        EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING));
    }
}

TEST_F(RawDataTest, FaultyRecordsKeepWhatWasReadAndCancelStops) {
    // The short record is padded with empty columns; the group keeps the
    // rows read before the fault.
    EXPECT_EQ(Read(15, "ABCDEF", 4).back(), (Codes{CharToPunch('E'), CharToPunch('F'), 0, 0}));
    EXPECT_EQ(Read(8, "1/12X/3\r\n", 4)[0], (Codes{0x1000, 0x1800, 0, 0}));
    BoxesReset();
    BoxReplyPush("2"); // Cancel
    RawDataUnit unit;
    EXPECT_EQ(Read(8, "/X/\r\n1\r\n", 4, &unit).size(), 0u);
    EXPECT_TRUE(unit.Stopped);
    // Only the first eleven faulty records are shown; all are counted.
    BoxesReset();
    std::string many;
    for (int i = 0; i < 15; ++i)
        many += "/X/\r\n";
    Read(8, many, 2, &unit);
    EXPECT_EQ(unit.RecordsFaulty, 15);
    EXPECT_EQ(BoxesShown().size(), 11u);
}

// Any bytes at all, read as any type, give records and never more than
// were asked for.
TEST_F(RawDataTest, GarbageOfEveryTypeReadsWithoutHarm) {
    std::mt19937 random(1234);
    for (int type = 1; type <= RawTypeMax; ++type) {
        for (int round = 0; round < 4; ++round) {
            std::string bytes(1 + random() % 3000, '\0');
            for (char& b : bytes)
                b = static_cast<char>(random() % 7 == 0 ? '\n' : random());
            for (int i = 0; i < 11; ++i)
                BoxReplyPush("1"); // OK
            RawDataUnit unit;
            const auto records = Read(type, bytes, 8, &unit, round % 2 == 0 ? 64 : 0);
            if (type != 4) {
                EXPECT_EQ(static_cast<int64_t>(records.size()),
                          unit.RecordsWithData + unit.RecordsEmpty);
            }
            EXPECT_FALSE(unit.Stopped) << type;
            BoxesReset();
        }
    }
}

// A line read where it lies in the buffer gives the codes and counts that
// udread gives for it: lines of exactly the columns asked for (decoded
// eight columns a step for the 0x20-offset type) and shorter, longer,
// empty and blank ones, with bytes of every value but the line ends, at
// widths below, at and past one step and not a whole number of steps.
TEST_F(RawDataTest, LinesInTheBufferReadAsUdreadReadsThem) {
    std::mt19937 random(20261217);
    for (int type : {7, 12}) {
        for (int n : {1, 7, 8, 9, 16, 25, 33}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << n << " columns");
            std::string bytes;
            for (int line = 0; line < 60; ++line) {
                const int kind = line % 6;
                const size_t length = kind == 0   ? 2 * n - 1
                                      : kind == 1 ? 2 * n + 3
                                      : kind == 2 ? 0
                                                  : 2 * static_cast<size_t>(n);
                for (size_t i = 0; i < length; ++i) {
                    char b = kind == 3 ? ' ' : static_cast<char>(random());
                    if (b == '\r' || b == '\n')
                        b = '@';
                    bytes += b;
                }
                // A punch in the last column alone, whatever the rest.
                if (kind == 4)
                    bytes.replace(bytes.size() - 2 * n, 2 * n - 1, 2 * n - 1, ' ');
                bytes += "\r\n";
            }
            FileWriteBytes(Folder.File("lines"), bytes);
            RawDataUnit usual, inBuffer;
            ASSERT_EQ(RawUnitOpenRead(nullptr, &usual, Folder.File("lines").c_str(), type), 0);
            ASSERT_EQ(RawUnitOpenRead(nullptr, &inBuffer, Folder.File("lines").c_str(), type), 0);
            int taken = 0;
            for (int line = 0; line < 60; ++line) {
                SCOPED_TRACE(line);
                Codes expected(static_cast<size_t>(n), 0xFFFF), got(static_cast<size_t>(n), 0xFFFF);
                ASSERT_EQ(udread(nullptr, TheGlobal, &usual, expected.data(), n), 0);
                if (RawPairLineInBuffer(&inBuffer, got.data(), n))
                    ++taken;
                else
                    ASSERT_EQ(udread(nullptr, TheGlobal, &inBuffer, got.data(), n), 0);
                EXPECT_EQ(got, expected);
                EXPECT_EQ(inBuffer.RecordsEmpty, usual.RecordsEmpty);
                EXPECT_EQ(inBuffer.RecordsWithData, usual.RecordsWithData);
            }
            EXPECT_GT(taken, 50);
            RawUnitClose(nullptr, &usual);
            RawUnitClose(nullptr, &inBuffer);
        }
    }
}

TEST_F(RawDataTest, WriteFailureAsksAgainAndCancelGivesUp) {
    const std::string path = Folder.File("w.cba");
    RawDataUnit unit;
    ASSERT_EQ(RawUnitCreate(nullptr, &unit, path.c_str(), 7), 0);
    const Codes record = {0x5000, 0};
    ASSERT_EQ(udwrite(nullptr, TheGlobal, &unit, record.data(), 2), 0);
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    BoxReplyPush("4");                          // Retry
    EXPECT_EQ(RawUnitFlush(nullptr, &unit), 0); // the retry writes the record
    ASSERT_EQ(udwrite(nullptr, TheGlobal, &unit, record.data(), 2), 0);
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(RawUnitClose(nullptr, &unit), -1);
    EXPECT_EQ(FileBytes(path), Bytes("34 20 0D 0A"));
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONWARNING));
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to write to the file shown above."),
              std::string::npos);
}

TEST_F(RawDataTest, ReadFailureIsTriedAgainThenReported) {
    // A handle without read access fails every read.
    const std::string path = Folder.File("r.asc");
    FileWriteBytes(path, "abc\r\n");
    RawDataUnit unit;
    ASSERT_EQ(RawUnitOpenRead(nullptr, &unit, path.c_str(), 3), 0);
    CloseHandle(unit.File);
    unit.File = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    BoxReplyPush("2"); // Cancel
    uint16_t codes[3];
    EXPECT_EQ(udread(nullptr, TheGlobal, &unit, codes, 3), 1);
    EXPECT_TRUE(unit.Stopped);
    RawUnitClose(nullptr, &unit);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to read from the file shown above."),
              std::string::npos);
}

TEST_F(RawDataTest, RewindReadsFromTheFirstRecordAgain) {
    const std::string path = Folder.File("r.cba");
    FileWriteBytes(path, Bytes("34 20 0D 0A 44 22 0D 0A"));
    RawDataUnit unit;
    ASSERT_EQ(RawUnitOpenRead(nullptr, &unit, path.c_str(), 7), 0);
    uint16_t code = 0;
    EXPECT_EQ(udread(nullptr, TheGlobal, &unit, &code, 1), 0);
    EXPECT_EQ(udread(nullptr, TheGlobal, &unit, &code, 1), 0);
    EXPECT_EQ(code, 0x9020);
    EXPECT_EQ(udread(nullptr, TheGlobal, &unit, &code, 1), 1);
    EXPECT_FALSE(unit.Stopped);
    ASSERT_EQ(RawUnitRewind(nullptr, &unit), 0);
    EXPECT_EQ(udread(nullptr, TheGlobal, &unit, &code, 1), 0);
    EXPECT_EQ(code, 0x5000);
    RawUnitClose(nullptr, &unit);
}
} // namespace
