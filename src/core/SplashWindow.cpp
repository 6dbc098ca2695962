/*
 * Paints and runs two kinds of window: the splash, which doubles as the information window, and a
 * full-screen bitmap. Creating the first splash window leaves a duration in SplashTimerPending;
 * the next painting takes it and starts the timer whose message destroys the window. The
 * full-screen window holds its creator's PictureRecord in its user data from WM_CREATE to
 * WM_DESTROY, so painting and clean-up share one record. Both window classes must be registered
 * before a window is opened, as CreateWindowExA fails on an unknown class.
 */
#include "core/Splash.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/BitmapFile.h"
#include "core/Edition.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "resources/Zrpa.h"

bool SplashShownOnce = false;

namespace {
// Timer duration the next painting starts, in ms; 0 = none.
int SplashTimerPending = 0;

// The creation parameter that marks the information (About) window.
char AboutTag;
// Only the address matters: SplashCreate compares it with the creation parameter, which is null
// for the loading window, and the char behind it is not read.
void* const AboutMark = &AboutTag;
constexpr int PictureAreaHeight = 300;
constexpr int InfoTop = 306;
constexpr int InfoBottomGap = 58;
constexpr int NoticeUp = 40;
constexpr int SmallBitmapWidth = 140;
constexpr int SmallBitmapHeight = 54;

const char* EditionName(int edition) {
    switch (edition) {
    case 31:
        return "TAVIR Input";
    case 32:
        return "TAVIR Farum";
    case 21:
        return "TAVIR Balwent";
    case 10:
        return "TAVIR CATI";
    case 11:
        return "TAVIR Tesmond";
    case 12:
        return "TAVIR Vink";
    default:
        return "TAVIR";
    }
}

const char* FullVersionText() {
    return TheGlobal->FullVersion[0] != '\0' ? TheGlobal->FullVersion : "25.1h";
}

// Stretches the edition's picture over the full client width and the top 300 pixels, whatever its
// proportions. The file is read again at each painting, so no bitmap is held in between.
void SplashPicturePaint(HDC dc, const RECT& client) {
    std::string path = TheGlobal->ProgramFolder;
    path += "\\";
    path += SplashPictureName(GetEditionCode());
    RECT area{0, 0, client.right, PictureAreaHeight};
    // The path goes first, so that it stays visible when the picture cannot
    // be read.
    RECT measured = area;
    // DT_CALCRECT draws nothing; it sets measured.bottom to the height of the wrapped path, which
    // is where the error text starts if the read fails.
    DrawTextA(dc, path.c_str(), -1, &measured, DT_WORDBREAK | DT_CALCRECT);
    DrawTextA(dc, path.c_str(), -1, &area, DT_WORDBREAK);
    HBITMAP picture = nullptr;
    int width = 0, height = 0;
    if (ReadBitmapFile(path.c_str(), dc, &picture, &width, &height) != 0) {
        RECT below{0, measured.bottom, client.right, PictureAreaHeight};
        DrawTextA(dc, "Splash bitmap file open error", -1, &below, DT_WORDBREAK);
        return;
    }
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, picture);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 0, 0, client.right, PictureAreaHeight, memory, 0, 0, width, height, SRCCOPY);
    // The bitmap must leave the memory context first, since GDI does not delete a bitmap that is
    // still selected into one.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(picture);
}

void SplashPaint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, OPAQUE);
    SplashPicturePaint(dc, client);

    HFONT font = CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, "MS Shell Dlg");
    HGDIOBJ oldFont = SelectObject(dc, font);
    const GlobalRecord* global = TheGlobal;
    char info[2048];
    // A text longer than the buffer is cut at 2047 characters and still ends in a zero, so
    // DrawTextA can take -1 as its length.
    std::snprintf(info, sizeof info,
                  "%s 64, version %s\r\n"
                  "User: %s on computer %s\r\n"
                  "Program folder: %s\r\n"
                  "Project folder: %s",
                  EditionName(GetEditionCode()), FullVersionText(), global->UserName,
                  global->ComputerName, global->ProgramFolder, global->ProjectFolder);
    RECT infoRect{4, InfoTop, client.right - 4, client.bottom - InfoBottomGap};
    DrawTextA(dc, info, -1, &infoRect, DT_WORDBREAK);

    HBITMAP small = TheHandles.hSmallBitmap;
    // The shared handle is used when there is one. Otherwise the bitmap is loaded for this
    // painting alone, and the comparison below deletes just that copy and leaves the shared one
    // intact.
    if (small == nullptr)
        small = LoadBitmapA(TheState->hProgramInstance != nullptr ? TheState->hProgramInstance
                                                                  : GetModuleHandleA(nullptr),
                            "SMALLTAV");
    if (small != nullptr) {
        BITMAP shape{};
        GetObjectA(small, sizeof shape, &shape);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, small);
        StretchBlt(dc, client.right - 148, client.bottom - 60, SmallBitmapWidth, SmallBitmapHeight,
                   memory, 0, 0, shape.bmWidth, shape.bmHeight, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        if (small != TheHandles.hSmallBitmap)
            DeleteObject(small);
    }

    // The right edge keeps the notice clear of the small bitmap: in a client area 600 wide the
    // notice ends at 448 and the bitmap covers 452 to 592.
    RECT notice{4, client.bottom - NoticeUp, client.right - 152, client.bottom};
    DrawTextA(dc,
              "TAVIR 64 questionnaires, data entry, interviewing and tables.\r\n"
              "Use of this program is subject to the terms of its licence.",
              -1, &notice, DT_WORDBREAK);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    EndPaint(window, &paint);

    // Starting the timer after EndPaint makes the display time count from the first finished
    // painting, not from the window's creation.
    if (SplashTimerPending > 0) {
        const int duration = SplashTimerPending;
        // Cleared before SetTimer so that a later painting does not start the same timer again,
        // which would restart its countdown and keep the window open longer.
        SplashTimerPending = 0;
        if (SetTimer(window, SplashTimerId, duration, nullptr) == 0) {
            HostMessageBox(window, "Windows is out of timers", "TAVIR Splash",
                           MB_OK | MB_ICONWARNING);
            // Without a timer nothing would close the window by itself, so it goes at once.
            DestroyWindow(window);
        }
    }
}

// Runs inside CreateWindowExA, before the first painting, so the title and the pending duration
// are ready by then.
void SplashCreate(HWND window, const CREATESTRUCTA* create) {
    const int edition = GetEditionCode();
    // The information window keeps its own title; the loading window names
    // the edition and its version.
    if (create->lpCreateParams != AboutMark) {
        char title[64];
        std::snprintf(title, sizeof title, "%s 64 %s", EditionName(edition), FullVersionText());
        SetWindowTextA(window, title);
    }
    // The flag outlives the window: splash windows created while it is set get no timer and stay
    // until they are closed. For edition 32 the first one leaves 5000 pending.
    if (!SplashShownOnce) {
        SplashShownOnce = true;
        SplashTimerPending = SplashTimerDuration(edition);
    }
}

// Null until WM_CREATE has stored the record and again after PictureDestroy has cleared it, so
// callers test the result.
PictureRecord* PictureOf(HWND window) {
    return reinterpret_cast<PictureRecord*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Each failure only sets a text, so every path still releases what it took and reaches EndPaint,
// which must match BeginPaint.
void PicturePaint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    const PictureRecord* record = PictureOf(window);
    const char* fault = nullptr;
    if (record == nullptr) {
        fault = "Bitmap structure error";
    } else {
        HDC memory = CreateCompatibleDC(dc);
        if (memory == nullptr) {
            fault = "Bitmap load error";
        } else {
            HGDIOBJ old = SelectObject(memory, record->Bitmap);
            if (old == nullptr || old == HGDI_ERROR) {
                fault = "Bitmap select error";
            } else {
                RECT client;
                GetClientRect(window, &client);
                // Centres without scaling. An 800 pixel wide picture in a 1920 pixel client area
                // starts at 560; one 2400 wide starts at -240 and loses 240 pixels on each side.
                const int x = (client.right - record->Width) / 2;
                const int y = (client.bottom - record->Height) / 2;
                if (!BitBlt(dc, x, y, record->Width, record->Height, memory, 0, 0, SRCCOPY))
                    fault = "Bitmap draw error";
                SelectObject(memory, old);
            }
            DeleteDC(memory);
        }
    }
    if (fault != nullptr)
        TextOutA(dc, 10, 10, fault, static_cast<int>(std::strlen(fault)));
    EndPaint(window, &paint);
}

// Frees what the record holds and sets the fields to null, because the record belongs to the
// creator and outlives the window. Owner is kept, as ReleaseDC needs the window the context came
// from.
void PictureDestroy(HWND window) {
    PictureRecord* record = PictureOf(window);
    if (record == nullptr)
        return;
    if (record->Bitmap != nullptr)
        DeleteObject(record->Bitmap);
    record->Bitmap = nullptr;
    if (record->Dc != nullptr)
        ReleaseDC(record->Owner, record->Dc);
    record->Dc = nullptr;
    // Posted, not sent, so the owner handles the command from its queue and not in the middle of
    // this window's destruction.
    if (record->Owner != nullptr)
        PostMessageA(record->Owner, WM_COMMAND, IDME_STARTUP2, 0);
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
}
} // namespace

// Editions without a case of their own, such as 11, share TAVF.bmp. The result is a bare file name
// that SplashPicturePaint joins to the program folder.
const char* SplashPictureName(int edition) {
    switch (edition) {
    case 31:
        return "InputF.bmp";
    case 32:
        return "FarumF.bmp";
    case 21:
        return "BalwentF.bmp";
    case 10:
        return "TAVCatiF.bmp";
    case 12:
        return "TAVVinkF.bmp";
    default:
        return "TAVF.bmp";
    }
}

int SplashTimerDuration(int edition) {
    switch (edition) {
    case 31:
        return 3000;
    case 32:
        return 5000;
    case 21:
        return 4000;
    default:
        return 2000;
    }
}

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        SplashCreate(window, reinterpret_cast<const CREATESTRUCTA*>(lParam));
        return 0;
    case WM_PAINT:
        SplashPaint(window);
        return 0;
    case WM_TIMER:
        if (wParam == SplashTimerId) {
            // A window timer repeats until it is killed, so it is stopped before the window goes.
            KillTimer(window, SplashTimerId);
            DestroyWindow(window);
            return 0;
        }
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            DestroyWindow(window);
            return 0;
        }
        break;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK FullPictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // PicturePaint and PictureDestroy find the record only through this value, so it has to be
        // stored before either runs.
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    case WM_PAINT:
        PicturePaint(window);
        return 0;
    case WM_CHAR:
    // Windows sends double-click messages only to windows whose class has the CS_DBLCLKS style.
    case WM_LBUTTONDBLCLK:
        DestroyWindow(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            DestroyWindow(window);
            return 0;
        }
        break;
    case WM_DESTROY:
        PictureDestroy(window);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// On a 1920 by 1080 screen the window is placed at 657, 295.
HWND SplashWindowOpen(HWND owner, bool about) {
    const int x = (GetSystemMetrics(SM_CXSCREEN) - SplashWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - SplashHeight) / 2;
    HINSTANCE instance = TheState->hProgramInstance != nullptr ? TheState->hProgramInstance
                                                               : GetModuleHandleA(nullptr);
    return CreateWindowExA(WS_EX_TOPMOST, SplashWindowClass,
                           about ? "About this TAVIR 64 program" : "TAVIR 64 25.1h loading...",
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, x, y, SplashWidth,
                           SplashHeight, owner, nullptr, instance, about ? AboutMark : nullptr);
}

// The bitmap is read before the window is created, so a bad file never shows an empty window. Once
// a window is returned, its WM_DESTROY handling frees the bitmap and the context, and the caller
// must not free them as well.
HWND PictureWindowOpen(HWND owner, PictureRecord* record, const char* path) {
    *record = PictureRecord{owner, GetDC(owner), nullptr, 0, 0};
    if (ReadBitmapFile(path, record->Dc, &record->Bitmap, &record->Width, &record->Height) != 0) {
        ReleaseDC(owner, record->Dc);
        record->Dc = nullptr;
        return nullptr;
    }
    HINSTANCE instance = TheState->hProgramInstance != nullptr ? TheState->hProgramInstance
                                                               : GetModuleHandleA(nullptr);
    HWND window =
        CreateWindowExA(0, FullPictureClass, "TAVIR 64 full screen bitmap",
                        WS_POPUP | WS_VISIBLE | WS_MAXIMIZE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                        GetSystemMetrics(SM_CYSCREEN), owner, nullptr, instance, record);
    if (window == nullptr) {
        DeleteObject(record->Bitmap);
        record->Bitmap = nullptr;
        ReleaseDC(owner, record->Dc);
        record->Dc = nullptr;
    }
    return window;
}

// Unlike SplashWindowOpen, this window is not topmost and takes its style from the caller, so
// without WS_VISIBLE it stays hidden until it is shown.
HWND AboutWindowCreate(HWND owner, DWORD style) {
    return CreateWindowExA(0, SplashWindowClass, "About this TAVIR 64 program", style,
                           (GetSystemMetrics(SM_CXSCREEN) - SplashWidth) / 2,
                           (GetSystemMetrics(SM_CYSCREEN) - SplashHeight) / 2, SplashWidth,
                           SplashHeight, owner, nullptr, TheGlobal->hInstance, AboutMark);
}
