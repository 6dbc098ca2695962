// The splash window shown at start-up and while a project loads (and as the
// information window of the project editions), and the full-screen picture
// window.
#pragma once

#include <windows.h>

// Window class names of the splash and the full-screen picture windows.
constexpr const char* SplashWindowClass = "TAVIR64Splash25.1";
constexpr const char* FullPictureClass = "TAVIR64Full25.1";

extern bool SplashShownOnce; // cleared at start-up, set by the first splash window

constexpr UINT SplashTimerId = 201;
constexpr int SplashWidth = 606;
constexpr int SplashHeight = 490;

// Picture record: passed as the creation parameter of the picture window
// and owned by its creator.  The window deletes the bitmap and releases the
// device context when it goes.
struct PictureRecord {
    HWND Owner;     // receives command 2011 when the window goes
    HDC Dc;         // released when the window goes (GetDC of the owner)
    HBITMAP Bitmap; // deleted when the window goes
    int Width;
    int Height;
};

// The "About this TAVIR 64 program" window: a splash window centred on the
// desktop, owned by the owner, in the given window style.
HWND AboutWindowCreate(HWND owner, DWORD style);

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FullPictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Opens the splash window, topmost, 606 by 490 pixels in the middle of the
// screen: the loading window, or with `about` the information window.
HWND SplashWindowOpen(HWND owner, bool about);

// Reads the bitmap file at `path` for the owner and opens the maximised
// picture window on it; `record` must outlive the window.  Returns the
// window, or null when the picture cannot be read or shown.
HWND PictureWindowOpen(HWND owner, PictureRecord* record, const char* path);

// The edition's splash picture file name and its timer duration (ms).
const char* SplashPictureName(int edition);
int SplashTimerDuration(int edition);
