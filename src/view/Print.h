// Printing text files under a print style: the commands that start a job,
// the set-up, the job itself and the printer and font helpers that the
// style dialogs share.
#pragma once

#include <windows.h>

#include <commdlg.h>

struct PrintStyle;

// Keeps the instance for the print dialogs and forgets the last style read;
// called whenever a view window is opened.
void PrintModuleInit(HINSTANCE instance);
// Prints the file the view window shows.
void PrintFromView(HWND owner, const char* helpFilePath, const char* styleFolder,
                   const char* projectFolder, const char* path);
// Asks for a text file, then the style and printer, and prints it.
void SelectFileToPrint(HWND owner, const char* helpFilePath, const char* styleFolder,
                       const char* projectFolder);
// The style dialog on a style of its own; what is kept is what the user saved.
void StyleBoxOpen(HWND owner, const char* helpFilePath, const char* styleFolder,
                  const char* projectFolder);

// The style (read from a file, or defined at once in the style dialog) and
// the printer of a job: 0 when the job may start.
int PrintSetupBox(HWND owner, HGLOBAL style, char* stylePath);
// Prints the style's file: 0 after a job that started, 1 when it could not
// start, -1 when no line index could be had.
int PrintTextFile(HWND owner, HGLOBAL style);

int PrinterDCCreate(HWND owner, PrintStyle* style, PRINTDLGA* result);
void PrintMapMode(HWND owner, PrintStyle* style);
void PrintFontCreate(HWND owner, PrintStyle* style);
void PrintPageLayout(HWND owner, PrintStyle* style);
void PrinterBlocksFree(HWND owner, PrintStyle* style);

constexpr int PrintLineMax = 2000;
constexpr int PrintBlocksMax = 80;

// One line cut into text blocks.
struct ParsedLine {
    wchar_t Text[PrintLineMax + 1]; // underlined underscores turned into blanks
    int BlockCount;
    int BlockStart[PrintBlocksMax];
    int BlockLength[PrintBlocksMax];
    BYTE BlockUnderlined[PrintBlocksMax];
};
// Cuts a line (at most 2,000 characters) into its blocks.
void PrintLineSplit(HWND owner, PrintStyle* style, ParsedLine* parsed, const wchar_t* line,
                    int length);

// How far a number of 0.001 inch reaches in pixels at `dpi`.
int ThousandthsToPixels(int thousandths, int dpi);
