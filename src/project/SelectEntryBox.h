// The select-entry box "LISTBOX": the operator picks one entry of the open
// project from a list filtered by entry kind and value type.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The names the box offers for the kind letters, in directory order: g
// grids, q questions, v variables, f filters; s, m, w, i, c the value types
// 1 to 5 of questions and variables.  The elements of a single grid (with
// s) or a multi grid (with m) come before the grid, as the grid's name,
// "%" and a letter from "a".
std::vector<std::string> SelectEntryOffers(const char* kinds);

// Shows the box with the caption: the chosen entry's directory index, -1
// when cancelled, or the negative result of the name search when the chosen
// name is not in the directory (after the engine's "not found" box).  The
// chosen name goes to `chosen` (31 characters) when one is given.
int SelectEntryBox(HWND window, const char* caption, const char* kinds, char* chosen);

INT_PTR CALLBACK DialogSelectEntry(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
