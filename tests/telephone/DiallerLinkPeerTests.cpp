// The link against its peer program, RuvaneLink.exe of the tests, started
// as the data window starts the real one: these cases run in real time.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/GlobalRecord.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "telephone/DiallerClock.h"
#include "telephone/DiallerFixture.h"
#include "telephone/DiallerLink.h"
#include "telephone/TelephoneOperations.h"

namespace {
// Takes just the lines that end in a newline, so a last line still being written is left out:
// "a\nb" gives "a" alone. The \x04 that ends a command stays in the line.
std::vector<std::string> RecordLines(const std::string& path) {
    const std::string bytes = FileBytes(path);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

// The test and the peer program talk through two files: the script tells the peer what to do and
// the record holds what it received. Their paths go over in environment variables, which the peer
// inherits, so Script must be called before LinkStart.
class LinkPeerTest : public DiallerTest {
  protected:
    void SetUp() override {
        DiallerTest::SetUp();
        // Must follow the base SetUp, which installs the test clock and gives UnixNow the value
        // the link identifier is made from.
        TestClock::InstallRealTime();
        std::snprintf(TheGlobal->ProgramFolder, sizeof TheGlobal->ProgramFolder, "%s",
                      TAVIR_PEER_FOLDER);
        // The names, host, port and extension set here come back in the expected record:
        // "dialler.example 5060" in its first line and "ann,S1,21" in the Logon command.
        std::snprintf(TheGlobal->UserName, sizeof TheGlobal->UserName, "%s", "ann");
        std::snprintf(TheState->Control.StudyName, sizeof TheState->Control.StudyName, "%s", "S1");
        std::snprintf(TheState->Control.DiallerHost, sizeof TheState->Control.DiallerHost, "%s",
                      "dialler.example");
        std::snprintf(TheState->Control.DiallerPort, sizeof TheState->Control.DiallerPort, "%s",
                      "5060");
        std::snprintf(record->Link.Extension, sizeof record->Link.Extension, "%s", "21");
        SetEnvironmentVariableA("TAVIR_LINK_RECORD", folder.File("record.txt").c_str());
        SetEnvironmentVariableA("TAVIR_LINK_SCRIPT", folder.File("script.txt").c_str());
    }
    void TearDown() override {
        DiallerLinkState& link = record->Link;
        if (link.Process.hProcess != nullptr) {
            // The peer gets five seconds to end by itself before it is terminated. All this comes
            // before the base TearDown, which frees the record that holds the handles.
            if (WaitForSingleObject(link.Process.hProcess, 5000) != WAIT_OBJECT_0)
                TerminateProcess(link.Process.hProcess, 1);
            CloseHandle(link.Process.hProcess);
            CloseHandle(link.Process.hThread);
        }
        // Both values can mean that there is no pipe: null for one not made, INVALID_HANDLE_VALUE
        // for one that could not be made.
        if (link.hPipe != nullptr && link.hPipe != INVALID_HANDLE_VALUE)
            CloseHandle(link.hPipe);
        SetEnvironmentVariableA("TAVIR_LINK_RECORD", nullptr);
        SetEnvironmentVariableA("TAVIR_LINK_SCRIPT", nullptr);
        DiallerTest::TearDown();
    }
    void Script(const std::string& steps) { FileWriteBytes(folder.File("script.txt"), steps); }
    std::vector<std::string> Received() {
        // The record is read after the peer has ended, or after a minute at most, so a script has
        // to reach its end for a full record.
        WaitForSingleObject(record->Link.Process.hProcess, 60000);
        return RecordLines(folder.File("record.txt"));
    }
    // Ticks the link's timer until the condition holds (at most a minute).
    template <typename Condition> bool TickUntil(Condition condition) {
        // The condition is tested before each tick, so no further tick runs once it holds. Ticks
        // come every 20 ms here, so the link's counters, which go up by ticks, run much faster
        // than seconds.
        return WaitUntil(
            [&] {
                if (condition())
                    return true;
                LinkTimer(record->hwndData, WM_TIMER, LinkTimerId, 0);
                return false;
            },
            60000, 20);
    }
    std::string LinkId() const {
        // Lower-case hexadecimal without a prefix: for process 4096, UnixNow is 100004096 and the
        // identifier "5f5f100".
        char id[32];
        std::snprintf(id, sizeof id, "%llx", static_cast<unsigned long long>(TestClock::UnixNow));
        return id;
    }
    std::string PipeName() const { return "\\\\.\\pipe\\KelboRuvane" + LinkId(); }
    ScratchFolder folder;
};

TEST_F(LinkPeerTest, StartTalkAndLogOff) {
    // The four expect steps pair with Logon, Ready, Dial and Logoff in turn. The peer offers the
    // call after Ready and reports it dialled and connected after Dial, so the test's calls must
    // keep this order.
    Script("connect\nexpect\nexpect\nsend CallReady,1234,\\x04\nexpect\nsend Dialled,1,\n"
           "send CallState,Connected,\nexpect\nexit\n");
    record->Link.hwndStartBox = window; // takes the offered call
    ASSERT_EQ(LinkStart(), 0);
    EXPECT_EQ(PaneText(PaneDial), "Open");
    EXPECT_EQ(record->Link.LoggedOn, 1);
    EXPECT_EQ(TestClock::TimersStarted, std::vector<UINT_PTR>{LinkTimerId});
    ASSERT_EQ(LinkReady(), 0);
    // The offer sits in the pipe until a timer tick reads it, hence the ticking before the serial
    // number can be checked.
    EXPECT_TRUE(TickUntil([&] { return record->Link.SerialOffered == 1234; }));
    ASSERT_EQ(LinkDial(1234, "0123"), 0);
    EXPECT_TRUE(TickUntil([&] { return record->Link.Connected == 1; }));
    EXPECT_EQ(record->Link.DialWait, 0);
    EXPECT_EQ(record->Link.ConnectWait, 0);
    ASSERT_EQ(LinkLogoff(), 0);
    // The countdown starts at 1 and jumps to 100 at the first tick that finds the link program
    // ended.
    EXPECT_TRUE(TickUntil([&] { return record->Link.LogoffCountdown >= 100; }));
    // A box here means something went wrong; its caption and text go into the failure message.
    for (const DiallerBoxSeen& box : Boxes)
        ADD_FAILURE() << box.Caption << ": " << box.Text;
    MessagesPump();
    const std::vector<std::string> expected = {"dialler.example 5060 " + LinkId() + " No",
                                               "Logon,ann,S1,21,,,,,\x04", "Ready,\x04",
                                               "Dial,1234,0123,\x04", "Logoff,\x04"};
    EXPECT_EQ(Received(), expected);
}

// A program that connects to the pipe before the link program is dropped.
TEST_F(LinkPeerTest, StrangerIsDropped) {
    // The second of waiting gives the stranger time to reach the pipe before the link program
    // does.
    Script("wait 1000\nconnect\nexpect\nexit\n");
    const std::string name = PipeName();
    DWORD strangerError = 0;
    bool strangerConnected = false;
    // Needs a thread of its own because LinkStart keeps this one busy until the link is up.
    std::thread stranger([&] {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        // The pipe does not exist until LinkStart has made it, so opening is tried again every 5
        // ms.
        const auto opened = [&] {
            pipe = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
            return pipe != INVALID_HANDLE_VALUE;
        };
        if (!WaitUntil(opened, 60000, 5))
            return;
        strangerConnected = true;
        char byte;
        DWORD got = 0;
        // Nothing is sent to the stranger: the read waits until the link drops the connection and
        // then fails, which leaves the error code checked below.
        if (!ReadFile(pipe, &byte, 1, &got, nullptr))
            strangerError = GetLastError();
        CloseHandle(pipe);
    });
    const int started = LinkStart();
    // Joined before the first ASSERT, because leaving the test with a joinable thread would end
    // the whole program. The join also makes the thread's results safe to read here.
    stranger.join();
    ASSERT_EQ(started, 0);
    EXPECT_TRUE(strangerConnected);
    EXPECT_NE(strangerError, 0u);
    EXPECT_EQ(Received(), (std::vector<std::string>{"dialler.example 5060 " + LinkId() + " No",
                                                    "Logon,ann,S1,21,,,,,\x04"}));
}

TEST_F(LinkPeerTest, CrashedLinkIsNoticed) {
    Script("connect\nexpect\ncrash\n");
    ASSERT_EQ(LinkStart(), 0);
    EXPECT_TRUE(TickUntil([&] { return PaneText(PaneDial) == "Ruvane link failed"; }));
    EXPECT_EQ(LogLines, std::vector<std::string>{"Ruvane link problem|Ruvane link failed"});
}

TEST_F(LinkPeerTest, StartRefusals) {
    struct Case {
        const char* Name;
        const char* Folder;
        const char* Host;
        const char* Port;
    };
    ScratchFolder empty;
    // Each case spoils one setting, the folder, the host or the port, and leaves the others
    // usable, so the refusal can be put down to that one.
    const std::vector<Case> cases = {
        {"no program", empty.Path().c_str(), "dialler.example", "5060"},
        {"host with a command", TAVIR_PEER_FOLDER, "dialler.example & calc", "5060"},
        {"port not a number", TAVIR_PEER_FOLDER, "dialler.example", "50 60"},
        {"no host", TAVIR_PEER_FOLDER, "", "5060"},
    };
    // A working script, so that a peer started by mistake would run and leave its record file,
    // which the last check looks for.
    Script("connect\nexit\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.clear();
        std::snprintf(TheGlobal->ProgramFolder, sizeof TheGlobal->ProgramFolder, "%s", c.Folder);
        std::snprintf(TheState->Control.DiallerHost, sizeof TheState->Control.DiallerHost, "%s",
                      c.Host);
        std::snprintf(TheState->Control.DiallerPort, sizeof TheState->Control.DiallerPort, "%s",
                      c.Port);
        EXPECT_EQ(LinkStart(), -1);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Caption, "Unable to run RuvaneLink");
        EXPECT_EQ(record->Link.Process.hProcess, nullptr);
    }
    EXPECT_EQ(GetFileAttributesA(folder.File("record.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A link program that never connects: thirty attempts a second apart (on
// the test clock), then the start fails without a message of its own and
// the program is ended.
TEST_F(LinkPeerTest, LinkThatNeverConnects) {
    // Goes back to the test clock, so the link's pauses between attempts take no real time.
    TestClock::Install();
    Script("wait 30000\n");
    EXPECT_EQ(LinkStart(), -1);
    // Thirty attempts have 29 pauses of a second between them, which makes 29000 ms.
    EXPECT_EQ(TestClock::Now - 1000000, 29u * 1000u);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(PaneText(PaneDial), "Connecting to Ruvane link");
    // The failed start has cleared the process handle itself, so TearDown finds no program to wait
    // for.
    EXPECT_EQ(record->Link.Process.hProcess, nullptr);
}
} // namespace
