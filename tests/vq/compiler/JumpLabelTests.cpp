// Jump labels: block-label distances counted from the operand word, user
// labels' 32-bit destinations, spilling beyond the in-memory labels, and
// jumps that cannot be fixed up.
#include <cstring>

#include "vq/compiler/CompilerFixture.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/WorkFileStore.h"

namespace {
void Name8(char* out, const char* name) {
    std::memset(out, ' ', 8);
    std::memcpy(out, name, strnlen(name, 8));
}
} // namespace

TEST_F(CompilerTest, ALabelRightAfterItsJumpHasTheDistanceOne) {
    struct Case {
        int wordsBetween;
        int16_t distance;
    } cases[] = {{0, 1}, {5, 6}, {31999, 32000}};
    for (const Case& k : cases) {
        ResetJumpLabels();
        const int jumpAt = c->codeWords;
        rtposi(OpBranchCondition, 1, 6);
        for (int i = 0; i < k.wordsBetween; ++i)
            EmitOp(OpNop);
        rtposi(OpBranchCondition, 0, 6);
        FixBlockLabelJumps();
        const std::vector<int16_t> words = CodeWords();
        EXPECT_EQ(words[jumpAt - 1], OpBranchCondition);
        // Opcode at p lands on p + 1 + d.
        EXPECT_EQ(words[jumpAt], k.distance) << k.wordsBetween;
    }
    EXPECT_EQ(c->errorCount, 0);
}

TEST_F(CompilerTest, BlockJumpsThatCannotBeFixedAreReported) {
    // Too far: 32,001 words from the operand.
    rtposi(OpBranchCondition, 1, 5);
    for (int i = 0; i < 32000; ++i)
        EmitOp(OpNop);
    rtposi(OpBranchCondition, 0, 5);
    // Never placed.
    rtposi(OpBranchCondition, 1, 6);
    FixBlockLabelJumps();
    EXPECT_EQ(PrintedWith("       2: Jump origin jump too far"), 1);
    EXPECT_EQ(PrintedWith(">>F 396 IF/UL/FILTER block too big (jump too far)"), 1);
    // The stage has errors already, so the unset destination is not listed.
    EXPECT_EQ(PrintedWith("Jump origin unset destination"), 0);

    // A label placed twice is pending error 24.
    rtposi(OpBranchCondition, 1, 4);
    rtposi(OpBranchCondition, 0, 4);
    c->namedSlot[4] = c->destinationCount;
    rtposi(OpBranchCondition, 0, 4);
    EXPECT_EQ(c->pendingError, 24);
}

TEST_F(CompilerTest, UserLabelJumpsCarryTheDestinationPosition) {
    char name[8];
    Name8(name, "END");
    int n = 1, value = 0;
    RTPOSD(2, &n, &value, name); // label 1, not yet placed
    c->labelCount = 1;
    EmitOp(OpJump, 0, 0);
    c->userOriginCount = 1;
    int h = 2, label = 1;
    RTPOSD(4, &h, &label, nullptr);
    EmitOp(OpNop);
    EmitOp(OpNop);
    n = 1;
    value = c->codeWords; // placed at position 6
    RTPOSD(2, &n, &value, name);
    int found = 0, destination = 0;
    RTPOSD(1, &found, &destination, name);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(destination, 6);
    FixUserLabelJumps();
    const std::vector<int16_t> words = CodeWords();
    EXPECT_EQ(words[1], 6);
    EXPECT_EQ(words[2], 0);

    // A jump to a label never placed.
    Name8(name, "NOWHERE");
    n = 2;
    value = 0;
    RTPOSD(2, &n, &value, name);
    c->labelCount = 2;
    c->userOriginCount = 2;
    h = 7;
    label = 2;
    RTPOSD(4, &h, &label, nullptr);
    FixUserLabelJumps();
    EXPECT_EQ(PrintedWith("       7: Jump to NOWHERE"), 1);
    EXPECT_EQ(PrintedWith(">>F 325 Label destination not found"), 1);
}

TEST_F(CompilerTest, OriginsBeyondAThousandGoToTheSpillUnit) {
    c->scriptLineCount = 12;
    for (int k = 1; k <= 1001; ++k) {
        c->userOriginCount = k;
        int h = 100 + k, label = 3;
        RTPOSD(4, &h, &label, nullptr);
    }
    EXPECT_EQ(PrintedWith("Disk file being used for labels"), 1);
    // Record 1 of unit 47 holds origin 1,001: its label at offset 12.
    int32_t stored = 0;
    int next = 0;
    flgeti(TheGlobal, UnitLabelSpill, 13, &stored, &next);
    EXPECT_EQ(stored, 3);
    int h = 1001, label = 0;
    RTPOSD(3, &h, &label, nullptr);
    EXPECT_EQ(h, 1101);
    EXPECT_EQ(label, 3);
    EXPECT_EQ(c->originLine, 11);

    // Released even after a stopped run: no block and no unit stays.
    vq->abortFlag = AbortByUser;
    int n = 0, value = 0;
    RTPOSD(-1, &n, &value, nullptr);
    EXPECT_EQ(c->labelNames, nullptr);
    EXPECT_EQ(c->labelSpillOpen, 0);
}
