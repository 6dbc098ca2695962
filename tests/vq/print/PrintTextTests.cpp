// Number fields, word wrap, label texts with their text variables, the
// column text store and the interactive print dialog's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/GlobalRecord.h"
#include "project/Setfmt.h"
#include "resources/Zrpa.h"
#include "vq/host/WorkFileStore.h"
#include "vq/print/IntPrintDialog.h"
#include "vq/print/PrintFixture.h"
#include "vq/print/PrintRecord.h"

namespace {
// A print record of its own with the default settings, for the pure
// routines of the print phase.
class PrintRecordTest : public PrintTest {
  protected:
    // The fixture owns the record and the global borrows its raw pointer, which is how results
    // that CellNumberField or WrapText leave in the record become visible to the tests. The base
    // set-up has to run first, because the settings copied here are read from the global.
    void SetUp() override {
        PrintTest::SetUp();
        TheGlobal->Run.Compri = record.get();
        std::memcpy(part.settings, TheGlobal->RunSettings, sizeof part.settings);
        part.lineWidth = 132;
    }
    void TearDown() override {
        // Cleared before the unique_ptr frees the record, so the global does not keep a pointer to
        // destroyed memory once the test is over.
        TheGlobal->Run.Compri = nullptr;
        PrintTest::TearDown();
    }
    std::unique_ptr<COMPRI> record = std::make_unique<COMPRI>();
    PrintTablePart part;
};

// One call of CellNumberField: the run settings it overrides, the symbols for zero, nearly zero
// and undefined, and what must come back. The expected text is width + 1 characters long, so a
// width of 5 is compared over six columns.
struct FieldCase {
    const char* what;
    double value;
    int width;
    int decimals;
    std::vector<std::pair<SetfmtRow, int>> settings;
    int percent;
    wchar_t zero, nearly, undefined;
    int timeForm;
    int destination;
    const wchar_t* field; // the width columns and the one after them
    int result;
};

// The binary value of 2.675 lies slightly below the decimal one, so plain rounding of the double
// would give 2.67 where 2.68 is expected; 1.005 is the same trap. The most negative double stands
// for an undefined value. In the time form 3725 seconds is 1 x 3600 + 2 x 60 + 5, hence 01:02:05.
// With PCZ the percent sign of a zero symbol lands in the extra column, while the sign of 50%
// takes up one of the five.
const FieldCase FieldCases[] = {
    {"thousands grouped and rounded half up", 1234.5, 6, 0, {{SetfmtCIT, 1}}, 0, L'-', L'*', L' ', 0, 1, L" 1,235 ", 0},
    {"half up on 15 digits, not as printf rounds", 2.675, 5, 2, {}, 0, L'-', L'*', L' ', 0, 1, L" 2.68 ", 0},
    {"1.005 rounds up too", 1.005, 5, 2, {}, 0, L'-', L'*', L' ', 0, 1, L" 1.01 ", 0},
    {"nearly zero symbol", 0.004, 6, 2, {}, 0, L'-', L'*', L' ', 0, 1, L"     * ", 0},
    {"nearly zero with 0 prints the number", 0.004, 6, 2, {}, 0, L'-', L'0', L' ', 0, 1, L"   .00 ", 0},
    {"0.005 is not nearly zero at 2 decimals", 0.005, 6, 2, {}, 0, L'-', L'*', L' ', 0, 1, L"   .01 ", 0},
    {"negative in parentheses", -12.5, 7, 1, {{SetfmtPNN, 1}}, 0, L'-', L'*', L' ', 0, 1, L" (12.5) ", 0},
    {"negative in the csv form keeps its sign", -12.5, 7, 1, {{SetfmtPNN, 1}}, 0, L'-', L'*', L' ', 0, 3, L"  -12.5 ", 0},
    {"too wide", 123456, 4, 0, {}, 0, L'-', L'*', L' ', 0, 1, L"  >> ", 1},
    {"decimals dropped to fit", 12.345, 5, 3, {{SetfmtDPL, 1}}, 0, L'-', L'*', L' ', 0, 1, L"12.35 ", 0},
    {"no zero before the point", 0.5, 5, 1, {}, 0, L'-', L'*', L' ', 0, 1, L"   .5 ", 0},
    {"zero before the point", 0.5, 5, 1, {{SetfmtZBD, 1}}, 0, L'-', L'*', L' ', 0, 1, L"  0.5 ", 0},
    {"zero symbol", 0.0, 5, 0, {}, 0, L'-', L'*', L' ', 0, 1, L"    - ", 0},
    {"zero symbol with its percent sign", 0.0, 5, 0, {{SetfmtPCZ, 1}}, 1, L'-', L'*', L' ', 0, 1, L"    -%", 0},
    {"undefined blank", -1.7976931348623157e308, 5, 0, {}, 0, L'-', L'*', L' ', 0, 1, L"      ", 0},
    {"undefined symbol", -1.7976931348623157e308, 5, 0, {}, 0, L'-', L'*', L'?', 0, 1, L"    ? ", 0},
    {"percent sign at the right end", 50.0, 5, 0, {}, 1, L'-', L'*', L' ', 0, 1, L"  50% ", 0},
    {"hours, minutes and seconds", 3725.0, 9, 0, {}, 0, L'-', L'*', L' ', 1, 1, L" 01:02:05 ", 0},
    {"carry through nines", 9.996, 6, 2, {}, 0, L'-', L'*', L' ', 0, 1, L" 10.00 ", 0},
};

TEST_F(PrintRecordTest, NumberFieldsFollowTheSettings) {
    for (const FieldCase& c : FieldCases) {
        SCOPED_TRACE(c.what);
        // The settings are copied afresh for each case, otherwise an override such as PNN would
        // carry over into the cases after it.
        std::memcpy(part.settings, TheGlobal->RunSettings, sizeof part.settings);
        for (const auto& s : c.settings)
            part.settings[s.first] = static_cast<short>(s.second);
        record->destination = c.destination;
        record->decimalsDiscarded = 0;
        // Filled with # so that a column the routine fails to write shows up in the comparison,
        // including the one just after the width.
        std::wstring field(static_cast<size_t>(c.width) + 1, L'#');
        const int result = CellNumberField(part, c.value, field.data(), c.width, c.decimals,
                                           c.percent, c.zero, c.nearly, c.undefined, c.timeForm);
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(PrintRecordTest, SymbolsAndDroppedDecimalsAreNoted) {
    wchar_t field[16];
    CellNumberField(part, 0.004, field, 6, 2, 0, L'-', L'*', L' ', 0);
    EXPECT_EQ(record->nearlyZeroUsed, 1);
    CellNumberField(part, 0.0, field, 6, 2, 0, L'-', L'*', L' ', 0);
    EXPECT_EQ(record->zeroUsed, 1);
    CellNumberField(part, 0.0, field, 6, 2, 0, L' ', L'*', L' ', 0);
    // 12.345 with three decimals needs six columns and the field has five, so with DPL on a
    // decimal is given up and the record notes it.
    part.settings[SetfmtDPL] = 1;
    CellNumberField(part, 12.345, field, 5, 3, 0, L'-', L'*', L' ', 0);
    EXPECT_EQ(record->decimalsDiscarded, 1);
    // No undefined value was printed in this test, so this flag must still be as it was in the new
    // record.
    EXPECT_EQ(record->undefinedUsed, 0);
}

struct WrapCase {
    const wchar_t* text;
    int width;
    std::vector<std::wstring> lines; // first line of the text first
};

// The expected lines are filled from the end of the text backwards, which leaves the short line at
// the top. In the first case "bbb ccc" takes 7 of 8 columns and "aaa" is left over; twelve letters
// at width 5 split as 2, 5 and 5. A slash stays at the end of its line, and a run of 30 dashes is
// cut to one line of 20 instead of wrapping.
TEST_F(PrintRecordTest, WrapBreaksAtBlanksAndBalances) {
    const WrapCase cases[] = {
        {L"aaa bbb ccc", 8, {L"aaa", L"bbb ccc"}},
        {L"------------------------------", 20, {L"--------------------"}},
        {L"short", 10, {L"short"}},
        {L"one two three four five six", 12, {L"one two", L"three four", L"five six"}},
        {L"path/to/file", 8, {L"path/", L"to/file"}},
        {L"abcdefghijkl", 5, {L"ab", L"cdefg", L"hijkl"}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        const int length = static_cast<int>(std::wcslen(c.text));
        WrapText(part, length, c.width, c.text);
        std::vector<std::wstring> lines;
        // The record holds the last line of the text at index 0, so counting down gives the lines
        // in reading order.
        for (int i = record->wrapCount - 1; i >= 0; --i) {
            // wrapEnd is the 1-based position just after the line. For "bbb ccc" in "aaa bbb ccc"
            // it is 12, and 12 - 7 - 1 = 4 is the 0-based start.
            const int begin = record->wrapEnd[i] - record->wrapLength[i] - 1;
            lines.emplace_back(c.text + begin, static_cast<size_t>(record->wrapLength[i]));
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// Under a hanging indent (IRO, row labels) a word longer than the room the
// indent leaves breaks at the blank before it, up to the full width back,
// rather than being cut.
TEST_F(PrintRecordTest, WrapUnderAHangingIndentLooksBackForABreak) {
    // An indent of 3 in a width of 10 leaves 7 columns, one too few for the 8 letters of
    // "ghijklmn", yet the word fits the full width.
    part.settings[SetfmtIRO] = 3;
    record->rowLabelMode = 1;
    const wchar_t* text = L"abcdef ghijklmn";
    WrapText(part, 15, 10, text);
    record->rowLabelMode = 0;
    std::vector<std::wstring> lines;
    for (int i = record->wrapCount - 1; i >= 0; --i) {
        const int begin = record->wrapEnd[i] - record->wrapLength[i] - 1;
        lines.emplace_back(text + begin, static_cast<size_t>(record->wrapLength[i]));
    }
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"abcdef", L"ghijklmn"}));
}

// Control characters give -1, while the null character and a combining accent give 0. U+303F is
// the exception to watch: it is narrow although it sits among wide CJK symbols. Quantile counts
// without a name of their own, such as 7, fall back to the general word.
TEST_F(PrintRecordTest, DisplayWidthsAndQuantileNames) {
    const std::pair<wchar_t, int> widths[] = {{L'\0', 0}, {L'\x07', -1}, {L'A', 1}, {0x0301, 0},
                                               {0x4E2D, 2}, {0xFF01, 2}, {0x303F, 1}, {0xAC00, 2}};
    for (const auto& w : widths)
        EXPECT_EQ(CharDisplayWidth(w.first), w.second) << static_cast<int>(w.first);
    EXPECT_STREQ(QuantileName(4), "Quartile ");
    EXPECT_STREQ(QuantileName(100), "Percentile ");
    EXPECT_STREQ(QuantileName(7), "Quantile ");
}

TEST_F(PrintRecordTest, ReachFiguresOfAMediaRow) {
    part.entry.columns = 4; // total and one group of three
    part.settings[SetfmtCUM] = 3;
    record->values.assign(12, 0.0);
    // The expected results can be checked by hand: 30 / 2 + 20 = 35 for the first figure and 30 +
    // 20 = 50 for the second.
    record->values[2] = 50;
    record->values[3] = 30;
    record->values[4] = 20;
    ReachFigures(part);
    EXPECT_DOUBLE_EQ(record->values[2], 35.0);
    EXPECT_DOUBLE_EQ(record->values[3], 50.0);
    // A group whose curve has no positive denominator keeps to n x R1.
    record->values[2] = 25;
    // ReachFigures overwrites its input in place, so the group has to be filled again before the
    // second call. Here the first figure works out as 50 / 2 + 25 = 50.
    record->values[3] = 50;
    record->values[4] = 25;
    ReachFigures(part);
    EXPECT_FALSE(std::isnan(record->values[4]));
    EXPECT_DOUBLE_EQ(record->values[4], 100.0);
}

TEST_F(PrintRecordTest, ColumnTextsSpillPastTheMemoryPart) {
    ASSERT_EQ(PRGMX(-1, 0, nullptr), 0);
    // The bytes run from 1 to 32, so none is zero and an emptied entry cannot be mistaken for a
    // written one.
    unsigned char in[32], out[32];
    for (int i = 0; i < 32; ++i)
        in[i] = static_cast<unsigned char>(i + 1);
    // Entry 1199 still fits in memory; entry 1200 is the first that opens the work file, as the
    // flag shows before and after.
    ASSERT_EQ(PRGMX(2, 1199, in), 0);
    EXPECT_EQ(record->columnTextUnitOpened, 0);
    ASSERT_EQ(PRGMX(2, 1200, in), 0);
    EXPECT_EQ(record->columnTextUnitOpened, 1);
    ASSERT_EQ(PRGMX(1, 1200, out), 0);
    EXPECT_EQ(std::memcmp(in, out, 32), 0);
    // Operation 0 empties the entry: it was written with a first byte of 1, and the read that
    // follows must give 0.
    ASSERT_EQ(PRGMX(0, 1199, out), 0);
    ASSERT_EQ(PRGMX(1, 1199, out), 0);
    EXPECT_EQ(out[0], 0);
    flclose(TheGlobal, ColumnTextUnit);
    // The first -2 call succeeds and a repeat reports -1, so the order of these two lines matters.
    EXPECT_EQ(PRGMX(-2, 0, nullptr), 0);
    EXPECT_EQ(PRGMX(-2, 0, nullptr), -1);
}

// Label texts read from a labels file through the work-file store.
class LabelTextTest : public PrintRecordTest {
  protected:
    // Runs one label through the whole path: a labels file is written, opened on its unit and read
    // by BuildLineText, and the resulting pieces are joined with a bar so that line breaks can be
    // seen in the expected text.
    std::wstring Build(const std::string& label, int width = 0) {
        LabelsBuilder labels;
        const int set = labels.Set({label});
        const std::string path = scratch.File("labels.ilf");
        FileWriteBytes(path, labels.Bytes());
        flclose(TheGlobal, LabelsUnit);
        // EXPECT is used because the fatal ASSERT macros need a function returning void, and this
        // one returns a string.
        EXPECT_EQ(FLOPEN(TheGlobal, LabelsUnit, path.c_str(), static_cast<int>(path.size()),
                         UnitRead),
                  0);
        // The set begins with the two bytes "%H", so reading starts just behind them.
        record->readPosition = set + 2;
        record->readState = 1;
        record->availableWidth = width;
        BuildLineText(part, 0);
        std::wstring out;
        for (int i = 0; i < record->pieceCount; ++i) {
            if (i > 0)
                out += L"|";
            const LinePiece& piece = record->pieces[i];
            // A piece's start counts from 1, hence the - 1 when it is added to the text pointer.
            out.append(record->text + piece.start - 1, static_cast<size_t>(piece.length));
        }
        flclose(TheGlobal, LabelsUnit);
        return out;
    }
};

// The nine-letter output name shows the cuts: TID keeps six characters and TBLID eight. Section
// letter 27 gives "bb", which fits letters counted from 0 and doubled after 26, as 27 - 26 = 1 is
// b. The date and time cases need the clock held at 14 December 2026, 19:08. A control without its
// closing bracket loses just the opening one, and a backquote keeps a variable from being
// replaced.
TEST_F(LabelTextTest, TextVariablesAreReplaced) {
    std::strcpy(part.outputName, "ABCDEFGHI");
    record->sectionLetter = 27;
    record->pageNumber = 12;
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"a<<b", L"a<b"},
        {"x<&WEEKDAY>y", L"xy"},
        {"<&TID>", L"ABCDEF"},
        {"<&TBLID>", L"ABCDEFGH"},
        {"<&tphid>", L"bb"},
        {"<&PAG>", L"12"},
        {"<&Pag>", L"12"},
        {"<&MONTH> <&DD>, <&YEAR>", L"December 14, 2026"},
        {"<&HH>:<&NN>", L"19:08"},
        {"<&CONTINUATION=(more)>end", L"end"},
        {"`<&PAG>", L"<&PAG>"},
        {"<XYZW>", L"<XYZW>"},
        {"<ML 3 text", L"ML 3 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(Build(c.first), c.second);
    }
    // With the flag off, the same variable vanished from the text above. With it on, the words
    // after the equals sign replace the standard ones.
    record->continuation = 1;
    EXPECT_EQ(Build("<&CONTINUATION>"), L"(continuation)");
    EXPECT_EQ(Build("<&CONTINUATION=(more)>"), L"(more)");
}

TEST_F(LabelTextTest, UnknownControlsAreCountedOnce) {
    record->errors = 0;
    Build("<XYZW>");
    EXPECT_EQ(record->errors, 1);
    EXPECT_TRUE(Logged("XYZW"));
    EXPECT_TRUE(Logged("Unrecognised label control"));
}

TEST_F(LabelTextTest, LinesAndWrapping) {
    // The asterisk does not reach the reader as a character: LabelsBuilder splits the label there
    // into two text records, and each becomes a piece.
    EXPECT_EQ(Build("first*second"), L"first|second");
    EXPECT_EQ(Build("aaa bbb ccc", 8), L"aaa|bbb ccc");
    // A long label keeps sixty pieces.
    std::string many;
    for (int i = 0; i < 61; ++i)
    {
        if (i > 0)
            many += '*';
        many += std::to_string(i);
    }
    Build(many);
    EXPECT_EQ(record->pieceCount, 60);
    EXPECT_TRUE(Logged(">60 lines"));
}

TEST_F(LabelTextTest, MarginsAreKeptInsideTheLine) {
    // A negative left margin is raised to 0, and a right margin of 99 may not reserve more than
    // the 20 columns available.
    Build("<ML -5>text", 20);
    EXPECT_EQ(record->pieces[0].indent, 0);
    Build("<MR 99>text", 20);
    EXPECT_LE(record->pieces[0].reserve, 20);
}

TEST(IntPrintDialogRules, AcceptSkipAndHelp) {
    std::vector<TableEntry> directory(2);
    // Directory names are eight bytes padded with blanks and have no terminator; the texts shown
    // to the user come back without the padding.
    std::memcpy(directory[0].name, "T1      ", 8);
    std::memcpy(directory[1].name, "Second  ", 8);
    IntPrintState state;
    state.directory = &directory;
    state.currentTable = 1;
    // Pages are held from 0 and shown from 1: 4 is displayed as 5, and an accepted "3" is stored
    // as 2.
    state.pageNumber = 4;
    EXPECT_EQ(IntPrintPageText(state), L"5");
    EXPECT_EQ(IntPrintTableText(state), L"Second");
    int index = -1;
    EXPECT_EQ(IntPrintAccept(state, L"0", L"T1", &index), IntPrintBadPage);
    EXPECT_EQ(IntPrintAccept(state, L"3", L"nope", &index), IntPrintBadTable);
    // "{end}" is a stop in the round of table names but not a table, so it cannot be accepted for
    // printing.
    EXPECT_EQ(IntPrintAccept(state, L"3", L"{end}", &index), IntPrintBadTable);
    EXPECT_EQ(IntPrintAccept(state, L"3", L"t1", &index), IntPrintPrint);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(state.pageNumber, 2);
    state.currentTable = 1;
    // Skipping past the last table shows "{end}" first and then starts again at the first table.
    EXPECT_EQ(IntPrintSkip(state), L"{end}");
    EXPECT_EQ(IntPrintSkip(state), L"T1");
    EXPECT_EQ(IntPrintHelpContext, 7003u);
    TheGlobal->BrandCode = 72;
    EXPECT_NE(IntPrintHelpFile().find("\\dovaL.chm"), std::string::npos);
    TheGlobal->BrandCode = 10;
    EXPECT_NE(IntPrintHelpFile().find("\\VQ.chm"), std::string::npos);
}
} // namespace

namespace {
// Plays the interactive print dialog from a timer of the test's thread:
// types a table name in other letter case and a page, then posts OK.  With
// TAVIR_HOLD_MS set, the dialog stays up that long first (for a screenshot).
void CALLBACK PlayIntPrint(HWND, UINT, UINT_PTR timer, DWORD) {
    // Static because the timer calls this function anew at each tick; the hold time is measured
    // from the first tick that found the dialog.
    static DWORD firstSeen = 0;
    HWND dialog = FindWindowW(nullptr, L"TAVIR VQ - interactive print");
    if (dialog == nullptr)
        return;
    if (firstSeen == 0)
        firstSeen = GetTickCount();
    if (const char* hold = std::getenv("TAVIR_HOLD_MS"))
        if (GetTickCount() - firstSeen < static_cast<DWORD>(std::atoi(hold)))
            return;
    // Stopped before anything is posted, so that later ticks cannot send the commands a second
    // time.
    KillTimer(nullptr, timer);
    wchar_t table[16] = {};
    GetDlgItemTextW(dialog, IDD_TABLE, table, 16);
    if (std::wstring(table) != L"Second")
        return; // the dialog did not start on the current table: it stays open
    PostMessageW(dialog, WM_COMMAND, IDD_SKIP, 0);
    PostMessageW(dialog, WM_COMMAND, IDD_SKIP, 0); // "{end}" and back to the first table
    // This text is set at once, while the posted commands wait in the queue, so the page is in
    // place before the two skips and OK are handled in that order.
    SetDlgItemTextW(dialog, IDD_PAGE, L"7");
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

void CALLBACK CancelIntPrint(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = FindWindowW(nullptr, L"TAVIR VQ - interactive print");
    if (dialog == nullptr)
        return;
    KillTimer(nullptr, timer);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}
} // namespace

TEST_F(PrintRecordTest, InteractivePrintDialogIsDrivenByItsCommands) {
    record->directory.resize(2);
    std::memcpy(record->directory[0].name, "T1      ", 8);
    std::memcpy(record->directory[1].name, "Second  ", 8);
    record->currentTable = 1;
    record->pageNumber = 0;
    // RunIntPrintDialog does not return until the dialog closes, so the timer must be running
    // beforehand; the dialog's own message loop then delivers its ticks. The current table must be
    // "Second", or PlayIntPrint leaves the dialog open.
    SetTimer(nullptr, 0, 50, PlayIntPrint);
    EXPECT_EQ(RunIntPrintDialog(nullptr), 0);
    // The typed page 7 is stored counted from 0.
    EXPECT_EQ(record->pageNumber, 6);
    SetTimer(nullptr, 0, 50, CancelIntPrint);
    EXPECT_EQ(RunIntPrintDialog(nullptr), -1);
}
