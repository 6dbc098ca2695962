// The VQ preprocessor as the run driver, the control stage and the compile
// phase call it.  Its state is reached through the engine state of the
// global record.
#pragma once

struct PPPOSITION;

// Creates the preprocessor state when there is none; 0 or -1.
int PPAllocateState();
// Includes a script: enter 1 makes it the text being read, 0 only
// registers it.  0 or an error.
int PPInclude(int enter, const char* fileName);
// The next expanded line; 1 at the end of the input (or after an error).
int PPNextLine(PPPOSITION* positionCopy, char* line);
// Writes the expanded script beside it (the pre-process-only run).
int PPRunOnly();
// Releases the preprocessor state; safe when there is none.
void PPCloseDown();
