// Closes the program's windows as its user would, for the checks that run
// the commands of the README: started beside the program in the same Wine
// prefix, it waits for the program's main window, lets the start-up run
// until nothing new appears, prints every window and box it saw (class,
// caption and, for a box, its text), then cancels the open boxes and closes
// the main window until none is left.  A full-screen picture is closed with
// a key, as the start-up asks of its user.
//
// A box the start-up needs answered (the user number box of a job that
// records its interviewer) is filled in as --answer says: its edit fields in
// order, then OK.
//
//   window_closer program.exe [seconds] [--answer "caption=text|text"]...
//       exit 0 when the windows of the program of that file name are gone,
//       1 when they were still there at the end; other programs' windows
//       are left alone
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
const char* const MainClasses[] = {"TAVIR64DataWindow", "TAVIR64MenusWindow",
                                   "TAVIR64BalwentWindow"};

struct Seen {
    HWND Window;
    std::string Class;
    std::string Title;
};

std::string TextOf(HWND window) {
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window) {
    char name[128] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The texts of a box's static controls, one line.
std::string BoxText(HWND box) {
    std::string text;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (_stricmp(ClassOf(child).c_str(), "Static") != 0)
            continue;
        std::string line = TextOf(child);
        for (char& c : line)
            if (c == '\r' || c == '\n')
                c = ' ';
        if (!line.empty())
            text += (text.empty() ? "" : " | ") + line;
    }
    return text;
}

BOOL CALLBACK Collect(HWND window, LPARAM list) {
    if (IsWindowVisible(window))
        reinterpret_cast<std::vector<Seen>*>(list)->push_back({window, ClassOf(window), TextOf(window)});
    return TRUE;
}

std::string ProgramName;

// True when the window belongs to a process of the program's file name.
bool OfTheProgram(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr)
        return false;
    char path[MAX_PATH] = "";
    DWORD size = sizeof path;
    const bool named = QueryFullProcessImageNameA(process, 0, path, &size) != 0;
    CloseHandle(process);
    const char* slash = std::strrchr(path, '\\');
    return named && _stricmp(slash != nullptr ? slash + 1 : path, ProgramName.c_str()) == 0;
}

std::vector<Seen> Windows() {
    std::vector<Seen> list;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&list));
    std::vector<Seen> ours;
    for (const Seen& seen : list) {
        const bool wanted = seen.Class == "#32770" || seen.Class.rfind("TAVIR64", 0) == 0;
        if (wanted && OfTheProgram(seen.Window))
            ours.push_back(seen);
    }
    return ours;
}

bool IsMain(const Seen& seen) {
    for (const char* name : MainClasses)
        if (seen.Class == name)
            return true;
    return false;
}

std::set<std::string> Printed;
void Report(const std::vector<Seen>& windows) {
    for (const Seen& seen : windows) {
        std::string line = IsMain(seen) ? "main" : seen.Class == "#32770" ? "box" : "window";
        line += ": " + seen.Class + " \"" + seen.Title + "\"";
        if (seen.Class == "#32770") {
            const std::string text = BoxText(seen.Window);
            if (!text.empty())
                line += " text \"" + text + "\"";
        }
        if (Printed.insert(line).second) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
}

void Click(HWND box, HWND button) {
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

// The box's visible, enabled button whose text (without its "&") is one
// of the words, in the words' order.
HWND ButtonNamed(HWND box, std::initializer_list<const char*> words) {
    for (const char* word : words)
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            if (_stricmp(ClassOf(child).c_str(), "Button") != 0 || !IsWindowVisible(child) ||
                !IsWindowEnabled(child))
                continue;
            std::string text = TextOf(child);
            text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
            if (_stricmp(text.c_str(), word) == 0)
                return child;
        }
    return nullptr;
}

// Ends a box as its user would to get out: Close, Cancel, No, OK, or its
// close box.
void EndBox(HWND box) {
    if (HWND button = ButtonNamed(box, {"Close", "Cancel", "No", "OK"})) {
        Click(box, button);
        return;
    }
    PostMessageA(box, WM_CLOSE, 0, 0);
}

// caption -> the texts of its edit fields.
std::vector<std::pair<std::string, std::vector<std::string>>> Answers;
std::set<HWND> Answered;

void AnswerBox(const Seen& seen) {
    if (Answered.count(seen.Window))
        return;
    for (const auto& [caption, texts] : Answers) {
        if (seen.Title != caption)
            continue;
        size_t next = 0;
        for (HWND child = GetWindow(seen.Window, GW_CHILD); child != nullptr && next < texts.size();
             child = GetWindow(child, GW_HWNDNEXT))
            if (_stricmp(ClassOf(child).c_str(), "Edit") == 0)
                SetWindowTextA(child, texts[next++].c_str());
        if (HWND ok = ButtonNamed(seen.Window, {"OK"}))
            Click(seen.Window, ok);
        Answered.insert(seen.Window);
        std::printf("answered: \"%s\"\n", caption.c_str());
        std::fflush(stdout);
    }
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_closer program.exe [seconds]\n");
        return 2;
    }
    ProgramName = argv[1];
    int seconds = 60;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--answer" && i + 1 < argc) {
            const std::string rule = argv[++i];
            const size_t equals = rule.find('=');
            std::vector<std::string> texts;
            for (size_t at = equals + 1; equals != std::string::npos && at <= rule.size();) {
                size_t bar = rule.find('|', at);
                if (bar == std::string::npos)
                    bar = rule.size();
                texts.push_back(rule.substr(at, bar - at));
                at = bar + 1;
            }
            Answers.push_back({rule.substr(0, equals), texts});
        } else {
            seconds = std::atoi(argument.c_str());
        }
    }
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    bool mainSeen = false;
    bool closing = false;
    std::string lastState;
    DWORD stateSince = GetTickCount();
    while (GetTickCount() < deadline) {
        Sleep(100);
        const std::vector<Seen> windows = Windows();
        Report(windows);
        bool mainNow = false;
        std::string state;
        for (const Seen& seen : windows) {
            mainNow = mainNow || IsMain(seen);
            state += seen.Class + seen.Title + BoxText(seen.Window) + "\n";
            // The start-up picture waits for a key.
            if (seen.Class == "TAVIR64Full25.1")
                PostMessageA(seen.Window, WM_KEYDOWN, VK_SPACE, 0);
            if (seen.Class == "#32770" && !closing)
                AnswerBox(seen);
        }
        mainSeen = mainSeen || mainNow;
        if (mainSeen && !mainNow) {
            std::printf("closed\n");
            return 0;
        }
        if (state != lastState) {
            lastState = state;
            stateSince = GetTickCount();
            continue;
        }
        // Two seconds without a change: the start-up has settled, or a box
        // ended by the last round is not gone yet.
        if (!mainSeen || GetTickCount() - stateSince < 2000)
            continue;
        if (!closing) {
            std::printf("settled\n");
            std::fflush(stdout);
            closing = true;
        }
        stateSince = GetTickCount();
        bool boxes = false;
        for (const Seen& seen : windows)
            if (seen.Class == "#32770") {
                EndBox(seen.Window);
                boxes = true;
            }
        if (!boxes)
            for (const Seen& seen : windows)
                if (IsMain(seen))
                    PostMessageA(seen.Window, WM_CLOSE, 0, 0);
    }
    std::printf("timed out\n");
    return 1;
}
