/*
 * Puts waits, time stamps and window timers behind one replaceable table of function pointers.
 * CurrentClock is the shared state: SetDiallerClock changes it, and DiallerWait fetches it through
 * Clock at each use. Messages are dispatched between the sleeps of a wait, so window and timer
 * procedures can run before DiallerWait returns.
 */
#include "telephone/DiallerClock.h"

#include <ctime>

namespace {
uint64_t SystemMilliseconds() {
    return GetTickCount64();
}
void SystemSleep(DWORD milliseconds) {
    ::Sleep(milliseconds);
}
int64_t SystemUnixSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}
UINT_PTR SystemTimerStart(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC proc) {
    return SetTimer(window, id, milliseconds, proc);
}
void SystemTimerStop(HWND window, UINT_PTR id) {
    KillTimer(window, id);
}
DWORD SystemSocketWait(DWORD milliseconds) {
    return milliseconds;
}

const DiallerClock SystemClock = {&SystemMilliseconds, &SystemSleep,     &SystemUnixSeconds,
                                  &SystemTimerStart,   &SystemTimerStop, &SystemSocketWait};
const DiallerClock* CurrentClock = &SystemClock;
} // namespace

const DiallerClock& Clock() {
    return *CurrentClock;
}

// Only the pointer is kept, so a clock put in place must live as long as it is in use.
void SetDiallerClock(const DiallerClock* clock) {
    CurrentClock = clock != nullptr ? clock : &SystemClock;
}

void DiallerWait(DWORD milliseconds) {
    constexpr uint64_t Step = 10;
    const uint64_t start = Clock().Milliseconds();
    for (;;) {
        // Messages are handled before the time is checked, so even a wait of 0 dispatches what is
        // queued.
        DiallerPumpMessages();
        const uint64_t waited = Clock().Milliseconds() - start;
        if (waited >= milliseconds)
            return;
        // The last sleep is cut to what is left: a wait of 25 sleeps about 10, 10 and 5.
        const uint64_t left = milliseconds - waited;
        Clock().Sleep(static_cast<DWORD>(left < Step ? left : Step));
    }
}

void DiallerPumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Left for the message loop that owns the thread.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
