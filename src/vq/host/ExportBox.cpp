// EXPDATABOX: the user's choice of export type, version and options.  The
// dialog parameter is the job's handle; the job is locked only while a
// handler reads or writes it.
#include "core/HelpLink.h"
#include "resources/Zrpa.h"
#include "vq/host/ExportJob.h"

namespace {
struct TypeButton {
    int id;
    int type;
    // The version separates variants of one type: both CSV buttons stand for ExportCsv, and
    // version 2 is the one for which RunExport writes a line of field names.
    int version;
};
// The type buttons of the group, with the type and version each stands for.
constexpr TypeButton TypeButtons[] = {
    {IDDE_FIXED80, ExportFixed80, 1}, {IDDE_FIXED, ExportFixed, 1},
    {IDDE_CSVHEAD, ExportCsv, 2},     {IDDE_CSV, ExportCsv, 1},
    {IDDE_SPSS4, ExportSpss, 4},      {IDDE_SPSS3, ExportSpss, 3},
    {IDDE_SPSS2, ExportSpss, 2},      {IDDE_SPSS1, ExportSpss, 1},
    {IDDE_SAS2, ExportSas, 2},        {IDDE_SAS1, ExportSas, 1},
    {IDDE_QUANTUM, ExportQuantum, 1}, {IDDE_BALWENT, ExportBalwent, 1},
    {IDDE_TAVIR, ExportTavir, 1},     {IDDE_SSS10, ExportSss, 1},
    {IDDE_SSS11, ExportSss, 2},   {IDDE_XML11, ExportSss, 3},
    {IDDE_XML12, ExportSss, 4},   {IDDE_XML20, ExportSss, 5},
    {IDDE_TSXE, ExportTsxe, 1},
};

// Works once OnInit has stored the handle in the box. What comes back is the handle, not a
// pointer, so each handler locks it for itself.
HGLOBAL JobOf(HWND box) {
    return reinterpret_cast<HGLOBAL>(GetWindowLongPtrA(box, DWLP_USER));
}

// In other size modes the spread, one-column and maximum-size options are all unavailable, since
// the three tests below start with this one.
bool SizesFree(const ExportJob* job) {
    return job->requestedSizeMode == SizesMeasured || job->requestedSizeMode == SizesMaximum;
}

bool SpreadAllowed(const ExportJob* job) {
    const int t = job->requestedType;
    // The range test relies on the numeric order of the type constants; a type numbered between
    // ExportFixed80 and ExportQuantum would be allowed too. For triple-s the version counts:
    // IDDE_SSS10 is version 1 and refused, IDDE_SSS11 is version 2 and allowed.
    return SizesFree(job) && ((t >= ExportFixed80 && t <= ExportQuantum) || t == ExportTavir ||
                              t == ExportTsxe || (t == ExportSss && job->requestedVersion > 1));
}

bool OneColumnAllowed(const ExportJob* job) {
    return SizesFree(job) && job->requestedType == ExportCsv;
}

bool MaxSizesAllowed(const ExportJob* job) {
    // These are types with fixed columns in the TypeRows table of ExportData. The delimited ones,
    // CSV, SPSS and SAS, are left out.
    const int t = job->requestedType;
    return SizesFree(job) && (t == ExportFixed80 || t == ExportFixed || t == ExportQuantum ||
                              t == ExportTavir || t == ExportSss || t == ExportTsxe);
}

void ReadTypeButtons(HWND box, ExportJob* job) {
    for (const TypeButton& b : TypeButtons) {
        // When no button is checked, the type and version already in the job stay as they are.
        if (IsDlgButtonChecked(box, b.id) == BST_CHECKED) {
            job->requestedType = b.type;
            job->requestedVersion = b.version;
        }
    }
}

// Changes only whether the options can be clicked. A check mark stays on a disabled option, which
// is why OnOk tests the same conditions again.
void SetOptionStates(HWND box, const ExportJob* job) {
    EnableWindow(GetDlgItem(box, IDDE_SPREAD), SpreadAllowed(job));
    EnableWindow(GetDlgItem(box, IDDE_ONECOLUMN), OneColumnAllowed(job));
    EnableWindow(GetDlgItem(box, IDDE_MAXSIZES), MaxSizesAllowed(job));
}

// Selects the type the box opens on and gives it the focus, so that the
// keyboard starts on the checked button of the group.
void OnInit(HWND box, HGLOBAL handle) {
    // The other handlers find the job through this value, so it is stored before anything else.
    SetWindowLongPtrA(box, DWLP_USER, reinterpret_cast<LONG_PTR>(handle));
    auto* job = static_cast<ExportJob*>(GlobalLock(handle));
    int selected = IDDE_XML20;
    // The job's type and version are set together with the checked button, and the option states
    // by hand, so the box is consistent before the first click. Editions 71 and 72 open on
    // Balwent; the rest open on triple-s version 5, with Balwent disabled in editions 10 and 11.
    if (job->editionCode == 71 || job->editionCode == 72) {
        job->requestedType = ExportBalwent;
        job->requestedVersion = 1;
        selected = IDDE_BALWENT;
        CheckDlgButton(box, IDDE_BALWENT, BST_CHECKED);
        EnableWindow(GetDlgItem(box, IDDE_SPREAD), FALSE);
        EnableWindow(GetDlgItem(box, IDDE_MAXSIZES), FALSE);
    } else {
        if (job->editionCode == 10 || job->editionCode == 11)
            EnableWindow(GetDlgItem(box, IDDE_BALWENT), FALSE);
        job->requestedType = ExportSss;
        job->requestedVersion = 5;
        CheckDlgButton(box, IDDE_XML20, BST_CHECKED);
        EnableWindow(GetDlgItem(box, IDDE_SPREAD), TRUE);
        EnableWindow(GetDlgItem(box, IDDE_MAXSIZES), TRUE);
    }
    EnableWindow(GetDlgItem(box, IDDE_ONECOLUMN), FALSE);
    GlobalUnlock(handle);
    SetFocus(GetDlgItem(box, selected));
}

void OnTypeClick(HWND box) {
    HGLOBAL handle = JobOf(box);
    auto* job = static_cast<ExportJob*>(GlobalLock(handle));
    // The type has to be read first, because the option states are worked out from it.
    ReadTypeButtons(box, job);
    SetOptionStates(box, job);
    GlobalUnlock(handle);
}

void OnDtv(HWND box) {
    HGLOBAL handle = JobOf(box);
    auto* job = static_cast<ExportJob*>(GlobalLock(handle));
    // The current choices are stored before the second box opens, as it works on the same job
    // through the handle.
    job->lowerCaseNames = IsDlgButtonChecked(box, IDDE_LOWERCASE) == BST_CHECKED;
    job->spread = SpreadAllowed(job) && IsDlgButtonChecked(box, IDDE_SPREAD) == BST_CHECKED;
    // Copied out because the job pointer may not be used after the unlock.
    const HINSTANCE instance = job->instance;
    GlobalUnlock(handle);
    DialogBoxParamA(instance, "EXPDTVBOX", box, DtvBoxProc, reinterpret_cast<LPARAM>(handle));
    // The memory may have moved while it was unlocked, so the pointer is fetched anew. The option
    // states are then renewed from the job as the second box left it.
    job = static_cast<ExportJob*>(GlobalLock(handle));
    SetOptionStates(box, job);
    GlobalUnlock(handle);
}

void OnOk(HWND box) {
    HGLOBAL handle = JobOf(box);
    auto* job = static_cast<ExportJob*>(GlobalLock(handle));
    ReadTypeButtons(box, job);
    job->lowerCaseNames = IsDlgButtonChecked(box, IDDE_LOWERCASE) == BST_CHECKED;
    // Starting from 0 keeps an option off when its box is still checked but the chosen type does
    // not allow it.
    job->oneColumn = job->spread = 0;
    job->measureFirst = job->requestedSizeMode == SizesMeasured ? 1 : 0;
    if (SpreadAllowed(job) && IsDlgButtonChecked(box, IDDE_SPREAD) == BST_CHECKED)
        job->spread = 1;
    if (OneColumnAllowed(job) && IsDlgButtonChecked(box, IDDE_ONECOLUMN) == BST_CHECKED)
        job->oneColumn = 1;
    // Maximum sizes win over measuring: with Quantum chosen, sizes measured and this option
    // checked, measureFirst goes from 1 back to 0 and the mode becomes SizesMaximum. This comes
    // last so that the tests above see the mode the user had.
    if (MaxSizesAllowed(job) && IsDlgButtonChecked(box, IDDE_MAXSIZES) == BST_CHECKED) {
        job->measureFirst = 0;
        job->requestedSizeMode = SizesMaximum;
    }
    GlobalUnlock(handle);
    EndDialog(box, IDOK);
}

void OnCancel(HWND box) {
    HGLOBAL handle = JobOf(box);
    auto* job = static_cast<ExportJob*>(GlobalLock(handle));
    // Type 0 marks the job as having no export chosen. Closing the window takes the same way.
    job->requestedType = 0;
    GlobalUnlock(handle);
    EndDialog(box, IDCANCEL);
}

void OnHelp(HWND box) {
    HGLOBAL handle = JobOf(box);
    auto* job = static_cast<ExportJob*>(GlobalLock(handle));
    // The job stays locked during the call because the help file name lies inside it.
    HelpShow(box, job->helpFile, HelpDisplayContext, 4501);
    GlobalUnlock(handle);
}

bool IsTypeButton(int id) {
    for (const TypeButton& b : TypeButtons)
        if (b.id == id)
            return true;
    return false;
}
} // namespace

INT_PTR CALLBACK ExportBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInit(box, reinterpret_cast<HGLOBAL>(lParam));
        return FALSE; // the focus is set
    case WM_CLOSE:
        OnCancel(box);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // Type buttons are recognised through the table, so a new row there needs no case of its
        // own below.
        if (IsTypeButton(id)) {
            OnTypeClick(box);
            return TRUE;
        }
        switch (id) {
        case IDDE_DTV:
            OnDtv(box);
            return TRUE;
        case IDOK:
            OnOk(box);
            return TRUE;
        case IDCANCEL:
            OnCancel(box);
            return TRUE;
        case IDD_HELPBUTTON:
            OnHelp(box);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}
