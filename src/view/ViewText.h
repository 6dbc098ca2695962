// The view window's line index over its text (the file read whole into
// UTF-16 by ReadWholeFileMB).
#pragma once

#include <windows.h>

#include <string>

// Builds the line index of `text` in one pass: the start of every line, in
// characters, then one entry holding the text length.  A line ends at a
// CR LF pair; a last line without one ends at the text end.  The index is a
// movable global memory block; *index may hold an earlier block to reuse.
// Returns 0, or -1 when memory ran out: the lines indexed so far stay
// (-2 when not even the first block could be had).
int ViewLineIndexBuild(const wchar_t* text, int length, HGLOBAL* index, int* capacity,
                       int* lineCount);

// The length of line `line` without its CR LF, from a locked index.
int ViewLineLength(const wchar_t* text, const int* index, int line);

// What the window draws of a line: its characters without the form feeds
// that a table file puts between pages.  True in *pageBreak when the line
// had one; the window draws a rule there instead.  The file is not changed.
std::wstring ViewShownLine(const wchar_t* line, int length, bool* pageBreak);
