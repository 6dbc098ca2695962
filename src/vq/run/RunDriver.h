// The run driver: one VQ script run from its control stage to its exports,
// synchronously on the user-interface thread, and the two dialogs it shows
// (the progress window RUNVQBOX and the run-steps box RCPBOX).
#pragma once

#include <windows.h>

struct GlobalRecord;

// Run kinds of RunVQ.
enum RunKind : int {
    RunNormal = 0,
    RunExportOnly = 1,
    RunDataConversion = 2, // and above: the data conversion dialog instead of a run
};

// The run status (vqvars::runStatus).
int RunVQ(GlobalRecord* global, int runMode, HWND owner, int runKind, const char* extraControl);

INT_PTR CALLBACK RunBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK RcpBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// RCPBOX's result (0 OK, -1 Cancel), or 0 without the box when a hosting
// program keeps it away.
INT_PTR ShowRcpBox();
