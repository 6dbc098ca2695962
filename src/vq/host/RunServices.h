// The small services every phase of a table run uses while the run is
// going: the message pump that carries the stop request, the title and
// status texts of the run window, the run counts in the log, the work
// folder, named memory blocks and the fixed-length marker of data files.
#pragma once

#include <windows.h>

// Dispatches every pending message of the thread and returns the abort flag
// (0 run on, 1 stopped by the user, 2 stopped by an engine error).
int PumpRunMessages();
// Shows the engine text on the title window (as UTF-16, at most 256
// characters).
void SetRunTitle(HWND owner, const char* text);
// Status window 0..2 of the run window.
int RunStatus(HWND owner, int window, const char* text);
// Whether RunStatus shows or logs anything for status window 0..2.
bool RunStatusShown(int window);
// Logs the text, a blank and the number.
int LogRunCount(HWND owner, int lineType, const char* text, long number);
// Creates the folder "kfile" inside the folder; an existing folder and any
// failure are passed over.
void MakeWorkFolder(const char* folder);
// Frees a named movable block and clears its handle; a block still locked
// is reported with message 98 and freed all the same.
void FreeGlobalBlock(HWND owner, HGLOBAL* handle, const char* blockName);
// Removes a trailing "(FIXEDLEN)" (any case) from a data file name longer
// than 10 characters; 1 when it did.
int StripFixedLen(char* name);
