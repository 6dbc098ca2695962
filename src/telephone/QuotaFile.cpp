#include "telephone/QuotaFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "dataentry/RecordLocks.h"
#include "project/EntryDirectory.h"
#include "project/InputFile.h"
#include "telephone/TelephoneOperations.h"

namespace {
constexpr int64_t QuotaLockLength = 1000;
constexpr int64_t QuotaTextMax = INT32_MAX - 1;
constexpr DWORD SeriesWaits[5] = {0, 200, 400, 600, 800};

QuotaStore* StoreOf(InputSettingsRecord* quota) {
    return QuotaStoreOf(quota);
}

void UnlockWhen(int unlock, HWND window, InputSettingsRecord* quota) {
    if (unlock)
        QuotaFileUnlock(window, quota);
}

bool LockSeries(HANDLE file) {
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (attempt > 0)
            LockWait(SeriesWaits[attempt - 1]);
        if (FileLock(file, 0, QuotaLockLength).Ok())
            return true;
    }
    return false;
}

int64_t CountOrZero(int32_t count) {
    return count == MissingInt32 ? 0 : count;
}

int32_t Narrow(int64_t value) {
    return value == MissingInt64 ? MissingInt32 : static_cast<int32_t>(value);
}

// The state word, compared by its first letters without case.
int32_t StateFromWord(const char* word) {
    if (_strnicmp(word, "ALL", 3) == 0)
        return QuotaAll;
    if (_strnicmp(word, "YES", 3) == 0 || _strnicmp(word, "TARGET", 6) == 0)
        return QuotaTarget;
    if (_strnicmp(word, "NONE", 4) == 0)
        return QuotaNone;
    return QuotaOff;
}

const char* WordOfState(int32_t state) {
    switch (state) {
    case QuotaAll:
        return "ALL";
    case QuotaTarget:
        return "TARGET";
    case QuotaNone:
        return "NONE";
    default:
        return "OFF";
    }
}

// An odd number of double quotes leaves a quoted field open to the line's
// end, where it would swallow the fields after it.
bool QuotesBalanced(const char* text) {
    int quotes = 0;
    for (const char* c = text; *c != '\0'; ++c)
        quotes += *c == '"';
    return quotes % 2 == 0;
}

// How a line after the header reads: taken; faulty, which ends the reading
// there; or refused on its own (a description longer than a line keeps),
// after which the reading goes on with the next line.
enum class LineRead { Taken, Faulty, Refused };

// One line after the header.  *kept is cleared when the line is read but
// could not be written back as it stands (a number field that is not a
// number, a field after the eleventh).
LineRead ParseLine(HWND window, const char* text, QuotaLine* line, bool* kept) {
    if (!QuotesBalanced(text))
        return LineRead::Faulty;
    int position = 0;
    char field[520];
    CsvFieldNext(window, text, &position, field, sizeof field);
    line->State = StateFromWord(field);
    CsvFieldNext(window, text, &position, field, sizeof field);
    if (std::strlen(field) >= sizeof line->EntryName)
        return LineRead::Faulty;
    lstrcpynA(line->EntryName, field, sizeof line->EntryName);
    EntryHeader header;
    const int entry = EntryFindByName(line->EntryName, &header);
    if (entry < 0 || header.ValueType != TypeSingle)
        return LineRead::Faulty;
    line->Entry = entry;
    int64_t value = 0;
    TextToInt64Field(window, text, &position, 4, &value);
    if (value == MissingInt64 || value < 1 || value > header.Responses)
        return LineRead::Faulty;
    line->Code = static_cast<int32_t>(value);
    // A description longer than the line keeps is refused, not cut; the
    // lines after it are still cells of their own.
    CsvFieldNext(window, text, &position, field, sizeof field);
    if (std::strlen(field) >= sizeof line->Text)
        return LineRead::Refused;
    lstrcpynA(line->Text, field, sizeof line->Text);
    auto number = [&](int width) {
        if (TextToInt64Field(window, text, &position, width, &value) < 0)
            *kept = false;
        return value;
    };
    int32_t* counts[] = {&line->Wanted, &line->Saved, &line->Rejected, &line->Finished};
    for (int32_t* count : counts)
        *count = Narrow(number(9));
    number(3);
    line->FinishedPercent = value == MissingInt64 ? 0 : static_cast<int32_t>(value);
    line->Progress = Narrow(number(9));
    number(3);
    line->ProgressPercent = value == MissingInt64 ? 0 : static_cast<int32_t>(value);
    if (CsvFieldNext(window, text, &position, field, sizeof field) != 0 && field[0] != '\0')
        *kept = false;
    // Counts are counted up and summed: an empty one starts at 0.
    for (int32_t* count : {&line->Saved, &line->Rejected, &line->Finished, &line->Progress})
        *count = static_cast<int32_t>(CountOrZero(*count));
    return LineRead::Taken;
}

bool BlankLine(const std::string& line) {
    return line.find_first_not_of(' ') == std::string::npos;
}

std::string ComposeText(const QuotaStore& store) {
    std::string text = "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected"
                       ",Finished,Finished %,Progress,Progress %\r\n";
    char numbers[160];
    for (const QuotaLine& line : store.Lines) {
        // A double quote inside a quoted field is written twice, as every
        // CSV reader (this one too) takes it.
        std::string description;
        for (const char c : std::string(line.Text)) {
            description += c;
            if (c == '"')
                description += c;
        }
        std::string wanted;
        if (line.Wanted != MissingInt32)
            wanted = std::to_string(line.Wanted);
        std::snprintf(numbers, sizeof numbers, ",%s,%d,%d,%d,%d,%d,%d\r\n", wanted.c_str(),
                      line.Saved, line.Rejected, line.Finished, line.FinishedPercent, line.Progress,
                      line.ProgressPercent);
        text += std::string(WordOfState(line.State)) + ",\"" + line.EntryName + "\"," +
                std::to_string(line.Code) + ",\"" + description + "\"" + numbers;
    }
    return text;
}

// Puts text in the file's place in one write.  A shorter text goes out
// padded with blank lines to the old length and the file is cut after, so
// that a station stopped in between leaves a text that reads the same.
FileStatus WriteWhole(HANDLE file, std::string text) {
    int64_t oldSize = 0;
    FileStatus status = FileSize(file, &oldSize);
    if (!status.Ok())
        return status;
    const size_t length = text.size();
    if (static_cast<int64_t>(length) < oldSize) {
        size_t padding = static_cast<size_t>(oldSize) - length;
        if (padding % 2 == 1) {
            text += padding == 1 ? " " : " \r\n";
            padding -= padding == 1 ? 1 : 3;
        }
        for (; padding > 0; padding -= 2)
            text += "\r\n";
    }
    status = FileWriteAt(file, 0, text.data(), static_cast<DWORD>(text.size()));
    if (!status.Ok())
        return status;
    status = FileSeek(file, static_cast<int64_t>(length), FILE_BEGIN);
    if (!status.Ok())
        return status;
    return FileTruncateHere(file);
}

// The lines of the text read into the store; 0, or -1 after its message.
// Memory running short throws, and the caller reports it.
int QuotaLinesParse(HWND window, InputSettingsRecord* quota, QuotaStore* store) {
    // Whole lines: a line ends at LF (a CR before it is dropped); a last
    // line without its end is left unread.
    const std::string& text = store->Text;
    std::vector<std::pair<size_t, std::string>> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r')
            --stop;
        lines.emplace_back(start, text.substr(start, stop - start));
        start = end + 1;
    }
    int position = 0;
    char first[32] = "";
    if (!lines.empty())
        CsvFieldNext(window, lines[0].second.c_str(), &position, first, sizeof first);
    // Without its header the first line may be a cell, which the lines
    // read leave out.
    if (_stricmp(first, "QUOTA V2") != 0) {
        ShowMessageText(window, MsgNoValidData, quota->QuotaFilePath, MB_OK | MB_ICONWARNING);
        store->Whole = false;
    }
    if (lines.size() < 2) {
        ShowMessageText(window, MsgFileCompletelyEmpty, quota->QuotaFilePath,
                        MB_OK | MB_ICONWARNING);
        return -1;
    }
    store->Lines.reserve(lines.size() - 1);
    store->Unread = text.rfind('\n') + 1;
    // An unended last line of blanks is the padding of a shorter rewrite
    // that was stopped; any other is a line not taken in.
    if (text.find_first_not_of(" \r", store->Unread) != std::string::npos)
        store->Whole = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (BlankLine(lines[i].second))
            continue; // the padding of a shorter rewrite
        QuotaLine line{};
        const LineRead read = ParseLine(window, lines[i].second.c_str(), &line, &store->Whole);
        if (read != LineRead::Taken) {
            ShowMessageText(window, MsgFaultyRecord, quota->QuotaFilePath, MB_OK | MB_ICONWARNING);
            store->Whole = false;
            if (read == LineRead::Refused)
                continue;
            store->Unread = lines[i].first;
            break;
        }
        store->Lines.push_back(line);
    }
    return 0;
}
} // namespace

int QuotaFileLock(HWND window, InputSettingsRecord* quota) {
    for (;;) {
        if (FileHandleOpen(quota->hQuotaFile) && LockSeries(quota->hQuotaFile))
            return 0;
        QuotaFileClose(window, quota, 0);
        if (QuotaFileOpen(window, quota, 0, 1) != 0)
            return -1;
        if (LockSeries(quota->hQuotaFile))
            return 0;
        SetLastError(ERROR_LOCK_VIOLATION);
        if (ShowMessageSystemError(window, MsgFileLockFailed, quota->QuotaFilePath,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

int QuotaFileUnlock(HWND, InputSettingsRecord* quota) {
    if (!FileHandleOpen(quota->hQuotaFile))
        return -1;
    return FileUnlock(quota->hQuotaFile, 0, QuotaLockLength).Ok() ? 0 : -1;
}

int QuotaFileRead(HWND window, InputSettingsRecord* quota, int unlock) {
    // The lines of an earlier read go at once: after a failed read there is
    // nothing that a write could put over the file.
    QuotaLinesFree(quota);
    int64_t size = 0;
    FileStatus status = FileSize(quota->hQuotaFile, &size);
    if (!status.Ok()) {
        ShowMessageSystemError(window, MsgFileReadFailed, quota->QuotaFilePath,
                               MB_OK | MB_ICONWARNING);
        UnlockWhen(unlock, window, quota);
        return -1;
    }
    if (size == 0) {
        ShowMessageText(window, MsgFileCompletelyEmpty, quota->QuotaFilePath,
                        MB_OK | MB_ICONWARNING);
        UnlockWhen(unlock, window, quota);
        return -1;
    }
    // The whole file is read in one call into one block: a size past what
    // one read takes cannot be had either.
    auto* store = size <= QuotaTextMax ? new (std::nothrow) QuotaStore : nullptr;
    if (store == nullptr) {
        ShowMessageText(window, MsgOutOfMemory, "Quota file area", MB_OK | MB_ICONWARNING);
        UnlockWhen(unlock, window, quota);
        return -1;
    }
    try {
        store->Text.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ShowMessageText(window, MsgOutOfMemory, "Quota file area", MB_OK | MB_ICONWARNING);
        UnlockWhen(unlock, window, quota);
        delete store;
        return -1;
    }
    DWORD got = 0;
    status = FileReadAt(quota->hQuotaFile, 0, store->Text.data(), static_cast<DWORD>(size), &got);
    if (!status.Ok() || got != size) {
        if (status.Ok())
            SetLastError(ERROR_HANDLE_EOF);
        ShowMessageSystemError(window, MsgFileReadFailed, quota->QuotaFilePath,
                               MB_OK | MB_ICONWARNING);
        UnlockWhen(unlock, window, quota);
        delete store;
        return -1;
    }
    UnlockWhen(unlock, window, quota);

    try {
        if (QuotaLinesParse(window, quota, store) != 0) {
            delete store;
            return -1;
        }
    } catch (const std::bad_alloc&) {
        ShowMessageText(window, MsgOutOfMemory, "Quota line details", MB_OK | MB_ICONWARNING);
        delete store;
        return -1;
    }
    quota->QuotaLines = store;
    quota->QuotaLineCount = static_cast<int>(store->Lines.size());
    return 0;
}

int QuotaFileWrite(HWND window, InputSettingsRecord* quota) {
    if (!FileHandleOpen(quota->hQuotaFile))
        return -1;
    // Only a file read in full is written over: the lines of a partial
    // read would drop the rest, and with no read there is nothing to write.
    QuotaStore* store = StoreOf(quota);
    if (store == nullptr || !store->Whole) {
        ShowMessageText(window, MsgQuotaFileNotRewritten, quota->QuotaFilePath,
                        MB_OK | MB_ICONWARNING);
        return -1;
    }
    store->Lines.resize(static_cast<size_t>(std::max(quota->QuotaLineCount, 0)));
    const std::string text = ComposeText(*store);
    for (;;) {
        const FileStatus status = WriteWhole(quota->hQuotaFile, text);
        if (status.Ok())
            return 0;
        SetLastError(status.Error);
        if (ShowMessageSystemError(window, MsgFileWriteFailed, quota->QuotaFilePath,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            break;
    }
    // Cancelled: the text as it was read goes back.
    if (!store->Text.empty())
        WriteWhole(quota->hQuotaFile, store->Text);
    return -1;
}
