// The listings of a questionnaire project written into view files: the
// project settings, the one-line-per-entry summary, the detail of entries
// statement by statement, and the data locations of every entry.  Each is
// written through ViewReportWrite and shown when complete.
#pragma once

#include <windows.h>

struct GlobalRecord;

// The entries chosen in an entry list: their entry directory indexes.
struct EntrySelection {
    int Count;
    const int* Indexes;
};

void ViewProjectSettings(GlobalRecord* global);
// Mode 0 lists every entry; a mode above 0 the data locations of the
// questions and grids.
void ViewEntriesSummary(HWND owner, int mode);
// index -2: the entries of `selection`; -1: every entry; 0 or more: that one.
void ViewEntriesDetail(int index, const EntrySelection* selection);
void ViewDataLocations(HWND owner);

// The type code of an entry as the summary shows it: "Q S 5", "V I ", "F".
void EntryTypeCode(int kind, int valueType, int responses, int width, char* code, int size);
