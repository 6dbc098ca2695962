/*
 * Puts printing behind one device interface with two implementations: one passes each call on to a
 * GDI printer DC, the other records sheets as enhanced metafiles and can render them as bitmaps.
 * Opening a device and running the print dialog go through two replaceable function pointers
 * shared by the whole program. A recorded job runs StartDocument, then StartSheet, drawing on Dc()
 * and EndSheet for each sheet, then EndDocument.
 */
#include "view/PrintDevice.h"

#include <cstring>

namespace {
// A printer DC from the print dialog or CreateDC.
class SystemPrinter : public PrintDevice {
  public:
    // Takes over the DC: the destructor deletes it, so the caller must not.
    explicit SystemPrinter(HDC dc) : dc_(dc) {}
    ~SystemPrinter() override { DeleteDC(dc_); }
    HDC Dc() override { return dc_; }
    int Caps(int index) override { return GetDeviceCaps(dc_, index); }
    void PixelMapping() override { SetMapMode(dc_, MM_TEXT); }
    int StartDocument(const char* name) override {
        DOCINFOA info{};
        info.cbSize = sizeof info;
        info.lpszDocName = name;
        return StartDocA(dc_, &info);
    }
    int StartSheet() override { return StartPage(dc_); }
    int EndSheet() override { return EndPage(dc_); }
    int EndDocument() override { return EndDoc(dc_); }
    int AbortDocument() override { return AbortDoc(dc_); }
    int SetAbort(ABORTPROC procedure) override { return SetAbortProc(dc_, procedure); }

  private:
    HDC dc_;
};

PrintDevice* SystemOpen(const DEVNAMES* names, const DEVMODEA* mode) {
    if (!names)
        return nullptr;
    // The offsets in DEVNAMES count characters from the start of the structure, which are bytes in
    // the ANSI form used here.
    const char* base = reinterpret_cast<const char*>(names);
    HDC dc = CreateDCA(base + names->wDriverOffset, base + names->wDeviceOffset,
                       base + names->wOutputOffset, mode);
    return dc ? new SystemPrinter(dc) : nullptr;
}

BOOL SystemDialog(PRINTDLGA* dialog, DWORD* extendedError) {
    // The extended error has to be read before another common dialog call replaces it. A cancelled
    // dialog returns FALSE with error 0, which tells it apart from a failure.
    const BOOL ok = PrintDlgA(dialog);
    *extendedError = ok ? 0 : CommDlgExtendedError();
    return ok;
}

// Neither pointer is ever null, because the setters put the system function back when given null;
// the calls through them need no test.
PrintDeviceOpener Opener = SystemOpen;
PrintDialogRunner DialogRunner = SystemDialog;
} // namespace

PrintDevice* PrintDeviceFromDc(HDC dc) {
    return dc ? new SystemPrinter(dc) : nullptr;
}

void SetPrintDeviceOpener(PrintDeviceOpener opener) {
    Opener = opener ? opener : SystemOpen;
}

PrintDevice* PrintDeviceOpen(const DEVNAMES* names, const DEVMODEA* mode) {
    return Opener(names, mode);
}

void SetPrintDialogRunner(PrintDialogRunner runner) {
    DialogRunner = runner ? runner : SystemDialog;
}

BOOL RunPrintDialog(PRINTDLGA* dialog, DWORD* extendedError) {
    return DialogRunner(dialog, extendedError);
}

RecordingPrinter::RecordingPrinter(const PrintMetrics& metrics, bool keepSheets)
    : metrics_(metrics), keepSheets_(keepSheets), measure_(CreateCompatibleDC(nullptr)) {}

RecordingPrinter::~RecordingPrinter() {
    // An open metafile must be closed first, since closing it yields the handle that can be
    // deleted.
    if (sheet_)
        DeleteEnhMetaFile(CloseEnhMetaFile(sheet_));
    for (HENHMETAFILE sheet : sheets_)
        DeleteEnhMetaFile(sheet);
    DeleteDC(measure_);
}

HDC RecordingPrinter::Dc() {
    // The DC changes when a sheet starts or ends, so callers must ask again and select their fonts
    // and modes anew. Between sheets the memory DC serves for measuring.
    return sheet_ ? sheet_ : measure_;
}

int RecordingPrinter::Caps(int index) {
    switch (index) {
    case LOGPIXELSX:
        return metrics_.DpiX;
    case LOGPIXELSY:
        return metrics_.DpiY;
    case HORZRES:
        return metrics_.PrintableWidth;
    case VERTRES:
        return metrics_.PrintableHeight;
    default:
        return GetDeviceCaps(measure_, index);
    }
}

int RecordingPrinter::StartDocument(const char* name) {
    lstrcpynA(name_, name ? name : "", sizeof name_);
    started_ = 1;
    startedSheets_ = 0;
    return 1;
}

int RecordingPrinter::StartSheet() {
    if (!started_ || sheet_ || aborted_)
        return -1;
    // Counts from 1 and includes refused attempts: with failStart_ at 3, the third start fails.
    if (++startedSheets_ == failStart_)
        return -1;
    // The sheet's units are the device's pixels: the frame is the paper in
    // the reference DC's own pixel size, so playback keeps the proportions.
    HDC screen = GetDC(nullptr);
    // The frame is in 0.01 mm, hence the factor 100. On a screen 500 mm and 2000 pixels wide, 2400
    // printable pixels give 2400 * 50000 / 2000 = 60000, or 600 mm.
    RECT frame{0, 0,
               MulDiv(metrics_.PrintableWidth, GetDeviceCaps(screen, HORZSIZE) * 100,
                      GetDeviceCaps(screen, HORZRES)),
               MulDiv(metrics_.PrintableHeight, GetDeviceCaps(screen, VERTSIZE) * 100,
                      GetDeviceCaps(screen, VERTRES))};
    sheet_ = CreateEnhMetaFileA(screen, nullptr, &frame, nullptr);
    ReleaseDC(nullptr, screen);
    return sheet_ ? 1 : -1;
}

int RecordingPrinter::EndSheet() {
    if (!sheet_)
        return -1;
    HENHMETAFILE done = CloseEnhMetaFile(sheet_);
    sheet_ = nullptr;
    // Worked out before the test below, so an abort made inside the procedure is already seen in
    // aborted_. It receives the measuring DC because the sheet's DC ended with its metafile.
    const bool refused = startedSheets_ == reportSheet_ && abort_ != nullptr &&
                         !abort_(measure_, reportCode_);
    if (startedSheets_ == failEnd_ || aborted_ || refused) {
        DeleteEnhMetaFile(done);
        return -1;
    }
    ++ended_;
    if (keepSheets_)
        sheets_.push_back(done);
    else
        DeleteEnhMetaFile(done);
    return 1;
}

int RecordingPrinter::EndDocument() {
    if (!started_ || aborted_)
        return -1;
    documentEnded_ = true;
    return 1;
}

int RecordingPrinter::AbortDocument() {
    if (sheet_) {
        DeleteEnhMetaFile(CloseEnhMetaFile(sheet_));
        sheet_ = nullptr;
    }
    aborted_ = true;
    return 1;
}

int RecordingPrinter::SetAbort(ABORTPROC procedure) {
    abort_ = procedure;
    return 1;
}

HBITMAP RecordingPrinter::Render(int sheet, int scale) const {
    // Sheets count from 0 here, and just the kept ones can be rendered. The caller owns the bitmap
    // returned.
    if (sheet < 0 || sheet >= static_cast<int>(sheets_.size()) || scale < 1)
        return nullptr;
    const int width = metrics_.PrintableWidth / scale, height = metrics_.PrintableHeight / scale;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!bitmap) {
        DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, width, height};
    // The metafile holds just what was drawn, and a new DIB section is all zero, which is black;
    // without this fill the paper would not be white.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    PlayEnhMetaFile(dc, sheets_[static_cast<size_t>(sheet)], &all);
    // The bitmap must leave the DC before the caller can select it elsewhere or delete it.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}
