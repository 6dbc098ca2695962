// A hidden data window with its controls over a questionnaire held in
// memory, for the tests that key answers and for the screenshot program.
// The window's class passes everything but creation, destruction and the
// move to the next entry to the data window procedure; the move stores
// the answer and shows the next line as the window's commands do.
#pragma once

#include <windows.h>

#include <string>

#include "dataentry/DataWindowRecord.h"

struct TestDataWindow {
    HWND Window = nullptr;
    DataWindowRecord* Record = nullptr;
    int StoreResult = 0; // of the last move to the next entry

    // With a questionnaire loaded: builds the record, the controls and the
    // list and shows the first entry in the given mode.  False after a
    // failure.
    bool Open(int mode = ModeTest, bool visible = false);
    void Close();
    ~TestDataWindow() { Close(); }

    int Index(const char* name) const;
    EntryRecord& Entry(const char* name) const;
    // Shows the entry on its line of the entries list.
    void Show(const char* name);
    // Posts characters to the window (or to one of its controls) and lets
    // the window handle them and what they post in turn.
    void Keys(const std::string& keys, HWND target = nullptr);
    void WideKeys(const std::wstring& keys, HWND target);
    void MoveDown();
    // Dispatches every queued message of this thread.
    void Pump();
};
