// Opening, resuming, clearing and leaving the record on screen, and the
// per-record program a display question can ask for.
#pragma once

#include <windows.h>

#include <string>

#include "dataentry/DataWindowRecord.h"

int OpenCurrentRecord(HWND window, DataWindowRecord* record);
// 0 ready; -1 out of quota or not eligible (EndStatus says which).
int StartRecordInput(HWND window, DataWindowRecord* record);
void ClearRecordValues(HWND window, DataWindowRecord* record);
void ClearEntryValue(HWND window, DataWindowRecord* record, EntryRecord* entry);
void ResetRecordState(HWND window, DataWindowRecord* record);

int EndRecord(HWND window, DataWindowRecord* record, int needsDataFile);
int LeaveRecordCheck(HWND window, DataWindowRecord* record, int how);
int RunProcessRecord(HWND window, DataWindowRecord* record, const char* name);

// The command line of the per-record program: "ProcessRecord<name>.exe
// <serial> <entry> <telephone>", the telephone argument reduced to dialling
// characters.
std::string ProcessRecordCommandLine(const DataWindowRecord* record, const char* name);
// Tests see the start instead of a process: the hook gets the program's
// full path and the command line and returns what starting gave.
using ProcessRecordHook = int (*)(const char* application, const char* commandLine);
void SetProcessRecordHook(ProcessRecordHook hook);
