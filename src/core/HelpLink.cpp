/*
 * Passes help requests to HtmlHelpA, which is looked up once in hhctrl.ocx, and notes each request
 * before anything can fail, so that HelpLastRequest reports it even when no viewer opens.
 */
#include "core/HelpLink.h"

namespace {
using HtmlHelpFunction = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);
HtmlHelpFunction HtmlHelpEntry = nullptr;
bool HtmlHelpTried = false;
HelpRequest LastRequest;
} // namespace

HWND HelpShow(HWND caller, const char* helpFile, UINT command, DWORD_PTR data) {
    LastRequest = HelpRequest{command, data};
    if (!HtmlHelpTried) {
        // Set before the load, so that a failed load is not tried again.
        HtmlHelpTried = true;
        if (HMODULE module = LoadLibraryA("hhctrl.ocx"))
            HtmlHelpEntry = reinterpret_cast<HtmlHelpFunction>(
                reinterpret_cast<void*>(GetProcAddress(module, "HtmlHelpA")));
    }
    if (HtmlHelpEntry == nullptr || helpFile == nullptr)
        return nullptr;
    if (GetFileAttributesA(helpFile) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    return HtmlHelpEntry(caller, helpFile, command, data);
}

HelpRequest HelpLastRequest() { return LastRequest; }
