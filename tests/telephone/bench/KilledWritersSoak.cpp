// A soak of the shared data file: 8 writer stations save into one file
// while this program kills one of them at random moments and starts a
// station in its place.  Each station works on five serials of its slot at
// a time, saving newer versions of them whose texts grow every other
// version (so half of the saves move the record to the end of the file),
// and goes on to a new serial when one has 40 versions.  A new station
// opens the file as the program does, with the serial scan (which blanks
// the earlier copy a killed writer may have left, while the other writers
// save on), and takes up its slot's serials from what it reads back.  At the end every station is
// stopped, one more scan is made, and the file is checked: every serial once, holding the last
// version its stations logged as saved, and no line torn.
// Usage: killed_writers_soak [seconds] [writers]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "dataentry/SerialIndex.h"
#include "project/EntryStorage.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "support/BenchProcess.h"
#include "telephone/TelephoneOperations.h"

int GetEditionCode() {
    return 31;
}

namespace {
constexpr int ActivePerSlot = 5;
constexpr int64_t VersionsPerSerial = 40;
constexpr int64_t SerialsPerSlot = 10000;

const char* Cancel(char*, UINT) {
    return "2";
}

// Serial in columns 1-6, a version in 8-13, a text in 15-194.
DataWindowRecord* Station(const std::string& folder, const std::string& path) {
    const std::string text = "C S 1L6\r\nC L 200\r\n"
                             "Q B\r\nQ [V] Version\r\nT I\r\nL 8L6\r\nQ E\r\n"
                             "Q B\r\nQ [T] Text\r\nT C\r\nL 15L180\r\nQ E\r\nZ \r\n";
    GlobalRecordsZero();
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    ProjectDefaultsSet(TheGlobal);
    BuildPunchCharTable(TheGlobal);
    MFTAllocate(static_cast<int>(text.size()));
    {
        BlockLock<char> data(MFTHandle());
        std::memcpy(data.Get(), text.data(), text.size());
    }
    MasterTextRead(nullptr);
    std::strcpy(TheGlobal->ProjectFolder, folder.c_str());
    DataWindowRecord* record = AllocateDataWindowRecord(nullptr);
    if (SetUpDataWindowRecord(nullptr, record, SetUpDataEntry) != 0)
        std::exit(1);
    lstrcpynA(record->ProjectFolder, folder.c_str(), PathBufferSize);
    lstrcpynA(record->DataPath, path.c_str(), PathBufferSize);
    record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    return record;
}

EntryRecord& EntryNamed(DataWindowRecord* record, const char* name) {
    for (int i = 0; i < record->EntryTableCount; ++i)
        if (std::strcmp(record->pdsAll[i].Name, name) == 0)
            return record->pdsAll[i];
    return record->pdsAll[0];
}

// Texts grow by 9 characters every other version, up to 180.
std::string VersionText(int64_t version) {
    return std::string(static_cast<size_t>(std::min<int64_t>(9 * ((version + 1) / 2), 180)),
                       static_cast<char>('a' + version % 26));
}

// The serial scan as a station opening the file runs it; busy chunks are
// given up (Cancel) and the scan tried again.  The number of earlier
// copies it reported, or -1.
int OpenScan(DataWindowRecord* record) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        record->ReportPath[0] = '\0';
        if (SerialScanMain(nullptr, record, 1) != 0)
            continue;
        int pairs = 0;
        if (record->ReportPath[0] != '\0') {
            HANDLE file =
                FileOpen(record->ReportPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
            std::string text(1 << 16, '\0');
            DWORD got = 0;
            FileReadAt(file, 0, text.data(), static_cast<DWORD>(text.size()), &got);
            FileClose(&file);
            text.resize(got);
            for (size_t at = text.find("earlier ignored"); at != std::string::npos;
                 at = text.find("earlier ignored", at + 1))
                ++pairs;
            DeleteFileA(record->ReportPath);
        }
        return pairs;
    }
    return -1;
}

SerialElement Indexed(DataWindowRecord* record, int64_t serial) {
    SerialElement element{};
    element.Serial = serial;
    element.FileKind = FileKindMain;
    BlockLock<SerialElement> elements(record->hglbSerialMain);
    for (int i = 0; i < record->SerialCount; ++i)
        if (elements[i].Serial == serial)
            element = elements[i];
    element.Locked = 0;
    return element;
}

// The version stored for the element (0 when it has no record yet).
int64_t StoredVersion(DataWindowRecord* record, const SerialElement& element) {
    if (element.End <= 0)
        return 0;
    record->CurrentRecord = element;
    if (ReadRecord(nullptr, record, FileKindMain) != 0)
        return -1;
    DecodeRecord(nullptr, record);
    int64_t number = 0;
    std::memcpy(&number, record->lpValues + EntryNamed(record, "V").ValueOffset, 8);
    return number;
}

// A station of the slot: opens the file, then saves newer versions of its
// serials until the stop file appears.  Each save reported done goes to
// the slot's log as "serial version".
int RunWriter(const std::string& folder, const std::string& path, int slot) {
    DataWindowRecord* record = Station(folder, path);
    SetHostCallbacks(nullptr, Cancel);
    const int pairs = OpenScan(record);
    if (pairs < 0)
        return 2;
    FILE* log = std::fopen((folder + "\\slot" + std::to_string(slot) + ".log").c_str(), "ab");
    std::fprintf(log, "pairs %d\n", pairs);
    std::fflush(log);
    // The slot's serials as the scan found them: those not yet finished
    // are taken up, and new serials follow the highest.
    const int64_t base = slot * SerialsPerSlot;
    std::vector<int64_t> active;
    std::map<int64_t, SerialElement> elements;
    std::map<int64_t, int64_t> versions;
    int64_t next = base + 1;
    std::vector<SerialElement> found;
    {
        BlockLock<SerialElement> index(record->hglbSerialMain);
        for (int i = 0; i < record->SerialCount; ++i)
            if (index[i].Serial > base && index[i].Serial < base + SerialsPerSlot)
                found.push_back(index[i]);
    }
    for (SerialElement element : found) {
        element.Locked = 0;
        const int64_t version = StoredVersion(record, element);
        if (version < 0)
            return 3;
        next = std::max(next, element.Serial + 1);
        if (version >= VersionsPerSerial)
            continue;
        active.push_back(element.Serial);
        elements[element.Serial] = element;
        versions[element.Serial] = version;
    }
    auto fresh = [&] {
        SerialElement element{};
        element.Serial = next++;
        element.FileKind = FileKindMain;
        elements[element.Serial] = element;
        versions[element.Serial] = 0;
        return element.Serial;
    };
    while (active.size() < ActivePerSlot)
        active.push_back(fresh());
    std::mt19937 random(GetTickCount() + static_cast<unsigned>(slot) * 7919u);
    const std::string stop = folder + "\\stop";
    while (GetFileAttributesA(stop.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const size_t pick = random() % active.size();
        const int64_t serial = active[pick];
        const int64_t version = versions[serial] + 1;
        record->CurrentRecord = elements[serial];
        std::memset(record->lpValues, 0, static_cast<size_t>(record->ValuesSize));
        EntryRecord& v = EntryNamed(record, "V");
        EntryRecord& t = EntryNamed(record, "T");
        std::memcpy(record->lpValues + v.ValueOffset, &version, 8);
        std::strcpy(reinterpret_cast<char*>(record->lpValues + t.ValueOffset),
                    VersionText(version).c_str());
        v.State = StateAnswered;
        t.State = StateAnswered;
        EncodeRecord(nullptr, record);
        if (WriteRecord(nullptr, record, FileKindMain, 0) != 0)
            continue;
        elements[serial] = record->CurrentRecord;
        versions[serial] = version;
        std::fprintf(log, "%lld %lld\n", static_cast<long long>(serial),
                     static_cast<long long>(version));
        std::fflush(log);
        if (version >= VersionsPerSerial)
            active[pick] = fresh();
    }
    std::fclose(log);
    return 0;
}

PROCESS_INFORMATION StartWriter(int slot) {
    return bench::StartSelf("--writer " + std::to_string(slot));
}

struct Line {
    int64_t Serial;
    int64_t Version;
};

// The file's records; torn counts lines that are neither blank nor one
// whole record.
std::vector<Line> FileLines(const std::string& path, int* torn) {
    HANDLE file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           OPEN_EXISTING, nullptr);
    int64_t size = 0;
    FileSize(file, &size);
    std::string bytes(static_cast<size_t>(size), '\0');
    DWORD got = 0;
    FileReadAt(file, 0, bytes.data(), static_cast<DWORD>(size), &got);
    FileClose(&file);
    std::vector<Line> lines;
    *torn = 0;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            ++*torn;
            break;
        }
        std::string text = bytes.substr(at, end - at);
        at = end + 1;
        if (text.empty() || text.back() != '\r') {
            ++*torn;
            continue;
        }
        text.pop_back();
        text.erase(text.find_last_not_of(' ') + 1);
        if (text.empty())
            continue;
        const Line line{std::atoll(text.substr(0, 6).c_str()),
                        text.size() >= 13 ? std::atoll(text.substr(7, 6).c_str()) : -1};
        const std::string expected = VersionText(line.Version);
        if (text.size() < 13 || (text.size() > 14 ? text.substr(14) : "") != expected)
            ++*torn;
        else
            lines.push_back(line);
    }
    return lines;
}
} // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = std::string(temp) + "tavir-killed-writers-soak";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string path = folder + "\\shared.asc";
    if (argc > 2 && std::strcmp(argv[1], "--writer") == 0)
        return RunWriter(folder, path, std::atoi(argv[2]));
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int writers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;

    DeleteFileA((folder + "\\stop").c_str());
    HANDLE file = FileOpen(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr);
    FileClose(&file);
    for (int slot = 1; slot <= writers; ++slot)
        DeleteFileA((folder + "\\slot" + std::to_string(slot) + ".log").c_str());

    std::vector<PROCESS_INFORMATION> stations;
    for (int slot = 1; slot <= writers; ++slot)
        stations.push_back(StartWriter(slot));
    // Kills come at random moments: the soak wants them anywhere in a save,
    // so the pauses are random, not a way of waiting for anything.
    std::mt19937 random(GetTickCount());
    int kills = 0;
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (GetTickCount() < end) {
        Sleep(100 + random() % 500);
        const size_t slot = random() % stations.size();
        TerminateProcess(stations[slot].hProcess, 9);
        WaitForSingleObject(stations[slot].hProcess, INFINITE);
        CloseHandle(stations[slot].hProcess);
        CloseHandle(stations[slot].hThread);
        ++kills;
        stations[slot] = StartWriter(static_cast<int>(slot) + 1);
    }
    HANDLE stop = FileOpen((folder + "\\stop").c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr);
    FileClose(&stop);
    int failedStations = 0;
    for (PROCESS_INFORMATION& p : stations) {
        DWORD code = 1;
        if (WaitForSingleObject(p.hProcess, 120000) != WAIT_OBJECT_0)
            TerminateProcess(p.hProcess, 9);
        GetExitCodeProcess(p.hProcess, &code);
        failedStations += code != 0;
        CloseHandle(p.hProcess);
        CloseHandle(p.hThread);
    }

    // What the stations logged: saves, the last version of each serial and
    // the earlier copies their opening scans blanked.
    long long saves = 0, pairsAtOpen = 0;
    std::map<int64_t, int64_t> logged;
    for (int slot = 1; slot <= writers; ++slot) {
        FILE* log = std::fopen((folder + "\\slot" + std::to_string(slot) + ".log").c_str(), "rb");
        if (log == nullptr)
            continue;
        char line[64];
        while (std::fgets(line, sizeof line, log) != nullptr) {
            long long a = 0, b = 0;
            if (std::sscanf(line, "pairs %lld", &a) == 1) {
                pairsAtOpen += a;
            } else if (std::sscanf(line, "%lld %lld", &a, &b) == 2) {
                ++saves;
                logged[a] = std::max<int64_t>(logged[a], b);
            }
        }
        std::fclose(log);
    }

    int torn = 0;
    std::vector<Line> before = FileLines(path, &torn);
    std::map<int64_t, int> copies;
    for (const Line& line : before)
        ++copies[line.Serial];
    int pairsLeft = 0;
    for (const auto& [serial, count] : copies)
        pairsLeft += count - 1;

    DataWindowRecord* record = Station(folder, path);
    SetHostCallbacks(nullptr, Cancel);
    const int finalPairs = OpenScan(record);
    int tornAfter = 0;
    std::vector<Line> after = FileLines(path, &tornAfter);
    std::map<int64_t, int64_t> inFile;
    int twice = 0;
    for (const Line& line : after) {
        if (inFile.count(line.Serial))
            ++twice;
        inFile[line.Serial] = line.Version;
    }
    // A save in flight when its station was killed may be whole in the
    // file without being logged: one version past the log.
    int lost = 0, wrong = 0, inFlight = 0;
    for (const auto& [serial, version] : logged) {
        if (!inFile.count(serial)) {
            ++lost;
            continue;
        }
        const int64_t stored = StoredVersion(record, Indexed(record, serial));
        if (stored != inFile[serial] || (stored != version && stored != version + 1))
            ++wrong;
        inFlight += stored == version + 1;
    }
    int64_t size = 0;
    FileSize(record->hDataFile, &size);
    FileClose(&record->hDataFile);

    std::printf("writers %d, %d s: %lld saves, %d kills, %d stations failed to end\n", writers,
                seconds, saves, kills, failedStations);
    std::printf("earlier copies blanked by opening scans %lld, left at the end %d, blanked by "
                "the final scan %d\n",
                pairsAtOpen, pairsLeft, finalPairs);
    std::printf("serials %zu: lost %d, twice %d, not the last saved version %d (a save in "
                "flight at a kill kept %d); torn lines %d before and %d after the final scan; "
                "file %lld bytes\n",
                logged.size(), lost, twice, wrong, inFlight, torn, tornAfter,
                static_cast<long long>(size));
    const bool sound = lost == 0 && twice == 0 && wrong == 0 && torn == 0 && tornAfter == 0 &&
                       finalPairs >= 0 && failedStations == 0;
    std::printf("%s\n", sound ? "sound" : "FAULTS FOUND");
    return sound ? 0 : 1;
}
