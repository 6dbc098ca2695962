/*
 * Dials numbers over TAPI and follows each call until it is answered, ends or times out. TapiCall
 * is the way in: it initialises the interface on first use, releases the previous call, opens a
 * suitable line and places the new call. TAPI answers later through TapiCallback, which records
 * progress in the record's TapiState, DialState and CallResultCode. The waiting loops pump
 * messages and poll those fields, so callback and loops must agree on their values. The interface
 * stays initialised between calls until operation 9 shuts it down.
 */
#include "telephone/TapiDialling.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/DataWindowRecord.h"
#include "resources/Zrpa.h"
#include "telephone/DiallerClock.h"
#include "telephone/DiallerCommon.h"
#include "telephone/TelephoneOperations.h"
#include "telephone/TelephonyLayer.h"

namespace {
constexpr DWORD LowestVersion = 0x00020001;
constexpr DWORD HighestVersion = 0x00030001;
// Lower bound for the capabilities buffer; ChooseLine takes the larger of this and the structure's
// own size.
constexpr DWORD CapabilitiesSize = 292;
constexpr DWORD InteractiveVoice = 0x4;
constexpr DWORD PollMilliseconds = 10;
constexpr DWORD DropWaitMilliseconds = 3000;

int UnableToCall(HWND window, const char* text, UINT type = DiallerWarning) {
    return ShowMessageText(window, MsgUnableToCall, text, type);
}
void UnableToCallNumber(HWND window, int64_t number) {
    ShowMessageNumber(window, MsgUnableToCall, number, DiallerWarning);
}

// The version is shown in hex without leading zeros: 3 lines at 0x00030001 with the "TAPI" form
// give "TAPI (3) 30001".
std::string VersionStatus(const char* form, long number, DWORD version) {
    char text[64];
    std::snprintf(text, sizeof text, form, number, static_cast<unsigned long>(version));
    return text;
}

void ClearHandles(TapiState& tapi) {
    tapi.hLineApp = tapi.hLine = tapi.hCall = 0;
}

// Used when a call could not be placed or got no answer. Both handles go to 0, because Release and
// ShutDown take any other value as something still to be closed.
void CloseLine(TapiState& tapi) {
    if (tapi.hLine != 0)
        Telephony().lineClose(tapi.hLine);
    tapi.hLine = 0;
    tapi.hCall = 0;
}

// Initialises the interface; 0, or -1 after its messages.
int Initialise(HWND window, DataWindowRecord* record) {
    TapiState& tapi = record->Tapi;
    tapi.LineCount = 0;
    // In and out: the highest version wanted goes in, and the version TAPI offers comes back in
    // the same field.
    tapi.ApiVersion = HighestVersion;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = params.dwUsedSize = sizeof params;
    // With a hidden window TAPI delivers its events through this thread's message queue, so
    // TapiCallback runs only while messages are pumped. Any wait for a reply must therefore pump.
    params.dwOptions = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
    const LONG result =
        Telephony().lineInitializeExA(&tapi.hLineApp, record->hInstance, &TapiCallback, "TAVIR",
                                      &tapi.LineCount, &tapi.ApiVersion, &params);
    const std::string status =
        VersionStatus("TAPI (%ld) %lx", static_cast<long>(tapi.LineCount), tapi.ApiVersion);
    TapiStatusText(record, status.c_str());
    if (result < 0) {
        UnableToCall(window, "lineInitializeEx failed, error number, version and lines follow");
        UnableToCallNumber(window, result);
        UnableToCall(window, status.c_str(), DiallerInformation);
        UnableToCallNumber(window, tapi.LineCount);
        ClearHandles(tapi);
        return -1;
    }
    if (tapi.ApiVersion < LowestVersion) {
        UnableToCall(window, "lineInitializeEx failed, wrong TAPI version follows");
        UnableToCall(window, status.c_str(), DiallerInformation);
    }
    if (tapi.LineCount == 0) {
        // One box: a second one would only show the count, which is 0.
        UnableToCall(window, "No lines available");
        // The interface did start here, so it is shut down before its handle is cleared; the next
        // dial then initialises afresh.
        Telephony().lineShutdown(tapi.hLineApp);
        ClearHandles(tapi);
        return -1;
    }
    return 0;
}

// Drops, releases and closes what the last dial left.
void Release(DataWindowRecord* record) {
    TapiState& tapi = record->Tapi;
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (tapi.hLine != 0) {
        // DropState goes from 0 (drop asked for) to 1 (reply received) to 2 (call and line
        // released by the idle report). It is reset before lineDrop so that a 2 left by an earlier
        // call cannot end the wait at once.
        tapi.DropState = 0;
        tapi.DropRequest = 0;
        if (tapi.hCall != 0 && record->DialState != 0) {
            TapiStatusText(record, "Dropping");
            tapi.DropRequest = Telephony().lineDrop(tapi.hCall, nullptr, 0);
            // A positive value is the number of a request still to be answered; a negative one is
            // an error, with no reply to wait for.
            if (tapi.DropRequest > 0) {
                // The idle report that follows the drop releases the call
                // and closes the line itself (drop state 2).
                const uint64_t start = Clock().Milliseconds();
                // Pumping lets TapiCallback move DropState on. The wait is limited to 3 seconds,
                // so a drop that never completes cannot hold up the next dial.
                while (tapi.DropState < 2 &&
                       Clock().Milliseconds() - start < DropWaitMilliseconds) {
                    DiallerPumpMessages();
                    if (tapi.DropState >= 2)
                        break;
                    Clock().Sleep(PollMilliseconds);
                }
            }
        }
        // Reached with a handle when there was nothing to drop, the drop failed or the wait ran
        // out. After a completed drop CallState has zeroed both handles, so neither is released
        // twice.
        if (tapi.hCall != 0) {
            TapiStatusText(record, "Deallocating");
            Telephony().lineDeallocateCall(tapi.hCall);
            tapi.hCall = 0;
        }
        if (tapi.hLine != 0) {
            TapiStatusText(record, "Closing");
            Telephony().lineClose(tapi.hLine);
            tapi.hLine = 0;
        }
    }
    SetCursor(cursor);
}

// Lines numbered TapiLineReportMax or above are left out of the report, which keeps the arrays in
// bounds; they can still be chosen for the call.
void ReportLine(TapiState& tapi, DWORD line, int reason, LONG error, DWORD version) {
    if (line >= TapiLineReportMax)
        return;
    tapi.LineReason[line] = reason;
    tapi.LineError[line] = error;
    tapi.LineVersion[line] = static_cast<int32_t>(version);
}

// Opens the first line that negotiates, carries interactive voice and
// opens; true when one was opened.
bool ChooseLine(HWND window, DataWindowRecord* record) {
    TapiState& tapi = record->Tapi;
    // -1 marks an unused entry. Lines are reported in order from 0, so the first -1 ends the list
    // in FillLinesDialog.
    std::fill(std::begin(tapi.LineReason), std::end(tapi.LineReason), -1);
    std::vector<unsigned char> buffer(std::max<size_t>(CapabilitiesSize, sizeof(LINEDEVCAPS)));
    bool chosen = false;
    for (DWORD line = 0; line < tapi.LineCount; ++line) {
        // Once a line is open the remaining ones are only reported, so the list still accounts for
        // them.
        if (chosen) {
            ReportLine(tapi, line, LineNotTried, 0, 0);
            continue;
        }
        DWORD version = 0;
        LINEEXTENSIONID extension{};
        LONG result = Telephony().lineNegotiateAPIVersion(tapi.hLineApp, line, LowestVersion,
                                                          HighestVersion, &version, &extension);
        if (result < 0) {
            ReportLine(tapi, line, LineNotNegotiated, result, version);
            continue;
        }
        TapiStatusText(record,
                       VersionStatus("LINE (%ld) %lx", static_cast<long>(line), version).c_str());
        std::fill(buffer.begin(), buffer.end(), 0);
        auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
        // TAPI requires the caller to give the buffer's size before the call. The buffer is
        // cleared for each line, so no capabilities of the previous line remain.
        caps->dwTotalSize = static_cast<DWORD>(buffer.size());
        result = Telephony().lineGetDevCapsA(tapi.hLineApp, line, version, 0, caps);
        if (result < 0) {
            ReportLine(tapi, line, LineNoCapabilities, result, version);
            continue;
        }
        if ((caps->dwMediaModes & InteractiveVoice) == 0) {
            ReportLine(tapi, line, LineNotVoice, 0, version);
            continue;
        }
        // The record passed here comes back as the callback's instance value, which is how
        // TapiCallback finds it. No call privilege is asked for, as the line only makes outgoing
        // calls.
        result = Telephony().lineOpenA(tapi.hLineApp, line, &tapi.hLine, version, 0,
                                       reinterpret_cast<DWORD_PTR>(record), LINECALLPRIVILEGE_NONE,
                                       0, nullptr);
        if (result < 0) {
            // A failed open must leave 0, since a nonzero hLine is treated as an open line
            // elsewhere.
            tapi.hLine = 0;
            ReportLine(tapi, line, LineNotOpened, result, version);
            continue;
        }
        ReportLine(tapi, line, LineChosen, 0, version);
        chosen = true;
    }
    tapi.LineReason[TapiLineReportMax] = -1;
    // The box is modal: the line is already open, but the call is not placed until the box is
    // closed.
    if (record->ShowDialStatus > 0)
        DialogBoxParamA(record->hInstance, "DATALINESSHOW", window, &DialogTapiLines,
                        reinterpret_cast<LPARAM>(record));
    if (!chosen) {
        UnableToCall(window, "No line available");
        UnableToCallNumber(window, tapi.LineCount);
        tapi.hLine = tapi.hCall = 0;
    }
    return chosen;
}

// Places the call and waits for its answer, its end or the time limit.
int PlaceCall(HWND window, DataWindowRecord* record, int operation, const char* number,
              HCURSOR cursor) {
    // ReplyState carries the outcome: 0 still waiting, 1 the request failed, 2 connected or ended.
    // A return of 0 therefore does not mean that someone answered; DialState tells, with 2 for
    // connected, 3 for disconnected and -2 for a closed line.
    TapiState& tapi = record->Tapi;
    ++record->CallsMade;
    // Cleared before the call is made, so that what the wait below reads belongs to this call and
    // not to the last one.
    tapi.ReplyState = tapi.HungUp = tapi.ReplyError = tapi.CallEndMark = 0;
    record->DialState = 0;
    LINECALLPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwBearerMode = LINEBEARERMODE_VOICE;
    params.dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    params.dwCallParamFlags = LINECALLPARAMFLAGS_BLOCKID | LINECALLPARAMFLAGS_ORIGOFFHOOK;
    params.dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
    // In seconds, and 10 seconds shorter than the wait below: 10 against 20 for operation 1, 30
    // against 40 for operation 2. TAPI's own no-answer report can thus arrive before the wait
    // gives up.
    params.dwNoAnswerTimeout = operation == 2 ? 30 : 10;
    // Holds at most 32 characters; a longer number is cut, and a null one becomes an empty string.
    char dial[33] = {};
    std::snprintf(dial, sizeof dial, "%s", number != nullptr ? number : "");
    // Returns at once with a request number; the outcome arrives later as a reply or a call state.
    // The number is kept so that TapiCallback can tell this reply from that of a drop.
    tapi.MakeCallRequest = Telephony().lineMakeCallA(tapi.hLine, &tapi.hCall, dial, 0, &params);
    if (tapi.MakeCallRequest < 0) {
        UnableToCall(window, "lineMakeCall failed");
        CloseLine(tapi);
        SetCursor(cursor);
        return -1;
    }

    record->DialState = 1;
    const uint64_t limit = Clock().Milliseconds() + (operation == 1 ? 20000 : 40000);
    SetCursor(cursor);
    tapi.HungUp = 0;
    PostMessageA(window, WM_COMMAND, IDDE_HANGUPON, 0);
    // Ends when a callback sets ReplyState, when HungUp is set or when the limit passes. Without
    // the pump no callback would run and ReplyState would stay 0.
    while (tapi.ReplyState == 0) {
        if (Clock().Milliseconds() >= limit)
            break;
        DiallerPumpMessages();
        if (tapi.HungUp != 0)
            break;
        Clock().Sleep(PollMilliseconds);
    }
    tapi.HungUp = 0;

    if (tapi.ReplyState == 0) {
        UnableToCall(window, "Call timed out");
        CloseLine(tapi);
        return -1;
    }
    if (tapi.ReplyState == 1) {
        UnableToCall(window, "Call failed, next messages give TAPI error number");
        // Drops the top two bits so that the number reads as a small decimal: 0x80000048 is shown
        // as 72. The hex message that follows keeps the full value.
        UnableToCallNumber(window, static_cast<uint32_t>(tapi.ReplyError) & 0x3FFFFFFFu);
        char hex[40];
        std::snprintf(hex, sizeof hex, "Hex value is 0x%08x",
                      static_cast<unsigned>(tapi.ReplyError));
        UnableToCall(window, hex);
        CloseLine(tapi);
        return -1;
    }
    return 0;
}

// Goes from the call to the line to the interface, as each depends on the next. The drop's reply
// is not awaited, and the cleared hLineApp makes the next dial initialise again.
void ShutDown(DataWindowRecord* record) {
    TapiState& tapi = record->Tapi;
    if (tapi.hCall != 0) {
        if (record->DialState != 0)
            Telephony().lineDrop(tapi.hCall, nullptr, 0);
        tapi.hCall = 0;
    }
    if (tapi.hLine != 0) {
        Telephony().lineClose(tapi.hLine);
        tapi.hLine = 0;
    }
    Telephony().lineShutdown(tapi.hLineApp);
    ClearHandles(tapi);
}

struct DisconnectMode {
    DWORD Mode;
    const char* Text;
    int ResultCode; // 0 leaves the call result code as it is
};
// Disconnect modes with their status text and call result code: 0x20 shows "Busy" and sets 3,
// while 0x1000 shows "No tone" and leaves the code alone.
constexpr DisconnectMode DisconnectModes[] = {
    {0x4, "Rejected", 4},    {0x8, "Picked up", 0},      {0x20, "Busy", 3},
    {0x40, "No answer", 2},  {0x80, "Unavailable", 4},   {0x100, "Unreachable", 4},
    {0x200, "Congested", 0}, {0x400, "Incompatible", 0}, {0x1000, "No tone", 0},
};

// Any mode but the normal end sets ReplyState to 2, which stops PlaceCall's wait. A mode not in
// the table shows "Disconnect" and leaves the result code unchanged.
void Disconnected(DataWindowRecord* record, DWORD mode) {
    TapiState& tapi = record->Tapi;
    if (mode == 0x1) {
        // A normal end leaves the call held until the next release.
        TapiStatusText(record, "Done");
        record->CallResultCode = 1;
        return;
    }
    record->DialState = 3;
    tapi.ReplyState = 2;
    const char* text = "Disconnect";
    for (const DisconnectMode& entry : DisconnectModes)
        if (entry.Mode == mode) {
            text = entry.Text;
            if (entry.ResultCode != 0)
                record->CallResultCode = entry.ResultCode;
        }
    TapiStatusText(record, text);
    tapi.CallEndMark = 1;
    if (tapi.hCall != 0) {
        // The drop is only requested here, because this runs inside the callback and cannot wait.
        // Its reply sets DropState to 1, and the idle report after that frees the call and the
        // line.
        tapi.DropState = 0;
        tapi.DropRequest = Telephony().lineDrop(tapi.hCall, nullptr, 0);
    }
}

void CallState(DataWindowRecord* record, DWORD state, DWORD detail) {
    TapiState& tapi = record->Tapi;
    switch (state) {
    case LINECALLSTATE_IDLE:
        // CallEndMark is set once the call has connected or been disconnected, so a later idle
        // report does not wipe that outcome from DialState.
        if (tapi.CallEndMark == 0) {
            TapiStatusText(record, "Idle");
            record->DialState = 0;
        }
        // Releases only after the drop's reply has been seen. An idle report arriving before it
        // leaves the handles for Release to free.
        if (tapi.hCall != 0 && tapi.DropState == 1) {
            TapiStatusText(record, "Deallocate");
            Telephony().lineDeallocateCall(tapi.hCall);
            tapi.hCall = 0;
            if (tapi.hLine != 0) {
                TapiStatusText(record, "Close");
                Telephony().lineClose(tapi.hLine);
                tapi.hLine = 0;
            }
            tapi.DropState = 2;
        }
        return;
    case LINECALLSTATE_DIALTONE:
        TapiStatusText(record, "Dial tone");
        record->DialState = 1;
        return;
    case LINECALLSTATE_DIALING:
        TapiStatusText(record, "Dialling");
        record->DialState = 1;
        return;
    case LINECALLSTATE_RINGBACK:
        TapiStatusText(record, "Ringing");
        record->DialState = 1;
        return;
    case LINECALLSTATE_BUSY:
        TapiStatusText(record, "Busy state");
        record->DialState = 1;
        return;
    case LINECALLSTATE_PROCEEDING:
        TapiStatusText(record, "Proceeding");
        record->DialState = 1;
        return;
    case LINECALLSTATE_CONNECTED:
        TapiStatusText(record, "Dialed");
        record->DialState = 2;
        // Ends PlaceCall's wait with success; the line and call stay open until a later release.
        tapi.ReplyState = 2;
        tapi.CallEndMark = 1;
        return;
    case LINECALLSTATE_DISCONNECTED:
        Disconnected(record, detail);
        return;
    default:
        TapiStatusText(record, "Callstate");
        return;
    }
}

const char* ReasonText(int reason) {
    switch (reason) {
    case LineNotNegotiated:
        return " Unable to negotiate TAPI";
    case LineNoCapabilities:
        return " Unable to get capabilities";
    case LineNotVoice:
        return " Not a voice line";
    case LineNotOpened:
        return " Unable to open";
    case LineNotTried:
        return " Not tried";
    case LineChosen:
        return " Chosen for call";
    default:
        return " Unknown";
    }
}

void FillLinesDialog(HWND dialog, DataWindowRecord* record) {
    const TapiState& tapi = record->Tapi;
    char count[48];
    std::snprintf(count, sizeof count, "%lu lines checked",
                  static_cast<unsigned long>(tapi.LineCount));
    SetDlgItemTextA(dialog, IDD_NUMLINES, count);
    HWND list = GetDlgItem(dialog, IDD_LINES);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    int selected = -1;
    for (int line = 0; line < TapiLineReportMax && tapi.LineReason[line] != -1; ++line) {
        const std::string text = TapiLineText(line, tapi.LineReason[line], tapi.LineError[line],
                                              static_cast<DWORD>(tapi.LineVersion[line]));
        // The list box says where it put the row, which in a sorted list need not be the line
        // number, so the selection uses this index.
        const LRESULT index =
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (tapi.LineReason[line] == LineChosen)
            selected = static_cast<int>(index);
    }
    if (selected >= 0)
        SendMessageA(list, LB_SETCURSEL, selected, 0);
}
} // namespace

std::string TapiLineText(int line, int reason, int error, DWORD version) {
    char text[128];
    int length = std::snprintf(text, sizeof text, "%d%s", line, ReasonText(reason));
    if (error != 0)
        length += std::snprintf(text + length, sizeof text - length, " (err=%x)",
                                static_cast<unsigned>(error));
    std::snprintf(text + length, sizeof text - length, " (version=%lx)",
                  static_cast<unsigned long>(version));
    return text;
}

int TapiStatusText(DataWindowRecord* record, const char* text) {
    DiallerStatusPane(record, text);
    return 0;
}

// Operations 1 and 2 dial, with different time limits; 5 releases the call and line; 9 shuts the
// interface down; others do nothing. Returns -1 when no call could be placed or it failed or timed
// out, otherwise 0.
int TapiCall(HWND window, DataWindowRecord* record, int operation, const char* number) {
    if (record == nullptr)
        return 0;
    // Releasing does not clear the result code, so the outcome of the call can still be read after
    // operation 5.
    if (operation != 5)
        record->CallResultCode = 0;
    TapiState& tapi = record->Tapi;
    switch (operation) {
    case 9:
        if (tapi.hLineApp != 0)
            ShutDown(record);
        return 0;
    case 5:
        Release(record);
        return 0;
    case 1:
    case 2:
        break;
    default:
        return 0;
    }
    if (tapi.hLineApp == 0 && Initialise(window, record) != 0)
        return -1;
    // Must come before ChooseLine, which overwrites hLine; a line still open from the last dial
    // would otherwise lose its handle.
    Release(record);
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (!ChooseLine(window, record)) {
        SetCursor(cursor);
        return -1;
    }
    return PlaceCall(window, record, operation, number, cursor);
}

void CALLBACK TapiCallback(DWORD, DWORD message, DWORD_PTR instance, DWORD_PTR param1,
                           DWORD_PTR param2, DWORD_PTR) {
    // Only the data window's own record is acted on.
    auto* record = reinterpret_cast<DataWindowRecord*>(instance);
    if (record == nullptr || record != TheState->CurrentData)
        return;
    TapiState& tapi = record->Tapi;
    switch (message) {
    case TapiReplyMessage: {
        const auto request = static_cast<int32_t>(param1);
        const auto result = static_cast<int32_t>(param2);
        // Only a failure settles the wait here. A successful reply just means the request was
        // accepted, and the call states that follow decide the outcome.
        if (request == tapi.MakeCallRequest && result < 0) {
            tapi.ReplyState = 1;
            tapi.ReplyError = result;
        } else if (request == tapi.DropRequest) {
            // Counts as answered whatever the result; this is what allows the next idle report to
            // release the call.
            tapi.DropState = 1;
        }
        return;
    }
    case TapiCallStateMessage:
        CallState(record, static_cast<DWORD>(param1), static_cast<DWORD>(param2));
        return;
    case TapiLineCloseMessage:
        // TAPI has closed the line itself, so the handles are no longer valid and are zeroed
        // without further calls. Setting ReplyState frees a PlaceCall still waiting.
        tapi.ReplyState = 2;
        TapiStatusText(record, "Close");
        record->DialState = -2;
        tapi.hLine = tapi.hCall = 0;
        return;
    case TapiToneMessage:
        TapiStatusText(record, "Tone");
        return;
    default:
        TapiStatusText(record, "???");
        return;
    }
}

INT_PTR CALLBACK DialogTapiLines(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        FillLinesDialog(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        return TRUE;
    case WM_CLOSE:
        // Closing the window is turned into the OK command, so the box has a single way out.
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDD_CLOSE:
            EndDialog(dialog, -1);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
