// The interpreter's control: faulty code, jumps and calls, loop windows of
// TABLES stages, record limits, the code reader, and whole execution
// phases over byte-built compiled code files.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/EngineCatalogues.h"
#include "core/GlobalRecord.h"
#include "vq/exec/ExecFixture.h"
#include "vq/exec/ExecutionPhase.h"
#include "vq/host/RunFiles.h"
#include "vq/host/WorkFileStore.h"

namespace {
struct FaultCase {
    const char* what;
    Code code;
    const char* logged; // a line the report leaves
};

Code Words(std::initializer_list<int> words) {
    Code c;
    for (int w : words)
        c.w(w);
    return c;
}

std::vector<FaultCase> FaultCases() {
    return {
        {"a word above 200 is not the end of a record", Words({83, 1, 201, 83, 7, 110}),
         "Faulty code at position 3, instruction is 201"},
        {"word 3 is no instruction", Words({3, 110}), "instruction is 3"},
        {"word 102 is no instruction", Words({102, 110}), "instruction is 102"},
        {"word 113 is no instruction", Words({86, 113, 110}),
         "Faulty code at position 2, instruction is 113"},
        {"word 149 is no instruction", Words({149, 110}), "instruction is 149"},
        {"word 200 is no instruction", Words({200, 110}), "instruction is 200"},
        {"a negative word", Words({-5, 110}), "INDO=-1"},
        {"an instruction cut by the end of the code", Words({86, 83}), "Faulty code at position 2"},
        {"code that runs past its end without 110", Words({83, 5}), "Faulty code at position 3"},
        {"a condition end with two truth values", Words({33, 22, 33, 21, 110}), "LOGIC 21"},
        {"a branch with no truth value", Words({56, 0, 110}), "LOGIC 56"},
        {"an expression end with no value", Words({181, 110}), "ARITH 181"},
        {"a negation with no truth value", Words({29, 110}), "LOGIC NOT"},
        {"a jump into the middle of an instruction", Code().op(55).i32(5).op(83).w(7).op(110),
         "Faulty code at position 5, instruction is 7"},
        {"a jump beyond the code", Code().op(55).i32(99).op(110), "Faulty code at position 1"},
        {"a branch whose distance leaves the code", Words({34, 56, 40, 110}),
         "Faulty code at position 2"},
        {"a stored-table cell by acc with one column", Code().op(152).i32(1).w(1).w(0).w(3).op(110),
         "instruction is 152"},
        {"a variable operand beyond the record", Code().op(82).i32(999).w(4).op(110),
         "instruction is 82"},
        {"a record-position instruction outside a DATA stage", Code().op(75).i32(1).i32(2).op(110),
         "instruction is 75"},
        {"a block start outside a TABLES stage", Code().op(105).i32(3).op(106).op(110),
         "instruction is 105"},
        {"a string literal longer than its words", Words({170, 1, 5, 0x4141, 110}),
         "instruction is 170"},
    };
}

TEST_F(ExecTest, FaultyCodeGivesTheReportAndEndsTheStage) {
    for (const FaultCase& f : FaultCases()) {
        SCOPED_TRACE(f.what);
        Stage(StageManip, 8, f.code);
        Run();
        EXPECT_TRUE(Faulted());
        EXPECT_NE(x->acc, 7);
        EXPECT_TRUE(Logged(f.logged)) << ::testing::PrintToString(Log());
        EXPECT_TRUE(Logged("Faulty compiled code"));
        TearDown();
        SetUp();
    }
}

TEST_F(ExecTest, TheCodeReaderWalksEveryInstructionToTheClosing110) {
    Code c;
    c.op(170).w(2).w(3).w(0x4241).w(0x43); // 1: 5 words
    c.op(40).w(3).w(7).w(20).w(1);         // 6: 5 words
    c.op(60).w(5).i32(1).i32(1);           // 11: 6 words
    c.op(151).w(5).d(1.5);                 // 17: 6 words
    c.op(156).w(1).w(4).i32(9);            // 23: 5 words
    c.op(158).w(1).w(2).w(0).w(0);         // 28: 5 words
    c.op(83).w(3);                         // 33: 2 words
    c.op(110);                             // 35
    Stage(StageTables, 8, c, {}, 0, 4);
    x->readerPosition = 1;
    ASSERT_EQ(FetchCodeWord(2), 0);
    std::vector<std::pair<int, int>> read;
    int result;
    while ((result = FetchCodeWord(0)) == 0)
        read.emplace_back(x->lastInstruction, x->instructionLength);
    EXPECT_EQ(result, 1);
    const std::vector<std::pair<int, int>> expected = {{170, 5}, {40, 5},  {60, 6}, {151, 6},
                                                       {156, 5}, {158, 5}, {83, 2}, {110, 1}};
    EXPECT_EQ(read, expected);
    EXPECT_EQ(FetchCodeWord(7), 2);
}

TEST_F(ExecTest, TheCodeReaderRefusesWhatIsNoInstruction) {
    for (int word : {3, 102, 113, 149, 200, 201, -1}) {
        SCOPED_TRACE(word);
        Stage(StageManip, 8, Words({86, word, 110}));
        x->readerPosition = 1;
        ASSERT_EQ(FetchCodeWord(2), 0);
        EXPECT_EQ(FetchCodeWord(0), 0);
        EXPECT_EQ(FetchCodeWord(0), 2);
        EXPECT_EQ(x->instructionLength, 0);
        TearDown();
        SetUp();
    }
}

// A TABLES stage over three records with V (word 1) and W (word 3): block A
// raises W, block B jumps back into block A while V is 1 and W below 2.
Code TwoBlocks(int32_t backTarget) {
    Code c;
    c.op(105).i32(17);                                          // 1
    c.op(159).i32(3).w(4).op(189).op(184).op(137).w(1).op(189); // 4: real := W + 1
    c.op(181).op(84).i32(3).w(4);                               // 13
    c.op(106);                                                  // 18
    c.op(105).i32(21);                                          // 19
    c.op(82).i32(1).w(4).op(6).w(1).op(25);                     // 22
    c.op(82).i32(3).w(4).op(8).w(2);                            // 29
    c.op(56).w(4);                                              // 35
    c.op(55).i32(backTarget);                                   // 37
    c.op(106);                                                  // 40
    c.op(110);                                                  // 41
    return c;
}

std::vector<int16_t> Record(int v, int w) {
    return {static_cast<int16_t>(v), 0, static_cast<int16_t>(w), 0};
}

TEST_F(ExecTest, AJumpBackOutOfABlockRunsTheBatchAgainForThatRecordOnly) {
    batchRecords = {Record(1, 0), Record(0, 0), Record(1, 0)};
    Stage(StageTables, 4, TwoBlocks(4), {{"V", 4, 1, 0, 0, 32}, {"W", 4, 3, 0, 0, 32}}, 0, 0);
    ASSERT_EQ(x->wordsPerSlot, 8);
    // The batch is read afresh by each run; keep the records in the area
    // by reading all three in one batch.
    Run();
    EXPECT_FALSE(Faulted());
    int w[3];
    for (int k = 0; k < 3; ++k)
        w[k] = WordsToInt32(x->data + k * x->recordStride + 7);
    EXPECT_EQ(w[0], 2);
    EXPECT_EQ(w[1], 1); // finished in the first run, never run again
    EXPECT_EQ(w[2], 2);
}

TEST_F(ExecTest, ARerunInWhichNoRecordReachesItsTargetIsFaultyCode) {
    batchRecords = {Record(1, 0), Record(0, 0)};
    Stage(StageTables, 4, TwoBlocks(41), {{"V", 4, 1, 0, 0, 32}, {"W", 4, 3, 0, 0, 32}}, 0, 0);
    Run();
    EXPECT_TRUE(Faulted());
    EXPECT_TRUE(Logged("Faulty code at position 41"));
}

// A TABLES stage's pass is read a chunk at a time, and again for every
// window, only when no record needs anything a window left in its slot but
// a jump target for a later window (kept aside with the chunk): a branch
// may land in its own window or in a later one, not back in an earlier one
// nor outside every window, which run the batch again when it ends.  The
// windows of a streamed pass may take its chunks in turn when there are two
// or more, none holds a statistics table, and no table's cells are raised
// from two windows.
TEST_F(ExecTest, APassIsStreamedWhenItsJumpsLandInTheirOwnWindowOrALaterOne) {
    Code none, within, compare, next, back, out;
    none.op(105).i32(4).op(112).op(106);                      // 1-5
    none.op(105).i32(4).op(112).op(106).op(110);              // 6-11
    within.op(105).i32(8).op(33).op(56).w(2).op(112).op(112); // 1-8: lands on 8
    within.op(106).op(105).i32(4).op(112).op(106).op(110);    // 9-15
    // IF $V.GT.3, run as one step: 82, 87, 83, 10, 56.
    compare.op(105).i32(15).op(82).i32(1).w(4).op(87).op(83).w(3).op(10); // 1-11
    compare.op(56).w(2).op(112).op(112).op(106).op(110);                  // 12-17: lands on 15
    next.op(105).i32(8).op(33).op(56).w(7).op(112).op(112);   // 1-8: lands on 13
    next.op(106).op(105).i32(4).op(112).op(106).op(110);      // 9-15
    back.op(105).i32(4).op(112).op(106);                      // 1-5
    back.op(105).i32(6).op(55).i32(4).op(106).op(110);        // 6-13: lands on 4
    out.op(105).i32(6).op(55).i32(8).op(106).op(110);         // 1-8: lands on 8
    // Pair codes of significance tests; a table of values over a whole
    // number (159, 161) by a code.
    Code pairs, values;
    pairs.op(105).i32(7).op(57).w(6).w(5).op(112).op(106).op(110);       // 1-9
    values.op(105).i32(24).op(159).i32(1).w(4).op(161).op(45);            // 1-9
    values.op(41).i32(2).w(0).w(0).w(4);                                  // 10-15
    values.op(101).i32(1).w(5).w(0).w(3).w(0).w(0).w(1).op(106).op(110); // 16-26
    // A statistics table of a whole number (82, 143, 42) by a code.
    Code statistics;
    statistics.op(105).i32(32).op(30).op(82).i32(1).w(4);                 // 1-8
    statistics.op(143).i32(1).w(14).w(3).w(0).w(0).op(42).op(45);         // 9-17
    statistics.op(41).i32(2).w(0).w(0).w(4);                              // 18-23
    statistics.op(19).i32(41).w(5).w(4).w(1).w(0).w(0).w(3).op(106); // 24-33
    Code statisticsAlone = statistics, statisticsAndMore = statistics;
    statisticsAlone.op(110);
    statisticsAndMore.op(105).i32(4).op(112).op(106).op(110);
    // Two windows each raising a table of 3 x 3 float cells (18 words),
    // whose 19s name the tables' places: apart, the same, overlapping.
    auto twoTables = [](int32_t first, int32_t second) {
        Code c;
        for (const int32_t place : {first, second}) {
            c.op(105).i32(13).op(112).op(19).i32(place).w(3).w(3).w(1).w(0).w(0).w(0);
            c.op(106);
        }
        c.op(110);
        return c;
    };
    const Code apart = twoTables(1, 101), same = twoTables(1, 1), overlapping = twoTables(1, 31);
    const struct {
        const char* what;
        const Code& code;
        bool streamed, jumps, inTurn;
    } cases[] = {
        {"no jump", none, true, false, true},
        {"a branch within its window", within, true, false, true},
        {"a comparison's branch within its window", compare, true, false, false},
        {"a branch into the next window", next, true, true, true},
        {"a jump back into the window before", back, false, false, false},
        {"a jump out of every window", out, false, false, false},
        {"pair codes", pairs, true, false, false},
        {"a table of values", values, true, false, false},
        {"a statistics table", statisticsAlone, true, false, false},
        {"a statistics table and another window", statisticsAndMore, true, false, false},
        {"two windows' tables apart", apart, true, false, true},
        {"one table raised from two windows", same, true, false, false},
        {"two windows' tables overlapping", overlapping, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stage(StageTables, 4, c.code, {{"V", 4, 1, 0, 0, 32}, {"C", 1, 2, 4, 0, 16}}, 0, 1);
        EXPECT_EQ(x->streamPass, c.streamed);
        EXPECT_EQ(x->streamJumps, c.jumps);
        // The windows may take a streamed pass's chunks in turn.
        EXPECT_EQ(x->windowsInTurn, c.inTurn);
        if (&c.code == &compare) {
            EXPECT_EQ(x->codeMarks[4], MarkFusedBranch);
        }
        TearDown();
        SetUp();
    }
}

// A data error met while the windows of a streamed pass take its chunks in
// turn, or while a run joined over the windows raises them record by
// record, is held until the pass ends, and the held messages then come
// window by window (the window whose code the error's position lies in),
// each window's in the order its records met them, as when each window
// runs over the whole pass; outside such a pass it is given at once.
TEST_F(ExecTest, DataErrorsOfWindowsTakingChunksInTurnComeWindowByWindow) {
    Code code;
    code.op(105).i32(4).op(112).op(106).op(105).i32(4).op(112).op(106).op(110);
    const auto positions = [this] {
        std::vector<std::string> lines;
        // The message's line, then one of its code position alone.
        for (const std::string& line : Log())
            if (line.size() > 3 && line.compare(0, 3, ">>\t") == 0 &&
                line.find_first_not_of("0123456789", 3) == std::string::npos)
                lines.push_back(line.substr(3));
        return lines;
    };
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "joined windows" : "chunks in turn");
        Stage(StageTables, 4, code, {}, 0, 1);
        x->chunkInTurn = !joined;
        x->windowsJoined = joined;
        x->passRecords = joined ? 0 : 5000;
        x->windowHeld = true;
        // Records in window 1 (positions 1-5) and window 2 (6-10) in turn.
        for (const int32_t pc : {2, 3, 7, 2, 7, 8}) {
            x->pc = pc;
            ReportCodeError(EmMoreThan1000ValuesSet);
        }
        EXPECT_TRUE(positions().empty());
        GiveHeldWindowNotes(x);
        EXPECT_EQ(positions(), (std::vector<std::string>{"2", "3", "2", "7", "7", "8"}));
        x->chunkInTurn = false;
        x->windowsJoined = false;
        x->pc = 9;
        ReportCodeError(EmMoreThan1000ValuesSet);
        ASSERT_EQ(positions().size(), 7u);
        EXPECT_EQ(positions().back(), "9");
        TearDown();
        SetUp();
    }
}

// A window's records start past the option changes at its start when none
// of the window's option changes does anything, and run as they would
// through them: a general window whose option changes name the options in
// force, one that changes them further on, and a simple window.
TEST_F(ExecTest, RecordsStartPastAWindowsOptionChangesThatDoNothing) {
    auto plusOne = [](Code& c) { // W := W + 1: 14 words
        c.op(159).i32(3).w(4).op(189).op(184).op(137).w(1).op(189);
        c.op(181).op(84).i32(3).w(4);
    };
    Code inForce, changed, simple;
    inForce.op(105).i32(25).op(40).w(1).w(0).op(40).w(3).w(0).w(2).w(7); // 1-11
    plusOne(inForce);                                                    // 12-25
    inForce.op(106).op(110);                                             // 26-27
    changed.op(105).i32(25).op(40).w(1).w(0);                            // 1-6
    plusOne(changed);                                                    // 7-20
    changed.op(40).w(3).w(5).w(2).w(7).op(106).op(110);                  // 21-27
    // A table of values of V by C, after options that a simple window
    // passes over.
    simple.op(105).i32(29).op(40).w(3).w(5).w(2).w(7);                      // 1-8
    simple.op(159).i32(1).w(4).op(161).op(45).op(41).i32(2).w(0).w(0).w(4); // 9-20
    simple.op(101).i32(1).w(5).w(0).w(3).w(0).w(0).w(1).op(106).op(110);    // 21-31
    const struct {
        const char* what;
        const Code& code;
        int32_t entry; // where a record starts, the fast way
    } cases[] = {
        {"options in force", inForce, 12},
        {"options changed further on", changed, 4},
        {"a simple window", simple, 9},
    };
    struct Outcome {
        std::vector<int16_t> records, tables, settings;
        std::vector<std::string> log;
        bool faulted;
        int32_t entry, stride;
    };
    auto run = [this](const Code& code, bool fast) {
        SetFastWays(fast);
        batchRecords = {Record(1, 0), Record(0, 3), Record(2, 1), Record(1, 5)};
        Stage(StageTables, 4, code,
              {{"V", 4, 1, 0, 0, 32}, {"W", 4, 3, 0, 0, 32}, {"C", 1, 2, 4, 0, 16}}, 0, 1);
        Run();
        SetFastWays(true);
        Outcome o;
        o.records.assign(x->data, x->data + 4 * x->recordStride);
        o.tables = TestTables();
        o.settings.assign(TheGlobal->RunSettings, TheGlobal->RunSettings + SetfmtCount);
        o.log = Log();
        o.faulted = Faulted();
        o.entry = x->windowEntry;
        o.stride = x->recordStride;
        TearDown();
        SetUp();
        return o;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome fast = run(c.code, true);
        const Outcome usual = run(c.code, false);
        EXPECT_EQ(fast.entry, c.entry);
        EXPECT_EQ(usual.entry, 4);
        EXPECT_FALSE(fast.faulted);
        EXPECT_EQ(fast.faulted, usual.faulted);
        EXPECT_TRUE(fast.records == usual.records);
        EXPECT_TRUE(fast.tables == usual.tables);
        EXPECT_TRUE(fast.settings == usual.settings);
        EXPECT_EQ(fast.log, usual.log);
    }
    // W went up once for each record.
    const Outcome once = run(inForce, true);
    const int32_t before[] = {0, 3, 1, 5};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(WordsToInt32(once.records.data() + k * once.stride + 7), before[k] + 1);
}

TEST_F(ExecTest, NoLoopRunsTheWholeCodeOncePerRecord) {
    batchRecords = {Record(1, 0), Record(0, 0), Record(1, 0)};
    batchSize = 1;
    Stage(StageTables, 4, TwoBlocks(4), {{"V", 4, 1, 0, 0, 32}, {"W", 4, 3, 0, 0, 32}}, 0, 0);
    x->noLoop = true;
    Run();
    EXPECT_FALSE(Faulted());
    // The last record went through block A twice (the jump back) and stays
    // in the area.
    EXPECT_EQ(WordsToInt32(x->data + 7), 2);
}

TEST_F(ExecTest, GoOutToAndGoBackReturnAfterTheCall) {
    TheGlobal->Rcp.maxRecords = 1;
    Code c;
    c.op(58).i32(9);      // 1
    c.op(83).w(5);        // 4
    c.op(55).i32(13);     // 6
    c.op(83).w(7).op(87); // 9
    c.op(59);             // 12
    c.op(110);            // 13
    Stage(StageData, 8, c, {}, 10);
    RunStageFrom(x, StateNextRecord);
    EXPECT_FALSE(Faulted());
    EXPECT_EQ(x->acc, 5);
    EXPECT_EQ(x->acc2, 7);
    EXPECT_TRUE(Logged("434")); // halted by MAXREC
}

struct CallCase {
    const char* what;
    StageKind kind;
    Code code;
    const char* logged;
};

TEST_F(ExecTest, CallsWithoutRoomOrReturnStopTheStage) {
    Code tablesTwice;
    tablesTwice.op(105).i32(9).op(58).i32(7).op(58).i32(10).op(106).op(110);
    const CallCase cases[] = {
        {"a 21st nested GO OUT TO in a DATA stage", StageData, Code().op(58).i32(1).op(110), "416"},
        {"a GO BACK without a call", StageData, Code().op(59).op(110), "417"},
        {"a second GO OUT TO before GO BACK in a TABLES stage", StageTables, tablesTwice, "416"},
    };
    for (const CallCase& k : cases) {
        SCOPED_TRACE(k.what);
        batchRecords = {Record(0, 0)};
        Stage(k.kind, 4, k.code, {{"V", 4, 1, 0, 0, 32}}, k.kind == StageData ? 10 : 0);
        if (k.kind == StageData)
            RunStageFrom(x, StateNextRecord);
        else
            Run();
        EXPECT_EQ(x->stageStatus, 3);
        EXPECT_TRUE(Logged(k.logged));
        EXPECT_TRUE(Logged("437"));
        TearDown();
        SetUp();
    }
}

int ReadsLeft = 0;
int CountingReader(COMTXI*, const int16_t*) {
    return ReadsLeft-- > 0 ? StateGoOn : StateStop;
}

TEST_F(ExecTest, DataStageRunsItsCodeOncePerRecordUpToMaxrec) {
    const struct {
        int maxRecords;
        int records;
        int processed;
    } cases[] = {{0, 5, 5}, {1, 5, 1}, {3, 5, 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.maxRecords);
        ExecOperations ops = TheExecOperations();
        ops.ReadCardDataRecord = CountingReader;
        SetExecOperations(ops);
        ReadsLeft = k.records;
        TheGlobal->Rcp.maxRecords = k.maxRecords;
        Code c;
        c.op(63);
        for (int i = 0; i < 10; ++i)
            c.w(0);
        c.op(110);
        Stage(StageData, 8, c, {{"XCNTSD", 4, 1, 0, 0, 32}}, 10);
        x->systemBinding[SysXCNTSD] = 1;
        x->preserveCount = 1;
        x->preservePositions[0] = 1;
        x->preserveWords[0] = 2;
        x->preserveSave = static_cast<int16_t*>(std::calloc(2, 2));
        RunStageFrom(x, StateNextRecord);
        EXPECT_EQ(x->recordsProcessed, k.processed);
        // Records started: one more than processed when the data ran out.
        EXPECT_EQ(WordsToInt32(Word(1)), k.maxRecords == 0 ? k.processed + 1 : k.processed);
        TearDown();
        SetUp();
    }
}

// The record clear (opcode 67, and the clear of a record start, which the
// usual stage of no bound variable or one runs inline) of a stage that binds
// system variables leaves their words out of the clear; saving them,
// clearing every word and putting them back, as a clear that also gives
// variables their missing values must, leaves the slot the same.  Random
// stages: leading temporaries or none, temporaries kept or cleared, none to
// three bound variables of one to four words anywhere in the record, side
// by side, overlapping or at its ends.
TEST_F(ExecTest, ARecordClearLeavesTheBoundWordsAsSavingAndRestoringThem) {
    std::mt19937 random(20261220);
    // 67 then a READ that finds no more data; the READ alone, so that only
    // the record start clears.
    Code withClear;
    withClear.op(67).op(63);
    Code recordStart;
    recordStart.op(63);
    for (Code* c : {&withClear, &recordStart}) {
        for (int i = 0; i < 10; ++i)
            c->w(0);
        c->op(110);
    }
    for (int round = 0; round < 300; ++round) {
        const int words = 6 + static_cast<int>(random() % 24);
        leadingTemporaries = static_cast<int>(random() % 5);
        const bool keptTemporaries = random() % 3 == 0;
        const int spans = static_cast<int>(random() % 4);
        int positions[3] = {}, lengths[3] = {};
        for (int j = 0; j < spans; ++j) {
            positions[j] = 1 + static_cast<int>(random() % words);
            lengths[j] = std::min(1 + static_cast<int>(random() % 4), words - positions[j] + 1);
        }
        std::vector<int16_t> filled, saving;
        for (const bool atRecordStart : {false, true}) {
            ExecOperations ops = TheExecOperations();
            ops.ReadCardDataRecord = CountingReader;
            SetExecOperations(ops);
            ReadsLeft = 0;
            std::vector<TestVariable> variables;
            if (leadingTemporaries > 0)
                variables.push_back({"T", 4, 1, 0, 0, 32}); // reaches into the temporaries
            Stage(StageData, words, atRecordStart ? recordStart : withClear, variables, 10);
            x->preserveTemporary = keptTemporaries;
            x->preserveCount = spans;
            for (int j = 0; j < spans; ++j) {
                x->preservePositions[j] = positions[j];
                x->preserveWords[j] = lengths[j];
            }
            x->preserveSave = static_cast<int16_t*>(std::calloc(4 * 3, 2));
            SCOPED_TRACE(::testing::Message()
                         << "round " << round << " words " << words << " temporaries "
                         << leadingTemporaries << " kept " << x->preserveTemporary << " bound "
                         << spans << " first at " << positions[0] << " record start "
                         << atRecordStart);
            int16_t* const slot = x->data + x->recordBase;
            const int32_t last = x->wordsPerSlot;
            if (!atRecordStart) {
                filled.resize(static_cast<size_t>(last) + 1);
                for (int16_t& w : filled)
                    w = static_cast<int16_t>(1 + random() % 30000);
                // The saving way.
                std::copy(filled.begin(), filled.end(), slot);
                PreservedWords(x, 1);
                const int32_t recordFrom = x->leadingTemporaries + 5;
                if (!x->preserveTemporary)
                    for (int32_t w = 5; w <= std::min(x->lastTemporaryWord, recordFrom - 1); ++w)
                        slot[w] = 0;
                for (int32_t w = recordFrom; w <= x->lastRecordWord; ++w)
                    slot[w] = 0;
                PreservedWords(x, 2);
                // Words 1 and 2, the jump register, are the run's own.
                saving.assign(slot + 3, slot + last + 1);
            }
            std::copy(filled.begin(), filled.end(), slot);
            if (atRecordStart) {
                x->pc = 1;
                RunStageFrom(x, StateNextRecord);
            } else {
                Run();
            }
            EXPECT_FALSE(Faulted());
            EXPECT_EQ(std::vector<int16_t>(slot + 3, slot + last + 1), saving);
            TearDown();
            SetUp();
        }
    }
    leadingTemporaries = 0;
}

// Whole phases over compiled code files written byte by byte.
class PhaseTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        vq->runMode = RunModeBackground;
        ASSERT_EQ(flinit(TheGlobal), 0);
        std::strcpy(vq->scriptFolder, scratch.Path().c_str());
        std::strcpy(vq->scriptName, "s.stp");
        std::strcpy(vq->brandName, "TAVIR VQ 64");
        CreateDirectoryA(scratch.File("kfile").c_str(), nullptr);
        FileWriteBytes(scratch.File("kfile\\s.ilf"),
                       std::string("TAV.....LABELS..") + std::string(2032, '\0'));
        ExecOperations ops = {};
        ops.ListLineCounter = [](COMTXI*, int, int32_t) { return 0; };
        ops.ListPageBreak = [](COMTXI*, int) { return 0; };
        ops.ListSummary = [](COMTXI*) { return 0; };
        ops.CloseStage = [](COMTXI*) { return 0; };
        SetExecOperations(ops);
        TheGlobal->Rcp.noReport = 1;
    }
    void TearDown() override {
        SetExecOperations(ExecOperations{});
        flfree(TheGlobal);
        EngineTest::TearDown();
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : PrintedLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

struct IcfStage {
    const char* name;
    Code code;
    std::vector<TestVariable> variables = {};
    int32_t idfWords = 0; // DATA: words of the record written to the IDF
};

// A compiled code file: the file header, then each stage's header and code.
std::string Icf(int status, const std::vector<IcfStage>& stages) {
    std::string f(2048, '\0');
    std::memcpy(&f[0], "TAV.....CODE....", 16);
    auto put16 = [&](size_t at, int v) {
        const int16_t w = static_cast<int16_t>(v);
        std::memcpy(&f[at], &w, 2);
    };
    auto put32 = [&](size_t at, int32_t v) { std::memcpy(&f[at], &v, 4); };
    put16(256, status);
    put16(276, 4);
    put16(278, static_cast<int>(stages.size()));
    for (size_t k = 0; k < stages.size(); ++k) {
        const size_t at = f.size();
        put32(280 + 4 * k, static_cast<int32_t>(at + 1));
        std::string header(192, '\0');
        std::memcpy(&header[0], stages[k].name, std::strlen(stages[k].name));
        const int32_t codeStart = static_cast<int32_t>(at + 192 + 1);
        const int32_t words = static_cast<int32_t>(stages[k].code.words.size()) + 2;
        const int32_t record = 8;
        std::memcpy(&header[16], &codeStart, 4);
        std::memcpy(&header[48], &words, 4);
        std::memcpy(&header[52], &record, 4);
        std::memcpy(&header[64], &stages[k].idfWords, 4);
        const int16_t count = static_cast<int16_t>(stages[k].variables.size());
        const int32_t variablesAt =
            codeStart + static_cast<int32_t>(stages[k].code.words.size()) * 2;
        std::memcpy(&header[20], &variablesAt, 4);
        std::memcpy(&header[102], &count, 2);
        f += header;
        f.append(reinterpret_cast<const char*>(stages[k].code.words.data()),
                 stages[k].code.words.size() * 2);
        for (const TestVariable& v : stages[k].variables) {
            ExecVariable e = {};
            std::strncpy(e.name, v.name, 31);
            e.type = static_cast<int16_t>(v.type);
            e.wordPosition = v.position;
            e.count = static_cast<int16_t>(v.count);
            e.width = static_cast<int16_t>(v.width);
            e.used = 1;
            f.append(reinterpret_cast<const char*>(&e), sizeof e);
        }
    }
    return f;
}

TEST_F(PhaseTest, StagesRunInTurnAndTheCloseDownFollowsEveryEnding) {
    const struct {
        const char* what;
        std::string icf;
        int result;
        const char* logged;
    } cases[] = {
        {"a MANIP stage runs and PRINT ends the phase",
         Icf(0, {{"MANIP", Code().op(83).w(5).op(110)}, {"PRINT", Code().op(110)}}), 0,
         "Stage 1 (manip)"},
        {"a first stage of PRINT runs nothing", Icf(0, {{"PRINT", Code().op(110)}}), 0,
         "execution phase completed"},
        {"a compile with errors stops the phase", Icf(2, {{"MANIP", Code().op(110)}}), -1,
         "Cannot proceed, see .LOG or .LST file for compile errors"},
        {"an unknown stage name", Icf(0, {{"FOO", Code().op(110)}}), -1, ".ICF (stage header)"},
        {"a DATA stage whose IDF record is longer than its record",
         Icf(0, {{"DATA", Code().op(110), {}, 9}}), -1, ".ICF (stage header)"},
        {"faulty code ends the phase after its report", Icf(0, {{"MANIP", Code().op(201).op(110)}}),
         -1, "Faulty code at position 1, instruction is 201"},
        {"a file that is not compiled code",
         std::string("TAV.....LABELS..") + std::string(2032, '\0'), -1, "F 228 Disk file error"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        PrintedLines().clear();
        vq->abortFlag = AbortNone;
        FileWriteBytes(scratch.File("kfile\\s.icf"), k.icf);
        EXPECT_EQ(RunExecutionPhase(nullptr), k.result);
        EXPECT_TRUE(Logged(k.logged)) << ::testing::PrintToString(PrintedLines());
        EXPECT_TRUE(Logged("execution phase completed"));
        EXPECT_EQ(TheGlobal->Run.Comtxi, nullptr);
        // The close-down let the files go: the next case may replace them.
        CloseRunFile(vq, RunFileIcf);
        CloseRunFile(vq, RunFileIlf);
    }
}
} // namespace

namespace {
TEST_F(PhaseTest, ADataStageMapsCsvListColumnsToIntegerVariablesOnly) {
    const struct {
        const char* what;
        std::vector<TestVariable> variables;
        int result;
        const char* logged;
    } cases[] = {
        {"an integer takes its column",
         {{"Age", 4, 1, 0, 0, 32}},
         0,
         "CSV file column 1 used to set $Age"},
        {"a text cannot",
         {{"Age", 4, 1, 0, 0, 32}, {"NAME", 7, 3, 4, 0, 40}},
         -1,
         "The above entry cannot be used as requested"},
    };
    static char list[] = "DATAFILE,age,Name\r\nfile.asc,1,x\r\n";
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        PrintedLines().clear();
        vq->abortFlag = AbortNone;
        TheGlobal->Rcp.noWrite = 1;
        TheGlobal->Rcp.dataCountA = -1;
        TheGlobal->Rcp.listTextA = list;
        Code code;
        code.op(98).op(110); // STOP at once
        FileWriteBytes(scratch.File("kfile\\s.icf"), Icf(0, {{"DATA", code, k.variables}}));
        EXPECT_EQ(RunExecutionPhase(nullptr), k.result);
        EXPECT_TRUE(Logged(k.logged)) << ::testing::PrintToString(PrintedLines());
        TheGlobal->Rcp.listTextA = nullptr;
        CloseRunFile(vq, RunFileIcf);
        CloseRunFile(vq, RunFileIlf);
    }
}
} // namespace
