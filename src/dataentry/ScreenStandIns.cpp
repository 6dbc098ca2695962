// Minimal forms of the data window's screen operations (its controls, the
// entry on show, the record status panes) until the window's own controls
// are built.  Each keeps its own name and arguments; the only control made
// here is one text line that shows the current entry.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "core/TextHelpers.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/EntryDisplay.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"

void CreateDataFonts(DataWindowRecord*) {}

// The text line is kept in hwndQuestion, which ShowEntry writes to, LayoutDataWindow resizes and
// DestroyDataControls clears. If the control cannot be made the handle is null, and those three
// test for that.
void CreateDataControls(HWND window, DataWindowRecord* record) {
    record->hwndQuestion = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 8,
                                           8, 600, 400, window, nullptr, record->hInstance,
                                           nullptr);
}

void CreateStatusPanes(HWND, DataWindowRecord*) {}
void CreateInputToolbar(HWND, DataWindowRecord*) {}

int LayoutStatusBar(HWND, DataWindowRecord*) {
    return 0;
}

void LayoutDataWindow(HWND window, DataWindowRecord* record) {
    RECT client{};
    GetClientRect(window, &client);
    if (record->hwndQuestion != nullptr)
        MoveWindow(record->hwndQuestion, 8, 8, client.right - 16, client.bottom - 16, TRUE);
}

// Mode and its five flags change together here, so code that sets Mode directly would leave the
// flags out of step. A mode without a flag, such as ModeNone, clears all five.
void SetDataMode(DataWindowRecord* record, int mode) {
    record->Mode = mode;
    record->TestMode = mode == ModeTest;
    record->InputMode = mode == ModeInput;
    record->VerifyMode = mode == ModeVerify;
    record->UpdateMode = mode == ModeUpdate;
    record->ViewMode = mode == ModeView;
}

void ShowRecordStatus(HWND, DataWindowRecord*) {}

void DestroyDataControls(DataWindowRecord* record) {
    if (record->hwndQuestion != nullptr)
        DestroyWindow(record->hwndQuestion);
    // Cleared so that a later layout or entry display skips the destroyed control.
    record->hwndQuestion = nullptr;
}

void FreeDataFonts(DataWindowRecord*) {}

void FillEntriesList(HWND, DataWindowRecord* record) {
    record->WalkCount = record->EntryTableCount;
    record->ListItemCount = record->EntryTableCount + 1;
}

// Negative lines count as 0. The result is 0 with the entry shown, 1 when the line lies past the
// last entry, and -1 when no record is open. CurrentListItem moves in all three cases,
// CurrentEntry only in the first.
int ShowEntry(HWND owner, DataWindowRecord* record, int line) {
    record->CurrentListItem = line < 0 ? 0 : line;
    if (!record->RecordOpen || record->CurrentListItem >= record->EntryTableCount)
        return record->RecordOpen ? 1 : -1;
    record->CurrentEntry = record->CurrentListItem;
    if (record->hwndQuestion != nullptr) {
        char text[5001];
        EntryTitleText(owner, 1, record->pdsAll[record->CurrentEntry].Name, text, sizeof text);
        SetWindowTextA(record->hwndQuestion, text);
    }
    return 0;
}

int StoreEntryAnswer(HWND, DataWindowRecord*, int) {
    return 0;
}
