// Dates as the telephone boxes and lists show them: the day ("Today" or
// its name) before the long date.  A locale's long date may carry the
// day's name itself (en-US: "Wednesday, December 16, 2026"); it is left
// out of the long date here, so that the name is not shown twice.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The long date of the user's locale without the day's name.
std::string LongDateWithoutDay(const SYSTEMTIME& day);
// The day's name ("dddd").
std::string DayName(const SYSTEMTIME& day);
// "name  long date", the name being dayText when one is given.
std::string DayAndLongDate(const SYSTEMTIME& day, const char* dayText = nullptr);
// "Today  long date" when the date (yyyymmdd) is today's, else "name  long
// date"; empty for a date of 0 or below.
std::string DayAndLongDate(int32_t date, const SYSTEMTIME& now);
// "HH:mm" of a time hhmmss.
std::string HourMinuteText(int32_t time);
