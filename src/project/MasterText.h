// The master text: the MFT buffer that holds a loaded master file, and the
// line readers and writers that every master-text reader and writer uses.
//
// A line source or destination points a reader or writer at a memory block
// given by the caller, the open master file, the MFT buffer or the
// clipboard text; the same entry readers and writers serve all of them.
#pragma once

#include <string>

#include <windows.h>

enum LineSource : int {
    LineMemory = 0,     // a memory block of the caller with a position
    LineMasterFile = 8, // the open master file (out only)
    LineMft = 12,       // the MFT buffer
    LineClipOut = 91,   // the clipboard output buffer (out only)
    LineClipIn = 92,    // the clipboard text block (in only)
};

// The MFT buffer: one movable block holding the whole master text in the
// ANSI code page; Size is its allocated size, -1 while no project is loaded.
struct MasterFileText {
    HGLOBAL Block;
    int Size;
};

// Lines the entry readers take at once.  Table lines reach a little more
// than 2,048 characters of text; longer lines are cut, never overrun.
constexpr int EntryLineCapacity = 4096;

HGLOBAL MFTHandle();
int MFTBufferSize();
int MFTAllocate(int size);
void MFTFree();
// Makes a block read from the master file the MFT buffer (the block's text
// runs for `size` bytes); an earlier buffer is freed.
void MFTAdopt(HGLOBAL block, int size);
int MFTLineIn(int* position, char* buffer, int capacity);
int MFTOutText(const char* text);
int MFTOutText(const char* text, int length);
int MFTStatementIn(int* position, char* output, int capacity);

int FileLineIn(HWND owner, HGLOBAL block, int* position, char* buffer, int capacity);
int FileLineOut(HWND owner, HGLOBAL* block, int* position, const char* text, int length);

int EntryLineIn(HWND owner, int source, HGLOBAL block, int* position, char* buffer, int capacity);
int EntryLineOut(HWND owner, int destination, HGLOBAL* block, int* position, const char* text);

// Writes lines to one destination and remembers the first failure, so that
// an entry's writer can put every line and ask once at the end.
struct LineWriter {
    HWND Owner;
    int Destination;
    HGLOBAL* Block;
    int* Position;
    bool Failed = false;
    void Put(const std::string& line) {
        if (!Failed && EntryLineOut(Owner, Destination, Block, Position, line.c_str()) != 0)
            Failed = true;
    }
    int Result() const { return Failed ? -1 : 0; }
};

int SplitBracketLine(const char* text, char* field, int fieldCapacity, char* rest,
                     int restCapacity);
