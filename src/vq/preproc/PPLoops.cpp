// PPLoops: the counted and listed loops (*DO, *FOR, *END, *LAST, *SLE),
// the jumps to labels (*SKIP, *BLOCK) with their conditions, and labels.
#include <cstdlib>

#include "vq/preproc/PPInternal.h"

namespace {
// PPEndRound's result when reading has gone back to the loop's start; 0 means the loop has ended
// and -1 an error.
constexpr int Jumped = 1;

// Raises the loop level for a new loop of the name; the level, or -1.
int PushLoop(int name, int kind) {
    VQPPVARS* pp = PPState();
    // loopLevel is -1 while no loop is open, so levels count from 0 and the highest one allowed is
    // VQPPMAXLOOPLEVEL - 1.
    if (pp->loopLevel + 1 >= VQPPMAXLOOPLEVEL)
        return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXLOOPLEVEL");
    const int level = ++pp->loopLevel;
    PPLOOP& loop = pp->loopStack[level];
    // Clears what an earlier loop left at this level. A list still held in values would be lost
    // here, so PopLoop must have freed it first.
    std::memset(&loop, 0, sizeof loop);
    loop.name = name;
    loop.kind = kind;
    // EndLoop compares this with the level at the loop's end to find a *PUSH and *POP that do not
    // balance inside the loop.
    loop.pushLevel = pp->pushLevel;
    loop.round = 1;
    return level;
}

// Drops the innermost loop and leaves its index alone; EndLoop is the way out that also sets the
// index to NULL. A *DO loop has no list, and freeing its null pointer does nothing.
void PopLoop() {
    VQPPVARS* pp = PPState();
    std::free(pp->loopStack[pp->loopLevel].values);
    pp->loopStack[pp->loopLevel].values = nullptr;
    --pp->loopLevel;
}

// Where every round begins: just after the command's closing bracket.
void MarkStart(PPLOOP& loop) {
    loop.start = PPPos();
    // Cleared in the copy alone, not in the live position: a round that starts from here has no
    // character in hand and reads on from the next one.
    loop.start.current = '\0';
}

// The loop ends: its index becomes NULL and the level goes, unless a *PUSH
// made inside it is still open.
int EndLoop() {
    VQPPVARS* pp = PPState();
    PPLOOP& loop = pp->loopStack[pp->loopLevel];
    PPSetNameValue(loop.name, 0, 0);
    // The loop stays on the stack when this fails, though its index is already NULL.
    if (pp->pushLevel != loop.pushLevel)
        return PPFail(VqPpStackLevelPushPop);
    PopLoop();
    return 0;
}

// Starts on the first point and leaves reading just after the second. The result is the operator's
// place in names, so ".ge." gives 3; -1 after an error.
int ReadOperator() {
    // ".op." with the two letters between the points.
    if (!PPIsPlain('.'))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    char op[3] = {static_cast<char>(PPFold(static_cast<unsigned char>(PPCur()))), 0, 0};
    if (PPAdvance() != 0)
        return -1;
    op[1] = static_cast<char>(PPFold(static_cast<unsigned char>(PPCur())));
    // The order is shared with Compare, whose cases are these indexes; change both together.
    static const char* const names[] = {"LT", "GT", "EQ", "GE", "LE", "NE"};
    int found = -1;
    for (int i = 0; i < 6; ++i)
        if (op[0] == names[i][0] && op[1] == names[i][1])
            found = i;
    if (found < 0)
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    if (!PPIsPlain('.'))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    return found;
}

// Takes the sign of left minus right, not the operands, so numbers and texts share it. For 2
// against 3 the order is -1, which holds for LT (0), LE (4) and NE (5, the default).
bool Compare(int op, long long order) {
    switch (op) {
    case 0:
        return order < 0;
    case 1:
        return order > 0;
    case 2:
        return order == 0;
    case 3:
        return order >= 0;
    case 4:
        return order <= 0;
    default:
        return order != 0;
    }
}

// A column of a table loop read as t.col up to the terminator.
int ColumnText(const char* terminator, char* buffer) {
    // The buffer must have room for PPTextRoom characters, the size passed on. A null terminator
    // is for a column that ends the condition.
    const int table = PPFindOrAddName(PPKindDbTable);
    if (table < 0)
        return -1;
    return PPDbColumnValue(table, terminator, buffer, PPTextRoom);
}

// The condition after a label: 1 true, 0 false, -1 after an error.
int Condition() {
    // A label without a condition counts as true: *SKIP then jumps and *BLOCK does not.
    if (PPIsPlain(']'))
        return 1;
    if (PPTake('O')) {
        if (PPMatchWord("N") != 0)
            return -1;
        const long long a = PPEvaluateArithmetic(-1);
        // Any integer can be a valid result, -1 included, so an error shows in the abort state and
        // not in the value.
        if (PPAborted())
            return -1;
        const int op = ReadOperator();
        if (op < 0)
            return -1;
        const long long b = PPEvaluateArithmetic(-1);
        if (PPAborted())
            return -1;
        // The operands are held in 64 bits so that the difference of two 32-bit values cannot
        // overflow: 2147483647 - (-1) would not fit an int.
        return Compare(op, a - b) ? 1 : 0;
    }
    // NULL and NOTINTEGER share their first letter, so the second one decides.
    if (PPTake('N')) {
        if (PPTake('U')) {
            if (PPMatchWord("LL") != 0)
                return -1;
            const int name = PPFindOrAddName(PPKindPlain);
            if (name < 0)
                return -1;
            // State 1 is what a loop sets with its index value, and EndLoop sets 0, so the index
            // of a loop that has ended normally tests as NULL.
            return PPGetNameState(name) != 1 ? 1 : 0;
        }
        if (PPMatchWord("OTINTEGER") != 0)
            return -1;
        char text[PPTextRoom];
        if (ColumnText(nullptr, text) != 0)
            return -1;
        int value;
        // An empty text counts as not an integer, which keeps this the exact opposite of INTEGER
        // below.
        return text[0] == '\0' || PPParseInteger(text, &value) != 0 ? 1 : 0;
    }
    if (PPTake('E')) {
        if (PPMatchWord("MPTY") != 0)
            return -1;
        char text[PPTextRoom];
        if (ColumnText(nullptr, text) != 0)
            return -1;
        return text[0] == '\0' ? 1 : 0;
    }
    if (PPTake('I')) {
        if (PPMatchWord("NTEGER") != 0)
            return -1;
        char text[PPTextRoom];
        if (ColumnText(nullptr, text) != 0)
            return -1;
        int value;
        return text[0] != '\0' && PPParseInteger(text, &value) == 0 ? 1 : 0;
    }
    if (PPTake('S')) {
        if (PPMatchWord("TRING") != 0)
            return -1;
        char left[PPTextRoom];
        char right[PPTextRoom];
        // The left side stops at the point that opens the operator, without reading past it, as
        // ReadOperator expects to stand there. A point inside quotes belongs to the text:
        // 'a.b'.EQ. gives a.b.
        if (PPIsPlain('\'')) {
            if (PPReadText(left, PPTextRoom, ".") != 0)
                return -1;
        } else if (ColumnText(".", left) != 0) {
            return -1;
        }
        const int op = ReadOperator();
        if (op < 0)
            return -1;
        if (PPReadText(right, PPTextRoom, nullptr) != 0)
            return -1;
        return Compare(op, PPCompareTexts(left, right)) ? 1 : 0;
    }
    return PPFail(VqExpectedPpEndCommandNot);
}

// The name of a loop command met during a skip.
int SkipLoopStart(int kind) {
    // Skipped loops go on the stack too, so that their end commands pair with them and not with a
    // loop outside. The bounds or list are not evaluated, and the index gets no value.
    const int name = PPFindOrAddName(kind == PPLoopDb ? PPKindDbTable : PPKindPlain);
    if (name < 0 || PPCheckLoopIndex(name, 0) != 0)
        return -1;
    const int level = PushLoop(name, kind);
    if (level < 0)
        return -1;
    PPLOOP& loop = PPState()->loopStack[level];
    loop.start = PPPos();
    // Marks the final round, in which PPEndRound ends a loop instead of going back to its start.
    loop.last = 1;
    return 0;
}

// The end of a loop met during a skip; 1 when it ends the skip.
int SkipLoopEnd(int& openAtStart, bool sle, bool db) {
    // Returns 0 when the skip goes on and -1 after an error. openAtStart goes down as outer loops
    // are left: with levels 0 and 1 open, a skipped *DO takes level 2 and its *END pops it; the
    // next *END pops level 1 and lowers openAtStart to 0, so a label at level 0 can be reached.
    VQPPVARS* pp = PPState();
    const char* what = db ? "*DBEND in skip" : "*END in skip";
    if (pp->loopLevel < 0)
        return PPFail(VqFaultyUsePpLoopCommand, "*END in skip");
    const int name = PPFindOrAddName(db ? PPKindDbTable : PPKindPlain);
    if (name < 0)
        return -1;
    // Loops must nest: an end command has to name the innermost open loop.
    if (pp->loopStack[pp->loopLevel].name != name)
        return PPFail(VqFaultyUsePpLoopCommand, what);
    // The loop that *SLE was used in has reached its own end. It ends as after a last round, so a
    // plain index becomes NULL, unlike when a jump leaves the loop.
    if (sle && pp->loopLevel == openAtStart && name == pp->sleLoopName) {
        pp->sleActive = 0;
        --pp->skipActive;
        if (db)
            return PPDbEndLoop(name, false) < 0 ? -1 : 1;
        if (EndLoop() != 0)
            return -1;
        return 1;
    }
    if (pp->loopLevel <= openAtStart) {
        // The skip leaves a loop that was open when it began.  A plain
        // loop's index keeps its value; a table loop is ended as *DBEND
        // ends it, so that its cursor and name are free again.
        if (db) {
            if (PPDbEndLoop(name, true) < 0)
                return -1;
        } else {
            PopLoop();
        }
        --openAtStart;
        return 0;
    }
    // This loop was opened during the skip and its index was never set, so there is nothing to
    // reset.
    PopLoop();
    return 0;
}
// The pushed *FOR loop at the level takes its list of values and starts
// on the first.
int FillForLoop(int level, int name, const int* values, int count) {
    // Needs a count of at least 1, because the first value is used at once.
    VQPPVARS* pp = PPState();
    PPLOOP& loop = pp->loopStack[level];
    loop.end = count;
    // For a *FOR loop, step is the place in the list and end the number of values; for *DO they
    // are the increment and the final bound.
    loop.step = 0;
    // The loop needs its own copy, since the values may come from pp->forValues, which the next
    // *FOR, even a nested one, overwrites.
    loop.values = static_cast<int*>(std::malloc(sizeof(int) * count));
    if (loop.values == nullptr) {
        PopLoop();
        return PPFail(VqUnableAllocateResourceCloseAll, "*FOR");
    }
    std::memcpy(loop.values, values, sizeof(int) * count);
    PPSetNameValue(name, 1, loop.values[0]);
    MarkStart(loop);
    return 0;
}
} // namespace

// Frees the innermost loop's list. The pointer is set to null so that a later PopLoop can free it
// again without harm.
void PPFreeForList() {
    VQPPVARS* pp = PPState();
    if (pp->loopLevel < 0)
        return;
    std::free(pp->loopStack[pp->loopLevel].values);
    pp->loopStack[pp->loopLevel].values = nullptr;
}

int PPDirectiveDo() {
    VQPPVARS* pp = PPState();
    const int name = PPFindOrAddName(PPKindPlain);
    if (name < 0 || PPCheckLoopIndex(name, 0) != 0)
        return -1;
    const int level = PushLoop(name, PPLoopDo);
    if (level < 0)
        return -1;
    if (!PPIsPlain('='))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    const int first = PPEvaluateArithmetic(-1);
    if (PPAborted())
        return -1;
    // Set before the end and step are evaluated, so an expression there that uses the index sees
    // its first value.
    PPSetNameValue(name, 1, first);
    if (!PPIsPlain(':'))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    const int end = PPEvaluateArithmetic(-1);
    if (PPAborted())
        return -1;
    int step = 1;
    if (PPIsPlain(':')) {
        if (PPAdvance() != 0)
            return -1;
        step = PPEvaluateArithmetic(-1);
        if (PPAborted())
            return -1;
    }
    // A range that would give no round is an error, not an empty loop: 5:3 fails, 5:3:-1 runs
    // three rounds and 3:3 runs one.
    if (step == 0 || (step > 0 && first > end) || (step < 0 && first < end))
        return PPFail(VqFaultyUsePpLoopCommand, "*DO");
    PPLOOP& loop = pp->loopStack[level];
    loop.end = end;
    loop.step = step;
    // Taken after the bounds have been read, so they are evaluated once and not again in later
    // rounds.
    MarkStart(loop);
    return 0;
}

int PPDirectiveFor() {
    VQPPVARS* pp = PPState();
    const int name = PPFindOrAddName(PPKindPlain);
    if (name < 0 || PPCheckLoopIndex(name, 0) != 0)
        return -1;
    const int level = PushLoop(name, PPLoopFor);
    if (level < 0)
        return -1;
    if (!PPIsPlain('='))
        return PPUnexpected();
    int count = 0;
    do {
        // Steps over the '=' before the first value and over a ':' before the later ones.
        if (PPAdvance() != 0)
            return -1;
        // Tested before the value is stored, so a list of exactly VQPPMAXFORLIST values still
        // fits.
        if (count == VQPPMAXFORLIST)
            return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXFORLIST");
        pp->forValues[count++] = PPEvaluateArithmetic(-1);
        if (PPAborted())
            return -1;
    } while (PPIsPlain(':'));
    return FillForLoop(level, name, pp->forValues, count);
}

// Starts a *FOR loop from values already at hand. Unlike *FOR it does not check the name as a loop
// index, and it begins its rounds at the current reading position.
int PPStartForLoop(int name, const int* values, int count) {
    const int level = PushLoop(name, PPLoopFor);
    if (level < 0)
        return -1;
    return FillForLoop(level, name, values, count);
}

int PPDirectiveEnd() {
    VQPPVARS* pp = PPState();
    // Must come before PPEndRound, which uses loopLevel as an index without testing it.
    if (pp->loopLevel < 0)
        return PPFail(VqFaultyUsePpLoopCommand, "*END");
    const int name = PPFindOrAddName(PPKindPlain);
    if (name < 0)
        return -1;
    return PPEndRound(name);
}

// Decides at an end command between another round and the end of the loop. There must be an open
// loop, and the name must be that of the innermost one.
int PPEndRound(int name) {
    VQPPVARS* pp = PPState();
    PPLOOP& loop = pp->loopStack[pp->loopLevel];
    if (loop.name != name)
        return PPFail(VqFaultyUsePpLoopCommand, "*END");
    // A table loop is ended only by its own end command, which frees its
    // statement.
    if (loop.kind == PPLoopDb)
        return PPFail(VqPpIndexCannotUsedDifferent);
    if (loop.last != 0)
        return EndLoop();
    if (loop.kind == PPLoopDo) {
        // Counted in 64 bits: an index that would pass the 32-bit range ends
        // the loop instead of wrapping round.
        const long long value = static_cast<long long>(PPNameEntry(name)->value) + loop.step;
        // The end need not be hit exactly: 1:6:2 gives 1, 3 and 5, and 7 ends the loop. With a
        // negative step the test is reversed.
        const bool goes = value >= INT32_MIN && value <= INT32_MAX &&
                          (loop.step > 0 ? value <= loop.end : value >= loop.end);
        if (!goes)
            return EndLoop();
        PPSetNameValue(name, 1, static_cast<int>(value));
    } else {
        // With three values, step goes from 0 to 1 and 2 for the later rounds, and reaching 3 ends
        // the loop.
        if (++loop.step >= loop.end) {
            // EndLoop can fail before it comes to PopLoop, so the list is freed first.
            PPFreeForList();
            return EndLoop();
        }
        PPSetNameValue(name, 1, loop.values[loop.step]);
    }
    PPPos() = loop.start;
    ++loop.round;
    return Jumped;
}

int PPDirectiveLast() {
    VQPPVARS* pp = PPState();
    const int name = PPFindOrAddName(PPKindAny);
    if (name < 0)
        return -1;
    const int kind = PPNameEntry(name)->kind;
    if (kind != PPKindPlain && kind != PPKindDbTable)
        return PPFail(VqPpIndexCannotUsedDifferent);
    if (PPCheckLoopIndex(name, 1) != 0)
        return -1;
    // Searches from the innermost loop outwards, so an outer loop can be named from inside
    // another. The current round still runs on; the mark counts when the loop's end is reached.
    for (int level = pp->loopLevel; level >= 0; --level) {
        if (pp->loopStack[level].name == name) {
            pp->loopStack[level].last = 1;
            break;
        }
    }
    return 0;
}

int PPDirectiveSle() {
    VQPPVARS* pp = PPState();
    if (pp->loopLevel < 0)
        return PPFail(VqFaultyUsePpLoopCommand, "*SLE");
    const PPLOOP& loop = pp->loopStack[pp->loopLevel];
    bool lastRound = loop.last != 0;
    if (loop.kind == PPLoopDo)
        lastRound = lastRound || PPNameEntry(loop.name)->value == loop.end;
    else if (loop.kind == PPLoopFor)
        lastRound = lastRound || loop.step + 1 >= loop.end;
    if (!lastRound)
        return 0;
    // The closing bracket must be the current character, because PPRunSkip starts by stepping past
    // it.
    if (!PPIsPlain(']'))
        return PPFail(VqExpectedPpEndCommandNot);
    // The label -1 is not compared with anything: a skip to the loop's end passes over labels
    // without evaluating them.
    return PPRunSkip(-1, true, loop.name);
}

int PPDirectiveSkip(bool block) {
    // A label starts with a digit, or with a bracket when a nested command supplies the number.
    if (!PPIsDigit(PPCur()) && !PPIsPlain('['))
        return PPFail(VqExpectedPpLabelNotFound);
    const int label = PPEvaluateArithmetic(-1);
    if (PPAborted())
        return -1;
    const int holds = Condition();
    if (holds < 0)
        return -1;
    // *SKIP jumps when the condition holds, *BLOCK when it does not: 2 .LT. 3 makes *SKIP jump and
    // *BLOCK read on.
    const bool jump = block ? holds == 0 : holds == 1;
    if (!jump)
        return 0;
    if (!PPIsPlain(']'))
        return PPFail(VqExpectedPpEndCommandNot);
    return PPRunSkip(label, false, 0);
}

// A label reached in normal reading has no effect of its own; a D after the number asks for
// diagnostics.
int PPDirectiveLabel() {
    const int label = PPEvaluateArithmetic(-1);
    if (PPAborted())
        return -1;
    if (PPTake('D'))
        PPReportDiagnostics(1, label);
    return PPAborted() ? -1 : 0;
}

// Reads forward without output until the label, or for *SLE the end of the current loop, and
// leaves reading there. Loops met on the way are tracked so that a jump cannot land inside one.
int PPRunSkip(int label, bool sle, int sleName) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    PPPOSITION& pos = vq->ppReadPosition;
    pp->skipLabel = label;
    // Raised before the scan, since the reader reports an unfinished skip by this count if the
    // main script ends first.
    ++pp->skipActive;
    if (sle) {
        pp->sleActive = 1;
        pp->sleLoopName = sleName;
    }
    int openAtStart = pp->loopLevel;
    const int depth = pp->commandDepth;
    // The skipped text is scanned as plain text: only "[*" is looked at.
    pp->commandDepth = 0;
    int outcome = 0;
    if (PPStep(0) < 0)
        outcome = -1;
    while (outcome == 0) {
        if (vq->abortFlag != 0 || pp->endOfInput) {
            outcome = -1;
            break;
        }
        // An escaped bracket, or one in a text with the preprocessor off, is passed over like any
        // other character.
        if (!(pos.current == '[' && pp->escapeState == 0 && pos.ppOn == 1)) {
            if (PPStep(0) < 0)
                outcome = -1;
            continue;
        }
        if (PPStep(0) < 0) {
            outcome = -1;
            break;
        }
        // No step is made here, so the character is looked at again as a possible bracket: in
        // "[[*" the second one still opens a command.
        if (!(pos.current == '*' && pp->escapeState == 0))
            continue;
        // Inside a command the reader drops blanks again and treats the end of the script as an
        // error.
        pp->commandDepth = depth;
        if (PPStep(0) < 0) {
            outcome = -1;
            break;
        }
        int ended = 0;
        if ((PPIsDigit(pos.current) || pos.current == '[') && pp->escapeState == 0) {
            if (!sle) {
                const int found = PPEvaluateArithmetic(-1);
                if (PPAborted()) {
                    outcome = -1;
                    break;
                }
                if (found == label) {
                    // The label lies in a loop that began within the skipped text, whose index and
                    // bounds were never set up.
                    if (pp->loopLevel > openAtStart) {
                        outcome = PPFail(VqYouCannotJumpSkipBlock);
                        break;
                    }
                    --pp->skipActive;
                    if (PPTake('D'))
                        PPReportDiagnostics(1, 0);
                    ended = 1;
                }
            }
        } else if (PPTake('H')) {
            if (PPTake('O') && PPTake('L') && PPTake('D'))
                --pp->lineBreaks;
        } else if (PPTake('D')) {
            // A command that matches none of these words leaves ended at 0 and is skipped like
            // plain text.
            if (PPTake('O')) {
                ended = SkipLoopStart(PPLoopDo);
            } else if (PPTake('B')) {
                if (PPTake('L')) {
                    if (PPMatchWord("OOP") == 0)
                        ended = SkipLoopStart(PPLoopDb);
                } else if (PPTake('E')) {
                    if (PPMatchWord("ND") == 0)
                        ended = SkipLoopEnd(openAtStart, sle, true);
                }
            }
        } else if (PPTake('F')) {
            if (PPTake('O') && PPTake('R'))
                ended = SkipLoopStart(PPLoopFor);
        } else if (PPTake('E')) {
            if (PPTake('N') && PPTake('D'))
                ended = SkipLoopEnd(openAtStart, sle, false);
        }
        if (PPAborted() || ended < 0) {
            outcome = -1;
            break;
        }
        if (ended == 1)
            break;
        // The rest of the command is scanned as plain text from the current character, so a
        // command nested in it is still seen.
        pp->commandDepth = 0;
    }
    // Put back on every way out of the scan, errors included, since the jump command itself is
    // still being processed.
    pp->commandDepth = depth;
    if (outcome != 0)
        return -1;
    pp->skipLabel = 0;
    return 0;
}
