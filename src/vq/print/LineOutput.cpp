// The output line of Tables.txt and Contents.txt: placing line pieces,
// writing the line in the run's page style, empty lines, and the word wrap
// that cuts label texts into lines.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/EngineCatalogues.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/print/PrintRecord.h"

namespace {
constexpr wchar_t ZeroWidthSpace = 0x200B;

// Only Tables.txt is opened on demand, and its text is dropped if tablesState is still 0
// afterwards. Text for Contents.txt or Tables.csv is dropped unless that file is already open.
void WriteWide(COMPRI* p, const std::wstring& text) {
    vqvars* vq = TheEngine();
    if (p->destination == 1) {
        if (p->tablesState == 0)
            OpenTablesTxt(1);
        if (p->tablesState == 0)
            return;
        p->tablesTxt.Write(vq, p->tablesPath, TextUtf16, TextUtf8, text.data(),
                           static_cast<int>(text.size()));
    } else if (p->destination == 2) {
        if (p->contentsTxt.IsOpen())
            p->contentsTxt.Write(vq, "Contents.txt", TextUtf16, TextUtf8, text.data(),
                                 static_cast<int>(text.size()));
    } else if (p->tablesCsv.IsOpen()) {
        p->tablesCsv.Write(vq, "Tables.csv", TextUtf16, vq->textForm, text.data(),
                           static_cast<int>(text.size()));
    }
}

// PlaceLinePieces and FlushLine both take the width from here, so the columns one may fill are the
// columns the other trims, prints and clears.
int LineWidth(const PrintTablePart& part) {
    return part.lineWidth >= 20 ? part.lineWidth : 20;
}

int LeftMargin(const PrintTablePart& part) {
    const int margin = Set(part, SetfmtIBM);
    // A negative margin must become 0, because FlushLine casts it to size_t as a count of blanks.
    return margin > 0 ? margin : 0;
}

// The cut comes after the break character: a slash or comma stays at the end of the earlier line,
// while a blank there is stripped as trailing.
bool IsBreak(wchar_t c) {
    return c == L' ' || c == L'/' || c == L',';
}

// One wrap of text[1..L] (1-based) at width w with hanging indent h and a
// line limit; false when more lines were needed than the limit allows.
struct WrapResult {
    int count = 0;
    // Lines are stored last line first. Each end is the 1-based position just past the line, so a
    // line starts at end - length. "Total sales" at width 6 gives end 12, length 5 for "sales",
    // then end 6, length 5 for "Total".
    short end[WrapLineMax];
    short length[WrapLineMax];
    int longest = 0;
    bool changed = false;
};

// Cuts from the end of the text towards its start, so the short remainder falls on the first line.
// That line may use the full width; the others aim at width - hanging.
bool WrapOnce(const wchar_t* text, int length, int width, int hanging, int limit, bool oneBlank,
              WrapResult& r) {
    r = WrapResult{};
    auto at = [&](int i) { return text[i - 1]; };
    int start = 1;
    int skipped = 0;
    // With oneBlank a single leading blank is dropped and further ones stay as text; the trailing
    // blanks of each line are treated the same way below.
    while (start <= length && at(start) == L' ' && !(oneBlank && skipped == 1)) {
        ++start;
        ++skipped;
    }
    if (skipped > 0)
        r.changed = true;
    int end = length;
    for (;;) {
        int cut = 0;
        while (end >= start && at(end) == L' ' && !(oneBlank && cut == 1)) {
            --end;
            ++cut;
        }
        if (cut > 0)
            r.changed = true;
        if (end < start)
            break;
        // Tested before the arrays are written, so a limit of at most WrapLineMax keeps the index
        // inside them.
        if (r.count == limit)
            return false;
        int lineStart;
        if (end - start + 1 <= width) {
            lineStart = start;
        } else {
            const int room = width - hanging;
            if (room < 1) {
                lineStart = end;
            } else {
                int stop = end - room + 1;
                if (stop <= end && at(stop) == ZeroWidthSpace)
                    ++stop;
                lineStart = stop;
                bool broken = false;
                // The scan starts one position before the window, since a break character there
                // lets the whole window stand as a line. The first break found gives the longest
                // line that fits; without one the word is cut at stop.
                for (int k = stop - 1; k < end; ++k)
                    if (k >= start && IsBreak(at(k))) {
                        lineStart = k + 1;
                        r.changed = true;
                        broken = true;
                        break;
                    }
                // Under a hanging indent a word longer than the room is
                // broken at a break character up to the full width back
                // before it is cut.
                for (int k = stop - 2; !broken && k >= start && k > end - width; --k)
                    if (IsBreak(at(k))) {
                        lineStart = k + 1;
                        r.changed = true;
                        broken = true;
                    }
                // With a room of 1 and a zero-width space at end, stop has moved past end. Each
                // line must take at least one character, or end would not move back.
                if (lineStart > end)
                    lineStart = end;
            }
        }
        const int n = end - lineStart + 1;
        r.end[r.count] = static_cast<short>(end + 1);
        r.length[r.count] = static_cast<short>(n);
        ++r.count;
        if (n > r.longest)
            r.longest = n;
        if (lineStart == start)
            break;
        end = lineStart - 1;
    }
    // An empty or all-blank text still yields one line, of length 0.
    if (r.count == 0) {
        r.count = 1;
        r.end[0] = static_cast<short>(start);
        r.length[0] = 0;
    }
    return true;
}
} // namespace

void BlankLines(int count) {
    for (int i = 0; i < count; ++i)
        PutTablesLine();
}

// The line is counted even while measuring, when nothing is written, so the counters move as they
// would in a real run.
int PutTablesLine() {
    COMPRI* p = Compri();
    if (!p->measuring) {
        if (p->destination >= 3)
            WriteWide(p, L"\r\n");
        else
            WriteWide(p, p->pageStyle == 'F' ? L" \r\n" : L"\r\n");
    }
    if (p->destination == 1)
        ++p->pageLine;
    else if (p->destination == 2)
        ++p->contentsLines;
    return p->destination;
}

void FlushLine(PrintTablePart& part) {
    COMPRI* p = Compri();
    p->linePending = 0;
    const int w = LineWidth(part);
    // Trimming starts at column w + 1, where PlaceLinePieces puts a fill character. An underlined
    // blank is visible and stops the trim.
    int n = w + 1 <= LineColumns ? w + 1 : LineColumns;
    while (n > 0 && p->line[n] == L' ' && p->lineUnderline[n] == 0)
        --n;
    if (!p->measuring) {
        if (n == 0) {
            WriteWide(p, p->destination == 1 && p->pageStyle == 'F' ? L" \r\n" : L"\r\n");
        } else {
            std::wstring& text = p->lineText;
            std::wstring& under = p->lineUnder;
            text.assign(static_cast<size_t>(LeftMargin(part)), L' ');
            bool underlined = std::any_of(p->lineUnderline + 1, p->lineUnderline + n + 1,
                                          [](short u) { return u != 0; });
            if (!underlined) {
                // The usual line: its characters in runs between zero-width
                // spaces, which are left out.
                const wchar_t* at = p->line + 1;
                const wchar_t* const end = p->line + n + 1;
                for (;;) {
                    const wchar_t* stop = std::find(at, end, ZeroWidthSpace);
                    text.append(at, static_cast<size_t>(stop - at));
                    if (stop == end)
                        break;
                    at = stop + 1;
                }
                under.clear();
            } else {
                // An underline under a zero-width space is left out with it.
                under = text;
                underlined = false;
                int lastUnder = 0;
                for (int c = 1; c <= n; ++c) {
                    if (p->line[c] == ZeroWidthSpace)
                        continue;
                    text += p->line[c];
                    const bool u = p->lineUnderline[c] != 0;
                    under += u ? L'_' : L' ';
                    if (u) {
                        underlined = true;
                        lastUnder = static_cast<int>(under.size());
                    }
                }
                under.resize(static_cast<size_t>(lastUnder));
            }
            if (Set(part, SetfmtUPC) && !text.empty())
                CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
            std::wstring& out = p->lineOut;
            // Style S returns to the start of the same line and prints the underscores over it.
            // Style F reserves the first column for print control: a blank starts a new line, a
            // plus overprints the previous one. Other styles drop the underline.
            if (p->pageStyle == 'S') {
                out = text;
                if (underlined)
                    out.append(L"\r").append(under);
                out += L"\r\n";
            } else if (p->pageStyle == 'F') {
                out.assign(L" ").append(text).append(L"\r\n");
                if (underlined)
                    out.append(L"+").append(under).append(L"\r\n");
            } else {
                out.assign(text).append(L"\r\n");
            }
            WriteWide(p, out);
        }
    }
    // Columns between n and the line width need no clearing, as the trim found them blank and not
    // underlined.
    for (int c = 1; c <= n; ++c) {
        p->line[c] = L' ';
        p->lineUnderline[c] = 0;
    }
    if (w + 1 <= LineColumns) {
        p->line[w + 1] = L' ';
        p->lineUnderline[w + 1] = 0;
    }
    if (p->destination == 1) {
        ++p->pageLine;
        if (Set(part, SetfmtFSL) && part.markersPrinted)
            p->pageFootnote = 1;
    } else {
        ++p->contentsLines;
    }
}

// Pieces and columns count from 1. The last piece is left in the line without a flush, so more can
// be placed beside it before FlushLine writes it.
void PlaceLinePieces(PrintTablePart& part, int first, int count, int width, int column) {
    COMPRI* p = Compri();
    const int w = LineWidth(part);
    for (int k = 1; k <= count; ++k) {
        const int i = first + k - 1;
        if (i > p->pieceCount)
            break;
        const LinePiece& piece = p->pieces[i - 1];
        int indent = piece.indent < 0 ? 0 : piece.indent;
        int reserve = piece.reserve < 0 ? 0 : piece.reserve;
        if (indent > width)
            indent = width;
        if (reserve > width)
            reserve = width;
        // Text longer than the room loses its right end. With width 20, indent 2 and reserve 3 the
        // room is 15; five characters at column 1 start in column 3, centred in 8, right-aligned
        // in 13.
        const int room = width - reserve - indent;
        const int n = room < piece.length ? room : piece.length;
        if (n > 0) {
            int at = indent + column;
            if (piece.align == 2)
                at += (room - n) / 2;
            else if (piece.align == 3)
                at += room - n;
            for (int j = 0; j < n; ++j) {
                const int c = at + j;
                if (c < 1 || c > w + 1 || c > LineColumns)
                    continue;
                p->line[c] = p->text[piece.start - 1 + j];
                p->lineUnderline[c] = p->attributes[piece.start - 1 + j];
            }
        }
        if (piece.fill != 0 && w + 1 <= LineColumns)
            p->line[w + 1] = static_cast<wchar_t>(piece.fill);
        if (k < count) {
            if (piece.sameLine == 0)
                FlushLine(part);
            else
                p->linePending = 1;
        }
    }
}

// Must run before PlaceLinePieces, which sets alignment 0 at the left. Pieces with an alignment of
// their own keep it.
void CentreLinePieces() {
    COMPRI* p = Compri();
    for (int i = 0; i < p->pieceCount; ++i)
        if (p->pieces[i].align == 0)
            p->pieces[i].align = 2;
}

int WrapText(PrintTablePart& part, int length, int width, const wchar_t* text) {
    COMPRI* p = Compri();
    // One uncut line is the preset result, and it stands when the text is too long to wrap.
    p->wrapCount = 1;
    p->wrapEnd[0] = static_cast<short>(length + 1);
    p->wrapLength[0] = static_cast<short>(length);
    if (length > 2048) {
        CountTableMessage(part, EmTooMuchText, ">2048");
        return 0;
    }
    if (width < 1)
        width = 1;
    const int iro = Set(part, SetfmtIRO);
    // The indent must stay below the width so that WrapOnce has room for at least one character.
    const int hanging = p->rowLabelMode && iro > 0 && iro < width ? iro : 0;
    // A run of one repeated character is a rule rather than words: 40 dashes at width 12 become a
    // single line of 12.
    if (length > width && text[0] != L' ') {
        bool same = true;
        for (int i = 1; i < length && same; ++i)
            same = text[i] == text[0];
        if (same) {
            p->wrapEnd[0] = static_cast<short>(width + 1);
            p->wrapLength[0] = static_cast<short>(width);
            return 0;
        }
    }
    const bool oneBlank = Set(part, SetfmtPBL) != 0;
    WrapResult best;
    WrapOnce(text, length, width, hanging, WrapLineMax, oneBlank, best);
    const bool changed = best.changed;
    // When the first line of the text, stored last, fills at most half the width, narrower widths
    // are tried as long as the line count does not grow. At width 14 "One / of the old men" is
    // retried at 13 and 10 and ends as "One of the / old men".
    if (width >= 6 && best.count >= 2 && best.length[best.count - 1] * 2 <= width) {
        int tryWidth = best.longest - 1;
        const int limit = best.count;
        while (tryWidth > hanging + 1) {
            WrapResult attempt;
            if (!WrapOnce(text, length, tryWidth, hanging, limit, oneBlank, attempt))
                break;
            best = attempt;
            tryWidth = attempt.longest - 1;
        }
    }
    p->wrapCount = static_cast<short>(best.count);
    for (int i = 0; i < best.count; ++i) {
        p->wrapEnd[i] = best.end[i];
        p->wrapLength[i] = best.length[i];
    }
    return changed || best.count > 1 ? 1 : 0;
}
