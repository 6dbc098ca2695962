// The search for data locations used more than once: the first clash of
// the column map in the order of a walk that compares every slot with the
// fixed fields and then with every slot of its own and every later entry.
//
// Only the first clash is ever reported, so it is found without comparing
// pairs: digit fields are matched against slots through an interval tree of
// slot numbers, punched slots against each other by sorting them by column
// (and row).  The result is the clash the pairwise walk would meet first;
// the cost is O(n log n) in the number of slots.
#pragma once

#include <vector>

#include "dataentry/DataWindowRecord.h"

// The job, serial and card-number fields of every record line, in the order
// in which they are tested.
enum FixedFieldIndex : int { FieldJob = 0, FieldSerial = 1, FieldCard = 2, FixedFieldCount = 3 };
constexpr const char* FixedFieldNames[FixedFieldCount] = {"JOB", "SERIAL", "CARD"};

struct ClashLayout {
    bool CharacterData; // punched slots of one column clash even on different rows
    bool Cards;         // card records: fixed fields are tested against column mod 100
    int FieldStart[FixedFieldCount];
    int FieldWidth[FixedFieldCount]; // 0: the field does not exist
};

enum ClashKind : int {
    ClashNone = 0,
    ClashFields = 1, // two fixed fields overlap: First and Second are FixedFieldIndex
    ClashField = 2,  // slot First overlaps fixed field Second
    ClashSlots = 3,  // slots First and Second
};

struct LocationClash {
    int Kind = ClashNone;
    int First = -1;
    int Second = -1;
};

// One slot of the walk: its location and the entry it belongs to.  The
// slots of one entry are consecutive and entries come in walk order.
struct ClashSlot {
    int Column;
    int Row;          // punch row 0-11, or minus the width of a digit field
    int Entry;        // index of the owning entry record
    bool SingleCoded; // the owner is a single-coded question or grid element
};

// Called as the walk reaches each entry that owns slots, for a progress
// display.
using ClashProgress = void (*)(void* context, int entry);

LocationClash FirstLocationClash(const std::vector<ClashSlot>& slots, const ClashLayout& layout,
                                 ClashProgress progress = nullptr, void* context = nullptr);
