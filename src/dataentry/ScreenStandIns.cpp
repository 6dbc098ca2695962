// Minimal forms of the data window's screen operations that the record
// flow calls (showing an entry, storing the answer on screen, the record
// status panes), until the window's controls are built.  Each keeps its
// own name and arguments.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "core/TextHelpers.h"
#include "dataentry/DataWindowRecord.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"

int ShowEntry(HWND, DataWindowRecord* record, int line) {
    record->CurrentListItem = line < 0 ? 0 : line;
    return 0;
}

int StoreEntryAnswer(HWND, DataWindowRecord*, int) {
    return 0;
}

void ShowRecordStatus(HWND, DataWindowRecord*) {}
