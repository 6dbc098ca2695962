// Time per name of adding and then finding tables, variables and user labels
// with cross-reference recording on, at 1,000 names and at the limits
// (32,000 tables, 32,000 variables, 20,000 labels).  Look-ups go through the
// indexes beside the directories, so the time per name should stay level;
// the ratio to the time at 1,000 is printed.  Best of seven runs each, every
// run covering as many names as the limit.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/GlobalRecord.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/EngineHost.h"
#include "vq/host/WorkFileStore.h"

// The edition is the program's choice; a benchmark takes a project edition.
int GetEditionCode() {
    return 10;
}

namespace {
using Clock = std::chrono::steady_clock;

void StartRecord() {
    AllocateCompileRecord();
    ReserveCompilerRegions();
    COMRTI* c = Comrti();
    c->run.crossReference = std::getenv("NOXREF") == nullptr;
    FLOPEN(TheGlobal, UnitCrossRef, " ", 1, UnitTemporary);
    c->scriptLineCount = 2;
}

void EndRecord() {
    flclose(TheGlobal, UnitCrossRef);
    int n = 0, value = 0;
    RTPOSD(-1, &n, &value, nullptr);
    FreeCompileRecord(nullptr);
}

void Name(char* field, int width, const char* prefix, int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%s%d", prefix, i);
    std::memset(field, width == 8 ? ' ' : 0, static_cast<size_t>(width));
    std::memcpy(field, text, strnlen(text, static_cast<size_t>(width)));
}

double Tables(int count) {
    StartRecord();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        TableEntry t{};
        Name(t.name, 8, "T", i);
        rttabf(2, &t, 0);
    }
    for (int i = count - 1; i >= 0; --i) {
        TableEntry t{};
        Name(t.name, 8, "t", i);
        rttabf(1, &t, 1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EndRecord();
    return seconds / count;
}

double Variables(int count) {
    StartRecord();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        VarEntry v{};
        Name(v.name, 31, "Question_", i);
        rtvarf(&v, 1);
    }
    for (int i = count - 1; i >= 0; --i) {
        char name[32];
        Name(name, 31, "QUESTION_", i);
        VarEntry v;
        FindVariable(name, &v);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EndRecord();
    return seconds / count;
}

double Labels(int count) {
    StartRecord();
    COMRTI* c = Comrti();
    const auto start = Clock::now();
    for (int i = 1; i <= count; ++i) {
        char name[8];
        Name(name, 8, "L", i);
        int n = i, value = i;
        RTPOSD(2, &n, &value, name);
        c->labelCount = i;
    }
    for (int i = count; i >= 1; --i) {
        char name[8];
        Name(name, 8, "L", i);
        int n = 0, value = 0;
        RTPOSD(1, &n, &value, name);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EndRecord();
    return seconds / count;
}

// The time per name over as many names in all as the limit gives: at 1,000
// names the runs are repeated, so that both sizes are measured over the
// same stretch of time and a busy machine weighs on both alike.
double PerName(double (*run)(int), int count, int total) {
    const int rounds = total / count;
    double sum = 0;
    for (int r = 0; r < rounds; ++r)
        sum += run(count) * count;
    return sum / (static_cast<double>(rounds) * count);
}

double Best(double (*run)(int), int count, int total) {
    double best = 1e9;
    for (int k = 0; k < 7; ++k) {
        const double t = PerName(run, count, total);
        if (t < best)
            best = t;
    }
    return best;
}
} // namespace

int main() {
    GlobalRecordsZero();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheGlobal->BrandCode = 10;
    TheGlobal->EditionCode = 10;
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    if (EngineInit(TheGlobal, "help.chm") != 0 || flinit(TheGlobal) != 0)
        return 1;
    TheEngine()->runMode = 3;
    struct Row {
        const char* what;
        double (*run)(int);
        int limit;
    } rows[] = {{"tables", Tables, 32000}, {"variables", Variables, 32000}, {"labels", Labels, 20000}};
    std::printf("%-10s %14s %14s %8s\n", "names", "ns/name 1,000", "ns/name limit", "ratio");
    for (const Row& r : rows) {
        const double small = Best(r.run, 1000, r.limit);
        const double large = Best(r.run, r.limit, r.limit);
        std::printf("%-10s %14.1f %14.1f %8.2f\n", r.what, small * 1e9, large * 1e9, large / small);
    }
    flfree(TheGlobal);
    EngineExit("X");
    return 0;
}
