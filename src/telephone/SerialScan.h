// The serial scan of the main data file: one pass in chunks, each read
// under a byte-range lock, that rebuilds the serial index and writes a
// report of faulty, duplicate and missing cards and serials and of the
// space left wasted by rewritten records.  SerialScanMain is declared with
// the other telephone operations.
//
// Lines: a line runs to its first CR or LF; its end is any number of CRs
// and at most one LF, so CR CR LF reads as CR LF.  A line that does not end
// inside its chunk is read again from the next chunk's start; a chunk
// always holds at least one whole record.
//
// The index is built in one go (sorted once when the file is out of serial
// order); a later record with a serial already seen takes the earlier one's
// place, and the report says so at the place in the file where it happened.
// After a scan that read the whole file, the earlier copy's lines are added
// to the recovery file beside the data file (SerialRecoveryPath) and the
// copy is blanked in the data file; one that another station holds locked
// is left for a later scan.  The report names the recovery file or says
// why the copy was left.
//
// SerialScanRead is the same pass read only, for the listings of the
// records on file: it hands back what the index would hold and changes
// neither the file, nor the window's index, nor any report.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "dataentry/DataWindowRecord.h"

// The recovery file of a data file: its name with " Recovered" before the
// extension ("Demo.asc" gives "Demo Recovered.asc").
std::string SerialRecoveryPath(const char* dataPath);
// Bytes of one chunk for the record: 350,002, or one record's text with
// its line end when that is longer.
int64_t SerialScanChunkSize(const DataWindowRecord* record);
// The report is worth keeping: problems found, or with mode 2 more than
// 100 records and at least 50 % waste, with another mode more than 10
// records and at least 33.3 %.
bool SerialReportWorthKeeping(int mode, bool problems, int64_t records, double wastePercent);
