// The SETFMT settings table of table runs and the project reset that loads
// it with its defaults.  The rows are string resources 54001-54220, one row
// per resource in fixed columns (src/resources/Setfmt.def).
#pragma once

#include <windows.h>

// Row index of each key, in the table's order.
enum SetfmtRow : int {
#define SETFMT(key, number, text) Setfmt##key = (number)-1,
#include "resources/Setfmt.def"
#undef SETFMT
};

// How a loader of the table reports and reads: the project reset shows a
// box, a table run writes to its log and reads characters in its own text
// form.
struct SetfmtLoadRules {
    void (*Fault)(); // a missing row (loading ends) or a malformed one
    // The value of a character row's default; the setting is the row's
    // number (its index + 1), which decides whether it is a byte setting.
    int (*Character)(int setting, const char* text);
    bool ZeroCharacterIsFault;
};
// Blanks the table, then loads every row from its string resource.
void SetfmtTableLoad(const SetfmtLoadRules& rules);

// Loads every row from its string resource; a missing or malformed row is
// reported (engine message 65, "SETFMT").
void SetfmtLoadDefaults();
// The row of a three-letter key, -1 when no row in use has it.
int SetfmtFind(const char* key);

// Puts the project state back to the state without a project.
int ProjectReset(HWND window);
