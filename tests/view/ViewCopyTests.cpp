/*
 * Checks how viewed text is turned into what goes to the clipboard: spreadsheet rows, CSV with
 * tabs, and SPSS syntax. The form tests call the conversions directly on small inputs and fixture
 * files, and one test puts text on the real clipboard. The window tests send menu commands to a
 * view window while a hook gathers the texts in Clipped and queued replies answer the message
 * boxes. Replies must therefore be queued before the command that brings up the box.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/MessageBox.h"
#include "core/TextFiles.h"
#include "core/TextHelpers.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "view/Clipboard.h"
#include "view/ViewCopy.h"
#include "view/ViewText.h"
#include "view/ViewTestSupport.h"

namespace {
std::wstring Wide(const std::string& utf8) {
    // The first call only counts the UTF-16 units, the second fills them in. As the length is
    // passed, no closing zero is counted, and an empty input gives 0 and so an empty string.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::wstring FixtureText(const std::string& name) {
    char* text = nullptr;
    // The length counts UTF-16 units, not bytes. Zero or a negative result becomes an empty
    // string, and the text is copied before its buffer is freed.
    const int length = ReadWholeFileMB(nullptr, FixturePath("view/fixtures/" + name).c_str(),
                                       INVALID_HANDLE_VALUE, TextFormUtf16, &text, nullptr);
    std::wstring result =
        length > 0 ? std::wstring(reinterpret_cast<wchar_t*>(text), length) : std::wstring();
    FreeWholeFile(&text);
    return result;
}

std::string MessageText(unsigned n) {
    char text[1001];
    LoadMessageText(n, text, sizeof text);
    return text;
}

std::vector<std::wstring> Clipped;
void ClipboardCatch(const wchar_t* text) {
    Clipped.push_back(text);
}

// The view reads the tables CSV fields with the core CSV reader.
TEST(ViewCsvFields, FieldsFollowTheCsvRules) {
    struct Case {
        const wchar_t* Line;
        std::vector<std::wstring> Fields;
    } cases[] = {
        {L"a,b,c", {L"a", L"b", L"c"}},
        {L"  \"TB\" , \"x, y\" ,z  ", {L"TB", L"x, y", L"z"}},
        {L"\"say \"\"hi\"\"\",2", {L"say \"hi\"", L"2"}},
        {L"a,,b,", {L"a", L"", L"b"}}, // a comma at the end opens no field
    };
    for (const Case& c : cases) {
        const int last = static_cast<int>(wcslen(c.Line));
        int position = 0;
        std::vector<std::wstring> fields;
        wchar_t field[257];
        // Ends only because each call moves position on. For a,,b, with last 5, position is
        // already at 5 after the third field, so no empty fourth one is read.
        while (position < last) {
            CsvFieldNextW(nullptr, c.Line, &position, last, field, 257);
            fields.push_back(field);
        }
        EXPECT_EQ(fields, c.Fields) << testing::PrintToString(std::wstring(c.Line));
    }
    // At most 256 characters of a field are kept.
    const std::wstring longField(300, L'q');
    int position = 0;
    wchar_t field[257];
    // The buffer of 257 holds 256 characters and the closing zero. Position still goes to 300,
    // past the 44 characters dropped, so a following field would be read from its proper start.
    EXPECT_EQ(CsvFieldNextW(nullptr, longField.c_str(), &position, 300, field, 257), 256);
    EXPECT_EQ(position, 300);
}

TEST(ViewCopyForms, SpreadsheetRowsOfSmallTablesFiles) {
    // The code that opens a line decides its row: TB becomes Table and the title, RW and VT are
    // dropped and leave their fields, and SZ, TF and IN give an empty row. Each field written is
    // followed by a tab, the last one too. Quotes inside a field bring its quoting back, while a
    // comma alone does not.
    struct Case {
        const wchar_t* Csv;
        const wchar_t* Rows;
    } cases[] = {
        {L"\"TB\",\"Title\"\r\n", L"Table\tTitle\t\r\n"},
        {L"\"SZ\",\"1\",\"2\"\r\n", L"\r\n"},
        {L"\"TF\",\"x\"\r\n\"IN\",#T,1\r\n", L"\r\n\r\n"},
        {L"X\r\n\"RW\",\"a\",1\r\n", L"a\t1\t\r\n"}, // a line of one character is left out
        {L"\"VT\",\"say \"\"hi\"\"\"", L"\"say \"\"hi\"\"\"\t\r\n"},
        {L"\"RW\",\"a, b\",1,2", L"a, b\t1\t2\t\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ViewSpreadsheetForm(c.Csv, static_cast<int>(wcslen(c.Csv))), c.Rows)
            << testing::PrintToString(std::wstring(c.Csv));
}

TEST(ViewCopyForms, CommasOutsideQuotesOfACsvFileBecomeTabs) {
    // A quote left open counts only up to the line feed: the comma after open stays, the one after
    // next becomes a tab.
    const std::wstring csv = L"a,\"b,c\",d\r\n\"x\"\"y\",z\r\n\"open,\nnext,line";
    EXPECT_EQ(ViewCsvToTabs(csv.c_str(), static_cast<int>(csv.size())),
              L"a\t\"b,c\"\td\r\n\"x\"\"y\"\tz\r\n\"open,\nnext\tline");
}

TEST(ViewCopyForms, TheTablesFixtureGivesItsExpectedSpreadsheetAndSpssTexts) {
    const std::wstring csv = FixtureText("Tables.csv");
    ASSERT_FALSE(csv.empty());
    const int length = static_cast<int>(csv.size());
    EXPECT_EQ(ViewSpreadsheetForm(csv.c_str(), length),
              Wide(FileBytes(FixturePath("view/fixtures/tables-spreadsheet.txt"))));
    // tables.sps also runs through PSPP without an error (pspp-check.sh).
    EXPECT_EQ(ViewSpssForm(csv.c_str(), length),
              Wide(FileBytes(FixturePath("view/fixtures/tables.sps"))));
}

TEST(ViewCopyForms, TwoRowsOfThreeCellsGiveSixDataLines) {
    const std::wstring csv = L"\"TB\",\"T\"\r\n\"CL\",\"\",\"Total\",\"a\",\"b\",\"c\"\r\n"
                             L"\"RW\",\"one\",6,1,2,3\r\n\"RW\",\"two\",15,4,5,6\r\n\"TE\"\r\n";
    const std::wstring syntax = ViewSpssForm(csv.c_str(), static_cast<int>(csv.size()));
    EXPECT_NE(syntax.find(L"  /row\r\n  1 \"one\"\r\n  2 \"two\"\r\n.\r\n"), std::wstring::npos);
    // Each data line is row, column and value, numbered from 1. The first number of a row, 6 or
    // 15, belongs to Total and is left out, so 2,1,4 is row two, column a, value 4.
    EXPECT_NE(syntax.find(L"begin data\r\n1,1,1\r\n1,2,2\r\n1,3,3\r\n2,1,4\r\n2,2,5\r\n2,3,6\r\n"
                          L"end data.\r\n"),
              std::wstring::npos)
        << testing::PrintToString(syntax);
}

// A zero unit inside a line (a NUL byte in the file, or a UTF-16 file without
// its mark read as single bytes, every other unit 0) is passed over: both
// copy forms end, and the fields read across it.
TEST(ViewCopyForms, ZeroUnitsInALineArePassedOver) {
    using namespace std::string_literals;
    // The s suffix keeps the zero units in the string; built from a plain literal, it would end at
    // the first one.
    const std::wstring nul = L"\"RW\",\"a\",1\0,2\r\n"s;
    EXPECT_EQ(ViewSpreadsheetForm(nul.c_str(), static_cast<int>(nul.size())), L"a\t1\t2\t\r\n");
    // The blank after the zero in the RW line is needed: without it, the escape would take in the
    // 6 and give a single unit of value 6.
    const std::wstring cells = L"\"TB\",\"T\"\r\n\"CL\",\"\",\"Total\",\"a\0\"\0\r\n"
                               L"\"RW\",\"one\",6,\0 6\r\n\"TE\"\0\r\n"s;
    const std::wstring syntax = ViewSpssForm(cells.c_str(), static_cast<int>(cells.size()));
    EXPECT_NE(syntax.find(L"  /col\r\n  1 \"a\"\r\n"), std::wstring::npos)
        << testing::PrintToString(syntax);
    EXPECT_NE(syntax.find(L"begin data\r\n1,1,6\r\nend data.\r\n"), std::wstring::npos)
        << testing::PrintToString(syntax);

    // A UTF-16 tables file read as single bytes: each of its lines is split
    // by the zero after its CR, so the forms differ, but both end and keep
    // the cells.
    std::wstring doubled;
    for (char c : FileBytes(FixturePath("view/fixtures/Tables.csv"))) {
        // Widened through unsigned char, so that a byte above 127 keeps its value instead of being
        // sign-extended; E9 becomes 00E9, not FFE9.
        doubled += static_cast<wchar_t>(static_cast<unsigned char>(c));
        doubled += L'\0';
    }
    const int length = static_cast<int>(doubled.size());
    EXPECT_NE(
        ViewSpreadsheetForm(doubled.c_str(), length).find(L"Brand B, the new one\t40\t20\t20"),
        std::wstring::npos);
    EXPECT_NE(ViewSpssForm(doubled.c_str(), length).find(L"  2 \"Brand B, the new one\"\r\n"),
              std::wstring::npos);
}

// The clipboard layer itself, on the test display's real clipboard.
TEST(Clipboard, TextPutIsTextRead) {
    HWND window = CreateWindowExA(0, "STATIC", "clip", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    const std::wstring text = L"Table\tQ1 caf\u00e9\r\n";
    // The clipboard needs movable memory, and its Unicode text ends with a zero: hence one unit
    // more, at two bytes a unit.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (text.size() + 1) * 2);
    std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(block);
    ASSERT_EQ(ClipboardPutText(window, block), 0);
    ASSERT_TRUE(OpenClipboard(window));
    // The handle belongs to the clipboard, so the text is read before CloseClipboard and the block
    // is not freed here.
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(data))), text);
    GlobalUnlock(data);
    CloseClipboard();
    DestroyWindow(window);
}

class ViewCopyWindowTest : public testing::Test {
  protected:
    // The owner window and the hook serve the whole suite. The hook is removed at its end, so that
    // the Clipboard test above reaches the real clipboard in whatever order the suites run.
    static void SetUpTestSuite() {
        owner = TestWindowCreate("copy owner");
        SetClipboardHook(ClipboardCatch);
    }
    static void TearDownTestSuite() {
        SetClipboardHook(nullptr);
        DestroyWindow(owner);
    }
    void SetUp() override {
        BoxesReset();
        Clipped.clear();
    }
    static HWND owner;
    ScratchFolder folder;
};
HWND ViewCopyWindowTest::owner = nullptr;

TEST_F(ViewCopyWindowTest, CopyAsTextPutsTheWholeText) {
    FileWriteBytes(folder.File("plain.txt"), "one\r\ntwo");
    HWND frame = ViewOpenForTest(owner, folder.File("plain.txt"), 0);
    SendMessageA(frame, WM_COMMAND, IDM_VCOPYTEXT, 0);
    ASSERT_EQ(Clipped.size(), 1u);
    EXPECT_EQ(Clipped[0], L"one\r\ntwo");
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, MessageText(MsgCopiedAsText));
    ViewCloseForTest(frame, IDM_VEXIT);
}

TEST_F(ViewCopyWindowTest, ATablesViewIsCopiedFromItsCsvAndNoStopsBothHints) {
    FileWriteBytes(folder.File("quick001 Tables.txt"), "Printed tables\r\n");
    FileWriteBytes(folder.File("quick001 Tables.csv"),
                   FileBytes(FixturePath("view/fixtures/Tables.csv")));
    // Starts at 0, so the hint is shown once; answering No sets it to 1 through the pointer given
    // to the window, and the SPSS copy then shows none either.
    int hint = 0;
    HWND frame = ViewOpenForTest(owner, folder.File("quick001 Tables.txt"), 0, &hint);
    ViewWindowRecord* record = ViewRecordOf(frame);
    BoxReplyPush("7"); // No: do not show the hint again
    SendMessageA(frame, WM_COMMAND, IDM_VCOPYSPREAD, 0);
    ASSERT_EQ(Clipped.size(), 1u);
    EXPECT_EQ(Clipped[0], Wide(FileBytes(FixturePath("view/fixtures/tables-spreadsheet.txt"))));
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, MessageText(MsgSpreadsheetHint));
    EXPECT_EQ(hint, 1);
    // The viewed file is back in the window.
    EXPECT_EQ(std::string(record->FilePath), folder.File("quick001 Tables.txt"));
    EXPECT_EQ(ViewLineText(record, 0), L"Printed tables");

    SendMessageA(frame, WM_COMMAND, IDR_VCOPYSPSS, 0);
    ASSERT_EQ(Clipped.size(), 2u);
    EXPECT_EQ(Clipped[1], Wide(FileBytes(FixturePath("view/fixtures/tables.sps"))));
    EXPECT_EQ(BoxesShown().size(), 1u); // no hint 263 any more
    ViewCloseForTest(frame, IDM_VEXIT);
}

TEST_F(ViewCopyWindowTest, WithoutItsCsvTheUserChoosesTheViewedText) {
    FileWriteBytes(folder.File("quick002 Tables.txt"), "a,b\r\n");
    int hint = 1;
    HWND frame = ViewOpenForTest(owner, folder.File("quick002 Tables.txt"), 0, &hint);
    // Replies are taken in the order of the boxes: first the notice that the CSV file is missing,
    // then the question whether to use the viewed text.
    BoxReplyPush("");  // message 376
    BoxReplyPush("7"); // message 253: No
    SendMessageA(frame, WM_COMMAND, IDM_VCOPYSPREAD, 0);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[0].Text,
              folder.File("quick002 Tables.csv") + "\r" + MessageText(MsgCsvFileNotFound));
    EXPECT_EQ(BoxesShown()[1].Text, MessageText(MsgNoCsvForSpreadsheet));
    EXPECT_TRUE(Clipped.empty());

    BoxReplyPush("");
    BoxReplyPush("6"); // Yes: the viewed text itself
    SendMessageA(frame, WM_COMMAND, IDM_VCOPYSPREAD, 0);
    ASSERT_EQ(Clipped.size(), 1u);
    // The viewed line a,b is read as a tables line, so its first field is taken for the code and
    // only b is left.
    EXPECT_EQ(Clipped[0], L"b\t\r\n");
    ViewCloseForTest(frame, IDM_VEXIT);
}

TEST_F(ViewCopyWindowTest, ACsvViewFileBecomesTabsAtOnceForKind2) {
    FileWriteBytes(folder.File("view001.csv"), "\"a,b\",c\r\n1,2\r\n");
    int hint = 1;
    HWND frame = ViewOpenForTest(owner, folder.File("view001.csv"), 2, &hint);
    // No menu command is sent: opening with kind 2 starts the copy, and the pump lets waiting
    // messages run before Clipped is checked.
    MessagesPump();
    ASSERT_EQ(Clipped.size(), 1u);
    EXPECT_EQ(Clipped[0], L"\"a,b\"\tc\r\n1\t2\r\n");
    ViewCloseForTest(frame, IDM_VEXIT);
}
} // namespace
