// VqErrorBoxes: the VQ errors and questions (string resources 50000 + n)
// in the engine's own boxes, captioned with the brand and version.
#include <cstdio>
#include <cstring>
#include <string>

#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/WindowSystem.h"

namespace {
// The box functions here share one pattern: build the caption, load the numbered VQ text from the
// program's resources, write the parts to the run log as error lines, and only then let the run
// mode decide whether a box opens. The log therefore holds the message whether or not anyone sees
// it. A null engine state is accepted: nothing is logged, the caption takes a fixed brand, and the
// box is shown. EngineSystemErrorBox must be called while the thread's last error still belongs to
// the failure.
HINSTANCE ModuleOf(const vqvars* vq) {
    return vq != nullptr ? vq->programInstance : nullptr;
}

// The VQ text, then CR LF and the text when one is given; at most 2,000
// characters in all.
std::string BoxMessage(const char* vqText, const char* text) {
    std::string message(vqText);
    if (text != nullptr && text[0] != '\0') {
        message += "\r\n";
        message += text;
    }
    // The cut falls on the end of the joined message: a VQ text of 1,023 characters and the CR LF
    // leave 975 for the added text.
    if (message.size() > 2000)
        message.resize(2000);
    return message;
}
} // namespace

void EngineCaption(const vqvars* vq, const char* word, unsigned n, char* caption, int size) {
    const char* brand = vq != nullptr ? vq->brandName : "TAVIR VQ 64";
    const char* version = vq != nullptr ? vq->version : TheGlobal->ShortVersion;
    // Number 7 ends the caption as 0007, while 0 means no number and leaves it out.
    if (n > 0)
        std::snprintf(caption, size, "%s %s %s %04u", brand, version, word, n);
    else
        std::snprintf(caption, size, "%s %s %s", brand, version, word);
}

// Returns the length of what is in the buffer, which for a missing number is the replacement text,
// so a positive result does not prove that the number exists.
int LoadVQErrorText(HINSTANCE module, unsigned n, char* buffer, int size) {
    if (size <= 0)
        return 0;
    if (n >= 1 && n <= 9999) {
        const int got = LoadResourceText(module, VqErrorBase + n, buffer, size);
        if (got > 0)
            return got;
    }
    // The replacement text takes 36 bytes with a ten-digit number and its terminator, so 40 are
    // enough. Smaller buffers get a single "!", or an empty text when only the terminator fits.
    if (size < 40) {
        std::strcpy(buffer, size >= 2 ? "!" : "");
    } else {
        std::snprintf(buffer, size, "!!! string %04u not found !!!", n);
    }
    return static_cast<int>(std::strlen(buffer));
}

// Describes the thread's last error and sets that code again before returning, so a caller can
// still read it afterwards. The return value is 0 in every case and tells nothing.
int SystemErrorText(char* buffer, int size) {
    if (size <= 0)
        return 0;
    const DWORD error = GetLastError();
    std::string text = SystemErrorText(error);
    // The system's text ends in a line break, which a log line does not want.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // One byte is kept for the terminator: a buffer of 501 takes at most 500 characters of a
    // longer text.
    const size_t length = text.size() < static_cast<size_t>(size) ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    SetLastError(error);
    return 0;
}

int EngineErrorBox(vqvars* vq, unsigned n, const char* text) {
    char caption[128];
    EngineCaption(vq, "Error number", n, caption, sizeof caption);
    char vqText[1024];
    LoadVQErrorText(ModuleOf(vq), n, vqText, sizeof vqText);
    RunLogLine(vq, LogError, caption);
    RunLogLine(vq, LogError, vqText);
    if (text != nullptr && text[0] != '\0')
        RunLogLine(vq, LogError, text);
    // Background runs are included here, unlike in EngineQuestionBox. The fixed answer 1 equals
    // IDOK, the only answer the box offers.
    if (vq != nullptr && vq->runMode > 0)
        return 1;
    return HostMessageBox(EngineOwner(vq), BoxMessage(vqText, text).c_str(), caption,
                          MB_OK | MB_ICONWARNING);
}

int EngineQuestionBox(vqvars* vq, unsigned n, const char* text) {
    char caption[128];
    EngineCaption(vq, "Question number", n, caption, sizeof caption);
    char vqText[1024];
    LoadVQErrorText(ModuleOf(vq), n, vqText, sizeof vqText);
    RunLogLine(vq, LogError, caption);
    RunLogLine(vq, LogError, vqText);
    // Batch runs answer No; a background run still asks, through the
    // funnel, whose host may answer it.
    if (vq != nullptr && vq->runMode > 0 && vq->runMode != RunModeBackground)
        return IDNO;
    return HostMessageBox(EngineOwner(vq), BoxMessage(vqText, text).c_str(), caption,
                          MB_YESNO | MB_ICONQUESTION);
}

int EngineSystemErrorBox(vqvars* vq, unsigned n, const char* text) {
    char reason[501];
    // Comes first because logging or loading a text could replace the last error it reads.
    SystemErrorText(reason, sizeof reason);
    RunLogLine(vq, LogError, reason);
    std::string message(reason);
    // Number 0 stands for a bare system error, which has no VQ text to load.
    if (n > 0) {
        char vqText[1024];
        LoadVQErrorText(ModuleOf(vq), n, vqText, sizeof vqText);
        RunLogLine(vq, LogError, vqText);
        message += "\r\n";
        message += vqText;
    }
    if (text != nullptr && text[0] != '\0') {
        RunLogLine(vq, LogError, text);
        message += "\r\n";
        // The box shows at most 260 characters of the text, while the log line above is given all
        // of it.
        message.append(text, strnlen(text, 260));
    }
    char caption[128];
    EngineCaption(vq, "System error number", n, caption, sizeof caption);
    // The caption closes the group of log lines here, whereas the other two boxes log it first.
    RunLogLine(vq, LogError, caption);
    if (vq == nullptr || vq->runMode <= 0)
        HostMessageBox(EngineOwner(vq), message.c_str(), caption, MB_OK | MB_ICONWARNING);
    return 0;
}

// The buffer must hold brand, version, up to 260 characters of text, the number, the blanks
// between them and the terminator, as no size is passed.
int EngineLogCaption(vqvars* vq, unsigned n, const char* text, char* buffer) {
    const char* brand = vq != nullptr ? vq->brandName : "TAVIR VQ 64";
    const char* version = vq != nullptr ? vq->version : TheGlobal->ShortVersion;
    int length = std::sprintf(buffer, "%s %s", brand, version);
    if (text != nullptr && text[0] != '\0')
        length += std::sprintf(buffer + length, " %.260s", text);
    if (n > 0)
        std::sprintf(buffer + length, " %04u", n);
    RunLogLine(vq, LogError, buffer);
    return 0;
}

// Keeps at most one tag in braces at the end of the title. With tag B, "Run  {A}" becomes "Run
// {B}" behind the brand; with a null tag it becomes "Run".
int AppendTitleBrand(vqvars* vq, HWND window, const char* tag) {
    if (vq == nullptr)
        return 0;
    char title[398] = "";
    GetWindowTextA(window, title, sizeof title);
    std::string text(title);
    const std::string brand = vq->brandName;
    // The brand goes in front only when the title does not start with it, so repeated calls do not
    // stack it.
    if (text.compare(0, brand.size(), brand) != 0)
        text.insert(0, brand + " - ");
    // Searched after the brand is inserted, since that moves every position in the text.
    const size_t brace = text.find('{');
    if (tag != nullptr) {
        // An old tag is cut from its brace on and its two blanks stay for the new one; a title
        // without a tag gets the blanks first.
        if (brace != std::string::npos)
            text.erase(brace);
        else
            text.append("  ");
        text.push_back('{');
        text.append(tag, strnlen(tag, 100));
        text.push_back('}');
    } else if (brace != std::string::npos) {
        // Takes the two blanks in front of the brace away with the tag.
        text.erase(brace >= 2 ? brace - 2 : brace);
    } else {
        // With no tag to set or remove the window is left untouched, so a brand added to the text
        // above is not shown either.
        return 0;
    }
    SetWindowTextA(window, text.c_str());
    return 0;
}
