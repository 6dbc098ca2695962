// Small helpers the three dialling routes share.
#pragma once

#include <windows.h>

#include <string>

struct DataWindowRecord;

constexpr UINT DiallerWarning = MB_OK | MB_ICONWARNING;
constexpr UINT DiallerInformation = MB_OK | MB_ICONINFORMATION;

// A field of a comma-separated dialler message: every comma, CR, LF and
// 0x04 becomes a blank, so that a typed text can never move the fields the
// peer reads, nor end the message early.
std::string DiallerField(const char* text);

// Puts a text in the dialler status pane and repaints it at once.
void DiallerStatusPane(DataWindowRecord* record, const char* text);
// Puts a text in the message pane (the fourth pane of the middle row).
void DiallerMessagePane(DataWindowRecord* record, const char* text);

// Boxes of the diallers that carry their own caption go through here to the
// message-box funnel; a test puts a hook in place to see the captions.
using DiallerBoxHook = int (*)(HWND owner, const char* text, const char* caption, UINT type);
int DiallerBox(HWND owner, const char* text, const char* caption, UINT type);
void SetDiallerBoxHook(DiallerBoxHook hook);

// One line of the input activity log (kind, text).  The log is written by
// the sink put in place at start-up; without one nothing is written.
using DiallerLogSink = int (*)(const char* text, const char* kind);
void DiallerLog(const char* kind, const char* text);
void SetDiallerLogSink(DiallerLogSink sink);
