// A small machine for running compiled code words: an execution record
// with one stage's areas, code put in word by word, registers and record
// words set and read by the tests, an in-memory tables area behind the
// page store's operations and a batch source for TABLES stages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/host/EngineFixture.h"

// Code words written as the compiler writes them.
struct Code {
    std::vector<int16_t> words;
    Code& op(int opcode) {
        words.push_back(static_cast<int16_t>(opcode));
        return *this;
    }
    Code& w(int v) {
        words.push_back(static_cast<int16_t>(v));
        return *this;
    }
    Code& i32(int32_t v);
    Code& i64(int64_t v);
    Code& d(double v);
    // The code position the next word will take.
    int32_t here() const { return static_cast<int32_t>(words.size()) + 1; }
};

// Variables of the stage: name, type, word position, count, first bit,
// width.
struct TestVariable {
    const char* name;
    int type;
    int position;
    int count;
    int firstBit;
    int width;
};

class ExecTest : public EngineTest {
  public:
    void SetUp() override;
    void TearDown() override;

    // Sets up a stage of the kind with r record words, the variables, a
    // raw record of rawLength positions and a tables area of `blocks`
    // 512-byte blocks; then loads the code and checks it.
    void Stage(StageKind kind, int r, const Code& code, std::vector<TestVariable> variables = {},
               int rawLength = 0, int blocks = 0, int arrayBytes = 0);
    // Runs from position 1 (DATA and MANIP: once through to 110; TABLES:
    // batch by batch from the records given).
    void Run();

    // Record words of the current record, by record word position.
    int16_t* Word(int position) { return RecordWord(x, position); }
    double Cell(int32_t position, int row, int column, int columns, int kind, int plane = 1,
                int rows = 0);
    std::vector<int> Rows() const;
    std::vector<int> Columns() const;
    void SetRows(std::initializer_list<int> codes);
    void SetColumns(std::initializer_list<int> codes);
    // Lines written to the run log since the last clear.
    std::vector<std::string> Log() const;
    bool Logged(const std::string& text) const;
    // The faulty-code report was given.
    bool Faulted() const { return x->stageStatus == 3; }

    COMTXI* x = nullptr;
    std::vector<std::vector<int16_t>> batchRecords; // TABLES: record slots' words from word 5
    int batchSize = 1000;
    int leadingTemporaries = 0; // DATA: temporary words in front of the record
};

// The in-memory tables area the page store's operations reach in tests.
std::vector<int16_t>& TestTables();
