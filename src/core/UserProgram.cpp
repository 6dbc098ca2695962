/*
 * Chooses how a file is shown to the user and starts an outside program where one applies.
 * OpenInUserProgram picks the program from the settings in TheState, which must be set by then,
 * and the path's extension; any result but 0 from UserProgramStart leads on to ViewHook.
 * UserProgramStart resolves the full path before either StartHook or CreateProcessA gets it.
 */
#include "core/UserProgram.h"

#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "core/TextHelpers.h"

int SpreadsheetHintFlag = 0;

namespace {
ProgramStartHook StartHook = nullptr;
ViewWindowHook ViewHook = nullptr;

// The full path of the program: as given when it names a folder, else as
// found on the search path (the way the system would have found it).
std::string ProgramFullPath(const char* program) {
    if (std::strchr(program, '\\') != nullptr || std::strchr(program, '/') != nullptr ||
        std::strchr(program, ':') != nullptr)
        return program;
    char found[PathBufferSize];
    char* namePart = nullptr;
    const DWORD length = SearchPathA(nullptr, program, ".exe", sizeof found, found, &namePart);
    // When the buffer is too small, SearchPathA returns the size it needs and found holds no
    // usable path, so the name goes back unresolved, as when nothing is found.
    if (length == 0 || length >= sizeof found)
        return program;
    return found;
}
} // namespace

void SetViewWindowHook(ViewWindowHook hook) { ViewHook = hook; }

void SetProgramStartHook(ProgramStartHook hook) {
    StartHook = hook;
}

int UserProgramStart(const char* program, const char* file) {
    if (program == nullptr || program[0] == '\0')
        return -1;
    const std::string application = ProgramFullPath(program);
    // Program C:\My Tools\ed.exe with file a b.txt gives "C:\My Tools\ed.exe" "a b.txt".
    std::string commandLine = "\"" + application + "\"";
    if (file != nullptr)
        commandLine += " \"" + std::string(file) + "\"";
    if (StartHook != nullptr)
        return StartHook(application.c_str(), commandLine.c_str());

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Without this flag Windows ignores wShowWindow.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process))
        return -1;
    // Closing the handles leaves the started program running; keeping them would leak two per
    // start.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

void OpenInUserProgram(HWND owner, HINSTANCE instance, int kind, const char* programFolder,
                       const char* helpFilePath, const char* styleFolder, const char* projectFolder,
                       const char* editProgram, const char* viewProgram, const char* path,
                       int* hintFlag) {
    const UserProgramSettings& programs = TheState->Programs;
    const char* program = nullptr;
    if (path != nullptr && path[0] != '\0') {
        // A .csv file without a usable CSV program goes to the view window, even when direct
        // editing is on.
        if (HasCsvExtension(path)) {
            if (programs.DirectCsv && programs.CsvProgram[0] != '\0')
                program = programs.CsvProgram;
        } else if (programs.DirectEdit && editProgram != nullptr && editProgram[0] != '\0') {
            program = editProgram;
        }
    }
    // A program that cannot be started is not reported: the view window
    // shows the file instead.
    if (program != nullptr && UserProgramStart(program, path) == 0)
        return;
    if (ViewHook != nullptr)
        ViewHook(owner, instance, kind, programFolder, helpFilePath, styleFolder, projectFolder,
                 editProgram, viewProgram, path, hintFlag);
}
