// Contents.txt, the paged table of contents written through the line output
// of the pages, and the fixed-layout Index.txt line of each table.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/FileLayer.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunMessages.h"
#include "vq/print/PrintRecord.h"

namespace {
// Which contents page header is in use (its special label entry), -1 none.
int contentsHeader = -1;

// A narrower line setting is raised to 20.
int Width(const PrintTablePart& part) {
    return part.lineWidth >= 20 ? part.lineWidth : 20;
}

// Places one special label on the current line output. An appended value of 0 means no extra text;
// otherwise it is an offset from the table's label base. The label may leave its last line
// pending, which is why callers flush afterwards.
void PlaceSpecial(PrintTablePart& part, int n, int width, int column, int appended = 0) {
    COMPRI* p = Compri();
    p->availableWidth = width;
    p->continuationIndent = 0;
    GetLabelText(part, n);
    if (appended != 0)
        AppendLabelText(part, part.entry.labelBase + appended);
    if (p->pieceCount > 0)
        PlaceLinePieces(part, 1, 99, width, column);
}

void FlushPending(PrintTablePart& part) {
    if (Compri()->linePending)
        FlushLine(part);
}

// The job footer at the foot of the contents page.
void EndContentsPage(PrintTablePart& part) {
    COMPRI* p = Compri();
    if (!p->contentsTxt.IsOpen() || p->footerLines <= 0)
        return;
    // Blank lines push the footer to the foot of the page: a length of 60 with 40 lines used and a
    // footer of 3 needs 17.
    BlankLines(p->pageLength - p->contentsLines - p->footerLines);
    PlaceSpecial(part, 37, Width(part), 1);
    FlushPending(part);
}

// Starts a page with its control characters, blank lines and header. totalCellValue serves as the
// page counter here, and CreateContents sets it back to 0.
void NewContentsPage(PrintTablePart& part) {
    COMPRI* p = Compri();
    const vqvars* vq = TheEngine();
    const bool firstPage = p->totalCellValue == 0;
    if (!(firstPage && vq->firstPage)) {
        // Style S puts out a form feed and style F a "1" in the first column; other styles have no
        // control line.
        const char* control = p->pageStyle == 'S' ? "\f\r\n" : p->pageStyle == 'F' ? "1\r\n" : "";
        if (control[0] != '\0')
            p->contentsTxt.Write(TheEngine(), "Contents.txt", TextAnsi, TextUtf8, control,
                                 static_cast<int>(std::strlen(control)));
    }
    ++p->totalCellValue;
    p->contentsLines = 0;
    BlankLines(Set(part, SetfmtLBJ));
    PlaceSpecial(part, 36, Width(part), 1);
    FlushPending(part);
    // Remembered so that WriteContents starts a new page when a table brings a different header.
    contentsHeader = part.specials[35];
}

// The lines of the table's titles at the width (measured, not written).
int TitleLines(PrintTablePart& part, int width) {
    // Measuring is switched on only for this count and the former state is put back. The
    // conditions and texts have to match those in PlaceTitles, or the fit check would be made for
    // other lines than the ones written.
    COMPRI* p = Compri();
    const int saved = p->measuring;
    p->measuring = 1;
    int lines = 0;
    auto count = [&](int n, int text) {
        p->availableWidth = width;
        p->continuationIndent = 0;
        GetLabelText(part, n);
        if (text != 0)
            AppendLabelText(part, part.entry.labelBase + text);
        lines += p->pieceCount;
    };
    if (part.entry.texts[6] != 0)
        count(39, part.entry.texts[6]);
    if (Set(part, SetfmtPVT))
        count(40, part.entry.texts[2]);
    if (Set(part, SetfmtPHT))
        count(41, part.entry.texts[3]);
    if (Set(part, SetfmtPBT)) {
        // The lock holds for the base title alone and is released right after it.
        p->marginsLocked = Set(part, SetfmtIMB);
        count(42, BaseTitleText(part));
        p->marginsLocked = 0;
    }
    p->measuring = saved;
    return lines;
}

void PlaceTitles(PrintTablePart& part, int width, int column) {
    COMPRI* p = Compri();
    if (part.entry.texts[6] != 0)
        PlaceSpecial(part, 39, width, column, part.entry.texts[6]);
    if (Set(part, SetfmtPVT))
        PlaceSpecial(part, 40, width, column, part.entry.texts[2]);
    if (Set(part, SetfmtPHT))
        PlaceSpecial(part, 41, width, column, part.entry.texts[3]);
    if (Set(part, SetfmtPBT)) {
        p->marginsLocked = Set(part, SetfmtIMB);
        PlaceSpecial(part, 42, width, column, BaseTitleText(part));
        p->marginsLocked = 0;
    }
}

// With a last body line of 60, a footer of 3 and 50 lines used, 7 more lines fit and 8 do not.
bool Fits(const COMPRI* p, int lines) {
    return p->lastBodyLine >= p->footerLines + p->contentsLines + lines;
}

// Creates Contents.txt; message 137 and a failed run when it cannot be.
int CreateContents(PrintTablePart& part) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    char path[PathBufferSize];
    ContentsFileName(vq->ownerWindow, TheGlobal->Rcp.outputBase, vq->oldNames, path, sizeof path);
    FileDelete(path);
    if (p->contentsTxt.Create(vq, path, TextUtf8, FILE_SHARE_READ) != 0) {
        RunMessageSystemError(vq->ownerWindow, MsgFileWriteFailed, path, MB_OK | MB_ICONSTOP);
        ++p->errors;
        vq->abortFlag = AbortByError;
        return -1;
    }
    // A new file starts with no pages and no header, so nothing from an earlier contents file
    // carries over.
    p->totalCellValue = 0;
    contentsHeader = -1;
    (void)part;
    return 0;
}
} // namespace

// Action 1 creates the file if needed and then writes the table's entry; action 2 ends the last
// page and closes the file. Other actions add an entry only while the file is open. After an abort
// the call does nothing.
int WriteContents(PrintTablePart& part, int action) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    if (vq->abortFlag != AbortNone)
        return 0;
    if (action != 1 && !p->contentsTxt.IsOpen())
        return 0;
    // A line still pending belongs to the output in use so far, so it is written before the
    // destination changes.
    FlushPending(part);
    const int savedDestination = p->destination;
    p->destination = 2;
    bool begun = false;
    if (action == 1 && !p->contentsTxt.IsOpen()) {
        if (CreateContents(part) != 0) {
            p->destination = savedDestination;
            return -1;
        }
        NewContentsPage(part);
        begun = true;
    }
    if (action == 2) {
        EndContentsPage(part);
        p->contentsTxt.Close(vq, "Contents.txt");
        p->destination = 1;
        return 0;
    }
    const int width = Width(part);
    const int ibt = Set(part, SetfmtIBT);
    const int titleWidth = width - ibt - Set(part, SetfmtIAT);
    // The first attempt may fail for want of room or because the header differs. A new page is
    // then begun, which makes the header match and skips the fit checks, so the second attempt
    // writes the entry even if its titles are longer than a page.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (contentsHeader == part.specials[35] && (begun || Fits(p, 6))) {
            PutTablesLine();
            PlaceSpecial(part, 38, width, 1);
            FlushPending(part);
            const int lines = TitleLines(part, titleWidth);
            if (begun || Fits(p, lines)) {
                PlaceTitles(part, titleWidth, ibt + 1);
                FlushPending(part);
                break;
            }
        }
        // Empties the line buffer and its pending mark, so that the footer of the old page starts
        // on a clean line.
        for (int c = 0; c < LineColumns + 2; ++c) {
            p->line[c] = L' ';
            p->lineUnderline[c] = 0;
        }
        p->linePending = 0;
        EndContentsPage(part);
        NewContentsPage(part);
        begun = true;
    }
    p->destination = savedDestination;
    return 0;
}

// Does nothing when Index.txt is not open. The precision in the format cuts the name to 8
// characters and the id to 20, and the width pads them, so the columns stay in place.
int WriteIndexLine(PrintTablePart& part) {
    COMPRI* p = Compri();
    if (!p->indexTxt.IsOpen())
        return 0;
    char line[128];
    // The name is copied as exactly 8 characters, so it needs no terminator of its own; the
    // temporary string lives until the call has finished.
    const int n =
        std::snprintf(line, sizeof line, " pt #%-8.8s (id='%-20.20s') (f=spn%d),\r\n",
                      std::string(part.entry.name, 8).c_str(), part.outputName, p->pageNumber);
    return p->indexTxt.Write(TheEngine(), p->indexPath, TextAnsi, TextUtf8, line, n);
}
