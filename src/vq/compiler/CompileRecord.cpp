// The compile record's lifetime, the directories' reserved regions, the run
// settings the compiler reads and the settings in force by key.
#include <cstring>

#include "core/FreshPages.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "project/Setfmt.h"
#include "vq/compiler/Compiler.h"
#include "vq/compiler/Directories.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunMessages.h"

namespace {
// Reserved, not committed: entries are committed in steps as they are
// added, so that they never move.
constexpr SIZE_T OriginRegionBytes = 16000000;
constexpr SIZE_T DestinationRegionBytes = 8000000;
// Room for MaxTables entries of TableEntryBytes: 32,000 × 80 = 2,560,000. Raising either constant
// means raising this one too.
constexpr SIZE_T TableRegionBytes = 2560000;
// Likewise MaxVariables × VarEntryBytes: 32,000 × 120 = 3,840,000.
constexpr SIZE_T VarRegionBytes = 3840000;
} // namespace

int AllocateCompileRecord() {
    // Large, and a usual compile touches a small part of it.
    COMRTI* c = static_cast<COMRTI*>(TakeFreshPages(sizeof(COMRTI)));
    if (c == nullptr) {
        HostMessageBox(EngineOwner(TheEngine()), "Out of memory", "VQ COMRTI", MB_OK | MB_ICONSTOP);
        return -1;
    }
    c->ilfUnit = UnitLabels;
    c->codeWords = 1;
    c->statementStart = 1;
    c->crossRefPosition = 1;
    // Published before the settings are loaded; from here on Comrti() finds the record.
    TheGlobal->Run.Comrti = c;
    LoadCompileRunSettings(&c->run);
    return 0;
}

// A failure raises only the severity, not the abort flag; RunCompilePhase turns that into a stop
// once rtmn0 returns. Regions reserved before the failing one stay in the record, and
// FreeCompileRecord releases them.
int ReserveCompilerRegions() {
    COMRTI* c = Comrti();
    struct Region {
        unsigned char** at;
        SIZE_T bytes;
        const char* insert;
    } regions[] = {
        {&c->originRegion, OriginRegionBytes, "rtmn0 (internal jump)"},
        {&c->destinationRegion, DestinationRegionBytes, "rtmn0 (internal destinations)"},
        {&c->tableRegion, TableRegionBytes, "rtmn0 (table directory)"},
        {&c->varRegion, VarRegionBytes, "rtmn0 (var directory)"},
    };
    for (Region& r : regions) {
        *r.at =
            static_cast<unsigned char*>(VirtualAlloc(nullptr, r.bytes, MEM_RESERVE, PAGE_NOACCESS));
        if (*r.at == nullptr) {
            ShowMessageText(EngineOwner(TheEngine()), MsgOutOfMemory, r.insert,
                            MB_OK | MB_ICONSTOP);
            c->compileSeverity = SeverityProgram;
            return -1;
        }
    }
    c->indexes = NewCompilerIndexes();
    return 0;
}

// Also copes with a start that failed halfway: regions never reserved are still null and are
// skipped.
void FreeCompileRecord(HWND owner) {
    COMRTI* c = Comrti();
    if (c == nullptr)
        return;
    int n = 0, value = 0;
    // Needs the record still published, so it comes before the pointer is cleared below.
    RTPOSD(-1, &n, &value, nullptr);
    for (unsigned char** region :
         {&c->originRegion, &c->destinationRegion, &c->tableRegion, &c->varRegion}) {
        if (*region != nullptr)
            VirtualFree(*region, 0, MEM_RELEASE);
        *region = nullptr;
    }
    DeleteCompilerIndexes(c->indexes);
    c->indexes = nullptr;
    // Cleared before the pages go back, so that Comrti() gives null rather than a released block.
    TheGlobal->Run.Comrti = nullptr;
    if (!GiveBackFreshPages(c))
        ShowMessageText(owner, MsgFreeLocked, "hglbcomrti", MB_OK | MB_ICONSTOP);
}

void LoadCompileRunSettings(CompileRunSettings* run) {
    std::memset(run, 0, sizeof *run);
    const RunControl& rc = TheGlobal->Rcp;
    run->noListing = rc.noListing;
    run->crossReference = rc.crossReference;
    run->fullInfo = rc.fullInfo;
    run->binaryData = rc.binaryData;
    run->csvData = rc.csvData;
    // Zero or a negative count means not given: 0 becomes 80, while 72 stays 72.
    run->cardColumns = rc.cardColumns > 0 ? rc.cardColumns : 80;
    run->idfCount = rc.idfCount;
    // A name starting with a blank counts as none.
    run->itfNamed = rc.itfName[0] != '\0' && rc.itfName[0] != ' ';
    const vqvars* vq = TheEngine();
    if (rc.outputBase[0] != '\0')
        ListingFileName(nullptr, rc.outputBase, vq != nullptr ? vq->oldNames : 0, run->listingPath,
                        sizeof run->listingPath);
}

// The row found in the SETFMT table indexes RunSettings, which rtmn0 fills from SetfmtValues. A
// result of 0 may be a real setting or an unknown key.
short SettingValue(const char* key) {
    const int row = SetfmtFind(key);
    return row >= 0 ? TheGlobal->RunSettings[row] : 0;
}

// Missing engine state counts as stopped, so loops that test this end.
bool CompileStopped() {
    const vqvars* vq = TheEngine();
    return vq == nullptr || vq->abortFlag != AbortNone;
}

// The severity alone takes effect only at the next StopOnSevere or at close-down; the abort flag
// makes CompileStopped true at once.
void FailCompile() {
    COMRTI* c = Comrti();
    if (c != nullptr)
        c->compileSeverity = SeverityProgram;
    if (vqvars* vq = TheEngine())
        vq->abortFlag = AbortByError;
}
