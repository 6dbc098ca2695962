// DATAVIEWBOX: the operator's view options of the data window (panels,
// what the entries list holds, answer behaviour, the start entry, fonts).
#include <windows.h>

#include <commdlg.h>

#include <cstring>

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryKeys.h"
#include "project/EntryDirectory.h"
#include "resources/Zrpa.h"

namespace {
// Check box and the option it shows, written once.
struct ViewOption {
    // The flag is a pointer to an int member, so one loop can read or write a different field of
    // the record for each row.
    int Id;
    int DataWindowRecord::*Flag;
};
// Both OpenDialog and ConfirmDialog walk this table, so a row added here is shown and stored
// without further code. ConfirmDialog treats the filters and variables rows specially.
const ViewOption Options[] = {
    {IDDV_MENU, &DataWindowRecord::ShowMenu},
    {IDDV_TOOLBAR, &DataWindowRecord::ShowToolbar},
    {IDDV_ENTRYLIST, &DataWindowRecord::ShowEntryList},
    {IDDV_FILTERS, &DataWindowRecord::ShowFilters},
    {IDDV_VARIABLES, &DataWindowRecord::ShowVariables},
    {IDDV_BUTTONS, &DataWindowRecord::ShowButtons},
    {IDDV_ENTRYNAME, &DataWindowRecord::ShowEntryName},
    {IDDV_INVALID, &DataWindowRecord::ShowInvalid},
    {IDDV_HISTORY, &DataWindowRecord::ShowHistory},
    {IDDV_DIALSTATUS, &DataWindowRecord::ShowDialStatus},
    {IDDV_HOLD, &DataWindowRecord::HoldQuestions},
    {IDDV_NONEFORALL, &DataWindowRecord::NoneForAll},
    {IDDV_ASSUMENONE, &DataWindowRecord::AssumeNone},
};
// Stands in the combo for "no start entry"; TakeStartEntry stores it as an empty StartAtEntry,
// never as this text.
constexpr char DefaultStart[] = "{default}";

// Null until OpenDialog has stored the pointer, so callers handling messages that may come earlier
// must test it.
DataWindowRecord* RecordOf(HWND dialog) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

bool Checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

// Only greys the two dependent boxes. Their ticks stay, so ticking the list box again brings back
// the earlier choice.
void EnableListOptions(HWND dialog) {
    const bool list = Checked(dialog, IDDV_ENTRYLIST);
    EnableWindow(GetDlgItem(dialog, IDDV_FILTERS), list);
    EnableWindow(GetDlgItem(dialog, IDDV_VARIABLES), list);
}

// The >= test relies on the numeric order of the input type constants. Without TheGlobal the
// edition counts as 0 and nothing is locked.
bool NoneLocked(const DataWindowRecord* record) {
    const int edition = TheGlobal ? TheGlobal->EditionCode : 0;
    return (edition == 31 || edition == 32) && record->Input.InputType >= InputTypeCapi;
}

// Clears the stored name first, so no selection, the default item and an overlong text all end as
// an empty StartAtEntry.
void TakeStartEntry(HWND dialog, DataWindowRecord* record) {
    HWND combo = GetDlgItem(dialog, IDDV_STARTENTRY);
    record->StartAtEntry[0] = '\0';
    const LRESULT at = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (at == CB_ERR)
        return;
    char text[64] = "";
    // The length excludes the terminator: 63 characters fill the buffer exactly, while 64 are not
    // fetched and leave the text empty.
    if (SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0) <
        static_cast<LRESULT>(sizeof text))
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    if (std::strcmp(text, DefaultStart) != 0)
        lstrcpynA(record->StartAtEntry, text, 33);
}

// Edits the working font in place; DataViewOptions decides later whether it reaches the window.
// Only a call with effects offers a colour and takes it back, so the response and info fonts leave
// the question colour alone.
void ChooseDataFont(HWND dialog, DataWindowRecord* record, LOGFONTA* font, bool effects) {
    CHOOSEFONTA choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = dialog;
    choose.lpLogFont = font;
    choose.Flags =
        CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE | (effects ? CF_EFFECTS : 0);
    choose.nSizeMin = 6;
    choose.nSizeMax = 20;
    choose.rgbColors = record->WorkQuestionColour;
    if (ChooseFontA(&choose) && effects)
        record->WorkQuestionColour = choose.rgbColors;
}

void OpenDialog(HWND dialog, DataWindowRecord* record) {
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    for (const ViewOption& option : Options)
        CheckDlgButton(dialog, option.Id, record->*option.Flag ? BST_CHECKED : BST_UNCHECKED);
    // Reads the ticks just set, so it has to follow the loop.
    EnableListOptions(dialog);
    // Unticking after the loop overrides the stored option, and since ConfirmDialog reads the box,
    // NoneForAll is then stored as 0.
    if (NoneLocked(record)) {
        CheckDlgButton(dialog, IDDV_NONEFORALL, BST_UNCHECKED);
        EnableWindow(GetDlgItem(dialog, IDDV_NONEFORALL), FALSE);
    }
    FillStartEntryList(dialog, record);
    SetFocus(GetDlgItem(dialog, IDDV_ENTRYLIST));
}

// Zeroing everything first means the skipped rows end as 0: with the entries list unticked,
// filters and variables are stored as off even if their greyed boxes still carry ticks.
void ConfirmDialog(HWND dialog, DataWindowRecord* record) {
    for (const ViewOption& option : Options)
        record->*option.Flag = 0;
    const bool list = Checked(dialog, IDDV_ENTRYLIST);
    for (const ViewOption& option : Options) {
        if ((option.Id == IDDV_FILTERS || option.Id == IDDV_VARIABLES) && !list)
            continue;
        record->*option.Flag = Checked(dialog, option.Id) ? 1 : 0;
    }
    TakeStartEntry(dialog, record);
}

INT_PTR CALLBACK DataViewProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OpenDialog(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        // FALSE keeps the focus that OpenDialog set; TRUE would let the dialog manager move it.
        return FALSE;
    case WM_COMMAND: {
        DataWindowRecord* record = RecordOf(dialog);
        if (record == nullptr)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDDV_ENTRYLIST:
            EnableListOptions(dialog);
            return TRUE;
        case IDDV_FILTERS:
            // The refill below filters by the record's flag, not by the box, so the flag must be
            // stored first.
            record->ShowFilters = Checked(dialog, IDDV_FILTERS);
            FillStartEntryList(dialog, record);
            return TRUE;
        case IDDV_VARIABLES:
            record->ShowVariables = Checked(dialog, IDDV_VARIABLES);
            FillStartEntryList(dialog, record);
            return TRUE;
        case IDDV_STARTENTRY:
            // The combo also reports focus changes and dropping down; only a new selection changes
            // the start entry.
            if (HIWORD(wParam) == CBN_SELCHANGE)
                TakeStartEntry(dialog, record);
            return TRUE;
        case IDDV_QUESTIONFONT:
            ChooseDataFont(dialog, record, &record->WorkQuestionLogFont, true);
            return TRUE;
        case IDDV_RESPONSEFONT:
            ChooseDataFont(dialog, record, &record->WorkResponseLogFont, false);
            return TRUE;
        case IDDV_INFOFONT:
            ChooseDataFont(dialog, record, &record->WorkInfoLogFont, false);
            return TRUE;
        case IDOK:
            ConfirmDialog(dialog, record);
            EndDialog(dialog, 0);
            return TRUE;
        case IDCANCEL:
            // Any result other than 0 makes DataViewOptions return before the working fonts are
            // applied.
            EndDialog(dialog, -1);
            return TRUE;
        case IDD_HELPBUTTON:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2508);
            return TRUE;
        default:
            return FALSE;
        }
    }
    // Closing the window counts as OK, not as Cancel: the options are stored and the result is 0.
    case WM_CLOSE:
        if (DataWindowRecord* record = RecordOf(dialog))
            ConfirmDialog(dialog, record);
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// While null, DataViewOptions opens the real dialog; otherwise this function is called in its
// place and its result is used the same way.
DataViewRunner Runner = nullptr;
} // namespace

void SetDataViewRunner(DataViewRunner runner) {
    Runner = runner;
}

// Rebuilds the combo from the record's flags without touching StartAtEntry. An entry hidden by
// unticking a box drops the selection to the default, but its name is still stored, so ticking the
// box again reselects it, unless TakeStartEntry ran in between.
void FillStartEntryList(HWND dialog, DataWindowRecord* record) {
    HWND combo = GetDlgItem(dialog, IDDV_STARTENTRY);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    if (record->Input.SerialMethod == SerialMethodIssue) {
        EnableWindow(combo, FALSE);
        return;
    }
    EnableWindow(combo, TRUE);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(DefaultStart));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    if (record->pdsAll == nullptr)
        return;
    const int edition = TheGlobal ? TheGlobal->EditionCode : 0;
    const bool entryModes = record->InputMode || record->VerifyMode || record->TestMode;
    // In these editions or modes, names starting with ZZZ in either case are left out, so
    // "zzzTime" is skipped.
    const bool hideSystem = edition == 31 || edition == 32 || entryModes;
    for (int i = 0; i < record->EntryTableCount; ++i) {
        const EntryRecord& entry = record->pdsAll[i];
        if (hideSystem && _strnicmp(entry.Name, "ZZZ", 3) == 0)
            continue;
        if (entry.Kind == RecordKindFilter && !record->ShowFilters)
            continue;
        if (entry.Kind == RecordKindVariable && !record->ShowVariables)
            continue;
        // Filters are exempt from the display-only test; ShowFilters alone decides about them.
        if (entry.Kind != RecordKindFilter && entry.ValueType == TypeDisplay &&
            !record->ShowDisplayOnly)
            continue;
        const LRESULT at =
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.Name));
        // Uses the index the combo returned, not i, because skipped entries and the default item
        // shift the positions.
        if (at >= 0 && _stricmp(entry.Name, record->StartAtEntry) == 0)
            SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
}

// Fonts and colour are edited as working copies, refreshed at each opening, so choices from a
// cancelled dialog are not carried over. Returns 0 once confirmed, otherwise the dialog's non-zero
// result.
int DataViewOptions(HWND window, DataWindowRecord* record) {
    record->WorkQuestionLogFont = record->QuestionLogFont;
    record->WorkResponseLogFont = record->ResponseLogFont;
    record->WorkInfoLogFont = record->InfoLogFont;
    record->WorkQuestionColour = record->QuestionColour;
    ++TheState->ModalDialogDepth;
    INT_PTR result;
    if (Runner)
        result = Runner(window, record, DataViewProc);
    else
        result =
            DialogBoxParamA(record->hInstance ? record->hInstance : GetModuleHandleA(nullptr),
                            "DATAVIEWBOX", window, DataViewProc, reinterpret_cast<LPARAM>(record));
    // Lowered before the result is tested, so the early return also leaves the depth balanced.
    --TheState->ModalDialogDepth;
    if (result != 0)
        return static_cast<int>(result);
    ApplyViewFonts(record);
    if (record->hwndData) {
        LayoutStatusBar(record->hwndData, record);
        LayoutDataWindow(record->hwndData, record);
    }
    return 0;
}

// Copies each changed working font to the live one and rebuilds it: 0 is the info font, 1 the
// response font, 2 the question font. The byte comparison includes whatever follows the face
// name's terminator, so equal-looking fonts may still be rebuilt.
int ApplyViewFonts(DataWindowRecord* record) {
    bool changed = false;
    if (std::memcmp(&record->WorkInfoLogFont, &record->InfoLogFont, sizeof(LOGFONTA)) != 0) {
        record->InfoLogFont = record->WorkInfoLogFont;
        RecreateDataFont(record, 0);
        changed = true;
    }
    if (std::memcmp(&record->WorkResponseLogFont, &record->ResponseLogFont, sizeof(LOGFONTA)) !=
        0) {
        record->ResponseLogFont = record->WorkResponseLogFont;
        // The response height is kept positive: a chosen -16 is stored as 16, which GDI takes as
        // cell height rather than character height.
        if (record->ResponseLogFont.lfHeight < 0)
            record->ResponseLogFont.lfHeight = -record->ResponseLogFont.lfHeight;
        RecreateDataFont(record, 1);
        changed = true;
    }
    if (std::memcmp(&record->WorkQuestionLogFont, &record->QuestionLogFont, sizeof(LOGFONTA)) !=
        0) {
        record->QuestionLogFont = record->WorkQuestionLogFont;
        RecreateDataFont(record, 2);
        changed = true;
    }
    if (changed)
        ApplyDataFonts(record);
    // The colour needs no new font, so changing it alone still returns 0.
    record->QuestionColour = record->WorkQuestionColour;
    return changed ? 1 : 0;
}
