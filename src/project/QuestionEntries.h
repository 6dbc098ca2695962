// The one reader of an entry's definition (EntryReadIn) and its inverse
// (EntryWriteTo), with the lines of questions, variables and grids and their
// responses.  Filters, markers, syntax blocks and tables are in
// FilterEntries.h.  Everything goes through EntryLineIn and EntryLineOut, so
// the same code serves the MFT buffer, memory blocks and the clipboard.
#pragma once

#include <windows.h>

#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"

int EntryReadIn(HWND owner, int source, HGLOBAL block, int* position, EntryHeader* header,
                const EntryHeader* expected, int withResponses);
int EntryWriteTo(HWND owner, EntryHeader* header, int destination, HGLOBAL* block, int* position);

// Passes of ReadInQuestion and ReadInResponses.
constexpr int PassGrid = 1;
constexpr int PassQuestion = 2;
constexpr int PassVariable = 4;

int ReadInQuestion(HWND owner, int source, HGLOBAL block, char* name, int* position, int pass,
                   int gridQuestion, int* elementCount, GridBlock* grid, QuestionBlock* question);
int ReadInResponses(HWND owner, int source, HGLOBAL block, const char* name, int* position,
                    int pass, int valueType, int width, int* column, int* row, int response,
                    ResponseBlock* responses);
int WriteOutQuestion(HWND owner, int kind, int valueType, const QuestionBlock* question,
                     int destination, HGLOBAL* block, int* position);
int WriteOutResponse(HWND owner, int kind, int valueType, int width, const ResponseBlock* response,
                     int* column, int* row, int destination, HGLOBAL* block, int* position);
int WriteOutGrid(HWND owner, const EntryHeader* header, int destination, HGLOBAL* block,
                 int* position);

// Refuses an entry with more than one reject category (message 328).
int EntryRejectCheck(HWND owner, const EntryHeader* header);
