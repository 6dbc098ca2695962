/*
 * Finds a free numbered name and creates the file, writes a report into such a file line by line,
 * and asks the user for a file to view. One report is in progress at a time, held in file-level
 * variables, so its requests come in order: open, lines, close. A failed open or write marks the
 * report as failed, and further requests are ignored until the next open. A close that succeeds
 * passes the path on to OpenInUserProgram.
 */
#include "view/ViewFiles.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "core/UserProgram.h"
#include "core/WindowSystem.h"

namespace {
// Report writer state: one report at a time for the whole program.
HANDLE ReportFile = nullptr;
// Keeps its value after the report is closed, because the program that shows the file and
// ViewReportPath still need it.
char ReportFilePath[PathBufferSize];
int ReportFailed = 0;

constexpr int ReportLineBufferSize = ReportLineMax + 3; // text, CR LF, NUL
constexpr int LabelRoom = 255;                          // 254 characters

// Null means that no report was opened yet, the invalid handle that the last one was closed or
// failed.
bool ReportOpenNow() {
    return ReportFile != nullptr && ReportFile != INVALID_HANDLE_VALUE;
}

void ReportFail() {
    FileFlush(ReportFile);
    FileClose(&ReportFile);
    ReportFile = INVALID_HANDLE_VALUE;
    ReportFailed = 1;
}

// A failed write is shown (the file and the system's reason), the file is
// closed and the rest of the report is dropped.
void ReportWriteFailed(const FileStatus& status) {
    // Closing the file makes system calls that can change the last error, so the error of the
    // failed write is set again just before the message.
    const HWND owner = TheGlobal->hwndMain;
    ReportFail();
    SetLastError(status.Error);
    ShowMessageSystemError(owner, MsgFileWriteFailed, ReportFilePath, MB_OK | MB_ICONWARNING);
}

void ReportLine(GlobalRecord* global, int code, const char* text) {
    char line[ReportLineBufferSize];
    int length = 0;
    if (code >= 1) {
        char label[LabelRoom];
        const int got =
            LoadResourceText(global->hInstance, ListingTextBase + code, label, LabelRoom);
        if (got <= 0)
            std::snprintf(label, sizeof label, "!!! string %04d not found !!!", code);
        // snprintf returns the length the whole text would have had. For 6,000 characters it
        // stores 5,000 and returns 6,000, which is why the length is limited before it is used as
        // an index.
        length = std::snprintf(line, ReportLineMax + 1, "%s", label);
        if (text != nullptr && text[0] != '\0')
            length = std::snprintf(line, ReportLineMax + 1, "%s: %s", label, text);
    } else {
        length = std::snprintf(line, ReportLineMax + 1, "%s", text != nullptr ? text : "");
    }
    // A longer line is cut at the 5,000th character.
    if (length > ReportLineMax)
        length = ReportLineMax;
    // Takes the place of the NUL: a full line ends with CR at 5000 and LF at 5001, and 5,002 bytes
    // are written without a NUL.
    line[length++] = '\r';
    line[length++] = '\n';
    const FileStatus status = FileWriteAll(ReportFile, line, static_cast<DWORD>(length));
    if (!status.Ok())
        ReportWriteFailed(status);
}

void ReportCloseAndShow(GlobalRecord* global) {
    // Flushed first, so that a late write error is reported and an incomplete listing is not
    // shown.
    FileStatus status = FileFlush(ReportFile);
    if (!status.Ok()) {
        ReportWriteFailed(status);
        return;
    }
    FileClose(&ReportFile);
    ReportFile = INVALID_HANDLE_VALUE;
    OpenInUserProgram(global->hwndMain, global->hInstance, 1, global->ProgramFolder,
                      TheState->HelpFilePath, PrintStyleFolderSetting, global->ProjectFolder,
                      TheState->Programs.EditProgram, TheState->Programs.ViewProgram,
                      ReportFilePath, &SpreadsheetHintFlag);
}
} // namespace

HANDLE ViewFileCreate(HWND owner, const char* folder, int kind, char* pathOut) {
    const char* extension = kind == 2 ? "csv" : "txt";
    char path[PathBufferSize];
    MakePath(path, PathBufferSize, folder, "view000", extension);
    const size_t length = std::strlen(path);
    // The digits are the 7th to 5th characters from the end; a folder so
    // long that the name was cut leaves no room for them.
    char* digits = length >= 11 ? path + length - 7 : nullptr;
    // Checks that MakePath left the name whole. In "view000.txt" the digits start 7 characters
    // before the end, at index 4, so going back 4 reaches the "v"; the length test keeps that
    // inside the path.
    const bool nameWhole = digits != nullptr && std::strncmp(digits - 4, "view000.", 8) == 0;
    // The reason to report when each number was found taken and no creation was even tried.
    DWORD lastError = ERROR_FILE_EXISTS;
    if (nameWhole) {
        for (int number = ViewFileFirst; number <= ViewFileLast; ++number) {
            char three[4];
            // Number 7 gives "007"; three characters are copied without the NUL, so the extension
            // behind them stays.
            std::snprintf(three, sizeof three, "%03i", number);
            std::memcpy(digits, three, 3);
            if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
                continue;
            FileStatus status;
            // CREATE_NEW settles it: if another program makes the file after the check above, the
            // creation fails and the next number is tried.
            HANDLE file = FileOpen(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, &status);
            if (file == INVALID_HANDLE_VALUE) {
                lastError = status.Error;
                continue;
            }
            lstrcpynA(pathOut, path, PathBufferSize);
            return file;
        }
        std::memcpy(digits, "???", 3);
    } else {
        lastError = ERROR_FILENAME_EXCED_RANGE;
    }
    lstrcpynA(pathOut, path, PathBufferSize);
    SetLastError(lastError);
    ShowMessageSystemError(owner, MsgFileOpenFailed, pathOut, MB_OK | MB_ICONWARNING);
    return INVALID_HANDLE_VALUE;
}

void ViewReportWrite(GlobalRecord* global, int code, const char* text) {
    if (code == ReportOpen) {
        // A report left open by a caller is closed, never leaked.
        if (ReportOpenNow())
            FileClose(&ReportFile);
        ReportFile = ViewFileCreate(global->hwndMain, global->ProjectFolder, 1, ReportFilePath);
        ReportFailed = ReportFile == INVALID_HANDLE_VALUE ? 1 : 0;
        return;
    }
    // After a failure the remaining lines and the close do nothing, so the user sees one message
    // and not one for each line.
    if (ReportFailed == 1 || !ReportOpenNow())
        return;
    if (code == ReportClose)
        ReportCloseAndShow(global);
    else
        ReportLine(global, code, text);
}

const char* ViewReportPath() {
    return ReportFilePath;
}

// Pairs of a name and its patterns, each ended by a NUL. The literal's own NUL after the last one
// makes the double NUL that ends the list.
const char ViewFileFilters[] =
    "All files\0*.*\0"
    "Text files (txt)\0*.txt\0"
    "Tables files (Tables.txt)\0*Tables.txt\0"
    "Contents files (Contents.txt)\0*Contents.txt\0"
    "Report files (Report.txt)\0*Report.txt\0"
    "Log files (Log.txt)\0*Log.txt\0"
    "Old VQ files (tab,toc,rpt,lst,log)\0*.tab;*.toc;*.rpt;*.lst;*.log\0";

int SelectFileToView(HWND owner, const char* initialFolder, char* path) {
    char title[30] = "";
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = ViewFileFilters;
    dialog.nFilterIndex = 1;
    // Read as well as written: the dialog starts with the name found here, so the caller must pass
    // a text ended by a NUL, which may be empty.
    dialog.lpstrFile = path;
    dialog.nMaxFile = 260;
    dialog.lpstrFileTitle = title;
    dialog.nMaxFileTitle = sizeof title;
    dialog.lpstrInitialDir = initialFolder;
    dialog.lpstrTitle = "Select file to view";
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&dialog))
        return 0;
    // Zero after a plain cancel, so a message appears only when the dialog itself failed.
    const DWORD error = CommDlgExtendedError();
    if (error != 0) {
        char text[40];
        std::snprintf(text, sizeof text, "Hex error number %lx", static_cast<unsigned long>(error));
        ShowMessageText(owner, MsgFileNotOpenedShort, text, MB_OK | MB_ICONWARNING);
    }
    return 1;
}
