// The compile phase of a table run.
#pragma once

#include <windows.h>

// 0 on success, non-zero on failure.  A pre-process-only run writes the
// expanded script in place of compiling.
int RunCompilePhase(HWND owner);
