// Whole-file readers and writers against the bytes Python's codecs give
// (tests/core/fixtures/textforms/make_fixtures.py made the fixtures and the
// expected outputs), and the converters around them.
#include <gtest/gtest.h>

#include <random>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Encodings.h"
#include "core/FileLayer.h"
#include "core/TextFiles.h"
#include "support/TestSupport.h"

namespace {
// Conversions of the active code page are judged against cp1252.
class TextFormsTest : public testing::Test {
  protected:
    // Boxes recorded by an earlier test are cleared first, so the counts in a test cover its own
    // calls. A failed assertion here also keeps the test body from running, because gtest skips it
    // after a fatal failure in SetUp.
    void SetUp() override {
        BoxesReset();
        ASSERT_EQ(GetACP(), 1252u) << "the tests pin the active code page to 1252 "
                                      "(run under Wine with LANG=C.UTF-8)";
    }
};

// Manifest fields are split at white space, so an empty text needs a placeholder: both "." and "-"
// give no bytes. The callers compare the raw field where "-" must mean a null pointer instead.
// Otherwise two digits make a byte, "c3a9" giving C3 A9, and an odd last digit is dropped.
std::string Unhex(const std::string& hex) {
    if (hex == "." || hex == "-")
        return "";
    std::string bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    return bytes;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The bytes must be unsigned here: as a signed char, E9 would be negative and index before the
    // digits. Unsigned, it gives 14 and 9, hence "e9".
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    // The same placeholder as in the manifests, so an empty text stays visible in a failure
    // message.
    return hex.empty() ? "." : hex;
}

// Blank lines are dropped. A file that cannot be opened gives no rows and no error of its own,
// which is why each caller asserts a least number of rows before looping; without that its test
// would pass with nothing checked.
std::vector<std::vector<std::string>> Manifest(const std::string& name) {
    std::ifstream in(FixturePath("core/fixtures/textforms/" + name));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        std::string field;
        while (fields >> field)
            row.push_back(field);
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

std::string TextFixture(const std::string& name) {
    return FixturePath("core/fixtures/textforms/files/" + name + ".bin");
}

// The text and the two zero bytes that must follow it.
void ExpectTerminatedText(const char* text, const std::string& expected, const std::string& label) {
    // A failed ASSERT leaves this helper only; the calling test goes on with its next statement,
    // so cleanup there still runs.
    ASSERT_NE(text, nullptr) << label;
    // The length comes from the expected bytes and not from a terminator, since UTF-16 text holds
    // zero bytes within it. Two zeros must follow so that the result ends properly whether it is
    // read as char or as wchar_t.
    EXPECT_EQ(Hex(std::string(text, expected.size())), Hex(expected)) << label;
    EXPECT_EQ(text[expected.size()], '\0') << label;
    EXPECT_EQ(text[expected.size() + 1], '\0') << label;
}

// The columns are the reader, the wanted form, the fixture's name, the returned count, the form
// found and the expected bytes in hex. A "detect" row leaves the form found unchecked, because
// that reader has no such result.
TEST_F(TextFormsTest, EveryReaderGivesTheBytesOfPythonsCodecs) {
    const auto rows = Manifest("readers.txt");
    ASSERT_GT(rows.size(), 300u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 6u);
        const std::string& reader = row[0];
        const int wanted = std::stoi(row[1]);
        const std::string path = TextFixture(row[2]);
        const int count = std::stoi(row[3]);
        const std::string expected = Unhex(row[5]);
        const std::string label = reader + " wanted " + row[1] + " " + row[2];
        if (reader == "detect") {
            char* text = nullptr;
            FILETIME time{};
            EXPECT_EQ(ReadWholeFileDetect(nullptr, path.c_str(), wanted, &text, &time), count)
                << label;
            // "-" asks for a null pointer, while "." asks for a real, terminated text of length
            // zero; Unhex alone cannot tell them apart.
            if (row[5] == "-")
                EXPECT_EQ(text, nullptr) << label;
            else
                ExpectTerminatedText(text, expected, label);
            // The high half steps once in 2^32 units of 100 ns, about 430 seconds counted from
            // 1601, so a real file time cannot leave it zero.
            EXPECT_NE(time.dwHighDateTime, 0u) << label;
            FreeWholeFile(&text);
            EXPECT_EQ(text, nullptr);
        } else if (reader == "whole") {
            HGLOBAL block = nullptr;
            // A starting value that makes it show when the reader stores no form.
            int found = -9;
            EXPECT_EQ(ReadWholeFile(nullptr, path.c_str(), 0, wanted, &found, INVALID_HANDLE_VALUE,
                                    &block, nullptr),
                      count)
                << label;
            EXPECT_EQ(found, std::stoi(row[4])) << label;
            ASSERT_NE(block, nullptr) << label;
            // GlobalSize may report more than was asked for, so this is a lower bound: the text
            // and its two zero bytes.
            EXPECT_GE(GlobalSize(block), expected.size() + 2) << label;
            const char* text = static_cast<const char*>(GlobalLock(block));
            ExpectTerminatedText(text, expected, label);
            GlobalUnlock(block);
            // The lock taken above has been released, so a count left over would mean the reader
            // returned the block still locked.
            EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u) << label;
            // The block belongs to the caller and is a plain global block, freed here directly;
            // the char pointers of the other two readers go through FreeWholeFile.
            GlobalFree(block);
        } else {
            // Any reader name other than "detect" and "whole" ends up here.
            char* text = nullptr;
            int found = -9;
            EXPECT_EQ(
                ReadWholeFileMB(nullptr, path.c_str(), INVALID_HANDLE_VALUE, wanted, &text, &found),
                count)
                << label;
            EXPECT_EQ(found, std::stoi(row[4])) << label;
            ExpectTerminatedText(text, expected, label);
            FreeWholeFile(&text);
        }
    }
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(TextFormsTest, ReadersTakeAnOpenHandleFromItsStartAndLeaveItOpen) {
    HANDLE file = FileOpen(TextFixture("latin-utf8mark").c_str(), GENERIC_READ, FILE_SHARE_READ,
                           OPEN_EXISTING, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Offset 5 lies behind the three bytes of the mark and the letters "Ca". A reader that went on
    // from the current position would miss the mark and return a text beginning with "f".
    FileSeek(file, 5, FILE_BEGIN);
    HGLOBAL block = nullptr;
    int found = 0;
    const int count =
        ReadWholeFile(nullptr, "latin", 0, TextFormAnsi, &found, file, &block, nullptr);
    EXPECT_EQ(found, TextFormUtf16); // a mark was found (the form it names is not told)
    const char* text = static_cast<const char*>(GlobalLock(block));
    // The literal is split because a hex escape takes every hex digit after it: "\x80" directly
    // followed by 5, or "\xFC" by "be", would be read as one longer escape.
    EXPECT_STREQ(text, "Caf\xE9 \x80"
                       "5 \xFC"
                       "ber \xBD \x93quoted\x94\r\n");
    // This count includes the terminator: 25 characters and one more give 26.
    EXPECT_EQ(count, static_cast<int>(std::strlen(text)) + 1);
    GlobalUnlock(block);
    GlobalFree(block);

    char* wide = nullptr;
    // The same handle is read a second time, again from its start. This reader counts without the
    // terminator, so the 25 characters, each one UTF-16 unit, give 25 where ReadWholeFile gave 26.
    EXPECT_EQ(ReadWholeFileMB(nullptr, "latin", file, TextFormUtf16, &wide, &found), 25);
    EXPECT_EQ(found, TextFormUtf8);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wide)).substr(0, 5), L"Caf\u00e9 ");
    FreeWholeFile(&wide);
    int64_t size = 0;
    EXPECT_TRUE(FileSize(file, &size).Ok()); // still open
    FileClose(&file);
}

TEST_F(TextFormsTest, MissingOrLockedFilesShowABoxAndFail) {
    ScratchFolder folder;
    const std::string locked = folder.File("locked.txt");
    FileWriteBytes(locked, "text");
    // Share mode 0 makes every other open of the file fail for as long as this handle lives, so it
    // must stay open until the loop is done.
    HANDLE holder =
        FileOpen(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    for (const std::string& path : {folder.File("missing.txt"), locked}) {
        BoxesReset();
        // The replies are used up in order: the first reader takes "4" and "2" and so shows two
        // boxes, and the other two readers take one "2" each. That makes the four boxes counted
        // below.
        BoxReplyPush("4"); // Retry once, then Cancel
        BoxReplyPush("2");
        BoxReplyPush("2");
        BoxReplyPush("2");
        // A pointer that is neither null nor usable, so the check below proves that the failing
        // reader itself stores null.
        char* text = reinterpret_cast<char*>(1);
        EXPECT_EQ(ReadWholeFileDetect(nullptr, path.c_str(), 1, &text, nullptr), -1) << path;
        EXPECT_EQ(text, nullptr);
        HGLOBAL block = nullptr;
        int found;
        EXPECT_EQ(ReadWholeFile(nullptr, path.c_str(), 0, 1, &found, INVALID_HANDLE_VALUE, &block,
                                nullptr),
                  -1);
        ASSERT_NE(block, nullptr); // always a block the caller frees
        EXPECT_EQ(GlobalSize(block), 2u);
        GlobalFree(block);
        EXPECT_EQ(ReadWholeFileMB(nullptr, path.c_str(), INVALID_HANDLE_VALUE, 2, &text, &found),
                  -1);
        EXPECT_EQ(text, nullptr);
        ASSERT_EQ(BoxesShown().size(), 4u);
        for (const RecordedBox& box : BoxesShown()) {
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the box begins with the path on a line of its own.
            EXPECT_EQ(box.Text.rfind(path + "\r", 0), 0u) << box.Text;
            EXPECT_NE(box.Text.find("Unable to open the file shown above."), std::string::npos);
        }
    }
    FileClose(&holder);
}

TEST_F(TextFormsTest, UnreadableHandleShowsTheReadMessage) {
    ScratchFolder folder;
    const std::string path = folder.File("writeonly.txt");
    FileWriteBytes(path, "some text");
    // The handle is valid but lacks read access, so the failure comes from the read and not from
    // the open, and must give the other message.
    HANDLE file = FileOpen(path.c_str(), GENERIC_WRITE, 0, OPEN_EXISTING, nullptr);
    HGLOBAL block = nullptr;
    int found;
    EXPECT_EQ(ReadWholeFile(nullptr, path.c_str(), 0, 0, &found, file, &block, nullptr), -1);
    ASSERT_NE(block, nullptr);
    GlobalFree(block);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to read from the file shown above."),
              std::string::npos);
    FileClose(&file);
}

// The columns are the form of the text, the form of the file, the text and the expected file with
// its mark, the last two in hex. Each row goes through three writers, which must agree on the
// bytes apart from the mark.
TEST_F(TextFormsTest, WritersGiveTheMarkAndBytesOfPythonsCodecs) {
    ScratchFolder folder;
    const std::string path = folder.File("out.txt");
    const auto rows = Manifest("writers.txt");
    ASSERT_GT(rows.size(), 30u);
    for (const auto& row : rows) {
        const int textForm = std::stoi(row[0]);
        const int fileForm = std::stoi(row[1]);
        const std::string text = Unhex(row[2]);
        const std::string expected = Unhex(row[3]);
        const std::string label = row[0] + " to " + row[1] + " " + row[2];
        // Lengths are counted in units of the text's form: two bytes each for UTF-16, one
        // otherwise.
        const int length =
            static_cast<int>(textForm == TextFormUtf16 ? text.size() / 2 : text.size());
        // A longer file is replaced whole.
        FileWriteBytes(path, std::string(300, 'x'));
        ASSERT_EQ(WriteWholeFile(nullptr, path.c_str(), textForm, text.data(), length, fileForm), 0)
            << label;
        EXPECT_EQ(Hex(FileBytes(path)), Hex(expected)) << label;

        // The same bytes in two pieces through an open text file.
        HANDLE file;
        ASSERT_EQ(CreateTextFile(nullptr, path.c_str(), fileForm, 0, &file), 0);
        const int unit = textForm == TextFormUtf16 ? 2 : 1;
        // For UTF-8 the middle may fall inside a character, so it moves back past bytes of the
        // form 10xxxxxx. The three bytes E2 82 AC give 3 / 2 = 1, which is 82, and so 0: the first
        // piece is empty and the second holds the whole character.
        int first = length / 2;
        if (textForm == TextFormUtf8)
            while (first > 0 && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80)
                --first; // pieces are whole characters
        EXPECT_EQ(
            WriteTextConverted(nullptr, file, path.c_str(), textForm, fileForm, text.data(), first),
            0);
        // The offset is in bytes but the count is in units. A UTF-16 text of 5 units is cut at 2,
        // so the second piece starts at byte 4 and has 3 units.
        EXPECT_EQ(WriteTextConverted(nullptr, file, path.c_str(), textForm, fileForm,
                                     text.data() + first * unit, length - first),
                  0);
        FileClose(&file);
        // The mark must stand once at the start although the text came in two calls.
        EXPECT_EQ(Hex(FileBytes(path)), Hex(expected)) << label << " (pieces)";

        // A stream gets the text without the mark.
        std::string terminated = text + std::string(2, '\0');
        // Binary mode keeps the C library from turning each line feed into a carriage return and
        // line feed, which would spoil the comparison of bytes.
        FILE* stream = std::fopen(path.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        // No length is passed, so the end is found by the terminator; a UTF-16 text needs both of
        // the zero bytes appended above.
        EXPECT_EQ(
            WriteTextStream(nullptr, stream, path.c_str(), textForm, fileForm, terminated.data()),
            0);
        // Closing flushes the stream's buffer, so it has to come before the file is read back.
        std::fclose(stream);
        const std::string mark = TextFormMark(fileForm);
        EXPECT_EQ(Hex(FileBytes(path)), Hex(expected.substr(mark.size()))) << label << " (stream)";
    }
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(TextFormsTest, AFailedWriteIsRetriedWholeOrCancelled) {
    ScratchFolder folder;
    const std::string path = folder.File("retry.txt");
    const std::string text = "Line one\r\nLine two\r\n";
    // The mark goes through, the text's write fails once and is retried.
    FileFailWriteAfter(1, ERROR_DISK_FULL);
    BoxReplyPush("4");
    EXPECT_EQ(WriteWholeFile(nullptr, path.c_str(), TextFormAnsi, text.data(),
                             static_cast<int>(text.size()), TextFormUtf8),
              0);
    // Mark and text each stand here once: the retry neither repeated the mark already written nor
    // left part of the text behind.
    EXPECT_EQ(FileBytes(path), "\xEF\xBB\xBF" + text);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text.rfind(path + "\r", 0), 0u);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to write to the file shown above."),
              std::string::npos);

    BoxesReset();
    FileFailWriteAfter(0, ERROR_DISK_FULL); // the mark itself fails: Cancel
    BoxReplyPush("2");
    EXPECT_EQ(WriteWholeFile(nullptr, path.c_str(), TextFormAnsi, text.data(),
                             static_cast<int>(text.size()), TextFormUtf16),
              -1);
    EXPECT_EQ(BoxesShown().size(), 1u);
    // The failure setting lives outside the test object, so it is put back here before another
    // test writes.
    FileFailWriteAfter(-1, 0);
}

// The columns are the bytes in hex, whether they are valid and whether they are all ASCII. The
// forms passed further down have a lead byte with the right number of following bytes, but encode
// a value in too many bytes, a surrogate, or a value above 10FFFF; a stricter check would break
// that part.
TEST_F(TextFormsTest, ValidUtf8AsPythonsStrictDecoderJudgesIt) {
    const auto rows = Manifest("utf8valid.txt");
    ASSERT_GT(rows.size(), 100u);
    for (const auto& row : rows) {
        const std::string bytes = Unhex(row[0]);
        bool ascii = false;
        EXPECT_EQ(IsValidUTF8(bytes.data(), bytes.size(), &ascii), row[1] == "1") << row[0];
        EXPECT_EQ(ascii, row[2] == "1") << row[0];
    }
    // Forms the readers' rule lets pass on purpose, though Python refuses them.
    for (const char* passes :
         {"\xE0\x80\x80", "\xED\xA0\x80", "\xF0\x80\x80\x80", "\xF4\x90\x80\x80"})
        EXPECT_TRUE(IsValidUTF8(passes, std::strlen(passes)));
    // Runs of ASCII are taken 32 and then eight bytes a step: a character
    // after a run of any length, up to the text's end, is judged the same.
    const struct {
        const char* tail;
        bool valid, ascii;
    } tails[] = {{"", true, true},
                 {"\xC3\xA9", true, false},
                 {"\xC3", false, false},
                 {"\x80", false, false},
                 {"\xE2\x82\xAC", true, false}};
    // Runs up to 70 cover two steps of 32 with 6 bytes left over, so the tail meets every offset
    // within a step. The nine letters after it leave room for another step of eight once the tail
    // is passed; with no letters the tail touches the end of the text.
    for (const auto& t : tails)
        for (size_t run = 0; run <= 70; ++run)
            for (const char* after : {"", "bbbbbbbbb"}) {
                const std::string text = std::string(run, 'a') + t.tail + after;
                // Starting from the opposite of the expected answer makes a flag that is never
                // stored fail the check.
                bool ascii = !t.ascii;
                EXPECT_EQ(IsValidUTF8(text.data(), text.size(), &ascii), t.valid) << text;
                EXPECT_EQ(ascii, t.ascii) << text;
            }
}

// Runs of eight ASCII bytes are decoded at once: random texts of ASCII
// runs of every length among characters beyond ASCII, bytes no character
// starts with and sequences cut short (also at the text's end) decode as
// the same text cut before each ASCII byte, whose pieces never hold eight
// ASCII bytes in a row and are decoded byte by byte.  An ASCII byte ends
// any sequence, so the cuts change nothing else.
TEST_F(TextFormsTest, Utf8AsciiRunsDecodeAsByteByByte) {
    static const char* const others[] = {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                         "\xE9",     "\xE2\x82",     "\xF0\x9F",
                                         "\x80",     "\xED\xA0\x80", "\xC0\xAF"};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(76u);
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // Up to seven pieces, each a run of 0 to 19 printable ASCII characters, followed in three
        // cases of four by one of the sequences above. The text may also be empty; then both sides
        // are empty.
        for (int piece = static_cast<int>(random() % 8); piece > 0; --piece) {
            for (int run = static_cast<int>(random() % 20); run > 0; --run)
                text += static_cast<char>(' ' + random() % 95);
            if (random() % 4 != 0)
                text += others[random() % std::size(others)];
        }
        std::wstring pieces;
        size_t from = 0;
        // The end is tested first, so the last piece is always taken. For "ab", C3 A4, "c" the
        // cuts fall at 1, 4 and 5, giving "a", then "b" with the two-byte character, then "c".
        for (size_t at = 1; at <= text.size(); ++at) {
            if (at == text.size() || static_cast<unsigned char>(text[at]) < 0x80) {
                pieces += Utf8ToWide(text.data() + from, at - from);
                from = at;
            }
        }
        EXPECT_EQ(Utf8ToWide(text.data(), text.size()), pieces) << Hex(text);
    }
}

TEST_F(TextFormsTest, SmallFileReadFitsTheBufferOrSaysWhy) {
    ScratchFolder folder;
    const std::string path = folder.File("small.txt");
    FileWriteBytes(path, "1234");
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(SmallFileRead(nullptr, path.c_str(), buffer, sizeof buffer), 0);
    // All eight bytes are compared: the rest of the buffer must be zero, not just the one byte
    // after the text.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("1234\0\0\0\0", 8));
    // Four bytes would fill this buffer and leave no room for a terminator, so a file of exactly
    // the buffer's size is too large.
    EXPECT_EQ(SmallFileRead(nullptr, path.c_str(), buffer, 4), -1);
    FileWriteBytes(path, "");
    // An empty file counts as a failure here, with its own message, and not as an empty text.
    EXPECT_EQ(SmallFileRead(nullptr, path.c_str(), buffer, sizeof buffer), -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[0].Text, "File contents too large " + path);
    EXPECT_EQ(BoxesShown()[1].Text, "Unable to read file " + path);
    EXPECT_EQ(BoxesShown()[1].Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
}

TEST_F(TextFormsTest, ConvertEncodingCountsTheTerminator) {
    char* out = nullptr;
    // Converting a form to itself, from 0 or to 4 is refused, and the output pointer keeps its
    // null.
    EXPECT_EQ(ConvertEncoding(nullptr, 1, 1, "abc", &out), -1);
    EXPECT_EQ(ConvertEncoding(nullptr, 0, 2, "abc", &out), -1);
    EXPECT_EQ(ConvertEncoding(nullptr, 1, 4, "abc", &out), -1);
    EXPECT_EQ(out, nullptr);
    // The accented letter takes two bytes, so the text has five, and the terminator makes six.
    EXPECT_EQ(ConvertEncoding(nullptr, 1, 3, "caf\xE9", &out), 6);
    EXPECT_STREQ(out, "caf\xC3\xA9");
    FreeWholeFile(&out);
    // The count is in UTF-16 units: two for the pair, one for "!" and one for the terminator.
    EXPECT_EQ(ConvertEncoding(nullptr, 3, 2, "\xF0\x9F\x98\x80!", &out), 4);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(out)), L"\U0001F600!");
    FreeWholeFile(&out);
    // The input has four units but three characters, the first being a pair: three question marks
    // and the terminator give 4.
    EXPECT_EQ(ConvertEncoding(nullptr, 2, 1, L"\U0001F600\u0100\uff3c", &out), 4);
    EXPECT_STREQ(out, "???"); // no look-alikes, one '?' for each character
    FreeWholeFile(&out);
}

TEST_F(TextFormsTest, BoundedConvertersStayTerminatedAndCutBetweenCharacters) {
    wchar_t wide[4];
    EXPECT_EQ(LocaleStringToWideString("caf\xE9", wide, 4), 3);
    EXPECT_EQ(std::wstring(wide), L"caf");
    EXPECT_EQ(UTF8StringToWideString("a\xF0\x9F\x98\x80", wide, 3), 1); // the pair is not split
    EXPECT_EQ(std::wstring(wide), L"a");
    // The call before left "f" in this place, so a zero shows that the buffer is cleared beyond
    // the terminator as well.
    EXPECT_EQ(wide[2], 0);

    char bytes[6];
    std::memset(bytes, 'z', sizeof bytes);
    // Of the five bytes one is kept for the terminator; after "ab" two are left, too few for the
    // euro, so it is left out whole.
    EXPECT_EQ(WideStringToUTF8String(L"ab\u20ac", bytes, 5), 2); // the euro needs three bytes
    EXPECT_EQ(std::string(bytes, 5), std::string("ab\0\0\0", 5));
    EXPECT_EQ(WideStringToLocaleString(L"\u20ac\u00e9x", bytes, sizeof bytes), 3);
    EXPECT_STREQ(bytes, "\x80\xE9x");
    // Three characters would need six bytes and a terminator. With five bytes usable two fit
    // whole, and the fifth stays unused.
    LocaleStringToUTF8String("\xE9\xE9\xE9", bytes, sizeof bytes);
    EXPECT_STREQ(bytes, "\xC3\xA9\xC3\xA9");
    UTF8StringToLocaleString("\xC3\xA9 \xE2\x82\xAC", bytes, sizeof bytes);
    EXPECT_STREQ(bytes, "\xE9 \x80");
    EXPECT_EQ(LocaleStringToUTF8StringN("\xE9", bytes, sizeof bytes), 2);
    EXPECT_EQ(UTF8StringToLocaleStringN("\xE4\xB8\xAD", bytes, sizeof bytes), 1);
    EXPECT_STREQ(bytes, "?");

    // Counted converters stop at the count or at a terminator, and add none.
    wchar_t counted[8];
    // The filler shows whether a counted converter writes past the characters it reports.
    std::wmemset(counted, L'z', 8);
    EXPECT_EQ(LocaleCharsToWide("abcdef", 3, counted, 8), 3);
    EXPECT_EQ(counted[3], L'z');
    // The count of six takes in the zero byte and "xyz", but conversion ends at the zero: the two
    // bytes before it are one character.
    EXPECT_EQ(UTF8CharsToWide("\xC3\xA9\0xyz", 6, counted, 8), 1);
    EXPECT_EQ(counted[0], L'\u00e9');
    // Plain ASCII takes the same bounds: the room of the buffer, a terminator.
    EXPECT_EQ(LocaleCharsToWide("abcdef", 6, counted, 4), 4);
    EXPECT_EQ(std::wstring(counted, 4), L"abcd");
    EXPECT_EQ(UTF8CharsToWide("xy\0z", 4, counted, 8), 2);
    // The third unit is still the "c" of the call before, which proves that no terminator was
    // written after "xy".
    EXPECT_EQ(std::wstring(counted, 3), L"xyc");
    char narrow[4];
    EXPECT_EQ(WideCharsToLocale(L"\u00e9\u00e8\u00ea\u00eb\u00ec", 5, narrow, 4), 4);
    EXPECT_EQ(std::string(narrow, 4), "\xE9\xE8\xEA\xEB");

    EXPECT_EQ(CodeToUTF8Byte(65), 'A');
    // 233 needs two bytes in UTF-8, so no single byte can stand for it.
    EXPECT_EQ(CodeToUTF8Byte(233), '?');
    EXPECT_EQ(CodeToUTF8String(0x20AC, bytes, sizeof bytes), 3);
    EXPECT_STREQ(bytes, "\xE2\x82\xAC");
    // Three bytes of room would hold the character but not its terminator, so nothing is counted.
    EXPECT_EQ(CodeToUTF8String(0x20AC, bytes, 3), 0); // does not fit whole
    // Half of a surrogate pair is no character of its own and becomes U+FFFD, the replacement
    // character, in three bytes.
    EXPECT_EQ(CodeToUTF8String(0xD800, bytes, sizeof bytes), 3);
    EXPECT_STREQ(bytes, "\xEF\xBF\xBD");
}

TEST_F(TextFormsTest, FormatCharactersByTheirSetting) {
    struct Case {
        bool Unicode;
        int Setting;
        int Value;
        int Expected;
    } values[] = {
        {true, 1, 0x20AC, 0x20AC}, {true, 13, 0x20AC, -84}, {true, 26, 0x41, 0x41},
        {false, 1, 0xE9, -23},     {true, 18, -1, 0xFFFF},
    };
    // Setting 1 keeps 20AC under Unicode, while 13 keeps its low byte as a signed char: AC is 172,
    // and 172 - 256 = -84. Without Unicode setting 1 is narrow too, so E9 becomes 233 - 256 = -23.
    // Where the value stays wide it is an unsigned 16-bit unit, so -1 gives FFFF.
    for (const Case& c : values)
        EXPECT_EQ(FormatCharValue(c.Unicode, c.Setting, c.Value), c.Expected)
            << c.Setting << " " << c.Value;
    // A wide setting reads the text as UTF-8 and wants exactly one character, so these three bytes
    // pass and "ab" gives 0.
    EXPECT_EQ(FormatCharFromText(true, 1, "\xE2\x82\xAC"), 0x20AC);
    EXPECT_EQ(FormatCharFromText(true, 1, "ab"), 0);
    // A narrow setting wants exactly one byte: E9 gives -23, while the same letter as two UTF-8
    // bytes gives 0.
    EXPECT_EQ(FormatCharFromText(true, 14, "\xE9"), -23);
    EXPECT_EQ(FormatCharFromText(true, 14, "\xC3\xA9"), 0);
    EXPECT_EQ(FormatCharFromText(false, 1, ""), 0);
}

// Each tag goes together with the one unit before it: "one<br>" leaves "on" and "two<br>" leaves
// "tw", so the third case ends as "ontwthree". A tag at the very start has nothing before it and
// goes alone, and an empty tag changes nothing.
TEST_F(TextFormsTest, RemoveTagTextTakesTheUnitBeforeTheTag) {
    struct Case {
        const wchar_t* Text;
        const wchar_t* Tag;
        const wchar_t* Expected;
    } cases[] = {
        {L"a <b>x", L"<b>", L"ax"},
        {L"<b>start", L"<b>", L"start"},
        {L"one<br>two<br>three", L"<br>", L"ontwthree"},
        {L"keep", L"", L"keep"},
    };
    for (const Case& c : cases) {
        // The text is changed in place, so the literal is copied into a writable buffer first.
        wchar_t text[64];
        std::wcscpy(text, c.Text);
        RemoveTagText(text, c.Tag);
        EXPECT_EQ(std::wstring(text), c.Expected);
    }
}
} // namespace
