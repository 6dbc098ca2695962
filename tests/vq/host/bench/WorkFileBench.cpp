// Sequential write then read of a 100 MB unit through the paged work-file
// store, against the same transfers through the C library's buffered file
// I/O.  Usage: workfile_bench [folder] [megabytes]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "vq/host/WorkFileStore.h"
#include "support/BenchClock.h"

// Times the same sequential transfers twice, once through the work-file store and once through
// stdio, for chunks of 4, 512 and 65,536 bytes. Store and Plain each write a file, close it,
// reopen it, read it to the end and delete it, returning the two durations. main repeats the pair
// three times for each chunk size and prints the lowest times. The store needs flinit before its
// first use, and flfree comes after the last round.
int GetEditionCode() {
    return 10;
}

namespace {
using bench::Now;

struct Timing {
    double Write;
    double Read;
};

// Positions in the unit count from 1, and each call reports through next where the following
// transfer begins, so the loops carry that value forward instead of computing it. Chunks of 4 go
// through the integer calls flputi and flgeti, other sizes through flputs and flgets.
Timing Store(const std::string& path, int total, int chunk) {
    std::vector<unsigned char> data(chunk), back(chunk);
    for (int i = 0; i < chunk; ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    const int unit = 10;
    int position = 1;
    int next = 0;
    const double start = Now();
    FLOPEN(TheGlobal, unit, path.c_str(), static_cast<int>(path.size()), 2);
    for (int done = 0; done < total; done += chunk) {
        if (chunk == 4)
            flputi(TheGlobal, unit, position, static_cast<int32_t>(done), &next);
        else
            flputs(TheGlobal, unit, position, data.data(), chunk, &next);
        position = next;
    }
    // Closing comes before the clock is read, so whatever the store still has to write at that
    // point counts as write time.
    flclose(TheGlobal, unit);
    const double written = Now();
    FLOPEN(TheGlobal, unit, path.c_str(), static_cast<int>(path.size()), 1);
    position = 1;
    long long check = 0;
    for (int done = 0; done < total; done += chunk) {
        if (chunk == 4) {
            int32_t value = 0;
            flgeti(TheGlobal, unit, position, &value, &next);
            check += value;
        } else {
            flgets(TheGlobal, unit, position, back.data(), chunk, &next);
            check += back[chunk - 1];
        }
        position = next;
    }
    flclose(TheGlobal, unit);
    const double read = Now();
    // Using the sum keeps the compiler from treating the values read as unneeded. At worst a blank
    // line is printed.
    if (check == 42)
        std::puts("");
    DeleteFileA(path.c_str());
    return {written - start, read - written};
}

// Mirrors Store step by step, with the same byte pattern and the same split for chunks of 4, so
// that the interface is what differs. Here too fclose lies inside the timed span, because it
// flushes the stdio buffer.
Timing Plain(const std::string& path, int total, int chunk) {
    std::vector<unsigned char> data(chunk), back(chunk);
    for (int i = 0; i < chunk; ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    const double start = Now();
    FILE* out = std::fopen(path.c_str(), "wb");
    for (int done = 0; done < total; done += chunk) {
        if (chunk == 4) {
            const int32_t value = done;
            std::fwrite(&value, 4, 1, out);
        } else {
            std::fwrite(data.data(), 1, chunk, out);
        }
    }
    std::fclose(out);
    const double written = Now();
    FILE* in = std::fopen(path.c_str(), "rb");
    long long check = 0;
    for (int done = 0; done < total; done += chunk) {
        std::fread(back.data(), 1, chunk, in);
        check += back[chunk - 1];
    }
    std::fclose(in);
    const double read = Now();
    if (check == 42)
        std::puts("");
    DeleteFileA(path.c_str());
    return {written - start, read - written};
}
} // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    std::string folder = argc > 1 ? argv[1] : temp;
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 100;
    // The product must fit an int, so 2,047 is the largest usable argument. Whole megabytes are a
    // multiple of every chunk size: 100 MB is 104,857,600 bytes, or 1,600 chunks of 65,536, and no
    // partial chunk arises.
    const int total = megabytes * 1024 * 1024;
    TheHandles.hStringInstance = GetModuleHandleA(nullptr);
    if (flinit(TheGlobal) != 0)
        return 1;
    std::printf("%d MB sequential write, then read (seconds; MB/s)\n", megabytes);
    std::printf("%-8s %-10s %18s %18s %8s\n", "chunk", "", "write", "read", "ratio");
    for (int chunk : {4, 512, 65536}) {
        // Best of three, so a neighbour's burst does not decide.
        Timing store{1e9, 1e9}, plain{1e9, 1e9};
        for (int round = 0; round < 3; ++round) {
            const Timing s = Store(folder + "bench-store.tmp", total, chunk);
            const Timing p = Plain(folder + "bench-plain.tmp", total, chunk);
            // Write and read minimums are taken separately and may stem from different rounds.
            store = {std::min(store.Write, s.Write), std::min(store.Read, s.Read)};
            plain = {std::min(plain.Write, p.Write), std::min(plain.Read, p.Read)};
        }
        const double mb = megabytes;
        std::printf("%-8d %-10s %8.3f %8.1f %8.3f %8.1f\n", chunk, "store", store.Write,
                    mb / store.Write, store.Read, mb / store.Read);
        // The ratio divides plain time by store time, write and read together, so above 1 the
        // store is the faster: 0.6 s plain against 0.4 s store prints 1.50.
        std::printf("%-8d %-10s %8.3f %8.1f %8.3f %8.1f %8.2f\n", chunk, "plain", plain.Write,
                    mb / plain.Write, plain.Read, mb / plain.Read,
                    (plain.Write + plain.Read) / (store.Write + store.Read));
    }
    flfree(TheGlobal);
    return 0;
}
