// The message catalogue's box functions and the message-box funnel.  Every
// box the program shows goes through HostMessageBox, so that a hosting
// program (or a test) can answer it through the reply callback.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>

#include "core/Messages.h"

struct GlobalRecord;

using HostLineCallback = void (*)(const char* line);
using HostReplyCallback = const char* (*)(char* text, UINT type);

int HostMessageBox(HWND owner, const char* text, const char* caption, UINT type);
// The boxes up at this moment.  A box runs a message loop of its own, which
// hands on the commands that reach a window while it is up; a window that
// would begin one then keeps it until the boxes are answered.
int MessageBoxesUp();
int ReplyToButton(const char* reply, UINT type);
void SetHostCallbacks(HostLineCallback line, HostReplyCallback reply);
int HostPrintLine(const char* line);

// Reads single keys without echo into a 100-character reply buffer (at most
// 99 keys, always terminated).  Returns 10 (Enter), 27 (C) or 0 (buffer full).
// The end of input (no console, or a key source's -1) ends a reply already
// given as Enter does, and is Cancel otherwise.
int ConsoleReply(char* reply, UINT type);
// Where ConsoleReply takes its keys from; null restores the console.  A
// source gives -1 at the end of its input.
using ConsoleKeySource = int (*)();
void SetConsoleKeySource(ConsoleKeySource source);

int ShowMessage(HWND owner, unsigned n, UINT type);
int ShowMessageText(HWND owner, unsigned n, const char* inserted, UINT type);
int ShowMessageNumber(HWND owner, unsigned n, int64_t number, UINT type);
int ShowMessageSystemError(HWND owner, unsigned n, const char* path, UINT type);
// The system's text for an error code as the system gives it, ending in its
// line break; "System error N" and a line break when the system has none.
// Every box and log line that reports a system error takes its text here.
std::string SystemErrorText(DWORD error);
int ShowSystemMessage(HWND owner, const char* extraLine);
int ShowEngineMessageDetail(HWND owner, unsigned n, const char* detail, int detailLength);
int ShowEngineMessage(HWND owner, unsigned n);
int DataErrorBox(GlobalRecord* global, unsigned n, const char* line, int lineLength,
                 int statementCode);

void LoadMessageText(unsigned n, char* buffer, int size);

// The 80-character engine message line of engine message n, built from the
// program's own string resources (no terminator is written past 80).
constexpr int EngineLineWidth = 80;
int BuildEngineMessageLine(unsigned n, char* line, int width);

// An inserted text (a path, a line read from a file, a name) as a box
// shows it: control characters as visible escapes ("\t", "\x01"), a line
// longer than a box can show cut in the middle with an ellipsis, and at
// most a screenful of lines, so that no box outgrows the screen.  Line
// breaks the caller put in stay.
std::string BoxInsertText(const std::string& text);

int OpenForReading(HWND owner, const char* path, HANDLE* handle);
// The box type of an open that failed with the last error: Retry and
// Cancel while trying again can succeed (a file held by another program,
// a share or a drive that comes back, a file put back), OK alone when the
// name itself can never be opened (empty or malformed).
UINT OpenFailureBoxType(const char* path);
void NoticeHelpOffer(HWND window, int topic);

// The error sound, heard when typed input or an answer is refused.  Tests
// replace it to count beeps (null restores the sound).
using ErrorBeepHook = void (*)();
void SetErrorBeepHook(ErrorBeepHook hook);
void ErrorBeep();

// The system's message box.  Boxes that must not be answered by a host
// (engine messages, data errors) call it directly; tests replace it.
using SystemBoxHook = int (*)(HWND owner, const char* text, const char* caption, UINT type);
int SystemMessageBox(HWND owner, const char* text, const char* caption, UINT type);
void SetSystemBoxHook(SystemBoxHook hook);
