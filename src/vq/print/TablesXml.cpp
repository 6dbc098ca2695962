// Tables.xml: every printed table as a table of an XtabML 1.1 document,
// with its controls, the row and column edges with their nested groups, the
// statistics present and one value per printed column of each statistic of
// each row.  Always written in UTF-8, as its declaration says.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Encodings.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/print/TableFiles.h"
#include "vq/print/TableStatistics.h"

namespace {
// The limit counts the bytes written, not the characters read: an ampersand takes five of them and
// a euro sign three.
constexpr size_t XmlTextMax = 30300; // bytes of one converted text

// Statistic types in declaration order.
#define TAVIR_XTAB_STATISTICS(X)                                                                   \
    X(Prc, "prc", "Count", "decimal")                                                              \
    X(Rtv, "rtv", "Row %", "percentage")                                                           \
    X(Rth, "rth", "Column %", "percentage")                                                        \
    X(Rtt, "rtt", "Total %", "percentage")                                                         \
    X(Rti, "rti", "Index %", "percentage")                                                         \
    X(Sta, "sta", "Statistics", "decimal")                                                         \
    X(Mrk, "mrk", "Markers", "string")

// The enum and the table below grow from one list, so a single index serves flags,
// RowStatistics::on and XtabStatistics alike. The same order fixes the order of the statistic
// declarations and of the `c` lines in each `r`, so moving an entry moves all of them together.
enum XtabStatistic {
#define TAVIR_XTAB_ENUM(id, name, title, datatype) Xtab##id,
    TAVIR_XTAB_STATISTICS(TAVIR_XTAB_ENUM)
#undef TAVIR_XTAB_ENUM
        XtabStatisticCount
};

struct XtabStatisticInfo {
    const char* name;
    const char* title;
    const char* datatype;
};
const XtabStatisticInfo XtabStatistics[XtabStatisticCount] = {
#define TAVIR_XTAB_INFO(id, name, title, datatype) {name, title, datatype},
    TAVIR_XTAB_STATISTICS(TAVIR_XTAB_INFO)
#undef TAVIR_XTAB_INFO
};

// Surrogate code units fall in the gap between the second and third range. XmlText joins valid
// pairs before it asks, so a surrogate that arrives here is a lone one and gets dropped.
bool Allowed(unsigned c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// UTF-16 text as escaped UTF-8 element content: characters XML does not
// allow (control characters, U+FFFE, U+FFFF, lone surrogates) and the
// zero-width blanks of wide characters are dropped, and the text is cut at
// `limit` bytes only between characters and escapes.
std::string XmlText(const std::wstring& text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // A pair carries ten bits in each half above 0x10000. For D83D DE00 that is 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600. The low half is then skipped so that it is not read
            // again as a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (!Allowed(c) || c == 0x200B)
            continue;
        std::string piece;
        switch (c) {
        case '&':
            piece = "&amp;";
            break;
        case '"':
            piece = "&quot;";
            break;
        case '\'':
            piece = "&apos;";
            break;
        case '<':
            piece = "&lt;";
            break;
        case '>':
            piece = "&gt;";
            break;
        default:
            AppendUtf8(piece, c);
        }
        // The whole piece must fit, or the text ends here. With a limit of 16 and 14 bytes
        // written, "&amp;" stops the loop, and a shorter character after it is not taken either,
        // so the result is always a true beginning of the text.
        if (out.size() + piece.size() > limit)
            break;
        out += piece;
    }
    return out;
}

// For fixed-size fields that may be full and so lack a terminator: strnlen keeps the read within n
// bytes, which must not exceed the size of the field.
std::string Narrow(const char* text, size_t n) {
    std::string s(text, strnlen(text, n));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

// State of one table while its text is built. The edges fill flags and columns and Data reads
// them, so both edges must be written before the data.
struct XmlTable {
    // The first part of the table, not owned. Its settings rule the whole output, even for rows
    // that come from other parts.
    PrintTablePart* part = nullptr;
    std::string out;
    int groups = 0; // open groups of the edge being written
    // Set when at least one row has the statistic. Each flag that is on yields one `c` in every
    // `r`, with `<x/>` where that row has no such figures.
    bool flags[XtabStatisticCount] = {};
    // Indexes into columnLabels, which also index the values of RowFigures. Their order is that of
    // the elements in the column edge, and the `v` values follow it.
    std::vector<int> columns; // printed columns with a cell position
    // The figures of the row being written and the absolute figures beside
    // them, their blocks kept from row to row.
    RowFigures figures, absolutes;
    std::string line; // the `c` line of a row's statistic being built
};

// Collects in memory only; nothing reaches the file before Write.
void Line(XmlTable& t, const std::string& line) {
    t.out += line;
    t.out += "\r\n";
}

// The built lines as escaped UTF-8, upper case under UPC.
std::string BuiltText(const PrintTablePart& part) {
    std::wstring text = BuiltLinesText(part, XmlTextMax);
    // Upper case comes before the escaping. The other way round, "&amp;" would become "&AMP;",
    // which is no entity of XML.
    if (Set(part, SetfmtUPC) && !text.empty())
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return XmlText(text, XmlTextMax);
}

// Takes the text by value because it may be changed to upper case in place. The result is already
// escaped and must not pass through XmlText again.
std::string LabelXml(const PrintTablePart& part, std::wstring text) {
    if (Set(part, SetfmtUPC) && !text.empty())
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return XmlText(text, XmlTextMax);
}

// Leaves `level` groups open, so 0 closes them all and 1 keeps just the outer group. When fewer
// are open, nothing is written.
void CloseGroups(XmlTable& t, int level) {
    while (t.groups > level && t.groups > 0) {
        Line(t, "   </group>");
        --t.groups;
    }
}

// Opens groups up to the level; the group at that level takes the title.
void OpenGroups(XmlTable& t, int level, const std::string& title) {
    // Groups already open keep their titles, so a new title needs its level closed first, as
    // Heading does. The bound of 4 is the deepest level Heading can ask for: 2 + 93 - 91.
    while (t.groups < level && t.groups < 4) {
        ++t.groups;
        Line(t, "   <group>");
        // Levels passed on the way get an empty title. From one open group to level 3, the second
        // group has no title and the third has the given one.
        Line(t, "    <t>" + (t.groups == level ? title : std::string()) + "</t>");
    }
}

// The score follows the label after a blank, in brackets: 2.5 shown with one decimal gives "
// (2.5)".
std::string ScoreText(const PrintTablePart& part, double score) {
    char text[NumberTextSize];
    DoubleToTextFixed(score, Set(part, SetfmtPSD), text);
    return std::string(" (") + text + ")";
}

// The largest heading kind (91..93) among the labels, 90 without headings.
int LargestHeading(const std::vector<RowLabel>& labels) {
    // 90 lies just below the first heading kind, so it means that no heading was found. The labels
    // of all parts count, which gives the whole edge one nesting depth.
    int largest = 90;
    for (const RowLabel& l : labels)
        if (l.suppressed == 0 && l.kind >= 91 && l.kind <= 93 && l.kind > largest)
            largest = l.kind;
    return largest;
}
int LargestHeading(const std::vector<ColumnLabel>& labels) {
    int largest = 90;
    // Only labels without a cell are headings here, the same test ColumnEdge makes. If the two
    // differed, a kind could exceed the largest one and Heading would work out a level too small.
    for (const ColumnLabel& l : labels)
        if (l.hidden == 0 && l.cell <= 0 && l.kind >= 91 && l.kind <= 93 && l.kind > largest)
            largest = l.kind;
    return largest;
}

// Headings become titled groups nested by kind, the largest kind just
// inside the outer group; the elements stand in the innermost group.
int ElementDepth(int largest) {
    // Kinds 91, 92 and 93 as the largest give depths 2, 3 and 4. Without headings the elements
    // still stand at depth 2, in a group without a title.
    return largest == 90 ? 2 : 1 + (largest - 90);
}

void Heading(XmlTable& t, int largest, int kind, const std::string& title) {
    // With 93 as the largest kind, kinds 93, 92 and 91 go to levels 2, 3 and 4. Closing down to
    // level - 1 ends the previous heading of the same kind together with everything nested in it.
    const int level = 2 + largest - kind;
    CloseGroups(t, level - 1);
    OpenGroups(t, level, title);
}

// Which statistics a data or base row has.
struct RowStatistics {
    bool on[XtabStatisticCount] = {};
};

// RowEdge calls this to collect the table's flags and Data calls it again to fill the row. Both
// calls must give the same answer, because Data passes over a statistic whose flag is off.
RowStatistics StatisticsOf(const PrintTablePart& part, const RowLabel& r) {
    RowStatistics s;
    const bool rbl = Set(part, SetfmtRBL) != 0;
    // The first row is a base row. It always shows its figures, has no total percentages or
    // markers, and gets vertical and index percentages only under RBL.
    if (r.row == 1) {
        s.on[XtabPrc] = true;
        if (r.kind == 1 && !r.r) {
            s.on[XtabRtv] = Set(part, SetfmtRTV) && rbl;
            s.on[XtabRth] = Set(part, SetfmtRTH) != 0;
            s.on[XtabRti] = Set(part, SetfmtRTI) && rbl;
        }
        return s;
    }
    // A row that is a base of its own shows its figures as the base rows do,
    // whatever PRC says: they are the base of the rows below it.
    s.on[XtabPrc] = (Set(part, SetfmtPRC) || r.ownBase) && !r.x;
    if (r.kind == 1 && !r.r) {
        // A row that is its own base would be a percentage of itself, so like the base rows it
        // needs RBL for its vertical and index percentages.
        const bool own = !r.ownBase || rbl;
        s.on[XtabRtv] = Set(part, SetfmtRTV) && own;
        s.on[XtabRth] = Set(part, SetfmtRTH) != 0;
        s.on[XtabRtt] = Set(part, SetfmtRTT) != 0;
        s.on[XtabRti] = Set(part, SetfmtRTI) && own;
    }
    const int sla = Set(part, SetfmtSLA), slb = Set(part, SetfmtSLB);
    // Markers need at least one of the two levels within 1 to 100, besides printed markers and
    // SIG.
    s.on[XtabMrk] = part.markersPrinted && Set(part, SetfmtSIG) &&
                    ((sla >= 1 && sla <= 100) || (slb >= 1 && slb <= 100));
    return s;
}

// The rows of the row edge that get an `r`, in order.
struct EdgeRow {
    // Points into the parts of the shared record, so that vector must not grow or move while the
    // rows are in use.
    PrintTablePart* part;
    int index;         // row label, -1 for a statistics row
    int selector = -1; // the statistic of a statistics row
    int decimals = 0;
    bool markers = false; // the means' markers go with it
};

// The statistics rows of a part as elements of the row edge: medians,
// lowest score, quantiles, highest score and mode, then the base
// statistics.
void StatisticsElements(XmlTable& t, PrintTablePart& rowPart, std::vector<EdgeRow>& rows) {
    PrintTablePart& part = *t.part;
    std::vector<TableFileStatistic> list = TableFileStatistics(rowPart, part, true);
    // The lists differ in their last argument. Selectors 11 and 12 are removed from the first
    // only, and the second is then added behind it whole.
    std::erase_if(list,
                  [](const TableFileStatistic& s) { return s.selector == 11 || s.selector == 12; });
    for (TableFileStatistic& s : TableFileStatistics(rowPart, part, false))
        list.push_back(s);
    if (list.empty())
        return;
    // Statistics rows stand directly in the outer group, not under the last heading. With an empty
    // list the function has already returned and the open groups stay as they are.
    CloseGroups(t, 1);
    for (const TableFileStatistic& s : list) {
        Line(t, "    <element><t>" + LabelXml(part, s.label) + "</t></element>");
        EdgeRow row{&rowPart, -1, s.selector, s.decimals, false};
        t.flags[XtabSta] = true;
        // Only selector 4 can carry markers, and the Mrk flag is then set here, since a table may
        // have no other row with markers.
        if (s.selector == 4 && part.markersPrinted && MeanMarkersShown(part)) {
            row.markers = true;
            t.flags[XtabMrk] = true;
        }
        rows.push_back(row);
    }
}

// Writes the row edge and notes in `rows` one entry for each summary or element written. Data
// numbers its `r` from that list, so a line added here without its entry would shift all figures
// after it by one row.
void RowEdge(XmlTable& t, std::vector<EdgeRow>& rows) {
    COMPRI* p = Compri();
    PrintTablePart& part = *t.part;
    Line(t, "  <edge axis=\"r\">");
    t.groups = 0;
    OpenGroups(t, 1, "");
    const int largest = LargestHeading(p->rowLabels);
    const int depth = ElementDepth(largest);
    for (int i = 0; i < p->partCount; ++i) {
        PrintTablePart& rowPart = p->parts[static_cast<size_t>(i)];
        // A part whose labels belong to another part adds no rows of its own here. Parts without
        // rows and skipped blank parts are passed over as well.
        if (rowPart.rowLabelPart != i || rowPart.firstRow < 0 || SkippedBlankPart(rowPart))
            continue;
        bool statisticsDone = false;
        for (int index = rowPart.firstRow; index <= rowPart.lastRow; ++index) {
            const RowLabel& r = p->rowLabels[static_cast<size_t>(index)];
            if (r.suppressed != 0)
                continue;
            if (r.kind == 51 || r.kind == 52) {
                // The first label of kind 51 or 52 decides where the part's statistics go, and
                // later ones add nothing. A part without such a label gets them after its last
                // row.
                if (!statisticsDone) {
                    // The label position is passed through the shared record for this one call and
                    // cleared afterwards, so that the statistics of the next part do not pick it
                    // up.
                    p->pendingStatisticsLabel = r.kind == 51 ? r.position : 0;
                    StatisticsElements(t, rowPart, rows);
                    p->pendingStatisticsLabel = 0;
                    statisticsDone = true;
                }
                continue;
            }
            if (r.kind >= 91 && r.kind <= 93) {
                Heading(t, largest, r.kind, LabelXml(part, RowLabelText(part, r)));
                continue;
            }
            if (r.row < 1)
                continue;
            std::string label = LabelXml(part, RowLabelText(part, r, StoredLabelXml));
            if (r.row == 1) {
                // A base row stands in the outer group, so any heading above it ends here.
                CloseGroups(t, 1);
                const char* type = r.kind == 2 ? "unweighted" : r.kind == 3 ? "ess" : "total";
                Line(t, std::string("    <summary type=\"") + type + "\"><t>" + label +
                            "</t></summary>");
            } else {
                // Reopens groups without titles when a base row, the statistics or an outer
                // heading left fewer than `depth` open. With 92 as the largest kind, an element
                // straight after a summary opens levels 2 and 3.
                OpenGroups(t, depth, "");
                if (Set(part, SetfmtPSV) && r.middle != EmptyValue)
                    label += ScoreText(part, r.middle);
                Line(t, "    <element><t>" + label + "</t></element>");
            }
            const RowStatistics s = StatisticsOf(part, r);
            for (int k = 0; k < XtabStatisticCount; ++k)
                t.flags[k] = t.flags[k] || s.on[k];
            rows.push_back({&rowPart, index});
        }
        if (!statisticsDone)
            StatisticsElements(t, rowPart, rows);
    }
    CloseGroups(t, 0);
    Line(t, "  </edge>");
}

void ColumnEdge(XmlTable& t) {
    COMPRI* p = Compri();
    PrintTablePart& part = *t.part;
    Line(t, "  <edge axis=\"c\">");
    t.groups = 0;
    OpenGroups(t, 1, "");
    const int largest = LargestHeading(p->columnLabels);
    const int depth = ElementDepth(largest);
    for (size_t e = 0; e < p->columnLabels.size(); ++e) {
        const ColumnLabel& c = p->columnLabels[e];
        if (c.hidden)
            continue;
        if (c.cell <= 0) {
            if (c.kind >= 91 && c.kind <= 93) {
                // The label is built into shared storage that BuiltText reads back, so no other
                // label may be built between the two calls.
                BuildLabelAt(part, c.position, false);
                Heading(t, largest, c.kind, BuiltText(part));
            }
            continue;
        }
        if (!PrintedColumn(c))
            continue;
        // Entered for summaries and elements alike, before the branch below, so that the columns
        // keep step with what the edge writes.
        t.columns.push_back(static_cast<int>(e));
        // A column without a label text is named by its position among
        // the banner columns, as a plain number.
        std::string label = c.position == 0 && c.cell >= 3
                                ? std::to_string(c.cell - 2)
                                : LabelXml(part, ColumnLabelText(part, c));
        // Cells 1 and 2 are the base columns and become summaries; the banner columns start at
        // cell 3, so an unnamed column at cell 5 is labelled "3".
        if (c.cell <= 2) {
            CloseGroups(t, 1);
            Line(t, std::string("    <summary type=\"") + (c.cell == 1 ? "unweighted" : "total") +
                        "\"><t>" + label + "</t></summary>");
            continue;
        }
        OpenGroups(t, depth, "");
        if (Set(part, SetfmtPSV) && c.value != EmptyValue)
            label += ScoreText(part, c.value);
        Line(t, "    <element><t>" + label + "</t></element>");
    }
    CloseGroups(t, 0);
    Line(t, "  </edge>");
}

// Text cells, class -3, count as empty too. AppendFigureText therefore has to turn them away
// before it asks this, or they could come out as zeros.
bool IsEmpty(double value) {
    const int cls = CellValueClass(value);
    return value == EmptyValue || cls == -2 || cls == -3;
}

// A figure or percentage as the text of a `v`, appended to `out`.
void AppendFigureText(std::string& out, const PrintTablePart& part, const RowLabel& r,
                      const ColumnLabel& c, double value, int decimals, bool percent) {
    const vqvars* vq = TheEngine();
    // A text cell has no figure to give.
    if (CellValueClass(value) == -3)
        return;
    // The character that replaces the figure on the pages: the row's own if it has one, else the
    // table's setting. Zero means that there is none.
    wchar_t blankCase = 0;
    if (IsEmpty(value))
        blankCase = r.undefined != 0 ? r.undefined : SetChar(part, SetfmtCUV);
    else if (value == 0)
        blankCase = percent ? (r.zeroPercent != 0 ? r.zeroPercent : SetChar(part, SetfmtCZP))
                            : (r.absoluteZero != 0 ? r.absoluteZero : SetChar(part, SetfmtCAZ));
    // Column decimals are stored one higher, so that 0 can mean none given: a stored 3 shows two
    // decimals.
    const int own = percent ? c.percentDecimals : c.decimals;
    const int shown = own > 0 ? own - 1 : decimals;
    // A figure that shows no digit at its decimals is nearly zero, empty
    // where the pages leave its cell blank.
    if (blankCase == 0 && value != 0 && NearlyZero(value, shown))
        blankCase = c.nearlyZero != 0 ? c.nearlyZero : SetChar(part, SetfmtCNZ);
    // Only a blank leaves the `v` empty. With any other character, such as a dash for zero, the
    // number itself is written.
    if (blankCase == L' ')
        return;
    if (IsEmpty(value))
        value = 0;
    char text[NumberTextSize];
    // Rounded output has the decimals shown on the pages, and the statistic is then declared
    // without a datatype. Otherwise the value is written as DoubleToText gives it.
    if (vq != nullptr && vq->xtabmlRounded) {
        DoubleToTextFixed(value, shown, text);
    } else {
        DoubleToText(value, text);
    }
    out.append(text, TrimmedNumberLength(text, !(vq != nullptr && vq->xtabmlRounded)));
    if (percent && Set(part, SetfmtPCS))
        out += '%';
}

// An empty result tells the caller to write the figure itself.
std::string Mark(const PrintTablePart& part, const ColumnLabel& c, double value, double unweighted,
                 double rowTotal = 0) {
    const int mark = CellMark(part, c, value, unweighted, rowTotal);
    if (mark == 1)
        return XmlText(MinimumShowMark(part), 16);
    return mark == 2 ? "**" : "";
}

// Writes one `c` with a `v` for every entry of t.columns. A `v` without a figure is written empty
// rather than left out, because a value belongs to its column by position alone.
void StatisticLine(XmlTable& t, PrintTablePart& rowPart, const RowLabel& r, int statistic) {
    const PrintTablePart& part = *t.part;
    FigureKind kind = FigureAbsolute;
    bool percent = true;
    switch (statistic) {
    case XtabPrc:
        // The unweighted and effective base rows have figures of their own kind; all other rows
        // show the absolute ones.
        kind = r.kind == 2 ? FigureUnweighted : r.kind == 3 ? FigureEffective : FigureAbsolute;
        percent = false;
        break;
    case XtabRtv:
        kind = FigureVertical;
        break;
    case XtabRth:
        kind = FigureHorizontal;
        break;
    case XtabRtt:
        kind = FigureTotal;
        break;
    case XtabRti:
        kind = FigureIndex;
        break;
    default:
        break;
    }
    if (t.columns.empty()) {
        Line(t, "    <c><x/></c>");
        return;
    }
    // Built in the table's own string, so its memory is used again from row to row.
    std::string& line = t.line;
    line.assign("    <c>");
    if (statistic == XtabMrk) {
        for (const int e : t.columns) {
            const int code = TakeCellMarker(Compri()->columnLabels[static_cast<size_t>(e)]);
            const std::string text = code != 0 ? XmlText(CellMarkerText(part, code), 256) : "";
            line += "<v>" + (text.empty() ? std::string(" ") : text) + "</v>";
        }
        // The marker line ends before any figures are fetched and without using `r`. That is why a
        // statistics row can come here with an empty label.
        Line(t, line + "</c>");
        return;
    }
    RowFigures& figures = t.figures;
    RowFigures& absolutes = t.absolutes;
    FetchRowFigures(rowPart, r.row, kind, figures);
    // Needed for columns that show their figure in place of a percentage. For other statistics
    // `absolutes` still holds an earlier row and must not be read.
    if (percent)
        FetchRowFigures(rowPart, r.row, FigureAbsolute, absolutes);
    // A row's "<D" is for its figures; percentages keep DPR.
    const int decimals = percent          ? Set(part, SetfmtDPR)
                         : r.decimals > 0 ? r.decimals - 1
                                          : Set(part, SetfmtDPT);
    for (const int e : t.columns) {
        const ColumnLabel& c = Compri()->columnLabels[static_cast<size_t>(e)];
        const double value = figures.value[static_cast<size_t>(e)];
        line.append("<v>");
        // A 1 leaves this percentage out for the column. The base columns also have no horizontal
        // percentage unless RBL is set.
        const short excluded = statistic == XtabRtv   ? c.rtv
                               : statistic == XtabRth ? c.rth
                               : statistic == XtabRtt ? c.rtt
                               : statistic == XtabRti ? c.rti
                                                      : 0;
        // As on the pages: a column labelled "<R" has no percentages, and
        // one labelled "<Y" gives its figure in their place.
        if ((percent && c.r) || excluded == 1 ||
            (statistic == XtabRth && c.cell <= 2 && !Set(part, SetfmtRBL))) {
            // no figure
        } else if (percent && c.y) {
            // The mark is judged by the absolute figure, as that is what appears, and the figure
            // takes its decimals from DPT and no percent sign.
            const double figure = absolutes.value[static_cast<size_t>(e)];
            const std::string mark =
                Mark(part, c, figure, absolutes.unweighted[static_cast<size_t>(e)],
                     absolutes.rowTotal[static_cast<size_t>(e)]);
            if (mark.empty())
                AppendFigureText(line, part, r, c, figure, Set(part, SetfmtDPT), false);
            else
                line += mark;
        } else {
            const std::string mark =
                Mark(part, c, value, figures.unweighted[static_cast<size_t>(e)],
                     figures.rowTotal[static_cast<size_t>(e)]);
            if (mark.empty())
                AppendFigureText(line, part, r, c, value, decimals, percent);
            else
                line += mark;
        }
        line.append("</v>");
    }
    line += "</c>";
    Line(t, line);
}

// The `r` of a statistics row: its figures as sta, the means' markers as
// mrk.
void StatisticsRowData(XmlTable& t, const EdgeRow& row, int n) {
    COMPRI* p = Compri();
    const PrintTablePart& part = *t.part;
    Line(t, "   <r i=\"" + std::to_string(n) + "\">");
    RowFigures figures;
    FetchStatisticsFigures(*row.part, row.selector, figures);
    // With all its characters zero, AppendFigureText falls back on the table's settings for empty
    // and zero figures.
    const RowLabel table{}; // the table's characters
    for (int k = 0; k < XtabStatisticCount; ++k) {
        // Every flagged statistic needs its `c` here as well, so a statistics row writes `<x/>`
        // for counts and percentages.
        if (!t.flags[k])
            continue;
        if (k == XtabSta && !t.columns.empty()) {
            std::string line = "    <c>";
            for (const int e : t.columns) {
                const ColumnLabel& c = p->columnLabels[static_cast<size_t>(e)];
                const double value = figures.value[static_cast<size_t>(e)];
                const std::string mark =
                    Mark(part, c, value, figures.unweighted[static_cast<size_t>(e)]);
                line += "<v>";
                if (mark.empty())
                    AppendFigureText(line, part, table, c, value, row.decimals, false);
                else
                    line += mark;
                line += "</v>";
            }
            Line(t, line + "</c>");
        } else if (k == XtabMrk && row.markers && !t.columns.empty()) {
            StatisticLine(t, *row.part, table, XtabMrk);
        } else {
            Line(t, "    <c><x/></c>");
        }
    }
    Line(t, "   </r>");
}

void Data(XmlTable& t, const std::vector<EdgeRow>& rows) {
    COMPRI* p = Compri();
    if (rows.empty())
        return;
    Line(t, "  <data>");
    int n = 0;
    // The shared record names the row being written while its lines are built. The loop has no
    // early exit, so the earlier value is always put back.
    const int savedRow = p->rowLabel;
    for (const EdgeRow& row : rows) {
        if (row.index < 0) {
            StatisticsRowData(t, row, ++n);
            continue;
        }
        const RowLabel& r = p->rowLabels[static_cast<size_t>(row.index)];
        p->rowLabel = row.index;
        Line(t, "   <r i=\"" + std::to_string(++n) + "\">");
        // Has to run before the statistic lines, as the marker line takes its markers column by
        // column from the column labels.
        TakeTableFileMarkers(*row.part, r);
        const RowStatistics s = StatisticsOf(*t.part, r);
        for (int k = 0; k < XtabStatisticCount; ++k) {
            if (!t.flags[k])
                continue;
            if (s.on[k])
                StatisticLine(t, *row.part, r, k);
            else
                Line(t, "    <c><x/></c>");
        }
        Line(t, "   </r>");
    }
    p->rowLabel = savedRow;
    Line(t, "  </data>");
}

// The text goes in as it stands, so callers must pass it already escaped.
void Control(XmlTable& t, const char* type, const std::string& text) {
    Line(t, std::string(" <control type=\"") + type + "\"><t>" + text + "</t></control>");
}

void Controls(XmlTable& t) {
    PrintTablePart& part = *t.part;
    for (int n = 20; n <= 21; ++n) {
        GetLabelText(part, n);
        const std::string text = BuiltText(part);
        // A text of a single byte, such as one blank, counts as no header or footer.
        if (text.size() > 1)
            Control(t, n == 20 ? "jh" : "jf", text);
    }
    struct Title {
        const char* type;
        int text;
        bool on;
    };
    const Title titles[4] = {{"it", part.entry.texts[6], true},
                             {"vt", part.entry.texts[2], Set(part, SetfmtPVT) != 0},
                             {"ht", part.entry.texts[3], Set(part, SetfmtPHT) != 0},
                             {"bt", BaseTitleText(part), Set(part, SetfmtPBT) != 0}};
    // A text number of 0 means that the table has no such title; the others are relative to the
    // table's label base.
    for (const Title& title : titles) {
        if (title.text == 0 || !title.on)
            continue;
        BuildLabelAt(part, part.entry.labelBase + title.text, true);
        const std::string text = BuiltText(part);
        if (!text.empty())
            Control(t, title.type, text);
    }
}

// Runs once, when the file is created. The `xtab` element it opens stays open, because every table
// is added behind it.
void Prolog(XmlTable& t) {
    const RunControl& rc = TheGlobal->Rcp;
    Line(t, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>");
    Line(t, "<xtab version=\"1.1\" xmlns=\"http://www.xtabml.org/2005/xtab\" "
            "xmlns:xt=\"http://www.xtabml.org/2005/xtab\">");
    const std::string date = Narrow(rc.runDate, sizeof rc.runDate);
    Line(t, " <date>" + XmlText(std::wstring(date.begin(), date.end()), 64) + "</date>");
    Line(t,
         " <time>" + std::string(rc.runTime, strnlen(rc.runTime, sizeof rc.runTime)) + "</time>");
    const int brand = TheGlobal->BrandCode;
    const char* product = brand == 73 ? "AmbrelVQ " : brand == 72 ? "DOVAL " : "TAVIR VQ ";
    Line(t, std::string(" <origin>") + product + TheGlobal->FullVersion + "</origin>");
    Line(t, "");
    const char* controls[6][2] = {{"jh", "Job header"},   {"jf", "Job footer"},
                                  {"it", "Table title"},  {"vt", "Row title"},
                                  {"ht", "Column title"}, {"bt", "Base title"}};
    // These names are the ones Controls gives as types, so a new control must be added in both
    // places.
    for (const auto& c : controls)
        Line(t, std::string(" <controltype name=\"") + c[0] + "\" status=\"primary\"><t>" + c[1] +
                    "</t></controltype>");
    Line(t, "");
    // All types are declared for the whole document, whichever of them a table goes on to use.
    for (const XtabStatisticInfo& s : XtabStatistics)
        Line(t, std::string(" <statistictype name=\"") + s.name + "\"><t>" + s.title +
                    "</t></statistictype>");
}

int Write(XmlTable& t) {
    COMPRI* p = Compri();
    const int result = p->tablesXml.Write(TheEngine(), "Tables.xml", TextUtf8, TextUtf8,
                                          t.out.data(), static_cast<int>(t.out.size()));
    // The buffer is emptied even when the write fails; the caller learns of the failure from the
    // result alone.
    t.out.clear();
    return result;
}
} // namespace

// Adds one table to the file, creating the file with the first. Returns 0 when there is nothing to
// write, -1 after an abort or a failed creation, and otherwise the result of the write.
int WriteXtabMLTable(HWND owner) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    if (vq->abortFlag != AbortNone)
        return -1;
    if (p->parts.empty())
        return 0;
    XmlTable t;
    t.part = &p->parts[0];
    PrintTablePart& part = *t.part;
    // Neither object is used by name below. Both live until the function returns, so a narrower
    // block would end them too early.
    const TableFileDestination destination;
    const XmlLabelControls controls;

    if (!p->tablesXml.IsOpen()) {
        char path[PathBufferSize];
        TablesXmlFileName(owner, TheGlobal->Rcp.outputBase, vq->oldNames, path, sizeof path);
        FileDelete(path);
        if (p->tablesXml.Create(vq, path, TextUtf8, FILE_SHARE_READ) != 0) {
            ++p->errors;
            // The flag makes every later call return at its first test, so a failed creation is
            // not tried again for each table.
            vq->abortFlag = AbortByError;
            return -1;
        }
        Prolog(t);
    }
    Line(t, "");
    Line(t, " <table>");
    const std::string id = Narrow(part.outputName, 20);
    Line(t, "  <t>" + XmlText(std::wstring(id.begin(), id.end()), 80) + "</t>");
    Controls(t);
    std::vector<EdgeRow> rows;
    RowEdge(t, rows);
    ColumnEdge(t);
    // A table declares at least one statistic; without any, its counts.
    bool any = false;
    for (bool f : t.flags)
        any = any || f;
    if (!any)
        t.flags[XtabPrc] = true;
    // Stands after the edges because the flags are complete only once RowEdge has seen every row.
    for (int k = 0; k < XtabStatisticCount; ++k) {
        if (!t.flags[k])
            continue;
        const XtabStatisticInfo& s = XtabStatistics[k];
        if (vq->xtabmlRounded)
            Line(t, std::string("<statistic type=\"") + s.name + "\"/>");
        else
            Line(t, std::string("<statistic type=\"") + s.name + "\" datatype=\"" + s.datatype +
                        "\"/>");
    }
    Data(t, rows);
    Line(t, " </table>");
    return Write(t);
}
