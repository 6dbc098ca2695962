// The data window's geometry, worked out by hand for one set of metrics,
// and the option combinations that move whole areas.
#include <gtest/gtest.h>

#include "dataentry/DataLayout.h"

namespace {
// Returns a fresh copy, so a test can change one field and keep the rest. The panel flags stay at
// their defaults, and the first test relies on those to show the list, the button column and the
// history.
WindowMetrics Metrics() {
    WindowMetrics m;
    m.ClientWidth = 800;
    m.ClientHeight = 600;
    m.ToolbarHeight = 26;
    m.StatusHeight = 60;
    m.QuestionHeight = 16;
    m.QuestionAverage = 7;
    m.ResponseHeight = 15;
    m.InfoHeight = 13;
    m.InfoAverage = 6;
    m.InfoMaximum = 12;
    m.FrameX = 4;
    m.FrameY = 4;
    m.ScrollWidth = 17;
    return m;
}

// Compares the four numbers and not Shown, so visibility needs its own check. EXPECT rather than
// ASSERT lets a wrong box report all its bad sides in one run.
void ExpectBox(const LayoutBox& box, int x, int y, int width, int height) {
    EXPECT_EQ(box.X, x);
    EXPECT_EQ(box.Y, y);
    EXPECT_EQ(box.Width, width);
    EXPECT_EQ(box.Height, height);
}
} // namespace

TEST(DataLayout, AllPanelsShown) {
    const WindowLayout l = ComputeWindowLayout(Metrics());
    // bh 21, bw 44, e 23, lw 115; x 173, M 621, R 465; 87 characters a line
    // give 6 lines, q 104, half 51; P = 30 + 102 + 6 + 23.
    EXPECT_EQ(l.ButtonHeight, 21);
    EXPECT_EQ(l.ButtonWidth, 44);
    EXPECT_EQ(l.LineHeight, 23);
    // The columns add up from the left: 6 + 115 + 4 + 44 + 4 = 173, which leaves 800 - 6 - 173 =
    // 621. Three quarters of that, cut to a whole number, is 465.
    EXPECT_EQ(l.MainLeft, 173);
    EXPECT_EQ(l.MainWidth, 621);
    EXPECT_EQ(l.ResponseWidth, 465);
    EXPECT_EQ(l.QuestionBox, 104);
    EXPECT_EQ(l.ResponseTop, 161);
    EXPECT_EQ(l.ResponseArea, 356);
    // The list and the Empty button both end at 540, the client height less the status height: 30
    // + 510 and 519 + 21.
    ExpectBox(l.EntriesList, 6, 30, 115, 510);
    ExpectBox(l.MoveUp, 125, 30, 44, 51);
    ExpectBox(l.MoveDown, 125, 83, 44, 51);
    ExpectBox(l.MultiFlag, 125, 136, 44, 23);
    ExpectBox(l.MoveLast, 125, 161, 44, 356);
    ExpectBox(l.Empty, 125, 519, 44, 21);
    ExpectBox(l.Puncher, 173, 136, 621, 23);
    ExpectBox(l.Question, 173, 30, 621, 104);
    ExpectBox(l.ResponseList, 173, 161, 465, 356);
    ExpectBox(l.ResponseEdit, 173, 161, 465, 23);
    // The history takes what the responses leave, from 173 + 465 + 4 = 642 to the right margin at
    // 794.
    ExpectBox(l.History, 642, 161, 152, 356);
    EXPECT_TRUE(l.History.Shown);
    EXPECT_FALSE(l.HangUp.Shown);
}

TEST(DataLayout, PanelsOffGiveTheWholeWidth) {
    WindowMetrics m = Metrics();
    m.EntriesList = m.ButtonColumn = m.History = false;
    const WindowLayout l = ComputeWindowLayout(m);
    EXPECT_EQ(l.MainLeft, 6);
    EXPECT_EQ(l.MainWidth, 788);
    EXPECT_EQ(l.ResponseWidth, 788);
    EXPECT_EQ(l.ResponseList.X, 6);
    EXPECT_EQ(l.ResponseList.Width, 788);
    EXPECT_FALSE(l.EntriesList.Shown);
    EXPECT_FALSE(l.MoveUp.Shown);
    EXPECT_FALSE(l.History.Shown);
    // Without the column the multi-flag pane leads and the puncher line follows it.
    // 111 characters a line give 5 lines: the box is 88 high.
    ExpectBox(l.MultiFlag, 6, 120, 44, 23);
    // The puncher line starts at 6 + 44 + 4 = 54 and runs to 794, on the same row as the pane
    // before it: 30 + 88 + 2 = 120.
    ExpectBox(l.Puncher, 54, 120, 740, 23);
}

TEST(DataLayout, CallFlagShowsTheListAndDiallerButtonsTakeRoom) {
    WindowMetrics m = Metrics();
    m.EntriesList = false;
    m.CallInProgress = true;
    // Both layouts share the other metrics, so the lost height comes from the dialler buttons
    // alone.
    const WindowLayout without = ComputeWindowLayout(m);
    m.DiallerButtons = true;
    const WindowLayout l = ComputeWindowLayout(m);
    EXPECT_TRUE(l.EntriesList.Shown);
    EXPECT_EQ(l.ResponseArea, without.ResponseArea - 2 * (21 + 2));
    EXPECT_TRUE(l.HangUp.Shown);
    // Button rows are 21 high with a gap of 2 before each, so the second row starts 25 below the
    // responses and the third 48 below.
    EXPECT_EQ(l.HangUp.Y, l.ResponseTop + l.ResponseArea + 4 + 21);
    EXPECT_EQ(l.Redial.Y, l.ResponseTop + l.ResponseArea + 6 + 42);
}

TEST(DataLayout, QuestionBoxStaysWithinItsBounds) {
    WindowMetrics m = Metrics();
    // A minimised window: no width at all still gives a layout.
    m.ClientWidth = 0;
    m.ClientHeight = 0;
    const WindowLayout tiny = ComputeWindowLayout(m);
    // In whole numbers 69 / 2 is 34, so the box is 2 + 68 = 70.
    EXPECT_EQ(tiny.QuestionBox, 2 + 2 * ((2 + 4 * 13 + 16 - 1) / 2));
    // A narrow but tall window: at most half the free height.
    m = Metrics();
    m.ClientWidth = 300;
    m.ClientHeight = 400;
    const WindowLayout narrow = ComputeWindowLayout(m);
    // Of 310 free, half is 155; 154 / 2 = 77 makes the box 156.
    EXPECT_EQ(narrow.QuestionBox, 2 + 2 * (((400 - 60 - 26 - 4) / 2 - 1) / 2));
}

TEST(DataLayout, StatusRows) {
    StatusMetrics m;
    m.ClientWidth = 800;
    m.ClientHeight = 600;
    m.InfoHeight = 13;
    m.InfoAverage = 6;
    m.BorderX = m.BorderY = 1;
    m.DataFileOpen = true;
    StatusLayout open = ComputeStatusLayout(m);
    // Widths 188, 132, 132 and the rest; rows 15 high.
    ExpectBox(open.Panes[0], 6, 583, 188, 15);
    ExpectBox(open.Panes[1], 198, 583, 132, 15);
    ExpectBox(open.Panes[3], 470, 583, 324, 15);
    // Each row lies 15 + 2 above the one below it: 583, 566, 549.
    ExpectBox(open.Panes[4], 6, 566, 188, 15);
    ExpectBox(open.Panes[8], 6, 549, 188, 15);
    EXPECT_TRUE(open.Panes[4].Shown);
    EXPECT_EQ(open.Height, 53);

    m.DataFileOpen = false;
    StatusLayout closed = ComputeStatusLayout(m);
    EXPECT_FALSE(closed.Panes[4].Shown);
    // With no file open the middle row goes and pane 8 drops to where pane 4 stood, so the height
    // is 17 less.
    EXPECT_EQ(closed.Panes[8].Y, 566);
    EXPECT_EQ(closed.Height, 36);
}

TEST(DataLayout, NumberPadAndPageButtons) {
    for (bool real : {false, true}) {
        const NumberPadLayout pad = ComputeNumberPad(100, 200, real);
        ExpectBox(pad.Digits[7], 140, 240, 25, 25);
        // Keys repeat every 30, 25 plus a gap of 5, so 3 is two columns right of 7 and two rows
        // down. Wide keys take in the gaps: 55 is two keys, 85 is three.
        ExpectBox(pad.Digits[3], 200, 300, 25, 25);
        ExpectBox(pad.Digits[0], 140, 330, 55, 25);
        ExpectBox(pad.Clear, 140, 360, 85, 25);
        EXPECT_EQ(pad.Dot.Shown, real) << "the point is for real numbers only";
    }
    const WindowLayout l = ComputeWindowLayout(Metrics());
    const PageButtonsLayout pages = ComputePageButtons(l, 17, 4);
    EXPECT_EQ(pages.End.X, 173 + 465 - 17 - 8 - 44);
    // Buttons repeat every 44 + 4, so three steps leave room for two more between Home and End.
    EXPECT_EQ(pages.Home.X, pages.End.X - 3 * 48);
    EXPECT_EQ(pages.End.Y, 161 + 356 + 2);
}
