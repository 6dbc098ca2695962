// Data copy and convert: copies a raw data file record by record from one
// raw data file type to another, with a preview of the input records
// (DATACONVERTBOX, "Data copy and convert").
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"

constexpr int ConvertPreviewRecords = 1000; // records listed before "{...}"
constexpr int ConvertPreviewColumns = 100;  // columns of a record listed
constexpr int ConvertHelpContext = 2153;

// The types the dialog offers, in the order of its lists, with their labels.
#define TAVIR_CONVERT_TYPES(X)                                                                     \
    X(7, "7  .cba Kelbo Binary data (cba)")                                                        \
    X(3, "3  .asc ASCII character (asc)")                                                          \
    X(9, "9  .csi IBM swapped (csi)")                                                              \
    X(5, "5  .cbi IBM (cbi)")                                                                      \
    X(17, "17 .cbe Quantum (cbe)")                                                                 \
    X(8, "8  .cbc Column expanded (cbc)")                                                          \
    X(16, "16 .cbr Packed 120 byte (cbr)")                                                         \
    X(15, "15 .cbd ASCII 80 byte (cbd)")                                                           \
    X(12, "12 .cbt At added (cbt)")                                                                \
    X(6, "6  .cbj Top 12 (cbj)")                                                                   \
    X(2, "2  .cbu Bottom 12 (cbu)")                                                                \
    X(18, "18 .cbg Gyrated (cbg)")                                                                 \
    X(14, "14 .csa Swapped cba (csa)")                                                             \
    X(13, "13 .cst Swapped cbt (cst)")                                                             \
    X(10, "10 .csj Swapped cbj (csj)")                                                             \
    X(11, "11 .csu Swapped cbu (csu)")                                                             \
    X(19, "19 .csg Swapped cbg (csg)")                                                             \
    X(20, "20 .uni Unicode (uni)")

// Position of a type in the dialog's lists (-1 when not listed), and back.
int ConvertTypePosition(int type);
int ConvertTypeAt(int position);
const char* ConvertTypeLabel(int type);

// The dialog's settings and working state.
struct DataConvertSettings {
    char InputPath[PathBufferSize] = "";
    char OutputPath[PathBufferSize] = "";
    int InputType = 7;
    int OutputType = 7;
    int InputColumns = 80;
    int OutputColumns = 80;
    int Padding = 0;           // bytes skipped after each input record
    bool BlankLinesOk = false; // keep empty records
    bool MultiPerInput = true; // one input record may give several output records
    bool InputChosen = false;
    bool OutputChosen = false;
    std::vector<uint16_t> Punches;    // one record, up to 350,000 columns
    std::vector<std::string> Preview; // what the preview list shows
    HFONT PreviewFont = nullptr;
    std::string HelpFile;
    std::string Folder; // where the file dialogs start
    // Counts of the last run.
    int64_t RecordsRead = 0;
    int64_t RecordsDropped = 0;
    int64_t RecordsWritten = 0;
};

// A column count as the dialog takes it: 10 or less becomes 80, more than
// 350,000 becomes 350,000.
int ConvertColumnsLimited(int64_t columns);

// With copy 0, lists the first records of the input in the preview; with
// copy 1, copies the input to the output path, writing beside it and
// putting the new file in its place only when the copy is complete.  The
// preview goes to the dialog's list when a dialog is given.  0 or -1.
int CopyData(HWND dialog, int copy, DataConvertSettings* settings);

// The dialog's checks of an output path: 0, or the message that refuses it
// (130 the input file itself, 111 not the output type's extension).
unsigned ConvertOutputPathCheck(const DataConvertSettings& settings, const char* path);
// The name the save dialog proposes: the input path without its extension
// when the types differ, else nothing.
std::string ConvertProposedOutput(const DataConvertSettings& settings);

// The open dialog's filters for the input file, in the dialogs' form.
std::string ConvertInputFilter();

INT_PTR CALLBACK DataConvertProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Shows DATACONVERTBOX with the defaults (both types 7, 80 columns in and
// out, "Multi per input" on).  0, or -1 when its working block cannot be
// had (message 102).
int DataConvert(HWND window, const char* helpFile, const char* folder);
