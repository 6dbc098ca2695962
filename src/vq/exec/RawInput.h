// Raw data input of DATA stages: card-image and fixed-format data from up
// to four data files A to D, grouped into records by serial and card
// number, and CSV data line by line.
#pragma once

#include <cstdint>
#include <string>

struct COMTXI;

int ReadCardDataRecord(COMTXI* x, const int16_t* instruction);
int ReadCsvDataRecord(COMTXI* x, const int16_t* instruction);
// Sets the variables mapped from a CSV list file for data file A or B.
void SetCsvVariables(COMTXI* x, int file);
// Bytes of one record for fixed-length reading of the file, 0 for reading
// line by line; a trailing "(FIXEDLEN)" is removed from the path.
int RecordWordsByFileType(COMTXI* x, char* path);
// The text of variable v's field in the current line of delimited data
// (quotes removed, outer blanks dropped); empty when the header names no
// field for it or the line is shorter.
std::wstring CurrentCsvField(COMTXI* x, int variable);
// Frees the readers' state (phase close-down).
void FreeRawInput(COMTXI* x);
