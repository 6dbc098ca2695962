// The serial scan against a plain baseline in the same program: a chunked
// read of the same file that only counts its line ends.  Data files of a
// quarter, a half and a whole million 80-column records, in serial order
// and shuffled; the scan grows linearly when the ratio stays the same.
// Then full scans of partial files of 50,000 and 100,000 slots.
// Usage: serial_scan_bench [records]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/PunchCodes.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "support/BenchClock.h"
#include "telephone/PartialFile.h"
#include "telephone/TelephoneOperations.h"

// Prints one table row for every pairing of file size and record order, then one for each partial
// file size. Station builds a single data window record from a questionnaire held in memory, and
// that record serves every scan, its data file handle being opened and closed around each one.
// WriteRecords makes each file before it is read, and it asks for exclusive access, so the handles
// of one file must be closed before it is written anew or deleted. Each time shown is the least of
// three rounds.
int GetEditionCode() {
    return 31;
}

namespace {
using bench::Now;

// GetTempPathA ends its path with a backslash, so the name is appended directly. When the folder
// is left from an earlier run, CreateDirectoryA fails and the path still serves.
std::string Folder() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + "tavir-scan-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// The caller owns the returned record and gives it back with FreeDataWindowRecord. The global
// records are zeroed first, before the fields that the later steps rely on are filled in.
DataWindowRecord* Station(const std::string& folder) {
    const std::string text = "C S 1L7\r\nC L 80\r\nQ B\r\nQ [TELNUM] Number\r\nT C\r\nL 10L20\r\n"
                             "Q E\r\nZ \r\n";
    GlobalRecordsZero();
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    ProjectDefaultsSet(TheGlobal);
    BuildPunchCharTable(TheGlobal);
    MFTAllocate(static_cast<int>(text.size()));
    {
        // The inner scope ends the lock before MasterTextRead works on the block. The text is
        // copied without its terminating zero, matching the size asked for.
        BlockLock<char> data(MFTHandle());
        std::memcpy(data.Get(), text.data(), text.size());
    }
    MasterTextRead(nullptr);
    std::strcpy(TheGlobal->ProjectFolder, folder.c_str());
    DataWindowRecord* record = AllocateDataWindowRecord(nullptr);
    if (SetUpDataWindowRecord(nullptr, record, SetUpDataEntry) != 0) {
        std::printf("the questionnaire cannot be built\n");
        std::exit(1);
    }
    lstrcpynA(record->ProjectFolder, folder.c_str(), PathBufferSize);
    return record;
}

// Serials run from 1 to count without gaps or repeats. The shuffle has a fixed seed, so repeated
// runs of the same program scan the same order.
void WriteRecords(const std::string& path, int count, bool shuffled) {
    std::vector<int> serials(static_cast<size_t>(count));
    std::iota(serials.begin(), serials.end(), 1);
    if (shuffled)
        std::shuffle(serials.begin(), serials.end(), std::mt19937(7));
    std::string bytes;
    bytes.reserve(static_cast<size_t>(count) * 82);
    char line[96];
    for (int serial : serials) {
        // A record is 7 + 2 + 10 + 2 + 8 + 51 = 80 columns and CR LF, hence the 82 bytes reserved
        // for each. The serial fills columns 1 to 7 and the number starts at column 10, as
        // Station's questionnaire lays down. The remainder keeps six digits: serial 1000000 gives
        // 000000, where seven digits would widen the record.
        std::snprintf(line, sizeof line, "%07d  5551%06d  answers %-51s\r\n", serial,
                      serial % 1000000, "1 2 3 4 5");
        bytes += line;
    }
    HANDLE file = FileOpen(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr);
    FileWriteAll(file, bytes.data(), static_cast<DWORD>(bytes.size()));
    FileClose(&file);
}

// Reads the file in chunks of the scan's size and counts its line ends.
double Baseline(const std::string& path, int64_t* lines) {
    const double start = Now();
    HANDLE file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           OPEN_EXISTING, nullptr);
    std::vector<char> buffer(350002);
    int64_t offset = 0;
    *lines = 0;
    for (;;) {
        DWORD got = 0;
        // A chunk may end inside a record: 350002 bytes hold 4268 records of 82 bytes and 26 bytes
        // of the next. Looking for the line feed alone still counts each line once across such a
        // cut.
        FileReadAt(file, offset, buffer.data(), static_cast<DWORD>(buffer.size()), &got);
        if (got == 0)
            break;
        const char* p = buffer.data();
        const char* end = p + got;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
            ++*lines;
            ++p;
        }
        offset += got;
    }
    FileClose(&file);
    return Now() - start;
}

double Scan(DataWindowRecord* record, const std::string& path) {
    record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    record->ReportPath[0] = '\0';
    // The clock covers SerialScanMain alone, not the open and close around it. A failed scan
    // prints a line and its time still counts.
    const double start = Now();
    if (SerialScanMain(nullptr, record, 1) != 0)
        std::printf("the scan failed\n");
    const double seconds = Now() - start;
    FileClose(&record->hDataFile);
    return seconds;
}

double PartialScan(DataWindowRecord* record, const std::string& path, int slots) {
    WriteRecords(path, slots, true);
    lstrcpynA(record->PartialPath, path.c_str(), PathBufferSize);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        // Closing the partial file and zeroing the counts makes each round a full scan instead of
        // a continuation of the last one.
        PartialClose(nullptr, record, 0);
        record->PartSerialCount = record->PartSlotsScanned = record->PartPlaceholders = 0;
        const double start = Now();
        SerialScanPart(nullptr, record);
        best = std::min(best, Now() - start);
    }
    PartialClose(nullptr, record, 0);
    if (record->PartSerialCount != slots)
        std::printf("the partial index holds %d of %d (%d placeholders, %d slots scanned)\n",
                    record->PartSerialCount, slots, record->PartPlaceholders,
                    record->PartSlotsScanned);
    return best;
}
} // namespace

int main(int argc, char** argv) {
    const int most = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const std::string folder = Folder();
    DataWindowRecord* record = Station(folder);
    const std::string path = folder + "\\scan.asc";
    std::printf("records   order     baseline ms  scan ms  ratio  index\n");
    for (bool shuffled : {false, true}) {
        for (int count : {most / 4, most / 2, most}) {
            WriteRecords(path, count, shuffled);
            double base = 1e9, scan = 1e9;
            int64_t lines = 0;
            for (int round = 0; round < 3; ++round) {
                base = std::min(base, Baseline(path, &lines));
                scan = std::min(scan, Scan(record, path));
            }
            // The last column sets the serials indexed by the last scan against the line ends
            // counted by the baseline; the two agree when every record was indexed.
            std::printf("%8d  %-8s  %11.1f  %7.1f  %5.2f  %d of %lld\n", count,
                        shuffled ? "shuffled" : "ordered", base * 1000, scan * 1000, scan / base,
                        record->SerialCount, static_cast<long long>(lines));
        }
    }
    std::printf("\npartial slots  full scan ms  per slot us\n");
    for (int slots : {50000, 100000}) {
        const double seconds = PartialScan(record, folder + "\\scan Partial.asc", slots);
        // Microseconds per slot: 0.05 seconds over 50,000 slots prints as 1.00.
        std::printf("%13d  %12.1f  %11.2f\n", slots, seconds * 1000, seconds * 1e6 / slots);
    }
    DeleteFileA(path.c_str());
    DeleteFileA((folder + "\\scan Partial.asc").c_str());
    FreeDataWindowRecord(nullptr, record);
    return 0;
}
