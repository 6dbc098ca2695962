// Single instructions and short runs of code words: registers and record
// words in, registers, record words, lists and cells out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/GlobalRecord.h"
#include "project/Setfmt.h"
#include "core/FileLayer.h"
#include "dataentry/PunchCodes.h"
#include "support/TestSupport.h"
#include "vq/exec/CellIncrements.h"
#include "vq/exec/CodeMaskLists.h"
#include "vq/exec/ExecFixture.h"
#include "vq/exec/PrepareStage.h"
#include "vq/exec/RawInput.h"
#include "vq/exec/RecordListing.h"
#include "vq/exec/TablesStore.h"
#include "vq/host/EngineState.h"

namespace {
void SetSetting(const char* key, int value) {
    const int row = SetfmtFind(key);
    ASSERT_GE(row, 0) << key;
    TheGlobal->RunSettings[row] = static_cast<short>(value);
}

// One case: code (ended with 110 by the runner), what to set before, what
// must hold after.
struct InstructionCase {
    const char* what;
    std::function<void(Code&)> code;
    std::function<void(ExecTest&, COMTXI*)> before;
    std::function<void(ExecTest&, COMTXI*)> after;
};

// What a TABLES stage over a tables file leaves: the pages written, in
// order; which page each slot of the page store holds, its state and stamp,
// and the store's counters; what the last increment leaves in the
// registers and lists; and the file's bytes.
struct TablesRun {
    std::vector<int32_t> writes, pages, stamps;
    std::vector<int8_t> states;
    int32_t counter, lastSlot, lastPage, topPage;
    std::vector<int> rows, columns;
    double weight1, weight2, real;
    int32_t codeNumber, errors;
    int16_t selector, source, rowsCount, columnsCount;
    // What the conditions leave: acc, acc2, the truth, the stacks' depths
    // and first places, and the current column.
    std::vector<int64_t> conditions;
    std::string file;
    // By run of increments: it kept its totals when the stage ended; and
    // whether a run across conditional tables did.
    std::vector<bool> keeping;
    bool acrossKeeping = false;
};

// Two runs of one stage left the same file, reached in the same order, and
// the same store and registers.
void ExpectSameRun(const TablesRun& a, const TablesRun& b) {
    EXPECT_EQ(a.writes, b.writes);
    EXPECT_TRUE(std::tie(a.pages, a.stamps, a.states, a.counter, a.lastSlot, a.lastPage, a.topPage,
                         a.rows, a.columns, a.weight1, a.weight2, a.real, a.codeNumber, a.errors,
                         a.selector, a.source, a.rowsCount, a.columnsCount) ==
                std::tie(b.pages, b.stamps, b.states, b.counter, b.lastSlot, b.lastPage, b.topPage,
                         b.rows, b.columns, b.weight1, b.weight2, b.real, b.codeNumber, b.errors,
                         b.selector, b.source, b.rowsCount, b.columnsCount))
        << "slots, stamps, counters or registers differ";
    EXPECT_EQ(a.conditions, b.conditions);
    ASSERT_EQ(a.file.size(), b.file.size());
    EXPECT_TRUE(a.file == b.file);
}

// What an increment left: its table's cells and the registers and lists.
struct Snapshot {
    std::vector<double> cells;
    std::vector<int> rows, columns;
    int32_t codeNumber;
    double weight1, weight2, real;
    int16_t source, selector;
    int32_t errors;
    bool operator==(const Snapshot&) const = default;
};

class InstructionTest : public ExecTest {
  protected:
    // What an increment into the table at position 1 left: its cells,
    // `rows` x `columns` in each plane of cell kind `kind`, and the
    // registers and lists.
    Snapshot Left(int kind, int rows, int columns) {
        Snapshot s;
        const int planes = kind == 5 ? 3 : (kind == 2 || kind == 4) ? 2 : 1;
        for (int plane = 1; plane <= planes; ++plane)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    s.cells.push_back(Cell(1, r, c, columns, kind, plane, rows));
        s.rows = Rows();
        s.columns = Columns();
        s.codeNumber = x->codeNumber;
        s.weight1 = x->weight1;
        s.weight2 = x->weight2;
        s.real = x->real;
        s.source = x->singleSource;
        s.selector = x->listSelector;
        s.errors = x->executionErrors;
        return s;
    }

    // Every fused increment and run of the checked stage code goes back to
    // its instructions one by one (30 starts an increment), as the way to
    // compare the fast ways against.
    void SendFusedIncrementsOneByOne() {
        for (int32_t p = 1; p <= x->codeWords; ++p)
            if (x->codeMarks[p] == MarkFusedIncrement || x->codeMarks[p] == MarkFusedChain)
                x->codeMarks[p] = 30;
    }

    // Two runs of nine tables of cell kind `kind`, each member raising its
    // own totals and then the runs keeping them, compared (see the test
    // below); 5 x 5 tables, some 8 x 8 when `mixedSizes`; with no weight
    // (every addend 1) when not `weighted`.
    // With `pairColumns` every small table has the pair columns of
    // significance tests beside its own (one for each pair of its codes);
    // with `widen` 2 as well, its own columns are twice its rows, which
    // makes each small table larger than a page, every one of them cut by a
    // page end somewhere else, and with 3 three times, which makes each
    // plane larger than a page.  With `lone` the second run is one table.
    void KeptTotalsAgainstOwnTotals(int kind, bool mixedSizes, bool weighted = true,
                                    bool pairColumns = false, int widen = 1, bool lone = false) {
        const bool wide = widen > 1;
        struct Table {
            int rowVar, columnVar, size;
            int32_t position;
        };
        std::vector<Table> runs[2];
        const int planes = kind == 5 ? 3 : (kind == 4 || kind == 2) ? 2 : 1;
        const int cellBytes = kind <= 2 ? 4 : 8;
        // A small table's own columns, and all its columns.
        auto ownColumnsOf = [widen](int size) { return size < 200 ? widen * size : size; };
        auto columnsOf = [pairColumns, ownColumnsOf](int size) {
            const int own = ownColumnsOf(size);
            return own + (pairColumns && size < 200 ? (own - 1) * (own - 2) / 2 : 0);
        };
        // The first tables end just past the first page's end.
        int32_t position = 1 + ItfPageBytes - 704;
        std::mt19937 random(20261216);
        for (int run = 0; run < 2; ++run)
            for (int rowVar = 1; rowVar <= 3; ++rowVar)
                for (int columnVar = 1; columnVar <= 3; ++columnVar) {
                    if (lone && run == 1 && !runs[1].empty())
                        break;
                    const int size = mixedSizes && random() % 3 == 0 ? 8 : 5;
                    runs[run].push_back({rowVar, columnVar, size, position});
                    position += size * columnsOf(size) * planes * cellBytes +
                                8 * static_cast<int>(random() % 3);
                }
        const int32_t large = position; // 200 x 200, over 200 pages
        position += 200 * 200 * 3 * 8;
        const int blocks = position / 512 + 2;
        bool overEnd = false;
        for (const auto& run : runs)
            for (const Table& t : run)
                overEnd |=
                    (t.position - 1) / ItfPageBytes !=
                    (t.position - 1 + t.size * columnsOf(t.size) * planes * cellBytes - 1) /
                        ItfPageBytes;
        ASSERT_TRUE(overEnd);
        // Wide tables of three planes are each larger than a page, and
        // three times as wide each plane of them.
        if (wide && kind == 5) {
            for (const auto& run : runs)
                for (const Table& t : run) {
                    ASSERT_GT(t.size * columnsOf(t.size) * (widen > 2 ? 1 : planes) * cellBytes,
                              ItfPageBytes);
                }
        }

        // The two runs, each ended by a jump to the next instruction; then,
        // when `withLarge`, the large table's own increment.
        auto Increments = [&](bool withLarge) {
            Code c;
            auto increment = [&c, kind, weighted, wide, widen, columnsOf,
                              ownColumnsOf](int rowVar, int columnVar, int shift, int codes,
                                            int size, int32_t at) {
                c.op(30);
                if (weighted)
                    c.op(133).i32(4).op(195);
                c.op(41).i32(rowVar).w(shift).w(shift).w(codes);
                // A wide table's columns: codes in bits 4-7 of the word,
                // up to its last own column.
                if (wide && size < 200)
                    c.op(45).op(41).i32(columnVar).w(8).w(12).w(widen * size - 1);
                else
                    c.op(45).op(41).i32(columnVar).w(shift).w(shift).w(codes);
                if (columnsOf(size) > ownColumnsOf(size))
                    c.op(57).w(ownColumnsOf(size)).w(ownColumnsOf(size) - 1);
                c.op(19).i32(at).w(columnsOf(size)).w(size).w(kind).w(0).w(0).w(3);
            };
            for (const auto& run : runs) {
                // Codes 1-7 in the low three bits: 5-7 lie outside a 5 x 5 table.
                for (const Table& t : run)
                    increment(t.rowVar, t.columnVar, 13, 7, t.size, t.position);
                c.op(55).i32(0);
                c.words[c.words.size() - 2] = static_cast<int16_t>(c.here());
            }
            if (withLarge)
                increment(4, 4, 0, 199, 200, large);
            c.op(110);
            return c;
        };
        // Stretches of 100 records inside every table, a few of them of weight
        // 0, -0.0 or missing (which raise the count plane alone, or nothing,
        // while the runs keep their totals), then 50 with codes outside the
        // small tables, weights 0 and missing, so that
        // the runs take their totals, put them back and take them again; the
        // last stretch is one of the first kind, so that a run keeping its
        // totals can be the last to leave the registers and lists (see the
        // seeds below).
        // 1.5 + 1e-9 narrows to 1.5: added to a float total of a whole
        // number near 2^24 it rounds up, where 1.5 itself may round down,
        // so a sum kept wider than the cells shows.
        const double weights[] = {1.0, 0.5, 2.25, 1.5 + 1e-9, 0.1, 1e-3, 0.0, MissingReal};
        std::vector<std::vector<int16_t>> records;
        for (int r = 0; r < 700; ++r) {
            const bool rough = r / 50 % 3 == 2;
            std::vector<int16_t> words(8, 0);
            for (int v = 0; v < 3; ++v) {
                words[static_cast<size_t>(v)] = static_cast<int16_t>(
                    rough && random() % 4 == 0 ? 5 + random() % 3 : random() % 5);
                if (wide)
                    words[static_cast<size_t>(v)] |=
                        static_cast<int16_t>(random() % (5u * widen) << 4);
            }
            const double noWeights[] = {0.0, -0.0, MissingReal};
            RealToWords(!rough && random() % 12 == 0 ? noWeights[random() % 3]
                                                     : weights[random() % (rough ? 8 : 6)],
                        words.data() + 3);
            words[7] = static_cast<int16_t>(1 + random() % 199);
            records.push_back(words);
        }
        // With three planes the last record's weight of 0 raises the count
        // plane alone, so the page used last is that plane's, and with one
        // plane it raises none, so no page is used; the other kinds end on a
        // weight that raises every plane.
        if (kind == 5 || kind == 3)
            RealToWords(0.0, records.back().data() + 3);
        // Totals before the first record: none, the same for every table over a
        // variable, or one of them off in the second run or in the first.
        // Two runs that both keep their totals hand them back and forth, so
        // neither may keep them at the end; with the first one's off the
        // second keeps them to the end, and what is compared at the end is
        // what a kept record's finishing steps left (registers, lists, the
        // page used last).
        enum Seed { Zero, Equal, OneOff, FirstOff };
        auto SeedTotals = [&](Seed seed) {
            if (seed == Zero)
                return;
            auto put = [&](int32_t tablePosition, int size, int plane, int row, int column,
                           double v) {
                const int32_t first = (tablePosition + 1) / 2;
                const int32_t cell = (plane * size + row) * columnsOf(size) + column;
                if (kind <= 2) {
                    x->txFour.f = static_cast<float>(v);
                    TXDIS(x, '4', first + cell * 2);
                } else {
                    x->txDouble = v;
                    TXDIS(x, '6', first + cell * 4);
                }
            };
            // Float totals near 2^24, where an add of 1 no longer counts
            // exactly (each such add rounds), and below it.
            const double high = kind <= 2 ? 16777200.0 : 0.0;
            for (const auto& run : runs)
                for (const Table& t : run)
                    for (int p = 0; p < planes; ++p) {
                        put(t.position, t.size, p, 0, 0, high + 7.25 + p);
                        for (int k = 1; k < ownColumnsOf(t.size); ++k)
                            put(t.position, t.size, p, 0, k,
                                (k % 2 == 0 ? high : 0.0) + 0.125 * k + t.columnVar + 10 * p);
                        for (int k = 1; k < t.size; ++k)
                            put(t.position, t.size, p, k, 0,
                                (k % 2 == 0 ? high : 0.0) + 0.125 * k + t.rowVar + 10 * p);
                        // The members' own cells, which the runs keep with
                        // the totals, some of them a negative zero (an add
                        // of 0 would turn it).
                        for (int row = 1; row < t.size; ++row)
                            for (int column = 1; column < columnsOf(t.size); ++column)
                                put(t.position, t.size, p, row, column,
                                    (row + column + p) % 4 == 0 ? -0.0
                                    : (row + column) % 5 == 0   ? high + row
                                                                : 0.375 * row - 0.5 * column + p);
                    }
            if (seed == OneOff || seed == FirstOff) {
                const auto& run = runs[seed == OneOff ? 1 : 0];
                const Table& t = run[std::min<size_t>(4, run.size() - 1)];
                put(t.position, t.size, planes - 1, 0, 2, 0.5);
            }
        };

        for (const bool withLarge : {false, true}) {
            const Code c = Increments(withLarge);
            for (const Seed seed : {Zero, Equal, OneOff, FirstOff}) {
                for (const int storeBlocks : {100, blocks}) {
                    SCOPED_TRACE(::testing::Message() << "large " << withLarge << " seed " << seed
                                                      << " store " << storeBlocks);
                    // Each member raising its own totals, the totals kept
                    // (raised the wide way where the processor has it, and
                    // the narrow way, a cell of three planes as four
                    // doubles or as two pairs), and every cell raised one
                    // by one through the store.
                    enum Way { Own, Kept, KeptNarrow, KeptPairs, OneByOne };
                    TablesRun runs[5];
                    for (const Way way : {Own, Kept, KeptNarrow, KeptPairs, OneByOne}) {
                        const bool kept = way == Kept;
                        SetKeptCellsWide(way != KeptNarrow && way != KeptPairs);
                        SetKeptCellsQuad(way != KeptPairs);
                        SetKeptWideMembers(1);
                        batchRecords = records;
                        batchSize = 1;
                        Stage(StageTables, 8, c,
                              {{"A", 1, 1, 7, 0, 16},
                               {"B", 1, 2, 7, 0, 16},
                               {"C", 1, 3, 7, 0, 16},
                               {"R", 3, 4, 0, 0, 64},
                               {"D", 1, 8, 199, 0, 16}},
                              0, blocks);
                        x->noLoop = true;
                        ASSERT_EQ(x->chainCount, 2);
                        if (way == Own)
                            for (int32_t r = 0; r < x->chainCount; ++r)
                                x->chains[r].keepable = -1;
                        RunOverTablesFile(blocks, storeBlocks, way == OneByOne, runs[way],
                                          [&] { SeedTotals(seed); });
                        if (kept) {
                            // Both runs could keep their totals, and did unless
                            // they started unequal; some member of them over a
                            // page end, and one size: cells found by offsets.
                            bool cut = false;
                            for (int32_t r = 0; r < x->chainCount; ++r) {
                                const FusedChain& chain = x->chains[r];
                                EXPECT_EQ(chain.keepable, 1);
                                // A lone table's totals are no other's.
                                EXPECT_EQ(chain.keptRefused != 0,
                                          (seed == OneOff && r == 1 && !lone) ||
                                              (seed == FirstOff && r == 0));
                                if (chain.keptRefused == 0) {
                                    for (int32_t k = chain.first; k < chain.first + chain.count;
                                         ++k)
                                        cut |= x->residentTables[k].cutPlanes != 0;
                                    EXPECT_EQ(chain.keptColumns > 0, !mixedSizes);
                                }
                            }
                            // With the first run's totals off, the member over a page end
                            // may lie in it.
                            EXPECT_TRUE(cut || seed == FirstOff);
                        }
                        SetKeptCellsWide(true);
                        SetKeptCellsQuad(true);
                        SetKeptWideMembers(0);
                        TearDown();
                        SetUp();
                    }
                    ExpectSameRun(runs[Own], runs[Kept]);
                    ExpectSameRun(runs[KeptNarrow], runs[Kept]);
                    ExpectSameRun(runs[KeptPairs], runs[Kept]);
                    ExpectSameRun(runs[OneByOne], runs[Kept]);
                    if (seed == FirstOff) {
                        EXPECT_EQ(runs[Kept].keeping, (std::vector<bool>{false, true}));
                    }
                }
            }
        }
    }

    // Runs of increments with tables under branches between them, as an IF
    // or a FILTER leaves them, run three ways and compared (see the test
    // below).
    void ConditionalTablesBesideKeptTotals() {
        struct Table {
            int rowVar, columnVar, size;
            int32_t position;
        };
        constexpr int Planes = 3;
        std::mt19937 random(20261217);
        int32_t position = 1;
        auto table = [&](int rowVar, int columnVar) {
            Table t{rowVar, columnVar, 5, position};
            position += 5 * 5 * Planes * 8 + 8 * static_cast<int>(random() % 2);
            return t;
        };
        // Run A, then a table under a branch in the same page; run B (its
        // first member where the branch lands) with a member over the first
        // page's end; an IF with an ELSE, each side one table over a page
        // end, at a cell's end or inside a cell (in pages no run reaches);
        // run C, whose first table a table under a branch raises too; and a
        // large table under a branch, whose increments read and move pages.
        const Table runA[] = {table(1, 2), table(1, 3), table(2, 3)};
        const Table underA = table(3, 1);
        const Table runB[] = {table(2, 1), table(3, 2), table(3, 3), table(1, 1)};
        position = 2 * ItfPageBytes - 200 + 1;
        const Table thenSide = table(1, 2);
        const Table runC[] = {table(2, 3), table(3, 1)};
        position = 5 * ItfPageBytes - 300 + 1;
        const Table elseSide = table(2, 2);
        const Table sharing = runC[0];
        const int32_t large = position; // 200 x 200, over 200 pages
        position += 200 * 200 * Planes * 8;
        const int blocks = position / 512 + 2;
        auto overEnd = [](const Table& t) {
            return (t.position - 1) / ItfPageBytes !=
                   (t.position - 1 + t.size * t.size * Planes * 8 - 1) / ItfPageBytes;
        };
        ASSERT_TRUE(overEnd(runB[2]) || overEnd(runB[3]));
        ASSERT_TRUE(overEnd(thenSide) && overEnd(elseSide));
        ASSERT_EQ((underA.position - 1) / ItfPageBytes, (runA[2].position - 1) / ItfPageBytes);

        Code c;
        auto increment = [&c](int rowVar, int columnVar, int shift, int codes, int size,
                              int32_t at) {
            c.op(30).op(133).i32(4).op(195);
            c.op(41).i32(rowVar).w(shift).w(shift).w(codes);
            c.op(45).op(41).i32(columnVar).w(shift).w(shift).w(codes);
            c.op(19).i32(at).w(size).w(size).w(5).w(0).w(0).w(3);
        };
        auto small = [&](const Table& t) {
            // Codes 1-7 in the low three bits: 5-7 lie outside the table.
            increment(t.rowVar, t.columnVar, 13, 7, t.size, t.position);
        };
        // A branch over what `skipped` emits, taken when the flag bit is 0.
        auto unless = [&c](int mask, const std::function<void()>& skipped) {
            c.op(5).i32(9).w(mask).op(56).w(0);
            const int32_t at = c.here() - 2; // the 56: it lands on at + 1 + d
            skipped();
            c.words[static_cast<size_t>(at)] = static_cast<int16_t>(c.here() - at - 1);
        };
        for (const Table& t : runA)
            small(t);
        unless(1, [&] { small(underA); });
        for (const Table& t : runB)
            small(t);
        size_t jump = 0;
        unless(2, [&] {
            small(thenSide);
            c.op(55).i32(0);
            jump = c.words.size() - 2;
        });
        small(elseSide);
        c.words[jump] = static_cast<int16_t>(c.here());
        for (const Table& t : runC)
            small(t);
        unless(4, [&] { small(sharing); });
        unless(8, [&] { increment(8, 8, 0, 199, 200, large); });
        c.op(110);

        // Stretches of 50 records: every flag set, none, alternating and at
        // random; in every third stretch codes outside the tables and
        // weights 0 and missing.  The large table's increments come in the
        // first stretches only, so that the runs keep their totals at the
        // end, with the tables under the branches raised in between.
        const double weights[] = {1.0, 0.5, 2.25, 3.0, 0.1, 1e-3, 0.0, MissingReal};
        std::vector<std::vector<int16_t>> records;
        for (int r = 0; r < 800; ++r) {
            const int stretch = r / 50;
            const bool rough = stretch % 3 == 2 && stretch < 14;
            std::vector<int16_t> words(9, 0);
            for (int v = 0; v < 3; ++v)
                words[static_cast<size_t>(v)] = static_cast<int16_t>(
                    rough && random() % 4 == 0 ? 5 + random() % 3 : random() % 5);
            RealToWords(weights[random() % (rough ? 8 : 6)], words.data() + 3);
            words[7] = static_cast<int16_t>(1 + random() % 199);
            const int flags[] = {15, 0, r % 2 == 0 ? 15 : 0, static_cast<int>(random() % 16)};
            words[8] = static_cast<int16_t>(flags[stretch % 4] & (stretch < 8 ? 15 : 7));
            records.push_back(words);
        }

        for (const int storeBlocks : {100, blocks}) {
            SCOPED_TRACE(::testing::Message() << "store " << storeBlocks);
            // Pieces: runs A and B on their own, as before there was a run
            // across them.
            enum Way { Own, Kept, Pieces, OneByOne };
            TablesRun runs[4];
            for (const Way way : {Own, Kept, Pieces, OneByOne}) {
                batchRecords = records;
                batchSize = 1;
                Stage(StageTables, 9, c,
                      {{"A", 1, 1, 7, 0, 16},
                       {"B", 1, 2, 7, 0, 16},
                       {"C", 1, 3, 7, 0, 16},
                       {"R", 3, 4, 0, 0, 64},
                       {"D", 1, 8, 199, 0, 16},
                       {"F", 1, 9, 15, 0, 16}},
                      0, blocks);
                x->noLoop = true;
                // The runs end where a branch lands: the tables under the
                // branches are never members.
                ASSERT_EQ(x->chainCount, 3);
                EXPECT_EQ(x->chains[0].count, 3);
                EXPECT_EQ(x->chains[1].count, 4);
                EXPECT_EQ(x->chains[2].count, 2);
                // Runs A and B, with the table under the branch between
                // them, are the pieces of one run across them; run C shares
                // a table with a table under a branch and is no piece.
                ASSERT_EQ(x->superCount, 1);
                const FusedChain& across = x->chains[3];
                EXPECT_EQ(across.count, 7);
                EXPECT_EQ(across.pieceCount, 2);
                EXPECT_EQ(x->chains[0].superRun, 4);
                EXPECT_EQ(x->chains[1].superRun, 4);
                EXPECT_EQ(x->chains[2].superRun, 0);
                if (way == Own)
                    for (int32_t r = 0; r < x->chainCount + x->superCount; ++r)
                        x->chains[r].keepable = -1;
                if (way == Pieces)
                    for (int32_t r = 0; r < x->chainCount; ++r)
                        x->chains[r].superRun = 0;
                RunOverTablesFile(blocks, storeBlocks, way == OneByOne, runs[way]);
                if (way == Pieces) {
                    // Runs A and B keep their totals across the tables
                    // raised under the branches; run C shares a table with
                    // one of them and keeps none.
                    EXPECT_EQ(x->chains[0].keepable, 1);
                    EXPECT_EQ(x->chains[1].keepable, 1);
                    EXPECT_EQ(x->chains[2].keepable, -1);
                    EXPECT_EQ(runs[Pieces].keeping, (std::vector<bool>{true, true, false}));
                    EXPECT_FALSE(runs[Pieces].acrossKeeping);
                }
                if (way == Kept) {
                    // The run across A and B took its records.
                    EXPECT_EQ(across.keepable, 1);
                }
                TearDown();
                SetUp();
            }
            ExpectSameRun(runs[Own], runs[Kept]);
            ExpectSameRun(runs[Pieces], runs[Kept]);
            ExpectSameRun(runs[OneByOne], runs[Kept]);
        }
    }

    // The records through the code of a TABLES stage of `r` words a record
    // over a tables file of `blocks` blocks, with a small store (misses) and
    // one that holds the whole file, each time straight from the store's
    // pages and with every instruction one by one: the two ways must leave
    // the same tables file, writes, store and registers, and the records
    // must meet codes past the tables.  `staged` runs after each Stage,
    // before its run.
    void ExpectTablesAlikeOneByOne(const std::vector<std::vector<int16_t>>& records, int r,
                                   const Code& c, const std::vector<TestVariable>& variables,
                                   int blocks, const std::function<void()>& staged) {
        for (const int storeBlocks : {100, blocks}) {
            SCOPED_TRACE(::testing::Message() << "store " << storeBlocks);
            TablesRun runs[2];
            for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
                batchRecords = records;
                batchSize = 1;
                Stage(StageTables, r, c, variables, 0, blocks);
                x->noLoop = true;
                staged();
                if (HasFatalFailure())
                    return;
                RunOverTablesFile(blocks, storeBlocks, oneByOne == 1, runs[oneByOne]);
                TearDown();
                SetUp();
            }
            EXPECT_GT(runs[1].errors, 0); // codes past the tables
            ExpectSameRun(runs[1], runs[0]);
        }
    }

    // Runs the stage set up, over a new tables file of `blocks` blocks
    // through a page store opened for `storeBlocks`; cells straight from the
    // store's pages unless `oneByOne`.  `opened` runs once the store is open.
    void RunOverTablesFile(int blocks, int storeBlocks, bool oneByOne, TablesRun& out,
                           const std::function<void()>& opened = {}) {
        ScratchFolder scratch;
        const std::string path = scratch.File("tables.itf");
        FileStatus status;
        HANDLE file = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS, &status);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        x->tablesBlocks = blocks;
        x->topPage = -1;
        vq->runFile[RunFileItf - 1] = file;
        ExecOperations ops = TheExecOperations();
        ops.TXDIS = TXDIS;
        ops.TablesSpan = oneByOne ? nullptr : TablesSpan;
        SetExecOperations(ops);
        ASSERT_EQ(TXDIS(x, -1, storeBlocks), StateGoOn);
        if (opened)
            opened();
        x->pageStore->writeLog = &out.writes;
        Run();
        EXPECT_FALSE(Faulted());
        const TablesPageStore& store = *x->pageStore;
        out.pages = store.slotPage;
        out.stamps = store.slotStamp;
        out.states = store.slotState;
        out.counter = store.counter;
        out.lastSlot = store.lastSlot;
        out.lastPage = store.lastPage;
        out.topPage = x->topPage;
        // The lists past their counts too: a run leaves in each place the
        // code of the last member whose list reached it.
        out.rows.assign(x->rows, x->rows + 64);
        out.columns.assign(x->columns, x->columns + 64);
        out.weight1 = x->weight1;
        out.weight2 = x->weight2;
        out.real = x->real;
        out.codeNumber = x->codeNumber;
        out.errors = x->executionErrors;
        out.selector = x->listSelector;
        out.source = x->singleSource;
        out.rowsCount = x->rowsCount;
        out.columnsCount = x->columnsCount;
        out.conditions = {x->acc, x->acc2, x->truth, x->truthDepth, x->operatorDepth,
                          x->currentColumn, x->lastOptionsId, TheGlobal->RunSettings[1]};
        for (int i = 1; i <= 4; ++i) {
            out.conditions.push_back(x->truthStack[i]);
            out.conditions.push_back(x->operatorStack[i]);
        }
        for (int32_t r = 0; r < x->chainCount; ++r)
            out.keeping.push_back(x->chains[r].keptGeneration == store.generation);
        out.acrossKeeping = false;
        for (int32_t r = x->chainCount; r < x->chainCount + x->superCount; ++r)
            out.acrossKeeping |= x->chains[r].keptGeneration == store.generation;
        TXDIS(x, -2, 0);
        vq->runFile[RunFileItf - 1] = INVALID_HANDLE_VALUE;
        FileClose(&file);
        out.file = FileBytes(path);
    }

    // Runs the stage's code once from its start on a raw record in the
    // form, with a rows list, code number and acc left from before.
    void RunCodeTests(int form, const std::string& record, int ifb) {
        x->rawForm = form;
        for (size_t i = 0; i < record.size(); ++i) {
            if (form == RawChars)
                x->rawChars[1 + i] = static_cast<wchar_t>(record[i]);
            else
                x->rawBytes[1 + i] = static_cast<unsigned char>(record[i]);
        }
        SetSetting("IFB", ifb);
        SetSetting("IFF", 7);
        SetRows({4});
        x->codeNumber = 3;
        x->acc = 99;
        TheGlobal->Rcp.maxRecords = 1;
        x->pc = 1;
        RunStageFrom(x, StateGoOn);
    }
    // What DEFINEs of codes leave: registers, stacks, lists, the words
    // given, the faulty-code report and the error count.
    struct DefinesLeft {
        int64_t acc;
        int truth, truthTop, truthDepth, operatorDepth, operatorTop, valueDepth;
        int32_t codeNumber, listSelector, rowsBuilding, rowsCount, savedCode, singleSource;
        int firstRow;
        std::vector<int> rows, columns;
        std::vector<int16_t> stored;
        bool faulted;
        int32_t errors;
        bool operator==(const DefinesLeft&) const = default;
    };
    DefinesLeft LeftByDefines(const std::vector<int16_t>& stored) {
        return {x->acc,
                x->truth,
                x->truthStack[1],
                x->truthDepth,
                x->operatorDepth,
                x->operatorStack[1],
                x->valueDepth,
                x->codeNumber,
                x->listSelector,
                x->rowsBuilding,
                x->rowsCount,
                x->savedCode,
                x->singleSource,
                x->rows[0],
                Rows(),
                Columns(),
                stored,
                Faulted(),
                x->executionErrors};
    }
    // Runs the loaded punch stage over `record` from the column it tested
    // last (`current`); what its DEFINEs leave in words 1 to `words`, and
    // the column they leave tested last in `columnLeft`.
    DefinesLeft RunPunchDefines(const std::vector<uint16_t>& record, int32_t current, int words,
                                int32_t& columnLeft) {
        for (int w = 1; w <= words; ++w)
            Word(w)[0] = static_cast<int16_t>(0x5A5A + w);
        std::copy(record.begin(), record.end(), x->rawPunch + 1);
        x->currentColumn = current;
        SetRows({4});
        x->codeNumber = 3;
        x->acc = 99;
        TheGlobal->Rcp.maxRecords = 1;
        x->pc = 1;
        RunStageFrom(x, StateGoOn);
        std::vector<int16_t> stored;
        for (int w = 1; w <= words; ++w)
            stored.push_back(Word(w)[0]);
        columnLeft = x->currentColumn;
        return LeftByDefines(stored);
    }
    // Runs `c` (ended with 110 here) as a DATA stage of six one-word
    // variables over `record`: way 0 as loaded, 1 with each DEFINE of codes
    // as its own step, 2 with the instructions one by one.  The chains and
    // digit rows the loading found go to `found`.
    struct ChainsFound {
        int chains = 0, digitRows = 0;
    };
    DefinesLeft RunDefinesWay(const Code& c, int way, int form, const std::string& record,
                              int rawLength, ChainsFound& found) {
        Code whole = c;
        whole.op(110);
        std::vector<TestVariable> variables;
        static const char* const names[] = {"A", "B", "C", "D", "E", "F"};
        for (int d = 0; d < 6; ++d)
            variables.push_back({names[d], 1, 1 + d, 3, 0, 16});
        Stage(StageData, 8, whole, variables, rawLength);
        found = {0, x->digitBlockCount};
        for (int32_t p = 1; p <= x->codeWords; ++p) {
            const uint8_t mark = x->codeMarks[p];
            found.chains += mark == MarkFusedCodeChain ? 1 : 0;
            if ((way == 1 && mark == MarkFusedCodeChain) ||
                (way == 2 && (mark == MarkFusedCodeChain || mark == MarkFusedCodeTests)))
                x->codeMarks[p] = way == 1 ? static_cast<uint8_t>(MarkFusedCodeTests)
                                           : static_cast<uint8_t>(x->code[p]);
        }
        for (int d = 0; d < 6; ++d)
            Word(1 + d)[0] = static_cast<int16_t>(0x5A5A + d);
        RunCodeTests(form, record, 0);
        std::vector<int16_t> stored;
        for (int d = 0; d < 6; ++d)
            stored.push_back(Word(1 + d)[0]);
        const DefinesLeft left = LeftByDefines(stored);
        TearDown();
        SetUp();
        return left;
    }
    // What DEFINEs of multi-coded variables leave: registers, stacks, the
    // rows list's first 40 places, the variables' words, the faulty-code
    // report and the error count.
    struct ListsLeft {
        int64_t acc;
        int truth, truthTop, truthDepth, operatorDepth, operatorTop, valueDepth;
        int32_t codeNumber, listSelector, rowsBuilding, rowsCount, savedCode, singleSource;
        std::vector<int16_t> rows, words;
        bool faulted;
        int32_t errors;
        bool operator==(const ListsLeft&) const = default;
    };
    // A multi-coded variable's field of bits: its word, the bits before it
    // and its codes.
    struct ListField {
        int word, start, codes;
    };
    // Runs `c` (ended with 110 here) as a DATA stage of eight words holding
    // the fields over `record`: way 0 as loaded, 1 with each DEFINE as its
    // own step, 2 with the instructions one by one.  The chains the loading
    // marked go to `chains`, those whose digits it reads at once to
    // `blocks`.
    ListsLeft RunListDefinesWay(const Code& c, int way, int form, const std::string& record,
                                int rawLength, const std::vector<ListField>& fields, int& chains,
                                int& blocks) {
        Code whole = c;
        whole.op(110);
        std::vector<TestVariable> variables;
        for (const ListField& f : fields)
            variables.push_back({"M", 2, f.word, f.codes, f.start, f.codes});
        Stage(StageData, 8, whole, variables, rawLength);
        chains = blocks = 0;
        for (int32_t i = 0; i < x->codeTestRunCount; ++i)
            blocks += x->codeTestRuns[i].listRuns != 0 && x->codeTestRuns[i].listBlockColumn != 0;
        for (int32_t p = 1; p <= x->codeWords; ++p) {
            const uint8_t mark = x->codeMarks[p];
            chains += mark == MarkFusedCodeChain ? 1 : 0;
            if ((way == 1 && mark == MarkFusedCodeChain) ||
                (way == 2 && (mark == MarkFusedCodeChain || mark == MarkFusedCodeTests)))
                x->codeMarks[p] = way == 1 ? static_cast<uint8_t>(MarkFusedCodeTests)
                                           : static_cast<uint8_t>(x->code[p]);
        }
        for (int w = 1; w <= 8; ++w)
            Word(w)[0] = static_cast<int16_t>(0x5A5A + 0x1111 * w);
        // Codes left in the list from before, past where the DEFINEs'
        // lists reach.
        for (int i = 0; i < 40; ++i)
            x->rows[i] = static_cast<int16_t>(100 + i);
        RunCodeTests(form, record, 0);
        const ListsLeft left = LeftByLists();
        TearDown();
        SetUp();
        return left;
    }
    // What the stage left for ListsLeft, its words those of positions 1-8.
    ListsLeft LeftByLists() {
        std::vector<int16_t> words;
        for (int w = 1; w <= 8; ++w)
            words.push_back(Word(w)[0]);
        return {x->acc,
                x->truth,
                x->truthStack[1],
                x->truthDepth,
                x->operatorDepth,
                x->operatorStack[1],
                x->valueDepth,
                x->codeNumber,
                x->listSelector,
                x->rowsBuilding,
                x->rowsCount,
                x->savedCode,
                x->singleSource,
                std::vector<int16_t>(x->rows, x->rows + 40),
                words,
                Faulted(),
                x->executionErrors};
    }
    // Runs `c` (ended with 110 here) as a DATA stage of eight words set to
    // `words`, with the multi-coded `fields` over them: as loaded, or with
    // every instruction one by one.  How many DEFINEs the loading took as
    // one step goes to `fused`.
    ListsLeft RunConditionDefinesWay(const Code& c, bool oneByOne,
                                     const std::vector<int16_t>& words,
                                     const std::vector<ListField>& fields, int& fused) {
        Code whole = c;
        whole.op(110);
        std::vector<TestVariable> variables;
        for (const ListField& f : fields)
            variables.push_back({"M", 2, f.word, f.codes, f.start, f.codes});
        Stage(StageData, 8, whole, variables, 8);
        fused = 0;
        for (int32_t p = 1; p <= x->codeWords; ++p) {
            // A DEFINE over one whole-number variable compared with values
            // only may go as such a DEFINE's step instead.
            fused += x->codeMarks[p] == MarkFusedConditionCodes ||
                             x->codeMarks[p] == MarkFusedVariableCodes
                         ? 1
                         : 0;
            if (oneByOne && x->codeMarks[p] >= MarkFusedIncrement && x->codeMarks[p] != MarkInside)
                x->codeMarks[p] = static_cast<uint8_t>(x->code[p]);
        }
        for (int w = 1; w <= 8; ++w)
            Word(w)[0] = words[static_cast<size_t>(w - 1)];
        for (int i = 0; i < 40; ++i)
            x->rows[i] = static_cast<int16_t>(100 + i);
        RunCodeTests(RawBytes, "12345678", 0);
        const ListsLeft left = LeftByLists();
        TearDown();
        SetUp();
        return left;
    }
    void RunCase(const InstructionCase& c) {
        SCOPED_TRACE(c.what);
        Code code;
        c.code(code);
        code.op(110);
        Stage(StageManip, 40, code,
              {{"S", 1, 1, 3, 5, 2},
               {"M", 2, 2, 20, 12, 20},
               {"R", 3, 10, 0, 0, 64},
               {"I", 4, 14, 0, 0, 32},
               {"T", 7, 20, 6, 0, 56}},
              0, 4, 64);
        if (c.before)
            c.before(*this, x);
        Run();
        EXPECT_FALSE(Faulted());
        c.after(*this, x);
    }
};

// Real constant, then pushed (the first operand consumes the bottom marker).
void Push(Code& c, double v) {
    c.op(135).d(v).op(189);
}

const double Missing = MissingReal;

const InstructionCase Cases[] = {
    {"a range with a > b appends from the top and raises the code number by its size",
     [](Code& c) { c.op(4).w(5).w(3); },
     [](ExecTest&, COMTXI* x) {
         x->acc = 4;
         x->codeNumber = 10;
     },
     [](ExecTest& t, COMTXI* x) {
         EXPECT_EQ(t.Rows(), std::vector<int>{11});
         EXPECT_EQ(x->codeNumber, 13);
     }},
    {"a real of 2.5 stores 3 in an integer, -2.5 stores -3",
     [](Code& c) {
         c.op(135).d(2.5).op(84).i32(14).w(4);
         c.op(135).d(-2.5).op(84).i32(16).w(4);
     },
     nullptr,
     [](ExecTest& t, COMTXI*) {
         EXPECT_EQ(WordsToInt32(t.Word(14)), 3);
         EXPECT_EQ(WordsToInt32(t.Word(16)), -3);
     }},
    {"a real too large for an integer stores the missing value and counts error 460",
     [](Code& c) { c.op(135).d(1000000001.0).op(84).i32(14).w(4); }, nullptr,
     [](ExecTest& t, COMTXI* x) {
         EXPECT_EQ(WordsToInt32(t.Word(14)), MissingInteger32);
         EXPECT_EQ(x->executionErrors, 1);
         EXPECT_TRUE(t.Logged("460"));
     }},
    {"opcode 50 sets bit 1 for 0.5 and refuses 0.49 with error 311",
     [](Code& c) {
         c.op(135).d(0.5).op(50).i32(2).w(12).w(20).w(0);
         c.op(135).d(0.49).op(50).i32(2).w(12).w(20).w(0);
     },
     nullptr,
     [](ExecTest& t, COMTXI* x) {
         EXPECT_EQ(static_cast<uint16_t>(t.Word(2)[0]), 0x0008); // bit 13 of the word
         EXPECT_EQ(x->executionErrors, 1);
     }},
    {"a single code of 3 in a field of width 2 after 5 bits leaves the other bits",
     [](Code& c) {
         c.op(37).w(1).op(44).w(3).w(3).op(38).i32(1).w(16 - 5 - 2).w(static_cast<int16_t>(0xF9FF));
     },
     [](ExecTest& t, COMTXI*) { t.Word(1)[0] = static_cast<int16_t>(0xFFFF & ~0x0600); },
     [](ExecTest& t, COMTXI*) { EXPECT_EQ(static_cast<uint16_t>(t.Word(1)[0]), 0xFFFF); }},
    // The report gets one listing line for it, not the run log a message.
    {"several codes for a single-coded variable store the first and list 468 with 4+9",
     [](Code& c) { c.op(38).i32(1).w(16 - 5 - 3).w(static_cast<int16_t>(0xF8FF)); },
     [](ExecTest& t, COMTXI* x) {
         t.SetRows({4, 9});
         x->singleSource = 1;
         ExecOperations ops = TheExecOperations();
         ops.ListSeveralCodes = ListSeveralCodes;
         SetExecOperations(ops);
         static std::vector<wchar_t> line;
         line.assign(20000, L'\0');
         x->listLine = line.data();
         x->reportWidth = 112;
     },
     [](ExecTest& t, COMTXI* x) {
         EXPECT_EQ((static_cast<uint16_t>(t.Word(1)[0]) >> 8) & 7, 4);
         EXPECT_EQ(x->executionErrors, 1);
         const std::wstring line(x->listLine);
         const std::wstring head = L"More than one value in single coded question/variable $S set to ";
         EXPECT_EQ(line.substr(0, head.size()), head);
         EXPECT_EQ(line.substr(line.size() - 2), L"+9") << line;
         EXPECT_FALSE(t.Logged("468"));
         FreeListingState(x);
         x->listLine = nullptr;
     }},
    {"storing a list into a multi-coded field sets code 5 at the top bit of the second word",
     [](Code& c) { c.op(14).i32(2).w(12).w(20); }, [](ExecTest& t, COMTXI*) { t.SetRows({5}); },
     [](ExecTest& t, COMTXI* x) {
         EXPECT_EQ(static_cast<uint16_t>(t.Word(3)[0]), 0x8000);
         EXPECT_EQ(x->executionErrors, 0);
     }},
    {"a code outside a multi-coded field is dropped as error 467",
     [](Code& c) { c.op(14).i32(2).w(12).w(20); },
     [](ExecTest& t, COMTXI*) {
         t.SetRows({21, 1});
     },
     [](ExecTest& t, COMTXI* x) {
         EXPECT_EQ(static_cast<uint16_t>(t.Word(2)[0]), 0x0008);
         EXPECT_EQ(static_cast<uint16_t>(t.Word(3)[0]), 0);
         EXPECT_EQ(x->executionErrors, 1);
     }},
    {"set operations of {2, 5} and {5, 7} over 1..8",
     [](Code& c) { c.op(192).op(92).w(8).op(193).op(93).w(8); },
     [](ExecTest& t, COMTXI*) {
         t.SetRows({2, 5});
         t.SetColumns({5, 7});
     },
     [](ExecTest& t, COMTXI*) {
         EXPECT_EQ(t.Rows(), (std::vector<int>{2, 5, 7}));
     }},
    {"intersection and exactly-one of the two lists", [](Code& c) { c.op(192).op(94).w(8); },
     [](ExecTest& t, COMTXI*) {
         t.SetRows({2, 5});
         t.SetColumns({5, 7});
     },
     [](ExecTest& t, COMTXI*) {
         EXPECT_EQ(t.Rows(), (std::vector<int>{2, 7}));
     }},
    {"the codes not in the rows list", [](Code& c) { c.op(95).w(8); },
     [](ExecTest& t, COMTXI*) {
         t.SetRows({2, 5});
     },
     [](ExecTest& t, COMTXI*) {
         EXPECT_EQ(t.Rows(), (std::vector<int>{1, 3, 4, 6, 7, 8}));
     }},
    {"the product of rows {1, 3} and columns {1, 2} with k = 3", [](Code& c) { c.op(96).w(3); },
     [](ExecTest& t, COMTXI*) {
         t.SetRows({1, 3});
         t.SetColumns({1, 2});
     },
     [](ExecTest& t, COMTXI*) {
         EXPECT_EQ(t.Rows(), (std::vector<int>{1, 3, 4, 6}));
     }},
    {"pair codes of columns 1, 3, 4 of 4 items after base 10", [](Code& c) { c.op(57).w(10).w(4); },
     [](ExecTest& t, COMTXI*) {
         t.SetColumns({1, 3, 4});
     },
     [](ExecTest& t, COMTXI*) {
         EXPECT_EQ(t.Columns(), (std::vector<int>{1, 3, 4, 11, 12, 15}));
     }},
    {"pair codes of a list whose first code is beyond the items append nothing",
     [](Code& c) { c.op(57).w(10).w(4); },
     [](ExecTest& t, COMTXI*) {
         t.SetColumns({5, 7});
     },
     [](ExecTest& t, COMTXI*) {
         EXPECT_EQ(t.Columns(), (std::vector<int>{5, 7}));
     }},
    {"A OR B AND C without markers is (A OR B) AND C",
     [](Code& c) { c.op(33).op(24).op(34).op(25).op(34).op(21); }, nullptr,
     [](ExecTest& t, COMTXI* x) {
         EXPECT_TRUE(t.Rows().empty());
         EXPECT_EQ(x->codeNumber, 2);
     }},
    {"NOT A AND B is (NOT A) AND B; A AND NOT B is A AND (NOT B)",
     [](Code& c) { c.op(23).op(33).op(25).op(34).op(21).op(33).op(25).op(23).op(34).op(21); },
     nullptr,
     [](ExecTest& t, COMTXI*) {
         // (NOT T) AND F is false; T AND (NOT F) is true: code 2 only.
         EXPECT_EQ(t.Rows(), std::vector<int>{2});
     }},
    {"INDEX gives the position of the text within the second text",
     [](Code& c) {
         c.op(170).w(2).w(3).w('A' | ('B' << 8)).w('C').op(175);
         c.op(170).w(1).w(1).w('B').op(130).w(152);
     },
     nullptr, [](ExecTest&, COMTXI* x) { EXPECT_EQ(x->acc, 2); }},
    {"INDEX of a text that does not occur is missing",
     [](Code& c) {
         c.op(170).w(2).w(3).w('A' | ('B' << 8)).w('C').op(175);
         c.op(170).w(1).w(1).w('Z').op(130).w(152);
     },
     nullptr, [](ExecTest&, COMTXI* x) { EXPECT_EQ(x->acc, MissingInteger); }},
    {"text equality ignores trailing blanks, and case only with ICC",
     [](Code& c) {
         c.op(170).w(2).w(4).w('a' | ('b' << 8)).w(' ' | (' ' << 8)).op(175);
         c.op(170).w(1).w(2).w('a' | ('b' << 8)).op(176).op(21);
         c.op(170).w(1).w(2).w('A' | ('B' << 8)).op(176).op(21);
     },
     nullptr, [](ExecTest& t, COMTXI*) { EXPECT_EQ(t.Rows(), std::vector<int>{1}); }},
    {"writing AB into characters 3..6 of XYZ stores XYAB",
     [](Code& c) {
         c.op(170).w(2).w(3).w('X' | ('Y' << 8)).w('Z').op(174).i32(20).w(1).w(3).w(6);
         c.op(170).w(1).w(2).w('A' | ('B' << 8)).op(174).i32(20).w(3).w(6).w(6);
     },
     nullptr,
     [](ExecTest& t, COMTXI*) { EXPECT_STREQ(reinterpret_cast<const char*>(t.Word(20)), "XYAB"); }},
    {"writing Q into characters 2..3 of ABCD keeps D",
     [](Code& c) {
         c.op(170).w(2).w(4).w('A' | ('B' << 8)).w('C' | ('D' << 8)).op(174).i32(20).w(1).w(4).w(6);
         c.op(170).w(1).w(1).w('Q').op(174).i32(20).w(2).w(3).w(6);
     },
     nullptr,
     [](ExecTest& t, COMTXI*) { EXPECT_STREQ(reinterpret_cast<const char*>(t.Word(20)), "AQ D"); }},
    {"writing Q into characters 6..7 of XY pads with blanks and stops at the variable's end",
     [](Code& c) {
         c.op(170).w(1).w(2).w('X' | ('Y' << 8)).op(174).i32(20).w(1).w(2).w(6);
         c.op(170).w(1).w(1).w('Q').op(174).i32(20).w(6).w(7).w(6);
     },
     nullptr,
     [](ExecTest& t, COMTXI*) {
         EXPECT_STREQ(reinterpret_cast<const char*>(t.Word(20)), "XY   Q");
     }},
    {"reading characters 2..4 of XY gives Y and two blanks",
     [](Code& c) {
         c.op(170).w(1).w(2).w('X' | ('Y' << 8)).op(174).i32(20).w(1).w(2).w(6);
         c.op(172).i32(20).w(2).w(4).w(6);
     },
     nullptr,
     [](ExecTest&, COMTXI* x) { EXPECT_EQ(std::wstring(x->text, x->textLength), L"Y  "); }},
    // The third operand is the last character, as the compiler writes it:
    // characters 2..3 of XYZW are two characters, not three.
    {"reading characters 2..3 of XYZW gives YZ",
     [](Code& c) {
         c.op(170).w(2).w(4).w('X' | ('Y' << 8)).w('Z' | ('W' << 8));
         c.op(174).i32(20).w(1).w(6).w(6);
         c.op(172).i32(20).w(2).w(3).w(6);
     },
     nullptr,
     [](ExecTest&, COMTXI* x) { EXPECT_EQ(std::wstring(x->text, x->textLength), L"YZ"); }},
    {"a last character taken from a variable ends the part there",
     [](Code& c) {
         c.op(170).w(2).w(4).w('X' | ('Y' << 8)).w('Z' | ('W' << 8));
         c.op(174).i32(20).w(1).w(6).w(6);
         c.op(172).i32(20).w(2).w(-4).w(6);
     },
     [](ExecTest& t, COMTXI*) { Int32ToWords(3, t.Word(14)); },
     [](ExecTest&, COMTXI* x) { EXPECT_EQ(std::wstring(x->text, x->textLength), L"YZ"); }},
    {"writing into characters 2..2 named by a variable replaces one character",
     [](Code& c) {
         c.op(170).w(2).w(4).w('X' | ('Y' << 8)).w('Z' | ('W' << 8));
         c.op(174).i32(20).w(1).w(6).w(6);
         c.op(170).w(1).w(2).w('A' | ('B' << 8)).op(174).i32(20).w(-4).w(-4).w(6);
     },
     [](ExecTest& t, COMTXI*) { Int32ToWords(2, t.Word(14)); },
     [](ExecTest& t, COMTXI*) { EXPECT_STREQ(reinterpret_cast<const char*>(t.Word(20)), "XAZW"); }},
    {"a substring start taken from a variable beyond the text writes nothing past it",
     [](Code& c) {
         c.op(170).w(1).w(2).w('X' | ('Y' << 8)).op(174).i32(20).w(1).w(2).w(6);
         c.op(170).w(1).w(1).w('Q').op(174).i32(20).w(-4).w(2).w(6);
     },
     [](ExecTest& t, COMTXI*) {
         Int32ToWords(40, t.Word(14));
         t.Word(24)[0] = 0x5A5A;
     },
     [](ExecTest& t, COMTXI*) {
         EXPECT_STREQ(reinterpret_cast<const char*>(t.Word(20)), "XY");
         EXPECT_EQ(t.Word(24)[0], 0x5A5A);
     }},
    {"computed GO TO takes target number acc and a number beyond the table goes on",
     [](Code& c) {
         c.op(83).w(2).op(60).w(5).i32(9).i32(12);  // 1..8
         c.op(83).w(1).op(110);                     // 9..11: not reached
         c.op(83).w(9).op(60).w(5).i32(11).i32(11); // 12..19: acc 9 is beyond the table
         c.op(83).w(4);                             // 20
     },
     nullptr, [](ExecTest&, COMTXI* x) { EXPECT_EQ(x->acc, 4); }},
};

TEST_F(InstructionTest, SingleInstructions) {
    for (const InstructionCase& c : Cases) {
        RunCase(c);
        TearDown();
        SetUp();
    }
}

// A real stored in an integer of 4 or 8 bytes is rounded half away from
// zero, as the floor of its size plus one half with its sign, and a result
// past 10^9 (4 bytes) or 9.2 x 10^18 (8 bytes) stores the missing value
// with error 460.  Values on both sides of halves (one unit in the last
// place off, where the sum with one half rounds up to the next whole
// number), at and past the limits, around 2^52, negative zero, the
// smallest reals and random values and halves over the whole range.
TEST_F(InstructionTest, ARealStoredInAnIntegerRoundsHalfAwayFromZero) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  5e-324,
                                  -5e-324,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  2.5,
                                  -2.5,
                                  4.4999999999999991,
                                  -7.5000000000000009,
                                  999999999.49999994,
                                  999999999.5,
                                  -999999999.5,
                                  std::nextafter(1e9, 0.0),
                                  -std::nextafter(1e9, 0.0),
                                  1e9,
                                  -1e9,
                                  1e9 + 0.25,
                                  1e9 + 0.5,
                                  -1e9 - 0.5,
                                  0x1p52 - 0.5,
                                  0x1p52,
                                  -0x1p52 - 1.0,
                                  0x1p53 + 2.0,
                                  9.1e18,
                                  -9.3e18};
    std::mt19937_64 random(7684);
    for (int i = 0; i < 60; ++i) {
        const double scale = std::ldexp(1.0, static_cast<int>(random() % 64));
        const double v = std::uniform_real_distribution<double>(-scale, scale)(random);
        values.push_back(v);
        values.push_back(std::floor(v) + 0.5);
    }
    auto nearest = [](double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); };
    for (const double v : values) {
        for (const int size : {4, 8}) {
            SCOPED_TRACE(::testing::Message() << std::hexfloat << v << " size " << size);
            Code code;
            code.op(135).d(v).op(84).i32(14).w(static_cast<int16_t>(size)).op(110);
            Stage(StageManip, 40, code, {{"I", 4, 14, 0, 0, 64}}, 0, 4, 64);
            Run();
            EXPECT_FALSE(Faulted());
            const double k = nearest(v);
            const bool fits = size == 4 ? k >= -1e9 && k <= 1e9 : k > -9.2e18 && k < 9.2e18;
            if (size == 4) {
                EXPECT_EQ(WordsToInt32(Word(14)), fits ? static_cast<int32_t>(k) : MissingInteger32);
            } else {
                EXPECT_EQ(WordsToInt64(Word(14)), fits ? static_cast<int64_t>(k) : MissingInteger);
            }
            EXPECT_EQ(x->executionErrors, fits ? 0 : 1);
            TearDown();
            SetUp();
        }
    }
}

// Expressions: operands pushed, operators between them, the end.
struct ExpressionCase {
    const char* what;
    bool uza;
    std::function<void(Code&)> code;
    double expected;
    int errors;
};

const ExpressionCase Expressions[] = {
    {"5 + missing is missing", false,
     [](Code& c) {
         Push(c, 5);
         c.op(184);
         Push(c, Missing);
     },
     Missing, 0},
    {"5 + missing under UZA is 5", true,
     [](Code& c) {
         Push(c, 5);
         c.op(184);
         Push(c, Missing);
     },
     5, 0},
    {"missing - 3 under UZA is -3", true,
     [](Code& c) {
         Push(c, Missing);
         c.op(185);
         Push(c, 3);
     },
     -3, 0},
    {"0 / 0 is 0 without a message", false,
     [](Code& c) {
         Push(c, 0);
         c.op(187);
         Push(c, 0);
     },
     0, 0},
    {"4 / 0 is missing and a data error", false,
     [](Code& c) {
         Push(c, 4);
         c.op(187);
         Push(c, 0);
     },
     Missing, 1},
    {"4 / 0 under UZA is 0 silently", true,
     [](Code& c) {
         Push(c, 4);
         c.op(187);
         Push(c, 0);
     },
     0, 0},
    // Ordinary operands: each operator, a result beyond the reals made
    // missing, and a group closed by 190.
    {"7 / 2 is 3.5", false,
     [](Code& c) {
         Push(c, 7);
         c.op(187);
         Push(c, 2);
     },
     3.5, 0},
    {"1 - 4 is -3", false,
     [](Code& c) {
         Push(c, 1);
         c.op(185);
         Push(c, 4);
     },
     -3, 0},
    {"1e300 * 1e300 is missing, never infinity", false,
     [](Code& c) {
         Push(c, 1e300);
         c.op(186);
         Push(c, 1e300);
     },
     Missing, 0},
    {"1e300 / 1e-300 is missing", false,
     [](Code& c) {
         Push(c, 1e300);
         c.op(187);
         Push(c, 1e-300);
     },
     Missing, 0},
    {"a group: 9 - (8 / 2) is 5", false,
     [](Code& c) {
         Push(c, 9);
         c.op(185).op(182);
         Push(c, 8);
         c.op(187);
         Push(c, 2);
         c.op(190);
     },
     5, 0},
    {"left to right: 2 + 3 * 4 is 20", false,
     [](Code& c) {
         Push(c, 2);
         c.op(184);
         Push(c, 3);
         c.op(186);
         Push(c, 4);
     },
     20, 0},
    {"a group: 2 + (3 * 4) is 14", false,
     [](Code& c) {
         Push(c, 2);
         c.op(184).op(182);
         Push(c, 3);
         c.op(186);
         Push(c, 4);
         c.op(190);
     },
     14, 0},
    {"ROUND of -2.5 is -3", false,
     [](Code& c) {
         c.op(188).w(12);
         Push(c, -2.5);
     },
     -3, 0},
    {"FRP of -2.25 is -0.25", false,
     [](Code& c) {
         c.op(188).w(10);
         Push(c, -2.25);
     },
     -0.25, 0},
    {"TRUN of -2.75 is -2", false,
     [](Code& c) {
         c.op(188).w(11);
         Push(c, -2.75);
     },
     -2, 0},
    {"SQRT of -4 is missing", false,
     [](Code& c) {
         c.op(188).w(5);
         Push(c, -4);
     },
     Missing, 0},
    {"SQRT of 0 is 0", false,
     [](Code& c) {
         c.op(188).w(5);
         Push(c, 0);
     },
     0, 0},
    {"LOG of 0 is missing, never minus infinity", false,
     [](Code& c) {
         c.op(188).w(3);
         Push(c, 0);
     },
     Missing, 0},
    {"EXP beyond the doubles is missing", false,
     [](Code& c) {
         c.op(188).w(1);
         Push(c, 1000);
     },
     Missing, 0},
    {"a function of missing stays missing", false,
     [](Code& c) {
         c.op(188).w(1);
         Push(c, Missing);
     },
     Missing, 0},
    {"unary minus of missing under UZA is 0", true,
     [](Code& c) {
         c.op(183);
         Push(c, Missing);
     },
     0, 0},
    {"MAX of missing and 4 is 4", false,
     [](Code& c) {
         c.op(188).w(16).op(182);
         Push(c, Missing);
         Push(c, 4);
     },
     4, 0},
};

TEST_F(InstructionTest, ExpressionsAndFunctions) {
    for (const ExpressionCase& e : Expressions) {
        SCOPED_TRACE(e.what);
        Code code;
        e.code(code);
        code.op(181).op(110);
        Stage(StageManip, 8, code);
        SetSetting("UZA", e.uza ? 1 : 0);
        Run();
        EXPECT_FALSE(Faulted());
        if (e.expected == Missing)
            EXPECT_EQ(x->real, Missing);
        else
            EXPECT_DOUBLE_EQ(x->real, e.expected);
        EXPECT_EQ(x->executionErrors, e.errors);
        TearDown();
        SetUp();
    }
}

TEST_F(InstructionTest, WmaxKeepsTheLargestAndListsWhereItStands) {
    // WMAX(3, 7, 7, 2): the marker then each argument pushed in turn.
    Code c;
    c.op(36);
    c.op(188).w(88);
    Push(c, 3);
    for (double v : {7.0, 7.0, 2.0}) {
        c.op(188).w(86);
        Push(c, v);
    }
    c.op(181).op(110);
    Stage(StageManip, 8, c);
    Run();
    EXPECT_FALSE(Faulted());
    EXPECT_DOUBLE_EQ(x->real, 7);
    EXPECT_EQ(Rows(), (std::vector<int>{2, 3}));
}

TEST_F(InstructionTest, ArraySubscriptOutsideItsDimensionIsADataErrorOnBothPaths) {
    // Opcode 140 with one subscript of 4 on a dimension of 3; then the
    // arithmetic path with 0.4, laid out as the compiler writes an element
    // in an expression (140, its level, the subscript, the closing), times 2.
    Code c;
    Push(c, 4);
    c.op(140).w(1).w(3).i32(0).w(8).w(1).w(3).w(0).w(0);
    c.op(182); // the expression's bottom marker
    Push(c, 2);
    c.op(186);
    c.op(140).w(3).w(3).i32(0).w(8).w(1).w(3).w(0).w(0).op(182);
    Push(c, 0.4);
    c.op(190).op(181).op(110);
    Stage(StageManip, 8, c, {}, 0, 0, 64);
    Run();
    EXPECT_FALSE(Faulted());
    EXPECT_EQ(x->executionErrors, 2);
    EXPECT_EQ(x->real, Missing);
    EXPECT_TRUE(Logged("500"));
}

TEST_F(InstructionTest, ArrayElementByRoundedSubscript) {
    // A double array of three elements; subscript 2.5 reads element 3.
    // 10 minus the element, as the compiler lays it out: the subtraction
    // waits on the operator stack until the element's level closes.
    Code c;
    c.op(137).w(10).op(189).op(185);
    c.op(140).w(3).w(3).i32(0).w(8).w(1).w(3).w(0).w(0).op(182);
    Push(c, 2.5);
    c.op(190).op(181).op(110);
    Stage(StageManip, 8, c, {}, 0, 0, 64);
    const double values[3] = {1.5, 2.5, 3.5};
    std::memcpy(x->arrays, values, sizeof values);
    ResetStacks(x);
    Run();
    EXPECT_FALSE(Faulted());
    EXPECT_DOUBLE_EQ(x->real, 6.5);
}

// Cell increments: a 5 x 5 double table at position 1 unless a case says.
struct IncrementCase {
    const char* what;
    int kind;
    int flags;
    int anr;
    double w1, w2;
    std::vector<int> rows, columns;
    // cells that must hold the value (row, column, plane, value); every
    // other cell of the table is 0
    std::vector<std::tuple<int, int, int, double>> cells;
};

const IncrementCase Increments[] = {
    {"totals and the selected cells each rise by the weights' product",
     3,
     3,
     0,
     2.0,
     1.5,
     {3},
     {1, 4},
     {{0, 0, 1, 3}, {0, 1, 1, 3}, {0, 4, 1, 3}, {3, 0, 1, 3}, {3, 1, 1, 3}, {3, 4, 1, 3}}},
    {"without totals only the selected cells",
     3,
     0,
     0,
     2.0,
     1.5,
     {3},
     {1, 4},
     {{3, 1, 1, 3}, {3, 4, 1, 3}}},
    {"no row codes with the total row counts the total row only",
     3,
     3,
     0,
     2.0,
     1.5,
     {},
     {1, 4},
     {{0, 0, 1, 3}, {0, 1, 1, 3}, {0, 4, 1, 3}}},
    {"no row codes without the total row counts nothing", 3, 1, 0, 2.0, 1.5, {}, {1, 4}, {}},
    {"a missing weight leaves plane 1 but counts plane 2",
     4,
     3,
     0,
     2.0,
     MissingReal,
     {1},
     {2},
     {{0, 0, 2, 1}, {0, 2, 2, 1}, {1, 0, 2, 1}, {1, 2, 2, 1}}},
    {"ANR -2 skips a record whose first row is among the last two", 3, 3, -2, 1, 1, {4}, {1}, {}},
    {"TLT with no row codes counts row 1",
     3,
     8 | 1,
     0,
     1,
     1,
     {},
     {2},
     {{1, 0, 1, 1}, {1, 2, 1, 1}}},
    {"TLT with row codes counts row 2 as well",
     3,
     8,
     0,
     1,
     1,
     {3},
     {2},
     {{3, 2, 1, 1}, {2, 2, 1, 1}}},
    {"three planes: the square of the weight in plane 3",
     5,
     0,
     0,
     2,
     1,
     {1},
     {1},
     {{1, 1, 1, 2}, {1, 1, 2, 1}, {1, 1, 3, 4}}},
    {"float cells", 1, 0, 0, 0.5, 1, {2}, {2}, {{2, 2, 1, 0.5}}},
    {"a code outside the table is dropped", 3, 0, 0, 1, 1, {2, 9}, {1}, {{2, 1, 1, 1}}},
};

TEST_F(InstructionTest, TableCellIncrements) {
    for (const IncrementCase& k : Increments) {
        SCOPED_TRACE(k.what);
        Code c;
        c.op(19).i32(1).w(5).w(5).w(k.kind).w(0).w(k.anr).w(k.flags).op(110);
        Stage(StageManip, 8, c, {}, 0, 4);
        x->weight1 = k.w1;
        x->weight2 = k.w2;
        x->rowsBuilding = 0;
        for (int r : k.rows)
            x->rows[x->rowsBuilding++] = static_cast<int16_t>(r);
        x->columnsBuilding = 0;
        for (int col : k.columns)
            x->columns[x->columnsBuilding++] = static_cast<int16_t>(col);
        Run();
        EXPECT_FALSE(Faulted());
        const int planes = k.kind == 5 ? 3 : (k.kind == 2 || k.kind == 4) ? 2 : 1;
        for (int plane = 1; plane <= planes; ++plane)
            for (int r = 0; r < 5; ++r)
                for (int col = 0; col < 5; ++col) {
                    double expected = 0;
                    for (const auto& [er, ec, ep, ev] : k.cells)
                        if (er == r && ec == col && ep == plane)
                            expected = ev;
                    EXPECT_DOUBLE_EQ(Cell(1, r, col, 5, k.kind, plane, 5), expected)
                        << "row " << r << " column " << col << " plane " << plane;
                }
        TearDown();
        SetUp();
    }
}

TEST_F(InstructionTest, CellsGoThroughThePageStoreWhenItGivesNoDirectView) {
    ExecOperations ops = TheExecOperations();
    ops.TablesSpan = nullptr;
    SetExecOperations(ops);
    Code c;
    c.op(19).i32(1).w(5).w(5).w(3).w(0).w(0).w(3).op(110);
    Stage(StageManip, 8, c, {}, 0, 4);
    SetRows({2});
    SetColumns({3});
    Run();
    EXPECT_DOUBLE_EQ(Cell(1, 2, 3, 5, 3), 1.0);
    EXPECT_DOUBLE_EQ(Cell(1, 0, 0, 5, 3), 1.0);
}

TEST_F(InstructionTest, AMissingPageStoreEndsTheStageNamingIt) {
    SetExecOperations(ExecOperations{});
    Code c;
    c.op(19).i32(1).w(5).w(5).w(3).w(0).w(0).w(3).op(83).w(5).op(110);
    Stage(StageManip, 8, c, {}, 0, 4);
    SetRows({2});
    SetColumns({3});
    Run();
    EXPECT_TRUE(Logged("TXDIS"));
    EXPECT_GE(x->stageSeverity, 2);
    EXPECT_NE(x->acc, 5); // the stage ended at the increment
}

TEST_F(InstructionTest, PunchCodesOfAListIntoAColumnField) {
    TheGlobal->Rcp.maxRecords = 1; // one record, no reader
    Code c;
    c.op(39).i32(20).w(24).op(110);
    Stage(StageData, 8, c, {}, 40);
    x->rawForm = RawPunch;
    CheckStageCode(x);
    x->rawPunch[20] = 0xFFFF;
    x->rawPunch[21] = 0xFFFF;
    x->rawPunch[22] = 0x1234;
    SetRows({3, 13, 25});
    x->pc = 1;
    RunStageFrom(x, StateGoOn);
    EXPECT_EQ(x->rawPunch[20], 0x2000);
    EXPECT_EQ(x->rawPunch[21], 0x8000);
    EXPECT_EQ(x->rawPunch[22], 0x1234);
    EXPECT_EQ(x->executionErrors, 1); // code 25 lies outside the field
}

TEST_F(InstructionTest, NumericFieldsFollowTheFieldSettings) {
    struct Field {
        const char* text;
        int ifb;
        int iff;
        double expected;
    } fields[] = {
        {"   ", 0, -12345, 0}, {"   ", -12345, -12345, Missing}, {"12A", 0, -12345, Missing},
        {"12A", 0, 99, 99},    {" 42", 0, -12345, 42},           {"-7 ", 0, -12345, -7},
        {"907", 0, -12345, 907}, {"4?2", 0, -12345, Missing},
    };
    // Each field as characters and as punch columns, whose characters the
    // punch table gives; as punches, the '?' is a column of two digit rows.
    for (const Field& f : fields) {
        for (const int form : {RawBytes, RawPunch}) {
            SCOPED_TRACE(::testing::Message() << f.text << " form " << form);
            Code c;
            c.op(90).i32(1).i32(3).op(110);
            Stage(StageData, 8, c, {}, 10);
            x->rawForm = form;
            if (form == RawPunch)
                for (int i = 0; i < 3; ++i)
                    x->rawPunch[1 + i] =
                        f.text[i] == '?' ? uint16_t{0x3000} : CharToPunch(f.text[i]);
            else
                std::memcpy(x->rawBytes + 1, f.text, 3);
            SetSetting("IFB", f.ifb);
            SetSetting("IFF", f.iff);
            TheGlobal->Rcp.maxRecords = 1;
            x->pc = 1;
            RunStageFrom(x, StateGoOn);
            if (f.expected == Missing)
                EXPECT_EQ(x->acc, MissingInteger);
            else
                EXPECT_EQ(x->acc, static_cast<int64_t>(f.expected));
            TearDown();
            SetUp();
        }
    }
}

// A real field with a decimal point reads as its text reads, with decimal
// points allowed and not: digits around one point are read in place, and
// must give the double that the field rules and the text's reading give,
// bit for bit.  Fields of every length up to past 15 digits, points
// anywhere, and fields that only look alike, as bytes and as characters.
TEST_F(InstructionTest, RealFieldsWithADecimalPointReadAsTheirTextReads) {
    std::vector<std::string> texts = {"1.04", "0.50", "12.5",  "1.",   ".5",   "1.2.3", "-1.5",
                                      " 1.5", "1.5 ", "1e5",   "1d2",  "1.5e1", "00.0", "1..5",
                                      "0.1",  "0.3",  "2.675", "9007199254740.993", "99999999999999.9",
                                      "0.00000000000001", "123456789012.345", "1.2a"};
    std::mt19937 random(20261217u);
    for (int i = 0; i < 400; ++i) {
        const size_t n = 3 + random() % 15;
        std::string t;
        for (size_t k = 0; k < n; ++k)
            t += static_cast<char>('0' + random() % 10);
        t[1 + random() % (n - 2)] = '.';
        texts.push_back(t);
    }
    auto Read = [this](const std::string& text, int form, bool decimals, bool fast) {
        const int32_t n = static_cast<int32_t>(text.size());
        Code c;
        c.op(75).i32(1).i32(n).op(110);
        Stage(StageData, 8, c, {}, 24);
        x->rawForm = form;
        for (size_t i = 0; i < text.size(); ++i) {
            if (form == RawChars)
                x->rawChars[1 + i] = static_cast<wchar_t>(text[i]);
            else
                x->rawBytes[1 + i] = static_cast<unsigned char>(text[i]);
        }
        SetSetting("IFB", -12345);
        SetSetting("IFF", -12345);
        SetSetting("ADF", decimals ? 1 : 0);
        SetFastWays(fast);
        TheGlobal->Rcp.maxRecords = 1;
        x->pc = 1;
        RunStageFrom(x, StateGoOn);
        SetFastWays(true);
        const double v = x->real;
        TearDown();
        SetUp();
        return v;
    };
    for (const std::string& text : texts)
        for (const int form : {RawBytes, RawChars})
            for (const bool decimals : {true, false}) {
                SCOPED_TRACE(::testing::Message()
                             << "\"" << text << "\" form " << form << " decimals " << decimals);
                const double fast = Read(text, form, decimals, true);
                const double usual = Read(text, form, decimals, false);
                EXPECT_EQ(std::memcmp(&fast, &usual, sizeof fast), 0) << fast << " " << usual;
            }
    EXPECT_EQ(Read("1.04", RawBytes, true, true), 1.04);
    EXPECT_EQ(Read("1.04", RawBytes, false, true), Missing);
}

// A record start blanks the whole raw record, in each form and for lengths
// below, at and past one 16-byte store, and nothing before or after it.
TEST_F(InstructionTest, ARecordStartBlanksTheRawRecordInEveryForm) {
    for (const int form : {RawBytes, RawChars, RawPunch}) {
        for (const int length : {1, 7, 8, 15, 16, 17, 100}) {
            SCOPED_TRACE(::testing::Message() << "form " << form << " length " << length);
            Stage(StageData, 8, Code().op(110), {}, length);
            x->rawForm = form;
            const size_t bytes = 2 * static_cast<size_t>(length) + 2;
            std::memset(x->rawPunch, 0x5A, bytes);
            TheGlobal->Rcp.maxRecords = 1;
            x->pc = 1;
            RunStageFrom(x, StateNextRecord);
            const auto* raw = reinterpret_cast<const unsigned char*>(x->rawPunch);
            std::vector<unsigned char> want(bytes, 0x5A);
            const size_t cell = form == RawBytes ? 1 : 2;
            for (int i = 1; i <= length; ++i) {
                unsigned char* at = want.data() + cell * static_cast<size_t>(i);
                at[0] = form == RawPunch ? 0 : ' ';
                if (cell == 2)
                    at[1] = 0;
            }
            EXPECT_EQ(std::vector<unsigned char>(raw, raw + bytes), want);
            TearDown();
            SetUp();
        }
    }
}

// A code test of the values `low` to `high`, as the compiler writes it: 6
// for one value, 16 for a range within 0..127, 17 for any other.
void RangeTest(Code& c, int low, int high) {
    if (low == high)
        c.op(6).w(low);
    else if (low >= 0 && low < 128 && high >= 0 && high < 128)
        c.op(16).w(low << 8 | high);
    else
        c.op(17).w(low).w(high);
}

// Ranges side by side, no value in two of them, over the values a field of
// one or two columns or a variable may hold; the last is an empty one.
constexpr int RangeBounds[][2] = {{-32768, -6}, {-5, -1}, {0, 0},   {1, 2},       {3, 9},
                                  {10, 17},     {18, 34}, {35, 99}, {100, 32000}, {9, 3}};
constexpr int RangeBoundCount = sizeof RangeBounds / sizeof RangeBounds[0];

// The ranges of test `t` of a DEFINE of `tests` from bound `from` on: side
// by side, or with the second reaching back over the first.
void RangeOfTest(Code& c, int from, int t, bool overlapping) {
    const int* b = RangeBounds[(from + t) % RangeBoundCount];
    const int low = overlapping && t == 1 ? RangeBounds[from][0] : b[0];
    RangeTest(c, low, b[1]);
}

// Runs of field code tests (90, 6, 21 each, as a DEFINE of codes from
// fields compiles, with the list restart before and the store of the code
// after) run as one step: over random records, fields, codes and stores,
// and with the lists and stacks in other states before the run, the step
// leaves what the instructions one by one leave.
TEST_F(InstructionTest, CodeTestsRunAsOneStepLeaveWhatTheirInstructionsLeave) {
    struct Snapshot {
        int64_t acc;
        int truth, truthTop, truthDepth, operatorDepth, valueDepth;
        int32_t codeNumber;
        std::vector<int> rows, columns;
        bool faulted;
        int16_t stored;
        int32_t errors;
        bool operator==(const Snapshot&) const = default;
    };
    std::mt19937 random(20261215);
    const char alphabet[] = "0123456789012345  A-.";
    // What comes before the run: nothing, a rows list restart, a switch to
    // the columns list, a truth left on the stack (the 21 then faults), a
    // pending operator.
    const int prefixes[][2] = {{0, 0}, {36, 0}, {45, 0}, {33, 0}, {22, 0}};
    for (int round = 0; round < 400; ++round) {
        const int tests = 1 + static_cast<int>(random() % 7);
        const int* prefix = prefixes[random() % 5];
        const bool oneField = random() % 2 == 0;
        const int spread = random() % 4 == 0 ? 5 : 1; // values too far apart to look up
        const int form = random() % 3 == 0 ? RawChars : RawBytes;
        Code c;
        if (prefix[0] != 0)
            c.op(prefix[0]);
        const int32_t first = c.here();
        for (int t = 0; t < tests; ++t) {
            const int32_t column = oneField ? 2 : 1 + static_cast<int>(random() % 8);
            const int32_t width = oneField ? 1 : 1 + static_cast<int>(random() % 3);
            const int k = (static_cast<int>(random() % 14) - 2) * spread;
            // A range from k, of a few values, none or many.
            const int highs[] = {k, k, k + 2, k - 1, k + 40};
            c.op(90).i32(column).i32(width);
            RangeTest(c, k, highs[random() % 5]);
            c.op(21);
        }
        // The store of the code: none, or into word 5 at a shift that fits
        // every code, or one that fits only small codes.
        const int shifts[] = {-1, 5, 14};
        const int shift = shifts[random() % 3];
        if (shift >= 0)
            c.op(38).i32(5).w(shift).w(shift == 5 ? 0x001F : 0);
        char record[11];
        for (char& ch : record)
            ch = alphabet[random() % (sizeof alphabet - 1)];
        const int ifb = random() % 2 == 0 ? 0 : -12345;
        SCOPED_TRACE(::testing::Message() << "round " << round << " prefix " << prefix[0]
                                          << " tests " << tests << " shift " << shift << " form "
                                          << form << " record '" << std::string(record, 10) << "'");
        Snapshot runs[2];
        for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
            Code whole = c;
            whole.op(110);
            Stage(StageData, 8, whole, {{"S", 1, 5, 4, 0, 16}}, 10);
            ASSERT_EQ(x->codeTestRunCount, 1);
            ASSERT_EQ(x->codeMarks[first], MarkFusedCodeTests);
            EXPECT_EQ(x->codeMarks[first - 1] == MarkFusedCodeTests, prefix[0] == 36);
            if (oneByOne) {
                x->codeMarks[first] = 90;
                if (prefix[0] == 36)
                    x->codeMarks[first - 1] = 36;
            }
            Word(5)[0] = 0x1234;
            RunCodeTests(form, std::string(record, 10), ifb);
            runs[oneByOne] = {x->acc,        x->truth,         x->truthStack[1],
                              x->truthDepth, x->operatorDepth, x->valueDepth,
                              x->codeNumber, Rows(),           Columns(),
                              Faulted(),     Word(5)[0],       x->executionErrors};
            TearDown();
            SetUp();
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_EQ(runs[0].rows, runs[1].rows);
        EXPECT_EQ(runs[0].acc, runs[1].acc);
    }
}

// A variable set to one operation on two operands (as `$T = $3-5 / 1000`
// or `$DEC = $AGE / 10` compiles), or to one operand alone (as `$AGE =
// $18-19` compiles), runs as one step: over random fields, real and
// whole-number variables, constants and operators, into real and
// whole-number variables, with missing values, zeros, halves, overflow,
// results too large for the variable and stacks not as an expression
// starts, the step leaves what the instructions one by one leave.
TEST_F(InstructionTest, AnArithmeticAssignmentRunAsOneStepLeavesWhatItsInstructionsLeave) {
    struct Snapshot {
        double real, top;
        int operatorDepth, valueDepth;
        std::vector<int16_t> target;
        bool faulted;
        int32_t errors;
        bool operator==(const Snapshot&) const = default;
    };
    std::mt19937 random(20261216);
    const char alphabet[] = "0123456789000  9.-";
    const double values[] = {0.0, 1.5, -2.0, 1e308, -1e308, 3.0, MissingReal, 1e-320};
    const int32_t integers[] = {0, 7, -3, 25, 999999999, -2147483647, MissingInteger32};
    const int64_t longs[] = {0, -5, 9, 1LL << 53, 123456789012, MissingInteger};
    for (int round = 0; round < 800; ++round) {
        // The operands: a field (75), a real variable (133), a whole-number
        // one of 4 or 8 bytes (159), and for the second a real constant
        // (135) or a whole one (137).
        const int firstOps[] = {75, 133, 159};
        const int firstOp = firstOps[random() % 3];
        const int secondOps[] = {75, 133, 159, 135, 137};
        const int secondOp = secondOps[random() % 5];
        // The target: a real (134), or a whole number of 4 or 8 bytes (84).
        const int targetSize = static_cast<int>(random() % 3) * 4;
        // 0: no operator and no second operand.
        const int op = random() % 5 == 0 ? 0 : 184 + static_cast<int>(random() % 4);
        const bool pending = random() % 8 == 0; // a marker left before the expression
        auto operand = [&](Code& c, int opcode, int variable) {
            if (opcode == 75)
                c.op(75)
                    .i32(1 + static_cast<int>(random() % 6))
                    .i32(1 + static_cast<int>(random() % 4));
            else if (opcode == 133)
                c.op(133).i32(variable);
            else if (opcode == 159) {
                const int whole = random() % 2 == 0 ? 22 : 26;
                c.op(159).i32(whole).w(whole == 22 ? 4 : 8);
            } else if (opcode == 135)
                c.op(135).d(values[random() % 8]);
            else
                c.op(137).w(static_cast<int>(random() % 5) - 1);
        };
        Code c;
        if (pending)
            c.op(182);
        const int32_t first = c.here();
        operand(c, firstOp, 10);
        if (op != 0) {
            c.op(189).op(op);
            operand(c, secondOp, 14);
        }
        c.op(189).op(181);
        if (targetSize == 0)
            c.op(134).i32(18);
        else
            c.op(84).i32(targetSize == 4 ? 30 : 32).w(targetSize);
        c.op(110);
        char record[11];
        for (char& ch : record)
            ch = alphabet[random() % (sizeof alphabet - 1)];
        const double a = values[random() % 8], b = values[random() % 8];
        const int32_t i = integers[random() % 7];
        const int64_t l = longs[random() % 6];
        const int ifb = random() % 2 == 0 ? 0 : -12345;
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " operands " << firstOp << " " << secondOp << " op "
                     << op << " target " << targetSize << " pending " << pending << " record '"
                     << std::string(record, 10) << "' a " << a << " b " << b << " i " << i << " l "
                     << l);
        Snapshot runs[2];
        for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
            Stage(StageData, 36, c,
                  {{"A", 3, 10, 0, 0, 64},
                   {"B", 3, 14, 0, 0, 64},
                   {"T", 3, 18, 0, 0, 64},
                   {"I", 4, 22, 0, 0, 32},
                   {"L", 4, 26, 0, 0, 64},
                   {"J", 4, 30, 0, 0, 32},
                   {"M", 4, 32, 0, 0, 64}},
                  10);
            ASSERT_EQ(x->codeMarks[first], MarkFusedArithmetic);
            if (oneByOne)
                x->codeMarks[first] = static_cast<uint8_t>(firstOp);
            x->rawForm = RawBytes;
            for (int i = 0; i < 10; ++i)
                x->rawBytes[1 + i] = static_cast<unsigned char>(record[i]);
            SetSetting("IFB", ifb);
            SetSetting("IFF", 7);
            RealToWords(a, Word(10));
            RealToWords(b, Word(14));
            RealToWords(-9.0, Word(18));
            Int32ToWords(i, Word(22));
            Int64ToWords(l, Word(26));
            Int32ToWords(-9, Word(30));
            Int64ToWords(-9, Word(32));
            TheGlobal->Rcp.maxRecords = 1;
            x->pc = 1;
            RunStageFrom(x, StateGoOn);
            runs[oneByOne] = {x->real,
                              x->valueStack[1],
                              x->operatorDepth,
                              x->valueDepth,
                              std::vector<int16_t>(Word(18), Word(18) + 18),
                              Faulted(),
                              x->executionErrors};
            TearDown();
            SetUp();
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_EQ(runs[0].target, runs[1].target);
    }
}

// DEFINEs of codes one after another (as `DEFINE S $V = $1/1: 'A', ...`
// compiles: 36, the code tests, 38) run as one step where each restarts
// its list, looks up one field's value and stores a code that fits: over
// random records and mixes of such DEFINEs with ones that cannot be
// chained (two fields, values found by two tests, a store that may not
// fit, no restart, an instruction in between), with values far apart and
// ranges (as `$1/1..2: 'A'` compiles) over fields of one and two columns,
// and with the stacks and lists in other states before, the chain leaves
// what each DEFINE run as its own step leaves, and what the instructions
// one by one leave.
TEST_F(InstructionTest, DefinesOfCodesRunAsOneChainLeaveWhatTheirInstructionsLeave) {
    enum Kind {
        Plain,
        FarApart,
        TwoFields,
        WideShift,
        NoRestart,
        AfterGap,
        Ranges,
        Overlapping,
        Kinds
    };
    std::mt19937 random(20261217);
    const char alphabet[] = "1234512345067  A-.";
    const int prefixes[] = {0, 36, 45, 33, 22};
    for (int round = 0; round < 500; ++round) {
        const int defines = 1 + static_cast<int>(random() % 6);
        const int prefix = prefixes[random() % 5];
        const int form = random() % 3 == 0 ? RawChars : RawBytes;
        Code c;
        if (prefix != 0)
            c.op(prefix);
        std::string kinds;
        int chains = 0, chainable = 0; // chains expected, chainable DEFINEs in a row so far
        for (int d = 0; d < defines; ++d) {
            const Kind kind = random() % 2 == 0 ? Plain : static_cast<Kind>(random() % Kinds);
            kinds += static_cast<char>('0' + kind);
            if (kind == AfterGap)
                c.op(0);
            if (kind != NoRestart)
                c.op(36);
            const int32_t column = 1 + static_cast<int>(random() % 7);
            const int tests = 1 + static_cast<int>(random() % 5);
            const bool ranged = kind == Ranges || kind == Overlapping;
            const int width = ranged ? 1 + static_cast<int>(random() % 2) : 1;
            // An overlapping pair starts at one of the ranges with values
            // that have another such range after them.
            const int from = static_cast<int>(random() % (RangeBoundCount - 2));
            for (int t = 0; t < tests; ++t) {
                const int k = kind == FarApart ? 40 * t : 1 + t;
                const int32_t at = kind == TwoFields && t == 1 ? column % 7 + 1 : column;
                c.op(90).i32(at).i32(width);
                if (ranged)
                    RangeOfTest(c, from, t, kind == Overlapping);
                else
                    c.op(6).w(k);
                c.op(21);
            }
            const int shift = kind == WideShift ? 14 : static_cast<int>(random() % 12);
            const uint16_t mask = static_cast<uint16_t>(~(0x7u << shift));
            // Several DEFINEs may store into fields of one word.
            c.op(38).i32(1 + static_cast<int>(random() % 3)).w(shift).w(static_cast<int16_t>(mask));
            // A code that always fits, from one field, no value finding two.
            const bool fits = kind == WideShift ? tests <= 3 : true;
            const bool oneField = (kind != Overlapping && kind != TwoFields) || tests == 1;
            // The first DEFINE takes a 36 before it as its restart.
            const bool restarts = kind != NoRestart || (d == 0 && prefix == 36);
            const bool links = restarts && oneField && fits;
            if (!links || kind == AfterGap)
                chainable = 0;
            if (links && ++chainable == 2)
                ++chains;
        }
        char record[9];
        for (char& ch : record)
            ch = alphabet[random() % (sizeof alphabet - 1)];
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " prefix " << prefix << " kinds " << kinds << " form "
                     << form << " record '" << std::string(record, 8) << "'");
        DefinesLeft runs[3];
        for (int way = 0; way < 3; ++way) {
            ChainsFound found;
            runs[way] = RunDefinesWay(c, way, form, std::string(record, 8), 8, found);
            ASSERT_EQ(found.chains, chains);
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_TRUE(runs[0] == runs[2]);
        EXPECT_EQ(runs[0].stored, runs[2].stored);
        EXPECT_EQ(runs[0].acc, runs[2].acc);
    }
}
// A mask's codes written over the first eight places of a list in a
// register: each code in order from the first place, the places past them
// as they were, whatever those held (0, negatives, the largest values).
TEST(CodeMaskLists, ShortListsTakeTheCodesAndKeepThePlacesPastThem) {
    const int16_t befores[][8] = {{0, -3, 7, 0, 32767, -32768, 5, 0},
                                  {-1, -1, -1, -1, -1, -1, -1, -1}};
    for (const auto& before : befores) {
        auto expected = [&](unsigned mask) {
            std::vector<int16_t> list(before, before + 8);
            size_t at = 0;
            for (int code = 1; code <= 16; ++code)
                if ((mask >> (code - 1) & 1) != 0)
                    list[at++] = static_cast<int16_t>(code);
            return list;
        };
        auto written = [&](unsigned mask, bool to16) {
            __m128i list = _mm_loadu_si128(reinterpret_cast<const __m128i*>(before));
            list = to16 ? ListShortCodes16(list, mask) : ListShortCodes(list, mask);
            std::vector<int16_t> out(8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), list);
            return out;
        };
        // No code, code 1 alone, the highest alone, every code, codes apart.
        for (const unsigned mask : {0x00u, 0x01u, 0x80u, 0xFFu, 0x55u, 0x81u, 0x7Eu}) {
            SCOPED_TRACE(mask);
            EXPECT_EQ(written(mask, false), expected(mask));
            EXPECT_EQ(written(mask, true), expected(mask));
        }
        // Codes 9 to 16 alone and after lower ones, up to eight in all.
        for (const unsigned mask :
             {0x0100u, 0x8000u, 0xFF00u, 0x0101u, 0x8001u, 0x0F0Fu, 0xC03Fu}) {
            SCOPED_TRACE(mask);
            EXPECT_EQ(written(mask, true), expected(mask));
        }
    }
}

// DEFINEs of multi-coded variables one after another (as `DEFINE M $V =
// $1/1: 'A', $1/2: 'B', $2/3: 'C'` compiles: 36, the code tests, 14) run as
// one step when each restarts its list and its field holds every code its
// tests can list: over random records (digits, blanks, signs, letters) in
// both raw forms, tests over one to three one-column fields, values found
// twice, a wide field, fields of bits across a word end and several
// DEFINEs storing into one word, mixed with DEFINEs that cannot be chained
// (a field short of the codes, so that codes are dropped with an error; no
// restart; an instruction in between), and with the stacks and lists in
// other states before, the chain leaves what each DEFINE run as its own
// step leaves, and what the instructions one by one leave: the variables'
// words, the rows list (beyond its count too), registers and stacks.
TEST_F(InstructionTest, DefinesOfMultiCodedVariablesRunAsOneLeaveWhatTheirInstructionsLeave) {
    enum Kind { Plain, WideField, ShortField, NoRestart, AfterGap, Kinds };
    const std::vector<ListField> fields = {
        {1, 0, 16}, {1, 10, 6}, {2, 12, 9}, {4, 5, 30}, {6, 15, 20}};
    std::mt19937 random(20261218);
    const char alphabet[] = "1234512345067  A-.";
    const int prefixes[] = {0, 36, 45, 33, 22};
    for (int round = 0; round < 600; ++round) {
        const int defines = 1 + static_cast<int>(random() % 5);
        const int prefix = prefixes[random() % 5];
        const int form = random() % 3 == 0 ? RawChars : RawBytes;
        Code c;
        if (prefix != 0)
            c.op(prefix);
        std::string kinds;
        int chains = 0;
        bool chaining = false; // the DEFINE before is in a chain
        for (int d = 0; d < defines; ++d) {
            const Kind kind = random() % 2 == 0 ? Plain : static_cast<Kind>(random() % Kinds);
            kinds += static_cast<char>('0' + kind);
            if (kind == AfterGap)
                c.op(0);
            if (kind != NoRestart)
                c.op(36);
            const ListField& f = fields[random() % 5];
            const int tests = 1 + static_cast<int>(random() % std::min(f.codes, 8));
            int32_t columns[3];
            for (int32_t& column : columns)
                column = 1 + static_cast<int>(random() % 8);
            for (int t = 0; t < tests; ++t) {
                const int width = kind == WideField && t == 0 ? 2 : 1;
                // Now and then a value found by two tests, or none.
                const int value = random() % 6 == 0 ? 1 : static_cast<int>(random() % 11);
                const int32_t column = columns[random() % 3];
                c.op(90).i32(std::min(column, 9 - width)).i32(width).op(6).w(value).op(21);
            }
            // A field short of the codes drops the codes past its end.
            const int codes = kind == ShortField ? std::max(1, tests - 2) : f.codes;
            c.op(14).i32(f.word).w(f.start).w(codes);
            const bool restarts = kind != NoRestart || (d == 0 && prefix == 36);
            const bool links = restarts && codes >= tests;
            if (links && (!chaining || kind == AfterGap || kind == NoRestart))
                ++chains;
            chaining = links;
        }
        char record[9];
        for (char& ch : record)
            ch = alphabet[random() % (sizeof alphabet - 1)];
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " prefix " << prefix << " kinds " << kinds << " form "
                     << form << " record '" << std::string(record, 8) << "'");
        ListsLeft runs[3];
        for (int way = 0; way < 3; ++way) {
            int found = 0, blocks = 0;
            runs[way] = RunListDefinesWay(c, way, form, std::string(record, 8), 8, fields, found,
                                          blocks);
            ASSERT_EQ(found, chains);
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_TRUE(runs[0] == runs[2]);
        EXPECT_EQ(runs[0].words, runs[2].words);
        EXPECT_EQ(runs[0].rows, runs[2].rows);
        EXPECT_EQ(runs[0].acc, runs[2].acc);
    }
}

// The codes of DEFINEs from tests of variables (as `DEFINE M $B = T: 'All',
// $V/1..2: 'A', $AGE/18..34: 'B'` compiles: 36, per code 33, or 31 or 82
// and a compare, and 21, then 14 or 38) run as one step: over random record
// words (missing and negative whole numbers, values at and beside each
// compare's bounds), codes of every kind and compare, single-coded and
// multi-coded stores (some too narrow, some finding several codes, so that
// the store's errors and messages come as they would; a multi-coded field
// that holds every code is stored with the codes, over one word or two, and
// lists of more than eight codes), mixed with DEFINEs
// that are not taken (a test of another kind, no restart) and with the
// stacks not as 21 leaves them before, the step leaves what the
// instructions one by one leave: the words, the rows list (beyond its count
// too), registers and stacks.
TEST_F(InstructionTest, CodesFromTestsOfVariablesRunAsOneLeaveWhatTheirInstructionsLeave) {
    enum Kind { Plain, OtherTest, NoRestart, Kinds };
    // A field of a whole word, one too narrow for the longer DEFINEs and one
    // across a word's end.
    const std::vector<ListField> fields = {{7, 0, 16}, {8, 4, 3}, {7, 10, 12}};
    // Values near the compares' bounds below, the halves of the missing
    // whole number and of negative ones, and the ends of a word.
    const int16_t pool[] = {0,
                            1,
                            2,
                            3,
                            4,
                            17,
                            18,
                            19,
                            34,
                            35,
                            255,
                            256,
                            0x7FFF,
                            -1,
                            -2,
                            -18,
                            static_cast<int16_t>(0x8000),
                            0x0100,
                            0x1200};
    const int prefixes[] = {0, 0, 36, 33, 22};
    std::mt19937 random(20261219);
    for (int round = 0; round < 800; ++round) {
        const int defines = 1 + static_cast<int>(random() % 4);
        const int prefix = prefixes[random() % 5];
        Code c;
        if (prefix != 0)
            c.op(prefix);
        std::string kinds;
        int expected = 0;
        for (int d = 0; d < defines; ++d) {
            const Kind kind = random() % 2 == 0 ? Plain : static_cast<Kind>(random() % Kinds);
            kinds += static_cast<char>('0' + kind);
            if (kind != NoRestart)
                c.op(36);
            // Mostly a banner's few codes; some DEFINEs list more than eight.
            const int tests = 1 + static_cast<int>(random() % (random() % 4 == 0 ? 12 : 6));
            const int other = kind == OtherTest ? static_cast<int>(random() % tests) : -1;
            for (int t = 0; t < tests; ++t) {
                if (t == other) {
                    // A field's code test: not taken.
                    c.op(90).i32(1 + static_cast<int>(random() % 8)).i32(1).op(6).w(3).op(21);
                    continue;
                }
                const int load = static_cast<int>(random() % 5);
                if (load == 0) {
                    c.op(33).op(21); // a code every record has
                    continue;
                }
                // Words 1-6 hold the variables; an 8-byte one reads four.
                if (load <= 2)
                    c.op(31)
                        .i32(1 + static_cast<int>(random() % 6))
                        .w(static_cast<int16_t>(random() % 16))
                        .w(static_cast<int16_t>(random() % 16));
                else
                    c.op(82)
                        .i32(load == 3 ? 1 + static_cast<int>(random() % 5)
                                       : 1 + static_cast<int>(random() % 3))
                        .w(load == 3 ? 4 : 8);
                const int16_t k = pool[random() % std::size(pool)];
                switch (random() % 5) {
                case 0:
                    c.op(6).w(k);
                    break;
                case 1:
                    c.op(7).w(k);
                    break;
                case 2:
                    c.op(8).w(k);
                    break;
                case 3:
                    c.op(16).w(static_cast<int16_t>(random() % 2 == 0 ? 0x1222 : 0x0102));
                    break;
                default:
                    c.op(17).w(k).w(static_cast<int16_t>(k + random() % 20));
                    break;
                }
                c.op(21);
            }
            if (random() % 2 == 0) {
                const ListField& f = fields[random() % fields.size()];
                c.op(14).i32(f.word).w(f.start).w(f.codes);
            } else {
                const int shift = static_cast<int>(random() % 14);
                c.op(38)
                    .i32(7 + static_cast<int>(random() % 2))
                    .w(shift)
                    .w(static_cast<int16_t>(~(0x7u << shift)));
            }
            const bool restarts = kind != NoRestart || (d == 0 && prefix == 36);
            expected += restarts && kind != OtherTest ? 1 : 0;
        }
        std::vector<int16_t> words;
        for (int w = 1; w <= 8; ++w)
            words.push_back(random() % 4 == 0 ? static_cast<int16_t>(random())
                                              : pool[random() % std::size(pool)]);
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " prefix " << prefix << " kinds " << kinds);
        int fused = 0, unfused = 0;
        const ListsLeft fast = RunConditionDefinesWay(c, false, words, fields, fused);
        const ListsLeft slow = RunConditionDefinesWay(c, true, words, fields, unfused);
        ASSERT_EQ(fused, expected);
        EXPECT_TRUE(fast == slow);
        EXPECT_EQ(fast.words, slow.words);
        EXPECT_EQ(fast.rows, slow.rows);
        EXPECT_EQ(fast.acc, slow.acc);
        EXPECT_EQ(fast.errors, slow.errors);
    }
}

// A chain of DEFINEs of multi-coded variables whose tests all read
// one-column fields lying within 16 columns reads the digits of the whole
// chain at once when each column read holds a digit: over chains of one to
// eight DEFINEs (their lists written a few at a time) anywhere in records
// of 8 and 24 positions (a window whose 16 bytes would reach past the raw
// block goes DEFINE by DEFINE), columns read holding a blank, a sign or a
// letter, columns not read holding anything, chains the window cannot take
// whole (columns 16 apart or more, a two-column field, a DEFINE reading one
// field more than a run lists the digits of), lists of up to 24 codes (more than eight and sixteen
// places), values found by two tests or by none, chains of lists of up to
// sixteen codes in which some DEFINE finds more than eight (its tests
// mostly testing one digit again), fields inside one word,
// across a word end and over three words, several DEFINEs into one word,
// and both raw forms, the chain leaves what each DEFINE run as its own step
// leaves, and what the instructions one by one leave.
TEST_F(InstructionTest, DigitsOfChainedMultiCodedDefinesReadAtOnceLeaveWhatTheirDefinesLeave) {
    enum Kind { Window, WideWindow, TwoColumns, OtherCharacter, Kinds };
    const std::vector<ListField> fields = {{1, 0, 5},  {1, 5, 5},  {1, 10, 6}, {2, 12, 9},
                                           {3, 0, 16}, {4, 3, 30}, {7, 2, 24}};
    std::mt19937 random(20261219);
    const char others[] = " -A.";
    int blockRounds = 0;
    for (int round = 0; round < 500; ++round) {
        const Kind kind = random() % 2 == 0 ? Window : static_cast<Kind>(random() % Kinds);
        const int rawLength = random() % 3 == 0 ? 8 : 24;
        const int form = random() % 4 == 0 ? RawChars : RawBytes;
        // The columns read: `span` columns from `low` on.
        const int span = kind == WideWindow && rawLength == 24
                             ? 17 + static_cast<int>(random() % 8)
                             : 1 + static_cast<int>(random() % std::min(16, rawLength));
        const int low = 1 + static_cast<int>(random() % (rawLength - span + 1));
        const int defines = 1 + static_cast<int>(random() % 8);
        // Now and then most tests of each DEFINE test one digit of one
        // column again, which the record then holds: lists of more than
        // eight codes among shorter ones.
        const bool repeats = random() % 4 == 0;
        std::vector<std::pair<int32_t, int>> held; // a column and the digit it holds
        Code c;
        std::vector<int> read; // every column a test reads
        bool fewFields = true; // no DEFINE reads more fields than a run lists
        for (int d = 0; d < defines; ++d) {
            c.op(36);
            const ListField& f = fields[random() % fields.size()];
            const int tests = 1 + static_cast<int>(random() % std::min(f.codes, 24));
            // The columns the DEFINE's tests read: up to one more than
            // the fields a run lists its digits of.
            const int spread = 1 + static_cast<int>(random() % (FusedCodeTests::ListFieldCount + 1));
            int32_t columns[FusedCodeTests::ListFieldCount + 1];
            for (int32_t& column : columns)
                column = low + static_cast<int>(random() % span);
            std::set<int32_t> distinct;
            // The window's ends are read, mostly.
            if (d == 0)
                columns[0] = low, columns[1] = low + span - 1;
            const int repeated = static_cast<int>(random() % 10);
            if (repeats)
                held.emplace_back(columns[0], repeated);
            for (int t = 0; t < tests; ++t) {
                const bool two = kind == TwoColumns && d == defines - 1 && t == 0;
                const bool again = repeats && !two && t > 0 && random() % 5 != 0;
                const int value = again               ? repeated
                                  : random() % 8 == 0 ? 1
                                  : random() % 10 == 0
                                      ? 10 + static_cast<int>(random() % 3)
                                      : static_cast<int>(random() % 10);
                const int32_t column = two     ? std::min(columns[0], rawLength - 1)
                                       : again ? columns[0]
                                               : columns[t < 2 ? t : random() % spread];
                c.op(90).i32(column).i32(two ? 2 : 1).op(6).w(value).op(21);
                read.push_back(column);
                distinct.insert(column);
                if (two)
                    read.push_back(column + 1);
            }
            c.op(14).i32(f.word).w(f.start).w(f.codes);
            fewFields &= static_cast<int>(distinct.size()) <= FusedCodeTests::ListFieldCount;
        }
        std::string record;
        for (int i = 0; i < rawLength; ++i)
            record += random() % 5 == 0 ? others[random() % 4] : static_cast<char>('0' + random() % 10);
        for (const int column : read)
            if (record[column - 1] < '0' || record[column - 1] > '9')
                record[column - 1] = static_cast<char>('0' + random() % 10);
        for (const auto& [column, digit] : held)
            record[static_cast<size_t>(column - 1)] = static_cast<char>('0' + digit);
        if (kind == OtherCharacter)
            record[read[random() % read.size()] - 1] = others[random() % 4];
        const auto [lowest, highest] = std::minmax_element(read.begin(), read.end());
        const bool whole = kind != TwoColumns && fewFields && *highest - *lowest < 16;
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " kind " << kind << " form " << form << " low " << low
                     << " span " << span << " defines " << defines << " record '" << record
                     << "'");
        ListsLeft runs[3];
        for (int way = 0; way < 3; ++way) {
            int chains = 0, blocks = 0;
            runs[way] = RunListDefinesWay(c, way, form, record, rawLength, fields, chains, blocks);
            ASSERT_EQ(chains, 1);
            ASSERT_EQ(blocks, whole ? 1 : 0);
        }
        blockRounds += whole && form == RawBytes && kind != OtherCharacter &&
                       *lowest + 16 <= 2 * rawLength + 2;
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_TRUE(runs[0] == runs[2]);
        EXPECT_EQ(runs[0].words, runs[2].words);
        EXPECT_EQ(runs[0].rows, runs[2].rows);
        EXPECT_EQ(runs[0].acc, runs[2].acc);
    }
    // The window read at once was reached often enough to mean something.
    EXPECT_GT(blockRounds, 100);
}

// A chain of DEFINEs of codes over the columns of one row in order, each
// with the same codes and its own bits of a word, runs the whole row at
// once when every column holds a digit: over rows of 2 to 12 columns
// anywhere in records of 8 and 24 positions (a row whose 16 bytes would
// reach past the raw block goes column by column), codes found by digits
// in a range or in any order, columns holding other characters, and chains
// the row cannot take whole (a column out of order, other codes in one
// DEFINE, two stores into the same bits, a code reaching outside its
// field), whose stretches that are rows run as rows, and chains of two
// rows at two places (as the questions of two cards), it leaves what each
// DEFINE run as its own step leaves, and what the instructions one by one
// leave.
TEST_F(InstructionTest, DigitRowsOfCodesLeaveWhatTheirDefinesLeave) {
    enum Kind { Row, OutOfOrder, OtherCodes, SameBits, CodeOutside, TwoRows, Kinds };
    std::mt19937 random(20261216);
    const char digits[] = "0123456789", others[] = "A -.";
    int rows = 0, fallbacks = 0;
    for (int round = 0; round < 400; ++round) {
        const Kind kind = random() % 2 == 0 ? Row : static_cast<Kind>(random() % Kinds);
        const int rawLength = random() % 3 == 0 ? 8 : 24;
        const int lanes = 2 + static_cast<int>(random() % (rawLength == 8 ? 6 : 11));
        const int first = 1 + static_cast<int>(random() % (rawLength - lanes + 1));
        const int tests = 1 + static_cast<int>(random() % 9);
        const int odd = static_cast<int>(random() % lanes); // the lane a kind spoils
        // Two rows: the lanes from `split` on read a row at `second`, which
        // does not go on from the first row.
        const int split = lanes >= 4 ? 2 + static_cast<int>(random() % (lanes - 3)) : lanes;
        int second = 1 + static_cast<int>(random() % (rawLength - (lanes - split) + 1));
        if (second == first + split)
            second = second > 1 ? second - 1 : second + 1;
        // The values tested, each finding its place as its code: 1 up, 0
        // up, or 0 to 9 in any order (the same in every DEFINE).
        std::vector<int> values(10);
        std::iota(values.begin(), values.end(), 0);
        const int order = static_cast<int>(random() % 3);
        if (order == 0)
            std::iota(values.begin(), values.end(), 1);
        else if (order == 2)
            std::shuffle(values.begin(), values.end(), random);
        Code c;
        for (int k = 0; k < lanes; ++k) {
            c.op(36);
            int column = kind == TwoRows && k >= split ? second + k - split : first + k;
            if (kind == OutOfOrder && k == odd)
                column = k == 0 ? first + 1 : first + k - 1;
            const int count = kind == OtherCodes && k == odd ? tests % 9 + 1 : tests;
            for (int t = 0; t < count; ++t)
                c.op(90).i32(column).i32(1).op(6).w(values[t]).op(21);
            // Five fields of three bits a word; codes above 7 need four bits.
            const int word = 1 + k / 5;
            int shift = k % 5 * 3;
            if (kind == SameBits && k == odd && k % 5 != 0)
                shift -= 3;
            uint16_t bits = static_cast<uint16_t>((tests > 7 ? 0xFu : 0x7u) << shift);
            if (kind == CodeOutside && k == odd)
                bits = static_cast<uint16_t>(0x3u << shift);
            c.op(38).i32(word).w(shift).w(static_cast<int16_t>(~bits));
        }
        std::string record;
        const bool clean = random() % 3 != 0;
        for (int i = 0; i < rawLength; ++i)
            record += clean || random() % 4 != 0 ? digits[random() % 10] : others[random() % 4];
        SCOPED_TRACE(::testing::Message() << "round " << round << " kind " << kind << " lanes "
                                          << lanes << " first " << first << " tests " << tests
                                          << " order " << order << " record '" << record << "'");
        DefinesLeft runs[3];
        ChainsFound found[3];
        for (int way = 0; way < 3; ++way)
            runs[way] = RunDefinesWay(c, way, RawBytes, record, rawLength, found[way]);
        // A spoiled lane that still keeps to its own bits leaves a row;
        // four-bit codes overlap the next field of the word.
        const bool row = (kind == Row || (kind == SameBits && odd % 5 == 0) ||
                          (kind == CodeOutside && tests <= 3)) &&
                         tests <= 7;
        EXPECT_EQ(found[0].chains, 1);
        if (kind == TwoRows && tests <= 7) {
            EXPECT_EQ(found[0].digitRows, lanes >= 4 ? 2 : 1);
        } else if (row) {
            EXPECT_EQ(found[0].digitRows, 1);
        } else {
            EXPECT_LE(found[0].digitRows, lanes / 2);
        }
        if (row && found[0].digitRows == 1) {
            ++rows;
            fallbacks += first + 16 > 2 * rawLength + 2 ||
                         record.substr(static_cast<size_t>(first - 1), static_cast<size_t>(lanes))
                                 .find_first_not_of(digits) != std::string::npos;
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_TRUE(runs[0] == runs[2]);
    }
    // The row ran both ways: at once and column by column.
    EXPECT_GT(rows - fallbacks, 50);
    EXPECT_GT(fallbacks, 20);
}
// DEFINEs of codes over a whole-number variable (as `DEFINE S $V = $I/1:
// 'A', ...` compiles: 36, per code 82, 6 and 21, then 38) or over a
// single-coded variable's code (31 for 82) run as one step: over variables
// missing, outside the codes, negative and too large for a code in their
// low words, codes stored by the DEFINE before, mixed with DEFINEs that cannot be run so (two
// variables, values far apart or twice, a store that may not fit, a size
// the 82 refuses, no restart, an instruction in between, a store into a
// variable a later DEFINE reads) and with the stacks and lists in other
// states before, the step leaves what the instructions one by one leave.
TEST_F(InstructionTest, DefinesOfCodesOverVariablesRunAsOneLeaveWhatTheirInstructionsLeave) {
    enum Kind {
        Plain,
        Wide,
        FarApart,
        Twice,
        TwoVariables,
        WideShift,
        OddSize,
        NoRestart,
        AfterGap,
        OverSource,
        Ranges,
        Overlapping,
        SingleCode,
        Kinds
    };
    // Integer variables: two of 4 bytes at words 8 and 10, one of 8 at 12.
    const int sources[] = {8, 10, 12};
    const int64_t values[] = {1,
                              2,
                              3,
                              5,
                              0,
                              6,
                              -1,
                              -3,
                              40,
                              32767,
                              -32768,
                              4294967297,
                              4294967298,
                              1LL << 40,
                              -4294967295LL,
                              MissingInteger,
                              MissingInteger32,
                              INT64_MAX,
                              -6,
                              9,
                              10,
                              18,
                              34,
                              35,
                              99,
                              100,
                              32000,
                              -32769};
    std::mt19937 random(20261218);
    const int prefixes[] = {0, 36, 45, 33, 22};
    int fusedSeen = 0;
    for (int round = 0; round < 600; ++round) {
        const int defines = 1 + static_cast<int>(random() % 6);
        const int prefix = prefixes[random() % 5];
        Code c;
        if (prefix != 0)
            c.op(prefix);
        std::string kinds;
        int fusable = 0; // DEFINEs the load-time check must find
        Kind kind = random() % 3 == 0 ? Plain : static_cast<Kind>(random() % Kinds);
        int source = kind == Wide ? 12 : sources[random() % 3];
        for (int d = 0; d < defines; ++d) {
            // The next DEFINE's, for a store into the words it reads.
            const Kind nextKind = random() % 3 == 0 ? Plain : static_cast<Kind>(random() % Kinds);
            const int nextSource = nextKind == Wide ? 12 : sources[random() % 3];
            kinds += static_cast<char>('0' + kind);
            if (kind == AfterGap)
                c.op(0);
            if (kind != NoRestart)
                c.op(36);
            const int size = kind == OddSize ? 2 : source == 12 ? 8 : 4;
            const int tests = 1 + static_cast<int>(random() % 5);
            const int base = static_cast<int>(random() % 5) - 2;
            const int from = static_cast<int>(random() % (RangeBoundCount - 2));
            // A single code of three bits in word 1, 2 or 3, which the
            // DEFINEs before may have stored.
            const int codeWord = 1 + static_cast<int>(random() % 3);
            const int left = static_cast<int>(random() % 14);
            for (int t = 0; t < tests; ++t) {
                const int k = kind == FarApart ? 40 * t : kind == Twice && t == 1 ? base : base + t;
                const int at = kind == TwoVariables && t == 1 ? (source == 8 ? 10 : 8) : source;
                if (kind == SingleCode)
                    c.op(31).i32(codeWord).w(left).w(13);
                else
                    c.op(82).i32(at).w(at == 12 ? size : at == source ? size : 4);
                if (kind == Ranges || kind == Overlapping)
                    RangeOfTest(c, from, t, kind == Overlapping);
                else
                    c.op(6).w(k);
                c.op(21);
            }
            const int shift = kind == WideShift ? 14 : static_cast<int>(random() % 12);
            const uint16_t mask = static_cast<uint16_t>(~(0x7u << shift));
            const int store =
                kind == OverSource
                    ? nextSource + static_cast<int>(random() % (nextSource == 12 ? 4 : 2))
                    : 1 + static_cast<int>(random() % 3);
            c.op(38).i32(store).w(shift).w(static_cast<int16_t>(mask));
            const bool fits = kind == WideShift ? tests <= 3 : true;
            const bool oneVariable = kind != TwoVariables || tests == 1;
            const bool distinct = (kind != Overlapping && kind != Twice) || tests == 1;
            // The first DEFINE takes a 36 before it as its restart.
            const bool restarts = kind != NoRestart || (d == 0 && prefix == 36);
            if (restarts && fits && oneVariable && distinct && kind != OddSize)
                ++fusable;
            kind = nextKind;
            source = nextSource;
        }
        std::vector<int64_t> chosen;
        for (int v = 0; v < 3; ++v)
            chosen.push_back(values[random() % (sizeof values / sizeof values[0])]);
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " prefix " << prefix << " kinds " << kinds
                     << " values " << chosen[0] << " " << chosen[1] << " " << chosen[2]);
        DefinesLeft runs[2];
        for (int way = 0; way < 2; ++way) {
            Code whole = c;
            whole.op(110);
            Stage(StageData, 16, whole,
                  {{"A", 1, 1, 3, 0, 16},
                   {"B", 1, 2, 3, 0, 16},
                   {"C", 1, 3, 3, 0, 16},
                   {"I", 4, 8, 0, 0, 32},
                   {"J", 4, 10, 0, 0, 32},
                   {"K", 4, 12, 0, 0, 64}},
                  8);
            int marked = 0;
            for (int32_t p = 1; p <= x->codeWords; ++p)
                if (x->codeMarks[p] == MarkFusedVariableCodes) {
                    ++marked;
                    // 1: the instructions one by one.
                    if (way == 1)
                        x->codeMarks[p] = static_cast<uint8_t>(x->code[p]);
                }
            ASSERT_EQ(marked, fusable);
            fusedSeen += marked;
            for (int d = 1; d <= 3; ++d)
                Word(d)[0] = static_cast<int16_t>(0x5A5A + d * 0x1111);
            Int32ToWords(static_cast<int32_t>(chosen[0]), Word(8));
            Int32ToWords(static_cast<int32_t>(chosen[1]), Word(10));
            Int64ToWords(chosen[2], Word(12));
            RunCodeTests(RawBytes, "", 0);
            std::vector<int16_t> stored;
            for (int w = 1; w <= 15; ++w)
                stored.push_back(Word(w)[0]);
            runs[way] = LeftByDefines(stored);
            TearDown();
            SetUp();
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_EQ(runs[0].stored, runs[1].stored);
        EXPECT_EQ(runs[0].acc, runs[1].acc);
    }
    EXPECT_GT(fusedSeen, 600);
}

// DEFINEs of codes over punch columns (as `DEFINE S $V = $3/1: 'A', ...`
// compiles in a column-binary record: 36, a 78 of the column and 73s of
// the same one, each with its 21, then 38) run as one step: over columns
// blank, with one punch, several punches and stray low bits, and over the
// column the stage last tested or one outside the record, mixed with
// DEFINEs that cannot run so (two columns, a store that may not fit, no
// restart, an instruction in between) and ones that take another way
// (masks of two punches, a punch tested twice, a first test of the
// current column), with the stacks and lists in other states before, the
// step leaves what the instructions one by one leave, and what each
// DEFINE as its own step leaves.  A column finding two codes or more runs
// its DEFINE one by one, and the step goes on after it.
TEST_F(InstructionTest, DefinesOfCodesOverPunchColumnsRunAsOneLeaveWhatTheirInstructionsLeave) {
    enum Kind {
        Plain,
        TwoPunchMask,
        PunchTwice,
        CurrentColumn,
        TwoColumns,
        WideShift,
        NoRestart,
        AfterGap,
        Kinds
    };
    auto punch = [](int row) { return static_cast<uint16_t>(0x8000u >> row); };
    std::mt19937 random(20261220);
    const int prefixes[] = {0, 36, 45, 33, 22};
    int fusedSeen = 0, severalSeen = 0;
    for (int round = 0; round < 600; ++round) {
        const int defines = 1 + static_cast<int>(random() % 6);
        const int prefix = prefixes[random() % 5];
        Code c;
        if (prefix != 0)
            c.op(prefix);
        std::string kinds;
        int fusable = 0; // DEFINEs the load-time check must find
        for (int d = 0; d < defines; ++d) {
            const Kind kind = random() % 3 == 0 ? Plain : static_cast<Kind>(random() % Kinds);
            kinds += static_cast<char>('0' + kind);
            if (kind == AfterGap)
                c.op(0);
            if (kind != NoRestart)
                c.op(36);
            const int32_t column = 1 + static_cast<int>(random() % 8);
            const int tests = 1 + static_cast<int>(random() % 6);
            // The rows tested: distinct, from the twelve of a column.
            std::vector<int> rows(12);
            std::iota(rows.begin(), rows.end(), 0);
            std::shuffle(rows.begin(), rows.end(), random);
            for (int t = 0; t < tests; ++t) {
                uint16_t mask = punch(rows[static_cast<size_t>(t)]);
                if (kind == TwoPunchMask && t == 0)
                    mask = static_cast<uint16_t>(mask | punch(rows[11]));
                if (kind == PunchTwice && t == tests - 1)
                    mask = punch(rows[0]);
                if (t == 0 && kind != CurrentColumn)
                    c.op(78).i32(column).w(static_cast<int16_t>(mask));
                else if (kind == TwoColumns && t == 1)
                    c.op(78).i32(column % 8 + 1).w(static_cast<int16_t>(mask));
                else
                    c.op(73).w(static_cast<int16_t>(mask));
                c.op(21);
            }
            const int shift = kind == WideShift ? 14 : static_cast<int>(random() % 12);
            const uint16_t mask = static_cast<uint16_t>(~(0x7u << shift));
            c.op(38).i32(1 + static_cast<int>(random() % 3)).w(shift).w(static_cast<int16_t>(mask));
            const bool fits = kind == WideShift ? tests <= 3 : true;
            const bool oneColumn = kind != TwoColumns || tests == 1;
            // The first DEFINE takes a 36 before it as its restart.
            const bool restarts = kind != NoRestart || (d == 0 && prefix == 36);
            if (restarts && fits && oneColumn)
                ++fusable;
        }
        // The columns: blank, one punch, two or three punches, any bits.
        std::vector<uint16_t> record(8);
        for (uint16_t& column : record) {
            const unsigned shape = random() % 6;
            column = shape == 0   ? 0
                     : shape <= 3 ? punch(static_cast<int>(random() % 12))
                     : shape == 4 ? static_cast<uint16_t>(punch(static_cast<int>(random() % 12)) |
                                                          punch(static_cast<int>(random() % 12)) |
                                                          (random() % 2 ? punch(5) : 0))
                                  : static_cast<uint16_t>(random());
        }
        // The column the stage tested last, for a first test of the current
        // column: none, one of the record's, one past it.
        const int32_t current = static_cast<int32_t>(random() % 10);
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " prefix " << prefix << " kinds " << kinds
                     << " current " << current << " columns " << record[0] << " " << record[1]
                     << " " << record[2] << " " << record[3] << " " << record[4] << " "
                     << record[5] << " " << record[6] << " " << record[7]);
        DefinesLeft runs[3];
        int32_t columnLeft[3];
        for (int way = 0; way < 3; ++way) {
            TheGlobal->Rcp.binaryData = true;
            Code whole = c;
            whole.op(110);
            Stage(StageData, 8, whole, {{"A", 1, 1, 3, 0, 16}, {"B", 1, 2, 3, 0, 16},
                                        {"C", 1, 3, 3, 0, 16}},
                  8);
            ASSERT_EQ(x->rawForm, RawPunch);
            int marked = 0;
            for (int32_t p = 1; p <= x->codeWords; ++p) {
                if (x->codeMarks[p] != MarkFusedPunchCodes)
                    continue;
                // 1: the instructions one by one; 2: each DEFINE its own step.
                if (way == 1)
                    x->codeMarks[p] = static_cast<uint8_t>(x->code[p]);
                if (way == 2)
                    x->punchCodes[marked].last = marked;
                ++marked;
            }
            ASSERT_EQ(marked, fusable);
            fusedSeen += way == 0 ? marked : 0;
            runs[way] = RunPunchDefines(record, current, 3, columnLeft[way]);
            TearDown();
            SetUp();
        }
        severalSeen += runs[1].rowsBuilding > 1 ? 1 : 0;
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_TRUE(runs[0] == runs[2]);
        EXPECT_EQ(runs[0].stored, runs[1].stored);
        EXPECT_EQ(runs[0].rows, runs[1].rows);
        EXPECT_EQ(columnLeft[0], columnLeft[1]);
        EXPECT_EQ(columnLeft[0], columnLeft[2]);
    }
    // Both ways were taken: at once, and one by one after several codes.
    EXPECT_GT(fusedSeen, 600);
    EXPECT_GT(severalSeen, 20);
}

// Rows of DEFINEs of codes over punch columns that follow one another (as
// the questions of a column-binary card compile) run as one block when
// each tests digit rows alone and every column meets one of its punches
// or none: over rows of 2 to 20 columns, some stores sharing a word, near
// the record's end and past it, with masks of the rows 12 and 11 or of
// two punches in some, and columns blank, of one punch, of two or of any
// bits, the step leaves what it leaves with no block and what the
// instructions one by one leave.
TEST_F(InstructionTest, RowsOfDefinesOverPunchColumnsRunAsOneBlock) {
    auto punch = [](int row) { return static_cast<uint16_t>(0x8000u >> row); };
    std::mt19937 random(20261217);
    constexpr int RecordLength = 40;
    int blocksSeen = 0;
    for (int round = 0; round < 400; ++round) {
        const int defines = 2 + static_cast<int>(random() % 19);
        const int32_t first = 1 + static_cast<int>(random() % (RecordLength - defines + 1));
        const bool shared = random() % 2 == 0;
        // Rows 2 to 11 are the digits 0 to 9; 0 and 1 are rows 12 and 11.
        const int oddRows = random() % 4 == 0 ? 1 + static_cast<int>(random() % 2) : 0;
        Code c;
        for (int d = 0; d < defines; ++d) {
            c.op(36);
            const int tests = 1 + static_cast<int>(random() % 6);
            std::vector<int> rows(10);
            std::iota(rows.begin(), rows.end(), 2);
            std::shuffle(rows.begin(), rows.end(), random);
            if (oddRows == 1 && d == defines / 2)
                rows[0] = static_cast<int>(random() % 2);
            for (int t = 0; t < tests; ++t) {
                uint16_t mask = punch(rows[static_cast<size_t>(t)]);
                if (oddRows == 2 && d == defines - 1 && t == 0)
                    mask = static_cast<uint16_t>(mask | punch(rows[9]));
                if (t == 0)
                    c.op(78).i32(first + d).w(static_cast<int16_t>(mask));
                else
                    c.op(73).w(static_cast<int16_t>(mask));
                c.op(21);
            }
            // Three bits a code; four stores share a word, or each its own.
            const int variable = shared ? 1 + d / 4 : 1 + d;
            const int shift = shared ? 3 * (d % 4) : static_cast<int>(random() % 12);
            const uint16_t keep = static_cast<uint16_t>(~(0x7u << shift));
            c.op(38).i32(variable).w(shift).w(static_cast<int16_t>(keep));
        }
        std::vector<uint16_t> record(RecordLength);
        for (uint16_t& column : record) {
            const unsigned shape = random() % 8;
            column = shape == 0   ? 0
                     : shape <= 4 ? punch(2 + static_cast<int>(random() % 10))
                     : shape == 5 ? static_cast<uint16_t>(punch(static_cast<int>(random() % 12)) |
                                                          punch(static_cast<int>(random() % 12)))
                     : shape == 6 ? punch(static_cast<int>(random() % 2))
                                  : static_cast<uint16_t>(random());
        }
        if (random() % 3 == 0) {
            // Every column of the row one digit punch or none.
            for (int d = 0; d < defines; ++d)
                record[static_cast<size_t>(first - 1 + d)] =
                    random() % 4 == 0 ? 0 : punch(2 + static_cast<int>(random() % 10));
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << " defines " << defines
                                          << " first " << first << " odd rows " << oddRows);
        std::vector<TestVariable> variables;
        static const char* const names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
                                            "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T"};
        for (int v = 0; v < 20; ++v)
            variables.push_back({names[v], 1, v + 1, 3, 0, 16});
        DefinesLeft runs[3];
        int32_t columnLeft[3];
        for (int way = 0; way < 3; ++way) {
            TheGlobal->Rcp.binaryData = true;
            Code whole = c;
            whole.op(110);
            Stage(StageData, 20, whole, variables, RecordLength);
            ASSERT_EQ(x->rawForm, RawPunch);
            // 0: with the blocks; 1: with none; 2: the instructions one by one.
            bool blocked = false;
            for (int32_t p = 1; p <= x->codeWords; ++p) {
                if (x->codeMarks[p] != MarkFusedPunchCodes)
                    continue;
                FusedPunchCodes& f = x->punchCodes[x->punchCodeIndex[p]];
                blocked |= f.digitBlock != 0;
                if (way == 1)
                    f.digitBlock = 0;
                if (way == 2)
                    x->codeMarks[p] = static_cast<uint8_t>(x->code[p]);
            }
            // A row testing digit rows alone has its block.
            if (way == 0 && oddRows == 0) {
                EXPECT_TRUE(blocked);
            }
            blocksSeen += way == 0 && blocked ? 1 : 0;
            runs[way] = RunPunchDefines(record, 3, 20, columnLeft[way]);
            TearDown();
            SetUp();
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_TRUE(runs[0] == runs[2]);
        EXPECT_EQ(runs[0].stored, runs[2].stored);
        EXPECT_EQ(runs[0].rows, runs[2].rows);
        EXPECT_EQ(columnLeft[0], columnLeft[1]);
        EXPECT_EQ(columnLeft[0], columnLeft[2]);
    }
    EXPECT_GT(blocksSeen, 250);
}

// A condition and the branch that ends it (as IF, ELSE and FILTER compile)
// run as one step: over random conditions of codes, ranges, bounds, masks,
// bits, fields and punches, joined by AND, OR, EOR and equivalence, with
// NOT, parentheses and a negation of the whole, and comparisons of two
// values, on random records, the step leaves what the instructions one by
// one leave: the branch taken, acc and acc2, the truth, both stacks, the
// current column and the program counter.
// Stacks not in their reset state run one by one (a truth left by an
// earlier test faults the branch; a pending operator takes the condition's
// truth), and shapes the stacks cannot run are not run as one.
TEST_F(InstructionTest, AConditionAndItsBranchRunAsOneLeaveWhatTheirInstructionsLeave) {
    struct Left {
        int64_t acc;
        int truth, truthDepth, operatorDepth, valueDepth;
        std::vector<int> truths, operators;
        int32_t column, pc;
        int16_t marker;
        bool faulted;
        int32_t errors;
        int64_t acc2;
        bool operator==(const Left&) const = default;
    };
    std::mt19937 random(20261216);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // A test of acc after a load: =k, >k, <k, a packed, short or long range.
    auto valueTest = [&](Code& c, int64_t around) {
        const int k = static_cast<int>(around) + pick(3) - 1;
        switch (pick(6)) {
        case 0:
            c.op(6).w(k);
            break;
        case 1:
            c.op(7).w(k);
            break;
        case 2:
            c.op(8).w(k);
            break;
        case 3: {
            const int lo = pick(8), hi = lo + pick(8) - 1;
            c.op(16).w((lo << 8) | (hi & 255));
            break;
        }
        case 4:
            c.op(17).w(k - pick(3)).w(k + pick(3));
            break;
        default:
            c.op(18).i64(int64_t{k} - pick(3) - (int64_t{1} << 40)).i64(int64_t{k} + pick(3));
            break;
        }
    };
    // One test: a load and a value test, a comparison of two values, or a
    // test of its own.
    auto term = [&](Code& c) {
        switch (pick(10)) {
        case 0:
            c.op(31).i32(1 + pick(4)).w(12 + pick(3)).w(14);
            valueTest(c, pick(4));
            break;
        case 1:
            c.op(82).i32(5).w(4);
            valueTest(c, pick(4));
            break;
        case 2:
            c.op(82).i32(5).w(8);
            valueTest(c, pick(4));
            break;
        case 3:
            c.op(90).i32(1 + pick(6)).i32(1 + pick(2));
            valueTest(c, pick(12));
            break;
        case 4:
            c.op(100).i32(1 + pick(8));
            valueTest(c, pick(16));
            break;
        case 5:
            c.op(5).i32(1 + pick(4)).w(static_cast<int16_t>(1u << pick(16)));
            break;
        case 6:
            c.op(15).i32(1 + pick(4)).w(pick(16)).w(pick(12));
            break;
        case 7:
            if (pick(2) == 0)
                c.op(78).i32(1 + pick(8)).w(static_cast<int16_t>(0x8000u >> pick(12)));
            else
                c.op(73).w(static_cast<int16_t>(0x8000u >> pick(12)));
            break;
        case 8:
            c.op(pick(2) == 0 ? 33 : 34);
            break;
        default:
            // $a.EQ.3, $a.GT.$b and the like: the left value kept in acc2.
            c.op(31).i32(1 + pick(4)).w(12 + pick(3)).w(14).op(87);
            if (pick(3) == 0)
                c.op(31).i32(1 + pick(4)).w(12 + pick(3)).w(14);
            else if (pick(2) == 0)
                c.op(83).w(pick(4));
            else
                c.op(91).i64(pick(4) - (pick(4) == 0 ? int64_t{1} << 40 : 0));
            c.op(9 + pick(3));
            break;
        }
    };
    enum Shape { Plain, WholeNegated, LeftTruth, LeftOperator, StrayOperator, StrayNot, Shapes };
    int fused = 0, taken = 0, notTaken = 0;
    for (int round = 0; round < 1500; ++round) {
        const Shape shape = pick(2) == 0 ? Plain : static_cast<Shape>(pick(Shapes));
        Code c;
        if (shape == LeftTruth)
            c.op(33);
        if (shape == LeftOperator)
            c.op(24);
        const int32_t first = c.here();
        if (shape == StrayOperator)
            c.op(25); // an operator with no truth before it: the push faults
        const int terms = 1 + pick(4);
        int open = 0;
        for (int t = 0; t < terms; ++t) {
            if (t > 0)
                c.op(24 + pick(4));
            if (pick(4) == 0)
                c.op(23);
            if (pick(4) == 0 && t < terms - 1) {
                c.op(22);
                ++open;
            }
            term(c);
            if (open > 0 && pick(2) == 0) {
                c.op(28);
                --open;
            }
        }
        for (; open > 0; --open)
            c.op(28);
        if (shape == WholeNegated)
            c.op(29);
        if (shape == StrayNot)
            c.op(23); // a NOT left pending at the branch, which the branch drops
        c.op(56).w(7);
        c.op(53).i32(7).w(0).w(0).w(1); // the way a true condition goes
        c.op(0);
        const bool fusable = shape != StrayOperator;
        // Mostly small values, which the tests' values lie around; the
        // integers of words 5 and on then mostly too.
        std::vector<int16_t> words(6);
        for (int16_t& w : words)
            w = static_cast<int16_t>(pick(4) == 0 ? random() : pick(4));
        if (pick(2) == 0)
            words[5] = 0;
        std::vector<uint16_t> punches(8);
        for (uint16_t& p : punches)
            p = pick(3) == 0 ? 0 : static_cast<uint16_t>(random());
        const int32_t current = pick(10);
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " shape " << shape << " terms " << terms << " words "
                     << words[0] << " " << words[1] << " " << words[2] << " " << words[3] << " "
                     << words[4] << " " << words[5]);
        Left runs[2];
        for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
            TheGlobal->Rcp.binaryData = true;
            Code whole = c;
            whole.op(110);
            Stage(StageData, 8, whole, {{"A", 1, 1, 3, 0, 16}}, 8);
            ASSERT_EQ(x->rawForm, RawPunch);
            EXPECT_EQ(x->codeMarks[first] == MarkFusedBranch, fusable);
            if (oneByOne && x->codeMarks[first] == MarkFusedBranch)
                x->codeMarks[first] = static_cast<uint8_t>(x->code[first]);
            fused += oneByOne == 0 && x->codeMarks[first] == MarkFusedBranch ? 1 : 0;
            for (int w = 1; w <= 6; ++w)
                Word(w)[0] = words[static_cast<size_t>(w - 1)];
            Word(7)[0] = 0;
            std::copy(punches.begin(), punches.end(), x->rawPunch + 1);
            x->currentColumn = current;
            x->acc = 99;
            x->acc2 = -99;
            x->truth = 7;
            TheGlobal->Rcp.maxRecords = 1;
            x->pc = 1;
            RunStageFrom(x, StateGoOn);
            Left& l = runs[oneByOne];
            l = {x->acc,
                 x->truth,
                 x->truthDepth,
                 x->operatorDepth,
                 x->valueDepth,
                 {},
                 {},
                 x->currentColumn,
                 x->pc,
                 Word(7)[0],
                 Faulted(),
                 x->executionErrors,
                 x->acc2};
            for (int i = 1; i <= 4; ++i) {
                l.truths.push_back(x->truthStack[i]);
                l.operators.push_back(x->operatorStack[i]);
            }
            TearDown();
            SetUp();
        }
        (runs[0].marker != 0 ? taken : notTaken) += runs[0].faulted ? 0 : 1;
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_EQ(runs[0].marker, runs[1].marker);
        EXPECT_EQ(runs[0].acc, runs[1].acc);
        EXPECT_EQ(runs[0].truths, runs[1].truths);
        EXPECT_EQ(runs[0].operators, runs[1].operators);
        EXPECT_EQ(runs[0].pc, runs[1].pc);
    }
    // Both ways of the branch were taken by conditions run as one.
    EXPECT_GT(fused, 700);
    EXPECT_GT(taken, 150);
    EXPECT_GT(notTaken, 150);
}

// The CSV field operation the next test installs: kind 8 puts the value
// of the variable's field into acc, kind 3 into real, and a field of
// `StopField` ends the stage; every call is counted.
int64_t CsvTestValues[8];
int CsvTestCalls = 0;
constexpr int StopField = 7;
int TestCsvField(COMTXI* x, const int16_t* in) {
    ++CsvTestCalls;
    if (in[1] == StopField)
        return StateStop;
    if (in[2] == 3)
        x->real = CsvTestValues[in[1]] == MissingInteger
                      ? MissingReal
                      : static_cast<double>(CsvTestValues[in[1]]);
    else
        x->acc = CsvTestValues[in[1]];
    return StateGoOn;
}

// Whole-number variables set from their CSV fields (as `DEFINE I $I = $*`
// compiles: 199, 132, 189, 181, 84) run as one step: over values missing,
// at and past what 4 and 8 bytes hold (which the store reports), beyond a
// double's whole numbers, an operation that ends the stage, assignments
// that cannot be run so (a real field, a size the store refuses, an
// instruction in between) and stacks not as an expression starts, the
// step leaves what the instructions one by one leave, messages included.
// So does a real variable set to a real field and a constant (as `DEFINE W
// $WT = $* / 1000` compiles), run as one arithmetic step.  In half the
// rounds the fields are the texts of the values read by the built-in field
// operation, whose plain digits the step reads itself.
TEST_F(InstructionTest, CsvFieldsIntoWholeNumbersRunAsOneLeaveWhatTheirInstructionsLeave) {
    struct Snapshot {
        int64_t acc;
        double real, valueTop;
        int truthDepth, operatorDepth, operatorTop, valueDepth;
        std::vector<int16_t> stored;
        bool faulted;
        int32_t errors, calls;
        std::vector<std::string> log;
        bool operator==(const Snapshot&) const = default;
    };
    enum Kind { Four, Eight, RealField, OddSize, AfterGap, Stops, Expression, Kinds };
    const int64_t values[] = {0,
                              7,
                              -5,
                              1000000000,
                              1000000001,
                              -1000000000,
                              -1000000001,
                              (1LL << 53) + 1,
                              (1LL << 52) + 1,
                              -(1LL << 52) - 1,
                              1000000000000000000LL,
                              -1000000000000000000LL,
                              INT64_MAX,
                              INT64_MIN + 1,
                              MissingInteger};
    const int prefixes[] = {0, 182, 33, 135, 45};
    std::mt19937 random(20261219);
    int fusedSeen = 0;
    for (int round = 0; round < 600; ++round) {
        const int count = 1 + static_cast<int>(random() % 6);
        const int prefix = prefixes[random() % 5];
        Code c;
        if (prefix == 135)
            c.op(135).d(2.5).op(189); // a value pushed: not as an expression starts
        else if (prefix != 0)
            c.op(prefix);
        std::string kinds;
        int fusable = 0, expressions = 0;
        for (int a = 0; a < count; ++a) {
            const Kind kind = random() % 3 == 0 ? Four : static_cast<Kind>(random() % Kinds);
            kinds += static_cast<char>('0' + kind);
            if (kind == AfterGap)
                c.op(0);
            const int field = kind == Stops
                                  ? StopField
                                  : 1 + static_cast<int>(random() % (kind == Expression ? 7 : 6));
            const int size = kind == OddSize ? 2 : kind == Eight ? 8 : 4;
            // Targets: 4 bytes at words 2 to 7, 8 bytes at 8 to 11.
            const int target = size == 8 ? 8 : 2 + 2 * static_cast<int>(random() % 3);
            if (kind == Expression) {
                const int constants[] = {1000, 0, -3};
                c.op(199).w(field).w(3).op(189).op(184 + static_cast<int>(random() % 4));
                c.op(137).w(constants[random() % 3]).op(189).op(181).op(134).i32(8);
                ++expressions;
                continue;
            }
            c.op(199).w(field).w(kind == RealField ? 3 : 8);
            c.op(132).op(189).op(181).op(84).i32(target).w(size);
            fusable += kind == RealField || kind == OddSize ? 0 : 1;
        }
        for (int64_t& v : CsvTestValues)
            v = values[random() % (sizeof values / sizeof values[0])];
        const bool builtIn = round % 2 == 1;
        SCOPED_TRACE(::testing::Message() << "round " << round << " prefix " << prefix << " kinds "
                                          << kinds << (builtIn ? " built-in fields" : ""));
        Snapshot runs[2];
        for (int way = 0; way < 2; ++way) {
            Code whole = c;
            whole.op(110);
            Stage(StageData, 12, whole,
                  {{"I", 4, 2, 0, 0, 32},
                   {"J", 4, 4, 0, 0, 32},
                   {"K", 4, 6, 0, 0, 32},
                   {"L", 4, 8, 0, 0, 64},
                   {"M", 1, 1, 3, 0, 16},
                   {"N", 1, 1, 3, 4, 16},
                   {"O", 1, 1, 3, 8, 16}},
                  8);
            ExecOperations ops = TheExecOperations();
            if (builtIn) {
                // Field v - 1 holds variable v's value as text: plain digits,
                // a sign, U for the missing value.
                std::vector<std::wstring> fields;
                std::vector<int> columns = {-1};
                for (int v = 1; v < 8; ++v) {
                    const int64_t value = CsvTestValues[v];
                    fields.push_back(value == MissingInteger ? L"U" : std::to_wstring(value));
                    columns.push_back(v - 1);
                }
                SetCsvLine(x, fields, columns);
                ops.AssignCsvField = BuiltInExecOperations().AssignCsvField;
            } else {
                ops.AssignCsvField = TestCsvField;
            }
            SetExecOperations(ops);
            int marked = 0, arithmetic = 0;
            for (int32_t p = 1; p <= x->codeWords; ++p) {
                const uint8_t mark = x->codeMarks[p];
                marked += mark == MarkFusedCsvIntegers ? 1 : 0;
                arithmetic += mark == MarkFusedArithmetic ? 1 : 0;
                if (way == 1 && (mark == MarkFusedCsvIntegers || mark == MarkFusedArithmetic))
                    x->codeMarks[p] = static_cast<uint8_t>(x->code[p]);
            }
            ASSERT_EQ(marked, fusable);
            ASSERT_EQ(arithmetic, expressions);
            fusedSeen += marked;
            for (int w = 2; w <= 11; ++w)
                Word(w)[0] = static_cast<int16_t>(0x1234 + w);
            CsvTestCalls = 0;
            x->real = 4.25;
            RunCodeTests(RawBytes, "", 0);
            std::vector<int16_t> stored;
            for (int w = 1; w <= 11; ++w)
                stored.push_back(Word(w)[0]);
            runs[way] = {x->acc,
                         x->real,
                         x->valueStack[1],
                         x->truthDepth,
                         x->operatorDepth,
                         x->operatorStack[1],
                         x->valueDepth,
                         stored,
                         Faulted(),
                         x->executionErrors,
                         builtIn ? 0 : CsvTestCalls,
                         Log()};
            FreeRawInput(x);
            TearDown();
            SetUp();
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_EQ(runs[0].stored, runs[1].stored);
        EXPECT_EQ(runs[0].errors, runs[1].errors);
    }
    EXPECT_GT(fusedSeen, 600);
}
} // namespace

namespace {
// The usual table increment: weight from R (or what `weight` puts into
// the real register), column code from word 5, row code from word 6
// (single-coded, four codes each), into a 5 x 5 table.  A source of -1
// stands for the shape of a weighted table: the row code first, in the list
// that 30 started, then 45 and the column code.
Code UsualIncrement(int kind, int flags, int anr, int source, int weightOp = 194,
                    const Code& weight = Code().op(133).i32(10)) {
    Code c;
    c.op(30);
    c.words.insert(c.words.end(), weight.words.begin(), weight.words.end());
    c.op(weightOp);
    if (source < 0) {
        c.op(41).i32(6).w(0).w(0).w(4).op(45).op(41).i32(5).w(0).w(0).w(4);
    } else {
        c.op(45).op(41).i32(5).w(0).w(0).w(4);
        if (source != 0)
            c.op(37).w(source);
        else
            c.op(36);
        c.op(41).i32(6).w(0).w(0).w(4);
    }
    c.op(19).i32(1).w(5).w(5).w(kind).w(0).w(anr).w(flags).op(110);
    return c;
}

TEST_F(InstructionTest, AnIncrementRunAsOneStepLeavesWhatItsInstructionsLeave) {
    const struct {
        int kind, flags, anr, source;
        int column, row;
        double weight;
        int weightOp = 194;
    } cases[] = {
        {3, 3, 0, 0, 2, 3, 1.5}, {3, 0, 0, 0, 2, 3, 2.0},  {1, 3, 0, 1, 4, 1, 0.5},
        {3, 3, 0, 0, 0, 3, 1.0}, {3, 1, 0, 0, 2, 0, 1.0},  {3, 3, -2, 0, 1, 4, 1.0},
        {4, 3, 0, 0, 2, 2, 1.0}, {3, 3, 0, 0, 7, 2, 1.0},  {3, 3, 0, 0, 2, 2, MissingReal},
        {5, 3, 0, 0, 1, 1, 3.0}, {3, 11, 0, 0, 1, 1, 1.0},
        // Weighted tables: the weight as weight 2, the row code first.
        {5, 3, 0, -1, 2, 3, 1.5, 195}, {5, 3, 0, -1, 0, 4, 0.25, 195},
        {5, 3, 0, -1, 3, 0, MissingReal, 195}, {4, 3, 0, -1, 1, 9, 2.0, 195},
        {3, 3, 0, 0, 2, 3, 1.5, 195},  {1, 3, 0, -1, 2, 3, 1.5, 195},
        {5, 0, -1, -1, 2, 4, 2.0, 195}, {2, 2, 0, -1, 0, 1, 3.0, 194},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << k.kind << " flags " << k.flags << " column "
                                          << k.column << " row " << k.row << " weight op "
                                          << k.weightOp << " source " << k.source);
        Snapshot runs[2];
        for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
            Stage(StageManip, 16, UsualIncrement(k.kind, k.flags, k.anr, k.source, k.weightOp),
                  {{"C", 1, 5, 4, 0, 16}, {"W", 1, 6, 4, 0, 16}, {"R", 3, 10, 0, 0, 64}}, 0, 4);
            EXPECT_EQ(x->fusedCount, 1);
            if (oneByOne)
                x->codeMarks[1] = 30;
            Word(5)[0] = static_cast<int16_t>(k.column);
            Word(6)[0] = static_cast<int16_t>(k.row);
            RealToWords(k.weight, Word(10));
            Run();
            runs[oneByOne] = Left(k.kind, 5, 5);
            TearDown();
            SetUp();
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_EQ(runs[0].cells, runs[1].cells);
        EXPECT_EQ(runs[0].rows, runs[1].rows);
        EXPECT_EQ(runs[0].codeNumber, runs[1].codeNumber);
    }
}

// A weight from a whole-number variable (159, of four or eight bytes) or a
// constant (135) runs as one step as a real weight does: the real register
// takes the variable's value (a missing one as the missing real, eight
// bytes rounded to the nearest double) or the constant, and each plane's
// add is narrowed to float cells as the cell's own increment narrows it.
TEST_F(InstructionTest, AnIncrementWeightedByAWholeNumberOrAConstantLeavesWhatItsInstructionsLeave) {
    enum From { Four, Eight, Constant };
    const struct {
        From from;
        int64_t whole;
        double constant;
    } weights[] = {
        {Four, 3, 0},
        {Four, 0, 0},
        {Four, -7, 0},
        {Four, MissingInteger32, 0},
        {Four, INT32_MAX, 0},
        {Four, INT32_MIN + 1, 0},
        {Eight, (int64_t{1} << 53) + 1, 0}, // no double holds it
        {Eight, -(int64_t{1} << 40) - 3, 0},
        {Eight, MissingInteger, 0},
        {Eight, 16777217, 0}, // no float holds it
        {Eight, 0, 0},
        {Constant, 0, 1.5},
        {Constant, 0, 2.0},
        {Constant, 0, -0.5},
        {Constant, 0, 0.0},
        {Constant, 0, 1e300},
        {Constant, 0, MissingReal},
    };
    // Every cell kind, the weight as weight 2 and as weight 1, both shapes.
    const struct {
        int kind, source, weightOp;
    } shapes[] = {{5, -1, 195}, {1, -1, 195}, {2, 0, 194}, {3, 0, 195}, {4, -1, 195}, {5, 0, 194}};
    for (const auto& wt : weights) {
        for (const auto& sh : shapes) {
            SCOPED_TRACE(::testing::Message() << "from " << wt.from << " whole " << wt.whole
                                              << " constant " << wt.constant << " kind " << sh.kind
                                              << " weight op " << sh.weightOp);
            Code weight;
            if (wt.from == Four)
                weight.op(159).i32(14).w(4);
            else if (wt.from == Eight)
                weight.op(159).i32(16).w(8);
            else
                weight.op(135).d(wt.constant);
            Snapshot runs[2];
            for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
                Stage(StageManip, 20, UsualIncrement(sh.kind, 3, 0, sh.source, sh.weightOp, weight),
                      {{"C", 1, 5, 4, 0, 16},
                       {"W", 1, 6, 4, 0, 16},
                       {"I", 4, 14, 0, 0, 32},
                       {"L", 8, 16, 0, 0, 64}},
                      0, 4);
                ASSERT_EQ(x->fusedCount, 1);
                if (oneByOne)
                    x->codeMarks[1] = 30;
                Word(5)[0] = 2;
                Word(6)[0] = 3;
                const int32_t four = static_cast<int32_t>(wt.whole);
                std::memcpy(Word(14), &four, sizeof four);
                std::memcpy(Word(16), &wt.whole, sizeof wt.whole);
                Run();
                runs[oneByOne] = Left(sh.kind, 5, 5);
                TearDown();
                SetUp();
            }
            EXPECT_TRUE(runs[0] == runs[1]);
            EXPECT_EQ(runs[0].cells, runs[1].cells);
            EXPECT_EQ(runs[0].real, runs[1].real);
            EXPECT_EQ(runs[0].weight1, runs[1].weight1);
            EXPECT_EQ(runs[0].weight2, runs[1].weight2);
        }
    }
}

// A table with significance tests has pair columns after its own, which
// take the pairs of a record's column codes (57).  A single-coded column
// axis lists at most one code and so makes no pair: its increment runs as
// one step over the wider table.  A multi-coded one lists several, and its
// pairs must be raised as the instructions raise them.  Both against the
// instructions one by one, over records of none, one and several codes.
TEST_F(InstructionTest, AnIncrementWithPairColumnsLeavesWhatItsInstructionsLeave) {
    constexpr int Codes = 4, Wide = Codes + 1 + Codes * (Codes - 1) / 2;
    auto Increment = [](bool multi, int kind) {
        Code c;
        c.op(30).op(133).i32(10).op(195);
        c.op(41).i32(6).w(0).w(0).w(Codes).op(45);
        if (multi)
            c.op(1).i32(7).w(0).w(Codes);
        else
            c.op(41).i32(5).w(0).w(0).w(Codes);
        c.op(57).w(Codes + 1).w(Codes);
        c.op(19).i32(1).w(Wide).w(Codes + 1).w(kind).w(0).w(0).w(3).op(110);
        return c;
    };
    const struct {
        bool multi;
        int kind, column, bits, row;
        double weight;
    } cases[] = {
        {false, 5, 2, 0, 3, 1.5},      {false, 5, 0, 0, 1, 2.0},   {false, 1, 4, 0, 4, 0.5},
        {false, 3, 3, 0, 2, MissingReal}, {true, 5, 0, 0xD000, 3, 1.5}, {true, 5, 0, 0x8000, 2, 2.0},
        {true, 1, 0, 0xF000, 1, 0.25}, {true, 3, 0, 0x0000, 4, 1.0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "multi " << k.multi << " kind " << k.kind << " column "
                                          << k.column << " bits " << k.bits << " row " << k.row);
        Snapshot runs[2];
        for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
            Stage(StageManip, 16, Increment(k.multi, k.kind),
                  {{"C", 1, 5, Codes, 0, 16},
                   {"W", 1, 6, Codes, 0, 16},
                   {"M", 2, 7, Codes, 0, 16},
                   {"R", 3, 10, 0, 0, 64}},
                  0, 8);
            EXPECT_EQ(x->fusedCount, k.multi ? 0 : 1);
            if (oneByOne)
                x->codeMarks[1] = 30;
            Word(5)[0] = static_cast<int16_t>(k.column);
            Word(6)[0] = static_cast<int16_t>(k.row);
            Word(7)[0] = static_cast<int16_t>(k.bits);
            RealToWords(k.weight, Word(10));
            Run();
            runs[oneByOne] = Left(k.kind, Codes + 1, Wide);
            TearDown();
            SetUp();
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_EQ(runs[0].cells, runs[1].cells);
        EXPECT_EQ(runs[0].columns, runs[1].columns);
        if (k.multi && k.bits == 0xD000 && k.weight == 1.5) {
            // Codes 1, 2 and 4 and the total, and the pairs (1,2), (1,4)
            // and (2,4), in the total row and row 3 of each plane.
            EXPECT_EQ(std::count_if(runs[1].cells.begin(), runs[1].cells.end(),
                                    [](double v) { return v != 0; }),
                      3 * 2 * (4 + 3));
        }
    }
}

// Random records through many tables, large and small, of every cell kind
// and both increment shapes, with the real page store over a file: the
// cells written straight into resident pages must leave the same file, and
// reach it in the same order, as the cells added one by one through TXDIS.
// The large tables run over page ends and need more pages than the store
// has slots, so pages are evicted and written back while the stage runs.
// The increments follow one another, so they run as one step per record;
// the same increments run one at a time, and a jump past the first of them
// (where a run of its own starts), must come out the same, as must runs
// weighted by whole numbers and constants.
TEST_F(InstructionTest, DirectCellsLeaveTheSameTablesFileAsCellsOneByOne) {
    struct Table {
        int kind, flags, anc, anr, codes;
        bool rowsFirst;
        int weightOp;
        int32_t position;
    };
    std::vector<Table> tables;
    int32_t position = 1;
    std::mt19937 random(20261215);
    for (int t = 0; t < 90; ++t) {
        Table table = {};
        const bool large = t % 2 == 0;
        table.codes = large ? 49 : 4;
        table.kind = 1 + t % 5;
        table.flags = t % 7 == 3 ? static_cast<int>(random() % 4) : 3;
        table.anc = t % 11 == 5 ? -1 : 0;
        table.anr = t % 13 == 6 ? 1 : 0;
        table.rowsFirst = t % 3 != 0;
        table.weightOp = t % 4 == 0 ? 194 : 195;
        table.position = position;
        const int planes = table.kind == 5 ? 3 : (table.kind == 2 || table.kind == 4) ? 2 : 1;
        const int cellBytes = table.kind <= 2 ? 4 : 8;
        position += (table.codes + 1) * (table.codes + 1) * planes * cellBytes + 2 * (t % 3);
        tables.push_back(table);
    }
    // Small tables over page ends with their cells on whole doubles, as the
    // compiler places tables: some of their cells lie in the next page.
    const size_t firstOverEnd = tables.size();
    for (int e = 0; e < 6; ++e) {
        Table table = {};
        table.codes = 4;
        table.kind = 5 - e % 3;
        table.flags = 3;
        table.rowsFirst = e % 2 == 0;
        table.weightOp = 195;
        const int32_t nextPage = ((position - 1) / ItfPageBytes + 1) * ItfPageBytes + 1;
        table.position = nextPage - 8 * (1 + 9 * e);
        if (table.position < position)
            table.position += ItfPageBytes;
        const int planes = table.kind == 5 ? 3 : table.kind == 4 ? 2 : 1;
        position = table.position + 25 * planes * 8;
        tables.push_back(table);
    }
    const int blocks = position / 512 + 2;
    // The store is opened for a small table area, so that it has fewer
    // slots than the tables have pages, and then for the whole area, so
    // that pages once loaded stay.
    ASSERT_GT(blocks / 8, PageStoreSlots(100));
    // The increments: as above; with one weight register for all (the
    // weight read once per record); with the weight left out of every
    // third; entered by a jump to the fifth increment, which ends the run
    // before it and starts one of its own; and two increments
    // of each table over a page end, one weight for all, so that a code
    // outside the table follows cells raised in the next page; one
    // whole-number weight of four bytes for all, one constant for all, one
    // constant for the first tables and another for the rest, and weights
    // of every kind in turn (real, whole numbers of four and eight bytes, a
    // constant); and weights in blocks of ten tables (real, none, whole
    // number, constant, ...) with single tables of a real weight and none in
    // turn in one block, so that runs end where the weight changes.
    enum Shape {
        Mixed,
        OneWeight,
        SomeUnweighted,
        JumpIn,
        OverPageEnds,
        OneWholeNumber,
        OneConstant,
        TwoConstants,
        EveryKind,
        Blocks
    };
    // The weight of table t in Blocks: 0 real, 1 none, 2 whole number, 3 a
    // constant; tables 50-59 take a real weight and none in turn.
    auto BlockWeight = [](size_t t) { return t / 10 == 5 ? t % 2 : (t / 10) % 4; };
    auto Weight = [&](Code& c, Shape shape, size_t t) {
        const size_t from = shape == OneWholeNumber                          ? 1
                            : shape == OneConstant || shape == TwoConstants ? 3
                            : shape == EveryKind                            ? t % 4
                            : shape == Blocks && BlockWeight(t) == 2        ? 1
                            : shape == Blocks                               ? BlockWeight(t)
                                                                            : 0;
        if (from == 0)
            c.op(133).i32(4);
        else if (from == 1)
            c.op(159).i32(8).w(4);
        else if (from == 2)
            c.op(159).i32(10).w(8);
        else
            c.op(135).d(shape == EveryKind ? 0.75 : shape == TwoConstants && t >= 40 ? 2.5 : 1.5);
    };
    auto Increments = [&](Shape shape) {
        Code c;
        if (shape == JumpIn)
            c.op(55).i32(0);
        std::vector<size_t> order;
        for (size_t t = 0; t < tables.size(); ++t) {
            if (shape != OverPageEnds && t < firstOverEnd)
                order.push_back(t);
            else if (shape == OverPageEnds && t >= firstOverEnd)
                order.insert(order.end(), {t, t});
        }
        for (size_t i = 0; i < order.size(); ++i) {
            const size_t t = order[i] + (shape == OverPageEnds ? i % 2 : 0) * 7;
            const Table& table = tables[order[i]];
            if (shape == JumpIn && t == 4)
                c.words[1] = static_cast<int16_t>(c.words.size() + 1);
            const int rowVar = 1 + static_cast<int>(t % 3),
                      columnVar = 1 + static_cast<int>(t + 1) % 3;
            // Small tables take the low three bits of a variable: codes 1-4
            // inside, 5-7 outside.
            const int shift = table.codes == 4 ? 13 : 0;
            // The second increment of a table over a page end takes column
            // codes 5-7 too, which lie outside the table.
            const int columnCodes = shape == OverPageEnds && i % 2 == 1 ? 7 : table.codes;
            c.op(30);
            if ((shape != SomeUnweighted || t % 3 != 1) &&
                (shape != Blocks || BlockWeight(t) != 1)) {
                Weight(c, shape, t);
                c.op(shape == OneWeight || shape == OneWholeNumber || shape == OneConstant ||
                             shape == TwoConstants || shape == Blocks
                         ? 195
                         : table.weightOp);
            }
            if (table.rowsFirst) {
                c.op(41).i32(rowVar).w(shift).w(shift).w(table.codes);
                c.op(45).op(41).i32(columnVar).w(shift).w(shift).w(columnCodes);
            } else {
                c.op(45).op(41).i32(columnVar).w(shift).w(shift).w(columnCodes).op(36);
                c.op(41).i32(rowVar).w(shift).w(shift).w(table.codes);
            }
            c.op(19).i32(table.position).w(table.codes + 1).w(table.codes + 1).w(table.kind);
            c.w(table.anc).w(table.anr).w(table.flags);
        }
        c.op(110);
        return c;
    };
    const double weights[] = {1.0, 0.5, 2.25, 0.0, MissingReal, 3.0};
    const int32_t fours[] = {1, 0, -3, MissingInteger32, 7, 40000};
    const int64_t eights[] = {(int64_t{1} << 53) + 1, -5, MissingInteger, 0, 3, 1};
    std::vector<std::vector<int16_t>> records;
    for (int r = 0; r < 400; ++r) {
        std::vector<int16_t> words(13, 0);
        for (int v = 0; v < 3; ++v)
            words[static_cast<size_t>(v)] = static_cast<int16_t>(random() % 56); // some outside
        RealToWords(weights[random() % 6], words.data() + 3);
        std::memcpy(words.data() + 7, &fours[random() % 6], sizeof(int32_t));
        std::memcpy(words.data() + 9, &eights[random() % 6], sizeof(int64_t));
        records.push_back(words);
    }

    // The stage over the records, one record a pass: the code holds no
    // loop window.
    auto TablesStage = [&](const Code& c) {
        batchRecords = records;
        batchSize = 1;
        Stage(StageTables, 14, c,
              {{"A", 1, 1, 49, 0, 16},
               {"B", 1, 2, 49, 0, 16},
               {"C", 1, 3, 49, 0, 16},
               {"R", 3, 4, 0, 0, 64},
               {"I", 4, 8, 0, 0, 32},
               {"L", 8, 10, 0, 0, 64}},
              0, blocks);
        x->noLoop = true;
    };
    // The instructions one by one, cells through TXDIS; each increment as
    // one step; the runs of increments as one step.
    enum Way { OneByOne, EachAlone, AsRuns };
    std::string jumpInFile; // the jump into the increments, one by one
    for (const Shape shape : {Mixed, OneWeight, SomeUnweighted, JumpIn, OverPageEnds,
                              OneWholeNumber, OneConstant, TwoConstants, EveryKind, Blocks}) {
        const Code c = Increments(shape);
        for (const int storeBlocks : {100, blocks}) {
            SCOPED_TRACE(::testing::Message() << "shape " << shape << " store " << storeBlocks);
            TablesRun runs[3];
            for (const Way way : {OneByOne, EachAlone, AsRuns}) {
                TablesStage(c);
                ASSERT_GE(x->chainCount, 1);
                if (shape == OneWeight || shape == OverPageEnds || shape == OneWholeNumber ||
                    shape == OneConstant || shape == EveryKind) {
                    ASSERT_EQ(x->chainCount, 1);
                    EXPECT_EQ(x->chains[0].oneWeight, shape != EveryKind);
                }
                if (shape == JumpIn) {
                    // No run goes on across the increment the jump lands on.
                    for (int32_t r = 0; r < x->chainCount; ++r)
                        EXPECT_FALSE(x->chains[r].start < c.words[1] &&
                                     c.words[1] < x->chains[r].end);
                }
                if (shape == Blocks) {
                    // Tables 40-50 share a real weight; 51-59 stay one run.
                    const int32_t firsts[] = {0, 10, 20, 30, 40, 51, 60, 70, 80};
                    ASSERT_EQ(x->chainCount, 9);
                    for (int32_t r = 0; r < 9; ++r) {
                        EXPECT_EQ(x->chains[r].first, firsts[r]);
                        EXPECT_EQ(x->chains[r].oneWeight, r != 5);
                    }
                }
                for (int32_t r = 0; r < x->chainCount; ++r) {
                    const int32_t start = x->chains[r].start;
                    EXPECT_EQ(x->codeMarks[start], MarkFusedChain);
                    if (way == EachAlone)
                        x->codeMarks[start] = MarkFusedIncrement;
                }
                if (way == OneByOne)
                    SendFusedIncrementsOneByOne();
                RunOverTablesFile(blocks, storeBlocks, way == OneByOne, runs[way]);
                TearDown();
                SetUp();
            }
            EXPECT_GT(runs[OneByOne].writes.size(), size_t{0});
            for (const Way way : {EachAlone, AsRuns}) {
                SCOPED_TRACE(way);
                ExpectSameRun(runs[OneByOne], runs[way]);
            }
            EXPECT_NE(runs[OneByOne].file.find_first_not_of('\0'), std::string::npos);
            if (shape == JumpIn)
                jumpInFile = runs[OneByOne].file;
        }
    }

    // A view of the tables area that is not the page store's own (an
    // in-memory area) gets the same cells, page by page.
    TablesStage(Increments(JumpIn));
    Run();
    EXPECT_FALSE(Faulted());
    const std::vector<int16_t>& area = TestTables();
    const size_t bytes = static_cast<size_t>(position - 1);
    ASSERT_GE(jumpInFile.size(), ItfHeaderBytes + bytes);
    EXPECT_EQ(std::memcmp(area.data(), jumpInFile.data() + ItfHeaderBytes, bytes), 0);
}

// Three weighted 8 x 8 counts tables of C by D from the tables area's start,
// a run of increments that keeps its totals, for the tables of other kinds
// that follow them.
Code KeptCountsTables() {
    Code c;
    for (int k = 0; k < 3; ++k) {
        c.op(30).op(133).i32(4).op(195);
        c.op(41).i32(1).w(13).w(13).w(7).op(45).op(41).i32(2).w(13).w(13).w(7);
        c.op(19).i32(1 + k * 8 * 8 * 3 * 8).w(8).w(8).w(5).w(0).w(0).w(3);
    }
    return c;
}

// Tables of values (the value's count, the count, the sum and the sum of
// squares by a column code) raise their cells straight from a page of the
// store when the table lies in one; one over a page end goes cell by cell.
// Twelve tables of every cell kind, with and without a total column, with
// limits on the columns and refusing a missing value or not, two of them
// over a page end, after a run of counts tables that keeps its totals;
// random records with codes past a table, values and weights 0 and
// missing, the store small (misses) and large.  The tables file, its
// order of writes and the store must come out as with every cell raised
// one by one through TXDIS.
TEST_F(InstructionTest, TablesOfValuesLeaveTheSameTablesFileAsTheirCellsOneByOne) {
    struct Table {
        int kind, flags, limit;
        int32_t position;
    };
    constexpr int Width = 5; // codes 1-4 inside, 5-7 past the table
    std::vector<Table> tables;
    // The counts tables first, 8 x 8 with three planes.
    int32_t position = 1 + 3 * 8 * 8 * 3 * 8;
    const int limits[] = {0, 1, 0, -2};
    for (int t = 0; t < 12; ++t) {
        Table table = {1 + t % 5, t % 3 == 0 ? 1 : t % 3 == 1 ? 5 : 4, limits[t % 4], position};
        const int bytes = 4 * Width * (table.kind < 3 ? 4 : 8);
        if (t == 5 || t == 9) {
            // Over the next page end, on a whole cell.
            const int32_t end = ((position - 1) / ItfPageBytes + 1) * ItfPageBytes + 1;
            table.position = end - 8 * (t == 5 ? 3 : 11);
        }
        // Pages between them, so that they need more pages than a small
        // store has slots.
        position = table.position + bytes + 2 * (t % 3) + 40 * ItfPageBytes;
        tables.push_back(table);
    }
    const int blocks = position / 512 + 2;
    ASSERT_GT(blocks / 8, PageStoreSlots(100));
    Code c = KeptCountsTables();
    for (const Table& t : tables) {
        c.op(30).op(133).i32(4).op(195).op(159).i32(8).w(4).op(161);
        c.op(45).op(41).i32(t.kind % 2 == 0 ? 1 : 2).w(13).w(13).w(7);
        c.op(101).i32(t.position).w(Width).w(0).w(t.kind).w(t.limit).w(0).w(t.flags);
    }
    c.op(110);
    std::mt19937 random(20261217);
    const double weights[] = {1.0, 0.5, 2.25, 0.0, MissingReal, 3.0};
    const int32_t values[] = {0, 7, -3, 1000000, MissingInteger32, 41};
    std::vector<std::vector<int16_t>> records;
    for (int r = 0; r < 500; ++r) {
        std::vector<int16_t> words(10, 0);
        const bool calm = r / 50 % 2 == 0;
        for (int v = 0; v < 2; ++v)
            words[static_cast<size_t>(v)] =
                static_cast<int16_t>(random() % (calm ? 5 : 8)); // 0: no code
        RealToWords(weights[random() % (calm ? 3 : 6)], words.data() + 3);
        const int32_t value = values[random() % (calm ? 4 : 6)];
        std::memcpy(words.data() + 7, &value, sizeof value);
        records.push_back(words);
    }
    ExpectTablesAlikeOneByOne(records, 10, c,
                              {{"C", 1, 1, 7, 0, 16},
                               {"D", 1, 2, 7, 0, 16},
                               {"R", 3, 4, 0, 0, 64},
                               {"N", 4, 8, 0, 0, 32}},
                              blocks, [this] { ASSERT_EQ(x->chainCount, 1); });
}

// A statistics table's increment (30, the weight, the value, the table
// search 143, 42, 45, the column code, 19) runs as one step, its list's
// words and cells straight from the page store, while a run of counts
// tables keeps its totals outside the pages.  Fourteen tables over a whole
// number of four and of eight bytes and over a real, with no weight or
// either weight register, refusing a missing value or not, lists with room
// for every value and lists that fill (then refuse), every cell kind, with
// and without total rows and columns, one over several pages, lists and
// tables across page ends; random records with values 0 and -0, missing,
// repeated and new, weights 0 and missing, codes past the table, the store
// small (misses) and large.  The tables file, its order of writes, the
// store and the registers come out as with each instruction one by one.
TEST_F(InstructionTest, StatisticsTablesLeaveTheSameTablesFileAsTheirInstructionsOneByOne) {
    struct Table {
        int value;  // 0 the real, 4 or 8 the whole number's bytes
        int weight; // 0 none, 194 or 195
        int most, kind, flags, anv;
        int32_t list; // the list's first word
    };
    constexpr int Width = 5; // column codes 1-4 inside, 5-7 past the table
    std::vector<Table> tables;
    // The counts tables first, 8 x 8 with three planes.
    int32_t word = 1 + 3 * 8 * 8 * 3 * 4;
    const int mosts[] = {40, 3, 12, 300, 7};
    for (int t = 0; t < 14; ++t) {
        Table table = {t % 3 == 0 ? 0 : t % 3 == 1 ? 4 : 8, t % 4 == 0 ? 0 : t % 4 == 1 ? 195 : 194,
                       mosts[t % 5], 1 + t % 5, t % 4, t % 7 == 3 ? 1 : 0, word};
        if (t == 4 || t == 9) {
            // The list across the next page end.
            const int32_t end = ((word - 1) / ItfPageWords + 1) * ItfPageWords + 1;
            table.list = end - 4 * (table.most / 2) - 2;
        } else if (t == 6 || t == 11) {
            // The cells across the next page end.
            const int32_t end = ((word - 1) / ItfPageWords + 1) * ItfPageWords + 1;
            table.list = end - 4 * (table.most + 1) - 6;
        }
        const int32_t cells =
            (table.most + 1) * Width * (table.kind == 5 ? 3 : table.kind % 2 == 0 ? 2 : 1) *
            (table.kind <= 2 ? 2 : 4);
        // Pages between them, so that they need more pages than a small
        // store has slots.
        word = table.list + 4 * (table.most + 1) + cells + (t % 3) + 20 * ItfPageWords;
        tables.push_back(table);
    }
    const int blocks = word / 256 + 2;
    ASSERT_GT(blocks / 8, PageStoreSlots(100));
    Code c = KeptCountsTables();
    for (const Table& t : tables) {
        c.op(30);
        if (t.weight != 0)
            c.op(133).i32(4).op(t.weight);
        if (t.value == 0)
            c.op(133).i32(12);
        else
            c.op(82).i32(t.value == 4 ? 8 : 16).w(t.value);
        c.op(143).i32(2 * t.list - 1).w(t.value == 0 ? 13 : 14).w(t.most).w(0).w(t.anv);
        c.op(42).op(45).op(41).i32(2).w(13).w(13).w(7);
        c.op(19).i32(2 * (t.list + 4 * (t.most + 1)) - 1).w(Width).w(t.most + 1).w(t.kind);
        c.w(0).w(0).w(t.flags);
    }
    c.op(110);
    std::mt19937 random(20261217);
    const double weights[] = {1.0, 0.5, 2.25, 0.0, MissingReal, 3.0};
    const double reals[] = {0.0, -0.0, 1.5, -7.25, 1e300, MissingReal};
    std::vector<std::vector<int16_t>> records;
    for (int r = 0; r < 600; ++r) {
        std::vector<int16_t> words(20, 0);
        const bool calm = r / 50 % 2 == 0;
        words[0] = static_cast<int16_t>(random() % (calm ? 5 : 8)); // 0: no code
        words[1] = static_cast<int16_t>(random() % (calm ? 5 : 8));
        RealToWords(weights[random() % (calm ? 3 : 6)], words.data() + 3);
        // Few values in calm stretches, many in rough ones.
        const int spread = calm ? 6 : 400;
        const int32_t whole = random() % 10 == 0 ? MissingInteger32
                                                 : static_cast<int32_t>(random() % spread) - 2;
        std::memcpy(words.data() + 7, &whole, sizeof whole);
        const int64_t wide = random() % 10 == 0 ? MissingInteger
                                                : int64_t{whole} * 1000000007LL;
        std::memcpy(words.data() + 15, &wide, sizeof wide);
        const double real = random() % 3 == 0 ? reals[random() % 6] : whole / 4.0;
        RealToWords(real, words.data() + 11);
        records.push_back(words);
    }
    ExpectTablesAlikeOneByOne(records, 20, c,
                              {{"C", 1, 1, 7, 0, 16},
                               {"D", 1, 2, 7, 0, 16},
                               {"W", 3, 4, 0, 0, 64},
                               {"N", 4, 8, 0, 0, 32},
                               {"R", 3, 12, 0, 0, 64},
                               {"L", 8, 16, 0, 0, 64}},
                              blocks, [this] {
                                  ASSERT_EQ(x->chainCount, 1);
                                  ASSERT_EQ(x->statisticsCount, 14);
                                  ExecOperations ops = TheExecOperations();
                                  ops.SearchTable = BuiltInExecOperations().SearchTable;
                                  SetExecOperations(ops);
                              });
}

// Tables of a run of increments over the same variables have the same
// grand, column and row totals, so the run keeps each once while every
// record reaches every member inside its table, and keeps the members' own
// cells beside them.  Over two runs of 5 x 5 and 8 x 8 weighted tables
// (some over page ends), random records with codes outside the small
// tables, weights 0 and missing, totals that start equal or not, own cells
// that start 0 or not (some a negative zero), and a large table whose
// increment after the runs reads and moves pages (with a small store:
// misses), the tables file, the store and the registers must come out as
// when each member raises its own totals, and as when every cell is raised
// one by one.  The same for runs of tables of one size (each record's cells
// then found from offsets worked out once per code), of one and two planes,
// of tables with the pair columns of significance tests (a single-coded
// column axis makes no pair, so the increments keep their usual shape and
// run as one), and of such tables twice as wide as high: with three planes
// each is larger than a page, and page ends cut planes of every member at
// one place or another; their column codes reach their last own column,
// the last a run keeps beside the totals.  Tables three times as wide have
// planes larger than a page, each cut by page ends more than once; and a
// table larger than a page alone (as in a loop window of its own) is a run
// of its own.
TEST_F(InstructionTest, TotalsKeptOnceForARunLeaveTheSameTablesFileAsEachTableRaisingItsOwn) {
    struct Shape {
        int kind; // 5: three planes, 4: two, 3: one; float cells: 2 two planes, 1 one
        bool mixedSizes;
        bool weighted;
        bool pairColumns = false; // the tables have pair columns for significance tests
        int widen = 1;            // own columns this many times the rows
        bool lone = false;        // the second run one table
    };
    for (const Shape shape :
         {Shape{5, true, true}, Shape{5, false, true}, Shape{4, false, true}, Shape{3, true, true},
          Shape{2, false, false}, Shape{1, true, false}, Shape{2, true, true},
          Shape{1, false, true}, Shape{5, false, true, true}, Shape{3, false, true, true},
          Shape{1, false, false, true}, Shape{5, false, true, true, 2},
          Shape{4, false, true, true, 2}, Shape{5, false, true, true, 3},
          Shape{1, false, false, true, 3}, Shape{5, false, true, true, 2, true},
          Shape{5, false, true, true, 3, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << "kind " << shape.kind << " mixed " << shape.mixedSizes << " weighted "
                     << shape.weighted << " pairs " << shape.pairColumns << " widen " << shape.widen
                     << " lone " << shape.lone);
        KeptTotalsAgainstOwnTotals(shape.kind, shape.mixedSizes, shape.weighted, shape.pairColumns,
                                   shape.widen, shape.lone);
        if (HasFatalFailure())
            return;
    }
}

// A run that keeps its totals reads all its codes of a record side by side
// when it has at most 16 sources, each a field of 1 to 15 bits of a word
// (several fields to a word, as answers packed by the compiler); others
// read them one by one.  For runs of 7, 9, 10 and 16 sources (one lane
// group part full, two groups, both full), fields of 2 to 4 bits at every
// place in their words, fields in one to four words (each word spread over
// the lanes) and in six (each lane's word read by itself), 17 sources and
// a source of a whole word (read one by one), one, two and three planes
// and float cells of one and two planes, random records with codes past a
// field's highest and past the tables (then the record goes the members'
// way), weights 0 and missing, the tables file, the store and the
// registers must come out, with the kept cells raised the wide way (where
// the processor has it) and the narrow way, as when each member raises its
// own totals and as when every cell is raised one by one.  The run's last member has its
// last plane cut by a page end, and the last record's codes fall on one
// side of it or the other, so the page used last that a kept record leaves
// is the one its codes choose.
TEST_F(InstructionTest, CodesOfAKeptRunReadSideBySideAsEachMemberReadsThem) {
    struct Field {
        int word, left, bits;
    };
    struct Layout {
        const char* name;
        std::vector<Field> fields;
        int kind;
        bool sideBySide;
        int spread; // the words spread over the lanes
    };
    // Fields of `bits` bits packed from the top of words 1 on.
    auto packed = [](int count, int bits) {
        std::vector<Field> f;
        const int perWord = 16 / bits;
        for (int i = 0; i < count; ++i)
            f.push_back({1 + i / perWord, bits * (i % perWord), bits});
        return f;
    };
    const std::vector<Field> mixed = {{1, 0, 3}, {1, 3, 2}, {1, 5, 4},  {1, 9, 3}, {1, 12, 4},
                                      {2, 1, 3}, {2, 6, 2}, {2, 13, 3}, {3, 10, 4}};
    std::vector<Field> wholeWord = packed(6, 3);
    wholeWord.push_back({4, 0, 16});
    const std::vector<Field> sixWords = {{1, 0, 3}, {2, 3, 3},  {3, 5, 4}, {4, 1, 3},
                                         {5, 9, 3}, {6, 12, 4}, {1, 8, 3}, {3, 0, 2}};
    const Layout layouts[] = {{"ten of 3 bits", packed(10, 3), 5, true, 2},
                              {"ten, two planes", packed(10, 3), 4, true, 2},
                              {"ten, one plane", packed(10, 3), 3, true, 2},
                              {"seven of 4 bits", packed(7, 4), 5, true, 2},
                              {"nine mixed", mixed, 5, true, 3},
                              {"sixteen of 4 bits", packed(16, 4), 5, true, 4},
                              {"six words", sixWords, 5, true, 0},
                              {"six words, floats", sixWords, 2, true, 0},
                              {"seventeen", packed(17, 3), 5, false, 0},
                              {"a whole word", wholeWord, 5, false, 0},
                              {"ten, floats", packed(10, 3), 2, true, 2},
                              {"nine mixed, floats", mixed, 1, true, 3}};
    constexpr int Words = 6, Size = 5; // tables of 5 x 5: codes 1-4 inside
    std::mt19937 random(20261217);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const int n = static_cast<int>(layout.fields.size());
        const int planes = layout.kind == 5 ? 3 : layout.kind == 4 || layout.kind == 2 ? 2 : 1;
        // Each source a row of one member and a column of another or two.
        std::vector<std::pair<int, int>> members;
        for (int i = 0; i < n; ++i) {
            members.push_back({i, (i + 1) % n});
            if (i % 2 == 0)
                members.push_back({(i + 3) % n, i});
        }
        int32_t position = 1;
        std::vector<int32_t> at;
        for (size_t m = 0; m + 1 < members.size(); ++m) {
            at.push_back(position);
            position += Size * Size * planes * 8;
        }
        // The last member's last plane: cells 0-12 before a page end, 13-24
        // after it.
        const int cellBytes = layout.kind <= 2 ? 4 : 8;
        const int32_t cut = (planes - 1) * Size * Size * cellBytes + 13 * cellBytes;
        at.push_back((position - 1 + cut) / ItfPageBytes * ItfPageBytes + ItfPageBytes - cut + 1);
        position = at.back() + Size * Size * planes * 8;
        const int blocks = position / 512 + 2;
        Code c;
        for (size_t m = 0; m < members.size(); ++m) {
            c.op(30).op(133).i32(Words + 1).op(195);
            for (const int axis : {members[m].first, members[m].second}) {
                const Field& f = layout.fields[static_cast<size_t>(axis)];
                // The highest code of a field of three bits or more is 5
                // (6 and 7 read as none); of two bits, 3.
                const int highest = f.bits == 2 ? 3 : 5;
                c.op(41).i32(f.word).w(f.left).w(16 - f.bits).w(highest);
                if (axis == members[m].first)
                    c.op(45);
            }
            c.op(19).i32(at[m]).w(Size).w(Size).w(layout.kind).w(0).w(0).w(3);
        }
        c.op(110);
        // Calm stretches with every field's code 0-4, rough ones with any.
        const double weights[] = {1.0, 0.5, 2.25, 3.0, 0.0, MissingReal};
        std::vector<std::vector<int16_t>> records;
        for (int r = 0; r < 600; ++r) {
            const bool rough = r / 60 % 3 == 2;
            std::vector<int16_t> words(Words + 4, 0);
            for (const Field& f : layout.fields) {
                const unsigned most = f.bits == 16 ? 7u : (1u << f.bits) - 1;
                const unsigned v =
                    rough ? random() % (most + 1) : random() % std::min(5u, most + 1);
                const int shift = 16 - f.left - f.bits;
                uint16_t& w = reinterpret_cast<uint16_t&>(words[static_cast<size_t>(f.word - 1)]);
                w = static_cast<uint16_t>(w | (v << shift));
            }
            // Bits no field reads.
            if (layout.name[0] == 'n')
                words[3] = static_cast<int16_t>(random());
            RealToWords(weights[random() % (rough ? 6 : 4)], words.data() + Words);
            records.push_back(words);
        }
        // The last record: every code 1 (the last member's cell 6, before
        // the page end) or 4, 3 in a field of two bits (cell 19 or more,
        // after it), a weight of 1; in every third layout the last member's
        // column code 0 (cell 5 or 15 and more), so that the lists keep the
        // column code of an earlier member.
        std::vector<int16_t>& last = records.back();
        std::fill(last.begin(), last.end(), 0);
        const bool beforeEnd = (&layout - layouts) % 2 == 1;
        const int noColumn = (&layout - layouts) % 3 == 0 ? members.back().second : -1;
        for (const Field& f : layout.fields) {
            const unsigned code = &f - layout.fields.data() == noColumn ? 0u
                                  : beforeEnd                           ? 1u
                                  : f.bits == 2                         ? 3u
                                                                        : 4u;
            uint16_t& w = reinterpret_cast<uint16_t&>(last[static_cast<size_t>(f.word - 1)]);
            w = static_cast<uint16_t>(w | (code << (16 - f.left - f.bits)));
        }
        RealToWords(1.0, last.data() + Words);
        std::vector<TestVariable> variables;
        for (int w = 1; w <= Words; ++w)
            variables.push_back({"V", 1, w, 7, 0, 16});
        variables.push_back({"R", 3, Words + 1, 0, 0, 64});
        enum Way { Own, Kept, KeptNarrow, KeptPairs, OneByOne };
        TablesRun runs[5];
        for (const Way way : {Own, Kept, KeptNarrow, KeptPairs, OneByOne}) {
            SetKeptCellsWide(way != KeptNarrow && way != KeptPairs);
            SetKeptCellsQuad(way != KeptPairs);
            SetKeptWideMembers(1);
            batchRecords = records;
            batchSize = 1;
            Stage(StageTables, Words + 4, c, variables, 0, blocks);
            x->noLoop = true;
            ASSERT_EQ(x->chainCount, 1);
            ASSERT_EQ(x->chains[0].sourceCount, n);
            if (way == Own)
                x->chains[0].keepable = -1;
            RunOverTablesFile(blocks, blocks, way == OneByOne, runs[way]);
            if (way == Kept || way == KeptNarrow || way == KeptPairs) {
                EXPECT_EQ(x->chains[0].keepable, 1);
                EXPECT_GT(x->chains[0].keptColumns, 0);
                EXPECT_EQ(x->chains[0].keptLanes != nullptr, layout.sideBySide);
                EXPECT_EQ(KeptLaneWordsSpread(x->chains[0]), layout.spread);
            }
            if (way == KeptNarrow || way == KeptPairs) {
                EXPECT_FALSE(KeptCellsWide(x->chains[0]));
            }
            SetKeptCellsWide(true);
            SetKeptCellsQuad(true);
            SetKeptWideMembers(0);
            TearDown();
            SetUp();
        }
        ExpectSameRun(runs[Own], runs[Kept]);
        ExpectSameRun(runs[KeptNarrow], runs[Kept]);
        ExpectSameRun(runs[KeptPairs], runs[Kept]);
        ExpectSameRun(runs[OneByOne], runs[Kept]);
        EXPECT_EQ(runs[Kept].keeping, std::vector<bool>{true});
    }
}

// Increments with multi-coded rows or columns (the codes of a field of
// bits, 1 in place of 41) run as one step, alone and in runs with
// single-coded ones.  Over random records whose fields hold no code, one,
// several or all, tables of every cell kind and both increment shapes,
// some smaller than their codes (codes outside the table), with ANC, ANR,
// the totals left out and a three-line total row, weights 0 and missing,
// tables over page ends and a store too small for them all (pages evicted
// and written back), the tables file, the store's slots and the registers
// and lists must come out as when every instruction runs one by one and
// A run that keeps its totals keeps as many columns of each member as its
// widest column source has codes.  Two tables with significance tests by
// banners of 34 and 36 codes, their planes larger than a page: a page end
// falls right after the narrower table's own columns of a row, and the
// page after it holds only pair columns, which no code reaches and the
// store need not hold; taking the kept cells and putting them back must
// leave that page alone, and the tables file, the store and the registers
// come out as when each member raises its own totals and as when every
// cell is raised one by one.
TEST_F(InstructionTest, AKeptRunLeavesPagesOfOnlyPairColumnsOfAWidePlaneAlone) {
    struct Table {
        int word, codes; // the column field (six bits) and its highest code
        int32_t position;
    };
    constexpr int Rows = 2;
    auto columnsOf = [](int codes) { return codes + 1 + codes * (codes - 1) / 2; };
    // The narrower table's row 1 of its first plane: cells 35 and on after
    // a page end.
    const int32_t first = 2 * ItfPageBytes - 8 * (columnsOf(34) + 35) + 1;
    Table tables[] = {{2, 34, first}, {3, 36, 0}};
    tables[1].position = first + Rows * columnsOf(34) * 3 * 8;
    const int blocks = (tables[1].position + Rows * columnsOf(36) * 3 * 8) / 512 + 2;
    Code c;
    for (const Table& t : tables) {
        c.op(30).op(133).i32(5).op(195);
        c.op(41).i32(1).w(15).w(15).w(1);
        c.op(45).op(41).i32(t.word).w(10).w(10).w(t.codes);
        c.op(57).w(t.codes + 1).w(t.codes);
        c.op(19).i32(t.position).w(columnsOf(t.codes)).w(Rows).w(5).w(0).w(0).w(3);
    }
    c.op(110);
    std::mt19937 random(20261223);
    const double weights[] = {1.0, 0.5, 2.25, 3.0, 0.0, MissingReal};
    std::vector<std::vector<int16_t>> records;
    for (int r = 0; r < 300; ++r) {
        std::vector<int16_t> words(8, 0);
        words[0] = static_cast<int16_t>(random() % 2);
        words[1] = static_cast<int16_t>(random() % (r % 50 < 40 ? 35 : 64));
        words[2] = static_cast<int16_t>(random() % (r % 50 < 40 ? 37 : 64));
        RealToWords(weights[random() % (r % 50 < 40 ? 4 : 6)], words.data() + 4);
        records.push_back(words);
    }
    enum Way { Own, Kept, OneByOne };
    TablesRun runs[3];
    for (const Way way : {Own, Kept, OneByOne}) {
        batchRecords = records;
        batchSize = 1;
        Stage(StageTables, 8, c,
              {{"A", 1, 1, 1, 0, 16},
               {"B", 1, 2, 63, 0, 16},
               {"C", 1, 3, 63, 0, 16},
               {"R", 3, 5, 0, 0, 64}},
              0, blocks);
        x->noLoop = true;
        ASSERT_EQ(x->chainCount, 1);
        if (way == Own)
            x->chains[0].keepable = -1;
        // The page of only pair columns is no page the run holds.
        const FusedLink& narrow = x->links[x->chains[0].first];
        const int32_t pairsOnly =
            (first - 1 + 8 * (columnsOf(34) + 35)) / ItfPageBytes - narrow.firstPage;
        EXPECT_TRUE(narrow.plain);
        EXPECT_EQ(narrow.reachMask >> pairsOnly & 1, 0u);
        RunOverTablesFile(blocks, blocks, way == OneByOne, runs[way]);
        if (way == Kept) {
            EXPECT_EQ(x->chains[0].keepable, 1);
        }
        TearDown();
        SetUp();
    }
    ExpectSameRun(runs[Own], runs[Kept]);
    ExpectSameRun(runs[OneByOne], runs[Kept]);
}

// every cell goes through TXDIS.
TEST_F(InstructionTest, MultiCodedIncrementsLeaveTheSameTablesFileAsTheirInstructions) {
    // The fields: record word, bits before the field in it, codes (a single
    // code when `single`, in the low bits of its word).
    struct Field {
        int word, start, codes;
        bool single;
    };
    // The last, a single code that most records leave out, is the large
    // table's alone.
    const Field fields[] = {{1, 3, 5, false},   {2, 10, 12, false}, {4, 0, 30, false},
                            {6, 15, 17, false}, {8, 13, 7, true},   {9, 0, 49, true},
                            {10, 0, 199, true}};
    constexpr int FieldCount = 6, Rare = 6, TwelveCodes = 1;
    struct Table {
        int row, column; // fields
        int rows, columns, kind, flags, anc, anr, weightOp;
        bool rowsFirst;
        int source; // the row list's restart when the columns come first: 36 (0) or 37 v
        int32_t position;
    };
    std::mt19937 random(20261216);
    std::vector<Table> tables;
    int32_t position = 1;
    for (int t = 0; t < 60; ++t) {
        Table table = {};
        // Every fourth a single-coded table between multi-coded ones.
        do {
            table.row = static_cast<int>(random() % FieldCount);
            table.column = static_cast<int>(random() % FieldCount);
        } while (t % 4 != 3 && fields[table.row].single && fields[table.column].single);
        // Most tables hold every code; some stop short of the last codes.
        auto size = [&](const Field& f) {
            const int all = f.codes + 1;
            return random() % 5 == 0 ? std::max(1, all - 1 - static_cast<int>(random() % 4)) : all;
        };
        table.rows = size(fields[table.row]);
        table.columns = size(fields[table.column]);
        table.kind = 1 + static_cast<int>(random() % 5);
        table.flags = random() % 4 == 0 ? static_cast<int>(random() % 16) : 3;
        table.anc = random() % 8 == 0 ? static_cast<int>(random() % 5) - 2 : 0;
        table.anr = random() % 8 == 0 ? static_cast<int>(random() % 5) - 2 : 0;
        table.weightOp = random() % 4 == 0 ? 194 : 195;
        table.rowsFirst = random() % 3 != 0;
        table.source = static_cast<int>(random() % 3);
        table.position = position;
        const int planes = table.kind == 5 ? 3 : (table.kind == 2 || table.kind == 4) ? 2 : 1;
        const int cellBytes = table.kind <= 2 ? 4 : 8;
        // Pages between tables, so that they need more pages than a small
        // store has slots.
        position += table.rows * table.columns * planes * cellBytes + 2 * (t % 3) +
                    static_cast<int>(random() % 8) * ItfPageBytes;
        tables.push_back(table);
        if (t == 30) {
            // A large table with no totals in the middle: the few records
            // with its code reach a page not in the store (a miss moves
            // pages while the tables after it wait to be raised).
            tables.push_back({Rare, Rare, 200, 200, 5, 0, 0, 0, 195, true, 0, position});
            position += 200 * 200 * 3 * 8;
        }
    }
    // The last table over a page end, its last plane in the next page.
    const int32_t nextPage = ((position - 1) / ItfPageBytes + 1) * ItfPageBytes + 1;
    tables.push_back({TwelveCodes, TwelveCodes, 13, 13, 5, 3, 0, 0, 195, true, 0,
                      nextPage + ItfPageBytes - 400});
    position = tables.back().position + 13 * 13 * 3 * 8;
    const int blocks = position / 512 + 2;
    ASSERT_GT(blocks / 8, PageStoreSlots(100));

    // The increments one after another, with the weight left out of every
    // fifth; with one weight register for all (the run then raises its
    // members straight while its pages stay in the store); or entered by a
    // jump to the seventh, where a run of its own then starts.
    enum Shape { Mixed, OneWeight, JumpIn };
    auto Increments = [&](Shape shape) {
        const bool jumpIn = shape == JumpIn;
        Code c;
        if (jumpIn)
            c.op(55).i32(0);
        auto axis = [&c](const Field& f) {
            if (f.single)
                c.op(41)
                    .i32(f.word)
                    .w(16 - (f.codes == 7 ? 3 : 16))
                    .w(f.codes == 7 ? 13 : 0)
                    .w(f.codes);
            else
                c.op(1).i32(f.word).w(f.start).w(f.codes);
        };
        for (size_t t = 0; t < tables.size(); ++t) {
            const Table& table = tables[t];
            // With one weight, no three-line total row, which always sends
            // the run one by one: the run takes the calm records straight.
            if (shape == OneWeight && (table.flags & 8) != 0)
                continue;
            if (jumpIn && t == 6)
                c.words[1] = static_cast<int16_t>(c.words.size() + 1);
            c.op(30);
            if (shape == OneWeight)
                c.op(133).i32(11).op(195);
            else if (t % 5 != 2)
                c.op(133).i32(11).op(table.weightOp);
            if (table.rowsFirst) {
                axis(fields[table.row]);
                c.op(45);
                axis(fields[table.column]);
            } else {
                c.op(45);
                axis(fields[table.column]);
                if (table.source == 0)
                    c.op(36);
                else
                    c.op(37).w(table.source);
                axis(fields[table.row]);
            }
            c.op(19).i32(table.position).w(table.columns).w(table.rows).w(table.kind);
            c.w(table.anc).w(table.anr).w(table.flags);
        }
        c.op(110);
        return c;
    };
    // Records whose fields hold no code, a few, about half or all of them;
    // in stretches of calm ones, none of the last four codes of a field, so
    // that every code lies inside every table (a table stops at most four
    // codes short).
    const double weights[] = {1.0, 0.5, 2.25, 0.0, MissingReal, 3.0};
    std::vector<std::vector<int16_t>> records;
    for (int r = 0; r < 300; ++r) {
        const bool calm = r / 50 % 3 != 1;
        std::vector<int16_t> words(14, 0);
        const int density = static_cast<int>(random() % 4);
        for (int w = 0; w < 7; ++w) {
            uint16_t bits = 0;
            for (int b = 0; b < 16; ++b) {
                const bool set = density == 3   ? true
                                 : density == 2 ? random() % 2 == 0
                                 : density == 1 ? random() % 8 == 0
                                                : false;
                bits = static_cast<uint16_t>(bits | (set ? 1u << b : 0u));
            }
            words[static_cast<size_t>(w)] = static_cast<int16_t>(bits);
        }
        words[7] = static_cast<int16_t>(random() % 9);  // single codes 1-7, 0 and 8 none
        words[8] = static_cast<int16_t>(random() % 52); // 1-49, some past
        words[9] = static_cast<int16_t>(r % 10 == 0 ? 1 + random() % 199 : 0);
        if (calm) {
            for (const Field& f : fields) {
                if (f.single) {
                    words[static_cast<size_t>(f.word - 1)] %= static_cast<int16_t>(f.codes - 3);
                    continue;
                }
                for (int k = f.codes - 3; k <= f.codes; ++k) {
                    const int bit = f.start + k - 1;
                    int16_t& w = words[static_cast<size_t>(f.word - 1 + bit / 16)];
                    w = static_cast<int16_t>(static_cast<uint16_t>(w) & ~(0x8000u >> (bit % 16)));
                }
            }
        }
        RealToWords(weights[random() % 6], words.data() + 10);
        records.push_back(words);
    }
    // The last record, calm, lists two codes of twelve for the last table,
    // with a weight other than the record's before.
    std::vector<int16_t>& final = records.back();
    final[1] = static_cast<int16_t>((static_cast<uint16_t>(final[1]) & 0xFFC0u) | 0x0012u);
    final[2] = static_cast<int16_t>(static_cast<uint16_t>(final[2]) & 0x03FFu);
    RealToWords(1.0, final.data() + 10);
    RealToWords(2.25, records[records.size() - 2].data() + 10);
    std::vector<TestVariable> variables;
    for (int w = 1; w <= 10; ++w)
        variables.push_back({"V", w <= 7 ? 2 : 1, w, 16, 0, 16});
    variables.push_back({"R", 3, 11, 0, 0, 64});

    // Every instruction one by one, the cells through TXDIS; each increment
    // as one step; the whole run of them as one step.
    enum Way { OneByOne, EachAlone, AsRuns };
    for (const Shape shape : {Mixed, OneWeight, JumpIn}) {
        const Code c = Increments(shape);
        for (const int storeBlocks : {100, blocks}) {
            SCOPED_TRACE(::testing::Message() << "shape " << shape << " store " << storeBlocks);
            TablesRun runs[3];
            for (const Way way : {OneByOne, EachAlone, AsRuns}) {
                batchRecords = records;
                batchSize = 1;
                Stage(StageTables, 16, c, variables, 0, blocks);
                x->noLoop = true;
                const auto threeLines = std::count_if(tables.begin(), tables.end(),
                                                      [](const Table& t) { return t.flags & 8; });
                ASSERT_EQ(x->fusedCount, static_cast<int32_t>(tables.size()) -
                                             (shape == OneWeight ? threeLines : 0));
                // With mixed weights runs also end where the weight changes.
                ASSERT_GE(x->chainCount, 1);
                if (shape == OneWeight) {
                    ASSERT_EQ(x->chainCount, 1);
                    EXPECT_TRUE(x->chains[0].plain && x->chains[0].lists);
                }
                for (int32_t r = 0; shape == JumpIn && r < x->chainCount; ++r)
                    EXPECT_FALSE(x->chains[r].start < c.words[1] && c.words[1] < x->chains[r].end);
                for (int32_t p = 1; p <= x->codeWords; ++p) {
                    if (way == OneByOne && (x->codeMarks[p] == MarkFusedIncrement ||
                                            x->codeMarks[p] == MarkFusedChain))
                        x->codeMarks[p] = 30;
                    if (way == EachAlone && x->codeMarks[p] == MarkFusedChain)
                        x->codeMarks[p] = MarkFusedIncrement;
                }
                RunOverTablesFile(blocks, storeBlocks, way == OneByOne, runs[way]);
                TearDown();
                SetUp();
            }
            EXPECT_GT(runs[OneByOne].errors, 0); // codes outside some tables
            EXPECT_NE(runs[OneByOne].file.find_first_not_of('\0'), std::string::npos);
            for (const Way way : {EachAlone, AsRuns}) {
                SCOPED_TRACE(way);
                ExpectSameRun(runs[OneByOne], runs[way]);
            }
        }
    }

    // A view of the tables area that is not the page store's own (an
    // in-memory area) gets the same cells as the instructions one by one.
    std::vector<int16_t> areas[2];
    for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
        batchRecords = records;
        batchSize = 1;
        Stage(StageTables, 16, Increments(OneWeight), variables, 0, blocks);
        x->noLoop = true;
        if (oneByOne)
            SendFusedIncrementsOneByOne();
        Run();
        EXPECT_FALSE(Faulted());
        areas[oneByOne] = TestTables();
        TearDown();
        SetUp();
    }
    EXPECT_TRUE(areas[0] == areas[1]);
}

// Runs of increments with multi-coded members keep their grand totals and
// each source's totals by code once, while every record's codes lie inside
// every member's table, and raise each member's own cells (its listed rows
// by its listed columns).  Two runs over fields of bits (one across a word
// end), a single code and a field whose codes always fit, in both increment
// shapes, 5 x 5 and 8 x 8 tables (some over a page end); random records with
// no code, a few or all of them, stretches with codes outside the small
// tables and weights 0 and missing; totals that start equal or not, own
// cells that start 0 or not; and a large table after the runs whose increments read and move pages (with a
// small store: misses).  The tables file, the store, the registers and the
// lists must come out as when each member raises its own totals, and as
// when every instruction runs one by one.
TEST_F(InstructionTest, MultiCodedRunsKeepingTheirTotalsLeaveTheSameTablesFile) {
    struct Field {
        int word, start, codes;
        bool single; // a single code in the low three bits of its word
    };
    struct Table {
        int row, column, size;
        bool rowsFirst;
        int32_t position;
    };
    // The fields and the two sizes of tables: the codes below the small
    // size lie inside every table, the fields' other codes inside the large
    // tables only.  The second shape lists more than eight codes; the third
    // codes up to 12, often about eight of them; the fourth has fields of
    // eight codes, one ending at its word's end and one across it, and one
    // of four codes ending at its word's end.
    struct Shape {
        std::vector<Field> fields;
        int small, large;
    };
    const Shape shapes[] = {
        {{{1, 3, 7, false}, {2, 12, 7, false}, {4, 13, 7, true}, {5, 0, 4, false}}, 5, 8},
        {{{1, 3, 11, false}, {2, 12, 11, false}, {4, 13, 7, true}, {5, 0, 9, false}}, 10, 12},
        {{{1, 3, 12, false}, {2, 12, 12, false}, {4, 13, 7, true}, {5, 0, 12, false}}, 11, 13},
        {{{1, 8, 8, false}, {2, 9, 8, false}, {4, 13, 7, true}, {5, 12, 4, false}}, 5, 9}};
    // The cell kinds: 5, 4 and 3 doubles of three, two and one planes, 2
    // and 1 floats of two and one; floats with no weight (every addend 1)
    // too.
    struct Cells {
        int kind;
        bool weighted;
    };
    for (int s = 0; s < 4; ++s)
    for (const Cells cells : {Cells{5, true}, Cells{4, true}, Cells{3, true}, Cells{2, false},
                              Cells{1, false}, Cells{2, true}}) {
        const int kind = cells.kind;
        const bool weighted = cells.weighted;
        const Shape& shape = shapes[s];
        const std::vector<Field>& fields = shape.fields;
        SCOPED_TRACE(::testing::Message() << "shape " << s << " kind " << kind << " weighted "
                                          << weighted);
        const int planes = kind == 5 ? 3 : (kind == 4 || kind == 2) ? 2 : 1;
        const int cellBytes = kind <= 2 ? 4 : 8;
        std::mt19937 random(20261218 + kind + 100 * s + (weighted ? 0 : 10));
        std::vector<Table> runs[2];
        // The first tables end just past the first page's end.
        int32_t position = 1 + ItfPageBytes - 704;
        for (int run = 0; run < 2; ++run)
            for (int t = 0; t < 8; ++t) {
                Table table;
                // Each run has multi-coded members; a member over two single
                // codes now and then.
                table.row = t % 4;
                table.column = static_cast<int>(random() % 4);
                table.size = random() % 3 == 0 ? shape.large : shape.small;
                table.rowsFirst = random() % 2 == 0;
                table.position = position;
                runs[run].push_back(table);
                position += table.size * table.size * planes * cellBytes +
                            8 * static_cast<int>(random() % 3);
            }
        {
            // The last member's last plane has a page end where its row 4
            // starts, the row the last record raises: the page used last
            // is the second page only from the highest row code on.
            Table& t = runs[1].back();
            const int32_t rowBytes = t.size * cellBytes;
            const int32_t cut = (planes - 1) * t.size * rowBytes + 4 * rowBytes;
            const int32_t end = ((t.position - 1 + cut) / ItfPageBytes + 1) * ItfPageBytes;
            t.position = end - cut + 1;
            position = t.position + t.size * rowBytes * planes;
        }
        const int32_t large = position; // 200 x 200, over 200 pages
        position += 200 * 200 * 3 * 8;
        const int blocks = position / 512 + 2;
        bool overEnd = false;
        for (const auto& run : runs)
            for (const Table& t : run)
                overEnd |= (t.position - 1) / ItfPageBytes !=
                           (t.position - 1 + t.size * t.size * planes * cellBytes - 1) /
                               ItfPageBytes;
        ASSERT_TRUE(overEnd);

        auto Increments = [&](bool withLarge) {
            Code c;
            auto axis = [&c, &fields](int field) {
                const Field& f = fields[field];
                if (f.single)
                    c.op(41).i32(f.word).w(13).w(13).w(f.codes);
                else
                    c.op(1).i32(f.word).w(f.start).w(f.codes);
            };
            for (const auto& run : runs) {
                for (const Table& t : run) {
                    c.op(30);
                    if (weighted)
                        c.op(133).i32(6).op(195);
                    if (t.rowsFirst) {
                        axis(t.row);
                        c.op(45);
                        axis(t.column);
                    } else {
                        c.op(45);
                        axis(t.column);
                        c.op(36);
                        axis(t.row);
                    }
                    c.op(19).i32(t.position).w(t.size).w(t.size).w(kind).w(0).w(0).w(3);
                }
                c.op(55).i32(0);
                c.words[c.words.size() - 2] = static_cast<int16_t>(c.here());
            }
            if (withLarge) {
                c.op(30).op(133).i32(6).op(195);
                c.op(41).i32(10).w(0).w(0).w(199);
                c.op(45).op(41).i32(10).w(0).w(0).w(199);
                c.op(19).i32(large).w(200).w(200).w(5).w(0).w(0).w(3);
            }
            c.op(110);
            return c;
        };
        // Stretches of 50 records, some weights negative: in every third,
        // codes 5-7 (outside the small tables) now and then and weights 0
        // and missing; in the calm ones a few weights of 0, -0.0 or missing,
        // which the runs keep their totals through; the last stretch a calm
        // one, so that the registers and lists compared at the end are
        // those a run keeping its totals left.
        const double weights[] = {1.0, 0.5, 2.25, 3.0, 0.1, 1e-3, -1.5, 0.0, MissingReal};
        std::vector<std::vector<int16_t>> records;
        for (int r = 0; r < 700; ++r) {
            const bool rough = r / 50 % 3 == 2;
            std::vector<int16_t> words(10, 0);
            for (const Field& f : fields) {
                if (f.single) {
                    words[static_cast<size_t>(f.word - 1)] = static_cast<int16_t>(
                        rough && random() % 4 == 0 ? 5 + random() % 3 : random() % 5);
                    continue;
                }
                // No code, one, about half or all of the codes below the small size; in a rough
                // stretch, codes past them too, or the field's last alone.
                const int density = static_cast<int>(random() % 4);
                const bool lastAlone = rough && random() % 3 == 0;
                for (int k = 1; k <= f.codes; ++k) {
                    const bool past = lastAlone ? k == f.codes : rough && random() % 6 == 0;
                    const bool set = (k < shape.small || past) && (density == 3   ? true
                                                          : density == 2 ? random() % 2 == 0
                                                          : density == 1 ? random() % 4 == 0
                                                                         : past);
                    const int bit = f.start + k - 1;
                    int16_t& w = words[static_cast<size_t>(f.word - 1 + bit / 16)];
                    if (set)
                        w = static_cast<int16_t>(static_cast<uint16_t>(w) | (0x8000u >> (bit % 16)));
                }
            }
            const double noWeights[] = {0.0, -0.0, MissingReal};
            RealToWords(!rough && random() % 12 == 0 ? noWeights[random() % 3]
                                                     : weights[random() % (rough ? 9 : 7)],
                        words.data() + 5);
            words[9] = static_cast<int16_t>(1 + random() % 199);
            records.push_back(words);
        }
        // The last record lists the codes from 2 to below the small size of
        // the first field, the rows of the earliest of the last members over
        // each field (without code 1, so that each code sits one place
        // before where the records before it left it), and one code of each
        // other field, a code of its own: the places of the lists past the
        // first are that member's, and the first place is the last member's.
        std::vector<int16_t>& final = records.back();
        std::fill(final.begin(), final.begin() + 5, int16_t{0});
        for (int field = 0; field < 4; ++field) {
            const Field& f = fields[field];
            if (f.single) {
                final[static_cast<size_t>(f.word - 1)] = 3;
                continue;
            }
            for (int k = field == 0 ? 2 : field + 1;
                 k <= (field == 0 ? shape.small - 1 : field + 1); ++k) {
                const int bit = f.start + k - 1;
                int16_t& w = final[static_cast<size_t>(f.word - 1 + bit / 16)];
                w = static_cast<int16_t>(static_cast<uint16_t>(w) | (0x8000u >> (bit % 16)));
            }
        }
        // A weight of 0 raises the count plane alone of three planes (its
        // page is the page used last) and no plane of one.
        RealToWords(weighted && (kind == 5 || kind == 3) ? 0.0 : 1.0, final.data() + 5);
        // Totals before the first record: none, the same for every table
        // over a field, or one of them off.
        enum Seed { Zero, Equal, OneOff };
        auto SeedTotals = [&](Seed seed) {
            if (seed == Zero)
                return;
            auto put = [&](const Table& t, int plane, int row, int column, double v) {
                const int32_t first = (t.position + 1) / 2;
                const int32_t cell = (plane * t.size + row) * t.size + column;
                if (kind <= 2) {
                    x->txFour.f = static_cast<float>(v);
                    TXDIS(x, '4', first + cell * 2);
                } else {
                    x->txDouble = v;
                    TXDIS(x, '6', first + cell * 4);
                }
            };
            for (const auto& run : runs)
                for (const Table& t : run)
                    for (int p = 0; p < planes; ++p) {
                        put(t, p, 0, 0, 7.25 + p);
                        for (int k = 1; k < t.size; ++k) {
                            put(t, p, 0, k, 0.125 * k + t.column + 10 * p);
                            put(t, p, k, 0, 0.125 * k + t.row + 10 * p);
                        }
                        // The members' own cells, which the runs keep with
                        // the totals.
                        for (int row = 1; row < t.size; ++row)
                            for (int column = 1; column < t.size; ++column)
                                put(t, p, row, column, 0.25 * row - 0.75 * column + p);
                    }
            if (seed == OneOff)
                put(runs[1][4], planes - 1, 2, 0, 0.5);
        };
        std::vector<TestVariable> variables;
        for (int w = 1; w <= 5; ++w)
            variables.push_back({"V", w == 4 ? 1 : 2, w, 16, 0, 16});
        variables.push_back({"R", 3, 6, 0, 0, 64});
        variables.push_back({"D", 1, 10, 199, 0, 16});

        for (const bool withLarge : {false, true}) {
            const Code c = Increments(withLarge);
            for (const Seed seed : {Zero, Equal, OneOff}) {
                for (const int storeBlocks : {100, blocks}) {
                    SCOPED_TRACE(::testing::Message() << "large " << withLarge << " seed " << seed
                                                      << " store " << storeBlocks);
                    enum Way { Own, Kept, OneByOne };
                    TablesRun out[3];
                    for (const Way way : {Own, Kept, OneByOne}) {
                        batchRecords = records;
                        batchSize = 1;
                        Stage(StageTables, 10, c, variables, 0, blocks);
                        x->noLoop = true;
                        ASSERT_EQ(x->chainCount, 2);
                        for (int32_t r = 0; r < x->chainCount; ++r) {
                            ASSERT_TRUE(x->chains[r].lists && x->chains[r].plain);
                            if (way == Own)
                                x->chains[r].keepable = -1;
                        }
                        if (way == OneByOne)
                            SendFusedIncrementsOneByOne();
                        RunOverTablesFile(blocks, storeBlocks, way == OneByOne, out[way],
                                          [&] { SeedTotals(seed); });
                        if (way == Kept) {
                            // Both runs could keep their totals, and (when no
                            // large table moves pages after them) do at the
                            // end unless they started unequal; some member of
                            // them over a page end.
                            bool cut = false;
                            for (int32_t r = 0; r < x->chainCount; ++r) {
                                const FusedChain& chain = x->chains[r];
                                EXPECT_EQ(chain.keepable, 1);
                                const bool refused = seed == OneOff && r == 1;
                                EXPECT_EQ(chain.keptRefused != 0, refused);
                                if (!withLarge) {
                                    EXPECT_EQ(out[way].keeping[static_cast<size_t>(r)], !refused);
                                }
                                for (int32_t k = chain.first;
                                     !refused && k < chain.first + chain.count; ++k)
                                    cut |= x->residentTables[k].cutPlanes != 0;
                            }
                            EXPECT_TRUE(cut);
                        }
                        TearDown();
                        SetUp();
                    }
                    EXPECT_GT(out[OneByOne].errors, 0); // codes outside some tables
                    ExpectSameRun(out[Own], out[Kept]);
                    ExpectSameRun(out[OneByOne], out[Kept]);
                }
            }
        }
        if (HasFatalFailure())
            return;
    }
}

// Tables under an IF or a FILTER between runs of increments: the runs end
// where a branch lands, and a table raised under a branch leaves the other
// runs' kept totals kept while its pages are in the store.  With flags that
// take the branches in patterns, tables sharing pages with the runs, tables
// over page ends, a table that a run raises too, and a large table under a
// branch that reads and moves pages (with a small store: misses), the
// tables file, the store and the registers come out as when each member
// raises its own totals and as when every cell is raised one by one.
TEST_F(InstructionTest, TablesUnderBranchesLeaveTheOtherRunsTotalsKept) {
    ConditionalTablesBesideKeptTotals();
}

// Loop windows holding nothing but tables of one weight, whose tables lie
// apart, are one run over the windows' ends: the first window raises every
// window's cells a record at a time, and the later windows run nothing;
// with single-coded axes, and with multi-coded columns.
// Records with codes past the tables, and weights of 0 and missing, make
// the run go on one increment at a time, on over the first window's end
// into the next window's tables; raised with no store spans it goes that
// way for every record.  Each way leaves the tables file, its writes, the
// store and the registers as every instruction one by one without the fast
// ways does, the windows running in turn.  A table of the first window
// raised again in the second keeps the windows apart.
TEST_F(InstructionTest, WindowsOfTablesOfOneWeightAreOneRunOverTheirEnds) {
    std::mt19937 random(20261218);
    // A table of 6 x 6 cells in three planes at `at` by a single-coded row
    // and a single-coded column, or the codes of the multi-coded M's seven
    // bits (codes past 5 lie past the table).
    auto increment = [](Code& c, int rowVar, int columnVar, int32_t at, bool multi) {
        c.op(30).op(133).i32(4).op(195);
        c.op(41).i32(rowVar).w(13).w(13).w(7).op(45);
        if (multi)
            c.op(1).i32(8).w(0).w(7);
        else
            c.op(41).i32(columnVar).w(13).w(13).w(7);
        c.op(19).i32(at).w(6).w(6).w(5).w(0).w(0).w(3);
    };
    // Two windows of two tables, or the second window's second table the
    // first window's first again.
    auto windows = [&](bool apart, bool multi) {
        const int words = multi ? 26 : 27; // an increment's
        Code c;
        c.op(105).i32(3 + 2 * words);
        increment(c, 1, 2, 1, multi);
        increment(c, 2, 3, 1001, multi);
        c.op(106).op(105).i32(3 + 2 * words);
        increment(c, 3, 1, 2001, multi);
        increment(c, 1, 3, apart ? 3001 : 1, multi);
        c.op(106).op(110);
        return c;
    };
    const double weights[] = {1.0, 0.5, 2.25, 3.0, 0.1, 1e-3, 0.0, MissingReal};
    std::vector<std::vector<int16_t>> records;
    for (int r = 0; r < 300; ++r) {
        const bool rough = (r / 30) % 3 == 2;
        std::vector<int16_t> words(8, 0);
        for (int v = 0; v < 3; ++v)
            words[static_cast<size_t>(v)] = static_cast<int16_t>(
                rough && random() % 4 == 0 ? 6 + random() % 2 : random() % 6);
        RealToWords(weights[random() % (rough ? 8 : 6)], words.data() + 3);
        words[7] = static_cast<int16_t>((random() & (rough ? 0xFE00u : 0xF800u)));
        records.push_back(words);
    }
    const int blocks = (3001 + 6 * 6 * 3 * 8) / 512 + 2;
    for (const bool multi : {false, true})
        for (const bool apart : {true, false}) {
            SCOPED_TRACE(std::string(multi ? "multi-coded columns, " : "") +
                         (apart ? "tables apart" : "a table in both windows"));
            const int words = multi ? 26 : 27;
            enum Way { Joined, JoinedOneByOne, Ordinary };
            TablesRun runs[3];
            std::vector<std::string> logs[3]; // the data errors' messages and positions
            for (const Way way : {Joined, JoinedOneByOne, Ordinary}) {
                SetFastWays(way != Ordinary);
                batchRecords = records;
                batchSize = 50; // each window runs over 50 records in turn
                Stage(StageTables, 8, windows(apart, multi),
                      {{"A", 1, 1, 7, 0, 16},
                       {"B", 1, 2, 7, 0, 16},
                       {"C", 1, 3, 7, 0, 16},
                       {"R", 3, 4, 0, 0, 64},
                       {"M", 2, 8, 7, 0, 16}},
                      0, blocks);
                if (way != Ordinary) {
                    EXPECT_EQ(x->windowsJoined, apart);
                    ASSERT_EQ(x->chainCount, apart ? 1 : 2);
                    EXPECT_EQ(x->chains[0].count, apart ? 4 : 2);
                    EXPECT_EQ(x->blockClasses[1 + 3 + 2 * words + 1], apart ? 2 : 0);
                }
                RunOverTablesFile(blocks, blocks, way == JoinedOneByOne, runs[way]);
                logs[way] = Log();
                SetFastWays(true);
                TearDown();
                SetUp();
            }
            EXPECT_GT(runs[Ordinary].errors, 0); // codes past the tables
            ExpectSameRun(runs[Ordinary], runs[Joined]);
            ExpectSameRun(runs[Ordinary], runs[JoinedOneByOne]);
            EXPECT_EQ(logs[Joined], logs[Ordinary]);
            EXPECT_EQ(logs[JoinedOneByOne], logs[Ordinary]);
        }
}

// Random stretches of tables as IF and FILTER leave them: plain tables
// alone or one after another, IFs over one table or a block, nested IFs,
// IF ... ELSE, conditions on flags, on codes (some missing) and on the
// weight (not run as one step), labels naming option settings (those in
// force, or others that change one), a table of
// other planes or one whose cells another table reaches too among them, a
// jump from before the stretch into it, and a large table under a branch
// whose increments read and move pages (with a small store: misses and
// evictions).  Records with codes outside the tables now and then and
// weights 0, negative and missing.  The run across the conditional tables
// must leave the tables file, the pages written and their order, the store
// and the registers as the pieces on their own do, and as every
// instruction one by one does.
TEST_F(InstructionTest, RunsAcrossConditionalTablesLeaveWhatTheirPiecesLeave) {
    std::mt19937 random(20261217);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int rounds = 0, entered = 0, walked = 0, cut = 0, named = 0, trailed = 0, led = 0;
    int floatWalked = 0; // walks from the first piece in the float rounds
    int guardsKept = 0;  // runs that kept their guarded tables' cells outside the pages
    for (int round = 0; round < 56; ++round) {
        // From round 40 on, the tables have float cells of two planes or
        // one, with no weight or with one.
        const bool floats = round >= 40;
        const int mainKind = floats ? (round % 2 == 0 ? 2 : 1) : 5;
        const bool weighted = !floats || round % 4 >= 2;
        const int Planes = mainKind == 5 ? 3 : mainKind == 2 ? 2 : 1;
        const int cellBytes = floats ? 4 : 8;
        SCOPED_TRACE(::testing::Message() << "round " << round << " kind " << mainKind
                                          << " weighted " << weighted);
        int32_t position = 1 + 8 * pick(40);
        std::vector<int32_t> tables; // positions of the small tables
        auto newTable = [&](int planes, int bytes = 0) {
            const int32_t at = position;
            position += 5 * 5 * planes * (bytes != 0 ? bytes : cellBytes) + 8 * pick(3);
            tables.push_back(at);
            return at;
        };
        Code c;
        auto increment = [&c, weighted](int rowVar, int columnVar, int shift, int codes, int size,
                                        int kind, int32_t at) {
            c.op(30);
            if (weighted)
                c.op(133).i32(4).op(195);
            c.op(41).i32(rowVar).w(shift).w(shift).w(codes);
            c.op(45).op(41).i32(columnVar).w(shift).w(shift).w(codes);
            c.op(19).i32(at).w(size).w(size).w(kind).w(0).w(0).w(3);
        };
        auto table = [&](int32_t at, int kind = 0) {
            increment(1 + pick(3), 1 + pick(3), 13, 7, 5, kind != 0 ? kind : mainKind, at);
        };
        // A condition and its branch over what `body` emits: a flag bit,
        // A's or B's code in a range (code 0 and codes past 4 fail), such
        // a code AND a flag, or NOT (a flag OR such a code).
        auto codeRange = [&] {
            const int lo = 1 + pick(3);
            c.op(31).i32(1 + pick(2)).w(13).w(13).op(16).w((lo << 8) | (lo + pick(3)));
        };
        auto flag = [&] { c.op(5).i32(9).w(1 << pick(4)); };
        // Now and then the label where a branch lands names option
        // settings, as an ENDIF's or a FILTER's does: mostly those in force
        // from the start (0), now and then others (5, which change one).
        auto label = [&] {
            if (pick(3) != 0)
                return;
            if (pick(5) != 0)
                c.op(40).w(1).w(0);
            else
                c.op(40).w(3).w(5).w(2).w(7);
        };
        auto branch = [&](const std::function<void()>& body) {
            switch (pick(6)) {
            case 0:
                codeRange();
                break;
            case 1:
                codeRange();
                c.op(25);
                flag();
                break;
            case 2:
                flag();
                c.op(24);
                codeRange();
                c.op(29);
                break;
            default:
                flag();
                break;
            }
            c.op(56).w(0);
            const int32_t at = c.here() - 2;
            body();
            c.words[static_cast<size_t>(at)] = static_cast<int16_t>(c.here() - at - 1);
            label();
        };
        const int32_t large = 1 + 24 * ItfPageBytes;
        auto largeTable = [&] { increment(8, 8, 0, 199, 200, 5, large); };
        // A jump from before the stretch to the start of a later segment.
        const bool entry = pick(4) == 0;
        size_t entryWord = 0;
        if (entry) {
            c.op(5).i32(9).w(16).op(56).w(0);
            entryWord = c.words.size() - 1;
        }
        const int32_t entryFrom = c.here() - 2;
        std::vector<int32_t> segmentStarts;
        int32_t sharedAt = 0;
        const int segments = 4 + pick(6);
        // Now and then the large table's branch between two stretches of
        // tables on every record, where its pages come into the store.
        const bool largeBetween = pick(4) == 0;
        for (int g = 0; g < segments; ++g) {
            segmentStarts.push_back(c.here());
            // Tables on every record in every other segment or so.
            int kind = g % 2 == 0 && pick(4) != 0 ? 0 : pick(10);
            if (largeBetween && g < 3)
                kind = g == 1 ? 8 : 0;
            switch (kind) {
            case 0:
            case 1:
            case 2: {
                // Tables one after another: a run, or a lone table.
                const int count = 1 + pick(3);
                for (int t = 0; t < count; ++t)
                    table(newTable(Planes));
                break;
            }
            case 3:
                branch([&] { table(newTable(Planes)); });
                break;
            case 4:
                // IF ... THEN a block, with an IF inside now and then.
                branch([&] {
                    table(newTable(Planes));
                    if (pick(2) == 0)
                        branch([&] { table(newTable(Planes)); });
                    table(newTable(Planes));
                });
                break;
            case 5: {
                // IF ... ELSE: the THEN side ends with a jump past the ELSE.
                size_t jump = 0;
                branch([&] {
                    table(newTable(Planes));
                    c.op(55).i32(0);
                    jump = c.words.size() - 2;
                });
                table(newTable(Planes));
                c.words[jump] = static_cast<int16_t>(c.here());
                label();
                break;
            }
            case 6:
                // A table of two planes of doubles, on every record or
                // under a branch.
                if (pick(2) == 0)
                    table(newTable(2, 8), 4);
                else
                    branch([&] { table(newTable(2, 8), 4); });
                break;
            case 7:
                // A table under a branch that raises one of the tables
                // before it too.
                if (!tables.empty()) {
                    sharedAt = tables[static_cast<size_t>(pick(static_cast<int>(tables.size())))];
                    branch([&] { table(sharedAt); });
                }
                break;
            case 8:
                branch(largeTable);
                break;
            default: {
                // A condition on the weight, which runs one instruction at
                // a time: the stretches end at it.
                c.op(133).i32(4).op(163).d(1.0).op(56).w(0);
                const int32_t at = c.here() - 2;
                table(newTable(Planes));
                c.words[static_cast<size_t>(at)] = static_cast<int16_t>(c.here() - at - 1);
                break;
            }
            }
        }
        if (entry) {
            const int32_t to = segmentStarts[static_cast<size_t>(1 + pick(segments - 1))];
            c.words[entryWord] = static_cast<int16_t>(to - entryFrom - 1);
        }
        if (pick(2) == 0)
            branch(largeTable);
        c.op(110);
        ASSERT_LT(position, large);
        const int blocks = (large + 200 * 200 * 3 * 8) / 512 + 2;

        const double weights[] = {1.0, 0.5, 2.25, 3.0, 0.1, 0.0, -1.5, MissingReal};
        std::vector<std::vector<int16_t>> records;
        const int count = 300 + pick(300);
        for (int r = 0; r < count; ++r) {
            const bool rough = r / 40 % 4 == 3;
            std::vector<int16_t> words(9, 0);
            for (int v = 0; v < 3; ++v)
                words[static_cast<size_t>(v)] =
                    static_cast<int16_t>(rough && pick(4) == 0 ? 5 + pick(3) : pick(5));
            RealToWords(weights[pick(rough ? 8 : 5)], words.data() + 3);
            words[7] = static_cast<int16_t>(1 + pick(199));
            // The large table's branch holds in the first records only
            // (bit 8 of the flags): later records keep the store still.
            words[8] = static_cast<int16_t>(pick(16) & (r < count / 3 ? 15 : 7));
            records.push_back(words);
        }
        // The last record without one code and with two others, every
        // condition on a flag holding: the lists keep the codes of the last
        // tables that had them, in whichever piece or gap.
        std::vector<int16_t>& last = records.back();
        const int none = pick(3);
        for (int v = 0; v < 3; ++v)
            last[static_cast<size_t>(v)] = static_cast<int16_t>(v == none ? 0 : 1 + v);
        last[8] = 15;
        for (const int storeBlocks : {100, blocks}) {
            SCOPED_TRACE(::testing::Message() << "store " << storeBlocks);
            enum Way { Across, Unwalked, Pieces, OneByOne };
            TablesRun runs[4];
            for (const Way way : {Across, Unwalked, Pieces, OneByOne}) {
                batchRecords = records;
                batchSize = 1;
                Stage(StageTables, 9, c,
                      {{"A", 1, 1, 7, 0, 16},
                       {"B", 1, 2, 7, 0, 16},
                       {"C", 1, 3, 7, 0, 16},
                       {"R", 3, 4, 0, 0, 64},
                       {"D", 1, 8, 199, 0, 16},
                       {"F", 1, 9, 15, 0, 16}},
                      0, blocks);
                x->noLoop = true;
                if (way == Across) {
                    ++rounds;
                    // A jump from outside into a stretch ends it before
                    // the landing.
                    for (int32_t r = x->chainCount; r < x->chainCount + x->superCount; ++r) {
                        const FusedChain& across = x->chains[r];
                        if (entry) {
                            const int32_t landing = c.words[entryWord] + entryFrom + 1;
                            EXPECT_FALSE(across.start < landing && landing < across.end);
                            cut += across.end <= landing;
                        }
                    }
                }
                if (way == Unwalked) {
                    // The run across takes its first piece's records, but
                    // never walks the steps to its last piece.
                    for (int32_t r = x->chainCount; r < x->chainCount + x->superCount; ++r) {
                        std::free(x->chains[r].foldSteps);
                        x->chains[r].foldSteps = nullptr;
                    }
                }
                if (way == Pieces) {
                    for (int32_t r = 0; r < x->chainCount; ++r)
                        x->chains[r].superRun = 0;
                    for (int32_t k = 0; k < x->fusedCount; ++k)
                        x->fused[k].superRun = 0;
                    for (int32_t p = 1; p <= x->codeWords; ++p)
                        if (x->codeMarks[p] == MarkFusedBranch)
                            x->branches[x->branchIndex[p]].superRun = 0;
                }
                if (way == OneByOne)
                    SendFusedIncrementsOneByOne();
                RunOverTablesFile(blocks, storeBlocks, way == OneByOne, runs[way]);
                if (way == Across) {
                    for (int32_t r = x->chainCount; r < x->chainCount + x->superCount; ++r) {
                        const FusedChain& across = x->chains[r];
                        entered += across.keepable > 0;
                        // Its guarded tables were found resident, and the
                        // record then walked the steps.
                        walked += across.guardCount > 0 && across.guardsResident != 0;
                        named += across.optionSteps && across.keepable > 0;
                        // Some walk on past the last piece.
                        trailed += across.guardsResident != 0 && across.walkEnd != across.end;
                        // Some start the walk before the first piece.
                        led += across.guardsResident != 0 && across.leadSteps != nullptr;
                        if (floats)
                            floatWalked += across.guardCount > 0 && across.guardsResident != 0;
                        guardsKept += across.guardKeepable > 0;
                    }
                }
                TearDown();
                SetUp();
            }
            ExpectSameRun(runs[Unwalked], runs[Across]);
            ExpectSameRun(runs[Pieces], runs[Across]);
            ExpectSameRun(runs[OneByOne], runs[Across]);
        }
        if (HasFailure())
            return;
    }
    // The stretches drawn reach the run across their pieces, some walk the
    // steps between them, some from before the first piece and some on
    // past the last piece, some with labels
    // naming settings among them, and some are cut by a jump into them.
    EXPECT_GT(entered, rounds / 4);
    EXPECT_GT(walked, rounds / 8);
    EXPECT_GT(trailed, 0);
    EXPECT_GT(led, 0);
    EXPECT_GT(named, 0);
    EXPECT_GT(cut, 0);
    EXPECT_GT(floatWalked, 0);
    EXPECT_GT(guardsKept, rounds / 8);
}

// The lists keep the codes of the last table that had them.  A run, tables
// under conditions, and a last piece whose column variable has no code in
// the last record: its column list keeps the code of the last table under
// a condition, not that of the run before it nor of an earlier table
// under a condition.
TEST_F(InstructionTest, TheListsKeepTheCodesOfTheLastTableAcrossAConditionalOne) {
    // The column variables of the tables under the conditions, one after
    // another, each over C's rows, before the last piece and after it; the
    // last record has B's code 2 and C's 3.
    const struct {
        std::vector<int> before, after;
    } cases[] = {{{3}, {}}, {{3, 2}, {}}, {{2, 3}, {}}, {{2}, {3}}};
    for (const auto& k : cases) {
        const std::vector<int>& conditional = k.before;
        const int lastColumn = k.after.empty() ? conditional.back() : k.after.back();
        SCOPED_TRACE(::testing::Message() << "tables under conditions " << conditional.size()
                                          << " and " << k.after.size() << " after, last over "
                                          << lastColumn);
        Code c;
        auto increment = [&c](int rowVar, int columnVar, int32_t at) {
            c.op(30).op(133).i32(4).op(195);
            c.op(41).i32(rowVar).w(13).w(13).w(7);
            c.op(45).op(41).i32(columnVar).w(13).w(13).w(7);
            c.op(19).i32(at).w(5).w(5).w(5).w(0).w(0).w(3);
        };
        increment(1, 2, 1);
        increment(2, 1, 1 + 608);
        int32_t position = 1 + 2 * 608;
        auto underConditions = [&](const std::vector<int>& columnVars) {
            for (const int columnVar : columnVars) {
                c.op(5).i32(9).w(1).op(56).w(0);
                const int32_t at = c.here() - 2;
                increment(3, columnVar, position);
                position += 608;
                c.words[static_cast<size_t>(at)] = static_cast<int16_t>(c.here() - at - 1);
            }
        };
        underConditions(conditional);
        increment(1, 5, position);
        position += 608;
        underConditions(k.after);
        c.op(110);
        std::vector<std::vector<int16_t>> records;
        for (int r = 0; r < 60; ++r) {
            std::vector<int16_t> words(9, 0);
            for (const int v : {0, 1, 2, 4})
                words[static_cast<size_t>(v)] = static_cast<int16_t>(1 + (r + v) % 4);
            RealToWords(1.5, words.data() + 3);
            words[8] = 1;
            records.push_back(words);
        }
        // The last record: B's code 2, C's 3, none for E.
        records.back()[1] = 2;
        records.back()[2] = 3;
        records.back()[4] = 0;
        const int blocks = 16;
        enum Way { Across, Pieces, OneByOne };
        TablesRun runs[3];
        for (const Way way : {Across, Pieces, OneByOne}) {
            batchRecords = records;
            batchSize = 1;
            Stage(StageTables, 9, c,
                  {{"A", 1, 1, 7, 0, 16},
                   {"B", 1, 2, 7, 0, 16},
                   {"C", 1, 3, 7, 0, 16},
                   {"R", 3, 4, 0, 0, 64},
                   {"E", 1, 5, 7, 0, 16},
                   {"F", 1, 9, 15, 0, 16}},
                  0, blocks);
            x->noLoop = true;
            ASSERT_EQ(x->superCount, 1);
            if (way == Pieces)
                for (int32_t k = 0; k < x->fusedCount; ++k)
                    x->fused[k].superRun = 0;
            if (way == Pieces)
                for (int32_t r = 0; r < x->chainCount; ++r)
                    x->chains[r].superRun = 0;
            if (way == Pieces)
                for (int32_t p = 1; p <= x->codeWords; ++p)
                    if (x->codeMarks[p] == MarkFusedBranch)
                        x->branches[x->branchIndex[p]].superRun = 0;
            if (way == OneByOne)
                SendFusedIncrementsOneByOne();
            RunOverTablesFile(blocks, blocks, way == OneByOne, runs[way]);
            if (way == Across) {
                EXPECT_TRUE(runs[Across].acrossKeeping);
            }
            TearDown();
            SetUp();
        }
        EXPECT_EQ(runs[OneByOne].columns[0], lastColumn);
        ExpectSameRun(runs[Pieces], runs[Across]);
        ExpectSameRun(runs[OneByOne], runs[Across]);
    }
}

// A record that walks from the first piece to the last raises the tables
// under the conditions straight in their pages, which it may only do while
// those pages sit changed and stamped with the store's counter, and while
// no run among those tables keeps its totals outside the pages.  Two
// pieces on page 0 (the second across its end), a run of two tables under
// a condition on page 1, and
// after them a table under another condition alone on page 3 (walked on to
// after the last piece), whose first increment takes a new page into the
// store (the counter moves).  The
// records: the run under the condition raised for a while (the pieces go
// their own way at first, so it could take to keeping its totals), then
// the table on page 3, then the run's condition false for a while (its
// page stays stamped before the counter), then true again.
TEST_F(InstructionTest, ARecordWalkingToTheLastPieceRaisesTheTablesUnderConditionsInTheirPages) {
    Code c;
    auto increment = [&c](int rowVar, int columnVar, int32_t at) {
        c.op(30).op(133).i32(4).op(195);
        c.op(41).i32(rowVar).w(13).w(13).w(7);
        c.op(45).op(41).i32(columnVar).w(13).w(13).w(7);
        c.op(19).i32(at).w(5).w(5).w(5).w(0).w(0).w(3);
    };
    auto branch = [&c](int bit, const std::function<void()>& body) {
        c.op(5).i32(9).w(bit).op(56).w(0);
        const int32_t at = c.here() - 2;
        body();
        c.words[static_cast<size_t>(at)] = static_cast<int16_t>(c.here() - at - 1);
    };
    // The last piece's table lies across the end of page 0, its last
    // plane cut between rows 2 and 3: the page a record uses last there is
    // that of its row.
    increment(1, 2, 1);
    branch(1, [&] {
        increment(2, 3, 1 + ItfPageBytes + 128);
        increment(3, 1, 1 + ItfPageBytes + 128 + 608);
    });
    increment(2, 1, 1 + ItfPageBytes - 520);
    branch(2, [&] { increment(1, 3, 1 + 3 * ItfPageBytes); });
    c.op(110);
    // Per stretch of records: how many, and the flags.
    const struct {
        int records, flags;
    } stretches[] = {{14, 1}, {1, 2}, {15, 0}, {20, 1}};
    std::vector<std::vector<int16_t>> records;
    for (const auto& stretch : stretches)
        for (int r = 0; r < stretch.records; ++r) {
            std::vector<int16_t> words(9, 0);
            for (int v = 0; v < 3; ++v)
                words[static_cast<size_t>(v)] =
                    static_cast<int16_t>(1 + (records.size() + 2 * v) % 4);
            RealToWords(1.5, words.data() + 3);
            words[8] = static_cast<int16_t>(stretch.flags);
            records.push_back(words);
        }
    const int blocks = 40;
    enum Way { Across, OneByOne };
    TablesRun runs[2];
    for (const Way way : {Across, OneByOne}) {
        batchRecords = records;
        batchSize = 1;
        Stage(StageTables, 9, c,
              {{"A", 1, 1, 7, 0, 16},
               {"B", 1, 2, 7, 0, 16},
               {"C", 1, 3, 7, 0, 16},
               {"R", 3, 4, 0, 0, 64},
               {"D", 1, 8, 199, 0, 16},
               {"F", 1, 9, 15, 0, 16}},
              0, blocks);
        x->noLoop = true;
        ASSERT_EQ(x->superCount, 1);
        ASSERT_EQ(x->chains[x->chainCount].guardCount, 3);
        if (way == OneByOne)
            SendFusedIncrementsOneByOne();
        RunOverTablesFile(blocks, blocks, way == OneByOne, runs[way]);
        if (way == Across) {
            EXPECT_NE(x->chains[x->chainCount].guardsResident, 0u);
        }
        TearDown();
        SetUp();
    }
    ExpectSameRun(runs[OneByOne], runs[Across]);
}

// The cells of the tables under the conditions, kept outside the pages
// while records walk, go back before anything else reaches them: a record
// that does not walk (weight 0 now and then) raises them through the
// tables' own increments, and the store's close writes them.  Three
// pieces on page 0 and two tables under conditions: on pages of their own
// (kept), the second raising the first's cells too, or the first's cells
// raised again by a table after a condition on the weight, outside the
// run (never kept).
TEST_F(InstructionTest, TablesUnderConditionsKeptOutsideThePagesGoBackBeforeOthersReachThem) {
    enum Sharing { None, TwoUnderConditions, OneOutside };
    for (const Sharing sharing : {None, TwoUnderConditions, OneOutside}) {
        SCOPED_TRACE(::testing::Message() << "sharing " << sharing);
        Code c;
        auto increment = [&c](int rowVar, int columnVar, int32_t at) {
            c.op(30).op(133).i32(4).op(195);
            c.op(41).i32(rowVar).w(13).w(13).w(7);
            c.op(45).op(41).i32(columnVar).w(13).w(13).w(7);
            c.op(19).i32(at).w(5).w(5).w(5).w(0).w(0).w(3);
        };
        auto branch = [&c](int bit, const std::function<void()>& body) {
            c.op(5).i32(9).w(bit).op(56).w(0);
            const int32_t at = c.here() - 2;
            body();
            c.words[static_cast<size_t>(at)] = static_cast<int16_t>(c.here() - at - 1);
        };
        const int32_t first = 1 + ItfPageBytes, second = 1 + 2 * ItfPageBytes;
        increment(1, 2, 1);
        branch(1, [&] { increment(2, 3, first); });
        increment(2, 1, 1 + 608);
        branch(2, [&] { increment(3, 1, sharing == TwoUnderConditions ? first : second); });
        increment(3, 2, 1 + 2 * 608);
        if (sharing == OneOutside) {
            c.op(133).i32(4).op(163).d(1.0).op(56).w(0);
            const int32_t at = c.here() - 2;
            increment(1, 3, first);
            c.words[static_cast<size_t>(at)] = static_cast<int16_t>(c.here() - at - 1);
        }
        c.op(110);
        std::vector<std::vector<int16_t>> records;
        for (int r = 0; r < 400; ++r) {
            std::vector<int16_t> words(9, 0);
            for (int v = 0; v < 3; ++v)
                words[static_cast<size_t>(v)] = static_cast<int16_t>(1 + (r * (v + 2) + v) % 4);
            // Long stretches of walking records, a record that does not
            // walk now and then, and a few in a row late on.
            const bool still = r % 97 == 50 || (r >= 300 && r < 304);
            RealToWords(still ? 0.0 : 1.0 + 0.25 * (r % 3), words.data() + 3);
            words[8] = static_cast<int16_t>(r % 5 == 0 ? 1 : r % 7 == 0 ? 2 : 3);
            records.push_back(words);
        }
        const int blocks = 40;
        enum Way { Across, OneByOne };
        TablesRun runs[2];
        for (const Way way : {Across, OneByOne}) {
            batchRecords = records;
            batchSize = 1;
            Stage(StageTables, 9, c,
                  {{"A", 1, 1, 7, 0, 16},
                   {"B", 1, 2, 7, 0, 16},
                   {"C", 1, 3, 7, 0, 16},
                   {"R", 3, 4, 0, 0, 64},
                   {"D", 1, 8, 199, 0, 16},
                   {"F", 1, 9, 15, 0, 16}},
                  0, blocks);
            x->noLoop = true;
            ASSERT_EQ(x->superCount, 1);
            if (way == OneByOne)
                SendFusedIncrementsOneByOne();
            RunOverTablesFile(blocks, blocks, way == OneByOne, runs[way]);
            if (way == Across) {
                const FusedChain& across = x->chains[x->chainCount];
                if (sharing == None) {
                    EXPECT_EQ(across.guardCount, 2);
                    EXPECT_NE(across.guardsResident, 0u);
                    EXPECT_EQ(across.guardKeepable, 1);
                } else {
                    EXPECT_NE(across.guardKeepable, 1);
                }
            }
            TearDown();
            SetUp();
        }
        ExpectSameRun(runs[OneByOne], runs[Across]);
    }
}

// A record that starts its walk at a condition before the first piece
// leaves in the lists the codes of the table under it where no later table
// has one: here every later table's column is E, which the last record
// has no code for, so the column list keeps B's code from the table before
// the first piece.
TEST_F(InstructionTest, AWalkFromBeforeTheFirstPieceLeavesItsTablesCodesInTheLists) {
    // Weighted tables of doubles, and float tables with no weight and with
    // one.
    for (const int kind : {5, 2, 1}) {
        SCOPED_TRACE(::testing::Message() << "kind " << kind);
        Code c;
        auto increment = [&c, kind](int rowVar, int columnVar, int32_t at) {
            c.op(30);
            if (kind != 2)
                c.op(133).i32(4).op(195);
            c.op(41).i32(rowVar).w(13).w(13).w(7);
            c.op(45).op(41).i32(columnVar).w(13).w(13).w(7);
            c.op(19).i32(at).w(5).w(5).w(kind).w(0).w(0).w(3);
        };
        auto branch = [&c](int bit, const std::function<void()>& body) {
            c.op(5).i32(9).w(bit).op(56).w(0);
            const int32_t at = c.here() - 2;
            body();
            c.words[static_cast<size_t>(at)] = static_cast<int16_t>(c.here() - at - 1);
        };
        branch(1, [&] { increment(3, 2, 1); });
        increment(1, 5, 1 + 608);
        branch(2, [&] { increment(3, 5, 1 + 2 * 608); });
        increment(2, 5, 1 + 3 * 608);
        c.op(110);
        std::vector<std::vector<int16_t>> records;
        for (int r = 0; r < 60; ++r) {
            std::vector<int16_t> words(9, 0);
            for (const int v : {0, 1, 2, 4})
                words[static_cast<size_t>(v)] = static_cast<int16_t>(1 + (r + v) % 4);
            RealToWords(1.5, words.data() + 3);
            words[8] = static_cast<int16_t>(r % 4);
            records.push_back(words);
        }
        // The last record: B's code 2, none for E, both conditions holding.
        records.back()[1] = 2;
        records.back()[4] = 0;
        records.back()[8] = 3;
        const int blocks = 16;
        enum Way { Across, OneByOne };
        TablesRun runs[2];
        for (const Way way : {Across, OneByOne}) {
            batchRecords = records;
            batchSize = 1;
            Stage(StageTables, 9, c,
                  {{"A", 1, 1, 7, 0, 16},
                   {"B", 1, 2, 7, 0, 16},
                   {"C", 1, 3, 7, 0, 16},
                   {"R", 3, 4, 0, 0, 64},
                   {"E", 1, 5, 7, 0, 16},
                   {"F", 1, 9, 15, 0, 16}},
                  0, blocks);
            x->noLoop = true;
            ASSERT_EQ(x->superCount, 1);
            if (way == OneByOne)
                SendFusedIncrementsOneByOne();
            RunOverTablesFile(blocks, blocks, way == OneByOne, runs[way]);
            if (way == Across) {
                EXPECT_NE(x->chains[x->chainCount].leadSteps, nullptr);
                EXPECT_NE(x->chains[x->chainCount].guardsResident, 0u);
            }
            TearDown();
            SetUp();
        }
        EXPECT_EQ(runs[OneByOne].columns[0], 2);
        ExpectSameRun(runs[OneByOne], runs[Across]);
    }
}

// A record may walk on past a run's last piece through an IF block, but
// not through the pieces of another run across conditional tables inside
// it: that run keeps its totals outside the pages, where the walk would
// not raise them.  Two pieces with a table under a condition between them,
// then IF ... THEN two tables with a table under a nested condition between
// them (which could make a run across of their own).  The records take
// every pattern of the flags; the first ones go the pieces' way (no page
// of the tables under the conditions is current yet), so such an inner
// run would take to keeping its totals before the first walk.
TEST_F(InstructionTest, AWalkPastTheLastPieceStopsBeforeTheNextRunAcross) {
    Code c;
    auto increment = [&c](int rowVar, int columnVar, int32_t at) {
        c.op(30).op(133).i32(4).op(195);
        c.op(41).i32(rowVar).w(13).w(13).w(7);
        c.op(45).op(41).i32(columnVar).w(13).w(13).w(7);
        c.op(19).i32(at).w(5).w(5).w(5).w(0).w(0).w(3);
    };
    auto branch = [&c](int bit, const std::function<void()>& body) {
        c.op(5).i32(9).w(bit).op(56).w(0);
        const int32_t at = c.here() - 2;
        body();
        c.words[static_cast<size_t>(at)] = static_cast<int16_t>(c.here() - at - 1);
    };
    increment(1, 2, 1);
    branch(1, [&] { increment(2, 3, 1 + 608); });
    increment(2, 1, 1 + 2 * 608);
    branch(2, [&] {
        increment(3, 1, 1 + 3 * 608);
        branch(4, [&] { increment(1, 3, 1 + 4 * 608); });
        increment(3, 2, 1 + 5 * 608);
    });
    c.op(110);
    std::vector<std::vector<int16_t>> records;
    for (int r = 0; r < 80; ++r) {
        std::vector<int16_t> words(9, 0);
        for (int v = 0; v < 3; ++v)
            words[static_cast<size_t>(v)] = static_cast<int16_t>(1 + (r + 3 * v) % 4);
        RealToWords(1.5, words.data() + 3);
        words[8] = static_cast<int16_t>(r < 10 ? 2 : (r * 5) % 8);
        records.push_back(words);
    }
    const int blocks = 40;
    enum Way { Across, OneByOne };
    TablesRun runs[2];
    for (const Way way : {Across, OneByOne}) {
        batchRecords = records;
        batchSize = 1;
        Stage(StageTables, 9, c,
              {{"A", 1, 1, 7, 0, 16},
               {"B", 1, 2, 7, 0, 16},
               {"C", 1, 3, 7, 0, 16},
               {"R", 3, 4, 0, 0, 64},
               {"D", 1, 8, 199, 0, 16},
               {"F", 1, 9, 15, 0, 16}},
              0, blocks);
        x->noLoop = true;
        ASSERT_GE(x->superCount, 1);
        if (way == OneByOne)
            SendFusedIncrementsOneByOne();
        RunOverTablesFile(blocks, blocks, way == OneByOne, runs[way]);
        if (way == Across) {
            EXPECT_NE(x->chains[x->chainCount].guardsResident, 0u);
        }
        TearDown();
        SetUp();
    }
    ExpectSameRun(runs[OneByOne], runs[Across]);
}

// A label between the pieces names option settings, as an ENDIF's does.
// While they are the settings in force the label changes nothing and the
// records walk across it; a record whose settings in force are others must
// go the pieces' way, so that the label changes them as its instruction
// does (here the stage's start names the stage's own settings again on
// every record, so no record may walk).
TEST_F(InstructionTest, ALabelNamingOtherSettingsBetweenThePiecesChangesThemAsItsInstructionDoes) {
    const struct {
        const char* what;
        bool startNames; // the stage's start names settings 0 on every record
        int label;       // the settings the label names
        bool walks;
    } cases[] = {{"the settings in force", false, 0, true},
                 {"others, in force from the first record on", false, 5, true},
                 {"others, the start naming the stage's own", true, 5, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Code c;
        auto increment = [&c](int rowVar, int columnVar, int32_t at) {
            c.op(30).op(133).i32(4).op(195);
            c.op(41).i32(rowVar).w(13).w(13).w(7);
            c.op(45).op(41).i32(columnVar).w(13).w(13).w(7);
            c.op(19).i32(at).w(5).w(5).w(5).w(0).w(0).w(3);
        };
        auto names = [&c](int id) {
            if (id == 0)
                c.op(40).w(1).w(0);
            else
                c.op(40).w(3).w(static_cast<int16_t>(id)).w(2).w(7);
        };
        if (k.startNames)
            names(0);
        increment(1, 2, 1);
        c.op(5).i32(9).w(1).op(56).w(0);
        const int32_t at = c.here() - 2;
        increment(2, 3, 1 + 608);
        c.words[static_cast<size_t>(at)] = static_cast<int16_t>(c.here() - at - 1);
        names(k.label);
        increment(3, 1, 1 + 2 * 608);
        c.op(110);
        std::vector<std::vector<int16_t>> records;
        for (int r = 0; r < 12; ++r) {
            std::vector<int16_t> words(9, 0);
            for (int v = 0; v < 3; ++v)
                words[static_cast<size_t>(v)] = static_cast<int16_t>(1 + (r + 2 * v) % 4);
            RealToWords(1.5, words.data() + 3);
            words[8] = static_cast<int16_t>(r % 3 == 0 ? 0 : 1);
            records.push_back(words);
        }
        const int blocks = 40;
        enum Way { Across, OneByOne };
        TablesRun runs[2];
        for (const Way way : {Across, OneByOne}) {
            batchRecords = records;
            batchSize = 1;
            Stage(StageTables, 9, c,
                  {{"A", 1, 1, 7, 0, 16},
                   {"B", 1, 2, 7, 0, 16},
                   {"C", 1, 3, 7, 0, 16},
                   {"R", 3, 4, 0, 0, 64},
                   {"D", 1, 8, 199, 0, 16},
                   {"F", 1, 9, 15, 0, 16}},
                  0, blocks);
            x->noLoop = true;
            ASSERT_EQ(x->superCount, 1);
            if (way == OneByOne)
                SendFusedIncrementsOneByOne();
            RunOverTablesFile(blocks, blocks, way == OneByOne, runs[way]);
            if (way == Across) {
                EXPECT_EQ(x->chains[x->chainCount].guardsResident != 0, k.walks);
            }
            EXPECT_EQ(x->lastOptionsId, k.label);
            TearDown();
            SetUp();
        }
        ExpectSameRun(runs[OneByOne], runs[Across]);
    }
}

// IF, ELSEIF and ELSE groups over tables, one-line IFs and tables on every
// record between them, walked as one step from the first condition or a
// later one, leave what their instructions leave: random groups (nested
// IFs, a table in two branches, labels naming the settings in force or
// others, a condition that runs one instruction at a time ending a walk)
// over records with codes outside the tables, 0 and missing weights.
TEST_F(InstructionTest, WalksOfConditionsAndTheirTablesLeaveWhatTheirInstructionsLeave) {
    std::mt19937 random(20261218);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int rounds = 0, walks = 0, named = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const bool floats = round % 4 == 3;
        const int mainKind = floats ? 2 : 5;
        const int Planes = floats ? 2 : 3;
        const int cellBytes = floats ? 4 : 8;
        int32_t position = 1 + 8 * pick(40);
        std::vector<int32_t> tables;
        auto newTable = [&] {
            const int32_t at = position;
            position += 5 * 5 * Planes * cellBytes + 8 * pick(3);
            tables.push_back(at);
            return at;
        };
        Code c;
        // Now and then a table reads another weight, or the same into the
        // other register, or none, among the tables a record walks: each
        // leaves its own weights in the registers, and the real register
        // as the last one with a weight left it.
        const bool mixed = round % 5 == 2;
        auto table = [&](int32_t at, bool weightless = false) {
            c.op(30);
            const int other = weightless ? 2 : mixed ? pick(6) : 5;
            if (other == 0)
                c.op(135).d(0.75).op(195);
            else if (other == 1)
                c.op(133).i32(4).op(194);
            else if (other != 2 && (!floats || round % 8 == 7))
                c.op(133).i32(4).op(195);
            c.op(41).i32(1 + pick(3)).w(13).w(13).w(7);
            c.op(45).op(41).i32(1 + pick(3)).w(13).w(13).w(7);
            c.op(19).i32(at).w(5).w(5).w(static_cast<int16_t>(mainKind)).w(0).w(0).w(3);
        };
        // A code in a range (code 0 and codes past 4 fail) or a flag bit.
        auto condition = [&] {
            if (pick(2) == 0) {
                const int lo = 1 + pick(3);
                c.op(31).i32(1 + pick(3)).w(13).w(13).op(16).w((lo << 8) | (lo + pick(3)));
            } else {
                c.op(5).i32(9).w(1 << pick(4));
            }
        };
        // The label where a branch lands names the settings now and then:
        // mostly those in force from the start (0), now and then others.
        auto label = [&] {
            if (pick(3) != 0)
                return;
            if (pick(6) != 0)
                c.op(40).w(1).w(0);
            else
                c.op(40).w(3).w(5).w(2).w(7);
        };
        // The 56 of a condition just emitted; its landing set by `land`.
        auto branch = [&c] {
            c.op(56).w(0);
            return c.here() - 2;
        };
        auto land = [&c](int32_t at) {
            c.words[static_cast<size_t>(at)] = static_cast<int16_t>(c.here() - at - 1);
        };
        std::vector<int32_t> inGroup; // the tables of the group so far
        auto body = [&](bool nested) {
            for (int k = 1 + pick(3); k > 0; --k) {
                if (nested && pick(4) == 0) {
                    condition();
                    const int32_t at = branch();
                    table(newTable());
                    land(at);
                    label();
                } else if (!inGroup.empty() && pick(5) == 0) {
                    table(inGroup[static_cast<size_t>(pick(static_cast<int>(inGroup.size())))]);
                } else {
                    inGroup.push_back(newTable());
                    table(inGroup.back());
                }
            }
        };
        // The last group an IF with more branches, which the last record
        // (every flag set, codes 3) mostly takes by its first: what its
        // table and the constant false after it leave is what the stage
        // ends with.
        const int groups = 2 + pick(5);
        for (int g = 0; g < groups; ++g) {
            const int shape = g + 1 == groups ? 3 + pick(5) : pick(8);
            if (shape == 0) {
                table(newTable());
                continue;
            }
            if (shape == 1) {
                // A condition on the weight, which runs one instruction at
                // a time.
                c.op(133).i32(4).op(163).d(1.0);
                const int32_t at = branch();
                table(newTable());
                land(at);
                continue;
            }
            if (shape == 2) {
                condition();
                const int32_t at = branch();
                table(newTable());
                land(at);
                label();
                continue;
            }
            // IF, some ELSEIFs and now and then an ELSE: each branch but
            // the last ends with a constant false landing at the end.
            inGroup.clear();
            condition();
            int32_t open = branch();
            if (g + 1 == groups) {
                // One table, its last plane cut by a page end between rows
                // 0 and 3: the page used last is that of the record's row.
                // Positions count bytes from 1.
                const int32_t cut = (Planes - 1) * 25 * cellBytes + 2 * 5 * cellBytes;
                const int32_t at = ((position + cut) / ItfPageBytes + 1) * ItfPageBytes - cut + 1;
                position = at + 5 * 5 * Planes * cellBytes;
                inGroup.push_back(at);
                // With no weight in the mixed rounds: the real register
                // stays as the tables walked before it left it.
                table(at, mixed);
            } else {
                body(true);
            }
            std::vector<int32_t> ends;
            const int more = g + 1 == groups ? 1 + pick(2) : pick(3);
            const bool otherwise = pick(2) == 0;
            for (int e = 0; e < more + (otherwise ? 1 : 0); ++e) {
                c.op(34);
                ends.push_back(branch());
                land(open);
                open = 0;
                label();
                if (e < more) {
                    condition();
                    open = branch();
                }
                body(true);
            }
            if (open != 0)
                land(open);
            for (const int32_t at : ends)
                land(at);
            label();
        }
        c.op(110);
        const int blocks = (position + 256 * 8) / 512 + 2;

        const double weights[] = {1.0, 0.5, 2.25, 0.0, -1.5, MissingReal};
        std::vector<std::vector<int16_t>> records;
        const int count = 100 + pick(200);
        for (int r = 0; r < count; ++r) {
            std::vector<int16_t> words(9, 0);
            for (int v = 0; v < 3; ++v)
                words[static_cast<size_t>(v)] =
                    static_cast<int16_t>(pick(8) == 0 ? 5 + pick(3) : pick(5));
            RealToWords(weights[pick(10) < 7 ? 0 : pick(6)], words.data() + 3);
            words[8] = static_cast<int16_t>(pick(16));
            records.push_back(words);
        }
        records.back() = {3, 3, 3, 0, 0, 0, 0, 0, 15};
        // Now and then a last weight of 0, which raises the count plane
        // alone: the page used last is then that plane's.
        RealToWords(round % 3 == 1 ? 0.0 : 1.5, records.back().data() + 3);
        for (const int storeBlocks : {3, blocks}) {
            SCOPED_TRACE(::testing::Message() << "store " << storeBlocks);
            // Walked from the first condition, from the second on (the
            // first runs as its branch), by the branches one by one, and
            // by the instructions.
            enum Way { Walked, Entered, Branches, OneByOne };
            TablesRun runs[4];
            for (const Way way : {Walked, Entered, Branches, OneByOne}) {
                batchRecords = records;
                batchSize = 1;
                Stage(StageTables, 9, c,
                      {{"A", 1, 1, 7, 0, 16},
                       {"B", 1, 2, 7, 0, 16},
                       {"C", 1, 3, 7, 0, 16},
                       {"R", 3, 4, 0, 0, 64},
                       // D, which no table reads, takes word 8's slot, so
                       // that the flags reach F from the records' ninth word.
                       {"D", 1, 8, 199, 0, 16},
                       {"F", 1, 9, 15, 0, 16}},
                      0, blocks);
                x->noLoop = true;
                if (way == Walked) {
                    ++rounds;
                    walks += x->walkCount > 0;
                    for (int32_t w = 0; w < x->walkCount; ++w)
                        named += x->walks[w].optionSteps;
                } else {
                    for (int32_t p = 1; p <= x->codeWords; ++p)
                        if (x->codeMarks[p] == MarkFusedBranch &&
                            (way != Entered || x->branches[x->branchIndex[p]].walkStep == 0))
                            x->branches[x->branchIndex[p]].walk = 0;
                }
                if (way == OneByOne)
                    SendFusedIncrementsOneByOne();
                RunOverTablesFile(blocks, storeBlocks, way == OneByOne, runs[way]);
                TearDown();
                SetUp();
            }
            ExpectSameRun(runs[Entered], runs[Walked]);
            ExpectSameRun(runs[Branches], runs[Walked]);
            ExpectSameRun(runs[OneByOne], runs[Walked]);
        }
        if (HasFailure())
            return;
    }
    // Most rounds hold a walk, and some walks name settings.
    EXPECT_GT(walks, rounds / 2);
    EXPECT_GT(named, 0);
}

// A walk's lone table raised straight in its page keeps the page's place
// only while the store does: here an IF over a large table and an ELSE over
// a small one.  The small table's records come first, then records whose
// large table's cells walk over more pages than the store has slots (the
// small table's page is pushed out), then the small table's again, whose
// page comes back into another slot: their cells must go there.
TEST_F(InstructionTest, AWalksLoneTableFollowsItsPageIntoAnotherSlot) {
    const int32_t small = 1 + 8;
    const int32_t large = 1 + 24 * ItfPageBytes;
    Code c;
    auto increment = [&c](int row, int column, int shift, int codes, int size, int32_t at) {
        c.op(30).op(133).i32(4).op(195);
        c.op(41).i32(row).w(shift).w(shift).w(codes);
        c.op(45).op(41).i32(column).w(shift).w(shift).w(codes);
        c.op(19).i32(at).w(size).w(size).w(5).w(0).w(0).w(3);
    };
    // Two tables on every record first, in a page of their own.
    increment(1, 2, 13, 7, 5, 1 + ItfPageBytes);
    increment(2, 1, 13, 7, 5, 1 + ItfPageBytes + 5 * 5 * 3 * 8);
    // Flag 16 of F.
    c.op(5).i32(9).w(16).op(56).w(0);
    const int32_t open = c.here() - 2;
    increment(8, 8, 0, 199, 200, large);
    c.op(34).op(56).w(0);
    const int32_t end = c.here() - 2;
    c.words[static_cast<size_t>(open)] = static_cast<int16_t>(c.here() - open - 1);
    increment(1, 2, 13, 7, 5, small);
    c.words[static_cast<size_t>(end)] = static_cast<int16_t>(c.here() - end - 1);
    c.op(110);
    const int blocks = (large + 200 * 200 * 3 * 8) / 512 + 2;
    ASSERT_GT(blocks / 8, PageStoreSlots(100));

    std::mt19937 random(20261219);
    std::vector<std::vector<int16_t>> records;
    auto smallOnes = [&] {
        for (int r = 0; r < 40; ++r) {
            std::vector<int16_t> words(9, 0);
            words[0] = static_cast<int16_t>(random() % 6);
            words[1] = static_cast<int16_t>(random() % 6);
            RealToWords(r % 7 == 3 ? 0.5 : 1.0, words.data() + 3);
            records.push_back(words);
        }
    };
    smallOnes();
    for (int d = 1; d <= 199; ++d) {
        std::vector<int16_t> words(9, 0);
        RealToWords(1.0, words.data() + 3);
        words[7] = static_cast<int16_t>(d);
        words[8] = 16;
        records.push_back(words);
    }
    smallOnes();
    enum Way { Walked, Branches, OneByOne };
    TablesRun runs[3];
    for (const Way way : {Walked, Branches, OneByOne}) {
        batchRecords = records;
        batchSize = 1;
        Stage(StageTables, 9, c,
              {{"A", 1, 1, 7, 0, 16},
               {"B", 1, 2, 7, 0, 16},
               {"C", 1, 3, 7, 0, 16},
               {"R", 3, 4, 0, 0, 64},
               {"D", 1, 8, 199, 0, 16},
               {"F", 1, 9, 31, 0, 16}},
              0, blocks);
        x->noLoop = true;
        if (way == Walked)
            EXPECT_GT(x->walkCount, 0);
        else
            for (int32_t p = 1; p <= x->codeWords; ++p)
                if (x->codeMarks[p] == MarkFusedBranch)
                    x->branches[x->branchIndex[p]].walk = 0;
        if (way == OneByOne)
            SendFusedIncrementsOneByOne();
        RunOverTablesFile(blocks, 100, way == OneByOne, runs[way]);
        TearDown();
        SetUp();
    }
    ExpectSameRun(runs[Branches], runs[Walked]);
    ExpectSameRun(runs[OneByOne], runs[Walked]);
}

TEST_F(InstructionTest, AJumpIntoAnIncrementRunsItsInstructionsOneByOne) {
    // A jump past the increment's 133 to its 194: the weight is the real
    // already in hand (2.0), not R's 5.0.
    Code c;
    c.op(135).d(2.0).op(194).op(55).i32(13);
    const Code inc = UsualIncrement(3, 3, 0, 0);
    c.words.insert(c.words.end(), inc.words.begin(), inc.words.end());
    // The 30 is at 10, the 133 at 11, the 194 at 14.
    c.words[7] = 14;
    Stage(StageManip, 16, c, {{"C", 1, 5, 4, 0, 16}, {"W", 1, 6, 4, 0, 16}, {"R", 3, 10, 0, 0, 64}},
          0, 4);
    Word(5)[0] = 2;
    Word(6)[0] = 3;
    RealToWords(5.0, Word(10));
    Run();
    EXPECT_FALSE(Faulted());
    EXPECT_DOUBLE_EQ(Cell(1, 3, 2, 5, 3), 2.0);
    EXPECT_DOUBLE_EQ(Cell(1, 0, 0, 5, 3), 2.0);
}
} // namespace

namespace {
// Record positions of a DATA stage in the byte form: the record before and
// after one instruction.
struct RecordCase {
    const char* what;
    const char* before; // positions 1..12
    std::function<void(Code&)> code;
    std::function<void(ExecTest&, COMTXI*)> set;
    const char* after; // positions 1..12, or null when only registers matter
    std::function<void(ExecTest&, COMTXI*)> check;
};

const RecordCase RecordCases[] = {
    {"text from positions", "AB  CD      ", [](Code& c) { c.op(171).i32(1).i32(4); }, nullptr,
     nullptr,
     [](ExecTest&, COMTXI* x) { EXPECT_EQ(std::wstring(x->text, x->textLength), L"AB  "); }},
    {"text into positions, blank-filled and cut", "............",
     [](Code& c) {
         c.op(170).w(3).w(5).w('X' | ('Y' << 8)).w('\r' | ('Z' << 8)).w('W').op(173).i32(3).i32(4);
     },
     nullptr, "..XY Z......", nullptr},
    {"a 1 in each position appends its code", "1010        ",
     [](Code& c) { c.op(46).i32(1).i32(4); }, nullptr, nullptr,
     [](ExecTest& t, COMTXI*) {
         EXPECT_EQ(t.Rows(), (std::vector<int>{1, 3}));
     }},
    {"non-blank positions counted", "A B C       ", [](Code& c) { c.op(80).i32(1).i32(6); },
     nullptr, nullptr, [](ExecTest&, COMTXI* x) { EXPECT_EQ(x->acc, 3); }},
    {"positions blanked", "ABCDEFGHIJKL", [](Code& c) { c.op(81).i32(3).i32(2); }, nullptr,
     "AB  EFGHIJKL", nullptr},
    {"overlapping moves keep the source", "ABCD        ",
     [](Code& c) { c.op(72).i32(1).i32(3).i32(4); }, nullptr, "ABABCD      ", nullptr},
    {"integer fields into the columns list, ascending without repeats", "03 01 03    ",
     [](Code& c) { c.op(111).i32(1).i32(3).w(4); }, nullptr, nullptr,
     [](ExecTest& t, COMTXI*) {
         EXPECT_EQ(t.Columns(), (std::vector<int>{1, 3}));
     }},
    {"codes into fields, right-aligned and zero-filled", "............",
     [](Code& c) { c.op(107).i32(1).i32(2).w(3); },
     [](ExecTest& t, COMTXI*) {
         t.SetRows({2, 15});
     },
     "0215  ......", nullptr},
    {"a real into positions with two decimals", "............",
     [](Code& c) { c.op(76).i32(1).i32(6); },
     [](ExecTest&, COMTXI* x) {
         x->real = 3.14159;
         const int row = SetfmtFind("OFD");
         TheGlobal->RunSettings[row] = 2;
     },
     "003.14......", nullptr},
    {"a real too big for its positions writes the overflow character and counts", "............",
     [](Code& c) { c.op(76).i32(1).i32(3); }, [](ExecTest&, COMTXI* x) { x->real = 12345; },
     "***.........",
     [](ExecTest& t, COMTXI* x) {
         EXPECT_EQ(x->executionErrors, 1);
         EXPECT_TRUE(t.Logged("Value 12345 too big for $1-3"));
     }},
    {"two runs of positions compared", "ABCABC      ",
     [](Code& c) { c.op(20).i32(1).i32(4).i32(3).op(21).op(20).i32(1).i32(2).i32(3).op(21); },
     nullptr, nullptr, [](ExecTest& t, COMTXI*) { EXPECT_EQ(t.Rows(), std::vector<int>{1}); }},
};

TEST_F(InstructionTest, RecordPositionsOfADataStage) {
    for (const RecordCase& k : RecordCases) {
        SCOPED_TRACE(k.what);
        TheGlobal->Rcp.maxRecords = 1;
        Code c;
        k.code(c);
        c.op(110);
        Stage(StageData, 8, c, {}, 12);
        ASSERT_EQ(x->rawForm, RawBytes);
        std::memcpy(x->rawBytes + 1, k.before, 12);
        if (k.set)
            k.set(*this, x);
        x->pc = 1;
        RunStageFrom(x, StateGoOn);
        EXPECT_FALSE(Faulted());
        if (k.after != nullptr) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(x->rawBytes + 1), 12), k.after);
        }
        if (k.check)
            k.check(*this, x);
        TearDown();
        SetUp();
    }
}
} // namespace

TEST_F(InstructionTest, RecordStartClearsEveryWordAVariableCanHold) {
    // Opcode 67 clears as a record start does: the temporary variables in
    // front of the record (packed codes running into a second word, a text
    // ending at the area's last word) and all of the record's own words.
    struct Layout {
        const char* what;
        int leading;
        int lastTemporary; // the last temporary word a variable holds
        std::vector<TestVariable> variables;
    };
    const Layout layouts[] = {
        {"codes over a word end, text inside the area",
         30,
         29,
         {{"XI", 4, 1, 0, 0, 32},
          {"XM", 2, 7, 20, 5, 20},
          {"XT", 7, 24, 5, 0, 96},
          {"R", 3, 31, 0, 0, 64},
          {"Q", 1, 35, 5, 0, 3}}},
        {"text ending at the area's end", 10, 10, {{"XT", 7, 5, 5, 0, 96}, {"Q", 1, 11, 5, 0, 3}}},
        {"no temporaries", 10, 0, {{"Q", 1, 11, 5, 0, 3}}},
    };
    const int r = 60;
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        leadingTemporaries = l.leading;
        Stage(StageData, r, Code().op(67).op(110), l.variables);
        for (int p = 1; p <= r; ++p)
            *Word(p) = 0x5A5A;
        x->stageKind = StageManip; // once through to the end, with no record to read
        Run();
        EXPECT_FALSE(Faulted());
        for (int p = 1; p <= r; ++p) {
            if (p <= l.lastTemporary || p > l.leading) {
                EXPECT_EQ(*Word(p), 0) << "position " << p;
            }
        }
        FreeStageBlocks(x);
    }
}

namespace {
// The record words a TABLES stage's code reads, from the code words of a
// few instructions (a position as its two words, low word first): the
// first and the last word read, or a refusal when some instruction may
// read the record slot otherwise, or the code cannot be read through.
TEST(RecordWordsRead, FromTheVariableOperandsOfTheInstructionsItKnows) {
    auto at = [](int32_t position) {
        int16_t w[2];
        Int32ToWords(position, w);
        return std::vector<int16_t>{w[0], w[1]};
    };
    auto code = [](std::initializer_list<std::vector<int16_t>> pieces) {
        std::vector<int16_t> words{0}; // code[0] is not code
        for (const auto& piece : pieces)
            words.insert(words.end(), piece.begin(), piece.end());
        return words;
    };
    struct Case {
        const char* what;
        std::vector<int16_t> code;
        bool known;
        int32_t first, last;
    };
    const Case cases[] = {
        {"no code: nothing read", code({}), true, 0, 0},
        {"a weighted increment: the code word and the real's four",
         code({{30}, {31}, at(12), {0, 4}, {133}, at(25), {194}, {110}}), true, 12, 28},
        {"a whole number of eight bytes takes four words, of four two",
         code({{82}, at(40), {8}, {82}, at(7), {4}}), true, 7, 43},
        {"codes from bits across a word end take the words they reach",
         code({{1}, at(9), {14, 4}, {19}, at(1), {5, 5, 1, 0, 0, 0}}), true, 9, 10},
        {"a condition and a jump read nothing but the tested word",
         code({{5}, at(3), {2}, {56, 2}, {22}, {6, 1}, {105}, at(4), {106}}), true, 3, 3},
        {"a store into the record: any word may be read", code({{30}, {38}, at(5), {0, 7}}),
         false, 0, 0},
        {"a list path instead of a position", code({{15}, at(0), {0, 4}}), false, 0, 0},
        {"an instruction cut short by the code's end", code({{133}, {25}}), false, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t first = -1, last = -1;
        const bool known = RecordWordsRead(c.code.data(), static_cast<int32_t>(c.code.size()) - 1,
                                           &first, &last);
        EXPECT_EQ(known, c.known) << c.what;
        if (known && c.known) {
            EXPECT_EQ(first, c.first) << c.what;
            EXPECT_EQ(last, c.last) << c.what;
        }
    }
}
} // namespace
