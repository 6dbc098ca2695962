// The print device layer: printing measures and draws on the device's DC
// and drives the document through it.  The real side is a printer DC from
// the print dialog or from the printer's names and settings; the recording
// side takes given paper metrics and keeps each sheet as an enhanced
// metafile, so that tests and benchmarks print without a printer.  The
// print dialogs run through a runner that tests replace.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <vector>

class PrintDevice {
  public:
    virtual ~PrintDevice() = default;
    // The DC to measure and draw on: the open sheet's while one is open.
    virtual HDC Dc() = 0;
    // GetDeviceCaps of the device (LOGPIXELSX/Y, HORZRES, VERTRES).
    virtual int Caps(int index) = 0;
    // One logical unit becomes one device pixel.
    virtual void PixelMapping() = 0;
    // Results as the system's document calls give them: above 0 succeeded.
    virtual int StartDocument(const char* name) = 0;
    virtual int StartSheet() = 0;
    virtual int EndSheet() = 0;
    virtual int EndDocument() = 0;
    virtual int AbortDocument() = 0;
    virtual int SetAbort(ABORTPROC procedure) = 0;
};

// A printer DC the layer owns from now on (deleted with the device).
PrintDevice* PrintDeviceFromDc(HDC dc);

// Opens the printer that the names and settings blocks describe.  Tests put
// their own opener in place (null restores the system's CreateDC).
using PrintDeviceOpener = PrintDevice* (*)(const DEVNAMES* names, const DEVMODEA* mode);
void SetPrintDeviceOpener(PrintDeviceOpener opener);
PrintDevice* PrintDeviceOpen(const DEVNAMES* names, const DEVMODEA* mode);

// The system's print dialog (and its set-up form).  TRUE when the user
// chose; otherwise the extended error (0 when cancelled).  A runner may
// leave hDC null: the device is then opened from the returned blocks.
using PrintDialogRunner = BOOL (*)(PRINTDLGA* dialog, DWORD* extendedError);
void SetPrintDialogRunner(PrintDialogRunner runner); // null: the system's dialog
BOOL RunPrintDialog(PRINTDLGA* dialog, DWORD* extendedError);

// Paper of a recording device.
struct PrintMetrics {
    int DpiX;
    int DpiY;
    int PrintableWidth;  // pixels
    int PrintableHeight; // pixels
};

// The recording side.  Each sheet is recorded into an enhanced metafile
// whose units are the device's pixels.  Sheets are kept unless told not to
// (a long job then costs no memory per page).
class RecordingPrinter : public PrintDevice {
  public:
    RecordingPrinter(const PrintMetrics& metrics, bool keepSheets = true);
    ~RecordingPrinter() override;
    HDC Dc() override;
    int Caps(int index) override;
    void PixelMapping() override {}
    int StartDocument(const char* name) override;
    int StartSheet() override;
    int EndSheet() override;
    int EndDocument() override;
    int AbortDocument() override;
    int SetAbort(ABORTPROC procedure) override;

    // Makes the next StartSheet (counted from 1 in this document) or
    // EndSheet fail, as a spooler out of room would.
    void FailSheetStart(int sheet) { failStart_ = sheet; }
    void FailSheetEnd(int sheet) { failEnd_ = sheet; }
    // Makes the spooler report `code` to the abort procedure when sheet n
    // ends (SP_OUTOFDISK for a full disk); the sheet fails when the
    // procedure says to stop.
    void ReportAtSheetEnd(int sheet, int code) {
        reportSheet_ = sheet;
        reportCode_ = code;
    }

    const PrintMetrics& Metrics() const { return metrics_; }
    const std::vector<HENHMETAFILE>& Sheets() const { return sheets_; }
    int SheetsEnded() const { return ended_; }
    bool DocumentStarted() const { return started_; }
    bool DocumentEnded() const { return documentEnded_; }
    bool DocumentAborted() const { return aborted_; }
    const char* DocumentName() const { return name_; }
    // Renders sheet n (from 0) into a 24-bit bitmap `scale` times smaller
    // than the paper; white paper.  Null when there is no such sheet.
    HBITMAP Render(int sheet, int scale) const;

  private:
    PrintMetrics metrics_;
    bool keepSheets_;
    HDC measure_ = nullptr;
    HDC sheet_ = nullptr;
    std::vector<HENHMETAFILE> sheets_;
    int started_ = 0, ended_ = 0, failStart_ = 0, failEnd_ = 0, startedSheets_ = 0;
    int reportSheet_ = 0, reportCode_ = 0;
    ABORTPROC abort_ = nullptr;
    bool documentEnded_ = false, aborted_ = false;
    char name_[261] = "";
};
