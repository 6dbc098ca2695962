// CSV data files read as a stream against the same files read whole and
// scanned by CsvFieldW: the same records, field for field, whatever the
// block's size, so that no character, quote pair or line end split
// between two blocks is read differently.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "vq/host/CsvDataStream.h"
#include "vq/host/CsvReaders.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineFixture.h"

namespace {
using namespace std::string_literals;

// A file's reading: its separator, its header fields, then a line per
// record ("0" for a line passed over at a zero character), and the count
// of its characters.
struct Reading {
    wchar_t separator = 0;
    std::vector<std::vector<std::wstring>> records;
    long long characters = -1;
    bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& r) {
    out << "separator " << static_cast<int>(r.separator) << ", " << r.characters
        << " characters\n";
    for (const auto& record : r.records) {
        for (const std::wstring& field : record) {
            out << '[';
            for (const wchar_t c : field) {
                if (c >= 0x20 && c < 0x7F)
                    out << static_cast<char>(c);
                else
                    out << "\\u" << std::hex << static_cast<int>(c) << std::dec;
            }
            out << ']';
        }
        out << '\n';
    }
    return out;
}

const std::vector<std::wstring> ZeroLine = {L"0"};

class CsvDataStreamTest : public EngineTest {
  protected:
    // The characters a field keeps, past the header line.
    size_t width = 1023;

    void TearDown() override {
        SetCsvDataStreamBlock(0);
        SetCsvWideScan(true);
        EngineTest::TearDown();
    }

    std::string Write(const std::string& bytes) {
        const std::string path = scratch.File("data.csv");
        FileWriteBytes(path, bytes);
        return path;
    }

    // The file read whole as UTF-16 and scanned where it lies, as the data
    // reader once did.  A line that holds a zero character is passed over
    // from the zero to its LF.
    Reading Whole(const std::string& bytes) {
        const std::string path = Write(bytes);
        Reading r;
        char* buffer = nullptr;
        const int n = EngineReadTextFile(vq, path.c_str(), TextUtf16, &buffer);
        std::wstring text;
        if (n > 0 && buffer != nullptr)
            text.assign(reinterpret_cast<const wchar_t*>(buffer), static_cast<size_t>(n));
        std::free(buffer);
        while (!text.empty() && text.back() == L'\0')
            text.pop_back();
        if (text.empty())
            return r;
        r.characters = static_cast<long long>(text.size());
        const std::wstring first = text.substr(0, text.find_first_of(L"\r\n"));
        r.separator = first.find(L'\t') != std::wstring::npos ? L'\t' : L',';
        int position = 0;
        const auto record = [&](int size) {
            std::vector<std::wstring> fields;
            int ended;
            int fieldStart;
            do {
                fieldStart = position;
                std::vector<wchar_t> field(static_cast<size_t>(size));
                ended = CsvFieldW(nullptr, text.c_str(), r.separator, &position, field.data(),
                                  size);
                fields.emplace_back(field.data());
            } while (ended == CsvFieldEnded);
            // Stopped at a zero, not at a LF that a zero follows: with the
            // zero made a letter, a scan stopped by the LF stops there again.
            bool atZero = static_cast<size_t>(position) < text.size() &&
                          text[static_cast<size_t>(position)] == L'\0';
            if (atZero) {
                std::wstring letter = text;
                letter[static_cast<size_t>(position)] = L'Q';
                int again = fieldStart;
                atZero = CsvFieldW(nullptr, letter.c_str(), r.separator, &again, nullptr, 0) !=
                             CsvRecordEnded ||
                         again != position;
            }
            return std::make_pair(fields, atZero);
        };
        r.records.push_back(record(272).first);
        while (static_cast<size_t>(position) < text.size()) {
            auto [fields, atZero] = record(static_cast<int>(width) + 1);
            if (atZero) {
                const size_t lf = text.find(L'\n', static_cast<size_t>(position));
                position = lf == std::wstring::npos ? static_cast<int>(text.size())
                                                    : static_cast<int>(lf + 1);
                fields = ZeroLine;
            }
            r.records.push_back(fields);
        }
        return r;
    }

    // The same file read by the stream through a block of the given size
    // (0 the usual one), as the data reader reads it, with its plain lines
    // left where they lie or not.
    Reading Streamed(const std::string& bytes, size_t block, bool withSpans) {
        const std::string path = Write(bytes);
        SetCsvDataStreamBlock(block);
        Reading r;
        CsvDataStream stream;
        if (stream.Open(vq, path.c_str()) != CsvDataStream::Opened)
            return r;
        // The characters are counted first, as a run that logs them does,
        // through some blocks; through the others the form of a text
        // without a mark is found only when its reading meets bytes that
        // are not ASCII.
        const bool countFirst = block % 2 == 0;
        if (countFirst)
            r.characters = stream.CountCharacters();
        r.separator = stream.FirstLineHasTab() ? L'\t' : L',';
        std::vector<std::wstring> fields;
        size_t count = 0;
        EXPECT_NE(stream.NextRecord(r.separator, 271, fields, &count), CsvDataStream::ReadFailed);
        r.records.emplace_back(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(count));
        std::vector<CsvFieldSpan> spans;
        while (!stream.AtEnd()) {
            // With spans, a record is taken where it lies when it can be,
            // and its fields must read as NextRecord gives them, their
            // digits as the plain digits of that text.
            bool empty = false;
            if (withSpans && stream.PlainFields(r.separator, width, spans, &count, &empty)) {
                std::vector<std::wstring> texts;
                bool noText = true;
                for (size_t i = 0; i < count; ++i) {
                    texts.emplace_back(stream.Text() + spans[i].from, spans[i].length);
                    const std::wstring& text = texts.back();
                    int64_t digits = text.empty() || text.size() > 15 ? -1 : 0;
                    for (const wchar_t c : text)
                        digits = digits < 0 || c < L'0' || c > L'9' ? -1 : digits * 10 + (c - L'0');
                    EXPECT_EQ(spans[i].digits, digits) << "field " << i;
                    noText &= text.empty();
                }
                EXPECT_EQ(empty, noText);
                r.records.push_back(texts);
                continue;
            }
            const CsvDataStream::ScanResult got =
                stream.NextRecord(r.separator, width, fields, &count);
            EXPECT_NE(got, CsvDataStream::ReadFailed);
            if (got == CsvDataStream::ZeroMet) {
                stream.SkipLine();
                r.records.push_back(ZeroLine);
                continue;
            }
            r.records.emplace_back(fields.begin(),
                                   fields.begin() + static_cast<std::ptrdiff_t>(count));
        }
        EXPECT_FALSE(stream.Failed());
        if (countFirst)
            EXPECT_EQ(stream.Position(), r.characters);
        else
            r.characters = stream.Position();
        return r;
    }

    // Every block size against the whole read.
    void Agree(const std::string& bytes, const std::string& what) {
        const Reading whole = Whole(bytes);
        for (const size_t block : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4},
                                   size_t{5}, size_t{7}}) {
            // Without spans, and with them, short lines looked at through
            // the wide registers (where the processor has them) and
            // sixteen characters a step.
            static const char* const ways[] = {"", ", spans", ", spans, narrow scan"};
            for (const int way : {0, 1, 2}) {
                SCOPED_TRACE(what + ", block " + std::to_string(block) + ways[way]);
                SetCsvWideScan(way != 2);
                const Reading streamed = Streamed(bytes, block, way != 0);
                EXPECT_EQ(streamed, whole);
                if (streamed != whole)
                    return;
            }
        }
    }
};

struct Fixture {
    const char* what;
    std::string bytes;
};

std::string Utf16(const std::wstring& text) {
    return "\xFF\xFE"s + std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

TEST_F(CsvDataStreamTest, TrickyFilesReadAsWhenReadWhole) {
    const std::string longField(3000, 'x');
    auto repeat = [](const std::string& text, int times) {
        std::string all;
        for (int i = 0; i < times; ++i)
            all += text;
        return all;
    };
    const Fixture fixtures[] = {
        {"CR LF lines", "A,B\r\n1,2\r\n3,4\r\n"},
        {"LF lines, no final line end", "A,B\n1,2\n3,4"},
        {"CR alone is passed over", "A,B\r1,2\r3,4\r"},
        {"blank lines and empty fields", "A,B\r\n\r\n\r\n1,\r\n,\r\n ,  \r\n"},
        {"quotes, doubled quotes and commas in quotes",
         "A,B\r\n\"x, y\",\"he said \"\"hi\"\"\"\r\n\"\"\"\"\"\",\"\"\r\n"},
        {"line ends in quotes stand for blanks", "A,B\r\n\"one\r\ntwo\",2\r\n\"\n\",3\n"},
        {"an open quote runs to the end", "A,B\r\n\"open,1\r\n2,3\r\n"},
        {"blanks around fields", "A,B\r\n  a b  ,  \" q \"  \r\n\t x,y \r\n"},
        {"tab-separated", "A\tB\r\n1\t2\r\n\"a\tb\"\t,\r\n"},
        {"a tab after the first line end", "A,B\r\n1\t2,3\r\n"},
        {"UTF-8 without a mark", "A,B\r\n\xC3\xA4\xE2\x82\xAC,\xF0\x9F\x98\x80x\r\n"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF\xC3\xA4,B\r\n\xE2\x82\xAC,\xF0\x9F\x98\x80\r\n"},
        {"not UTF-8: the code page", "A,B\r\n\xE4\xF6,\xFC\r\n\xC3\xA4\r\n"},
        {"UTF-8 first met past blocks of ASCII",
         "A,B\r\n" + std::string(40000, '1') + ",2\r\n3,\xC3\xA4\xE2\x82\xAC\r\n"},
        {"not UTF-8 only in the last byte, past blocks of ASCII",
         "A,B\r\n" + longField + "," + longField + "\r\n3,\xC3\xA4\r\n4,\xE4"},
        {"not UTF-8 in the header alone", "A\xE4,B\r\n1,2\r\n"},
        {"invalid UTF-8 after a mark",
         "\xEF\xBB\xBF" "A\r\n\xE2\x82,\xF0\x9F\x98\r\n\xED\xA0\x80\xC0\xAF\r\n\xC3"},
        {"UTF-16 with a pair, a Ctrl-Z and an odd byte",
         Utf16(L"A,B\r\n\u00E4\U0001F600,\"q\"\"\"\r\nx\x1A") + "\x1A"},
        {"a zero in a data line", "NAME,AGE\r\nAnn,3\0\r\nBob,4\r\nCy,5\r\n"s},
        {"a zero starting a line", "A\r\n1\n\0x\n2\n"s},
        {"a zero in quotes and at the end", "A\r\n\"a\0b\r\nc\"\r\nd\0"s},
        {"a zero in the header", "A,\0B\r\n1,2\r\n"s},
        {"trailing zeros and Ctrl-Z", "A\r\n1\r\n\0\x1A\0\0\x1A\x1A"s},
        {"a line longer than the block",
         "A,B\r\n" + longField + "," + longField + " \r\n\"" + longField + "\"\"\"\r\n"},
        {"a long first line", std::string(600, 'h') + "\tB\r\n1\t2\r\n"},
        {"numbers with blanks, too long, signed, with a point",
         "A,B,C\r\n 12 ,1234567890123456,007\r\n-1,+2,1 2\r\n123456789012345,3.5,\r\n"
         "1,22,333,4444,55555,666666,7777777,88888888,999999999,0\r\n"},
        // Lines of digits and separators alone, at the edges of the
        // short line and of the fields read at once.
        {"lines of digits at the edges of a short line",
         "A,B\r\n" + repeat("12345678,", 7) + "\r\n" + repeat("12345678,", 7) + "1\r\n" +
             repeat("1,", 31) + "2\r\n" + std::string(63, ',') + "\r\n" +
             std::string(64, ',') + "\n" + "00000000,000,0,,007,\n" + "123456789,1\r\n" +
             "1," + repeat("9", 16) + ",2\r\n" + "4\r\r\n5,6\r\n" + "7,8"},
    };
    for (const Fixture& f : fixtures)
        Agree(f.bytes, f.what);
}

TEST_F(CsvDataStreamTest, FilesWithoutTextAreNotOpened) {
    const std::string empties[] = {""s, "\0\0"s, "\xEF\xBB\xBF"s, "\xFF\xFE"s, "\x1A\x1A"s,
                                   "\xFF\xFE\0\0\x1A\0"s};
    for (const std::string& bytes : empties) {
        const std::string path = Write(bytes);
        CsvDataStream stream;
        EXPECT_EQ(stream.Open(vq, path.c_str()), CsvDataStream::NoText) << bytes.size();
        EXPECT_EQ(Whole(bytes), Reading{}) << bytes.size();
    }
    CsvDataStream stream;
    EXPECT_EQ(stream.Open(vq, scratch.File("missing.csv").c_str()), CsvDataStream::OpenFailed);
}

int EnvNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// Files made of the pieces the reader treats apart, in every order.  The
// ctest run is short; set TAVIR_CSV_DATA_FUZZ to the number of files (and
// TAVIR_CSV_DATA_FUZZ_SEED to another seed) for a long run.
TEST_F(CsvDataStreamTest, RandomFilesReadAsWhenReadWhole) {
    static const char* const pieces[] = {
        "a", "Zq", " ", ",", "\t", "\"", "\"\"", "\r", "\n", "\r\n", "\0", "\xC3\xA4",
        "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x1A", "\xE9", "12", "\xE2\x82",
    };
    std::mt19937 random(static_cast<unsigned>(EnvNumber("TAVIR_CSV_DATA_FUZZ_SEED", 20261215)));
    const int files = EnvNumber("TAVIR_CSV_DATA_FUZZ", 300);
    for (int file = 0; file < files; ++file) {
        std::string bytes;
        const int mark = static_cast<int>(random() % 4);
        if (mark == 1)
            bytes = "\xEF\xBB\xBF";
        const int count = static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) {
            const size_t k = random() % std::size(pieces);
            // The zero character's piece is one byte long.
            bytes += k == 10 ? "\0"s : std::string(pieces[k]);
        }
        if (mark == 2) {
            // The same pieces as UTF-16 text.
            std::wstring wide;
            for (const char c : bytes)
                wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
            if (random() % 3 == 0)
                wide.push_back(static_cast<wchar_t>(0xD83D)); // half a pair
            bytes = Utf16(wide);
            if (random() % 2 == 0)
                bytes.push_back('\x1A'); // an odd byte
        }
        Agree(bytes, "file " + std::to_string(file));
        if (HasFailure())
            return;
    }
}

// Lines of numbers, the usual data, with fields of 0 to 16 digits and
// ones that are nearly numbers: blanks around and inside, signs, points,
// the characters either side of the digits, letters beyond ASCII; lines
// short and long either side of 64 characters, so that they are cut both
// ways, blocks that leave lines across the window's end, and now and then
// fields kept to fewer characters than their digits.
TEST_F(CsvDataStreamTest, RandomNumberLinesReadAsWhenReadWhole) {
    static const char* const nearly[] = {
        " 7", "7 ", " 7 ", "1 2", "-3", "+3", "2.5", "/", ":", "0/9", "9:", "x", "U",
        "\xC3\xA4", "1\xE2\x82\xAC", "\"12\"", "\t",
    };
    std::mt19937 random(static_cast<unsigned>(EnvNumber("TAVIR_CSV_DATA_FUZZ_SEED", 20261216)));
    const int files = EnvNumber("TAVIR_CSV_DATA_FUZZ", 300) / 2;
    for (int file = 0; file < files; ++file) {
        const bool tabs = random() % 4 == 0;
        const char separator = tabs ? '\t' : ',';
        static const size_t widths[] = {1023, 1023, 1023, 1, 3, 9, 63};
        width = widths[random() % std::size(widths)];
        SCOPED_TRACE("width " + std::to_string(width));
        std::string bytes = tabs ? "A\tB\tC\r\n" : "A,B,C\r\n";
        const int lines = 1 + static_cast<int>(random() % 12);
        for (int line = 0; line < lines; ++line) {
            const int fields = 1 + static_cast<int>(random() % (random() % 3 == 0 ? 40 : 14));
            for (int f = 0; f < fields; ++f) {
                if (f > 0)
                    bytes += separator;
                if (random() % 6 == 0) {
                    bytes += nearly[random() % std::size(nearly)];
                    continue;
                }
                const int digits = static_cast<int>(random() % (random() % 3 == 0 ? 17 : 4));
                for (int d = 0; d < digits; ++d)
                    bytes += static_cast<char>('0' + random() % 10);
            }
            const unsigned end = random() % 8;
            bytes += end == 0 ? "\n" : end == 1 && line + 1 == lines ? "" : "\r\n";
        }
        SCOPED_TRACE("file " + std::to_string(file));
        const Reading whole = Whole(bytes);
        for (const size_t block : {size_t{0}, size_t{37}, size_t{61}, size_t{128}}) {
            for (const bool wide : {true, false}) {
                SCOPED_TRACE("block " + std::to_string(block) + (wide ? "" : ", narrow scan"));
                SetCsvWideScan(wide);
                EXPECT_EQ(Streamed(bytes, block, true), whole);
            }
        }
        if (HasFailure())
            return;
    }
}

// A line the text's end cuts short, or one a block's end falls in, after
// longer lines: what a window held before lies past its text and must not
// be read as the line's rest.
TEST_F(CsvDataStreamTest, LinesCutByTheTextsEndReadAsWhenReadWhole) {
    std::string lines = "A,B,C\r\n";
    for (int i = 0; i < 40; ++i)
        lines += std::to_string(1000 + i) + ",2,33,4,5,66,7,8,9,10,11,12,13,14" +
                 (i % 3 == 0 ? "\r\n" : "\n");
    for (const std::string last : {"7,8", "7,8\n", "9", ",", "12345678,1"}) {
        for (size_t block = 100; block < 400; block += 23) {
            SCOPED_TRACE("last line " + last + ", block " + std::to_string(block));
            const std::string bytes = lines + last;
            EXPECT_EQ(Streamed(bytes, block, true), Whole(bytes));
        }
    }
}

// Lines as survey exports write them: some or all fields quoted (texts
// with separators and blanks inside, numbers, empty quotes), among digit
// fields, short lines and lines of 30 to 60 fields, and now and then a use
// of quotes the plain reading leaves to the usual one (a doubled quote, a
// quote inside a field, text after the closing quote, a line end or CR in
// quotes, an unclosed quote).  Read through blocks that leave lines across
// the window's end, with their spans checked against the whole read.
TEST_F(CsvDataStreamTest, RandomQuotedLinesReadAsWhenReadWhole) {
    static const char* const texts[] = {
        "Smith, John", "  lead", "trail  ", "", " ", "12", "007", "1.5", "a\tb", "x,y,z", "\xC3\xA4",
    };
    static const char* const odd[] = {
        "\"a\"\"b\"", "a\"b\"", "\"a\"b", "\"a\r\nb\"", "\"a\rb\"", "\"open", "\"\"\"\"", "\"a\" \"b\"",
    };
    std::mt19937 random(static_cast<unsigned>(EnvNumber("TAVIR_CSV_DATA_FUZZ_SEED", 20261217)));
    const int files = EnvNumber("TAVIR_CSV_DATA_FUZZ", 300) / 2;
    for (int file = 0; file < files; ++file) {
        const bool tabs = random() % 4 == 0;
        const char separator = tabs ? '\t' : ',';
        std::string bytes = tabs ? "A\t\"B\"\tC\r\n" : "A,\"B\",C\r\n";
        const int lines = 1 + static_cast<int>(random() % 10);
        const bool allQuoted = random() % 3 == 0;
        for (int line = 0; line < lines; ++line) {
            const int fields = 1 + static_cast<int>(random() % (random() % 2 == 0 ? 60 : 14));
            for (int f = 0; f < fields; ++f) {
                if (f > 0)
                    bytes += separator;
                const unsigned kind = random() % 40;
                if (kind == 0) {
                    bytes += odd[random() % std::size(odd)];
                    continue;
                }
                std::string field;
                if (kind < 12)
                    field = texts[random() % std::size(texts)];
                else
                    for (int d = static_cast<int>(random() % 4); d > 0; --d)
                        field += static_cast<char>('0' + random() % 10);
                if (allQuoted || kind < 12) {
                    const char* outside[] = {"", "", "", " ", "  "};
                    field = std::string(outside[random() % 5]) + "\"" + field + "\"" +
                            outside[random() % 5];
                }
                bytes += field;
            }
            const unsigned end = random() % 8;
            bytes += end == 0 ? "\n" : end == 1 && line + 1 == lines ? "" : "\r\n";
        }
        SCOPED_TRACE("file " + std::to_string(file));
        const Reading whole = Whole(bytes);
        for (const size_t block : {size_t{0}, size_t{37}, size_t{61}, size_t{128}}) {
            SCOPED_TRACE("block " + std::to_string(block));
            EXPECT_EQ(Streamed(bytes, block, true), whole);
        }
        if (HasFailure())
            return;
    }
}

// Which lines are taken where they lie, and their fields: a quoted field
// is its text inside the quotes (blanks inside kept before the text,
// dropped after it); other uses of quotes, and a quote left open at the
// line end, leave the line to the usual reading.
TEST_F(CsvDataStreamTest, QuotedFieldsAreTakenWhereTheyLieOnlyWhenTheUsualReadingGivesTheirText) {
    struct Case {
        std::string line;
        bool plain;
        std::vector<std::wstring> fields;
    };
    const std::string wide(70, '7');
    const std::wstring wideText(70, L'7');
    const Case cases[] = {
        {"\"1\",\"22\",\"\"\r\n", true, {L"1", L"22", L""}},
        {" \"a, b\" ,\"  c  \",3\r\n", true, {L"a, b", L"  c", L"3"}},
        {"\"x\ty\",\"z\" \r\n", true, {L"x\ty", L"z"}},
        {"\"" + wide + "\"," + wide + ",\"q,r\"\n", true, {wideText, wideText, L"q,r"}},
        {"\"a\" \"b\",1\r\n", false, {}},
        {"\"a\"\"b\",1\r\n", false, {}},
        {"a\"b\",1\r\n", false, {}},
        {"\"a\"b,1\r\n", false, {}},
        {"\"a\r\nb\",1\r\n", false, {}},
        {"\"open,1\r\n", false, {}},
        {"\"a\rb\",1\r\n", false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        const std::string path = Write("A,B,C\r\n" + k.line);
        CsvDataStream stream;
        ASSERT_EQ(stream.Open(vq, path.c_str()), CsvDataStream::Opened);
        std::vector<std::wstring> header;
        size_t count = 0;
        stream.NextRecord(L',', 271, header, &count);
        std::vector<CsvFieldSpan> spans;
        bool empty = false;
        const bool plain = stream.PlainFields(L',', 1023, spans, &count, &empty);
        EXPECT_EQ(plain, k.plain);
        if (!plain)
            continue;
        std::vector<std::wstring> fields;
        for (size_t i = 0; i < count; ++i)
            fields.emplace_back(stream.Text() + spans[i].from, spans[i].length);
        EXPECT_EQ(fields, k.fields);
    }
}

TEST_F(CsvDataStreamTest, RewindReadsFromTheFirstCharacterAgain) {
    const std::string path = Write("\xEF\xBB\xBF" "A,B\r\n1,2\r\n");
    SetCsvDataStreamBlock(3);
    CsvDataStream stream;
    ASSERT_EQ(stream.Open(vq, path.c_str()), CsvDataStream::Opened);
    std::vector<std::wstring> fields;
    size_t count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(stream.NextRecord(L',', 1023, fields, &count), CsvDataStream::Record);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(fields[0], L"A");
        ASSERT_EQ(stream.NextRecord(L',', 1023, fields, &count), CsvDataStream::Record);
        EXPECT_EQ(fields[1], L"2");
        EXPECT_TRUE(stream.AtEnd());
        ASSERT_TRUE(stream.Rewind());
    }
}
} // namespace
