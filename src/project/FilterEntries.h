// Filters, random-block markers, VQ syntax blocks and tables: their readers
// and writers, called from EntryReadIn and EntryWriteTo, and the text pool
// of a table block.
#pragma once

#include <windows.h>

#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"

int ReadInFilter(HWND owner, int source, HGLOBAL block, char* name, int* position,
                 HGLOBAL filterBlock);
int WriteOutFilter(HWND owner, const EntryHeader* header, int destination, HGLOBAL* block,
                   int* position);
int ReadInSyntax(HWND owner, int source, HGLOBAL block, int* position, EntryHeader* header);
int ReadInTable(HWND owner, int source, HGLOBAL block, char* name, int* position,
                EntryHeader* header);
int WriteOutTable(HWND owner, const EntryHeader* header, int destination, HGLOBAL* block,
                  int* position);

// The text pool of a table block: slots 1..8.  TableTextAdd may move the
// block when it grows and returns it locked again (null on failure).
TableBlock* TableTextAdd(HWND owner, EntryHeader* header, TableBlock* table, int slot,
                         const char* text);
int TableTextDel(HWND owner, TableBlock* table, int slot);
// The text of a slot, "" when it has none.
const char* TableText(const TableBlock* table, int slot);

// Line families of EntryTextSkipTo.
int EntryTextSkipTo(HWND owner, HGLOBAL block, int* position, int family);
int WriteOutElementLine(HWND owner, const char* text, int destination, HGLOBAL* block,
                        int* position);

// Syntax texts hold at most this many characters.
constexpr int SyntaxTextMax = 500;
