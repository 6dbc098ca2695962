// Copying viewed text to the clipboard: as text, as tab-separated rows for
// a spreadsheet, and as SPSS syntax that rebuilds each table of a tables
// CSV file as a crosstabulation.  The transformations are pure functions of
// the text; the view window's commands put their results on the clipboard.
#pragma once

#include <windows.h>

#include <string>

struct ViewWindowRecord;

// Output of a walk over the text.  Without an output buffer the walk only
// counts, so the same walk first measures and then writes; a writing walk
// never passes `Limit` characters.
struct ViewClip {
    wchar_t* Out = nullptr;
    size_t Count = 0;
    size_t Limit = 0;
};
void ViewClipText(ViewClip& clip, const wchar_t* text, size_t length);
void ViewClipText(ViewClip& clip, const wchar_t* text);
void ViewClipTab(ViewClip& clip);
void ViewClipNewLine(ViewClip& clip);
void ViewClipLine(ViewClip& clip, const wchar_t* text);

// A CSV file's text with every comma outside double quotes made a tab.
std::wstring ViewCsvToTabs(const wchar_t* text, int length);

// Walks of the tables CSV text: form 1 (spreadsheet rows) over the line
// index, form 2 (SPSS syntax) over the text itself.
void ViewSpreadsheetWalk(const wchar_t* text, const int* index, int lineCount, ViewClip& clip);
void ViewSpssWalk(const wchar_t* text, int length, ViewClip& clip);

// The whole result of a walk, for callers that want a string.
std::wstring ViewSpreadsheetForm(const wchar_t* text, int length);
std::wstring ViewSpssForm(const wchar_t* text, int length);

// The view window's copy commands (copy as text, as spreadsheet, for SPSS).
void ViewCopyCommand(HWND frame, ViewWindowRecord* record, int command);
// form 1 spreadsheet, 2 SPSS syntax, from the text currently loaded.
void ViewCopyToClipboard(HWND frame, ViewWindowRecord* record, int form);
