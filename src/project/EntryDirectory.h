// The entry directory: one entry header per entry of the loaded master
// file, in questionnaire order.  The same header is the loaded form of one
// entry: EntryReadIn hangs the entry's storage blocks from it.
#pragma once

#include <windows.h>

enum EntryKind : int {
    KindGrid = 1,
    KindQuestion = 2,
    KindFilter = 3,
    KindVariable = 4,
    KindMarker = 5,
    KindSyntax = 70,
    KindTable = 80,
};

enum ValueType : int {
    TypeSingle = 1,        // S
    TypeMulti = 2,         // M
    TypeReal = 3,          // W
    TypeInteger = 4,       // I
    TypeText = 5,          // C
    TypeDisplay = 6,       // T
    TypeVerbatim = 7,      // V
    TypeDate = 8,          // Y
    TypeTime = 9,          // H
    TypeSyntaxText = 72,   // "M T"
    TypeSyntaxMacro = 73,  // "M M"
    TypeTableDefault = 81, // "K T D", "K T S", "K T G"
    TypeTableMean = 82,    // "K T M"
    TypeTableCount = 83,   // "K T C"
    TypeTableScript = 89,  // "K T T", turned into a syntax block when read
};

constexpr char ValueTypeLetters[] = "SMWICTVYH"; // value types 1..9
constexpr int EntryNameMax = 30;
constexpr int EntryMax = 32000;

struct EntryHeader {
    HGLOBAL hFDS;     // filter block
    HGLOBAL hGDS;     // grid block
    HGLOBAL hQDS;     // question blocks
    HGLOBAL hRDS;     // response blocks
    HGLOBAL hTDS;     // table block
    HGLOBAL hSYN;     // syntax text
    int TextPosition; // offset of the begin line in the MFT buffer
    int Kind;
    int ValueType;
    int SubType; // grid layout; filter holds input; marker 0 begin 1 end; table 1 "S", 2 "G"
    int Width;
    int Responses;
    int ResponseCapacity;
    int QuestionBlocks;
    int GridElements;
    int ElementLetter; // 1..26 for a grid element found by name, else 0
    char Name[EntryNameMax + 1];
    char SeedName[EntryNameMax + 1];
};

struct EntryDirectory {
    HGLOBAL Block;
    int Count;
    int Capacity;
};

int EntryCount();
int EntryGetByIndex(int index, EntryHeader* header);
int EntryFindByName(const char* name, EntryHeader* header);
int addent(HWND owner, int index, const EntryHeader* header);
int delent(HWND owner, int index);
int repent(HWND owner, int index, const EntryHeader* header);
int EntryHasVerbatim();
// Releases the directory's block (count and capacity 0).
void EntryDirectoryFree();
// Empties the directory but keeps its block for the next load.
void EntryDirectoryClear();

int EntryTitleText(HWND owner, int withName, const char* name, char* text, int capacity);
// The same for an entry already found in the directory (`found`, the grid's
// header for a grid element's name), so that a walk over the directory does
// not look every name up again.
int EntryTitleTextOf(HWND owner, int withName, const char* name, const EntryHeader& found,
                     char* text, int capacity);
int EntryConditionText(HWND owner, const char* name, char* test, int testCapacity, char* title,
                       int titleCapacity);
