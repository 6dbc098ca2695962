// Moving one record between the record image and a file.  The same line
// format serves the main data file, the partial file, the sample file and
// a new data file: one line per record (one long record) or one line per
// card (card layout), each ended by CR LF, column-binary columns stored as
// two-byte pairs.
//
// A record is rewritten in place when its new text fits its old byte
// range; otherwise it is appended at the end of the file under a lock of
// exactly its bytes and only then is its old range blanked, so a failure
// at any point leaves the record where it was.  A station stopped between
// the append and the blanking leaves the serial in the file twice, both
// copies whole; the serial scan keeps the later copy, the newer one, and
// blanks the older (or, when another station holds the older copy's lock,
// leaves it for a later scan and says so in its report).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dataentry/DataWindowRecord.h"

// File kinds of WriteRecord beyond those of the serial index.
constexpr int FileKindNewData = 21;

// The current record's range read into the record image: 0 found, 1 not
// found or failed, -1 for an unknown kind (message 99).
int ReadRecord(HWND window, DataWindowRecord* record, int fileKind);
// Line buffers that a reader of many records keeps from one record to the
// next.
struct RecordTextBuffers {
    std::string Columns;
    std::vector<uint16_t> Punches;
};
// The record's lines, already read into memory (NUL bytes made blanks),
// into the record image, as ReadRecord reads them from a file: 0 found, 1
// not.  For a file that no other station can change while it is read.
int ReadRecordText(DataWindowRecord* record, const char* text, int length,
                   RecordTextBuffers* buffers);
// The record image written as the current record (kinds 1, 2, 3 and 21);
// with verbatim 1 the verbatim answers are appended to the verbatim file
// first.  0, or -1 when any step failed.
int WriteRecord(HWND window, DataWindowRecord* record, int fileKind, int verbatim);
// WriteNewRecord's answer when the record's serial is on the data file.
constexpr int WriteSerialOnFile = 1;
// A new record (one not yet in any file) appended to the main data file
// as WriteRecord appends it, but only when its serial is not on the file:
// while the lock of the record's bytes at the end of the file is held, the
// serial is looked for in the serial index and in the lines between the
// end of the last serial scan (ScannedDataSize) and the end of the file,
// where another station has appended since.  Two stations can so never
// both store one serial.  0 written, -1 failed, or WriteSerialOnFile:
// nothing is written, not even the verbatim lines, and the current record
// is as it was.  The verbatim lines are appended while the lock is held.
int WriteNewRecord(HWND window, DataWindowRecord* record, int verbatim);
// Called by WriteRecord once a moved record's new copy is whole in the file
// and before its old copy is blanked (null: nothing is called).  Tests stop
// a station at that moment to show what the next scan makes of the pair.
using RecordMovedHook = void (*)(const SerialElement& older, const SerialElement& newer);
void SetRecordMovedHook(RecordMovedHook hook);
// The element's range overwritten with blank lines; 0 or -1.
int WipeRecord(HWND window, DataWindowRecord* record, const SerialElement* element);

// The record's text as the file stores it, into the output buffer, with
// the job number, serial and card numbers put into the image first.
// Returns the length (CR LF included), or -1 when the serial does not fit
// its columns (message 355).
int BuildRecordText(HWND window, DataWindowRecord* record, int fileKind);
// The record's text for the record backup: one full-width line (one per
// card in the card layout) with the job and card numbers, and the serial
// when it fits its columns.  Returns the length, CR LF included.
int BuildBackupText(DataWindowRecord* record);
// After a record's lock is taken: its range must still begin with a line
// of the current serial.  0, or -1 after message 442.
int CheckRecordRange(HWND window, DataWindowRecord* record, const SerialElement* element);
// Takes the current record's lock for a change.  Whenever the lock is
// newly taken the range is checked as above, since another station may
// have moved the record since it was read: 0, or -1 with the lock released.
int LockCurrentRecord(HWND window, DataWindowRecord* record);
