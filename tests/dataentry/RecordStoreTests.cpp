// The record image and the data file: encoding answers into columns and
// back, the record text of both layouts in both data types, reading a
// record's range, rewriting in place, appending and blanking, and the
// failures that must leave the file as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

namespace {
std::string Question(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}

int beeps = 0;
void CountBeep() {
    ++beeps;
}
void NoSleep(DWORD) {}

class RecordStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        BuildPunchCharTable(TheGlobal);
        SetErrorBeepHook(CountBeep);
        SetLockSleepHook(NoSleep);
        beeps = 0;
    }
    void TearDown() override {
        if (record != nullptr) {
            FileClose(&record->hDataFile);
            FreeDataWindowRecord(nullptr, record);
        }
        SetErrorBeepHook(nullptr);
        SetLockSleepHook(nullptr);
        FileFailWriteAfter(-1, 0);
    }
    // Loads the master text; `adjust` may change the project's layout
    // before the record is built.
    template <typename Adjust> void Build(const std::string& master, Adjust adjust) {
        MasterLoad(Crlf(master + "Z \n"));
        adjust();
        BoxesReset();
        record = AllocateDataWindowRecord(nullptr);
        ASSERT_EQ(SetUpDataWindowRecord(nullptr, record, SetUpDataEntry), 0)
            << (BoxesShown().empty() ? "" : BoxesShown()[0].Text);
        ClearValues();
    }
    void Build(const std::string& master) {
        Build(master, [] {});
    }
    EntryRecord& Entry(const char* name) {
        for (int i = 0; i < record->EntryTableCount; ++i)
            if (std::strcmp(record->pdsAll[i].Name, name) == 0)
                return record->pdsAll[i];
        ADD_FAILURE() << name;
        return record->pdsAll[0];
    }
    unsigned char* Value(const char* name) { return record->lpValues + Entry(name).ValueOffset; }
    // Every entry empty and not reached.
    void ClearValues() {
        std::memset(record->lpValues, 0, static_cast<size_t>(record->ValuesSize));
        for (int i = 0; i < record->EntryTableCount; ++i) {
            EntryRecord& e = record->pdsAll[i];
            e.State = StateNotReached;
            unsigned char* v = record->lpValues + e.ValueOffset;
            const int32_t empty32 = EmptyValue32;
            switch (e.ValueType) {
            case TypeReal:
                std::memcpy(v, &MissingReal, sizeof(double));
                break;
            case TypeInteger:
                std::memcpy(v, &EmptyValue64, sizeof(int64_t));
                break;
            case TypeVerbatim:
            case TypeDate:
            case TypeTime:
                if (e.Kind != RecordKindFilter)
                    std::memcpy(v, &empty32, 4);
                break;
            default:
                break;
            }
        }
    }
    void SetSingle(const char* name, int32_t code) {
        std::memcpy(Value(name), &code, 4);
        Entry(name).State = StateAnswered;
    }
    void SetMulti(const char* name, std::initializer_list<int> codes) {
        for (int k : codes)
            Value(name)[(k - 1) / 8] |= static_cast<unsigned char>(1u << ((k - 1) % 8));
        Entry(name).State = StateAnswered;
    }
    void SetInteger(const char* name, int64_t number) {
        std::memcpy(Value(name), &number, 8);
        Entry(name).State = StateAnswered;
    }
    void SetReal(const char* name, double real) {
        std::memcpy(Value(name), &real, 8);
        Entry(name).State = StateAnswered;
    }
    void SetText(const char* name, const char* text) {
        std::strcpy(reinterpret_cast<char*>(Value(name)), text);
        Entry(name).State = StateAnswered;
    }
    int32_t Single(const char* name) {
        int32_t v;
        std::memcpy(&v, Value(name), 4);
        return v;
    }
    int64_t Integer(const char* name) {
        int64_t v;
        std::memcpy(&v, Value(name), 8);
        return v;
    }
    std::string Columns(int first, int count) {
        std::vector<char> text(static_cast<size_t>(count) + 1);
        CopyRecordColumns(record, first, text.data(), count);
        return text.data();
    }
    // Opens (creating) the data file of the scratch folder.
    void OpenData(const std::string& bytes = "") {
        const std::string path = scratch.File("Data.asc");
        FileWriteBytes(path, bytes);
        std::strcpy(record->DataPath, path.c_str());
        FileStatus status;
        record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, &status);
        ASSERT_TRUE(FileHandleOpen(record->hDataFile));
    }
    std::string Data() { return FileBytes(record->DataPath); }
    // A new record of the serial, not yet in a file.
    void NewRecord(int64_t serial) {
        std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
        record->CurrentRecord.Serial = serial;
        record->CurrentRecord.FileKind = FileKindMain;
    }
    int Save() {
        EncodeRecord(nullptr, record);
        return WriteRecord(nullptr, record, FileKindMain, 0);
    }
    int Load(const SerialElement& element) {
        record->CurrentRecord = element;
        ClearValues();
        const int found = ReadRecord(nullptr, record, FileKindMain);
        if (found == 0)
            DecodeRecord(nullptr, record);
        return found;
    }

    ScratchFolder scratch;
    DataWindowRecord* record = nullptr;
};

// The worked examples of single codes, multi codes and number fields.
TEST_F(RecordStoreTest, EncodesAnswersIntoCharacterColumns) {
    Build(Question("S1", "T S\nL 15L0\nR A\nR B\nR C\n") +
          Question("M1", "T M\nL 20L2R3\n" + std::string(15 * 0, ' ') +
                             "R A\nR B\nR C\nR D\nR E\nR F\nR G\nR H\nR I\nR J\nR K\nR L\nR M\nR "
                             "N\nR O\n") +
          Question("I1", "T I\nL 30L3\n") + Question("I2", "T I\nL 34L3\n") +
          Question("R1", "T W\nL 40L6\nS D 2\n") + Question("C1", "T C\nL 50L5\n") +
          Question("C2", "T C\nL 60L5\n"));
    SetSingle("S1", 3);
    SetMulti("M1", {4, 11, 12, 15});
    SetInteger("I1", -7);
    SetInteger("I2", 12345);
    SetReal("R1", 3.14159);
    SetText("C1", "abc");
    SetText("C2", "skipped");
    Entry("C2").State = StateSkipped;
    EncodeRecord(nullptr, record);
    // Response 3 of S1 is punch row 3 in the code order "1234567890".
    const int row = record->Locations[Entry("S1").FirstSlot + 2].Row;
    EXPECT_EQ(Columns(15, 1), std::string(1, "&-0123456789"[row]));
    EXPECT_EQ(Columns(20, 6), "041112");
    EXPECT_EQ(Columns(30, 3), "-07");
    EXPECT_EQ(Columns(34, 3), "123");
    EXPECT_EQ(Columns(40, 6), "003.14");
    EXPECT_EQ(Columns(50, 5), "abc  ");
    EXPECT_EQ(Columns(60, 5), "     ");

    ClearValues();
    DecodeRecord(nullptr, record);
    EXPECT_EQ(Single("S1"), 3);
    EXPECT_EQ(Value("M1")[0], 0x08); // 4
    EXPECT_EQ(Value("M1")[1], 0x0C); // 11 and 12; 15 was dropped
    EXPECT_EQ(Integer("I1"), -7);
    EXPECT_EQ(Integer("I2"), 123);
    double real;
    std::memcpy(&real, Value("R1"), 8);
    EXPECT_DOUBLE_EQ(real, 3.14);
    EXPECT_STREQ(reinterpret_cast<char*>(Value("C1")), "abc");
    EXPECT_EQ(beeps, 0);
}

// Punches in column-binary data are added; in character data the later
// entry's character replaces the earlier one.
TEST_F(RecordStoreTest, SharedColumnKeepsBothPunchesOnlyInColumnBinary) {
    for (char data : {'A', 'B'}) {
        SCOPED_TRACE(data);
        if (record != nullptr)
            FreeDataWindowRecord(nullptr, record);
        Build(Question("A", "T S\nL 10L0\nR X\nR Y\n") + Question("B", "T S\nL 11L0\nR X\nR Y\n"),
              [data] { TheGlobal->ProjectSwitches[6] = data; });
        // The location check refuses such a questionnaire; a column map
        // built before it (or by another program) can still share columns.
        record->Locations[Entry("B").FirstSlot].Column = 10;
        record->Locations[Entry("B").FirstSlot + 1].Column = 10;
        record->Locations[Entry("B").FirstSlot].Row = 7;
        record->Locations[Entry("B").FirstSlot + 1].Row = 8;
        SetSingle("A", 1);
        SetSingle("B", 2);
        EncodeRecord(nullptr, record);
        const int rowA = record->Locations[Entry("A").FirstSlot].Row;
        const int rowB = record->Locations[Entry("B").FirstSlot + 1].Row;
        ClearValues();
        DecodeRecord(nullptr, record);
        if (data == 'B') {
            EXPECT_EQ(record->lpOutsideWords[10], (0x8000 >> rowA) | (0x8000 >> rowB));
            EXPECT_EQ(Single("A"), 1);
        } else {
            EXPECT_EQ(record->lpOutside[10], "&-0123456789"[rowB]);
            EXPECT_EQ(Single("A"), 0);
        }
        EXPECT_EQ(Single("B"), 2);
    }
}

TEST_F(RecordStoreTest, FaultyCodeFieldBeepsUnlessQuiet) {
    Build(Question("S1", "T S\nL 10L2\nR A\nR B\nR C\n"));
    struct Case {
        const char* field;
        int bulk;
        int32_t value;
        int beeps;
    } cases[] = {{"  ", 0, 0, 0}, {"x ", 0, 0, 1}, {"x ", 1, 0, 0}, {"02", 0, 2, 0}, {"07", 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        beeps = 0;
        record->BulkUpdate = c.bulk;
        ClearRecordImage(record);
        std::memcpy(record->lpOutside + 10, c.field, 2);
        ClearValues();
        DecodeRecord(nullptr, record);
        EXPECT_EQ(Single("S1"), c.value);
        EXPECT_EQ(beeps, c.beeps);
    }
}

TEST_F(RecordStoreTest, VerifyModeWritesStoredValuesWithTheCount) {
    Build(Question("I1", "T I\nL 10L3\n") + Question("ZZZVFC", "T I\nL 20L3\n"));
    SetInteger("I1", 42);
    std::memcpy(record->lpVerify, record->lpValues, static_cast<size_t>(record->ValuesSize));
    SetInteger("I1", 999);
    record->VerifyMode = 1;
    record->VerifyChangesRunning = 4;
    EncodeRecord(nullptr, record);
    EXPECT_EQ(Columns(10, 3), "042");
    EXPECT_EQ(Columns(20, 3), "004");
}

TEST_F(RecordStoreTest, InterviewAcrossMidnightAddsTheSeconds) {
    Build(Question("ZZZSIT", "T I\nL 10L6\n"));
    record->InputMode = 1;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // A start 20 seconds before now, through midnight when now is early.
    int seconds = now.wHour * 3600 + now.wMinute * 60 + now.wSecond - 20;
    if (seconds < 0)
        seconds += 86400;
    record->RecordStart = now;
    record->RecordStart.wHour = static_cast<WORD>(seconds / 3600);
    record->RecordStart.wMinute = static_cast<WORD>(seconds / 60 % 60);
    record->RecordStart.wSecond = static_cast<WORD>(seconds % 60);
    SetInteger("ZZZSIT", 100);
    EncodeRecord(nullptr, record);
    // 20 seconds, or 21 when the clock ticked meanwhile.
    const std::string field = Columns(10, 6);
    EXPECT_TRUE(field == "000120" || field == "000121") << field;
}

// The cleared image covers every card, not only the first record length.
TEST_F(RecordStoreTest, EncodingClearsTheWholeImage) {
    Build(Question("I1", "T I\nL 10L3\n"));
    std::memset(record->lpOutside + 1, 'x', static_cast<size_t>(record->ImageLength));
    EncodeRecord(nullptr, record);
    EXPECT_EQ(Columns(1, record->ImageLength), std::string(static_cast<size_t>(record->ImageLength), ' '));
}

// One long record with its serial in columns 1-5 and an integer at 10-12.
const std::string SerialAndInteger = "C S 1L5\nC L 20\n" + Question("I1", "T I\nL 10L3\n");

TEST_F(RecordStoreTest, RecordTextOfOneLongRecord) {
    struct Case {
        char data;
        int fullWidth;
        std::string text;
    } cases[] = {
        {'A', 0, "00042    007\r\n"},
        {'A', 1, "00042    007        \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (record != nullptr)
            FreeDataWindowRecord(nullptr, record);
        Build(SerialAndInteger, [&] { TheGlobal->ProjectSwitches[6] = c.data; });
        record->PartialData = c.fullWidth;
        NewRecord(42);
        SetInteger("I1", 7);
        EncodeRecord(nullptr, record);
        const int length = BuildRecordText(nullptr, record, FileKindMain);
        EXPECT_EQ(std::string(record->lpOutput, static_cast<size_t>(length)), c.text);
    }
}

// Column-binary columns are stored as pairs; the line ends after the last
// column that is not empty unless records are full width.
TEST_F(RecordStoreTest, RecordTextOfColumnBinaryData) {
    Build(SerialAndInteger, [] { TheGlobal->ProjectSwitches[6] = 'B'; });
    NewRecord(42);
    SetInteger("I1", 7);
    EncodeRecord(nullptr, record);
    int length = BuildRecordText(nullptr, record, FileKindMain);
    ASSERT_EQ(length, 2 * 12 + 2);
    // Each pair unpacks to the punch code of the column's character.
    std::vector<uint16_t> words(12);
    std::memcpy(words.data(), record->lpOutput, 24);
    UnpackBinaryColumns(TheGlobal, words.data(), 12);
    EXPECT_EQ(words[0], CharToPunch('0'));
    EXPECT_EQ(words[4], CharToPunch('2'));
    EXPECT_EQ(words[5], 0);
    EXPECT_EQ(words[11], CharToPunch('7'));
    EXPECT_EQ(std::string(record->lpOutput + 24, 2), "\r\n");
    record->PartialData = 1;
    length = BuildRecordText(nullptr, record, FileKindMain);
    EXPECT_EQ(length, 2 * 20 + 2);
    EXPECT_EQ(std::string(record->lpOutput + 24, 16), std::string(16, ' '));
}

// Writing and reading back gives the answers in both data types, and a
// record appended after others leaves them alone.
TEST_F(RecordStoreTest, WrittenRecordsReadBack) {
    for (char data : {'A', 'B'}) {
        SCOPED_TRACE(data);
        if (record != nullptr) {
            FileClose(&record->hDataFile);
            FreeDataWindowRecord(nullptr, record);
        }
        Build(SerialAndInteger + Question("C1", "T C\nL 14L6\n"),
              [data] { TheGlobal->ProjectSwitches[6] = data; });
        OpenData();
        std::vector<SerialElement> saved;
        for (int serial = 1; serial <= 3; ++serial) {
            NewRecord(serial);
            ClearValues();
            SetInteger("I1", serial * 11);
            SetText("C1", serial == 2 ? "two" : "x\"y");
            ASSERT_EQ(Save(), 0);
            saved.push_back(record->CurrentRecord);
        }
        EXPECT_EQ(saved[1].Start, saved[0].End + 1);
        for (int serial = 3; serial >= 1; --serial) {
            ASSERT_EQ(Load(saved[serial - 1]), 0);
            EXPECT_EQ(record->CurrentRecord.Serial, serial);
            EXPECT_EQ(Integer("I1"), serial * 11);
            EXPECT_STREQ(reinterpret_cast<char*>(Value("C1")), serial == 2 ? "two" : "x\"y");
        }
        if (data == 'A') {
            EXPECT_EQ(Data(), "00001    011 x\"y\r\n00002    022 two\r\n00003    033 x\"y\r\n");
            // Kept for the PSPP check when asked for.
            char keep[MAX_PATH];
            if (GetEnvironmentVariableA("TAVIR_DATA_KEEP", keep, sizeof keep) > 0)
                FileWriteBytes(std::string(keep) + "\\data.asc", Data());
        }
    }
}

// The card layout: cards 1 and 3 used, card 2 optional; serial 1-5 and card
// number 6-7 on every card, card length 20.  An optional card is written
// when it holds anything (or in full-width files), and the record reads
// back from its group of lines in both data types.
const std::string CardProject =
    "C S 1L5\nC C 6L2\nC L 20\nC U D     A    M\nC R 1\nC R 2 O\nC R 3\n" +
    Question("I1", "T I\nL 110L3\n") + Question("I2", "T I\nL 210L3\n") +
    Question("C3", "T C\nL 315L6\n");

TEST_F(RecordStoreTest, CardRecordsAreOneLinePerCard) {
    struct Case {
        char data;
        int fullWidth;
        bool optionalAnswered;
        std::string text; // character data only
    } cases[] = {
        {'A', 0, false, "0000701  012\r\n0000703       abc\r\n"},
        {'A', 0, true, "0000701  012\r\n0000702  345\r\n0000703       abc\r\n"},
        {'A', 1, false, "0000701  012        \r\n0000702             \r\n0000703       abc   \r\n"},
        {'B', 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.data) + std::to_string(c.fullWidth) +
                     (c.optionalAnswered ? "+" : ""));
        if (record != nullptr) {
            FileClose(&record->hDataFile);
            FreeDataWindowRecord(nullptr, record);
        }
        Build(CardProject, [&] { TheGlobal->ProjectSwitches[6] = c.data; });
        EXPECT_EQ(record->ImageLength, 320);
        record->PartialData = c.fullWidth;
        OpenData();
        NewRecord(7);
        SetInteger("I1", 12);
        if (c.optionalAnswered)
            SetInteger("I2", 345);
        SetText("C3", "abc");
        ASSERT_EQ(Save(), 0);
        if (c.data == 'A') {
            EXPECT_EQ(Data(), c.text);
            // The record with all three cards is kept for the PSPP check.
            char keep[MAX_PATH];
            if (c.optionalAnswered &&
                GetEnvironmentVariableA("TAVIR_DATA_KEEP", keep, sizeof keep) > 0)
                FileWriteBytes(std::string(keep) + "\\cards.asc", Data());
        } else
            // Pairs up to each card's last punched column: 12, 12 and 17.
            EXPECT_EQ(Data().size(), 2u * (12 + 12 + 17) + 3 * 2);
        const SerialElement saved = record->CurrentRecord;
        EXPECT_EQ(saved.Start, 0);
        EXPECT_EQ(saved.End, static_cast<int32_t>(Data().size()) - 1);
        ASSERT_EQ(Load(saved), 0);
        EXPECT_EQ(record->CurrentRecord.Serial, 7);
        EXPECT_EQ(Integer("I1"), 12);
        EXPECT_EQ(Integer("I2"), c.optionalAnswered ? 345 : EmptyValue64);
        EXPECT_STREQ(reinterpret_cast<char*>(Value("C3")), "abc");
    }
}

TEST_F(RecordStoreTest, ShorterRecordIsRewrittenInPlaceLongerOneMoves) {
    Build(SerialAndInteger + Question("C1", "T C\nL 14L6\n"));
    OpenData();
    NewRecord(1);
    SetInteger("I1", 5);
    SetText("C1", "abcdef");
    ASSERT_EQ(Save(), 0);
    const SerialElement first = record->CurrentRecord;
    NewRecord(2);
    ClearValues();
    SetText("C1", "next");
    ASSERT_EQ(Save(), 0);
    const SerialElement second = record->CurrentRecord;
    // Shorter: blanks before CR LF, same offsets.
    ASSERT_EQ(Load(first), 0);
    Entry("I1").State = StateAnswered;
    Entry("C1").State = StateAnswered;
    SetText("C1", "");
    ASSERT_EQ(Save(), 0);
    EXPECT_EQ(record->CurrentRecord.Start, first.Start);
    EXPECT_EQ(record->CurrentRecord.End, first.End);
    EXPECT_EQ(Data().substr(0, 21), "00001    005       \r\n");
    // Longer: appended after record 2, the old range blanked.
    SetText("C1", "abcdef");
    SetInteger("I1", 123);
    Entry("C1").State = StateAnswered;
    record->PartialData = 1;
    ASSERT_EQ(Save(), 0);
    EXPECT_EQ(record->CurrentRecord.Start, second.End + 1);
    EXPECT_EQ(Data(), std::string(19, ' ') + "\r\n" + "00002        next\r\n" +
                          "00001    123 abcdef \r\n");
    EXPECT_EQ(record->CurrentRecord.Locked, 0);
    EXPECT_EQ(record->DataWritten, 1);
}

TEST_F(RecordStoreTest, WipedRangesAreBlankLines) {
    Build(SerialAndInteger);
    OpenData(std::string(100, 'x'));
    SerialElement one{1, {}, 99, 99, 1, FileKindMain, 0, {}};
    SerialElement eighty{2, {}, 10, 89, 1, FileKindMain, 0, {}};
    ASSERT_EQ(WipeRecord(nullptr, record, &one), 0);
    ASSERT_EQ(WipeRecord(nullptr, record, &eighty), 0);
    EXPECT_EQ(Data(), std::string(10, 'x') + std::string(78, ' ') + "\r\n" +
                          std::string(9, 'x') + "\n");
    SerialElement none{3, {}, 0, 50, 1, FileKindNone, 0, {}};
    EXPECT_EQ(WipeRecord(nullptr, record, &none), 0);
    SerialElement odd{3, {}, 0, 50, 1, 7, 0, {}};
    EXPECT_EQ(WipeRecord(nullptr, record, &odd), -1);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{99});
}

TEST_F(RecordStoreTest, RangesThatDoNotHoldTheRecord) {
    Build(SerialAndInteger);
    struct Case {
        const char* name;
        std::string bytes;
        int64_t serial;
        int found;
        int64_t integer;
    } cases[] = {
        {"blank first line", "     \r\n00001    007\r\n", 1, 1, EmptyValue64},
        {"another serial", "00002    007\r\n", 1, 1, EmptyValue64},
        {"NUL bytes read as blanks", std::string("00001") + std::string(4, '\0') + "007\r\n", 1, 0, 7},
        {"lone CRs end lines", "00001    007\r\r\r\n", 1, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileClose(&record->hDataFile);
        OpenData(c.bytes);
        BoxesReset();
        const SerialElement element{c.serial, {}, 0, static_cast<int32_t>(c.bytes.size() - 1), 1,
                                    FileKindMain, 0, {}};
        EXPECT_EQ(Load(element), c.found);
        if (c.found == 0)
            EXPECT_EQ(Integer("I1"), c.integer);
        else
            EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{442});
    }
    EXPECT_EQ(ReadRecord(nullptr, record, 9), -1);
}

// A failed append leaves the record where it was and says why.
TEST_F(RecordStoreTest, FailedAppendLeavesTheFileAsItWas) {
    Build(SerialAndInteger + Question("C1", "T C\nL 14L6\n"));
    OpenData();
    NewRecord(1);
    SetInteger("I1", 5);
    ASSERT_EQ(Save(), 0);
    const std::string before = Data();
    const SerialElement element = record->CurrentRecord;
    SetText("C1", "longer");
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    BoxesReset();
    BoxReplyPush("Cancel");
    EXPECT_EQ(Save(), -1);
    FileFailWriteAfter(-1, 0);
    EXPECT_EQ(Data(), before);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{137});
    EXPECT_NE(BoxesShown()[0].Text.find("Data.asc"), std::string::npos);
    EXPECT_EQ(record->CurrentRecord.Start, element.Start);
    EXPECT_EQ(record->CurrentRecord.End, element.End);
    // The lock was released: the record can be written now.
    EXPECT_EQ(Save(), 0);
    EXPECT_EQ(Data().substr(0, 14), std::string(12, ' ') + "\r\n");
}

// Another station moved the record after it was read: the range now holds
// another serial, so the rewrite is refused instead of making a second copy.
TEST_F(RecordStoreTest, RewriteOfAMovedRecordIsRefused) {
    Build(SerialAndInteger);
    OpenData("00007    001\r\n");
    NewRecord(1);
    record->CurrentRecord.End = 13;
    SetInteger("I1", 2);
    BoxesReset();
    EXPECT_EQ(Save(), -1);
    EXPECT_EQ(Data(), "00007    001\r\n");
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{442});
    EXPECT_EQ(record->CurrentRecord.Locked, 0);
}
} // namespace

namespace {
// Reals without decimals (width 5 and 4) and with two (width 6).
const std::string RealProject = "C S 1L5\nC L 40\n" + Question("R5", "T W\nL 10L5\n") +
                                Question("R4", "T W\nL 20L4\n") +
                                Question("R2", "T W\nL 30L6\nS D 2\n");
} // namespace

// A real is written as its shortest text (or fixed to its decimals) fitted
// to the field as a typed answer is, rounded half up into the last column,
// and reads back as that text's number.
TEST_F(RecordStoreTest, RealsAreFittedToTheirFields) {
    Build(RealProject);
    struct Case {
        const char* Name;
        double Value;
        const char* Field;
        double Read;
    } cases[] = {
        {"R5", 2.5, "002.5", 2.5},   {"R5", 7.0, "007.0", 7},         {"R5", 0.125, "0.125", 0.125},
        {"R5", -2.5, "-02.5", -2.5}, {"R5", 12345.6, "12346", 12346}, {"R4", 12.25, "12.3", 12.3},
        {"R4", 10.75, "10.8", 10.8}, {"R2", 3.14159, "003.14", 3.14}, {"R2", 34.5, "034.50", 34.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Value));
        ClearValues();
        SetReal(c.Name, c.Value);
        EncodeRecord(nullptr, record);
        const int column = record->Locations[Entry(c.Name).FirstSlot].Column;
        EXPECT_EQ(Columns(column, static_cast<int>(std::strlen(c.Field))), c.Field);
        ClearValues();
        DecodeRecord(nullptr, record);
        double read;
        std::memcpy(&read, Value(c.Name), 8);
        EXPECT_DOUBLE_EQ(read, c.Read);
    }
    EXPECT_EQ(beeps, 0);
}

// A real field that does not hold a number as an operator would type it
// (hexadecimal, an exponent, a plus sign, infinity, not-a-number) reads as
// missing with a beep, and an open and save writes it back as it was.
TEST_F(RecordStoreTest, ARealFieldThatIsNoNumberReadsAsMissingAndStays) {
    Build(RealProject + Question("I1", "T I\nL 37L3\n"));
    for (const char* field : {"0x93.", "1e3  ", "+5.5 ", "inf  ", "nan  ", "--1  "}) {
        SCOPED_TRACE(field);
        const std::string line = std::string("00001    ") + field + std::string(22, ' ') + "001";
        OpenData(line + "\r\n");
        SerialElement stored{};
        stored.Serial = 1;
        stored.End = static_cast<int32_t>(line.size()) + 1;
        stored.FileKind = FileKindMain;
        beeps = 0;
        ASSERT_EQ(Load(stored), 0);
        double read;
        std::memcpy(&read, Value("R5"), 8);
        EXPECT_EQ(read, MissingReal);
        EXPECT_EQ(beeps, 1);
        // An update marks the answers read as given and changes another one.
        Entry("R5").State = StateAnswered;
        SetInteger("I1", 2);
        ASSERT_EQ(Save(), 0);
        std::string expected = line;
        expected.replace(expected.size() - 3, 3, "002");
        EXPECT_EQ(Data(), expected + "\r\n");
        FileClose(&record->hDataFile);
    }
}

// A rewrite of a record read from the file starts from its bytes as read:
// columns no entry owns keep them, in both data types (in column-binary
// data the rows no response owns too), and so do the columns of an entry
// not reached since, while every entry reached is written from its answer
// or emptied.  A new record starts empty.
TEST_F(RecordStoreTest, ARewriteKeepsTheColumnsNoEntryOwns) {
    for (char data : {'A', 'B'}) {
        SCOPED_TRACE(data);
        if (record != nullptr) {
            FileClose(&record->hDataFile);
            FreeDataWindowRecord(nullptr, record);
        }
        Build(SerialAndInteger + Question("C1", "T C\nL 14L4\n") +
                  Question("S1", "T S\nL 19L0\nR A\nR B\n"),
              [data] { TheGlobal->ProjectSwitches[6] = data; });
        OpenData();
        NewRecord(1);
        SetInteger("I1", 7);
        SetText("C1", "ab");
        SetSingle("S1", 2);
        ASSERT_EQ(Save(), 0);
        const SerialElement stored = record->CurrentRecord;
        // Another program's bytes: column 7 and 18, and a row of column 19
        // that neither response of S1 punches.
        const int rowA = record->Locations[Entry("S1").FirstSlot].Row;
        const int rowB = record->Locations[Entry("S1").FirstSlot + 1].Row;
        int spare = 0;
        while (spare == rowA || spare == rowB)
            ++spare;
        ASSERT_EQ(Load(stored), 0);
        if (data == 'A') {
            record->lpOutside[7] = 'x';
            record->lpOutside[18] = 'y';
        } else {
            record->lpOutsideWords[7] = CharToPunch('x');
            record->lpOutsideWords[18] = CharToPunch('y');
            record->lpOutsideWords[19] |= static_cast<uint16_t>(0x8000u >> spare);
        }
        const int length = BuildRecordText(nullptr, record, FileKindMain);
        ASSERT_EQ(length, stored.End - stored.Start + 1);
        ASSERT_TRUE(
            FileWriteAt(record->hDataFile, 0, record->lpOutput, static_cast<DWORD>(length)).Ok());

        // Read again, C1 changed and S1 emptied; I1 is not reached again
        // (as after a walk that stopped short), so its columns stay as read.
        ASSERT_EQ(Load(stored), 0);
        EXPECT_EQ(Integer("I1"), 7);
        EXPECT_EQ(Single("S1"), 2);
        SetText("C1", "cd");
        SetSingle("S1", 0);
        ASSERT_EQ(Save(), 0);
        ASSERT_EQ(Load(stored), 0);
        EXPECT_EQ(Columns(7, 1), "x");
        EXPECT_EQ(Columns(10, 3), "007");
        EXPECT_EQ(Columns(14, 4), "cd  ");
        EXPECT_EQ(Columns(18, 1), "y");
        EXPECT_EQ(Single("S1"), 0);
        if (data == 'B')
            EXPECT_EQ(record->lpOutsideWords[19], 0x8000u >> spare);
        else
            EXPECT_EQ(Columns(19, 1), " ");

        // A new record of another serial starts from an empty image.
        NewRecord(2);
        ClearValues();
        SetInteger("I1", 3);
        EncodeRecord(nullptr, record);
        EXPECT_EQ(Columns(7, 1), " ");
        EXPECT_EQ(Columns(18, 1), " ");
    }
}
