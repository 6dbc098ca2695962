// PPSubroutines: *SBDEF remembers a span of the script as a subroutine
// body, and *SBCALL reads that span again as an insert level, each
// parameter standing for the argument name of the call.
#include "vq/preproc/PPInternal.h"

namespace {
// Reads "=name,name,...]" (or a bare "]") with the kind asked for, handing
// each name and its position in the list to the step; the number of names,
// or -1 after an error.  At most 100 names.
template <typename Step> int ReadNameList(int kind, Step step) {
    if (PPIsPlain(']'))
        return 0;
    if (!PPIsPlain('='))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    for (int count = 0;;) {
        const int name = PPFindOrAddName(kind);
        if (name < 0)
            return -1;
        if (count == PPMaxParameters)
            return PPFail(VqTooManyParametersSubroutine);
        if (step(name, count) != 0)
            return -1;
        ++count;
        if (PPIsPlain(']'))
            return count;
        if (!PPIsPlain(','))
            return PPUnexpected();
        if (PPAdvance() != 0)
            return -1;
    }
}

// Claims a parameter of a definition for its subroutine.
int Claim(int subroutine, int parameter) {
    const PPNAME* entry = PPNameEntry(parameter);
    if (entry->state == 0) {
        PPSetNameValue(parameter, 1, subroutine);
        return 0;
    }
    if (entry->state != 1)
        return PPFail(VqPpIndexCannotUsedIf, entry->name);
    if (entry->value != subroutine)
        return PPFail(VqPpIndexCannotUsedDifferent);
    return 0;
}
} // namespace

int PPDefineSubroutine() {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    PPPOSITION& pos = vq->ppReadPosition;
    const int insertLevel = pp->insertLevel;
    const int loopLevel = pp->loopLevel;
    const int pushLevel = pp->pushLevel;
    const int subroutine = PPFindOrAddName(PPKindSubroutine);
    if (subroutine < 0)
        return -1;
    // A definition made in substituted text keeps that text alive.
    if (pos.script < 0)
        PPKeepCurrentText();
    PPNameEntry(subroutine)->body = pos;
    PPNameEntry(subroutine)->body.last = pos.next - 1;
    const int count = ReadNameList(
        PPKindParameter, [&](int parameter, int) { return Claim(subroutine, parameter); });
    if (count < 0)
        return -1;
    PPNameEntry(subroutine)->count = count;
    PPNameEntry(subroutine)->state = 0;
    // The body is scanned raw up to the [*SBEND] of the same name.
    for (;;) {
        if (PPAdvance() != 0)
            return -1;
        for (;;) {
            if (pp->insertLevel != insertLevel || pp->loopLevel != loopLevel ||
                pp->pushLevel != pushLevel || pp->endOfInput)
                return PPFail(VqSbendNotFoundSbdef);
            if (!(pos.current == '[' && pp->escapeState == 0))
                break;
            bool all = true;
            for (const char* p = "[*SBE"; all && p[1] != '\0'; ++p) {
                if (PPAdvance() != 0)
                    return -1;
                if (pp->insertLevel != insertLevel)
                    return PPFail(VqSbendNotFoundSbdef);
                if (PPFold(static_cast<unsigned char>(pos.current)) !=
                    static_cast<unsigned char>(p[1]))
                    all = false;
            }
            if (!all)
                continue; // the scan goes on from the differing character
            if (PPAdvance() != 0 || PPMatchWord("ND") != 0)
                return -1;
            const int name = PPFindOrAddName(PPKindSubroutine);
            if (name < 0)
                return -1;
            if (name != subroutine)
                return PPFail(VqSbendNotFoundSbdef);
            PPNameEntry(subroutine)->body.last = pos.next - 1;
            PPSetNameValue(subroutine, 1, 1);
            return 0;
        }
    }
}

int PPCallSubroutine() {
    VQPPVARS* pp = PPState();
    const int subroutine = PPFindOrAddName(PPKindSubroutine);
    if (subroutine < 0)
        return -1;
    if (PPNameEntry(subroutine)->state == 0)
        return PPFail(VqPpIndexCannotUsedIf, "The subroutine name");
    int arguments[PPMaxParameters];
    const int count = ReadNameList(PPKindAny, [&](int argument, int m) {
        arguments[m] = argument;
        return 0;
    });
    if (count < 0)
        return -1;
    if (count != PPNameEntry(subroutine)->count)
        return PPFail(VqNumberSbcallParametersDoesNot, "parameters in call");
    if (pp->insertLevel >= VQPPMAXINSLEVEL)
        return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXINSLEVEL");
    if (!PPIsPlain(']'))
        return PPUnexpected();
    return PPEnterSubroutine(subroutine, arguments, count);
}

int PPEnterSubroutine(int subroutine, const int* arguments, int count) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    PPPOSITION& pos = vq->ppReadPosition;
    // Reading resumes just after the call's closing bracket when the body
    // has been read.
    ++pp->insertLevel;
    pp->insertStack[pp->insertLevel] = pos;
    pp->insertStack[pp->insertLevel].current = '\0';
    pp->insertOwned[pp->insertLevel] = nullptr;
    PPMarkLevelChange(1);
    pos = PPNameEntry(subroutine)->body;
    // The definition's own list links each parameter to its argument.
    const int m = ReadNameList(PPKindParameter, [&](int parameter, int position) {
        PPNAME* entry = PPNameEntry(parameter);
        if (entry->state == 0 || entry->value != subroutine)
            return PPFail(VqPpIndexCannotUsedDifferent);
        if (position < count)
            entry->link = arguments[position] + 1;
        return 0;
    });
    if (m < 0)
        return -1;
    if (m != count)
        return PPFail(VqNumberSbcallParametersDoesNot, "parameters set");
    return 0;
}
