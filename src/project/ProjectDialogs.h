// The project window's dialogs: the recent-projects box with its tidy
// buttons, the printable questionnaire, the data reports with their table
// run, and the box that says where a run failed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/GlobalRecord.h"

// Print options of a document: its type (1 codes plus filters, 2 data
// locations, 3 response numbers, 4 topline data, 5 holecount, 6 frequency
// count) and four flags.
struct PrintOptions {
    int DocumentType;
    int BlankLinesInGrids;
    int Underlines;
    int FilterUsage;
    int Percentages;
};
extern PrintOptions ThePrintOptions;
// The control section's document text ("C Y Q" or "C Y R") for the document
// about to be made.
extern char DocumentSetting[PathBufferSize];

// What a data report hands to its script writer.
struct ReportRequest {
    HWND Progress;
    int LastEntry; // entry count - 1
    int Kind;      // 1 holecount, 2 frequency count, 5 edit report
    int ConsistencyCheck;
    int Unallocated;
    int One;
    char DataFileName[PathBufferSize];
};

// The last table run of a data report: its status (0 completed, -1 stopped,
// 1 start-up, 2 compile, 3 execute, 4 print, 5 export) and script path.
extern int RunStatus;
extern char RunScriptPath[PathBufferSize];

// ---- the recent list -------------------------------------------------------

// One row of the recent-projects list.
struct RecentRow {
    std::string Folder;
    std::string Name;
    std::string Extension;
};
// The rows of the list file's text: lines ended by CR (an LF after it is
// skipped; a last line without its CR is not a row).  With `edition` 0
// every line is a row; otherwise only the edition's kind of project.
std::vector<RecentRow> RecentRowsOf(const std::string& text, int edition);
// The tidy buttons over the file's text.  Every line, the last one with or
// without its end, is kept or dropped whole; kept lines end in CR LF.
enum class RecentTidy { Duplicates, NotFound, All };
std::string RecentListTidied(const std::string& text, RecentTidy how,
                             bool (*exists)(const char* path));
// The place where the failing phase is told.
const char* RunFailureText(int status);

INT_PTR CALLBACK OpenProject(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Shows the recent-projects box: -1 when cancelled, else 0 (the chosen path
// in the command-line file).
int OpenProjectBox(HWND window);
INT_PTR CALLBACK DialogCreateQuestionnaire(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogDataReports(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogRunProgress(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogRunFailed(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
