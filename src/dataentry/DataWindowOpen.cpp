// The data window's life: creation, the two start-up commands that open the
// data-entry job, and the release of everything at its destruction.
//
// Start-up runs as two commands the window posts to itself, so the window
// is on screen before the first dialog of the job opens.  Every step that
// fails has already told the operator which file and why; the caller then
// destroys the window, and WM_DESTROY closes whatever the steps had opened,
// so nothing is left half open.
#include "dataentry/DataWindow.h"

#include <cstdio>
#include <cstring>

#include "core/Edition.h"
#include "core/ExitCodes.h"
#include "core/FileDialogs.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/Splash.h"
#include "core/TextHelpers.h"
#include "dataentry/DataFiles.h"
#include "dataentry/DataWindowCommands.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/RecordBackup.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"
#include "dataentry/UserList.h"
#include "project/EngineHooks.h"
#include "project/EntryCheck.h"
#include "project/EntryDirectory.h"
#include "project/MasterFile.h"
#include "project/MemoryBlock.h"
#include "resources/Zrpa.h"

// StartUpPicture casts the record's FullScreen member to PictureRecord. The check compares sizes
// only, so two fields swapped in one of the types would pass it: keep both layouts in step by
// hand.
static_assert(sizeof(FullScreenPicture) == sizeof(PictureRecord),
              "the record's picture is the picture window's record");

namespace {
// Position in the project switches: data files exist.
constexpr int DataFilesSwitch = 0;

// Shared by the whole program and replaced through SetActivityLogWriter, which puts this default
// back when given null.
ActivityLogWriter LogWriter = InputLogLine;

// Set when the start-up gave up: the program then ends with the code of a
// failed start rather than that of a user's exit.
bool StartUpFailed = false;

// By the time this returns, DataWindowDestroy has run and freed the record. A caller must return
// at once and not touch its record pointer again.
void StartUpFail(HWND window) {
    // The flag has to be set first: DestroyWindow sends WM_DESTROY before it returns, and
    // DataWindowDestroy picks the exit code from the flag.
    StartUpFailed = true;
    DestroyWindow(window);
}

void ActivityLog(const char* text, const char* kind) {
    if (LogWriter != nullptr)
        LogWriter(text, kind);
}

// Gives null before DataWindowCreate has stored the record and again after DataWindowDestroy has
// cleared the slot. The window class must reserve extra bytes for one pointer at offset 0.
DataWindowRecord* RecordOf(HWND window) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(window, 0));
}

bool HasVerbatimEntry() {
    return EntryHasVerbatim() != 0;
}

// Steps 4 and 5 of the start-up: the verbatim pool when the questionnaire
// has verbatim answers, and the response text pool.
int StartUpPools(HWND window, DataWindowRecord* record) {
    if (HasVerbatimEntry()) {
        record->hglbVerbatim = BlockAllocate(VerbatimPoolBytes);
        if (record->hglbVerbatim == nullptr) {
            ShowMessageText(window, MsgOutOfMemory, "Verbatim", MB_OK | MB_ICONWARNING);
            return -1;
        }
        record->VerbatimInUse = 1;
        record->VerbatimUsed = 0;
        // The capacity is half the byte size, as for two-byte characters: a pool of 1000 bytes
        // would give 500. Do not compare it with a length in bytes.
        record->VerbatimCapacity = VerbatimPoolBytes / 2;
    }
    // The response text pool is read and written through its handle as a
    // plain pointer, so it has to be fixed memory: a moveable handle here
    // would have the entry display write the texts over the handle table.
    record->hglbRespAllText = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, ResponseTextPoolSize);
    if (record->hglbRespAllText == nullptr) {
        ShowMessageText(window, MsgOutOfMemory, "RespAllText", MB_OK | MB_ICONWARNING);
        return -1;
    }
    return 0;
}

void StartUpTitleTag(HWND window, DataWindowRecord* record) {
    // Test mode is asked first, so a test shows its own tag even when no data file is open.
    if (record->Mode == ModeTest)
        TitleTag(window, "TEST - no data will be saved", 0);
    else if (!FileHandleOpen(record->hDataFile))
        TitleTag(window, "No data file open", 0);
    else
        TitleTag(window, "", 0);
}

void StartUpStatusTexts(DataWindowRecord* record) {
    char text[UserNameMax + 32];
    if (record->StationEntry) {
        std::snprintf(text, sizeof text, "Station %d", TheGlobal->StationNumber);
        StatusPaneSet(record, PaneStation, text);
    } else {
        StatusPaneSet(record, PaneStation, TheGlobal->ComputerName);
    }
    if (record->UserEntry) {
        std::snprintf(text, sizeof text, "User %d", TheGlobal->UserNumber);
        StatusPaneSet(record, PaneUser, text);
        StatusPaneSet(record, PaneUserName, TheGlobal->UsersName);
    } else if (TheGlobal->LoginUserNumber > 0) {
        std::snprintf(text, sizeof text, "User %d", TheGlobal->LoginUserNumber);
        StatusPaneSet(record, PaneUser, text);
        StatusPaneSet(record, PaneUserName, TheGlobal->UserName);
    } else {
        StatusPaneSet(record, PaneUserName, TheGlobal->UserName);
    }
}

// The first mode of the window: with records in the data file the last
// record on the list is shown for viewing; a job that issues serials, or
// an edition with a project window, starts with no mode.
void StartUpFirstRecord(HWND window, DataWindowRecord* record) {
    if (!IsDataInputEdition() || record->Input.SerialMethod == SerialMethodIssue) {
        SetDataMode(record, ModeNone);
        return;
    }
    if (record->SerialCount > 0) {
        SetDataMode(record, ModeView);
        // List positions count from 1 here, so ListCount is the last one: a list of 250 records
        // opens at 250. With records in the file but an empty list, position 1 is tried. If the
        // selection fails, the window stays in view mode with no record opened.
        if (SerialSelectListed(record, record->ListCount > 0 ? record->ListCount : 1) == 0) {
            ResetRecordState(window, record);
            OpenCurrentRecord(window, record);
        }
    } else {
        record->NoInsertWarning = 1;
    }
}

// The flag is only ever set to true here, so the caller must start it as false. A dialler function
// that is not available counts as -1, which is a failure like any other.
void StartUpDialler(HWND window, DataWindowRecord* record, bool* closeWindow) {
    if (!record->DialerOn)
        return;
    TelephoneServices& phone = Telephone();
    if (TheState->Control.DiallerMode == 2) {
        const int extension = phone.LinkGetExtension ? phone.LinkGetExtension() : -1;
        if (extension == -2) {
            HostMessageBox(window,
                           "The Ruvane dialler will not be used because there is no Farum "
                           "Extension file",
                           "Ruvane dialler will not be used", MB_OK | MB_ICONINFORMATION);
            // Extension result -2 is no reason to stop: the job goes on without a dialler. Both
            // settings are cleared, so that DataWindowDestroy does not try to hang up or close a
            // dialler that was never started.
            record->DialerOn = 0;
            TheState->Control.DiallerMode = 0;
            return;
        }
        // LinkStart is called only once the extension is known to be valid; either failure closes
        // the window.
        if (extension < 0 || (phone.LinkStart ? phone.LinkStart() : -1) < 0)
            *closeWindow = true;
        return;
    }
    // The second call is reached only when the first has succeeded.
    if ((phone.PdsStartup ? phone.PdsStartup(window, record) : -1) < 0 ||
        (phone.PdsStart ? phone.PdsStart(window, record) : -1) < 0)
        *closeWindow = true;
}

// The full-screen picture "InputS.bmp" of the program folder; its window
// posts the second start-up command when it closes.  Without the picture
// the second command follows at once.
void StartUpPicture(HWND window, DataWindowRecord* record) {
    char path[PathBufferSize];
    MakePath(path, sizeof path, TheGlobal->ProgramFolder, "InputS", "bmp");
    auto* picture = reinterpret_cast<PictureRecord*>(&record->FullScreen);
    // A picture that does not exist and a picture window that does not open both end as null and
    // take the same way on. The second start-up command must come from one side only: from the
    // picture window when it is shown, from here otherwise. Posting it on both ways would run the
    // second step twice.
    HWND shown = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES
                     ? PictureWindowOpen(window, picture, path)
                     : nullptr;
    if (shown != nullptr) {
        ShowWindow(shown, SW_SHOWMAXIMIZED);
        UpdateWindow(shown);
        return;
    }
    PostMessageA(window, WM_COMMAND, IDME_STARTUP2, 0);
}

// The study name from the input file's name when the control section
// gives none: at most 100 characters, or the width of ZZZSTU less one.
void StartUpStudyName(DataWindowRecord* record) {
    char* study = TheState->Control.StudyName;
    if (study[0] != '\0' || record->Input.InputFilePath[0] == '\0')
        return;
    char name[PathBufferSize];
    PathSplit(record->Input.InputFilePath, nullptr, 0, name, sizeof name, nullptr, 0);
    // Example: an entry ZZZSTU with a width of 20 gives a limit of 19. Widths of 101 and more keep
    // 100, which is also what the subtraction would give for 101. A width of 0 would give -1 and
    // is raised to 0, which leaves the name empty.
    int limit = 100;
    const int index = record->Sys.ZZZSTU;
    if (index >= 0 && index < record->EntryTableCount &&
        record->pdsAll[index].CodeWidth <= 100)
        limit = record->pdsAll[index].CodeWidth - 1;
    if (limit < 0)
        limit = 0;
    // lstrcpynA counts the closing null, hence the one added: a limit of 19 copies up to 19
    // characters. StudyName therefore needs room for 101 bytes.
    lstrcpynA(study, name, limit + 1);
}

// The counterpart of the opening in DataWindowStartUp, under the same two switches. It also runs
// after a start-up that gave up halfway, so each close here can be reached for a file that was
// never opened. A new job file has to be added in both places.
void CloseJobFiles(HWND window, DataWindowRecord* record) {
    InputSettingsRecord* input = &record->Input;
    SerialFileClose(window, input, 0);
    if (input->HasSample) {
        SampleIndexClose(window, input, 0);
        SampleFileClose(window, input, 0);
    }
    if (input->HasQuotas)
        QuotaFileClose(window, input, 0);
}
} // namespace

// Station and user numbers of the operator, asked for when the
// questionnaire records them and they are not known yet.
int DataOperatorNumbers(HWND window, DataWindowRecord* record) {
    // Launch kinds other than 0 and 4 go on without being asked, even when the questionnaire
    // records the numbers.
    if (record->LaunchKind != 0 && record->LaunchKind != 4)
        return 0;
    if (TheGlobal->StationNumber <= 0 && record->StationEntry) {
        // The depth is raised just for the time of the dialog and lowered before the result is
        // tested, so a dialog that fails or is cancelled still leaves the count balanced.
        ++TheState->ModalDialogDepth;
        const int result = StationNumberGet(window);
        --TheState->ModalDialogDepth;
        if (result != 0)
            return -1;
    }
    // The user is asked for only after the station is settled. The two failures differ, -1 for the
    // station and -2 for the user, though the start-up treats both as a reason to stop.
    if (TheGlobal->UserNumber <= 0 && record->UserEntry) {
        ++TheState->ModalDialogDepth;
        const int result = AskUserNumber(window, record);
        --TheState->ModalDialogDepth;
        if (result != 0)
            return -2;
    }
    return 0;
}

void SetActivityLogWriter(ActivityLogWriter writer) {
    LogWriter = writer != nullptr ? writer : InputLogLine;
}

HWND CreateDataWindow(HWND owner, int launchKind) {
    static int kinds[5] = {0, 1, 2, 3, 4};
    // A launch kind outside 0 to 4 is taken as 0. The window gets a pointer to the number, not the
    // number itself, and DataWindowCreate copies it from there into the record.
    int* kind = launchKind >= 0 && launchKind <= 4 ? &kinds[launchKind] : &kinds[0];
    HINSTANCE instance = TheState->hProgramInstance != nullptr ? TheState->hProgramInstance
                                                               : GetModuleHandleA(nullptr);
    HWND window = CreateWindowExA(0, DataWindowClassName, "TAVIR 64 Data",
                                  WS_POPUP | WS_VISIBLE | WS_MAXIMIZE | WS_OVERLAPPEDWINDOW, 4,
                                  4, 630, 460, owner, nullptr, instance, kind);
    if (window == nullptr)
        return reinterpret_cast<HWND>(static_cast<INT_PTR>(
            ShowMessage(owner, MsgWindowNotOpened, MB_OK | MB_ICONWARNING)));
    return window;
}

LRESULT DataWindowCreate(HWND window, const CREATESTRUCTA* create) {
    DataWindowRecord* record = AllocateDataWindowRecord(window);
    // Returning -1 from the creation makes CreateWindowExA fail, so the caller gets no window.
    if (record == nullptr)
        return -1;
    SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(record));
    record->hwndData = window;
    record->hInstance = create->hInstance;
    if (create->lpCreateParams != nullptr)
        record->LaunchKind = *static_cast<const int*>(create->lpCreateParams);
    record->hDarkRedBrush = CreateSolidBrush(RGB(128, 0, 0));
    record->hRedBrush = CreateSolidBrush(RGB(255, 0, 0));
    record->hGreenBrush = CreateSolidBrush(RGB(0, 255, 0));
    record->hYellowBrush = CreateSolidBrush(RGB(255, 255, 0));
    ++TheState->DataWindowCount;
    TheState->ModalDialogDepth = 0;
    TheState->hwndDataWindow = window;
    // WindowState only rises: 1 created, 2 first start-up command running, 3 controls built, 4
    // second command reached. DataWindowDestroy uses it to decide on clearing the serial index, so
    // a new stage must not shift these numbers.
    record->WindowState = 1;
    PostMessageA(window, WM_COMMAND, IDME_STARTUP, 0);
    return 0;
}

// Returns 0, or -1 at the first step that fails, without undoing the earlier ones. The order
// matters: the input settings are read first, because they say which job files to open and where
// the master file is, and the questionnaire is loaded last.
int DataWindowStartUp(HWND window, DataWindowRecord* record) {
    HWND splash = SplashWindowOpen(window, false);
    if (splash == nullptr)
        return -1;

    GlobalRecord* global = TheGlobal;
    ProjectStateBlock* state = TheState;
    if (state->CommandLineFile[0] == '\0' &&
        ProjectFileDialog(window, GetEditionCode(), 0) != 0)
        return -1;

    // The job is named by its input settings file: folder, questionnaire
    // name and the extension kif.  A name relative to the current folder
    // ("Phone.kif" typed in the job's folder) is the job in that folder.
    PathMakeFull(state->CommandLineFile, PathBufferSize);
    char name[PathBufferSize];
    // The extension given is dropped and kif put in its place: both Phone.kif and Phone.kdf lead
    // to the name Phone and the settings file Phone.kif. ProjectFolder is filled by the same call.
    PathSplit(state->CommandLineFile, global->ProjectFolder, PathBufferSize, name, sizeof name,
              nullptr, 0);
    MakePath(state->ProjectFilePath, PathBufferSize, global->ProjectFolder, name, "kif");
    std::snprintf(state->QuestionnaireName, PathBufferSize, "%s.kif", name);

    state->hProjectLock = INVALID_HANDLE_VALUE;
    global->hwndMain = window;
    global->hInstance = state->hProgramInstance;
    std::strcpy(global->ShortVersion, "25.1");
    std::strcpy(global->FullVersion, "25.1h");
    std::strcpy(global->ProjectVersion, "25.1");
    global->DataFileName[0] = '\0';
    if (TheProjectEngineHooks.InitWorkFiles != nullptr)
        TheProjectEngineHooks.InitWorkFiles(global);
    SetWindowTextA(window, state->ProjectFilePath);

    InputSettingsRecord* input = &record->Input;
    lstrcpynA(input->InputFilePath, state->ProjectFilePath, PathBufferSize);
    lstrcpynA(input->MasterFilePath, state->ProjectFilePath, PathBufferSize);
    // The settings must be read before anything else is opened: HasSample and HasQuotas, tested
    // next, are part of the same record.
    if (InputFileRead(window, input) != 0 || SerialFileOpen(window, input, 0, 1) != 0)
        return -1;
    if (input->HasSample &&
        (SampleIndexOpen(window, input, 0, 1) != 0 || SampleFileOpen(window, input, 0, 1) != 0))
        return -1;
    if (input->HasQuotas && QuotaFileOpen(window, input, 0, 1) != 0)
        return -1;

    // From here on ProjectFilePath means the master file and no longer the settings file. Folder
    // and name are split again because the master file need not lie beside the settings. Code that
    // needs the kif file must use InputFilePath.
    lstrcpynA(state->ProjectFilePath, input->MasterFilePath, PathBufferSize);
    char extension[PathBufferSize];
    PathSplit(state->ProjectFilePath, global->ProjectFolder, PathBufferSize, name, sizeof name,
              extension, sizeof extension);
    std::snprintf(state->QuestionnaireName, PathBufferSize, "%s.kdf", name);
    if (!MasterFileExists()) {
        ShowMessageText(window, MsgFileNotFound, state->ProjectFilePath, MB_OK | MB_ICONWARNING);
        return -1;
    }

    lstrcpynA(record->WindowTitle, input->Title, sizeof record->WindowTitle);
    SetWindowTextA(window, record->WindowTitle);

    lstrcpynA(record->DataPath, input->DataFilePath, PathBufferSize);
    const size_t dataLength = std::strlen(record->DataPath);
    // The tail looked for is "Partial." and a three-letter extension, 8 + 3 = 11 characters.
    // "WavePartial.dat" has 15, so the comparison starts at index 4 and matches. At least one
    // character must stand before the tail, and upper and lower case must agree.
    record->PartialData =
        ProjectHasPartialFile() ||
        (dataLength > 11 &&
         std::strncmp(record->DataPath + dataLength - 11, "Partial.", 8) == 0);
    VerbatimFilePathFor(record->DataPath, record->VerbatimPath, PathBufferSize);
    HistoryFilePath(window, record);

    // The defaults must go in before the load. Set afterwards, they would overwrite what the
    // master file has supplied.
    ProjectDefaultsSet(global);
    ProjectMarkChanged(window, 0, 0);
    if (MasterFileLoad(window, 0) != 0)
        return -1;
    // A result of 1 is let through; only higher ones stop the start-up.
    if (ScanEntryReferences(window, 0) > 1)
        return -1;

    // This only informs the operator; the start-up still counts as successful.
    if (global->ProjectSwitches[DataFilesSwitch] != 'D')
        ShowMessageText(window, MsgNoDataFilesYet, state->ProjectFilePath,
                        MB_OK | MB_ICONINFORMATION);
    return 0;
}

// Runs the first start-up command. Whatever can fail for lack of memory, numbers or files comes
// before the controls are built; only the dialler can still stop the start-up after that. Every
// failure ends in StartUpFail and an immediate return, since the record is gone by then.
void DataWindowStartUpCommand(HWND window, DataWindowRecord* record) {
    record->WindowState = 2;
    const bool input = IsDataInputEdition();
    if (input) {
        if (DataWindowStartUp(window, record) != 0) {
            StartUpFail(window);
            return;
        }
        ActivityLog("Version 25.1h", "Starting");
        ActivityLog(TheState->ProjectFilePath, "Opening");
    } else {
        // Outside the data input edition no job is opened here: the title comes from the control
        // section already in memory.
        lstrcpynA(record->WindowTitle, TheState->Control.Title1, sizeof record->WindowTitle);
        SetWindowTextA(window, record->WindowTitle);
        record->DataWritten = 1;
    }
    // The chain stops at the first failure, so the operator is not asked for numbers when the
    // record or its pools could not be set up.
    if (SetUpDataWindowRecord(window, record, SetUpDataEntry) != 0 ||
        StartUpPools(window, record) != 0 || DataOperatorNumbers(window, record) != 0) {
        StartUpFail(window);
        return;
    }
    GetLocalTime(&record->BuildTime);

    if (input) {
        if (OpenDataFiles(window, record) != 0) {
            StartUpFail(window);
            return;
        }
        // A job that issues serials skips the scan. For the others the scan is required, and a
        // scan function that is not available counts as a failed scan.
        if (record->Input.SerialMethod != SerialMethodIssue) {
            record->ReportPath[0] = '\0';
            TelephoneServices& phone = Telephone();
            const int scanned =
                phone.SerialScanMain ? phone.SerialScanMain(window, record, 1) : -1;
            if (scanned < 0) {
                // The index has to be cleared here: WindowState is still 2, and DataWindowDestroy
                // clears it only above 3. The data files are closed here too, so CloseDataFiles is
                // called a second time from DataWindowDestroy and has to bear that.
                SerialIndexClear(window, record);
                CloseDataFiles(window, record, 0);
                StartUpFail(window);
                return;
            }
        }
    }
    StartUpTitleTag(window, record);
    record->hMenu = DataMenuCreate(input);
    if (GetEditionCode() == 32 && TheState->Control.DiallerPort[0] != '\0')
        record->DialerOn = 1;

    CreateDataFonts(record);
    CreateStatusPanes(window, record);
    CreateDataControls(window, record);
    record->WindowState = 3;
    CreateInputToolbar(window, record);
    // The panes must exist before their texts are set, and the texts are in place before the
    // layout of the status bar follows.
    StartUpStatusTexts(record);
    FillEntriesList(window, record);
    LayoutStatusBar(window, record);
    LayoutDataWindow(window, record);

    StartUpFirstRecord(window, record);
    // Set a second time because StartUpFirstRecord may have changed the mode, on which the tag
    // depends.
    StartUpTitleTag(window, record);
    ShowRecordStatus(window, record);
    StartUpStudyName(record);

    // StartUpDialler reports through this flag and does not destroy the window itself, so the
    // record stays valid until this method has finished with it.
    bool closeWindow = false;
    StartUpDialler(window, record, &closeWindow);
    if (closeWindow) {
        StartUpFail(window);
        return;
    }
    // This must stay the last step: it leads to the second start-up command, which expects a
    // finished window.
    StartUpPicture(window, record);
}

void DataWindowStartUp2Command(HWND window, DataWindowRecord* record) {
    record->WindowState = 4;
    if (!IsDataInputEdition()) {
        int command;
        switch (record->LaunchKind) {
        // Launch kinds 2 and 3 are stored unchanged as the input type, so the two sets of numbers
        // must stay equal for these values. Kind 1 tests on paper; 0 and 4 fall to the default and
        // open a file.
        case 3:
        case 2:
            record->Input.InputType = record->LaunchKind;
            command = IDME_TESTCAI;
            break;
        case 1:
            record->Input.InputType = InputTypePaper;
            command = IDM_TESTPAPER;
            break;
        default:
            record->Input.InputType = InputTypePaper;
            command = IDM_OPENFILE;
            break;
        }
        PostMessageA(window, WM_COMMAND, command, 0);
        return;
    }
    // Interviews in person or by telephone start with a new interview, every other input type with
    // a new serial.
    const int type = record->Input.InputType;
    PostMessageA(window, WM_COMMAND,
                 type == InputTypeCapi || type == InputTypeTelephone ? IDME_ADDCAI
                                                                      : IDM_ADDSERIAL,
                 0);
}

// Releases in the reverse sense of the start-up: calls and files first, while record and controls
// still exist, then the controls, panes, fonts and menu, and the record last. It must cope with a
// start-up that stopped at any stage, hence the tests for null and for the state.
void DataWindowDestroy(HWND window) {
    DataWindowRecord* record = RecordOf(window);
    if (record != nullptr) {
        TelephoneServices& phone = Telephone();
        // Calls are ended before anything is released, because hanging up still needs the record
        // and the number copied into it.
        if (record->DialerOn) {
            const int mode = TheState->Control.DiallerMode;
            if (mode == 2 && record->Link.LoggedOff <= 0 && phone.LinkHangUp)
                phone.LinkHangUp();
            else if (mode == 1 && record->DialState == 2 && phone.PdsHangup)
                phone.PdsHangup(window, record, record->TelnumCopy);
        }
        if (record->Tapi.hLine != 0 && phone.TapiCall)
            phone.TapiCall(window, record, 9, nullptr);

        if (phone.PartialClose)
            phone.PartialClose(window, record, 1);
        if (record->WindowState > 3)
            SerialIndexClear(window, record);
        CloseDataFiles(window, record, 1);
        if (IsDataInputEdition())
            CloseJobFiles(window, record);
    }
    // The depth stays above zero once the window is gone, until the next DataWindowCreate sets it
    // back to 0.
    TheState->ModalDialogDepth = 1;
    // Another data window may have registered itself since, so the handle is cleared only if it is
    // this window's own.
    if (TheState->hwndDataWindow == window)
        TheState->hwndDataWindow = nullptr;
    if (record != nullptr) {
        if (record->DialerOn && TheState->Control.DiallerMode == 1) {
            if (Telephone().PdsClose)
                Telephone().PdsClose(window, record);
            if (Telephone().PdsCleanup)
                Telephone().PdsCleanup(record);
            record->DialerOn = 0;
        }
        DestroyDataControls(record);
        // The loop runs by reference, so the null is written into the record itself and no
        // destroyed handle stays behind in it.
        for (HWND& pane : record->hwndStatus) {
            if (pane != nullptr)
                DestroyWindow(pane);
            pane = nullptr;
        }
        FreeDataFonts(record);
        if (record->hMenu != nullptr)
            DestroyMenu(record->hMenu);
        record->hMenu = nullptr;
        FreeDataWindowRecord(window, record);
        // A window still receives messages after WM_DESTROY, such as WM_NCDESTROY. With the slot
        // cleared, RecordOf gives them null and not the freed record.
        SetWindowLongPtrA(window, 0, 0);
    }
    --TheState->DataWindowCount;
    // Only in the data input edition does the end of this window end the program and free the
    // project. Elsewhere the project stays loaded when the window closes.
    if (IsDataInputEdition()) {
        ProjectFree();
        // The exit code is taken from the flag before the flag is reset.
        PostQuitMessage(StartUpFailed ? ExitStartFailed : ExitNormal);
        StartUpFailed = false;
    }
}
