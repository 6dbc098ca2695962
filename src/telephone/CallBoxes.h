// The boxes of a call: the call history box and what it shares with the
// appointment box (the history rows, the completed share, the comment
// edits).  DialogHistory and DialogAppointment are declared with the other
// telephone operations.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dataentry/DataWindowRecord.h"

struct CallHistoryRow {
    std::string Called; // the day's name, the long date and the time, or "unknown"
    std::string Result;
};
// The rows of the history, oldest call first; a slot without a result
// text or code is left out.
std::vector<CallHistoryRow> CallHistoryRows(HWND owner, DataWindowRecord* record);
// "dddd  long date  HH:mm" in the user's locale; the time only when above
// 0; "unknown" without a date.
std::string CallDayText(int32_t date, int32_t time);
// The time of day, 24-hour, without seconds, in the user's locale.
std::string ClockText(const SYSTEMTIME& at);
// "nn% completed" at the entry named in ZZZLQN; empty when there is none
// or the share is 0.
std::string CompletedText(HWND owner, DataWindowRecord* record);
// The comment edits IDD_SHORT and IDD_LONG from ZZZCOM and ZZZDET (limited
// to their widths, disabled when missing), and back.
void CommentEditsShow(HWND dialog, DataWindowRecord* record);
void CommentEditsStore(HWND dialog, DataWindowRecord* record);
