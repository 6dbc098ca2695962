// Text sets read from quoted texts: the records they leave in the labels
// file (pieces, label-control blocks, header and end records) and the
// messages of faulty texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vq/compiler/CompilerFixture.h"
#include "vq/host/WorkFileStore.h"

namespace {
// Feeds quoted texts to the statement reader, has CompileTextSet compile them, and compares what
// was written to the labels file with the expected records. Each test marks the wanted kind in
// textKinds, reads one character so that the reader stands on the text, and notes ilfPosition
// before compiling. RecordsFrom then walks the file from that position to the new ilfPosition and
// turns each record into a short string. The compile record c is shared between the reader, the
// compiler and the checks, so its state has to be set before every compile.
class TextSetTest : public CompilerTest {
  protected:
    // The records written from the position on, one string each: "%H",
    // "%E", "2:text" for a piece of kind 2, "<> <G 200" for a control block.
    std::vector<std::string> RecordsFrom(int position) {
        std::vector<std::string> records;
        int next = 0;
        while (position < c->ilfPosition) {
            char kind[2];
            flgets(TheGlobal, UnitLabels, position, kind, 2, &next);
            position = next;
            // Header and end records are two characters with no count after them. They must be
            // taken before the count is read, or the walk would swallow the start of the next
            // record.
            if (kind[0] == '%') {
                const char head[3] = {'%', kind[1], '\0'};
                records.push_back(head);
                continue;
            }
            int16_t n = 0;
            flgetw(TheGlobal, UnitLabels, position, &n, &next);
            position = next;
            // The count means 16-bit words in a control block but bytes in a text piece, so the
            // two are read differently.
            if (kind[0] == '<' && kind[1] == '>') {
                std::string block = "<>";
                for (int i = 0; i < n; ++i) {
                    int16_t w = 0;
                    flgetw(TheGlobal, UnitLabels, position, &w, &next);
                    position = next;
                    const unsigned char lo = static_cast<unsigned char>(w & 0xFF);
                    const unsigned char hi = static_cast<unsigned char>((w >> 8) & 0xFF);
                    // A word is shown as two characters, low byte first, when it looks like a
                    // control code such as "<G", and otherwise as a number: 200 has a zero high
                    // byte and prints as " 200". A number whose bytes happened to match one of
                    // these patterns would print as letters.
                    const bool code = (lo == '<' && hi >= 'A' && hi <= 'Z') ||
                                      (lo >= 'A' && lo <= 'Z' && hi == '=') ||
                                      (lo == '2' && hi == 'G');
                    char word[16];
                    if (code)
                        std::snprintf(word, sizeof word, " %c%c", lo, hi);
                    else
                        std::snprintf(word, sizeof word, " %d", w);
                    block += word;
                }
                records.push_back(block);
                continue;
            }
            std::string text(static_cast<size_t>(n), '\0');
            if (n > 0)
                flgets(TheGlobal, UnitLabels, position, text.data(), n, &next);
            // Pieces are padded to an even length. "Yes" has a count of 3 but takes 4 bytes;
            // without the padding step every later record would be read one byte off.
            position += n + (n % 2);
            char head[3] = {kind[0], ':', '\0'};
            records.push_back(head + text);
        }
        return records;
    }
};

// The kind indexes both textKinds and textPositions, and the records are in the form RecordsFrom
// returns.
struct TextCase {
    const char* what;
    int kind;
    std::string text; // the quoted text and what follows it
    std::vector<std::string> records;
    const char* message; // listed once, or nullptr
};

TEST_F(TextSetTest, TextsBecomePiecesControlsAndRecords) {
    // 300 characters with a single blank, so there is one place to break. The blank is dropped,
    // leaving pieces of 140 and 159; the first has kind 1 because its line is continued.
    const std::string longTitle = std::string(140, 'a') + " " + std::string(159, 'b');
    const TextCase cases[] = {
        {"items of a V text, a doubled quote standing for itself",
         TextV,
         "'Yes;No;Don''t know',",
         {"%H", "2:Yes", "2:No", "2:Don't know", "%E"},
         nullptr},
        {"a header, then items",
         TextH,
         "'Age\\Young;Old',",
         {"%H", "3:Age", "2:Young", "2:Old", "%E"},
         nullptr},
        {"a title with an item delimiter keeps the text",
         TextVT,
         "'Total;x',",
         {"%H", "3:Total;x", "%E"},
         ">>F 423 Item, header and over-header delimiters only allowed in V,H text"},
        {"blanks, a repeated text and a literal <",
         TextVT,
         "'<5>ABC<(-)10><<',",
         {"%H", "3:     ABC----------<<", "%E"},
         nullptr},
        {"a ranking control in front of its item",
         TextV,
         "'<G3E>First;Second',",
         {"%H", "<> <G 200", "2:First", "2:Second", "%E"},
         nullptr},
        {"two controls in letter order",
         TextV,
         "'<I7><A>x',",
         {"%H", "<> <A <I 7", "2:x", "%E"},
         nullptr},
        {"a line delimiter inside an item",
         TextV,
         "'one*two;three',",
         {"%H", "1:one", "2:two", "2:three", "%E"},
         nullptr},
        {"a long title breaks at a blank after its middle",
         TextVT,
         "'" + longTitle + "',",
         {"%H", "1:" + std::string(140, 'a'), "3:" + std::string(159, 'b'), "%E"},
         ">>W 547 Text string too long - new line added"},
        {"a control a title does not use",
         TextVT,
         "'<A>x',",
         {"%H", "3:x", "%E"},
         ">>W 427 Label control ignored"},
        {"an unknown control",
         TextV,
         "'<N>x',",
         {"%H", "2:x", "%E"},
         ">>F 419 Unrecognised label control"},
        {"a faulty ranking control",
         TextV,
         "'<G9E>x',",
         {"%H", "2:x", "%E"},
         ">>F 426 Faulty ranking control"},
        {"a control given twice",
         TextV,
         "'<I1><I2>x',",
         {"%H", "<> <I 1", "2:x", "%E"},
         ">>F 430 Label control already set in text item"},
        {"a number form without its >",
         TextVT,
         "'a<3x',",
         {"%H", "3:a", "%E"},
         ">>F 492 Expected '>' not found"},
        {"a prompt drops the backquote, a title keeps it",
         TextPrompt,
         "'a`;b',",
         {"%H", "3:a;b", "%E"},
         nullptr},
        {"a COUNT text may not break lines",
         TextCount,
         "'a*b',",
         {"%H", "3:ab", "%E"},
         ">>F 425 Newline delimiter not allowed with COUNT and %TEX"},
    };
    for (const TextCase& t : cases) {
        SCOPED_TRACE(t.what);
        FeedLines({t.text});
        std::memset(c->textKinds, 0, sizeof c->textKinds);
        c->textKinds[t.kind] = 1;
        c->setStarted = 0;
        ReadStatementChar(ReadNonBlank);
        const int start = c->ilfPosition;
        // Faulty texts also return 0 here: the offending part is dropped and the set is still
        // written through to its end record.
        EXPECT_EQ(CompileTextSet(), 0);
        EXPECT_EQ(c->textPositions[t.kind], start);
        EXPECT_EQ(RecordsFrom(start), t.records);
        EXPECT_EQ(c->currentChar, ','); // the reader stands after the text
        // With a message expected, only that message is counted; without one, no error or warning
        // may have been raised.
        if (t.message != nullptr)
            EXPECT_EQ(PrintedWith(t.message), 1);
        else
            EXPECT_EQ(c->errorCount + c->warningCount, 0);
        // Each case gets a fresh fixture, so positions and error counts do not carry over. The
        // last SetUp is paired with the TearDown that the framework runs after the test.
        TearDown();
        SetUp();
    }
}

// A UTF-8 title without a blank is cut where its line is full, but never
// inside a character: the character that would not fit begins the next line.
TEST_F(TextSetTest, AFullUtf8LineIsCutBetweenCharacters) {
    TheEngine()->unicodeText = 1;
    // The two-byte character takes bytes 1024 and 1025 of the text. The first piece must end after
    // 1023 bytes, and both bytes go to the next one.
    const std::string before(1023, 'a');
    // The literal is split before the b because b is a hex digit and would otherwise be read as
    // part of the \xA9 escape.
    FeedLines({"'" + before + "\xC3\xA9" "b',"});
    std::memset(c->textKinds, 0, sizeof c->textKinds);
    c->textKinds[TextVT] = 1;
    c->setStarted = 0;
    std::memset(c->textLine, 0, sizeof c->textLine);
    ReadStatementChar(ReadNonBlank);
    const int start = c->ilfPosition;
    EXPECT_EQ(CompileTextSet(), 0);
    EXPECT_EQ(RecordsFrom(start),
              (std::vector<std::string>{"%H", "1:" + before, "3:\xC3\xA9" "b", "%E"}));
    // The flag belongs to the engine, not to the compile record. The EXPECT checks do not leave
    // the test on failure, so this reset is still reached.
    TheEngine()->unicodeText = 0;
}

TEST_F(TextSetTest, AnEmptyTextIsAPendingErrorAndWritesNothing) {
    FeedLines({"'' ,"});
    c->textKinds[TextV] = 1;
    ReadStatementChar(ReadNonBlank);
    const int start = c->ilfPosition;
    EXPECT_EQ(CompileTextSet(), -1);
    EXPECT_EQ(c->pendingError, 38);
    // Not even the header record may be written for an empty text.
    EXPECT_EQ(c->ilfPosition, start);
}

TEST_F(TextSetTest, ItemsAreCountedUnlessTheyAreNoCodeLabels) {
    FeedLines({"'a;<E>b;c',"});
    c->textKinds[TextV] = 1;
    ReadStatementChar(ReadNonBlank);
    EXPECT_EQ(CompileTextSet(), 0);
    // Three items are given, but the one marked <E> is left out of the count.
    EXPECT_EQ(c->setItems, 2);
}
} // namespace
