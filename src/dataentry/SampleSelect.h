// Choosing the next sample record to call in a telephone job with a sample.
//
// Among the samples that match the interviewer's sample point selections and
// are still open, the least-called ones are preferred; a random run and a
// random order of trying make stations that start together take different
// samples first; the sample index entry lock guarantees that one sample goes
// to one station only.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "dataentry/DataWindowRecord.h"

// Chooses, locks and reads the next sample record.  startBox is the
// interviewer's start box: its counters IDDS_SAMPLETOTAL, IDDS_SAMPLELEFT
// and IDDS_SAMPLEFRESH (resources/Zrpa.h) are set; null shows none.
// Quota-tied sample points read record->QuotaCells as QuotaCellCount
// int32 counts still wanted (above 0: the cell is open).
// 0: the chosen record is current (record->CurrentSample, CurrentRecord),
//    its sample index entry is held ("Index locked"), its record is in the
//    record image and its telephone numbers are in the dial slots.
// -1: no open sample matches (message 454 shown), or every open matching
//    sample is held by other stations.
int SelectSampleRecord(HWND startBox, DataWindowRecord* record);

// One attempt's batch (attempt 1, 2, ...: 5 wanted per attempt, at most 20)
// over the open matching samples given by their tries levels (0..10) in
// sample order; the result holds places in that list.  The least-tried
// levels that stay below the batch size go in whole; the rest is a run of
// the following levels' samples that begins at runStart(candidates) and
// wraps around.
std::vector<int> SampleBatchOf(const std::vector<int>& tries, int attempt,
                               const std::function<int(int)>& runStart);
