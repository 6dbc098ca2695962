// The times a record writes, on a clock the test moves: two records keyed
// one after the other in one run of the data window each count their time
// entries from their own start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dataentry/DataWindowControls.h"
#include "dataentry/DemoJobFixture.h"
#include "dataentry/RecordClock.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/TelephoneServices.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "telephone/SaveCheck.h"
#include "telephone/TelephoneOperations.h"

namespace {
SYSTEMTIME Now;
void TestClock(SYSTEMTIME* now) {
    *now = Now;
}
void ClockAt(int secondsAfterTen) {
    Now = SYSTEMTIME{2026, 12, 2, 15, static_cast<WORD>(10 + secondsAfterTen / 3600),
                     static_cast<WORD>(secondsAfterTen / 60 % 60),
                     static_cast<WORD>(secondsAfterTen % 60), 0};
}

int EndBoxAccepted(HWND, DataWindowRecord*) {
    return 0;
}

// A new record as the interview flow starts one in input mode: the record
// state reset, the start box open until the operator starts the record at
// NextStart, the next serial, the start time taken.
int NextStart = 0;
int NewRecord(HWND window, DataWindowRecord* record) {
    ResetRecordState(window, record);
    ClockAt(NextStart);
    NextSerialForTest(window, record);
    StampRecordStartTime(record);
    return 0;
}

// Q1 and Q2 with the time entries between and after them: ZZZSEC after Q1,
// ZZZSIT at the end.
constexpr const char* TimedMaster = "C Q [TIMED] Timed survey\r\n"
                                    "C D Demo.asc\r\n"
                                    "C L 100\r\n"
                                    "C S 1L5\r\n"
                                    "C U D     AQ E S F      \r\n"
                                    "C V 25.1\r\n"
                                    "Q B\r\nQ [Q1] First\r\nT S\r\nL 10L0\r\nR Yes\r\nR No\r\nQ E\r\n"
                                    "Q B\r\nQ [ZZZSEC] Seconds to Q1\r\nT I\r\nL 20L5\r\nQ E\r\n"
                                    "Q B\r\nQ [Q2] Second\r\nT S\r\nL 11L0\r\nR Yes\r\nR No\r\nQ E\r\n"
                                    "Q B\r\nQ [ZZZSIT] Seconds in the interview\r\nT I\r\nL 30L5\r\nQ E\r\n"
                                    "Z \r\n";

class RecordTimes : public DataWindowStartUpTest {
  protected:
    void SetUp() override {
        InstallTelephoneServices();
        DataWindowStartUpTest::SetUp();
        Telephone().InterviewNext = NewRecord;
        SetEndBoxHook(EndBoxAccepted);
        SetRecordClock(TestClock);
        FileWriteBytes(folder.File("Demo.kdf"), TimedMaster);
        FileWriteBytes(folder.File("Demo.asc"), "");
    }
    void TearDown() override {
        SetRecordClock(nullptr);
        SetEndBoxHook(nullptr);
        DataWindowStartUpTest::TearDown();
    }
    const char* Current() {
        DataWindowRecord* r = Record();
        return r == nullptr || r->CurrentValueType == 0 ? "{end}" : r->CurrentEntryName;
    }
    int SecondsOf(const char* name) {
        DataWindowRecord* r = Record();
        for (int i = 0; i < r->EntryTableCount; ++i)
            if (std::string(r->pdsAll[i].Name) == name)
                return r->pdsAll[i].Seconds;
        return -2;
    }
};

// The second record once took the first one's start: its ZZZSIT counted
// the time since the first was saved, its ZZZSEC the time since the first
// record's ZZZSEC, and its entries kept the first record's first showings.
TEST_F(RecordTimes, TwoRecordsInOneRunEachCountFromTheirOwnStart) {
    struct Keyed {
        int Start;   // when the record starts (seconds after 10:00)
        int Q1After; // Q1 answered this long after the start
        int Q2After; // Q2 answered, and the record saved, this long after the start
    } const records[] = {{0, 20, 100}, {150, 12, 30}};
    NextStart = records[0].Start;
    ASSERT_TRUE(Open()) << AllBoxes();
    for (const Keyed& k : records) {
        SCOPED_TRACE(k.Start);
        // The save of this record opens the next one at its start.
        NextStart = records[1].Start;
        ASSERT_STREQ(Current(), "Q1");
        EXPECT_EQ(SecondsOf("Q1"), 0);
        EXPECT_EQ(SecondsOf("Q2"), -1) << "not shown yet in this record";
        ClockAt(k.Start + k.Q1After);
        Keys("1");
        ASSERT_STREQ(Current(), "Q2");
        EXPECT_EQ(SecondsOf("Q2"), k.Q1After);
        ClockAt(k.Start + k.Q2After);
        Keys("2");
    }
    const std::string data = FileBytes(folder.File("Demo.asc"));
    const size_t end = data.find("\r\n");
    ASSERT_NE(end, std::string::npos) << data;
    const std::string first = data.substr(0, end);
    const std::string second = data.substr(end + 2, data.find("\r\n", end + 2) - end - 2);
    auto columns = [](const std::string& line, size_t at, size_t width) {
        return line.size() >= at - 1 + width ? line.substr(at - 1, width) : line;
    };
    EXPECT_EQ(columns(first, 1, 5), "00001");
    EXPECT_EQ(columns(first, 20, 5), "00020") << first;
    EXPECT_EQ(columns(first, 30, 5), "00100") << first;
    EXPECT_EQ(columns(second, 1, 5), "00002");
    EXPECT_EQ(columns(second, 20, 5), "00012") << second;
    EXPECT_EQ(columns(second, 30, 5), "00030") << second;
}
// The start box of the real interview flow, answered with "&Add new
// serial" at the clock's next start (seconds after ten).
int NextFlowStart = 0;
BOOL CALLBACK AnswerStartBox(HWND window, LPARAM) {
    char name[16];
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, "#32770") == 0 && GetDlgItem(window, IDD_ADDSERIAL) != nullptr &&
        GetPropA(window, "TavirAnswered") == nullptr) {
        SetPropA(window, "TavirAnswered", reinterpret_cast<HANDLE>(1));
        ClockAt(NextFlowStart);
        PostMessageA(window, WM_COMMAND, IDD_ADDSERIAL, 0);
    }
    return TRUE;
}
void CALLBACK StartBoxTick(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), &AnswerStartBox, 0);
}

// ZZZDTS and ZZZTMS hold the start of their own record.  They were stamped
// when the record's values were cleared, before its start time was taken,
// so each record got the previous record's start (the first one none).
TEST_F(RecordTimes, StartStampsAreThisRecordsStart) {
    std::string master = TimedMaster;
    master.insert(master.find("Z \r\n"),
                  "Q B\r\nQ [ZZZDTS] Start date\r\nT Y\r\nL 40L8\r\nQ E\r\n"
                  "Q B\r\nQ [ZZZTMS] Start time\r\nT H\r\nL 48L6\r\nQ E\r\n");
    FileWriteBytes(folder.File("Demo.kdf"), master);
    InstallTelephoneServices(); // the real interview flow and its start box
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &StartBoxTick);
    const int starts[] = {0, 150};
    NextFlowStart = starts[0];
    const bool opened = Open();
    for (int start : starts) {
        if (!opened)
            break;
        SCOPED_TRACE(start);
        NextFlowStart = starts[1];
        for (int i = 0; i < 250 && std::string(Current()) != "Q1"; ++i) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
            Sleep(20);
        }
        ASSERT_STREQ(Current(), "Q1");
        ClockAt(start + 20);
        Keys("1");
        ClockAt(start + 40);
        Keys("2");
    }
    KillTimer(nullptr, timer);
    ASSERT_TRUE(opened) << AllBoxes();
    const std::string data = FileBytes(folder.File("Demo.asc"));
    const size_t end = data.find("\r\n");
    ASSERT_NE(end, std::string::npos) << data;
    const std::string first = data.substr(0, end);
    const std::string second = data.substr(end + 2, data.find("\r\n", end + 2) - end - 2);
    ASSERT_GE(first.size(), 53u) << first;
    ASSERT_GE(second.size(), 53u) << second;
    EXPECT_EQ(first.substr(39, 14), "20261215100000") << first;
    EXPECT_EQ(second.substr(39, 14), "20261215100230") << second;
}
} // namespace
