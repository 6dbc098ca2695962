// The record image: the current respondent's record laid out as the data
// file stores it, one column per position from 1 (position 0 is never
// used).  Character data keeps one byte per column, a blank being empty;
// column-binary data keeps one punch code per column, 0 being empty.  In
// the card layout card n occupies image columns n x 100 + 1 on.
//
// Encoding runs before every save and decoding after every read; both walk
// the entry table once and touch only the columns of the entries' data
// locations, so a record of 350,000 columns costs time in proportion to its
// columns.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// Fills the record image from the values buffer.  Every one of the image's
// ImageLength columns is cleared first, so nothing of an earlier record is
// saved with this one.
void EncodeRecord(HWND window, DataWindowRecord* record);
// Fills the values buffer from the record image; the caller clears the
// values first (ClearRecordValues).  A faulty number field beeps unless
// BulkUpdate is set.
void DecodeRecord(HWND window, DataWindowRecord* record);
// count image columns from the first as characters (column-binary columns
// through the punch-to-character table), then NUL.
void CopyRecordColumns(const DataWindowRecord* record, int first, char* text, int count);
// Every column of the image empty.
void ClearRecordImage(DataWindowRecord* record);
