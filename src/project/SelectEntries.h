// The select entries worksheet: criteria over the entries of the directory
// that select, add to or remove from the entry list's selection.  The
// criteria are kept for the rest of the run.
#pragma once

#include <windows.h>

#include <vector>

#include "project/EntryDirectory.h"

struct SelectCriteria {
    int DirectReferences;
    int IndirectReferences; // no control sets it
    char ReferredName[31];
    int ReferredIsGrid;
    int Grids, Questions, Filters, Variables, Random;
    int ValueTypes[9]; // single .. time
    int SearchEntryTexts, SearchResponseTexts, SearchOtherTexts;
    char SearchText[101];
    char NameBegins[31];
    char NameContains[31];
    char NameEnds[31];
};

enum SelectMode : int { SelectReplace = 0, SelectAdd = 1, SelectRemove = 2 };

// The criteria kept for the run; defaults on first use.
SelectCriteria& SelectEntriesCriteria();
void SelectCriteriaDefaults(SelectCriteria* criteria, int balwent);

// The kind, value type and name tests of one entry.
bool SelectKindAndName(const SelectCriteria& criteria, const EntryHeader& header);
// The reference and text criteria (1 met, 0 not), reading the entry.
int SelectEntriesApply(HWND owner, const EntryHeader* header);
int SelectEntriesApplyWith(HWND owner, const SelectCriteria& criteria, const EntryHeader* header);
// Applies the criteria to every entry: `selected` (one flag per entry) is
// changed as the mode says.
void SelectEntriesRun(HWND owner, const SelectCriteria& criteria, int mode,
                      std::vector<char>* selected);

// Runs the kept criteria over every entry and sets the entry list's rows
// that change, in one pass (the end row stays as it was).
void SelectEntriesToList(HWND window, int mode);

int SelectEntriesOpen(HWND window);
INT_PTR CALLBACK DialogSelectEntries(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
