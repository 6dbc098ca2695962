// The please-wait box (REBUILDBOX) of a pass over a data file: a headline
// and a step line, with the wait cursor, shown only over a window.
#pragma once

#include <windows.h>

#include "core/GlobalRecord.h"
#include "core/ModelessWindows.h"
#include "resources/Zrpa.h"

class ProgressBox {
  public:
    ProgressBox(HWND owner, const char* headline, const char* step) {
        if (owner == nullptr)
            return;
        cursor_ = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514))); // wait
        HINSTANCE instance =
            TheState->hProgramInstance ? TheState->hProgramInstance : GetModuleHandleA(nullptr);
        box_ = CreateDialogParamA(instance, "REBUILDBOX", owner, RebuildBoxProc, 0);
        if (box_ != nullptr)
            SetDlgItemTextA(box_, IDD_REBUILDHEAD, headline);
        Step(step);
    }
    ~ProgressBox() {
        if (box_ != nullptr) {
            DestroyWindow(box_);
            SetCursor(cursor_);
        }
    }
    ProgressBox(const ProgressBox&) = delete;
    ProgressBox& operator=(const ProgressBox&) = delete;
    void Step(const char* text) {
        if (box_ != nullptr)
            SetDlgItemTextA(box_, IDD_REBUILDSTEP, text);
    }

  private:
    HWND box_ = nullptr;
    HCURSOR cursor_ = nullptr;
};
