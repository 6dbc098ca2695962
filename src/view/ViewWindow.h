// The view window: the program's own read-only text viewer.  Each window
// has its own record, reached through the window user data of the frame
// and of its text area.
#pragma once

#include <windows.h>

#include <string>

constexpr int ViewPathSize = 260; // paths of the record, terminator included

struct ViewWindowRecord {
    HINSTANCE Instance;
    HWND Owner; // null when the view window is the main window
    HWND Toolbar;
    HWND TextArea;
    HFONT Font;
    RECT AreaRect;     // client rectangle of the text area
    wchar_t* Text;     // the whole file as UTF-16, terminated
    HGLOBAL LineIndex; // int starts of the lines, then the text length
    int IndexCapacity; // entries allocated in the line index
    int LineCount;
    int* HintFlag; // the program's spreadsheet hint flag
    int TextLength;
    int LinesPerUnit; // lines per vertical scroll unit, a power of two
    int TopLine;
    int WidestLine;         // pixels; at most 2,000 characters of a line count
    int HorizontalMax;      // character widths
    int HorizontalRangeSet; // -1 = none given to the scroll bar yet
    int HorizontalPosition;
    int VerticalMax; // units
    int VerticalRangeSet;
    int VerticalPosition;
    int Loaded; // 1 when text and line index are valid
    int LineHeight;
    int CharWidth;
    int CloseAction; // 0 keep, 1 delete run files, 2 also the view file
    int SpreadsheetAtStart;
    int Busy; // above 0 while the scroll bars are being set
    char FilePath[ViewPathSize];
    char ProgramFolder[ViewPathSize];
    char StyleFolder[ViewPathSize];
    char HelpFilePath[ViewPathSize];
    char ProjectFolder[ViewPathSize];
    char EditProgram[ViewPathSize];
    char ViewProgram[ViewPathSize];
};

constexpr const wchar_t* ViewFrameClass = L"TAVIR64View25.1";
constexpr const wchar_t* ViewAreaClass = L"TAVIR64ViewArea25.1";

// kind: 0 plain view, 1 temporary file, 2 temporary file copied as a
// spreadsheet at once.  Shows the boxes of its failures; no result.
void ViewWindowOpen(HWND owner, HINSTANCE instance, int kind, const char* programFolder,
                    const char* helpFilePath, const char* styleFolder, const char* projectFolder,
                    const char* editProgram, const char* viewProgram, const char* path,
                    int* hintFlag);

LRESULT CALLBACK ViewFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ViewAreaProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

int ViewRegisterClasses(HINSTANCE instance, ViewWindowRecord* record);
int ViewLoadFile(HWND owner, ViewWindowRecord* record);
void ViewMeasureFont(HWND window, ViewWindowRecord* record);
void ViewMeasureLines(HWND window, ViewWindowRecord* record);
void ViewScrollBarsSet(HWND window, ViewWindowRecord* record);
void ViewToolbarCreate(HWND frame, ViewWindowRecord* record);
void ViewDeleteRunFiles(HWND owner, const char* path, int action);

// The record of a view frame (or of its text area); null for other windows.
ViewWindowRecord* ViewRecordOf(HWND window);
// The text of one line without its line end; empty outside the text.
std::wstring ViewLineText(const ViewWindowRecord* record, int line);
