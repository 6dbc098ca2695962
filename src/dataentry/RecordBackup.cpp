/*
 * Appends copies of records, verbatim answers and activity notes to text files. BackupRecord
 * settles the study's folder, then the verbatim file, then the data file, and stops at the first
 * step that fails, so a verbatim failure also leaves the record's data uncopied. The folder path
 * stays in the data window record for later backups. InputLogLine stands apart and works on the
 * current data window, not on a record passed in.
 */
#include "dataentry/RecordBackup.h"

#include <string>

#include "core/ActivityLog.h"
#include "core/BoxTexts.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"
#include "dataentry/DataFiles.h"
#include "dataentry/RecordFile.h"
#include "dataentry/SerialIndex.h"
#include "project/EntryDirectory.h"

namespace {
void Box(HWND owner, const char* text) {
    HostMessageBox(owner, text, "TAVIR", MB_OK | MB_ICONWARNING);
}

// The backup folder of the study, made once per data window record.
bool BackupFolder(HWND owner, DataWindowRecord* record) {
    if (record->BackupFolder[0] != '\0')
        return true;
    const std::string study = FolderNameSafe(TheState->Control.StudyName);
    const char* names[] = {"DataBackup", study.c_str()};
    static const char* const failures[] = {BoxNoProgramData, BoxBackupCompanyFolder,
                                           BoxBackupFolder, BoxBackupStudyFolder};
    const int failed = ProgramDataFolder(names, 2, record->BackupFolder,
                                         static_cast<int>(sizeof record->BackupFolder));
    if (failed != 0) {
        // An empty path marks a folder not yet made, so clearing whatever a failed call left there
        // lets the next backup try again.
        record->BackupFolder[0] = '\0';
        // Failing steps count from 1: step 3 takes failures[2], BoxBackupFolder, so the texts must
        // stay in step order.
        Box(owner, failures[failed - 1]);
        return false;
    }
    return true;
}

int BackupVerbatims(HWND owner, DataWindowRecord* record, const std::string& path) {
    char date[64], time[16], work[40], serial[40] = "";
    LocalDateText(date, sizeof date);
    LocalTimeText(time, sizeof time, false);
    if (TheGlobal->SerialWidth > 0)
        FormatSerialNumber(record, work, serial, sizeof serial);
    std::string lines;
    for (int i = 0; i < record->EntryTableCount; ++i) {
        const EntryRecord& entry = record->pdsAll[i];
        if (entry.ValueType == TypeVerbatim && entry.Kind != RecordKindFilter &&
            entry.State > StateSkippedHolding)
            lines += VerbatimLine(owner, record, entry, serial, date, time);
    }
    bool opened = false;
    const std::string header = std::string(VerbatimHeaderLine) + "\r\n";
    // The header goes alone first, so that a failure names the step.
    FileStatus status = FileAppendText(path.c_str(), header, "", &opened);
    if (!opened) {
        Box(owner, BoxBackupVerbatimOpen);
        return -1;
    }
    if (!status.Ok()) {
        Box(owner, BoxBackupVerbatimHeader);
        return -1;
    }
    // The header step above has already run, so the file is opened even for a record without
    // verbatim answers.
    if (lines.empty())
        return 0;
    status = FileAppendText(path.c_str(), header, lines, &opened);
    if (!status.Ok()) {
        Box(owner, opened ? BoxBackupVerbatimWrite : BoxBackupVerbatimOpen);
        return -1;
    }
    return 0;
}
} // namespace

int InputLogLine(const char* text, const char* kind) {
    DataWindowRecord* record = TheState->CurrentData;
    if (record == nullptr || record->Link.LoggedOff > 0)
        return 0;
    return ActivityLogAppend(record->InputLogPath, static_cast<int>(sizeof record->InputLogPath),
                             TheGlobal->UserName, kind, text);
}

int BackupRecord(HWND owner, DataWindowRecord* record, int kind, int verbatims) {
    if ((kind != BackupDataFile && kind != BackupPartialFile) ||
        TheState->Control.StudyName[0] == '\0' || TheGlobal->ProjectSwitches[6] != 'A' ||
        record->lpOutside == nullptr || record->lpOutput == nullptr)
        return -1;
    if (!BackupFolder(owner, record))
        return -1;
    const std::string folder = record->BackupFolder;
    const char* which = kind == BackupDataFile ? "Main" : "Appt";
    if (record->VerbatimInUse && verbatims == 1 &&
        BackupVerbatims(owner, record, folder + "\\" + which + " Verbatim.csv") != 0)
        return -1;
    // BuildBackupText stamps the numbers into the record image and fills lpOutput from its start,
    // so a record text built there earlier is lost: never call this between building that text and
    // writing it.
    const int length = BuildBackupText(record);
    bool opened = false;
    // The length bounds the copy because the lines in lpOutput end with CR LF and no closing null.
    const FileStatus status =
        FileAppendText((folder + "\\" + which + ".asc").c_str(), "",
                       std::string(record->lpOutput, static_cast<size_t>(length)), &opened);
    if (!status.Ok()) {
        Box(owner, opened ? BoxBackupDataWrite : BoxBackupDataOpen);
        return -1;
    }
    return 0;
}
