/*
 * Reads the settings text of a data-entry job into an InputSettingsRecord and works the serial
 * number, quota, sample and sample index files that the record names. InputFileRead drives the
 * first part: it lets the operator pick a file in editions that allow this, loads the text, has
 * InputSettingsParse fill the record and then checks that the needed file names are there. The
 * open and close functions share two helpers and keep their handles in the record, which
 * InputSettingsInit must have prepared. The serial number functions use the handle left by
 * SerialFileOpen. Failures are shown to the operator here, often with a retry, and come back as a
 * non-zero or negative result.
 */
#include "project/InputFile.h"

#include <cderr.h>
#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Edition.h"
#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "core/TextFiles.h"
#include "core/TextHelpers.h"

namespace {
constexpr const char* IssueKey = "LastIssuedSerial=";
constexpr const char* RememberKey = "LastSerialUsed=";
// The lock must cover the whole serial line. The longest one is 17 characters of key, up to 20 for
// a 64-bit number with its sign and 2 for the line end, 39 in all.
constexpr int SerialLockLength = 50;
constexpr int SerialReadSize = 256;

// The value of the first occurrence of `key`: the text after it up to the
// line's end.  A value with no line end after it counts as absent.  A file
// written with bare line feeds reads like one with CR LF.
bool KeyValue(const char* text, const char* key, std::string* value) {
    const char* found = std::strstr(text, key);
    if (found == nullptr)
        return false;
    const char* start = found + std::strlen(key);
    const char* end = std::strpbrk(start, "\r\n");
    if (end == nullptr)
        return false;
    value->assign(start, end - start);
    return true;
}

// Keyword values are compared without case on the keyword's length only.
bool IsKeyword(const std::string& value, const char* keyword) {
    // The value only has to begin with the keyword: "yes please" matches "YES", while "YE" or a
    // value with a leading blank does not.
    return _strnicmp(value.c_str(), keyword, std::strlen(keyword)) == 0;
}

// A file name of the settings file made into a path against the base folder:
// relative names are taken from it, trailing blanks are cut and an empty
// name becomes "unknown".
void JobFilePath(const char* baseFolder, std::string name, const char* extension, char* out) {
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // The cut to 260 characters keeps the name within the width of the fields below. It comes
    // after the blanks are trimmed, so trailing blanks do not count towards the limit.
    if (name.size() > 260)
        name.resize(260);
    if (name.empty())
        name = "unknown";
    constexpr int Width = 260;
    char folderField[Width];
    char nameField[Width];
    char pathField[Width];
    StringToField(baseFolder, folderField, Width);
    StringToField(name.c_str(), nameField, Width);
    FolderFilePath(folderField, Width, nameField, Width, extension, pathField, Width);
    FieldToString(out, pathField, Width);
}

// The sample index file: the sample file with the extension ".ksp".
void SampleIndexFromSample(const char* sample, char* out) {
    std::string path(sample);
    const size_t slash = path.find_last_of("\\/");
    const size_t dot = path.rfind('.');
    // A dot counts as the start of an extension only when it lies after the last slash.
    // "C:\jobs\list.dat" gives "C:\jobs\list.ksp", but in "C:\jobs.v2\list" the dot belongs to the
    // folder, so nothing is cut and the result is "C:\jobs.v2\list.ksp".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.resize(dot);
    path += ".ksp";
    lstrcpynA(out, path.c_str(), PathBufferSize);
}

// A value that begins with neither word keeps the current setting.
int YesNo(const std::string& value, int current) {
    if (IsKeyword(value, "YES"))
        return 1;
    if (IsKeyword(value, "NO"))
        return 0;
    return current;
}

// Returns the button pressed. Callers go on only for IDRETRY and treat any other answer as giving
// up.
int RetryCancelBox(HWND owner, unsigned message, const char* path) {
    return ShowMessageSystemError(owner, message, path, MB_RETRYCANCEL | MB_ICONWARNING);
}

// Tries until the file opens or the operator stops retrying. On -1 the handle is left as
// INVALID_HANDLE_VALUE, which CloseAuxiliary accepts as nothing to close.
int OpenAuxiliary(HWND owner, HANDLE* handle, const char* path, int create, int shared) {
    // A share mode of 0 keeps every other open of the file out for as long as this handle lives.
    const DWORD share = shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    // OPEN_ALWAYS creates a missing file but keeps the contents of an existing one, so asking for
    // creation does not empty the file.
    const DWORD disposition = create ? OPEN_ALWAYS : OPEN_EXISTING;
    for (;;) {
        *handle = FileOpen(path, GENERIC_READ | GENERIC_WRITE, share, disposition, nullptr);
        if (*handle != INVALID_HANDLE_VALUE)
            return 0;
        if (ShowMessageSystemError(owner, MsgFileOpenFailed, path, OpenFailureBoxType(path)) !=
            IDRETRY)
            return -1;
    }
}

// The keys without which the start-up cannot open the job: it always opens
// the data and serial number files, and the sample and quota files when the
// job says it has them.  An absent key, or one with no file name, would
// have the start-up try to open a file of no name again and again.
const char* MissingJobKey(const char* text, const InputSettingsRecord& record) {
    // The raw text is checked rather than the paths in the record, because JobFilePath turns an
    // empty name into "unknown" and the path would then look filled in. The record must already be
    // parsed, since HasSample and HasQuotas decide which keys are needed. The result points to a
    // string literal, so it outlives the text.
    struct Need {
        const char* Key;
        bool Wanted;
    } const needs[] = {
        {"InputDataFile=", true},
        {"SerialNumberFile=", true},
        {"InputSampleFile=", record.HasSample != 0},
        {"InputQuotaFile=", record.HasQuotas != 0},
    };
    for (const Need& need : needs) {
        std::string value;
        if (!need.Wanted)
            continue;
        const bool given = KeyValue(text, need.Key, &value);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        if (!given || value.empty())
            return need.Key;
    }
    return nullptr;
}

// Closes a handle if there is one and returns 0 for a file that is not open, so a second call does
// no harm. With checked set, a failed close is offered for retry; without it the close result is
// ignored.
int CloseAuxiliary(HWND owner, HANDLE* handle, const char* path, int flush, bool checked) {
    if (*handle == INVALID_HANDLE_VALUE || *handle == nullptr) {
        *handle = INVALID_HANDLE_VALUE;
        return 0;
    }
    int result = 0;
    if (flush) {
        while (!FileFlush(*handle).Ok()) {
            if (RetryCancelBox(owner, MsgFileFlushFailed, path) != IDRETRY) {
                result = -1;
                // Giving up on the flush does not skip the close; the -1 is kept and returned
                // after the handle has been closed.
                break;
            }
        }
    }
    // The record's handle is cleared before the close, so it reads as not open however the close
    // ends.
    HANDLE file = *handle;
    *handle = INVALID_HANDLE_VALUE;
    if (!checked) {
        CloseHandle(file);
        return result;
    }
    while (!CloseHandle(file)) {
        if (RetryCancelBox(owner, MsgFileCloseFailed, path) != IDRETRY)
            return -1;
    }
    return result;
}

// Projects editions let the operator choose the settings file.
int InputFileChoose(HWND owner, InputSettingsRecord* record) {
    // The dialog starts in the folder of the settings file used last, or of the master file when
    // there is none, and proposes that file's name with the extension kif. The record is changed
    // only once a choice has been accepted.
    char folder[PathBufferSize];
    char name[PathBufferSize];
    const char* start = record->InputFilePath[0] != '\0' ? record->InputFilePath
                                                          : record->MasterFilePath;
    PathSplit(start, folder, sizeof folder, name, sizeof name, nullptr, 0);
    char file[PathBufferSize];
    std::snprintf(file, sizeof file, "%s.kif", name);
    // The second pass exists only for a proposed name that the dialog rejects as invalid: the name
    // is emptied and the dialog is shown once more. Every other outcome leaves the loop in the
    // first pass, and a second rejection is reported.
    for (int attempt = 0; attempt < 2; ++attempt) {
        OPENFILENAMEA dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = "Input file (kif)\0*.kif\0";
        dialog.lpstrFile = file;
        dialog.nMaxFile = sizeof file;
        dialog.lpstrInitialDir = folder;
        dialog.lpstrTitle = "Open TAVIR questionnaire input file";
        dialog.lpstrDefExt = "kif";
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        DWORD error = 0;
        if (RunFileDialog(&dialog, false, &error))
            break;
        // A failed dialog with error code 0 means that the operator cancelled, so no message is
        // shown.
        if (error == 0)
            return -1;
        if (error == FNERR_INVALIDFILENAME && attempt == 0) {
            file[0] = '\0';
            continue;
        }
        char text[64];
        std::snprintf(text, sizeof text, "Hex error number %lx", static_cast<unsigned long>(error));
        ShowMessageText(owner, MsgFaultyFileName, text, MB_OK | MB_ICONWARNING);
        return -1;
    }
    char extension[PathBufferSize];
    PathSplit(file, nullptr, 0, nullptr, 0, extension, sizeof extension);
    // Only the first three letters are compared, without case, so "KIF" passes and so does a
    // longer extension such as "kifx".
    if (_strnicmp(extension, "kif", 3) != 0) {
        ShowMessageText(owner, MsgWrongSuffix, file, MB_OK | MB_ICONWARNING);
        return -1;
    }
    lstrcpynA(record->InputFilePath, file, PathBufferSize);
    return 0;
}
} // namespace

void InputSettingsInit(InputSettingsRecord* record) {
    // The clearing must come first, because INVALID_HANDLE_VALUE is not zero and would be wiped
    // out. Use this only on a record that holds no open files or quota lines, as their handles and
    // pointer would be lost.
    std::memset(record, 0, sizeof *record);
    record->hSerialFile = INVALID_HANDLE_VALUE;
    record->hQuotaFile = INVALID_HANDLE_VALUE;
    record->hSampleFile = INVALID_HANDLE_VALUE;
    record->hSampleIndexFile = INVALID_HANDLE_VALUE;
}

// A key that is absent, or a keyword that is not recognised, leaves its field at the value it had
// before, so the caller's presets act as defaults.
int InputSettingsParse(HWND owner, InputSettingsRecord* record, const char* text) {
    char baseFolder[PathBufferSize];
    char defaultName[PathBufferSize];
    // The folder is taken before MasterFilePath can be replaced below, so all relative names are
    // resolved against the folder of the path the caller gave.
    PathSplit(record->MasterFilePath, baseFolder, sizeof baseFolder, defaultName,
              sizeof defaultName, nullptr, 0);
    const int edition = GetEditionCode();
    std::string value;

    std::string questionnaire = defaultName;
    if (KeyValue(text, "QuestionnaireFile=", &value))
        questionnaire = value;
    // The master file always takes the extension kdf.
    char master[PathBufferSize];
    JobFilePath(baseFolder, questionnaire, "kdf", master);
    // Editions 31 and 32 take over the master file that the settings name. The others keep their
    // own and ask the operator when the two paths differ by more than case; on OK the parse
    // continues with the caller's master path unchanged.
    if (edition == 31 || edition == 32) {
        lstrcpynA(record->MasterFilePath, master, PathBufferSize);
    } else if (lstrcmpiA(master, record->MasterFilePath) != 0) {
        if (ShowMessageText(owner, MsgInputFileOtherProject, record->InputFilePath,
                            MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL)
            return -1;
    }

    if (KeyValue(text, "InputType=", &value)) {
        if (IsKeyword(value, "PAPER"))
            record->InputType = InputTypePaper;
        else if (IsKeyword(value, "CAPI"))
            record->InputType = InputTypeCapi;
        else if (IsKeyword(value, "TELEPHONE"))
            record->InputType = InputTypeTelephone;
        else if (IsKeyword(value, "CATI"))
            record->InputType = edition == 10 || edition == 32 ? InputTypeTelephone : InputTypeCapi;
    }
    // Titles longer than 256 characters are cut to fit the field with its terminator.
    if (KeyValue(text, "InputTitle=", &value))
        lstrcpynA(record->Title, value.c_str(), sizeof record->Title);
    if (KeyValue(text, "InputDataFile=", &value))
        JobFilePath(baseFolder, value, "", record->DataFilePath);
    if (KeyValue(text, "HasSample=", &value))
        record->HasSample = YesNo(value, record->HasSample);
    if (KeyValue(text, "InputSampleFile=", &value)) {
        JobFilePath(baseFolder, value, "", record->SampleFilePath);
        SampleIndexFromSample(record->SampleFilePath, record->SampleIndexPath);
        // A sample file named .ksp would be its own index: writing the index
        // would destroy the sample.
        if (lstrcmpiA(record->SampleFilePath, record->SampleIndexPath) == 0) {
            ShowMessageText(owner, MsgWrongSuffix, record->SampleFilePath,
                            MB_OK | MB_ICONWARNING);
            return -1;
        }
    }
    if (KeyValue(text, "HasQuotas=", &value))
        record->HasQuotas = YesNo(value, record->HasQuotas);
    if (KeyValue(text, "InputQuotaFile=", &value))
        JobFilePath(baseFolder, value, "", record->QuotaFilePath);
    if (KeyValue(text, "InputSerialMethod=", &value)) {
        if (IsKeyword(value, "ISSUE"))
            record->SerialMethod = SerialMethodIssue;
        else if (IsKeyword(value, "REMEMBER"))
            record->SerialMethod = SerialMethodRemember;
    }
    if (KeyValue(text, "SerialNumberFile=", &value))
        JobFilePath(baseFolder, value, "", record->SerialFilePath);
    if (KeyValue(text, "InputLocation=", &value)) {
        if (IsKeyword(value, "LOCAL"))
            record->Location = 1;
        else if (IsKeyword(value, "REMOTE"))
            record->Location = 2;
    }
    if (KeyValue(text, "LogUsage=", &value))
        record->LogUsage = YesNo(value, record->LogUsage);
    return 0;
}

// Returns 0 when the record is ready, -1 when choosing a file or parsing did not succeed, and 1
// when the file could not be read or a needed key has no file name. After a 1 for a missing key
// the record has already been filled.
int InputFileRead(HWND owner, InputSettingsRecord* record) {
    if (!IsDataInputEdition() && InputFileChoose(owner, record) != 0)
        return -1;
    char* text = nullptr;
    int form = 0;
    // Opened here without a box of its own: a file that cannot be opened is
    // reported by message 107 alone.
    HANDLE file =
        FileOpen(record->InputFilePath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
    const int count = file == INVALID_HANDLE_VALUE
                          ? -1
                          : ReadWholeFileMB(owner, record->InputFilePath, file, 1, &text, &form);
    FileClose(&file);
    // An empty file gives a count of 0 and is reported in the same way as one that could not be
    // opened.
    if (count <= 0 || text == nullptr) {
        FreeWholeFile(&text);
        ShowMessageText(owner, MsgFileNotOpened, record->InputFilePath, MB_OK | MB_ICONWARNING);
        return 1;
    }
    int result = InputSettingsParse(owner, record, text);
    // This check needs the text, so it has to run before the text is freed. It is skipped when
    // parsing failed, as the operator has then already been asked or told.
    const char* missing = result == 0 ? MissingJobKey(text, *record) : nullptr;
    FreeWholeFile(&text);
    if (missing != nullptr) {
        const std::string where = std::string(record->InputFilePath) + "\rhas no file name after \"" +
                                  missing + "\"";
        ShowMessageText(owner, MsgUnexpectedContents, where.c_str(), MB_OK | MB_ICONWARNING);
        result = 1;
    }
    return result;
}

int SerialFileOpen(HWND owner, InputSettingsRecord* record, int create, int shared) {
    return OpenAuxiliary(owner, &record->hSerialFile, record->SerialFilePath, create, shared);
}
int SerialFileClose(HWND owner, InputSettingsRecord* record, int flush) {
    return CloseAuxiliary(owner, &record->hSerialFile, record->SerialFilePath, flush, true);
}
int QuotaFileOpen(HWND owner, InputSettingsRecord* record, int create, int shared) {
    return OpenAuxiliary(owner, &record->hQuotaFile, record->QuotaFilePath, create, shared);
}
// The one close that passes checked as false: a failed close of the quota file is neither reported
// nor retried, though a failed flush still is.
int QuotaFileClose(HWND owner, InputSettingsRecord* record, int flush) {
    return CloseAuxiliary(owner, &record->hQuotaFile, record->QuotaFilePath, flush, false);
}
int SampleFileOpen(HWND owner, InputSettingsRecord* record, int create, int shared) {
    return OpenAuxiliary(owner, &record->hSampleFile, record->SampleFilePath, create, shared);
}
int SampleFileClose(HWND owner, InputSettingsRecord* record, int flush) {
    return CloseAuxiliary(owner, &record->hSampleFile, record->SampleFilePath, flush, true);
}
int SampleIndexOpen(HWND owner, InputSettingsRecord* record, int create, int shared) {
    return OpenAuxiliary(owner, &record->hSampleIndexFile, record->SampleIndexPath, create,
                         shared);
}
int SampleIndexClose(HWND owner, InputSettingsRecord* record, int flush) {
    return CloseAuxiliary(owner, &record->hSampleIndexFile, record->SampleIndexPath, flush, true);
}

// Returns the stored number, or a negative value on failure. No lock is taken here or in
// SerialFileWrite, so a caller that reads, counts up and writes must hold SerialFileLock across
// both calls to keep another station from getting the same number.
int64_t SerialFileRead(HWND owner, InputSettingsRecord* record) {
    if (record->hSerialFile == INVALID_HANDLE_VALUE || record->hSerialFile == nullptr)
        return -1;
    const char* path = record->SerialFilePath;
    char text[SerialReadSize + 1];
    DWORD got = 0;
    // The handle stays open between calls, so its position may be anywhere and each read has to go
    // back to the start.
    FileStatus status = FileSeek(record->hSerialFile, 0, FILE_BEGIN);
    if (status.Ok())
        status = FileRead(record->hSerialFile, text, SerialReadSize, &got);
    if (!status.Ok() || got < 5) {
        ShowMessageSystemError(owner, MsgFileReadFailed, path, MB_OK | MB_ICONWARNING);
        return -1;
    }
    // The buffer has one byte more than is read, which leaves room for this terminator even when
    // all 256 bytes arrive. The string searches below depend on it.
    text[got] = '\0';
    // A zero byte must not hide the rest of what was read.
    for (DWORD i = 0; i < got; ++i)
        if (text[i] == '\0')
            text[i] = ' ';
    const char* key;
    const char* otherKey;
    if (record->SerialMethod == SerialMethodIssue) {
        key = IssueKey;
        otherKey = RememberKey;
    } else if (record->SerialMethod == SerialMethodRemember) {
        key = RememberKey;
        otherKey = IssueKey;
    } else {
        ShowMessageText(owner, MsgFaultySerialFile, path, MB_OK | MB_ICONWARNING);
        return -1;
    }
    const char* found = std::strstr(text, key);
    if (found == nullptr) {
        // The key of the other method shows that the file belongs to a job with a different serial
        // method. The operator is then told so first, before the general message about a faulty
        // file.
        if (std::strstr(text, otherKey) != nullptr)
            ShowMessageText(owner, MsgUnexpectedContents, path, MB_OK | MB_ICONWARNING);
        ShowMessageText(owner, MsgFaultySerialFile, path, MB_OK | MB_ICONWARNING);
        return -1;
    }
    const char* start = found + std::strlen(key);
    // The number must be followed by a carriage return within the bytes read; unlike in KeyValue,
    // a bare line feed does not end it.
    const char* end = std::strchr(start, '\r');
    if (end == nullptr) {
        ShowMessageText(owner, MsgFaultySerialFile, path, MB_OK | MB_ICONWARNING);
        return -1;
    }
    // At most 32 characters are taken, more than the 19 digits a 64-bit number can have. For
    // example, "LastIssuedSerial= 1042 " before the line end gives " 1042", and strtoll skips the
    // leading blank and returns 1042. A value without digits gives 0.
    std::string value(start, end - start > 32 ? 32 : end - start);
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    const int64_t serial = std::strtoll(value.c_str(), nullptr, 10);
    if (serial < 0)
        ShowMessageText(owner, MsgFaultySerialFile, path, MB_OK | MB_ICONWARNING);
    return serial;
}

// Returns the serial number once it is written, or -1 when the operator gives up. The key follows
// the serial method, so that SerialFileRead finds it again under the same setting.
int64_t SerialFileWrite(HWND owner, InputSettingsRecord* record, int64_t serial) {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s%lld\r\n",
                                     record->SerialMethod == SerialMethodIssue ? IssueKey
                                                                               : RememberKey,
                                     static_cast<long long>(serial));
    for (;;) {
        // The line goes over the old one from the start, and no step here shortens the file.
        // Writing 9 over 1042 puts 20 bytes over 23 and leaves "2" and a line end behind; the
        // reader stops at the first carriage return and still gets 9. Seeking inside the loop
        // makes a retry start over after a partial write.
        FileStatus status = FileSeek(record->hSerialFile, 0, FILE_BEGIN);
        if (status.Ok())
            status = FileWriteAll(record->hSerialFile, line, static_cast<DWORD>(length));
        if (status.Ok())
            return serial;
        if (RetryCancelBox(owner, MsgFileWriteFailed, record->SerialFilePath) != IDRETRY)
            return -1;
    }
}

int SerialFileLock(HWND owner, InputSettingsRecord* record) {
    // Another station normally holds the lock only briefly, so four tries are made with pauses of
    // 50, 100 and 150 ms, 300 ms in all, before the operator is asked. A retry runs the whole
    // series again.
    static constexpr DWORD Sleeps[3] = {50, 100, 150};
    for (;;) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (FileLock(record->hSerialFile, 0, SerialLockLength).Ok())
                return 0;
            if (attempt < 3)
                Sleep(Sleeps[attempt]);
        }
        if (RetryCancelBox(owner, MsgFileLockFailed, record->SerialFilePath) != IDRETRY)
            return -1;
    }
}

int SerialFileUnlock(HWND owner, InputSettingsRecord* record) {
    for (;;) {
        // Offset and length must equal those used in SerialFileLock, because Windows releases a
        // locked region only as a whole.
        if (FileUnlock(record->hSerialFile, 0, SerialLockLength).Ok())
            return 0;
        if (RetryCancelBox(owner, MsgFileUnlockFailed, record->SerialFilePath) != IDRETRY)
            return -1;
    }
}
