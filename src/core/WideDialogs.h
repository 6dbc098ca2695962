// Dialogs driven through the wide-character interface, so that texts of any
// language show whatever the active code page is.  Both helpers convert
// through one program-wide buffer of 4,202 UTF-16 units; a longer text is
// cut (between characters).
#pragma once

#include <windows.h>

constexpr int WideDialogBufferUnits = 4202;

// The modeless dialog of the template (a name in the active code page, or a
// MAKEINTRESOURCE number) created through the UTF-16 interface.
HWND CreateDialogWide(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC procedure,
                      LPARAM parameter);
// Sets the control's text, given in the active code page, through the
// UTF-16 interface.
BOOL SetItemTextWide(HWND dialog, int control, const char* text);
