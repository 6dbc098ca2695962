// A telephony layer of the tests with scripted lines and calls, put in
// place of tapi32 for the dialling tests and the whole interviews.
#pragma once

#include <windows.h>

#include <tapi.h>

#include <deque>
#include <string>
#include <vector>

namespace faketapi {
// A notification the fake line sends: message and two parameters.
struct Note {
    DWORD Message;
    DWORD_PTR Param1;
    DWORD_PTR Param2;
};
constexpr DWORD CallState = 2, LineClosed = 3, Reply = 12;
constexpr LONG MakeCallId = 7, DropId = 8;

struct FakeLine {
    LONG Negotiate = 0;
    LONG Caps = 0;
    DWORD Media = LINEMEDIAMODE_INTERACTIVEVOICE;
    LONG Open = 0;
};

// A telephony layer with scripted lines and calls.  Like tapi32 with its
// hidden window, it posts each notification to a window of the calling
// thread, so the callback runs only while that thread handles messages.
struct FakeTelephony {
    LONG InitResult = 0;
    DWORD Version = 0x00030001;
    std::vector<FakeLine> Lines{FakeLine{}};
    LONG MakeCallResult = MakeCallId;
    std::vector<Note> AfterMakeCall;                // sent after lineMakeCall
    std::vector<Note> AfterDrop{{Reply, DropId, 0}, // sent after lineDrop
                                {CallState, LINECALLSTATE_IDLE, 0}};
    std::vector<std::string> Calls; // operations in order
    LINECALLBACK Callback = nullptr;
    DWORD_PTR Instance = 0;
    HWND Hidden = nullptr;
    std::deque<Note> Waiting;

    void Send(const std::vector<Note>& notes) {
        for (const Note& note : notes) {
            Waiting.push_back(note);
            PostMessageA(Hidden, WM_APP, 0, 0);
        }
    }
};

// The layer in use and its scripted state (null when none).
extern FakeTelephony* Fake;
// Puts the fake in place of tapi32, with its hidden window; Remove gives
// tapi32 back.
void FakeTelephonyInstall(FakeTelephony* fake);
void FakeTelephonyRemove();
} // namespace faketapi
