#include "telephone/SaveCheck.h"

#include <cstdio>
#include <cstring>

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "dataentry/RecordListings.h"
#include "dataentry/DataFiles.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryWalk.h"
#include "dataentry/QuotaChecks.h"
#include "dataentry/RecordBackup.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordImage.h"
#include "dataentry/SerialDialogs.h"
#include "dataentry/SerialIndex.h"
#include "project/EntryDirectory.h"
#include "project/QuotaLine.h"
#include "resources/Zrpa.h"
#include "telephone/CallEntries.h"
#include "telephone/CallServices.h"
#include "telephone/PartialFile.h"
#include "telephone/PdsClient.h"
#include "telephone/StartBox.h"
#include "telephone/TelephoneOperations.h"

// Operations of the data window on screen.
int ShowEntry(HWND window, DataWindowRecord* record, int line);
void ShowRecordStatus(HWND window, DataWindowRecord* record);

namespace {
EndBoxHook BoxHook = nullptr;

constexpr DWORD EndBoxHelpContext = 2510;
constexpr int PdsEndTextSize = 101;
// How the walk reached its position.
constexpr int ReasonBackFromEnd = 3;
constexpr int ReasonSaving = 5;

bool InputMode(const DataWindowRecord* record) {
    return record->Mode == ModeInput || record->InputMode != 0;
}

bool LinkInUse(const DataWindowRecord* record) {
    return TheState->Control.DiallerMode == 2 && record->DialerOn != 0;
}

int ShowEndBox(HWND window, DataWindowRecord* record) {
    if (BoxHook != nullptr)
        return BoxHook(window, record);
    ++TheState->ModalDialogDepth;
    const INT_PTR result = DialogBoxParamA(TheState->hProgramInstance, "DATAENDBOX", window,
                                           &DataEnd, reinterpret_cast<LPARAM>(record));
    --TheState->ModalDialogDepth;
    return result == 0 ? 0 : -1;
}

void SerialText(const DataWindowRecord* record, char* text, size_t size) {
    std::snprintf(text, size, "Serial number %lld",
                  static_cast<long long>(record->CurrentRecord.Serial));
}

// Copies a text into a text entry, cut to its width, and marks it set.
void SetEntryText(DataWindowRecord* record, int index, const char* text) {
    EntryRecord* entry = ReservedEntry(record, index);
    if (entry == nullptr || entry->ValueType != TypeText)
        return;
    SetValueText(record, *entry, text);
    entry->State = StateAnswered;
}

// The key of an enciphered sample is cleared before any copy of the
// record leaves memory, so that neither the data file nor a backup ever
// holds it.
void ClearSampleKey(DataWindowRecord* record) {
    EntryRecord* key = ReservedEntry(record, record->Sys.EncipherKey);
    if (key == nullptr)
        return;
    const int room = EntryValueRoom(*key);
    if (room > 0)
        std::memset(EntryValueAt(record, *key), 0, static_cast<size_t>(room));
}

// The record goes back to the interviewer at the position the end box
// left from.
int BackToRecord(DataWindowRecord* record, int savedStatus) {
    record->EndStatus = savedStatus;
    if (savedStatus > 0)
        record->CurrentListItem = record->LineBeforeEnd;
    const int end = record->Sys.ZZZEND;
    if (end < 0) {
        record->EndStatus = EndNone;
    } else if (record->LineBeforeEnd < end) {
        record->WalkPosition = record->LineBeforeEnd;
        record->EndStatus = EndNone;
    }
    record->MoveReason = ReasonBackFromEnd;
    return 1;
}

void QuotaCountAfterSave(HWND window, DataWindowRecord* record) {
    InputSettingsRecord* quota = &record->Input;
    if (!quota->HasQuotas || QuotaFileLock(window, quota) != 0)
        return;
    if (QuotaFileRead(window, quota, 0) == 0) {
        ReleaseQuotaClaims(window, record, 0);
        if (record->EndStatus == EndSuccessful)
            QuotaCountSaved(record);
        QuotaFileWrite(window, quota);
        QuotaLinesFree(quota);
    }
    QuotaFileUnlock(window, quota);
}

// A new record of a job that does not issue its serials: its serial was
// taken when the record was begun, and another station may have written
// it since.
bool SerialMayBeTaken(const DataWindowRecord* record, const SerialElement& entered) {
    return entered.FileKind == 0 && record->Input.SerialMethod != SerialMethodIssue;
}

// The record's serial is on file: it is refused (402) and the interviewer
// gives another in the change box.  False when the interviewer cancels.
bool AnotherSerial(HWND window, DataWindowRecord* record) {
    char text[48];
    std::snprintf(text, sizeof text, "Serial number %lld",
                  static_cast<long long>(record->CurrentRecord.Serial));
    ErrorBeep();
    ShowMessageText(window, MsgSerialAlreadyPresent, text, MB_OK | MB_ICONEXCLAMATION);
    if (DataChangeBox(window, record) < 0)
        return false;
    if (EntryRecord* sequence = ReservedEntry(record, record->Sys.ZZZSEQ))
        SetEntryNumber(record, *sequence, record->CurrentRecord.Serial);
    return true;
}

// Before the save begins, a serial that the data file is known to hold
// is refused, so that the interviewer hears of it before anything is
// stamped or sent.  The write itself makes the check that counts, under
// the lock of the file's end (SaveInputRecord).  False when the
// interviewer cancels.
bool NewSerialStillFree(HWND window, DataWindowRecord* record, const SerialElement& entered) {
    if (!SerialMayBeTaken(record, entered))
        return true;
    for (;;) {
        SerialIndexRefresh(window, record);
        if (!SerialInDataFile(window, record, record->CurrentRecord.Serial))
            return true;
        if (!AnotherSerial(window, record))
            return false;
    }
}

// SaveInputRecord's answer when the interviewer cancelled the change of a
// serial refused at the write: the record goes back to the interviewer.
constexpr int SaveSerialCancelled = 2;

// Closing stamps and the writes of an input record, in their fixed order.
int SaveInputRecord(HWND window, DataWindowRecord* record, const SerialElement& entered) {
    SystemEntryIndexes& sys = record->Sys;
    if (sys.ZZZQWA >= 0 || sys.ZZZKSN >= 0 || sys.ZZZKSC >= 0)
        CountRecordAnswers(window, record);
    if (TheState->Control.StudyName[0] != '\0')
        SetEntryText(record, sys.ZZZSTU, TheState->Control.StudyName);
    // The server is asked only while the dialler is on: with it off (no
    // port set, or it fell back to TAPI) there is no server to ask.
    if (record->DialerOn != 0 && TheState->Control.DiallerMode == 1 &&
        TheState->Control.PdsEndReport) {
        HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        char text[PdsEndTextSize] = "";
        if (PdsFinished(window, record, record->TelnumCopy, text, sizeof text) > 0)
            SetEntryText(record, sys.ZZZCEI, text);
        SetCursor(cursor);
    }
    const bool partial = record->EndStatus == EndPartial;
    if (partial && entered.FileKind == FileKindSample)
        PhoneNumbersRestore(window, record);
    ClearSampleKey(record);
    EncodeRecord(window, record);

    if (LinkInUse(record)) {
        record->Link.CompletionCode =
            EndCompletionCode(record->EndStatus, record->Link.CompletionCode);
        LinkComplete("Happened here: RecordSaveCheck");
    }

    const int backupKind = partial ? BackupPartialFile : BackupDataFile;
    const bool backupFirst = TheState->Control.RecordBackup != 0;
    if (backupFirst)
        BackupRecord(window, record, backupKind, 1);
    int written;
    if (partial || !SerialMayBeTaken(record, entered)) {
        written = WriteRecord(window, record, partial ? FileKindPartial : FileKindMain, 1);
    } else {
        // Another station may have appended the serial after the check
        // above: the write looks again while it holds the file's end, and
        // a serial refused there is changed as before and written again.
        while ((written = WriteNewRecord(window, record, 1)) == WriteSerialOnFile) {
            SerialIndexRefresh(window, record);
            if (!AnotherSerial(window, record) || !NewSerialStillFree(window, record, entered))
                return SaveSerialCancelled;
            EncodeRecord(window, record);
            if (backupFirst)
                BackupRecord(window, record, backupKind, 1);
        }
    }
    if (written != 0) {
        // The answers must survive a record that could not be written.
        if (!backupFirst)
            BackupRecord(window, record, backupKind, 1);
        return 1;
    }
    ++record->SavedInput;
    if (partial) {
        if (entered.FileKind != FileKindPartial)
            SerialInsertPart(window, record);
    } else {
        SerialInsertMain(window, record);
    }
    QuotaCountAfterSave(window, record);

    const char* tag = record->TestMode        ? "TEST - no data will be saved"
                      : !record->DataFileOpen ? "No data file open"
                                              : "";
    if (record->hwndData != nullptr)
        TitleTag(record->hwndData, tag, 0);
    const int64_t serial = record->CurrentRecord.Serial;
    ClearRecordValues(window, record);
    record->RecordChanged = 0;
    record->CurrentListItem = 0;
    record->WalkPosition = 0;
    record->RecordOpen = 0;
    ShowRecordStatus(window, record);
    record->NextSerial = serial + 1;
    return 0;
}

// The record stays open at the position where routing stopped.
int StayAtRoutingStop(HWND window, DataWindowRecord* record) {
    record->CurrentListItem = record->LineToShow;
    ShowEntry(window, record, record->LineToShow);
    return 1;
}

// Update and verify: the changes are saved by rewriting the record.
int SaveChangedRecord(HWND window, DataWindowRecord* record, int how) {
    if (!record->UpdateMode && !record->VerifyMode && record->Mode != ModeUpdate &&
        record->Mode != ModeVerify)
        return 0;
    const bool verify = record->VerifyMode != 0 || record->Mode == ModeVerify;
    char serialText[64];
    SerialText(record, serialText, sizeof serialText);
    bool save = true;
    if (how == SaveAtOnce) {
        save = false;
    } else if (how != SaveLeavingPartial && record->RecordChanged != 2) {
        const int answer = ShowMessageText(window, MsgSaveChanges, serialText, MB_YESNOCANCEL);
        if (answer == IDCANCEL)
            return 1;
        save = answer == IDYES;
    }
    if (save) {
        record->MoveReason = ReasonSaving;
        if (EvaluateEntryRange(window, record, record->WalkPosition, record->WalkCount, 1) >= 2 &&
            ShowMessageText(window, MsgFilteredNowNeeded, serialText, MB_YESNO | MB_ICONQUESTION) ==
                IDNO)
            return StayAtRoutingStop(window, record);
        if (verify) {
            char text[96];
            std::snprintf(text, sizeof text, "%s, Changed entries = %i", serialText,
                          record->VerifyChanges);
            if (ShowMessageText(window, MsgVerifyFinished, text, MB_YESNO | MB_ICONQUESTION) ==
                IDNO)
                return StayAtRoutingStop(window, record);
        }
        EncodeRecord(window, record);
        // A rewrite that fails keeps the interviewer in the record, and
        // nothing is counted.
        if (WriteRecord(window, record, FileKindMain, 1) != 0)
            return 1;
        SerialUpdateMain(record);
        if (verify)
            ++record->SavedVerify;
        else
            ++record->SavedUpdate;
    }
    record->MoveReason = 0;
    record->RecordChanged = 0;
    record->CurrentListItem = 0;
    record->WalkPosition = 0;
    record->RecordOpen = 0;
    ShowRecordStatus(window, record);
    return 0;
}

// What the end box keeps while it is open.
struct EndBoxState {
    DataWindowRecord* Record;
    RECT Box;  // client area when opened
    RECT List; // answer list in client coordinates
};

void EndBoxOpen(HWND dialog, DataWindowRecord* record) {
    auto* state = new EndBoxState{record, {}, {}};
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    char tag[32] = "";
    if (record->CurrentRecord.Serial > 0)
        std::snprintf(tag, sizeof tag, "%lld",
                      static_cast<long long>(record->CurrentRecord.Serial));
    TitleTag(dialog, tag, 1);
    GetClientRect(dialog, &state->Box);
    HWND list = GetDlgItem(dialog, IDDE_ENDANSWERS);
    GetWindowRect(list, &state->List);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&state->List), 2);

    SetDlgItemTextA(dialog, IDDE_ENDSTATUS, EndStatusText(record->EndStatus));
    const bool quotaText =
        record->EndStatus == EndOutOfQuota || record->EndStatus == EndNotEligible;
    SetDlgItemTextA(dialog, IDDE_ENDQUOTA, quotaText ? record->Input.OutOfQuotaText : "");
    ShowWindow(GetDlgItem(dialog, IDDE_ENDFINISH), LinkInUse(record) ? SW_SHOW : SW_HIDE);
    ShowRetrievedSerialInfo(dialog, record);
    if (record->PaperLayout) {
        SendMessageA(dialog, DM_SETDEFID, IDDE_ENDSAVE, 0);
        SetFocus(GetDlgItem(dialog, IDDE_ENDSAVE));
    } else {
        SetFocus(GetDlgItem(dialog, IDDE_ENDRETURN));
    }
}

void EndBoxResize(HWND dialog, int width, int height) {
    auto* state = reinterpret_cast<EndBoxState*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (state == nullptr)
        return;
    const RECT& list = state->List;
    const int right = state->Box.right - list.right;
    const int bottom = state->Box.bottom - list.bottom;
    MoveWindow(GetDlgItem(dialog, IDDE_ENDANSWERS), list.left, list.top,
               std::max(0, static_cast<int>(width - right - list.left)),
               std::max(0, static_cast<int>(height - bottom - list.top)), TRUE);
}

void EndBoxFinishOff(HWND dialog, DataWindowRecord* record) {
    record->Link.CompletionCode = EndCompletionCode(record->EndStatus, record->Link.CompletionCode);
    LinkComplete("Happened here: DataEnd");
    DataWindowRelayout(record);
    EndDialog(dialog, -1);
}
} // namespace

const char* EndStatusText(int status) {
    switch (status) {
    case EndSuccessful:
        return "Successful interview";
    case EndOutOfQuota:
        return "*** OUT OF QUOTA ***";
    case EndNotEligible:
        return "*** NOT ELIGIBLE ***";
    case EndAborted:
        return "*** ABORTED INTERVIEW ***";
    case EndPartial:
        return "*** PARTIAL INTERVIEW ***";
    case EndAbandoned:
        return "*** ABANDONED INTERVIEW ***";
    default:
        return "*** UNKNOWN STATUS***";
    }
}

int EndCompletionCode(int status, int held) {
    switch (status) {
    case EndSuccessful:
        return 99;
    case EndOutOfQuota:
        return 98;
    case EndNotEligible:
        return 97;
    default:
        return held;
    }
}

int QuotaCountSaved(DataWindowRecord* record) {
    QuotaLine* lines = QuotaLinesOf(&record->Input);
    if (lines == nullptr)
        return 0;
    int counted = 0;
    for (int i = 0; i < record->Input.QuotaLineCount; ++i) {
        QuotaLine& line = lines[i];
        if (line.State == QuotaOff || line.State == QuotaNone)
            continue;
        for (int e = 0; e < record->EntryTableCount; ++e) {
            const EntryRecord& entry = record->pdsAll[e];
            if (entry.DirectoryIndex != line.Entry || entry.ValueType != TypeSingle ||
                entry.Kind == RecordKindFilter)
                continue;
            if (ValueCode(record, entry) == line.Code) {
                line.Saved = (line.Saved == MissingInt32 ? 0 : line.Saved) + 1;
                ++counted;
            }
            break;
        }
    }
    return counted;
}

void SetEndBoxHook(EndBoxHook hook) {
    BoxHook = hook;
}

int RecordSaveCheck(HWND window, DataWindowRecord* record, int how) {
    const SerialElement entered = record->CurrentRecord;
    const int savedStatus = record->EndStatus;
    if (!InputMode(record))
        return SaveChangedRecord(window, record, how);

    if (record->AppointmentMade) {
        record->EndStatus = EndPartial;
        if (record->RecordChanged && LinkInUse(record) && ShowEndBox(window, record) != 0) {
            record->MoveReason = ReasonBackFromEnd;
            return 1;
        }
    } else if (how != SaveAtOnce) {
        if (savedStatus == EndNone) {
            if (how == SaveLeavingPartial || how == SaveAtEnd) {
                record->EndStatus = EndPartial;
                AppointmentStamp(window, record);
            } else {
                record->EndStatus = EndSuccessful;
            }
        }
        if (ShowEndBox(window, record) != 0)
            return BackToRecord(record, savedStatus);
        if (record->EndStatus == EndAbandoned)
            record->EndStatus = EndAborted;
        record->LineBeforeEnd = record->CurrentListItem;
    }
    if (!NewSerialStillFree(window, record, entered))
        return BackToRecord(record, savedStatus);
    const int saved = SaveInputRecord(window, record, entered);
    return saved == SaveSerialCancelled ? BackToRecord(record, savedStatus) : saved;
}

INT_PTR CALLBACK DataEnd(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<EndBoxState*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        EndBoxOpen(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        return FALSE;
    case WM_SIZE:
        EndBoxResize(dialog, LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, -1);
        return TRUE;
    case WM_DESTROY:
        delete state;
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        return FALSE;
    case WM_COMMAND:
        if (state == nullptr)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDDE_ENDSAVE:
            EndDialog(dialog, 0);
            return TRUE;
        case IDOK:
            if (state->Record->PaperLayout)
                EndDialog(dialog, 0);
            return TRUE;
        case IDDE_ENDRETURN:
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case IDDE_ENDFINISH:
            EndBoxFinishOff(dialog, state->Record);
            return TRUE;
        case IDDE_ENDHELP:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, EndBoxHelpContext);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
