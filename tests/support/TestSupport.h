// Shared help for the test programs: boxes answered without a person, a
// settable edition code, fixtures, scratch folders and plain windows under
// the test display.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The edition code the code under test sees (31 unless a test changes it).
extern int TestEditionCode;

struct RecordedBox {
    std::string Text;
    std::string Caption; // empty for boxes that went through the reply callback
    UINT Type;
};

// Every box shown since the last reset, in order.  Replies are taken from
// the queue; an empty queue answers with no reply (the funnel's OK).
void BoxesReset();
void BoxReplyPush(const std::string& reply);
const std::vector<RecordedBox>& BoxesShown();
// Answers for boxes that bypass the reply callback (engine and data-error
// boxes): the button result to return, IDOK when the queue is empty.
void SystemBoxResultPush(int result);

// Absolute Windows path of a file under tests/fixtures-like folders.
std::string FixturePath(const std::string& relative);

// A fresh empty folder under the temporary folder, removed with its files
// when the object goes.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

  private:
    std::string path_;
};

// The text with every line ending in CR LF (LF and CR LF alike).
std::string Crlf(const std::string& text);

// Whole-file helpers for checking bytes.
std::string FileBytes(const std::string& path);
// True when the handle (another station's) can lock the bytes now; the
// lock is let go at once.
bool HandleCanLock(HANDLE file, long long offset, long long length);
void FileWriteBytes(const std::string& path, const std::string& bytes);

// A plain visible top-level window; destroyed by the caller.
HWND TestWindowCreate(const char* title = "TAVIR test window");
// Dispatches every queued message of this thread.
void MessagesPump();
// With TAVIR_HOLD_MS set to a number of milliseconds, keeps this thread's
// windows up that long, pumping their messages so that they paint fully
// (for a screenshot); returns at once when it is not set.
void WindowsHoldForLook();

// Polls until the condition holds, every poll milliseconds, for at most the
// limit; true when it held.  For waits on another process or thread: the
// limit is time on the clock, not a count of polls, and generous, since a
// loaded machine can take many seconds to start a process, while a wait
// that ends too soon fails the test (or leaves it waiting for good).
template <typename Condition>
bool WaitUntil(Condition condition, DWORD limit = 60000, DWORD poll = 10) {
    const ULONGLONG start = GetTickCount64();
    while (!condition()) {
        if (GetTickCount64() - start >= limit)
            return false;
        Sleep(poll);
    }
    return true;
}

// Station processes in this Wine prefix: count copies of this test program
// running the gtest filter, each started with the environment variable set
// to the value, so that the test they run plays a station's part.  An
// empty result when one could not be started.
std::vector<PROCESS_INFORMATION> StationsStart(const char* filter, const char* variable,
                                               const std::string& value, int count);
// Waits (up to two minutes) for a station to end and closes its handles:
// its exit code, or -1 when it did not end.
long StationWait(PROCESS_INFORMATION& station);
