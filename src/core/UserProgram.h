// Files shown to the user: in the user's own programs when the settings ask
// for it, otherwise in the program's own view window.
#pragma once

#include <windows.h>

// The program-wide spreadsheet hint flag: 0 at start; a view window sets it
// to 1 when the user asks not to see the clipboard hints again.
extern int SpreadsheetHintFlag;

// Starts `program` on `file` as a normal window.  The program is named as
// the application (a bare name is looked up on the search path first) and
// the command line holds the quoted program and the quoted file, so that
// blanks in either can never start another executable (a null file starts
// the program alone).  0 when started,
// -1 when not.
int UserProgramStart(const char* program, const char* file);

// Tests see the start requests instead of starting anything.  The hook
// returns what UserProgramStart should return.
using ProgramStartHook = int (*)(const char* application, const char* commandLine);
void SetProgramStartHook(ProgramStartHook hook);

// Opens the file at `path`: a ".csv" file (any case) in the CSV program when
// direct CSV is on and a CSV program is named, any other file in the edit
// program when direct editing is on and one is given; otherwise, or when
// that program cannot be started, in the view window with every argument
// passed on.  kind: 0 plain view, 1 temporary listing, 2 temporary result
// copied as a spreadsheet at once.
void OpenInUserProgram(HWND owner, HINSTANCE instance, int kind, const char* programFolder,
                       const char* helpFilePath, const char* styleFolder, const char* projectFolder,
                       const char* editProgram, const char* viewProgram, const char* path,
                       int* hintFlag);

// The view window lives above this layer: the program installs its opener
// (ViewWindowOpen) here at start-up.  Until then the view window is not shown.
using ViewWindowHook = void (*)(HWND owner, HINSTANCE instance, int kind,
                                const char* programFolder, const char* helpFilePath,
                                const char* styleFolder, const char* projectFolder,
                                const char* editProgram, const char* viewProgram,
                                const char* path, int* hintFlag);
void SetViewWindowHook(ViewWindowHook hook);
