// What the rest of the program, and a program of the family that hosts the
// engine, use of the table-run engine host: the engine state's lifetime,
// the project defaults and settings table, the hosting entries and the run.
#pragma once

#include <windows.h>

#include "vq/host/EngineState.h"
#include "vq/host/WorkFileStore.h"

struct GlobalRecord;

// Creates the engine state (editions other than 31 and 32); 0, or -1 when
// it cannot be allocated.
int EngineInit(GlobalRecord* global, const char* helpFilePath);
// Closes the run files and frees the engine state; an empty text, or no
// engine state, does nothing.
int EngineExit(const char* text);

void RunDefaults();
void EngineFormatDefaults();

// The run driver sits above the phases, which sit above this folder; the
// program installs it at start-up (as does any program that runs scripts).
// It runs the VQ script of the global record's script path and returns the
// run status.  Without one, a run fails in its startup step.
using RunDriverFunction = int (*)(GlobalRecord* global, int runMode, HWND owner, int runKind,
                                  const char* extraControl);
void SetRunDriver(RunDriverFunction driver);

// Entries for a program that hosts the engine (none is called here).
void HostInitRecord();
void HostInitFolder();
int HostRun(const char* controlText, int runMode, const char* scriptPath);
void HostFreeRecord();
void HostInitTables(const char* code);
void HostPageCacheInit();
void HostFreePages(const char* code);
int HostOpenWorkFile(int unit, const char* name, int nameLength, int mode);
