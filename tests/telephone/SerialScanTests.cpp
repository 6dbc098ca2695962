// The serial scan over hand-made data files: line ends, records that
// straddle two chunks, blank lines as waste, faulty and missing cards and
// serials, duplicates, files without serial columns and column-binary data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialIndex.h"
#include "project/MemoryBlock.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"
#include "telephone/SerialScan.h"
#include "telephone/TelephoneOperations.h"

namespace {
struct Range {
    int64_t Serial;
    int32_t Start, End;
    bool operator==(const Range&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Range& r) {
    return out << r.Serial << ":" << r.Start << "-" << r.End;
}

// The layouts of the cases: one long record, or 10-column cards with the
// card number in columns 6-7 and cards 1 and 2 required, 3 optional.
enum Layout { Single, Cards, NoSerial };

class ScanTest : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        std::strcpy(TheGlobal->ProjectFolder, Folder.Path().c_str());
        path = Folder.File("survey.asc");
    }
    void TearDown() override { Close(); }
    void Close() {
        if (record == nullptr)
            return;
        FileClose(&record->hDataFile);
        FileClose(&record->hReportFile);
        FreeDataWindowRecord(nullptr, record);
        record = nullptr;
    }
    void Use(Layout layout, bool characters = true) {
        GlobalRecord* g = TheGlobal;
        g->SerialStart = 1;
        g->SerialWidth = layout == NoSerial ? 0 : 5;
        g->RecordLength = 10;
        std::memset(g->CardTypes, 0, sizeof g->CardTypes);
        if (layout == Cards) {
            g->ProjectSwitches[11] = 'M';
            g->CardStart = 6;
            g->CardWidth = 2;
            g->CardTypes[0] = 1;
            g->CardTypes[1] = 1;
            g->CardTypes[2] = 2;
        } else {
            g->ProjectSwitches[11] = 'S';
            g->CardWidth = 0;
        }
        record = AllocateDataWindowRecord(nullptr);
        record->AsciiData = characters ? 1 : 0;
        record->SerialEndColumn = g->SerialWidth > 0 ? (characters ? 5 : 10) : 0;
        record->RecordTextLength = characters ? 12 : 22;
        lstrcpynA(record->DataPath, path.c_str(), PathBufferSize);
        lstrcpynA(record->ProjectFolder, Folder.Path().c_str(), PathBufferSize);
    }
    int Scan(const std::string& bytes, int mode = 1) {
        FileWriteBytes(path, bytes);
        record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
        record->ReportPath[0] = '\0';
        BoxesReset();
        return SerialScanMain(nullptr, record, mode);
    }
    std::vector<Range> Index() const {
        std::vector<Range> ranges;
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        for (int i = 0; i < record->SerialCount; ++i)
            ranges.push_back({elements[i].Serial, elements[i].Start, elements[i].End});
        return ranges;
    }
    // The kept report without its path and two empty lines; "" when it was
    // deleted.
    std::string Report() const {
        if (record->ReportPath[0] == '\0')
            return "";
        const std::string text = FileBytes(record->ReportPath);
        const std::string head = path + "\r\n\r\n\r\n";
        EXPECT_EQ(text.substr(0, head.size()), head);
        return text.substr(std::min(head.size(), text.size()));
    }

    ScratchFolder Folder;
    std::string path;
    DataWindowRecord* record = nullptr;
};

struct ScanCase {
    const char* Name;
    Layout Use;
    std::string Bytes;
    std::vector<Range> Index;
    std::string Report; // "" when the report is deleted
};

// The report line naming the recovery file that keeps an earlier copy.
std::string KeptLine(int64_t serial, const std::string& dataPath) {
    return "Serial " + std::to_string(serial) + ": earlier copy kept in " +
           SerialRecoveryPath(dataPath.c_str()) + "\r\n";
}

TEST_F(ScanTest, HandMadeFiles) {
    const ScanCase cases[] = {
        {"CR CR LF reads as CR LF",
         Single,
         "00001AAA\r\r\n00002BBB\r\n",
         {{1, 0, 10}, {2, 11, 20}},
         ""},
        {"a last line without its end", Single, "00001A\r\n00002B", {{1, 0, 7}, {2, 8, 13}}, ""},
        {"LF alone and a stray CR",
         Single,
         "00003X\n00004\rYYYYY\n",
         {{3, 0, 6}, {4, 7, 12}},
         "Faulty serial [YYYYY] ignored at line 3\r\n\r\nRecords on file 2\r\n"},
        {"the later of two serials wins",
         Single,
         "00002A\r\n00001B\r\n00002C\r\n",
         {{1, 8, 15}, {2, 16, 23}},
         "Duplicate serial 2 at line 3 - earlier ignored\r\n" + KeptLine(2, path) +
             "\r\nRecords on file 2\r\n"},
        {"faulty serials are reported and skipped",
         Single,
         "0000A\r\n00000\r\n-0001\r\n00007\r\n",
         {{7, 21, 27}},
         "Faulty serial [0000A] ignored at line 1\r\nFaulty serial [00000] ignored at line 2\r\n"
         "Faulty serial [-0001] ignored at line 3\r\n\r\nRecords on file 1\r\n"},
        {"no serial columns number the records",
         NoSerial,
         "AB\r\n\r\nCD\r\nEF\r\n",
         {{1, 0, 3}, {2, 6, 9}, {3, 10, 13}},
         ""},
        {"a missing required card",
         Cards,
         "0000101aaa\r\n0000103ccc\r\n0000201\r\n0000202\r\n",
         {{1, 0, 23}, {2, 24, 41}},
         "Serial 1 at line 2 is missing card 2\r\n\r\nRecords on file 2\r\n"},
        {"a duplicate card",
         Cards,
         "0000101\r\n0000102\r\n0000101\r\n",
         {{1, 0, 26}},
         "Duplicate card 1 for serial 1 at line 3 - previous ignored\r\n\r\nRecords on file 1\r\n"},
        {"a faulty card",
         Cards,
         "0000101\r\n0000105\r\n00001xx\r\n0000102\r\n",
         {{1, 0, 35}},
         "Faulty card 5 for serial 1 ignored at line 2\r\n"
         "Faulty card 0 for serial 1 ignored at line 3\r\n\r\nRecords on file 1\r\n"},
        {"a second card 2 starts a record",
         Cards,
         "0000101\r\n0000102\r\n0000102\r\n0000101\r\n",
         {{1, 18, 35}},
         "Duplicate serial 1 at line 4 - earlier ignored\r\n\r\nRecords on file 1\r\n"},
        {"only blank lines", Single, "          \r\n   \r\n\r\n", {}, ""},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Use(c.Use);
        EXPECT_EQ(Scan(c.Bytes), 0);
        EXPECT_EQ(Index(), c.Index);
        EXPECT_EQ(Report(), c.Report);
        EXPECT_TRUE(BoxesShown().empty());
        Close();
    }
}

// A station stopped after appending a record's new copy and before
// blanking the old one leaves the serial twice, and so do two stations that
// keyed one serial each.  The scan keeps the later, newer copy, adds the
// older one's lines to the recovery file and blanks it in the data file, so
// no later scan or reader meets it again and nothing is lost.
TEST_F(ScanTest, OlderCopyOfARewrittenRecordIsBlanked) {
    Use(Single);
    const std::string recovery = SerialRecoveryPath(path.c_str());
    EXPECT_EQ(recovery, Folder.File("survey Recovered.asc"));
    FileDelete(recovery.c_str());
    ASSERT_EQ(Scan("00002A\r\n00001B\r\n00002C\r\n"), 0);
    EXPECT_EQ(Index(), (std::vector<Range>{{1, 8, 15}, {2, 16, 23}}));
    EXPECT_EQ(Report(), "Duplicate serial 2 at line 3 - earlier ignored\r\n" + KeptLine(2, path) +
                            "\r\nRecords on file 2\r\n");
    const std::string bytes = FileBytes(path);
    EXPECT_EQ(bytes.substr(0, 8).find_first_not_of(" \r\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.substr(8), "00001B\r\n00002C\r\n");
    EXPECT_EQ(FileBytes(recovery), "00002A\r\n");
    // A second clash adds to the recovery file.
    Close();
    Use(Single);
    ASSERT_EQ(Scan("00007XY\r\n00007Z\r\n"), 0);
    EXPECT_EQ(FileBytes(recovery), "00002A\r\n00007XY\r\n");
    Close();

    // Cards: the range found for the older copy runs to the newer copy's
    // card 2, so it holds the newer card 1; the pair is only reported.
    Use(Cards);
    const std::string cards = "0000101\r\n0000102\r\n0000101\r\n0000102\r\n";
    ASSERT_EQ(Scan(cards), 0);
    EXPECT_EQ(FileBytes(path), cards);
}

// A chunk that another station keeps locked is tried on the record lock's
// schedule; when the operator gives up, the box names the busy bytes and
// the scan fails.
TEST_F(ScanTest, BusyChunkFollowsTheScheduleAndNamesTheBytes) {
    static std::vector<DWORD> waits;
    waits.clear();
    SetLockSleepHook([](DWORD milliseconds) { waits.push_back(milliseconds); });
    Use(Single);
    FileWriteBytes(path, "00001A\r\n");
    HANDLE other = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    ASSERT_TRUE(FileLock(other, 100, 10).Ok());
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(Scan("00001A\r\n"), -1);
    EXPECT_EQ(waits, (std::vector<DWORD>{200, 400, 600, 800, 1000}));
    const std::vector<ShownMessage> shown = MessagesShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Number, 146u);
    EXPECT_NE(shown[0].Inserted.find(path + " (bytes 0 to 350001 in use)"), std::string::npos)
        << shown[0].Inserted;
    FileUnlock(other, 100, 10);
    FileClose(&other);
    SetLockSleepHook(nullptr);
}

TEST_F(ScanTest, CurrentRecordIsTheLastFound) {
    Use(Single);
    ASSERT_EQ(Scan("00005A\r\n00002B\r\n"), 0);
    EXPECT_EQ(record->CurrentRecord.Serial, 2);
    EXPECT_EQ(record->CurrentRecord.Start, 8);
    EXPECT_EQ(record->CurrentElement, 0);
    EXPECT_EQ(record->HighestSerial, 5);
}

// Half of the bytes blank lines left by rewritten records: worth a report
// with mode 1 (more than 10 records, at least 33.3 %), not with mode 2.
TEST_F(ScanTest, WasteDecidesTheReport) {
    std::string bytes;
    for (int i = 1; i <= 20; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%05dABC\r\n", i);
        bytes += line;
        bytes += "        \r\n";
    }
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Use(Single);
        ASSERT_EQ(Scan(bytes, mode), 0);
        EXPECT_EQ(record->SerialCount, 20);
        EXPECT_EQ(Report(), mode == 1 ? "\r\nRecords on file 20\r\n"
                                        "Space wasted (updated/deleted) 50.00%\r\n"
                                      : "");
        Close();
    }
    EXPECT_TRUE(SerialReportWorthKeeping(2, false, 101, 50.0));
    EXPECT_FALSE(SerialReportWorthKeeping(2, false, 100, 99.0));
    EXPECT_FALSE(SerialReportWorthKeeping(1, false, 11, 33.2));
    EXPECT_TRUE(SerialReportWorthKeeping(1, true, 0, 0));
}

TEST_F(ScanTest, RecordsStraddleChunks) {
    // 40,000 records of 12 bytes: chunk boundaries fall inside records.
    Use(Single);
    std::string bytes;
    for (int i = 1; i <= 40000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%05dABCDE\r\n", i);
        bytes += line;
    }
    ASSERT_EQ(Scan(bytes), 0);
    const std::vector<Range> index = Index();
    ASSERT_EQ(index.size(), 40000u);
    for (int i = 0; i < 40000; ++i)
        ASSERT_EQ(index[i], (Range{i + 1, 12 * i, 12 * i + 11}));
    EXPECT_EQ(Report(), "");
}

// A record longer than the usual chunk is read whole.
TEST_F(ScanTest, RecordLongerThanAChunk) {
    Use(Single);
    const std::string longLine = "00001" + std::string(400000, 'x') + "\r\n";
    record->RecordTextLength = static_cast<int>(longLine.size());
    ASSERT_EQ(Scan(longLine + "00002y\r\n"), 0);
    EXPECT_EQ(Index(), (std::vector<Range>{{1, 0, 400006}, {2, 400007, 400014}}));
    EXPECT_EQ(Report(), "");
}

TEST_F(ScanTest, EmptyFile) {
    Use(Single);
    EXPECT_EQ(Scan(""), 0);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{134});
    EXPECT_EQ(record->ReportPath[0], '\0');
}

TEST_F(ScanTest, ColumnBinary) {
    BuildPunchCharTable(TheGlobal);
    Use(Single, false);
    // Each column is a stored pair of two bytes.
    auto binary = [](const char* text) {
        uint16_t codes[10];
        CharsToPunches(text, 10, codes);
        PackBinaryColumns(TheGlobal, codes, 10);
        return std::string(reinterpret_cast<const char*>(codes), 20) + "\r\n";
    };
    ASSERT_EQ(Scan(binary("00012ABCDE") + binary("0A013     ") + binary("00009     ")), 0);
    EXPECT_EQ(Index(), (std::vector<Range>{{9, 44, 65}, {12, 0, 21}}));
    EXPECT_EQ(Report(), "Faulty serial [0A013] ignored at line 2\r\n\r\nRecords on file 2\r\n");
}

// The index block a scan fills: the record's own from an earlier scan, or
// a new one when that is too small.  Whichever it is, the index is the
// file's and the block past it holds zeros.
TEST_F(ScanTest, IndexBlockEarlierOrNew) {
    auto file = [](int records) {
        std::string bytes;
        for (int i = 1; i <= records; ++i) {
            char line[16];
            std::snprintf(line, sizeof line, "%05dABCDE\r\n", i);
            bytes += line;
        }
        return bytes;
    };
    struct Case {
        const char* Name;
        int Earlier; // records of a scan before, 0 for none
        int Records;
    };
    const Case cases[] = {
        {"a new record", 0, 3000},
        {"an earlier, larger index", 3000, 20},
        {"an earlier index too small", 20, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Use(Single);
        if (c.Earlier > 0) {
            ASSERT_EQ(Scan(file(c.Earlier)), 0);
            FileClose(&record->hDataFile);
        }
        ASSERT_EQ(Scan(file(c.Records)), 0);
        const std::vector<Range> index = Index();
        ASSERT_EQ(index.size(), static_cast<size_t>(c.Records));
        for (int i = 0; i < c.Records; ++i)
            ASSERT_EQ(index[i], (Range{i + 1, 12 * i, 12 * i + 11}));
        ASSERT_GE(record->SerialCapacity, c.Records);
        {
            BlockLock<SerialElement> elements(record->hglbSerialMain);
            const SerialElement zero{};
            for (int i = c.Records; i < record->SerialCapacity; ++i) {
                ASSERT_EQ(std::memcmp(&elements[i], &zero, sizeof zero), 0) << i;
            }
        }
        Close();
    }
}

// A report already open takes the scan's lines after an empty line.
TEST_F(ScanTest, AppendsToAnOpenReport) {
    Use(Single);
    const std::string report = Folder.File("report.txt");
    FileWriteBytes(report, "earlier\r\n");
    FileWriteBytes(path, "xxxxx\r\n");
    record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    record->hReportFile =
        FileOpen(report.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, nullptr);
    lstrcpynA(record->ReportPath, report.c_str(), sizeof record->ReportPath);
    ASSERT_EQ(SerialScanMain(nullptr, record, 1), 0);
    EXPECT_TRUE(FileHandleOpen(record->hReportFile)); // still the caller's
    FileClose(&record->hReportFile);
    EXPECT_EQ(FileBytes(report), "earlier\r\n\r\n" + path +
                                     "\r\n\r\n\r\nFaulty serial [xxxxx] ignored at line 1\r\n"
                                     "\r\nRecords on file 0\r\n");
    EXPECT_STREQ(record->ReportPath, report.c_str());
}
// A scan that stops on the way (here a chunk whose lock schedule is spent)
// has not seen the whole file: it blanks nothing and keeps nothing aside,
// even of a serial it found twice.
TEST_F(ScanTest, FailedScanBlanksNothing) {
    SetLockSleepHook([](DWORD) {});
    Use(Single);
    std::string bytes = "00003A\r\n00003B\r\n";
    for (int i = 0; i < 40000; ++i)
        bytes += "        \r\n";
    bytes += "00004C\r\n";
    FileWriteBytes(path, bytes);
    const std::string recovery = SerialRecoveryPath(path.c_str());
    FileDelete(recovery.c_str());
    HANDLE other = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    ASSERT_TRUE(FileLock(other, 360000, 10).Ok()); // in the second chunk
    BoxReplyPush("2");                             // Cancel
    EXPECT_EQ(Scan(bytes), -1);
    EXPECT_EQ(FileBytes(path), bytes);
    EXPECT_EQ(GetFileAttributesA(recovery.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(Report().find("Serial 3: earlier copy left in the file - the scan did not read "
                            "the file to its end\r\n"),
              std::string::npos)
        << Report();
    FileUnlock(other, 360000, 10);
    FileClose(&other);
    SetLockSleepHook(nullptr);
}

// When no report file can be made the scan still builds the index; only
// the report is dropped.  Once the scan failed and the job could not open.
TEST_F(ScanTest, ScanRunsWithoutAReportFile) {
    Use(Single);
    const std::string missing = Folder.File("no such folder");
    lstrcpynA(record->ProjectFolder, missing.c_str(), PathBufferSize);
    std::strcpy(TheGlobal->ProjectFolder, missing.c_str());
    EXPECT_EQ(Scan("00001A\r\n0000XB\r\n00002C\r\n"), 0);
    EXPECT_EQ(Index(), (std::vector<Range>{{1, 0, 7}, {2, 16, 23}}));
    EXPECT_EQ(record->ReportPath[0], '\0');
}
} // namespace
