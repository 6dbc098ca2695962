// The print phase of a table run.
#pragma once

#include <windows.h>

// 0 on success, non-zero on failure.
int RunPrintPhase(HWND owner);
