// The start box: the next sample, a typed serial, a new serial, a
// dialler's number, test input or closing.  The procedure routes the
// commands; the counts and the serial filter are plain functions.
#include "telephone/StartBox.h"

#include <commctrl.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryKeys.h"
#include "dataentry/RecordBackup.h"
#include "dataentry/RecordListings.h"
#include "dataentry/SampleSelect.h"
#include "dataentry/SerialDialogs.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/SuspendDialogs.h"
#include "dataentry/UserList.h"
#include "project/InputFile.h"
#include "resources/Zrpa.h"
#include "telephone/DiallerCommon.h"
#include "telephone/DiallerLink.h"
#include "telephone/InterviewFlow.h"
#include "telephone/PdsClient.h"
#include "telephone/QuotaFile.h"
#include "telephone/CallEntries.h"
#include "telephone/SampleIndex.h"
#include "telephone/TelephoneOperations.h"

namespace {
// These three tables share one index, the sample point number, so position n must name the
// controls of the same point in each of them. StartCommand searches this one to turn a control id
// back into its point.
constexpr int PointSelectors[SamplePointMax] = {IDD_POINTSEL1, IDD_POINTSEL2, IDD_POINTSEL3,
                                                IDD_POINTSEL4};
constexpr int PointToDo[SamplePointMax] = {IDD_POINTTODO1, IDD_POINTTODO2, IDD_POINTTODO3,
                                           IDD_POINTTODO4};
constexpr int PointCurrent[SamplePointMax] = {IDD_POINTCURR1, IDD_POINTCURR2, IDD_POINTCURR3,
                                              IDD_POINTCURR4};

// The position of a text is the value kept in AppointLookAhead, because the combo is filled in
// this order and its selection index is stored as it stands: "1 hour" is 3. Reordering the texts
// would change what a stored choice means.
constexpr const char* LookAheadTexts[] = {
    "5 minutes", "15 minutes", "30 minutes", "1 hour", "2 hours", "4 hours", "8 hours",
    "16 hours",  "1 day",      "2 days",     "4 days", "1 week",  "2 weeks", "Ever"};
// The order is that of the image numbers StartAppointmentRow works out: 1 mine, 2 any, 3 named,
// and 3 more when the appointment is over 15 minutes away, so 2 + 3 = 5 must stay
// IDI_APPOINT_ANY_LATER. The "{end}" row uses 0.
constexpr int AppointmentIcons[] = {IDI_APPOINT_NONE,  IDI_APPOINT_MINE,  IDI_APPOINT_ANY,
                                    IDI_APPOINT_NAMED, IDI_APPOINT_MINE_LATER,
                                    IDI_APPOINT_ANY_LATER, IDI_APPOINT_NAMED_LATER};

// Gives null until StartOpen has stored the pointer, which is why DataStart tests the result
// before it routes a message.
DataWindowRecord* BoxRecord(HWND dialog) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}
void Enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}
// Both conditions matter: a dialler that is on in another mode is served by the PdsReady branch of
// PdsCommand and needs no logon check here.
bool LinkInUse(const DataWindowRecord* record) {
    return record->DialerOn != 0 && TheState->Control.DiallerMode == 2;
}
// An empty path counts as no file. The disk is asked at each call, so the answer follows a partial
// file that appears or goes while the box is open.
bool PartialFileExists(const DataWindowRecord* record) {
    return record->PartialPath[0] != '\0' &&
           GetFileAttributesA(record->PartialPath) != INVALID_FILE_ATTRIBUTES;
}
void SetNumber(HWND dialog, int id, int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    SetDlgItemTextA(dialog, id, text);
}
// Setting the text sends EN_CHANGE before the call returns; the guard makes SerialEditChanged
// ignore it, so a number set by the program is not filtered like typing. The whole text is then
// selected, so the next key replaces it.
void SerialEditShow(HWND dialog, DataWindowRecord* record, int64_t serial) {
    record->SerialEditGuard = 1;
    SetNumber(dialog, IDD_SERIAL, serial);
    record->SerialEditGuard = 0;
    SendDlgItemMessageA(dialog, IDD_SERIAL, EM_SETSEL, 0, -1);
}
// An empty edit or one without digits reads as 0, and the filter lets a leading minus through, so
// callers must test for a serial below 1 themselves.
int64_t SerialEditRead(HWND dialog) {
    char text[40] = "";
    GetDlgItemTextA(dialog, IDD_SERIAL, text, sizeof text);
    return std::strtoll(text, nullptr, 10);
}
std::string SerialText(int64_t serial) {
    char text[48];
    std::snprintf(text, sizeof text, "Serial number %" PRId64, serial);
    return text;
}

// With the dialler link, nothing may be taken before its logon completed.
bool DiallerCheck(HWND dialog, const DataWindowRecord* record) {
    // Without the link there is no logon to wait for, so callers may ask this first in any mode.
    if (!LinkInUse(record) || record->Link.LoggedOn)
        return true;
    DiallerBox(dialog, "Ruvane logon not completed yet", "Waiting for logon",
               MB_OK | MB_ICONWARNING);
    return false;
}

} // namespace

// Answers yes or no without moving the window to another record: the current record and its index
// are copied before SerialFindMain and put back whether or not the serial was found. A result of 0
// or more counts as found.
bool SerialInDataFile(HWND dialog, DataWindowRecord* record, int64_t serial) {
    const SerialElement kept = record->CurrentRecord;
    const int kept_index = record->CurrentElement;
    const bool found = SerialFindMain(dialog, record, serial, 0) >= 0;
    record->CurrentRecord = kept;
    record->CurrentElement = kept_index;
    return found;
}

// Another settings file of the job, or another station, may have put
// serials on file since this station's serial index was made (a job that
// issues its serials makes none when it opens): the index is made again
// from the file when the file's size is not the one last scanned.
void SerialIndexRefresh(HWND dialog, DataWindowRecord* record) {
    int64_t size = 0;
    // Nothing is scanned when the file is not open, its size cannot be read, or it is empty. This
    // makes the call cheap enough to precede each new serial, as AddSerialCommand does.
    if (!FileHandleOpen(record->hDataFile) || !FileSize(record->hDataFile, &size).Ok() ||
        size == 0 || size == record->ScannedDataSize)
        return;
    // The caller is in the middle of choosing a serial, so the current record is carried across
    // the scan in the same way as in SerialInDataFile.
    const SerialElement kept = record->CurrentRecord;
    const int keptIndex = record->CurrentElement;
    record->ReportPath[0] = '\0';
    SerialScanMain(dialog, record, 1);
    record->CurrentRecord = kept;
    record->CurrentElement = keptIndex;
}

namespace {

// A new serial must be new everywhere a record can come from: the main
// data file, the partial file and the sample; otherwise the record would
// reach the data file a second time later.
bool SerialTakenElsewhere(HWND dialog, DataWindowRecord* record, int64_t serial) {
    // The partial index is searched from start to end in its locked memory block. The block is
    // unlocked before the result is looked at, so both ways out leave the lock count as it was.
    if (record->hglbSerialPart != nullptr && record->PartSerialCount > 0) {
        const auto* elements = static_cast<const SerialElement*>(GlobalLock(record->hglbSerialPart));
        bool found = false;
        for (int i = 0; i < record->PartSerialCount && !found; ++i)
            found = elements[i].Serial == serial;
        GlobalUnlock(record->hglbSerialPart);
        if (found)
            return true;
    }
    // The order of the three tests counts: SampleFindBySerial is reached after the job is known to
    // have a sample and its status area has been loaded.
    return record->Input.HasSample && SampleStatusAreaLoad(dialog, record) == 0 &&
           SampleFindBySerial(dialog, record, serial) >= 0;
}

// Every sample point with quota lines must still want interviews; one whose
// cells are full only by interviews in progress asks first.
bool QuotaCheck(HWND dialog, DataWindowRecord* record) {
    // No cell block means that no quota figures were laid out, so there is nothing that could
    // refuse an interview.
    if (record->QuotaCells == nullptr)
        return true;
    for (int p = 0; p < record->SamplePointCount && p < SamplePointMax; ++p) {
        if (!record->SampleTiedToQuotas[p])
            continue;
        // The figures are those left by the last StartListRefresh; the quota file is not read
        // again here, so the verdict is as recent as the counts on screen.
        const unsigned verdict = QuotaCheckVerdict(record->PointToDo[p], record->PointCurrent[p]);
        if (verdict == MsgQuotaFull) {
            ShowMessage(dialog, MsgQuotaFull, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        // No is the default button, and an answer other than Yes turns the request away, so a
        // stray Enter does not go past the quota.
        if (verdict == MsgQuotaInProgress &&
            ShowMessage(dialog, MsgQuotaInProgress,
                        MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES)
            return false;
    }
    return true;
}

// "&PDS..." back to asking, with what a call in hand had disabled.
void PdsButtonsRestore(HWND dialog, DataWindowRecord* record) {
    // Each button's condition is worked out afresh instead of switching them all on, because the
    // sample button may be barred by the settings and the partial file may have come or gone
    // during the call.
    SetDlgItemTextA(dialog, IDD_PDS, "&PDS...");
    Enable(dialog, IDD_PDS, true);
    Enable(dialog, IDD_SAMPLE, record->Input.HasSample && !TheState->Control.NoSampleButton);
    const bool partial = PartialFileExists(record);
    Enable(dialog, IDD_PARTIAL, partial);
    Enable(dialog, IDD_APPLIST, partial);
}

// Fills the box from the record in an order that matters. The record pointer is stored first
// because the other handlers read it through BoxRecord; the list gets its columns and images
// before StartListRefresh adds rows; the focus comes near the end, when it is known which buttons
// are on. A failure in the sample index or the serial file posts IDCANCEL and returns, so the
// half-filled box closes through CloseCommand.
void StartOpen(HWND dialog, DataWindowRecord* record) {
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    record->Link.hwndStartBox = dialog;
    StatusPaneSet(record, PaneProgress, "@SI start");
    record->SerialEditGuard = 0;
    // Forgets the kind of an earlier call, so that ReadyDoneCommand does not take a leftover 1 for
    // a call that is connected now.
    record->Link.CallKind = 0;
    // The entries list shown against its view option (the dialler link may
    // have asked for it): the window is laid out again by the option.
    HWND names = record->hwndNameList;
    if (names != nullptr && record->hwndData != nullptr && !record->ShowEntryList &&
        (GetWindowLongPtrA(names, GWL_STYLE) & WS_VISIBLE) != 0)
        LayoutDataWindow(record->hwndData, record);
    const ControlSettings& cs = TheState->Control;
    // With no fixed width the control gets no limit here, and SerialEditFilter stops the digits at
    // 15 instead.
    if (TheGlobal->SerialWidth > 0)
        SendDlgItemMessageA(dialog, IDD_SERIAL, EM_LIMITTEXT,
                            static_cast<WPARAM>(TheGlobal->SerialWidth), 0);
    const bool pds = record->DialerOn && !cs.NoPdsButton;
    ShowWindow(GetDlgItem(dialog, IDD_PDS), pds ? SW_SHOW : SW_HIDE);
    Enable(dialog, IDD_PDS, pds);
    const bool sample = record->Input.HasSample && !cs.NoSampleButton;
    Enable(dialog, IDD_SAMPLE, sample);
    const bool add = !cs.NoAddSerial;
    Enable(dialog, IDD_ADDSERIAL, add);
    CheckDlgButton(dialog, IDD_NOREFRESH,
                   record->StartRefreshState == 3 ? BST_CHECKED : BST_UNCHECKED);
    // Kept off while the box is being filled; the end of this function switches it on when there
    // are partial records to refresh.
    Enable(dialog, IDD_NOREFRESH, false);
    if (record->Input.HasSample) {
        SetDlgItemTextA(dialog, IDD_SAMPLEFILE, record->Input.SampleFilePath);
        // The cancel is posted, not carried out at once, so it is handled after the initialisation
        // message has returned and takes the same route as a close by the operator.
        if (SampleIndexCheck(dialog, record) != 0) {
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        for (int n = 0; n < SamplePointMax; ++n) {
            HWND combo = GetDlgItem(dialog, PointSelectors[n]);
            // The box has room for SamplePointMax points; selectors past the job's own count stay
            // visible but disabled, and the to-do and current figures also need quotas.
            if (n < record->SamplePointCount)
                SamplePointComboFill(dialog, record, combo, n);
            else
                EnableWindow(combo, FALSE);
            const bool shown = n < record->SamplePointCount && record->Input.HasQuotas;
            Enable(dialog, PointToDo[n], shown);
            Enable(dialog, PointCurrent[n], shown);
        }
    }
    if (record->Input.HasQuotas)
        SetDlgItemTextA(dialog, IDD_QUOTAFILE, record->Input.QuotaFilePath);
    else
        Enable(dialog, IDD_QUOTASVIEW, false);
    if (add) {
        // No serial below 1 is offered (the next-serial box of another mode
        // leaves 0 behind when the data file is empty): the first free
        // serial after the data file's highest is, 1 for an empty file.
        if (record->NextSerial < 1)
            record->NextSerial = record->HighestSerial + 1;
        // Typing a serial serves no purpose when the file issues them, unless a partial file or a
        // sample exists in which IDD_GETSERIAL can look the typed number up; then the edit stays
        // on.
        if (record->Input.SerialMethod == SerialMethodIssue) {
            SetDlgItemTextA(dialog, IDD_ISSUE, "New serials issued");
            if (!PartialFileExists(record) && !record->Input.HasSample)
                Enable(dialog, IDD_SERIAL, false);
        } else if (record->Input.SerialMethod == SerialMethodRemember) {
            if (SerialFileLock(dialog, &record->Input) != 0) {
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            // The file holds the last serial used, so one more is offered: a stored 120 offers
            // 121. A negative answer is a failed read and leaves the NextSerial worked out above
            // in place.
            const int64_t stored = SerialFileRead(dialog, &record->Input);
            SerialFileUnlock(dialog, &record->Input);
            if (stored >= 0)
                record->NextSerial = stored + 1;
        }
        SerialEditShow(dialog, record, record->NextSerial);
    }
    HWND ahead = GetDlgItem(dialog, IDD_AHEAD);
    SendMessageA(ahead, CB_RESETCONTENT, 0, 0);
    // Without ZZZADT no appointment has a time, so the look-ahead list is left empty;
    // StartListRefresh disables it as well.
    if (record->Sys.ZZZADT >= 0) {
        for (const char* text : LookAheadTexts)
            SendMessageA(ahead, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessageA(ahead, CB_SETCURSEL, static_cast<WPARAM>(record->AppointLookAhead), 0);
    }
    // With neither entry in the job, appointments cannot be told apart by owner, so the two
    // options are set to fixed values; StartListRefresh keeps their check boxes disabled in that
    // case.
    if (record->Sys.ZZZUSA < 0 && record->Sys.ZZZUNF < 0) {
        record->AppointListAny = 1;
        record->AppointListOthers = 0;
    }
    CheckDlgButton(dialog, IDD_LISTANY, record->AppointListAny ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDD_LISTOTHER,
                   record->AppointListOthers ? BST_CHECKED : BST_UNCHECKED);
    HWND list = GetDlgItem(dialog, IDD_APPLIST);
    // The column order is a contract with the rest of the file: AppointmentListFill sets columns 1
    // to 4 by number, and AppointmentListClicked reads the serial from column 0.
    const struct {
        const char* Title;
        int Width, Format;
    } columns[] = {{"Serial", 90, LVCFMT_CENTER},
                   {"When", 100, LVCFMT_LEFT},
                   {"Priority", 80, LVCFMT_LEFT},
                   {"Comment", 100, LVCFMT_LEFT},
                   {"Who", 80, LVCFMT_LEFT}};
    for (int c = 0; c < 5; ++c) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.fmt = columns[c].Format;
        column.cx = columns[c].Width;
        column.pszText = const_cast<char*>(columns[c].Title);
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c),
                     reinterpret_cast<LPARAM>(&column));
    }
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // The images are added in table order, so an icon's position becomes its image number. The
    // icons are loaded as shared ones, which the system owns, so they are not destroyed here.
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 7, 0);
    for (int id : AppointmentIcons)
        ImageList_AddIcon(images, static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr),
                                                                MAKEINTRESOURCEA(id), IMAGE_ICON,
                                                                16, 16, LR_SHARED)));
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    // The first opening refreshes; later ones only while the job keeps
    // appointments.
    int refresh = 0;
    // StartRefreshState outlives the box: 0 is never opened, 1 opened once, 2 refresh at each
    // opening, 3 do not refresh. Without ZZZADT the first two openings take it from 0 to 1 to 3,
    // giving one refresh and then none; with ZZZADT it settles at 2.
    if (record->StartRefreshState == 0) {
        record->StartRefreshState = 1;
        refresh = 1;
    } else if (record->StartRefreshState == 1) {
        record->StartRefreshState = record->Sys.ZZZADT >= 0 ? 2 : 3;
        refresh = record->StartRefreshState == 2;
    } else if (record->StartRefreshState == 2) {
        refresh = 1;
    }
    StartListRefresh(dialog, record, refresh);
    // The first action that is available wins: the dialler, then the sample, then the add button
    // when serials are issued. What remains is a job with typed serials, where the operator starts
    // in the edit.
    int focus = IDD_SERIAL;
    if (pds)
        focus = IDD_PDS;
    else if (sample)
        focus = IDD_SAMPLE;
    else if (add && record->Input.SerialMethod == SerialMethodIssue)
        focus = IDD_ADDSERIAL;
    // This focus lasts because DataStart answers WM_INITDIALOG with FALSE; with TRUE the system
    // would move it to the default control.
    SetFocus(GetDlgItem(dialog, focus));
    Enable(dialog, IDD_NOREFRESH, record->PartSerialCount > 0);
    StatusPaneSet(record, PaneProgress, "@SI end");
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    StatusPaneSet(record, PaneProgress, "@");
}

// The one place that ends the box. The link's handle is cleared first, so the link no longer holds
// the window once it starts to go; result is the value EndDialog hands to whoever ran the box.
void StartEnd(HWND dialog, DataWindowRecord* record, int result) {
    record->Link.hwndStartBox = nullptr;
    EndDialog(dialog, result);
}

// IDD_CLOSE, IDCANCEL, the window's own close and the failures that post IDCANCEL all come here.
// The logoff is sent before StartEnd, while the box and its link state still exist.
void CloseCommand(HWND dialog, DataWindowRecord* record) {
    if (TheGlobal->EditionCode == 31 || TheGlobal->EditionCode == 32) {
        InputLogLine("Closing", "");
        PartialClose(dialog, record, 1);
    }
    if (LinkInUse(record))
        LinkLogoff();
    StartEnd(dialog, record, StartClose);
}

// Fetches an unfinished record by its typed serial. A serial already in the main data file is
// refused, since this route is for records still in the partial file or the sample.
void GetSerialCommand(HWND dialog, DataWindowRecord* record) {
    if (!DiallerCheck(dialog, record))
        return;
    const int64_t serial = SerialEditRead(dialog);
    if (serial > 0 && !SerialInDataFile(dialog, record, serial)) {
        // A negative answer is itself the result code for the box, telling the caller what was
        // found; with 0 or more nothing was taken and the box stays open for another try.
        const int found = FindSerialRecord(dialog, record, serial);
        if (found < 0)
            StartEnd(dialog, record, found);
        return;
    }
    ErrorBeep();
    // Two causes share this message box. An empty edit, for example, reads as 0 and gives
    // MsgSerialBelowOne with "Serial number 0", while a serial on file gives
    // MsgSerialAlreadyPresent.
    ShowMessageText(dialog, serial < 1 ? MsgSerialBelowOne : MsgSerialAlreadyPresent,
                    SerialText(serial).c_str(), MB_OK | MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, IDD_SERIAL));
}

// Without a sample the request turns into a new serial, posted so that it runs as a command of its
// own with its own checks.
void SampleCommand(HWND dialog, DataWindowRecord* record) {
    if (!record->Input.HasSample) {
        PostMessageA(dialog, WM_COMMAND, IDD_ADDSERIAL, 0);
        return;
    }
    if (!DiallerCheck(dialog, record) || !QuotaCheck(dialog, record))
        return;
    // When no sample was taken the counts are shown again, as the selection may have taken time in
    // which they changed; 0 leaves the partial file unscanned.
    if (SelectSampleRecord(dialog, record) == 0)
        StartEnd(dialog, record, StartSampleRecord);
    else
        StartListRefresh(dialog, record, 0);
}

// Two routes lead to a serial in NextSerial. With issued serials the number comes from the serial
// file, whose lock is held over read, check and write so that two stations cannot draw the same
// one. Otherwise the typed number must be at least 1, be unused in the data file, the partial file
// and the sample, and fit the width. Both then pass the telephone step before the box ends with
// StartNewRecord.
void AddSerialCommand(HWND dialog, DataWindowRecord* record) {
    if (!DiallerCheck(dialog, record))
        return;
    // A record added by hand must not inherit the telephone numbers of the call before it.
    record->TelnumCopy[0] = '\0';
    for (auto& slot : record->DialNumbers)
        slot[0] = '\0';
    InputSettingsRecord* input = &record->Input;
    const bool issued = input->SerialMethod == SerialMethodIssue;
    if (issued) {
        if (SerialFileLock(dialog, input) != 0) {
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        const int64_t last = SerialFileRead(dialog, input);
        // A serial the file would issue that is on file already (keyed
        // under another settings file of the job) is not issued again: the
        // operator is told, and the file moves past the highest serial on
        // file so that the next press issues a free one.
        if (last >= 0) {
            SerialIndexRefresh(dialog, record);
            if (SerialInDataFile(dialog, record, last + 1)) {
                // The highest serial is fresh from the refresh above. With 100 in the serial file,
                // 101 on file and 150 the highest, the file gets 150 and the next press tries 151.
                // The larger of the two guarantees that the file moves forward by at least one.
                SerialFileWrite(dialog, input, std::max(last + 1, record->HighestSerial));
                SerialFileUnlock(dialog, input);
                ErrorBeep();
                ShowMessageText(dialog, MsgSerialAlreadyPresent, SerialText(last + 1).c_str(),
                                MB_OK | MB_ICONEXCLAMATION);
                return;
            }
        }
        // A failed read skips the write and takes the same exit as a failed write. The lock is
        // released before the result is judged, so neither failure leaves the serial file locked
        // for other stations.
        const int64_t next = last < 0 ? -1 : SerialFileWrite(dialog, input, last + 1);
        SerialFileUnlock(dialog, input);
        if (next < 0) {
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        record->NextSerial = next;
    } else {
        const int64_t serial = SerialEditRead(dialog);
        if (serial >= 1)
            SerialIndexRefresh(dialog, record);
        // The tests run from the cheapest to the dearest and stop at the first that refuses; the
        // index was refreshed just before, so the data file test sees serials added by other
        // stations.
        if (serial < 1 || SerialInDataFile(dialog, record, serial) ||
            SerialTakenElsewhere(dialog, record, serial)) {
            ErrorBeep();
            ShowMessageText(dialog, serial < 1 ? MsgSerialBelowOne : MsgSerialAlreadyPresent,
                            SerialText(serial).c_str(), MB_OK | MB_ICONEXCLAMATION);
            // A refused number is replaced by one past the highest in the data file, so with 57 as
            // the highest the edit now offers 58, selected and ready to be overtyped.
            SerialEditShow(dialog, record, record->HighestSerial + 1);
            SetFocus(GetDlgItem(dialog, IDD_SERIAL));
            return;
        }
        const int width = TheGlobal->SerialWidth;
        // The digits of the value are counted, not the text in the edit, so typed leading zeros do
        // not matter. With a width of 4, 12345 has five digits and is refused. The serial is above
        // 0 here, so no sign is counted.
        if (width > 0 && std::to_string(serial).size() > static_cast<size_t>(width)) {
            ShowMessageText(dialog, MsgFaultySerialWidth, SerialText(serial).c_str(),
                            MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // The number is stored as the last one used, which lets the next opening of the box offer
        // the one after it.
        if (input->SerialMethod == SerialMethodRemember) {
            if (SerialFileLock(dialog, input) != 0) {
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            SerialFileWrite(dialog, input, serial);
            SerialFileUnlock(dialog, input);
        }
        record->NextSerial = serial;
    }
    // Leaving this box keeps the start box open, but the serial file has already been written, so
    // an issued number that is given up here is not issued again.
    if (input->InputType == InputTypeTelephone && DataNewSerialBox(dialog, record) != 0)
        return;
    if (issued || TheGlobal->EditionCode == 31 || TheGlobal->EditionCode == 32)
        PartialClose(dialog, record, 1);
    StartEnd(dialog, record, StartNewRecord);
}

// The order sets the stacking: the data window is raised first and the dialog second, so the
// dialog ends above it.
void BringUp(HWND dialog, const DataWindowRecord* record) {
    if (record->hwndData != nullptr)
        SetWindowPos(record->hwndData, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// With the link the button is a switch: one press asks for a call and returns at once, the answer
// arriving later as IDM_READYDONERUVANE, and a press while waiting cancels. Without the link
// PdsReady delivers the number in the call itself, and the record for it is looked up here.
void PdsCommand(HWND dialog, DataWindowRecord* record) {
    if (!QuotaCheck(dialog, record))
        return;
    if (!record->DialerOn || !DiallerCheck(dialog, record))
        return;
    if (LinkInUse(record)) {
        // A ReadyWait above 0 is the sign that a request is outstanding, so this press is a
        // cancel. Resetting it to 0 makes the next press a new request.
        if (record->Link.ReadyWait > 0) {
            LinkUnready();
            LinkHangUp();
            record->Link.ReadyWait = 0;
            PdsButtonsRestore(dialog, record);
        } else {
            // Other ways of taking a record are closed while a call may arrive at any moment;
            // PdsButtonsRestore opens them again.
            Enable(dialog, IDD_SAMPLE, false);
            Enable(dialog, IDD_PARTIAL, false);
            Enable(dialog, IDD_APPLIST, false);
            record->Link.ReadyWaitTotal = 0;
            LinkReady();
            SetDlgItemTextA(dialog, IDD_PDS, "Cancel PDS");
        }
        return;
    }
    // Room for 32 characters and the closing zero. A nonzero answer and an empty number are both
    // treated as no call, and the box stays as it was.
    char number[33] = "";
    if (PdsReady(dialog, record, number, sizeof number) != 0 || number[0] == '\0')
        return;
    std::snprintf(record->TelnumCopy, sizeof record->TelnumCopy, "%s", number);
    for (int id : {IDD_PDS, IDD_SAMPLE, IDD_PARTIAL, IDD_APPLIST})
        Enable(dialog, id, false);
    PartialClose(dialog, record, 1);
    // With no sample there is nothing to match the number against, so the call gets a new record,
    // which finds its number in TelnumCopy.
    if (!record->Input.HasSample) {
        BringUp(dialog, record);
        StartEnd(dialog, record, StartNewForNumber);
        return;
    }
    // The same convention as for FindSerialRecord: a negative answer ends the box as its result.
    // Otherwise no record fits, and the buttons switched off above come back.
    const int found = FindNumberRecord(dialog, record, number);
    if (found < 0) {
        record->Link.CallKind = 1;
        BringUp(dialog, record);
        StartEnd(dialog, record, found);
        return;
    }
    PdsButtonsRestore(dialog, record);
}

// 1501: the dialler link's Ready request has waited past the wait setting.
void ReadyLateCommand(HWND dialog, DataWindowRecord* record) {
    // Works on two counters: ReadyWait is the current stretch of waiting and ReadyWaitTotal the
    // sum of the stretches that ran over the limit. With a limit of 30, a first stretch of 31
    // gives a total of 31 and just a notice; a second gives 62, above 40, and the request is
    // cancelled.
    DiallerLinkState& link = record->Link;
    const int limit = TheState->Control.PdsWait;
    if (link.ReadyWait <= limit)
        return;
    DiallerStatusPane(record, ">> Waiting for Ruvane Ready reply");
    DiallerLog("Ruvane PDS", "Long wait for Ruvane confirmation of Ready");
    link.ReadyWaitTotal += link.ReadyWait;
    // Giving up follows the same steps as a cancel by the operator in PdsCommand, and both
    // counters return to 0 before the message box, which waits for an answer.
    if (link.ReadyWaitTotal > limit + 10) {
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        LinkUnready();
        LinkHangUp();
        link.ReadyWait = 0;
        link.ReadyWaitTotal = 0;
        PdsButtonsRestore(dialog, record);
        DiallerBox(dialog, "PDS request cancelled", "PDS took too long", MB_OK | MB_ICONWARNING);
        return;
    }
    // The new stretch starts at 1, not 0, because PdsCommand reads a value above 0 as a request in
    // progress; with 0 a press on "Cancel PDS" would send a second request.
    link.ReadyWait = 1;
}

// 1502: the dialler link made a call ready (push kind 1) or offers one for
// preview (2).
void ReadyDoneCommand(HWND dialog, DataWindowRecord* record) {
    // Splits on the kind of call: a connected one without a sample needs a new record, while a
    // preview, or a call in a job with a sample, must lead to the record of the serial the link
    // offered.
    const bool ready = record->Link.CallKind == 1;
    if (record->Input.LogUsage)
        DiallerLog("Ruvane PDS", ready ? "Ruvane Ready process" : "Ruvane Preview process");
    StatusPaneSet(record, PaneMode, ready ? "Connected" : "Preview");
    PartialClose(dialog, record, 1);
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    if (ready && !record->Input.HasSample) {
        BringUp(dialog, record);
        StartEnd(dialog, record, StartNewForNumber);
        return;
    }
    const int found = FindSerialRecord(dialog, record, record->Link.SerialOffered);
    if (found < 0) {
        BringUp(dialog, record);
        StartEnd(dialog, record, found);
        return;
    }
    if (LinkInUse(record)) {
        // The dialler has a call for which no record was found, so it is hung up and then reported
        // complete before the buttons come back.
        LinkHangUp();
        LinkComplete("Happened here: DataStart");
    }
    PdsButtonsRestore(dialog, record);
}

// ChosenAppointment is set to -1 first, so a choice from an earlier visit cannot pass for a new
// one. The serial goes into the edit before IDD_GETSERIAL is posted, because GetSerialCommand
// reads its number from there.
void DetailsCommand(HWND dialog, DataWindowRecord* record) {
    record->ChosenAppointment = -1;
    const int result = DataAppointmentList(dialog, record);
    if (record->ChosenAppointment > 0)
        SerialEditShow(dialog, record, record->ChosenAppointment);
    if (result != 0)
        PostMessageA(dialog, WM_COMMAND, IDD_GETSERIAL, 0);
}

// A click in the appointment list copies the row's serial into the serial
// edit, whose filter refuses "{end}"; a double click also asks for it.
void AppointmentListClicked(HWND dialog, const NMHDR* header) {
    if (header->idFrom != IDD_APPLIST || (header->code != NM_CLICK && header->code != NM_DBLCLK))
        return;
    HWND list = header->hwndFrom;
    // The search starts before the first row and gives the selected one; a click on the empty part
    // of the list gives -1 and changes nothing.
    const auto item = static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                    LVNI_SELECTED));
    if (item < 0)
        return;
    char text[64] = "";
    LVITEMA lv{};
    lv.iSubItem = 0;
    lv.pszText = text;
    lv.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
    // The guard is left off on purpose of the filter: EN_CHANGE runs SerialEditChanged on the
    // row's text. A padded "000042" passes and later reads as 42, while "{end}" is cut to nothing,
    // so a double click on that row ends in the message for a serial below 1.
    SetDlgItemTextA(dialog, IDD_SERIAL, text);
    if (header->code == NM_DBLCLK)
        PostMessageA(dialog, WM_COMMAND, IDD_GETSERIAL, 0);
}

// Runs after each change of the edit and touches the text just when something has to go, so the
// caret is not disturbed during normal typing.
void SerialEditChanged(HWND dialog, DataWindowRecord* record) {
    if (record->SerialEditGuard)
        return;
    char text[64] = "";
    GetDlgItemTextA(dialog, IDD_SERIAL, text, sizeof text);
    bool cut = false;
    const std::string kept = SerialEditFilter(text, TheGlobal->SerialWidth, &cut);
    if (!cut)
        return;
    ErrorBeep();
    // Writing the shortened text back raises another EN_CHANGE; the guard keeps it from entering
    // this function a second time. The caret then goes to the end, where typing goes on.
    record->SerialEditGuard = 1;
    SetDlgItemTextA(dialog, IDD_SERIAL, kept.c_str());
    record->SerialEditGuard = 0;
    const auto end = static_cast<WPARAM>(kept.size());
    SendDlgItemMessageA(dialog, IDD_SERIAL, EM_SETSEL, end, static_cast<LPARAM>(end));
}

// Returns true for a command that belongs to the box, even if nothing came of it, and false for
// the rest; DataStart passes this on to the dialog manager. The point selectors are tested first
// because their ids sit in a table and not in the switch.
bool StartCommand(HWND dialog, DataWindowRecord* record, int id, int code) {
    for (int n = 0; n < SamplePointMax; ++n)
        if (id == PointSelectors[n]) {
            if (code == CBN_SELCHANGE) {
                const auto chosen =
                    static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
                // The combo's index is the response code, with "{any}" at 0; no selection comes
                // back negative and is kept as 0 too. The refresh that follows is needed because
                // the sample counts and quota sums depend on the choice.
                record->AppointSamplePoints[n] = chosen < 0 ? 0 : chosen;
                if (LinkInUse(record))
                    LinkSamplePoint(n, record->AppointSamplePoints[n]);
                StartListRefresh(dialog, record, 0);
            }
            return true;
        }
    switch (id) {
    case IDOK:
        // A configured dialler takes Enter whether or not it is on now.
        PostMessageA(dialog, WM_COMMAND,
                     TheState->Control.DiallerMode > 0 ? IDD_PDS
                     : record->Input.HasSample         ? IDD_SAMPLE
                                                       : IDD_ADDSERIAL,
                     0);
        return true;
    case IDD_CLOSE:
    case IDCANCEL:
        CloseCommand(dialog, record);
        return true;
    case IDD_TEST:
        PartialClose(dialog, record, 1);
        StartEnd(dialog, record, StartTestInput);
        return true;
    case IDD_OPTIONS:
        DataViewOptions(dialog, record);
        return true;
    case IDD_HELPBUTTON:
        HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2509);
        return true;
    case IDD_SERIAL:
        if (code == EN_CHANGE)
            SerialEditChanged(dialog, record);
        return true;
    case IDD_GETSERIAL:
        GetSerialCommand(dialog, record);
        return true;
    case IDD_PARTIAL:
        // The logon test stands first, so the box of partial records does not open while the link
        // is still waiting. An answer of 0 means a record was chosen.
        if (DiallerCheck(dialog, record) &&
            RunTelephoneBox(dialog, "DATAPARTIALBOX", DialogPartial, record) == 0)
            StartEnd(dialog, record, StartPartialRecord);
        return true;
    case IDD_SAMPLE:
        SampleCommand(dialog, record);
        return true;
    case IDD_ADDSERIAL:
        AddSerialCommand(dialog, record);
        return true;
    case IDD_PDS:
        PdsCommand(dialog, record);
        return true;
    case IDD_REFRESH:
        StartListRefresh(dialog, record, 1);
        return true;
    case IDD_QUOTASVIEW:
        QuotaViewShow(dialog, &record->Input);
        return true;
    case IDD_APPDETAILS:
        DetailsCommand(dialog, record);
        return true;
    case IDD_APPCOUNTS:
        if (code == CBN_SELCHANGE) {
            const auto chosen =
                static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
            // PriorityComboFill puts priority n at index n and the total at 0, so the index can be
            // stored as the limit without conversion.
            record->AppointPriorityLimit = chosen < 0 ? 0 : chosen;
            StartListRefresh(dialog, record, 0);
        }
        return true;
    case IDD_AHEAD:
        if (code == CBN_SELCHANGE) {
            auto chosen = static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
            if (chosen < 0)
                chosen = 0;
            // Picking the same entry again is ignored, which spares the reading of files that a
            // refresh brings.
            if (chosen != record->AppointLookAhead) {
                record->AppointLookAhead = chosen;
                StartListRefresh(dialog, record, 0);
            }
        }
        return true;
    case IDD_LISTANY:
        record->AppointListAny = IsDlgButtonChecked(dialog, IDD_LISTANY) == BST_CHECKED;
        StartListRefresh(dialog, record, 0);
        return true;
    case IDD_LISTOTHER:
        record->AppointListOthers = IsDlgButtonChecked(dialog, IDD_LISTOTHER) == BST_CHECKED;
        StartListRefresh(dialog, record, 0);
        return true;
    case IDM_WAITINGFORRUVANE:
        ReadyLateCommand(dialog, record);
        return true;
    case IDM_READYDONERUVANE:
        ReadyDoneCommand(dialog, record);
        return true;
    case IDD_NOREFRESH:
        // Clearing the box sets 2, not the earlier state, and refreshes at once, because the list
        // may be out of date after a time without refreshes.
        record->StartRefreshState = IsDlgButtonChecked(dialog, IDD_NOREFRESH) ? 3 : 2;
        if (record->StartRefreshState == 2)
            StartListRefresh(dialog, record, 1);
        return true;
    default:
        return false;
    }
}
} // namespace

// Whether sample point p of a sample with code `code` fits the choices: the
// chosen code, or under "{any}" a cell of a point with quota lines that
// still wants interviews.
namespace {
bool PointFits(const DataWindowRecord* record, const int choices[SamplePointMax], int p,
               int code) {
    // A chosen code decides alone; whether its quota cell still wants interviews is not asked, so
    // the operator can look at a full cell.
    if (choices[p] > 0)
        return code == choices[p];
    if (record->QuotaCells == nullptr || !record->SampleTiedToQuotas[p])
        return true;
    const int index = record->Sys.SamplePoints[p];
    const int responses =
        index >= 0 && index < record->EntryTableCount ? record->pdsAll[index].ResponsesOrWidth : 0;
    // A code outside 1 to the number of responses has no cell of its own. Without this test the
    // index below would land in the cells of a neighbouring point.
    if (code < 1 || code > responses)
        return false;
    const int cell = record->SampleQuotaCells[p] + code - 1;
    return cell < record->QuotaCellCount && static_cast<const int32_t*>(record->QuotaCells)[cell] > 0;
}
} // namespace

// Counts in three nested steps: Total is the samples that fit the choices, Left those of them that
// are available, and Fresh the available ones whose second status byte is 0. Fresh is therefore at
// most Left, and Left at most Total.
SampleCounts SampleCountsFor(const DataWindowRecord* record, const int choices[SamplePointMax]) {
    SampleCounts counts;
    const unsigned char* status = record->SampleStatusArea;
    if (status == nullptr)
        return counts;
    const int n = record->SampleStatusAreaSize / SampleStatusLength;
    // The codes can be compared when the fixed area covers all n samples; if it is absent or too
    // short, the filter is left out and each sample is counted as fitting, so no read goes past
    // its end.
    const bool fixed =
        record->SampleFixedArea != nullptr && record->SampleFixedAreaSize >= SampleFixedV3 * n;
    // Only the points up to the last one that can turn a sample away are looked at.
    int points = 0;
    // With three points and a choice on the second alone, points becomes 2 and the third is not
    // compared, since it would fit whatever its code.
    for (int p = 0; p < SamplePointMax && p < record->SamplePointCount; ++p)
        if (choices[p] > 0 || (record->QuotaCells != nullptr && record->SampleTiedToQuotas[p]))
            points = p + 1;
    // The status pointer moves in the loop header, so it stays in step with i when a sample that
    // does not fit is skipped by continue.
    for (int i = 0; i < n; ++i, status += SampleStatusLength) {
        if (fixed && points > 0) {
            const auto* own =
                reinterpret_cast<const SampleFixedRecord*>(record->SampleFixedArea) + i;
            bool fits = true;
            for (int p = 0; p < points && fits; ++p)
                fits = PointFits(record, choices, p, own->Codes[p]);
            if (!fits)
                continue;
        }
        ++counts.Total;
        if (status[0] == SampleAvailable) {
            ++counts.Left;
            if (status[1] == 0)
                ++counts.Fresh;
        }
    }
    return counts;
}

// Gives each sample point its own run of cells in one block, one cell per response. Points with 3,
// 5 and 2 responses start at 0, 3 and 8, and the block has 10 cells; code 2 of the second point is
// cell 3 + 2 - 1 = 4. Returns false just when memory runs out.
bool QuotaToDoLayout(DataWindowRecord* record) {
    int cells = 0;
    for (int p = 0; p < SamplePointMax; ++p) {
        record->SampleQuotaCells[p] = cells;
        if (p >= record->SamplePointCount)
            continue;
        const int index = record->Sys.SamplePoints[p];
        if (index >= 0 && index < record->EntryTableCount)
            cells += std::max(0, record->pdsAll[index].ResponsesOrWidth);
    }
    // A block of the right size is kept with its old figures in it, so whoever fills it must clear
    // it first, as StartListRefresh and QuotaToDoCount do.
    if (cells == record->QuotaCellCount && (cells == 0 || record->QuotaCells != nullptr))
        return true;
    // Pointer and count are cleared together before the new allocation, so a failure leaves a
    // consistent "no quotas" state. The block belongs to the record and comes from calloc, so it
    // must be released with free.
    std::free(record->QuotaCells);
    record->QuotaCells = nullptr;
    record->QuotaCellCount = 0;
    if (cells == 0)
        return true;
    record->QuotaCells = std::calloc(static_cast<size_t>(cells), sizeof(int32_t));
    if (record->QuotaCells == nullptr)
        return false;
    record->QuotaCellCount = cells;
    return true;
}

// Works in two passes: the quota lines are first added up per cell, then the cells per sample
// point. The per-point flags and sums are cleared before the test for a missing block, so nothing
// old survives when there are no cells. QuotaCheck and the figures in the box read the results.
void QuotaToDoCount(DataWindowRecord* record, const QuotaLine* lines, int count) {
    const int points = std::min(record->SamplePointCount, SamplePointMax);
    for (int p = 0; p < SamplePointMax; ++p)
        record->SampleTiedToQuotas[p] = record->PointToDo[p] = record->PointCurrent[p] = 0;
    auto* toDo = static_cast<int32_t*>(record->QuotaCells);
    if (toDo == nullptr)
        return;
    std::fill(toDo, toDo + record->QuotaCellCount, 0);
    std::vector<int64_t> current(static_cast<size_t>(record->QuotaCellCount), 0);
    // Counts are summed in 64 bits, a missing count taken as 0.
    const auto count0 = [](int32_t v) { return v == MissingInt32 ? int64_t{0} : int64_t{v}; };
    for (int i = 0; i < count; ++i) {
        const QuotaLine& line = lines[i];
        if (line.State != QuotaTarget && line.State != QuotaNone)
            continue;
        for (int p = 0; p < points; ++p) {
            const int index = record->Sys.SamplePoints[p];
            if (index < 0 || index >= record->EntryTableCount ||
                record->pdsAll[index].DirectoryIndex != line.Entry)
                continue;
            // The point is marked before the line's target is examined. A point whose lines want
            // nothing is thus still tied to quotas and shows 0 to do, instead of counting as free
            // of them.
            record->SampleTiedToQuotas[p] = 1;
            const int responses = record->pdsAll[index].ResponsesOrWidth;
            if (line.State != QuotaTarget || line.Wanted == MissingInt32 || line.Wanted <= 0 ||
                line.Code < 1 || line.Code > responses)
                continue;
            // The part of the running and finished interviews expected to count. With 4 in
            // progress at 50 % and 3 finished at 100 %, this is (200 + 300) / 100 = 5; the
            // division comes last, so fractions are lost once and not twice.
            const int64_t share = (count0(line.ProgressPercent) * count0(line.Progress) +
                                   count0(line.FinishedPercent) * count0(line.Finished)) /
                                  100;
            // With 20 wanted, 8 saved and a share of 5, 7 remain. The floor of 0 is taken per
            // line, so an overfilled line does not lower what another line adds to the same cell.
            const int64_t wanted =
                std::max<int64_t>(0, int64_t{line.Wanted} - count0(line.Saved) - share);
            const int cell = record->SampleQuotaCells[p] + line.Code - 1;
            // Several lines may share a cell and add up; the sum is formed in 64 bits and held at
            // INT32_MAX before it goes back into the 32-bit cell.
            toDo[cell] = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, toDo[cell] + wanted));
            current[static_cast<size_t>(cell)] += share;
        }
    }
    for (int p = 0; p < points; ++p) {
        const int index = record->Sys.SamplePoints[p];
        const int responses =
            index >= 0 && index < record->EntryTableCount ? record->pdsAll[index].ResponsesOrWidth : 0;
        int64_t sumToDo = 0, sumCurrent = 0;
        // A chosen code narrows the sums to its own cell, so the box and QuotaCheck speak of that
        // code alone; 0 sums the whole point.
        const int chosen = record->AppointSamplePoints[p];
        for (int code = 1; code <= responses; ++code)
            if (chosen <= 0 || chosen == code) {
                const int cell = record->SampleQuotaCells[p] + code - 1;
                sumToDo += toDo[cell];
                sumCurrent += current[static_cast<size_t>(cell)];
            }
        record->PointToDo[p] = static_cast<int>(std::min<int64_t>(INT32_MAX, sumToDo));
        record->PointCurrent[p] = static_cast<int>(std::min<int64_t>(INT32_MAX, sumCurrent));
    }
}

// Tells full from nearly full. With 0 to do and 3 current the target is reached by interviews that
// are not saved yet, so the operator may decide; with 0 and 0 it is reached for good. A result of
// 0 means go ahead.
unsigned QuotaCheckVerdict(int toDo, int current) {
    if (toDo > 0)
        return 0;
    return current <= 0 ? MsgQuotaFull : MsgQuotaInProgress;
}

// Larger units are rounded down: 119 minutes give "1 hours" and 1500 give "1 days". Zero and below
// give "=", the sign for a limit that is reached exactly.
std::string AppointmentMinutesText(int64_t minutes) {
    char text[48];
    if (minutes <= 0)
        return "=";
    if (minutes < 60)
        std::snprintf(text, sizeof text, "%lld mins", static_cast<long long>(minutes));
    else if (minutes < 24 * 60)
        std::snprintf(text, sizeof text, "%lld hours", static_cast<long long>(minutes / 60));
    else
        std::snprintf(text, sizeof text, "%lld days", static_cast<long long>(minutes / 1440));
    return text;
}

// Turns one appointment into the texts and image of a list row. The image is first set by the
// owner and then raised by 3 for a later time, so the owner part must run before the time part.
// The clock is passed in, which lets one refresh use the same moment for its rows.
AppointmentRow StartAppointmentRow(HWND owner, DataWindowRecord* record,
                                   const MyAppointment& item, const SYSTEMTIME& now) {
    AppointmentRow row;
    const SystemEntryIndexes& sys = record->Sys;
    const AppointmentKey& key = item.Key;
    char text[160];
    // The width pads with zeros, so 42 becomes "000042" at width 6; without a fixed width 1 is
    // used, which adds no padding.
    const int width = TheGlobal->SerialWidth > 0 ? TheGlobal->SerialWidth : 1;
    std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(key.Serial));
    row.Serial = text;

    if (sys.ZZZUSA >= 0 || sys.ZZZUNF >= 0) {
        const int mine = TheGlobal->UserNumber, login = TheGlobal->LoginUserNumber;
        if (sys.ZZZUSA >= 0) {
            // The owner is a user number or a special value: 0 anyone, -1 this operator, -2
            // somebody else. A real number is also "ME" when it equals the user number or the
            // login number, but those count just when above 0, so an unset one matches nobody.
            if (key.Owner == 0) {
                row.Who = "{any}";
                row.Image = 2;
            } else if (key.Owner == -1 || (mine > 0 && key.Owner == mine) ||
                       (login > 0 && key.Owner == login)) {
                row.Who = "ME";
                row.Image = 1;
            } else if (key.Owner == -2) {
                row.Who = "{other}";
                row.Image = 1;
            } else {
                char name[64] = "";
                UserNameByNumber(owner, record, key.Owner, name, sizeof name);
                std::snprintf(text, sizeof text, "%d %s", key.Owner, name);
                row.Who = text;
                row.Image = 3;
            }
        }
        // Reached with Who empty when the job has ZZZUNF but not ZZZUSA; there is then no user
        // name to look up, and the special values alone decide.
        if (row.Who.empty()) {
            row.Who = key.Owner == -1 ? "ME" : key.Owner == -2 ? "{other}" : "{any}";
            row.Image = key.Owner == -1 || key.Owner == -2 ? 1 : 2;
        }
    }
    if (sys.ZZZADT >= 0) {
        // Minutes ahead are negative once the time has passed. With a margin of 10, 12 minutes
        // past gives "LATE 2 mins", 4 past gives "NOW 6 mins", the time left in the margin, and 25
        // ahead gives "25 mins". A margin of 0 or less counts as 1.
        const int64_t ahead = MinutesUntil(now, key.Date, key.Time);
        const int64_t margin = std::max<int32_t>(1, item.Margin);
        if (-ahead > margin)
            row.When = "LATE " + AppointmentMinutesText(-ahead - margin);
        else if (ahead <= 0)
            row.When = "NOW " + AppointmentMinutesText(margin + ahead);
        else
            row.When = AppointmentMinutesText(ahead);
        if (ahead > 15)
            row.Image += 3;
    }
    if (const EntryRecord* priority = sys.ZZZPRI >= 0 ? &record->pdsAll[sys.ZZZPRI] : nullptr) {
        // HIGH is tested before low, so a scale with a single code shows HIGH. The codes between
        // show their number, and a priority below 1 leaves the column empty.
        if (key.Priority == 1)
            row.Priority = "HIGH";
        else if (key.Priority == priority->ResponsesOrWidth)
            row.Priority = "low";
        else if (key.Priority > 1)
            row.Priority = std::to_string(key.Priority);
    }
    row.Comment = item.Info.Comment;
    return row;
}

// Keeps the longest acceptable start of the text: spaces, one minus, then digits up to the width,
// or 15 without one. The first character that does not fit ends it, and what follows goes too:
// "12a4" gives "12". Spaces and the minus do not count towards the width. cut reports whether
// anything was dropped.
std::string SerialEditFilter(const std::string& text, int width, bool* cut) {
    const size_t digits = width > 0 ? static_cast<size_t>(width) : 15;
    std::string kept;
    size_t i = 0, counted = 0;
    while (i < text.size() && text[i] == ' ')
        kept += text[i++];
    if (i < text.size() && text[i] == '-')
        kept += text[i++];
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && counted < digits) {
        kept += text[i++];
        ++counted;
    }
    *cut = i < text.size();
    return kept;
}

namespace {
// The priority selector: the count of every listed appointment, then with
// ZZZPRI one item per priority with its count and text.
void PriorityComboFill(HWND dialog, DataWindowRecord* record) {
    HWND combo = GetDlgItem(dialog, IDD_APPCOUNTS);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    char text[400];
    const int priority = record->Sys.ZZZPRI;
    // The number alone is enough without priorities, as there is nothing to choose between;
    // "{all}" marks it as the first of several items otherwise.
    std::snprintf(text, sizeof text, priority >= 0 ? "%d  {all}" : "%d",
                  record->AppointCounters[0]);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (priority < 0) {
        SendMessageA(combo, CB_SETCURSEL, 0, 0);
        return;
    }
    const EntryRecord& entry = record->pdsAll[priority];
    // The codes are limited to the counters that exist, so an entry with more responses than
    // counters does not read past the array.
    const int last = std::min(entry.ResponsesOrWidth, AppointCounterCount - 1);
    for (int code = 1; code <= last; ++code) {
        const std::string name = ResponseCodeText(dialog, record, entry, code);
        std::snprintf(text, sizeof text, "%d  %s", record->AppointCounters[code], name.c_str());
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(record->AppointPriorityLimit), 0);
}

// Rebuilds the list from nothing, so rows of appointments that have gone disappear. The room is
// taken from AppointmentCount, but the rows follow the number MyAppointsCopy reports.
void AppointmentListFill(HWND dialog, DataWindowRecord* record) {
    HWND list = GetDlgItem(dialog, IDD_APPLIST);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    std::vector<MyAppointment> items(static_cast<size_t>(std::max(0, record->AppointmentCount)));
    const int count = MyAppointsCopy(record, items.data(), static_cast<int>(items.size()));
    SYSTEMTIME now;
    // The clock is read once before the loop, so two appointments for the same time cannot show
    // different waits.
    CallClockNow(&now);
    const auto add = [list](int row, const std::string& first, int image, LPARAM data) {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = row;
        item.pszText = const_cast<char*>(first.c_str());
        item.iImage = image;
        item.lParam = data;
        return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    };
    const auto set = [list](int row, int column, const std::string& text) {
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = const_cast<char*>(text.c_str());
        SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    };
    for (int i = 0; i < count; ++i) {
        const AppointmentRow row = StartAppointmentRow(dialog, record, items[static_cast<size_t>(i)], now);
        // The row number the control returns is used for the other columns, not i, so the texts
        // stay with their serial wherever the control placed the row.
        const int at = add(i, row.Serial, row.Image, i);
        set(at, 1, row.When);
        set(at, 2, row.Priority);
        set(at, 3, row.Comment);
        set(at, 4, row.Who);
    }
    add(count, "{end}", 0, count);
}
} // namespace

// Brings the whole box up to date. The quota cells come before the sample counts, because
// SampleCountsFor filters by them; the enabling follows, then the lists. A nonzero refresh scans
// the partial file again, while 0 works on the appointments already in memory, which suits a mere
// change of filter.
int StartListRefresh(HWND dialog, DataWindowRecord* record, int refresh) {
    StatusPaneSet(record, PaneProgress, "@SR start");
    HCURSOR kept = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    InputSettingsRecord* input = &record->Input;
    for (int p = 0; p < SamplePointMax; ++p) {
        // Cleared even when the job has no quotas, so QuotaCheck cannot judge by figures from an
        // earlier pass.
        record->PointToDo[p] = record->PointCurrent[p] = record->SampleTiedToQuotas[p] = 0;
        // The sample selection takes a chosen code as required.
        record->SampleRequiredCode[p] =
            p < record->SamplePointCount ? std::max(0, record->AppointSamplePoints[p]) : 0;
        SetDlgItemTextA(dialog, PointToDo[p], "");
        SetDlgItemTextA(dialog, PointCurrent[p], "");
    }
    for (int id : {IDD_STOTAL, IDD_SREMAI, IDD_SFRESH})
        SetDlgItemTextA(dialog, id, "");
    // Running out of memory gives a warning and the refresh goes on; the layout has then set the
    // cell count to 0, which skips the quota part below.
    if (input->HasSample && input->HasQuotas && !QuotaToDoLayout(record))
        ShowMessageText(dialog, MsgOutOfMemory, "Quota to do", MB_OK | MB_ICONWARNING);
    if (input->HasSample && input->HasQuotas && record->QuotaCellCount > 0) {
        auto* cells = static_cast<int32_t*>(record->QuotaCells);
        // Needed because the layout keeps a block of unchanged size with its old figures, and the
        // count that would clear it runs only after the quota file has been read.
        std::fill(cells, cells + record->QuotaCellCount, 0);
        if (QuotaFileLock(dialog, input) == 0 && QuotaFileRead(dialog, input, 1) == 0 &&
            input->QuotaLineCount > 0)
            QuotaToDoCount(record, QuotaLinesOf(input), input->QuotaLineCount);
        for (int p = 0; p < SamplePointMax; ++p)
            if (record->SampleTiedToQuotas[p]) {
                SetNumber(dialog, PointToDo[p], record->PointToDo[p]);
                SetNumber(dialog, PointCurrent[p], record->PointCurrent[p]);
            }
    }
    if (input->HasSample && SampleStatusAreaLoad(dialog, record) == 0) {
        // The fixed area holds the codes the choices are compared with; it is loaded again when
        // its size no longer matches the number of samples.
        if (record->SampleFixedAreaSize != SampleFixedV3 * record->SampleRecordCount)
            SampleFixedAreaLoad(dialog, record);
        const SampleCounts counts = SampleCountsFor(record, record->AppointSamplePoints);
        SetNumber(dialog, IDD_STOTAL, counts.Total);
        // With the link in use the operator sees the total alone; the other two fields stay as
        // blank as they were made above.
        if (!LinkInUse(record)) {
            SetNumber(dialog, IDD_SREMAI, counts.Left);
            SetNumber(dialog, IDD_SFRESH, counts.Fresh);
        }
    }
    const bool partial = PartialFileExists(record);
    const SystemEntryIndexes& sys = record->Sys;
    Enable(dialog, IDD_PARTIAL, partial);
    Enable(dialog, IDD_APPCOUNTS, partial && sys.ZZZPRI >= 0);
    Enable(dialog, IDD_LISTANY, partial && (sys.ZZZUSA >= 0 || sys.ZZZUNF >= 0));
    Enable(dialog, IDD_LISTOTHER, partial && (sys.ZZZUSA >= 0 || sys.ZZZUNF >= 0));
    Enable(dialog, IDD_APPDETAILS, partial && sys.ZZZADT >= 0);
    Enable(dialog, IDD_AHEAD, partial && sys.ZZZADT >= 0);
    for (int id : {IDD_PARTIAL, IDD_APPLIST, IDD_APPCOUNTS, IDD_LISTANY, IDD_LISTOTHER,
                   IDD_APPDETAILS, IDD_AHEAD})
        ShowWindow(GetDlgItem(dialog, id), partial ? SW_SHOW : SW_HIDE);
    if (partial) {
        if (refresh) {
            SerialScanPart(dialog, record);
            MyAppointsAdd(dialog, record);
        } else {
            // This branch does not scan, so the counters are emptied here; otherwise
            // PriorityComboFill could show counts from the filter used before.
            std::memset(record->AppointCounters, 0, sizeof record->AppointCounters);
            MyAppointsCheck(dialog, record);
        }
        Enable(dialog, IDD_APPLIST, true);
        PriorityComboFill(dialog, record);
        AppointmentListFill(dialog, record);
    } else {
        Enable(dialog, IDD_APPLIST, false);
        // With neither a partial file nor a sample there is no place left where a typed serial
        // could be found.
        if (!input->HasSample)
            Enable(dialog, IDD_GETSERIAL, false);
    }
    SetCursor(kept);
    StatusPaneSet(record, PaneProgress, "@SR end");
    return 0;
}

// Puts "{any}" at index 0 and each response at the index of its code, which is what lets
// StartCommand store the selection unchanged. Returns -1 with an emptied combo when the point or
// its entry does not exist.
int SamplePointComboFill(HWND dialog, DataWindowRecord* record, HWND combo, int point) {
    (void)dialog;
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    if (point < 0 || point >= record->SamplePointCount)
        return -1;
    const int index = record->Sys.SamplePoints[point];
    if (index < 0 || index >= record->EntryTableCount)
        return -1;
    const EntryRecord& entry = record->pdsAll[index];
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("{any}"));
    const int responses = entry.ResponsesOrWidth;
    for (int code = 1; code <= responses; ++code) {
        const std::string text = ResponseCodeText(dialog, record, entry, code);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // This is a reference, so the correction reaches the record: a stored choice of 6 for an entry
    // with 4 responses becomes 0, and the counts that follow use "{any}" as well.
    int& choice = record->AppointSamplePoints[point];
    if (choice < 0 || choice > responses)
        choice = 0;
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(choice), 0);
    return 0;
}

// The two templates share one procedure, so DataStart must cope with both. The link's handle is
// cleared again after the run, so that no way of ending leaves it pointing at a closed box.
int StartBoxRun(HWND window, DataWindowRecord* record) {
    const char* name = record->Input.HasSample ? "DATASTARTBOXS" : "DATASTARTBOX";
    const int result = RunTelephoneBox(window, name, DataStart, record);
    record->Link.hwndStartBox = nullptr;
    return result;
}

// The record arrives in lParam of WM_INITDIALOG and is fetched from the window after that.
// WM_CLOSE is turned into a posted IDCANCEL, so the title bar and the button share the closing
// steps in CloseCommand.
INT_PTR CALLBACK DataStart(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        StartOpen(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        return FALSE;
    }
    DataWindowRecord* record = BoxRecord(dialog);
    // Some messages reach a dialog before WM_INITDIALOG, when no record has been stored yet; they
    // are left to the default handling.
    if (record == nullptr)
        return FALSE;
    if (message == WM_CLOSE) {
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        AppointmentListClicked(dialog, reinterpret_cast<const NMHDR*>(lParam));
        return FALSE;
    }
    if (message == WM_DESTROY) {
        // The quota lines read by StartListRefresh are kept for as long as the box lives and are
        // released here, whichever command ended it.
        QuotaLinesFree(&record->Input);
        return FALSE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    return StartCommand(dialog, record, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
}
