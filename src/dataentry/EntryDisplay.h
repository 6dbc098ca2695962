// Showing one entry in the data window: the entries list, the move to a
// line (walk, definition, texts, own routing), the response pool with its
// response conditions and the answer controls of each value type.
#pragma once

#include <windows.h>

#include <string>

#include "dataentry/DataWindowRecord.h"
#include "project/EntryDirectory.h"

// Raises the record's text-update depth while the program changes
// controls, so that their change notifications are ignored.
struct TextUpdate {
    explicit TextUpdate(DataWindowRecord* record) : record_(record) { ++record_->TextUpdateDepth; }
    ~TextUpdate() { --record_->TextUpdateDepth; }
    TextUpdate(const TextUpdate&) = delete;
    TextUpdate& operator=(const TextUpdate&) = delete;
    DataWindowRecord* record_;
};

// The value of the entries list's end line.
constexpr int EndListLine = 32001;

// Rebuilds the entries list box and the scope (WalkCount).
void FillEntriesList(HWND owner, DataWindowRecord* record);
// What decides which entries the list shows (view options, the mode's
// system lines), as one number: the list is filled again when it changes.
int ListingKey(const DataWindowRecord* record);
// Moves to a line of the entries list: 0 shown, 1 the end line was reached
// (the end of the questionnaire is shown), -1 no record open or the
// definition could not be read.
int ShowEntry(HWND owner, DataWindowRecord* record, int line);
// The pdsAll index of an entries-list line, or EndListLine for the end line.
int LineValue(const DataWindowRecord* record, int line);
// The first entries-list line whose entry lies at or after a pdsAll index
// (the end line when none does).
int LineOfIndex(const DataWindowRecord* record, int index);
// Builds the current entry's response pool from its loaded definition:
// labels ("---" and a letter for hidden responses), shown texts, exclusive
// and fixed flags, the fallback of a missing answer; a hidden response that
// held the answer is taken out of it (message 472).
int ApplyResponseConditions(HWND owner, DataWindowRecord* record, const EntryHeader& header);
// Shows the controls of the current value type and fills the response
// list; keepSelection keeps the chosen responses of a coded list.
void SetUpAnswerControls(HWND owner, DataWindowRecord* record, int keepSelection);
// Empties a date or time picker.  A time structure goes with GDT_NONE:
// some pickers refuse to clear without one and keep the date they hold.
void ClearPicker(HWND picker);
// Shows a verbatim answer in the echo pane, cut to 200 characters and "...".
void EchoWideAnswer(DataWindowRecord* record, const wchar_t* text);
// Empties the history of input: each record starts with none.
void ClearHistoryLines(DataWindowRecord* record);
// The pool text of a response (1-based): its label and its shown text.
const char* ResponseLabel(const DataWindowRecord* record, int response);
const char* ResponseShownText(const DataWindowRecord* record, int response);

// A line of the list of entries: the entry's name, with its seconds once
// the record has an end status ("{end}" for the end line), and the state
// that colours it.
std::string NameListItemText(const DataWindowRecord* record, int item, int* state);
// The system colours (background, text) of a line of the list of entries.
struct NameListColours {
    int Background;
    int Text;
};
NameListColours NameListColoursFor(int state, bool selected);
