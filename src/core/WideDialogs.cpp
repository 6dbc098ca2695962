/*
 * Creates dialogs and sets control texts through the UTF-16 calls. Each narrow text is converted
 * into the one shared buffer just before the call that reads it, so a second conversion overwrites
 * the first.
 */
#include "core/WideDialogs.h"

#include "core/Encodings.h"

namespace {
// Everything runs on the user-interface thread, so one buffer serves all.
wchar_t WideBuffer[WideDialogBufferUnits];
} // namespace

HWND CreateDialogWide(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC procedure,
                      LPARAM parameter) {
    const wchar_t* name;
    // A MAKEINTRESOURCE number is not an address, so it is passed on without being read or
    // converted.
    if (IS_INTRESOURCE(templateName)) {
        name = reinterpret_cast<const wchar_t*>(templateName);
    } else {
        LocaleStringToWideString(templateName, WideBuffer, WideDialogBufferUnits);
        name = WideBuffer;
    }
    return CreateDialogParamW(instance, name, parent, procedure, parameter);
}

BOOL SetItemTextWide(HWND dialog, int control, const char* text) {
    LocaleStringToWideString(text, WideBuffer, WideDialogBufferUnits);
    return SetDlgItemTextW(dialog, control, WideBuffer);
}
