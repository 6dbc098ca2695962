// The telephone operations that data entry calls.  The telephone folder
// lies above data entry, so data entry never includes it: the telephone
// folder fills this table at start-up (InstallTelephoneServices) and data
// entry calls through it.  Every entry has the operation's own name,
// arguments and result; an operation that an edition does not have is a
// seam that returns -1 or does nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

struct DataWindowRecord;
struct InputSettingsRecord;
struct SerialElement;

struct TelephoneServices {
    // Starting, ending and saving a record.
    int (*InterviewNext)(HWND window, DataWindowRecord* record);
    int (*RecordSaveCheck)(HWND window, DataWindowRecord* record, int how);
    void (*SetStartSystemEntries)(HWND window, DataWindowRecord* record);

    // Serial indexes and the partial file.
    int (*SerialScanMain)(HWND window, DataWindowRecord* record, int flag);
    int (*SerialScanRead)(HWND window, DataWindowRecord* record, std::vector<SerialElement>* found);
    int (*SerialScanPart)(HWND window, DataWindowRecord* record);
    int (*SerialRemovePart)(HWND window, DataWindowRecord* record, int index);
    int (*PartialOpen)(HWND window, DataWindowRecord* record, int create);
    int (*PartialClose)(HWND window, DataWindowRecord* record, int flush);
    int (*PartialLockRange)(HWND window, DataWindowRecord* record, int start, int end, int reaim);
    int (*PartialUnlockRange)(HWND window, DataWindowRecord* record, int start, int end);

    // The telephone sample.
    int (*SampleStatusAreaLoad)(HWND window, DataWindowRecord* record);
    int (*SampleIndexLockRead)(HWND window, DataWindowRecord* record, int sample);
    int (*SampleIndexUnlock)(HWND window, DataWindowRecord* record, int sample);
    int (*SampleStatusWrite)(HWND window, DataWindowRecord* record, int sample, int outcome);
    int (*SamplePositionWrite)(HWND window, DataWindowRecord* record, int sample);
    int (*SampleOutcomeSave)(HWND window, DataWindowRecord* record, int outcome);

    // Quotas.
    int (*QuotaFileLock)(HWND window, InputSettingsRecord* quota);
    int (*QuotaFileRead)(HWND window, InputSettingsRecord* quota, int unlock);
    int (*QuotaFileWrite)(HWND window, InputSettingsRecord* quota);
    int (*QuotaFileUnlock)(HWND window, InputSettingsRecord* quota);
    int (*QuotaViewShow)(HWND window, InputSettingsRecord* input);

    // Dialogs of the interview that data entry opens: DATAFAILBOX,
    // DATAAPPOINTBOX, DATAHISTORYBOX and the number box DATADIALNUMBER.
    DLGPROC DialogFail;
    DLGPROC DialogAppointment;
    DLGPROC DialogHistory;
    DLGPROC DialogDialNumber;
    void (*CallHistoryRotate)(HWND window, DataWindowRecord* record, int flag);

    // Dialling.
    void (*PhoneNumbersCollect)(HWND window, DataWindowRecord* record);
    int (*DialNumber)(HWND window, DataWindowRecord* record);
    int (*TapiCall)(HWND window, DataWindowRecord* record, int request, const char* number);
    int (*LinkStart)();
    int (*LinkGetExtension)();
    int (*LinkDial)(int64_t serial, const char* number);
    int (*LinkHangUp)();
    void (*LinkComplete)(const char* text);
    int (*PdsStartup)(HWND window, DataWindowRecord* record);
    int (*PdsStart)(HWND window, DataWindowRecord* record);
    int (*PdsClose)(HWND window, DataWindowRecord* record);
    void (*PdsCleanup)(DataWindowRecord* record);
    int (*PdsDial)(HWND window, DataWindowRecord* record, int64_t serial, const char* number);
    int (*PdsHangup)(HWND window, DataWindowRecord* record, const char* number);
};

// The table data entry calls through; its entries are null until the
// telephone folder has installed them.
TelephoneServices& Telephone();
// True once every entry of the table is set.
bool TelephoneServicesInstalled();
