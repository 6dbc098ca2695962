// The splash window shown at start-up and while a project loads, and the
// full-screen picture window.
#pragma once

#include <windows.h>

extern bool SplashShownOnce; // cleared at start-up

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FullPictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
