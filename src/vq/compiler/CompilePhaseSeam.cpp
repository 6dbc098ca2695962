// The compiler is not in this build.  A pre-process-only run still works:
// it needs only the preprocessor.  Compiling says it cannot and fails.
#include "vq/compiler/CompilePhase.h"

#include <sql.h>

#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunServices.h"
#include "vq/preproc/Preprocessor.h"

namespace {
// The next run's first database directive makes a new environment.
void FreeDatabaseEnvironment(vqvars* vq) {
    if (vq->odbcEnvironmentReady == 1) {
        SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHANDLE>(vq->odbcEnvironment));
        vq->odbcEnvironment = nullptr;
        vq->odbcEnvironmentReady = 0;
    }
}
} // namespace

int RunCompilePhase(HWND) {
    vqvars* vq = TheEngine();
    if (vq == nullptr)
        return -1;
    int result = -1;
    if (PumpRunMessages() != AbortNone) {
        // Stopped before the phase began.
    } else if (vq->ppOnly != 0) {
        // An expansion that did not complete, or was stopped, fails the phase.
        const int outcome = PPRunOnly();
        result = outcome != 0 || vq->abortFlag != AbortNone ? -1 : 0;
    } else {
        RunLogLine(vq, LogError, "The compile phase is not in this build");
    }
    PPCloseDown();
    FreeDatabaseEnvironment(vq);
    return result;
}
