// Inserting another data file into the open one and writing a new data
// file from the serial index.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "dataentry/DataFileFixture.h"
#include "dataentry/DataFileInsert.h"
#include "dataentry/SerialDialogs.h"
#include "resources/Zrpa.h"

namespace {
// One record line of the fixture's layout: serial in 1-5, Q1 in 10, AGE
// in 11-12.
std::string Line(const char* serial, int q1, int age) {
    char text[64];
    // The serial is left-aligned and padded with blanks, not zeros: serial 3, Q1 1, AGE 40 gives a
    // 3, eight blanks and 140. Records written by the program have leading zeros instead, which is
    // how the copy test can tell a rewritten line from a raw one.
    std::snprintf(text, sizeof text, "%-5s    %d%2d\r\n", serial, q1, age);
    return text;
}

class DataFileInsertTest : public DataFileTest {
  protected:
    void TearDown() override {
        // InsertDataFile can leave its report open, so the handle is closed here, before the base
        // class ends the engine's set-up.
        if (FileHandleOpen(record->hReportFile))
            FileClose(&record->hReportFile);
        SetNewDataFileChooser(nullptr);
        DataFileTest::TearDown();
    }
    // Runs a pass over the insert file's bytes; the report's text.
    std::string Insert(const std::string& bytes, int pass) {
        const std::string path = scratch.File("Insert.asc");
        FileWriteBytes(path, bytes);
        std::strcpy(record->InsertPath, path.c_str());
        // Emptied first so that a path left by an earlier pass is not read as this pass's report;
        // a path still empty afterwards means the pass made no report, and the result is an empty
        // string.
        record->ReportPath[0] = '\0';
        EXPECT_EQ(InsertDataFile(nullptr, record, pass), 0);
        return record->ReportPath[0] != '\0' ? FileBytes(record->ReportPath) : std::string();
    }
    std::vector<int64_t> Serials() {
        std::vector<int64_t> serials;
        for (int i = 0; i < record->SerialCount; ++i) {
            SerialSelectMain(record, i);
            serials.push_back(record->CurrentRecord.Serial);
        }
        return serials;
    }
    std::string Header() { return scratch.File("Insert.asc") + "\r\n\r\n"; }
};

TEST_F(DataFileInsertTest, ScanPassReportsFaultyAndDuplicateSerials) {
    const std::string report =
        Insert(Line("3", 1, 40) + Line("x", 1, 41) + "\r\n" + Line("8", 2, 42) + Line("8", 1, 43),
               InsertScanPass);
    EXPECT_EQ(report, Header() + "Duplicate serial 3\r\n"
                                 "Faulty serial [x] ignored at line 2\r\n"
                                 "Duplicate serial 8 at line 5 - previous ignored\r\n"
                                 "\r\nRecords on insert file 2"
                                 "\r\nDuplicate serial numbers 1\r\n");
    // The scan reports and copies nothing: the index still holds the five serials of the fixture,
    // without the new serial 8.
    EXPECT_EQ(Serials(), (std::vector<int64_t>{1, 2, 3, 4, 5}));

    // Nothing to report: the report made for the pass is gone again.
    EXPECT_EQ(Insert(Line("6", 1, 30), InsertScanPass), "");
    EXPECT_EQ(record->ReportPath[0], '\0');
}

TEST_F(DataFileInsertTest, CopyPassSkipsDuplicatesUnlessTheyAreRenumbered) {
    // Used twice: the first pass must leave these bytes as they are, and the second pass must
    // append to them, so their length is where the new lines begin.
    const std::string before = FileBytes(record->DataPath);
    EXPECT_EQ(Insert(Line("2", 1, 50) + Line("4", 1, 51), InsertCopyPass),
              Header() + "Duplicate serial 2 ignored\r\nDuplicate serial 4 ignored\r\n"
                         "\r\nRecords copied from insert file 0"
                         "\r\nDuplicate serial numbers ignored 2\r\n");
    EXPECT_EQ(FileBytes(record->DataPath), before);

    // With renumbering on, the change-serial box gives the duplicate a new
    // serial; a new serial is copied as it is.
    record->RenumberDuplicates = 1;
    // The change-serial box holds up InsertDataFile until it is closed, so the answer has to come
    // from a timer, which runs on this thread while the box handles messages. It looks for the box
    // by its title every 50 ms and returns until the box is there.
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = FindWindowA(nullptr, "TAVIR - change serial number");
        if (box == nullptr)
            return;
        KillTimer(nullptr, id);
        SetDlgItemTextA(box, IDD_CHANGENEW, "17");
        // Posted rather than sent, so the timer callback returns before the box handles OK and
        // closes.
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(Insert(Line("2", 1, 50) + Line("9", 2, 52), InsertCopyPass),
              Header() + "Duplicate serial 2 replaced by 17\r\n"
                         "\r\nRecords copied from insert file 2"
                         "\r\nDuplicate serial numbers ignored 0\r\n");
    // The index is in serial order, 9 before 17, although the record of 17 comes first in the data
    // file.
    EXPECT_EQ(Serials(), (std::vector<int64_t>{1, 2, 3, 4, 5, 9, 17}));
    const std::string after = FileBytes(record->DataPath);
    EXPECT_EQ(after.substr(before.size()), "00017    150\r\n00009    252\r\n");
}

TEST_F(DataFileInsertTest, CompressedFileHoldsTheRecordsInSerialOrder) {
    // A data file in another order, with a blanked record between.
    const std::string old = "00003    123\r\n            \r\n00001    121\r\n00002    222\r\n";
    FileClose(&record->hDataFile);
    FileWriteBytes(record->DataPath, old);
    record->hDataFile = FileOpen(record->DataPath, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    SerialIndexBuilder builder;
    // Offsets follow from lines of 14 bytes: serial 3 starts at 0, the blanked line takes 14 to
    // 27, serial 1 starts at 28 and serial 2 at 42. The blanked line gets no element, so it is not
    // carried into the new file.
    for (auto [serial, start] : {std::pair<int64_t, int32_t>{3, 0}, {1, 28}, {2, 42}}) {
        SerialElement element{};
        element.Serial = serial;
        element.Start = start;
        // End is the offset of the record's last byte, its line feed: 0 to 13 for the first
        // record, 28 to 41 for the one after the blanked line.
        element.End = start + 13;
        builder.Add(element);
    }
    ASSERT_EQ(builder.Finish(nullptr, record, nullptr), 0);

    ASSERT_EQ(WriteNewDataFile(nullptr, record, NewDataCompress), 0);
    EXPECT_EQ(FileBytes(scratch.File("Data.asc")),
              "00001    121\r\n00002    222\r\n00003    123\r\n");
    ASSERT_EQ(BoxesShown().size(), 1u); // where the old file went
    // The old file is kept whole in the Archive folder.
    WIN32_FIND_DATAA found;
    // The test does not assume a name for the archived file, so it looks through the folder and
    // takes the file it finds.
    HANDLE search = FindFirstFileA((scratch.Path() + "\\Archive\\*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::string archived;
    do {
        // The entries for the folder itself and its parent also match the pattern and are skipped
        // as directories.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            archived = scratch.Path() + "\\Archive\\" + found.cFileName;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    EXPECT_EQ(FileBytes(archived), old);
    EXPECT_STREQ(record->DataPath, scratch.File("Data.asc").c_str());
}

TEST_F(DataFileInsertTest, ListedRecordsGoToANewFileAndTheDataFileStays) {
    // The fixture gives the even serials Q1 code 2, so the filter lists 2 and 4, and those are the
    // records expected in the new file.
    ASSERT_EQ(FilterListProduce(nullptr, record, "Q1/2", FilterReplace), 0);
    const std::string before = FileBytes(record->DataPath);
    // Static because the lambda below captures nothing and so could not reach an ordinary local
    // variable.
    static std::string target;
    target = scratch.File("Even.asc");
    SetNewDataFileChooser([](char* path, int size) {
        lstrcpynA(path, target.c_str(), size);
        return 0;
    });
    EXPECT_EQ(WriteNewDataFile(nullptr, record, NewDataListed), 0);
    EXPECT_EQ(FileBytes(target), "00002    222\r\n00004    224\r\n");
    EXPECT_EQ(FileBytes(record->DataPath), before);
}
} // namespace

namespace {
// A card project: serial in 1-4, card number in 79-80, card 1 used, card 3
// optional, character data.
const std::string CardMaster = "C S 1L4\nC C 79L2\nC L 80\nC R 1\nC R 3 O\n"
                               "C U D     A    M        \n" +
                               Question("Q1", "T S\nL 110L0\nR Yes\nR No\n") +
                               Question("Q3", "T S\nL 310L0\nR Yes\nR No\n");

// Builds an 80-column card: serial from column 1, the answer in column 10 (index 9), the card
// number in columns 79 and 80 (index 78). The copies have fixed lengths, so serial must have four
// characters and card two.
std::string Card(const char* serial, const char* card, char answer) {
    std::string line(80, ' ');
    std::memcpy(line.data(), serial, 4);
    line[9] = answer;
    std::memcpy(line.data() + 78, card, 2);
    return line + "\r\n";
}

class CardInsertTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        BuildPunchCharTable(TheGlobal);
        SetLockSleepHook(NoSleep);
        Build(CardMaster);
        std::strcpy(TheGlobal->ProjectFolder, scratch.Path().c_str());
        std::strcpy(record->DataPath, scratch.File("Data.asc").c_str());
        FileWriteBytes(record->DataPath, "");
        record->hDataFile = FileOpen(record->DataPath, GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
        BoxesReset();
    }
    void TearDown() override {
        FileClose(&record->hDataFile);
        if (FileHandleOpen(record->hReportFile))
            FileClose(&record->hReportFile);
        SetLockSleepHook(nullptr);
        EngineTest::TearDown();
    }
    ScratchFolder scratch;
};

// Serial 7 brings cards 1, 2 and 3, but the project has no card 2, so that one is dropped. Serial
// 8 brings card 3 alone: the missing card 1 is reported, yet the record is still copied, which
// makes two records.
TEST_F(CardInsertTest, FaultyCardsAreLeftOutAndMissingCardsReported) {
    const std::string insert = Card("0007", "01", '1') + Card("0007", "02", '9') +
                               Card("0007", "03", '2') + Card("0008", "03", '1');
    const std::string path = scratch.File("Cards.asc");
    FileWriteBytes(path, insert);
    std::strcpy(record->InsertPath, path.c_str());
    ASSERT_EQ(InsertDataFile(nullptr, record, InsertCopyPass), 0);
    EXPECT_EQ(FileBytes(record->ReportPath),
              path + "\r\n\r\n"
                     "Faulty card 2 for serial 0007 ignored at line 2\r\n"
                     "Serial 0008 at line 4 is missing card 1\r\n"
                     "\r\nRecords copied from insert file 2"
                     "\r\nDuplicate serial numbers ignored 0\r\n");
    // Record 7 keeps its cards 1 and 3; card 2 never reaches the data file.
    const std::string data = FileBytes(record->DataPath);
    EXPECT_NE(data.find(Card("0007", "01", '1')), std::string::npos) << data;
    EXPECT_NE(data.find(Card("0007", "03", '2')), std::string::npos) << data;
    // The digit 9 occurs in the insert file just once, as the answer on card 2, so its absence
    // shows that nothing of that card was written.
    EXPECT_EQ(data.find("9"), std::string::npos) << data;
    EXPECT_EQ(record->SerialCount, 2);
}
} // namespace
