// Quota checks and claims of the current record.  Every change of the lines
// is a read-modify-write under the quota file's lock; the lock is given up
// while the operator is asked whether to complete an interview that is out
// of quota, and the lines are read afresh after the answer.
#include "dataentry/QuotaChecks.h"

#include <cstdio>

#include "core/MessageBox.h"
#include "core/Messages.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/TelephoneServices.h"
#include "project/QuotaLine.h"

namespace {
constexpr int ClaimMax = 100;

// On true the lock is held and the lines are loaded, so the caller must finish with
// WriteAndUnlock. On false no lock is left behind: a failed read gives it up first.
bool LockAndRead(HWND owner, InputSettingsRecord* input) {
    TelephoneServices& t = Telephone();
    if (!t.QuotaFileLock || !t.QuotaFileRead || t.QuotaFileLock(owner, input) != 0)
        return false;
    if (t.QuotaFileRead(owner, input, 0) != 0) {
        t.QuotaFileUnlock(owner, input);
        return false;
    }
    return true;
}

// Writes when asked, drops the lines and unlocks.
void WriteAndUnlock(HWND owner, InputSettingsRecord* input, bool write) {
    TelephoneServices& t = Telephone();
    if (write && input->QuotaLines != nullptr)
        t.QuotaFileWrite(owner, input);
    // Pointers and references to the lines are dead after this, so callers fetch them again once
    // they have read the file anew.
    QuotaLinesFree(input);
    t.QuotaFileUnlock(owner, input);
}

// The first single-coded entry up to lastIndex with the line's entry.
const EntryRecord* QuotaEntry(DataWindowRecord* record, int directory, int lastIndex) {
    const int last = lastIndex < record->EntryTableCount ? lastIndex : record->EntryTableCount - 1;
    for (int i = 0; i <= last; ++i) {
        const EntryRecord& e = record->pdsAll[i];
        // The search follows pdsAll, the order of presentation, so an entry placed after lastIndex
        // is not found yet.
        if (e.DirectoryIndex == directory && e.ValueType == TypeSingle &&
            e.Kind != RecordKindFilter)
            return &e;
    }
    return nullptr;
}

// The record's code for the line: 0 when its entry (put in *entry) is
// unanswered, -1 when no entry up to lastIndex is the line's.
int RecordCodeFor(DataWindowRecord* record, const QuotaLine& line, int lastIndex,
                  const EntryRecord** entry) {
    *entry = lastIndex < 0 ? nullptr : QuotaEntry(record, line.Entry, lastIndex);
    // The two results steer the callers differently: -1 makes them pass over the line, while 0
    // ends the check as not eligible.
    if (*entry == nullptr)
        return -1;
    return EntryHasValue(**entry) ? ValueCode(record, **entry) : 0;
}

// Gives each claim back to its line in memory.
void ReleaseInMemory(HWND owner, InputSettingsRecord* input) {
    QuotaLine* lines = QuotaLinesOf(input);
    if (lines == nullptr) {
        ShowMessageText(owner, MsgOutOfMemory, "Quota line details", MB_OK | MB_ICONWARNING);
    } else {
        for (int i = 0; i < input->QuotaLineCount; ++i) {
            QuotaLine& line = lines[i];
            if (line.State == QuotaOff || line.State == QuotaNone)
                continue;
            for (int c = 0; c < input->QuotaClaimCount && c < ClaimMax; ++c) {
                // A claim is matched by entry and code, not by line number, so it finds its line
                // even if the lines have moved since the claim was made.
                if (input->QuotaClaimEntry[c] != line.Entry ||
                    input->QuotaClaimCode[c] != line.Code)
                    continue;
                // Mirrors the claiming in QuotaCheck: kind 1 was counted in Progress, other kinds
                // in Finished. The test below keeps a count from going under zero.
                int32_t& count = input->QuotaClaimKind[c] == 1 ? line.Progress : line.Finished;
                if (count > 0)
                    --count;
            }
        }
    }
    input->QuotaClaimCount = 0;
}
// Gives back the claims the record holds; true when the lines changed.
bool ReleaseHeld(HWND owner, InputSettingsRecord* input) {
    // False lets the caller leave the file unwritten when there was nothing to give back.
    if (input->QuotaClaimCount <= 0)
        return false;
    ReleaseInMemory(owner, input);
    return true;
}
} // namespace

int SetQuotaFailEntry(HWND, DataWindowRecord* record, const char* name, int code,
                      const char* text) {
    char* out = record->Input.OutOfQuotaText;
    const int size = static_cast<int>(sizeof record->Input.OutOfQuotaText);
    // A code of 0 stands for an unanswered entry and gives "Q1 is empty"; code 2 gives "Q1/2"
    // followed by the line's text. Longer texts are cut to the buffer by snprintf.
    if (code <= 0)
        std::snprintf(out, static_cast<size_t>(size), "%s is empty", name);
    else
        std::snprintf(out, static_cast<size_t>(size), "%s/%d  %s", name, code, text ? text : "");
    const int index = record->Sys.ZZZQFE;
    if (index >= 0 && index < record->EntryTableCount && record->lpValues != nullptr) {
        EntryRecord& entry = record->pdsAll[index];
        // The entry gets the bare name; code and text go to OutOfQuotaText alone.
        SetValueText(record, entry, name);
        entry.State = StateAnswered;
    }
    return 0;
}

// With updateFile set, the lines are read under the lock, changed, written and freed. Without it,
// only the lines already in memory change, and they stay loaded for the caller.
int ReleaseQuotaClaims(HWND owner, DataWindowRecord* record, int updateFile) {
    InputSettingsRecord* input = &record->Input;
    if (!input->HasQuotas || input->QuotaClaimCount <= 0)
        return 0;
    TelephoneServices& t = Telephone();
    bool locked = false, read = false;
    if (updateFile && t.QuotaFileLock && t.QuotaFileLock(owner, input) == 0) {
        locked = true;
        read = t.QuotaFileRead(owner, input, 0) == 0;
    }
    ReleaseInMemory(owner, input);
    if (updateFile) {
        // Written only after a good read, so lines that did not come from the file under this lock
        // cannot replace its counts.
        if (read)
            t.QuotaFileWrite(owner, input);
        QuotaLinesFree(input);
        if (locked)
            t.QuotaFileUnlock(owner, input);
    }
    return 0;
}

// Walks the lines in order until one refuses. A matching line that accepts is claimed at once, and
// a refusal by a later line gives the claims back through ReleaseInMemory. The lock is held
// throughout, except while the operator is asked.
int QuotaCheck(HWND owner, DataWindowRecord* record, int claimKind, int lastIndex) {
    InputSettingsRecord* input = &record->Input;
    if (!input->HasQuotas)
        return QuotaAccepted;
    input->OutOfQuotaText[0] = '\0';
    // Without the lock or the lines the interview goes on as accepted, and claims already held
    // stay as they are.
    if (!LockAndRead(owner, input))
        return QuotaAccepted;
    // The kind only rises here: once it is 2, a later call with 1 still claims as 2.
    if (claimKind > record->QuotaClaim)
        record->QuotaClaim = claimKind;
    // Earlier claims go back before the lines are judged, or a record checked twice would be
    // counted twice.
    bool write = ReleaseHeld(owner, input);
    int result = QuotaAccepted;
    bool locked = true;
    for (int i = 0; i < input->QuotaLineCount && result == QuotaAccepted; ++i) {
        QuotaLine* line = &QuotaLinesOf(input)[i];
        const EntryRecord* entry = nullptr;
        const int code =
            line->State == QuotaOff ? -1 : RecordCodeFor(record, *line, lastIndex, &entry);
        if (code < 0)
            continue;
        // The line's entry was presented but has no answer, so the line cannot be judged and the
        // check stops here.
        if (code == 0) {
            SetQuotaFailEntry(owner, record, entry->Name, 0, nullptr);
            ReleaseInMemory(owner, input);
            write = true;
            result = QuotaNotEligible;
            break;
        }
        // Each line stands for one code: an answer of 2 passes over the line for code 1.
        if (code != line->Code)
            continue;
        if (line->State == QuotaNone) {
            result = QuotaNotEligible;
        } else if (line->State == QuotaTarget) {
            if (line->Wanted <= 0) {
                result = QuotaNotEligible;
            } else if (QuotaExpectedTotal(*line) >= line->Wanted) {
                // Below kind 2 a full line refuses at once; from kind 2 on, the operator may still
                // let the interview complete.
                if (record->QuotaClaim < 2) {
                    result = QuotaOutOfQuota;
                } else {
                    // Ask with the file free for the other stations.
                    SetQuotaFailEntry(owner, record, line->EntryName, line->Code, line->Text);
                    // Writes the claims made so far before the lock is given up, and frees the
                    // lines, so the fail text above has to be set first. Clearing write then
                    // avoids a second write unless something changes again.
                    WriteAndUnlock(owner, input, write);
                    write = false;
                    const int answer =
                        ShowMessage(owner, MsgCompleteOutOfQuota, MB_YESNO | MB_ICONQUESTION);
                    locked = LockAndRead(owner, input);
                    // With locked false, the closing WriteAndUnlock is skipped, as there is no
                    // lock to give up.
                    if (!locked)
                        break;
                    if (answer == IDNO)
                        result = QuotaOutOfQuota;
                    // Another station may have changed the file during the question, so the index
                    // is tested against the new count before the pointer is fetched again.
                    if (i >= input->QuotaLineCount)
                        break;
                    line = &QuotaLinesOf(input)[i];
                }
            }
        }
        // Also reached after the operator agreed to go on, so a count can pass the wanted number.
        if (result == QuotaAccepted) {
            if (!record->TestMode && record->QuotaClaim > 0 && input->QuotaClaimCount < ClaimMax) {
                (record->QuotaClaim == 1 ? line->Progress : line->Finished) += 1;
                // Kind, entry and code are what ReleaseInMemory needs to find this count again.
                const int c = input->QuotaClaimCount++;
                input->QuotaClaimKind[c] = record->QuotaClaim;
                input->QuotaClaimEntry[c] = line->Entry;
                input->QuotaClaimCode[c] = line->Code;
                write = true;
            }
        } else {
            // Done while line is still valid; giving claims back does not lower this count.
            if (!record->TestMode)
                ++line->Rejected;
            SetQuotaFailEntry(owner, record, line->EntryName, line->Code, line->Text);
            ReleaseInMemory(owner, input);
            write = true;
        }
    }
    if (locked)
        WriteAndUnlock(owner, input, write);
    if (result > QuotaAccepted) {
        // An end status above 1 that is already set is kept.
        if (record->EndStatus <= 1)
            record->EndStatus = result;
        record->LineBeforeEnd = record->CurrentListItem - 1;
    }
    return result;
}

// Judges the lines as QuotaCheck does but makes no new claims, counts no rejection and leaves
// EndStatus alone. Held claims are given back even when lastIndex is negative and no line is
// looked at.
int QuotaCheckOnResume(HWND owner, DataWindowRecord* record, int lastIndex) {
    InputSettingsRecord* input = &record->Input;
    if (!input->HasQuotas)
        return QuotaAccepted;
    input->OutOfQuotaText[0] = '\0';
    if (!LockAndRead(owner, input))
        return QuotaAccepted;
    bool write = ReleaseHeld(owner, input);
    int result = QuotaAccepted;
    bool locked = true;
    for (int i = 0; i < input->QuotaLineCount && result == QuotaAccepted && lastIndex >= 0; ++i) {
        const QuotaLine& line = QuotaLinesOf(input)[i];
        const EntryRecord* entry = nullptr;
        const int code =
            line.State == QuotaOff ? -1 : RecordCodeFor(record, line, lastIndex, &entry);
        if (code < 0)
            continue;
        if (code == 0) {
            SetQuotaFailEntry(owner, record, entry->Name, 0, nullptr);
            result = QuotaNotEligible;
            break;
        }
        if (code != line.Code)
            continue;
        if (line.State == QuotaNone || (line.State == QuotaTarget && line.Wanted <= 0)) {
            result = QuotaNotEligible;
        } else if (line.State == QuotaTarget && QuotaExpectedTotal(line) >= line.Wanted) {
            // Ask with the file free for the other stations.
            SetQuotaFailEntry(owner, record, line.EntryName, line.Code, line.Text);
            WriteAndUnlock(owner, input, write);
            write = false;
            const int answer =
                ShowMessage(owner, MsgCompleteOutOfQuota, MB_YESNO | MB_ICONQUESTION);
            if (answer == IDNO)
                result = QuotaOutOfQuota;
            locked = LockAndRead(owner, input);
            if (!locked)
                break;
            // The reference to the line died with the old lines. Going round again tests the new
            // count and the answer before another line is fetched.
            continue;
        }
        // Only the not-eligible case gets here; the out-of-quota branch set its text before
        // asking.
        if (result > QuotaAccepted)
            SetQuotaFailEntry(owner, record, line.EntryName, line.Code, line.Text);
    }
    if (locked)
        WriteAndUnlock(owner, input, write);
    return result;
}
