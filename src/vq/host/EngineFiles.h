// The engine's file and text services: opening and creating files with a
// Retry/Cancel loop and the byte-order mark of their text form, reading a
// whole text file in a wanted text form, the one text writer, walking a
// text buffer line by line, engine texts to UTF-16, and the numbers of the
// internal data file stored high word first.  Every failure is logged in the
// run log and reported with the engine's captions; batch runs (run mode
// above 0) fail at once instead of asking.
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <string>

struct vqvars;

// Opening and creating; 0, or -1 after the failure report ended in failure
// (the handle is then INVALID_HANDLE_VALUE).
int EngineCreateFile(vqvars* vq, const char* path, int textForm, DWORD share, HANDLE* handle);
int EngineAppendFile(vqvars* vq, const char* path, int textForm, DWORD share, HANDLE* handle);
int EngineOpenRead(vqvars* vq, const char* path, HANDLE* handle);
int EngineOpenAlways(vqvars* vq, const char* path, HANDLE* handle);
int WriteByteOrderMark(vqvars* vq, const char* path, int textForm, HANDLE* handle);

// Reads a whole file into a heap block (freed with FreeBlock), converted to
// the wanted text form (below 0: the bytes as stored, mark removed).
// Returns the length in characters of the wanted form, or -1.
int EngineReadTextFile(vqvars* vq, const char* path, int wantedForm, char** buffer);
// The end of the text of bytes [start, end) of the file in units of `unit`
// bytes (1, or 2 for UTF-16): trailing Ctrl-Z characters go first, then the
// zero characters before them, as the whole read leaves them out.  Read
// from the end; -1 when a read failed.
int64_t TextEnd(HANDLE file, int64_t start, int64_t end, int unit);
// Creates the file (with its mark) and writes the ANSI text in the form.
int EngineWriteFile(vqvars* vq, const char* path, int textForm, const char* text, int length);

// Converts the text from its form to the file's form and writes it at the
// file's position; the name serves the failure report.  0 or -1.
int EngineWriteText(vqvars* vq, HANDLE file, const char* fileName, int sourceForm,
                    int destinationForm, const void* text, int length);

// A text file the engine writes in many short pieces, the lines of table
// pages and table files.  Each piece is converted as EngineWriteText
// converts it; the bytes are gathered and written a block at a time, since
// every write is a system call and a page of short lines would otherwise
// cost one a line.  A failed write is reported as EngineWriteText reports
// it (Retry or Cancel, the file name), once for the block, when the block
// is written; after Cancel the block is dropped, as a failed piece is.
class EngineTextFile {
  public:
    static constexpr size_t BlockBytes = 64 * 1024;

    EngineTextFile() = default;
    // Writes what is gathered and closes the file, with no one to report to.
    ~EngineTextFile();
    EngineTextFile(const EngineTextFile&) = delete;
    EngineTextFile& operator=(const EngineTextFile&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // As EngineCreateFile (with the mark of the text form); 0 or -1.
    int Create(vqvars* vq, const char* path, int textForm, DWORD share);
    // As EngineWriteText; -1 when memory ran out or this piece filled a
    // block whose write failed.
    int Write(vqvars* vq, const char* fileName, int sourceForm, int destinationForm,
              const void* text, int length);
    // Writes what is gathered; 0 or -1 after the failure report.
    int Flush(vqvars* vq, const char* fileName);
    // Writes what is gathered and closes the file; 0 or -1.
    int Close(vqvars* vq, const char* fileName);

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string gathered_;
};

int NextTextLine(const char* text, int end, int* position, char* line, int width);
int NextTextLineW(const wchar_t* text, int end, int* position, wchar_t* line, int width);

int EngineTextToWide(const vqvars* vq, const char* text, wchar_t* buffer, int size);
int EngineTextToWideN(const vqvars* vq, const char* text, int length, wchar_t* buffer, int size);

int FileExists(const char* path);
void FreeBlock(void* ignored, char** block);
void CopyHeaderSettings(const unsigned char* oldHeader, unsigned char* newHeader);

int32_t WordsToLong(const uint16_t words[2]);
double WordsToDouble(const uint16_t words[4]);
void LongToWords(uint16_t words[2], int32_t value);
void DoubleToWords(uint16_t words[4], double value);
int32_t SwapWordHalves(int32_t value);
int XorString(const char* text);
int LoadBitmapDib(void* ignored, const char* path, HDC dc, HBITMAP* bitmap, int* width,
                  int* height);

// The file failure report: logs the system's reason, VQ message m (112 read,
// 113 write), the file name and the caption, then asks Retry or Cancel.
// Returns IDRETRY or IDCANCEL; batch runs get IDCANCEL without a box.  When
// toLogFile is false (the run log file itself failed) the lines go to the
// list or console only.  Without ask the box is a plain warning (OK only).
int EngineFileFailure(vqvars* vq, unsigned m, const char* captionWord, const char* fileName,
                      bool toLogFile = true, bool ask = true);
