// A pre-process-only run through the run driver (background run mode, the
// host's PPONLY, as the headless run program does it) against a direct
// PPRunOnly of the same script: the preprocessor benchmark's loop script,
// which expands to 100,000 lines.  Target: at most 1.1 times.  The
// headless program's own start is timed from outside (see the report).
// Usage: pp_run_bench [folder]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "vq/host/EngineHost.h"
#include "vq/preproc/Preprocessor.h"
#include "vq/run/RunDriver.h"
#include "support/BenchClock.h"

int GetEditionCode() {
    return 10;
}

namespace {
using bench::Now;

void Quiet(const char*) {}

// The preprocessor benchmark's loop script with 25,000 rounds.
std::string LoopScript() {
    return "[*DO n=1:4999][*SET v[n]=n*3][*END n]\n"
           "[*DATA colours=red,green,blue,grey]\n"
           "[*SBDEF row=P]line [P] [colours.[k]] [v[k]]\n[*SBEND row]"
           "[*DO i=1:25000][*FOR k=1:2:3:4][*SET w=i*4+k][*SBCALL row=w][*END k][*END i]\n";
}
} // namespace

int main(int argc, char** argv) {
    char temporary[MAX_PATH];
    GetTempPathA(sizeof temporary, temporary);
    const std::string folder = argc > 1 ? argv[1] : std::string(temporary) + "tavir-pprun-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string script = folder + "\\loops.stp";
    FILE* file = std::fopen(script.c_str(), "wb");
    const std::string text = LoopScript();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);

    SetRunDriver(RunVQ);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheHandles.hStringInstance = TheGlobal->hInstance;
    EngineInit(TheGlobal, "");
    SetHostCallbacks(Quiet, nullptr);
    vqvars* vq = TheEngine();

    double direct = 1e9;
    double driven = 1e9;
    for (int round = 0; round < 7; ++round) {
        // Directly, in the text forms the run gives this script (UTF-8).
        std::strcpy(vq->scriptPathAtStart, script.c_str());
        std::strcpy(vq->scriptFolder, folder.c_str());
        vq->runMode = RunModeBackground;
        vq->abortFlag = 0;
        vq->ppOnly = 1;
        vq->textForm = TextUtf8;
        vq->unicodeText = 1;
        double start = Now();
        if (PPRunOnly() != 0)
            std::printf("the direct run failed\n");
        const double took = Now() - start;
        direct = took < direct ? took : direct;

        std::strcpy(TheGlobal->ScriptPath, script.c_str());
        start = Now();
        const int status = RunVQ(TheGlobal, RunModeBackground, nullptr, RunNormal, "PPONLY");
        const double whole = Now() - start;
        if (status != 0)
            std::printf("the driven run ended with status %d\n", status);
        driven = whole < driven ? whole : driven;
    }
    // What the driver adds around the expansion: a run of a one-line script.
    const std::string tiny = folder + "\\tiny.stp";
    file = std::fopen(tiny.c_str(), "wb");
    std::fputs("x\n", file);
    std::fclose(file);
    double fixed = 1e9;
    for (int round = 0; round < 7; ++round) {
        std::strcpy(TheGlobal->ScriptPath, tiny.c_str());
        const double start = Now();
        RunVQ(TheGlobal, RunModeBackground, nullptr, RunNormal, "PPONLY");
        const double took = Now() - start;
        fixed = took < fixed ? took : fixed;
    }
    std::printf("direct PPRunOnly: %.3f s; through the run driver: %.3f s; ratio %.3f "
                "(target 1.1); a driven run of a one-line script: %.4f s\n",
                direct, driven, driven / direct, fixed);
    EngineExit("X");
    return 0;
}
