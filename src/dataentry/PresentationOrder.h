// The presentation order of a record's entries (pdsAll).
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// Rebuilds pdsAll for the current record: questionnaire order without the
// random-block markers, or, in computer-assisted input, with the members of
// each random block shuffled by the record's seed (ZZZRAN's hexadecimal
// text, else the serial), the same order every time for the same seed.
// 0, or -1 after message 440 or 441 (broken marker pairs) or when the
// reserved entries cannot be found again.
int NameListCopy(HWND owner, DataWindowRecord* record);
