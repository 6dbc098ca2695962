// Tavir64Run: runs one VQ script without a window, as a hosting program
// of the engine would, in background run mode 3.  The run log lines come
// out on standard output, every box is printed and answered from the
// command line (else Cancel or No), and a preprocessor question box or any
// other dialog is printed and cancelled.  The phases of the run are shown
// on the error output as they start, so that a long run shows how far it
// has come; a script that fails to compile has each error and its line
// shown there too, with the name of its listing.  The exit code is the run
// status.
//
// After the run, each -x exports the finished run as the export box would:
// "type[,version][,option]..." with the options onecolumn, spread, max,
// lower, dtv=path (entries, order and sizes) and dtvcolumns=path (their
// columns too); -s sets the list separator the locale would give.  A
// failed export makes the exit code 5.  -d SQLite3 connects the database
// directives' files through the SQLite ODBC driver instead of the workbook
// and database drivers.
#include <windows.h>

#include <delayimp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "app/RunProgram.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"
#include "vq/host/EngineHost.h"
#include "vq/host/ExportJob.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/RunFiles.h"
#include "vq/preproc/Preprocessor.h"
#include "vq/run/RunDriver.h"

namespace {
std::deque<std::string> Replies;

// Boxes print on one line: CR LF inside the text becomes " / ".
std::string OneLine(const char* text) {
    std::string line;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r')
            continue;
        if (*p == '\n')
            line += " / ";
        else
            line += *p;
    }
    return line;
}

// The reply when the command line has none left: Cancel where the box has
// it, No for a Yes/No box, OK for a box that only has OK; written as the
// funnel reads replies for that kind of box.
const char* DefaultReply(UINT type) {
    const UINT buttons = type & MB_TYPEMASK;
    const int wanted = buttons == MB_YESNO ? IDNO : buttons == MB_OK ? IDOK : IDCANCEL;
    for (const char* reply : {"No", "Cancel", "OK", "2", "7", "1"})
        if (ReplyToButton(reply, type) == wanted)
            return reply;
    return "2";
}

std::string ReplyText;
const char* AnswerBox(char* text, UINT type) {
    if (!Replies.empty()) {
        ReplyText = Replies.front();
        Replies.pop_front();
    } else {
        ReplyText = DefaultReply(type);
    }
    std::printf("box: %s [type %#x] reply: %s\n", OneLine(text).c_str(), type, ReplyText.c_str());
    std::fflush(stdout);
    return ReplyText.c_str();
}

// The preprocessor's question box (caption "PP value select") is a dialog,
// not a message box: it is cancelled as soon as it is shown.  Any other
// dialog a run shows is printed with its caption and cancelled too, so that
// a box a background run must not show ends the run instead of waiting.
// Only the run's own windows are looked at: under Wine the hook also hears
// of windows of other programs on the same desktop being activated, and
// their dialogs are not the run's to answer.
LRESULT CALLBACK CancelQuestions(int code, WPARAM wParam, LPARAM lParam) {
    HWND window = reinterpret_cast<HWND>(wParam);
    DWORD owner = 0;
    if (code == HCBT_ACTIVATE && GetWindowThreadProcessId(window, &owner) != 0 &&
        owner == GetCurrentProcessId()) {
        char caption[64] = "";
        char kind[16] = "";
        GetWindowTextA(window, caption, sizeof caption);
        GetClassNameA(window, kind, sizeof kind);
        if (std::strcmp(caption, "PP value select") == 0) {
            std::printf("box: VQASKPPBOX cancelled\n");
            std::fflush(stdout);
            PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        } else if (std::strcmp(kind, "#32770") == 0) {
            std::printf("box: dialog \"%s\" cancelled\n", caption);
            std::fflush(stdout);
            PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The program loads the window system only when a run first calls into
// it, and a dialog needs it: the hook that cancels dialogs goes in as soon
// as the window system is in the process, before the call that loaded it
// goes on.
HHOOK DialogHook = nullptr;
void HookDialogsOnceLoaded() {
    if (DialogHook != nullptr)
        return;
    HMODULE user = GetModuleHandleW(L"user32.dll");
    if (user == nullptr)
        return;
    using SetHook = HHOOK(WINAPI*)(int, HOOKPROC, HINSTANCE, DWORD);
    const auto setHook = reinterpret_cast<SetHook>(
        reinterpret_cast<void*>(GetProcAddress(user, "SetWindowsHookExA")));
    if (setHook != nullptr)
        DialogHook = setHook(WH_CBT, CancelQuestions, nullptr, GetCurrentThreadId());
}

FARPROC WINAPI NoteDelayedLoad(unsigned note, PDelayLoadInfo) {
    if (note == dliNoteEndProcessing)
        HookDialogsOnceLoaded();
    return nullptr;
}

void WatchForDialogs() {
    __pfnDliNotifyHook2 = NoteDelayedLoad;
    HookDialogsOnceLoaded();
}

constexpr const char* UsageText =
    "usage: Tavir64Run [-r reply]... [-c control text] [-d SQLite3] [-s separator]\n"
    "                  [-x export]... script\n"
    "\n"
    "Runs the VQ script (a .stp file) without a window and writes its tables and\n"
    "files beside it.  The run log goes to standard output, the phases of the run\n"
    "to the error output.\n"
    "\n"
    "  -r reply         the answer to the next box the run shows (Yes, No, OK,\n"
    "                   Retry, Cancel or a button number); boxes left without\n"
    "                   one are answered Cancel, No or OK\n"
    "  -c text          run control text used in place of the script's own\n"
    "  -d SQLite3       database directives read their files through the SQLite\n"
    "                   ODBC driver\n"
    "  -s separator     the list separator of exported delimited files\n"
    "  -x type[,version][,option]...\n"
    "                   export the finished run in that type; options onecolumn,\n"
    "                   spread, max, lower, dtv=path, dtvcolumns=path\n"
    "\n"
    "Exit code: the run status (0 completed, 1 start-up, 2 compile, 3 execution,\n"
    "4 print, 5 export failed, -1 stopped), 100 for a faulty command line, 101\n"
    "when the engine cannot start.\n";

int Usage() {
    std::fputs(UsageText, stderr);
    return RunProgramUsageStatus;
}

// The phase of the run on the error output, with the seconds since the
// start: the run driver hands each phase's name to the phase hook.
DWORD RunStarted = 0;
void ShowPhase(const char* text) {
    if (text[0] != '\0') {
        // Formatted whole and written at once: the error output is
        // unbuffered, and the runtime would write it a character at a time.
        const double seconds = (GetTickCount() - RunStarted) / 1000.0;
        char line[160];
        const int n = std::snprintf(line, sizeof line, "[%7.1f s] %s\n", seconds, text);
        std::fwrite(line, 1, static_cast<size_t>(std::min<int>(n, sizeof line - 1)), stderr);
        std::fflush(stderr);
    }
}

// Each compile error on the error output as the compiler finds it, with
// its line in the script: the run log on standard output names only the
// message.
void ShowCompileFault(const char* script, long line, const char* message) {
    char text[1200];
    const int n = line > 0 ? std::snprintf(text, sizeof text, "Error at line %ld in %s: %s\n", line,
                                           script, message)
                           : std::snprintf(text, sizeof text, "Error: %s\n", message);
    std::fwrite(text, 1, static_cast<size_t>(std::min<int>(n, sizeof text - 1)), stderr);
    std::fflush(stderr);
}

// After a failed compile, the listing that holds every message with the
// statements around it.
void NameCompileListing(const char* script) {
    const char* base = TheGlobal->Rcp.outputBase[0] != '\0' ? TheGlobal->Rcp.outputBase : script;
    char listing[PathBufferSize];
    if (ListingFileName(nullptr, base, TheEngine()->oldNames, listing, sizeof listing) <= 0 ||
        GetFileAttributesA(listing) == INVALID_FILE_ATTRIBUTES)
        return;
    const std::string named = std::string("The compile listing is ") + listing + "\n";
    std::fwrite(named.data(), 1, named.size(), stderr);
    std::fflush(stderr);
}

// "type[,version][,option]..." as an export choice; false when faulty.
bool ParseExport(const std::string& text, ExportChoice* choice) {
    *choice = ExportChoice{};
    choice->sizeMode = 1;
    size_t at = 0;
    int field = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string part = text.substr(at, comma - at);
        at = comma + 1;
        if (field == 0) {
            choice->type = std::atoi(part.c_str());
        } else if (field == 1 && !part.empty() && part[0] >= '0' && part[0] <= '9') {
            choice->version = std::atoi(part.c_str());
        } else if (part == "onecolumn") {
            choice->oneColumn = 1;
        } else if (part == "spread") {
            choice->spread = 1;
        } else if (part == "max") {
            choice->maxSizes = 1;
        } else if (part == "lower") {
            choice->lowerCaseNames = 1;
        } else if (part.rfind("dtv=", 0) == 0 || part.rfind("dtvcolumns=", 0) == 0) {
            const bool columns = part[3] == 'c';
            const std::string path = part.substr(part.find('=') + 1);
            if (path.size() >= sizeof choice->dtvPath)
                return false;
            std::strcpy(choice->dtvPath, path.c_str());
            choice->sizeMode = columns ? 4 : 3;
        } else if (!part.empty()) {
            return false;
        }
        ++field;
    }
    return choice->type > 0;
}
} // namespace

int RunProgramMain(int argc, char** argv) {
    // The runtime writes an unbuffered stream a byte at a time, and it takes
    // standard output and the error output for unbuffered whenever they are
    // a device or a pipe; under Wine every write is a call into the system.
    // Buffered, each line still goes out whole at its own flush.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 14);
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 12);
    std::string control;
    std::string driver;
    std::vector<ExportChoice> exports;
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "-r" || argument == "-c" || argument == "-d" || argument == "-s" ||
             argument == "-x") &&
            i + 1 < argc) {
            const std::string value = argv[++i];
            if (argument == "-x") {
                ExportChoice choice;
                if (!ParseExport(value, &choice))
                    return Usage();
                exports.push_back(choice);
            } else if (argument == "-s")
                SetExportListSeparator(value.empty() ? 0 : value[0]);
            else if (argument == "-r")
                Replies.push_back(value);
            else if (argument == "-c")
                control = value;
            else
                driver = value;
        } else if (script == nullptr && argument[0] != '-') {
            script = argv[i];
        } else {
            return Usage();
        }
    }
    if (script == nullptr)
        return Usage();
    if (!driver.empty()) {
        if (driver != "SQLite3")
            return Usage();
        PPDbUseSqlite(true);
    }

    SetRunDriver(RunVQ);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheHandles.hStringInstance = TheGlobal->hInstance;
    if (EngineInit(TheGlobal, "") != 0)
        return RunProgramEngineStatus;
    HostInitTables("CXX");
    SetHostCallbacks(nullptr, AnswerBox);
    WatchForDialogs();

    RunStarted = GetTickCount();
    SetPhaseTitleHook(ShowPhase);
    SetCompileFaultHook(ShowCompileFault);
    HostRun(control.empty() ? nullptr : control.c_str(), RunModeBackground, script);
    SetCompileFaultHook(nullptr);
    SetPhaseTitleHook(nullptr);
    int status = TheEngine()->runStatus;
    if (status == RunFailedCompile)
        NameCompileListing(script);
    for (const ExportChoice& choice : exports) {
        if (status != 0)
            break;
        SetExportChoice(&choice);
        if (ExportPhase(nullptr, TheGlobal->EditionCode, ExportRequest{}, TheEngine()->textForm) !=
            0)
            status = RunFailedExport;
        SetExportChoice(nullptr);
    }

    __pfnDliNotifyHook2 = nullptr;
    if (DialogHook != nullptr)
        UnhookWindowsHookEx(DialogHook);
    std::fflush(stdout);
    EngineExit("X");
    return status;
}
