// Engine file services and the text writer: marks, whole-file reads in a
// wanted text form, conversions, and failures in interactive and batch runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "vq/host/EngineFixture.h"
#include "core/FileLayer.h"
#include "vq/host/EngineFiles.h"

namespace {
std::string WideBytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
} // namespace

class EngineFilesTest : public EngineTest {
  protected:
    // Writes text through EngineWriteText into a new file; the file's bytes.
    std::string Written(int source, int destination, const void* text, int length,
                        int* result = nullptr) {
        const std::string path = scratch.File("written.txt");
        HANDLE file;
        EXPECT_EQ(EngineCreateFile(vq, path.c_str(), 1, 0, &file), 0);
        const int got = EngineWriteText(vq, file, path.c_str(), source, destination, text, length);
        if (result != nullptr)
            *result = got;
        FileClose(&file);
        return FileBytes(path);
    }
    std::string ReadAs(const std::string& bytes, int wanted, int* length) {
        const std::string path = scratch.File("read.txt");
        FileWriteBytes(path, bytes);
        char* buffer = nullptr;
        *length = EngineReadTextFile(vq, path.c_str(), wanted, &buffer);
        std::string out;
        if (buffer != nullptr) {
            const size_t units = *length > 0 ? static_cast<size_t>(*length) : 0;
            out.assign(buffer, wanted == TextUtf16 ? units * 2 : units);
            FreeBlock(nullptr, &buffer);
        }
        return out;
    }
};

TEST_F(EngineFilesTest, WriterConvertsBetweenTheThreeForms) {
    const std::wstring three = L"\u00e9\u20ac\u4e2d"; // e-acute, euro, a CJK character
    EXPECT_EQ(Written(TextUtf16, TextUtf8, three.c_str(), 3), Utf8(three));
    EXPECT_EQ(Written(TextUtf16, TextUtf16, three.c_str(), 3), WideBytes(three));
    // Plain ASCII, short and longer than the writer's fixed buffers.
    EXPECT_EQ(Written(TextUtf16, TextUtf8, L"Table 1\r\n", -1), "Table 1\r\n");
    EXPECT_EQ(Written(TextUtf16, TextUtf8, std::wstring(6000, L'a').c_str(), 6000),
              std::string(6000, 'a'));
    EXPECT_EQ(Written(TextUtf16, TextUtf8, L"a\u00e9b", -1), "a\xC3\xA9"
                                                             "b");
    const std::string ansi(3000, 'a');
    EXPECT_EQ(Written(TextAnsi, TextUtf16, ansi.c_str(), 3000),
              WideBytes(std::wstring(3000, L'a')));
    EXPECT_EQ(Written(TextAnsi, TextAnsi, "abc\0def", -1), "abc");
    EXPECT_EQ(Written(TextAnsi, TextUtf8, "Z\xFCrich", -1), "Z\xC3\xBCrich");
    EXPECT_EQ(Written(TextUtf8, TextAnsi, "Z\xC3\xBCrich", -1), "Z\xFCrich");
    EXPECT_EQ(Written(TextUtf8, TextUtf16, "\xE2\x82\xAC", -1), WideBytes(L"\u20ac"));
    EXPECT_EQ(Written(TextUtf16, TextAnsi, L"\u20ac1", -1), "\x80"
                                                            "1");
    int result = -1;
    EXPECT_EQ(Written(TextUtf16, 0, three.c_str(), 3, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Written(TextAnsi, 0, "raw", 3, &result), "raw");
    EXPECT_EQ(Written(7, TextUtf8, "raw", 3, &result), "");
    EXPECT_EQ(result, 0);
}

// Beyond the fixed buffers the text goes through a heap block; the bytes
// are those of the same conversion done in pieces.
TEST_F(EngineFilesTest, LongTextsConvertLikeShortPieces) {
    std::wstring accented;
    for (int i = 0; i < 4000; ++i)
        accented += static_cast<wchar_t>(0xE0 + i % 20);
    std::string pieces;
    for (int i = 0; i < 4000; i += 100)
        pieces += Written(TextUtf16, TextUtf8, accented.c_str() + i, 100);
    const std::string whole = Written(TextUtf16, TextUtf8, accented.c_str(), 4000);
    EXPECT_GT(whole.size(), 5000u);
    EXPECT_TRUE(whole == pieces);
}

TEST_F(EngineFilesTest, AppendWritesTheMarkOnlyIntoAnEmptyFile) {
    const std::string path = scratch.File("append.txt");
    HANDLE file;
    ASSERT_EQ(EngineAppendFile(vq, path.c_str(), TextUtf8, 0, &file), 0);
    EngineWriteText(vq, file, path.c_str(), TextAnsi, TextUtf8, "one\r\n", -1);
    FileClose(&file);
    ASSERT_EQ(EngineAppendFile(vq, path.c_str(), TextUtf8, 0, &file), 0);
    EngineWriteText(vq, file, path.c_str(), TextAnsi, TextUtf8, "two\r\n", -1);
    FileClose(&file);
    EXPECT_EQ(FileBytes(path), "\xEF\xBB\xBFone\r\ntwo\r\n");
    ASSERT_EQ(EngineCreateFile(vq, path.c_str(), TextUtf16, 0, &file), 0);
    FileClose(&file);
    EXPECT_EQ(FileBytes(path), "\xFF\xFE");
}

TEST_F(EngineFilesTest, WholeFileReadsInTheWantedForm) {
    int length = 0;
    // UTF-8 without a mark, wanted as UTF-16.
    EXPECT_EQ(ReadAs("Z\xC3\xBCrich", TextUtf16, &length),
              WideBytes(std::wstring(L"Z\u00fcrich") + L'\0'));
    EXPECT_EQ(length, 7); // the converted length counts the terminator
    // The active code page, not valid UTF-8, wanted as UTF-16.
    EXPECT_EQ(ReadAs("Z\xFCrich", TextUtf16, &length),
              WideBytes(std::wstring(L"Z\u00fcrich") + L'\0'));
    // UTF-16 with its mark, wanted as UTF-16: as stored, half the bytes.
    EXPECT_EQ(ReadAs("\xFF\xFE" + WideBytes(L"abc"), TextUtf16, &length), WideBytes(L"abc"));
    EXPECT_EQ(length, 3);
    // UTF-8 with its mark, wanted as ANSI.
    EXPECT_EQ(ReadAs("\xEF\xBB\xBFZ\xC3\xBCrich", TextAnsi, &length),
              std::string("Z\xFCrich\0", 7));
    // Trailing Ctrl-Z characters are dropped.
    EXPECT_EQ(ReadAs("plain\x1A\x1A", TextUtf8, &length), "plain");
    EXPECT_EQ(length, 5);
    // In UTF-16 text a Ctrl-Z is a whole unit: a last character of
    // U+1A00-U+1AFF (its high byte 1A) once lost that byte and with it the
    // character, or came back as another one.
    struct Utf16Case {
        std::wstring Stored;
        int Wanted;
        std::string Expected;
        int Length;
    };
    const Utf16Case utf16Cases[] = {
        {L"A\u1A41", TextUtf16, WideBytes(L"A\u1A41"), 2},
        {L"A\u1A41", TextUtf8, std::string("A\xE1\xA9\x81\0", 5), 5},
        {L"ab\x1A\x1A", TextUtf16, WideBytes(L"ab"), 2},
        {L"ab\x1A", TextUtf8, std::string("ab\0", 3), 3},
    };
    for (const Utf16Case& c : utf16Cases) {
        EXPECT_EQ(ReadAs("\xFF\xFE" + WideBytes(c.Stored), c.Wanted, &length), c.Expected)
            << "wanted form " << c.Wanted;
        EXPECT_EQ(length, c.Length) << "wanted form " << c.Wanted;
    }
    // Raw bytes: the mark removed only when a form is wanted.
    EXPECT_EQ(ReadAs("\xEF\xBB\xBFraw", -1, &length), "raw");
    // A one-character file is converted like any other (it once came back
    // as its raw byte, half a UTF-16 unit).
    EXPECT_EQ(ReadAs("a", TextUtf16, &length), WideBytes(std::wstring(L"a") + L'\0'));
    EXPECT_EQ(length, 2);
    EXPECT_EQ(ReadAs("", TextUtf16, &length), "");
    EXPECT_EQ(length, 0);
}

TEST_F(EngineFilesTest, WriteFileCreatesWithTheMark) {
    const std::string path = scratch.File("whole.txt");
    FileWriteBytes(path, std::string(100, 'x'));
    ASSERT_EQ(EngineWriteFile(vq, path.c_str(), TextUtf16, "ab", -1), 0);
    EXPECT_EQ(FileBytes(path), "\xFF\xFE" + WideBytes(L"ab"));
}

// In a batch run a failing file fails at once: no box, and the run log
// holds the system's reason, the VQ message, the file name and the caption.
TEST_F(EngineFilesTest, BatchFailuresFailAtOnceWithTheMessageInTheLog) {
    OpenLog(RunModeBatch);
    const std::string missing = scratch.File("no folder\\out.txt");
    HANDLE file = nullptr;
    EXPECT_EQ(EngineCreateFile(vq, missing.c_str(), TextUtf8, 0, &file), -1);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(EngineOpenRead(vq, missing.c_str(), &file), -1);
    char* buffer = nullptr;
    EXPECT_EQ(EngineReadTextFile(vq, missing.c_str(), TextUtf8, &buffer), -1);

    const std::string path = scratch.File("out.txt");
    ASSERT_EQ(EngineCreateFile(vq, path.c_str(), TextUtf8, 0, &file), 0);
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    EXPECT_EQ(EngineWriteText(vq, file, path.c_str(), TextAnsi, TextUtf8, "text", -1), -1);
    FileClose(&file);
    EXPECT_TRUE(BoxesShown().empty());

    const std::string log = CloseLog();
    const std::string write = ">>Unable to write to the following file for the reason given.  "
                              "Please retry when ready.\r\n";
    const std::string read = ">>Unable to read the following file for the reason given.  "
                             "Please retry when ready.\r\n";
    EXPECT_TRUE(
        Contains(log, write + ">>" + missing + "\r\n>>TAVIR VQ 64 25.1 File Error 0113\r\n"))
        << log;
    EXPECT_TRUE(
        Contains(log, read + ">>" + missing + "\r\n>>TAVIR VQ 64 25.1 File error number 0112\r\n"))
        << log;
    EXPECT_TRUE(Contains(log, write + ">>" + path + "\r\n>>TAVIR VQ 64 25.1 File Error 0113\r\n"))
        << log;
    // The system's reason comes first, on its own line.
    const size_t reason = log.find(write);
    ASSERT_NE(reason, std::string::npos);
    EXPECT_GT(reason, 5u);
}

TEST_F(EngineFilesTest, InteractiveFailuresAskRetryOrCancel) {
    const std::string missing = scratch.File("no folder\\out.txt");
    HANDLE file = nullptr;
    BoxReplyPush("4"); // Retry
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(EngineCreateFile(vq, missing.c_str(), TextUtf8, 0, &file), -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONWARNING));
    EXPECT_TRUE(Contains(BoxesShown()[0].Text, "\r\nUnable to write to the following file"));
    EXPECT_TRUE(Contains(BoxesShown()[0].Text, "Please retry when ready.\r\n" + missing));

    BoxesReset();
    const std::string path = scratch.File("retry.txt");
    ASSERT_EQ(EngineCreateFile(vq, path.c_str(), TextAnsi, 0, &file), 0);
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    BoxReplyPush("4");
    EXPECT_EQ(EngineWriteText(vq, file, path.c_str(), TextAnsi, TextAnsi, "once", -1), 0);
    FileClose(&file);
    EXPECT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(FileBytes(path), "once");
}

TEST(EngineTextLines, NextTextLineSkipsRunsOfLineEnds) {
    const char text[] = "A\r\n\r\nB";
    int position = 0;
    char line[4];
    EXPECT_EQ(NextTextLine(text, 6, &position, line, 4), 1);
    EXPECT_EQ(std::string(line, 4), "A   ");
    EXPECT_EQ(position, 5);
    EXPECT_EQ(NextTextLine(text, 6, &position, line, 4), 1);
    EXPECT_EQ(line[0], 'B');
    EXPECT_EQ(position, 6);
    EXPECT_EQ(NextTextLine(text, 6, &position, line, 4), -1);

    const wchar_t wide[] = L"long line\nx";
    position = 0;
    wchar_t cut[4];
    EXPECT_EQ(NextTextLineW(wide, 11, &position, cut, 4), 4);
    EXPECT_EQ(std::wstring(cut, 4), L"long");
    EXPECT_EQ(position, 10);
}

TEST(EngineNumbers, HighWordFirst) {
    const uint16_t words[2] = {1, 2};
    EXPECT_EQ(WordsToLong(words), 65538);
    EXPECT_EQ(SwapWordHalves(65538), 131073);
    const uint16_t negative[2] = {0xFFFF, 0xFFFE};
    EXPECT_EQ(WordsToLong(negative), -2);
    uint16_t four[4];
    DoubleToWords(four, 1.5);
    EXPECT_EQ(four[0], 0x3FF8);
    EXPECT_EQ(four[3], 0);
    EXPECT_EQ(WordsToDouble(four), 1.5);
    uint16_t two[2];
    LongToWords(two, -2);
    EXPECT_EQ(WordsToLong(two), -2);
    EXPECT_EQ(XorString("AB"), 'A' ^ 'B');
}

TEST(EngineHeaders, OldHeaderNamesLoseBlanksAndDots) {
    unsigned char old[512] = {};
    std::memcpy(old + 8, "AB....", 6);
    std::memcpy(old + 16, "CDE...", 6);
    const int32_t big = 123456;
    std::memcpy(old + 264, &big, 4);
    const int16_t negative = -5;
    std::memcpy(old + 278, &negative, 2);
    std::memcpy(old + 418, "fifty-two bytes of settings text.................!!", 52);
    unsigned char header[192];
    std::memset(header, 0xCC, sizeof header);
    CopyHeaderSettings(old, header);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 8), std::string("AB\0\0\0\0\0\0", 8));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header + 8), 8), std::string("CDE\0\0\0\0\0", 8));
    int32_t value;
    std::memcpy(&value, header + 16, 4);
    EXPECT_EQ(value, 123456);
    std::memcpy(&value, header + 52, 4);
    EXPECT_EQ(value, -5);
    EXPECT_EQ(std::memcmp(header + 126, old + 418, 52), 0);
    for (int i = 92; i < 100; ++i)
        EXPECT_EQ(header[i], 0);
}

namespace {
// A .bmp file: the 14-byte file header, a 40-byte information header and
// `pixelBytes` bytes of pixels, with no colour table.
std::string Bitmap(int width, int height, int bits, int pixelBytes) {
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    bytes += "BM";
    put(14 + 40 + pixelBytes, 4); // file size
    put(0, 4);                    // reserved
    put(14 + 40, 4);              // offset of the pixels
    put(40, 4);                   // information header size
    put(width, 4);
    put(height, 4);
    put(1, 2);    // planes
    put(bits, 2); // bits per pixel
    put(0, 4);    // BI_RGB
    put(pixelBytes, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4); // colours used
    put(0, 4);
    return bytes + std::string(pixelBytes, '\x40');
}
} // namespace

// A bitmap whose headers promise more than the file holds (an 8-bit picture
// without its colour table, rows cut short) once went to the system as it
// stood, which then read past the bytes read.
TEST(EngineBitmaps, LoadBitmapDibReadsOnlyWhatTheFileHolds) {
    struct Case {
        const char* What;
        std::string Bytes;
        int Result;
    } cases[] = {
        {"whole 24-bit picture", Bitmap(2, 3, 24, 8 * 3), 0},
        {"8-bit picture without its colour table", Bitmap(4, 4, 8, 16), -1},
        {"rows cut short", Bitmap(2, 3, 24, 8 * 3 - 1), -1},
        {"not a bitmap", "GIF89a" + std::string(80, '\0'), -1},
    };
    ScratchFolder folder;
    HDC screen = GetDC(nullptr);
    for (const Case& c : cases) {
        FileWriteBytes(folder.File("picture.bmp"), c.Bytes);
        HBITMAP bitmap = nullptr;
        int width = 0;
        int height = 0;
        EXPECT_EQ(LoadBitmapDib(nullptr, folder.File("picture.bmp").c_str(), screen, &bitmap,
                                &width, &height),
                  c.Result)
            << c.What;
        EXPECT_EQ(bitmap != nullptr, c.Result == 0) << c.What;
        if (c.Result == 0) {
            EXPECT_EQ(width, 2);
            EXPECT_EQ(height, 3);
        }
        if (bitmap != nullptr)
            DeleteObject(bitmap);
    }
    ReleaseDC(nullptr, screen);
}

// A gathered file is written a block at a time: before the close the disk
// holds the text from its start but for less than a block, and after the
// close (or when the file is dropped unclosed) the whole text, converted
// piece by piece, however the pieces fall across the blocks.
TEST_F(EngineFilesTest, GatheredFilesHoldEveryPieceAcrossBlocks) {
    std::wstring line = L"Caf\u00e9 \u20ac";
    for (int i = 0; i < 40; ++i)
        line += static_cast<wchar_t>(L'a' + i % 26);
    line += L"\r\n";
    const std::wstring large(EngineTextFile::BlockBytes + 123, L'\u00fc');
    std::wstring all;
    const std::string path = scratch.File("gathered.txt");
    {
        EngineTextFile file;
        ASSERT_EQ(file.Create(vq, path.c_str(), TextUtf8, FILE_SHARE_READ), 0);
        EXPECT_TRUE(file.IsOpen());
        for (int i = 0; i < 3000; ++i) {
            const std::wstring& piece = i == 1500 ? large : line;
            ASSERT_EQ(file.Write(vq, "gathered.txt", TextUtf16, TextUtf8, piece.c_str(),
                                 static_cast<int>(piece.size())),
                      0);
            all += piece;
        }
        const std::string expected = "\xEF\xBB\xBF" + Utf8(all);
        ASSERT_GT(expected.size(), 3 * EngineTextFile::BlockBytes);
        const std::string before = FileBytes(path);
        EXPECT_LT(before.size(), expected.size());
        EXPECT_GT(before.size() + EngineTextFile::BlockBytes, expected.size());
        EXPECT_EQ(before, expected.substr(0, before.size()));
        EXPECT_EQ(file.Close(vq, "gathered.txt"), 0);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(FileBytes(path) == expected);
    }
    {
        EngineTextFile dropped;
        ASSERT_EQ(dropped.Create(vq, path.c_str(), TextUtf16, 0), 0);
        dropped.Write(vq, "gathered.txt", TextAnsi, TextUtf16, "left open", -1);
    }
    EXPECT_EQ(FileBytes(path), "\xFF\xFE" + WideBytes(L"left open"));
}

// A failed block write is reported as a failed piece is, once for the
// block: a batch run logs the message and the file name and drops the
// block; Retry writes it again.
TEST_F(EngineFilesTest, GatheredWriteFailuresAreReportedWhenTheBlockIsWritten) {
    OpenLog(RunModeBatch);
    const std::string path = scratch.File("full.txt");
    EngineTextFile file;
    ASSERT_EQ(file.Create(vq, path.c_str(), TextAnsi, 0), 0);
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(file.Write(vq, path.c_str(), TextAnsi, TextAnsi, "line\r\n", -1), 0);
    EXPECT_EQ(file.Close(vq, path.c_str()), -1);
    EXPECT_EQ(FileBytes(path), "");
    const std::string log = CloseLog();
    const std::string write = ">>Unable to write to the following file for the reason given.  "
                              "Please retry when ready.\r\n";
    EXPECT_TRUE(Contains(log, write + ">>" + path + "\r\n>>TAVIR VQ 64 25.1 File Error 0113\r\n"))
        << log;
    EXPECT_EQ(log.find(write), log.rfind(write)) << log;
    EXPECT_TRUE(BoxesShown().empty());

    vq->runMode = RunModeInteractive;
    ASSERT_EQ(file.Create(vq, path.c_str(), TextAnsi, 0), 0);
    file.Write(vq, path.c_str(), TextAnsi, TextAnsi, "kept", -1);
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    BoxReplyPush("4"); // Retry
    EXPECT_EQ(file.Close(vq, path.c_str()), 0);
    EXPECT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(FileBytes(path), "kept");
}
