// The start box: the next sample, a typed serial, a new serial, a
// dialler's number, test input or closing.  The procedure routes the
// commands; the counts and the serial filter are plain functions.
#include "telephone/StartBox.h"

#include <commctrl.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "dataentry/EntryKeys.h"
#include "dataentry/RecordBackup.h"
#include "dataentry/RecordListings.h"
#include "dataentry/SerialDialogs.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/SuspendDialogs.h"
#include "project/InputFile.h"
#include "resources/Zrpa.h"
#include "telephone/DiallerCommon.h"
#include "telephone/DiallerLink.h"
#include "telephone/InterviewFlow.h"
#include "telephone/PdsClient.h"
#include "telephone/SampleIndex.h"
#include "telephone/TelephoneOperations.h"

namespace {
constexpr int PointSelectors[SamplePointMax] = {IDD_POINTSEL1, IDD_POINTSEL2, IDD_POINTSEL3,
                                                IDD_POINTSEL4};
constexpr int PointToDo[SamplePointMax] = {IDD_POINTTODO1, IDD_POINTTODO2, IDD_POINTTODO3,
                                           IDD_POINTTODO4};
constexpr int PointCurrent[SamplePointMax] = {IDD_POINTCURR1, IDD_POINTCURR2, IDD_POINTCURR3,
                                              IDD_POINTCURR4};

DataWindowRecord* BoxRecord(HWND dialog) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}
void Enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}
bool LinkInUse(const DataWindowRecord* record) {
    return record->DialerOn != 0 && TheState->Control.DiallerMode == 2;
}
bool PartialFileExists(const DataWindowRecord* record) {
    return record->PartialPath[0] != '\0' &&
           GetFileAttributesA(record->PartialPath) != INVALID_FILE_ATTRIBUTES;
}
void SetNumber(HWND dialog, int id, int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    SetDlgItemTextA(dialog, id, text);
}
void SerialEditShow(HWND dialog, DataWindowRecord* record, int64_t serial) {
    record->SerialEditGuard = 1;
    SetNumber(dialog, IDD_SERIAL, serial);
    record->SerialEditGuard = 0;
    SendDlgItemMessageA(dialog, IDD_SERIAL, EM_SETSEL, 0, -1);
}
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
    if (!LinkInUse(record) || record->Link.LoggedOn)
        return true;
    DiallerBox(dialog, "Ruvane logon not completed yet", "Waiting for logon",
               MB_OK | MB_ICONWARNING);
    return false;
}

bool SerialInDataFile(HWND dialog, DataWindowRecord* record, int64_t serial) {
    const SerialElement kept = record->CurrentRecord;
    const int kept_index = record->CurrentElement;
    const bool found = SerialFindMain(dialog, record, serial, 0) >= 0;
    record->CurrentRecord = kept;
    record->CurrentElement = kept_index;
    return found;
}

void StartOpen(HWND dialog, DataWindowRecord* record) {
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    record->Link.hwndStartBox = dialog;
    record->SerialEditGuard = 0;
    record->Link.CallKind = 0;
    const ControlSettings& cs = TheState->Control;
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
    Enable(dialog, IDD_NOREFRESH, false);
    if (record->Input.HasSample) {
        SetDlgItemTextA(dialog, IDD_SAMPLEFILE, record->Input.SampleFilePath);
        if (SampleIndexCheck(dialog, record) != 0) {
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        for (int n = 0; n < SamplePointMax; ++n) {
            HWND combo = GetDlgItem(dialog, PointSelectors[n]);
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
        if (record->Input.SerialMethod == SerialMethodIssue) {
            SetDlgItemTextA(dialog, IDD_ISSUE, "New serials issued");
            if (!PartialFileExists(record) && !record->Input.HasSample)
                Enable(dialog, IDD_SERIAL, false);
        } else if (record->Input.SerialMethod == SerialMethodRemember) {
            if (SerialFileLock(dialog, &record->Input) != 0) {
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            const int64_t stored = SerialFileRead(dialog, &record->Input);
            SerialFileUnlock(dialog, &record->Input);
            if (stored >= 0)
                record->NextSerial = stored + 1;
        }
        SerialEditShow(dialog, record, record->NextSerial);
    }
    HWND list = GetDlgItem(dialog, IDD_APPLIST);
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
    // The first opening refreshes; later ones only while the job keeps
    // appointments.
    int refresh = 0;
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
    int focus = IDD_SERIAL;
    if (pds)
        focus = IDD_PDS;
    else if (sample)
        focus = IDD_SAMPLE;
    else if (add && record->Input.SerialMethod == SerialMethodIssue)
        focus = IDD_ADDSERIAL;
    SetFocus(GetDlgItem(dialog, focus));
    Enable(dialog, IDD_NOREFRESH, record->PartSerialCount > 0);
}

void StartEnd(HWND dialog, DataWindowRecord* record, int result) {
    record->Link.hwndStartBox = nullptr;
    EndDialog(dialog, result);
}

void CloseCommand(HWND dialog, DataWindowRecord* record) {
    if (TheGlobal->EditionCode == 31 || TheGlobal->EditionCode == 32) {
        InputLogLine("Closing", "");
        PartialClose(dialog, record, 1);
    }
    if (LinkInUse(record))
        LinkLogoff();
    StartEnd(dialog, record, StartClose);
}

void GetSerialCommand(HWND dialog, DataWindowRecord* record) {
    if (!DiallerCheck(dialog, record))
        return;
    const int64_t serial = SerialEditRead(dialog);
    if (serial > 0 && !SerialInDataFile(dialog, record, serial)) {
        const int found = FindSerialRecord(dialog, record, serial);
        if (found < 0)
            StartEnd(dialog, record, found);
        return;
    }
    ErrorBeep();
    ShowMessageText(dialog, serial < 1 ? MsgSerialBelowOne : MsgSerialAlreadyPresent,
                    SerialText(serial).c_str(), MB_OK | MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, IDD_SERIAL));
}

void SampleCommand(HWND dialog, DataWindowRecord* record) {
    if (!record->Input.HasSample) {
        PostMessageA(dialog, WM_COMMAND, IDD_ADDSERIAL, 0);
        return;
    }
    if (!DiallerCheck(dialog, record))
        return;
    if (TakeNextSample(dialog, record) == 0)
        StartEnd(dialog, record, StartSampleRecord);
    else
        StartListRefresh(dialog, record, 0);
}

void AddSerialCommand(HWND dialog, DataWindowRecord* record) {
    if (!DiallerCheck(dialog, record))
        return;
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
        const int64_t next = last < 0 ? -1 : SerialFileWrite(dialog, input, last + 1);
        SerialFileUnlock(dialog, input);
        if (next < 0) {
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        record->NextSerial = next;
    } else {
        const int64_t serial = SerialEditRead(dialog);
        if (serial < 1 || SerialInDataFile(dialog, record, serial)) {
            ErrorBeep();
            ShowMessageText(dialog, serial < 1 ? MsgSerialBelowOne : MsgSerialAlreadyPresent,
                            SerialText(serial).c_str(), MB_OK | MB_ICONEXCLAMATION);
            SerialEditShow(dialog, record, record->HighestSerial + 1);
            SetFocus(GetDlgItem(dialog, IDD_SERIAL));
            return;
        }
        const int width = TheGlobal->SerialWidth;
        if (width > 0 && std::to_string(serial).size() > static_cast<size_t>(width)) {
            ShowMessageText(dialog, MsgFaultySerialWidth, SerialText(serial).c_str(),
                            MB_OK | MB_ICONEXCLAMATION);
            return;
        }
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
    if (input->InputType == InputTypeTelephone && DataNewSerialBox(dialog, record) != 0)
        return;
    if (issued || TheGlobal->EditionCode == 31 || TheGlobal->EditionCode == 32)
        PartialClose(dialog, record, 1);
    StartEnd(dialog, record, StartNewRecord);
}

void PdsCommand(HWND dialog, DataWindowRecord* record) {
    if (!record->DialerOn || !DiallerCheck(dialog, record))
        return;
    if (LinkInUse(record)) {
        if (record->Link.ReadyWait > 0) {
            LinkUnready();
            LinkHangUp();
            SetDlgItemTextA(dialog, IDD_PDS, "&PDS...");
            Enable(dialog, IDD_SAMPLE,
                   record->Input.HasSample && !TheState->Control.NoSampleButton);
        } else {
            Enable(dialog, IDD_SAMPLE, false);
            LinkReady();
            SetDlgItemTextA(dialog, IDD_PDS, "Cancel PDS");
        }
        return;
    }
    char number[33] = "";
    if (PdsReady(dialog, record, number, sizeof number) != 0 || number[0] == '\0')
        return;
    std::snprintf(record->TelnumCopy, sizeof record->TelnumCopy, "%s", number);
    PartialClose(dialog, record, 1);
    if (!record->Input.HasSample) {
        StartEnd(dialog, record, StartNewForNumber);
        return;
    }
    const int found = FindNumberRecord(dialog, record, number);
    if (found < 0) {
        record->Link.CallKind = 1;
        StartEnd(dialog, record, found);
    }
}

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
    record->SerialEditGuard = 1;
    SetDlgItemTextA(dialog, IDD_SERIAL, kept.c_str());
    record->SerialEditGuard = 0;
    const auto end = static_cast<WPARAM>(kept.size());
    SendDlgItemMessageA(dialog, IDD_SERIAL, EM_SETSEL, end, static_cast<LPARAM>(end));
}

bool StartCommand(HWND dialog, DataWindowRecord* record, int id, int code) {
    for (int n = 0; n < SamplePointMax; ++n)
        if (id == PointSelectors[n]) {
            if (code == CBN_SELCHANGE) {
                const auto chosen =
                    static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
                record->AppointSamplePoints[n] = chosen < 0 ? 0 : chosen;
                if (LinkInUse(record))
                    LinkSamplePoint(n, record->AppointSamplePoints[n]);
                StartListRefresh(dialog, record, 0);
            }
            return true;
        }
    switch (id) {
    case IDOK:
        PostMessageA(dialog, WM_COMMAND,
                     TheState->Control.DiallerMode > 0 && record->DialerOn ? IDD_PDS
                     : record->Input.HasSample                             ? IDD_SAMPLE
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
    case IDD_NOREFRESH:
        record->StartRefreshState = IsDlgButtonChecked(dialog, IDD_NOREFRESH) ? 3 : 2;
        if (record->StartRefreshState == 2)
            StartListRefresh(dialog, record, 1);
        return true;
    default:
        return false;
    }
}
} // namespace

SampleCounts SampleCountsFor(const DataWindowRecord* record, const int choices[SamplePointMax]) {
    SampleCounts counts;
    const unsigned char* status = record->SampleStatusArea;
    if (status == nullptr)
        return counts;
    const int n = record->SampleStatusAreaSize / SampleStatusLength;
    const bool fixed =
        record->SampleFixedArea != nullptr && record->SampleFixedAreaSize >= SampleFixedV3 * n;
    int points = 0;
    for (int p = 0; p < SamplePointMax && p < record->SamplePointCount; ++p)
        if (choices[p] > 0)
            points = p + 1;
    for (int i = 0; i < n; ++i, status += SampleStatusLength) {
        if (fixed && points > 0) {
            const auto* own =
                reinterpret_cast<const SampleFixedRecord*>(record->SampleFixedArea) + i;
            bool fits = true;
            for (int p = 0; p < points && fits; ++p)
                fits = choices[p] <= 0 || own->Codes[p] == choices[p];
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

int StartListRefresh(HWND dialog, DataWindowRecord* record, int) {
    HCURSOR kept = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    for (int id : {IDD_STOTAL, IDD_SREMAI, IDD_SFRESH})
        SetDlgItemTextA(dialog, id, "");
    if (record->Input.HasSample && SampleStatusAreaLoad(dialog, record) == 0) {
        if (record->SampleFixedAreaSize != SampleFixedV3 * record->SampleRecordCount)
            SampleFixedAreaLoad(dialog, record);
        const SampleCounts counts = SampleCountsFor(record, record->AppointSamplePoints);
        SetNumber(dialog, IDD_STOTAL, counts.Total);
        if (!LinkInUse(record)) {
            SetNumber(dialog, IDD_SREMAI, counts.Left);
            SetNumber(dialog, IDD_SFRESH, counts.Fresh);
        }
    }
    const bool partial = PartialFileExists(record);
    Enable(dialog, IDD_PARTIAL, partial);
    for (int id :
         {IDD_APPLIST, IDD_APPCOUNTS, IDD_LISTANY, IDD_LISTOTHER, IDD_APPDETAILS, IDD_AHEAD})
        Enable(dialog, id, partial);
    if (!partial && !record->Input.HasSample)
        Enable(dialog, IDD_GETSERIAL, false);
    SetCursor(kept);
    return 0;
}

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
    int& choice = record->AppointSamplePoints[point];
    if (choice < 0 || choice > responses)
        choice = 0;
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(choice), 0);
    return 0;
}

int StartBoxRun(HWND window, DataWindowRecord* record) {
    const char* name = record->Input.HasSample ? "DATASTARTBOXS" : "DATASTARTBOX";
    const int result = RunTelephoneBox(window, name, DataStart, record);
    record->Link.hwndStartBox = nullptr;
    return result;
}

INT_PTR CALLBACK DataStart(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        StartOpen(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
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
    return StartCommand(dialog, record, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
}
