/*
 * Drives real view windows and checks what they load, how they scroll, which message boxes they
 * raise and which files go when they close. A typical test writes a file to the scratch folder,
 * opens a frame on it, reads the state through ViewRecordOf, sends window messages and closes the
 * frame by a command. Message boxes are recorded, so a reply has to be queued before the window
 * opens, and the record is reset between parts that count boxes. The last test calls the deletion
 * of run files without a window.
 */
#include <gtest/gtest.h>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "view/ViewTestSupport.h"

namespace {
std::string MessageText(unsigned n) {
    char text[1001];
    LoadMessageText(n, text, sizeof text);
    return text;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows with a caption take a while to go under the test display, so the
// owner is made once for all the tests here.
class ViewWindowTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { owner = TestWindowCreate("view owner"); }
    static void TearDownTestSuite() { DestroyWindow(owner); }
    // Cleared before each test, so that BoxesShown counts the boxes of that test alone.
    void SetUp() override { BoxesReset(); }
    HWND Open(const std::string& name, const std::string& bytes, int kind = 0) {
        FileWriteBytes(folder.File(name), bytes);
        return ViewOpenForTest(owner, folder.File(name), kind);
    }
    // Static because the suite set-up, which runs before any fixture object exists, creates it;
    // the scratch folder below belongs to one test.
    static HWND owner;
    ScratchFolder folder;
};
HWND ViewWindowTest::owner = nullptr;

// The three fixtures hold the same four lines: ANSI (code page 1252), UTF-8
// with its mark and UTF-16 with its mark (made from one text with iconv).
TEST_F(ViewWindowTest, EachTextFormLoadsIntoTheSameLines) {
    for (const char* name : {"text-ansi.txt", "text-utf8.txt", "text-utf16.txt"}) {
        HWND frame = ViewOpenForTest(owner, FixturePath(std::string("view/fixtures/") + name), 0);
        ASSERT_NE(frame, nullptr) << name;
        const ViewWindowRecord* record = ViewRecordOf(frame);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Loaded, 1) << name;
        EXPECT_EQ(record->LineCount, 4) << name;
        EXPECT_EQ(ViewLineText(record, 0), L"First line") << name;
        EXPECT_EQ(ViewLineText(record, 1), L"Caf\u00e9 \u00bd price \u20ac5") << name;
        EXPECT_EQ(ViewLineText(record, 2), L"") << name;
        // The last line has no CR LF and is still shown and counted.
        EXPECT_EQ(ViewLineText(record, 3), L"Last line without end") << name;
        // A view of kind 0 leaves its file in place on Exit, so the fixture must still be there
        // afterwards.
        ViewCloseForTest(frame, IDM_VEXIT);
        EXPECT_TRUE(Exists(FixturePath(std::string("view/fixtures/") + name)));
    }
    EXPECT_TRUE(BoxesShown().empty());
}

// The file is read whole as UTF-16 by its mark alone: a UTF-8 file without
// a mark is shown as ANSI, and a lone last byte of a UTF-16 file shows as
// the replacement character.
TEST_F(ViewWindowTest, OnlyTheMarkDecidesTheTextForm) {
    // The UTF-16 bytes are FF FE, 61 00 and a lone 62: the first pair is the mark, the second is
    // "a", and the last byte has no partner. The length 5 is given because the text holds a zero
    // byte, which would end it early. The literal is in two pieces because \xfe followed directly
    // by "a" would be read as one longer hex escape.
    struct Case {
        const char* What;
        std::string Bytes;
        std::wstring Line;
    } cases[] = {
        {"UTF-8 without mark reads as ANSI", "caf\xc3\xa9", L"caf\u00c3\u00a9"},
        {"UTF-16 with an odd last byte",
         std::string("\xff\xfe"
                     "a\0b",
                     5),
         L"a\ufffd"},
    };
    for (const Case& c : cases) {
        HWND frame = Open("form.txt", c.Bytes);
        ASSERT_NE(frame, nullptr) << c.What;
        const ViewWindowRecord* record = ViewRecordOf(frame);
        EXPECT_EQ(record->LineCount, 1) << c.What;
        EXPECT_EQ(ViewLineText(record, 0), c.Line) << c.What;
        ViewCloseForTest(frame, IDM_VEXIT);
    }
    EXPECT_TRUE(BoxesShown().empty());
}

// A file that cannot be read: the reader's own box (answered Cancel), then
// message 251, then 115, and the window waits.
TEST_F(ViewWindowTest, AnUnreadableFileShowsMessage251) {
    const std::string path = folder.File("locked.txt");
    FileWriteBytes(path, "text");
    // Share mode 0 makes every other open of the file fail while this handle is held, yet the file
    // is still found in its folder.
    HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // "2" is IDCANCEL, the answer to the reader's own box. It is queued first because the box
    // comes up inside the open call.
    BoxReplyPush("2");
    HWND frame = ViewOpenForTest(owner, path, 0);
    // Released before the first assertion, as a failed ASSERT leaves the test at once and would
    // keep the file locked.
    CloseHandle(holder);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(BoxesShown().size(), 3u);
    // Box 0 is the reader's own and its text is not compared; the view's two messages follow it,
    // each with the path, a CR and the message text.
    EXPECT_EQ(BoxesShown()[1].Text, path + "\r" + MessageText(MsgViewFileEmpty));
    EXPECT_EQ(BoxesShown()[2].Text, path + "\r" + MessageText(MsgViewNotLoaded));
    EXPECT_EQ(ViewRecordOf(frame)->Loaded, 0);
    ViewCloseForTest(frame, IDM_VEXIT);
}

TEST_F(ViewWindowTest, TheVerticalBarNeverHasMoreThan10001Positions) {
    struct Case {
        int Lines, LinesPerUnit, VerticalMax, TopAtEnd;
    } cases[] = {
        {25000, 4, 6249, 24996},
        {10001, 1, 10000, 10000},
        {3, 1, 2, 2},
    };
    for (const Case& c : cases) {
        HWND frame = Open("lines.txt", NumberedLines(c.Lines));
        ViewWindowRecord* record = ViewRecordOf(frame);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->LineCount, c.Lines);
        EXPECT_EQ(record->LinesPerUnit, c.LinesPerUnit) << c.Lines;
        EXPECT_EQ(record->VerticalMax, c.VerticalMax) << c.Lines;
        int low = -1, high = -1;
        GetScrollRange(record->TextArea, SB_VERT, &low, &high);
        EXPECT_EQ(high, c.VerticalMax);
        // Dragging the thumb to the end.
        SendMessageA(record->TextArea, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, c.VerticalMax), 0);
        EXPECT_EQ(record->TopLine, c.TopAtEnd) << c.Lines;
        ViewCloseForTest(frame, IDM_VEXIT);
    }
}

TEST_F(ViewWindowTest, KeysWheelAndBarMoveTheTopLine) {
    // The hundred numbered lines and the wide one make 101, so the last line has index 100. The
    // 300 wide letters give the horizontal bar a range to move in.
    HWND frame = Open("keys.txt", NumberedLines(100) + std::string(300, 'w') + "\r\n");
    ViewWindowRecord* record = ViewRecordOf(frame);
    ASSERT_NE(record, nullptr);
    // Registering the same string gives the same message number throughout the session, so this is
    // the number the window gets when it registers that name.
    const UINT rollMessage = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    // A page is half the height of the text area in whole lines, but at least one: a height of 400
    // and a line height of 16 would give 200 / 16 = 12.
    const int pageUnits = std::max(((record->AreaRect.bottom / 1) / 2) / record->LineHeight, 1L);
    // The steps build on each other, so their order matters: each TopLine is where the window
    // stands after all steps so far. A wheel turn of 120 moves three lines, which gives 3, 6, 3
    // and 0, and the next turn upward stays at 0.
    struct Step {
        UINT Message;
        WPARAM WParam;
        int TopLine;
    } steps[] = {
        {WM_KEYDOWN, VK_DOWN, 1},
        {WM_KEYDOWN, VK_UP, 0},
        {WM_KEYDOWN, VK_UP, 0}, // not above the first line
        {WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 3},
        {rollMessage, MAKEWPARAM(0, -120), 6},
        {rollMessage, MAKEWPARAM(0, 120), 3},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0},
        {WM_KEYDOWN, VK_NEXT, pageUnits},
        {WM_KEYDOWN, VK_PRIOR, 0},
    };
    for (const Step& step : steps) {
        SendMessageA(frame, step.Message, step.WParam, 0);
        EXPECT_EQ(record->TopLine, step.TopLine) << step.Message << " " << step.WParam;
    }
    // At the last line a wheel turn toward the user leaves it there.
    SendMessageA(record->TextArea, WM_VSCROLL, SB_BOTTOM, 0);
    // The last line itself can become the top line; the view does not stop when the final page is
    // filled.
    EXPECT_EQ(record->TopLine, 100);
    SendMessageA(frame, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(record->TopLine, 100);
    SendMessageA(frame, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(record->TopLine, 100);

    // Horizontal: one character, the right end, the left end.
    ASSERT_GT(record->HorizontalMax, 2);
    // The range was checked to be above 2, so that one step to the right cannot already be the
    // right end.
    SendMessageA(frame, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(record->HorizontalPosition, 1);
    SendMessageA(frame, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(record->HorizontalPosition, record->HorizontalMax);
    SendMessageA(frame, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(record->HorizontalPosition, 0);
    ViewCloseForTest(frame, IDM_VEXIT);
}

TEST_F(ViewWindowTest, OnlyTheFirst2000CharactersOfALineCountForItsWidth) {
    // The long line stands between two short ones, so the widest line is neither the first nor the
    // last.
    HWND frame = Open("wide.txt", "short\r\n" + std::string(5000, 'x') + "\r\nshort");
    ViewWindowRecord* record = ViewRecordOf(frame);
    ASSERT_NE(record, nullptr);
    HDC dc = GetDC(record->TextArea);
    // The extent depends on the selected font, so the window's own font is used for the
    // measurement. The old font goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, record->Font);
    SIZE size{};
    const std::wstring measured(2000, L'x');
    GetTextExtentPoint32W(dc, measured.c_str(), 2000, &size);
    SelectObject(dc, old);
    ReleaseDC(record->TextArea, dc);
    EXPECT_EQ(record->WidestLine, size.cx);
    // The bar covers the part of the widest line that does not fit, in whole character widths,
    // plus two. A line of 14000, an area of 600 and a character width of 7 would give 13400 / 7 =
    // 1914, then 1916.
    EXPECT_EQ(record->HorizontalMax,
              (size.cx - static_cast<int>(record->AreaRect.right)) / record->CharWidth + 2);
    ViewCloseForTest(frame, IDM_VEXIT);
}

TEST_F(ViewWindowTest, MissingEmptyAndUnnamedFiles) {
    ViewOpenForTest(owner, "", 0);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, MessageText(MsgViewNameMissing));

    // A missing temporary result takes its run files with it.
    BoxesReset();
    FileWriteBytes(folder.File("rdata003.stp"), "script");
    FileWriteBytes(folder.File("rdata003 Log.txt"), "log");
    const std::string missing = folder.File("rdata003 Report.csv");
    // The view is of kind 1, and no frame is left open. The script and the log are found through
    // the rdata003 at the start of the missing file's name.
    EXPECT_EQ(ViewOpenForTest(owner, missing, 1), nullptr);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, missing + "\r" + MessageText(MsgFileNotFound));
    EXPECT_FALSE(Exists(folder.File("rdata003.stp")));
    EXPECT_FALSE(Exists(folder.File("rdata003 Log.txt")));

    // An empty file: message 134, then 115, and the window waits.
    BoxesReset();
    // Unlike a missing file, an empty one still gets a frame; Loaded stays 0 in its record.
    HWND frame = Open("empty.txt", "");
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[0].Text,
              folder.File("empty.txt") + "\r" + MessageText(MsgFileCompletelyEmpty));
    EXPECT_EQ(BoxesShown()[1].Text,
              folder.File("empty.txt") + "\r" + MessageText(MsgViewNotLoaded));
    EXPECT_EQ(ViewRecordOf(frame)->Loaded, 0);
    ViewCloseForTest(frame, IDM_VEXIT);
}

TEST_F(ViewWindowTest, TheCloseActionDecidesWhatIsDeleted) {
    // The first name is also the viewed file in most cases, so the order of this list has to match
    // the Kept columns.
    const char* runFiles[] = {"quick012 Tables.txt", "quick012.stp", "quick012 Log.txt",
                              "quick012 Contents.txt", "quick012 Tables.csv"};
    // For a kind 1 view of quick012, Exit and Discard remove the whole run, Preserve removes just
    // the script and the log, and Preserve all removes nothing. Kind 0 removes nothing on Exit. A
    // viewed view004.txt goes alone, as its name ties it to no run.
    struct Case {
        const char* Viewed;
        int Kind;
        int Command;
        std::vector<bool> Kept; // the view file, then the run files above
    } cases[] = {
        {"quick012 Tables.txt", 1, IDM_VEXIT, {false, false, false, false, false}},
        {"quick012 Tables.txt", 1, IDR_VDISCARD, {false, false, false, false, false}},
        {"quick012 Tables.txt", 1, IDM_VPRESERVE, {true, false, false, true, true}},
        {"quick012 Tables.txt", 1, IDM_VPRESALL, {true, true, true, true, true}},
        {"quick012 Tables.txt", 0, IDM_VEXIT, {true, true, true, true, true}},
        {"view004.txt", 1, IDM_VEXIT, {false, true, true, true, true}},
    };
    for (const Case& c : cases) {
        // Written anew for each case, since the case before may have deleted some of them.
        for (const char* name : runFiles)
            FileWriteBytes(folder.File(name), "text\r\n");
        FileWriteBytes(folder.File("view004.txt"), "listing\r\n");
        HWND frame = ViewOpenForTest(owner, folder.File(c.Viewed), c.Kind);
        ASSERT_NE(frame, nullptr);
        ViewCloseForTest(frame, c.Command);
        EXPECT_FALSE(IsWindow(frame));
        EXPECT_EQ(Exists(folder.File(c.Viewed)), c.Kept[0]) << c.Viewed << " " << c.Command;
        // Starts at 1 because Kept[0] speaks of the viewed file, which was checked just above.
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(Exists(folder.File(runFiles[i])), c.Kept[i])
                << c.Viewed << " " << c.Command << " " << runFiles[i];
    }
}

TEST_F(ViewWindowTest, RunFilesAreFoundByTheirNamesInAnyCase) {
    // A run is recognised by quick or rdata in any case, followed by digits: quickABC and other001
    // match nothing. The quick run also loses its Contents and csv files here, while an rdata run
    // loses its script and log under action 1 as well as 2.
    struct Case {
        const char* Viewed;
        int Action;
        std::vector<const char*> Deleted;
    } cases[] = {
        {"QUICK001 tables.TXT",
         2,
         {"QUICK001.stp", "QUICK001 Log.txt", "QUICK001 Contents.txt", "QUICK001 Tables.csv"}},
        {"rdata123 Report.txt", 1, {"rdata123.stp", "rdata123 Log.txt"}},
        {"rdata123 Report.csv", 2, {"rdata123.stp", "rdata123 Log.txt"}},
        {"quickABC Tables.txt", 2, {}},
        {"other001 Tables.txt", 2, {}},
    };
    const char* everything[] = {"QUICK001.stp",        "QUICK001 Log.txt", "QUICK001 Contents.txt",
                                "QUICK001 Tables.csv", "rdata123.stp",     "rdata123 Log.txt",
                                "quickABC.stp",        "other001.stp"};
    for (const Case& c : cases) {
        for (const char* name : everything)
            FileWriteBytes(folder.File(name), "x");
        ViewDeleteRunFiles(nullptr, folder.File(c.Viewed).c_str(), c.Action);
        // Goes through all the files rather than the expected ones, so a file of another run
        // deleted by mistake also fails the test. After QUICK001 the two rdata123 files,
        // quickABC.stp and other001.stp must remain.
        for (const char* name : everything) {
            bool deleted = false;
            for (const char* gone : c.Deleted)
                deleted = deleted || lstrcmpiA(gone, name) == 0;
            EXPECT_EQ(Exists(folder.File(name)), !deleted) << c.Viewed << ": " << name;
        }
    }
}
} // namespace
