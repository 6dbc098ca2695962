// The interactive print dialog INTPRTBOX: its logic as plain functions on
// a small record, so that tests can drive it without a window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "vq/compiler/Compiler.h"

struct IntPrintState {
    const std::vector<TableEntry>* directory = nullptr;
    int currentTable = 0; // index, or the number of tables for "{end}"
    int pageNumber = 0;
};

// The texts the dialog starts with: the page number + 1 and the table name.
std::wstring IntPrintPageText(const IntPrintState& state);
std::wstring IntPrintTableText(const IntPrintState& state);

// What OK does with the two fields.
enum IntPrintOutcome { IntPrintPrint, IntPrintBadPage, IntPrintBadTable };
IntPrintOutcome IntPrintAccept(IntPrintState& state, const std::wstring& page,
                               const std::wstring& table, int* index);
// Skip table: on to "{end}", or from "{end}" back to the first table; the
// table field's new text.
std::wstring IntPrintSkip(IntPrintState& state);

// The help file of the dialog and its context.
constexpr DWORD IntPrintHelpContext = 7003;
std::string IntPrintHelpFile();

INT_PTR CALLBACK IntPrintDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
