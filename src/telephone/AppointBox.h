// The appointment box (DATAAPPOINTBOX): when the respondent is to be
// called again, how late the call may be, its priority, its owner and its
// comments.  The times and delays it proposes and moves are plain
// functions of "now"; DialogAppointment is declared with the other
// telephone operations.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "dataentry/DataWindowRecord.h"

// Whole minutes since 1601 of a local time, and back (seconds dropped).
int64_t TimeMinutes(const SYSTEMTIME& time);
SYSTEMTIME MinutesTime(int64_t minutes);

// The time and late margin the box opens with: the stored appointment
// when it lies more than two minutes ahead (its margin from ZZZDEL, at
// least 1, or 2 without ZZZDEL), else now plus 2 minutes with a margin of
// 2.  date and time below 1 (or missing) keep now's date or time.
struct AppointmentProposal {
    SYSTEMTIME Time{};
    int64_t Delay = 2;
};
AppointmentProposal ProposeAppointment(const SYSTEMTIME& now, int32_t date, int32_t time,
                                       bool hasDelay, int64_t delay);

// The delay shown in its largest whole unit: days, hours or minutes.
enum DelayUnit : int { DelayMinutes = 0, DelayHours = 1, DelayDays = 2 };
struct DelayShown {
    int64_t Value;
    DelayUnit Unit;
};
DelayShown DelayInUnits(int64_t minutes);
int64_t DelayUnitMinutes(DelayUnit unit);

// The time after one of the box's time buttons (its control id): the
// vague buttons from now (with their delay in *delay), the steps and the
// parts of the day from the time being edited.
SYSTEMTIME AppointmentButtonTime(int id, const SYSTEMTIME& now, const SYSTEMTIME& edited,
                                 int64_t* delay);

// "dddd  long date  HH:mm" of the time, and the end of its margin: "long
// date  HH:mm" when that falls on another day, else the time alone.
std::string AppointmentWhenText(const SYSTEMTIME& time);
std::string AppointmentUntilText(const SYSTEMTIME& time, int64_t delay);
