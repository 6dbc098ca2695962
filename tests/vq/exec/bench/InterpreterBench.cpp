// A TABLES stage of 45 weighted 5 x 5 tables (four codes and the totals)
// over records held in memory, run by the interpreter, against a plain C++
// loop making the same cell additions over the same records, at growing
// record counts.  Usage: interpreter_bench [largest record count] [variant]
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/GlobalRecord.h"
#include "support/BenchClock.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/PrepareStage.h"
#include "vq/exec/TablesStore.h"

int GetEditionCode() {
    return 10;
}

namespace {
// Thread CPU seconds when BENCH_CPU is set (a shared machine), else the clock.
double Now() {
    static const bool cpu = std::getenv("BENCH_CPU") != nullptr;
    if (!cpu)
        return bench::Now();
    FILETIME a, b, k, u;
    GetThreadTimes(GetCurrentThread(), &a, &b, &k, &u);
    auto s = [](FILETIME f) {
        return (static_cast<double>(f.dwHighDateTime) * 4294967296.0 + f.dwLowDateTime) / 1e7;
    };
    return s(k) + s(u);
}

constexpr int Tables = 45;
constexpr int Codes = 4;        // codes 1..4; row and column 0 are the totals
constexpr int Side = Codes + 1; // 5 x 5 cells
constexpr int Variables = 10;   // single-coded, one word each, at words 1..10
constexpr int WeightWord = 11;  // the weight, a double at words 11..14
constexpr int RecordWords = 14;

int RowVariable(int t) {
    return t % Variables + 1;
}
int ColumnVariable(int t) {
    return (t * 3 + 1) % Variables + 1;
}
int Variant = 0; // 1: eight no-operations per table (the dispatch alone); 2: no increment;
                 // 3: increments that add nothing; 4: one record per batch (NOLOOP);
                 // 5: one table's worth of no-operations (the record loop alone);
                 // 6: the cells in the page store; 7: likewise, three planes of cells
                 // (weighted counts, counts, squared weights) as weighted tables have

bool RealStore() {
    return Variant == 6 || Variant == 7;
}
int CellKind() {
    return Variant == 7 ? 5 : 3;
}
int32_t TablePosition(int t) {
    // odd byte positions, doubles, one plane or three
    return 1 + t * Side * Side * 8 * (CellKind() == 5 ? 3 : 1);
}

std::vector<int16_t> Source; // RecordWords words per record
size_t SourceRecords = 0;
size_t NextRecord = 0;
std::vector<int16_t> TableArea;

int ReadBatch(COMTXI* x) {
    x->batchCount = 0;
    int16_t* slot = x->data;
    while (NextRecord < SourceRecords && x->batchCount < x->recordsPerPass) {
        slot[1] = slot[2] = slot[3] = slot[4] = 0;
        std::memcpy(slot + 5, &Source[NextRecord * RecordWords], RecordWords * sizeof(int16_t));
        slot += x->recordStride;
        ++NextRecord;
        ++x->batchCount;
    }
    return StateGoOn;
}

int16_t* Span(COMTXI*, int32_t first, int32_t words) {
    if (first < 1 || static_cast<size_t>(first) - 1 + words > TableArea.size())
        return nullptr;
    return TableArea.data() + first - 1;
}

int Txdis(COMTXI*, int, int) {
    return 0;
}

void Build(size_t records) {
    Source.assign(records * RecordWords, 0);
    uint32_t seed = 12345;
    for (size_t i = 0; i < records; ++i) {
        int16_t* r = &Source[i * RecordWords];
        for (int v = 0; v < Variables; ++v) {
            seed = seed * 1103515245u + 12345u;
            r[v] = static_cast<int16_t>((seed >> 16) % Codes + 1);
        }
        seed = seed * 1103515245u + 12345u;
        const double w = 0.5 + ((seed >> 16) % 100) / 50.0;
        std::memcpy(r + WeightWord - 1, &w, 8);
    }
    SourceRecords = records;
}

std::vector<int16_t> StageCode() {
    std::vector<int16_t> c;
    auto i32 = [&](int32_t v) {
        c.push_back(static_cast<int16_t>(v & 0xFFFF));
        c.push_back(static_cast<int16_t>(static_cast<uint32_t>(v) >> 16));
    };
    c.push_back(105);
    i32(0); // the block length, filled in below
    for (int t = 0; t < (Variant == 5 ? 1 : Tables); ++t) {
        if (Variant == 1 || Variant == 5) {
            c.insert(c.end(), {0, 0, 0, 0, 0, 0, 0, 0});
            continue;
        }
        c.push_back(30);
        c.push_back(133);
        i32(WeightWord);
        c.push_back(194);
        c.push_back(45);
        c.push_back(41);
        i32(ColumnVariable(t));
        c.insert(c.end(), {0, 0, static_cast<int16_t>(Variant == 3 ? 0 : Codes)});
        c.push_back(36);
        c.push_back(41);
        i32(RowVariable(t));
        c.insert(c.end(), {0, 0, Codes});
        if (Variant == 2)
            continue;
        c.push_back(19);
        i32(TablePosition(t));
        c.insert(c.end(), {Side, Side, static_cast<int16_t>(CellKind()), 0, 0,
                           static_cast<int16_t>(Variant == 3 ? 0 : 3)});
    }
    const int32_t length = static_cast<int32_t>(c.size());
    c[1] = static_cast<int16_t>(length & 0xFFFF);
    c[2] = static_cast<int16_t>(length >> 16);
    c.push_back(106);
    c.push_back(110);
    return c;
}

// Seconds spent preparing the stage's areas, the pass's data area touched
// once (a fresh block's first touch is paid once per stage, and under Wine
// it is far dearer than the interpretation itself).
double PrepareSeconds = 0;

// The interpreter: seconds for the stage over the records.
double Interpret(size_t records, std::vector<double>* cells) {
    COMTXI* x = static_cast<COMTXI*>(std::calloc(1, sizeof(COMTXI)));
    SetTheExec(x);
    const std::vector<int16_t> code = StageCode();
    x->stageKind = StageTables;
    x->header.wordsPerRecord = RecordWords;
    x->header.codeWordsPlus2 = static_cast<int32_t>(code.size()) + 2;
    x->header.tablesSoFar = Tables;
    x->header.tableSpaceEnd = TablePosition(Tables) - 1;
    x->entries = Variables + 1;
    x->variables = static_cast<ExecVariable*>(std::calloc(x->entries + 1, sizeof(ExecVariable)));
    for (int v = 1; v <= Variables; ++v) {
        x->variables[v].type = 1;
        x->variables[v].wordPosition = v;
        x->variables[v].count = Codes;
        x->variables[v].width = 16;
        x->variables[v].used = 1;
    }
    x->variables[Variables + 1].type = 3;
    x->variables[Variables + 1].wordPosition = WeightWord;
    x->variables[Variables + 1].width = 64;
    x->variables[Variables + 1].used = 1;
    x->recordsToRead = static_cast<int32_t>(records);
    x->noLoop = Variant == 4;
    const double prepareStart = Now();
    if (PrepareStageAreas(x) != 0) {
        std::printf("the stage could not be prepared\n");
        std::exit(1);
    }
    std::memset(x->data, 0, (static_cast<size_t>(x->dataWords) + 2) * sizeof(int16_t));
    PrepareSeconds = Now() - prepareStart;
    std::memcpy(x->code + 1, code.data(), code.size() * sizeof(int16_t));
    CheckStageCode(x);
    static bool told = false;
    if (!told) {
        std::printf("table increments run as one step: %d of %d\n", static_cast<int>(x->fusedCount),
                    Variant == 0 || RealStore() ? Tables : 0);
        told = true;
    }
    TableArea.assign(static_cast<size_t>(x->tablesBlocks) * 256 + 8, 0);
    if (RealStore()) {
        // No file behind it: the tables fit the store's slots, so no page is
        // ever written back before the end, and the end is not needed.
        x->topPage = -1;
        TXDIS(x, -1, x->tablesBlocks);
    }
    NextRecord = 0;
    ResetStacks(x);
    x->weight1 = x->weight2 = 1.0;

    const double start = Now();
    x->pc = 1;
    RunStageFrom(x, StateNextBatch);
    const double seconds = Now() - start;
    if (x->stageStatus == 3)
        std::printf("the stage's code was refused\n");
    cells->assign(static_cast<size_t>(Tables) * Side * Side, 0);
    for (int t = 0; t < Tables; ++t) {
        double* to = &(*cells)[static_cast<size_t>(t) * Side * Side];
        const int32_t first = (TablePosition(t) + 1) / 2;
        if (!RealStore()) {
            std::memcpy(to, &TableArea[first - 1], Side * Side * sizeof(double));
            continue;
        }
        for (int k = 0; k < Side * Side * 4; ++k) // plane 1, a word at a time
            std::memcpy(reinterpret_cast<char*>(to) + 2 * k,
                        PageStoreWord(x->pageStore, first + k, false), 2);
    }
    if (RealStore()) {
        delete x->pageStore;
        x->pageStore = nullptr;
    }
    FreeStageBlocks(x);
    SetTheExec(nullptr);
    std::free(x);
    return seconds;
}

// The plain loop: the same additions straight into cell arrays.
double Plain(size_t records, std::vector<double>* cells) {
    cells->assign(static_cast<size_t>(Tables) * Side * Side, 0);
    double* c = cells->data();
    const double start = Now();
    for (size_t i = 0; i < records; ++i) {
        const int16_t* r = &Source[i * RecordWords];
        double w;
        std::memcpy(&w, r + WeightWord - 1, 8);
        for (int t = 0; t < Tables; ++t) {
            const int row = r[RowVariable(t) - 1];
            const int column = r[ColumnVariable(t) - 1];
            double* table = c + t * Side * Side;
            table[0] += w;
            table[column] += w;
            table[row * Side] += w;
            table[row * Side + column] += w;
        }
    }
    return Now() - start;
}
} // namespace

int main(int argc, char** argv) {
    GlobalRecordsZero();
    ExecOperations ops = {};
    ops.ReadIdfRecord = ReadBatch;
    const size_t largest = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 1000000;
    Variant = argc > 2 ? std::atoi(argv[2]) : 0;
    ops.TablesSpan = RealStore() ? TablesSpan : Span;
    ops.TXDIS = RealStore() ? TXDIS : Txdis;
    SetExecOperations(ops);
    std::printf("%10s %14s %14s %8s %12s\n", "records", "interp ns/rec", "plain ns/rec", "ratio",
                "prepare ms");
    for (size_t n = 10000; n <= largest; n *= 10) {
        Build(n);
        std::vector<double> a, b;
        double ti = 1e30, tp = 1e30, prepare = 1e30;
        for (int round = 0; round < 5; ++round) {
            ti = std::min(ti, Interpret(n, &a));
            prepare = std::min(prepare, PrepareSeconds);
            tp = std::min(tp, Plain(n, &b));
        }
        double differs = 0;
        for (size_t k = 0; k < a.size(); ++k)
            differs = std::max(differs, std::fabs(a[k] - b[k]));
        std::printf("%10zu %14.1f %14.1f %8.2f %12.1f%s\n", n, ti * 1e9 / n, tp * 1e9 / n, ti / tp,
                    prepare * 1e3, differs > 1e-6 ? "  (cells differ)" : "");
    }
    return 0;
}
