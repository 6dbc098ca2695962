// Byte-range locks of the record store.  Several stations write into one
// data file, verbatim file and history file at once; every change is made
// under a non-blocking LockFile of exactly the bytes that change, and every
// lock has its own retry schedule.  Waiting is done by sleeping on the one
// thread between attempts, never inside the system.
//
//   lock                          file       range                          attempts
//   record lock                   data       start..end of the record       6, sleeps 200..1000 ms
//   record lock, re-aimed         data       same length at the file's end  6, no message at the
//   end open-ended range (scans)      data       200,000 bytes from the start   6 append lock data
//   the text's length at the end   6, re-aimed, end-checked header lock                   verbatim
//   bytes 0..9,999                 1 end lock                      verbatim   10,000 bytes (at
//   least) at end 6, re-aimed, end-checked end lock                      history    1,000 bytes at
//   the end         5, sleeps 50..200 ms
//
// The partial file's locks belong to the telephone services; a sample-file
// record only carries its locked flag.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

constexpr int OpenEndedLockLength = 200000;
constexpr int VerbatimHeaderLockLength = 10000;
constexpr int VerbatimEndLockLength = 10000;
constexpr int HistoryEndLockLength = 1000;

// Every wait between two attempts goes through this hook (null restores
// Sleep), so that tests can follow the schedule without waiting for it.
using LockSleepHook = void (*)(DWORD milliseconds);
void SetLockSleepHook(LockSleepHook hook);
// One wait between two lock attempts, through the hook.
void LockWait(DWORD milliseconds);

// Locks the element's record: 0 locked or nothing to lock, -1 failed.  An
// element that is locked already or has no bytes (end 0 or less) is left
// alone.  By file kind: 1 the data file's record lock (re-aimed at the end
// of the file after each sleep when asked, moving the element); 2 the
// partial file's lock through the telephone services; 3 the flag only; 12
// nothing.  The lock pane shows "Main locked" or "Partial locked".
int LockDataRecord(HWND window, DataWindowRecord* record, SerialElement* element, int reaim);
// Releases the element's lock: 0 or -1.  An element that is not locked is
// left alone and the lock pane keeps its text.
int UnlockDataRecord(HWND window, DataWindowRecord* record, SerialElement* element);
// The data file's lock of start..end (end 0: 200,000 bytes from start).
// With reaim the range moves to the file's end after each sleep and
// CurrentRecord's start and end follow it.
int MainLockRange(HWND window, DataWindowRecord* record, int start, int end, int reaim);
int MainUnlockRange(HWND window, DataWindowRecord* record, int start, int end);
// A lock of length bytes of any file at *start on the record lock's
// schedule, without a message: 0 locked, -1 not.  With append the range
// moves to the file's end after each sleep, and a grant is kept only while
// the range still starts at the end (*start tells where it was granted).
int LockRangeScheduled(HANDLE file, int64_t* start, int64_t length, int append);
// Reserves length bytes at the end of the data file for an append: the
// range is re-aimed at the end before every attempt, and once granted the
// end is read again, so that bytes another station has just appended are
// never overwritten.  0 with the locked start, or -1 without a message
// (the caller reopens the file and asks the operator).
int MainLockAppend(HWND window, DataWindowRecord* record, int length, int* start);

// The same reservation at the end of the sample file.
int SampleLockAppend(HWND window, DataWindowRecord* record, int length, int* start);
int SampleUnlockRange(HWND window, DataWindowRecord* record, int start, int length);

// The verbatim file's header lock, one attempt; 0 or -1 without a message.
int VerbatimLockHeader(HWND window, DataWindowRecord* record);
// The verbatim file's end lock for an append of length bytes (at least
// 10,000 bytes are locked); 0 with the position, or -1 without a message.
int VerbatimLockEnd(HWND window, DataWindowRecord* record, int length, int* position);
// Releases the end lock taken at the position (0: the header lock).
int VerbatimUnlockEnd(HWND window, DataWindowRecord* record, int position, int length = 0);

// The history file's end lock: 1,000 bytes at the end, its position kept in
// HistoryLockPosition.  After the last attempt message 146 offers Retry;
// Cancel sets the position to -1 and gives -1.
int HistoryLockEnd(HWND window, DataWindowRecord* record);
int HistoryUnlockEnd(HWND window, DataWindowRecord* record);
