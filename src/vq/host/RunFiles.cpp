// RunFiles: opening and closing the internal run files.  A create always
// starts from an empty file; an open leaves an open file alone, so the
// phases can share one handle.
#include "vq/host/RunFiles.h"

#include <cstring>
#include <string>

#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunMessages.h"
#include "core/FileLayer.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"

namespace {
const char* const Extensions[4] = {"icf", "ilf", "idf", "itf"};

// The run file of a type: the script's name with the type's extension,
// in the folder "kfile" under the script folder (inWorkFolder) or beside
// the script.  Built wider than a path field, so that a path too long for
// one is seen whole and refused rather than cut.
std::string RunFilePath(const vqvars* vq, int i, bool inWorkFolder) {
    char path[2 * PathBufferSize];
    const int length = (inWorkFolder ? WorkFilePath : FolderFilePath)(
        vq->scriptFolder, PathBufferSize, vq->scriptName, PathBufferSize, Extensions[i], path,
        sizeof path);
    return std::string(path, static_cast<size_t>(length));
}

// Copies a path into a run file path field; a path that does not fit is
// refused rather than cut.
bool StorePath(char* field, const std::string& path) {
    if (path.size() >= PathBufferSize)
        return false;
    std::memcpy(field, path.c_str(), path.size() + 1);
    return true;
}

// OpenRunFile, with the disposition a run file of the kfile folder is
// created with.
int OpenRunFileAs(vqvars* vq, int type, int kind, DWORD creation) {
    if (vq == nullptr || type < RunFileIcf || type > RunFileItf)
        return 0;
    const int i = type - 1;
    HANDLE& handle = vq->runFile[i];
    const bool open = handle != INVALID_HANDLE_VALUE && handle != nullptr;
    if (kind == RunFileCreate) {
        if (open)
            CloseRunFile(vq, type);
    } else if (open) {
        return 0;
    }
    vq->runFileTemporary[i] = 0;
    const std::string workPath = RunFilePath(vq, i, true);
    char* pathField = vq->runFilePath[i];
    const DWORD hint = type == RunFileIdf ? FILE_FLAG_SEQUENTIAL_SCAN : 0;
    FileStatus status;
    handle = INVALID_HANDLE_VALUE;
    if (!StorePath(pathField, workPath)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        RunMessageSystemError(TheGlobal->hwndMain,
                              kind == RunFileCreate ? MsgFileWriteFailed : MsgFileOpenFailed,
                              workPath.c_str(), MB_OK | MB_ICONWARNING);
        return -1;
    }

    if (kind == RunFileCreate) {
        if (vq->tidy) {
            char folder[MAX_PATH + 1] = "";
            char temporary[MAX_PATH + 1] = "";
            GetTempPathA(sizeof folder, folder);
            if (GetTempFileNameA(folder, "tav", 0, temporary) != 0) {
                StorePath(pathField, temporary);
                handle = FileOpenFlags(temporary, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_TEMPORARY | hint, &status);
                if (handle != INVALID_HANDLE_VALUE)
                    vq->runFileTemporary[i] = 1;
            }
        } else {
            handle = FileOpenFlags(pathField, GENERIC_READ | GENERIC_WRITE, 0, creation,
                                   FILE_ATTRIBUTE_NORMAL | hint, &status);
        }
    } else if (kind == RunFileUpdate && (type == RunFileIdf || type == RunFileItf)) {
        handle = FileOpenFlags(pathField, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | hint, &status);
    } else {
        if (type != RunFileItf && !FileExists(pathField)) {
            // Run files of an older layout may sit beside the script.
            const std::string beside = RunFilePath(vq, i, false);
            if (FileExists(beside.c_str()))
                StorePath(pathField, beside);
        }
        handle = FileOpenFlags(pathField, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | hint, &status);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        RunMessageSystemError(TheGlobal->hwndMain,
                              kind == RunFileCreate ? MsgFileWriteFailed : MsgFileOpenFailed,
                              pathField, MB_OK | MB_ICONWARNING);
        return -1;
    }
    return 0;
}

} // namespace

int OpenRunFile(vqvars* vq, int type, int kind) {
    return OpenRunFileAs(vq, type, kind, CREATE_ALWAYS);
}

int RewriteRunFile(vqvars* vq, int type) {
    return OpenRunFileAs(vq, type, RunFileCreate, OPEN_ALWAYS);
}

int CloseRunFile(vqvars* vq, int type) {
    if (vq == nullptr || type < RunFileIcf || type > RunFileItf)
        return 0;
    const int i = type - 1;
    HANDLE& handle = vq->runFile[i];
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
        FileClose(&handle);
        if (vq->runFileTemporary[i])
            DeleteFileA(vq->runFilePath[i]);
    }
    handle = INVALID_HANDLE_VALUE;
    vq->runFileTemporary[i] = 0;
    return 0;
}

namespace {
PhaseTitleHook PhaseHook = nullptr;
}

void SetPhaseTitleHook(PhaseTitleHook hook) {
    PhaseHook = hook;
}

void SetPhaseTitle(void*, const char* text) {
    if (PhaseHook != nullptr)
        PhaseHook(text != nullptr ? text : "");
    const vqvars* vq = TheEngine();
    if (vq != nullptr && vq->phaseWindow != nullptr)
        SetWindowTextA(vq->phaseWindow, text != nullptr ? text : "");
}
