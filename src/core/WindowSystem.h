// What a program without windows needs of the window system, answered
// without loading it.  The table-run program loads the window system's
// library only when a run first calls into it (a box, a dialog): loading it
// starts the font system, which costs a short run more than its own work.
// Every answer here is the window system's own answer.
#pragma once

#include <windows.h>

// Whether the window system's library is in the process.  When it is not,
// the process has no window, no message queue and no focus.  A library
// loaded by a call that did not go through this program's own imports may
// be seen up to a second late.
bool WindowSystemLoaded();

// The window with the keyboard focus; none while the window system is not
// loaded.
HWND FocusWindow();

// The string resource `id` of `module` in the active code page, as
// LoadStringA gives it: at most size - 1 bytes and a zero; the bytes
// copied, 0 when there is no such string.
int LoadResourceText(HINSTANCE module, UINT id, char* buffer, int size);

// The bytes in upper case in the active code page, in place, as
// CharUpperBuffA makes them; and whether a byte is a letter there, as
// IsCharAlphaA tells.
void UpperInCodePage(char* text, int count);
bool AlphaInCodePage(unsigned char c);
