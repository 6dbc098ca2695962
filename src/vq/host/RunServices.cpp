// RunServices: what the phases call between records, tables and pages.
#include "vq/host/RunServices.h"

#include <cstring>
#include <string>

#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "core/Messages.h"
#include "core/WindowSystem.h"

int PumpRunMessages() {
    vqvars* vq = TheEngine();
    if (vq == nullptr)
        return 0;
    if (vq->abortFlag == AbortByUser)
        return AbortByUser;
    // The phases call this before every record read and write: looking at
    // the queue costs a round trip to the window system each time, so it is
    // looked at no more than once a timer tick (the abort flag, set by the
    // run's windows, is read on every call).
    static ULONGLONG lastLook = 0;
    const ULONGLONG now = GetTickCount64();
    if (now == lastLook)
        return vq->abortFlag;
    lastLook = now;
    // Without the window system loaded the process has no window and no
    // queue: nothing to look at, and looking would load it.
    if (!WindowSystemLoaded())
        return vq->abortFlag;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return vq->abortFlag;
}

void SetRunTitle(HWND, const char* text) {
    const vqvars* vq = TheEngine();
    if (vq == nullptr || vq->titleWindow == nullptr)
        return;
    wchar_t wide[257] = L"";
    EngineTextToWide(vq, text != nullptr ? text : "", wide, 257);
    SetWindowTextW(vq->titleWindow, wide);
}

int RunStatus(HWND, int window, const char* text) {
    return ShowRunStatus(TheEngine(), window, text);
}

bool RunStatusShown(int window) {
    return RunStatusShown(TheEngine(), window);
}

int LogRunCount(HWND, int lineType, const char* text, long number) {
    return RunLogNumber(TheEngine(), lineType, text, number);
}

void MakeWorkFolder(const char* folder) {
    std::string path(folder != nullptr ? folder : "");
    if (path.empty() || path.back() != '\\')
        path += '\\';
    path += "kfile";
    CreateDirectoryA(path.c_str(), nullptr);
}

void FreeGlobalBlock(HWND owner, HGLOBAL* handle, const char* blockName) {
    if (handle == nullptr || *handle == nullptr)
        return;
    const UINT flags = GlobalFlags(*handle);
    if (flags != GMEM_INVALID_HANDLE && (flags & GMEM_LOCKCOUNT) != 0) {
        RunMessageText(owner, MsgFreeLocked, blockName != nullptr ? blockName : "",
                       MB_OK | MB_ICONWARNING);
        // The locks the owner forgot are dropped so that the block really goes.
        for (UINT locks = flags & GMEM_LOCKCOUNT; locks > 0; --locks)
            GlobalUnlock(*handle);
    }
    GlobalFree(*handle);
    *handle = nullptr;
}

int StripFixedLen(char* name) {
    if (name == nullptr)
        return 0;
    constexpr char Marker[] = "(FIXEDLEN)";
    constexpr size_t MarkerLength = sizeof Marker - 1;
    const size_t length = std::strlen(name);
    if (length <= MarkerLength || _stricmp(name + length - MarkerLength, Marker) != 0)
        return 0;
    name[length - MarkerLength] = '\0';
    return 1;
}
