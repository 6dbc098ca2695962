// DATADIFFERBOX and DATAVERIFYBOX: when an answer keyed in verification
// differs from the one in the data file, the operator says which stands.
#include <windows.h>

#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/TextHelpers.h"
#include "dataentry/AnswerChecks.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryKeys.h"
#include "project/EntryDirectory.h"
#include "resources/Zrpa.h"

namespace {
constexpr int DifferenceTextMax = 5000;
// While this is null RunVerifyBox opens the real dialogs; otherwise it calls the runner instead
// and returns its result unchanged.
VerifyBoxRunner Runner = nullptr;

// Null until OpenCommon has stored the record, so a command that arrives earlier finds none.
DataWindowRecord* RecordOf(HWND dialog) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

std::string ItemText(HWND dialog, int id) {
    std::string text(DifferenceTextMax + 1, '\0');
    // The count returned leaves out the terminator, so the resize keeps just the text; an empty or
    // failed read gives an empty string. Longer texts are cut at 5000 characters.
    const int n = GetDlgItemTextA(dialog, id, text.data(), DifferenceTextMax + 1);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

// Both boxes open alike: the serial in the title, the entry's title, the
// two answers as listing texts; "old is correct" needs a new answer.
void OpenCommon(HWND dialog, DataWindowRecord* record, std::string* oldText, std::string* newText,
                int oldButton) {
    // Stored first, because commands reach the record through this slot, including the EN_CHANGE
    // messages caused by filling the edits.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    char serial[32];
    std::snprintf(serial, sizeof serial, "%lld",
                  static_cast<long long>(record->CurrentRecord.Serial));
    TitleTag(dialog, serial, 0);
    char title[1200] = "";
    EntryTitleText(dialog, 1, record->CurrentEntryName, title, sizeof title);
    SetDlgItemTextA(dialog, IDDV_TITLE, title);
    char text[5001];
    // The two listing calls below share one buffer, so the old answer (1) is copied out before the
    // new one (0) overwrites it. A call that fails counts as an empty answer.
    record->CurrentEntryRecord = record->pdsAll[record->CurrentEntry];
    *oldText = AnswerListingText(dialog, record, 1, text) ? text : "";
    *newText = AnswerListingText(dialog, record, 0, text) ? text : "";
    if (newText->empty())
        EnableWindow(GetDlgItem(dialog, oldButton), FALSE);
}

// Gives an empty answer visible words, so that the operator does not face a blank field: *NO
// RESPONSES* for the single and multi types, unknown for the others.
std::string Shown(const std::string& text, int type) {
    if (!text.empty())
        return text;
    return type == TypeSingle || type == TypeMulti ? "*NO RESPONSES*" : "unknown";
}

// Both counters rise together, and only when the answer that stands differs from the stored one or
// the operator chose the new one.
void CountChange(DataWindowRecord* record) {
    ++record->VerifyChanges;
    ++record->VerifyChangesRunning;
}

// Ends with 1 when the new answer stands, 0 when the old one does and -1 after Cancel or close. It
// changes no answer itself; acting on the result is left to the caller.
INT_PTR CALLBACK DataDifferProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* record = reinterpret_cast<DataWindowRecord*>(lParam);
        std::string oldText, newText;
        OpenCommon(dialog, record, &oldText, &newText, IDDV_OLDCORRECT);
        const int type = record->pdsAll[record->CurrentEntry].ValueType;
        SetDlgItemTextA(dialog, IDDV_OLDANSWER, (Shown(oldText, type) + " ").c_str());
        SetDlgItemTextA(dialog, IDDV_NEWANSWER, (Shown(newText, type) + " ").c_str());
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDDV_NEWCORRECT:
            CountChange(RecordOf(dialog));
            EndDialog(dialog, 1);
            return TRUE;
        case IDDV_OLDCORRECT:
            EndDialog(dialog, 0);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case IDD_HELPBUTTON:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2506);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        EndDialog(dialog, -1);
        return TRUE;
    default:
        return FALSE;
    }
}

void CopyAcross(HWND dialog, DataWindowRecord* record, int from, int to) {
    {
        // Held just for the copy, so that the EN_CHANGE it raises is not taken for typing. The
        // difference is worked out once, after the block.
        TextUpdate guard(record);
        SetDlgItemTextA(dialog, to, ItemText(dialog, from).c_str());
    }
    ShowAnswerDifference(dialog, record, 0);
    // Posted, not called, so that BothCorrect runs after this command has finished. One click on
    // either "all" button thus copies the text and also settles the answer.
    PostMessageA(dialog, WM_COMMAND, IDDV_BOTHCORRECT, 0);
}

// "Both are all correct": the new text is the answer; 1 when it differs
// from the stored one.
void BothCorrect(HWND dialog, DataWindowRecord* record) {
    const EntryRecord& entry = record->pdsAll[record->CurrentEntry];
    std::string text = ItemText(dialog, IDDV_NEWEDIT);
    // EM_LIMITTEXT holds back typing but not text set by the program, so the width is enforced
    // again before the value is stored.
    if (static_cast<int>(text.size()) > entry.ResponsesOrWidth)
        text.resize(static_cast<size_t>(entry.ResponsesOrWidth));
    SetValueText(record, entry, text.c_str());
    // Compared with the answer in lpVerify, not with the old edit, which the operator may have
    // changed. If the file has Leeds and Leads was keyed, taking the old text ends with 0 and no
    // count; taking the new one ends with 1 and counts a change.
    const char* stored = reinterpret_cast<const char*>(record->lpVerify + entry.ValueOffset);
    if (std::strcmp(stored, text.c_str()) != 0) {
        CountChange(record);
        EndDialog(dialog, 1);
    } else {
        EndDialog(dialog, 0);
    }
}

INT_PTR CALLBACK DataVerifyProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* record = reinterpret_cast<DataWindowRecord*>(lParam);
        // Lives through the whole set-up, so that filling the two edits does not set off
        // ShowAnswerDifference with one of them still empty; the call at the end does it once.
        TextUpdate guard(record);
        std::string oldText, newText;
        OpenCommon(dialog, record, &oldText, &newText, IDDV_OLDALL);
        const EntryRecord& entry = record->pdsAll[record->CurrentEntry];
        // Both edits get the same limit and letter case, as either text may end up as the answer.
        // TextCase 1 forces capitals, 2 small letters, and other values leave the style alone.
        for (int id : {IDDV_OLDEDIT, IDDV_NEWEDIT}) {
            HWND edit = GetDlgItem(dialog, id);
            SendMessageA(edit, EM_LIMITTEXT, static_cast<WPARAM>(entry.ResponsesOrWidth), 0);
            LONG_PTR style = GetWindowLongPtrA(edit, GWL_STYLE);
            if (record->TextCase == 1)
                style |= ES_UPPERCASE;
            else if (record->TextCase == 2)
                style |= ES_LOWERCASE;
            SetWindowLongPtrA(edit, GWL_STYLE, style);
        }
        SetDlgItemTextA(dialog, IDDV_OLDEDIT,
                        reinterpret_cast<const char*>(record->lpVerify + entry.ValueOffset));
        SetDlgItemTextA(dialog, IDDV_NEWEDIT,
                        reinterpret_cast<const char*>(record->lpValues + entry.ValueOffset));
        SetFocus(GetDlgItem(dialog, IDDV_NEWEDIT));
        ShowAnswerDifference(dialog, record, 0);
        // FALSE keeps the focus on the new answer, where it was just set.
        return FALSE;
    }
    case WM_COMMAND: {
        DataWindowRecord* record = RecordOf(dialog);
        if (record == nullptr)
            return FALSE;
        const int id = LOWORD(wParam);
        // Handled before the switch because edits and buttons share WM_COMMAND; a button click
        // carries 0 in the high word and goes on to the switch.
        if (HIWORD(wParam) == EN_CHANGE) {
            // Typing in one edit marks the difference in the other (1 is the old edit, 2 the new),
            // so the operator's caret is not moved while the texts differ.
            if (record->TextUpdateDepth == 0 && (id == IDDV_OLDEDIT || id == IDDV_NEWEDIT))
                ShowAnswerDifference(dialog, record, id == IDDV_NEWEDIT ? 1 : 2);
            return TRUE;
        }
        switch (id) {
        case IDDV_HIGHLIGHT:
            ShowAnswerDifference(dialog, record, 0);
            return TRUE;
        case IDDV_NEWALL:
            CopyAcross(dialog, record, IDDV_NEWEDIT, IDDV_OLDEDIT);
            return TRUE;
        case IDDV_OLDALL:
            CopyAcross(dialog, record, IDDV_OLDEDIT, IDDV_NEWEDIT);
            return TRUE;
        case IDDV_BOTHCORRECT:
            BothCorrect(dialog, record);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case IDD_HELPBUTTON:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2519);
            return TRUE;
        default:
            return FALSE;
        }
    }
    case WM_CLOSE:
        EndDialog(dialog, -1);
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

// Passing null brings the real dialogs back.
void SetVerifyBoxRunner(VerifyBoxRunner runner) {
    Runner = runner;
}

// A textBox other than 0 opens the box with editable texts, 0 the one that merely asks which
// answer stands. The call returns once the box has closed.
int RunVerifyBox(HWND owner, DataWindowRecord* record, int textBox) {
    if (Runner)
        return Runner(owner, record, textBox);
    const INT_PTR result = DialogBoxParamA(
        record->hInstance ? record->hInstance : GetModuleHandleA(nullptr),
        textBox ? "DATAVERIFYBOX" : "DATADIFFERBOX", owner,
        textBox ? DataVerifyProc : DataDifferProc, reinterpret_cast<LPARAM>(record));
    // Cancel, closing and a box that could not be created all come out as -1, so the caller cannot
    // tell them apart.
    return result < 0 ? -1 : static_cast<int>(result);
}

void ShowAnswerDifference(HWND dialog, DataWindowRecord* record, int which) {
    // Keeps changes made here from being taken for typing, which would call this function again
    // from EN_CHANGE.
    TextUpdate guard(record);
    const std::string oldText = ItemText(dialog, IDDV_OLDEDIT);
    const std::string newText = ItemText(dialog, IDDV_NEWEDIT);
    const TextDifference d = CompareAnswerTexts(oldText, newText);
    HWND oldEdit = GetDlgItem(dialog, IDDV_OLDEDIT), newEdit = GetDlgItem(dialog, IDDV_NEWEDIT);
    SetDlgItemTextA(dialog, IDDV_OLDEXCERPT, d.OldExcerpt.c_str());
    SetDlgItemTextA(dialog, IDDV_NEWEXCERPT, d.NewExcerpt.c_str());
    // The buttons follow the texts at each call: "both correct" can be pressed only while the two
    // are equal, so BothCorrect may read either edit.
    EnableWindow(GetDlgItem(dialog, IDDV_BOTHCORRECT), d.Equal);
    EnableWindow(GetDlgItem(dialog, IDDV_OLDALL), d.CorrectionsAllowed);
    EnableWindow(GetDlgItem(dialog, IDDV_NEWALL), d.CorrectionsAllowed);
    if (d.Equal) {
        // Equal start and end clear the selection and put the caret behind the last character.
        SendMessageA(oldEdit, EM_SETSEL, oldText.size(), static_cast<LPARAM>(oldText.size()));
        SendMessageA(newEdit, EM_SETSEL, newText.size(), static_cast<LPARAM>(newText.size()));
        return;
    }
    // Selects what lies between the common start and the common end. For Leeds and Leads, with a
    // prefix of 2 and a suffix of 2, the range is 2 to 5 - 2 = 3, which marks the third letter.
    // With which 0 both edits are marked.
    const WPARAM p = static_cast<WPARAM>(d.Prefix);
    if (which == 0 || which == 1)
        SendMessageA(oldEdit, EM_SETSEL, p, static_cast<LPARAM>(oldText.size() - d.Suffix));
    if (which == 0 || which == 2)
        SendMessageA(newEdit, EM_SETSEL, p, static_cast<LPARAM>(newText.size() - d.Suffix));
}
