// Data locations: where an answer lies in a record.  In a project with one
// long record per questionnaire a location is the column 1..350,000; in a
// card project it is card * 100 + column (card 1..999, column 1..99).
// A location with a code is written "n/c" (a response's location) or "+n/c"
// (an offset within a grid), c being a letter of the project's code order.
#pragma once

#include <windows.h>

constexpr int SingleRecordLocationMax = 350000;

// 0 when the location fits the project's record layout, -1 when it does not.
// A location just beyond the layout of a project that has data (or fixed
// locations) may be made to fit: the user is asked whether to lengthen the
// record or to add an optional card.
int DataLocationCheck(int location);

enum LocationCodeKind : int {
    LocationOffsetForm = 1, // "+n/c" or "/c"
    LocationDataForm = 2,   // "n/c" with a data location n
};

// Reads a location code.  0 with *number = n (only when n is above 0) and
// *codePosition = the 1-based place of c in the code order; -1 when faulty.
int LocationCodeParse(HWND owner, const char* text, int kind, int* number, int* codePosition);
// Writes "+n/c" (kind 1) or "n/c" (other kinds); "/c" or "?/c" when the
// number is 0 or below; c is '?' when the code position is not above 0.
// Returns the length.
int LocationCodeText(HWND owner, int kind, int number, int codePosition, char* out, int size);
