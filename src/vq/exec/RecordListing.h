// The record listing of the execution phase: the listing line of LIST,
// SHOW, ELIST, the delimited LIST and the prompting statements, and where
// it goes (the report, the display window, the delimited listing file
// " Report.csv"); the written forms of variables and data locations; the
// header rows and code labels of delimited listings; LIST #table; and the
// label reader over the labels file.  The display window and the operator
// prompts that share this state are in DisplayPrompts.cpp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct COMTXI;

constexpr int ListingLineCapacity = 12240;
constexpr int DelimitedLineWidth = 10240;
constexpr int DisplayRingSlots = 50;
constexpr int DisplaySlotChars = 100;

// Group kinds of the label reader.
enum LabelGroupKind : int {
    LabelGroupItem = 2,
    LabelGroupHeader = 3,
    LabelGroupOverHeader = 4,
    LabelGroupEnd = 5,
};

struct ListingState {
    // The delimited listing file, made on its first use in the phase.
    HANDLE csvFile = INVALID_HANDLE_VALUE;
    bool csvTried = false;
    std::string csvPath;
    // The listing file's bytes waiting to be written (room for a whole line
    // beyond the write threshold), and how many there are.
    std::unique_ptr<char[]> csvBytes;
    size_t csvFill = 0;
    // The report's lines waiting to be written.
    std::string reportBuffer;
    // Delimited statement state (operands of the statement start).
    int tabSwitch = 0;
    int namesRows = 0;
    int labelsRows = 0;
    int firstItem = 1;
    // Statements (stage, code position) whose header rows are written.
    std::vector<int64_t> headersWritten;
    // The name-prefix mode: 2 while the report of a code overflow lists
    // the variable in its "set to" form.
    int setToForm = 0;
    // The serial texts last shown in the report and the display window.
    std::wstring reportSerial;
    std::wstring displaySerial;
    // Label reading.
    int32_t readPosition = 0;
    int firstRead = 0;
    int groupKind = 0;
    std::vector<std::string> pieces; // the group's pieces, bytes of the labels file
    // Emissions since the run's messages were last pumped.
    int pumpCountdown = 0;
    // The display ring, its window and the run-mode note.
    wchar_t ring[DisplayRingSlots][DisplaySlotChars + 1] = {};
    int newest = 0;
    int oldest = 0;
    int windowExists = 0;
    bool backgroundNoted = false;
};

// The state of the listing (made on first use; freed at the phase end).
ListingState* ListingOf(COMTXI* x);
// Writes out and closes the delimited listing file, writes the report's
// waiting lines and frees the state.
void FreeListingState(COMTXI* x);
// Writes the waiting report and listing bytes to their files.
void FlushListingOutput(COMTXI* x);
// Appends bytes to the report (written through the buffer).
void ReportWriteBytes(COMTXI* x, const char* bytes, size_t n);

// The statement start of a delimited LIST (opcode 141, kind 7): the tab
// switch and the header rows still to write.
void StartDelimitedStatement(COMTXI* x, const int16_t* instruction, bool repeating);

int EmitOutputRecord(COMTXI* x);
int ListRecordVariables(COMTXI* x, int a, int b);
int WriteCodeLabels(COMTXI* x, int b);
// The report line of several codes stored into the single-coded variable:
// message 468's text, the variable in its "set to" form with the code it
// now holds, and "+" the second to fourth of the n codes ("+..." past them).
int ListSeveralCodes(COMTXI* x, int variable, const int16_t* codes, int n);
int BuildDelimitedLabelLine(COMTXI* x, const int16_t* instruction);
int ListTableCells(COMTXI* x, const int16_t* instruction);
int ListStatementEnd(COMTXI* x, int kind);
// Lists n positions of the raw record from column between quotes, or with
// picture set the card there as its punch marks (PRINT).
int ListDataColumns(COMTXI* x, int32_t column, int32_t n, int picture);
int DoubleQuotes(wchar_t* text, int capacity);
// The next group of label pieces at the read position (see ListingState).
int ReadLabelRecord(COMTXI* x);
// The label text set at the labels-file position, its pieces joined by
// blanks (empty when there is none).
std::wstring LabelTextLine(COMTXI* x, int32_t position);
// The character a character setting in force gives (CAZ, CNZ, CUV...), in
// the run's text form; fallback when the setting is 0.
wchar_t SettingCharacter(const char* key, wchar_t fallback);
// The current serial text widened (empty when none).
std::wstring CurrentSerialText(COMTXI* x);

// Display window and prompts (DisplayPrompts.cpp).
void CreateDisplayWindow(COMTXI* x);
int DisplayLine(COMTXI* x, const wchar_t* text);
int DisplayLineNarrow(COMTXI* x, const char* text);
int DestroyDisplayWindow(COMTXI* x);
int HoldAcceptPrompt(COMTXI* x, int* reply);
// Whether prompts may wait for a person: a run mode above 0 never does.
bool PromptsWaitForPerson();
// Message 810 with the statement's keyword, once per run phase.
void NoteUnwatchedPrompt(COMTXI* x, int kind);
