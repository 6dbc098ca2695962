// The data window: main window of the data-input editions.
#pragma once

#include <windows.h>

LRESULT CALLBACK DataWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
