// The start box (DATASTARTBOX, and DATASTARTBOXS for a job with a sample):
// where each interview of input mode begins.  Its counts and its serial
// edit's filter are plain functions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "dataentry/DataWindowRecord.h"
#include "project/QuotaLine.h"
#include "telephone/Appointments.h"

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

// The quota to-do table of the sample points: QuotaCells holds, per
// response code of each sample point's entry (the point's codes from
// SampleQuotaCells[p]), the interviews the cell still wants.
// QuotaToDoLayout sizes it, reallocating only when the size changed: false
// when memory is short (the table is then empty).  QuotaToDoCount adds the
// quota lines (TARGET lines count, TARGET and NONE lines tie their point to
// quotas) and sets each point's "to do" and "current" totals under its
// chosen code ("{any}": the sums over the point's codes).
bool QuotaToDoLayout(DataWindowRecord* record);
void QuotaToDoCount(DataWindowRecord* record, const QuotaLine* lines, int count);
// The quota check of one sample point before a sample or a dialler's call
// is taken: 0 go on, MsgQuotaFull (refused) or MsgQuotaInProgress (ask).
unsigned QuotaCheckVerdict(int toDo, int current);

// One row of the start box's appointment list, column by column, with its
// image (0-6).
struct AppointmentRow {
    std::string Serial, When, Priority, Comment, Who;
    int Image = 0;
};
AppointmentRow StartAppointmentRow(HWND owner, DataWindowRecord* record,
                                   const MyAppointment& item, const SYSTEMTIME& now);
// Whole minutes as the list shows them: "=", "%d mins", "%d hours", "%d days".
std::string AppointmentMinutesText(int64_t minutes);

// The serial is on the data file as this station's serial index knows it.
bool SerialInDataFile(HWND dialog, DataWindowRecord* record, int64_t serial);
// The serial index made again from the data file when the file's size is
// not the one last scanned (another station has written since).
void SerialIndexRefresh(HWND dialog, DataWindowRecord* record);
