// The dialling box, the failure box and the number box.  The procedures
// only route commands; what the boxes show and allow comes from the plain
// functions above them.
#include "telephone/DialBoxes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/NumberTexts.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "dataentry/DayDates.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/RecordListings.h"
#include "dataentry/SuspendDialogs.h"
#include "dataentry/UserList.h"
#include "resources/Zrpa.h"
#include "telephone/CallBoxes.h"
#include "telephone/CallEntries.h"
#include "telephone/DiallerCommon.h"
#include "telephone/DiallerLink.h"
#include "telephone/InterviewFlow.h"
#include "telephone/TelephoneOperations.h"

namespace {
// The kind is kept in DialKind. The number box tells the two apart by asking whether it is above
// 20: 10 becomes line request 1 and 30 becomes request 2, so a changed value has to stay on its
// own side of 20.
constexpr int DialKindPlain = 10;
constexpr int DialKindWait = 30;

// Each box's open function puts the record here while handling WM_INITDIALOG. Windows sends some
// messages, such as WM_SETFONT, before that one, so the procedures must accept null and leave the
// message to the default handling.
DataWindowRecord* BoxRecord(HWND dialog) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Reserved positions are -1 when the questionnaire lacks the entry. A position equal to the
// table's count is already outside it.
bool Has(const DataWindowRecord* record, int index) {
    return index >= 0 && index < record->EntryTableCount;
}

// The dialler must be switched on and be of mode 2. With the dialler on in another mode, dialling
// and hanging up go through the Pds calls or the telephone line instead.
bool LinkInUse(const DataWindowRecord* record) {
    return record->DialerOn != 0 && TheState->Control.DiallerMode == 2;
}
bool NumbersHidden(const DataWindowRecord* record) {
    return TheState->Control.HiddenNumbers != 0 || record->SampleHideNumbers != 0;
}

void Enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// A number-like reserved entry's value, or -1 when missing or empty.
int64_t ReservedNumber(DataWindowRecord* record, int index) {
    // Missing and empty both become -1, and the callers here test for a value above 0, so a stored
    // 0 is treated like no value at all.
    EntryRecord* entry = ReservedEntry(record, index);
    if (entry == nullptr)
        return -1;
    const int64_t value = EntryNumber(record, *entry);
    return value == NoNumber ? -1 : value;
}

// A text entry's value as the values buffer holds it.  A record just read
// from the partial file or the sample has its values with the entries not
// yet reached, and what it holds (a stored comment) must be shown and kept.
std::string ReservedText(DataWindowRecord* record, int index) {
    EntryRecord* entry = ReservedEntry(record, index);
    if (entry == nullptr || entry->ValueType != TypeText)
        return "";
    return ValueText(record, *entry);
}

void TagWithSerial(HWND dialog, const DataWindowRecord* record) {
    char tag[32] = "";
    if (record->CurrentRecord.Serial > 0)
        std::snprintf(tag, sizeof tag, "%" PRId64, record->CurrentRecord.Serial);
    TitleTag(dialog, tag, 1);
}

// The dial of one number through the route in use: 0, or below 0 when
// the dialler refused it.
int DialThrough(HWND window, DataWindowRecord* record, int tapiRequest) {
    // Cleared before the dial because DialCommand reads it afterwards to learn whether the call
    // was dropped in the meantime. The caller must have put the number into TelnumCopy first, as
    // each route takes it from there.
    record->Tapi.HungUp = 0;
    if (!record->DialerOn)
        return TapiCall(window, record, tapiRequest, record->TelnumCopy);
    return DialNumber(window, record);
}

void HangUpThrough(HWND window, DataWindowRecord* record) {
    // Tells DialCommand that the call is gone. The route is then chosen from the same settings as
    // for the dial, with DialState 2 picking the Pds hang-up, so DialState may be reset to 0 only
    // after the choice has been made.
    record->Tapi.HungUp = 1;
    if (!record->DialerOn) {
        TapiCall(window, record, 5, record->TelnumCopy);
    } else if (LinkInUse(record)) {
        if (record->Link.ReadyWait > 0)
            LinkUnready();
        LinkHangUp();
    } else if (record->DialState == 2) {
        PdsHangup(window, record, record->TelnumCopy);
    } else {
        TapiCall(window, record, 5, record->TelnumCopy);
    }
    record->DialState = 0;
}

void StoreComment(HWND dialog, DataWindowRecord* record) {
    EntryRecord* comment = ReservedEntry(record, record->Sys.ZZZCOM);
    if (comment == nullptr || comment->ValueType != TypeText)
        return;
    // The buffer holds 5000 characters and the closing zero, and the text is then cut to the
    // entry's width: with a width of 80, the zero goes to position 80 and characters 0 to 79
    // remain. A width of 0 or below cuts nothing. The entry counts as answered even when the
    // comment is empty.
    char text[5001] = "";
    GetDlgItemTextA(dialog, IDD_SHORT, text, sizeof text);
    if (comment->ResponsesOrWidth > 0 && comment->ResponsesOrWidth < static_cast<int>(sizeof text))
        text[comment->ResponsesOrWidth] = '\0';
    SetValueText(record, *comment, text);
    comment->State = StateAnswered;
}

void ShowComment(HWND dialog, DataWindowRecord* record) {
    SetDlgItemTextA(dialog, IDD_SHORT, ReservedText(record, record->Sys.ZZZCOM).c_str());
}

// ---- The dialling box -------------------------------------------------

// The answer list keeps its distances to the box's right and bottom edges,
// taken when the box opens and kept as properties of the box.
constexpr char ListRightProperty[] = "TavirListRight";
constexpr char ListBottomProperty[] = "TavirListBottom";

// GetWindowRect answers in screen coordinates, while MoveWindow and the margins need the box's
// client coordinates. The rectangle is mapped as two points, its top left and bottom right
// corners.
RECT ListPlace(HWND dialog) {
    RECT place{};
    GetWindowRect(GetDlgItem(dialog, IDD_SOFARLIST), &place);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// The distances travel as plain numbers inside the property handles; they are not real handles and
// must not be closed. A client width of 400 with the list ending at 390 keeps a right margin of
// 10.
void DialBoxKeepListMargins(HWND dialog) {
    RECT client{};
    GetClientRect(dialog, &client);
    const RECT list = ListPlace(dialog);
    SetPropA(dialog, ListRightProperty,
             reinterpret_cast<HANDLE>(static_cast<INT_PTR>(client.right - list.right)));
    SetPropA(dialog, ListBottomProperty,
             reinterpret_cast<HANDLE>(static_cast<INT_PTR>(client.bottom - list.bottom)));
}

void DialBoxResize(HWND dialog, int width, int height) {
    // WM_SIZE can arrive before the margins have been taken, and the list then stays where it is.
    // Both must be null for that, because a single margin of 0 also reads back as null.
    if (GetPropA(dialog, ListRightProperty) == nullptr &&
        GetPropA(dialog, ListBottomProperty) == nullptr)
        return;
    const auto right = static_cast<int>(reinterpret_cast<INT_PTR>(GetPropA(dialog, ListRightProperty)));
    const auto bottom =
        static_cast<int>(reinterpret_cast<INT_PTR>(GetPropA(dialog, ListBottomProperty)));
    const RECT list = ListPlace(dialog);
    // The top left corner stays and the size follows the box. At a new width of 500, with a right
    // margin of 10 and the list starting at 20, the list becomes 470 wide and ends at 490. The
    // lower limit of 0 keeps a very small box from giving a negative size.
    MoveWindow(GetDlgItem(dialog, IDD_SOFARLIST), list.left, list.top,
               std::max(0, static_cast<int>(width - right - list.left)),
               std::max(0, static_cast<int>(height - bottom - list.top)), TRUE);
}

constexpr int DialButtons[] = {IDD_DROP, IDD_DIAL, IDD_DIALWAIT, IDD_NOT, IDD_SUCCESS, IDD_FAILURE};

// Switches the whole group, then takes "not tried" back where it is not allowed: for a call kind
// above 0 or when the control settings rule it out. The exception must come after the loop, which
// would otherwise turn the button on again.
void DialButtonsEnable(HWND dialog, DataWindowRecord* record, bool on) {
    for (int id : DialButtons)
        Enable(dialog, id, on);
    if (on && (record->Link.CallKind > 0 || TheState->Control.NoNotTried))
        Enable(dialog, IDD_NOT, false);
}

void DialBoxOpen(HWND dialog, DataWindowRecord* record) {
    // Has to come before anything that can send this box a message needing the record, since
    // BoxRecord reads it from here.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    record->Link.hwndDialBox = dialog;
    TagWithSerial(dialog, record);
    // FailureCommand uses these two to decide whether to ask about a call without contact, so what
    // an earlier dialling box left in them must not carry over.
    record->Link.DialWait = 0;
    record->Link.Connected = 0;
    if (record->Link.CallKind > 0 || TheState->Control.NoNotTried)
        Enable(dialog, IDD_NOT, false);
    // Sets both NumberCount and CurrentNumber, which the button states and the clipboard copy
    // below depend on.
    PhoneNumbersCollect(dialog, record);
    if (record->NumberCount == 0) {
        Enable(dialog, IDD_DIAL, false);
        Enable(dialog, IDD_DIALWAIT, false);
    } else if (!NumbersHidden(record)) {
        // The number being called goes to the clipboard for a hand dial.
        const std::string number = SlotNumber(record, record->CurrentNumber) + "\r\n";
        if (OpenClipboard(dialog)) {
            // Emptying the clipboard also makes this box its owner, which has to happen before
            // data is set.
            EmptyClipboard();
            // CF_TEXT wants movable memory and text ending in a zero, hence the one byte beyond
            // the number and its line end.
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, number.size() + 1);
            if (block == nullptr) {
                ShowMessageText(dialog, MsgOutOfMemory, "TELNUM", MB_OK | MB_ICONSTOP);
            } else {
                std::memcpy(GlobalLock(block), number.c_str(), number.size() + 1);
                GlobalUnlock(block);
                // After a successful call the system owns the block, and freeing it here would
                // damage the clipboard. After a failed call it still belongs to this function and
                // must be released.
                if (SetClipboardData(CF_TEXT, block) == nullptr)
                    GlobalFree(block);
            }
            CloseClipboard();
        }
    }
    Enable(dialog, IDD_HISTORY, false);
    const std::string last = LastCallText(dialog, record);
    if (!last.empty()) {
        SetDlgItemTextA(dialog, IDD_LASTCALL, last.c_str());
        // This must match the sentence LastCallText returns when nothing has been completed,
        // letter for letter; if just one of the two is changed, the history button is enabled with
        // no history to show.
        if (last != "No completed calls yet")
            Enable(dialog, IDD_HISTORY, true);
    }
    const std::string calls = CallsSoFarText(ReservedNumber(record, record->Sys.ZZZSTR),
                                             ReservedNumber(record, record->Sys.ZZZSTD));
    if (!calls.empty())
        SetDlgItemTextA(dialog, IDD_NUMCALLS, calls.c_str());
    EntryRecord* comment = ReservedEntry(record, record->Sys.ZZZCOM);
    if (comment == nullptr) {
        Enable(dialog, IDD_SHORT, false);
    } else {
        // Limits typing to the width at which StoreComment would cut the text, so the interviewer
        // sees the limit while writing.
        if (comment->ResponsesOrWidth > 0)
            SendDlgItemMessageA(dialog, IDD_SHORT, EM_LIMITTEXT,
                                static_cast<WPARAM>(comment->ResponsesOrWidth), 0);
        ShowComment(dialog, record);
    }
    // The margins must be measured while the list still has its original place in the box, before
    // any resize moves it.
    DialBoxKeepListMargins(dialog);
    ShowRetrievedSerialInfo(dialog, record);
    // The procedure returns FALSE from WM_INITDIALOG so that the dialog manager leaves this focus
    // alone.
    SetFocus(GetDlgItem(dialog, IDD_SOFARLIST));
}

// Runs one dial from button press to the state of the buttons afterwards. With no more than one
// number it dials at once; with two or more, the number box chooses and dials. Buttons are off
// throughout, so a second press cannot start another dial. "Dial" and "dial and wait" stay off
// after a dial that went through, until the call is hung up.
void DialCommand(HWND dialog, DataWindowRecord* record, int kind) {
    for (int id : DialButtons)
        Enable(dialog, id, false);
    record->DialKind = kind;
    if (record->NumberCount < 2) {
        const std::string number = SlotNumber(record, record->CurrentNumber);
        // Also the way out when there is no number at all: CurrentNumber is then 0, for which
        // SlotNumber returns an empty text.
        if (number.empty()) {
            DialButtonsEnable(dialog, record, true);
            ErrorBeep();
            return;
        }
        // Hanging up later passes this same copy, so it has to stay as it was dialled for as long
        // as the call lasts.
        std::snprintf(record->TelnumCopy, sizeof record->TelnumCopy, "%s", number.c_str());
        const int dialled = DialThrough(dialog, record, kind == DialKindWait ? 2 : 1);
        if (dialled < 0 && !record->DialerOn) {
            // The telephony line failed and said why: the call is still
            // to be marked by hand, or dialled again.
            DialButtonsEnable(dialog, record, true);
            return;
        }
        // When the dialler refuses a plain dial, the buttons stay off here; a refused
        // dial-and-wait goes on to the button states below.
        if (dialled < 0 && kind == DialKindPlain)
            return;
    } else if (RunTelephoneBox(dialog, "DATADIALNUMBER", DialogDialNumber, record) == -1) {
        DialButtonsEnable(dialog, record, true);
        return;
    }
    // The hourglass stays after this function returns. FailureCommand and the two failed-dial
    // commands of DataDial put the arrow back.
    if (LinkInUse(record))
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
    Enable(dialog, IDD_DROP, true);
    // The call was dropped while it was being dialled, so there is no outcome to mark yet and just
    // the hang-up button is left on.
    if (record->Tapi.HungUp)
        return;
    Enable(dialog, IDD_NOT, record->Link.CallKind == 0 && !TheState->Control.NoNotTried);
    Enable(dialog, IDD_SUCCESS, true);
    Enable(dialog, IDD_FAILURE, true);
}

// Ends the call but keeps the record in the box, ready for another dial. The result code is
// cleared because it belonged to the call now dropped.
void HangUpCommand(HWND dialog, DataWindowRecord* record) {
    for (int id : DialButtons)
        Enable(dialog, id, false);
    HangUpThrough(dialog, record);
    record->CallResultCode = 0;
    // InvalidateRect with a null window repaints every window on the screen, so a missing pane
    // must be skipped.
    if (record->hwndStatus[PaneDial] != nullptr)
        InvalidateRect(record->hwndStatus[PaneDial], nullptr, TRUE);
    DialButtonsEnable(dialog, record, true);
    // Comes after DialButtonsEnable, which may just have switched this button on: while DialWait
    // is above 0 on the link, the record cannot be left as not tried.
    if (LinkInUse(record) && record->Link.DialWait > 0)
        Enable(dialog, IDD_NOT, false);
}

// "&Failure" and closing: the failure box chooses the outcome; 0 or less
// keeps the dialling box open.
int FailureCommand(HWND dialog, DataWindowRecord* record, bool askFirst) {
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    // Asked when the link is in use, the call kind is 0 and either a wait is pending or no
    // connection was made. Any answer but Yes returns before the comment is stored or the call is
    // touched, so the dialling box goes on unchanged.
    if (askFirst && LinkInUse(record) && record->Link.CallKind == 0 &&
        (record->Link.DialWait > 0 || !record->Link.Connected) &&
        DiallerBox(dialog, "Do you want to fail this record before contact?",
                   "You have not completed a dial for this record",
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    // Stored before the failure box opens, so that the boxes reached from there find the comment
    // in the record and not just in this box's edit field.
    StoreComment(dialog, record);
    int outcome;
    // A questionnaire with neither a code nor a text entry for the last call has no reasons to
    // offer. The failure box is skipped, and result code 1, which no row of its list can give,
    // goes with the appointment outcome.
    if (!Has(record, record->Sys.CallHistory[0][0]) &&
        !Has(record, record->Sys.CallHistory[1][0])) {
        record->CallResultCode = 1;
        outcome = OutcomeAppointment;
    } else {
        record->Link.FailureBoxMode = 3;
        outcome = RunTelephoneBox(dialog, "DATAFAILBOX", DialogFail, record);
        if (outcome <= 0)
            return 0;
    }
    // From here on the outcome is settled and the caller will end the box. The routes below are
    // those of HangUpThrough, except that on the link the hang-up is followed by LinkComplete and
    // there is no LinkUnready. A reason chosen in the failure box has been stored by then.
    record->Link.hwndDialBox = nullptr;
    record->Tapi.HungUp = 1;
    if (!record->DialerOn) {
        TapiCall(dialog, record, 5, record->TelnumCopy);
    } else if (LinkInUse(record)) {
        LinkHangUp();
        LinkComplete("Happened here: DataDial");
    } else if (record->DialState == 2) {
        PdsHangup(dialog, record, record->TelnumCopy);
    } else {
        TapiCall(dialog, record, 5, record->TelnumCopy);
    }
    record->DialState = 0;
    if (record->hwndStatus[PaneDial] != nullptr)
        InvalidateRect(record->hwndStatus[PaneDial], nullptr, TRUE);
    // Counter 1 counts failed calls and counter 0 the successful ones. Leaving the box as not
    // tried changes neither.
    ++record->CallCounters[1];
    return outcome;
}

// ---- The failure box --------------------------------------------------

bool FromSample(const DataWindowRecord* record) {
    return record->CurrentRecord.FileKind == FileKindSample;
}

// Decides the buttons for a row of the reason list. On the link the row leads to a completion
// code, whose kind decides; a row outside the list counts as code 0. Otherwise the row gives a
// result code two higher, row 3 being code 5, which is held against the appointment and dead
// ranges of the control settings.
FailButtons FailButtonsForChoice(DataWindowRecord* record, int position) {
    if (LinkInUse(record)) {
        const int code = position >= 0 && position < record->Link.FailureListCount
                             ? record->Link.FailureList[position]
                             : 0;
        return FailButtonsForKind(LinkCodeKind(code), FromSample(record),
                                  record->AppointmentMade != 0);
    }
    const ControlSettings& cs = TheState->Control;
    // A record may go back as a sample record if it came from the sample, nothing in it has
    // changed and the settings do not remove the button.
    const bool leave = FromSample(record) && record->RecordChanged == 0 && !cs.NoSampleButton;
    return FailButtonsForCode(position + 2, cs.AppointFirst, cs.AppointLast, cs.DeadFirst,
                              cs.DeadLast, record->EndStatus, leave);
}

void FailButtonsShow(HWND dialog, const FailButtons& buttons) {
    Enable(dialog, IDD_FAILURE, buttons.Dead);
    Enable(dialog, IDD_APPOINT, buttons.Appointment);
    Enable(dialog, IDD_SAMPLE, buttons.LeaveAsSample);
}

int FailSelection(HWND dialog) {
    const auto at = static_cast<int>(SendDlgItemMessageA(dialog, IDD_FAILLIST, LB_GETCURSEL, 0, 0));
    return at == LB_ERR ? -1 : at;
}

// The choice kept in the record: the completion code with the link, else
// the call result code.
void FailRecordChoice(DataWindowRecord* record, int position) {
    // Callers must pass a row of 0 or more; they check for a missing selection first. On the link,
    // a row beyond the list leaves the completion code as it was.
    if (LinkInUse(record)) {
        if (position < record->Link.FailureListCount)
            record->Link.CompletionCode = record->Link.FailureList[position];
    } else {
        record->CallResultCode = position + 2;
    }
}

// Fills the reason list from the link's completion codes or from the responses of the last-call
// entry, then selects the reason already held in the record, if there is one. A reason chosen
// before the box was cancelled is therefore offered again when it reopens.
void FailBoxOpen(HWND dialog, DataWindowRecord* record) {
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    TagWithSerial(dialog, record);
    const std::string lastText = ReservedText(record, record->Sys.CallHistory[1][0]);
    Enable(dialog, IDD_HISTORY,
           !lastText.empty() || ReservedNumber(record, record->Sys.CallHistory[0][0]) > 0);
    SetDlgItemTextA(dialog, IDD_NUMCALLSBEFORE,
                    PreviousCallsText(ReservedNumber(record, record->Sys.ZZZSTR),
                                      ReservedNumber(record, record->Sys.ZZZSTD))
                        .c_str());
    FailButtonsShow(dialog, FailButtons{});
    HWND list = GetDlgItem(dialog, IDD_FAILLIST);
    int selection = -1;
    if (LinkInUse(record)) {
        LinkBuildFailCodes();
        for (int i = 0; i < record->Link.FailureListCount; ++i) {
            char text[LinkCodeTextSize + 8];
            LinkCodeText(record->Link.FailureList[i], text, sizeof text);
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        if (record->Link.CompletionCode > 0)
            selection = LinkCodeIndex();
    } else {
        FillResponseList(dialog, record, record->Sys.CallHistory[0][0], 1, list);
        // The reverse of the row rule: code 5 selects row 3. Codes 0 and 1 have no row, so nothing
        // is selected for them.
        if (record->CallResultCode >= 2)
            selection = record->CallResultCode - 2;
    }
    if (selection >= 0) {
        // LB_SETCURSEL sends no LBN_SELCHANGE, so the buttons have to be set here as the selection
        // handler would set them.
        SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
        FailButtonsShow(dialog, FailButtonsForChoice(record, selection));
    }
    SetFocus(list);
}

// An outcome button: a reason must be chosen; 0 ends, else the box stays.
void FailOutcome(HWND dialog, DataWindowRecord* record, int outcome) {
    const int position = FailSelection(dialog);
    if (position < 0) {
        ErrorBeep();
        return;
    }
    // Stored before the appointment box opens, and kept if that box is abandoned, so the reason is
    // still there when the interviewer tries again.
    FailRecordChoice(record, position);
    if (outcome == OutcomeAppointment) {
        const bool anyAppointmentEntry =
            Has(record, record->Sys.ZZZADT) || Has(record, record->Sys.ZZZPRI) ||
            Has(record, record->Sys.ZZZUSA) || Has(record, record->Sys.ZZZUNF) ||
            Has(record, record->Sys.ZZZCOM) || Has(record, record->Sys.ZZZDET);
        // The appointment box is shown for telephone input when the questionnaire has at least one
        // entry it could fill. A negative answer from it leaves the failure box open; with no such
        // entry the appointment outcome is returned at once.
        if (record->Input.InputType == InputTypeTelephone && anyAppointmentEntry &&
            RunTelephoneBox(dialog, "DATAAPPOINTBOX", DialogAppointment, record) < 0)
            return;
    }
    EndDialog(dialog, outcome);
}

// Enter or OK picks the outcome the chosen reason implies. Off the link, the appointment range is
// tested first, so a code lying in both ranges becomes an appointment. A code in neither range
// ends the box just when leaving as sample is enabled; otherwise the box stays open until an
// outcome button is pressed.
void FailOk(HWND dialog, DataWindowRecord* record) {
    const int position = FailSelection(dialog);
    if (position < 0) {
        FailButtonsShow(dialog, FailButtons{});
        return;
    }
    FailRecordChoice(record, position);
    const FailButtons buttons = FailButtonsForChoice(record, position);
    const ControlSettings& cs = TheState->Control;
    const int code = position + 2;
    if (LinkInUse(record)) {
        // The list holds completion codes: their kind decides.
        if (buttons.Appointment)
            FailOutcome(dialog, record, OutcomeAppointment);
        else
            FailOutcome(dialog, record, OutcomeFailure);
    } else if (CodeInRange(code, cs.AppointFirst, cs.AppointLast)) {
        FailOutcome(dialog, record, OutcomeAppointment);
    } else if (CodeInRange(code, cs.DeadFirst, cs.DeadLast)) {
        FailOutcome(dialog, record, OutcomeFailure);
    } else if (IsWindowEnabled(GetDlgItem(dialog, IDD_SAMPLE))) {
        FailOutcome(dialog, record, OutcomeLeaveAsSample);
    }
}

// ---- The number box ---------------------------------------------------

constexpr int NumberButtons[TelephoneSlotCount] = {
    IDC_BUTTONDIAL1, IDC_BUTTONDIAL2, IDC_BUTTONDIAL3, IDC_BUTTONDIAL4, IDC_BUTTONDIAL5};
// Paired with NumberButtons by position: slot n uses element n - 1 of both, so the two lists must
// keep the same order.
constexpr int NumberEdits[TelephoneSlotCount] = {IDC_EDITTELNUM1, IDC_EDITTELNUM2, IDC_EDITTELNUM3,
                                                 IDC_EDITTELNUM4, IDC_EDITTELNUM5};

// A slot without a number has its button disabled. Hidden numbers show a placeholder but can still
// be dialled, because NumberDial reads the number from the record and not from the field.
void NumberBoxOpen(HWND dialog, DataWindowRecord* record) {
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    for (int n = 1; n <= TelephoneSlotCount; ++n) {
        const std::string number = SlotNumber(record, n);
        if (number.empty()) {
            Enable(dialog, NumberButtons[n - 1], false);
            continue;
        }
        SetDlgItemTextA(dialog, NumberEdits[n - 1],
                        NumbersHidden(record) ? "{hidden}" : number.c_str());
        // With no current number yet, the first slot takes the focus, provided it holds a number.
        if (n == record->CurrentNumber || (n == 1 && record->CurrentNumber == 0))
            SetFocus(GetDlgItem(dialog, NumberButtons[n - 1]));
    }
}

// The slot and the copied number must be in the record before DialThrough runs, as the dial reads
// TelnumCopy. The box then ends with the slot, which DialCommand can tell from the -1 of a
// cancelled box.
void NumberDial(HWND dialog, DataWindowRecord* record, int n) {
    const std::string number = SlotNumber(record, n);
    if (number.empty()) {
        ErrorBeep();
        return;
    }
    record->CurrentNumber = n;
    std::snprintf(record->TelnumCopy, sizeof record->TelnumCopy, "%s", number.c_str());
    DialThrough(dialog, record, record->DialKind > 20 ? 2 : 1);
    EndDialog(dialog, n);
}
} // namespace

// Both ends belong to the range. A first code of 0 or below means the range is not set and nothing
// falls into it: 5 to 8 takes 5 and 8, while 0 to 8 takes no code.
bool CodeInRange(int code, int first, int last) {
    return first > 0 && code >= first && code <= last;
}

// With appointments at 10 to 19 and dead codes at 20 to 29, code 12 offers the appointment, code
// 25 offers dead, and code 5 offers both, plus leaving as sample where allowed. A code in both
// ranges offers both as well. End status 1 removes the appointment in each case.
FailButtons FailButtonsForCode(int code, int appointFirst, int appointLast, int deadFirst,
                               int deadLast, int endStatus, bool leaveAllowed) {
    const bool a = CodeInRange(code, appointFirst, appointLast);
    const bool d = CodeInRange(code, deadFirst, deadLast);
    FailButtons buttons;
    buttons.Dead = d || !a;
    buttons.Appointment = (a || !d) && endStatus != 1;
    buttons.LeaveAsSample = !a && !d && leaveAllowed;
    return buttons;
}

// The link's rule: failure is offered for every kind, an appointment for kinds 2 and 3. Once an
// appointment has been made, the record can no longer be left as a sample record.
FailButtons FailButtonsForKind(int kind, bool fromSample, bool appointmentMade) {
    FailButtons buttons;
    buttons.Dead = true;
    buttons.Appointment = kind == 2 || kind == 3;
    buttons.LeaveAsSample = fromSample && !appointmentMade;
    return buttons;
}

// Slots count from 1, and 0, meaning no current number, gives an empty text. Spaces are dropped,
// so "12 34 5" becomes "12345". The number is read from DialNumbers, while PhoneNumbersCollect
// counts the entries themselves; DialCommand and NumberDial therefore test for an empty result
// before dialling.
std::string SlotNumber(const DataWindowRecord* record, int slot) {
    if (slot < 1 || slot > TelephoneSlotCount)
        return "";
    std::string number;
    for (const char* c = record->DialNumbers[slot - 1]; *c != '\0'; ++c)
        if (*c != ' ')
            number += *c;
    return number;
}

// Calls 3 and today 1 give "3 calls so far (1 today)". A today of 0 or -1 drops the bracket, and
// calls of 0 or -1 give an empty text, which leaves the box's own label standing.
std::string CallsSoFarText(int64_t calls, int64_t today) {
    if (calls <= 0)
        return "";
    char text[96];
    std::snprintf(text, sizeof text, "%lld calls so far", static_cast<long long>(calls));
    std::string result = text;
    if (today > 0) {
        std::snprintf(text, sizeof text, " (%lld today)", static_cast<long long>(today));
        result += text;
    }
    return result;
}

// Unlike CallsSoFarText, this puts no calls into words, because the failure box shows the result
// without testing it.
std::string PreviousCallsText(int64_t calls, int64_t today) {
    if (calls <= 0)
        return "No previous calls";
    char text[96];
    std::snprintf(text, sizeof text, "%lld previous calls", static_cast<long long>(calls));
    std::string result = text;
    if (today > 0) {
        std::snprintf(text, sizeof text, " (%lld today)", static_cast<long long>(today));
        result += text;
    }
    return result;
}

// Builds the line from the date and time, the outcome, the interviewer's name and the
// interviewer's number. The stored outcome text wins; the code is turned into its response text
// when that is empty. An empty result means the questionnaire records no outcomes at all, which
// differs from having no completed call yet.
std::string LastCallText(HWND owner, DataWindowRecord* record) {
    const int codes = record->Sys.CallHistory[0][0];
    const int texts = record->Sys.CallHistory[1][0];
    if (!Has(record, codes) && !Has(record, texts))
        return "";
    std::string result = ReservedText(record, texts);
    if (result.empty()) {
        const int64_t code = ReservedNumber(record, codes);
        if (code < 1)
            return "No completed calls yet";
        // A code of 1 or more can only have come from an existing entry, so the position is valid
        // as an index here.
        result = ResponseCodeText(owner, record, record->pdsAll[codes], static_cast<int>(code));
    }
    std::string line = "Last call  ";
    const int64_t date = ReservedNumber(record, record->Sys.CallHistory[2][0]);
    const int64_t time = ReservedNumber(record, record->Sys.CallHistory[3][0]);
    // The time appears just after a date. A missing time is passed on as 0 so that the date can
    // still be converted, but no clock text is added for it.
    if (date >= 1) {
        SYSTEMTIME at{};
        DateTimeToSystemTime(nullptr, static_cast<int32_t>(date),
                             time > 0 ? static_cast<int32_t>(time) : 0, &at);
        line += DayAndLongDate(at);
        if (time > 0)
            line += "  " + ClockText(at);
    }
    line += "  " + result;
    // "by" only before someone: an empty name or number adds nothing.
    const std::string name = ReservedText(record, record->Sys.ZZZUNM);
    if (!name.empty())
        line += "  by " + name;
    if (Has(record, record->Sys.ZZZUSM)) {
        EntryRecord& user = record->pdsAll[record->Sys.ZZZUSM];
        // An entry of another type counts as 0 and so adds nothing. The number stands alone when
        // there is no user list or the lookup does not answer 0.
        const int64_t number = user.ValueType == TypeInteger ? ValueInteger(record, user) : 0;
        if (number != EmptyValue64 && number > 0) {
            line += "  by " + std::to_string(number);
            char userName[128] = "";
            if (record->UserCount > 0 &&
                UserNameByNumber(owner, record, static_cast<int>(number), userName,
                                 sizeof userName) == 0)
                line += std::string(" ") + userName;
        }
    }
    return line;
}

// Counts the slots whose entry holds more than spaces. If no slot is current, the first filled one
// becomes it: with slots 2 and 4 filled, the count is 2 and the current slot 2. A slot chosen
// earlier is kept, unless no number is left at all, which resets it to 0.
void PhoneNumbersCollect(HWND, DataWindowRecord* record) {
    record->NumberCount = 0;
    bool first = true;
    for (int n = 1; n <= TelephoneSlotCount; ++n) {
        const int index = record->Sys.Telnum[n - 1];
        if (!Has(record, index))
            continue;
        EntryRecord& entry = record->pdsAll[index];
        if (entry.ValueType != TypeText)
            continue;
        const char* value = ValueText(record, entry);
        // True for an empty value and for one made of spaces alone: the leading run of spaces is
        // then the whole text.
        if (std::strspn(value, " ") == std::strlen(value))
            continue;
        ++record->NumberCount;
        if (first && record->CurrentNumber == 0)
            record->CurrentNumber = n;
        first = false;
    }
    if (record->NumberCount == 0)
        record->CurrentNumber = 0;
}

// For use with the dialler on; DialThrough sends the other calls over the telephone line. The
// number is taken from TelnumCopy, which must be filled beforehand.
int DialNumber(HWND window, DataWindowRecord* record) {
    if (TheState->Control.DiallerMode == 2)
        return LinkDial(record->CurrentRecord.Serial, record->TelnumCopy);
    return PdsDial(window, record, record->CurrentRecord.Serial, record->TelnumCopy);
}

int DialBoxRun(HWND window, DataWindowRecord* record) {
    const int outcome = RunTelephoneBox(window, "DATADIALBOX", DataDial, record);
    // The window is gone once the box has returned, so its handle must not stay in the record. A
    // negative result counts as not tried, which leaves the call counters alone.
    record->Link.hwndDialBox = nullptr;
    return outcome < 0 ? OutcomeNotTried : outcome;
}

INT_PTR CALLBACK DataDial(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        DialBoxOpen(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        return FALSE;
    }
    DataWindowRecord* record = BoxRecord(dialog);
    if (record == nullptr)
        return FALSE;
    if (message == WM_CLOSE) {
        // Closing is turned into a press of "&Failure", so the box cannot be left without an
        // outcome. It is posted, so it runs after this message is done.
        PostMessageA(dialog, WM_COMMAND, IDD_FAILURE, 0);
        return TRUE;
    }
    if (message == WM_SIZE) {
        DialBoxResize(dialog, LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    }
    if (message == WM_DESTROY) {
        // Windows requires a window's properties to be removed before the window is destroyed, and
        // this is the last message where that fits.
        RemovePropA(dialog, ListRightProperty);
        RemovePropA(dialog, ListBottomProperty);
        return FALSE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDD_DIAL:
        DialCommand(dialog, record, DialKindPlain);
        return TRUE;
    case IDD_DIALWAIT:
        DialCommand(dialog, record, DialKindWait);
        return TRUE;
    case IDD_DROP:
        HangUpCommand(dialog, record);
        return TRUE;
    case IDDE_HANGUPON:
        Enable(dialog, IDD_DROP, true);
        return TRUE;
    // After a failed dial the arrow replaces the hourglass and the buttons come back, except "not
    // tried", which keeps whatever state it had.
    case IDM_BADNUMBERRUVANE:
    case IDM_FAILEDDIALRUVANE:
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        for (int id : {IDD_DROP, IDD_DIAL, IDD_DIALWAIT, IDD_SUCCESS, IDD_FAILURE})
            Enable(dialog, id, true);
        return TRUE;
    case IDD_HISTORY:
        RunTelephoneBox(dialog, "DATAHISTORYBOX", DialogHistory, record);
        ShowComment(dialog, record);
        return TRUE;
    case IDD_HELPBUTTON:
        HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2516);
        return TRUE;
    case IDD_NOT:
        // The comment lives in the edit field until it is stored, so each way out of the box
        // stores it before ending; FailureCommand does so for the failure path.
        StoreComment(dialog, record);
        EndDialog(dialog, OutcomeNotTried);
        return TRUE;
    case IDD_SUCCESS:
    case IDOK:
        StoreComment(dialog, record);
        ++record->CallCounters[0];
        EndDialog(dialog, OutcomeInterview);
        return TRUE;
    case IDD_FAILURE:
    case IDCANCEL:
        // Escape goes straight to the failure box; only "&Failure" and
        // closing the box ask first about a call never connected.
        if (const int outcome = FailureCommand(dialog, record, LOWORD(wParam) == IDD_FAILURE);
            outcome > 0)
            EndDialog(dialog, outcome);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK DialogFail(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        FailBoxOpen(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        return FALSE;
    }
    DataWindowRecord* record = BoxRecord(dialog);
    if (record == nullptr)
        return FALSE;
    if (message == WM_CLOSE) {
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDD_FAILLIST:
        // Other notifications from the list, such as focus changes, are taken without effect. A
        // new selection is recorded at once, so the reason is in the record even before an outcome
        // button is pressed.
        if (HIWORD(wParam) == LBN_SELCHANGE) {
            const int position = FailSelection(dialog);
            if (position < 0) {
                FailButtonsShow(dialog, FailButtons{});
            } else {
                FailRecordChoice(record, position);
                FailButtonsShow(dialog, FailButtonsForChoice(record, position));
            }
        }
        return TRUE;
    case IDOK:
        FailOk(dialog, record);
        return TRUE;
    case IDD_FAILURE:
        FailOutcome(dialog, record, OutcomeFailure);
        return TRUE;
    case IDD_SAMPLE:
        FailOutcome(dialog, record, OutcomeLeaveAsSample);
        return TRUE;
    case IDD_APPOINT:
        FailOutcome(dialog, record, OutcomeAppointment);
        return TRUE;
    case IDCANCEL:
        // The selected reason is kept although the box is cancelled, and FailBoxOpen selects it
        // again next time. The -1 tells FailureCommand to leave the dialling box open.
        if (const int position = FailSelection(dialog); position >= 0)
            FailRecordChoice(record, position);
        EndDialog(dialog, -1);
        return TRUE;
    case IDD_HISTORY:
        RunTelephoneBox(dialog, "DATAHISTORYBOX", DialogHistory, record);
        return TRUE;
    case IDD_HELPBUTTON:
        HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2517);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK DialogDialNumber(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        NumberBoxOpen(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        return FALSE;
    }
    DataWindowRecord* record = BoxRecord(dialog);
    if (record == nullptr || message != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    // The number buttons are looked up before the switch because their identifiers come from the
    // table; the position found is the slot to dial.
    for (int n = 1; n <= TelephoneSlotCount; ++n)
        if (id == NumberButtons[n - 1]) {
            NumberDial(dialog, record, n);
            return TRUE;
        }
    switch (id) {
    case IDD_DROP:
        // Drops the call but leaves the number box open, so another number can be tried straight
        // away.
        HangUpThrough(dialog, record);
        record->CallResultCode = 0;
        return TRUE;
    case IDOK:
        // OK names no slot, so there is nothing to dial and the box stays open.
        ErrorBeep();
        return TRUE;
    case IDCANCEL:
        // DialCommand reads -1 as no dial made and turns its buttons on again.
        EndDialog(dialog, -1);
        return TRUE;
    case IDD_HELPBUTTON:
        HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2516);
        return TRUE;
    default:
        return FALSE;
    }
}
