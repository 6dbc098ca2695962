// PPRunOnly: the pre-process-only run.  The script is expanded as the
// compiler would receive it and written beside it as "<script> Output.txt",
// in the run's text form with its byte-order mark; nothing is compiled.
#include <cstdlib>
#include <string>

#include "core/TextHelpers.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/RunLog.h"
#include "vq/preproc/PPInternal.h"

namespace {
constexpr int OutputRoom = 50000;
constexpr int OutputFlush = 46990;

// The script path without its extension, then " Output.txt".
bool OutputName(const char* script, char* out, int room) {
    std::string name(script);
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("\\/");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.resize(dot);
    name += " Output.txt";
    if (static_cast<int>(name.size()) >= room)
        return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

struct Output {
    vqvars* vq;
    HANDLE file;
    const char* name;
    int sourceForm;
    char* buffer;
    int length = 0;

    bool Flush() {
        if (length == 0)
            return true;
        const int written =
            EngineWriteText(vq, file, name, sourceForm, vq->textForm, buffer, length);
        length = 0;
        return written == 0;
    }
    // Appends the line and CR LF; writes when INFO is on or the buffer is
    // nearly full.
    bool Line(const char* line) {
        const int n = lstrlenA(line);
        if (n == 0)
            return true;
        if (length + n + 2 > OutputRoom && !Flush())
            return false;
        std::memcpy(buffer + length, line, n);
        length += n;
        buffer[length++] = '\r';
        buffer[length++] = '\n';
        if (vq->ppInfo > 0 || length > OutputFlush)
            return Flush();
        return true;
    }
};

// PPONLY(STRIP): is this the line that ends the control section?
bool EndsControl(const char* line) {
    char squeezed[PPLineRoom];
    lstrcpynA(squeezed, line, sizeof squeezed);
    SqueezeBlanks(squeezed);
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, squeezed,
                          lstrlenA(squeezed) < 13 ? -1 : 13, "FINISHCONTROL", -1) == CSTR_EQUAL;
}

// Steps 3 to 7 of the run, with the output file open; true when they
// completed.
bool Expand(vqvars* vq, Output& output) {
    ShowRunStatus(vq, 2, "Allocate");
    if (vq->ppState == nullptr && PPAllocateState() != 0)
        return false;
    ShowRunStatus(vq, 2, "Script");
    if (PPInclude(1, vq->scriptPathAtStart) != 0)
        return false;
    char* line = static_cast<char*>(std::malloc(PPLineRoom));
    if (line == nullptr) {
        PPRaiseError(VqUnableAllocateResourceCloseAll, "VQPPVARS");
        return false;
    }
    bool ok = true;
    if (vq->ppOnly == 2) {
        ShowRunStatus(vq, 2, "Control");
        // The lines read while looking for the end of the control section
        // are kept: their directives have run once and must not run again.
        std::string held;
        bool found = false;
        for (;;) {
            const int status = PPNextLine(nullptr, line);
            const bool last = status != 0;
            if (last && (vq->abortFlag != 0 || line[0] == '\0'))
                break;
            if (EndsControl(line)) {
                found = true;
                break;
            }
            held += line;
            held += '\n';
            if (last)
                break;
        }
        if (!found) {
            size_t from = 0;
            while (ok && from < held.size()) {
                const size_t end = held.find('\n', from);
                ok = output.Line(held.substr(from, end - from).c_str());
                from = end + 1;
            }
        }
    }
    if (ok) {
        ShowRunStatus(vq, 2, "Progress");
        for (;;) {
            const int status = PPNextLine(nullptr, line);
            if (status != 0) {
                if (vq->abortFlag == 0)
                    ok = output.Line(line);
                break;
            }
            if (!output.Line(line)) {
                ok = false;
                break;
            }
        }
    }
    std::free(line);
    return output.Flush() && ok;
}
} // namespace

int PPRunOnly() {
    vqvars* vq = TheEngine();
    if (vq == nullptr)
        return -1;
    RunLogLine(vq, LogStamp, "Pre-process only startup");
    ShowRunStatus(vq, 2, "Create");
    bool completed = false;
    char name[PathBufferSize + 12];
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!OutputName(vq->scriptPathAtStart, name, sizeof name)) {
        PPRaiseError(VqRunHasExceededFollowingLimit, "nLenText");
    } else {
        DeleteFileA(name);
        if (EngineCreateFile(vq, name, vq->textForm, 0, &file) == 0) {
            char* buffer = static_cast<char*>(std::malloc(OutputRoom));
            if (buffer == nullptr) {
                PPRaiseError(VqUnableAllocateResourceCloseAll, "VQPPVARS");
            } else {
                Output output{vq, file, name, vq->unicodeText == 1 ? TextUtf8 : TextAnsi, buffer};
                completed = Expand(vq, output);
                std::free(buffer);
            }
        }
    }
    ShowRunStatus(vq, 2, "Deallocate");
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    PPCloseDown();
    ShowRunStatus(vq, 1, "");
    ShowRunStatus(vq, 2, "");
    RunLogLine(vq, LogStamp,
               completed ? "Pre-process finished" : "Pre-process not completed successfully");
    return completed && vq->abortFlag == 0 ? 0 : 1;
}
