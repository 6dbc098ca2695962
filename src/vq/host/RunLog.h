// The run log: every phase title, message, file failure and count of a table
// run, one line of a given type each.  Lines go to the run log file (UTF-8,
// while it is open) and, by run mode, to the run window's list (mode 0) or
// to the host's line output (mode 3).  Without an engine state every
// operation does nothing and returns 0.
#pragma once

struct vqvars;

enum RunLogType : int {
    LogInformation = 0, // file "  ", list "..\t"
    LogDetail = 1,      // file "  ", list " \t"
    LogError = 2,       // file ">>", list ">>\t"
    LogStamp = 3,       // file "= ", list "=\t"
};

int RunLogReset(vqvars* vq);
int RunLogAdd(vqvars* vq, int type, const wchar_t* text);
int RunLogLine(vqvars* vq, int type, const char* text);
int RunLogNumber(vqvars* vq, int type, const char* label, long value);
int RunLogReal(vqvars* vq, int type, const char* label, double value);
int RunLogStamp(vqvars* vq);
int ShowRunStatus(vqvars* vq, int window, const char* text);
// Whether ShowRunStatus shows or logs a text for status window `window`:
// callers that make a text every few records make none that would go
// nowhere.
bool RunStatusShown(const vqvars* vq, int window);

// As RunLogAdd, but keeping the line out of the run log file (used for the
// report of a failure of the run log file itself).
int RunLogAddNotToFile(vqvars* vq, int type, const wchar_t* text);
