// The one clock of the three dialling routes.  Every wait, sleep, time
// stamp and window timer of TAPI dialling, the dialling server client and
// the dialler link goes through it, so that a test can run the 20 and 40
// second call waits, the 30 connection attempts and the 100 second logoff
// in milliseconds by putting a clock of its own in place.
#pragma once

#include <windows.h>

#include <cstdint>

struct DiallerClock {
    // Milliseconds from an arbitrary start, never going back.
    uint64_t (*Milliseconds)();
    // Sleeps the thread (a test clock moves its time on instead).
    void (*Sleep)(DWORD milliseconds);
    // Seconds since 1970 (the link's identifier).
    int64_t (*UnixSeconds)();
    // Starts or stops a window timer; SetTimer and KillTimer by default.
    UINT_PTR (*TimerStart)(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC proc);
    void (*TimerStop)(HWND window, UINT_PTR id);
    // The receive time-out a socket is given for a wait of so many
    // milliseconds (the same by default; a test shortens it).
    DWORD (*SocketWait)(DWORD milliseconds);
};

// The clock in use; the system's own unless a test set another.
const DiallerClock& Clock();
// Puts a clock in place; null gives the system's own back.
void SetDiallerClock(const DiallerClock* clock);

// Dispatches every window message waiting for this thread, as the dialling
// waits do between their polls.
void DiallerPumpMessages();
// Waits so many milliseconds in steps of 10, handling window messages
// between the steps, so that the window stays alive while the dialler is
// given time to answer.
void DiallerWait(DWORD milliseconds);
