// The print job: set-up, page geometry, fonts, the line splitter and the
// drawing of a text file sheet by sheet with the abort dialog open.
#include <windows.h>

#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/BitmapFile.h"
#include "core/FileDialogs.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextFiles.h"
#include "resources/Zrpa.h"
#include "view/Print.h"
#include "view/PrintDevice.h"
#include "view/PrintStyle.h"
#include "view/StyleDialogs.h"
#include "view/ViewFiles.h"
#include "view/ViewText.h"

namespace {
constexpr const char* PrintRequest = "Print request";

// State of the running job that the abort dialog and procedure reach.
struct JobState {
    // Null while no abort dialog is open. Whoever destroys the window clears this too, because the
    // pump loop and ShowPage test it before they use it.
    HWND Dialog = nullptr;
    // Set by the dialog's Cancel button or by a negative spooler code. AbortJob leaves it alone,
    // so a job stopped for other reasons is told apart by `stopped` in PrintTextFile.
    bool Cancelled = false;
    bool Aborted = false; // the document has been aborted
    // Borrowed from the style, which keeps it after the job. Non-null also marks a job as running:
    // PrintTextFile refuses to start another while it is set.
    PrintDevice* Device = nullptr;
};
// Kept at file scope because Windows calls the dialog and abort procedures without a pointer to
// the job. PrintTextFile resets it when a job starts and again when it ends.
JobState Job;

// The label names the step that failed, as in "CREATE(2)". This only warns; the caller decides
// whether the job goes on.
void FontFailed(HWND owner, const char* label) {
    ShowMessageText(owner, MsgPrintFontFailed, label, MB_OK | MB_ICONWARNING);
}
void OptionFailed(HWND owner, const char* label) {
    ShowMessageText(owner, MsgPrintOptionFailed, label, MB_OK | MB_ICONWARNING);
}

// Ignores case and asks for no dot, so "LOGO.BMP" ends with "bmp". The length test comes first,
// because a shorter text would put the compared pointer before its start.
bool EndsWith(const char* text, const char* ending) {
    const size_t n = std::strlen(text), m = std::strlen(ending);
    return n >= m && lstrcmpiA(text + n - m, ending) == 0;
}

// Handles the abort dialog's pending messages, and only those: the rest of
// the program waits until the job ends, so nothing it does (a second print
// among them) can start inside this job.
void PumpAbortDialog() {
    MSG message;
    // The handle is read again on each turn: a Cancel handled in the loop destroys the window and
    // clears it. With a null handle PeekMessage would take the messages of all the thread's
    // windows.
    while (Job.Dialog && PeekMessageA(&message, Job.Dialog, 0, 0, PM_REMOVE)) {
        // IsDialogMessage handles the keyboard (Tab, Enter, Esc) and dispatches what it takes, so
        // only the messages it leaves are dispatched here.
        if (!IsDialogMessageA(Job.Dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

// Cancel aborts the document at once and leaves two flags behind: Cancelled ends the line loop,
// and Aborted keeps the closing steps of the job from aborting a second time.
INT_PTR CALLBACK AbortDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // The creation parameter is the path of the printed file, passed by PrintTextFile.
        SetDlgItemTextA(dialog, IDD_ABORTFILE, reinterpret_cast<const char*>(lParam));
        SetDlgItemInt(dialog, IDD_ABORTPAGE, 0, TRUE);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            Job.Cancelled = true;
            if (Job.Device && !Job.Aborted)
                Job.Device->AbortDocument();
            Job.Aborted = true;
            // The dialog is modeless, so it is destroyed rather than ended with EndDialog.
            DestroyWindow(dialog);
            Job.Dialog = nullptr;
        }
        return TRUE;
    }
    return FALSE;
}

// Any error the spooler reports, a full disk included, ends the job.
BOOL CALLBACK PrintAbortProc(HDC, int code) {
    if (code < 0) {
        HostMessageBox(nullptr, "Print aborted", PrintRequest, MB_OK | MB_ICONINFORMATION);
        Job.Cancelled = true;
        return FALSE;
    }
    // GDI calls this while it spools, so pumping here lets Cancel work during a long sheet. The
    // flag is read afterwards and so reflects a click handled just now; FALSE tells GDI to stop.
    PumpAbortDialog();
    return !Job.Cancelled;
}

void CloseAbortDialog() {
    if (Job.Dialog)
        DestroyWindow(Job.Dialog);
    Job.Dialog = nullptr;
}

void ShowPage(int page) {
    if (Job.Dialog)
        SetDlgItemInt(Job.Dialog, IDD_ABORTPAGE, static_cast<UINT>(page), TRUE);
}

// The fonts, pens, border and logo of one job, released together.
struct JobTools {
    HFONT Main = nullptr, MainUnderline = nullptr;
    // A slot stays null when the style does not use it or its font could not be made. The
    // underline handle may be the same as the plain one.
    HFONT Extra[ExtraFontSlots] = {}, ExtraUnderline[ExtraFontSlots] = {};
    HPEN BorderPen = nullptr, DashPen = nullptr;
    // A stock object, so the destructor leaves it alone.
    HBRUSH EmptyBrush = nullptr;
    HENHMETAFILE Border = nullptr;
    HBITMAP Logo = nullptr;
    HDC LogoDc = nullptr;
    // The bitmap that LogoDc came with, put back before the DC is deleted.
    HGDIOBJ LogoOld = nullptr;
    int LogoWidth = 0, LogoHeight = 0;
    HMODULE LogoModule = nullptr;
    ~JobTools() {
        for (HFONT f : {Main, MainUnderline})
            if (f)
                DeleteObject(f);
        for (int i = 0; i < ExtraFontSlots; ++i) {
            // After a failed underline font both entries hold one handle, which must be deleted
            // once.
            if (ExtraUnderline[i] && ExtraUnderline[i] != Extra[i])
                DeleteObject(ExtraUnderline[i]);
            if (Extra[i])
                DeleteObject(Extra[i]);
        }
        for (HPEN p : {BorderPen, DashPen})
            if (p)
                DeleteObject(p);
        if (Border)
            DeleteEnhMetaFile(Border);
        if (LogoDc) {
            // A bitmap cannot be deleted while it is selected into a DC, so the logo is taken out
            // before the DC and then the bitmap go.
            SelectObject(LogoDc, LogoOld);
            DeleteDC(LogoDc);
        }
        if (Logo)
            DeleteObject(Logo);
        if (LogoModule)
            FreeLibrary(LogoModule);
    }
};

// Takes the font by value, so the caller's record stays as it was. If the font is bold already,
// bold alone would not show, so the variant is underlined instead.
HFONT UnderlineVariant(const PrintStyle* style, LOGFONTA font) {
    const StyleSettings& s = style->Settings;
    if (s.UnderlineFont)
        font.lfUnderline = TRUE;
    if (s.UnderlineItalic)
        font.lfItalic = TRUE;
    if (s.UnderlineBold) {
        if (font.lfWeight == FW_BOLD)
            font.lfUnderline = TRUE;
        else
            font.lfWeight = FW_BOLD;
    }
    return CreateFontIndirectA(&font);
}

// Loads the logo bitmap (a ".bmp" file, or a bitmap resource of a ".dll"
// opened as data, never run).  Null after the box or message that says why.
HBITMAP LogoLoad(HWND owner, HDC dc, const StyleSettings& s, HMODULE* module, int* width,
                 int* height) {
    const char* file = s.LogoFile;
    if (EndsWith(file, "bmp")) {
        HBITMAP bitmap = nullptr;
        // A zero result without a bitmap counts as a failure too.
        if (ReadBitmapFile(file, dc, &bitmap, width, height) != 0 || !bitmap) {
            HostMessageBox(owner, "Bitmap file error", file, MB_OK | MB_ICONWARNING);
            return nullptr;
        }
        return bitmap;
    }
    if (!EndsWith(file, "dll")) {
        HostMessageBox(owner, "Logo file must be .bmp or .dll", file, MB_OK | MB_ICONWARNING);
        return nullptr;
    }
    *module = LogoLibraryLoad(file);
    // The module handle goes straight into the caller's JobTools, whose destructor frees the
    // library even when the bitmap is not found in it.
    if (!*module) {
        ShowMessageText(owner, MsgFileNotOpened, file, MB_OK | MB_ICONWARNING);
        return nullptr;
    }
    auto* bitmap = static_cast<HBITMAP>(
        LoadImageA(*module, s.LogoName, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bitmap) {
        OptionFailed(owner, "LOGO");
        return nullptr;
    }
    // LoadImage gives back no size, so it is read from the bitmap; FinishSheet needs it as the
    // source size for StretchBlt.
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    *width = info.bmWidth;
    *height = info.bmHeight;
    return bitmap;
}

// The page border as a picture in 0.001 inch with y upwards, made once.
HENHMETAFILE BorderRecord(HWND owner, PrintStyle* style, JobTools& tools) {
    const StyleSettings& s = style->Settings;
    HDC reference = style->Device->Dc();
    // The frame is in 0.01 mm, and 1000 thousandths of an inch are 2540 of those. A page width of
    // 8000 (8 inches) gives 20320, or 203.2 mm.
    RECT frame{0, 0, MulDiv(style->PageWidth, 254, 100), MulDiv(style->PageHeight, 254, 100)};
    HDC dc = CreateEnhMetaFileA(reference, nullptr, &frame, nullptr);
    if (!dc) {
        OptionFailed(owner, "BORDER(1)");
        return nullptr;
    }
    // One unit is now 0.001 inch, so the style's measures are used unconverted. As y grows upwards
    // from the top edge, positions down the page are negative.
    SetMapMode(dc, MM_HIENGLISH);
    // A border that cannot take its empty brush or its pen is not drawn at
    // all: it would come out filled or in the wrong line.
    const char* failed = nullptr;
    // The tests stop at the first failure, so a missing brush hides a missing pen and one message
    // is shown.
    if (!tools.EmptyBrush || !SelectObject(dc, tools.EmptyBrush))
        failed = "BRUSH(2)";
    else if (!tools.BorderPen || !SelectObject(dc, tools.BorderPen))
        failed = "PEN(2)";
    if (failed != nullptr) {
        OptionFailed(owner, failed);
        // The metafile DC is released by closing it, which yields a picture that has to be deleted
        // in turn.
        if (HENHMETAFILE nothing = CloseEnhMetaFile(dc))
            DeleteEnhMetaFile(nothing);
        return nullptr;
    }
    // With a page height of 11000 and top and bottom distances of 500, top is -500 and bottom is
    // 500 - 11000 = -10500.
    const int left = s.BorderLeft, top = -s.BorderTop;
    const int right = style->PageWidth - s.BorderRight, bottom = s.BorderBottom - style->PageHeight;
    bool drawn = false;
    if (s.BorderRounded)
        drawn = RoundRect(dc, left, top, right, bottom, s.RoundWidth, s.RoundHeight);
    // A rounded border that cannot be drawn is reported and replaced by a plain rectangle.
    if (!drawn) {
        if (s.BorderRounded)
            OptionFailed(owner, "BORDER(2)");
        drawn = Rectangle(dc, left, top, right, bottom);
    }
    HENHMETAFILE border = CloseEnhMetaFile(dc);
    // Returning null for an empty picture makes FinishSheet skip the border.
    if (!drawn && border) {
        DeleteEnhMetaFile(border);
        border = nullptr;
    }
    return border;
}

// What drawing a line asks of the job.
enum class LineEnd { Drawn, Stop };

// Lives for the whole job, so the overflow answer and the width warning hold for all its sheets.
struct JobPage {
    // Counts the pages of the text, which form feeds separate. A page that overflows onto a second
    // sheet keeps its number on both.
    int PageNumber = 0;
    int SheetPage = 0; // the page of the open sheet, 0 when none
    // The line on the open sheet, from 0. StartSheet resets it, so it starts over on an overflow
    // sheet.
    int LineIndex = 0;
    // The bottom edge of the current line in device pixels; text is drawn upwards from it.
    int Y = 0;
    int OverflowAnswer = 0; // IDYES or IDNO once asked
    // Set when the user answers No to the overflow question, and cleared at the next form feed.
    bool SkipToNextPage = false;
    bool WidthWarned = false;
};

// Ends the document without setting Cancelled, so the caller must leave the line loop itself.
// After a Cancel that has already aborted the document, only the flags and the dialog are settled.
void AbortJob() {
    CloseAbortDialog();
    if (Job.Device && !Job.Aborted)
        Job.Device->AbortDocument();
    Job.Aborted = true;
}

// Ends the open sheet with its border and logo; false (after message 210)
// when the printer refused.
bool FinishSheet(HWND owner, PrintStyle* style, JobTools& tools) {
    HDC dc = style->Device->Dc();
    if (tools.Border) {
        // Turns the page size back into pixels, which covers the printable area: 4800 pixels at
        // 600 dpi were stored as 8000 thousandths and become 4800 again.
        RECT area{0, 0, ThousandthsToPixels(style->PageWidth, style->DpiX),
                  ThousandthsToPixels(style->PageHeight, style->DpiY)};
        PlayEnhMetaFile(dc, tools.Border, &area);
    }
    // The logo comes after the text and the border, and SRCCOPY replaces what is there, so it
    // covers whatever it overlaps.
    if (tools.LogoDc) {
        const StyleSettings& s = style->Settings;
        StretchBlt(dc, ThousandthsToPixels(s.LogoLeft, style->DpiX),
                   ThousandthsToPixels(s.LogoTop, style->DpiY),
                   ThousandthsToPixels(s.LogoWidth, style->DpiX),
                   ThousandthsToPixels(s.LogoHeight, style->DpiY), tools.LogoDc, 0, 0,
                   tools.LogoWidth, tools.LogoHeight, SRCCOPY);
    }
    const int result = style->Device->EndSheet();
    if (result <= 0) {
        // After a cancel the user knows why the sheet failed, so no message is shown.
        if (!Job.Cancelled)
            ShowMessageNumber(owner, MsgPrintFailed, result, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

// Opens a sheet for the current page and readies it for its first line. On false the sheet may
// already be open; the caller then aborts the whole document.
bool StartSheet(HWND owner, PrintStyle* style, JobTools& tools, JobPage& page) {
    ShowPage(page.PageNumber);
    if (style->Device->StartSheet() <= 0) {
        ShowMessage(owner, MsgPrintFailed, MB_OK | MB_ICONWARNING);
        return false;
    }
    // Page numbers start at 1, so 0 is free to mean that no sheet is open.
    page.SheetPage = page.PageNumber;
    page.LineIndex = 0;
    // Without a laid-out line there is no first position to take, so it is worked out from the top
    // margin and the line height.
    page.Y = style->Settings.LinesPerPage > 0 ? style->LinePositions[0]
                                              : style->TopPixels + style->LineHeight;
    // Asked for after the sheet has started, because the device may give each sheet its own DC.
    // For the same reason the background mode and font are set again on each sheet.
    HDC dc = style->Device->Dc();
    SetBkMode(dc, TRANSPARENT);
    if (!SelectObject(dc, tools.Main)) {
        FontFailed(owner, "CREATE(5)");
        return false;
    }
    return true;
}

// Three or more characters, all of them hyphens: "---" passes, "--" and "--|" do not.
bool IsDashBlock(const ParsedLine& line, int b) {
    if (line.BlockLength[b] < 3)
        return false;
    for (int i = 0; i < line.BlockLength[b]; ++i)
        if (line.Text[line.BlockStart[b] + i] != L'-')
            return false;
    return true;
}

// Places each block on a fixed character grid, picks its font, aligns the measured text in its
// grid cell and then shifts it to respect the right margin and the block before it. Stop means
// that the job has been aborted here; a font failure gives up the rest of the line but lets the
// job go on.
LineEnd DrawLine(HWND owner, PrintStyle* style, JobTools& tools, JobPage& page,
                 const ParsedLine& line) {
    HDC dc = style->Device->Dc();
    const StyleSettings& s = style->Settings;
    const int rightLimit = style->PrintableWidth - style->RightPixels;
    int previousEnd = style->LeftPixels;
    for (int b = 0; b < line.BlockCount; ++b) {
        const int start = line.BlockStart[b], length = line.BlockLength[b];
        // With a character width of 50 and a left margin of 151, a block of 4 characters at column
        // 10 gets the cell from 651 to 851.
        const int x1 = start * style->CharWidth + style->LeftPixels;
        int x2 = x1 + length * style->CharWidth;
        if (x2 > rightLimit && !page.WidthWarned) {
            // Set before the box opens, so the question comes once per job. Any answer but Cancel
            // goes on, and later wide lines print without asking.
            page.WidthWarned = true;
            if (ShowMessage(owner, MsgPrintTooWide, MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) {
                AbortJob();
                return LineEnd::Stop;
            }
        }
        // A row of hyphens becomes a ruled line at half the line height, starting no further left
        // than the end of the block before. Without a dash pen it prints as ordinary text.
        if (tools.DashPen && IsDashBlock(line, b)) {
            HGDIOBJ old = SelectObject(dc, tools.DashPen);
            const int y = page.Y - style->LineHeight / 2;
            MoveToEx(dc, x1 > previousEnd ? x1 : previousEnd, y, nullptr);
            LineTo(dc, x2, y);
            SelectObject(dc, old);
            previousEnd = x2;
            continue;
        }
        // The records count lines and blocks from 1 and include both ends, hence the + 1 below.
        // Where several slots match, the last one wins; with no match the main font is used.
        int slot = -1;
        for (int i = 0; i < ExtraFontSlots; ++i) {
            const ExtraFontRecord& e = style->Extra[i];
            if (s.ExtraLengths[i] == StyleFontSize && tools.Extra[i] &&
                page.LineIndex + 1 >= e.StartLine && page.LineIndex + 1 <= e.FinishLine &&
                b + 1 >= e.BeginBlock && b + 1 <= e.EndBlock)
                slot = i;
        }
        const bool underlined = line.BlockUnderlined[b] != 0;
        HFONT font = slot < 0 ? (underlined ? tools.MainUnderline : tools.Main)
                              : (underlined ? tools.ExtraUnderline[slot] : tools.Extra[slot]);
        // Negative is left, 0 centred, positive right. Blocks in the main font are left-aligned at
        // column 0 and centred in their cell elsewhere.
        const int alignment = slot >= 0 ? style->Extra[slot].Alignment : (start == 0 ? -1 : 0);
        HGDIOBJ earlier = SelectObject(dc, font);
        if (!earlier) {
            FontFailed(owner,
                       slot >= 0 ? (underlined ? "UNDERLINE(3)" : "EXTRA(3)") : "UNDERLINE(2)");
            return LineEnd::Drawn;
        }
        SIZE size{};
        // The cell is only an estimate from the main font's character width, so the real width in
        // the chosen font is measured before aligning.
        if (!GetTextExtentPoint32W(dc, line.Text + start, length, &size)) {
            SelectObject(dc, earlier);
            FontFailed(owner, "SIZE(3)");
            return LineEnd::Drawn;
        }
        int x = x1;
        int rightEnd = x2;
        if (alignment == 0) {
            // In the cell from 651 to 851, text 160 wide starts at 651 + 40 / 2 = 671. Text 240
            // wide starts at 631 and sticks out by 20 on both sides.
            x = x1 + ((x2 - size.cx) - x1) / 2;
            x2 = x + size.cx;
            rightEnd = x + size.cx;
        } else if (alignment > 0) {
            x = x2 - size.cx;
            rightEnd = x + size.cx;
        }
        // A block that would pass the right margin moves left until its measured text ends there.
        if (rightEnd > rightLimit)
            x = style->PrintableWidth - size.cx - style->RightPixels;
        // This comes after the margin test and so outranks it: a crowded line runs past the right
        // margin rather than printing over the block before.
        if (x < previousEnd)
            x = previousEnd;
        // Subtracting the text's own height puts fonts of different sizes on a common bottom edge.
        TextOutW(dc, x, page.Y - size.cy, line.Text + start, length);
        previousEnd = x + size.cx;
        SelectObject(dc, earlier);
    }
    return LineEnd::Drawn;
}

// Makes the fonts, brush and pens of the job; false when the main fonts
// could not be made.
bool ToolsMake(HWND owner, PrintStyle* style, JobTools& tools) {
    LOGFONTA main = style->MainFont;
    // There are 720 tenths of a point to an inch, so sizes are in tenths of a point: 100 at 600
    // dpi gives -83. The minus sign asks for the height of the characters, without internal
    // leading.
    main.lfHeight = -MulDiv(style->Settings.MainSize, style->DpiY, 720);
    tools.Main = CreateFontIndirectA(&main);
    if (!tools.Main) {
        FontFailed(owner, "CREATE(2)");
        return false;
    }
    tools.MainUnderline = UnderlineVariant(style, main);
    if (!tools.MainUnderline) {
        FontFailed(owner, "UNDERLINE(1)");
        return false;
    }
    for (int i = 0; i < ExtraFontSlots; ++i) {
        // The same test marks a slot as used in PrintPageLayout and DrawLine; the three must
        // agree.
        if (style->Settings.ExtraLengths[i] != StyleFontSize)
            continue;
        LOGFONTA extra = style->ExtraFonts[i];
        extra.lfHeight = -MulDiv(style->Extra[i].Size, style->DpiY, 720);
        tools.Extra[i] = CreateFontIndirectA(&extra);
        if (!tools.Extra[i]) {
            FontFailed(owner, "EXTRA(1)");
            // The slot stays null, and DrawLine then prints its blocks in the main font.
            continue;
        }
        tools.ExtraUnderline[i] = UnderlineVariant(style, extra);
        if (!tools.ExtraUnderline[i]) {
            FontFailed(owner, "EXTRA(2)");
            tools.ExtraUnderline[i] = tools.Extra[i];
        }
    }
    tools.EmptyBrush = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    if (!tools.EmptyBrush)
        OptionFailed(owner, "BRUSH(1)");
    // This pen draws on the border's metafile, where its width counts thousandths of an inch. The
    // dash pen draws on the device itself, where one unit is one pixel.
    tools.BorderPen = CreatePen(PS_INSIDEFRAME, style->Settings.BorderWidth, RGB(0, 0, 0));
    if (!tools.BorderPen)
        OptionFailed(owner, "PEN(1)");
    if (style->Settings.DashWidth > 0) {
        tools.DashPen = CreatePen(PS_INSIDEFRAME, style->Settings.DashWidth, RGB(0, 0, 0));
        if (!tools.DashPen)
            OptionFailed(owner, "DASH PEN (1)");
    }
    // A missing brush or pen has been reported by now and costs just the border or the ruled
    // lines, so the job may still run.
    return true;
}

// On any failure LogoDc stays null and the sheets print without a logo. Otherwise the bitmap stays
// selected in a memory DC for the whole job, and FinishSheet copies from it for each sheet.
void LogoMake(HWND owner, PrintStyle* style, JobTools& tools) {
    if (!style->Settings.LogoWanted)
        return;
    HDC dc = style->Device->Dc();
    tools.Logo = LogoLoad(owner, dc, style->Settings, &tools.LogoModule, &tools.LogoWidth,
                          &tools.LogoHeight);
    if (!tools.Logo)
        return;
    tools.LogoDc = CreateCompatibleDC(dc);
    if (tools.LogoDc)
        tools.LogoOld = SelectObject(tools.LogoDc, tools.Logo);
}

// Line i of the text, without its CR LF, at most 2,000 characters.
int LineText(const PrintStyle* style, const int* index, int i, const wchar_t** text) {
    *text = style->Text + index[i];
    int length = ViewLineLength(style->Text, index, i);
    return length > PrintLineMax ? PrintLineMax : length;
}
} // namespace

// MulDiv rounds to the nearest pixel and multiplies in 64 bits: 333 thousandths at 300 dpi are
// 99.9 and become 100.
int ThousandthsToPixels(int thousandths, int dpi) {
    return MulDiv(thousandths, dpi, 1000);
}

// Clears the handles and the stored lengths together, so calling it again does no harm.
void PrinterBlocksFree(HWND, PrintStyle* style) {
    for (HGLOBAL* block : {&style->DevMode, &style->DevNames})
        if (*block) {
            GlobalFree(*block);
            *block = nullptr;
        }
    style->Settings.DevModeLength = 0;
    style->Settings.DevNamesLength = 0;
}

// Takes over the dialog's two blocks and its DC and clears them in the result, so that the caller
// cannot free them a second time. A missing block is reported but does not stop the attempt; -1
// means that no device could be opened.
int PrinterDCCreate(HWND owner, PrintStyle* style, PRINTDLGA* result) {
    style->DevNames = result->hDevNames;
    style->DevMode = result->hDevMode;
    result->hDevNames = nullptr;
    result->hDevMode = nullptr;
    style->Settings.DevNamesLength =
        static_cast<int16_t>(style->DevNames ? GlobalSize(style->DevNames) : 0);
    style->Settings.DevModeLength =
        static_cast<int16_t>(style->DevMode ? GlobalSize(style->DevMode) : 0);
    if (!style->DevNames)
        HostMessageBox(owner, "No device names", PrintRequest, MB_OK | MB_ICONINFORMATION);
    if (!style->DevMode)
        HostMessageBox(owner, "No device mode", PrintRequest, MB_OK | MB_ICONINFORMATION);
    // Cleared right after the delete, so a failed open leaves null instead of a pointer to the old
    // device.
    delete style->Device;
    style->Device = nullptr;
    if (result->hDC) {
        style->Device = PrintDeviceFromDc(result->hDC);
        result->hDC = nullptr;
    } else {
        // Without a DC from the dialog the device is opened from the blocks, which are locked just
        // for that call.
        auto* names =
            style->DevNames ? static_cast<DEVNAMES*>(GlobalLock(style->DevNames)) : nullptr;
        auto* mode = style->DevMode ? static_cast<DEVMODEA*>(GlobalLock(style->DevMode)) : nullptr;
        style->Device = PrintDeviceOpen(names, mode);
        if (names)
            GlobalUnlock(style->DevNames);
        if (mode)
            GlobalUnlock(style->DevMode);
    }
    if (!style->Device) {
        HostMessageBox(owner, "Unable to create printer DC", PrintRequest, MB_OK | MB_ICONWARNING);
        return -1;
    }
    return 0;
}

// Reads the device's resolution and printable size and derives the margins and page sizes from
// them. PrintFontCreate and PrintPageLayout use these results, so this has to run before them.
void PrintMapMode(HWND, PrintStyle* style) {
    if (!style->Device)
        return;
    PrintDevice& device = *style->Device;
    device.PixelMapping();
    style->DpiX = device.Caps(LOGPIXELSX);
    style->DpiY = device.Caps(LOGPIXELSY);
    style->PrintableWidth = device.Caps(HORZRES);
    style->PrintableHeight = device.Caps(VERTRES);
    const StyleSettings& s = style->Settings;
    // Each margin gets one extra pixel: 500 thousandths at 600 dpi give 301.
    style->TopPixels = ThousandthsToPixels(s.TopMargin, style->DpiY) + 1;
    style->BottomPixels = ThousandthsToPixels(s.BottomMargin, style->DpiY) + 1;
    style->LeftPixels = ThousandthsToPixels(s.LeftMargin, style->DpiX) + 1;
    style->RightPixels = ThousandthsToPixels(s.RightMargin, style->DpiX) + 1;
    // The sizes below divide by the resolution, so without one they keep their former values.
    if (style->DpiX <= 0 || style->DpiY <= 0)
        return;
    // Back to thousandths of an inch: 6600 pixels at 600 dpi are 11000.
    style->PageHeight = MulDiv(style->PrintableHeight, 1000, style->DpiY);
    style->PageWidth = MulDiv(style->PrintableWidth, 1000, style->DpiX);
    // The height between the margins: 6600 - 301 - 301 = 5998 pixels, or 9997 thousandths at 600
    // dpi.
    style->PrintHeight =
        MulDiv(style->PrintableHeight - style->TopPixels - style->BottomPixels, 1000, style->DpiY);
    style->PrintWidth =
        MulDiv(style->PrintableWidth - style->RightPixels - style->LeftPixels, 1000, style->DpiX);
}

// Makes the main font just long enough to measure it; ToolsMake creates the one that prints. Needs
// DpiY from PrintMapMode and sets the line height and character width that the page layout divides
// by.
void PrintFontCreate(HWND owner, PrintStyle* style) {
    if (!style->Device)
        return;
    HDC dc = style->Device->Dc();
    LOGFONTA font = style->MainFont;
    font.lfHeight = -MulDiv(style->Settings.MainSize, style->DpiY, 720);
    HFONT made = CreateFontIndirectA(&font);
    if (!made) {
        FontFailed(owner, "CREATE(1)");
        return;
    }
    HGDIOBJ old = SelectObject(dc, made);
    if (!old) {
        FontFailed(owner, "SELECT");
        DeleteObject(made);
        return;
    }
    // The face GDI really selected, which can differ from the one asked for.
    GetTextFaceA(dc, sizeof style->MainFaceName, style->MainFaceName);
    TEXTMETRICA metrics{};
    if (!GetTextMetricsA(dc, &metrics))
        FontFailed(owner, "SIZE(1)");
    SIZE digits{};
    if (!GetTextExtentPoint32A(dc, "0123456789", 10, &digits)) {
        FontFailed(owner, "SIZE(2)");
        digits.cx = 0;
    }
    // Spacing is in thousandths, with 1000 as single: a font height of 100 at 1200 gives lines of
    // 120 pixels.
    style->LineHeight =
        MulDiv(metrics.tmHeight + metrics.tmExternalLeading, style->Settings.LineSpacing, 1000);
    // Takes the wider of the average digit and the font's average character. Ten digits measuring
    // 500 give 50, which wins over an average of 46.
    const int width =
        digits.cx / 10 > metrics.tmAveCharWidth ? digits.cx / 10 : metrics.tmAveCharWidth;
    style->CharWidth = MulDiv(width, style->Settings.CharSpacing, 1000);
    // The font must leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(made);
}

// Works out the characters per line and the bottom edge of each line on the sheet. With 4800
// pixels across, margins of 301 and characters 50 wide, 4198 / 50 gives 83 characters.
void PrintPageLayout(HWND, PrintStyle* style) {
    StyleSettings& s = style->Settings;
    if (style->CharWidth > 0)
        s.CharsPerLine = static_cast<int16_t>(
            (style->PrintableWidth - style->RightPixels - style->LeftPixels) / style->CharWidth);
    // The top margin starts the page and is taken off the limit as well.
    const int limit = style->PrintableHeight - style->BottomPixels - style->TopPixels;
    int y = style->TopPixels, lines = 0;
    // With a top margin of 301, a limit of 5998 and lines of 100, the positions run 401, 501 and
    // so on to 5901, which makes 56 lines.
    for (int line = 1; line <= PageLinesMax; ++line) {
        int height = style->LineHeight;
        for (int i = 0; i < ExtraFontSlots; ++i) {
            const ExtraFontRecord& e = style->Extra[i];
            // An extra font taller than the normal line stretches the lines of its range; the
            // tallest one decides.
            if (s.ExtraLengths[i] == StyleFontSize && line >= e.StartLine && line <= e.FinishLine &&
                e.LineHeight > height)
                height = e.LineHeight;
        }
        y += height;
        if (y > limit)
            break;
        style->LinePositions[lines++] = y;
    }
    s.LinesPerPage = static_cast<int16_t>(lines);
}

// Cuts a line into blocks. Two blanks end a block, a single blank stays inside, and '|', '%' or a
// change of underlining starts a new one: "ab cd  ef" gives a block of 5 at column 0 and one of 2
// at column 7. What follows a CR is not printed but marks underlining with '_'.
void PrintLineSplit(HWND, PrintStyle*, ParsedLine* parsed, const wchar_t* line, int length) {
    if (length > PrintLineMax)
        length = PrintLineMax;
    int printed = length;
    const wchar_t* over = nullptr;
    int overLength = 0;
    // The first CR splits the text from its underline row. With "Total" before it and "__" after
    // it, "To" becomes an underlined block and "tal" a plain one.
    for (int i = 0; i < length; ++i)
        if (line[i] == 13) {
            printed = i;
            over = line + i + 1;
            overLength = length - i - 1;
            break;
        }
    // An underline row shorter than the text leaves the remaining characters plain.
    auto underlinedAt = [&](int i) { return over && i < overLength && over[i] == L'_'; };
    parsed->BlockCount = 0;
    std::memcpy(parsed->Text, line, sizeof(wchar_t) * static_cast<size_t>(printed));
    parsed->Text[printed] = L'\0';
    int current = -1; // the block being built, -1 outside
    auto full = [&] { return parsed->BlockCount == PrintBlocksMax; };
    // The length is counted from the block's start to i, so blanks passed over in between are
    // taken in.
    auto extend = [&](int i) {
        parsed->BlockLength[current] = i - parsed->BlockStart[current] + 1;
    };
    auto open = [&](int i) {
        if (full()) {
            // Past 80 blocks the rest of the line joins the last block.
            current = PrintBlocksMax - 1;
            extend(i);
            return;
        }
        current = parsed->BlockCount++;
        parsed->BlockStart[current] = i;
        parsed->BlockLength[current] = 1;
        parsed->BlockUnderlined[current] = underlinedAt(i) ? 1 : 0;
    };
    for (int i = 0; i < printed; ++i) {
        const wchar_t c = line[i];
        if (current < 0) {
            if (c != L' ')
                open(i);
        } else if (full() && current == PrintBlocksMax - 1) {
            // Once the last block is open nothing splits it any more. Growing at non-blank
            // characters alone keeps trailing blanks out of it.
            if (c != L' ')
                extend(i);
        } else if (c == L'|' || c == L'%') {
            // The separator itself becomes the first character of the new block: "a|b" gives "a"
            // and "|b".
            open(i);
        } else if (c == L' ' && i + 1 < printed && line[i + 1] == L' ') {
            current = -1;
        } else if (over && underlinedAt(i) != (parsed->BlockUnderlined[current] != 0)) {
            open(i);
        } else {
            extend(i);
        }
    }
    // Underscores under an underline become blanks: the underline draws them.
    for (int i = 0; i < printed; ++i)
        if (line[i] == L'_' && underlinedAt(i))
            parsed->Text[i] = L' ';
}

// Prepares a job: reads the style or lets the user set one, runs the print dialog, opens the
// device and measures the page. 0 means that PrintTextFile can follow; 1 means that the user gave
// up or a step failed.
int PrintSetupBox(HWND owner, HGLOBAL block, char* stylePath) {
    int chars = 0, lines = 0;
    int read = ReadPrintStyle(owner, block, stylePath, &chars, &lines);
    // A named style that cannot be read is dropped, and the reading is tried once more without the
    // name.
    if (read != 0 && stylePath[0]) {
        stylePath[0] = '\0';
        read = ReadPrintStyle(owner, block, stylePath, &chars, &lines);
    }
    auto* style = static_cast<PrintStyle*>(GlobalLock(block));
    if (!style)
        return 1;
    if (read != 0) {
        // Without a readable style the user sets one in the box; both a printer and a main font
        // must have been chosen there to go on.
        StyleBoxRun(owner, style);
        if (!style->PrinterChosen || !style->MainFontChosen) {
            PrinterBlocksFree(owner, style);
            GlobalUnlock(block);
            return 1;
        }
    }
    PRINTDLGA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.hDevMode = style->DevMode;
    dialog.hDevNames = style->DevNames;
    dialog.Flags = PD_RETURNDC | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
    dialog.nFromPage = 1;
    dialog.nToPage = 9999;
    dialog.nMinPage = 1;
    dialog.nMaxPage = 9999;
    dialog.nCopies = 1;
    dialog.hInstance = PrintModuleInstance();
    style->DevMode = nullptr; // the dialog owns the blocks now
    style->DevNames = nullptr;
    DWORD error = 0;
    BOOL chosen = RunPrintDialog(&dialog, &error);
    // An error of 0 means the user cancelled, so the second attempt is made just for real errors,
    // and just when there were saved blocks to blame.
    if (!chosen && error != 0 && (dialog.hDevMode || dialog.hDevNames)) {
        // Blocks saved for another system's printer: offer the default one.
        for (HGLOBAL* b : {&dialog.hDevMode, &dialog.hDevNames})
            if (*b) {
                GlobalFree(*b);
                *b = nullptr;
            }
        chosen = RunPrintDialog(&dialog, &error);
    }
    if (!chosen) {
        for (HGLOBAL* b : {&dialog.hDevMode, &dialog.hDevNames})
            if (*b)
                GlobalFree(*b);
        // The style's handles were handed to the dialog and are null by now, so this merely resets
        // the stored lengths.
        PrinterBlocksFree(owner, style);
        if (error != 0) {
            HostMessageBox(owner, "Printer selection error", HexErrorText(error).c_str(),
                           MB_OK | MB_ICONWARNING);
        }
        GlobalUnlock(block);
        return 1;
    }
    // Replaces a device that was opened earlier, for example by PrinterDCCreate.
    delete style->Device;
    style->Device = nullptr;
    if (dialog.hDC) {
        style->Device = PrintDeviceFromDc(dialog.hDC);
    } else {
        auto* names =
            dialog.hDevNames ? static_cast<DEVNAMES*>(GlobalLock(dialog.hDevNames)) : nullptr;
        auto* mode =
            dialog.hDevMode ? static_cast<DEVMODEA*>(GlobalLock(dialog.hDevMode)) : nullptr;
        style->Device = PrintDeviceOpen(names, mode);
        if (names)
            GlobalUnlock(dialog.hDevNames);
        if (mode)
            GlobalUnlock(dialog.hDevMode);
    }
    // The blocks are needed no longer once the device is open. The style keeps neither them nor
    // their lengths.
    for (HGLOBAL* b : {&dialog.hDevMode, &dialog.hDevNames})
        if (*b)
            GlobalFree(*b);
    style->Settings.DevModeLength = 0;
    style->Settings.DevNamesLength = 0;
    if (!style->Device) {
        HostMessageBox(owner, "Unable to create printer DC", PrintRequest, MB_OK | MB_ICONWARNING);
        GlobalUnlock(block);
        return 1;
    }
    style->FromPage = 1;
    style->ToPage = 9999;
    // The dialog sets this flag when the user picked a page range; otherwise 1 to 9999 stands for
    // the whole text.
    if (dialog.Flags & PD_PAGENUMS) {
        style->FromPage = dialog.nFromPage;
        style->ToPage = dialog.nToPage;
    }
    // The order matters: the font is sized with the resolution found first, and the layout needs
    // both the margins and the font's measures.
    PrintMapMode(owner, style);
    PrintFontCreate(owner, style);
    PrintPageLayout(owner, style);
    GlobalUnlock(block);
    return 0;
}

// Prints the style's file on the device that PrintSetupBox opened. Non-zero means that the job
// never began printing; once the document has started the result is 0, even when the user
// cancelled or the printer failed.
int PrintTextFile(HWND owner, HGLOBAL block) {
    // One job at a time: a job's state and abort dialog belong to it alone.
    if (Job.Device != nullptr) {
        MessageBeep(MB_ICONWARNING);
        return 1;
    }
    auto* style = static_cast<PrintStyle*>(GlobalLock(block));
    if (!style)
        return 1;
    // The local holders below release in reverse order on every return. This one is declared first
    // and so runs last, as the line index holder still reaches into the locked style.
    struct Unlock {
        HGLOBAL Block;
        ~Unlock() { GlobalUnlock(Block); }
    } unlock{block};
    char* raw = nullptr;
    int found = 0;
    const int length =
        ReadWholeFileMB(owner, style->FilePath, INVALID_HANDLE_VALUE, 2, &raw, &found);
    if (length < 0) {
        ShowMessageText(owner, MsgViewFileEmpty, style->FilePath, MB_OK | MB_ICONWARNING);
        return 1;
    }
    struct Text {
        char* Data;
        ~Text() { FreeWholeFile(&Data); }
    } text{raw};
    if (length == 0) {
        ShowMessageText(owner, MsgFileCompletelyEmpty, style->FilePath, MB_OK | MB_ICONWARNING);
        return 1;
    }
    const wchar_t* all = reinterpret_cast<const wchar_t*>(raw);
    style->Text = all;
    style->TextLength = length;
    int firstLine = 0;
    // Both conditions must hold: in a text of 260 or less such a first line is printed like any
    // other.
    if (length > 260 && std::wcsncmp(all, L"PRS=", 4) == 0)
        firstLine = 1; // the line names a print style; it is not printed
    const int built = ViewLineIndexBuild(all, length, &style->LineIndex, &style->IndexCapacity,
                                         &style->LineCount);
    struct Index {
        HGLOBAL* Block;
        ~Index() {
            if (*Block)
                GlobalFree(*Block);
            *Block = nullptr;
        }
    } indexHold{&style->LineIndex};
    if (built == -2) {
        ShowMessageText(owner, MsgOutOfMemory, "View line list", MB_OK | MB_ICONWARNING);
        return -1;
    }
    // Unlike -2 this is only a warning: the job goes on with the lines counted so far.
    if (built == -1)
        ShowMessageText(owner, MsgOutOfMemory, "Print line list", MB_OK | MB_ICONWARNING);
    HGLOBAL parsedBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(ParsedLine));
    auto* parsed = parsedBlock ? static_cast<ParsedLine*>(GlobalLock(parsedBlock)) : nullptr;
    struct Parsed {
        HGLOBAL Block;
        ~Parsed() {
            if (Block) {
                GlobalUnlock(Block);
                GlobalFree(Block);
            }
        }
    } parsedHold{parsedBlock};
    if (!parsed) {
        ShowMessage(owner, MsgOutOfMemory, MB_OK | MB_ICONWARNING);
        return 1;
    }
    if (!style->Device)
        return 1;
    // Made before the document starts, so a missing main font ends the attempt with nothing to
    // abort.
    JobTools tools;
    if (!ToolsMake(owner, style, tools))
        return 1;
    PrintDevice& device = *style->Device;
    // Clears the flags of the job before. The device is set ahead of StartDocument, which also
    // shuts out a second job from here on.
    Job = JobState{};
    Job.Device = &device;
    if (device.StartDocument(style->FilePath) <= 0) {
        ShowMessageText(owner, MsgPrintFailed, "START DOC", MB_OK | MB_ICONWARNING);
        // Without this the next print would be refused as a second job.
        Job.Device = nullptr;
        return 1;
    }
    HDC dc = device.Dc();
    SetBkMode(dc, TRANSPARENT);
    if (!SelectObject(dc, tools.Main))
        FontFailed(owner, "CREATE(4)");
    LogoMake(owner, style, tools);
    if (style->Settings.BorderWanted)
        tools.Border = BorderRecord(owner, style, tools);
    // If this fails the job can still be cancelled, because the line loop pumps the dialog itself.
    if (device.SetAbort(PrintAbortProc) <= 0)
        OptionFailed(owner, "CANCEL PROC(2)");
    // Modeless, so the loop below keeps running while it is open. When no module instance is set,
    // the template comes from the program's own module.
    Job.Dialog = CreateDialogParamA(
        PrintModuleInstance() ? PrintModuleInstance() : GetModuleHandleA(nullptr), "ABORTDLG",
        owner, AbortDlgProc, reinterpret_cast<LPARAM>(style->FilePath));
    if (!Job.Dialog) {
        OptionFailed(owner, "CANCEL(2)");
    } else {
        SetWindowPos(Job.Dialog, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        SetFocus(Job.Dialog);
    }

    // Null without a line list, in which case the loop draws nothing.
    const int* index = static_cast<const int*>(GlobalLock(style->LineIndex));
    JobPage page;
    bool stopped = false;
    int skippedShown = 0; // the last passed-over page shown
    // This limit leaves out the top margin that the layout also subtracted, so a page can hold
    // more lines than LinesPerPage. With a height of 6600 and margins of 301 it is 6299: after
    // 5901 the lines at 6001, 6101 and 6201 still fit, and 6301 overflows.
    const int bottomLimit = style->PrintableHeight - style->BottomPixels;
    for (int i = firstLine; index && i < style->LineCount && !stopped; ++i) {
        const wchar_t* line = nullptr;
        int n = LineText(style, index, i, &line);
        // A page starts at the first line and at each line that begins with a form feed. A form
        // feed on the first line itself counts once, so no empty page comes out; it is stripped
        // before printing.
        if (i == firstLine || (n > 0 && line[0] == 12)) {
            ++page.PageNumber;
            page.SkipToNextPage = false;
            if (n > 0 && line[0] == 12) {
                ++line;
                --n;
            }
        }
        PumpAbortDialog();
        if (Job.Cancelled)
            break; // the user's Cancel: nothing more is drawn
        if (page.PageNumber < style->FromPage) {
            // Pages before the range are still counted, line by line, but the dialog is updated
            // once per page.
            if (skippedShown != page.PageNumber)
                ShowPage(page.PageNumber);
            skippedShown = page.PageNumber;
            continue;
        }
        // Leaves `stopped` false, so the last sheet is finished and the document ends normally.
        if (page.PageNumber > style->ToPage)
            break;
        bool newSheet = page.SheetPage != page.PageNumber;
        if (!newSheet) {
            if (page.SkipToNextPage)
                continue;
            ++page.LineIndex;
            // Beyond the laid-out lines there is no stored position, so each further line steps
            // down by the plain line height.
            page.Y = page.LineIndex < style->Settings.LinesPerPage
                         ? style->LinePositions[page.LineIndex]
                         : page.Y + style->LineHeight;
            if (page.Y > bottomLimit) {
                if (page.OverflowAnswer == 0)
                    page.OverflowAnswer = ShowMessage(owner, MsgPrintOverflowPage,
                                                      MB_YESNOCANCEL | MB_ICONINFORMATION);
                if (page.OverflowAnswer == IDYES) {
                    // The line that did not fit becomes the first of a new sheet, under the same
                    // page number.
                    newSheet = true;
                } else if (page.OverflowAnswer == IDNO) {
                    page.SkipToNextPage = true;
                    continue;
                } else {
                    AbortJob();
                    stopped = true;
                    break;
                }
            }
        }
        if (newSheet) {
            // A sheet the printer will not end or start, or whose font
            // cannot be selected, stops the job: the document goes too.
            if (page.SheetPage != 0 && !FinishSheet(owner, style, tools)) {
                page.SheetPage = 0;
                AbortJob();
                stopped = true;
                break;
            }
            // No sheet is open between the two calls, and this stays true if the next one fails to
            // start.
            page.SheetPage = 0;
            if (!StartSheet(owner, style, tools, page)) {
                AbortJob();
                stopped = true;
                break;
            }
        }
        PrintLineSplit(owner, style, parsed, line, n);
        if (DrawLine(owner, style, tools, page, *parsed) == LineEnd::Stop) {
            // DrawLine has aborted the document already, so no sheet is left to finish.
            page.SheetPage = 0;
            stopped = true;
        }
    }
    if (style->LineIndex)
        GlobalUnlock(style->LineIndex);
    if (!stopped && !Job.Cancelled) {
        // When no page fell within the range no sheet was opened, and the document ends without
        // one.
        if (page.SheetPage != 0)
            FinishSheet(owner, style, tools);
        device.EndDocument();
    } else if (!Job.Aborted) {
        // Cancelled by the user or the spooler, or stopped at a line: the
        // document never stays open.
        device.AbortDocument();
    }
    // The dialog goes first, while Job still holds its handle. The reset then clears Device, which
    // allows the next job.
    CloseAbortDialog();
    Job = JobState{};
    // The text is freed when this function returns, so the style must not keep pointing at it.
    style->Text = nullptr;
    return 0;
}

namespace {
void PrintChosenFile(HWND owner, HGLOBAL block) {
    char stylePath[StylePathSize] = "";
    if (PrintSetupBox(owner, block, stylePath) == 0)
        PrintTextFile(owner, block);
}
} // namespace

// Owns the style block for one print: creates it, enters the path, runs the set-up and the job,
// and frees it whatever they returned.
void PrintFromView(HWND owner, const char* helpFilePath, const char* styleFolder,
                   const char* projectFolder, const char* path) {
    HGLOBAL block = PrintStyleNew(owner, helpFilePath, styleFolder, projectFolder);
    if (!block)
        return;
    if (auto* style = static_cast<PrintStyle*>(GlobalLock(block))) {
        lstrcpynA(style->FilePath, path, StylePathSize);
        const char* slash = std::strrchr(path, '\\');
        // A path without a backslash serves as its own title.
        lstrcpynA(style->FileTitle, slash ? slash + 1 : path, StylePathSize);
        // Unlocked first, because the set-up and the job take the handle and lock it themselves.
        GlobalUnlock(block);
    }
    PrintChosenFile(owner, block);
    PrintStyleFree(&block);
}

void SelectFileToPrint(HWND owner, const char* helpFilePath, const char* styleFolder,
                       const char* projectFolder) {
    HGLOBAL block = PrintStyleNew(owner, helpFilePath, styleFolder, projectFolder);
    if (!block)
        return;
    bool chosen = false;
    if (auto* style = static_cast<PrintStyle*>(GlobalLock(block))) {
        OPENFILENAMEA dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = ViewFileFilters;
        dialog.nFilterIndex = 1;
        // The dialog writes the path and title straight into the style, so the block has to stay
        // locked until it returns.
        dialog.lpstrFile = style->FilePath;
        dialog.nMaxFile = StylePathSize;
        dialog.lpstrFileTitle = style->FileTitle;
        dialog.nMaxFileTitle = StylePathSize;
        dialog.lpstrInitialDir = style->ProjectFolder;
        dialog.lpstrTitle = "Select file to print";
        // OFN_NOCHANGEDIR keeps the program's current directory as it was, wherever the user
        // browses.
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
        DWORD error = 0;
        chosen = RunFileDialog(&dialog, false, &error) != FALSE;
        // An error of 0 means that the user cancelled, which needs no message.
        if (!chosen && error != 0)
            ShowMessageText(owner, MsgFileNotOpenedShort, HexErrorText(error).c_str(),
                            MB_OK | MB_ICONWARNING);
        GlobalUnlock(block);
    }
    if (chosen)
        PrintChosenFile(owner, block);
    PrintStyleFree(&block);
}
