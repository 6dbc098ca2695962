// The print record COMPRI and the table parts of the print phase: what the
// driver, the table loop, the label readers, the line writer and the page
// writer of Tables.txt share while one table run prints its tables.
//
// Column positions are 1-based as the label sets count them: 1 the
// unweighted total, 2 the total, 3 onwards the data columns, then the five
// row statistics and the pair cells.  The row value buffers hold position p
// at element p - 1.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/GlobalRecord.h"
#include "project/Setfmt.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/EngineFiles.h"
#include "vq/print/TableStatistics.h"

constexpr int LineColumns = 1005;      // columns of the output line
constexpr int TextBufferUnits = 16016; // UTF-16 units of the label text buffer
constexpr int LinePieceMax = 60;
constexpr int WrapLineMax = 20;
constexpr int LabelSettingMax = 40;
constexpr int SpecialLabelCount = 50;
constexpr int PrintedColumnMax = 1010;
constexpr int HeadingLineMax = 16;
constexpr int HeadingTextArea = 50000;
constexpr int LabelsUnit = 52;  // work unit of the labels file
constexpr int HeadingUnit = 49; // work unit of the column headings
constexpr int ColumnTextUnit = 56;
constexpr int ColumnTextInMemory = 1200;
constexpr double EmptyValue = -1.7976931348623157e308; // the most negative double
constexpr double NoRankValue = 1e25;

// One line piece of a built text.
struct LinePiece {
    short start; // 1-based in the text buffer
    short length;
    short align; // 0 none, 1 left, 2 centre, 3 right
    short sameLine;
    short indent;
    short reserve;
    short fill;
};

struct ColumnLabel {
    double value = EmptyValue; // "<V" score
    double base[9] = {};       // base row figures (value, second, third; twice) and work
    double rankValue = EmptyValue;
    int position = 0; // labels file position, 0 for default columns
    int part = 0;
    int cell = 0; // column position, 0 for a heading line
    int rankCode = 0;
    short kind = 1; // 1 column, 53 statistics column, 91..93 heading lines
    short statistic = 0;
    short width = 0;
    short baseColumn = 0;
    short decimals = 0;                       // absolute figures, + 1
    short percentDecimals = 0;                // + 1
    short rightMargin = 0;                    // + 1
    short percentSign = 0;                    // + 1
    short rth = 0, rtv = 0, rtt = 0, rti = 0; // + 1
    short pValue = 0;
    short q = 0, r = 0, x = 0, y = 0;
    short blankCandidate = 0;
    short hidden = 0;
    short groupStart = 0;
    short pageBreak = 0;
    short sectionMark = 0; // '[', '\\' or ']'
    wchar_t nearlyZero = 0, absoluteZero = 0, undefined = 0;
    wchar_t letters[6] = {};
    wchar_t letterList[21] = {};
};

struct RowLabel {
    double lower = EmptyValue, middle = EmptyValue, upper = EmptyValue;
    double rankValue = NoRankValue;
    int position = 0; // labels file position, or text offset in a text table
    int part = 0;
    int row = 0; // 1 base row, 2.. data rows, 0 heading or special row
    int rankCode = 0;
    int mps = 0;
    short kind = 1; // 1, 2 unweighted, 3 effective size, 51, 52, 91, 92
    short b = 0, decimals = 0, overflow = 0, r = 0, x = 0, net = 0, blank = 0;
    short ownBase = 0;
    short suppressed = 0; // 0 shown, 1 suppressed, 2 not printed
    wchar_t absoluteZero = 0, zeroPercent = 0, undefined = 0;
};

struct PrintStatistics;

// One table, or one part of a joined table, while it is printed.
struct PrintTablePart {
    TableEntry entry{};
    short settings[SetfmtCount]{}; // settings in force
    short saved[SetfmtCount]{};
    int index = 0;       // place in the table's parts
    int table = 0;       // directory index
    int codeAfter = 0;   // print stage code position after its instruction
    int positions = 0;   // columns + 6 + pair cells
    int cellsPerRow = 0; // columns + pair cells
    int pairCells = 0;
    std::vector<unsigned char> cells; // the cell arrays as read from the tables file
    char hashName[11] = "";
    char outputName[21] = "";
    char nameText[130] = "";
    int blank = 0;
    int belowThreshold = 0;
    int lineWidth = 0;
    double scale = 1.0;
    int printUnweightedRow = 0, printEffectiveRow = 0, printUnweightedColumn = 0;
    int specials[SpecialLabelCount]{}; // relative to the label base
    int firstRow = -1, lastRow = -1, lastBaseRow = -1;
    int firstColumn = -1, lastColumn = -1, endLeftTotals = -1, endData = -1;
    int rowLabelPart = 0, columnLabelPart = 0;
    int baseRowMade = 0;
    int rowFlagNet = 0, rowFlagRank = 0, rowFlagLimits = 0, rowFlagMiddle = 0;
    int columnRanks = 0, columnScores = 0;
    // Decimals the special texts give: the percentages of the four kinds
    // (-1 when their text has no "<D"), the Kolmogorov-Smirnov and t-test
    // rows.
    int percentTextDecimals[4] = {-1, -1, -1, -1};
    int ksDecimals = 3, matrixDecimals = 1;
    int letterCase = 0;
    int valueColumnWidth = 0;
    // Tables with values or texts as rows: the bytes of one stored value,
    // the number stored and the values as read from the tables file.
    int textWidth = 0, storedTexts = 0;
    std::vector<unsigned char> rowTexts;
    int statisticsWanted = 0, testsWanted = 0, footnotesWanted = 0;
    double sortKey = EmptyValue;
    int statisticsDone = 0;
    int markersPrinted = 0;
    // The part's statistics while its table is printed (none when it asks
    // for no statistics, tests or intervals).
    std::shared_ptr<PrintStatistics> statistics;
};

// Where a cell's figure went on a line of figures.
struct CellPlace {
    int start; // the field covers columns start + 1 .. start + width
    int width;
    int position;
};

// The print record.
struct COMPRI {
    // Blocks and handles.
    std::vector<TableEntry> directory;               // hglbTD
    std::vector<int16_t> code;                       // hglbCOD, ended by 110
    std::unordered_map<std::string, int> tableIndex; // folded name -> first directory index
    HANDLE itf = INVALID_HANDLE_VALUE;
    // The files the tables are printed to, written a block at a time.
    EngineTextFile tablesCsv;
    EngineTextFile tablesXml;
    EngineTextFile indexTxt;
    EngineTextFile tablesTxt;
    EngineTextFile contentsTxt;
    char itfPath[PathBufferSize] = "";
    char icfPath[PathBufferSize] = "";
    char tablesPath[PathBufferSize] = "";
    char indexPath[PathBufferSize] = "";

    // What the start opened, so that the end closes only that.
    int icfOpened = 0, ilfAttached = 0, headingUnitOpened = 0, columnTextUnitOpened = 0;
    int itfOwned = 0;    // the ITF= file of a print-stage-only run
    int tablesState = 0; // 0 not open, 1 open, 2 a page has been started
    int indexWanted = 0;

    // Table loop state.
    std::vector<PrintTablePart> parts;
    std::vector<RowLabel> rowLabels;
    std::vector<ColumnLabel> columnLabels;
    int rowLabel = -1; // the row label entry being written
    int codePosition = 0;
    int printStageOnly = 0;
    int noMore804 = 0, noMore818 = 0, noMore819 = 0;
    int perTableCounter = 0;
    int pageBreakPending = 0;
    int headingPageBreak = -1;    // the row heading whose "<P" has ended a page
    int continuationBaseRows = 0; // base rows repeated on a following page
    int tableCount = 0;
    int currentTable = 0;
    int tableNumber = 0;
    char lastNumberedName[21] = "";
    int partCount = 0;
    int joinMode = 0, columnGroups = 0, rowGroups = 0;
    int printStageCode = 0;
    int tableNamed = 1;
    // The settings list last read from the labels file (its position, -1
    // none) and its words, and the options of the PRINTTABLE instruction
    // last read.
    int lastSettingsList = -1;
    std::vector<int16_t> settingsListWords;
    std::vector<int16_t> printTableOptions;
    int lastSpecials = 0;
    int specialsCache[SpecialLabelCount]{};
    std::string tableText; // "Table %s output as %s" of part 0

    // Counts of the phase.
    int severity = 0, errors = 0, warnings = 0;
    int pagesWritten = 0, pageNumber = 0;

    // Settings.
    short runSettings[SetfmtCount]{};
    int rowLabelWidth = 0;
    int contentsLines = 999;
    int pageLength = 60;
    int destination = 1; // 1 Tables.txt, 2 Contents.txt, 3 Tables.csv / Tables.xml
    int measuring = 0;

    // Label text (Part of the line and cell texts).
    wchar_t text[TextBufferUnits + 1]{};
    short attributes[TextBufferUnits + 1]{};
    int textUsed = 0;
    LinePiece pieces[LinePieceMax]{};
    int pieceCount = 0;
    int readPosition = 0;
    int readState = 1;
    int recordKind = 0;
    // The text of the label record being read, its buffer kept from label
    // to label.
    std::wstring recordText;
    int counters[26]{};
    int flagNet = 0, flagRank = 0, flagUpper = 0, flagLower = 0, flagMiddle = 0;
    double lower = EmptyValue, middle = EmptyValue, upper = EmptyValue;
    short labelSettings[LabelSettingMax][2]{};
    int labelSettingCount = 0;
    int underline = 0;
    int continuationIndent = 0;
    int availableWidth = 0;
    int marginsLocked = 0;
    int skipText = 0;
    int totalCellValue = 0;
    double totalCell = 0;
    int pageInTable = 1, sectionLetter = 0, continuation = 0;

    // Line output.
    wchar_t line[LineColumns + 2]{};
    short lineUnderline[LineColumns + 2]{};
    // The text of a written line, its underline and both in the page style,
    // kept from line to line so that a line costs no heap blocks.
    std::wstring lineText, lineUnder, lineOut;
    // The same for a label text whose controls are substituted: the text
    // as it stood, the text with its substitutions and their attributes.
    std::wstring substituteSource, substituteOut;
    std::vector<short> substituteAttributes;
    // The same for a line of figures: the figures of a row's line, the field
    // of a cell and where each cell's figure went.
    std::vector<double> lineFigures;
    std::wstring cellField;
    std::vector<CellPlace> cellPlaces;
    // The figures and unweighted counts of each column group's line of the
    // row the table files are writing.
    std::vector<std::vector<double>> groupValues, groupCounts;
    int linePending = 0;
    int pageLine = 0;
    int pageFootnote = 0;
    int rowLabelMode = 0;
    short wrapCount = 0;
    short wrapEnd[WrapLineMax]{}, wrapLength[WrapLineMax]{};
    char pageStyle = 'S';

    // Pages.
    int lastBodyLine = 0, footerLines = 0, pageOpen = 0;
    int stubWidth = 0;
    int undefinedUsed = 0, zeroUsed = 0, nearlyZeroUsed = 0;
    int decimalsDiscarded = 0, tooBig = 0, horizontalOverflow = 0;
    // The statistics label whose "<P>" has ended a page (its label place,
    // or minus its special text number), so that it goes on the new page.
    int pageBreakText = 0;
    // A group of statistics rows taller than a page breaks where it must.
    int statisticsGroupsOff = 0;
    // The "<I" indent of the row label whose figures are being written: it
    // moves them to the right of the stub.
    int rowIndent = 0;
    PrintTablePart pagePart;                     // copy of the part whose page is open (no cells)
    int pageParted = 0;                          // pagePart holds a part
    int pageStarted = 0;                         // a page of Tables.txt has been started
    std::vector<std::vector<double>> lineValues; // per part: figures of the line being written
    int lineValuesByPart = 0;
    // The unweighted counts of the statistics line being written, by column
    // label; empty on every other line.
    std::vector<double> statisticsCounts;

    // Row value buffers (position p at p - 1).
    std::vector<double> values, second, third, effective, baseRow, indexBase, cumulative;
    double tableBase = 0;

    // Column headings.
    struct PrintedColumn {
        int label, start, end;
    };
    std::vector<PrintedColumn> printed;
    int resumeColumn = 0, sectionState = 0, sectionNumber = 0;
    int sectionTrial = 0; // LBT of the trial of a later column section, 0 none
    int noColumnRoom = 0; // the stub leaves no room on the line for any column
    int markOpen = -1, markMiddle = -1, markClose = -1;
    std::vector<std::wstring> headingLines; // laid-out heading lines
    std::vector<std::vector<short>> headingUnderline;

    // Column text store.
    std::vector<unsigned char> columnTexts;

    // Statistics and markers.
    std::vector<int32_t> markers;             // per position (p - 1): the marker of the cell
    int markersPending = 0;                   // markers wait for the next line of figures
    MarkerPool markerPool;                    // the marker texts of the table
    int loggedTests = 0, loggedMeanTests = 0; // test values logged in this run
    int pendingStatisticsLabel = 0;           // label position of a statistics label row
    int overflowRows[5][2]{};                 // per "<O" number: row label index + 1 and the part
    int overflowRepeat = 0;                   // a remembered row is being repeated
    // Keep-together of a row heading with its rows: 0 none, n > 0 a trial
    // from row label n - 1 (the line it started on in keepLine), -1 the
    // group is being printed for real.
    int keepTogether = 0, keepLine = 0;
    double rowScore = EmptyValue; // score shown beside the row label (PSV), once
    int rowScoreWidth = 0;
};

// The print record of the running print phase; read on every line and cell,
// so it is inline.
inline COMPRI* Compri() {
    return static_cast<COMPRI*>(TheGlobal->Run.Compri);
}

// Settings of a part.
inline int Set(const PrintTablePart& part, SetfmtRow row) {
    return part.settings[row];
}
// The character of a character setting of a part.
wchar_t SetChar(const PrintTablePart& part, SetfmtRow row);

// ---- Driver ----
int StartPrintStage(HWND owner);
void EndPrintPhase(HWND owner);
int OpenTablesTxt(int action);
// ---- Table files beside Tables.txt ----
int WriteCsvTable(HWND owner);
int WriteXtabMLTable(HWND owner);
// Action 1 enters the table in Contents.txt; action 2 ends its last page
// and closes it.
int WriteContents(PrintTablePart& part, int action);
int WriteIndexLine(PrintTablePart& part);

// ---- Table loop ----
void PrintTables(HWND owner);
int NextPrintTable(HWND owner, char* outputName);
int SetupTablePart(HWND owner, PrintTablePart& part);
bool CompareRowsDescending(const PrintTablePart& a, const PrintTablePart& b);
bool CompareRowsAscending(const PrintTablePart& a, const PrintTablePart& b);
// Applies (setting number, value) pairs; numbers outside 1..220 count 228.
void ApplySettingPairs(PrintTablePart& part, const int16_t* words, int count);

// ---- Texts ----
int BuildLineText(PrintTablePart& part, int mode);
int GetLabelText(PrintTablePart& part, int n);
int TableTextLookup(PrintTablePart& part, int position, wchar_t* output, int width);
// The text a text-marked cell (value class -3) stands for: the label its
// marker refers to, trailing blanks cut.
std::wstring SpecialCellText(PrintTablePart& part, double value);
// Applies the "K=" entries of every label of the set at the position.
void ScanLabelSetSettings(PrintTablePart& part, int position);
void FetchRowValues(PrintTablePart& part, int mode, int row);
void StoreRowValues(PrintTablePart& part, int row);
void CountTableMessage(PrintTablePart& part, int n, const char* text);
const char* QuantileName(int n);
int CharDisplayWidth(wchar_t c);
void ColumnPercentages(PrintTablePart& part);
void RowPercentages(PrintTablePart& part, const double* values, const double* bases, double* output,
                    int kind);
// Appends the label at the position (its text set's own position) to the
// last line piece, as a table's title follows its lead-in special text.
void AppendLabelText(PrintTablePart& part, int position);
// Sets one piece text (trailing blanks cut) as the only line piece.
void OnePieceText(const std::wstring& text);

// ---- Label sets ----
// The column and row label sets of the table's parts: 0, or -1 when a set
// could not be built (its message has been shown) and the table is skipped.
int LoadColumnLabels(HWND owner);
// The base title's section that belongs to the table (the one numbered by
// its filter code, the last when there are fewer), as a text position
// relative to the label base; the whole text when it has one section.
int BaseTitleText(PrintTablePart& part);
int LoadRowLabels(HWND owner, int mode);
// Ranked blocks of a part's rows (RNK) and columns (RNB) in the order of
// their rank values; the comparison letters spread to later columns.
int PR_GetRowLabelsRank(PrintTablePart& part);
int PR_GetColLabelsRank(PrintTablePart& part);
int SpreadOverlapLetters(PrintTablePart& part);
// The part of a joined table that holds the cells of a row group and a
// column group, each named by its first part.
int PartAt(int rowLeader, int columnLeader);
// A continued part whose cells are all empty, which BRS leaves out of every
// output file, its statistics too.
bool SkippedBlankPart(const PrintTablePart& rows);

// ---- Rows of tables with values or texts as rows ----
bool TextTableKind(int type);
// Whether the row's label is its stored value or text.
bool StoredRowLabel(const PrintTablePart& part, const RowLabel& r);
// Reads the part's stored values and makes a row entry for each: 0, or -1
// after its message when the tables file cannot be read.
int ReadTextTableRows(HWND owner, PrintTablePart& part);
enum StoredLabelForm { StoredLabelPages, StoredLabelCsv, StoredLabelXml };
// The stored value or text of a row as each file writes it.
std::wstring StoredRowLabelText(PrintTablePart& part, const RowLabel& r, StoredLabelForm form);
// The row's label as the one line piece of the pages' label.
void StoredRowLabelPieces(PrintTablePart& part, const RowLabel& r, int width);
// Orders two rows of a text table by their texts.
int CompareStoredTexts(const PrintTablePart& part, const RowLabel& a, const RowLabel& b);

// ---- Line output ----
void BlankLines(int count);
int PutTablesLine();
void FlushLine(PrintTablePart& part);
void PlaceLinePieces(PrintTablePart& part, int first, int count, int width, int column);
void CentreLinePieces();
int WrapText(PrintTablePart& part, int length, int width, const wchar_t* text);

// ---- Column text store ----
int PRGMX(int action, int record, void* buffer);
// The interactive print dialog: the table index to print, or -1 to end.
int RunIntPrintDialog(HWND owner);

// ---- Pages, rows, cells, headings ----
// The kinds of figure lines a row can have.
enum LineKind { LineUnweighted, LineEffective, LineAbsolute, LineRtv, LineRth, LineRtt, LineRti };
// Takes the decimals the special texts of the percentage kinds, of the
// Kolmogorov-Smirnov row and of the t-test matrix give the part.
void TakeSpecialTextDecimals(PrintTablePart& part);
// The row whose figures are the bases of a data row: the last row marked
// as a base of its own up to it (the row itself when it is one), else 1.
int BaseRowFor(const PrintTablePart& part, int row);
// The figures of table row `row`, last fetched into values, second and
// third, become the bases of the part's columns and of its proportion tests
// (with the pairs' overlaps): those of the table's base row, or of a row
// below that is a base of its own.
void TakeColumnBases(PrintTablePart& part, int row);
// Fetches the row whose figures are the bases of table row `row` (see
// BaseRowFor), keeps them as the percentage bases and the columns' bases,
// and returns its number.
int TakeRowBases(PrintTablePart& part, int row);
// The significance markers of a data row, tested against the bases in
// force at it; a row that is a base of its own carries none.
void TakeDataRowMarkers(PrintTablePart& rowPart, const RowLabel& r);
// The figures of one line of a table row, by position (p at p - 1).
void ComputeLine(PrintTablePart& part, int row, LineKind kind, std::vector<double>& out);
int PrintTablePages(int linesBetween, int continueOnPage);
void NewTablePage(PrintTablePart& part, int flag);
int PrintTableRow(PrintTablePart& rowPart, PrintTablePart& printedPart, int mode, int linesBetween);
// Ends a layout in measuring mode: the line counter goes back to the line
// and the line buffer is cleared.
void EndTrialLayout(int line);
int CellNumberField(PrintTablePart& part, double value, wchar_t* field, int width, int decimals,
                    int percentSign, wchar_t zero, wchar_t nearlyZero, wchar_t undefined,
                    int timeForm);
int PrintCellLine(PrintTablePart& part, const double* values, int kind, int decimals);
void ReachFigures(PrintTablePart& part);
void BuildColumnHeadings(PrintTablePart& part);
void RuleLine(PrintTablePart& part);
void SmallBaseLine(PrintTablePart& part);

// ---- Statistics rows ----
// Sets up the part's statistics and computes them before anything of the
// table is written: 0, or -1 when the table is to be passed over.
int PrepareTableStatistics(HWND owner, PrintTablePart& part);
// The proportion tests of the rows below take their column bases and pair
// overlaps from table row `row`, just fetched (see TakeColumnBases).
void TakeStatisticsBases(PrintTablePart& part, int row);
// After the parts have moved (a ranked summary table): the statistics
// fetch the rows of the part that now holds them.
void RebindStatistics(PrintTablePart& part);
// One statistic of every main position (columns + 6 values).
void FetchStatisticsColumn(PrintTablePart& part, int selector, double* output);
// The unweighted count each column's statistics rest on, by position: what
// the minimum show tests on statistics lines.
void StatisticsCounts(const PrintTablePart& part, std::vector<double>& counts);
// After a row fetch: the part's row statistics buffers and proportion tests.
void RowFetched(PrintTablePart& part, int row);
// Takes the markers of the row just fetched for the next line of figures.
void TakeRowMarkers(PrintTablePart& part);
// The statistics block: 0 done, 1 no room.  `resume` is 0 at the start.
int PrintStatisticsBlock(PrintTablePart& rowPart, PrintTablePart& part, int* resume);
// The closing rows of the table (medians to chi-square): 0 done, 1 no room.
int PrintClosingRows(PrintTablePart& rowPart, PrintTablePart& part, int* resume);
// Under MMC: the percentages of the row's interval blocks (mode 2 vertical,
// 3 horizontal) replace those in `percentages` (position p at p - 1).
void IntervalPercentages(PrintTablePart& part, int mode, double* percentages);
// The marker text of a cell's marker code.
std::wstring CellMarkerText(const PrintTablePart& part, int code);
