// HostEntries: the entries through which another program of the family can
// host the engine.  Nothing in this program calls them.  The global record
// of this program is its own static record, so the host's "own record" is
// that record, zeroed, rather than a second allocation.
#include <cstring>

#include "vq/host/EngineHost.h"
#include "core/Edition.h"
#include "core/WindowSystem.h"

namespace {
void RecordZero() {
    std::memset(TheGlobal, 0, sizeof(GlobalRecord));
}
} // namespace

namespace {
RunDriverFunction RunDriver = nullptr;
} // namespace

void SetRunDriver(RunDriverFunction driver) {
    RunDriver = driver;
}

void HostInitRecord() {
    RecordZero();
    std::strcpy(TheGlobal->FullVersion, "25.1h");
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    TheGlobal->EditionCode = GetEditionCode();
    TheGlobal->BrandCode = TheGlobal->EditionCode;
}

void HostInitFolder() {
    RecordZero();
    char path[MAX_PATH + 1] = "";
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    char* slash = std::strrchr(path, '\\');
    if (slash != nullptr)
        *slash = '\0';
    std::memcpy(TheGlobal->ProgramFolder, path, strnlen(path, PathBufferSize - 1));
}

int HostRun(const char* controlText, int runMode, const char* scriptPath) {
    if (runMode >= RunModeBackground && scriptPath != nullptr) {
        std::strncpy(TheGlobal->ScriptPath, scriptPath, PathBufferSize - 1);
        TheGlobal->ScriptPath[PathBufferSize - 1] = '\0';
    }
    if (RunDriver != nullptr) {
        RunDriver(TheGlobal, runMode, FocusWindow(), 0, controlText);
    } else if (vqvars* vq = TheEngine(); vq != nullptr) {
        vq->runStatus = RunFailedStartup;
    }
    return 0;
}

void HostFreeRecord() {
    EngineExit("X");
    RecordZero();
}

void HostInitTables(const char* code) {
    if (code == nullptr)
        return;
    if (code[0] == 'C')
        flinit(TheGlobal);
    if (std::strlen(code) == 3)
        EngineFormatDefaults();
}

void HostPageCacheInit() {
    flinit(TheGlobal);
}

void HostFreePages(const char* code) {
    if (code != nullptr && std::strlen(code) == 7)
        flfree(TheGlobal);
}

int HostOpenWorkFile(int unit, const char* name, int nameLength, int mode) {
    return FLOPEN(TheGlobal, unit, name, nameLength, mode);
}
