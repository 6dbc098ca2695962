// The data window record: one per open data window, from the window's
// creation to its destruction.
#pragma once

#include <windows.h>

struct DataWindowRecord {
    HWND hwnd;      // the data window
    int LaunchKind; // 0 data-input start-up, 1-3 input tests, 4 data entry
};
