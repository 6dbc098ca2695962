// The times a record writes, on a clock the test moves: two records keyed
// one after the other in one run of the data window each count their time
// entries from their own start.
#include <gtest/gtest.h>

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
} // namespace
