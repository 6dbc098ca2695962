// Conditions compiled from statement text: tests, comparisons, logical
// operators and parentheses, the forms of DEFINE code lists, and faults.
#include <gtest/gtest.h>

#include "vq/compiler/OperandFixture.h"
#include "vq/host/EngineState.h"

namespace {
// Real puts the instruction word before the constant. Dropping it leaves the bare constant, as
// needed for the second bound of a range, which follows an instruction already written.
Words RealWords(double x) {
    const Words w = Real(0, x);
    return Words(w.begin() + 1, w.end());
}

// Adds the expected load instructions for single-coded and integer variables, and a Compile that
// checks for a faultless stop at the comma before it hands back the emitted words.
class ConditionTest : public ExpressionTest {
  protected:
    // The last word is 16 less the field's width, so a field of 3 bits carries 13 there. Position
    // and first bit are taken from the directory, which keeps the expected words right wherever
    // the variable was placed.
    Words Single(const char* name) {
        const VarEntry v = Var(name);
        return {OpLoadSingleCode, static_cast<int16_t>(v.wordPosition), 0, v.firstBit,
                static_cast<int16_t>(16 - v.width)};
    }
    Words Integer(const char* name) {
        return {OpLoadInteger, static_cast<int16_t>(Var(name).wordPosition), 0, VarInteger};
    }
    // Compiles the condition and expects it to stop at its comma.
    Words Compile(const std::string& text) {
        // An error left by an earlier text would otherwise be charged to this one.
        c->pendingError = 0;
        Start(text);
        CompileCondition();
        EXPECT_EQ(c->pendingError, 0) << text;
        // A stop before the comma would mean that part of the text was never read, even if no
        // error is pending.
        EXPECT_EQ(c->currentChar, ',') << text;
        return Emitted();
    }
};

// The tests are emitted in the order written, with the operator's instruction between them: a full
// stop gives OpAnd, a plus OpOr and an asterisk OpXor. $S is loaded again for its second test. N
// before a parenthesis is emitted as OpNot ahead of OpOpen, so it applies to the whole group.
TEST_F(ConditionTest, OperatorsAndParenthesesStandBetweenTheTests) {
    EXPECT_EQ(Compile("$S/1.$S/2+$K/3,"), Join({Single("S"),
                                                {OpAccEqual, 1, OpAnd},
                                                Single("S"),
                                                {OpAccEqual, 2, OpOr},
                                                Integer("K"),
                                                {OpAccEqual, 3}}));
    EXPECT_EQ(Compile("N($S/1*$K/-2),"), Join({{OpNot, OpOpen},
                                               Single("S"),
                                               {OpAccEqual, 1, OpXor},
                                               Integer("K"),
                                               {OpAccEqual, -2, OpClose}}));
}

// The same test after the slash compiles differently by operand. Single-coded and integer
// variables are loaded and tested in the accumulator, a real one in the real register, and a
// multi-coded one is tested on its bits in place. B, M and C on a multi-coded variable count its
// codes first and then test the count, so B is a count equal to 0 and M a count greater than 1.
TEST_F(ConditionTest, TestsFollowTheOperandsType) {
    const VarEntry m = Var("M");
    const int16_t mw = static_cast<int16_t>(m.wordPosition);
    // A range with small bounds is packed into one word: 2..4 becomes 2 * 256 + 4 = 516. The range
    // 1..200 takes one word for each bound. 40000 lies above 32767, the largest signed 16-bit
    // value, so it needs the long form with four words. Code 2 of $M is the bit after its first
    // one, hence BitMask(firstBit + 1), whereas 1..3 is given as a first bit and a count of 3.
    struct Case {
        const char* text;
        Words words;
    } cases[] = {
        {"$S/0,", Join({Single("S"), {OpAccEqual, 0}})},
        {"$S/2..4,", Join({Single("S"), {OpAccPackedRange, 2 << 8 | 4}})},
        {"$K/1..200,", Join({Integer("K"), {OpAccRange, 1, 200}})},
        {"$K/<40000,",
         Join({Integer("K"), Words{OpAccLessLong, static_cast<int16_t>(40000), 0, 0, 0}})},
        {"$M/2,", {OpTestWordMask, mw, 0, static_cast<int16_t>(BitMask(m.firstBit + 1))}},
        {"$M/1..3,", {OpTestAnyBit, mw, 0, m.firstBit, 3}},
        {"$M/B,", {OpClearAcc, OpCountCodes, mw, 0, m.firstBit, 3, OpAccEqual, 0}},
        {"$M/M,", {OpClearAcc, OpCountCodes, mw, 0, m.firstBit, 3, OpAccGreater, 1}},
        {"$M/C2..3,",
         {OpClearAcc, OpCountCodes, mw, 0, m.firstBit, 3, OpAccPackedRange, 2 << 8 | 3}},
        {"$A/>2.5,", Join({LoadReal("A"), Real(OpRealGreater, 2.5)})},
        {"$A/-1..1,", Join({LoadReal("A"), {OpRealRange}, RealWords(-1), RealWords(1)})},
        {"$101-103/12,", {OpIntegerFromField, 101, 0, 3, 0, OpAccEqual, 12}},
        // Repeated fields: their values are read into the columns list first.
        {"$101-102*3/7,", {OpReadCodeFields, 101, 0, 2, 0, 3, OpInColumns, 7, 0}},
        {"$101-102*3/B,", {OpReadCodeFields, 101, 0, 2, 0, 3, OpColumnsCount, OpAccEqual, 0}},
    };
    // Naming the text in the message shows which row of the table failed.
    for (const Case& k : cases)
        EXPECT_EQ(Compile(k.text), k.words) << k.text;
}

// The left operand is copied to a second register before the right one is loaded, because both use
// the same first register.
TEST_F(ConditionTest, ComparisonsKeepTheLeftSide) {
    // Greater-or-equal is expressed through its opposite: K >= 10 becomes OpNot before a test for
    // K < 10.
    EXPECT_EQ(Compile("$K.GE.10,"),
              Join({Integer("K"), {OpCopyAcc2, OpLoadConstant, 10, OpNot, OpAcc2Less}}));
    // An integer compared with a real is converted first, and the copy that is kept is the real
    // one.
    EXPECT_EQ(Compile("$K.GT.$A,"),
              Join({Integer("K"), {OpRealFromAcc, OpCopyReal2}, LoadReal("A"), {OpReal2Greater}}));
    const VarEntry t = Var("T");
    // The substring operands end with first character 1, last character 2 and the declared length
    // 10. The literal gives its size as 1 word and 2 characters, with the first character in the
    // low byte.
    EXPECT_EQ(Compile("$T(1:2).EQ.'AB',"),
              (Words{OpTextSubstring, static_cast<int16_t>(t.wordPosition), 0, 1, 2, 10,
                     OpCopyText2, OpStringLiteral, 1, 2, 'A' | 'B' << 8, OpTextEqual}));
}

// The second test names the same column, so it is emitted with a mask alone and relies on the
// column the first test loaded. Punches 2 and 3 written together merge into one mask, 0x0800 |
// 0x0400 = 0x0C00, which is met by either of them.
TEST_F(ConditionTest, TwoTestsOfOneColumnLoadItOnce) {
    c->run.binaryData = 1;
    EXPECT_EQ(Compile("$5/1+$5/23,"),
              (Words{OpTestColumn, 5, 0, 0x1000, OpOr, OpTestColumnMask, 0x0800 | 0x0400}));
}

TEST_F(ConditionTest, DecimalConstantsAreTheNearestReal) {
    // Each literal as the data reader converts the same text: 7.69 is not
    // 7 + 69/100 rounded twice.
    for (const char* text : {"7.69", "0.1", "2.675", "123456.789", "0.3"}) {
        // The comma is added here because Compile expects to stop at one, while strtod gets the
        // bare number.
        const std::string condition = std::string("$A/") + text + ",";
        EXPECT_EQ(Compile(condition),
                  Join({LoadReal("A"), Real(OpRealEqual, std::strtod(text, nullptr))}))
            << text;
    }
    // The first bound has to end where the two dots begin, although a decimal point comes before
    // them, and its minus sign must stay with it.
    EXPECT_EQ(Compile("$A/-7.69..7.69,"),
              Join({LoadReal("A"), {OpRealRange}, RealWords(-7.69), RealWords(7.69)}));
}

// $T holds 10 characters and the literal 2. With shortCharTest at 1 the comparison compiles with
// both lengths as they are; at 0 the same text leaves error 20.
TEST_F(ConditionTest, ShortCharTestAcceptsLiteralsOfAnotherLength) {
    const VarEntry t = Var("T");
    const Words load{OpTextSubstring, static_cast<int16_t>(t.wordPosition), 0, 1, 10, 10,
                     OpCopyText2};
    // The setting lives in the engine state and not in the compile record, so it is switched there
    // between the two compilations.
    TheEngine()->shortCharTest = 1;
    EXPECT_EQ(Compile("$T.EQ.'AB',"),
              Join({load, {OpStringLiteral, 1, 2, static_cast<int16_t>('A' | 'B' << 8)},
                    {OpTextEqual}}));
    TheEngine()->shortCharTest = 0;
    c->pendingError = 0;
    // Compile would fail the test on a pending error, so a faulty text is started and compiled
    // directly.
    Start("$T.EQ.'AB',");
    CompileCondition();
    EXPECT_EQ(c->pendingError, 20);
}

// A location is the card number times 100 plus the column. Column 5 on the default card 2 is
// therefore 2 * 100 + 5 = 205, while 105 already names card 1 and is left alone.
TEST_F(ConditionTest, DataLocationsOfACardJobTakeTheDefaultCard) {
    c->stage.recordForm = 1;
    c->stage.highestCard = 2;
    c->stage.cardTypes[0] = c->stage.cardTypes[1] = 1;
    c->run.cardColumns = 80;
    // No SELECT BUFFER: card 0, with warning 39 once for the range.
    int before = PrintedWith("W 339");
    // The location stays 5, which is column 5 of card 0.
    EXPECT_EQ(Compile("$5-6/12,"), (Words{OpIntegerFromField, 5, 0, 2, 0, OpAccEqual, 12}));
    EXPECT_EQ(PrintedWith("W 339"), before + 1);
    // SELECT BUFFER 2 makes card 2 the default: no warning.
    c->stage.defaultCard = 2;
    // Printed lines add up over the test, so the count is taken anew before the compilations that
    // must not warn.
    before = PrintedWith("W 339");
    EXPECT_EQ(Compile("$5-6/12,"), (Words{OpIntegerFromField, 205, 0, 2, 0, OpAccEqual, 12}));
    EXPECT_EQ(Compile("$105-106/12,"), (Words{OpIntegerFromField, 105, 0, 2, 0, OpAccEqual, 12}));
    EXPECT_EQ(PrintedWith("W 339"), before);
}

// Compilation has to stop with the error number belonging to the first fault. $S has codes 1 to 5,
// so code 6 gives 11, as code 0 of $M does, and the backwards range 5..3 gives 12. A parenthesis
// missing on either side gives 40, and a comparison operator that is unknown or lacks its second
// dot gives 190.
TEST_F(ConditionTest, FaultsLeaveTheirPendingError) {
    // Parentheses far deeper than any script's are refused, not followed.
    const std::string deep = std::string(700, '(') + "$S/1,";
    // The last row borrows the characters of deep, so that string has to live as long as the
    // table.
    struct Case {
        const char* text;
        int error;
    } cases[] = {
        {"$M/0,", 11},       {"$S/6,", 11},  {"$S/5..3,", 12},    {"$S/-1,", 14},
        {"$M/U,", 14},       {"$K/V,", 15},  {"$T.EQ.'AB',", 20}, {"$S 1,", 187},
        {"$S/1 $K/2,", 191}, {"($S/1,", 40}, {"$S/1),", 40},      {"$S.XX.1,", 190},
        {"$K.EQ 1,", 190},   {"/1,", 41},    {"$M.GT.$M,", 3},    {"T,", 17},
        {"IF,", 22},         {"N IF,", 189}, {deep.c_str(), 40},
    };
    for (const Case& k : cases) {
        // A condition that stops at a fault can leave its negation and state behind. They are
        // cleared along with the error so that the order of the rows doesn't matter.
        c->pendingError = 0;
        c->negation = 0;
        c->conditionState = 0;
        Start(k.text);
        CompileCondition();
        EXPECT_EQ(c->pendingError, k.error) << k.text;
    }
    c->pendingError = 0;
}

TEST_F(ConditionTest, CodeListFormsOfDefine) {
    // The forms T*, GP and E are tried with inDefine set; outside DEFINE a lone T is error 17.
    c->inDefine = 1;
    // Starting from 2 shows that the count is added to and not set: T*3 emits three closed codes,
    // and the condition itself raises the count from 2 to 4.
    c->codesSoFar = 2;
    EXPECT_EQ(Compile("T*3,"), (Words{OpPushTrue, OpEndCodeCondition, OpPushTrue,
                                      OpEndCodeCondition, OpPushTrue, OpEndCodeCondition}));
    EXPECT_EQ(c->codesSoFar, 4);
    // T*0 gives no code: nothing is emitted, not even the close.
    EXPECT_EQ(Compile("T*0,"), Words{});
    // Kind 0 is also what a punch range leaves once it has closed its codes itself.
    EXPECT_EQ(c->resultKind, 0);
    // GP2 tests two bits from bit 3 on. Punch 1 has the same place 3 in a column, as the range
    // $7/1-3 shows with its result 3 to 5.
    EXPECT_EQ(Compile("GP2,"), (Words{OpTestAnyBit, 0, 0, 3, 2, OpEndCodeCondition}));
    EXPECT_EQ(Compile("E,"), (Words{OpPushFalse, OpSaveCode, OpEndCodeCondition}));
    // A second E in the same list is refused. The first one must therefore leave a mark in the
    // record that outlasts its own condition, and nothing is reset between the two.
    Start("E,");
    CompileCondition();
    EXPECT_EQ(c->pendingError, 180);
    c->pendingError = 0;
    Start("T*-1,");
    CompileCondition();
    EXPECT_EQ(c->pendingError, 318);
    // The listed number is 300 above the pending one, so 318 is printed as 618.
    ReportCompileMessage(c->pendingError);
    EXPECT_EQ(PrintedWith(">>F 618 Negative repeat count after T* or F*"), 1);
    c->pendingError = 0;

    // The list ends where the next statement begins.
    Start("IF $S/1,");
    CompileCondition();
    EXPECT_EQ(c->pendingError, 0);
    EXPECT_EQ(c->resultKind, -1);
    EXPECT_EQ(c->currentLetter, 'I');
}
// Elements of a DEFINE list that give several codes leave their kind and
// range for the code list, which emits the instruction that makes them.
TEST_F(ConditionTest, WholeVariablesAndShorterRangesGiveSeveralCodes) {
    // With binary data a column is a set of twelve punches, so $7 alone can stand for the codes at
    // places 0 to 11.
    c->run.binaryData = 1;
    c->inDefine = 1;
    c->codesSoFar = 0;
    const Words none;
    // Kind 2 goes with a value already loaded from a single-coded variable, 3 with an integer, and
    // 4 with bits that are still in the record, for which nothing is emitted. Codes of $M count
    // from 1, but punches are given by their place in the column: 1-3 becomes 3 to 5, and 3-V
    // becomes 5 to 0 because V has place 0. Backwards ranges keep their bounds as written.
    struct Case {
        const char* text;
        Words words; // emitted by the condition itself
        int kind, first, last;
    } cases[] = {
        {"$S,", Single("S"), 2, 1, 5},
        {"$M,", none, 4, 1, 3},            {"$7,", none, 4, 0, 11},
        {"$S/2-4,", Single("S"), 2, 2, 4}, {"$S/5-3,", Single("S"), 2, 5, 3},
        {"$M/2-3,", none, 4, 2, 3},        {"$M/3-1,", none, 4, 3, 1},
        {"$K/10-20,", Integer("K"), 3, 10, 20},
        {"$7/1-3,", none, 4, 3, 5},        {"$7/3-V,", none, 4, 5, 0},
    };
    for (const Case& k : cases) {
        // A kind that no row expects is put in first, so a condition that leaves the field
        // untouched fails.
        c->resultKind = 1;
        EXPECT_EQ(Compile(k.text), k.words) << k.text;
        EXPECT_EQ(c->resultKind, k.kind) << k.text;
        EXPECT_EQ(c->firstValue, k.first) << k.text;
        EXPECT_EQ(c->lastRangeValue, k.last) << k.text;
    }
    // The count test of C: the count loaded, then a range of values.
    const VarEntry m = Var("M");
    // The number of codes present is loaded like a single value, so the range 0-2 is handed on
    // with the same kind 2 as a single-coded variable's.
    EXPECT_EQ(Compile("$M/C0-2,"),
              (Words{OpClearAcc, OpCountCodes, static_cast<int16_t>(m.wordPosition), 0,
                     m.firstBit, 3}));
    EXPECT_EQ(c->resultKind, 2);

    // An element giving several codes has to stand alone: negation, parentheses or a logical
    // operator on either side of it leads to 17. A bound on a column must be one punch, so 12 or
    // 23 as a bound gives 16.
    struct Fault {
        const char* text;
        int error;
    } faults[] = {
        {"N$S/1-2,", 17},  {"($S/1-2),", 17}, {"$S/1.$S/1-2,", 17}, {"$S/1-2.$K/1,", 17},
        {"$S/1-6,", 11},   {"$M/0-2,", 11},   {"$7/12-3,", 16},     {"$7/1-23,", 16},
        {"$S/1.$M,", 17},  {"$A,", 187},
    };
    for (const Fault& k : faults) {
        c->pendingError = 0;
        Start(k.text);
        CompileCondition();
        EXPECT_EQ(c->pendingError, k.error) << k.text;
    }
    c->pendingError = 0;
    // The range just accepted inside DEFINE is refused outside it, where a condition has to give a
    // single truth value.
    c->inDefine = 0;
    Start("$S/1-2,");
    CompileCondition();
    EXPECT_EQ(c->pendingError, 17) << "a shorter outside DEFINE";
    c->pendingError = 0;
}

// Under ORDER a punch range follows the declared order: each punch is
// tested and closed as a code of its own; backwards in that order is 19.
TEST_F(ConditionTest, PunchRangesFollowTheDeclaredOrder) {
    c->run.binaryData = 1;
    const char order[] = "0123456789XV";
    // The two tables are inverses of each other: one gives a punch row its rank, the other gives a
    // rank its row. V is the last character of the order, so its row gets 11 and entry 11 gets its
    // row.
    for (int p = 0; p < 12; ++p) {
        const int row = PunchIndex(static_cast<unsigned char>(order[p]));
        c->cardOrder[row] = static_cast<unsigned char>(p);
        c->cardOrderInverse[p] = static_cast<unsigned char>(row);
    }
    c->cardOrderDeclared = 1;
    c->inDefine = 1;
    c->codesSoFar = 0;
    // In the declared order 9 to V is 9, X, V. The first test loads column 7 and the others reuse
    // it with their own masks, each closed as a separate code.
    EXPECT_EQ(Compile("$7/9-V,"), (Words{OpTestColumn, 7, 0, 0x0010, OpEndCodeCondition,
                                         OpTestColumnMask, 0x4000, OpEndCodeCondition,
                                         OpTestColumnMask, static_cast<int16_t>(0x8000),
                                         OpEndCodeCondition}));
    EXPECT_EQ(c->resultKind, 0);
    // All three codes are counted here, and kind 0 leaves the code list nothing more to make.
    EXPECT_EQ(c->codesSoFar, 3);
    c->pendingError = 0;
    // V comes after 9 in this order, so the range runs backwards. Without a declared order
    // backwards punch ranges are accepted, as with $7/3-V.
    Start("$7/V-9,");
    CompileCondition();
    EXPECT_EQ(c->pendingError, 19);
    c->pendingError = 0;
    c->inDefine = 0;
    // Forgets that column 7 is loaded. Otherwise the next test could use the short form with a
    // mask alone, and the expected OpTestColumn would be missing.
    c->lastPunchColumn = 0;
    // A punch list a..b outside DEFINE takes the same order: 9..V is 9, X, V.
    EXPECT_EQ(Compile("$7/9..V,"),
              (Words{OpTestColumn, 7, 0, static_cast<int16_t>(0x8000 | 0x4000 | 0x0010)}));
    c->lastPunchColumn = 0;
    // The two-dot form reports a backwards range as 12, where the form with a minus sign gives 19.
    Start("$7/V..9,");
    CompileCondition();
    EXPECT_EQ(c->pendingError, 12);
    c->pendingError = 0;
}

// Array elements: the index is computed on a level of its own, 140 finds
// the element and 139 reads it into the register its type uses; the test
// or comparison then reads that register and loads nothing more.
TEST_F(ConditionTest, ArrayElementsAreTestedWhereTheirIndexLeftThem) {
    // Enters an array of one dimension with 3 elements. The unused dimensions are 1, and the size
    // is that of all elements together.
    auto array = [&](const char* name, int type, int codes, int size, int first) {
        VarEntry v{};
        std::strcpy(v.name, name);
        v.type = static_cast<int16_t>(type);
        v.count = static_cast<int16_t>(codes);
        v.elementSize = static_cast<int16_t>(size);
        v.dimensions = 1;
        v.dimension[0] = 3;
        v.dimension[1] = v.dimension[2] = 1;
        v.arrayFirst = first;
        v.arraySize = 3 * size;
        v.arrayMark = 1;
        v.storageClass = 2;
        ASSERT_EQ(rtvarf(&v, 1), 0);
    };
    // Each array begins where the one before it ends: IA takes 3 * 4 = 12 bytes from 0, WA 3 * 8 =
    // 24 from 12, and MA starts at 36.
    array("IA", VarInteger, 0, 4, 0);
    array("WA", VarReal, 0, 8, 12);
    array("MA", VarMulti, 20, 4, 36);
    // These 14 words compute the index and find the element without reading it. The index is a
    // real constant pushed on its own arithmetic level, and the words after OpArrayAddress
    // describe the array, ending with its dimensions 3, 1 and 1.
    auto element = [](int index, int type, int first, int size) {
        return Words{OpArithOpen, OpRealSmallConstant, static_cast<int16_t>(index), OpPushReal,
                     OpArrayAddress, 1, static_cast<int16_t>(type), static_cast<int16_t>(first),
                     0, static_cast<int16_t>(size), 1, 3, 1, 1};
    };
    const Words ia2 = Join({element(2, VarInteger, 0, 4), {OpArrayElement, 1}});
    const Words wa1 = Join({element(1, VarReal, 12, 8), {OpArrayElement, 1}});
    // A multi-coded element stops at its address, because OpArrayElementCodes reads its codes from
    // there, whereas IA and WA are read by OpArrayElement.
    const Words ma3 = element(3, VarMulti, 36, 4);
    // OpArrayElementCodes takes a mode, a first code and a number of codes: 2..5 is 4 codes from 2
    // on, and B is the negated test for any of all 20. Comparing two multi-coded operands builds a
    // list of codes for each, between saving and restoring the rows list.
    struct Case {
        const char* text;
        Words words;
    } cases[] = {
        {"$IA(2)/5,", Join({ia2, {OpAccEqual, 5}})},
        {"$IA(2)/B,", Join({ia2, {OpAccEqual, 0}})},
        {"$WA(1)/1.5..2,", Join({wa1, {OpRealRange}, RealWords(1.5), RealWords(2)})},
        {"$MA(3)/4,", Join({ma3, {OpArrayElementCodes, 1, 4, 1}})},
        {"$MA(3)/2..5,", Join({ma3, {OpArrayElementCodes, 2, 2, 4}})},
        {"$MA(3)/B,", Join({ma3, {OpNot, OpArrayElementCodes, 2, 1, 20}})},
        {"$IA(2).GT.7,", Join({ia2, {OpCopyAcc2, OpLoadConstant, 7, OpAcc2Greater}})},
        {"$WA(1).LT.$K,",
         Join({wa1, {OpCopyReal2}, Integer("K"), {OpRealFromAcc, OpReal2Less}})},
        // An element on the right is found after the left side is kept.
        {"$K.EQ.$IA(2),", Join({Integer("K"), {OpCopyAcc2}, ia2, {OpAcc2Equal}})},
        {"$IA(2).NE.$WA(1),",
         Join({ia2, {OpRealFromAcc, OpCopyReal2}, wa1, {OpNot, OpReal2Equal}})},
        {"$MA(3).EQ.$M,",
         Join({ma3, {OpSaveRows, OpRestartRows, OpArrayElementCodes, 3, 1, 20, OpCloseRowsCopy,
                     OpRestartRows, OpCodesFromBitsLimited,
                     static_cast<int16_t>(Var("M").wordPosition), 0, Var("M").firstBit, 3,
                     OpListsEqual, OpRestoreRows}})},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Compile(k.text), k.words) << k.text;
    // M, S and C count an element's codes in the rows list, kept around the
    // count for the DEFINE list that may be building there.
    const Words counted = Join({ma3, {OpSaveRows, OpRestartRows, OpArrayElementCodes, 3, 1, 20,
                                      OpClearAcc, OpCountCodes, 0, 0, 1, 20, OpRestoreRows}});
    // The words in counted begin with the 14 that find MA(3). The first row drops them and puts
    // those for MA(1) in front, since the counting part is the same for every element.
    const Case counts[] = {
        {"$MA(1)/M,", Join({element(1, VarMulti, 36, 4), Words(counted.begin() + 14, counted.end()),
                            {OpAccGreater, 1}})},
        {"$MA(3)/S,", Join({counted, {OpAccEqual, 1}})},
        {"$MA(3)/C2..4,", Join({counted, {OpAccPackedRange, 2 << 8 | 4}})},
        {"$MA(3)/C0.$MA(2)/1,",
         Join({counted, {OpAccEqual, 0, OpAnd}, element(2, VarMulti, 36, 4),
               {OpArrayElementCodes, 1, 1, 1}})},
    };
    for (const Case& k : counts)
        EXPECT_EQ(Compile(k.text), k.words) << k.text;
}

// A field under 16 columns is read into the accumulator, a longer one into
// the real register; every test reads the register its field went to.
TEST_F(ConditionTest, NumericFieldsAreTestedInTheRegisterTheyLoad) {
    // The words are the first column, 101, and the number of columns, each in its own place
    // between zeros.
    auto field = [](int op, int n) {
        return Words{static_cast<int16_t>(op), 101, 0, static_cast<int16_t>(n), 0};
    };
    // The two limits differ. For a comparison, a field of 9 columns stays in the accumulator, but
    // one of 10 to 15 is converted to real first. A test after a slash leaves even 15 columns in
    // the accumulator, and only from 16 on is the field read as a real.
    struct Case {
        const char* text;
        Words words;
    } cases[] = {
        {"$101-109.EQ.3,", Join({field(OpIntegerFromField, 9),
                                 {OpCopyAcc2, OpLoadConstant, 3, OpAcc2Equal}})},
        {"$101-110.EQ.3,", Join({field(OpIntegerFromField, 10), {OpRealFromAcc, OpCopyReal2},
                                 Real(OpRealConstant, 3), {OpReal2Equal}})},
        {"$101-115.GT.3,", Join({field(OpIntegerFromField, 15), {OpRealFromAcc, OpCopyReal2},
                                 Real(OpRealConstant, 3), {OpReal2Greater}})},
        {"$101-116.GT.3,", Join({field(OpRealFromField, 16), {OpCopyReal2},
                                 Real(OpRealConstant, 3), {OpReal2Greater}})},
        {"$101-115/7,", Join({field(OpIntegerFromField, 15), {OpAccEqual, 7}})},
        {"$101-116/7,", Join({field(OpRealFromField, 16), Real(OpRealEqual, 7)})},
        {"$101-199/2..4,",
         Join({field(OpRealFromField, 99), {OpRealRange}, RealWords(2), RealWords(4)})},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Compile(k.text), k.words) << k.text;
}

// Text against text: the left text goes to the second register, the right
// one to the first, and the comparison reads both.
TEST_F(ConditionTest, TextsComparedKeepTheLeftTextInTheSecondRegister) {
    Define("U", VarText, 4);
    const VarEntry t = Var("T"), u = Var("U");
    const int16_t tw = static_cast<int16_t>(t.wordPosition);
    const int16_t uw = static_cast<int16_t>(u.wordPosition);
    // Both substrings are 3 characters long, so the lengths agree although the variables have 10
    // and 4. The last word of each load is the variable's own length.
    EXPECT_EQ(Compile("$T(2:4).GT.$U(1:3),"),
              (Words{OpTextSubstring, tw, 0, 2, 4, 10, OpCopyText2, OpTextSubstring, uw, 0, 1, 3,
                     4, OpTextGreater}));
    EXPECT_EQ(Compile("$U.LT.$101-104,"),
              (Words{OpTextSubstring, uw, 0, 1, 4, 4, OpCopyText2, OpTextFromColumns, 101, 0, 4,
                     0, OpTextLess}));
    // The same text again is still in the second register; once another
    // instruction has written that register it is loaded again.
    EXPECT_EQ(Compile("$U.EQ.'ABCD',"),
              (Words{OpStringLiteral, 2, 4, 'A' | 'B' << 8, 'C' | 'D' << 8, OpTextEqual}));
    // Writing the register by hand makes the compiler forget that it holds $U.
    EmitOp(OpCopyText2);
    EXPECT_EQ(Compile("$U.EQ.'ABCD',"),
              (Words{OpTextSubstring, uw, 0, 1, 4, 4, OpCopyText2, OpStringLiteral, 2, 4,
                     'A' | 'B' << 8, 'C' | 'D' << 8, OpTextEqual}));
}

TEST_F(ConditionTest, TableCellsAreTestedAsReals) {
    TableEntry t{};
    // The name field is 8 characters padded with blanks, with no closing zero.
    std::memcpy(t.name, "T1      ", 8);
    t.spacePosition = 101;
    t.columns = 3;
    t.rows = 2;
    t.cellKind = 1;
    t.type = 1;
    ASSERT_EQ(rttabf(2, &t, 0), 0);
    // Column 2, row 1 counted from 0 is column 3, row 2 in the code.
    const Words cell = {
        OpSelectTable,      101,        0, 3, 2, 1, OpTableCellRanges, 3, 0, 2, 0, 3, 2,
        OpLoadTableOperand, OpFirstCell};
    const Words loadA = {OpLoadReal, static_cast<int16_t>(Var("A").wordPosition), 0};
    // A cell is left in the real register, so its tests use the real instructions even for whole
    // numbers, and B is a test for 0. $S is converted to real before it is kept, and less-or-equal
    // becomes a negated greater.
    struct Case {
        const char* text;
        Words words;
    } cases[] = {
        {"#T1(C2,R1)/1..5,", Join({cell, Real(OpRealRange, 1), RealWords(5)})},
        {"#T1(C2,R1)/B,", Join({cell, Real(OpRealEqual, 0)})},
        {"#T1(C2,R1)/>2,", Join({cell, Real(OpRealGreater, 2)})},
        {"#T1(C2,R1).GT.$A,", Join({cell, {OpCopyReal2}, loadA, {OpReal2Greater}})},
        {"$A.LE.#T1(C2,R1),", Join({loadA, {OpCopyReal2}, cell, {OpNot, OpReal2Greater}})},
        {"$S.EQ.#T1(C2,R1),",
         Join({Single("S"), {OpRealFromAcc, OpCopyReal2}, cell, {OpReal2Equal}})},
    };
    for (const Case& x : cases)
        EXPECT_EQ(Compile(x.text), x.words) << x.text;

    // T9 was never entered, which gives 65. Texts and multi-coded variables cannot be set against
    // a cell and give 3.
    struct Fault {
        const char* text;
        int error;
    } faults[] = {
        {"#T1(C0-1,R1)/1,", 86}, // more than one cell
        {"#T9/1,", 65},          {"#T1(E0)/'A',", 3}, {"$T.EQ.#T1(E0),", 3}, {"$M.EQ.#T1(E0),", 3},
    };
    for (const Fault& x : faults) {
        c->pendingError = 0;
        Start(x.text);
        CompileCondition();
        EXPECT_EQ(c->pendingError, x.error) << x.text;
    }
    c->pendingError = 0;
}
} // namespace
