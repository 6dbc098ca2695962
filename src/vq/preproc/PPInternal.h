// What the preprocessor's own files share: the state of the run, a few
// reading helpers and the error step.
#pragma once

#include <cstring>

#include "core/EngineCatalogues.h"
#include "core/NumberTexts.h"
#include "vq/preproc/Preprocessor.h"

// The live reading position.
inline PPPOSITION& PPPos() {
    return TheEngine()->ppReadPosition;
}
inline char PPCur() {
    return TheEngine()->ppReadPosition.current;
}
// The current character, when it is not escaped.
inline bool PPIsPlain(char c) {
    return PPState()->escapeState == 0 && TheEngine()->ppReadPosition.current == c;
}
inline bool PPAborted() {
    return TheEngine()->abortFlag != 0;
}
inline bool PPIsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Upper case, letters and lead bytes of the active code page, byte by byte;
// built when the first state is made.
struct PPFoldBytes {
    unsigned char upper[256];
    bool alpha[256];
    bool lead[256];
    bool ready;
};
extern PPFoldBytes PPFoldTable;

inline bool PPIsLetter(char c) {
    return PPFoldTable.alpha[static_cast<unsigned char>(c)];
}
// Upper case of one byte in the active code page (ASCII alone under UTF-8).
inline unsigned char PPFold(unsigned char c) {
    if (c < 0x80)
        return PPFoldTable.upper[c];
    const vqvars* vq = TheEngine();
    return vq == nullptr || vq->unicodeText == 0 ? PPFoldTable.upper[c] : c;
}
// Equal without regard to case (multibyte-aware).
bool PPSameText(const char* a, const char* b);

// Copies at most room - 1 bytes of the text and ends them; the length.
inline int PPCopyText(char* out, const char* text, int room) {
    if (room <= 0)
        return 0;
    const size_t length = strnlen(text, static_cast<size_t>(room - 1));
    std::memcpy(out, text, length);
    out[length] = '\0';
    return static_cast<int>(length);
}

// Raises error n with a limit or step name; returns -1 for the caller.
inline int PPFail(unsigned n, const char* text = nullptr) {
    PPRaiseError(n, text);
    return -1;
}
inline int PPFailChar(unsigned n) {
    PPError(n);
    return -1;
}

// The last 300 characters read, for the error report.
inline void PPRecordRecent(VQPPVARS* pp, char c) {
    if (pp->recentIndex > 299)
        pp->recentIndex = 0;
    pp->recentChars[pp->recentIndex++] = c;
}

// PPNextChar in full; PPStep takes the common case itself.
int PPNextCharFull(int level);

// PPNextChar.  Most characters are plain ASCII in the middle of a text,
// outside an escape: they are taken here, with the same effects as the full
// step, which handles every other case.  A blank inside a command is passed
// over as the full step passes it.
inline int PPStep(int level) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = static_cast<VQPPVARS*>(vq->ppState);
    PPPOSITION& pos = vq->ppReadPosition;
    while (vq->abortFlag == 0 && pos.next <= pos.last && pp->pumpCountdown > 1 &&
           pp->escapeState != 1) {
        const char c = pos.text[pos.next];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < ' ' || byte >= 0x80 || c == '`')
            break;
        --pp->pumpCountdown;
        ++pos.next;
        pos.current = c;
        PPRecordRecent(pp, c);
        pp->escapeState = 0;
        if (c != ' ' || pp->commandDepth == 0 || pos.keepBlanks != 0)
            return 0;
    }
    return PPNextCharFull(level);
}

// Reads the next character; 0, or -1 after a failure.
inline int PPAdvance() {
    return PPStep(0) < 0 ? -1 : 0;
}
// PPMatchChar of one letter: 0 when the current character is the letter
// (any case; an escaped character only as it stands) and has been passed,
// 1 when it is not, -1 after a failure.
inline int PPMatchLetter(char letter) {
    const char c = PPCur();
    if (c != letter &&
        (PPState()->escapeState != 0 ||
         PPFold(static_cast<unsigned char>(c)) != PPFold(static_cast<unsigned char>(letter))))
        return 1;
    return PPStep(0) < 0 ? -1 : 0;
}

// Consumes the current character when it is the letter (any case).
inline bool PPTake(char letter) {
    return PPMatchLetter(letter) == 0;
}
// Error 304 with the current character.
inline int PPUnexpected() {
    return PPFailChar(VqUnexpectedCharacterEncounteredPpWhich);
}

// Empties the window message queue when 10 ms have passed since it was
// last emptied (always when forced).
void PPPumpMessages(bool force);

// Leaves the innermost insert level (restoring the saved position).
void PPLeaveLevel();
// Keeps the text of the current insert level until the close-down, because
// a definition now points into it.
void PPKeepCurrentText();

// Reads a name at the reading position (room 40) without looking it up;
// 0 or -1.  The lookup rules of the names table, on a name read so.
int PPReadNameText(int kind, char* name);
int PPLookUpName(const char* name, int kind);
// The first entry holding the name, or -1.
int PPFirstEntry(const char* name);
// The lookup rules for a name whose first entry is known, without an error:
// the entry the name stands for with that kind, or -1 where a lookup would
// fail.
inline int PPResolveFound(int found, int kind) {
    const VQPPVARS* pp = PPState();
    if (found < 0 || found >= pp->nameCount)
        return -1;
    const PPNAME& entry = pp->names[found];
    if (kind == PPKindParameter)
        return entry.kind == PPKindParameter ? found : -1;
    if (entry.kind == PPKindParameter) {
        const int link = entry.link - 1;
        if (link >= 0 && link < pp->nameCount &&
            (kind == PPKindAny || pp->names[link].kind == kind))
            return link;
        return -1;
    }
    return kind == PPKindAny || entry.kind == kind ? found : -1;
}
// Whether the loop-index rule lets the name be assigned (mode 0) or named
// by *LAST (mode 1); PPCheckLoopIndex raises the error when it does not.
bool PPLoopIndexAllowed(int name, int mode);

// Directive bodies, each entered after its keyword; 0 or -1.
int PPDirectiveDo();
int PPDirectiveFor();
int PPDirectiveEnd();
// *FOR after its list has been read: the loop level with its values, the
// index set to the first; 0 or -1.
int PPStartForLoop(int name, const int* values, int count);
// *END after its name has been read: the next round or the loop's end.
int PPEndRound(int name);
// *SBCALL after its closing bracket has been reached: enters the body with
// the arguments (first entries of their names) linked to the parameters.
int PPEnterSubroutine(int subroutine, const int* arguments, int count);
// Replays a command read before at the same place with the same bytes,
// with every effect the reading and the command have; -2 when the command
// must be read in full, otherwise the command's outcome (0, 1 after a jump,
// -1 after an error).
constexpr int PPNotReplayed = -2;
int PPReplayCommand(char* result, int* length);
// Frees the kept commands (the close-down).
void PPFreeCommandPlans();
int PPDirectiveLast();
int PPDirectiveSle();
int PPDirectiveSkip(bool block);
int PPDirectiveLabel();
int PPDirectiveData();
int PPDirectiveAsk();
int PPDatabaseDirective();
// *DBEND of the innermost loop, whose name has been read; with `last` the
// loop ends whatever rows are left.  1 another round, 0 ended, -1 failed.
int PPDbEndLoop(int loopName, bool last);
// The skip started by *SKIP, *BLOCK and *SLE; the current character is
// the command's closing bracket.
int PPRunSkip(int label, bool sle, int sleName);

// The substitution body of a command; the current character follows "[".
int PPSubstitute(char* result, int* length);
// Reserves the data set item area; 0 or -1 (error 111 reported).
int PPReserveItems();
// Commits and returns a new item, or null after an error.
PPPOSITION* PPNewItem();
// The name of a data set given by a number, looked up; -1 after an error.
int PPNumberedName(int number);
// Appends text to a result of room 3,001; -1 (error 121 "nLenText") when it
// would pass 3,000 characters.
int PPAppendResult(char* result, int* length, const char* text, int textLength);
// Reads a quoted or plain text up to a terminator for the compare conditions.
int PPCompareTexts(const char* a, const char* b);
