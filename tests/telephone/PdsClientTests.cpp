/*
 * Drives the PDS dialler commands against a scripted peer on a real socket and checks the bytes
 * sent, the replies parsed, the message boxes shown and the call state left behind. Each command
 * makes its own connection, so a peer needs one script step per command expected, in the order the
 * commands are sent. The fixture supplies the user, the study and the answers to boxes; the tests
 * then compare what the peer received with the expected lines. The last test runs the same
 * commands against an outside server and is skipped unless its port is given in the environment.
 */
#include <winsock2.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "support/TestSupport.h"
#include "telephone/DiallerFixture.h"
#include "telephone/PdsClient.h"
#include "telephone/TelephoneOperations.h"

namespace {
// The server's script of a table of cases: one connection per case.
template <typename Case> std::vector<std::string> Steps(const std::vector<Case>& cases) {
    // Works for any Case with a Step member that converts to a string. Order is kept, so step n
    // answers the command that the loop sends for case n.
    std::vector<std::string> steps;
    for (const Case& c : cases)
        steps.push_back(c.Step);
    return steps;
}

// A global, because the beep hook is a plain function pointer and cannot carry state. A test sets
// it to zero before installing the hook.
int Beeps = 0;
void CountBeep() {
    ++Beeps;
}

class PdsTest : public DiallerTest {
  protected:
    // The base fixture goes first, since the window, the record and the global state used here
    // come from it. The names are picked to exercise the encoding: the single byte EB must go out
    // as the UTF-8 pair C3 AB, and the comma in "Study, one" becomes a space, which gives two
    // spaces in "Study  one".
    void SetUp() override {
        DiallerTest::SetUp();
        ASSERT_EQ(PdsStartup(window, record), 0);
        std::snprintf(TheGlobal->UserName, sizeof TheGlobal->UserName, "%s", "Zo\xEB");
        std::snprintf(TheState->Control.StudyName, sizeof TheState->Control.StudyName, "%s",
                      "Study, one");
        TheState->Control.PdsWait = 4;
        // Enough yes answers to keep a slow peer from ending a wait. Tests about giving up replace
        // the whole list.
        for (int i = 0; i < 50; ++i)
            BoxAnswers.push_back(IDYES);
    }
    // The boxes shown, each as "text | caption".  Questions whether to go
    // on waiting are left out: how many come depends on the peer's speed,
    // and the tests that are about them look at them apart.
    std::vector<std::string> Captions() const {
        std::vector<std::string> seen;
        for (const DiallerBoxSeen& box : Boxes)
            if (box.Text.find("continue waiting?") == std::string::npos)
                seen.push_back(box.Text + " | " + box.Caption);
        return seen;
    }
    // The counterpart of Captions: only the questions about waiting, by their text without the
    // caption.
    std::vector<std::string> WaitQuestions() const {
        std::vector<std::string> seen;
        for (const DiallerBoxSeen& box : Boxes)
            if (box.Text.find("continue waiting?") != std::string::npos)
                seen.push_back(box.Text);
        return seen;
    }
    ScratchFolder folder;
};

// The commands that need no reply: their bytes (UTF-8, fields cleaned of
// commas), the call state and the status they leave.
TEST_F(PdsTest, CommandsWithoutReply) {
    // Four commands, four connections, so four steps. None of them may wait for an answer, as the
    // peer stays silent.
    ServerPeer server(folder, {"silent", "silent", "silent", "silent"});
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(PdsStart(window, record), 0);
    // The comma inside the number would otherwise add a field to the line, so "01,23" is sent as
    // "01 23".
    EXPECT_EQ(PdsDial(window, record, 77, "01,23"), 0);
    EXPECT_EQ(record->DialState, 2);
    EXPECT_EQ(PaneText(PaneDial), "LIVE (DIAL)");
    EXPECT_EQ(PdsHangup(window, record, "0123"), 0);
    EXPECT_EQ(record->DialState, 0);
    EXPECT_EQ(PaneText(PaneDial), "");
    EXPECT_EQ(PdsClose(window, record), 0);
    EXPECT_EQ(record->DiallerSocket, INVALID_SOCKET);
    const std::vector<std::string> expected = {
        "Start,Zo\xC3\xAB,Study  one,",
        "Dial,01 23,Zo\xC3\xAB,Study  one,77,",
        "Hangup,0123,Zo\xC3\xAB,Study  one,",
        "Close,Zo\xC3\xAB,Study  one,",
    };
    EXPECT_EQ(server.Received(), expected);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(PdsTest, ReadyReplies) {
    struct Case {
        const char* Step;
        int Result;
        const char* Number;
        int DialState;
        const char* Status;
        std::vector<std::string> Boxes;
    };
    // The limits of a good reply: the word matches in either case, trailing spaces are dropped,
    // and 15 digits just fit the 16-byte buffer with its terminator while 16 are refused. A number
    // without its closing comma is incomplete, but "Called" with no comma at all counts as a
    // faulty reply and is shown in a second box.
    const std::vector<Case> cases = {
        {"reply Called,123456789012345,", 0, "123456789012345", 2, "LIVE (READY)", {}},
        {"reply called,555  ,", 0, "555", 2, "LIVE (READY)", {}},
        {"reply Called,1234567890123456,",
         -1,
         "",
         0,
         "",
         {"Telephone number from PDS too many digits | Dialler"}},
        {"reply Called,555", -1, "", 0, "", {"Incomplete reply from PDS | Dialler"}},
        {"reply Calls,555,",
         -1,
         "",
         0,
         "",
         {"Faulty reply from PDS, expected Called | Dialler",
          "[Calls,555,] | Dialler message received"}},
        {"reply Called",
         -1,
         "",
         0,
         "",
         {"Faulty reply from PDS, expected Called | Dialler",
          "[Called] | Dialler message received"}},
        {"close", -1, "", 0, "", {"Unable to get a reply from the PDS | Dialler"}},
    };
    TheState->Control.PdsWait = 300;
    ServerPeer server(folder, Steps(cases));
    ASSERT_TRUE(server.Started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Step);
        Boxes.clear();
        // Starts as "x" so that the empty string expected on failure proves the buffer was
        // cleared, not just left alone.
        char number[16] = "x";
        EXPECT_EQ(PdsReady(window, record, number, sizeof number), c.Result);
        EXPECT_STREQ(number, c.Number);
        EXPECT_EQ(record->DialState, c.DialState);
        EXPECT_EQ(PaneText(PaneDial), c.Status);
        EXPECT_EQ(record->DiallerSocket, INVALID_SOCKET);
        EXPECT_EQ(Captions(), c.Boxes);
    }
    // Exactly one Ready per case also shows that a faulty or missing reply is not followed by a
    // Hangup, unlike giving up the wait.
    EXPECT_EQ(server.Received(),
              std::vector<std::string>(cases.size(), "Ready,Zo\xC3\xAB,Study  one,"));
}

// A number that comes after the interviewer chose to go on waiting.
TEST_F(PdsTest, ReadyLateNumber) {
    ServerPeer server(folder, {"late 400 Called,42,"});
    ASSERT_TRUE(server.Started());
    char number[16];
    EXPECT_EQ(PdsReady(window, record, number, sizeof number), 0);
    EXPECT_STREQ(number, "42");
    EXPECT_TRUE(Captions().empty()); // only the questions whether to go on waiting
}

// No number and the interviewer stops waiting: one last short receive, then
// the server is told with a Hangup of no number.
TEST_F(PdsTest, ReadyGivenUp) {
    BoxAnswers = {IDNO};
    // The second step is for the Hangup, which comes over a connection of its own.
    ServerPeer server(folder, {"silent", "silent"});
    ASSERT_TRUE(server.Started());
    char number[16];
    EXPECT_EQ(PdsReady(window, record, number, sizeof number), -1);
    EXPECT_EQ(WaitQuestions(),
              std::vector<std::string>{"No number from the PDS. Do you want to continue waiting?"});
    EXPECT_TRUE(Captions().empty());
    EXPECT_EQ(record->DialState, 0);
    // The Hangup keeps its empty number field, hence the two commas in a row.
    const std::vector<std::string> expected = {"Ready,Zo\xC3\xAB,Study  one,",
                                               "Hangup,,Zo\xC3\xAB,Study  one,"};
    EXPECT_EQ(server.Received(), expected);
}

TEST_F(PdsTest, FinishedReplies) {
    struct Case {
        const char* Step;
        bool EndInfoEntry;
        // The length of the info text on success, so 3 for "ABC" and 0 for none; -1 on failure.
        int Result;
        const char* Info;
        std::vector<std::string> Boxes;
    };
    const std::vector<Case> cases = {
        {"reply EndInfo,ABC,", true, 3, "ABC", {}},
        {"reply endinfo,,", true, 0, "", {}},
        {"silent", false, 0, "", {}},
        {"close", true, -1, "", {"Unable to get a reply from the dialler | Dialler"}},
        {"reply EndInfo,ABC", true, -1, "", {"Incomplete reply from dialler | Dialler"}},
        {"reply Ended,x,",
         true,
         -1,
         "",
         {"Faulty reply from dialler, expected EndInfo | Dialler",
          "[Ended,x,] | Dialler message received"}},
    };
    ServerPeer server(folder, Steps(cases));
    ASSERT_TRUE(server.Started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Step);
        Boxes.clear();
        // With -1 the command returns 0 although the peer never answers; with an entry of 7 a
        // reply is required.
        record->Sys.ZZZCEI = c.EndInfoEntry ? 7 : -1;
        char info[8] = "x";
        EXPECT_EQ(PdsFinished(window, record, "0123", info, sizeof info), c.Result);
        EXPECT_STREQ(info, c.Info);
        EXPECT_EQ(Captions(), c.Boxes);
        EXPECT_EQ(record->DiallerSocket, INVALID_SOCKET);
    }
    EXPECT_EQ(server.Received(),
              std::vector<std::string>(cases.size(), "Finished,0123,Zo\xC3\xAB,Study  one,"));
}

// Yes asks again and No ends the wait with -1. The count covers all boxes, so giving up adds no
// error box of its own.
TEST_F(PdsTest, FinishedWaitIsTheInterviewersChoice) {
    record->Sys.ZZZCEI = 7;
    BoxAnswers = {IDYES, IDNO};
    ServerPeer server(folder, {"silent"});
    ASSERT_TRUE(server.Started());
    char info[8];
    EXPECT_EQ(PdsFinished(window, record, "1", info, sizeof info), -1);
    EXPECT_EQ(Boxes.size(), 2u);
    for (const DiallerBoxSeen& box : Boxes)
        EXPECT_EQ(box.Text, "No call end info from the dialler. Do you want to continue waiting?");
}

TEST_F(PdsTest, ConnectionFailures) {
    Beeps = 0;
    SetErrorBeepHook(&CountBeep);
    std::snprintf(TheState->Control.DiallerHost, sizeof TheState->Control.DiallerHost, "%s",
                  "no-such-host.invalid");
    std::snprintf(TheState->Control.DiallerPort, sizeof TheState->Control.DiallerPort, "%s", "9");
    // An empty number beeps and sends nothing.
    EXPECT_EQ(PdsDial(window, record, 5, ""), 0);
    EXPECT_EQ(Beeps, 1);
    EXPECT_TRUE(Boxes.empty());
    // Removed as soon as it has been checked, so that later beeps do not reach the counter.
    SetErrorBeepHook(nullptr);

    EXPECT_EQ(PdsStart(window, record), -1);
    ASSERT_EQ(Boxes.size(), 1u);
    // A prefix test: rfind from position 0 can only match at the start. The error number after it
    // is left open.
    EXPECT_EQ(Boxes[0].Text.rfind("getaddrinfo failed with error: ", 0), 0u);
    EXPECT_EQ(Boxes[0].Caption, "Dialler Open");

    // The failed lookup left Windows Sockets started: the next command works.
    ServerPeer server(folder, {"silent"});
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(PdsStart(window, record), 0);
    EXPECT_EQ(server.Received().size(), 1u);

    // Nobody listens on the port any more.
    Boxes.clear();
    EXPECT_EQ(PdsDial(window, record, 5, "1"), -1);
    EXPECT_EQ(Captions(), std::vector<std::string>{"Unable to connect to server! | Dialler"});
    // A dial that never reached the server must not leave the call marked as live.
    EXPECT_EQ(record->DialState, 0);
}

// Run by tests/telephone/pds-python-check.py against Python's socketserver,
// which records the bytes and judges them itself.
TEST_F(PdsTest, OutsideServer) {
    char port[16] = {};
    if (GetEnvironmentVariableA("TAVIR_PDS_PORT", port, sizeof port) == 0)
        GTEST_SKIP() << "run by pds-python-check.py";
    TestClock::Uninstall(); // the outside server keeps real time
    std::snprintf(TheState->Control.DiallerHost, sizeof TheState->Control.DiallerHost, "%s",
                  "127.0.0.1");
    std::snprintf(TheState->Control.DiallerPort, sizeof TheState->Control.DiallerPort, "%s", port);
    record->Sys.ZZZCEI = 7;
    EXPECT_EQ(PdsStart(window, record), 0);
    char number[16];
    EXPECT_EQ(PdsReady(window, record, number, sizeof number), 0);
    EXPECT_STREQ(number, "0123");
    EXPECT_EQ(PdsDial(window, record, 42, number), 0);
    // The line break sits inside the number on purpose; what arrives is judged by the outside
    // server, so only the result is checked here.
    EXPECT_EQ(PdsHangup(window, record, "01\r\n23"), 0);
    char info[32];
    EXPECT_EQ(PdsFinished(window, record, number, info, sizeof info), 4);
    EXPECT_STREQ(info, "done");
    EXPECT_EQ(PdsClose(window, record), 0);
    EXPECT_TRUE(Boxes.empty());
}
} // namespace
