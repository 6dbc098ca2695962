// The interviewer's appointment list: which partial records are offered
// (due and overdue times, look-ahead, owners, the shared-hours rule,
// priority and sample-point filters), their order, and the list built
// from a real partial file.
#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "dataentry/SuspendDialogs.h"
#include "resources/Zrpa.h"
#include "support/BoxDriver.h"
#include "dataentry/EngineFixture.h"
#include "dataentry/RecordClock.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/TelephoneServices.h"
#include "telephone/Appointments.h"
#include "telephone/CallEntries.h"
#include "telephone/PartialFile.h"
#include "telephone/TelephoneOperations.h"

namespace {
// Splits packed decimals: 20261214 / 10000 is 2026, 202612 % 100 is 12 and 20261214 % 100 is 14;
// 93015 gives 9, 30 and 15 the same way. wDayOfWeek stays 0, which means Sunday, although 14
// December 2026 is a Monday.
SYSTEMTIME At(int date, int time) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(date / 10000);
    t.wMonth = static_cast<WORD>(date / 100 % 100);
    t.wDay = static_cast<WORD>(date % 100);
    t.wHour = static_cast<WORD>(time / 10000);
    t.wMinute = static_cast<WORD>(time / 100 % 100);
    t.wSecond = static_cast<WORD>(time % 100);
    return t;
}

// The frozen moment the tests run at, 09:30:15. TestNow hands it out as the clock, so what is due
// or "Today" does not depend on the day the tests are run.
SYSTEMTIME Now = At(20261214, 93015);
void TestNow(SYSTEMTIME* now) {
    *now = Now;
}
void NoSleep(DWORD) {}

// In an L line the first number is the starting column and the second the width. ZZZDEL starts at
// 36 and takes 5 columns, so the fields end at column 40, inside the record length of 60. A field
// added here must start after that and stay within the length.
const std::string AppointMaster =
    "C S 1L5\nC L 60\n" + Question("Q1", "T S\nL 6L0\nR North\nR South\n") +
    Question("ZZZADT", "T Y\nL 10L8\n") + Question("ZZZATM", "T H\nL 18L6\n") +
    Question("ZZZUSA", "T I\nL 24L3\n") + Question("ZZZUNF", "T C\nL 27L8\n") +
    Question("ZZZPRI", "T S\nL 35L0\nR 1\nR 2\nR 3\n") + Question("ZZZDEL", "T I\nL 36L5\n");

class AppointmentsTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Now = At(20261214, 93015);
        SetCallClock(TestNow);
        SetLockSleepHook(NoSleep);
        // Copied before InstallTelephoneServices changes the table, so that TearDown can put the
        // earlier services back for whichever test runs next.
        saved = Telephone();
        InstallTelephoneServices();
        std::strcpy(TheGlobal->UserName, "anna");
        // Owner 12 in the tests below therefore means this interviewer, and 7 somebody else.
        TheGlobal->UserNumber = 12;
        TheState->Control.SharedHours = 0;
        Build(AppointMaster);
        record->AppointLookAhead = LookAheadEver;
        record->AppointListAny = 1;
        record->AppointListOthers = 1;
    }
    void TearDown() override {
        if (record != nullptr)
            PartialClose(nullptr, record, 0);
        SetCallClock(nullptr);
        SetLockSleepHook(nullptr);
        Telephone() = saved;
        EngineTest::TearDown();
    }
    TelephoneServices saved{};
};

TEST(AppointmentTimes, MinutesTowardZero) {
    // Recomputed with Python's datetime.
    const SYSTEMTIME now = At(20261214, 93015);
    // The seconds make the rounding visible. 09:40:00 is 9 minutes 45 seconds ahead and gives 9;
    // 09:20:00 is 10 minutes 15 seconds back and gives -10, where rounding down would give -11.
    const struct {
        int Date, Time;
        int64_t Minutes;
    } cases[] = {{20261214, 94000, 9}, {20261214, 92000, -10}, {20261215, 93015, 1440},
                 {20270101, 0, 25349}, {20261214, 93015, 0},   {20260301, 120000, -414570}};
    for (const auto& c : cases)
        EXPECT_EQ(MinutesUntil(now, c.Date, c.Time), c.Minutes) << c.Date << " " << c.Time;
}

struct DueCase {
    const char* Name;
    int Time; // hhmmss of 2026-12-14
    // 0 is anyone's and a positive value is a user number; -1 is this station's own user and -2
    // another user known by name.
    int Owner;
    int Priority;
    // A step and not a number of minutes: 1 reaches 15 minutes ahead, 2 reaches 30, and 13 has no
    // limit.
    int LookAhead;
    int ListAny, ListOthers;
    int SharedHours; // "C T M" hours, -1 none
    int NowTime;
    int Due;
};

TEST_F(AppointmentsTest, WhichAppointmentsAreOffered) {
    // The look-ahead and the two List switches hold back only appointments still to come: the
    // first case is ten minutes overdue and is offered with all three at 0. Shared hours count
    // from the appointment time, and the limit itself is included: 9:00 with 2 hours is refused at
    // 9:30 and offered at exactly 11:00.
    const DueCase cases[] = {
        {"overdue, anyone's, whatever the switches", 92000, 0, 1, 0, 0, 0, -1, 93015, 1},
        {"20 minutes ahead within 30 minutes", 95015, -1, 1, 2, 1, 1, -1, 93015, 1},
        {"20 minutes ahead beyond 15 minutes", 95015, -1, 1, 1, 1, 1, -1, 93015, 0},
        {"anyone's ahead without List any", 93500, 0, 1, 13, 0, 1, -1, 93015, 0},
        {"anyone's ahead with List any", 93500, 0, 1, 13, 1, 1, -1, 93015, 1},
        {"another number ahead without List others", 93500, 7, 1, 13, 1, 0, -1, 93015, 0},
        {"own number ahead without List others", 93500, 12, 1, 13, 1, 0, -1, 93015, 1},
        {"other name ahead without List others", 93500, -2, 1, 13, 1, 0, -1, 93015, 0},
        {"other name at 9:00, shared 2 hours, at 9:30", 90000, -2, 1, 13, 1, 1, 2, 93000, 0},
        {"other name at 9:00, shared 2 hours, at 11:00", 90000, -2, 1, 13, 1, 1, 2, 110000, 1},
        {"other name ahead, shared 2 hours, any look-ahead", 100000, -2, 1, 13, 1, 1, 2, 93000, 0},
        {"priority above the limit", 92000, 0, 3, 13, 1, 1, -1, 93015, 0},
    };
    for (const DueCase& c : cases) {
        SCOPED_TRACE(c.Name);
        record->AppointLookAhead = c.LookAhead;
        record->AppointListAny = c.ListAny;
        record->AppointListOthers = c.ListOthers;
        record->AppointPriorityLimit = 2;
        // The setting is stored one higher than the hours, so that 0 can mean no rule: -1 becomes
        // 0 and 2 hours become 3.
        TheState->Control.SharedHours = c.SharedHours + 1;
        std::memset(record->AppointCounters, 0, sizeof record->AppointCounters);
        AppointmentKey key{};
        key.Date = 20261214;
        key.Time = c.Time;
        key.Owner = c.Owner;
        key.Priority = static_cast<int16_t>(c.Priority);
        key.Age = 1;
        EXPECT_EQ(AppointmentDue(nullptr, record, key, At(20261214, c.NowTime)), c.Due);
        // Counting happens whether or not the appointment is offered. The last case has priority 3
        // against a limit of 2 and is refused, yet it still adds one to the total in element 0 and
        // one to element 3.
        EXPECT_EQ(record->AppointCounters[0], 1);
        EXPECT_EQ(record->AppointCounters[c.Priority], 1);
    }
}

TEST_F(AppointmentsTest, FiltersBeforeCounting) {
    AppointmentKey key{};
    key.Date = 20261214;
    key.Time = 90000;
    key.SamplePoints[0] = 2;
    record->AppointSamplePoints[0] = 1;
    EXPECT_EQ(AppointmentDue(nullptr, record, key, Now), 0);
    // A record turned away by its sample point must not reach the total, unlike one refused for
    // its time, owner or priority.
    EXPECT_EQ(record->AppointCounters[0], 0);
    record->AppointSamplePoints[0] = 2;
    EXPECT_EQ(AppointmentDue(nullptr, record, key, Now), 1);

    // Without a date entry every record past the filters is offered.
    record->Sys.ZZZADT = -1;
    key.Date = 20301231;
    EXPECT_EQ(AppointmentDue(nullptr, record, key, Now), 1);
}

// Being due weighs more than being one's own, which weighs more than the time. At 09:30 the own
// 9:10 appointment beats another user's 8:00, but the own 10:00 one is not due yet and falls
// behind another user's 9:00.
TEST_F(AppointmentsTest, OrderPutsDueAndOwnFirst) {
    const int64_t now = 20261214093015LL;
    MyAppointment early{}, later{}, mineLater{}, ahead{};
    early.Key = {1, 0, 20261214, 80000, 7, 1, {}, 1};
    later.Key = {2, 0, 20261214, 90000, 7, 1, {}, 1};
    mineLater.Key = {3, 0, 20261214, 91000, 12, 1, {}, 1};
    ahead.Key = {4, 0, 20261214, 100000, 12, 1, {}, 1};
    EXPECT_LT(MyAppointsCompare(record, mineLater, early, now), 0);
    EXPECT_LT(MyAppointsCompare(record, early, later, now), 0);
    EXPECT_LT(MyAppointsCompare(record, later, ahead, now), 0);
    EXPECT_EQ(MyAppointsCompare(record, early, early, now), 0);
    // Without any user number, this station's user comes first, named
    // other users last.
    TheGlobal->UserNumber = 0;
    TheGlobal->LoginUserNumber = 0;
    MyAppointment station = early, other = early;
    // Owner -1 at 8:50 has to beat number 7 at 8:00, so ownership decides here and not the time.
    // The -2 entry has the same 8:00 as number 7, so only its owner can put it last.
    station.Key.Owner = -1;
    other.Key.Owner = -2;
    station.Key.Time = 85000;
    EXPECT_LT(MyAppointsCompare(record, station, early, now), 0);
    EXPECT_LT(MyAppointsCompare(record, early, other, now), 0);
}

TEST_F(AppointmentsTest, ListBuiltFromThePartialFile) {
    ScratchFolder folder;
    const std::string path = folder.File("survey Partial.asc");
    lstrcpynA(record->PartialPath, path.c_str(), PathBufferSize);
    ASSERT_EQ(PartialOpen(nullptr, record, 1), 0);
    // Serial, appointment time, owner: 5 is another user's and ahead, the
    // rest are due; 8 is this interviewer's own.
    const struct {
        int64_t Serial;
        int Time;
        int Owner;
    } records[] = {{3, 80000, 7}, {5, 110000, 7}, {8, 91000, 12}, {9, 70000, 0}};
    for (const auto& r : records) {
        // The same record is filled again for each row, so the answers of the row before must be
        // cleared or they would be written into this one.
        for (int i = 0; i < record->EntryTableCount; ++i)
            ClearValue(record, record->pdsAll[i]);
        std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
        record->CurrentRecord.Serial = r.Serial;
        record->CurrentRecord.FileKind = FileKindPartial;
        Word("ZZZADT", 20261214);
        Word("ZZZATM", r.Time);
        Whole("ZZZUSA", r.Owner);
        Code("ZZZPRI", 2);
        EncodeRecord(nullptr, record);
        // EncodeRecord must come before the write, which stores the encoded record.
        // SerialInsertPart then adds the written record to the partial elements, where the search
        // for serial 9 below finds it.
        ASSERT_EQ(WriteRecord(nullptr, record, FileKindPartial, 0), 0);
        ASSERT_EQ(SerialInsertPart(nullptr, record), 0);
    }
    // Drops serial 5, which is user 7's and still ahead. Serial 3 is also user 7's but overdue, so
    // it stays.
    record->AppointListOthers = 0;
    ASSERT_EQ(MyAppointsAdd(nullptr, record), 0);
    std::vector<MyAppointment> list(8);
    // The copy runs first, into the eight entries made above, and its count then cuts the vector
    // to what was filled.
    list.resize(static_cast<size_t>(MyAppointsCopy(record, list.data(), 8)));
    std::vector<int64_t> serials;
    for (const MyAppointment& a : list)
        serials.push_back(a.Key.Serial);
    // 8 leads as the interviewer's own; 9 at 7:00 and 3 at 8:00 follow by time.
    EXPECT_EQ(serials, (std::vector<int64_t>{8, 9, 3}));
    // Four and not three: serial 5 is counted although it is not listed. All four have priority 2,
    // hence element 2.
    EXPECT_EQ(record->AppointCounters[0], 4);
    EXPECT_EQ(record->AppointCounters[2], 4);
    EXPECT_GT(list[0].Info.LastByte, list[0].Info.FirstByte);

    // Serial 9 is finished elsewhere: its slot is wiped, and the check
    // drops it.
    SerialElement nine{};
    for (const SerialElement& e : PartElementsCopy(record))
        if (e.Serial == 9)
            nine = e;
    ASSERT_EQ(WipeRecord(nullptr, record, &nine), 0);
    ASSERT_EQ(MyAppointsCheck(nullptr, record), 0);
    // The vector was cut to three entries, so it is given its room back before the copy is told it
    // may write eight.
    list.resize(8);
    list.resize(static_cast<size_t>(MyAppointsCopy(record, list.data(), 8)));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Key.Serial, 8);
    EXPECT_EQ(list[1].Key.Serial, 3);
}
// The appointment list box reads the list that MyAppointsAdd fills, row by
// row.  It once stepped through it in entries of another layout and size,
// so every row after the first showed (and "&Details" then opened) a
// serial read from the middle of another appointment.
TEST_F(AppointmentsTest, ListBoxShowsEveryAppointmentAsBuilt) {
    // The added fields run up to column 85, past the 60 of the shared master, so the record length
    // is raised first.
    std::string master = AppointMaster;
    master.replace(master.find("C L 60"), 6, "C L 90");
    Build(master + Question("ZZZCOM", "T C\nL 41L12\n") +
          Question("ZZZSR0", "T S\nL 53L2\nR Interview\nR No answer\nR Busy\n") +
          Question("ZZZLR0", "T C\nL 55L12\n") + Question("ZZZDT0", "T Y\nL 67L8\n") +
          Question("ZZZTM0", "T H\nL 75L6\n") + Question("ZZZSTR", "T I\nL 81L3\n") +
          Question("ZZZSTD", "T I\nL 84L2\n"));
    // Set again because the second Build follows the one in SetUp, where these were first given.
    record->AppointLookAhead = LookAheadEver;
    record->AppointListAny = 1;
    record->AppointListOthers = 1;
    ScratchFolder folder;
    lstrcpynA(record->PartialPath, folder.File("survey Partial.asc").c_str(), PathBufferSize);
    ASSERT_EQ(PartialOpen(nullptr, record, 1), 0);
    // The margins fall into three units: 5 stays in minutes, 90 minutes show as 1 hours, and
    // 40,000 / 1,440 is 27.8, cut to 27 days. Serial 9 has no last call, so its call columns must
    // come out blank.
    const struct {
        int64_t Serial;
        int Time, Owner, Margin;
        const char* Comment;
        int LastDate, LastTime, LastResult, Calls, Today;
    } records[] = {{3, 80000, 0, 90, "after six", 20261213, 181500, 2, 4, 0},
                   {8, 91000, 12, 5, "mornings", 20261214, 83000, 3, 2, 1},
                   {9, 70000, 0, 40000, "", 0, 0, 0, 0, 0}};
    for (const auto& r : records) {
        for (int i = 0; i < record->EntryTableCount; ++i)
            ClearValue(record, record->pdsAll[i]);
        std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
        record->CurrentRecord.Serial = r.Serial;
        record->CurrentRecord.FileKind = FileKindPartial;
        Word("ZZZADT", 20261214);
        Word("ZZZATM", r.Time);
        Whole("ZZZUSA", r.Owner);
        Whole("ZZZDEL", r.Margin);
        Code("ZZZPRI", 2);
        if (r.Comment[0] != '\0')
            Text("ZZZCOM", r.Comment);
        if (r.LastDate > 0) {
            Word("ZZZDT0", r.LastDate);
            Word("ZZZTM0", r.LastTime);
            Code("ZZZSR0", r.LastResult);
            Whole("ZZZSTR", r.Calls);
            Whole("ZZZSTD", r.Today);
        }
        EncodeRecord(nullptr, record);
        ASSERT_EQ(WriteRecord(nullptr, record, FileKindPartial, 0), 0);
        ASSERT_EQ(SerialInsertPart(nullptr, record), 0);
    }
    ASSERT_EQ(MyAppointsAdd(nullptr, record), 0);
    ASSERT_EQ(record->AppointmentCount, 3);

    std::vector<std::vector<std::string>> rows;
    int64_t chosen = 0;
    SetRecordClock(TestNow); // the box's "Today" is judged by the data window's clock
    // The box is modal, so the step runs while this call is still waiting, and the locals it holds
    // by reference are alive. It must end by posting a command that closes the box, or the call
    // would not return.
    RunDriven("DATAAPPLISTBOX", DialogAppointmentList, record, [&](HWND box) {
        HWND list = GetDlgItem(box, IDD_APPOINTLIST);
        const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            rows.emplace_back();
            for (int column = 0; column < 9; ++column) {
                char text[256] = "";
                LVITEMA item{};
                item.iSubItem = column;
                item.pszText = text;
                item.cchTextMax = sizeof text;
                SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                             reinterpret_cast<LPARAM>(&item));
                rows.back().push_back(text);
            }
        }
        // A click on the third row picks its serial.
        NMITEMACTIVATE click{};
        click.hdr.hwndFrom = list;
        click.hdr.idFrom = IDD_APPOINTLIST;
        click.hdr.code = NM_CLICK;
        // Rows count from zero, so 2 is the third row, which holds serial 3.
        click.iItem = 2;
        SendMessageA(box, WM_NOTIFY, IDD_APPOINTLIST, reinterpret_cast<LPARAM>(&click));
        // Read while the box is still open. SendMessageA returns only after the click has been
        // handled, so the choice is already there.
        chosen = record->ChosenAppointment;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    // TearDown puts back the call clock but not this one, so the test does it itself.
    SetRecordClock(nullptr);
    using Row = std::vector<std::string>;
    // A count of zero shows as an empty cell: serial 3 has 4 calls in all and none today, so its
    // columns read "" and "4". The {end} row comes after the last appointment, which makes four
    // rows for three records.
    const std::vector<Row> want = {
        // This interviewer's own first, then the earlier time; the margin
        // of 40,000 minutes is past what 16 bits hold.
        {"00008", "Today  December 14, 2026  09:10  (5 mins)", "2", "mornings", "ME", "", "1",
         "2", "Today  December 14, 2026  08:30  Busy"},
        {"00009", "Today  December 14, 2026  07:00  (27 days)", "2", "", "{any}", "", "", "",
         ""},
        {"00003", "Today  December 14, 2026  08:00  (1 hours)", "2", "after six", "{any}", "",
         "", "4", "Sunday  December 13, 2026  18:15  No answer"},
        {"{end}", "", "", "", "", "", "", "", ""},
    };
    EXPECT_EQ(rows, want);
    EXPECT_EQ(chosen, 3);

    // While the dialler link is on, the last call shows the link's code
    // text that the record's last result text named.
    record->DialerOn = 1;
    TheState->Control.DiallerMode = 2;
    record->Link.CodeCount = 2;
    record->Link.Codes[0] = LinkCompletionCode{91, "Refused", 1};
    record->Link.Codes[1] = LinkCompletionCode{92, "Call again", 3};
    MyAppointment entry{};
    entry.Key.Serial = 8;
    entry.Key.Date = 20261214;
    entry.Key.Time = 91000;
    entry.Margin = 5;
    entry.Info.LastDate = 20261214;
    entry.Info.LastTime = 83000;
    entry.Info.LastResult = 3;
    entry.Info.CompletionCode = 2;
    // Element 8 is the last-call column. Result 3 reads "Busy" in serial 8's row above; with the
    // link on, the text of the second code takes its place.
    EXPECT_EQ(AppointmentRowTexts(nullptr, record, entry, Now)[8],
              "Today  December 14, 2026  08:30  Call again");
    record->DialerOn = 0;
    TheState->Control.DiallerMode = 0;
}
} // namespace
