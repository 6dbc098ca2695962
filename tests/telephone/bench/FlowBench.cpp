// The start box's sample counts and the interviewer's appointment list,
// each against a plain baseline in the same program.
//  - Total, Left and Fresh of a million samples under a sample-point
//    choice, against one pass that only counts the open samples.
//  - The appointment list built from partial files of 10,000 and 100,000
//    records (none locked), against the rescan of the same file's serial
//    index; the list reads every record once and sorts the due ones.
// Usage: flow_bench [samples]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "telephone/Appointments.h"
#include "telephone/SampleIndex.h"
#include "telephone/StartBox.h"
#include "telephone/TelephoneOperations.h"

// Two independent measurements run one after the other. The sample half fills a local record by
// hand and needs no questionnaire. The appointment half needs a record built from questionnaire
// text, which also resets the global state, and it reuses that record for both file sizes. Timings
// are the best of several rounds, so a disturbed round does not count, and each ratio is taken
// against a baseline timed in the same run.
int GetEditionCode() {
    return 32;
}

namespace {
using bench::Now;

// GetTempPathA ends its path with a backslash, so the folder name is appended directly.
// CreateDirectoryA fails when an earlier run left the folder, and its result is ignored so that
// the folder is reused.
std::string Folder() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + "tavir-flow-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Builds the record in a fixed order: global records are zeroed before defaults are set, and the
// questionnaire text is in its memory block before MasterTextRead parses it. The caller owns the
// result and releases it with FreeDataWindowRecord.
DataWindowRecord* Station(const std::string& folder) {
    // These columns must match the lines WritePartial makes: serial in 1-7, date in 10-17, time in
    // 18-23, number from 30, in a record of 80 columns.
    const std::string text = "C S 1L7\r\nC L 80\r\n"
                             "Q B\r\nQ [ZZZADT] Date\r\nT Y\r\nL 10L8\r\nQ E\r\n"
                             "Q B\r\nQ [ZZZATM] Time\r\nT H\r\nL 18L6\r\nQ E\r\n"
                             "Q B\r\nQ [TELNUM] Number\r\nT C\r\nL 30L20\r\nQ E\r\nZ \r\n";
    GlobalRecordsZero();
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    ProjectDefaultsSet(TheGlobal);
    BuildPunchCharTable(TheGlobal);
    MFTAllocate(static_cast<int>(text.size()));
    {
        // The inner scope ends the lock before the text is read.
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

void SampleCountsBench(int samples) {
    DataWindowRecord record{};
    std::vector<unsigned char> status(static_cast<size_t>(samples) * SampleStatusLength);
    std::vector<SampleFixedRecord> fixed(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        // Byte 0 is the one the baseline tests, zero meaning open. Every seventh sample is not
        // open, so a million samples leave 857,142 open.
        status[static_cast<size_t>(i) * 4] = static_cast<unsigned char>(i % 7 == 0 ? 1 : 0);
        status[static_cast<size_t>(i) * 4 + 1] = static_cast<unsigned char>(i % 3);
        // The two codes go together because 4 is a multiple of 2: i = 1, 5, 9 get code 2 on both
        // points. Choosing code 2 at the first point therefore picks a quarter of the samples, all
        // with code 2 at the second.
        fixed[static_cast<size_t>(i)].Codes[0] = static_cast<int16_t>(1 + i % 4);
        fixed[static_cast<size_t>(i)].Codes[1] = static_cast<int16_t>(1 + i % 2);
    }
    // The record only borrows these areas, so both vectors must outlive every SampleCountsFor call
    // below.
    record.SampleStatusArea = status.data();
    record.SampleStatusAreaSize = static_cast<int>(status.size());
    record.SampleFixedArea = reinterpret_cast<unsigned char*>(fixed.data());
    record.SampleFixedAreaSize = static_cast<int>(fixed.size() * sizeof(SampleFixedRecord));
    record.SamplePointCount = 2;
    const int choices[SamplePointMax] = {2, 0, 0, 0};
    double base = 1e9, counts = 1e9;
    int64_t open = 0;
    SampleCounts got;
    for (int round = 0; round < 5; ++round) {
        double start = Now();
        // Reset each round, so the printed figure is that of one pass and not the sum of five.
        open = 0;
        for (int i = 0; i < samples; ++i)
            open += status[static_cast<size_t>(i) * 4] == 0;
        base = std::min(base, Now() - start);
        start = Now();
        got = SampleCountsFor(&record, choices);
        counts = std::min(counts, Now() - start);
    }
    std::printf("samples  baseline ms  counts ms  ratio  total left fresh (open %lld)\n",
                static_cast<long long>(open));
    std::printf("%7d  %11.2f  %9.2f  %5.2f  %lld %lld %lld\n", samples, base * 1000, counts * 1000,
                counts / base, static_cast<long long>(got.Total), static_cast<long long>(got.Left),
                static_cast<long long>(got.Fresh));

    // The second point left at "{any}" but tied to quotas: each sample's
    // cell is looked up in the quota to-do table.
    std::vector<EntryRecord> entries(2);
    // The widths cover the codes given out above, 1-4 and 1-2, and add up to the six quota cells.
    entries[0].ResponsesOrWidth = 4;
    entries[1].ResponsesOrWidth = 2;
    record.pdsAll = entries.data();
    record.EntryTableCount = 2;
    record.Sys.SamplePoints[0] = 0;
    record.Sys.SamplePoints[1] = 1;
    int32_t cells[6] = {5, 5, 5, 5, 0, 3}; // the second point's code 1 is full
    record.QuotaCells = cells;
    record.QuotaCellCount = 6;
    // The second point's cells follow the first point's four: code 1 falls on cells[4], which is
    // 0, and code 2 on cells[5], which is 3.
    record.SampleQuotaCells[1] = 4;
    record.SampleTiedToQuotas[1] = 1;
    double tied = 1e9;
    for (int round = 0; round < 5; ++round) {
        const double start = Now();
        got = SampleCountsFor(&record, choices);
        tied = std::min(tied, Now() - start);
    }
    std::printf("%7d  %11.2f  %9.2f  %5.2f  %lld %lld %lld  (a point tied to quotas)\n", samples,
                base * 1000, tied * 1000, tied / base, static_cast<long long>(got.Total),
                static_cast<long long>(got.Left), static_cast<long long>(got.Fresh));
    // The cells and entries are locals declared after the record and end before it, so the
    // borrowed pointers are dropped first.
    record.QuotaCells = nullptr;
    record.pdsAll = nullptr;
}

void WritePartial(const std::string& path, int count) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(count) * 82);
    char line[128];
    // Serials are written from highest to lowest, so file order is the reverse of serial order.
    for (int serial = count; serial >= 1; --serial) {
        // Appointments spread over the last and the next days.
        const int day = 13 + serial % 3;
        // Each line is 80 columns plus CR LF, the 82 bytes reserved above. Serial 10000 gives day
        // 14, hour 16 and minute 40, hence 20261214164000 in columns 10-23 and 5551010000 from
        // column 30.
        std::snprintf(line, sizeof line, "%07d  202612%02d%02d%02d00      5551%06d%-41s\r\n",
                      serial, day, serial % 24, serial % 60, serial % 1000000, "");
        bytes += line;
    }
    HANDLE file = FileOpen(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr);
    FileWriteAll(file, bytes.data(), static_cast<DWORD>(bytes.size()));
    FileClose(&file);
}

void AppointmentsBench(DataWindowRecord* record, const std::string& folder) {
    std::printf("\npartial records  rescan ms  list ms  ratio  listed\n");
    record->AppointLookAhead = LookAheadEver;
    record->AppointListAny = 1;
    record->AppointListOthers = 1;
    for (int count : {10000, 100000}) {
        const std::string path = folder + "\\flow Partial.asc";
        WritePartial(path, count);
        lstrcpynA(record->PartialPath, path.c_str(), PathBufferSize);
        double rescan = 1e9, list = 1e9;
        for (int round = 0; round < 3; ++round) {
            // Closing the file and zeroing the counters makes each round index from nothing; the
            // list is then timed on the index just built.
            PartialClose(nullptr, record, 0);
            record->PartSerialCount = record->PartSlotsScanned = record->PartPlaceholders = 0;
            double start = Now();
            SerialScanPart(nullptr, record);
            rescan = std::min(rescan, Now() - start);
            start = Now();
            MyAppointsAdd(nullptr, record);
            list = std::min(list, Now() - start);
        }
        // Closed before the delete, since Windows refuses to delete a file held open without
        // delete sharing.
        PartialClose(nullptr, record, 0);
        std::printf("%15d  %9.1f  %7.1f  %5.2f  %d of %d\n", count, rescan * 1000, list * 1000,
                    list / rescan, record->AppointmentCount, record->PartSerialCount);
        DeleteFileA(path.c_str());
    }
}
} // namespace

int main(int argc, char** argv) {
    // The argument changes only the sample half; the partial file sizes are fixed.
    const int samples = argc > 1 ? std::atoi(argv[1]) : 1000000;
    SampleCountsBench(samples);
    const std::string folder = Folder();
    DataWindowRecord* record = Station(folder);
    AppointmentsBench(record, folder);
    FreeDataWindowRecord(nullptr, record);
    return 0;
}
