// The interview flow of input mode: the start box picks the next
// respondent, the dialling box makes the call and chooses its outcome, and
// the outcome is applied to the sample or the partial file before the next
// respondent or the interview begins.  InterviewNext is declared with the
// other telephone operations.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "dataentry/DataWindowRecord.h"
#include "telephone/SampleIndex.h" // CallOutcome

// Start box results.
enum StartResult : int {
    StartNewRecord = 0,
    StartClose = -1,
    StartTestInput = -2,
    StartPartialRecord = -3,
    StartSampleRecord = -4,
    StartNewForNumber = -5,
};

// Completion codes reported to the dialler for a requested serial.
constexpr int CompletionSerialNotFound = 95;
constexpr int CompletionSerialNotTaken = 96;

// Fetches a respondent by serial or by a dialler's telephone number: the
// partial file first, then the sample.  -3 a partial record is current,
// locked and read; -4 a sample record is current and read, its sample
// index entry locked; 0 nothing fetched (a message has been shown).
int FindSerialRecord(HWND startBox, DataWindowRecord* record, int64_t serial);
int FindNumberRecord(HWND startBox, DataWindowRecord* record, const char* number);

// Locks and reads CurrentRecord from the partial file: 0 read and locked;
// -1 no current record; -2 locked elsewhere; -3 the read failed; -4 the
// slot holds no record; -5 the record's serial could not be taken.
int PartialRecordGet(HWND window, DataWindowRecord* record);

// The partial interviews box: 0 when a partial record is current, locked
// and read; -1 otherwise.
INT_PTR CALLBACK DialogPartial(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The space the partial file wastes: (slots - serials) x 100 / slots, 0
// for an empty file.
int64_t PartialWastedPercent(int64_t total, int64_t serials);
// A row of the partial box: "{locked}", "{done}" or the zero-padded serial.
std::string PartialRowText(int64_t serial, int width);

// The next sample record for the start box's "&Sample...": chosen, its
// sample index entry locked and its record read; 0, or -1 when none could
// be taken.
int TakeNextSample(HWND startBox, DataWindowRecord* record);

// The start box (with or without the sample) and the dialling box, each
// run modally over the window with the modal depth raised: their results.
int StartBoxRun(HWND window, DataWindowRecord* record);
int DialBoxRun(HWND window, DataWindowRecord* record);

// "Serial 12 " or "Number 0123 ": the start of the texts of messages 458
// and 459.
std::string FetchSubject(int64_t serial, const char* number);
