/*
 * Turns font metrics, system metrics and the client size into pixel boxes for the status rows and
 * the controls, without touching a window. ComputeStatusLayout stacks its rows upwards from the
 * bottom edge and returns the height they take, which ComputeWindowLayout needs as its
 * StatusHeight to keep the controls above them. ComputePageButtons works from a finished window
 * layout, while ComputeNumberPad needs only an origin. No function keeps state, so equal input
 * gives equal boxes.
 */
#include "dataentry/DataLayout.h"

#include <algorithm>

namespace {
constexpr int GapX = 4;
constexpr int GapY = 2;
constexpr int Margin = 6;

// Boxes built here are shown unless told otherwise, whereas a default LayoutBox is hidden and has
// no size.
LayoutBox Box(int x, int y, int width, int height, bool shown = true) {
    LayoutBox box;
    box.X = x;
    box.Y = y;
    box.Width = width;
    box.Height = height;
    box.Shown = shown;
    return box;
}
} // namespace

int StatusPaneWidth(int characters, int average, int borderX) {
    // The remainder is added, not rounded away, so the width jumps: 17 characters of 6 pixels with
    // a border of 1 give B = 108 and a width of 132, but B = 159 gives 194 and B = 160 only 156.
    const int b = characters * average + 4 + 2 * borderX;
    return b + (b % 40) - 4;
}

StatusLayout ComputeStatusLayout(const StatusMetrics& m) {
    StatusLayout out;
    const int h = m.InfoHeight + m.InfoLeading + 2 * m.BorderY;
    int widths[4];
    int xs[4];
    widths[0] = StatusPaneWidth(25, m.InfoAverage, m.BorderX);
    widths[1] = StatusPaneWidth(17, m.InfoAverage, m.BorderX);
    widths[2] = widths[1];
    for (int i = 0; i < 3; ++i)
        widths[i] = std::max(widths[i], m.TextWidths[i]);
    xs[0] = Margin;
    for (int i = 1; i < 4; ++i)
        xs[i] = xs[i - 1] + widths[i - 1] + GapX;
    // The last column takes what the first three leave, and shrinks to 0 in a narrow window
    // instead of going negative.
    widths[3] = std::max(0, m.ClientWidth - Margin - xs[3]);

    auto row = [&](int first, int y, bool shown) {
        for (int i = 0; i < 4; ++i)
            out.Panes[first + i] = Box(xs[i], y, widths[i], h, shown);
    };
    int y = m.ClientHeight - h - GapY;
    row(0, y, true);
    y -= GapY;
    if (m.DataFileOpen) {
        row(4, y - h, true);
        y -= h + GapY;
    } else {
        // The hidden row leaves y alone, so the top row lands on the same place and no gap stays
        // open.
        row(4, y - h, false);
    }
    row(8, y - h, true);
    // Counts the gap above the top row too: a client height of 400 with rows of 20 puts the top
    // row at 334 and gives 68, or 356 and 46 without a data file.
    out.Height = m.ClientHeight + GapY - (y - h);
    return out;
}

WindowLayout ComputeWindowLayout(const WindowMetrics& m) {
    WindowLayout out;
    const int T = m.ToolbarHeight;
    const int W = m.ClientWidth;
    const int H = m.ClientHeight;
    const int S = m.StatusHeight;
    out.Top = T + GapX;
    const int y0 = out.Top;
    const int bh = m.InfoHeight + m.InfoLeading + 2 * m.FrameY;
    const int bw = 2 * m.FrameX + 6 * m.InfoAverage;
    const int e = m.ResponseHeight + m.ResponseLeading + 2 * m.FrameY;
    const int lw = 2 * m.FrameX + 5 * m.InfoMaximum + 5 * m.InfoAverage + m.ScrollWidth;
    out.ButtonHeight = bh;
    out.ButtonWidth = bw;
    out.LineHeight = e;
    out.ListWidth = lw;

    int x = Margin;
    if (m.EntriesList)
        x = Margin + lw + GapX;
    if (m.ButtonColumn)
        x += bw + GapX;
    const int M = W - x - Margin;
    const int R = m.History ? M * 3 / 4 : M;
    out.MainLeft = x;
    out.MainWidth = M;
    out.ResponseWidth = R;

    // The question box has room for 500 characters of the question font,
    // within half the free height; a minimised window (width 0) still
    // counts one character per line.
    int c = m.QuestionAverage > 0 ? (M - 2 * m.FrameX) / m.QuestionAverage : 1;
    if (c < 1)
        c = 1;
    // Rounds up: 100 characters a line need 5 lines, 99 need 6.
    const int lines = (c + 499) / c;
    int q = 2 * m.FrameY + lines * (m.QuestionHeight + m.QuestionLeading);
    const int A = H - S - T - GapX;
    q = std::min(q, A / 2);
    // Comes after the half-height limit, so room for four information lines wins in a low window.
    q = std::max(q, 2 + 4 * (m.InfoHeight + m.InfoLeading) + 4 * m.FrameY);
    // The two move buttons and the 2-pixel gap between them must fill the question box exactly, so
    // Q is made even: q = 101 gives half = 50 and Q = 102.
    const int half = (q - 1) / 2;
    const int Q = 2 + 2 * half;
    out.Half = half;
    out.QuestionBox = Q;

    const int P = y0 + 2 * half + 6 + e;
    // Holds back one button row below the response area, and two more for the dialler buttons, so
    // that the lowest button ends exactly at H - S.
    int RH = H - S - bh - GapY - P;
    if (m.DiallerButtons)
        RH -= 2 * (bh + GapY);
    out.ResponseTop = P;
    out.ResponseArea = RH;

    const bool listShown = m.EntriesList || m.CallInProgress;
    out.EntriesList = Box(Margin, y0, lw, A, listShown);
    int rx = listShown ? Margin + lw + GapX : Margin;

    if (m.ButtonColumn) {
        out.MoveUp = Box(rx, y0, bw, half);
        out.MoveDown = Box(rx, y0 + GapY + half, bw, half);
        out.MultiFlag = Box(rx, y0 + Q + GapY, bw, e);
        out.MoveLast = Box(rx, P, bw, RH);
        out.Empty = Box(rx, P + RH + GapY, bw, bh);
        out.HangUp = Box(rx, P + RH + 4 + bh, bw, bh, m.DiallerButtons);
        out.Redial = Box(rx, P + RH + 6 + 2 * bh, bw, bh, m.DiallerButtons);
        rx += bw + GapX;
        out.Puncher = Box(rx, y0 + Q + GapY, M, e);
    } else {
        out.MoveUp.Shown = out.MoveDown.Shown = out.MoveLast.Shown = out.Empty.Shown = false;
        out.HangUp.Shown = out.Redial.Shown = false;
        // Without the column the flag box stands left of the puncher line, which gives up bw +
        // GapX for it.
        out.MultiFlag = Box(rx, y0 + Q + GapY, bw, e);
        out.Puncher = Box(rx + bw + GapX, y0 + Q + GapY, M - bw - GapX, e);
    }
    out.Question = Box(rx, y0, M, Q);
    out.ResponseList = Box(rx, P, R, RH);
    out.ResponseEdit = Box(rx, P, R, e);
    out.VerbatimEdit = Box(rx, P, R, RH);
    out.History = Box(rx + R + GapX, P, M - R - GapX, RH, m.History);
    return out;
}

NumberPadLayout ComputeNumberPad(int x, int top, bool real) {
    NumberPadLayout pad;
    constexpr int Size = 25;
    // Rows from the top: 7 8 9, 4 5 6, 1 2 3 on a 30-pixel pitch.
    for (int digit = 1; digit <= 9; ++digit) {
        const int row = 2 - (digit - 1) / 3;
        const int column = (digit - 1) % 3;
        pad.Digits[digit] = Box(x + 40 + 30 * column, top + 40 + 30 * row, Size, Size);
    }
    // Wide keys span the 30-pixel pitch: 30 + 25 = 55 covers two columns, 60 + 25 = 85 all three.
    pad.Digits[0] = Box(x + 40, top + 130, 55, Size);
    pad.Dot = Box(x + 100, top + 130, Size, Size, real);
    pad.Clear = Box(x + 40, top + 160, 85, Size);
    return pad;
}

PageButtonsLayout ComputePageButtons(const WindowLayout& layout, int scrollWidth, int frameX) {
    PageButtonsLayout out;
    const int y = layout.ResponseTop + layout.ResponseArea + GapY;
    const int bw = layout.ButtonWidth;
    const int bh = layout.ButtonHeight;
    // Placed from the right: End stops short of the list's scroll bar and frame, and the other
    // three step left from it.
    const int end = layout.ResponseList.X + layout.ResponseWidth - scrollWidth - 2 * frameX - bw;
    out.End = Box(end, y, bw, bh);
    out.PageDown = Box(end - (bw + GapX), y, bw, bh);
    out.PageUp = Box(end - 2 * (bw + GapX), y, bw, bh);
    out.Home = Box(end - 3 * (bw + GapX), y, bw, bh);
    return out;
}
