// Seam until the run driver is in: a run that cannot start fails in its
// startup step.
#include "vq/host/EngineHost.h"

int RunVQ(GlobalRecord*, int, HWND, int, const char*) {
    return RunFailedStartup;
}
