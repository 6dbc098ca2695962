// Whole runs of one job whose column variable has 1,000, 2,000 and 4,000
// categories: a table of statistics and a table of counts with column
// percentages across it, into the pages, Tables.csv and Tables.xml.  The
// time a column stays about the same as the columns grow when the print
// phase is linear in them; the baseline is the smallest job.
// Usage: wide_table_bench [folder]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "support/BenchClock.h"
#include "vq/host/EngineHost.h"
#include "vq/host/EngineState.h"
#include "vq/run/RunDriver.h"

// Times HostRun on generated jobs that differ only in the number of categories of one variable.
// One data file is written once and shared by the three widths, while each width gets a script of
// its own. The engine is set up a single time before the loop and closed after it. Each width
// keeps its faster round, divided by its columns.
int GetEditionCode() {
    return 10;
}

namespace {
void Quiet(const char*) {}

// Binary mode keeps each CR LF as given; text mode would turn it into CR CR LF. The folder has to
// exist by then.
void Write(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::string Script(int categories) {
    std::string text = "STARTCONTROL,\r\nC(A)=wide.asc,\r\nCSV2,\r\nXTABML,\r\nFINISHCONTROL,\r\n"
                       "START DATA,\r\nSERIALNUMBER IN COLUMNS 10-14,\r\nDEFINE S $WIDE = ";
    for (int i = 1; i <= categories; ++i) {
        char category[48];
        // The separator goes before every category but the first, so the list has no trailing
        // comma until the caller's text closes it: 2 gives ", $1-4/2: 'c2'".
        std::snprintf(category, sizeof category, "%s$1-4/%d: 'c%d'", i > 1 ? ", " : "", i, i);
        text += category;
    }
    return text + ",\r\nDEFINE W $SPEND = $6-9,\r\nDEFINE S $YES = $5/1: 'Yes', $5/2: 'No',\r\n"
                  "WRITE,\r\nFINISH DATA,\r\nSTART TABLES,\r\nFORMAT=RTV,\r\n"
                  "TABULATE #SPEND (F=BST/AVG/SDV) = @SPEND * $WIDE,\r\n"
                  "TABULATE #YES = $YES * $WIDE,\r\nFINISH TABLES,\r\n";
}

// 300 records spread over 4,000 codes.
std::string Data() {
    std::string text;
    // A fixed seed gives the same records on every run, so times can be compared.
    unsigned state = 5;
    for (int serial = 1; serial <= 300; ++serial) {
        state = state * 1103515245u + 12345u;
        char line[32];
        // The widths must match the columns the script reads: code in 1-4, answer in 5, spend in
        // 6-9, serial in 10-14. Codes above the job's category count match none of its categories.
        std::snprintf(line, sizeof line, "%04u%u%04u%05d\r\n", (state >> 8) % 4000 + 1,
                      (state >> 4) % 2 + 1, (state >> 12) % 999 + 1, serial);
        text += line;
    }
    return text;
}
} // namespace

int main(int argc, char** argv) {
    char temporary[MAX_PATH];
    GetTempPathA(sizeof temporary, temporary);
    const std::string folder = argc > 1 ? argv[1] : std::string(temporary) + "tavir-wide-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    Write(folder + "\\wide.asc", Data());

    SetRunDriver(RunVQ);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheHandles.hStringInstance = TheGlobal->hInstance;
    EngineInit(TheGlobal, "");
    HostInitTables("CXX");
    SetHostCallbacks(Quiet, nullptr);

    const int widths[3] = {1000, 2000, 4000};
    double perColumn[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const std::string script = folder + "\\wide" + std::to_string(widths[k]) + ".stp";
        Write(script, Script(widths[k]));
        double best = 1e9;
        for (int round = 0; round < 2; ++round) {
            // The clock starts after the script is written, so only the run is timed.
            const double start = bench::Now();
            HostRun(nullptr, RunModeBackground, script.c_str());
            const double took = bench::Now() - start;
            const int status = TheEngine()->runStatus;
            if (status != 0)
                std::printf("the run of %d columns ended with status %d\n", widths[k], status);
            best = took < best ? took : best;
        }
        perColumn[k] = best / widths[k];
        std::printf("%5d columns: whole run %.3f s, %.1f us a column\n", widths[k], best,
                    1e6 * perColumn[k]);
    }
    // Time growing with the square of the columns would give 4 here; costs that don't depend on
    // the width pull the ratio below 1.
    std::printf("time a column at 4,000 columns / at 1,000: %.2f (1 when linear)\n",
                perColumn[2] / perColumn[0]);
    EngineExit("X");
    return 0;
}
