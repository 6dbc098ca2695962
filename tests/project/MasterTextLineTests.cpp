// The line readers and writers over their sources: the MFT buffer with its
// continuation lines, memory blocks, the clipboard text, and statements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "project/ProjectFixture.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "project/ClipText.h"
#include "project/EntryDirectory.h"
#include "project/FilterEntries.h"
#include "project/MasterLines.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"
#include "support/TestSupport.h"

namespace {
// Copies the text without a terminator into a block that is extra bytes larger than the text. The
// caller owns the block and frees it.
HGLOBAL MemoryText(const std::string& text, size_t extra = 1) {
    HGLOBAL block = BlockAllocate(text.size() + extra);
    BlockLock<char> data(block);
    std::memcpy(data.Get(), text.data(), text.size());
    return block;
}

// Collects lines until EntryLineIn returns something other than 0. The position is carried from
// call to call, and capacity is the size of the line buffer with its terminator, so a small one
// shows how long lines are cut.
std::vector<std::string> AllLines(int source, HGLOBAL block, int capacity = 200) {
    std::vector<std::string> lines;
    int position = 0;
    std::vector<char> buffer(static_cast<size_t>(capacity));
    while (EntryLineIn(nullptr, source, block, &position, buffer.data(), capacity) == 0)
        lines.push_back(buffer.data());
    return lines;
}

class LineTest : public testing::Test {
  protected:
    void SetUp() override { ProjectStart(); }
    // The clipboard buffers are kept outside the test object, so they are released here or the
    // next test would find them.
    void TearDown() override { ClipBuffersFree(); }
};

TEST_F(LineTest, ContinuationLinesJoinOnlyInTheMasterText) {
    const std::string text =
        "Q [A] First part\r\n2nd part\r\nQ B\r\nZ\r\nZebra crossing\r\nQ Ex\r\nT S\r\n\r\n\r\n";
    MftPut(text);
    // A line that does not begin with a single letter and a blank, or consist of one letter, is
    // joined to the line above with a blank between. So "2nd part" and "Zebra crossing" are
    // joined, while "Q Ex" and the bare "Z" stand alone. The blank lines at the end give no lines.
    EXPECT_EQ(AllLines(LineMft, nullptr),
              (std::vector<std::string>{"Q [A] First part 2nd part", "Q B", "Z Zebra crossing",
                                        "Q Ex", "T S"}));
    HGLOBAL block = MemoryText(text);
    EXPECT_EQ(AllLines(LineMemory, block),
              (std::vector<std::string>{"Q [A] First part", "2nd part", "Q B", "Z",
                                        "Zebra crossing", "Q Ex", "T S"}));
    BlockFree(&block, "test");
}

// Lines ended by a bare line feed split where CR LF lines do: a one-letter
// statement (an empty response, the end line) stays a statement of its own.
TEST_F(LineTest, OneLetterStatementsEndedByALineFeedAreNotContinuations) {
    MftPut("Q [A] Text\nR\nR Yes\n2nd part\nZ\nQ E\n\n\n");
    EXPECT_EQ(AllLines(LineMft, nullptr),
              (std::vector<std::string>{"Q [A] Text", "R", "R Yes 2nd part", "Z", "Q E"}));
}

TEST_F(LineTest, LongLinesAreCutAndTheirEndIsPassed) {
    const std::string text = "R " + std::string(300, 'x') + "\r\nR next\r\n";
    MftPut(text);
    // A capacity of 11 leaves room for 10 characters and the terminator: "R " and 8 of the 300 x.
    // The other 292 are passed over, so the next read starts at "R next" and not in the middle of
    // the long line.
    EXPECT_EQ(AllLines(LineMft, nullptr, 11), (std::vector<std::string>{"R xxxxxxxx", "R next"}));
}

TEST_F(LineTest, NoContinuationIsLookedForNearTheEnd) {
    // Fewer than five bytes left after the line: the short tail is a line
    // of its own.
    MftPut("T S\r\nab\r");
    // The tail is three bytes, "ab" and a CR, which also shows that a CR without a line feed ends
    // a line.
    EXPECT_EQ(AllLines(LineMft, nullptr), (std::vector<std::string>{"T S", "ab"}));
}

TEST_F(LineTest, AnUnterminatedLastLineIsLost) {
    HGLOBAL block = MemoryText("A one\r\nB two");
    EXPECT_EQ(AllLines(LineMemory, block), (std::vector<std::string>{"A one"}));
    BlockFree(&block, "test");
    // The length 12 is the text alone, 5 + 2 + 5, so nothing ends the second line.
    ClipInSet("A one\r\nB two", 12);
    EXPECT_EQ(AllLines(LineClipIn, nullptr), (std::vector<std::string>{"A one"}));
}

TEST_F(LineTest, ClipboardTextEndingInACarriageReturnStaysInBounds) {
    // The clipboard block has no terminator of its own: the byte after the
    // last CR is beyond the text.
    ClipInSet("A one\r\nB two\r", 13);
    int position = 0;
    char line[50];
    EXPECT_EQ(EntryLineIn(nullptr, LineClipIn, nullptr, &position, line, sizeof line), 0);
    EXPECT_EQ(EntryLineIn(nullptr, LineClipIn, nullptr, &position, line, sizeof line), 0);
    EXPECT_STREQ(line, "B two");
    // The first line takes 7 bytes and the second 6 with its CR, which gives 13. Stepping over a
    // line feed that is not there would give 14, beyond the text.
    EXPECT_EQ(position, 13);
    EXPECT_EQ(EntryLineIn(nullptr, LineClipIn, nullptr, &position, line, sizeof line), -1);
    // A read that fails at the end leaves the position where it was.
    EXPECT_EQ(position, 13);
}

TEST_F(LineTest, MemoryBlocksGrowTwoThousandBytesBeyondTheLine) {
    HGLOBAL block = BlockAllocate(10);
    int position = 0;
    // The block goes in by address because growing it may change the handle. Eight characters and
    // CR LF fill the 10 bytes exactly, so no growth is needed and no room is kept for a
    // terminator.
    ASSERT_EQ(EntryLineOut(nullptr, LineMemory, &block, &position, "12345678"), 0);
    EXPECT_EQ(position, 10);
    EXPECT_EQ(BlockSize(block), 10u);
    ASSERT_EQ(EntryLineOut(nullptr, LineMemory, &block, &position, "x"), 0);
    // The second line needs 10 + 1 + 2 = 13 bytes, and the block grows to that size plus 2000.
    EXPECT_EQ(BlockSize(block), 13u + 2000u);
    BlockFree(&block, "test");
}

TEST_F(LineTest, TheMasterTextGrowsInWholeKilobytes) {
    ASSERT_EQ(MFTAllocate(1023), 0);
    EXPECT_EQ(MFTBufferSize(), 1024);
    TheGlobal->MasterTextLength = 1020;
    // MFTOutText adds no line end: 1020 + 10 = 1030. That is more than 1024, so the buffer goes up
    // to the next whole kilobyte, 2048.
    ASSERT_EQ(MFTOutText("0123456789"), 0);
    EXPECT_EQ(MFTBufferSize(), 2048);
    EXPECT_EQ(TheGlobal->MasterTextLength, 1030);
    // A negative length is refused with an internal error before text is added.
    TheGlobal->MasterTextLength = -1;
    EXPECT_EQ(MFTOutText("x"), -1);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{MsgInternalError});
}

TEST_F(LineTest, LinesLongerThanAnyLineBufferAreWrittenWhole) {
    const std::string text = "K N [T] " + std::string(2100, 'k');
    // A null block is accepted for memory output: the first line allocates it, and the caller
    // frees it afterwards.
    HGLOBAL block = nullptr;
    int position = 0;
    ASSERT_EQ(EntryLineOut(nullptr, LineMemory, &block, &position, text.c_str()), 0);
    EXPECT_EQ(position, static_cast<int>(text.size()) + 2);
    BlockFree(&block, "test");
}

TEST_F(LineTest, UnknownSourcesAndDestinationsAreRefused) {
    char line[10];
    int position = 0;
    // 5 is no known source and 92 no known destination. Both calls return -1 and show an internal
    // error, which is why two numbers are expected.
    EXPECT_EQ(EntryLineIn(nullptr, 5, nullptr, &position, line, sizeof line), -1);
    HGLOBAL block = nullptr;
    EXPECT_EQ(EntryLineOut(nullptr, 92, &block, &position, "x"), -1);
    EXPECT_EQ(MessageNumbersShown(), (std::vector<unsigned>{MsgInternalError, MsgInternalError}));
}

TEST_F(LineTest, StatementsAreClassifiedByTheirTags) {
    MftPut("S P W 78\r\nK N [T] Title\r\nN consumed with it\r\nQ9 not a statement\r\nQ [A] text  "
           "\r\nZ \r\n");
    int position = 0;
    char text[100];
    // The return value is the statement's number and the buffer gets what follows the tag, so a
    // short tag such as S leaves "P W 78" while K N is removed whole.
    EXPECT_EQ(MFTStatementIn(&position, text, sizeof text), 2);
    EXPECT_STREQ(text, "P W 78");
    EXPECT_EQ(MFTStatementIn(&position, text, sizeof text), 302);
    EXPECT_STREQ(text, "[T] Title");
    // Neither the N line nor the Q9 line comes back as a statement of its own; the next result is
    // the Q line, with its trailing blanks removed.
    EXPECT_EQ(MFTStatementIn(&position, text, sizeof text), 4);
    EXPECT_STREQ(text, "[A] text");
    EXPECT_EQ(MFTStatementIn(&position, text, sizeof text), 99);
}

TEST_F(LineTest, BracketLinesSplitIntoNameAndText) {
    // Five bytes just hold NAME and its terminator, so the blanks inside the bracket must be
    // dropped for the name to fit.
    char field[5], rest[10];
    EXPECT_EQ(SplitBracketLine("Q [NAME  ] the text  ", field, sizeof field, rest, sizeof rest), 0);
    EXPECT_STREQ(field, "NAME");
    EXPECT_STREQ(rest, "the text");
    EXPECT_EQ(SplitBracketLine("Q [NAME", field, sizeof field, rest, sizeof rest), -1);
    // Without a closing bracket the call fails and clears the name left by the call before.
    EXPECT_STREQ(field, "");
}

TEST_F(LineTest, AnEntryTravelsThroughTheClipboard) {
    MasterLoad(FixtureText("full.kdf"));
    EntryHeader grid{};
    ASSERT_GE(EntryFindByName("G1", &grid), 0);
    EntryHeader loaded{};
    int position = grid.TextPosition;
    ASSERT_EQ(EntryReadIn(nullptr, LineMft, nullptr, &position, &loaded, &grid, 1), 0);
    int out = 0;
    ASSERT_EQ(EntryWriteTo(nullptr, &loaded, LineClipOut, nullptr, &out), 0);
    EntryStorageFree(nullptr, &loaded);

    // A lambda without captures can reach this string only if it is static. The access table is
    // static too, so its address stays good while it is installed.
    static std::string board;
    static const ClipboardAccess fake{[](HWND, std::string* text) {
                                          *text = board;
                                          return ClipRead::Taken;
                                      },
                                      [](HWND, const std::string& text) {
                                          board = text;
                                          return true;
                                      }};
    SetClipboardAccess(&fake);
    ASSERT_EQ(ClipFromMem(nullptr), 0);
    EXPECT_EQ(board.compare(0, 23, "G B [G1] Rate the fruit"), 0);
    // The result is the length of the text taken, without a terminator.
    ASSERT_EQ(ClipToMem(nullptr), static_cast<int>(board.size()));
    // The fake can go before the entry is read, because ClipToMem has already put the text into
    // the buffer that LineClipIn reads.
    SetClipboardAccess(nullptr);

    EntryHeader pasted{};
    int at = 0;
    // No expected header is passed, since a pasted entry has no directory entry to be compared
    // with.
    ASSERT_EQ(EntryReadIn(nullptr, LineClipIn, nullptr, &at, &pasted, nullptr, 1), 0);
    EXPECT_STREQ(pasted.Name, "G1");
    EXPECT_EQ(pasted.Responses, 4);
    EXPECT_EQ(pasted.GridElements, 5);
    EntryStorageFree(nullptr, &pasted);
    EXPECT_TRUE(BoxesShown().empty());
}

// A clipboard with no text gives nothing quietly; one whose text cannot be
// locked says so with message 102 and takes nothing either.
TEST_F(LineTest, AClipboardTextThatCannotBeLockedIsReported) {
    // Static so that the captureless lambda below can read it; the loop sets it before each call.
    static ClipRead outcome;
    static const ClipboardAccess fake{[](HWND, std::string* text) {
                                          if (outcome == ClipRead::Taken)
                                              *text = "Q B\r\nQ [X] x\r\n";
                                          return outcome;
                                      },
                                      [](HWND, const std::string&) { return true; }};
    SetClipboardAccess(&fake);
    const struct {
        ClipRead Read;
        int Length;
        std::vector<unsigned> Shown;
    } cases[] = {{ClipRead::Nothing, 0, {}},
                 {ClipRead::NotLocked, 0, {MsgOutOfMemory}},
                 {ClipRead::Taken, 14, {}}};
    for (const auto& c : cases) {
        // Clears the boxes of the case before, so that each case is compared with its own
        // messages.
        BoxesReset();
        outcome = c.Read;
        EXPECT_EQ(ClipToMem(nullptr), c.Length);
        EXPECT_EQ(MessageNumbersShown(), c.Shown);
        if (!c.Shown.empty()) {
            EXPECT_EQ(MessagesShown()[0].Inserted, "ClipToMem");
        }
    }
    SetClipboardAccess(nullptr);
}
} // namespace

namespace {
TEST_F(LineTest, SkippingFindsTheFirstLineOfAFamily) {
    const std::string text =
        "C Q [A] x\r\nK B B\r\nQ B\r\nQ [Q] text\r\nR one\r\nP R E [B] Set end\r\n";
    struct Case {
        int Family;
        int Position; // -1 when no line of the family follows
    } cases[] = {{1, 18}, {2, 11}, {3, 35}, {4, 23}};
    // The position is left at the start of the line found, not behind it. The lines start at 0,
    // 11, 18, 23 and 35, so family 2 stops at K B B and family 4 passes the bare Q B for the Q
    // line with a bracket.
    HGLOBAL block = BlockAllocate(text.size() + 1);
    {
        BlockLock<char> data(block);
        std::memcpy(data.Get(), text.data(), text.size());
    }
    for (const Case& c : cases) {
        int position = 0;
        EXPECT_EQ(EntryTextSkipTo(nullptr, block, &position, c.Family), 0) << c.Family;
        EXPECT_EQ(position, c.Position) << c.Family;
    }
    // 36 lies inside the R line. The search runs forward, so the K line back at 11 is not found.
    int position = 36;
    EXPECT_EQ(EntryTextSkipTo(nullptr, block, &position, 2), -1);
    BlockFree(&block, "test");
    HGLOBAL out = nullptr;
    int at = 0;
    EXPECT_EQ(WriteOutElementLine(nullptr, "Apples", LineMemory, &out, &at), 0);
    // Ten bytes are the six letters, CR LF, and two for the tag in front.
    EXPECT_EQ(at, 10);
    BlockFree(&out, "test");
}
// Paths are written relative to the project folder (C:\Proj) and read back
// against it; a path on the project's drive keeps that drive on the way back.
TEST_F(LineTest, PathsTravelRelativeToTheProjectFolder) {
    struct Case {
        const char* Path;
        const char* Written;
    } cases[] = {
        {"C:\\Proj\\data.asc", "data.asc"},
        {"c:\\proj\\Sub\\data.asc", "Sub\\data.asc"},
        {"C:\\Other\\data.asc", "\\Other\\data.asc"},
        {"D:\\Data\\x.asc", "D:\\Data\\x.asc"},
        {"\\\\server\\share\\x.asc", "\\\\server\\share\\x.asc"},
    };
    for (const Case& c : cases) {
        const std::string written = PathRelativeToProject(c.Path);
        EXPECT_EQ(written, c.Written) << c.Path;
        // Case is ignored because the way back takes the folder's own spelling: c:\proj\Sub
        // returns as C:\Proj\Sub.
        EXPECT_EQ(lstrcmpiA(PathAbsoluteInProject(written.c_str()).c_str(), c.Path), 0) << c.Path;
    }
    // An empty path stays empty and does not become the project folder.
    EXPECT_EQ(PathAbsoluteInProject(""), "");
}
} // namespace
