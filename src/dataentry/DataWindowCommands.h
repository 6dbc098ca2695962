// Commands of the data window that act on the open job as a whole.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// Runs one WM_COMMAND of the window after start-up.
void DataWindowJobCommand(HWND window, DataWindowRecord* record, int command);
// True when the command would act now (its mode, edition, serial method,
// data file and record guards pass).
bool DataCommandAllowed(const DataWindowRecord* record, int command);
// Greys the window menu's commands that would do nothing now.
void DataMenuGrey(HWND window, const DataWindowRecord* record);
