// Leaving or ending the record in hand: the end box (DATAENDBOX) with the
// record's end status, and the save that follows.  The shared writes keep
// one order: the record backup, the record (partial file or data file), its
// serial index, then the quota file under its lock.  A record that cannot
// be written keeps the interviewer in it, its answers in the backup and the
// quota file untouched.
//
// RecordSaveCheck is declared with the other telephone operations.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// End statuses of a record.
enum EndStatusKind : int {
    EndNone = 0,
    EndSuccessful = 1,
    EndOutOfQuota = 2,
    EndNotEligible = 3,
    EndAborted = 4,
    EndPartial = 5,
    EndAbandoned = 10,
};

// Save kinds of RecordSaveCheck.
constexpr int SaveLeaving = 0;
constexpr int SaveLeavingPartial = 2;
constexpr int SaveAtEnd = 3;
constexpr int SaveAtOnce = 4;

// The text the end box shows for an end status.
const char* EndStatusText(int status);
// The completion code the dialler link is sent for an end status: 99, 98
// and 97 for statuses 1, 2 and 3, else the code already held.
int EndCompletionCode(int status, int held);
// Adds one to the saved count of every quota line in use that the record
// matches (its first single-code entry of the line's entry holding the
// line's code).  The number of lines counted.
int QuotaCountSaved(DataWindowRecord* record);

// The end box: 0 save, -1 back to the questionnaire.
INT_PTR CALLBACK DataEnd(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// How the end box is shown; a test answers it through a hook of its own
// (null puts the box back).
using EndBoxHook = int (*)(HWND window, DataWindowRecord* record);
void SetEndBoxHook(EndBoxHook hook);
