// Compile messages and the compile listing: every fault the compiler finds
// is listed with its place in the script and the last characters read,
// counted by severity, and stops the run when it is of the severe kinds.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/preproc/Preprocessor.h"

namespace {
constexpr int CompileMessageBase = 300;
constexpr int TooManyErrorsMessage = 462;
constexpr int ProcedureAbortedMessage = 147;

// The listing file, open from the listing's start to its close. A script is
// listed a line at a time, and a write of its own for each line costs more
// than the line: the lines are gathered and written a block at a time.
EngineTextFile Listing;

// Warnings that a setting can switch off: nothing is listed or counted.
struct Suppressible {
    int message;
    const char* setting;
};
constexpr Suppressible SuppressibleWarnings[] = {
    {29, "WBJ"}, {39, "WBZ"}, {60, "WFS"}, {61, "WRT"}, {45, "WRV"}, {62, "WOF"},
};

int SeverityOf(char letter) {
    switch (letter) {
    case 'W':
        return SeverityWarning;
    case 'F':
        return SeverityFault;
    case 'A':
        return SeverityAbort;
    case 'P':
        return SeverityProgram;
    default:
        return SeverityNone;
    }
}

std::string Trimmed(const char* text, size_t length) {
    std::string s(text, strnlen(text, length));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void List(const std::string& line) {
    WriteListing(ListingWrite, line.c_str(), static_cast<int>(line.size()));
}

// The place of the message in the script, while the preprocessor still
// delivers lines.
void ListPlace(const COMRTI* c, int severity) {
    const VQPPVARS* pp = PPState();
    if (pp == nullptr || pp->endOfInput != 0)
        return;
    PPPOSITION source;
    std::memcpy(&source, c->currentSource, sizeof source);
    const bool warning = severity <= SeverityWarning;
    if (source.script < 1) {
        List(warning ? ">>  Warning in substituted text" : ">>  Error in substituted text");
        return;
    }
    const char* name = "";
    if (source.script <= pp->scriptCount)
        name = pp->scriptNames + pp->scripts[source.script].nameOffset;
    char line[400];
    std::snprintf(line, sizeof line, "%s %ld in %s",
                  warning ? ">>  Warning at line" : ">>  Error at line",
                  static_cast<long>(source.line), name);
    List(line);
}

CompileFaultHook FaultHook = nullptr;

// The script and line of the statement being compiled, for the fault hook:
// known as long as the preprocessor's state is, also after its last line.
void TellFault(const COMRTI* c, const std::string& message) {
    const VQPPVARS* pp = PPState();
    const char* name = "";
    long line = 0;
    if (pp != nullptr) {
        PPPOSITION source;
        std::memcpy(&source, c->currentSource, sizeof source);
        if (source.script >= 1 && source.script <= pp->scriptCount) {
            name = pp->scriptNames + pp->scripts[source.script].nameOffset;
            line = static_cast<long>(source.line);
        }
    }
    FaultHook(name, line, message.c_str());
}

void ListRecentCharacters(const COMRTI* c) {
    std::string recent;
    for (int i = 0; i < 50; ++i) {
        const char ch = c->recentChars[(c->recentIndex + i) % 50];
        if (ch != '\0')
            recent += ch;
    }
    List(">>  Last few chars parsed were {" + recent + "}");
}

// Lists the engine message line and stops the run for A and P.
int ListAndCount(COMRTI* c, int engineNumber, const std::string& line, int severity) {
    List(">>" + line);
    if (severity >= SeverityFault)
        NoteEngineMessage(EngineOwner(TheEngine()), static_cast<unsigned>(engineNumber));
    vqvars* vq = TheEngine();
    if (severity >= SeverityAbort) {
        // The run stops, and the headers written on the way out must not
        // show the compile as sound.
        if (severity > c->stageSeverity)
            c->stageSeverity = static_cast<short>(severity);
        if (severity > c->compileSeverity)
            c->compileSeverity = static_cast<short>(severity);
    }
    if (severity == SeverityProgram) {
        LogEngineMessage(TheGlobal, ProcedureAbortedMessage);
        vq->abortFlag = AbortByError;
        return severity;
    }
    if (severity == SeverityAbort) {
        vq->abortFlag = AbortByError;
        return severity;
    }
    if (severity == SeverityWarning)
        ++c->warningCount;
    if (severity == SeverityFault && ++c->errorCount > SettingValue("EMU")) {
        char tooMany[EngineLineWidth];
        LoadEngineMessage(TheGlobal, TooManyErrorsMessage, tooMany, EngineLineWidth);
        return ListAndCount(c, TooManyErrorsMessage, Trimmed(tooMany, EngineLineWidth),
                            SeverityProgram);
    }
    if (severity > c->stageSeverity)
        c->stageSeverity = static_cast<short>(severity);
    c->lastReportedLine = c->scriptLineCount;
    return severity;
}
} // namespace

int ReportCompileMessage(int n) {
    COMRTI* c = Comrti();
    vqvars* vq = TheEngine();
    if (c == nullptr || vq == nullptr || vq->abortFlag != AbortNone)
        return SeverityNone;
    const int engineNumber = CompileMessageBase + n;
    char line[EngineLineWidth];
    LoadEngineMessage(TheGlobal, static_cast<unsigned>(engineNumber), line, EngineLineWidth);
    const int severity = SeverityOf(line[0]);
    for (const Suppressible& s : SuppressibleWarnings)
        if (s.message == n && SettingValue(s.setting) == 0)
            return SeverityNone;
    if (c->run.noListing) {
        RunLogLine(vq, LogInformation, "");
        if (c->lastReportedLine != c->scriptLineCount) {
            const int end = c->position + 20 < c->statementLength ? c->position + 20
                                                                   : c->statementLength;
            RunLogLine(vq, LogDetail, std::string(c->statementBuffer, end > 0 ? end : 0).c_str());
        }
    }
    ListPlace(c, severity);
    ListRecentCharacters(c);
    if (FaultHook != nullptr && severity >= SeverityFault)
        TellFault(c, Trimmed(line, EngineLineWidth));
    return ListAndCount(c, engineNumber, Trimmed(line, EngineLineWidth), severity);
}

void SetCompileFaultHook(CompileFaultHook hook) {
    FaultHook = hook;
}

void WriteListing(int type, const char* text, int length) {
    COMRTI* c = Comrti();
    vqvars* vq = TheEngine();
    if (c == nullptr || vq == nullptr)
        return;
    switch (type) {
    case ListingOpen:
        if (c->run.noListing || c->run.listingPath[0] == '\0')
            return;
        Listing.Close(vq, c->run.listingPath);
        DeleteFileA(c->run.listingPath);
        if (Listing.Create(vq, c->run.listingPath, TextUtf8, FILE_SHARE_READ) != 0) {
            RunMessageText(EngineOwner(vq), MsgFileWriteFailed, c->run.listingPath,
                           MB_OK | MB_ICONWARNING);
            // Without its file the compile goes on as a run without a
            // listing, its messages in the run log.
            c->run.noListing = 1;
            return;
        }
        c->listingOpen = 1;
        return;
    case ListingClose:
        if (c->listingOpen)
            Listing.Close(vq, c->run.listingPath);
        c->listingOpen = 0;
        return;
    default:
        break;
    }
    std::string line(text, length >= 0 ? strnlen(text, static_cast<size_t>(length)) : std::strlen(text));
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    if (!c->listingOpen) {
        RunLogLine(vq, LogDetail, line.c_str());
        return;
    }
    const int sourceForm = vq->unicodeText != 0 ? TextUtf8 : TextAnsi;
    line += "\r\n";
    Listing.Write(vq, c->run.listingPath, sourceForm, TextUtf8, line.data(),
                  static_cast<int>(line.size()));
}
