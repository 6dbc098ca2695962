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
    HANDLE ListFileRowsA;
    HANDLE ListFileTextA;
    HANDLE ListFileRowsB;
    HANDLE ListFileTextB;
};

struct EngineCountGroup {
    int DataLinesRead;
    int IntermediateRecords;
    int TablePages;
    short TotalTables;
};

struct EngineWorkFileGroup {
    void* Store; // the paged work-file store's own state
};

struct EngineRunControl1 {
    int Values[64];
};

struct EngineRunControl2 {
    int Values[64];
};

struct EngineRunFilesGroup {
    void* Files; // run-host output names and text areas
};
