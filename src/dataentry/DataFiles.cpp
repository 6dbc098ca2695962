/*
 * Opens, appends to and closes the data, verbatim and history files of a data window. OpenDataFile
 * takes the data path from a dialog, derives the other two paths from it, opens the files and has
 * the serial index built. The handles, paths and session counters live in the DataWindowRecord.
 * The check made at opening sets VerbatimUtf8, which fixes the encoding of the verbatim lines
 * appended later. Appends take their position from a lock on the end of the file, write there and
 * then unlock. Closing writes the session totals to the history file, which is therefore closed
 * last.
 */
#include "dataentry/DataFiles.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Encodings.h"
#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/PresentationOrder.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"

// The nine columns must stay in the order in which VerbatimLine joins its fields: Which takes the
// substituted question text, Entry the caption or name, and Value a single blank.
const char VerbatimHeaderLine[] =
    "Serial,<Date>,<Time>,<User>,<Which>,Entry,Value,<Verbatim>,<VerbatimEntry>";
// HistoryStart fills the first four columns. The callers add the other five, writing a bare comma
// for a column they leave empty.
const char HistoryHeaderLine[] = "Date,Time,User,Action,Serial,Value,Extra1,Extra2,Extra3";


namespace {
constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";

std::string AnsiToUtf8(const std::string& text) {
    const std::wstring wide = AnsiToWide(text.data(), text.size());
    return WideToUtf8(wide.data(), wide.size());
}

// The question text and caption of the entry's definition.
void EntryTexts(HWND window, const EntryRecord& entry, std::string* question,
                std::string* caption) {
    // On failure both strings keep what the caller put in them; VerbatimLine passes empty ones and
    // falls back to the entry name when the caption stays empty.
    EntryHeader found{};
    if (EntryGetByIndex(entry.DirectoryIndex, &found) < 0)
        return;
    EntryHeader header{};
    int position = found.TextPosition;
    if (EntryReadIn(window, LineMft, nullptr, &position, &header, &found, 0) != 0)
        return;
    {
        // The inner braces end the lock on the rows before EntryStorageFree releases the storage
        // they belong to.
        BlockLock<QuestionBlock> rows(header.hQDS);
        if (rows) {
            *question = rows[0].Text;
            *caption = rows[0].XCText;
        }
    }
    EntryStorageFree(window, &header);
}

// Retry writes the whole text again at the same offset, so a write that stopped halfway is
// overwritten and not followed by a second copy. The caller must hold the lock on that range until
// this returns.
bool WriteAllRetry(HWND window, HANDLE file, const char* path, int64_t at, const std::string& data) {
    for (;;) {
        const FileStatus status =
            FileWriteAt(file, at, data.data(), static_cast<DWORD>(data.size()));
        if (status.Ok())
            return true;
        SetLastError(status.Error);
        if (ShowMessageSystemError(window, MsgFileWriteFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return false;
    }
}

// Sharing for reading and writing lets several programs hold the same file open at once; order
// between them comes from the region locks, not from the open mode.
HANDLE OpenShared(const char* path, DWORD access, DWORD disposition, FileStatus* status) {
    return FileOpen(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition, status);
}

// Opens with message 136 (Retry, Cancel) on failure; INVALID_HANDLE_VALUE
// after Cancel.
HANDLE OpenAsking(HWND window, const char* path, DWORD access, DWORD disposition) {
    for (;;) {
        FileStatus status;
        HANDLE file = OpenShared(path, access, disposition, &status);
        if (FileHandleOpen(file))
            return file;
        // The error is put back as the thread's last error, since other calls may have changed it
        // before the message is built.
        SetLastError(status.Error);
        if (ShowMessageSystemError(window, MsgFileOpenFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return INVALID_HANDLE_VALUE;
    }
}

// Decides how a missing verbatim file is treated: in these two editions opening it fails with the
// retry message, in the others an empty file is created and gets its header.
bool DataInputEdition() {
    return TheGlobal->EditionCode == 31 || TheGlobal->EditionCode == 32;
}

// A positive user number is written bare, so 12 gives 12; otherwise the user name is written in
// quotes. History lines use the name in both cases.
std::string UserField() {
    if (TheGlobal->UserNumber > 0)
        return std::to_string(TheGlobal->UserNumber);
    return CsvQuoted(TheGlobal->UserName);
}
} // namespace

void VerbatimFilePathFor(const char* dataPath, char* out, int size) {
    std::string path = dataPath;
    const size_t slash = path.find_last_of("\\/:");
    const size_t dot = path.find_last_of('.');
    // A dot counts as the start of an extension only behind the last separator: "C:\d\job.cba"
    // gives "C:\d\job Verbatim.csv", while "C:\a.b\job" keeps its folder whole and gives
    // "C:\a.b\job Verbatim.csv".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.resize(dot);
    CopyBounded(out, size, path + " Verbatim.csv");
}

int HistoryFilePath(HWND, DataWindowRecord* record) {
    const std::string data = record->DataPath;
    const size_t slash = data.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : data.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? data : data.substr(slash + 1);
    // The dot of a three-letter extension becomes a blank, so "job.cba" gives "job cba
    // History.csv". Keeping the extension gives data files that differ only in it separate
    // histories.
    if (name.size() >= 4)
        name[name.size() - 4] = ' ';
    std::string historyFolder = folder + "History";
    CreateDirectoryA(historyFolder.c_str(), nullptr);
    // The result of CreateDirectoryA is not used because it also fails when the folder is already
    // there. The attributes decide instead, and without a usable folder the history goes beside
    // the data file.
    const DWORD attributes = GetFileAttributesA(historyFolder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        historyFolder = folder.empty() ? "" : folder.substr(0, folder.size() - 1);
    const std::string path =
        (historyFolder.empty() ? "" : historyFolder + "\\") + name + " History.csv";
    CopyBounded(record->HistoryPath, sizeof record->HistoryPath, path);
    return 0;
}

// Doubles inner quotes, so say "hi" becomes "say ""hi""". Commas and line breaks in the text then
// stay inside one field.
std::string CsvQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

// The entry's value is not the text but its starting index in a shared pool of wide characters. An
// empty or negative index, a missing pool or an index past its end gives an empty string, which
// callers take as no answer.
std::string VerbatimAnswer(const DataWindowRecord* record, const EntryRecord& entry, bool utf8) {
    int32_t index;
    // Copied bytewise because ValueOffset need not be aligned for an int32_t.
    std::memcpy(&index, record->lpValues + entry.ValueOffset, sizeof index);
    if (index == EmptyValue32 || index < 0 || record->hglbVerbatim == nullptr)
        return "";
    BlockLock<wchar_t> pool(record->hglbVerbatim);
    if (!pool)
        return "";
    const int capacity = static_cast<int>(GlobalSize(record->hglbVerbatim) / sizeof(wchar_t));
    if (index >= capacity)
        return "";
    const wchar_t* text = &pool[index];
    // The length search stops at the end of the block, so a text without a terminator is cut there
    // and not read beyond the pool.
    const size_t length = wcsnlen(text, static_cast<size_t>(capacity - index));
    return utf8 ? WideToUtf8(text, length) : WideToAnsi(text, length);
}

// Returns an empty string when there is no answer, so callers can append the result without a
// test. Otherwise the line ends with CR LF and is in the encoding given by VerbatimUtf8.
std::string VerbatimLine(HWND window, DataWindowRecord* record, const EntryRecord& entry,
                         const char* serial, const char* date, const char* time) {
    const bool utf8 = record->VerbatimUtf8 != 0;
    const std::string answer = VerbatimAnswer(record, entry, utf8);
    if (answer.empty())
        return "";
    std::string question, caption;
    EntryTexts(window, entry, &question, &caption);
    // Leaves room for substituted text to be longer than its placeholders: a question of 100
    // characters gets a buffer of 5401 bytes.
    std::vector<char> which(question.size() * 4 + 5001);
    SubstituteText(window, record, question.c_str(), 0, which.data(), static_cast<int>(which.size()));
    std::string other = std::string(",") + CsvQuoted(date) + "," + CsvQuoted(time) + "," +
                        UserField() + "," + CsvQuoted(which.data()) + "," +
                        CsvQuoted(caption.empty() ? entry.Name : caption) + ", ,";
    // Only the ANSI parts are converted here. The answer already came from VerbatimAnswer in the
    // file's encoding, and converting it a second time would garble its non-ASCII characters.
    if (utf8)
        other = AnsiToUtf8(other);
    std::string entryName = CsvQuoted(entry.Name);
    return std::string(serial) + other + CsvQuoted(answer) + "," +
           (utf8 ? AnsiToUtf8(entryName) : entryName) + "\r\n";
}

int FormatVerbatimLine(HWND window, DataWindowRecord* record, const EntryRecord* entry,
                       const char* serial, const char* date, const char* time, char* out,
                       int size) {
    const std::string line = VerbatimLine(window, record, *entry, serial, date, time);
    // A line is given whole or not at all: one of 100 bytes needs a size of at least 101 for the
    // terminator. If it does not fit, the result is 0 with an empty text, the same as for no
    // answer.
    if (line.empty() || static_cast<int>(line.size()) >= size) {
        if (size > 0)
            out[0] = '\0';
        return 0;
    }
    std::memcpy(out, line.c_str(), line.size() + 1);
    return static_cast<int>(line.size());
}

void LocalDateText(char* out, int size) {
    // Uses the short date of the user's regional settings, so the order of day and month can
    // differ between computers writing to the same file. It may hold a comma, and the lines
    // therefore quote it.
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, out, size);
}

// The form is fixed at 24 hours with leading zeros, whatever the regional settings: 9:05 gives
// "09:05", or "09:05:00" with seconds.
void LocalTimeText(char* out, int size, bool seconds) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (seconds)
        std::snprintf(out, static_cast<size_t>(size), "%02u:%02u:%02u", now.wHour, now.wMinute,
                      now.wSecond);
    else
        std::snprintf(out, static_cast<size_t>(size), "%02u:%02u", now.wHour, now.wMinute);
}

int AppendVerbatimLines(HWND window, DataWindowRecord* record) {
    if (!FileHandleOpen(record->hVerbatimFile))
        return -1;
    char date[64], time[16], work[40], serial[40];
    LocalDateText(date, sizeof date);
    LocalTimeText(time, sizeof time, false);
    FormatSerialNumber(record, work, serial, sizeof serial);
    // The lines of the record are gathered first, so that one lock and one write cover them and
    // lines from another computer cannot fall between them.
    std::string all;
    for (int i = 0; i < record->EntryTableCount; ++i) {
        const EntryRecord& entry = record->pdsAll[i];
        // Filter records and entries that are neither answered nor computed are passed over, even
        // if their value still points to text in the pool.
        if (entry.ValueType == TypeVerbatim && entry.Kind != RecordKindFilter &&
            (entry.State == StateAnswered || entry.State == StateComputed))
            all += VerbatimLine(window, record, entry, serial, date, time);
    }
    if (all.empty())
        return 0;
    // A first failed lock is taken as a lost connection: the file is closed, reopened and locked
    // again. From the second failure on, the user chooses between Retry and Cancel.
    for (int round = 0;; ++round) {
        int position = 0;
        if (VerbatimLockEnd(window, record, static_cast<int>(all.size()), &position) == 0) {
            // The position comes from the lock, so it is the end of the file as it stood when the
            // range was taken. The unlock must get the same position and length, and it runs
            // whether or not the write succeeded.
            const bool written =
                WriteAllRetry(window, record->hVerbatimFile, record->VerbatimPath, position, all);
            VerbatimUnlockEnd(window, record, position, static_cast<int>(all.size()));
            return written ? 0 : -1;
        }
        if (round == 0) {
            FileClose(&record->hVerbatimFile);
            HostMessageBox(window,
                           "Unable to access the verbatim file, please check the connection and "
                           "then press OK",
                           "TAVIR", MB_OK);
            record->hVerbatimFile =
                OpenAsking(window, record->VerbatimPath, GENERIC_READ | GENERIC_WRITE,
                           DataInputEdition() ? OPEN_EXISTING : OPEN_ALWAYS);
            // After Cancel the handle stays invalid, so later calls return -1 at once without
            // asking again.
            if (!FileHandleOpen(record->hVerbatimFile))
                return -1;
            continue;
        }
        SetLastError(ERROR_LOCK_VIOLATION);
        if (ShowMessageSystemError(window, MsgFileLockFailed, record->VerbatimPath,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

int HistoryAppendLine(HWND window, DataWindowRecord* record, const std::string& line) {
    // HistoryLockEnd must come first because it sets HistoryLockPosition, where the line is
    // written. The line is passed without its CR LF, which is added here.
    if (!FileHandleOpen(record->hHistoryFile) || HistoryLockEnd(window, record) != 0)
        return -1;
    const bool written = WriteAllRetry(window, record->hHistoryFile, record->HistoryPath,
                                       record->HistoryLockPosition, line + "\r\n");
    HistoryUnlockEnd(window, record);
    return written ? 0 : -1;
}

namespace {
// Ends without a comma, so a caller begins with the comma before the Serial column.
std::string HistoryStart(const char* action) {
    char date[64], time[16];
    LocalDateText(date, sizeof date);
    LocalTimeText(time, sizeof time, true);
    return CsvQuoted(date) + "," + CsvQuoted(time) + "," + CsvQuoted(TheGlobal->UserName) + "," +
           CsvQuoted(action);
}

// The verbatim file's header under the lock of its first 10,000 bytes;
// every way out releases the lock.
int VerbatimHeaderCheck(HWND window, DataWindowRecord* record) {
    if (VerbatimLockHeader(window, record) != 0) {
        SetLastError(ERROR_LOCK_VIOLATION);
        ShowMessageSystemError(window, MsgFileLockFailed, record->VerbatimPath,
                               MB_OK | MB_ICONWARNING);
        return -1;
    }
    int result = 0;
    int64_t size = 0;
    FileSize(record->hVerbatimFile, &size);
    // A file of fewer than 4 bytes, even one holding just the 3-byte mark, counts as new and gets
    // the mark and header written from offset 0.
    if (size >= 4) {
        char start[3];
        DWORD got = 0;
        const FileStatus status = FileReadAt(record->hVerbatimFile, 0, start, 3, &got);
        if (!status.Ok() || got != 3) {
            SetLastError(status.Ok() ? ERROR_HANDLE_EOF : status.Error);
            ShowMessageSystemError(window, MsgFileReadFailed, record->VerbatimPath,
                                   MB_OK | MB_ICONWARNING);
            result = -1;
        } else if (std::memcmp(start, ByteOrderMark, 3) == 0) {
            record->VerbatimUtf8 = 1;
        } else {
            // A file without the mark is still accepted: the user is warned, the result stays 0
            // and later lines are written in ANSI, so the file does not end up with two encodings.
            record->VerbatimUtf8 = 0;
            HostMessageBox(window,
                           "The verbatim file must be UTF-8 with BOM to store all languages "
                           "correctly, use Notepad to change",
                           "Verbatim file check", MB_OK | MB_ICONWARNING);
        }
    } else {
        const std::string header = std::string(ByteOrderMark) + VerbatimHeaderLine + "\r\n";
        if (WriteAllRetry(window, record->hVerbatimFile, record->VerbatimPath, 0, header))
            record->VerbatimUtf8 = 1;
        else
            result = -1;
    }
    // Position 0 names the header range taken above, in contrast to the end positions used when
    // lines are appended.
    VerbatimUnlockEnd(window, record, 0);
    return result;
}
} // namespace

// The data file is required, and so is the verbatim file when it is in use; if either fails, what
// was opened is closed again. The history file is optional: after Cancel the function still
// returns 0 and the session runs without history lines.
int OpenDataFiles(HWND window, DataWindowRecord* record) {
    record->hDataFile =
        OpenAsking(window, record->DataPath, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (!FileHandleOpen(record->hDataFile))
        return -1;
    if (record->VerbatimInUse) {
        record->hVerbatimFile =
            OpenAsking(window, record->VerbatimPath, GENERIC_READ | GENERIC_WRITE,
                       DataInputEdition() ? OPEN_EXISTING : OPEN_ALWAYS);
        if (!FileHandleOpen(record->hVerbatimFile) || VerbatimHeaderCheck(window, record) != 0) {
            FileClose(&record->hVerbatimFile);
            FileClose(&record->hDataFile);
            return -1;
        }
    }
    record->hHistoryFile = OpenAsking(window, record->HistoryPath, GENERIC_READ | GENERIC_WRITE,
                                      OPEN_ALWAYS);
    if (FileHandleOpen(record->hHistoryFile)) {
        int64_t size = 0;
        FileSize(record->hHistoryFile, &size);
        // Tested by size because OPEN_ALWAYS does not tell a new file from an old one here; an
        // existing history keeps its header and is only appended to.
        if (size == 0)
            HistoryAppendLine(window, record, HistoryHeaderLine);
        record->OpeningTick = static_cast<int>(GetTickCount());
        // Four commas leave Serial, Value and Extra1 empty, so the computer name falls in Extra2
        // and the project path in Extra3.
        HistoryAppendLine(window, record,
                          HistoryStart("Data open") + ",,,," + CsvQuoted(TheGlobal->ComputerName) +
                              "," + CsvQuoted(TheState->ProjectFilePath));
    }
    // These counters cover one session and are reported by CloseDataFiles, so they restart with
    // each successful opening.
    record->SavedInput = record->SavedUpdate = record->SavedVerify = 0;
    record->CallsMade = record->CallCounters[0] = record->CallCounters[1] = 0;
    record->DataFileOpen = 1;
    return 0;
}

int CloseDataFiles(HWND window, DataWindowRecord* record, int flush) {
    // Noted before the handle is closed, because it later decides whether a closing line belongs
    // in the history.
    const bool dataWasOpen = FileHandleOpen(record->hDataFile);
    record->DataFileOpen = 0;
    int result = 0;
    // Does nothing for a file that is not open. Cancel after a failed flush makes the result -1,
    // but the file is still closed.
    auto closeOne = [&](HANDLE* file, const char* path, bool doFlush) {
        if (!FileHandleOpen(*file))
            return;
        if (doFlush)
            for (;;) {
                const FileStatus status = FileFlush(*file);
                if (status.Ok())
                    break;
                SetLastError(status.Error);
                if (ShowMessageSystemError(window, MsgFileFlushFailed, path,
                                           MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY) {
                    result = -1;
                    break;
                }
            }
        // The close works on a copy, and the record's handle is set invalid whatever the outcome,
        // so a handle whose close failed is not used or closed again.
        HANDLE copy = *file;
        const FileStatus status = FileClose(&copy);
        if (!status.Ok()) {
            SetLastError(status.Error);
            ShowMessageSystemError(window, MsgFileCloseFailed, path, MB_OK | MB_ICONWARNING);
            result = -1;
        }
        *file = INVALID_HANDLE_VALUE;
    };
    closeOne(&record->hDataFile, record->DataPath, flush != 0);
    closeOne(&record->hVerbatimFile, record->VerbatimPath, flush != 0);
    // Comes after the other two so that the closing lines can still be written and are covered by
    // the flush.
    if (FileHandleOpen(record->hHistoryFile)) {
        if (dataWasOpen) {
            const DWORD now = GetTickCount();
            const DWORD opened = static_cast<DWORD>(record->OpeningTick);
            // Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2. The tick count
            // wraps to zero after about 49.7 days of uptime; a value below the opening tick is
            // recorded as 0 seconds.
            const long long seconds = now >= opened ? (now - opened + 500) / 1000 : 0;
            std::string line = HistoryStart("Data close") + ",," + std::to_string(seconds) + "," +
                               std::to_string(record->SavedInput) + "," +
                               std::to_string(record->SavedUpdate) + "," +
                               std::to_string(record->SavedVerify);
            if (HistoryAppendLine(window, record, line) != 0)
                result = -1;
            // Written only when calls were made. Three commas leave Serial and Value empty and put
            // the call count in Extra1.
            if (record->CallsMade > 0 &&
                HistoryAppendLine(window, record,
                                  HistoryStart("Calls made") + ",,," +
                                      std::to_string(record->CallsMade) + "," +
                                      std::to_string(record->CallCounters[0]) + "," +
                                      std::to_string(record->CallCounters[1])) != 0)
                result = -1;
        }
        closeOne(&record->hHistoryFile, record->HistoryPath, flush != 0);
    }
    return result;
}

namespace {
// The keys needed to type one response code, taken from the size of the list and not from the code
// itself: with 12 responses, code 3 also counts as 2.
int DigitCount(int responses) {
    return responses < 10 ? 1 : responses < 100 ? 2 : responses < 1000 ? 3 : responses < 10000 ? 4 : 5;
}

// Stores the count in the form the entry's type requires, eight bytes for integer and real and
// four for the others. A negative index means there is no such entry; text and multi entries are
// left alone, state included.
void SetCount(DataWindowRecord* record, int index, int64_t count) {
    if (index < 0)
        return;
    EntryRecord& entry = record->pdsAll[index];
    unsigned char* value = record->lpValues + entry.ValueOffset;
    if (entry.ValueType == TypeInteger) {
        std::memcpy(value, &count, sizeof count);
    } else if (entry.ValueType == TypeReal) {
        const double real = static_cast<double>(count);
        std::memcpy(value, &real, sizeof real);
    } else if (entry.ValueType != TypeText && entry.ValueType != TypeMulti) {
        const int32_t narrow = static_cast<int32_t>(count);
        std::memcpy(value, &narrow, sizeof narrow);
    } else {
        return;
    }
    entry.State = StateAnswered;
}
} // namespace

// Works out the keying effort from the stored values, not from keys really pressed, so a second
// call on the same answers gives the same counts.
void CountRecordAnswers(HWND, DataWindowRecord* record) {
    int64_t answered = 0, strokes = 0, characters = 0;
    for (int i = 0; i < record->EntryTableCount; ++i) {
        const EntryRecord& entry = record->pdsAll[i];
        if (entry.State != StateAnswered && entry.State != StateComputed)
            continue;
        // Names starting with ZZZ are left out whatever the case of the letters, so entries of
        // that kind do not add to the totals.
        if (_strnicmp(entry.Name, "ZZZ", 3) == 0 || entry.Kind == RecordKindFilter)
            continue;
        // Entries without a slot are not counted, except verbatims, which keep their text in the
        // pool.
        if (entry.FirstSlot < 0 && entry.ValueType != TypeVerbatim)
            continue;
        const unsigned char* value = record->lpValues + entry.ValueOffset;
        switch (entry.ValueType) {
        case TypeSingle: {
            int32_t code;
            std::memcpy(&code, value, sizeof code);
            if (code > 0) {
                ++answered;
                strokes += DigitCount(entry.ResponsesOrWidth);
            } else {
                ++strokes;
            }
            break;
        }
        case TypeMulti: {
            int given = 0;
            // Response k is bit k % 8 of byte k / 8, so response index 10 is bit 2 of the second
            // byte.
            for (int k = 0; k < entry.ResponsesOrWidth; ++k)
                if (value[k / 8] & (1u << (k % 8)))
                    ++given;
            if (given > 0) {
                ++answered;
                // Several answers cost two extra strokes: 3 given out of 12 responses count 3 * 2
                // + 2 = 8, and a single one counts 2.
                strokes += static_cast<int64_t>(given) * DigitCount(entry.ResponsesOrWidth) +
                           (given > 1 ? 2 : 0);
            } else {
                ++strokes;
            }
            break;
        }
        case TypeReal:
        case TypeInteger: {
            char text[64] = "";
            bool missing;
            if (entry.ValueType == TypeReal) {
                double real;
                std::memcpy(&real, value, sizeof real);
                missing = real == MissingReal;
                // The number is formatted only to learn its length, with the entry's decimals: 2.5
                // with two decimals gives "2.50", which counts 4 characters plus one stroke, so 5.
                if (!missing)
                    std::snprintf(text, sizeof text, "%.*f", entry.Decimals > 0 ? entry.Decimals : 0, real);
            } else {
                int64_t number;
                std::memcpy(&number, value, sizeof number);
                missing = number == EmptyValue64;
                if (!missing)
                    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number));
            }
            if (missing) {
                ++strokes;
            } else {
                ++answered;
                strokes += static_cast<int64_t>(std::strlen(text)) + 1;
            }
            break;
        }
        case TypeText: {
            const size_t length = std::strlen(reinterpret_cast<const char*>(value));
            if (length > 0)
                ++answered;
            // Text counts one stroke even when empty; its length goes into the separate character
            // total.
            ++strokes;
            characters += static_cast<int64_t>(length);
            break;
        }
        case TypeVerbatim:
            // A verbatim adds to strokes and characters but not to the answered count. Its length
            // is taken in ANSI, so it does not depend on the encoding of the verbatim file.
            ++strokes;
            characters += static_cast<int64_t>(VerbatimAnswer(record, entry, false).size());
            break;
        case TypeDate:
        case TypeTime: {
            int32_t number;
            std::memcpy(&number, value, sizeof number);
            ++strokes;
            if (number != EmptyValue32) {
                ++answered;
                characters += entry.ValueType == TypeDate ? 8 : 5;
            }
            break;
        }
        default:
            break;
        }
    }
    SetCount(record, record->Sys.ZZZQWA, answered);
    SetCount(record, record->Sys.ZZZKSN, strokes);
    SetCount(record, record->Sys.ZZZKSC, characters);
}

// Position in the project switches of "the project has a partial file".
constexpr int PartialFileSwitch = 10;

bool ProjectHasPartialFile() {
    return TheGlobal->ProjectSwitches[PartialFileSwitch] == 'F';
}

bool PartialDataPath(const char* path) {
    const size_t n = std::strlen(path);
    // The last 11 characters must be "Partial." and a three-character extension: "C:\d\Job
    // Partial.cba" matches, while "Partial.c.b" fails on the second dot. Case is ignored.
    return n >= 11 && _strnicmp(path + n - 11, "Partial.", 8) == 0 && path[n - 4] == '.' &&
           std::strchr(path + n - 3, '.') == nullptr && std::strchr(path + n - 3, '\\') == nullptr;
}

// Returns -1 both when the user cancels and when opening or scanning fails. After a cancelled
// dialog the record and the remembered file name are unchanged.
int OpenDataFile(HWND window, DataWindowRecord* record) {
    GlobalRecord* g = TheGlobal;
    const bool character = g->ProjectSwitches[6] == 'A';
    char path[PathBufferSize] = "";
    if (g->DataFileName[0] != '\0') {
        CopyBounded(path, sizeof path, g->DataFileName);
    } else {
        CopyBounded(path, sizeof path, TheState->ProjectFilePath);
        const size_t n = std::strlen(path);
        if (n >= 3)
            std::memcpy(path + n - 3, character ? "asc" : "cba", 3);
    }
    char title[PathBufferSize] = "";
    if (DataFileDialog(window, character, 0, g->ProjectFolder, "", path, sizeof path, title,
                       sizeof title) != 0)
        return -1;
    // Remembered so that the next call proposes this file. The copy into DataPath must precede the
    // two path functions below, which derive their names from it.
    CopyBounded(g->DataFileName, sizeof g->DataFileName, path);
    CopyBounded(record->DataPath, sizeof record->DataPath, path);
    record->PartialData = ProjectHasPartialFile() || PartialDataPath(path) ? 1 : 0;
    VerbatimFilePathFor(record->DataPath, record->VerbatimPath, PathBufferSize);
    HistoryFilePath(window, record);
    // This is only a warning; the opening goes on after OK.
    if (g->ProjectSwitches[0] != 'D')
        ShowMessageText(window, MsgNoDataFilesYet, TheState->ProjectFilePath,
                        MB_OK | MB_ICONWARNING);
    if (OpenDataFiles(window, record) != 0)
        return -1;
    // The scan needs the open data file and fills the serial index. If no scan function is
    // installed, that counts as a failed scan.
    const int scanned =
        Telephone().SerialScanMain != nullptr ? Telephone().SerialScanMain(window, record, 1) : -1;
    if (scanned < 0) {
        // The index is cleared before the files are closed, so that no serials remain listed for a
        // file that is no longer open.
        SerialIndexClear(window, record);
        NameListCopy(window, record);
        CloseDataFiles(window, record, 0);
        return -1;
    }
    // An empty file has nothing to insert over: the insert warning is not
    // asked, as at start-up.
    if (record->SerialCount == 0)
        record->NoInsertWarning = 1;
    // The window may not exist yet when this runs, and the title is then left alone. Test mode
    // takes precedence over the open state.
    if (record->hwndData != nullptr)
        TitleTag(record->hwndData,
                 record->TestMode ? "TEST - no data will be saved"
                                  : (record->DataFileOpen ? "" : "No data file open"),
                 0);
    // With records present, view mode is set before one is loaded, so it is shown for viewing and
    // not for input. An empty file leaves the mode as it was.
    if (record->SerialCount > 0) {
        SetDataMode(record, ModeView);
        if (SerialSelectListed(record, 1) == 0) {
            ResetRecordState(window, record);
            OpenCurrentRecord(window, record);
        }
    }
    return 0;
}
