/*
 * Turns keys into a selection or field text for the current entry, and later moves what the
 * controls show into the record's values buffer. EntryKeystroke screens a key, takes the record
 * lock at the first change and passes the key on by value type; until StoreEntryAnswer runs, the
 * answer exists only in the controls. StoreEntryAnswer checks it, writes it, has VerifyEntryValue
 * compare it with the first keying in verify mode, and then settles the entry's state. Half-typed
 * codes and their prefixes are kept in the record between keys, so CodeKey must reset them
 * whenever a code is finished or refused.
 */
#include "dataentry/EntryKeys.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "dataentry/AnswerChecks.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordLocks.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "resources/Zrpa.h"

namespace {
// Counts characters without the terminator, so buffers for the field's text need one more.
constexpr int VerbatimMax = 5000;
// Growth step of the verbatim pool in wide characters, not bytes. One step is larger than the
// longest field text with its terminator (5001).
constexpr int VerbatimGrowth = 5120;
// Excludes the terminator. Buffers handed to ParseNumericAnswer are 8 bytes larger because it may
// write back up to 129 bytes.
constexpr int RealTextMax = 128;

// Silent during a bulk update, where errors would otherwise beep for entry after entry.
void Beep(const DataWindowRecord* record) {
    if (!record->BulkUpdate)
        ErrorBeep();
}

bool Asking(int kind) {
    return kind == RecordKindGridElement || kind == RecordKindQuestion;
}

// Must hold before CurrentEntry is used as an index into pdsAll.
bool CurrentInTable(const DataWindowRecord* record) {
    return record->CurrentEntry >= 0 && record->CurrentEntry < record->EntryTableCount;
}

// Rows count from 0 and follow the list box, while responses count from 1; RowToResponse
// translates between them.
const char* RowLabel(const DataWindowRecord* record, int row) {
    return ResponseLabel(record, record->RowToResponse[row]);
}

// LB_GETSEL returns a negative error for a row that does not exist, so testing for more than 0
// counts such a row as not selected.
bool RowSelected(const DataWindowRecord* record, int row) {
    return record->hwndResponseList &&
           SendMessageA(record->hwndResponseList, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0;
}

// LB_SETSEL works on multiple-selection list boxes only. The list therefore does not drop the old
// row of a single answer by itself, and CodeKey has to clear it.
void SelectRow(DataWindowRecord* record, int row, bool on) {
    if (record->hwndResponseList)
        SendMessageA(record->hwndResponseList, LB_SETSEL, on, row);
}

// Row -1 makes LB_SETSEL act on the whole list.
void ClearSelection(DataWindowRecord* record) {
    if (record->hwndResponseList)
        SendMessageA(record->hwndResponseList, LB_SETSEL, FALSE, -1);
}

// Rows come back in ascending order, which StoreEntryAnswer relies on when it takes the first one
// as the single answer.
std::vector<int> SelectedRows(const DataWindowRecord* record) {
    std::vector<int> rows;
    for (int row = 0; row < record->ResponseCount; ++row)
        if (RowSelected(record, row))
            rows.push_back(row);
    return rows;
}

// The first change of a record takes its lock (outside verify mode).
bool FirstChange(HWND owner, DataWindowRecord* record) {
    // Verify mode passes without a lock here; VerifyEntryValue takes it once a new answer is to
    // replace the old one.
    if (record->VerifyMode || record->RecordChanged != 0)
        return true;
    if (LockCurrentRecord(owner, record) != 0)
        return false;
    // Set only after the lock was granted, so after a failed attempt the next key tries again.
    record->RecordChanged = 1;
    return true;
}

// Collects characters in TypedText until they equal a row's label exactly, then changes the
// selection. With labels 01 to 12 and WidestLabel 2, "0" matches nothing and waits, "01" selects
// its row, and "45" beeps and starts over.
void CodeKey(HWND owner, DataWindowRecord* record, char character) {
    const bool multi = record->CurrentValueType == TypeMulti;
    const bool hold = record->HoldQuestions != 0;
    if (character == '+' || character == '-') {
        // A prefix counts only before the first character of a code and outside a "/" run: "+" (1)
        // only adds a row, "-" (2) only removes one. A second prefix beeps and cancels the first.
        if (record->KeyMode == 0 && record->TypedCount == 0 && record->MultiKeying == 0) {
            record->KeyMode = character == '+' ? 1 : 2;
        } else {
            Beep(record);
            record->KeyMode = 0;
        }
        return;
    }
    if (character == '/') {
        if (hold) {
            // "/" opens a run of several codes for a multi answer and empties the selection. A
            // further "/" beeps and ends the run.
            Beep(record);
        } else if (multi && record->TypedCount == 0 && record->MultiKeying == 0) {
            record->MultiKeying = 1;
            ClearSelection(record);
        } else {
            Beep(record);
            record->MultiKeying = 0;
        }
        return;
    }
    // Keeps one byte for the terminator; a full buffer is dropped and typing starts again.
    if (record->TypedCount >= static_cast<int>(sizeof record->TypedText) - 1) {
        Beep(record);
        record->TypedCount = 0;
        record->TypedText[0] = '\0';
        return;
    }
    record->TypedText[record->TypedCount++] = character;
    record->TypedText[record->TypedCount] = '\0';
    int match = -1;
    for (int row = 0; row < record->ResponseCount; ++row)
        if (std::strcmp(RowLabel(record, row), record->TypedText) == 0) {
            match = row;
            break;
        }
    if (match < 0) {
        // A shorter text may still grow into a label, so it is kept. At the widest label's length
        // nothing can match any more.
        if (record->TypedCount >= record->WidestLabel) {
            Beep(record);
            record->TypedCount = 0;
            record->TypedText[0] = '\0';
        }
        return;
    }
    // FALSE scrolls the list until the matched row is fully visible.
    if (record->hwndResponseList)
        SendMessageA(record->hwndResponseList, LB_SETCARETINDEX, static_cast<WPARAM>(match), FALSE);
    const int keyMode = record->KeyMode;
    const bool keying = record->MultiKeying != 0;
    if (!RowSelected(record, match)) {
        if (keyMode == 2) {
            Beep(record);
        } else {
            // A single answer replaces the earlier row. A multi answer also starts afresh, except
            // under hold, after "+", or from the second code of a "/" run: "/", 01, 03 leaves both
            // rows selected.
            if (!multi)
                ClearSelection(record);
            else if (record->MultiKeying != 2 && !hold && keyMode != 1)
                ClearSelection(record);
            // The first code of the run has done its clearing; 2 keeps the following codes from
            // clearing again.
            if (record->MultiKeying == 1)
                record->MultiKeying = 2;
            // Read after the clearing above, so the exclusive rule looks only at the rows that
            // remain.
            const std::vector<int> chosen = SelectedRows(record);
            const bool exclusive = record->ExclusiveFlags[record->RowToResponse[match] - 1] != 0;
            // An exclusive response cannot join rows already chosen, so the key is refused and the
            // selection stays.
            if (multi && !chosen.empty() && exclusive) {
                Beep(record);
            } else {
                // The reverse case: an ordinary code pushes out an exclusive row chosen earlier,
                // with a beep to tell the operator.
                if (multi)
                    for (int row : chosen)
                        if (record->ExclusiveFlags[record->RowToResponse[row] - 1]) {
                            SelectRow(record, row, false);
                            Beep(record);
                        }
                SelectRow(record, match, true);
            }
        }
    } else if (keyMode == 1) {
        Beep(record);
    } else if (keyMode == 2) {
        SelectRow(record, match, false);
    } else if (hold || keying) {
        Beep(record);
    } else {
        // A plain code on a selected row leaves that row as the only one.
        ClearSelection(record);
        SelectRow(record, match, true);
    }
    record->TypedCount = 0;
    record->TypedText[0] = '\0';
    // Under hold, in a run or after a prefix more codes may follow, so only the status pane is
    // refreshed. A plain code completes the answer, and the move is posted so that this key is
    // finished before it happens.
    if (hold || keying || keyMode != 0)
        SelectedResponsesText(owner, record);
    else
        PostMessageA(owner, WM_COMMAND, IDM_MOVEDOWN, 0);
    // A prefix applies to one code only.
    record->KeyMode = 0;
}

// U is let through because a lone U or u stands for a missing value in CheckLimits.
bool NumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ' ' || c == 'U' || c == 'u';
}

// A keyboard character starts the field anew and gives it the focus, so later keys go to the edit
// itself. A keypad character is merged into the existing text and the focus stays where it is.
void FieldKey(HWND owner, DataWindowRecord* record, char character, int fromKeypad) {
    HWND edit = record->hwndResponseEdit;
    const int type = record->CurrentValueType;
    const int width = std::max(1, record->CurrentResponsesOrWidth);
    if ((type == TypeReal || type == TypeInteger) && !NumberCharacter(character)) {
        Beep(record);
        return;
    }
    char text[RealTextMax + 8] = "";
    int caret = 1;
    if (fromKeypad && edit) {
        GetWindowTextA(edit, text, RealTextMax);
        DWORD start = 0, end = 0;
        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        std::string typed = text;
        // The edit may hold more than was read here, so both positions are limited to the text's
        // length; replace would throw on a start beyond the end.
        start = std::min<DWORD>(start, static_cast<DWORD>(typed.size()));
        end = std::min<DWORD>(std::max(end, start), static_cast<DWORD>(typed.size()));
        // Replaces the selected part, or inserts when nothing is selected. "12.5" with the 2
        // selected and key 7 becomes "17.5", with the caret at 2.
        typed.replace(start, end - start, 1, character);
        if (static_cast<int>(typed.size()) > RealTextMax)
            typed.resize(RealTextMax);
        CharUpperBuffA(typed.data(), static_cast<DWORD>(typed.size()));
        lstrcpynA(text, typed.c_str(), sizeof text);
        caret = static_cast<int>(start) + 1;
        // The parsed value is dropped, as nothing is stored yet; a real number's text may come
        // back rewritten to fit. A lone "-" is skipped for integers because it is only the start
        // of a number.
        if (type == TypeReal)
            ParseNumericAnswer(owner, record, text, record->CurrentDecimals, width);
        else if (type == TypeInteger && text[0] != '\0' && std::strcmp(text, "-") != 0)
            TextToInt64Answer(owner, !record->BulkUpdate, text, width);
    } else {
        text[0] = character;
        text[1] = '\0';
    }
    if (type == TypeText && static_cast<int>(std::strlen(text)) > width)
        text[width] = '\0';
    // Fitting or cutting may have shortened the text below the caret position.
    caret = std::min(caret, static_cast<int>(std::strlen(text)));
    if (edit) {
        SetWindowTextA(edit, text);
        SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(caret), caret);
        if (!fromKeypad)
            SetFocus(edit);
    }
    StatusPaneSet(record, PaneKeyed, text);
    // A field one character wide is full after one key, so entry moves on by itself unless
    // questions are held.
    if (!record->HoldQuestions && record->CurrentResponsesOrWidth == 1)
        PostMessageA(owner, WM_COMMAND, IDM_MOVEDOWN, 0);
}

// The verbatim edit's text, at most VerbatimMax characters.
std::wstring VerbatimFieldText(const DataWindowRecord* record) {
    if (!record->hwndVerbatimEdit)
        return L"";
    std::wstring text(VerbatimMax + 1, L'\0');
    const int n = GetWindowTextW(record->hwndVerbatimEdit, text.data(), VerbatimMax + 1);
    text.resize(static_cast<size_t>(std::max(0, n)));
    return text;
}

// Sets empty when there is no picker or it holds no valid date or time, and then returns
// EmptyValue32.
int PickerValue(const DataWindowRecord* record, bool* empty) {
    SYSTEMTIME t{};
    *empty = record->hwndDateTime == nullptr ||
             DateTime_GetSystemtime(record->hwndDateTime, &t) != GDT_VALID;
    if (*empty)
        return EmptyValue32;
    // Packs the parts into decimal digits: 7 March 2024 becomes 20240307, and 14:05:09 becomes
    // 140509. Such numbers sort in time order, so limits can be compared directly.
    if (record->CurrentValueType == TypeDate)
        return t.wYear * 10000 + t.wMonth * 100 + t.wDay;
    return t.wHour * 10000 + t.wMinute * 100 + t.wSecond;
}

// size excludes the terminator. The result is cut at the first zero byte, and is empty when there
// is no edit control.
std::string EditText(const DataWindowRecord* record, int size) {
    std::string text(static_cast<size_t>(size) + 1, '\0');
    if (record->hwndResponseEdit)
        GetWindowTextA(record->hwndResponseEdit, text.data(), size + 1);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The limits check of step two: 0 accepted, -2 refused with message 448.
int CheckLimits(HWND owner, DataWindowRecord* record) {
    const int type = record->CurrentValueType;
    double x = MissingReal;
    if (type == TypeDate || type == TypeTime) {
        bool empty = false;
        const int value = PickerValue(record, &empty);
        // An empty picker passes where no answer is allowed; otherwise the missing mark is put to
        // the limits like a value.
        if (empty && record->NoAnswerAllowed)
            return 0;
        x = empty ? static_cast<double>(MissingInt64) : value;
    } else if (type == TypeReal || type == TypeInteger) {
        std::string text = EditText(record, RealTextMax);
        // Nothing typed is no limits error. StoreEntryAnswer refuses it later if an answer is
        // required.
        if (text.empty())
            return 0;
        if (text == "U" || text == "u") {
            if (record->NoAnswerAllowed)
                return 0;
            x = type == TypeReal ? MissingReal : static_cast<double>(MissingInt64);
        } else {
            // Parsing may rewrite its text, so it works on a copy and the field stays as typed.
            char buffer[RealTextMax + 8];
            lstrcpynA(buffer, text.c_str(), sizeof buffer);
            const int width = std::max(1, record->CurrentResponsesOrWidth);
            if (type == TypeReal) {
                x = ParseNumericAnswer(owner, record, buffer, record->CurrentDecimals, width);
            } else {
                const int64_t v = TextToInt64Answer(owner, !record->BulkUpdate, buffer, width);
                x = static_cast<double>(v);
            }
        }
    } else {
        return 0;
    }
    NumericLimits limits;
    limits.Low = record->LowLimit;
    limits.High = record->HighLimit;
    limits.ExtraCount = record->FurtherAllowedCount;
    for (int k = 0; k < 3; ++k)
        limits.Extra[k] = record->FurtherAllowed[k];
    if (LimitsAccept(x, limits, MissingInt64))
        return 0;
    ShowMessageText(owner, MsgValueNotValid, LimitsText(limits, MissingInt64).c_str(),
                    MB_OK | MB_ICONWARNING);
    return -2;
}
} // namespace

double ParseNumericAnswer(HWND, DataWindowRecord* record, char* text, int decimals, int width) {
    const NumericFit fit = FitNumericText(text, decimals, width);
    // A beep also marks a mere adjustment, such as a text changed to fit. The caller's text is
    // touched only in these two cases.
    if (fit.Faulty || fit.Adjusted) {
        if (!record->BulkUpdate)
            ErrorBeep();
        lstrcpynA(text, fit.Text.c_str(), RealTextMax + 1);
    }
    return fit.Missing ? MissingReal : fit.Value;
}

void EntryKeystroke(HWND owner, DataWindowRecord* record, char character, wchar_t wide,
                    int fromKeypad) {
    TextUpdate guard(record);
    const int type = record->CurrentValueType;
    const int kind = record->CurrentDisplayKind;
    // Refused before FirstChange, so such a key neither locks the record nor marks it changed.
    // Dates and times are read from their picker instead.
    if (!record->RecordOpen || record->ViewMode || type == TypeDisplay || type == TypeDate ||
        type == TypeTime || (Asking(kind) && record->CurrentRequired == 2)) {
        Beep(record);
        return;
    }
    if (!FirstChange(owner, record))
        return;
    if (!Asking(kind)) {
        Beep(record);
        return;
    }
    // Both forms are converted, since text fields use the narrow character and verbatim fields the
    // wide one. 1 means upper case, any other nonzero value lower case.
    if ((type == TypeText || type == TypeVerbatim) && record->TextCase != 0) {
        char narrow[2] = {character, '\0'};
        wchar_t wideText[2] = {wide, L'\0'};
        if (record->TextCase == 1) {
            CharUpperBuffA(narrow, 1);
            CharUpperBuffW(wideText, 1);
        } else {
            CharLowerBuffA(narrow, 1);
            CharLowerBuffW(wideText, 1);
        }
        character = narrow[0];
        wide = wideText[0];
    }
    switch (type) {
    case TypeSingle:
    case TypeMulti:
        CodeKey(owner, record, character);
        break;
    case TypeReal:
    case TypeInteger:
    case TypeText:
        FieldKey(owner, record, character, fromKeypad);
        break;
    case TypeVerbatim: {
        const wchar_t text[2] = {wide, L'\0'};
        if (record->hwndVerbatimEdit) {
            // The key replaces the earlier text; with the caret behind it and the focus moved,
            // further typing goes straight to the edit.
            SetWindowTextW(record->hwndVerbatimEdit, text);
            SendMessageW(record->hwndVerbatimEdit, EM_SETSEL, 1, 1);
            SetFocus(record->hwndVerbatimEdit);
        }
        EchoWideAnswer(record, text);
        break;
    }
    default:
        Beep(record);
        break;
    }
}

void SelectedResponsesText(HWND, DataWindowRecord* record) {
    std::string text;
    for (int row : SelectedRows(record)) {
        const char* label = RowLabel(record, row);
        // Stops at a whole label before the line would pass 400 characters. Rows 01 and 03 show as
        // "01 03 ".
        if (text.size() + std::strlen(label) + 1 > 400)
            break;
        text += label;
        text += ' ';
    }
    StatusPaneSet(record, PaneKeyed, text.c_str());
}

int SelectAllResponses(HWND owner, DataWindowRecord* record) {
    if (!Asking(record->CurrentDisplayKind) || record->CurrentValueType != TypeMulti ||
        record->ViewMode) {
        Beep(record);
        return -1;
    }
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // Only update mode needs the lock here; otherwise the record is just marked changed. Verify
    // mode does neither.
    if (!record->VerifyMode && record->RecordChanged == 0 && record->UpdateMode) {
        if (LockCurrentRecord(owner, record) != 0) {
            SetCursor(old);
            return -1;
        }
        record->RecordChanged = 1;
    } else if (!record->VerifyMode && record->RecordChanged == 0) {
        record->RecordChanged = 1;
    }
    for (int row = 0; row < record->ResponseCount; ++row) {
        const int response = record->RowToResponse[row];
        const bool exclusive = record->ExclusiveFlags[response - 1] != 0;
        const bool hidden = std::strncmp(ResponseLabel(record, response), "---", 3) == 0;
        // Exclusive rows and rows whose label begins with "---" are switched off, so one selected
        // earlier does not survive.
        SelectRow(record, row, !exclusive && !hidden);
    }
    SetCursor(old);
    return 0;
}

// Texts lie one after another in a shared pool, each with a terminator, and the entry's value is
// the index of its first character. An empty text stores EmptyValue32 and leaves the pool alone.
void StoreVerbatimText(HWND owner, DataWindowRecord* record, const EntryRecord* entry,
                       const wchar_t* text) {
    const int length = static_cast<int>(std::wcslen(text));
    if (length == 0) {
        SetValue32(record, *entry, EmptyValue32);
        return;
    }
    const int32_t index = Value32(record, *entry);
    // The index must point into the used part of the pool before anything is read through it.
    if (record->hglbVerbatim && index != EmptyValue32 && index >= 0 &&
        index < record->VerbatimUsed) {
        auto* pool = static_cast<wchar_t*>(GlobalLock(record->hglbVerbatim));
        if (pool) {
            const int old = static_cast<int>(
                wcsnlen(pool + index, static_cast<size_t>(record->VerbatimUsed - index)));
            // A text no longer than the old one is written over it and the index stays valid. With
            // 10 old and 4 new characters, positions 4 to 10 are zeroed so no remainder of the old
            // text is left.
            if (old >= length) {
                std::memcpy(pool + index, text, static_cast<size_t>(length) * sizeof(wchar_t));
                std::fill(pool + index + length, pool + index + old + 1, L'\0');
                GlobalUnlock(record->hglbVerbatim);
                return;
            }
            GlobalUnlock(record->hglbVerbatim);
        }
    }
    // One more for the terminator. With 5100 used and 30 new characters, 5131 are needed, so a
    // capacity of 5120 grows to 10240.
    const int need = record->VerbatimUsed + length + 1;
    if (record->hglbVerbatim == nullptr || need > record->VerbatimCapacity) {
        int capacity = std::max(record->VerbatimCapacity, 0);
        while (capacity < need)
            capacity += VerbatimGrowth;
        HGLOBAL grown = record->hglbVerbatim
                            ? GlobalReAlloc(record->hglbVerbatim,
                                            static_cast<SIZE_T>(capacity) * sizeof(wchar_t),
                                            GMEM_MOVEABLE | GMEM_ZEROINIT)
                            : GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                          static_cast<SIZE_T>(capacity) * sizeof(wchar_t));
        // A failed reallocation leaves the old block intact, and the handle is replaced only on
        // success. The pool's other texts survive; only this entry becomes empty.
        if (grown == nullptr) {
            ShowMessageText(owner, MsgOutOfMemory, "Verbatim", MB_OK | MB_ICONWARNING);
            SetValue32(record, *entry, EmptyValue32);
            return;
        }
        record->hglbVerbatim = grown;
        record->VerbatimCapacity = capacity;
    }
    // Growing may have moved the block, so it is locked afresh instead of using an earlier
    // pointer.
    auto* pool = static_cast<wchar_t*>(GlobalLock(record->hglbVerbatim));
    if (pool == nullptr) {
        SetValue32(record, *entry, EmptyValue32);
        return;
    }
    const int at = record->VerbatimUsed;
    std::memcpy(pool + at, text, static_cast<size_t>(length) * sizeof(wchar_t));
    pool[at + length] = L'\0';
    GlobalUnlock(record->hglbVerbatim);
    // Counts the terminator: 5 characters stored at 100 end with a zero at 105, and the next text
    // begins at 106.
    record->VerbatimUsed = at + length + 1;
    SetValue32(record, *entry, at);
}

int StoreEntryAnswer(HWND owner, DataWindowRecord* record, int check) {
    // Nothing to store counts as success, so a caller can move on.
    if (!record->RecordOpen || !Asking(record->CurrentDisplayKind) || !CurrentInTable(record))
        return 0;
    EntryRecord& entry = record->pdsAll[record->CurrentEntry];
    const int type = record->CurrentValueType;
    if (type == TypeDisplay) {
        entry.State = StateAnswered;
        return 0;
    }
    if (check) {
        // Checked before anything is written, so a refusal leaves the stored answer as it was.
        if (type == TypeMulti && entry.CodeWidth > 0) {
            const int chosen = static_cast<int>(SelectedRows(record).size());
            if (chosen > entry.MaximumResponses) {
                char text[64];
                std::snprintf(text, sizeof text, "Only %d responses allowed",
                              entry.MaximumResponses);
                ShowMessageText(owner, MsgTooManyValues, text, MB_OK | MB_ICONWARNING);
                return -2;
            }
        }
        if (record->LimitsPresent && CheckLimits(owner, record) != 0)
            return -2;
    }

    bool given = false;
    {
        TextUpdate guard(record);
        switch (type) {
        case TypeSingle: {
            const std::vector<int> rows = SelectedRows(record);
            if (!rows.empty()) {
                SetValueCode(record, entry, record->RowToResponse[rows[0]]);
                given = true;
            } else {
                // The no-answer response is stored, but given stays false, so the required check
                // below still applies.
                SetValueCode(record, entry, record->NoAnswerResponse);
            }
            break;
        }
        case TypeMulti: {
            // Every code is cleared first, because rows deselected since the last store would
            // otherwise remain set.
            for (int c = 1; c <= entry.ResponsesOrWidth; ++c)
                SetValueCodeChosen(record, entry, c, false);
            const std::vector<int> rows = SelectedRows(record);
            for (int row : rows)
                SetValueCodeChosen(record, entry, record->RowToResponse[row], true);
            given = !rows.empty();
            if (!given && record->NoAnswerResponse > 0)
                SetValueCodeChosen(record, entry, record->NoAnswerResponse, true);
            break;
        }
        case TypeReal: {
            char text[RealTextMax + 8];
            lstrcpynA(text, EditText(record, RealTextMax).c_str(), sizeof text);
            // Taken before parsing: a text that yields a missing value still counts as given.
            given = text[0] != '\0';
            const double value = ParseNumericAnswer(owner, record, text, record->CurrentDecimals,
                                                    std::max(1, record->CurrentResponsesOrWidth));
            SetValueReal(record, entry, value);
            // The field shows the text as fitted.
            if (record->hwndResponseEdit && EditText(record, RealTextMax) != text)
                SetWindowTextA(record->hwndResponseEdit, text);
            break;
        }
        case TypeInteger: {
            char text[RealTextMax + 8];
            lstrcpynA(text, EditText(record, RealTextMax).c_str(), sizeof text);
            given = text[0] != '\0';
            const int64_t value = TextToInt64Answer(owner, !record->BulkUpdate, text,
                                                    std::max(1, record->CurrentResponsesOrWidth));
            SetValueInteger(record, entry, value);
            break;
        }
        case TypeText: {
            std::string text = EditText(record, std::max(1, entry.ResponsesOrWidth));
            // Trailing spaces are not part of the answer, so a field of blanks alone counts as
            // empty.
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            SetValueText(record, entry, text.c_str());
            given = !text.empty();
            break;
        }
        case TypeVerbatim: {
            std::wstring text = VerbatimFieldText(record);
            while (!text.empty() && text.back() == L' ')
                text.pop_back();
            StoreVerbatimText(owner, record, &entry, text.c_str());
            given = !text.empty();
            break;
        }
        case TypeDate:
        case TypeTime: {
            bool empty = false;
            SetValue32(record, entry, PickerValue(record, &empty));
            given = !empty;
            break;
        }
        default:
            break;
        }
    }
    // The values buffer already holds the empty answer at this point, but the entry's state and
    // the furthest marks are still unchanged.
    if (check && !given && !record->NoAnswerAllowed && type != TypeVerbatim) {
        Beep(record);
        return -2;
    }
    int result = 0;
    if (record->VerifyMode && record->MoveReason != 1 && record->MoveReason != 3)
        result = VerifyEntryValue(owner, record);

    const int index = record->CurrentEntry;
    // FurthestEntry moves on even without an answer; FurthestAnswered needs a given one.
    record->FurthestEntry = std::max(record->FurthestEntry, index);
    if (given && index > record->FurthestAnswered) {
        record->FurthestAnswered = index;
        const int lqn = record->Sys.ZZZLQN;
        const int end = record->Sys.ZZZEND;
        // The text entry at ZZZLQN receives the name of the furthest answered entry, in input and
        // test mode only, and only for entries before ZZZEND when that is set.
        if ((record->InputMode || record->TestMode) && lqn >= 0 && (end < 0 || index < end)) {
            const EntryRecord& last = record->pdsAll[lqn];
            if (last.ValueType == TypeText) {
                std::string name = entry.Name;
                // The name is cut to the width of the entry that receives it.
                if (static_cast<int>(name.size()) > last.ResponsesOrWidth)
                    name.resize(static_cast<size_t>(std::max(0, last.ResponsesOrWidth)));
                SetValueText(record, last, name.c_str());
                // Written here, the name is part of the record: resuming a
                // record and the appointment list read it back.
                record->pdsAll[lqn].State = StateAnswered;
            }
        }
    }
    // A verbatim answer may be left empty: moving on from an empty one
    // passes it as answered, or the walk would stop on it again and again.
    const bool passedEmpty = check && !given && type == TypeVerbatim;
    // A cancelled verification or failed lock leaves the state alone. An empty answer falls back
    // to not reached, unless the entry's state was already StateSkippedHolding or higher or the
    // move reason is 5.
    if (result == 0) {
        if (given || passedEmpty || record->MoveReason == 5 ||
            entry.State >= StateSkippedHolding)
            entry.State = StateAnswered;
        else
            entry.State = StateNotReached;
    }
    if (entry.State > StateSkippedHolding) {
        lstrcpynA(record->LastStoredName, entry.Name, sizeof record->LastStoredName);
        // Copied after the state was settled, so the current entry's copy carries the new state
        // when the listing text is made.
        record->CurrentEntryRecord = entry;
        char text[5001];
        AnswerListingText(owner, record, 0, text);
        std::string listed = text;
        for (char& c : listed)
            if (c == '\t')
                c = ' ';
        listed += ' ';
        lstrcpynA(record->LastAnswerText, listed.c_str(), sizeof record->LastAnswerText);
    }
    return result;
}

// Compares the value just stored with the one at the same offset in lpVerify. Equal values pass
// silently; otherwise the operator decides which one both buffers will hold.
int VerifyEntryValue(HWND owner, DataWindowRecord* record) {
    if (!CurrentInTable(record) || record->lpVerify == nullptr)
        return 0;
    const EntryRecord& entry = record->pdsAll[record->CurrentEntry];
    if (!Asking(entry.Kind) || entry.ValueType == TypeDisplay)
        return 0;
    const unsigned char* now = record->lpValues + entry.ValueOffset;
    unsigned char* stored = record->lpVerify + entry.ValueOffset;
    const int room = EntryValueRoom(entry);
    bool equal;
    // Bytes behind a text's terminator may differ without meaning anything, so texts are compared
    // as strings and other types over their whole room.
    if (entry.ValueType == TypeText)
        equal = std::strcmp(reinterpret_cast<const char*>(now),
                            reinterpret_cast<const char*>(stored)) == 0;
    else
        equal = std::memcmp(now, stored, static_cast<size_t>(room)) == 0;
    if (equal)
        return 0;
    Beep(record);
    // The depth must be raised exactly while the box is open, so it is lowered before any of the
    // returns below.
    ++TheState->ModalDialogDepth;
    const int answer = RunVerifyBox(owner, record, entry.ValueType == TypeText);
    --TheState->ModalDialogDepth;
    if (answer < 0)
        return -1;
    // The first keying stands and overwrites the new value.
    if (answer == 0) {
        std::memcpy(record->lpValues + entry.ValueOffset, stored, static_cast<size_t>(room));
        return 0;
    }
    // Accepting the new answer is what changes the record in verify mode, so the lock is taken
    // here. If it fails, the first keying stays in lpVerify.
    if (record->RecordChanged == 0) {
        if (LockCurrentRecord(owner, record) != 0)
            return -1;
        record->RecordChanged = 1;
    }
    std::memcpy(stored, record->lpValues + entry.ValueOffset, static_cast<size_t>(room));
    return 0;
}
