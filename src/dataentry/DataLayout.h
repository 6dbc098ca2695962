// The data window's geometry as plain arithmetic: where the status rows and
// every control go, from the fonts' text metrics, the system's metrics, the
// client size and the view options.  DataWindowControls.cpp applies the
// results to the windows; tests check them without a window.
#pragma once

struct LayoutBox {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool Shown = false;
};

// What the status rows need.
struct StatusMetrics {
    int ClientWidth = 0, ClientHeight = 0;
    int InfoHeight = 0, InfoLeading = 0, InfoAverage = 0; // information font
    int BorderX = 0, BorderY = 0;                         // SM_CXBORDER, SM_CYBORDER
    bool DataFileOpen = false;
    // The width that the widest text of each of the first three columns
    // needs (0: none); a column is never narrower than its text.
    int TextWidths[3] = {0, 0, 0};
};

// The twelve panes in the record's order: bottom row, middle row, top row,
// each left to right.
struct StatusLayout {
    LayoutBox Panes[12];
    int Height = 0; // what the rows take from the client area's bottom
};

StatusLayout ComputeStatusLayout(const StatusMetrics& m);
// A pane n characters wide: B = n x a + 4 + 2 x border, widened to B + (B mod 40) - 4.
int StatusPaneWidth(int characters, int average, int borderX);

struct WindowMetrics {
    int ClientWidth = 0, ClientHeight = 0;
    int ToolbarHeight = 0; // 0 when the toolbar is hidden
    int StatusHeight = 0;
    int QuestionHeight = 0, QuestionLeading = 0, QuestionAverage = 0;
    int ResponseHeight = 0, ResponseLeading = 0;
    int InfoHeight = 0, InfoLeading = 0, InfoAverage = 0, InfoMaximum = 0;
    int FrameX = 0, FrameY = 0, ScrollWidth = 0;
    bool EntriesList = true, ButtonColumn = true, History = true;
    bool DiallerButtons = false;
    bool CallInProgress = false; // the dialler link's call flag shows the list too
};

struct WindowLayout {
    int Top = 0;                           // y0
    int ButtonHeight = 0, ButtonWidth = 0; // bh, bw
    int LineHeight = 0;                    // e
    int ListWidth = 0;                     // lw
    int MainLeft = 0, MainWidth = 0;       // x and M
    int ResponseWidth = 0;                 // R
    int QuestionBox = 0, Half = 0;         // Q and half
    int ResponseTop = 0, ResponseArea = 0; // P and RH
    LayoutBox EntriesList, MoveUp, MoveDown, MultiFlag, MoveLast, Empty, HangUp, Redial;
    LayoutBox Puncher, Question, ResponseList, ResponseEdit, VerbatimEdit, History;
};

WindowLayout ComputeWindowLayout(const WindowMetrics& m);

// The number pad's twelve buttons ("0"-"9", ".", "Clear") from the origin (x, P).
struct NumberPadLayout {
    LayoutBox Digits[10];
    LayoutBox Dot, Clear;
};
NumberPadLayout ComputeNumberPad(int x, int top, bool real);

// "Home", "Pg Up", "Pg Dn", "End" right-aligned under the response list.
struct PageButtonsLayout {
    LayoutBox Home, PageUp, PageDown, End;
};
PageButtonsLayout ComputePageButtons(const WindowLayout& layout, int scrollWidth, int frameX);
