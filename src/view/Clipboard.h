// The one door to the clipboard for viewed text.
#pragma once

#include <windows.h>

// Hands a movable block of terminated UTF-16 text to the clipboard as
// Unicode text; the clipboard owns it afterwards.  When the clipboard
// cannot be opened the system's reason is shown with "Clipboard open", the
// block is freed and the result is -1.
int ClipboardPutText(HWND owner, HGLOBAL block);

// Tests receive the text instead of the clipboard; the block is freed.
using ClipboardHook = void (*)(const wchar_t* text);
void SetClipboardHook(ClipboardHook hook);
