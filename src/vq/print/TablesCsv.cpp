// Tables.csv: every printed table as delimited records led by a record
// code (titles, column headings, one record per row and kind of figure,
// markers and footnotes) for spreadsheets and report programs, and the
// texts of its cell fields under the run's CSV options.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Encodings.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/print/TableFiles.h"
#include "vq/print/TableStatistics.h"

namespace {
// Longest field in 16-bit units, its quotes included but not the separator or line end.
constexpr size_t CsvFieldMax = 3050;
constexpr wchar_t ZeroWidthSpace = 0x200B;

// The keys come from the same list in its own order, so the index of a key is the index of its
// setting; IndexRecord relies on this to name the settings that differ.
const char* const SetfmtKeys[SetfmtCount] = {
#define SETFMT(key, number, text) #key,
#include "resources/Setfmt.def"
#undef SETFMT
};

// What lasts from one table to the next while the run writes the file.
struct CsvRunState {
    // The levels SLA to SLD of the table that created the file. Under csvGlobalFooter later tables
    // are compared with them.
    short levels[4] = {};
    // Set when a table's levels differ from the first ones; from then on tables are skipped until
    // a new file is created.
    int stopped = 0;
    int lastHeader = -1;
    int lastFooter = -1;
};
CsvRunState csvRun;

// One table while it is written.
struct CsvTable {
    PrintTablePart* part = nullptr;
    std::vector<int> columns; // printed column label indexes
    // Fields per column: the figure, plus one for a marker and one for a percentage when these go
    // alongside. Records pad to this width so that the columns stay in line.
    int perColumn = 1;
    int alongside = 0; // 0 none, 3..6 the percentage kind beside the figures
    bool markers = false;
    // Whether the current row's markers still have to be written. It is set at the start of a row
    // and cleared by the record that carries them, so they appear once.
    bool pending = false;
    // Keeps the CP record to one per table, although it is asked for before each heading line and
    // data row.
    bool percentRowDone = false;
    wchar_t separator = L',';
    std::wstring record;
    // The figures of the row being written and the percentages beside them,
    // their blocks kept from row to row.
    RowFigures figures, percents;
};

bool IsHighSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// Appends one field with its ending (0 none, 1 separator, 2 CR LF),
// written straight onto the end of the record and cut there.
void Field(CsvTable& t, const std::wstring& text, int ending) {
    std::wstring& record = t.record;
    const size_t from = record.size();
    // Zero width spaces are dropped before the length is measured, so they do not use up the
    // limit.
    if (text.find(ZeroWidthSpace) == std::wstring::npos) {
        record += text;
    } else {
        for (const wchar_t c : text)
            if (c != ZeroWidthSpace)
                record += c;
    }
    const size_t length = record.size() - from;
    if (length > CsvFieldMax) {
        // Cut at a character boundary; a quoted field keeps its closing quote
        // and is never cut inside a doubled quote.
        const wchar_t* out = record.data() + from;
        const bool quoted = length >= 2 && out[0] == L'"' && out[length - 1] == L'"';
        // One place is held back for the closing quote that is added again after the cut, so a
        // quoted field still ends within the limit.
        size_t keep = quoted ? CsvFieldMax - 1 : CsvFieldMax;
        if (keep > 0 && IsHighSurrogate(out[keep - 1]))
            --keep;
        if (quoted) {
            // Counts the quotes that end the kept text, leaving out the opening one. An odd count
            // means the cut fell between the two halves of a doubled quote, so one more character
            // goes: a text cut after a" loses that quote, while one cut after a"" stays whole.
            size_t quotes = 0;
            for (size_t i = keep; i > 1 && out[i - 1] == L'"'; --i)
                ++quotes;
            if (quotes % 2 != 0)
                --keep;
        }
        record.resize(from + keep);
        if (quoted)
            record += L'"';
    }
    // Upper case is applied in place to this field alone, and before the ending is added; the
    // earlier fields of the record are not touched.
    if (Set(*t.part, SetfmtUPC) && record.size() > from)
        CharUpperBuffW(record.data() + from, static_cast<DWORD>(record.size() - from));
    if (ending == 1)
        record += t.separator;
    else if (ending == 2)
        record += L"\r\n";
}

// Inner quotes are doubled, so 5" pipe becomes "5"" pipe".
std::wstring Quoted(const std::wstring& text) {
    std::wstring out = L"\"";
    for (const wchar_t c : text) {
        out += c;
        if (c == L'"')
            out += L'"';
    }
    return out + L'"';
}

void Code(CsvTable& t, const wchar_t* code) {
    Field(t, Quoted(code), 1);
}

// Writes the record built so far in the run's text form.
void Flush(CsvTable& t) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    // The record is emptied whether or not it could be written, so the next one starts clean even
    // without an open file.
    if (!t.record.empty() && p->tablesCsv.IsOpen())
        p->tablesCsv.Write(vq, "Tables.csv", TextUtf16, vq->textForm, t.record.data(),
                           static_cast<int>(t.record.size()));
    t.record.clear();
}

// The lines built last as one quoted field.
std::wstring QuotedLines(const PrintTablePart& part) {
    return Quoted(BuiltLinesText(part, CsvFieldMax));
}

// Code, quoted text of the built lines and CR LF; nothing without a line.
void TextRecord(CsvTable& t, const wchar_t* code) {
    if (Compri()->pieceCount == 0)
        return;
    Code(t, code);
    Field(t, QuotedLines(*t.part), 2);
    Flush(t);
}

// Ends the record: its last separator becomes CR LF.
void EndRecord(CsvTable& t) {
    // One separator is removed, not all of them: empty fields before it must still count. "TE"
    // followed by a separator becomes "TE" and the line end.
    if (!t.record.empty() && t.record.back() == t.separator)
        t.record.pop_back();
    t.record += L"\r\n";
}

// Empty fields after `used` fields of a column group, ending the record
// after the last column.
void PadColumn(CsvTable& t, int used, bool last) {
    // With three fields per column and one used, two empty fields follow. The caller passes how
    // many it wrote, which must not exceed perColumn or the later columns shift.
    for (int i = used; i < t.perColumn; ++i)
        Field(t, L"", 1);
    if (last)
        EndRecord(t);
}

// ---- Cell fields ----

wchar_t RowChar(const PrintTablePart& part, wchar_t own, SetfmtRow row) {
    // A row's own character wins; 0 means that the row gives none and the table's setting applies.
    return own != 0 ? own : SetChar(part, row);
}

// Null stands for no current row. StatisticsRecords brings this about on purpose by setting
// rowLabel to -1, and the cell texts then use the table's characters.
const RowLabel* CurrentRow() {
    COMPRI* p = Compri();
    if (p->rowLabel < 0 || p->rowLabel >= static_cast<int>(p->rowLabels.size()))
        return nullptr;
    return &p->rowLabels[static_cast<size_t>(p->rowLabel)];
}

// The text of a character case: empty for a blank, the quoted character
// with option Z, else the number 0.
std::wstring CaseText(wchar_t c) {
    if (c == L' ')
        return std::wstring();
    if (TheGlobal->Rcp.csvZeroAsFormats && c != L'0')
        return Quoted(std::wstring(1, c));
    return L"0";
}

// The number with option R, or option n (n + 1, 0 not given) as the least
// decimals, or the shortest text.
std::wstring NumberText(double value, int decimals, int option) {
    char text[NumberTextSize];
    const RunControl& rc = TheGlobal->Rcp;
    bool shortest = false;
    // Option R comes first and rounds to the given decimals. The other option is stored one
    // higher, so 3 asks for at least 2 decimals: with 1 decimal in force the number gets 2, with 4
    // it keeps 4.
    if (rc.csvRoundedAsFormats) {
        DoubleToTextFixed(value, decimals, text);
    } else if (option > 0) {
        DoubleToTextFixed(value, std::max(option - 1, decimals), text);
    } else {
        DoubleToText(value, text);
        shortest = true;
    }
    return std::wstring(text, text + TrimmedNumberLength(text, decimals == 0 || shortest));
}

std::wstring NumberWithSign(const PrintTablePart& part, double value, int decimals, int option,
                            bool sign) {
    // Applies to a value that is not 0 but counts as zero at these decimals; callers have dealt
    // with an exact 0 already. With CNZ set to - and a percent sign wanted the field is "-%",
    // while a blank gets no sign.
    if (TheGlobal->Rcp.csvZeroAsFormats && NearlyZero(value, decimals)) {
        const wchar_t cnz = SetChar(part, SetfmtCNZ);
        if (cnz != L'0') {
            std::wstring mark(1, cnz);
            if (sign && cnz != L' ')
                mark += L'%';
            return Quoted(mark);
        }
    }
    std::wstring text = NumberText(value, decimals, option);
    if (sign)
        text += L'%';
    return text;
}

std::wstring TimeText(double seconds, int form) {
    // The size is rounded to whole seconds and the sign is put in front, so -90 becomes -0:01:30
    // and not a negative minute count.
    const long long total = static_cast<long long>(seconds < 0 ? -seconds + 0.5 : seconds + 0.5);
    char text[48];
    if (form == 1)
        std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", seconds < 0 ? "-" : "",
                      total / 3600, (total / 60) % 60, total % 60);
    else {
        // Hours and minutes are rounded once more, with 30 seconds going up: 3725 seconds give
        // 1:02 and 3750 give 1:03. Form 1 shows the first as 1:02:05.
        const long long minutes = (total + 30) / 60;
        std::snprintf(text, sizeof text, "%s%lld:%02lld", seconds < 0 ? "-" : "", minutes / 60,
                      minutes % 60);
    }
    const std::string s = text;
    return Quoted(std::wstring(s.begin(), s.end()));
}

// The marked special value also counts as empty here, so a caller that shows its text has to test
// for class -3 first.
bool IsEmpty(double value) {
    const int cls = CellValueClass(value);
    return value == EmptyValue || cls == -2 || cls == -3;
}

// With FTC on and PRC off, figures remain in cells 1 and 2 only. Otherwise cells up to columns + 1
// have them, and beyond that just a column of kind 53.
bool SuppressesFigures(const PrintTablePart& part, const ColumnLabel& c) {
    if (Set(part, SetfmtFTC) && !Set(part, SetfmtPRC) && c.cell > 2)
        return true;
    return !(c.cell <= part.entry.columns + 1 || c.kind == 53);
}

// A figure (kind 1 rows, 0 statistics).
std::wstring CsvValue(PrintTablePart& part, const ColumnLabel& c, double value, double unweighted,
                      int decimals, int figureKind, bool sign, bool probabilities = false,
                      double rowTotal = 0) {
    // The order of the tests decides the text: a suppressed column, then the marks, the special
    // value, empty, exact zero, a time and last the plain number. An earlier case hides the later
    // ones, so a new case has to be placed with care.
    if (SuppressesFigures(part, c))
        return std::wstring();
    const int mark = CellMark(part, c, value, unweighted, rowTotal);
    if (mark == 1)
        return MinimumShowMark(part);
    if (mark == 2)
        return L"**";
    // A column's own decimals are stored one higher, 0 meaning none given, and they override those
    // of the row: 1 asks for no decimals, 3 for two.
    if (c.decimals > 0)
        decimals = c.decimals - 1;
    if (CellValueClass(value) == -3)
        return Quoted(SpecialCellText(part, value));
    const RowLabel* r = CurrentRow();
    // A probability that could not be computed leaves its field empty, where other figures show
    // the character for undefined values.
    if (IsEmpty(value) && probabilities)
        return std::wstring();
    if (IsEmpty(value))
        return CaseText(RowChar(part, r != nullptr ? r->undefined : 0, SetfmtCUV));
    if (value == 0)
        return CaseText(RowChar(part, r != nullptr ? r->absoluteZero : 0, SetfmtCAZ));
    const int pns = Set(part, SetfmtPNS);
    if (pns == 1 || pns == 2)
        return TimeText(value, pns);
    const RunControl& rc = TheGlobal->Rcp;
    return NumberWithSign(part, value, decimals,
                          figureKind == 1 ? rc.csvFigureDecimals : rc.csvOtherDecimals, sign);
}

// A percentage of kind 3 vertical, 4 horizontal, 5 total or 6 index.
std::wstring CsvPercent(PrintTablePart& part, const ColumnLabel& c, double value, double unweighted,
                        int kind, int decimals, double rowTotal, double figure) {
    // "<R": the column has no percentages; "<Y": it shows its figure there.
    if (c.r)
        return std::wstring();
    if (c.y)
        return CsvValue(part, c, figure, unweighted, Set(part, SetfmtDPT), 1, false, false,
                        rowTotal);
    // A column can switch off one kind of percentage for itself; the field stays in the record but
    // is empty.
    const short own = kind == 3 ? c.rtv : kind == 4 ? c.rth : kind == 5 ? c.rtt : c.rti;
    if (own == 1)
        return std::wstring();
    // Horizontal percentages of the two total columns are shown only when RBL is on.
    if (kind == 4 && c.cell <= 2 && !Set(part, SetfmtRBL))
        return std::wstring();
    const int mark = CellMark(part, c, value, unweighted, rowTotal);
    if (mark == 1)
        return MinimumShowMark(part);
    if (mark == 2)
        return L"**";
    if (c.percentDecimals > 0)
        decimals = c.percentDecimals - 1;
    if (CellValueClass(value) == -3)
        return Quoted(SpecialCellText(part, value));
    const RowLabel* r = CurrentRow();
    if (IsEmpty(value))
        return CaseText(RowChar(part, r != nullptr ? r->undefined : 0, SetfmtCUV));
    if (value == 0)
        return CaseText(RowChar(part, r != nullptr ? r->zeroPercent : 0, SetfmtCZP));
    return NumberWithSign(part, value, decimals, TheGlobal->Rcp.csvPercentDecimals,
                          Set(part, SetfmtPCS) != 0);
}

// The marker field: check-limit marks and the cell's significance marker.
std::wstring CsvMarker(const PrintTablePart& part, const ColumnLabel& c, double unweighted) {
    std::wstring text = L"\" ";
    bool limit = false;
    const int lma = Set(part, SetfmtLMA);
    const int lmb = Set(part, SetfmtLMB);
    if ((lma > 0 || lmb > 0) && unweighted > 0) {
        // The small deduction makes the limits inclusive: with LMB 30 a base of exactly 30 becomes
        // 29.999999 and is marked. LMB is tested first and gives two characters, so with LMA 50 a
        // base of 30 gets two and a base of 40 one.
        const double u = unweighted - 0.000001;
        const wchar_t clm = SetChar(part, SetfmtCLM);
        if (lmb > 0 && u < lmb) {
            text += std::wstring(2, clm);
            limit = true;
        } else if (lma > 0 && u < lma) {
            text += clm;
            limit = true;
        }
        if (limit)
            text += L' ';
    }
    const int code = TakeCellMarker(c);
    if (code != 0)
        text += CellMarkerText(part, code);
    else if (!limit && !TheGlobal->Rcp.csvBlankEmptyMarkers)
        return std::wstring();
    return text + L'"';
}

// ---- Records ----

const ColumnLabel& Column(int index) {
    return Compri()->columnLabels[static_cast<size_t>(index)];
}

// A row's decimals are stored one higher, so 1 means none and 0 leaves the choice to DPT.
int FigureDecimals(const PrintTablePart& part, const RowLabel& r) {
    return r.decimals > 0 ? r.decimals - 1 : Set(part, SetfmtDPT);
}
// Percentages have DPR: a row's "<D" is for its figures only.
int PercentDecimals(const PrintTablePart& part, const RowLabel&) {
    return Set(part, SetfmtDPR);
}

// The cast holds only while the percentage kinds 3 to 6 have the same numbers in FigureKind.
FigureKind PercentFigure(int kind) {
    return static_cast<FigureKind>(kind);
}

// The kind must be 3 to 6, as it picks the setting by kind - 3.
bool KindOn(const PrintTablePart& part, int kind) {
    const SetfmtRow rows[4] = {SetfmtRTV, SetfmtRTH, SetfmtRTT, SetfmtRTI};
    return Set(part, rows[kind - 3]) != 0;
}

// Marker field of a column when markers are pending and go alongside.
void MarkerAlongside(CsvTable& t, const ColumnLabel& c, double unweighted, int& used, bool& wrote) {
    // Pending is not cleared here, because the remaining columns of the record still need their
    // markers. The caller clears it after the last column when wrote has been set.
    if (t.pending && t.markers) {
        Field(t, CsvMarker(*t.part, c, unweighted), 1);
        ++used;
        wrote = true;
    }
}

// A figures record: code, label, per column the figure, the alongside
// percentage when `percent` (else an empty place), the marker field.
void FiguresRecord(CsvTable& t, PrintTablePart& rowPart, const wchar_t* code,
                   const std::wstring& label, int row, FigureKind kind, int decimals,
                   int percentKind, int percentDecimals, bool sign) {
    PrintTablePart& part = *t.part;
    RowFigures& figures = t.figures;
    RowFigures& percents = t.percents;
    // The row's values come from rowPart, while settings and column options come from the table's
    // first part.
    FetchRowFigures(rowPart, row, kind, figures);
    if (percentKind != 0)
        FetchRowFigures(rowPart, row, PercentFigure(percentKind), percents);
    Code(t, code);
    Field(t, label, 1);
    bool wrote = false;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const int e = t.columns[i];
        const ColumnLabel& c = Column(e);
        const double u = figures.unweighted[static_cast<size_t>(e)];
        const double total = figures.rowTotal[static_cast<size_t>(e)];
        Field(t,
              CsvValue(part, c, figures.value[static_cast<size_t>(e)], u, decimals, 1, sign, false,
                       total),
              1);
        int used = 1;
        // The place of the percentage is kept even when this row has none, otherwise the marker
        // would move into it.
        if (t.alongside != 0) {
            Field(t,
                  percentKind != 0
                      ? CsvPercent(part, c, percents.value[static_cast<size_t>(e)], u, percentKind,
                                   percentDecimals, total, figures.value[static_cast<size_t>(e)])
                      : std::wstring(),
                  1);
            ++used;
        }
        MarkerAlongside(t, c, u, used, wrote);
        PadColumn(t, used, i + 1 == t.columns.size());
    }
    // Without printed columns PadColumn never ran, so the record is ended here.
    if (t.columns.empty())
        EndRecord(t);
    if (wrote)
        t.pending = false;
    Flush(t);
}

// A percentage record; `baseRow` keeps the unweighted total column of PH.
void PercentRecord(CsvTable& t, PrintTablePart& rowPart, const wchar_t* code,
                   const std::wstring& label, int row, int kind, int decimals,
                   bool baseRow = false) {
    PrintTablePart& part = *t.part;
    COMPRI* p = Compri();
    RowFigures percents, figures;
    // The figures are needed beside the percentages because a column may show its figure in a
    // percentage record.
    FetchRowFigures(rowPart, row, FigureAbsolute, figures);
    FetchRowFigures(rowPart, row, PercentFigure(kind), percents);
    Code(t, code);
    Field(t, label, 1);
    bool wrote = false;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const int e = t.columns[i];
        const ColumnLabel& c = Column(e);
        int used = 0;
        // The empty field stands in the figure's place, so that the percentage falls under the one
        // written alongside in the figures record. Without a percentage alongside it takes the
        // figure's place itself.
        if (t.alongside != 0) {
            Field(t, L"", 1);
            ++used;
        }
        const double u = percents.unweighted[static_cast<size_t>(e)];
        // In data rows the unweighted total column gets no horizontal percentage when it is
        // printed; base rows pass baseRow to keep it.
        const bool blankColumn =
            !baseRow && kind == 4 && c.cell == 1 && p->parts[0].printUnweightedColumn;
        Field(t,
              blankColumn ? std::wstring()
                          : CsvPercent(part, c, percents.value[static_cast<size_t>(e)], u, kind,
                                       decimals, percents.rowTotal[static_cast<size_t>(e)],
                                       figures.value[static_cast<size_t>(e)]),
              1);
        ++used;
        MarkerAlongside(t, c, u, used, wrote);
        PadColumn(t, used, i + 1 == t.columns.size());
    }
    if (wrote)
        t.pending = false;
    Flush(t);
}

void EndEmptyRecord(CsvTable& t) {
    // Unlike EndRecord this keeps the last separator, so the line ends in an empty field.
    t.record += L"\r\n";
    Flush(t);
}

// The CP record: "%" over the percentage of each column.
void ColumnPercents(CsvTable& t) {
    // The flag is set once the record is due, and the record comes just before the first data row
    // or heading line of the rows.
    if (t.percentRowDone || !Set(*t.part, SetfmtPCB))
        return;
    t.percentRowDone = true;
    Field(t, L"CP", 1);
    Field(t, L"", 1);
    for (size_t i = 0; i < t.columns.size(); ++i) {
        int used = 0;
        if (t.alongside != 0) {
            Field(t, L"", 1);
            ++used;
        }
        Field(t, L"%", 1);
        ++used;
        if (t.markers) {
            Field(t, L"", 1);
            ++used;
        }
        PadColumn(t, used, i + 1 == t.columns.size());
    }
    if (t.columns.empty())
        EndRecord(t);
    Flush(t);
}

// The fields of an MK record after its label: per column the marker in
// the figure's place (after an empty one when markers go alongside).
void MarkerFields(CsvTable& t, const RowFigures* figures) {
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const int e = t.columns[i];
        int used = 0;
        if (t.markers) {
            Field(t, L"", 1);
            ++used;
        }
        // Statistics rows pass no figures; the base is then 0, which keeps check-limit marks out
        // of their marker records.
        const double u = figures != nullptr ? figures->unweighted[static_cast<size_t>(e)] : 0;
        Field(t, CsvMarker(*t.part, Column(e), u), 1);
        ++used;
        if (t.alongside != 0) {
            Field(t, L"", 1);
            ++used;
        }
        PadColumn(t, used, i + 1 == t.columns.size());
    }
    if (t.columns.empty())
        EndRecord(t);
    t.pending = false;
    Flush(t);
}

void MarkerRecord(CsvTable& t, PrintTablePart& rowPart, int row, const std::wstring& label) {
    const PrintTablePart& part = *t.part;
    const int sla = Set(part, SetfmtSLA), slb = Set(part, SetfmtSLB);
    const bool levels = (sla >= 1 && sla <= 100) || (slb >= 1 && slb <= 100);
    // Pending is still set only if no record of the row carried the markers alongside. A record is
    // then worth writing when significance tests have a level from 1 to 100 or a check limit is
    // set.
    if (!t.pending ||
        !((Set(part, SetfmtSIG) && levels) || Set(part, SetfmtLMA) || Set(part, SetfmtLMB)))
        return;
    RowFigures figures;
    FetchRowFigures(rowPart, row, FigureAbsolute, figures);
    Code(t, L"MK");
    Field(t, label, 1);
    MarkerFields(t, &figures);
}

void BlankRecord(CsvTable& t) {
    Code(t, L"BL");
    EndRecord(t);
    Flush(t);
}

// One RS record: the statistic of every printed column, with the marker
// field alongside when markers are pending.
void StatisticRecord(CsvTable& t, PrintTablePart& rowPart, const std::wstring& label, int selector,
                     int decimals, bool probabilities, bool sign) {
    PrintTablePart& part = *t.part;
    RowFigures figures;
    // The selector is the statistic's kind number, such as 4 for the mean or 22 for the
    // probability of the mean over its error.
    FetchStatisticsFigures(rowPart, selector, figures);
    Code(t, L"RS");
    Field(t, Quoted(label), 1);
    bool wrote = false;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const int e = t.columns[i];
        const ColumnLabel& c = Column(e);
        Field(t,
              CsvValue(part, c, figures.value[static_cast<size_t>(e)],
                       figures.unweighted[static_cast<size_t>(e)], decimals, 0, sign,
                       probabilities),
              1);
        int used = 1;
        if (t.alongside != 0) {
            Field(t, L"", 1);
            ++used;
        }
        // A base of 0 is passed so that statistics get significance markers but no check-limit
        // marks.
        MarkerAlongside(t, c, 0, used, wrote);
        PadColumn(t, used, i + 1 == t.columns.size());
    }
    if (t.columns.empty())
        EndRecord(t);
    if (wrote)
        t.pending = false;
    Flush(t);
}

// After the MSE row: the symbol of the level each mean's probability
// reaches, signed as the mean, one field per column.
void MeanLevelRecord(CsvTable& t, PrintTablePart& rowPart) {
    const PrintTablePart& part = *t.part;
    RowFigures means, probabilities;
    FetchStatisticsFigures(rowPart, 22, probabilities);
    FetchStatisticsFigures(rowPart, 4, means);
    Code(t, L"MK");
    Field(t, L"", 1);
    for (const int e : t.columns) {
        const double mean = means.value[static_cast<size_t>(e)];
        // An empty mean is passed as 0, so that the placeholder's own sign cannot decide the sign
        // of the symbol.
        const int code = ProbabilityMarker(part, probabilities.value[static_cast<size_t>(e)],
                                           IsEmpty(mean) ? 0 : mean);
        Field(t, code != 0 ? Quoted(CellMarkerText(part, code)) : std::wstring(), 1);
    }
    EndEmptyRecord(t);
}

// The statistics rows of a part: its base statistics, or (`closing`) its
// medians to chi-square.
void StatisticsRecords(CsvTable& t, PrintTablePart& rowPart, bool closing) {
    PrintTablePart& part = *t.part;
    COMPRI* p = Compri();
    const std::vector<TableFileStatistic> rows = TableFileStatistics(rowPart, part, closing);
    if (rows.empty())
        return;
    const int savedRow = p->rowLabel;
    p->rowLabel = -1; // the table's characters, not a data row's
    const int lbs = Set(part, SetfmtLBS);
    if (!closing && lbs > 0)
        BlankRecord(t);
    const int sla = Set(part, SetfmtSLA), slb = Set(part, SetfmtSLB);
    const bool levels = (sla >= 1 && sla <= 100) || (slb >= 1 && slb <= 100);
    std::wstring probabilityLabel;
    // The label is built once ahead of the loop and copied, because building a label replaces the
    // shared lines that BuiltLinesText reads.
    if (Set(part, SetfmtPRO)) {
        p->availableWidth = 0;
        p->continuationIndent = 0;
        GetLabelText(part, 45);
        probabilityLabel = BuiltLinesText(part, CsvFieldMax);
    }
    for (const TableFileStatistic& r : rows) {
        if (closing && lbs > 0 && r.blankBefore)
            BlankRecord(t);
        // Set anew for each statistic; otherwise the first record with a marker field would use it
        // up and later statistics would have none.
        t.pending = true;
        StatisticRecord(t, rowPart, r.label, r.selector, r.decimals, false, false);
        // Pending is still set after the mean's record when markers do not go alongside, and then
        // they follow in a record of their own.
        if (r.selector == 4 && t.pending && MeanMarkersShown(part)) {
            Code(t, L"MK");
            Field(t, L"", 1);
            MarkerFields(t, nullptr);
        }
        // Selector 8 is the mean over its standard error. Its level symbols follow, then its
        // probability: PRO 1 writes selector 22 with DPS decimals, PRO 2 selector 23 with one
        // decimal and a percent sign.
        if (r.selector == 8 && levels) {
            MeanLevelRecord(t, rowPart);
            const int pro = Set(part, SetfmtPRO);
            if (pro == 1)
                StatisticRecord(t, rowPart, probabilityLabel, 22, Set(part, SetfmtDPS), true,
                                false);
            else if (pro == 2)
                StatisticRecord(t, rowPart, probabilityLabel, 23, 1, true, true);
        }
        if (r.probability >= 0 && Set(part, SetfmtPRO))
            StatisticRecord(t, rowPart, probabilityLabel, r.probability, Set(part, SetfmtDPS), true,
                            false);
    }
    // The row must be put back, since the caller goes on with its data rows and their characters.
    p->rowLabel = savedRow;
}

std::wstring LabelField(PrintTablePart& part, const RowLabel& r) {
    std::wstring text = RowLabelText(part, r);
    // With PSV a row that has a score shows it after its text: Good with a score of 4 and PSD 0
    // becomes "Good (4)". The quotes are added last and so enclose both.
    if (Set(part, SetfmtPSV) && r.middle != EmptyValue) {
        char score[NumberTextSize];
        DoubleToTextFixed(r.middle, Set(part, SetfmtPSD), score);
        const std::string s = score;
        text += L" (" + std::wstring(s.begin(), s.end()) + L")";
    }
    return Quoted(text);
}

// The base rows of the current part (row 1).
void BaseRows(CsvTable& t, PrintTablePart& rowPart, const RowLabel& r) {
    PrintTablePart& part = *t.part;
    TakeTableFileMarkers(rowPart, r);
    std::wstring label = Quoted(RowLabelText(part, r));
    const int decimals = FigureDecimals(part, r);
    // Unweighted and effective bases are a single record without percentages; just the ordinary
    // base goes on to the percentage records.
    if (r.kind == 2) {
        FiguresRecord(t, rowPart, L"RU", label, 1, FigureUnweighted, decimals, 0, 0, false);
        return;
    }
    if (r.kind == 3) {
        FiguresRecord(t, rowPart, L"RE", label, 1, FigureEffective, decimals, 0, 0, false);
        return;
    }
    const bool rbl = Set(part, SetfmtRBL) != 0;
    int along = t.alongside;
    // Vertical and index percentages of a base need RBL. If one of them is the kind alongside, 0
    // leaves its place empty while the column keeps its width.
    if ((along == 3 || along == 6) && !rbl)
        along = 0;
    FiguresRecord(t, rowPart, L"RT", label, 1, FigureAbsolute, decimals, along,
                  PercentDecimals(part, r), false);
    const std::pair<int, bool> kinds[3] = {{3, rbl}, {4, true}, {6, rbl}};
    const wchar_t* codes[3] = {L"PV", L"PH", L"PI"};
    for (int i = 0; i < 3; ++i)
        if (KindOn(part, kinds[i].first) && kinds[i].second && t.alongside != kinds[i].first)
            PercentRecord(t, rowPart, codes[i], L"", 1, kinds[i].first, PercentDecimals(part, r),
                          true);
}

void DataRow(CsvTable& t, PrintTablePart& rowPart, const RowLabel& r) {
    PrintTablePart& part = *t.part;
    TakeTableFileMarkers(rowPart, r);
    std::wstring label = LabelField(part, r);
    // Hands out the label once: the first record written for the row gets it and the later ones
    // get an empty field. With PUC on, UC carries the label and the RW record after it has none.
    auto take = [&] {
        std::wstring l = label;
        label.clear();
        return l;
    };
    if (Set(part, SetfmtLBR) > 0) {
        Code(t, L"BL");
        EndRecord(t);
        Flush(t);
    }
    const FigureKind figure = r.kind == 2   ? FigureUnweighted
                              : r.kind == 3 ? FigureEffective
                                            : FigureAbsolute;
    if (Set(part, SetfmtPUC))
        FiguresRecord(t, rowPart, L"UC", take(), r.row, FigureUnweighted, 0, 0, 0, false);
    const bool ordinary = r.kind == 1 && !r.r;
    const bool rbl = Set(part, SetfmtRBL) != 0;
    // A row that is a base of its own follows the rule of the base rows: vertical and index
    // percentages need RBL, horizontal and total ones do not.
    auto kindApplies = [&](int kind) { return (kind != 3 && kind != 6) || !r.ownBase || rbl; };
    const wchar_t* code = nullptr;
    // With PRC on, a row not marked x has its figures written, as RT when it is its own base and
    // RW otherwise. With PRC off, just the rows that are their own base keep a figures record.
    if (Set(part, SetfmtPRC) && !r.x)
        code = r.ownBase ? L"RT" : L"RW";
    else if (!Set(part, SetfmtPRC) && r.ownBase)
        code = L"RT";
    if (code != nullptr) {
        const int along =
            t.alongside != 0 && ordinary && kindApplies(t.alongside) ? t.alongside : 0;
        FiguresRecord(t, rowPart, code, take(), r.row, figure, FigureDecimals(part, r), along,
                      PercentDecimals(part, r), Set(part, SetfmtPCT) != 0);
    }
    if (ordinary) {
        const wchar_t* codes[4] = {L"PV", L"PH", L"PT", L"PI"};
        // The kind less 3 picks the code, so 3 to 6 give PV, PH, PT and PI. The tests run before
        // take, so a kind that is not written does not use up the label.
        for (int kind = 3; kind <= 6; ++kind)
            if (KindOn(part, kind) && t.alongside != kind && kindApplies(kind))
                PercentRecord(t, rowPart, codes[kind - 3], take(), r.row, kind,
                              PercentDecimals(part, r));
    }
    // Comes after the other records of the row, as it writes markers that none of them took. For a
    // row with no earlier record it also carries the label.
    MarkerRecord(t, rowPart, r.row, take());
}

// The IN record of a part.
void IndexRecord(CsvTable& t, PrintTablePart& rowPart) {
    if (!TheGlobal->Rcp.csvInformationLines)
        return;
    COMPRI* p = Compri();
    PrintTablePart& part = *t.part;
    Code(t, L"IN");
    const std::string name = rowPart.hashName;
    Field(t, std::wstring(name.begin(), name.end()), 1);
    int rows = 0;
    // A negative firstRow, meaning no rows, ends the loop at once. Suppressed rows are left out
    // because they get no records.
    for (int i = rowPart.firstRow; i >= 0 && i <= rowPart.lastRow; ++i) {
        const RowLabel& r = p->rowLabels[static_cast<size_t>(i)];
        if (r.row >= 1 && r.suppressed == 0)
            ++rows;
    }
    // The score statistics rows count only where they are written: in a
    // statistics table, or below rows that carry scores.
    if (part.entry.type == 2 || RowsHaveScores(rowPart))
        rows += part.statisticsWanted;
    Field(t, std::to_wstring(rows), 1);
    Field(t, std::to_wstring(t.columns.size()), 1);
    Field(t, std::to_wstring(p->pagesWritten + 1), 1);
    Field(t, std::to_wstring(p->pageNumber + 1), 1);
    const int type = part.entry.type;
    Field(t, type == 2 ? L"\"STA\"" : type <= 10 ? L"\"DIS\"" : L"\"VDT\"", 1);
    std::wstring changed;
    const vqvars* vq = TheEngine();
    for (int k = 0; k < SetfmtCount; ++k) {
        const int kind = TheGlobal->SetfmtKinds[k];
        if (kind == 0)
            continue;
        int value = rowPart.settings[k];
        int start = p->runSettings[k];
        // UNC counts as off when the unweighted column is not printed, whatever the setting itself
        // says.
        if (k == SetfmtUNC && !rowPart.printUnweightedColumn)
            value = 0;
        if (value == start)
            continue;
        changed += L'/';
        // A setting is written as a slash and its key. A kind 3 setting that is now 0 has N before
        // the key; kind 1 is followed by its number, or U for -12345; kind 2 by its character in
        // single quotes.
        if (kind == 3 && value == 0)
            changed += L'N';
        const char* key = SetfmtKeys[k];
        changed += std::wstring(key, key + std::strlen(key));
        if (kind == 1) {
            changed += value == -12345 ? std::wstring(L"U") : std::to_wstring(value);
        } else if (kind == 2) {
            const int c = FormatCharValue(vq != nullptr && vq->unicodeText != 0, k + 1, value);
            changed += L'\'';
            changed += static_cast<wchar_t>(c & 0xFFFF);
            changed += L'\'';
        }
    }
    // The closing slash is written even when nothing differs, so the field is then a single slash.
    Field(t, changed + L"/", 2);
    Flush(t);
}

// Titles: TB with the output name, then IT, VT, HT and BT.
void Titles(CsvTable& t) {
    PrintTablePart& part = *t.part;
    COMPRI* p = Compri();
    Code(t, L"TB");
    if (Set(part, SetfmtTID)) {
        const std::string name = part.outputName;
        Field(t, Quoted(std::wstring(name.begin(), name.end())), 2);
    } else {
        EndRecord(t);
    }
    Flush(t);
    struct Title {
        const wchar_t* code;
        int text;
        bool on;
    };
    // A text of 0 means that the table has no such title. The IT title has no switch of its own
    // and appears whenever it exists.
    const Title titles[4] = {{L"IT", part.entry.texts[6], true},
                             {L"VT", part.entry.texts[2], Set(part, SetfmtPVT) != 0},
                             {L"HT", part.entry.texts[3], Set(part, SetfmtPHT) != 0},
                             {L"BT", part.entry.texts[4], Set(part, SetfmtPBT) != 0}};
    for (const Title& title : titles) {
        if (title.text == 0 || !title.on)
            continue;
        BuildLabelAt(part, part.entry.labelBase + title.text, true);
        std::wstring text = BuiltLinesText(part, CsvFieldMax);
        if (title.text == part.entry.texts[4]) {
            // The base title is read over all its label records.
            for (int guard = 0; guard < LinePieceMax; ++guard) {
                p->readState = 1;
                if (BuildLineText(part, 1) == 6 || p->pieceCount == 0)
                    break;
                // Further lines are joined by a blank, and what is still free of the field length
                // is passed on as their limit.
                text += L' ' + BuiltLinesText(part, CsvFieldMax - text.size());
            }
        }
        Code(t, title.code);
        Field(t, Quoted(text), 2);
        Flush(t);
    }
}

// The level-0 text of a column for its heading record.
std::wstring ColumnText(CsvTable& t, const ColumnLabel& c) {
    std::wstring text = ColumnLabelText(*t.part, c);
    const bool labelled = TheGlobal->Rcp.csvLabelledColumns != 0;
    // The letters have a record of their own only with csvLabelledColumns. Then both parts are cut
    // from the heading, so Men (A) +BC+ becomes Men (A) and then Men; otherwise just a closing +?+
    // goes.
    if (!labelled) {
        if (text.size() >= 3 && text.compare(text.size() - 3, 3, L"+?+") == 0)
            text.resize(text.size() - 3);
    } else {
        if (c.letterList[0] != 0) {
            const size_t last = text.rfind(L'+');
            if (last != std::wstring::npos && last > 0) {
                const size_t before = text.rfind(L'+', last - 1);
                if (before != std::wstring::npos)
                    text.resize(before);
            }
        }
        if (c.letters[0] != 0) {
            const size_t open = text.rfind(L'(');
            if (open != std::wstring::npos)
                text.resize(open);
        }
    }
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return text;
}

void Headings(CsvTable& t) {
    COMPRI* p = Compri();
    bool levels[4] = {true, false, false, false};
    for (const ColumnLabel& c : p->columnLabels)
        if (c.kind >= 91 && c.kind <= 93 && !c.hidden)
            levels[c.kind - 90] = true;
    const wchar_t* codes[4] = {L"CL", L"CH", L"CI", L"CJ"};
    // Written from the outermost level inwards, so the column texts come last. The upper levels
    // appear only if a heading of that level is not hidden, while the CL record is always written.
    for (int level = 3; level >= 0; --level) {
        if (!levels[level])
            continue;
        Code(t, codes[level]);
        Field(t, L"", 1);
        std::wstring pending;
        size_t written = 0;
        for (size_t e = 0; e < p->columnLabels.size(); ++e) {
            const ColumnLabel& c = p->columnLabels[e];
            // Heading text is collected until the next printed column and put into that column's
            // field. A heading over three columns so fills the first and leaves two empty, and a
            // heading whose own columns are hidden passes its text to the next printed one.
            if (level > 0 && c.kind == 90 + level && !c.hidden) {
                const std::wstring text = ColumnLabelText(*t.part, c);
                pending += pending.empty() ? text : L" " + text;
                continue;
            }
            if (!PrintedColumn(c))
                continue;
            if (level == 0)
                pending = ColumnText(t, c);
            Field(t, pending.empty() ? std::wstring() : Quoted(pending), 1);
            pending.clear();
            PadColumn(t, 1, ++written == t.columns.size());
        }
        if (t.columns.empty())
            EndRecord(t);
        Flush(t);
    }
    // Column letters in their own record.
    if (!TheGlobal->Rcp.csvLabelledColumns)
        return;
    bool letters = false;
    for (const int e : t.columns)
        letters = letters || Column(e).letters[0] != 0;
    if (!letters)
        return;
    Code(t, L"CM");
    Field(t, L"", 1);
    wchar_t question = L' ';
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const ColumnLabel& c = Column(t.columns[i]);
        std::wstring text;
        if (c.letters[0] != 0)
            text = L"(" + std::wstring(c.letters) + L")";
        // A list starting with ? makes this column's letter the one that later lists are measured
        // against. After column A with ?, a column B compared with A alone shows just (B), while C
        // with AB shows (C) +AB.
        if (c.letterList[0] == L'?')
            question = c.letters[0];
        bool other = false;
        for (const wchar_t* l = c.letterList; *l != 0; ++l)
            other = other || *l != question;
        if (other)
            text += L" +" + std::wstring(c.letterList);
        Field(t, text, 1);
        PadColumn(t, 1, i + 1 == t.columns.size());
    }
    Flush(t);
}

// "***" over the columns whose base is small, as the pages mark them.
void SmallBases(CsvTable& t) {
    PrintTablePart& part = *t.part;
    COMPRI* p = Compri();
    const int mcf = Set(part, SetfmtMCF);
    if (mcf == 0)
        return;
    Field(t, L"CF", 1);
    Field(t, L"", 1);
    for (const int e : t.columns) {
        const ColumnLabel& c = Column(e);
        double base = 0;
        if (c.cell >= 2) {
            if (Set(part, SetfmtPTR)) {
                base = c.base[0];
            } else {
                for (int row = 2; row <= part.entry.rows && base == 0; ++row) {
                    FetchRowValues(part, 1, row);
                    const double v = p->values[static_cast<size_t>(c.cell - 1)];
                    if (v != EmptyValue && v != 0)
                        base = 1;
                }
            }
        }
        Field(t, c.cell >= 2 && base <= mcf ? L"***" : L"", 1);
    }
    EndEmptyRecord(t);
}

void JobFooter(CsvTable& t, bool first) {
    PrintTablePart& part = *t.part;
    const int position = part.specials[20];
    // A footer is written again only when its label position has changed, except for the first
    // table of the file, which gets one in any case.
    if (!first && position == csvRun.lastFooter)
        return;
    csvRun.lastFooter = position;
    GetLabelText(part, 21);
    std::wstring text = QuotedLines(part);
    if (TheGlobal->Rcp.csvGlobalFooter) {
        // The closing quote, and one blank before it, are taken off so that the significance text
        // can go inside the same quoted field; the quote is put back at the end.
        text.pop_back();
        if (!text.empty() && text.back() == L' ')
            text.pop_back();
        // Decided once for both brackets, so that a footer without room gets neither and they stay
        // in pairs.
        const bool room = text.size() + 2 <= CsvFieldMax;
        if (room)
            text += L" (";
        GetLabelText(part, 49);
        text += BuiltLinesText(part, CsvFieldMax);
        if (room)
            text += L")";
        text += L'"';
    }
    Code(t, L"JF");
    Field(t, text, 2);
    Flush(t);
}

std::wstring BrandText() {
    switch (TheGlobal->BrandCode) {
    case 70:
        return L"Brisel Tables";
    case 72:
        return L"DOVAL Tables";
    case 73:
        return L"AmbrelVQ Tables";
    default:
        return L"TAVIR Tables 2.2";
    }
}

int CreateCsvFile(HWND owner, CsvTable& t) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    char path[PathBufferSize];
    TablesCsvFileName(owner, TheGlobal->Rcp.outputBase, vq->oldNames, path, sizeof path);
    if (vq->oldNames && FileExists(path))
        RunLogLine(vq, LogError, (std::string("Tables.csv replaces ") + path).c_str());
    FileDelete(path);
    // The file starts afresh here, so the header and footer positions and the stop flag of an
    // earlier file must not carry over.
    csvRun = CsvRunState{};
    if (p->tablesCsv.Create(vq, path, vq->textForm, FILE_SHARE_READ) != 0) {
        ++p->errors;
        // The abort flag makes later calls of WriteCsvTable return at once, so creating the file
        // is not tried again for each table.
        vq->abortFlag = AbortByError;
        return -1;
    }
    Code(t, L"BE");
    Field(t, Quoted(BrandText()), 2);
    Flush(t);
    const PrintTablePart& part = *t.part;
    csvRun.levels[0] = static_cast<short>(Set(part, SetfmtSLA));
    csvRun.levels[1] = static_cast<short>(Set(part, SetfmtSLB));
    csvRun.levels[2] = static_cast<short>(Set(part, SetfmtSLC));
    csvRun.levels[3] = static_cast<short>(Set(part, SetfmtSLD));
    return 0;
}
} // namespace

int WriteCsvTable(HWND owner) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    if (p->parts.empty() || vq->abortFlag != AbortNone)
        return 0;
    CsvTable t;
    t.part = &p->parts[0];
    PrintTablePart& part = *t.part;
    // UTF-16 files are separated by tabs, the other text forms by commas.
    t.separator = vq->textForm == TextUtf16 ? L'\t' : L',';
    const TableFileDestination destination;

    // 1-2. The file, and the one set of significance levels under G.
    const bool first = !p->tablesCsv.IsOpen();
    if (first && CreateCsvFile(owner, t) != 0)
        return -1;
    if (csvRun.stopped)
        return 0;
    const RunControl& rc = TheGlobal->Rcp;
    // With one significance footnote in the job footer for the whole file, a table tested at other
    // levels would be explained wrongly. Writing stops with one message, and the return of 0 lets
    // the run go on.
    if (rc.csvGlobalFooter &&
        (Set(part, SetfmtSLA) != csvRun.levels[0] || Set(part, SetfmtSLB) != csvRun.levels[1] ||
         Set(part, SetfmtSLC) != csvRun.levels[2] || Set(part, SetfmtSLD) != csvRun.levels[3])) {
        csvRun.stopped = 1;
        RunMessageText(owner, MsgCsvSigLevelChanged, part.outputName, MB_OK | MB_ICONWARNING);
        return 0;
    }

    // 3-4. Job header and footer when they change.
    if (part.specials[19] != csvRun.lastHeader) {
        csvRun.lastHeader = part.specials[19];
        GetLabelText(part, 20);
        TextRecord(t, L"JH");
    }
    JobFooter(t, first);

    // 5. Layout of the column groups.
    for (size_t e = 0; e < p->columnLabels.size(); ++e)
        if (PrintedColumn(p->columnLabels[e]))
            t.columns.push_back(static_cast<int>(e));
    t.markers = rc.csvMarkersAlongside != 0;
    // The first kind that is on, counted from 3 to 6, goes beside the figures; the others keep
    // their own records. With horizontal and index percentages on, horizontal goes alongside and
    // PI remains.
    if (Set(part, SetfmtHAL))
        for (int kind = 3; kind <= 6 && t.alongside == 0; ++kind)
            if (KindOn(part, kind))
                t.alongside = kind;
    t.perColumn = 1 + (t.markers ? 1 : 0) + (t.alongside != 0 ? 1 : 0);

    // 6-8. Titles and headings.
    Titles(t);
    if (vq->abortFlag != AbortNone)
        return -1;
    Headings(t);

    // 10. Small bases.
    SmallBases(t);

    // 11. Rows.
    const RowLabel* keptBase = nullptr;
    PrintTablePart* keptPart = nullptr;
    int lastPart = -1;
    const int savedRow = p->rowLabel;
    for (int i = 0; i < p->partCount; ++i) {
        PrintTablePart& rows = p->parts[static_cast<size_t>(i)];
        // Only a part that holds its own row labels is walked; a part that refers to the labels of
        // another one is passed over.
        if (rows.rowLabelPart != i || rows.firstRow < 0)
            continue;
        if (SkippedBlankPart(rows))
            continue;
        bool statisticsDone = false;
        for (int index = rows.firstRow; index <= rows.lastRow; ++index) {
            const RowLabel& r = p->rowLabels[static_cast<size_t>(index)];
            if (r.suppressed != 0)
                continue;
            if (r.kind == 51 || r.kind == 52) {
                // A statistics label row or the end of the rows: the base
                // statistics here, once per part.
                if (!statisticsDone) {
                    p->pendingStatisticsLabel = r.kind == 51 ? r.position : 0;
                    StatisticsRecords(t, rows, false);
                    p->pendingStatisticsLabel = 0;
                    statisticsDone = true;
                }
                continue;
            }
            // Makes this row the current one, which is how the cell texts find its own characters
            // for zero and undefined values.
            p->rowLabel = index;
            t.pending = true;
            // The IN record waits for the part's first written row, so a part without such a row
            // gets none.
            if (i != lastPart) {
                IndexRecord(t, rows);
                lastPart = i;
            }
            if (r.row == 1) {
                if (Set(part, SetfmtTTB)) {
                    // With TTB the base moves below the rows. The first base row found is kept for
                    // that, and the base rows of later parts are left out.
                    if (keptBase == nullptr) {
                        keptBase = &r;
                        keptPart = &rows;
                    }
                    continue;
                }
                BaseRows(t, rows, r);
            } else if (r.kind >= 91) {
                ColumnPercents(t);
                BuildLabelAt(part, r.position, false);
                if (p->pieceCount > 0 && !BuiltLinesText(part, CsvFieldMax).empty())
                    TextRecord(t, r.kind == 91 ? L"RH" : L"RI");
            } else if (r.row >= 2) {
                ColumnPercents(t);
                DataRow(t, rows, r);
            }
        }
        // The part's closing statistics, then its base statistics when no
        // row placed them.
        StatisticsRecords(t, rows, true);
        if (!statisticsDone)
            StatisticsRecords(t, rows, false);
    }

    // 12. Base rows kept for the end.
    if (keptBase != nullptr) {
        // The row index is found again from the pointer, so that the kept base has its own
        // characters as it would have had in place.
        p->rowLabel = static_cast<int>(keptBase - p->rowLabels.data());
        t.pending = true;
        // A new IN record is needed only when the rows written last belong to another part than
        // the base.
        if (keptPart->index != lastPart)
            IndexRecord(t, *keptPart);
        BaseRows(t, *keptPart, *keptBase);
    }
    p->rowLabel = savedRow;

    // 13-14. Footnotes and the table end.
    if (part.entry.texts[5] != 0) {
        BuildLabelAt(part, part.entry.labelBase + part.entry.texts[5], true);
        Code(t, L"FT");
        Field(t, QuotedLines(part), 2);
        Flush(t);
    }
    // Under csvGlobalFooter the same text already stands in the job footer, so it is not repeated
    // below the table.
    if (part.markersPrinted && Set(part, SetfmtFSL) && !rc.csvGlobalFooter) {
        GetLabelText(part, 49);
        TextRecord(t, L"FT");
    }
    Code(t, L"TE");
    EndRecord(t);
    Flush(t);
    return 0;
}
