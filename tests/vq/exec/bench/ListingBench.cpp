// Records of ten integer items listed in a delimited listing through
// ListRecordVariables and the emission of each field, against a plain C++
// loop writing the same bytes through a buffer of the same size, both
// into files in the temporary folder.  Usage: listing_bench [records]
#include <windows.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "support/BenchClock.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/PrepareStage.h"
#include "vq/exec/RecordListing.h"

// Compares the speed of the engine's delimited listing with a hand-written loop and checks that
// both produce the same bytes. For each record count main runs Listing, then Plain, each into its
// own file, and compares the files outside the timing. Both take their numbers from Value, which
// computes an item from its record and item index alone, so no records are stored and the two
// sides cannot drift apart.
int GetEditionCode() {
    return 10;
}

namespace {
using bench::Now;

constexpr int Items = 10;

// Gives 0 to 99999, except that item 3 is moved down to -50000 to 49999 so that minus signs are
// listed too. For record 0, item 1 is 40503 and item 3 is 121509 % 100000 - 50000 = -28491.
int32_t Value(size_t record, int item) {
    return static_cast<int32_t>((record * 2654435761u + static_cast<size_t>(item) * 40503u) % 100000) -
           (item == 3 ? 50000 : 0);
}

std::string TempFile(const char* name) {
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

// Replaces an existing file. The share mode is 0, so the handle must be closed before Bytes can
// open the same path.
HANDLE Create(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}

double Listing(size_t records, const std::string& path) {
    COMTXI* x = static_cast<COMTXI*>(std::calloc(1, sizeof(COMTXI)));
    SetTheExec(x);
    x->stageKind = StageManip;
    x->header.wordsPerRecord = 2 * Items;
    x->header.codeWordsPlus2 = 3;
    x->entries = Items;
    x->variables = static_cast<ExecVariable*>(std::calloc(Items + 1, sizeof(ExecVariable)));
    // Each item is a 32-bit integer over two words: V1 at words 1 and 2, V10 at words 19 and 20,
    // matching the record length set above.
    for (int v = 1; v <= Items; ++v) {
        std::snprintf(x->variables[v].name, sizeof x->variables[v].name, "V%d", v);
        x->variables[v].type = 4;
        x->variables[v].wordPosition = 2 * v - 1;
        x->variables[v].width = 32;
        x->variables[v].used = 1;
    }
    if (PrepareStageAreas(x) != 0) {
        std::printf("the stage could not be prepared\n");
        std::exit(1);
    }
    // The vector owns the line buffer and x only points to it, so it has to outlive the listing
    // calls.
    std::vector<wchar_t> line(ListingLineCapacity + 1);
    x->listLine = line.data();
    x->listingKind = 7;
    ListingState* st = ListingOf(x);
    // The file is opened here and its handle put into the listing state, so that the rows go to
    // the path main compares.
    st->csvTried = true;
    st->csvFile = Create(path);
    const double start = Now();
    for (size_t r = 0; r < records; ++r) {
        for (int v = 1; v <= Items; ++v)
            Int32ToWords(Value(r, v), RecordWord(x, 2 * v - 1));
        st->firstItem = 1;
        for (int v = 1; v <= Items; ++v) {
            // The listing call below carries no variable number, so the entry has to be loaded
            // just before it.
            LoadVariableEntry(v);
            EXEC_CALL(x, ListRecordVariables, 0, 0);
        }
        EXEC_CALL(x, ListStatementEnd, 7);
    }
    // Counted in the time, as Plain counts its last write and the closing of its file; it also has
    // to run while x still exists.
    FreeListingState(x);
    const double seconds = Now() - start;
    FreeStageBlocks(x);
    SetTheExec(nullptr);
    std::free(x);
    return seconds;
}

double Plain(size_t records, const std::string& path) {
    HANDLE file = Create(path);
    std::string buffer;
    const double start = Now();
    char number[16];
    for (size_t r = 0; r < records; ++r) {
        for (int v = 1; v <= Items; ++v) {
            if (v > 1)
                buffer.push_back(',');
            // to_chars writes no terminator, so the returned end marks the length; the longest
            // value, -50000, needs 6 of the 16 characters.
            const auto end = std::to_chars(number, number + sizeof number, Value(r, v)).ptr;
            buffer.append(number, end);
        }
        buffer += "\r\n";
        // Tested only after a whole record, so a block can run past 65536 bytes by part of a row.
        if (buffer.size() >= (1 << 16)) {
            DWORD written = 0;
            WriteFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &written, nullptr);
            buffer.clear();
        }
    }
    DWORD written = 0;
    WriteFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &written, nullptr);
    CloseHandle(file);
    return Now() - start;
}

std::string Bytes(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, n);
        std::fclose(f);
    }
    return bytes;
}
} // namespace

int main(int argc, char** argv) {
    const size_t largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    ExecOperations ops = BuiltInExecOperations();
    SetExecOperations(ops);
    const std::string listed = TempFile("listing_bench_listed.csv");
    const std::string plain = TempFile("listing_bench_plain.csv");
    // The default runs 10000, 100000 and 1000000 records.
    for (size_t records = largest / 100; records <= largest; records *= 10) {
        if (records == 0)
            continue;
        const double a = Listing(records, listed);
        const double b = Plain(records, plain);
        const bool same = Bytes(listed) == Bytes(plain);
        std::printf("%8zu records: listing %.3f s, plain %.3f s, ratio %.2f, same bytes %s\n", records,
                    a, b, a / b, same ? "yes" : "NO");
    }
    DeleteFileA(listed.c_str());
    DeleteFileA(plain.c_str());
    return 0;
}
