// Column headings of a Tables.txt page: which columns fit on the line and
// where each starts and ends, the heading lines built from the column,
// header, overheader and superheader texts, and the rule and small-base
// lines under the columns.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "core/EngineCatalogues.h"
#include "vq/print/PrintRecord.h"
#include "vq/print/TableStatistics.h"

namespace {
struct HeadingText {
    int level;        // 2 column text, 3 header, 4 overheader, 5 superheader
    int firstPrinted; // first printed column it spans
    int lastPrinted;  // last printed column it spans
    int align;        // of its first piece
    int underline;    // "<U" given
    std::vector<std::wstring> lines;
    std::vector<std::vector<short>> attributes;
};

int LineWidthOf(const PrintTablePart& part) {
    return part.lineWidth >= 20 ? part.lineWidth : 20;
}

// Builds the label at the position into one text (its pieces joined by a
// blank), with the underline attributes.
void LabelText(PrintTablePart& part, int position, std::wstring& text,
               std::vector<short>& attributes, int& align, int& underline) {
    COMPRI* p = Compri();
    text.clear();
    attributes.clear();
    align = 0;
    underline = 0;
    if (position == 0)
        return;
    p->readPosition = position;
    p->readState = 1;
    p->availableWidth = 0;
    BuildLineText(part, 1);
    underline = p->counters['U' - 'A'] > 0;
    for (int i = 0; i < p->pieceCount; ++i) {
        const LinePiece& piece = p->pieces[i];
        if (i == 0)
            align = piece.align;
        if (!text.empty()) {
            text += L' ';
            attributes.push_back(0);
        }
        for (int k = 0; k < piece.length; ++k) {
            text += p->text[piece.start - 1 + k];
            attributes.push_back(p->attributes[piece.start - 1 + k]);
        }
    }
}

void Wrap(PrintTablePart& part, HeadingText& h, const std::wstring& text,
          const std::vector<short>& attributes, int width) {
    COMPRI* p = Compri();
    h.lines.clear();
    h.attributes.clear();
    if (text.empty())
        return;
    if (width < 1)
        width = 1;
    WrapText(part, static_cast<int>(text.size()), width, text.data());
    if (p->wrapCount > 1 && Set(part, SetfmtWSH))
        CountTableMessage(part, EmTextSplitIntoTwoMore, "H=");
    for (int i = p->wrapCount - 1; i >= 0; --i) {
        const int begin = p->wrapEnd[i] - p->wrapLength[i] - 1;
        h.lines.push_back(
            text.substr(static_cast<size_t>(begin), static_cast<size_t>(p->wrapLength[i])));
        h.attributes.emplace_back(attributes.begin() + begin,
                                  attributes.begin() + begin + p->wrapLength[i]);
    }
}

bool Shown(const ColumnLabel& c) {
    return (c.kind == 1 || c.kind == 53) && c.hidden == 0 && c.width > 0;
}
} // namespace

namespace {
// The heading texts of a section share one area of HeadingTextArea
// characters; a text that would pass it is dropped (its column still
// counts as placed).
void KeepInHeadingArea(PrintTablePart& part, int& used, std::wstring& text,
                       std::vector<short>& attributes) {
    if (used + static_cast<int>(text.size()) > HeadingTextArea) {
        CountTableMessage(part, EmTooMuchText, "H=");
        text.clear();
        attributes.clear();
        return;
    }
    used += static_cast<int>(text.size());
}
} // namespace

void BuildColumnHeadings(PrintTablePart& part) {
    COMPRI* p = Compri();
    const int w = LineWidthOf(part);
    const int stub = p->stubWidth;
    const int clg = Set(part, SetfmtCLG);
    const int chg = Set(part, SetfmtCHG);
    p->printed.clear();
    p->headingLines.clear();
    p->headingUnderline.clear();

    // The columns of this section: the fixed totals, then the banner from
    // the resume column.
    std::vector<int> order;
    const int resume = p->resumeColumn;
    const int count = static_cast<int>(p->columnLabels.size());
    order.reserve(static_cast<size_t>(count));
    const PrintTablePart& labels = p->parts[static_cast<size_t>(part.columnLabelPart)];
    const int fixedEnd = labels.endLeftTotals;
    for (int e = 0; e < count; ++e) {
        if (resume > 0 && e > fixedEnd && e < resume)
            continue;
        order.push_back(e);
    }
    p->resumeColumn = 0;
    p->sectionState = 0;
    p->noColumnRoom = 0;

    std::vector<HeadingText> texts;
    texts.reserve(order.size());
    std::vector<int> openHeader(6, -1); // the header text of each level now spanning
    int position = 0;
    int gap = clg;
    bool anyBanner = false;
    int storeChars = 0; // characters of the section's heading texts
    // The last start of a heading group at the PHG level: its label, the
    // printed columns and heading texts before it, and whether banner
    // columns came before it.
    const int phg = Set(part, SetfmtPHG);
    struct GroupStart {
        int label = -1;
        size_t printed = 0, texts = 0;
        bool bannerBefore = false;
        int headers[6] = {-1, -1, -1, -1, -1, -1};
    } groupStart;
    for (const int e : order) {
        const ColumnLabel& c = p->columnLabels[static_cast<size_t>(e)];
        if (c.kind >= 91 && c.kind <= 93) {
            if (c.hidden)
                continue;
            const int level = c.kind - 88;
            if (phg > 0 && level == phg + 2 && e > fixedEnd) {
                groupStart.label = e;
                groupStart.printed = p->printed.size();
                groupStart.texts = texts.size();
                groupStart.bannerBefore = anyBanner;
                for (int l = 0; l < 6; ++l)
                    groupStart.headers[l] = openHeader[static_cast<size_t>(l)];
            }
            HeadingText h{};
            h.level = level;
            h.firstPrinted = static_cast<int>(p->printed.size());
            h.lastPrinted = -1;
            std::wstring text;
            std::vector<short> attributes;
            LabelText(part, c.position, text, attributes, h.align, h.underline);
            // A header's "<I" moves the columns under it to the right.
            const int indent = p->counters['I' - 'A'];
            KeepInHeadingArea(part, storeChars, text, attributes);
            h.lines.push_back(std::move(text));
            h.attributes.push_back(std::move(attributes));
            if (indent > 0)
                position += indent;
            // A header of a level ends the spans of its own and lower levels.
            for (int l = 3; l <= level; ++l)
                openHeader[static_cast<size_t>(l)] = -1;
            texts.push_back(std::move(h));
            openHeader[static_cast<size_t>(level)] = static_cast<int>(texts.size()) - 1;
            gap = chg;
            continue;
        }
        if (!Shown(c))
            continue;
        int width = c.width;
        if (static_cast<int>(p->printed.size()) >= PrintedColumnMax ||
            stub + position + 2 * gap + width > w) {
            // Every section places the fixed total columns again, so one
            // that does not fit is never left for the next section: that
            // section would start the same way and never end.  The first
            // is cut to the room left; a later one is passed over, as a
            // first banner column that does not fit is.  A stub that leaves
            // no room at all places nothing, and LayOutSection ends the
            // table.
            const int room = w - stub - position - 2 * gap;
            if (p->printed.empty() && room < 1) {
                ++p->horizontalOverflow;
                p->noColumnRoom = 1;
                break;
            }
            if (p->printed.empty() && e <= fixedEnd) {
                ++p->horizontalOverflow;
                width = room;
            } else if (e <= fixedEnd || !anyBanner) {
                ++p->horizontalOverflow;
                continue;
            } else {
                p->sectionState = 1;
                p->resumeColumn = e;
                // A heading group that does not fit whole moves to the next
                // section, unless it is all the section has.
                if (groupStart.label >= 0 && groupStart.bannerBefore &&
                    p->printed.size() > groupStart.printed) {
                    p->printed.resize(groupStart.printed);
                    texts.resize(groupStart.texts);
                    for (int l = 3; l <= 5; ++l) {
                        const int open = groupStart.headers[l];
                        if (open >= 0 && open < static_cast<int>(texts.size()))
                            texts[static_cast<size_t>(open)].lastPrinted =
                                std::min(texts[static_cast<size_t>(open)].lastPrinted,
                                         static_cast<int>(p->printed.size()) - 1);
                    }
                    p->resumeColumn = groupStart.label;
                }
                break;
            }
        }
        if (e > fixedEnd)
            anyBanner = true;
        const int start = position + gap;
        const int end = start + width;
        position = end;
        gap = clg;
        p->printed.push_back({e, start, end});
        for (int l = 3; l <= 5; ++l)
            if (openHeader[static_cast<size_t>(l)] >= 0)
                texts[static_cast<size_t>(openHeader[static_cast<size_t>(l)])].lastPrinted =
                    static_cast<int>(p->printed.size()) - 1;
        HeadingText h{};
        h.level = 2;
        h.firstPrinted = h.lastPrinted = static_cast<int>(p->printed.size()) - 1;
        std::wstring text;
        std::vector<short> attributes;
        if (c.position != 0) {
            LabelText(part, c.position, text, attributes, h.align, h.underline);
        } else if (c.kind == 1 && c.cell >= 3) {
            char number[16];
            std::snprintf(number, sizeof number, "%5d", c.cell - 2);
            for (const char* ch = number; *ch != '\0'; ++ch)
                text += static_cast<wchar_t>(*ch);
            attributes.assign(text.size(), 0);
        }
        if (text.size() >= 3) {
            std::wstring tail = text.substr(text.size() - 3);
            for (wchar_t& ch : tail)
                ch = static_cast<wchar_t>(towupper(ch));
            if (tail == L"+?+")
                text.replace(text.size() - 3, 3, L"   ");
        }
        KeepInHeadingArea(part, storeChars, text, attributes);
        h.lines.push_back(std::move(text));
        h.attributes.push_back(std::move(attributes));
        texts.push_back(std::move(h));
    }

    // Wrap every text to its span and count the lines of each level.  An
    // underline drawn with a CTU character other than "_" is a line of that
    // character below the text: over the text with "<U", over the span of a
    // header with UCH.
    const bool underlineSpans = Set(part, SetfmtUCH) != 0;
    const wchar_t ctu = SetChar(part, SetfmtCTU);
    int levelLines[6] = {0, 0, 0, 0, 0, 0};
    for (HeadingText& h : texts) {
        if (h.lastPrinted < h.firstPrinted) {
            h.lines.clear();
            continue;
        }
        const int spanStart = p->printed[static_cast<size_t>(h.firstPrinted)].start;
        const int spanEnd = p->printed[static_cast<size_t>(h.lastPrinted)].end;
        // The one unwrapped text is taken out: the wrapped lines replace it.
        const std::wstring text = h.lines.empty() ? std::wstring() : std::move(h.lines[0]);
        const std::vector<short> attributes =
            h.attributes.empty() ? std::vector<short>() : std::move(h.attributes[0]);
        Wrap(part, h, text, attributes, spanEnd - spanStart);
        if (ctu != L'_' && ctu != L' ' && !h.lines.empty()) {
            const size_t length = h.lines.back().size();
            size_t under = 0;
            if (h.level >= 3 && underlineSpans && length >= 2)
                under = static_cast<size_t>(spanEnd - spanStart);
            else if (h.underline)
                under = length;
            if (under > 0) {
                h.lines.push_back(std::wstring(under, ctu));
                h.attributes.push_back(std::vector<short>(under, 0));
            }
        }
        levelLines[h.level] = std::max(levelLines[h.level], static_cast<int>(h.lines.size()));
    }
    int total = levelLines[2] + levelLines[3] + levelLines[4] + levelLines[5];
    const int first[6] = {0,
                          0,
                          levelLines[5] + levelLines[4] + levelLines[3],
                          levelLines[5] + levelLines[4],
                          levelLines[5],
                          0};
    const int width = w - stub;
    std::vector<std::wstring> lines(static_cast<size_t>(total),
                                    std::wstring(static_cast<size_t>(width > 0 ? width : 0), L' '));
    std::vector<std::vector<short>> under(
        static_cast<size_t>(total),
        std::vector<short>(static_cast<size_t>(width > 0 ? width : 0), 0));
    std::vector<std::pair<int, std::pair<int, int>>> ruleUnder; // line, span start, span end
    for (const HeadingText& h : texts) {
        if (h.lines.empty())
            continue;
        const int spanStart = p->printed[static_cast<size_t>(h.firstPrinted)].start;
        const int spanEnd = p->printed[static_cast<size_t>(h.lastPrinted)].end;
        const int spanWidth = spanEnd - spanStart;
        const int n = static_cast<int>(h.lines.size());
        int top;
        if (h.level == 2)
            top = Set(part, SetfmtBAL) ? first[2] + levelLines[2] - n : first[2];
        else
            top = first[h.level] + levelLines[h.level] - n;
        for (int i = 0; i < n; ++i) {
            const std::wstring& text = h.lines[static_cast<size_t>(i)];
            const int length = static_cast<int>(text.size());
            int at = spanStart;
            if (h.align == 2)
                at += (spanWidth - length) / 2;
            else if (h.align == 3)
                at += spanWidth - length;
            const int line = top + i;
            for (int k = 0; k < length; ++k) {
                const int column = at + k;
                if (column < 0 || column >= width || line < 0 || line >= total)
                    continue;
                lines[static_cast<size_t>(line)][static_cast<size_t>(column)] =
                    text[static_cast<size_t>(k)];
                short u = h.attributes[static_cast<size_t>(i)][static_cast<size_t>(k)];
                if (h.underline && ctu == L'_')
                    u = -1;
                under[static_cast<size_t>(line)][static_cast<size_t>(column)] = u;
            }
            if (i == n - 1 && h.level >= 3 && underlineSpans && length >= 2 && ctu == L'_')
                for (int column = spanStart; column < spanEnd && column < width; ++column)
                    under[static_cast<size_t>(line)][static_cast<size_t>(column)] = -1;
        }
    }
    if (total > HeadingLineMax) {
        CountTableMessage(part, EmTooManyLinesText, "H=");
        lines.resize(HeadingLineMax);
        under.resize(HeadingLineMax);
    }
    p->headingLines = std::move(lines);
    p->headingUnderline = std::move(under);
}

void RuleLine(PrintTablePart& part) {
    COMPRI* p = Compri();
    const int stub = p->stubWidth;
    for (const COMPRI::PrintedColumn& c : p->printed)
        for (int column = stub + c.start + 1; column <= stub + c.end && column <= LineColumns;
             ++column)
            p->line[column] = L'-';
    FlushLine(part);
}

void SmallBaseLine(PrintTablePart& part) {
    COMPRI* p = Compri();
    PutTablesLine();
    const int stub = p->stubWidth;
    const int mcf = Set(part, SetfmtMCF);
    for (const COMPRI::PrintedColumn& c : p->printed) {
        const ColumnLabel& label = p->columnLabels[static_cast<size_t>(c.label)];
        if (label.cell < 2)
            continue;
        double base;
        if (Set(part, SetfmtPTR)) {
            base = label.base[0];
        } else {
            base = 0;
            for (int row = 2; row <= part.entry.rows && base == 0; ++row) {
                FetchRowValues(part, 1, row);
                const double v = p->values[static_cast<size_t>(label.cell - 1)];
                if (v != EmptyValue && v != 0)
                    base = 1;
            }
        }
        if (base > mcf)
            continue;
        const int end = stub + c.end;
        for (int k = 0; k < 3; ++k)
            if (end - k >= 1 && end - k <= LineColumns)
                p->line[end - k] = L'*';
    }
    FlushLine(part);
}
