// Table, text, PRINTTABLE and deck statements compiled from script text:
// the words each emits, the table entries and texts they leave, and a
// faulty statement reported once while the ones after it compile as
// without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vq/compiler/OperandFixture.h"

// The interpreter's own instruction lengths, for the opcodes whose length
// the code gives.
int InstructionWords(const int16_t* at, int32_t available);

namespace {
// Fixture for statement tests. Compile drives a script through the same calls a stage would make
// and returns the words emitted, while tables, texts and settings stay behind in the shared
// compiler state, so a later Compile in the same test sees what an earlier one defined. The static
// helpers build the expected words from the variables' own entries, so the expectations follow
// wherever the base fixture placed S, M, A, K and T.
class TableStatementTest : public ExpressionTest {
  protected:
    void SetUp() override {
        ExpressionTest::SetUp();
        // Positions in the table space count from 1, so the first table of a test starts at byte 1
        // and 24 float cells leave the next free byte at 97.
        c->tableSpacePosition = 1;
        c->stageCount = 1;
    }

    // Compiles statements up to FINISH, as a stage's statement loop would.
    Words Compile(const std::string& script) {
        // Each Compile returns the words of its own script: after an earlier script has emitted
        // code, word 0 is still the first word of the new one.
        Start(script);
        ReadStatementKeyword();
        // The keyword is read once before the loop, so every compile routine must leave the code
        // of the next statement in statementCode, after a fault too. The loop ends at FINISH
        // (401), when compilation stops, or in reader state 4.
        while (c->statementCode != 401 && !CompileStopped() && c->readerState != 4) {
            const int code = c->statementCode;
            // The hundreds of the statement code choose the routine. A code outside these ranges
            // breaks out with its value kept, and the check below then fails with the script's
            // text.
            if (code >= 1 && code <= 99)
                CompileExecutable();
            else if (code >= 101 && code <= 199)
                CompileLogic();
            else if (code >= 201 && code <= 299)
                CompileTextDefinition(0);
            else if (code >= 301 && code <= 399)
                CompilePrintTable();
            else if (code >= 501 && code <= 599)
                CompileDeck();
            else
                break;
        }
        // Proves that the whole script was read: a statement that stops early or loses its place
        // leaves another code here.
        EXPECT_EQ(c->statementCode, 401) << script;
        return Emitted();
    }

    // Looks up a defined table by name and returns a copy of its entry, so a test must call it
    // again to see texts added later. The key is eight characters padded with blanks and has no
    // terminating null, so names may be at most eight characters long.
    TableEntry Table(const char* name) {
        TableEntry t{};
        std::memset(t.name, ' ', 8);
        std::memcpy(t.name, name, std::strlen(name));
        EXPECT_EQ(rttabf(1, &t, -1), 1) << name;
        return t;
    }

    // An instruction's first three words: the opcode, then a 32-bit position as its low and high
    // halves. Position 49 gives 49, 0, and 70000 gives 4464, 1.
    static Words Split(int op, int32_t position) {
        return {static_cast<int16_t>(op), static_cast<int16_t>(Low16(position)),
                static_cast<int16_t>(High16(position))};
    }

    // Expected words for a single-coded variable on either side of a table; the tests use it for
    // columns as well as rows. The fifth word is 16 less the width, so a width of 4 bits gives 12.
    Words SingleRows(const char* name) {
        const VarEntry v = Var(name);
        return Join({Split(OpSingleCodeClose, v.wordPosition),
                     {v.firstBit, static_cast<int16_t>(16 - v.width), v.count}});
    }

    // The multi-coded counterpart of SingleRows. It has no width word, so the instruction is five
    // words long instead of six.
    Words MultiColumns(const char* name) {
        const VarEntry v = Var(name);
        return Join({Split(OpCodesFromBits, v.wordPosition), {v.firstBit, v.count}});
    }

    // The nine-word instruction that closes an increment. Columns come before rows here, while the
    // case tables below list rows first: a 6 by 4 table is passed as 4, 6.
    static Words Cells(int op, int32_t position, int columns, int rows, int kind, int flags = 3) {
        return Join({Split(op, position),
                     {static_cast<int16_t>(columns), static_cast<int16_t>(rows),
                      static_cast<int16_t>(kind), 0, 0, static_cast<int16_t>(flags)}});
    }

    // Every instruction by its length in the opcode list, up to the stage
    // end that closes the words.
    static bool WalksToTheEnd(Words words) {
        // The vector is taken by value, so the added stage end does not reach the caller. An empty
        // list becomes the stage end alone and passes, which is what a table without
        // incrementation needs.
        words.push_back(OpEndStage);
        size_t at = 0;
        while (at < words.size()) {
            const OpcodeInfo* op = FindOpcode(words[at]);
            // A word that is no known opcode means that the instruction before it had a different
            // length from the one in the list.
            if (op == nullptr || op->words == OpcodeNoInstruction)
                return false;
            // The stage end counts only as the last word. Found earlier, it is a data word taken
            // for an opcode after a wrong step.
            if (words[at] == OpEndStage)
                return at + 1 == words.size();
            // A variable-length instruction is measured from its own words. The count of words
            // left is passed along so the measuring has a limit to keep to.
            const int n =
                op->words == OpcodeVariableLength
                    ? InstructionWords(words.data() + at, static_cast<int32_t>(words.size() - at))
                    : op->words;
            // A length of zero would repeat the same word for ever, and a negative one would walk
            // backwards.
            if (n <= 0)
                return false;
            at += static_cast<size_t>(n);
        }
        // Reached when the last step jumped past the added stage end, so an instruction claims
        // more words than were emitted.
        return false;
    }
};

// Checks the order within an increment: the weight or the value first, then rows, then columns,
// then the cells. Each case also checks the entry the table leaves. S has five codes and M three,
// and each side gets one place more, hence 6 rows and 4 columns.
TEST_F(TableStatementTest, TabulateEmitsTheIncrementOfItsCells) {
    const Words rowsS = SingleRows("S"), columnsM = MultiColumns("M"), columnsS = SingleRows("S");
    const Words loadA = LoadReal("A");
    const VarEntry k = Var("K");
    // An integer weight is converted to a real when it is loaded, unlike A, which is loaded as a
    // real directly.
    const Words loadK =
        Join({Split(OpRealFromInteger, k.wordPosition), {static_cast<int16_t>(VarInteger)}});
    // The numbers after the words are the expected entry: type, rows, columns, cell kind and
    // position. In these cases cell kind 1 is the plain table, 3 the one with DBL and 5 the
    // weighted one.
    struct Case {
        const char* script;
        Words words;
        int type, rows, columns, kind, position;
    } cases[] = {
        {"TABULATE #T1 = $S * $M, FINISH,",
         Join({{OpStartIncrement},
               rowsS,
               {OpStartColumns},
               columnsM,
               Cells(OpIncrementCells, 1, 4, 6, 1)}),
         1, 6, 4, 1, 1},
        {"TABULATE T2 = $S * $M + 2.5, FINISH,",
         Join({{OpStartIncrement},
               Real(OpRealConstant, 2.5),
               {OpWeight2},
               rowsS,
               {OpStartColumns},
               columnsM,
               Cells(OpIncrementCells, 1, 4, 6, 5)}),
         1, 6, 4, 5, 1},
        {"TABULATE #T3 = $S * $M + $K, FINISH,",
         Join({{OpStartIncrement},
               loadK,
               {OpWeight2},
               rowsS,
               {OpStartColumns},
               columnsM,
               Cells(OpIncrementCells, 1, 4, 6, 5)}),
         1, 6, 4, 5, 1},
        {"TABULATE #T4 = @A * $S, FINISH,",
         Join({{OpStartIncrement},
               loadA,
               {OpTabulatedValue},
               {OpStartColumns},
               columnsS,
               Cells(OpValueIncrement, 1, 6, 4, 1)}),
         2, 4, 6, 1, 1},
        // Statistics of a real: five values kept in the 48 bytes before the
        // cells.
        {"TABULATE #T5 = $A(5) * $S, FINISH,",
         Join({{OpStartIncrement},
               loadA,
               Split(OpSearchTable, 1),
               {13, 5, 0, 0},
               {OpCloseList},
               {OpStartColumns},
               columnsS,
               Cells(OpIncrementCells, 49, 6, 6, 1)}),
         13, 6, 6, 1, 49},
        {"TABULATE #T6 (F=DBL) = $S * $M, FINISH,",
         Join({{OpStartIncrement},
               rowsS,
               {OpStartColumns},
               columnsM,
               Cells(OpIncrementCells, 1, 4, 6, 3)}),
         1, 6, 4, 3, 1},
        // Without incrementation the table is defined and no code is made.
        {"TABULATE #T7 (F=NITB) = $S * $M, FINISH,", {}, 1, 6, 4, 1, 1},
    };
    for (const Case& x : cases) {
        // Going back to byte 1 gives every case the same expected position. The new table then
        // overlays the earlier one, which does no harm here because no code is run.
        c->tableSpacePosition = 1;
        const Words words = Compile(x.script);
        EXPECT_EQ(words, x.words) << x.script;
        EXPECT_TRUE(WalksToTheEnd(words)) << x.script;
        // Table numbers count from 1, so the count is also the number of the table defined last.
        const TableEntry& t = *TableAt(TableCount());
        EXPECT_EQ(t.type, x.type) << x.script;
        EXPECT_EQ(t.rows, x.rows) << x.script;
        EXPECT_EQ(t.columns, x.columns) << x.script;
        EXPECT_EQ(t.cellKind, x.kind) << x.script;
        EXPECT_EQ(t.spacePosition, x.position) << x.script;
    }
    // The table's own options end with it.
    EXPECT_EQ(SettingValue("DBL"), 0);
    // The last case switched ITB off in its own parentheses, and the setting is on again after it.
    EXPECT_EQ(SettingValue("ITB"), 1);
    // Every message counted in these tests starts with ">>", so this asks that no case reported
    // anything.
    EXPECT_EQ(PrintedWith(">>"), 0);
}

TEST_F(TableStatementTest, TablesTakeTheirPlacesInTheTableSpace) {
    Compile("TABULATE #A1 = $S * $M, TABULATE #A2 = $M * $M, TABULATE #A3 = $A(2) * $M, FINISH,");
    // 6 x 4 float cells, then 4 x 4 from byte 97, then 24 bytes of values
    // and 4 x 4 cells from the next boundary.
    EXPECT_EQ(Table("A1").spacePosition, 1);
    EXPECT_EQ(Table("A2").spacePosition, 97);
    // A2 ends at byte 160, and the kept values of A3 fill the 24 bytes from 161, so its cells
    // start at 185. This agrees with the 48 bytes of a table with five values: eight bytes for
    // each value and eight more.
    EXPECT_EQ(Table("A3").spacePosition, 161 + 24);
    EXPECT_EQ(Table("A3").statisticsValues, 2);
    // The cells of A3 are three rows, two values and one more, by four columns of four bytes: 185
    // + 48 = 233 is the next free byte.
    EXPECT_EQ(c->tableSpacePosition, 185 + 3 * 4 * 4);
}

// A code block reaches a limited stretch of the table space, so a table that does not fit must
// close the block before its increment is emitted. The block has to be open beforehand, which is
// why EmitCodeBlock comes before the first statement.
TEST_F(TableStatementTest, ATableBeyondTheBlockWindowOpensANewBlock) {
    c->stageKind = 2;
    EmitCodeBlock(1);
    Compile("TABULATE #W1 = $S * $M, FINISH,");
    // Past the 30,720 bytes of the block's window: the block closes and the
    // next one's window starts at the table.
    c->tableSpacePosition = 30700;
    const Words moved = Compile("TABULATE #W2 = $S * $M, FINISH,");
    ASSERT_GE(moved.size(), 2u);
    EXPECT_EQ(moved[0], OpBlockEnd);
    EXPECT_EQ(moved[1], OpBlockStart);
    // W2 needs 96 bytes and would run past 30720. Its start is also rounded up so that the bytes
    // before it are a multiple of 8: 30699 becomes 30704, hence position 30705.
    EXPECT_EQ(Table("W2").spacePosition, 30705);
    // The next table lies inside that window.
    const Words inside = Compile("TABULATE #W3 = $S * $M, FINISH,");
    // W3 follows directly after W2, so no block words come before its increment.
    EXPECT_EQ(inside[0], OpStartIncrement);

    // Without the loop mode there are no windows.
    TheGlobal->Rcp.noLoop = 1;
    // A position far beyond the first window would force a new block in loop mode. Here the
    // increment must still be the first word.
    c->tableSpacePosition = 200000;
    EXPECT_EQ(Compile("TABULATE #W4 = $S * $M, FINISH,")[0], OpStartIncrement);
    TheGlobal->Rcp.noLoop = 0;
}

// With SIG set, a column is added for each pair of the five code columns, 5 x 4 / 2 = 10. The
// entry still reports 6 columns, so the extra space shows in the next free position: 1 + 384 =
// 385.
TEST_F(TableStatementTest, SignificanceTestsAddPairColumns) {
    Compile("FORMAT=SIG 5, TABULATE #P1 = $S * $S, FINISH,");
    const TableEntry t = Table("P1");
    EXPECT_EQ(t.columns, 6);
    EXPECT_EQ(t.pairColumns, 5);
    // (6 columns + 10 pairs) x 6 rows of floats.
    EXPECT_EQ(c->tableSpacePosition, 1 + 16 * 6 * 4);
    const Words words = Emitted();
    const Words pairs{OpAppendPairCodes, 6, 5};
    // The pair instruction is searched for as a run of three words, so its exact place in the
    // increment is left open.
    EXPECT_NE(std::search(words.begin(), words.end(), pairs.begin(), pairs.end()), words.end());
}

// Defining a table again with the same type and size warns and reuses the entry and its cells. The
// table count and the position in the new code must therefore both stay as they were.
TEST_F(TableStatementTest, ARedefinitionKeepsItsShape) {
    Compile("TABULATE #R1 = $S * $M, FINISH,");
    const int position = Table("R1").spacePosition;
    const int tables = TableCount();
    const Words words = Compile("TABULATE #R1 = $S * $M + 2, FINISH,");
    EXPECT_EQ(PrintedWith(">>W 361"), 1);
    EXPECT_EQ(TableCount(), tables);
    EXPECT_EQ(words.back(), 3); // the increment goes into the old cells
    // The closing instruction is nine words long, so the two halves of its position are the eighth
    // and seventh words from the end.
    EXPECT_EQ(
        Words(words.end() - 8, words.end() - 6),
        (Words{static_cast<int16_t>(Low16(position)), static_cast<int16_t>(High16(position))}));
}

// A fault must leave no trace except one message: no partly emitted words, no table entry, and the
// reader at the next statement. STOP after each faulty statement proves the last point, since its
// opcode must be the sole word. T1 is defined first so that the cases can clash with its type and
// its 6 by 4 shape.
TEST_F(TableStatementTest, AFaultyTableStatementIsReportedOnceAndSkipped) {
    Compile("TABULATE #T1 = $S * $M, FINISH,");
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"TABULATE #T1 = $S * $S, STOP, FINISH,", ">>F 353"}, // other size
        {"TABULATE #T1 = @A * $M, STOP, FINISH,", ">>F 352"}, // other type
        {"TABULATE #N1 = $S $M, STOP, FINISH,", ">>F 369"},
        {"TABULATE #N1 = $S * $A, STOP, FINISH,", ">>F 303"},
        {"TABULATE #N1 = @M * $S, STOP, FINISH,", ">>F 303"},
        {"TABULATE #N1 = 3 * $S, STOP, FINISH,", ">>F 368"},
        {"TABULATE #N1 = $S * 3, STOP, FINISH,", ">>F 368"},
        {"TABULATE #N1 = $A(0) * $S, STOP, FINISH,", ">>F 318"},
        {"TABULATE #N1 = $S * $M + #, STOP, FINISH,", ">>F 342"},
        {"TABULATE #N1 $S * $M, STOP, FINISH,", ">>F 482"},
        {"TABULATE #N1 (F=XYZ) = $S * $M, STOP, FINISH,", ">>F 371"},
        {"TABULATE #N1 (F=TLT) = $S * $M, STOP, FINISH,", ">>F 421"},
        {"TABULATE #T1 = $S * $M $K, STOP, FINISH,", ">>F 344"},
        {"TABULATE #T1 (F=DBL) = $S * $M, STOP, FINISH,", ">>F 438"},
    };
    for (const Case& x : cases) {
        // The message count runs on through the whole test, and some messages occur in several
        // cases, so each case compares with the count just before it.
        const int before = PrintedWith(x.message);
        const int tables = TableCount();
        EXPECT_EQ(Compile(x.script), Words{OpStop}) << x.script;
        EXPECT_EQ(PrintedWith(x.message), before + 1) << x.script;
        EXPECT_EQ(TableCount(), tables) << x.script;
    }
}

// Follows a table expression through its code: each operand is selected, given a cell range and
// loaded, the operands are combined, and the target is selected and stored last. The target's
// shape comes from the operands, so its entry is made by the statement itself.
TEST_F(TableStatementTest, ManipTableCombinesTablesConstantsAndValues) {
    Compile("TABULATE #A (F=NITB) = $S * $M, FINISH,");
    // A new table takes the shape of the table it is computed from.
    const Words divided = Compile("MANIPTABLE #B = #A / 2, FINISH,");
    const TableEntry a = Table("A"), b = Table("B");
    EXPECT_EQ(b.rows, 6);
    EXPECT_EQ(b.columns, 4);
    // A fills 96 bytes even though NITB left it without increment code, so B starts at 97.
    EXPECT_EQ(b.spacePosition, 97);
    // Cells are counted from 1 in the code: a whole operand as its columns
    // and rows, the whole target as its cell numbers.
    auto whole = [](const TableEntry& t) {
        return Join(
            {Split(OpSelectTable, t.spacePosition), {4, 6, 1}, {OpTableCellRange, 1, 0, 24, 0}});
    };
    // The constant is spread over 24 cells, the size of A, before it is combined, so both operands
    // have the same number of cells. The 4 after OpCombineTableOperand stands for the division.
    EXPECT_EQ(divided, Join({Split(OpSelectTable, a.spacePosition),
                             {4, 6, 1, OpTableCellRanges, 1, 0, 1, 0, 4, 6},
                             {OpLoadTableOperand},
                             Real(OpRealConstant, 2),
                             {OpRealTableOperand, 24, 0, 1, OpLoadTableOperand},
                             {OpCombineTableOperand, 4},
                             whole(b),
                             {OpStoreTableOperand}}));
    EXPECT_TRUE(WalksToTheEnd(divided));

    // Constants: one row each, kept in a constants record.
    const Words constants = Compile("MT #C = (1, 2.5, -3), FINISH,");
    const TableEntry t = Table("C");
    EXPECT_EQ(t.rows, 3);
    EXPECT_EQ(t.columns, 1);
    // Six words load the constants, six select the new table, five give its cell range and one
    // stores it.
    ASSERT_EQ(constants.size(), 6u + 6 + 5 + 1);
    EXPECT_EQ(constants[0], OpLoadConstants);
    // After the position come the three cells and a 1. The zero between them is the high half of
    // the cell count.
    EXPECT_EQ(Words(constants.begin() + 3, constants.begin() + 6), (Words{3, 0, 1}));
    // The low half goes through an unsigned type. Without that, a half of 32768 or more would be
    // negative and set every high bit of the joined position.
    const int record = static_cast<uint16_t>(constants[1]) | (constants[2] << 16);
    const std::string labels = LabelBytes();
    EXPECT_EQ(labels.substr(record - 1, 2), "%R");
    double values[3];
    // The values start eight bytes into the record, and the position counts from 1, hence the - 1
    // + 8. Copying the bytes avoids reading doubles from an address that may not be aligned for
    // them.
    std::memcpy(values, labels.data() + record - 1 + 8, sizeof values);
    EXPECT_EQ(values[1], 2.5);
    EXPECT_EQ(values[2], -3);
    EXPECT_TRUE(WalksToTheEnd(constants));

    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"MANIPTABLE #Z = $S, STOP, FINISH,", ">>F 365"},
        {"MANIPTABLE #A = (1, 2), STOP, FINISH,", ">>F 353"},
        {"MANIPTABLE #A = #A + #Q, STOP, FINISH,", ">>F 365"},
        {"MANIPTABLE #A = #C, STOP, FINISH,", ">>F 399"},
        {"MANIPTABLE #A = #A * $M, STOP, FINISH,", ">>F 303"},
        {"MANIPTABLE #A = (1; 2), STOP, FINISH,", ">>F 340"},
    };
    // A, B and C exist by now, so these cases can also refuse a shape: A has 24 cells, which
    // neither two constants nor the three cells of C can fill.
    for (const Case& x : cases) {
        const int before = PrintedWith(x.message);
        const int tables = TableCount();
        EXPECT_EQ(Compile(x.script), Words{OpStop}) << x.script;
        EXPECT_EQ(PrintedWith(x.message), before + 1) << x.script;
        EXPECT_EQ(TableCount(), tables) << x.script;
    }
}

// Covers operands that are not whole tables, and functions that work in the target's own cells.
// Those functions need an existing double-precision target, so W is made with DBL and six cells.
TEST_F(TableStatementTest, ManipTableTakesPartsFunctionsAndTexts) {
    Compile("TABULATE #A (F=NITB) = $S * $M, FINISH,");
    Compile("MT #W (F=DBL) = (1, 2, 3, 4, 5, 6), MT #R1 (F=DBL) = (100, 50, 50),"
            "MT #R2 (F=DBL) = (100, 30, 30, 40), MT #R3 = (10, 5, 5), FINISH,");
    const TableEntry a = Table("A"), w = Table("W"), r1 = Table("R1"), r2 = Table("R2");
    // The cases below rely on this kind. With float cells the text and rim statements would be
    // refused with message 370 instead of compiled.
    ASSERT_EQ(w.cellKind, 3);
    auto whole = [](const TableEntry& t) {
        const int16_t cells = static_cast<int16_t>(t.columns * t.rows);
        return Join({Split(OpSelectTable, t.spacePosition),
                     {t.columns, t.rows, t.cellKind, OpTableCellRange, 1, 0, cells, 0}});
    };
    const Words selectA = Join({Split(OpSelectTable, a.spacePosition), {4, 6, 1}});
    // Twelve words each, six to select, five for the range and one to load or store. The offsets
    // counted from the front and the end below depend on this length.
    const Words loadW = Join({whole(w), {OpLoadTableOperand}});
    const Words storeW = Join({whole(w), {OpStoreTableOperand}});
    const VarEntry t = Var("T"), k = Var("K");

    // A part: columns 1-2 and rows 0-2 make a new table of 2 x 3 cells.
    Words words = Compile("MANIPTABLE #P = #A(C1-2,R0-2), FINISH,");
    TableEntry p = Table("P");
    EXPECT_EQ(p.columns, 2);
    EXPECT_EQ(p.rows, 3);
    // Table parts count from 0 in the script and from 1 in the code. C1-2 and R0-2 become first
    // column 2, first row 1, last column 3 and last row 3. The first bounds take two words each
    // and the last bounds one.
    EXPECT_EQ(words, Join({selectA,
                           {OpTableCellRanges, 2, 0, 1, 0, 3, 3, OpLoadTableOperand},
                           whole(p),
                           {OpStoreTableOperand}}));
    EXPECT_TRUE(WalksToTheEnd(words));
    // A variable bound names one column: minus the variable's number.
    words = Compile("MT #Q = #A(WU,C$K,R5), FINISH,");
    // One column and one row are named, so the new table has a single cell although the column is
    // not known until the code runs.
    EXPECT_EQ(Table("Q").columns * Table("Q").rows, 1);
    // The first column is a 32-bit value, so a negative variable number is followed by -1 as its
    // high half. The last column repeats the number in one word, and R5 becomes row 6.
    EXPECT_EQ(Words(words.begin(), words.begin() + 15),
              Join({selectA,
                    {OpTablePart, 1, OpTableCellRanges, static_cast<int16_t>(-k.number), -1, 6, 0,
                     static_cast<int16_t>(-k.number), 6}}));

    // Table functions: the result of TSUM fills a new table of one cell.
    words = Compile("MT #S1 = %TSUM(#A), FINISH,");
    const TableEntry s1 = Table("S1");
    EXPECT_EQ(s1.columns * s1.rows, 1);
    // The function reduces the 24 loaded cells to one real, which is then loaded again as an
    // operand of one cell. From there it is stored like any other operand.
    EXPECT_EQ(words, Join({selectA,
                           {OpTableCellRanges, 1, 0, 1, 0, 4, 6, OpLoadTableOperand},
                           {OpArrayFunction, 24, 0, 101, 1},
                           {OpRealTableOperand, 1, 0, 1, OpLoadTableOperand},
                           whole(s1),
                           {OpStoreTableOperand}}));
    EXPECT_TRUE(WalksToTheEnd(words));
    words = Compile("MT #S2 = %SQRT(#A) + 1, FINISH,");
    // The function follows 14 words: six select A, seven give its ranges and one loads it. SQRT
    // works cell by cell, so S2 keeps the six rows of A.
    EXPECT_EQ(Words(words.begin() + 14, words.begin() + 19), (Words{OpArrayFunction, 24, 0, 5, 1}));
    EXPECT_EQ(Table("S2").rows, 6);

    // A text into the first cell of a double-precision table.
    words = Compile("MT #W = $T(2:4), FINISH,");
    EXPECT_EQ(words,
              Join({Split(OpTextSubstring, t.wordPosition), {2, 4, 10, OpTextToWork}, storeW}));

    // Cells changed by value, in the target's own cells.
    words = Compile("MT #W = %TNEG(0, 2), FINISH,");
    // At least the twelve words that load W, the four of the instruction and the twelve that store
    // W; the two arguments come in between.
    ASSERT_GE(words.size(), 28u);
    EXPECT_EQ(Words(words.begin(), words.begin() + 12), loadW);
    // The instruction stands directly before the twelve storing words, so it is addressed from the
    // end. That way the length of the arguments' code does not matter.
    EXPECT_EQ(Words(words.end() - 16, words.end() - 12), (Words{OpTableNegate, 6, 0, 3}));
    EXPECT_TRUE(WalksToTheEnd(words));
    words = Compile("MT #W = %TEX(0, 2, 'n/a'), FINISH,");
    ASSERT_GE(words.size(), 18u);
    // The text instruction is six words long, directly before the twelve that store W, so it runs
    // from the 18th to the 13th word from the end. The 6 after the opcode is the number of cells
    // in W.
    EXPECT_EQ(words[words.size() - 18], OpTableText);
    EXPECT_EQ(words[words.size() - 17], 6);
    EXPECT_EQ(words[words.size() - 13], 3);
    EXPECT_TRUE(WalksToTheEnd(words));

    // %RIM: the total, then the rims' categories and target tables.
    words = Compile("MT #W = %RIM(0, #R1, #R2), FINISH,");
    // R1 has three rows and R2 four. The first row of each is no category, which leaves 2 and 3,
    // and 2 x 3 matches the six cells of W. The high halves of the positions are written as 0
    // because the tables lie near the start of the table space.
    EXPECT_EQ(words, Join({loadW,
                           {OpRealSmallConstant, 0, OpPushReal, OpRim, 2, 2, 3},
                           {static_cast<int16_t>(r1.spacePosition), 0},
                           {static_cast<int16_t>(r2.spacePosition), 0},
                           storeW}));
    EXPECT_TRUE(WalksToTheEnd(words));

    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"MT #W = %RIM(0, #R1), STOP, FINISH,", ">>F 478"},       // 2 cells, not 6
        {"MT #W = %RIM(0, #R1, #A), STOP, FINISH,", ">>F 498"},   // more than one column
        {"MT #W = %RIM(0, #R1, #R3), STOP, FINISH,", ">>F 370"},  // not double
        {"MT #N1 = %RIM(0, #R1, #R2), STOP, FINISH,", ">>F 365"}, // a new table
        {"MT #A = %TEX(1, 2, 'x'), STOP, FINISH,", ">>F 370"},    // not double
        {"MT #W = %TEX(1, 2) , STOP, FINISH,", ">>F 495"},        // no text
        {"MT #W = %TEX(1, 2, 3), STOP, FINISH,", ">>F 338"},      // not quoted
        {"MT #W = #W + %TSUM(#W), STOP, FINISH,", ">>F 495"},     // not first
        {"MT #W = %WMAX(#W), STOP, FINISH,", ">>F 495"},
        {"MT #W = %MAX(#W), STOP, FINISH,", ">>F 495"},
        {"MT #W = %TVAL(0, 1, 2) + 1, STOP, FINISH,", ">>F 344"}, // nothing may follow
        {"MT #A = $T, STOP, FINISH,", ">>F 370"},
        {"MT #W = #A(C0-1), STOP, FINISH,", ">>F 399"}, // 12 cells, not 6
        {"MT #W = #A(C0-$K), STOP, FINISH,", ">>F 386"},
    };
    for (const Case& x : cases) {
        const int before = PrintedWith(x.message);
        // N1 is named in one case as a new target. Comparing the count shows that a target entered
        // before the fault was found would not be left behind.
        const int tables = TableCount();
        EXPECT_EQ(Compile(x.script), Words{OpStop}) << x.script;
        EXPECT_EQ(PrintedWith(x.message), before + 1) << x.script;
        EXPECT_EQ(TableCount(), tables) << x.script;
    }
}

TEST_F(TableStatementTest, PartsSizeTheWorkAreaAndLevelsGuardDistributions) {
    Compile("TABULATE #A (F=NITB/DBL) = $S * $M, FINISH,");
    // The field keeps the largest size met so far, so it is cleared to make the first part below
    // set it.
    c->largestManipulation = 0;
    Start("#A(C1-2,R0-2),");
    TablePart part{};
    // The reference has to be compiled first: it reads the table name and leaves the reader at the
    // parenthesis, from which ReadTablePart takes the bounds.
    ASSERT_EQ(CompileTableReference(), 0);
    ASSERT_EQ(ReadTablePart(&part), 0);
    // Two columns by three rows are six cells, and each takes eight bytes in the work area. A
    // whole table of 24 cells then raises the size from 48 to 192 bytes.
    EXPECT_EQ(c->largestManipulation, 6 * 8);
    Start("#A,");
    ASSERT_EQ(CompileTableReference(), 0);
    ASSERT_EQ(ReadTablePart(&part), 0);
    EXPECT_EQ(c->largestManipulation, 24 * 8);

    // A is defined without levels; X under level 2.
    VarEntry& x = c->definedVariable;
    // The entry is the compiler's shared one for the variable being defined, so values left by an
    // earlier definition are cleared before the fields are set.
    std::memset(&x, 0, sizeof x);
    std::strcpy(x.name, "X");
    x.type = VarReal;
    // Bits count from 0, so bit 1 stands for level 2.
    x.levelMask = static_cast<int16_t>(BitMask(1));
    AllocateDataSpace(VarReal, 1);
    ASSERT_EQ(rtvarf(&x, 1), 0);
    Compile("SELECT LEVEL 1, FINISH,");
    // The selected level carries over from one Compile to the next. At level 1 the table over A is
    // accepted and the one over X is refused, which adds one message. At level 2 the same use of X
    // adds none.
    const int before = PrintedWith(">>F 364");
    Compile("TABULATE #D1 (F=NITB) = @A * $S, TABULATE #D2 (F=NITB) = @X * $S, FINISH,");
    EXPECT_EQ(PrintedWith(">>F 364"), before + 1);
    Compile("SELECT LEVEL 2, TABULATE #D3 (F=NITB) = @X * $S, FINISH,");
    EXPECT_EQ(PrintedWith(">>F 364"), before + 1);
}

// A setting may be a switch, a number or a character, and N before a switch turns it off. N before
// a numeric setting such as LPP is refused. Where a setting is refused, the value expected is the
// one it had before.
TEST_F(TableStatementTest, FormatSettingsAreReadByKindAndChecked) {
    struct Case {
        const char* script;
        const char* key;
        int value;
        const char* message; // nullptr: none
    } cases[] = {
        {"FORMAT=LPP -3, FINISH,", "LPP", -3, nullptr},
        {"FORMAT=ILE 101, FINISH,", "ILE", 0, ">>F 372"},
        {"FORMAT=ILE 100/NPRC, FINISH,", "PRC", 0, nullptr},
        {"FORMAT=SIG, FINISH,", "SIG", 1, nullptr},
        {"FORMAT=SIG/NSIG, FINISH,", "SIG", 0, nullptr},
        {"FORMAT=CDI':', FINISH,", "CDI", ':', nullptr},
        {"FORMAT=CDI#, FINISH,", "CDI", '#', nullptr},
        {"FORMAT=SHG -1, FINISH,", "SHG", 3, nullptr},
        {"FORMAT=SPN 3, FINISH,", "SPN", 0, ">>F 385"},
        {"FORMAT=LMB 5, FINISH,", "LMB", 0, ">>F 375"},
        {"FORMAT=ITB, FINISH,", "ITB", 1, ">>W 360"},
        {"FORMAT=PRC;ITB, FINISH,", "PRC", 1, ">>F 487"},
        {"FORMAT=QQQ, FINISH,", "PRC", 1, ">>F 371"},
        {"FORMAT=NLPP, FINISH,", "LPP", 57, ">>F 371"},
    };
    for (const Case& x : cases) {
        // Each case starts from the standard values, so a setting accepted in one case cannot
        // change what the next one expects.
        std::memcpy(TheGlobal->RunSettings, TheGlobal->SetfmtValues, sizeof TheGlobal->RunSettings);
        const int before = x.message != nullptr ? PrintedWith(x.message) : 0;
        // Counts messages of every kind, for the cases where nothing at all may be reported.
        const int reported = PrintedWith(">>");
        Compile(x.script);
        EXPECT_EQ(SettingValue(x.key), x.value) << x.script;
        if (x.message != nullptr)
            EXPECT_EQ(PrintedWith(x.message), before + 1) << x.script;
        else
            EXPECT_EQ(PrintedWith(">>"), reported) << x.script;
    }
}

// The list comes back as pairs of setting number and value, and the result is the number of words
// filled, so three settings give 6. PRC is number 91 with value 1, NRTV is number 110 with value
// 0, and LPP is number 73 with value 40.
TEST_F(TableStatementTest, SettingListsCollectPairsWithoutApplyingThem) {
    Start("PRC/NRTV/LPP 40)");
    int16_t pairs[440];
    ASSERT_EQ(ReadFormatSettingList(pairs, 440), 6);
    EXPECT_EQ(Words(pairs, pairs + 6), (Words{91, 1, 110, 0, 73, 40}));
    // LPP keeps its standard 57, which shows that the 40 went into the list and not into the
    // settings.
    EXPECT_EQ(SettingValue("LPP"), 57);
    // The closing parenthesis is left for the caller to read.
    EXPECT_EQ(c->currentChar, ')');

    Start("PRC/XYZ)");
    EXPECT_EQ(ReadFormatSettingList(pairs, 440), -1);
    EXPECT_EQ(PrintedWith(">>F 371"), 1);
    EXPECT_EQ(c->pendingError, 0); // reported at once inside a text
}

// Texts are joined to an object by the position of their record in the label bytes, with 0 meaning
// none. Item counts are checked against the object: five for S, and three for the columns of T1,
// which are its four less the first.
TEST_F(TableStatementTest, TextsGoToVariablesAndTables) {
    Compile("V $S='a;b;c;d;e', FINISH,");
    EXPECT_EQ(PrintedWith(">>"), 0);
    const VarEntry s = Var("S");
    EXPECT_NE(s.texts[0], 0);
    EXPECT_EQ(s.texts[6], s.texts[0]); // V also gives the FL text

    Compile("V $S='a;b;c', FINISH,");
    EXPECT_EQ(PrintedWith(">>F 542"), 1);
    EXPECT_EQ(PrintedWith("3 items, $S has 5"), 1);

    // VT names no object, so its title goes to T1, the table defined just before it. H names T1
    // and brings two items for three columns, which is reported with both counts.
    Compile("TABULATE #T1 = $S * $M, VT='Title', H #T1='x;y', FINISH,");
    const TableEntry t = Table("T1");
    EXPECT_NE(t.texts[2], 0);
    EXPECT_EQ(PrintedWith("2 items, #T1 has 3L"), 1);

    // Two items joined into one set: the first's header, the texts of
    // both, one end record.
    const int wrong = PrintedWith(">>F 542");
    Compile("V $M='p;q;r', V #T1='a;b'+$M, FINISH,");
    EXPECT_EQ(PrintedWith(">>F 542"), wrong); // 2 + 3 items for 5 rows
    const TableEntry joined = Table("T1");
    const std::string labels = LabelBytes();
    // Text positions count from 1, so the string starts at the set's own header record.
    const std::string set = labels.substr(joined.texts[0] - 1);
    EXPECT_EQ(set.substr(0, 2), "%H");
    const size_t end = set.find("%E");
    ASSERT_NE(end, std::string::npos);
    // A second header before the end record would mean that the two items were stored as separate
    // sets. If no further header follows, find gives npos, which is also greater than end.
    EXPECT_GT(set.find("%H", 2), end);
    EXPECT_NE(set.substr(0, end).find("q"), std::string::npos);
}

// A bare "=" gives the texts to the object defined last: a variable just
// defined by DEFINE, however it got its size, and never the table before it.
TEST_F(TableStatementTest, BareTextsGoToTheVariableDefinedLast) {
    Compile("TABULATE #T1 = $S * $M, DEFINE S$Q(3), V='a;b;c', FINISH,");
    EXPECT_EQ(PrintedWith(">>"), 0);
    EXPECT_NE(Var("Q").texts[0], 0);
    EXPECT_EQ(Table("T1").texts[0], 0);

    // R gets its size from the two listed conditions instead of a number in parentheses, and the
    // bare V must still reach it.
    Compile("DEFINE S$R = $S/1, $S/2, V='x;y', FINISH,");
    EXPECT_EQ(PrintedWith(">>"), 0);
    EXPECT_NE(Var("R").texts[0], 0);

    // A data location has no texts of its own.
    Compile("DEFINE $5 = 'A', V='x', FINISH,");
    EXPECT_EQ(PrintedWith(">>F 401"), 1);
}

TEST_F(TableStatementTest, GlobalAndSpecialTexts) {
    // The special texts have to be loaded first, since the search below looks for PTR among the
    // names this call leaves.
    ASSERT_EQ(LoadSpecialTexts(), 0);
    const int oldRecord = c->specialsRecord;
    int ptr = -1;
    for (int i = 0; i < 50; ++i)
        if (std::strcmp(c->specialNames[i], "PTR") == 0)
            ptr = i;
    ASSERT_GE(ptr, 0);
    const int oldPtr = c->specialPositions[ptr];
    Compile("%PTR='Sum', GLOBALV $='Yes;No', GLOBALBT #='Base', FINISH,");
    EXPECT_EQ(PrintedWith(">>"), 0);
    // A changed text gets a new position, and the list of special texts is written as a new record
    // further on, so records already referred to are not overwritten.
    EXPECT_NE(c->specialPositions[ptr], oldPtr);
    EXPECT_GT(c->specialsRecord, oldRecord);
    // The global text arrays are indexed one higher than the texts of an entry: V is 1 here and 0
    // in a variable, and BT is 5 here and 4 in a table.
    EXPECT_NE(c->globalVarTexts[1], 0);
    EXPECT_EQ(c->globalVarCounts[1], 2);
    EXPECT_NE(c->globalTableTexts[5], 0);

    // A new table takes the GLOBAL BT text.
    Compile("TABULATE #G1 = $S * $M, FINISH,");
    EXPECT_EQ(Table("G1").texts[4], c->globalTableTexts[5]);
    Compile("GLOBALBT #UNSET, FINISH,");
    EXPECT_EQ(c->globalTableTexts[5], 0);
}

// New single- and multi-coded variables take the GLOBAL V, H and FL texts
// when their codes match the items, and the titles always; texts of their
// own replace them.
TEST_F(TableStatementTest, NewVariablesTakeTheGlobalTexts) {
    // Two items are given, so the V text fits new variables with two codes, while the title has no
    // count to match.
    Compile("GLOBALV $='Yes;No', GLOBALVT $='Asked of all', FINISH,");
    const int yesNo = c->globalVarTexts[1], title = c->globalVarTexts[3];
    ASSERT_NE(yesNo, 0);
    ASSERT_NE(title, 0);
    Compile("DEFINE M$G2(2), DEFINE S$G3 = $S/1, $S/2: 'a;b', DEFINE M$G4(3),"
            " DEFINE S$G5 = $S/1, $S/2, FINISH,");
    struct Case {
        const char* name;
        bool globalV;
    } cases[] = {{"G2", true}, {"G3", false}, {"G4", false}, {"G5", true}};
    // G2 and G5 have two codes and no text of their own, so they share the global record. G3 has
    // its own text and G4 has three codes, so neither takes it, but all four share the title.
    for (const Case& k : cases) {
        const VarEntry v = Var(k.name);
        EXPECT_EQ(v.texts[0] == yesNo, k.globalV) << k.name;
        EXPECT_EQ(v.texts[2], title) << k.name;
    }
    // The list's own V text is its FL text too.
    EXPECT_EQ(Var("G3").texts[6], Var("G3").texts[0]);
    // Texts already given stay; variables defined after UNSET take none.
    Compile("GLOBALV $UNSET, GLOBALVT $UNSET, DEFINE M$G6(2), FINISH,");
    EXPECT_EQ(Var("G2").texts[0], yesNo);
    EXPECT_EQ(Var("G6").texts[0], 0);
    EXPECT_EQ(Var("G6").texts[2], 0);
}

// A FILTER's text, the filter variable's FL text or else its V text, is
// the base text of the tables defined under it; a GLOBAL BT takes over.
TEST_F(TableStatementTest, TablesUnderAFilterTakeItsText) {
    Compile("DEFINE S$SEX = $S/1, $S/2: 'Men;Women', DEFINE S FL V $AGE = $S/1, $S/2:"
            " 'Young;Old': 'Under 30;Over 30', FINISH,");
    const VarEntry sex = Var("SEX"), age = Var("AGE");
    // The two texts must differ, or the check of F2 below could not tell whether the FL or the V
    // text was taken.
    ASSERT_NE(age.texts[6], age.texts[0]);
    Compile("FILTER $SEX/2, TABULATE #F1 = $S * $M, FILTER $AGE/1, TABULATE #F2 = $S * $M,"
            " GLOBALBT #='Base', TABULATE #F3 = $S * $M, FILTER OFF,"
            " TABULATE #F4 = $S * $M, FINISH,");
    EXPECT_EQ(Table("F1").texts[4], sex.texts[0]);
    // The code chosen by the filter is kept with the text, since the text record holds an item for
    // every code and the table needs the one for its filter.
    EXPECT_EQ(Table("F1").filterCode, 2);
    EXPECT_EQ(Table("F2").texts[4], age.texts[6]);
    EXPECT_EQ(Table("F2").filterCode, 1);
    EXPECT_EQ(Table("F3").texts[4], c->globalTableTexts[5]);
    // F3 still stands under the AGE filter, but its base text is the global one. The filter code
    // is 0 because there is no item to pick from it.
    EXPECT_EQ(Table("F3").filterCode, 0);
    EXPECT_EQ(Table("F4").texts[4], c->globalTableTexts[5]);
}

TEST_F(TableStatementTest, AFaultyTextStatementIsReportedOnceAndSkipped) {
    ASSERT_EQ(LoadSpecialTexts(), 0);
    Compile("TABULATE #T1 = $S * $M, FINISH,");
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"FL #T1='x', STOP, FINISH,", ">>F 409"},   {"IT $S='x', STOP, FINISH,", ">>F 409"},
        {"V #T9='x', STOP, FINISH,", ">>F 365"},    {"V $Q='x', STOP, FINISH,", ">>F 302"},
        {"V $S 'x', STOP, FINISH,", ">>F 482"},     {"V $S=#T1, STOP, FINISH,", ">>F 408"},
        {"V $S=7, STOP, FINISH,", ">>F 412"},       {"VT $A='x'+'y', STOP, FINISH,", ">>F 402"},
        {"%XYZ='x', STOP, FINISH,", ">>F 374"},     {"%PTR=$S, STOP, FINISH,", ">>F 413"},
        {"GLOBALV ='x', STOP, FINISH,", ">>F 406"}, {"V & ='x', STOP, FINISH,", ">>F 406"},
    };
    // As with tables, STOP must be the sole word left, which shows that the rest of the faulty
    // statement was skipped and the one after it compiled.
    for (const Case& x : cases) {
        const int before = PrintedWith(x.message);
        EXPECT_EQ(Compile(x.script), Words{OpStop}) << x.script;
        EXPECT_EQ(PrintedWith(x.message), before + 1) << x.script;
    }
}

// The instruction has a fixed part of 16 words: the opcode, 8 characters of table name, 20 of
// output name and the number of words in the setting list. The list follows it.
TEST_F(TableStatementTest, PrintTableEmitsItsNameAndSettings) {
    ASSERT_EQ(LoadSpecialTexts(), 0);
    Compile("TABULATE #T1 = $S * $M, FINISH,");
    c->stageKind = 4;
    const Words words = Compile("PRINTTABLE #T1(ID='A1')(F=PRC), FINISH,");
    Words expected{201};
    const char* name = "T1      A1                  ";
    // Two characters go into each word, the first in the low byte. "T1" becomes 0x3154, which is
    // 12628.
    for (int i = 0; i < 28; i += 2)
        expected.push_back(static_cast<int16_t>((static_cast<unsigned char>(name[i + 1]) << 8) |
                                                static_cast<unsigned char>(name[i])));
    // PRC takes two words, its number 91 and the value 1, so the list length before it is 2.
    expected.insert(expected.end(), {2, 91, 1});
    EXPECT_EQ(words, expected);

    // The output name is a string literal: case and blanks kept, a doubled
    // quote is one quote.
    const Words literal = Compile("PRINTTABLE #T1(ID='Table a''1'), FINISH,");
    ASSERT_EQ(literal.size(), 16u);
    // The output name starts at word 5, after the opcode and four words of table name. Reading the
    // words as bytes gives the characters in order on a machine that stores the low byte first.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&literal[5]), 20),
              "Table a'1           ");

    // The table name stands for a missing output name; a special texts
    // list gives the table its own record.
    const Words plain = Compile("PRINTTABLE #T1(RS=%PTR), FINISH,");
    ASSERT_GE(plain.size(), 16u);
    // Compares the first two characters of both names, which are equal when the table name has
    // been copied into the output name.
    EXPECT_EQ(plain[5], plain[1]);
    EXPECT_EQ(plain[15], 0);
    EXPECT_NE(Table("T1").specials, 0);

    const int before = PrintedWith(">>F 365");
    // The unknown T9 gives no words, so the 16 belong to the second statement alone.
    EXPECT_EQ(Compile("PRINTTABLE #T9, PRINTTABLE #T1, FINISH,").size(), 16u);
    EXPECT_EQ(PrintedWith(">>F 365"), before + 1);
}

// Deck statements are checked for their form but emit nothing, so accepted and faulty cases alike
// leave STOP as the sole word. The messages are what tells them apart.
TEST_F(TableStatementTest, DeckStatementsAreCheckedAndLeaveNoCode) {
    Compile("TABULATE #T1 (F=NITB) = $S * $M, FINISH,");
    struct Case {
        const char* script;
        const char* message; // nullptr: accepted
    } cases[] = {
        {"DECK #D1.FILENAME='x.pptx', STOP, FINISH,", nullptr},
        {"DK #D1(NAME'Deck', T#T1).TEMPLATE='t.potx', STOP, FINISH,", nullptr},
        {"SLIDE #S1.CONTENT='T1', STOP, FINISH,", nullptr},
        {"SLIDE #S1.LAYOUT=TC, STOP, FINISH,", nullptr},
        {"SLIDE #S1(R2, C3, S).TFONT=Arial 12, STOP, FINISH,", nullptr},
        {"SH #SH1.REMOVE, STOP, FINISH,", nullptr},
        {"DECK #D1.CONTENT='T1', STOP, FINISH,", ">>F 306"},
        {"SLIDE #S1.LAYOUT=XY, STOP, FINISH,", ">>F 306"},
        {"SH D1, STOP, FINISH,", ">>F 306"},
        {"SLIDE #S1.XPOS='1', STOP, FINISH,", ">>F 306"},
        {"DECK #D1(NAME'a', NAME'b'), STOP, FINISH,", ">>F 468"},
        {"SLIDE #S1.REMOVE='x', STOP, FINISH,", ">>F 306"},
        // ARRANGE follows a list of one item, INSERT a list of two.
        {"DECK #D1(T#T1).ARRANGE=(1,2), STOP, FINISH,", nullptr},
        {"DECK #D1(NAME'a', T#T1).INSERT='x.pptx', STOP, FINISH,", nullptr},
        {"DECK #D1(NAME'a', T#T1).ARRANGE=(1,2), STOP, FINISH,", ">>F 306"},
        {"DECK #D1(T#T1).INSERT='x.pptx', STOP, FINISH,", ">>F 306"},
        {"DECK #D1.ARRANGE=(1,2), STOP, FINISH,", ">>F 306"},
    };
    for (const Case& x : cases) {
        // An accepted statement must add no message of any kind, so the total is compared there,
        // and the single message number in the faulty cases.
        const int reported = PrintedWith(">>");
        const int before = x.message != nullptr ? PrintedWith(x.message) : 0;
        EXPECT_EQ(Compile(x.script), Words{OpStop}) << x.script;
        if (x.message != nullptr)
            EXPECT_EQ(PrintedWith(x.message), before + 1) << x.script;
        else
            EXPECT_EQ(PrintedWith(">>"), reported) << x.script;
    }
}

TEST_F(TableStatementTest, MissingTextsAreTakenFromTheVariablesOrListed) {
    Compile("TABULATE #T1 = $S * $M, V $S='a;b;c;d;e', TABULATE #T2 = $S * $M, FINISH,");
    // T1 came before the V text, T2 after: both take it at the stage end.
    EXPECT_EQ(ListMissingTexts(), 4); // H and VT of each
    EXPECT_EQ(PrintedWith("V  for #"), 0);
    EXPECT_EQ(PrintedWith("H  for #T1"), 1);
    EXPECT_EQ(PrintedWith("VT for #T2"), 1);
    // T1 now refers to the same text record as S, so the text was shared and not written a second
    // time.
    EXPECT_EQ(Table("T1").texts[0], Var("S").texts[0]);

    // A table that is not printed needs no texts.
    Compile("TABULATE #T3 (F=NPTB) = $S * $M, FINISH,");
    // Counted as missing, T3 would bring the number to 6. The first four are found again because
    // nothing has supplied them since.
    EXPECT_EQ(ListMissingTexts(), 4);
}

// An area can be named by a field, by a card number or by nothing. With record form 2 the default
// is the whole record of 500, and with form 1 it is the first 80 columns. Card n starts at column
// n x 100 + 1, so card 2 gives 201 and card 3 gives 301.
TEST_F(TableStatementTest, RecordAreasComeFromFieldsCardsOrTheWholeRecord) {
    VarEntry field{};
    std::strcpy(field.name, "F");
    field.type = VarField;
    field.startColumn = 107;
    field.columnCount = 4;
    ASSERT_EQ(rtvarf(&field, 1), 0);
    struct Case {
        const char* text;
        int recordForm, start, length, pending;
        const char* message; // reported at once, or nullptr
    } cases[] = {
        {"$F,", 2, 107, 4, 0, nullptr}, {"$S,", 2, 0, 0, 3, nullptr},
        {",", 2, 1, 500, 0, nullptr},   {",", 1, 1, 80, 0, nullptr},
        {"2,", 1, 201, 80, 0, nullptr}, {"4,", 1, 0, 0, 8, nullptr},
        {"0,", 1, 1, 80, 0, ">>W 339"}, {"3,", 1, 301, 80, 0, ">>F 414"},
    };
    // Card 3 lies within the highest card but has no type, so it is reported and still yields an
    // area. Card 4 lies beyond it and yields an error left pending.
    c->stage.highestCard = 3;
    c->stage.cardTypes[0] = c->stage.cardTypes[1] = 1; // cards 1 and 2
    for (const Case& x : cases) {
        c->stage.recordForm = x.recordForm;
        // The pending error of one case would otherwise still be there when the next case is
        // checked.
        c->pendingError = 0;
        const int before = x.message != nullptr ? PrintedWith(x.message) : 0;
        Start(x.text);
        int32_t start = 0, length = 0;
        ReadRecordArea(&start, &length);
        EXPECT_EQ(c->pendingError, x.pending) << x.text;
        // With an error pending no area is promised, so start and length are compared only in its
        // absence.
        if (x.pending == 0) {
            EXPECT_EQ(start, x.start) << x.text;
            EXPECT_EQ(length, x.length) << x.text;
        }
        if (x.message != nullptr) {
            EXPECT_EQ(PrintedWith(x.message), before + 1) << x.text;
        }
    }
    c->pendingError = 0;
}
} // namespace
