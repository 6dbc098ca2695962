// Label texts, printed columns and row figures for the table files that
// carry a table as text rather than laid out on a page.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "core/NumberTexts.h"
#include "vq/host/EngineState.h"
#include "vq/print/TableFiles.h"

// Turns labels and row figures into the text and per-column values that the table files write. A
// label goes through two steps: BuildLabelAt points the shared print record at it and has its
// pieces built, then BuiltLinesText joins those pieces, so no other label may be built in between.
// Figures come from FetchRowFigures through FiguresByColumn, which moves them from cell positions
// to column label indexes. Markers work in the same two-step way: TakeTableFileMarkers sets them
// for a row and TakeCellMarker hands each one out once.
void BuildLabelAt(PrintTablePart& part, int position, bool atSet) {
    COMPRI* p = Compri();
    p->readPosition = position;
    p->readState = atSet ? 0 : 1;
    p->availableWidth = 0;
    p->continuationIndent = 0;
    BuildLineText(part, 1);
}

namespace {
// Whether labels end in the controls of Tables.xml rather than Tables.csv.
int xmlControlsDepth = 0;
} // namespace

// A depth is counted rather than a flag set, so that when one of two nested objects ends, the
// controls of the outer one stay in force.
XmlLabelControls::XmlLabelControls() {
    ++xmlControlsDepth;
}
XmlLabelControls::~XmlLabelControls() {
    --xmlControlsDepth;
}

std::wstring BuiltLinesText(const PrintTablePart& part, size_t room) {
    const COMPRI* p = Compri();
    const bool plm = Set(part, SetfmtPLM) != 0;
    std::wstring text;
    // Controls are added only while more than 40 characters of room are left: with room 100, a
    // text of 59 still gets them and one of 60 does not.
    auto controls = [&](size_t used) { return plm && room > used + 40; };
    for (int i = 0; i < p->pieceCount; ++i) {
        const LinePiece& piece = p->pieces[i];
        // Without PLM, a text that is so far a single blank gets no second blank after it.
        if (i > 0 && !(text == L" " && !plm))
            text += plm ? L'*' : L' ';
        // Piece starts count from 1, hence the - 1.
        for (int k = 0; k < piece.length; ++k)
            text += p->text[piece.start - 1 + k];
        if (!controls(text.size()))
            continue;
        if (piece.align >= 1 && piece.align <= 3)
            text += piece.align == 1 ? L"<JL>" : piece.align == 2 ? L"<JC>" : L"<JR>";
        if (piece.sameLine)
            text += L"<J+>";
        if (piece.indent > 0)
            text += L"<ML" + std::to_wstring(piece.indent) + L">";
        if (piece.reserve > 0)
            text += L"<MR" + std::to_wstring(piece.reserve) + L">";
    }
    if (controls(text.size())) {
        // Tables.xml keeps the indent where Tables.csv keeps the ranking.
        const wchar_t lead = xmlControlsDepth > 0 ? L'I' : L'G';
        if (p->counters[lead - L'A'] > 0)
            text += L"<" + std::wstring(1, lead) + std::to_wstring(p->counters[lead - L'A']) + L">";
        if (p->counters['P' - 'A'] > 0)
            text += L"<P>";
        if (p->counters['U' - 'A'] > 0)
            text += L"<U>";
    }
    return text;
}

// The order of the tests matters: a stored label wins over label text, and the row number is used
// only when nothing else names the row, so row 3 becomes "2".
std::wstring RowLabelText(PrintTablePart& part, const RowLabel& r, StoredLabelForm form) {
    if (StoredRowLabel(part, r))
        return StoredRowLabelText(part, r, form);
    if (r.position != 0) {
        BuildLabelAt(part, r.position, false);
        return BuiltLinesText(part, TextBufferUnits);
    }
    if (r.kind == 3)
        return L"Effective sample size";
    return std::to_wstring(r.row - 1);
}

std::wstring ColumnLabelText(PrintTablePart& part, const ColumnLabel& c) {
    if (c.position != 0) {
        BuildLabelAt(part, c.position, false);
        return BuiltLinesText(part, TextBufferUnits);
    }
    wchar_t number[16];
    // The number is padded on the left to five places: cell 7 gives four blanks and "5".
    std::swprintf(number, 16, L"%5d", c.cell - 2);
    return number;
}

bool NearlyZero(double value, int decimals) {
    char text[NumberTextSize];
    // The test is made on the written text, so it agrees with what is shown: 0.004 with two
    // decimals is nearly zero, 0.02 is not.
    DoubleToTextFixed(value, decimals, text);
    for (const char* c = text; *c != '\0'; ++c)
        if (*c >= '1' && *c <= '9')
            return false;
    return true;
}

bool PrintedColumn(const ColumnLabel& c) {
    return (c.kind == 1 || c.kind == 53) && c.hidden == 0 && c.cell >= 1;
}

namespace {
// The figures of a line of one part, by position, and the unweighted
// figures of the row.
void PartLine(PrintTablePart& part, int row, FigureKind kind, std::vector<double>& out,
              std::vector<double>& unweighted) {
    // Indexed by FigureKind, so the order here must follow that enum.
    const LineKind kinds[] = {LineAbsolute, LineUnweighted, LineEffective, LineRtv,
                              LineRth,      LineRtt,        LineRti};
    ComputeLine(part, row, kinds[kind], out);
    unweighted = Compri()->second;
}
} // namespace

void FiguresByColumn(PrintTablePart& rowPart, RowFigures& out, const ColumnGroupLine& line) {
    COMPRI* p = Compri();
    const size_t count = p->columnLabels.size();
    out.value.assign(count, EmptyValue);
    out.unweighted.assign(count, 0.0);
    out.rowTotal.assign(count, 0.0);
    // Each column group's line, asked once; the lines are kept in the print
    // record from row to row so that their blocks are used again.
    const size_t groups = static_cast<size_t>(p->partCount > 0 ? p->partCount : 1);
    std::vector<std::vector<double>>& values = p->groupValues;
    std::vector<std::vector<double>>& counts = p->groupCounts;
    if (values.size() < groups) {
        values.resize(groups);
        counts.resize(groups);
    }
    for (size_t g = 0; g < groups; ++g) {
        // Clearing keeps the memory but empties the line, and an empty line is what marks a group
        // as not asked yet.
        values[g].clear();
        counts[g].clear();
    }
    for (size_t e = 0; e < count; ++e) {
        const ColumnLabel& c = p->columnLabels[e];
        if (!PrintedColumn(c))
            continue;
        // A single part, or a column whose group number is out of range, uses group 0.
        const int leader = p->partCount > 1 && c.part >= 0 && c.part < p->partCount ? c.part : 0;
        std::vector<double>& v = values[static_cast<size_t>(leader)];
        std::vector<double>& u = counts[static_cast<size_t>(leader)];
        if (v.empty()) {
            PrintTablePart& source =
                p->partCount > 1 ? p->parts[static_cast<size_t>(PartAt(rowPart.index, leader))]
                                 : rowPart;
            line(source, v, u);
        }
        // Cells count from 1; a cell beyond the end of the line keeps EmptyValue and a count of 0.
        const size_t at = static_cast<size_t>(c.cell - 1);
        if (at < v.size())
            out.value[e] = v[at];
        if (at < u.size())
            out.unweighted[e] = u[at];
        // The first unweighted figure serves as the row total; without one it stays 0, which
        // CellMark takes as no total to test.
        if (!u.empty() && u[0] != EmptyValue)
            out.rowTotal[e] = u[0];
    }
}

void FetchRowFigures(PrintTablePart& rowPart, int row, FigureKind kind, RowFigures& out) {
    FiguresByColumn(rowPart, out,
                    [&](PrintTablePart& source, std::vector<double>& v, std::vector<double>& u) {
                        PartLine(source, row, kind, v, u);
                    });
}

int CellMark(const PrintTablePart& part, const ColumnLabel& c, double value, double unweighted,
             double rowTotal) {
    const vqvars* vq = TheEngine();
    // With a minimum of 30, a value of 5 on 12 cases is marked, while a cell value of 0 is not
    // marked on its own account. This mark is tested first, so it wins over the small-base mark.
    if (vq != nullptr && vq->minShow > 0 &&
        (part.belowThreshold ||
         (value != 0 && value != EmptyValue && unweighted != 0 && unweighted < vq->minShow) ||
         (rowTotal > 0 && rowTotal < vq->minShow)))
        return 1;
    if (Set(part, SetfmtMCB) != 0 && c.base[0] <= Set(part, SetfmtMCB))
        return 2;
    return 0;
}

std::wstring MinimumShowMark(const PrintTablePart& part) {
    const wchar_t cms = SetChar(part, SetfmtCMS);
    return cms == L'D' ? std::wstring(L"<<") : std::wstring(1, cms);
}

// "12." gives 2 and, with `dropPointZero`, "5.0" gives 1; "5.50" keeps all 4, as only a lone zero
// after the point is dropped.
size_t TrimmedNumberLength(const char* text, bool dropPointZero) {
    size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '.')
        --n;
    // A number text always has a digit before its point.
    if (dropPointZero && n > 2 && text[n - 2] == '.' && text[n - 1] == '0')
        n -= 2;
    return n;
}

void TakeTableFileMarkers(PrintTablePart& rowPart, const RowLabel& r) {
    COMPRI* p = Compri();
    if (rowPart.statistics && r.row >= 2 && Set(rowPart, SetfmtSIG)) {
        TakeDataRowMarkers(rowPart, r);
    } else {
        // Cleared so that no marker of an earlier row is taken for this one.
        std::fill(p->markers.begin(), p->markers.end(), 0);
    }
}

int TakeCellMarker(const ColumnLabel& c) {
    COMPRI* p = Compri();
    const size_t at = static_cast<size_t>(c.cell - 1);
    if (c.cell < 1 || at >= p->markers.size())
        return 0;
    const int code = p->markers[at];
    p->markers[at] = 0;
    return code;
}
