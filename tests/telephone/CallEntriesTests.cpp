// The reserved entries of the telephone side: the start-of-record entries
// and the record's seed, the call history shifted once per record, and the
// sample status written with a call's outcome.
#include <climits>
#include <cstring>
#include <string>

#include "dataentry/EngineFixture.h"
#include "telephone/CallEntries.h"
#include "telephone/TelephoneOperations.h"

namespace {
SYSTEMTIME Now{2026, 12, 1, 14, 9, 30, 15, 250};
void TestNow(SYSTEMTIME* now) {
    *now = Now;
}

const std::string StartMaster =
    Question("ZZZUNS", "T C\nL 10L10\n") + Question("ZZZCNS", "T C\nL 20L10\n") +
    Question("ZZZDTS", "T Y\nL 30L8\n") + Question("ZZZTMS", "T H\nL 38L6\n") +
    Question("ZZZSEQ", "T I\nL 44L6\n") + Question("ZZZRAN", "T C\nL 50L8\n") +
    Question("ZZZRANX", "T C\nL 58L8\n");

const std::string HistoryMaster =
    "C L 120\n" + Question("ZZZSR0", "T S\nL 10L0\nR Interview\nR No answer\nR Busy\n") +
    Question("ZZZSR1", "T S\nL 11L0\nR Interview\nR No answer\nR Busy\n") +
    Question("ZZZLR0", "T C\nL 12L25\n") + Question("ZZZLR1", "T C\nL 37L25\n") +
    Question("ZZZDT0", "T Y\nL 62L8\n") + Question("ZZZDT1", "T Y\nL 70L8\n") +
    Question("ZZZTM0", "T H\nL 78L6\n") + Question("ZZZTM1", "T H\nL 84L6\n") +
    Question("ZZZUN0", "T C\nL 90L4\n") + Question("ZZZUS0", "T I\nL 94L3\n") +
    Question("ZZZSTR", "T S\nL 97L0\nR 1\nR 2\n") + Question("ZZZSTD", "T I\nL 98L2\n") +
    Question("ZZZSST", "T S\nL 100L0\nR Done\nR Failed\n");

class CallEntriesTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Now = SYSTEMTIME{2026, 12, 1, 14, 9, 30, 15, 250};
        SetCallClock(TestNow);
        std::strcpy(TheGlobal->UserName, "anna");
        std::strcpy(TheGlobal->ComputerName, "PC1");
        TheGlobal->UserNumber = 12;
    }
    void TearDown() override {
        SetCallClock(nullptr);
        EngineTest::TearDown();
    }
    int64_t Number(const char* name) { return EntryNumber(record, E(name)); }
};

TEST(RecordSeed, RowsOfTheMixAndNormalising) {
    // Expected values recomputed independently in Python from the rule.
    const SYSTEMTIME now{2026, 12, 1, 14, 9, 30, 15, 250};
    const struct {
        int64_t Serial;
        unsigned Seed;
    } cases[] = {{47, 0x0D5F6E88}, {40, 0x047B05DB}, {51, 0x65156C61},     {63, 0x652428FD},
                 {78, 0x7C8D2B0C}, {99, 0x7D471273}, {1234567, 0x0D4DB820}};
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<unsigned>(RecordSeedMake(c.Serial, now, "anna", "PC1")), c.Seed)
            << c.Serial;
    const struct {
        int32_t In, Out;
    } normal[] = {{0, 2}, {1, 2}, {2, 2}, {-5, 5}, {INT32_MIN, INT32_MAX}, {77, 77}};
    for (const auto& n : normal)
        EXPECT_EQ(SeedNormalise(n.In), n.Out) << n.In;
}

TEST_F(CallEntriesTest, StartEntriesFillWhatIsEmpty) {
    Build(StartMaster);
    record->CurrentRecord.Serial = 47;
    // The record start still holds the previous record's: the start stamps
    // wait until this record's start has been taken.
    record->RecordStart = SYSTEMTIME{2026, 12, 1, 13, 8, 0, 1, 0};
    record->Link.StartTimeTaken = 0;
    SetStartSystemEntries(nullptr, record);
    EXPECT_EQ(Number("ZZZDTS"), NoNumber);
    EXPECT_EQ(Number("ZZZTMS"), NoNumber);
    record->RecordStart = SYSTEMTIME{2026, 12, 1, 14, 9, 0, 5, 0};
    record->Link.StartTimeTaken = 1;
    SetStartSystemEntries(nullptr, record);
    EXPECT_STREQ(ValueText(record, E("ZZZUNS")), "anna");
    EXPECT_STREQ(ValueText(record, E("ZZZCNS")), "PC1");
    EXPECT_EQ(Number("ZZZDTS"), 20261214);
    EXPECT_EQ(Number("ZZZTMS"), 90005);
    EXPECT_EQ(Number("ZZZSEQ"), 47);
    EXPECT_STREQ(ValueText(record, E("ZZZRAN")), "0D5F6E88");
    EXPECT_EQ(record->Seed, 0x0D5F6E88);
    EXPECT_STREQ(ValueText(record, E("ZZZRANX")), "5F5D7A93");
    EXPECT_EQ(E("ZZZRAN").State, StateAnswered);

    // What the record holds already stays.
    Text("ZZZUNS", "bob");
    Text("ZZZRAN", "00000010");
    Whole("ZZZSEQ", 5);
    record->CurrentRecord.Serial = 48;
    SetStartSystemEntries(nullptr, record);
    EXPECT_STREQ(ValueText(record, E("ZZZUNS")), "bob");
    EXPECT_STREQ(ValueText(record, E("ZZZRAN")), "00000010");
    EXPECT_EQ(Number("ZZZSEQ"), 5);
}

TEST_F(CallEntriesTest, WithoutASeedEntryTheSerialIsTheSeed) {
    Build(Question("ZZZSEQ", "T I\nL 10L6\n"));
    record->CurrentRecord.Serial = 0x100000005LL;
    SetStartSystemEntries(nullptr, record);
    EXPECT_EQ(record->Seed, 5);
}

TEST_F(CallEntriesTest, HistoryShiftsOncePerRecord) {
    Build(HistoryMaster);
    // The first call of a record: slot 0 only.
    CallHistoryRotate(nullptr, record, 1);
    EXPECT_EQ(Number("ZZZSR0"), 1);
    EXPECT_STREQ(ValueText(record, E("ZZZLR0")), "Interview in progress");
    EXPECT_EQ(Number("ZZZDT0"), 20261214);
    EXPECT_EQ(Number("ZZZTM0"), 93015);
    EXPECT_STREQ(ValueText(record, E("ZZZUN0")), "anna");
    EXPECT_EQ(Number("ZZZUS0"), 12);
    EXPECT_EQ(Number("ZZZSTR"), 1);
    EXPECT_EQ(Number("ZZZSTD"), 1);
    EXPECT_EQ(Number("ZZZSR1"), 0);
    EXPECT_EQ(Number("ZZZDT1"), NoNumber);

    // A second dialling box for the same record stamps the time again.
    Now.wMinute = 45;
    CallHistoryRotate(nullptr, record, 1);
    EXPECT_EQ(Number("ZZZTM0"), 94515);
    EXPECT_EQ(Number("ZZZSR1"), 0);
    EXPECT_EQ(Number("ZZZSTD"), 1);

    // The next record's call (a busy line) moves the first one down.
    record->CallHistoryValue = 0;
    record->CallResultCode = 3;
    Now.wHour = 11;
    CallHistoryRotate(nullptr, record, 0);
    EXPECT_EQ(Number("ZZZSR0"), 3);
    EXPECT_STREQ(ValueText(record, E("ZZZLR0")), "Busy");
    EXPECT_EQ(Number("ZZZTM0"), 114515);
    EXPECT_EQ(Number("ZZZSR1"), 1);
    EXPECT_STREQ(ValueText(record, E("ZZZLR1")), "Interview in progress");
    EXPECT_EQ(Number("ZZZTM1"), 94515);
    EXPECT_EQ(Number("ZZZSTR"), 2);
    EXPECT_EQ(Number("ZZZSTD"), 2);

    // A single-code count stops at its last response.
    record->CallHistoryValue = 0;
    CallHistoryRotate(nullptr, record, 0);
    EXPECT_EQ(Number("ZZZSTR"), 2);
    EXPECT_EQ(Number("ZZZSTD"), 3);
}

TEST_F(CallEntriesTest, OutcomeSetsTheSampleStatus) {
    Build(HistoryMaster);
    const struct { int Outcome, Status; } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 0}};
    for (const auto& c : cases) {
        // No sample file is open: the write fails and says so.
        EXPECT_EQ(SampleOutcomeSave(nullptr, record, c.Outcome), -1);
        EXPECT_EQ(Number("ZZZSST"), c.Status) << c.Outcome;
    }
}
} // namespace
