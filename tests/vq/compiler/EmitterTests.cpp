// The instruction emitter: the words written for constants, instruction
// sizes, code blocks and changed options, and the object listing.
#include <cstring>

#include "vq/compiler/CompilerFixture.h"
#include "project/Setfmt.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/WorkFileStore.h"

namespace {
using Words = std::vector<int16_t>;

Words LongForm(int op, int64_t value) {
    Words w{static_cast<int16_t>(op), 0, 0, 0, 0};
    std::memcpy(&w[1], &value, 8);
    return w;
}
} // namespace

TEST_F(CompilerTest, ConstantsTakeTheShortFormWithin32700) {
    struct Case {
        void (*emit)(int64_t);
        int64_t value;
        Words words;
    } cases[] = {
        {EmitNumber6, 32700, {6, 32700}},
        {EmitNumber6, 32701, LongForm(196, 32701)},
        {EmitNumber7, -32700, {7, -32700}},
        {EmitNumber8, -32767, LongForm(198, -32767)},
        {EmitNumber83, 5000000000LL, LongForm(91, 5000000000LL)},
        {EmitNumber83, 0, {83, 0}},
    };
    for (const Case& k : cases) {
        const int from = c->icfPosition;
        k.emit(k.value);
        const Words all = CodeWords();
        const Words got(all.begin() + (from - codeStart) / 2, all.end());
        EXPECT_EQ(got, k.words) << k.value;
    }
    // The code-word counter follows the words written.
    EXPECT_EQ(c->codeWords, 1 + static_cast<int>(CodeWords().size()));
}

TEST_F(CompilerTest, AnInstructionHasOneToThirteenOperandWords) {
    int16_t operands[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    EmitInstruction(OpNop, operands, 26);
    EXPECT_EQ(CodeWords().size(), 14u);
    EXPECT_EQ(c->pendingError, 0);

    // Fourteen operand words: message 50, a program error, nothing written.
    EmitInstruction(OpNop, operands, 28);
    EXPECT_EQ(CodeWords().size(), 14u);
    EXPECT_EQ(c->pendingError, 50);
    EXPECT_EQ(vq->abortFlag, AbortByError);
    EXPECT_EQ(PrintedWith(">>P 350 Faulty call to subroutine OBJECT"), 1);
}

TEST_F(CompilerTest, ObjectListingJoinsThe32BitFirstOperandOfItsOpcodes) {
    TheGlobal->RunSettings[SetfmtFind("OBJ")] = 1;
    EmitOp(OpBranchCondition, 7);                   // not in the 32-bit list
    EmitOp(OpCodesFromBits, Low16(70000), High16(70000), 3, 4);
    EmitOp(OpAccRangeCodes, 5, 3);                  // listed as one number all the same
    EXPECT_EQ(PrintedWith("       1:     56      7"), 1);
    EXPECT_EQ(PrintedWith("       3:      1         70000      3      4"), 1);
    EXPECT_EQ(PrintedWith("       8:      4        196613"), 1);
}

TEST_F(CompilerTest, RawWordsAreListedTenToALine) {
    TheGlobal->RunSettings[SetfmtFind("OBJ")] = 1;
    int16_t words[12];
    for (int i = 0; i < 12; ++i)
        words[i] = static_cast<int16_t>(i + 1);
    EmitRawWords(words, 12);
    EmitRawWords(words, 0);
    EXPECT_EQ(CodeWords().size(), 12u);
    EXPECT_EQ(PrintedWith(std::string(16, ' ') + "      1      2"), 1);
    EXPECT_EQ(PrintedWith(std::string(16, ' ') + "     11     12"), 1);
}

TEST_F(CompilerTest, SettingsNeverChangedStillGiveTheEmptyOptionsInstruction) {
    EmitChangedOptions();
    EXPECT_EQ(CodeWords(), (Words{40, 1, 0}));

    // A changed execution setting is emitted as its pair, with the emission
    // number; a change of the three-line total row marks the stage header.
    const int row = SetfmtFind("TLT");
    ASSERT_GE(row, 0);
    const int16_t value = static_cast<int16_t>(TheGlobal->SetfmtValues[row] == 0 ? 1 : 0);
    TheGlobal->RunSettings[row] = value;
    EmitChangedOptions();
    const Words all = CodeWords();
    const Words second(all.begin() + 3, all.end());
    EXPECT_EQ(second, (Words{40, 3, 1, static_cast<int16_t>(row + 1), value}));
    EXPECT_EQ(c->tltChanged, 1);

    // Changed back to its default: the empty list again, numbered 0 so that
    // the run resets the settings it applied.
    TheGlobal->RunSettings[row] = TheGlobal->SetfmtValues[row];
    EmitChangedOptions();
    const Words after = CodeWords();
    const Words third(after.begin() + 3 + 5, after.end());
    EXPECT_EQ(third, (Words{40, 1, 0}));
}

TEST_F(CompilerTest, ACodeBlockCarriesItsLength) {
    EmitCodeBlock(1);
    EmitOp(OpPushTrue);
    EmitOp(OpAccEqual, 4);
    EmitCodeBlock(2);
    const Words w = CodeWords();
    ASSERT_EQ(w.size(), 3u + 3u + 1u + 2u + 1u);
    EXPECT_EQ(w[0], 105);
    // Opened at position 1, the block holds its own 3 words, the options (3
    // words), 33 and 6 4: 9 words before its end.
    EXPECT_EQ(w[1], 9);
    EXPECT_EQ(w[2], 0);
    EXPECT_EQ(w.back(), 106);
    EXPECT_EQ(c->longestStatement, 10);

    // Closing a block that is not open is a program error.
    EmitCodeBlock(2);
    EXPECT_EQ(vq->abortFlag, AbortByError);
}

TEST_F(CompilerTest, CodeBeyondTheFilesByteRangeFailsTheCompile) {
    c->icfPosition = 0x7FFFFFF0;
    EmitOp(OpAccEqual, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(c->pendingError, 94);
    EXPECT_EQ(c->compileSeverity, SeverityProgram);
    EXPECT_EQ(vq->abortFlag, AbortByError);
    EXPECT_EQ(c->codeWords, 1);
}
