// Tables on the fixed-width pages of Tables.txt: page head, titles, column
// headings, base rows and rows, footnotes and job footer, page breaks,
// column sections of wide tables and the trial layout that keeps a table on
// the current page.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/EngineCatalogues.h"
#include "core/Messages.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/print/PrintRecord.h"

namespace {
int Width(const PrintTablePart& part) {
    return part.lineWidth >= 20 ? part.lineWidth : 20;
}

// Builds special text n (with an appended text of the table) for a width.
void BuildSpecial(PrintTablePart& part, int n, int width, int appended = 0) {
    COMPRI* p = Compri();
    p->availableWidth = width;
    p->continuationIndent = 0;
    GetLabelText(part, n);
    if (appended != 0)
        AppendLabelText(part, part.entry.labelBase + appended);
}

void PlaceAll(PrintTablePart& part, int width, int column, bool centre) {
    COMPRI* p = Compri();
    if (p->pieceCount == 0)
        return;
    if (centre)
        CentreLinePieces();
    PlaceLinePieces(part, 1, 99, width, column);
}

int CountLines(PrintTablePart& part, int n, int width, int appended = 0) {
    BuildSpecial(part, n, width, appended);
    return Compri()->pieceCount;
}

void PageControl(COMPRI* p) {
    if (p->measuring)
        return;
    if (p->tablesState == 0)
        OpenTablesTxt(1);
    if (p->pageStarted && p->tablesState != 0) {
        const wchar_t* control = p->pageStyle == 'S'   ? L"\f\r\n"
                                 : p->pageStyle == 'F' ? L"1\r\n"
                                                       : L"";
        if (control[0] != 0)
            p->tablesTxt.Write(TheEngine(), p->tablesPath, TextUtf16, TextUtf8, control,
                               static_cast<int>(std::wcslen(control)));
    }
    p->pageStarted = 1;
}

void PageHead(PrintTablePart& part) {
    COMPRI* p = Compri();
    const int w = Width(part);
    PageControl(p);
    p->pageLine = 0;
    BlankLines(Set(part, SetfmtLBJ));
    if (Set(part, SetfmtDAT)) {
        BuildSpecial(part, 32, w);
        PlaceAll(part, w, 1, false);
    }
    if (Set(part, SetfmtPGN)) {
        BuildSpecial(part, 30, w);
        PlaceAll(part, w, 1, false);
    }
    const int ibj = Set(part, SetfmtIBJ);
    const int width = w - Set(part, SetfmtIAJ) - ibj;
    BuildSpecial(part, 20, width);
    PlaceAll(part, width, ibj + 1, Set(part, SetfmtCNT) != 0);
}

void TitleBlock(PrintTablePart& part) {
    const int ibh = Set(part, SetfmtIBH);
    const int width = Width(part) - ibh;
    const bool centre = Set(part, SetfmtCNT) != 0;
    if (Set(part, SetfmtTID)) {
        BuildSpecial(part, 31, width);
        PlaceAll(part, width, ibh + 1, centre);
    }
    BuildSpecial(part, 22, width, part.entry.texts[6]);
    PlaceAll(part, width, ibh + 1, centre);
    if (Set(part, SetfmtPVT)) {
        BuildSpecial(part, 23, width, part.entry.texts[2]);
        PlaceAll(part, width, ibh + 1, centre);
    }
    if (Set(part, SetfmtPHT)) {
        BuildSpecial(part, 24, width, part.entry.texts[3]);
        PlaceAll(part, width, ibh + 1, centre);
    }
    if (Set(part, SetfmtPBT)) {
        COMPRI* p = Compri();
        p->marginsLocked = Set(part, SetfmtIMB);
        BuildSpecial(part, 25, width, BaseTitleText(part));
        p->marginsLocked = 0;
        PlaceAll(part, width, ibh + 1, centre);
    }
}

void FooterSize(PrintTablePart& part) {
    COMPRI* p = Compri();
    const int w = Width(part);
    const int ibf = Set(part, SetfmtIBF);
    const int saved = p->measuring;
    p->measuring = 1;
    int footnotes = 0;
    if (Set(part, SetfmtFSL))
        footnotes += CountLines(part, 49, w - ibf);
    const SetfmtRow symbols[3] = {SetfmtFUV, SetfmtFAZ, SetfmtFNZ};
    for (int i = 0; i < 3; ++i)
        if (Set(part, symbols[i]))
            footnotes += CountLines(part, 27 + i, w - p->stubWidth);
    if (part.entry.texts[5] != 0)
        footnotes += CountLines(part, 26, w - ibf, part.entry.texts[5]);
    int footer = CountLines(part, 21, w - ibf);
    if (footer == 1) {
        const LinePiece& piece = p->pieces[0];
        if (piece.length == 0 || (piece.length == 1 && p->text[piece.start - 1] == L' '))
            footer = 0;
    }
    p->measuring = saved;
    p->footerLines = footer;
    p->lastBodyLine = p->pageLength - footer - footnotes -
                      (footer > 0 || footnotes > 0 ? Set(part, SetfmtLBF) : 0);
    if (p->pageLength < 10)
        p->lastBodyLine = 32000;
}

// Starts a new page of the table (continuing: the page continues a part).
void StartPage(PrintTablePart& part, bool continuing) {
    COMPRI* p = Compri();
    if (p->pageOpen && p->pagesWritten > 0 && p->pageLine < p->pageLength)
        NewTablePage(p->pagePart, 0);
    ++p->pagesWritten;
    ++p->pageNumber;
    char status[32];
    std::snprintf(status, sizeof status, "Page %d", p->pagesWritten);
    RunStatus(TheEngine() != nullptr ? TheEngine()->ownerWindow : nullptr, 2, status);
    p->sectionLetter = p->sectionNumber;
    p->pageFootnote = p->undefinedUsed = p->zeroUsed = p->nearlyZeroUsed = 0;
    p->continuation = continuing || p->sectionNumber != 0;
    if (!p->continuation)
        p->pageInTable = 0;
    ++p->pageInTable;
    PageHead(part);
    TitleBlock(part);
    p->pageOpen = 1;
    p->pagePart = part;
    std::vector<unsigned char>().swap(p->pagePart.cells);
    p->pageParted = 1;
}

void Headings(PrintTablePart& part) {
    COMPRI* p = Compri();
    const int stub = p->stubWidth;
    BlankLines(Set(part, SetfmtLBH));
    for (size_t i = 0; i < p->headingLines.size(); ++i) {
        const std::wstring& text = p->headingLines[i];
        for (size_t k = 0; k < text.size(); ++k) {
            const int column = stub + 1 + static_cast<int>(k);
            if (column > LineColumns)
                break;
            p->line[column] = text[k];
            p->lineUnderline[column] = p->headingUnderline[i][k];
        }
        FlushLine(part);
    }
    if (Set(part, SetfmtUCL))
        RuleLine(part);
    if (Set(part, SetfmtMCF) != 0)
        SmallBaseLine(part);
    BlankLines(Set(part, SetfmtLAH));
}

void PercentDescriptions(PrintTablePart& part) {
    const int w = Width(part);
    if (!Set(part, SetfmtTPC) || part.entry.type == 2)
        return;
    if (Set(part, SetfmtPUC)) {
        BuildSpecial(part, 33, w);
        PlaceAll(part, w, 1, false);
    }
    if (Set(part, SetfmtPEC)) {
        Compri()->availableWidth = w;
        OnePieceText(L"Effective sample size");
        PlaceAll(part, w, 1, false);
    }
    if (Set(part, SetfmtPRC) || Set(part, SetfmtFTC)) {
        BuildSpecial(part, 3, w);
        PlaceAll(part, w, 1, false);
    }
    const SetfmtRow kinds[4] = {SetfmtRTV, SetfmtRTH, SetfmtRTT, SetfmtRTI};
    for (int i = 0; i < 4; ++i)
        if (Set(part, kinds[i])) {
            BuildSpecial(part, 4 + i, w);
            PlaceAll(part, w, 1, false);
        }
}

// The base rows of every row group, at the top or (TTB) at the bottom.
int BaseRows(PrintTablePart& part, int mode) {
    COMPRI* p = Compri();
    for (int i = 0; i < p->partCount; ++i) {
        PrintTablePart& rows = p->parts[static_cast<size_t>(i)];
        if (rows.rowLabelPart != i || rows.firstRow < 0)
            continue;
        p->rowLabel = rows.firstRow - 1;
        const int result = PrintTableRow(rows, part, mode, 0);
        if (result == 1)
            return 1;
    }
    return 0;
}

// The rows remembered for repetition on the following pages ("<O" 1 to 5),
// one per number, in number order.
int OverflowRows(PrintTablePart& part) {
    COMPRI* p = Compri();
    const int saved = p->rowLabel;
    for (int n = 0; n < 5; ++n) {
        const int index = p->overflowRows[n][0] - 1;
        if (index < 0)
            continue;
        p->rowLabel = index - 1;
        p->overflowRepeat = 1;
        const int result =
            PrintTableRow(p->parts[static_cast<size_t>(p->overflowRows[n][1])], part, 3, 0);
        p->overflowRepeat = 0;
        if (result == 1) {
            p->rowLabel = saved;
            return 1;
        }
    }
    p->rowLabel = saved;
    return 0;
}

// The top of a page of the table after its titles: headings and base rows.
// A later column section that goes on below the one before it (below) has
// neither titles nor percentage descriptions.
int PageTop(PrintTablePart& part, bool firstPage, bool below = false) {
    COMPRI* p = Compri();
    if (firstPage) {
        p->stubWidth = Set(part, SetfmtRLW);
        if (Set(part, SetfmtTOC) && p->sectionNumber == 0 && !p->measuring)
            WriteContents(part, 1);
        if (!below)
            PercentDescriptions(part);
        // One Index.txt line a table, after the titles of its first page.
        if (p->indexWanted && !p->measuring && p->sectionNumber == 0)
            WriteIndexLine(part);
    }
    Headings(part);
    if (part.entry.type == 2)
        return 0;
    if (!Set(part, SetfmtTTB)) {
        // On following pages only the base rows ONO (weighted) and UNO
        // (unweighted) ask for come again.
        const bool weighted = Set(part, SetfmtONO) && Set(part, SetfmtPTR);
        const bool unweighted = Set(part, SetfmtUNO) && part.printUnweightedRow;
        if (!firstPage && !weighted && !unweighted)
            return OverflowRows(part);
        p->continuationBaseRows = !firstPage;
        const int result = BaseRows(part, 1);
        p->continuationBaseRows = 0;
        if (result == 1)
            return 1;
        BlankLines(Set(part, SetfmtLAB));
        if (Set(part, SetfmtUCB))
            RuleLine(part);
        if (Set(part, SetfmtPCB)) {
            PutTablesLine();
            for (const COMPRI::PrintedColumn& c : p->printed) {
                const int column = p->stubWidth + c.end;
                if (column >= 1 && column <= LineColumns)
                    p->line[column] = L'%';
            }
            FlushLine(part);
        }
        if (!firstPage)
            return OverflowRows(part);
    }
    return 0;
}

using StatisticsWriter = int (*)(PrintTablePart&, PrintTablePart&, int*);

// Runs a writer of statistics rows, on new pages as it needs them: 0, or 1
// when a trial finds no room.
int StatisticsOnPages(PrintTablePart& rows, PrintTablePart& part, bool trial,
                      StatisticsWriter writer) {
    COMPRI* p = Compri();
    int resume = 0;
    bool freshPage = false;
    for (;;) {
        const int before = resume;
        const int result = writer(rows, part, &resume);
        if (result == 0 || trial) {
            p->statisticsGroupsOff = 0;
            return result == 0 ? 0 : 1;
        }
        if (freshPage && resume == before) {
            // Not even a fresh page has room: a group of rows that must
            // share a page is let break across pages, and only a row
            // taller than a page ends the table's statistics.
            if (!p->statisticsGroupsOff) {
                p->statisticsGroupsOff = 1;
                continue;
            }
            p->statisticsGroupsOff = 0;
            CountTableMessage(part, EmTooManyLinesText, "overflow");
            p->pendingStatisticsLabel = 0;
            return 0;
        }
        p->statisticsGroupsOff = 0;
        StartPage(part, true);
        PageTop(part, false);
        freshPage = true;
    }
}

// The closing statistics rows and the statistics block of one row group.
int GroupEndStatistics(PrintTablePart& rows, PrintTablePart& part, bool trial) {
    if (!rows.statistics || SkippedBlankPart(rows))
        return 0;
    if (StatisticsOnPages(rows, part, trial, PrintClosingRows) == 1)
        return 1;
    if (!rows.statisticsDone && StatisticsOnPages(rows, part, trial, PrintStatisticsBlock) == 1)
        return 1;
    return 0;
}

// The end statistics of the row groups that did not have them below their
// rows: those from the last printed group on, and any without rows.
int TableEndStatistics(PrintTablePart& part, bool trial, int lastGroup) {
    COMPRI* p = Compri();
    for (int i = 0; i < p->partCount; ++i) {
        PrintTablePart& rows = p->parts[static_cast<size_t>(i)];
        if (rows.rowLabelPart != i || (i < lastGroup && rows.firstRow >= 0))
            continue;
        if (GroupEndStatistics(rows, part, trial) == 1)
            return 1;
    }
    return 0;
}

// The last row group whose rows are printed: its end statistics wait for
// the table's end (after TTB's total rows); those of the groups above it
// follow their own rows, as a joined part's mean belongs under its part.
int LastPrintedGroup() {
    COMPRI* p = Compri();
    int last = -1;
    for (int i = 0; i < p->partCount; ++i) {
        const PrintTablePart& rows = p->parts[static_cast<size_t>(i)];
        if (rows.rowLabelPart == i && rows.firstRow >= 0 && !SkippedBlankPart(rows))
            last = i;
    }
    return last;
}

// Lays out one column section of the table: 0 done, 1 it did not fit (in a
// trial), 5 a trial whose first row fitted (6 in the trial of a later
// section), -1 the run was stopped.
int LayOutSection(int linesBetween, bool newPage) {
    COMPRI* p = Compri();
    PrintTablePart& part = p->parts[0];
    const bool trial = linesBetween != 0;
    BuildColumnHeadings(part);
    if (p->noColumnRoom) {
        // Not a figure could be shown beside the row labels: the table is
        // not printed, and the run log says why.
        if (!trial)
            CountTableMessage(part, EmTooWide, "RLW");
        return 0;
    }
    if (newPage) {
        StartPage(part, false);
    } else if (p->sectionNumber == 0) {
        // The table goes on below the previous one: its titles, no page head.
        if (!trial) {
            p->continuation = 0;
            p->pageInTable = 1;
        }
        TitleBlock(part);
        if (!trial) {
            p->pagePart = part;
            std::vector<unsigned char>().swap(p->pagePart.cells);
            p->pageParted = 1;
        }
    } else if (!trial) {
        // A later column section below the one before it: no titles.
        p->continuation = 1;
        p->sectionLetter = p->sectionNumber;
    }
    if (PageTop(part, true, !newPage && p->sectionNumber > 0) == 1 && trial)
        return 1;
    for (PrintTablePart& rows : p->parts)
        rows.statisticsDone = 0;
    std::memset(p->overflowRows, 0, sizeof p->overflowRows);
    p->keepTogether = 0;
    const int lastGroup = part.entry.type != 2 ? LastPrintedGroup() : -1;
    for (int i = 0; i < p->partCount && part.entry.type != 2; ++i) {
        if (PumpRunMessages() != 0)
            return -1;
        PrintTablePart& rows = p->parts[static_cast<size_t>(i)];
        if (rows.rowLabelPart != i || rows.firstRow < 0 || SkippedBlankPart(rows))
            continue;
        p->rowLabel = rows.lastBaseRow;
        bool freshPage = false;
        for (;;) {
            const int result = PrintTableRow(rows, part, 0, linesBetween);
            if (result == 5 || result == 6)
                return result;
            if (result == 2) {
                if (StatisticsOnPages(rows, part, trial, PrintStatisticsBlock) == 1)
                    return 1;
                continue;
            }
            if (result != 1)
                break;
            if (trial)
                return 1;
            if (freshPage) {
                CountTableMessage(part, EmTooManyLinesText, "overflow");
                return 0;
            }
            const int resumeAt = p->rowLabel;
            StartPage(part, true);
            PageTop(part, false);
            p->rowLabel = resumeAt;
            freshPage = true;
            if (PrintTableRow(rows, part, 3, 0) == 1) {
                CountTableMessage(part, EmTooManyLinesText, "overflow");
                return 0;
            }
            freshPage = false;
        }
        if (i < lastGroup && GroupEndStatistics(rows, part, trial) == 1)
            return 1;
    }
    if (Set(part, SetfmtTTB)) {
        // The total rows at the bottom are one step: they are measured
        // together first and, when they do not all fit, all go to the next
        // page (printed row by row, the first would come again there).
        const int savedLine = p->pageLine;
        const int wasMeasuring = p->measuring;
        const int counts[] = {p->decimalsDiscarded, p->tooBig, p->undefinedUsed, p->zeroUsed,
                              p->nearlyZeroUsed, p->pageFootnote};
        p->measuring = 1;
        const int fits = BaseRows(part, 2);
        if (wasMeasuring)
            p->pageLine = savedLine;
        else
            EndTrialLayout(savedLine);
        p->decimalsDiscarded = counts[0];
        p->tooBig = counts[1];
        p->undefinedUsed = counts[2];
        p->zeroUsed = counts[3];
        p->nearlyZeroUsed = counts[4];
        p->pageFootnote = counts[5];
        if (fits == 1) {
            if (trial)
                return 1;
            StartPage(part, true);
            PageTop(part, false);
        }
        BaseRows(part, 2);
        if (Set(part, SetfmtUCB))
            RuleLine(part);
    }
    if (TableEndStatistics(part, trial, lastGroup) == 1)
        return 1;
    return 0;
}

void ReportWarnings(HWND owner) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    const char* name = p->tableText.c_str();
    char line[256];
    if (p->decimalsDiscarded > 0) {
        std::snprintf(line, sizeof line, "%s, decimal places discarded, %d occurences", name,
                      p->decimalsDiscarded);
        RunLogLine(vq, LogError, line);
        ++p->warnings;
    }
    if (p->tooBig > 0) {
        std::snprintf(line, sizeof line, "%s, value too big, %d occurences", name, p->tooBig);
        RunLogLine(vq, LogError, line);
        if (vq->runMode <= 0 && !p->noMore819 &&
            RunMessage(owner, MsgValueTooBig, MB_YESNO | MB_ICONQUESTION) == IDNO)
            p->noMore819 = 1;
        ++p->errors;
    }
    if (p->horizontalOverflow > 0) {
        std::snprintf(line, sizeof line, "%s, horizontal overflow, %d occurences", name,
                      p->horizontalOverflow);
        RunLogLine(vq, LogError, line);
        ++p->warnings;
    }
}
} // namespace

void NewTablePage(PrintTablePart& part, int flag) {
    COMPRI* p = Compri();
    if (!p->pageOpen)
        return;
    const int w = Width(part);
    const int ibf = Set(part, SetfmtIBF);
    const int width = w - ibf;
    const bool centre = Set(part, SetfmtCNF) != 0;
    bool first = true;
    auto group = [&] {
        if (first)
            BlankLines(Set(part, SetfmtLBF));
        first = false;
    };
    if (!(flag == 0 && Set(part, SetfmtFTL))) {
        if (p->pageFootnote) {
            BuildSpecial(part, 49, width);
            group();
            PlaceAll(part, width, ibf + 1, centre);
        }
        const SetfmtRow symbols[3] = {SetfmtFUV, SetfmtFAZ, SetfmtFNZ};
        const int used[3] = {p->undefinedUsed, p->zeroUsed, p->nearlyZeroUsed};
        for (int i = 0; i < 3; ++i)
            if (Set(part, symbols[i]) && used[i]) {
                BuildSpecial(part, 27 + i, width);
                group();
                PlaceAll(part, width, ibf + 1, centre);
            }
        if (part.entry.texts[5] != 0) {
            BuildSpecial(part, 26, width, part.entry.texts[5]);
            if (p->pieceCount > 0) {
                group();
                PlaceAll(part, width, ibf + 1, centre);
            }
        }
    }
    if (p->footerLines > 0) {
        BlankLines(p->pageLength - p->footerLines - p->pageLine);
        BuildSpecial(part, 21, width);
        PlaceAll(part, width, ibf + 1, centre);
    }
    p->pageOpen = 0;
    p->pageBreakPending = 0;
}

namespace {
// Before a later column section: with LBT not 0 and room for its blank
// lines and two more, the blank lines are written and the section is laid
// out in measuring mode; true when it fits below (with a negative LBT, when
// its headings and first row fit): 1 it follows on the same page, 0 it
// starts a new one, -1 the run was stopped.
int SectionFollowsOnPage(int lbt) {
    COMPRI* p = Compri();
    const int n = std::abs(lbt);
    if (lbt == 0 || !p->pageOpen || p->pageLine + n + 2 > p->lastBodyLine)
        return 0;
    BlankLines(n);
    const int savedLine = p->pageLine;
    const int resume = p->resumeColumn, state = p->sectionState;
    const int discarded = p->decimalsDiscarded, tooBig = p->tooBig,
              overflow = p->horizontalOverflow;
    p->measuring = 1;
    p->sectionTrial = lbt;
    const int result = LayOutSection(lbt, false);
    p->sectionTrial = 0;
    EndTrialLayout(savedLine);
    p->resumeColumn = resume;
    p->sectionState = state;
    p->decimalsDiscarded = discarded;
    p->tooBig = tooBig;
    p->horizontalOverflow = overflow;
    if (result == -1)
        return -1;
    return result == 0 || result == 6 ? 1 : 0;
}
} // namespace

int PrintTablePages(int linesBetween, int continueOnPage) {
    COMPRI* p = Compri();
    PrintTablePart& part = p->parts[0];
    const bool trial = linesBetween != 0;
    p->pageLength = Set(part, SetfmtLPP);
    if (!trial)
        p->decimalsDiscarded = p->tooBig = p->horizontalOverflow = 0;
    p->stubWidth = Set(part, SetfmtRLW);
    FooterSize(part);
    int savedLine = p->pageLine;
    if (trial) {
        const int n = std::abs(linesBetween);
        if (p->pageLine + n + 2 > p->lastBodyLine)
            return 1;
        BlankLines(n);
        savedLine = p->pageLine;
        p->measuring = 1;
    }
    p->sectionNumber = 0;
    p->resumeColumn = 0;
    int result = 0;
    for (;;) {
        bool newPage = !trial && !(continueOnPage && p->sectionNumber == 0);
        if (!trial && p->sectionNumber > 0) {
            const int follows = SectionFollowsOnPage(Set(part, SetfmtLBT));
            if (follows < 0)
                return -1;
            newPage = follows == 0;
        }
        result = LayOutSection(linesBetween, newPage);
        if (result != 0 || trial || p->sectionState != 1)
            break;
        ++p->sectionNumber;
    }
    if (trial) {
        EndTrialLayout(savedLine);
        p->sectionNumber = 0;
        p->resumeColumn = 0;
        if (result == -1)
            return -1;
        return result == 0 || result == 5 ? 0 : 1;
    }
    if (result == -1)
        return -1;
    p->sectionNumber = 0;
    ReportWarnings(TheEngine() != nullptr ? TheEngine()->ownerWindow : nullptr);
    return 0;
}
