// The metadata writers of the export types.  The data and map files of
// every type are complete without them; the syntax, specification and
// description files are left empty until their writers come.
#include "vq/host/ExportJob.h"

int ExportSyntax(HWND, ExportJob*) {
    return 0;
}

int ExportQuantumSpec(HWND, ExportJob*) {
    return 0;
}
