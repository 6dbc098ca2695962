// %RIM against a plain reference run of the same rule (all rims adjusted at
// once by the signed root of the mean of |ln H| ln H), its log and its
// faults.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/EngineCatalogues.h"
#include "vq/exec/ExecFixture.h"
#include "vq/exec/TableFunctions.h"

namespace {

// Checks the rim weighting twice, first by calling it directly and then through opcode 156 in a
// MANIP stage. A Fit does the direct call in its constructor: it sizes the work array, passes the
// counts in at its front and keeps the result, so a test only has to read result, log and work
// afterwards. The recording log turns each call into plain text, which lets tests compare the
// order and number of messages exactly. The opcode tests swap the stage's work array for one of
// their own and give the targets as tables, expecting the same weights as the direct run.
struct RecordingLog : RimLog {
    std::vector<std::string> lines;    // log lines, counts as "text number"
    std::vector<std::string> messages; // "number inserted"
    int statusLines = 0;
    void Line(const std::string& text) override { lines.push_back(text); }
    void Count(const char* text, long number) override {
        lines.push_back(std::string(text) + " " + std::to_string(number));
    }
    void EngineMessage(unsigned message, const char* inserted) override {
        messages.push_back(std::to_string(message) + " " + inserted);
    }
    void Status(const char*) override { ++statusLines; }
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// The counts with room for the weights, targets and marginals behind them.
struct Fit {
    std::vector<RimTarget> rims;
    // Counts go in and weights come out in the same places, with the last rim varying fastest. For
    // two rims of two categories, cells 0 and 1 are the first category of rim 1, and cells 0 and 2
    // the first category of rim 2.
    std::vector<double> work;
    RecordingLog log;
    RimResult result;
    // A total of 0 lets the table's own total be the desired one. A room of -1 takes the size
    // RimWorkSize asks for; any other value is passed on as the size, which is how a test offers
    // too little.
    Fit(std::vector<RimTarget> r, std::vector<double> counts, double total = 0.0, int64_t room = -1)
        : rims(std::move(r)), work(std::move(counts)) {
        const int64_t need = RimWorkSize(rims, 1 << 20);
        // A shape RimWorkSize refuses still gets a little room, so that the
        // weighting's own checks report it.
        const int64_t size = room >= 0 ? room : need >= 0 ? need : 16;
        // The array may grow but never shrinks below the counts given, and the added places are
        // zero.
        work.resize(std::max<size_t>(work.size(), static_cast<size_t>(size)));
        result = RimWeightCells(total, rims, work.data(), size, false, log);
    }
};

RimTarget Rim(double total, std::vector<double> targets) {
    // The braces evaluate left to right, so the size is read before the vector is moved from. With
    // parentheses the order would not be fixed and the category count could come out as 0.
    return RimTarget{static_cast<int>(targets.size()), total, std::move(targets)};
}

void ExpectWeights(const std::vector<double>& work, const std::vector<double>& expected) {
    for (size_t c = 0; c < expected.size(); ++c)
        EXPECT_NEAR(work[c], expected[c], 1e-9 * std::max(1.0, expected[c])) << "cell " << c;
}

TEST(RimWeight, TwoRimsFitAndLog) {
    // The weights can be checked by hand: 25 x (0.70427 + 1.69573) = 60 for the first category of
    // rim 1, and 25 x (0.70427 + 0.49573) = 30 for that of rim 2. The ESS is the squared weighted
    // total over the sum of count x weight squared, 10000 / 120.92 = 82.70.
    Fit fit({Rim(100, {60, 40}), Rim(100, {30, 70})}, {25, 25, 25, 25});
    EXPECT_EQ(fit.result.errors, 0);
    EXPECT_EQ(fit.result.iterations, 19);
    EXPECT_TRUE(fit.log.messages.empty());
    ExpectWeights(fit.work,
                  {0.7042738224884789, 1.6957251774777977, 0.4957264853206443, 1.1042738946742998});
    EXPECT_EQ(fit.log.lines.front(), " ");
    for (const char* line :
         {"Rim weighting start, number of rims 2", "Rim weighting number of cells 4",
          "Rim weighting table of actuals total 100.0", "Rim weighting desired total 100.0",
          "Rim weighting iterations used 19", "Rim weighting total unweighted: 100",
          "Rim weighting total ESS: 82.7018", "Rim weighting efficiency: 82.70%"})
        EXPECT_TRUE(fit.log.Has(line)) << line;
    EXPECT_EQ(fit.log.statusLines, 19);
}

TEST(RimWeight, DesiredTotalScalesTheWeights) {
    // The targets still add up to 100, so they act as shares of the desired 200 and each weight is
    // twice that of the test before. Scaling all weights alike leaves the efficiency at 82.70%.
    Fit fit({Rim(100, {60, 40}), Rim(100, {30, 70})}, {25, 25, 25, 25}, 200);
    EXPECT_EQ(fit.result.errors, 0);
    ExpectWeights(fit.work,
                  {1.4085476449769578, 3.3914503549555954, 0.9914529706412886, 2.2085477893485996});
    EXPECT_TRUE(fit.log.Has("Rim weighting desired total 200.0"));
    // The unweighted total and the efficiency come from the counts.
    EXPECT_TRUE(fit.log.Has("Rim weighting total unweighted: 100"));
    EXPECT_TRUE(fit.log.Has("Rim weighting efficiency: 82.70%"));
}

// Three rims of 3, 2 and 3 with empty cells and rim totals that are not
// the desired total.
TEST(RimWeight, ThreeRimsWithEmptyCells) {
    // Only the shares within a rim matter: 10 of 50 is a fifth. The counts sum to 63, and the
    // first six cells, which are category 1 of the first rim, come to 12.6 once weighted, a fifth
    // of 63. Cells without counts keep the weight 0.
    Fit fit({Rim(50, {10, 20, 20}), Rim(1, {0.5, 0.5}), Rim(10, {2, 3, 5})},
            {3, 0, 5, 7, 2, 4, 6, 1, 0, 2, 8, 3, 4, 4, 4, 1, 0, 9});
    EXPECT_EQ(fit.result.errors, 0);
    EXPECT_EQ(fit.result.iterations, 113);
    ExpectWeights(fit.work, {0.4939832765985059, 0.0, 1.241461102704635, 0.21452699935193417,
                             0.3292238353156588, 0.6876542045973639, 0.9847943080702743,
                             2.3684710288606077, 0.0, 0.5568648430237236, 1.2981047249555366,
                             1.8080616080857628, 0.5892523526866252, 1.3720649838326875,
                             1.9220579940336011, 0.2368678686854076, 0.0, 1.047739083305259});
}

TEST(RimWeight, CategoryWithZeroTargetEmptiesItsCells) {
    // Cells 2 and 3 belong to the category with target 0, so their 70 counts drop out before the
    // total is taken and 30 remain.
    Fit fit({Rim(100, {100, 0}), Rim(100, {30, 70})}, {10, 20, 30, 40});
    EXPECT_EQ(fit.result.errors, 0);
    EXPECT_TRUE(fit.log.Has("Rim weighting table of actuals total 30.0"));
    EXPECT_EQ(fit.work[2], 0.0);
    EXPECT_EQ(fit.work[3], 0.0);
    // Counts 10 and 20 weighted to 30 % and 70 % of 30.
    EXPECT_NEAR(fit.work[0] * 10, 9.0, 1e-4);
    // The work array holds weights, not weighted counts, hence the product with the count. The
    // tolerance is wide because the fitting stops at convergence, short of the exact margins.
    EXPECT_NEAR(fit.work[1] * 20, 21.0, 1e-4);
}

TEST(RimWeight, TargetWithoutCountsIsNotedOnceAndFittingGoesOn) {
    // The second category of rim 2 wants 70 but both its cells are empty, so no weights can meet
    // the target and the passes run up to 250. Message 471 comes once and does not add to the
    // errors; the two 469 messages do.
    Fit fit({Rim(100, {60, 40}), Rim(100, {30, 70})}, {25, 0, 25, 0});
    EXPECT_EQ(fit.result.iterations, 250);
    EXPECT_EQ(fit.result.errors, 2); // no convergence, and the final check
    EXPECT_EQ(fit.log.messages,
              (std::vector<std::string>{"471 %RIM ACT<0", "469 %RIM", "469 %RIM"}));
    EXPECT_TRUE(fit.log.Has("Rim weighting iterations used 250"));
}

TEST(RimWeight, FaultsBeforeFitting) {
    struct Case {
        const char* what;
        std::vector<RimTarget> rims;
        std::vector<double> counts;
        std::vector<std::string> messages;
        int errors;
    };
    // The other values are chosen so that one check answers at a time: 110 and -10 still add up to
    // 100, and counts with one -5 still have a positive total. In the two cases with two messages,
    // the faulty rim leaves no counts to weight, so the second message follows from the first.
    const Case cases[] = {
        {"targets summing to 99 of a total of 100",
         {Rim(100, {60, 39}), Rim(100, {30, 70})},
         {25, 25, 25, 25},
         {"470 %RIM TAR"},
         1},
        {"a negative target",
         {Rim(100, {110, -10}), Rim(100, {30, 70})},
         {25, 25, 25, 25},
         {"471 %RIM TAR<0"},
         1},
        {"a rim of zero targets also empties every cell",
         {Rim(0, {0, 0}), Rim(100, {30, 70})},
         {25, 25, 25, 25},
         {"471 %RIM TAR=0", "471 %RIM ACT"},
         2},
        {"a rim without categories",
         {Rim(100, {}), Rim(100, {30, 70})},
         {},
         {"471 %RIM TAR=0", "471 %RIM ACT"},
         2},
        {"no counts", {Rim(100, {60, 40}), Rim(100, {30, 70})}, {0, 0, 0, 0}, {"471 %RIM ACT"}, 1},
        {"a negative count",
         {Rim(100, {60, 40}), Rim(100, {30, 70})},
         {25, -5, 25, 25},
         {"471 %RIM ACT<0"},
         1},
    };
    for (const Case& k : cases) {
        Fit fit(k.rims, k.counts);
        EXPECT_EQ(fit.log.messages, k.messages) << k.what;
        EXPECT_EQ(fit.result.errors, k.errors) << k.what;
        EXPECT_EQ(fit.result.iterations, 0) << k.what;
        // A status line belongs to a pass, so none may appear when the fitting never starts.
        EXPECT_EQ(fit.log.statusLines, 0) << k.what;
    }
}

TEST(RimWeight, TooManyRimsIsDamagedCode) {
    // Rims of one category keep the table at a single cell, so only the number of rims can be
    // refused here, not the size of the table.
    Fit fit(std::vector<RimTarget>(101, Rim(1, {1})), {1});
    EXPECT_TRUE(fit.result.programError);
    EXPECT_EQ(fit.log.messages, (std::vector<std::string>{"433 %RIM NUM"}));
}

TEST(RimWeight, WorkArrayTooSmallIsRefused) {
    // 2F + 2K = 12 doubles are needed; 11 are given.
    Fit fit({Rim(100, {60, 40}), Rim(100, {30, 70})}, {25, 25, 25, 25}, 0, 11);
    EXPECT_EQ(fit.log.messages, (std::vector<std::string>{"299 %RIM"}));
    EXPECT_EQ(fit.result.errors, 1);
    std::vector<RimTarget> huge(100, Rim(2, {1, 1}));
    // The cell count would not fit into 64 bits either, so the size has to be refused while the
    // product is being built up, not after it.
    EXPECT_EQ(RimWorkSize(huge, int64_t{1} << 40), -1); // 2^100 cells
}

} // namespace

// --- Opcode 156 in a MANIP stage ------------------------------------------

namespace {

class RimOpcodeTest : public ExecTest {
  protected:
    std::vector<double> work = std::vector<double>(64, 0.0);
    double* stageManip = nullptr;
    int32_t stageManipCells = 0;

    void Prepare(const Code& c) {
        Stage(StageManip, 8, c, {}, 0, 1);
        InstallTableFunctions(TheExecOperations());
        // The counts as the table operand would have loaded them.
        stageManip = x->manip;
        // The stage's own pointer and size are kept for TearDown, which puts them back before the
        // base class takes the stage down. Otherwise the stage would be left pointing into this
        // fixture's vector.
        stageManipCells = x->manipCells;
        x->manip = work.data();
        x->manipCells = static_cast<int32_t>(work.size());
    }
    void TearDown() override {
        if (stageManip != nullptr) {
            x->manip = stageManip;
            x->manipCells = stageManipCells;
        }
        ExecTest::TearDown();
    }
    // Words count from 1. The copy by bytes is needed because the tables area holds 16-bit words
    // and need not be aligned for a double.
    void PutDouble(int word, double v) { std::memcpy(TestTables().data() + word - 1, &v, 8); }
};

TEST_F(RimOpcodeTest, WeightsTheWorkArrayFromTargetTables) {
    // Rim tables at words 1 and 13 (byte positions 1 and 25): total, then
    // the targets, in double cells of four words.
    Code c;
    c.op(135).d(0.0).op(189);
    // The operands are the number of rims, then the categories of each rim, then the byte position
    // of each rim table. Byte 25 is word 13, as (25 - 1) / 2 + 1.
    c.op(156).w(2).w(2).w(2).i32(1).i32(25);
    c.op(110);
    Prepare(c);
    for (auto [word, v] :
         {std::pair{1, 100.0}, {5, 60.0}, {9, 40.0}, {13, 100.0}, {17, 30.0}, {21, 70.0}})
        PutDouble(word, v);
    for (int i = 0; i < 4; ++i)
        work[static_cast<size_t>(i)] = 25;
    Run();
    EXPECT_FALSE(Faulted());
    EXPECT_EQ(x->faultCount, 0);
    ExpectWeights(work,
                  {0.7042738224884789, 1.6957251774777977, 0.4957264853206443, 1.1042738946742998});
    EXPECT_TRUE(Logged("Rim weighting total ESS: 82.7018"));
}

TEST_F(RimOpcodeTest, FaultsAreAddedToTheStageFaultCount) {
    Code c;
    c.op(135).d(0.0).op(189);
    c.op(156).w(2).w(2).w(2).i32(1).i32(25);
    c.op(110);
    Prepare(c);
    // Both rim tables empty: two rims of zero targets, and no counts left.
    for (int i = 0; i < 4; ++i)
        work[static_cast<size_t>(i)] = 25;
    Run();
    EXPECT_FALSE(Faulted());
    // Each of the two rims gives TAR=0, and the emptied table gives ACT: 2 + 1 = 3. These are
    // faults of the run's data, so the stage itself does not fault.
    EXPECT_EQ(x->faultCount, 3);
    EXPECT_TRUE(Logged("%RIM TAR=0"));
    EXPECT_TRUE(Logged("%RIM ACT"));
}

TEST_F(RimOpcodeTest, MoreThanAHundredRimsIsDamagedCode) {
    Code c;
    c.op(135).d(0.0).op(189);
    // All 101 category counts and all 101 positions follow, so the instruction is complete and
    // only its number of rims is out of range.
    c.op(156).w(101);
    for (int i = 0; i < 101; ++i)
        c.w(1);
    for (int i = 0; i < 101; ++i)
        c.i32(1);
    c.op(110);
    Prepare(c);
    Run();
    EXPECT_TRUE(Faulted());
    EXPECT_TRUE(Logged("%RIM NUM"));
}

} // namespace
