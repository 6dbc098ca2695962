/*
 * Gives engine tests a private machine: code words are composed, loaded into a zeroed execution
 * record and run, with plain memory standing in for the paged tables area. SetUp installs
 * callbacks that receive only the execution record, so the tables, the running test and the batch
 * cursor are shared through file-level variables. A test fills its batch records, calls Stage to
 * build and check the areas, then Run, and afterwards reads cells, code lists and log lines.
 */
#include "vq/exec/ExecFixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/GlobalRecord.h"
#include "project/Setfmt.h"
#include "vq/exec/PrepareStage.h"
#include "vq/host/EngineState.h"

// The low half goes first: 65541 (0x10005) becomes the words 5, 1.
Code& Code::i32(int32_t v) {
    words.push_back(static_cast<int16_t>(v & 0xFFFF));
    words.push_back(static_cast<int16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF));
    return *this;
}

Code& Code::i64(int64_t v) {
    int16_t w[4];
    std::memcpy(w, &v, 8);
    words.insert(words.end(), w, w + 4);
    return *this;
}

Code& Code::d(double v) {
    int16_t w[4];
    std::memcpy(w, &v, 8);
    words.insert(words.end(), w, w + 4);
    return *this;
}

namespace {
std::vector<int16_t> Tables;
ExecTest* Current = nullptr;
size_t NextBatchRecord = 0;

// Word numbers start at 1, and a span may end exactly at the last word: with 264 words, 8 words
// from 257 are granted and 9 give null.
int16_t* Span(COMTXI*, int32_t first, int32_t words) {
    if (first < 1 || static_cast<size_t>(first) - 1 + words > Tables.size())
        return nullptr;
    return Tables.data() + first - 1;
}

// Moves one value between a table cell and the record's transfer fields, or adds to the cell.
// Cells are aligned only to 16-bit words, hence memcpy for wider values. Negative operations,
// unknown ones and words out of range change nothing and also return 0.
int Txdis(COMTXI* x, int op, int word) {
    if (op < 0)
        return 0;
    // Four words must remain from the cell on, whatever the operation's width, because the widest
    // moves take 8 bytes.
    if (word < 1 || static_cast<size_t>(word) + 3 > Tables.size())
        return 0;
    int16_t* at = Tables.data() + word - 1;
    switch (op) {
    case ')': {
        float f;
        std::memcpy(&f, at, 4);
        f += x->txFour.f;
        std::memcpy(at, &f, 4);
        return 0;
    }
    case '*': {
        double d;
        std::memcpy(&d, at, 8);
        d += x->txDouble;
        std::memcpy(at, &d, 8);
        return 0;
    }
    case '3':
        std::memcpy(&x->txFour, at, 4);
        return 0;
    case '4':
        std::memcpy(at, &x->txFour, 4);
        return 0;
    case '5':
        std::memcpy(&x->txDouble, at, 8);
        return 0;
    case '6':
        std::memcpy(at, &x->txDouble, 8);
        return 0;
    case ';':
        std::memcpy(&x->txLong, at, 8);
        return 0;
    case '<':
        std::memcpy(at, &x->txLong, 8);
        return 0;
    case '9':
        x->txShort = *at;
        return 0;
    case ':':
        *at = x->txShort;
        return 0;
    default:
        return 0;
    }
}

// Fills the data area with the next batch of the test's records.
int ReadBatch(COMTXI* x) {
    auto& records = Current->batchRecords;
    // The count is also the slot index, so it must be zero before the loop. Once the records run
    // out it stays zero, and the call still returns StateGoOn.
    x->batchCount = 0;
    while (NextBatchRecord < records.size() && x->batchCount < Current->batchSize) {
        int16_t* slot = x->data + x->batchCount * x->recordStride;
        // Slot words count from 1. With a stride of 8, words 1 to 8 are cleared and a record fills
        // words 5 to 8; its further words are dropped.
        std::memset(slot + 1, 0, sizeof(int16_t) * static_cast<size_t>(x->recordStride));
        const auto& words = records[NextBatchRecord++];
        for (size_t i = 0; i < words.size() && static_cast<int>(i) + 5 <= x->recordStride; ++i)
            slot[5 + i] = words[i];
        ++x->batchCount;
    }
    return StateGoOn;
}
} // namespace

std::vector<int16_t>& TestTables() {
    return Tables;
}

void ExecTest::SetUp() {
    EngineTest::SetUp();
    vq->runMode = RunModeBackground;
    SetfmtLoadDefaults();
    // The defaults must be loaded first, since this copies them into the run's settings.
    std::memcpy(TheGlobal->RunSettings, TheGlobal->SetfmtValues, sizeof TheGlobal->RunSettings);
    x = static_cast<COMTXI*>(std::calloc(1, sizeof(COMTXI)));
    ASSERT_NE(x, nullptr);
    SetTheExec(x);
    TheGlobal->Run.Comtxi = x;
    Current = this;
    NextBatchRecord = 0;
    Tables.clear();
    ExecOperations ops = {};
    ops.TXDIS = Txdis;
    ops.TablesSpan = Span;
    ops.ReadIdfRecord = ReadBatch;
    SetExecOperations(ops);
    PrintedLines().clear();
}

void ExecTest::TearDown() {
    // Takes the record itself, so it has to come before the free.
    FreeStageBlocks(x);
    std::free(x);
    SetTheExec(nullptr);
    TheGlobal->Run.Comtxi = nullptr;
    SetExecOperations(ExecOperations{});
    EngineTest::TearDown();
}

// Fill batchRecords and leadingTemporaries before calling this, because both are read here. The
// header and variables must be complete before PrepareStageAreas, and the code can be copied only
// after it.
void ExecTest::Stage(StageKind kind, int r, const Code& code, std::vector<TestVariable> variables,
                     int rawLength, int blocks, int arrayBytes) {
    x->stageKind = kind;
    std::memset(&x->header, 0, sizeof x->header);
    x->header.wordsPerRecord = r;
    x->header.codeWordsPlus2 = static_cast<int32_t>(code.words.size()) + 2;
    x->header.recordLength = rawLength;
    x->header.arrayBytes = arrayBytes;
    x->header.tablesSoFar = blocks > 0 ? 1 : 0;
    // The last byte's offset: 2 blocks give 1023, and no blocks give -1.
    x->header.tableSpaceEnd = blocks * 512 - 1;
    x->header.recordForm = 2;
    x->header.leadingTemporaries = kind == StageData ? leadingTemporaries : 0;
    x->entries = static_cast<int16_t>(variables.size());
    // One extra entry, because variables are numbered from 1.
    x->variables =
        static_cast<ExecVariable*>(std::calloc(variables.size() + 1, sizeof(ExecVariable)));
    for (size_t i = 0; i < variables.size(); ++i) {
        ExecVariable& e = x->variables[i + 1];
        std::strncpy(e.name, variables[i].name, 31);
        e.type = static_cast<int16_t>(variables[i].type);
        e.wordPosition = variables[i].position;
        e.count = static_cast<int16_t>(variables[i].count);
        e.firstBit = static_cast<int16_t>(variables[i].firstBit);
        e.width = static_cast<int16_t>(variables[i].width);
        e.used = 1;
    }
    x->noLoop = kind != StageTables;
    x->recordsToRead = static_cast<int32_t>(batchRecords.size());
    x->weight1 = x->weight2 = 1.0;
    x->floatMissing = -HUGE_VALF;
    ASSERT_EQ(PrepareStageAreas(x), 0);
    // 256 words make a block; the 8 spare words let Txdis accept a cell at the area's very last
    // word.
    Tables.assign(static_cast<size_t>(blocks) * 256 + 8, 0);
    // Code positions start at 1, matching the pc that Run sets.
    std::memcpy(x->code + 1, code.words.data(), code.words.size() * sizeof(int16_t));
    CheckStageCode(x);
    ResetStacks(x);
    x->listSelector = 1;
    x->codeNumber = 1;
}

void ExecTest::Run() {
    // A TABLES stage enters at the batch state so that records are read before its code runs. The
    // batch cursor is not rewound here, only in SetUp, so a second Run in one test continues after
    // the records already taken.
    x->pc = 1;
    if (x->stageKind == StageTables) {
        RunStageFrom(x, StateNextBatch);
    } else {
        RunStageFrom(x, StateGoOn);
    }
}

// Position is a byte position from 1, row and column count from 0, and plane from 1. Position 9,
// row 1, column 2 of 3 columns, kind 1: first word 5, cell 5, two words each, so index 4 + 10 =
// 14. Rows matters only beyond plane 1.
double ExecTest::Cell(int32_t position, int row, int column, int columns, int kind, int plane,
                      int rows) {
    const int wpc = kind <= 2 ? 2 : 4;
    const int32_t first = (position + 1) / 2;
    const int32_t cell = (plane - 1) * rows * columns + row * columns + column;
    const int16_t* at = Tables.data() + first - 1 + cell * wpc;
    if (kind <= 2) {
        float f;
        std::memcpy(&f, at, 4);
        return f;
    }
    double d;
    std::memcpy(&d, at, 8);
    return d;
}

std::vector<int> ExecTest::Rows() const {
    // Caps the copy at CodeListLimit entries even when the count is higher.
    const int n = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    return std::vector<int>(x->rows, x->rows + n);
}

std::vector<int> ExecTest::Columns() const {
    const int n = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    return std::vector<int>(x->columns, x->columns + n);
}

// Replaces the whole list; the codes given must fit the record's array.
void ExecTest::SetRows(std::initializer_list<int> codes) {
    x->rowsBuilding = 0;
    for (int c : codes)
        x->rows[x->rowsBuilding++] = static_cast<int16_t>(c);
}

void ExecTest::SetColumns(std::initializer_list<int> codes) {
    x->columnsBuilding = 0;
    for (int c : codes)
        x->columns[x->columnsBuilding++] = static_cast<int16_t>(c);
}

std::vector<std::string> ExecTest::Log() const {
    return PrintedLines();
}

// Matches within a single line, so text running across two lines is not found.
bool ExecTest::Logged(const std::string& text) const {
    for (const std::string& line : PrintedLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}
