// The execution phase: the execution records, the stage loop (prepare,
// run, summary, close) and the close-down that runs after every ending,
// an abort included, and frees every block.
#include "vq/exec/ExecutionPhase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/EngineCatalogues.h"
#include "core/FreshPages.h"
#include "core/GlobalRecord.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/PrepareStage.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/host/WorkFileStore.h"

namespace {
constexpr int IcfUnit = 50;
constexpr int IlfUnit = 52;

// The names are spelled by the macro list itself, so entry i here belongs to systemNames[i], which
// the stage loop fills from this array.
const char* const SystemVariableNames[SystemVariableCount] = {
#define TAVIR_SYSTEM_VARIABLE_NAME(name) #name,
    TAVIR_SYSTEM_VARIABLES(TAVIR_SYSTEM_VARIABLE_NAME)
#undef TAVIR_SYSTEM_VARIABLE_NAME
};

// The words are joined straight onto the version, so callers begin them with a space.
void PhaseStamp(vqvars* vq, const char* words) {
    const std::string line =
        std::string(vq->brandName) + " version " + TheGlobal->FullVersion + words;
    RunLogLine(vq, LogStamp, line.c_str());
}

// Turns a stage severity of 2 or more into an abort. A flag that is already set stays as it is, so
// the first cause of the abort is kept. The stage loop calls this after each step, and the flag
// then makes the later steps skip themselves.
void RaiseSeverityTest(COMTXI* x, vqvars* vq) {
    if (x->stageSeverity >= 2 && vq->abortFlag == AbortNone)
        vq->abortFlag = AbortByError;
}
} // namespace

// Runs before each prepare, after each stage and again in close-down, so every plain pointer is
// set to null once freed and a repeated call frees nothing twice. The first call comes before any
// stage has filled these fields, so it relies on the fresh record reading as zeros.
void FreeStageBlocks(COMTXI* x) {
    HWND owner = EngineOwner(TheEngine());
    std::free(x->variables);
    std::free(x->dataIndex);
    std::free(x->preserveSave);
    std::free(x->codeMarks);
    std::free(x->blockClasses);
    std::free(x->fetchBuffer);
    for (int file = 0; file < 2; ++file) {
        std::free(x->csvMap[file]);
        std::free(x->csvValues[file]);
        x->csvMap[file] = nullptr;
        x->csvValues[file] = nullptr;
        x->csvFields[file] = 0;
    }
    FreeFusedSteps(x);
    x->variables = nullptr;
    x->dataIndex = nullptr;
    x->preserveSave = nullptr;
    x->codeMarks = nullptr;
    x->blockClasses = nullptr;
    x->fetchBuffer = nullptr;
    // The capacity goes back to zero with the buffer, as csvFields does above, so no size outlives
    // its memory.
    x->fetchCapacity = 0;
    // blocks and names are paired by position, and the loop's count of 6 must follow any change to
    // them.
    HGLOBAL* blocks[] = {&x->rawBlock,   &x->dataBlock,  &x->arrayBlock,
                         &x->statsBlock, &x->manipBlock, &x->codeBlock};
    const char* names[] = {"raw data",       "variable data", "array temp",
                           "count and list", "manip",         "code"};
    for (int i = 0; i < 6; ++i) {
        if (*blocks[i] != nullptr) {
            GlobalUnlock(*blocks[i]);
            FreeGlobalBlock(owner, blocks[i], names[i]);
        }
    }
    x->rawPunch = nullptr;
    x->rawChars = nullptr;
    x->rawBytes = nullptr;
    x->data = nullptr;
    x->arrays = nullptr;
    x->stats = nullptr;
    x->manip = nullptr;
    x->code = nullptr;
}

int RunExecutionPhase(HWND owner) {
    vqvars* vq = TheEngine();
    GlobalRecord* g = TheGlobal;
    // Tested before the stamp, which reads the brand name through this pointer.
    if (vq == nullptr)
        return -1;
    RunControl& rc = g->Rcp;
    PhaseStamp(vq, " execution phase startup");
    if (rc.fullInfo)
        LogRunCount(owner, LogDetail, "Bytes allocated to common I",
                    static_cast<long>(sizeof(COMTXI)));

    // Large, and a usual run touches a small part of it.
    COMTXI* x = static_cast<COMTXI*>(TakeFreshPages(sizeof(COMTXI)));
    if (x == nullptr) {
        LogEngineMessageText(g, EmNotEnoughRam, "COMTXI", 6);
        vq->abortFlag = AbortByError;
        return -1;
    }
    x->listBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, ListingBlockBytes);
    x->listLine =
        x->listBlock != nullptr ? static_cast<wchar_t*>(GlobalLock(x->listBlock)) : nullptr;
    // One test covers both failures: no block at all, or a block that would not lock. Only the
    // second has a handle to free.
    if (x->listLine == nullptr) {
        if (x->listBlock != nullptr)
            GlobalFree(x->listBlock);
        GiveBackFreshPages(x);
        LogEngineMessageText(g, EmNotEnoughRam, "COMTXL", 6);
        vq->abortFlag = AbortByError;
        return -1;
    }
    // Published only once both allocations have succeeded, so the early returns above have no
    // reference to withdraw.
    g->Run.Comtxi = x;
    SetTheExec(x);

    x->idfVersion = 4;
    if (rc.noReport)
        rc.stripReport = 1;
    // With the abort flag already set, these settings and the stage loop are both skipped and
    // control falls to the close-down.
    if (vq->abortFlag == AbortNone) {
        x->stageNumber = 0;
        x->reportLineCount = 0;
        std::memcpy(g->RunSettings, g->SetfmtValues, sizeof g->RunSettings);
        if (rc.reportLinesPerPage <= 0)
            rc.reportLinesPerPage = SettingInForce("LPP");
        if (rc.reportSpl <= 0)
            rc.reportSpl = SettingInForce("SPL");
        // An unstripped report gives up 20 columns: a reportSpl of 132 leaves a width of 112, or
        // the full 132 when stripped.
        x->reportWidth = static_cast<int16_t>(rc.stripReport ? rc.reportSpl : rc.reportSpl - 20);
        std::memcpy(x->settingsCopy, g->RunSettings, sizeof x->settingsCopy);
        x->topPage = -1;
        // OpenIdfForStage and OpenNextFile read the listed files when this is set, and the run's
        // own IDF otherwise.
        x->idfList = rc.idfCount > 0;
    }

    // Each turn is one stage. The loop ends when PrepareStage returns a negative number or the
    // abort flag is set.
    while (vq->abortFlag == AbortNone) {
        RunStatus(owner, 2, "Prepare stage");
        FreeStageBlocks(x);
        for (int i = 0; i < SystemVariableCount; ++i)
            std::snprintf(x->systemNames[i], sizeof x->systemNames[i], "%s",
                          SystemVariableNames[i]);
        const int prepared = PrepareStage();
        // This ending does not touch the abort flag, so with the flag clear the phase still
        // returns 0.
        if (prepared < 0)
            break;
        // A positive result counts as an error even if no severity was recorded: 1 with severity 0
        // becomes severity 2, the test below sets the abort flag, and run, summary and close are
        // skipped while the memory is still freed.
        if (prepared > 0 && x->stageSeverity < 2)
            x->stageSeverity = 2;
        RaiseSeverityTest(x, vq);
        if (vq->abortFlag == AbortNone) {
            RunStatus(owner, 2, "Start stage");
            RunStage();
            x->beepFlag = false;
            RaiseSeverityTest(x, vq);
        }
        if (vq->abortFlag == AbortNone) {
            RunStatus(owner, 2, "List summary");
            EXEC_CALL(x, ListSummary);
            RaiseSeverityTest(x, vq);
        }
        if (vq->abortFlag == AbortNone) {
            RunStatus(owner, 2, "Close stage");
            EXEC_CALL(x, CloseStage);
            RaiseSeverityTest(x, vq);
        }
        RunStatus(owner, 2, "Free memory");
        FreeStageBlocks(x);
        x->totalErrors += x->executionErrors;
        if (x->totalErrors > 0)
            LogRunCount(owner, LogError, "Errors so far", x->totalErrors);
        // The page the stage left open gets its footer, however the stage
        // ended.
        const int lines = EXEC_CALL(x, ListLineCounter, 3, 0);
        if (!rc.stripReport && lines != 0)
            EXEC_CALL(x, ListPageBreak, 3);
        // Catches a severity raised while the last page was being finished, before the loop tests
        // the flag again.
        RaiseSeverityTest(x, vq);
    }

    // Close-down, also after an abort.
    RunStatus(owner, 1, "Close down tables storage");
    if (x->pageStoreReady && TheExecOperations().TXDIS != nullptr)
        TheExecOperations().TXDIS(x, -2, 0);
    x->pageStoreReady = false;
    RunStatus(owner, 1, "Close down execution");
    if (x->displayWindow != nullptr && TheExecOperations().DestroyDisplayWindow != nullptr)
        TheExecOperations().DestroyDisplayWindow(x);
    // Sixteen units are passed, 31 to 34 and then 14 to 25, with no test here of which ones the
    // run used.
    if (TheExecOperations().TX_RawData != nullptr) {
        for (int unit = 31; unit <= 34; ++unit)
            TheExecOperations().TX_RawData(x, unit, 11);
        for (int unit = 14; unit <= 25; ++unit)
            TheExecOperations().TX_RawData(x, unit, 11);
    }
    if (!rc.noReport && TheExecOperations().CloseReportFile != nullptr)
        TheExecOperations().CloseReportFile(x);
    FreeExecDataState(x);
    flclose(g, IcfUnit);
    flclose(g, IlfUnit);
    // Needed when the loop was left by its break, which skips the free at the end of a turn.
    FreeStageBlocks(x);
    GlobalUnlock(x->listBlock);
    GlobalFree(x->listBlock);
    // Both references are cleared before the pages go back, so neither is left pointing at
    // released memory.
    g->Run.Comtxi = nullptr;
    SetTheExec(nullptr);
    GiveBackFreshPages(x);
    PhaseStamp(vq, " execution phase completed");
    RunStatus(owner, 1, "");
    RunStatus(owner, 2, "");
    // Only the abort flag decides the result; counted errors that never raised the severity to 2
    // do not fail the phase by themselves.
    return vq->abortFlag != AbortNone ? -1 : 0;
}
