// The compile phase of a table run: the compile record, the start of
// compile (rtmn0), the loop over the script's stages and statements, and
// the close-down, which releases everything the phase took whether the
// compile succeeded, failed or was stopped.
#include "vq/compiler/CompilePhase.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/FileLayer.h"
#include "core/FileNameChecks.h"
#include "core/TextHelpers.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/host/WorkFileStore.h"
#include "vq/preproc/Preprocessor.h"

namespace {
constexpr int ControlStageNotEnded = 139; // engine message "Missing FINISH CONTROL"
constexpr int TableSpaceOverflow = 91;

void StopOnSevere(COMRTI* c) {
    if (c->compileSeverity > SeverityAbort)
        TheEngine()->abortFlag = AbortByError;
}

// Does the squeezed line begin with the word (any case)?
bool Begins(const char* squeezed, const char* word) {
    const int n = lstrlenA(word);
    return lstrlenA(squeezed) >= n &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, squeezed, n, word, n) == CSTR_EQUAL;
}

void Timestamp(vqvars* vq, const char* words) {
    std::string line = vq->brandName;
    line += " version ";
    line += TheGlobal->FullVersion;
    line += words;
    RunLogLine(vq, LogStamp, line.c_str());
}


// Keeps a line read ahead of the statement reader, with its source.
bool HoldLine(COMRTI* c, const PPPOSITION& source, const char* line) {
    char** grown =
        static_cast<char**>(std::realloc(c->heldLines, sizeof(char*) * (c->heldLineCount + 1)));
    if (grown == nullptr)
        return false;
    c->heldLines = grown;
    const size_t length = std::strlen(line);
    char* held = static_cast<char*>(std::malloc(sizeof source + length + 1));
    if (held == nullptr)
        return false;
    std::memcpy(held, &source, sizeof source);
    std::memcpy(held + sizeof source, line, length + 1);
    c->heldLines[c->heldLineCount++] = held;
    return true;
}

// The form specification read before a first DATA stage, from the program
// folder and then the script folder, each when it exists, both right after
// the START line.  The reader enters its pending scripts in turn, each on
// top of the one before, so the program folder's is the second pending.
void IncludeFormSpecifications(vqvars* vq) {
    const char* folders[] = {TheGlobal->ProgramFolder, vq->scriptFolder};
    const int pending[] = {1, 0};
    for (int k = 0; k < 2; ++k) {
        std::string path = folders[k];
        if (path.empty())
            continue;
        if (path.back() != '\\' && path.back() != '/')
            path += '\\';
        path += "formspec.stp";
        if (!FileExistsOnDisk(path))
            continue;
        const int script = PPAddScript(1, path.c_str());
        // One folder for both: its file is read once.
        if (script > 0 && vq->ppPendingScripts[pending[0]] != script)
            vq->ppPendingScripts[pending[k]] = script;
    }
    PPEnterPendingScriptsNow();
}

// Steps 10 and 11 of the start of compile: the control stage is passed
// over, and the lines up to the first stage's START are held for the
// statement reader.
void PassControlStage(COMRTI* c, vqvars* vq) {
    char* line = static_cast<char*>(std::malloc(PPLineRoom));
    if (line == nullptr) {
        FailCompile();
        return;
    }
    bool found = false;
    for (;;) {
        const int status = PPNextLine(nullptr, line);
        if (CompileStopped())
            break;
        ++c->scriptLineCount;
        SqueezeBlanks(line);
        if (Begins(line, "FINISHCONTROL")) {
            found = true;
            break;
        }
        if (status != 0)
            break;
    }
    if (!found) {
        if (!CompileStopped()) {
            LogEngineMessageText(TheGlobal, ControlStageNotEnded, vq->scriptPathAtStart,
                                 lstrlenA(vq->scriptPathAtStart));
            c->compileSeverity = SeverityProgram;
        }
        std::free(line);
        return;
    }
    bool dataFirst = false;
    for (;;) {
        PPPOSITION source;
        const int status = PPNextLine(&source, line);
        if (CompileStopped() || (status != 0 && line[0] == '\0'))
            break;
        if (!HoldLine(c, source, line)) {
            FailCompile();
            break;
        }
        char squeezed[PPLineRoom];
        lstrcpynA(squeezed, line, sizeof squeezed);
        SqueezeBlanks(squeezed);
        if (Begins(squeezed, "START")) {
            dataFirst = Begins(squeezed, "STARTDATA");
            break;
        }
        if (status != 0)
            break;
    }
    std::free(line);
    if (dataFirst && !CompileStopped())
        IncludeFormSpecifications(vq);
}

// Opens a run file of the compile and makes it the unit.
bool AttachRunFile(vqvars* vq, int type, int unit) {
    if (OpenRunFile(vq, type, RunFileCreate) != 0)
        return false;
    return flattach(TheGlobal, unit, vq->runFilePath[type - 1], vq->runFile[type - 1],
                    UnitAttachedWrite) == 0;
}

// The store writes whole pages: a run file ends where the compile's last
// byte does.
void CutRunFile(vqvars* vq, int type, int nextPosition) {
    HANDLE file = vq->runFile[type - 1];
    if (file == nullptr || file == INVALID_HANDLE_VALUE || nextPosition < 1)
        return;
    if (FileSeek(file, nextPosition - 1, FILE_BEGIN).Ok())
        FileTruncateHere(file);
}

// Everything the phase holds is given back here.
void CloseDown(COMRTI* c, vqvars* vq, HWND owner) {
    ShowRunStatus(vq, 1, "Part 4");
    // The preprocessor's database connections close before the environment
    // they were made in is freed: an environment with connections open is
    // not freed at all.
    PPCloseDown();
    PPOdbcEnvironmentFree();
    int n = 0, value = 0;
    RTPOSD(-1, &n, &value, nullptr);
    flclose(TheGlobal, UnitCode);
    flclose(TheGlobal, UnitLabels);
    CutRunFile(vq, RunFileIcf, c->icfPosition);
    CutRunFile(vq, RunFileIlf, c->ilfPosition);
    if (c->run.crossReference)
        flclose(TheGlobal, UnitCrossRef);
    WriteListing(ListingClose, nullptr, 0);
    FreeHeldLines(c);
    if (c->compileSeverity > SeverityWarning)
        vq->abortFlag = AbortByError;
    FreeCompileRecord(owner);
    Timestamp(vq, " compilation phase completed");
    ShowRunStatus(vq, 1, "");
    ShowRunStatus(vq, 2, "");
}

// One statement of the stage, by its statement code.
void CompileStatement(COMRTI* c) {
    const int code = c->statementCode;
    if (code >= 1 && code <= 99)
        CompileExecutable();
    else if (code >= 101 && code <= 199)
        CompileLogic();
    else if (code >= 201 && code <= 299)
        CompileTextDefinition(0);
    else if (code >= 301 && code <= 399)
        CompilePrintTable();
    else if (code >= 402 && code <= 498)
        CompileUnsupportedStatement();
    else if (code >= 501 && code <= 599)
        CompileDeck();
    else {
        ReportCompileMessage(90);
        ReadStatementKeyword();
    }
}
} // namespace

void FreeHeldLines(COMRTI* c) {
    for (int i = 0; i < c->heldLineCount; ++i)
        std::free(c->heldLines[i]);
    std::free(c->heldLines);
    c->heldLines = nullptr;
    c->heldLineCount = 0;
    c->heldLineNext = 0;
}

void rtmn0() {
    COMRTI* c = Comrti();
    vqvars* vq = TheEngine();
    ShowRunStatus(vq, 2, "Part 1a");
    c->errorTotal = 0;
    RunLogLine(vq, LogDetail, "Starting compilation");
    WriteListing(ListingOpen, nullptr, 0);
    WriteListing(ListingWrite, vq->scriptPathAtStart, lstrlenA(vq->scriptPathAtStart));

    ShowRunStatus(vq, 2, "Part 1b");
    if (!AttachRunFile(vq, RunFileIcf, UnitCode)) {
        FailCompile();
        return;
    }
    BuildCodeFileHeader(c, TheGlobal->ShortVersion, TheGlobal->ScriptTitle);
    int next = 0;
    flputs(TheGlobal, UnitCode, 1, c->icfHeader, FileHeaderBytes, &next);
    c->icfPosition = next;

    ShowRunStatus(vq, 2, "Part 1c");
    if (!AttachRunFile(vq, RunFileIlf, UnitLabels) || WriteLabelsFileStart() != 0) {
        FailCompile();
        return;
    }

    ShowRunStatus(vq, 2, "Part 1d");
    if (ReserveCompilerRegions() != 0)
        return;
    if (c->run.crossReference && FLOPEN(TheGlobal, UnitCrossRef, " ", 1, UnitTemporary) != 0) {
        FailCompile();
        return;
    }

    ShowRunStatus(vq, 2, "Part 1e");
    if (LoadSpecialTexts() != 0)
        return;
    std::memcpy(TheGlobal->RunSettings, TheGlobal->SetfmtValues, sizeof TheGlobal->RunSettings);

    ShowRunStatus(vq, 2, "Part 1f");
    if (vq->ppState == nullptr && PPAllocateState() != 0) {
        c->compileSeverity = SeverityProgram;
        return;
    }
    ShowRunStatus(vq, 2, "Part 1g");
    c->scriptLineCount = 1;
    if (PPInclude(1, vq->scriptPathAtStart) != 0) {
        c->compileSeverity = SeverityProgram;
        return;
    }
    PassControlStage(c, vq);
    ShowRunStatus(vq, 2, "Part 1z");
}

int RunCompilePhase(HWND owner) {
    vqvars* vq = TheEngine();
    if (vq == nullptr)
        return -1;
    Timestamp(vq, " compilation phase startup");
    if (AllocateCompileRecord() != 0)
        return -1;
    COMRTI* c = Comrti();
    c->readerState = 3;
    c->fillSlot = 1;
    c->readSlot = 0;

    if (vq->ppOnly != 0) {
        // An expansion that did not complete fails the phase.
        if (PPRunOnly() != 0 && vq->abortFlag == AbortNone)
            vq->abortFlag = AbortByError;
    } else {
        rtmn0();
        StopOnSevere(c);
        if (!CompileStopped()) {
            ReadStatementChar(ReadNonBlank);
            if (!CompileStopped())
                ReadStatementKeyword();
        }
        while (!CompileStopped()) {
            CompileStageHeader();
            StopOnSevere(c);
            if (CompileStopped())
                break;
            while (c->statementCode < 600) {
                if (c->statementCode == 401 || c->statementCode == 499)
                    break;
                CompileStatement(c);
                if (c->pendingError == TableSpaceOverflow && CompileStopped()) {
                    RunLogLine(vq, LogError, "Allocated space for table values exceeded limit");
                    RunLogLine(vq, LogError,
                               "Either there's too many tables or too many pages to be printed");
                    RunLogLine(vq, LogError,
                               "Please split stp file into 2 separate table stage runs");
                }
                StopOnSevere(c);
                if (CompileStopped())
                    break;
            }
            if (CompileStopped())
                break;
            CompileStageEnd();
            StopOnSevere(c);
            if (CompileStopped() || c->statementCode != 0)
                break;
        }
    }
    CloseDown(c, vq, owner);
    return vq->abortFlag != AbortNone ? -1 : 0;
}
