// The export phase: one export request of a run carried out.
#pragma once

#include <windows.h>

#include "vq/host/EngineState.h"

// 0, or non-zero when the export failed.
int ExportPhase(HWND owner, int editionCode, ExportRequest request, int textForm);
