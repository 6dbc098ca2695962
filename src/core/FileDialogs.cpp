/*
 * Lets the user pick project and data files through the common Windows dialogs and checks the
 * choice before the caller goes on with it. Each dialog function fills one record, shows it
 * through a replaceable runner, and then tests suffix, name conflicts and files in use, stopping
 * at the first refusal. A project choice ends up in TheState->CommandLineFile, while data file
 * choices stay in the caller's buffer. Success is 0 or a count of files and failure is -1, with a
 * cancelled dialog giving -1 without a message. Project folder and switches come from TheGlobal.
 */
#include "core/FileDialogs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ArchiveCopy.h"
#include "core/FileLayer.h"
#include "core/FileNameChecks.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"

namespace {
// Null means the system dialogs. No lock guards it, so it must not change while another thread
// opens a dialog.
FileDialogRunner Runner = nullptr;

// On failure an extended error of 0 means the user cancelled; the callers show a message only for
// a nonzero value.
BOOL SystemFileDialog(OPENFILENAMEA* dialog, bool save, DWORD* extendedError) {
    const BOOL chosen = save ? GetSaveFileNameA(dialog) : GetOpenFileNameA(dialog);
    *extendedError = chosen ? 0 : CommDlgExtendedError();
    return chosen;
}

// The filter list of the dialog: name, pattern, and the closing empty pair.
std::string FilterOf(const char* name, const char* pattern) {
    // The zeros are part of the string's counted length, so they survive inside it. They are added
    // as characters because appending the literal "\0" would add nothing.
    std::string filter(name);
    filter += '\0';
    filter += pattern;
    filter += '\0';
    filter += '\0';
    return filter;
}

// The code goes into the caption in hexadecimal: FNERR_INVALIDFILENAME shows as "Hex error number
// 3002".
void ShowDialogError(HWND owner, const char* text, DWORD error) {
    char caption[64];
    std::snprintf(caption, sizeof caption, "Hex error number %lx",
                  static_cast<unsigned long>(error));
    HostMessageBox(owner, text, caption, MB_OK | MB_ICONWARNING);
}

// Compares the spelling without regard to case and does not resolve paths, so a short and a long
// name of one file count as different. A null or empty `b` matches nothing.
bool SamePath(const std::string& a, const char* b) {
    return b != nullptr && b[0] != '\0' && lstrcmpiA(a.c_str(), b) == 0;
}

// The record only borrows its pointers: `filter`, `name` and the other texts must outlive the
// dialog call, which is why callers keep the filter in a local variable. `name` works both ways,
// since its content on entry is the proposed file name and the choice overwrites it.
OPENFILENAMEA DialogRecord(HWND owner, const std::string& filter, const char* defaultExtension,
                           const char* initialFolder, const char* title, char* name, int nameSize) {
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name;
    dialog.nMaxFile = static_cast<DWORD>(nameSize);
    dialog.lpstrInitialDir = initialFolder;
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = defaultExtension;
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    return dialog;
}

// A project file saved over an existing one: the old file is moved into
// the archive.  When that fails it stays where it is; the writer that
// replaces it later still finds it and archives it again.
void ArchiveReplacedFile(HWND owner, const std::string& path) {
    if (FileExistsOnDisk(path))
        CopyToArchive(owner, path.c_str(), nullptr, 0, INVALID_HANDLE_VALUE);
}

// A Balwent file must not share its name with a master file or a tables
// file; returns the conflicting path, or "".
std::string BalwentConflict(const std::string& path) {
    char folder[PathBufferSize];
    char name[PathBufferSize];
    char extension[PathBufferSize];
    PathSplit(path.c_str(), folder, sizeof folder, name, sizeof name, extension, sizeof extension);
    // For a chosen x.krf this tries x.kdf and then x.ktf, and the first one found on disk is
    // reported.
    for (const char* otherExtension : {"kdf", "ktf"}) {
        char other[PathBufferSize];
        MakePath(other, sizeof other, folder, name, otherExtension);
        if (FileExistsOnDisk(other))
            return other;
    }
    return "";
}

// Opens or creates the chosen data file by the mode and closes it again.
int DataFileTouch(HWND owner, int mode, const char* path) {
    // Mode 3 only picks a name; the disk is left untouched.
    if (mode == 3)
        return 0;
    // Tested ahead of the open so that a missing file gets its own message and no Retry box.
    if (mode == 0 && !FileExistsOnDisk(path)) {
        ShowMessageText(owner, MsgFileNotOpenedShort, path, MB_OK | MB_ICONWARNING);
        return -1;
    }
    // Mode 2 empties an existing file, mode 1 keeps its content or creates a missing one, and mode
    // 0 needs the file to be there.
    const DWORD disposition = mode == 2 ? CREATE_ALWAYS : mode == 1 ? OPEN_ALWAYS : OPEN_EXISTING;
    for (;;) {
        // Asking for write access as well makes a read-only file fail here, before the caller
        // starts work on it.
        HANDLE file = FileOpen(path, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, disposition, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            FileClose(&file);
            return 0;
        }
        if (ShowMessageSystemError(owner, MsgFileOpenFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

// The data file check shared by DataFileNameCheck and DataFilesOpenDialog.
int CheckDataFile(HWND owner, DataNameKind kind, const char* name, std::string* completed) {
    const std::string path = DataFileNameComplete(kind, name != nullptr ? name : "",
                                                  TheGlobal->ProjectFolder, FileExistsOnDisk);
    // Stored before the checks, so the caller has the completed path even when the result is -1.
    if (completed != nullptr)
        *completed = path;
    if (!DataFileNameSuffixAccepted(kind, path)) {
        ShowMessageText(owner, MsgWrongSuffix, path.c_str(), MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (!FileExistsOnDisk(path)) {
        ShowMessageText(owner, MsgFileNotOpened, path.c_str(), MB_OK | MB_ICONWARNING);
        return -1;
    }
    return 0;
}
} // namespace

BOOL RunFileDialog(OPENFILENAMEA* dialog, bool save, DWORD* extendedError) {
    *extendedError = 0;
    // The error was cleared first, so a runner that fails without setting it counts as a cancel.
    return (Runner != nullptr ? Runner : SystemFileDialog)(dialog, save, extendedError);
}

void SetFileDialogRunner(FileDialogRunner runner) {
    Runner = runner;
}

// Mode 2 saves, mode 1 opens and offers to create a missing file, and other modes need an existing
// file. On -1 CommandLineFile keeps its former value.
int ProjectFileDialog(HWND owner, int kind, int mode) {
    const ProjectFileKind* fileKind = ProjectFileKindFind(kind);
    if (fileKind == nullptr)
        return -1;
    const bool save = mode == 2;
    const std::string filter = FilterOf(fileKind->FilterName, fileKind->FilterPattern);
    for (;;) {
        char name[PathBufferSize] = "";
        OPENFILENAMEA dialog =
            DialogRecord(owner, filter, fileKind->DefaultExtension, TheGlobal->ProjectFolder,
                         save ? fileKind->SaveTitle : fileKind->OpenTitle, name, sizeof name);
        dialog.Flags |= save        ? OFN_OVERWRITEPROMPT
                        : mode == 1 ? OFN_CREATEPROMPT
                                    : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
        DWORD error = 0;
        if (!RunFileDialog(&dialog, save, &error)) {
            if (error != 0)
                ShowDialogError(owner, "File name error", error);
            return -1;
        }
        name[sizeof name - 1] = '\0';
        if (!ProjectFileSuffixAccepted(*fileKind, name)) {
            HostMessageBox(owner, "You must use the correct suffix for TAVIR files", name,
                           MB_OK | MB_ICONWARNING);
            return -1;
        }
        // Comparing with a std::string compares the characters, not two pointers.
        if (save && fileKind->Suffix == std::string("krf")) {
            const std::string conflict = BalwentConflict(name);
            if (!conflict.empty()) {
                ShowMessageText(owner, MsgExportNameConflict, conflict.c_str(),
                                MB_OK | MB_ICONWARNING);
                // Only this conflict asks again, with an empty name; a wrong suffix ends the call.
                continue;
            }
        }
        // Comes after every check, so a refused name never sends an existing file to the archive.
        if (save)
            ArchiveReplacedFile(owner, name);
        CopyBounded(TheState->CommandLineFile, sizeof TheState->CommandLineFile, name);
        return 0;
    }
}

// `path` carries the proposed name in and the choice out. It may hold a refused name after -1, so
// callers must go by the result. Modes 0 and 1 open, 2 and 3 save; DataFileTouch then acts on the
// mode.
int DataFileDialog(HWND owner, bool fixedFormat, int mode, const char* initialFolder,
                   const char* inUse, char* path, int pathSize, char* title, int titleSize) {
    if (path == nullptr || pathSize <= 1)
        return -1;
    path[pathSize - 1] = '\0';
    // A proposal that is no longer on disk is dropped in modes 0 and 2; modes 1 and 3 keep it.
    if ((mode == 0 || mode == 2) && path[0] != '\0' && !FileExistsOnDisk(path))
        path[0] = '\0';
    const bool save = mode == 2 || mode == 3;
    const std::string filter = fixedFormat
                                   ? FilterOf("Fixed format data file (asc,uni)", "*.asc;*.uni")
                                   : FilterOf("Binary data file (cba)", "*.cba");
    // Allows one fresh start only: a second invalid-name error is reported instead of looping.
    bool retried = false;
    for (;;) {
        OPENFILENAMEA dialog =
            DialogRecord(owner, filter, fixedFormat ? "asc" : "cba", initialFolder,
                         save ? "Save TAVIR Data file" : "Open TAVIR Data file", path, pathSize);
        dialog.lpstrFileTitle = title;
        dialog.nMaxFileTitle = title != nullptr ? static_cast<DWORD>(titleSize) : 0;
        // Mode 1 gets neither flag, because DataFileTouch creates the missing file afterwards.
        if (save)
            dialog.Flags |= OFN_OVERWRITEPROMPT;
        else if (mode == 0)
            dialog.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
        DWORD error = 0;
        if (RunFileDialog(&dialog, save, &error))
            break;
        if (error == FNERR_INVALIDFILENAME && !retried) {
            // The name given in was not one the dialog takes: ask afresh.
            retried = true;
            path[0] = '\0';
            continue;
        }
        if (error != 0)
            ShowDialogError(owner, "Data file name error", error);
        return -1;
    }
    path[pathSize - 1] = '\0';
    if (!DataFileSuffixAccepted(fixedFormat, path)) {
        HostMessageBox(owner,
                       fixedFormat
                           ? "You must use the correct suffix for fixed format data files (.asc "
                             "or .uni)"
                           : "You must use the correct suffix for binary data files (*.cba)",
                       path, MB_OK | MB_ICONWARNING);
        return -1;
    }
    // Must come before DataFileTouch, which in mode 2 would empty the file in use.
    if (SamePath(path, inUse)) {
        ShowMessageText(owner, MsgFileInUse, path, MB_OK | MB_ICONWARNING);
        return -1;
    }
    return DataFileTouch(owner, mode, path);
}

// Splits a multiple selection. One file arrives as a full path; several arrive as the folder
// followed by bare names. "C:\data", "a.cba", "b.cba" gives C:\data\a.cba and C:\data\b.cba. A
// list that is not empty must end with two zeros, since the code reads past the first terminator
// to tell the cases apart.
std::vector<std::string> FileDialogListPaths(const char* list) {
    std::vector<std::string> files;
    const std::string first = list;
    if (first.empty())
        return files;
    const char* next = list + first.size() + 1;
    if (*next == '\0') {
        files.push_back(first);
        return files;
    }
    // Each name joins the folder whole: a path cut to fit would be checked,
    // and perhaps taken, as another file.
    const std::string folder = first.back() == '\\' ? first : first + "\\";
    while (*next != '\0') {
        const std::string name = next;
        files.push_back(folder + name);
        next += name.size() + 1;
    }
    return files;
}

// Returns the number of files chosen. `out` keeps the dialog's raw list, which FileDialogListPaths
// turns into full paths.
int DataFilesOpenDialog(HWND owner, const char* initialFolder, const char* inUse, char* out,
                        int size) {
    if (out == nullptr || size <= 2)
        return -1;
    // The zeroed buffer also means that no file name is proposed.
    std::memset(out, 0, size);
    // The data files' own kind: character data (switch 7 'A') or column
    // binary, also in a project whose master file is a Balwent file.
    const DataNameKind kind = TheGlobal->ProjectSwitches[7 - 1] == 'A' ? DataNameKind::Character
                                                                       : DataNameKind::ColumnBinary;
    const bool character = kind == DataNameKind::Character;
    const std::string filter = character ? FilterOf("ASCII data file (asc)", "*.asc")
                                         : FilterOf("Binary data file (cba)", "*.cba");
    OPENFILENAMEA dialog = DialogRecord(owner, filter, character ? "asc" : "cba", initialFolder,
                                        "Open one or more TAVIR data files", out, size);
    dialog.Flags |= OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    DWORD error = 0;
    if (!RunFileDialog(&dialog, false, &error)) {
        if (error != 0)
            ShowDialogError(owner, "Data file name error", error);
        return -1;
    }
    // The list ends with an empty name; keep the last two bytes zero so
    // that a list filling the buffer still ends.
    out[size - 1] = '\0';
    out[size - 2] = '\0';
    const std::vector<std::string> files = FileDialogListPaths(out);
    // One refused file rejects the whole selection, and the files after it are not checked.
    for (const std::string& file : files) {
        if (SamePath(file, inUse)) {
            ShowMessageText(owner, MsgFileInUse, file.c_str(), MB_OK | MB_ICONWARNING);
            return -1;
        }
        if (CheckDataFile(owner, kind, file.c_str(), nullptr) != 0)
            return -1;
    }
    return static_cast<int>(files.size());
}

// Checks a name without showing a file dialog. Unlike DataFilesOpenDialog, which looks at switch 7
// alone, it leaves the choice of kind to DataNameKindOf.
int DataFileNameCheck(HWND owner, const char* name, char* path, int pathSize) {
    std::string completed;
    const int result =
        CheckDataFile(owner, DataNameKindOf(TheGlobal->ProjectSwitches), name, &completed);
    // Copied whatever the result, so `path` shows the completed name that was refused.
    CopyBounded(path, pathSize, completed);
    return result;
}
