// The print style dialogs: "StyleBox" and its five sub-dialogs for margins,
// spacing, underlining, the logo and the extra fonts.
#pragma once

#include <windows.h>

#include <commdlg.h>

struct PrintStyle;

// Runs "StyleBox" modally on the style.
void StyleBoxRun(HWND owner, PrintStyle* style);

INT_PTR CALLBACK StyleBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK StyleBoxMarginProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK StyleBoxSpaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK StyleBoxUnderProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK StyleBoxLogoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK StyleBoxExtraProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void StyleBoxExtraShow(HWND dialog, PrintStyle* style);

// A number typed into a box: blanks first are passed over, then an optional
// sign and digits with at most one point, up to the first other character;
// 0 for an empty or unreadable text.
double DecimalTextValue(const char* text);

// Opens a logo library as data only: its bitmaps can be taken, its code is
// never run.  Null when it cannot be opened.
HMODULE LogoLibraryLoad(const char* path);

// The system's font dialog; tests put their own in its place (null
// restores the system's).
using FontDialogRunner = BOOL (*)(CHOOSEFONTA* dialog);
void SetFontDialogRunner(FontDialogRunner runner);
