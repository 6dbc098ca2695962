// Runs a box of the interview as a user would drive it: the step is called
// once the box is up (posting commands to it, reading its controls).
// TAVIR_SHOT_HOLD=ms keeps each box on screen that long first, for a picture.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

namespace boxdriver {
inline std::function<void(HWND)> Step;

inline BOOL CALLBACK FindBox(HWND window, LPARAM found) {
    char name[16];
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, "#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

inline void CALLBACK Drive(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &FindBox, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr)
        return;
    KillTimer(nullptr, id);
    if (const char* hold = std::getenv("TAVIR_SHOT_HOLD")) {
        UpdateWindow(box);
        RedrawWindow(box, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep(static_cast<DWORD>(std::atoi(hold)));
    }
    Step(box);
}
} // namespace boxdriver

inline INT_PTR RunDriven(const char* name, DLGPROC procedure, void* record,
                         std::function<void(HWND)> step) {
    boxdriver::Step = std::move(step);
    SetTimer(nullptr, 0, 20, &boxdriver::Drive);
    return DialogBoxParamA(GetModuleHandleA(nullptr), name, nullptr, procedure,
                           reinterpret_cast<LPARAM>(record));
}
