// Label sets: the blocks of table label texts inside a labels file, read
// into memory for a program that hosts the engine and shows tables from the
// run files.  The areas are reserved at their full size on first use and
// committed as they fill.
#pragma once

#include <windows.h>

#include <cstdint>

struct LabelSetItem {
    double valueL, valueH, valueV; // operands of the markers "<L", "<H", "<V"
    int textStart;                 // offset of the first text in the text area
    int textCount;                 // texts, each with a terminator, one after another
    int kind;                      // 0, or 2-5 from the item's first kind-giving text
    int sequence;                  // kind 2: running number among the set's kind-2 items
    int markerCounts[26];          // per marker letter A-Z
    int pairCount;                 // (first, second) pairs of the item's list
    int pairStart;                 // index in the pair area of the list
};

// Held by the caller and zeroed before first use; items of later reads are
// appended to those already there.
struct LabelSet {
    LabelSetItem* items;
    char* texts;
    int* pairs;
    int textCapacity;
    int textUsed;
    int itemCapacity;
    int itemCount;
    int kind2Count;
    int pairCapacity;
    int pairUsed;
    int setPairCount; // set-level (K=) pairs
    int setPairStart;
    // Bytes committed of each area.
    size_t itemsCommitted, textsCommitted, pairsCommitted;
};

constexpr int LabelSetItemCapacity = 50000;
constexpr int LabelSetTextCapacity = 1000000;
constexpr int LabelSetPairCapacity = 100000;

// Reads the set that starts at the 1-based byte position of the open file
// (the position the compiled records give).  0, or -1 after a message; the
// items read so far stay in the set.
int ReadLabelSetVQ(HWND owner, HANDLE file, const char* fileName, int64_t position, LabelSet* set);
// The item's texts joined by " * " into the buffer (cut before a text that
// does not fit), "??" for an index outside the set; kind and sequence (each
// may be null) get the item's, or 0.
void JoinLabelSet(HWND owner, const LabelSet* set, int index, char* buffer, int size, int* kind,
                  int* sequence);
// Releases the areas and zeroes the record.
void FreeLabelSet(HWND owner, LabelSet* set);
