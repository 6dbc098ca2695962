// The program's one door to the HTML Help viewer.  The viewer control is
// loaded on first use; when it or the help file is missing, every call
// fails quietly.
#pragma once

#include <windows.h>

constexpr UINT HelpDisplayToc = 0x0001;     // table of contents
constexpr UINT HelpDisplayContext = 0x000F; // topic by context number

HWND HelpShow(HWND caller, const char* helpFile, UINT command, DWORD_PTR data);

// What the last call asked for, for the tests.
struct HelpRequest {
    UINT Command;
    DWORD_PTR Data;
};
HelpRequest HelpLastRequest();
