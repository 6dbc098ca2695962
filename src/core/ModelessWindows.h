// The modeless window table, which the message loop walks for dialog
// messages, and the please-wait box shown while a project is rebuilt.
#pragma once

#include <windows.h>

// The modeless window table.
int AddWindowToList(HWND owner, HWND window, int kind, int flag);
int DelWindowFromList(HWND owner, HWND window);

INT_PTR CALLBACK RebuildBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Writes the current step into the open please-wait box, if there is one.
void RebuildBoxStep(const char* text);
