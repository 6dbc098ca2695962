// The data file and the two files kept beside it: the verbatim file (a CSV
// file of every saved record's open-text answers, UTF-8 with a byte-order
// mark) and the history file (a CSV log of the sessions that opened the
// data file).  Also the per-record answer statistics of the save step.
#pragma once

#include <windows.h>

#include <string>

#include "dataentry/DataWindowRecord.h"

// The header line of every verbatim file, without its line end.
extern const char VerbatimHeaderLine[];
extern const char HistoryHeaderLine[];

// "C:\Survey\Data.asc" -> "C:\Survey\Data Verbatim.csv".
void VerbatimFilePathFor(const char* dataPath, char* out, int size);
// The history file's path: "History" inside the data file's folder
// (created when missing; the data file's own folder when it cannot be),
// the data file's name with the dot of its extension made a blank, then
// " History.csv".  0.
int HistoryFilePath(HWND window, DataWindowRecord* record);

// The text between double quotes, every double quote in it doubled.
std::string CsvQuoted(const std::string& text);

// One verbatim line (with CR LF) of the entry's answer; empty when the
// answer is empty.
std::string VerbatimLine(HWND window, DataWindowRecord* record, const EntryRecord& entry,
                         const char* serial, const char* date, const char* time);
// The same into out: the line's length, 0 (and an empty line) when the
// answer is empty or the line does not fit.
int FormatVerbatimLine(HWND window, DataWindowRecord* record, const EntryRecord* entry,
                       const char* serial, const char* date, const char* time, char* out,
                       int size);
// The answer text of a verbatim entry from the verbatim pool, UTF-8 or in
// the active code page as the verbatim file wants it.
std::string VerbatimAnswer(const DataWindowRecord* record, const EntryRecord& entry, bool utf8);
// The lines of every set verbatim answer of the record appended at the end
// of the verbatim file under its end lock; 0 or -1 (after the boxes).
int AppendVerbatimLines(HWND window, DataWindowRecord* record);

// The local date (user's short date) and time (24-hour, seconds when
// asked) of now.
void LocalDateText(char* out, int size);
void LocalTimeText(char* out, int size, bool seconds);

// Lets the user choose the data file (the project's data file name, or the
// project file's name with the data kind's extension, proposed in the
// project folder), opens it with the files beside it, scans it into the
// serial index and, when it holds records, shows the first listed one in
// view mode.  0, or -1 (cancelled, or nothing left open after a failure).
int OpenDataFile(HWND window, DataWindowRecord* record);
// True when the project switches say the project has a partial file
// (appointments): its data files are written full width.
bool ProjectHasPartialFile();
// True for a data file named "...Partial.xxx": its records are full width.
bool PartialDataPath(const char* path);
int OpenDataFiles(HWND window, DataWindowRecord* record);
int CloseDataFiles(HWND window, DataWindowRecord* record, int flush);
// Appends one history line (CR LF added) under the history end lock.
int HistoryAppendLine(HWND window, DataWindowRecord* record, const std::string& line);

// Answered entries, key strokes and characters of the current record into
// ZZZQWA, ZZZKSN and ZZZKSC.
void CountRecordAnswers(HWND window, DataWindowRecord* record);
