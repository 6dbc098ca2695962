// Pre-process-only runs timed against each other:
//  1. a script whose loops (nested *DO and *FOR, data set items, subroutine
//     calls, 5,000 names) give 100,000 lines, against those lines given as
//     a plain script (target: at most 3 times);
//  2. the same script with twice the rounds (target: at most 2.2 times);
//  3. a million lookups of names among 10,000 names against among 100
//     (target: as fast).
// Every script is run once in each of several rounds (15, or the number in
// PREPROC_BENCH_ROUNDS); the figures are the best and the median run and
// the median of the ratios taken within a round.  On a shared machine run
// it on one core with little load (taskset -c N; see uptime).
// Usage: preproc_bench [folder [script | @script-file]]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// One pre-process-only run of a script written beforehand, in seconds.
// The whole run is timed alike for every script: the output file made,
// the state allocated, the script read, expanded and written, and closed.
double RunOnce(const std::string& path) {
    vqvars* vq = TheEngine();
    std::strcpy(vq->scriptPathAtStart, path.c_str());
    std::strcpy(vq->scriptFolder, Folder.c_str());
    vq->abortFlag = 0;
    const double start = Now();
    const int status = PPRunOnly();
    const double took = Now() - start;
    if (status != 0)
        std::printf("run of %s failed\n", path.c_str());
    return took;
}

std::string ScriptPath(const std::string& name) {
    return Folder + "\\" + name + ".stp";
}

std::string Prepare(const std::string& name, const std::string& script) {
    const std::string path = ScriptPath(name);
    WriteFile(path, script);
    return path;
}

std::string OutputOf(const std::string& name) {
    return ReadFile(Folder + "\\" + name + " Output.txt");
}

// The times of one script over the rounds.
struct Times {
    std::vector<double> runs;

    double Best() const { return *std::min_element(runs.begin(), runs.end()); }
    double Median() const { return MedianOf(runs); }
    static double MedianOf(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
};

// The median over the rounds of a / b, each taken from one round: the two
// runs of a round follow each other, so that both meet the same load.
double PairedRatio(const Times& a, const Times& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.runs.size() && i < b.runs.size(); ++i)
        ratios.push_back(a.runs[i] / b.runs[i]);
    return Times::MedianOf(ratios);
}

void Report(const char* what, const Times& a, const Times& b, const char* target) {
    std::printf("%s: best %.3f / %.3f s = %.2f; median %.3f / %.3f s = %.2f; "
                "median of round ratios %.2f (target %s)\n",
                what, a.Best(), b.Best(), a.Best() / b.Best(), a.Median(), b.Median(),
                a.Median() / b.Median(), PairedRatio(a, b), target);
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
    const char* roundsText = std::getenv("PREPROC_BENCH_ROUNDS");
    const int rounds =
        roundsText != nullptr && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 15;

    if (argc > 2) { // a script of one's own, timed alone; "@file" reads it from a file
        const std::string script = argv[2][0] == '@' ? ReadFile(argv[2] + 1) : argv[2];
        const std::string path = Prepare("own", script);
        Times own;
        for (int round = 0; round < rounds; ++round)
            own.runs.push_back(RunOnce(path));
        std::printf("best %.3f s, median %.3f s\n", own.Best(), own.Median());
        EngineExit("X");
        return 0;
    }
    // The scripts, and the plain scripts made of their expansions.
    const std::string loopsPath = Prepare("loops", LoopScript(25000));
    RunOnce(loopsPath);
    const std::string expanded = OutputOf("loops");
    int lines = 0;
    for (char c : expanded)
        lines += c == '\n';
    const std::string plainPath = Prepare("plain", expanded);
    const std::string doubledPath = Prepare("doubled", LoopScript(50000));
    const std::string statementsPath = Prepare("statements", StatementScript(25000));
    RunOnce(statementsPath);
    const std::string statementsPlainPath = Prepare("statementsplain", OutputOf("statements"));
    const std::string onePath = Prepare("one", "ONE LINE\n");

    // Each round runs every script once, so that a change of load on the
    // shared machine falls on all of them alike.
    Times loops, plain, doubled, statements, statementsPlain, one;
    for (int round = 0; round < rounds; ++round) {
        loops.runs.push_back(RunOnce(loopsPath));
        plain.runs.push_back(RunOnce(plainPath));
        doubled.runs.push_back(RunOnce(doubledPath));
        statements.runs.push_back(RunOnce(statementsPath));
        statementsPlain.runs.push_back(RunOnce(statementsPlainPath));
        one.runs.push_back(RunOnce(onePath));
    }
    std::printf("%d rounds; a run of a one-line script (the fixed cost in every figure): "
                "best %.4f s, median %.4f s\n",
                rounds, one.Best(), one.Median());
    std::printf("loops giving %d lines against the same lines as a plain script\n", lines);
    Report("  lines", loops, plain, "3");
    Report("loops giving 100,000 statements against them as a plain script\n  statements",
           statements, statementsPlain, "3");
    Report("twice the rounds against the rounds\n  doubled", doubled, loops, "2.2");
    Times few, many;
    for (int round = 0; round < rounds; ++round) {
        few.runs.push_back(Lookups(100));
        many.runs.push_back(Lookups(10000));
    }
    Report("a million lookups among 10,000 names against among 100\n  lookups", many, few, "1");
    EngineExit("X");
    return 0;
}
