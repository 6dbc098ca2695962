// Whole statements compiled from script text over a DATA stage of one long
// character record: the exact words of each, with block and user jumps
// fixed up as the stage end does; every script's code, closed by the stage
// end, must walk instruction by instruction onto that closing 110 by the
// interpreter's own lengths.  A faulty statement gives its message and
// leaves the words of the statements around it as they are without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "vq/compiler/OperandFixture.h"

// The interpreter's length of the instruction at `at`, opcode and count
// words included (vq/exec): the code is walked as the run will walk it.
int InstructionWords(const int16_t* at, int32_t available);

namespace {
const Words Options = {OpChangeOptions, 1, 0}; // settings re-established at a label

int16_t W(int v) {
    return static_cast<int16_t>(v);
}

class StatementTest : public ExpressionTest {
  protected:
    void SetUp() override {
        ExpressionTest::SetUp();
        Define("G", VarSingle, 2);
        SetSetting("CDI", '/'); // items of label texts are delimited by "/"
    }

    static void SetSetting(const char* key, short value) {
        for (int row = 0; row < SetfmtCount; ++row)
            if (std::memcmp(TheGlobal->SetfmtKeys[row], key, 3) == 0)
                TheGlobal->RunSettings[row] = value;
    }

    // Compiles the script as the stage loop does, closes it with the stage
    // end's 110 and fixes the jumps; the words from the script's start.
    Words Compile(const std::string& script) {
        ResetJumpLabels();
        c->codeStart = c->icfPosition;
        c->codeWords = 1;
        c->stage.countWords = 0;
        Start(script);
        ReadStatementKeyword();
        while (c->statementCode != 401 && !CompileStopped()) {
            if (c->statementCode >= 1 && c->statementCode <= 99)
                CompileExecutable();
            else if (c->statementCode >= 101 && c->statementCode <= 199)
                CompileLogic();
            else
                break;
        }
        EXPECT_EQ(c->statementCode, 401) << script;
        EmitOp(OpEndStage);
        FixUserLabelJumps();
        FixBlockLabelJumps();
        Words words = Emitted();
        ExpectWalksToEnd(words, script);
        words.pop_back();
        return words;
    }

    static void ExpectWalksToEnd(const Words& words, const std::string& script) {
        size_t at = 0;
        while (at < words.size()) {
            const int n = InstructionWords(words.data() + at, static_cast<int32_t>(words.size() - at));
            ASSERT_GT(n, 0) << script << ": no instruction at word " << at + 1;
            if (at + n == words.size()) {
                EXPECT_EQ(words[at], OpEndStage) << script;
                return;
            }
            at += static_cast<size_t>(n);
        }
        ADD_FAILURE() << script << ": the code runs past its end";
    }

    Words LoadSingle(const char* name) {
        const VarEntry v = Var(name);
        return {OpLoadSingleCode, W(Low16(v.wordPosition)), W(High16(v.wordPosition)), v.firstBit,
                W(16 - v.width)};
    }
};

TEST_F(StatementTest, BlocksBranchPastTheirParts) {
    // IF, ELSEIF, ELSE, ENDIF: each part ends with a jump to the end, and
    // each test jumps to the next part.
    EXPECT_EQ(Compile("IF $S/1, THEN, STOP, ELSEIF $S/2, THEN, GOBACK, ELSE, STOP, ENDIF, FINISH,"),
              Join({LoadSingle("S"),
                    {OpAccEqual, 1, OpBranchCondition, 5, OpStop, OpPushFalse, OpBranchCondition,
                     21},
                    Options,
                    LoadSingle("S"),
                    {OpAccEqual, 2, OpBranchCondition, 5, OpGoBack, OpPushFalse, OpBranchCondition,
                     5},
                    Options,
                    {OpStop},
                    Options}));
    EXPECT_EQ(c->blockLevel, 0);
    // A single-statement IF skips the one statement after it; UNLESS negates.
    EXPECT_EQ(Compile("IF $S/1, STOP, GOBACK, UNLESS $S/2, STOP, FINISH,"),
              Join({LoadSingle("S"),
                    {OpAccEqual, 1, OpBranchCondition, 2, OpStop, OpGoBack},
                    LoadSingle("S"),
                    {OpAccEqual, 2, OpNegateTruth, OpBranchCondition, 2, OpStop}}));
    // A nested block inside an ELSE part.
    EXPECT_EQ(Compile("IF $S/1, THEN, ELSE, IF $S/2, THEN, STOP, ENDIF, ENDIF, FINISH,"),
              Join({LoadSingle("S"),
                    {OpAccEqual, 1, OpBranchCondition, 4, OpPushFalse, OpBranchCondition, 17},
                    Options,
                    LoadSingle("S"),
                    {OpAccEqual, 2, OpBranchCondition, 2, OpStop},
                    Options,
                    Options}));
}

// The punch tests of a compiled script: opcode, column (0 for 73, which
// tests the run's current column) and mask.
Words PunchTests(const Words& words) {
    Words tests;
    for (size_t at = 0; at < words.size();) {
        const int n = InstructionWords(words.data() + at, static_cast<int32_t>(words.size() - at));
        if (n <= 0)
            break;
        if (words[at] == OpTestColumn)
            tests.insert(tests.end(), {OpTestColumn, words[at + 1], words[at + 3]});
        else if (words[at] == OpTestColumnMask)
            tests.insert(tests.end(), {OpTestColumnMask, 0, words[at + 1]});
        at += static_cast<size_t>(n);
    }
    return tests;
}

TEST_F(StatementTest, PunchTestsNameTheirColumnWhereverTheRunMayHaveMovedIt) {
    c->run.binaryData = 1;
    const int16_t one = 0x1000, two = 0x0800;
    struct Case {
        const char* script;
        Words tests;
    } cases[] = {
        // Straight on, the column tested last stays current.
        {"DEFINE M$X(2) = $5/1, $5/2, FINISH,",
         {OpTestColumn, 5, one, OpTestColumnMask, 0, two}},
        // FILTER tests its own column.
        {"IF $5/1, STOP, FILTER $6/1, IF $5/2, STOP, FINISH,",
         {OpTestColumn, 5, one, OpTestColumn, 6, one, OpTestColumn, 5, two}},
        // Records that skip a block never test its columns.
        {"IF $6/1, THEN, IF $5/1, STOP, ENDIF, IF $5/2, STOP, FINISH,",
         {OpTestColumn, 6, one, OpTestColumn, 5, one, OpTestColumn, 5, two}},
        // A label is reached from anywhere.
        {"DEFINE $X = $5/1, $5/2, GOTO L1, @L1, DEFINE $X = $5/1, $5/2, FINISH,",
         {OpTestColumn, 5, one, OpTestColumnMask, 0, two, OpTestColumn, 5, one,
          OpTestColumnMask, 0, two}},
        // Listing a location makes it current; at a prompt the operator
        // may move it.
        {"DEFINE $X = $5/1, $5/2, LIST $7, DEFINE $X = $5/1, $5/2, FINISH,",
         {OpTestColumn, 5, one, OpTestColumnMask, 0, two, OpTestColumn, 5, one,
          OpTestColumnMask, 0, two}},
        {"DEFINE $X = $5/1, $5/2, HOLD $K.'Check', DEFINE $X = $5/1, $5/2, FINISH,",
         {OpTestColumn, 5, one, OpTestColumnMask, 0, two, OpTestColumn, 5, one,
          OpTestColumnMask, 0, two}},
        // A prompt that lists no variable lets the operator move it too.
        {"DEFINE $X = $5/1, $5/2, HOLD 'Check', DEFINE $X = $5/1, $5/2, FINISH,",
         {OpTestColumn, 5, one, OpTestColumnMask, 0, two, OpTestColumn, 5, one,
          OpTestColumnMask, 0, two}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PunchTests(Compile(k.script)), k.tests) << k.script;
}

TEST_F(StatementTest, StatementsEmitTheirInstructions) {
    const VarEntry m = Var("M"), s = Var("S"), k = Var("K"), a = Var("A"), g = Var("G");
    const int16_t mw = W(m.wordPosition), sw = W(s.wordPosition);
    const int16_t sOutside = W(~(LowBits(s.width) << (16 - s.firstBit - s.width)));
    struct Case {
        const char* script;
        Words words;
    } cases[] = {
        {"MAKE $M/1.N2.$S/3, FINISH,",
         {OpOrWord, mw, 0, W(BitMask(m.firstBit)), OpAndWord, mw, 0, W(~BitMask(m.firstBit + 1)),
          OpStoreConstantCode, sw, 0, W(16 - s.firstBit - s.width), sOutside, 3}},
        {"MAKE $M/B, FINISH,",
         {OpRestartRows, OpConstantCode, 0, 3, OpStoreRowsList, mw, 0, m.firstBit, 3}},
        {"MAKE $S/N4, FINISH,",
         Join({LoadSingle("S"), {OpAndWordIfAcc, sw, 0, sOutside, 4}})},
        // A one-column field of character data takes the punch's character.
        {"MAKE $5/1.B, FINISH,",
         {OpStringLiteral, 1, 1, W('1' | ' ' << 8), OpTextToColumns, 5, 0, 1, 0, OpBlankPositions,
          5, 0, 1, 0}},
        {"FILTER $S/2, STOP, FILTER OFF, FINISH,",
         Join({LoadSingle("S"), {OpAccEqual, 2, OpBranchCondition, 2, OpStop}, Options})},
        {"FILTER $M/3, FILTER OFF, FINISH,",
         Join({{OpTestWordMask, mw, 0, W(BitMask(m.firstBit + 2)), OpBranchCondition, 1},
               Options})},
        {"GOTO L1, STOP, @L1, GOBACK, FINISH,",
         Join({{OpJump, 5, 0, OpStop, OpNop99}, Options, {OpGoBack}})},
        {"GOOUTTO L2, @L2, FINISH,", Join({{OpGoOutTo, 6, 0, 0, 0, OpNop99}, Options})},
        {"GOTO $G(P1, P2), @P2, @P1, FINISH,",
         Join({LoadSingle("G"), {OpComputedGoto, 5, 16, 0, 12, 0, OpNop99}, Options, {OpNop99},
               Options})},
        {"READ (C) EREC=E1, @E1, READ REWIND (B), FINISH,",
         Join({{OpReadRecord, 1, 0, 0, 3, 500, 0, 12, 0, 0, 0, OpNop99}, Options,
               {OpSelectDataFile, 2}})},
        {"PUNCH (B) ALL, PRINT B $10-12, FINISH,",
         {OpWriteOutputUnit, 1, 0, 2, 500, 0, OpListColumns, 10, 0, 3, 0, 1}},
        {"LIST $K.&*$S.$101-103.BELL.SERIAL, SHOW CLEAR, FINISH,",
         {OpListStart, 1, 0, 1, 0, 0, 0, OpListVariable, k.number, 0, 0, OpListVariable, s.number,
          1, 1, OpListLocation, 4, 101, 0, 3, 0, OpSignal, 1, OpSignal, 3, OpListEnd, OpListStart,
          5, 0, 2, 0, 0, 0, OpSignal, 2, OpListEnd}},
        {"LIST CSV(H,Q) $K, FINISH,",
         {OpListStart, 1, 0, 7, 0, 1, 1, OpListVariable, k.number, 0, 0, OpListEnd}},
        {"CHECK $S/1.$K/2, FINISH,",
         Join({LoadSingle("S"),
               {OpAccEqual, 1, OpAnd, OpLoadInteger, W(k.wordPosition), 0, VarInteger, OpAccEqual,
                2, OpNegateTruth, OpBranchCondition, 17, OpListStart, 1, 0, 6, 0, 0, 0,
                OpListVariable, s.number, 0, 0, OpListVariable, k.number, 0, 0, OpListEnd},
               Options})},
        {"DEFINE $A = 3, FINISH,",
         {OpRealSmallConstant, 3, OpPushReal, OpEndArithmetic, OpStoreReal, W(a.wordPosition), 0}},
        {"DEFINE $K = $A * 2, FINISH,",
         {OpLoadReal, W(a.wordPosition), 0, OpPushReal, OpMultiply, OpRealSmallConstant, 2,
          OpPushReal, OpEndArithmetic, OpStoreInteger, W(k.wordPosition), 0, VarInteger}},
        {"SELECT WR $A.LEVEL 2.3, STOP, FINISH,", {OpStop}},
        {"DEFINE $7-9 = 'ABC', DEFINE $7-9 = $20-22, FINISH,",
         {OpStringLiteral, 2, 3, W('A' | 'B' << 8), W('C'), OpTextToColumns, 7, 0, 3, 0,
          OpMovePositions, 20, 0, 7, 0, 3, 0}},
    };
    for (const Case& x : cases)
        EXPECT_EQ(Compile(x.script), x.words) << x.script;
    EXPECT_EQ(c->weightWR.type, VarReal);
    EXPECT_EQ(c->weightWR.wordPosition, a.wordPosition);
    EXPECT_EQ(c->stage.levelMask, BitMask(1) | BitMask(2));
    EXPECT_EQ(g.count, 2);
    // A new real variable takes its place before its expression.
    const Words words = Compile("DEFINE W$R1 = 2, FINISH,");
    EXPECT_EQ(words, (Words{OpRealSmallConstant, 2, OpPushReal, OpEndArithmetic, OpStoreReal,
                            W(Var("R1").wordPosition), 0}));
    EXPECT_EQ(Var("R1").type, VarReal);
}

TEST_F(StatementTest, CountCarriesTheWeightAndMovesTheListPosition) {
    Compile("SELECT WR $A, FINISH,");
    const VarEntry a = Var("A");
    const Words words = Compile("COUNT 'Ages', FINISH,");
    ASSERT_EQ(words.size(), 14u);
    EXPECT_EQ(Words(words.begin(), words.begin() + 12),
              (Words{OpResetWeights, OpLoadReal, W(a.wordPosition), 0, OpWeight1, OpCount, 1, 0,
                     500, 0, 1, 0}));
    EXPECT_GT(words[12], 0); // the text's labels position
    EXPECT_EQ(c->stage.countWords, 72 * 500 + 12);
    // A list position taken before is rounded up to the next 4k+1.
    c->stage.countWords = 0;
    Compile("SELECT WR 1, LIST $K, FINISH,");
    EXPECT_EQ(c->weightWR.type, 0);
}

TEST_F(StatementTest, OrDefineAndEmsChangeOnlyTheirOwnWords) {
    const Words one = LoadSingle("S");
    auto code = [&](int n) { return Join({one, {OpAccEqual, W(n), OpEndCodeCondition}}); };
    Compile("DEFINE M$X(3) = $S/1, $S/2, $S/3, FINISH,");
    const VarEntry x = Var("X");
    const Words store = {OpStoreRowsList, W(x.wordPosition), 0, x.firstBit, 3};
    // ORDEFINE: the codes already set are ORed in before the store.
    EXPECT_EQ(Compile("ORDEFINE $X = $S/1, $S/2, $S/3, FINISH,"),
              Join({{OpRestartRows},
                    code(1),
                    code(2),
                    code(3),
                    {OpCloseRowsCopy, OpRestartRows, OpCodesFromBitsLimited, W(x.wordPosition), 0,
                     x.firstBit, 3, OpListOr, 3},
                    store}));
    // EMS: a single-coded target starts its list with its own number.
    Compile("DEFINE S$Y = $S/1, $S/2, FINISH,");
    const VarEntry y = Var("Y");
    SetSetting("EMS", 1);
    const Words ems = Compile("DEFINE $Y = $S/1, $S/2, FINISH,");
    SetSetting("EMS", 0);
    const Words plain = Compile("DEFINE $Y = $S/1, $S/2, FINISH,");
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain[0], OpRestartRows);
    EXPECT_EQ(Words(ems.begin(), ems.begin() + 2), (Words{OpRestartRowsSource, y.number}));
    EXPECT_EQ(Words(ems.begin() + 2, ems.end()), Words(plain.begin() + 1, plain.end()));
    // A new target without its code count is numbered before its list, so
    // the several-values report can name it too.
    SetSetting("EMS", 1);
    const Words fresh = Compile("DEFINE S$Y2 = $S/1, $S/2, FINISH,");
    SetSetting("EMS", 0);
    const VarEntry y2 = Var("Y2");
    EXPECT_EQ(y2.count, 2);
    EXPECT_GT(y2.number, y.number);
    ASSERT_GE(fresh.size(), 2u);
    EXPECT_EQ(Words(fresh.begin(), fresh.begin() + 2), (Words{OpRestartRowsSource, y2.number}));
    EXPECT_EQ(Words(fresh.begin() + 2, fresh.end() - 5), Words(plain.begin() + 1, plain.end() - 5));
    // Its own name in its list is a faulty self-reference.
    for (const char* script : {"DEFINE S$Y3 = $Y3/1, STOP, FINISH,",
                               "DEFINE M$Y4 = $Y4 .OR. $M, STOP, FINISH,",
                               "DEFINE S$Y5 = $S .BY. $Y5, STOP, FINISH,"}) {
        const int before = PrintedWith(">>F 479");
        Compile(script);
        EXPECT_EQ(PrintedWith(">>F 479"), before + 1) << script;
    }
}

// Under CSVDATA "$*" is the target's own field wherever the list has it: a
// number for a single-coded target, a list of codes read into the columns
// list for a multi-coded one.
TEST_F(StatementTest, DefineListsReadTheTargetsCsvField) {
    c->run.csvData = 1;
    struct Case {
        const char* script;
        Words list; // after the list's start, before the store; 0 marks the target's number
        int codes;
    } cases[] = {
        {"DEFINE S$CS = $*/1, $*/2..3, FINISH,",
         {OpAssignCsvField, 0, VarLong, OpAccEqual, 1, OpEndCodeCondition, OpAssignCsvField, 0,
          VarLong, OpAccPackedRange, 2 << 8 | 3, OpEndCodeCondition},
         2},
        {"DEFINE M$CM = $*/1, $*/B, $*/C2, $*/4..6, $*/7-9, FINISH,",
         {OpAssignCsvField, 0, VarMulti, OpInColumns, 1, 0, OpEndCodeCondition,
          OpAssignCsvField, 0, VarMulti, OpColumnsCount, OpAccEqual, 0, OpEndCodeCondition,
          OpAssignCsvField, 0, VarMulti, OpColumnsCount, OpAccEqual, 2, OpEndCodeCondition,
          OpAssignCsvField, 0, VarMulti, OpInColumnsRange, 4, 0, 6, 0, OpEndCodeCondition,
          OpAssignCsvField, 0, VarMulti, OpRenumberColumns, 7, 0, 9, 0},
         7},
        // An existing target, and a list that begins with another element.
        {"DEFINE M$CM = $S/1, $*/M, $*/S, $*/32767, $*/1..2, $*/3-4, FINISH,",
         Join({LoadSingle("S"),
               {OpAccEqual, 1, OpEndCodeCondition, OpAssignCsvField, 0, VarMulti, OpColumnsCount,
                OpAccGreater, 1, OpEndCodeCondition, OpAssignCsvField, 0, VarMulti,
                OpColumnsCount, OpAccEqual, 1, OpEndCodeCondition, OpAssignCsvField, 0,
                VarMulti, OpInColumns, 32767, 0, OpEndCodeCondition, OpAssignCsvField, 0,
                VarMulti, OpInColumnsRange, 1, 0, 2, 0, OpEndCodeCondition,
                OpAssignCsvField, 0, VarMulti, OpRenumberColumns, 3, 0, 4, 0}}),
         7},
    };
    for (Case& k : cases) {
        const Words words = Compile(k.script);
        char name[4] = {'C', k.script[10], 0};
        const VarEntry t = Var(name);
        EXPECT_EQ(t.count, k.codes) << k.script;
        for (size_t i = 0; i + 1 < k.list.size(); ++i)
            if (k.list[i] == OpAssignCsvField)
                k.list[i + 1] = t.number;
        ASSERT_GE(words.size(), 6u) << k.script;
        EXPECT_EQ(Words(words.begin() + 1, words.end() - 5), k.list) << k.script;
    }
    // Codes of the field are 1 to 32,767.
    for (const char* script : {"DEFINE M$CM = $*/0, STOP, FINISH,",
                               "DEFINE M$CM = $*/1..32768, STOP, FINISH,"}) {
        const int before = PrintedWith(">>F 311");
        Compile(script);
        EXPECT_EQ(PrintedWith(">>F 311"), before + 1) << script;
    }
}

TEST_F(StatementTest, CardImageFormsNameWholeCards) {
    c->stage.recordForm = 1;
    c->stage.highestCard = 3;
    for (int n = 1; n <= 3; ++n)
        c->stage.cardTypes[n - 1] = 1;
    c->run.cardColumns = 80;
    // COUNT 2 is card 2 from its first column.
    const Words count = Compile("COUNT 2.'Card two', FINISH,");
    ASSERT_GE(count.size(), 10u);
    EXPECT_EQ(Words(count.begin() + 1, count.begin() + 6), (Words{OpCount, 201, 0, 80, 0}));
    // PRINT ALL and PUNCH ALL: one instruction per card.
    EXPECT_EQ(Compile("PRINT ALL, FINISH,"),
              (Words{OpListColumns, 101, 0, 80, 0, 0, OpListColumns, 201, 0, 80, 0, 0,
                     OpListColumns, 301, 0, 80, 0, 0}));
    EXPECT_EQ(Compile("PUNCH (B) ALL, FINISH,"),
              (Words{OpWriteOutputUnit, 101, 0, 2, 80, 0, OpWriteOutputUnit, 201, 0, 2, 80, 0,
                     OpWriteOutputUnit, 301, 0, 2, 80, 0}));
    EXPECT_EQ(Compile("UNLOADTO 2, FINISH,"), (Words{OpCopyLine, 201, 0}));
    const int before = PrintedWith(">>F 308");
    EXPECT_EQ(Compile("UNLOADTO 4, STOP, FINISH,"), Words{OpStop});
    EXPECT_EQ(PrintedWith(">>F 308"), before + 1);
}

TEST_F(StatementTest, DefineBuildsCodeListsWithTheirTexts) {
    const VarEntry s = Var("S");
    const Words one = LoadSingle("S");
    auto code = [&](int n) { return Join({one, {OpAccEqual, W(n), OpEndCodeCondition}}); };
    const Words words = Compile("DEFINE M$X(3) = $S/1, $S/2, $S/3: 'A/B/C', STOP, FINISH,");
    const VarEntry x = Var("X");
    EXPECT_EQ(words, Join({{OpRestartRows},
                           code(1),
                           code(2),
                           code(3),
                           {OpStoreRowsList, W(x.wordPosition), 0, x.firstBit, 3, OpStop}}));
    EXPECT_EQ(x.type, VarMulti);
    EXPECT_EQ(x.count, 3);
    EXPECT_NE(x.texts[0], 0);
    EXPECT_EQ(x.texts[6], x.texts[0]);
    EXPECT_EQ(LabelBytes().find("%H"), LabelBytes().rfind("%H")) << "one text set";

    // A new single-coded variable takes its code count from the list.
    Compile("DEFINE S$Y = $S/1..2, $S/3, FINISH,");
    EXPECT_EQ(Var("Y").count, 2);
    // Two kinds, each with its own texts.
    Compile("DEFINE M V FL $Z = $S/1: 'a': 'first', $S/2: 'b': 'second', FINISH,");
    const VarEntry z = Var("Z");
    EXPECT_NE(z.texts[0], 0);
    EXPECT_NE(z.texts[6], 0);
    EXPECT_NE(z.texts[0], z.texts[6]);
    (void)s;
}

// Elements that give several codes: the instruction of each kind, the codes
// counted into the target and its texts.
TEST_F(StatementTest, DefineListsTakeWholeVariablesAndShorterRanges) {
    c->run.binaryData = 1;
    const VarEntry m = Var("M");
    const Words loadS = LoadSingle("S");
    const Words loadK = {OpLoadInteger, W(Var("K").wordPosition), 0, VarInteger};
    struct Case {
        const char* script;
        Words list; // between the list's start and the store
        int codes;
    } cases[] = {
        {"DEFINE M$D1 = $S, FINISH,", Join({loadS, {OpAccRangeCodes, 1, 5}}), 5},
        {"DEFINE M$D2 = $S/5-3: 'e/d/c', FINISH,", Join({loadS, {OpAccRangeCodes, 5, 3}}), 3},
        {"DEFINE M$D3 = $M, $M/2-3, FINISH,",
         {OpCodesFromBitsLimited, W(m.wordPosition), 0, m.firstBit, 3, OpCodesFromBitsLimited,
          W(m.wordPosition), 0, W(m.firstBit + 1), 2},
         5},
        {"DEFINE M$D4 = $K/100-103, $K/-2--1, FINISH,",
         Join({loadK, {OpAccRangeCodesLong, 100, 0, 103, 0}, loadK,
               {OpAccRangeCodesLong, -2, -1, -1, -1}}),
         6},
        {"DEFINE M$D5 = $7, $8/1-3, $8/3-1, FINISH,",
         {OpPunchesToCodes, 7, 0, 0, 12, 0, OpPunchesToCodes, 8, 0, 3, 3, 0, OpPunchesToCodes, 8,
          0, 10, -3, -1},
         18},
        {"DEFINE M$D6 = $21-22*3/1-4, FINISH,",
         {OpReadCodeFields, 21, 0, 2, 0, 3, OpRenumberColumns, 1, 0, 4, 0}, 4},
        {"DEFINE M$D7 = $S/1, $M/C1-2, FINISH,",
         Join({loadS,
               {OpAccEqual, 1, OpEndCodeCondition, OpClearAcc, OpCountCodes, W(m.wordPosition), 0,
                m.firstBit, 3, OpAccRangeCodes, 1, 2}}),
         3},
    };
    for (const Case& k : cases) {
        const Words words = Compile(k.script);
        ASSERT_GE(words.size(), 6u) << k.script;
        EXPECT_EQ(Words(words.begin() + 1, words.end() - 5), k.list) << k.script;
        char name[4] = {'D', k.script[10], 0};
        EXPECT_EQ(Var(name).count, k.codes) << k.script;
    }
    EXPECT_NE(Var("D2").texts[0], 0);

    // A backward slice of a multi-coded variable and three texts for two
    // codes are refused.
    const int before19 = PrintedWith(">>F 319");
    Compile("DEFINE M$E1 = $M/3-2, STOP, FINISH,");
    EXPECT_EQ(PrintedWith(">>F 319"), before19 + 1);
    const int before242 = PrintedWith(">>F 542");
    Compile("DEFINE M$E2 = $M/1-2: 'a/b/c', STOP, FINISH,");
    EXPECT_EQ(PrintedWith(">>F 542"), before242 + 1);
}

// "$$" is the codes a multi-coded target's list has given so far: word 0,
// read by the interpreter from the list being built, code n at start n.
TEST_F(StatementTest, CodesSoFarAreReadFromTheListBeingBuilt) {
    const Words loadS = LoadSingle("S");
    const Words two = Join({loadS, {OpAccEqual, 1, OpEndCodeCondition}, loadS,
                            {OpAccEqual, 2, OpEndCodeCondition}});
    struct Case {
        const char* script;
        Words after; // the words after the two first codes, before the store
        int codes;
    } cases[] = {
        {"DEFINE M$Y1 = $S/1, $S/2, $$/2, FINISH,",
         {OpTestAnyBit, 0, 0, 2, 1, OpEndCodeCondition}, 3},
        {"DEFINE M$Y2 = $S/1, $S/2, $$/1..2, FINISH,",
         {OpTestAnyBit, 0, 0, 1, 2, OpEndCodeCondition}, 3},
        {"DEFINE M$Y3 = $S/1, $S/2, $$, FINISH,", {OpCodesFromBitsLimited, 0, 0, 1, 2}, 4},
        {"DEFINE M$Y4 = $S/1, $S/2, $$/2-2, FINISH,", {OpCodesFromBitsLimited, 0, 0, 2, 1}, 3},
    };
    for (const Case& k : cases) {
        const Words words = Compile(k.script);
        ASSERT_GE(words.size(), two.size() + 6) << k.script;
        EXPECT_EQ(Words(words.begin() + 1, words.begin() + 1 + static_cast<long>(two.size())), two)
            << k.script;
        EXPECT_EQ(Words(words.begin() + 1 + static_cast<long>(two.size()), words.end() - 5),
                  k.after)
            << k.script;
        char name[4] = {'Y', k.script[10], 0};
        EXPECT_EQ(Var(name).count, k.codes) << k.script;
    }
    // The count of the codes so far, alone and in a CT( list.
    for (const char* script : {"DEFINE M$Y5 = $S/1, $$/C1, FINISH,",
                               "DEFINE M$Y6 = $S/1, CT($$)/1, FINISH,"}) {
        const Words words = Compile(script);
        const Words count = {OpCountCodes, 0, 0, 1, 1};
        EXPECT_NE(std::search(words.begin(), words.end(), count.begin(), count.end()), words.end())
            << script;
    }
    // Only in a multi-coded target's own list, before its E.
    for (const char* script : {"DEFINE M$Z1 = $S/1, E, $$/1, STOP, FINISH,",
                               "DEFINE S$Z2 = $S/1, $$/1, STOP, FINISH,",
                               "IF $$/1, THEN, STOP, ENDIF, FINISH,"}) {
        const int before = PrintedWith(">>F 479");
        Compile(script);
        EXPECT_EQ(PrintedWith(">>F 479"), before + 1) << script;
    }
}

// Under TRU an integer assignment truncates its operands; the expression of
// the next statement is compiled as it would be on its own.
TEST_F(StatementTest, TruncationEndsWithItsAssignment) {
    SetSetting("TRU", 1);
    const Words alone = Compile("MAKE $M/($K + 1), FINISH,");
    const Words after = Compile("DEFINE I$TK = $K + 1, MAKE $M/($K + 1), FINISH,");
    SetSetting("TRU", 0);
    ASSERT_GT(after.size(), alone.size());
    EXPECT_EQ(Words(after.end() - static_cast<long>(alone.size()), after.end()), alone);
    EXPECT_NE(std::find(after.begin(), after.end() - static_cast<long>(alone.size()), OpTruncate),
              after.end() - static_cast<long>(alone.size()));
}

TEST_F(StatementTest, DefineCombinesOperandsAndBuildsTexts) {
    Define("M2", VarMulti, 3);
    const VarEntry m = Var("M"), m2 = Var("M2"), g = Var("G"), k = Var("K"), t = Var("T");
    const Words loadM = {OpCodesFromBitsLimited, W(m.wordPosition), 0, m.firstBit, 3};
    const Words loadM2 = {OpCodesFromBitsLimited, W(m2.wordPosition), 0, m2.firstBit, 3};
    auto store = [&](const char* name, int codes) {
        const VarEntry v = Var(name);
        EXPECT_EQ(v.count, codes) << name;
        return Words{OpStoreRowsList, W(v.wordPosition), 0, v.firstBit, W(codes)};
    };
    Words words = Compile("DEFINE M$U = $M .OR. .NOT. $M2, FINISH,");
    EXPECT_EQ(words, Join({{OpRestartRows}, loadM, {OpCloseRowsCopy, OpRestartRows}, loadM2,
                           {OpListNot, 3, OpListOr, 3}, store("U", 3)}));
    words = Compile("DEFINE M$P = $M.BY.$G, FINISH,");
    EXPECT_EQ(words, Join({{OpRestartRows}, loadM,
                           {OpCloseRowsCopy, OpRestartRows, OpSingleCodeList, W(g.wordPosition), 0,
                            g.firstBit, W(16 - g.width), 2, OpListProduct, 2},
                           store("P", 6)}));
    // Texts: a function of an integer into a text, and a concatenation.
    Compile("DEFINE C$TXT(8), FINISH,");
    const VarEntry txt = Var("TXT");
    EXPECT_EQ(Compile("DEFINE $TXT = %STR($K), FINISH,"),
              (Words{OpLoadInteger, W(k.wordPosition), 0, VarInteger, OpTextFunction, 201,
                     OpStoreSubstring, W(txt.wordPosition), 0, 1, 8, 8}));
    words = Compile("DEFINE C$T2 = 'AB' // $T(1:3), FINISH,");
    const VarEntry t2 = Var("T2");
    EXPECT_EQ(t2.count, 5);
    EXPECT_EQ(words, (Words{OpStringLiteral, 1, 2, W('A' | 'B' << 8), OpCopyText2,
                            OpTextSubstring, W(t.wordPosition), 0, 1, 3, 10, OpConcatenate,
                            OpStoreSubstring, W(t2.wordPosition), 0, 1, 5, 5}));
    const int unknown = PrintedWith(">>F 381");
    Compile("DEFINE C$T3 = %STR($K), FINISH,");
    EXPECT_EQ(PrintedWith(">>F 381"), unknown + 1);
    const int mixed = PrintedWith(">>F 306");
    Compile("DEFINE M$BAD = $M .AND. $G, FINISH,");
    EXPECT_EQ(PrintedWith(">>F 306"), mixed + 1);
}

TEST_F(StatementTest, ArraysAreSizedAndIndexed) {
    Compile("ARRAYTEMP I$ARR(3,4), ARRAYTEMP M$CODES(2)(20), FINISH,");
    const VarEntry arr = Var("ARR"), codes = Var("CODES");
    EXPECT_EQ(arr.arrayMark, 1);
    EXPECT_EQ(arr.elementSize, 4);
    EXPECT_EQ(arr.arraySize, 48);
    EXPECT_EQ(arr.dimensions, 2);
    EXPECT_EQ(codes.elementSize, 4);
    EXPECT_EQ(arr.arrayFirst, 0); // byte offsets in array space
    EXPECT_EQ(codes.arrayFirst, 48);
    EXPECT_EQ(c->stage.arrayBytes, 56);
    const Words words = Compile("DEFINE I$ARR(2,3) = 5, FINISH,");
    const Words tail = {OpArrayAddress, 2, VarInteger, 0, 0, 4, 2, 3, 4, 1,
                        OpRealSmallConstant, 5, OpPushReal, OpEndArithmetic, OpRoundReal,
                        OpArrayElement, 2};
    ASSERT_GE(words.size(), tail.size());
    EXPECT_EQ(Words(words.end() - static_cast<long>(tail.size()), words.end()), tail);

    // A multi-coded element in a DEFINE list: a slice of its codes, or all.
    const Words list = Compile("DEFINE M$FROMARR = $CODES(1)/2-4, $CODES(2), FINISH,");
    const Words index = {OpArithOpen, OpRealSmallConstant, 1, OpPushReal, OpArrayAddress, 1,
                         VarMulti, 48, 0, 4, 1, 2, 1, 1};
    ASSERT_GE(list.size(), 1 + index.size());
    EXPECT_EQ(Words(list.begin() + 1, list.begin() + 1 + static_cast<long>(index.size())), index);
    EXPECT_EQ(Words(list.begin() + 1 + static_cast<long>(index.size()),
                    list.begin() + 5 + static_cast<long>(index.size())),
              (Words{OpArrayElementCodes, 3, 2, 3}));
    EXPECT_EQ(Var("FROMARR").count, 23);
}

TEST_F(StatementTest, CheckListsItsOwnTextUnderCkt) {
    SetSetting("CKT", 1);
    const VarEntry k = Var("K");
    const Words words = Compile("CHECK 'Spend too high'. $K/<2000, FINISH,");
    const std::string labels = LabelBytes();
    EXPECT_NE(labels.find("$K/<2000"), std::string::npos);
    EXPECT_NE(labels.find("Spend too high"), std::string::npos);
    // The source text's line comes before the message's, then the item.
    const Words tail = {OpListVariable, k.number, 0, 0, OpListEnd};
    ASSERT_GE(words.size(), tail.size() + 6 + 3);
    EXPECT_EQ(Words(words.end() - 5 - 3, words.end() - 3), tail);
    EXPECT_EQ(words[words.size() - 14], OpDelimitedLabelLine);
    EXPECT_EQ(words[words.size() - 11], OpDelimitedLabelLine);
    EXPECT_LT(words[words.size() - 10], words[words.size() - 13]) << "the message is read first";
}

TEST_F(StatementTest, WriteBackJoinsTouchingRanges) {
    // Seven one-bit variables side by side in one word; G1 and G2 are gaps.
    for (int i = 0;; ++i) {
        char filler[16];
        std::snprintf(filler, sizeof filler, "F%d", i);
        Define(filler, VarSingle, 1);
        if (Var(filler).firstBit == 0)
            break; // a fresh word has begun
    }
    for (const char* name : {"WA", "WB", "WC", "G1", "WD", "G2", "WE"})
        Define(name, VarSingle, 1);
    const VarEntry a = Var("WA"), d = Var("WD"), e = Var("WE");
    c->stage.writeBack = 19999; // as a DATA stage starts
    ASSERT_EQ(a.wordPosition, e.wordPosition);
    auto bit = [](const VarEntry& v) { return W(v.wordPosition * 16 + v.firstBit); };
    EXPECT_EQ(Compile("WRITE BACK(2) $WC.$WA.$WB, FINISH,"),
              (Words{OpWriteback, 3, 4, bit(a), 0, 3, 0}));
    // B fills the gap between A and C: A+B+C, D, E.
    EXPECT_EQ(Compile("WRITE BACK $WA.$WC.$WD.$WE.$WB, FINISH,"),
              (Words{OpWriteback, 2, 12, bit(a), 0, 3, 0, bit(d), 0, 1, 0, bit(e), 0, 1, 0}));
    const int overlap = PrintedWith(">>W 329");
    EXPECT_EQ(Compile("WRITE BACK $WA.$WA, FINISH,"),
              (Words{OpWriteback, 2, 8, bit(a), 0, 1, 0, bit(a), 0, 1, 0}));
    EXPECT_EQ(PrintedWith(">>W 329"), overlap + 1);
    EXPECT_EQ(c->stage.writeBack, 2);
}

TEST_F(StatementTest, PromptsNameTheirVariableAndText) {
    const Words words = Compile("ACCEPT S$ANS(3).'Which one', FINISH,");
    const VarEntry ans = Var("ANS");
    ASSERT_EQ(words.size(), 15u);
    EXPECT_EQ(Words(words.begin(), words.begin() + 12),
              (Words{OpListStart, 1, 0, 5, 0, 0, 0, OpListVariable, ans.number, 0, 0,
                     OpDelimitedLabelLine}));
    EXPECT_EQ(words.back(), OpListEnd);
    EXPECT_EQ(ans.count, 3);
    struct Case {
        const char* faulty;
        const char* message;
    } cases[] = {
        {"HOLD S$BIG(30).'x', FINISH,", ">>F 307"},
        {"REPLY M$MANY(2).'x', FINISH,", ">>F 303"},
        {"ACCEPT S$NOTEXT(2)., FINISH,", ">>F 338"},
        // No answer is stored into an array element.
        {"ARRAYTEMP I$ANSWERS(3), HOLD $ANSWERS(2).'x', FINISH,", ">>F 303"},
    };
    for (const Case& x : cases) {
        const int before = PrintedWith(x.message);
        Compile(x.faulty);
        EXPECT_EQ(PrintedWith(x.message), before + 1) << x.faulty;
    }
    c->stageKind = 2;
    const int stage = PrintedWith(">>F 347");
    Compile("HOLD $K.'x', FINISH,");
    EXPECT_EQ(PrintedWith(">>F 347"), stage + 1);
    c->stageKind = 1;
}

TEST_F(StatementTest, TablesAreListedAndTheirCellsSelected) {
    TableEntry t{};
    std::memcpy(t.name, "T1      ", 8);
    t.spacePosition = 101;
    t.columns = 3;
    t.rows = 2;
    t.cellKind = 1;
    t.type = 1;
    ASSERT_EQ(rttabf(2, &t, 0), 0);
    const int16_t* name = reinterpret_cast<const int16_t*>(t.name);
    EXPECT_EQ(Compile("LIST #T1, FINISH,"),
              (Words{OpListStart, 1, 0, 1, 0, 0, 0, OpListTableCells, 101, 0, 3, 2, name[0],
                     name[1], name[2], name[3], 1, 1, OpListEnd}));
    struct Case {
        const char* text;
        int error;
        int cells;
        int first, last; // columns, or elements
    } cases[] = {
        {"#T1(C0-2,R1),", 0, 3, 0, 2},
        {"#T1(R1,C2),", 0, 1, 2, 2},
        {"#T1(WW,E$),", 0, 1, 5, 5},
        {"#T1(E$-1-$),", 0, 2, 4, 5},
        {"#T1,", 0, 6, 0, 2},
        {"#T1(C3),", 87, 0, 0, 0},
        {"#T1(C2-1),", 76, 0, 0, 0},
        {"#T1(X1),", 86, 0, 0, 0},
        {"#T1(C1 R0),", 40, 0, 0, 0},
        {"#T9,", 65, 0, 0, 0},
    };
    for (const Case& x : cases) {
        c->pendingError = 0;
        Start(x.text);
        TablePart part{};
        if (CompileTableReference() == 0)
            ReadTablePart(&part);
        EXPECT_EQ(c->pendingError, x.error) << x.text;
        if (x.error != 0)
            continue;
        EXPECT_EQ(part.cells, x.cells) << x.text;
        EXPECT_EQ(part.firstColumn, x.first) << x.text;
        EXPECT_EQ(part.lastColumn, x.last) << x.text;
    }
    c->pendingError = 0;
    Start("#T1(WU,C1,R1),");
    ASSERT_EQ(CompileTableOperand(), 0);
    // Counted from 0 in the script, from 1 in the code.
    EXPECT_EQ(Emitted(), (Words{OpSelectTable, 101, 0, 3, 2, 1, OpTablePart, 1, OpTableCellRanges,
                                2, 0, 2, 0, 2, 2, OpLoadTableOperand, OpFirstCell}));
    EXPECT_EQ(c->currentOperand.type, VarReal);
    // A cell in an expression.
    const VarEntry a = Var("A");
    EXPECT_EQ(Compile("DEFINE $A = #T1(E0) * 2, FINISH,"),
              (Words{OpSelectTable, 101, 0, 3, 2, 1, OpTableCellRange, 1, 0, 1, 0,
                     OpLoadTableOperand, OpFirstCell, OpPushReal, OpMultiply, OpRealSmallConstant,
                     2, OpPushReal, OpEndArithmetic, OpStoreReal, W(a.wordPosition), 0}));
    Start("#T1(C0-1,R1),");
    EXPECT_EQ(CompileTableOperand(), -1);
    EXPECT_EQ(c->pendingError, 86);
    c->pendingError = 0;
}

TEST_F(StatementTest, IgnoreKeepsItsKeys) {
    Compile("IGNORE ABC.%XYZ, IGNORE OFF ABC, IGNORE DEF, IGNORE, FINISH,");
    EXPECT_EQ(c->ignoreCount, 2);
    EXPECT_EQ(std::string(c->ignoreKeys[0], 4), std::string("DEF\0", 4));
    EXPECT_EQ(std::string(c->ignoreKeys[1], 4), "%XYZ");
}

// Each faulty script gives its message once, and the statements after the
// faulty one compile to the words they have without it.
TEST_F(StatementTest, FaultsAreReportedAndTheRestCompilesAsWithout) {
    struct Case {
        const char* faulty;
        const char* message;
        const char* without;
    } cases[] = {
        {"ENDIF, STOP, FINISH,", ">>F 348", "STOP, FINISH,"},
        {"ELSE, STOP, FINISH,", ">>F 348", "STOP, FINISH,"},
        {"FILTER $K/1, STOP, FINISH,", ">>F 303", "STOP, FINISH,"},
        {"FILTER $S/9, STOP, FINISH,", ">>F 311", "STOP, FINISH,"},
        {"FILTER $S 1, STOP, FINISH,", ">>F 487", "STOP, FINISH,"},
        {"MAKE $5/12, STOP, FINISH,", ">>F 488", "STOP, FINISH,"},
        {"MAKE $5/N1, STOP, FINISH,", ">>F 571", "STOP, FINISH,"},
        {"MAKE $S/NB, STOP, FINISH,", ">>F 317", "STOP, FINISH,"},
        {"MAKE $A/1, STOP, FINISH,", ">>F 303", "STOP, FINISH,"},
        {"GOTO $G(P1), STOP, @P1, FINISH,", ">>F 332", "STOP, @P1, FINISH,"},
        {"GOTO L1, @L1, @L1, STOP, FINISH,", ">>F 324", "GOTO L1, @L1, STOP, FINISH,"},
        {"@FINISH, STOP, FINISH,", ">>F 323", "STOP, FINISH,"},
        {"READ REWIND (A), STOP, FINISH,", ">>F 473", "STOP, FINISH,"},
        {"PUNCH (Z) ALL, STOP, FINISH,", ">>F 472", "STOP, FINISH,"},
        {"SHOW #T1, STOP, FINISH,", ">>F 335", "STOP, FINISH,"},
        {"SELECT WR $S, STOP, FINISH,", ">>F 303", "STOP, FINISH,"},
        {"SELECT WR 2, STOP, FINISH,", ">>F 342", "STOP, FINISH,"},
        {"IGNORE ABCD, STOP, FINISH,", ">>F 371", "STOP, FINISH,"},
        {"IGNORE %AB, STOP, FINISH,", ">>F 374", "STOP, FINISH,"},
        {"DEFINE M$Q = $S/1, $S/2: 'A/B/C', STOP, FINISH,", ">>F 542", "STOP, FINISH,"},
        {"DEFINE M$Q2, STOP, FINISH,", ">>F 306", "STOP, FINISH,"},
        {"DEFINE $S = $K/1, STOP, FINISH,", ">>F 304", "STOP, FINISH,"},
        {"DEFINE S$M = $S/1, $S/2, $S/3, STOP, FINISH,", ">>F 304", "STOP, FINISH,"},
        {"ORDEFINE $K = 1, STOP, FINISH,", ">>F 304", "STOP, FINISH,"},
        {"DEFINE $7-9 = 'AB', STOP, FINISH,", ">>F 320", "STOP, FINISH,"},
        {"ARRAYTEMP S$BAD(2), STOP, FINISH,", ">>F 340", "STOP, FINISH,"},
        {"ARRAYTEMP I$BAD(2;3), STOP, FINISH,", ">>F 486", "STOP, FINISH,"},
        {"ACCEPT W$ANSWER.'How much', STOP, FINISH,", ">>F 303", "STOP, FINISH,"},
        {"REPLY $S 'Which', STOP, FINISH,", ">>F 335", "STOP, FINISH,"},
        // A count test between two E elements must not hide the first E.
        {"DEFINE S$Q = $S/1, E, $M/C1, E, STOP, FINISH,", ">>F 480", "STOP, FINISH,"},
        // A new target has no value for its own expression to use.
        {"DEFINE W$NEWW = $NEWW + 1, STOP, FINISH,", ">>F 302", "STOP, FINISH,"},
        {"DEFINE I$NEWI = 2 * $NEWI, STOP, FINISH,", ">>F 302", "STOP, FINISH,"},
        // A variable already defined needs its new value.
        {"DEFINE $S, STOP, FINISH,", ">>F 482", "STOP, FINISH,"},
        {"DEFINE W$A, STOP, FINISH,", ">>F 482", "STOP, FINISH,"},
        // A field of 100 columns or more cannot be indexed.
        {"DEFINE S$F10 = $1-120(5)/1, STOP, FINISH,", ">>F 310", "STOP, FINISH,"},
    };
    for (const Case& x : cases) {
        const int before = PrintedWith(x.message);
        const Words faulty = Compile(x.faulty);
        EXPECT_EQ(PrintedWith(x.message), before + 1) << x.faulty;
        const Words without = Compile(x.without);
        ASSERT_GE(faulty.size(), without.size()) << x.faulty;
        EXPECT_EQ(Words(faulty.end() - static_cast<long>(without.size()), faulty.end()), without)
            << x.faulty;
    }
}

TEST_F(StatementTest, BlockDepthAndNestingAreBounded) {
    std::string deep;
    for (int i = 0; i < 17; ++i)
        deep += "IF $S/1, THEN, ";
    const int before = PrintedWith(">>F 392");
    Compile(deep + "STOP, FINISH,");
    EXPECT_EQ(PrintedWith(">>F 392"), before + 1);
    EXPECT_EQ(c->blockLevel, 16);
    c->blockLevel = 0;
    const int nested = PrintedWith(">>F 333");
    Compile("IF $S/1, IF $S/2, STOP, FINISH,");
    EXPECT_EQ(PrintedWith(">>F 333"), nested + 1);
}

TEST_F(StatementTest, UnreachableStatementsAndBackwardJumpsWarn) {
    const int unreachable = PrintedWith(">>W 327");
    Compile("GOTO L1, STOP, STOP, @L1, STOP, FINISH,");
    EXPECT_EQ(PrintedWith(">>W 327"), unreachable + 2);
    const int backward = PrintedWith(">>W 329");
    EXPECT_EQ(Compile("@B1, GOTO B1, FINISH,"), Join({{OpNop99}, Options, {OpJump, 1, 0}}));
    EXPECT_EQ(PrintedWith(">>W 329"), backward + 1);
    c->stageKind = 2;
    const int tables = PrintedWith(">>F 481");
    Compile("@B2, GOTO B2, FINISH,");
    EXPECT_EQ(PrintedWith(">>F 481"), tables + 1);
    c->stageKind = 1;
}
} // namespace
