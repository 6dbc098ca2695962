// Print styles: the record that printing and the style dialogs share, and
// the print style file (".prs") that keeps a style for later jobs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class PrintDevice;

constexpr int StyleSettingsSize = 374;
constexpr int StyleFontSize = 60; // a LOGFONTA
constexpr int ExtraFontSlots = 10;
constexpr int PageLinesMax = 200;
constexpr int StylePathSize = 260;

#pragma pack(push, 1)
// The settings block of the file, exactly as stored (version "A4    ").
struct StyleSettings {
    int16_t CharsPerLine; // as laid out when the style was last set up
    int16_t LinesPerPage;
    int16_t TopMargin; // margins and border distances in 0.001 inch
    int16_t BottomMargin;
    int16_t LeftMargin;
    int16_t RightMargin;
    int16_t BorderWanted;
    int16_t BorderRounded;
    int16_t BorderWidth;
    int16_t BorderTop;
    int16_t BorderBottom;
    int16_t BorderLeft;
    int16_t BorderRight;
    int16_t RoundWidth;
    int16_t RoundHeight;
    int16_t DashWidth; // printer pixels; 0 prints lines of dashes as text
    int16_t UnderlineFont;
    int16_t UnderlineBold;
    int16_t UnderlineItalic;
    int16_t LogoWanted;
    int16_t LogoLeft;
    int16_t LogoTop;
    int16_t LogoWidth;
    int16_t LogoHeight;
    int16_t MainSize; // tenths of a point
    char Reserved50[2];
    int16_t DevModeLength;
    int16_t DevNamesLength;
    int16_t MainFontLength;
    char LogoFile[260];
    char LogoName[31];
    char Reserved349;
    int16_t LineSpacing; // x 1000
    int16_t ExtraLengths[ExtraFontSlots];
    int16_t CharSpacing; // x 1000
};
static_assert(sizeof(StyleSettings) == StyleSettingsSize, "the settings block is 374 bytes");
static_assert(offsetof(StyleSettings, DevModeLength) == 52 &&
                  offsetof(StyleSettings, LogoFile) == 58 &&
                  offsetof(StyleSettings, LineSpacing) == 350 &&
                  offsetof(StyleSettings, CharSpacing) == 372,
              "settings offsets as stored");

// One extra font slot as stored (16 bytes).
struct ExtraFontRecord {
    int16_t Size; // tenths of a point
    int16_t StartLine;
    int16_t FinishLine;
    int16_t BeginBlock;
    int16_t EndBlock;
    int16_t Alignment;  // -1 left, 0 centre, 1 right
    int16_t LineHeight; // printer pixels, as last measured
    int16_t LineSpacing;
};
static_assert(sizeof(ExtraFontRecord) == 16, "an extra font slot is 16 bytes");
#pragma pack(pop)
static_assert(sizeof(LOGFONTA) == StyleFontSize, "a font description is 60 bytes");

// The print style record of one print job or one opening of the style
// dialog: a zero-filled movable block, locked while in use.
struct PrintStyle {
    HWND AbortDialog;
    ABORTPROC AbortProc;
    DLGPROC AbortDialogProc;
    HGLOBAL DevMode;     // the printer's DEVMODE as the print dialog gave it
    HGLOBAL DevNames;    // its DEVNAMES
    PrintDevice* Device; // the printer device context, through the print device layer
    StyleSettings Settings;
    ExtraFontRecord Extra[ExtraFontSlots];
    LOGFONTA MainFont;
    LOGFONTA ExtraFonts[ExtraFontSlots];
    LOGFONTA SavedMainFont;
    int16_t SavedMainSize;
    int16_t SavedLineSpacing;
    const wchar_t* Text;
    HGLOBAL LineIndex;
    int IndexCapacity;
    int LineCount;
    int TextLength;
    int DpiX, DpiY;
    int PrintableWidth, PrintableHeight;
    int TopPixels, BottomPixels, LeftPixels, RightPixels;
    int ScreenDpiY;
    int PrintHeight, PrintWidth; // 0.001 inch
    int PageHeight, PageWidth;   // 0.001 inch
    int FromPage, ToPage;
    int PageNumber;
    int LineHeight; // printer pixels
    int CharWidth;  // printer pixels
    int CurrentExtra, CurrentExtraEdit, DialogBusy;
    int OpenedOnItsOwn;
    int LinePositions[PageLinesMax];
    BYTE PrinterChosen, MainFontChosen;
    char StyleFolder[StylePathSize];
    char HelpFilePath[StylePathSize];
    char ProjectFolder[StylePathSize];
    char MainFaceName[32];
    char StylePath[StylePathSize];
    char StyleTitle[StylePathSize];
    char FilePath[StylePathSize];
    char FileTitle[StylePathSize];
};

// A zero-filled movable style block; null when memory ran out.
HGLOBAL PrintStyleAlloc();
// A style block holding the three paths of its opener; null after message
// 102 when memory ran out.
HGLOBAL PrintStyleNew(HWND owner, const char* helpFilePath, const char* styleFolder,
                      const char* projectFolder);
// "Hex error number %lx" of a dialog's extended error.
std::string HexErrorText(DWORD error);
// Frees the block after its printer blocks and device.
void PrintStyleFree(HGLOBAL* block);

// The settings of a new style, and its main font for the screen's dots per
// inch down ("Courier New", 10 points).
void PrintStyleDefaults(PrintStyle* style, int screenDpiY);

// How a file's bytes were taken.
enum StyleReadResult : int {
    StyleRead = 0,
    StyleNotAStyle = 1,  // the signature is not "TAV Style "
    StyleOldVersion = 2, // a version the reader does not take
};
// Reads a style file's bytes into the record.  `convert` takes the older
// versions "A2    " and "A3    " as the style dialog's Open does; without it
// only "A4    " is read.  A file shorter than its lengths say leaves the rest
// of the record as it was; printer blocks whose names or sizes do not fit
// their lengths are dropped; a font description of another length than 60
// is passed over whole.
StyleReadResult PrintStyleParse(const std::string& bytes, PrintStyle* style, bool convert);
// The bytes of the style as the file holds them (version "A4    "); the
// main font description length is set to 60 first.
std::string PrintStyleBytes(PrintStyle* style);

// Reads a style for a print job (only "A4    " files); an empty path asks
// the user for the file.  0 when a style was read, 1 otherwise.
int ReadPrintStyle(HWND owner, HGLOBAL style, char* path, int* charsPerLine, int* linesPerPage);
// The style dialog's Save and Open.  0 when a file was written or loaded.
int PrintStyleSave(HWND owner, PrintStyle* style);
int PrintStyleLoadForEditing(HWND owner, PrintStyle* style);
// Lets the user choose a style file and gives its path (empty when none was
// read) and its two page figures.
void PrintStyleChoose(HWND owner, const char* helpFilePath, const char* styleFolder,
                      const char* projectFolder, char* path, int* charsPerLine, int* linesPerPage);
// The instance for the print dialogs, kept by PrintModuleInit (Print.h).
HINSTANCE PrintModuleInstance();
