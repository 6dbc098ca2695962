// Raw data units of the execution phase: up to 64 units, each bound to one
// raw data file through the raw data layer, the data files A to D of a
// DATA stage (units 31 to 34) and the twelve output units of the PUNCH
// statement (units 14 to 25 in the punch form, text files otherwise).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataentry/RawData.h"
#include "vq/host/CsvDataStream.h"
#include "vq/host/DataLineStream.h"

struct COMTXI;

// Actions of TX_RawData.
enum RawUnitAction : int {
    RawActionRead = 1,
    RawActionWrite = 2,
    RawActionAppend = 3,
    RawActionCreate = 4,
    RawActionOpenRead = 10,
    RawActionClose = 11,
    RawActionRewind = 12,
};

struct ExecRawUnit {
    RawDataUnit raw;
    int openKind = 0;    // 0 not open, 3 appending, 4 created, 10 reading
    int fileType = 0;    // raw data file type; 20 byte text, 21 UTF-16 text, 4 CSV
    int fixedLength = 0; // bytes of a fixed-length record, 0 by lines or by type
    std::wstring text;   // a file read whole, as UTF-16
    // A plain ASCII file read as a stream; text is then empty.
    std::unique_ptr<DataLineStream> stream;
    // A CSV data file, always read as a stream.
    std::unique_ptr<CsvDataStream> csv;
    size_t position = 0; // next character of the text
    int32_t linesWritten = 0;
    int32_t linesRead = 0;
    int32_t blankLines = 0;
    int32_t lockedSkipped = 0;
    wchar_t separator = L',';
    int headerColumns = 0;
    HANDLE textFile = INVALID_HANDLE_VALUE; // an output unit's text file
    char name[260] = "UNKNOWN";
};

// 0 done, 2 out of memory, 999 failed; reading gives udread's result
// (0 a record, 1 the end of the file, above 1 a read error).
int TX_RawData(COMTXI* x, int unit, int action, const char* name, uint16_t* buffer, int length);
// The unit record, made (cleared) when it has none; null without memory.
ExecRawUnit* RawUnitRecord(COMTXI* x, int unit);
// PUNCH: one slice of the raw record to output unit 1..12.
int WriteOutputUnit(COMTXI* x, const int16_t* instruction);
// The stage summary's closing of data files A to D and output units.
void CloseStageUnits(COMTXI* x);
// The phase close-down: every unit still open is closed and freed.
void CloseAllUnits(COMTXI* x);
