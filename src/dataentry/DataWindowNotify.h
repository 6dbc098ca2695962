// Notifications of the data window's answer controls (WM_COMMAND codes of
// 3001, 3002, 3003, 3020, 3021, 3026 and 3028) and of its date and time
// picker (WM_NOTIFY).
#pragma once

#include <windows.h>

#include <vector>

#include "dataentry/DataWindowRecord.h"

// Handles the notification; false for a control that is not an answer
// control.
bool DataControlNotify(HWND window, DataWindowRecord* record, int control, int code);
// Handles a notification of the picker (changed, focused); false when the
// sender is not the picker.
bool DataPickerNotify(HWND window, DataWindowRecord* record, const NMHDR* header);

// The response list's selection after the operator changed it, row by
// row: a hidden response (code text beginning "---") is never selected,
// an exclusive response of a multi-coded entry stands alone, and a
// single-coded entry keeps only the caret row.  beep says a choice was
// refused.
std::vector<char> ResponseSelectionAfter(bool multi, int displayKind,
                                         const std::vector<char>& selected,
                                         const std::vector<char>& hidden,
                                         const std::vector<char>& exclusive, int caret, bool* beep);
