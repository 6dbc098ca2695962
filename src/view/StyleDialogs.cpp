/*
 * Runs the print style dialog and its sub-boxes for margins, spacing, underline, logo and extra
 * fonts. One PrintStyle is the shared state: its pointer goes in as the dialog parameter, is kept
 * in the window's user slot, and is passed on by the main box to its sub-boxes. Commands change
 * the style, then the printer mapping, font and page layout are worked out again before the main
 * box is redrawn. A printer has to be chosen before a font, and both before extra fonts or saving.
 * The extra-font box borrows the main font fields while open and puts them back when it closes.
 */
#include "view/StyleDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/BitmapFile.h"
#include "core/FileDialogs.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "resources/Zrpa.h"
#include "view/Print.h"
#include "view/PrintDevice.h"
#include "view/PrintStyle.h"

namespace {
constexpr const char* PrintRequest = "Print request";
// Spacings are stored x 1000 in 16-bit fields, margins in 16-bit fields.
constexpr double SpacingLow = 0.01;
// The upper limit matches the largest 16-bit value: 32.767 * 1000 + 0.5 is 32767.5, which the cast
// cuts to 32767. Anything larger would overflow the field.
constexpr double SpacingHigh = 32.767;
constexpr int FieldMax = 32767;

BOOL SystemFontDialog(CHOOSEFONTA* dialog) {
    return ChooseFontA(dialog);
}
// Font choices in this code go through this pointer, so SetFontDialogRunner can replace the system
// dialog. It must not be null, as callers don't test it.
FontDialogRunner FontRunner = SystemFontDialog;

// Gives null until WM_INITDIALOG has stored the pointer. Windows sends some messages, such as
// WM_SETFONT, before that, so a handler may use the result only for messages that come later.
PrintStyle* StyleOf(HWND dialog) {
    return reinterpret_cast<PrintStyle*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void Keep(HWND dialog, LPARAM style) {
    SetWindowLongPtrA(dialog, DWLP_USER, style);
}

// Dialog templates are looked up in the module that the print code names, or in the running
// program when it names none.
HINSTANCE Instance() {
    return PrintModuleInstance() ? PrintModuleInstance() : GetModuleHandleA(nullptr);
}

// Opens a modal sub-box on the same style as its parent. The call returns after the sub-box has
// ended, so the caller can recompute from the changed settings straight away.
INT_PTR Sub(HWND dialog, const char* name, DLGPROC procedure) {
    return DialogBoxParamA(Instance(), name, dialog, procedure,
                           reinterpret_cast<LPARAM>(StyleOf(dialog)));
}

void Help(HWND dialog, DWORD context) {
    if (PrintStyle* style = StyleOf(dialog))
        HelpShow(dialog, style->HelpFilePath, HelpDisplayContext, context);
}

void Warn(HWND owner, const char* text) {
    HostMessageBox(owner, text, PrintRequest, MB_OK | MB_ICONWARNING);
}

// The format must take exactly one double. Text longer than 39 characters is cut off rather than
// written past the buffer.
void SetText(HWND dialog, int id, const char* format, double value) {
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    SetDlgItemTextA(dialog, id, text);
}

// Reads an edit box as an unsigned number and clamps it to the 16-bit field. An entry of 40000 is
// stored as 32767, and an empty box gives 0. Without the clamp, the cast would turn 40000 into a
// negative number.
int16_t FieldFrom(HWND dialog, int id) {
    const UINT value = GetDlgItemInt(dialog, id, nullptr, FALSE);
    return static_cast<int16_t>(value > FieldMax ? FieldMax : value);
}

// Drops the blocks and the device together and clears PrinterChosen, so that the flag doesn't
// claim a printer whose device is gone.
void ReleasePrinter(HWND owner, PrintStyle* style) {
    PrinterBlocksFree(owner, style);
    delete style->Device;
    style->Device = nullptr;
    style->PrinterChosen = 0;
}

// The set-up form of the print dialog, started from the style's blocks.
BOOL SetupDialog(HWND owner, PrintStyle* style, PRINTDLGA* dialog, bool fromStyle, DWORD* error) {
    *dialog = PRINTDLGA{};
    dialog->lStructSize = sizeof *dialog;
    dialog->hwndOwner = owner;
    // PD_RETURNDC makes a successful dialog hand back a device context, which then has to be taken
    // over or deleted. FreeDialogBlocks does the latter.
    dialog->Flags = PD_PRINTSETUP | PD_RETURNDC;
    if (fromStyle) {
        dialog->hDevMode = style->DevMode;
        dialog->hDevNames = style->DevNames;
        // Ownership of both blocks moves to the dialog structure, because the dialog may free or
        // reallocate them. Keeping the old handles in the style could lead to a second free.
        style->DevMode = nullptr;
        style->DevNames = nullptr;
    }
    return RunPrintDialog(dialog, error);
}

// Releases what the dialog structure still owns and nulls each handle, so a second call on the
// same structure does nothing.
void FreeDialogBlocks(PRINTDLGA* dialog) {
    for (HGLOBAL* b : {&dialog->hDevMode, &dialog->hDevNames})
        if (*b) {
            GlobalFree(*b);
            *b = nullptr;
        }
    if (dialog->hDC) {
        DeleteDC(dialog->hDC);
        dialog->hDC = nullptr;
    }
}

// Turns the dialog's result into the style's printer. PrinterChosen is set only after the device
// context was made and the map mode set. On failure the handles still in the dialog structure are
// freed and false is returned, so callers must not go on to fonts or layout.
bool TakePrinter(HWND owner, PrintStyle* style, PRINTDLGA* dialog) {
    if (PrinterDCCreate(owner, style, dialog) != 0) {
        FreeDialogBlocks(dialog);
        return false;
    }
    PrintMapMode(owner, style);
    style->PrinterChosen = 1;
    return true;
}

// The font step of "&Font...": the system's font dialog over the printer's
// fonts, started from the main font description.
void ChooseMainFont(HWND owner, PrintStyle* style) {
    // MainSize is in tenths of a point and there are 720 of those to the inch. At 96 dots per
    // inch, 12 points is 120 * 96 / 720 = 16, stored as -16. The minus sign asks for character
    // height rather than cell height.
    style->MainFont.lfHeight = -MulDiv(style->Settings.MainSize, style->ScreenDpiY, 720);
    CHOOSEFONTA font{};
    font.lStructSize = sizeof font;
    font.hwndOwner = owner;
    font.hDC = style->Device ? style->Device->Dc() : nullptr;
    // The dialog writes the chosen font straight into MainFont, so there is no copy back after it
    // succeeds.
    font.lpLogFont = &style->MainFont;
    font.Flags = CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT;
    if (FontRunner(&font)) {
        // iPointSize is also in tenths of a point, so it goes into MainSize without scaling.
        style->Settings.MainSize = static_cast<int16_t>(font.iPointSize);
        style->MainFontChosen = 1;
    } else {
        style->MainFontChosen = 0;
    }
    // Runs after a cancelled choice as well. The layout comes second, after the font it is to be
    // worked out for.
    PrintFontCreate(owner, style);
    PrintPageLayout(owner, style);
}

// Fills the main box from the style without changing the style. Values that depend on a printer or
// a main font are shown as blanks or question marks until one is chosen, so it can be called at
// any stage.
void StyleBoxShow(HWND dialog, PrintStyle* style) {
    const StyleSettings& s = style->Settings;
    const char* device = " ";
    const char* port = " ";
    const char* orientation = " ";
    const DEVNAMES* names = nullptr;
    const DEVMODEA* mode = nullptr;
    if (style->PrinterChosen && style->DevNames)
        names = static_cast<const DEVNAMES*>(GlobalLock(style->DevNames));
    if (names) {
        // DEVNAMES holds offsets from its own start, not pointers. The two strings therefore lie
        // inside the locked block and must be put in the box before the GlobalUnlock below.
        device = reinterpret_cast<const char*>(names) + names->wDeviceOffset;
        port = reinterpret_cast<const char*>(names) + names->wOutputOffset;
    }
    if (style->PrinterChosen && style->DevMode)
        mode = static_cast<const DEVMODEA*>(GlobalLock(style->DevMode));
    if (mode && mode->dmOrientation == DMORIENT_PORTRAIT)
        orientation = "Portrait";
    else if (mode && mode->dmOrientation == DMORIENT_LANDSCAPE)
        orientation = "Landscape";
    SetDlgItemTextA(dialog, IDD_PSDEVICE, device);
    SetDlgItemTextA(dialog, IDD_PSPORT, port);
    SetDlgItemTextA(dialog, IDD_PSORIENT, orientation);
    if (names)
        GlobalUnlock(style->DevNames);
    if (mode)
        GlobalUnlock(style->DevMode);
    if (style->PrinterChosen) {
        // Sizes are held x 1000, so a PrintWidth of 7500 is shown as 7.500.
        SetText(dialog, IDD_PSWIDTH, "%5.3f", style->PrintWidth / 1000.0);
        SetText(dialog, IDD_PSHEIGHT, "%5.3f", style->PrintHeight / 1000.0);
    } else {
        SetDlgItemTextA(dialog, IDD_PSWIDTH, "?");
        SetDlgItemTextA(dialog, IDD_PSHEIGHT, "?");
    }
    SetDlgItemTextA(dialog, IDD_PSBORDERTEXT,
                    !s.BorderWanted ? "No border"
                                    : (s.BorderRounded ? "Rounded border" : "Square border"));
    if (style->MainFontChosen) {
        SetDlgItemTextA(dialog, IDD_PSFACE,
                        style->MainFaceName[0] ? style->MainFaceName : style->MainFont.lfFaceName);
        // Tenths of a point again: a MainSize of 105 is shown as 10.5.
        SetText(dialog, IDD_PSSIZE, "%.1f", s.MainSize / 10.0);
        SetDlgItemInt(dialog, IDD_PSCHARS, static_cast<UINT>(s.CharsPerLine), TRUE);
        SetDlgItemInt(dialog, IDD_PSLINES, static_cast<UINT>(s.LinesPerPage), TRUE);
    } else {
        SetDlgItemTextA(dialog, IDD_PSFACE, "");
        SetDlgItemTextA(dialog, IDD_PSSIZE, "");
        SetDlgItemTextA(dialog, IDD_PSCHARS, "?");
        SetDlgItemTextA(dialog, IDD_PSLINES, "?");
    }
    SetText(dialog, IDD_PSLINESPACE, "%.3f", s.LineSpacing / 1000.0);
    SetText(dialog, IDD_PSCHARSPACE, "%.3f", s.CharSpacing / 1000.0);
    SetDlgItemTextA(dialog, IDD_PSLOGONAME, s.LogoWanted ? s.LogoName : "");
}

// Starts each run of the box with no printer and no font chosen. The screen resolution is read
// first because the defaults are worked out from it, and the font steps use it later to turn point
// sizes into heights.
void StyleBoxInit(HWND dialog, PrintStyle* style) {
    SetWindowTextA(dialog, "Print Style");
    style->PrinterChosen = 0;
    style->MainFontChosen = 0;
    HDC screen = GetDC(nullptr);
    style->ScreenDpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    PrintStyleDefaults(style, style->ScreenDpiY);
    StyleBoxShow(dialog, style);
}

// The old printer is given up before the dialog opens, so a cancelled dialog leaves none chosen.
// The main font has to be picked again too, since its choice was made from the old printer's
// fonts.
void OnPrinter(HWND dialog, PrintStyle* style) {
    style->MainFontChosen = 0;
    ReleasePrinter(dialog, style);
    PRINTDLGA setup;
    DWORD error = 0;
    if (SetupDialog(dialog, style, &setup, false, &error) && TakePrinter(dialog, style, &setup))
        StyleBoxShow(dialog, style);
}

void OnFont(HWND dialog, PrintStyle* style) {
    if (!style->PrinterChosen) {
        Warn(dialog, "Choose printer first");
        return;
    }
    ChooseMainFont(dialog, style);
    StyleBoxShow(dialog, style);
}

// Loads a saved style, then goes through the printer and font dialogs starting from the loaded
// values. A failure at the load or printer step ends the sequence with PrinterChosen and
// MainFontChosen still 0, which keeps saving blocked.
void OnOpen(HWND dialog, PrintStyle* style) {
    style->MainFontChosen = 0;
    delete style->Device;
    style->Device = nullptr;
    style->PrinterChosen = 0;
    if (PrintStyleLoadForEditing(dialog, style) != 0)
        return;
    PRINTDLGA setup;
    DWORD error = 0;
    // The first attempt starts from the blocks held in the style. If it fails, they are thrown
    // away and the dialog is opened once more without them, starting from the default printer.
    if (!SetupDialog(dialog, style, &setup, true, &error)) {
        HostMessageBox(dialog, "Printer select error",
                       error != 0 ? HexErrorText(error).c_str() : "", MB_OK | MB_ICONWARNING);
        // SetupDialog has moved the blocks out of the style, so they must be freed here. The next
        // call clears the whole structure and would lose the handles.
        FreeDialogBlocks(&setup);
        PrinterBlocksFree(dialog, style);
        if (!SetupDialog(dialog, style, &setup, false, &error))
            return;
    }
    if (!TakePrinter(dialog, style, &setup))
        return;
    ChooseMainFont(dialog, style);
    StyleBoxShow(dialog, style);
}

// Carries out one button of the main box. Where a sub-box can change the measurements, the order
// is map mode, then font, then page layout, as each step builds on the one before.
void OnCommand(HWND dialog, PrintStyle* style, int id) {
    switch (id) {
    case IDD_PSPRINTER:
        OnPrinter(dialog, style);
        break;
    case IDD_PSFONT:
        OnFont(dialog, style);
        break;
    case IDD_PSMARGINS:
        Sub(dialog, "StyleBoxMargin", StyleBoxMarginProc);
        // New margins call for a new mapping, but there is nothing to map without a printer. Font
        // and layout are likewise redone only when a main font exists.
        if (style->PrinterChosen)
            PrintMapMode(dialog, style);
        if (style->MainFontChosen) {
            PrintFontCreate(dialog, style);
            PrintPageLayout(dialog, style);
        }
        StyleBoxShow(dialog, style);
        break;
    case IDD_PSSPACING:
        Sub(dialog, "StyleBoxSpace", StyleBoxSpaceProc);
        if (style->PrinterChosen) {
            PrintFontCreate(dialog, style);
            PrintPageLayout(dialog, style);
        }
        StyleBoxShow(dialog, style);
        break;
    case IDD_PSEXTRA:
        if (!style->PrinterChosen) {
            Warn(dialog, "Choose printer first");
            break;
        }
        if (!style->MainFontChosen) {
            Warn(dialog, "Choose main font first");
            break;
        }
        // Sets up the mapping and the main font before the extra-font box opens, because that box
        // creates fonts on the same style and reads the resulting line height.
        PrintMapMode(dialog, style);
        PrintFontCreate(dialog, style);
        Sub(dialog, "StyleBoxExtra", StyleBoxExtraProc);
        // The extra-font box may have left one of its own fonts as the current one. It restores
        // the main font's description on closing, and these calls build the font and layout from
        // it again.
        PrintMapMode(dialog, style);
        PrintFontCreate(dialog, style);
        PrintPageLayout(dialog, style);
        StyleBoxShow(dialog, style);
        break;
    case IDD_PSUNDERLINE:
        // No redraw is needed here, since the main box shows none of the underline settings.
        Sub(dialog, "StyleBoxUnder", StyleBoxUnderProc);
        break;
    case IDD_PSLOGO:
        Sub(dialog, "StyleBoxLogo", StyleBoxLogoProc);
        StyleBoxShow(dialog, style);
        break;
    case IDD_PSOPEN:
        OnOpen(dialog, style);
        break;
    case IDD_PSSAVE:
        if (!style->PrinterChosen)
            Warn(dialog, "Choose printer first");
        else if (!style->MainFontChosen)
            Warn(dialog, "Choose font first");
        else
            PrintStyleSave(dialog, style);
        break;
    case IDD_PSHELP:
        Help(dialog, 1002);
        break;
    case IDCANCEL:
        // Only a style opened through StyleBoxOpen loses its printer blocks here. Any other caller
        // of StyleBoxRun finds them in the style afterwards. The device is deleted in both cases.
        if (style->OpenedOnItsOwn)
            PrinterBlocksFree(dialog, style);
        delete style->Device;
        style->Device = nullptr;
        EndDialog(dialog, IDCANCEL);
        break;
    }
}
} // namespace

// Passing null brings back the system font dialog, which keeps FontRunner callable.
void SetFontDialogRunner(FontDialogRunner runner) {
    FontRunner = runner ? runner : SystemFontDialog;
}

// Reads a decimal number with a point, whatever the regional settings, and stops at the first
// character that doesn't fit. "1.25" gives 1, then 1 + 2 * 0.1, then 1.2 + 5 * 0.01. "1.2.3" gives
// 1.2, and text without digits gives 0, which the spacing boxes reject as too small. The text must
// not be null.
double DecimalTextValue(const char* text) {
    const char* p = text;
    while (*p == ' ')
        ++p;
    double sign = 1;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1 : 1;
        ++p;
    }
    double value = 0, scale = 0;
    for (; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            // A scale of 0 means that no point has been read yet. Afterwards it is the worth of
            // the next digit: 0.1, 0.01 and so on.
            if (scale == 0) {
                value = value * 10 + (*p - '0');
            } else {
                value += (*p - '0') * scale;
                scale /= 10;
            }
        } else if (*p == '.' && scale == 0) {
            scale = 0.1;
        } else {
            break;
        }
    }
    return sign * value;
}

// Maps the library as data, so its start-up code isn't run and only its resources are used. If the
// load as an image resource fails, it is tried as a plain data file. The caller must release a
// non-null result with FreeLibrary.
HMODULE LogoLibraryLoad(const char* path) {
    HMODULE module =
        LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return module;
}

// Modal: the style must stay valid and in place until this returns, as the boxes hold a bare
// pointer to it.
void StyleBoxRun(HWND owner, PrintStyle* style) {
    DialogBoxParamA(Instance(), "StyleBox", owner, StyleBoxProc, reinterpret_cast<LPARAM>(style));
}

void StyleBoxOpen(HWND owner, const char* helpFilePath, const char* styleFolder,
                  const char* projectFolder) {
    HGLOBAL block = PrintStyleNew(owner, helpFilePath, styleFolder, projectFolder);
    if (!block)
        return;
    auto* style = static_cast<PrintStyle*>(GlobalLock(block));
    // Tells the cancel command that no caller will use the printer blocks after the box closes, so
    // it frees them.
    style->OpenedOnItsOwn = 1;
    StyleBoxRun(owner, style);
    // The pointer is valid only while the block is locked, so the block is unlocked and freed
    // after the modal box has ended.
    GlobalUnlock(block);
    PrintStyleFree(&block);
}

INT_PTR CALLBACK StyleBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Keep(dialog, lParam);
        StyleBoxInit(dialog, reinterpret_cast<PrintStyle*>(lParam));
        return TRUE;
    case WM_COMMAND:
        if (PrintStyle* style = StyleOf(dialog))
            OnCommand(dialog, style, LOWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        // Closing the window takes the same path as Cancel, so the device is deleted either way.
        // The null test covers messages that arrive before the style is stored.
        if (PrintStyle* style = StyleOf(dialog))
            OnCommand(dialog, style, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

namespace {
// An edit box that shows one 16-bit field of the settings.
struct FieldBox {
    int Id;
    int16_t StyleSettings::*Field;
};
// Showing and reading walk the same table, so adding a row to it is enough to have a field both
// shown and stored.
void FieldBoxesShow(HWND dialog, const StyleSettings& s, const FieldBox* boxes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        SetDlgItemInt(dialog, boxes[i].Id, static_cast<UINT>(s.*boxes[i].Field), FALSE);
}
void FieldBoxesRead(HWND dialog, StyleSettings& s, const FieldBox* boxes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        s.*boxes[i].Field = FieldFrom(dialog, boxes[i].Id);
}

constexpr FieldBox MarginBoxes[] = {
    {IDD_PMLEFT, &StyleSettings::LeftMargin},     {IDD_PMRIGHT, &StyleSettings::RightMargin},
    {IDD_PMTOP, &StyleSettings::TopMargin},       {IDD_PMBOTTOM, &StyleSettings::BottomMargin},
    {IDD_PMBLEFT, &StyleSettings::BorderLeft},    {IDD_PMBRIGHT, &StyleSettings::BorderRight},
    {IDD_PMBTOP, &StyleSettings::BorderTop},      {IDD_PMBBOTTOM, &StyleSettings::BorderBottom},
    {IDD_PMBWIDTH, &StyleSettings::BorderWidth},  {IDD_PMRWIDTH, &StyleSettings::RoundWidth},
    {IDD_PMRHEIGHT, &StyleSettings::RoundHeight},
};
} // namespace

// The settings are read from the boxes once, when the box ends. OK, Cancel and closing the window
// share that path, so all three store what is shown.
INT_PTR CALLBACK StyleBoxMarginProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    PrintStyle* style = StyleOf(dialog);
    switch (message) {
    case WM_INITDIALOG: {
        Keep(dialog, lParam);
        style = reinterpret_cast<PrintStyle*>(lParam);
        SetWindowTextA(dialog, "Print Style Margins");
        CheckDlgButton(dialog, IDD_PMBORDER, style->Settings.BorderWanted ? BST_CHECKED : 0);
        CheckDlgButton(dialog, IDD_PMROUNDED, style->Settings.BorderRounded ? BST_CHECKED : 0);
        FieldBoxesShow(dialog, style->Settings, MarginBoxes, std::size(MarginBoxes));
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDD_PSHELP)
            Help(dialog, 1004);
        // Notifications from the other controls, such as typing in an edit box, stop here and
        // leave the style alone.
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL)
            return TRUE;
        [[fallthrough]];
    case WM_CLOSE:
        FieldBoxesRead(dialog, style->Settings, MarginBoxes, std::size(MarginBoxes));
        style->Settings.BorderWanted = IsDlgButtonChecked(dialog, IDD_PMBORDER) == BST_CHECKED;
        style->Settings.BorderRounded = IsDlgButtonChecked(dialog, IDD_PMROUNDED) == BST_CHECKED;
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

// Shows both spacings as decimals and stores them x 1000. Cancel leaves without reading the boxes.
// OK and closing the window check both values and end the box only if both are in range.
INT_PTR CALLBACK StyleBoxSpaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    PrintStyle* style = StyleOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        Keep(dialog, lParam);
        style = reinterpret_cast<PrintStyle*>(lParam);
        SetText(dialog, IDD_PSLINESPACE, "%.3f", style->Settings.LineSpacing / 1000.0);
        SetText(dialog, IDD_PSCHARSPACE, "%.3f", style->Settings.CharSpacing / 1000.0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDD_PSHELP)
            Help(dialog, 1005);
        // Cancel goes on to the test below and returns there, so it never reaches the reading
        // code.
        if (LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, IDCANCEL);
        if (LOWORD(wParam) != IDOK)
            return TRUE;
        [[fallthrough]];
    case WM_CLOSE: {
        bool valid = true;
        for (const auto& [id, field] : {std::pair{IDD_PSLINESPACE, &StyleSettings::LineSpacing},
                                        std::pair{IDD_PSCHARSPACE, &StyleSettings::CharSpacing}}) {
            char text[40];
            GetDlgItemTextA(dialog, id, text, sizeof text);
            const double value = DecimalTextValue(text);
            if (value <= SpacingLow || value > SpacingHigh) {
                // A value out of range is replaced in the box by 1.000 and the box stays open for
                // another try. The loop goes on, so the other value is still checked and stored if
                // valid.
                SetDlgItemTextA(dialog, id, "1.000");
                valid = false;
                continue;
            }
            // Adding 0.5 rounds to the nearest thousandth: a product of 1149.9999 becomes 1150,
            // where the bare cast would give 1149.
            style->Settings.*field = static_cast<int16_t>(value * 1000 + 0.5);
        }
        if (valid)
            EndDialog(dialog, IDOK);
        return TRUE;
    }
    }
    return FALSE;
}

// Works like the margin box: OK, Cancel and closing the window all store the three check boxes and
// the dash width.
INT_PTR CALLBACK StyleBoxUnderProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    PrintStyle* style = StyleOf(dialog);
    switch (message) {
    case WM_INITDIALOG: {
        Keep(dialog, lParam);
        style = reinterpret_cast<PrintStyle*>(lParam);
        const StyleSettings& s = style->Settings;
        SetWindowTextA(dialog, "Print Style Underline");
        CheckDlgButton(dialog, IDD_PUUNDERLINE, s.UnderlineFont ? BST_CHECKED : 0);
        CheckDlgButton(dialog, IDD_PUBOLD, s.UnderlineBold ? BST_CHECKED : 0);
        CheckDlgButton(dialog, IDD_PUITALIC, s.UnderlineItalic ? BST_CHECKED : 0);
        SetDlgItemInt(dialog, IDD_PUDASH, static_cast<UINT>(s.DashWidth), FALSE);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDD_PSHELP)
            Help(dialog, 1006);
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL)
            return TRUE;
        [[fallthrough]];
    case WM_CLOSE: {
        StyleSettings& s = style->Settings;
        s.UnderlineFont = IsDlgButtonChecked(dialog, IDD_PUUNDERLINE) == BST_CHECKED;
        s.UnderlineBold = IsDlgButtonChecked(dialog, IDD_PUBOLD) == BST_CHECKED;
        s.UnderlineItalic = IsDlgButtonChecked(dialog, IDD_PUITALIC) == BST_CHECKED;
        s.DashWidth = FieldFrom(dialog, IDD_PUDASH);
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    }
    return FALSE;
}

namespace {
// The length test must come first, because n - m is unsigned and would wrap for a shorter text.
// For "logo.BMP" and "bmp" the comparison starts at offset 8 - 3 = 5. The dot isn't part of the
// test.
bool EndsWithNoCase(const char* text, const char* ending) {
    const size_t n = std::strlen(text), m = std::strlen(ending);
    return n >= m && lstrcmpiA(text + n - m, ending) == 0;
}

// Lets the user pick a logo file and puts its path and title in the boxes once it passes a check:
// a bitmap must exist and a library must load. The style is untouched, since the logo box stores
// its contents on OK.
void LogoBrowse(HWND dialog, PrintStyle* style) {
    char path[StylePathSize] = "";
    GetDlgItemTextA(dialog, IDD_PLFILE, path, sizeof path);
    char title[StylePathSize] = "";
    OPENFILENAMEA open{};
    open.lStructSize = sizeof open;
    open.hwndOwner = dialog;
    open.lpstrFilter = "Bitmap File (bmp)\0*.bmp\0Resource File (dll)\0*.dll\0";
    open.nFilterIndex = 1;
    open.lpstrFile = path;
    open.nMaxFile = sizeof path;
    open.lpstrFileTitle = title;
    open.nMaxFileTitle = sizeof title;
    open.lpstrInitialDir = style->StyleFolder;
    open.lpstrTitle = "Select logo file";
    open.lpstrDefExt = "bmp";
    // OFN_NOCHANGEDIR keeps browsing from changing the program's current folder, which would
    // affect relative paths elsewhere.
    open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    DWORD error = 0;
    if (!RunFileDialog(&open, false, &error)) {
        // An error code of 0 means the user cancelled, which needs no message.
        if (error != 0)
            HostMessageBox(dialog, "Logo file name error", HexErrorText(error).c_str(),
                           MB_OK | MB_ICONWARNING);
        return;
    }
    bool good = false;
    if (EndsWithNoCase(path, "bmp")) {
        good = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
        if (!good)
            HostMessageBox(dialog, "Bitmap file open error", path, MB_OK | MB_ICONWARNING);
    } else if (EndsWithNoCase(path, "dll")) {
        if (HMODULE module = LogoLibraryLoad(path)) {
            FreeLibrary(module);
            good = true;
        } else {
            HostMessageBox(dialog, "Logo file open error", path, MB_OK | MB_ICONWARNING);
        }
    } else {
        HostMessageBox(dialog, "Logo file must be .bmp or .dll", path, MB_OK | MB_ICONWARNING);
    }
    if (good) {
        SetDlgItemTextA(dialog, IDD_PLFILE, path);
        SetDlgItemTextA(dialog, IDD_PLNAME, title);
    }
}

// Loads the logo the boxes name, as printing does.
HBITMAP LogoFromBoxes(HWND dialog, HDC dc, int* width, int* height) {
    // For a .dll, the name box gives the bitmap's resource name, at most 30 characters. For a .bmp
    // the name plays no part in loading. The caller owns the returned bitmap and must delete it;
    // null means that a message has already been shown.
    char file[StylePathSize] = "", name[31] = "";
    GetDlgItemTextA(dialog, IDD_PLFILE, file, sizeof file);
    GetDlgItemTextA(dialog, IDD_PLNAME, name, sizeof name);
    HBITMAP bitmap = nullptr;
    if (EndsWithNoCase(file, "bmp")) {
        if (ReadBitmapFile(file, dc, &bitmap, width, height) != 0) {
            HostMessageBox(dialog, "Bitmap file error", file, MB_OK | MB_ICONWARNING);
            return nullptr;
        }
    } else if (EndsWithNoCase(file, "dll")) {
        HMODULE module = LogoLibraryLoad(file);
        if (!module) {
            HostMessageBox(dialog, "Logo file open error", file, MB_OK | MB_ICONWARNING);
            return nullptr;
        }
        bitmap =
            static_cast<HBITMAP>(LoadImageA(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        // The library can go at once, because the loaded bitmap is a separate object that doesn't
        // depend on the module.
        FreeLibrary(module);
        BITMAP info{};
        if (bitmap && GetObjectA(bitmap, sizeof info, &info)) {
            *width = info.bmWidth;
            *height = info.bmHeight;
        }
    } else {
        HostMessageBox(dialog, "Logo file must be .bmp or .dll", file, MB_OK | MB_ICONWARNING);
        return nullptr;
    }
    if (!bitmap)
        HostMessageBox(dialog, "Logo bitmap create error", name, MB_OK | MB_ICONWARNING);
    return bitmap;
}

// Draws the logo into a box of 70 dialog units at (80, 90) that keeps the
// ratio of the logo's height to its width.
void LogoView(HWND dialog) {
    // Width and height come from the boxes, not from the style, so a preview shows edits that are
    // not stored yet. A width of 0 skips the drawing, which also avoids dividing by zero.
    const double w = GetDlgItemInt(dialog, IDD_PLWIDTH, nullptr, FALSE);
    const double h = GetDlgItemInt(dialog, IDD_PLHEIGHT, nullptr, FALSE);
    HDC dc = GetDC(dialog);
    int bw = 0, bh = 0;
    HBITMAP bitmap = LogoFromBoxes(dialog, dc, &bw, &bh);
    if (bitmap && w > 0) {
        RECT area{80, 90, 150, 160};
        MapDialogRect(dialog, &area);
        // Clears the full square first, since a logo of another shape could leave parts of the
        // previous one showing.
        FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
        const double ratio = h / w;
        // The longer side gets 70 units. A 200 by 100 logo has ratio 0.5 and a box of 70 by 35; a
        // 100 by 200 logo has ratio 2 and a box of 35 by 70.
        RECT box{80, 90, 80 + static_cast<int>(ratio < 1 ? 70 : 70 / ratio),
                 90 + static_cast<int>(ratio < 1 ? 70 * ratio : 70)};
        MapDialogRect(dialog, &box);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, bitmap);
        StretchBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, memory, 0, 0,
                   bw, bh, SRCCOPY);
        // The bitmap must be out of the memory context before DeleteObject below, which fails on a
        // bitmap that is still selected.
        SelectObject(memory, old);
        DeleteDC(memory);
        // A successful preview also ticks the print box, so a later OK stores the logo as wanted.
        CheckDlgButton(dialog, IDD_PLPRINT, BST_CHECKED);
    }
    if (bitmap)
        DeleteObject(bitmap);
    ReleaseDC(dialog, dc);
}

constexpr FieldBox LogoBoxes[] = {
    {IDD_PLLEFT, &StyleSettings::LogoLeft},
    {IDD_PLTOP, &StyleSettings::LogoTop},
    {IDD_PLWIDTH, &StyleSettings::LogoWidth},
    {IDD_PLHEIGHT, &StyleSettings::LogoHeight},
};
} // namespace

// Stores the boxes in the style on OK only. Cancel and closing the window both drop the edits,
// unlike in the margin and underline boxes.
INT_PTR CALLBACK StyleBoxLogoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    PrintStyle* style = StyleOf(dialog);
    switch (message) {
    case WM_INITDIALOG: {
        Keep(dialog, lParam);
        style = reinterpret_cast<PrintStyle*>(lParam);
        const StyleSettings& s = style->Settings;
        SetWindowTextA(dialog, "Print Style Logo");
        CheckDlgButton(dialog, IDD_PLPRINT, s.LogoWanted ? BST_CHECKED : 0);
        SetDlgItemTextA(dialog, IDD_PLFILE, s.LogoFile);
        SetDlgItemTextA(dialog, IDD_PLNAME, s.LogoName);
        FieldBoxesShow(dialog, s, LogoBoxes, std::size(LogoBoxes));
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_PLBROWSE:
            LogoBrowse(dialog, style);
            return TRUE;
        case IDD_PLVIEW:
            LogoView(dialog);
            return TRUE;
        case IDD_PSHELP:
            Help(dialog, 1003);
            return TRUE;
        case IDOK: {
            StyleSettings& s = style->Settings;
            s.LogoWanted = IsDlgButtonChecked(dialog, IDD_PLPRINT) == BST_CHECKED;
            GetDlgItemTextA(dialog, IDD_PLFILE, s.LogoFile, sizeof s.LogoFile);
            GetDlgItemTextA(dialog, IDD_PLNAME, s.LogoName, sizeof s.LogoName);
            FieldBoxesRead(dialog, s, LogoBoxes, std::size(LogoBoxes));
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

namespace {
constexpr int SlotButtons[ExtraFontSlots] = {IDD_PXFONT1, IDD_PXFONT2, IDD_PXFONT3, IDD_PXFONT4,
                                             IDD_PXFONT5, IDD_PXFONT6, IDD_PXFONT7, IDD_PXFONT8,
                                             IDD_PXFONT9, IDD_PXFONT10};
constexpr int SlotBoxes[] = {IDD_PXSTART, IDD_PXFINISH, IDD_PXBEGIN, IDD_PXEND, IDD_PSLINESPACE};
constexpr int AlignButtons[] = {IDD_PXLEFT, IDD_PXCENTRE, IDD_PXRIGHT};

// Picks a font for the current slot, using MainFont and the main size and spacing as working
// fields. StyleBoxExtraShow has loaded those with the slot's font, or with the saved main font for
// an unused slot, so the dialog starts from what is shown. Cancelling leaves the slot as it was.
void ExtraChooseFont(HWND dialog, PrintStyle* style) {
    const int slot = style->CurrentExtra;
    style->MainFont.lfHeight = -MulDiv(style->Settings.MainSize, style->ScreenDpiY, 720);
    CHOOSEFONTA font{};
    font.lStructSize = sizeof font;
    font.hwndOwner = dialog;
    font.hDC = style->Device ? style->Device->Dc() : nullptr;
    font.lpLogFont = &style->MainFont;
    font.Flags = CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT;
    if (!FontRunner(&font))
        return;
    style->Settings.MainSize = static_cast<int16_t>(font.iPointSize);
    ExtraFontRecord& e = style->Extra[slot];
    // A length equal to StyleFontSize marks a slot as used. A slot used for the first time gets
    // lines and blocks of 1, centred alignment and a spacing of 1.000. One already in use keeps
    // its values and changes only its font.
    if (style->Settings.ExtraLengths[slot] != StyleFontSize) {
        e.StartLine = e.FinishLine = e.BeginBlock = e.EndBlock = 1;
        e.Alignment = 0;
        e.LineSpacing = 1000;
    }
    style->Settings.LineSpacing = e.LineSpacing;
    // Size and spacing must be in Settings before this call, and the line height is read after it,
    // so that the slot records the height for its own font.
    PrintFontCreate(dialog, style);
    style->ExtraFonts[slot] = style->MainFont;
    e.Size = style->Settings.MainSize;
    e.LineHeight = static_cast<int16_t>(style->LineHeight);
    style->Settings.ExtraLengths[slot] = StyleFontSize;
    StyleBoxExtraShow(dialog, style);
}

// Copies one edited number into the current slot at once. There is no later store step, so Cancel
// doesn't undo it.
void ExtraEdited(HWND dialog, PrintStyle* style, int id) {
    ExtraFontRecord& e = style->Extra[style->CurrentExtra];
    const int16_t value = FieldFrom(dialog, id);
    switch (id) {
    case IDD_PXSTART:
        e.StartLine = value;
        break;
    case IDD_PXFINISH:
        e.FinishLine = value;
        break;
    case IDD_PXBEGIN:
        e.BeginBlock = value;
        break;
    case IDD_PXEND:
        e.EndBlock = value;
        break;
    }
}
} // namespace

void StyleBoxExtraShow(HWND dialog, PrintStyle* style) {
    // Setting text in an edit box sends EN_CHANGE back to the dialog at once. While this count is
    // above 0 the dialog ignores it; otherwise "N/A" would be read as 0 and written into the slot.
    // A return added before the matching decrement would leave the controls dead.
    ++style->DialogBusy;
    const int slot = style->CurrentExtra;
    SetDlgItemInt(dialog, IDD_PXSELECTED, static_cast<UINT>(slot + 1), FALSE);
    const bool used = style->Settings.ExtraLengths[slot] == StyleFontSize;
    if (!used) {
        // An unused slot falls back to the main font as it was when the box opened, so the next
        // choice doesn't start from the slot shown before.
        style->MainFont = style->SavedMainFont;
        style->Settings.MainSize = style->SavedMainSize;
        style->Settings.LineSpacing = style->SavedLineSpacing;
        SetDlgItemTextA(dialog, IDD_PXFACE, "NOT SELECTED");
        SetDlgItemTextA(dialog, IDD_PXSIZE, "");
        for (int id : SlotBoxes)
            SetDlgItemTextA(dialog, id, "N/A");
    } else {
        ExtraFontRecord& e = style->Extra[slot];
        // Makes the slot's font, size and spacing the working ones and builds the font, so that
        // the line height is refreshed for the present printer.
        style->MainFont = style->ExtraFonts[slot];
        style->Settings.MainSize = e.Size;
        style->Settings.LineSpacing = e.LineSpacing;
        PrintFontCreate(dialog, style);
        e.LineHeight = static_cast<int16_t>(style->LineHeight);
        SetDlgItemTextA(dialog, IDD_PXFACE, style->ExtraFonts[slot].lfFaceName);
        SetText(dialog, IDD_PXSIZE, "%.1f", e.Size / 10.0);
        SetText(dialog, IDD_PSLINESPACE, "%.3f", e.LineSpacing / 1000.0);
        SetDlgItemInt(dialog, IDD_PXSTART, static_cast<UINT>(e.StartLine), FALSE);
        SetDlgItemInt(dialog, IDD_PXFINISH, static_cast<UINT>(e.FinishLine), FALSE);
        SetDlgItemInt(dialog, IDD_PXBEGIN, static_cast<UINT>(e.BeginBlock), FALSE);
        SetDlgItemInt(dialog, IDD_PXEND, static_cast<UINT>(e.EndBlock), FALSE);
        // The sign of Alignment picks the button: below 0 left, above 0 right, 0 centre.
        CheckRadioButton(dialog, IDD_PXLEFT, IDD_PXRIGHT,
                         e.Alignment < 0 ? IDD_PXLEFT
                                         : (e.Alignment > 0 ? IDD_PXRIGHT : IDD_PXCENTRE));
    }
    for (int id : SlotBoxes)
        EnableWindow(GetDlgItem(dialog, id), used);
    for (int id : AlignButtons)
        EnableWindow(GetDlgItem(dialog, id), used);
    --style->DialogBusy;
}

// Edits the extra font slots in place. The main font, size and line spacing are saved on opening,
// overwritten as slots are shown or chosen, and restored on closing. Changes to the slots remain
// whether the box ends by OK, Cancel or closing the window.
INT_PTR CALLBACK StyleBoxExtraProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    PrintStyle* style = StyleOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        Keep(dialog, lParam);
        style = reinterpret_cast<PrintStyle*>(lParam);
        // These copies must be taken before the first StyleBoxExtraShow, which overwrites the
        // fields and already reads the copies if the slot is unused.
        style->SavedMainFont = style->MainFont;
        style->SavedMainSize = style->Settings.MainSize;
        style->SavedLineSpacing = style->Settings.LineSpacing;
        style->CurrentExtra = 0;
        style->DialogBusy = 0;
        CheckRadioButton(dialog, IDD_PXFONT1, IDD_PXFONT2, IDD_PXFONT1);
        CheckRadioButton(dialog, IDD_PXLEFT, IDD_PXRIGHT, IDD_PXCENTRE);
        StyleBoxExtraShow(dialog, style);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        // Slot buttons come first and end the message. CurrentExtra gets its value from this loop
        // or from the opening code, so it stays within the slot arrays.
        for (int slot = 0; slot < ExtraFontSlots; ++slot)
            if (id == SlotButtons[slot] && code == BN_CLICKED) {
                style->CurrentExtra = slot;
                StyleBoxExtraShow(dialog, style);
                return TRUE;
            }
        if (style->DialogBusy > 0 && id != IDOK && id != IDCANCEL)
            return TRUE;
        ExtraFontRecord& e = style->Extra[style->CurrentExtra];
        switch (id) {
        case IDD_PXCHOOSE:
            ExtraChooseFont(dialog, style);
            break;
        case IDD_PXDELETE:
            // Deleting only clears the used mark. The old record stays in memory, but the next
            // font choice for this slot resets it to the starting values.
            style->Settings.ExtraLengths[style->CurrentExtra] = 0;
            StyleBoxExtraShow(dialog, style);
            break;
        case IDD_PXSTART:
        case IDD_PXFINISH:
        case IDD_PXBEGIN:
        case IDD_PXEND:
            if (code == EN_CHANGE)
                ExtraEdited(dialog, style, id);
            break;
        case IDD_PSLINESPACE:
            // Spacing is read when the box loses focus rather than on each key, because half-typed
            // text such as "0." would count as out of range.
            if (code == EN_KILLFOCUS) {
                char text[40];
                GetDlgItemTextA(dialog, id, text, sizeof text);
                double value = DecimalTextValue(text);
                if (value <= SpacingLow || value > SpacingHigh)
                    value = 1.0; // kept within the 16-bit field
                e.LineSpacing = static_cast<int16_t>(value * 1000 + 0.5);
            }
            break;
        case IDD_PXLEFT:
            e.Alignment = -1;
            break;
        case IDD_PXCENTRE:
            e.Alignment = 0;
            break;
        case IDD_PXRIGHT:
            e.Alignment = 1;
            break;
        case IDD_PSHELP:
            Help(dialog, 1007);
            break;
        case IDOK:
        case IDCANCEL:
            // OK and Cancel both go through WM_CLOSE, so the saved main font is restored in one
            // place.
            SendMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        }
        return TRUE;
    }
    case WM_CLOSE:
        // Must happen before control returns to the main box, which builds its font and layout
        // from these fields right after this box ends.
        style->MainFont = style->SavedMainFont;
        style->Settings.MainSize = style->SavedMainSize;
        style->Settings.LineSpacing = style->SavedLineSpacing;
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}
