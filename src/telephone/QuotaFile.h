// The quota file: one shared CSV text of quota cells that every station
// reads, changes and writes back under a lock of its first 1,000 bytes.
//
//   Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,Progress,Progress
//   % TARGET,"Q1",2,"Women",100,37,4,2,80,5,50
//
// A change is QuotaFileLock, QuotaFileRead (flag 0), the change,
// QuotaFileWrite, QuotaLinesFree, QuotaFileUnlock; a look only is
// QuotaFileLock and QuotaFileRead with the unlock flag.
//
// The reader stops at the first faulty line; the writer puts that line and
// everything after it back unchanged after the lines it read, and rewrites
// the file in one write, so that a station stopped at any moment leaves the
// old text or the new one.
#pragma once

#include <windows.h>

#include <cstdint>

struct InputSettingsRecord;

enum QuotaState : int32_t {
    QuotaOff = 0,
    QuotaAll = 1,
    QuotaTarget = 2,
    QuotaNone = 3,
};

struct QuotaLine {
    int32_t Wanted; // MissingInt32 when the field is empty
    int32_t Saved;  // the four counts read an empty field as 0
    int32_t Rejected;
    int32_t Finished;
    int32_t Progress;
    int32_t FinishedPercent; // 0..999
    int32_t ProgressPercent; // 0..999
    int32_t Entry;           // entry-directory index
    int32_t Code;            // response code
    int32_t State;           // QuotaState
    char EntryName[31];
    char Text[501];
};

// The lines of the last read (QuotaLineCount of them), or null.
QuotaLine* QuotaLinesOf(InputSettingsRecord* quota);
void QuotaLinesFree(InputSettingsRecord* quota);

// Saved + (Progress % x Progress + Finished % x Finished) / 100, in 64 bits.
int64_t QuotaExpectedTotal(const QuotaLine& line);
