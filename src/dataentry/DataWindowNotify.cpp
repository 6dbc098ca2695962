// What the data window does when its answer controls report a change: the
// answer edits, the list of entries, the response list, the date and time
// picker, and the static panes that must not keep the focus.
#include "dataentry/DataWindowNotify.h"

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataCommandSteps.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryKeys.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordLocks.h"
#include "resources/Zrpa.h"

namespace {
// Counted in wide characters with the closing null, so WideEditChanged reads at most 5000
// characters of an answer.
constexpr int WideEchoMax = 5001;

// The first change of the record: in update mode it takes the record's
// lock first (a refused lock sends the operator back to the serial dialog).
bool FirstChange(HWND window, DataWindowRecord* record) {
    // Verify mode lets the change through without taking a lock and without setting RecordChanged.
    if (record->VerifyMode)
        return true;
    if (record->RecordChanged == 0 && record->UpdateMode &&
        LockCurrentRecord(window, record) != 0) {
        // The command is posted, so it runs after this notification has returned. RecordChanged is
        // still 0 then, so a further change tries for the lock again.
        DataPost(window, IDM_SERIALFIND);
        return false;
    }
    record->RecordChanged = 1;
    return true;
}

// The answer controls take changes only for an entry that asks, outside
// view mode, and not once its answer is fixed.
bool AnswerControlOpen(const DataWindowRecord* record) {
    return record->CurrentDisplayKind != 4 && !record->ViewMode && record->CurrentRequired != 2;
}

// SetFocus takes the focus from the answer control, which sends its kill-focus code while this
// call is still running. DataControlNotify meets the same failed test for that code and returns
// without storing, so a refused change is not written.
void Refuse(HWND window) {
    ErrorBeep();
    SetFocus(window);
}

// Leaving an answer control stores what it holds.
void StoreOnLeaving(HWND window, DataWindowRecord* record) {
    record->MoveReason = 3;
    // The result of the store is not looked at: the focus has already gone and cannot be held back
    // from here.
    if (DataOnRealEntry(record))
        StoreEntryAnswer(window, record, 0);
    InvalidateRect(record->hwndNameList, nullptr, FALSE);
}

void NarrowEditChanged(HWND window, DataWindowRecord* record) {
    if (!FirstChange(window, record))
        return;
    HWND edit = record->hwndResponseEdit;
    char text[160] = "";
    GetWindowTextA(edit, text, static_cast<int>(sizeof text));
    const int type = record->CurrentValueType;
    if (type == TypeText) {
        StatusPaneSet(record, PaneKeyed, text);
        return;
    }
    // The parser works on this copy and may rewrite it. The text as typed stays in the other
    // buffer, so comparing the two tells whether the edit has to be changed at all.
    char normal[sizeof text];
    std::memcpy(normal, text, sizeof text);
    if (type == TypeReal)
        ParseNumericAnswer(window, record, normal, record->CurrentDecimals,
                           record->CurrentResponsesOrWidth);
    else
        TextToInt64Answer(window, 0, normal, record->CurrentResponsesOrWidth);
    StatusPaneSet(record, PaneKeyed, normal);
    if (std::strcmp(normal, text) != 0) {
        // Setting the text of an edit puts its caret back to the start, so the selection is read
        // first and restored afterwards. Otherwise the operator's next key would land in front of
        // the answer.
        DWORD from = 0, to = 0;
        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                     reinterpret_cast<LPARAM>(&to));
        // Setting the text can raise EN_CHANGE before the call returns. With the depth above zero
        // DataControlNotify drops it, so this method is not entered again from within itself.
        ++record->TextUpdateDepth;
        SetWindowTextA(edit, normal);
        SendMessageA(edit, EM_SETSEL, from, to);
        --record->TextUpdateDepth;
    }
}

void WideEditChanged(HWND window, DataWindowRecord* record) {
    if (!FirstChange(window, record))
        return;
    wchar_t text[WideEchoMax] = L"";
    GetWindowTextW(record->hwndVerbatimEdit, text, WideEchoMax);
    EchoWideAnswer(record, text);
}

void NameListChanged(HWND window, DataWindowRecord* record) {
    // The answer on screen belongs to the entry being left, so it is stored before ShowEntry
    // brings up another one. If the store does not succeed, no other entry is shown.
    if (!DataStoreBeforeMove(window, record, 3))
        return;
    const int selected = static_cast<int>(SendMessageA(record->hwndNameList, LB_GETCURSEL, 0, 0));
    ShowEntry(window, record, selected < 0 ? -1 : selected);
    ShowEntryAnswer(window, record);
}

void ResponseListChanged(HWND window, DataWindowRecord* record) {
    if (!FirstChange(window, record))
        return;
    HWND list = record->hwndResponseList;
    const int rows = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    if (rows <= 0)
        return;
    // The second and third vectors are copies of the zero-filled first one. All three need the
    // same length, because ResponseSelectionAfter indexes them by the rows of the first.
    std::vector<char> selected(static_cast<size_t>(rows)), hidden(selected), exclusive(selected);
    for (int row = 0; row < rows; ++row) {
        const size_t r = static_cast<size_t>(row);
        selected[r] = SendMessageA(list, LB_GETSEL, r, 0) > 0;
        // Rows past the table count as response 0. Responses are numbered from 1, with the flag of
        // response 1 at index 0, so response 0 must not reach ExclusiveFlags.
        const int response = row <= ResponseTableMax ? record->RowToResponse[row] : 0;
        hidden[r] = std::strncmp(ResponseLabel(record, response), "---", 3) == 0;
        exclusive[r] = response >= 1 && response <= ResponseTableMax &&
                       record->ExclusiveFlags[response - 1] != 0;
    }
    const int caret = static_cast<int>(SendMessageA(list, LB_GETCARETINDEX, 0, 0));
    bool beep = false;
    const std::vector<char> after =
        ResponseSelectionAfter(record->CurrentValueType == TypeMulti, record->CurrentDisplayKind,
                               selected, hidden, exclusive, caret, &beep);
    // The depth covers the whole loop, so a notification raised by these corrections cannot start
    // another pass over a half-corrected list.
    ++record->TextUpdateDepth;
    for (int row = 0; row < rows; ++row) {
        const size_t r = static_cast<size_t>(row);
        if (after[r] != selected[r])
            SendMessageA(list, LB_SETSEL, after[r] ? TRUE : FALSE, r);
    }
    --record->TextUpdateDepth;
    if (beep)
        ErrorBeep();
    // This comes after the corrections, so the text is built from the selection that was kept and
    // not from the one the operator tried.
    SelectedResponsesText(window, record);
}
} // namespace

// Works on plain vectors and no window, with the caret standing for the row the operator touched
// last. The caret row is judged first, then the single-coded rule, then exclusive rows elsewhere.
// Example for a multi-coded entry: with row 2 chosen, adding exclusive row 5 beeps and drops row
// 5; with exclusive row 5 chosen, adding row 2 beeps and drops row 5 as well, this time in the
// last loop.
std::vector<char> ResponseSelectionAfter(bool multi, int displayKind,
                                         const std::vector<char>& selected,
                                         const std::vector<char>& hidden,
                                         const std::vector<char>& exclusive, int caret,
                                         bool* beep) {
    std::vector<char> after = selected;
    *beep = false;
    const int rows = static_cast<int>(selected.size());
    int count = 0;
    for (char on : selected)
        count += on ? 1 : 0;
    const bool caretOn = caret >= 0 && caret < rows && selected[static_cast<size_t>(caret)];
    // A caret of -1 becomes a huge index here, so it may be used only behind caretOn or a range
    // check.
    const size_t c = static_cast<size_t>(caret);
    if (count > 0 && displayKind != 4 && caretOn &&
        (hidden[c] || (multi && count > 1 && exclusive[c]))) {
        *beep = true;
        // A multi-coded entry loses just the refused row and keeps its other choices. A
        // single-coded one ends with nothing selected: the earlier choice does not come back.
        if (multi)
            after[c] = 0;
        else
            after.assign(selected.size(), 0);
        return after;
    }
    // With rows 2 and 5 selected and the caret on 5, only row 5 stays, without a beep. A caret
    // outside the list leaves no row selected.
    if (!multi && count > 1) {
        after.assign(selected.size(), 0);
        if (caret >= 0 && caret < rows)
            after[c] = 1;
        return after;
    }
    if (multi && count > 1)
        for (size_t r = 0; r < after.size(); ++r)
            if (after[r] && exclusive[r]) {
                after[r] = 0;
                *beep = true;
            }
    return after;
}

// True means that the control is dealt with here, not that the change was accepted: refused and
// ignored codes return true as well.
bool DataControlNotify(HWND window, DataWindowRecord* record, int control, int code) {
    // This stands before the switch, so during an update made by the program even a control
    // unknown to the switch gets true.
    if (record->TextUpdateDepth > 0)
        return true;
    const int type = record->CurrentValueType;
    switch (control) {
    case IDDE_RESPEDIT:
    case IDDE_RESPVERB: {
        if (code != EN_KILLFOCUS && code != EN_CHANGE)
            return true;
        const bool typeFits = control == IDDE_RESPVERB
                                  ? type == TypeVerbatim
                                  : type == TypeReal || type == TypeInteger || type == TypeText;
        if (!typeFits || !AnswerControlOpen(record)) {
            if (code == EN_CHANGE)
                Refuse(window);
            return true;
        }
        if (code == EN_KILLFOCUS)
            StoreOnLeaving(window, record);
        else if (control == IDDE_RESPEDIT)
            NarrowEditChanged(window, record);
        else
            WideEditChanged(window, record);
        return true;
    }
    // Moving to another entry is not a change of the answer, so neither AnswerControlOpen nor the
    // lock in FirstChange is asked for: the list also works in view mode.
    case IDDE_NAMELIST:
        if (code == LBN_SELCHANGE)
            NameListChanged(window, record);
        return true;
    case IDDE_RESPLIST:
        if (code != LBN_SELCHANGE && code != LBN_KILLFOCUS)
            return true;
        DataTypingGuard(record);
        if ((type != TypeSingle && type != TypeMulti) || !AnswerControlOpen(record)) {
            if (code == LBN_SELCHANGE)
                Refuse(window);
            return true;
        }
        if (code == LBN_KILLFOCUS)
            StoreOnLeaving(window, record);
        else
            ResponseListChanged(window, record);
        return true;
    case IDDE_QUESTION:
    case IDDE_PUNCHER:
    case IDDE_MULTIFLAG:
        if (code == EN_SETFOCUS || code == STN_CLICKED)
            SetFocus(window);
        return true;
    default:
        return false;
    }
}

bool DataPickerNotify(HWND window, DataWindowRecord* record, const NMHDR* header) {
    if (header->idFrom != IDDE_DATETIME)
        return false;
    const int type = record->CurrentValueType;
    if (type != TypeDate && type != TypeTime)
        return true;
    if (header->code == DTN_DATETIMECHANGE) {
        if (record->ViewMode) {
            ErrorBeep();
            return true;
        }
        if (record->VerifyMode)
            return true;
        if (record->RecordChanged == 0 &&
            LockCurrentRecord(window, record) != 0)
            return true;
        record->RecordChanged = 1;
        return true;
    }
    // A picker that holds no date is given the present local time as soon as it gets the focus, so
    // the operator edits from there. A date already set is left alone. RecordChanged is not
    // touched in this branch.
    if (header->code == NM_SETFOCUS) {
        SYSTEMTIME now;
        if (SendMessageA(header->hwndFrom, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&now)) ==
            GDT_NONE) {
            GetLocalTime(&now);
            SendMessageA(header->hwndFrom, DTM_SETSYSTEMTIME, GDT_VALID,
                         reinterpret_cast<LPARAM>(&now));
        }
    }
    return true;
}
