/*
 * Builds and refreshes the list of appointments, kept in a movable global memory block that is
 * locked only while it is read or changed. MyAppointsAdd runs through the serial index, loads each
 * record from the partial file, draws a key from its entries, puts it to AppointmentDue and
 * appends what passes. MyAppointsCheck repeats this for the elements already listed, finding each
 * record by the byte range kept in its element. Both take the clock once, so one moment serves for
 * judging and sorting. Both overwrite CurrentRecord and the entry values, so no unsaved record may
 * be held there when they run.
 */
#include "telephone/Appointments.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryWalk.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordImage.h"
#include "project/EntryDirectory.h"
#include "telephone/CallEntries.h"
#include "telephone/TelephoneOperations.h"

namespace {
constexpr int ReasonEvaluate = 6; // evaluation outside the interview
constexpr int LinkCodesCompared = 50;
// A FILETIME counts steps of 100 nanoseconds, so 60 seconds make 600,000,000 of them.
constexpr int64_t TicksPerMinute = 600000000;
constexpr int LookAheadLimits[] = {5,   15,   30,   60,   120,   240,  480,
                                   960, 1440, 2880, 5760, 10080, 20160};

// The list's elements, locked while the object lives.
class AppointsView {
  public:
    // A record without a list gives null items and the destructor then unlocks nothing, so users
    // of the view test Items() wherever the list may not exist yet.
    explicit AppointsView(const DataWindowRecord* record)
        : handle_(record->hglbMyAppoints),
          items_(handle_ != nullptr ? static_cast<MyAppointment*>(GlobalLock(handle_)) : nullptr) {}
    ~AppointsView() {
        if (items_ != nullptr)
            GlobalUnlock(handle_);
    }
    AppointsView(const AppointsView&) = delete;
    AppointsView& operator=(const AppointsView&) = delete;
    MyAppointment* Items() const { return items_; }

  private:
    HGLOBAL handle_;
    MyAppointment* items_;
};

// Worked out from the size of the block, so no separate capacity has to be kept in step with it.
// GlobalSize may report more than was asked for, and the extra elements are then used too.
int Capacity(const DataWindowRecord* record) {
    if (record->hglbMyAppoints == nullptr)
        return 0;
    return static_cast<int>(GlobalSize(record->hglbMyAppoints) / sizeof(MyAppointment));
}

// Room for one more element: 128 the first time, 128 more after that.
bool MakeRoom(HWND window, DataWindowRecord* record) {
    const int capacity = Capacity(record);
    if (record->AppointmentCount < capacity)
        return true;
    // The new size starts from the present capacity, not from the count: a full block of 128
    // elements is regrown to 256.
    const SIZE_T bytes = static_cast<SIZE_T>(capacity + MyAppointsGrowth) * sizeof(MyAppointment);
    HGLOBAL grown =
        record->hglbMyAppoints == nullptr
            ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes)
            : GlobalReAlloc(record->hglbMyAppoints, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (grown == nullptr) {
        ShowMessageText(window, MsgOutOfMemory, "MyAppointsAdd", MB_OK | MB_ICONWARNING);
        return false;
    }
    // The handle is replaced only after success. When GlobalReAlloc fails the old block stays
    // valid, so the list gathered so far is still there.
    record->hglbMyAppoints = grown;
    return true;
}

// Puts date and time into one number whose order is the order in time: 5 March 2024, 14:07:09
// becomes 20240305140709. That needs 64 bits, hence the cast before the multiplication.
int64_t NowStamp(const SYSTEMTIME& now) {
    return static_cast<int64_t>(DateNumber(now)) * 1000000 + TimeNumber(now);
}

// Same form as NowStamp, so the two can be compared directly. A key without a date has stamp 0 or
// a bare time, which lies before every real moment and so sorts as due.
int64_t KeyStamp(const AppointmentKey& key) {
    return static_cast<int64_t>(key.Date) * 1000000 + key.Time;
}

// A missing entry, an empty one and a negative value all come back as 0, so callers cannot tell
// them apart and treat 0 as "not given".
int32_t Positive32(DataWindowRecord* record, int index) {
    EntryRecord* entry = ReservedEntry(record, index);
    if (entry == nullptr)
        return 0;
    const int64_t value = EntryNumber(record, *entry);
    return value == NoNumber || value < 0 ? 0 : static_cast<int32_t>(value);
}

// Reads the current record's slot of the partial file under its lock:
// true when a record with a serial was read into the values.
bool ReadPartialRecord(HWND window, DataWindowRecord* record) {
    SerialElement& current = record->CurrentRecord;
    if (current.Serial <= 0 || !FileHandleOpen(record->hPartialFile))
        return false;
    if (PartialLockRange(window, record, current.Start, current.End, 0) != 0)
        return false;
    // Locked is raised just for the read and dropped before the result is looked at, so a failed
    // read also leaves the range unlocked.
    current.Locked = 1;
    const int found = ReadRecord(window, record, FileKindPartial);
    current.Locked = 0;
    PartialUnlockRange(window, record, current.Start, current.End);
    if (found != 0 || current.Serial <= 0)
        return false;
    // Without this clearing, values of the record read before could stay in entries that the new
    // record does not fill.
    for (int i = 0; i < record->EntryTableCount; ++i)
        ClearEntryValue(window, record, &record->pdsAll[i]);
    DecodeRecord(window, record);
    return true;
}

// The entries up to the last sample-point entry hold their values once
// routing has run over them.
void EvaluateSamplePoints(HWND window, DataWindowRecord* record, int last) {
    if (last <= 0)
        return;
    for (int i = 0; i <= last && i < record->EntryTableCount; ++i)
        record->pdsAll[i].State = StateAnswered;
    EvaluateEntryRange(window, record, 0, last, 0);
}

// Holds the value at the limits instead of letting the cast wrap: 40000 becomes 32767, where a
// plain cast would give -25536.
int16_t Clamp16(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}
} // namespace

// The table has 13 limits, indexes 0 to 12, so LookAheadEver (13) falls just past its end and
// gives -1. A limit added to the table means moving that constant as well.
int LookAheadMinutes(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(LookAheadLimits)))
        return -1;
    return LookAheadLimits[index];
}

// Takes the packed numbers apart by division: 20240305 and 90500 become 5 March 2024, 09:05:00. A
// date of 0 gives month 0, which SystemTimeToFileTime refuses. The division drops part minutes on
// both sides, so 90 seconds ahead is 1, and 30 seconds ago is 0 and not yet overdue.
int64_t MinutesUntil(const SYSTEMTIME& now, int32_t date, int32_t time) {
    SYSTEMTIME at{};
    at.wYear = static_cast<WORD>(date / 10000);
    at.wMonth = static_cast<WORD>(date / 100 % 100);
    at.wDay = static_cast<WORD>(date % 100);
    at.wHour = static_cast<WORD>(time / 10000);
    at.wMinute = static_cast<WORD>(time / 100 % 100);
    at.wSecond = static_cast<WORD>(time % 100);
    FILETIME a, n;
    if (!SystemTimeToFileTime(&at, &a) || !SystemTimeToFileTime(&now, &n))
        return INT32_MIN; // no usable time: long overdue
    const auto ticks = [](const FILETIME& f) {
        return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) |
                                    f.dwLowDateTime);
    };
    return (ticks(a) - ticks(n)) / TicksPerMinute;
}

int32_t AppointmentMargin(DataWindowRecord* record) {
    EntryRecord* length = ReservedEntry(record, record->Sys.ZZZDEL);
    if (length == nullptr)
        return 1;
    const int64_t minutes = EntryNumber(record, *length);
    return minutes == NoNumber || minutes < 1
               ? 1
               : static_cast<int32_t>(std::min<int64_t>(minutes, INT32_MAX));
}

// Owner takes one of four forms that AppointmentDue and MyAppointsCompare rely on: above 0 a user
// number, -1 a name equal to this station's user, -2 some other name, 0 nobody. A number wins over
// a name. Entries that are missing leave their fields at 0.
void AppointmentKeyFromRecord(HWND, DataWindowRecord* record, AppointmentKey* key) {
    *key = AppointmentKey{};
    const SystemEntryIndexes& sys = record->Sys;
    key->Serial = record->CurrentRecord.Serial;
    std::memcpy(&key->Spare, record->CurrentRecord.Spare, sizeof key->Spare);
    key->Date = Positive32(record, sys.ZZZADT);
    key->Time = Positive32(record, sys.ZZZATM);

    EntryRecord* owner = ReservedEntry(record, sys.ZZZUSA);
    EntryRecord* ownerName = ReservedEntry(record, sys.ZZZUNF);
    const int64_t number =
        owner != nullptr && owner->ValueType == TypeInteger ? EntryNumber(record, *owner) : 0;
    if (number > 0) {
        key->Owner = static_cast<int32_t>(number);
    } else if (ownerName != nullptr && ownerName->ValueType == TypeText &&
               ValueText(record, *ownerName)[0] != '\0') {
        // The user's name goes through the same CopyKeepRight with the same room as text stored by
        // SetEntryTextKeepRight, so a name too long for the entry still matches its shortened
        // copy.
        std::vector<char> mine(static_cast<size_t>(ownerName->CodeWidth) + 1);
        CopyKeepRight(mine.data(), static_cast<int>(mine.size()), TheGlobal->UserName);
        key->Owner = _stricmp(ValueText(record, *ownerName), mine.data()) == 0 ? -1 : -2;
    }
    if (EntryRecord* priority = ReservedEntry(record, sys.ZZZPRI))
        key->Priority = static_cast<int16_t>(ValueCode(record, *priority) & 0xFFFF);
    key->Age = Clamp16(AppointmentMargin(record));
    for (int p = 0; p < SamplePointMax; ++p)
        key->SamplePoints[p] = Clamp16(Positive32(record, sys.SamplePoints[p]));
}

// The order of the tests matters: sample points come first so that records outside the chosen ones
// are not counted, and the counting comes before the priority limit so that the counters include
// appointments the limit hides. A sample point setting of 0 or less matches any record.
int AppointmentDue(HWND, DataWindowRecord* record, const AppointmentKey& key,
                   const SYSTEMTIME& now) {
    for (int p = 0; p < SamplePointMax; ++p)
        if (record->AppointSamplePoints[p] > 0 &&
            key.SamplePoints[p] != record->AppointSamplePoints[p])
            return 0;
    ++record->AppointCounters[0];
    // Element 0 counts all priorities together, so a priority of 0 or one past the array goes into
    // that total alone.
    if (key.Priority >= 1 && key.Priority < AppointCounterCount)
        ++record->AppointCounters[key.Priority];
    if (record->AppointPriorityLimit > 0 && key.Priority > record->AppointPriorityLimit)
        return 0;
    // Without an appointment date entry there is no time to judge by, so the record is offered at
    // once.
    if (record->Sys.ZZZADT < 0)
        return 1;
    const int64_t d = MinutesUntil(now, key.Date, key.Time);
    // Another user's appointment waits until it is that many hours overdue.
    const int sharedHours = TheState->Control.SharedHours - 1;
    // The setting is one more than the hours: 3 holds the appointment back until it is 120 minutes
    // overdue, 1 until its time has come, and 0 or less switches the test off. It covers owners
    // known by another name (-2), not numbered ones.
    if (key.Owner == -2 && sharedHours >= 0 && (d > 0 || -d < 60 * sharedHours))
        return 0;
    // Overdue appointments skip the look-ahead and owner choices below; those choices apply from
    // the current minute onwards.
    if (d < 0)
        return 1;
    const int limit = LookAheadMinutes(record->AppointLookAhead);
    // The limit itself is outside: with 30 minutes, an appointment 29 minutes ahead goes on to the
    // owner tests and one 30 minutes ahead does not.
    if (limit >= 0 && d >= limit)
        return 0;
    if (!record->AppointListAny && key.Owner == 0)
        return 0;
    if (!record->AppointListOthers) {
        if (key.Owner == -2)
            return 0;
        if (key.Owner > 0 && key.Owner != TheGlobal->UserNumber &&
            key.Owner != TheGlobal->LoginUserNumber)
            return 0;
    }
    return 1;
}

// Slot 0 of the call history is the latest call, as CallHistoryRotate leaves it. The byte range is
// stored so that MyAppointsCheck can read the record again without the serial index.
void CallInfoFromRecord(HWND, DataWindowRecord* record, CallInformation* info) {
    *info = CallInformation{};
    const SystemEntryIndexes& sys = record->Sys;
    info->FirstByte = record->CurrentRecord.Start;
    info->LastByte = record->CurrentRecord.End;
    info->LastDate = Positive32(record, sys.CallHistory[2][0]);
    info->LastTime = Positive32(record, sys.CallHistory[3][0]);
    if (EntryRecord* result = ReservedEntry(record, sys.CallHistory[0][0]))
        info->LastResult = Clamp16(std::max<int64_t>(0, EntryNumber(record, *result)));
    EntryRecord* resultText = ReservedEntry(record, sys.CallHistory[1][0]);
    if (record->DialerOn && TheState->Control.DiallerMode == 2 && resultText != nullptr &&
        resultText->ValueType == TypeText) {
        const char* text = ValueText(record, *resultText);
        const int count = std::min(record->Link.CodeCount, LinkCodesCompared);
        // Position counts just the codes with a number above 0. With numbers 0, 5 and 7 and a
        // match on the third, the first is skipped, the second moves position to 1, and
        // CompletionCode becomes 2. Without a match it stays 0.
        for (int i = 0, position = 0; i < count; ++i) {
            const LinkCompletionCode& code = record->Link.Codes[i];
            if (code.Number <= 0)
                continue;
            if (_strnicmp(code.Text, text, LinkCodesCompared) == 0) {
                info->CompletionCode = static_cast<int16_t>(1 + position);
                break;
            }
            ++position;
        }
    }
    info->CallsInAll = Clamp16(Positive32(record, sys.ZZZSTR));
    info->CallsToday = Clamp16(Positive32(record, sys.ZZZSTD));
    if (EntryRecord* comment = ReservedEntry(record, sys.ZZZCOM))
        if (comment->ValueType == TypeText)
            CopyBounded(info->Comment, sizeof info->Comment, ValueText(record, *comment));
    if (EntryRecord* last = ReservedEntry(record, sys.ZZZLQN))
        if (last->ValueType == TypeText)
            CopyBounded(info->LastQuestion, sizeof info->LastQuestion, ValueText(record, *last));
}

int MyAppointsCompare(const DataWindowRecord*, const MyAppointment& a, const MyAppointment& b,
                      int64_t now) {
    const int64_t at = KeyStamp(a.Key), bt = KeyStamp(b.Key);
    const bool aDue = at <= now, bDue = bt <= now;
    // Being due outweighs ownership: at 14:00 another user's 13:50 comes before one's own 15:00.
    // Between two due ones the owner decides first, so one's own 13:55 precedes another's 13:00.
    if (at != bt && aDue != bDue)
        return aDue ? -1 : 1;
    if (a.Key.Owner != b.Key.Owner) {
        const int mine =
            TheGlobal->UserNumber > 0 ? TheGlobal->UserNumber : TheGlobal->LoginUserNumber;
        // Own appointments first; without a user number, those of this
        // station's user, then anyone's and numbered ones, then other names.
        const auto rank = [mine](int32_t owner) {
            if (mine > 0)
                return owner == mine ? 0 : 1;
            return owner == -1 ? 0 : owner >= 0 ? 1 : 2;
        };
        const int ar = rank(a.Key.Owner), br = rank(b.Key.Owner);
        if (ar != br)
            return ar < br ? -1 : 1;
    }
    return at < bt ? -1 : at > bt ? 1 : 0;
}

void MyAppointsSort(DataWindowRecord* record, const SYSTEMTIME& now) {
    AppointsView view(record);
    if (view.Items() == nullptr)
        return;
    const int64_t stamp = NowStamp(now);
    // All comparisons use the one stamp; a clock read anew in each could turn an element due
    // halfway and make the ordering contradict itself. Elements that compare equal keep their
    // earlier order.
    std::stable_sort(view.Items(), view.Items() + record->AppointmentCount,
                     [record, stamp](const MyAppointment& a, const MyAppointment& b) {
                         return MyAppointsCompare(record, a, b, stamp) < 0;
                     });
}

void MyAppointsDelete(HWND, DataWindowRecord* record, int i) {
    if (i < 0 || i >= record->AppointmentCount)
        return;
    AppointsView view(record);
    if (view.Items() == nullptr)
        return;
    // The ranges overlap, which memmove allows and memcpy does not. The block keeps its size, so
    // the freed place is used by a later append.
    std::memmove(view.Items() + i, view.Items() + i + 1,
                 static_cast<size_t>(record->AppointmentCount - i - 1) * sizeof(MyAppointment));
    --record->AppointmentCount;
}

int MyAppointsCopy(const DataWindowRecord* record, MyAppointment* out, int room) {
    AppointsView view(record);
    // The caller's room caps the copy: with 200 listed and room for 50, the first 50 in list order
    // are copied and 50 is returned.
    const int count = std::min(room, record->AppointmentCount);
    if (view.Items() != nullptr && count > 0)
        std::memcpy(out, view.Items(), static_cast<size_t>(count) * sizeof(MyAppointment));
    return count;
}

int MyAppointsAdd(HWND window, DataWindowRecord* record) {
    int lastSamplePoint = 0;
    for (int i = 0; i < record->EntryTableCount; ++i)
        if (record->pdsAll[i].Flags & FlagSamplePoint)
            lastSamplePoint = i;
    record->AppointmentCount = 0;
    std::memset(record->AppointCounters, 0, sizeof record->AppointCounters);
    SYSTEMTIME now;
    CallClockNow(&now);
    const int32_t today = DateNumber(now);

    const int count = record->PartSerialCount;
    if (count > 0 && record->hglbSerialPart != nullptr) {
        StatusPaneSet(record, PaneProgress, "@PG start");
        for (int i = 0; i < count; ++i) {
            {
                // The index is locked only long enough to copy one element, so it is not held
                // while the record is read and evaluated, and its address is fetched anew each
                // round.
                const auto* elements =
                    static_cast<const SerialElement*>(GlobalLock(record->hglbSerialPart));
                record->CurrentRecord = elements[i];
                GlobalUnlock(record->hglbSerialPart);
            }
            if (!ReadPartialRecord(window, record))
                continue;
            record->PartCurrentElement = i;
            record->MoveReason = ReasonEvaluate;
            EvaluateSamplePoints(window, record, lastSamplePoint);
            MyAppointment element{};
            AppointmentKeyFromRecord(window, record, &element.Key);
            element.Margin = AppointmentMargin(record);
            if (AppointmentDue(window, record, element.Key, now) != 1)
                continue;
            CallInfoFromRecord(window, record, &element.Info);
            // The counter in the record belongs to the day of its last call, so it is shown as 0
            // when that was not today. Without a call date entry the day is unknown and the
            // counter stays as read.
            if (record->Sys.CallHistory[2][0] >= 0 && element.Info.LastDate != today)
                element.Info.CallsToday = 0;
            // Room is made before the view locks the block, because growing it may move it.
            if (!MakeRoom(window, record))
                continue;
            AppointsView view(record);
            view.Items()[record->AppointmentCount++] = element;
        }
        StatusPaneSet(record, PaneProgress, "&PG end");
    }
    MyAppointsSort(record, now);
    return 0;
}

int MyAppointsCheck(HWND window, DataWindowRecord* record) {
    SYSTEMTIME now;
    CallClockNow(&now);
    for (int i = 0; i < record->AppointmentCount;) {
        // Works on a copy, since reading the record runs a lot of other code that should not find
        // the list locked.
        MyAppointment element;
        {
            AppointsView view(record);
            element = view.Items()[i];
        }
        SerialElement& current = record->CurrentRecord;
        // Rebuilds the index element that the read needs from what the key and call information
        // kept of it.
        current = SerialElement{};
        current.Serial = element.Key.Serial;
        std::memcpy(current.Spare, &element.Key.Spare, sizeof current.Spare);
        current.Start = element.Info.FirstByte;
        current.End = element.Info.LastByte;
        current.OnList = 1;
        current.FileKind = FileKindPartial;
        if (!ReadPartialRecord(window, record)) {
            // A record that cannot be locked or read is dropped as well. The index stays put after
            // a deletion, because the next element has moved into place i.
            MyAppointsDelete(window, record, i);
            continue;
        }
        AppointmentKeyFromRecord(window, record, &element.Key);
        element.Margin = AppointmentMargin(record);
        if (AppointmentDue(window, record, element.Key, now) != 1) {
            MyAppointsDelete(window, record, i);
            continue;
        }
        CallInfoFromRecord(window, record, &element.Info);
        AppointsView view(record);
        view.Items()[i++] = element;
    }
    // Leaves no serial behind, so the last appointment checked is not taken for the record in
    // work.
    record->CurrentRecord = SerialElement{};
    MyAppointsSort(record, now);
    return 0;
}
