// A whole run of a large job through the run driver, as the headless run
// program makes it: 1,000,000 fixed-column records of 26 bytes (ten
// 5-code variables in columns 1-10, a weight in thousandths in columns
// 11-14, filler to column 24, CR LF) and 45 weighted 5x5 tables, every pair
// of the ten variables.  Timed, best of a few rounds:
//   - the execution phase against a plain buffered read of the file and
//     against a plain C++ loop that computes the same 45 weighted tables
//     from it (target: the execution phase within 2 times the loop).  A
//     weighted table of the run holds three planes, the weighted counts,
//     the counts and the sums of squared weights that its significance
//     tests use, so the loop that computes the same tables keeps all three;
//     the loop of the weighted counts alone is timed beside it;
//   - the print phase against the execution phase, with Tables.txt only and
//     with CSV2 and XTABML as well (target: within 5%);
//   - the same job with its DATA stage only, its execution phase against a
//     plain C++ loop that reads the lines, works out the ten codes and the
//     weight and writes them as fixed binary records (target: within 2
//     times the loop);
//   - the whole job over the same records as CSV data (a header line, the
//     ten codes and the weight as fields), its execution phase against
//     the fixed-column run's and against the plain loop.
// The phases are timed from their own start and end log lines.
// Usage: whole_run_bench [records] [rounds] [folder]
#include <windows.h>

#include <algorithm>
#include <cstdint>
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

constexpr int Variables = 10;
constexpr int RecordBytes = 26;

struct PhaseTimes {
    double started[3] = {0, 0, 0};
    double took[3] = {0, 0, 0}; // compile, execution, print
};
PhaseTimes Phases;

bool Trace = false;
void TimePhases(const char* line) {
    if (Trace)
        std::printf("%10.3f %s\n", Now(), line);
    static const char* const names[3] = {"compilation phase", "execution phase", "print phase"};
    for (int i = 0; i < 3; ++i) {
        if (std::strstr(line, names[i]) == nullptr)
            continue;
        if (std::strstr(line, "phase startup") != nullptr)
            Phases.started[i] = Now();
        else if (std::strstr(line, "phase completed") != nullptr)
            Phases.took[i] = Now() - Phases.started[i];
    }
}

const char* NoBoxes(char* text, UINT) {
    std::printf("box: %s\n", text);
    return "2";
}

void WriteData(const std::string& path, const std::string& csvPath, int records) {
    FILE* file = std::fopen(path.c_str(), "wb");
    FILE* csv = std::fopen(csvPath.c_str(), "wb");
    std::fputs("I1,I2,I3,I4,I5,I6,I7,I8,I9,I10,WT\r\n", csv);
    std::vector<char> block;
    block.reserve(static_cast<size_t>(RecordBytes) * 4096);
    unsigned state = 20261215u;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    for (int r = 0; r < records; ++r) {
        char line[RecordBytes + 1];
        for (int v = 0; v < Variables; ++v)
            line[v] = static_cast<char>('1' + next() % 5);
        std::snprintf(line + Variables, sizeof line - Variables, "%04u0000000000\r\n",
                      500 + next() % 1001);
        block.insert(block.end(), line, line + RecordBytes);
        for (int v = 0; v < Variables; ++v)
            std::fprintf(csv, "%c,", line[v]);
        std::fprintf(csv, "%.4s\r\n", line + Variables);
        if (block.size() >= static_cast<size_t>(RecordBytes) * 4096) {
            std::fwrite(block.data(), 1, block.size(), file);
            block.clear();
        }
    }
    std::fwrite(block.data(), 1, block.size(), file);
    std::fclose(file);
    std::fclose(csv);
}

// The whole job; with `dataOnly` its DATA stage alone; with `csv` over the
// CSV copy of the records, each field taken by the variable of its name.
std::string Script(bool tableFiles, bool dataOnly = false, bool csv = false) {
    std::string s = "STARTCONTROL,\r\n";
    s += csv ? "CSVDATA,\r\nC(A)=bench.csv,\r\n" : "C(A)=bench.asc,\r\n";
    if (tableFiles)
        s += "CSV2,\r\nXTABML,\r\n";
    s += "FINISHCONTROL,\r\nSTART DATA,\r\n";
    for (int v = 1; csv && v <= Variables; ++v)
        s += "DEFINE I $I" + std::to_string(v) + " = $*,\r\n";
    for (int v = 1; v <= Variables; ++v) {
        const std::string from = (csv ? "$I" : "$") + std::to_string(v);
        s += "DEFINE S $V" + std::to_string(v) + " = ";
        for (int code = 1; code <= 5; ++code)
            s += from + "/" + std::to_string(code) + ": '" + static_cast<char>('A' + code - 1) +
                 "'" + (code < 5 ? ", " : ",\r\n");
    }
    s += csv ? "DEFINE W $WT = $* / 1000,\r\n" : "DEFINE W $WT = $11-14 / 1000,\r\n";
    s += "WRITE,\r\nFINISH DATA,\r\n";
    if (dataOnly)
        return s;
    s += "START TABLES,\r\n";
    std::string print = "START PRINT,\r\n";
    for (int i = 1; i <= Variables; ++i)
        for (int j = i + 1; j <= Variables; ++j) {
            char line[120];
            std::snprintf(line, sizeof line, "TABULATE #T%d_%d = $V%d * $V%d + $WT,\r\n", i, j, i,
                          j);
            s += line;
            std::snprintf(line, sizeof line, "VT #T%d_%d='V%d by V%d',\r\n", i, j, i, j);
            s += line;
            std::snprintf(line, sizeof line, "PRINTTABLE #T%d_%d,\r\n", i, j);
            print += line;
        }
    return s + "FINISH TABLES,\r\n" + print + "FINISH PRINT,\r\n";
}

void WriteText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// A plain buffered read of the whole file; returns the lines.
long long PlainRead(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    static char buffer[1 << 16];
    long long lines = 0;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        for (size_t i = 0; i < n; ++i)
            lines += buffer[i] == '\n';
    std::fclose(file);
    return lines;
}

// The same 45 weighted tables (with their total row and column) computed
// directly from the file, in `Planes` planes: the weighted counts, then the
// unweighted counts and the sums of squared weights, as the run keeps them
// for the significance tests.  Returns the grand total, to keep the work.
template <int Planes> double PlainTables(const std::string& path) {
    static double cells[Variables][Variables][Planes][6][6];
    std::memset(cells, 0, sizeof cells);
    FILE* file = std::fopen(path.c_str(), "rb");
    static char buffer[RecordBytes * 4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (size_t at = 0; at + RecordBytes <= n; at += RecordBytes) {
            const char* r = buffer + at;
            int code[Variables];
            for (int v = 0; v < Variables; ++v)
                code[v] = r[v] >= '1' && r[v] <= '5' ? r[v] - '0' : 0;
            const double w =
                ((r[10] - '0') * 1000 + (r[11] - '0') * 100 + (r[12] - '0') * 10 + (r[13] - '0')) /
                1000.0;
            const double adds[3] = {w, 1.0, w * w};
            for (int i = 0; i < Variables; ++i)
                for (int j = i + 1; j < Variables; ++j)
                    for (int k = 0; k < Planes; ++k) {
                        double(&t)[6][6] = cells[i][j][k];
                        t[0][0] += adds[k];
                        t[code[i]][0] += adds[k];
                        t[0][code[j]] += adds[k];
                        t[code[i]][code[j]] += adds[k];
                    }
        }
    }
    std::fclose(file);
    return cells[0][1][0][0][0];
}

// What the DATA stage does, as a plain loop: the ten codes (0 for a
// column that is not 1-5) and the weight of each line, written as fixed
// binary records.  Returns the sum of the weights, to keep the work.
double PlainDataStage(const std::string& path, const std::string& out) {
    struct Record {
        double weight;
        int16_t codes[Variables];
    };
    FILE* file = std::fopen(path.c_str(), "rb");
    FILE* output = std::fopen(out.c_str(), "wb");
    static char buffer[RecordBytes * 4096];
    static Record records[4096];
    double sum = 0;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        size_t count = 0;
        for (size_t at = 0; at + RecordBytes <= n; at += RecordBytes) {
            const char* r = buffer + at;
            Record& record = records[count++];
            for (int v = 0; v < Variables; ++v)
                record.codes[v] = static_cast<int16_t>(r[v] >= '1' && r[v] <= '5' ? r[v] - '0' : 0);
            record.weight =
                ((r[10] - '0') * 1000 + (r[11] - '0') * 100 + (r[12] - '0') * 10 + (r[13] - '0')) /
                1000.0;
            sum += record.weight;
        }
        std::fwrite(records, sizeof(Record), count, output);
    }
    std::fclose(output);
    std::fclose(file);
    return sum;
}

double RunOnce(const std::string& script) {
    std::strcpy(TheGlobal->ScriptPath, script.c_str());
    Phases = PhaseTimes{};
    const double start = Now();
    HostRun(nullptr, RunModeBackground, script.c_str());
    const double whole = Now() - start;
    if (TheEngine()->runStatus != 0)
        std::printf("the run ended with status %d\n", TheEngine()->runStatus);
    return whole;
}
} // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    char temporary[MAX_PATH];
    GetTempPathA(sizeof temporary, temporary);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string folder =
        argc > 3 ? argv[3] : std::string(temporary) + "tavir-whole-run-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string data = folder + "\\bench.asc";
    WriteData(data, folder + "\\bench.csv", records);
    WriteText(folder + "\\pages.stp", Script(false));
    WriteText(folder + "\\files.stp", Script(true));
    WriteText(folder + "\\data.stp", Script(false, true));
    WriteText(folder + "\\csv.stp", Script(false, false, true));

    SetRunDriver(RunVQ);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheHandles.hStringInstance = TheGlobal->hInstance;
    if (EngineInit(TheGlobal, "") != 0)
        return 101;
    HostInitTables("CXX");
    SetHostCallbacks(TimePhases, NoBoxes);
    Trace = std::getenv("WHOLE_RUN_TRACE") != nullptr;

    double read = 1e9, loop = 1e9, loop3 = 1e9, total = 0;
    PhaseTimes pages{}, files{};
    for (int i = 0; i < 3; ++i)
        pages.took[i] = files.took[i] = 1e9;
    double wholePages = 1e9, wholeFiles = 1e9;
    double plainData = 1e9, dataExecution = 1e9, csvExecution = 1e9;
    for (int round = 0; round < rounds; ++round) {
        double start = Now();
        if (PlainRead(data) != records)
            std::printf("the plain read counted the wrong number of lines\n");
        read = std::min(read, Now() - start);
        start = Now();
        total = PlainTables<1>(data);
        loop = std::min(loop, Now() - start);
        start = Now();
        if (PlainTables<3>(data) != total)
            std::printf("the two plain loops disagree\n");
        loop3 = std::min(loop3, Now() - start);
        wholePages = std::min(wholePages, RunOnce(folder + "\\pages.stp"));
        for (int i = 0; i < 3; ++i)
            pages.took[i] = std::min(pages.took[i], Phases.took[i]);
        wholeFiles = std::min(wholeFiles, RunOnce(folder + "\\files.stp"));
        for (int i = 0; i < 3; ++i)
            files.took[i] = std::min(files.took[i], Phases.took[i]);
        start = Now();
        PlainDataStage(data, folder + "\\plain.bin");
        plainData = std::min(plainData, Now() - start);
        RunOnce(folder + "\\data.stp");
        dataExecution = std::min(dataExecution, Phases.took[1]);
        RunOnce(folder + "\\csv.stp");
        csvExecution = std::min(csvExecution, Phases.took[1]);
    }
    std::printf("%d records of %d bytes, 45 weighted 5x5 tables (grand total %.1f)\n", records,
                RecordBytes, total);
    std::printf("plain buffered read            %8.3f s\n", read);
    std::printf("plain C++ loop, 45 tables      %8.3f s\n", loop3);
    std::printf("the same, weighted counts only %8.3f s\n", loop);
    std::printf(
        "run, Tables.txt only: whole %8.3f s, compile %6.3f, execution %8.3f, print %6.3f\n",
        wholePages, pages.took[0], pages.took[1], pages.took[2]);
    std::printf("run, with CSV2 and XTABML: whole %8.3f s, compile %6.3f, execution %8.3f, "
                "print %6.3f\n",
                wholeFiles, files.took[0], files.took[1], files.took[2]);
    std::printf("execution / plain read         %8.2f\n", pages.took[1] / read);
    std::printf("execution / plain loop         %8.2f (target at most 2)\n", pages.took[1] / loop3);
    std::printf("execution / weighted counts    %8.2f\n", pages.took[1] / loop);
    std::printf("print / execution, pages only  %8.4f\n", pages.took[2] / pages.took[1]);
    std::printf("print / execution, with files  %8.4f (target at most 0.05)\n",
                files.took[2] / files.took[1]);
    std::printf("plain C++ loop, codes and weight written %8.3f s\n", plainData);
    std::printf("run, DATA stage only: execution %8.3f s\n", dataExecution);
    std::printf("DATA stage / plain loop        %8.2f (target at most 2)\n",
                dataExecution / plainData);
    std::printf("run over CSV data: execution    %8.3f s\n", csvExecution);
    std::printf("CSV execution / fixed          %8.2f\n", csvExecution / pages.took[1]);
    std::printf("CSV execution / plain loop     %8.2f\n", csvExecution / loop3);
    EngineExit("X");
    return 0;
}
