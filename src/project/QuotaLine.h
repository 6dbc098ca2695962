// The quota lines of a data-entry job in memory: one per line of the quota
// file, in file order, kept in the input settings record.  QuotaLines points
// at a QuotaStore that the quota file's reader fills (the lines, and the text
// as it was read so that a rewrite can put back what no line was taken
// from); QuotaLineCount counts the lines.  The quota checks of a record read
// and change the lines; QuotaLinesFree drops the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "project/InputFile.h"

enum QuotaLineState : int32_t {
    QuotaOff = 0,    // not in use
    QuotaAll = 1,    // accept all, counted without a target
    QuotaTarget = 2, // counted against Wanted
    QuotaNone = 3,   // ineligible
};

struct QuotaLine {
    int32_t Wanted;          // MissingInt32 when the field is empty
    int32_t Saved;           // the four counts read an empty field as 0
    int32_t Rejected;
    int32_t Finished;        // interviews past a finishing check point, not yet saved
    int32_t Progress;        // interviews past an earlier check point
    int32_t FinishedPercent; // share of Finished expected to complete, 0..999
    int32_t ProgressPercent; // share of Progress expected to complete, 0..999
    int32_t Entry;           // directory index of the entry; negative when not in the project
    int32_t Code;            // response code
    int32_t State;           // QuotaLineState
    char EntryName[31];
    char Text[501];
};

// What QuotaLines points at.
struct QuotaStore {
    std::vector<QuotaLine> Lines;
    std::string Text;  // the file's text as read
    size_t Unread = 0; // offset of its first byte that no line was taken from
    // False when the reader left part of the text out or could not keep it
    // as it stands (a missing header, a faulty line or field, an unended
    // last line): such a file is not written over.
    bool Whole = true;
};

inline QuotaStore* QuotaStoreOf(InputSettingsRecord* input) {
    return static_cast<QuotaStore*>(input->QuotaLines);
}
// The lines of the last read (QuotaLineCount of them), or null.
QuotaLine* QuotaLinesOf(InputSettingsRecord* input);
// Installs the lines as the job's quota lines, in place of any before.
// -1 when memory is short.
int QuotaLinesSet(InputSettingsRecord* input, std::vector<QuotaLine> lines);
void QuotaLinesFree(InputSettingsRecord* input);

// The interviews a line expects: Saved + (Progress % x Progress +
// Finished % x Finished) / 100, in 64 bits, a missing count taken as 0.
int64_t QuotaExpectedTotal(const QuotaLine& line);
