// Listings of the open data file shown to the operator as view files (the
// serial index, the gaps between serials, the answers of records), and the
// lists of answers and response texts that the interviewing dialogs show.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "dataentry/DataWindowRecord.h"

// The texts of the listings of the records on file (in serial order), CR LF
// line ends.
std::string SerialIndexListing(const std::vector<SerialElement>& onFile);
std::string SerialGapsListing(const std::vector<SerialElement>& onFile);
// The records on file, one for each serial, as a read-only pass of the
// serial scan finds them now: the window's own serial index holds only what
// this window has scanned or written (a job that issues its serials scans
// nothing when it opens), and another station may have added records since.
// Nothing of the file or of the index changes.  0, or -1 when the file could
// not be read (reported).
int RecordsOnFile(HWND window, DataWindowRecord* record, std::vector<SerialElement>* onFile);
// The lines of the record in memory: "\r\nSerial number n\r\n" and one line
// per answered entry; hidden telephone numbers and the sample key show
// "NOT SHOWN".
std::string RecordListingText(HWND owner, DataWindowRecord* record);

// Shows a file of the job (a listing, the data file report) in the user's
// view program, or the view window when none is set.
void ShowDataFile(HWND window, const char* path);
// Each writes its listing to a new view file in the project folder and
// shows it.  ListRecords: which 0 the record in memory, 1 every listed
// record, other values every record on file.  0, or -1 when nothing was
// shown.
int ListSerialIndex(HWND window, DataWindowRecord* record);
int ListSerialGaps(HWND window, DataWindowRecord* record);
int ListRecords(HWND window, DataWindowRecord* record, int which);

// The "retrieved serial information" lines of the current record ("name
// \t value"), and the line to select (the first TELNUM entry's, else 0).
std::vector<std::wstring> RetrievedSerialLines(HWND owner, DataWindowRecord* record,
                                               int* selected);
// Fills the dialog's list 1252 with those lines.
void ShowRetrievedSerialInfo(HWND dialog, DataWindowRecord* record);
// The response texts of the entry record at index into the list box (from
// the second response with skipFirst); the number of texts added.
int FillResponseList(HWND owner, DataWindowRecord* record, int index, int skipFirst, HWND list);
// The text of response `code` of a single- or multi-coded entry, from its
// definition; empty when there is none.
std::string ResponseCodeText(HWND owner, DataWindowRecord* record, const EntryRecord& entry,
                             int code);
// 1 with the text (at most 30 characters) of the call result code in
// ZZZSR0, else 0 with an empty text.
int CallResultText(HWND owner, DataWindowRecord* record, int code, char* text);
