/*
 * Carries the program from start to exit code: it connects the layers, fills the shared records,
 * loads the resources, opens the main window, runs the loop and frees what was loaded. The order
 * in TavirWinMain matters, since the records are cleared before values are stored in them, the
 * help path is built before the engine receives it, and the icons are loaded before the window
 * classes use them. A wrong edition code or an engine that does not start returns early, without
 * EndOfProgram.
 */
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <initializer_list>

#include "dataentry/PunchCodes.h"
#include "vq/host/EngineHost.h"
#include "vq/host/RunMessages.h"
#include "vq/compiler/Compiler.h"
#include "vq/run/RunDriver.h"
#include "view/Listings.h"
#include "view/Print.h"
#include "view/ViewFiles.h"
#include "dataentry/DataConvert.h"
#include "dataentry/DataWindow.h"
#include "project/ProjectCommands.h"
#include "view/ViewWindow.h"
#include "project/EngineHooks.h"
#include "telephone/TelephoneOperations.h"
#include "core/UserProgram.h"
#include "core/Edition.h"
#include "core/ExitCodes.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/Splash.h"
#include "app/Startup.h"
#include "core/SystemNames.h"
#include "core/TextHelpers.h"

namespace {
HINSTANCE ConvertInstance = nullptr;

// The position in this list is the index into TheHandles.Icons. IconById and the release order in
// EndOfProgram rely on the same positions, so a change here must be made there too.
constexpr int IconIds[5] = {128, 129, 130, 131, 153};

const char* HelpFileName(int edition) {
    if (edition == 21)
        return "\\Balwent.chm";
    if (edition == 31 || edition == 32)
        return "\\Input.chm";
    return "\\tavir.chm";
}

// The selection only borrows the caller's index array, and it lives no longer than this call.
void EntriesDetailShow(int index, int count, const int* indexes) {
    const EntrySelection selection{count, indexes};
    ViewEntriesDetail(index, &selection);
}

HWND DataWindowFromProject(HWND owner, int launchKind) { return CreateDataWindow(owner, launchKind); }

// The lower layers reach the higher ones only through these hooks.
void LayerHooksInstall() {
    // The hooks are filled by position, so their order must follow the fields of the struct.
    SetProjectWindowHooks(ProjectWindowHooks{SelectFileToPrint, SelectFileToView,
                                             ViewProjectSettings, ViewEntriesSummary,
                                             EntriesDetailShow, ViewDataLocations,
                                             DataWindowFromProject, DataConvert, RunVQ});
    TheProjectEngineHooks = ProjectEngineHooks{LogEngineMessageText, flinit, flfree};
    SetViewWindowHook(ViewWindowOpen);
    SetStyleBoxHook(StyleBoxOpen);
    SetRunDriver(RunVQ);
    InstallTelephoneServices();
    InstallCompilerDirectory();
}

// Also runs when the main window did not open. Each handle is tested because a resource that
// failed to load is null.
void EndOfProgram() {
    if (TheHandles.hSmallBitmap != nullptr)
        DeleteObject(TheHandles.hSmallBitmap);
    if (TheHandles.hDialogFont != nullptr)
        DeleteObject(TheHandles.hDialogFont);
    if (TheHandles.hRedBrush != nullptr)
        DeleteObject(TheHandles.hRedBrush);
    // 131, 130, 128, 129, 153: the order of release.
    for (int index : {3, 2, 0, 1, 4})
        if (TheHandles.Icons[index] != nullptr)
            DestroyIcon(TheHandles.Icons[index]);
    if (TheHandles.hMainMenu != nullptr)
        DestroyMenu(TheHandles.hMainMenu);
    // Must be the same test as the one around EngineInit, so that the engine is ended only in
    // editions that started it.
    if (!IsDataInputEdition())
        EngineExit("X");
}
} // namespace

// TavirWinMain copies this value to TheHandles straight after its own call; a later call does not
// reach that copy.
void SetInstanceHandle(HINSTANCE instance) { ConvertInstance = instance; }

void CommandLineFileTake(const char* commandLine, char* out, int size) {
    if (size <= 0)
        return;
    // An empty result is how TavirWinMain learns that no file was given, so it is set before the
    // null test.
    out[0] = '\0';
    if (commandLine == nullptr)
        return;
    const char* start = commandLine;
    size_t length;
    if (*start == '"') {
        ++start;
        const char* close = std::strchr(start, '"');
        // Text after the closing quote is dropped: "C:\a b.stp" followed by more words gives C:\a
        // b.stp. Without a closing quote the rest of the line is taken.
        length = close != nullptr ? static_cast<size_t>(close - start) : std::strlen(start);
    } else {
        length = std::strlen(start);
    }
    // A command line longer than the field is cut to what fits.
    if (length > static_cast<size_t>(size - 1))
        length = size - 1;
    // The length is at most size - 1 here, which leaves room for the terminator.
    std::memcpy(out, start, length);
    out[length] = '\0';
    TrimRight(out);
}

void ProjectFolderFromCurrent(const char* current, char* out, int size) {
    lstrcpynA(out, current, size);
    const size_t length = std::strlen(out);
    // A lone backslash is kept, since cutting it would leave no folder at all.
    if (length > 1 && out[length - 1] == '\\')
        out[length - 1] = '\0';
}

int TavirWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
    LayerHooksInstall();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&controls);

    GlobalRecordsZero();
    GlobalRecord* global = TheGlobal;
    const int edition = GetEditionCode();
    global->BrandCode = edition;
    BuildPunchCharTable(global);

    SetInstanceHandle(instance);
    TheHandles.hConvertInstance = ConvertInstance;
    global->hInstance = instance;

    std::strcpy(global->ShortVersion, "25.1");
    std::strcpy(global->FullVersion, "25.1h");
    std::strcpy(global->ProjectVersion, global->ShortVersion);

    char programPath[PathBufferSize];
    const DWORD pathLength = GetModuleFileNameA(nullptr, programPath, 260);
    // A path that was cut returns 260 and may lack a terminator. Index 260 is the first byte the
    // call cannot write, so PathBufferSize must be greater than 260.
    programPath[pathLength < 260 ? pathLength : 260] = '\0';
    PathSplit(programPath, global->ProgramFolder, PathBufferSize, nullptr, 0, nullptr, 0);

    global->EditionCode = edition;
    if (edition < 10 || edition > 32) {
        HostMessageBox(nullptr, "TAVIR fatal error", "Configuration error", MB_OK | MB_ICONWARNING);
        return ExitStartFailed;
    }

    SplashShownOnce = false;
    TheHandles.hStringInstance = instance;
    // Clears the counts that LoopDispatch reads and the path fields filled below, so it must stay
    // ahead of them.
    std::memset(TheState, 0, sizeof *TheState);
    TheState->hProgramInstance = instance;
    TheState->hwndPleaseWait = nullptr;

    char current[PathBufferSize];
    const DWORD currentLength = GetCurrentDirectoryA(260, current);
    // For a folder that does not fit, the call returns the size it needs, say 300, and leaves no
    // usable text; the project folder then starts empty.
    current[currentLength <= 260 ? currentLength : 0] = '\0';
    ProjectFolderFromCurrent(current, global->ProjectFolder, PathBufferSize);

    lstrcpynA(TheState->HelpFilePath, global->ProgramFolder, PathBufferSize);
    const size_t folderLength = std::strlen(TheState->HelpFilePath);
    // Appends at the terminator of the program folder, with the size reduced by what is already
    // used.
    lstrcpynA(TheState->HelpFilePath + folderLength, HelpFileName(edition),
              static_cast<int>(PathBufferSize - folderLength));

    if (!IsDataInputEdition() && EngineInit(global, TheState->HelpFilePath) != 0)
        return -1;

    SettingsReadWrite(1);

    CommandLineFileTake(commandLine, TheState->CommandLineFile, PathBufferSize);
    // The current directory serves as project folder only when a file was named; otherwise the
    // setting replaces it.
    if (TheState->CommandLineFile[0] == '\0')
        lstrcpynA(global->ProjectFolder, ProjectsFolderSetting, PathBufferSize);

    // Windows assigns the number for this name at run time, so it has to be kept for comparing and
    // cannot be a constant.
    TheHandles.WheelMessage = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    TheHandles.ShowCommand = showCommand;

    TheHandles.hSmallBitmap = LoadBitmapA(instance, "SMALLTAV");
    for (int i = 0; i < 5; ++i)
        TheHandles.Icons[i] = LoadIconA(instance, MAKEINTRESOURCEA(IconIds[i]));

    TheHandles.hAccelInput = LoadAcceleratorsA(instance, "ACCELINPUT");
    // The program goes on without the keys; LoopDispatch skips the accelerator step while this
    // handle is null.
    if (TheHandles.hAccelInput == nullptr)
        HostMessageBox(nullptr, "TAVIR load error", "Input Accelerator keys not found",
                       MB_OK | MB_ICONWARNING);

    // A negative height asks for character height rather than cell height.
    TheHandles.hDialogFont =
        CreateFontA(-14, 0, 0, 0, 0, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS,
                    "MS Shell Dlg");
    TheHandles.hRedBrush = CreateSolidBrush(RGB(255, 0, 0));

    SystemNamesToGlobal(global);

    // Stays the result when no main window opens, which includes an operator declining a second
    // copy.
    int exitCode = ExitStartFailed;
    if (CreateMainWindow(instance, previous, commandLine, showCommand) != 0)
        exitCode = MessageLoopRun();

    EndOfProgram();
    return exitCode;
}
