// The export of a table run: the working record of one export (ExportJob)
// with its field list (ExportField), the export phase that settles a
// request, the export driver with its field list, columns and map file,
// the data pass over the intermediate data file, and the names and label
// texts that the metadata writers use.
#pragma once

#include <windows.h>

#include <cstdint>

#include "vq/host/EngineState.h"

// Export types (ExportRequest::type, ExportJob::exportType).  There is no
// type 7.
enum ExportType : int {
    ExportFixed80 = 1,  // .asc in 80-column card lines
    ExportFixed = 2,    // .asc, one line per record
    ExportCsv = 3,      // version 2 with a header line, 1 without
    ExportSpss = 4,     // versions 4 SPSS 12-16, 3 10-11, 2 8-9, 1 older
    ExportSas = 5,      // versions 2 SAS 8, 1 older
    ExportQuantum = 6,  // .run specification and .asc data
    ExportDtv = 8,      // the DTV entry list
    ExportBalwent = 9,  // .krfx description and copies of the run files
    ExportTavir = 10,   // .kdf master file and .asc data
    ExportSss = 11,  // versions 1 SSS 1.0, 2 SSS 1.1, 3 XML 1.1, 4 XML 1.2, 5 XML 2.0
    ExportTsxe = 12,
};

// Size modes (ExportJob::requestedSizeMode, sizeMode).
enum ExportSizeMode : int {
    SizesMeasured = 1, // natural sizes, measured from the data
    SizesMaximum = 2,  // maximum sizes for numbers
    SizesFromDtv = 3,  // the DTV entry list decides entries, order and sizes
    ColumnsFromDtv = 4 // as 3, with the list's columns
};

// Value types of variables and kinds of fields.
enum ExportValueType : int {
    ValueSingle = 1,
    ValueMulti = 2,
    ValueReal = 3,
    ValueInteger = 4,
    ValueText = 7,
    ValueLong = 8,
    KindSpread = 9, // a multi-coded variable written one code per slot
};

// One output field; the field list holds them in output order with one
// spare record at the end.
struct ExportField {
    int varRecordPosition; // 1-based position of the variable's record in the ICF
    int column;            // first output column (fixed) or field number (delimited); 0 unplaced
    int wordPosition;      // 1-based word of the value in the expanded IDF record
    int count;             // codes, or characters of a text; 1 for a 0/1 field
    int bitCount;          // bits of a single code, or number of codes (multi-coded)
    int firstBit;          // from the most significant bit of the first word
    int wholeVariable;     // 1: a multi-coded variable of 2+ codes in one field
    int slot;              // code (0/1 field) or slot (spread), 1-based; decimals of a real
    int repeats;           // slots of a spread field; most codes found while measuring
    int width;             // characters of one value (of one slot when spread)
    int groupPosition;     // fields of one split variable: 1 first, 3 middle, 2 last
    int valueType;
    int kind; // valueType, or KindSpread
    unsigned char hasValueLabels;
    char baseName[36]; // legal name of the variable
    char name[44];     // baseName, or baseName "_" code for a split variable
};

constexpr int ExportLabelTextMax = 1024; // bytes of one label text kept
constexpr int ExportFormatParameterMax = 100;
constexpr int ExportOutputBufferBytes = 65536;

// The working record of one export: a zero-filled movable global block,
// owned by ExportPhase for one call and passed by its handle.
struct ExportJob {
    HWND owner;
    HINSTANCE instance;
    unsigned char icfHeader[2048];
    unsigned char stageHeader[192];
    short formatParameters[ExportFormatParameterMax][3];
    HGLOBAL fieldBlock, previousBlock, inputBlock, expandedBlock, outputLineBlock;
    HANDLE mapFile;    // INVALID_HANDLE_VALUE when not open
    HANDLE outputFile; // INVALID_HANDLE_VALUE when not open
    ExportField* fields;
    int16_t* previousRecord;
    int16_t* inputWords;
    int16_t* expandedRecord;
    char* outputLine;
    double highValue, lowValue, scoreValue;
    int lineLength;
    int fieldCount;
    int varPosition;
    int renameCount;
    int exportType, exportVersion, sizeMode;
    int noTitleAnswer, noResponseAnswer;
    int requestedType, requestedVersion; // requestedType 0: no export
    int oneColumn;
    int spread;
    int measureFirst;
    int requestedSizeMode;
    int lowerCaseNames;
    int editionCode;
    int runTextForm;
    int outputTextForm;
    int measuring;
    int syntaxPart, syntaxPartDigit;
    int typeGiven;
    int idfVersion;
    int formatParameterCount;
    int formatCodes[26];
    int labelTextForm;
    short varType, varCount;
    unsigned char fixedColumns;
    char currentName[36];
    char scriptFolder[260];
    char dtvPath[260];
    char outputPath[260];
    char mapPath[260];
    char copyPath[260];
    char helpFile[260];
    char scriptBaseName[263];

    // The driver's own working state beyond the record above.
    char separator;           // of delimited outputs
    int mapTextForm;          // the map file's own form: the output may be reopened in another
    int32_t idfRecords;       // records the IDF header counts
    int32_t idfRecordWords;   // words of an expanded record
    int32_t inputWordsRoom;   // words that inputWords holds
    HGLOBAL outBlock;         // output buffer of ExportOutputBufferBytes
    char* out;                // bytes waiting for the output file
    int outLength;
    int outFailed;            // a write failed: the export ends
    int64_t outWritten;       // bytes the buffer has written to the output file
    HGLOBAL nameIndexBlock;   // DTV mode: variable records sorted by name
    int64_t ilfPosition;      // byte offset of the next label word to read
    int64_t ilfBufferStart;   // byte offset of ilfBuffer[0]
    int ilfBufferLength;
    unsigned char ilfBuffer[65536];
};

// The export phase: one request of a run.  0, or -1 when the job could not
// be made or the export failed (the run then ends with status 5).
int ExportPhase(HWND owner, int editionCode, ExportRequest request, int textForm);

// A choice that stands in for the user's answers in EXPDATABOX, for a
// hosting program that exports a finished run without a window (type 0:
// no choice, the box is shown).
struct ExportChoice {
    int type;
    int version;
    int oneColumn;
    int spread;
    int maxSizes;
    int lowerCaseNames;
    int sizeMode;       // 3 or 4 with a DTV path, else 1
    char dtvPath[260];
};
// Installs the choice that interactive export phases take in place of
// EXPDATABOX; null removes it.
void SetExportChoice(const ExportChoice* choice);
// The list separator of the user's locale, or the character a test or a
// hosting program set (0: the locale's again).
void SetExportListSeparator(char separator);
char ExportListSeparator();

// The export driver; 0, or -1 when the export failed (a cancelled file
// dialog is no failure).
int ExportData(HWND owner, HGLOBAL job, int type, int version, int measureFirst, int sizeMode);
int BuildFieldList(HWND owner, ExportJob* job);
// 0, or -1 when a field cannot be placed (message 756).
int LayoutColumns(HWND owner, ExportJob* job);

// The data pass (measuring or writing); 0 or -1.
int ExportDataRecords(HWND owner, ExportJob* job);
// Expands job->inputWords (n words) into expandedRecord against
// previousRecord, then copies it into previousRecord; -1 when the stored
// words do not make exactly one record.
int UnpackDataRecord(HWND owner, ExportJob* job, int32_t n, int32_t recordWords);

// The output buffer of the file being written: text appended in a source
// form is converted to outputTextForm; 0 or -1 after a failed write.
int ExportOutText(ExportJob* job, int sourceForm, const char* text, int length);
int ExportOutFlush(ExportJob* job);

// Names and label texts (for the metadata writers).
void LegalName(HWND owner, ExportJob* job);
int ReadNextLabelText(HWND owner, ExportJob* job, const char* entryName, int expectHeader,
                      char* text, int size);
void ExportLabelText(HWND owner, ExportJob* job, const char* entryName, const char* text,
                     int length, char* out, int size);
int ConvertTextTag(HWND owner, ExportJob* job, const char* entryName, const char* text,
                   int length, char* out, int size);
void AppendEscapedChar(HWND owner, ExportJob* job, char c, char* out, int size);
// Sets where ReadNextLabelText reads next: a 1-based labels file position.
void SeekLabelText(ExportJob* job, int32_t position);
// Clears the format codes of the label text last read.
void ClearLabelFormat(ExportJob* job);

// Metadata writers, each called once per export before the data; 0 or -1.
int ExportSyntax(HWND owner, ExportJob* job);
// SPSS 8-9 syntax beyond 27,000 bytes goes on in a part file (" part 2.sps",
// ...) that restarts the section's command; 0, or -1 when a write or the
// new file failed.  Does nothing for other types and versions.
int SplitSpssSyntax(HWND owner, ExportJob* job, int section, int maySplit);
int ExportQuantumSpec(HWND owner, ExportJob* job);
int ExportDescription(HWND owner, ExportJob* job);
int ExportTripleS(HWND owner, ExportJob* job);
// The date and time the Triple-S head names, in the labels' text form, in
// place of the user's locale; null puts the locale back.
void SetExportDateTime(const char* date, const char* time);

// Dialog procedures; the dialog parameter is the job's handle.
INT_PTR CALLBACK ExportBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DtvBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
