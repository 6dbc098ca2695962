// Pre-process-only runs timed against each other:
//  1. a script whose loops (nested *DO and *FOR, data set items, subroutine
//     calls, 5,000 names) give 100,000 lines, against those lines given as
//     a plain script (target: at most 3 times);
//  2. the same script with twice the rounds (target: at most 2.2 times);
//  3. a million lookups of names among 10,000 names against among 100
//     (target: as fast).
// Usage: preproc_bench [folder [script | @script-file]]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "vq/host/EngineHost.h"
#include "vq/preproc/Preprocessor.h"
#include "support/BenchClock.h"

namespace {
using bench::Now;

std::string Folder;

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

// The best of seven runs of the script, in seconds (the machine is shared:
// the best run is the one least disturbed).
double Time(const std::string& name, const std::string& script, std::string* output = nullptr) {
    const std::string path = Folder + "\\" + name + ".stp";
    WriteFile(path, script);
    vqvars* vq = TheEngine();
    std::strcpy(vq->scriptPathAtStart, path.c_str());
    std::strcpy(vq->scriptFolder, Folder.c_str());
    double best = 1e9;
    for (int i = 0; i < 7; ++i) {
        vq->abortFlag = 0;
        const double start = Now();
        const int status = PPRunOnly();
        const double took = Now() - start;
        if (status != 0)
            std::printf("run of %s failed\n", name.c_str());
        best = took < best ? took : best;
    }
    if (output != nullptr)
        *output = ReadFile(Folder + "\\" + name + " Output.txt");
    return best;
}

std::string LoopScript(int rounds) {
    return "[*DO n=1:4999][*SET v[n]=n*3][*END n]\n"
           "[*DATA colours=red,green,blue,grey]\n"
           "[*SBDEF row=P]line [P] [colours.[k]] [v[k]]\n[*SBEND row]"
           "[*DO i=1:" +
           std::to_string(rounds) +
           "][*FOR k=1:2:3:4][*SET w=i*4+k][*SBCALL row=w][*END k][*END i]\n";
}

std::string StatementScript(int rounds) {
    return "[*DO n=1:4999][*SET v[n]=n*3][*END n]\n"
           "[*DATA colours=red,green,blue,grey]\n"
           "[*SBDEF row=P]TABULATE T[P] = Q[v[k]] BY BANNER ; BASE ALL ; "
           "TITLE 'Colour [colours.[k]] in wave [i]'\n[*SBEND row]"
           "[*DO i=1:" +
           std::to_string(rounds) +
           "][*FOR k=1:2:3:4][*SET w=i*4+k][*SBCALL row=w][*END k][*END i]\n";
}

// Seconds for a million lookups, by their names, of the names of a table
// holding count names.  The names have the same length whatever the count
// ("Name00042"), so that the figure compares table sizes, not the cost of
// folding and hashing a longer name.
double Lookups(int count) {
    PPAllocateState();
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "Name%05d", i);
        PPAddName(name, PPKindPlain);
    }
    char asked[64][32];
    for (int i = 0; i < 64; ++i)
        std::snprintf(asked[i], sizeof asked[i], "NAME%05d", (i * 7919) % count);
    const double start = Now();
    long long found = 0;
    for (int round = 0; round < 1000000; ++round)
        found += PPFindName(asked[round & 63], PPKindAny);
    const double took = Now() - start;
    PPCloseDown();
    if (found < 0)
        std::printf("lookup failed\n");
    return took;
}
} // namespace

int GetEditionCode() {
    return 10;
}

int main(int argc, char** argv) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    Folder = argc > 1 ? argv[1] : std::string(temp) + "preproc-bench";
    CreateDirectoryA(Folder.c_str(), nullptr);
    GlobalRecordsZero();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    if (EngineInit(TheGlobal, "") != 0)
        return 1;
    TheEngine()->runMode = RunModeBatch;
    TheEngine()->textForm = TextAnsi;

    if (argc > 2) { // a script of one's own, timed alone; "@file" reads it from a file
        const std::string script = argv[2][0] == '@' ? ReadFile(argv[2] + 1) : argv[2];
        std::printf("%.3f s\n", Time("own", script));
        EngineExit("X");
        return 0;
    }
    std::string expanded;
    const double loops = Time("loops", LoopScript(25000), &expanded);
    int lines = 0;
    for (char c : expanded)
        lines += c == '\n';
    const double plain = Time("plain", expanded);
    std::printf("loops giving %d lines: %.3f s; the same lines as a plain script: %.3f s; "
                "ratio %.2f (target 3)\n",
                lines, loops, plain, loops / plain);
    const double doubled = Time("doubled", LoopScript(50000));
    // The same loops giving statements of a usual length.
    const double statements = Time("statements", StatementScript(25000), &expanded);
    const double statementsPlain = Time("statementsplain", expanded);
    std::printf("loops giving 100,000 statements: %.3f s; as a plain script: %.3f s; ratio %.2f "
                "(target 3)\n",
                statements, statementsPlain, statements / statementsPlain);
    std::printf("twice the rounds: %.3f s; ratio %.2f (target 2.2)\n", doubled, doubled / loops);
    const double few = Lookups(100);
    const double many = Lookups(10000);
    std::printf("a million lookups among 100 names: %.3f s; among 10,000: %.3f s; ratio %.2f "
                "(target 1)\n",
                few, many, many / few);
    EngineExit("X");
    return 0;
}
