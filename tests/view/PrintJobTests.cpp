// Printing text files onto the recording printer: every sheet is read back
// from its metafile (text runs with their positions and fonts, drawn lines)
// and checked against the page geometry worked out from the given metrics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/FileDialogs.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "support/TestSupport.h"
#include "view/Print.h"
#include "view/PrintDevice.h"
#include "view/PrintStyle.h"
#include "view/PrintTestSupport.h"
#include "resources/Zrpa.h"

void TestSupportInstall();

namespace {
// 8 by 10.5 inches at 300 dots per inch.
constexpr PrintMetrics Paper{300, 300, 2400, 3150};

struct TextRun {
    int X, Y;
    std::wstring Text;
    bool Underlined;
    std::wstring Face;
};
struct DrawnLine {
    int X1, Y1, X2, Y2;
};
struct Sheet {
    std::vector<TextRun> Runs;
    std::vector<DrawnLine> Lines;
};

// Reads a sheet's records: fonts made and selected, text and line calls.
Sheet ReadSheet(HENHMETAFILE sheet) {
    struct State {
        Sheet Out;
        std::vector<std::pair<DWORD, LOGFONTW>> Fonts;
        LOGFONTW Current{};
        POINT At{};
    } state;
    EnumEnhMetaFile(
        nullptr, sheet,
        [](HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM data) -> int {
            auto& s = *reinterpret_cast<State*>(data);
            switch (record->iType) {
            case EMR_EXTCREATEFONTINDIRECTW: {
                auto* font = reinterpret_cast<const EMREXTCREATEFONTINDIRECTW*>(record);
                s.Fonts.emplace_back(font->ihFont, font->elfw.elfLogFont);
                break;
            }
            case EMR_SELECTOBJECT: {
                auto* select = reinterpret_cast<const EMRSELECTOBJECT*>(record);
                for (const auto& [index, font] : s.Fonts)
                    if (index == select->ihObject)
                        s.Current = font;
                break;
            }
            case EMR_EXTTEXTOUTW: {
                auto* text = reinterpret_cast<const EMREXTTEXTOUTW*>(record);
                const auto* chars = reinterpret_cast<const wchar_t*>(
                    reinterpret_cast<const BYTE*>(record) + text->emrtext.offString);
                s.Out.Runs.push_back(TextRun{text->emrtext.ptlReference.x,
                                             text->emrtext.ptlReference.y,
                                             std::wstring(chars, text->emrtext.nChars),
                                             s.Current.lfUnderline != 0, s.Current.lfFaceName});
                break;
            }
            case EMR_MOVETOEX: {
                auto* move = reinterpret_cast<const EMRMOVETOEX*>(record);
                s.At = POINT{move->ptl.x, move->ptl.y};
                break;
            }
            case EMR_LINETO: {
                auto* line = reinterpret_cast<const EMRLINETO*>(record);
                s.Out.Lines.push_back(DrawnLine{s.At.x, s.At.y, line->ptl.x, line->ptl.y});
                s.At = POINT{line->ptl.x, line->ptl.y};
                break;
            }
            }
            return 1;
        },
        &state, nullptr);
    return state.Out;
}

// A style on the recording printer, laid out as the set-up leaves it.
struct Job {
    HGLOBAL Block = PrintStyleAlloc();
    PrintStyle* Style = static_cast<PrintStyle*>(GlobalLock(Block));
    RecordingPrinter* Printer = new RecordingPrinter(Paper);
    Job() {
        PrintStyleDefaults(Style, 96);
        Style->Settings.BorderWanted = 0;
        Style->Device = Printer;
        Style->FromPage = 1;
        Style->ToPage = 9999;
    }
    ~Job() {
        GlobalUnlock(Block);
        PrintStyleFree(&Block);
    }
    void Layout() {
        PrintMapMode(nullptr, Style);
        PrintFontCreate(nullptr, Style);
        PrintPageLayout(nullptr, Style);
    }
    // Prints the text (UTF-8, written as it is) and hands back the sheets.
    std::vector<Sheet> Print(const std::string& path, const std::string& text) {
        FileWriteBytes(path, text);
        lstrcpynA(Style->FilePath, path.c_str(), StylePathSize);
        Layout();
        GlobalUnlock(Block);
        Result = PrintTextFile(nullptr, Block);
        Style = static_cast<PrintStyle*>(GlobalLock(Block));
        std::vector<Sheet> sheets;
        for (HENHMETAFILE sheet : Printer->Sheets())
            sheets.push_back(ReadSheet(sheet));
        return sheets;
    }
    int Result = -99;
};

std::string Lines(int count, const char* prefix = "line") {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += std::string(prefix) + " " + std::to_string(i) + "\r\n";
    return text;
}

class PrintJobTest : public testing::Test {
  protected:
    void SetUp() override {
        BoxesReset();
        PrintModuleInit(GetModuleHandleA(nullptr));
    }
    void TearDown() override { TestSupportInstall(); }
    ScratchFolder folder;
};

TEST_F(PrintJobTest, TheGeometryFollowsTheMarginsFontAndSpacing) {
    Job job;
    job.Style->Settings.LineSpacing = 1500;
    job.Layout();
    const PrintStyle& s = *job.Style;
    EXPECT_EQ(s.DpiX, 300);
    EXPECT_EQ(s.PrintableHeight, 3150);
    // 0.05 inch margins are 15 pixels, one more each.
    EXPECT_EQ(s.TopPixels, 16);
    EXPECT_EQ(s.LeftPixels, 16);
    EXPECT_EQ(s.PageWidth, 8000);
    EXPECT_EQ(s.PrintWidth, MulDiv(2400 - 32, 1000, 300));
    // The fixed face stands in for Courier New: ten digits are ten cells.
    EXPECT_GT(s.CharWidth, 20);
    EXPECT_LT(s.CharWidth, 30);
    EXPECT_EQ(s.Settings.CharsPerLine, (2400 - 32) / s.CharWidth);
    ASSERT_GT(s.Settings.LinesPerPage, 1);
    EXPECT_EQ(s.LinePositions[0], 16 + s.LineHeight);
    EXPECT_EQ(s.LinePositions[1] - s.LinePositions[0], s.LineHeight);
    // The top margin starts the page and is also taken off the limit.
    const int last = s.LinePositions[s.Settings.LinesPerPage - 1];
    EXPECT_LE(last, 3150 - 16 - 16);
    EXPECT_GT(last + s.LineHeight, 3150 - 16 - 16);
}

TEST_F(PrintJobTest, BlocksAreDrawnInTheirCellsWithTheirAlignment) {
    Job job;
    const std::vector<Sheet> sheets =
        job.Print(folder.File("blocks.txt"), "Name      Total  Sum\r\nA  B|C\r\n");
    EXPECT_EQ(job.Result, 0);
    ASSERT_EQ(sheets.size(), 1u);
    const PrintStyle& s = *job.Style;
    const std::vector<TextRun>& runs = sheets[0].Runs;
    ASSERT_EQ(runs.size(), 6u);
    const std::vector<std::wstring> texts{L"Name", L"Total", L"Sum", L"A", L"B", L"|C"};
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(runs[i].Text, texts[i]);
    // Column 0 is left-aligned at the margin; other main-font blocks are
    // centred in their cells (a fixed face fills them exactly).
    EXPECT_EQ(runs[0].X, s.LeftPixels);
    EXPECT_NEAR(runs[1].X, 10 * s.CharWidth + s.LeftPixels, 2);
    EXPECT_NEAR(runs[5].X, 4 * s.CharWidth + s.LeftPixels, 2);
    // Each text stands on its line's bottom.
    EXPECT_LT(runs[0].Y, s.LinePositions[0]);
    EXPECT_GE(runs[0].Y, s.LinePositions[0] - s.LineHeight);
    EXPECT_EQ(runs[3].Y - runs[0].Y, s.LinePositions[1] - s.LinePositions[0]);
    EXPECT_TRUE(job.Printer->DocumentEnded());
    EXPECT_EQ(std::string(job.Printer->DocumentName()), folder.File("blocks.txt"));
}

TEST_F(PrintJobTest, OverprintedUnderscoresUnderlineAndDashesDrawALine) {
    Job job;
    const std::vector<Sheet> sheets = job.Print(
        folder.File("under.txt"), "Total\r_____\r\n" + std::string(40, '-') + "\r\n--\r\n");
    ASSERT_EQ(sheets.size(), 1u);
    const Sheet& sheet = sheets[0];
    const PrintStyle& s = *job.Style;
    ASSERT_EQ(sheet.Runs.size(), 2u);
    EXPECT_EQ(sheet.Runs[0].Text, L"Total");
    EXPECT_TRUE(sheet.Runs[0].Underlined);
    EXPECT_EQ(sheet.Runs[1].Text, L"--"); // two dashes are text
    EXPECT_FALSE(sheet.Runs[1].Underlined);
    ASSERT_EQ(sheet.Lines.size(), 1u);
    const DrawnLine& line = sheet.Lines[0];
    EXPECT_EQ(line.X1, s.LeftPixels);
    EXPECT_EQ(line.X2, s.LeftPixels + 40 * s.CharWidth);
    EXPECT_EQ(line.Y1, s.LinePositions[1] - s.LineHeight / 2);
    EXPECT_EQ(line.Y2, line.Y1);
}

TEST_F(PrintJobTest, FormFeedsStartPagesAndThePageRangeChoosesThem) {
    const std::string text = "one\r\n\fpage two\r\nmore two\r\n\fpage three\r\n\fpage four\r\n";
    struct Case {
        int From, To;
        std::vector<std::wstring> FirstRuns;
    } cases[] = {
        {1, 9999, {L"one", L"page two", L"page three", L"page four"}},
        {3, 3, {L"page three"}},
        {2, 3, {L"page two", L"page three"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.From);
        Job job;
        job.Style->FromPage = c.From;
        job.Style->ToPage = c.To;
        const std::vector<Sheet> sheets = job.Print(folder.File("pages.txt"), text);
        ASSERT_EQ(sheets.size(), c.FirstRuns.size());
        for (size_t i = 0; i < sheets.size(); ++i)
            EXPECT_EQ(sheets[i].Runs[0].Text, c.FirstRuns[i]);
    }
}

// A page longer than a sheet: Yes prints overflow sheets, No leaves the
// rest of the page out, Cancel aborts the document; the question is asked
// once per job.
TEST_F(PrintJobTest, AnOverlongPageIsAnsweredYesNoOrCancel) {
    struct Case {
        const char* Reply;
        size_t Sheets;
        bool Ended;
    } cases[] = {{"6", 4, true}, {"7", 2, true}, {"2", 0, false}}; // Yes, No, Cancel
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        BoxesReset();
        BoxReplyPush(c.Reply);
        Job job;
        job.Layout();
        const int perSheet = job.Style->Settings.LinesPerPage;
        const std::string text =
            Lines(perSheet + 5) + "\fnext page\r\n" + Lines(perSheet + 2, "more");
        const std::vector<Sheet> sheets = job.Print(folder.File("long.txt"), text);
        ASSERT_EQ(sheets.size(), c.Sheets);
        EXPECT_EQ(job.Printer->DocumentEnded(), c.Ended);
        EXPECT_EQ(job.Printer->DocumentAborted(), !c.Ended);
        ASSERT_EQ(BoxesShown().size(), 1u);
        if (c.Sheets == 4) {
            // The overflow sheet starts again at the first line position.
            EXPECT_EQ(sheets[1].Runs[0].Text, L"line " + std::to_wstring(perSheet + 1));
            EXPECT_EQ(sheets[1].Runs[0].Y, sheets[0].Runs[0].Y);
            EXPECT_EQ(sheets[2].Runs[0].Text, L"next page");
        }
        if (c.Sheets == 2) {
            EXPECT_EQ(sheets[0].Runs.size(), static_cast<size_t>(perSheet));
            EXPECT_EQ(sheets[1].Runs[0].Text, L"next page");
        }
    }
}

TEST_F(PrintJobTest, AnOverWideLineIsPulledInOrCancelsTheJob) {
    for (const char* reply : {"1", "2"}) { // OK, Cancel
        SCOPED_TRACE(reply);
        BoxesReset();
        BoxReplyPush(reply);
        Job job;
        job.Layout();
        const int cells = job.Style->Settings.CharsPerLine;
        // A block reaching past the right margin is pulled back inside it.
        const std::string wide =
            std::string(10, 'x') + std::string(static_cast<size_t>(cells - 12), ' ') + "ABCDEFGH";
        const std::vector<Sheet> sheets =
            job.Print(folder.File("wide.txt"), wide + "\r\n" + wide + "\r\n");
        ASSERT_EQ(BoxesShown().size(), 1u); // asked once per job
        if (reply[0] == '2') {
            EXPECT_TRUE(sheets.empty());
            EXPECT_TRUE(job.Printer->DocumentAborted());
            continue;
        }
        ASSERT_EQ(sheets.size(), 1u);
        ASSERT_EQ(sheets[0].Runs.size(), 4u);
        const PrintStyle& s = *job.Style;
        const TextRun& last = sheets[0].Runs[1];
        EXPECT_EQ(last.Text, L"ABCDEFGH");
        EXPECT_NEAR(last.X, s.PrintableWidth - s.RightPixels - 8 * s.CharWidth, 2);
    }
}

TEST_F(PrintJobTest, ExtraFontsApplyToTheirLinesAndBlocks) {
    Job job;
    ExtraFontRecord& extra = job.Style->Extra[2];
    extra = ExtraFontRecord{140, 2, 2, 2, 2, 1, 60, 1000};
    job.Style->Settings.ExtraLengths[2] = StyleFontSize;
    job.Style->ExtraFonts[2] = job.Style->MainFont;
    std::strcpy(job.Style->ExtraFonts[2].lfFaceName, "Liberation Sans");
    const std::vector<Sheet> sheets = job.Print(folder.File("extra.txt"), "a  b  c\r\na  b  c\r\n");
    ASSERT_EQ(sheets.size(), 1u);
    const std::vector<TextRun>& runs = sheets[0].Runs;
    ASSERT_EQ(runs.size(), 6u);
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].Face == L"Liberation Sans", i == 4) << i;
    // The extra line is taller: the next line position moved down.
    EXPECT_GT(job.Style->LinePositions[1] - job.Style->LinePositions[0], job.Style->LineHeight);
}

TEST_F(PrintJobTest, AStyleLineOpeningALongFileIsNotPrinted) {
    for (const bool longFile : {true, false}) {
        SCOPED_TRACE(longFile);
        Job job;
        const std::string text = "PRS=C:\\Styles\\wide.prs\r\n" + Lines(longFile ? 30 : 10);
        const std::vector<Sheet> sheets = job.Print(folder.File("prs.txt"), text);
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0].Runs[0].Text == L"line 1", longFile);
    }
}

TEST_F(PrintJobTest, MissingOrEmptyFilesAndRefusedSheetsAreReported) {
    {
        Job job;
        const std::vector<Sheet> sheets = job.Print(folder.File("empty.txt"), "");
        EXPECT_EQ(job.Result, 1);
        EXPECT_TRUE(sheets.empty());
        ASSERT_EQ(BoxesShown().size(), 1u);
        EXPECT_NE(BoxesShown()[0].Text.find("completely empty"), std::string::npos);
    }
    // A sheet the printer refuses to end or to start stops the job, and the
    // document is aborted rather than left open.
    for (const bool atEnd : {true, false}) {
        SCOPED_TRACE(atEnd ? "sheet end" : "sheet start");
        BoxesReset();
        Job job;
        if (atEnd)
            job.Printer->FailSheetEnd(1);
        else
            job.Printer->FailSheetStart(2);
        const std::vector<Sheet> sheets = job.Print(folder.File("two.txt"), "one\r\n\ftwo\r\n");
        EXPECT_EQ(sheets.size(), atEnd ? 0u : 1u);
        EXPECT_FALSE(job.Printer->DocumentEnded());
        EXPECT_TRUE(job.Printer->DocumentAborted());
        ASSERT_EQ(BoxesShown().size(), 1u);
        char text[1001];
        LoadMessageText(MsgPrintFailed, text, sizeof text);
        EXPECT_NE(BoxesShown()[0].Text.find(text), std::string::npos);
    }
}

// The user's Cancel in the abort dialog stops the job at the next line,
// without a failure message.
HWND AbortDialog() {
    return FindWindowA(nullptr, "TAVIR - print in progress");
}
const char* CancelFromAbortDialog(char*, UINT) {
    if (HWND dialog = AbortDialog())
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return "1";
}

TEST_F(PrintJobTest, CancelInTheAbortDialogEndsTheJobQuietly) {
    Job job;
    job.Layout();
    SetHostCallbacks(nullptr, CancelFromAbortDialog);
    const std::string wide(static_cast<size_t>(job.Style->Settings.CharsPerLine + 5), 'w');
    const std::vector<Sheet> sheets =
        job.Print(folder.File("cancel.txt"), wide + "\r\n" + Lines(5) + "\fpage 2\r\n");
    TestSupportInstall();
    EXPECT_TRUE(job.Printer->DocumentAborted());
    EXPECT_FALSE(job.Printer->DocumentEnded());
    EXPECT_TRUE(sheets.empty());
    EXPECT_EQ(AbortDialog(), nullptr);
}

// Page numbers the abort dialog shows, in order, from the texts set into
// its page control.
std::vector<std::string> PagesShown;
LRESULT CALLBACK PageTextWatch(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_SETTEXT && GetDlgCtrlID(call->hwnd) == IDD_ABORTPAGE) {
        char text[32] = "";
        GetWindowTextA(call->hwnd, text, sizeof text);
        PagesShown.push_back(text);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Pages before the from page are passed over, each showing its own number.
TEST_F(PrintJobTest, EveryPassedOverPageShowsItsNumber) {
    PagesShown.clear();
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, PageTextWatch, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    Job job;
    job.Style->FromPage = 4;
    const std::vector<Sheet> sheets =
        job.Print(folder.File("skip.txt"), "one\r\n\ftwo\r\n2b\r\n\fthree\r\n\ffour\r\n");
    UnhookWindowsHookEx(hook);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(PagesShown, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

// A spooler out of disk space ends the job with "Print aborted", like any
// other error it reports.
TEST_F(PrintJobTest, AFullSpoolerDiskAbortsThePrint) {
    Job job;
    job.Printer->ReportAtSheetEnd(1, SP_OUTOFDISK);
    const std::vector<Sheet> sheets = job.Print(folder.File("disk.txt"), "one\r\n\ftwo\r\n");
    EXPECT_TRUE(sheets.empty());
    EXPECT_FALSE(job.Printer->DocumentEnded());
    bool aborted = false;
    for (const RecordedBox& box : BoxesShown())
        aborted = aborted || box.Text.find("Print aborted") != std::string::npos;
    EXPECT_TRUE(aborted);
    EXPECT_EQ(AbortDialog(), nullptr);
}

// While a job prints only its abort dialog is served: a print asked for by
// another window meanwhile waits for the job to end, and each job closes its
// own abort dialog.
std::vector<bool> LaterJobsEnded;
LRESULT CALLBACK SecondPrintWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_APP)
        return DefWindowProcA(window, message, wParam, lParam);
    Job job;
    job.Print(*reinterpret_cast<const std::string*>(lParam), "second\r\n");
    LaterJobsEnded.push_back(job.Printer->DocumentEnded());
    return 0;
}

TEST_F(PrintJobTest, APrintAskedForDuringAJobWaitsForItsEnd) {
    WNDCLASSA type{};
    type.lpfnWndProc = SecondPrintWindow;
    type.hInstance = GetModuleHandleA(nullptr);
    type.lpszClassName = "TavirSecondPrint";
    RegisterClassA(&type);
    HWND other = CreateWindowA("TavirSecondPrint", "", 0, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    LaterJobsEnded.clear();
    const std::string secondPath = folder.File("second.txt");
    PostMessageA(other, WM_APP, 0, reinterpret_cast<LPARAM>(&secondPath));
    Job job;
    const std::vector<Sheet> sheets = job.Print(folder.File("first.txt"), Lines(3));
    EXPECT_TRUE(LaterJobsEnded.empty()); // not started inside the first job
    EXPECT_TRUE(job.Printer->DocumentEnded());
    EXPECT_EQ(sheets.size(), 1u);
    EXPECT_EQ(AbortDialog(), nullptr);
    MessagesPump();
    EXPECT_EQ(LaterJobsEnded, std::vector<bool>{true});
    EXPECT_EQ(AbortDialog(), nullptr);
    DestroyWindow(other);
}

TEST_F(PrintJobTest, TheBorderIsDrawnOnEverySheet) {
    Job job;
    job.Style->Settings.BorderWanted = 1;
    job.Style->Settings.BorderRounded = 0;
    job.Style->Settings.BorderWidth = 20;
    job.Style->Settings.BorderLeft = 500; // 150 pixels in
    job.Print(folder.File("border.txt"), "one\r\n\ftwo\r\n");
    ASSERT_EQ(job.Printer->Sheets().size(), 2u);
    for (int sheet = 0; sheet < 2; ++sheet) {
        HBITMAP bitmap = job.Printer->Render(sheet, 2);
        ASSERT_NE(bitmap, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        // Half size: the border's left edge near x = 75, the middle white.
        int dark = 0;
        for (int x = 70; x <= 80; ++x)
            dark += GetPixel(dc, x, 800) == RGB(0, 0, 0) ? 1 : 0;
        EXPECT_GT(dark, 0) << sheet;
        EXPECT_EQ(GetPixel(dc, 600, 800), RGB(255, 255, 255));
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
}
} // namespace

namespace {
bool HasStretchedBitmap(HENHMETAFILE sheet) {
    bool found = false;
    EnumEnhMetaFile(
        nullptr, sheet,
        [](HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM data) -> int {
            if (record->iType == EMR_STRETCHBLT)
                *reinterpret_cast<bool*>(data) = true;
            return 1;
        },
        &found, nullptr);
    return found;
}

std::string LogoMarker() {
    char path[MAX_PATH];
    GetTempPathA(sizeof path, path);
    return std::string(path) + "tavir-logo-ran.txt";
}

// A logo library named in a (possibly shared) style is opened as data: its
// bitmap is drawn on every sheet and its start-up code never runs.
TEST_F(PrintJobTest, ALogoLibraryIsReadAsDataAndNeverRun) {
    DeleteFileA(LogoMarker().c_str());
    Job job;
    StyleSettings& s = job.Style->Settings;
    s.LogoWanted = 1;
    lstrcpynA(s.LogoFile, TAVIR_LOGO_DLL, sizeof s.LogoFile);
    lstrcpynA(s.LogoName, "LOGO", sizeof s.LogoName);
    job.Print(folder.File("logo.txt"), "one\r\n\ftwo\r\n");
    ASSERT_EQ(job.Printer->Sheets().size(), 2u);
    for (HENHMETAFILE sheet : job.Printer->Sheets())
        EXPECT_TRUE(HasStretchedBitmap(sheet));
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_EQ(GetFileAttributesA(LogoMarker().c_str()), INVALID_FILE_ATTRIBUTES);

    // A bitmap name the library lacks turns the logo off with "LOGO".
    BoxesReset();
    Job missing;
    missing.Style->Settings.LogoWanted = 1;
    lstrcpynA(missing.Style->Settings.LogoFile, TAVIR_LOGO_DLL, 260);
    lstrcpynA(missing.Style->Settings.LogoName, "NOSUCH", 31);
    missing.Print(folder.File("logo.txt"), "one\r\n");
    ASSERT_EQ(missing.Printer->Sheets().size(), 1u);
    EXPECT_FALSE(HasStretchedBitmap(missing.Printer->Sheets()[0]));
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text.rfind("LOGO\r", 0), 0u);
    EXPECT_EQ(GetFileAttributesA(LogoMarker().c_str()), INVALID_FILE_ATTRIBUTES);
}

// The whole command: the style file, the print dialog (a test printer's
// blocks, no DC) and the device opened from those blocks through the layer.
struct SeenJob {
    int Sheets = -1;
    bool Ended = false;
    std::string Printer;
};
SeenJob Seen;
class WatchedPrinter : public RecordingPrinter {
  public:
    explicit WatchedPrinter(const std::string& name) : RecordingPrinter(Paper), name_(name) {}
    ~WatchedPrinter() override {
        Seen.Sheets = SheetsEnded();
        Seen.Ended = DocumentEnded();
        Seen.Printer = name_;
    }

  private:
    std::string name_;
};
PrintDevice* OpenWatched(const DEVNAMES* names, const DEVMODEA*) {
    if (!names)
        return nullptr;
    return new WatchedPrinter(reinterpret_cast<const char*>(names) + names->wDeviceOffset);
}
int DialogsRun = 0;
BOOL TestPrinterDialog(PRINTDLGA* dialog, DWORD* error) {
    ++DialogsRun;
    *error = 0;
    TestPrinterBlocks(dialog);
    dialog->Flags |= PD_PAGENUMS;
    dialog->nFromPage = 2;
    dialog->nToPage = 2;
    return TRUE;
}
std::string StyleAnswer;
BOOL AnswerStyle(OPENFILENAMEA* dialog, bool, DWORD* error) {
    *error = 0;
    lstrcpynA(dialog->lpstrFile, StyleAnswer.c_str(), static_cast<int>(dialog->nMaxFile));
    return !StyleAnswer.empty();
}

TEST_F(PrintJobTest, PrintingFromTheViewGoesThroughTheDialogRunnersAndTheLayer) {
    SetPrintDialogRunner(TestPrinterDialog);
    SetPrintDeviceOpener(OpenWatched);
    SetFileDialogRunner(AnswerStyle);
    StyleAnswer = FixturePath("view\\fixtures\\styles\\style-a4.prs");
    FileWriteBytes(folder.File("view.txt"), "page one\r\n\fpage two\r\n\fpage three\r\n");
    DialogsRun = 0;
    Seen = SeenJob{};
    PrintFromView(nullptr, "", folder.Path().c_str(), folder.Path().c_str(),
                  folder.File("view.txt").c_str());
    SetPrintDialogRunner(nullptr);
    SetPrintDeviceOpener(nullptr);
    SetFileDialogRunner(nullptr);
    EXPECT_EQ(DialogsRun, 1);
    EXPECT_EQ(Seen.Printer, "Test Printer");
    EXPECT_EQ(Seen.Sheets, 1); // the user chose page 2 alone
    EXPECT_TRUE(Seen.Ended);
    // The style's logo file is not on this machine: the job goes on without.
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "Bitmap file error");
}
} // namespace
