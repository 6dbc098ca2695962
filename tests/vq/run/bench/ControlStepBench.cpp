// The control step of a run with a C(A) list file of n and 2n rows, each
// row naming one of a few data files, against a plain baseline that reads
// the same list and asks for each named file's attributes.  The run is a
// background run whose execution phase is not in this build, so it ends
// right after the control step; the run log is written as usual.
// Usage: control_step_bench [folder] [rows]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "vq/host/EngineHost.h"
#include "vq/run/RunDriver.h"
#include "support/BenchClock.h"

int GetEditionCode() {
    return 10;
}

namespace {
using bench::Now;

void Quiet(const char*) {}

void WriteFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

constexpr int DataFiles = 50;

void MakeList(const std::string& folder, const std::string& name, int rows) {
    std::string text = "DATAFILE,weight\r\n";
    for (int row = 0; row < rows; ++row)
        text += "data" + std::to_string(row % DataFiles) + ".asc," + std::to_string(row) + "\r\n";
    WriteFile(folder + "\\" + name, text);
}

double Run(const std::string& folder, const std::string& list) {
    const std::string script = folder + "\\bench.stp";
    WriteFile(script, "STARTCONTROL,\r\nE,C(A)=<" + list + ">,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n");
    std::strcpy(TheGlobal->ScriptPath, script.c_str());
    const double start = Now();
    RunVQ(TheGlobal, RunModeBackground, nullptr, RunNormal, nullptr);
    return Now() - start;
}

// Reading the list and looking at each named file: what any control step
// must do for list data.
double Baseline(const std::string& folder, const std::string& list) {
    const double start = Now();
    FILE* file = std::fopen((folder + "\\" + list).c_str(), "rb");
    char line[512];
    long found = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        char* comma = std::strchr(line, ',');
        if (comma != nullptr)
            *comma = '\0';
        if (GetFileAttributesA((folder + "\\" + line).c_str()) != INVALID_FILE_ATTRIBUTES)
            ++found;
    }
    std::fclose(file);
    return found >= 0 ? Now() - start : 0;
}

template <typename F> double Best(F f) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const double t = f();
        if (t < best)
            best = t;
    }
    return best;
}
} // namespace

int main(int argc, char** argv) {
    char temporary[MAX_PATH];
    GetTempPathA(sizeof temporary, temporary);
    std::string folder = argc > 1 ? argv[1] : std::string(temporary) + "tavir-control-bench";
    const int rows = argc > 2 ? std::atoi(argv[2]) : 10000;
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "\\kfile").c_str(), nullptr);
    WriteFile(folder + "\\kfile\\bench.icf", "code");
    for (int i = 0; i < DataFiles; ++i)
        WriteFile(folder + "\\data" + std::to_string(i) + ".asc", "0001 1\r\n");
    MakeList(folder, "LISTN.CSV", rows);
    MakeList(folder, "LIST2N.CSV", 2 * rows);

    SetRunDriver(RunVQ);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheHandles.hStringInstance = TheGlobal->hInstance;
    EngineInit(TheGlobal, "");
    SetHostCallbacks(Quiet, nullptr);

    const double empty = Best([&] { return Run(folder, "LIST0.CSV"); });
    const double n = Best([&] { return Run(folder, "LISTN.CSV"); });
    const double twice = Best([&] { return Run(folder, "LIST2N.CSV"); });
    const double baseN = Best([&] { return Baseline(folder, "LISTN.CSV"); });
    const double base2N = Best([&] { return Baseline(folder, "LIST2N.CSV"); });
    std::printf("run with a missing list (fixed cost): %.4f s\n", empty);
    std::printf("control step, %d rows: %.4f s  (baseline %.4f s, ratio %.2f)\n", rows, n, baseN,
                n / baseN);
    std::printf("control step, %d rows: %.4f s  (baseline %.4f s, ratio %.2f)\n", 2 * rows, twice,
                base2N, twice / base2N);
    std::printf("twice the rows: %.2f times as long (%.2f without the fixed cost)\n", twice / n,
                (twice - empty) / (n - empty));
    EngineExit("X");
    return 0;
}
