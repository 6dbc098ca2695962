// The check of a tables project's tables, in the frame of the entry
// reference check: each table's name, level, row, column and weight
// entries, its continuation of the table before it, its format options and
// its filter; an arithmetic table's definition.  Also the check of a table
// format options text.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "project/EntryCheck.h"

// Kinds of a tables project's headers.
constexpr int TableKindSyntax = 70;
constexpr int TableKindTable = 80;
// Value types of a table.
constexpr int TableOrdinary = 81;   // sub-types TableRows...
constexpr int TableArithmetic = 82; // sub-type 0
enum TableRows : int { RowsCoded = 0, RowsNumeric = 1, RowsText = 2, RowsGrid = 3 };

// One header of a tables project.
struct TableHeader {
    int Kind = TableKindTable;
    int ValueType = TableOrdinary;
    int SubType = RowsCoded;
    int Level = 0;
    std::string Name;
    std::string Rows, Columns, Weight; // entry names; empty when none
    std::string FormatOptions;
    std::string Filter;     // a condition over the questionnaire's entries
    std::string Definition; // arithmetic tables: "#T1+#T2*2"
};

// A tables project as the table check reads it.
struct TablesProject {
    std::vector<TableHeader> Tables;
    int Levels = 0; // 0: levels not in use
    char Path[PathBufferSize] = "";
    int Severity = 0; // result of the last check
};

// Checks every table; shows the result as the entry check does (the
// messages name the project as "<name>.ktf") and keeps it in the project.
int ScanTableReferences(HWND owner, TablesProject* project, int showAlways);
// The same without any window: the faults into the descriptor.
int ScanTableList(HWND owner, TablesProject* project, FaultDescriptor* descriptor);
void ScanTableOne(HWND owner, FaultDescriptor* descriptor, const TablesProject* project, int index);
void ScanTableArith(HWND owner, FaultDescriptor* descriptor, const TablesProject* project,
                    int index);

// A format options text ("ITB/NTTV/DPA2/CDI';'"): 0 correct, -1 faulty.
// restricted 2 allows only ITB, ITC, ITR and WFS.
int CheckFormatOptions(HWND owner, int restricted, const char* text);
