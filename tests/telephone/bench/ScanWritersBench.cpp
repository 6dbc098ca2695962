// How many writing stations the serial scan stands: 1, 2, 4, 8 and 16
// writer processes save records into one data file of 20,000 records (half
// of their saves new records appended at the end, half rewrites of records
// they saved before), while this process scans the file again and again
// with the real lock schedule.  A chunk still locked after the schedule's
// six attempts gives the operator's box, answered Cancel here, and the scan
// fails.  The scan alone, with no writer, is the baseline.
// Usage: scan_writers_bench [scans per count] [most writers]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "support/BenchClock.h"
#include "telephone/TelephoneOperations.h"

// One program plays both parts: started plainly it scans and reports, and started with --writer it
// saves records until told to stop. For each writer count, main writes a fresh data file, starts
// copies of itself as writers, scans the file they are changing, then creates a stop file that
// each writer looks for between saves. Both parts call Station, so they share the questionnaire
// and each holds its own handle on the one data file. All writers must have ended before the next
// round rewrites that file.
int GetEditionCode() {
    return 31;
}

namespace {
using bench::Now;

// Counts in this process only: the writers answer their own boxes in their own memory, and those
// do not reach the table.
int BoxesAnswered = 0;
const char* Cancel(char*, UINT) {
    ++BoxesAnswered;
    return "2";
}

DataWindowRecord* Station(const std::string& folder, const std::string& path) {
    const std::string text = "C S 1L7\r\nC L 80\r\nQ B\r\nQ [TELNUM] Number\r\nT C\r\nL 10L20\r\n"
                             "Q E\r\nZ \r\n";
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
    // Sharing for both reading and writing lets the scanner and all the writers hold the file open
    // at the same time.
    record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    return record;
}

// A writer: saves until its stop file appears.
int RunWriter(const std::string& folder, const std::string& path, int id) {
    DataWindowRecord* record = Station(folder, path);
    SetHostCallbacks(nullptr, Cancel);
    std::mt19937 random(static_cast<unsigned>(id));
    std::vector<SerialElement> saved;
    const std::string stop = folder + "\\stop";
    // Each writer numbers from its own range, clear of the 20,000 serials in the file: writer 1
    // starts at 1100000, writer 16 at 2600000. Ranges stay apart as long as no writer uses more
    // than 100,000 serials.
    int64_t next = 1000000 + static_cast<int64_t>(id) * 100000;
    while (GetFileAttributesA(stop.c_str()) == INVALID_FILE_ATTRIBUTES) {
        SerialElement element{};
        element.FileKind = FileKindMain;
        // The first save is always a new record, as there is nothing to rewrite yet.
        const bool rewrite = !saved.empty() && random() % 2 == 0;
        if (rewrite)
            element = saved[random() % saved.size()];
        else
            element.Serial = next++;
        record->CurrentRecord = element;
        std::memset(record->lpValues, 0, static_cast<size_t>(record->ValuesSize));
        EncodeRecord(nullptr, record);
        // A failed save is not remembered, so it is never picked for a rewrite. Its serial is
        // already used up, and the next new record takes the following one.
        if (WriteRecord(nullptr, record, FileKindMain, 0) != 0)
            continue;
        // The element is copied back from CurrentRecord after the save, not from the local one, so
        // that anything WriteRecord changed there is carried into the next rewrite of that serial.
        if (rewrite) {
            for (SerialElement& e : saved)
                if (e.Serial == record->CurrentRecord.Serial)
                    e = record->CurrentRecord;
        } else {
            saved.push_back(record->CurrentRecord);
        }
    }
    return 0;
}

void WriteRecords(const std::string& path, int count) {
    std::string bytes;
    char line[96];
    for (int serial = 1; serial <= count; ++serial) {
        std::snprintf(line, sizeof line, "%07d  5551%06d  answers %-51s\r\n", serial, serial,
                      "1 2 3 4 5");
        bytes += line;
    }
    // CREATE_ALWAYS drops the records appended in the round before, and share mode 0 makes the
    // open fail while another process still holds the file.
    HANDLE file = FileOpen(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr);
    FileWriteAll(file, bytes.data(), static_cast<DWORD>(bytes.size()));
    FileClose(&file);
}
} // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = std::string(temp) + "tavir-scan-writers-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string path = folder + "\\shared.asc";
    // Tested before the counts are read, since a writer's arguments stand in the same places.
    if (argc > 2 && std::strcmp(argv[1], "--writer") == 0)
        return RunWriter(folder, path, std::atoi(argv[2]));
    const int scans = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int most = argc > 2 ? std::max(1, std::atoi(argv[2])) : 16;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);

    std::printf("writers  scans done  failed  boxes  mean scan ms  records added\n");
    // The count runs 0, 1, 2, 4 and on by doubling while it does not exceed the limit; a limit of
    // 10 ends with 8.
    for (int writers = 0; writers <= most; writers = writers == 0 ? 1 : writers * 2) {
        // A stop file left from the round before would end the new writers at once, so it goes
        // before they start.
        DeleteFileA((folder + "\\stop").c_str());
        WriteRecords(path, 20000);
        std::vector<PROCESS_INFORMATION> children;
        for (int w = 1; w <= writers; ++w) {
            // The quotes keep a program path with spaces as one argument, so that --writer arrives
            // as argv[1].
            std::string command = std::string("\"") + self + "\" --writer " + std::to_string(w);
            STARTUPINFOA startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process{};
            if (CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
                children.push_back(process);
        }
        Sleep(writers > 0 ? 2000 : 0); // the writers start and reach their pace
        DataWindowRecord* record = Station(folder, path);
        SetHostCallbacks(nullptr, Cancel);
        BoxesAnswered = 0;
        int done = 0;
        double took = 0;
        for (int scan = 0; scan < scans; ++scan) {
            record->ReportPath[0] = '\0';
            const double start = Now();
            if (SerialScanMain(nullptr, record, 1) == 0)
                ++done;
            // Failed scans add their time too, lock waits included, and the mean is taken over all
            // scans.
            took += Now() - start;
        }
        int64_t size = 0;
        // The size is read before the stop file appears, so saves made after this point are not in
        // the table.
        FileSize(record->hDataFile, &size);
        FileClose(&record->hDataFile);
        FreeDataWindowRecord(nullptr, record);
        HANDLE stop = FileOpen((folder + "\\stop").c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS,
                               nullptr);
        FileClose(&stop);
        for (PROCESS_INFORMATION& p : children) {
            // A writer that has not ended within 60 seconds is terminated, so that it cannot hold
            // the data file into the next round.
            if (WaitForSingleObject(p.hProcess, 60000) != WAIT_OBJECT_0)
                TerminateProcess(p.hProcess, 9);
            CloseHandle(p.hProcess);
            CloseHandle(p.hThread);
        }
        // Records added come from the file size at 82 bytes each: 1,722,000 bytes make 21,000
        // records, so 1,000 were added.
        std::printf("%7d  %5d of %d  %6d  %5d  %12.1f  %13lld\n", writers, done, scans,
                    scans - done, BoxesAnswered, took / scans * 1000,
                    static_cast<long long>(size / 82 - 20000));
        std::fflush(stdout);
    }
    DeleteFileA(path.c_str());
    DeleteFileA((folder + "\\stop").c_str());
    return 0;
}
