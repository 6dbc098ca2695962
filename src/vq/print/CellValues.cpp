// Figures in the cells of a Tables.txt line: number fields rounded half up
// on 15 significant digits, the zero, nearly-zero and undefined symbols,
// percent signs, suppression marks, and the reach figures of media rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/NumberTexts.h"
#include "vq/host/EngineState.h"
#include "vq/print/PrintRecord.h"
#include "vq/print/TableStatistics.h"

namespace {
// The decimal digits of |value| rounded half up at `decimals` places, from
// its 15 significant digits: integer digits (at least one) and decimals.
struct Digits {
    // Has no leading zeros, and is "0" for a value below 1.
    std::string whole;
    // Exactly as many characters as decimals were asked for, so it is empty for none.
    std::string fraction;
    bool roundsToZero = false;
    bool nearlyZero = false; // not 0, but nothing shows at these decimals
};

// Works on the digits as text, so that 2.345 at two decimals is rounded from 2, 3, 4, 5 and gives
// 2.35, whatever its binary form is. The sign is dropped; callers add it themselves.
Digits DecimalDigits(double value, int decimals) {
    Digits d;
    char fifteen[15];
    int place = 0;
    FifteenDigits(value, fifteen, &place);
    const std::string mantissa(fifteen, sizeof fifteen);
    // The place of the first digit (0 the units); a zero's digits are all 0.
    const int exponent = place - 1;
    // digits[k] is the digit at place exponent - k (place 0 the units).
    // Place the digits on a line of whole and fraction digits.
    const int wholeCount = exponent >= 0 ? exponent + 1 : 1;
    std::string whole(static_cast<size_t>(wholeCount), '0');
    // One decimal more than wanted is kept, since the first digit cut off is what decides rounding
    // half up.
    std::string fraction(static_cast<size_t>(decimals + 1), '0');
    // Digits beyond the extra decimal are ignored, and places no digit reaches keep their '0'. For
    // 0.05 the first digit has place -2 and lands in fraction[1].
    for (int k = 0; k < static_cast<int>(mantissa.size()); ++k) {
        const int place = exponent - k; // 10^place
        if (place >= 0)
            whole[static_cast<size_t>(wholeCount - 1 - place)] = mantissa[static_cast<size_t>(k)];
        else if (-place <= decimals + 1)
            fraction[static_cast<size_t>(-place - 1)] = mantissa[static_cast<size_t>(k)];
    }
    const bool up = fraction[static_cast<size_t>(decimals)] > '4';
    fraction.resize(static_cast<size_t>(decimals));
    if (up) {
        // Whole and fraction are joined so that a carry can cross the decimal point. 9.996 at two
        // decimals gives "999", which turns into "000" and gains a leading '1': "1000".
        std::string all = whole + fraction;
        int i = static_cast<int>(all.size()) - 1;
        while (i >= 0 && all[static_cast<size_t>(i)] == '9')
            all[static_cast<size_t>(i--)] = '0';
        if (i >= 0)
            ++all[static_cast<size_t>(i)];
        else
            all.insert(all.begin(), '1');
        // Splitting is counted from the right because the carry may have made the number a digit
        // longer: "1000" with two decimals is 10.00.
        whole = all.substr(0, all.size() - static_cast<size_t>(decimals));
        fraction = all.substr(all.size() - static_cast<size_t>(decimals));
    }
    size_t lead = 0;
    while (lead + 1 < whole.size() && whole[lead] == '0')
        ++lead;
    d.whole = whole.substr(lead);
    d.fraction = fraction;
    // Judged after rounding, so 0.004 at two decimals rounds to zero while 0.005 does not.
    d.roundsToZero = d.whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
    d.nearlyZero = value != 0 && d.roundsToZero;
    return d;
}

std::string Grouped(const std::string& whole) {
    std::string out;
    const int n = static_cast<int>(whole.size());
    for (int i = 0; i < n; ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets
        // one before the 2 and one before the 5.
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += whole[static_cast<size_t>(i)];
    }
    return out;
}

void PutLast(wchar_t* field, int width, wchar_t c) {
    if (width > 0)
        field[width - 1] = c;
}
} // namespace

// Formats one value right-aligned into the field, which must hold width + 1 characters. The last
// of them lies past the figure and takes the percent sign of a symbol. Returns 1 when the figure
// does not fit, otherwise 0. For each of the three symbols the character '0' means that no symbol
// is used and the value is printed as a number.
int CellNumberField(PrintTablePart& part, double value, wchar_t* field, int width, int decimals,
                    int percentSign, wchar_t zero, wchar_t nearlyZero, wchar_t undefined,
                    int timeForm) {
    COMPRI* p = Compri();
    for (int i = 0; i <= width; ++i)
        field[i] = L' ';
    const int cls = CellValueClass(value);
    if (cls == -2 || cls == -3) {
        if (undefined != L'0') {
            PutLast(field, width, undefined);
            // The flags record that a visible symbol was printed; a blank does not raise them.
            if (undefined != L' ' && p != nullptr)
                p->undefinedUsed = 1;
            return 0;
        }
        // With '0' as its symbol an undefined value is handled as zero, so the zero symbol below
        // may still replace it.
        value = 0;
    }
    if (value == 0 || std::isnan(value)) {
        if (zero != L'0') {
            PutLast(field, width, zero);
            if (zero != L' ' && p != nullptr)
                p->zeroUsed = 1;
            // This sign stands in the column after the field and leaves the symbol in the last
            // column. The sign of a figure is part of its text and uses up width.
            if (percentSign && Set(part, SetfmtPCZ))
                field[width] = L'%';
            return 0;
        }
        value = 0;
    }
    // DecimalDigits sizes and indexes a string by the decimals, so they must not be negative.
    if (decimals < 0)
        decimals = 0;
    if (decimals > 15)
        decimals = 15;
    const bool negative = value < 0;
    const bool parentheses = negative && Set(part, SetfmtPNN) && p != nullptr && p->destination != 3;
    std::string text;
    bool counted = false;
    // Each round builds the text from the value again with the decimals still left, and ends when
    // it fits or nothing more can be dropped.
    for (;;) {
        if (timeForm == 1 || timeForm == 2) {
            // Times are rounded to whole units first, so that a rounded-up second carries into the
            // minutes. 3725 gives 01:02:05 in form 1 and 62:05 in form 2.
            const double units = std::floor(std::fabs(value) + 0.5);
            const long long total = static_cast<long long>(units);
            char buffer[48];
            if (timeForm == 1)
                std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", total / 3600,
                              (total / 60) % 60, total % 60);
            else
                std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", total / 60, total % 60);
            text = buffer;
        } else {
            const Digits d = DecimalDigits(value, decimals);
            // This is tested in each round, as a value can become nearly zero by losing decimals.
            // 0.04 does not fit two columns as ".04", and at one decimal it shows nothing but
            // zeros.
            if (d.nearlyZero && nearlyZero != L'0') {
                PutLast(field, width, nearlyZero);
                if (nearlyZero != L' ' && p != nullptr)
                    p->nearlyZeroUsed = 1;
                if (percentSign && Set(part, SetfmtPCZ))
                    field[width] = L'%';
                return 0;
            }
            std::string whole = Set(part, SetfmtCIT) ? Grouped(d.whole) : d.whole;
            if (decimals > 0) {
                // Without SetfmtZBD the zero before the decimal point is left off: ".5" instead of
                // "0.5".
                if (whole == "0" && !Set(part, SetfmtZBD))
                    whole.clear();
                text = whole + "." + d.fraction;
            } else {
                text = whole;
            }
            // A figure that shows as zero takes no sign.
            if (negative && !d.roundsToZero)
                text = (parentheses ? "(" : "-") + text;
        }
        if (negative && timeForm != 0)
            text = (parentheses ? "(" : "-") + text;
        // Looks at the text rather than the sign, because a negative figure that rounds to zero
        // was given no opening parenthesis.
        if (parentheses && !text.empty() && text[0] == '(')
            text += ")";
        if (percentSign)
            text += "%";
        if (static_cast<int>(text.size()) <= width)
            break;
        // 12345.678 in seven columns goes through 12345.68 to 12345.7. Rounding starts from the
        // value each time, so errors do not add up.
        if (Set(part, SetfmtDPL) && decimals > 0 && timeForm == 0) {
            --decimals;
            // A cell counts once, however many decimals it loses.
            if (!counted && p != nullptr) {
                ++p->decimalsDiscarded;
                counted = true;
            }
            continue;
        }
        // Digits are not cut off, as a shortened number would read as a wrong one; the field is
        // marked with '>' instead.
        if (width >= 2) {
            field[width - 2] = L'>';
            field[width - 1] = L'>';
        } else if (width == 1) {
            field[0] = L'>';
        }
        return 1;
    }
    const int start = width - static_cast<int>(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        field[start + static_cast<int>(i)] = static_cast<wchar_t>(text[i]);
    return 0;
}

namespace {
// Places the markers of the cells beside their figures or, where there is
// no room (or `ownLines`), right-aligned under the cells on up to two extra
// lines; flushes the line (unless `ownLines`) and then the extra lines.
void PlaceMarkers(PrintTablePart& part, const std::vector<CellPlace>& places, int w, bool ownLines) {
    COMPRI* p = Compri();
    const int sms = Set(part, SetfmtSMS);
    // The two extra lines, blanked when a marker first goes under a cell:
    // most lines have no marker that needs them.
    std::wstring extra[2];
    bool used[2] = {false, false};
    auto extraLine = [&](int i) -> std::wstring& {
        // Two characters more than the width let columns 1 to w + 1 be used directly as indexes.
        if (!used[i])
            extra[i].assign(static_cast<size_t>(w) + 2, L' ');
        used[i] = true;
        return extra[i];
    };
    for (const CellPlace& cell : places) {
        const size_t at = static_cast<size_t>(cell.position - 1);
        if (cell.position < 1 || at >= p->markers.size() || p->markers[at] == 0)
            continue;
        const std::wstring text = CellMarkerText(part, p->markers[at]);
        // The marker is taken out as it is read, so a later line does not print it again.
        p->markers[at] = 0;
        if (text.empty())
            continue;
        // A cell's start is the column before its first character: a start of 40 and a width of 9
        // cover columns 41 to 49.
        const int end = cell.start + cell.width; // last column of the figure
        if (!ownLines) {
            // SMS blanks after the figure (and after its percent sign).
            int column = end + 1 + sms;
            // The percent sign may stand just past the figure, and the marker then moves one
            // column further right.
            if (end + 1 <= LineColumns && p->line[end + 1] == L'%')
                ++column;
            const int last = column + static_cast<int>(text.size()) - 1;
            // The whole marker must lie inside the line and meet nothing but blanks; otherwise it
            // goes under the cell.
            bool free = column >= 1 && last <= w && last <= LineColumns;
            for (int c = column; free && c <= last; ++c)
                free = p->line[c] == L' ';
            if (free) {
                for (size_t k = 0; k < text.size(); ++k)
                    p->line[column + static_cast<int>(k)] = text[k];
                continue;
            }
        }
        // Right-aligned under the cell; what the cell cannot hold spills into
        // the second extra line.
        const int width = std::max(cell.width, 1);
        // A marker of six characters under a cell four wide puts its last four on the first extra
        // line and the first two on the second.
        const size_t first = text.size() > static_cast<size_t>(width) ? text.size() - width : 0;
        const std::wstring tail = text.substr(first);
        const std::wstring head = text.substr(0, first);
        std::wstring& under = extraLine(0);
        for (size_t k = 0; k < tail.size(); ++k) {
            const int c = end - static_cast<int>(tail.size()) + 1 + static_cast<int>(k);
            if (c >= 1 && c <= w + 1)
                under[static_cast<size_t>(c)] = tail[k];
        }
        if (!head.empty()) {
            // A marker longer than twice the cell's width loses its beginning, as there is no
            // third line.
            const size_t cut = head.size() > static_cast<size_t>(width) ? head.size() - width : 0;
            const std::wstring rest = head.substr(cut);
            std::wstring& spill = extraLine(1);
            for (size_t k = 0; k < rest.size(); ++k) {
                const int c = end - static_cast<int>(rest.size()) + 1 + static_cast<int>(k);
                if (c >= 1 && c <= w + 1)
                    spill[static_cast<size_t>(c)] = rest[k];
            }
        }
    }
    p->markersPending = 0;
    // The figures must go out before the extra lines, which reuse the same line buffer and belong
    // beneath them.
    if (!ownLines)
        FlushLine(part);
    for (int i = 0; i < 2; ++i) {
        if (!used[i])
            continue;
        for (int c = 1; c <= w + 1 && c <= LineColumns; ++c) {
            p->line[c] = extra[i][static_cast<size_t>(c)];
            // Underlining set for the line of figures must not carry over to the markers.
            p->lineUnderline[c] = 0;
        }
        FlushLine(part);
    }
}

// The row's score in parentheses just left of the figures (PSV): the
// number ends before ")" in column r - 1, "(" goes into the first blank
// column to its left, and PSP puts "+" before a positive score.
void RowScoreBesideLabel(PrintTablePart& part, int r) {
    COMPRI* p = Compri();
    const double score = p->rowScore;
    const int decimals = Set(part, SetfmtPSD);
    const Digits d = DecimalDigits(score, decimals);
    std::string text = d.whole;
    if (decimals > 0)
        text += "." + d.fraction;
    if (score < 0 && !d.roundsToZero)
        text = "-" + text;
    else if (score > 0 && Set(part, SetfmtPSP))
        text = "+" + text;
    // Two columns of the score's width are for the parentheses. A score that does not fit in the
    // rest is left out altogether.
    const int width = p->rowScoreWidth - 2;
    if (width < 1 || static_cast<int>(text.size()) > width || r - 1 < 1 || r - 1 > LineColumns)
        return;
    p->line[r - 1] = L')';
    // With r at 30 and the text "1.25" the ")" is in column 29 and the digits are in 25 to 28; the
    // search for a blank then starts at 24.
    int column = r - 1 - static_cast<int>(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (column + static_cast<int>(i) >= 1)
            p->line[column + static_cast<int>(i)] = static_cast<wchar_t>(text[i]);
    for (--column; column >= 1; --column)
        if (p->line[column] == L' ') {
            p->line[column] = L'(';
            break;
        }
}

struct ColumnRule {
    bool shown;
    bool blank; // shown as blank
};

// Decides from the kind of line and the column's label whether the column has a figure there.
// Kinds 4 to 7 are the percentage lines, each with its own label switch that blanks the column.
ColumnRule Shows(const PrintTablePart& part, const ColumnLabel& c, int kind) {
    const int cell = c.cell;
    if (cell <= 0)
        return {false, false};
    // A column labelled "<R" has no percentages.
    if (kind >= 4 && kind <= 7 && c.r)
        return {false, false};
    switch (kind) {
    case 0:
    case 1:
    case 9:
        // With SetfmtFTC and without SetfmtPRC just the first two cells keep their figures on
        // these lines.
        if (Set(part, SetfmtFTC) && !Set(part, SetfmtPRC) && cell > 2)
            return {false, false};
        return {cell <= part.entry.columns + 1 || c.kind == 53, false};
    case 4:
        return {true, c.rtv == 1};
    case 5:
        // On this percentage line the first two cells stay blank unless SetfmtRBL asks for them.
        if (cell <= 2 && !Set(part, SetfmtRBL))
            return {true, true};
        return {true, c.rth == 1};
    case 6:
        return {true, c.rtt == 1};
    case 7:
        return {true, c.rti == 1};
    case 8:
    case 12:
        return {true, false};
    case 11: {
        // Tests over statistics groups have their figure in the column
        // that starts each group; the other columns of the group show
        // nothing, not even the undefined value's character.
        const int shg = Set(part, SetfmtSHG);
        return {cell >= 3 && (shg == 0 || shg == 10 || c.groupStart != 0), false};
    }
    default:
        return {cell >= 3, false};
    }
}
} // namespace

// Builds one line of cells in the line buffer and sends it out. Each printed column is checked by
// Shows, given its value, decimals and symbols, then hidden, marked or formatted in the shared
// field and copied into place. The places are collected on the way, since PlaceMarkers needs the
// finished line to find room for the markers.
int PrintCellLine(PrintTablePart& part, const double* values, int kind, int decimals) {
    COMPRI* p = Compri();
    const vqvars* vq = TheEngine();
    const int w = part.lineWidth >= 20 ? part.lineWidth : 20;
    // The figures stand right of the stub, moved on by the row label's "<I".
    const int r0 = p->stubWidth + p->rowIndent;
    bool sign = false;
    if ((kind <= 2 && Set(part, SetfmtPCT)) || (kind >= 4 && kind <= 6))
        sign = Set(part, SetfmtPCS) && Set(part, SetfmtSFR) == 100;
    // Just kinds 0 to 3 are divided by the scale here; the other kinds print their values as
    // given.
    const double divisor = kind <= 3 ? part.scale : 1.0;
    // A statistics line takes the decimals its label asks for ("<D" less
    // one); the figure lines of rows have theirs from the row already.
    if ((kind == 8 || kind >= 10) && kind != 21 && p->counters['D' - 'A'] > 0)
        decimals = p->counters['D' - 'A'] - 1;
    std::vector<double> overflow;
    std::vector<CellPlace>& cellsPlaced = p->cellPlaces;
    // The list belongs to the print record and keeps its memory from line to line, so it has to be
    // emptied first.
    cellsPlaced.clear();
    // This kind prints no figures. It works out the same cell places as below and puts the pending
    // markers under them on lines of their own.
    if (kind == 21) {
        for (const COMPRI::PrintedColumn& pc : p->printed) {
            if (pc.label < 0)
                continue;
            const ColumnLabel& c = p->columnLabels[static_cast<size_t>(pc.label)];
            const int start = r0 + pc.start;
            const int end = r0 + pc.end;
            // Label settings like this one are stored plus one, so that 0 can mean not given: 1 is
            // a margin of 0, and 0 falls back on the table's setting.
            const int margin = c.rightMargin > 0 ? c.rightMargin - 1 : Set(part, SetfmtMRC);
            if (end > r0 && c.cell > 0 && end - start - margin >= 1)
                cellsPlaced.push_back(CellPlace{start, end - start - margin, c.cell});
        }
        PlaceMarkers(part, cellsPlaced, w, true);
        return 0;
    }
    if (kind <= 7 && p->rowScore != EmptyValue && Set(part, SetfmtPSV) != 0)
        RowScoreBesideLabel(part, r0);
    // The score is dropped after the first line that could show it, so the row's further lines do
    // not repeat it.
    p->rowScore = EmptyValue;
    const int lma = Set(part, SetfmtLMA), lmb = Set(part, SetfmtLMB);
    const bool checkLimits = (lma > 0 || lmb > 0) && kind <= 9 && kind != 8 &&
                             part.entry.cellKind != 1 && part.entry.cellKind != 3;
    // One field for every cell of the line, and room for every cell placed.
    std::wstring& field = p->cellField;
    cellsPlaced.reserve(p->printed.size());
    for (const COMPRI::PrintedColumn& pc : p->printed) {
        if (pc.label < 0)
            continue;
        const ColumnLabel& c = p->columnLabels[static_cast<size_t>(pc.label)];
        const int start = r0 + pc.start;
        const int end = r0 + pc.end;
        if (end <= r0)
            continue;
        const int margin = c.rightMargin > 0 ? c.rightMargin - 1 : Set(part, SetfmtMRC);
        // A column from 40 to 50 with a margin of 1 has nine columns for its figure, 41 to 49, and
        // column 50 for a symbol's percent sign.
        const int width = end - start - margin;
        if (width < 1)
            continue;
        const ColumnRule rule = Shows(part, c, kind);
        if (!rule.shown || rule.blank)
            continue;
        // A column can belong to a part of the line with values of its own; without them the
        // values passed in are used.
        const double* source = values;
        if (p->lineValuesByPart && c.part >= 0 &&
            c.part < static_cast<int>(p->lineValues.size()) &&
            !p->lineValues[static_cast<size_t>(c.part)].empty())
            source = p->lineValues[static_cast<size_t>(c.part)].data();
        double value = source[c.cell - 1];
        // A column labelled "<Y" shows its figure in the percentage lines.
        const bool figureHere = kind >= 4 && kind <= 7 && c.y &&
                                p->values.size() >= static_cast<size_t>(c.cell);
        if (figureHere) {
            // The figure comes from the row's own values, which are not yet scaled. Empty values
            // and text cells are codes rather than amounts, so dividing them would destroy them.
            value = p->values[static_cast<size_t>(c.cell - 1)];
            if (value != EmptyValue && CellValueClass(value) != -3)
                value /= part.scale;
        }
        if (divisor != 1.0 && value != EmptyValue && CellValueClass(value) != -3)
            value /= divisor;
        // The line's decimals hold unless the column's label gives its own, which is stored plus
        // one. Percentage lines look at a separate setting, and a figure shown among percentages
        // falls back on SetfmtDPT instead.
        int places = decimals;
        if (figureHere) {
            places = c.decimals > 0 ? c.decimals - 1 : Set(part, SetfmtDPT);
        } else if ((kind >= 1 && kind <= 3) || kind == 9) {
            if (c.decimals > 0)
                places = c.decimals - 1;
        } else if (kind >= 4 && kind <= 7 && c.percentDecimals > 0) {
            places = c.percentDecimals - 1;
        }
        bool columnSign = sign && !figureHere;
        // The label's own choice replaces the line's: 1 turns the sign off and higher values turn
        // it on, still under the same two table settings.
        if (kind <= 2 && c.percentSign > 0)
            columnSign = c.percentSign - 1 != 0 && Set(part, SetfmtPCS) && Set(part, SetfmtSFR) == 100;
        wchar_t zero =
            kind >= 4 && kind <= 7 && !figureHere ? SetChar(part, SetfmtCZP) : c.absoluteZero;
        wchar_t nearly = c.nearlyZero;
        wchar_t undefined = c.undefined;
        if (kind == 10) {
            zero = L'0';
            undefined = L' ';
        }
        // The order of these tests matters. Kind 15 also passes this one and is given '0' for
        // zero, which the next test replaces with '-', while its nearly-zero values go on being
        // printed as numbers.
        if (kind > 9) {
            zero = L'0';
            nearly = L'0';
        }
        if (kind == 15) {
            zero = L'-';
            undefined = L' ';
        }
        const int timeForm = kind == 0 || kind == 1 || kind == 8 || kind == 9 || kind == 12
                                 ? Set(part, SetfmtPNS)
                                 : 0;
        // One field is shared by the cells, so it is blanked and sized again for each; the extra
        // character is for the percent sign.
        field.assign(static_cast<size_t>(width) + 1, L' ');
        bool marked = false;
        if (vq != nullptr && vq->minShow > 0) {
            // Statistics lines test the count their column's statistics
            // rest on, the figure lines the row's own count.
            const bool statisticsLine = kind == 8 || kind >= 10;
            const std::vector<double>& counts = statisticsLine ? p->statisticsCounts : p->second;
            // Statistics counts are kept by column label, row counts by cell number. A missing
            // count is taken as 0, which does not hide the figure.
            const size_t at =
                statisticsLine ? static_cast<size_t>(pc.label) : static_cast<size_t>(c.cell - 1);
            const double count = at < counts.size() ? counts[at] : 0;
            // Row figures are also hidden when the row's total count is.
            const double rowTotal = kind <= 7 && !p->second.empty() ? p->second[0] : 0;
            // A count of zero or a value of zero does not hide a cell by itself; a small count for
            // the whole row hides its figures whatever the cell's own count is.
            const bool below =
                part.belowThreshold ||
                (value != 0 && value != EmptyValue && count != 0 && count < vq->minShow) ||
                (rowTotal > 0 && rowTotal != EmptyValue && rowTotal < vq->minShow);
            if (below) {
                // The setting 'D' fills the last two columns with '<'. Another character goes in
                // the last column but one, and needs a width of at least two.
                const wchar_t cms = SetChar(part, SetfmtCMS);
                if (cms == L'D') {
                    field[static_cast<size_t>(width - 1)] = L'<';
                    if (width >= 2)
                        field[static_cast<size_t>(width - 2)] = L'<';
                } else if (width >= 2) {
                    field[static_cast<size_t>(width - 2)] = cms;
                }
                marked = true;
            }
        }
        // Cells whose base is at or below the limit show "**" instead of a figure, unless they are
        // already hidden.
        if (!marked && Set(part, SetfmtMCB) != 0 && c.base[0] <= Set(part, SetfmtMCB) &&
            width >= 2) {
            field[static_cast<size_t>(width - 2)] = L'*';
            field[static_cast<size_t>(width - 1)] = L'*';
            marked = true;
        }
        // Hidden cells are listed as well, so a marker waiting for them still finds its place.
        cellsPlaced.push_back(CellPlace{start, width, c.cell});
        if (checkLimits && !c.x && value != 0 && CellValueClass(value) != -2 &&
            CellValueClass(value) != -3) {
            if (p->markers.size() < static_cast<size_t>(c.cell))
                p->markers.resize(static_cast<size_t>(c.cell), 0);
            int32_t& mark = p->markers[static_cast<size_t>(c.cell - 1)];
            // The lower of two limits wins: with SetfmtLMA at 30 and SetfmtLMB at 10, a value of
            // 20 gets mark 5 and a value of 8 gets mark 6. The small allowance lets a value that
            // misses a limit through rounding error still count as reaching it.
            if (lma > 0 && lma >= value - 0.000001)
                mark = lmb > 0 && lmb >= value - 0.000001 ? 6 : 5;
            else if (lmb > 0 && lmb >= value - 0.000001)
                mark = 6;
        }
        if (!marked && CellValueClass(value) == -3) {
            // A text cell: its text right-aligned in the field, cut to the width.
            std::wstring text = SpecialCellText(part, value);
            // A text too long for the cell keeps its beginning.
            if (text.size() > static_cast<size_t>(width))
                text.resize(static_cast<size_t>(width));
            std::copy(text.begin(), text.end(),
                      field.begin() + (width - static_cast<int>(text.size())));
        } else if (!marked && CellNumberField(part, value, field.data(), width, places, columnSign,
                                              zero, nearly, undefined, timeForm) == 1) {
            // Kept with full precision for the list printed under the line.
            overflow.push_back(value);
            ++p->tooBig;
        }
        for (int i = 0; i <= width; ++i) {
            const int column = start + 1 + i;
            if (column < 1 || column > w + 1 || column > LineColumns)
                continue;
            // The column past the field is written just for a percent sign; a blank there would
            // wipe out what already stands in it.
            if (i == width && field[static_cast<size_t>(i)] == L' ')
                continue;
            p->line[column] = field[static_cast<size_t>(i)];
        }
    }
    // A SetfmtSMS of 99 turns the placing of markers off. PlaceMarkers sends the line out itself,
    // so in the other case it has to be done here.
    if (Set(part, SetfmtSMS) != 99)
        PlaceMarkers(part, cellsPlaced, w, false);
    else
        FlushLine(part);
    // Figures that did not fit are written out in full below the line, but not while the table is
    // just being measured.
    if (!overflow.empty() && Set(part, SetfmtPNL) && !p->measuring) {
        int column = 1;
        for (const double v : overflow) {
            char text[NumberTextSize];
            int n = DoubleToText(v, text);
            // A number text that ends in a point is completed with a zero: "12." becomes "12.0".
            if (n > 0 && text[n - 1] == '.')
                text[n++] = '0', text[n] = '\0';
            // A new line is begun when the next number would reach the edge. A number at the start
            // of a line stays there even if too long, which avoids sending out an empty line.
            if (column + n >= w && column > 1) {
                FlushLine(part);
                column = 1;
            }
            for (int i = 0; i < n && column <= w; ++i)
                p->line[column++] = static_cast<wchar_t>(text[i]);
            ++column;
        }
        FlushLine(part);
    }
    return 0;
}

// Turns each group of three values into three reach figures, in place: for one issue, for two, and
// for the number in SetfmtCUM. The first two come straight from the group, and each later one
// grows from the two before it.
void ReachFigures(PrintTablePart& part) {
    COMPRI* p = Compri();
    const int cum = Set(part, SetfmtCUM);
    const int cells = part.entry.columns;
    for (int g = 0; g < (cells - 1) / 3; ++g) {
        const size_t at = static_cast<size_t>(2 + 3 * g); // position 3 onwards
        // Stops at the first group the row does not hold completely.
        if (at + 2 >= p->values.size())
            break;
        const double d1 = p->values[at + 1];
        const double e = p->values[at + 2];
        // The three values are read before the results overwrite them. With 50, 20 and 30 the
        // total is 100, r1 is 40 and r2 is 50.
        const double total = p->values[at] + d1 + e;
        const double r1 = e + d1 / 2;
        const double r2 = e + d1;
        double reach[6] = {0, r1, r2, 0, 0, 0};
        // A second issue that adds nobody means that later ones add nobody either, so the reach
        // stays at r1.
        if (r2 <= r1) {
            for (int n = 1; n <= 5; ++n)
                reach[n] = r1;
        } else {
            const double denominator = 2 * r1 - r2 - (total != 0 ? r1 * r1 / total : 0);
            // The growth formula needs a positive denominator and a second issue that adds less
            // than the first. Otherwise the reach grows by r1 each time, up to the total.
            if (r2 >= 2 * r1 || denominator <= 0) {
                for (int n = 1; n <= cum && n <= 5; ++n)
                    reach[n] = std::fmin(n * r1, total);
            } else {
                const double h = (r2 - r1) / denominator;
                const double l = (1 - r1 / total) * h;
                // For the group 50, 20, 30 the denominator is 14, h about 0.714 and l about 0.429.
                // The third reach is then 50 + 0.526 * 10, about 55.3. The total is the upper
                // limit.
                for (int n = 3; n <= cum && n <= 5; ++n)
                    reach[n] = std::fmin(reach[n - 1] + (n + l - 2) / (n + h - 1) *
                                                            (reach[n - 1] - reach[n - 2]),
                                         total);
            }
        }
        p->values[at] = reach[1];
        p->values[at + 1] = reach[2];
        // A SetfmtCUM outside 1 to 5 has no entry to pick, so the reach of two is repeated.
        p->values[at + 2] = reach[cum >= 1 && cum <= 5 ? cum : 2];
    }
}
