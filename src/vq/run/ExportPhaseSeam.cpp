// The export phase is not in this build: a run that asks for an export
// says so and fails in that phase.
#include "vq/run/ExportPhase.h"

#include "vq/host/RunLog.h"

int ExportPhase(HWND, int, ExportRequest, int) {
    RunLogLine(TheEngine(), LogError, "The export phase is not in this build");
    return -1;
}
