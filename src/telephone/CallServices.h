// The few data-window services the call boxes use that the data window
// itself shows elsewhere: the record's answers so far in a box's answer
// list, a coded entry's responses in a list box, the text of a call result
// and a fresh layout of the data window.  Kept together so that each has
// one place to change.
#pragma once

#include <windows.h>

#include <string>

#include "dataentry/DataWindowRecord.h"

// Fills the box's list IDDE_ENDANSWERS (1252) with one line per answered
// entry: "name<TAB>answer"; telephone numbers read "NOT SHOWN" while
// numbers are hidden.
void RetrievedAnswersShow(HWND dialog, DataWindowRecord* record);
// The response texts of the coded entry at pdsAll[index] into the list
// box (from the second response with skipFirst); the number added.
int ResponseListFill(HWND owner, DataWindowRecord* record, int index, int skipFirst, HWND list);
// The text of response `code` of a coded entry; empty when there is none.
std::string ResponseCodeText(HWND owner, DataWindowRecord* record, const EntryRecord& entry,
                             int code);
// Lays the data window out again (its panes follow the dialler's state).
void DataWindowRelayout(DataWindowRecord* record);
