// The clock of a record's times: its start, the seconds at which each
// entry is first shown, ZZZSEC and ZZZSIT.  Tests set their own clock so
// that the times a record writes can be checked to the second.
#pragma once

#include <windows.h>

using RecordClockHook = void (*)(SYSTEMTIME* now);

// A null hook gives the local time again.
void SetRecordClock(RecordClockHook hook);
void RecordClockNow(SYSTEMTIME* now);
