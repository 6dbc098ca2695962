// The routing walk: evaluating every entry passed over on a move, in
// presentation order, and filling the system entries met on the way.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// Walks pdsAll from `from` to `to` (clipped to the scope): filters get
// their truth, variables their values, questions the states their filters
// give, terminating responses and quota check points end the record.
// 0 walked through, 1 the move was redirected (LineToShow set), 2 stopped
// at an unanswered question (its line to show, MoveReason 2).  Live walks
// also fill system entries and run the quota checks.
int EvaluateEntryRange(HWND owner, DataWindowRecord* record, int from, int to, int live);
// Fills the system entry at pdsAll[index]: the quota result (1-3) for the
// ZZZQC entries, else 0; -1 when the value type does not suit the entry or
// the index is outside the table.
int SetSystemEntries(HWND owner, DataWindowRecord* record, int index);
