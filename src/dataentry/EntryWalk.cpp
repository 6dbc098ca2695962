// The routing walk over the entries in presentation order, and the system
// entries it fills.
#include "dataentry/EntryWalk.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/Conditions.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/QuotaChecks.h"
#include "dataentry/RecordClock.h"

namespace {
// These warnings ask for no choice: WalkFilter and ComputeVariable ignore the box's result and
// carry on with a fallback value.
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;
constexpr int ReasonBackwards = 1;
constexpr int ReasonForwards = 2;
constexpr int ReasonJump = 3;
constexpr int ReasonCompleted = 4;
constexpr int ReasonEvaluate = 6;
// Below this size a double still holds the added 0.5 used for rounding exactly, and the cast to
// int64_t cannot overflow.
constexpr double IntegerLimit = 1e15;

// Compares just the length of the prefix and ignores case, so "zzzend2" also counts as starting
// with "ZZZEND".
bool StartsWith(const char* name, const char* prefix) {
    return _strnicmp(name, prefix, std::strlen(prefix)) == 0;
}

// Tells whether a move may slide past a target that has nothing to show. Backwards, jump and
// evaluate give false: backwards is redirected separately, and the other two let the walk finish
// at the target.
bool MovesOn(int reason) {
    return reason == 0 || reason == ReasonForwards || reason == ReasonCompleted || reason == 5;
}

// The line after the last entry.
int EndLine(const DataWindowRecord* record) {
    // With 12 list items the result is 11, the number of the last line. With no list items the
    // entry scope serves as the line number.
    return record->ListItemCount > 0 ? record->ListItemCount - 1 : EngineScope(record);
}

// Raises StatesChanged when the state really changes and the old or the new state lies in 1 to 3.
// The flag is never cleared here. Code that assigns entry.State directly bypasses this mark.
void SetState(DataWindowRecord* record, EntryRecord& entry, int state) {
    const bool counted = (entry.State >= 1 && entry.State <= 3) || (state >= 1 && state <= 3);
    if (entry.State != state && counted)
        record->StatesChanged = 1;
    entry.State = static_cast<int16_t>(state);
}

// The walk reached the entry it was asked to show, which is not to be
// shown: the move goes on to the line before or after that entry's line.
int Redirect(DataWindowRecord* record, int d, int step) {
    record->LineToShow = LineOfIndex(record, d) + step;
    return 1;
}

// Turns whatever move was under way into a forward one that shows this entry, so a jump or a
// completion does not get past it.
int StopUnanswered(DataWindowRecord* record, int index) {
    record->LineToShow = LineOfIndex(record, index);
    record->WalkPosition = index;
    record->MoveReason = ReasonForwards;
    return 2;
}

// The record ends at this entry: ZZZEND, when it follows, takes the end
// status and the move goes to the first line after it.
int StopEnding(DataWindowRecord* record, int index) {
    // These two values hold when no ZZZEND entry lies at or after index; the block below replaces
    // them when one does.
    record->WalkPosition = EngineScope(record);
    record->LineToShow = EndLine(record);
    const int end = record->Sys.ZZZEND;
    // A missing ZZZEND has a negative index and fails the first test, since index is never
    // negative here. When the entry is itself ZZZEND, the test still passes.
    if (end >= index && end < record->EntryTableCount) {
        EntryRecord& entry = record->pdsAll[end];
        if (entry.ValueType == TypeInteger)
            SetValueInteger(record, entry, record->EndStatus);
        else
            SetValueCode(record, entry, record->EndStatus);
        // The status is written straight from EndStatus, without SetSystemEntries, which would
        // turn a status such as 3 into 1. Callers must therefore have EndStatus settled before
        // they come here.
        SetState(record, entry, StateAnswered);
        record->WalkPosition = end + 1;
        record->LineToShow = LineOfIndex(record, end + 1);
    }
    record->MoveReason = ReasonCompleted;
    return 1;
}

// The filter list of a question or variable: QT entries must have passed,
// QF entries failed.
bool FiltersPass(DataWindowRecord* record, const ElementDefinition* element) {
    // An entry without an element has no filter list and counts as passing.
    if (element == nullptr)
        return true;
    for (const FilterListItem& item : element->Filters) {
        // Items of another kind, and names not found in the table, put no condition on the entry.
        if (item.Kind[0] != 'Q')
            continue;
        const int pos = EngineFindEntry(record, item.Name);
        if (pos < 0)
            continue;
        // Reads the first byte of the filter's stored value, so the filter must have been
        // evaluated earlier in the walk for the answer to be current.
        const bool passed = EntryValueAt(record, record->pdsAll[pos])[0] != 0;
        // A filter that passed gives true, which satisfies QT and fails QF; a failed one does the
        // reverse. The first unmet item settles the result.
        if (passed != (item.Kind[1] == 'T'))
            return false;
    }
    return true;
}

const ElementDefinition* ElementOf(DataWindowRecord* record, const EntryDefinition& def,
                                   const EntryRecord& entry) {
    // A negative element number becomes a huge size_t and fails the range check, so it gives
    // nullptr just as a number past the end does. The pointer refers into def.Elements and must
    // not outlive it.
    const size_t k = static_cast<size_t>(EngineElement(record, entry));
    return k < def.Elements.size() ? &def.Elements[k] : nullptr;
}

bool EntryMode(const DataWindowRecord* record) {
    return record->InputMode || record->TestMode;
}

// ---- Filters -------------------------------------------------------------------
// Returns -1 to go on, else the walk's result.
int WalkFilter(HWND owner, DataWindowRecord* record, int d, bool atTarget) {
    EntryRecord& entry = record->pdsAll[d];
    // Going back onto a filter leaves its stored value and state untouched, since the redirect
    // comes before the evaluation.
    if (atTarget && record->MoveReason == ReasonBackwards)
        return Redirect(record, d, -1);
    entry.State = StateComputed;
    const EntryDefinition& def = EngineDefinition(owner, record, entry);
    char condition[2049];
    // The evaluated text is cut at 2048 characters, and lstrcpynA adds the closing null.
    lstrcpynA(condition, def.Condition.c_str(), sizeof condition);
    // An unreadable definition makes the filter fail without a message; a negative result from the
    // evaluation also makes it fail, but is reported first.
    int passed = def.Readable ? EvaluateCondition(owner, record, condition, 0) : 0;
    if (passed < 0) {
        ShowMessageText(owner, MsgDefinitionFaulty, def.Condition.c_str(), WarningBox);
        passed = 0;
    }
    SetValueCode(record, entry, passed);
    lstrcpynA(record->LastCondition, def.Condition.c_str(), sizeof record->LastCondition);
    // The reason is read before the hold below can change it to backwards.
    const int reason = record->MoveReason;
    // The hold applies when the filter is true, and not for reason 0, although MovesOn accepts
    // that reason.
    if ((reason == ReasonForwards || reason == ReasonCompleted || reason == 5) &&
        entry.LocatedResponses && passed) {
        char text[701];
        SubstituteText(owner, record, def.FilterText.c_str(), 0, text, sizeof text);
        const std::string box = std::string(entry.Name) + ". " + text;
        int answer = HostMessageBox(owner, box.c_str(), "TAVIR - hold input",
                                    MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON2);
        // The second question comes only after OK and replaces the answer. Passing the hold thus
        // takes OK and then Yes, while Cancel or No leads back; both boxes have the refusing
        // button as default.
        if (answer == IDOK)
            answer = HostMessageBox(owner, "Ignore warning of faulty data?",
                                    "TAVIR - hold input - second notice",
                                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        if (answer == IDCANCEL || answer == IDNO) {
            // Back to the line before the filter's place in the list.
            const int line = LineOfIndex(record, d) - 1;
            record->LineToShow = line > 0 ? line : 0;
            // The move becomes a backward one, so that the line before the filter is approached
            // from behind.
            record->MoveReason = ReasonBackwards;
            return 1;
        }
    }
    if (atTarget && MovesOn(reason))
        return Redirect(record, d, 1);
    return -1;
}

// ---- Variables -----------------------------------------------------------------
void ComputeVariable(HWND owner, DataWindowRecord* record, EntryRecord& entry) {
    const EntryDefinition& def = EngineDefinition(owner, record, entry);
    // A failed filter does not leave the old value standing: the coded types end up without a code
    // and the numeric ones get a fixed substitute.
    const bool pass = FiltersPass(record, ElementOf(record, def, entry));
    char text[2049];
    switch (entry.ValueType) {
    case TypeSingle: {
        // Code 0 means that no response applied. The first response whose condition gives 1 wins,
        // and its code is its position plus one, so a match on the third response stores 3.
        int code = 0;
        for (size_t c = 0; pass && c < def.Responses.size(); ++c) {
            lstrcpynA(text, def.Responses[c].Condition.c_str(), sizeof text);
            const int r = EvaluateCondition(owner, record, text, def.OptionI);
            if (r < 0) {
                ShowMessageText(owner, MsgVariableResponseFaulty,
                                def.Responses[c].Condition.c_str(), WarningBox);
                // One faulty condition drops the whole result, since the responses after it can no
                // longer be ranked.
                code = 0;
                break;
            }
            if (r == 1) {
                code = static_cast<int>(c) + 1;
                break;
            }
        }
        SetValueCode(record, entry, code);
        break;
    }
    case TypeMulti:
        // Codes are added one by one below, so those of an earlier evaluation must go first.
        ClearValue(record, entry);
        for (size_t c = 0; pass && c < def.Responses.size(); ++c) {
            lstrcpynA(text, def.Responses[c].Condition.c_str(), sizeof text);
            const int r = EvaluateCondition(owner, record, text, def.OptionI);
            if (r < 0) {
                ShowMessageText(owner, MsgVariableResponseFaulty,
                                def.Responses[c].Condition.c_str(), WarningBox);
                // Unlike the single-coded case, the codes chosen before the faulty condition
                // remain.
                break;
            }
            if (r == 1) {
                SetValueCodeChosen(record, entry, static_cast<int>(c) + 1, true);
                // WalkVariable sets RestFlag to 1 before the computation; one chosen response is
                // enough to clear it.
                record->RestFlag = 0;
            }
        }
        break;
    case TypeReal:
    case TypeInteger: {
        double v;
        if (!pass) {
            // A filtered number is stored as missing or as 0, depending on the switch, and
            // LastCondition says FILTERED in place of the formula.
            v = SwitchNoValueMissing() ? MissingReal : 0;
            lstrcpynA(record->LastCondition, "FILTERED", sizeof record->LastCondition);
        } else {
            lstrcpynA(text, def.Formula.c_str(), sizeof text);
            v = EvaluateExpression(owner, record, text, def.OptionZ ? 0 : MissingReal);
            lstrcpynA(record->LastCondition, def.Formula.c_str(), sizeof record->LastCondition);
        }
        if (entry.ValueType == TypeReal) {
            SetValueReal(record, entry, v);
        } else if (v == MissingReal || std::fabs(v) >= IntegerLimit) {
            // A missing result, or one of 1e15 and more in size, is stored as empty, because the
            // rounding and the cast below need a bounded value.
            SetValueInteger(record, entry, EmptyValue64);
        } else {
            // Rounds halves away from zero by working on the absolute value: -2.5 becomes 2.5,
            // then 3, and is stored as -3. Flooring -2.5 + 0.5 directly would give -2.
            const double rounded = std::floor(std::fabs(v) + 0.5);
            SetValueInteger(record, entry, static_cast<int64_t>(v < 0 ? -rounded : rounded));
        }
        break;
    }
    default:
        break;
    }
}

int WalkVariable(HWND owner, DataWindowRecord* record, int d, bool atTarget, int live) {
    EntryRecord& entry = record->pdsAll[d];
    if (atTarget && record->MoveReason == ReasonBackwards)
        return Redirect(record, d, -1);
    entry.State = StateComputed;
    // Must come before ComputeVariable, which clears the flag when a multi-coded variable gets a
    // code.
    record->RestFlag = 1;
    ComputeVariable(owner, record, entry);
    // The check follows the computation, so that the quota sees the new value of the variable.
    if (live && record->Input.HasQuotas && (entry.Flags & FlagQuota) && EntryMode(record)) {
        int result = QuotaAccepted;
        // The walk runs a check here when the table has no system entry for it: kind 1 at the last
        // quota entry without a ZZZQCP, otherwise kind 0 without a ZZZQCC. Where those entries
        // exist, SetSystemEntries runs the check on reaching them.
        if (d == record->Sys.LastQuotaEntry && record->Sys.ZZZQCP < 0)
            result = QuotaCheck(owner, record, 1, d);
        else if (record->Sys.ZZZQCC < 0)
            result = QuotaCheck(owner, record, 0, d);
        if (result > QuotaAccepted)
            return StopEnding(record, d);
    }
    if (atTarget && MovesOn(record->MoveReason))
        return Redirect(record, d, 1);
    return -1;
}

// ---- System entries in a live walk ------------------------------------------------
int WalkSystemEntry(HWND owner, DataWindowRecord* record, int d, bool atTarget) {
    EntryRecord& entry = record->pdsAll[d];
    const bool backwards = record->MoveReason == ReasonBackwards;
    if (EntryMode(record)) {
        if (atTarget && backwards) {
            // Stepping back over ZZZEND takes the end status back, so the record counts as open
            // again.
            if (d == record->Sys.ZZZEND)
                record->EndStatus = 0;
            return Redirect(record, d, -1);
        }
        // Only the ZZZQC entries can return more than 1, so a system entry of another kind does
        // not end the record here.
        if (SetSystemEntries(owner, record, d) > 1)
            return StopEnding(record, d);
        if (atTarget && MovesOn(record->MoveReason))
            return Redirect(record, d, 1);
    } else if (record->VerifyMode) {
        if (atTarget && backwards)
            return Redirect(record, d, -1);
        // A mere evaluation must not stamp the record with the verifying user.
        if (record->MoveReason == ReasonEvaluate)
            return -1;
        // Takes a comparison and a writer, so that the text and the number entry share one rule:
        // the state is set in any case, but values are written and the record marked only when the
        // stamp differs.
        auto stamp = [&](auto differs, auto write) {
            SetState(record, entry, StateAnswered);
            if (!differs())
                return;
            // A non-zero mark already there is kept and not replaced by 2.
            if (record->RecordChanged == 0)
                record->RecordChanged = 2;
            write(record->lpValues);
            // The stamp goes into both value sets, so it does not itself become a difference
            // between them.
            if (record->lpVerify)
                write(record->lpVerify);
        };
        if (d == record->Sys.ZZZUNV && entry.ValueType == TypeText) {
            const char* user = TheGlobal->UserName;
            stamp([&] { return std::strcmp(ValueText(record, entry), user) != 0; },
                  [&](unsigned char* values) {
                      // The count given to lstrcpynA includes the closing null, so up to CodeWidth
                      // characters are kept and the entry needs CodeWidth + 1 bytes.
                      lstrcpynA(reinterpret_cast<char*>(values + entry.ValueOffset), user,
                                entry.CodeWidth + 1);
                  });
        } else if (d == record->Sys.ZZZUSV && entry.ValueType == TypeInteger) {
            const int64_t number = TheGlobal->UserNumber;
            stamp([&] { return ValueInteger(record, entry) != number; },
                  [&](unsigned char* values) {
                      // Copied as eight raw bytes, since ValueOffset need not be aligned for an
                      // int64_t.
                      std::memcpy(values + entry.ValueOffset, &number, sizeof number);
                  });
        }
    }
    return -1;
}

// The code of a terminating response in the answer (routing mode 1 or 2),
// 0 when none.
int TerminatingCode(HWND owner, DataWindowRecord* record, const EntryRecord& entry, int* mode) {
    *mode = 0;
    // A multi-coded answer is represented by its lowest chosen code, at which the loop stops.
    int code = 0;
    if (entry.ValueType == TypeSingle)
        code = ValueCode(record, entry);
    else if (entry.ValueType == TypeMulti)
        for (int c = 1; c <= entry.ResponsesOrWidth && code == 0; ++c)
            if (ValueCodeChosen(record, entry, c))
                code = c;
    if (code <= 0)
        return 0;
    const EntryDefinition& def = EngineDefinition(owner, record, entry);
    // Codes count from 1 and Responses from 0. A stored code beyond the list has no routing and
    // does not terminate.
    if (code > static_cast<int>(def.Responses.size()))
        return 0;
    const int routing = def.Responses[static_cast<size_t>(code - 1)].RoutingMode;
    if (routing != 1 && routing != 2)
        return 0;
    *mode = routing;
    return code;
}

// ---- Questions and grid elements ----------------------------------------------------
// Returns -1 to go on, -2 to go on past an unanswered entry (evaluate only),
// else the walk's result.
int WalkQuestion(HWND owner, DataWindowRecord* record, int d, int target) {
    EntryRecord& entry = record->pdsAll[d];
    const bool atTarget = d == target;
    const int reason = record->MoveReason;
    const bool backwards = reason == ReasonBackwards;
    const bool verbatim = entry.ValueType == TypeVerbatim;
    // Verbatim entries are passed over in verify mode. Only an evaluation that ends on one goes on
    // to the code below.
    if (record->VerifyMode && verbatim) {
        if (atTarget && backwards)
            return Redirect(record, d, -1);
        entry.State = StateComputed;
        if (atTarget && reason != ReasonEvaluate)
            return Redirect(record, d, 1);
        if (!atTarget)
            return -1;
    }
    // A backward move does not rest on an entry whose state is below answered; it goes on to the
    // line before.
    if (atTarget && backwards && entry.State < StateAnswered)
        return Redirect(record, d, -1);

    const EntryDefinition& def = EngineDefinition(owner, record, entry);
    const ElementDefinition* element = ElementOf(record, def, entry);
    // OptionD hides the entry in input, verify and test mode alone, whereas a failing filter list
    // hides it in every mode.
    const bool skip = ((record->InputMode || record->VerifyMode || record->TestMode) && element &&
                       element->OptionD) ||
                      !FiltersPass(record, element);
    // The answer may still change while the entry is shown, so the check is only noted here.
    // EvaluateEntryRange runs it once a live walk heads for a later entry.
    if (record->Input.HasQuotas && (entry.Flags & FlagQuota) && EntryMode(record) &&
        ((d == record->Sys.LastQuotaEntry && record->Sys.ZZZQCP < 0) || record->Sys.ZZZQCC < 0))
        record->PendingQuotaCheck = d;
    if (skip) {
        // An entry that had an answer is skipped as holding, so that it becomes answered again
        // when its filters next pass. The entry named Encrypt_Key keeps its state.
        if (entry.State >= StateSkippedHolding) {
            if (std::strcmp(entry.Name, "Encrypt_Key") != 0)
                SetState(record, entry, StateSkippedHolding);
        } else {
            SetState(record, entry, StateSkipped);
        }
        if (atTarget && reason != ReasonEvaluate)
            return Redirect(record, d, backwards ? -1 : 1);
        return -1;
    }
    // In these modes the values come from an existing record, so an entry not yet reached counts
    // as answered. The direct assignment leaves StatesChanged alone.
    if (entry.State == StateNotReached &&
        (record->ViewMode || record->UpdateMode || record->BulkUpdate))
        entry.State = StateAnswered;
    // Completing a viewed or updated record stops at the first empty entry before the target.
    // System entries may stay empty.
    if ((record->ViewMode || record->UpdateMode) && reason == ReasonCompleted && d < target &&
        !StartsWith(entry.Name, "ZZZ") && IsEntryEmpty(owner, record, &entry)) {
        ErrorBeep();
        return StopUnanswered(record, d);
    }
    // Relies on the holding and answered states ranking above the other states. An entry skipped
    // while holding an answer becomes answered again here.
    if (entry.State >= StateSkippedHolding) {
        SetState(record, entry, StateAnswered);
        // A terminating response takes effect when the walk passes the entry, not while the entry
        // is the target and can still be changed.
        if (d < target && EntryMode(record)) {
            int mode = 0;
            const int code = TerminatingCode(owner, record, entry, &mode);
            if (code > 0) {
                char text[600];
                ResponseTextOrLink(owner, record, &entry, code, text, sizeof text);
                SetQuotaFailEntry(owner, record, entry.Name, code, text);
                // Only mode 2 is remembered, so that the end can be taken back if the answer is
                // changed later.
                if (mode == 2)
                    record->TerminatingEntry = d;
                ReleaseQuotaClaims(owner, record, 1);
                record->EndStatus = mode == 1 ? 1 : 3;
                record->LineBeforeEnd = record->CurrentListItem - 1;
                // Later answers are kept as holding and return when the routing reaches them
                // again. This loop must run before StopEnding, because it would otherwise undo the
                // answered state given to ZZZEND.
                for (int later = d + 1; later < record->EntryTableCount; ++later)
                    if (record->pdsAll[later].State == StateAnswered)
                        SetState(record, record->pdsAll[later], StateSkippedHolding);
                return StopEnding(record, d);
            }
            // The entry that ended the record no longer holds a terminating response. Status 3 is
            // withdrawn; another status stays.
            if (d == record->TerminatingEntry) {
                record->TerminatingEntry = -1;
                if (record->EndStatus == 3)
                    record->EndStatus = 0;
            }
        }
    } else if (d < target) {
        // An evaluation notes the gap and continues, so filters and variables behind it are still
        // computed.
        if (reason == ReasonEvaluate)
            return -2;
        if (reason == ReasonJump)
            ErrorBeep();
        return StopUnanswered(record, d);
    }
    // The target is shown whether or not it has an answer; an evaluation has nothing to show and
    // lets the loop finish.
    if (atTarget && reason != ReasonEvaluate)
        return 0;
    return -1;
}
} // namespace

int EvaluateEntryRange(HWND owner, DataWindowRecord* record, int from, int to, int live) {
    const int scope = EngineScope(record);
    if (scope <= 0 || record->lpValues == nullptr)
        return 0;
    // With a scope of 40, -3 becomes 0 and 55 becomes 39. A move past the end therefore has the
    // last entry as its target.
    auto clip = [&](int i) { return i < 0 ? 0 : i >= scope ? scope - 1 : i; };
    from = clip(from);
    to = clip(to);
    // Runs the check noted by WalkQuestion before any entry is walked, once the target lies behind
    // its entry. The note is cleared first, so it is not run twice.
    if (live && record->PendingQuotaCheck >= 0 && record->PendingQuotaCheck < to) {
        const int point = record->PendingQuotaCheck;
        record->PendingQuotaCheck = -1;
        const int kind = point == record->Sys.LastQuotaEntry ? 1 : 0;
        if (QuotaCheck(owner, record, kind, point) > QuotaAccepted)
            return StopEnding(record, point);
    }
    int firstUnanswered = -1;
    for (int d = from; d <= to; ++d) {
        record->WalkPosition = d;
        EntryRecord& entry = record->pdsAll[d];
        const bool atTarget = d == to;
        int result = -1;
        // The order matters: filters and variables are recognised by kind before the name is
        // tested, and a ZZZ entry in a walk that is not live is handled by its kind like any
        // question.
        if (entry.Kind == RecordKindFilter)
            result = WalkFilter(owner, record, d, atTarget);
        else if (entry.Kind == RecordKindVariable)
            result = WalkVariable(owner, record, d, atTarget, live);
        // An update fills no system entry: as with questions, the value
        // read back counts as set and is written again, so a rewritten
        // record keeps its end status and every stamp it had.
        else if (live && StartsWith(entry.Name, "ZZZ") && !record->UpdateMode)
            result = WalkSystemEntry(owner, record, d, atTarget);
        else if (entry.Kind == RecordKindQuestion || entry.Kind == RecordKindGridElement)
            result = WalkQuestion(owner, record, d, to);
        // The first gap is the one to report, so later ones do not replace it.
        if (result == -2) {
            if (firstUnanswered < 0)
                firstUnanswered = d;
            continue;
        }
        if (result >= 0)
            return result;
    }
    if (firstUnanswered >= 0)
        return StopUnanswered(record, firstUnanswered);
    return 0;
}

int SetSystemEntries(HWND owner, DataWindowRecord* record, int index) {
    if (index < 0 || index >= record->EntryTableCount)
        return -1;
    EntryRecord& entry = record->pdsAll[index];
    const char* name = entry.Name;
    const int type = entry.ValueType;
    // Most stamps below are written only while the entry is empty, so walking over them again
    // keeps the original values. Quota results and the end status are renewed each time.
    const bool set = EntryHasValue(entry);
    SYSTEMTIME now{};
    RecordClockNow(&now);
    auto done = [&](int result) {
        SetState(record, entry, StateAnswered);
        return result;
    };
    if (StartsWith(name, "ZZZSEC")) {
        if (type != TypeInteger)
            return -1;
        if (set)
            return done(0);
        // A zero year means that no ZZZSEC entry has been stamped yet, so the time is counted from
        // the start of the record.
        const SYSTEMTIME& since =
            record->LastSecondsStamp.wYear ? record->LastSecondsStamp : record->RecordStart;
        int seconds = (now.wHour * 3600 + now.wMinute * 60 + now.wSecond) -
                      (since.wHour * 3600 + since.wMinute * 60 + since.wSecond);
        // Carries the count over midnight: from 23:59:50 to 00:00:10 gives 10 - 86390 = -86380,
        // and adding 86400 makes 20. Dates are not compared, so whole days are lost.
        if (seconds < 0)
            seconds += 86400;
        SetValueInteger(record, entry, seconds);
        // The next ZZZSEC entry measures from here, which makes each one hold the time since the
        // previous stamp.
        record->LastSecondsStamp = now;
        return done(0);
    }
    if (StartsWith(name, "ZZZQC")) {
        if (type != TypeSingle && type != TypeInteger)
            return -1;
        const int kind = index == record->Sys.ZZZQCP ? 1 : index == record->Sys.ZZZQCF ? 2 : 0;
        const int result = QuotaCheck(owner, record, kind, index);
        if (type == TypeInteger)
            SetValueInteger(record, entry, result);
        else
            SetValueCode(record, entry, result);
        // Hands the quota result on, which lets WalkSystemEntry end the record when it is above 1.
        return done(result);
    }
    if (StartsWith(name, "ZZZEND")) {
        if (type != TypeSingle && type != TypeInteger)
            return -1;
        // Reaching ZZZEND in the normal way gives status 1; a status above 5 is kept.
        if (record->EndStatus <= 5) {
            record->EndStatus = 1;
            record->LineBeforeEnd = record->CurrentListItem - 1;
        }
        // Without a ZZZQCF entry the kind 2 check is run here, before the status is stored, so the
        // value written is the one EndStatus holds after the check.
        if (record->Input.HasQuotas && record->Sys.ZZZQCF < 0)
            QuotaCheck(owner, record, 2, index);
        if (type == TypeInteger)
            SetValueInteger(record, entry, record->EndStatus);
        else
            SetValueCode(record, entry, record->EndStatus);
        return done(0);
    }
    struct TextRule {
        const char* Prefix;
        const char* Text;
    };
    const GlobalRecord* g = TheGlobal;
    for (const TextRule& rule :
         {TextRule{"ZZZUNA", g->UserName}, TextRule{"ZZZCNA", g->ComputerName}}) {
        if (!StartsWith(name, rule.Prefix))
            continue;
        if (type != TypeText)
            return -1;
        if (!set)
            SetValueText(record, entry, rule.Text);
        return done(0);
    }
    for (const char* prefix : {"ZZZSTA", "ZZZUSE"}) {
        if (!StartsWith(name, prefix))
            continue;
        if (type != TypeInteger)
            return -1;
        // The fifth character tells the two prefixes apart: T in ZZZSTA, S in ZZZUSE.
        if (!set)
            SetValueInteger(record, entry, prefix[4] == 'T' ? g->StationNumber : g->UserNumber);
        return done(0);
    }
    if (StartsWith(name, "ZZZVER")) {
        if (type != TypeInteger && type != TypeText)
            return -1;
        if (!set) {
            if (type == TypeInteger)
                SetValueInteger(record, entry, 20251);
            else
                SetValueText(record, entry, (std::string("20") + g->FullVersion).c_str());
        }
        return done(0);
    }
    if (StartsWith(name, "ZZZYMD") || StartsWith(name, "ZZZHMS")) {
        // Both cases are tested because StartsWith ignores case.
        const bool date = name[3] == 'Y' || name[3] == 'y';
        const int other = date ? TypeDate : TypeTime;
        if (type != TypeInteger && type != other)
            return -1;
        if (!set) {
            // Packs the parts as decimal digits: 14:07:09 becomes 140000 + 700 + 9 = 140709. An
            // hour below ten loses its leading zero, so 09:05:03 is 90503.
            const int value = date ? now.wYear * 10000 + now.wMonth * 100 + now.wDay
                                   : now.wHour * 10000 + now.wMinute * 100 + now.wSecond;
            if (type == TypeInteger)
                SetValueInteger(record, entry, value);
            else
                SetValue32(record, entry, value);
        }
        return done(0);
    }
    // A name with none of these prefixes is left as it is, its state included.
    return 0;
}
