// A writer station killed between appending a record's new copy and
// blanking its old one leaves the serial in the file twice.  Here a real
// writer process is stopped at exactly that moment (it signals from the
// record store's hook and waits) and killed; the next scan must keep the
// later copy, which holds the last saved answers, blank the earlier one and
// say so.  When another station holds the earlier copy's lock at that
// moment, the scan leaves that copy alone and says so instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "project/EntryStorage.h"
#include "project/MemoryBlock.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"
#include "telephone/SerialScan.h"
#include "telephone/TelephoneOperations.h"

namespace {
// Serial in columns 1-5, a version number in 7-12 and a text in 14-33.
const std::string Master = "C S 1L5\nC L 40\n"
                           "Q B\nQ [V] Version\nT I\nL 7L6\nQ E\n"
                           "Q B\nQ [T] Text\nT C\nL 14L20\nQ E\nZ \n";

DataWindowRecord* BuildStation(const std::string& path, const std::string& folder) {
    ProjectStart();
    BuildPunchCharTable(TheGlobal);
    MasterLoad(Crlf(Master));
    std::strcpy(TheGlobal->ProjectFolder, folder.c_str());
    DataWindowRecord* record = AllocateDataWindowRecord(nullptr);
    if (SetUpDataWindowRecord(nullptr, record, SetUpDataEntry) != 0)
        return nullptr;
    lstrcpynA(record->DataPath, path.c_str(), PathBufferSize);
    lstrcpynA(record->ProjectFolder, folder.c_str(), PathBufferSize);
    record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    return FileHandleOpen(record->hDataFile) ? record : nullptr;
}

EntryRecord& EntryNamed(DataWindowRecord* record, const char* name) {
    for (int i = 0; i < record->EntryTableCount; ++i)
        if (std::strcmp(record->pdsAll[i].Name, name) == 0)
            return record->pdsAll[i];
    return record->pdsAll[0];
}

// Version 1 is short; version 2's text is longer, so its save moves the
// record to the end of the file.
std::string VersionText(int version) {
    return version == 1 ? "a" : std::string(20, 'b');
}

int Save(DataWindowRecord* record, const SerialElement& element, int version) {
    record->CurrentRecord = element;
    std::memset(record->lpValues, 0, static_cast<size_t>(record->ValuesSize));
    EntryRecord& v = EntryNamed(record, "V");
    EntryRecord& t = EntryNamed(record, "T");
    const int64_t number = version;
    std::memcpy(record->lpValues + v.ValueOffset, &number, 8);
    std::strcpy(reinterpret_cast<char*>(record->lpValues + t.ValueOffset),
                VersionText(version).c_str());
    v.State = StateAnswered;
    t.State = StateAnswered;
    EncodeRecord(nullptr, record);
    return WriteRecord(nullptr, record, FileKindMain, 0);
}

std::string EventName(const char* what, DWORD owner) {
    return std::string("TavirMovedWriter") + what + std::to_string(owner);
}

// The writer's stop: tells the test it is there and waits to be killed.
DWORD WriterOwner = 0;
void StopBetweenAppendAndBlank(const SerialElement&, const SerialElement&) {
    HANDLE moved = OpenEventA(EVENT_MODIFY_STATE, FALSE, EventName("Moved", WriterOwner).c_str());
    SetEvent(moved);
    Sleep(120000); // only a safety net: the test kills this process long before
    ExitProcess(5);
}

// The writer station: serial 1 saved short, filler blank lines, serial 2,
// then serial 1 saved long, which moves it; the move stops at the hook.
void RunWriter(const std::string& setting) {
    std::istringstream in(setting);
    std::string path, folder;
    long filler = 0;
    std::getline(in, path, '|');
    std::getline(in, folder, '|');
    in >> filler;
    in.ignore();
    in >> WriterOwner;
    DataWindowRecord* record = BuildStation(path, folder);
    if (record == nullptr)
        ExitProcess(3);
    SerialElement first{};
    first.Serial = 1;
    first.FileKind = FileKindMain;
    if (Save(record, first, 1) != 0)
        ExitProcess(4);
    first = record->CurrentRecord;
    if (filler > 0) {
        std::string blank;
        for (long i = 0; i < filler; ++i)
            blank += std::string(38, ' ') + "\r\n";
        int64_t end = 0;
        FileSize(record->hDataFile, &end);
        FileWriteAt(record->hDataFile, end, blank.data(), static_cast<DWORD>(blank.size()));
    }
    SerialElement second{};
    second.Serial = 2;
    second.FileKind = FileKindMain;
    if (Save(record, second, 1) != 0)
        ExitProcess(4);
    SetRecordMovedHook(StopBetweenAppendAndBlank);
    Save(record, first, 2);
    ExitProcess(6); // the hook was not reached
}

// The records of the file, line by line: serial and version of each
// non-blank line, with the line's range.
struct Line {
    int64_t Serial;
    int Version;
    int Start, End;
};
std::vector<Line> FileLines(const std::string& bytes) {
    std::vector<Line> lines;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size() - 1;
        const std::string text = bytes.substr(at, end - at + 1);
        if (text.find_first_not_of(" \r\n") != std::string::npos)
            lines.push_back({std::atoll(text.substr(0, 5).c_str()),
                             std::atoi(text.substr(6, 6).c_str()), static_cast<int>(at),
                             static_cast<int>(end)});
        at = end + 1;
    }
    return lines;
}

class MovedWriterTest : public testing::Test {
  protected:
    void SetUp() override {
        char setting[MAX_PATH * 2];
        if (GetEnvironmentVariableA("TAVIR_MOVED_WRITER", setting, sizeof setting) > 0)
            RunWriter(setting);
        path = folder.File("Shared.asc");
        FileWriteBytes(path, "");
    }
    void TearDown() override {
        SetLockSleepHook(nullptr);
        if (record != nullptr) {
            FileClose(&record->hDataFile);
            FileClose(&record->hReportFile);
            FreeDataWindowRecord(nullptr, record);
        }
    }

    // Starts the writer, waits until it stops between the append and the
    // blanking, and kills it there.
    void KillWriterAfterTheAppend(long fillerLines) {
        const DWORD owner = GetCurrentProcessId();
        HANDLE moved = CreateEventA(nullptr, TRUE, FALSE, EventName("Moved", owner).c_str());
        const std::string value = path + "|" + folder.Path() + "|" + std::to_string(fillerLines) +
                                  "|" + std::to_string(owner);
        std::vector<PROCESS_INFORMATION> writer =
            StationsStart("MovedWriterTest.*", "TAVIR_MOVED_WRITER", value, 1);
        ASSERT_EQ(writer.size(), 1u);
        // Whichever comes first: the writer at its stop, or its early end.
        HANDLE waits[] = {moved, writer[0].hProcess};
        const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, 120000);
        ASSERT_EQ(woken, WAIT_OBJECT_0) << "the writer ended before the append";
        TerminateProcess(writer[0].hProcess, 9);
        EXPECT_EQ(StationWait(writer[0]), 9);
        CloseHandle(moved);

        // Both copies of serial 1 are in the file, whole.
        const std::vector<Line> lines = FileLines(FileBytes(path));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].Serial, 1);
        EXPECT_EQ(lines[0].Version, 1);
        EXPECT_EQ(lines[2].Serial, 1);
        EXPECT_EQ(lines[2].Version, 2);
        older = lines[0];
        newer = lines[2];
    }

    // The scan of the file as a station opening it runs it.
    int Scan() {
        if (record == nullptr) {
            record = BuildStation(path, folder.Path());
            if (record == nullptr)
                return -99;
        }
        FileClose(&record->hReportFile);
        record->ReportPath[0] = '\0';
        BoxesReset();
        return SerialScanMain(nullptr, record, 1);
    }
    std::string Report() const {
        return record->ReportPath[0] != '\0' ? FileBytes(record->ReportPath) : "";
    }
    // The index's range of a serial, or {0, 0}.
    std::pair<int, int> Indexed(int64_t serial) const {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        for (int i = 0; i < record->SerialCount; ++i)
            if (elements[i].Serial == serial)
                return {elements[i].Start, elements[i].End};
        return {0, 0};
    }
    // The version the record store reads for the serial's indexed range.
    int64_t IndexedVersion(int64_t serial) {
        const auto [start, end] = Indexed(serial);
        record->CurrentRecord = SerialElement{serial, {}, start, end, 1, FileKindMain, 0, {}};
        if (ReadRecord(nullptr, record, FileKindMain) != 0)
            return -1;
        DecodeRecord(nullptr, record);
        int64_t number = 0;
        std::memcpy(&number, record->lpValues + EntryNamed(record, "V").ValueOffset, 8);
        return number;
    }
    int Copies(int64_t serial) const {
        int count = 0;
        for (const Line& line : FileLines(FileBytes(path)))
            count += line.Serial == serial;
        return count;
    }

    ScratchFolder folder;
    std::string path;
    DataWindowRecord* record = nullptr;
    Line older{}, newer{};
};

TEST_F(MovedWriterTest, NextScanKeepsTheLaterCopyAndBlanksTheEarlier) {
    KillWriterAfterTheAppend(0);
    ASSERT_FALSE(HasFatalFailure());
    const std::string earlier = FileBytes(path).substr(
        static_cast<size_t>(older.Start), static_cast<size_t>(older.End - older.Start + 1));
    ASSERT_EQ(Scan(), 0);
    EXPECT_EQ(FileBytes(SerialRecoveryPath(path.c_str())), earlier);
    EXPECT_NE(Report().find("Duplicate serial 1 at line 3 - earlier ignored\r\n"),
              std::string::npos)
        << Report();
    EXPECT_EQ(Indexed(1), std::make_pair(newer.Start, newer.End));
    EXPECT_EQ(IndexedVersion(1), 2);
    EXPECT_EQ(Copies(1), 1);
    const std::string bytes = FileBytes(path);
    EXPECT_EQ(bytes
                  .substr(static_cast<size_t>(older.Start),
                          static_cast<size_t>(older.End - older.Start + 1))
                  .find_first_not_of(" \r\n"),
              std::string::npos)
        << bytes;
    EXPECT_TRUE(BoxesShown().empty());

    // A second scan finds the serial once and has nothing to report.
    ASSERT_EQ(Scan(), 0);
    EXPECT_EQ(Report().find("Duplicate"), std::string::npos) << Report();
    EXPECT_EQ(IndexedVersion(1), 2);
}

// The other station: a station whose index still names the earlier copy.
// It holds a lock of bytes in the scan's second chunk until it is told to
// take the earlier copy's record lock instead; then it holds that until it
// is told to end.
TEST_F(MovedWriterTest, EarlierCopyHeldByAnotherStationIsLeftAndReported) {
    char setting[MAX_PATH * 2];
    if (GetEnvironmentVariableA("TAVIR_STALE_STATION", setting, sizeof setting) > 0) {
        std::istringstream in(setting);
        std::string shared;
        long holdStart = 0, start = 0, end = 0;
        DWORD owner = 0;
        std::getline(in, shared, '|');
        char bar;
        in >> holdStart >> bar >> start >> bar >> end >> bar >> owner;
        DataWindowRecord* station = BuildStation(shared, folder.Path());
        if (station == nullptr || !FileLock(station->hDataFile, holdStart, 10).Ok())
            ExitProcess(3);
        HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, EventName("Ready", owner).c_str());
        HANDLE take = OpenEventA(SYNCHRONIZE, FALSE, EventName("Take", owner).c_str());
        HANDLE leave = OpenEventA(SYNCHRONIZE, FALSE, EventName("End", owner).c_str());
        SetEvent(ready);
        if (WaitForSingleObject(take, 120000) != WAIT_OBJECT_0)
            ExitProcess(4);
        SerialElement element{
            1, {}, static_cast<int32_t>(start), static_cast<int32_t>(end), 1, FileKindMain, 0, {}};
        station->Mode = ModeUpdate;
        if (LockDataRecord(nullptr, station, &element, 0) != 0)
            ExitProcess(5);
        FileUnlock(station->hDataFile, holdStart, 10);
        SetEvent(ready);
        WaitForSingleObject(leave, 120000);
        ExitProcess(0);
    }

    // 9,000 blank lines between the two copies put the later one in the
    // scan's second chunk.
    KillWriterAfterTheAppend(9000);
    ASSERT_FALSE(HasFatalFailure());
    const DWORD owner = GetCurrentProcessId();
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, EventName("Ready", owner).c_str());
    HANDLE take = CreateEventA(nullptr, TRUE, FALSE, EventName("Take", owner).c_str());
    HANDLE leave = CreateEventA(nullptr, TRUE, FALSE, EventName("End", owner).c_str());
    const long holdStart = 355000;
    ASSERT_LT(holdStart + 10, newer.Start);
    const std::string value = path + "|" + std::to_string(holdStart) + "|" +
                              std::to_string(older.Start) + "|" + std::to_string(older.End) + "|" +
                              std::to_string(owner);
    std::vector<PROCESS_INFORMATION> station =
        StationsStart("MovedWriterTest.EarlierCopyHeldByAnotherStationIsLeftAndReported",
                      "TAVIR_STALE_STATION", value, 1);
    ASSERT_EQ(station.size(), 1u);
    ASSERT_EQ(WaitForSingleObject(ready, 120000), WAIT_OBJECT_0);

    // The scan's second chunk waits for the station's bytes; at its first
    // wait the station moves its lock to the earlier copy, which the scan
    // has already read.  The waits are not slept out.
    static HANDLE TakeEvent, ReadyEvent;
    static std::vector<DWORD> waits;
    TakeEvent = take;
    ReadyEvent = ready;
    waits.clear();
    SetLockSleepHook([](DWORD milliseconds) {
        waits.push_back(milliseconds);
        if (waits.size() == 1) {
            SetEvent(TakeEvent);
            WaitForSingleObject(ReadyEvent, 120000);
        }
    });
    ASSERT_EQ(Scan(), 0);
    SetLockSleepHook(nullptr);
    // One wait for the chunk, then the earlier copy's whole schedule.
    EXPECT_EQ(waits, (std::vector<DWORD>{200, 200, 400, 600, 800, 1000}));
    const std::string report = Report();
    EXPECT_NE(report.find("Duplicate serial 1 at line 9003 - earlier ignored\r\n"
                          "Serial 1: earlier copy in use at another station - left for a later "
                          "scan\r\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(BoxesShown().empty());
    // Neither copy lost anything; the index has the later one.
    EXPECT_EQ(Indexed(1), std::make_pair(newer.Start, newer.End));
    EXPECT_EQ(IndexedVersion(1), 2);
    EXPECT_EQ(Copies(1), 2);

    // Once the station has let go, the next scan keeps the earlier copy in
    // the recovery file and blanks it.
    SetEvent(leave);
    EXPECT_EQ(StationWait(station[0]), 0);
    ASSERT_EQ(Scan(), 0);
    EXPECT_NE(Report().find("Duplicate serial 1 at line 9003 - earlier ignored\r\n"
                            "Serial 1: earlier copy kept in " +
                            SerialRecoveryPath(path.c_str()) + "\r\n\r\n"),
              std::string::npos)
        << Report();
    EXPECT_EQ(Copies(1), 1);
    EXPECT_EQ(IndexedVersion(1), 2);
    CloseHandle(ready);
    CloseHandle(take);
    CloseHandle(leave);
}
// Two stations key a questionnaire each under the same serial at the same
// time (several processes in one Wine prefix).  The scan keeps the later one
// in the data file and the earlier one, lines whole, in the recovery file
// that its report names: both questionnaires are found afterwards.  Once
// the earlier one was blanked and lost with only a report line.
TEST_F(MovedWriterTest, SerialKeyedAtTwoStationsKeepsBothQuestionnaires) {
    char setting[MAX_PATH * 2];
    if (GetEnvironmentVariableA("TAVIR_CLASH_STATION", setting, sizeof setting) > 0) {
        std::istringstream in(setting);
        std::string shared;
        std::getline(in, shared, '|');
        DataWindowRecord* station = BuildStation(shared, folder.Path());
        if (station == nullptr)
            ExitProcess(3);
        SerialElement element{};
        element.Serial = 5;
        element.FileKind = FileKindMain;
        // Each station's questionnaire is told apart by its process number.
        ExitProcess(Save(station, element, static_cast<int>(GetCurrentProcessId() % 100000)) == 0
                        ? 0
                        : 4);
    }
    std::vector<PROCESS_INFORMATION> stations = StationsStart(
        "MovedWriterTest.SerialKeyedAtTwoStationsKeepsBothQuestionnaires", "TAVIR_CLASH_STATION",
        path + "|", 2);
    ASSERT_EQ(stations.size(), 2u);
    std::vector<int> keyed;
    for (PROCESS_INFORMATION& station : stations) {
        keyed.push_back(static_cast<int>(station.dwProcessId % 100000));
        EXPECT_EQ(StationWait(station), 0);
    }
    const std::vector<Line> both = FileLines(FileBytes(path));
    ASSERT_EQ(both.size(), 2u);
    ASSERT_EQ(Scan(), 0);
    const std::string recovery = SerialRecoveryPath(path.c_str());
    EXPECT_NE(Report().find("Duplicate serial 5 at line 2 - earlier ignored\r\n"
                            "Serial 5: earlier copy kept in " +
                            recovery + "\r\n"),
              std::string::npos)
        << Report();
    EXPECT_EQ(Copies(5), 1);
    const std::vector<Line> kept = FileLines(FileBytes(path));
    const std::vector<Line> recovered = FileLines(FileBytes(recovery));
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].Serial, 5);
    std::vector<int> found = {kept[0].Version, recovered[0].Version};
    std::sort(found.begin(), found.end());
    std::sort(keyed.begin(), keyed.end());
    EXPECT_EQ(found, keyed);
    EXPECT_EQ(recovered[0].Version, both[0].Version) << "the earlier one is kept aside";
    EXPECT_EQ(IndexedVersion(5), both[1].Version);
    EXPECT_TRUE(BoxesShown().empty());
}
} // namespace
