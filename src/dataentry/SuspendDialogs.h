// Two dialogs of interviewing: the suspended-input box (DATAABORTBOX),
// shown when the operator interrupts an interview, and the operator's
// appointment list (DATAAPPLISTBOX).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dataentry/AppointmentEntry.h"
#include "dataentry/DataWindowRecord.h"

// -1 back to the interview; 2 continue later (or the failure or appointment
// box's result); 3 terminate (or the failure box's result); 10 discard.
int DataAbortBox(HWND window, DataWindowRecord* record);
// 1 after a double click on a row, else 0.
int DataAppointmentList(HWND window, DataWindowRecord* record);

// A box of the interview run modally with the modal depth raised around
// it; -1 when its procedure is not installed.
int RunTelephoneBox(HWND dialog, const char* name, DLGPROC procedure, DataWindowRecord* record);

INT_PTR CALLBACK DialogAbort(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogAppointmentList(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The age of an appointment: "%d mins" below an hour, "%ld hours" below a
// day, else "%ld days".
std::string AppointmentAgeText(int minutes);
// The row image: 1 the operator's own or another operator's, 2 anybody's,
// 3 a named other user's; 3 more when it lies 16 minutes or more ahead.
int AppointmentImage(int owner, int operatorNumber, int minutesAhead);
// The texts of one row, column by column, as the list shows them; `now`
// is the local time the "Today" texts are judged by.
std::vector<std::string> AppointmentRowTexts(HWND owner, DataWindowRecord* record,
                                             const MyAppointment& appointment,
                                             const SYSTEMTIME& now);
