// Keys that build the current entry's answer and storing the answer from
// the controls into the values buffer, with its checks and, in verify
// mode, the comparison with the answer keyed the first time.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// Handles one key for the current entry; fromKeypad inserts the on-screen
// keypad's character at the caret instead of replacing the field.
void EntryKeystroke(HWND owner, DataWindowRecord* record, char character, wchar_t wide,
                    int fromKeypad);
// 0 stored, -1 verification cancelled or the lock failed, -2 refused (the
// entry stays).  check 0 stores without the limit and required checks.
int StoreEntryAnswer(HWND owner, DataWindowRecord* record, int check);
// The typed real number (MissingReal when there is none); may rewrite text
// (which holds at least 129 bytes) to fit width and decimals.
double ParseNumericAnswer(HWND owner, DataWindowRecord* record, char* text, int decimals,
                          int width);
int VerifyEntryValue(HWND owner, DataWindowRecord* record);
void SelectedResponsesText(HWND owner, DataWindowRecord* record);
int SelectAllResponses(HWND owner, DataWindowRecord* record);
void StoreVerbatimText(HWND owner, DataWindowRecord* record, const EntryRecord* entry,
                       const wchar_t* text);
// The view options dialog (DATAVIEWBOX): 0 after OK, else the dialog's
// result.
int DataViewOptions(HWND window, DataWindowRecord* record);
