// Groups of the global record that belong to the table-run engine.  Their
// inner layout is the engine's own; the application core only reserves
// their place in the record.
#pragma once

#include <windows.h>

struct EngineRunGroup {
    int ExecInt1;
    int ExecInt2;
    void* Comrti; // compiler record of the running phase
    void* Comtxi; // execution record
    void* Compri; // print record
    int PrintStatistics[2]; // the print phase's statistics work fields
    // Where the operator prompts of a run open: left, top, right, bottom.
    int PromptPosition[4];
};

struct EngineCountGroup {
    int DataLinesRead;
    int IntermediateRecords;
    int TablePages;
    short TotalTables;
    int ReportPages;      // pages begun in the report of the run
    int DataLinesPunched; // lines written to output units in the run
};

// Bookkeeping of the paged work-file store, written only by the store.
// Units are numbered 0..64 (4..64 are used); page slots 1..64 (index 0 of
// the slot arrays is never used).
constexpr int WorkUnitLimit = 64;
constexpr int WorkSlotCount = 64;
constexpr int WorkPageSize = 4096;

struct EngineWorkFileGroup {
    char* UnitName[WorkUnitLimit + 1];     // heap copy of the path; none when closed
    HANDLE UnitHandle[WorkUnitLimit + 1];
    int UnitPages[WorkUnitLimit + 1];      // whole pages known to be in the file
    int UnitLastSlot[WorkUnitLimit + 1];   // slot that served the unit last, 0 none
    int UnitMode[WorkUnitLimit + 1];       // 0 closed, 1, 2, 3, 13, 21, 22
    int UnitTouched[WorkUnitLimit + 1];    // a page was loaded since opening
    int UnitExtendTo[WorkUnitLimit + 1];   // pages the file is to hold at the next write-back
    long long UnitFileEnd[WorkUnitLimit + 1]; // bytes the file is known to hold
    int UnitLastMiss[WorkUnitLimit + 1];   // last page loaded, to see sequential reading
    int SlotState[WorkSlotCount + 1];      // 0 free, 1 clean, 2 new zero page, 3 changed
    int SlotPage[WorkSlotCount + 1];       // 1-based page held
    int SlotUnit[WorkSlotCount + 1];
    int SlotNext[WorkSlotCount + 1];       // toward the most recently used end
    int SlotPrevious[WorkSlotCount + 1];   // toward the least recently used end
    int CurrentSlot;
    int CurrentOffset;
    int LadderTail;                        // most recently used slot
    int LadderHead;                        // least recently used slot
    unsigned char* CacheAddress;           // 64 pages fresh from the system (zero)
    unsigned char* CurrentPage;            // start of the current slot's page
};
