#include "PrintStyle.h"

// Seam until the print-style dialog is in: no dialog is shown.
void StyleBoxOpen(HWND, const char*, const char*, const char*) {}
