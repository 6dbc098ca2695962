// PPReader: the preprocessor's reader.  It moves one character at a time
// through a stack of texts (the main script, included scripts, texts
// inserted by commands), counts line ends, handles the backquote escape and
// the blanks inside commands, loads script files and hands out finished
// lines.
#include <algorithm>
#include <cstdlib>

#include "vq/host/EngineFiles.h"
#include "vq/host/RunMessages.h"
#include "vq/preproc/PPInternal.h"
#include "core/WindowSystem.h"

namespace {
constexpr char Backquote = '`';
constexpr int PumpCharacters = 4096; // characters between looks at the clock
constexpr int InsertRoomLeast = 256; // the smallest room an insert's copy gets

void Record(VQPPVARS* pp, char c) {
    PPRecordRecent(pp, c);
}

// The copy a level read is kept as the level's spare room (the larger of
// the two rooms stays).
void LevelTextRelease(VQPPVARS* pp, int level) {
    char* owned = pp->insertOwned[level];
    if (owned == nullptr)
        return;
    pp->insertOwned[level] = nullptr;
    if (pp->insertOwnedRoom[level] > pp->insertSpareRoom[level]) {
        std::free(pp->insertSpare[level]);
        pp->insertSpare[level] = owned;
        pp->insertSpareRoom[level] = pp->insertOwnedRoom[level];
    } else {
        std::free(owned);
    }
    pp->insertOwnedRoom[level] = 0;
}

void EnterLevel(VQPPVARS* pp, vqvars* vq) {
    ++pp->insertLevel;
    pp->insertStack[pp->insertLevel] = vq->ppReadPosition;
    LevelTextRelease(pp, pp->insertLevel);
    PPMarkLevelChange(1);
}

void StartText(PPPOSITION& pos, char* text, int length, int script) {
    pos.text = text;
    pos.next = 0;
    pos.lineStart = 0;
    pos.line = 1;
    pos.last = length - 1;
    pos.script = script;
}

// The scripts waiting for a line end, the first pending one entered first, so
// that the second is read first.  `resume` is the character the text they
// interrupt goes on with when they end ('\0': the one after the line end).
void EnterPendingScripts(VQPPVARS* pp, vqvars* vq, char resume) {
    PPPOSITION& pos = vq->ppReadPosition;
    for (int k = 0; k < 2; ++k) {
        const int script = vq->ppPendingScripts[k];
        if (script > 0 && script <= pp->scriptCount && pp->insertLevel < VQPPMAXINSLEVEL) {
            EnterLevel(pp, vq);
            pp->insertStack[pp->insertLevel].current = resume;
            resume = '\0';
            StartText(pos, pp->scripts[script].text, pp->scripts[script].length, script);
            pos.ppOn = 1;
            pos.current = '\0';
            vq->ppPendingScripts[k] = 0;
        }
    }
}

// Reports what is left open when the main script ends.
void ReportOpenAtEnd(vqvars* vq, VQPPVARS* pp) {
    if (vq->abortFlag == 0 && pp->skipActive != 0)
        PPRaiseError(VqYouCannotJumpSkipBlock, nullptr);
    if (vq->abortFlag == 0 && pp->loopLevel != -1)
        PPRaiseError(VqFaultyUsePpLoopCommand, nullptr);
    if (vq->abortFlag == 0 && pp->pushLevel != -1)
        PPRaiseError(VqPpStackLevelPushPop, nullptr);
}

bool IsLead(const vqvars* vq, char c) {
    return vq->unicodeText == 0 && static_cast<unsigned char>(c) >= 0x80 &&
           IsDBCSLeadByte(static_cast<BYTE>(c));
}

bool IsFullPath(const char* name) {
    return name[0] == '\\' || name[0] == '/' || (name[0] != '\0' && name[1] == ':');
}

// Folder and name joined; false when the path does not fit its room.
bool JoinPath(const char* folder, const char* name, char* out, int room) {
    if (IsFullPath(name) || folder[0] == '\0')
        return lstrlenA(name) < room && lstrcpynA(out, name, room) != nullptr;
    const int folderLength = lstrlenA(folder);
    const bool slash = folder[folderLength - 1] == '\\' || folder[folderLength - 1] == '/';
    if (folderLength + (slash ? 0 : 1) + lstrlenA(name) >= room)
        return false;
    lstrcpyA(out, folder);
    if (!slash)
        lstrcatA(out, "\\");
    lstrcatA(out, name);
    return true;
}
} // namespace

void PPPumpMessages(bool force) {
    VQPPVARS* pp = PPState();
    if (!force) {
        if (--pp->pumpCountdown > 0)
            return;
        pp->pumpCountdown = PumpCharacters;
        const unsigned long long now = GetTickCount64();
        if (now - pp->lastPump < 10)
            return;
    }
    pp->pumpCountdown = PumpCharacters;
    pp->lastPump = GetTickCount64();
    if (!WindowSystemLoaded())
        return;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void PPMarkLevelChange(int change) {
    VQPPVARS* pp = PPState();
    const char* mark = change == 1 ? " --> " : " <-- ";
    for (int i = 0; i < 5; ++i)
        Record(pp, mark[i]);
}

void PPLeaveLevel() {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    const int level = pp->insertLevel;
    vq->ppReadPosition = pp->insertStack[level];
    LevelTextRelease(pp, level);
    pp->insertLevel = level - 1;
    PPMarkLevelChange(2);
}

// Every case of the reader's step: the ends of texts, line ends, escapes,
// lead bytes, blanks inside commands and the message pump.
int PPNextCharFull(int level) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = static_cast<VQPPVARS*>(vq->ppState);
    PPPOSITION& pos = vq->ppReadPosition;
    for (;;) {
        if (vq->abortFlag != 0)
            return -1;
        bool restored = false;
        while (pos.next > pos.last) {
            if (pp->insertLevel < 1) {
                if (pp->commandDepth > 0)
                    return PPFail(VqExpectedPpEndCommandNot);
                pp->endOfInput = 1;
                pos.current = '\0';
                ReportOpenAtEnd(vq, pp);
                return 0;
            }
            if (pp->insertLevel <= level)
                return 1;
            PPLeaveLevel();
            restored = true;
        }
        if (restored && pos.current != '\0')
            return 0; // the character current when the level was entered, again
        // A long stretch that yields no line still lets the window live.
        if (--pp->pumpCountdown <= 0)
            PPPumpMessages(false);
        const char c = pos.text[pos.next++];
        pos.current = c;
        if (c == '\0')
            continue;
        if (c == '\r')
            continue;
        if (c == '\n') {
            ++pos.line;
            pos.lineStart = pos.next;
            ++pp->lineBreaks;
            EnterPendingScripts(pp, vq, '\0');
            continue;
        }
        Record(pp, c);
        if (pp->escapeState == 2)
            pp->escapeState = 0;
        if (pp->escapeState == 0) {
            if (IsLead(vq, c)) {
                pp->escapeState = 1;
            } else if (c == Backquote) {
                pp->escapeState = 1;
                if (vq->ppOnly == 2)
                    continue;
            }
        } else {
            pp->escapeState = 2;
        }
        if (pp->commandDepth > 0 && pos.keepBlanks == 0 && pp->escapeState == 0 && c == ' ')
            continue;
        return 0;
    }
}

int PPNextChar(int level) {
    return PPStep(level);
}

int PPMatchChar(const char* letter) {
    return PPMatchLetter(letter[0]);
}

int PPMatchWord(const char* word) {
    for (const char* p = word; *p; ++p) {
        if (PPAborted())
            return -1;
        if (PPMatchLetter(*p) != 0)
            return PPFailChar(VqUnexpectedCharacterEncounteredPpWhich);
    }
    return PPAborted() ? -1 : 0;
}

void PPEnterPendingScriptsNow() {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = vq != nullptr ? static_cast<VQPPVARS*>(vq->ppState) : nullptr;
    if (pp == nullptr || pp->endOfInput == 1)
        return;
    // The line just handed over ended at its line end; the character read
    // past it is read again once the scripts end.
    const bool carried = pp->lineCarry == 1;
    const int before = pp->insertLevel;
    EnterPendingScripts(pp, vq, carried ? vq->ppReadPosition.current : '\0');
    if (pp->insertLevel != before)
        pp->lineCarry = 0;
}

int PPAddScript(int load, const char* fileName) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    // A file is registered once, however its name was written: the main
    // script's full path and a bare name in the script folder are one file.
    char path[PathBufferSize];
    const bool joined = JoinPath(vq->scriptFolder, fileName, path, sizeof path);
    for (int i = 1; i <= pp->scriptCount; ++i) {
        const char* known = pp->scriptNames + pp->scripts[i].nameOffset;
        if (lstrcmpiA(known, fileName) == 0)
            return i;
        char knownPath[PathBufferSize];
        if (joined && JoinPath(vq->scriptFolder, known, knownPath, sizeof knownPath) &&
            lstrcmpiA(knownPath, path) == 0)
            return i;
    }
    if (pp->scriptCount >= VQPPMAXSCRIPTS)
        return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXSCRIPTS");
    const int nameLength = lstrlenA(fileName);
    if (pp->scriptNamesLength + nameLength + 1 > VQPPMAXALLNAMES)
        return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXALLNAMES");
    if (!joined)
        return PPFail(VqRunHasExceededFollowingLimit, "nLenText");
    const char* usePath = path;
    char other[PathBufferSize];
    if (!FileExists(path)) {
        char folder[PathBufferSize];
        const DWORD got = GetEnvironmentVariableA("RUZARO", folder, sizeof folder);
        if (got > 0 && got < sizeof folder && JoinPath(folder, fileName, other, sizeof other) &&
            FileExists(other))
            usePath = other;
    }
    if (load == 0 && !FileExists(usePath))
        return PPFail(VqUnableOpenFollowingFile, path);
    char* text = nullptr;
    int length = 0;
    if (load != 0) {
        if (!FileExists(usePath))
            return PPFail(VqUnableOpenFollowingFile, path);
        // Error boxes of the reading itself must not stop the first report
        // from being the preprocessor's.
        length = EngineReadTextFile(vq, usePath, vq->unicodeText != 0 ? TextUtf8 : TextAnsi, &text);
        if (length < 0)
            return PPFail(VqUnableOpenFollowingFile, path);
        // A converted text counts its terminator; the script is its
        // characters alone, so that converted and plain files read alike.
        while (length > 0 && text[length - 1] == '\0')
            --length;
        if (length == 0) {
            std::free(text);
            EngineErrorBox(vq, VqFollowingFileEmpty, usePath);
            return -2;
        }
    }
    const int number = ++pp->scriptCount;
    PPSCRIPT& entry = pp->scripts[number];
    entry.text = text;
    entry.length = length;
    entry.nameOffset = pp->scriptNamesLength;
    std::memcpy(pp->scriptNames + pp->scriptNamesLength, fileName, nameLength + 1);
    pp->scriptNamesLength += nameLength + 1;
    return number;
}

int PPInclude(int enter, const char* fileName) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    if (pp == nullptr)
        return -1;
    if (enter == 1) {
        if (pp->insertLevel >= VQPPMAXINSLEVEL)
            return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXINSLEVEL");
        EnterLevel(pp, vq);
    }
    const int number = PPAddScript(1, fileName);
    if (number < 0) {
        if (enter == 1 && number == -2) {
            --pp->insertLevel;
        }
        return number;
    }
    if (enter == 1 && pp->scripts[number].length > 0) {
        // The same script open two or more levels below the including text
        // would repeat for ever.
        for (int k = 0; k <= pp->insertLevel - 2; ++k) {
            if (pp->insertStack[k].script == number)
                return PPFail(VqPossiblePpInfiniteRunCaused, fileName);
        }
        PPPOSITION& pos = vq->ppReadPosition;
        const int keepOn = pos.ppOn;
        StartText(pos, pp->scripts[number].text, pp->scripts[number].length, number);
        pos.ppOn = pp->insertLevel == 0 ? keepOn : 1;
        pos.keepBlanks = 0;
        pos.current = '\0';
    }
    return 0;
}

int PPPushInsert(const char* text, int ppOn, int keepBlanks) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    if (pp->insertLevel >= VQPPMAXINSLEVEL)
        return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXINSLEVEL");
    const int length = static_cast<int>(std::strlen(text));
    const int level = pp->insertLevel + 1;
    char* copy;
    int room;
    if (pp->insertSpare[level] != nullptr && pp->insertSpareRoom[level] > length) {
        copy = pp->insertSpare[level];
        room = pp->insertSpareRoom[level];
        pp->insertSpare[level] = nullptr;
        pp->insertSpareRoom[level] = 0;
    } else {
        room = std::max(length + 1, InsertRoomLeast);
        copy = static_cast<char*>(std::malloc(room));
        if (copy == nullptr)
            return PPFail(VqUnableAllocateResourceCloseAll, "VQPPVARS");
    }
    std::memcpy(copy, text, length + 1);
    EnterLevel(pp, vq);
    pp->insertOwned[level] = copy;
    pp->insertOwnedRoom[level] = room;
    PPPOSITION& pos = vq->ppReadPosition;
    StartText(pos, copy, length, -1);
    pos.ppOn = ppOn;
    pos.keepBlanks = keepBlanks;
    pos.current = '\0';
    if (vq->abortFlag != 0)
        return -1;
    return PPStep(0) < 0 ? -1 : 0;
}

namespace {
// Ends a line cut at the line length: the rest of the text line follows as
// the next line.  One text line expanded past VQPPMAXLINE characters is a
// runaway (a loop inside the line): error 121, and nothing more of it is
// delivered.  0, or 1 after the error.
int CutLine(VQPPVARS* pp, char* line, int n) {
    line[n] = '\0';
    pp->cutRun += n;
    if (pp->cutRun <= VQPPMAXLINE)
        return 0;
    line[0] = '\0';
    PPRaiseError(VqRunHasExceededFollowingLimit, "VQPPMAXLINE");
    return 1;
}
} // namespace

int PPNextLine(PPPOSITION* positionCopy, char* line) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = vq != nullptr ? static_cast<VQPPVARS*>(vq->ppState) : nullptr;
    line[0] = '\0';
    if (pp == nullptr)
        return 1;
    PPPumpMessages(pp->lastPump == 0);
    PPPOSITION& pos = vq->ppReadPosition;
    if (positionCopy != nullptr)
        *positionCopy = pos;
    if (vq->abortFlag != 0 || pp->endOfInput == 1)
        return 1;
    int n = 0;
    if (pp->lineCarry == 2) {
        pp->lineCarry = 0;
        n = lstrlenA(pp->heldText);
        std::memcpy(line, pp->heldText, n + 1);
    }
    for (;;) {
        if (pp->lineCarry == 1) {
            pp->lineCarry = 0;
        } else if (PPStep(0) != 0) {
            line[n] = '\0';
            return 1;
        }
        if (pp->lineBreaks > 0) {
            pp->lineBreaks = 0;
            pp->cutRun = 0;
            if (n > 0) {
                pp->lineCarry = 1;
                line[n] = '\0';
                return 0;
            }
        }
        if (pp->endOfInput == 1) {
            line[n] = '\0';
            return 1;
        }
        const char c = pos.current;
        if (pos.ppOn == 1 && pp->escapeState == 0 && (c == '[' || c == ']')) {
            if (c == ']') {
                line[n] = '\0';
                PPError(VqUnexpectedCharacterEncounteredPpWhich);
                return 1;
            }
            char result[PPTextRoom];
            int m = 0;
            PPCommand(result, &m);
            if (vq->abortFlag != 0) {
                line[n] = '\0';
                return 1;
            }
            if (m > 0) {
                if (n + m < PPLineCut) {
                    std::memcpy(line + n, result, m);
                    n += m;
                } else {
                    pp->lineBreaks = 0;
                    std::memcpy(pp->heldText, result, m + 1);
                    pp->lineCarry = 2;
                    return CutLine(pp, line, n);
                }
            }
            continue;
        }
        line[n++] = c;
        if (n >= PPLineCut) {
            const auto byte = static_cast<unsigned char>(c);
            if (vq->unicodeText == 0 || byte < 0x80)
                return CutLine(pp, line, n);
            // Finish a UTF-8 character that the cut would split.
            bool done;
            if (byte >= 0xC2 && byte <= 0xF4) {
                done = false;
            } else if (byte >= 0x80 && byte <= 0xBF) {
                const auto back = [&](int k) {
                    return static_cast<unsigned char>(line[n - 1 - k]);
                };
                done = (back(1) >= 0xC2 && back(1) <= 0xDF) ||
                       (n >= 3 && back(2) >= 0xE0 && back(2) <= 0xEF) ||
                       (n >= 4 && back(3) >= 0xF0 && back(3) <= 0xF4);
            } else {
                done = true;
            }
            if (done || n >= PPLineCut + 3)
                return CutLine(pp, line, n);
        }
    }
}

int PPReadText(char* buffer, int room, const char* terminator) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    PPPOSITION& pos = vq->ppReadPosition;
    const int startLevel = pp->insertLevel;
    bool quoted = false;
    int n = 0;
    buffer[0] = '\0';
    for (;;) {
        if (vq->abortFlag != 0) {
            buffer[n] = '\0';
            return -1;
        }
        if (pp->insertLevel < startLevel || pp->endOfInput)
            break;
        const char c = pos.current;
        if (pp->escapeState == 0) {
            if (pos.ppOn == 1 && c == '[') {
                if (PPNestedCommand(1, 0) != 0) {
                    buffer[n] = '\0';
                    return -1;
                }
                continue;
            }
            if (pos.ppOn == 1 && c == ']') {
                if (quoted) {
                    buffer[n] = '\0';
                    return PPFail(VqExpectedPpEndQuotedString);
                }
                break;
            }
            if (c == '\'' && !(pos.keepBlanks == 1 && !quoted)) {
                quoted = !quoted;
                pos.keepBlanks = quoted ? 1 : 0;
                const int r = PPStep(startLevel - 1);
                if (r < 0) {
                    buffer[n] = '\0';
                    return -1;
                }
                if (r == 1)
                    break;
                continue;
            }
            if (!quoted && terminator != nullptr && terminator[0] != '\0' && c == terminator[0])
                break;
        }
        if (c != '\0') {
            if (n >= room - 1) {
                buffer[n] = '\0';
                return PPFail(VqRunHasExceededFollowingLimit, "nLenText");
            }
            buffer[n++] = c;
        }
        if (PPStep(0) < 0) {
            buffer[n] = '\0';
            return -1;
        }
    }
    buffer[n] = '\0';
    if (quoted)
        return PPFail(VqExpectedPpEndQuotedString);
    return 0;
}
