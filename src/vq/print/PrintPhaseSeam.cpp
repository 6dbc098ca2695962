// The print phase is not in this build: a run that asks for it says so and
// fails in that phase.
#include "vq/print/PrintPhase.h"

#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"

int RunPrintPhase(HWND) {
    RunLogLine(TheEngine(), LogError, "The print phase is not in this build");
    return -1;
}
