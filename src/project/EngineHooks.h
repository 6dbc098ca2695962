// The table-run engine sits above the project code.  The engine services
// the project code needs are reached through these hooks, which the program
// installs at start-up (a test program that needs them installs them in its
// own set-up).  An unset hook does nothing, as where no engine runs.
#pragma once

struct GlobalRecord;

struct ProjectEngineHooks {
    // Writes `inserted` (at most `length` characters) and engine message n
    // into the run log of a running engine.
    int (*LogEngineMessageText)(GlobalRecord* global, unsigned n, const char* inserted, int length);
    // Sets up the engine's work-file store afresh for a new project.
    int (*InitWorkFiles)(GlobalRecord* global);
    // Releases the engine's work-file page cache.
    int (*FreeWorkFiles)(GlobalRecord* global);
};

extern ProjectEngineHooks TheProjectEngineHooks;
