// The record listing: the fixed and free forms of every storage kind, the
// name prefix and the moving of an item that passes the line width, the
// delimited listing file with its header rows and code labels, the label
// reader, quote doubling and LIST #table.
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "vq/exec/ExecFixture.h"
#include "vq/exec/NumberField.h"
#include "vq/exec/RecordListing.h"
#include "vq/exec/ReportPages.h"
#include "vq/host/EngineState.h"
#include "vq/host/WorkFileStore.h"

namespace {
// Only the first three characters of a key count, rows of kind 0 are passed over, and each row
// that matches takes the value. A key that matches no row changes nothing and gives no sign of it,
// so a misspelt key shows up only as a wrong listing.
void SetSetting(const char* key, int value) {
    for (int row = 0; row < SettingsCount; ++row)
        if (TheGlobal->SetfmtKinds[row] != 0 && std::strncmp(TheGlobal->SetfmtKeys[row], key, 3) == 0)
            TheGlobal->RunSettings[row] = static_cast<int16_t>(value);
}

// Variables of the listing stage: word positions 1.. of the record.
enum : int { VS = 1, VM, VR, VI, VT, VJ, VIOBS, VQ1, VL };
// The order of the rows must follow the enum above, since the tests pick a variable by its
// position. The third number is the word where its data starts: the tests write $AGE with Word(7)
// and $J with Word(13), so moving a variable means changing those calls too.
const std::vector<TestVariable> Variables = {
    {"S", 1, 1, 3, 0, 2},     // single-coded, 3 codes
    {"M", 2, 2, 12, 0, 12},   // multi-coded, 12 codes
    {"R", 3, 3, 0, 0, 64},    // real
    {"AGE", 4, 7, 0, 0, 32},  // integer
    {"T", 7, 9, 6, 0, 56},    // text of 6
    {"J", 8, 13, 0, 0, 64},   // long integer
    {"IOBS", 4, 17, 0, 0, 32},
    {"Q1", 2, 19, 3, 0, 3},   // multi-coded, 3 codes
    {"L", 1, 20, 3, 0, 2},    // single-coded, 3 codes, labelled
};

// Drives the listing operations on a staged record and reads back what they wrote. A test calls
// ListingStage first, then fills variables or raw columns, and either lists one item directly
// through Item or runs the staged code through RunOnce and compares Report or Csv.
class ListingTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        // Starts from the table the base fixture installed and replaces just the listing entries
        // with the built-in ones, so the other operations stay as the base set them. The base
        // SetUp must therefore run first.
        ExecOperations ops = TheExecOperations();
        const ExecOperations built = BuiltInExecOperations();
        ops.EmitOutputRecord = built.EmitOutputRecord;
        ops.ListRecordVariables = built.ListRecordVariables;
        ops.ListTableCells = built.ListTableCells;
        ops.BuildDelimitedLabelLine = built.BuildDelimitedLabelLine;
        ops.ListStatementEnd = built.ListStatementEnd;
        ops.ListDataColumns = built.ListDataColumns;
        ops.HoldAcceptPrompt = built.HoldAcceptPrompt;
        ops.ListPageBreak = built.ListPageBreak;
        ops.ListLineCounter = built.ListLineCounter;
        SetExecOperations(ops);
        // The stage keeps a raw pointer into this buffer (see ListingStage), so it must not be
        // resized while a test runs.
        line.assign(ListingLineCapacity + 1, L'\0');
        RunControl& rc = TheGlobal->Rcp;
        rc.noReport = 0;
        rc.stripReport = 1;
        rc.reportLinesPerPage = 57;
        // The base name decides where the delimited listing goes: with "run" as the base, Csv
        // finds it as "run Report.csv".
        std::snprintf(rc.outputBase, sizeof rc.outputBase, "%s", scratch.File("run").c_str());
        // Read sharing lets Report open the file while this handle is still held for writing.
        report = CreateFileA(scratch.File("report.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             nullptr, CREATE_ALWAYS, 0, nullptr);
    }
    void TearDown() override {
        // The listing state goes first, while the report handle and x can still be used. The work
        // file store is closed and freed only when Labels started it.
        FreeListingState(x);
        CloseHandle(report);
        if (storeReady) {
            flclose(TheGlobal, 52);
            flfree(TheGlobal);
        }
        // TheGlobal outlives the test, so the run settings changed here are put back to their
        // defaults before the next one.
        TheGlobal->Rcp = RunControl{};
        ExecTest::TearDown();
    }
    void ListingStage(const Code& code = Code().op(110), int rawLength = 40) {
        Stage(StageData, 24, code, Variables, rawLength);
        // These fields are set after Stage, and a test that calls Stage again by itself has to set
        // them again, as ListTableWithoutTotals does.
        x->listLine = line.data();
        x->reportWidth = 112;
        x->reportFile = report;
        x->rawForm = RawChars;
        x->recordForm = 2;
    }
    // The listing line after one item of the variable v.
    std::wstring Item(int v, int kind = 1, int a = 0, int b = 0) {
        // Kind 1 is the plain listing and kind 7 the delimited one, the same numbers that
        // operation 141 carries in the staged code.
        x->listingKind = static_cast<int16_t>(kind);
        // Starting at length 0 puts the item at the head of the line, so the string returned holds
        // this item alone and nothing of the one before.
        x->listingLength = 0;
        LoadVariableEntry(v);
        ListRecordVariables(x, a, b);
        return std::wstring(x->listLine, static_cast<size_t>(x->listingLength));
    }
    void SetCodes(int v, std::vector<int> codes) {
        // Loading comes first because TXSTV stores into the variable loaded last. The rows are
        // then built up code by code from zero, which makes each call replace the earlier codes
        // instead of adding to them.
        LoadVariableEntry(v);
        x->listSelector = 1;
        x->rowsBuilding = 0;
        for (int c : codes)
            AppendCode(x, c);
        // A single-coded variable needs its one code here, while a multi-coded one uses the rows;
        // setting both lets one helper serve the two kinds. {2, 5, 7, 9} gives 2, an empty list 0.
        x->codeNumber = codes.empty() ? 0 : codes[0];
        TXSTV();
    }
    void SetText(int v, const std::wstring& text) {
        LoadVariableEntry(v);
        std::wcscpy(x->text, text.c_str());
        x->textLength = static_cast<int>(text.size());
        TXSTV();
    }
    std::string Report() {
        // Lines may still be held by the listing, so they are flushed before the file is read. The
        // result is the whole file, not just what was added since the last call.
        FlushListingOutput(x);
        return FileBytes(scratch.File("report.txt"));
    }
    std::string Csv() {
        FlushListingOutput(x);
        return FileBytes(scratch.File("run Report.csv"));
    }
    // A labels file whose text set at byte 1 holds one item group per
    // label; an empty label is a record of no text.
    void Labels(const std::vector<std::string>& labels) {
        // Builds "%H", then per label "2*", a two-byte length with the low byte first, and the
        // text, then "%E". "Yes" becomes 2*, 3, 0, "Yes" and one blank: the length counts the text
        // without its padding, and the padding keeps each item at an even number of bytes. The
        // high length byte is fixed at 0, so a label must stay below 256 bytes.
        std::string bytes = "%H";
        for (const std::string& l : labels) {
            bytes += "2*";
            bytes.push_back(static_cast<char>(l.size()));
            bytes.push_back('\0');
            bytes += l;
            if (l.size() % 2 != 0)
                bytes.push_back(' ');
        }
        bytes += "%E";
        FileWriteBytes(scratch.File("run.ilf"), bytes);
        // The store is started once per test. The flag is set before the file is opened, so
        // TearDown frees the store even if FLOPEN fails.
        if (!storeReady) {
            ASSERT_EQ(flinit(TheGlobal), 0);
            storeReady = true;
        }
        ASSERT_EQ(FLOPEN(TheGlobal, 52, scratch.File("run.ilf").c_str(),
                         static_cast<int>(scratch.File("run.ilf").size()), UnitRead),
                  0);
    }

    // A DATA stage runs its code once per record: one record here.
    void RunOnce() {
        // The limit is one more than the records already done, so a second call takes exactly one
        // further record: after the first, recordsProcessed is 1 and the limit becomes 2.
        // Variables can be changed between the calls.
        TheGlobal->Rcp.maxRecords = x->recordsProcessed + 1;
        Run();
    }

    std::vector<wchar_t> line;
    HANDLE report = INVALID_HANDLE_VALUE;
    bool storeReady = false;
};

// VNL puts the name before the value, and VWL 1 chooses the free form over fixed widths. In the
// fixed form an integer takes 10 cells, a code 5 and a text its declared length, so "ab" in a text
// of 6 is followed by four blanks.
TEST_F(ListingTest, FixedAndFreeFormsOfEachStorageKind) {
    ListingStage();
    Int32ToWords(42, Word(7));
    RealToWords(3.14159, Word(3));
    Int64ToWords(MissingInteger, Word(13));
    SetCodes(VS, {2});
    SetCodes(VM, {2, 5, 7, 9});
    SetText(VT, L"ab");
    struct Case {
        int v;
        int vnl, vwl;
        const wchar_t* expected;
    } cases[] = {
        {VI, 1, 0, L" $AGE is         42"},
        {VI, 1, 1, L" $AGE is 42"},
        {VI, 0, 0, L"        42"},
        {VJ, 0, 0, L"                   ?"},
        {VJ, 0, 1, L"undefined "},
        {VR, 0, 0, L"         3.1416"},
        {VR, 0, 1, L"3.14159"},
        {VS, 0, 0, L"    2"},
        {VS, 0, 1, L"2"},
        {VM, 0, 1, L"2;5;7;9"},
        {VT, 0, 0, L"ab    "},
        {VT, 0, 1, L"ab"},
    };
    // Both settings are written for each case, so no case depends on the one before it.
    for (const Case& c : cases) {
        SetSetting("VNL", c.vnl);
        SetSetting("VWL", c.vwl);
        EXPECT_EQ(Item(c.v), c.expected) << c.v << " VNL " << c.vnl << " VWL " << c.vwl;
    }
    // The 32-bit integer has a missing value of its own, apart from the one used for $J. It is
    // listed as "?" at the right of the field, or as "undefined " with its trailing blank in the
    // free form.
    Int32ToWords(MissingInteger32, Word(7));
    SetSetting("VNL", 0);
    SetSetting("VWL", 0);
    EXPECT_EQ(Item(VI), L"         ?");
    SetSetting("VWL", 1);
    EXPECT_EQ(Item(VI), L"undefined ");
    // Without codes the free form says "empty", while the fixed form lists the number 0 in its
    // usual five cells.
    SetCodes(VS, {});
    EXPECT_EQ(Item(VS), L"empty");
    SetSetting("VWL", 0);
    EXPECT_EQ(Item(VS), L"    0");
}

TEST_F(ListingTest, MoreThanThreeCodesInTheFixedFormAreNoted) {
    ListingStage();
    // Three codes of five cells each are listed; the fourth, 9, is left out and the message is
    // logged.
    SetCodes(VM, {2, 5, 7, 9});
    SetSetting("VWL", 0);
    EXPECT_EQ(Item(VM), L"    2    5    7");
    EXPECT_TRUE(Logged("More than 3 values in a listed mvar"));
}

TEST_F(ListingTest, DataLocationsInTheThreeForms) {
    ListingStage();
    x->rawForm = RawPunch;
    x->rawPunch[5] = 0x8000 | 0x1000; // rows 1 and 4
    x->rawPunch[6] = 0x2000;          // row 3
    x->rawPunch[7] = 0;
    // The form depends on how many rows are punched: two marks stand between slashes, a single
    // mark stands alone, and a column with no punch is "blank" in the plain listing.
    struct Case {
        int32_t position;
        int kind;
        const wchar_t* expected;
    } cases[] = {{5, 1, L"/&1/"}, {6, 1, L"0"}, {7, 1, L"blank"}, {5, 7, L"&1"}, {7, 7, L" "}};
    for (const Case& c : cases) {
        // A data location has no variable entry to load, so its storage kind is set by hand, and
        // the first and last word hold column positions.
        x->storageKind = StoreColumnPunches;
        x->firstWord = x->lastWord = c.position;
        x->listingKind = static_cast<int16_t>(c.kind);
        x->listingLength = 0;
        // With this flag and the zero length, every case begins a line of its own, so no separator
        // or earlier item gets into the result.
        ListingOf(x)->firstItem = 1;
        if (c.kind == 7)
            ListingOf(x)->csvTried = true; // keep the file out of this case
        ListRecordVariables(x, 0, 0);
        if (c.kind != 7) {
            EXPECT_EQ(std::wstring(x->listLine, x->listingLength), c.expected) << c.position;
        }
    }
    // A field: its characters, "blank" in the free form when all blank.
    x->rawForm = RawChars;
    for (int p = 1; p <= 12; ++p)
        x->rawChars[p] = L' ';
    x->storageKind = StoreFieldText;
    x->firstWord = 10;
    x->lastWord = 12;
    x->listingKind = 1;
    x->listingLength = 0;
    SetSetting("VWL", 1);
    SetSetting("VNL", 1);
    ListRecordVariables(x, 0, 0);
    // The name prefix of a location is its column range in parentheses, and a range takes "are"
    // where a variable takes "is".
    EXPECT_EQ(std::wstring(x->listLine, x->listingLength), L" $(10-12) are blank");
}

// On cards a location is listed as the script wrote it: the reader puts
// card n at n * 100 + 1, so $205-210 is card 2 and $8-15 card 0, whatever
// the card width.
TEST_F(ListingTest, CardLocationsAreListedAsWritten) {
    ListingStage(Code().op(110), 300);
    // ListingStage sets another record form, so this has to come after it. The record is 300 long
    // so that columns 205-210 lie inside it.
    x->recordForm = 1;
    // 80 columns per card is the width that must not enter the numbers: 205 is 2 * 100 + 5 and is
    // listed as 205, not worked out again from 80.
    TheGlobal->Rcp.cardColumns = 80;
    for (int p = 1; p <= 300; ++p)
        x->rawChars[p] = L' ';
    SetSetting("VWL", 1);
    SetSetting("VNL", 1);
    const struct {
        int first, last;
        const wchar_t* expected;
    } cases[] = {{205, 210, L" $(205-210) are blank"}, {8, 15, L" $(8-15) are blank"}};
    for (const auto& c : cases) {
        x->storageKind = StoreFieldText;
        x->firstWord = c.first;
        x->lastWord = c.last;
        x->listingKind = 1;
        x->listingLength = 0;
        ListRecordVariables(x, 0, 0);
        EXPECT_EQ(std::wstring(x->listLine, x->listingLength), c.expected);
    }
}

TEST_F(ListingTest, AnItemPassingTheWidthMovesWholeToANewLine) {
    // Operation 141 opens a listing, each 148 adds the variable named by its first word, and 142
    // ends it; 110 closes the stage's code.
    ListingStage(Code().op(141).i32(0).w(1).w(0).w(0).w(0).op(148).w(VI).w(0).w(0)
                     .op(148).w(VI).w(0).w(0).op(148).w(VT).w(0).w(0).op(142).op(110));
    // The first item fills 19 of the 24 cells, so a second would end at 38. The text item takes
    // 13, and 19 + 13 is also past 24, which gives three lines.
    x->reportWidth = 24;
    Int32ToWords(42, Word(7));
    SetText(VT, L"abcdef");
    SetSetting("VNL", 1);
    SetSetting("VWL", 0);
    RunOnce();
    // Two items of 19 characters: the second goes to a line of its own.
    EXPECT_EQ(Report(), " $AGE is         42\r\n $AGE is         42\r\n $T is abcdef\r\n");
}

// The last two words of operation 141 switch on the header rows H and Q, and the last word of the
// second 148 is the star of $Q1. Operation 146 adds a location by its start and length: 10 and 3
// give columns 10-12.
TEST_F(ListingTest, DelimitedListingWithHeaderRowsAndValues) {
    // LIST CSV(H,Q) $IOBS.*$Q1.$(10-12), for two records.
    ListingStage(Code()
                     .op(141).i32(0).w(7).w(0).w(1).w(1)
                     .op(148).w(VIOBS).w(0).w(0)
                     .op(148).w(VQ1).w(0).w(1)
                     .op(146).w(4).i32(10).i32(3)
                     .op(142).op(110));
    x->rawChars[10] = L'a';
    x->rawChars[11] = L'"';
    x->rawChars[12] = L'c';
    Int32ToWords(7, Word(17));
    SetCodes(VQ1, {1, 3});
    RunOnce();
    // Only the variables change for the second record; the raw columns stay, so both rows end in
    // the same text.
    Int32ToWords(8, Word(17));
    SetCodes(VQ1, {2});
    RunOnce();
    // The file opens with the UTF-8 byte order mark, and the two header rows come once for both
    // records. A starred variable has one column per code, with each code in its own place: codes
    // 1 and 3 give "1,,3" and code 2 gives ",2,". The quote inside the raw text is doubled.
    EXPECT_EQ(Csv(), "\xEF\xBB\xBF"
                     "SERIAL,Q1_1,Q1_2,Q1_3,10-12\r\n"
                     "\"SERIAL\",\"$Q1\",\"$Q1\",\"$Q1\",\"10-12\"\r\n"
                     "7,1,,3,\"a\"\"c\"\r\n"
                     "8,,2,,\"a\"\"c\"\r\n");
}

TEST_F(ListingTest, DelimitedTextsAreQuotedOrBlankedUnderTheTabSwitch) {
    // The two listings differ only in the word after kind 7, the tab switch. Without it the text
    // is quoted, its quote doubled and its tab kept. With it the tab separates the items, so a tab
    // inside the text turns into a blank, and the text goes out without quotes and with its own
    // quote left single. A missing integer is one blank either way.
    ListingStage(Code().op(141).i32(0).w(7).w(0).w(0).w(0).op(148).w(VT).w(0).w(0)
                     .op(148).w(VI).w(0).w(0).op(142)
                     .op(141).i32(0).w(7).w(1).w(0).w(0).op(148).w(VT).w(0).w(0)
                     .op(148).w(VI).w(0).w(0).op(142).op(110));
    SetText(VT, L"a\"b\tc");
    Int32ToWords(MissingInteger32, Word(7));
    RunOnce();
    EXPECT_EQ(Csv(), "\xEF\xBB\xBF\"a\"\"b\tc\", \r\na\"b c\t \r\n");
}

TEST_F(ListingTest, DelimitedIntegersOfBothWidths) {
    // LIST CSV $AGE.$J, for three records.
    ListingStage(Code().op(141).i32(0).w(7).w(0).w(0).w(0).op(148).w(VI).w(0).w(0)
                     .op(148).w(VJ).w(0).w(0).op(142).op(110));
    const struct {
        int32_t age;
        // The values of $J go beyond 32 bits, and the negative one also beyond what a double holds
        // exactly: passed through a double it would end in 936 instead of 930. Zero must be listed
        // as 0, since a blank stands for missing.
        int64_t j;
    } records[] = {{-2147483647, 9000000000LL}, {0, -90071992547409930LL},
                   {MissingInteger32, MissingInteger}};
    for (const auto& r : records) {
        Int32ToWords(r.age, Word(7));
        Int64ToWords(r.j, Word(13));
        RunOnce();
    }
    EXPECT_EQ(Csv(), "\xEF\xBB\xBF-2147483647,9000000000\r\n0,-90071992547409930\r\n , \r\n");
}

TEST_F(ListingTest, CodeLabelsOfAmpersandItems) {
    ListingStage();
    Labels({"Yes", "", "Maybe"});
    // The label set is found by its byte position in the labels file, and "%H" is at byte 1. The
    // labels belong to codes 1, 2 and 3 in order.
    x->variables[VQ1].texts[0] = 1;
    SetCodes(VQ1, {1, 3});
    ListingOf(x)->csvTried = true;
    struct Case {
        std::vector<int> codes;
        int star;
        const wchar_t* expected;
    } cases[] = {
        {{1, 3}, 0, L"\"Yes;Maybe\""},
        {{1, 3}, 1, L"\"Yes\",,\"Maybe\""},
        {{2}, 0, L"\"{2}\""},
        {{}, 0, L""},
    };
    for (const Case& c : cases) {
        SetCodes(VQ1, c.codes);
        LoadVariableEntry(VQ1);
        x->listingKind = 7;
        x->listingLength = 0;
        // The emissions go to the (absent) file: collect the line instead.
        std::wstring written;
        ExecOperations ops = TheExecOperations();
        // The replacement below captures nothing, so it reaches the string through this static
        // pointer, which is aimed at the current case's string each time round.
        static std::wstring* sink;
        sink = &written;
        // Like a real emission it uses up the line: the text is collected and the length goes back
        // to 0, so that the next piece does not repeat it.
        ops.EmitOutputRecord = [](COMTXI* t) {
            sink->append(t->listLine, static_cast<size_t>(t->listingLength));
            t->listingLength = 0;
            return 0;
        };
        // The call hands back the table that was in force, which is put back right after the
        // labels are written, so the collector serves this one call only.
        const ExecOperations saved = SetExecOperations(ops);
        WriteCodeLabels(x, c.star);
        SetExecOperations(saved);
        EXPECT_EQ(written, c.expected) << c.star;
    }
}

TEST_F(ListingTest, ReadingLabelsAtAPlaceThatIsNoTextSetIsADiskFileError) {
    ListingStage();
    Labels({"Yes"});
    ListingState* st = ListingOf(x);
    // Bytes 1-2 are "%H" and 3-4 the "2*" of the first item, so byte 5 falls on its length and
    // cannot open a set. The reader then reports the end of a group, logs the message and counts
    // one fault.
    st->readPosition = 5; // inside the set
    st->firstRead = 0;
    EXPECT_EQ(ReadLabelRecord(x), LabelGroupEnd);
    EXPECT_TRUE(Logged("Disk file error"));
    EXPECT_EQ(x->faultCount, 1);
    // Both fields are set again so that reading starts afresh at the head of the set. The next
    // call then goes on from there without any help and meets "%E".
    st->readPosition = 1;
    st->firstRead = 0;
    EXPECT_EQ(ReadLabelRecord(x), LabelGroupItem);
    ASSERT_EQ(st->pieces.size(), 1u);
    EXPECT_EQ(st->pieces[0], "Yes");
    EXPECT_EQ(ReadLabelRecord(x), LabelGroupEnd);
}

// The capacity counts the terminator, and the returned length does not. For ab" in 4 cells the
// pair would need 2 + 2 + 1 = 5, so the quote is dropped whole. With 5 cells the pair fits and it
// is the c after it that is lost.
TEST_F(ListingTest, DoubleQuotesNeverSplitsAPair) {
    struct Case {
        const wchar_t* text;
        int capacity;
        const wchar_t* expected;
    } cases[] = {
        {L"plain", 10, L"plain"},
        {L"a\"b", 10, L"a\"\"b"},
        {L"ab\"", 4, L"ab"},    // the pair would not fit with its terminator
        {L"ab\"c", 5, L"ab\"\""},
        {L"\"\"", 5, L"\"\"\"\""},
    };
    for (const Case& c : cases) {
        // The text grows in place, so the buffer is larger than any capacity in the table.
        wchar_t text[32];
        std::wcscpy(text, c.text);
        const int n = DoubleQuotes(text, c.capacity);
        EXPECT_EQ(std::wstring(text), c.expected) << c.capacity;
        EXPECT_EQ(n, static_cast<int>(std::wcslen(c.expected)));
    }
}

TEST_F(ListingTest, ListTableWithoutTotals) {
    // A 3 x 3 table of doubles (total row and column included) at byte 1.
    ListingStage(Code(), 40);
    // Stage is called again with one more argument than ListingStage passes, so the line, width
    // and report file have to be set once more below.
    Stage(StageData, 24, Code().op(110), Variables, 40, 1);
    x->listLine = line.data();
    x->reportWidth = 112;
    x->reportFile = report;
    std::vector<int16_t>& tables = TestTables();
    // The 9s fill the first row and the first column, which are the totals. With PTR and PTC at 0
    // none of them may show up, and the 2 x 2 block of 1.5, 2, 0.0004 and -3.25 remains.
    const double cells[9] = {9, 9, 9, 9, 1.5, 2, 9, 0.0004, -3.25};
    // The table area is made of 16-bit words, so each double covers four of them.
    std::memcpy(tables.data(), cells, sizeof cells);
    SetSetting("PTR", 0);
    SetSetting("PTC", 0);
    x->listingKind = 1;
    // These words are handed straight to ListTableCells and are not run as part of the stage: byte
    // 1, three rows, three columns, then the rest of the operands.
    Code c;
    c.op(147).i32(1).w(3).w(3).w(0x3154).w(0x2020).w(0x2020).w(0x2020).w(3).w(1);
    ListTableCells(x, c.words.data());
    // The expected cells come from the same formatter, with width 14 and 3 decimals, so the
    // comparison is about brackets, commas and line ends. The last check pins one formatted text
    // by itself. The buffer has one cell more than the width, as the formatter requires.
    auto field = [](double v) {
        wchar_t f[15];
        FormatNumberField(v, f, 14, 3, 0, L'0', L'0', L'U', 0);
        return std::string(f, f + 14);
    };
    EXPECT_EQ(Report(), " (" + field(1.5) + "," + field(2) + ",\r\n" + "  " + field(0.0004) +
                            "," + field(-3.25) + "),\r\n");
    EXPECT_EQ(field(1.5), "         1.500");
}

// PRINT: positions of the raw record between quotes, or a card as its punch
// marks, under a ruler once more than five lines were listed since the last.
TEST_F(ListingTest, DataColumnsAsTextAndAsPunchMarks) {
    const std::string ruler = std::string(19, ' ') +
                              "....+....1....+....2....+....3....+....4....+....5....+....6....+"
                              "....7....+....8....+....9....+....0";
    const std::string indent(19, ' ');
    {
        // A new page: its header, then the ruler before the first listing and
        // again before the seventh.
        Code code;
        // Each operation 64 takes a position, a length and a form, 0 for text and 1 for punch
        // marks; here it is columns 3-7 as text.
        for (int i = 0; i < 7; ++i)
            code.op(64).i32(3).i32(5).w(0);
        ListingStage(code.op(110));
        // The page header is written only when the report is not stripped, and SetUp strips it, so
        // this follows the staging.
        TheGlobal->Rcp.stripReport = 0;
        for (int p = 1; p <= 40; ++p)
            x->rawChars[p] = L' ';
        // Copies five characters without a terminator, so the blanks after them stay. The quote in
        // the middle is listed as it is, not doubled.
        std::wcsncpy(x->rawChars + 3, L"ab\"cd", 5);
        RunOnce();
        std::string expected = " TAVIR  " + std::string(80, ' ') + "      Page 1\r\n \r\n" + ruler +
                               "\r\n";
        for (int i = 0; i < 7; ++i)
            expected += (i == 6 ? ruler + "\r\n" : "") + indent + "\"ab\"cd\"\r\n";
        EXPECT_EQ(Report(), expected);
    }
    FreeListingState(x);
    // SetEndOfFile cuts the file at the current position, so the pointer goes to the start first.
    // The listing state was freed before that, so the second part begins with an empty report and
    // no count of lines from the first.
    SetFilePointer(report, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(report);
    {
        // Beyond the record the positions are blank; n is held to 100.  The
        // picture stacks each column's marks from the top line down.
        ListingStage(Code().op(64).i32(38).i32(500).w(0).op(64).i32(1).i32(80).w(1).op(110));
        TheGlobal->Rcp.stripReport = 1;
        x->rawForm = RawPunch;
        for (int p = 1; p <= 40; ++p)
            x->rawPunch[p] = 0;
        x->rawPunch[1] = 0x8000 | 0x1000; // rows 12 and 1
        x->rawPunch[3] = 0x2000;          // row 0
        x->rawPunch[38] = 0x1000;         // "1"
        x->rawPunch[40] = 0x0800;         // "2"
        RunOnce();
        // Position 38 with 500 asked for gives 100 cells: three from the record, which ends at 40,
        // and 97 blanks. In the picture column 1 has two marks, V above 1, so a second line is
        // needed; the other columns have one mark and stay on the top line. Blanks after the last
        // mark are not written.
        EXPECT_EQ(Report(), indent + "\"1 2" + std::string(97, ' ') + "\"\r\n" + indent + "V 0" +
                                std::string(34, ' ') + "1 2\r\n" + indent + "1\r\n");
    }
}
} // namespace
