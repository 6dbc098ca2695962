// The preparation of the next stage of the compiled code.
#pragma once

struct COMTXI;

// -1 when the phase ends here (no stage left, or the next stage is PRINT,
// SHEETS or DECK), 0 when the stage is ready to run, 1 when it failed.
int PrepareStage();
// Whether the stage after the current one is a TABLES stage, as the
// compiled code's stage headers say; false when there is none or its
// header cannot be read.
bool NextStageIsTables(const COMTXI* x);
// Sets up a stage's record areas, data index and code from a stage header
// and variable directory already in the record (the second half of the
// preparation, shared with tests): 0 or 1.
int PrepareStageAreas(COMTXI* x);
// Frees every block of the current stage and clears its fields.
void FreeStageBlocks(COMTXI* x);
// Whether two variable names are the same ignoring case, as the invariant
// locale compares them.
bool SameName(const char* a, const char* b);
