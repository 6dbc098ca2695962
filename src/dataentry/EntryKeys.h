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

// The verification boxes: DATADIFFERBOX for coded and numeric answers,
// DATAVERIFYBOX (textBox) for texts.  -1 Cancel, 0 the old answer stands,
// 1 the new one.  Tests replace the runner to answer without a person.
using VerifyBoxRunner = int (*)(HWND owner, DataWindowRecord* record, int textBox);
void SetVerifyBoxRunner(VerifyBoxRunner runner);
int RunVerifyBox(HWND owner, DataWindowRecord* record, int textBox);
// Compares the two edits of DATAVERIFYBOX and shows the difference: which 0
// selects the differing part in both edits, 1 in the old one, 2 in the new.
void ShowAnswerDifference(HWND dialog, DataWindowRecord* record, int which);

// The view options dialog's parts: filling the start-entry combo box, and
// recreating the fonts whose working descriptions changed (1 when any did).
void FillStartEntryList(HWND dialog, DataWindowRecord* record);
int ApplyViewFonts(DataWindowRecord* record);
// Tests run DATAVIEWBOX through their own runner (creating it modeless
// and driving it by its commands); it returns the dialog's result.
using DataViewRunner = INT_PTR (*)(HWND owner, DataWindowRecord* record, DLGPROC procedure);
void SetDataViewRunner(DataViewRunner runner);
