// The data location table behind the data location listing: one record per
// location and entry, kept in ascending order of location, records of equal
// location in the order they were added.
#pragma once

#include <windows.h>

#include <map>

constexpr int LocationRecordMax = 350000;
constexpr int LocationNameSize = 36; // a 30-character grid name, "%", a letter and NUL

struct LocationRecord {
    int Location;
    int Duplicate;  // 1 when another record claims the location in a clashing way
    int EntryIndex; // entry directory index; -3 job, -2 serial, -1 card number
    int Rows[12];   // punch rows 1-12 used
    int Kind;       // 0 punch codes, 1 multiple-coded character answer, 2 whole column
    char Name[LocationNameSize];
};

// Records live in address space reserved once for LocationRecordMax records
// and committed as the table grows, so they never move.  They are kept in
// the order added; each location chains its own records, and the map walks
// the locations in ascending order.  Adding costs a look-up and a scan of
// the records of the same location, whatever order the locations come in.
struct LocationTable {
    LocationRecord* Records = nullptr;
    int* Next = nullptr; // the next record of the same location, -1 at the end
    int Count = 0;
    size_t CommittedRecords = 0;
    struct Chain {
        int First;
        int Last;
    };
    std::map<int, Chain> Locations;
};

// Reserves the table; false when the address space cannot be had.
bool LocationTableReserve(LocationTable* table);
// Releases it; false when the system refused.
bool LocationTableRelease(LocationTable* table);

// Merges or inserts one record: 0, or -1 (after message 102) when no memory
// could be committed for it.
int ViewDataLocationsAdd(HWND owner, LocationTable* table, const LocationRecord& record);
// Adds a whole-column record for each of `width` columns from `first`:
// 0, or -1 at the first column that could not be added.
int ViewDataLocationsAddRange(HWND owner, LocationTable* table, int entryIndex, const char* name,
                              int first, int width);

// Calls `visit` for every record in listing order.
template <typename Visit> void LocationTableWalk(const LocationTable& table, Visit visit) {
    for (const auto& [location, chain] : table.Locations)
        for (int i = chain.First; i >= 0; i = table.Next[i])
            visit(table.Records[i]);
}

// Writes the listing of the table's records through ViewReportWrite (the
// report must be open).
void DataLocationListWrite(const LocationTable& table);
