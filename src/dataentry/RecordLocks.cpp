// Every lock below runs the same small machine over its schedule:
//
//   AIM ----> TRY --granted--> [end check] --still the end--> LOCKED
//    ^         |                   |
//    |       refused          end moved: unlock
//    |         v                   v
//    +--- SLEEP(n) <---------------+     (n = the schedule's next wait)
//              |
//         no waits left
//              v
//         EXHAUSTED --> silent -1 (re-aimed and append locks)
//                   --> message 146 as a warning, -1 (update and verify modes)
//                   --> message 146 Retry: a new round / Cancel: -1
//
// AIM keeps the range (a record's own bytes), or moves it to the file's
// current end: after each sleep (a re-aimed record lock) or before every
// attempt (appends and the end locks of the verbatim and history files).
// The end check after a grant refuses a range that is no longer at the end
// of the file because another station appended in between.
#include "dataentry/RecordLocks.h"

#include <cstdio>

#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "dataentry/TelephoneServices.h"

namespace {
LockSleepHook SleepHook = nullptr;

void Wait(DWORD milliseconds) {
    if (SleepHook != nullptr)
        SleepHook(milliseconds);
    else
        Sleep(milliseconds);
}

struct Schedule {
    int Attempts;
    DWORD Sleeps[5]; // the waits before attempts 2, 3, ...
};
constexpr Schedule MainSchedule{6, {200, 400, 600, 800, 1000}};
constexpr Schedule HistorySchedule{5, {50, 100, 150, 200, 0}};
constexpr Schedule OneAttempt{1, {0, 0, 0, 0, 0}};

enum class Aim {
    Fixed,           // the same range every time
    EndAfterSleep,   // first the given range, then the file's end after each sleep
    EndEveryAttempt, // the file's end before every attempt
};

int64_t FileEnd(HANDLE file) {
    int64_t size = 0;
    FileSize(file, &size);
    return size;
}

// One round of attempts; true when the range start..start+length-1 is
// locked.  The failing call's error is kept for the message.
bool LockRound(HANDLE file, const Schedule& schedule, Aim aim, bool endCheck, int64_t* start,
               int64_t length, DWORD* error) {
    for (int attempt = 0; attempt < schedule.Attempts; ++attempt) {
        if (attempt > 0) {
            Wait(schedule.Sleeps[attempt - 1]);
            if (aim == Aim::EndAfterSleep)
                *start = FileEnd(file);
        }
        if (aim == Aim::EndEveryAttempt)
            *start = FileEnd(file);
        const FileStatus status = FileLock(file, *start, length);
        if (status.Ok()) {
            if (!endCheck || FileEnd(file) == *start)
                return true;
            FileUnlock(file, *start, length);
            *error = ERROR_LOCK_VIOLATION;
            continue;
        }
        *error = status.Error;
    }
    return false;
}

enum class OnFailure {
    Silent, // -1 without a message
    Warn,   // message 146 as a warning
    Ask,    // message 146 with Retry and Cancel
};

int LockWithSchedule(HWND window, HANDLE file, const char* path, const Schedule& schedule, Aim aim,
                     bool endCheck, OnFailure onFailure, int64_t* start, int64_t length) {
    if (!FileHandleOpen(file))
        return -1;
    for (;;) {
        DWORD error = 0;
        if (LockRound(file, schedule, aim, endCheck, start, length, &error))
            return 0;
        if (onFailure == OnFailure::Silent)
            return -1;
        SetLastError(error);
        if (onFailure == OnFailure::Warn) {
            ShowMessageSystemError(window, MsgFileLockFailed, path, MB_OK | MB_ICONWARNING);
            return -1;
        }
        if (ShowMessageSystemError(window, MsgFileLockFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

int UnlockWithRetry(HWND window, HANDLE file, const char* path, int64_t start, int64_t length) {
    if (!FileHandleOpen(file))
        return -1;
    for (;;) {
        const FileStatus status = FileUnlock(file, start, length);
        if (status.Ok())
            return 0;
        SetLastError(status.Error);
        if (ShowMessageSystemError(window, MsgFileUnlockFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

// The length of start..end, or the open-ended range for an end of 0 or less.
int64_t RangeLength(int start, int end) {
    return end <= 0 ? OpenEndedLockLength : static_cast<int64_t>(end) - start + 1;
}

OnFailure RecordLockFailure(const DataWindowRecord* record, int reaim) {
    if (reaim)
        return OnFailure::Silent;
    const bool changing = record->UpdateMode || record->VerifyMode || record->Mode == ModeUpdate ||
                          record->Mode == ModeVerify;
    return changing ? OnFailure::Warn : OnFailure::Ask;
}
} // namespace

void SetLockSleepHook(LockSleepHook hook) {
    SleepHook = hook;
}

void LockWait(DWORD milliseconds) {
    Wait(milliseconds);
}

int LockDataRecord(HWND window, DataWindowRecord* record, SerialElement* element, int reaim) {
    if (element->Locked == 1 || element->End <= 0)
        return 0;
    switch (element->FileKind) {
    case FileKindMain: {
        int64_t start = element->Start;
        const int64_t length = RangeLength(element->Start, element->End);
        if (LockWithSchedule(window, record->hDataFile, record->DataPath, MainSchedule,
                             reaim ? Aim::EndAfterSleep : Aim::Fixed, false,
                             RecordLockFailure(record, reaim), &start, length) != 0)
            return -1;
        if (reaim) {
            element->Start = static_cast<int32_t>(start);
            element->End = static_cast<int32_t>(start + length - 1);
        }
        element->Locked = 1;
        StatusPaneSet(record, PaneLock, "Main locked");
        return 0;
    }
    case FileKindPartial:
        if (Telephone().PartialLockRange(window, record, element->Start, element->End, reaim) != 0)
            return -1;
        element->Locked = 1;
        StatusPaneSet(record, PaneLock, "Partial locked");
        return 0;
    case FileKindSample:
        element->Locked = 1;
        return 0;
    case FileKindNone:
        return 0;
    default:
        ShowMessageText(window, MsgInternalError, "LockDataRecord", MB_OK | MB_ICONWARNING);
        return -1;
    }
}

int UnlockDataRecord(HWND window, DataWindowRecord* record, SerialElement* element) {
    if (element->Locked != 1)
        return 0;
    element->Locked = 0;
    StatusPaneSet(record, PaneLock, "");
    switch (element->FileKind) {
    case FileKindMain:
        return UnlockWithRetry(window, record->hDataFile, record->DataPath, element->Start,
                               RangeLength(element->Start, element->End));
    case FileKindPartial:
        return Telephone().PartialUnlockRange(window, record, element->Start, element->End);
    case FileKindSample:
        return 0;
    default:
        ShowMessageText(window, MsgInternalError, "UnlockDataRecord", MB_OK | MB_ICONWARNING);
        return -1;
    }
}

int MainLockRange(HWND window, DataWindowRecord* record, int start, int end, int reaim) {
    int64_t at = start;
    const int64_t length = RangeLength(start, end);
    // A scan that gives up names the bytes another station keeps busy.
    char label[PathBufferSize + 64];
    std::snprintf(label, sizeof label, "%s (bytes %lld to %lld in use)", record->DataPath,
                  static_cast<long long>(at), static_cast<long long>(at + length - 1));
    if (LockWithSchedule(window, record->hDataFile, label, MainSchedule,
                         reaim ? Aim::EndAfterSleep : Aim::Fixed, false,
                         RecordLockFailure(record, reaim), &at, length) != 0)
        return -1;
    if (reaim) {
        record->CurrentRecord.Start = static_cast<int32_t>(at);
        record->CurrentRecord.End = static_cast<int32_t>(at + length - 1);
    }
    return 0;
}

int MainUnlockRange(HWND window, DataWindowRecord* record, int start, int end) {
    return UnlockWithRetry(window, record->hDataFile, record->DataPath, start,
                           RangeLength(start, end));
}

int LockRangeScheduled(HANDLE file, int64_t* start, int64_t length, int append) {
    return LockWithSchedule(nullptr, file, "", MainSchedule,
                            append ? Aim::EndAfterSleep : Aim::Fixed, append != 0,
                            OnFailure::Silent, start, length);
}

int MainLockAppend(HWND window, DataWindowRecord* record, int length, int* start) {
    int64_t at = 0;
    if (length <= 0 ||
        LockWithSchedule(window, record->hDataFile, record->DataPath, MainSchedule,
                         Aim::EndEveryAttempt, true, OnFailure::Silent, &at, length) != 0)
        return -1;
    *start = static_cast<int>(at);
    return 0;
}

int SampleLockAppend(HWND window, DataWindowRecord* record, int length, int* start) {
    int64_t at = 0;
    if (length <= 0 ||
        LockWithSchedule(window, record->Input.hSampleFile, record->Input.SampleFilePath,
                         MainSchedule, Aim::EndEveryAttempt, true, OnFailure::Silent, &at,
                         length) != 0)
        return -1;
    *start = static_cast<int>(at);
    return 0;
}

int SampleUnlockRange(HWND window, DataWindowRecord* record, int start, int length) {
    return UnlockWithRetry(window, record->Input.hSampleFile, record->Input.SampleFilePath, start,
                           length);
}

int VerbatimLockHeader(HWND window, DataWindowRecord* record) {
    int64_t at = 0;
    return LockWithSchedule(window, record->hVerbatimFile, record->VerbatimPath, OneAttempt,
                            Aim::Fixed, false, OnFailure::Silent, &at, VerbatimHeaderLockLength);
}

int VerbatimLockEnd(HWND window, DataWindowRecord* record, int length, int* position) {
    int64_t at = 0;
    const int64_t locked = length > VerbatimEndLockLength ? length : VerbatimEndLockLength;
    if (LockWithSchedule(window, record->hVerbatimFile, record->VerbatimPath, MainSchedule,
                         Aim::EndEveryAttempt, true, OnFailure::Silent, &at, locked) != 0)
        return -1;
    *position = static_cast<int>(at);
    return 0;
}

int VerbatimUnlockEnd(HWND window, DataWindowRecord* record, int position, int length) {
    const int64_t locked = position == 0                    ? VerbatimHeaderLockLength
                           : length > VerbatimEndLockLength ? length
                                                            : VerbatimEndLockLength;
    return UnlockWithRetry(window, record->hVerbatimFile, record->VerbatimPath, position, locked);
}

int HistoryLockEnd(HWND window, DataWindowRecord* record) {
    int64_t at = 0;
    if (LockWithSchedule(window, record->hHistoryFile, record->HistoryPath, HistorySchedule,
                         Aim::EndEveryAttempt, true, OnFailure::Ask, &at,
                         HistoryEndLockLength) != 0) {
        record->HistoryLockPosition = -1;
        return -1;
    }
    record->HistoryLockPosition = static_cast<int>(at);
    return 0;
}

int HistoryUnlockEnd(HWND window, DataWindowRecord* record) {
    if (record->HistoryLockPosition < 0)
        return -1;
    return UnlockWithRetry(window, record->hHistoryFile, record->HistoryPath,
                           record->HistoryLockPosition, HistoryEndLockLength);
}
