// Print styles of the viewing and printing subsystem.
#pragma once

#include <windows.h>

// Opens the modal print-style dialog "StyleBox" on a print style block that
// holds the help file path, the print-style folder and the project folder.
void StyleBoxOpen(HWND owner, const char* helpFile, const char* printStyleFolder,
                  const char* projectFolder);
