// PPDiagnostics: the one way a preprocessor failure ends (a numbered VQ
// error box, the report in the run log, the abort flag), and the report
// itself: the last characters read, where the reader stands and how it got
// there, the open loops and every name with what it holds.
#include <cstdio>
#include <string>

#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/preproc/PPInternal.h"

namespace {
// Script numbers count from 1, so 0 or a number past scriptCount gives an empty name and the
// report line still prints. The result points into pp->scriptNames and is not a copy.
const char* ScriptName(const VQPPVARS* pp, int script) {
    if (script < 1 || script > pp->scriptCount)
        return "";
    return pp->scriptNames + pp->scripts[script].nameOffset;
}

// One reading position in a report line.
void LogPosition(vqvars* vq, const VQPPVARS* pp, int type, const char* inScript, const char* inText,
                 const PPPOSITION& pos) {
    char line[600];
    // A script position is shown as a column, next - lineStart. PPStep moves next past the
    // character it reads, so with lineStart 40 and the character at offset 40 just read, next is
    // 41 and the column is 1. Substituted text has no script, so its plain offset is given
    // instead.
    if (pos.script > 0)
        std::snprintf(line, sizeof line, "%s %ld, position %ld in %s", inScript,
                      static_cast<long>(pos.line), static_cast<long>(pos.next - pos.lineStart),
                      ScriptName(pp, pos.script));
    else
        std::snprintf(line, sizeof line, "%s %ld", inText, static_cast<long>(pos.next));
    RunLogLine(vq, type, line);
}

// The text is compared by address, so equal bytes in another buffer count as a different position.
// The report uses this to avoid printing one command start twice.
bool SamePosition(const PPPOSITION& a, const PPPOSITION& b) {
    return a.text == b.text && a.line == b.line && a.lineStart == b.lineStart && a.next == b.next &&
           a.last == b.last && a.script == b.script && a.ppOn == b.ppOn &&
           a.keepBlanks == b.keepBlanks && a.current == b.current;
}

// Kinds with wording of their own return from the switch. Any other kind, and a data set whose
// state is not positive, falls through to the value tests at the end.
std::string NameLine(const VQPPVARS* pp, const PPNAME& entry) {
    std::string line = " ";
    line += entry.name;
    char number[24];
    switch (entry.kind) {
    case PPKindDbFile:
        line += entry.state > 0 ? " is an open file handle (DBOPEN)"
                                : " is a closed file handle (DBOPEN)";
        return line;
    case PPKindDbTable:
        line += entry.state > 0 ? " is a table loop in progress (DBLOOP)"
                                : " is a table loop not in use (DBLOOP)";
        return line;
    case PPKindSubroutine:
        Int64ToDecimal(entry.count, number);
        line += " is a subroutine name with ";
        line += number;
        line += " parameters";
        return line;
    case PPKindParameter:
        line += " is a subroutine parameter";
        // Here value is an index into names counted from 0, while link below counts from 1 so that
        // 0 can mean no link: link 3 stands for names[2]. PPResolveFound reads link the same way.
        if (entry.state == 1 && entry.value >= 0 && entry.value < pp->nameCount) {
            line += " for ";
            line += pp->names[entry.value].name;
        }
        if (entry.link > 0 && entry.link <= pp->nameCount) {
            line += " currently set to ";
            line += pp->names[entry.link - 1].name;
        }
        return line;
    case PPKindDataSet:
        if (entry.state > 0) {
            Int64ToDecimal(entry.count, number);
            line += " is a data set with ";
            line += number;
            line += " items";
            return line;
        }
        break;
    default:
        break;
    }
    if (entry.state > 0) {
        Int64ToDecimal(entry.value, number);
        line += " = ";
        line += number;
        // The text is added only when it differs from the number's own decimal form: value 7 with
        // text "007" prints = 7 "007", but with text "7" just = 7.
        if (std::strcmp(entry.text, number) != 0) {
            line += " \"";
            line += entry.text;
            line += "\"";
        }
    } else if (entry.textLength > 1) {
        line += " = \"";
        line += entry.text;
        line += "\"";
    } else if (entry.textLength == 1) {
        // A textLength of 1 is an empty text and 0 is no value at all, so the tests above and here
        // must keep these two apart.
        line += " is empty";
    } else {
        line += " is NULL";
    }
    return line;
}
} // namespace

// Only the first error of a run gets a box and a report; once abortFlag is set, later calls return
// at once. The flag is set last, after the report has been written.
void PPRaiseError(unsigned n, const char* text) {
    vqvars* vq = TheEngine();
    if (vq == nullptr || vq->abortFlag != 0)
        return;
    EngineErrorBox(vq, n, text);
    PPReportDiagnostics(0, 0);
    vq->abortFlag = AbortByError;
}

void PPError(unsigned n) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    char text[3] = {vq->ppReadPosition.current, 0, 0};
    // In escape state 1 the message needs two characters, so the reader really moves on by one
    // step and the report that follows shows the position after it. If that step does not return
    // 0, the message text is left empty.
    if (pp != nullptr && pp->escapeState == 1 && vq->abortFlag == 0) {
        if (PPStep(0) == 0)
            text[1] = vq->ppReadPosition.current;
        else
            text[0] = '\0';
    }
    PPRaiseError(n, text);
}

// A dump above 0 changes the wording and adds the request number. Neither form sets abortFlag, so
// a dump can be taken in the middle of a run.
void PPReportDiagnostics(int dump, long dumpNumber) {
    vqvars* vq = TheEngine();
    const VQPPVARS* pp = PPState();
    if (vq == nullptr || pp == nullptr)
        return;
    // The ring unrolled into reading order; its last 100 (or 300) characters.
    char ring[301];
    int n = 0;
    // recentIndex is the slot to be written next, so the oldest character stands there: with 5,
    // the order is 5 to 299, then 0 to 4. PPRecordRecent wraps only on its next write, so the
    // index can be 300; this loop is then empty and the second takes the whole ring. Zero slots
    // are skipped, which keeps a barely filled ring short.
    for (int i = pp->recentIndex; i < 300; ++i)
        if (pp->recentChars[i] != '\0')
            ring[n++] = pp->recentChars[i];
    for (int i = 0; i < pp->recentIndex && i < 300; ++i)
        if (pp->recentChars[i] != '\0')
            ring[n++] = pp->recentChars[i];
    ring[n] = '\0';
    const int keep = vq->ppInfo > 0 ? 300 : 100;
    // With 250 characters held and keep 100, the text starts at ring + 150.
    const char* shown = n > keep ? ring + (n - keep) : ring;
    std::string line = "The last few characters parsed by PP were {";
    line += shown;
    line += "}";
    RunLogLine(vq, LogError, line.c_str());
    char text[600];
    if (pp->skipActive > 0) {
        if (pp->sleActive > 0) {
            RunLogLine(vq, LogError, "SLE in progress");
        } else {
            std::snprintf(text, sizeof text, "Skip in progress searching for position [*%ld]",
                          static_cast<long>(pp->skipLabel));
            RunLogLine(vq, LogError, text);
        }
    }
    if (!pp->endOfInput) {
        LogPosition(vq, pp, LogError,
                    dump > 0 ? " Dump occurred at line" : "Error occurred at line",
                    dump > 0 ? " Dump occurred in substituted text at position"
                             : "Error occurred in substituted text at position",
                    vq->ppReadPosition);
        // Saved positions run from 1 to insertLevel and are listed from the innermost caller
        // outwards.
        for (int level = pp->insertLevel; level >= 1; --level)
            LogPosition(vq, pp, LogError, "      Called from line",
                        "      Called from substituted text at position", pp->insertStack[level]);
    }
    if (dump > 0)
        RunLogNumber(vq, LogDetail, "PP values are as follows for dump request", dumpNumber);
    else
        RunLogLine(vq, LogDetail, "PP values are as follows");
    const PPPOSITION& outer = pp->outerCommandStart;
    if (outer.script > 0) {
        std::snprintf(text, sizeof text, " Entered PP code at line %ld, position %ld in %s",
                      static_cast<long>(outer.line),
                      static_cast<long>(outer.next - outer.lineStart),
                      ScriptName(pp, outer.script));
        RunLogLine(vq, LogDetail, text);
    }
    const PPPOSITION& inner = pp->commandStart;
    // The inner command is named only when it differs from the outer one, and only when it began
    // in a script.
    if (!SamePosition(inner, outer) && inner.script > 0) {
        std::snprintf(text, sizeof text, " Entered command at line %ld, position %ld in %s",
                      static_cast<long>(inner.line),
                      static_cast<long>(inner.next - inner.lineStart),
                      ScriptName(pp, inner.script));
        RunLogLine(vq, LogDetail, text);
    }
    // loopLevel is the index of the innermost loop, not a count, so it must be below 0 for no loop
    // to be listed. Loops print from the outermost inwards.
    for (int level = 0; level <= pp->loopLevel; ++level) {
        const PPLOOP& loop = pp->loopStack[level];
        line = loop.kind == PPLoopDb ? " *DBLOOP " : loop.kind == PPLoopFor ? " *FOR " : " *DO ";
        if (loop.name >= 0 && loop.name < pp->nameCount)
            line += pp->names[loop.name].name;
        char number[24];
        Int64ToDecimal(loop.round, number);
        line += ", current time round is ";
        line += number;
        if (loop.start.script > 0)
            std::snprintf(text, sizeof text, ", started at line %ld, position %ld in %s",
                          static_cast<long>(loop.start.line),
                          static_cast<long>(loop.start.next - loop.start.lineStart),
                          ScriptName(pp, loop.start.script));
        else
            std::snprintf(text, sizeof text, ", started in substituted text at position %ld",
                          static_cast<long>(loop.start.next));
        line += text;
        RunLogLine(vq, LogDetail, line.c_str());
    }
    for (int i = 0; i < pp->nameCount; ++i)
        RunLogLine(vq, LogDetail, NameLine(pp, pp->names[i]).c_str());
}

namespace {
// Box 314 with the label, always; with the first error of the run also the
// driver's own message (box 326) and the report.  True when this call
// raised the run's first error.
bool OdbcReport(int handleType, void* handle, const char* label) {
    vqvars* vq = TheEngine();
    EngineErrorBox(vq, VqPpErrorUsingOdbc, label);
    char message[1025] = "";
    // The wide form is always asked for (the narrow entries of the driver
    // manager are not dependable) and the text is given in the run's
    // engine text.
    SQLWCHAR wide[1025] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN got =
        SQLGetDiagFieldW(static_cast<SQLSMALLINT>(handleType), static_cast<SQLHANDLE>(handle), 1,
                         SQL_DIAG_MESSAGE_TEXT, wide, sizeof wide - sizeof(SQLWCHAR), &length);
    if (SQL_SUCCEEDED(got))
        WideCharToMultiByte(vq->unicodeText != 0 ? CP_UTF8 : CP_ACP, 0,
                            reinterpret_cast<const wchar_t*>(wide), -1, message,
                            sizeof message, nullptr, nullptr);
    // A long message can outgrow the buffer when converted, since one wide character may take
    // three bytes in UTF-8, and the conversion then leaves no terminator of its own.
    message[1024] = '\0';
    if (vq->abortFlag != 0)
        return false;
    EngineErrorBox(vq, VqOdbcErrorMessage, message);
    PPReportDiagnostics(0, 0);
    return true;
}
} // namespace

void PPOdbcError(int handleType, void* handle, const char* label) {
    if (OdbcReport(handleType, handle, label))
        TheEngine()->abortFlag = AbortByError;
}

// The result is ignored and abortFlag stays as it was, so the run goes on and a later ODBC failure
// is again reported in full.
void PPOdbcInfo(int handleType, void* handle, const char* label) {
    OdbcReport(handleType, handle, label);
}
