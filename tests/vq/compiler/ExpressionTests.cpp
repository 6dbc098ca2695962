// Operands and arithmetic expressions compiled from statement text: the
// code words they emit and the faults they leave pending.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vq/compiler/OperandFixture.h"

namespace {
TEST_F(ExpressionTest, ConstantsTakeTheirShortestForm) {
    // A whole number that fits the small form takes one operand word; 40000 is beyond 16 signed
    // bits and becomes a full real, as fractions and the missing value U do. A minus sign is an
    // instruction of its own, so -31999 is stored as 31999 after OpUnaryMinus.
    struct Case {
        const char* text;
        Words words;
    } cases[] = {
        {"3,", {OpRealSmallConstant, 3, OpPushReal}},
        {"-31999,", {OpUnaryMinus, OpRealSmallConstant, 31999, OpPushReal}},
        {"3.5,", Join({Real(OpRealConstant, 3.5), {OpPushReal}})},
        {"40000,", Join({Real(OpRealConstant, 40000), {OpPushReal}})},
        {"U,", Join({Real(OpRealConstant, MissingReal), {OpPushReal}})},
        {"0.125,", Join({Real(OpRealConstant, 0.125), {OpPushReal}})},
    };
    for (const Case& k : cases) {
        Start(k.text);
        EXPECT_EQ(CompileArithmetic(0), 0) << k.text;
        EXPECT_EQ(c->pendingError, 0) << k.text;
        EXPECT_EQ(c->currentChar, ',') << k.text;
        EXPECT_EQ(Emitted(), k.words) << k.text;
    }
}

TEST_F(ExpressionTest, OperatorsAndParenthesesAreEmittedInSourceOrder) {
    // The minus sign comes out before the load of A, and an operator before its right operand.
    // Parentheses are kept as OpArithOpen and OpArithClose rather than resolved into another
    // order.
    Start("-$A*2,");
    CompileArithmetic(0);
    EXPECT_EQ(Emitted(), Join({{OpUnaryMinus},
                               LoadReal("A"),
                               {OpPushReal, OpMultiply, OpRealSmallConstant, 2, OpPushReal}}));

    Start("($A+$B)/2,");
    CompileArithmetic(0);
    EXPECT_EQ(Emitted(),
              Join({{OpArithOpen},
                    LoadReal("A"),
                    {OpPushReal, OpAdd},
                    LoadReal("B"),
                    {OpPushReal, OpArithClose, OpDivide, OpRealSmallConstant, 2, OpPushReal}}));
    EXPECT_EQ(c->pendingError, 0);
}

TEST_F(ExpressionTest, MaxAppliesItselfAtEachComma) {
    // One comma closes the argument before it, applies function 16 and opens the next, so three
    // arguments give two steps. The two closes at the end match the two opens at the start.
    Start("%MAX($A, $B, 7),");
    CompileArithmetic(0);
    EXPECT_EQ(c->pendingError, 0);
    const Words step = {OpArithClose, OpFunction, 16, OpArithOpen};
    EXPECT_EQ(Emitted(), Join({{OpArithOpen, OpFunction, 13, OpArithOpen},
                               LoadReal("A"),
                               {OpPushReal},
                               step,
                               LoadReal("B"),
                               {OpPushReal},
                               step,
                               {OpRealSmallConstant, 7, OpPushReal, OpArithClose, OpArithClose}}));
}

TEST_F(ExpressionTest, VariablesLoadByTheirType) {
    // K is read as an integer straight into a real. S goes through the accumulator: its load
    // carries the first bit and 16 minus the width, so a width of 4 would give 12, and
    // OpRealFromAcc follows. Columns 101-103 are given as start 101 and length 3, both in two
    // words with the low word first.
    const VarEntry k = Var("K"), s = Var("S");
    Start("$K+$S+$101-103,");
    CompileArithmetic(0);
    EXPECT_EQ(c->pendingError, 0);
    EXPECT_EQ(Emitted(), (Words{OpRealFromInteger,
                                static_cast<int16_t>(k.wordPosition),
                                0,
                                VarInteger,
                                OpPushReal,
                                OpAdd,
                                OpLoadSingleCode,
                                static_cast<int16_t>(s.wordPosition),
                                0,
                                s.firstBit,
                                static_cast<int16_t>(16 - s.width),
                                OpRealFromAcc,
                                OpPushReal,
                                OpAdd,
                                OpRealFromField,
                                101,
                                0,
                                3,
                                0,
                                OpPushReal}));
}

TEST_F(ExpressionTest, ValueListsGiveOneRealPerCode) {
    Start("$S(1,2,3,4,5.5),");
    CompileArithmetic(0);
    ASSERT_EQ(c->pendingError, 0);
    const Words w = Emitted();
    // Five load words for S come first, then the opcode and its length, five doubles of four words
    // each, and the push. The length 21 is the 20 value words plus one. The size is asserted
    // because the lines below index into the words.
    ASSERT_EQ(w.size(), 5u + 2 + 20 + 1);
    EXPECT_EQ(w[5], OpRealByNumber);
    EXPECT_EQ(w[6], 21);
    double last = 0;
    // The fifth value starts after four doubles, 16 words past the first one at index 7.
    std::memcpy(&last, &w[7 + 16], 8);
    EXPECT_EQ(last, 5.5);
}

TEST_F(ExpressionTest, FaultsLeaveTheirPendingError) {
    // Parentheses far deeper than any script's are refused, not followed.
    const std::string deep = std::string(700, '(') + "$A,";
    // The last case points into the string above, which must therefore outlive the loop. Error 40
    // stands for several faults here: a parenthesis missing or left over, a second argument to
    // %EXP, and nesting that is too deep.
    struct Case {
        const char* text;
        int error;
    } cases[] = {
        {"$Q+1,", 2},     // unknown variable
        {"$M+1,", 3},     // multi-coded without values
        {"$S(1,2),", 31}, // one value per code
        {"%SIGD($A,$B,$A),", 161},
        {"%EXP($A,$B),", 40},
        {"%RNK(1),", 195},
        {"%TSUM(1),", 196}, // a table is named by "#"
        {"%NOSUCH(1),", 193},
        {"$A+,", 18},
        {"($A,", 40},
        {"$A),", 40},
        {"$T,", 3},
        {"$1-300,", 10}, // a field too long to be a number
        {deep.c_str(), 40},
    };
    for (const Case& k : cases) {
        // The pending error is cleared before each text, so that a fault left by the previous case
        // cannot pass for this one's.
        c->pendingError = 0;
        Start(k.text);
        EXPECT_LT(CompileArithmetic(0), 0) << k.text;
        EXPECT_EQ(c->pendingError, k.error) << k.text;
    }
    c->pendingError = 0;
}

// A counts table as an operand: a cell looked up by a single-coded value,
// and one value of a table's cells by %TSUM to %TMED.
TEST_F(ExpressionTest, TablesGiveValuesByCodeAndBySummary) {
    // Stores a table entry under a name padded with blanks to 8 characters, so a name must not be
    // longer than that. A failed ASSERT leaves only this lambda, not the test around it.
    auto table = [&](const char* name, int type, int rows, int columns, int position) {
        TableEntry t{};
        std::memset(t.name, ' ', 8);
        std::memcpy(t.name, name, std::strlen(name));
        t.type = static_cast<int16_t>(type);
        t.rows = static_cast<int16_t>(rows);
        t.columns = static_cast<int16_t>(columns);
        t.cellKind = 1;
        t.spacePosition = position;
        ASSERT_EQ(rttabf(2, &t, 0), 0);
    };
    // Stored rows and columns are one more than the cells meant: five codes by one column are 6 by
    // 2.
    table("C5", 1, 6, 2, 101);    // five codes by one column
    table("C23", 1, 3, 4, 201);   // 2 x 3 cells
    table("D5", 2, 6, 2, 301);    // a distribution table
    const VarEntry s = Var("S");
    const Words loadS = {OpLoadSingleCode, static_cast<int16_t>(s.wordPosition), 0, s.firstBit,
                         static_cast<int16_t>(16 - s.width)};
    // The table operands are the position in two words, then columns before rows, then the cell
    // kind: C23 gives 201, 0, 4, 3, 1. Numbers written in the text move up by one in the code, so
    // E1-5 becomes cells 2 to 6, and C1-3 with R1 becomes columns 2 to 4 of row 2. Without a part,
    // the ranges run from 1 to the full size.
    struct Case {
        const char* text;
        Words words;
    } cases[] = {
        {"$S(#C5)*2,", Join({loadS, {OpTableCellByAcc, 101, 0, 2, 6, 1, OpPushReal, OpMultiply,
                                      OpRealSmallConstant, 2, OpPushReal}})},
        {"%TSUM(#C23)+1,",
         {OpSelectTable, 201, 0, 4, 3, 1, OpTableCellRanges, 1, 0, 1, 0, 4, 3,
          OpLoadTableOperand, OpArrayFunction, 12, 0, 101, 1, OpPushReal, OpAdd,
          OpRealSmallConstant, 1, OpPushReal}},
        {"%TMED(#C23(WU,C1-3,R1)),",
         {OpSelectTable, 201, 0, 4, 3, 1, OpTablePart, 1, OpTableCellRanges, 2, 0, 2, 0, 4, 2,
          OpLoadTableOperand, OpArrayFunction, 3, 0, 106, 1, OpPushReal}},
        {"%TAVG(#C5(E1-5)),",
         {OpSelectTable, 101, 0, 2, 6, 1, OpTableCellRange, 2, 0, 6, 0, OpLoadTableOperand,
          OpArrayFunction, 5, 0, 102, 1, OpPushReal}},
    };
    for (const Case& k : cases) {
        c->pendingError = 0;
        Start(k.text);
        EXPECT_EQ(CompileArithmetic(0), 0) << k.text;
        EXPECT_EQ(c->pendingError, 0) << k.text;
        EXPECT_EQ(Emitted(), k.words) << k.text;
    }
    // Looking up a cell by code refuses the distribution table D5 with 52 and the 3 by 4 table C23
    // with 53. Yet C23 is accepted by %TSUM above, so its shape matters to the lookup and not to
    // the summary.
    struct Fault {
        const char* text;
        int error;
    } faults[] = {
        {"$S(#D5),", 52}, {"$S(#C23),", 53}, {"$S(#C5,", 40},
        {"$S(#NONE),", 65}, {"%TMAX($S),", 196}, {"%TMIN(#C5,", 40},
    };
    for (const Fault& k : faults) {
        c->pendingError = 0;
        Start(k.text);
        EXPECT_LT(CompileArithmetic(0), 0) << k.text;
        EXPECT_EQ(c->pendingError, k.error) << k.text;
    }
    c->pendingError = 0;
}

TEST_F(ExpressionTest, ListsCountTheirExpressions) {
    // With a count given, the return value is the number of expressions read. OpArithOpen is
    // written between the two but not before the first, and no close follows the last.
    Start("1,$A),");
    EXPECT_EQ(CompileArithmetic(2), 2);
    EXPECT_EQ(
        Emitted(),
        Join({{OpRealSmallConstant, 1, OpPushReal, OpArithOpen}, LoadReal("A"), {OpPushReal}}));
    // Two expressions where three are wanted give error 161.
    Start("1,2),");
    EXPECT_LT(CompileArithmetic(3), 0);
    EXPECT_EQ(c->pendingError, 161);
    c->pendingError = 0;
}

TEST_F(ExpressionTest, NumbersAreReadWithoutTheLocale) {
    // Blanks inside a number are skipped, so "1 234" is 1234, and a sign without digits is no
    // number. The long run of digits is still within a double's range but is refused with 36.
    // After a fault the value is 0. Comparing exactly works because 12.75 and 0.5 have exact
    // binary forms.
    struct Case {
        const char* text;
        double value;
        int error;
    } cases[] = {
        {"12.75,", 12.75, 0},
        {"-0.5,", -0.5, 0},
        {"+7,", 7, 0},
        {"1 234,", 1234, 0},
        {"U,", MissingReal, 0},
        {"X,", 0, 18},
        {"-,", 0, 18},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789012345"
         "6789012345678901,",
         0, 36},
    };
    for (const Case& k : cases) {
        c->pendingError = 0;
        Start(k.text);
        EXPECT_EQ(ReadRealNumber(), k.value) << k.text;
        EXPECT_EQ(c->pendingError, k.error) << k.text;
    }
    c->pendingError = 0;
}

TEST_F(ExpressionTest, IntegerReadersKeepTheirRanges) {
    // U has a missing value in 32 and 64 bits but is error 18 in 16 bits. The limit for 16 bits
    // falls between 32767 and 32768. With its leading zeros 1234567890 is refused, although that
    // value would fit 32 bits.
    struct Case {
        const char* text;
        int bits;
        int64_t value;
        int error;
    } cases[] = {
        {"32767,", 16, 32767, 0},
        {"32768,", 16, 0, 36},
        {"U,", 16, 0, 18},
        {"U,", 32, MissingInteger32, 0},
        {"-123456789,", 32, -123456789, 0},
        {"0000000001234567890,", 32, 0, 36},
        {"123456789012345,", 64, 123456789012345LL, 0},
        {"U,", 64, MissingInteger64, 0},
    };
    for (const Case& k : cases) {
        c->pendingError = 0;
        Start(k.text);
        // The branches share one 64-bit type, so narrower results are widened with their sign and
        // compare directly with the expected value.
        const int64_t got = k.bits == 16   ? ReadNumber16()
                            : k.bits == 32 ? ReadNumber32()
                                           : ReadNumber64();
        EXPECT_EQ(got, k.value) << k.text;
        EXPECT_EQ(c->pendingError, k.error) << k.text;
    }
    c->pendingError = 0;
}

TEST_F(ExpressionTest, SubstringsAndLiterals) {
    const VarEntry k = Var("K");
    // An open end takes the limit of T, which has 10 characters: "(3:)" runs from 3 to 10 and
    // counts 10 - 3 + 1 = 8. A variable as bound is returned as its negated number, and the count
    // is then 0, since the length is not known while compiling.
    struct Case {
        const char* text;
        int first, last, count, error;
    } cases[] = {
        {"(2:4),", 2, 4, 3, 0},          {"(:),", 1, 10, 10, 0},    {"(3:),", 3, 10, 8, 0},
        {"(0:4),", 1, 10, 10, 88},       {"(4:2),", 4, 10, 10, 88}, {"(2;4),", 2, 10, 10, 183},
        {"($K:5),", -k.number, 5, 0, 0},
    };
    for (const Case& x : cases) {
        c->pendingError = 0;
        Start(x.text);
        // CompileSubscript is given no operand; T has to be the current one for the open bounds to
        // have a length.
        c->currentOperand = Var("T");
        int first = 0, last = 0, count = 0;
        CompileSubscript(&first, &last, &count);
        EXPECT_EQ(c->pendingError, x.error) << x.text;
        // After a fault the bounds are not compared, so the numbers in those cases carry no
        // meaning.
        if (x.error == 0) {
            EXPECT_EQ(first, x.first) << x.text;
            EXPECT_EQ(last, x.last) << x.text;
            EXPECT_EQ(count, x.count) << x.text;
        }
    }
    c->pendingError = 0;

    // The doubled apostrophe counts as one character, giving 8, and the blank after the closing
    // quote is passed over to reach the comma.
    Start("'it''s a b' ,");
    EXPECT_EQ(CompileStringLiteral(), 8);
    EXPECT_EQ(c->currentChar, ',');
    Words expected{OpStringLiteral, 4, 8};
    const char packed[9] = "it's a b";
    // Two characters share a word, the first in the low byte: "it" becomes 0x7469. Going through
    // unsigned char keeps a high character from spreading its sign into the other byte.
    for (int i = 0; i < 4; ++i)
        expected.push_back(
            static_cast<int16_t>(static_cast<unsigned char>(packed[2 * i]) |
                                 static_cast<unsigned char>(packed[2 * i + 1]) << 8));
    EXPECT_EQ(Emitted(), expected);
}

TEST_F(ExpressionTest, PunchListsFollowTheCardCharactersOrder) {
    // The mask starts at its top bit with V, then X, 0 and the digits up to 9, so digit d is
    // 0x2000 shifted right by d: 9 gives 0x0010. Codes may stand side by side, as in X01, or form
    // a rising range. The same code twice is error 194, a falling range 12, and a missing code
    // 188.
    struct Case {
        const char* text;
        uint16_t mask;
        int error;
    } cases[] = {
        {"V,", 0x8000, 0},
        {"X01,", 0x4000 | 0x2000 | 0x1000, 0},
        {"1..3,", 0x1000 | 0x0800 | 0x0400, 0},
        {"9,", 0x0010, 0},
        {"11,", 0, 194},
        {"3..1,", 0, 12},
        {"1..,", 0, 188},
        {",", 0, 188},
    };
    for (const Case& k : cases) {
        c->pendingError = 0;
        Start(k.text);
        int16_t flags[12] = {};
        const uint16_t mask = ReadPunchCodes(flags);
        EXPECT_EQ(c->pendingError, k.error) << k.text;
        if (k.error == 0) {
            EXPECT_EQ(mask, k.mask) << k.text;
        }
    }
    c->pendingError = 0;
}

TEST_F(ExpressionTest, DataLocationsOfOneLongRecord) {
    // A repeat multiplies the columns taken: $496-498*2 needs 6 columns and would end at 501,
    // which fails with 8 just as $501 does. Without a repeat the field is 0, not 1. Ten columns
    // with a repeat give 9, the same error as a reversed range.
    struct Case {
        const char* text;
        int type, start, columns, repeat, error;
    } cases[] = {
        {"$7,", VarField, 7, 1, 0, 0},     {"$7-9,", VarField, 7, 3, 0, 0},
        {"$7-9*4,", VarField, 7, 3, 4, 0}, {"$9-7,", 0, 0, 0, 0, 9},
        {"$501,", 0, 0, 0, 0, 8},          {"$1-10*2,", 0, 0, 0, 0, 9},
        {"$496-498*2,", 0, 0, 0, 0, 8},
    };
    for (const Case& k : cases) {
        c->pendingError = 0;
        Start(k.text);
        CompileVariableReference(1);
        EXPECT_EQ(c->pendingError, k.error) << k.text;
        if (k.error != 0)
            continue;
        EXPECT_EQ(c->currentOperand.type, k.type) << k.text;
        EXPECT_EQ(c->currentOperand.startColumn, k.start) << k.text;
        EXPECT_EQ(c->currentOperand.columnCount, k.columns) << k.text;
        EXPECT_EQ(c->currentOperand.repeat, k.repeat) << k.text;
    }
    c->pendingError = 0;
    // The very location accepted first in the list above is error 34 in a stage of kind 2. This
    // comes last because the kind is not set back.
    c->stageKind = 2;
    Start("$7,");
    CompileVariableReference(1);
    EXPECT_EQ(c->pendingError, 34);
    c->pendingError = 0;
}
} // namespace
