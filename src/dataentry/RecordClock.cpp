/*
 * One hook pointer, shared by the whole program, decides at each call whose time is given.
 */
#include "dataentry/RecordClock.h"

namespace {
RecordClockHook ClockHook = nullptr;
} // namespace

void SetRecordClock(RecordClockHook hook) {
    ClockHook = hook;
}

void RecordClockNow(SYSTEMTIME* now) {
    if (ClockHook != nullptr)
        ClockHook(now);
    else
        GetLocalTime(now);
}
