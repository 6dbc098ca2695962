// What the writers of Tables.csv, Tables.xml and Contents.txt share: the
// label texts built as one text, the printed columns and the figures of a
// row per printed column, taken from the same row fetches and percentage
// functions as the Tables.txt pages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vq/print/PrintRecord.h"

// While it lives, the print destination is the table files (3); it puts
// the destination back when it ends.
struct TableFileDestination {
    TableFileDestination() : saved(Compri()->destination) { Compri()->destination = 3; }
    ~TableFileDestination() { Compri()->destination = saved; }
    TableFileDestination(const TableFileDestination&) = delete;
    TableFileDestination& operator=(const TableFileDestination&) = delete;
    int saved;
};

// While it lives, the labels built as one text end in the controls Tables.xml
// keeps under PLM ("<I n>", "<P>", "<U>"); Tables.csv keeps "<G n>" instead.
struct XmlLabelControls {
    XmlLabelControls();
    ~XmlLabelControls();
    XmlLabelControls(const XmlLabelControls&) = delete;
    XmlLabelControls& operator=(const XmlLabelControls&) = delete;
};

// Builds the label whose text set starts at the position (its "%H"
// record when `atSet`, else the label entry itself) without wrapping.
void BuildLabelAt(PrintTablePart& part, int position, bool atSet);
// The pieces built last joined into one text: by a blank, or by "*" with
// PLM, with each piece's controls after it under PLM while `room` allows.
std::wstring BuiltLinesText(const PrintTablePart& part, size_t room);
// The label text of a row label as the table files name it: the label, the
// row number - 1 when it has no text, or "Effective sample size"; the
// stored value or text of a table with values or texts as rows, in the
// file's form.
std::wstring RowLabelText(PrintTablePart& part, const RowLabel& r,
                          StoredLabelForm form = StoredLabelCsv);
// The label text of a column label (its position - 2 in a width of 5 when
// it has no text).
std::wstring ColumnLabelText(PrintTablePart& part, const ColumnLabel& c);

// Column labels that are printed: not hidden, with a cell position.
bool PrintedColumn(const ColumnLabel& c);

// The kinds of figures of one line of a row.
enum FigureKind {
    FigureAbsolute = 0,
    FigureUnweighted = 1,
    FigureEffective = 2,
    FigureVertical = 3,
    FigureHorizontal = 4,
    FigureTotal = 5,
    FigureIndex = 6
};

// One row's figures of a kind for every printed column (by column label
// index), with the unweighted figure of each cell.
struct RowFigures {
    std::vector<double> value;      // by column label index
    std::vector<double> unweighted; // by column label index
    std::vector<double> rowTotal;   // the row's unweighted total count, by column label index
};
void FetchRowFigures(PrintTablePart& rowPart, int row, FigureKind kind, RowFigures& out);
// Fills `out` for every printed column from the line of its column group's
// part (by position, with the unweighted figures when the line has them),
// asking `line` once per column group.
using ColumnGroupLine = std::function<void(PrintTablePart& source, std::vector<double>& values,
                                           std::vector<double>& unweighted)>;
void FiguresByColumn(PrintTablePart& rowPart, RowFigures& out, const ColumnGroupLine& line);

// The minimum-show and small-base marks of a cell, as the pages mark them:
// 0 none, 1 the minimum-show mark, 2 the small-base mark "**".  A row
// figure is also marked when its row's total count (`rowTotal`, 0 for
// statistics) is below the minimum.
int CellMark(const PrintTablePart& part, const ColumnLabel& c, double value, double unweighted,
             double rowTotal = 0);
// The text of the minimum-show mark: the CMS character, or "<<" for "D".
std::wstring MinimumShowMark(const PrintTablePart& part);
// True when the value written with the decimals shows no digit 1 to 9.
bool NearlyZero(double value, int decimals);
// How much of a number text the table files write: without a trailing
// point and, with `dropPointZero`, without a trailing ".0" ("5.0" is "5").
size_t TrimmedNumberLength(const char* text, bool dropPointZero);
// The significance markers of a data row, as the pages take them beside
// its first line of figures (none for base rows or without SIG).
void TakeTableFileMarkers(PrintTablePart& rowPart, const RowLabel& r);
// The marker code of a column's cell, cleared once taken (0 none).
int TakeCellMarker(const ColumnLabel& c);

// One statistics row of a part as the table files carry it, from the same
// list of rows the pages print.
struct TableFileStatistic {
    std::wstring label;
    int selector = 0; // FetchStatisticsColumn selector
    int decimals = 0;
    int probability = -1; // selector of the probabilities that follow (PRO), -1 none
    bool blankBefore = false;
};
// The base statistics rows (BST to MSE) of a part with score statistics,
// or (`closing`) its medians, lowest and highest scores, quantiles, mode
// and chi-square.  The AVG label is the pending statistics label row's
// when there is one.
std::vector<TableFileStatistic> TableFileStatistics(PrintTablePart& rowPart, PrintTablePart& part,
                                                    bool closing);
// True when the rows of the part carry scores.
bool RowsHaveScores(const PrintTablePart& rowPart);
// One statistic for every printed column, by column label index, each
// column from its column group's part as the pages fetch it; the mean
// (selector 4) leaves its marker codes for the cells.
void FetchStatisticsFigures(PrintTablePart& rowPart, int selector, RowFigures& out);
// The signed marker level (1..4) a probability reaches against SLA..SLD,
// negative for a negative `sign`, 0 none.
int ProbabilityMarker(const PrintTablePart& part, double probability, double sign);
// Whether the means' significance markers are shown for the table: t tests
// on, a level in 1 to 100 and a statistics grouping that shows them.
bool MeanMarkersShown(const PrintTablePart& part);
