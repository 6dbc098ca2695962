/*
 * Runs the modal boxes that open a recent project, set up a questionnaire document and produce
 * data reports, and the box shown when a report run fails. Each dialog procedure answers its
 * buttons and leaves the OK work to a helper, which ends the dialog only once its checks have
 * passed. Results travel through globals rather than return values: the chosen project goes to
 * TheState->CommandLineFile, and document choices go to ThePrintOptions and DocumentSetting, which
 * must be set before ProduceDocument is called. An edit report leaves its script path and status
 * in RunScriptPath and RunStatus, which the failure box reads. The recent list is parsed and
 * tidied by two functions that work on text alone, with the file access kept in the open box.
 */
#include "project/ProjectDialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/Edition.h"
#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/Placeholders.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "core/UserProgram.h"
#include "project/EntryDirectory.h"
#include "project/ProjectCommands.h"
#include "resources/Zrpa.h"

// Overwritten by each OK of the questionnaire dialog. The reports dialog changes only DocumentType
// (5 or 6), so the other options keep what the questionnaire dialog last stored.
PrintOptions ThePrintOptions{};
// Copied from the project's control settings just before ProduceDocument: DocumentQuestionnaire
// for a questionnaire, DocumentReports for a report.
char DocumentSetting[PathBufferSize];
// Result of the last edit report run: 0 is success, anything else is turned into words by
// RunFailureText.
int RunStatus = 0;
// Script of the last edit report. The log and report names are derived from it again whenever they
// are needed, so it must stay unchanged while the failure box is open.
char RunScriptPath[PathBufferSize];

namespace {

constexpr int HelpButton = 21;
constexpr char ToplineAdvice[] =
    "Topline count does not work with some new style questions. Use TAVIR Brisel [Analysi] "
    "[Summary report] or [Analysis] [Data drill down] instead.";

bool InputEdition(int edition) { return edition == 31 || edition == 32; }

// File extension of the edition's own projects, without the dot. An edition not named here, 0
// included, gives "kdf".
const char* KindOf(int edition) {
    if (InputEdition(edition))
        return "kif";
    return edition == 21 ? "krfx" : "kdf";
}

// A folder of that name does not count, and neither does a path whose attributes cannot be read
// for whatever reason. Also serves as the existence check when the recent list is tidied.
bool FileThere(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Lower case by the Windows ANSI rules, so that paths differing only in case compare equal.
std::string Lower(std::string text) {
    if (!text.empty())
        CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// Lines of the text: each without its end; `complete` tells whether the
// last one had its CR.
std::vector<std::string> LinesOf(const std::string& text, bool* lastComplete) {
    // Only CR ends a line, and one LF straight after it is skipped; an LF on its own stays in the
    // line. "a\r\nb" gives "a" and "b" with lastComplete false, "a\r\n" gives just "a" with true.
    // Empty text gives no lines and true, so an incomplete result has at least one line.
    std::vector<std::string> lines;
    size_t start = 0;
    *lastComplete = true;
    while (start < text.size()) {
        const size_t cr = text.find('\r', start);
        if (cr == std::string::npos) {
            lines.push_back(text.substr(start));
            *lastComplete = false;
            break;
        }
        lines.push_back(text.substr(start, cr - start));
        start = cr + 1;
        if (start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

std::string FileText(HANDLE file) {
    std::string text;
    int64_t size = 0;
    // Empty files, files above 268,435,456 bytes (1 << 28) and failed reads all come back as empty
    // text; the caller cannot tell them apart.
    if (!FileSize(file, &size).Ok() || size <= 0 || size > (1 << 28))
        return text;
    text.resize(static_cast<size_t>(size));
    DWORD got = 0;
    if (!FileReadAt(file, 0, text.data(), static_cast<DWORD>(size), &got).Ok())
        got = 0;
    // Cut to the bytes really read, so a short read leaves no zero bytes at the end.
    text.resize(got);
    return text;
}

// ---- TAVOPENBOX --------------------------------------------------------------

struct OpenBoxState {
    std::vector<RecentRow> Rows;
};
// Rows in the same order as the list control shows them: the selected row's number is used
// directly as the index here, so whoever changes Rows must call RecentRowsShow afterwards.
OpenBoxState OpenBox;

void RecentRowsShow(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDD_LIST);
    // Redrawing is off while the rows are replaced, to avoid flicker, and must be turned on again
    // below or the list stays frozen.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    int row = 0;
    for (const RecentRow& recent : OpenBox.Rows) {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = row;
        item.pszText = const_cast<char*>(recent.Name.c_str());
        item.iImage = 0;
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        if (!recent.Folder.empty()) {
            LVITEMA sub{};
            sub.iSubItem = 1;
            sub.pszText = const_cast<char*>(recent.Folder.c_str());
            SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
        }
        ++row;
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    // Scrolls to the end of the list, where the last line of the file is shown.
    if (row > 0)
        SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row - 1), FALSE);
}

// LVM_INSERTCOLUMNA answers with the new column's index, or -1 when it fails, hence the test for 0
// or more.
bool ListColumnAdd(HWND list, int index, const char* title, int width) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<char*>(title);
    column.cx = width;
    column.iSubItem = index;
    return SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column)) >= 0;
}

void OpenBoxInit(HWND dialog) {
    const int edition = GetEditionCode();
    SetWindowTextA(dialog, InputEdition(edition)   ? "TAVIR - open existing Input file"
                           : edition == 21         ? "TAVIR - open Balwent file (2018.1 or above)"
                                                   : "TAVIR - open recently accessed project");
    HWND list = GetDlgItem(dialog, IDD_LIST);
    if (!ListColumnAdd(list, 0, "Project", 150) ||
        !ListColumnAdd(list, 1, "Path from startup folder or full path", 500))
        ShowMessageText(dialog, MsgOutOfMemory, "ListAddColumn", MB_ICONWARNING);
    // A single 16 by 16 picture for the edition; every row uses it as image 0.
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 0);
    const int icon = InputEdition(edition) ? 0x82 : edition == 21 ? 0x81 : 0x80;
    HICON picture = static_cast<HICON>(LoadImageA(TheGlobal->hInstance, MAKEINTRESOURCEA(icon),
                                                  IMAGE_ICON, 16, 16, 0));
    if (images != nullptr && picture != nullptr)
        ImageList_AddIcon(images, picture);
    // ImageList_AddIcon copies the picture, so the icon itself can go at once. The image list
    // lives on until WM_DESTROY.
    if (picture != nullptr)
        DestroyIcon(picture);
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    // Cleared before the file is tried: with no recent list yet, the box simply opens empty.
    OpenBox.Rows.clear();
    const std::string path = RecentListPath(edition);
    // Sharing for reading and writing lets another running copy keep the list open meanwhile.
    HANDLE file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        OpenBox.Rows = RecentRowsOf(FileText(file), edition);
        FileClose(&file);
    }
    RecentRowsShow(dialog);
}

void OpenBoxOk(HWND dialog) {
    // The search starts before the first row (-1) and returns -1 when nothing is selected. A
    // double click on the empty part of the list can also get here that way, and then only beeps.
    const int row = static_cast<int>(SendDlgItemMessageA(dialog, IDD_LIST, LVM_GETNEXTITEM,
                                                         static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row < 0 || row >= static_cast<int>(OpenBox.Rows.size())) {
        MessageBeep(MB_ICONASTERISK);
        return;
    }
    const int edition = GetEditionCode();
    const RecentRow& recent = OpenBox.Rows[static_cast<size_t>(row)];
    char path[PathBufferSize];
    // The extension comes from the edition, not from the row. In edition 21 a row listed as "krf"
    // is therefore tried as "krfx" first, and the "krf" file is taken only when no "krfx" file
    // stands beside it.
    MakePath(path, sizeof path, recent.Folder.c_str(), recent.Name.c_str(), KindOf(edition));
    if (!FileThere(path)) {
        char older[PathBufferSize] = "";
        if (edition == 21)
            MakePath(older, sizeof older, recent.Folder.c_str(), recent.Name.c_str(), "krf");
        // older stays empty outside edition 21, so there the message follows at once. The box
        // stays open for another choice.
        if (older[0] == '\0' || !FileThere(older)) {
            ShowMessageText(dialog, MsgFileNotFound, path, MB_ICONWARNING);
            return;
        }
        lstrcpynA(path, older, sizeof path);
    }
    // The chosen path is handed over here, before the dialog ends; OpenProjectBox itself returns
    // only whether there was a choice.
    lstrcpynA(TheState->CommandLineFile, path, PathBufferSize);
    EndDialog(dialog, 1);
}

void OpenBoxTidy(HWND dialog, RecentTidy how) {
    const std::string path = RecentListPath(GetEditionCode());
    HANDLE file;
    for (;;) {
        // Opened without sharing, so no other program can add a line between the reading and the
        // rewriting. While someone else has the file open this fails, and the user may retry or
        // give up with the list untouched. OPEN_ALWAYS creates a missing file.
        file = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            break;
        if (ShowMessageSystemError(dialog, MsgFileOpenFailed, path.c_str(), MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return;
    }
    // The file is rewritten in place, and the order matters: read everything, go back to the
    // start, write the kept lines, then cut the file where the writing stopped. Without the cut,
    // the tail of the old list would remain behind a shorter new one; with nothing kept, the cut
    // at position 0 empties the file.
    const std::string kept = RecentListTidied(FileText(file), how, FileThere);
    FileSeek(file, 0, FILE_BEGIN);
    if (!kept.empty())
        FileWriteAll(file, kept.data(), static_cast<DWORD>(kept.size()));
    FileTruncateHere(file);
    FileClose(&file);
    OpenBox.Rows = RecentRowsOf(kept, 0);
    RecentRowsShow(dialog);
}

// ---- QUESTPBOX and REPORTBOX -------------------------------------------------

constexpr struct {
    int Control;
    int DocumentType;
} QuestionnaireKinds[] = {{IDD_QUEPR, 3}, {IDD_QUEPD, 2}, {IDD_QUEPT, 4}, {IDD_QUEPC, 1}};

// The data file name and its button matter only for the topline document (type 4), so they are
// enabled only while IDD_QUEPT is chosen.
void ToplineControls(HWND dialog, bool on) {
    EnableWindow(GetDlgItem(dialog, IDD_TEXT), on);
    EnableWindow(GetDlgItem(dialog, IDD_DATA), on);
}

// The four radio buttons' ids are not a closed range: the option check
// boxes sit between them, so each radio button is set on its own.
void DocumentKindCheck(HWND dialog, int chosen) {
    for (const auto& kind : QuestionnaireKinds)
        CheckDlgButton(dialog, kind.Control, kind.Control == chosen ? BST_CHECKED : BST_UNCHECKED);
}

// Falls back to the choice that needs no data file. CheckDlgButton sends no click message, so the
// data controls have to be disabled here as well.
void ResponseNumbersBack(HWND dialog) {
    DocumentKindCheck(dialog, IDD_QUEPR);
    ToplineControls(dialog, false);
}

// The data file dialog from the shown name: 0 with the new name shown.
// With showAlways the control shows the name the dialog leaves also when it
// fails (a name that no longer exists is then cleared).
int DataFileChoose(HWND dialog, int shown, bool showAlways = false) {
    char name[PathBufferSize];
    char title[PathBufferSize];
    // The name now shown is where the file dialog starts, and the same buffer receives its answer.
    GetDlgItemTextA(dialog, shown, name, sizeof name);
    const int result = DataFileDialog(dialog, TheGlobal->ProjectSwitches[6] == 'A', 0,
                                      TheGlobal->ProjectFolder, "", name, sizeof name, title,
                                      sizeof title);
    if (result == 0 || showAlways)
        SetDlgItemTextA(dialog, shown, name);
    return result;
}

// The script path beside the project: its folder, name and "stp".
void ScriptPathSet() {
    char folder[PathBufferSize];
    char name[PathBufferSize];
    PathSplit(TheState->ProjectFilePath, folder, sizeof folder, name, sizeof name, nullptr, 0);
    char script[PathBufferSize];
    FolderFilePath(folder, static_cast<int>(std::strlen(folder)), name,
                   static_cast<int>(std::strlen(name)), "stp", script, PathBufferSize - 1);
    FieldToString(TheGlobal->ScriptPath, script, PathBufferSize - 1);
}

// The check boxes are stored before the data file is checked, so a refused file leaves the new
// options in place but produces no document. The dialog then stays open with IDD_QUEPR chosen, and
// a second OK goes through without a data file.
void QuestionnaireOk(HWND dialog) {
    PrintOptions& options = ThePrintOptions;
    options.BlankLinesInGrids = IsDlgButtonChecked(dialog, IDD_QUEPB) == BST_CHECKED;
    options.Underlines = IsDlgButtonChecked(dialog, IDD_QUEPU) == BST_CHECKED;
    options.FilterUsage = IsDlgButtonChecked(dialog, IDD_QUEPF) == BST_CHECKED;
    options.Percentages = IsDlgButtonChecked(dialog, IDD_QUEPP) == BST_CHECKED;
    // Type 3 stands when no radio button is checked.
    options.DocumentType = 3;
    for (const auto& kind : QuestionnaireKinds)
        if (IsDlgButtonChecked(dialog, kind.Control) == BST_CHECKED)
            options.DocumentType = kind.DocumentType;
    if (options.DocumentType == 4) {
        AdviceOnce(dialog, AdviceToplineFlag, ToplineAdvice);
        char name[PathBufferSize];
        GetDlgItemTextA(dialog, IDD_TEXT, name, sizeof name);
        if (DataFileNameCheck(dialog, name) != 0) {
            ResponseNumbersBack(dialog);
            return;
        }
        lstrcpynA(TheGlobal->DataFileName, name, PathBufferSize);
    }
    ScriptPathSet();
    lstrcpynA(DocumentSetting, TheState->Control.DocumentQuestionnaire, PathBufferSize);
    ProduceDocument();
    // Posted, not sent: the main window gets the command only after this handler has returned and
    // EndDialog has been called. The reports dialog does the same with its own view command.
    PostMessageA(TheGlobal->hwndMain, WM_COMMAND, PC_IDME_VIEWKPR, 0);
    EndDialog(dialog, 0);
}

// Options that apply to the edit report alone; they are hidden while another report is chosen.
// ReportsOk reads IDD_REPED and IDD_REPUN from among them.
constexpr int EditReportControls[] = {IDD_REPSE, IDD_REPSET, IDD_REPUN, IDD_REPED};

void EditReportControlsShow(HWND dialog, bool show) {
    for (int control : EditReportControls)
        ShowWindow(GetDlgItem(dialog, control), show ? SW_SHOW : SW_HIDE);
}

// The edit report: its script is written and run as a table run.
void EditReportRun(HWND dialog, HGLOBAL block) {
    // Takes over the block and frees it on every path, before the script is run; the caller must
    // not touch it afterwards. The reports dialog closes only after a successful run and stays
    // open when writing the script or running it fails.
    char folder[PathBufferSize];
    char name[PathBufferSize];
    PathSplit(TheState->ProjectFilePath, folder, sizeof folder, name, sizeof name, nullptr, 0);
    MakePath(RunScriptPath, PathBufferSize, folder, name, "stp");
    char log[PathBufferSize];
    char report[PathBufferSize];
    LogFileName(dialog, RunScriptPath, 0, log, sizeof log);
    ReportFileName(dialog, RunScriptPath, 0, report, sizeof report);
    // Files of an earlier run go first, so that the failure box cannot open an old log or report
    // as if it belonged to this run. A file that is not there makes DeleteFileA fail, which does
    // no harm.
    DeleteFileA(log);
    DeleteFileA(report);
    HWND progress = CreateDialogParamA(TheGlobal->hInstance, "RUNVQBOX", TheGlobal->hwndMain,
                                       DialogRunProgress, 0);
    // Published only while the script is being written, and set back to null once the window is
    // destroyed so that no dead handle remains.
    TheGlobal->hwndReport = progress;
    SetDlgItemTextA(progress, IDD_RUNSTATUS, "Starting");
    auto* request = static_cast<ReportRequest*>(GlobalLock(block));
    request->Progress = progress;
    // Entry numbers start at 0: with 12 entries the last is 11, and with none it is -1.
    request->LastEntry = EntryCount() - 1;
    GlobalUnlock(block);
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // The block is movable memory, so a pointer from GlobalLock holds only until GlobalUnlock and
    // has to be fetched anew for each use.
    request = static_cast<ReportRequest*>(GlobalLock(block));
    const int written = MakeReportScript(TheGlobal->hwndMain, request, 0);
    GlobalUnlock(block);
    GlobalFree(block);
    if (progress != nullptr)
        DestroyWindow(progress);
    TheGlobal->hwndReport = nullptr;
    if (written < 0) {
        SetCursor(cursor);
        return;
    }
    lstrcpynA(TheGlobal->ScriptPath, RunScriptPath, PathBufferSize);
    BringWindowToTop(dialog);
    const ProjectWindowHooks& hooks = TheProjectWindowHooks();
    // Without an installed hook the status is 1, so the failure box opens and names the startup
    // phase instead of a run being reported as done.
    RunStatus = hooks.RunScript != nullptr ? hooks.RunScript(TheGlobal, -1, dialog, 0, nullptr) : 1;
    SetCursor(cursor);
    if (RunStatus != 0) {
        DialogBoxParamA(TheGlobal->hInstance, "RUNFAILBOX", dialog, DialogRunFailed, 0);
        return;
    }
    char path[PathBufferSize];
    ReportFileName(dialog, RunScriptPath, 0, path, sizeof path);
    OpenInUserProgram(TheGlobal->hwndMain, TheGlobal->hInstance, 0, TheGlobal->ProgramFolder,
                      TheState->HelpFilePath, PrintStyleFolderSetting, TheGlobal->ProjectFolder,
                      TheState->Programs.EditProgram, TheState->Programs.ViewProgram, path,
                      &SpreadsheetHintFlag);
    EndDialog(dialog, 0);
}

// The data file is checked before anything else, for all the report kinds. A refused name leaves
// both the dialog and the stored DataFileName as they were.
void ReportsOk(HWND dialog) {
    char name[PathBufferSize];
    GetDlgItemTextA(dialog, IDD_DATANAME, name, sizeof name);
    if (DataFileNameCheck(dialog, name) != 0)
        return;
    lstrcpynA(TheGlobal->DataFileName, name, PathBufferSize);
    // This listing needs neither a script nor a request, so it is done before the block is
    // allocated.
    if (IsDlgButtonChecked(dialog, IDD_MISSING) == BST_CHECKED) {
        ListData(TheGlobal->hwndMain, 2, GetEditionCode() == 21 ? 1 : 0, TheState->ProjectFilePath);
        EndDialog(dialog, 0);
        return;
    }
    lstrcpynA(DocumentSetting, TheState->Control.DocumentReports, PathBufferSize);
    // Zero filling matters: Kind stays 0 when none of the three report buttons is checked, and
    // that is how the missing choice is noticed below.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(ReportRequest));
    if (block == nullptr) {
        ShowMessage(nullptr, MsgOutOfMemory, MB_ICONWARNING);
        return;
    }
    auto* request = static_cast<ReportRequest*>(GlobalLock(block));
    if (IsDlgButtonChecked(dialog, IDD_REPE) == BST_CHECKED) {
        request->Kind = 5;
        request->ConsistencyCheck = IsDlgButtonChecked(dialog, IDD_REPED) == BST_CHECKED;
        request->Unallocated = IsDlgButtonChecked(dialog, IDD_REPUN) == BST_CHECKED;
    } else if (IsDlgButtonChecked(dialog, IDD_REPH) == BST_CHECKED) {
        request->Kind = 1;
        ThePrintOptions.DocumentType = 5;
    } else if (IsDlgButtonChecked(dialog, IDD_REPF) == BST_CHECKED) {
        request->Kind = 2;
        ThePrintOptions.DocumentType = 6;
    }
    request->One = 1;
    lstrcpynA(request->DataFileName, name, PathBufferSize);
    // Copied out while the block is still locked, because request must not be used after
    // GlobalUnlock.
    const int kind = request->Kind;
    GlobalUnlock(block);
    if (kind == 0) {
        ShowMessage(dialog, MsgChooseReportType, MB_ICONWARNING);
        GlobalFree(block);
        return;
    }
    // Kinds 1 and 2 are documents: ProduceDocument takes no arguments and the request is not
    // passed on, so the block is freed here. Only kind 5, the edit report, hands it to
    // EditReportRun.
    if (kind != 5) {
        ProduceDocument();
        PostMessageA(TheGlobal->hwndMain, WM_COMMAND, PC_IDME_VIEWRPT, 0);
        GlobalFree(block);
        EndDialog(dialog, 0);
        return;
    }
    EditReportRun(dialog, block);
}

void RunFileOpen(HWND dialog, bool log) {
    char path[PathBufferSize];
    if (log)
        LogFileName(dialog, RunScriptPath, 0, path, sizeof path);
    else
        ReportFileName(dialog, RunScriptPath, 0, path, sizeof path);
    OpenInUserProgram(dialog, TheGlobal->hInstance, 0, TheGlobal->ProgramFolder,
                      TheState->HelpFilePath, PrintStyleFolderSetting, TheGlobal->ProjectFolder,
                      TheState->Programs.EditProgram, TheState->Programs.ViewProgram, path,
                      &SpreadsheetHintFlag);
}

} // namespace

std::vector<RecentRow> RecentRowsOf(const std::string& text, int edition) {
    bool complete = true;
    std::vector<std::string> lines = LinesOf(text, &complete);
    // A last line without its CR is taken as unfinished and dropped: "a.kdf\r\nb.kd" gives the row
    // for a.kdf only. The list is never empty here, since only a line found can be incomplete.
    if (!complete)
        lines.pop_back();
    std::vector<RecentRow> rows;
    const char* kind = KindOf(edition);
    for (const std::string& line : lines) {
        char folder[PathBufferSize];
        char name[PathBufferSize];
        char extension[PathBufferSize];
        PathSplit(line.c_str(), folder, sizeof folder, name, sizeof name, extension, sizeof extension);
        // Extensions are compared without regard to case. Edition 21 takes "krfx" and "krf", other
        // editions only their own kind, and edition 0 switches the filter off and takes every
        // line.
        if (edition != 0 && _stricmp(extension, kind) != 0 &&
            !(edition == 21 && _stricmp(extension, "krf") == 0))
            continue;
        rows.push_back(RecentRow{folder, name, extension});
    }
    return rows;
}

// Works on whole lines in their original order. Unlike RecentRowsOf it keeps an unfinished last
// line, which gets its line end in the result like the others.
std::string RecentListTidied(const std::string& text, RecentTidy how, bool (*exists)(const char*)) {
    bool complete = true;
    const std::vector<std::string> lines = LinesOf(text, &complete);
    if (how == RecentTidy::All)
        return "";
    std::vector<bool> keep(lines.size(), true);
    if (how == RecentTidy::Duplicates) {
        // The last line of each path survives: later lines are seen first.
        std::unordered_set<std::string> seen;
        // Runs from the last index down to 0; the test comes before the decrement because size_t
        // cannot go below zero. insert reports true only for a path not met yet. With a.kdf,
        // b.kdf, A.KDF the third and second are kept and the first dropped, giving b.kdf, A.KDF.
        for (size_t i = lines.size(); i-- > 0;)
            keep[i] = seen.insert(Lower(lines[i])).second;
    } else {
        // The check gets the line exactly as it stands in the file, so a relative path is looked
        // up from the current folder.
        for (size_t i = 0; i < lines.size(); ++i)
            keep[i] = exists(lines[i].c_str());
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        if (keep[i])
            out += lines[i] + "\r\n";
    return out;
}

// Status 0 is not expected, as the failure box opens only for other values; it would get the
// default text like any number outside 1 to 5.
const char* RunFailureText(int status) {
    switch (status) {
    case 1:
        return "The failure appears to have been in the startup phase";
    case 2:
        return "The failure appears to have been in the compilation phase";
    case 3:
        return "The failure appears to have been in the execution phase";
    case 4:
        return "The failure appears to have been in the tables print phase";
    case 5:
        return "The failure appears to have been in the data export phase";
    default:
        return "The failure location is unknown";
    }
}

// Ends with 1 when a project was chosen and -1 on cancel. The tidy buttons rewrite the list file
// at once, so cancelling afterwards does not bring the lines back.
INT_PTR CALLBACK OpenProject(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OpenBoxInit(dialog);
        return TRUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDD_LIST && header->code == NM_DBLCLK)
            OpenBoxOk(dialog);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            OpenBoxOk(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case HelpButton:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 4004);
            return TRUE;
        case IDD_TIDYDUPS:
            OpenBoxTidy(dialog, RecentTidy::Duplicates);
            return TRUE;
        case IDD_TIDYDEAD:
            OpenBoxTidy(dialog, RecentTidy::NotFound);
            return TRUE;
        case IDD_TIDYALL:
            OpenBoxTidy(dialog, RecentTidy::All);
            return TRUE;
        }
        return FALSE;
    // WM_DESTROY reaches the dialog before its controls are destroyed, so the list can still be
    // asked for its images.
    case WM_DESTROY: {
        HIMAGELIST images = reinterpret_cast<HIMAGELIST>(
            SendDlgItemMessageA(dialog, IDD_LIST, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
        if (images != nullptr)
            ImageList_Destroy(images);
        OpenBox.Rows.clear();
        return FALSE;
    }
    default:
        return FALSE;
    }
}

int OpenProjectBox(HWND window) {
    const INT_PTR result = DialogBoxParamA(TheGlobal->hInstance, "TAVOPENBOX", window, OpenProject, 0);
    // Cancelling and a failure to create the dialog both give -1.
    return result < 0 ? -1 : 0;
}

INT_PTR CALLBACK DialogCreateQuestionnaire(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        DocumentKindCheck(dialog, IDD_QUEPR);
        // The percentages box, IDD_QUEPP, is not among these and is left as the dialog template
        // has it.
        for (int control : {IDD_QUEPB, IDD_QUEPU, IDD_QUEPF})
            CheckDlgButton(dialog, control, BST_CHECKED);
        SetDlgItemTextA(dialog, IDD_TEXT, TheGlobal->DataFileName);
        ToplineControls(dialog, false);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_QUEPT:
            ToplineControls(dialog, true);
            return TRUE;
        case IDD_QUEPR:
        case IDD_QUEPD:
        case IDD_QUEPC:
            ToplineControls(dialog, false);
            return TRUE;
        case IDD_DATA:
            // Without a data file the topline document cannot be made, so giving up the file
            // dialog also gives up that choice.
            if (DataFileChoose(dialog, IDD_TEXT) != 0)
                ResponseNumbersBack(dialog);
            return TRUE;
        case IDOK:
            QuestionnaireOk(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case HelpButton:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2003);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK DialogDataReports(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CheckDlgButton(dialog, IDD_REPE, BST_CHECKED);
        CheckDlgButton(dialog, IDD_REPSE, BST_CHECKED);
        SetDlgItemTextA(dialog, IDD_DATANAME, TheGlobal->DataFileName);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        // The four choices are kept exclusive by hand: IDD_REPE clears the other three, and each
        // of those clears IDD_REPE and its two neighbours. The edit report's options appear and
        // vanish with it.
        case IDD_REPE:
            CheckDlgButton(dialog, IDD_REPE, BST_CHECKED);
            for (int other : {IDD_REPF, IDD_REPH, IDD_MISSING})
                CheckDlgButton(dialog, other, BST_UNCHECKED);
            EditReportControlsShow(dialog, true);
            return TRUE;
        case IDD_REPF:
        case IDD_REPH:
        case IDD_MISSING:
            CheckDlgButton(dialog, IDD_REPE, BST_UNCHECKED);
            for (int other : {IDD_REPF, IDD_REPH, IDD_MISSING})
                CheckDlgButton(dialog, other, other == LOWORD(wParam) ? BST_CHECKED : BST_UNCHECKED);
            EditReportControlsShow(dialog, false);
            return TRUE;
        case IDD_DATA:
            // The result is not needed, because showAlways puts the name in the control even after
            // a failure, and OK checks it again.
            DataFileChoose(dialog, IDD_DATANAME, true);
            return TRUE;
        case IDOK:
            ReportsOk(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case HelpButton:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2150);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Returning 0 leaves every message to the default dialog handling; the window only displays the
// status text set from outside.
INT_PTR CALLBACK DialogRunProgress(HWND, UINT, WPARAM, LPARAM) { return 0; }

INT_PTR CALLBACK DialogRunFailed(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, IDD_WHEREFAILED, RunFailureText(RunStatus));
        ControlPathFitted(dialog, IDD_RUNNAME, RunScriptPath);
        // The file that tells most about the phase has the focus.
        SetFocus(GetDlgItem(dialog, RunStatus == 3 ? IDD_VIEWRPT : IDD_VIEWLOG));
        // FALSE tells Windows that the focus has been set here; TRUE would move it to the first
        // control.
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_VIEWLOG:
            RunFileOpen(dialog, true);
            return TRUE;
        case IDD_VIEWRPT:
            RunFileOpen(dialog, false);
            return TRUE;
        case IDOK:
        case IDCANCEL:
        case IDD_CLOSE:
            EndDialog(dialog, 0);
            return TRUE;
        case HelpButton:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2213);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
