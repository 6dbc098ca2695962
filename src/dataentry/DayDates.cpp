/*
 * Turns packed integer dates and times into display text in the user's locale. A yyyymmdd date is
 * split into a SYSTEMTIME, compared with the caller's current time to choose between "Today" and
 * the day's name, and joined to the long date. The long date comes from the locale's own picture
 * after the day name is cut out, with the full long date as fallback.
 */
#include "dataentry/DayDates.h"

#include <cstdio>

namespace {
// The locale's long date picture with its "dddd" and the separators that
// follow it (or, at the end, that go before it) taken out; quoted text is
// left as it is.
std::string PictureWithoutDay(const std::string& picture) {
    bool quoted = false;
    // Only the first unquoted run is removed. A doubled quote flips the flag twice, so it leaves
    // the state unchanged.
    for (size_t i = 0; i < picture.size(); ++i) {
        if (picture[i] == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || picture.compare(i, 4, "dddd") != 0)
            continue;
        size_t end = i + 4;
        while (end < picture.size() && picture[end] == 'd')
            ++end;
        size_t begin = i;
        const auto separator = [](char c) { return c == ',' || c == ' ' || c == '.'; };
        // "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy"; "d MMMM yyyy, dddd" becomes "d MMMM yyyy".
        if (end < picture.size()) {
            while (end < picture.size() && separator(picture[end]))
                ++end;
        } else {
            while (begin > 0 && separator(picture[begin - 1]))
                --begin;
        }
        return picture.substr(0, begin) + picture.substr(end);
    }
    return picture;
}

SYSTEMTIME DayOf(int32_t date) {
    SYSTEMTIME day{};
    // 20261216 splits into 2026, 12 and 16.
    day.wYear = static_cast<WORD>(date / 10000);
    day.wMonth = static_cast<WORD>(date / 100 % 100);
    day.wDay = static_cast<WORD>(date % 100);
    // The round trip fills in the day of the week.
    FILETIME file;
    if (SystemTimeToFileTime(&day, &file))
        FileTimeToSystemTime(&file, &day);
    return day;
}
} // namespace

std::string LongDateWithoutDay(const SYSTEMTIME& day) {
    char picture[96] = "";
    char text[128] = "";
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLONGDATE, picture, sizeof picture) > 0) {
        const std::string without = PictureWithoutDay(picture);
        // A picture holding nothing but the day name ends up empty and takes the fallback, whose
        // text may still name the day.
        if (!without.empty() &&
            GetDateFormatA(LOCALE_USER_DEFAULT, 0, &day, without.c_str(), text, sizeof text) > 0)
            return text;
    }
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &day, nullptr, text, sizeof text);
    return text;
}

std::string DayName(const SYSTEMTIME& day) {
    char name[64] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, &day, "dddd", name, sizeof name);
    return name;
}

std::string DayAndLongDate(const SYSTEMTIME& day, const char* dayText) {
    return (dayText != nullptr ? std::string(dayText) : DayName(day)) + "  " +
           LongDateWithoutDay(day);
}

std::string DayAndLongDate(int32_t date, const SYSTEMTIME& now) {
    if (date <= 0)
        return std::string();
    const SYSTEMTIME day = DayOf(date);
    const bool today = date == now.wYear * 10000 + now.wMonth * 100 + now.wDay;
    return DayAndLongDate(day, today ? "Today" : nullptr);
}

std::string HourMinuteText(int32_t time) {
    char text[16];
    // 93005 gives 9 and 930 % 100 = 30, so "09:30"; seconds are dropped, not rounded.
    std::snprintf(text, sizeof text, "%02d:%02d", time / 10000 % 100, time / 100 % 100);
    return text;
}
