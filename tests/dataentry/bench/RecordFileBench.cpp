// Records on disk against plain baselines in the same program: with a data
// file of a million records, appending a record, rewriting one in place and
// reading one by its index entry (each against one plain positioned write
// or read of the same bytes), and encoding and decoding records of 35,000
// and 350,000 columns (linear when the time per column stays the same).
// Usage: record_file_bench [records]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "project/EntryDirectory.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "support/BenchClock.h"

// Builds small master texts in memory, sets up a data-entry record from each and times the record
// code through it. LoadMaster and Station turn a generated questionnaire into a DataWindowRecord;
// FillValues puts values into its buffer, EncodeRecord takes them from there, and WriteRecord or
// ReadRecord works on the file through the record's handle and CurrentRecord. The file tests share
// one record, one index and one open file, so their order matters: reading comes first, then
// rewriting, then appending. The wide records are set up afterwards, once the first record is
// freed.
int GetEditionCode() {
    return 31;
}

namespace {
using bench::Now;

// Starts from zeroed globals on each call, so a second questionnaire replaces the first. The text
// goes into the allocated block without a terminating zero, and the inner scope ends the lock
// before MasterTextRead works on the block.
void LoadMaster(const std::string& text) {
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
}

// Fields over the whole record, serial in 1-7: integers of width 10, or
// texts of width 100 for the long records.
std::string Questionnaire(int columns, int width) {
    // Fields start at column 11 and the division drops a remainder. 100 columns of width 10 give 9
    // fields, the last in 91-100; 35,000 columns of width 100 give 349, ending at column 34,910.
    const int fields = (columns - 10) / width;
    std::string text = "C S 1L7\r\nC L " + std::to_string(columns) + "\r\n";
    for (int q = 0; q < fields; ++q)
        text += "Q B\r\nQ [F" + std::to_string(q) + "] Field\r\nT " + (width == 10 ? "I" : "C") +
                "\r\nL " + std::to_string(11 + width * q) + "L" + std::to_string(width) +
                "\r\nQ E\r\n";
    return text + "Z \r\n";
}

// The caller owns the record and hands it to FreeDataWindowRecord. A questionnaire that cannot be
// set up ends the program, so callers need no check.
DataWindowRecord* Station(int columns, int width = 10) {
    LoadMaster(Questionnaire(columns, width));
    DataWindowRecord* record = AllocateDataWindowRecord(nullptr);
    if (SetUpDataWindowRecord(nullptr, record, SetUpDataEntry) != 0) {
        std::printf("the questionnaire of %d columns cannot be built\n", columns);
        std::exit(1);
    }
    return record;
}

// The values depend only on the seed and the entry's position, so filling again with the same
// serial gives the same record, which the rewriting test relies on.
void FillValues(DataWindowRecord* record, int64_t seed) {
    for (int i = 0; i < record->EntryTableCount; ++i) {
        EntryRecord& e = record->pdsAll[i];
        if (e.ValueType == TypeText) {
            std::memset(record->lpValues + e.ValueOffset, 'a' + static_cast<int>(seed % 26),
                        static_cast<size_t>(e.ResponsesOrWidth));
            // The terminator goes after the last character, so a text's slot takes its width plus
            // one byte.
            record->lpValues[e.ValueOffset + e.ResponsesOrWidth] = 0;
        } else {
            // Serial 1,000,000 gives 31,000,000 plus i, eight digits, which fits a field of width
            // 10.
            const int64_t v = seed * 31 + i;
            std::memcpy(record->lpValues + e.ValueOffset, &v, 8);
        }
        e.State = StateAnswered;
    }
}

// Sets the states only; the values stay as they are.
void MarkSet(DataWindowRecord* record) {
    for (int i = 0; i < record->EntryTableCount; ++i)
        record->pdsAll[i].State = StateAnswered;
}

// Takes seconds and prints milliseconds: 0.00002 against 0.00001 prints 0.0200, 0.0100 and a ratio
// of 2.00.
void Line(const char* what, double seconds, double baseline) {
    std::printf("%-52s %10.4f ms   baseline %10.4f ms   ratio %6.2f\n", what, seconds * 1000,
                baseline * 1000, seconds / baseline);
}
} // namespace

int main(int argc, char** argv) {
    TheHandles.hStringInstance = GetModuleHandleA(nullptr);
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    const std::string path = std::string(folder) + "record_file_bench.asc";

    // A data file of a million records of 100 columns.
    DataWindowRecord* record = Station(100);
    std::vector<SerialElement> index;
    index.reserve(static_cast<size_t>(records));
    {
        std::string all;
        all.reserve(static_cast<size_t>(records) * 103);
        for (int serial = 1; serial <= records; ++serial) {
            record->CurrentRecord = SerialElement{serial, {}, 0, 0, 1, FileKindMain, 0, {}};
            FillValues(record, serial);
            EncodeRecord(nullptr, record);
            const int length = BuildRecordText(nullptr, record, FileKindNewData);
            const int start = static_cast<int>(all.size());
            all.append(record->lpOutput, static_cast<size_t>(length));
            // Start and End are both inclusive offsets: a first record of 102 bytes would get 0
            // and 101, and the next would start at 102. Hence the + 1 wherever a length is taken
            // from them.
            index.push_back(SerialElement{serial, {}, start, start + length - 1, 1, FileKindMain, 0, {}});
        }
        // Opened without sharing, so this handle has to be closed before the file can be opened
        // again below.
        HANDLE file = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr);
        FileWriteAll(file, all.data(), static_cast<DWORD>(all.size()));
        FileClose(&file);
        std::printf("data file: %d records, %zu bytes\n", records, all.size());
    }
    std::strcpy(record->DataPath, path.c_str());
    record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    // The fixed seed gives the same sequence of picks on each run with the same record count.
    std::mt19937 random(11);
    constexpr int Rounds = 2000;

    // Reading by index entry.
    double readTime = 0, readBase = 0;
    {
        char buffer[200];
        double start = Now();
        for (int r = 0; r < Rounds; ++r) {
            record->CurrentRecord = index[random() % index.size()];
            ReadRecord(nullptr, record, FileKindMain);
        }
        readTime = (Now() - start) / Rounds;
        start = Now();
        for (int r = 0; r < Rounds; ++r) {
            const SerialElement& e = index[random() % index.size()];
            DWORD got = 0;
            FileReadAt(record->hDataFile, e.Start, buffer, static_cast<DWORD>(e.End - e.Start + 1), &got);
        }
        readBase = (Now() - start) / Rounds;
    }
    // Rewriting in place: the same values again, a record that fits.
    double rewriteTime = 0, writeBase = 0;
    {
        double start = Now();
        for (int r = 0; r < Rounds; ++r) {
            const SerialElement& e = index[random() % index.size()];
            record->CurrentRecord = e;
            // Filling and encoding are inside the timed loop, while the baseline times the write
            // alone; the ratio covers the whole path from values to disk.
            FillValues(record, e.Serial);
            EncodeRecord(nullptr, record);
            WriteRecord(nullptr, record, FileKindMain, 0);
        }
        rewriteTime = (Now() - start) / Rounds;
        // The baseline overwrites the picked records with blanks, so a test that needs their
        // contents must run before it.
        std::string text(103, ' ');
        start = Now();
        for (int r = 0; r < Rounds; ++r) {
            const SerialElement& e = index[random() % index.size()];
            FileWriteAt(record->hDataFile, e.Start, text.data(), static_cast<DWORD>(e.End - e.Start + 1));
        }
        writeBase = (Now() - start) / Rounds;
    }
    // Appending new records at the end.
    double appendTime = 0;
    {
        const double start = Now();
        for (int r = 0; r < Rounds; ++r) {
            // Start and End are zero here, where rewriting passes an index entry; the calls that
            // follow are the same in both loops.
            record->CurrentRecord = SerialElement{records + 1 + r, {}, 0, 0, 1, FileKindMain, 0, {}};
            FillValues(record, records + 1 + r);
            EncodeRecord(nullptr, record);
            WriteRecord(nullptr, record, FileKindMain, 0);
        }
        appendTime = (Now() - start) / Rounds;
    }
    Line("read a record by its index entry", readTime, readBase);
    Line("rewrite a record in place", rewriteTime, writeBase);
    Line("append a record", appendTime, writeBase);
    // The handle was opened without delete sharing, so DeleteFileA would fail while it is open.
    FileClose(&record->hDataFile);
    FreeDataWindowRecord(nullptr, record);
    DeleteFileA(path.c_str());

    // Encoding and decoding against a plain copy of the same bytes.
    double perColumn[2] = {0, 0};
    int sizeIndex = 0;
    for (int columns : {35000, 350000}) {
        DataWindowRecord* wide = Station(columns, 100);
        FillValues(wide, 5);
        // Each best starts above any real time, and the fastest of five rounds is kept, which
        // leaves out rounds slowed by other work.
        double best = 1e9, bestDecode = 1e9, bestCopy = 1e9;
        std::vector<char> copy(static_cast<size_t>(columns) + 1);
        for (int r = 0; r < 5; ++r) {
            // Done before the clock starts, so it is not counted as encoding.
            MarkSet(wide); // decoding leaves the entries not reached
            double start = Now();
            EncodeRecord(nullptr, wide);
            best = std::min(best, Now() - start);
            start = Now();
            DecodeRecord(nullptr, wide);
            bestDecode = std::min(bestDecode, Now() - start);
            start = Now();
            std::memcpy(copy.data(), wide->lpOutside, static_cast<size_t>(columns));
            // The copy back lands one byte further on, so it is one byte shorter to stay within
            // the columns. Both copies count in the baseline.
            std::memcpy(wide->lpOutside + 1, copy.data(), static_cast<size_t>(columns) - 1);
            bestCopy = std::min(bestCopy, Now() - start);
        }
        char what[80];
        std::snprintf(what, sizeof what, "encode a record of %d columns", columns);
        Line(what, best, bestCopy);
        std::snprintf(what, sizeof what, "decode a record of %d columns", columns);
        Line(what, bestDecode, bestCopy);
        // For example, 0.7 ms for 35,000 columns and 7 ms for 350,000 are both 20 ns a column, and
        // the ratio printed is 1.00.
        perColumn[sizeIndex++] = (best + bestDecode) / columns;
        FreeDataWindowRecord(nullptr, wide);
    }
    std::printf("time per column, 350,000 over 35,000 columns: %.2f (1.00 is linear)\n",
                perColumn[1] / perColumn[0]);
    return 0;
}
