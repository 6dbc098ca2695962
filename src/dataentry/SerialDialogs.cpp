/*
 * Runs four modal boxes over the data window's record: going to a serial, changing a serial,
 * entering a new record's telephone number, and filtering the list of records. RunBox hands the
 * DataWindowRecord to a dialog procedure, which keeps it in the dialog's user slot and passes
 * commands to small handlers. The handlers leave their outcome in the record and end the box with
 * a result code. Changing a serial and producing the list also work without a box, through
 * ChangeSerialApply and FilterListProduce. TextUpdateDepth is raised around text the code sets
 * itself, so that edit notifications are not taken for typing.
 */
#include "dataentry/SerialDialogs.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/Edition.h"
#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "core/Placeholders.h"
#include "core/TextHelpers.h"
#include "dataentry/Conditions.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryWalk.h"
#include "dataentry/ProgressBox.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"
#include "project/ConditionParser.h"
#include "project/EntryDirectory.h"
#include "project/MemoryBlock.h"
#include "resources/Zrpa.h"

namespace {
// Falls back to the running module, so the dialog templates are still looked up when no program
// instance has been recorded.
HINSTANCE DialogInstance() {
    return TheState->hProgramInstance != nullptr ? TheState->hProgramInstance
                                                 : GetModuleHandleA(nullptr);
}

// Null until WM_INITDIALOG has stored the pointer. Messages can reach a dialog procedure before
// that, which is why the WM_COMMAND branches test for null and the WM_INITDIALOG branches use
// lParam instead.
DataWindowRecord* RecordOf(HWND dialog) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// The depth is raised for exactly as long as the box is up. A box that could not be created gives
// -1 from the system, which a caller cannot tell from a cancelled one.
int RunBox(HWND window, const char* name, DLGPROC procedure, DataWindowRecord* record) {
    ++TheState->ModalDialogDepth;
    const INT_PTR result = DialogBoxParamA(DialogInstance(), name, window, procedure,
                                           reinterpret_cast<LPARAM>(record));
    --TheState->ModalDialogDepth;
    return static_cast<int>(result);
}

void ShowHelp(HWND dialog, int topic) {
    HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, static_cast<DWORD_PTR>(topic));
}

void SetSerialText(HWND dialog, int id, int64_t serial) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, serial);
    SetDlgItemTextA(dialog, id, text);
}

// A project without a serial width allows 15 digits.
int SerialWidthLimit() {
    return TheGlobal->SerialWidth > 0 ? TheGlobal->SerialWidth : 15;
}

// Typed serial texts keep only what makes a number of the serial width;
// the caret stays where it was.
void CleanSerialEdit(HWND dialog, int id, DataWindowRecord* record) {
    // Works on a copy, so that an edit whose text is already a proper number is left alone, its
    // caret and selection included.
    HWND edit = GetDlgItem(dialog, id);
    char text[64];
    GetWindowTextA(edit, text, sizeof text);
    char cleaned[64];
    std::strcpy(cleaned, text);
    TextToInt64Answer(dialog, 1, cleaned, SerialWidthLimit());
    if (std::strcmp(cleaned, text) == 0)
        return;
    // The selection is read before the text is replaced, because setting the text resets it.
    // Setting the text also sends EN_CHANGE at once, and the raised depth stops that from calling
    // this function again.
    DWORD start = 0, end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    ++record->TextUpdateDepth;
    SetWindowTextA(edit, cleaned);
    --record->TextUpdateDepth;
    const DWORD length = static_cast<DWORD>(std::strlen(cleaned));
    // Both ends of the selection are held within the shorter text: a caret at 4 in a text cut to
    // three characters goes to 3.
    SendMessageA(edit, EM_SETSEL, start < length ? start : length, end < length ? end : length);
}

// Gives -1 for a text that is not a number, so a caller can tell it from a typed 0.
int64_t TypedSerial(HWND dialog, int id) {
    char text[64];
    GetDlgItemTextA(dialog, id, text, sizeof text);
    int64_t serial = 0;
    if (TextToInt64(text, &serial) != 0)
        return -1;
    return serial;
}

// ---- DATANEXTBOX -----------------------------------------------------------------

bool TelephoneTestOfInputEdition(const DataWindowRecord* record) {
    return IsDataInputEdition() && record->Input.InputType == InputTypeTelephone;
}

// A test offers no choice of mode, so its three buttons are hidden and none is checked. Otherwise
// the button of the present mode is checked, with looking as the choice for modes other than
// verify and update. The serial is selected whole, so that typing replaces it.
void NextBoxInit(HWND dialog, DataWindowRecord* record) {
    SetSerialText(dialog, IDD_NEXTSERIAL, record->NextSerial);
    SendDlgItemMessageA(dialog, IDD_NEXTSERIAL, EM_LIMITTEXT, SerialWidthLimit(), 0);
    if (record->Mode == ModeTest) {
        for (int id : {IDD_NEXTVERIFY, IDD_NEXTUPDATE, IDD_NEXTLOOK})
            ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    } else {
        const int id = record->Mode == ModeVerify   ? IDD_NEXTVERIFY
                       : record->Mode == ModeUpdate ? IDD_NEXTUPDATE
                                                    : IDD_NEXTLOOK;
        CheckDlgButton(dialog, id, BST_CHECKED);
    }
    HWND edit = GetDlgItem(dialog, IDD_NEXTSERIAL);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
}

// The box closes only once the serial is found. Mode, current element and NextSerial are changed
// after the search, so a failed search leaves them as they were.
void NextBoxOk(HWND dialog, DataWindowRecord* record) {
    const int64_t serial = TypedSerial(dialog, IDD_NEXTSERIAL);
    // A paper test and a telephone test of the data-input editions take the
    // serial as it is: there is no mode to choose.
    if (record->Mode == ModeTest && (record->PaperLayout || TelephoneTestOfInputEdition(record))) {
        record->NextSerial = serial;
        EndDialog(dialog, 0);
        return;
    }
    int mode = 0;
    if (IsDlgButtonChecked(dialog, IDD_NEXTVERIFY) == BST_CHECKED)
        mode = ModeVerify;
    else if (IsDlgButtonChecked(dialog, IDD_NEXTUPDATE) == BST_CHECKED)
        mode = ModeUpdate;
    else if (IsDlgButtonChecked(dialog, IDD_NEXTLOOK) == BST_CHECKED)
        mode = ModeView;
    // With no button checked, looking is checked for the operator and the box stays up; a second
    // OK then goes on in view mode.
    if (mode == 0) {
        ErrorBeep();
        CheckDlgButton(dialog, IDD_NEXTLOOK, BST_CHECKED);
        return;
    }
    const int index = SerialFindMain(dialog, record, serial, FindAsk);
    if (index < 0) {
        // Not found: the box stays up with the serial selected, ready to be typed over.
        HWND edit = GetDlgItem(dialog, IDD_NEXTSERIAL);
        SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        return;
    }
    SerialSelectMain(record, index);
    SetDataMode(record, mode);
    record->NextSerial = serial;
    EndDialog(dialog, 0);
}

// Outside a telephone test, Cancel still tries to show the typed serial, but in view mode. The box
// then ends with 0 if the record was found; if not, NextSerial becomes 0 and the result is -1.
void NextBoxCancel(HWND dialog, DataWindowRecord* record) {
    // Cancel ends a telephone test; the caller goes back to the start box.
    if (record->Mode == ModeTest && TelephoneTestOfInputEdition(record)) {
        EndDialog(dialog, -1);
        return;
    }
    // The mode changes before the search, so the window goes to view mode even when the serial is
    // not found.
    SetDataMode(record, ModeView);
    if (record->hwndData != nullptr)
        InvalidateRect(record->hwndData, nullptr, TRUE);
    // Found without a word, the record becomes the current element too, as
    // with OK: what is done to the record next (a new serial, a move along
    // the list) works on that element, not on the one current before.
    const int64_t serial = TypedSerial(dialog, IDD_NEXTSERIAL);
    const int index = SerialFindMain(dialog, record, serial, FindSelect);
    if (index >= 0) {
        SerialSelectMain(record, index);
        record->NextSerial = serial;
        EndDialog(dialog, 0);
        return;
    }
    record->NextSerial = 0;
    EndDialog(dialog, -1);
}

// ---- DATACHANGEBOX ----------------------------------------------------------------

void ChangeBoxInit(HWND dialog, DataWindowRecord* record) {
    // Old and new both start as the current serial. OK without typing therefore reaches
    // ChangeSerialApply with an unchanged number, which ends the box with -1 and writes nothing.
    SetSerialText(dialog, IDD_CHANGEOLD, record->CurrentRecord.Serial);
    SetSerialText(dialog, IDD_CHANGENEW, record->CurrentRecord.Serial);
    HWND edit = GetDlgItem(dialog, IDD_CHANGENEW);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
}

void ChangeBoxOk(HWND dialog, DataWindowRecord* record) {
    char typed[64];
    GetDlgItemTextA(dialog, IDD_CHANGENEW, typed, sizeof typed);
    int64_t suggestion = 0;
    const int result = ChangeSerialApply(dialog, record, typed, &suggestion);
    // Everything but a refusal closes the box, a failed write included, and the result is passed
    // on to the caller of DataChangeBox.
    if (result != ChangeRefused) {
        EndDialog(dialog, result);
        return;
    }
    // Only a duplicate serial brings a suggestion. After the other refusals the typed text stays
    // in the edit and is selected for correction.
    if (suggestion > 0)
        SetSerialText(dialog, IDD_CHANGENEW, suggestion);
    HWND edit = GetDlgItem(dialog, IDD_CHANGENEW);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
}

// ---- DATANEWSERIAL ------------------------------------------------------------------

// The typed telephone number into the TELNUM entry (cut to its width),
// TelnumCopy and the first dial number.
void StoreTelephoneNumber(HWND dialog, DataWindowRecord* record) {
    // Room for the 32 characters the edit accepts and the terminator.
    char number[33];
    GetDlgItemTextA(dialog, IDD_NEWPHONE, number, sizeof number);
    // The entry is filled only when the project has a TELNUM entry of text type and the record's
    // value area exists. The two copies below are made in either case, since dialling uses them.
    const int index = record->Sys.Telnum[0];
    if (index >= 0 && index < record->EntryTableCount && record->lpValues != nullptr) {
        const EntryRecord& entry = record->pdsAll[index];
        if (entry.ValueType == TypeText) {
            char cut[33];
            const int width = entry.ResponsesOrWidth < 32 ? entry.ResponsesOrWidth : 32;
            // The count given to lstrcpynA includes the terminator, hence width + 1: an entry 12
            // wide takes 12 characters. Widths above 32 are held to 32, the size of the buffer.
            lstrcpynA(cut, number, width + 1);
            SetValueText(record, entry, cut);
            record->pdsAll[index].State = StateAnswered;
            record->TelnumHeld = 1;
        }
    }
    lstrcpynA(record->TelnumCopy, number, sizeof record->TelnumCopy);
    lstrcpynA(record->DialNumbers[0], number, DialNumberSize);
}

// Dials by one of three routes: TAPI without a dialler, the link in dialler mode 2, or the PDS
// dialler otherwise. A service that is not set is passed over without a message.
void NewSerialDial(HWND dialog, DataWindowRecord* record) {
    char number[33];
    GetDlgItemTextA(dialog, IDD_NEWPHONE, number, sizeof number);
    // A number of three characters or fewer is not dialled; the focus goes back to the edit
    // instead.
    if (std::strlen(number) <= 3) {
        SetFocus(GetDlgItem(dialog, IDD_NEWPHONE));
        return;
    }
    // Must come before the call, because all three routes dial from TelnumCopy.
    StoreTelephoneNumber(dialog, record);
    // The call belongs to the new record whose serial the box shows; the
    // current record is still the previous one until the interview starts.
    int64_t serial = TypedSerial(dialog, IDD_NEWSERIAL);
    // Covers an edit that holds no number (-1) as well as 0.
    if (serial <= 0)
        serial = record->NextSerial;
    TelephoneServices& phone = Telephone();
    if (!record->DialerOn) {
        if (phone.TapiCall)
            phone.TapiCall(dialog, record, 1, record->TelnumCopy);
    } else if (TheState->Control.DiallerMode == 2) {
        if (phone.LinkDial)
            phone.LinkDial(serial, record->TelnumCopy);
    } else if (phone.PdsDial) {
        phone.PdsDial(dialog, record, serial, record->TelnumCopy);
    }
}

// Follows the routes of NewSerialDial, but the PDS dialler is told to hang up only in DialState 2.
// In other states, and without a dialler, a TAPI line that is open is hung up instead.
void NewSerialHangUp(HWND dialog, DataWindowRecord* record) {
    TelephoneServices& phone = Telephone();
    if (record->DialerOn && TheState->Control.DiallerMode == 2) {
        if (phone.LinkHangUp)
            phone.LinkHangUp();
    } else if (record->DialerOn && record->DialState == 2) {
        if (phone.PdsHangup)
            phone.PdsHangup(dialog, record, record->TelnumCopy);
    } else if (record->Tapi.hLine != 0 && phone.TapiCall) {
        phone.TapiCall(dialog, record, 9, nullptr);
    }
}

// ---- DATAFILTERBOX ------------------------------------------------------------------

void FilterBoxCounts(HWND dialog, DataWindowRecord* record) {
    // Adding needs a record that is off the list and taking off needs one that is on it. With 10
    // of 10 records listed, only adding is greyed; with 0 listed, only taking off.
    SetDlgItemInt(dialog, IDD_FILTERCOUNT, static_cast<UINT>(record->ListCount), FALSE);
    EnableWindow(GetDlgItem(dialog, IDD_FILTERADD), record->ListCount < record->SerialCount);
    EnableWindow(GetDlgItem(dialog, IDD_FILTERTAKEOFF), record->ListCount > 0);
}

// The readable form of the typed condition; false when it is faulty.
bool FilterReadable(HWND dialog, const char* squeezed, int report, char* readable, int size) {
    // Set first, so that the caller gets an empty text rather than stray bytes when the condition
    // is empty.
    readable[0] = '\0';
    if (squeezed[0] == '\0')
        return true;
    // The parser's compact form is required as an output but dropped here; only the readable form
    // and the verdict are used. With report 0 the check is silent enough to run at each change of
    // the text.
    char compact[2049];
    int referenced = 0;
    return ParseLogicCondition(dialog, report, 0, 0, EntryCount(), squeezed, compact,
                               sizeof compact, readable, size, &referenced) == 0;
}

// A faulty condition is reported once for each text typed: the box that
// reports it takes the focus from the edit, and every later loss of focus
// (a button clicked, the box closed) would report it again.
std::string FilterReported;
// True while a fault is being reported. The report itself takes the focus from the edit, and the
// EN_KILLFOCUS this sends must not start a second report.
bool FilterReporting = false;

void FilterBoxInit(HWND dialog, DataWindowRecord* record) {
    // These two outlive the box, so they are reset here; otherwise a fault reported in an earlier
    // box would go unreported in this one.
    FilterReported.clear();
    FilterReporting = false;
    CheckDlgButton(dialog, IDD_FILTERREPLACE, BST_CHECKED);
    SendDlgItemMessageA(dialog, IDD_FILTERCONDITION, EM_LIMITTEXT, 2049, 0);
    ++record->TextUpdateDepth;
    // Set with the depth raised, so the stored readable form put in below is shown as it was kept
    // instead of being worked out again.
    SetDlgItemTextA(dialog, IDD_FILTERCONDITION, record->FilterCondition);
    --record->TextUpdateDepth;
    SetDlgItemTextA(dialog, IDD_FILTERREADABLE, record->FilterReadable);
    FilterBoxCounts(dialog, record);
}

// Called at each change of the text and, with leaving true, when the edit loses the focus. While
// typing, a faulty text is passed over in silence and the last good readable form stays on show,
// since a half-typed condition is usually faulty.
void FilterBoxTyped(HWND dialog, DataWindowRecord* record, bool leaving) {
    char text[2050];
    GetDlgItemTextA(dialog, IDD_FILTERCONDITION, text, sizeof text);
    SqueezeBlanks(text);
    char readable[501];
    if (text[0] == '\0') {
        SetDlgItemTextA(dialog, IDD_FILTERREADABLE, "");
    } else if (FilterReadable(dialog, text, 0, readable, sizeof readable)) {
        SetDlgItemTextA(dialog, IDD_FILTERREADABLE, readable);
    } else if (leaving && !FilterReporting && FilterReported != text) {
        // The text is noted before the report, and only the latest one is kept. Leaving twice with
        // the same faulty text reports it once; changing it to another faulty text and leaving
        // reports again.
        FilterReporting = true;
        FilterReported = text;
        FilterReadable(dialog, text, 1, readable, sizeof readable);
        FilterReporting = false;
        // Takes the operator back to the faulty text. Leaving a second time without a change is
        // allowed, so the box can still be closed.
        SetFocus(GetDlgItem(dialog, IDD_FILTERCONDITION));
    }
    // The squeezed form replaces what was typed, so the edit shows the text that was checked. The
    // raised depth keeps this from counting as typing.
    if (leaving) {
        ++record->TextUpdateDepth;
        SetDlgItemTextA(dialog, IDD_FILTERCONDITION, text);
        --record->TextUpdateDepth;
    }
}

void FilterBoxProduce(HWND dialog, DataWindowRecord* record) {
    FilterListHow how;
    if (IsDlgButtonChecked(dialog, IDD_FILTERREPLACE) == BST_CHECKED)
        how = FilterReplace;
    else if (IsDlgButtonChecked(dialog, IDD_FILTERADD) == BST_CHECKED)
        how = FilterAdd;
    else if (IsDlgButtonChecked(dialog, IDD_FILTERTAKEOFF) == BST_CHECKED)
        how = FilterTakeOff;
    else
        return;
    // One more than the 2049 characters the edit is limited to, for the terminator.
    char text[2050];
    GetDlgItemTextA(dialog, IDD_FILTERCONDITION, text, sizeof text);
    SqueezeBlanks(text);
    HCURSOR kept = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514))); // wait
    FilterListProduce(dialog, record, text, how);
    SetCursor(kept);
    // Refreshed whatever the result, because a pass that stopped early may already have changed
    // flags and ListCount.
    FilterBoxCounts(dialog, record);
}

// Keeps the condition and its readable form for the next time the box opens. The list stays as the
// last pass left it: closing does not apply a condition that was typed but not produced.
void FilterBoxClose(HWND dialog, DataWindowRecord* record) {
    char text[2050];
    GetDlgItemTextA(dialog, IDD_FILTERCONDITION, text, sizeof text);
    SqueezeBlanks(text);
    lstrcpynA(record->FilterCondition, text, sizeof record->FilterCondition);
    GetDlgItemTextA(dialog, IDD_FILTERREADABLE, record->FilterReadable,
                    sizeof record->FilterReadable);
    EndDialog(dialog, 0);
}

// Cancel does not bring back the list from before the box opened: it puts all records on the list.
// The condition stored in the record is left as it was.
void FilterBoxCancel(HWND dialog, DataWindowRecord* record) {
    HCURSOR kept = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));
    FilterListAll(record);
    SetCursor(kept);
    FilterBoxCounts(dialog, record);
    EndDialog(dialog, -1);
}

// Sets one element's list flag, keeping ListCount.
void ListFlagSet(DataWindowRecord* record, SerialElement& element, bool on) {
    // The count moves only when the flag really changes, so ListCount stays equal to the number of
    // elements whose OnList is 1. Adding a record that is already listed does not count it twice.
    if (on && element.OnList != 1) {
        element.OnList = 1;
        ++record->ListCount;
    } else if (!on && element.OnList == 1) {
        element.OnList = 0;
        --record->ListCount;
    }
}
} // namespace

// Checks the typed serial, then renumbers the current record. ChangeRefused means a message was
// shown and the box should stay up; -1 means nothing was changed, 0 that the change is done, and 1
// that an input record was renumbered in memory.
int ChangeSerialApply(HWND owner, DataWindowRecord* record, const char* typed,
                      int64_t* suggestion) {
    *suggestion = 0;
    int64_t serial = 0;
    // A text that is not a number becomes 0 and is refused below as a serial under one.
    if (TextToInt64(typed, &serial) != 0)
        serial = 0;
    const std::string line = std::string("Serial number ") + typed;
    // Must come before the duplicate check, which would otherwise find the record itself.
    if (serial == record->CurrentRecord.Serial)
        return -1;
    if (serial < 1) {
        ErrorBeep();
        ShowMessageText(owner, MsgSerialBelowOne, line.c_str(), MB_OK | MB_ICONWARNING);
        return ChangeRefused;
    }
    // A duplicate is answered with the next number after the highest one: with serials up to 120,
    // the suggestion is 121.
    if (SerialFindMain(owner, record, serial, FindQuietly) >= 0) {
        ErrorBeep();
        ShowMessageText(owner, MsgSerialAlreadyPresent, line.c_str(), MB_OK | MB_ICONWARNING);
        *suggestion = record->HighestSerial + 1;
        return ChangeRefused;
    }
    if (!SerialNumberFits(serial)) {
        ShowMessageText(owner, MsgFaultySerialWidth, line.c_str(), MB_OK | MB_ICONWARNING);
        return ChangeRefused;
    }
    const int64_t previous = record->CurrentRecord.Serial;
    // While a record is being input or inserted, only the number in the current element changes;
    // there is no lock, no write and no update of the index.
    if (record->Mode == ModeInput || record->InsertBoxUp) {
        record->CurrentRecord.Serial = serial;
        if (record->InsertBoxUp)
            return 0;
        ShowRecordStatus(record->hwndData, record);
        return 1;
    }
    // The record's bytes are locked under the serial they hold before the
    // serial changes, and checked to hold it still: a record another
    // station has moved meanwhile would otherwise be written twice.
    const bool lockTaken = !record->CurrentRecord.Locked;
    // A lock that was already held is used as it is and is not released at the end. When the lock
    // cannot be had, the function leaves before the serial has changed.
    if (lockTaken && LockCurrentRecord(owner, record) != 0)
        return -1;
    record->CurrentRecord.Serial = serial;
    // Kept for the way back: the mode is set to ModeNone for the encoding and writing, and a
    // failed write restores all three values.
    const int mode = record->Mode;
    const int open = record->RecordOpen;
    const int furthest = record->FurthestAnswered;
    SetDataMode(record, ModeNone);
    EncodeRecord(owner, record);
    const int written = WriteRecord(owner, record, FileKindMain, 0);
    // The old serial goes back before the lock is released, so the unlock works on the element as
    // it was locked.
    if (written != 0)
        record->CurrentRecord.Serial = previous;
    if (lockTaken)
        UnlockDataRecord(owner, record, &record->CurrentRecord);
    if (written != 0) {
        // Nothing changed: the record stays on show as it was.
        SetDataMode(record, mode);
        record->RecordOpen = open;
        record->FurthestAnswered = furthest;
        return -1;
    }
    // Reached only after a successful write, so the index takes the new serial once the file holds
    // it. The highest serial only rises here: renumbering 120 to 7 leaves it at 120.
    SerialUpdateMain(record);
    if (serial > record->HighestSerial)
        record->HighestSerial = serial;
    SetDataMode(record, mode);
    return 0;
}

// Sets the flags directly and the count in one go, without ListFlagSet. The inner block ends the
// lock on the serial block before a caller such as FilterListAll goes on to select from the list.
void ListEveryRecord(DataWindowRecord* record) {
    {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        for (int i = 0; i < record->SerialCount && elements; ++i)
            elements[static_cast<size_t>(i)].OnList = 1;
    }
    record->ListCount = record->SerialCount;
}

void FilterListAll(DataWindowRecord* record) {
    ListEveryRecord(record);
    SerialSelectListed(record, 1);
}

// Reads each record in turn and sets its list flag from the condition. If 1 and 2 are listed and 2
// and 3 meet the condition, replacing gives 2 and 3, adding gives 1, 2 and 3, and taking off
// leaves 1. The result is 0 with a list, 1 when the list is empty, and -1 for a missing or faulty
// condition or an unreadable record.
int FilterListProduce(HWND owner, DataWindowRecord* record, const char* condition,
                      FilterListHow how) {
    if (condition[0] == '\0') {
        ShowMessage(owner, MsgFilterNotSet, MB_OK | MB_ICONINFORMATION);
        return -1;
    }
    char squeezed[2050];
    lstrcpynA(squeezed, condition, sizeof squeezed);
    SqueezeBlanks(squeezed);
    // Optional, so that the progress box can be taken down before the closing message and not just
    // when the function returns.
    std::optional<ProgressBox> progress;
    progress.emplace(owner, "Checking data for list membership", "startup");
    // Stays set for the whole pass. The loop is left by break, not by return, so that the lines
    // after it clear this again.
    record->BulkUpdate = 1;
    int result = 0;
    int shown = -1;
    for (int i = 0; i < record->SerialCount; ++i) {
        SerialSelectMain(record, i);
        ClearRecordValues(owner, record);
        // A record that is not where the index says has been reported by
        // the read itself (message 442), a held one by its lock's box.
        if (ReadRecord(owner, record, FileKindMain) != 0) {
            // The unreadable record comes off the list even when adding, and the pass stops there.
            // Records not yet reached keep the flags they had.
            BlockLock<SerialElement> elements(record->hglbSerialMain);
            if (elements)
                ListFlagSet(record, elements[static_cast<size_t>(i)], false);
            result = -1;
            break;
        }
        DecodeRecord(owner, record);
        // The entries are evaluated over the whole table before the condition is, so the condition
        // sees the values of this record.
        EvaluateEntryRange(owner, record, 0, record->EntryTableCount, 0);
        // Above 0 the record meets the condition, 0 it does not, and below 0 the condition cannot
        // be evaluated.
        const int met = EvaluateCondition(owner, record, squeezed, 0);
        if (met < 0) {
            ShowMessage(owner, MsgFilterFaulty, MB_OK | MB_ICONWARNING);
            result = -1;
            break;
        }
        {
            // Locked just for the change of one flag and released before the next record is
            // selected and read; the reference to the element must not be kept beyond this block.
            BlockLock<SerialElement> elements(record->hglbSerialMain);
            if (elements) {
                SerialElement& element = elements[static_cast<size_t>(i)];
                // Only replacing clears the flag of a record that fails the condition. Adding and
                // taking off leave such a record as it was.
                if (met == 0 && how == FilterReplace)
                    ListFlagSet(record, element, false);
                else if (met > 0)
                    ListFlagSet(record, element, how != FilterTakeOff);
            }
        }
        // Worked out in 64 bits, since 100 * (i + 1) passes the range of int above some 21 million
        // records. With 250 records the first gives 0 and the third 1; the box is redrawn only
        // when the figure changes, at most 101 times.
        const int percent = static_cast<int>(100LL * (i + 1) / record->SerialCount);
        if (percent != shown) {
            char text[16];
            std::snprintf(text, sizeof text, "%d%%", percent);
            progress->Step(text);
            shown = percent;
        }
    }
    record->BulkUpdate = 0;
    record->RecordOpen = 0;
    progress.reset();
    // A pass stopped by a faulty condition or an unreadable record ends as a
    // whole pass does: the record it stopped at is not left current.
    int listed = 0;
    if (record->ListCount > 0) {
        SerialSelectListed(record, 1);
    } else {
        // Nothing is left to select, so the current element is cleared rather than left at the
        // last record read.
        std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
        ShowMessage(owner, MsgFilterFoundNone, MB_OK | MB_ICONINFORMATION);
        listed = 1;
    }
    // A failure outranks an empty list: a pass that stopped gives -1 even when no record is
    // listed.
    return result != 0 ? result : listed;
}

INT_PTR CALLBACK DialogNextSerial(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DataWindowRecord* record = RecordOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        NextBoxInit(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        // FALSE tells the system to leave the focus where NextBoxInit has put it.
        return FALSE;
    case WM_COMMAND:
        if (record == nullptr)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDD_NEXTSERIAL:
            if (HIWORD(wParam) == EN_CHANGE && record->TextUpdateDepth == 0)
                CleanSerialEdit(dialog, IDD_NEXTSERIAL, record);
            return TRUE;
        case IDOK:
            NextBoxOk(dialog, record);
            return TRUE;
        case IDCANCEL:
            NextBoxCancel(dialog, record);
            return TRUE;
        case IDD_HELPBUTTON:
            ShowHelp(dialog, 2507);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        // Closing the window counts as Cancel, so the typed serial is still looked up for viewing.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK DialogChangeSerial(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DataWindowRecord* record = RecordOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        ChangeBoxInit(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        return FALSE;
    case WM_COMMAND:
        if (record == nullptr)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDD_CHANGENEW:
            if (HIWORD(wParam) == EN_CHANGE && record->TextUpdateDepth == 0)
                CleanSerialEdit(dialog, IDD_CHANGENEW, record);
            return TRUE;
        case IDOK:
            ChangeBoxOk(dialog, record);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case IDD_HELPBUTTON:
            ShowHelp(dialog, 2505);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        // Closing the window counts as OK here, so a serial that was typed is applied; the Cancel
        // button is the way out that changes nothing.
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK DialogNewSerial(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DataWindowRecord* record = RecordOf(dialog);
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        auto* opened = reinterpret_cast<DataWindowRecord*>(lParam);
        SetSerialText(dialog, IDD_NEWSERIAL, opened->NextSerial);
        SendDlgItemMessageA(dialog, IDD_NEWPHONE, EM_LIMITTEXT, 32, 0);
        SetDlgItemTextA(dialog, IDD_NEWPHONE, opened->TelnumCopy);
        // No focus was set here, so TRUE lets the system give it to the first control.
        return TRUE;
    }
    case WM_COMMAND:
        if (record == nullptr)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
            // Stores the number even if it was not dialled. Cancel stores nothing itself, but a
            // number already dialled from this box has been stored by NewSerialDial.
            StoreTelephoneNumber(dialog, record);
            EndDialog(dialog, 0);
            return TRUE;
        case IDD_NEWDIAL:
            NewSerialDial(dialog, record);
            return TRUE;
        case IDD_NEWHANGUP:
            NewSerialHangUp(dialog, record);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case IDD_HELPBUTTON:
            ShowHelp(dialog, 5001);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK DialogFilterList(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DataWindowRecord* record = RecordOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        FilterBoxInit(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        return TRUE;
    case WM_COMMAND:
        if (record == nullptr)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDD_FILTERCONDITION:
            // Typing is checked silently and leaving the edit may report a fault. Other
            // notifications, and changes made by the code itself, are ignored.
            if (record->TextUpdateDepth == 0 && HIWORD(wParam) == EN_CHANGE)
                FilterBoxTyped(dialog, record, false);
            else if (record->TextUpdateDepth == 0 && HIWORD(wParam) == EN_KILLFOCUS)
                FilterBoxTyped(dialog, record, true);
            return TRUE;
        case IDD_FILTERDEFINE:
            FilterDefine(dialog, 3, EntryCount() - 1);
            // Checks the condition as it stands after the definition, without reporting a fault.
            FilterBoxTyped(dialog, record, false);
            return TRUE;
        case IDD_FILTERPRODUCE:
            FilterBoxProduce(dialog, record);
            return TRUE;
        case IDD_FILTERCLOSE:
        case IDOK:
            FilterBoxClose(dialog, record);
            return TRUE;
        case IDCANCEL:
            FilterBoxCancel(dialog, record);
            return TRUE;
        case IDD_HELPBUTTON:
            ShowHelp(dialog, 2503);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        // Closing the window keeps the list and the condition, whereas Cancel would list all
        // records again.
        PostMessageA(dialog, WM_COMMAND, IDD_FILTERCLOSE, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// 0 means the serial to go to is in NextSerial, and -1 that none was chosen.
int DataNextBox(HWND window, DataWindowRecord* record) {
    return RunBox(window, "DATANEXTBOX", DialogNextSerial, record);
}

int DataChangeBox(HWND window, DataWindowRecord* record) {
    return RunBox(window, "DATACHANGEBOX", DialogChangeSerial, record);
}

int DataNewSerialBox(HWND window, DataWindowRecord* record) {
    return RunBox(window, "DATANEWSERIAL", DialogNewSerial, record);
}

int DataFilterBox(HWND window, DataWindowRecord* record) {
    return RunBox(window, "DATAFILTERBOX", DialogFilterList, record);
}
