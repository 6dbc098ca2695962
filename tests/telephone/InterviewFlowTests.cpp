// The interview flow's boxes and their rules: the failure box's buttons for
// a reason, the counts and the serial filter of the start box, the
// telephone numbers of a record, and fetching a respondent by serial.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "dataentry/EngineFixture.h"
#include "dataentry/RecordFlow.h"
#include "resources/Zrpa.h"
#include "telephone/AppointBox.h"
#include "support/BoxDriver.h"
#include "support/TestSupport.h"
#include "telephone/CallEntries.h"
#include "telephone/DialBoxes.h"
#include "telephone/DiallerCommon.h"
#include "telephone/InterviewFlow.h"
#include "telephone/SampleIndex.h"
#include "telephone/StartBox.h"
#include "telephone/TelephonyLayer.h"
#include "telephone/TestTime.h"
#include "telephone/TelephoneOperations.h"

namespace {
TEST(FailBoxButtons, FollowTheAppointmentAndDeadRanges) {
    // Appointment range 10 to 12, dead range 20 to 25 unless a case says
    // otherwise.
    const struct {
        int Code, AFirst, ALast, DFirst, DLast, EndStatus;
        // Whether leaving as a sample may be offered at all. Code 5, outside both ranges, gets the
        // third button only when this is true; a code inside a range loses that button even then.
        bool Leave;
        // The buttons in the order failure, appointment, leave as sample. Code 21 lies in the dead
        // range and keeps only the first; code 11 lies in the appointment range and keeps only the
        // second, and loses that too once the end status is 1. A code in both ranges keeps both.
        FailButtons Want;
    } cases[] = {
        {11, 10, 12, 20, 25, 0, true, {false, true, false}},
        {11, 10, 12, 20, 25, 1, true, {false, false, false}},
        {21, 10, 12, 20, 25, 0, true, {true, false, false}},
        {5, 10, 12, 20, 25, 0, true, {true, true, true}},
        {5, 10, 12, 20, 25, 0, false, {true, true, false}},
        {5, 10, 12, 20, 25, 1, true, {true, false, true}},
        {11, 10, 12, 10, 12, 0, true, {true, true, false}},
        // A range whose first number is 0 is not set.
        {11, 0, 12, 0, 25, 0, true, {true, true, true}},
    };
    for (const auto& c : cases) {
        const FailButtons got =
            FailButtonsForCode(c.Code, c.AFirst, c.ALast, c.DFirst, c.DLast, c.EndStatus, c.Leave);
        EXPECT_EQ(got, c.Want) << "code " << c.Code << " end status " << c.EndStatus;
    }
}

TEST(FailBoxButtons, WithTheLinkFollowTheCodesKind) {
    EXPECT_EQ(FailButtonsForKind(1, true, false), (FailButtons{true, false, true}));
    EXPECT_EQ(FailButtonsForKind(2, true, true), (FailButtons{true, true, false}));
    EXPECT_EQ(FailButtonsForKind(3, false, false), (FailButtons{true, true, false}));
}

// The filter keeps the start of the text up to the first character that cannot belong to a number:
// "12a4" gives "12", not "124". A leading blank or minus sign may stay. Width 0 does not mean
// unlimited: sixteen digits are cut to fifteen. The flag tells whether anything was dropped.
TEST(StartBoxSerialEdit, KeepsOnlyAWholeNumberOfTheSerialWidth) {
    const struct {
        const char* Typed;
        int Width;
        const char* Kept;
        bool Cut;
    } cases[] = {
        {"123", 6, "123", false},
        {"12a4", 6, "12", true},
        {"{end}", 6, "", true},
        {"1234567", 5, "12345", true},
        {"-5", 6, "-5", false},
        {" 7", 6, " 7", false},
        {"1234567890123456", 0, "123456789012345", true},
    };
    for (const auto& c : cases) {
        bool cut = false;
        EXPECT_EQ(SerialEditFilter(c.Typed, c.Width, &cut), c.Kept) << c.Typed;
        EXPECT_EQ(cut, c.Cut) << c.Typed;
    }
}

// 5000000000 does not fit in 32 bits, so a count narrowed on its way to the text would show here.
// The part about today is left out when it is 0, and a previous count below zero reads as no
// calls.
TEST(CallCountTexts, PrintWholeSixtyFourBitCounts) {
    EXPECT_EQ(CallsSoFarText(0, 0), "");
    EXPECT_EQ(CallsSoFarText(3, 0), "3 calls so far");
    EXPECT_EQ(CallsSoFarText(5000000000LL, 2), "5000000000 calls so far (2 today)");
    EXPECT_EQ(PreviousCallsText(-1, 0), "No previous calls");
    EXPECT_EQ(PreviousCallsText(4, 1), "4 previous calls (1 today)");
}

TEST(StartBoxCounts, TotalLeftAndFreshFollowTheSamplePointChoice) {
    // Five samples: state, tries; sample point 1 codes 1 1 2 2 1.
    unsigned char status[5 * SampleStatusLength] = {
        0, 0, 0, 0, 0, 2, 4, 4, 1, 1, 1, 0, 0, 0, 0, 0, 2, 1, 3, 0,
    };
    SampleFixedRecord fixed[5]{};
    const int codes[5] = {1, 1, 2, 2, 1};
    for (int i = 0; i < 5; ++i)
        fixed[i].Codes[0] = static_cast<int16_t>(codes[i]);
    DataWindowRecord record{};
    // The record only points at the two local arrays, so they must outlive it. The sizes are in
    // bytes, and nothing else set in this record tells how many samples there are.
    record.SampleStatusArea = status;
    record.SampleStatusAreaSize = sizeof status;
    record.SampleFixedArea = reinterpret_cast<unsigned char*>(fixed);
    record.SampleFixedAreaSize = sizeof fixed;
    record.SamplePointCount = 1;
    // Choice 0 takes every sample, so its counts are the sums of choices 1 and 2: total 3 + 2 = 5,
    // left 2 + 1 = 3, fresh 1 + 1 = 2. No sample has code 3, so that choice counts nothing.
    const struct {
        int Choice;
        int64_t Total, Left, Fresh;
    } cases[] = {{0, 5, 3, 2}, {1, 3, 2, 1}, {2, 2, 1, 1}, {3, 0, 0, 0}};
    for (const auto& c : cases) {
        const int choices[SamplePointMax] = {c.Choice, 0, 0, 0};
        const SampleCounts got = SampleCountsFor(&record, choices);
        EXPECT_EQ(got.Total, c.Total) << c.Choice;
        EXPECT_EQ(got.Left, c.Left) << c.Choice;
        EXPECT_EQ(got.Fresh, c.Fresh) << c.Choice;
    }
}

// The waste is the share of the first number not covered by the second: (10 - 4) / 10 is 60
// percent. A total of 0 must give 0 instead of a division by zero. The width of a row is a
// minimum: 42 is filled up to six digits, while 1234567 stays whole in a width of four.
TEST(PartialBoxRows, ShowWasteAndTheStateOfEachSlot) {
    EXPECT_EQ(PartialWastedPercent(10, 4), 60);
    EXPECT_EQ(PartialWastedPercent(0, 0), 0);
    EXPECT_EQ(PartialWastedPercent(3000000000LL, 0), 100);
    EXPECT_EQ(PartialRowText(-1, 6), "{locked}");
    EXPECT_EQ(PartialRowText(0, 6), "{done}");
    EXPECT_EQ(PartialRowText(42, 6), "000042");
    EXPECT_EQ(PartialRowText(1234567, 4), "1234567");
}


// A control the box does not have also reads as disabled, because GetDlgItem then gives null and
// IsWindowEnabled gives 0 for it.
bool Enabled(HWND box, int id) {
    return IsWindowEnabled(GetDlgItem(box, id)) != 0;
}

class InterviewFlowTest : public EngineTest {
  protected:
    // Control is reached through the shared TheState, so ranges or a dialler mode set by one test
    // would otherwise still hold in the next.
    void TearDown() override {
        TheState->Control = ControlSettings{};
        EngineTest::TearDown();
    }
    // ZZZSR0 with 25 reasons: list position p stands for code p + 2.
    static std::string Reasons() {
        std::string lines = "T S\nL 10L2\n";
        for (int code = 1; code <= 25; ++code)
            lines += "R Reason " + std::to_string(code) + "\n";
        return Question("ZZZSR0", lines);
    }
};

// Regression: the saved numbers lost their blanks, so a record left as a
// sample went to the partial file with "01614960105" for "0161 496 0105".
TEST_F(InterviewFlowTest, RestoredNumbersKeepTheSamplesText) {
    Build(Question("TELNUM", "T C\nL 10L16\n"));
    Text("TELNUM", "0161 496 0105");
    // Saves the text as it stands now. The field is then overwritten with "999", so the old number
    // can come back only from this copy.
    CopyTelephoneNumbers(nullptr, record);
    Text("TELNUM", "999");
    PhoneNumbersRestore(nullptr, record);
    EXPECT_STREQ(ValueText(record, E("TELNUM")), "0161 496 0105");
    // Dialling still takes the digits alone.
    EXPECT_EQ(SlotNumber(record, 1), "01614960105");
}

TEST_F(InterviewFlowTest, NumbersAreCountedWithoutTouchingTheDialSlots) {
    Build(Question("TELNUM", "T C\nL 10L12\n") + Question("TELNUM2", "T C\nL 22L12\n") +
          Question("TELNUM3", "T C\nL 34L12\n"));
    // Blanks alone are not a number, so TELNUM does not count and only the other two do.
    Text("TELNUM", "   ");
    Text("TELNUM2", "01 234");
    Text("TELNUM3", "567");
    // A marker in the first dial slot: collecting may change the count and the current number, but
    // must leave the slot's text as it was.
    std::strcpy(record->DialNumbers[0], "kept");
    record->CurrentNumber = 0;
    PhoneNumbersCollect(nullptr, record);
    EXPECT_EQ(record->NumberCount, 2);
    EXPECT_EQ(record->CurrentNumber, 2);
    EXPECT_STREQ(record->DialNumbers[0], "kept");

    // With all three fields blank, both values must fall back to 0 and not keep the 2 from the
    // first pass.
    Text("TELNUM2", "  ");
    Text("TELNUM3", " ");
    PhoneNumbersCollect(nullptr, record);
    EXPECT_EQ(record->NumberCount, 0);
    EXPECT_EQ(record->CurrentNumber, 0);
}

TEST_F(InterviewFlowTest, FailureBoxOffersTheButtonsOfTheChosenReason) {
    Build(Reasons());
    TheState->Control.AppointFirst = 10;
    TheState->Control.AppointLast = 12;
    TheState->Control.DeadFirst = 20;
    TheState->Control.DeadLast = 25;
    // The kind has to be a sample here, since a record from the partial file is not offered the
    // leave button whatever the reason.
    record->CurrentRecord.FileKind = FileKindSample;
    const struct {
        int Code;
        bool Dead, Appointment, Leave;
        int Command;
        INT_PTR Result;
    } cases[] = {
        {21, true, false, false, IDOK, OutcomeFailure},
        {5, true, true, true, IDD_SAMPLE, OutcomeLeaveAsSample},
        // A job that is not a telephone job ends with the appointment at once.
        {11, false, true, false, IDOK, OutcomeAppointment},
        {11, false, true, false, IDCANCEL, -1},
    };
    for (const auto& c : cases) {
        // The button states are copied out while the box is open, because its controls are gone
        // when RunDriven returns.
        bool dead = false, appointment = false, leave = false;
        const INT_PTR result = RunDriven("DATAFAILBOX", DialogFail, record, [&](HWND box) {
            // Taking 2 off turns the code into its list position: code 21 is at position 19.
            // LB_SETCURSEL sends no notification to the parent, so LBN_SELCHANGE has to be sent by
            // hand for the box to set its buttons again.
            SendDlgItemMessageA(box, IDD_FAILLIST, LB_SETCURSEL, c.Code - 2, 0);
            SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDD_FAILLIST, LBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, IDD_FAILLIST)));
            dead = Enabled(box, IDD_FAILURE);
            appointment = Enabled(box, IDD_APPOINT);
            leave = Enabled(box, IDD_SAMPLE);
            // Posted and not sent, so the box handles the command in its own message loop after
            // this driver has returned.
            PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(c.Command), 0);
        });
        EXPECT_EQ(result, c.Result) << c.Code;
        EXPECT_EQ(dead, c.Dead) << c.Code;
        EXPECT_EQ(appointment, c.Appointment) << c.Code;
        EXPECT_EQ(leave, c.Leave) << c.Code;
        EXPECT_EQ(record->CallResultCode, c.Code);
    }
}

TEST_F(InterviewFlowTest, LeaveAsSampleIsNeverOfferedForAPartialOrChangedRecord) {
    Build(Reasons());
    // Each case breaks one condition only: a partial record that is unchanged, and a sample record
    // that was changed. Either one is enough to take the button away.
    const struct { int FileKind, Changed; } cases[] = {{FileKindPartial, 0}, {FileKindSample, 1}};
    for (const auto& c : cases) {
        record->CurrentRecord.FileKind = c.FileKind;
        record->RecordChanged = c.Changed;
        // Starts as the opposite of the expected value, so the check fails if the driver never
        // reads the button.
        bool leave = true;
        RunDriven("DATAFAILBOX", DialogFail, record, [&](HWND box) {
            // Position 3 is code 5, the reason for which the test above does get the leave button,
            // so the missing button comes from the record and not from the code.
            SendDlgItemMessageA(box, IDD_FAILLIST, LB_SETCURSEL, 3, 0);
            SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDD_FAILLIST, LBN_SELCHANGE), 0);
            leave = Enabled(box, IDD_SAMPLE);
            PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_FALSE(leave) << c.FileKind;
    }
}

TEST_F(InterviewFlowTest, DialBoxWithoutANumberCannotDialAndEndsWithItsOutcome) {
    // TELNUM exists but is left empty, so there is nothing to dial, although the call can still be
    // marked as a success by hand. That success raises the first call counter from 0 to 1.
    Build(Question("TELNUM", "T C\nL 30L12\n") + Reasons());
    record->CallCounters[0] = 0;
    bool dial = true, notTried = false;
    std::string calls;
    const INT_PTR interview = RunDriven("DATADIALBOX", DataDial, record, [&](HWND box) {
        dial = Enabled(box, IDD_DIAL);
        notTried = Enabled(box, IDD_NOT);
        char text[128] = "";
        GetDlgItemTextA(box, IDD_LASTCALL, text, sizeof text);
        calls = text;
        PostMessageA(box, WM_COMMAND, IDD_SUCCESS, 0);
    });
    EXPECT_EQ(interview, OutcomeInterview);
    EXPECT_FALSE(dial);
    EXPECT_TRUE(notTried);
    EXPECT_EQ(calls, "No completed calls yet");
    EXPECT_EQ(record->CallCounters[0], 1);

    // A call the dialler pushed cannot be left untried.
    record->Link.CallKind = 1;
    RunDriven("DATADIALBOX", DataDial, record, [&](HWND box) {
        notTried = Enabled(box, IDD_NOT);
        // The command goes straight to the box and not through the button, so a grey button does
        // not hold it back.
        PostMessageA(box, WM_COMMAND, IDD_NOT, 0);
    });
    EXPECT_FALSE(notTried);
}

// "&Dial" without a telephony line (as under Wine): message 456 once, with
// the reason; the box stays usable (the call can be marked by hand), where
// once a second box showed only "0" and every button stayed grey.  The
// last call names its interviewer only when one is recorded: no "by" ends
// the line.
TEST_F(InterviewFlowTest, DialWithoutLinesSaysSoOnceAndLeavesTheButtons) {
    Build(Question("TELNUM", "T C\nL 30L12\n") + Reasons() + Question("ZZZDT0", "T Y\nL 42L8\n") +
          Question("ZZZUNM", "T C\nL 50L8\n") + Question("ZZZUSM", "T I\nL 58L3\n"));
    Text("TELNUM", "0161 496 0101");
    // Fills the dial slots from TELNUM. Without a number "&Dial" is grey, as the test before
    // shows, and the attempt would not be the one meant here.
    CopyTelephoneNumbers(nullptr, record);
    Code("ZZZSR0", 3);
    Word("ZZZDT0", 20261216);
    // Null puts tapi32 back in place of a test layer, so the attempt meets the lines this machine
    // really has.
    SetTelephonyLayer(nullptr);
    record->DialerOn = 0;
    std::string lastCall;
    std::vector<bool> enabled;
    const INT_PTR outcome = RunDriven("DATADIALBOX", DataDial, record, [&](HWND box) {
        char text[160] = "";
        GetDlgItemTextA(box, IDD_LASTCALL, text, sizeof text);
        lastCall = text;
        // Sent and not posted: the attempt and its message are over when this returns, so the
        // states read next are those left after the failure.
        SendMessageA(box, WM_COMMAND, IDD_DIAL, 0);
        for (int id : {IDD_DIAL, IDD_DIALWAIT, IDD_DROP, IDD_NOT, IDD_SUCCESS, IDD_FAILURE})
            enabled.push_back(Enabled(box, id));
        PostMessageA(box, WM_COMMAND, IDD_SUCCESS, 0);
    });
    EXPECT_EQ(outcome, OutcomeInterview);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{456});
    EXPECT_EQ(enabled, std::vector<bool>(6, true));
    // Built from the values set above: 20261216 gives the date and code 3 the reason. ZZZUNM was
    // left empty, so no interviewer follows. The date is the long date of the locale, so this text
    // needs an English (United States) one.
    EXPECT_EQ(lastCall, "Last call  Wednesday  December 16, 2026  Reason 3");
}

TEST_F(InterviewFlowTest, AFailureWithoutCallHistoryIsAnAppointment) {
    // Without a ZZZSR0 entry there are no reasons to choose from, so "&Failure" ends at once as an
    // appointment with result code 1. It is counted in the second counter, where a success goes
    // into the first.
    Build(Question("Q1", "T C\nL 10L5\n"));
    const INT_PTR outcome = RunDriven("DATADIALBOX", DataDial, record, [](HWND box) {
        PostMessageA(box, WM_COMMAND, IDD_FAILURE, 0);
    });
    EXPECT_EQ(outcome, OutcomeAppointment);
    EXPECT_EQ(record->CallResultCode, 1);
    EXPECT_EQ(record->CallCounters[1], 1);
}

// Global because the box hook is a plain function and cannot capture a local. It is cleared before
// each case, so its size is the number of questions that case asked.
std::vector<std::string> DiallerQuestions;
// The question about a call never connected is answered No; the link's own
// reports (no link program runs here) are only passed by.
int AnswerNo(HWND, const char* text, const char*, UINT) {
    // Other boxes are answered OK without being noted, so that they do not add to the count of
    // questions.
    if (std::strstr(text, "before contact") == nullptr)
        return IDOK;
    DiallerQuestions.push_back(text);
    return IDNO;
}

// With the dialler link and no call connected, "&Failure" asks first;
// Escape goes straight on, without the question.
TEST_F(InterviewFlowTest, OnlyFailureAsksAboutACallNeverConnected) {
    Build(Question("Q1", "T C\nL 10L5\n"));
    record->DialerOn = 1;
    TheState->Control.DiallerMode = 2;
    SetDiallerBoxHook(AnswerNo);
    // No keeps the box open, and the test then leaves it untried.
    const struct {
        int Command;
        size_t Questions;
        INT_PTR Outcome;
    } cases[] = {{IDD_FAILURE, 1, OutcomeNotTried}, {IDCANCEL, 0, OutcomeAppointment}};
    for (const auto& c : cases) {
        DiallerQuestions.clear();
        const INT_PTR outcome = RunDriven("DATADIALBOX", DataDial, record, [&](HWND box) {
            // Sent, so its whole effect comes before the command posted below. After Failure and
            // the answer No the box is still open and that command ends it as not tried; after
            // Escape the box is already ending and its outcome stays an appointment.
            SendMessageA(box, WM_COMMAND, static_cast<WPARAM>(c.Command), 0);
            PostMessageA(box, WM_COMMAND, IDD_NOT, 0); // the box stayed: leave it
        });
        EXPECT_EQ(DiallerQuestions.size(), c.Questions) << c.Command;
        EXPECT_EQ(outcome, c.Outcome) << c.Command;
    }
    // The hook is global: left in place, it would go on answering the dialler boxes of later
    // tests.
    SetDiallerBoxHook(nullptr);
    record->DialerOn = 0;
}

// The answer list keeps its distances to the box's edges when resized, and
// lines its answers up at its tab stops (no tab glyphs).
TEST_F(InterviewFlowTest, DialBoxAnswerListFollowsTheBoxSize) {
    Build(Question("Q1", "T C\nL 10L5\n"));
    RECT before{}, after{}, boxBefore{}, boxAfter{};
    LONG_PTR style = 0;
    RunDriven("DATADIALBOX", DataDial, record, [&](HWND box) {
        HWND list = GetDlgItem(box, IDD_SOFARLIST);
        style = GetWindowLongPtrA(list, GWL_STYLE);
        GetClientRect(box, &boxBefore);
        GetWindowRect(list, &before);
        RECT outer{};
        GetWindowRect(box, &outer);
        // The top left corner stays where it was, so the list's screen position must not change
        // either. MoveWindow has the box handle its new size before it returns, so both rectangles
        // can be read straight after.
        MoveWindow(box, outer.left, outer.top, outer.right - outer.left + 120,
                   outer.bottom - outer.top + 80, TRUE);
        GetClientRect(box, &boxAfter);
        GetWindowRect(list, &after);
        PostMessageA(box, WM_COMMAND, IDD_NOT, 0);
    });
    EXPECT_NE(style & LBS_USETABSTOPS, 0);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // The list has to grow by as much as the client area really grew, which is measured here and
    // not taken as 120 by 80, since the system may limit a window's size.
    EXPECT_EQ((after.right - after.left) - (before.right - before.left),
              boxAfter.right - boxBefore.right);
    EXPECT_EQ((after.bottom - after.top) - (before.bottom - before.top),
              boxAfter.bottom - boxBefore.bottom);
}

TEST_F(InterviewFlowTest, StartBoxTakesANewSerialAndRefusesAWrongOne) {
    Build(Question("Q1", "T C\nL 10L5\n"));
    record->Input.InputType = InputTypePaper;
    record->NextSerial = 7;
    // Next is the serial the record must hold afterwards. An accepted serial replaces the 7, while
    // the refused "0" leaves it and shows message 411. Test input starts without taking over the
    // typed 5.
    const struct {
        const char* Typed;
        int Command;
        INT_PTR Result;
        int64_t Next;
        std::vector<unsigned> Messages;
    } cases[] = {
        {"12", IDD_ADDSERIAL, StartNewRecord, 12, {}},
        {"0", IDD_ADDSERIAL, StartClose, 7, {411}},
        {"5", IDD_TEST, StartTestInput, 7, {}},
        {"5", IDOK, StartNewRecord, 5, {}}, // Enter adds a new serial in a job without a sample
    };
    for (const auto& c : cases) {
        BoxesReset();
        // Set again for each case, because an accepted serial from the case before would otherwise
        // be the one the box proposes.
        record->NextSerial = 7;
        std::string shown;
        const INT_PTR result = RunDriven("DATASTARTBOX", DataStart, record, [&](HWND box) {
            char text[32] = "";
            GetDlgItemTextA(box, IDD_SERIAL, text, sizeof text);
            shown = text;
            SetDlgItemTextA(box, IDD_SERIAL, c.Typed);
            PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(c.Command), 0);
            // A refused serial leaves the box open: close it.
            if (c.Result == StartClose)
                PostMessageA(box, WM_COMMAND, IDD_CLOSE, 0);
        });
        EXPECT_EQ(shown, "7");
        EXPECT_EQ(result, c.Result) << c.Typed;
        EXPECT_EQ(record->NextSerial, c.Next) << c.Typed;
        EXPECT_EQ(MessageNumbersShown(), c.Messages) << c.Typed;
    }
}

TEST_F(InterviewFlowTest, AnUnknownSerialIsReportedAndCodedNotFound) {
    Build(Question("Q1", "T C\nL 10L5\n"));
    // No partial file and no sample: the serial cannot turn up in either of them, and the search
    // has to end in the message.
    record->PartialPath[0] = '\0';
    record->Input.HasSample = 0;
    EXPECT_EQ(FindSerialRecord(nullptr, record, 12), 0);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Serial 12 is not found"), std::string::npos)
        << BoxesShown()[0].Text;
    EXPECT_EQ(record->Link.CompletionCode, CompletionSerialNotFound);

    // Empties the list of boxes, so that the count of one below belongs to the search by number
    // alone.
    BoxesReset();
    EXPECT_EQ(FindNumberRecord(nullptr, record, "no digits"), 0);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Number no digits was not found"), std::string::npos);
}
} // namespace

namespace {

// Leaves the seconds out, so the expected times are compared to the whole minute.
std::string Stamp(const SYSTEMTIME& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute);
    return text;
}

TEST(AppointmentBoxTimes, OpeningProposesTheStoredTimeOnlyWhenItLiesAhead) {
    // The earliest proposal is two minutes ahead with the seconds dropped: 19:30:40 gives 19:32. A
    // stored 19:32 is not later than that and is replaced, delay included, while a stored 19:33 is
    // kept with its own delay of 30.
    const SYSTEMTIME now = At(2026, 12, 14, 19, 30, 40);
    const struct {
        int32_t Date, Time;
        bool HasDelay;
        int64_t Delay;
        const char* Want;
        int64_t WantDelay;
    } cases[] = {
        {20261214, 100000, true, 90, "2026-12-14 19:32", 2}, // in the past
        {20261215, 93000, true, 2880, "2026-12-15 09:30", 2880},
        {20261215, 93000, true, 90, "2026-12-15 09:30", 90},
        {20261215, 93000, true, 0, "2026-12-15 09:30", 1},
        {20261215, 93000, false, 0, "2026-12-15 09:30", 2},
        {20261214, 193300, true, 30, "2026-12-14 19:33", 30},
        {20261214, 193200, true, 30, "2026-12-14 19:32", 2}, // not later than now + 2
    };
    for (const auto& c : cases) {
        const AppointmentProposal got =
            ProposeAppointment(now, c.Date, c.Time, c.HasDelay, c.Delay);
        EXPECT_EQ(Stamp(got.Time), c.Want) << c.Date << " " << c.Time;
        EXPECT_EQ(got.Delay, c.WantDelay) << c.Date << " " << c.Time;
    }
}

// A unit is used only when it divides the minutes exactly: 2880 is 2 times 1440 and shows as days,
// 120 as 2 hours, but 90 is not a whole number of hours and stays in minutes.
TEST(AppointmentBoxTimes, DelayIsShownInItsLargestWholeUnit) {
    EXPECT_EQ(DelayInUnits(2880).Value, 2);
    EXPECT_EQ(DelayInUnits(2880).Unit, DelayDays);
    EXPECT_EQ(DelayInUnits(90).Value, 90);
    EXPECT_EQ(DelayInUnits(90).Unit, DelayMinutes);
    EXPECT_EQ(DelayInUnits(120).Value, 2);
    EXPECT_EQ(DelayInUnits(120).Unit, DelayHours);
}

TEST(AppointmentBoxTimes, ButtonsMoveTheTime) {
    // The last minutes of a year, so that adding even ten minutes has to carry through hour, day,
    // month and year.
    const SYSTEMTIME now = At(2026, 12, 31, 23, 50, 12);
    const SYSTEMTIME edited = At(2027, 1, 2, 10, 20);
    // The first four buttons count from now and set a delay: 10, 60, 1440 and 1 minutes. The
    // others start from the time being edited, either shifting it or setting its hour on the same
    // day, and leave the delay alone, which the -1 put in beforehand shows.
    const struct {
        int Id;
        const char* Want;
        int64_t Delay;
    } cases[] = {
        {IDDA_SOON, "2027-01-01 00:00", 10},       {IDDA_LATER, "2027-01-01 00:50", 60},
        {IDDA_TOMORROW, "2027-01-01 23:50", 1440}, {IDDA_TODAY, "2026-12-31 23:51", 1},
        {IDDA_PREVIOUS, "2027-01-01 10:20", -1},   {IDDA_NEXTDAY, "2027-01-03 10:20", -1},
        {IDDA_HOURDOWN, "2027-01-02 09:20", -1},   {IDDA_MIN15UP, "2027-01-02 10:35", -1},
        {IDDA_MIN5DOWN, "2027-01-02 10:15", -1},   {IDDA_NIGHT, "2027-01-02 00:00", -1},
        {IDDA_MORNING, "2027-01-02 06:00", -1},    {IDDA_EVENING, "2027-01-02 18:00", -1},
    };
    for (const auto& c : cases) {
        int64_t delay = -1;
        EXPECT_EQ(Stamp(AppointmentButtonTime(c.Id, now, edited, &delay)), c.Want) << c.Id;
        EXPECT_EQ(delay, c.Delay) << c.Id;
    }
    // "Tomorrow" goes on to "Morning": 06:00 of the next day.
    int64_t delay = -1;
    const SYSTEMTIME tomorrow = AppointmentButtonTime(IDDA_TOMORROW, now, edited, &delay);
    EXPECT_EQ(Stamp(AppointmentButtonTime(IDDA_MORNING, now, tomorrow, &delay)),
              "2027-01-01 06:00");
}

// Global because the clock hook is a plain function without a context to carry the time.
SYSTEMTIME FixedNow;
void FixedClock(SYSTEMTIME* now) {
    *now = FixedNow;
}

class AppointmentBoxTest : public InterviewFlowTest {
  protected:
    void SetUp() override {
        InterviewFlowTest::SetUp();
        // The clock is read once and then stands still, so the minute cannot change between the
        // box's proposal and the time the test works out.
        SYSTEMTIME local;
        GetLocalTime(&local);
        FixedNow = local;
        SetCallClock(FixedClock);
    }
    void TearDown() override {
        SetCallClock(nullptr);
        InterviewFlowTest::TearDown();
    }
};

TEST_F(AppointmentBoxTest, OkWithoutATimeAsksFirstAndStoresTheAppointment) {
    Build(Question("ZZZADT", "T Y\nL 10L8\n") + Question("ZZZATM", "T H\nL 18L6\n") +
          Question("ZZZDEL", "T I\nL 24L6\n") + Question("ZZZCOM", "T C\nL 30L20\n"));
    // The first OK is cancelled at message 465, the second goes on.
    BoxReplyPush("2");
    BoxReplyPush("1");
    const INT_PTR result = RunDriven("DATAAPPOINTBOX", DialogAppointment, record, [&](HWND box) {
        SetDlgItemTextA(box, IDD_SHORT, "call after six");
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(MessageNumbersShown(), (std::vector<unsigned>{465, 465}));
    EXPECT_EQ(record->AppointmentMade, 1);
    // Nothing was stored before, so the box proposes two minutes from now. The date is packed as
    // year, month and day (20261216) and the time as hour, minute and second with seconds 0, so
    // 19:32 becomes 193200.
    const SYSTEMTIME proposed = MinutesTime(TimeMinutes(FixedNow) + 2);
    EXPECT_EQ(Value32(record, E("ZZZADT")),
              proposed.wYear * 10000 + proposed.wMonth * 100 + proposed.wDay);
    EXPECT_EQ(Value32(record, E("ZZZATM")), proposed.wHour * 10000 + proposed.wMinute * 100);
    EXPECT_EQ(ValueInteger(record, E("ZZZDEL")), 2);
    EXPECT_STREQ(ValueText(record, E("ZZZCOM")), "call after six");
}
// Every time button, clicked in the box: the stored date and time are the
// ones the box shows, and the ones the button means.  Once the box put the
// pickers' old time back while it showed a vague button's delay, so "Soon",
// "Later" and "Today" stored the proposed time with the new delay.
TEST_F(AppointmentBoxTest, EveryTimeButtonStoresTheTimeItShows) {
    Build(Question("ZZZADT", "T Y\nL 10L8\n") + Question("ZZZATM", "T H\nL 18L6\n") +
          Question("ZZZDEL", "T I\nL 24L6\n"));
    // Seconds other than 0 make the test notice whether they are dropped: a time number of 193230
    // has to be stored as 193200.
    FixedNow.wSecond = 30;
    FixedNow.wMilliseconds = 0;
    const SYSTEMTIME proposed = MinutesTime(TimeMinutes(FixedNow) + 2);
    const int buttons[] = {IDDA_SOON,    IDDA_LATER,   IDDA_TOMORROW,  IDDA_TODAY,
                           IDDA_NEXTDAY, IDDA_HOURUP,  IDDA_MIN15UP,   IDDA_MIN5UP,
                           IDDA_MIN5DOWN, IDDA_MIN15DOWN, IDDA_HOURDOWN, IDDA_PREVIOUS,
                           IDDA_NIGHT,   IDDA_MORNING, IDDA_AFTERNOON, IDDA_EVENING};
    for (int id : buttons) {
        SCOPED_TRACE(id);
        int64_t delay = -1;
        // Works out the expected time from the same function as the button, starting at the
        // proposal. Five minutes down from now + 2 is now - 3, which has already passed, so the
        // rule below turns it into now + 1.
        SYSTEMTIME want = AppointmentButtonTime(id, FixedNow, proposed, &delay);
        if (id == IDDA_TOMORROW)
            want = AppointmentButtonTime(IDDA_MORNING, FixedNow, want, &delay);
        // A time before now moves to the next whole minute.
        if (TimeMinutes(want) < TimeMinutes(FixedNow))
            want = MinutesTime(TimeMinutes(FixedNow) + 1);
        // Removes what the previous button stored; otherwise the box would open on that
        // appointment and not on the proposal the expected time starts from.
        for (const char* name : {"ZZZADT", "ZZZATM"})
            ClearEntryValue(nullptr, record, &E(name));
        std::string shown;
        const INT_PTR result = RunDriven("DATAAPPOINTBOX", DialogAppointment, record, [&](HWND box) {
            SendMessageA(box, WM_COMMAND, static_cast<WPARAM>(id), 0);
            MSG message;
            // Handles whatever the click left in the queue before the line is read, and stops when
            // the queue is empty instead of waiting.
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
            char text[160] = "";
            GetDlgItemTextA(box, IDDA_WHEN, text, sizeof text);
            shown = text;
            WindowsHoldForLook();
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        });
        ASSERT_EQ(result, 2);
        const int32_t date = Value32(record, E("ZZZADT"));
        const int32_t time = Value32(record, E("ZZZATM"));
        EXPECT_EQ(date, DateNumber(want));
        EXPECT_EQ(time, TimeNumber(want) / 100 * 100);
        EXPECT_EQ(shown, AppointmentWhenText(want));
        // Only the buttons that count from now set a delay; for the rest it is still -1 and ZZZDEL
        // is not compared. "Tomorrow" keeps its 1440 although "Morning" is applied after it.
        if (delay > 0) {
            EXPECT_EQ(ValueInteger(record, E("ZZZDEL")), delay);
        }
    }
    // Nothing in the loop resets the boxes, so this covers all the buttons: once a time was
    // chosen, OK must not ask with message 465.
    EXPECT_TRUE(MessageNumbersShown().empty());
}

// The line above the pickers names the day once: the long date of this
// locale carries the day's name itself.
TEST(AppointmentBoxTimes, WhenTextNamesTheDayOnce) {
    EXPECT_EQ(AppointmentWhenText(At(2026, 12, 16, 15, 43)), "Wednesday  December 16, 2026  15:43");
    // Twenty minutes after 23:50 is past midnight, so the text has to name the next day. The hour
    // is written without a leading zero.
    EXPECT_EQ(AppointmentUntilText(At(2026, 12, 16, 23, 50), 20), "Thursday, December 17, 2026  0:10");
}
} // namespace
