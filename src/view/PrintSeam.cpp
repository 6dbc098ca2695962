#include "view/Print.h"

// Seam until printing and the print-style dialogs are in: the view
// window's print commands do nothing yet.
void PrintModuleInit(HINSTANCE) {}
void PrintFromView(HWND, const char*, const char*, const char*, const char*) {}
void StyleBoxOpen(HWND, const char*, const char*, const char*) {}
