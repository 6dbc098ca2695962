// The intermediate data file alone: a DATA stage writing 1,000,000 records
// of the whole-run job's shape (two words of packed codes and a real
// weight, six words) and a TABLES stage reading them back in passes, each
// against a plain loop that moves the same bytes: fwrite of the stored
// records, and fread of the file with each record copied into its slot.
// The TABLES stage's pass area is timed apart: its first touch (fresh
// memory) is paid once per stage and is not the reader's work.
// Usage: idf_bench [records] [rounds]
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "project/Setfmt.h"
#include "support/BenchClock.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/IdfFile.h"
#include "vq/exec/PrepareStage.h"
#include "vq/host/EngineHost.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"

// Measures how fast a stage writes and reads the intermediate data file, as ratios to plain stdio
// loops. Build fills Source once; each round then runs WriteStage, ReadStage, PlainWrite and
// PlainRead in that order, because the last three work from the file the first one leaves.
// NewStage and EndStage bracket each stage and set and clear the global pointers to its record, so
// one stage must end before the next begins. Each step's lowest time over the rounds is printed.
int GetEditionCode() {
    return 10;
}

namespace {
using bench::Now;

constexpr int RecordWords = 6;

std::vector<int16_t> Source;

// The seed is fixed, so the same count gives the same records on each run. Ten codes of 1 to 5
// take three bits each, the first one highest; ten codes of 1 pack to 0x09249249, stored as 0x0924
// and 0x9249. The weight is a double from 0.5 to 1.5 in the remaining four words.
void Build(int records) {
    Source.assign(static_cast<size_t>(records) * RecordWords, 0);
    uint32_t state = 20261215u;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 30, since the low bits of a generator modulo 2^32 repeat after short
        // periods.
        return (state >> 16) & 0x7FFF;
    };
    for (int r = 0; r < records; ++r) {
        int16_t* w = &Source[static_cast<size_t>(r) * RecordWords];
        uint32_t packed = 0;
        for (int v = 0; v < 10; ++v)
            packed = packed << 3 | (next() % 5 + 1);
        w[0] = static_cast<int16_t>(packed >> 16);
        w[1] = static_cast<int16_t>(packed & 0xFFFF);
        const double weight = (500 + next() % 1001) / 1000.0;
        std::memcpy(w + 2, &weight, 8);
    }
}

// Sets up by hand the stage record that the file routines work on; fields not set here stay zero
// from calloc. The caller hands the result to EndStage.
COMTXI* NewStage(StageKind kind, int records) {
    COMTXI* x = static_cast<COMTXI*>(std::calloc(1, sizeof(COMTXI)));
    SetTheExec(x);
    TheGlobal->Run.Comtxi = x;
    x->stageKind = kind;
    x->header.wordsPerRecord = RecordWords;
    x->header.codeWordsPlus2 = 3;
    x->header.recordForm = 2;
    x->entries = 2;
    // Three entries for two variables, because the table is used from index 1. The codes take 32
    // bits from word 1 and the weight 64 bits from word 3, which fills the six words Build lays
    // out.
    x->variables = static_cast<ExecVariable*>(std::calloc(3, sizeof(ExecVariable)));
    x->variables[1] = ExecVariable{};
    x->variables[1].type = 6;
    x->variables[1].wordPosition = 1;
    x->variables[1].width = 32;
    x->variables[1].used = 1;
    x->variables[2].type = 3;
    x->variables[2].wordPosition = 3;
    x->variables[2].width = 64;
    x->variables[2].used = 1;
    x->noLoop = kind != StageTables;
    x->recordsToRead = records;
    x->weight1 = x->weight2 = 1.0;
    if (PrepareStageAreas(x) != 0) {
        std::printf("the stage could not be prepared\n");
        std::exit(1);
    }
    x->code[1] = 110;
    x->idfRecordWords = RecordWords;
    x->stageNumber = kind == StageData ? 1 : 2;
    // The count is in place while the areas are prepared and zero afterwards; ReadStage stops on
    // an empty batch, not on a count.
    x->recordsToRead = 0;
    return x;
}

// What hangs off the record is freed while the record still exists, and both global pointers are
// cleared before it goes, so neither is left on freed memory.
void EndStage(COMTXI* x) {
    FreeExecDataState(x);
    FreeStageBlocks(x);
    SetTheExec(nullptr);
    TheGlobal->Run.Comtxi = nullptr;
    std::free(x);
}

double WriteStage(int records) {
    COMTXI* x = NewStage(StageData, records);
    TheGlobal->Rcp.newWriteFile = 1;
    if (OpenIdfForStage(x) != StateGoOn) {
        std::printf("the file could not be created\n");
        std::exit(1);
    }
    // The record's place in the data area is worked out once, so each record overwrites the one
    // before it and must be written out before the next copy.
    int16_t* record = x->data + x->recordBase + x->firstRecordWord;
    const double start = Now();
    for (int r = 0; r < records; ++r) {
        std::memcpy(record, &Source[static_cast<size_t>(r) * RecordWords], 2 * RecordWords);
        WriteIdfRecord(x);
    }
    // Finishing the file belongs to the timed work, just as PlainWrite counts its fclose; freeing
    // the stage does not.
    FinishIdfForStage(x);
    const double seconds = Now() - start;
    EndStage(x);
    CloseRunFile(TheEngine(), RunFileIdf);
    return seconds;
}

// Reads every pass; returns the reader's seconds, the pass area's first
// touch apart, and a sum over the records read to check them.
double ReadStage(int records, double* touch, double* check) {
    COMTXI* x = NewStage(StageTables, records);
    x->recordsToRead = 0;
    if (OpenIdfForStage(x) != StateGoOn) {
        std::printf("the file could not be opened\n");
        std::exit(1);
    }
    double start = Now();
    // 2048 words are 4096 bytes, so one store lands in each memory page of the area.
    for (int32_t w = 0; w < x->dataWords; w += 2048)
        x->data[w] = 0;
    *touch = Now() - start;
    double sum = 0;
    double seconds = 0;
    for (;;) {
        start = Now();
        ReadIdfRecord(x);
        // Only the read call is timed. The last call, which brings back no records, is counted
        // too, and the summing below is not.
        seconds += Now() - start;
        if (x->batchCount < 1)
            break;
        for (int k = 0; k < x->batchCount; ++k) {
            double w;
            // Slot k starts k * wordsPerSlot words into the area, and dataIndex[3] leads to record
            // word 3, where the weight begins. It is copied out because a double at a word offset
            // need not be aligned.
            std::memcpy(&w, x->data + k * x->wordsPerSlot + x->dataIndex[3], 8);
            sum += w;
        }
    }
    *check = sum;
    EndStage(x);
    CloseRunFile(TheEngine(), RunFileIdf);
    return seconds;
}

double PlainWrite(const std::string& path, const std::string& bytes) {
    const double start = Now();
    FILE* file = std::fopen(path.c_str(), "wb");
    std::setvbuf(file, nullptr, _IOFBF, 1 << 18);
    // The last piece may be short: 10000 bytes go out as 4096, 4096 and 1808.
    for (size_t at = 0; at < bytes.size(); at += 4096)
        std::fwrite(bytes.data() + at, 1, std::min<size_t>(4096, bytes.size() - at), file);
    std::fclose(file);
    return Now() - start;
}

// The file read a block at a time, the record's worth of words after each
// stored record's first control word copied into a slot of a pass area
// already touched (no decoding: a plain measure of the bytes moved).
double PlainRead(const std::string& path, std::vector<int16_t>& area, int slot, double* check) {
    const double start = Now();
    FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<char> block(1 << 18);
    // Skips the first 200 bytes, so that the loop starts on a record's word count.
    std::fseek(file, 200, SEEK_SET);
    size_t have = 0, at = 0;
    size_t k = 0;
    double sum = 0;
    const size_t slots = area.size() / slot;
    for (;;) {
        // A count, a control word and six record words take 18 bytes. With fewer left, the
        // remainder moves to the front and the block is topped up behind it, so a record split
        // between two reads becomes whole again.
        if (have - at < 4 + 2 * (RecordWords + 1)) {
            std::memmove(block.data(), block.data() + at, have - at);
            have -= at;
            at = 0;
            have += std::fread(block.data() + have, 1, block.size() - have, file);
            if (have < 4)
                break;
        }
        int32_t n;
        std::memcpy(&n, block.data() + at, 4);
        int16_t* s = area.data() + (k % slots) * slot;
        // Words 1 to 4 of a slot are cleared and the record goes into words 5 to 10, which puts
        // the weight at word 7.
        std::memset(s + 1, 0, 4 * sizeof(int16_t));
        std::memcpy(s + 5, block.data() + at + 6, 2 * RecordWords);
        double w;
        std::memcpy(&w, s + 7, 8);
        sum += w;
        // Steps over the four-byte count and the n words it announces.
        at += 4 + 2 * static_cast<size_t>(n);
        ++k;
    }
    std::fclose(file);
    *check = sum;
    return Now() - start;
}

// Takes the size from the end position, then reads the whole file at once; a short read gives an
// empty string instead of partial bytes.
std::string FileBytes(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    std::string bytes(static_cast<size_t>(std::ftell(file)), '\0');
    std::fseek(file, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        bytes.clear();
    std::fclose(file);
    return bytes;
}
} // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char temporary[MAX_PATH];
    GetTempPathA(sizeof temporary, temporary);
    const std::string folder = std::string(temporary) + "tavir-idf-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "\\kfile").c_str(), nullptr);

    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    if (EngineInit(TheGlobal, "") != 0)
        return 101;
    vqvars* vq = TheEngine();
    vq->runMode = RunModeBatch;
    std::strcpy(vq->scriptFolder, folder.c_str());
    std::strcpy(vq->scriptName, "bench.stp");
    SetfmtLoadDefaults();
    std::memcpy(TheGlobal->RunSettings, TheGlobal->SetfmtValues, sizeof TheGlobal->RunSettings);
    SetExecOperations(BuiltInExecOperations());
    Build(records);

    // Starting values far above a real time, so the first round replaces them.
    double write = 1e9, read = 1e9, touch = 1e9, plainWrite = 1e9, plainRead = 1e9;
    double check = 0, plainCheck = 0; // plainCheck only keeps the plain loop's work
    const int slot = RecordWords + 4;
    // One slot per record up to 1638400, after which PlainRead reuses slots from the start; the
    // default million never wraps. The extra word is there because slots are filled from word 1 to
    // word 10, so the last one ends one word later. Filling with zeros also touches the memory
    // before the timing.
    std::vector<int16_t> area(static_cast<size_t>(std::min(records, 1638400)) * slot + 1, 0);
    for (int round = 0; round < rounds; ++round) {
        write = std::min(write, WriteStage(records));
        const std::string path = vq->runFilePath[RunFileIdf - 1];
        double t = 0;
        read = std::min(read, ReadStage(records, &t, &check));
        touch = std::min(touch, t);
        const std::string bytes = FileBytes(path);
        plainWrite = std::min(plainWrite, PlainWrite(folder + "\\plain.bin", bytes));
        plainRead = std::min(plainRead, PlainRead(path, area, slot, &plainCheck));
    }
    // The weights average about 1, so the sum should lie close to the record count; a figure far
    // off means records were lost or misread.
    std::printf("%d records of %d words (sum of the weights read %.3f)\n", records, RecordWords,
                check);
    std::printf("write: stage %.3f s, plain fwrite of the same bytes %.3f s, ratio %.2f\n", write,
                plainWrite, write / plainWrite);
    std::printf("read:  stage %.3f s, plain fread into slots %.3f s, ratio %.2f\n", read, plainRead,
                read / plainRead);
    std::printf("pass area first touch %.3f s\n", touch);
    EngineExit("X");
    return 0;
}
