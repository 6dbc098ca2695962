/*
 * Dials through TapiCall against a scripted telephony layer and checks what each call leaves
 * behind: texts in the dial pane, result code, dial state, handles, message boxes and the order of
 * line requests. A test first writes into the shared fake what the line will report after a call
 * is placed or dropped. It then calls TapiCall, whose operation number selects dialling, dropping
 * or shutting down. The handles live in the data window's record between calls, so a later call in
 * a test depends on what the earlier one left open. Waits are measured on TestClock.
 */
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "telephone/DiallerClock.h"
#include "telephone/DiallerFixture.h"
#include "telephone/FakeTelephony.h"
#include "telephone/TapiDialling.h"
#include "telephone/TelephoneOperations.h"
#include "telephone/TelephonyLayer.h"

namespace {
using namespace faketapi;

// Fixture that puts the fake in place of the real telephony layer. The layer is given the address
// of the member, so a test can go on changing the script after SetUp and the next TapiCall sees
// it.
class TapiTest : public DiallerTest {
  protected:
    void SetUp() override {
        DiallerTest::SetUp();
        FakeTelephonyInstall(&fake);
    }
    // Undoes SetUp in reverse, so the fake is taken out while the base fixture's window and record
    // still exist.
    void TearDown() override {
        FakeTelephonyRemove();
        DiallerTest::TearDown();
    }
    FakeTelephony fake;
};

// Under Wine tapi32 initialises without lines: a dial says so, in one box
// (not a second one holding only the count 0), and fails.
TEST_F(DiallerTest, SystemLinesUnderWineReportNone) {
    SetTelephonyLayer(nullptr);
    EXPECT_EQ(TapiCall(window, record, 1, "0123456"), -1);
    const std::vector<std::string> heads = MessageHeads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0], "No lines available");
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to make a call."), std::string::npos);
    EXPECT_EQ(record->Tapi.hLineApp, 0u);
}

// Each way a placed call can end: status text, call result code, call
// state, result, and whether the call was dropped at once.
TEST_F(TapiTest, CallOutcomes) {
    struct Case {
        const char* Name;
        // 1 and 2 both dial. They differ in how long a silent call is waited for: 20000 on the
        // test clock for 1 and 40000 for 2.
        int Operation;
        std::vector<Note> Notes;
        std::vector<std::string> Shown; // the dial pane's texts after "LINE (0) 30001"
        int ResultCode;
        int DialState;
        int Result;
        std::vector<std::string> Boxes;
    };
    // Builds the report of a disconnected call; the mode in the third field is what selects the
    // status text and result code.
    const auto disconnect = [](DWORD mode) {
        return Note{CallState, LINECALLSTATE_DISCONNECTED, mode};
    };
    const Note ringing{CallState, LINECALLSTATE_RINGBACK, 0};
    const Note answered{CallState, LINECALLSTATE_CONNECTED, 0};
    // A call that ends other than normally is dropped at once; the idle
    // report that follows the drop releases it and closes the line.
    const std::vector<std::string> released = {"Deallocate", "Close"};
    // Appends the two release texts to the outcome's own text, so ended("Rejected") expects
    // "Rejected", "Deallocate", "Close".
    const auto ended = [&](const char* text) {
        std::vector<std::string> shown = {text};
        shown.insert(shown.end(), released.begin(), released.end());
        return shown;
    };
    // Result code and dial state are separate: every abnormal disconnect ends in state 3, but only
    // some set a code (busy 3, no answer 2, rejected, unavailable and unreachable 4), while the
    // others leave 0. A normal end after an answer keeps state 2 and sets code 1. In "request
    // failed" the cast through LONG makes 0x80000048 negative before it is widened, as an error
    // reply would be; the box shows its low part, 0x48, as 72.
    const std::vector<Case> cases = {
        {"answered", 1, {ringing, answered}, {"Ringing", "Dialed"}, 0, 2, 0, {}},
        {"busy",
         1,
         {ringing, disconnect(0x20)},
         {"Ringing", "Busy", "Deallocate", "Close"},
         3,
         3,
         0,
         {}},
        {"no answer", 1, {disconnect(0x40)}, ended("No answer"), 2, 3, 0, {}},
        {"rejected", 1, {disconnect(0x4)}, ended("Rejected"), 4, 3, 0, {}},
        {"picked up", 1, {disconnect(0x8)}, ended("Picked up"), 0, 3, 0, {}},
        {"unavailable", 1, {disconnect(0x80)}, ended("Unavailable"), 4, 3, 0, {}},
        {"unreachable", 1, {disconnect(0x100)}, ended("Unreachable"), 4, 3, 0, {}},
        {"congested", 1, {disconnect(0x200)}, ended("Congested"), 0, 3, 0, {}},
        {"incompatible", 1, {disconnect(0x400)}, ended("Incompatible"), 0, 3, 0, {}},
        {"no tone", 1, {disconnect(0x1000)}, ended("No tone"), 0, 3, 0, {}},
        {"other mode", 1, {disconnect(0x8000)}, ended("Disconnect"), 0, 3, 0, {}},
        {"normal end after answer",
         1,
         {answered, disconnect(0x1)},
         {"Dialed", "Done"},
         1,
         2,
         0,
         {}},
        {"line closed", 1, {ringing, {LineClosed, 0, 0}}, {"Ringing", "Close"}, 0, -2, 0, {}},
        {"request failed",
         1,
         {{Reply, MakeCallId, static_cast<DWORD_PTR>(static_cast<LONG>(0x80000048))}},
         {},
         0,
         1,
         -1,
         {"Call failed, next messages give TAPI error number", "72", "Hex value is 0x80000048"}},
        {"silent", 1, {ringing}, {"Ringing"}, 0, 1, -1, {"Call timed out"}},
        {"silent, waiting longer", 2, {ringing}, {"Ringing"}, 0, 1, -1, {"Call timed out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The framework has already run SetUp once and runs TearDown once more after the body, so
        // each pass tears down first to keep the two paired.
        TearDown();
        // Assigned in place while the fake is not installed. This wipes the calls and script of
        // the previous case, so the notes must be set again after SetUp.
        fake = FakeTelephony{};
        SetUp();
        fake.AfterMakeCall = c.Notes;
        const uint64_t start = TestClock::Now;
        EXPECT_EQ(TapiCall(window, record, c.Operation, "0123"), c.Result);
        MessagesPump(); // the notifications that follow a drop
        std::vector<std::string> shown = PaneTexts(PaneDial);
        // Stops the test before the indexing and the begin() + 2 below could run past a shorter
        // list.
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[0], "TAPI (1) 30001");
        EXPECT_EQ(shown[1], "LINE (0) 30001");
        // The first two texts are the same for every dial, so the table lists only what follows
        // them.
        EXPECT_EQ(std::vector<std::string>(shown.begin() + 2, shown.end()), c.Shown);
        EXPECT_EQ(record->CallResultCode, c.ResultCode);
        EXPECT_EQ(record->DialState, c.DialState);
        EXPECT_EQ(MessageHeads(), c.Boxes);
        const bool dropped =
            std::find(fake.Calls.begin(), fake.Calls.end(), "drop") != fake.Calls.end();
        // All three conditions are needed. "line closed" also ends with "Close", but its state is
        // -2 and nothing is dropped; "normal end after answer" ends with "Done". A timed-out call
        // shows only "Ringing" and expects no drop either.
        EXPECT_EQ(dropped, c.Shown.size() > 1 && c.Shown.back() == "Close" && c.DialState == 3);
        // A failed or abnormally ended call must leave no handles behind, or the next dial would
        // try to release a call that is gone.
        if (c.Result == -1 || c.DialState == 3) {
            EXPECT_EQ(record->Tapi.hLine, 0u);
            EXPECT_EQ(record->Tapi.hCall, 0u);
        }
        if (c.Boxes == std::vector<std::string>{"Call timed out"}) {
            EXPECT_EQ(TestClock::Now - start, c.Operation == 1 ? 20000u : 40000u);
        }
        EXPECT_EQ(record->Tapi.hLineApp, 0x51u); // stays initialised
    }
}

TEST_F(TapiTest, AnsweredCallStaysUpUntilTheNextRelease) {
    fake.AfterMakeCall = {{CallState, LINECALLSTATE_CONNECTED, 0}};
    ASSERT_EQ(TapiCall(window, record, 2, "555"), 0);
    EXPECT_EQ(record->Tapi.hCall, 0x200u);
    // The last number in the fake's entry follows the operation: 30 here for operation 2, 10 for
    // operation 1 below.
    EXPECT_EQ(fake.Calls.back(), "call 555 30");
    // A second dial drops, waits for the idle report, and chooses afresh.
    PaneTextsReset();
    fake.Calls.clear();
    ASSERT_EQ(TapiCall(window, record, 1, "556"), 0);
    // There is no "init" entry, because the second dial reuses the line application that the first
    // one initialised.
    const std::vector<std::string> expected = {"drop", "deallocate", "close", "open 0",
                                               "call 556 10"};
    EXPECT_EQ(fake.Calls, expected);
    const auto& texts = PaneTexts(PaneDial);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Dropping");
    EXPECT_EQ(texts[1], "Deallocate");
    EXPECT_EQ(texts[2], "Close");
}

TEST_F(TapiTest, ReleaseWithoutIdleReportDeallocatesAndClosesItself) {
    fake.AfterMakeCall = {{CallState, LINECALLSTATE_CONNECTED, 0}};
    // With no idle report after the drop, nothing triggers the usual release, so TapiCall has to
    // wait and then do it itself.
    fake.AfterDrop = {};
    ASSERT_EQ(TapiCall(window, record, 1, "555"), 0);
    PaneTextsReset();
    const uint64_t start = TestClock::Now;
    EXPECT_EQ(TapiCall(window, record, 5, nullptr), 0);
    EXPECT_GE(TestClock::Now - start, 3000u); // the drop wait ran out
    // "Deallocating" and "Closing" come from TapiCall's own release; the idle report's path shows
    // "Deallocate" and "Close" instead. The texts therefore tell which path ran.
    const std::vector<std::string> expected = {"Dropping", "Deallocating", "Closing"};
    EXPECT_EQ(PaneTexts(PaneDial), expected);
    EXPECT_EQ(record->Tapi.hLine, 0u);
    EXPECT_EQ(record->Tapi.hCall, 0u);
}

TEST_F(TapiTest, LineChoiceAndItsList) {
    FakeLine notVoice;
    notVoice.Media = 0x2;
    FakeLine noCaps;
    noCaps.Caps = static_cast<LONG>(0x80000030);
    fake.Lines = {notVoice, notVoice, FakeLine{}, FakeLine{}, noCaps};
    fake.AfterMakeCall = {{CallState, LINECALLSTATE_CONNECTED, 0}};
    ASSERT_EQ(TapiCall(window, record, 1, "1"), 0);
    // Entry 0 is the initialisation; the two lines without voice are passed over without being
    // opened.
    EXPECT_EQ(fake.Calls[1], "open 2");

    // A modeless dialog, so the test can read its controls directly; it gets the record as its
    // parameter and must be destroyed by hand.
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "DATALINESSHOW", window,
                                     &DialogTapiLines, reinterpret_cast<LPARAM>(record));
    ASSERT_NE(dialog, nullptr);
    char count[64];
    GetDlgItemTextA(dialog, IDD_NUMLINES, count, sizeof count);
    EXPECT_STREQ(count, "5 lines checked");
    HWND list = GetDlgItem(dialog, IDD_LINES);
    std::vector<std::string> rows;
    for (int i = 0; i < SendMessageA(list, LB_GETCOUNT, 0, 0); ++i) {
        char row[128];
        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row));
        rows.push_back(row);
    }
    const std::vector<std::string> expected = {
        "0 Not a voice line (version=30001)", "1 Not a voice line (version=30001)",
        "2 Chosen for call (version=30001)", "3 Not tried (version=0)", "4 Not tried (version=0)"};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
    // Asking with no buffer returns the size needed, which is above 0 once the variable is set.
    // The dialog then stays visible for about two seconds (100 rounds of 20 ms) so that it can be
    // looked at.
    if (GetEnvironmentVariableA("TAVIR_TAPI_LINES_SHOT", nullptr, 0) > 0) {
        ShowWindow(dialog, SW_SHOW);
        for (int i = 0; i < 100; ++i) {
            MessagesPump();
            Sleep(20);
        }
    }
    DestroyWindow(dialog);
}

TEST(TapiLineText, ErrorsInHexWithoutLeadingZeros) {
    EXPECT_EQ(TapiLineText(3, LineNotOpened, 0x80000048, 0x20001),
              "3 Unable to open (err=80000048) (version=20001)");
    EXPECT_EQ(TapiLineText(1, LineNotNegotiated, 0x1f, 0),
              "1 Unable to negotiate TAPI (err=1f) (version=0)");
    // 77 stands for a state the function does not know: it still gives a line of text, here
    // without an error part.
    EXPECT_EQ(TapiLineText(0, 77, 0, 0x30001), "0 Unknown (version=30001)");
}

TEST_F(TapiTest, FailuresBeforeTheCall) {
    struct Case {
        const char* Name;
        LONG Init;
        DWORD Version;
        std::vector<FakeLine> Lines;
        // What the fake returns for placing the call: MakeCallId lets it go on, and a negative
        // value refuses it.
        LONG MakeCall;
        int Result;
        std::vector<std::string> Boxes;
        bool Initialised;
    };
    FakeLine noOpen;
    noOpen.Open = static_cast<LONG>(0x80000041);
    FakeLine noVersion;
    noVersion.Negotiate = static_cast<LONG>(0x80000011);
    // A warning box does not always mean failure: the old version is reported, yet the dial goes
    // on and returns 0. When no line opens, the second box holds the number of lines, 2, and the
    // application stays initialised. With no lines at all it does not.
    const std::vector<Case> cases = {
        {"init fails",
         -5,
         0x30001,
         {FakeLine{}},
         MakeCallId,
         -1,
         {"lineInitializeEx failed, error number, version and lines follow", "-5", "TAPI (0) 30001",
          "0"},
         false},
        {"no lines", 0, 0x30001, {}, MakeCallId, -1, {"No lines available"}, false},
        {"old version goes on",
         0,
         0x10004,
         {FakeLine{}},
         MakeCallId,
         0,
         {"lineInitializeEx failed, wrong TAPI version follows", "TAPI (1) 10004"},
         true},
        {"no line opens",
         0,
         0x30001,
         {noVersion, noOpen},
         MakeCallId,
         -1,
         {"No line available", "2"},
         true},
        {"call refused", 0, 0x30001, {FakeLine{}}, -3, -1, {"lineMakeCall failed"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        fake = FakeTelephony{};
        SetUp();
        fake.InitResult = c.Init;
        fake.Version = c.Version;
        fake.Lines = c.Lines;
        fake.MakeCallResult = c.MakeCall;
        fake.AfterMakeCall = {{CallState, LINECALLSTATE_CONNECTED, 0}};
        EXPECT_EQ(TapiCall(window, record, 1, "99"), c.Result);
        EXPECT_EQ(MessageHeads(), c.Boxes);
        EXPECT_EQ(record->Tapi.hLineApp != 0, c.Initialised);
        if (c.Result != 0) {
            EXPECT_EQ(record->Tapi.hLine, 0u);
            EXPECT_EQ(record->Tapi.hCall, 0u);
        }
    }
    // A failed initialisation leaves nothing initialised: the next dial tries again.
    fake.InitResult = 0;
    fake.Lines = {FakeLine{}};
    EXPECT_EQ(TapiCall(window, record, 1, "99"), -1); // the refused call of the last case
    // Counts entries that begin with "init" over the last case and the dial just made. The refused
    // call left the application initialised, so both dials share a single initialisation.
    EXPECT_EQ(std::count_if(fake.Calls.begin(), fake.Calls.end(),
                            [](const std::string& call) { return call.rfind("init", 0) == 0; }),
              1);
}

TEST_F(TapiTest, ShutDownAndDropWithNothingOpen) {
    // A value other than 0 is put in first so that a reset can be seen: operations 9 and 7 clear
    // it to 0, while 5 with nothing open leaves the 3 alone.
    record->CallResultCode = 3;
    EXPECT_EQ(TapiCall(window, record, 9, nullptr), 0);
    EXPECT_EQ(record->CallResultCode, 0);
    EXPECT_TRUE(fake.Calls.empty());
    record->CallResultCode = 3;
    EXPECT_EQ(TapiCall(window, record, 5, nullptr), 0);
    EXPECT_EQ(record->CallResultCode, 3);
    EXPECT_TRUE(fake.Calls.empty());
    EXPECT_EQ(TapiCall(window, record, 7, nullptr), 0);
    EXPECT_EQ(record->CallResultCode, 0);

    fake.AfterMakeCall = {{CallState, LINECALLSTATE_CONNECTED, 0}};
    ASSERT_EQ(TapiCall(window, record, 1, "12"), 0);
    fake.Calls.clear();
    EXPECT_EQ(TapiCall(window, record, 9, nullptr), 0);
    // Shutting down with a call up releases it first and ends the application last. Unlike the
    // release before a second dial, this sequence has no "deallocate" entry.
    const std::vector<std::string> expected = {"drop", "close", "shutdown"};
    EXPECT_EQ(fake.Calls, expected);
    EXPECT_EQ(record->Tapi.hLineApp, 0u);
    EXPECT_EQ(record->Tapi.hLine, 0u);
    EXPECT_EQ(record->Tapi.hCall, 0u);
}

// The dialling box's "&Hangup" runs inside the wait: it drops the call and
// its hung-up flag ends the outer wait.
TapiTest* HangUpTest = nullptr;
// Stands in for the window's own procedure during one test. It acts on the hang-up command only
// while HangUpTest is set and passes everything else to the default handling.
LRESULT CALLBACK HangUpWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDDE_HANGUPON && HangUpTest != nullptr) {
        DataWindowRecord* record = TheState->CurrentData;
        // A nested TapiCall on the same record, made while the outer dial is still waiting; the
        // flag set after it is what the outer wait looks at.
        TapiCall(window, record, 5, nullptr);
        record->Tapi.HungUp = 1;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(TapiTest, HangUpDuringTheWait) {
    HangUpTest = this;
    // The old procedure is kept so that the window can be given back unchanged at the end.
    const LONG_PTR old =
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HangUpWindowProc));
    fake.AfterMakeCall = {{CallState, LINECALLSTATE_RINGBACK, 0}};
    fake.AfterDrop = {};
    const uint64_t start = TestClock::Now;
    EXPECT_EQ(TapiCall(window, record, 2, "12"), -1);
    // Operation 2 would wait 40000 for a silent call, so a shorter time shows that the hang-up
    // ended the wait and not the timeout. The user still sees the same "Call timed out" box.
    EXPECT_LT(TestClock::Now - start, 40000u);
    EXPECT_EQ(MessageHeads(), std::vector<std::string>{"Call timed out"});
    EXPECT_EQ(record->Tapi.hLine, 0u);
    // The flag must be cleared again, or the next dial on this record would end its wait at once.
    EXPECT_EQ(record->Tapi.HungUp, 0);
    // The checks above are all EXPECT, so a failed one still reaches this restore and later
    // messages do not go to the test's procedure.
    SetWindowLongPtrA(window, GWLP_WNDPROC, old);
    HangUpTest = nullptr;
}

// Notifications that name no data window record are ignored.
TEST_F(DiallerTest, NotificationForAnotherRecordIsIgnored) {
    DataWindowRecord other{};
    // The third argument carries the record the notification is meant for. A record that is not
    // the data window's and a value of 0 must both leave the two dial states at 0.
    TapiCallback(1, 3, reinterpret_cast<DWORD_PTR>(&other), 0, 0, 0);
    TapiCallback(1, 3, 0, 0, 0, 0);
    EXPECT_EQ(other.DialState, 0);
    EXPECT_EQ(record->DialState, 0);
    TapiCallback(1, 11, reinterpret_cast<DWORD_PTR>(record), 0, 0, 0);
    EXPECT_EQ(PaneText(PaneDial), "Tone");
    TapiCallback(1, 99, reinterpret_cast<DWORD_PTR>(record), 0, 0, 0);
    EXPECT_EQ(PaneText(PaneDial), "???");
}
} // namespace
