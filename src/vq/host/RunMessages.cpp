// RunMessages: the run messages of the user catalogue and the engine
// messages, written into the run log and shown only in interactive runs.
#include "vq/host/RunMessages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/WindowSystem.h"

namespace {
// Runs whose mode is above 0 take a fixed answer instead of a box.
bool Batch() {
    // Without an engine state the run counts as interactive: nothing is logged, but boxes still
    // appear.
    const vqvars* vq = TheEngine();
    return vq != nullptr && vq->runMode > 0;
}

// "M", n in five digits, a blank and the catalogue text.
std::string UserMessageLine(unsigned n) {
    char text[992];
    int got = 0;
    // Numbers outside 1 to 9999 are not looked up, which keeps the resource number inside its
    // block; they get the not-found line.
    if (n >= 1 && n <= 9999)
        got = LoadResourceText(TheHandles.hStringInstance, UserMessageBase + n, text, sizeof text);
    char line[1010];
    // Message 98 starts with "M00098 ". The seven characters in front and a full text buffer fit
    // into line.
    if (got > 0)
        std::snprintf(line, sizeof line, "M%05u %s", n, text);
    else
        std::snprintf(line, sizeof line, "M%05u !!!Message not found!!!", n);
    return line;
}

// Questions are logged as detail lines; every other icon, or none, makes an error line.
int LineTypeFor(UINT flags) {
    return (flags & MB_ICONMASK) == MB_ICONQUESTION ? LogDetail : LogError;
}

void TrimRight(std::string& text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
}

std::string EngineLine(unsigned n, size_t keep) {
    char line[EngineLineWidth];
    LoadEngineMessage(TheGlobal, n, line, EngineLineWidth);
    // The loaded line has no terminator, so its length must come from keep, which may not exceed
    // EngineLineWidth.
    std::string text(line, keep);
    TrimRight(text);
    return text;
}
} // namespace

// The line is logged before the box opens, so it is in the log while the box waits. Batch and
// background runs get 0, which is no button's value, so callers must handle it as an answer.
int RunMessage(HWND owner, unsigned n, UINT flags) {
    RunLogLine(TheEngine(), LineTypeFor(flags), UserMessageLine(n).c_str());
    if (Batch())
        return 0;
    return ShowMessage(owner, n, flags);
}

int RunMessageSystemError(HWND owner, unsigned n, const char* name, UINT flags) {
    // Read before anything else, because the calls that follow may change the thread's last error.
    const DWORD error = GetLastError();
    vqvars* vq = TheEngine();
    if (vq != nullptr) {
        RunLogLine(vq, LogError, name != nullptr ? name : "");
        char reason[1001];
        // SystemErrorText takes its code from the last error, which logging the name may have
        // changed.
        SetLastError(error);
        SystemErrorText(reason, sizeof reason);
        RunLogLine(vq, LogError, reason);
        RunLogLine(vq, LogError, UserMessageLine(n).c_str());
    }
    if (Batch())
        return 0;
    // Put back once more after the log writes, so that the box starts from the original failure.
    SetLastError(error);
    return ShowMessageSystemError(owner, n, name, flags);
}

int RunMessageText(HWND owner, unsigned n, const char* inserted, UINT flags) {
    vqvars* vq = TheEngine();
    RunLogLine(vq, LogError, inserted != nullptr ? inserted : "");
    RunLogLine(vq, LineTypeFor(flags), UserMessageLine(n).c_str());
    if (Batch())
        return 0;
    return ShowMessageText(owner, n, inserted, flags | MB_SYSTEMMODAL);
}

// The line is the one the application core builds for its own boxes, from
// the program's string resources, so that it needs no engine state.
int LoadEngineMessage(GlobalRecord*, unsigned n, char* buffer, int width) {
    return BuildEngineMessageLine(n, buffer, width);
}

int LogEngineMessage(GlobalRecord*, unsigned n) {
    vqvars* vq = TheEngine();
    if (vq == nullptr)
        return 0;
    // Only the first 78 columns go to the log, and a line that is blank after trimming is not
    // logged at all.
    const std::string line = EngineLine(n, 78);
    if (line.empty())
        return 0;
    return RunLogLine(vq, LogError, line.c_str());
}

int LogEngineMessageText(GlobalRecord* global, unsigned n, const char* inserted, int length) {
    vqvars* vq = TheEngine();
    if (vq == nullptr)
        return 0;
    if (inserted != nullptr && length > 0) {
        // The inserted text need not be terminated: reading stops at length, at 270 characters or
        // at a null, whichever comes first.
        std::string text(inserted, strnlen(inserted, length > 270 ? 270 : length));
        TrimRight(text);
        if (!text.empty())
            RunLogLine(vq, LogError, text.c_str());
    }
    return LogEngineMessage(global, n);
}

int NoteEngineMessage(HWND owner, unsigned n) {
    // With ask 0 RunErrorBox logs the line and returns 0 in every run mode, so no box appears
    // here.
    return RunErrorBox(owner, 0, EngineLine(n, EngineLineWidth).c_str(), "");
}

int NoteEngineMessageText(HWND owner, unsigned n, const char* inserted, int length) {
    std::string text;
    if (inserted != nullptr && length > 0)
        text.assign(inserted, strnlen(inserted, length));
    return RunErrorBox(owner, 0, EngineLine(n, EngineLineWidth).c_str(), text.c_str());
}

// Each text that is not empty becomes its own error line in full; the limits further down apply to
// the box only.
int RunErrorBox(HWND owner, int ask, const char* first, const char* second) {
    vqvars* vq = TheEngine();
    const bool hasFirst = first != nullptr && first[0] != '\0';
    const bool hasSecond = second != nullptr && second[0] != '\0';
    if (hasFirst)
        RunLogLine(vq, LogError, first);
    if (hasSecond)
        RunLogLine(vq, LogError, second);
    if (Batch() || ask == 0)
        return 0;
    std::string text;
    // 1022 characters and the CR LF make 1024, the limit for the whole box, so a first text of
    // that length leaves no room for the second.
    if (hasFirst)
        text.assign(first, strnlen(first, 1022));
    if (hasSecond) {
        if (hasFirst)
            text += "\r\n";
        text.append(second, strnlen(second, 1024));
    }
    if (text.size() > 1024)
        text.resize(1024);
    const int brand = TheGlobal->BrandCode;
    const char* caption = brand == 73   ? "AmbrelVQ error"
                          : brand == 72 ? "DOVAL error"
                                        : "TAVIR VQ error";
    const int answer = HostMessageBox(owner, text.c_str(), caption, MB_OKCANCEL | MB_ICONWARNING);
    // PumpRunMessages returns this flag to the phases, which is how Cancel reaches a run in
    // progress.
    if (answer == IDCANCEL && vq != nullptr)
        vq->abortFlag = AbortByUser;
    return answer;
}
