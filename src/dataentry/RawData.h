// The raw data layer: one record of any raw data file type read or written
// as punch codes.  Survey data comes from and goes to other systems in many
// column-binary and character layouts; the type codes are those of
// DataFileType:
//
//   1  (no extension)  fixed, four 12-bit codes packed in three words
//   2  .cbu  fixed, the 12-bit code as a little-endian word
//   3  .asc  line, one character per column
//   4  .csv  line, left as text for the caller (read only)
//   5  .cbi  fixed, lower six rows then upper six rows
//   6  .cbj  fixed, the punch code as a little-endian word
//   7  .cba  line, 0x20 + upper six, 0x20 + lower six (the data file form)
//   8  .cbc  line, characters or "/rows/" groups
//   9  .csi  fixed, upper six then lower six
//   10 .csj  fixed, the punch code as a big-endian word
//   11 .csu  fixed, the 12-bit code as a big-endian word
//   12 .cbt  line, 0x40 + upper six, 0x40 + lower six
//   13 .cst  line, 0x40 + lower six, 0x40 + upper six
//   14 .csa  line, 0x20 + lower six, 0x20 + upper six
//   15 .cbd  fixed, one character per column
//   16 .cbr  fixed, as type 1
//   17 .cbe  line, characters, "*" columns' rows after a DEL
//   18 .cbg  fixed, as 5 with each six-bit group's bits reversed, + 0x40
//   19 .csg  fixed, as 9 with each six-bit group's bits reversed, + 0x40
//
// The upper six rows of a punch code c are c >> 10 (rows 12, 11, 0, 1, 2,
// 3), the lower six (c >> 4) & 0x3F (rows 4 to 9).  Line types end every
// record with CR LF; fixed types have no separator.
//
// Nothing here needs a window: the window argument only owns the boxes the
// layer shows (null is allowed), so the table-run engine drives its raw data
// units through the same functions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/GlobalRecord.h"

constexpr int RawTypeMax = 19;            // types 1..19 are read and written here
constexpr int RawTypeUnicode = 20;        // known by name, handled elsewhere
constexpr int RawMaxColumns = 350000;     // longest record in columns
constexpr int RawBlockSize = 358400;      // the input is read in blocks of this size
constexpr int RawCodedLineLimit = 350000; // characters of a type 8 line

// Fixed record bytes of a type for n columns (0 for the line types).
int RawFixedBytes(int type, int columns);
// Bytes the longest record of a type takes for n columns, line end included.
int RawRecordBytesMax(int type, int columns);

// How RawWriteCharacters turns characters into two-byte columns: Wide by
// 64-byte permutes (AVX-512 VBMI), Shuffle by 16-byte shuffles of 32
// characters a step (AVX2), Table through a table of 256 words on any
// processor.  All write the same bytes.  Best takes the first of them the
// processor has; the others let the tests and the measurements run a
// path on any processor that has it (a path it lacks falls back to Table).
enum class RawCharacterPath { Best, Wide, Shuffle, Table };
// The path of units that write their first record of characters from now on.
void RawCharacterPathSet(RawCharacterPath path);

// One raw data file as the layer works on it.  The engine keeps one per
// unit, the copy and convert dialog two.  Open with RawUnitOpenRead or
// RawUnitCreate; RawUnitClose writes what is still buffered.
struct RawDataUnit {
    HANDLE File = INVALID_HANDLE_VALUE;
    std::vector<char> Buffer; // read buffer: BlockSize bytes and one spare
    int BlockSize = 0;
    int Type = 0;             // raw data file type
    int64_t FilePosition = 0; // file offset of Buffer[0]
    int BufferBytes = 0;      // bytes in the buffer
    int BufferPosition = 0;   // next byte not yet handed out
    int RecordStart = 0;      // the current record (type 4: the line left for the caller)
    int RecordLength = 0;
    bool EndOfFile = false;        // the buffer holds the file's last block
    bool LongLine = false;         // a line longer than the block is being skipped
    bool Stopped = false;          // reading ended by a failure or by the user, not the file's end
    std::vector<char> WriteBuffer; // records written but not yet in the file
    size_t WriteUsed = 0;          // bytes of those records in the write buffer
    int64_t RecordsWithData = 0;
    int64_t RecordsEmpty = 0;
    int64_t RecordsFaulty = 0;
    int64_t RecordsWritten = 0;
    char Path[PathBufferSize] = "";
    // Writing characters, made at the first use: each byte's column as the
    // type writes it (two bytes in file order; the 12-bit code for the packed
    // types) and, for the Wide and Shuffle paths, the first and the second
    // bytes of the two-byte types' columns as the path looks them up.
    RawCharacterPath CharacterPath = RawCharacterPath::Table;
    std::vector<uint16_t> CharacterWords;
    std::vector<unsigned char> CharacterBytes;
    std::vector<uint16_t> Scratch; // punch codes of a record written as characters
};

// Opens an existing file for reading (shared) as a unit of the type, with a
// read buffer of blockSize bytes (RawBlockSize when 0) and one spare byte.
// Message 136 with Retry and Cancel on failure, 102 when the buffer cannot
// be had.  0 or -1.
int RawUnitOpenRead(HWND window, RawDataUnit* unit, const char* path, int type, int blockSize = 0);
// Creates the file anew, not shared, as a unit of the type for writing.
// Message 136 with Retry and Cancel on failure.  0 or -1.
int RawUnitCreate(HWND window, RawDataUnit* unit, const char* path, int type);
// Writes the buffered records to the end of the file (message 137 with
// Retry and Cancel).  0, or 999 when the user gave up.
int RawUnitFlush(HWND window, RawDataUnit* unit);
// Flushes (for a unit that was written), closes the file (message 144 with
// Retry and Cancel) and frees the buffers.  0, or -1 after a failure.
int RawUnitClose(HWND window, RawDataUnit* unit);
// Back to the first record of a unit opened for reading.  0 or -1.
int RawUnitRewind(HWND window, RawDataUnit* unit);

// The next record of a unit opened for reading: with length above 0 the
// next fixed record of that many bytes, with 0 the next line without its
// line end.  `record` points into the unit's buffer.  Returns the length
// (shorter than asked only for a short last record), 0 for an empty line,
// -1 at the end of the file or on a failure that has been reported.
int ReadRawBlock(HWND window, RawDataUnit* unit, int length, const char** record);

// Unpacks n two-byte columns of type 2, 5, 6, 7, 9, 10, 11, 12, 13, 14, 18
// or 19 into punch codes in place; each column's two bytes as they stand in
// the file are read as a little-endian word.  Any other type shows message
// 112 with "UDGECI" and returns -1; otherwise 0.
int UDGECI(GlobalRecord* global, int type, int n, uint16_t* words);
// Packs n punch codes into two-byte columns of the same types; the out
// words hold the bytes in file order (for the line types 7, 12, 13 and 14
// the upper six rows' byte comes first).  Message 112 with "UDGECO" for any
// other type, -1.
int UDGECO(GlobalRecord* global, int type, int n, const uint16_t* codes, uint16_t* out);

// Reads the next record into n punch codes (type 4 leaves its line in the
// buffer at RecordStart and RecordLength and fills nothing).  0 when a
// record was read, 1 at the end of the file or after a failure that was
// reported.  Faulty records show message 113 for the first eleven; Cancel
// ends the reading with 1.
int udread(HWND window, GlobalRecord* global, RawDataUnit* unit, uint16_t* codes, int n);
// udread of a line of two bytes a column (types 7, 12, 13 and 14) while the
// whole line, its line feed included, lies in the unit's buffer: the same
// n punch codes, the unit moved past the line and the record counted as
// udread moves and counts them.  False, with nothing read or moved, for
// any other unit or line: the caller then reads it with udread.
bool RawPairLineInBuffer(RawDataUnit* unit, uint16_t* codes, int n);
// The character types (3 and 15) read as their characters: the next
// record's first columns, at most n of them, point into the unit's buffer
// (the other columns are empty).  Counted and reported as udread counts
// and reports them.  Returns the number of characters, or -1 at the end of
// the file or after a failure that was reported (then Stopped is set).
int RawReadCharacters(HWND window, RawDataUnit* unit, int n, const char** characters);
// Appends one record of n columns whose first `count` columns are the
// characters and the rest empty: the same bytes as udwrite of their punch
// codes, without going through them for the two-byte types.  0 or 999.
int RawWriteCharacters(HWND window, GlobalRecord* global, RawDataUnit* unit, const char* characters,
                       int count, int n);

// Appends one record of n punch codes.  0, or 999 after a failure that was
// reported.  The bytes reach the file when the write buffer fills, and at
// RawUnitFlush or RawUnitClose.
int udwrite(HWND window, GlobalRecord* global, RawDataUnit* unit, const uint16_t* codes, int n);

// A copy of records of characters (see CopyData): each record's first
// input columns go out in pieces of the output columns (only the first
// piece without "Multi per input"); empty records are dropped unless kept.
struct RawCharacterCopy {
    int InputColumns = 80;
    int OutputColumns = 80;
    bool MultiPerInput = true;
    bool BlankLinesOk = false;
    int64_t RecordsRead = 0;
    int64_t RecordsDropped = 0;
};
// Whether RawCopyCharacters copies from the input type to the output type:
// characters (3, 15) to a two-byte type, or to a packed type when the
// output columns are a multiple of 4.
bool RawCharacterCopyFits(int inputType, int outputType, int outputColumns);
// Copies the rest of the input's records to the output as RawReadCharacters
// and RawWriteCharacters would one by one, the same bytes and counts, but a
// block of the input at a time: the records that lie whole in the buffer go
// through one loop.  0 at the end of the input, -1 after a failure that was
// reported (Stopped set on the input when the reading stopped).
int RawCopyCharacters(HWND window, RawDataUnit* input, RawDataUnit* output, RawCharacterCopy* copy);
