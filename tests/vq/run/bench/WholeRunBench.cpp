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
//   - the print phase against the execution phase, with Tables.txt only
//     (target: within 5%) and with CSV2 and XTABML as well;
//   - the same job with its DATA stage only, its execution phase against a
//     plain C++ loop that reads the lines, works out the ten codes and the
//     weight and writes them as fixed binary records (target: within 2
//     times the loop).  The loop finds each line by its line feed, as a
//     reader of lines of any length must; the same loop stepping through
//     the file a record length at a time, as only a file of lines of one
//     length allows, is timed beside it as the floor of such a loop;
//   - the whole job over the same records as CSV data (a header line, the
//     ten codes and the weight as fields), its execution phase against
//     the fixed-column run's and against the plain loop.
// The phases are timed from their own start and end log lines.  With
// --processes the same jobs run as whole processes of the table-run
// program, against the plain loops as a program of their own (plain_tables).
// With --forms, the survey family of SurveyJobs.h instead: each job with
// one form that ordinary jobs use (a serial number, card numbers, records
// of two cards, IF and FILTER, multi-coded answers, CSV and column-binary
// data, tables with no weight, significance tests, tables of values,
// statistics tables, answers of mention columns) against the same job
// without it, every job run once a round in
// turn (in the reverse order every other round); the medians of the
// execution phases, their spread, and the median of the rounds' ratios.
// With --forms and --processes, the same jobs as whole processes, and each
// job that a plain program does as well (survey::PlainJobs) against it.  With
// --statistics --processes, the jobs with tables of the ages besides against
// the plain program of the same job (see CompareStatisticsProcesses).
// Usage: whole_run_bench [--forms | --statistics] [--processes run-program plain-program]
//                        [records] [rounds] [folder]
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
#include "vq/run/bench/PlainLoops.h"
#include "vq/run/bench/SurveyJobs.h"

int GetEditionCode() {
    return 10;
}

namespace {
using bench::Now;

using plain::PlainDataStage;
using plain::PlainDataStageLines;
using plain::PlainRead;
using plain::PlainTables;
using plain::RecordBytes;
using plain::Variables;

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

// The seconds a program takes from its start to its end as a process, its
// output thrown away.
double ProcessSeconds(const std::string& commandLine, const std::string& folder) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nothing = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = startup.hStdError = nothing;
    PROCESS_INFORMATION process{};
    std::string line = commandLine;
    const double start = Now();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
        std::printf("cannot start %s\n", commandLine.c_str());
        CloseHandle(nothing);
        return 1e9;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    const double took = Now() - start;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(nothing);
    return took;
}

// Whole processes side by side: the table-run program on the job against
// the plain-loop program on the same file, each started afresh, and the
// plain-loop program doing nothing (the start of a small program).
void CompareProcesses(const std::string& runProgram, const std::string& plainProgram,
                      const std::string& folder, int rounds) {
    const std::string data = folder + "\\bench.asc";
    double nothing = 1e9, loop = 1e9, pages = 1e9, files = 1e9, plainData = 1e9, plainLines = 1e9,
           dataRun = 1e9, csv = 1e9;
    for (int round = 0; round < rounds; ++round) {
        nothing = std::min(nothing, ProcessSeconds(plainProgram, folder));
        loop = std::min(loop, ProcessSeconds(plainProgram + " " + data, folder));
        pages = std::min(pages, ProcessSeconds(runProgram + " pages.stp", folder));
        files = std::min(files, ProcessSeconds(runProgram + " files.stp", folder));
        plainData = std::min(
            plainData, ProcessSeconds(plainProgram + " --data " + data + " plain.bin", folder));
        plainLines =
            std::min(plainLines,
                     ProcessSeconds(plainProgram + " --data-lines " + data + " plain.bin", folder));
        dataRun = std::min(dataRun, ProcessSeconds(runProgram + " data.stp", folder));
        csv = std::min(csv, ProcessSeconds(runProgram + " csv.stp", folder));
    }
    std::printf("whole processes, best of %d:\n", rounds);
    std::printf("plain program, no work          %8.3f s\n", nothing);
    std::printf("plain program, 45 tables        %8.3f s\n", loop);
    std::printf("run, Tables.txt only            %8.3f s  / plain %6.2f\n", pages, pages / loop);
    std::printf("run, with CSV2 and XTABML       %8.3f s  / plain %6.2f\n", files, files / loop);
    std::printf("plain program, codes written    %8.3f s\n", plainData);
    std::printf("plain program, lines found      %8.3f s\n", plainLines);
    std::printf("run, DATA stage only            %8.3f s  / plain %6.2f, / lines found %6.2f\n",
                dataRun, dataRun / plainData, dataRun / plainLines);
    std::printf("run over CSV data               %8.3f s  / plain %6.2f\n", csv, csv / loop);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The survey family's times, one list per job, taken in turn; then each
// job's median, fastest and slowest, and its ratio to the job it is
// measured against: of the medians and the median of the rounds' ratios.
void ReportForms(const std::vector<survey::Job>& jobs,
                 const std::vector<std::vector<double>>& times, const char* what) {
    std::printf("%s, %zu rounds: median (fastest-slowest), / the job without the form: of the "
                "medians, median of the rounds\n",
                what, times.empty() ? size_t{0} : times[0].size());
    for (size_t j = 0; j < jobs.size(); ++j) {
        const std::vector<double>& t = times[j];
        std::printf("%-22s %8.3f s (%.3f-%.3f)", jobs[j].name.c_str(), Median(t),
                    *std::min_element(t.begin(), t.end()), *std::max_element(t.begin(), t.end()));
        for (size_t a = 0; a < jobs.size(); ++a) {
            if (jobs[a].name != jobs[j].against)
                continue;
            std::vector<double> ratios;
            for (size_t r = 0; r < t.size(); ++r)
                ratios.push_back(t[r] / times[a][r]);
            std::printf("  / %-9s %5.2f, %5.2f", jobs[a].name.c_str(), Median(t) / Median(times[a]),
                        Median(ratios));
        }
        std::printf("\n");
    }
}

// The survey family's scripts and files in the folder.
std::vector<survey::Job> WriteSurveyJobs(const std::string& folder, int records) {
    survey::WriteSurveyData(folder, records);
    std::vector<survey::Job> jobs = survey::Jobs();
    for (size_t j = 0; j < jobs.size(); ++j)
        WriteText(folder + "\\survey" + std::to_string(j) + ".stp", jobs[j].script);
    return jobs;
}

// The plain programs of the survey family's jobs that have one
// (survey::PlainJobs), each command once, and per job the command of its
// plain program (-1 none).
struct PlainCommands {
    std::vector<std::string> commands;
    std::vector<int> ofJob;
};
PlainCommands PlainCommandsOf(const std::vector<survey::Job>& jobs, const std::string& plainProgram,
                              const std::string& folder) {
    PlainCommands p;
    p.ofJob.assign(jobs.size(), -1);
    for (const survey::PlainJob& plain : survey::PlainJobs()) {
        const std::string command =
            plainProgram + " " + plain.arguments + " " + folder + "\\" + plain.file;
        size_t c = 0;
        while (c < p.commands.size() && p.commands[c] != command)
            ++c;
        if (c == p.commands.size())
            p.commands.push_back(command);
        for (size_t j = 0; j < jobs.size(); ++j)
            if (jobs[j].name == plain.name)
                p.ofJob[j] = static_cast<int>(c);
    }
    return p;
}

// Each job that has a plain program of the same job against it: the
// medians of both and the median of the rounds' ratios.
void ReportPlainRatios(const std::vector<survey::Job>& jobs,
                       const std::vector<std::vector<double>>& times, const PlainCommands& plain,
                       const std::vector<std::vector<double>>& plainTimes) {
    std::printf("each job / a plain program of the same job: of the medians, median of the "
                "rounds\n");
    for (size_t j = 0; j < jobs.size(); ++j) {
        const int c = plain.ofJob[j];
        if (c < 0) {
            std::printf("%-26s (no plain program of the same job)\n", jobs[j].name.c_str());
            continue;
        }
        const std::vector<double>& p = plainTimes[static_cast<size_t>(c)];
        std::vector<double> ratios;
        for (size_t r = 0; r < times[j].size(); ++r)
            ratios.push_back(times[j][r] / p[r]);
        std::printf("%-26s %8.3f s / plain %8.3f s: %5.2f, %5.2f  (%s)\n", jobs[j].name.c_str(),
                    Median(times[j]), Median(p), Median(times[j]) / Median(p), Median(ratios),
                    plain.commands[static_cast<size_t>(c)].c_str());
    }
}

// The survey family as whole processes, and the plain programs of the
// same jobs beside them, all in turn.
void CompareFormProcesses(const std::string& runProgram, const std::string& plainProgram,
                          const std::string& folder, int records, int rounds) {
    const std::vector<survey::Job> jobs = WriteSurveyJobs(folder, records);
    const PlainCommands plain = PlainCommandsOf(jobs, plainProgram, folder);
    std::vector<std::vector<double>> times(jobs.size()), plainTimes(plain.commands.size());
    const size_t entries = jobs.size() + plain.commands.size();
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < entries; ++k) {
            const size_t j = round % 2 == 0 ? k : entries - 1 - k;
            if (j >= jobs.size())
                plainTimes[j - jobs.size()].push_back(
                    ProcessSeconds(plain.commands[j - jobs.size()], folder));
            else
                times[j].push_back(
                    ProcessSeconds(runProgram + " survey" + std::to_string(j) + ".stp", folder));
        }
    }
    ReportForms(jobs, times, "whole processes");
    ReportPlainRatios(jobs, times, plain, plainTimes);
}

// The survey jobs with tables of the ages besides as whole processes, each
// against the plain program of the same job (plain_tables
// --survey-statistics), and the serial job against the plain loop over its
// 45 tables, all in turn (in the reverse order every other round): the
// medians, their spread, and each ratio of the medians and median of the
// rounds' ratios.
void CompareStatisticsProcesses(const std::string& runProgram, const std::string& plainProgram,
                                const std::string& folder, int records, int rounds) {
    const std::vector<survey::Job> jobs = WriteSurveyJobs(folder, records);
    struct Entry {
        std::string name, command, against;
        std::vector<double> times;
    };
    const std::string file = folder + "\\survey.asc";
    std::vector<Entry> entries = {
        {"plain, 45 tables", plainProgram + " --survey " + file, "", {}},
        {"plain, statistics job", plainProgram + " --survey-statistics " + file, "", {}}};
    for (size_t j = 0; j < jobs.size(); ++j) {
        const std::string& name = jobs[j].name;
        if (name == "serial")
            entries.push_back({name, runProgram + " survey" + std::to_string(j) + ".stp",
                               "plain, 45 tables", {}});
        else if (name == "statistics of values" || name == "tables of values")
            entries.push_back({name, runProgram + " survey" + std::to_string(j) + ".stp",
                               "plain, statistics job", {}});
    }
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < entries.size(); ++k) {
            Entry& e = entries[round % 2 == 0 ? k : entries.size() - 1 - k];
            e.times.push_back(ProcessSeconds(e.command, folder));
        }
    std::printf("whole processes, %d records, %d rounds: median (fastest-slowest), / the plain "
                "program of the same job: of the medians, median of the rounds\n",
                records, rounds);
    for (const Entry& e : entries) {
        const std::vector<double>& t = e.times;
        std::printf("%-22s %8.3f s (%.3f-%.3f)", e.name.c_str(), Median(t),
                    *std::min_element(t.begin(), t.end()), *std::max_element(t.begin(), t.end()));
        for (const Entry& a : entries) {
            if (a.name != e.against)
                continue;
            std::vector<double> ratios;
            for (size_t r = 0; r < t.size(); ++r)
                ratios.push_back(t[r] / a.times[r]);
            std::printf("  / %s %5.2f, %5.2f", a.name.c_str(), Median(t) / Median(a.times),
                        Median(ratios));
        }
        std::printf("\n");
    }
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
    // --processes run-program plain-program [records] [rounds] [folder]:
    // whole processes instead of phases.
    const bool statistics = argc > 1 && std::strcmp(argv[1], "--statistics") == 0;
    const bool forms = argc > 1 && (std::strcmp(argv[1], "--forms") == 0 || statistics);
    if (forms) {
        ++argv;
        --argc;
    }
    const bool processes = argc > 3 && std::strcmp(argv[1], "--processes") == 0;
    const std::string runProgram = processes ? argv[2] : "";
    const std::string plainProgram = processes ? argv[3] : "";
    if (processes) {
        argv += 3;
        argc -= 3;
    }
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    char temporary[MAX_PATH];
    GetTempPathA(sizeof temporary, temporary);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string folder =
        argc > 3 ? argv[3] : std::string(temporary) + "tavir-whole-run-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    if (statistics && processes) {
        CompareStatisticsProcesses(runProgram, plainProgram, folder, records, rounds);
        return 0;
    }
    if (forms && processes) {
        CompareFormProcesses(runProgram, plainProgram, folder, records, rounds);
        return 0;
    }
    const std::string data = folder + "\\bench.asc";
    if (!forms)
        WriteData(data, folder + "\\bench.csv", records);
    WriteText(folder + "\\pages.stp", Script(false));
    WriteText(folder + "\\files.stp", Script(true));
    WriteText(folder + "\\data.stp", Script(false, true));
    WriteText(folder + "\\csv.stp", Script(false, false, true));

    if (processes) {
        CompareProcesses(runProgram, plainProgram, folder, rounds);
        return 0;
    }
    SetRunDriver(RunVQ);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheHandles.hStringInstance = TheGlobal->hInstance;
    if (EngineInit(TheGlobal, "") != 0)
        return 101;
    HostInitTables("CXX");
    SetHostCallbacks(TimePhases, NoBoxes);
    Trace = std::getenv("WHOLE_RUN_TRACE") != nullptr;
    if (forms) {
        const std::vector<survey::Job> jobs = WriteSurveyJobs(folder, records);
        std::vector<std::vector<double>> times(jobs.size());
        for (int round = 0; round < rounds; ++round)
            for (size_t k = 0; k < jobs.size(); ++k) {
                const size_t j = round % 2 == 0 ? k : jobs.size() - 1 - k;
                RunOnce(folder + "\\survey" + std::to_string(j) + ".stp");
                times[j].push_back(Phases.took[1]);
            }
        std::printf("%d records of the survey family\n", records);
        ReportForms(jobs, times, "execution phases");
        EngineExit("X");
        return 0;
    }

    double read = 1e9, loop = 1e9, loop3 = 1e9, total = 0;
    PhaseTimes pages{}, files{};
    for (int i = 0; i < 3; ++i)
        pages.took[i] = files.took[i] = 1e9;
    double wholePages = 1e9, wholeFiles = 1e9;
    double plainData = 1e9, plainLines = 1e9, dataExecution = 1e9, csvExecution = 1e9;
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
        const double weights = PlainDataStage(data, folder + "\\plain.bin");
        plainData = std::min(plainData, Now() - start);
        start = Now();
        if (PlainDataStageLines(data, folder + "\\plain.bin") != weights)
            std::printf("the two plain DATA loops disagree\n");
        plainLines = std::min(plainLines, Now() - start);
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
    std::printf("print / execution, pages only  %8.4f (target at most 0.05)\n",
                pages.took[2] / pages.took[1]);
    std::printf("print / execution, with files  %8.4f\n", files.took[2] / files.took[1]);
    std::printf("plain C++ loop stepping records, codes and weight written %5.3f s\n", plainData);
    std::printf("run, DATA stage only: execution %8.3f s\n", dataExecution);
    std::printf("DATA stage / record-stepping loop %5.2f\n", dataExecution / plainData);
    std::printf("plain C++ loop finding lines, the same written %8.3f s\n", plainLines);
    std::printf("DATA stage / line-finding loop %8.2f (target at most 2)\n",
                dataExecution / plainLines);
    std::printf("run over CSV data: execution    %8.3f s\n", csvExecution);
    std::printf("CSV execution / fixed          %8.2f\n", csvExecution / pages.took[1]);
    std::printf("CSV execution / plain loop     %8.2f\n", csvExecution / loop3);
    EngineExit("X");
    return 0;
}
