#include "EngineHost.h"

#include <windows.h>

#include "../../core/GlobalRecord.h"

// Seam until the engine state is in: a zeroed block stands for vqvars.
int EngineInit(GlobalRecord* global, const char*) {
    global->EngineState = GlobalAlloc(GPTR, 64);
    return global->EngineState != nullptr ? 0 : -1;
}

int EngineExit(const char* text) {
    if (text == nullptr || text[0] == '\0' || TheGlobal->EngineState == nullptr)
        return 0;
    GlobalFree(TheGlobal->EngineState);
    TheGlobal->EngineState = nullptr;
    return 0;
}

int flinit(GlobalRecord*) { return 0; }
int flfree(GlobalRecord*) { return 0; }
