// The control section at the head of the master file: the "C" and "S" lines
// of the project's record layout, data file, code order, switches, version,
// titles, telephone and dialler settings, page settings and footnote.
#pragma once

#include <windows.h>

// Reads the section from a line source.  0 when an entry line follows (the
// position is left at it), 1 at the end line "Z" or the end of the text.
// `recognised` (optional) gets the number of lines taken as settings.
int ReadInControl(HWND owner, int source, HGLOBAL block, int* position,
                  int* recognised = nullptr);
// Writes the section in its fixed order; -1 when a line cannot be written.
int WriteOutControl(HWND owner, int destination, HGLOBAL* block, int* position);
