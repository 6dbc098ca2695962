// Whole-file operations of the data window: merging another data file of
// the same layout into the open one, and writing a new data file from the
// serial index (compressed, cleaned, or only the listed records).
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// Passes of InsertDataFile.
constexpr int InsertScanPass = 11;
constexpr int InsertCopyPass = 12;
// Scans (11) or copies (12) the records of the insert file named by
// InsertPath; findings go to the data file report.  0 or -1.
int InsertDataFile(HWND window, DataWindowRecord* record, int pass);

// Kinds of WriteNewDataFile.
constexpr int NewDataCompress = 0;
constexpr int NewDataClean = 1;
constexpr int NewDataListed = 2;
// Writes the records of the serial index in serial order to a new file:
// kinds 0 and 1 first move the data file into the Archive folder and read
// from that copy; kind 2 asks for the new file (NewDataPath when a caller
// has chosen it).  0, or -1 (after message 414 when the new file was left
// incomplete).
int WriteNewDataFile(HWND window, DataWindowRecord* record, int kind);

// Tests choose the new file of kind 2 without the dialog: the hook gets the
// proposed path and returns 0 with the chosen one, or -1 for Cancel.
using NewDataFileChooser = int (*)(char* path, int size);
void SetNewDataFileChooser(NewDataFileChooser chooser);
