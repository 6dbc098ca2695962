/*
 * Carries one record through opening, resuming, clearing and leaving, and starts the program or
 * action a record can ask for. The record's values in lpValues, the entry states and
 * CurrentListItem are the shared state: values are cleared first, then decoded from the image, and
 * only then are entries evaluated and a line chosen. Leaving goes through the save check, where a
 * positive answer keeps the operator in the record; otherwise the lock is given back in the modes
 * that save. The two hooks, when set, take the place of the process start and of the shell.
 */
#include "dataentry/RecordFlow.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include <shellapi.h>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryKeys.h"
#include "dataentry/EntryWalk.h"
#include "dataentry/PresentationOrder.h"
#include "dataentry/QuotaChecks.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/TelephoneServices.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"


namespace {
ProcessRecordHook StartHook = nullptr;
ShellOpenHook OpenHook = nullptr;
constexpr size_t ActionTextMax = 1000;

// A value put into the action text, made safe for the place it lands in.
bool PlaceActionValue(const std::string& before, std::string* value) {
    // A "://" in the text ahead of the value marks a URL, where the value is encoded instead of
    // refused: "a b&c" becomes "a%20b%26c". The loop variable is unsigned, so bytes above 127 stay
    // valid for isalnum and give hex indexes from 0 to 15.
    if (before.find("://") != std::string::npos) {
        static const char hex[] = "0123456789ABCDEF";
        std::string encoded;
        for (unsigned char c : *value) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                encoded += static_cast<char>(c);
            } else {
                encoded += '%';
                encoded += hex[c >> 4];
                encoded += hex[c & 15];
            }
        }
        *value = encoded;
        return true;
    }
    // Outside a URL the value stays as it is and is only accepted or refused. "12.5" passes,
    // because a single point is harmless to the test; "a..b" and "C:x" are refused.
    return value->find_first_of("\"'\\/:") == std::string::npos &&
           value->find("..") == std::string::npos;
}

// Compares prefixes without regard to case, so "zzzend" and "TELNUM2" both count.
bool SystemEntry(const EntryRecord& entry) {
    return _strnicmp(entry.Name, "ZZZ", 3) == 0 || _strnicmp(entry.Name, "TELNUM", 6) == 0;
}

// Filters, variables, markers and display-only entries fall out here, as they hold nothing an
// operator answers.
bool AskingKind(const EntryRecord& entry) {
    return (entry.Kind == RecordKindQuestion || entry.Kind == RecordKindGridElement) &&
           entry.ValueType != TypeDisplay;
}

int ReleaseLock(HWND window, DataWindowRecord* record) {
    return UnlockDataRecord(window, record, &record->CurrentRecord);
}

// Without an installed check the result is 0, which callers take as leave to go on; only a result
// above 0 keeps the record on screen.
int SaveCheck(HWND window, DataWindowRecord* record, int how) {
    return Telephone().RecordSaveCheck != nullptr ? Telephone().RecordSaveCheck(window, record, how)
                                                  : 0;
}
} // namespace

void SetProcessRecordHook(ProcessRecordHook hook) {
    StartHook = hook;
}

void SetShellOpenHook(ShellOpenHook hook) {
    OpenHook = hook;
}

bool ActionTextFor(HWND window, DataWindowRecord* record, const char* action, std::string* out) {
    // The limit is applied to the finished text, after the answers have gone in, and the result
    // tells only whether the values were accepted, not whether the text was cut.
    const bool placed = SubstituteTextPlaced(window, record, action, PlaceActionValue, out);
    if (out->size() > ActionTextMax)
        out->resize(ActionTextMax);
    return placed;
}

// Puts one entry back to unanswered: its bytes are zeroed, then the types for which zero would be
// a real answer get their missing mark. Single, multi and text values need no mark, as zero bytes
// already mean no code, no bits and an empty string.
void ClearEntryValue(HWND, DataWindowRecord* record, EntryRecord* entry) {
    unsigned char* value = record->lpValues + entry->ValueOffset;
    const int room = EntryValueRoom(*entry);
    // A negative room turned into size_t would become a huge length, hence the test.
    if (room > 0)
        std::memset(value, 0, static_cast<size_t>(room));
    // A filter keeps a truth byte whatever its ValueType says, so a missing mark written over it
    // would be read as a result.
    if (entry->Kind != RecordKindFilter) {
        switch (entry->ValueType) {
        case TypeReal:
            std::memcpy(value, &MissingReal, sizeof(double));
            break;
        case TypeInteger:
            std::memcpy(value, &EmptyValue64, sizeof(int64_t));
            break;
        case TypeVerbatim:
        case TypeDate:
        case TypeTime:
            std::memcpy(value, &EmptyValue32, sizeof(int32_t));
            break;
        default:
            break;
        }
    }
    // Not reached also tells EncodeRecord to leave the entry's columns as the file held them.
    entry->State = StateNotReached;
    record->TypedText[0] = '\0';
}

void ClearRecordValues(HWND window, DataWindowRecord* record) {
    // Stops at the smaller of the two counts, so a walk count larger than the table can't run past
    // pdsAll. Entries beyond the walk keep their values and states.
    for (int i = 0; i < record->WalkCount && i < record->EntryTableCount; ++i)
        ClearEntryValue(window, record, &record->pdsAll[i]);
    record->VerbatimUsed = 0;
    // Comes after the clearing, which would otherwise wipe the values it puts in.
    if (Telephone().SetStartSystemEntries != nullptr)
        Telephone().SetStartSystemEntries(window, record);
    if (record->hwndNameList != nullptr)
        InvalidateRect(record->hwndNameList, nullptr, FALSE);
}

// Prepares for the next record by dropping the values, RecordChanged and the counters. Any save
// check and lock release has to come before it, through EndRecord or LeaveRecordCheck, because
// afterwards nothing shows that there was something to save.
void ResetRecordState(HWND window, DataWindowRecord* record) {
    record->LastAnswerText[0] = '\0';
    record->LastStoredName[0] = '\0';
    ClearHistoryLines(record);
    record->TerminatingEntry = -1;
    record->LineToShow = 0;
    record->RecordOpen = 0;
    record->CurrentListItem = 0;
    record->EndStatus = 0;
    record->RecordChanged = 0;
    record->WalkPosition = 0;
    record->AppointmentMade = 0;
    record->CallHistoryValue = 0;
    // The claims of the record before were given back; this record claims
    // its cells as in progress until it passes its end.
    record->QuotaClaim = 0;
    // The next record takes a start time of its own, and its entries' first
    // showings and its ZZZSEC stamps count from that start, not from the
    // previous record's.
    record->Link.StartTimeTaken = 0;
    record->LastSecondsStamp = SYSTEMTIME{};
    for (int i = 0; i < record->EntryTableCount; ++i)
        record->pdsAll[i].Seconds = -1;
    ClearRecordValues(window, record);
    // The echo line showed an answer of the record before; the start and
    // dialling boxes of the next call come up before any entry is shown.
    StatusPaneSet(record, PaneKeyed, "");
    ShowRecordStatus(window, record);
}

// The result is 0 even when reading or locking fails; callers have to look at RecordOpen, which is
// then 0. Input and test modes only fill the name list here, since StartRecordInput does the
// decoding for a record being resumed.
int OpenCurrentRecord(HWND window, DataWindowRecord* record) {
    record->RecordOpen = 1;
    record->Seed = 0;
    ShowRecordStatus(window, record);
    if (record->InputMode || record->TestMode) {
        NameListCopy(window, record);
    } else if (record->ViewMode || record->UpdateMode || record->VerifyMode) {
        // Decoding writes a single code only when it is valid and adds multi bits to those already
        // there, so leftovers of the previous record would show through without this.
        ClearRecordValues(window, record);
        if (ReadRecord(window, record, FileKindMain) != 0) {
            record->RecordOpen = 0;
            record->CurrentListItem = 0;
        } else {
            DecodeRecord(window, record);
            if (record->VerifyMode) {
                // DecodeRecord has by now copied the stored values to lpVerify, if that buffer
                // exists. The values on screen can therefore be emptied for keying again, and
                // EncodeRecord takes the stored ones back from lpVerify.
                ClearRecordValues(window, record);
                record->MoveReason = 0;
            } else {
                record->MoveReason = 6;
            }
            NameListCopy(window, record);
            // Filters are not decoded from the image, so their results have to be worked out from
            // the values now in place.
            EvaluateEntryRange(window, record, 0, record->WalkCount, 1);
            // The name is matched without regard to case and the first match wins; a name found
            // nowhere leaves CurrentListItem as it was.
            if (record->StartAtEntry[0] != '\0')
                for (int i = 0; i < record->EntryTableCount; ++i)
                    if (_stricmp(record->pdsAll[i].Name, record->StartAtEntry) == 0) {
                        // The entry may have no line of its own: the first
                        // line at or after it.
                        record->CurrentListItem = LineOfIndex(record, i);
                        break;
                    }
            if (record->VerifyMode) {
                // Only verify mode takes its lock here. If that fails the record counts as closed,
                // although the first line is still shown below.
                if (LockCurrentRecord(window, record) != 0) {
                    record->RecordOpen = 0;
                    record->CurrentListItem = 0;
                } else {
                    // Any value but 0 sends the record through the save check on leaving, so a
                    // verified record gets there even when no answer was altered.
                    record->RecordChanged = 2;
                }
            }
        }
    }
    ShowEntry(window, record, record->CurrentListItem < 0 ? 0 : record->CurrentListItem);
    ShowEntryAnswer(window, record);
    return 0;
}

// Expects the image of the record to be in the buffers already, as nothing is read here. It
// decodes the image, searches backwards for the entry where the interview stopped, marks what lies
// before it as answered, evaluates the filters and asks the quotas last, when the answers they
// depend on are in place.
int StartRecordInput(HWND window, DataWindowRecord* record) {
    ClearRecordValues(window, record);
    DecodeRecord(window, record);
    NameListCopy(window, record);
    record->EndStatus = 0;
    const int end = record->Sys.ZZZEND;
    // Decoding brought back the ZZZEND value the record was saved with; it is emptied so that the
    // resumed record doesn't carry an earlier ending along.
    if (end >= 0)
        ClearEntryValue(window, record, &record->pdsAll[end]);
    // The walk never reaches the system entries the record stored its calls,
    // appointment and comment in; they count as set so that every save of
    // the record, whatever ends it, writes them back.
    for (int i = 0; i < record->EntryTableCount; ++i) {
        EntryRecord& entry = record->pdsAll[i];
        if (i != end && entry.FirstSlot >= 0 && entry.State == StateNotReached &&
            SystemEntry(entry) && AskingKind(entry) && !IsEntryEmpty(window, record, &entry))
            entry.State = StateAnswered;
    }
    record->CurrentListItem = 0;
    record->FurthestEntry = 0;
    record->FurthestAnswered = -1;
    // Taken out now because the ZZZLQN value is overwritten with the resume entry's name after the
    // search.
    char lastName[EntryRecordNameSize] = "";
    const int lqn = record->Sys.ZZZLQN;
    if (lqn >= 0 && record->pdsAll[lqn].ValueType == TypeText)
        CopyBounded(lastName, sizeof lastName,
                    reinterpret_cast<const char*>(record->lpValues + record->pdsAll[lqn].ValueOffset));

    // Backwards to the resume entry.
    const int from = end > 0 ? end - 1 : record->WalkCount - 1;
    int resume = -1;
    bool samplePointMet = false;
    for (int i = from; i >= 0; --i) {
        EntryRecord& entry = record->pdsAll[i];
        if (!AskingKind(entry))
            continue;
        const bool empty = IsEntryEmpty(window, record, &entry) != 0;
        // A required entry is marked 1 while empty and 2 once answered; 0 stays 0. Only entries
        // passed on the way back are touched, as the loop stops at the resume entry.
        if (entry.Required != 0)
            entry.Required = empty ? 1 : 2;
        if (samplePointMet) {
            resume = i;
            break;
        }
        // Two things end the search: the name kept in ZZZLQN, even if that entry is empty, or an
        // answered entry that is not a system one. Whichever lies later wins: with "Q3" kept and
        // Q4 answered, Q4 is taken. System entries can hold values without having been asked, so
        // their content proves nothing about progress.
        if ((lastName[0] != '\0' && _stricmp(entry.Name, lastName) == 0) ||
            (!SystemEntry(entry) && !empty)) {
            resume = i;
            break;
        }
        // With nothing answered after it, a sample point stops the search even when it is empty
        // itself, so the interview goes on from there.
        if (entry.Flags & FlagSamplePoint) {
            samplePointMet = true;
            record->FurthestEntry = i;
            resume = i;
            break;
        }
    }
    int target = 0;
    if (resume >= 0) {
        if (lqn >= 0 && record->pdsAll[lqn].ValueType == TypeText) {
            char* text = reinterpret_cast<char*>(record->lpValues + record->pdsAll[lqn].ValueOffset);
            const int width = record->pdsAll[lqn].ResponsesOrWidth;
            // A text value takes its width plus a terminating zero, so the size given is width + 1
            // and a longer name is cut.
            std::snprintf(text, static_cast<size_t>(width) + 1, "%s", record->pdsAll[resume].Name);
            record->pdsAll[lqn].State = StateAnswered;
        }
        // The line after the resume entry's, unless that is the end line.
        const int line = LineOfIndex(record, resume);
        record->CurrentListItem = line + 1 < record->ListItemCount - 1 ? line + 1 : line;
        // Entries left empty on the way count as answered too, so that the walk treats them as
        // passed; filters and variables are left to the evaluation below.
        for (int i = 0; i <= resume; ++i) {
            EntryRecord& entry = record->pdsAll[i];
            if (entry.Kind == RecordKindQuestion || entry.Kind == RecordKindGridElement)
                entry.State = StateAnswered;
        }
        target = resume + 1;
        // Moves on through a run of filters and variables and stops at its last one. With the
        // resume entry at 4, filters at 5 and 6 and a question at 7, target goes from 5 to 6.
        // Testing target + 1 against WalkCount keeps the look-ahead inside the walk.
        while (target + 1 < record->WalkCount &&
               (record->pdsAll[target].Kind == RecordKindFilter ||
                record->pdsAll[target].Kind == RecordKindVariable) &&
               (record->pdsAll[target + 1].Kind == RecordKindFilter ||
                record->pdsAll[target + 1].Kind == RecordKindVariable))
            ++target;
        EvaluateEntryRange(window, record, 0, target, 1);
    }
    // resume is still -1 here when no entry ended the search.
    const int quota =
        record->Input.HasQuotas ? QuotaCheckOnResume(window, record, resume) : QuotaAccepted;
    record->MoveReason = 4;
    if (quota == QuotaNotEligible) {
        // The fixed words and blanks take 16 characters and a 64-bit number at most 20, so 40
        // leaves room to spare beside the quota text.
        char text[40 + sizeof record->Input.OutOfQuotaText];
        std::snprintf(text, sizeof text, "Serial number %lld  %s",
                      static_cast<long long>(record->CurrentRecord.Serial),
                      record->Input.OutOfQuotaText);
        ShowMessageText(window, MsgIneligibleQuota, text, MB_OK | MB_ICONWARNING);
        record->EndStatus = QuotaNotEligible;
        return -1;
    }
    if (quota == QuotaOutOfQuota) {
        record->EndStatus = QuotaOutOfQuota;
        return -1;
    }
    return 0;
}

// Returns 0 when the record may be left and -1 when the operator has to stay. Test mode saves
// nothing and simply drops the change mark.
int EndRecord(HWND window, DataWindowRecord* record, int needsDataFile) {
    if (needsDataFile && !record->DataFileOpen) {
        ShowMessage(window, MsgNeedDataFile, MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (record->TestMode) {
        record->TypedText[0] = '\0';
        record->RecordChanged = 0;
        return 0;
    }
    // Half-finished keying blocks the end once: it is thrown away with a beep, so a second attempt
    // gets past this point.
    if (record->TypedText[0] != '\0' || record->MultiKeying == 1 || record->KeyMode != 0) {
        ErrorBeep();
        record->MultiKeying = 0;
        record->KeyMode = 0;
        record->TypedText[0] = '\0';
        return -1;
    }
    record->MultiKeying = 0;
    record->KeyMode = 0;
    // The answer on the current line is stored before RecordChanged is looked at, since storing it
    // may be what changes the record. The last line is the end line and has no answer.
    if (record->CurrentListItem >= 0 && record->CurrentListItem < record->ListItemCount - 1) {
        record->MoveReason = 3;
        StoreEntryAnswer(window, record, 1);
    }
    // An unchanged record skips the save check, except an open one whose serial numbers come by
    // SerialMethodIssue.
    if (record->RecordChanged == 0 && (!record->RecordOpen || record->Input.SerialMethod != SerialMethodIssue)) {
        ReleaseLock(window, record);
        return 0;
    }
    if (SaveCheck(window, record, 3) <= 0) {
        ReleaseLock(window, record);
        return 0;
    }
    // The save check asked to stay, so the lock is kept and the current entry is drawn again.
    ShowEntry(window, record, record->CurrentListItem);
    ShowEntryAnswer(window, record);
    return -1;
}

// Gives 0 when the record may be left, -1 when the save check holds it back and 1 when the
// operator declines to leave a test. The lock is released only on the way out, not when the record
// stays on screen.
int LeaveRecordCheck(HWND window, DataWindowRecord* record, int how) {
    switch (record->Mode) {
    case ModeVerify:
        if (record->RecordChanged && SaveCheck(window, record, how) > 0)
            return -1;
        ReleaseLock(window, record);
        return 0;
    case ModeUpdate:
        if (record->RecordChanged) {
            if (SaveCheck(window, record, how) > 0)
                return -1;
        } else if (how == 0) {
            // An unchanged record with how at 0 returns ahead of the release, so its lock stays in
            // place.
            return 0;
        }
        ReleaseLock(window, record);
        return 0;
    case ModeView:
        return 0;
    case ModeTest:
        // "No" is the default button, so pressing Enter without reading keeps the test running. A
        // how above 0 leaves without asking.
        if (how <= 0 && ShowMessage(window, MsgEndOfQuestionnaire,
                                    MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDNO)
            return 1;
        return 0;
    case ModeInput:
        // A confirmed appointment sends even an unchanged record through
        // the save check, which keeps it as partial.
        if (record->RecordChanged || record->AppointmentMade ||
            record->CurrentRecord.FileKind == FileKindPartial ||
            record->CurrentRecord.FileKind == FileKindSample) {
            if (SaveCheck(window, record, how) > 0)
                return -1;
        }
        ReleaseLock(window, record);
        return 0;
    default:
        return 0;
    }
}

// Without a text entry for the telephone number the last argument is "0"; with one, it is whatever
// dialling characters remain, possibly none. Serial 1042 at entry Q7 with "+1 (20) 55-7" and name
// "B" gives "ProcessRecordB.exe 1042 Q7 +120557".
std::string ProcessRecordCommandLine(const DataWindowRecord* record, const char* name) {
    std::string telephone = "0";
    const int telnum = record->Sys.Telnum[0];
    if (telnum >= 0 && record->pdsAll[telnum].ValueType == TypeText) {
        telephone.clear();
        // Only dialling characters reach the command line.
        for (const char* c = reinterpret_cast<const char*>(record->lpValues +
                                                           record->pdsAll[telnum].ValueOffset);
             *c != '\0'; ++c)
            if ((*c >= '0' && *c <= '9') || *c == '+' || *c == '#' || *c == '*')
                telephone += *c;
    }
    // An index outside the table gives an empty name instead of a read outside pdsAll.
    const char* entry = record->CurrentEntry >= 0 && record->CurrentEntry < record->EntryTableCount
                            ? record->pdsAll[record->CurrentEntry].Name
                            : "";
    char serial[32];
    std::snprintf(serial, sizeof serial, "%lld", static_cast<long long>(record->CurrentRecord.Serial));
    return std::string("ProcessRecord") + name + ".exe " + serial + " " + entry + " " + telephone;
}

// Name "A" with an action text goes to the shell; any other name, or "A" without a text, starts a
// program from the project folder. Both report a failure with -1, but only the program is waited
// for.
int RunProcessRecord(HWND window, DataWindowRecord* record, const char* name) {
    const char* action = TheState->Control.ActionA;
    if (std::strcmp(name, "A") == 0 && action[0] != '\0') {
        std::string target;
        if (!ActionTextFor(window, record, action, &target)) {
            HostMessageBox(window, target.c_str(), "Unable to run", MB_OK | MB_ICONWARNING);
            return -1;
        }
        // The hook comes after the substitution, so a test sees the finished text and also the
        // refusals.
        if (OpenHook != nullptr)
            return OpenHook(target.c_str());
        // ShellExecuteA returns a number dressed up as a handle: above 32 means success, anything
        // else is an error code.
        const auto opened = reinterpret_cast<INT_PTR>(
            ShellExecuteA(window, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (opened <= 32) {
            ShowSystemMessage(window, "ProcessRecord");
            HostMessageBox(window, target.c_str(), "Unable to run", MB_OK | MB_ICONWARNING);
            return -1;
        }
        return 0;
    }
    const std::string program = std::string("ProcessRecord") + name;
    char path[PathBufferSize];
    MakePath(path, sizeof path, record->ProjectFolder, program.c_str(), "exe");
    // Kept in a string of its own because CreateProcessA takes a writable pointer to the command
    // line.
    std::string command = ProcessRecordCommandLine(record, name);
    if (StartHook != nullptr)
        return StartHook(path, command.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The full path is passed separately, so the first word of the command line has no say in
    // which program runs. The project folder becomes its working directory.
    if (!CreateProcessA(path, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        record->ProjectFolder, &startup, &process)) {
        ShowSystemMessage(window, "ProcessRecord");
        HostMessageBox(window, program.c_str(), "Unable to run", MB_OK | MB_ICONWARNING);
        return -1;
    }
    // Blocks the calling thread until the program ends. Its exit code is not read, so 0 means only
    // that it was started and has finished.
    WaitForSingleObject(process.hProcess, INFINITE);
    // Both handles belong to the caller after a successful start and would leak if only the
    // process were closed.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
