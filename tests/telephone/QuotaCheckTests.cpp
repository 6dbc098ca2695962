// Quota checks of a record against the real quota file, reached as data
// entry reaches it: through the telephone services the telephone folder
// installs.  Claims, eligibility, the operator's answer on a full line,
// the quota step of a resumed record, and two stations claiming at once.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dataentry/EngineFixture.h"
#include "dataentry/QuotaChecks.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/TelephoneServices.h"
#include "project/InputFile.h"
#include "project/QuotaLine.h"
#include "telephone/TelephoneOperations.h"

namespace {
const char* const QuotaHeader = "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected"
                                ",Finished,Finished %,Progress,Progress %\r\n";

void NoSleep(DWORD) {}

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

class QuotaCheckTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        saved = Telephone();
        InstallTelephoneServices();
        SetLockSleepHook(NoSleep);
        Build(QuotaMaster);
        path = folder.File("survey Quota.csv");
        FileWriteBytes(path, QuotaHeader);
        Open(record);
    }
    void TearDown() override {
        if (record) {
            QuotaLinesFree(&record->Input);
            QuotaFileClose(nullptr, &record->Input, 0);
        }
        SetLockSleepHook(nullptr);
        Telephone() = saved;
        EngineTest::TearDown();
    }
    void Open(DataWindowRecord* r) {
        r->Input.HasQuotas = 1;
        lstrcpynA(r->Input.QuotaFilePath, path.c_str(), PathBufferSize);
        ASSERT_EQ(QuotaFileOpen(nullptr, &r->Input, 0, 1), 0);
        r->InputMode = 1;
        r->Mode = ModeInput;
    }
    // The lines written by the quota file's own writer.
    void Store(std::vector<QuotaLine> lines) {
        FileWriteBytes(path, QuotaHeader);
        InputSettingsRecord input;
        InputSettingsInit(&input);
        lstrcpynA(input.QuotaFilePath, path.c_str(), PathBufferSize);
        ASSERT_EQ(QuotaFileOpen(nullptr, &input, 0, 1), 0);
        ASSERT_EQ(QuotaFileLock(nullptr, &input), 0);
        ASSERT_EQ(QuotaLinesSet(&input, std::move(lines)), 0);
        EXPECT_EQ(QuotaFileWrite(nullptr, &input), 0);
        QuotaLinesFree(&input);
        QuotaFileUnlock(nullptr, &input);
        QuotaFileClose(nullptr, &input, 0);
    }
    std::vector<QuotaLine> Stored() {
        InputSettingsRecord input;
        InputSettingsInit(&input);
        lstrcpynA(input.QuotaFilePath, path.c_str(), PathBufferSize);
        std::vector<QuotaLine> lines;
        EXPECT_EQ(QuotaFileOpen(nullptr, &input, 0, 1), 0);
        EXPECT_EQ(QuotaFileLock(nullptr, &input), 0);
        if (QuotaFileRead(nullptr, &input, 1) == 0)
            lines.assign(QuotaLinesOf(&input), QuotaLinesOf(&input) + input.QuotaLineCount);
        QuotaLinesFree(&input);
        QuotaFileClose(nullptr, &input, 0);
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

TEST_F(QuotaCheckTest, FullLineTurnsAnInterviewInProgressAway) {
    Store({FullLine()});
    Code("Q1", 1);
    EXPECT_EQ(QuotaCheck(nullptr, record, 1, 0), QuotaOutOfQuota);
    EXPECT_STREQ(record->Input.OutOfQuotaText, "Q1/1  Young");
    EXPECT_STREQ(ValueText(record, E("ZZZQFE")), "Q1");
    EXPECT_EQ(record->EndStatus, 2);
    EXPECT_EQ(Stored()[0].Rejected, 1);
    EXPECT_EQ(Stored()[0].Progress, 4);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(QuotaCheckTest, FinishingIntoAFullLineAsksTheOperator) {
    Store({FullLine()});
    Code("Q1", 1);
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

TEST_F(QuotaCheckTest, LinesDecideEligibility) {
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

TEST_F(QuotaCheckTest, ARecordIsCountedOnceAndTestModeCountsNothing) {
    Store({Line(QuotaTarget, 1, 10), Line(QuotaAll, 1, 0)});
    Code("Q1", 1);
    EXPECT_EQ(QuotaCheck(nullptr, record, 1, 0), QuotaAccepted);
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
    record->QuotaClaim = 0;
    EXPECT_EQ(QuotaCheck(nullptr, record, 1, 0), QuotaAccepted);
    EXPECT_EQ(Stored()[0].Progress, 0);
    Store({Line(QuotaNone, 1, 0)});
    EXPECT_EQ(QuotaCheck(nullptr, record, 1, 0), QuotaNotEligible);
    EXPECT_EQ(Stored()[0].Rejected, 0);
}

// Interviews of one station: each claims a place, and a record that was
// accepted is saved (its claim given back and Saved counted) in one step
// under the lock.
void TakeInterviews(DataWindowRecord* record, int count) {
    for (int k = 0; k < count; ++k) {
        record->Input.QuotaClaimCount = 0;
        record->QuotaClaim = 0;
        record->EndStatus = 0;
        if (QuotaCheck(nullptr, record, 1, 0) != QuotaAccepted)
            continue;
        InputSettingsRecord* input = &record->Input;
        ASSERT_EQ(QuotaFileLock(nullptr, input), 0);
        ASSERT_EQ(QuotaFileRead(nullptr, input, 0), 0);
        ReleaseQuotaClaims(nullptr, record, 0);
        ++QuotaLinesOf(input)[0].Saved;
        QuotaFileWrite(nullptr, input);
        QuotaLinesFree(input);
        QuotaFileUnlock(nullptr, input);
    }
}

TEST_F(QuotaCheckTest, TwoStationsNeverFillALinePastItsTarget) {
    // The stations really wait for each other's lock: without the waits a
    // busy lock gives up at once and the check passes the record unclaimed,
    // as it must when the file cannot be locked.
    SetLockSleepHook(nullptr);
    char shared[MAX_PATH];
    if (GetEnvironmentVariableA("TAVIR_QUOTA_STATION", shared, sizeof shared) > 0) {
        // The second station: the same questionnaire on the shared file.
        QuotaFileClose(nullptr, &record->Input, 0);
        path = shared;
        Open(record);
        Code("Q1", 1);
        HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, "TavirQuotaStationGo");
        WaitForSingleObject(go, 60000);
        TakeInterviews(record, 40);
        return;
    }
    QuotaLine line = Line(QuotaTarget, 1, 25);
    line.ProgressPercent = 100;
    Store({line});
    Code("Q1", 1);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "TavirQuotaStationGo");
    SetEnvironmentVariableA("TAVIR_QUOTA_STATION", path.c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string command = std::string("\"") + self +
                          "\" --gtest_filter=QuotaCheckTest.TwoStationsNeverFillALinePastItsTarget";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION station{};
    ASSERT_TRUE(CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &station));
    SetEnvironmentVariableA("TAVIR_QUOTA_STATION", nullptr);
    Sleep(200);
    SetEvent(go);
    TakeInterviews(record, 40);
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
    EXPECT_EQ(stored.Saved + stored.Rejected, 80);
}
// A record taken up again is checked against the lines as they are now,
// its old claims given back first and nothing claimed.
TEST_F(QuotaCheckTest, ResumedRecordMeetsTheLinesAsTheyAreNow) {
    const struct {
        QuotaLine Quota;
        const char* Reply; // to message 439
        int Result;
        int EndStatus;
        std::vector<unsigned> Messages;
    } cases[] = {
        {Line(QuotaTarget, 1, 10), nullptr, 0, 0, {}},
        {Line(QuotaTarget, 1, 0), nullptr, -1, 3, {451}},
        {Line(QuotaNone, 1, 0), nullptr, -1, 3, {451}},
        {FullLine(), "N", -1, 2, {439}},
        {FullLine(), "Y", 0, 0, {439}},
    };
    // Not a check point here, so that the walk to the resume point claims
    // nothing and only the resume step meets the lines.
    E("Q1").Flags = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Quota.State) + (c.Reply ? c.Reply : ""));
        // This record's old claim (a line of no interviews holds none).
        const bool claimed = c.Quota.State != QuotaNone;
        QuotaLine quota = c.Quota;
        quota.Progress += claimed ? 1 : 0;
        Store({quota});
        record->Input.QuotaClaimCount = claimed ? 1 : 0;
        record->Input.QuotaClaimKind[0] = 1;
        record->Input.QuotaClaimEntry[0] = 0;
        record->Input.QuotaClaimCode[0] = 1;
        record->CurrentRecord.Serial = 77;
        Code("Q1", 1);
        EncodeRecord(nullptr, record);
        BoxesReset();
        if (c.Reply)
            BoxReplyPush(c.Reply);
        EXPECT_EQ(StartRecordInput(nullptr, record), c.Result);
        EXPECT_EQ(record->EndStatus, c.EndStatus);
        EXPECT_EQ(MessageNumbersShown(), c.Messages);
        if (c.EndStatus == 3) {
            ASSERT_FALSE(BoxesShown().empty());
            EXPECT_NE(BoxesShown()[0].Text.find("Serial number 77  Q1/1  Young"),
                      std::string::npos);
        }
        const QuotaLine stored = Stored()[0];
        EXPECT_EQ(stored.Progress, c.Quota.Progress);
        EXPECT_EQ(stored.Rejected, 0);
        EXPECT_EQ(record->Input.QuotaClaimCount, 0);
        EXPECT_EQ(record->MoveReason, 4);
    }
    // An empty quota entry makes the record ineligible.
    Store({Line(QuotaTarget, 1, 10)});
    ClearValue(record, E("Q1"));
    E("Q1").State = StateNotReached;
    EncodeRecord(nullptr, record);
    BoxesReset();
    EXPECT_EQ(QuotaCheckOnResume(nullptr, record, Index("ZZZQFE")), QuotaNotEligible);
    EXPECT_STREQ(record->Input.OutOfQuotaText, "Q1 is empty");
}
} // namespace
