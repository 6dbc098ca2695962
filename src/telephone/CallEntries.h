// The telephone side's reserved entries of a record: the entries filled
// when a record starts (who, where, when, the serial and the random seed),
// the call history shifted at each call, the stamps of a partial save, the
// outcome written into a sample record, and the one clock all of them read.
//
// Every entry is optional: a questionnaire without one is simply skipped.
// SetStartSystemEntries, CallHistoryRotate and SampleOutcomeSave are
// declared with the other telephone operations.
#pragma once

#include <windows.h>

#include <cstdint>

#include "dataentry/DataWindowRecord.h"

// The local date and time of the telephone flow: every stamp, due time
// and seed takes "now" from here, so that a test can fix it.
void CallClockNow(SYSTEMTIME* now);
using CallClockHook = void (*)(SYSTEMTIME* now);
// Null gives the system's local time back.
void SetCallClock(CallClockHook hook);

int32_t DateNumber(const SYSTEMTIME& time); // yyyymmdd
int32_t TimeNumber(const SYSTEMTIME& time); // hhmmss

// The record's random seed, made from its serial, the minute, second and
// millisecond of `now` and the station's user and computer names; never
// below 2.
int RecordSeedMake(int64_t serial, const SYSTEMTIME& now, const char* user, const char* computer);
// A seed value made positive: the absolute value (the smallest 32-bit
// value gives 2147483647), 0 and 1 becoming 2.
int SeedNormalise(int32_t value);

// The entry record at a reserved position, or null for -1.
EntryRecord* ReservedEntry(DataWindowRecord* record, int index);
// A 32-bit reading of a number-like entry (single code, integer, date,
// time): the missing value for an empty one.
int64_t EntryNumber(DataWindowRecord* record, const EntryRecord& entry);
// Stores a number into a single-code, integer, date or time entry and
// marks it set; false for other value types.
bool SetEntryNumber(DataWindowRecord* record, EntryRecord& entry, int64_t value);
// Stores a text into a text entry, keeping its right-hand end when it is
// wider than the entry, and marks it set; false for other value types.
bool SetEntryTextKeepRight(DataWindowRecord* record, EntryRecord& entry, const char* text);
constexpr int64_t NoNumber = INT64_MIN;

// ZZZDTS and ZZZTMS, when still empty (or 0), from the record's start time:
// called once that start has been taken for this record.
void StartSystemTimesStamp(DataWindowRecord* record);
// Fills in the appointment entries of a record saved as partial without an
// appointment: today, now, priority 1 and the interviewer's name.
void AppointmentStamp(HWND window, DataWindowRecord* record);
// Copies the telephone numbers kept when the record was taken back into
// the telephone-number entries.
void PhoneNumbersRestore(HWND window, DataWindowRecord* record);
