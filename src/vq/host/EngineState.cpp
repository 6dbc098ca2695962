// EngineState: the lifetime of the engine state, and the project defaults
// and SETFMT settings table that a hosting program can load.
#include <cstdlib>
#include <cstring>

#include "vq/host/EngineHost.h"
#include "vq/host/RunFiles.h"
#include "vq/host/RunMessages.h"
#include "core/Encodings.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"
#include "core/Messages.h"
#include "dataentry/PunchCodes.h"
#include "project/Setfmt.h"
#include "core/EngineCatalogues.h"

namespace {
const char* BrandFor(int code) {
    switch (code) {
    case 73:
        return "AmbrelVQ";
    case 72:
        return "DOVAL";
    case 70:
        return "Brisel VQ";
    default:
        return "TAVIR VQ";
    }
}

void NoteSetfmtFault() {
    char line[EngineLineWidth];
    LoadEngineMessage(TheGlobal, EmUnrecognisedFormatOption, line, EngineLineWidth);
    // The message is handled as a field filled up with spaces, so its end is found by going back
    // from the full width. A message that fills the whole field gives up its last character to the
    // terminator.
    int length = EngineLineWidth;
    while (length > 0 && line[length - 1] == ' ')
        --length;
    line[length < EngineLineWidth ? length : EngineLineWidth - 1] = '\0';
    RunErrorBox(nullptr, 0, "SETFMT", line);
}
} // namespace

int EngineInit(GlobalRecord* global, const char* helpFilePath) {
    BuildPunchCharTable(global);
    // The zeroed block means that only fields with a starting value other than zero are set below.
    auto* vq = static_cast<vqvars*>(std::calloc(1, sizeof(vqvars)));
    if (vq == nullptr) {
        HostMessageBox(nullptr, "Out of memory for vqvars struct", "VQ", MB_OK | MB_ICONWARNING);
        return -1;
    }
    global->EngineState = vq;
    vq->stringInstance = TheHandles.hStringInstance;
    vq->programInstance = global->hInstance;
    // INVALID_HANDLE_VALUE is not zero, so the cleared block does not mark files as unopened by
    // itself.
    vq->logFile = INVALID_HANDLE_VALUE;
    for (HANDLE& file : vq->runFile)
        file = INVALID_HANDLE_VALUE;
    vq->textForm = TextUtf8;
    vq->listSeparator = 44;
    CopyBounded(vq->version, sizeof vq->version, global->ShortVersion);
    CopyBounded(vq->scriptPathAtStart, sizeof vq->scriptPathAtStart, global->ScriptPath);
    CopyBounded(vq->brandName, sizeof vq->brandName, BrandFor(global->BrandCode));
    // The bounded copy must come first, as this appends to it; the field needs room for the
    // longest brand name, these three characters and the terminator.
    std::strcat(vq->brandName, " 64");
    CopyBounded(vq->helpFile, sizeof vq->helpFile, helpFilePath != nullptr ? helpFilePath : "");
    return 0;
}

int EngineExit(const char* text) {
    vqvars* vq = TheEngine();
    if (text == nullptr || text[0] == '\0' || vq == nullptr)
        return 0;
    // Closing uses the engine state, so it comes before the free. The loop relies on the run file
    // types from RunFileIcf to RunFileItf being consecutive numbers.
    for (int type = RunFileIcf; type <= RunFileItf; ++type)
        CloseRunFile(vq, type);
    std::free(vq->scriptText);
    std::free(vq);
    // Nothing may reach the freed record through the global record.
    TheGlobal->EngineState = nullptr;
    return 0;
}

void RunDefaults() {
    GlobalRecord* global = TheGlobal;
    // The general defaults go in first, because the lines below override parts of them.
    MasterLayoutDefaultsSet(global);
    // The engine's letter tables know no "P" statement; the project's own
    // defaults give it one.
    global->LineStartCodes['P' - 'A'] = 0;
    global->Run.PrintStatistics[0] = 0;
    global->Run.PrintStatistics[1] = 0;
    std::memset(global->ProjectSwitches, ' ', sizeof global->ProjectSwitches);
}

void EngineFormatDefaults() {
    SetfmtLoadRules rules;
    rules.Fault = NoteSetfmtFault;
    // The text setting is looked up at each call, so a change made to the engine state after the
    // rules are built still counts. Without an engine state the text is read as not Unicode.
    rules.Character = [](int setting, const char* text) {
        const vqvars* vq = TheEngine();
        return FormatCharFromText(vq != nullptr && vq->unicodeText != 0, setting, text);
    };
    rules.ZeroCharacterIsFault = true;
    SetfmtTableLoad(rules);
}
