// Run, engine and VQ messages: their log lines, captions and the fixed
// answers of batch and background runs.
#include <gtest/gtest.h>

#include <string>

#include "vq/host/EngineFixture.h"
#include "core/Messages.h"
#include "core/EngineCatalogues.h"
#include "vq/host/RunMessages.h"

namespace {
// Issues run, engine and system messages and compares their log lines, the boxes shown and the
// answers returned. The run mode decides whether a message becomes a box or a log line with a
// fixed answer. Replies for expected boxes are queued with BoxReplyPush before the call, and
// BoxesShown is examined after it.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
} // namespace

class RunMessagesTest : public EngineTest {};

TEST_F(RunMessagesTest, RunMessageLineTypeFollowsTheIcon) {
    OpenLog(RunModeBatch);
    // The same message is sent with two icons: the question icon gives a plain line with two
    // blanks, the warning icon an error line with >>. Without a box the answer is 0.
    EXPECT_EQ(RunMessage(nullptr, MsgOutOfMemory, MB_YESNO | MB_ICONQUESTION), 0);
    EXPECT_EQ(RunMessage(nullptr, MsgOutOfMemory, MB_OK | MB_ICONWARNING), 0);
    EXPECT_EQ(RunMessage(nullptr, 9998, MB_OK), 0);
    EXPECT_EQ(RunMessageText(nullptr, MsgFileOpenFailed, "C:\\x.txt", MB_ICONWARNING), 0);
    EXPECT_TRUE(BoxesShown().empty());
    const std::string log = CloseLog();
    const std::string line = "M00102 Out of memory (RAM) for requested task.";
    // The first line of the log has no CR LF before it but the three-byte UTF-8 mark, hence the
    // alternative of finding it at offset 3.
    EXPECT_TRUE(Contains(log, "\r\n  " + line) || log.find("  " + line) == 3) << log;
    EXPECT_TRUE(Contains(log, "\r\n>>" + line)) << log;
    EXPECT_TRUE(Contains(log, ">>M09998 !!!Message not found!!!\r\n")) << log;
    EXPECT_TRUE(Contains(log, ">>C:\\x.txt\r\n>>M00136 Unable to open the file shown above."))
        << log;
}

TEST_F(RunMessagesTest, InteractiveRunShowsTheBox) {
    BoxReplyPush("N");
    EXPECT_EQ(RunMessage(nullptr, MsgOutOfMemory, MB_YESNO | MB_ICONQUESTION), IDNO);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_TRUE(Contains(BoxesShown()[0].Text, "Out of memory (RAM)"));
}

TEST_F(RunMessagesTest, BatchAndBackgroundAnswers) {
    struct Case {
        int mode;
        int question; // answer of EngineQuestionBox
        int error;    // answer of EngineErrorBox
        size_t boxes; // boxes shown for the two
    };
    const Case cases[] = {
        {RunModeBatch, IDNO, 1, 0},
        {RunModeBatch2, IDNO, 1, 0},
        {RunModeBatchProgress, IDNO, 1, 0},
        {RunModeBackground, IDYES, 1, 1}, // the question goes to the host's funnel
        {RunModeInteractive, IDYES, IDOK, 2},
    };
    for (const Case& c : cases) {
        // The modes use up different numbers of the two replies. A background run shows one box
        // and leaves the second reply, which must not answer the first question of the next case.
        BoxesReset();
        vq->runMode = c.mode;
        BoxReplyPush("Y");
        BoxReplyPush("1");
        EXPECT_EQ(EngineQuestionBox(vq, 201, nullptr), c.question) << c.mode;
        EXPECT_EQ(EngineErrorBox(vq, VqUnableAllocateResourceCloseAll, "detail"), c.error)
            << c.mode;
        EXPECT_EQ(BoxesShown().size(), c.boxes) << c.mode;
    }
}

TEST_F(RunMessagesTest, CaptionsAndTexts) {
    OpenLog(RunModeBatch);
    // Number 0 leaves the caption without digits and gives the not-found text, whereas question
    // 201 is captioned with four digits, 0201.
    EngineErrorBox(vq, 0, nullptr);
    EngineQuestionBox(vq, 201, "not logged");
    // A system error is logged in another order: the text, then the file, and the caption with the
    // number last.
    EngineSystemErrorBox(vq, 123, "C:\\file.txt");
    // The length 16 counts the three trailing blanks, which the log line no longer has. This call
    // logs its text before the message, NoteEngineMessageText after it.
    LogEngineMessageText(TheGlobal, EmFileNotFound, "C:\\script.stp   ", 16);
    NoteEngineMessageText(nullptr, EmUnrecognisedFormatOption, "SETFMT", 6);
    const std::string log = CloseLog();
    EXPECT_TRUE(
        Contains(log, ">>TAVIR VQ 64 25.1 Error number\r\n>>!!! string 0000 not found !!!\r\n"))
        << log;
    EXPECT_TRUE(Contains(log, ">>TAVIR VQ 64 25.1 Question number 0201\r\n>>This option should"))
        << log;
    EXPECT_FALSE(Contains(log, "not logged"));
    EXPECT_TRUE(Contains(log, "\r\n>>Unable to open the following file.\r\n>>C:\\file.txt\r\n"
                              ">>TAVIR VQ 64 25.1 System error number 0123\r\n"))
        << log;
    EXPECT_TRUE(Contains(log, ">>C:\\script.stp\r\n>>F 059 File not found\r\n")) << log;
    EXPECT_TRUE(Contains(log, ">>F 065 Unrecognised format option\r\n>>SETFMT\r\n")) << log;
}

TEST_F(RunMessagesTest, ErrorBoxWithoutNumberShowsTheNotFoundText) {
    EngineErrorBox(vq, 0, "extra");
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "!!! string 0000 not found !!!\r\nextra");
    EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
}

TEST_F(RunMessagesTest, RunErrorBoxCancelStopsTheRun) {
    // 2 is the value of IDCANCEL.
    BoxReplyPush("2");
    RunErrorBox(nullptr, 1, "first", "second");
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "first\r\nsecond");
    EXPECT_EQ(vq->abortFlag, AbortByUser);
    BoxesReset();
    // A first argument of 0 means there is nothing to report, so no box appears.
    RunErrorBox(nullptr, 0, "first", "second");
    EXPECT_TRUE(BoxesShown().empty());
}

TEST(RunMessagesNoEngine, WorkWithoutEngineState) {
    // With the global records zeroed, the log calls return 0, while RunMessage still shows its box
    // and returns the reply.
    GlobalRecordsZero();
    BoxesReset();
    EXPECT_EQ(LogEngineMessage(TheGlobal, EmFileNotFound), 0);
    EXPECT_EQ(LogEngineMessageText(TheGlobal, EmFileNotFound, "x", 1), 0);
    BoxReplyPush("1");
    EXPECT_EQ(RunMessage(nullptr, MsgOutOfMemory, MB_OK), IDOK);
    EXPECT_EQ(BoxesShown().size(), 1u);
}
