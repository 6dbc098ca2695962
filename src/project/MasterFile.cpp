#include "project/MasterFile.h"

#include <cstring>
#include <string>

#include "project/EntryDirectory.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "project/ProjectWindow.h"
#include "core/ArchiveCopy.h"
#include "core/Encodings.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/ModelessWindows.h"
#include "core/TextFiles.h"
#include "project/EngineHooks.h"
#include "resources/Zrpa.h"

namespace {
constexpr UINT RetryWarning = MB_RETRYCANCEL | MB_ICONWARNING;
constexpr char Utf8Mark[3] = {'\xEF', '\xBB', '\xBF'};

bool BalwentKind() { return TheGlobal->ProjectSwitches[2] == 'M'; }

bool HeldOpen() {
    const HANDLE lock = TheState->hProjectLock;
    return lock != nullptr && lock != INVALID_HANDLE_VALUE;
}

bool FileExists(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The please-wait box of a load or save: opened here unless one is open
// already, in which case only its texts change.
class PleaseWait {
  public:
    PleaseWait(HWND owner, const char* operation) {
        if (TheState->hwndPleaseWait == nullptr) {
            cursor_ = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514))); // wait
            TheState->hwndPleaseWait = CreateDialogParamA(TheState->hProgramInstance, "REBUILDBOX",
                                                          owner, RebuildBoxProc, 0);
            opened_ = TheState->hwndPleaseWait != nullptr;
        }
        if (TheState->hwndPleaseWait != nullptr)
            SetDlgItemTextA(TheState->hwndPleaseWait, IDD_REBUILDHEAD, operation);
        Step("Startup");
    }
    ~PleaseWait() {
        if (opened_) {
            DestroyWindow(TheState->hwndPleaseWait);
            TheState->hwndPleaseWait = nullptr;
            SetCursor(cursor_);
        }
    }
    PleaseWait(const PleaseWait&) = delete;
    PleaseWait& operator=(const PleaseWait&) = delete;
    static void Step(const char* text) { RebuildBoxStep(text); }

  private:
    bool opened_ = false;
    HCURSOR cursor_ = nullptr;
};

// Opens the master file for reading and writing with no sharing, creating it
// when asked; Retry tries again after message 137.
HANDLE OpenExclusive(HWND owner, const char* path, DWORD disposition, bool report) {
    for (;;) {
        HANDLE file = FileOpen(path, GENERIC_READ | GENERIC_WRITE, 0, disposition, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        if (!report || ShowMessageSystemError(owner, MsgFileWriteFailed, path, RetryWarning) !=
                           IDRETRY)
            return INVALID_HANDLE_VALUE;
    }
}

bool ChangedSinceLoad(HANDLE file) {
    FILETIME written;
    if (!GetFileTime(file, nullptr, nullptr, &written))
        return false;
    return CompareFileTime(&written, &TheState->MasterLoadTime) > 0;
}

// Writes the mark, then the text converted from ANSI to UTF-8, from the
// start of the open file, cuts the file there and flushes it.
int WriteMasterText(HWND owner, HANDLE file, const char* path, const char* text, int length) {
    for (;;) {
        FileStatus status = FileSeek(file, 0, FILE_BEGIN);
        if (status.Ok())
            status = FileWriteAll(file, Utf8Mark, sizeof Utf8Mark);
        if (status.Ok())
            break;
        if (ShowMessageSystemError(owner, MsgFileWriteFailed, path, RetryWarning) != IDRETRY)
            return -1;
    }
    if (WriteTextConverted(owner, file, path, TextFormAnsi, TextFormUtf8, text, length) != 0)
        return -1;
    for (;;) {
        FileStatus status = FileTruncateHere(file);
        if (status.Ok())
            status = FileFlush(file);
        if (status.Ok())
            return 0;
        if (ShowMessageSystemError(owner, MsgFileWriteFailed, path, RetryWarning) != IDRETRY)
            return -1;
    }
}
} // namespace

int MasterFileExists() {
    const char* path = TheState->ProjectFilePath;
    return path[0] != '\0' && FileExists(path) ? 1 : 0;
}

void MasterFileRelease() {
    if (HeldOpen())
        FileClose(&TheState->hProjectLock);
    TheState->hProjectLock = INVALID_HANDLE_VALUE;
}

int MasterFileLock(HWND owner, int report) {
    if (HeldOpen())
        return 0;
    const char* path = TheState->ProjectFilePath;
    if (path[0] != '\0' && FileExists(path)) {
        HANDLE file = OpenExclusive(owner, path, OPEN_EXISTING, report != 0);
        if (file == INVALID_HANDLE_VALUE)
            return -2;
        if (ChangedSinceLoad(file)) {
            if (report)
                ShowMessageText(owner, MsgMasterFileAltered, path, MB_OK | MB_ICONINFORMATION);
            FileClose(&file);
            return -1;
        }
        TheState->hProjectLock = file;
        return 0;
    }
    HANDLE file = OpenExclusive(owner, path, OPEN_ALWAYS, report != 0);
    if (file == INVALID_HANDLE_VALUE)
        return -2;
    TheState->hProjectLock = file;
    return 1;
}

int ProjectMarkChanged(HWND window, int set, int report) {
    ProjectStateBlock* state = TheState;
    state->ReferenceCheckState = 4;
    if (set) {
        if (state->ProjectChanged)
            return 0;
        if (state->ProjectFilePath[0] != '\0') {
            const int lock = MasterFileLock(window, report);
            if (lock < 0)
                return lock;
        }
        state->ProjectChanged = 1;
    } else {
        if (!state->ProjectChanged)
            return 0;
        if (HeldOpen())
            FileClose(&state->hProjectLock);
        state->hProjectLock = INVALID_HANDLE_VALUE;
        state->ProjectChanged = 0;
    }
    if (TheGlobal->hwndMain != nullptr)
        InvalidateRect(TheGlobal->hwndMain, nullptr, TRUE);
    return 0;
}

int MasterFileLoad(HWND owner, int codePageChoice) {
    PleaseWait wait(owner, BalwentKind() ? "Loading from the Balwent file"
                                         : "Loading from the master file (kdf)");
    // The file is read before anything in memory is let go: a file that
    // cannot be read (another copy of the program holds it, a damaged disk)
    // leaves the project in the window as it was, changes, flag and lock
    // included, so that a later save cannot write an emptied project over it.
    const char* path = TheState->ProjectFilePath;
    const bool fromFile = path[0] != '\0' && FileExists(path);
    HGLOBAL block = nullptr;
    int form = 1;
    int count = 0;
    FILETIME loadTime{};
    if (fromFile) {
        const HANDLE held = HeldOpen() ? TheState->hProjectLock : INVALID_HANDLE_VALUE;
        count = ReadWholeFile(owner, path, codePageChoice, TextFormAnsi, &form, held, &block,
                              &loadTime);
        if (count < 0) {
            if (block != nullptr)
                GlobalFree(block);
            PleaseWait::Step("Failed");
            return -1;
        }
    }
    ProjectMarkChanged(owner, 0, 0);
    ProjectDefaultsSet(TheGlobal);
    MFTFree();
    EntryDirectoryClear();
    MasterTextGapsClear();

    if (fromFile) {
        TheState->MasterLoadTime = loadTime;
        TheState->MasterTextForm = form;
        if (block == nullptr) {
            // An empty file: an empty buffer to edit into.
            if (MFTAllocate(0) != 0)
                return -1;
        } else {
            MFTAdopt(block, count);
        }
        PleaseWait::Step("Global");
        if (MasterTextRead(owner) != 0) {
            ShowMessageText(owner, MsgNotMasterFile, path, MB_OK | MB_ICONWARNING);
            PleaseWait::Step("Failed");
            return -1;
        }
    } else if (MFTAllocate(0) != 0) {
        return -1;
    }
    PleaseWait::Step("All done");
    return 0;
}

int MasterFileReplaceAsk(HWND owner) {
    const char* path = TheState->ProjectFilePath;
    if (!MasterFileExists() || !MasterTextHasGaps())
        return 0;
    if (ShowMessageText(owner, MsgSaveDropsLeftOut, MasterTextGapsNotice().c_str(),
                        MB_YESNO | MB_ICONQUESTION) != IDYES)
        return -1;
    // The file is copied, not moved: it stays in place until it is written.
    HANDLE file = HeldOpen() ? TheState->hProjectLock
                             : FileOpen(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ShowMessageSystemError(owner, MsgFileNotOpened, path, MB_OK | MB_ICONWARNING);
        return -1;
    }
    char archived[PathBufferSize];
    const int result = CopyToArchive(owner, path, archived, sizeof archived, file);
    if (file != TheState->hProjectLock)
        FileClose(&file);
    return result == 0 ? 0 : -1;
}

int MasterFileSave(HWND owner, const char* exportPath, int variablesAsQuestions) {
    const bool exporting = exportPath != nullptr && exportPath[0] != '\0';
    PleaseWait wait(owner, exporting || BalwentKind() ? "Saving new Balwent file"
                                                      : "Saving new master file (kdf)");
    // Entries the load could not take in are not in the directory the text
    // is composed from: the user says whether the file may lose them.
    if (!exporting && MasterTextHasGaps() &&
        ShowMessageText(owner, MsgSaveDropsLeftOut, MasterTextGapsNotice().c_str(),
                        MB_YESNO | MB_ICONQUESTION) != IDYES) {
        PleaseWait::Step("Errors");
        return -1;
    }
    PleaseWait::Step("Global");
    HGLOBAL text = nullptr;
    int length = 0;
    if (MasterTextCompose(owner, exporting ? 1 : 0, variablesAsQuestions, &text, &length) != 0) {
        // An entry that cannot be re-read or written stops the save before
        // the file is touched: it stays as it was.
        PleaseWait::Step("Errors");
        return -1;
    }
    const char* path = exporting ? exportPath : TheState->ProjectFilePath;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool held = false;
    if (exporting) {
        file = OpenExclusive(owner, path, CREATE_ALWAYS, true);
    } else if (HeldOpen()) {
        file = TheState->hProjectLock;
        held = true;
    } else if (FileExists(path)) {
        file = OpenExclusive(owner, path, OPEN_EXISTING, true);
        if (file != INVALID_HANDLE_VALUE && ChangedSinceLoad(file)) {
            ShowMessageText(owner, MsgMasterFileAltered, path, MB_OK | MB_ICONINFORMATION);
            FileClose(&file);
            BlockFree(&text, "zrnezr");
            PleaseWait::Step("Errors");
            return -1;
        }
    } else {
        file = OpenExclusive(owner, path, CREATE_NEW, true);
    }
    if (file == INVALID_HANDLE_VALUE) {
        BlockFree(&text, "zrnezr");
        PleaseWait::Step("Errors");
        return -1;
    }
    int64_t size = 0;
    if (!exporting && FileSize(file, &size).Ok() && size > 0) {
        // The previous master file is kept; without its archive copy the
        // file is not rewritten.
        char archived[PathBufferSize];
        if (CopyToArchive(owner, path, archived, sizeof archived, file) != 0) {
            if (!held)
                FileClose(&file);
            BlockFree(&text, "zrnezr");
            PleaseWait::Step("Errors");
            return -1;
        }
    }
    // The old content is kept in memory too: a write that fails half way
    // puts it back, so that a failed save never leaves a file with entries
    // missing.
    std::string previous;
    if (size > 0) {
        previous.resize(static_cast<size_t>(size));
        if (!FileSeek(file, 0, FILE_BEGIN).Ok() ||
            !FileReadExact(file, previous.data(), static_cast<DWORD>(size)).Ok())
            previous.clear();
    }
    int result;
    {
        BlockLock<char> locked(text);
        result = locked ? WriteMasterText(owner, file, path, locked.Get(), length) : -1;
    }
    if (result != 0 && !previous.empty()) {
        const bool restored = FileSeek(file, 0, FILE_BEGIN).Ok() &&
                              FileWriteAll(file, previous.data(),
                                           static_cast<DWORD>(previous.size()))
                                  .Ok() &&
                              FileTruncateHere(file).Ok() && FileFlush(file).Ok();
        if (!restored)
            ShowMessageSystemError(owner, MsgFileWriteFailed, path, MB_OK | MB_ICONWARNING);
    }
    BlockFree(&text, "zrnezr");
    if (!held || result == 0) {
        FileClose(&file);
        if (held)
            TheState->hProjectLock = INVALID_HANDLE_VALUE;
    }
    // A failed save leaves the project changed with its file still held.
    // What the file now holds was written by this copy (the new text, or the
    // old one put back): its time is the one later saves compare with, or
    // they would take this copy's own write for another copy's save.
    WIN32_FILE_ATTRIBUTE_DATA written;
    if (!exporting && GetFileAttributesExA(path, GetFileExInfoStandard, &written))
        TheState->MasterLoadTime = written.ftLastWriteTime;
    if (result == 0 && !exporting) {
        // Saved as the user chose: what the load left out is gone from the
        // file, and the project is unchanged again, so that the next change
        // takes the lock afresh.
        MasterTextGapsClear();
        if (TheState->ProjectChanged)
            ProjectMarkChanged(owner, 0, 0);
    }
    PleaseWait::Step(result == 0 ? "All done" : "Errors");
    return result;
}

int ProjectFree() {
    MFTFree();
    EntryDirectoryFree();
    MasterTextGapsClear();
    if (TheProjectEngineHooks.FreeWorkFiles != nullptr)
        TheProjectEngineHooks.FreeWorkFiles(TheGlobal);
    return 0;
}

int ProjectTempLock(HWND window, int take) {
    if (TheState->ProjectChanged)
        return 0;
    if (take)
        return MasterFileLock(window, 1) < 0 ? -1 : 0;
    MasterFileRelease();
    return 0;
}

int ProjectSave(HWND owner) {
    GlobalRecord* global = TheGlobal;
    if (global->ProjectSwitches[0] == 'D')
        return 0;
    int zzz = 0;
    for (int index = 0; index < EntryCount(); ++index) {
        EntryHeader header{};
        if (EntryGetByIndex(index, &header) >= 0 && _strnicmp(header.Name, "ZZZ", 3) == 0)
            ++zzz;
    }
    if (EntryCount() == 0 || zzz < 2)
        ShowMessage(owner, MsgSystemEntriesAdvice, MB_OK | MB_ICONINFORMATION);
    const int wasChanged = TheState->ProjectChanged;
    int marked = ProjectMarkChanged(owner, 1, 0);
    if (marked == -1) {
        // Another copy saved the file meanwhile: take its text first.
        MasterFileLoad(owner, 0);
        marked = ProjectMarkChanged(owner, 1, 0);
    }
    if (marked < 0 && ProjectMarkChanged(owner, 1, 1) < 0) {
        ShowMessage(owner, MsgProjectNotLocked, MB_OK | MB_ICONWARNING);
        return -1;
    }
    const char previous = global->ProjectSwitches[0];
    global->ProjectSwitches[0] = 'D';
    if (MasterFileSave(owner, nullptr, -1) != 0) {
        // Loading the file again now would throw away the project's unsaved
        // changes: they stay in memory, still marked changed, for a later
        // save; the switch is not on.
        global->ProjectSwitches[0] = previous;
        if (!wasChanged)
            ProjectMarkChanged(owner, 0, 0);
        return -1;
    }
    TheState->ProjectChanged = 0;
    MasterFileLoad(owner, 0);
    // The kind pane now carries "D", and nothing is left unsaved.
    ProjectStatusUpdate();
    ShowMessage(owner, MsgDataFilesSwitchOn, MB_OK | MB_ICONINFORMATION);
    return 1;
}
