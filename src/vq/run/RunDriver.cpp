// RunDriver: RunVQ runs one script: progress window, startup step, run
// steps, run log, control step, work folder, the phases in order, and the
// closing lines.
#include "vq/run/RunDriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "vq/run/ControlStage.h"
#include "vq/run/RunFileChoices.h"
#include "vq/host/ExportJob.h"
#include "core/GlobalRecord.h"
#include "core/TextHelpers.h"
#include "dataentry/DataConvert.h"
#include "resources/Zrpa.h"
#include "vq/compiler/CompilePhase.h"
#include "vq/exec/ExecutionPhase.h"
#include "core/EngineCatalogues.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/preproc/Preprocessor.h"
#include "vq/print/PrintPhase.h"

namespace {
// Negative run modes and RunModeBatchProgress get a window; in the other modes RunVQ goes through
// the same steps without one.
bool HasProgressWindow(int runMode) {
    return runMode < 0 || runMode == RunModeBatchProgress;
}

// Without a status control this does nothing, so the run steps can report progress without asking
// whether a window exists.
void Progress(vqvars* vq, const char* text) {
    if (vq->progressText != nullptr)
        SetWindowTextA(vq->progressText, text);
}

// Falls back to the program's own module as the source of the dialog template when no
// stringInstance is set.
HINSTANCE TemplateModule(const vqvars* vq) {
    return vq->stringInstance != nullptr ? vq->stringInstance : GetModuleHandleA(nullptr);
}

// Creates the modeless box and stores its status control in vq->progressText, which is what makes
// Progress visible. RunVQ owns the returned window and has to clear progressText when it destroys
// it. A null result is no error: the run goes on without a window.
HWND ProgressWindowCreate(vqvars* vq, HWND owner) {
    HWND box = CreateDialogParamA(TemplateModule(vq), "RUNVQBOX", owner, RunBoxProc, 0);
    if (box == nullptr)
        return nullptr;
    if (TheGlobal->BrandCode == 70) {
        SetWindowTextA(box, "Brisel VQ run in progress");
        SetDlgItemTextA(box, IDD_RUNSCRIPTPATH, TheGlobal->ScriptPath);
    }
    vq->progressText = GetDlgItem(box, IDD_RUNSTATUS);
    Progress(vq, "Starting");
    ShowWindow(box, SW_SHOW);
    return box;
}

// One phase: stamp, progress and phase texts, the call timed in processor
// time; false when it failed or the run was stopped.
template <typename Call>
bool RunPhase(vqvars* vq, const char* progress, const char* phase, Call call) {
    RunLogStamp(vq);
    Progress(vq, progress);
    SetPhaseTitle(nullptr, phase);
    const std::clock_t start = std::clock();
    const int result = call();
    // Clock ticks become seconds: 1500 ticks at 1000 ticks a second give 1.5, logged as "1.500
    // seconds processing".
    const double seconds =
        static_cast<double>(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC / 1000.0;
    char line[64];
    std::snprintf(line, sizeof line, "%.3f seconds processing", seconds);
    // Written before the result is judged, so a failed or stopped phase also leaves its time in
    // the log.
    RunLogLine(vq, LogStamp, line);
    // A phase may return 0 although the abort flag was set while it ran; testing both keeps
    // RunSteps from starting the next phase.
    return result == 0 && vq->abortFlag == AbortNone;
}

// Reads rc.fullInfo, the script path and the run mode, so these must have their final values
// before the call. False means the log file could not be opened.
bool OpenLog(vqvars* vq) {
    RunControl& rc = TheGlobal->Rcp;
    vq->flushLogOnError = rc.fullInfo;
    vq->ppInfo = rc.fullInfo;
    RunLogReset(vq);
    LogFileName(TheGlobal->hwndMain, TheGlobal->ScriptPath, vq->oldNames, vq->logPath,
                PathBufferSize);
    // Only negative run modes add to the log; the others go through EngineCreateFile.
    const int opened =
        vq->runMode < 0
            ? EngineAppendFile(vq, vq->logPath, TextUtf8, FILE_SHARE_READ, &vq->logFile)
            : EngineCreateFile(vq, vq->logPath, TextUtf8, FILE_SHARE_READ, &vq->logFile);
    return opened == 0;
}

// Tests only that the script can be opened for reading, and keeps no handle. Sharing for write
// lets the test succeed while an editor has the file open for writing, if that editor shares it
// for reading.
bool ScriptOpens(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// Steps 3 to 15: the status of the run up to its end.
int RunSteps(vqvars* vq, HWND owner, int runKind, const char* extraControl) {
    GlobalRecord* global = TheGlobal;
    RunControl& rc = global->Rcp;

    SetPhaseTitle(nullptr, "Startup");
    // Set anew before the startup step, so that an output base from an earlier run does not carry
    // over.
    CopyBounded(rc.outputBase, sizeof rc.outputBase, global->ScriptPath);
    Progress(vq, "Checking startup");
    if (RunStartup(owner, StartupStep, extraControl) != 0) {
        SetPhaseTitle(nullptr, "");
        return RunFailedStartup;
    }
    // The tests before ShowRcpBox decide whether the box appears at all: only an interactive,
    // normal run with noRunStepsBox at 0 or below reaches the call. A negative result is a cancel
    // and ends the run before its log is opened.
    if (vq->runMode == RunModeInteractive && runKind == RunNormal && rc.noRunStepsBox <= 0 &&
        ShowRcpBox() < 0) {
        SetPhaseTitle(nullptr, "");
        return RunFailedStartup;
    }
    if (!OpenLog(vq))
        return RunFailedStartup;
    RunLogStamp(vq);
    if (vq->runMode != RunModeInteractive)
        RunLogLine(vq, LogStamp, "Running in background mode");
    if (!ScriptOpens(global->ScriptPath)) {
        LogEngineMessageText(global, EmFileNotFound, global->ScriptPath,
                             static_cast<int>(std::strlen(global->ScriptPath)));
        return RunFailedStartup;
    }
    SetPhaseTitle(nullptr, "Control");
    // The control step does not go through RunPhase, so the abort flag has to be tested here as
    // well.
    if (RunStartup(owner, ControlStep, extraControl) != 0 || vq->abortFlag != AbortNone)
        return RunFailedStartup;
    // Text and length are reset together; a length left behind would describe a block that is
    // gone.
    FreeBlock(nullptr, &vq->scriptText);
    vq->scriptTextLength = 0;
    global->Run.PrintStatistics[0] = 0;

    // Comes after the control step, so the steps set here override the ones chosen before. The
    // export gets exactly one request with all its fields zero. Because stepExport is 1, this
    // branch needs no test for a run without steps.
    if (runKind == RunExportOnly) {
        rc.stepCompile = rc.stepExecute = rc.stepPrint = 0;
        rc.stepExport = 1;
        rc.spreadsheetFormat = 0;
        std::memset(vq->exportRequests, 0, sizeof vq->exportRequests);
        vq->exportCount = 1;
    } else if (!rc.stepCompile && !rc.stepExecute && !rc.stepPrint && !rc.stepExport) {
        LogEngineMessage(global, EmFaultyRunSteps);
        return RunFailedStartup;
    }
    if (!vq->tidy)
        MakeWorkFolder(vq->scriptFolder);
    // Every run starts from the SETFMT values the engine loaded: the compile
    // and execution phases copy them again themselves, and a run that only
    // prints the tables of an earlier run must not meet settings left over
    // from another run (or none at all, in a freshly started program).  A
    // script's own FORMAT= settings travel with each table.
    std::memcpy(global->RunSettings, global->SetfmtValues, sizeof global->RunSettings);

    // Compile, execute, print and export run in this order, each only if its step is set. The
    // first failure returns its own status and skips the phases after it.
    if (rc.stepCompile &&
        !RunPhase(vq, "Checking VQ script", "Compile", [&] { return RunCompilePhase(owner); }))
        return RunFailedCompile;
    if (rc.stepExecute && !RunPhase(vq, "Starting execution", "Execute",
                                    [&] { return RunExecutionPhase(owner); }))
        return RunFailedExecute;
    // Print and export run without the list data. RunVQ calls FreeListData again for runs that end
    // earlier; the second call finds null pointers and does no harm.
    FreeListData(rc);
    if (rc.stepPrint &&
        !RunPhase(vq, "Producing tables", "Print", [&] { return RunPrintPhase(owner); }))
        return RunFailedPrint;
    if (rc.stepExport) {
        const bool exported = RunPhase(vq, "Exporting data", "Export", [&] {
            // An export step without requests still exports once, with a zeroed request.
            if (vq->exportCount == 0) {
                std::memset(vq->exportRequests, 0, sizeof vq->exportRequests);
                vq->exportCount = 1;
            }
            // A failed export does not keep the later requests from running;
            // the run still ends as failed.
            int failed = 0;
            // The abort flag is tested before each request, so a stop takes effect between two
            // exports.
            for (int i = 0; i < vq->exportCount && vq->abortFlag == AbortNone; ++i) {
                const ExportRequest request = vq->exportRequests[i];
                if (ExportPhase(global->hwndMain, global->EditionCode, request, vq->textForm) != 0)
                    failed = -1;
            }
            return failed;
        });
        if (!exported)
            return RunFailedExport;
    }
    return RunCompleted;
}

// Needs the final vq->runStatus and a log that is still open. Counts are logged only for a
// completed run, and a count of 0 gets no line.
void ClosingLines(vqvars* vq) {
    GlobalRecord* global = TheGlobal;
    if (vq->runStatus == RunStopped) {
        RunLogLine(vq, LogError, "VQ run stopped by user");
        SetPhaseTitle(nullptr, "Stopped");
    } else if (vq->runStatus != RunCompleted) {
        RunLogLine(vq, LogError, "VQ run failed and aborted");
        SetPhaseTitle(nullptr, "Failed");
    } else {
        RunLogLine(vq, LogStamp, "VQ run completed");
        SetPhaseTitle(nullptr, "Finished");
        const EngineCountGroup& counts = global->Counts;
        if (counts.DataLinesRead > 0)
            LogRunCount(nullptr, LogDetail, "Data lines read", counts.DataLinesRead);
        if (counts.IntermediateRecords > 0)
            LogRunCount(nullptr, LogDetail, "IDF data records", counts.IntermediateRecords);
        if (counts.TablePages > 0)
            LogRunCount(nullptr, LogDetail, "Table pages", counts.TablePages);
        if ((global->BrandCode == 72 || global->BrandCode == 73) && counts.TablePages > 0 &&
            counts.TotalTables > 0)
            LogRunCount(nullptr, LogDetail, "Total tables", counts.TotalTables);
    }
}
} // namespace

// The first parameter is unused; the run works on TheGlobal. Once a run has started, success,
// failure and stop all pass through the same closing steps before the status is returned.
int RunVQ(GlobalRecord*, int runMode, HWND owner, int runKind, const char* extraControl) {
    vqvars* vq = TheEngine();
    if (vq == nullptr)
        return RunFailedStartup;
    // Set before anything else, since OpenLog and the refusal of file dialogs depend on it.
    vq->runMode = runMode;
    // Kinds of 2 and above open the conversion dialog and return 0 without touching the run status
    // or the log.
    if (runKind >= RunDataConversion) {
        DataConvert(owner, vq->helpFile, vq->scriptFolder);
        return 0;
    }
    vq->runStatus = RunCompleted;
    HWND progressWindow = nullptr;
    if (HasProgressWindow(runMode))
        progressWindow = ProgressWindowCreate(vq, owner);

    vq->runStatus = RunSteps(vq, owner, runKind, extraControl);

    // A stop by the user outranks the phase status: a run stopped during execution comes back as
    // RunFailedExecute and is turned into RunStopped here.
    if (vq->abortFlag == AbortByUser)
        vq->runStatus = RunStopped;
    if (progressWindow != nullptr)
        Progress(vq, vq->runStatus == RunStopped    ? "Stopped by user"
                     : vq->runStatus != RunCompleted ? "Failed"
                                                     : "Finished run, tidying up");
    for (int type = RunFileIcf; type <= RunFileItf; ++type)
        CloseRunFile(vq, type);
    FreeListData(TheGlobal->Rcp);
    // A run stopped before its control step still holds the script text.
    FreeBlock(nullptr, &vq->scriptText);
    vq->scriptTextLength = 0;
    // A run that failed after its control stage, or never compiled, must
    // not leave its preprocessor names to the next run.
    PPCloseDown();
    // Has to follow the status correction above and precede the closing of the log file.
    ClosingLines(vq);
    RunLogStamp(vq);
    // A run that failed before OpenLog may have no log handle, so both null and
    // INVALID_HANDLE_VALUE count as no file.
    if (vq->logFile != INVALID_HANDLE_VALUE && vq->logFile != nullptr)
        CloseHandle(vq->logFile);
    vq->logFile = INVALID_HANDLE_VALUE;
    if (progressWindow != nullptr) {
        // Cleared before the window goes, so that Progress cannot write to a destroyed control.
        vq->progressText = nullptr;
        DestroyWindow(progressWindow);
        if (owner != nullptr)
            BringWindowToTop(owner);
    }
    return vq->runStatus;
}
