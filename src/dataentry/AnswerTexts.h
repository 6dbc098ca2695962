// A record's answers as text: substitution of [entry] references in
// question and response texts, value texts, listing texts, the answer
// controls, and a few questions about answers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "dataentry/DataWindowRecord.h"

// Replaces [name], [SERIAL] and [THISQUESTION] in the text.  List mode 1
// gives only the values, joined by " - ".  The output is always
// terminated and cut to its size.  0.
int SubstituteText(HWND owner, DataWindowRecord* record, const char* text, int listMode,
                   char* output, int size);
// As SubstituteText (list mode 0) with every value handed to `place`
// first, together with the text put out before it; place may change the
// value for its place in the text, or refuse it by returning false.  False
// when any value was refused.
using SubstitutePlace = bool (*)(const std::string& before, std::string* value);
bool SubstituteTextPlaced(HWND owner, DataWindowRecord* record, const char* text,
                          SubstitutePlace place, std::string* output);
// 0 done, 1 no value yet ("?"), -1 no record open or a display-only entry.
int EntryValueText(HWND owner, DataWindowRecord* record, const EntryRecord* entry, char* output,
                   int size);
// 1 when the response links to a text or verbatim entry (output: its
// name), else 0 (output: the response text, empty when unreadable).
int ResponseTextOrLink(HWND owner, DataWindowRecord* record, const EntryRecord* entry, int code,
                       char* output, int size);
// The verbatim answer as 8-bit text (at most 5,001 bytes); its length.
int EntryVerbatimText(HWND owner, DataWindowRecord* record, const EntryRecord* entry, char* output);
// The verbatim answer as held: 16-bit characters, at most 5,000 of them.
std::wstring EntryVerbatimWide(DataWindowRecord* record, const EntryRecord& entry);
// The current entry's answer for listings, from the values buffer or the
// stored copy kept for verification: 1 an answer, 0 none.  output holds
// 5,001 bytes.
int AnswerListingText(HWND owner, DataWindowRecord* record, int fromStored, char* output);
// Puts the current entry's value into its answer controls and echo line.
void ShowEntryAnswer(HWND owner, DataWindowRecord* record);
int IsEntryEmpty(HWND owner, DataWindowRecord* record, const EntryRecord* entry);
double PercentComplete(HWND owner, DataWindowRecord* record, const char* name);
int ResponseCodeByText(HWND owner, DataWindowRecord* record, int index, int skipFirst,
                       const char* text);
// A date (yyyymmdd) in the user's long date form and a time (hhmmss) in
// 24-hour form with seconds.
std::string AnswerDateText(int32_t value);
std::string AnswerTimeText(int32_t value);
