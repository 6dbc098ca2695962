// The entry reference check: every reference an entry makes by name (the
// routing in its additional text, the filters it is based on, the entries
// its conditions test, the entries its formula uses) is checked against
// the entry directory, and each fault is listed with its catalogue text in
// SCANBOX.  The data window's start-up refuses a job whose check finds an
// error (severity 2 or more).
#pragma once

#include <windows.h>

#include <cstdint>

#include "project/EntryDirectory.h"

enum FaultSeverity : int32_t {
    SeverityNone = 0,
    SeverityWarning = 1,
    SeverityError = 2,
    SeverityIncomplete = 3, // memory failure: the scan stopped
};

enum ScanFault : int {
#define SCAN_FAULT(name, number, text) name = number,
#include "resources/ScanFaults.def"
#undef SCAN_FAULT
};

// One listed fault (80 bytes).
struct FaultRecord {
    int32_t TextNumber; // string resource 51-80
    char EntryName[31];
    char Referenced[45]; // empty when none
};
static_assert(sizeof(FaultRecord) == 80, "fault records are 80 bytes");

constexpr int FaultListMax = 4999;

// The fault descriptor: the fault list (a movable block of fault records),
// its count and the highest severity so far.
struct FaultDescriptor {
    HGLOBAL Faults;
    int32_t Count;
    int32_t Severity;
};

// Statement types of ScanEntryStatement.
enum ScanStatement : int {
    StatementFilter = 1,
    StatementLogic = 2,
    StatementArithmetic = 3,
    StatementRouting = 4,
};

// Checks every grid, question, filter and variable; returns the highest
// severity 0-3.  showAlways (the explicit scan command) shows the list or
// message 313 whatever the result; otherwise the operator is asked
// whether to see the list of warnings or errors.
int ScanEntryReferences(HWND owner, int showAlways);
// The frame of a reference check: the progress box with its head text, the
// loop (which fills the descriptor and may move the progress bar with
// ScanProgressStep), then the result as ScanEntryReferences shows it, the
// messages naming fileName.  Returns the highest severity.
using ScanLoopFunction = void (*)(HWND owner, FaultDescriptor* descriptor, HWND progress,
                                  void* context);
int ScanAndReport(HWND owner, int showAlways, const char* head, const char* fileName,
                  ScanLoopFunction loop, void* context);
void ScanProgressStep(HWND progress, int percent, const char* text);
// The same check without any window, for callers and tests that want the
// list: the descriptor receives the faults (free with FaultListFree).
int ScanEntryList(HWND owner, FaultDescriptor* descriptor);
void FaultListFree(FaultDescriptor* descriptor);
void ScanEntryOne(HWND owner, FaultDescriptor* descriptor, int index, const EntryHeader* header);
void ScanEntryStatement(HWND owner, FaultDescriptor* descriptor, int type, int index,
                        const EntryHeader* header, const char* text, bool laterAllowed);
int ScanCondition(HWND owner, FaultDescriptor* descriptor, const EntryHeader* header, int index,
                  int highest, const char* text);
int ScanArithmetic(HWND owner, FaultDescriptor* descriptor, int index, const EntryHeader* header,
                   const char* text);
int FaultAdd(HWND owner, FaultDescriptor* descriptor, int textNumber, int severity,
             const char* entryName, const char* referenced);
// The listed fault at `index` (a copy), false past the end.
bool FaultAt(const FaultDescriptor* descriptor, int index, FaultRecord* fault);

INT_PTR CALLBACK DialogScan(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogProgress(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int ShowFaultText(HWND dialog, const FaultDescriptor* descriptor, int selected);

// An arithmetic definition as a VQ expression: entry names become VQ
// variable references, "min(" and "max(" get "%" in the full form, and in
// the full form "score(name)" becomes the name followed by the scores of
// its responses ("U" for none).  An empty definition gives "0" and 1; a
// faulty one message 326, 327 or 430 (too long for capacity) with the
// output so far, and -1; otherwise 0.
int ArithmeticToVQ(HWND owner, const char* text, int fullForm, char* output, int capacity);
