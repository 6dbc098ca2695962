// A console program that runs one VQ script as a hosting program would, in
// background run mode 3, for whole-run tests and benchmarks: the run log
// lines come out on standard output, every box is printed and answered
// from the command line (else Cancel or No), and a preprocessor question
// box is cancelled.  The exit code is the run status.
//
//   vq_run [-r reply]... [-c control text] [-d driver] script
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "vq/host/EngineHost.h"
#include "vq/run/RunDriver.h"

int GetEditionCode() {
    return 10;
}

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
// not a message box: it is cancelled as soon as it is shown.
LRESULT CALLBACK CancelQuestions(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wParam);
        char caption[64] = "";
        GetWindowTextA(window, caption, sizeof caption);
        if (std::strcmp(caption, "PP value select") == 0) {
            std::printf("box: VQASKPPBOX cancelled\n");
            std::fflush(stdout);
            PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int Usage() {
    std::fprintf(stderr, "usage: vq_run [-r reply]... [-c control text] [-d driver] script\n");
    return 100;
}
} // namespace

int main(int argc, char** argv) {
    std::string control;
    std::string driver;
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "-r" || argument == "-c" || argument == "-d") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (argument == "-r")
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
    if (!driver.empty())
        std::printf("note: the database driver choice %s is not in this build\n", driver.c_str());

    SetRunDriver(RunVQ);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheHandles.hStringInstance = TheGlobal->hInstance;
    if (EngineInit(TheGlobal, "") != 0)
        return 101;
    HostInitTables("CXX");
    SetHostCallbacks(nullptr, AnswerBox);
    HHOOK hook = SetWindowsHookExA(WH_CBT, CancelQuestions, nullptr, GetCurrentThreadId());

    HostRun(control.empty() ? nullptr : control.c_str(), RunModeBackground, script);
    const int status = TheEngine()->runStatus;

    if (hook != nullptr)
        UnhookWindowsHookEx(hook);
    std::fflush(stdout);
    EngineExit("X");
    return status;
}
