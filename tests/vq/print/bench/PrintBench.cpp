// Times the print phase on generated jobs of 1,000 and 10,000 small tables
// with a PRINT stage that names every table, last table first, so that every
// name is looked up.  Prints the time per table of each job and their ratio;
// the baseline is the same job printed from the directory in order.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "project/EngineHooks.h"
#include "project/Setfmt.h"
#include "support/BenchClock.h"
#include "vq/host/EngineHost.h"
#include "vq/host/EngineState.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/RunFiles.h"
#include "vq/host/RunMessages.h"
#include "vq/print/PrintPhase.h"
#include "vq/print/RunFileBuilders.h"

// Builds synthetic jobs in memory, writes them as run files to a temporary folder and times
// RunPrintPhase over them. main sets up the global record and the engine once, runs PrintJob at
// two sizes in paired variants, and turns the seconds into a cost per table. The helpers work on
// the shared TheGlobal and TheEngine() state, so that setup must come first, and the switches set
// by TableFiles hold for later jobs until it is called again.
int GetEditionCode() {
    return 10;
}

namespace {
void Quiet(const char*) {}

std::string TableName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "T%d", i);
    return name;
}

// CREATE_ALWAYS empties an existing file, so a job of 1,000 tables leaves no tail of an earlier
// one of 10,000.
void WriteBytes(const std::string& path, const std::string& bytes) {
    FileStatus status;
    HANDLE file = FileOpen(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, &status);
    FileWriteAll(file, bytes.data(), static_cast<DWORD>(bytes.size()));
    FileClose(&file);
}

// The table files beside Tables.txt: Tables.csv with the options G, I, L and
// M, Tables.xml, Contents.txt and Index.txt, or none of them.
void TableFiles(bool on) {
    RunControl& rc = TheGlobal->Rcp;
    rc.spreadsheetFormat = on ? 3 : 0;
    rc.csvGlobalFooter = rc.csvInformationLines = rc.csvLabelledColumns = rc.csvMarkersAlongside =
        on ? 1 : 0;
    rc.index = on ? 1 : 0;
    TheEngine()->xtabml = on ? 1 : 0;
    TheGlobal->RunSettings[SetfmtTOC] = static_cast<short>(on ? 1 : 0);
}

// Seconds to print a job of n 2 x 2 tables, named by a PRINT stage or not.
double PrintJob(const std::string& folder, int n, bool named) {
    LabelsBuilder labels;
    CompiledFixture job;
    // The label sets are built once and their numbers shared by all tables, so bench.ilf does not
    // grow with n.
    const int rows = labels.Set({"Yes", "No"});
    const int columns = labels.Set({"Male", "Female"});
    const int specials = labels.Specials({});
    for (int i = 0; i < n; ++i) {
        FixtureTable t;
        t.name = TableName(i + 1);
        t.rowSet = rows;
        t.columnSet = columns;
        t.specials = specials;
        // Row by row with totals first: 100 = 40 + 60, 70 = 25 + 45, 30 = 15 + 15; each column
        // adds up too, as in 40 = 25 + 15.
        t.cells = {100, 40, 60, 70, 25, 45, 30, 15, 15};
        job.tables.push_back(t);
        if (named) {
            // Counts down while the tables count up: with n = 1000 the first name is T1000 and the
            // last T1.
            const auto code = PrintTableCode(TableName(n - i), "Q");
            job.printCode.insert(job.printCode.end(), code.begin(), code.end());
        }
    }
    CreateDirectoryA((folder + "\\kfile").c_str(), nullptr);
    WriteBytes(folder + "\\kfile\\bench.icf", IcfBytes(job));
    WriteBytes(folder + "\\kfile\\bench.ilf", labels.Bytes());
    WriteBytes(folder + "\\kfile\\bench.itf", ItfBytes(job));
    vqvars* vq = TheEngine();
    // The clock starts after the files are built and written, so only the print phase is measured.
    const double start = bench::Now();
    RunPrintPhase(nullptr);
    const double seconds = bench::Now() - start;
    // The next job rewrites the same three files, so they are closed here, outside the timed span.
    for (int type = RunFileIcf; type <= RunFileItf; ++type)
        CloseRunFile(vq, type);
    return seconds;
}
} // namespace

int main() {
    TheProjectEngineHooks = ProjectEngineHooks{LogEngineMessageText, flinit, flfree};
    GlobalRecordsZero();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheGlobal->BrandCode = 10;
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    std::strcpy(TheGlobal->FullVersion, "25.1h");
    SetHostCallbacks(Quiet, nullptr);
    // flinit runs only if EngineInit returned 0.
    if (EngineInit(TheGlobal, "help.chm") != 0 || flinit(TheGlobal) != 0)
        return 1;
    vqvars* vq = TheEngine();
    vq->runMode = RunModeBackground;
    SetfmtLoadDefaults();
    std::memcpy(TheGlobal->RunSettings, TheGlobal->SetfmtValues, sizeof TheGlobal->RunSettings);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // GetTempPathA ends its result with a backslash, so the folder name is appended directly.
    const std::string folder = std::string(temp) + "tavir-print-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    std::strcpy(vq->scriptFolder, folder.c_str());
    std::strcpy(vq->scriptName, "bench.stp");
    RunControl& rc = TheGlobal->Rcp;
    std::snprintf(rc.outputBase, sizeof rc.outputBase, "%s\\bench.stp", folder.c_str());
    // These copies carry no terminating zero; the lengths are exactly those of the texts.
    std::memcpy(rc.carriageControl, "STANDARD", 8);
    std::memcpy(rc.runDate, "2026:12:14", 10);
    std::memcpy(rc.runTime, "12:00:00", 8);
    std::memset(rc.itfName, ' ', sizeof rc.itfName);

    const int sizes[2] = {1000, 10000};
    double perTable[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const double plain = PrintJob(folder, sizes[k], false);
        const double named = PrintJob(folder, sizes[k], true);
        perTable[k] = named / sizes[k];
        std::printf("%6d tables: directory order %.3f s, named by PRINT stage %.3f s, %.1f us per "
                    "table (named/plain %.2f)\n",
                    sizes[k], plain, named, 1e6 * perTable[k], named / plain);
    }
    // Near 1 when the cost of a table does not depend on the job's size; a scan of the whole
    // directory for each name would push it towards 10.
    std::printf("time per table at 10,000 / at 1,000: %.2f\n", perTable[1] / perTable[0]);

    // The same jobs writing every table file as well.
    double withFiles[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        TableFiles(false);
        // Both runs print in directory order, so they differ only in the table files.
        const double bare = PrintJob(folder, sizes[k], false);
        TableFiles(true);
        const double all = PrintJob(folder, sizes[k], false);
        withFiles[k] = all / sizes[k];
        std::printf("%6d tables: Tables.txt alone %.3f s, with Tables.csv, Tables.xml, Contents.txt "
                    "and Index.txt %.3f s, %.1f us per table (%.2f of alone)\n",
                    sizes[k], bare, all, 1e6 * withFiles[k], all / bare);
    }
    std::printf("with the table files, time per table at 10,000 / at 1,000: %.2f\n",
                withFiles[1] / withFiles[0]);
    TableFiles(false);
    flfree(TheGlobal);
    EngineExit("X");
    return 0;
}
