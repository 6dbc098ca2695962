// Commands of the data window that act on the open job as a whole.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// Runs one WM_COMMAND of the window after start-up.
void DataWindowJobCommand(HWND window, DataWindowRecord* record, int command);
