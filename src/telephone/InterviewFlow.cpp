// InterviewNext: the loop of input mode between the start box and the
// dialling box, and the next serial of the other modes; the fetches of one
// respondent by serial or by telephone number.
#include "telephone/InterviewFlow.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryWalk.h"
#include "dataentry/PresentationOrder.h"
#include "dataentry/QuotaChecks.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialDialogs.h"
#include "dataentry/SerialIndex.h"
#include "resources/Zrpa.h"
#include "telephone/CallEntries.h"
#include "telephone/DiallerLink.h"
#include "telephone/PartialFile.h"
#include "telephone/SampleIndex.h"
#include "telephone/TelephoneOperations.h"

namespace {
// The record's start time, and its start stamps (ZZZDTS, ZZZTMS) from it:
// the values were cleared before the start was taken.
void TakeRecordStart(DataWindowRecord* record) {
    StampRecordStartTime(record);
    StartSystemTimesStamp(record);
}

// Reserved entries are held as indexes into the entry table, and one outside the table is treated
// as absent. Test with this before indexing pdsAll.
bool HasEntryAt(const DataWindowRecord* record, int index) {
    return index >= 0 && index < record->EntryTableCount;
}

// The dial fields, and the result chosen for the call before: a record
// begun without a dialling box must not carry another record's result.
void ClearDialFields(DataWindowRecord* record) {
    record->CallResultCode = 0;
    record->TelnumCopy[0] = '\0';
    // Ending each slot at its first byte is enough for code that reads the numbers as strings.
    for (auto& slot : record->DialNumbers)
        slot[0] = '\0';
}

// Resets the whole element, serial included. The unlock calls take this element as their argument,
// so a held record lock must be given up before the element is cleared.
void ClearCurrent(DataWindowRecord* record) {
    record->CurrentRecord = SerialElement{};
}

bool LinkInUse(const DataWindowRecord* record) {
    return record->DialerOn != 0 && TheState->Control.DiallerMode == 2;
}

// Positions the walk on the furthest entry reached and evaluates the
// routing up to it.
void WalkToFurthest(HWND window, DataWindowRecord* record) {
    record->CurrentEntry = record->FurthestEntry;
    EvaluateEntryRange(window, record, 0, record->FurthestEntry, 1);
}

// The view-mode ending of a closed start box.
void CloseToViewMode(HWND window, DataWindowRecord* record) {
    SetDataMode(record, ModeView);
    // The search uses the serial still in CurrentRecord, so it must come before ClearCurrent in
    // the branch below.
    const int found = SerialFindMain(window, record, record->CurrentRecord.Serial, 0);
    auto showElement = [&](int index) {
        SerialSelectMain(record, index);
        ResetRecordState(window, record);
        OpenCurrentRecord(window, record);
    };
    if (found >= 0) {
        showElement(found);
    } else {
        // The serial is not in the main index, so an empty record is shown first. If the index has
        // a current element, that one is then opened in its place.
        ClearCurrent(record);
        NameListCopy(window, record);
        ShowEntry(window, record, 0);
        ShowRecordStatus(window, record);
        if (record->SerialCount > 0 && record->CurrentElement >= 0)
            showElement(record->CurrentElement);
    }
    const bool linkDone = LinkInUse(record) && record->Link.LogoffCountdown >= 100;
    // The data window is also closed when the link's logoff countdown has reached 100, when
    // serials are issued, or when neither menu nor toolbar is shown. The command is posted, so
    // this function and its callers return before it is handled.
    if (linkDone || record->Input.SerialMethod == SerialMethodIssue ||
        (!record->ShowMenu && !record->ShowToolbar))
        PostMessageA(record->hwndData, WM_COMMAND, IDM_EXIT, 0);
}

// A new record under the next serial, with the dialler's number in TELNUM.
int BeginNewRecord(HWND window, DataWindowRecord* record) {
    // The serial is set after the clear, which would wipe it, and before the reset. TelnumCopy was
    // emptied by InterviewNext before the start box ran, so a number found here belongs to this
    // round.
    ClearCurrent(record);
    record->CurrentRecord.Serial = record->NextSerial;
    ResetRecordState(window, record);
    NameListCopy(window, record);
    const int telnum = record->Sys.Telnum[0];
    if (record->TelnumCopy[0] != '\0' && HasEntryAt(record, telnum)) {
        EntryRecord& entry = record->pdsAll[telnum];
        // The dial number is cut to the entry's width.
        char text[sizeof record->TelnumCopy];
        std::snprintf(text, sizeof text, "%s", record->TelnumCopy);
        // Only a text entry narrower than the buffer is cut: with a width of 10, a number of 12
        // characters keeps its first 10.
        if (entry.ValueType == TypeText && entry.ResponsesOrWidth > 0 &&
            entry.ResponsesOrWidth < static_cast<int>(sizeof text))
            text[entry.ResponsesOrWidth] = '\0';
        SetValueText(record, entry, text);
        entry.State = StateAnswered;
    }
    TakeRecordStart(record);
    // The flag 1 is the one InterviewNext passes for an interview; a new record goes straight to
    // its questions with no dialling box.
    CallHistoryRotate(window, record, 1);
    return 0;
}

// A sample record's call outcome written to the sample: the walk, the
// quota claims given back, the interviewer's stamps, the status, the
// record and its position.
void ApplySampleOutcome(HWND window, DataWindowRecord* record, int outcome) {
    // Runs for each sample outcome except OutcomeNotTried, with the sample's index lock held since
    // FetchRecord took it. The status, the record and its position are all written before that
    // lock is released at the end.
    WalkToFurthest(window, record);
    ReleaseQuotaClaims(window, record, 1);
    if (EntryRecord* name = ReservedEntry(record, record->Sys.ZZZUNM);
        name != nullptr && name->ValueType == TypeText)
        SetEntryTextKeepRight(record, *name, TheGlobal->UserName);
    if (EntryRecord* number = ReservedEntry(record, record->Sys.ZZZUSM);
        number != nullptr && number->ValueType == TypeInteger)
        SetEntryNumber(record, *number, Int32ToInt64(TheGlobal->UserNumber));
    const int sample = record->CurrentSample;
    SampleStatusWrite(window, record, sample, outcome);
    // The position is noted before the save, because SampleOutcomeSave may change it. Only a
    // changed Start or End is written back to the sample index; otherwise the position on file
    // still holds.
    const int32_t start = record->CurrentRecord.Start, end = record->CurrentRecord.End;
    SampleOutcomeSave(window, record, outcome);
    if (record->CurrentRecord.Start != start || record->CurrentRecord.End != end)
        SamplePositionWrite(window, record, sample);
    // Last on purpose: released earlier, another station could take the sample while its status or
    // position was still being written.
    SampleIndexUnlock(window, record, sample);
}

// An appointment or a failure: the closing entries from ZZZEND, else the
// save check.  0 the interviewer is in the record; 1 back to the start box.
int CloseRecordAfterCall(HWND window, DataWindowRecord* record, int outcome) {
    // The end status is 5 for an appointment and 4 for any other outcome that gets here. A failed
    // sample record never does, since InterviewNext goes back to the start box first, but a failed
    // partial record does and gets 4.
    record->EndStatus = outcome == OutcomeAppointment ? 5 : 4;
    const int end = record->Sys.ZZZEND;
    if (HasEntryAt(record, end)) {
        EntryRecord& entry = record->pdsAll[end];
        // The status is also stored as the answer to ZZZEND, before the walk is moved past that
        // entry and the closing entries are tried.
        SetValue32(record, entry, record->EndStatus);
        entry.State = StateAnswered;
        record->WalkPosition = end + 1;
        for (int line = 0; line < record->ListItemCount - 1; ++line) {
            const int index = LineValue(record, line);
            // Entries before ZZZEND are passed over, but ZZZEND itself is not, as only a smaller
            // index is skipped.
            if (index < end || index == EndListLine)
                continue;
            // The current line is set to the one before, so it is -1 when the first line is tried.
            record->CurrentListItem = line - 1;
            record->MoveReason = 3;
            const int shown = ShowEntry(window, record, line);
            // A result of 0 or less stops the search and leaves the interviewer at this entry. A
            // positive one moves on to the next line, and if every line gives one, the save check
            // below decides.
            if (shown <= 0) {
                ShowEntryAnswer(window, record);
                return 0;
            }
        }
    }
    // A positive result keeps the record open: the end status is taken back and the walk returns
    // to the furthest entry, as for an interview.
    if (RecordSaveCheck(window, record, 4) > 0) {
        record->EndStatus = 0;
        WalkToFurthest(window, record);
        return 0;
    }
    UnlockDataRecord(window, record, &record->CurrentRecord);
    ClearCurrent(record);
    return 1;
}

// The other modes: the next serial box.
int NextSerialOtherModes(HWND window, DataWindowRecord* record) {
    // Leaves the window with no record open. It is used when no serial follows, either because
    // serials are issued or because the box did not give one.
    auto clearAndShow = [&]() {
        ClearCurrent(record);
        NameListCopy(window, record);
        LayoutStatusBar(window, record);
        LayoutDataWindow(window, record);
        record->RecordOpen = 0;
        ShowEntry(window, record, 0);
        ShowRecordStatus(window, record);
    };
    if (record->Input.SerialMethod == SerialMethodIssue) {
        clearAndShow();
        return -1;
    }
    // The default is the present serial. It is kept if the step to the next element fails, as it
    // may at the end of the index.
    record->NextSerial = record->CurrentRecord.Serial;
    // Updating and verifying go through the index in order, so the box offers the following
    // element: after element 4 it is the serial of element 5. HoldPosition suppresses the step.
    if ((record->UpdateMode || record->VerifyMode) && record->Mode == record->KeptMode &&
        !record->HoldPosition) {
        if (SerialSelectMain(record, record->CurrentElement + 1) == 0)
            record->NextSerial = record->CurrentRecord.Serial;
    }
    // The hold lasts for one call only.
    record->HoldPosition = 0;
    // 0 means a serial was chosen. Any other value is passed up to the caller of InterviewNext
    // once the window has been cleared.
    const int chosen = DataNextBox(window, record);
    if (chosen != 0) {
        clearAndShow();
        return chosen;
    }
    const int found = SerialFindMain(window, record, record->NextSerial, 0);
    if (found >= 0) {
        SerialSelectMain(record, found);
    } else {
        // A serial not in the index gets an empty element that carries only its number.
        ClearCurrent(record);
        record->CurrentRecord.Serial = record->NextSerial;
    }
    NameListCopy(window, record);
    TakeRecordStart(record);
    return 0;
}

// The words are joined on directly, because FetchSubject ends its text with a space: "Serial 15 "
// and "is not found".
void ShowFetchMessage(HWND box, unsigned message, const std::string& subject, const char* words) {
    ShowMessageText(box, message, (subject + words).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// The common fetch: key is the serial, or the telephone-number key when
// number is not null.
int FetchRecord(HWND box, DataWindowRecord* record, int64_t key, const char* number) {
    // The partial file is searched first and the sample only if no partial record matches. Returns
    // StartPartialRecord or StartSampleRecord with CurrentRecord filled, or 0 when nothing was
    // fetched. A fetched sample record keeps its index lock, which InterviewNext releases later.
    const bool byNumber = number != nullptr;
    const std::string subject = FetchSubject(key, number);
    HCURSOR kept = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // Ends a fetch that found the record but could not take it: the focus goes back to the serial
    // field for another try. The completion code is set only for a fetch by serial.
    auto giveUp = [&]() {
        SetFocus(GetDlgItem(box, IDD_SERIAL));
        if (!byNumber)
            record->Link.CompletionCode = CompletionSerialNotTaken;
        return 0;
    };
    // The order matters: the file must be named and exist before it is scanned, and the count is
    // read only after a scan that returned 0.
    if (record->PartialPath[0] != '\0' &&
        GetFileAttributesA(record->PartialPath) != INVALID_FILE_ATTRIBUTES &&
        SerialScanPart(box, record) == 0 && record->PartSerialCount > 0) {
        // The index is a movable block: its elements are read from a copy.
        const std::vector<SerialElement> elements = PartElementsCopy(record);
        for (int i = 0; i < static_cast<int>(elements.size()); ++i) {
            int64_t own = elements[i].Serial;
            // For a fetch by number the telephone key is read from the first eight bytes of Spare.
            // Copying them avoids reading an integer through a pointer of the wrong type or
            // alignment.
            if (byNumber)
                std::memcpy(&own, elements[i].Spare, sizeof own);
            // A key of 0 or less matches no partial record by number, so elements whose Spare
            // bytes are zero are not taken for a hit.
            if (own != key || (byNumber && key <= 0))
                continue;
            SetCursor(kept);
            // The first match decides. If PartialRecordGet fails for it, the fetch ends there, and
            // neither later elements nor the sample are tried.
            record->CurrentRecord = elements[i];
            const int got = PartialRecordGet(box, record);
            if (got == 0) {
                record->PartCurrentElement = i;
                return StartPartialRecord;
            }
            // Results -2, -4 and -5 have their own words, -1 only beeps, and other failures are
            // silent.
            const char* words = got == -2   ? "partial locked"
                                : got == -4 ? "partial done"
                                : got == -5 ? "partial error"
                                            : nullptr;
            if (words != nullptr)
                ShowFetchMessage(box, MsgSerialNotRetrieved, subject, words);
            else if (got == -1)
                ErrorBeep();
            return giveUp();
        }
    }
    // Stays -1 when the project has no sample, which leads to the "not found" branch below.
    int sample = -1;
    if (record->Input.HasSample) {
        SampleStatusAreaLoad(box, record);
        sample =
            byNumber ? SampleFindByPhone(box, record, key) : SampleFindBySerial(box, record, key);
    }
    SetCursor(kept);
    if (sample < 0 || record->SampleStatusArea == nullptr) {
        // The wording depends on the search: by serial, "or busy" is added when the partial index
        // holds records. This exit returns without giveUp, so the focus is not moved and the code
        // says not found where giveUp would say not taken.
        if (byNumber)
            ShowMessageText(box, MsgSampleSerialNotRetrieved,
                            (std::string("Number ") + number + " was not found").c_str(),
                            MB_OK | MB_ICONEXCLAMATION);
        else if (record->PartSerialCount > 0)
            ShowFetchMessage(box, MsgSerialNotRetrieved, subject, "is not found or busy");
        else
            ShowFetchMessage(box, MsgSampleSerialNotRetrieved, subject, "is not found");
        if (!byNumber)
            record->Link.CompletionCode = CompletionSerialNotFound;
        return 0;
    }
    // The status area has SampleStatusLength bytes for each sample, the first being its state:
    // sample 3 begins at three times that length.
    const unsigned char state = record->SampleStatusArea[SampleStatusLength * sample];
    if (state == SampleFailed) {
        const std::string asked = byNumber ? std::string(number) : subject;
        // A failed contact may be fetched again, but only after a Yes; it then goes on to the
        // locks like an available one.
        if (ShowMessageText(box, MsgFailedContactRetrieve, asked.c_str(),
                            MB_YESNO | MB_ICONQUESTION) != IDYES)
            return giveUp();
    } else if (state == SampleDone) {
        ShowFetchMessage(box, MsgSerialNotRetrieved, subject, "sample record not found or busy");
        return giveUp();
    } else if (state != SampleAvailable) {
        ShowFetchMessage(box, MsgSampleSerialNotRetrieved, subject,
                         "sample record in use or error");
        return giveUp();
    }
    // The sample is locked before its data is read. From here on each failure must release it, or
    // the sample stays in use for others.
    if (SampleIndexLockRead(box, record, sample) != 0) {
        ShowFetchMessage(box, MsgSampleSerialNotRetrieved, subject, "sample record in use");
        return giveUp();
    }
    // This second lock is held only while the record is read. The sample's own lock is what
    // protects the record during the call.
    if (LockDataRecord(box, record, &record->CurrentRecord, 0) != 0) {
        SampleIndexUnlock(box, record, sample);
        StatusPaneSet(record, PaneLock, "");
        ClearCurrent(record);
        return giveUp();
    }
    const int read = ReadRecord(box, record, FileKindSample);
    UnlockDataRecord(box, record, &record->CurrentRecord);
    if (read != 0) {
        // As after a failed lock: the sample is let go, and neither the
        // lock pane nor the current record goes on naming it.
        SampleIndexUnlock(box, record, sample);
        StatusPaneSet(record, PaneLock, "");
        ClearCurrent(record);
        return giveUp();
    }
    CopyTelephoneNumbers(box, record);
    StatusPaneSet(record, PaneLock, "Index locked");
    return StartSampleRecord;
}
} // namespace

// A null number selects the serial form, so serial 15 gives "Serial 15 ". Longer text is cut to
// the buffer.
std::string FetchSubject(int64_t serial, const char* number) {
    char text[80];
    if (number != nullptr)
        std::snprintf(text, sizeof text, "Number %s ", number);
    else
        std::snprintf(text, sizeof text, "Serial %" PRId64 " ", serial);
    return text;
}

int FindSerialRecord(HWND startBox, DataWindowRecord* record, int64_t serial) {
    return FetchRecord(startBox, record, serial, nullptr);
}

int FindNumberRecord(HWND startBox, DataWindowRecord* record, const char* number) {
    // A number without a digit is not a number: it is not looked for.
    const bool digits = number != nullptr && std::strpbrk(number, "0123456789") != nullptr;
    // A key of 0 stands for no usable number and is reported as not found without a search. That
    // covers null, text without digits and a number TelephoneNumberKey turns into 0.
    const int64_t key = digits ? TelephoneNumberKey(startBox, record, number) : 0;
    if (key == 0) {
        ShowMessageText(
            startBox, MsgSampleSerialNotRetrieved,
            (std::string("Number ") + (number ? number : "") + " was not found").c_str(),
            MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    return FetchRecord(startBox, record, key, number);
}

// Returns 0 when a record is open for the interviewer and a nonzero value when none is, as after a
// closed start box. In input mode each continue gives up the present record and shows the start
// box again, so locks must be released before it.
int InterviewNext(HWND window, DataWindowRecord* record) {
    if (record == nullptr)
        return -1;
    ResetRecordState(window, record);
    // Test mode takes precedence over a missing data file, so only one of the two tags is shown.
    TitleTag(record->hwndData,
             record->TestMode        ? "TEST - no data will be saved"
             : !record->DataFileOpen ? "No data file open"
                                     : "",
             0);
    if (!record->InputMode)
        return NextSerialOtherModes(window, record);
    for (;;) {
        // Repeated in each round, because a continue below leaves the state of the record just
        // given up.
        ResetRecordState(window, record);
        ClearDialFields(record);
        const int start = StartBoxRun(window, record);
        if (start == StartTestInput) {
            ClearCurrent(record);
            PostMessageA(record->hwndData, WM_COMMAND,
                         record->Input.InputType == InputTypePaper ? IDM_TESTPAPER : IDME_TESTCAI,
                         0);
            TakeRecordStart(record);
            return -1;
        }
        // The second test depends on the numeric order of the start results: any value below
        // StartSampleRecord begins a new record. A result that means something else must be
        // handled above this line.
        if (start == StartNewRecord || start < StartSampleRecord)
            return BeginNewRecord(window, record);
        if (start != StartPartialRecord && start != StartSampleRecord) {
            CloseToViewMode(window, record);
            return -1;
        }
        const bool sample = start == StartSampleRecord;
        record->RecordOpen = 1;
        ShowRecordStatus(window, record);
        const int prepared = StartRecordInput(window, record);
        // The preview is sent whether or not the preparation succeeded, but only while CallKind is
        // 0.
        if (LinkInUse(record) && record->Link.CallKind == 0)
            LinkPreview(record->CurrentRecord.Serial, record->TelnumCopy);
        // A partial record that cannot be prepared is abandoned through a posted command and the
        // loop ends. A sample record only needs its index lock released, and the start box comes
        // back.
        if (prepared != 0) {
            if (!sample) {
                PostMessageA(record->hwndData, WM_COMMAND, IDME_ABANDONQUICKLY, 0);
                return -1;
            }
            SampleIndexUnlock(window, record, record->CurrentSample);
            StatusPaneSet(record, PaneLock, "");
            continue;
        }
        CopyTelephoneNumbers(window, record);
        // Taken before the dialling box opens, so the time spent on the call counts from the
        // record's start.
        TakeRecordStart(record);
        const int outcome = DialBoxRun(window, record);
        // The flag is 1 for an interview and 0 for other outcomes. A number that was not tried
        // leaves the history as it was.
        if (outcome == OutcomeInterview)
            CallHistoryRotate(window, record, 1);
        else if (outcome != OutcomeNotTried)
            CallHistoryRotate(window, record, 0);
        if (sample) {
            // Nothing was dialled, so the sample is released with its status unchanged and can be
            // fetched again.
            if (outcome == OutcomeNotTried) {
                SampleIndexUnlock(window, record, record->CurrentSample);
                ClearCurrent(record);
                continue;
            }
            ApplySampleOutcome(window, record, outcome);
            // These two outcomes are complete once written to the sample. An interview or an
            // appointment goes on below with the same record.
            if (outcome == OutcomeFailure || outcome == OutcomeLeaveAsSample) {
                ClearCurrent(record);
                continue;
            }
        } else if (outcome == OutcomeNotTried) {
            // A partial record holds a data record lock and no sample lock, so this is the one to
            // release, before the element naming it is cleared.
            UnlockDataRecord(window, record, &record->CurrentRecord);
            ClearCurrent(record);
            continue;
        }
        if (outcome == OutcomeInterview) {
            record->EndStatus = 0;
            WalkToFurthest(window, record);
            return 0;
        }
        // On 1 the record has been unlocked and cleared, and the loop shows the start box again.
        if (CloseRecordAfterCall(window, record, outcome) == 0)
            return 0;
    }
}

