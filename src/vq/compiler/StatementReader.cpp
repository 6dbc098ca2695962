// The statement reader: the preprocessed script as one stream of characters.
// Lines join a statement buffer of fixed size through a ring of line slots,
// keeping the buffer a little ahead of the current line; each line adds one
// blank, comments are cut as a line becomes current, and the current line
// is listed then.  The keyword reader recognises the next statement by its
// keyword, reports the error a faulty statement left pending and skips the
// rest of that statement.
#include <cstring>

#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/preproc/Preprocessor.h"

namespace {
constexpr int KeywordBinaryCharacters = 1001;
constexpr int KeywordBinaryLength = 1002;
constexpr int KeywordThen = 1003;

struct Keyword {
    const char* text;
    int code;
};
constexpr Keyword Keywords[] = {
#define KEYWORD(text, code) {text, code},
#include "vq/compiler/Keywords.def"
#undef KEYWORD
};

// The keywords of each first letter: [first, end) into Keywords, in order.
struct KeywordRange {
    short first = 0;
    short end = 0;
};
const KeywordRange* KeywordsByLetter() {
    static KeywordRange ranges[256];
    static bool built = false;
    if (!built) {
        constexpr int count = static_cast<int>(sizeof Keywords / sizeof Keywords[0]);
        for (int i = 0; i < count; ++i) {
            KeywordRange& r = ranges[static_cast<unsigned char>(Keywords[i].text[0])];
            if (r.end == 0)
                r.first = static_cast<short>(i);
            r.end = static_cast<short>(i + 1);
        }
        built = true;
    }
    return ranges;
}

constexpr int MaxPendingLines = 19;
constexpr int WindowAhead = 40;
constexpr int LongestLine = 3000;
constexpr int FinishNotFound = 95;
constexpr int LineTooLong = 128;

bool DoubleByteText() {
    const vqvars* vq = TheEngine();
    return vq != nullptr && vq->unicodeText == 0 && vq->charSet == 2;
}

char CommentCharacter() {
    const short value = SettingValue("CPC");
    return value > ' ' && value < 256 ? static_cast<char>(value) : '!';
}

// The next line of the script, from the lines held before the first stage,
// then from the preprocessor; false when there is none.
bool NextScriptLine(COMRTI* c, PPPOSITION* source, char* line) {
    if (c->heldLineNext < c->heldLineCount) {
        std::memset(source, 0, sizeof *source);
        char* held = c->heldLines[c->heldLineNext++];
        std::memcpy(source, held, sizeof *source);
        lstrcpynA(line, held + sizeof *source, PPLineRoom);
        return true;
    }
    if (CompileStopped())
        return false;
    const int status = PPNextLine(source, line);
    if (status == 0)
        return true;
    c->endOfInput = 1;
    return line[0] != '\0' && !CompileStopped();
}

// Fills the fill slot with the next non-empty line; false at the end of the
// input.
bool TakeLine(COMRTI* c, LineSlot& slot) {
    static char line[PPLineRoom + 2];
    PPPOSITION source;
    for (;;) {
        if (c->endOfInput || !NextScriptLine(c, &source, line))
            return false;
        ++c->scriptLineCount;
        int length = lstrlenA(line);
        if (length > LongestLine) {
            ReportCompileMessage(LineTooLong);
            length = LongestLine;
        }
        while (length > 0 && line[length - 1] == ' ')
            --length;
        if (length == 0)
            continue;
        const bool doubleByte = DoubleByteText();
        int first = 0;
        for (int i = 0; i < length; ++i) {
            const unsigned char ch = static_cast<unsigned char>(line[i]);
            if (ch == '`' || (doubleByte && IsDBCSLeadByte(ch))) {
                if (first == 0)
                    first = i + 1;
                ++i; // the next byte stands as it is, a tab too
                continue;
            }
            if (ch == '\t')
                line[i] = ' ';
            if (first == 0 && line[i] != ' ')
                first = i + 1;
        }
        if (first == 0)
            continue; // tabs only
        std::memcpy(slot.source, &source, sizeof slot.source);
        std::memcpy(slot.text, line, static_cast<size_t>(length));
        slot.text[length] = ' ';
        slot.text[length + 1] = '\0';
        slot.firstColumn = static_cast<short>(first);
        slot.length = length + 1 - (first - 1);
        slot.lineNumber = c->scriptLineCount;
        slot.filled = 1;
        return true;
    }
}

// Appends the fill slot's line to the statement buffer.
void JoinLine(COMRTI* c, LineSlot& slot) {
    std::memcpy(c->statementBuffer + c->statementLength, slot.text + slot.firstColumn - 1,
                static_cast<size_t>(slot.length));
    c->statementLength = static_cast<short>(c->statementLength + slot.length);
    ++c->pendingLines;
    c->fillSlot = (c->fillSlot + 1) % LineSlots;
    c->lineSlots[c->fillSlot].filled = 0;
}

// Step 2 of a read: keeps up to 19 lines joined and the buffer at least 41
// characters ahead of the current line.
void FillWindow(COMRTI* c) {
    while (c->pendingLines < MaxPendingLines && c->statementLength - c->lineEnd <= WindowAhead) {
        LineSlot& slot = c->lineSlots[c->fillSlot];
        if (!slot.filled && !TakeLine(c, slot))
            return;
        if (c->statementLength + slot.length + 1 >= StatementBufferSize)
            return; // waits in its slot until the buffer has room
        JoinLine(c, slot);
    }
}

// Removes count characters of the buffer from 1-based position from on.
void RemoveFromBuffer(COMRTI* c, int from, int count) {
    std::memmove(c->statementBuffer + from - 1, c->statementBuffer + from - 1 + count,
                 static_cast<size_t>(c->statementLength - (from - 1) - count));
    c->statementLength = static_cast<short>(c->statementLength - count);
}

void ListLine(COMRTI* c, const LineSlot& slot) {
    if (c->run.noListing || SettingValue("LST") == 0)
        return;
    const int length = slot.firstColumn - 1 + slot.length;
    if (!c->run.crossReference) {
        WriteListing(ListingWrite, slot.text, length);
        return;
    }
    char line[LineSlotText + 20];
    const int lead = wsprintfA(line, "   %8ld   ", static_cast<long>(slot.lineNumber));
    std::memcpy(line + lead, slot.text, static_cast<size_t>(length));
    WriteListing(ListingWrite, line, lead + length);
}

// The comment character that is not escaped cuts the current line; one
// blank stays in its place, so that the words on either side stay apart.
void CutComment(COMRTI* c) {
    const char comment = CommentCharacter();
    const bool doubleByte = DoubleByteText();
    for (int i = 1; i <= c->lineEnd; ++i) {
        const unsigned char ch = static_cast<unsigned char>(c->statementBuffer[i - 1]);
        if (ch == '`' || (doubleByte && IsDBCSLeadByte(ch))) {
            ++i;
            continue;
        }
        if (ch != static_cast<unsigned char>(comment))
            continue;
        c->statementBuffer[i - 1] = ' ';
        RemoveFromBuffer(c, i + 1, c->lineEnd - i);
        c->lineEnd = static_cast<short>(i);
        return;
    }
}

void EndInput(COMRTI* c) {
    c->endOfInput = 1;
    c->readerState = 4;
    c->currentChar = EndOfInputLetter;
    c->currentLetter = EndOfInputLetter;
    c->nextLetter = EndOfInputLetter;
}

// Makes the line of the read slot current; false when there is none.
bool NextCurrentLine(COMRTI* c) {
    RemoveFromBuffer(c, 1, c->lineEnd);
    c->position = static_cast<short>(c->position - c->lineEnd);
    c->lineEnd = 0;
    FillWindow(c); // a line waiting for room joins now
    LineSlot& slot = c->lineSlots[c->readSlot];
    if (c->pendingLines == 0) {
        ReportCompileMessage(FinishNotFound);
        EndInput(c);
        return false;
    }
    std::memcpy(c->currentSource, slot.source, sizeof c->currentSource);
    c->lineEnd = static_cast<short>(slot.length);
    ListLine(c, slot);
    --c->pendingLines;
    c->readSlot = (c->readSlot + 1) % LineSlots;
    CutComment(c);
    return true;
}

void Deliver(COMRTI* c) {
    const unsigned char ch = static_cast<unsigned char>(c->statementBuffer[c->position - 1]);
    c->currentChar = ch;
    c->currentLetter = FoldLetter(ch);
    c->recentChars[c->recentIndex] = static_cast<char>(ch);
    c->recentIndex = (c->recentIndex + 1) % 50;
    c->nextLetter = 0;
    for (int i = c->position + 1; i <= c->statementLength; ++i)
        if (c->statementBuffer[i - 1] != ' ') {
            c->nextLetter = FoldLetter(static_cast<unsigned char>(c->statementBuffer[i - 1]));
            break;
        }
}
} // namespace

int TextLeftToRead() {
    COMRTI* c = Comrti();
    const char comment = CommentCharacter();
    int count = 0;
    for (int i = c->position + 1; i <= c->lineEnd && i <= c->statementLength; ++i)
        count += c->statementBuffer[i - 1] != ' ' ? 1 : 0;
    int at = c->lineEnd; // 0-based start of the next joined line
    for (int k = 0; k < c->pendingLines; ++k) {
        const LineSlot& slot = c->lineSlots[(c->readSlot + k) % LineSlots];
        for (int i = 0; i < slot.length && at + i < c->statementLength; ++i) {
            const char ch = c->statementBuffer[at + i];
            if (ch == '`') {
                count += 2;
                ++i;
                continue;
            }
            if (ch == comment)
                break;
            count += ch != ' ' ? 1 : 0;
        }
        at += slot.length;
    }
    return count;
}

bool ScriptEndsHere(int slack) {
    COMRTI* c = Comrti();
    for (;;) {
        if (TextLeftToRead() > slack)
            return false;
        LineSlot& slot = c->lineSlots[c->fillSlot];
        if (!slot.filled && !TakeLine(c, slot))
            return c->heldLineNext >= c->heldLineCount; // the script is read
        if (c->pendingLines >= MaxPendingLines ||
            c->statementLength + slot.length + 1 >= StatementBufferSize)
            return false; // more text than the window holds
        JoinLine(c, slot);
    }
}

void ReadStatementChar(int type) {
    COMRTI* c = Comrti();
    if (type == LookAheadStart) {
        c->lookAheadPosition = c->position;
        c->lookAheadChar = 0;
        c->lookAheadLetter = 0;
        return;
    }
    if (type == LookAheadNext) {
        c->lookAheadChar = 0;
        c->lookAheadLetter = 0;
        while (c->lookAheadPosition < c->statementLength) {
            const unsigned char ch =
                static_cast<unsigned char>(c->statementBuffer[c->lookAheadPosition++]);
            if (ch != ' ') {
                c->lookAheadChar = ch;
                c->lookAheadLetter = FoldLetter(ch);
                break;
            }
        }
        return;
    }
    if (c->readerState == 4)
        return;
    if (c->readerState == 3) {
        c->pendingLines = 0;
        c->readSlot = 0;
        c->fillSlot = 0;
        for (LineSlot& slot : c->lineSlots)
            slot.filled = 0;
        c->endOfInput = 0;
        c->statementLength = 0;
        c->lineEnd = 0;
        c->position = 1;
        c->readerState = 1;
    }
    FillWindow(c);
    if (c->readerState == 1)
        c->readerState = 0;
    else
        ++c->position;
    for (;;) {
        while (c->position > c->lineEnd) {
            if (!NextCurrentLine(c))
                return;
            FillWindow(c);
        }
        if (type != ReadNonBlank || c->statementBuffer[c->position - 1] != ' ')
            break;
        ++c->position;
        FillWindow(c);
    }
    Deliver(c);
}

int MatchKeyword(const char* keyword) {
    COMRTI* c = Comrti();
    const int length = static_cast<int>(std::strlen(keyword));
    if (length == 0 || c->currentLetter != FoldLetter(static_cast<unsigned char>(keyword[0])))
        return 0;
    ReadStatementChar(LookAheadStart);
    for (int i = 1; i < length; ++i) {
        ReadStatementChar(LookAheadNext);
        if (c->lookAheadLetter != FoldLetter(static_cast<unsigned char>(keyword[i])))
            return 0;
    }
    for (int i = 0; i < length; ++i)
        ReadStatementChar(ReadNonBlank);
    return 1;
}

namespace {
// The statement code of the keyword at the current position, 0 consumed
// when none matches (then -999).
constexpr int NoKeyword = -999;

int MatchStatement(COMRTI* c) {
    const KeywordRange& r = KeywordsByLetter()[c->currentLetter];
    for (int i = r.first; i < r.end; ++i) {
        if (!MatchKeyword(Keywords[i].text))
            continue;
        const int code = Keywords[i].code;
        if (code == KeywordBinaryCharacters) {
            if (c->run.binaryData)
                return -10;
            RunLogLine(TheEngine(), LogStamp,
                       "You must use RCP BINARYDATA to set binary mode, BINARY ignored on the "
                       "CARD CHARACTERS command, ");
            return -9;
        }
        if (code == KeywordBinaryLength)
            return c->run.binaryData ? -10 : -9;
        return code;
    }
    return NoKeyword;
}

// Reports the pending error and skips past the next comma; false when the
// input ran out meanwhile.
bool SkipFaultyStatement(COMRTI* c) {
    c->inaccessible = 0;
    ReportCompileMessage(c->pendingError);
    c->pendingError = 0;
    while (c->readerState != 4 && !CompileStopped() && c->currentChar != ',')
        ReadStatementChar(ReadNonBlank);
    if (c->readerState == 4 || CompileStopped())
        return false;
    ReadStatementChar(ReadNonBlank);
    return c->readerState != 4;
}

void EndOfStatements(COMRTI* c) {
    c->endOfInput = 1;
    c->statementCode = 401;
}

bool ClearsInaccessible(int code) {
    return code == 2 || code == 14 || code == 106 || (code >= 108 && code <= 111) || code == 401;
}
} // namespace

void ReadStatementKeyword() {
    COMRTI* c = Comrti();
    const int previous = c->statementCode;
    bool singleIfChecked = false;
    for (;;) {
        if (CompileStopped() || c->readerState == 4) {
            EndOfStatements(c);
            return;
        }
        if (c->pendingError != 0 && !SkipFaultyStatement(c)) {
            EndOfStatements(c);
            return;
        }
        if (!singleIfChecked && previous != 102 && previous != 104 && c->namedSlot[1] != 0) {
            // The skip label of a single-statement IF lands before this one.
            singleIfChecked = true;
            rtposi(0, 0, 1);
            if (c->pendingError != 0)
                continue;
            c->inaccessible = 0;
        }
        if (c->currentChar == ' ')
            ReadStatementChar(ReadNonBlank);
        int code = MatchStatement(c);
        if (code == KeywordThen) {
            if (c->currentChar != ',') {
                c->pendingError = 44;
                continue;
            }
            if (previous != 102 && previous != 104 && previous != 109 && previous != 110) {
                c->pendingError = 13;
                continue;
            }
            // The block compilers open the branch; the keyword search goes on.
            c->afterThen = previous;
            ReadStatementChar(ReadNonBlank);
            continue;
        }
        if (code == NoKeyword) {
            if (CompileStopped() || c->readerState == 4) {
                EndOfStatements(c);
                return;
            }
            c->pendingError = 43;
            continue;
        }
        if (c->stageKind == 4 && !(code >= 203 && code <= 211) && code < 300) {
            c->pendingError = 47;
            continue;
        }
        if (ClearsInaccessible(code))
            c->inaccessible = 0;
        if (c->inaccessible && code < 200 && code != 6 && code != 8)
            ReportCompileMessage(27);
        std::memset(&c->definedVariable, 0, sizeof c->definedVariable);
        // A statement may change any text or data position, so the text a
        // condition loaded last is not known to be in the register any more.
        c->textCacheKind = 0;
        c->pendingError = 0;
        if (c->stageKind == 2 && c->codeWords - c->blockStart > 10000) {
            c->statementCode = 0;
            EmitCodeBlock(2);
            EmitCodeBlock(1);
        }
        if (c->formatPending && code != 8) {
            // The settings of the FORMAT= statements before this one.
            c->optionsChangedStage &= ~2;
            EmitChangedOptions();
        }
        const int used = c->codeWords - c->statementStart;
        if (used > c->longestStatement)
            c->longestStatement = used;
        c->statementStart = c->codeWords;
        c->statementCode = static_cast<short>(code);
        return;
    }
}
