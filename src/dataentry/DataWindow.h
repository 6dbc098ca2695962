// The data window: main window of the data-input editions, and the window
// in which the project window's editions test and key data.
#pragma once

#include <windows.h>

struct DataWindowRecord;

LRESULT CALLBACK DataWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Creates the data window for a launch kind (0 data-input edition, 1 paper
// input test, 2 CAPI test, 3 telephone test, 4 data entry); the window, or
// the result of message 118 when it cannot be made.
HWND CreateDataWindow(HWND owner, int launchKind);

// Opens the job of a data-input edition: the input settings file named on
// the command line (or chosen), its serial number, sample and quota files,
// and the master file, loaded and checked.  0, or -1 after the failing
// step's own message.
int DataWindowStartUp(HWND window, DataWindowRecord* record);

// Station and user numbers of the operator, asked for when the
// questionnaire records them and they are not known yet: 0, -1 when no
// station number was given, -2 when no user number was.
int DataOperatorNumbers(HWND window, DataWindowRecord* record);

// The steps of the window's life, called by its procedure.
LRESULT DataWindowCreate(HWND window, const CREATESTRUCTA* create);
void DataWindowStartUpCommand(HWND window, DataWindowRecord* record);
void DataWindowStartUp2Command(HWND window, DataWindowRecord* record);
void DataWindowDestroy(HWND window);

// Where the start-up's lines (text, kind) go: the input activity log
// (InputLogLine), unless a test puts its own writer in (null puts the log
// back).
using ActivityLogWriter = int (*)(const char* text, const char* kind);
void SetActivityLogWriter(ActivityLogWriter writer);
