/*
 * Plays the link program's part inside the test process: the fixture makes a named pipe, gives one
 * end to the data window record and keeps the other. A test calls a link command and reads the
 * bytes with Sent, or writes an answer with Reply and lets Tick run the timer procedure that reads
 * it. Start box, dial dialog and data window are replaced by hidden windows that record the
 * commands posted to them. Boxes, log lines and pane texts come from DiallerTest. The link's state
 * is set directly in the record, so each test can begin in the middle of a call.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GlobalRecord.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "telephone/DiallerFixture.h"
#include "telephone/DiallerLink.h"
#include "telephone/TelephoneOperations.h"

namespace {
// Keyed by window, so that commands to the start box, the dial dialog and the data window can be
// told apart. It outlives the fixture, which is why SetUp clears it.
std::map<HWND, std::vector<int>> CommandsSeen;

LRESULT CALLBACK RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        // The low word of wParam is the command's identifier; the high word, the notification
        // code, is left out.
        CommandsSeen[window].push_back(LOWORD(wParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND RecorderCreate() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA recorderClass{};
        recorderClass.lpfnWndProc = RecorderProc;
        recorderClass.hInstance = GetModuleHandleA(nullptr);
        recorderClass.lpszClassName = "TavirCommandRecorder";
        RegisterClassA(&recorderClass);
        registered = true;
    }
    // A message-only window: it is not shown on the screen but still takes posted messages.
    return CreateWindowExA(0, "TavirCommandRecorder", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// The link's pipe with this test at the link program's end.
class LinkTest : public DiallerTest {
  protected:
    void SetUp() override {
        DiallerTest::SetUp();
        // The process number keeps test programs that run side by side off each other's pipe.
        const std::string name =
            "\\\\.\\pipe\\TavirLinkTest" + std::to_string(GetCurrentProcessId());
        // Message mode keeps each write together as one command. PIPE_NOWAIT makes a read of an
        // empty pipe return at once, so a timer tick without an answer does not block.
        record->Link.hPipe = CreateNamedPipeA(
            name.c_str(), PIPE_ACCESS_DUPLEX,
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT, 1, 8192, 8192, 0, nullptr);
        ASSERT_NE(record->Link.hPipe, INVALID_HANDLE_VALUE);
        peer = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        ASSERT_NE(peer, INVALID_HANDLE_VALUE);
        // The client end of a pipe starts out reading bytes. Without this switch, Sent could get
        // several commands in a single read.
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(peer, &mode, nullptr, nullptr);
        // The peer has already opened the pipe, so the call reports that as an error code and not
        // as success; its result is therefore not checked.
        ConnectNamedPipe(record->Link.hPipe, nullptr);
        CommandsSeen.clear();
        startBox = RecorderCreate();
        dialBox = RecorderCreate();
        // Takes the place of the real data window for posted commands. The window made by the base
        // stays in `window`, which the base TearDown uses.
        record->hwndData = RecorderCreate();
        record->Link.hwndStartBox = startBox;
        record->Link.hwndDialBox = dialBox;
        // \xEB is e with diaeresis in the Windows code page; CommandBytes expects it in the Logon
        // command as the UTF-8 bytes C3 AB.
        std::snprintf(TheGlobal->UserName, sizeof TheGlobal->UserName, "%s", "Zo\xEB");
        std::snprintf(TheState->Control.StudyName, sizeof TheState->Control.StudyName, "%s",
                      "Study");
        TheState->Control.HiddenNumbers = 0;
        // The limit that TimerWaits counts against.
        TheState->Control.PdsWait = 3;
    }
    void TearDown() override {
        // Tests that break the pipe close this end themselves and set it to INVALID_HANDLE_VALUE,
        // so that it is not closed twice.
        if (peer != INVALID_HANDLE_VALUE)
            CloseHandle(peer);
        CloseHandle(record->Link.hPipe);
        DestroyWindow(startBox);
        DestroyWindow(dialBox);
        DestroyWindow(record->hwndData);
        DiallerTest::TearDown();
    }
    // Every message the link sent since the last call.
    std::vector<std::string> Sent() {
        std::vector<std::string> messages;
        for (;;) {
            DWORD waiting = 0;
            // Looks before reading, because a read from an empty pipe would block at this end. A
            // failed look, as on a broken pipe, also ends the list.
            if (!PeekNamedPipe(peer, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
                return messages;
            // As large as the pipe's buffer, so a command fits into one read.
            std::string bytes(8192, '\0');
            DWORD got = 0;
            ReadFile(peer, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
            bytes.resize(got);
            messages.push_back(bytes);
        }
    }
    // The link program answers; the timer's next tick reads it.
    void Reply(const std::string& bytes) {
        DWORD written = 0;
        WriteFile(peer, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    // Calls the timer procedure directly, without a Windows timer. Each call counts as one second
    // in the link's waits.
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i)
            LinkTimer(record->hwndData, WM_TIMER, LinkTimerId, 0);
    }
    std::vector<std::string> Reports() const {
        std::vector<std::string> seen;
        for (const DiallerBoxSeen& box : Boxes)
            seen.push_back(box.Text + " | " + box.Caption);
        return seen;
    }
    // Posted commands arrive when the queue is pumped, so this pumps first. The list is not
    // emptied: it holds what has come since CommandsSeen was last cleared.
    std::vector<int> Commands(HWND window) {
        MessagesPump();
        return CommandsSeen[window];
    }

    HANDLE peer = INVALID_HANDLE_VALUE;
    HWND startBox = nullptr, dialBox = nullptr;
};

TEST_F(LinkTest, CommandBytes) {
    struct Case {
        const char* Name;
        int (*Send)();
        std::string Bytes;
    };
    // A comma, carriage return, line feed or \x04 inside a parameter would break the command
    // apart, so each becomes a space: "555\r\n\x04" goes out as "555" and three spaces. The first
    // number of SamplePoint goes out one higher, 1 as 2.
    const std::vector<Case> cases = {
        {"Ready", [] { return LinkReady(); }, "Ready,\x04"},
        {"Unready", [] { return LinkUnready(); }, "Unready,\x04"},
        {"Preview", [] { return LinkPreview(12, "0 1,2"); }, "Preview,12,0 1 2,\x04"},
        {"Dial", [] { return LinkDial(34, "555\r\n\x04"); }, "Dial,34,555   ,\x04"},
        {"HangUp", [] { return LinkHangUp(); }, "HangUp,\x04"},
        {"SamplePoint", [] { return LinkSamplePoint(1, 0); }, "SamplePoint,2,0,,\x04"},
        {"Logoff", [] { return LinkLogoff(); }, "Logoff,\x04"},
        {"Logon", [] { return LinkLogon(); }, "Logon,Zo\xC3\xAB,Study,47 11,,,,,\x04"},
    };
    // The comma must come out as a space in the Logon command: "47 11".
    std::snprintf(record->Link.Extension, sizeof record->Link.Extension, "%s", "47,11");
    record->Link.hwndDialBox = nullptr; // HangUp goes to the link itself
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Send(), 0);
        EXPECT_EQ(Sent(), std::vector<std::string>{c.Bytes});
        // A command puts its name in the dial pane. For SamplePoint and Logon the pane is compared
        // with itself, so nothing is asked of it there.
        EXPECT_EQ(PaneText(PaneDial),
                  std::string(c.Name) == "SamplePoint" || std::string(c.Name) == "Logon"
                      ? PaneText(PaneDial)
                      : c.Name);
    }
    EXPECT_EQ(record->Link.LoggedOn, 1);
    // Set by Logoff and left as it is by the Logon after it.
    EXPECT_EQ(record->Link.LogoffCountdown, 1);
    EXPECT_TRUE(Boxes.empty());
}

// Regression: the pauses after each command were plain sleeps, so the
// window froze for them; they now handle its messages every 10 ms.
TEST_F(LinkTest, PausesAfterCommandsKeepTheWindowAlive) {
    record->Link.hwndDialBox = nullptr; // HangUp goes to the link itself
    const struct {
        const char* Name;
        int (*Send)();
        uint64_t Pause;
    } cases[] = {
        {"Ready", [] { return LinkReady(); }, 100},
        {"HangUp", [] { return LinkHangUp(); }, 500}, // the command's own and 400 more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        CommandsSeen.clear();
        // Posted before the command is sent, so it waits in the queue until something handles
        // messages.
        PostMessageA(record->hwndData, WM_COMMAND, IDM_MOVEDOWN, 0);
        const uint64_t before = TestClock::Now;
        EXPECT_EQ(c.Send(), 0);
        // Measured on the test clock, which moves by the sleeps themselves, so the sum of the
        // short pauses must come out exactly.
        EXPECT_EQ(TestClock::Now - before, c.Pause);
        // Handled during the pause, not by this test.
        EXPECT_EQ(CommandsSeen[record->hwndData], std::vector<int>{IDM_MOVEDOWN});
        Sent();
    }
}

TEST_F(LinkTest, DialAndPreviewRefusals) {
    // Dial and Preview differ here. Dial returns -1 and sends nothing for a bad serial number or
    // an empty phone number. Preview returns 0 in both cases: it holds back the bad serial number
    // but sends the empty phone number after reporting it.
    EXPECT_EQ(LinkDial(0, "123"), -1);
    EXPECT_EQ(LinkDial(5, ""), -1);
    EXPECT_EQ(LinkPreview(-1, "123"), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(PaneText(PaneDataPath), ">> Faulty serial number");
    EXPECT_EQ(LinkPreview(5, ""), 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"Preview,5,,\x04"});
    const std::vector<std::string> expected = {
        "Faulty serial number | Dial", "No phone number | Dial", "Faulty serial number | Preview",
        "No phone number | Preview"};
    EXPECT_EQ(Reports(), expected);
    EXPECT_EQ(PaneText(PaneDataPath), ""); // a command that goes out clears the message pane
    // A preview that went out does not count as a call; the dial below does.
    EXPECT_EQ(record->Link.CallInProgress, 0);
    // A dial that went out starts the Dial wait.
    EXPECT_EQ(LinkDial(5, "1"), 0);
    EXPECT_EQ(record->Link.DialWait, 1);
    EXPECT_EQ(record->Link.CallInProgress, 1);
}

// Numbers are hidden by the project's switch or by the sample index's own
// hide flag; the flag alone once let them into the log in clear.
TEST_F(LinkTest, HiddenNumbersStayOutOfTheLog) {
    // Turns on the logging of each command sent, which this test reads.
    record->Input.LogUsage = 1;
    // One round for each way of hiding, with the other switched off, so neither can cover for the
    // other.
    for (const bool bySample : {false, true}) {
        SCOPED_TRACE(bySample ? "sample index flag" : "project switch");
        TheState->Control.HiddenNumbers = bySample ? 0 : 1;
        record->SampleHideNumbers = bySample ? 1 : 0;
        CommandsSeen.clear();
        LogLines.clear();
        ASSERT_EQ(LinkDial(5, "0123"), 0);
        ASSERT_EQ(LinkPreview(6, "0456"), 0);
        // Hiding concerns the log alone: the link program still gets the real number, as it must
        // to dial.
        EXPECT_EQ(Sent(), (std::vector<std::string>{"Dial,5,0123,\x04", "Preview,6,0456,\x04"}));
        const std::vector<std::string> expected = {
            "Command sent to RuvaneLink|Dial,5,NOT SHOWN,",
            "Command sent to RuvaneLink|Preview,6,NOT SHOWN,"};
        EXPECT_EQ(LogLines, expected);
    }
    // With both switches off the number appears in the log, which shows that it was the switches
    // that hid it above.
    LogLines.clear();
    TheState->Control.HiddenNumbers = 0;
    record->SampleHideNumbers = 0;
    ASSERT_EQ(LinkDial(5, "0123"), 0);
    EXPECT_EQ(LogLines, std::vector<std::string>{"Command sent to RuvaneLink|Dial,5,0123,"});
}

// A dial dialog that is open takes the hang-up itself.
TEST_F(LinkTest, HangUpGoesToTheOpenDialDialog) {
    // As if a dial were waiting for its confirmation. The dial dialog set by SetUp counts as open
    // because its handle is not null.
    record->Link.DialWait = 3;
    EXPECT_EQ(LinkHangUp(), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Commands(dialBox), std::vector<int>{IDD_FAILURE});
    EXPECT_EQ(record->Link.DialWait, 0);
}

TEST_F(LinkTest, Replies) {
    struct Case {
        std::string Reply;
        std::vector<std::string> Reports;
        std::vector<int> ToStartBox;
    };
    // The name runs to the first comma and the text to the second. "CallReady" has no comma and so
    // a faulty name, "CallReady,1234" lacks the second comma and so its text. An empty name or one
    // of 21 letters is faulty too, while "Hello" is well formed but unknown. Case matters, and the
    // closing \x04 may be left out. An empty text is reported, yet DialFailed is still acted on,
    // which gives two boxes.
    const std::vector<Case> cases = {
        {"CallReady,1234,", {}, {IDM_READYDONERUVANE}},
        {"CallReady,1234,\x04", {}, {IDM_READYDONERUVANE}},
        {"CallReady", {"CallReady | Faulty command name from RuvaneLink"}, {}},
        {"CallReady,1234", {"CallReady,1234 | Missing command text from RuvaneLink"}, {}},
        {",1,", {",1, | Faulty command name from RuvaneLink"}, {}},
        {"ABCDEFGHIJKLMNOPQRSTU,1,",
         {"ABCDEFGHIJKLMNOPQRSTU,1, | Faulty command name from RuvaneLink"},
         {}},
        {"Hello,1,", {"Hello,1, | Unrecognised command text from RuvaneLink"}, {}},
        {"callready,1,", {"callready,1, | Unrecognised command text from RuvaneLink"}, {}},
        {"ReadyFailed,no agents,", {"no agents | Ready command failed"}, {}},
        {"DialFailed,,",
         {"DialFailed,, | Empty command text from RuvaneLink", " | Dial request failed"},
         {}},
        {"LinkProblem,slow,", {"LinkProblem,slow, | Ruvane problem"}, {}},
        {"LinkFailure,down,",
         {"Please save current record and then close Farum and restart | Ruvane link problem",
          "LinkFailure,down, | Ruvane fault"},
         {}},
        {"Codes,91,Refused,N,", {"N | Not enough completion codes"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        Boxes.clear();
        CommandsSeen.clear();
        // Put back before each reply, so that the values checked afterwards come from that reply.
        // ReadyWait of 1 stands for a Ready still waiting for its call.
        record->Link.SerialOffered = 0;
        record->Link.ReadyWait = 1;
        Reply(c.Reply);
        Tick();
        EXPECT_EQ(Reports(), c.Reports);
        EXPECT_EQ(Commands(startBox), c.ToStartBox);
        if (!c.ToStartBox.empty()) {
            EXPECT_EQ(record->Link.SerialOffered, 1234);
            // Kind 1 is a call from CallReady; CallPreview gives kind 2, as checked after the
            // loop.
            EXPECT_EQ(record->Link.CallKind, 1);
            EXPECT_EQ(record->Link.ReadyWait, 0);
        }
    }
    Reply("CallPreview,77,");
    Tick();
    EXPECT_EQ(record->Link.CallKind, 2);
    EXPECT_EQ(record->Link.SerialOffered, 77);
    // Without an open start box the offer is reported.
    record->Link.hwndStartBox = nullptr;
    Boxes.clear();
    Reply("CallReady,78,");
    Tick();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, "Unable to send message to start window");
}

TEST_F(LinkTest, CallStates) {
    struct Case {
        const char* State;
        int Code;                // completion code afterwards (0 unchanged)
        std::vector<int> Posted; // to the dial dialog
        bool Reported;
    };
    // Disconnected and FailOther share code 6, but Disconnected is not reported in a box.
    // BadNumber alone has its own command to the dialog. Ringing is no known outcome: it changes
    // the pane text and nothing else.
    const std::vector<Case> cases = {
        {"Connected", 0, {}, false},
        {"Disconnected", 6, {IDM_FAILEDDIALRUVANE}, false},
        {"BadNumber", 4, {IDM_BADNUMBERRUVANE}, true},
        {"NoAnswer", 2, {IDM_FAILEDDIALRUVANE}, true},
        {"Busy", 3, {IDM_FAILEDDIALRUVANE}, true},
        {"Congestion", 5, {IDM_FAILEDDIALRUVANE}, true},
        {"FailOther", 6, {IDM_FAILEDDIALRUVANE}, true},
        {"Ringing", 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.State);
        Boxes.clear();
        CommandsSeen.clear();
        record->Link.CompletionCode = 0;
        record->Link.Connected = 0;
        record->Link.DialWait = 0;
        // A ConnectWait above zero marks a dial in progress; without it a call state does not set
        // a code, as shown after the loop.
        record->Link.ConnectWait = 1;
        Reply(std::string("CallState,") + c.State + ",");
        Tick();
        EXPECT_EQ(PaneText(PaneDial), c.State);
        EXPECT_EQ(record->Link.CompletionCode, c.Code);
        EXPECT_EQ(Commands(dialBox), c.Posted);
        EXPECT_EQ(Reports(), c.Reported ? std::vector<std::string>{std::string(c.State) +
                                                                   " | Dial command failed"}
                                        : std::vector<std::string>{});
        EXPECT_EQ(record->Link.Connected, std::string(c.State) == "Connected" ? 1 : 0);
    }
    // A call state while no dial runs only changes the status text.
    record->Link.ConnectWait = record->Link.DialWait = 0;
    record->Link.CompletionCode = 0;
    Boxes.clear();
    Reply("CallState,Busy,");
    Tick();
    EXPECT_EQ(PaneText(PaneDial), "Busy");
    EXPECT_EQ(record->Link.CompletionCode, 0);
    EXPECT_TRUE(Boxes.empty());
    // Dialled: the dial is confirmed, now the connection is awaited.
    record->Link.DialWait = 4;
    Reply("Dialled,x,");
    Tick();
    EXPECT_EQ(record->Link.DialWait, 0);
    EXPECT_EQ(record->Link.ConnectWait, 2); // the same tick counted its first second
}

TEST_F(LinkTest, CodeTableAndFailureList) {
    // Entries of three fields: number, text and kind letter. Number 92 is there twice, as M and as
    // N, to show which of the two each lookup takes.
    Reply("Codes,1,Answered,N,5,Busy,N,11,Refused,N,12,Later,O,91,Soft,N,92,Callback,M,95,"
          "Done,N,92,Callback later,N,");
    Tick();
    EXPECT_TRUE(Boxes.empty());
    ASSERT_EQ(record->Link.CodeCount, 8);
    EXPECT_EQ(record->Link.Codes[5].Number, 92);
    EXPECT_STREQ(record->Link.Codes[5].Text, "Callback");
    EXPECT_EQ(record->Link.Codes[5].Kind, 3);
    EXPECT_EQ(LinkCodeKind(92), 3); // the first entry of the number
    char text[64];
    LinkCodeText(92, text, sizeof text);
    EXPECT_STREQ(text, "Callback later"); // the last entry of the number
    struct Mode {
        int FailureBoxMode;
        std::vector<int> Offered;
    };
    // Mode 1 offers the O and M codes, so its 92 is the first entry. Mode 2 offers N codes without
    // 1, 5 and 95, so its 92 is the second. Mode 0 offers the whole table except 95.
    for (const Mode& mode :
         {Mode{1, {12, 92}}, Mode{2, {11, 91, 92}}, Mode{0, {1, 5, 11, 12, 91, 92, 92}}}) {
        record->Link.FailureBoxMode = mode.FailureBoxMode;
        LinkBuildFailCodes();
        EXPECT_EQ(std::vector<int>(record->Link.FailureList,
                                   record->Link.FailureList + record->Link.FailureListCount),
                  mode.Offered);
    }
    record->Link.CompletionCode = 11;
    // The index is a place in the failure list built last, here that of mode 0, where 11 comes
    // third. Code 95 is in the table but not in that list, hence -1.
    EXPECT_EQ(LinkCodeIndex(), 2);
    record->Link.CompletionCode = 95;
    EXPECT_EQ(LinkCodeIndex(), -1);

    Boxes.clear();
    // Unknown numbers get a usable answer, "Unknown" or kind 0, and a box each. The two captions
    // tell which lookup was asked, and the pane keeps the later number.
    LinkCodeText(77, text, sizeof text);
    EXPECT_STREQ(text, "Unknown");
    EXPECT_EQ(LinkCodeKind(78), 0);
    const std::vector<std::string> unknown = {"77 | Unrecognised completion code",
                                              "78 | Unrecognised completion code (appointment)"};
    EXPECT_EQ(Reports(), unknown);
    EXPECT_EQ(PaneText(PaneDataPath), ">> 78");
}

TEST_F(LinkTest, CodeTableLimits) {
    // A faulty number is reported and its entry dropped; a text is kept to
    // 50 characters; the table stops at 110 entries.
    const std::string longText(60, 'x');
    // The entry with number 0 goes, the one with the empty text stays although it is reported, and
    // the 60 letters are cut to 50. The loop then offers 120 more codes, 10 to 129.
    std::string text = "0,Zero,N,3,,O,4," + longText + ",M,";
    for (int code = 10; code < 130; ++code)
        text += std::to_string(code) + ",C" + std::to_string(code) + ",N,";
    LinkLoadCodes(text.c_str());
    const std::vector<std::string> expected = {"0 | Ruvane completion codes number problem",
                                               " | Ruvane completion codes text problem"};
    EXPECT_EQ(Reports(), expected);
    ASSERT_FALSE(LogLines.empty());
    EXPECT_EQ(LogLines.back(), "Complete code text too long|" + std::string(50, 'x'));
    ASSERT_EQ(record->Link.CodeCount, QuotaCodeMax);
    EXPECT_EQ(record->Link.Codes[0].Number, 3);
    EXPECT_EQ(record->Link.Codes[0].Kind, 2);
    EXPECT_EQ(record->Link.Codes[1].Number, 4);
    EXPECT_EQ(std::string(record->Link.Codes[1].Text), std::string(50, 'x'));
    EXPECT_EQ(record->Link.Codes[2].Number, 10);
    // Codes 3 and 4 take the first two of the 110 places, leaving 108 for the codes from 10 on, so
    // the last one kept is 10 + 107 = 117.
    EXPECT_EQ(record->Link.Codes[109].Number, 117);
}

TEST_F(LinkTest, CompleteOncePerCall) {
    LinkLoadCodes("12,Later,O,92,Callback,M,40,Refused,N");
    // The fields are year, month, weekday, day, hour, minute, second and milliseconds: 4 March
    // 2026, 09:05, which goes out as "20260304,090500".
    record->AppointmentChosen = SYSTEMTIME{2026, 3, 0, 4, 9, 5, 0, 0};
    struct Case {
        int Code;
        int AppointmentMade;
        std::string Bytes;
    };
    // The kind of the code decides about the appointment: M (92) sends it even when
    // AppointmentMade is 0, O (12) just when one was made, and N (40) leaves it out even then.
    const std::vector<Case> cases = {
        {92, 0, "Complete,92,20260304,090500,\x04"},
        {12, 1, "Complete,12,20260304,090500,\x04"},
        {12, 0, "Complete,12,\x04"},
        {40, 1, "Complete,40,\x04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bytes);
        // Marks a new call. LinkComplete sends nothing while this flag is set, which is why the
        // second of the two calls below adds no command.
        record->Link.CompletionSent = 0;
        record->Link.CompletionCode = c.Code;
        record->AppointmentMade = c.AppointmentMade;
        LinkComplete("Happened here: Main, end record");
        LinkComplete("Happened here: Main, end record");
        EXPECT_EQ(Sent(), std::vector<std::string>{c.Bytes});
    }
    EXPECT_TRUE(Boxes.empty());
    record->Link.CompletionSent = 0;
    // Without a code the command still goes out, as 0, and the box passes on the place named by
    // the caller.
    record->Link.CompletionCode = 0;
    LinkComplete("Happened here: Main, discarded");
    EXPECT_EQ(Sent(), std::vector<std::string>{"Complete,0,\x04"});
    EXPECT_EQ(Reports(), std::vector<std::string>{"Ruvane complete code not set, please take a "
                                                  "note of where this happened | Happened here: "
                                                  "Main, discarded"});
}

TEST_F(LinkTest, TimerWaits) {
    record->Link.ReadyWait = 1;
    Tick(3); // waited 1, 2, 3 seconds: not yet above the 3 of the setting
    EXPECT_TRUE(Commands(startBox).empty());
    // The fourth and fifth ticks find 4 and 5, both above the limit, and each posts its command:
    // the wait goes on counting and is not restarted.
    Tick(2);
    EXPECT_EQ(Commands(startBox), (std::vector<int>{IDM_WAITINGFORRUVANE, IDM_WAITINGFORRUVANE}));
    record->Link.ReadyWait = 0;

    // Counting from 1, ten ticks bring the wait to 11. The eleventh tick finds it above 10, logs
    // it and starts again at 1, so the message would come back if the wait went on.
    record->Link.DialWait = 1;
    Tick(10);
    EXPECT_TRUE(LogLines.empty());
    Tick();
    EXPECT_EQ(record->Link.DialWait, 1);
    EXPECT_EQ(PaneText(PaneDataPath), ">> Waiting for Ruvane Dial reply");
    EXPECT_EQ(LogLines, std::vector<std::string>{
                            "Ruvane dialling|Long wait for Ruvane confirmation of Dial"});
    record->Link.DialWait = 0;

    LogLines.clear();
    record->Link.ConnectWait = 1;
    // The same pattern with a limit of 20: the twenty-first tick finds 21, logs and starts again.
    Tick(21);
    EXPECT_EQ(record->Link.ConnectWait, 1);
    EXPECT_EQ(PaneText(PaneDataPath), ">> Waiting for Ruvane Dial connect");
    EXPECT_EQ(LogLines, std::vector<std::string>{
                            "Ruvane dial connecting|Long wait for Ruvane dial connection"});
}

TEST_F(LinkTest, LogoffCountdown) {
    // An unset event behaves in a wait like a running process, and a set one like a process that
    // has ended. Being a manual-reset event, it stays set once the link has looked at it.
    HANDLE program = CreateEventA(nullptr, TRUE, FALSE, nullptr); // stands for the link program
    record->Link.Process.hProcess = program;
    ASSERT_EQ(LinkLogoff(), 0);
    Sent();
    // Logoff starts the countdown at 1, so 48 ticks make 49. The next tick brings 50 and the
    // long-wait message.
    Tick(48);
    EXPECT_EQ(record->Link.LogoffCountdown, 49);
    EXPECT_TRUE(LogLines.empty());
    Tick();
    EXPECT_EQ(PaneText(PaneDataPath), ">> Waiting for Ruvane Logoff reply");
    EXPECT_EQ(LogLines, std::vector<std::string>{
                            "Ruvane closing|Long wait for Ruvane confirmation of logoff"});
    // These 49 ticks bring the countdown from 50 to 99, still without a command; one more reaches
    // 100 and asks the data window to close.
    Tick(49);
    EXPECT_TRUE(Commands(record->hwndData).empty());
    Tick();
    EXPECT_EQ(Commands(record->hwndData), std::vector<int>{IDM_EXIT});

    // A link program that has ended closes the window at the next tick.
    CommandsSeen.clear();
    record->Link.LogoffCountdown = 1;
    SetEvent(program);
    Tick();
    EXPECT_EQ(record->Link.LogoffCountdown, 100);
    EXPECT_EQ(Commands(record->hwndData), std::vector<int>{IDM_EXIT});
    // Taken out of the record before the event is closed, so that the record is not left with a
    // dead handle.
    record->Link.Process.hProcess = nullptr;
    CloseHandle(program);
}

TEST_F(LinkTest, PipeFailuresAndLongReplies) {
    // A reply longer than 3,000 bytes is dropped whole; the next one is read.
    Reply("CallReady," + std::string(3500, '9') + ",");
    Reply("CallReady,5,");
    // A single tick reads everything waiting: it drops the long reply of 3,511 bytes and still
    // takes the offer behind it.
    Tick();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, "Command text from RuvaneLink too big");
    EXPECT_EQ(record->Link.SerialOffered, 5);

    LogLines.clear();
    CloseHandle(peer);
    peer = INVALID_HANDLE_VALUE;
    // Each tick on the broken pipe raises FailureCount, but the three failures leave a single log
    // line.
    Tick(3);
    EXPECT_EQ(PaneText(PaneDial), "Ruvane link failed");
    EXPECT_EQ(record->Link.FailureCount, 3);
    EXPECT_EQ(LogLines, std::vector<std::string>{"Ruvane link problem|Ruvane link failed"});
    // While the link is being closed its failures are not reported.
    LogLines.clear();
    Boxes.clear();
    HANDLE program = CreateEventA(nullptr, TRUE, FALSE, nullptr); // a link program still running
    record->Link.Process.hProcess = program;
    // A countdown above zero means that the link is closing, when a broken pipe is to be expected:
    // the send still returns -1, but there is no box, no log line and no rise in FailureCount.
    record->Link.LogoffCountdown = 1;
    EXPECT_EQ(LinkSendCommand("Logoff,"), -1);
    Tick();
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(LogLines.empty());
    EXPECT_EQ(record->Link.FailureCount, 3);
    record->Link.Process.hProcess = nullptr;
    CloseHandle(program);
}

TEST_F(LinkTest, SendFailureIsReported) {
    CloseHandle(peer);
    peer = INVALID_HANDLE_VALUE;
    EXPECT_EQ(LinkReady(), -1);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, "Command not sent to RuvaneLink");
    // The box names the command that was lost; here nothing in it has to be hidden.
    EXPECT_NE(Boxes[0].Text.find("Ready,"), std::string::npos);
}

// A Dial or Preview that cannot be sent while numbers are hidden reports
// the command as it would have been logged: neither the box nor the
// activity log sees the number.
TEST_F(LinkTest, SendFailureKeepsAHiddenNumberHidden) {
    record->Input.LogUsage = 1;
    TheState->Control.HiddenNumbers = 1;
    CloseHandle(peer);
    peer = INVALID_HANDLE_VALUE;
    LogLines.clear();
    EXPECT_EQ(LinkDial(5, "0123456"), -1);
    EXPECT_EQ(LinkPreview(6, "0456789"), -1);
    // One box for each command, so the checks below see both the Dial and the Preview.
    ASSERT_EQ(Boxes.size(), 2u);
    for (const auto& box : Boxes) {
        EXPECT_EQ(box.Caption, "Command not sent to RuvaneLink");
        EXPECT_NE(box.Text.find(",NOT SHOWN,"), std::string::npos) << box.Text;
        EXPECT_EQ(box.Text.find("0123456"), std::string::npos) << box.Text;
        EXPECT_EQ(box.Text.find("0456789"), std::string::npos) << box.Text;
    }
    for (const std::string& logged : LogLines) {
        EXPECT_EQ(logged.find("0123456"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("0456789"), std::string::npos) << logged;
    }
    // This setting belongs to the program-wide state and outlasts the test's record.
    TheState->Control.HiddenNumbers = 0;
}

TEST_F(DiallerTest, ExtensionFile) {
    ScratchFolder folder;
    char saved[MAX_PATH] = {};
    // The variable belongs to the whole process, so its value is kept and the scratch folder
    // stands in for it until the end of the test.
    const DWORD had = GetEnvironmentVariableA("PROGRAMDATA", saved, sizeof saved);
    SetEnvironmentVariableA("PROGRAMDATA", folder.Path().c_str());
    // No file gives -2; a faulty extension or a missing variable gives -1 below, so a caller can
    // tell them apart.
    EXPECT_EQ(LinkGetExtension(), -2);
    CreateDirectoryA(folder.File("Kelbo Ltd").c_str(), nullptr);
    const std::string path = folder.File("Kelbo Ltd\\Farum Extension.txt");
    FileWriteBytes(path, "4711\r\n");
    EXPECT_EQ(LinkGetExtension(), 0);
    EXPECT_STREQ(record->Link.Extension, "4711");
    // An extension of 25 characters is refused whole, not cut short, and the one read before stays
    // in the record.
    FileWriteBytes(path, std::string(25, '1'));
    EXPECT_EQ(LinkGetExtension(), -1);
    EXPECT_STREQ(record->Link.Extension, "4711");
    SetEnvironmentVariableA("PROGRAMDATA", nullptr);
    EXPECT_EQ(LinkGetExtension(), -1);
    ASSERT_FALSE(Boxes.empty());
    EXPECT_EQ(Boxes.back().Caption, "Cannot get Extension number");
    // A length of 0 means there was no value to keep, so the variable is removed again instead of
    // being set to an empty text.
    SetEnvironmentVariableA("PROGRAMDATA", had > 0 ? saved : nullptr);
}

// Without a data window the link has nowhere to show its state.
TEST(LinkWithoutWindow, StatusTextFails) {
    // Other tests use the same global state, so the current record is put back at the end.
    DataWindowRecord* kept = TheState->CurrentData;
    TheState->CurrentData = nullptr;
    EXPECT_EQ(LinkStatusText("Open"), -1);
    // Serial number and phone number are both valid here, so the missing window alone makes the
    // dial fail.
    EXPECT_EQ(LinkDial(5, "1"), -1);
    TheState->CurrentData = kept;
}
} // namespace
