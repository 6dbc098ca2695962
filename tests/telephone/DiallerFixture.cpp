#include "telephone/DiallerFixture.h"

#include <cstdio>
#include <fstream>
#include <map>

#include "core/GlobalRecord.h"
#include "support/TestSupport.h"
#include "telephone/DiallerClock.h"
#include "telephone/DiallerCommon.h"

// Static because the clock table holds bare function pointers: TestMilliseconds and the others
// have no object through which to reach a test's own state.
uint64_t TestClock::Now = 0;
int64_t TestClock::UnixNow = 0;
std::vector<UINT_PTR> TestClock::TimersStarted;
std::vector<DiallerBoxSeen> DiallerTest::Boxes;
std::vector<std::string> DiallerTest::LogLines;
std::vector<int> DiallerTest::BoxAnswers;

namespace {
uint64_t TestMilliseconds() {
    return TestClock::Now;
}
// Returns at once and moves Now on by the full amount, so code that sleeps until a deadline goes
// through its usual number of rounds without real waiting.
void TestSleep(DWORD milliseconds) {
    TestClock::Now += milliseconds;
}
// Stands still during a test and serves both clock tables, so an identifier made from it can be
// worked out by the test.
int64_t TestUnixSeconds() {
    return TestClock::UnixNow;
}
// No Windows timer is set. The id is noted for the test to check and handed back as SetTimer would
// on success; ticks come from the tests calling the timer procedure themselves.
UINT_PTR TestTimerStart(HWND, UINT_PTR id, UINT, TIMERPROC) {
    TestClock::TimersStarted.push_back(id);
    return id;
}
void TestTimerStop(HWND, UINT_PTR) {}
// Receive waits of the dialling server client pass at a hundredth.
DWORD TestSocketWait(DWORD milliseconds) {
    // Whole-number division: 5000 becomes 50, and anything below 100 becomes 0.
    return milliseconds / 100;
}
const DiallerClock TestClockTable = {&TestMilliseconds, &TestSleep,     &TestUnixSeconds,
                                     &TestTimerStart,   &TestTimerStop, &TestSocketWait};
uint64_t RealMilliseconds() {
    return GetTickCount64();
}
void RealSleep(DWORD milliseconds) {
    Sleep(milliseconds);
}
DWORD RealSocketWait(DWORD milliseconds) {
    return milliseconds;
}
// Mixes both kinds: milliseconds, sleeps and socket waits are real, while the date seconds and the
// timers stay those of the test. Tests on this clock must therefore still make the timer ticks
// themselves.
const DiallerClock RealTimeClockTable = {&RealMilliseconds, &RealSleep,     &TestUnixSeconds,
                                         &TestTimerStart,   &TestTimerStop, &RealSocketWait};

std::map<HWND, std::vector<std::string>> PaneHistory;

// Notes each text before the default procedure stores it, so PaneTexts gives the history and
// PaneText, through GetWindowTextA, the latest.
LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT)
        PaneHistory[pane].push_back(reinterpret_cast<const char*>(lParam));
    return DefWindowProcA(pane, message, wParam, lParam);
}

// Answers are used up from the front: with IDNO and IDYES queued, the first box gets IDNO, the
// second IDYES and a third IDOK.
int RecordBox(HWND, const char* text, const char* caption, UINT) {
    DiallerTest::Boxes.push_back({text, caption});
    if (DiallerTest::BoxAnswers.empty())
        return IDOK;
    const int answer = DiallerTest::BoxAnswers.front();
    DiallerTest::BoxAnswers.erase(DiallerTest::BoxAnswers.begin());
    return answer;
}

int RecordLog(const char* text, const char* kind) {
    DiallerTest::LogLines.push_back(std::string(kind) + "|" + text);
    return 0;
}
} // namespace

void TestClock::Install() {
    // A fixed start lets a test work out how long the code slept, as Now less 1000000.
    Now = 1000000;
    // The link identifier names the pipe: one of its own for each test
    // program, so that programs running side by side never meet.
    UnixNow = 100000000 + GetCurrentProcessId();
    TimersStarted.clear();
    SetDiallerClock(&TestClockTable);
}

void TestClock::InstallRealTime() {
    // Leaves Now, UnixNow and TimersStarted alone, so Install must have run before it to give
    // UnixNow its value.
    SetDiallerClock(&RealTimeClockTable);
}

void TestClock::Uninstall() {
    SetDiallerClock(nullptr);
}

void DiallerTest::SetUp() {
    // A window class stays registered for the life of the process and a second registration of the
    // name would fail, hence once for all tests.
    static bool registered = false;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!registered) {
        WNDCLASSA paneClass{};
        paneClass.lpfnWndProc = PaneProc;
        paneClass.hInstance = instance;
        paneClass.lpszClassName = "TavirTestPane";
        RegisterClassA(&paneClass);
        registered = true;
    }
    BoxesReset();
    Boxes.clear();
    LogLines.clear();
    BoxAnswers.clear();
    // The hooks and the clock go in before the window and its record are made, so that whatever
    // these steps show or log is caught as well.
    SetDiallerBoxHook(&RecordBox);
    SetDiallerLogSink(&RecordLog);
    TestClock::Install();
    TheState->hProgramInstance = instance;
    window = TestWindowCreate("TAVIR dialler test");
    record = AllocateDataWindowRecord(window);
    // A failure here skips the test body, but TearDown still runs, which is why it checks the
    // record for null.
    ASSERT_NE(record, nullptr);
    for (int pane = 0; pane < StatusPaneCount; ++pane)
        record->hwndStatus[pane] = CreateWindowExA(0, "TavirTestPane", "", WS_CHILD, 0, 0, 10, 10,
                                                   window, nullptr, instance, nullptr);
    // Done last, so that the history starts empty even if a pane was given a text while being set
    // up, or has the handle of an earlier test's pane.
    PaneHistory.clear();
}

void DiallerTest::TearDown() {
    if (record != nullptr)
        FreeDataWindowRecord(window, record);
    DestroyWindow(window);
    // Handles messages still queued while the hooks are in place; the hooks go after that.
    MessagesPump();
    SetDiallerBoxHook(nullptr);
    SetDiallerLogSink(nullptr);
    TestClock::Uninstall();
}

const std::vector<std::string>& DiallerTest::PaneTexts(int pane) const {
    // A pane that was given no text gets an empty list. The reference holds until the history is
    // cleared.
    return PaneHistory[record->hwndStatus[pane]];
}

std::string DiallerTest::PaneText(int pane) const {
    char text[512] = {};
    GetWindowTextA(record->hwndStatus[pane], text, sizeof text);
    return text;
}

void DiallerTest::PaneTextsReset() {
    PaneHistory.clear();
}

std::vector<std::string> DiallerTest::MessageHeads() const {
    std::vector<std::string> heads;
    // A text without a carriage return is taken whole, since find then gives npos.
    // "Title\r\nMessage" gives "Title".
    for (const RecordedBox& box : BoxesShown())
        heads.push_back(box.Text.substr(0, box.Text.find('\r')));
    return heads;
}

std::vector<std::string> FileLines(const std::string& path) {
    // A file that does not exist yet gives an empty list, which lets callers poll for it.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

ServerPeer::ServerPeer(const ScratchFolder& folder, const std::vector<std::string>& steps)
    : record_(folder.File("received.txt")) {
    std::string script;
    for (const std::string& step : steps)
        script += step + "\n";
    FileWriteBytes(folder.File("script.txt"), script);
    const std::string portFile = folder.File("port.txt");
    // Each path is quoted because it may hold spaces. Without an application name, CreateProcessA
    // takes the first quoted part as the program.
    std::string command = std::string("\"") + TAVIR_SERVER_PEER + "\" \"" +
                          folder.File("script.txt") + "\" \"" + record_ + "\" \"" + portFile + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_))
        return;
    CloseHandle(process_.hThread);
    // The peer reports its port through a file, so this polls every 20 ms for up to a minute. If
    // no port arrives, port_ stays empty and Started() is false.
    WaitUntil(
        [&] {
            const std::vector<std::string> lines = FileLines(portFile);
            if (!lines.empty() && !lines[0].empty())
                port_ = lines[0];
            return !port_.empty();
        },
        60000, 20);
    std::snprintf(TheState->Control.DiallerHost, sizeof TheState->Control.DiallerHost, "%s",
                  "127.0.0.1");
    std::snprintf(TheState->Control.DiallerPort, sizeof TheState->Control.DiallerPort, "%s",
                  port_.c_str());
}

ServerPeer::~ServerPeer() {
    if (process_.hProcess != nullptr) {
        // A wait of zero just asks whether the process has ended; one still running is terminated
        // so that it does not outlive the test.
        if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hProcess);
    }
}

std::vector<std::string> ServerPeer::Received() {
    // Waits up to a minute for the process to end, so that the record is complete before it is
    // read.
    WaitForSingleObject(process_.hProcess, 60000);
    return FileLines(record_);
}

std::vector<std::string> ServerPeer::ReceivedSoFar(const std::string& last) {
    auto arrived = [&] {
        // A line matches if it begins with the wanted text: rfind from position 0 can find it
        // nowhere else.
        for (const std::string& line : FileLines(record_))
            if (line.rfind(last, 0) == 0)
                return true;
        return false;
    };
    if (!last.empty())
        WaitUntil(arrived, 60000, 20);
    if (process_.hProcess != nullptr &&
        WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process_.hProcess, 1);
        // TerminateProcess returns before the process is gone, so its end is awaited before the
        // record is read.
        WaitForSingleObject(process_.hProcess, 5000);
    }
    return FileLines(record_);
}
