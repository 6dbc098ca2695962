// The partial file: records of interviews stopped to be finished later and
// of respondents who asked to be called back.  The file is a row of equal
// slots of one record's text each (RecordTextLength bytes); a finished
// record's slot is overwritten with blank lines, so its serial reads as 0.
//
// Its serial index (hglbSerialPart, PartSerialCount elements of room for
// PartSerialCapacity) lists the file's records in descending serial order,
// no serial twice.  Elements with serial -1 are placeholders for slots that
// were busy when scanned: they keep their places, are skipped when the
// order is compared, and are read again by the next scan.  PartSlotsScanned
// says how many slots from the file's start the index covers, so that a
// scan reads only what the file gained since the last one.  Each element
// found by a scan carries the key of its record's first telephone number
// in its spare slot, so that a partial record can be found by the number.
//
// The open, close, lock and unlock operations and SerialScanPart and
// SerialRemovePart are declared with the other telephone operations.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "dataentry/DataWindowRecord.h"

// Room for at least 100 more elements: 0, or -1 after message 102 (the
// index stays as it was).
int SerialAddPart(HWND window, DataWindowRecord* record);
// Inserts CurrentRecord (file kind 2) in order: 0 inserted, 1 its serial is
// there already (nothing done), -1 no room.  A negative serial is appended.
int SerialInsertPart(HWND window, DataWindowRecord* record);
// A copy of the index's elements in their order.
std::vector<SerialElement> PartElementsCopy(const DataWindowRecord* record);
