// The statement reader over lines handed to it directly: the window of the
// statement buffer, comments, keywords and their codes, and the faulty
// statement skipped to its comma with its message listed once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/compiler/CompilerFixture.h"
#include "vq/host/EngineState.h"

namespace {
// Drives the reader one call at a time over lines held in memory. Stream checks the raw
// characters, while Codes checks how statements are recognised and how faulty ones are passed
// over.
class ReaderTest : public CompilerTest {
  protected:
    void Feed(const std::vector<std::string>& lines) {
        FeedLines(lines);
        // Set after FeedLines, so the listing is on whatever that call leaves in the flag.
        c->run.noListing = 0;
    }

    // Every character the reader delivers with type 0, up to the end.
    std::string Stream() {
        std::string text;
        // The character read when readerState turns 4 marks the end and is not part of the text,
        // so the state is tested between the read and the append.
        for (ReadStatementChar(ReadNext); c->readerState != 4; ReadStatementChar(ReadNext)) {
            // The position counts from 1 and stays inside the filled part of the buffer, which is
            // at most one character short of its full size.
            EXPECT_LE(c->statementLength, StatementBufferSize - 1);
            EXPECT_GE(c->position, 1);
            EXPECT_LE(c->position, c->statementLength);
            text += static_cast<char>(c->currentChar);
        }
        return text;
    }

    // The statement codes of the script, up to FINISH.
    std::vector<int> Codes() {
        std::vector<int> codes;
        ReadStatementChar(ReadNonBlank);
        for (;;) {
            ReadStatementKeyword();
            codes.push_back(c->statementCode);
            // Tested after the push, so the closing 401 is part of the result. The abort flag ends
            // the loop for a script that has no FINISH.
            if (c->statementCode == 401 || vq->abortFlag != AbortNone)
                return codes;
            // Each statement's text runs to its comma.
            while (c->currentChar != ',' && c->readerState != 4)
                ReadStatementChar(ReadNonBlank);
            // Steps over the comma to the first letter of the next keyword, where
            // ReadStatementKeyword has to start.
            ReadStatementChar(ReadNonBlank);
        }
    }
};

TEST_F(ReaderTest, LinesJoinWithOneBlankAndCommentsAndEmptyLinesDrop) {
    Feed({"  A=1,  ! a comment", "", "\tB=`!2,", "   ! only a comment", "C"});
    // Three blanks follow the first comma: two stood before the comment and one joins the lines,
    // while the empty line adds none. The comment-only line still adds its joining blank, hence
    // two before C. A ! after a backquote is text.
    EXPECT_EQ(Stream(), "A=1,   B=`!2,  C ");
    EXPECT_EQ(c->scriptLineCount, 5); // every line counts, empty ones too
}

TEST_F(ReaderTest, LongLinesStreamThroughTheBufferWithoutOverrunningIt) {
    // Lines of every length up to the 3,000-character limit, and one over it.
    std::vector<std::string> lines;
    std::string expected;
    // The differing first and last letters show up a character lost or doubled at a line's edge. A
    // length of 1 leaves just z, and 3001 loses its z to the cut.
    for (int n : {3000, 2999, 1, 3000, 40, 2500, 3000, 3000, 17, 3000, 3001}) {
        std::string line(static_cast<size_t>(n), 'x');
        line[0] = 'a';
        line.back() = 'z';
        lines.push_back(line);
        expected += line.substr(0, 3000) + " ";
    }
    Feed(lines);
    const std::string stream = Stream();
    EXPECT_EQ(stream.size(), expected.size());
    // Compared as a truth value, so a failure does not print two strings of over 23,000
    // characters.
    EXPECT_TRUE(stream == expected);
    EXPECT_EQ(PrintedWith(">>F 428 Too much text"), 1); // the line past 3,000 is cut
}

TEST_F(ReaderTest, KeywordsMatchAsPrefixesWithBlanksSkipped) {
    // ELSE gives 108 alone but 110 when UNLESS follows its comma, so the reader has to look beyond
    // the comma before it settles the code.
    const struct {
        const char* statement;
        int code;
    } cases[] = {
        {"ELSE , UNLESS X", 110},
        {"ELSE,UL X", 110},
        {"ELSE", 108},
        {"ACCEPTED", 1},
        {"AXE", 1},
        {"tabulate #t", 21},
        {"+T #t", 25},
        {"GLOBALVT='x'", 255},
        {"GLOBALV='x'", 256},
        {"SH", 503},
        {"S", 502},
        {"FINISH DATA", 401},
        {"end if", 111},
        {"ORD X", 107},
        {"ORDER VX", -5},
        {"P T", 301},
        {"RECORDLENGTH 5", -9},
        {"CARDCHARACTERSBINARY 5", -9},
        {"WSHEET", 410},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.statement);
        Feed({std::string(k.statement) + ","});
        ReadStatementChar(ReadNonBlank);
        ReadStatementKeyword();
        EXPECT_EQ(c->statementCode, k.code);
        // Gives each case a fresh compiler state; the last SetUp is matched by the framework's own
        // TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(ReaderTest, UnknownStatementIsReportedOnceAndSkippedToItsComma) {
    Feed({"QQQ 1 2, ACCEPT,", "FINISH,"});
    // The faulty statement yields no code: the first keyword call skips it and returns with
    // ACCEPT.
    EXPECT_EQ(Codes(), (std::vector<int>{1, 401}));
    EXPECT_EQ(PrintedWith(">>F 343 Unrecognised statement"), 1);
    EXPECT_EQ(PrintedWith(">>  Last few chars parsed were {Q}"), 1);
    EXPECT_EQ(c->errorCount, 1);
}

TEST_F(ReaderTest, PrintStageAllowsOnlyTextsAndPrintTable) {
    c->stageKind = 4;
    Feed({"LIST X, V='a', PRINTTABLE #T, FINISH,"});
    // LIST is refused and leaves no code, so the first one comes from the V= text.
    EXPECT_EQ(Codes(), (std::vector<int>{206, 301, 401}));
    EXPECT_EQ(PrintedWith(">>F 347 Statement type not allowed in this stage"), 1);
}

TEST_F(ReaderTest, ThenMustFollowAConditionAndEndInAComma) {
    // A stray THEN with its comma is dropped alone, leaving both ACCEPTs. Without the comma, the
    // skip runs to the next one and takes the second ACCEPT along.
    const struct {
        const char* script;
        std::vector<int> codes;
        const char* message;
    } cases[] = {
        {"ACCEPT, THEN, ACCEPT, FINISH,", {1, 1, 401}, ">>F 313 THEN found not following IF"},
        {"ACCEPT, THEN ACCEPT, FINISH,", {1, 401}, ">>F 344 Statement not terminated properly"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.script);
        Feed({k.script});
        EXPECT_EQ(Codes(), k.codes);
        EXPECT_EQ(PrintedWith(k.message), 1);
        TearDown();
        SetUp();
    }
}

TEST_F(ReaderTest, RunningOutOfScriptIsFinishNotFoundAndStopsTheRun) {
    Feed({"ACCEPT, ACC"});
    std::vector<int> codes = Codes();
    // The script holds no FINISH, so this 401 comes from the reader itself at the end of input.
    EXPECT_EQ(codes.back(), 401);
    EXPECT_EQ(PrintedWith(">>A 395 FINISH not found"), 1);
    EXPECT_NE(vq->abortFlag, AbortNone);
    EXPECT_EQ(c->currentLetter, EndOfInputLetter);
}
} // namespace
