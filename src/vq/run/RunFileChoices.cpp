// RunFileChoices: checking and asking for the data files, output data files
// and setup scripts of a run.
#include "vq/run/RunFileChoices.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/FileDialogs.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "dataentry/DataFileType.h"
#include "vq/host/CsvReaders.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"

namespace {
// Pairs of label and pattern, each ended by a null character. The list must end with two: the last
// written one and the one the compiler adds to the literal. The dialog starts with the first pair.
constexpr char DataFilter[] =
    "Data file (csv,uni,asc,cba,csi)\0*.csv;*.uni;*.asc;*.cba;*.csi\0"
    "Comma separated value (csv)\0*.csv\0"
    "Unicode fixed (uni)\0*.uni\0"
    "ASCII fixed (asc)\0*.asc\0"
    "Column binary (cba)\0*.cba\0"
    "Column binary (any)\0*.cba;*.cbi;*.cbe;*.cbu;*.cbj;*.cbt;*.cbc;*.cbd;*.cbr;*.cbg;*.csi;"
    "*.csu;*.csj;*.csa;*.cst;*.csg\0"
    "Fixed (any)\0*.*\0";
constexpr char SetupFilter[] =
    "VQ script (stpx, stp, stpxu, stpu, stpn)\0*.stpx;*.stp;*.stpxu;*.stpu;*.stpn\0";

constexpr char BinaryStamp[] =
    "With RCP BINARYDATA the data file can only contain standard ASCII characters";
// Most names a stream can hold. ClearStream clears this many entries, so dataFilesA and dataFilesB
// need at least as many rows.
constexpr int DataFileMax = 16;

// The file dialogs are refused in every batch and background run.
bool RefuseDialog(HWND owner, const char* title) {
    const vqvars* vq = TheEngine();
    // Only run modes above 0 are refused; 0, negative modes and a missing engine let the dialog
    // open. On true the user has already had the message, and callers just return -1.
    if (vq == nullptr || vq->runMode <= 0)
        return false;
    RunMessageText(owner, MsgBackgroundRequest, title, MB_OK | MB_ICONWARNING);
    return true;
}

// The number is shown in hexadecimal: 12290 appears as "Hex error number 3002".
void DialogError(HWND owner, const char* text, DWORD error) {
    char caption[64];
    std::snprintf(caption, sizeof caption, "Hex error number %lx", static_cast<unsigned long>(error));
    HostMessageBox(owner, text, caption, MB_OK | MB_ICONWARNING);
}

// The structure keeps only pointers, so name, filter and title must outlive the dialog. The name
// buffer is both the proposed name and the place for the answer. Flags stay 0 for the caller to
// set, and the engine must exist because its script folder is the starting folder.
OPENFILENAMEA Dialog(HWND owner, const char* filter, const char* extension, const char* title,
                     char* name, int size) {
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name;
    dialog.nMaxFile = static_cast<DWORD>(size);
    dialog.lpstrInitialDir = TheEngine()->scriptFolder;
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = extension;
    return dialog;
}

// Shows the dialog; an invalid name given in is emptied and the dialog shown
// once more.  0 with a name, -1 after a cancel or a reported error.
int Ask(HWND owner, OPENFILENAMEA& dialog, bool save, const char* errorText) {
    for (bool retried = false;; retried = true) {
        DWORD error = 0;
        if (RunFileDialog(&dialog, save, &error)) {
            // Guarantees a terminator inside the caller's buffer.
            dialog.lpstrFile[dialog.nMaxFile - 1] = '\0';
            return 0;
        }
        // Only the first invalid name is dropped silently; a second one is reported below, which
        // keeps the loop from running on.
        if (error == FNERR_INVALIDFILENAME && !retried) {
            dialog.lpstrFile[0] = '\0';
            continue;
        }
        // Error 0 is a plain cancel and gets no message.
        if (error != 0)
            DialogError(owner, errorText, error);
        return -1;
    }
}

// The data file streams C(A) and C(B).
struct Stream {
    // The pointers lead into TheGlobal->Rcp, so a Stream passed by value or const reference still
    // changes the run's own settings.
    char (*files)[DataNameSize];
    // 0 or more is the number of names in files; a negative value is minus the number of rows in a
    // list file. A list of 5 rows with a heading gives -5 and a start of 1, which leaves 4 rows of
    // data files.
    short* count;
    // Offsets of the rows within *text, so the two blocks are useful only together.
    int** rows;
    char** text;
    // First row that names a data file: 1 if the list has a heading row, otherwise 0.
    int* start;
    const char* label; // "C (A)"
    const char* title; // "VQ - data file name - C(A)"
    unsigned another;  // "Another input data file?"
    size_t listLimit;  // characters of a name list
    // Whether a missing value opens the dialog (true) or leaves the stream empty (false).
    bool askWhenEmpty;
};

// The values are matched to the fields by position, so a new field in Stream must be added at the
// same place in both builders. C(A) asks when no name is given.
Stream StreamA() {
    RunControl& rc = TheGlobal->Rcp;
    return {rc.dataFilesA, &rc.dataCountA, &rc.listRowsA, &rc.listTextA, &rc.listStartA,
            "C (A)",       "VQ - data file name - C(A)", MsgAnotherDataFile, 2000, true};
}

// C(B) is optional: without a name it stays empty, and its name list may be only half as long as
// that of C(A).
Stream StreamB() {
    RunControl& rc = TheGlobal->Rcp;
    return {rc.dataFilesB, &rc.dataCountB, &rc.listRowsB, &rc.listTextB, &rc.listStartB,
            "C (B)",       "VQ - data file name - C(B)", MsgAnotherDataFileB, 1000, false};
}

// The size is spelled out because files is a pointer to rows; its own sizeof would be that of a
// pointer. List rows and list text are left alone.
void ClearStream(const Stream& stream) {
    std::memset(stream.files, 0, sizeof(char[DataNameSize]) * DataFileMax);
    *stream.count = 0;
}

// One data file asked for and judged; 0 with the path, -1.
int AskOneDataFile(HWND owner, const char* title, std::string* chosen) {
    RunControl& rc = TheGlobal->Rcp;
    // Each pass starts with an empty name, so a refused name is not proposed again. The loop ends
    // with an accepted name, a cancel or a failed check.
    for (;;) {
        char name[DataNameSize] = "";
        OPENFILENAMEA dialog = Dialog(owner, DataFilter, "cba", title, name, sizeof name);
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        if (Ask(owner, dialog, false, "Data file name error") != 0)
            return -1;
        // May set csvData or binaryData from this file, so the judgement below already sees the
        // mode the file has chosen. A failure here ends the asking without a retry.
        if (CheckAsciiData(owner, TheEngine()->scriptFolder, name) != 0)
            return -1;
        switch (JudgeDataKind(name, false, &rc.csvData, &rc.binaryData)) {
        case DataKindVerdict::AcceptAsAscii:
            RunMessageText(owner, MsgTreatedAsAscii, name, MB_OK | MB_ICONINFORMATION);
            [[fallthrough]];
        case DataKindVerdict::Accept:
            *chosen = name;
            return 0;
        case DataKindVerdict::AcceptWithStamp:
            RunLogLine(TheEngine(), LogStamp, BinaryStamp);
            *chosen = name;
            return 0;
        case DataKindVerdict::RefuseSuffix:
        case DataKindVerdict::RefuseName:
            if (RunMessageText(owner, MsgFaultyFileName, name,
                               MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
                return -1;
            break;
        }
    }
}

// Step 4 of asking for a stream: one file after a failed listed name,
// otherwise as many as the user wants (at most 16).
int AskStreamFiles(HWND owner, const Stream& stream, bool oneOnly) {
    // Cleared before the refusal, so a run that may not show dialogs is left with an empty stream
    // and not with half of an old one.
    ClearStream(stream);
    if (RefuseDialog(owner, stream.title))
        return -1;
    for (;;) {
        std::string chosen;
        if (AskOneDataFile(owner, stream.title, &chosen) != 0)
            return -1;
        CopyBounded(stream.files[*stream.count], DataNameSize, chosen);
        ++*stream.count;
        // The limit is tested after storing: the 16th file ends the asking without offering
        // another.
        if (oneOnly || *stream.count >= DataFileMax)
            return 0;
        // No is the default button, so pressing Enter ends the list.
        if (RunMessage(owner, stream.another, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return 0;
    }
}

// List data: "<list file>", a CSV file whose rows name the data files.
int ListData(HWND owner, const Stream& stream, const std::string& listName) {
    vqvars* vq = TheEngine();
    // The list file's own name goes into files[0] while the count stays 0. The count turns
    // negative only after every row has passed its check.
    ClearStream(stream);
    CopyBounded(stream.files[0], DataNameSize, listName);
    char path[DataNameSize];
    if (!DataPathInFolder(vq->scriptFolder, listName.c_str(), path, sizeof path) ||
        !FileExists(path)) {
        RunMessageText(owner, MsgFileNotFound, listName.c_str(), MB_OK | MB_ICONWARNING);
        return -1;
    }
    // The blocks of an earlier list are freed and their pointers cleared before reading, so a
    // failed read leaves no pointer to freed memory.
    std::free(*stream.text);
    std::free(*stream.rows);
    *stream.text = nullptr;
    *stream.rows = nullptr;
    *stream.start = 0;
    // The text stays allocated after this method, because the row offsets refer to it;
    // FreeListData releases both.
    if (EngineReadTextFile(vq, path, TextAnsi, stream.text) < 0 || *stream.text == nullptr)
        return -1;
    int columns = 0;
    int rows = 0;
    if (CsvFileRows(owner, *stream.text, &columns, &rows, stream.rows) != 0)
        return -1;
    // Names in the list are looked up in the list file's own folder, not in the script folder. The
    // path is cut at its last backslash: "C:\jobs\list.csv" gives "C:\jobs", and a path without
    // one gives an empty folder.
    std::string folder(path);
    folder.erase(folder.find_last_of('\\') == std::string::npos ? 0
                                                                : folder.find_last_of('\\'));
    for (int row = 0; row < rows; ++row) {
        char field[DataNameSize] = "";
        // A copy, because CsvField gets the address of the position; the stored row offset must
        // stay as it is.
        int position = (*stream.rows)[row];
        CsvField(nullptr, *stream.text, &position, field, sizeof field);
        // Only the first row can be a heading, in upper or lower case. It is skipped here but
        // still counted in the rows.
        if (row == 0 && _stricmp(field, "DATAFILE") == 0) {
            *stream.start = 1;
            continue;
        }
        // Only the first field of a row is read, and a row where it is empty passes unchecked.
        if (field[0] != '\0' && CheckAsciiData(owner, folder.c_str(), field) != 0)
            return -1;
    }
    *stream.count = static_cast<short>(-rows);
    return 0;
}

// The value decides the way: "<name>" reads a list file, "<>" opens the dialog, a value below two
// characters counts as none, and anything else is a list of names divided by semicolons. Returns 0
// when the stream is settled and -1 when it is not.
int AskStream(HWND owner, const Stream& stream, const char* given) {
    *stream.start = 0;
    const std::string value = given != nullptr ? given : "";
    // At least three characters are needed, so "<>" does not count as a list. "<jobs.csv>" has 10
    // characters, and the 8 from position 1 give "jobs.csv".
    if (value.size() >= 3 && value.front() == '<' && value.back() == '>')
        return ListData(owner, stream, value.substr(1, value.size() - 2));
    if (value.size() < 2 && !stream.askWhenEmpty) {
        ClearStream(stream);
        return 0;
    }
    if (value != "<>" && value.size() >= 2) {
        // Limits the characters of the whole value, not the number of names; the names already in
        // the stream are still untouched at this point.
        if (value.size() > stream.listLimit) {
            RunMessageText(owner, MsgTooManyDataFiles, stream.label, MB_OK | MB_ICONWARNING);
            return -1;
        }
        ClearStream(stream);
        bool failed = false;
        for (const std::string& name : SplitNameList(value)) {
            // Tested before storing, so a 17th name is refused and never written past the array.
            if (*stream.count >= DataFileMax) {
                RunMessageText(owner, MsgTooManyDataFiles, stream.label, MB_OK | MB_ICONWARNING);
                return -1;
            }
            char path[DataNameSize];
            if (!DataPathInFolder(TheEngine()->scriptFolder, name.c_str(), path, sizeof path)) {
                RunMessageText(owner, MsgFaultyFileName, name.c_str(), MB_OK | MB_ICONWARNING);
                failed = true;
                break;
            }
            // The joined path is stored, not the name as typed, and it is stored before its check.
            // A failed check does no harm, since AskStreamFiles clears the stream first.
            CopyBounded(stream.files[*stream.count], DataNameSize, path);
            ++*stream.count;
            if (CheckAsciiData(owner, TheEngine()->scriptFolder, path) != 0) {
                failed = true;
                break;
            }
        }
        if (!failed)
            return 0;
        // One bad name discards the whole list, and a single file is asked for in its place: if
        // the second of three names is missing, the first is dropped too.
        return AskStreamFiles(owner, stream, true);
    }
    return AskStreamFiles(owner, stream, false);
}

// For streams with one file. A value below two characters empties the field and succeeds; "<>"
// asks at once; a name that fails its check is cleared and asked for again. Unlike the names of
// C(A) and C(B), a given name is stored as typed.
int AskSingle(HWND owner, char* field, const char* given, const char* title) {
    const std::string value = given != nullptr ? given : "";
    if (value.size() >= 2 && value != "<>") {
        CopyBounded(field, DataNameSize, value);
        if (CheckAsciiData(owner, TheEngine()->scriptFolder, field) == 0)
            return 0;
    }
    std::memset(field, 0, DataNameSize);
    if (value.size() < 2)
        return 0;
    if (RefuseDialog(owner, title))
        return -1;
    std::string chosen;
    if (AskOneDataFile(owner, title, &chosen) != 0)
        return -1;
    CopyBounded(field, DataNameSize, chosen);
    return 0;
}
} // namespace

std::vector<std::string> SplitNameList(const std::string& value) {
    std::vector<std::string> names;
    size_t at = 0;
    // Empty parts are dropped: "a;;b" gives "a" and "b", and an empty value gives no names. The
    // search position always moves past the separator, so a trailing semicolon ends the loop too.
    while (at <= value.size()) {
        size_t end = value.find(';', at);
        if (end == std::string::npos)
            end = value.size();
        if (end > at)
            names.push_back(value.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// Can be called any number of times, because the pointers are null afterwards. The data counts are
// not reset, so a negative count may outlive the list it refers to.
void FreeListData(RunControl& rc) {
    std::free(rc.listRowsA);
    std::free(rc.listRowsB);
    std::free(rc.listTextA);
    std::free(rc.listTextB);
    rc.listRowsA = rc.listRowsB = nullptr;
    rc.listTextA = rc.listTextB = nullptr;
    rc.listStartA = rc.listStartB = 0;
}

// Joins into a larger local buffer first, so that a result too long for the caller is refused and
// not cut. On false, path is an empty string if it has any room.
bool DataPathInFolder(const char* folder, const char* name, char* path, int size) {
    char joined[4 * PathBufferSize];
    const int length = FolderFilePath(folder, PathBufferSize, name, static_cast<int>(std::strlen(name)),
                                      "", joined, sizeof joined);
    // The length excludes the terminator: size - 1 characters still fit, size characters do not.
    if (length <= 0 || length >= size || length >= static_cast<int>(sizeof joined)) {
        if (size > 0)
            path[0] = '\0';
        return false;
    }
    std::memcpy(path, joined, static_cast<size_t>(length));
    path[length] = '\0';
    return true;
}

// The first column binary or kind 4 file accepted sets the run's mode through the two pointers,
// and later files are judged against it. Only the name is looked at; the method neither opens
// files nor shows messages.
DataKindVerdict JudgeDataKind(const char* name, bool newFile, int* csvData, int* binaryData) {
    const int kind = DataFileType(name);
    const bool binary = IsColumnBinaryType(kind);
    // Used in CSV mode, and for kind 0 when no mode is set. Kind 0 is accepted as ASCII only for
    // an existing file; a new file must have a known suffix.
    const auto asCsv = [&]() {
        if (kind == 4)
            return DataKindVerdict::Accept;
        if (kind == 0)
            return newFile ? DataKindVerdict::RefuseSuffix : DataKindVerdict::AcceptAsAscii;
        return DataKindVerdict::RefuseName;
    };
    // CSV mode is tested first, so it decides if both flags are set.
    if (*csvData)
        return asCsv();
    if (*binaryData) {
        if (binary)
            return DataKindVerdict::Accept;
        return kind == 3 ? DataKindVerdict::AcceptWithStamp : DataKindVerdict::RefuseName;
    }
    if (binary) {
        *binaryData = 1;
        return DataKindVerdict::Accept;
    }
    if (kind == 4) {
        *csvData = 1;
        return DataKindVerdict::Accept;
    }
    // The other positive kinds are accepted without setting a mode, so the next file can still
    // choose one.
    if (kind > 0)
        return DataKindVerdict::Accept;
    if (kind == 0)
        return asCsv();
    return DataKindVerdict::RefuseName;
}

// Checks that a file exists and fits the mode of the run, and lets the first column binary or kind
// 4 file set that mode. Each refusal has shown its message before -1 is returned.
int CheckAsciiData(HWND owner, const char* folder, const char* name) {
    RunControl& rc = TheGlobal->Rcp;
    char path[DataNameSize];
    if (!DataPathInFolder(folder, name, path, sizeof path)) {
        RunMessageText(owner, MsgFaultyFileName, name, MB_OK | MB_ICONWARNING);
        return -1;
    }
    // Must come before the existence test, which needs the bare path; the messages still show the
    // name as it was given.
    StripFixedLen(path);
    if (!FileExists(path)) {
        RunMessageText(owner, MsgFileNotFound, name, MB_OK | MB_ICONWARNING);
        return -1;
    }
    const int kind = DataFileType(path);
    if (rc.binaryData) {
        if (kind == 3)
            RunLogLine(TheEngine(), LogStamp, BinaryStamp);
        else if (!IsColumnBinaryType(kind)) {
            RunMessageText(owner, MsgWrongSuffix, name, MB_OK | MB_ICONWARNING);
            return -1;
        }
    }
    if (rc.csvData && kind != 4) {
        RunMessageText(owner, MsgWrongSuffix, name, MB_OK | MB_ICONWARNING);
        return -1;
    }
    // Set only after the tests above, so a refused file never changes the mode. Once a kind 4 file
    // has set csvData, a following kind 3 file is refused for its suffix.
    if (IsColumnBinaryType(kind))
        rc.binaryData = 1;
    else if (kind == 4)
        rc.csvData = 1;
    return 0;
}

// Looks for the files an earlier run of the setup script left behind: icf and ilf, and if the
// execute step is set also idf or itf, depending on type.
int CheckSetupFileVQ(HWND owner, int type, const char* name) {
    const vqvars* vq = TheEngine();
    const auto path = [&](bool workFolder, const char* extension) {
        char field[4 * PathBufferSize];
        const int length = (workFolder ? WorkFilePath : FolderFilePath)(
            vq->scriptFolder, PathBufferSize, name, static_cast<int>(std::strlen(name)),
            extension, field, sizeof field);
        return std::string(field, static_cast<size_t>(length));
    };
    bool inWorkFolder = false;
    std::string tried = path(false, "icf");
    // The place of the icf file decides for the rest: all files must come from the script folder
    // or all from the work folder, never a mixture.
    if (!FileExists(tried.c_str())) {
        inWorkFolder = true;
        tried = path(true, "icf");
    }
    if (FileExists(tried.c_str())) {
        tried = path(inWorkFolder, "ilf");
        if (FileExists(tried.c_str())) {
            // Without an execute step the two files found so far are enough, and the type is not
            // looked at.
            if (!TheGlobal->Rcp.stepExecute)
                return 0;
            if (type != SetupData && type != SetupTables) {
                RunMessageText(owner, MsgInternalError, "CheckSetupFileVQ", MB_OK | MB_ICONWARNING);
                return -1;
            }
            tried = path(inWorkFolder, type == SetupData ? "idf" : "itf");
            if (FileExists(tried.c_str()))
                return 0;
        }
    }
    // Here tried holds the last path that was not found, so the message names the file that is
    // missing.
    RunMessageText(owner, MsgFileNotFound, tried.c_str(), MB_OK | MB_ICONWARNING);
    return -1;
}

int AskSetupFileName(HWND owner, const char* title, int type, char* name, int size) {
    if (RefuseDialog(owner, title))
        return -1;
    // Repeats until the chosen script has its files or the user cancels; CheckSetupFileVQ has
    // already told the user what is missing.
    for (;;) {
        name[0] = '\0';
        OPENFILENAMEA dialog = Dialog(owner, SetupFilter, "stpx", title, name, size);
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        if (Ask(owner, dialog, false, "Setup file name error") != 0)
            return -1;
        if (CheckSetupFileVQ(owner, type, name) == 0)
            return 0;
    }
}

int AskPunchFileName(HWND owner, const char* title, int mode, char* name, int size) {
    RunControl& rc = TheGlobal->Rcp;
    if (RefuseDialog(owner, title))
        return -1;
    for (;;) {
        name[0] = '\0';
        OPENFILENAMEA dialog = Dialog(owner, DataFilter, "cba", title, name, size);
        // An existing file must be there already; for a new one the dialog asks before it accepts
        // a name in use.
        dialog.Flags = mode == PunchExisting ? OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST
                                             : OFN_OVERWRITEPROMPT;
        dialog.Flags |= OFN_HIDEREADONLY;
        if (Ask(owner, dialog, mode != PunchExisting, "Data file name error") != 0)
            return -1;
        if (mode == PunchExisting && CheckAsciiData(owner, TheEngine()->scriptFolder, name) != 0)
            return -1;
        // The name is judged before any file is made, so that a refused name
        // never empties a file the user chose.
        const DataKindVerdict verdict =
            JudgeDataKind(name, mode != PunchExisting, &rc.csvData, &rc.binaryData);
        // 0 means the name was accepted; otherwise it holds the message to show.
        unsigned refusal = 0;
        switch (verdict) {
        case DataKindVerdict::AcceptAsAscii:
            RunMessageText(owner, MsgTreatedAsAscii, name, MB_OK | MB_ICONINFORMATION);
            break;
        case DataKindVerdict::AcceptWithStamp:
            RunLogLine(TheEngine(), LogStamp, BinaryStamp);
            break;
        case DataKindVerdict::RefuseSuffix:
            refusal = MsgWrongSuffix;
            break;
        case DataKindVerdict::RefuseName:
            refusal = MsgFaultyFileName;
            break;
        case DataKindVerdict::Accept:
            break;
        }
        if (refusal != 0) {
            if (RunMessageText(owner, refusal, name, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
                IDRETRY)
                return -1;
            // Back to the dialog with an empty name, since a refused name cannot be cured by
            // trying it again.
            continue;
        }
        if (mode == PunchExisting)
            return 0;
        for (;;) {
            // Creating the file now shows that it can be written, and leaves it empty for the run.
            // PunchNew fails if the file exists; the other mode empties it.
            HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr,
                                      mode == PunchNew ? CREATE_NEW : CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
                return 0;
            }
            // Retry tries the same name without a new dialog, for instance after another program
            // has let go of the file.
            if (RunMessageSystemError(owner, MsgFileOpenFailed, name,
                                      MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
                return -1;
        }
    }
}

int AskDataFileA(HWND owner, const char* value) {
    return AskStream(owner, StreamA(), value);
}

int AskDataFileB(HWND owner, const char* value) {
    return AskStream(owner, StreamB(), value);
}

// C(C) and C(D) take one file each and have no list files: a value such as "<jobs.csv>" is treated
// as a plain name.
int AskDataFileC(HWND owner, const char* value) {
    return AskSingle(owner, TheGlobal->Rcp.dataFileC, value, "VQ - data file name - C(C)");
}

int AskDataFileD(HWND owner, const char* value) {
    return AskSingle(owner, TheGlobal->Rcp.dataFileD, value, "VQ - data file name - C(D)");
}
