// The execution phase's data services on a prepared stage: card records
// grouped by serial and card number with their card errors, report pages,
// and records written to the intermediate data file by a DATA stage and
// read back in batches by a TABLES stage.
#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "project/Setfmt.h"
#include "support/TestSupport.h"
#include "vq/exec/ExecFixture.h"
#include "vq/exec/PrepareStage.h"
#include "vq/exec/IdfFile.h"
#include "vq/exec/RawInput.h"
#include "vq/exec/RawUnits.h"
#include "vq/exec/RecordListing.h"
#include "vq/exec/ReportPages.h"
#include "vq/host/DataLineStream.h"
#include "vq/host/RunFiles.h"

namespace {
// A serial number of digits alone is IOBS's value, in its own words: both
// ways of reading store IOBS alike, so comparing them cannot see it misplaced.
void ExpectIobsIsTheSerial(int serialCount, const std::vector<uint16_t>& serial, int64_t iobs,
                           int way) {
    if (serialCount > 0 && !serial.empty() && serial.size() <= 18 &&
        std::all_of(serial.begin(), serial.end(), [](uint16_t c) { return c >= '0' && c <= '9'; })) {
        int64_t number = 0;
        for (const uint16_t c : serial)
            number = number * 10 + (c - '0');
        EXPECT_EQ(iobs, number) << "way " << way;
    }
}

class ExecDataTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        vq->runMode = RunModeBatch; // questions are answered No
        std::strcpy(vq->scriptFolder, scratch.Path().c_str());
        std::strcpy(vq->scriptName, "s.stp");
        CreateDirectoryA(scratch.File("kfile").c_str(), nullptr);
        SetExecOperations(BuiltInExecOperations());
        RunControl& rc = TheGlobal->Rcp;
        rc.noReport = 0;
        rc.stripReport = 0;
        rc.reportLinesPerPage = 57;
        rc.carriageControl[0] = 'S';
        std::strcpy(TheGlobal->ScriptTitle, "Survey");
        FileStatus status;
        report = FileOpen(scratch.File("report.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ, CREATE_ALWAYS, &status);
        x->reportFile = report;
    }
    void TearDown() override {
        FreeExecDataState(x);
        FileClose(&report);
        x->reportFile = nullptr;
        for (int type = RunFileIcf; type <= RunFileItf; ++type)
            CloseRunFile(vq, type);
        TheGlobal->Rcp = RunControl{};
        ExecTest::TearDown();
    }
    std::string Report() const {
        FlushListingOutput(x); // the report is written through a buffer
        return FileBytes(scratch.File("report.txt"));
    }

    // A DATA stage reading records of 10 columns from the data as file A.
    void LineStage(const std::string& data) {
        FileWriteBytes(scratch.File("cards.asc"), data);
        RunControl& rc = TheGlobal->Rcp;
        rc.dataCountA = 1;
        std::strcpy(rc.dataFilesA[0], "cards.asc");
        Stage(StageData, 8, Code().op(110), {}, 400);
        x->recordLength = 10;
        x->stageNumber = 1;
    }
    // The same with card records: serial in columns 1-2, card number in
    // column 3; card 1 fixed, card 2 optional.
    void CardStage(const std::string& data) {
        LineStage(data);
        x->serialCount = 2;
        x->serialColumns[0] = 1;
        x->serialColumns[1] = 2;
        x->cardColumnCount = 1;
        x->cardColumns[0] = 3;
        x->cardKinds[0] = 1;
        x->cardKinds[1] = 2;
    }
    // One READ (opcode 63) into position 1 of file A, for 10 columns.
    int Read() {
        std::memset(x->cardsRead, 0, sizeof x->cardsRead);
        for (int i = 1; i <= x->rawLength; ++i)
            x->rawBytes[i] = ' ';
        const int16_t in[11] = {63, 1, 0, 0, 1, 10, 0, 0, 0, 0, 0};
        return ReadCardDataRecord(x, in);
    }
    std::string Raw(int at, int n) const {
        return std::string(reinterpret_cast<const char*>(x->rawBytes + at), static_cast<size_t>(n));
    }

    HANDLE report = INVALID_HANDLE_VALUE;
};

TEST_F(ExecDataTest, CardsGroupIntoRecordsBySerial) {
    CardStage("011aaaaaaa\r\n012bbbbbbb\r\n\r\n021ccccccc\r\n");
    ASSERT_EQ(Read(), StateGoOn);
    EXPECT_EQ(Raw(101, 10), "011aaaaaaa");
    EXPECT_EQ(Raw(201, 10), "012bbbbbbb");
    ASSERT_EQ(Read(), StateGoOn);
    EXPECT_EQ(Raw(101, 10), "021ccccccc");
    EXPECT_EQ(Raw(201, 10), std::string(10, ' '));
    EXPECT_EQ(Read(), StateStop);
    EXPECT_EQ(x->dataLinesRead, 3);
    EXPECT_EQ(x->recordsCounted, 2);
    EXPECT_EQ(x->replyCount, 0);
}

// READ REWIND mid-file: the next READ starts again with the file's first
// record, not with the card held from the last read; on a file not yet
// opened it only makes the file current.  A block of 4 bytes has the
// rewind start the stream again from the file's first block.
class ReadRewindTest : public ExecDataTest, public ::testing::WithParamInterface<size_t> {
  protected:
    void SetUp() override {
        ExecDataTest::SetUp();
        SetDataLineStreamBlock(GetParam());
    }
    void TearDown() override {
        SetDataLineStreamBlock(0);
        ExecDataTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Blocks, ReadRewindTest, ::testing::Values(size_t{0}, size_t{4}));

TEST_P(ReadRewindTest, ReadRewindStartsAgainWithTheFirstRecord) {
    CardStage("011aaaaaaa\r\n021ccccccc\r\n031ddddddd\r\n");
    EXPECT_EQ(RewindDataFile(x, 2), StateGoOn);
    EXPECT_EQ(x->currentDataFile, 2);
    ASSERT_EQ(Read(), StateGoOn);
    ASSERT_EQ(Read(), StateGoOn);
    EXPECT_EQ(Raw(101, 10), "021ccccccc");
    EXPECT_EQ(RewindDataFile(x, 1), StateGoOn);
    ASSERT_EQ(Read(), StateGoOn);
    EXPECT_EQ(Raw(101, 10), "011aaaaaaa");
    ASSERT_EQ(Read(), StateGoOn);
    EXPECT_EQ(Raw(101, 10), "021ccccccc");
    ASSERT_EQ(Read(), StateGoOn);
    EXPECT_EQ(Raw(101, 10), "031ddddddd");
    EXPECT_EQ(Read(), StateStop);
    EXPECT_EQ(x->executionErrors, 0);
}

TEST_F(ExecDataTest, FaultyCardsAreReportedAndMakeTheRecordFaulty) {
    const struct {
        const char* what;
        const char* data;
        const char* reportLine; // a line the report holds
        int records;            // records returned before the end
        bool thirdFixed = false; // card type 3 declared fixed as well
        bool secondFixed = false; // card type 2 declared fixed rather than optional
    } cases[] = {
        {"a serial with a letter", "1A1aaaaaaa\r\n",
         "F 277 Faulty serial number'1A1aaaaaaa' position=1", 1},
        {"a card type not declared", "017aaaaaaa\r\n011bbbbbbb\r\n",
         "Faulty card number'017aaaaaaa' position=1", 1},
        {"a second card of one type", "011aaaaaaa\r\n011bbbbbbb\r\n",
         "F 278 Duplicate card number'011bbbbbbb' position=2", 1},
        {"a record without its fixed card", "012aaaaaaa\r\n", "Missing card type 1", 1},
        {"a record without its last fixed card", "011aaaaaaa\r\n012bbbbbbb\r\n",
         "Missing card type 3", 1, true},
        {"a record without a fixed card between two others", "011aaaaaaa\r\n013ccccccc\r\n",
         "Missing card type 2", 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CardStage(c.data);
        if (c.thirdFixed)
            x->cardKinds[2] = 1;
        if (c.secondFixed)
            x->cardKinds[1] = 1;
        int records = 0;
        int errors = 0;
        while (Read() == StateGoOn && records < 5) {
            ++records;
            errors += x->replyCount;
            x->replyCount = 0;
        }
        EXPECT_EQ(records, c.records);
        EXPECT_GE(errors, 1);
        EXPECT_NE(Report().find(c.reportLine), std::string::npos) << Report();
        TearDown();
        SetUp();
    }
}

TEST_F(ExecDataTest, SerialDigitsMayHaveBlanksAroundThemOnly) {
    const struct {
        const char* card; // serial in columns 1-4, card number in column 5
        bool faulty;
    } cases[] = {
        {" 12 1aaaaa", false}, {"12  1aaaaa", false}, {"1 2 1aaaaa", true},
        {"12A 1aaaaa", true},  {"    1aaaaa", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        CardStage(std::string(c.card) + "\r\n");
        x->serialCount = 4;
        for (int i = 0; i < 4; ++i)
            x->serialColumns[i] = static_cast<int16_t>(i + 1);
        x->cardColumns[0] = 5;
        ASSERT_EQ(Read(), StateGoOn);
        EXPECT_EQ(x->replyCount != 0, c.faulty);
        EXPECT_EQ(Raw(101, 10), c.card);
        TearDown();
        SetUp();
    }
}

// A plain ASCII file is read as a stream through one block; a file with a
// mark is read whole and converted, from the line that holds the first
// mark on when the stream has come that far.  Both must give the same
// records and counts, whatever the block's size: small blocks put line
// ends, CR LF pairs, long lines, marks and the trailing Ctrl-Z and NULs
// across its end.  A full-information run looks for marks first, and its
// log is the whole read's too.
TEST_F(ExecDataTest, PlainAsciiDataReadsAsTheSameTextAsThroughUtf16) {
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"CR LF", "0123456789\r\nabc\r\n"s},
        {"LF, CR and runs of line ends", "\r\nline one\n\n\nline two\rthree\r\n\r\n"s},
        {"long lines cut, short ones padded", "0123456789ABCDEF\r\nx\r\n"s},
        {"blank lines skipped and counted", "aaa\r\n          \r\n   \r\nbbb\r\n"s},
        {"no line end at the end", "aaa\r\nbbb"s},
        {"Ctrl-Z and NULs at the end", "aaa\r\nbbb\r\n\x1a\x1a"s + "\0\0"s},
        {"a NUL inside a line and a Ctrl-Z before a NUL", "a\0b\r\nccc\x1a\0"s},
        {"Ctrl-Z inside, NULs then Ctrl-Z at the end", "a\x1a\r\nb\0\0\r\n\0\0\x1a\x1a\x1a"s},
        {"NULs ending a line without a line end", "abc\r\nde\0\0\0\0\0\0\0\0\x1a"s},
        {"nothing but Ctrl-Z", "\x1a\x1a"s},
        {"nothing but NULs and Ctrl-Z", "\0\0\x1a"s},
        {"a line longer than any small block", "x\r\n"s + std::string(40, 'L') + "\r\ny"s},
        {"a high byte late in the file: read whole", "aaa\r\nbbb\r\nZ\xC3\xBCrich\r\n"s},
        {"a code page byte late, after a blank line and a run of line ends",
         "aaa\r\n   \r\nbbb\n\r\n\r\nZ\xFCrich\r\nccc\r\n\x1a"s},
        {"a high byte in the first line", "\xE9t\xE9\r\nbbb\r\n"s},
        {"a high byte in a long line's tail", "x\r\n"s + std::string(30, 'L') + "\xE9\r\ny"s},
    };
    struct Result {
        std::vector<std::wstring> records;
        int32_t lines, blanks, errors;
        std::string log;
        bool operator==(const Result&) const = default;
    };
    const auto run = [&](const std::string& data, int form, bool fullInfo = true) {
        LineStage(data);
        x->rawForm = form;
        vq->flushLogOnError = fullInfo ? 1 : 0;
        OpenLog(RunModeBatch);
        Result r;
        // READ (opcode 65) of file A into position 1, 10 columns.
        const int16_t in[11] = {65, 1, 0, 0, 1, 10, 0, 0, 0, 0, 0};
        while (ReadCardDataRecord(x, in) == StateGoOn && r.records.size() < 10) {
            std::wstring record;
            for (int i = 1; i <= 10; ++i)
                record.push_back(form == RawChars ? x->rawChars[i]
                                                  : static_cast<wchar_t>(x->rawBytes[i]));
            r.records.push_back(record);
        }
        r.lines = x->dataLinesRead;
        r.blanks = x->blankLinesNotRead;
        r.errors = x->executionErrors;
        r.log = CloseLog();
        TearDown();
        SetUp();
        return r;
    };
    for (const auto& c : cases) {
        // A marked file's whole read is the reference; a file that is not
        // valid UTF-8 reads as its code page, so it gets no UTF-8 mark.
        const bool utf8 =
            c.text.find('\xFC') == std::string::npos && c.text.find('\xE9') == std::string::npos;
        for (const int form : {RawBytes, RawChars}) {
            const Result whole = run(utf8 ? "\xEF\xBB\xBF"s + c.text : c.text, form);
            if (utf8) {
                EXPECT_NE(whole.log.find("File conversion code 6"), std::string::npos) << c.what;
            }
            for (const size_t block : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
                for (const bool fullInfo : {true, false}) {
                    SCOPED_TRACE(::testing::Message() << c.what << ", form " << form << ", block "
                                                      << block << ", full info " << fullInfo);
                    SetDataLineStreamBlock(block);
                    const Result streamed = run(c.text, form, fullInfo);
                    SetDataLineStreamBlock(0);
                    EXPECT_EQ(streamed.records, whole.records);
                    EXPECT_EQ(streamed.lines, whole.lines);
                    EXPECT_EQ(streamed.blanks, whole.blanks);
                    EXPECT_EQ(streamed.errors, whole.errors);
                    if (fullInfo) {
                        EXPECT_EQ(streamed.log, whole.log);
                    }
                }
            }
        }
    }
}

// A READ NEXT past the end of the data goes on as the end does for a
// plain READ: a blank card, at the end-of-file branch of opcode 65 when
// it has one; the next plain READ then meets the end itself.
TEST_F(ExecDataTest, AReadNextPastTheEndDeliversABlankCard) {
    for (const int32_t efil : {0, 77}) {
        SCOPED_TRACE(::testing::Message() << "EFIL= " << efil);
        LineStage("aaaaaaaaaa\r\n");
        // The record's jump register: the 32-bit word after the record base.
        int32_t& jump = *reinterpret_cast<int32_t*>(&x->data[x->recordBase + 1]);
        const auto read = [&](int mode) {
            std::memset(x->rawBytes + 1, '#', 10);
            const int16_t in[11] = {65, 1, 0, static_cast<int16_t>(mode), 1, 10,
                                    0,  0, 0, static_cast<int16_t>(efil), 0};
            jump = 11;
            return ReadCardDataRecord(x, in);
        };
        ASSERT_EQ(read(0), StateGoOn);
        EXPECT_EQ(Raw(1, 10), "aaaaaaaaaa");
        ASSERT_EQ(read(1), StateGoOn);
        EXPECT_EQ(Raw(1, 10), std::string(10, ' '));
        EXPECT_EQ(jump, efil > 0 ? efil : 11);
        EXPECT_EQ(read(0), efil > 0 ? StateGoOn : StateStop);
        EXPECT_EQ(jump, efil > 0 ? efil : 11);
        TearDown();
        SetUp();
    }
}

// Data files C and D have no list to go on with: a text file that cannot
// be read is named by its statement with message 228, a binary file that
// cannot be opened by the open's message 136, once.
TEST_F(ExecDataTest, CardFilesCAndDThatCannotBeReadAreReportedOnce) {
    struct Case {
        const char* name;
        int diskErrors, openFailures;
    } cases[] = {{"missing.asc", 1, 0}, {"missing.cbu", 0, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LineStage("aaaaaaaaaa\r\n");
        std::strcpy(TheGlobal->Rcp.dataFileC, k.name);
        BoxesReset();
        OpenLog(RunModeBatch);
        const int16_t in[11] = {65, 1, 0, 0, 3, 10, 0, 0, 0, 0, 0};
        *reinterpret_cast<int32_t*>(&x->data[x->recordBase + 1]) = 11;
        ReadCardDataRecord(x, in);
        const std::string log = CloseLog();
        const auto count = [&](const std::string& part) {
            int n = 0;
            for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count("228 Disk file error"), k.diskErrors) << log;
        EXPECT_EQ(count("CARDS(C or D)"), k.diskErrors) << log;
        // Message 136 is logged, or shown as a box by the unit's open.
        const auto boxes = std::count_if(BoxesShown().begin(), BoxesShown().end(),
                                         [&](const RecordedBox& b) {
                                             return b.Text.find(k.name) != std::string::npos;
                                         });
        EXPECT_EQ(count("M00136") + boxes, k.openFailures) << log;
        std::memset(TheGlobal->Rcp.dataFileC, 0, sizeof TheGlobal->Rcp.dataFileC);
        TearDown();
        SetUp();
    }
}

// A card of a plain file whose line is already in the stream's block is
// placed straight into the record: over random files (blank lines, lines
// shorter and longer than the card, runs of line ends), cards wider and
// narrower than the read, reads that reach past the record's end, blank
// cards read or passed over, and reads with look-ahead mixed in, every
// read leaves the record, the state and the counts that reading each line
// the usual way leaves (a block of one byte never holds a whole line).
// Half the rounds read serial numbers or identifiers from columns that
// may lie past the line's or the card's end, over lines that repeat a
// serial, leave it blank, split it with a blank or put a letter in it, or
// over serials of 4 to 17 or 19 columns side by side (19: a digit more than
// a serial number may have, or a blank at one end), with
// IOBS bound and now and then an end-of-record branch: the serials, IOBS,
// the records counted, the card errors and their report lines, and the
// jump register are the usual way's too.
TEST_F(ExecDataTest, ACardTakenStraightFromTheBlockIsReadAsTheUsualWayReadsIt) {
    struct Result {
        std::vector<int> states;
        std::vector<std::wstring> records;
        std::vector<std::vector<uint16_t>> serials;
        std::vector<int64_t> iobs;
        std::vector<int32_t> jumps;
        int32_t lines, blanks, unitLines, unitBlanks, errors, counted, replies;
        std::string report;
        bool operator==(const Result&) const = default;
    };
    std::mt19937 random(20261218);
    const char alphabet[] = "ab 7  \r\n";
    const char* const serialTexts[] = {"01", "01", "02", "02", " 3", "3 ", "  ", "x2", "1 2", "17"};
    for (int round = 0; round < 300; ++round) {
        // Serials of 4 to 16 columns side by side (an identifier among
        // them), and of 19 (one digit more than a serial number may have, or
        // as many with a blank at one end), on lines of a few characters
        // more or ending with the serial, some repeating the serial before
        // and some changing only its last column.
        const int serialCount =
            round % 2 == 0
                ? 0
                : std::array{2, 3, -2, 19, 4, 5, 7, 8, 9, 12, 16, -6, 17}[random() % 13];
        const int count = std::abs(serialCount);
        const bool sideBySide = count >= 4;
        std::string data;
        if (sideBySide) {
            const int lines = static_cast<int>(random() % 30);
            std::string serial;
            for (int i = 0; i < lines; ++i) {
                if (!serial.empty() && random() % 3 == 0) {
                    // The next respondent: only the last column changes.
                    serial.back() = static_cast<char>('0' + (serial.back() - '0' + 1) % 10);
                } else if (serial.empty() || random() % 2 == 0) {
                    serial.assign(static_cast<size_t>(count), '0');
                    for (char& c : serial)
                        c = static_cast<char>('0' + random() % 10);
                    const unsigned shape = random() % 6;
                    if (shape == 0)
                        serial[0] = ' ';
                    else if (shape == 1)
                        serial.back() = ' ';
                    else if (shape == 2)
                        serial[random() % serial.size()] = "x :/"[random() % 4];
                }
                data +=
                    serial + std::string(random() % 9, 'a') + (random() % 3 == 0 ? "\n" : "\r\n");
            }
        } else if (serialCount == 0) {
            const int bytes = static_cast<int>(random() % 120);
            for (int i = 0; i < bytes; ++i)
                data.push_back(alphabet[random() % (sizeof alphabet - 1)]);
        } else {
            const int lines = static_cast<int>(random() % 30);
            for (int i = 0; i < lines; ++i) {
                data += serialTexts[random() % std::size(serialTexts)];
                const int more = static_cast<int>(random() % 12);
                for (int k = 0; k < more; ++k)
                    data.push_back(alphabet[random() % (sizeof alphabet - 3)]);
                data += random() % 3 == 0 ? "\n" : "\r\n";
            }
        }
        const int form = random() % 2 == 0 ? RawBytes : RawChars;
        const int card = sideBySide ? count + static_cast<int>(random() % 10)
                                    : 1 + static_cast<int>(random() % 12);
        const int32_t start = 1 + static_cast<int32_t>(random() % 24);
        const int32_t length = 1 + static_cast<int32_t>(random() % 14);
        const int rawLength = 24 + static_cast<int>(random() % 14);
        const bool blanksRead = random() % 3 == 0;
        const int32_t erec = serialCount != 0 && random() % 4 == 0 ? 55 : 0;
        int16_t columns[3];
        for (int16_t& column : columns)
            column = static_cast<int16_t>(random() % 4 == 0 ? 1 + random() % 14 : 1 + random() % 3);
        std::vector<int> modes(40);
        for (int& mode : modes)
            mode = random() % 4 == 0 ? 1 : 0;
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " form " << form << " card " << card << " start "
                     << start << " length " << length << " record " << rawLength << " bra "
                     << blanksRead << " serials " << serialCount << " at " << columns[0] << ","
                     << columns[1] << "," << columns[2] << " erec " << erec);
        Result results[2];
        for (int way = 0; way < 2; ++way) {
            SetDataLineStreamBlock(way == 0 ? 0 : 1);
            LineStage(data);
            Stage(StageData, 8, Code().op(110), {}, rawLength);
            x->stageNumber = 1;
            x->recordLength = card;
            x->rawForm = form;
            TheGlobal->Rcp.bra = blanksRead;
            x->serialCount = static_cast<int16_t>(serialCount);
            std::copy(std::begin(columns), std::end(columns), x->serialColumns);
            if (sideBySide)
                for (int i = 0; i < count; ++i)
                    x->serialColumns[i] = static_cast<int16_t>(1 + i);
            // IOBS in record words 1-4.
            x->systemBinding[SysIOBS] = 1;
            x->preserveCount = 1;
            x->preservePositions[0] = 1;
            x->preserveWords[0] = 4;
            int32_t& jump = *reinterpret_cast<int32_t*>(&x->data[x->recordBase + 1]);
            Result& r = results[way];
            for (const int mode : modes) {
                for (int i = 1; i <= rawLength; ++i) {
                    if (form == RawChars)
                        x->rawChars[i] = L'#';
                    else
                        x->rawBytes[i] = '#';
                }
                const int16_t in[11] = {65, static_cast<int16_t>(start),
                                        0,  static_cast<int16_t>(mode),
                                        1,  static_cast<int16_t>(length),
                                        0,  static_cast<int16_t>(erec),
                                        0,  0,
                                        0};
                jump = 11;
                const int state = ReadCardDataRecord(x, in);
                r.states.push_back(state);
                std::wstring record;
                for (int i = 1; i <= rawLength; ++i)
                    record.push_back(form == RawChars ? x->rawChars[i]
                                                      : static_cast<wchar_t>(x->rawBytes[i]));
                r.records.push_back(record);
                r.serials.push_back(CurrentSerialCells(x));
                r.iobs.push_back(WordsToInt64(Word(1)));
                r.jumps.push_back(jump);
                ExpectIobsIsTheSerial(serialCount, r.serials.back(), r.iobs.back(), way);
                if (state != StateGoOn)
                    break;
            }
            const ExecRawUnit* u = x->units[31];
            r.lines = x->dataLinesRead;
            r.blanks = x->blankLinesNotRead;
            r.unitLines = u != nullptr ? u->linesRead : -1;
            r.unitBlanks = u != nullptr ? u->blankLines : -1;
            r.errors = x->executionErrors;
            r.counted = x->recordsCounted;
            r.replies = x->replyCount;
            r.report = Report();
            SetDataLineStreamBlock(0);
            TearDown();
            SetUp();
        }
        EXPECT_EQ(results[0].records, results[1].records);
        EXPECT_EQ(results[0].report, results[1].report);
        EXPECT_TRUE(results[0] == results[1]);
    }
}

// The READ of a whole record of cards takes the cards whose lines lie in
// the stream's block straight from them: over random files of respondents
// whose cards come in order, out of order, repeated, missing, with card
// numbers out of range, blank, faulty or past the line's end, with a serial
// that changes between the cards of one record, is blank, has blanks
// around or inside it, a letter, or more digits than a serial number may
// have, with blank lines, short and long lines and the file's last record
// short of its cards, read through blocks small enough to put lines across
// their end, every read leaves the record, the state, the serials and the
// counts that reading every card the usual way leaves.  Reads of one card
// (READ, with and without an end-of-record branch, and READ NEXT) and READ
// REWIND come in between now and then, and some rounds screen the cards
// with a prefix.  Some record starts leave the record's blanking to its
// READ, which then blanks just what no card fills, in a record long enough
// for every card or one that cuts the last card type short.
TEST_F(ExecDataTest, ARecordOfCardsTakenStraightFromTheBlockIsReadAsTheUsualWayReadsIt) {
    struct Result {
        std::vector<int> states;
        std::vector<std::wstring> records;
        std::vector<std::vector<uint16_t>> serials;
        std::vector<int64_t> iobs;
        std::vector<int32_t> jumps, replies;
        int32_t lines, blanks, unitLines, unitBlanks, errors, counted;
        std::string report;
        bool operator==(const Result&) const = default;
    };
    std::mt19937 random(20261220);
    for (int round = 0; round < 400; ++round) {
        const int rawLength = random() % 4 == 0 ? 415 : 520;
        // Serial numbers side by side from column 1 (now and then an
        // identifier, 19 columns, 8 to 16 columns, or columns scattered over
        // the card and past it), and one or two card-number columns after
        // them or anywhere.
        const unsigned serialShape = random() % 10;
        const int serialCount = serialShape == 0   ? -3
                                : serialShape == 1 ? 19
                                : serialShape == 3 ? std::array{8, 9, 12, 16, -6}[random() % 5]
                                                   : 2 + static_cast<int>(random() % 6);
        const int count = std::abs(serialCount);
        int16_t serialColumns[26] = {};
        const bool scattered = serialShape == 2;
        for (int i = 0; i < count; ++i)
            serialColumns[i] = static_cast<int16_t>(scattered ? 1 + random() % 14 : 1 + i);
        const int cardColumnCount = random() % 4 == 0 ? 2 : 1;
        int16_t cardColumns[2];
        for (int i = 0; i < cardColumnCount; ++i)
            cardColumns[i] = static_cast<int16_t>(random() % 6 == 0 ? 1 + random() % 20
                                                                     : count + 1 + i);
        const int width = count + cardColumnCount + static_cast<int>(random() % 8);
        // Card types 1-4 fixed, optional or not declared.
        int16_t kinds[4];
        for (int16_t& kind : kinds)
            kind = static_cast<int16_t>(random() % 5 == 0 ? 0 : random() % 3 == 0 ? 2 : 1);
        const int types = 1 + static_cast<int>(random() % 3);
        const bool screened = random() % 10 == 0;

        auto number = [&](int card) {
            std::string text = std::to_string(card);
            if (cardColumnCount == 2 && card < 10)
                text.insert(0, random() % 4 == 0 ? " " : "0");
            return text;
        };
        std::string data;
        int64_t serial = 1 + random() % 50;
        const int respondents = static_cast<int>(random() % 40);
        for (int r = 0; r < respondents; ++r) {
            serial += random() % 9 == 0 ? 0 : 1 + random() % 3;
            std::string text = std::to_string(serial);
            if (text.size() < static_cast<size_t>(count))
                text = std::string(static_cast<size_t>(count) - text.size(), '0') + text;
            text = text.substr(text.size() - static_cast<size_t>(count));
            const unsigned odd = random() % 12;
            if (odd == 0)
                text[0] = ' ';
            else if (odd == 1)
                text.back() = ' ';
            else if (odd == 2)
                text[random() % text.size()] = "x :/"[random() % 4];
            else if (odd == 3)
                text.assign(text.size(), ' ');
            // The cards: in order, some left out, now and then repeated, out
            // of order or of a type not declared.
            std::vector<std::string> cards;
            for (int t = 1; t <= types; ++t)
                if (random() % 6 != 0)
                    cards.push_back(number(t));
            const unsigned extra = random() % 10;
            if (extra == 0 && !cards.empty())
                cards.push_back(cards[random() % cards.size()]);
            else if (extra == 1 && cards.size() >= 2)
                std::swap(cards[0], cards[1]);
            else if (extra == 2)
                cards.push_back(std::array{"0", "5", "9", "x", " ", "-1", "1 "}[random() % 7]);
            for (std::string c : cards) {
                // The card number in its columns: padded on the left, or
                // cut to its first characters.
                if (c.size() < static_cast<size_t>(cardColumnCount))
                    c.insert(0, static_cast<size_t>(cardColumnCount) - c.size(), '0');
                c.resize(static_cast<size_t>(cardColumnCount));
                std::string line = text;
                if (random() % 15 == 0)
                    line[random() % line.size()] = static_cast<char>('0' + random() % 10);
                line.resize(std::max<size_t>(line.size(), static_cast<size_t>(width)), 'a');
                for (int i = 0; i < cardColumnCount; ++i) {
                    const size_t at = static_cast<size_t>(cardColumns[i] - 1);
                    if (at < line.size())
                        line[at] = c[static_cast<size_t>(i)];
                }
                for (size_t k = 0; k < line.size(); ++k)
                    if (line[k] == 'a')
                        line[k] = "ab 123"[random() % 6];
                const unsigned shape = random() % 12;
                if (shape == 0) {
                    line.resize(1 + random() % line.size()); // short of its card number
                } else if (shape == 1) {
                    // Longer than the card, with digits where columns past
                    // the card would be read.
                    for (unsigned k = 1 + random() % 9; k > 0; --k)
                        line.push_back(static_cast<char>('1' + random() % 3));
                } else if (shape == 2) {
                    line.assign(1 + random() % (width + 3), ' '); // blank
                } else if (shape == 3 && screened) {
                    line[0] = '*'; // screened out
                }
                data += line + (random() % 3 == 0 ? "\n" : "\r\n");
                if (random() % 20 == 0)
                    data += "\r\n";
            }
        }
        const int form = random() % 3 == 0 ? RawChars : RawBytes;
        const bool blanksRead = random() % 4 == 0;
        const int32_t length = random() % 4 == 0 ? 1 + static_cast<int32_t>(random() % 20) : 0;
        const size_t block = std::array{size_t{0}, size_t{0}, size_t{5}, size_t{13},
                                        size_t{29}, size_t{64}}[random() % 6];
        // The reads: READs of whole records, with now and then a READ of
        // one card (with or without an end-of-record branch), a READ NEXT
        // or a READ REWIND.
        std::vector<int> reads(60);
        std::vector<bool> blankingLeft(reads.size());
        for (size_t k = 0; k < reads.size(); ++k) {
            reads[k] = random() % 12 == 0 ? 1 + static_cast<int>(random() % 4) : 0;
            blankingLeft[k] = reads[k] == 0 && random() % 2 == 0;
        }
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " serials " << serialCount << " scattered "
                     << scattered << " card columns " << cardColumnCount << " at "
                     << cardColumns[0] << " card " << width << " types " << types << " form "
                     << form << " bra " << blanksRead << " screened " << screened << " length "
                     << length << " block " << block << " raw " << rawLength << "\n"
                     << data);
        Result results[2];
        for (int way = 0; way < 2; ++way) {
            SetCardRecordsInBlock(way == 1);
            SetDataLineStreamBlock(way == 1 ? block : 0);
            LineStage(data);
            Stage(StageData, 8, Code().op(110), {}, rawLength);
            x->stageNumber = 1;
            x->recordLength = width;
            x->rawForm = form;
            TheGlobal->Rcp.bra = blanksRead;
            x->serialCount = static_cast<int16_t>(serialCount);
            std::copy(std::begin(serialColumns), std::end(serialColumns), x->serialColumns);
            x->cardColumnCount = static_cast<int16_t>(cardColumnCount);
            std::copy(cardColumns, cardColumns + cardColumnCount, x->cardColumns);
            std::copy(std::begin(kinds), std::end(kinds), x->cardKinds);
            if (screened) {
                x->icLength = 1;
                x->icBytes[0] = '*';
                x->icChars[0] = L'*';
            }
            // IOBS in record words 1-4.
            x->systemBinding[SysIOBS] = 1;
            x->preserveCount = 1;
            x->preservePositions[0] = 1;
            x->preserveWords[0] = 4;
            int32_t& jump = *reinterpret_cast<int32_t*>(&x->data[x->recordBase + 1]);
            Result& r = results[way];
            for (size_t k = 0; k < reads.size(); ++k) {
                const int read = reads[k];
                if (read == 4) {
                    RewindDataFile(x, 1);
                    continue;
                }
                // As a record start leaves them; '#' shows a position no
                // read wrote, or one the blanking left to the read missed.
                std::memset(x->cardsRead, 0, sizeof x->cardsRead);
                x->cardsCountedTo = 0;
                x->replyCount = 0;
                x->rawBlankPending = blankingLeft[k];
                for (int i = 1; i <= rawLength; ++i) {
                    if (form == RawChars)
                        x->rawChars[i] = L'#';
                    else
                        x->rawBytes[i] = '#';
                }
                const int16_t opcode = read == 0 ? 63 : 65;
                const int16_t mode = read == 3 ? 1 : 0;
                const int16_t erec = read == 2 ? 55 : 0;
                const int16_t in[11] = {opcode, 1, 0, mode, 1, static_cast<int16_t>(length), 0,
                                        erec,   0, 0, 0};
                jump = 11;
                const int state = ReadCardDataRecord(x, in);
                EXPECT_FALSE(x->rawBlankPending);
                r.states.push_back(state);
                std::wstring record;
                for (int i = 1; i <= rawLength; ++i)
                    record.push_back(form == RawChars ? x->rawChars[i]
                                                      : static_cast<wchar_t>(x->rawBytes[i]));
                r.records.push_back(record);
                r.serials.push_back(CurrentSerialCells(x));
                r.iobs.push_back(WordsToInt64(Word(1)));
                r.jumps.push_back(jump);
                r.replies.push_back(x->replyCount);
                if (state != StateGoOn)
                    break;
            }
            const ExecRawUnit* u = x->units[31];
            r.lines = x->dataLinesRead;
            r.blanks = x->blankLinesNotRead;
            r.unitLines = u != nullptr ? u->linesRead : -1;
            r.unitBlanks = u != nullptr ? u->blankLines : -1;
            r.errors = x->executionErrors;
            r.counted = x->recordsCounted;
            r.report = Report();
            SetDataLineStreamBlock(0);
            SetCardRecordsInBlock(true);
            TearDown();
            SetUp();
        }
        EXPECT_EQ(results[0].states, results[1].states);
        EXPECT_EQ(results[0].records, results[1].records);
        EXPECT_EQ(results[0].report, results[1].report);
        EXPECT_TRUE(results[0] == results[1]);
    }
}

// The same for cards of a column-binary file (two characters a column),
// taken straight from the unit's read block: over random files of full,
// short, odd-length, empty and long lines, blank cards, columns with no
// punch, one punch or several, LF and CR LF line ends, a last line without
// its line end, a second file, and read blocks as small as a card, read by
// READ and READ NEXT through the reader's operation and the interpreter's
// straight read, with serial columns on the line, past its end or past the
// card's, whose serials repeat, are blank, split by a blank or hold a punch
// that is no digit, or serials of 19 columns side by side (a digit more
// than a serial number may have, or a blank at one end): the records,
// serials, IOBS, jumps, counts, card errors and report are the usual
// way's.
TEST_F(ExecDataTest, ABinaryCardTakenStraightFromTheBlockIsReadAsTheUsualWayReadsIt) {
    struct Result {
        std::vector<int> states;
        std::vector<std::vector<uint16_t>> records;
        std::vector<std::vector<uint16_t>> serials;
        std::vector<int64_t> iobs;
        std::vector<int32_t> jumps;
        int32_t lines, blanks, unitLines, unitBlanks, errors, counted, replies;
        std::string report;
        bool operator==(const Result&) const = default;
    };
    // A column's two characters: its upper six rows (12, 11, 0 to 3) and its
    // lower six (4 to 9), each 0x20 more.
    auto column = [](uint16_t code) {
        return std::string{static_cast<char>(0x20 + ((code >> 10) & 0x3F)),
                           static_cast<char>(0x20 + ((code >> 4) & 0x3F))};
    };
    auto digit = [](int d) { return static_cast<uint16_t>(0x2000u >> d); };
    std::mt19937 random(20261221);
    const uint16_t none = 0, twelve = 0x8000, both = 0x3000;
    const std::vector<std::vector<uint16_t>> serialCodes = {
        {digit(0), digit(1)}, {digit(0), digit(1)}, {digit(0), digit(2)}, {digit(0), digit(2)},
        {none, digit(3)},     {digit(3), none},     {none, none},         {twelve, digit(2)},
        {digit(1), none, digit(2)}, {digit(1), digit(7)}, {both, digit(1)}};
    int straight = 0;
    for (int round = 0; round < 400; ++round) {
        // Serials of 19 columns side by side hold one digit more than a
        // serial number may have, or as many with a blank around them.
        // Serials of 4 to 16 columns, whole serials of digits or not, are
        // read a piece at a time, the pieces overlapping below 8 and 16.
        const int serialCount =
            round % 2 == 0 ? 0
                           : std::array{2, 3, -2, 19, 4, 5, 7, 8, 9, 12, 16, -7}[random() % 12];
        const int wide = std::abs(serialCount) >= 4 ? std::abs(serialCount) : 0;
        const int card = wide != 0 ? wide + static_cast<int>(random() % 4)
                                   : 1 + static_cast<int>(random() % 12);
        // Long serials: side by side from the first column, from a column
        // further on, or each column somewhere else (gathered first).
        const unsigned serialPlace = random() % 6;
        const int files = random() % 4 == 0 ? 2 : 1;
        std::string data[2];
        for (std::string& text : data) {
            const int lines = static_cast<int>(random() % 30);
            std::vector<uint16_t> serial(static_cast<size_t>(wide));
            for (int i = 0; i < lines; ++i) {
                std::string line;
                if (wide != 0 && (i == 0 || random() % 4 != 0)) {
                    // Otherwise the serial of the line before, the same record.
                    for (uint16_t& code : serial)
                        code = digit(static_cast<int>(random() % 10));
                    if (random() % (wide == 19 ? 2 : 5) == 0)
                        serial[random() % 2 == 0 ? 0 : wide - 1] = none;
                    if (random() % 3 == 0) {
                        std::fill(serial.begin(), serial.end(), digit(0));
                        serial[wide - 1] = digit(static_cast<int>(random() % 3));
                    }
                    if (wide != 19 && random() % 6 == 0) {
                        // Not a digit: rows 12 or 11, two punches, a stray
                        // low bit, a blank inside.
                        const uint16_t odd[] = {twelve, 0x4000, both, 0x0008, none,
                                                static_cast<uint16_t>(digit(9) | 1)};
                        serial[random() % serial.size()] = odd[random() % 6];
                    }
                }
                if (wide != 0) {
                    for (const uint16_t code : serial)
                        line += column(code);
                } else if (serialCount != 0) {
                    for (const uint16_t code : serialCodes[random() % serialCodes.size()])
                        line += column(code);
                }
                const unsigned shape = random() % 10;
                const int more = shape == 0 ? 0 : shape == 1 ? card + 4 : static_cast<int>(random() % (card + 1));
                for (int k = 0; k < more; ++k) {
                    const unsigned kind = random() % 5;
                    line += column(kind == 0   ? none
                                   : kind <= 2 ? static_cast<uint16_t>(0x8000u >> (random() % 12))
                                               : static_cast<uint16_t>(random() & 0xFFF0));
                }
                if (shape == 2)
                    line = std::string(line.size(), ' '); // a blank card
                if (shape == 3 && !line.empty())
                    line.pop_back(); // a column's second character missing
                text += line;
                if (i + 1 < lines || random() % 3 != 0)
                    text += random() % 3 == 0 ? "\n" : "\r\n";
            }
        }
        const int32_t start = 1 + static_cast<int32_t>(random() % 24);
        const int32_t length = 1 + static_cast<int32_t>(random() % 14);
        const int rawLength = 24 + static_cast<int>(random() % 14);
        const bool blanksRead = random() % 3 == 0;
        const bool smallBlocks = random() % 3 == 0;
        const int32_t erec = serialCount != 0 && random() % 4 == 0 ? 55 : 0;
        int16_t columns[3];
        for (int16_t& at : columns)
            at = static_cast<int16_t>(random() % 4 == 0 ? 1 + random() % 14 : 1 + random() % 3);
        // Per read: NEXT (1) or not, and whether the interpreter's straight
        // read is tried first.
        std::vector<std::pair<int, bool>> reads(40);
        for (auto& [mode, first] : reads) {
            mode = random() % 4 == 0 ? 1 : 0;
            first = random() % 2 == 0;
        }
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " card " << card << " files " << files << " start "
                     << start << " length " << length << " record " << rawLength << " bra "
                     << blanksRead << " small blocks " << smallBlocks << " serials "
                     << serialCount << " place " << serialPlace << " at " << columns[0] << ","
                     << columns[1] << ","
                     << columns[2] << " erec " << erec);
        Result results[2];
        for (int way = 0; way < 2; ++way) {
            SetPlainBinaryCards(way == 0);
            RunControl& rc = TheGlobal->Rcp;
            rc.binaryData = true;
            rc.fixedRead = smallBlocks;
            rc.dataCountA = static_cast<short>(files);
            for (int k = 0; k < files; ++k) {
                const std::string name = "cards" + std::to_string(k) + ".cba";
                FileWriteBytes(scratch.File(name), data[k]);
                std::strcpy(rc.dataFilesA[k], name.c_str());
            }
            Stage(StageData, 8, Code().op(110), {}, rawLength);
            ASSERT_EQ(x->rawForm, RawPunch);
            x->stageNumber = 1;
            x->recordLength = card;
            rc.bra = blanksRead;
            x->serialCount = static_cast<int16_t>(serialCount);
            std::copy(std::begin(columns), std::end(columns), x->serialColumns);
            for (int i = 0; i < wide; ++i)
                x->serialColumns[i] = static_cast<int16_t>(
                    serialPlace == 0   ? 2 + i
                    : serialPlace == 1 ? 1 + (i * 7 + 3) % wide + (i % 3 == 0 ? 3 : 0)
                                       : 1 + i);
            // IOBS in record words 1-4.
            x->systemBinding[SysIOBS] = 1;
            x->preserveCount = 1;
            x->preservePositions[0] = 1;
            x->preserveWords[0] = 4;
            int32_t& jump = *reinterpret_cast<int32_t*>(&x->data[x->recordBase + 1]);
            Result& r = results[way];
            for (const auto& [mode, first] : reads) {
                std::fill(x->rawPunch + 1, x->rawPunch + rawLength + 1, uint16_t{0xABCD});
                const int16_t in[11] = {65, static_cast<int16_t>(start),
                                        0,  static_cast<int16_t>(mode),
                                        1,  static_cast<int16_t>(length),
                                        0,  static_cast<int16_t>(erec),
                                        0,  0,
                                        0};
                jump = 11;
                int32_t cardStart = 0, cardLength = 0;
                int state = StateGoOn;
                if (first && ReadCardInBlock(x, in, &cardStart, &cardLength)) {
                    straight += way == 0 ? 1 : 0;
                    EXPECT_EQ(way, 0);
                    EXPECT_EQ(cardStart, start);
                } else {
                    state = ReadCardDataRecord(x, in);
                }
                r.states.push_back(state);
                r.records.emplace_back(x->rawPunch + 1, x->rawPunch + rawLength + 1);
                r.serials.push_back(CurrentSerialCells(x));
                r.iobs.push_back(WordsToInt64(Word(1)));
                r.jumps.push_back(jump);
                ExpectIobsIsTheSerial(serialCount, r.serials.back(), r.iobs.back(), way);
                if (state != StateGoOn)
                    break;
            }
            const ExecRawUnit* u = x->units[31];
            r.lines = x->dataLinesRead;
            r.blanks = x->blankLinesNotRead;
            r.unitLines = u != nullptr ? u->linesRead : -1;
            r.unitBlanks = u != nullptr ? u->blankLines : -1;
            r.errors = x->executionErrors;
            r.counted = x->recordsCounted;
            r.replies = x->replyCount;
            r.report = Report();
            SetPlainBinaryCards(true);
            TearDown();
            SetUp();
        }
        EXPECT_EQ(results[0].records, results[1].records);
        EXPECT_EQ(results[0].report, results[1].report);
        EXPECT_TRUE(results[0] == results[1]);
    }
    // Cards were taken straight by the interpreter's read, not only by the
    // reader's own.
    EXPECT_GT(straight, 300);
}

// A DATA stage of plain cards, DEFINEs of codes, a weight and WRITE (as a
// job reading one card a record compiles) over random files: blank lines,
// lines shorter and longer than the card, letters, blanks, '-' and '.' in
// the fields and the weight, codes no test finds, blank cards passed over
// or read, hundreds of lines so that the status every 100 lines is
// crossed, and option changes after the READ that do something or name the
// options in force.  Each file is run three ways: with the READ taken straight from
// the stream's block and the WRITE and the record's end run as one step by
// the interpreter, with the READ and the WRITE run as their own
// instructions, and through a block of one byte, where every card goes the
// reader's usual way.  All three write the same intermediate data file
// and leave the same counts, errors, report and log.
TEST_F(ExecDataTest, AStageOfPlainCardsWritesWhatTheUsualReadsWrite) {
    struct Outcome {
        std::string idf;
        int32_t processed, lines, blanks, errors;
        bool faulted;
        std::string report;
        std::vector<std::string> log;
        bool operator==(const Outcome&) const = default;
    };
    std::mt19937 random(20261219);
    const char alphabet[] = "1234512345123450679  x-.";
    for (int round = 0; round < 40; ++round) {
        const int card = 6 + static_cast<int>(random() % 14);
        const int lines = static_cast<int>(random() % 260);
        std::string data;
        for (int i = 0; i < lines; ++i) {
            const unsigned shape = random() % 12;
            const int n = shape == 0   ? 0
                          : shape == 1 ? static_cast<int>(random() % card)
                          : shape == 2 ? card + 9
                                       : card;
            for (int k = 0; k < n; ++k)
                data.push_back(shape == 3 && random() % 2 == 0
                                   ? ' '
                                   : alphabet[random() % (sizeof alphabet - 1)]);
            data += random() % 4 == 0 ? "\n" : "\r\n";
        }
        const int form = random() % 3 == 0 ? RawChars : RawBytes;
        const bool blanksRead = random() % 4 == 0;
        // The stage: READ of the card; DEFINEs of codes over single
        // columns, stored into fields of words 1 and 2; the weight, the
        // card's last four columns over 1000, into words 3-6; in some
        // rounds the weight written into the positions of the record the
        // card does not cover (so that a record start that leaves them
        // unblanked shows in the next record's codes); WRITE; the record's
        // end.  The record holds four positions more than the card.
        Code c;
        // The card at position 1 for the card's length, or from a later
        // position for fewer columns.
        const int32_t at = random() % 3 == 0 ? 2 : 1;
        const int32_t length = at == 1 ? 0 : card - 1;
        c.op(65).i32(at).w(0).w(1).i32(length).i32(0).i32(0);
        // Option changes after the READ: none; one naming the options in
        // force; or one that makes a blank field read as 7, undone by one
        // naming the stage's own options before the WRITE, so that every
        // record's first change does something.
        const int options = static_cast<int>(random() % 3);
        const int ifb = SetfmtFind("IFB");
        ASSERT_GE(ifb, 0);
        if (options == 1)
            c.op(40).w(1).w(0);
        else if (options == 2)
            c.op(40).w(3).w(5).w(static_cast<int16_t>(ifb + 1)).w(7);
        const int defines = static_cast<int>(random() % 6);
        for (int d = 0; d < defines; ++d) {
            const int32_t column = 1 + static_cast<int>(random() % (card + 4));
            c.op(36);
            for (int t = 0; t < 5; ++t)
                c.op(90).i32(column).i32(1).op(6).w(1 + t + (random() % 7 == 0 ? 5 : 0)).op(21);
            const int shift = 3 * (d % 5);
            c.op(38).i32(1 + d / 5).w(shift).w(static_cast<int16_t>(~(0x7u << shift)));
        }
        c.op(75).i32(card - 3).i32(4).op(189).op(187).op(135).d(1000.0);
        c.op(189).op(181).op(134).i32(3);
        const bool outside = random() % 3 != 0;
        if (outside) {
            c.op(76).i32(card + 1).i32(4);
            if (at == 2)
                c.op(76).i32(1).i32(1);
        }
        if (options == 2)
            c.op(40).w(1).w(0);
        c.op(66).op(110);
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " card " << card << " lines " << lines << " form "
                     << form << " bra " << blanksRead << " defines " << defines << " at " << at
                     << " outside " << outside << " options " << options);
        Outcome outcomes[3];
        for (int way = 0; way < 3; ++way) {
            SetDataLineStreamBlock(way == 2 ? 1 : 0);
            FileWriteBytes(scratch.File("cards.asc"), data);
            RunControl& rc = TheGlobal->Rcp;
            rc.dataCountA = 1;
            std::strcpy(rc.dataFilesA[0], "cards.asc");
            rc.bra = blanksRead;
            rc.newWriteFile = 1;
            Stage(StageData, 6, c,
                  {{"A", 1, 1, 5, 0, 16}, {"B", 1, 2, 5, 0, 16}, {"W", 3, 3, 0, 0, 64}}, card + 4);
            x->recordLength = card;
            x->stageNumber = 1;
            x->rawForm = form;
            x->idfRecordWords = 6;
            ASSERT_EQ(x->codeMarks[1], MarkPlainRead);
            ASSERT_EQ(x->codeMarks[c.here() - 2], MarkPlainWrite);
            if (way == 1) {
                x->codeMarks[1] = 65;
                x->codeMarks[c.here() - 2] = 66;
            }
            ASSERT_EQ(OpenIdfForStage(x), StateGoOn);
            RunStageFrom(x, StateNextRecord);
            ASSERT_EQ(FinishIdfForStage(x), 0);
            CloseRunFile(vq, RunFileIdf);
            outcomes[way] = {FileBytes(vq->runFilePath[RunFileIdf - 1]),
                             x->recordsProcessed,
                             x->dataLinesRead,
                             x->blankLinesNotRead,
                             x->executionErrors,
                             Faulted(),
                             Report(),
                             Log()};
            SetDataLineStreamBlock(0);
            TearDown();
            SetUp();
        }
        EXPECT_GT(outcomes[0].idf.size(), 100u);
        EXPECT_EQ(outcomes[0].processed, outcomes[2].processed);
        EXPECT_EQ(outcomes[0].log, outcomes[2].log);
        EXPECT_TRUE(outcomes[0] == outcomes[1]);
        EXPECT_TRUE(outcomes[0] == outcomes[2]);
    }
}

// A DATA stage of records of two cards (serial in columns 1-2, card number
// in column 3), DEFINEs of codes over columns of both cards and WRITE, as a
// job with card numbers compiles, over random files of respondents whose
// cards are missing, repeated, out of order, of an undeclared type, whose
// serial changes between cards, with blank lines and hundreds of lines.
// Run with the records taken straight from the stream's block, through
// blocks that put lines across their end, and with every card read the
// usual way, each writes the same intermediate data file and leaves the
// same counts, errors, report and log.  The first file's records are all
// whole: the counts of card types start again at each record, so none of
// its cards is a second card of its type.
TEST_F(ExecDataTest, AStageOfCardRecordsWritesWhatTheUsualReadsWrite) {
    struct Outcome {
        std::string idf;
        int32_t processed, lines, blanks, errors;
        bool faulted;
        std::string report;
        std::vector<std::string> log;
        bool operator==(const Outcome&) const = default;
    };
    std::mt19937 random(20261221);
    for (int round = 0; round < 30; ++round) {
        std::string data;
        const int respondents = round == 0 ? 120 : static_cast<int>(random() % 150);
        for (int r = 1; r <= respondents; ++r) {
            std::string cards = round == 0 ? "12" : std::array{"12", "12", "12", "1", "2", "21",
                                                               "122", "13", "12 "}[random() % 9];
            for (const char card : cards) {
                char serial[3];
                std::snprintf(serial, sizeof serial, "%02d", r % 100);
                if (round != 0 && random() % 20 == 0)
                    serial[1] = static_cast<char>('0' + random() % 10);
                std::string line = std::string(serial) + card;
                for (int k = 0; k < 7; ++k)
                    line.push_back("1234512345 x"[random() % (round == 0 ? 10 : 12)]);
                if (round != 0 && random() % 25 == 0)
                    line.assign(1 + random() % 12, ' ');
                data += line + (random() % 4 == 0 ? "\n" : "\r\n");
            }
        }
        const int form = random() % 3 == 0 ? RawChars : RawBytes;
        const size_t block = round % 3 == 0 ? 0 : 7 + random() % 40;
        // READ of the record (opcode 63); DEFINEs of codes over columns
        // 4-8 of card 1 and 4-8 of card 2 into fields of words 1 and 2;
        // WRITE; the record's end.
        Code c;
        c.op(63).i32(1).w(0).w(1).i32(0).i32(0).i32(0);
        for (int d = 0; d < 10; ++d) {
            const int32_t column = (d < 5 ? 104 : 199) + d;
            c.op(36);
            for (int t = 0; t < 5; ++t)
                c.op(90).i32(column).i32(1).op(6).w(1 + t).op(21);
            const int shift = 3 * (d % 5);
            c.op(38).i32(1 + d / 5).w(shift).w(static_cast<int16_t>(~(0x7u << shift)));
        }
        c.op(66).op(110);
        SCOPED_TRACE(::testing::Message() << "round " << round << " respondents " << respondents
                                          << " form " << form << " block " << block);
        Outcome outcomes[3];
        for (int way = 0; way < 3; ++way) {
            SetCardRecordsInBlock(way != 2);
            SetDataLineStreamBlock(way == 1 ? block : 0);
            FileWriteBytes(scratch.File("cards.asc"), data);
            RunControl& rc = TheGlobal->Rcp;
            rc.dataCountA = 1;
            std::strcpy(rc.dataFilesA[0], "cards.asc");
            rc.newWriteFile = 1;
            Stage(StageData, 4, c, {{"A", 1, 1, 5, 0, 16}, {"B", 1, 2, 5, 0, 16}}, 300);
            x->recordLength = 10;
            x->stageNumber = 1;
            x->rawForm = form;
            x->idfRecordWords = 4;
            x->serialCount = 2;
            x->serialColumns[0] = 1;
            x->serialColumns[1] = 2;
            x->cardColumnCount = 1;
            x->cardColumns[0] = 3;
            // Card 1 optional now and then, so that a record without it is
            // written and its place shows what the read left there.
            x->cardKinds[0] = round % 4 == 3 ? 2 : 1;
            x->cardKinds[1] = round % 2 == 0 ? 1 : 2;
            ASSERT_EQ(OpenIdfForStage(x), StateGoOn);
            RunStageFrom(x, StateNextRecord);
            ASSERT_EQ(FinishIdfForStage(x), 0);
            CloseRunFile(vq, RunFileIdf);
            outcomes[way] = {FileBytes(vq->runFilePath[RunFileIdf - 1]),
                             x->recordsProcessed,
                             x->dataLinesRead,
                             x->blankLinesNotRead,
                             x->executionErrors,
                             Faulted(),
                             Report(),
                             Log()};
            SetDataLineStreamBlock(0);
            SetCardRecordsInBlock(true);
            TearDown();
            SetUp();
        }
        if (round == 0) {
            EXPECT_EQ(outcomes[0].processed, respondents);
            EXPECT_EQ(outcomes[0].errors, 0);
            for (const char* error : {"Duplicate", "Faulty", "Missing"})
                EXPECT_EQ(outcomes[0].report.find(error), std::string::npos) << outcomes[0].report;
        }
        EXPECT_TRUE(outcomes[0] == outcomes[1]);
        EXPECT_TRUE(outcomes[0] == outcomes[2]);
    }
}

// A raw data unit takes the names its run's data form reads: under CSVDATA
// a ".csv" name, or one without a known extension, as CSV; under
// BINARYDATA no CSV name.
TEST_F(ExecDataTest, RawUnitsTakeTheNamesOfTheirDataForm) {
    RunControl& rc = TheGlobal->Rcp;
    struct Case {
        bool csv, binary;
        const char* name;
        int result;
    } cases[] = {
        {true, false, "out.csv", 0},   {true, false, "out", 0},
        {true, false, "out.asc", 999}, {false, true, "out.csv", 999},
        {false, true, "out.cbu", 0},   {false, false, "out.csv", 0},
        {false, false, "out", 0},
    };
    for (const Case& k : cases) {
        rc.csvData = k.csv ? 1 : 0;
        rc.binaryData = k.binary ? 1 : 0;
        const std::string path = scratch.File(k.name);
        EXPECT_EQ(TX_RawData(x, 40, RawActionCreate, path.c_str(), nullptr, 0), k.result)
            << k.name << " csv " << k.csv << " binary " << k.binary;
        TX_RawData(x, 40, RawActionClose, nullptr, nullptr, 0);
        DeleteFileA(path.c_str());
    }
    rc.csvData = 0;
    rc.binaryData = 0;
}

TEST_F(ExecDataTest, PagesHoldTheirLinesAndStartWithTheHeader) {
    Stage(StageData, 8, Code().op(110), {}, 10);
    ListLineCounter(x, 1, 0);
    for (int i = 0; i < 60; ++i) {
        ListPageBreak(x, 1);
        WriteListLine(x, "x");
    }
    ListPageBreak(x, 3);
    const std::string text = Report();
    const std::string header = "\f\r\n TAVIR  Survey" + std::string(74, ' ') + "      Page 1\r\n \r\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    // The first line after the header is counted as the fourth, so a page
    // of 57 lines holds 55 of them.
    const size_t second = text.find("\f", 1);
    ASSERT_NE(second, std::string::npos);
    const std::string page = text.substr(header.size(), second - header.size());
    size_t lines = 0;
    for (size_t p = 0; (p = page.find("x\r\n", p)) != std::string::npos; p += 3)
        ++lines;
    EXPECT_EQ(lines, 55u);
    EXPECT_NE(text.find("Page 2"), std::string::npos);
    // Mode 3 on an empty page writes nothing.
    ListLineCounter(x, 1, 0);
    const size_t before = Report().size();
    ListPageBreak(x, 3);
    EXPECT_EQ(Report().size(), before);
}

TEST_F(ExecDataTest, RecordsWrittenByADataStageReadBackInBatches) {
    const int r = 600;
    Stage(StageData, r, Code().op(110), {}, 10);
    TheGlobal->Rcp.newWriteFile = 1;
    x->idfRecordWords = r;
    x->stageNumber = 1;
    ASSERT_EQ(OpenIdfForStage(x), StateGoOn);
    std::mt19937 random(11);
    std::vector<std::vector<int16_t>> written;
    for (int k = 0; k < 300; ++k) {
        std::vector<int16_t> words(r, 0);
        for (int i = 0; i < r; ++i) {
            const unsigned roll = random() % 10;
            words[i] = roll < 3 ? 0 : roll < 6 && k > 0 ? written.back()[i]
                                                        : static_cast<int16_t>(random());
        }
        std::memcpy(x->data + x->firstRecordWord, words.data(), 2 * r);
        ASSERT_EQ(WriteIdfRecord(x), StateGoOn);
        written.push_back(words);
    }
    ASSERT_EQ(FinishIdfForStage(x), 0);
    CloseRunFile(vq, RunFileIdf);

    const std::string file = FileBytes(vq->runFilePath[RunFileIdf - 1]);
    ASSERT_GE(file.size(), 200u);
    int16_t status, version;
    int32_t end, records, length;
    std::memcpy(&status, &file[100], 2);
    std::memcpy(&version, &file[106], 2);
    std::memcpy(&end, &file[108], 4);
    std::memcpy(&records, &file[112], 4);
    std::memcpy(&length, &file[120], 4);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(version, 4);
    EXPECT_EQ(records, 300);
    EXPECT_EQ(length, r);
    EXPECT_EQ(static_cast<size_t>(end) * 2, file.size());
    EXPECT_EQ(file.substr(14, 26), "IIDDFF..SSEERRIIEESS..AA..");

    // A TABLES stage whose one variable covers the record.
    FreeStageBlocks(x);
    batchRecords.assign(64, {}); // room for a pass of 64 records
    Stage(StageTables, r, Code().op(110), {{"ALL", 6, 1, 1, 0, 16 * r}});
    x->idfRecordWords = r;
    x->idfList = false;
    x->recordsToRead = 0;
    ASSERT_EQ(OpenIdfForStage(x), StateGoOn);
    EXPECT_EQ(x->recordsToRead, 300);
    x->recordsPerPass = 64;
    size_t seen = 0;
    for (;;) {
        ASSERT_EQ(ReadIdfRecord(x), StateGoOn);
        if (x->batchCount < 1)
            break;
        for (int k = 0; k < x->batchCount; ++k, ++seen) {
            x->recordBase = k * x->wordsPerSlot;
            for (int i = 1; i <= r; ++i)
                ASSERT_EQ(*RecordWord(x, i), written[seen][static_cast<size_t>(i - 1)])
                    << "record " << seen << " word " << i;
        }
        x->recordBase = 0;
    }
    EXPECT_EQ(seen, 300u);
}

// WRITE MARK, three WRITEs, WRITE BACK $B.$D: the records written since the
// mark take the current values of the listed bit ranges (all of word 2,
// the low byte of word 4) and keep every other bit; the IDF gets them at
// the stage's end.  A WRITE BACK without a list rewrites nothing.
TEST_F(ExecDataTest, WriteBackRewritesTheListedFieldsOfTheRecordsSinceTheMark) {
    const int r = 4;
    Stage(StageData, r, Code().op(110), {}, 10);
    TheGlobal->Rcp.newWriteFile = 1;
    x->idfRecordWords = r;
    x->stageNumber = 1;
    x->writeMarks = 2;
    x->writeBack = 2;
    ASSERT_EQ(OpenIdfForStage(x), StateGoOn);
    int16_t* record = x->data + x->firstRecordWord;
    const auto put = [&](std::vector<int16_t> words) {
        std::memcpy(record, words.data(), 2 * r);
    };
    put({1, 2, 3, 4});
    ASSERT_EQ(WriteIdfRecord(x), StateGoOn); // before the mark: copied out by it
    ASSERT_EQ(CopyWritebackToIdf(x, 2), StateGoOn);
    put({5, 6, 7, 0x0708});
    ASSERT_EQ(WriteIdfRecord(x), StateGoOn);
    put({9, 10, 11, 0x0B0C});
    ASSERT_EQ(WriteIdfRecord(x), StateGoOn);

    put({100, 200, 300, 0x1234});
    // Ranges name bits by variable word position (position 1 is the fifth
    // word of the data block), not by the word's place in the block.
    const int32_t word2 = (x->firstRecordWord - 4 + 1) * 16;
    const int32_t word4Low = (x->firstRecordWord - 4 + 3) * 16 + 8;
    const int16_t none[3] = {158, 2, 0};
    ASSERT_EQ(RewriteWriteback(x, none), StateGoOn);
    const int16_t listed[11] = {158,
                                2,
                                8,
                                static_cast<int16_t>(word2 & 0xFFFF),
                                static_cast<int16_t>(word2 >> 16),
                                16,
                                0,
                                static_cast<int16_t>(word4Low & 0xFFFF),
                                static_cast<int16_t>(word4Low >> 16),
                                8,
                                0};
    ASSERT_EQ(RewriteWriteback(x, listed), StateGoOn);
    ASSERT_EQ(FinishIdfForStage(x), 0);
    CloseRunFile(vq, RunFileIdf);

    FreeStageBlocks(x);
    batchRecords.assign(8, {});
    Stage(StageTables, r, Code().op(110), {{"ALL", 6, 1, 1, 0, 16 * r}});
    x->idfRecordWords = r;
    x->idfList = false;
    x->recordsToRead = 0;
    ASSERT_EQ(OpenIdfForStage(x), StateGoOn);
    ASSERT_EQ(x->recordsToRead, 3);
    x->recordsPerPass = 8;
    ASSERT_EQ(ReadIdfRecord(x), StateGoOn);
    ASSERT_EQ(x->batchCount, 3);
    const std::vector<std::vector<int16_t>> expected = {
        {1, 2, 3, 4}, {5, 200, 7, 0x0734}, {9, 200, 11, 0x0B34}};
    for (int k = 0; k < 3; ++k) {
        x->recordBase = k * x->wordsPerSlot;
        std::vector<int16_t> got;
        for (int i = 1; i <= r; ++i)
            got.push_back(*RecordWord(x, i));
        EXPECT_EQ(got, expected[static_cast<size_t>(k)]) << "record " << k + 1;
    }
    x->recordBase = 0;
}

// Random records with runs of zeros, of words equal to the record before
// and of literal words, so that every kind of run turns up.
std::vector<std::vector<int16_t>> RandomRecords(std::mt19937& random, int count, int words) {
    std::vector<std::vector<int16_t>> records;
    for (int k = 0; k < count; ++k) {
        std::vector<int16_t> w(static_cast<size_t>(words), 0);
        for (int i = 0; i < words;) {
            const int run = 1 + static_cast<int>(random() % 12);
            const unsigned kind = random() % 3;
            for (int j = 0; j < run && i < words; ++j, ++i)
                w[i] = kind == 0            ? 0
                       : kind == 1 && k > 0 ? records.back()[i]
                                            : static_cast<int16_t>(random());
        }
        records.push_back(std::move(w));
    }
    return records;
}

// The records part of a file as the encoder makes it: each record's length
// and its runs against the record before, from an all-zero record on.
std::string EncodedRecords(const std::vector<std::vector<int16_t>>& records) {
    std::string bytes;
    if (records.empty())
        return bytes;
    const size_t r = records[0].size();
    std::vector<int16_t> previous(r, 0);
    std::vector<int16_t> out(static_cast<size_t>(IdfEncodedLimit(static_cast<int32_t>(r))));
    for (const auto& record : records) {
        const int32_t n =
            EncodeIdfWords(record.data(), previous.data(), static_cast<int32_t>(r), out.data());
        bytes.append(reinterpret_cast<const char*>(&n), 4);
        bytes.append(reinterpret_cast<const char*>(out.data()), 2 * static_cast<size_t>(n));
        previous = record;
    }
    return bytes;
}

class IdfPathTest : public ExecDataTest {
  protected:
    // A DATA stage of r-word records that makes a new file.
    void DataStage(int r) {
        FreeStageBlocks(x);
        Stage(StageData, r, Code().op(110), {}, 10);
        TheGlobal->Rcp.newWriteFile = 1;
        x->idfRecordWords = r;
        x->stageNumber = 1;
    }
    // A DATA stage writing the records; returns the file's bytes.
    std::string WriteStage(int r, const std::vector<std::vector<int16_t>>& records) {
        DataStage(r);
        EXPECT_EQ(OpenIdfForStage(x), StateGoOn);
        for (const auto& words : records) {
            std::memcpy(x->data + x->firstRecordWord, words.data(), 2 * words.size());
            EXPECT_EQ(WriteIdfRecord(x), StateGoOn);
        }
        EXPECT_EQ(FinishIdfForStage(x), 0);
        CloseRunFile(vq, RunFileIdf);
        return FileBytes(vq->runFilePath[RunFileIdf - 1]);
    }
    // A TABLES stage over r-word records with the variables given, `perPass`
    // records a pass.
    void TablesStage(int r, std::vector<TestVariable> variables, int perPass) {
        FreeStageBlocks(x);
        batchRecords.assign(static_cast<size_t>(perPass), {});
        Stage(StageTables, r, Code().op(110), std::move(variables));
        x->idfRecordWords = r;
        x->recordsToRead = 0;
    }
    // Reads the stage's file back, `perPass` records a pass, and checks
    // that every record in `records` comes back whole, in order.
    void ExpectRecordsReadBack(const std::vector<std::vector<int16_t>>& records, int perPass) {
        x->idfList = false;
        ASSERT_EQ(OpenIdfForStage(x), StateGoOn);
        x->recordsPerPass = perPass;
        size_t seen = 0;
        for (;;) {
            ASSERT_EQ(ReadIdfRecord(x), StateGoOn);
            if (x->batchCount < 1)
                break;
            for (int k = 0; k < x->batchCount; ++k, ++seen)
                ASSERT_TRUE(std::equal(records[seen].begin(), records[seen].end(),
                                       x->data + k * x->wordsPerSlot + x->dataIndex[1]))
                    << "record " << seen;
        }
        EXPECT_EQ(seen, records.size());
        CloseRunFile(vq, RunFileIdf);
    }
};

// The file bytes of a DATA stage are the encoder's, record for record,
// however the records fall across the blocks in which they are written,
// and they read back the same, a record longer than a read block too.  A
// stage that writes over the longer file of the one before leaves no byte
// of it behind.
TEST_F(IdfPathTest, RecordsGoOutAsTheEncodersBytesAndComeBack) {
    std::mt19937 random(5);
    for (const int r : {1, 7, 700, 20000, 140000}) {
        SCOPED_TRACE(r);
        const auto records = RandomRecords(random, r > 100000 ? 5 : r > 1000 ? 40 : 900, r);
        const std::string file = WriteStage(r, records);
        const std::string body = EncodedRecords(records);
        ASSERT_EQ(file.size(), 200 + body.size());
        EXPECT_TRUE(file.compare(200, std::string::npos, body) == 0);
        int32_t end, count;
        std::memcpy(&end, &file[108], 4);
        std::memcpy(&count, &file[112], 4);
        EXPECT_EQ(static_cast<size_t>(end) * 2, file.size());
        EXPECT_EQ(count, static_cast<int32_t>(records.size()));

        // Fields of at most 2,000 words (a width is 16 bits) cover the record.
        std::vector<TestVariable> fields;
        for (int at = 1; at <= r; at += 2000)
            fields.push_back({"PART", 6, at, 1, 0, 16 * std::min(2000, r - at + 1)});
        TablesStage(r, fields, 4);
        ExpectRecordsReadBack(records, 4);
    }
}

// Without the wide registers the reader decodes records of many runs by
// moves and records of a few runs over the record before, choosing by the
// runs of a stretch of records it decodes by moves now and then.  A file
// of a stretch of records of many short runs, a longer one of records that
// differ from the one before in a word or two (the stretch the reader
// tries next lies in it), and many short runs again reads back whole
// through both ways and the changes between them, and in the wide
// registers where the processor has them.
TEST_F(IdfPathTest, RecordsComeBackWhicheverWayTheReaderDecodesThem) {
    std::mt19937 random(6);
    const int r = 32;
    std::vector<std::vector<int16_t>> records;
    std::vector<int16_t> last(r, 0);
    for (int k = 0; k < 140000; ++k) {
        std::vector<int16_t> w = last;
        if (k < 40000 || k >= 100000) {
            for (int i = 0; i < r;) { // runs of two to four words of each kind
                const int run = 2 + static_cast<int>(random() % 3);
                const unsigned kind = random() % 3;
                for (int j = 0; j < run && i < r; ++j, ++i)
                    w[i] = kind == 0 ? 0 : kind == 1 ? last[i] : static_cast<int16_t>(random() | 1);
            }
        } else {
            w[0] = static_cast<int16_t>(k);
            if (random() % 4 == 0)
                w[random() % r] = static_cast<int16_t>(random() % 5);
        }
        records.push_back(w);
        last = w;
    }
    WriteStage(r, records);
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "by moves or over the record before");
        SetIdfWideDecode(wide);
        TablesStage(r, {{"ALL", 6, 1, 1, 0, 16 * r}}, 64);
        ExpectRecordsReadBack(records, 64);
    }
    SetIdfWideDecode(true);
}

// Every pass's data area holds what the plain word-by-word placing makes:
// each slot cleared from word 1 to the slot's last word, then each
// decoded record word put at its data index.  The files are read from
// the run's own file, from a list of two, and from a file of the oldest
// format (plain and encoded records with the length word in front); the
// variables leave words out and overlap, so the slot is not the record.
// So too with variables that make one run of the record's words in the
// slot (all of the record, its first half, all but its first two words),
// which a slot takes as one copy and one clear.
TEST_F(IdfPathTest, PassesHoldWhatThePlainPlacingMakes) {
    const int r = 300;
    std::mt19937 random(9);
    const auto first = RandomRecords(random, 700, r);
    const auto second = RandomRecords(random, 500, r);
    std::string a = WriteStage(r, first);
    const std::string b = WriteStage(r, second);
    // The oldest format: a length word (bit 15: plain words follow), the
    // record length at 104 and the record count high half first.
    std::string old = a.substr(0, 200);
    const int16_t one = 1, length = r;
    std::memcpy(&old[106], &one, 2);
    std::memcpy(&old[104], &length, 2);
    const int32_t swapped = static_cast<int32_t>(static_cast<uint32_t>(first.size()) << 16);
    std::memcpy(&old[112], &swapped, 4);
    {
        std::vector<int16_t> previous(r, 0);
        std::vector<int16_t> out(static_cast<size_t>(IdfEncodedLimit(r)));
        for (size_t k = 0; k < first.size(); ++k) {
            int16_t lead;
            std::string words;
            if (k % 3 == 0) {
                lead = static_cast<int16_t>(0x8000 | (r + 1));
                words.assign(reinterpret_cast<const char*>(first[k].data()), 2 * r);
            } else {
                const int32_t n = EncodeIdfWords(first[k].data(), previous.data(), r, out.data());
                lead = static_cast<int16_t>(n + 1);
                words.assign(reinterpret_cast<const char*>(out.data()), 2 * static_cast<size_t>(n));
            }
            old.append(reinterpret_cast<const char*>(&lead), 2);
            old += words;
            previous = first[k];
        }
    }
    FileWriteBytes(scratch.File("a.idf"), a);
    FileWriteBytes(scratch.File("b.idf"), b);
    const std::vector<TestVariable> layouts[] = {{{"A", 6, 3, 1, 0, 40},
                                                  {"B", 6, 20, 1, 8, 16},
                                                  {"C", 6, 4, 1, 0, 16},
                                                  {"D", 3, 100, 1, 0, 64},
                                                  {"E", 6, 250, 1, 0, 16 * 51}},
                                                 {{"ALL", 6, 1, 1, 0, 16 * r}},
                                                 {{"HALF", 6, 1, 1, 0, 8 * r}},
                                                 {{"TAIL", 6, 3, 1, 0, 16 * (r - 2)}}};
    const struct {
        const char* name;
        bool list;
        std::string own; // the run's own file, when not a list
        std::vector<std::vector<int16_t>> expected;
    } cases[] = {
        {"own file", false, a, first},
        {"list of two", true, "",
         [&] {
             auto all = first;
             all.insert(all.end(), second.begin(), second.end());
             return all;
         }()},
        {"oldest format", false, old, first},
    };
    for (const auto& variables : layouts) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << ", variables from " << variables[0].name);
            RunControl& rc = TheGlobal->Rcp;
            if (c.list) {
                rc.idfCount = 2;
                for (int k = 0; k < 2; ++k) {
                    std::memset(rc.idfNames[k], ' ', SetupNameWidth);
                    rc.idfNames[k][0] = static_cast<char>('a' + k);
                }
            } else {
                rc.idfCount = 0;
                FileWriteBytes(vq->runFilePath[RunFileIdf - 1], c.own);
            }
            TablesStage(r, variables, 64);
            x->idfList = c.list;
            ASSERT_EQ(OpenIdfForStage(x), StateGoOn);
            ASSERT_EQ(x->recordsToRead, static_cast<int32_t>(c.expected.size()));
            x->recordsPerPass = 64;
            const int m = x->wordsPerSlot;
            std::vector<int16_t> area(x->data, x->data + x->dataWords);
            size_t seen = 0;
            for (;;) {
                // The stage's code leaves words of its own in the slots.
                for (size_t w = 0; w < area.size(); w += 1 + random() % 7)
                    area[w] = x->data[w] = static_cast<int16_t>(random());
                ASSERT_EQ(ReadIdfRecord(x), StateGoOn);
                if (x->batchCount < 1)
                    break;
                for (int k = 0; k < x->batchCount; ++k, ++seen) {
                    int16_t* slot = area.data() + static_cast<size_t>(k) * m;
                    std::fill(slot + 1, slot + 1 + m, 0);
                    for (int i = 1; i <= r; ++i)
                        if (x->dataIndex[i] > 0)
                            slot[x->dataIndex[i]] = c.expected[seen][static_cast<size_t>(i - 1)];
                }
                ASSERT_TRUE(std::equal(area.begin(), area.end(), x->data))
                    << "pass ending at " << seen;
            }
            EXPECT_EQ(seen, c.expected.size());
            CloseIdfListFile(x);
            CloseRunFile(vq, RunFileIdf);
        }
    }
}

// A file cut short or with a stored length past any record is refused
// with the read message and the run stopped, never read past its buffer.
TEST_F(IdfPathTest, DamagedRecordsStopTheRun) {
    const int r = 40;
    std::mt19937 random(3);
    const auto records = RandomRecords(random, 30, r);
    const std::string good = WriteStage(r, records);
    const size_t third = 200 + EncodedRecords({records.begin(), records.begin() + 2}).size();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut inside the last record", good.substr(0, good.size() - 3)},
        {"cut inside a length", good.substr(0, third + 2)},
        {"length past any record",
         [&] {
             std::string bytes = good;
             const int32_t huge = 0x7FFFFFFF;
             std::memcpy(&bytes[third], &huge, 4);
             return bytes;
         }()},
        {"negative length",
         [&] {
             std::string bytes = good;
             const int32_t negative = -5;
             std::memcpy(&bytes[third], &negative, 4);
             return bytes;
         }()},
        {"a run past the record's words",
         [&] {
             std::string bytes = good;
             const auto run = static_cast<int16_t>(0x6000 | (r + 1));
             std::memcpy(&bytes[third + 4], &run, 2);
             return bytes;
         }()},
    };
    // Read as a whole pass, and streamed a chunk of eight records at a time.
    for (const auto& c : cases) {
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (streamed ? ", streamed" : ""));
            FileWriteBytes(vq->runFilePath[RunFileIdf - 1], c.bytes);
            vq->abortFlag = AbortNone;
            TablesStage(r, {{"ALL", 6, 1, 1, 0, 16 * r}}, 64);
            x->idfList = false;
            ASSERT_EQ(OpenIdfForStage(x), StateGoOn);
            x->recordsPerPass = streamed ? static_cast<int32_t>(records.size()) : 64;
            x->streamPass = streamed;
            x->chunkRecords = 8;
            int state = ReadIdfRecord(x);
            ASSERT_EQ(x->passRecords > 0, streamed);
            while (state == StateGoOn && x->chunkFirst + x->batchCount < x->passRecords)
                state = ReadPassChunk(x, 0);
            EXPECT_EQ(state, StateStop);
            EXPECT_EQ(vq->abortFlag, AbortByError);
            CloseRunFile(vq, RunFileIdf);
        }
    }
}

// WRITE BACK over more records than are held in memory: the records since
// each mark are rewritten whether they have gone to the buffer's file or
// not, and the file gets every record once, in order.
TEST_F(IdfPathTest, WriteBackReachesRecordsInMemoryAndInItsFile) {
    const int r = 2000; // 4,000 bytes a record: a few hundred fill the memory part
    std::mt19937 random(17);
    auto records = RandomRecords(random, 700, r);
    DataStage(r);
    x->writeMarks = 3;
    x->writeBack = 2;
    ASSERT_EQ(OpenIdfForStage(x), StateGoOn);
    int16_t* current = x->data + x->firstRecordWord;
    const auto write = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            std::memcpy(current, records[k].data(), 2 * r);
            ASSERT_EQ(WriteIdfRecord(x), StateGoOn);
        }
    };
    // Bit ranges (record bit, count) as WRITE BACK lists them, and the
    // same change made on the test's own copies.
    const auto rewrite = [&](int mark, std::vector<std::pair<int32_t, int32_t>> ranges, size_t from,
                             size_t to) {
        std::vector<int16_t> in = {158, static_cast<int16_t>(mark),
                                   static_cast<int16_t>(4 * ranges.size())};
        const int32_t firstBit = 16 * (x->firstRecordWord - 4); // word position 1 is data word 5
        for (const auto& [bit, count] : ranges) {
            const int32_t start = firstBit + bit;
            in.insert(in.end(),
                      {static_cast<int16_t>(start & 0xFFFF), static_cast<int16_t>(start >> 16),
                       static_cast<int16_t>(count & 0xFFFF), static_cast<int16_t>(count >> 16)});
        }
        for (int i = 0; i < r; ++i)
            current[i] = static_cast<int16_t>(random());
        ASSERT_EQ(RewriteWriteback(x, in.data()), StateGoOn);
        for (size_t k = from; k < to; ++k)
            for (const auto& [bit, count] : ranges)
                for (int32_t b = bit; b < bit + count && b < 16 * r; ++b) {
                    const uint16_t mask = static_cast<uint16_t>(0x8000u >> (b % 16));
                    uint16_t& word = reinterpret_cast<uint16_t&>(records[k][b / 16]);
                    word = static_cast<uint16_t>((word & ~mask) |
                                                 (static_cast<uint16_t>(current[b / 16]) & mask));
                }
    };
    write(0, 100);
    ASSERT_EQ(CopyWritebackToIdf(x, 2), StateGoOn); // the first 100 go out; marks 2 and 3 set
    write(100, 350);
    ASSERT_EQ(CopyWritebackToIdf(x, 3), StateGoOn); // mark 3 alone, nothing goes out
    write(350, 700);
    rewrite(3, {{16, 16}, {16 * 1999 + 4, 40}}, 350, 700);
    rewrite(2, {{3, 29}, {16 * 1000, 16 * 5}}, 100, 700);
    ASSERT_EQ(FinishIdfForStage(x), 0);
    CloseRunFile(vq, RunFileIdf);
    const std::string file = FileBytes(vq->runFilePath[RunFileIdf - 1]);
    const std::string body = EncodedRecords(records);
    ASSERT_EQ(file.size(), 200 + body.size());
    EXPECT_TRUE(file.compare(200, std::string::npos, body) == 0);
}

TEST_F(ExecDataTest, AFileLeftIncompleteOrDamagedIsRefused) {
    const int r = 4;
    Stage(StageData, r, Code().op(110), {}, 10);
    TheGlobal->Rcp.newWriteFile = 1;
    x->idfRecordWords = r;
    ASSERT_EQ(OpenIdfForStage(x), StateGoOn);
    const int16_t words[4] = {1, 2, 3, 4};
    std::memcpy(x->data + x->firstRecordWord, words, 8);
    ASSERT_EQ(WriteIdfRecord(x), StateGoOn);
    // Not finished: status 0 is refused.
    FreeStageBlocks(x);
    batchRecords.assign(1, {});
    Stage(StageTables, r, Code().op(110), {{"ALL", 6, 1, 1, 0, 64}});
    x->idfRecordWords = r;
    x->recordsToRead = 0;
    vq->runMode = RunModeBackground; // log lines reach the host's output
    EXPECT_EQ(OpenIdfForStage(x), StateStop);
    EXPECT_TRUE(Logged(".IDF B"));
}
// Variable names are held against the system variables' names and a CSV
// list's fields: the plain names' own comparison agrees with the locale's.
TEST(SameNameTest, AgreesWithTheLocalesComparison) {
    const char* names[] = {"IOBS",  "iobs",   "IoBs",   "IOB",    "IOBSX", "XRPTJH", "xrptjh_",
                           "A_1",   "a_1",    "A_2",    "_",      "",      "9",      "Z",
                           "z",     "@",      "[",      "`",      "{",     "IO-BS",  "IO BS",
                           "IOBS ", "\x01IOBS", "IO\x7f" "BS", "\xc4" "B", "\xe4" "b",  "\xc4\xe4", "AB\xc4"};
    for (const char* a : names)
        for (const char* b : names)
            EXPECT_EQ(SameName(a, b),
                      CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL)
                << '"' << a << "\" \"" << b << '"';
}
} // namespace
