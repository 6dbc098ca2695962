// Quota checks of a record against quota lines kept in a small quota file
// of the tests' own (the count and the lines as bytes, locked on its first
// 1,000 bytes like the real file), installed in the telephone services.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dataentry/EngineFixture.h"
#include "dataentry/QuotaChecks.h"
#include "dataentry/TelephoneServices.h"
#include "project/QuotaLine.h"

namespace {
// LockFile returns at once when another handle holds the range, so the lock is tried up to 5000
// times with a short sleep between. -1 means that it was never obtained.
int FakeLock(HWND, InputSettingsRecord* input) {
    for (int attempt = 0; attempt < 5000; ++attempt) {
        if (LockFile(input->hQuotaFile, 0, 0, 1000, 0))
            return 0;
        Sleep(1);
    }
    return -1;
}
int FakeUnlock(HWND, InputSettingsRecord* input) {
    // The range must be exactly the one that was locked, or Windows refuses to release it.
    return UnlockFile(input->hQuotaFile, 0, 0, 1000, 0) ? 0 : -1;
}
// Replaces the lines held in the settings with those in the file. The lock is given up only after
// a complete read and only if asked for; a return of -1 leaves it as it was.
int FakeRead(HWND owner, InputSettingsRecord* input, int unlock) {
    QuotaLinesFree(input);
    SetFilePointer(input->hQuotaFile, 0, nullptr, FILE_BEGIN);
    int32_t count = 0;
    DWORD got = 0;
    if (!ReadFile(input->hQuotaFile, &count, sizeof count, &got, nullptr) || got != sizeof count)
        return -1;
    std::vector<QuotaLine> lines(static_cast<size_t>(count));
    const DWORD bytes = static_cast<DWORD>(count * sizeof(QuotaLine));
    if (!ReadFile(input->hQuotaFile, lines.data(), bytes, &got, nullptr) || got != bytes)
        return -1;
    if (QuotaLinesSet(input, std::move(lines)) != 0)
        return -1;
    if (unlock)
        FakeUnlock(owner, input);
    return 0;
}
int FakeWrite(HWND, InputSettingsRecord* input) {
    SetFilePointer(input->hQuotaFile, 0, nullptr, FILE_BEGIN);
    const int32_t count = input->QuotaLineCount;
    DWORD put = 0;
    WriteFile(input->hQuotaFile, &count, sizeof count, &put, nullptr);
    WriteFile(input->hQuotaFile, QuotaLinesOf(input), static_cast<DWORD>(count * sizeof(QuotaLine)),
              &put, nullptr);
    // Cuts the file at the end of the last line written, so a shorter list leaves no lines of a
    // longer one behind.
    SetEndOfFile(input->hQuotaFile);
    return 0;
}

// A line for one answer of Q1, which is entry 0 because it comes first in the questionnaire. All
// counts and percentages start at zero.
QuotaLine Line(int state, int code, int wanted) {
    QuotaLine line{};
    line.State = state;
    line.Entry = 0;
    line.Code = code;
    line.Wanted = wanted;
    std::strcpy(line.EntryName, "Q1");
    std::strcpy(line.Text, code == 1 ? "Young" : "Old");
    return line;
}

const std::string QuotaMaster = Question("Q1", "T S\nL 10L0\nS E Q\nR Young\nR Old\nR Other\n") +
                                Question("ZZZQFE", "T C\nL 11L30\n");

class QuotaTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The services are shared by the whole process, so they are kept here before being
        // replaced and put back in TearDown.
        saved = Telephone();
        Telephone().QuotaFileLock = FakeLock;
        Telephone().QuotaFileUnlock = FakeUnlock;
        Telephone().QuotaFileRead = FakeRead;
        Telephone().QuotaFileWrite = FakeWrite;
        Build(QuotaMaster);
        path = folder.File("quota.bin");
        Open(record);
    }
    void TearDown() override {
        if (record) {
            QuotaLinesFree(&record->Input);
            CloseHandle(record->Input.hQuotaFile);
        }
        Telephone() = saved;
        EngineTest::TearDown();
    }
    void Open(DataWindowRecord* r) {
        r->Input.HasQuotas = 1;
        // Sharing for reading and writing lets a second station open the file at the same time,
        // and OPEN_ALWAYS serves both the first station, which creates it, and the second, which
        // finds it.
        r->Input.hQuotaFile =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
        r->InputMode = 1;
        r->Mode = ModeInput;
    }
    void Store(std::vector<QuotaLine> lines) {
        InputSettingsRecord input = record->Input;
        // The copy shares the file handle but must not share the lines, or freeing the copy's
        // lines would take away those the record still holds.
        input.QuotaLines = nullptr;
        QuotaLinesSet(&input, std::move(lines));
        FakeWrite(nullptr, &input);
        QuotaLinesFree(&input);
    }
    std::vector<QuotaLine> Stored() {
        InputSettingsRecord input = record->Input;
        input.QuotaLines = nullptr;
        FakeRead(nullptr, &input, 0);
        // The lines are copied out before they are freed with the settings.
        std::vector<QuotaLine> lines(QuotaLinesOf(&input),
                                     QuotaLinesOf(&input) + input.QuotaLineCount);
        QuotaLinesFree(&input);
        return lines;
    }

    TelephoneServices saved{};
    ScratchFolder folder;
    std::string path;
};

// 6 saved + (4 x 50 + 2 x 100) / 100 = 10 wanted: the line is full.
QuotaLine FullLine() {
    QuotaLine line = Line(QuotaTarget, 1, 10);
    line.Saved = 6;
    line.Progress = 4;
    line.ProgressPercent = 50;
    line.Finished = 2;
    line.FinishedPercent = 100;
    return line;
}

TEST_F(QuotaTest, FullLineTurnsAnInterviewInProgressAway) {
    Store({FullLine()});
    Code("Q1", 1);
    // The third argument is the level to claim: 1 in progress, 2 finished, 0 for a check that
    // claims nothing. A refusal at level 1 adds to Rejected in the file and leaves Progress alone.
    EXPECT_EQ(QuotaCheck(nullptr, record, 1, 0), QuotaOutOfQuota);
    EXPECT_STREQ(record->Input.OutOfQuotaText, "Q1/1  Young");
    EXPECT_STREQ(ValueText(record, E("ZZZQFE")), "Q1");
    EXPECT_EQ(record->EndStatus, 2);
    EXPECT_EQ(Stored()[0].Rejected, 1);
    EXPECT_EQ(Stored()[0].Progress, 4);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(QuotaTest, FinishingIntoAFullLineAsksTheOperator) {
    Store({FullLine()});
    Code("Q1", 1);
    // Replies are queued before the call that shows the box. "N" refuses the record and leaves
    // Finished at 2; "Y" lets it in past the target and makes it 3.
    BoxReplyPush("N");
    EXPECT_EQ(QuotaCheck(nullptr, record, 2, 0), QuotaOutOfQuota);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{439});
    EXPECT_EQ(Stored()[0].Finished, 2);

    BoxesReset();
    record->EndStatus = 0;
    BoxReplyPush("Y");
    EXPECT_EQ(QuotaCheck(nullptr, record, 2, 0), QuotaAccepted);
    EXPECT_EQ(Stored()[0].Finished, 3);
    EXPECT_EQ(record->Input.QuotaClaimCount, 1);
}

TEST_F(QuotaTest, LinesDecideEligibility) {
    // An unanswered question makes the record not eligible without counting as rejected. A target
    // of 0 acts like QuotaNone, and an answer that no line names, as in the last case, is
    // accepted.
    const struct {
        QuotaLine Quota;
        int Answer; // 0 unanswered
        int Expected;
        const char* Text;
        int Rejected;
    } cases[] = {
        {Line(QuotaTarget, 1, 10), 0, QuotaNotEligible, "Q1 is empty", 0},
        {Line(QuotaNone, 2, 0), 2, QuotaNotEligible, "Q1/2  Old", 1},
        {Line(QuotaTarget, 2, 0), 2, QuotaNotEligible, "Q1/2  Old", 1},
        {Line(QuotaAll, 2, 0), 2, QuotaAccepted, "", 0},
        {Line(QuotaOff, 2, 0), 2, QuotaAccepted, "", 0},
        {Line(QuotaTarget, 1, 10), 2, QuotaAccepted, "", 0},
    };
    for (const auto& c : cases) {
        Store({c.Quota});
        // One record serves all cases, so its claims, end status and answer are reset for each;
        // the quota file is already new.
        record->Input.QuotaClaimCount = 0;
        record->EndStatus = 0;
        ClearValue(record, E("Q1"));
        E("Q1").State = StateNotReached;
        if (c.Answer)
            Code("Q1", c.Answer);
        EXPECT_EQ(QuotaCheck(nullptr, record, 1, 0), c.Expected) << c.Text;
        EXPECT_STREQ(record->Input.OutOfQuotaText, c.Text);
        EXPECT_EQ(Stored()[0].Rejected, c.Rejected) << c.Text;
    }
    // Without quotas everything is accepted and nothing is read.
    record->Input.HasQuotas = 0;
    EXPECT_EQ(QuotaCheck(nullptr, record, 1, 0), QuotaAccepted);
}

TEST_F(QuotaTest, ARecordIsCountedOnceAndTestModeCountsNothing) {
    Store({Line(QuotaTarget, 1, 10), Line(QuotaAll, 1, 0)});
    Code("Q1", 1);
    EXPECT_EQ(QuotaCheck(nullptr, record, 1, 0), QuotaAccepted);
    // The second check at the same level finds the record already counted, so each of the two
    // lines that match the answer stays at 1.
    EXPECT_EQ(QuotaCheck(nullptr, record, 1, 0), QuotaAccepted);
    EXPECT_EQ(Stored()[0].Progress, 1);
    EXPECT_EQ(Stored()[1].Progress, 1);
    // Rising to finished moves the claims over.
    EXPECT_EQ(QuotaCheck(nullptr, record, 2, 0), QuotaAccepted);
    EXPECT_EQ(Stored()[0].Progress, 0);
    EXPECT_EQ(Stored()[0].Finished, 1);
    // A check without claiming keeps the record's claims where they are.
    EXPECT_EQ(QuotaCheck(nullptr, record, 0, 0), QuotaAccepted);
    EXPECT_EQ(Stored()[0].Finished, 1);
    EXPECT_EQ(ReleaseQuotaClaims(nullptr, record, 1), 0);
    EXPECT_EQ(Stored()[0].Finished, 0);
    EXPECT_EQ(record->Input.QuotaClaimCount, 0);

    record->TestMode = 1;
    // The record starts again without a claim, so a Progress still at 0 is due to test mode and
    // not to an earlier claim.
    record->QuotaClaim = 0;
    EXPECT_EQ(QuotaCheck(nullptr, record, 1, 0), QuotaAccepted);
    EXPECT_EQ(Stored()[0].Progress, 0);
    Store({Line(QuotaNone, 1, 0)});
    // Test mode still decides eligibility; it only leaves the counts in the file unchanged.
    EXPECT_EQ(QuotaCheck(nullptr, record, 1, 0), QuotaNotEligible);
    EXPECT_EQ(Stored()[0].Rejected, 0);
}

// Interviews of one station: each claims a place, and a record that was
// accepted is saved (its claim given back and Saved counted) in one step
// under the lock.
void TakeInterviews(DataWindowRecord* record, int count) {
    for (int k = 0; k < count; ++k) {
        // The same record plays a new interview each time, so the claim of the one before must be
        // forgotten. That claim was already given back in the file when the interview was saved.
        record->Input.QuotaClaimCount = 0;
        record->QuotaClaim = 0;
        record->EndStatus = 0;
        if (QuotaCheck(nullptr, record, 1, 0) != QuotaAccepted)
            continue;
        InputSettingsRecord* input = &record->Input;
        ASSERT_EQ(FakeLock(nullptr, input), 0);
        // Read again after locking, since the other station may have changed the counts since the
        // check. The argument 0 keeps the lock until the new counts are written.
        ASSERT_EQ(FakeRead(nullptr, input, 0), 0);
        // With 0 the claims are taken off the lines just read, and the write below stores them
        // together with the new Saved. Were the two changes stored apart, the other station could
        // find the place free in between.
        ReleaseQuotaClaims(nullptr, record, 0);
        ++QuotaLinesOf(input)[0].Saved;
        FakeWrite(nullptr, input);
        QuotaLinesFree(input);
        FakeUnlock(nullptr, input);
    }
}

TEST_F(QuotaTest, TwoStationsNeverFillALinePastItsTarget) {
    char shared[MAX_PATH];
    // The test starts its own program a second time, and the environment variable, holding the
    // path of the shared file, tells the second process which part to play.
    if (GetEnvironmentVariableA("TAVIR_QUOTA_STATION", shared, sizeof shared) > 0) {
        // The second station: the same questionnaire on the shared file.
        CloseHandle(record->Input.hQuotaFile);
        // SetUp has opened a file in this process's own folder; it is exchanged for the shared
        // one, which TearDown then closes.
        path = shared;
        Open(record);
        Code("Q1", 1);
        HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, "TavirQuotaStationGo");
        WaitForSingleObject(go, 60000);
        TakeInterviews(record, 40);
        return;
    }
    QuotaLine line = Line(QuotaTarget, 1, 25);
    // A claim in progress must count in full here. With 24 saved and one claimed, 24 + 1 x 100 /
    // 100 = 25 fills the line; at 0 percent both stations could be given the last place.
    line.ProgressPercent = 100;
    Store({line});
    Code("Q1", 1);
    // The event is created before the process that opens it by name. It is a manual-reset event,
    // so it stays set for a station that begins to wait late.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "TavirQuotaStationGo");
    SetEnvironmentVariableA("TAVIR_QUOTA_STATION", path.c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    // The quotes keep a path with blanks together, and the filter makes the second process run
    // this test alone.
    std::string command = std::string("\"") + self +
                          "\" --gtest_filter=QuotaTest.TwoStationsNeverFillALinePastItsTarget";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION station{};
    ASSERT_TRUE(CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &station));
    // The new process already has its copy of the environment. Removing the variable here keeps a
    // repeated run in this process from taking the second station's part.
    SetEnvironmentVariableA("TAVIR_QUOTA_STATION", nullptr);
    // Gives the second station time to reach its wait, so that both loops are likely to overlap.
    Sleep(200);
    SetEvent(go);
    TakeInterviews(record, 40);
    // The counts are final only when the other process has ended. Its exit code is 0 only if its
    // own checks passed.
    ASSERT_EQ(WaitForSingleObject(station.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(station.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(station.hProcess);
    CloseHandle(station.hThread);
    CloseHandle(go);
    const QuotaLine stored = Stored()[0];
    EXPECT_EQ(stored.Saved, 25);
    EXPECT_EQ(stored.Progress, 0);
    // Two stations with 40 interviews each make 80 attempts: 25 are saved, so 55 must have been
    // rejected, and no claim is left in progress.
    EXPECT_EQ(stored.Saved + stored.Rejected, 80);
}
} // namespace
