// The user list: interviewers' numbers and names, kept for a site in the
// file "User Numbers.csv" of the projects folder.  The data window reads it
// when the questionnaire has user entries, asks for the user number with
// USERBOX when it needs one, and lets a new user append a line.
//
// Lines of the file: a user number above 0, a comma and a name (at most 100
// characters kept), the name optionally between double quotes; lines end in
// CR, LF or CR LF and are cut at 256 characters; other lines are ignored.
#pragma once

#include <windows.h>

#include <string>

#include "dataentry/DataWindowRecord.h"

constexpr const char* UserListName = "User Numbers";
constexpr const char* UserListExtension = "csv";
constexpr int UserLineMax = 256;
constexpr int UserNumberTextMax = 32;
constexpr int UserNameEditMax = 50;
constexpr DWORD UserBoxHelpContext = 4102;

// Kinds of control FillUserList fills.
constexpr int UserListBox = 1;
constexpr int UserComboBox = 2;

// The user list file of the projects folder.
std::string UserListPath();

// One line of the file as a user; false for a line that is not useful.
bool UserLineParse(const char* line, int length, UserListItem* item);
// The line the program appends for a user, CR LF included.  A name that a
// CSV reader would split (comma, double quote, blanks at either end) is
// quoted, its own quotes doubled.
std::string UserLineCompose(int number, const char* name);

// Reads the file into lpUsers; always 0 (a missing file leaves the list as
// it was).
int DataGetUserList(HWND window, DataWindowRecord* record);
// The name of the first user with that number, at most size - 1
// characters; 0 (an empty text when not found), or -1 when there is no list.
int UserNameByNumber(HWND window, const DataWindowRecord* record, int number, char* text, int size);
// The number of the first user whose name equals the name in any case; 0.
int UserNumberByName(HWND window, const DataWindowRecord* record, const char* name);
// Fills a list box (kind 1: "number" blank tab "name") or a combo box (kind
// 2: "number" two blanks "name") and selects the current number's item;
// when no item has it the number becomes 0.  0, or -1 without a list.
int FillUserList(HWND window, const DataWindowRecord* record, int kind, int* current, HWND control);
// Appends a user to the file (write access denied to others while it is
// open); 0, or -1 when the file could not be opened or written.
int UserListAppend(HWND window, int number, const char* name);

// Shows USERBOX until the global user number is above 0; 0, or -1 after
// Cancel.
int AskUserNumber(HWND window, DataWindowRecord* record);
INT_PTR CALLBACK DialogUser(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
