/*
 * Runs two modal boxes over one data window record: the suspend box, which turns a button into the
 * way an interview ends, and the appointment list, which stores the serial of a clicked row in the
 * record. RunTelephoneBox hands the record to the dialog procedure through WM_INITDIALOG, which
 * keeps it in the dialog's user slot for later messages. The suspend buttons may open a failure
 * box and an appointment box first, and a negative answer from either leaves the suspend box open.
 * List rows carry an index into the record's appointment block, so that block must keep its order
 * while the list is shown.
 */
#include "dataentry/SuspendDialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/Edition.h"
#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/TextHelpers.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DayDates.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/RecordClock.h"
#include "dataentry/RecordListings.h"
#include "dataentry/TelephoneServices.h"
#include "dataentry/UserList.h"
#include "project/MemoryBlock.h"
#include "resources/Zrpa.h"

namespace {
// Templates and icons come from the stored program instance; before that is set, from the
// executable of the running process.
HINSTANCE DialogInstance() {
    return TheState->hProgramInstance != nullptr ? TheState->hProgramInstance
                                                 : GetModuleHandleA(nullptr);
}

// Null until WM_INITDIALOG has stored the pointer, so messages that arrive earlier must not use
// the record.
DataWindowRecord* RecordOf(HWND dialog) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Guards each read of pdsAll here: with EntryTableCount 5, indexes 0 to 4 pass, while -1 and 5
// count as absent.
bool HasEntry(const DataWindowRecord* record, int index) {
    return index >= 0 && index < record->EntryTableCount;
}

// One of the two entries, the code of the latest call or its text, is enough.
bool HasCallHistory(const DataWindowRecord* record) {
    return HasEntry(record, record->Sys.CallHistory[0][0]) ||
           HasEntry(record, record->Sys.CallHistory[1][0]);
}

} // namespace

// A negative result means that no answer came: the procedure is missing, DialogBoxParamA failed
// (it gives -1), or the box itself ended with a negative value. The depth is touched after the
// null check, so that each raise has its matching lowering.
int RunTelephoneBox(HWND dialog, const char* name, DLGPROC procedure, DataWindowRecord* record) {
    if (procedure == nullptr)
        return -1;
    ++TheState->ModalDialogDepth;
    const INT_PTR result = DialogBoxParamA(DialogInstance(), name, dialog, procedure,
                                           reinterpret_cast<LPARAM>(record));
    --TheState->ModalDialogDepth;
    return static_cast<int>(result);
}

namespace {

// The failure box until it gives an answer: its result.  The reason is the
// box's mode, which chooses the dialler link's codes it offers (1 continue
// later, 2 terminate, 3 after a hang-up: every code).
int FailureBoxResult(HWND dialog, DataWindowRecord* record, int reason) {
    int result;
    do {
        // Set again on every round, so that each showing starts in the caller's mode.
        record->Link.FailureBoxMode = reason;
        // A result of 0 shows the box again. A missing procedure gives -1, which ends the loop and
        // reaches the caller as a refusal.
        result = RunTelephoneBox(dialog, "DATAFAILBOX", Telephone().DialogFail, record);
    } while (result == 0);
    return result;
}

// Fills the title and retrieved information and decides which buttons can be used. It takes the
// record as an argument because RecordOf was read before the pointer was stored.
void AbortBoxInit(HWND dialog, DataWindowRecord* record) {
    char serial[32];
    std::snprintf(serial, sizeof serial, "%" PRId64, record->CurrentRecord.Serial);
    TitleTag(dialog, serial, 0);
    bool history = false;
    const int texts = record->Sys.CallHistory[1][0];
    const int codes = record->Sys.CallHistory[0][0];
    // The text of the latest call is tried first and its code serves as the fallback, so the
    // history button works when either holds something. The value type is checked before each
    // read, as the two are read by different functions.
    if (HasEntry(record, texts) && record->pdsAll[texts].ValueType == TypeText)
        history = ValueText(record, record->pdsAll[texts])[0] != '\0';
    if (!history && HasEntry(record, codes) && record->pdsAll[codes].ValueType == TypeSingle)
        history = ValueCode(record, record->pdsAll[codes]) > 0;
    EnableWindow(GetDlgItem(dialog, IDD_ABORTHISTORY), history);
    const int kind = record->CurrentRecord.FileKind;
    EnableWindow(GetDlgItem(dialog, IDD_ABORTDISCARD),
                 record->EndStatus == 10 && (kind == FileKindMain || kind == 0));
    ShowRetrievedSerialInfo(dialog, record);
    EnableWindow(GetDlgItem(dialog, IDD_ABORTLATER), record->EndStatus != 1);
    // Works together with the FALSE that WM_INITDIALOG returns: on TRUE the dialog manager would
    // move the focus to its own default control.
    SetFocus(GetDlgItem(dialog, IDD_ABORTRETURN));
}

// One existing entry among the six is enough to make the appointment box worth showing.
bool AppointmentEntries(const DataWindowRecord* record) {
    const SystemEntryIndexes& s = record->Sys;
    for (int index : {s.ZZZADT, s.ZZZPRI, s.ZZZUSA, s.ZZZUNF, s.ZZZCOM, s.ZZZDET})
        if (HasEntry(record, index))
            return true;
    return false;
}

// Ends the suspend box with 2 unless the failure or appointment box gives another result. With a
// call history, a changed record outside the dialler link gets its call result directly; otherwise
// the failure box is asked. Without a call history that whole step is skipped.
void AbortContinueLater(HWND dialog, DataWindowRecord* record) {
    int result = 2;
    if (HasCallHistory(record)) {
        const bool linkActive = record->DialerOn && TheState->Control.DiallerMode == 2;
        if (record->RecordChanged && !linkActive) {
            // A changed record was an interview: the call's result is 1.
            record->CallResultCode = 1;
        } else {
            result = FailureBoxResult(dialog, record, 1);
            // Returning without EndDialog keeps the suspend box open, and the call history is not
            // yet rotated, so the operator can choose again.
            if (result < 0)
                return;
            if (result == 3)
                PostMessageA(dialog, WM_COMMAND, IDD_ABORTTERMINATE, 0);
        }
        // Comes after the call's result is settled, by code 1 or by the failure box. The service
        // is optional, hence the test.
        if (Telephone().CallHistoryRotate)
            Telephone().CallHistoryRotate(dialog, record, 0);
    }
    // The appointment box follows only for an appointment not yet made: the
    // failure box may have ended the call as dead or left it as a sample,
    // or made the appointment itself.
    const int edition = GetEditionCode();
    const bool appointmentDue = result == 2 && record->AppointmentMade == 0;
    if ((edition == 10 || edition == 32) && appointmentDue && AppointmentEntries(record)) {
        result = RunTelephoneBox(dialog, "DATAAPPOINTBOX", Telephone().DialogAppointment, record);
        if (result < 0)
            return;
    }
    EndDialog(dialog, result);
}

// Ends the suspend box with 3, or with the failure box's result when there is a call history. Mode
// 3 is used after a hang-up, mode 2 otherwise.
void AbortTerminate(HWND dialog, DataWindowRecord* record) {
    int result = 3;
    if (HasCallHistory(record)) {
        result = FailureBoxResult(dialog, record, record->Tapi.HungUp ? 3 : 2);
        if (result < 0)
            return;
        // The operator switched to continuing later. AbortContinueLater rotates the call history
        // and ends the dialog itself, so returning here keeps both from happening twice.
        if (result == 2) {
            AbortContinueLater(dialog, record);
            return;
        }
        if (Telephone().CallHistoryRotate)
            Telephone().CallHistoryRotate(dialog, record, 0);
    }
    EndDialog(dialog, result);
}

// The list keeps its margins to the dialog's edges.
void AbortBoxSize(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDD_RETRIEVEDLIST);
    RECT client{}, place{};
    GetClientRect(dialog, &client);
    GetWindowRect(list, &place);
    // Converts both corners from screen to client coordinates, which MoveWindow expects for a
    // child window.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    // The left offset serves as right and bottom margin too: with left 10 and a client width of
    // 400 the list becomes 380 wide.
    const int margin = place.left;
    MoveWindow(list, place.left, place.top, client.right - 2 * margin,
               client.bottom - place.top - margin, TRUE);
}

// ---- DATAAPPLISTBOX ---------------------------------------------------------------

// While the dialler link is active a call's result is the text of its
// completion code: position (1 + ...) among the link's codes with a
// number above 0, as the appointment list was built.
bool LinkActive(const DataWindowRecord* record) {
    return record->DialerOn != 0 && TheState->Control.DiallerMode == 2;
}
// Positions count from 1 and skip codes without a positive number: for the numbers 5, 0, 7
// position 2 is the third code. Gives an empty text when no code stands at the position.
std::string LinkCodeTextAt(const DataWindowRecord* record, int position) {
    if (position <= 0)
        return std::string();
    for (int i = 0, at = 0; i < record->Link.CodeCount && i < QuotaCodeMax; ++i) {
        const LinkCompletionCode& code = record->Link.Codes[i];
        if (code.Number <= 0)
            continue;
        // The length is bounded by the field size, so a text that fills the field without a
        // terminating zero is read no further than its end.
        if (++at == position)
            return std::string(code.Text, strnlen(code.Text, sizeof code.Text));
    }
    return std::string();
}

// Response codes count from 1, so code 3 reads Responses[2]. A missing entry, a code of 0 or less,
// or one beyond the responses gives an empty text, which leaves a blank cell.
std::string CodeText(HWND owner, DataWindowRecord* record, int index, int code) {
    if (!HasEntry(record, index) || code <= 0)
        return std::string();
    const EntryDefinition& definition = EngineDefinition(owner, record, record->pdsAll[index]);
    if (code > static_cast<int>(definition.Responses.size()))
        return std::string();
    return definition.Responses[static_cast<size_t>(code - 1)].Text;
}

// Splits decimal dates and times: 20240315 and 143000 become 15 March 2024, 14:30, and seconds are
// dropped. The result counts minutes on the FILETIME scale, with no time zone conversion, so it
// serves for differences between two times of the same zone. An invalid date gives 0.
int64_t MinutesOf(int32_t date, int32_t time) {
    SYSTEMTIME at{};
    at.wYear = static_cast<WORD>(date / 10000);
    at.wMonth = static_cast<WORD>(date / 100 % 100);
    at.wDay = static_cast<WORD>(date % 100);
    at.wHour = static_cast<WORD>(time / 10000);
    at.wMinute = static_cast<WORD>(time / 100 % 100);
    FILETIME file{};
    if (!SystemTimeToFileTime(&at, &file))
        return 0;
    ULARGE_INTEGER value;
    value.LowPart = file.dwLowDateTime;
    value.HighPart = file.dwHighDateTime;
    // FILETIME counts units of 100 nanoseconds, 600,000,000 to the minute.
    return static_cast<int64_t>(value.QuadPart / 600000000ULL);
}

// Builds columns, images and rows once. The column order must match the order of the texts from
// AppointmentRowTexts: nine fixed ones, then one per sample point, so sample point i stands in
// column 9 + i.
void AppointmentListInit(HWND dialog, DataWindowRecord* record) {
    HWND list = GetDlgItem(dialog, IDD_APPOINTLIST);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    struct Column {
        const char* Heading;
        int Width;
        int Alignment;
    } columns[] = {{"Serial", 80, LVCFMT_RIGHT}, {"When", 130, LVCFMT_LEFT},
                   {"Priority", 50, LVCFMT_LEFT}, {"Comment", 60, LVCFMT_LEFT},
                   {"Who", 50, LVCFMT_LEFT},      {"Done", 40, LVCFMT_CENTER},
                   {"Today", 50, LVCFMT_CENTER},  {"Ever", 40, LVCFMT_CENTER},
                   {"Last call", 80, LVCFMT_LEFT}};
    int column = 0;
    for (const Column& c : columns)
        ViewAddColumn(dialog, list, column++, c.Width, c.Alignment, c.Heading);
    for (int i = 0; i < record->SamplePointCount && i < SamplePointMax; ++i) {
        const int index = record->Sys.SamplePoints[i];
        // An absent entry still gets a column, with an empty heading, so that later sample points
        // stay under their own headings.
        ViewAddColumn(dialog, list, column++, 80, LVCFMT_LEFT,
                      HasEntry(record, index) ? record->pdsAll[index].Name : "");
    }
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 7, 0);
    // The order fixes the image numbers: 0 for the end row, 1 to 6 as AppointmentImage returns
    // them.
    for (int id : {135, 147, 151, 150, 148, 149, 152}) {
        HICON icon = LoadIconA(DialogInstance(), MAKEINTRESOURCEA(id));
        if (icon == nullptr)
            icon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512)); // keeps the image numbers
        ImageList_AddIcon(images, icon);
    }
    ListView_SetImageList(list, images, LVSIL_SMALL);

    SYSTEMTIME now;
    // Read once, so that all rows are judged by the same moment.
    RecordClockNow(&now);
    const int64_t nowMinutes = MinutesOf(now.wYear * 10000 + now.wMonth * 100 + now.wDay,
                                         now.wHour * 10000 + now.wMinute * 100);
    BlockLock<MyAppointment> entries(record->hglbMyAppoints);
    int row = 0;
    // If the block cannot be locked, no appointment is added and the list shows just its end row.
    for (int i = 0; i < record->AppointmentCount && entries; ++i, ++row) {
        const MyAppointment& appointment = entries.Get()[i];
        const std::vector<std::string> texts = AppointmentRowTexts(dialog, record, appointment, now);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = row;
        item.pszText = const_cast<char*>(texts[0].c_str());
        // An appointment with an invalid date counts as 0 minutes, far in the past, and so gets
        // one of the images 1 to 3.
        item.iImage = AppointmentImage(
            appointment.Key.Owner, TheGlobal->UserNumber,
            static_cast<int>(MinutesOf(appointment.Key.Date, appointment.Key.Time) - nowMinutes));
        // The index into the appointment block, by which RowSerial finds the appointment again.
        item.lParam = i;
        ListView_InsertItem(list, &item);
        for (size_t c = 1; c < texts.size(); ++c)
            ListView_SetItemText(list, row, static_cast<int>(c), const_cast<char*>(texts[c].c_str()));
    }
    LVITEMA end{};
    end.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    end.iItem = row;
    end.pszText = const_cast<char*>("{end}");
    end.iImage = 0;
    // Marks the end row as holding no appointment, so that clicking it chooses nothing.
    end.lParam = -1;
    ListView_InsertItem(list, &end);
}

void AppointmentListSize(HWND dialog) {
    RECT client{};
    GetClientRect(dialog, &client);
    HWND ok = GetDlgItem(dialog, IDOK);
    RECT button{};
    GetWindowRect(ok, &button);
    const int height = button.bottom - button.top;
    const int width = button.right - button.left;
    // The list starts 4 from the top and leaves 6 above and below the button: with a client height
    // of 400 and a button of 24 it ends at 364, and the button spans 370 to 394.
    MoveWindow(GetDlgItem(dialog, IDD_APPOINTLIST), 4, 4, client.right - 8,
               client.bottom - height - 16, TRUE);
    MoveWindow(ok, (client.right - width) / 2, client.bottom - height - 6, width, height, TRUE);
}

// The serial of the list row (-1 for the end row).
int64_t RowSerial(HWND dialog, DataWindowRecord* record, int row) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // A click beside the rows arrives as row -1 and is refused before the list is asked.
    if (row < 0 || !ListView_GetItem(GetDlgItem(dialog, IDD_APPOINTLIST), &item) || item.lParam < 0)
        return -1;
    BlockLock<MyAppointment> entries(record->hglbMyAppoints);
    // The count is tested again because the stored index dates from when the list was filled.
    if (!entries || item.lParam >= record->AppointmentCount)
        return -1;
    return entries.Get()[item.lParam].Key.Serial;
}
} // namespace

// Whole units, rounded down: 59 gives "59 mins", 90 gives "1 hours" and 1500 gives "1 days".
std::string AppointmentAgeText(int minutes) {
    char text[32];
    if (minutes < 60)
        std::snprintf(text, sizeof text, "%d mins", minutes);
    else if (minutes < 24 * 60)
        std::snprintf(text, sizeof text, "%ld hours", static_cast<long>(minutes / 60));
    else
        std::snprintf(text, sizeof text, "%ld days", static_cast<long>(minutes / (24 * 60)));
    return text;
}

// The images form two groups of three. An appointment for anybody 20 minutes ahead gives 2 + 3 =
// 5, while one 15 minutes ahead or overdue stays at 2.
int AppointmentImage(int owner, int operatorNumber, int minutesAhead) {
    int image;
    // Testing owner above 0 keeps an appointment for anybody (0) from matching an operator number
    // of 0.
    if (owner == -1 || owner == -2 || (owner > 0 && owner == operatorNumber))
        image = 1;
    else if (owner == 0)
        image = 2;
    else
        image = 3;
    return minutesAhead >= 16 ? image + 3 : image;
}

// Each column adds exactly one text, empty where there is nothing to show; leaving one out would
// shift all later columns to the left.
std::vector<std::string> AppointmentRowTexts(HWND owner, DataWindowRecord* record,
                                             const MyAppointment& appointment,
                                             const SYSTEMTIME& now) {
    const AppointmentKey& a = appointment.Key;
    const CallInformation& info = appointment.Info;
    std::vector<std::string> texts;
    char text[256];
    // The serial is padded with zeros: width 6 shows 42 as 000042. A longer serial is shown in
    // full, and a width below 1 counts as 1.
    const int width = TheGlobal->SerialWidth > 0 ? TheGlobal->SerialWidth : 1;
    std::snprintf(text, sizeof text, "%0*" PRId64, width, a.Serial);
    texts.emplace_back(text);
    // The appointment's own margin goes first; without one the key's age is used, at least 1
    // minute.
    const int margin = appointment.Margin > 0 ? appointment.Margin : std::max<int>(1, a.Age);
    texts.push_back(DayAndLongDate(a.Date, now) + "  " + HourMinuteText(a.Time) + "  (" +
                    AppointmentAgeText(margin) + ")");
    texts.push_back(CodeText(owner, record, record->Sys.ZZZPRI, a.Priority));
    texts.emplace_back(info.Comment, strnlen(info.Comment, sizeof info.Comment));
    if (a.Owner == 0) {
        texts.emplace_back("{any}");
    } else if (a.Owner == -1 || a.Owner == TheGlobal->UserNumber) {
        texts.emplace_back("ME");
    } else if (a.Owner == -2) {
        texts.emplace_back("{other}");
    } else {
        // Starts empty, so the text below is well formed even if no name is filled in.
        char name[UserNameMax + 1] = "";
        UserNameByNumber(owner, record, a.Owner, name, sizeof name);
        std::snprintf(text, sizeof text, "%d %s", a.Owner, name);
        texts.emplace_back(text);
    }
    const std::string furthest(info.LastQuestion, strnlen(info.LastQuestion, sizeof info.LastQuestion));
    // Progress is measured at the last question reached. Without one, or at 0 percent, the cell
    // stays blank; 47.3 shows as 47%.
    const double done = furthest.empty() ? 0 : PercentComplete(owner, record, furthest.c_str());
    if (done > 0)
        std::snprintf(text, sizeof text, "%4.0f%%", done);
    else
        text[0] = '\0';
    texts.emplace_back(text);
    texts.push_back(info.CallsToday > 0 ? std::to_string(info.CallsToday) : std::string());
    texts.push_back(info.CallsInAll > 0 ? std::to_string(info.CallsInAll) : std::string());
    std::string last;
    // Without a last call date the cell stays empty. With one, the result's text comes from the
    // link's codes or from the call history entry's responses, since the two number their results
    // differently.
    if (info.LastDate > 0) {
        last = DayAndLongDate(info.LastDate, now) + "  " + HourMinuteText(info.LastTime) + "  ";
        last += LinkActive(record) ? LinkCodeTextAt(record, info.CompletionCode)
                                   : CodeText(owner, record, record->Sys.CallHistory[0][0],
                                              info.LastResult);
    }
    texts.push_back(last);
    for (int i = 0; i < record->SamplePointCount && i < SamplePointMax; ++i)
        texts.push_back(CodeText(owner, record, record->Sys.SamplePoints[i], a.SamplePoints[i]));
    return texts;
}

// EndDialog's value becomes the result of DataAbortBox. Quotas, history and help leave the box
// open.
INT_PTR CALLBACK DialogAbort(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DataWindowRecord* record = RecordOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        // Uses lParam, as the record variable was read before the line above stored the pointer.
        AbortBoxInit(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        return FALSE;
    case WM_SIZE:
        AbortBoxSize(dialog);
        return TRUE;
    case WM_COMMAND:
        if (record == nullptr)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDD_ABORTRETURN:
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case IDD_ABORTLATER:
            AbortContinueLater(dialog, record);
            return TRUE;
        case IDD_ABORTTERMINATE:
            AbortTerminate(dialog, record);
            return TRUE;
        case IDD_ABORTDISCARD:
            EndDialog(dialog, 10);
            return TRUE;
        case IDD_ABORTQUOTAS:
            if (Telephone().QuotaViewShow)
                Telephone().QuotaViewShow(dialog, &record->Input);
            return TRUE;
        case IDD_ABORTHISTORY:
            RunTelephoneBox(dialog, "DATAHISTORYBOX", Telephone().DialogHistory, record);
            return TRUE;
        case IDD_HELPBUTTON:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2514);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        // Closing the window takes the same path as Cancel, so it also returns to the interview
        // with -1.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK DialogAppointmentList(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DataWindowRecord* record = RecordOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        AppointmentListInit(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        ShowWindow(dialog, SW_MAXIMIZE);
        return TRUE;
    case WM_SIZE:
        AppointmentListSize(dialog);
        return TRUE;
    case WM_NOTIFY: {
        const auto* note = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        if (record == nullptr || note->hdr.idFrom != IDD_APPOINTLIST)
            return FALSE;
        if (note->hdr.code == NM_CLICK || note->hdr.code == NM_DBLCLK) {
            const int64_t serial = RowSerial(dialog, record, note->iItem);
            // The end row and empty space give -1 and leave an earlier choice in place.
            if (serial > 0)
                record->ChosenAppointment = serial;
            // A single click remembers the serial and keeps the list open; a double click also
            // closes it with 1. Callers must check the result, since ChosenAppointment keeps a
            // clicked serial even when the list closes with 0.
            if (note->hdr.code == NM_DBLCLK && serial > 0)
                EndDialog(dialog, 1);
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

int DataAbortBox(HWND window, DataWindowRecord* record) {
    return RunTelephoneBox(window, "DATAABORTBOX", DialogAbort, record);
}

int DataAppointmentList(HWND window, DataWindowRecord* record) {
    return RunTelephoneBox(window, "DATAAPPLISTBOX", DialogAppointmentList, record);
}
