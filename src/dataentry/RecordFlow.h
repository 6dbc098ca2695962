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

// The per-record action "A" opens the project's action text with the
// shell's "open" verb.  Tests see the text instead: the hook returns what
// opening gave (0 opened).
using ShellOpenHook = int (*)(const char* target);
void SetShellOpenHook(ShellOpenHook hook);
// The action text with the record's answers put in: inside a URL every
// value is percent-encoded; elsewhere a value with a quote, a path
// separator, ":" or ".." is refused (false), so that answers fill in
// values but never change what is opened.
bool ActionTextFor(HWND window, DataWindowRecord* record, const char* action, std::string* out);
