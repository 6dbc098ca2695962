// The interviewer's appointments: the partial records whose call-back time
// has come (or comes within the chosen look-ahead), read from the partial
// file and kept sorted in hglbMyAppoints, AppointmentCount elements, each
// an appointment key and the record's call information.  The start box
// shows them; the counts by priority go to AppointCounters.
#pragma once

#include <windows.h>

#include <cstdint>

#include "dataentry/AppointmentEntry.h"
#include "dataentry/DataWindowRecord.h"

constexpr int MyAppointsGrowth = 128;
constexpr int AppointCounterCount = 100;
constexpr int LookAheadEver = 13;

// Builds the list afresh from the partial file's serial index; 0.
int MyAppointsAdd(HWND window, DataWindowRecord* record);
// Reads every listed appointment again and drops those no longer due; 0.
int MyAppointsCheck(HWND window, DataWindowRecord* record);
// Removes element i; nothing for an index outside the list.
void MyAppointsDelete(HWND window, DataWindowRecord* record, int i);
// Sorts the list, "now" taken once.
void MyAppointsSort(DataWindowRecord* record, const SYSTEMTIME& now);
// Ordering of two elements at `now` (yyyymmddhhmmss): due ones first, then
// this interviewer's own, then the earlier time.
int MyAppointsCompare(const DataWindowRecord* record, const MyAppointment& a,
                      const MyAppointment& b, int64_t now);
// A copy of the list's elements.
int MyAppointsCopy(const DataWindowRecord* record, MyAppointment* out, int room);

// The key of the current record; its Age is the late margin cut to 16
// bits.
void AppointmentKeyFromRecord(HWND window, DataWindowRecord* record, AppointmentKey* key);
// The current record's late margin in minutes (ZZZDEL), at least 1.
int32_t AppointmentMargin(DataWindowRecord* record);
// 1 when the appointment is offered at `now`, else 0; counts it.
int AppointmentDue(HWND window, DataWindowRecord* record, const AppointmentKey& key,
                   const SYSTEMTIME& now);
void CallInfoFromRecord(HWND window, DataWindowRecord* record, CallInformation* info);
// Minutes from `now` to the date and time, toward zero; positive ahead.
int64_t MinutesUntil(const SYSTEMTIME& now, int32_t date, int32_t time);
// The look-ahead limit in minutes of a list index; -1 for no limit.
int LookAheadMinutes(int index);
