#include "project/ProjectWindow.h"

#include "core/GlobalRecord.h"
#include "project/EngineHooks.h"

LRESULT CALLBACK ProjectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        if (TheProjectEngineHooks.FreeWorkFiles != nullptr)
            TheProjectEngineHooks.FreeWorkFiles(TheGlobal);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
