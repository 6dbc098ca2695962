// The quota lines of a data-entry job in memory: one per line of the quota
// file, in file order, kept in the input settings record (QuotaLines with
// QuotaLineCount).  The quota file's reader allocates the array with
// std::calloc; QuotaLinesFree drops it.
#pragma once

#include <cstdint>

#include "project/InputFile.h"

enum QuotaLineState : int32_t {
    QuotaOff = 0,    // not in use
    QuotaAll = 1,    // accept all, counted without a target
    QuotaTarget = 2, // counted against Wanted
    QuotaNone = 3,   // ineligible
};

struct QuotaLine {
    int32_t Wanted;
    int32_t Saved;
    int32_t Rejected;
    int32_t Finished;        // interviews past a finishing check point, not yet saved
    int32_t Progress;        // interviews past an earlier check point
    int32_t FinishedPercent; // share of Finished expected to complete
    int32_t ProgressPercent; // share of Progress expected to complete
    int32_t Entry;           // directory index of the entry; negative when not in the project
    int32_t Code;
    int32_t State; // QuotaLineState
    char EntryName[31];
    char Text[501];
};

inline QuotaLine* QuotaLinesOf(InputSettingsRecord* input) {
    return static_cast<QuotaLine*>(input->QuotaLines);
}
void QuotaLinesFree(InputSettingsRecord* input);
// The interviews a line expects: saved plus the weighted share of those in
// progress and finished (integer division).
int QuotaLineExpected(const QuotaLine& line);
