// Two safety nets for shared data, both kept under the machine's program
// data folder: the input activity log, in which the data window and the
// telephone work note what happens, and the record backup, which keeps a
// copy of saved records (and their verbatim answers) per study outside the
// project folder.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// Notes one event in the input activity log of the current data window:
// "yy/MM/dd HH:mm:ss [kind] text".  Nothing is written (and 0 returned)
// when there is no data window or it has logged off from the dialler link.
// 0, or -1 after a box.
int InputLogLine(const char* text, const char* kind);

// Record backup kinds.
constexpr int BackupDataFile = 1;    // "Main.asc", "Main Verbatim.csv"
constexpr int BackupPartialFile = 2; // "Appt.asc", "Appt Verbatim.csv"

// Appends the current record (and with verbatims 1 its verbatim answers)
// to the study's backup files.  Only character data of a project with a
// study name are backed up.  0, or -1 (after a box when a file failed).
int BackupRecord(HWND owner, DataWindowRecord* record, int kind, int verbatims);
