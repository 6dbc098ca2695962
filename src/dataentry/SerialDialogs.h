// The data window's dialogs on serial numbers and on the list of records:
// which questionnaire next (DATANEXTBOX), a new serial for the current
// record (DATACHANGEBOX), the serial and telephone number of a new
// telephone record (DATANEWSERIAL) and the list of records by a condition
// (DATAFILTERBOX).  Each keeps the data window record as its window data.
#pragma once

#include <windows.h>

#include <cstdint>

#include "dataentry/DataWindowRecord.h"

// The modal dialogs; their results as their procedures end them.
int DataNextBox(HWND window, DataWindowRecord* record);
int DataChangeBox(HWND window, DataWindowRecord* record);
int DataNewSerialBox(HWND window, DataWindowRecord* record);
int DataFilterBox(HWND window, DataWindowRecord* record);

INT_PTR CALLBACK DialogNextSerial(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogChangeSerial(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogNewSerial(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogFilterList(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// What OK of DATACHANGEBOX does with the typed serial: -1 the serial is the
// record's own (or the rewrite failed), 0 changed (and, outside input mode
// and an insertion, rewritten), 1 changed in input mode, 2 refused after
// its message (the dialog stays; *suggestion holds the serial to offer, or
// 0 to keep the typed text).
constexpr int ChangeRefused = 2;
int ChangeSerialApply(HWND owner, DataWindowRecord* record, const char* typed,
                      int64_t* suggestion);

// How the list is built from the records that meet a condition.
enum FilterListHow : int { FilterReplace = 1, FilterAdd = 2, FilterTakeOff = 3 };
// Reads every record of the serial index and puts it on or takes it off the
// list by the condition.  0 when records are on the list afterwards (the
// first becomes current), 1 when none is (message 415), -1 when there was
// no condition (message 417) or the pass was stopped (message 427 or 442;
// the first listed record is still made current, or message 415 shown).
int FilterListProduce(HWND owner, DataWindowRecord* record, const char* condition,
                      FilterListHow how);
// Every record back on the list; the current record stays as it is.
void ListEveryRecord(DataWindowRecord* record);
// Every record back on the list; the first becomes current.
void FilterListAll(DataWindowRecord* record);
