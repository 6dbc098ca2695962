// JUL and CAL: dates written yyyymmdd and day numbers from 1 January 1900.
// The calendar counts every fourth year from 1900 as a leap year, 1900
// included, so day 60 is 29 February 1900; day numbers of stored data
// depend on that and it is kept.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/EngineCatalogues.h"
#include "core/GlobalRecord.h"
#include "project/EntryStorage.h"
#include "vq/exec/TableFunctions.h"
#include "vq/host/RunMessages.h"

namespace {

constexpr int FirstYear = 1900;
constexpr int LastYear = 2099;
constexpr int32_t LastDay = 73050; // 31 December 2099

constexpr int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool LeapYear(int year) {
    return year % 4 == 0;
}

int DaysInMonth(int year, int month) {
    return month == 2 && LeapYear(year) ? 29 : MonthDays[month - 1];
}

int DaysInYear(int year) {
    return LeapYear(year) ? 366 : 365;
}

// The argument as a 32-bit integer, or false when it is outside that range.
bool WholeArgument(double argument, int32_t* out) {
    if (!(argument >= -2147483648.0 && argument <= 2147483647.0))
        return false;
    *out = static_cast<int32_t>(argument);
    return true;
}

double DayNumber(int32_t date) {
    if (date < 0)
        return MissingReal;
    const int year = date / 10000;
    const int month = date / 100 % 100;
    const int day = date % 100;
    if (year < FirstYear || year > LastYear || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return MissingReal;
    // Whole four-year cycles from 1900 hold 1461 days each.
    const int years = year - FirstYear;
    int32_t n = years / 4 * 1461;
    for (int y = FirstYear + years / 4 * 4; y < year; ++y)
        n += DaysInYear(y);
    for (int m = 1; m < month; ++m)
        n += DaysInMonth(year, m);
    return n + day;
}

double CalendarDate(int32_t dayNumber) {
    if (dayNumber < 1 || dayNumber > LastDay)
        return MissingReal;
    int32_t rest = dayNumber - 1;
    int year = FirstYear + rest / 1461 * 4;
    rest %= 1461;
    while (rest >= DaysInYear(year)) {
        rest -= DaysInYear(year);
        ++year;
    }
    int month = 1;
    while (rest >= DaysInMonth(year, month)) {
        rest -= DaysInMonth(year, month);
        ++month;
    }
    return year * 10000.0 + month * 100.0 + (rest + 1);
}

} // namespace

double JulianCalendarDateValue(int mode, double argument) {
    if (mode != 1 && mode != 2) {
        static const char tag[] = "%JUL %CAL";
        LogEngineMessageText(TheGlobal, EmProgramError, tag, static_cast<int>(std::strlen(tag)));
        return MissingReal;
    }
    int32_t whole = 0;
    if (!WholeArgument(argument, &whole))
        return MissingReal;
    return mode == 1 ? DayNumber(whole) : CalendarDate(whole);
}
