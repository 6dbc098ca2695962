// Dialling through a telephone line of the interviewer's own workstation.
// TapiCall is the one entry point (1 dial, 2 dial and wait longer, 5 drop
// the call, 9 shut the interface down; declared with the other telephone
// operations); the line's notifications arrive at TapiCallback, which keeps
// the call's state in the data window record.
#pragma once

#include <windows.h>

#include <string>

struct DataWindowRecord;

// Notification messages TapiCallback handles.
enum TapiNotification : DWORD {
    TapiCallStateMessage = 2, // parameter 1 the call state, 2 its detail
    TapiLineCloseMessage = 3,
    TapiToneMessage = 11,
    TapiReplyMessage = 12, // parameter 1 the request identifier, 2 its result
};

// Reasons kept per line number by the line choice.
enum TapiLineReason : int {
    LineNotNegotiated = 1,
    LineNoCapabilities = 11,
    LineNotVoice = 12,
    LineNotOpened = 31,
    LineNotTried = 51,
    LineChosen = 91,
};

void CALLBACK TapiCallback(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR param1,
                           DWORD_PTR param2, DWORD_PTR param3);
int TapiStatusText(DataWindowRecord* record, const char* text);
// DATALINESSHOW; its creation parameter is the data window record.
INT_PTR CALLBACK DialogTapiLines(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// One line of DATALINESSHOW's list: "2 Chosen for call (version=30001)".
std::string TapiLineText(int line, int reason, int error, DWORD version);
