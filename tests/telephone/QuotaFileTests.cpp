// The quota file on real files: reading and rewriting, what the reader did
// not take in, the lock, and stations counting into one cell at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/NumberTexts.h"
#include "dataentry/RecordLocks.h"
#include "project/InputFile.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"
#include "telephone/QuotaFile.h"
#include "telephone/TelephoneOperations.h"

namespace {
std::vector<DWORD> Waits;
void RecordWait(DWORD milliseconds) {
    Waits.push_back(milliseconds);
}

const char* const Header = "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected"
                           ",Finished,Finished %,Progress,Progress %\r\n";

// Q1 is single-coded with three responses; QI is a number.
void LoadQuestionnaire() {
    ProjectStart();
    MasterLoad(Crlf("Q B\nQ [Q1] Sex\nT S\nL 20L0\nR A\nR B\nR C\nQ E\n"
                    "Q B\nQ [QI] Age\nT I\nL 10L4\nQ E\nZ \n"));
}

class QuotaTest : public testing::Test {
  protected:
    void SetUp() override {
        LoadQuestionnaire();
        Waits.clear();
        SetLockSleepHook(RecordWait);
        BoxesReset();
        InputSettingsInit(&quota);
        path = Folder.File("survey Quota.csv");
        lstrcpynA(quota.QuotaFilePath, path.c_str(), PathBufferSize);
    }
    void TearDown() override {
        SetLockSleepHook(nullptr);
        FileFailWriteAfter(-1, 0);
        QuotaLinesFree(&quota);
        QuotaFileClose(nullptr, &quota, 0);
    }
    void Start(const std::string& text) {
        FileWriteBytes(path, text);
        ASSERT_EQ(QuotaFileOpen(nullptr, &quota, 0, 1), 0);
    }
    int Read() {
        BoxesReset();
        return QuotaFileRead(nullptr, &quota, 0);
    }
    ScratchFolder Folder;
    std::string path;
    InputSettingsRecord quota;
};

TEST_F(QuotaTest, ReadsAndRewritesLines) {
    Start("QUOTA v2,whatever\r\n"
          "YES,\"Q1\",1,\"Men\",10,6,1,2,80,1,50\r\n"
          " all , Q1 ,2,\"All \"\"women\"\" here\",,,,,,,\r\n"
          "none,\"q1\",3,Other,5,0,7,0,,0,\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_TRUE(MessageNumbersShown().empty());
    ASSERT_EQ(quota.QuotaLineCount, 3);
    const QuotaLine* lines = QuotaLinesOf(&quota);
    EXPECT_EQ(lines[0].State, QuotaTarget);
    EXPECT_EQ(lines[0].Code, 1);
    EXPECT_EQ(lines[0].Wanted, 10);
    EXPECT_EQ(lines[0].Saved, 6);
    EXPECT_EQ(lines[0].Rejected, 1);
    EXPECT_EQ(lines[0].Finished, 2);
    EXPECT_EQ(lines[0].FinishedPercent, 80);
    EXPECT_EQ(lines[0].Progress, 1);
    EXPECT_EQ(lines[0].ProgressPercent, 50);
    EXPECT_EQ(QuotaExpectedTotal(lines[0]), 6 + (50 * 1 + 80 * 2) / 100);
    EXPECT_EQ(lines[1].State, QuotaAll);
    EXPECT_STREQ(lines[1].EntryName, "Q1");
    EXPECT_EQ(lines[1].Wanted, MissingInt32);
    EXPECT_EQ(lines[1].Saved, 0);
    EXPECT_EQ(lines[1].Progress, 0);
    EXPECT_EQ(lines[1].FinishedPercent, 0);
    EXPECT_EQ(lines[2].State, QuotaNone);
    EXPECT_EQ(lines[2].Rejected, 7);

    ASSERT_EQ(QuotaFileWrite(nullptr, &quota), 0);
    const std::string written = FileBytes(path);
    EXPECT_EQ(written, std::string(Header) + "TARGET,\"Q1\",1,\"Men\",10,6,1,2,80,1,50\r\n"
                                             "ALL,\"Q1\",2,\"All \"\"women\"\" here\",,0,0,0,0,0,0\r\n"
                                             "NONE,\"q1\",3,\"Other\",5,0,7,0,0,0,0\r\n");
    // What was written reads back the same.
    QuotaLinesFree(&quota);
    ASSERT_EQ(Read(), 0);
    ASSERT_EQ(QuotaFileWrite(nullptr, &quota), 0);
    EXPECT_EQ(FileBytes(path), written);
}

TEST_F(QuotaTest, ReaderRefusals) {
    struct Case {
        const char* Name;
        std::string Text;
        int Result;
        std::vector<unsigned> Messages;
        int Lines;
    };
    const Case cases[] = {
        {"empty file", "", -1, {134}, 0},
        {"header only", Header, -1, {134}, 0},
        {"other header still read", "Quotas\r\nALL,Q1,1,x,1,0,0,0,0,0,0\r\n", 0, {138}, 1},
        {"unknown entry", std::string(Header) + "ALL,Q9,1,x,1,0,0,0,0,0,0\r\n", 0, {113}, 0},
        {"not single-coded", std::string(Header) + "ALL,QI,1,x,1,0,0,0,0,0,0\r\n", 0, {113}, 0},
        {"code out of range", std::string(Header) + "ALL,Q1,4,x,1,0,0,0,0,0,0\r\n", 0, {113}, 0},
        {"missing code", std::string(Header) + "ALL,Q1,,x,1,0,0,0,0,0,0\r\n", 0, {113}, 0},
        {"padding blank lines",
         std::string(Header) + "ALL,Q1,1,x,1,0,0,0,0,0,0\r\n \r\n\r\n",
         0,
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QuotaFileClose(nullptr, &quota, 0);
        QuotaLinesFree(&quota);
        Start(c.Text);
        EXPECT_EQ(Read(), c.Result);
        EXPECT_EQ(MessageNumbersShown(), c.Messages);
        EXPECT_EQ(quota.QuotaLineCount, c.Lines);
    }
}

// A file the reader did not take in whole is not written over: the
// writer says so and the file keeps every byte.  Once the lines written
// back dropped the first cell of a file without its header, lost a Wanted
// count to an unbalanced quote and cut a long description.
TEST_F(QuotaTest, FileNotReadWholeIsNotRewritten) {
    const std::string cell = "TARGET,\"Q1\",1,\"a\",5,1,0,0,0,0,0\r\n";
    struct Case {
        const char* Name;
        std::string Text;
        int ReadResult;
        std::vector<unsigned> ReadMessages;
    };
    const Case cases[] = {
        {"no header: the first line is a cell", cell + cell, 0, {138}},
        {"faulty line and lines after it",
         std::string(Header) + cell + "ALL,Q9,1,\"gone\",1,0,0,0,0,0,0\r\n" + cell, 0, {113}},
        {"last line without its end", std::string(Header) + cell + "ALL,Q1", 0, {}},
        {"unbalanced quote", std::string(Header) + "TARGET,Q1,1,\"open,10,2,0,0,0,0,0\r\n", 0,
         {113}},
        {"description over 500 characters",
         std::string(Header) + "ALL,Q1,1,\"" + std::string(501, 'd') + "\",5,0,0,0,0,0,0\r\n", 0,
         {113}},
        {"a count that is not a number", std::string(Header) + "ALL,Q1,1,x,5,12x,0,0,0,0,0\r\n", 0,
         {}},
        {"a field after the eleventh", std::string(Header) + "ALL,Q1,1,x,5,0,0,0,0,0,0,more\r\n", 0,
         {}},
        {"read failed: header only", Header, -1, {134}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QuotaFileClose(nullptr, &quota, 0);
        Start(c.Text);
        EXPECT_EQ(Read(), c.ReadResult);
        EXPECT_EQ(MessageNumbersShown(), c.ReadMessages);
        BoxesReset();
        EXPECT_EQ(QuotaFileWrite(nullptr, &quota), -1);
        EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{920});
        EXPECT_EQ(FileBytes(path), c.Text);
    }
}

// What the reader takes in is written back as it was.
TEST_F(QuotaTest, FileReadWholeIsWrittenBackUnchanged) {
    const std::string cases[] = {
        "ALL,\"Q1\",1,\"Say \"\"yes\"\" now\",5,0,0,0,0,0,0\r\n",
        "TARGET,\"Q1\",2,\"" + std::string(500, 'd') + "\",5,1,0,0,0,0,0\r\n",
        "NONE,\"Q1\",3,\"\"\"\"\"\",,0,0,0,0,0,0\r\n",
    };
    for (const std::string& line : cases) {
        SCOPED_TRACE(line.substr(0, 40));
        QuotaFileClose(nullptr, &quota, 0);
        Start(std::string(Header) + line);
        ASSERT_EQ(Read(), 0);
        ASSERT_EQ(quota.QuotaLineCount, 1);
        ASSERT_EQ(QuotaFileWrite(nullptr, &quota), 0);
        EXPECT_EQ(FileBytes(path), std::string(Header) + line);
    }
    // The blank end of a shorter rewrite that was stopped is no lost line.
    QuotaFileClose(nullptr, &quota, 0);
    Start(std::string(Header) + cases[0] + "\r\n\r\n ");
    ASSERT_EQ(Read(), 0);
    ASSERT_EQ(QuotaFileWrite(nullptr, &quota), 0);
    EXPECT_EQ(FileBytes(path), std::string(Header) + cases[0]);
}

// A shorter text leaves no stale tail; a cancelled write puts the text read
// back.
TEST_F(QuotaTest, ShorterAndCancelledRewrites) {
    const std::string before =
        std::string(Header) + "TARGET,\"Q1\",1,\"a long description\",900000,123456,77,0,0,0,0\r\n";
    Start(before);
    ASSERT_EQ(Read(), 0);
    QuotaLine& line = QuotaLinesOf(&quota)[0];
    line.Saved = 1;
    line.Rejected = 0;
    std::strcpy(line.Text, "a");
    ASSERT_EQ(QuotaFileWrite(nullptr, &quota), 0);
    const std::string after = std::string(Header) + "TARGET,\"Q1\",1,\"a\",900000,1,0,0,0,0,0\r\n";
    EXPECT_EQ(FileBytes(path), after);

    line.Saved = 99;
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(QuotaFileWrite(nullptr, &quota), -1);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{137});
    EXPECT_EQ(FileBytes(path), before);
}

// Written for a CSV reader outside the program: with TAVIR_QUOTA_CSV_FOLDER
// set the file goes there (quota-csv-check.sh reads it).
TEST_F(QuotaTest, WritesAFileThatCsvReadersRead) {
    char folder[MAX_PATH];
    if (GetEnvironmentVariableA("TAVIR_QUOTA_CSV_FOLDER", folder, sizeof folder) > 0) {
        path = std::string(folder) + "\\written Quota.csv";
        lstrcpynA(quota.QuotaFilePath, path.c_str(), PathBufferSize);
    }
    Start(std::string(Header) + "TARGET,Q1,1,\"Men, 18-34\",10,6,1,2,80,1,50\r\n"
                                "ALL,Q1,2,\"Say \"\"yes\"\" now\",,0,0,0,0,0,0\r\n");
    ASSERT_EQ(Read(), 0);
    ASSERT_EQ(QuotaFileWrite(nullptr, &quota), 0);
    EXPECT_EQ(quota.QuotaLineCount, 2);
}

TEST_F(QuotaTest, CountsSumInSixtyFourBits) {
    QuotaLine line{};
    line.Saved = 999999999;
    line.Finished = 999999999;
    line.FinishedPercent = 999;
    line.Progress = MissingInt32;
    line.ProgressPercent = 999;
    EXPECT_EQ(QuotaExpectedTotal(line), 999999999LL + 999LL * 999999999LL / 100);
}

// Held elsewhere: two series of six attempts with a reopen between them,
// then the operator is asked.
TEST_F(QuotaTest, LockHeldElsewhere) {
    Start(std::string(Header) + "ALL,Q1,1,x,1,0,0,0,0,0,0\r\n");
    HANDLE other = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    ASSERT_TRUE(FileLock(other, 999, 1).Ok());
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(QuotaFileLock(nullptr, &quota), -1);
    const std::vector<DWORD> series{0, 200, 400, 600, 800};
    std::vector<DWORD> twice = series;
    twice.insert(twice.end(), series.begin(), series.end());
    EXPECT_EQ(Waits, twice);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{146});
    FileUnlock(other, 999, 1);
    FileClose(&other);
    EXPECT_EQ(QuotaFileLock(nullptr, &quota), 0);
    EXPECT_EQ(QuotaFileUnlock(nullptr, &quota), 0);
}

// ---- Stations in one Wine prefix ----------------------------------------------
// Each station counts interviews into one TARGET cell: Saved while it is
// below Wanted, else Rejected.  Its exit code is the number it saved.
constexpr int StationCount = 3;
constexpr int StationTries = 12;
constexpr int CellWanted = 20;

int StationRun(const char* shared) {
    LoadQuestionnaire();
    InputSettingsRecord quota;
    InputSettingsInit(&quota);
    lstrcpynA(quota.QuotaFilePath, shared, PathBufferSize);
    if (QuotaFileOpen(nullptr, &quota, 0, 1) != 0)
        return 100;
    int saved = 0;
    for (int i = 0; i < StationTries; ++i) {
        if (QuotaFileLock(nullptr, &quota) != 0 || QuotaFileRead(nullptr, &quota, 0) != 0)
            return 101;
        QuotaLine& line = QuotaLinesOf(&quota)[0];
        if (line.Saved < line.Wanted) {
            ++line.Saved;
            ++saved;
        } else {
            ++line.Rejected;
        }
        if (QuotaFileWrite(nullptr, &quota) != 0)
            return 102;
        QuotaLinesFree(&quota);
        QuotaFileUnlock(nullptr, &quota);
    }
    QuotaFileClose(nullptr, &quota, 1);
    return saved;
}

TEST(QuotaStations, CountIntoOneCell) {
    char shared[MAX_PATH];
    if (GetEnvironmentVariableA("TAVIR_QUOTA_STATION", shared, sizeof shared) > 0)
        ExitProcess(static_cast<UINT>(StationRun(shared)));
    LoadQuestionnaire();
    ScratchFolder folder;
    const std::string path = folder.File("shared Quota.csv");
    FileWriteBytes(path, std::string(Header) + "TARGET,\"Q1\",1,\"cell\",20,0,0,0,0,0,0\r\n");
    std::vector<PROCESS_INFORMATION> stations =
        StationsStart("QuotaStations.CountIntoOneCell", "TAVIR_QUOTA_STATION", path, StationCount);
    ASSERT_EQ(stations.size(), static_cast<size_t>(StationCount));
    int savedByStations = 0;
    for (PROCESS_INFORMATION& station : stations) {
        const long code = StationWait(station);
        EXPECT_GE(code, 0);
        EXPECT_LE(code, StationTries);
        savedByStations += static_cast<int>(code);
    }
    EXPECT_EQ(savedByStations, CellWanted);
    EXPECT_EQ(FileBytes(path),
              std::string(Header) + "TARGET,\"Q1\",1,\"cell\",20,20,16,0,0,0,0\r\n");
}
} // namespace

namespace {
// One station is killed at a random moment, perhaps in the middle of a
// rewrite: the file still reads back whole, with one cell whose counts are
// those of a finished rewrite (none lost by the stations that lived, Saved
// never past Wanted).
TEST(QuotaStations, KilledStationLeavesAWholeFile) {
    LoadQuestionnaire();
    ScratchFolder folder;
    const std::string path = folder.File("shared Quota.csv");
    FileWriteBytes(path, std::string(Header) + "TARGET,\"Q1\",1,\"cell\",20,0,0,0,0,0,0\r\n");
    std::vector<PROCESS_INFORMATION> stations =
        StationsStart("QuotaStations.CountIntoOneCell", "TAVIR_QUOTA_STATION", path, StationCount);
    ASSERT_EQ(stations.size(), static_cast<size_t>(StationCount));
    Sleep(GetTickCount() % 400 + 100);
    TerminateProcess(stations.back().hProcess, 99);
    int counted = 0;
    for (PROCESS_INFORMATION& station : stations) {
        const bool killed = &station == &stations.back();
        const long code = StationWait(station);
        if (!killed) {
            EXPECT_GE(code, 0);
            counted += StationTries;
        }
    }
    InputSettingsRecord quota;
    InputSettingsInit(&quota);
    lstrcpynA(quota.QuotaFilePath, path.c_str(), PathBufferSize);
    ASSERT_EQ(QuotaFileOpen(nullptr, &quota, 0, 1), 0);
    BoxesReset();
    ASSERT_EQ(QuotaFileRead(nullptr, &quota, 0), 0);
    EXPECT_TRUE(MessageNumbersShown().empty());
    ASSERT_EQ(quota.QuotaLineCount, 1);
    const QuotaLine& line = QuotaLinesOf(&quota)[0];
    EXPECT_LE(line.Saved, line.Wanted);
    EXPECT_GE(line.Saved + line.Rejected, counted);
    EXPECT_LE(line.Saved + line.Rejected, counted + StationTries);
    // Nothing but the header and the cell: no stale tail (a station killed
    // between its write and the cut leaves only the blank padding).
    const std::string text = FileBytes(path);
    const size_t end = text.find("\r\n", text.find("TARGET")) + 2;
    EXPECT_EQ(text.find_first_not_of(" \r\n", end), std::string::npos) << text;
    QuotaLinesFree(&quota);
    QuotaFileClose(nullptr, &quota, 0);
}
// A description longer than a line keeps refuses that line alone: the cells
// after it are read (the file, not read whole, is still not written over).
// Once such a line ended the reading and every later cell went unread.
TEST_F(QuotaTest, OverlongDescriptionStopsOnlyItsOwnLine) {
    Start(std::string(Header) + "TARGET,\"Q1\",1,\"a\",5,1,0,0,0,0,0\r\n" +
          "TARGET,\"Q1\",2,\"" + std::string(501, 'd') + "\",5,0,0,0,0,0,0\r\n" +
          "TARGET,\"Q1\",3,\"c\",7,2,0,0,0,0,0\r\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{113});
    ASSERT_EQ(quota.QuotaLineCount, 2);
    EXPECT_EQ(QuotaLinesOf(&quota)[0].Code, 1);
    EXPECT_EQ(QuotaLinesOf(&quota)[1].Code, 3);
    EXPECT_EQ(QuotaLinesOf(&quota)[1].Wanted, 7);
}

// A quota file bigger than memory or one read can take: message 102 with
// its label, the lock given back, no lines; once the allocation's failure
// escaped as an exception and ended the program.
TEST_F(QuotaTest, FileTooBigForMemoryGivesMessage102) {
    Start(Header);
    HANDLE file = FileOpen(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           OPEN_EXISTING, nullptr);
    ASSERT_TRUE(FileHandleOpen(file));
    ASSERT_TRUE(FileSeek(file, INT64_C(5) << 30, FILE_BEGIN).Ok());
    ASSERT_TRUE(FileTruncateHere(file).Ok()); // a sparse file of 5 GB
    FileClose(&file);
    ASSERT_EQ(QuotaFileLock(nullptr, &quota), 0);
    BoxesReset();
    EXPECT_EQ(QuotaFileRead(nullptr, &quota, 1), -1);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{102});
    ASSERT_FALSE(BoxesShown().empty());
    EXPECT_NE(BoxesShown()[0].Text.find("Quota file area"), std::string::npos);
    EXPECT_EQ(quota.QuotaLineCount, 0);
    // Unlocked after the failure: another handle can lock it.
    HANDLE other = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    EXPECT_TRUE(FileLock(other, 0, 1000).Ok());
    FileClose(&other);
    QuotaFileClose(nullptr, &quota, 0);
    FileDelete(path.c_str());
}
} // namespace
