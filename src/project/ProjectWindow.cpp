#include "project/ProjectWindow.h"

#include "core/GlobalRecord.h"
#include "vq/host/EngineHost.h"

LRESULT CALLBACK ProjectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        flfree(TheGlobal);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
