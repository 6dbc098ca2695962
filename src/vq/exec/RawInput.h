// Raw data input of DATA stages: card-image and fixed-format data from up
// to four data files A to D, grouped into records by serial and card
// number, and CSV data line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vq/exec/ExecRecord.h"

class CsvDataStream;
struct CsvFieldSpan;

// The READ of a record (opcodes 63 and 65).  A READ of a whole record of
// cards (63) also does the blanking a record start may have left to it
// (rawBlankPending): the positions that no card of the record fills.
int ReadCardDataRecord(COMTXI* x, const int16_t* instruction);
int ReadCsvDataRecord(COMTXI* x, const int16_t* instruction);
// A plain READ (opcode 65, not NEXT) of one card whose line lies whole in
// its stream's block (or, for a column-binary file, in its unit's read
// block), read exactly as ReadCardDataRecord reads it: true.
// False, with nothing read or changed, whenever the read needs the usual
// way (a first read of the stage, serials, card numbers, screening, a held
// card, a line not yet in the block, faulty operands).  A read gives the
// card's first column and length.
bool ReadCardInBlock(COMTXI* x, const int16_t* instruction, int32_t* cardStart,
                     int32_t* cardLength);
// Whether plain READs of column-binary cards are taken straight from the
// unit's read block (the usual setting); tests turn it off to read every
// card the usual way.
void SetPlainBinaryCards(bool on);
// Whether the READ of a whole record of cards with card numbers takes the
// cards whose lines lie in its stream's block straight from them (the usual
// setting); tests turn it off to read every card the usual way.
void SetCardRecordsInBlock(bool on);
// READ REWIND: data file f (1..4 for A..D) becomes the current one; when
// it is open its unit goes back to the first record, and the card held
// from the last read and the serial of the record being built are dropped,
// so that the next read starts with the file's first record.
int RewindDataFile(COMTXI* x, int file);
// Sets the variables mapped from a CSV list file for data file A or B.
void SetCsvVariables(COMTXI* x, int file);
// Bytes of one record for fixed-length reading of the file, 0 for reading
// line by line; a trailing "(FIXEDLEN)" is removed from the path.
int RecordWordsByFileType(COMTXI* x, char* path);
// The serial text of the current record (data file A's serial columns), in
// the raw record form (empty when none).
std::vector<uint16_t> CurrentSerialCells(COMTXI* x);
// The text of variable v's field in the current line of delimited data
// (quotes removed, outer blanks dropped); empty when the header names no
// field for it or the line is shorter.  It holds until the next READ: a
// plain line's field is read where it lies, without making its text.
std::wstring_view CurrentCsvField(COMTXI* x, int variable);
// When variable v's field in the current line is 1 to 15 plain digits, its
// whole number (what opcode 199 puts into acc from it under any setting).
bool CurrentCsvDigits(COMTXI* x, int variable, int64_t* value);
// The same for n variables, the numbers at variables[0], variables[stride]
// and so on, while their fields are plain digits: how many were.
size_t CurrentCsvDigitsOf(COMTXI* x, const int16_t* variables, ptrdiff_t stride, size_t n,
                          int64_t* values);
// The current line of delimited data while it is a plain line whose fields
// still lie in its stream's window, for a step that reads many fields at
// once: the line's fields, and its file's column per variable (-1 none)
// with a stamp that is new whenever those columns are set (never 0).  The
// readers' state begins with it, so that the steps of every record read it
// where it lies rather than through a call; the READ that takes a plain
// line sets it, and `spans` is null whenever the line's fields are texts
// or there is no line.
struct CsvLineSpans {
    const CsvFieldSpan* spans;
    size_t count; // the line's fields
    uint32_t stamp;
    const int* columns;
    size_t variables; // entries of columns, variable 0 included
};
// The current line as above, or null when there is no such line.  The view
// holds until the next READ.
inline const CsvLineSpans* CurrentCsvSpans(const COMTXI* x) {
    const auto* line = reinterpret_cast<const CsvLineSpans*>(x->input);
    return line != nullptr && line->spans != nullptr ? line : nullptr;
}
// Makes `fields` the current line of delimited data file A, variable v
// taking the field columns[v] (-1 none): the field readers' state as a READ
// leaves it, for tests of the instructions that read fields.
void SetCsvLine(COMTXI* x, const std::vector<std::wstring>& fields, const std::vector<int>& columns);
// Makes the current line's fields texts when they still lie in the window
// of this stream, which is about to close.
void KeepCsvFieldTexts(COMTXI* x, const CsvDataStream* stream);
// Frees the readers' state (phase close-down).
void FreeRawInput(COMTXI* x);
