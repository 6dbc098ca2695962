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

// Fills the record image from the values buffer.  A new record starts from
// an empty image (every one of its ImageLength columns), so nothing of an
// earlier record is saved with this one; a record of the main data file
// whose image was kept at its reading starts from that image with the
// columns of every entry reached since (set or skipped) emptied, so the
// columns no entry owns, and those of entries not reached, are written
// back as the file held them.
void EncodeRecord(HWND window, DataWindowRecord* record);
// Keeps the image as the current record's image as read (after a read or a
// write of the main data file).
void KeepImageRead(DataWindowRecord* record);
// Fills the values buffer from the record image; the caller clears the
// values first (ClearRecordValues).  A faulty number field beeps unless
// BulkUpdate is set.
void DecodeRecord(HWND window, DataWindowRecord* record);
// count image columns from the first as characters (column-binary columns
// through the punch-to-character table), then NUL.
void CopyRecordColumns(const DataWindowRecord* record, int first, char* text, int count);
// Every column of the image empty; the image no longer holds the record
// as read.
void ClearRecordImage(DataWindowRecord* record);
