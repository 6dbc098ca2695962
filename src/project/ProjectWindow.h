// The project window: main window of the project editions.
#pragma once

#include <windows.h>

LRESULT CALLBACK ProjectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
