// PPCommand: the frame of a bracketed command, the recognition of the
// directive keywords letter by letter, and the directives that act on the
// state directly (*DSEP=, *HOLD, *INCLUDE, *LINES, the switches, *PUSH,
// *POP, *SBEND, *SET).
#include <cstdlib>

#include "core/TextHelpers.h"
#include "vq/host/EngineFiles.h"
#include "vq/preproc/PPInternal.h"

namespace {
// Null until PPSetCompilerDirectory is called; SetFunction then reports an error for ITEMS, ROWS
// and COLS.
const PPCompilerDirectory* Directory = nullptr;

// The directive went on to another place (a loop round, an include):
// the closing bracket is not looked for.
constexpr int Jumped = 1;

// The loop-index rule written out for assignments (mode 0).
int CheckAssign(int name) {
    return PPCheckLoopIndex(name, 0);
}

int DirectiveDsep() {
    // Directive has consumed the "D" but only looked at the "S", so the match starts with that
    // letter.
    if (PPMatchWord("SEP=") != 0)
        return -1;
    PPState()->dataSetSeparator = PPCur();
    return PPAdvance();
}

int DirectiveHold() {
    --PPState()->lineBreaks;
    return 0;
}

// *IN, *INSERT, *INCLUDE: the include starts at once in the middle of the line.
int DirectiveInclude() {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    char name[261];
    if (PPReadText(name, 261, nullptr) != 0)
        return -1;
    char file[270];
    lstrcpynA(file, name, 261);
    const char* dot = std::strrchr(file, '.');
    const char* slash = std::strrchr(file, '\\');
    // A dot counts as an extension only behind the last backslash: "a.b\file" becomes
    // "a.b\file.stp", while "file.txt" stays as it is.
    if (dot == nullptr || (slash != nullptr && dot < slash)) {
        // Keeps the name with its four added characters within 260, and so inside the buffer.
        if (lstrlenA(file) + 4 > 260)
            return PPFail(VqRunHasExceededFollowingLimit, "nLenText");
        lstrcatA(file, ".stp");
    }
    const int result = PPInclude(1, file);
    // With -2 the directive ends like an ordinary one, and PPCommand still looks for its closing
    // bracket.
    if (result == -2)
        return 0;
    if (result != 0)
        return -1;
    // Once the include has begun, the top of the insert stack holds the place it interrupted. The
    // bracket is therefore tested there, not at the current reading position, which is already in
    // the new text.
    PPPOSITION& saved = pp->insertStack[pp->insertLevel];
    if (saved.current != ']')
        return PPFail(VqExpectedPpEndCommandNot);
    // Reading resumes just after the closing bracket when the text ends.
    saved.current = '\0';
    (void)vq;
    return Jumped;
}

int DirectiveLines() {
    vqvars* vq = TheEngine();
    const int name = PPFindOrAddName(PPKindPlain);
    if (name < 0 || CheckAssign(name) != 0)
        return -1;
    if (!PPIsPlain('='))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    char file[261];
    if (PPReadText(file, 260, nullptr) != 0)
        return -1;
    char path[PathBufferSize + 8];
    // A leading slash of either kind or a colon as second character marks a full path. Anything
    // else is taken from the script folder.
    const bool full = file[0] == '\\' || file[0] == '/' || (file[0] != '\0' && file[1] == ':');
    if (full) {
        lstrcpynA(path, file, sizeof path);
    } else {
        if (lstrlenA(vq->scriptFolder) + 1 + lstrlenA(file) > 260)
            return PPFail(VqRunHasExceededFollowingLimit, "nLenText");
        lstrcpyA(path, vq->scriptFolder);
        const int length = lstrlenA(path);
        if (length > 0 && path[length - 1] != '\\')
            lstrcatA(path, "\\");
        lstrcatA(path, file);
    }
    if (!FileExists(path)) {
        // A missing file is no error: the name is left without a value (state 0), which differs
        // from a file of 0 lines, stored with state 1.
        PPSetNameValue(name, 0, 0);
        return 0;
    }
    const int script = PPAddScript(1, path);
    if (script < 0) {
        // A load that failed without aborting the run is treated like a missing file.
        if (PPAborted())
            return -1;
        PPSetNameValue(name, 0, 0);
        return 0;
    }
    const PPSCRIPT& entry = PPState()->scripts[script];
    int lines = 0;
    // Line feeds are counted, so stored text "a", line feed, "b" gives 1.
    for (int i = 0; i < entry.length; ++i)
        lines += entry.text[i] == '\n';
    PPSetNameValue(name, 1, lines);
    return 0;
}

// *NOPP... and *PP...: the switch word after "PP".
int DirectiveSwitch(bool set) {
    vqvars* vq = TheEngine();
    // The words are INDB, INCSV and INFO. After the shared "IN" one letter tells the first two
    // apart, and whatever is left must be "FO".
    if (PPMatchWord("IN") != 0)
        return -1;
    if (PPTake('D')) {
        if (PPMatchWord("B") != 0)
            return -1;
        vq->noPpDatabase = set ? 1 : 0;
        return 0;
    }
    if (PPTake('C')) {
        if (PPMatchWord("SV") != 0)
            return -1;
        vq->noPpCsv = set ? 1 : 0;
        return 0;
    }
    if (PPMatchWord("FO") != 0)
        return -1;
    // This flag has the opposite sense to the two above: *NOPPINFO stores 0 here, while *NOPPINDB
    // stores 1 in its own.
    vq->ppInfo = set ? 0 : 1;
    return 0;
}

// A save block has two halves of `count` integers: marks, then values. A mark is 1 for a name with
// a value, -1 for one without, and 0 for one not saved. With count 3, name 1 has its mark at 1 and
// its value at 4.
void SaveName(int* save, int count, int index) {
    const PPNAME* entry = PPNameEntry(index);
    // A name first met in the *PUSH list itself gets an index beyond the count taken earlier. It
    // has no slot and is passed over.
    if (entry == nullptr || index >= count)
        return;
    save[index] = entry->state == 1 ? 1 : -1;
    save[count + index] = entry->state == 1 ? entry->value : 0;
}

// Saves all names, or those listed, on a new level of the push stack. An empty stack has pushLevel
// -1. The marks also tell PPLoopIndexAllowed which loop indexes may be reused, so both must keep
// the same layout.
int DirectivePush() {
    VQPPVARS* pp = PPState();
    if (pp->pushLevel + 1 >= VQPPMAXSTACKLEVEL)
        return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXSTACKLEVEL");
    const int level = pp->pushLevel + 1;
    const int count = pp->nameCount;
    // The zeros from calloc are the "not saved" marks. The extra integer keeps the request above
    // zero bytes when there are no names yet.
    int* save = static_cast<int*>(std::calloc(static_cast<size_t>(count) * 2 + 1, sizeof(int)));
    if (save == nullptr)
        return PPFail(VqUnableAllocateResourceCloseAll, "*PUSH");
    // The level is registered before the list is read, so if a name in it fails, the block is
    // still reachable from the push stack.
    pp->pushLevel = level;
    pp->pushCounts[level] = count;
    pp->pushStack[level] = save;
    if (PPIsPlain(']')) {
        for (int i = 0; i < count; ++i)
            SaveName(save, count, i);
        return 0;
    }
    for (;;) {
        const int name = PPFindOrAddName(PPKindPlain);
        if (name < 0)
            return -1;
        SaveName(save, count, name);
        if (!PPIsPlain(','))
            return 0;
        if (PPAdvance() != 0)
            return -1;
    }
}

int DirectivePop() {
    VQPPVARS* pp = PPState();
    if (pp->pushLevel < 0)
        return PPFail(VqPpStackLevelPushPop, "*POP");
    const int level = pp->pushLevel;
    const int count = pp->pushCounts[level];
    const int* save = pp->pushStack[level];
    // Names with mark 0 are left alone, so *PUSH of A followed by *POP restores A and no other
    // name. Names created after the *PUSH lie beyond the saved count and keep their values.
    for (int i = 0; i < count && i < pp->nameCount; ++i) {
        if (save[i] == 1)
            PPSetNameValue(i, 1, save[count + i]);
        else if (save[i] == -1)
            PPSetNameValue(i, 0, 0);
    }
    std::free(pp->pushStack[level]);
    pp->pushStack[level] = nullptr;
    // Lowering the level also ends the permission this *PUSH gave to assign to a loop index.
    pp->pushLevel = level - 1;
    return 0;
}

int DirectiveSbend() {
    if (PPMatchWord("ND") != 0)
        return -1;
    const int name = PPFindOrAddName(PPKindSubroutine);
    if (name < 0)
        return -1;
    // This checks that the named subroutine has state 1 and changes nothing itself.
    if (PPGetNameState(name) != 1)
        return PPFail(VqPpIndexCannotUsedIf, "*SBEND");
    return 0;
}

// The value after "%" in *SET.
int SetFunction(int target) {
    vqvars* vq = TheEngine();
    if (PPAdvance() != 0)
        return -1;
    char word[40];
    int n = 0;
    // Thirty letters at most leave room in `word` for the "(", the "$" or "#" and the terminator.
    // Folding makes the comparisons below independent of case.
    while (n < 30 && PPIsLetter(PPCur()) && PPState()->escapeState == 0) {
        word[n++] = static_cast<char>(PPFold(static_cast<unsigned char>(PPCur())));
        if (PPAdvance() != 0)
            return -1;
    }
    // The bracket and the type sign become part of the key, so "items($" is compared as "ITEMS($".
    // The START words have no bracket and are compared as plain letters.
    if (PPIsPlain('(')) {
        word[n++] = '(';
        if (PPAdvance() != 0)
            return -1;
        if (PPIsPlain('$') || PPIsPlain('#')) {
            word[n++] = PPCur();
            if (PPAdvance() != 0)
                return -1;
        }
    }
    word[n] = '\0';
    const bool items = std::strcmp(word, "ITEMS($") == 0;
    const bool rows = std::strcmp(word, "ROWS(#") == 0;
    const bool cols = std::strcmp(word, "COLS(#") == 0;
    if (items || rows || cols) {
        char name[40];
        int m = 0;
        while (!(PPIsPlain(')')) && !PPIsPlain(']') && !PPState()->endOfInput) {
            if (m == 32)
                return PPFail(VqExpectedPpIndexNameNot317, name);
            name[m++] = PPCur();
            // Terminated after each character because the error for a name of more than 32
            // characters prints it from inside the loop.
            name[m] = '\0';
            if (PPAdvance() != 0)
                return -1;
        }
        // Needed for an empty name, where the loop never ran.
        name[m] = '\0';
        if (!PPIsPlain(')'))
            return PPUnexpected();
        if (PPAdvance() != 0)
            return -1;
        int count = 0;
        int found;
        if (items) {
            found = Directory != nullptr && Directory->variableItems != nullptr
                        ? Directory->variableItems(name, &count)
                        : -1;
        } else {
            // Tables are looked up by an 8-character field, variables by the plain string.
            char field[9];
            StringToField(name, field, 8);
            field[8] = '\0';
            found = Directory != nullptr && Directory->tableSize != nullptr
                        ? Directory->tableSize(field, cols ? 1 : 0, &count)
                        : -1;
        }
        // A negative result covers a missing directory, a missing function in it, or its own
        // failure; a positive one is reported against the name.
        if (found < 0)
            return PPFail(VqFunctionCallReferencedComilerDirectory);
        if (found > 0)
            return PPFail(VqFunctionCompilerItemVariableTable, name);
        PPSetNameValue(target, 1, count);
        return 0;
    }
    static const char* const parts[] = {"STARTYEAR", "STARTMONTH",  "STARTDAY",
                                        "STARTHOUR", "STARTMINUTE", "STARTSECOND"};
    // runStart is the broken-down time: seconds, minutes, hours, day, month
    // from 0, years since 1900.
    static const int fields[] = {5, 4, 3, 2, 1, 0};
    for (int i = 0; i < 6; ++i) {
        if (std::strcmp(word, parts[i]) == 0) {
            // The year and month need correcting: a stored 99 gives 1999, and month 0 gives 1.
            int value = vq->runStart[fields[i]];
            if (i == 0)
                value += 1900;
            if (i == 1)
                value += 1;
            PPSetNameValue(target, 1, value);
            return 0;
        }
    }
    if (std::strcmp(word, "STARTSETUPPATH") == 0) {
        PPSetNameText(target, vq->scriptFolder);
        return 0;
    }
    if (std::strcmp(word, "STARTSETUPFILE") == 0) {
        PPSetNameText(target, vq->scriptName);
        return 0;
    }
    return PPFail(VqFaultyFunctionCall);
}

// A value naming a data set by number, "." then "#" or an item number.
int SetDataSetText(int target, int dataSet, int number) {
    char text[PPTextRoom];
    if (PPDataSetReference(dataSet, number, text, PPTextRoom) != 0)
        return -1;
    PPSetNameText(target, text);
    return 0;
}

// Handles one "name = value". The first character after "=" selects the form: a quote for text,
// "%" for a function, a letter for a name whose kind decides further, and anything else for
// arithmetic.
int SetOne() {
    const int target = PPFindOrAddName(PPKindPlain);
    if (target < 0 || CheckAssign(target) != 0)
        return -1;
    if (!PPIsPlain('='))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    const char c = PPCur();
    const bool plain = PPState()->escapeState == 0;
    if (c == '\'' && plain) {
        char text[PPTextRoom];
        if (PPReadText(text, PPTextRoom, ",") != 0)
            return -1;
        PPSetNameText(target, text);
        return 0;
    }
    if (c == '%' && plain)
        return SetFunction(target);
    if (!PPIsLetter(c)) {
        const int value = PPEvaluateArithmetic(-1);
        if (PPAborted())
            return -1;
        // Arithmetic stops at a character that is no operator. In "5.#" it returns 5 and leaves
        // the ".", which turns the number into a reference to data set 5 instead of a value.
        if (PPIsPlain('.')) {
            if (PPAdvance() != 0)
                return -1;
            // The -1 says that the set is given by its number and not by a name index.
            return SetDataSetText(target, -1, value);
        }
        PPSetNameValue(target, 1, value);
        return 0;
    }
    // The name has to be read to learn its kind, and it is then gone from the input. For a plain
    // name the index is therefore handed to the evaluator as first operand: in "A=B+1" the
    // evaluator starts with B and reads on from "+".
    const int name = PPFindOrAddName(PPKindAny);
    if (name < 0)
        return -1;
    const int kind = PPNameEntry(name)->kind;
    if (kind == PPKindDataSet) {
        if (!PPIsPlain('.'))
            return PPUnexpected();
        if (PPAdvance() != 0)
            return -1;
        return SetDataSetText(target, name, 0);
    }
    if (kind == PPKindDbTable) {
        char text[PPTextRoom];
        if (PPDbColumnValue(name, ",", text, PPTextRoom) != 0)
            return -1;
        PPSetNameText(target, text);
        return 0;
    }
    if (kind != PPKindPlain)
        return PPFail(VqPpIndexCannotUsedDifferent, PPNameEntry(name)->name);
    const int value = PPEvaluateArithmetic(name);
    if (PPAborted())
        return -1;
    PPSetNameValue(target, 1, value);
    return 0;
}

int DirectiveSet() {
    // Assignments take effect from left to right, so a later one sees the earlier ones:
    // "A=1,B=A+1" gives B the value 2.
    for (;;) {
        if (SetOne() != 0)
            return -1;
        if (!PPIsPlain(','))
            return 0;
        if (PPAdvance() != 0)
            return -1;
    }
}

// The first letters of the directives.
bool DirectiveLetter(char letter) {
    // Must agree with the switch in Directive, whose default branch stands for "P". A letter added
    // here without its own case there would be read as one of the P directives.
    switch (letter) {
    case 'A':
    case 'B':
    case 'D':
    case 'E':
    case 'F':
    case 'H':
    case 'I':
    case 'L':
    case 'N':
    case 'P':
    case 'S':
        return true;
    default:
        return false;
    }
}

// Keyword recognition after "[*"; the first letter selects a branch.
int Directive() {
    VQPPVARS* pp = PPState();
    const char first = PPCur();
    // A digit or a nested command after the "*" begins a label, so this test comes before any
    // keyword is tried.
    if ((PPIsDigit(first) || first == '[') && pp->escapeState == 0)
        return PPDirectiveLabel();
    // The first letter selects the branch; it is consumed once it names one.
    const char letter = static_cast<char>(PPFold(static_cast<unsigned char>(first)));
    if (pp->escapeState != 0 || !DirectiveLetter(letter))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    switch (letter) {
    case 'A':
        return PPMatchWord("SK") != 0 ? -1 : PPDirectiveAsk();
    case 'D':
        // Looked at without being consumed, since DirectiveDsep matches the "S" itself.
        if (PPIsPlain('S') || PPIsPlain('s'))
            return DirectiveDsep();
        if (PPTake('A'))
            return PPMatchWord("TA") != 0 ? -1 : PPDirectiveData();
        if (PPTake('O'))
            return PPDirectiveDo();
        if (PPTake('B'))
            return PPDatabaseDirective();
        return PPUnexpected();
    case 'E':
        return PPMatchWord("ND") != 0 ? -1 : PPDirectiveEnd();
    case 'F':
        return PPMatchWord("OR") != 0 ? -1 : PPDirectiveFor();
    case 'H':
        return PPMatchWord("OLD") != 0 ? -1 : DirectiveHold();
    case 'I':
        // After "IN" the rest is optional, but once "S" or "C" is taken the whole of INSERT or
        // INCLUDE must follow.
        if (PPMatchWord("N") != 0)
            return -1;
        if (PPTake('S')) {
            if (PPMatchWord("ERT") != 0)
                return -1;
        } else if (PPTake('C')) {
            if (PPMatchWord("LUDE") != 0)
                return -1;
        }
        return DirectiveInclude();
    case 'L':
        if (PPTake('A'))
            return PPMatchWord("ST") != 0 ? -1 : PPDirectiveLast();
        return PPMatchWord("INES") != 0 ? -1 : DirectiveLines();
    case 'N':
        if (PPMatchWord("O") != 0)
            return -1;
        if (PPTake('P'))
            return PPMatchWord("P") != 0 ? -1 : DirectiveSwitch(true);
        return PPMatchWord("HOLD") != 0 ? -1 : DirectiveHold();
    case 'S':
        if (PPTake('E'))
            return PPMatchWord("T") != 0 ? -1 : DirectiveSet();
        if (PPTake('K')) {
            // The "I" and "P" may be absent, so SK, SKI and SKIP all work. As the results are
            // ignored, an error while reading shows only in PPAborted.
            PPTake('I');
            PPTake('P');
            return PPAborted() ? -1 : PPDirectiveSkip(false);
        }
        if (PPTake('B')) {
            if (PPTake('D'))
                return PPMatchWord("EF") != 0 ? -1 : PPDefineSubroutine();
            if (PPTake('C'))
                return PPMatchWord("ALL") != 0 ? -1 : PPCallSubroutine();
            if (PPTake('E'))
                return DirectiveSbend();
            return PPUnexpected();
        }
        return PPMatchWord("LE") != 0 ? -1 : PPDirectiveSle();
    case 'B':
        // *BLOCK and *SKIP share one function; the flag tells them apart.
        return PPMatchWord("LOCK") != 0 ? -1 : PPDirectiveSkip(true);
    default: // 'P'
        if (PPTake('P'))
            return DirectiveSwitch(false);
        if (PPTake('O'))
            return PPMatchWord("P") != 0 ? -1 : DirectivePop();
        return PPMatchWord("USH") != 0 ? -1 : DirectivePush();
    }
}
} // namespace

void PPSetCompilerDirectory(const PPCompilerDirectory* directory) {
    // The pointer is kept, not the contents, so the directory must stay valid as long as *SET can
    // use it.
    Directory = directory;
}

int PPCheckLoopIndex(int name, int mode) {
    if (PPLoopIndexAllowed(name, mode))
        return 0;
    // Mode 0 is an assignment to the name; other modes are uses of it as a loop index, with a
    // message of their own.
    return PPFail(mode == 0 ? VqPpIndexCannotUsedDifferent : VqIndexNotUseAccessibleLoop);
}

bool PPLoopIndexAllowed(int name, int mode) {
    VQPPVARS* pp = PPState();
    int found = -1;
    // The search runs from the innermost loop outwards, so the most recent loop using the name
    // decides.
    for (int level = pp->loopLevel; level >= 0; --level) {
        if (pp->loopStack[level].name == name) {
            found = level;
            break;
        }
    }
    if (found < 0)
        return true;
    // Only levels pushed since the loop began count; an earlier *PUSH says nothing about this
    // loop's index.
    const int from = pp->loopStack[found].pushLevel + 1;
    bool saved = false;
    for (int level = from; level <= pp->pushLevel; ++level) {
        if (name < pp->pushCounts[level] && pp->pushStack[level][name] != 0)
            saved = true;
    }
    return mode == 0 ? saved : !saved;
}

// Reads one command from its "[" and leaves the position on the closing "]", which the caller
// steps over. A directive gives an empty result, a substitution its text. Errors are reported
// through the abort state, not by a return value.
void PPCommand(char* result, int* resultLength) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    PPPOSITION& pos = vq->ppReadPosition;
    // Only the outermost command records outerCommandStart, while commandStart is overwritten by
    // each nested one.
    if (pp->commandDepth++ == 0)
        pp->outerCommandStart = pos;
    pp->commandStart = pos;
    *resultLength = 0;
    result[0] = '\0';
    const int keepBlanks = pos.keepBlanks;
    int outcome = -1;
    // Each command inside another is read a call deeper on the stack; a
    // script that opens brackets without end must be refused, not overflow it.
    if (++pp->commandNesting > VQPPMAXCMDLEVEL && vq->abortFlag == 0)
        PPRaiseError(VqRunHasExceededFollowingLimit, "VQPPMAXCMDLEVEL");
    // A replay is tried first, and the command is read from the input only when there is none. If
    // the nesting limit has just raised an error, neither happens and the outcome stays -1.
    const int replayed = vq->abortFlag == 0 ? PPReplayCommand(result, resultLength) : PPNotReplayed;
    if (replayed != PPNotReplayed) {
        outcome = replayed;
    } else if (vq->abortFlag == 0 && PPStep(0) >= 0) {
        outcome = 0;
        // A command may begin with another one, whose result is inserted and read as the start of
        // this one. This is a loop because the character found next may again be "[".
        while (pos.current == '[' && pp->escapeState == 0 && vq->abortFlag == 0) {
            if (PPNestedCommand(0, 0) != 0) {
                outcome = -1;
                break;
            }
        }
        if (outcome == 0 && vq->abortFlag == 0) {
            if (pos.current == '*' && pp->escapeState == 0) {
                if (PPStep(0) < 0) {
                    outcome = -1;
                } else {
                    // Blanks are dropped while a directive is read; the caller's setting returns
                    // after the closing bracket has been checked.
                    pos.keepBlanks = 0;
                    outcome = Directive();
                }
            } else {
                outcome = PPSubstitute(result, resultLength);
            }
        }
    }
    // After Jumped the position stands in other text, where no closing bracket of this command can
    // be expected and the saved blank setting does not belong.
    if (outcome == 0 && vq->abortFlag == 0) {
        if (!(pos.current == ']' && pp->escapeState == 0))
            PPRaiseError(VqExpectedPpEndCommandNot, nullptr);
        pos.keepBlanks = keepBlanks;
    }
    result[*resultLength] = '\0';
    // Every path comes down to here. A return higher up would leave both counters raised, and
    // later commands would run into the nesting limit.
    --pp->commandDepth;
    --pp->commandNesting;
}

int PPNestedCommand(int keepBlanks, int level) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    // This buffer lies on the stack once for each level of nesting, which is why PPCommand limits
    // the depth.
    char result[PPTextRoom];
    int length = 0;
    PPCommand(result, &length);
    // A pending lineCarry takes the place of the step over the closing character: it is cleared
    // and the position stays where it is.
    if (pp->lineCarry >= 1) {
        pp->lineCarry = 0;
    } else if (PPStep(level) < 0) {
        return -1;
    }
    // The result is inserted after the bracket has been passed, so it is read next and the text
    // behind the command follows it. An empty result inserts nothing.
    if (vq->abortFlag == 0 && length > 0)
        return PPPushInsert(result, 0, keepBlanks);
    return vq->abortFlag != 0 ? -1 : 0;
}
