// The dialling box (DATADIALBOX), the failure box (DATAFAILBOX) and the
// number box (DATADIALNUMBER): what they show and which buttons they offer,
// as plain functions of the record.  DialogFail, PhoneNumbersCollect and
// DialNumber are declared with the other telephone operations.
#pragma once

#include <windows.h>

#include <string>

#include "dataentry/DataWindowRecord.h"

INT_PTR CALLBACK DataDial(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogDialNumber(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The three outcome buttons of the failure box.
struct FailButtons {
    bool Dead = false;
    bool Appointment = false;
    bool LeaveAsSample = false;
    bool operator==(const FailButtons&) const = default;
};

// What the failure box's outcome buttons may do for a reason code c without
// the dialler link: A means c lies in the appointment range ("C T A"), D in
// the dead range ("C T D").  leaveAllowed: the record came from the sample,
// is unchanged, and "C X B S" is off.
FailButtons FailButtonsForCode(int code, int appointFirst, int appointLast, int deadFirst,
                               int deadLast, int endStatus, bool leaveAllowed);
// With the dialler link: by the chosen completion code's kind (1 N, 2 O,
// 3 M).
FailButtons FailButtonsForKind(int kind, bool fromSample, bool appointmentMade);
// A range of the control section holds the code (a first number of 0 or
// below means the range is not set).
bool CodeInRange(int code, int first, int last);

// "Last call  dddd  long date  HH:mm  result  by name  by n name", or
// "No completed calls yet"; empty when the questionnaire keeps no history.
std::string LastCallText(HWND owner, DataWindowRecord* record);
// "n calls so far (m today)"; empty when no call was counted.
std::string CallsSoFarText(int64_t calls, int64_t today);
// "No previous calls" or "n previous calls (m today)".
std::string PreviousCallsText(int64_t calls, int64_t today);

// The dial slot's number with its blanks removed.
std::string SlotNumber(const DataWindowRecord* record, int slot);
