// Executable statements compiled from script text in a DATA stage: the
// words each emits, and a faulty statement reported once while the ones
// after it compile as without it.
#include <gtest/gtest.h>

#include "vq/compiler/OperandFixture.h"

namespace {
class ExecutableTest : public ExpressionTest {
  protected:
    // The first keyword is read before CompileExecutable takes over and runs on through the
    // statements. The scripts here all end in FINISH, and statement code 401 shows that the
    // compile got that far, even after a faulty statement.
    Words Compile(const std::string& script) {
        Start(script);
        ReadStatementKeyword();
        CompileExecutable();
        EXPECT_EQ(c->statementCode, 401) << script;
        return Emitted();
    }
};

TEST_F(ExecutableTest, StatementsEmitTheirInstructions) {
    const VarEntry k = Var("K");
    c->stage.writeBack = 19999; // as a DATA stage starts
    // WRITE MARK emits its number plus one and counts as 1 without a number, so its three forms
    // give 2, 2 and 1. In the ZERO list, $101-103 becomes start 101 and length 3.
    struct Case {
        const char* script;
        Words words;
    } cases[] = {
        {"STOP, GOBACK, CHECKPOINT, FINISH,", {OpStop, OpGoBack, OpEscapeTarget}},
        {"WRITE MARK, WRITE MARK(1), WRITE MARK(0), FINISH,",
         {OpCopyWriteback, 2, OpCopyWriteback, 2, OpCopyWriteback, 1}},
        {"WRITE BACK(3), WRITE, FINISH,", {OpWriteback, 4, 0, OpWriteIdf}},
        {"ZERO, ZERO $K.$101-103.$7, FINISH,",
         {OpClearRecord, OpZero, k.number, OpBlankPositions, 101, 0, 3, 0, OpBlankPositions, 7, 0,
          1, 0}},
    };
    for (const Case& x : cases)
        EXPECT_EQ(Compile(x.script), x.words) << x.script;
    // These fields outlast the separate Compile calls. The mark is still 2 although WRITE MARK(0)
    // emitted 1 last.
    EXPECT_EQ(c->stage.writeMark, 2);
    EXPECT_EQ(c->stage.writeBack, 4);
    EXPECT_EQ(c->stage.writeUsed, 1);
}

TEST_F(ExecutableTest, AFaultyStatementIsReportedOnceAndSkipped) {
    // A fault does not always leave the code empty: GOBACK 1 is reported after its instruction was
    // written, so OpGoBack stays.
    struct Case {
        const char* script;
        const char* message;
        Words words;
    } cases[] = {
        {"WRITE MARK(10000), STOP, FINISH,", ">>F 336", {OpStop}},
        {"WRITE MARK(3, STOP, FINISH,", ">>F 340", {OpStop}},
        {"ZERO $Q, STOP, FINISH,", ">>F 302", {OpStop}},
        {"GOBACK 1, STOP, FINISH,", ">>F 344", {OpGoBack, OpStop}},
    };
    for (const Case& x : cases) {
        const int before = PrintedWith(x.message);
        EXPECT_EQ(Compile(x.script), x.words) << x.script;
        EXPECT_EQ(PrintedWith(x.message), before + 1) << x.script;
    }
}
} // namespace
