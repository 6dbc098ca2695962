// The storage blocks of a loaded entry.  Every reader of entry definitions
// locks these blocks and reads their fields, so their layout is fixed here.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "project/EntryDirectory.h"
#include "core/NumberTexts.h"

constexpr double MissingReal = -1.7976931348623157e308;

// Option letters of "S E" lines, in flag order; the twentieth flag is the
// "S V F" flag of variables.  Only the first 18 are written back.
constexpr char OptionLetters[] = "BRULVFESQIZPADOXMCY";
constexpr int OptionFlagCount = 20;
constexpr int OptionVariableFlag = 19;
constexpr char SpecialLetters[] = "SRUPFIKD";       // response "T" flags
constexpr char LayoutLetters[] = "BDU";             // response "S L" flags
constexpr char TableOptionLetters[] = "BREPVZSCQX"; // response "O" flags
constexpr char AddTextLetters[] = "BAPRQIC";        // kinds 1..7 of additional texts
constexpr char PageLetters[] = "WLCSRGN";           // page settings
constexpr int FilterListMax = 10;

inline int LetterIndex(const char* letters, char c) {
    for (int i = 0; letters[i]; ++i)
        if (letters[i] == c)
            return i;
    return -1;
}

struct FilterBlock { // FDS
    int HoldInput;
    int HasLocation;
    int LocationColumn;
    char Name[31];
    char Text[501];
    char Condition[2049];
    char Note[1001];
};

struct GridBlock { // GDS
    int Layout;    // 1 vertical, 2 horizontal
    int Page[7];   // W L C S R G N overrides, 0 = the project's
    char Name[31];
    char Text[501];
};

struct FilterListItem {
    char Kind[2]; // 'Q' or 'R', then 'T' or 'F'
    char Name[31];
};

struct QuestionBlock { // QDS
    HGLOBAL hADD;
    HGLOBAL hGEDS;
    int XINumber;
    int64_t LowBound;
    int64_t HighBound;
    int64_t Extra[3];
    int ExtraCount;
    int AddCount;
    int ElementCount;
    int FilterCount;
    int ValueType;
    int HasLocation;
    int LocationColumn;
    int Width;
    int CodesPerColumn;
    int SDValue;
    int ElementWidth;
    int RoutingMode; // 3 "X Q", 4 "X R"
    int Page[7];
    int Options[OptionFlagCount];
    char SEXText[21];
    char Name[31];
    char XCText[31];
    char OptionText[31]; // "S E P", "S E A" or "S E Y"
    char SERText[31];
    char RoutingName[31];
    char Text[501];
    char XIText[501];
    char Formula[2049];
    FilterListItem FilterList[FilterListMax];
    char DText[501];
    char MediaFile[261];
    char Note[1001];
};

struct ResponseBlock { // RDS
    HGLOBAL hADD;
    double Score;
    int AddCount;
    int LocationColumn;
    int LocationRow;
    int RoutingMode; // 1 close, 2 ineligible, 3 "X Q", 4 "X R"
    int Layout[3];
    int Special[8];
    int TableOptions[10];
    char CodeText[6];
    char RoutingName[31];
    char Text[501];
    char CodeCondition[2049];
    char LinkedEntry[31];
    char TNText[101];
};

// A response has a score when its "O V" flag carries one.
inline bool ResponseHasScore(const ResponseBlock& response) {
    return response.TableOptions[LetterIndex(TableOptionLetters, 'V')] != 0 &&
           response.Score != MissingReal;
}

struct AddText { // ADD
    int Kind;    // 1..7 for "BAPRQIC"
    char Text[501];
};

struct ElementText { // GEDS
    char Text[501];
};

// Table block header; the text pool follows it in the same block.
struct TableBlock { // TDS
    int PoolLength;
    int Slot[8]; // 1 "K H", 2 "K V", 3 "K A", 4 "K O", 5 "K Y", 6 "K D", 7 title, 8 "K F"
    int KVNumber;
    int KHNumber;
    int KLValue;
    int RowCount;
    int ColumnCount;
    int UFR; // "K U F R": 1, or 2 with "S"
    int UFC; // "K U F C": 1, or 2 with "S"
    char KHName[31];
    char KVName[31];
    char KWName[31];
    char Pool[1]; // the text pool; a slot's position p points p bytes in
};
constexpr size_t TableHeaderSize = offsetof(TableBlock, Pool);

int EntryStorageInit(HWND owner, EntryHeader* header, int kind);
int EntryStorageFree(HWND owner, EntryHeader* header);
int EntryQuestionsFree(HWND owner, EntryHeader* header);
int EntryResponsesFree(HWND owner, EntryHeader* header);
int EntryResponsesGrow(HWND owner, EntryHeader* header, int capacity);
int EntryResponseText(HWND owner, const EntryHeader* header, int response, int withCode,
                      char* output, int capacity);
int NextDataLocation(HWND owner, int mode, int valueType, int* column, int* row);
int ResponseCodeWidth(HWND owner, EntryHeader* header);
int EntryNameCheck(HWND owner, HWND edit, char* name);
// The pure part of EntryNameCheck: mends the name and names the message
// that tells why (0 when the name was acceptable); a name that both began
// with X and held refused characters gets the second message in *also.
unsigned EntryNameMend(char* name, unsigned* also = nullptr);
int LevelComboFill(HWND owner, HWND combo);

// Appends an additional text (kind 1..7) to an ADD array.
int AddTextAppend(HWND owner, HGLOBAL* block, int* count, int kind, const char* text);
