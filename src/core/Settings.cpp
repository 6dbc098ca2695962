// The settings files.  IniWhere.txt beside the program names the settings
// folder, which several workstations may share; in it lie the edition's
// settings file, the recent list of opened projects and IniStn.txt with the
// station number of this computer.
#include "core/Settings.h"

#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "resources/Zrpa.h"
#include "core/BoxTexts.h"
#include "core/Edition.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"

char ProjectsFolderSetting[260];
char PrintStyleFolderSetting[260];
FolderBrowserShow BrowseFolderShow = SHBrowseForFolderA;

namespace {
constexpr const char* DefaultSettingsFolder = "C:\\My Projects";
constexpr const char* DefaultProgram = "notepad.exe";

constexpr DWORD IniWhereReadLimit = 259;
constexpr DWORD SettingsReadLimit = 2000;
constexpr DWORD StationReadLimit = 49;
constexpr int StationTextLimit = 32;
constexpr int RecentListTries = 10;
constexpr DWORD RecentListWaitMs = 100;
constexpr DWORD StationHelpContext = 4101;

constexpr UINT RetryWarning = MB_RETRYCANCEL | MB_ICONWARNING;

StationBoxState FallbackStationState;

// ---- Settings file keys ---------------------------------------------------
// How a key's value is read: a text copied up to its field's size, a flag
// that the value "Yes" switches on, or a flag that "No" switches off.  Flags
// are written "Yes" or "No".
enum class SettingKind { Text, FlagYesOn, FlagNoOff };

struct SettingField {
    const char* Key;
    SettingKind Kind;
    char* Text;  // text settings
    size_t Size; // room of Text, terminator included
    int* Flag;   // flag settings
};

// The keys in the order the file is written.
std::array<SettingField, 9> SettingFields() {
    UserProgramSettings& programs = TheState->Programs;
    return {{
        {"ProjectDirectory=", SettingKind::Text, ProjectsFolderSetting,
         sizeof ProjectsFolderSetting, nullptr},
        {"PrintStyleDirectory=", SettingKind::Text, PrintStyleFolderSetting,
         sizeof PrintStyleFolderSetting, nullptr},
        {"UseForEdit=", SettingKind::Text, programs.EditProgram, sizeof programs.EditProgram,
         nullptr},
        {"UseForView=", SettingKind::Text, programs.ViewProgram, sizeof programs.ViewProgram,
         nullptr},
        {"UseForCSV=", SettingKind::Text, programs.CsvProgram, sizeof programs.CsvProgram, nullptr},
        {"UseDirectEdit=", SettingKind::FlagYesOn, nullptr, 0, &programs.DirectEdit},
        {"UseTablesGlobal=", SettingKind::FlagNoOff, nullptr, 0, &programs.TablesGlobal},
        {"UseDirectCSV=", SettingKind::FlagYesOn, nullptr, 0, &programs.DirectCsv},
        {"UseForBrisel=", SettingKind::Text, programs.BriselProgram, sizeof programs.BriselProgram,
         nullptr},
    }};
}

const char* SettingsFileName(int edition) {
    switch (edition) {
    case 1:
        return "IniView";
    case 10:
        return "IniCati";
    case 12:
        return "IniVink";
    case 21:
        return "IniBalwent";
    case 31:
    case 32:
        return "IniInput";
    default:
        return "IniTAV";
    }
}

const char* RecentListName(int edition) {
    switch (edition) {
    case 21:
        return "IniKRFX";
    case 31:
    case 32:
        return "IniKIF";
    default:
        return "IniKDF";
    }
}

// Paths are built whole and never cut: a path too long for the system
// fails to open and its box shows it as it is.
std::string FileInFolder(const std::string& folder, const std::string& name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return path + name;
}

std::string SettingsFolder() {
    char folder[PathBufferSize];
    IniWhereRead(folder, sizeof folder);
    return folder;
}

// Copies a text into a fixed field, cut to fit (a value stops at a zero
// byte, as it would in the field).
bool FileMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

int SmallBox(HWND owner, const char* text, const std::string& path, UINT type) {
    return HostMessageBox(owner, text, path.c_str(), type);
}

// Opens a file for shared reading; each failure offers Retry and Cancel.
// The invalid handle after Cancel.
HANDLE OpenSharedWithRetry(HWND owner, const std::string& path) {
    for (;;) {
        HANDLE file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               OPEN_EXISTING, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        if (SmallBox(owner, BoxUnableToOpen, path, RetryWarning) != IDRETRY)
            return INVALID_HANDLE_VALUE;
    }
}

// Reads up to `limit` bytes and terminates them; each failure offers Retry
// and Cancel.  False after Cancel.
bool ReadWithRetry(HWND owner, HANDLE file, const std::string& path, char* buffer, DWORD limit) {
    for (;;) {
        DWORD got = 0;
        if (FileRead(file, buffer, limit, &got).Ok()) {
            buffer[got] = '\0';
            return true;
        }
        if (SmallBox(owner, BoxUnableToRead, path, RetryWarning) != IDRETRY)
            return false;
        FileSeek(file, 0, FILE_BEGIN);
    }
}

// The decimal value of a text as the C library reads it (leading blanks, a
// sign, digits), held at the bounds of 64 bits instead of overflowing.
long long DecimalValue(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value > (LLONG_MAX - 9) / 10) {
            value = LLONG_MAX;
            continue;
        }
        value = value * 10 + (*text - '0');
    }
    return negative ? -value : value;
}

// A station number must be above 0 and fit the global record's field.
bool StationNumberValid(long long value) {
    return value > 0 && value <= INT_MAX;
}

// ---- Settings file ----------------------------------------------------------
void SettingsDefaultsSet(const std::string& folder) {
    CopyBounded(ProjectsFolderSetting, sizeof ProjectsFolderSetting, folder);
    CopyBounded(PrintStyleFolderSetting, sizeof PrintStyleFolderSetting, folder);
    UserProgramSettings& programs = TheState->Programs;
    CopyBounded(programs.EditProgram, sizeof programs.EditProgram, DefaultProgram);
    CopyBounded(programs.ViewProgram, sizeof programs.ViewProgram, DefaultProgram);
    CopyBounded(programs.CsvProgram, sizeof programs.CsvProgram, DefaultProgram);
    programs.DirectEdit = 0;
    programs.TablesGlobal = 1;
    programs.DirectCsv = 0;
    // The Brisel program has no default: it keeps what it had.
}

bool StartsNoCase(const std::string& value, const char* word) {
    const size_t length = std::strlen(word);
    return value.size() >= length && _strnicmp(value.c_str(), word, length) == 0;
}

// Takes each key's value from the text: the first occurrence of the key,
// exact case, up to the next CR.  A key with no CR after it is ignored.
void SettingsTake(const std::string& text) {
    for (const SettingField& field : SettingFields()) {
        const size_t key = text.find(field.Key);
        if (key == std::string::npos)
            continue;
        const size_t start = key + std::strlen(field.Key);
        const size_t end = text.find('\r', start);
        if (end == std::string::npos)
            continue;
        const std::string value = text.substr(start, end - start);
        switch (field.Kind) {
        case SettingKind::Text:
            CopyBounded(field.Text, field.Size, value);
            break;
        case SettingKind::FlagYesOn:
            if (StartsNoCase(value, "Yes"))
                *field.Flag = 1;
            break;
        case SettingKind::FlagNoOff:
            if (StartsNoCase(value, "No"))
                *field.Flag = 0;
            break;
        }
    }
}

std::string SettingsCompose() {
    std::string text;
    for (const SettingField& field : SettingFields()) {
        text += field.Key;
        if (field.Kind == SettingKind::Text)
            text += field.Text;
        else
            text += *field.Flag != 0 ? "Yes" : "No";
        text += "\r\n";
    }
    return text;
}

// Writes the settings file; the boxes are shown only when `boxes` is set
// (a missing file written at start-up is written silently).
void SettingsWrite(const std::string& folder, const std::string& path, bool boxes) {
    const std::string text = SettingsCompose();
    HANDLE file = FileOpen(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
        file = FileOpen(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        if (boxes)
            SmallBox(GetFocus(), BoxUnableToCreate, path, MB_OK | MB_ICONWARNING);
        return;
    }
    if (!FileWriteAll(file, text.data(), static_cast<DWORD>(text.size())).Ok() && boxes)
        SmallBox(GetFocus(), BoxUnableToWrite, path, MB_OK | MB_ICONWARNING);
    FileClose(&file);
}

void SettingsRead(const std::string& folder, const std::string& path) {
    SettingsDefaultsSet(folder);
    FileStatus status;
    HANDLE file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           OPEN_EXISTING, &status);
    if (file == INVALID_HANDLE_VALUE) {
        // Only a file that is not there is written with the defaults.  One
        // that is locked by a neighbour or unreachable for a moment keeps
        // its settings; this run works with the defaults in memory.
        if (FileMissing(status.Error))
            SettingsWrite(folder, path, false);
        return;
    }
    char buffer[SettingsReadLimit + 1];
    DWORD got = 0;
    if (FileRead(file, buffer, SettingsReadLimit, &got).Ok())
        SettingsTake(std::string(buffer, got));
    else
        SmallBox(GetFocus(), BoxUnableToRead, path, MB_OK | MB_ICONINFORMATION);
    FileClose(&file);
}

// ---- Recent list ------------------------------------------------------------
// Appends the line to an open file; a failed write is shown.
void RecentLineWrite(HANDLE file, const std::string& path, const std::string& line) {
    FileStatus status = FileSeek(file, 0, FILE_END);
    if (status.Ok())
        status = FileWriteAll(file, line.data(), static_cast<DWORD>(line.size()));
    if (!status.Ok())
        SmallBox(nullptr, BoxUnableToWrite, path, MB_OK | MB_ICONWARNING);
}

// Waits up to 100 ms for a change in the settings folder (a neighbour
// closing the file) or for input to this thread.
void RecentListWait(HANDLE change) {
    if (change == INVALID_HANDLE_VALUE) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, RecentListWaitMs, QS_ALLINPUT);
        return;
    }
    if (MsgWaitForMultipleObjects(1, &change, FALSE, RecentListWaitMs, QS_ALLINPUT) ==
        WAIT_OBJECT_0)
        FindNextChangeNotification(change);
}

// Up to ten deny-write opens with a bounded wait between them.
bool RecentListTryAppend(HANDLE change, const std::string& path, const std::string& line) {
    for (int attempt = 0; attempt < RecentListTries; ++attempt) {
        if (attempt > 0)
            RecentListWait(change);
        HANDLE file = FileOpen(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            RecentLineWrite(file, path, line);
            FileClose(&file);
            return true;
        }
    }
    return false;
}

// ---- Station dialog ---------------------------------------------------------
StationBoxState* StationState(HWND dialog) {
    auto* state = reinterpret_cast<StationBoxState*>(GetWindowLongPtrA(dialog, DWLP_USER));
    return state != nullptr ? state : &FallbackStationState;
}

void StationTextSet(HWND dialog, const std::string& text) {
    StationBoxState* state = StationState(dialog);
    ++state->TextUpdateDepth;
    SetDlgItemTextA(dialog, IDD_STATION, text.c_str());
    --state->TextUpdateDepth;
}

void StationTextSelect(HWND dialog) {
    HWND edit = GetDlgItem(dialog, IDD_STATION);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
}

INT_PTR StationBoxInit(HWND dialog, LPARAM lParam) {
    auto* state = reinterpret_cast<StationBoxState*>(lParam);
    if (state == nullptr)
        state = &FallbackStationState;
    state->TextUpdateDepth = 0;
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    StationTextSet(dialog, "0");
    StationTextSelect(dialog);
    return FALSE; // the focus is set
}

// The user changed the edit: cut what breaks the rule, keep the caret.
void StationEditUpdate(HWND dialog) {
    HWND edit = GetDlgItem(dialog, IDD_STATION);
    const int length = GetWindowTextLengthA(edit);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    GetWindowTextA(edit, text.data(), length + 1);
    text.resize(std::strlen(text.c_str()));
    std::string kept = text;
    if (StationTextFilter(kept))
        ErrorBeep();
    if (kept == text)
        return;
    DWORD start = 0;
    DWORD end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    StationTextSet(dialog, kept);
    const DWORD limit = static_cast<DWORD>(kept.size());
    SendMessageA(edit, EM_SETSEL, start < limit ? start : limit, end < limit ? end : limit);
}

void StationBoxOk(HWND dialog) {
    char text[StationTextLimit + 1];
    GetDlgItemTextA(dialog, IDD_STATION, text, sizeof text);
    const long long value = DecimalValue(text);
    if (!StationNumberValid(value)) {
        StationTextSelect(dialog);
        return;
    }
    TheGlobal->StationNumber = static_cast<int>(value);
    EndDialog(dialog, 0);
}

void StationBoxCommand(HWND dialog, int id, int code) {
    switch (id) {
    case IDD_STATION:
        if (code == EN_UPDATE && StationState(dialog)->TextUpdateDepth == 0)
            StationEditUpdate(dialog);
        break;
    case IDOK:
        StationBoxOk(dialog);
        break;
    case IDCANCEL:
        EndDialog(dialog, -1);
        break;
    case IDD_HELPBUTTON:
        HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, StationHelpContext);
        break;
    default:
        break;
    }
}

HINSTANCE DialogInstance() {
    HINSTANCE instance = TheState->hProgramInstance;
    return instance != nullptr ? instance : GetModuleHandleA(nullptr);
}

// Shows STATIONBOX until it ends with Cancel or a number above 0.
int StationAsk(HWND owner) {
    for (;;) {
        StationBoxState state{};
        ++TheState->ModalDialogDepth;
        const INT_PTR result = DialogBoxParamA(DialogInstance(), "STATIONBOX", owner, DialogStation,
                                               reinterpret_cast<LPARAM>(&state));
        --TheState->ModalDialogDepth;
        if (result != 0)
            return -1;
        if (TheGlobal->StationNumber > 0)
            return 0;
    }
}

// Reads the station number from IniStn.txt; true when it was above 0.
bool StationFileRead(HWND owner, const std::string& path) {
    HANDLE file = OpenSharedWithRetry(owner, path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[StationReadLimit + 1];
    const bool read = ReadWithRetry(owner, file, path, buffer, StationReadLimit);
    FileClose(&file);
    if (!read)
        return false;
    const long long value = DecimalValue(buffer);
    if (StationNumberValid(value)) {
        TheGlobal->StationNumber = static_cast<int>(value);
        return true;
    }
    SmallBox(owner, BoxFaultyStation, path, MB_OK | MB_ICONINFORMATION);
    return false;
}

void StationFileWrite(HWND owner, const std::string& path) {
    HANDLE file;
    for (;;) {
        file = FileOpen(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            break;
        if (SmallBox(owner, BoxUnableToCreate, path, RetryWarning) != IDRETRY)
            return;
    }
    const std::string text = std::to_string(TheGlobal->StationNumber) + "\r\n";
    if (!FileWriteAll(file, text.data(), static_cast<DWORD>(text.size())).Ok())
        SmallBox(owner, BoxUnableToWrite, path, MB_OK | MB_ICONWARNING);
    FileClose(&file);
}

// ---- Options commands -------------------------------------------------------
struct ProgramChoice {
    int Command;
    const char* Title;
    char* Setting;
    int Size;
};

// Lets the user pick a program in the open dialog; the chosen path replaces
// the setting.
void ProgramChoose(HWND owner, const ProgramChoice& choice) {
    char path[PathBufferSize];
    lstrcpynA(path, choice.Setting, sizeof path);
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = "Windows program (exe)\0*.exe\0DOS program (pif)\0*.pif\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path;
    dialog.lpstrTitle = choice.Title;
    dialog.lpstrDefExt = "exe";
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&dialog)) {
        lstrcpynA(choice.Setting, path, choice.Size);
        return;
    }
    const DWORD error = CommDlgExtendedError();
    if (error != 0) {
        char caption[64];
        std::snprintf(caption, sizeof caption, "Hex error number %lx",
                      static_cast<unsigned long>(error));
        HostMessageBox(owner, "Program file name error", caption, MB_OK | MB_ICONWARNING);
    }
}
} // namespace

void IniWhereRead(char* folder, int size) {
    if (size <= 0)
        return;
    lstrcpynA(folder, DefaultSettingsFolder, size);
    const std::string path = FileInFolder(TheGlobal->ProgramFolder, "IniWhere.txt");
    HWND owner = GetFocus();
    HANDLE file = OpenSharedWithRetry(owner, path);
    if (file == INVALID_HANDLE_VALUE)
        return;
    char buffer[IniWhereReadLimit + 1];
    const bool read = ReadWithRetry(owner, file, path, buffer, IniWhereReadLimit);
    FileClose(&file);
    if (!read)
        return;
    // The first line; a file written with bare line feeds ends it there too.
    std::string line(buffer, std::strcspn(buffer, "\r\n"));
    if (line.empty() || line.size() >= static_cast<size_t>(size)) {
        SmallBox(owner, BoxFaultyPath, path, MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (line.back() == '\\')
        line.pop_back();
    lstrcpynA(folder, line.c_str(), size);
}

void SettingsReadWrite(int mode) {
    const std::string folder = SettingsFolder();
    const std::string path =
        FileInFolder(folder, std::string(SettingsFileName(GetEditionCode())) + ".txt");
    if (mode == 1)
        SettingsRead(folder, path);
    else if (mode == 2)
        SettingsWrite(folder, path, true);
}

std::string RecentListPath(int edition) {
    return FileInFolder(SettingsFolder(), std::string(RecentListName(edition)) + ".txt");
}

void RecentListAdd(const char* projectPath) {
    const std::string folder = SettingsFolder();
    const std::string path =
        FileInFolder(folder, std::string(RecentListName(GetEditionCode())) + ".txt");
    const std::string line = std::string(projectPath) + "\r\n";

    HANDLE file = FileOpen(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        RecentLineWrite(file, path, line);
        FileClose(&file);
        return;
    }

    HANDLE change =
        FindFirstChangeNotificationA(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
    while (!RecentListTryAppend(change, path, line)) {
        if (ShowMessageText(nullptr, MsgNotPermitted, path.c_str(), RetryWarning) != IDRETRY)
            break;
    }
    if (change != INVALID_HANDLE_VALUE)
        FindCloseChangeNotification(change);
}

int StationNumberGet(HWND owner) {
    const std::string path = FileInFolder(SettingsFolder(), "IniStn.txt");
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES && StationFileRead(owner, path))
        return 0;
    if (StationAsk(owner) != 0)
        return -1;
    StationFileWrite(owner, path);
    return 0;
}

INT_PTR CALLBACK DialogStation(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return StationBoxInit(dialog, lParam);
    case WM_COMMAND:
        StationBoxCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        StationBoxOk(dialog); // closing the window acts as OK
        return TRUE;
    default:
        return FALSE;
    }
}

bool StationTextFilter(std::string& text) {
    if (text.size() > static_cast<size_t>(StationTextLimit))
        text.resize(StationTextLimit);
    if (text == "U" || text == "u")
        return false;
    bool sign = false;
    bool digits = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' && !sign && !digits)
            continue;
        if (c == '-' && !sign && !digits) {
            sign = true;
            continue;
        }
        if (c >= '0' && c <= '9') {
            digits = true;
            continue;
        }
        text.resize(i);
        return true;
    }
    return false;
}

int BrowseFolder(HWND owner, int which) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BROWSEINFOA browse{};
    browse.hwndOwner = owner;
    browse.lpszTitle = which == 2 ? "TAVIR - initial folder for print style (PRS) searches"
                                  : "TAVIR - initial folder for project searches";
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    browse.lpfn = BrowseFolderCallback;
    browse.lParam = which;
    if (LPITEMIDLIST chosen = BrowseFolderShow(&browse)) {
        char path[MAX_PATH]; // the size the shell's call writes
        if (SHGetPathFromIDListA(chosen, path)) {
            char* setting = which == 2 ? PrintStyleFolderSetting : ProjectsFolderSetting;
            lstrcpynA(setting, path, sizeof ProjectsFolderSetting);
        }
        CoTaskMemFree(chosen);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

int CALLBACK BrowseFolderCallback(HWND window, UINT message, LPARAM lParam, LPARAM data) {
    if (message == BFFM_INITIALIZED) {
        const char* folder = data == 2 ? PrintStyleFolderSetting : ProjectsFolderSetting;
        SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder));
    } else if (message == BFFM_SELCHANGED) {
        char path[MAX_PATH];
        if (!SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), path))
            path[0] = '\0';
        SendMessageA(window, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

void ChooseProgramOrFolder(HWND owner, int commandId) {
    SettingsReadWrite(1);
    UserProgramSettings& programs = TheState->Programs;
    const ProgramChoice choices[] = {
        {IDM_OPEDIT, "Program for edit", programs.EditProgram, sizeof programs.EditProgram},
        {IDM_OPVIEW, "Program for view", programs.ViewProgram, sizeof programs.ViewProgram},
        {IDM_OPCSV, "Program for CSV", programs.CsvProgram, sizeof programs.CsvProgram},
        {IDM_OPBRISEL, "TAVIR Brisel program", programs.BriselProgram,
         sizeof programs.BriselProgram},
    };
    bool known = false;
    for (const ProgramChoice& choice : choices) {
        if (choice.Command == commandId) {
            ProgramChoose(owner, choice);
            known = true;
        }
    }
    if (commandId == IDD_OPDIREC || commandId == IDM_OPPRS) {
        BrowseFolder(owner, commandId == IDM_OPPRS ? 2 : 1);
        known = true;
    }
    if (known)
        SettingsReadWrite(2);
}

namespace {
StyleBoxHook StyleBox = nullptr;
}

void SetStyleBoxHook(StyleBoxHook hook) { StyleBox = hook; }

void PrintStyleDialog(HWND owner) {
    if (StyleBox != nullptr)
        StyleBox(owner, TheState->HelpFilePath, PrintStyleFolderSetting, TheGlobal->ProjectFolder);
}
