// Stations of a job that remembers its serials (the interviewer gives each
// new record's serial, and every station proposes the serial after the
// highest on file) save new records into one data file at once.  Each
// station is a process of its own in this Wine prefix, so the byte-range
// locks of the record store bind them as they bind the stations of a
// network.  All of them propose the same serial again and again; whatever
// the timing, the data file must hold each serial once and every record
// that a station was told it saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "dataentry/SerialIndex.h"
#include "project/EntryStorage.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"
#include "telephone/SerialScan.h"
#include "telephone/StartBox.h"
#include "telephone/TelephoneOperations.h"

namespace {
// Serial in columns 1-5, the station in 7-8, the station's save number in
// 10-15, and a text of the station's length in 17-56, so that records of
// different stations differ in length.
const std::string Master = "C S 1L5\nC L 60\n"
                           "Q B\nQ [S] Station\nT I\nL 7L2\nQ E\n"
                           "Q B\nQ [N] Save\nT I\nL 10L6\nQ E\n"
                           "Q B\nQ [T] Text\nT C\nL 17L40\nQ E\nZ \n";
constexpr int Stations = 4;
constexpr int SavesEach = 60;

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

void SetNumber(DataWindowRecord* record, const char* name, int64_t value) {
    EntryRecord& entry = EntryNamed(record, name);
    std::memcpy(record->lpValues + entry.ValueOffset, &value, 8);
    entry.State = StateAnswered;
}

std::string GoEvent(DWORD owner) {
    return "TavirNewSerialGo" + std::to_string(owner);
}

// One station: waits for the start, then saves its records one by one,
// as the save check does.  A record is begun under the serial after the
// highest that its serial index knows (brought up to date when the file
// has grown); when it is saved, the index is brought up to date again and
// a serial now on file is passed over; then, a moment later (the save's
// own steps), the record is written, and a serial refused at the write
// (another station appended it in between) is passed over as well.  Its
// log has one line per record saved, "save serial", and the number of
// serials refused at the write.
void RunStation(const std::string& setting) {
    std::istringstream in(setting);
    std::string path, folder;
    int station = 0;
    DWORD owner = 0;
    std::getline(in, path, '|');
    std::getline(in, folder, '|');
    in >> station;
    in.ignore();
    in >> owner;
    DataWindowRecord* record = BuildStation(path, folder);
    if (record == nullptr)
        ExitProcess(3);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, GoEvent(owner).c_str());
    if (go == nullptr || WaitForSingleObject(go, 60000) != WAIT_OBJECT_0)
        ExitProcess(4);
    std::srand(static_cast<unsigned>(GetCurrentProcessId()));
    std::string log;
    int refused = 0;
    for (int save = 0; save < SavesEach;) {
        SerialIndexRefresh(nullptr, record);
        const int64_t serial = record->HighestSerial + 1;
        Sleep(static_cast<DWORD>(std::rand() % 3)); // the interview
        SerialIndexRefresh(nullptr, record);
        if (SerialFindMain(nullptr, record, serial, -1) >= 0)
            continue;
        SerialElement element{};
        element.Serial = serial;
        record->CurrentRecord = element;
        std::memset(record->lpValues, 0, static_cast<size_t>(record->ValuesSize));
        SetNumber(record, "S", station);
        SetNumber(record, "N", save);
        EntryRecord& text = EntryNamed(record, "T");
        std::memset(record->lpValues + text.ValueOffset, 'a' + station,
                    static_cast<size_t>(station * 9));
        text.State = StateAnswered;
        EncodeRecord(nullptr, record);
        Sleep(static_cast<DWORD>(std::rand() % 4)); // the save's steps before the write
        const int written = WriteNewRecord(nullptr, record, 0);
        if (written == WriteSerialOnFile) {
            ++refused;
            continue;
        }
        if (written != 0)
            ExitProcess(5);
        if (SerialInsertMain(nullptr, record) != 0)
            ExitProcess(6);
        log += std::to_string(save) + " " + std::to_string(record->CurrentRecord.Serial) + "\n";
        ++save;
    }
    log += "refused " + std::to_string(refused) + "\n";
    for (const RecordedBox& box : BoxesShown())
        log += "box " + box.Text + "\n";
    FileWriteBytes(path + "." + std::to_string(station) + ".log", log);
    ExitProcess(0);
}

// A data file line: serial, station and save number; a blank line has
// serial 0.
struct Line {
    int64_t Serial;
    int Station;
    int Save;
};
std::vector<Line> FileLines(const std::string& bytes) {
    std::vector<Line> lines;
    std::istringstream in(bytes);
    std::string text;
    while (std::getline(in, text)) {
        if (text.find_first_not_of(" \r") == std::string::npos)
            continue;
        text.resize(std::max<size_t>(text.size(), 16), ' ');
        lines.push_back({std::atoll(text.substr(0, 5).c_str()),
                         std::atoi(text.substr(6, 2).c_str()),
                         std::atoi(text.substr(9, 6).c_str())});
    }
    return lines;
}

TEST(NewSerialStations, StationsProposingOneSerialStoreEachSerialOnceAndLoseNoRecord) {
    char setting[MAX_PATH * 2];
    if (GetEnvironmentVariableA("TAVIR_NEW_SERIAL_STATION", setting, sizeof setting) > 0)
        RunStation(setting);

    ScratchFolder folder;
    const std::string path = folder.File("Shared.asc");
    // One record on file, so that every station's first scan has work.
    FileWriteBytes(path, "00001 00000000\r\n");
    const DWORD owner = GetCurrentProcessId();
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, GoEvent(owner).c_str());
    std::vector<PROCESS_INFORMATION> stations;
    for (int s = 1; s <= Stations; ++s) {
        std::vector<PROCESS_INFORMATION> one = StationsStart(
            "NewSerialStations.StationsProposingOneSerialStoreEachSerialOnceAndLoseNoRecord",
            "TAVIR_NEW_SERIAL_STATION",
            path + "|" + folder.Path() + "|" + std::to_string(s) + "|" + std::to_string(owner), 1);
        ASSERT_EQ(one.size(), 1u);
        stations.push_back(one[0]);
    }
    SetEvent(go);
    for (PROCESS_INFORMATION& station : stations)
        EXPECT_EQ(StationWait(station), 0);
    CloseHandle(go);

    // What each station was told it saved, and what the file holds.
    std::map<std::pair<int, int>, int64_t> told;
    int refused = 0;
    for (int s = 1; s <= Stations; ++s) {
        const std::string log = FileBytes(path + "." + std::to_string(s) + ".log");
        std::istringstream in(log);
        std::string word;
        while (in >> word) {
            if (word == "refused") {
                int count = 0;
                in >> count;
                refused += count;
            } else if (word == "box") {
                std::string rest;
                std::getline(in, rest);
                ADD_FAILURE() << "station " << s << " showed a box:" << rest;
            } else {
                int64_t serial = 0;
                in >> serial;
                told[{s, std::atoi(word.c_str())}] = serial;
            }
        }
    }
    EXPECT_EQ(told.size(), static_cast<size_t>(Stations * SavesEach));

    std::set<int64_t> serials;
    std::map<std::pair<int, int>, int64_t> stored;
    for (const Line& line : FileLines(FileBytes(path))) {
        EXPECT_TRUE(serials.insert(line.Serial).second) << "serial " << line.Serial << " twice";
        if (line.Serial != 1) {
            EXPECT_TRUE(stored.emplace(std::make_pair(line.Station, line.Save), line.Serial).second)
                << "station " << line.Station << " save " << line.Save << " twice";
        }
    }
    EXPECT_EQ(stored, told);
    EXPECT_EQ(serials.size(), static_cast<size_t>(Stations * SavesEach + 1));
    // Every proposal was the serial after the highest: the records take up
    // the serials from 2 without a gap.
    if (!serials.empty()) {
        EXPECT_EQ(*serials.rbegin(), Stations * SavesEach + 1);
    }
    std::printf("%d saves by %d stations; %d proposals refused at the write\n",
                Stations * SavesEach, Stations, refused);
}
} // namespace
