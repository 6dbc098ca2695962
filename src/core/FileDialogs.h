// The common open and save dialogs for the edition's project file and for
// data files, with the suffix checks that keep the wrong kind of file out.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <cderr.h>
#include <commdlg.h>

// Shows the system's open (save false) or save dialog.  Returns TRUE when a
// name was chosen; otherwise `extendedError` gets the dialog's extended
// error (0 when the user cancelled).  Tests put their own in its place.
using FileDialogRunner = BOOL (*)(OPENFILENAMEA* dialog, bool save, DWORD* extendedError);
void SetFileDialogRunner(FileDialogRunner runner); // null: the system's dialogs
// Shows an open (save false) or save dialog through the runner; the
// extended error is 0 when the user cancelled.
BOOL RunFileDialog(OPENFILENAMEA* dialog, bool save, DWORD* extendedError);

// Asks for the project file of the kind (31, 32 input settings file; 21, 22
// Balwent file; up to 14 master file).  mode 1: open, offering to create a
// missing file; 2: save; other values: open an existing file.  0 with the
// path in the command-line file, or -1.  A save moves an existing file of
// the name into the archive first and never deletes it otherwise.
int ProjectFileDialog(HWND owner, int kind, int mode);

// Asks for a data file.  mode 0: open an existing file; 1: open or create;
// 2: save as a new file (created empty); 3: choose a name to save under.
// `inUse` is the path that must not be chosen (the file in use).  `path`
// (in and out) and `title` (out) are buffers of the sizes given.  0 or -1.
int DataFileDialog(HWND owner, bool fixedFormat, int mode, const char* initialFolder,
                   const char* inUse, char* path, int pathSize, char* title, int titleSize);

// Asks for one or more existing data files of the project's kind.  `out`
// gets the dialog's list (the folder, then each name, each terminated; or
// one full path).  Returns the number of files, or -1.
// The full paths of a multiple-choice dialog's list (the folder, then each
// name, each terminated, an empty name last; or one full path).
std::vector<std::string> FileDialogListPaths(const char* list);

int DataFilesOpenDialog(HWND owner, const char* initialFolder, const char* inUse, char* out,
                        int size);

// Checks that the data file name (from the master file; relative names are
// in the project folder) names an existing file of the project's kind.
// `path` (optional) gets the completed path.  0, or -1 after message 111 or
// 107.
int DataFileNameCheck(HWND owner, const char* name, char* path = nullptr, int pathSize = 0);
