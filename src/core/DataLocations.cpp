/*
 * Checks data locations against the project's record layout and converts location codes between
 * text and numbers. Everything rests on the shared TheGlobal record: its switches choose between
 * the single-record and the card layout, and its code order maps letters to positions. The check
 * is not a pure test, since with the user's consent it changes that layout. Reading a code in the
 * data form runs the check, so it can ask the user too; writing a code does not.
 */
#include "core/DataLocations.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"

namespace {
constexpr int CardMax = CardTypeCount;

bool SwitchBlank(char c) {
    return c == ' ' || c == '\0';
}

// Data files exist (switch 1) or the data locations are fixed (switch 2):
// the layout can no longer change without the user's word.
bool LayoutInUse() {
    return !SwitchBlank(TheGlobal->ProjectSwitches[0]) ||
           !SwitchBlank(TheGlobal->ProjectSwitches[1]);
}

bool SingleRecordProject() {
    return TheGlobal->ProjectSwitches[12 - 1] == 'S';
}

bool UserAgrees(unsigned message, int location) {
    return ShowMessageNumber(GetFocus(), message, location, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Reads decimal digits from text[*k]; false when there are none or the
// number leaves the range of an int.
bool ReadNumber(const char* text, size_t* k, int* number) {
    const size_t start = *k;
    long long value = 0;
    for (; text[*k] >= '0' && text[*k] <= '9'; ++*k) {
        value = value * 10 + (text[*k] - '0');
        // Tested after each digit, so value stays far below the limit of a long long however many
        // digits follow.
        if (value > 2147483647LL)
            return false;
    }
    *number = static_cast<int>(value);
    return *k > start;
}

// The 1-based place of c in the code order, found without regard to case.
int CodePosition(char c) {
    const char* order = TheGlobal->CodeOrder;
    const int upper = std::toupper(static_cast<unsigned char>(c));
    // The array's size bounds the search as well, because a full code order may have no
    // terminator.
    for (int k = 0; k < static_cast<int>(sizeof TheGlobal->CodeOrder) && order[k] != '\0'; ++k) {
        if (std::toupper(static_cast<unsigned char>(order[k])) == upper)
            return k + 1;
    }
    return 0;
}
} // namespace

int DataLocationCheck(int location) {
    GlobalRecord* global = TheGlobal;
    if (SingleRecordProject()) {
        if (location < 1 || location > SingleRecordLocationMax)
            return -1;
        // While the layout is not in use, a location beyond the record passes without a question
        // and the record length stays as it is.
        if (location > global->RecordLength && LayoutInUse()) {
            if (!UserAgrees(MsgRecordLengthIncrease, location))
                return -1;
            // Adds 100 spare columns where they fit: 5000 makes the length 5100, but 349950 makes
            // it exactly 349950, as 100 more would pass the maximum.
            global->RecordLength =
                location < SingleRecordLocationMax - 100 ? location + 100 : location;
        }
        return 0;
    }
    // Location 1203 is card 12, column 3; location 1200 has column 0 and is refused.
    const int column = location % 100;
    const int card = location / 100;
    if (column <= 0 || column > global->RecordLength || card < 1 || card > CardMax)
        return -1;
    if (global->CardTypes[card - 1] == 0 && LayoutInUse()) {
        if (!UserAgrees(MsgOptionalCardAdd, location))
            return -1;
        global->CardTypes[card - 1] = 2;
    }
    return 0;
}

// The outputs are written only once the whole text has passed. "+12/B" gives number 12; "/B"
// leaves *number as the caller set it.
int LocationCodeParse(HWND, const char* text, int kind, int* number, int* codePosition) {
    size_t k = 0;
    int n = 0;
    if (kind == LocationOffsetForm) {
        if (text[k] == '+') {
            ++k;
            if (!ReadNumber(text, &k, &n))
                return -1;
        }
    } else if (kind == LocationDataForm) {
        if (!ReadNumber(text, &k, &n) || DataLocationCheck(n) != 0)
            return -1;
    } else {
        return -1;
    }
    // Exactly one character may follow the slash. The tests run left to right and stop at a
    // terminator, so nothing behind it is read.
    if (text[k] != '/' || text[k + 1] == '\0' || text[k + 2] != '\0')
        return -1;
    const int position = CodePosition(text[k + 1]);
    if (position == 0)
        return -1;
    if (n > 0)
        *number = n;
    *codePosition = position;
    return 0;
}

int LocationCodeText(HWND, int kind, int number, int codePosition, char* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    // The text is built with a "?" as its last character, which a valid code position then
    // replaces. Number 12, position 2 and an order starting "AB" give "12/B" in the data form.
    char text[24];
    if (number > 0)
        std::snprintf(text, sizeof text, kind == LocationOffsetForm ? "+%i/?" : "%i/?", number);
    else
        std::strcpy(text, kind == LocationOffsetForm ? "/?" : "?/?");
    const size_t length = std::strlen(text);
    const char* order = TheGlobal->CodeOrder;
    if (codePosition > 0 &&
        codePosition <= static_cast<int>(strnlen(order, sizeof TheGlobal->CodeOrder)))
        text[length - 1] = order[codePosition - 1];
    // A small buffer cuts the text, and the length returned is that of the part kept.
    const size_t keep = std::min(length, static_cast<size_t>(size - 1));
    std::memcpy(out, text, keep);
    out[keep] = '\0';
    return static_cast<int>(keep);
}
