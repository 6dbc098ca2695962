// RcpBox: the progress window RUNVQBOX, which handles nothing itself, and
// the run-steps box RCPBOX, in which the user may change the run steps and
// the INFO, INTPRT and spreadsheet choices of the control stage.
#include "vq/run/RunDriver.h"

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "resources/Zrpa.h"
#include "vq/host/EngineState.h"

namespace {
// Ties a check box to its run step. OnInit, OnOk and OnCancel all loop over the one table, so a
// new step needs only a new row there.
struct RunStepBox {
    int id;
    int RunControl::*field;
};
constexpr RunStepBox StepBoxes[] = {
    {IDD_RCPCOMPILE, &RunControl::stepCompile},
    {IDD_RCPEXECUTE, &RunControl::stepExecute},
    {IDD_RCPPRINT, &RunControl::stepPrint},
    {IDD_RCPEXPORT, &RunControl::stepExport},
};

bool Checked(HWND box, int id) {
    return IsDlgButtonChecked(box, id) == BST_CHECKED;
}

void Check(HWND box, int id, bool on) {
    CheckDlgButton(box, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void OnInit(HWND box) {
    const RunControl& rc = TheGlobal->Rcp;
    for (const RunStepBox& step : StepBoxes)
        Check(box, step.id, rc.*step.field != 0);
    if (rc.interactivePrint) {
        // Interactive print needs print.
        Check(box, IDD_RCPINTPRT, true);
        Check(box, IDD_RCPPRINT, true);
    }
    Check(box, IDD_RCPINFO, rc.fullInfo != 0);
    Check(box, IDD_RCPINFOLINES, rc.csvInformationLines != 0);
    Check(box, IDD_RCPSPREADSHEET, rc.spreadsheetFormat != 0);
    // Information lines belong to the spreadsheet output; OnCommand keeps this box in step when
    // the spreadsheet box is clicked.
    EnableWindow(GetDlgItem(box, IDD_RCPINFOLINES), rc.spreadsheetFormat != 0);
}

// The choices are stored before the check that a step is ticked. If none is, the box beeps and
// stays open, and the next OK overwrites them.
void OnOk(HWND box) {
    RunControl& rc = TheGlobal->Rcp;
    // Cleared first, so that a tick left in the disabled box does not count once the spreadsheet
    // is off.
    rc.csvInformationLines = 0;
    bool any = false;
    for (const RunStepBox& step : StepBoxes) {
        rc.*step.field = Checked(box, step.id) ? 1 : 0;
        any = any || rc.*step.field != 0;
    }
    rc.interactivePrint = Checked(box, IDD_RCPINTPRT) ? 1 : 0;
    rc.fullInfo = Checked(box, IDD_RCPINFO) ? 1 : 0;
    if (Checked(box, IDD_RCPSPREADSHEET)) {
        // The same value that the startup step stores for CSV, and the one the control step tests
        // before it echoes the options.
        rc.spreadsheetFormat = 3;
        if (Checked(box, IDD_RCPINFOLINES))
            rc.csvInformationLines = 1;
    } else {
        rc.spreadsheetFormat = 0;
    }
    if (!any) {
        MessageBeep(MB_ICONINFORMATION);
        return;
    }
    EndDialog(box, 0);
}

// Turns all run steps off and ends with -1; INFO, INTPRT and the spreadsheet choices keep their
// values.
void OnCancel(HWND box) {
    RunControl& rc = TheGlobal->Rcp;
    for (const RunStepBox& step : StepBoxes)
        rc.*step.field = 0;
    EndDialog(box, -1);
}

// Keeps the rule that interactive print needs print, in both directions: clearing print clears
// INTPRT, and ticking INTPRT ticks print. CheckDlgButton sends no click message, so the two cases
// do not set each other off.
void OnCommand(HWND box, int id) {
    switch (id) {
    case IDD_RCPPRINT:
        if (!Checked(box, IDD_RCPPRINT))
            Check(box, IDD_RCPINTPRT, false);
        break;
    case IDD_RCPINTPRT:
        if (Checked(box, IDD_RCPINTPRT))
            Check(box, IDD_RCPPRINT, true);
        break;
    case IDD_RCPSPREADSHEET:
        EnableWindow(GetDlgItem(box, IDD_RCPINFOLINES), Checked(box, IDD_RCPSPREADSHEET));
        break;
    case IDOK:
        OnOk(box);
        break;
    case IDCANCEL:
        OnCancel(box);
        break;
    case IDD_HELPBUTTON: {
        const vqvars* vq = TheEngine();
        HelpShow(box, vq != nullptr ? vq->helpFile : "", HelpDisplayContext, 7002);
        break;
    }
    default:
        break;
    }
}
} // namespace

// Returning 0 leaves each message to the default handling of the dialog manager.
INT_PTR CALLBACK RunBoxProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

INT_PTR CALLBACK RcpBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        OnInit(box);
        return TRUE;
    case WM_COMMAND:
        OnCommand(box, LOWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        OnCancel(box);
        return TRUE;
    default:
        return FALSE;
    }
}

// 0 means go on, also when the box is suppressed by noRunStepsBox; -1 comes from Cancel or
// closing, and is also what DialogBoxParamA can return when it fails.
INT_PTR ShowRcpBox() {
    if (TheGlobal->Rcp.noRunStepsBox > 0)
        return 0;
    const vqvars* vq = TheEngine();
    HINSTANCE module = vq != nullptr && vq->stringInstance != nullptr ? vq->stringInstance
                                                                      : GetModuleHandleA(nullptr);
    return DialogBoxParamA(module, "RCPBOX", TheGlobal->hwndMain, RcpBoxProc, 0);
}
