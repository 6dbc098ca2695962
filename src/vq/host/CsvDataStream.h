// A CSV data file read as a stream: one block of the file's bytes and one
// window of its text, both reused and refilled as records are taken, so
// that a file of any size needs only those in memory (and the kept fields
// of the record being read).
//
// The text is exactly the one EngineReadTextFile gives in UTF-16: a mark
// FF FE or EF BB BF says the file's form; a file without one is UTF-8 when
// it is valid UTF-8 throughout and in the active code page otherwise; the
// trailing Ctrl-Z characters and then the trailing zero characters are not
// text.  A character or a line end split between two blocks is taken whole.
//
// Records are scanned as CsvFieldW scans a text held whole (see
// CsvReaders.h): a record ends at a LF outside quotes, CR is passed over,
// blanks before a field are passed over, two double quotes in a quoted
// part give one, a LF in a quoted part stands for a blank, and a field
// loses its trailing blanks.  A zero character is data no scanner can
// hold: the scan stops at it and the caller passes over its line.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ReadBlock.h"

struct vqvars;

// A field of a record PlainFields took: where its text lies in the
// stream's window (Text()), and its value when that text is 1 to 15 plain
// digits, which a double holds exactly (-1 for any other text).
struct CsvFieldSpan {
    size_t from = 0;
    size_t length = 0;
    int64_t digits = -1;
};

class CsvDataStream {
  public:
    CsvDataStream() = default;
    CsvDataStream(const CsvDataStream&) = delete;
    CsvDataStream& operator=(const CsvDataStream&) = delete;
    ~CsvDataStream();

    enum OpenResult { OpenFailed = -1, NoText = 0, Opened = 1 };
    // Opens the file and looks through it once for its form and the end of
    // its text.  OpenFailed after the failure was reported as the whole
    // read reports it; NoText (the file closed again) when the file holds
    // no text.
    OpenResult Open(vqvars* vq, const char* path);

    enum ScanResult {
        Record = 1,  // a record's fields, ended by a LF or the end of the text
        ZeroMet = 2, // the scan stopped at a zero character, which is the next
        ReadFailed = 3,
    };
    // The fields of the next record into fields[0..*count); the vector
    // keeps its strings for the next record.  A field keeps at most
    // `width` characters.  At the end of the text this gives one empty
    // field, as the scanners do: ask AtEnd first.
    ScanResult NextRecord(wchar_t separator, size_t width, std::vector<std::wstring>& fields,
                          size_t* count);
    // Takes the next record as NextRecord would when it is a plain line (a
    // whole line in the window with no zero or CR but one just before its
    // LF, and no quote but a pair around the whole text of a field, with
    // only blanks outside it), leaving its fields where they lie:
    // spans[0..*count) say where each field's text is in Text(), and *empty
    // whether every field is empty.  False, with nothing taken, for any
    // other record; NextRecord then reads it.  The spans hold until the next
    // call that takes or passes over text.
    bool PlainFields(wchar_t separator, size_t width, std::vector<CsvFieldSpan>& spans,
                     size_t* count, bool* empty);
    const wchar_t* Text() const { return window_.data(); }
    // Text not yet taken is in the window: AtEnd and PlainFields leave the
    // window where it is.
    bool HoldsText() const { return at_ < fill_; }
    // Passes over the rest of the line, its LF included.
    void SkipLine();
    // No text left (or a refill failed: Failed() then holds).
    bool AtEnd();
    // True when the first line, to its first CR or LF, holds a tab.  Only
    // at the start of the text.
    bool FirstLineHasTab();
    // The characters of the whole text.  Only at the start of the text.
    int64_t CountCharacters();
    // The characters taken so far.
    int64_t Position() const { return taken_ + static_cast<int64_t>(at_); }
    // Starts again with the text's first character.
    bool Rewind();
    bool Failed() const { return failed_; }
    void Close();

  private:
    // Undecided: a text without a mark of which only ASCII has been met.
    enum Form { Utf16, Utf8, SingleByteAnsi, MultiByteAnsi, Undecided };
    // The form of a text without a mark, once bytes that are not ASCII are
    // met: false when the text could not be read.
    bool DecideForm();
    // Keeps the characters not yet taken at the window's start and adds
    // the next block's text; false when no more text could be had.
    bool More();
    // The first of bytes[0..n) that end between characters (all of them
    // for the last bytes of the text).
    size_t WholeCharacters(const char* bytes, size_t n, bool last) const;
    // Appends the text of those bytes to the window.
    void Decode(const char* bytes, size_t n);
    // PlainFields for a line of 64 characters or more, or with quotes.
    bool PlainLongFields(wchar_t separator, size_t width, std::vector<CsvFieldSpan>& spans,
                         size_t* count, bool* empty);
    // PlainFields with the fields' texts put into strings.
    bool PlainLine(wchar_t separator, size_t width, std::vector<std::wstring>& fields,
                   size_t* count);

    std::vector<CsvFieldSpan> lineSpans_; // PlainLine's spans, kept for the next line
    // PlainLongFields' masks of a line, 64 characters to a word, kept for
    // the next line: its separators outside quotes, its quotes, and its
    // characters that are not digits.
    std::vector<uint64_t> separators_, quotes_, others_;
    bool longLines_ = false; // the last line PlainLongFields took was long or quoted

    HANDLE file_ = INVALID_HANDLE_VALUE;
    Form form_ = Utf8;
    int64_t start_ = 0;    // the first byte of text, after a mark
    int64_t textEnd_ = 0;  // the byte after the last byte of text
    int64_t fileAt_ = 0;   // the next byte to read
    ReadBlock raw_;
    size_t rawAt_ = 0;     // the first byte of raw_ not yet decoded
    size_t carried_ = 0;   // bytes of raw_ from rawAt_ on read but not yet decoded
    std::vector<wchar_t> window_;
    size_t at_ = 0;        // the next character not taken
    size_t fill_ = 0;      // the characters in the window
    int64_t taken_ = 0;    // characters dropped from the window's front so far
    bool failed_ = false;
};

// Whether a short line is looked at through the processor's wide registers
// where it has them (the usual setting); tests turn it off to look at it
// sixteen characters a step.
void SetCsvWideScan(bool on);
// The block's size in bytes; tests set a few bytes to move characters,
// quotes and line ends across its end (0 restores the usual size).
void SetCsvDataStreamBlock(size_t bytes);
