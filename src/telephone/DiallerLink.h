// The dialler link: the link program RuvaneLink.exe, which this program
// starts and serves over a message-mode named pipe.  Commands are text
// fields each ended by a comma, then one byte 0x04, sent as UTF-8; the
// replies are read by the data window's one-second timer (123).  Every
// operation works on the current data window record.  LinkStart,
// LinkGetExtension, LinkDial, LinkHangUp and LinkComplete are declared
// with the other telephone operations.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr UINT_PTR LinkTimerId = 123;
constexpr int LinkCommandMax = 1999; // bytes after conversion, 0x04 included
constexpr int LinkReplyMax = 3000;

int LinkLogon();
int LinkStartProcess();
int LinkCreatePipe();
int LinkSetTimer();
int LinkReady();
int LinkUnready();
int LinkPreview(int64_t serial, const char* number);
int LinkSamplePoint(int samplePoint, int code);
int LinkLogoff();
int LinkCodeKind(int code);
int LinkCodeText(int code, char* text, int size);
int LinkCodeIndex();
int LinkBuildFailCodes();
int LinkLoadCodes(const char* text);
int LinkSendCommand(const char* text);
int LinkHandleReply(const char* reply);
// Reads and handles one waiting reply: 1 handled, 0 none waiting, -1 a
// pipe failure.
int LinkReadPipe();
void CALLBACK LinkTimer(HWND window, UINT message, UINT_PTR id, DWORD time);
int LinkReport(const char* text, const char* title);
int LinkReportSystemError(const char* text, const char* title);
int LinkStatusText(const char* text);
