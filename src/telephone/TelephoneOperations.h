// The operations of telephone interviewing that data entry calls, each
// with its own name and arguments.  Data entry reaches them only through
// its table of telephone services, which InstallTelephoneServices fills.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

struct DataWindowRecord;
struct InputSettingsRecord;
struct SerialElement;

int InterviewNext(HWND window, DataWindowRecord* record);
int RecordSaveCheck(HWND window, DataWindowRecord* record, int how);
void SetStartSystemEntries(HWND window, DataWindowRecord* record);

int SerialScanMain(HWND window, DataWindowRecord* record, int flag);
// The scan read only: the records on file in serial order, one for each
// serial (the later copy of a serial found twice, as the scan keeps), into
// found; the data file, the serial index and the report are left as they
// are.  0, or -1 when the file could not be read to its end (found empty).
int SerialScanRead(HWND window, DataWindowRecord* record, std::vector<SerialElement>* found);
int SerialScanPart(HWND window, DataWindowRecord* record);
int SerialRemovePart(HWND window, DataWindowRecord* record, int index);
int PartialOpen(HWND window, DataWindowRecord* record, int create);
int PartialClose(HWND window, DataWindowRecord* record, int flush);
int PartialLockRange(HWND window, DataWindowRecord* record, int start, int end, int reaim);
int PartialUnlockRange(HWND window, DataWindowRecord* record, int start, int end);

int SampleStatusAreaLoad(HWND window, DataWindowRecord* record);
int SampleIndexLockRead(HWND window, DataWindowRecord* record, int sample);
int SampleIndexUnlock(HWND window, DataWindowRecord* record, int sample);
int SampleStatusWrite(HWND window, DataWindowRecord* record, int sample, int outcome);
int SamplePositionWrite(HWND window, DataWindowRecord* record, int sample);
int SampleOutcomeSave(HWND window, DataWindowRecord* record, int outcome);

int QuotaFileLock(HWND window, InputSettingsRecord* quota);
int QuotaFileRead(HWND window, InputSettingsRecord* quota, int unlock);
int QuotaFileWrite(HWND window, InputSettingsRecord* quota);
int QuotaFileUnlock(HWND window, InputSettingsRecord* quota);
int QuotaViewShow(HWND window, InputSettingsRecord* input);

INT_PTR CALLBACK DialogFail(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogAppointment(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogHistory(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void CallHistoryRotate(HWND window, DataWindowRecord* record, int flag);

void PhoneNumbersCollect(HWND window, DataWindowRecord* record);
int DialNumber(HWND window, DataWindowRecord* record);
int TapiCall(HWND window, DataWindowRecord* record, int request, const char* number);
int LinkStart();
int LinkGetExtension();
int LinkDial(int64_t serial, const char* number);
int LinkHangUp();
void LinkComplete(const char* text);
int PdsStartup(HWND window, DataWindowRecord* record);
int PdsStart(HWND window, DataWindowRecord* record);
int PdsClose(HWND window, DataWindowRecord* record);
// Closes the connection and ends this window's use of Windows Sockets,
// which PdsStartup began.
void PdsCleanup(DataWindowRecord* record);
int PdsDial(HWND window, DataWindowRecord* record, int64_t serial, const char* number);
int PdsHangup(HWND window, DataWindowRecord* record, const char* number);

// Fills data entry's table of telephone services with the operations
// above; the program's start-up calls it once, before any data window.
void InstallTelephoneServices();
