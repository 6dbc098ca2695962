// Commands of the data window that act on the open job as a whole.
#pragma once

#include <windows.h>

#include <vector>

#include "dataentry/DataWindowRecord.h"

// Runs one WM_COMMAND of the window after start-up.
void DataWindowJobCommand(HWND window, DataWindowRecord* record, int command);
// True when the command would act now (its mode, edition, serial method,
// data file and record guards pass): the state of its menu item.
bool DataCommandAllowed(const DataWindowRecord* record, int command);
// The same in a data-input edition (31, 32) or another.
bool DataCommandAllowedIn(const DataWindowRecord* record, int command, bool dataInputEdition);
// The window's menu: INPUTMENU (data-input editions) or DATAMENU.  The
// caller owns it.
HMENU DataMenuCreate(bool inputMenu);
// Greys the menu's commands that would do nothing now.
void DataMenuGrey(HMENU menu, const DataWindowRecord* record);
// Hangs up the call on the dialler in use (the link, the dialling server or
// the telephony line) and resets the dial pane at once.
void DataWindowHangUp(HWND window, DataWindowRecord* record);
// The response list's new top row after Home, Page Up, Page Down or End
// (IDM_HOME, IDM_PAGEUP, IDM_PAGEDOWN, IDM_END), given the current top, the
// height of the response area and each row's height.
int ResponseTopAfter(int command, int top, int area, const std::vector<int>& heights);
