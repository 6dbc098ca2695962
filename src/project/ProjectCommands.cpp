/*
 * Turns a command number into an action. ProjectCommand finds the command's row in a table
 * expanded from ProjectCommands.def, lets GuardsPass refuse it, takes a temporary lock if the row
 * asks for one, and calls the row's action. The same .def file is expanded again into the items
 * from which ProjectMenuCreate builds the menu. Guards and actions share the state in TheState and
 * TheGlobal, above all the changed flag, the project path and ReferenceCheckState. Some actions go
 * through hooks, which have to be set beforehand with SetProjectWindowHooks; a null hook is
 * skipped.
 */
#include "project/ProjectCommands.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Edition.h"
#include "core/FileDialogs.h"
#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/Placeholders.h"
#include "core/Settings.h"
#include "core/Splash.h"
#include "core/TextHelpers.h"
#include "core/UserProgram.h"
#include "project/EntryCheck.h"
#include "project/EntryDirectory.h"
#include "project/EntryList.h"
#include "project/ImportFrame.h"
#include "project/MasterFile.h"
#include "project/ProjectDialogs.h"
#include "project/ProjectWindow.h"
#include "project/SelectEntries.h"

// Indexed by an advice row's Flag, not by the row itself, so rows with the same flag share one
// showing. AdviceOnce sets the element to 1 when the advice appears.
int AdviceShown[AdviceFlagCount] = {};

namespace {

// One advice row: the flag it shares and its text.
enum Advice {
    // The values that follow index AdviceRows, so both lists must keep the same order.
    // AdviceSample, for example, is 6 and picks the seventh row, whose flag is 5. AdviceNone is -1
    // and must be tested before it is used as an index, as GuardsPass does.
    AdviceNone = -1,
    AdviceQuestionnaire,
    AdviceTables,
    AdviceEasyTables,
    AdviceQuickTables,
    AdviceTesting,
    AdviceExporting,
    AdviceSample,
    AdviceQuota,
    AdviceQuotaTidy,
};
// Flag has to lie below AdviceFlagCount, or AdviceOnce drops the text without a word.
struct AdviceRow {
    int Flag;
    const char* Text;
};
constexpr AdviceRow AdviceRows[] = {
    {0, "We recommend that TAVIR Brisel is used to set up questionnaires. Existing KDFs will work "
        "without change in Brisel"},
    {1, "We recommend that TAVIR Brisel is used to set up tables. Existing KTFs including grids "
        "will work without change in Brisel"},
    {2, "We recommend that TAVIR Brisel Drill Down is used for easy tables"},
    {2, "We recommend that TAVIR Brisel Drill Down is used for quick tables"},
    {3, "We recommend that TAVIR Brisel [Answers] menu is used for data testing and input"},
    {4, "We recommend that TAVIR Brisel is used for exporting."},
    {5, "Use TAVIR Brisel [CATI] menu for sample files"},
    {6, "Use TAVIR Brisel [CATI] menu for quota files"},
    {6, "Use TAVIR Brisel [CATI] menu quota files"},
};

constexpr char AdviceCaption[] = "TAVIR upgrade advice";
constexpr char SaveFirstText[] = "Do you wish to save now?";
// The blank at the end is needed: SaveFirst puts the row's SaveWords directly behind it.
constexpr char SaveFirstCaption[] = "TAVIR - you must save before ";
constexpr char NoBriselText[] =
    "You must first use [Options] [TAVIR Brisel program] to select the program to use";
constexpr char UnknownTitle[] = "{unknown}";

// Declared ahead because Action takes a CommandRow and CommandRow in turn holds an Action.
struct CommandRow;
using Action = LRESULT (*)(HWND window, const CommandRow& row);

// The table fills these fields by position from the PROJECT_COMMAND macro, so a field added or
// moved here must be added or moved in that macro too.
struct CommandRow {
    int Id;
    const char* Name;
    const char* Text;
    const char* BalwentText;
    MenuPlace PlaceMain;
    MenuPlace PlaceBalwent;
    // A set of Guard bits. GuardsPass tests them in its own order, and ProjectCommand itself looks
    // at GuardLock.
    unsigned Guards;
    // The end of the caption that SaveFirst shows; it is read when GuardSave is set and the
    // project has changes.
    const char* SaveWords;
    Advice AdviceRow;
    Action Run;
    // Handed to the action through the row, so that several commands can share one function; what
    // the number means depends on that function.
    int Argument;
};

// Value-initialised, so each hook is null until SetProjectWindowHooks is called. That is why the
// actions test a hook before calling it.
ProjectWindowHooks Hooks{};

bool Balwent() { return GetEditionCode() == 21; }
bool Named() { return TheState->ProjectFilePath[0] != '\0'; }
bool Changed() { return TheState->ProjectChanged != 0; }

void FocusList() {
    if (HWND list = EntryListWindow())
        SetFocus(list);
}

// ---- guards ----------------------------------------------------------------

bool ProjectNeeded(HWND window) {
    if (Named())
        return true;
    // With changes but no name there is something to save, so the user is told to save first; with
    // neither, there is no project yet and the user is told to open one.
    ShowMessage(window, Changed() ? MsgSaveProjectFirst : MsgOpenProjectFirst, MB_ICONWARNING);
    return false;
}

bool NotInputEdition(HWND window) {
    const int edition = TheGlobal->EditionCode;
    if (edition != 31 && edition != 32)
        return true;
    ShowMessage(window, MsgNotInInput, MB_ICONWARNING);
    return false;
}

// R1: the reference check runs again when it is not known to be clean; a
// project with faults is saved only when the user says so.
bool ReferencesBeforeSave(HWND window) {
    // A state of 0 or less lets the save go on without a scan. The value 4, set where the project
    // changes or its changes are dropped, lies above this limit and above the one in
    // NoKnownErrors, so it forces a new scan in both.
    if (TheState->ReferenceCheckState <= 0)
        return true;
    TheState->ReferenceCheckState = ScanEntryReferences(window, 0);
    if (TheState->ReferenceCheckState <= 0)
        return true;
    // The second button is the default, so pressing Enter here does not save a project with
    // faults.
    return ShowMessage(window, MsgProceedWithSave, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
           IDYES;
}

// R2: a command that needs a project without known errors.
bool NoKnownErrors(HWND window) {
    // The limit is one higher than for a save: state 1 passes here at once, while
    // ReferencesBeforeSave would scan again and ask. Above 1 a new scan decides, and the user is
    // not offered a way round its result.
    if (TheState->ReferenceCheckState <= 1)
        return true;
    TheState->ReferenceCheckState = ScanEntryReferences(window, 0);
    return TheState->ReferenceCheckState <= 1;
}

// S: a changed project is saved before the command, at the user's word.
bool SaveFirst(HWND window, const char* words) {
    if (!Changed())
        return true;
    char caption[128];
    lstrcpynA(caption, SaveFirstCaption, sizeof caption);
    // The second copy gets just the room that is left. The fixed caption has 29 characters, so 99
    // of the 128 bytes remain: up to 98 characters of the words and the terminator. Longer words
    // are cut.
    lstrcpynA(caption + std::strlen(caption), words, static_cast<int>(sizeof caption - std::strlen(caption)));
    // Answering No refuses the command itself, not just the save, because the guard then fails.
    if (HostMessageBox(window, SaveFirstText, caption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    if (!ReferencesBeforeSave(window))
        return false;
    ProjectSaveNow(window);
    return true;
}

// The tests run in this order whatever the row, and the first refusal ends the command. The save
// stands near the end so that a command refused by an earlier guard has not yet written the file.
// A new guard that merely looks at state belongs before the ones that ask or save.
bool GuardsPass(HWND window, const CommandRow& row) {
    const unsigned g = row.Guards;
    if ((g & GuardTables) && (QuickTableOpenCheck(window) != 0 || TablesWindowOpenCheck(window) != 0))
        return false;
    if ((g & GuardNot21) && Balwent())
        return false;
    if ((g & GuardG1) && !ProjectNeeded(window))
        return false;
    if ((g & GuardG2) && !NotInputEdition(window))
        return false;
    // The same test as GuardNot21, but placed after the project and edition checks. A row with
    // this bit therefore still shows their messages in edition 21 before it ends silently.
    if ((g & GuardNothing21) && Balwent())
        return false;
    if ((g & GuardG3) && DefinitionWindowsCheck(window) != 0)
        return false;
    if ((g & GuardG4) && (DataListOpenCheck(window) != 0 || DataWindowOpenCheck(window) != 0))
        return false;
    // Covers what GuardG4 checks and the two table windows as well, so a row needs one of the two
    // bits, not both.
    if ((g & GuardG5) && (DataListOpenCheck(window) != 0 || DataWindowOpenCheck(window) != 0 ||
                          QuickTableOpenCheck(window) != 0 || TablesWindowOpenCheck(window) != 0))
        return false;
    if ((g & GuardDefinitions) && DefinitionDialogsClose(window) != 0)
        return false;
    if ((g & GuardAskFolder) &&
        ShowMessage(window, MsgProjectsFolderWarning, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
            IDYES)
        return false;
    // An unchanged project skips the question, since there is nothing to lose.
    if ((g & GuardDiscard) && Changed() &&
        ShowMessage(window, MsgDiscardChanges, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    if ((g & GuardExportsAllowed) && TheGlobal->CMValue > 0) {
        ShowMessageText(window, MsgOptionNotAllowed, "Exports", MB_ICONWARNING);
        return false;
    }
    if ((g & GuardSave) && !SaveFirst(window, row.SaveWords))
        return false;
    if ((g & GuardR2) && !NoKnownErrors(window))
        return false;
    // Advice comes last so that it is shown, and its flag used up, only for a command that is
    // really going to run.
    if (row.AdviceRow != AdviceNone)
        AdviceOnce(window, AdviceRows[row.AdviceRow].Flag, AdviceRows[row.AdviceRow].Text);
    return true;
}

// ---- shared steps ----------------------------------------------------------

// A project without a name gets one: the save dialog, then the names.
bool NameChosen(HWND window) {
    if (Named())
        return true;
    // The dialog must return 0 before ProjectOpen is tried, so a cancelled dialog leaves the
    // project unnamed and the caller stops.
    return ProjectFileDialog(window, GetEditionCode(), 2) == 0 && ProjectOpen(window, 1) == 0;
}

void ListAndPanes(HWND window) {
    EntryListFill(window);
    ProjectStatusUpdate();
}

// Forgets the changes without saving: the lock goes with the flag.
void ChangesDropped(HWND window) {
    // 4 is above the limits of both reference checks, so whatever was known about the references
    // no longer counts and the next check scans.
    TheState->ReferenceCheckState = 4;
    if (Changed()) {
        ProjectMarkChanged(window, 0, 0);
        InvalidateRect(TheGlobal->hwndMain, nullptr, TRUE);
    }
}

// Steps 1 and 2 of leaving a changed project: save it, or discard it after
// a second question.  0 when the program may go on, -1 when it stops.
int SaveOrDiscard(HWND window) {
    if (ShowMessage(window, MsgSaveProjectChanges, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        if (ShowMessage(window, MsgDiscardChanges, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
            IDYES)
            return -1;
        // Clearing the changed flag is what lets the program leave: ActExit looks at the flag
        // again and would otherwise post the question command once more.
        ChangesDropped(window);
        return 0;
    }
    // Refusing to save with faults also stops the leaving, so the project stays open with its
    // changes.
    if (!ReferencesBeforeSave(window))
        return -1;
    return ProjectSaveNow(window);
}

// The program's own file, for the second copy.
void OwnProgramPath(char* path, int size) {
    char module[PathBufferSize];
    const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module - 1);
    // The call may fill one byte less than the buffer, so a cut path still leaves room for this
    // terminator. A failed call returns 0 and gives an empty string.
    module[length < sizeof module ? length : 0] = '\0';
    char name[PathBufferSize];
    char extension[PathBufferSize];
    PathSplit(module, nullptr, 0, name, sizeof name, extension, sizeof extension);
    // The folder comes from ProgramFolder, not from the module's own path; just the name and
    // extension are taken from there. The dot is added when there is an extension, so that a name
    // without one does not end in a dot.
    std::snprintf(path, static_cast<size_t>(size), extension[0] != '\0' ? "%s\\%s.%s" : "%s\\%s",
                  TheGlobal->ProgramFolder, name, extension);
}

// Commands 281 and 282 after a file was chosen into the command-line file.
LRESULT OpenChosen(HWND window) {
    // A window that already holds a project, or unsaved work without a name, keeps it: the chosen
    // file is opened by a second copy of the program. Only an empty window goes on to open the
    // file itself.
    if (Changed() || Named()) {
        char program[PathBufferSize * 3];
        OwnProgramPath(program, sizeof program);
        UserProgramStart(program, TheState->CommandLineFile);
        return 0;
    }
    if (DefinitionWindowsCheck(window) != 0)
        return 0;
    if (ProjectOpen(window, 0) != 0) {
        // ProjectOpen may have failed after the path was set. Clearing it makes Named() false
        // again, so later commands do not take the window for one with a project.
        TheState->ProjectFilePath[0] = '\0';
        SetWindowTextA(window, UnknownTitle);
        ProjectStatusUpdate();
    }
    return 0;
}

void OpenFile(HWND window, const char* path) {
    OpenInUserProgram(window, TheGlobal->hInstance, 0, TheGlobal->ProgramFolder,
                      TheState->HelpFilePath, PrintStyleFolderSetting, TheGlobal->ProjectFolder,
                      TheState->Programs.EditProgram, TheState->Programs.ViewProgram, path,
                      &SpreadsheetHintFlag);
}

// ---- actions ---------------------------------------------------------------

LRESULT ActDefault(HWND, const CommandRow&) { return 0; }

LRESULT ActExit(HWND window, const CommandRow&) {
    // The window is destroyed only when nothing is unsaved. Otherwise the command is posted, so
    // the question is asked after this message has been finished.
    if (Changed())
        PostMessageA(window, WM_COMMAND, PC_IDME_PDEXIT, 0);
    else
        DestroyWindow(window);
    return 0;
}

LRESULT ActExitAsk(HWND window, const CommandRow&) {
    // Any result but 0 means the user or a failed save stopped the exit, and the window simply
    // stays.
    if (SaveOrDiscard(window) == 0)
        PostMessageA(window, WM_COMMAND, PC_IDM_EXIT, 0);
    return 0;
}

LRESULT ActOpen(HWND window, const CommandRow&) {
    const int edition = GetEditionCode();
    const int mode = edition == 21 || edition == 31 || edition == 32 ? 0 : 1;
    if (ProjectFileDialog(window, edition, mode) != 0)
        return 0;
    return OpenChosen(window);
}

LRESULT ActOpenRecent(HWND window, const CommandRow&) {
    // A negative result means no project was picked, so the command-line file must not be opened.
    if (OpenProjectBox(window) < 0)
        return 0;
    return OpenChosen(window);
}

LRESULT ActSave(HWND window, const CommandRow&) {
    // Filling the list again would lose the selection, so it is fetched first and restored
    // afterwards. The selection owns storage, and both ways out of the function have to free it.
    ListSelection kept{};
    GetListSelected(window, &kept);
    // The reference check comes before the naming, so a user who declines to save with faults is
    // not asked for a file name first.
    if (!ReferencesBeforeSave(window) || !NameChosen(window)) {
        ListSelectionFree(window, &kept);
        return 0;
    }
    ProjectSaveNow(window);
    EntryListFill(window);
    ListSelectionRestore(window, &kept);
    ListSelectionFree(window, &kept);
    ProjectStatusUpdate();
    FocusList();
    BringWindowToTop(window);
    SetForegroundWindow(window);
    return 0;
}

LRESULT ActSaveAs(HWND window, const CommandRow&) {
    if (!Named()) {
        SendMessageA(window, WM_COMMAND, PC_IDM_PDS, 0);
        return 0;
    }
    if (ProjectFileDialog(window, GetEditionCode(), 2) != 0)
        return 0;
    // The entries in memory are written under the new name; the old file
    // keeps what it held.
    ChangesDropped(window);
    // Sent rather than posted, so the write has been dealt with before this action returns. When
    // the new name cannot be opened, nothing is written.
    if (ProjectOpen(window, 1) == 0)
        SendMessageA(window, WM_COMMAND, PC_IDME_DOSAVE, 0);
    return 0;
}

LRESULT ActSaveNow(HWND window, const CommandRow&) {
    ProjectSaveNow(window);
    return 0;
}

LRESULT ActReload(HWND window, const CommandRow& row) {
    MasterFileLoad(window, row.Argument);
    ListAndPanes(window);
    // A state of 0 or less is left as it is; any other is replaced by a scan of the entries just
    // loaded.
    if (TheState->ReferenceCheckState > 0)
        TheState->ReferenceCheckState = ScanEntryReferences(window, 0);
    return 0;
}

LRESULT ActBrisel(HWND window, const CommandRow&) {
    const char* program = TheState->Programs.BriselProgram;
    // An empty setting is treated like a missing file, and the next test also turns away a folder,
    // so the start below is given the path of an existing file.
    const DWORD attributes = program[0] != '\0' ? GetFileAttributesA(program) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        HostMessageBox(window, NoBriselText, "", MB_OK | MB_ICONWARNING);
        return 0;
    }
    if (DefinitionWindowsCheck(window) != 0)
        return 0;
    // The other program reads the project from disk, so changes must be saved or given up before
    // it starts. Stopping here leaves this window open.
    if (Changed() && SaveOrDiscard(window) != 0)
        return 0;
    // Without a name there is no file to hand over, and the program is started with no argument.
    UserProgramStart(program, Named() ? TheState->ProjectFilePath : nullptr);
    DestroyWindow(window);
    return 0;
}

// The size and last write time of a file, all zero when it is missing:
// enough to tell whether an importer wrote to it.
struct MasterStamp {
    DWORD SizeLow = 0;
    DWORD SizeHigh = 0;
    FILETIME Written{};
    bool operator==(const MasterStamp& o) const {
        return SizeLow == o.SizeLow && SizeHigh == o.SizeHigh &&
               CompareFileTime(&Written, &o.Written) == 0;
    }
};

MasterStamp MasterStampOf(const char* path) {
    MasterStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // On failure the zeros stay. A file missing before and after thus gives equal stamps, while
    // one created in between differs through its write time.
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        stamp.SizeLow = data.nFileSizeLow;
        stamp.SizeHigh = data.nFileSizeHigh;
        stamp.Written = data.ftLastWriteTime;
    }
    return stamp;
}

// Imports replace the master file: only an empty project takes one.
LRESULT ActImport(HWND window, const CommandRow& row) {
    if (!NotInputEdition(window))
        return 0;
    // Checked before the dialogs, so the user is not asked to name a project that cannot take an
    // import.
    if (EntryCount() > 0) {
        ShowMessage(nullptr, MsgImportNotEmpty, MB_ICONWARNING);
        return 0;
    }
    if (DefinitionWindowsCheck(window) != 0 || !NameChosen(window))
        return 0;
    // A master file that did not load whole loses what the load left out
    // (the CSV import writes no master file).
    if (row.Id != PC_IDM_IMPORTCSV && MasterFileReplaceAsk(window) != 0)
        return 0;
    // The importer writes the master file afresh, which this window may be
    // holding open for its own changes.
    const bool held = Changed();
    // Remembered in a variable because the way back below has to take the lock again exactly when
    // it was released here.
    if (held)
        MasterFileRelease();
    const char* path = TheState->ProjectFilePath;
    // Taken after NameChosen and just before the importer runs, so that a difference found later
    // comes from the import and not from the naming.
    const MasterStamp before = MasterStampOf(path);
    int result = 0;
    switch (row.Id) {
    case PC_IDM_IMPORTCI3:
        result = ImportCi3(window, path);
        break;
    case PC_IDM_IMPORTSSS:
        result = ImportTripleS(window, path);
        break;
    case PC_IDM_IMPORTQUSA:
    case PC_IDM_IMPORTQUSB:
        result = ImportQuantum(window, path, row.Argument);
        break;
    default:
        // This import returns no result, so it stays 0 and counts as done; the master file is then
        // loaded again if it exists.
        ImportCsvFile();
        break;
    }
    // A failed import may still have written part of the master file; the
    // window then shows what the file now holds. Only an import that ended
    // before touching the file (cancelled, source refused) leaves the
    // project in memory, unsaved changes and all, as it was.
    if (!MasterFileExists() || (result < 0 && MasterStampOf(path) == before)) {
        // Unsaved changes go with a held master file, so the lock released for the importer is
        // taken back.
        if (held)
            MasterFileLock(window, 0);
        return 0;
    }
    // Reached after a successful import and also after a failed one that touched the file. With
    // result -1 and a size that went from 0 to 500 bytes, for example, the stamps differ and the
    // file's new contents replace what is in memory.
    MasterFileLoad(window, 0);
    ListAndPanes(window);
    return 0;
}

LRESULT ActPrintFile(HWND window, const CommandRow&) {
    if (Hooks.PrintFile != nullptr)
        Hooks.PrintFile(window, TheState->HelpFilePath, PrintStyleFolderSetting,
                        TheGlobal->ProjectFolder);
    return 0;
}

LRESULT ActViewFile(HWND window, const CommandRow&) {
    char path[PathBufferSize] = "";
    // The hook fills the path and returns 0 when a file was chosen; any other result opens
    // nothing.
    if (Hooks.ViewFileChoose != nullptr && Hooks.ViewFileChoose(window, TheGlobal->ProjectFolder, path) == 0)
        OpenFile(window, path);
    return 0;
}

LRESULT ActViewDocument(HWND window, const CommandRow& row) {
    char path[PathBufferSize];
    if (row.Argument == 0)
        QuestionnaireFileName(window, TheState->ProjectFilePath, 0, path, sizeof path);
    else
        ReportFileName(window, TheState->ProjectFilePath, 0, path, sizeof path);
    OpenFile(window, path);
    return 0;
}

LRESULT ActExport(HWND window, const CommandRow& row) {
    ProjectExport(window, row.Argument);
    return 0;
}

LRESULT ActProjectSettings(HWND, const CommandRow&) {
    GlobalProjectSettings();
    ProjectStatusUpdate();
    return 0;
}

LRESULT ActRenumber(HWND window, const CommandRow&) {
    // Read before the list is filled again, because the refill may move the view; the scroll at
    // the end brings the same row back to the top.
    const int top = EntryListTopRow();
    RenumberEntries();
    ListAndPanes(window);
    if (TheState->ReferenceCheckState > 0)
        TheState->ReferenceCheckState = ScanEntryReferences(window, 0);
    EntryListScrollTo(window, top);
    return 0;
}

LRESULT ActScan(HWND window, const CommandRow&) {
    // Scans whatever the state was. The result replaces it, so the save check and the known-errors
    // guard work from this scan.
    TheState->ReferenceCheckState = ScanEntryReferences(window, 1);
    return 0;
}

LRESULT ActSelectedDetail(HWND window, const CommandRow&) {
    ListSelection selection{};
    GetListSelected(window, &selection);
    std::vector<int> indexes;
    // The list has an end row behind the entries, which can be selected but stands for no entry.
    // With 5 entries, rows 0 to 4 are taken and row 5 is dropped.
    for (int i = 0; i < selection.Count; ++i)
        if (selection.Items[i].Row < EntryCount())
            indexes.push_back(selection.Items[i].Row);
    // The row numbers have been copied into the vector by now, so the selection can be freed
    // before the hook runs.
    ListSelectionFree(window, &selection);
    if (indexes.empty()) {
        MessageBeep(MB_ICONASTERISK);
        return -1;
    }
    if (Hooks.EntriesDetail != nullptr)
        Hooks.EntriesDetail(-2, static_cast<int>(indexes.size()), indexes.data());
    return 0;
}

LRESULT ActConvert(HWND window, const CommandRow&) {
    if (Hooks.RawDataConvert != nullptr)
        Hooks.RawDataConvert(window, TheState->HelpFilePath, TheGlobal->ProjectFolder);
    return 0;
}

LRESULT ActListData(HWND window, const CommandRow&) {
    if (TheGlobal->CMValue < 1)
        ListData(window, 1, Balwent() ? 1 : 0, TheState->ProjectFilePath);
    else
        ShowMessageText(window, MsgOptionNotAllowed, "Data lists", MB_ICONWARNING);
    return 0;
}

LRESULT ActUpdateEntry(HWND, const CommandRow&) {
    EntryListDeselectEnd();
    EntryUpdate();
    return 0;
}

LRESULT ActCut(HWND window, const CommandRow&) {
    const int top = EntryListTopRow();
    EntryListDeselectEnd();
    // The entries are deleted only after they were copied; a negative result leaves them in place,
    // as they would otherwise be lost.
    if (EntryCopy() >= 0) {
        EntryDelete();
        EntryListScrollTo(window, top);
    }
    FocusList();
    return 0;
}

LRESULT ActCopy(HWND, const CommandRow&) {
    EntryListDeselectEnd();
    EntryCopy();
    FocusList();
    return 0;
}

LRESULT ActPaste(HWND window, const CommandRow& row) {
    // Row -1 selects nothing, so the paste starts from a list without a selection.
    EntryListSelectOnly(window, -1);
    EntryPaste(window, row.Argument);
    FocusList();
    return 0;
}

LRESULT ActDelete(HWND window, const CommandRow&) {
    const int top = EntryListTopRow();
    EntryListDeselectEnd();
    EntryDelete();
    EntryListScrollTo(window, top);
    FocusList();
    return 0;
}

LRESULT ActCreate(HWND window, const CommandRow& row) {
    EntryCreate(window, row.Argument);
    return 0;
}

LRESULT ActChooseProgram(HWND window, const CommandRow& row) {
    ChooseProgramOrFolder(window, row.Argument);
    return 0;
}

LRESULT ActPrintStyles(HWND window, const CommandRow&) {
    PrintStyleDialog(window);
    return 0;
}

LRESULT ActSelectAll(HWND window, const CommandRow&) {
    EntryListSelectOnly(window, -1);
    if (HWND list = EntryListWindow()) {
        // One state change for the whole list, then the end row off again.
        LVITEMA item{};
        // The mask limits the change to the selection bit, so the focus and the other item states
        // stay as they are.
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        // Item -1 stands for every item of a list view. This includes the end row, which is why it
        // is deselected afterwards.
        SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    }
    EntryListDeselectEnd();
    ProjectStatusUpdate();
    FocusList();
    return 0;
}

LRESULT ActSelectNone(HWND window, const CommandRow&) {
    EntryListSelectOnly(window, -1);
    ProjectStatusUpdate();
    FocusList();
    return 0;
}

LRESULT ActSelectWorksheet(HWND window, const CommandRow&) {
    SelectEntriesOpen(window);
    ProjectStatusUpdate();
    FocusList();
    return 0;
}

LRESULT ActTablesFile(HWND window, const CommandRow& row) {
    TablesFileOpen(window, row.Argument, TheGlobal->ProjectFolder);
    return 0;
}

LRESULT ActTestInput(HWND window, const CommandRow& row) {
    if (Hooks.DataWindowCreate != nullptr)
        Hooks.DataWindowCreate(window, row.Argument);
    return 0;
}

LRESULT ActOpenDataWindow(HWND window, const CommandRow& row) {
    ProjectSave(window);
    return ActTestInput(window, row);
}

LRESULT ActEntriesSummary(HWND window, const CommandRow& row) {
    if (Hooks.EntriesSummary != nullptr)
        Hooks.EntriesSummary(window, row.Argument);
    return 0;
}

LRESULT ActProjectSettingsView(HWND, const CommandRow&) {
    if (Hooks.ProjectSettingsView != nullptr)
        Hooks.ProjectSettingsView(TheGlobal);
    return 0;
}

LRESULT ActDataLocations(HWND window, const CommandRow&) {
    if (Hooks.DataLocationsView != nullptr)
        Hooks.DataLocationsView(window);
    return 0;
}

LRESULT ActInputFiles(HWND window, const CommandRow& row) {
    GenerateInputFiles(window, row.Argument);
    return 0;
}

LRESULT ActRandomise(HWND, const CommandRow&) {
    RandomiseQuestions();
    return 0;
}

LRESULT ActQuota(HWND window, const CommandRow& row) {
    QuotaFacilities(window, row.Argument);
    ProjectStatusUpdate();
    return 0;
}

LRESULT ActSample(HWND window, const CommandRow& row) {
    SampleView(window, row.Argument);
    ProjectStatusUpdate();
    return 0;
}

LRESULT ActSerialHistory(HWND window, const CommandRow& row) {
    SerialHistory(window, row.Argument);
    return 0;
}

LRESULT ActAppointments(HWND, const CommandRow&) {
    AppointmentsList();
    return 0;
}

// The data file's name is stored only once the lock that marks the change
// is held, so a refused lock leaves the project as it was.
LRESULT ActNameDataFile(HWND window, const CommandRow&) {
    char name[PathBufferSize];
    char title[PathBufferSize];
    // The dialog and the name check work on this copy. A cancelled dialog or a refused name
    // therefore leaves the stored name untouched.
    lstrcpynA(name, TheGlobal->DataFileName, sizeof name);
    if (DataFileDialog(window, TheGlobal->ProjectSwitches[6] == 'A', 1, TheGlobal->ProjectFolder, "",
                       name, sizeof name, title, sizeof title) != 0 ||
        DataFileNameCheck(window, name) != 0)
        return 0;
    // The lock is needed when this is the first change of a named project. A changed project holds
    // its file already, and an unnamed one has no file to hold.
    if (!Changed() && Named() && MasterFileLock(window, 1) < 0)
        return 0;
    lstrcpynA(TheGlobal->DataFileName, name, PathBufferSize);
    ProjectMarkChanged(window, 1, 1);
    TheState->ReferenceCheckState = 4;
    InvalidateRect(TheGlobal->hwndMain, nullptr, TRUE);
    ProjectStatusUpdate();
    return 0;
}

LRESULT ActHelp(HWND window, const CommandRow& row) {
    if (row.Argument == 0)
        HelpShow(window, TheState->HelpFilePath, HelpDisplayToc, 0);
    else
        HelpShow(window, TheState->HelpFilePath, HelpDisplayContext,
                 row.Id == PC_IDM_HELPBALWENT && !Balwent() ? 4001 : row.Argument);
    return 0;
}

LRESULT ActTextFromCsv(HWND window, const CommandRow&) {
    EntryTextFromCsv();
    ListAndPanes(window);
    return 0;
}

LRESULT ActTextToCsv(HWND, const CommandRow&) {
    EntryTextToCsv();
    return 0;
}

LRESULT ActCloseDefinitions(HWND, const CommandRow&) {
    // Runs backwards so that a window leaving the list as it closes does not shift the ones still
    // to be visited. The index is also tested against the array's size, in case the count runs
    // beyond it.
    for (int i = TheState->ModelessCount - 1; i >= 0; --i)
        if (i < ModelessWindowMax && TheState->Modeless[i].Flag == 1 && TheState->Modeless[i].hwnd != nullptr)
            SendMessageA(TheState->Modeless[i].hwnd, WM_COMMAND, IDCANCEL, 0);
    return 0;
}

LRESULT ActQuestionnaire(HWND window, const CommandRow&) {
    DialogBoxParamA(TheGlobal->hInstance, "QUESTPBOX", window, DialogCreateQuestionnaire, 0);
    return 0;
}

LRESULT ActReports(HWND window, const CommandRow&) {
    DialogBoxParamA(TheGlobal->hInstance, "REPORTBOX", window, DialogDataReports, 0);
    return 0;
}

LRESULT ActEasyTables(HWND, const CommandRow&) {
    EasyTables();
    return 0;
}

LRESULT ActQuickTables(HWND, const CommandRow&) {
    QuickTables();
    return 0;
}

LRESULT ActReportSettings(HWND window, const CommandRow& row) {
    GlobalReportSettings(window, row.Argument);
    if (row.Argument == 1)
        ProjectStatusUpdate();
    return 0;
}

LRESULT ActApplyFilter(HWND window, const CommandRow& row) {
    const int top = EntryListTopRow();
    EntryListDeselectEnd();
    ApplyFilterToEntries(window, row.Argument);
    EntryListScrollTo(window, top);
    FocusList();
    return 0;
}

LRESULT ActToggle(HWND window, const CommandRow& row) {
    // The settings are read before one of them is changed and written back, so that the write does
    // not put stale values over the others.
    SettingsReadWrite(1);
    HMENU menu = GetMenu(window);
    // GetMenuState returns 0xFFFFFFFF for an item the menu does not have; a window without a menu
    // is given the same value and handled alike.
    const UINT state = menu != nullptr ? GetMenuState(menu, row.Id, MF_BYCOMMAND) : 0xFFFFFFFFu;
    // An item this menu does not hold flips nothing; the settings file is
    // written all the same.
    if (state == 0xFFFFFFFFu) {
        SettingsReadWrite(2);
        return 0;
    }
    // The check mark in the menu decides the new value, not the stored setting: a checked item
    // becomes 0, an unchecked one 1.
    const int on = (state & MF_CHECKED) ? 0 : 1;
    CheckMenuItem(menu, row.Id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    UserProgramSettings& programs = TheState->Programs;
    switch (row.Id) {
    case PC_IDM_OPDIRECTEDIT:
        programs.DirectEdit = on;
        break;
    case PC_IDM_OPDIRECTCSV:
        programs.DirectCsv = on;
        break;
    // Any other command that uses this action ends up here, so a new toggle needs a case of its
    // own or it will flip TablesGlobal.
    default:
        programs.TablesGlobal = on;
        break;
    }
    SettingsReadWrite(2);
    return 0;
}

LRESULT ActAbout(HWND window, const CommandRow&) {
    AboutWindowCreate(window, WS_POPUP | WS_VISIBLE | WS_BORDER | WS_DLGFRAME | WS_SYSMENU |
                                  WS_MAXIMIZEBOX);
    return 0;
}

LRESULT ActListUpdate(HWND window, const CommandRow&) {
    EntryListFill(window);
    return 0;
}

LRESULT ActStatusUpdate(HWND, const CommandRow&) {
    ProjectStatusUpdate();
    return 0;
}

// ---- the table ---------------------------------------------------------------

constexpr CommandRow Rows[] = {
#define PROJECT_POPUP(place, parentMain, parentBalwent, text)
#define PROJECT_SEPARATOR(placeMain, placeBalwent)
#define PROJECT_COMMAND(id, name, text, balwentText, placeMain, placeBalwent, guards, saveWords,    \
                        advice, action, argument)                                                  \
    {id, #name, text, balwentText, MenuPlace::placeMain, MenuPlace::placeBalwent, guards,         \
     saveWords, advice, action, argument},
#include "resources/ProjectCommands.def"
#undef PROJECT_COMMAND
#undef PROJECT_SEPARATOR
#undef PROJECT_POPUP
};

// The menu items in menu order: popups, separators and commands.
enum class ItemKind { Popup, Separator, Command };
struct MenuItemRow {
    ItemKind Kind;
    MenuPlace Place;        // the popup itself (Popup rows)
    MenuPlace ParentMain;   // where the item goes in the main menu
    MenuPlace ParentBalwent;
    const char* Text;
    const char* BalwentText;
    int Id;
};
// The order of the .def file matters: a popup must come before the items that go into it, because
// ProjectMenuCreate walks this list once and needs the popup's handle by then.
constexpr MenuItemRow MenuItems[] = {
#define PROJECT_POPUP(place, parentMain, parentBalwent, text)                                      \
    {ItemKind::Popup, MenuPlace::place, MenuPlace::parentMain, MenuPlace::parentBalwent, text, text, 0},
#define PROJECT_SEPARATOR(placeMain, placeBalwent)                                                 \
    {ItemKind::Separator, MenuPlace::None, MenuPlace::placeMain, MenuPlace::placeBalwent, "", "", 0},
#define PROJECT_COMMAND(id, name, text, balwentText, placeMain, placeBalwent, guards, saveWords,    \
                        advice, action, argument)                                                  \
    {ItemKind::Command, MenuPlace::None, MenuPlace::placeMain, MenuPlace::placeBalwent, text,      \
     balwentText, id},
#include "resources/ProjectCommands.def"
#undef PROJECT_COMMAND
#undef PROJECT_SEPARATOR
#undef PROJECT_POPUP
};

// Relies on Help being the last place. A MenuPlace added after it would index beyond the menus
// array in ProjectMenuCreate.
constexpr int PlaceCount = static_cast<int>(MenuPlace::Help) + 1;

// Returns the first row with the id, so a second row with the same number would never be reached;
// null means the command is not in the table.
const CommandRow* Find(int id) {
    for (const CommandRow& row : Rows)
        if (row.Id == id)
            return &row;
    return nullptr;
}

} // namespace

void AdviceOnce(HWND window, int flag, const char* text) {
    if (flag < 0 || flag >= AdviceFlagCount || AdviceShown[flag] != 0)
        return;
    // Set before the box opens: the box handles messages while it is up, and a command arriving
    // then must not show the same advice again.
    AdviceShown[flag] = 1;
    HostMessageBox(window, text, AdviceCaption, MB_OK | MB_ICONINFORMATION);
}

// Copies the whole set, so a hook left null in the new one is switched off even if it was set
// before.
void SetProjectWindowHooks(const ProjectWindowHooks& hooks) { Hooks = hooks; }
const ProjectWindowHooks& TheProjectWindowHooks() { return Hooks; }

int ProjectSaveNow(HWND window) {
    if (!NameChosen(window))
        return -1;
    int result = MasterFileSave(window, nullptr, -1);
    // Loaded again only after a good save; when the save fails, the entries in memory are kept as
    // they are. A failing load also makes the result -1, although the file has been written.
    if (result == 0)
        result = MasterFileLoad(window, 0);
    ListAndPanes(window);
    return result == 0 ? 0 : -1;
}

HMENU ProjectMenuCreate(int edition) {
    const bool balwent = edition == 21;
    HMENU menus[PlaceCount] = {};
    menus[static_cast<int>(MenuPlace::Bar)] = CreateMenu();
    for (const MenuItemRow& item : MenuItems) {
        const MenuPlace parent = balwent ? item.ParentBalwent : item.ParentMain;
        // A place of None leaves the item out of this edition's menu.
        if (parent == MenuPlace::None)
            continue;
        HMENU into = menus[static_cast<int>(parent)];
        // The parent popup was itself left out, so its handle is still null and its items go with
        // it.
        if (into == nullptr)
            continue;
        const char* text = balwent ? item.BalwentText : item.Text;
        switch (item.Kind) {
        case ItemKind::Popup: {
            HMENU popup = CreatePopupMenu();
            menus[static_cast<int>(item.Place)] = popup;
            AppendMenuA(into, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), text);
            break;
        }
        case ItemKind::Separator:
            AppendMenuA(into, MF_SEPARATOR, 0, nullptr);
            break;
        case ItemKind::Command:
            AppendMenuA(into, MF_STRING, static_cast<UINT_PTR>(item.Id), text);
            break;
        }
    }
    // The popups hang on the bar, so destroying the bar, or the window it is set on, destroys them
    // too.
    return menus[static_cast<int>(MenuPlace::Bar)];
}

bool ProjectCommandKnown(int id) { return Find(id) != nullptr; }

const char* ProjectCommandMenuText(int id, int edition) {
    const CommandRow* row = Find(id);
    if (row == nullptr)
        return nullptr;
    // Null means the command has no place in that edition's menu; the command itself may still be
    // run by its number.
    if (edition == 21)
        return row->PlaceBalwent == MenuPlace::None ? nullptr : row->BalwentText;
    return row->PlaceMain == MenuPlace::None ? nullptr : row->Text;
}

LRESULT ProjectCommand(HWND window, int id, bool* handled) {
    *handled = true;
    // A toolbar button is sent again under its menu number, so that it passes the same guards as
    // the menu item. Zero means the id is not a toolbar button.
    if (const int menu = ToolbarMenuCommand(id)) {
        SendMessageA(window, WM_COMMAND, static_cast<WPARAM>(menu), 0);
        return 0;
    }
    const CommandRow* row = Find(id);
    // ActDefault only marks a row as known but not dealt with here; it is compared, not called,
    // and the caller sees such a command as unhandled.
    if (row == nullptr || row->Run == ActDefault) {
        *handled = false;
        return 0;
    }
    // A refused command still counts as handled, since *handled stays true, so the caller does not
    // try it elsewhere.
    if (!GuardsPass(window, *row))
        return 0;
    if (!(row->Guards & GuardLock))
        return row->Run(window, *row);
    // The master file is held while the dialog works from it, unless the
    // project's changes hold it already.
    if (ProjectTempLock(window, 1) < 0)
        return 0;
    const LRESULT result = row->Run(window, *row);
    // Gives back the temporary lock whatever the action returned; an action must therefore return
    // normally and not release it itself.
    ProjectTempLock(window, 0);
    return result;
}
