// Scanners of comma- and tab-separated text held in memory, for byte texts
// and (names ending in W) UTF-16 texts.  A record ends at a LF outside
// quotes; CR is skipped wherever it stands; blanks before a field are
// skipped; a double quote opens or closes a quoted part, in which two
// double quotes give one, a LF stands for a blank and separators are plain
// characters; a zero character ends the text; values lose trailing blanks.
// Positions are 0-based character indexes.  Offset arrays are heap blocks
// the caller releases with std::free.
#pragma once

#include <windows.h>

// Scan results.
enum CsvScanResult : int {
    CsvFieldEnded = 1,  // at a separator; position after it
    CsvRecordEnded = 2, // at a LF with more text after it; position after the LF
    CsvTextEnded = 3,   // at the zero, or after a final LF followed by it
};

int CsvField(void* ignored, const char* text, int* position, char* field, int size);
int CsvFieldW(void* ignored, const wchar_t* text, wchar_t separator, int* position, wchar_t* field,
              int size);

int CsvLineFields(HWND owner, void* ignored, const char* text, int* position, int* fieldCount,
                  int** offsets);
int CsvLineFieldsW(HWND owner, const wchar_t* text, wchar_t separator, int* position,
                   int* fieldCount, int** offsets);

int CsvFileRows(HWND owner, const char* text, int* columnCount, int* rowCount, int** rowOffsets);
int CsvFileRowsW(HWND owner, const wchar_t* text, wchar_t separator, int* columnCount,
                 int* rowCount, int** rowOffsets);

int CsvSeparator(void* ignored, const char* text);
int CsvSeparatorW(void* ignored, const wchar_t* text);
