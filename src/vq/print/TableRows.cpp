// The body of a table on Tables.txt pages: each row's label in the stub and
// one line of cells per kind of figure asked for, with the blank lines,
// label line limits and room checks of the settings.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/EngineCatalogues.h"
#include "vq/print/PrintRecord.h"
#include "vq/print/TableStatistics.h"

int BaseRowFor(const PrintTablePart& part, int row) {
    const COMPRI* p = Compri();
    const int leader = part.rowLabelPart;
    const PrintTablePart& rows = leader >= 0 && leader < static_cast<int>(p->parts.size())
                                     ? p->parts[static_cast<size_t>(leader)]
                                     : part;
    int base = 1;
    for (int i = rows.firstRow; i >= 0 && i <= rows.lastRow; ++i) {
        const RowLabel& r = p->rowLabels[static_cast<size_t>(i)];
        if (r.ownBase)
            base = r.row;
        if (r.row == row && r.kind < 51)
            return base;
    }
    return 1;
}

void TakeColumnBases(PrintTablePart& part, int row) {
    COMPRI* p = Compri();
    for (int e = part.firstColumn; e >= 0 && e <= part.lastColumn; ++e) {
        ColumnLabel& c = p->columnLabels[static_cast<size_t>(e)];
        if (c.cell < 1)
            continue;
        const size_t i = static_cast<size_t>(c.cell - 1);
        c.base[0] = p->values[i];
        c.base[1] = p->second[i];
        c.base[2] = p->third[i];
    }
    TakeStatisticsBases(part, row);
}

int TakeRowBases(PrintTablePart& part, int row) {
    COMPRI* p = Compri();
    const int baseRow = row >= 2 ? BaseRowFor(part, row) : 1;
    FetchRowValues(part, 1, baseRow);
    std::copy(p->values.begin(), p->values.end(), p->baseRow.begin());
    TakeColumnBases(part, baseRow);
    return baseRow;
}

void TakeDataRowMarkers(PrintTablePart& rowPart, const RowLabel& r) {
    TakeRowBases(rowPart, r.row);
    FetchRowValues(rowPart, 2, r.row);
    TakeRowMarkers(rowPart);
    if (r.ownBase) {
        COMPRI* p = Compri();
        std::fill(p->markers.begin(), p->markers.end(), 0);
        p->markersPending = 0;
    }
}

// The figures of one line of a table row, by position.
void ComputeLine(PrintTablePart& part, int row, LineKind kind, std::vector<double>& out) {
    COMPRI* p = Compri();
    // The columns' bases are those of the row in force, so the small-base
    // marks and the proportion tests of the rows below a base row of their
    // own judge that base; the markers pending from the rows above do not
    // carry past it.
    const int baseRow = TakeRowBases(part, row);
    if (baseRow == row && row >= 2)
        std::fill(p->markers.begin(), p->markers.end(), 0);
    FetchRowValues(part, 2, row);
    // A media schedule's rows print estimated reach in place of its cells.
    const int cum = Set(part, SetfmtCUM);
    if (cum >= 3 && cum <= 5)
        ReachFigures(part);
    out.assign(p->values.size(), 0.0);
    const size_t n = p->values.size();
    switch (kind) {
    case LineUnweighted:
        std::copy(p->second.begin(), p->second.end(), out.begin());
        return;
    case LineEffective:
        std::copy(p->effective.begin(), p->effective.end(), out.begin());
        return;
    case LineAbsolute:
        std::copy(p->values.begin(), p->values.end(), out.begin());
        return;
    default:
        break;
    }
    const std::vector<double> values = p->values;
    ColumnPercentages(part);
    if (kind == LineRtv) {
        RowPercentages(part, values.data(), p->baseRow.data(), out.data(), 1);
        if (Set(part, SetfmtMMC))
            IntervalPercentages(part, 2, out.data());
    } else if (kind == LineRth) {
        RowPercentages(part, values.data(), p->baseRow.data(), out.data(), 4);
        if (Set(part, SetfmtMMC))
            IntervalPercentages(part, 3, out.data());
    } else if (kind == LineRtt) {
        std::vector<double> bases(n, p->tableBase);
        RowPercentages(part, values.data(), bases.data(), out.data(), 3);
    } else {
        std::vector<double> work(n, 0.0);
        RowPercentages(part, values.data(), p->baseRow.data(), work.data(), 4);
        RowPercentages(part, work.data(), p->indexBase.data(), out.data(), 2);
    }
}

namespace {
// The figure lines of a row, in print order, each with the kind of line it
// prints as and its decimals: at most one line of each figure kind.
struct FigureLines {
    static constexpr int Most = 8;
    LineKind kind[Most];
    int lineKind[Most];
    int decimals[Most];
    int count = 0;
    void Add(LineKind figures, int printedAs, int places) {
        kind[count] = figures;
        lineKind[count] = printedAs;
        decimals[count] = places;
        ++count;
    }
};

// Fills the line's figures for every column group of the row's row group.
const double* LineValues(PrintTablePart& rowPart, int row, LineKind kind,
                         std::vector<double>& own) {
    COMPRI* p = Compri();
    if (p->partCount <= 1) {
        p->lineValuesByPart = 0;
        ComputeLine(rowPart, row, kind, own);
        return own.data();
    }
    p->lineValuesByPart = 1;
    p->lineValues.assign(static_cast<size_t>(p->partCount), std::vector<double>());
    for (const COMPRI::PrintedColumn& c : p->printed) {
        const int leader = p->columnLabels[static_cast<size_t>(c.label)].part;
        std::vector<double>& values = p->lineValues[static_cast<size_t>(leader)];
        if (!values.empty())
            continue;
        ComputeLine(p->parts[static_cast<size_t>(PartAt(rowPart.index, leader))], row, kind,
                    values);
    }
    ComputeLine(rowPart, row, kind, own);
    return own.data();
}

// The percentage type of a value line as its label (PTP).
void TypeLabel(PrintTablePart& part, LineKind kind, int width, int column) {
    COMPRI* p = Compri();
    p->availableWidth = width;
    p->continuationIndent = 0;
    if (kind == LineEffective) {
        OnePieceText(L"Effective sample size");
    } else {
        static const int specials[] = {33, 0, 3, 4, 5, 6, 7};
        const int n = specials[kind];
        if (part.specials[n - 1] == 0) {
            CountTableMessage(part, EmDiskFileError, ".ILF PTP");
            return;
        }
        GetLabelText(part, n);
    }
    PlaceLinePieces(part, 1, 1, width, column);
}

// A row's "<D" is for its figures; percentages keep DPR unless the text
// naming their kind says otherwise.
int PercentDecimals(const PrintTablePart& part, int kind) {
    const int own = part.percentTextDecimals[kind - 4];
    return own >= 0 ? own : Set(part, SetfmtDPR);
}
int FigureDecimals(const PrintTablePart& part, const RowLabel& r) {
    return r.decimals > 0 ? r.decimals - 1 : Set(part, SetfmtDPT);
}
} // namespace

void TakeSpecialTextDecimals(PrintTablePart& part) {
    COMPRI* p = Compri();
    auto code = [&](int n) {
        if (part.specials[n - 1] == 0)
            return -1;
        p->availableWidth = 0;
        p->continuationIndent = 0;
        GetLabelText(part, n);
        const int d = p->counters['D' - 'A'];
        return d > 0 ? d - 1 : -1;
    };
    for (int k = 0; k < 4; ++k)
        part.percentTextDecimals[k] = code(4 + k);
    const int ks = code(17), t = code(16);
    part.ksDecimals = ks >= 0 ? ks : 3;
    part.matrixDecimals = t >= 0 ? t : 1;
}

void EndTrialLayout(int line) {
    COMPRI* p = Compri();
    p->measuring = 0;
    p->pageLine = line;
    for (int c = 0; c < LineColumns + 2; ++c) {
        p->line[c] = L' ';
        p->lineUnderline[c] = 0;
    }
    p->linePending = 0;
}

int PrintTableRow(PrintTablePart& rowPart, PrintTablePart& printedPart, int mode,
                  int linesBetween) {
    COMPRI* p = Compri();
    PrintTablePart& part = printedPart;
    const int w = part.lineWidth >= 20 ? part.lineWidth : 20;
    const int ibr = Set(part, SetfmtIBR);
    p->rowLabelMode = 1;
    struct ModeOff {
        COMPRI* p;
        ~ModeOff() {
            p->rowLabelMode = 0;
            p->rowIndent = 0;
        }
    } off{p};
    // A keep-together trial that reached the next heading or the end of the
    // rows succeeded: the group is printed again for real from its heading.
    auto trialSucceeded = [&]() {
        EndTrialLayout(p->keepLine);
        p->rowLabel = p->keepTogether - 2;
        p->keepTogether = -1;
    };
    for (int index = p->rowLabel + 1;; ++index) {
        if (index > rowPart.lastRow) {
            if (p->keepTogether > 0) {
                trialSucceeded();
                index = p->rowLabel;
                continue;
            }
            break;
        }
        const RowLabel& r = p->rowLabels[static_cast<size_t>(index)];
        if ((mode == 1 || mode == 2) && index > rowPart.lastBaseRow)
            return 0;
        if (r.suppressed != 0) {
            p->rowLabel = index;
            continue;
        }
        if (mode == 1 && p->continuationBaseRows && r.row == 1 &&
            !(r.kind == 1 && Set(part, SetfmtONO) && Set(part, SetfmtPTR)) &&
            !(r.kind == 2 && Set(part, SetfmtUNO) && part.printUnweightedRow)) {
            p->rowLabel = index;
            continue;
        }
        if ((r.kind == 52 || r.kind == 51) && p->keepTogether > 0) {
            trialSucceeded();
            index = p->rowLabel;
            continue;
        }
        if (r.kind == 52) {
            p->rowLabel = index;
            return 9;
        }
        if (r.kind == 51) {
            p->rowLabel = index;
            if (mode != 0 || r.position == 0)
                continue;
            p->pendingStatisticsLabel = r.position;
            return 2;
        }
        // The label.
        int labelWidth = r.row < 1 ? Set(part, SetfmtRHW) : p->stubWidth - rowPart.valueColumnWidth;
        labelWidth -= ibr;
        if (labelWidth > w - ibr)
            labelWidth = w - ibr;
        // Rows of a ranked table stand in by RNI for each rank level.
        int rankIndent = 0;
        if (r.row >= 2 && r.position != 0 && rowPart.rowFlagRank && rowPart.entry.type < 11 &&
            Set(rowPart, SetfmtRNK) != 0) {
            int level = 1;
            for (int code = r.rankCode; code >= 10 && level < 4; code /= 10)
                ++level;
            rankIndent =
                std::clamp(Set(part, SetfmtRNI) * level, 0, labelWidth > 1 ? labelWidth - 1 : 0);
        }
        p->availableWidth = labelWidth - rankIndent;
        p->continuationIndent = 0;
        if (StoredRowLabel(rowPart, r)) {
            StoredRowLabelPieces(part, r, labelWidth);
        } else if (r.position != 0) {
            p->readPosition = r.position;
            p->readState = 1;
            BuildLineText(part, 0);
            for (int i = 0; i < p->pieceCount; ++i)
                p->pieces[i].indent = static_cast<short>(p->pieces[i].indent + rankIndent);
        } else if (r.kind == 3) {
            OnePieceText(L"Effective sample size");
        } else {
            wchar_t number[16];
            std::swprintf(number, 16, L"%5d", r.row - 1);
            OnePieceText(number);
        }
        // A label's "<I" moves a heading, and a row's figures, to the right.
        const int indent =
            r.position != 0 && !StoredRowLabel(rowPart, r) ? std::clamp(p->counters['I' - 'A'], 0, w)
                                                            : 0;
        if (r.kind >= 91) {
            const bool pageCode = p->counters['P' - 'A'] > 0;
            if (p->keepTogether > 0) {
                trialSucceeded();
                index = p->rowLabel;
                continue;
            }
            // "<P" in a heading ends the page before it, once.
            if (pageCode && mode == 0 && !p->measuring && p->headingPageBreak != index) {
                p->headingPageBreak = index;
                return 1;
            }
            if (Set(part, SetfmtURH))
                BuildLineText(part, 2);
            const int need = Set(part, SetfmtLBR) + p->pieceCount;
            if (p->pageLine + need > p->lastBodyLine)
                return 1;
            // A heading starts a trial that keeps it with the rows below it.
            if (p->keepTogether == 0 && r.kind != 92 && !p->measuring && mode == 0) {
                p->keepTogether = index + 1;
                p->keepLine = p->pageLine;
                p->measuring = 1;
            } else if (p->keepTogether < 0) {
                p->keepTogether = 0;
            }
            BlankLines(Set(part, SetfmtLBR));
            PlaceLinePieces(part, 1, 99, labelWidth, indent + ibr + 1);
            p->rowLabel = index;
            continue;
        }
        if (r.overflow >= 1 && r.overflow <= 5 && !p->overflowRepeat) {
            p->overflowRows[r.overflow - 1][0] = index + 1;
            p->overflowRows[r.overflow - 1][1] = rowPart.index;
        }
        // The figure lines this row has.
        const bool baseRow = r.row == 1;
        FigureLines lines;
        if (Set(part, SetfmtPUC) || r.kind == 2) {
            lines.Add(LineUnweighted, 9, FigureDecimals(part, r));
        }
        if (Set(part, SetfmtPEC) || r.kind == 3) {
            lines.Add(LineEffective, 9, FigureDecimals(part, r));
        }
        const bool percentages = r.kind == 1 && !r.r;
        const bool deferred = Set(part, SetfmtHAL) != 0;
        const bool absolutes =
            r.kind == 1 && !r.x &&
            (baseRow || r.ownBase || Set(part, SetfmtPRC) || Set(part, SetfmtFTC));
        if (absolutes && !deferred) {
            lines.Add(LineAbsolute, baseRow ? 1 : 0, FigureDecimals(part, r));
        }
        if (percentages) {
            const bool rbl = Set(part, SetfmtRBL) != 0;
            const bool ownBase = baseRow || r.ownBase;
            if (Set(part, SetfmtRTV) && (!ownBase || rbl)) {
                lines.Add(LineRtv, 4, PercentDecimals(part, 4));
            }
            if (Set(part, SetfmtRTH)) {
                lines.Add(LineRth, 5, PercentDecimals(part, 5));
            }
            if (Set(part, SetfmtRTT)) {
                lines.Add(LineRtt, 6, PercentDecimals(part, 6));
            }
            if (Set(part, SetfmtRTI) && (!ownBase || rbl)) {
                lines.Add(LineRti, 7, PercentDecimals(part, 7));
            }
        }
        if (absolutes && deferred) {
            lines.Add(LineAbsolute, 0, FigureDecimals(part, r));
        }
        // Room.
        int blank = mode == 1 ? Set(part, SetfmtLBB) : Set(part, SetfmtLBR);
        int labelLines = std::min(p->pieceCount, Set(part, SetfmtRMX));
        if (labelLines < 1)
            labelLines = 1;
        const int rmn = Set(part, SetfmtRMN);
        const int missingLines = labelLines < rmn ? rmn - labelLines : 0;
        blank += missingLines;
        const int v = lines.count;
        const bool after = Set(part, SetfmtRBA) && !Set(part, SetfmtPTP);
        const int need = after ? blank + std::max(labelLines, v)
                               : blank + labelLines - 1 + v + Set(part, SetfmtPTP);
        if (p->pageLine + need > p->lastBodyLine) {
            if (p->keepTogether > 0) {
                // The group does not fit here: the page breaks before its
                // heading, which is then printed without a trial.
                EndTrialLayout(p->keepLine);
                p->rowLabel = p->keepTogether - 2;
                p->keepTogether = -1;
            }
            return 1;
        }
        if (linesBetween < 0 && p->measuring && p->keepTogether <= 0)
            return p->sectionTrial != 0 ? 6 : 5;
        // Print.  With the label after the figures (RBA) its last line sits
        // on the last value line, so the row takes as many lines as the
        // larger of the two, as the room above counts them; a label longer
        // than the figures starts on lines of its own.  The lines a short
        // label lacks follow the row instead of coming before it.
        BlankLines(after ? blank - missingLines : blank);
        const int labelLead = after ? std::max(labelLines - v, 0) : 0;
        for (int k = 1; k <= labelLead; ++k) {
            PlaceLinePieces(part, k, 1, labelWidth, ibr + 1);
            FlushLine(part);
        }
        const bool typeLabels = Set(part, SetfmtPTP) != 0 && lines.count > 0;
        if (typeLabels) {
            PlaceLinePieces(part, 1, labelLines, labelWidth, ibr + 1);
            FlushLine(part);
        } else if (!after) {
            PlaceLinePieces(part, 1, labelLines, labelWidth, ibr + 1);
        }
        // The row's score beside the label, on its first line of figures.
        p->rowScore = r.row >= 2 ? r.middle : EmptyValue;
        p->rowScoreWidth = rowPart.valueColumnWidth;
        std::vector<double>& own = p->lineFigures;
        // The row's significance markers go beside its first line of figures.
        // A row that is a base of its own shows none, also on a markers line
        // printed before its figures (SMS 99 with HAL).
        if (r.ownBase) {
            std::fill(p->markers.begin(), p->markers.end(), 0);
            p->markersPending = 0;
        } else if (rowPart.statistics && !baseRow && Set(rowPart, SetfmtSIG)) {
            TakeDataRowMarkers(rowPart, r);
        }
        const bool markersLine = Set(part, SetfmtSMS) == 99 && r.kind == 1;
        p->rowIndent = indent;
        for (int i = 0; i < lines.count; ++i) {
            if (markersLine && lines.lineKind[i] == 0 && deferred && i + 1 == lines.count)
                PrintCellLine(part, own.data(), 21, 0);
            const double* values = LineValues(rowPart, baseRow ? 1 : r.row, lines.kind[i], own);
            const int labelPiece = labelLines - v + i + 1;
            if (after && labelPiece >= 1)
                PlaceLinePieces(part, labelPiece, 1, labelWidth, ibr + 1);
            if (typeLabels)
                TypeLabel(part, lines.kind[i], labelWidth, ibr + 1);
            PrintCellLine(part, values, lines.lineKind[i], lines.decimals[i]);
        }
        p->rowScore = EmptyValue;
        if (markersLine && !(deferred && absolutes))
            PrintCellLine(part, own.data(), 21, 0);
        p->rowIndent = 0;
        p->lineValuesByPart = 0;
        if (lines.count == 0 && !after)
            FlushLine(part);
        if (after)
            BlankLines(missingLines);
        p->rowLabel = index;
        if (mode == 3)
            return 0;
    }
    return 0;
}
