// The execution phase of a table run.
#pragma once

#include <windows.h>

// 0 when the phase ran to its end with the abort flag clear, -1 otherwise.
int RunExecutionPhase(HWND owner);
