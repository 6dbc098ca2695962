// Steps that the data window's commands share: the typing guard, leaving
// and ending the record, the title tag, opening the first listed record.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

void DataPost(HWND window, int command);
bool DataTypingPending(const DataWindowRecord* record);
void DataTypingClear(DataWindowRecord* record);
// Characters typed towards a code, or a pending sign: the command beeps,
// the typing goes, and (returning true) the command stops.
bool DataTypingGuard(DataWindowRecord* record);
// True when the current list item is an entry (not the end line).
bool DataOnRealEntry(const DataWindowRecord* record);
void DataShowAgain(HWND window, DataWindowRecord* record);
// Leaving the record before serial movement, update, verify, tests and
// additions: true when the record may be left (its answer stored, saved
// when changed, its lock released).
bool DataLeaveRecord(HWND window, DataWindowRecord* record);
// Ending the record (needsDataFile: message 437 without a data file).
bool DataEndRecord(HWND window, DataWindowRecord* record, int needsDataFile = 1);
// Before a jump: typing beeps and goes, the move reason is set and the
// answer on screen stored; false (the entry shown again) when refused.
bool DataStoreBeforeMove(HWND window, DataWindowRecord* record, int reason);
// The window title's tag after a change of data file or mode.
void DataTitleTag(HWND window, const DataWindowRecord* record);
// The record on screen goes; the names list shows no entry.
void DataRecordClosed(HWND window, DataWindowRecord* record);
// The k-th listed record (from 1) opened afresh; false when there is none.
bool DataOpenListed(HWND window, DataWindowRecord* record, int k);
// The serial dialog's choice opened; false when none was chosen.
bool DataOpenChosen(HWND window, DataWindowRecord* record);
// The mode that list movement restores: update stays update, else view.
int DataListMode(const DataWindowRecord* record);
// Sets the view options that go with the paper or the CAPI layout; a paper
// test also turns the toolbar and the menu on.
void DataLayoutViewOptions(DataWindowRecord* record, bool paper, bool test);

// The next element on the list from `from` (exclusive) in the direction
// step (+1 or -1); -1 when there is none.
int NextListedElement(const SerialElement* elements, int count, int from, int step);
// The question that leaving a data file asks after records were written to
// it: MsgCompactPartial for "...Partial.xxx", MsgBuildSampleIndex for
// "...Sample.xxx" (compared with case), else 0.
int ExitDataQuestion(const char* path);
// Deletes the listed records that can be locked; the number left listed.
int DeleteListedRecords(HWND window, DataWindowRecord* record);

// Commands on whole files, the list, records, listings, views and tests.
void OpenFileCommand(HWND window, DataWindowRecord* record);
void DataScanCommand(HWND window, DataWindowRecord* record);
void InsertCommand(HWND window, DataWindowRecord* record);
void CsvCommand(HWND window, DataWindowRecord* record, bool in);
void SortCompactCommand(HWND window, DataWindowRecord* record, int kind);
void SampleBuildCommand(HWND window, DataWindowRecord* record);
// True when the window stays open for the compaction or the sample index.
bool ExitQuestions(HWND window, DataWindowRecord* record);
void MoveAlongList(HWND window, DataWindowRecord* record, bool forward);
void RemoveFromListCommand(HWND window, DataWindowRecord* record);
void ListWholeCommand(HWND window, DataWindowRecord* record);
void MakeListCommand(HWND window, DataWindowRecord* record);
void OutputListCommand(HWND window, DataWindowRecord* record);
void DeleteListCommand(HWND window, DataWindowRecord* record);
void ChangeSerialCommand(HWND window, DataWindowRecord* record);
void DeleteRecordCommand(HWND window, DataWindowRecord* record);
void ListRecordsCommand(HWND window, DataWindowRecord* record, int which);
void SingleEntryCommand(HWND window);
void ProjectsFolderCommand(HWND window);
void HelpCommand(HWND window, bool contents);
void AboutCommand(HWND window);
void TestCaiKindCommand(HWND window, DataWindowRecord* record, int type);
void TestPaperCommand(HWND window, DataWindowRecord* record);
void TestCaiCommand(HWND window, DataWindowRecord* record);
