// EXPDTVBOX: making a DTV entry list of the current run, or choosing one
// that decides which entries are exported, in which order, with which sizes
// and, on request, at which columns.
#include <windows.h>

#include <commdlg.h>

#include <cstdio>

#include "core/FileDialogs.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "resources/Zrpa.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/ExportJob.h"

namespace {
// The handle is valid only after WM_INITDIALOG has stored it. It comes back unlocked, so each user
// locks it for the pointer and unlocks it again.
HGLOBAL JobOf(HWND box) {
    return reinterpret_cast<HGLOBAL>(GetWindowLongPtrA(box, DWLP_USER));
}

// The file dialog of both buttons on the job's DTV path; false when the
// user gave no name (a dialog error is reported and the path cleared).
bool AskDtvPath(HWND box, ExportJob* job, bool save) {
    // The list of filters must end with two zeros; the literal's own end supplies the second.
    static const char Filter[] = "Export entry list (dtv)\0*.dtv\0";
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = box;
    dialog.lpstrFilter = Filter;
    dialog.lpstrDefExt = "dtv";
    dialog.lpstrInitialDir = job->scriptFolder;
    // The dialog writes straight into the job, so the caller must hold the lock throughout, and
    // dtvPath must have room for at least the 259 characters given as the limit.
    dialog.lpstrFile = job->dtvPath;
    dialog.nMaxFile = 259;
    // Saving may name a new file, while selecting requires one that exists.
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | (save ? 0 : OFN_FILEMUSTEXIST);
    DWORD error = 0;
    if (RunFileDialog(&dialog, save, &error)) {
        SetDlgItemTextA(box, IDDV_PATH, job->dtvPath);
        return true;
    }
    // A zero error means the user cancelled; the box's path text is then left as it is.
    if (error != 0) {
        char caption[64];
        std::snprintf(caption, sizeof caption, "Hex error number %lx",
                      static_cast<unsigned long>(error));
        HostMessageBox(box, "File name error", caption, MB_OK | MB_ICONWARNING);
        job->dtvPath[0] = '\0';
        SetDlgItemTextA(box, IDDV_PATH, "");
    }
    return false;
}

void OnMake(HWND box) {
    HGLOBAL handle = JobOf(box);
    auto* job = static_cast<ExportJob*>(GlobalLock(handle));
    const bool chosen = AskDtvPath(box, job, true);
    // Unlocked before the export, which takes the handle and not the pointer; job must not be used
    // after this.
    GlobalUnlock(handle);
    if (chosen)
        ExportData(box, handle, ExportDtv, 1, 1, SizesMeasured);
}

// The answer of AskDtvPath is not needed, as it has already updated both the job and the box.
void OnSelect(HWND box) {
    HGLOBAL handle = JobOf(box);
    auto* job = static_cast<ExportJob*>(GlobalLock(handle));
    AskDtvPath(box, job, false);
    GlobalUnlock(handle);
}

// A missing file brings only a warning: the size mode is stored and the box closes with IDOK all
// the same, so the code that opened the box cannot take IDOK as proof that the file exists.
void OnOk(HWND box) {
    HGLOBAL handle = JobOf(box);
    auto* job = static_cast<ExportJob*>(GlobalLock(handle));
    if (!FileExists(job->dtvPath))
        HostMessageBox(box, "Entry list file not available", job->dtvPath, MB_OK | MB_ICONWARNING);
    job->requestedSizeMode = IsDlgButtonChecked(box, IDDV_LOCATIONS) == BST_CHECKED
                                 ? ColumnsFromDtv
                                 : SizesFromDtv;
    GlobalUnlock(handle);
    EndDialog(box, IDOK);
}

// Puts the size mode back to SizesMeasured, so that no sizes or columns are asked of a list, but
// keeps the path.
void OnCancel(HWND box) {
    HGLOBAL handle = JobOf(box);
    auto* job = static_cast<ExportJob*>(GlobalLock(handle));
    job->requestedSizeMode = SizesMeasured;
    GlobalUnlock(handle);
    EndDialog(box, IDCANCEL);
}
} // namespace

// The creator of the box must pass the global handle of an ExportJob as the init parameter. The
// box does not free it; choices reach the creator through the job and the EndDialog result.
INT_PTR CALLBACK DtvBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        // Comes first, since every later handler finds the job through JobOf.
        SetWindowLongPtrA(box, DWLP_USER, lParam);
        HGLOBAL handle = reinterpret_cast<HGLOBAL>(lParam);
        auto* job = static_cast<ExportJob*>(GlobalLock(handle));
        SetDlgItemTextA(box, IDDV_PATH, job->dtvPath);
        GlobalUnlock(handle);
        CheckDlgButton(box, IDDV_ORDER, BST_CHECKED);
        return TRUE;
    }
    // Closing the window counts as OK, not as Cancel; Escape arrives as IDCANCEL and does cancel.
    case WM_CLOSE:
        OnOk(box);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDDV_MAKE:
            OnMake(box);
            return TRUE;
        case IDDV_SELECT:
            OnSelect(box);
            return TRUE;
        case IDOK:
            OnOk(box);
            return TRUE;
        case IDCANCEL:
            OnCancel(box);
            return TRUE;
        case IDD_HELPBUTTON: {
            HGLOBAL handle = JobOf(box);
            // The lock is held during the call because the help file's path lies inside the job.
            auto* job = static_cast<ExportJob*>(GlobalLock(handle));
            HelpShow(box, job->helpFile, HelpDisplayContext, 4502);
            GlobalUnlock(handle);
            return TRUE;
        }
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
