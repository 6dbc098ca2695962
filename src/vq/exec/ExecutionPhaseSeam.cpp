// The execution phase is not in this build: a run that asks for it says so
// and fails in that phase.
#include "vq/exec/ExecutionPhase.h"

#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"

int RunExecutionPhase(HWND) {
    RunLogLine(TheEngine(), LogError, "The execution phase is not in this build");
    return -1;
}
