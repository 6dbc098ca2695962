// The preparation of the next stage of the compiled code.
#pragma once

#include <cstdint>
#include <vector>

struct COMTXI;

// -1 when the phase ends here (no stage left, or the next stage is PRINT,
// SHEETS or DECK), 0 when the stage is ready to run, 1 when it failed.
int PrepareStage();
// Where the stage after the current one, when it is a TABLES stage, will
// put the record's words in its record slots, worked out from its stage
// header and variable directory as its preparation will: its record's
// words, its data index (words 1 to wordsPerRecord) and its slot's words,
// 0 when its directory cannot be read; the most records its first pass
// holds; and its code (from code[1]; empty when it cannot be read).  False
// when the next stage is no TABLES stage or its header cannot be read.
struct NextSlots {
    int32_t wordsPerRecord = 0;
    std::vector<int32_t> dataIndex;
    int32_t wordsPerSlot = 0;
    int64_t passRecords = 0;
    std::vector<int16_t> code;
};
bool NextTablesSlots(const COMTXI* x, NextSlots* slots);
// Sets up a stage's record areas, data index and code from a stage header
// and variable directory already in the record (the second half of the
// preparation, shared with tests): 0 or 1.
int PrepareStageAreas(COMTXI* x);
// Frees every block of the current stage and clears its fields.
void FreeStageBlocks(COMTXI* x);
// Whether two variable names are the same ignoring case, as the invariant
// locale compares them.
bool SameName(const char* a, const char* b);
