/*
 * Lets the test programs run without a person at the screen, and gives them scratch files, windows
 * and helper processes. TestSupportInstall hooks two functions into the code under test:
 * ReplyCallback for boxes answered with text, and SystemBox for boxes answered with a button
 * number. Both add to the one Boxes list, so the order across the two kinds is kept, but each
 * takes its answers from a queue of its own. Those lists outlive a single test, so leftovers reach
 * the next one unless BoxesReset is called between them.
 */
#include "support/TestSupport.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"

int TestEditionCode = 31;
int GetEditionCode() { return TestEditionCode; }

namespace {
std::vector<RecordedBox> Boxes;
std::deque<std::string> Replies;
std::deque<int> SystemResults;
// Holds the reply after it has left the queue, because ReplyCallback returns a pointer into it.
// That pointer is good only until the next reply is taken.
std::string CurrentReply;

const char* ReplyCallback(char* text, UINT type) {
    Boxes.push_back(RecordedBox{text, "", type});
    if (Replies.empty())
        return nullptr;
    CurrentReply = Replies.front();
    Replies.pop_front();
    return CurrentReply.c_str();
}

// Records the box before looking for an answer, so a box with no queued result is still listed.
// Results go out first in, first out: pushing IDYES then IDNO answers the first box with yes.
int SystemBox(HWND, const char* text, const char* caption, UINT type) {
    Boxes.push_back(RecordedBox{text, caption, type});
    if (SystemResults.empty())
        return IDOK;
    const int result = SystemResults.front();
    SystemResults.pop_front();
    return result;
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Works from the bottom up, since RemoveDirectoryA takes only empty folders. The "." and ".."
// entries must be skipped, or the recursion would run in place or climb out of the folder.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else {
                // DeleteFileA refuses a read-only file, so the attribute is cleared first.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        // An open search keeps the folder in use, so it is closed before the folder is removed.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}
} // namespace

void TestSupportInstall() {
    TheHandles.hStringInstance = GetModuleHandleA(nullptr);
    SetHostCallbacks(nullptr, ReplyCallback);
    SetSystemBoxHook(SystemBox);
}

void BoxesReset() {
    Boxes.clear();
    Replies.clear();
    SystemResults.clear();
}

void BoxReplyPush(const std::string& reply) { Replies.push_back(reply); }
const std::vector<RecordedBox>& BoxesShown() { return Boxes; }
void SystemBoxResultPush(int result) { SystemResults.push_back(result); }

std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Old CRs are dropped and each LF brings its own, so "a\r\nb\n" becomes "a\r\nb\r\n". A CR
        // without an LF disappears.
        if (c == '\n')
            out += '\r';
        if (c != '\r')
            out += c;
    }
    return out;
}

std::string FixturePath(const std::string& relative) {
    std::string path = std::string(TAVIR_FIXTURES) + "\\" + relative;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

ScratchFolder::ScratchFolder() {
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    // The process id keeps programs running side by side apart, and the counter keeps folders
    // within one program apart. CreateDirectoryA fails on a name that exists, so a folder left by
    // an earlier run is passed over for the next number.
    static unsigned counter = 0;
    for (;;) {
        std::ostringstream name;
        name << temp << "tavir-test-" << GetCurrentProcessId() << "-" << ++counter;
        path_ = name.str();
        if (CreateDirectoryA(path_.c_str(), nullptr))
            break;
    }
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void FileWriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

HWND TestWindowCreate(const char* title) {
    static bool registered = false;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!registered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = PlainWindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = "TavirTestWindow";
        RegisterClassA(&windowClass);
        registered = true;
    }
    return CreateWindowExA(0, "TavirTestWindow", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                           400, 300, nullptr, nullptr, instance, nullptr);
}

void MessagesPump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void WindowsHoldForLook() {
    const char* hold = std::getenv("TAVIR_HOLD_MS");
    if (hold == nullptr)
        return;
    const DWORD start = GetTickCount();
    const DWORD length = static_cast<DWORD>(std::atoi(hold));
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    while (GetTickCount() - start < length) {
        MessagesPump();
        Sleep(20);
    }
    MessagesPump();
}

// LockFile does not wait, so a range held elsewhere gives false at once. The offset goes in as two
// halves: 0x100000005 is high 1, low 5.
bool HandleCanLock(HANDLE file, long long offset, long long length) {
    const DWORD low = static_cast<DWORD>(offset);
    const DWORD high = static_cast<DWORD>(offset >> 32);
    const DWORD lengthLow = static_cast<DWORD>(length);
    const DWORD lengthHigh = static_cast<DWORD>(length >> 32);
    if (!LockFile(file, low, high, lengthLow, lengthHigh))
        return false;
    UnlockFile(file, low, high, lengthLow, lengthHigh);
    return true;
}

std::vector<PROCESS_INFORMATION> StationsStart(const char* filter, const char* variable,
                                               const std::string& value, int count) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string command = std::string("\"") + self + "\" --gtest_filter=" + filter;
    // The copies inherit this program's environment as it is when they start, so the variable is
    // set before the loop and removed after it.
    SetEnvironmentVariableA(variable, value.c_str());
    std::vector<PROCESS_INFORMATION> stations(static_cast<size_t>(count));
    bool started = true;
    for (PROCESS_INFORMATION& station : stations) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        started = started && CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0,
                                            nullptr, nullptr, &startup, &station);
    }
    SetEnvironmentVariableA(variable, nullptr);
    if (!started)
        stations.clear();
    return stations;
}

long StationWait(PROCESS_INFORMATION& station) {
    const bool ended = WaitForSingleObject(station.hProcess, 120000) == WAIT_OBJECT_0;
    DWORD code = 0;
    GetExitCodeProcess(station.hProcess, &code);
    CloseHandle(station.hProcess);
    CloseHandle(station.hThread);
    return ended ? static_cast<long>(code) : -1;
}
