// Help for the print tests: the printer blocks a test printer's dialog hands
// back.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <string>

// A movable block holding the bytes.
HGLOBAL BlockOf(const std::string& bytes);
// Puts the blocks of "Test Printer" (driver "testdrv", port "FILE:",
// landscape) into the dialog in place of those it held; no DC.
void TestPrinterBlocks(PRINTDLGA* dialog);
