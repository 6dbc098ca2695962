// The view window's text: a file read whole into UTF-16, and its line index.
#pragma once

#include <windows.h>

// Reads the whole file at `path` and converts it to UTF-16 by its mark: a
// UTF-16 mark (either byte order) or a UTF-8 mark, otherwise the active code
// page.  The text is terminated and allocated with new[]; the caller frees
// it with delete[].  Returns the number of characters, or -1 when the file
// cannot be read or is too large (the thread's last error says why).
int ViewTextRead(const char* path, wchar_t** text);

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
