// The statistics of a table on its pages: the statistics records and tests
// computed before the table is written, the proportion tests of each row as
// it is fetched, the significance markers beside the figures, and the rows
// that carry the statistics (the statistics block and the closing rows).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>

#include "core/GlobalRecord.h"
#include "core/NumberTexts.h"
#include "vq/host/EngineState.h"
#include "vq/print/PrintRecord.h"
#include "vq/print/TableFiles.h"
#include "vq/print/TableStatistics.h"

struct PrintStatistics {
    StatisticsPart part;
    PrintTablePart* owner = nullptr;
    std::vector<StatisticsRowLabel> rows;
    std::vector<StatisticsColumnLabel> columns;
    std::vector<int> labelOf; // column label entry -> statistics label index, -1 none
    std::vector<OverlapRecord> overlaps;
    std::vector<double> values, second, effective, third, percentages, baseRow;
    std::vector<int> printed;
    int errors = 0;
};

namespace {
int Positions(const PrintTablePart& part) {
    return part.entry.columns + 6 + part.pairCells;
}

// The statistics' own fetch: the print phase's row fetch, which hands the
// row on to the statistics buffers (and runs the row's tests).
void StatisticsFetch(StatisticsPart* sp, int mode, int row) {
    PrintStatistics* ps = static_cast<PrintStatistics*>(sp->fetchOwner);
    FetchRowValues(*ps->owner, mode, row);
}

bool WantsStatistics(const PrintTablePart& part) {
    return part.statisticsWanted > 0 || part.testsWanted > 0 || part.entry.type == 2 ||
           Set(part, SetfmtSIG) != 0 || Set(part, SetfmtMMC) != 0;
}

// The number of data columns compared pairwise for the pair cells.
int OverlapColumns(int pairCells) {
    int o = 0;
    while (o * (o - 1) / 2 < pairCells)
        ++o;
    return o * (o - 1) / 2 == pairCells ? o : 0;
}

wchar_t Lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The proportion tests' column bases and pair overlaps from the row last
// fetched into the print record's buffers: weighted, unweighted and
// squared-weight figures of each column and of each pair cell.
void BasesFrom(PrintStatistics& ps, int row) {
    const COMPRI* p = Compri();
    const PrintTablePart& part = *ps.owner;
    const size_t positions = std::min(static_cast<size_t>(Positions(part)), p->values.size());
    for (StatisticsColumnLabel& s : ps.columns) {
        if (s.position >= 1 && static_cast<size_t>(s.position) <= positions) {
            const size_t i = static_cast<size_t>(s.position - 1);
            s.weightedBase = p->values[i];
            s.unweightedBase = p->second[i];
            s.squaredWeights = p->third[i];
        } else {
            s.weightedBase = s.unweightedBase = s.squaredWeights = EmptyValue;
        }
    }
    for (size_t k = 0; k < ps.overlaps.size(); ++k) {
        const size_t at = static_cast<size_t>(part.entry.columns + 6) + k;
        if (at < positions)
            ps.overlaps[k] = OverlapRecord{p->values[at], p->second[at], p->third[at]};
    }
    ps.part.basesRow = row;
}
} // namespace

int PrepareTableStatistics(HWND owner, PrintTablePart& part) {
    COMPRI* p = Compri();
    part.statistics.reset();
    part.statisticsDone = 0;
    if (!WantsStatistics(part))
        return 0;
    auto ps = std::make_shared<PrintStatistics>();
    ps->owner = &part;
    const int positions = Positions(part);
    const size_t size = static_cast<size_t>(positions) + 1;
    for (std::vector<double>* v :
         {&ps->values, &ps->second, &ps->effective, &ps->third, &ps->percentages, &ps->baseRow})
        v->assign(size, 0.0);

    // The base row gives the columns' bases and the pairs' overlaps until a
    // row that is a base of its own takes over (TakeStatisticsBases).
    FetchRowValues(part, 1, 1);
    std::copy(p->values.begin(), p->values.begin() + positions, ps->baseRow.begin());

    // Column labels of the part's column group.
    const PrintTablePart& columnPart =
        p->parts[static_cast<size_t>(part.columnLabelPart >= 0 ? part.columnLabelPart : 0)];
    int letterFlag = 0;
    ps->labelOf.assign(p->columnLabels.size(), -1);
    if (columnPart.firstColumn >= 0) {
        for (int e = columnPart.firstColumn; e <= columnPart.lastColumn; ++e) {
            const ColumnLabel& c = p->columnLabels[static_cast<size_t>(e)];
            if (c.kind == 53)
                continue;
            StatisticsColumnLabel s{};
            s.position = c.cell;
            s.totalMark = c.cell == 2;
            s.groupStart = c.groupStart;
            s.hidden = c.hidden;
            std::wmemcpy(s.letter, c.letters, LetterTextSize);
            std::wmemcpy(s.letterList, c.letterList, LetterListSize);
            if (c.cell > 2 && s.letter[0] != 0) {
                letterFlag = letterFlag == 0 ? 1 : letterFlag;
                for (const wchar_t* l = s.letter; *l != 0; ++l)
                    if (*l != Lower(*l))
                        letterFlag = 2;
            }
            ps->labelOf[static_cast<size_t>(e)] = static_cast<int>(ps->columns.size());
            ps->columns.push_back(s);
        }
    }
    // Row labels of the part's row group: the base row and the data rows.
    const PrintTablePart& rowPart =
        p->parts[static_cast<size_t>(part.rowLabelPart >= 0 ? part.rowLabelPart : 0)];
    int scores = 0, lower = 0, upper = 0;
    bool baseSeen = false;
    if (rowPart.firstRow >= 0) {
        for (int i = rowPart.firstRow; i <= rowPart.lastRow; ++i) {
            const RowLabel& r = p->rowLabels[static_cast<size_t>(i)];
            if (r.row < 1 || r.kind != 1 || r.row > part.entry.rows)
                continue;
            if (r.row == 1) {
                if (baseSeen)
                    continue;
                baseSeen = true;
            }
            ps->rows.push_back(StatisticsRowLabel{r.row, r.middle, r.lower, r.upper});
            if (r.row > 1) {
                scores |= r.middle != EmptyValue;
                lower |= r.lower != EmptyValue;
                upper |= r.upper != EmptyValue;
            }
        }
    }
    if (!baseSeen)
        ps->rows.insert(ps->rows.begin(),
                        StatisticsRowLabel{1, EmptyValue, EmptyValue, EmptyValue});
    // Bases of the columns and overlaps of the first o data columns; nothing
    // has been fetched since the base row.
    const int o = OverlapColumns(part.pairCells);
    ps->overlaps.assign(static_cast<size_t>(part.pairCells), OverlapRecord{});
    BasesFrom(*ps, 1);
    // Printed columns, in the order of the column labels.
    for (size_t e = 0; e < ps->labelOf.size(); ++e)
        if (ps->labelOf[e] >= 0)
            ps->printed.push_back(ps->labelOf[e]);

    const RunControl& rc = TheGlobal->Rcp;
    vqvars* vq = TheEngine();
    StatisticsPart& sp = ps->part;
    sp.settings = part.settings;
    sp.scale = part.scale;
    sp.tableKind = part.entry.type;
    sp.cellKind = part.entry.cellKind;
    sp.columns = part.entry.columns;
    sp.pairCount = part.pairCells;
    sp.overlapColumns = o;
    sp.overlaps = ps->overlaps.empty() ? nullptr : ps->overlaps.data();
    sp.scoreStatisticsWanted = part.statisticsWanted;
    sp.distributionTestsWanted = part.testsWanted;
    sp.rows = ps->rows.data();
    sp.rowCount = static_cast<int>(ps->rows.size());
    sp.rowScores = sp.ownScores = scores;
    sp.rowLower = lower;
    sp.rowUpper = upper;
    sp.columnLabels = ps->columns.empty() ? nullptr : ps->columns.data();
    sp.columnLabelCount = static_cast<int>(ps->columns.size());
    sp.letterFlag = letterFlag;
    sp.values = ps->values.data();
    sp.second = ps->second.data();
    sp.effective = ps->effective.data();
    sp.third = ps->third.data();
    sp.Fetch = StatisticsFetch;
    sp.fetchOwner = ps.get();
    sp.printedColumns = ps->printed.data();
    sp.printedCount = static_cast<int>(ps->printed.size());
    sp.percentages = ps->percentages.data();
    sp.baseRowValues = ps->baseRow.data();
    sp.vq = vq;
    sp.owner = owner;
    sp.info = rc.fullInfo;
    sp.markerSeparator = rc.markerSeparatorOn && rc.markerSeparator != 0;
    sp.unicode = vq != nullptr && vq->unicodeText != 0;
    sp.brandCode = TheGlobal->BrandCode;
    sp.loggedTests = &p->loggedTests;
    sp.loggedMeanTests = &p->loggedMeanTests;
    sp.tableErrors = &ps->errors;
    sp.hashName = part.hashName;
    sp.pool = &p->markerPool;
    part.statistics = ps;

    if (part.statisticsWanted > 0 || part.testsWanted > 0 || part.entry.type == 2) {
        const int errorsBefore = ps->errors;
        if (TableStatistics(&sp, 1) == -1) {
            part.statistics.reset();
            return -1;
        }
        p->errors += ps->errors - errorsBefore;
    }
    part.markersPrinted |= sp.markersPrinted;
    p->parts[0].markersPrinted |= sp.markersPrinted;
    return 0;
}

void TakeStatisticsBases(PrintTablePart& part, int row) {
    if (part.statistics && part.statistics->part.basesRow != row)
        BasesFrom(*part.statistics, row);
}

void RebindStatistics(PrintTablePart& part) {
    if (part.statistics) {
        part.statistics->owner = &part;
        part.statistics->part.settings = part.settings;
        part.statistics->part.hashName = part.hashName;
    }
}

void RowFetched(PrintTablePart& part, int row) {
    if (!part.statistics)
        return;
    COMPRI* p = Compri();
    PrintStatistics& ps = *part.statistics;
    const size_t n = std::min(ps.values.size(), p->values.size());
    std::copy(p->values.begin(), p->values.begin() + static_cast<long>(n), ps.values.begin());
    std::copy(p->second.begin(), p->second.begin() + static_cast<long>(n), ps.second.begin());
    std::copy(p->effective.begin(), p->effective.begin() + static_cast<long>(n),
              ps.effective.begin());
    std::copy(p->third.begin(), p->third.begin() + static_cast<long>(n), ps.third.begin());
    if (row > 1 && Set(part, SetfmtSIG) != 0) {
        const int errorsBefore = ps.errors;
        TableStatistics(&ps.part, 2);
        p->errors += ps.errors - errorsBefore;
    }
    if (Set(part, SetfmtMMC) != 0) {
        MeanConfidenceInterval(&ps.part, 1);
        std::copy(ps.values.begin(), ps.values.begin() + static_cast<long>(n), p->values.begin());
    }
}

void IntervalPercentages(PrintTablePart& part, int mode, double* percentages) {
    if (!part.statistics)
        return;
    PrintStatistics& ps = *part.statistics;
    const size_t n = static_cast<size_t>(Positions(part));
    std::copy(percentages, percentages + n, ps.percentages.begin());
    MeanConfidenceInterval(&ps.part, mode);
    std::copy(ps.percentages.begin(), ps.percentages.begin() + static_cast<long>(n), percentages);
}

void TakeRowMarkers(PrintTablePart& part) {
    COMPRI* p = Compri();
    const size_t positions = static_cast<size_t>(Positions(part));
    if (p->markers.size() < positions)
        p->markers.resize(positions, 0);
    std::fill(p->markers.begin(), p->markers.end(), 0);
    p->markersPending = 0;
    if (!part.statistics)
        return;
    StatisticsPart& sp = part.statistics->part;
    for (size_t i = 0; i < sp.cellMarkers.size() && i < positions; ++i)
        if (sp.cellMarkers[i] != 0) {
            p->markers[i] = sp.cellMarkers[i];
            p->markersPending = 1;
        }
    part.markersPrinted |= sp.markersPrinted;
    p->parts[0].markersPrinted |= sp.markersPrinted;
}

void FetchStatisticsColumn(PrintTablePart& part, int selector, double* output) {
    COMPRI* p = Compri();
    const int count = part.entry.columns + 6;
    if (p->markers.size() < static_cast<size_t>(Positions(part)))
        p->markers.resize(static_cast<size_t>(Positions(part)), 0);
    for (int i = 0; i < count; ++i) {
        p->markers[static_cast<size_t>(i)] = 0;
        output[i] = EmptyValue;
        if (!part.statistics || part.statistics->part.records.size() <= static_cast<size_t>(i))
            continue;
        const StatisticsRecord& r = part.statistics->part.records[static_cast<size_t>(i)];
        int slot = -1;
        switch (selector) {
        case 0:
            slot = SlotUnweightedBase;
            break;
        case 1:
            slot = SlotWeightedBase;
            break;
        case 2:
            slot = SlotSum;
            break;
        case 3:
            slot = SlotSumOfSquares;
            break;
        case 4:
            slot = SlotMean;
            if (r.marker > 0) {
                p->markers[static_cast<size_t>(i)] = r.marker;
                p->markersPending = 1;
            }
            break;
        case 5:
            slot = SlotStandardDeviation;
            break;
        case 6:
            slot = SlotStandardError;
            break;
        case 7:
            slot = SlotErrorVariance;
            break;
        case 8:
            slot = SlotMeanOverError;
            break;
        case 9:
            slot = SlotRestOrF;
            break;
        case 10:
            slot = SlotRestOrFProbability;
            break;
        case 11:
            slot = SlotChiSquare;
            break;
        case 12:
            slot = SlotChiSquareDf;
            break;
        case 13:
            slot = SlotChiSquareProbability;
            break;
        case 14:
            slot = SlotKsDifference;
            break;
        case 15:
            slot = SlotKsProbability;
            break;
        case 16:
            slot = SlotMannWhitneyZ;
            break;
        case 17:
            slot = SlotMannWhitneyProbability;
            break;
        case 18:
            slot = SlotMedian;
            break;
        case 19:
            slot = SlotMode;
            break;
        case 20:
            slot = SlotLowestScore;
            break;
        case 21:
            slot = SlotHighestScore;
            break;
        case 22:
        case 23: {
            const double probability = r.slot[SlotMeanOverErrorProbability];
            if (probability == EmptyValue || !(probability < 0.5))
                continue;
            output[i] = selector == 22 ? probability : ProbabilityToLevelTenths(probability);
            continue;
        }
        default:
            if (selector > 100 && selector - 100 + SlotFirstQuantile - 1 < StatisticsSlotCount)
                slot = SlotFirstQuantile + selector - 101;
            break;
        }
        if (slot >= 0)
            output[i] = r.slot[slot];
    }
}

std::wstring CellMarkerText(const PrintTablePart& part, int code) {
    COMPRI* p = Compri();
    if (code >= 10)
        return MarkerText(&p->markerPool, code - 10);
    if (code == 5 || code == 6)
        return std::wstring(static_cast<size_t>(code - 4), SetChar(part, SetfmtCLM));
    const int level = code < 0 ? -code : code;
    if (level < 1 || level > 4)
        return std::wstring();
    wchar_t a = SetChar(part, SetfmtSMA);
    const wchar_t b = SetChar(part, SetfmtSMB);
    const bool same = a == b;
    if (code < 0 && a == L'+')
        a = L'-';
    std::wstring text(1, a);
    if (level >= 2)
        text = same ? std::wstring(2, a) : std::wstring(1, b);
    if (level >= 3)
        text += L'+';
    if (level >= 4)
        text += L"++";
    return text;
}

namespace {
// One row of statistics: its label and the statistic of every column.
struct StatisticsRow {
    int special = 0;       // special text of the label, 0 none
    std::wstring text;     // the label when there is no special text
    int labelPosition = 0; // a label of the labels file (statistics label row)
    int selector = 0;      // FetchStatisticsColumn selector
    int lineKind = 8;      // PrintCellLine kind
    int decimals = 0;
    int blank = 0;            // blank lines before the row
    int probability = -1;     // selector of the probability row (PRO), -1 none
    bool markersLine = false; // a markers line follows under SMS 99
    bool closing = false;     // label from column 1 over the whole stub
    bool labelOnly = false;   // a line with the label and no figures
    int group = 0;            // rows after this one that must share its page
    int room = 0;             // lines below the group it needs before it starts
    // Lines the row (its group) asks for below its blank and label lines,
    // whatever its figure lines are (with or without PRO); -1 only what it
    // prints.
    int roomBelow = -1;
    // A row of a test matrix: the tests of the column at `matrixRow`
    // against every column; `levels` gives them significance markers.
    const std::vector<TestMatrixEntry>* matrix = nullptr;
    int matrixRow = 0;
    bool levels = false;
};

// The significance level of a probability and the marker level it reaches.
int MatrixMarker(const PrintTablePart& part, const TestMatrixEntry& entry) {
    if (entry.probability == EmptyValue || entry.statistic == EmptyValue)
        return 0;
    double x = 100 - 100 * entry.probability;
    if (x < 0 || x > 100)
        x = 0;
    const int level = x >= 99.9 ? 100 : static_cast<int>(x);
    int marker = 0;
    const SetfmtRow settings[4] = {SetfmtSLA, SetfmtSLB, SetfmtSLC, SetfmtSLD};
    for (int k = 0; k < 4; ++k)
        if (Set(part, settings[k]) > 0 && level >= Set(part, settings[k]))
            marker = k + 1;
    return entry.statistic < 0 ? -marker : marker;
}

// The figures (or probabilities) of a matrix row, with its markers.
const double* MatrixValues(PrintTablePart& rowPart, PrintTablePart& part, const StatisticsRow& row,
                           bool probabilities, std::vector<double>& own) {
    COMPRI* p = Compri();
    const int m = rowPart.entry.columns + 6;
    own.assign(static_cast<size_t>(Positions(rowPart)) + 1, EmptyValue);
    if (p->markers.size() < own.size())
        p->markers.resize(own.size(), 0);
    const std::vector<TestMatrixEntry>& matrix = *row.matrix;
    for (int q = 1; q <= m; ++q) {
        const size_t at = static_cast<size_t>((row.matrixRow - 1) * m + (q - 1));
        if (at >= matrix.size())
            break;
        const TestMatrixEntry& entry = matrix[at];
        own[static_cast<size_t>(q - 1)] = probabilities ? entry.probability : entry.statistic;
        if (!probabilities && row.levels) {
            const int marker = MatrixMarker(part, entry);
            p->markers[static_cast<size_t>(q - 1)] = marker;
            if (marker != 0) {
                rowPart.markersPrinted = 1;
                p->parts[0].markersPrinted = 1;
            }
        }
    }
    p->lineValuesByPart = 0;
    return own.data();
}

// The figures of a statistics row for every column group of the row's row
// group (as the figure lines do).
const double* StatisticsValues(PrintTablePart& rowPart, int selector, std::vector<double>& own) {
    COMPRI* p = Compri();
    own.assign(static_cast<size_t>(Positions(rowPart)) + 1, EmptyValue);
    if (p->partCount > 1) {
        p->lineValuesByPart = 1;
        p->lineValues.assign(static_cast<size_t>(p->partCount), std::vector<double>());
        for (const COMPRI::PrintedColumn& c : p->printed) {
            if (c.label < 0)
                continue;
            const int leader = p->columnLabels[static_cast<size_t>(c.label)].part;
            std::vector<double>& values = p->lineValues[static_cast<size_t>(leader)];
            if (!values.empty())
                continue;
            PrintTablePart& cellPart = p->parts[static_cast<size_t>(PartAt(rowPart.index, leader))];
            values.assign(static_cast<size_t>(Positions(cellPart)) + 1, EmptyValue);
            FetchStatisticsColumn(cellPart, selector, values.data());
        }
    } else {
        p->lineValuesByPart = 0;
    }
    FetchStatisticsColumn(rowPart, selector, own.data());
    return own.data();
}

int LabelLines(PrintTablePart& part, const StatisticsRow& row, int width) {
    COMPRI* p = Compri();
    p->availableWidth = width;
    p->continuationIndent = 0;
    if (row.labelPosition != 0) {
        p->readPosition = row.labelPosition;
        p->readState = 1;
        BuildLineText(part, 0);
    } else if (row.special != 0) {
        GetLabelText(part, row.special);
    } else {
        OnePieceText(row.text);
    }
    return std::max(p->pieceCount, 1);
}

// The label of a statistics row, as the "<P>" code of its text names it: a
// label of the labels file by its place, a special text by its number.
int PageBreakKey(const StatisticsRow& row) {
    return row.labelPosition != 0 ? row.labelPosition : -row.special;
}

// True when the label built last asks for a new page before it ("<P>")
// and has not had one yet; the page it asked for is then noted, so that
// the row goes on the new page.  Trials do not break pages.
bool PageBreakAsked(const StatisticsRow& row) {
    COMPRI* p = Compri();
    const int key = PageBreakKey(row);
    if (p->measuring || key == 0 || p->counters['P' - 'A'] <= 0 || p->pageBreakText == key)
        return false;
    p->pageBreakText = key;
    return true;
}

// The lines a statistics row takes: its blank lines, its label, the
// probability row with PRO and the markers line with SMS 99.
int RowLines(PrintTablePart& part, const StatisticsRow& row, int labelLines) {
    int need = row.blank + labelLines;
    if (row.probability >= 0 && Set(part, SetfmtPRO) != 0)
        ++need;
    if (row.markersLine && Set(part, SetfmtSMS) == 99)
        ++need;
    return need;
}

int LabelWidth(const PrintTablePart& part, const StatisticsRow& row) {
    const int ibr = row.closing ? 0 : Set(part, SetfmtIBR);
    return std::max(Compri()->stubWidth - ibr, 1);
}

// Writes one statistics row: 0, or 1 when it does not fit on the page.
int WriteStatisticsRow(PrintTablePart& rowPart, PrintTablePart& part, const StatisticsRow& row) {
    COMPRI* p = Compri();
    const int ibr = row.closing ? 0 : Set(part, SetfmtIBR);
    const int width = LabelWidth(part, row);
    const int lines = LabelLines(part, row, width);
    int need = RowLines(part, row, lines);
    if (row.roomBelow >= 0 && !p->statisticsGroupsOff)
        need = std::max(need, row.blank + lines + row.roomBelow);
    if (p->pageLine + need > p->lastBodyLine || PageBreakAsked(row))
        return 1;
    if (p->pageBreakText == PageBreakKey(row) && !p->measuring)
        p->pageBreakText = 0;
    // The label's "<I" moves it and the row's figures to the right.
    const int w = part.lineWidth >= 20 ? part.lineWidth : 20;
    const int indent = std::clamp(p->counters['I' - 'A'], 0, w);
    BlankLines(row.blank);
    // LabelLines built the text already; place it now.
    PlaceLinePieces(part, 1, lines, width, indent + ibr + 1);
    if (row.labelOnly) {
        FlushLine(part);
        return 0;
    }
    // The minimum show tests each column's own statistics count (the
    // counts of the row fetched last belong to another line).
    RowFigures counts;
    FiguresByColumn(rowPart, counts,
                    [](PrintTablePart& source, std::vector<double>& v, std::vector<double>& u) {
                        StatisticsCounts(source, u);
                        v = u;
                    });
    p->statisticsCounts = counts.unweighted;
    if (row.matrix != nullptr) {
        // A test of two columns rests on both counts: the smaller counts.
        double rowCount = 0;
        for (size_t e = 0; e < p->columnLabels.size(); ++e)
            if (p->columnLabels[e].cell == row.matrixRow && PrintedColumn(p->columnLabels[e]))
                rowCount = counts.unweighted[e];
        for (double& n : p->statisticsCounts)
            if (rowCount != 0 && (n == 0 || rowCount < n))
                n = rowCount;
    }
    std::vector<double> own;
    const double* values = row.matrix != nullptr ? MatrixValues(rowPart, part, row, false, own)
                                                 : StatisticsValues(rowPart, row.selector, own);
    p->rowIndent = indent;
    PrintCellLine(part, values, row.lineKind, row.decimals);
    if (row.markersLine && Set(part, SetfmtSMS) == 99)
        PrintCellLine(part, values, 21, 0);
    if (row.probability >= 0 && Set(part, SetfmtPRO) != 0) {
        StatisticsRow label;
        label.special = 45;
        const int n = LabelLines(part, label, width);
        PlaceLinePieces(part, 1, n, width, indent + ibr + 1);
        values = row.matrix != nullptr ? MatrixValues(rowPart, part, row, true, own)
                                       : StatisticsValues(rowPart, row.probability, own);
        PrintCellLine(part, values, 10, 4);
    }
    p->statisticsCounts.clear();
    p->rowIndent = 0;
    p->lineValuesByPart = 0;
    return 0;
}

// True when a group of rows that starts at row i (the base statistics,
// the quantiles, chi-square with its degrees of freedom, a test matrix
// with the room it asks for) fits below the current line, and none of its
// labels asks for a new page.
bool GroupFits(PrintTablePart& part, const std::vector<StatisticsRow>& rows, int i) {
    COMPRI* p = Compri();
    const StatisticsRow& first = rows[static_cast<size_t>(i)];
    int need = first.room;
    int labels = first.room; // blank and label lines
    bool pageBreak = false;
    for (int k = i; k <= i + first.group && k < static_cast<int>(rows.size()); ++k) {
        const StatisticsRow& r = rows[static_cast<size_t>(k)];
        const int lines = LabelLines(part, r, LabelWidth(part, r));
        need += RowLines(part, r, lines);
        labels += r.blank + lines;
        if (!pageBreak && PageBreakAsked(r))
            pageBreak = true;
    }
    if (first.roomBelow >= 0)
        need = std::max(need, labels + first.roomBelow);
    return !pageBreak && p->pageLine + need <= p->lastBodyLine;
}

int WriteRows(PrintTablePart& rowPart, PrintTablePart& part, const std::vector<StatisticsRow>& rows,
              int* resume) {
    COMPRI* p = Compri();
    for (int i = *resume; i < static_cast<int>(rows.size()); ++i) {
        // A group starts only where all of it fits; one taller than a page
        // is let break where it must (statisticsGroupsOff).
        const StatisticsRow& row = rows[static_cast<size_t>(i)];
        if ((row.group > 0 || row.room > 0) && !p->statisticsGroupsOff &&
            !GroupFits(part, rows, i)) {
            *resume = i;
            return 1;
        }
        if (WriteStatisticsRow(rowPart, part, row) == 1) {
            *resume = i;
            return 1;
        }
    }
    *resume = static_cast<int>(rows.size());
    return 0;
}

StatisticsRow Row(int special, int selector, int lineKind, int decimals, int blank = 0) {
    StatisticsRow r;
    r.special = special;
    r.selector = selector;
    r.lineKind = lineKind;
    r.decimals = decimals;
    r.blank = blank;
    return r;
}
// The items of the table's own label text for its statistics lines, by
// their places in the labels file.
std::vector<int> MatrixLabelItems(PrintTablePart& part) {
    COMPRI* p = Compri();
    std::vector<int> items;
    const int set = part.entry.columnVText;
    if (set <= 0)
        return items;
    p->readPosition = part.entry.labelBase + set + 2;
    for (int guard = 0; guard < 100000; ++guard) {
        const int position = p->readPosition;
        p->readState = 1;
        p->availableWidth = 0;
        const int kind = BuildLineText(part, 0);
        if (kind == 6)
            break;
        if (kind == 2)
            items.push_back(position);
    }
    return items;
}

// The rows of a test matrix: one per printed data column (TTT 2: per
// column group, each after an empty line), labelled from the table's label
// text for its statistics lines, then with their numbers.
void MatrixRows(PrintTablePart& rowPart, int special, const std::vector<TestMatrixEntry>& matrix,
                int lineKind, int decimals, bool levels, bool byGroup, int blank,
                std::vector<StatisticsRow>& rows) {
    COMPRI* p = Compri();
    if (matrix.empty())
        return;
    StatisticsRow head = Row(special, 0, lineKind, 0, blank);
    head.labelOnly = true;
    rows.push_back(head);
    int number = 0;
    bool first = true;
    const std::vector<int> items = MatrixLabelItems(rowPart);
    size_t item = 0;
    for (const COMPRI::PrintedColumn& pc : p->printed) {
        if (pc.label < 0)
            continue;
        const ColumnLabel& c = p->columnLabels[static_cast<size_t>(pc.label)];
        if (c.cell < 3 || c.cell > rowPart.entry.columns + 1 || c.kind == 53)
            continue;
        StatisticsRow r = Row(0, 0, lineKind, decimals, 0);
        if (byGroup && (first || c.groupStart)) {
            number = 0;
            r.blank = 1;
        }
        first = false;
        wchar_t text[16];
        std::swprintf(text, 16, L"%5d", ++number);
        r.text = text;
        // Without a text of its own the matrix takes the column labels.
        if (rowPart.entry.columnVText <= 0)
            r.labelPosition = c.position;
        else if (item < items.size())
            r.labelPosition = items[item++];
        r.matrix = &matrix;
        r.matrixRow = c.cell;
        r.levels = levels;
        r.probability = 0;
        rows.push_back(r);
    }
}

// The rows of the base statistics (BST to MSE) that are on, for a part with
// score statistics.
std::vector<StatisticsRow> BaseStatisticsRows(PrintTablePart& rowPart, PrintTablePart& part) {
    COMPRI* p = Compri();
    std::vector<StatisticsRow> rows;
    if (!rowPart.statistics || rowPart.statistics->part.scoreStatisticsDone == 0)
        return rows;
    const int lbs = Set(part, SetfmtLBS);
    struct Member {
        SetfmtRow setting;
        int special, selector;
        SetfmtRow decimals;
    };
    static const Member members[] = {{SetfmtBST, 8, 1, SetfmtDPT},  {SetfmtSUM, 9, 2, SetfmtDPT},
                                     {SetfmtSSQ, 10, 3, SetfmtDPT}, {SetfmtAVG, 11, 4, SetfmtDPA},
                                     {SetfmtSDV, 12, 5, SetfmtDPS}, {SetfmtSER, 13, 6, SetfmtDPS},
                                     {SetfmtEVR, 14, 7, SetfmtDPS}, {SetfmtMSE, 48, 8, SetfmtDPS}};
    for (const Member& m : members) {
        if (!Set(part, m.setting))
            continue;
        StatisticsRow r = Row(m.special, m.selector, 8, Set(part, m.decimals), lbs);
        if (m.setting == SetfmtAVG) {
            r.markersLine = true;
            // A statistics table's mean is named by its column title.
            if (part.entry.type == 2 && part.entry.texts[3] != 0) {
                r.special = 0;
                r.labelPosition = part.entry.labelBase + part.entry.texts[3] + 2;
            } else if (p->pendingStatisticsLabel != 0) {
                r.special = 0;
                r.labelPosition = p->pendingStatisticsLabel;
            }
        }
        rows.push_back(r);
    }
    if (!rows.empty())
        rows.front().blank += Set(part, SetfmtLBR);
    return rows;
}

// The closing rows of a part: medians, lowest, quantiles, highest and mode
// of a part with scores, then the distribution tests that are on (the
// table files carry chi-square only).
std::vector<StatisticsRow> ClosingStatisticsRows(PrintTablePart& rowPart, PrintTablePart& part,
                                                 bool tableFiles) {
    std::vector<StatisticsRow> rows;
    if (!rowPart.statistics || part.entry.type == 2)
        return rows;
    const StatisticsPart& sp = rowPart.statistics->part;
    const int lbs = Set(part, SetfmtLBS);
    const int dps = Set(part, SetfmtDPS);
    auto add = [&](StatisticsRow r) {
        r.closing = true;
        rows.push_back(r);
    };
    if (sp.rowScores) {
        if (Set(part, SetfmtMED))
            add(Row(15, 18, 12, dps, lbs));
        const int ile = Set(part, SetfmtILE);
        const bool quantiles = ile >= 2 && ile <= 100;
        if (Set(part, SetfmtILL) || quantiles || Set(part, SetfmtILH) || Set(part, SetfmtMOD)) {
            const size_t groupStart = rows.size();
            int blank = lbs;
            if (Set(part, SetfmtILL)) {
                add(Row(43, 20, 12, dps, blank));
                blank = 0;
            }
            for (int k = 1; quantiles && k < ile; ++k) {
                StatisticsRow r = Row(0, 100 + k, 12, dps, blank);
                blank = 0;
                const char* name = QuantileName(ile);
                r.text.assign(name, name + std::strlen(name));
                r.text += std::to_wstring(k);
                add(r);
            }
            if (Set(part, SetfmtILH)) {
                add(Row(44, 21, 12, dps, blank));
                blank = 0;
            }
            if (Set(part, SetfmtMOD)) {
                StatisticsRow r = Row(0, 19, 12, dps, blank);
                r.text = L"Mode";
                add(r);
            }
            if (rows.size() > groupStart)
                rows[groupStart].group = static_cast<int>(rows.size() - groupStart) - 1;
        }
    }
    if (Set(part, SetfmtMWW) && !tableFiles) {
        StatisticsRow r = Row(47, 16, 13, 2, lbs);
        r.probability = 17;
        r.roomBelow = 1; // LBS + 2 for a label of one line
        add(r);
    }
    if (tableFiles) {
    } else if (Set(part, SetfmtKST) && Set(part, SetfmtSHG) >= 0) {
        // Without a matrix each column is tested against the rest of the
        // sample, but the row is printed like the t and F rows: with a
        // statistics grouping only the columns that start a group show it.
        StatisticsRow r = Row(17, 14, 11, part.ksDecimals, lbs);
        r.probability = 15;
        add(r);
    } else if (Set(part, SetfmtKST)) {
        std::vector<StatisticsRow> matrix;
        MatrixRows(rowPart, 17, sp.ksMatrix, 14, part.ksDecimals, false, false, lbs, matrix);
        // The matrix starts only where all of it fits: two lines a column.
        if (!matrix.empty())
            matrix.front().room = 2 * static_cast<int>(matrix.size() - 1);
        for (StatisticsRow& r : matrix)
            add(r);
    }
    if (Set(part, SetfmtCHI)) {
        StatisticsRow chi = Row(18, 11, 11, 2, lbs);
        chi.group = 1;
        chi.roomBelow = 1; // both texts + LBS + 1
        add(chi);
        StatisticsRow r = Row(19, 12, 11, 0);
        r.probability = 13;
        add(r);
    }
    return rows;
}
} // namespace

int PrintStatisticsBlock(PrintTablePart& rowPart, PrintTablePart& part, int* resume) {
    COMPRI* p = Compri();
    if (!rowPart.statistics) {
        p->pendingStatisticsLabel = 0;
        return 0;
    }
    const int lbs = Set(part, SetfmtLBS);
    const int dps = Set(part, SetfmtDPS);
    const bool scored = rowPart.statistics->part.scoreStatisticsDone != 0;
    // The rows are always the whole block, so that a resume point kept
    // across a page break names the same row; base statistics already
    // printed are passed over.
    std::vector<StatisticsRow> rows = BaseStatisticsRows(rowPart, part);
    const size_t baseRows = rows.size();
    if (rowPart.statisticsDone && static_cast<size_t>(*resume) < baseRows)
        *resume = static_cast<int>(baseRows);
    // The base statistics go to the next page together when they do not
    // all fit.
    if (baseRows > 1)
        rows.front().group = static_cast<int>(baseRows) - 1;
    if (Set(part, SetfmtTTF) && scored) {
        const int shg = Set(part, SetfmtSHG);
        StatisticsRow r = Row(shg != 0 && shg != 10 ? 46 : 16, 9, 11, dps, lbs);
        r.probability = 10;
        r.roomBelow = 1; // LBS + 2 for a label of one line
        rows.push_back(r);
    }
    const int ttt = Set(part, SetfmtTTT);
    if (ttt != 0 && scored) {
        const size_t head = rows.size();
        MatrixRows(rowPart, 16, rowPart.statistics->part.tMatrix, 15, part.matrixDecimals, true,
                   ttt == 2, lbs, rows);
        // The matrix starts where its heading and two lines of each of its
        // t-test groups fit (three with PRO).
        if (rows.size() > head) {
            int groups = 0;
            for (size_t k = head + 1; k < rows.size(); ++k)
                if (k == head + 1 || (ttt == 2 && rows[k].blank > 0))
                    ++groups;
            rows[head].room = groups * (Set(part, SetfmtPRO) != 0 ? 3 : 2);
        }
    }
    const int result = WriteRows(rowPart, part, rows, resume);
    if (!p->measuring && static_cast<size_t>(*resume) >= baseRows)
        rowPart.statisticsDone = 1;
    if (result == 0)
        p->pendingStatisticsLabel = 0;
    return result;
}

int PrintClosingRows(PrintTablePart& rowPart, PrintTablePart& part, int* resume) {
    const std::vector<StatisticsRow> rows = ClosingStatisticsRows(rowPart, part, false);
    return WriteRows(rowPart, part, rows, resume);
}

bool RowsHaveScores(const PrintTablePart& rowPart) {
    return rowPart.statistics && rowPart.statistics->part.rowScores != 0;
}

std::vector<TableFileStatistic> TableFileStatistics(PrintTablePart& rowPart, PrintTablePart& part,
                                                    bool closing) {
    COMPRI* p = Compri();
    const std::vector<StatisticsRow> rows =
        closing ? ClosingStatisticsRows(rowPart, part, true) : BaseStatisticsRows(rowPart, part);
    std::vector<TableFileStatistic> out;
    for (const StatisticsRow& r : rows) {
        TableFileStatistic s;
        s.decimals = r.decimals;
        if (r.labelPosition != 0 || r.special != 0) {
            if (r.labelPosition != 0) {
                BuildLabelAt(part, r.labelPosition, false);
            } else {
                p->availableWidth = 0;
                p->continuationIndent = 0;
                GetLabelText(part, r.special);
            }
            s.label = BuiltLinesText(part, TextBufferUnits);
            // The row's own decimals are those its label asks for, as on
            // the pages.
            if (p->counters['D' - 'A'] > 0)
                s.decimals = p->counters['D' - 'A'] - 1;
        } else {
            s.label = r.text;
        }
        s.selector = r.selector;
        s.probability = r.probability;
        s.blankBefore = r.blank > 0;
        out.push_back(s);
    }
    return out;
}

void StatisticsCounts(const PrintTablePart& part, std::vector<double>& counts) {
    const int count = part.entry.columns + 6;
    counts.assign(static_cast<size_t>(std::max(count, 0)), 0.0);
    if (!part.statistics)
        return;
    const auto& records = part.statistics->part.records;
    for (int i = 0; i < count && static_cast<size_t>(i) < records.size(); ++i) {
        const double n = records[static_cast<size_t>(i)].slot[SlotUnweightedBase];
        counts[static_cast<size_t>(i)] = n == EmptyValue ? 0.0 : n;
    }
}

void FetchStatisticsFigures(PrintTablePart& rowPart, int selector, RowFigures& out) {
    FiguresByColumn(rowPart, out,
                    [&](PrintTablePart& source, std::vector<double>& v, std::vector<double>& u) {
                        v.assign(static_cast<size_t>(Positions(source)) + 1, EmptyValue);
                        FetchStatisticsColumn(source, selector, v.data());
                        StatisticsCounts(source, u);
                    });
    // The row part's own fetch last: its marker codes are the cells'.
    std::vector<double> own(static_cast<size_t>(Positions(rowPart)) + 1, EmptyValue);
    FetchStatisticsColumn(rowPart, selector, own.data());
}

int ProbabilityMarker(const PrintTablePart& part, double probability, double sign) {
    if (sign == EmptyValue || sign == 0)
        return 0;
    return MatrixMarker(part, TestMatrixEntry{sign, probability});
}

bool MeanMarkersShown(const PrintTablePart& part) {
    COMPRI* p = Compri();
    const int sla = Set(part, SetfmtSLA), slb = Set(part, SetfmtSLB);
    if (Set(part, SetfmtTTV) <= 0 || !((sla >= 1 && sla <= 100) || (slb >= 1 && slb <= 100)))
        return false;
    const int shg = Set(part, SetfmtSHG);
    if (shg == 0 || shg >= 10)
        if (shg == 0 || Set(part, SetfmtPTC))
            return true;
    if ((shg >= 1 && shg <= 9) || shg > 10)
        for (const ColumnLabel& c : p->columnLabels)
            if (c.letters[0] != 0)
                return true;
    return false;
}
