// A DATA stage reading CSV data against the same records as fixed-column
// character data, through the run driver as the headless run program
// makes the run: six variables (five one-digit codes and a four-digit
// number) defined and written to the intermediate data file.  Timed, best
// of a few rounds, from the execution phase's own start and end log lines:
//   - n CSV rows against n fixed-column records (target: within 2 times);
//   - n/4 CSV rows against n, to show that the time grows in step with
//     the rows (a ratio near 0.25).
// Usage: csv_data_bench [rows] [rounds] [folder]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

constexpr int Codes = 5;

double ExecutionStarted = 0;
double ExecutionTook = 0;
void TimePhases(const char* line) {
    if (std::strstr(line, "execution phase") == nullptr)
        return;
    if (std::strstr(line, "phase startup") != nullptr)
        ExecutionStarted = Now();
    else if (std::strstr(line, "phase completed") != nullptr)
        ExecutionTook = Now() - ExecutionStarted;
}

const char* NoBoxes(char* text, UINT) {
    std::printf("box: %s\n", text);
    return "2";
}

// The same records in both forms: "12345" and a number in columns 6-9, or
// the six fields under a header line.
void WriteData(const std::string& fixed, const std::string& csv, int records) {
    FILE* a = std::fopen(fixed.c_str(), "wb");
    FILE* b = std::fopen(csv.c_str(), "wb");
    std::fputs("V1,V2,V3,V4,V5,N\r\n", b);
    unsigned state = 20261215u;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    for (int r = 0; r < records; ++r) {
        int code[Codes];
        for (int& c : code)
            c = 1 + static_cast<int>(next() % 5);
        const unsigned number = 1000 + next() % 9000;
        std::fprintf(a, "%d%d%d%d%d%04u\r\n", code[0], code[1], code[2], code[3], code[4], number);
        std::fprintf(b, "%d,%d,%d,%d,%d,%04u\r\n", code[0], code[1], code[2], code[3], code[4],
                     number);
    }
    std::fclose(a);
    std::fclose(b);
}

std::string Script(bool csv, const char* data) {
    std::string s = "STARTCONTROL,\r\n";
    if (csv)
        s += "CSVDATA,\r\n";
    s += std::string("C(A)=") + data + ",\r\nFINISHCONTROL,\r\nSTART DATA,\r\n";
    for (int v = 1; v <= Codes; ++v) {
        char line[80];
        if (csv)
            std::snprintf(line, sizeof line, "DEFINE I $V%d = $*,\r\n", v);
        else
            std::snprintf(line, sizeof line, "DEFINE I $V%d = $%d,\r\n", v, v);
        s += line;
    }
    s += csv ? "DEFINE I $N = $*,\r\n" : "DEFINE I $N = $6-9,\r\n";
    return s + "WRITE,\r\nFINISH DATA,\r\n";
}

void WriteText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// The execution phase of one run.
double RunOnce(const std::string& script) {
    std::strcpy(TheGlobal->ScriptPath, script.c_str());
    ExecutionTook = 0;
    HostRun(nullptr, RunModeBackground, script.c_str());
    if (TheEngine()->runStatus != 0)
        std::printf("the run ended with status %d\n", TheEngine()->runStatus);
    return ExecutionTook;
}
} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::max(4, std::atoi(argv[1])) : 1000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char temporary[MAX_PATH];
    GetTempPathA(sizeof temporary, temporary);
    const std::string folder = argc > 3 ? argv[3] : std::string(temporary) + "tavir-csv-data-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    WriteData(folder + "\\full.asc", folder + "\\full.csv", rows);
    WriteData(folder + "\\quarter.asc", folder + "\\quarter.csv", rows / 4);
    WriteText(folder + "\\fixed.stp", Script(false, "full.asc"));
    WriteText(folder + "\\csv.stp", Script(true, "full.csv"));
    WriteText(folder + "\\quarter.stp", Script(true, "quarter.csv"));

    SetRunDriver(RunVQ);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheHandles.hStringInstance = TheGlobal->hInstance;
    if (EngineInit(TheGlobal, "") != 0)
        return 101;
    HostInitTables("CXX");
    SetHostCallbacks(TimePhases, NoBoxes);

    double fixed = 1e9, csv = 1e9, quarter = 1e9;
    for (int round = 0; round < rounds; ++round) {
        fixed = std::min(fixed, RunOnce(folder + "\\fixed.stp"));
        csv = std::min(csv, RunOnce(folder + "\\csv.stp"));
        quarter = std::min(quarter, RunOnce(folder + "\\quarter.stp"));
    }
    std::printf("%d records of six variables, best of %d\n", rows, rounds);
    std::printf("fixed character data, %8d records  %8.3f s\n", rows, fixed);
    std::printf("CSV data, %8d rows                 %8.3f s\n", rows, csv);
    std::printf("CSV data, %8d rows                 %8.3f s\n", rows / 4, quarter);
    std::printf("CSV / fixed                %8.2f (target at most 2)\n", csv / fixed);
    std::printf("quarter rows / all rows    %8.2f (0.25 when linear)\n", quarter / csv);
    EngineExit("X");
    return 0;
}
