// Commands of the data window that act on the open job as a whole.
#pragma once

#include <windows.h>

#include <vector>

#include "dataentry/DataWindowRecord.h"

// Runs one WM_COMMAND of the window after start-up.
void DataWindowJobCommand(HWND window, DataWindowRecord* record, int command);
// True when the command would act now (its mode, edition, serial method,
// data file and record guards pass).
bool DataCommandAllowed(const DataWindowRecord* record, int command);
// Greys the window menu's commands that would do nothing now.
void DataMenuGrey(HWND window, const DataWindowRecord* record);
// Hangs up the call on the dialler in use (the link, the dialling server or
// the telephony line) and resets the dial pane at once.
void DataWindowHangUp(HWND window, DataWindowRecord* record);
// The response list's new top row after Home, Page Up, Page Down or End
// (IDM_HOME, IDM_PAGEUP, IDM_PAGEDOWN, IDM_END), given the current top, the
// height of the response area and each row's height.
int ResponseTopAfter(int command, int top, int area, const std::vector<int>& heights);
