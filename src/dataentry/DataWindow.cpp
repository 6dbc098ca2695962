#include "dataentry/DataWindow.h"

#include "core/GlobalRecord.h"
#include "dataentry/DataWindowCommands.h"
#include "dataentry/DataWindowRecord.h"
#include "resources/Zrpa.h"

namespace {
DataWindowRecord* RecordOf(HWND window) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(window, 0));
}

void DataWindowCommand(HWND window, int command) {
    DataWindowRecord* record = RecordOf(window);
    if (record == nullptr)
        return;
    switch (command) {
    case IDME_STARTUP:
        DataWindowStartUpCommand(window, record);
        break;
    case IDME_STARTUP2:
        DataWindowStartUp2Command(window, record);
        break;
    default:
        DataWindowJobCommand(window, record, command);
        break;
    }
}
} // namespace

LRESULT CALLBACK DataWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return DataWindowCreate(window, reinterpret_cast<const CREATESTRUCTA*>(lParam));
    case WM_COMMAND:
        DataWindowCommand(window, LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
        return 0;
    case WM_DESTROY:
        DataWindowDestroy(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
