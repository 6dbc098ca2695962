// The clipboard text that entry copy and paste read and write line by line.
// The text is held in two memory blocks of our own; only ClipToMem and
// ClipFromMem touch the system clipboard, through a replaceable access, so
// the readers and writers are tested without a clipboard.
#pragma once

#include <windows.h>

#include <string>

struct ClipTextBuffers {
    HGLOBAL In;      // hglbClipIn: the clipboard text taken for reading
    int InLength;    // bytes of text in it (no terminator counted)
    HGLOBAL Out;     // the clipboard output buffer
    int OutCapacity; // its size
    int OutLength;   // bytes written to it
};
ClipTextBuffers& ClipBuffers();

// Line source 92 and destination 91 of the master-text readers and writers.
int ClipLineIn(HWND owner, int* position, char* buffer, int capacity);
int ClipOutText(const char* text, int length);

// Replaces the clipboard text block by a copy of the text (tests, paste).
int ClipInSet(const char* text, int length);
void ClipBuffersFree();

// How the system clipboard is reached; tests install their own.  A read
// tells whether text was taken, whether there was none (no clipboard, no
// text), or whether the clipboard's text could not be locked.
enum class ClipRead { Nothing, Taken, NotLocked };
struct ClipboardAccess {
    ClipRead (*Read)(HWND owner, std::string* text);
    bool (*Write)(HWND owner, const std::string& text);
};
void SetClipboardAccess(const ClipboardAccess* access); // null: the system's
// Copies the clipboard's text into the clipboard text block; returns the
// text's length, or 0 when nothing was taken (texts of 4 characters or
// fewer).  A clipboard text that cannot be locked, or a block that cannot be
// made or locked, shows message 102 with "ClipToMem".
int ClipToMem(HWND owner);
// Puts the output buffer's text on the clipboard and empties the buffer.
int ClipFromMem(HWND owner);
