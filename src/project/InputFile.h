// The input settings file (kif) of a data-entry job and its auxiliary
// files: the serial number file (ksn), the sample file, the sample index file
// and the quota file.
#pragma once

#include <windows.h>
#include <cstdint>

#include "core/GlobalRecord.h"

// What the data window keeps of its input settings file.
struct InputSettingsRecord {
    HANDLE hSerialFile;      // open serial number file, or INVALID_HANDLE_VALUE
    HANDLE hQuotaFile;
    HANDLE hSampleFile;
    HANDLE hSampleIndexFile;
    void* QuotaLines;        // lines of the quota file, owned by the quota handling
    int InputType;           // 0 not given, 1 paper, 2 computer-assisted, 3 telephone
    int HasSample;
    int HasQuotas;
    int SerialMethod;        // 0 not given, 1 issue, 2 remember
    int Location;            // 0 not given, 1 local, 2 remote
    int QuotaLineCount;
    int QuotaClaimCount;
    int LogUsage;
    int QuotaSortCode;       // the quota view's sort: column, or column + 100 ascending
    int QuotaClaimKind[100];  // 1 in progress, 2 finished
    int QuotaClaimEntry[100]; // directory index of the entry
    int QuotaClaimCode[100];  // code of the quota line claimed
    char Title[257];
    char OutOfQuotaText[539];
    char InputFilePath[PathBufferSize];
    char MasterFilePath[PathBufferSize];
    char DataFilePath[PathBufferSize];
    char SampleFilePath[PathBufferSize];
    char SampleIndexPath[PathBufferSize];
    char QuotaFilePath[PathBufferSize];
    char SerialFilePath[PathBufferSize];
};

enum InputType { InputTypeNone = 0, InputTypePaper = 1, InputTypeCapi = 2, InputTypeTelephone = 3 };
enum SerialMethod { SerialMethodNone = 0, SerialMethodIssue = 1, SerialMethodRemember = 2 };

// A fresh record: zeroed, its four file handles none.
void InputSettingsInit(InputSettingsRecord* record);

// Fills the record from the settings text (active code page).  The master
// file path preset by the caller gives the base folder and the default
// questionnaire name.  Returns 0, or -1 when a project edition's operator
// refuses a master-file mismatch.
int InputSettingsParse(HWND owner, InputSettingsRecord* record, const char* text);

int InputFileRead(HWND owner, InputSettingsRecord* record);

int SerialFileOpen(HWND owner, InputSettingsRecord* record, int create, int shared);
int SerialFileClose(HWND owner, InputSettingsRecord* record, int flush);
int QuotaFileOpen(HWND owner, InputSettingsRecord* record, int create, int shared);
int QuotaFileClose(HWND owner, InputSettingsRecord* record, int flush);
int SampleFileOpen(HWND owner, InputSettingsRecord* record, int create, int shared);
int SampleFileClose(HWND owner, InputSettingsRecord* record, int flush);
int SampleIndexOpen(HWND owner, InputSettingsRecord* record, int create, int shared);
int SampleIndexClose(HWND owner, InputSettingsRecord* record, int flush);

int64_t SerialFileRead(HWND owner, InputSettingsRecord* record);
int64_t SerialFileWrite(HWND owner, InputSettingsRecord* record, int64_t serial);
int SerialFileLock(HWND owner, InputSettingsRecord* record);
int SerialFileUnlock(HWND owner, InputSettingsRecord* record);
