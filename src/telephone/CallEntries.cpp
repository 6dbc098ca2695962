/*
 * Fills and reads the reserved call entries of a record: start stamps, random seed, call history,
 * appointment defaults and telephone numbers. Entries are reached through ReservedEntry, which
 * gives null for one the project lacks, so each step simply passes over missing entries.
 * EntryNumber and SetEntryNumber hide the differences between value types, with NoNumber standing
 * for "no value". The setters also mark the entry as answered, because an entry the walk has not
 * reached is not written to the file. Times come from CallClockNow, so a hook can replace the
 * clock for all of them.
 */
#include "telephone/CallEntries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/GlobalRecord.h"
#include "core/RandomLists.h"
#include "core/TextHelpers.h"
#include "dataentry/RecordListings.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "project/EntryDirectory.h"
#include "telephone/CallServices.h"
#include "telephone/DiallerLink.h"
#include "telephone/TelephoneOperations.h"

namespace {
// Null means the system's local time.
CallClockHook ClockHook = nullptr;

constexpr int FamilyResult = 0;
constexpr int FamilyResultText = 1;
constexpr int FamilyDate = 2;
constexpr int FamilyTime = 3;
constexpr int FamilyUserName = 4;
constexpr int FamilyUserNumber = 5;
constexpr const char* InterviewInProgress = "Interview in progress";

bool NumberType(int type) {
    return type == TypeSingle || type == TypeInteger || type == TypeDate || type == TypeTime;
}

bool Empty32(int32_t value) {
    return value == EmptyValue32;
}

// The dialler link is the route of this job and is on.
bool LinkRoute(const DataWindowRecord* record) {
    return record->DialerOn != 0 && TheState->Control.DiallerMode == 2;
}

// A copied slot that holds a call is kept when the record is written: the
// slots of a record read back from a file were never reached by the walk,
// and an entry the walk has not reached is not written.
void KeepCopied(EntryRecord* target, const EntryRecord* source, bool held) {
    // Storing even an empty text marks the target as answered. For a slot without a call, taking
    // over the source's state puts that right when the source was never reached.
    if (held)
        target->State = StateAnswered;
    else
        target->State = source->State;
}

// Copies one call-history slot into the next one.
void CopySlot(DataWindowRecord* record, int family, int from) {
    // Moves the value by its meaning, not its bytes, so two number entries of different types can
    // still pass it on. The slot given must have a next one, so it is at most CallHistorySlots -
    // 2.
    EntryRecord* source = ReservedEntry(record, record->Sys.CallHistory[family][from]);
    EntryRecord* target = ReservedEntry(record, record->Sys.CallHistory[family][from + 1]);
    if (source == nullptr || target == nullptr)
        return;
    if (family == FamilyResultText || family == FamilyUserName) {
        if (source->ValueType == TypeText && target->ValueType == TypeText) {
            const char* text = ValueText(record, *source);
            SetEntryTextKeepRight(record, *target, text);
            KeepCopied(target, source, text[0] != '\0');
        }
        return;
    }
    if (family == FamilyUserNumber &&
        (source->ValueType != TypeInteger || target->ValueType != TypeInteger))
        return;
    if (!NumberType(source->ValueType) || !NumberType(target->ValueType))
        return;
    const int64_t value = EntryNumber(record, *source);
    // An empty source clears the target, otherwise the older call's value would stay there beside
    // the newer call's other details.
    if (value == NoNumber)
        ClearValue(record, *target);
    else
        SetEntryNumber(record, *target, value);
    KeepCopied(target, source, value != NoNumber);
}

// The seed entry is the one named ZZZRAN itself; the longer ZZZRAN names
// share its prefix but take values derived from the seed.
EntryRecord* SeedEntry(DataWindowRecord* record) {
    // The index may point at one of the longer names; the table is then searched for the exact
    // name. When only longer names exist the result is null, and the caller falls back to the
    // serial number.
    EntryRecord* entry = ReservedEntry(record, record->Sys.ZZZRAN);
    if (entry == nullptr || std::strlen(entry->Name) <= 6)
        return entry;
    for (int i = 0; i < record->EntryTableCount; ++i)
        if (_stricmp(record->pdsAll[i].Name, "ZZZRAN") == 0)
            return &record->pdsAll[i];
    return nullptr;
}

// Raises a call counter by one: a single code not past its last response,
// an empty integer starting from 0.
void CountCall(DataWindowRecord* record, int index) {
    // With 9 responses a single code goes from 8 to 9 and then stays at 9, since a code of 10
    // would have no response. A negative integer is treated like an empty one and becomes 1.
    EntryRecord* entry = ReservedEntry(record, index);
    if (entry == nullptr)
        return;
    if (entry->ValueType == TypeSingle) {
        const int32_t code = ValueCode(record, *entry);
        if (code < entry->ResponsesOrWidth)
            SetEntryNumber(record, *entry, code + 1);
    } else if (entry->ValueType == TypeInteger) {
        const int64_t calls = ValueInteger(record, *entry);
        SetEntryNumber(record, *entry, calls == EmptyValue64 || calls < 0 ? 1 : calls + 1);
    }
}
} // namespace

// The appointment list takes its time from here too, so a hook moves the stamps and the judging of
// what is due together.
void CallClockNow(SYSTEMTIME* now) {
    if (ClockHook != nullptr)
        ClockHook(now);
    else
        GetLocalTime(now);
}

// Passing null goes back to the system clock.
void SetCallClock(CallClockHook hook) {
    ClockHook = hook;
}

// 5 March 2024 becomes 20240305, so comparing two numbers compares the dates. MinutesUntil takes
// this form apart again.
int32_t DateNumber(const SYSTEMTIME& time) {
    return time.wYear * 10000 + time.wMonth * 100 + time.wDay;
}

// 14:07:09 becomes 140709 and 00:05:30 becomes 530; midnight is 0, a valid time and not an empty
// one.
int32_t TimeNumber(const SYSTEMTIME& time) {
    return time.wHour * 10000 + time.wMinute * 100 + time.wSecond;
}

// Brings any value into the range 2 to INT32_MAX: -7 becomes 7, and -1, 0 and 1 become 2.
// INT32_MIN is handled first because it has no positive counterpart and negating it would
// overflow.
int SeedNormalise(int32_t value) {
    if (value == INT32_MIN)
        return INT32_MAX;
    if (value < 0)
        value = -value;
    return value < 2 ? 2 : value;
}

// Serial, clock, user and computer together make the seed, and the same five arguments give the
// same seed again. The sums are unsigned because signed overflow is undefined in C++.
int RecordSeedMake(int64_t serial, const SYSTEMTIME& now, const char* user, const char* computer) {
    // 32-bit wrapping arithmetic throughout.
    const auto s = static_cast<uint32_t>(serial);
    // The remainder picks one of four clock mixes and, through k, one of five ways to join in the
    // serial and the names, so neighbouring serials use different formulas. Serial 137 leaves 17:
    // the first mix, with k = 2, which adds the computer but not the user.
    const uint32_t e = s % 20;
    const uint32_t m = now.wMinute, sec = now.wSecond, ms = now.wMilliseconds;
    const auto un = static_cast<uint32_t>(StringSeed(user));
    const auto cn = static_cast<uint32_t>(StringSeed(computer));
    uint32_t mix;
    uint32_t k;
    if (e >= 15) {
        mix = m * 10003u + ms * 2000007u + sec * 109u;
        k = e - 15;
    } else if (e >= 10) {
        mix = sec * 11005u + ms * 300009u + m * 101u;
        k = e - 10;
    } else if (e >= 5) {
        mix = ms * 900007u + m * 10701u + sec * 117u;
        k = e - 5;
    } else {
        mix = sec * 11005u + ms * 300009u + m * 133u;
        k = e;
    }
    uint32_t seed;
    switch (k) {
    case 0:
        seed = mix ^ s;
        break;
    case 1:
        seed = mix ^ s ^ un;
        break;
    case 2:
        seed = mix ^ s ^ cn;
        break;
    case 3:
        seed = mix ^ s ^ cn ^ un;
        break;
    // Reached for k = 4, the only value left, for example serial 9 (remainder 9, less 5).
    default:
        seed = (s + 30030030u) ^ mix ^ cn ^ un;
        break;
    }
    return SeedNormalise(static_cast<int32_t>(seed));
}

// An index below 0 stands for an entry the project does not have. The pointer leads into the
// record's own table, so it must not be freed or kept once that table changes.
EntryRecord* ReservedEntry(DataWindowRecord* record, int index) {
    if (index < 0 || index >= record->EntryTableCount)
        return nullptr;
    return &record->pdsAll[index];
}

// Text and other types without a number give NoNumber. A single code is handed on as ValueCode
// returns it, with no test for empty, which is why AppointmentStamp compares the priority with 0.
int64_t EntryNumber(DataWindowRecord* record, const EntryRecord& entry) {
    switch (entry.ValueType) {
    case TypeSingle:
        return ValueCode(record, entry);
    case TypeInteger: {
        const int64_t value = ValueInteger(record, entry);
        return value == EmptyValue64 ? NoNumber : value;
    }
    case TypeDate:
    case TypeTime: {
        const int32_t value = Value32(record, entry);
        return Empty32(value) ? NoNumber : value;
    }
    default:
        return NoNumber;
    }
}

// Gives false and leaves the entry alone when its type holds no number. For types other than
// integer the value is cut to 32 bits. There is no special case for NoNumber, so a caller that
// wants the entry empty has to clear it, as CopySlot does.
bool SetEntryNumber(DataWindowRecord* record, EntryRecord& entry, int64_t value) {
    switch (entry.ValueType) {
    case TypeSingle:
        SetValueCode(record, entry, static_cast<int32_t>(value));
        break;
    case TypeInteger:
        SetValueInteger(record, entry, value);
        break;
    case TypeDate:
    case TypeTime:
        SetValue32(record, entry, static_cast<int32_t>(value));
        break;
    default:
        return false;
    }
    entry.State = StateAnswered;
    return true;
}

bool SetEntryTextKeepRight(DataWindowRecord* record, EntryRecord& entry, const char* text) {
    if (entry.ValueType != TypeText)
        return false;
    // Writes straight into the entry's value; the room is the width plus one for the closing zero.
    CopyKeepRight(reinterpret_cast<char*>(EntryValueAt(record, entry)), entry.CodeWidth + 1, text);
    entry.State = StateAnswered;
    return true;
}

void StartSystemTimesStamp(DataWindowRecord* record) {
    const SystemEntryIndexes& sys = record->Sys;
    const struct {
        int Index;
        int64_t Value;
    } stamps[] = {{sys.ZZZDTS, DateNumber(record->RecordStart)},
                  {sys.ZZZTMS, TimeNumber(record->RecordStart)}};
    for (const auto& stamp : stamps)
        if (EntryRecord* entry = ReservedEntry(record, stamp.Index)) {
            // The state is set even when the held value stays, so that the entry is written with
            // the record. A value already there wins, which keeps the first start of a record that
            // is taken up again.
            entry->State = StateAnswered;
            const int64_t held = EntryNumber(record, *entry);
            if (held == 0 || held == NoNumber)
                SetEntryNumber(record, *entry, stamp.Value);
        }
}

// CurrentRecord.Serial has to be set before this runs, as both the sequence entry and the seed
// take it. Names, stamps and serial are filled in only where nothing is held yet.
void SetStartSystemEntries(HWND, DataWindowRecord* record) {
    SystemEntryIndexes& sys = record->Sys;
    const struct {
        int Index;
        const char* Text;
    } names[] = {{sys.ZZZUNS, TheGlobal->UserName}, {sys.ZZZCNS, TheGlobal->ComputerName}};
    for (const auto& name : names)
        if (EntryRecord* entry = ReservedEntry(record, name.Index)) {
            entry->State = StateAnswered;
            if (entry->ValueType == TypeText && ValueText(record, *entry)[0] == '\0')
                SetEntryTextKeepRight(record, *entry, name.Text);
        }

    const int64_t serial = record->CurrentRecord.Serial;
    // The start is this record's only once its start time has been taken;
    // until then the record start holds the previous record's, and the
    // stamps wait for StartSystemTimesStamp.
    if (record->Link.StartTimeTaken)
        StartSystemTimesStamp(record);
    else
        for (int index : {sys.ZZZDTS, sys.ZZZTMS})
            if (EntryRecord* entry = ReservedEntry(record, index))
                entry->State = StateAnswered;
    if (EntryRecord* entry = ReservedEntry(record, sys.ZZZSEQ)) {
        entry->State = StateAnswered;
        const int64_t held = EntryNumber(record, *entry);
        if (held == 0 || held == NoNumber)
            SetEntryNumber(record, *entry, serial);
    }

    EntryRecord* random = SeedEntry(record);
    if (random == nullptr) {
        // Without a seed entry there is nowhere to keep a random seed, so the serial's low 32 bits
        // serve: the same record gets the same seed each time.
        record->Seed = static_cast<int>(static_cast<uint32_t>(serial));
    } else {
        random->State = StateAnswered;
        // A new seed is drawn only while the text is empty; one already held is not replaced.
        if (random->ValueType == TypeText && ValueText(record, *random)[0] == '\0') {
            SYSTEMTIME now;
            CallClockNow(&now);
            record->Seed =
                RecordSeedMake(serial, now, TheGlobal->UserName, TheGlobal->ComputerName);
            char hex[16];
            // Always eight hexadecimal digits, so a seed of 255 is stored as 000000FF.
            std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(record->Seed));
            SetEntryTextKeepRight(record, *random, hex);
        }
    }

    // Further random entries: ZZZRAN and more letters.
    for (int i = 0; i < record->EntryTableCount; ++i) {
        EntryRecord& entry = record->pdsAll[i];
        if (std::strlen(entry.Name) <= 6 || _strnicmp(entry.Name, "ZZZRAN", 6) != 0 ||
            entry.ValueType != TypeText)
            continue;
        // Needs record->Seed, so this loop must stay after the block that sets it. Mixing in the
        // entry's name gives differently named entries their own values, and the same seed and
        // name lead to the same value again.
        const int value = SeedNormalise(record->Seed ^ StringSeed(entry.Name));
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(value));
        SetEntryTextKeepRight(record, entry, hex);
    }
}

// A flag above 0 records an interview under way; otherwise the outcome of the call is filled in.
// The first call shifts the history and counts the call. While CallHistoryValue stays set, later
// calls just rewrite slot 0, so one telephone call is neither shifted nor counted twice.
void CallHistoryRotate(HWND window, DataWindowRecord* record, int flag) {
    SystemEntryIndexes& sys = record->Sys;
    if (record->CallHistoryValue == 0) {
        record->CallHistoryValue = 1;
        // Runs from the back so that each slot is copied on before it is overwritten. With calls
        // A, B, C the steps give A, B, B and then A, A, B; C drops out and slot 0 is free for the
        // new call. Going forwards would leave A in every slot.
        for (int slot = CallHistorySlots - 2; slot >= 0; --slot)
            for (int family = 0; family < CallHistoryFamilyCount; ++family)
                CopySlot(record, family, slot);
        CountCall(record, sys.ZZZSTR);
        CountCall(record, sys.ZZZSTD);
    }

    SYSTEMTIME now;
    // Date and time are taken afresh on each call, so a later one replaces the moment the first
    // one stored.
    CallClockNow(&now);
    if (EntryRecord* date = ReservedEntry(record, sys.CallHistory[FamilyDate][0]))
        SetEntryNumber(record, *date, DateNumber(now));
    if (EntryRecord* time = ReservedEntry(record, sys.CallHistory[FamilyTime][0]))
        SetEntryNumber(record, *time, TimeNumber(now));

    const bool link = LinkRoute(record);
    const int code = record->Link.CompletionCode;
    char codeText[LinkCodeTextSize] = "";
    if (flag == 0 && link && code > 0)
        LinkCodeText(code, codeText, sizeof codeText);

    EntryRecord* resultText = ReservedEntry(record, sys.CallHistory[FamilyResultText][0]);
    bool textFilled = false;
    // On the route without the dialler link the text is emptied first. Otherwise an earlier
    // "Interview in progress" would remain when the result code has no text of its own.
    if (resultText != nullptr && resultText->ValueType == TypeText) {
        if (flag > 0) {
            SetEntryTextKeepRight(record, *resultText, InterviewInProgress);
            textFilled = true;
        } else if (link) {
            if (codeText[0] != '\0') {
                SetEntryTextKeepRight(record, *resultText, codeText);
                textFilled = true;
            }
        } else {
            SetEntryTextKeepRight(record, *resultText, "");
        }
    }

    EntryRecord* result = ReservedEntry(record, sys.CallHistory[FamilyResult][0]);
    // An interview under way is stored as code 1, whatever CallResultCode holds. On the link route
    // the dialler's text is looked up among the responses of the result entry, and 0 is stored
    // when there is no such text.
    int resultCode = record->CallResultCode;
    if (flag > 0)
        resultCode = 1;
    else if (link)
        resultCode =
            codeText[0] != '\0' && result != nullptr
                ? ResponseCodeByText(window, record, sys.CallHistory[FamilyResult][0], 0, codeText)
                : 0;
    if (result != nullptr)
        SetEntryNumber(record, *result, resultCode);
    // Falls back on the text of the response just stored. It needs both entries, because the text
    // is looked up through the result entry.
    if (!textFilled && resultText != nullptr && result != nullptr) {
        const std::string text = ResponseCodeText(window, record, *result, resultCode);
        if (!text.empty())
            SetEntryTextKeepRight(record, *resultText, text.c_str());
    }

    if (EntryRecord* user = ReservedEntry(record, sys.CallHistory[FamilyUserName][0]))
        SetEntryTextKeepRight(record, *user, TheGlobal->UserName);
    // Stored only in an integer entry, the one type CopySlot accepts when it moves the user number
    // on.
    if (EntryRecord* number = ReservedEntry(record, sys.CallHistory[FamilyUserNumber][0]))
        if (number->ValueType == TypeInteger)
            SetEntryNumber(record, *number, TheGlobal->UserNumber);
}

int SampleOutcomeSave(HWND window, DataWindowRecord* record, int outcome) {
    if (EntryRecord* status = ReservedEntry(record, record->Sys.ZZZSST)) {
        if (status->ValueType == TypeSingle || status->ValueType == TypeInteger) {
            // Outcomes 1 and 2 are both stored as 1, outcome 3 as 2, and any other as 0.
            const int value = outcome == 1 || outcome == 2 ? 1 : outcome == 3 ? 2 : 0;
            SetEntryNumber(record, *status, value);
        }
    }
    // Has to follow the status change, so that the record image being written carries the new
    // status. A project without the status entry still gets its record written.
    EncodeRecord(window, record);
    return WriteRecord(window, record, FileKindSample, 0) < 0 ? -1 : 0;
}

// Completes an appointment with defaults and leaves a date, time or priority already given as it
// is. The user name alone is written every time, so it names whoever stamped last.
void AppointmentStamp(HWND, DataWindowRecord* record) {
    SYSTEMTIME now;
    CallClockNow(&now);
    SystemEntryIndexes& sys = record->Sys;
    if (EntryRecord* date = ReservedEntry(record, sys.ZZZADT)) {
        const int64_t held = EntryNumber(record, *date);
        // No real date is 0 or below, so such a value counts as not given.
        if (held == NoNumber || held <= 0)
            SetEntryNumber(record, *date, DateNumber(now));
    }
    if (EntryRecord* time = ReservedEntry(record, sys.ZZZATM)) {
        const int64_t held = EntryNumber(record, *time);
        // Unlike the date, a time of 0 is kept, because it means midnight.
        if (held == NoNumber || held < 0)
            SetEntryNumber(record, *time, TimeNumber(now));
    }
    if (EntryRecord* priority = ReservedEntry(record, sys.ZZZPRI))
        if (EntryNumber(record, *priority) == 0)
            SetEntryNumber(record, *priority, 1);
    if (EntryRecord* name = ReservedEntry(record, sys.ZZZUNM))
        SetEntryTextKeepRight(record, *name, TheGlobal->UserName);
}

// Overwrites the telephone entries from DialNumbers without asking whether a slot there was
// filled, so the numbers must have been saved into it beforehand. Slots whose entry is missing or
// not text are passed over.
void PhoneNumbersRestore(HWND, DataWindowRecord* record) {
    for (int slot = 0; slot < TelephoneSlotCount; ++slot)
        if (EntryRecord* entry = ReservedEntry(record, record->Sys.Telnum[slot]))
            if (entry->ValueType == TypeText)
                SetValueText(record, *entry, record->DialNumbers[slot]);
}
