// A data file of plain ASCII lines read as a stream: one block, reused and
// refilled as its lines are taken, so that a file of any size needs only
// that block (and a line longer than it, the line) in memory.  The lines
// are exactly those of the file read whole by EngineReadLineText: the
// trailing Ctrl-Z characters and then the trailing NULs are left out, and
// a full-information run logs "File conversion code 6" as that read logs
// it.  A file with no bytes at all or too many bytes for the whole read is
// not streamed: its reader reads it whole as before.  A mark, a byte above
// 0x7F, is looked for as the blocks come in: the stream stops before the
// line that holds one, and the reader reads the file whole from there on
// (the lines before it are the same either way, as the whole read turns
// ASCII bytes into the same characters whatever the file's form).
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/ByteFind.h"
#include "core/ReadBlock.h"

struct vqvars;

class DataLineStream {
  public:
    DataLineStream() = default;
    DataLineStream(const DataLineStream&) = delete;
    DataLineStream& operator=(const DataLineStream&) = delete;
    ~DataLineStream();

    enum OpenResult { OpenFailed = -1, ReadWhole = 0, Streaming = 1 };
    // Opens the file and finds the end of its data (in a full-information
    // run, after looking through it for a mark).  OpenFailed after the
    // failure was reported as the whole read reports it; ReadWhole with the
    // file closed again.
    OpenResult Open(vqvars* vq, const char* path);
    // The next line that has characters, its line ends skipped; false at
    // the end of the data or when a refill failed (Failed() then holds).
    // The line stays valid until the next call.
    bool NextLine(const char** line, size_t* length);
    // NextLine when the line and its end are already in the block: the
    // same line, with the same effect.  Otherwise false, with nothing
    // taken, for NextLine to read on.
    bool NextLineInBlock(const char** line, size_t* length) {
        const char* b = block_.data();
        size_t at = at_;
        // The usual line end, CR LF, is passed in one step.
        if (at + 2 <= fill_) {
            uint16_t pair;
            std::memcpy(&pair, b + at, sizeof pair);
            if (pair == ('\r' | '\n' << 8))
                at += 2;
        }
        while (at < fill_ && (b[at] == '\r' || b[at] == '\n'))
            ++at;
        if (at >= fill_)
            return false;
        const char* end = LineEndFind(b + at, b + fill_);
        if (end == b + fill_)
            return false;
        *line = b + at;
        *length = static_cast<size_t>(end - (b + at));
        at_ = static_cast<size_t>(end - b);
        return true;
    }
    // Starts again with the first line.
    bool Rewind();
    bool Failed() const { return failed_; }
    // NextLine stopped before a line with a mark: the file is to be read
    // whole from Taken() on.
    bool WholeReadNeeded() const { return wholeRead_; }
    // The bytes of the file taken as lines (and the line ends after them).
    int64_t Taken() const { return fileAt_ - static_cast<int64_t>(fill_ - at_); }
    // The path it was opened with.
    const std::string& Path() const { return path_; }
    void Close();

  private:
    // Moves the bytes not yet taken to the block's start and reads more;
    // false when nothing more could be read.
    bool Refill();

    HANDLE file_ = INVALID_HANDLE_VALUE;
    int64_t dataEnd_ = 0; // bytes of the file that hold lines
    int64_t fileAt_ = 0;  // bytes read into the block so far
    ReadBlock block_;
    size_t at_ = 0;   // the next byte not taken
    size_t fill_ = 0; // the bytes in the block
    std::string path_;
    int64_t checkedTo_ = 0; // bytes of the file known to be plain ASCII
    bool failed_ = false;
    bool wholeRead_ = false;
};

// The block's size; tests set a few bytes to move lines across its end
// (0 restores the usual size).
void SetDataLineStreamBlock(size_t bytes);
