// Numbered view files (view001 to view999 in a folder) and the listing
// writer that fills one and shows it.
#pragma once

#include <windows.h>

struct GlobalRecord;

constexpr int ViewFileFirst = 1;
constexpr int ViewFileLast = 999;

// Creates the first free view file of the kind (2 ".csv", any other ".txt")
// in the folder: a new file, read and write, not shared.  `pathOut` (261
// characters) receives its path; when no name is free it receives the path
// with "???" for the digits, the user is told (message 136) and the result
// is the invalid handle.
HANDLE ViewFileCreate(HWND owner, const char* folder, int kind, char* pathOut);

// Report requests of ViewReportWrite.
constexpr int ReportOpen = -1;
constexpr int ReportClose = -2;
constexpr int ReportLineMax = 5000; // characters of one line before its CR LF

// The listing writer: -1 opens a new ".txt" view file in the project
// folder; 1 and above writes the listing text of the code, with ": " and
// the text when the text is not empty; 0 and other values below 1 write the
// text itself; -2 closes the file and shows it as a temporary listing.
// Lines are written in the active code page with CR LF, without a mark.
void ViewReportWrite(GlobalRecord* global, int code, const char* text);

// Path of the last report file made.
const char* ViewReportPath();

// The filters of the dialogs that choose a file to view or to print.
extern const char ViewFileFilters[];

// The open dialog "Select file to view".  0 when a file was chosen (its
// path in `path`, 261 characters), 1 when cancelled or failed.
int SelectFileToView(HWND owner, const char* initialFolder, char* path);
