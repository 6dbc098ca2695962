// The start box (DATASTARTBOX, and DATASTARTBOXS for a job with a sample):
// where each interview of input mode begins.  Its counts and its serial
// edit's filter are plain functions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "dataentry/DataWindowRecord.h"

INT_PTR CALLBACK DataStart(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Recounts the sample counts of the open start box; 0.
int StartListRefresh(HWND dialog, DataWindowRecord* record, int refresh);
// Fills a sample-point selector with "{any}" and the point's response
// texts and selects the kept choice: 0, or -1 when the point has no entry.
int SamplePointComboFill(HWND dialog, DataWindowRecord* record, HWND combo, int point);

// The samples fitting the sample-point choices (0 any), and of them those
// still open and those open and never tried.
struct SampleCounts {
    int64_t Total = 0, Left = 0, Fresh = 0;
};
// One pass over the status area; codes of sample i's points come from its
// fixed record.  Null fixed area: every sample fits.
SampleCounts SampleCountsFor(const DataWindowRecord* record, const int choices[SamplePointMax]);

// The serial edit's text made a whole number: cut before the first
// character that cannot belong to one, and to `width` digits (15 when
// the width is not above 0).  *cut is set when anything was cut.
std::string SerialEditFilter(const std::string& text, int width, bool* cut);
