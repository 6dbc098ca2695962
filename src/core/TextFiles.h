// Whole text files: readers that honour the byte-order marks and hand the
// text back in the form asked for, and writers that start a file with the
// mark of its form.
//
// Every buffer a reader hands back ends with two zero bytes after the text
// (three when the text has an odd number of bytes), so a text of any form is
// terminated.  Trailing Ctrl-Z bytes (26) are cut from single-byte texts
// where the reader says so, never from UTF-16.
#pragma once

#include <windows.h>

#include <cstdio>

#include "core/Encodings.h"

// Reads the whole file.  wanted: 1, 2, 3 a text form; 0 as read; below 0 raw
// bytes (the mark skipped).  Returns the count: as read, bytes (UTF-16 units
// for wanted 2); converted, the length including the terminator.  0 with a
// null text for an empty file, -1 on failure after a box.  `fileTime`
// (optional) gets the file's last-write time, or the local time when the
// file could not be opened.  The text is freed with FreeWholeFile.
int ReadWholeFileDetect(HWND owner, const char* path, int wanted, char** text, FILETIME* fileTime);
void FreeWholeFile(char** text);

// Reads the whole file into a movable, zero-initialised global memory block
// (left unlocked).  codePageChoice above 0 converts with the thread's code
// page, else with the active one.  wanted: 0 as read, 1 ANSI, 2 UTF-16.
// `foundForm` gets 2 when the file had a mark, 1 when not (the wanted form
// when no detection ran).  `file` is an open handle (read from its start and
// left open) or INVALID_HANDLE_VALUE to open `path`.  Returns the count, or
// -1; even then `block` holds a block the caller frees.
int ReadWholeFile(HWND owner, const char* path, int codePageChoice, int wanted, int* foundForm,
                  HANDLE file, HGLOBAL* block, FILETIME* fileTime);

// Reads the whole file into a heap text (freed with FreeWholeFile) in the
// wanted form (1, 2, 3; 0 or below: the bytes as they are).  `foundForm`
// gets the file's form (2 or 3 by its mark, 1 without one).  Returns the
// number of characters without the terminator (bytes, or UTF-16 units for
// form 2), or -1.
int ReadWholeFileMB(HWND owner, const char* path, HANDLE file, int wanted, char** text,
                    int* foundForm);

// Reads a small file as it is into `buffer` of `size` bytes, zero-filled.
// 0, or -1 after a "TAVIR file error" box.
int SmallFileRead(HWND owner, const char* path, char* buffer, int size);

// Creates (or truncates) the file, open for reading and writing with the
// share mode, and writes the mark of the form.  0, or -1 after message 137.
int CreateTextFile(HWND owner, const char* path, int form, DWORD shareMode, HANDLE* file);

// Writes `length` units of a text in form `textForm` into an open file of
// form `fileForm`, converting when the forms differ.  No terminator is
// written.  A failed write asks Retry or Cancel (message 137).
int WriteTextConverted(HWND owner, HANDLE file, const char* path, int textForm, int fileForm,
                       const void* text, int length);

// Writes a whole new file of form `fileForm` (with its mark) from `length`
// units of a text in form `textForm`.  `owner` null: the window with the
// focus.  0, or -1.
int WriteWholeFile(HWND owner, const char* path, int textForm, const void* text, int length,
                   int fileForm);

// Writes the terminated text in form `textForm` to an open stream of form
// `fileForm`, without the terminator.  0, or -1.
int WriteTextStream(HWND owner, FILE* stream, const char* path, int textForm, int fileForm,
                    const void* text);
