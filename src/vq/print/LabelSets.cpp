// The column and row label sets of the table being printed: one entry per
// printed column, row or heading line, with what the label controls say
// about each, blank columns and rows suppressed, net rows summed and score
// limits filled in.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/EngineCatalogues.h"
#include "core/Messages.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunMessages.h"
#include "vq/print/PrintRecord.h"
#include "vq/print/TableStatistics.h"

namespace {
// The letter must be a capital: 'A' reads counter 0 and 'G' counter 6.
int Counter(const COMPRI* p, char letter) {
    return p->counters[letter - 'A'];
}

// Makes room in advance, with 20 entries to spare, and adds none itself. False means that the
// memory message has been shown and the caller has to give up.
bool Grow(HWND owner, std::vector<ColumnLabel>& labels, size_t need) {
    try {
        if (labels.capacity() < need)
            labels.reserve(need + 20);
        return true;
    } catch (const std::bad_alloc&) {
        RunMessageText(owner, MsgOutOfMemory, "additional print col label buffer", MB_OK);
        return false;
    }
}

// Does the same for row entries, with a message of its own.
bool Grow(HWND owner, std::vector<RowLabel>& labels, size_t need) {
    try {
        if (labels.capacity() < need)
            labels.reserve(need + 20);
        return true;
    } catch (const std::bad_alloc&) {
        RunMessageText(owner, MsgOutOfMemory, "additional print row label buffer", MB_OK);
        return false;
    }
}

// A label's setting from its "T=" list, or -1 when not given.
int LabelSetting(const COMPRI* p, SetfmtRow row) {
    // The list stores a setting's number plus one. The search does not stop at the first match, so
    // the last of several wins, and -1 lets a caller tell a setting of 0 from none.
    int value = -1;
    for (int i = 0; i < p->labelSettingCount; ++i)
        if (p->labelSettings[i][0] == row + 1)
            value = p->labelSettings[i][1];
    return value;
}

// Significance letters: the characters between the last '(' and the ')'
// that closes it in the label's last piece, then the comparison list
// between the last pair of '+' with no blank between them.
void ReadLetters(COMPRI* p, PrintTablePart& part, ColumnLabel& c) {
    // The largest number of characters that may stand between the brackets. With 2, "(AB)" is
    // taken and "(ABC)" is not.
    const int allowed = TheGlobal->Rcp.markerSeparator;
    if (p->pieceCount == 0)
        return;
    const LinePiece& last = p->pieces[p->pieceCount - 1];
    // Pieces count their start from 1, hence the - 1.
    const std::wstring text(p->text + last.start - 1, p->text + last.start - 1 + last.length);
    const size_t open = text.rfind(L'(');
    if (open == std::wstring::npos)
        return;
    size_t close = std::wstring::npos;
    for (size_t i = open + 1; i <= open + 1 + static_cast<size_t>(allowed) && i < text.size(); ++i)
        if (text[i] == L')') {
            close = i;
            break;
        }
    if (close == std::wstring::npos || close == open + 1)
        return;
    // Brackets with a digit, blank, sign or point inside, such as "(18-24)", are part of the
    // wording and give no letters.
    for (size_t i = open + 1; i < close; ++i) {
        const wchar_t ch = text[i];
        if ((ch >= L'0' && ch <= L'9') || ch == L' ' || ch == L'+' || ch == L'-' || ch == L'.')
            return;
    }
    // At most 5 letters are kept, and the closing zero goes in the place after them.
    const size_t n = std::min<size_t>(close - open - 1, 5);
    for (size_t i = 0; i < n; ++i) {
        c.letters[i] = text[open + 1 + i];
        // One capital letter in any column sets the part to 2. The 1 below is set only while
        // nothing has been found, so it never takes a 2 back.
        if (std::iswupper(c.letters[i]))
            part.letterCase = 2;
    }
    c.letters[n] = 0;
    if (part.letterCase == 0)
        part.letterCase = 1;
    // In "North (A) +BC+" the letter is A and the comparison list BC. Without a second '+' the
    // column keeps its letter and gets no list.
    const size_t plusEnd = text.rfind(L'+');
    if (plusEnd == std::wstring::npos || plusEnd == 0)
        return;
    const size_t plusStart = text.rfind(L'+', plusEnd - 1);
    if (plusStart == std::wstring::npos)
        return;
    const std::wstring list = text.substr(plusStart + 1, plusEnd - plusStart - 1);
    if (list.find(L' ') != std::wstring::npos)
        return;
    const size_t m = std::min<size_t>(list.size(), 20);
    for (size_t i = 0; i < m; ++i)
        c.letterList[i] = list[i];
    c.letterList[m] = 0;
}

// One state serves the whole column set, so that numbering runs on from label to label. Columns
// with a fixed position do not use it up.
struct ColumnState {
    int counter = 3;    // next data column position
    int groupStart = 1; // the next column starts a statistics group
};

// Makes an entry from the label that has just been read, taking its controls from the shared print
// record. It must therefore run before the next label is read. A fixedPosition of 0 means a data
// column, which gets the next free cell; otherwise the value is the cell.
void AddColumnLabel(PrintTablePart& part, int labelPosition, int fixedPosition,
                    ColumnState& state) {
    COMPRI* p = Compri();
    // An excluded label is dropped before it can take a cell, so the next data column gets the
    // number it would have had.
    if (Counter(p, 'E') > 0)
        return;
    ColumnLabel c;
    c.part = part.index;
    c.position = labelPosition;
    c.width = static_cast<short>(Set(part, SetfmtCLW) + Counter(p, 'I'));
    c.nearlyZero = SetChar(part, SetfmtCNZ);
    c.absoluteZero = SetChar(part, SetfmtCAZ);
    c.undefined = SetChar(part, SetfmtCUV);
    if (fixedPosition == 0) {
        c.rankCode = Counter(p, 'G');
        if (c.rankCode > 0)
            part.columnRanks = 1;
    }
    c.baseColumn = static_cast<short>(Counter(p, 'B') > 0 || fixedPosition == 2);
    c.decimals = static_cast<short>(Counter(p, 'D'));
    c.pValue = static_cast<short>(Counter(p, 'P'));
    c.q = static_cast<short>(Counter(p, 'Q') > 0);
    c.r = static_cast<short>(Counter(p, 'R') > 0);
    c.x = static_cast<short>(Counter(p, 'X') > 0);
    c.y = static_cast<short>(Counter(p, 'Y') > 0);
    // A column with a score marks the whole part as having column scores.
    if (p->flagMiddle) {
        c.value = p->middle;
        part.columnScores = 1;
    }
    // Hidden columns that are a base or carry a score are marked 1, others 2. SuppressBlankColumns
    // uses the same two marks.
    if (Counter(p, 'S') > 0)
        c.hidden = static_cast<short>(c.baseColumn || c.value != EmptyValue ? 1 : 2);
    c.blankCandidate = static_cast<short>(Counter(p, 'Z') > 0);
    const int kind = p->recordKind;
    // Record kinds 3 to 5 are heading lines. They become kinds 91 to 93, have cell 0 and use up no
    // data column.
    if (kind >= 3 && kind <= 5) {
        c.kind = static_cast<short>(88 + kind);
        c.cell = 0;
        p->columnLabels.push_back(c);
        // SHG chooses the heading level that opens a statistics group: kind 3 answers to 1 and 11,
        // kind 5 to 3 and 13. The mark is passed on to the next data column.
        const int shg = Set(part, SetfmtSHG);
        if (kind == shg + 2 || kind == shg - 8)
            state.groupStart = 1;
        return;
    }
    // If a label asks for several statistics, the last in the order of this array wins.
    int statistic = -1;
    const SetfmtRow statistics[5] = {SetfmtAVG, SetfmtSDV, SetfmtSER, SetfmtEVR, SetfmtMSE};
    for (int i = 0; i < 5; ++i) {
        const int v = LabelSetting(p, statistics[i]);
        if (v > 0)
            statistic = i;
    }
    // The label's own characters replace the part's, which were filled in above. Only the low byte
    // of the setting is used.
    auto character = [&](SetfmtRow row, wchar_t& field) {
        const int v = LabelSetting(p, row);
        if (v >= 0)
            field = static_cast<wchar_t>(v & 0xFF);
    };
    character(SetfmtCAZ, c.absoluteZero);
    character(SetfmtCNZ, c.nearlyZero);
    character(SetfmtCUV, c.undefined);
    const int clw = LabelSetting(p, SetfmtCLW);
    if (clw >= 0)
        c.width = static_cast<short>(Counter(p, 'I') + clw);
    struct PlusOne {
        SetfmtRow row;
        short ColumnLabel::*field;
    };
    // These settings are stored plus one, so that a given 0 differs from a field left at 0.
    // SetfmtDPT overwrites what the 'D' counter put into decimals.
    const PlusOne plusOne[] = {{SetfmtDPR, &ColumnLabel::percentDecimals},
                               {SetfmtDPT, &ColumnLabel::decimals},
                               {SetfmtMRC, &ColumnLabel::rightMargin},
                               {SetfmtPCT, &ColumnLabel::percentSign},
                               {SetfmtRTH, &ColumnLabel::rth},
                               {SetfmtRTI, &ColumnLabel::rti},
                               {SetfmtRTT, &ColumnLabel::rtt},
                               {SetfmtRTV, &ColumnLabel::rtv}};
    for (const PlusOne& f : plusOne) {
        const int v = LabelSetting(p, f.row);
        if (v >= 0)
            c.*(f.field) = static_cast<short>(v + 1);
    }
    // This has to follow the label's own width setting, which would otherwise give a hidden column
    // its width back.
    if (c.hidden)
        c.width = 0;
    // Statistic columns read the cells behind the data: in a table of 10 columns the data ends at
    // cell 11, the first statistic is cell 12 and the fifth cell 16.
    if (statistic >= 0) {
        c.kind = 53;
        c.statistic = static_cast<short>(statistics[statistic]);
        c.cell = part.entry.columns + 2 + statistic;
        p->columnLabels.push_back(c);
        return;
    }
    if (fixedPosition != 0) {
        c.cell = fixedPosition;
    } else {
        if (Set(part, SetfmtBCS))
            c.blankCandidate = 1;
        c.cell = state.counter++;
        // The mark is used up by the first data column after a heading, so one column starts each
        // group.
        c.groupStart = static_cast<short>(state.groupStart);
        state.groupStart = 0;
        // MARKERSEP(0) allows no letter: the columns have none.
        if (TheGlobal->Rcp.markerSeparator > 0)
            ReadLetters(p, part, c);
    }
    c.kind = 1;
    p->columnLabels.push_back(c);
}

// Reads the labels of a set (or of a special label) one after the other,
// each making entries through `add`.
template <typename Add> void ReadLabels(PrintTablePart& part, int firstPosition, Add add) {
    // The start of a label is noted before it is read, because reading moves readPosition on.
    // Record kind 6 ends the set, and the guard ends the loop if that never comes.
    COMPRI* p = Compri();
    p->readPosition = firstPosition;
    for (int guard = 0; guard < 100000; ++guard) {
        const int position = p->readPosition;
        p->readState = 1;
        const int kind = BuildLineText(part, 0);
        if (kind == 6)
            break;
        add(position);
    }
}

void SpecialColumn(PrintTablePart& part, int special, int cell, ColumnState& state) {
    COMPRI* p = Compri();
    p->availableWidth = 0;
    const int position = GetLabelText(part, special);
    // A special label is the column's own label even when the script gave
    // it as a title, as the total row's is.
    if (position != 0 && p->recordKind == 3)
        p->recordKind = 2;
    // Without a label text the column is still made, with text position 0.
    AddColumnLabel(part, position, cell, state);
    if (position == 0)
        return;
    // Labels that follow in the same text become further entries for the same cell.
    ReadLabels(part, p->readPosition, [&](int at) { AddColumnLabel(part, at, cell, state); });
}

// Appends the part's entries in printing order: total columns on the left, data columns, total
// columns on the right. The indexes noted between the steps mark where each stretch ends.
int ReadColumnLabelSet(HWND owner, PrintTablePart& part) {
    COMPRI* p = Compri();
    p->availableWidth = 0;
    // The extra 10 leaves room for entries beyond the table's own columns, such as totals and
    // headings.
    if (!Grow(owner, p->columnLabels, p->columnLabels.size() + part.entry.columns + 10))
        return -1;
    part.firstColumn = static_cast<int>(p->columnLabels.size());
    ColumnState state;
    const bool ttr = Set(part, SetfmtTTR) != 0;
    const bool ucr = Set(part, SetfmtUCR) != 0;
    const bool ucs = Set(part, SetfmtUCS) != 0;
    if (!ttr) {
        // Left of the data the unweighted column, cell 1, comes before the total column, cell 2,
        // or after it under UCS. UCR moves the unweighted column to the right side and TTR moves
        // both.
        if (part.printUnweightedColumn && !ucr && !ucs)
            SpecialColumn(part, 35, 1, state);
        if (Set(part, SetfmtPTC))
            SpecialColumn(part, 34, 2, state);
        if (part.printUnweightedColumn && !ucr && ucs)
            SpecialColumn(part, 35, 1, state);
    }
    // The index of the last total column on the left, which is firstColumn - 1 when there is none.
    part.endLeftTotals = static_cast<int>(p->columnLabels.size()) - 1;
    const int set = part.entry.texts[1];
    if (set != 0) {
        ReadLabels(part, part.entry.labelBase + set + 2,
                   [&](int at) { AddColumnLabel(part, at, 0, state); });
    } else {
        // Without a column text one plain entry is made for each data cell: 5 columns give cells 3
        // to 6. All of them form one statistics group, started by cell 3.
        for (int cell = 3; cell <= part.entry.columns + 1; ++cell) {
            ColumnLabel c;
            c.part = part.index;
            c.cell = cell;
            c.kind = 1;
            c.width = static_cast<short>(Set(part, SetfmtCLW));
            c.nearlyZero = SetChar(part, SetfmtCNZ);
            c.absoluteZero = SetChar(part, SetfmtCAZ);
            c.undefined = SetChar(part, SetfmtCUV);
            c.groupStart = static_cast<short>(cell == 3);
            c.blankCandidate = static_cast<short>(Set(part, SetfmtBCS) != 0);
            p->columnLabels.push_back(c);
        }
    }
    part.endData = static_cast<int>(p->columnLabels.size()) - 1;
    if (ttr && Set(part, SetfmtPTC))
        SpecialColumn(part, 34, 2, state);
    if (part.printUnweightedColumn && (ucr || ttr))
        SpecialColumn(part, 35, 1, state);
    part.lastColumn = static_cast<int>(p->columnLabels.size()) - 1;
    return 0;
}

// Fills in the columns' rank values, hides blank and too small data columns, then hides headings
// left without a column. It must run before the columns are ranked, since the ranking reads those
// values.
void SuppressBlankColumns(PrintTablePart& part) {
    COMPRI* p = Compri();
    FetchRowValues(part, 2, 1);
    // Covers the statistic cells too, the highest of which is columns + 6.
    const int positions = part.entry.columns + 6;
    std::vector<double> totals(static_cast<size_t>(positions), 0.0);
    std::vector<double> flags(static_cast<size_t>(positions), 0.0);
    TakeColumnBases(part, 1);
    for (int e = part.firstColumn; e <= part.lastColumn; ++e) {
        ColumnLabel& c = p->columnLabels[static_cast<size_t>(e)];
        if (c.cell >= 1)
            c.rankValue = p->values[static_cast<size_t>(c.cell - 1)];
    }
    // With a printed total row, the figures of row 1 decide about a column. Otherwise they are
    // gathered from row 2 on.
    if (Set(part, SetfmtPTR)) {
        for (int i = 0; i < positions; ++i) {
            totals[static_cast<size_t>(i)] = p->values[static_cast<size_t>(i)];
            flags[static_cast<size_t>(i)] = p->second[static_cast<size_t>(i)];
        }
    } else {
        for (int row = 2; row <= part.entry.rows; ++row) {
            FetchRowValues(part, 1, row);
            for (int i = 0; i < positions; ++i) {
                const double s = p->second[static_cast<size_t>(i)];
                if (s > 0 && s != EmptyValue)
                    totals[static_cast<size_t>(i)] += s;
                // A single value that is neither empty nor 0 is enough to keep the column from
                // being blank.
                const double v = p->values[static_cast<size_t>(i)];
                if (v != EmptyValue && v != 0)
                    flags[static_cast<size_t>(i)] = 1;
            }
        }
    }
    const int mcs = Set(part, SetfmtMCS);
    for (int e = part.firstColumn; e <= part.lastColumn; ++e) {
        ColumnLabel& c = p->columnLabels[static_cast<size_t>(e)];
        // Totals, headings and statistic columns are passed over, as are columns the label
        // controls have hidden already.
        if (c.cell < 3 || c.kind != 1 || c.hidden)
            continue;
        const size_t i = static_cast<size_t>(c.cell - 1);
        const int cls = CellValueClass(flags[i]);
        bool hide = c.blankCandidate && (cls == -2 || cls == 0);
        // MCS is a lower limit for all data columns, not just the candidates for blank
        // suppression. With 30, a total of 29 hides the column and 30 keeps it, while an empty
        // total hides it under any limit.
        if (!hide && mcs != 0 && (totals[i] == EmptyValue || totals[i] < mcs))
            hide = true;
        if (hide) {
            c.width = 0;
            c.hidden = static_cast<short>(c.baseColumn || c.value != EmptyValue ? 1 : 2);
        }
    }
    // A heading line with no shown column before the next heading of its
    // kind is hidden too.
    for (int e = part.firstColumn; e <= part.lastColumn; ++e) {
        ColumnLabel& h = p->columnLabels[static_cast<size_t>(e)];
        if (h.kind < 91 || h.kind > 93)
            continue;
        bool shown = false;
        for (int f = e + 1; f <= part.lastColumn; ++f) {
            const ColumnLabel& c = p->columnLabels[static_cast<size_t>(f)];
            if (c.kind == h.kind)
                break;
            // Any column with a cell counts, so a shown statistic column keeps its heading in
            // place too.
            if (c.cell > 0 && !c.hidden) {
                shown = true;
                break;
            }
        }
        if (!shown)
            h.hidden = 2;
    }
}

// ---- Rows ----

struct RowState {
    // The next row of the table. Row 1 is the base row, and ReadRowLabelSet moves on to 2 before
    // it reads the table's own labels.
    int counter = 1;
};

// Makes an entry from the label just read, as AddColumnLabel does for columns. A counter of 1
// means a base row, for which the suppression and ranking controls are skipped.
void AddRowLabel(PrintTablePart& part, int kind, int labelPosition, RowState& state) {
    COMPRI* p = Compri();
    const bool dis = Set(part, SetfmtDIS) != 0;
    const bool excluded = Counter(p, 'E') > 0;
    // With DIS, labels marked 'E' are dropped. Without it they are the ones to print: headings
    // lacking the mark are dropped, while items lacking it are entered as suppressed below and so
    // keep their row number.
    const bool taken = dis ? !excluded : (excluded || p->recordKind == 2);
    if (!taken)
        return;
    RowLabel r;
    r.part = part.index;
    r.position = labelPosition;
    r.absoluteZero = SetChar(part, SetfmtCAZ);
    r.zeroPercent = SetChar(part, SetfmtCZP);
    r.undefined = SetChar(part, SetfmtCUV);
    r.b = static_cast<short>(Counter(p, 'B') > 0);
    r.r = static_cast<short>(Counter(p, 'R') > 0);
    r.x = static_cast<short>(Counter(p, 'X') > 0);
    r.decimals = static_cast<short>(Counter(p, 'D'));
    // 'Q' gives 1, 'C' gives 2 and both together 3. SumRowGroups acts on these values.
    r.net = static_cast<short>(2 * (Counter(p, 'C') > 0) + (Counter(p, 'Q') > 0));
    if (Counter(p, 'S') > 0)
        r.suppressed = 1;
    const bool baseRow = state.counter == 1;
    if (!dis && !baseRow && !excluded)
        r.suppressed = 2;
    // Rows that receive a sum are left out too, so blank and small row suppression does not reach
    // them through these fields.
    if (!baseRow && Counter(p, 'C') == 0) {
        r.blank = static_cast<short>(Set(part, SetfmtBRS) != 0 || Counter(p, 'Z') > 0);
        r.mps = Set(part, SetfmtMPS);
        // The label's own setting beats the part's in both directions: a given 0 switches blank
        // suppression off for this row.
        const int brs = LabelSetting(p, SetfmtBRS);
        if (brs >= 0)
            r.blank = static_cast<short>(brs != 0);
        const int mps = LabelSetting(p, SetfmtMPS);
        if (mps >= 0)
            r.mps = mps;
        // A row label that asks for a statistic gets an entry but is not printed as a row.
        for (SetfmtRow s : {SetfmtAVG, SetfmtEVR, SetfmtSDV, SetfmtSER, SetfmtMSE})
            if (LabelSetting(p, s) > 0)
                r.suppressed = 2;
        r.rankCode = Counter(p, 'G');
        r.overflow = static_cast<short>(Counter(p, 'O'));
    }
    // An 'A' label takes no row of the table. It notes that the set has its own base line, so
    // ReadRowLabelSet adds no entry of kind 52.
    if (Counter(p, 'A') > 0) {
        r.row = 0;
        r.kind = 51;
        r.absoluteZero = L'0';
        part.baseRowMade = 1;
    } else if (p->recordKind == 2) {
        r.row = state.counter++;
        r.kind = static_cast<short>(kind);
        // A data row marked "<B" is the base of the rows after it.
        r.ownBase = static_cast<short>(r.b && r.row >= 2 && kind == 1);
        if (p->flagUpper)
            r.upper = p->upper;
        if (p->flagLower)
            r.lower = p->lower;
        if (p->flagMiddle)
            r.middle = p->middle;
    } else {
        r.row = 0;
        // Headings become 91 or 92. MarkSmallRows hides empty headings of kind 91 only, so those
        // of kind 92 stay.
        r.kind = static_cast<short>(p->recordKind >= 4 || !dis ? 92 : 91);
    }
    p->rowLabels.push_back(r);
}

// Makes a base row entry. The counter is set to 1 for the call and then put back, so several such
// rows can all stand for row 1 and differ by their kind.
void SpecialRow(PrintTablePart& part, int special, int kind, RowState& state) {
    COMPRI* p = Compri();
    p->availableWidth = 0;
    const int saved = state.counter;
    state.counter = 1;
    const int position = GetLabelText(part, special);
    // Without a label text a plain entry for row 1 is made by hand, since no label has been read
    // that AddRowLabel could use.
    if (position == 0) {
        RowLabel r;
        r.part = part.index;
        r.row = 1;
        r.kind = static_cast<short>(kind);
        r.absoluteZero = SetChar(part, SetfmtCAZ);
        r.zeroPercent = SetChar(part, SetfmtCZP);
        r.undefined = SetChar(part, SetfmtCUV);
        p->rowLabels.push_back(r);
    } else {
        p->recordKind = 2; // a special label is an item
        AddRowLabel(part, kind, position, state);
    }
    state.counter = saved;
}

// Under BTR the total row takes its text from the table's base text: the
// item numbered by the table's filter code, or the last item when the text
// has fewer.  False when there is no such text (special label 1 serves).
bool BaseTextTotalRow(PrintTablePart& part, RowState& state) {
    COMPRI* p = Compri();
    const int set = part.entry.texts[4];
    const int wanted = part.entry.filterCode;
    if (!Set(part, SetfmtBTR) || set == 0 || wanted <= 0)
        return false;
    p->availableWidth = 0;
    p->readPosition = part.entry.labelBase + set + 2;
    // Counts the items up to the wanted one and remembers where the last one began. With filter
    // code 5 and a text of 3 items, last is the start of the third.
    int last = 0, count = 0;
    while (count < wanted) {
        const int position = p->readPosition;
        p->readState = 1;
        if (BuildLineText(part, 0) == 6)
            break;
        last = position;
        ++count;
    }
    // A text without items makes no entry, and the caller falls back on the special label.
    if (last == 0)
        return false;
    // The entry is made from the label just built: build the last one read
    // again when the text went on past it.
    if (count < wanted) {
        p->readPosition = last;
        p->readState = 1;
        BuildLineText(part, 0);
        p->recordKind = 2;
    }
    // The counter is 1 during the call, as in SpecialRow, so that the entry becomes row 1.
    const int saved = state.counter;
    state.counter = 1;
    AddRowLabel(part, 1, last, state);
    state.counter = saved;
    return true;
}

// Completes the limits and scores of the table rows from what their labels and their neighbours
// give, checks them and works out the width of the score column. The passes depend on their order,
// as each uses values the earlier ones filled in.
void SetRowLimitValues(PrintTablePart& part) {
    COMPRI* p = Compri();
    std::vector<RowLabel*> rows;
    for (int e = part.firstRow; e <= part.lastRow; ++e) {
        RowLabel& r = p->rowLabels[static_cast<size_t>(e)];
        if (r.row >= 2)
            rows.push_back(&r);
    }
    // A score on its own is a range of one point. Setting both limits first lets the neighbouring
    // rows take theirs from it.
    for (RowLabel* r : rows)
        if (r->middle != EmptyValue && r->lower == EmptyValue && r->upper == EmptyValue)
            r->lower = r->upper = r->middle;
    // A missing lower limit is the nearest upper limit above it. Rows with the upper limits 10 and
    // 20 make the second 10 to 20, while the first stays open below.
    double lastUpper = EmptyValue;
    for (RowLabel* r : rows) {
        if (r->upper != EmptyValue && r->lower == EmptyValue)
            r->lower = lastUpper;
        if (r->upper != EmptyValue)
            lastUpper = r->upper;
    }
    // The same from the bottom upwards: a missing upper limit is the nearest lower limit further
    // down.
    double nextLower = EmptyValue;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        RowLabel* r = *it;
        if (r->lower != EmptyValue && r->upper == EmptyValue)
            r->upper = nextLower;
        if (r->lower != EmptyValue)
            nextLower = r->lower;
    }
    // The score is the middle of the range, so 10 to 20 gives 15. A row still open on one side
    // gets none.
    for (RowLabel* r : rows)
        if (r->middle == EmptyValue && r->lower != EmptyValue && r->upper != EmptyValue) {
            r->middle = (r->lower + r->upper) / 2;
            part.rowFlagMiddle = 1;
        }
    // Limits and score must be in rising order. The first row that breaks this is reported and the
    // check ends, so a table gets one message at most.
    for (RowLabel* r : rows) {
        if (r->middle == EmptyValue)
            continue;
        if (r->lower != EmptyValue && r->lower > r->middle) {
            CountTableMessage(part, EmMissingLabelControl, "<L><V>");
            break;
        }
        if (r->upper != EmptyValue && r->middle > r->upper) {
            CountTableMessage(part, EmMissingLabelControl, "<V><H>");
            break;
        }
    }
    // A width of 0 stands unless PSV asks for the scores to be printed.
    part.valueColumnWidth = 0;
    if (Set(part, SetfmtPSV) == 0)
        return;
    double f = 0;
    for (RowLabel* r : rows) {
        const double g = r->middle;
        if (g == EmptyValue)
            continue;
        if (g < 0 && -g > f)
            f = -10 * g;
        else if (g > 0) {
            // Under PSP a positive score counts ten times, which makes the column one place wider.
            const double v = Set(part, SetfmtPSP) ? g * 10 : g;
            if (v > f)
                f = v;
        }
    }
    const int psd = Set(part, SetfmtPSD);
    // Starts at 5, or at PSD + 6 when decimals are asked for, and adds one for each further digit.
    // With PSD 0 and 125 as the largest figure, two divisions by ten give a width of 7.
    int width = psd > 0 ? psd + 6 : 5;
    while (f > 9.4) {
        f /= 10;
        ++width;
    }
    part.valueColumnWidth = width;
}

// Adds up rows until one marked to receive the sum, writes the sum there and starts again from 0.
// After rows of 10 and 20, a row with net 2 and its own 5 becomes 35, and one with net 3 becomes
// 30.
void SumRowGroups(PrintTablePart& part) {
    COMPRI* p = Compri();
    const size_t n = static_cast<size_t>(part.positions);
    std::vector<double> sums[3] = {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0),
                                   std::vector<double>(n, 0.0)};
    for (int e = part.firstRow; e <= part.lastRow; ++e) {
        const RowLabel& r = p->rowLabels[static_cast<size_t>(e)];
        if (r.row < 2 || r.kind != 1)
            continue;
        // Rows marked 'Q', net 1 or 3, add nothing of their own to the sum.
        const int m = r.net;
        if (m != 1 && m != 3) {
            FetchRowValues(part, 1, r.row);
            std::vector<double>* buffers[3] = {&p->values, &p->second, &p->third};
            for (int b = 0; b < 3; ++b)
                for (size_t i = 0; i < n; ++i) {
                    // The mark for an empty value is a number as well and would spoil the sum.
                    const double v = (*buffers[b])[i];
                    if (v != EmptyValue)
                        sums[b][i] += v;
                }
        }
        if (m == 2 || m == 3) {
            FetchRowValues(part, 1, r.row);
            for (size_t i = 0; i < n; ++i) {
                p->values[i] = sums[0][i];
                p->second[i] = sums[1][i];
                p->third[i] = sums[2][i];
            }
            StoreRowValues(part, r.row);
            // All three sums are cleared, so the next net row covers only the rows after this one.
            for (auto& s : sums)
                std::fill(s.begin(), s.end(), 0.0);
        }
    }
}

// Goes through the rows in order, keeps the latest base and suppresses blank and small rows
// against it. It also notes the rank values, so it has to run before the rows are ranked.
void MarkSmallRows(PrintTablePart& part) {
    COMPRI* p = Compri();
    const int rnc = Set(part, SetfmtRNC) + 1;
    // RNC chooses the column by which rows are judged and ranked. RNC 0 means position 1, which
    // also serves when the number lies beyond the table's positions.
    const int ranking = rnc <= part.entry.columns + 6 ? rnc : 1;
    const size_t at = static_cast<size_t>(ranking - 1);
    double base = 0;
    bool haveBase = false;
    for (int e = part.firstRow; e <= part.lastRow; ++e) {
        RowLabel& r = p->rowLabels[static_cast<size_t>(e)];
        if (r.row < 1 || r.kind > 3)
            continue;
        FetchRowValues(part, 1, r.row);
        // A row marked as a base replaces the base for itself and the rows after it, if its value
        // is positive. Otherwise the former base stays in force.
        if (r.row == 1 || r.b) {
            if (p->values[at] > 0 && p->values[at] != EmptyValue) {
                base = p->values[at];
                haveBase = true;
            }
            if (r.row == 1)
                continue;
        }
        const double v = p->values[at];
        if ((part.rowFlagRank || (TextTableKind(part.entry.type) && Set(part, SetfmtRNK) == 2)) &&
            v != EmptyValue)
            r.rankValue = v;
        if (r.blank) {
            bool empty = true;
            // Starts at index 1, which is position 2, so the unweighted figure in position 1 does
            // not keep a row from being blank.
            for (int i = 1; i <= part.entry.columns && empty; ++i) {
                const int cls = CellValueClass(p->values[static_cast<size_t>(i)]);
                empty = cls == -2 || cls == 0;
            }
            if (empty)
                r.suppressed = 1;
        }
        if (r.mps > 0 && haveBase && v != EmptyValue) {
            if (v == 0)
                r.suppressed = 1;
            else if (v > 0) {
                // The limit is in hundredths of a percent. A value of 3 on a base of 400 gives 75,
                // so a limit of 100 suppresses the row and a limit of 75 keeps it. A value above
                // the base is never too small.
                const double share = 10000.0 * v / base;
                if (share <= 10000 && std::floor(share + 0.5) < r.mps)
                    r.suppressed = 1;
            }
        }
    }
    // This waits until all rows have been judged, as a heading is hidden when no table row is left
    // before the next heading of kind 91.
    for (int e = part.firstRow; e <= part.lastRow; ++e) {
        RowLabel& h = p->rowLabels[static_cast<size_t>(e)];
        if (h.kind != 91)
            continue;
        bool shown = false;
        for (int f = e + 1; f <= part.lastRow; ++f) {
            const RowLabel& r = p->rowLabels[static_cast<size_t>(f)];
            if (r.kind == 91)
                break;
            if (r.row >= 2 && r.suppressed == 0) {
                shown = true;
                break;
            }
        }
        if (!shown)
            h.suppressed = 2;
    }
}

// Appends the part's row entries: base rows, then the table's own rows, then the closing entry of
// kind 52 if no 'A' label came. Returns -1 when memory runs out or the table type cannot be read.
int ReadRowLabelSet(HWND owner, PrintTablePart& part) {
    COMPRI* p = Compri();
    p->availableWidth = 0;
    if (!Grow(owner, p->rowLabels, p->rowLabels.size() + part.entry.rows + 10))
        return -1;
    part.firstRow = static_cast<int>(p->rowLabels.size());
    part.baseRowMade = 0;
    RowState state;
    const bool urs = Set(part, SetfmtURS) != 0;
    // CON leaves out all base rows. Otherwise the unweighted row comes first, or after the total
    // row under URS.
    if (!Set(part, SetfmtCON)) {
        if (part.printUnweightedRow && !urs)
            SpecialRow(part, 2, 2, state);
        if (part.printEffectiveRow) {
            RowLabel r;
            r.part = part.index;
            r.row = 1;
            r.kind = 3;
            p->rowLabels.push_back(r);
        }
        // BaseTextTotalRow makes the entry itself when it can, so special label 1 is used only if
        // it returns false.
        if (Set(part, SetfmtPTR) && !BaseTextTotalRow(part, state))
            SpecialRow(part, 1, 1, state);
        if (part.printUnweightedRow && urs)
            SpecialRow(part, 2, 2, state);
    }
    part.lastBaseRow = static_cast<int>(p->rowLabels.size()) - 1;
    const int type = part.entry.type;
    // The base rows are done with, and the table's own rows count from 2.
    state.counter = 2;
    p->flagNet = p->flagRank = p->flagUpper = p->flagLower = p->flagMiddle = 0;
    // The flags are gathered over all labels, so one label with a control is enough to set it for
    // the part.
    int net = 0, rank = 0, upper = 0, lower = 0, middle = 0;
    if (TextTableKind(type)) {
        // A tables file that cannot be read has had its message; the
        // table prints without its value rows.
        ReadTextTableRows(owner, part);
    } else if (type > 10) {
        RunMessageText(owner, MsgFileNotReadable, p->itfPath, MB_OK | MB_ICONSTOP);
        return -1;
    } else if (type != 2) {
        const int set = part.entry.texts[0];
        if (set != 0) {
            ReadLabels(part, part.entry.labelBase + set + 2, [&](int at) {
                net |= p->flagNet;
                rank |= p->flagRank;
                upper |= p->flagUpper;
                lower |= p->flagLower;
                middle |= p->flagMiddle;
                AddRowLabel(part, 1, at, state);
            });
        } else {
            // Without a row text every row from 2 on gets a plain entry, suppressed unless DIS is
            // set.
            for (int row = 2; row <= part.entry.rows; ++row) {
                RowLabel r;
                r.part = part.index;
                r.row = row;
                r.kind = 1;
                r.absoluteZero = SetChar(part, SetfmtCAZ);
                r.zeroPercent = SetChar(part, SetfmtCZP);
                r.undefined = SetChar(part, SetfmtCUV);
                if (!Set(part, SetfmtDIS))
                    r.suppressed = 2;
                r.blank = static_cast<short>(Set(part, SetfmtBRS) != 0);
                r.mps = Set(part, SetfmtMPS);
                p->rowLabels.push_back(r);
            }
        }
    }
    part.rowFlagNet = net;
    part.rowFlagRank = rank;
    part.rowFlagLimits = upper | lower | middle;
    if (!part.baseRowMade) {
        RowLabel r;
        r.part = part.index;
        r.kind = 52;
        r.absoluteZero = L'0';
        r.undefined = SetChar(part, SetfmtCUV);
        p->rowLabels.push_back(r);
    }
    part.lastRow = static_cast<int>(p->rowLabels.size()) - 1;
    // The limits need work only when at least one label gave a limit or a score.
    if (part.rowFlagLimits)
        SetRowLimitValues(part);
    return 0;
}

// The first part of each group: column groups are the parts 0, row groups,
// 2 x row groups ... when the parts were read band by band downwards.
std::vector<int> GroupLeaders(const COMPRI* p, bool columns) {
    // With joinMode 1, 3 row groups and 2 column groups, six parts have the column leaders 0 and 3
    // and the row leaders 0, 1 and 2.
    std::vector<int> leaders;
    const int count = p->partCount;
    const bool stride = columns ? p->joinMode == 1 : p->joinMode == 2;
    const int step = stride ? (columns ? p->rowGroups : p->columnGroups) : 1;
    const int groups = columns ? p->columnGroups : p->rowGroups;
    for (int g = 0, at = 0; g < groups && at < count; ++g, at += step)
        leaders.push_back(at);
    // If there are parts but no group count, part 0 leads them all.
    if (leaders.empty() && count > 0)
        leaders.push_back(0);
    return leaders;
}

bool InGroup(const COMPRI* p, int part, int leader, bool columns) {
    // A single part belongs to every group, and the group counts are then not used as divisors.
    if (p->partCount <= 1)
        return true;
    // In the layout of joinMode 1 with 3 row groups, part 4 has the column leader 3, as 4 / 3
    // equals 3 / 3, and the row leader 1, as 4 % 3 is 1.
    if (columns)
        return p->joinMode == 1 ? part / p->rowGroups == leader / p->rowGroups
                                : part % p->columnGroups == leader % p->columnGroups;
    return p->joinMode == 2 ? part / p->columnGroups == leader / p->columnGroups
                            : part % p->rowGroups == leader % p->rowGroups;
}
} // namespace

// Reads one label set per column group into a single shared list, in which each leader's range
// follows the one before. Returns -1 at the first set that fails.
int LoadColumnLabels(HWND owner) {
    COMPRI* p = Compri();
    p->columnLabels.clear();
    for (const int leader : GroupLeaders(p, true)) {
        PrintTablePart& part = p->parts[static_cast<size_t>(leader)];
        if (ReadColumnLabelSet(owner, part) != 0)
            return -1;
        // Ranking moves entries about, and the letters spread from a column to those behind it. So
        // the values come first, then the ranking, then the letters.
        SuppressBlankColumns(part);
        if (part.columnRanks)
            PR_GetColLabelsRank(part);
        SpreadOverlapLetters(part);
        // Every part of the group fetches, scores and percentages its rows
        // over the leader's columns, so each gets the leader's range.
        for (int i = 0; i < p->partCount; ++i) {
            if (!InGroup(p, i, leader, true))
                continue;
            PrintTablePart& member = p->parts[static_cast<size_t>(i)];
            member.columnLabelPart = leader;
            if (i == leader)
                continue;
            member.firstColumn = part.firstColumn;
            member.lastColumn = part.lastColumn;
            member.endLeftTotals = part.endLeftTotals;
            member.endData = part.endData;
            member.columnScores = part.columnScores;
            member.columnRanks = part.columnRanks;
            member.letterCase = part.letterCase;
        }
    }
    return 0;
}

// Reads one label set per row group and marks and ranks its rows. Sums are written into the net
// rows only in mode 1, and before MarkSmallRows, which looks at the rows' values.
int LoadRowLabels(HWND owner, int mode) {
    COMPRI* p = Compri();
    p->rowLabels.clear();
    p->headingPageBreak = -1;
    for (const int leader : GroupLeaders(p, false)) {
        PrintTablePart& part = p->parts[static_cast<size_t>(leader)];
        if (ReadRowLabelSet(owner, part) != 0)
            return -1;
        if (mode == 1 && part.rowFlagNet)
            SumRowGroups(part);
        MarkSmallRows(part);
        // Tables of a type above 10 are passed on even without a rank control on a label;
        // PR_GetRowLabelsRank does nothing when RNK is 0.
        if (part.rowFlagRank || part.entry.type > 10)
            PR_GetRowLabelsRank(part);
        // The other parts get the leader's index and not its range, unlike with columns, so their
        // row labels are reached through the leader.
        for (int i = 0; i < p->partCount; ++i)
            if (InGroup(p, i, leader, false))
                p->parts[static_cast<size_t>(i)].rowLabelPart = leader;
    }
    return 0;
}

bool SkippedBlankPart(const PrintTablePart& rows) {
    return rows.blank && Set(rows, SetfmtCON) && Set(rows, SetfmtBRS);
}

// Finds the part where a row group and a column group cross: row leader 1 and column leader 3 meet
// in part 4 when joinMode is 1 with 3 row groups. If nothing matches, the row leader itself is
// returned.
int PartAt(int rowLeader, int columnLeader) {
    const COMPRI* p = Compri();
    for (int i = 0; i < p->partCount; ++i)
        if (InGroup(p, i, rowLeader, false) && InGroup(p, i, columnLeader, true))
            return i;
    return rowLeader;
}

// Finds the base text item numbered by the filter code and returns its offset in the same form as
// a text set's. With a labelBase of 1000, an item at 1070 gives 68, and a reader that adds 1000
// and 2 lands on it again.
int BaseTitleText(PrintTablePart& part) {
    COMPRI* p = Compri();
    const int set = part.entry.texts[4];
    const int wanted = part.entry.filterCode;
    // The first item is where the set begins, so the set's own offset will do. A 0 says that the
    // table has no base text.
    if (set == 0 || wanted <= 1)
        return set;
    p->availableWidth = 0;
    p->readPosition = part.entry.labelBase + set + 2;
    int last = 0;
    // If the text ends before the wanted item, the last one read is used.
    for (int count = 0; count < wanted; ++count) {
        const int position = p->readPosition;
        p->readState = 1;
        if (BuildLineText(part, 0) == 6)
            break;
        last = position;
    }
    // Readers of a text start two bytes on, past its set record.
    return last != 0 ? last - 2 - part.entry.labelBase : set;
}
