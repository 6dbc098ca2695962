// ControlStage: RunStartup reads the script, finds its control stage, cuts
// it into items for ParseRcp and ends with the startup or the control step.
#include <cstdlib>
#include <cstring>
#include <string>

#include "vq/run/ControlStage.h"
#include "vq/run/RunFileChoices.h"
#include "core/Encodings.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "core/EngineCatalogues.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"

namespace {
constexpr int LineKeep = 2001;      // characters of a control-stage line kept
constexpr int PreScanLines = 100;   // lines the pre-scan looks at
// One below RcpValueSize, so that even a full item and its terminator fit an entry's value.
constexpr size_t ItemKeep = 2003;   // characters of an item with its comma

// Whether the script text held in the engine state is UTF-8 (the pre-scan
// found a line that is neither a comment nor UNITEXT) or in the active code
// page.  The text is read once per run and used by both steps.
bool HeldTextIsUtf8 = false;

// The length is tested first because text points into the script, where a line has no terminator
// of its own; the compare thus stays within the line.
bool StartsWithNoCase(const char* text, size_t length, const char* head) {
    const size_t headLength = std::strlen(head);
    return length >= headLength && _strnicmp(text, head, headLength) == 0;
}

bool StartsWith(const std::string& text, const char* head) {
    return text.compare(0, std::strlen(head), head) == 0;
}

// Changes only a to z, whatever the locale, so the bytes of UTF-8 characters outside ASCII pass
// unchanged.
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The script path of the global record made whole: ".stp" added when it
// has no extension, taken from the previous script's folder when relative.
bool ResolveScriptPath(vqvars* vq) {
    std::string path = TheGlobal->ScriptPath;
    const size_t slash = path.find_last_of("\\/");
    // The search for a dot starts after the last slash, so a dot in a folder name does not count:
    // "C:\run.1\job" still becomes "C:\run.1\job.stp".
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (path.find('.', nameStart) == std::string::npos)
        path += ".stp";
    // scriptFolder still holds the previous folder here; it must not be replaced before the join.
    char joined[4 * PathBufferSize];
    const int length = FolderFilePath(vq->scriptFolder, PathBufferSize, path.c_str(),
                                      static_cast<int>(path.size()), "", joined, sizeof joined);
    const std::string field(joined, static_cast<size_t>(length));
    char full[4 * PathBufferSize];
    const DWORD got = GetFullPathNameA(field.c_str(), sizeof full, full, nullptr);
    const std::string whole = got > 0 && got < sizeof full ? std::string(full) : field;
    // Tested before anything is stored: a path that would not fit leaves the global record and the
    // engine state as they were.
    if (whole.size() >= PathBufferSize) {
        RunMessageText(EngineOwner(vq), MsgFaultyFileName, whole.c_str(), MB_OK | MB_ICONWARNING);
        return false;
    }
    CopyBounded(TheGlobal->ScriptPath, PathBufferSize, whole);
    const size_t cut = whole.find_last_of('\\');
    CopyBounded(vq->scriptFolder, PathBufferSize,
                cut == std::string::npos ? std::string() : whole.substr(0, cut));
    CopyBounded(vq->scriptName, PathBufferSize,
                cut == std::string::npos ? whole : whole.substr(cut + 1));
    return true;
}

// Reads the whole script; UTF-8 unless its first 100 lines are all
// comments or UNITEXT lines, in which case the active code page.
bool PreScan(vqvars* vq) {
    char* text = nullptr;
    int length = EngineReadTextFile(vq, TheGlobal->ScriptPath, TextUtf8, &text);
    if (length <= 0) {
        FreeBlock(nullptr, &text);
        return false;
    }
    int counted = 0;
    bool other = false;
    int at = 0;
    while (at < length && counted < PreScanLines) {
        const char* line = text + at;
        int end = at;
        while (end < length && text[end] != '\r' && text[end] != '\n')
            ++end;
        const size_t lineLength = static_cast<size_t>(end - at);
        // An empty line is neither a comment nor UNITEXT, so it too ends the scan and makes the
        // script UTF-8. A script of only comments runs out of text with other still false.
        if ((lineLength > 0 && line[0] == '!') || StartsWithNoCase(line, lineLength, "UNITEXT")) {
            ++counted;
        } else {
            other = true;
            break;
        }
        // Lines end at one CR LF, LF or CR.
        if (end < length && text[end] == '\r')
            ++end;
        if (end < length && text[end] == '\n')
            ++end;
        at = end;
    }
    if (other) {
        vq->unicodeText = 1;
        HeldTextIsUtf8 = true;
    } else {
        // The UTF-8 copy is released before text is filled a second time, or its block would be
        // lost.
        FreeBlock(nullptr, &text);
        length = EngineReadTextFile(vq, TheGlobal->ScriptPath, TextAnsi, &text);
        if (length <= 0) {
            FreeBlock(nullptr, &text);
            return false;
        }
        HeldTextIsUtf8 = false;
    }
    // The engine state now holds the block. It stays there for a later step, and the reader frees
    // it when FINISHCONTROL is missing.
    vq->scriptText = text;
    vq->scriptTextLength = length;
    return true;
}

// Items of the extra control text of a hosting program: separated by
// blanks or "/", a double-quoted part may hold blanks (quotes dropped).
void ParseExtraControl(HWND owner, int step, RcpEntry* buffer, const char* extra) {
    // Commas and single quotes have no meaning in this form and letters keep their case. OUTPUT="a
    // b"/CC=NONE gives the items OUTPUT=a b and CC=NONE; the last one is filed by the flush after
    // the loop. Empty items, as between a blank and a slash, are skipped.
    std::string item;
    bool quoted = false;
    auto flush = [&]() {
        if (!item.empty())
            ParseRcp(owner, step, buffer, item.c_str());
        item.clear();
    };
    for (const char* p = extra; *p != '\0'; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && (*p == ' ' || *p == '/')) {
            flush();
        } else if (item.size() < RcpValueSize) {
            item += *p;
        }
    }
    flush();
}

// The reader of the control stage.
class ControlStageReader {
  public:
    ControlStageReader(HWND owner, int step, RcpEntry* buffer)
        : owner_(owner), step_(step), buffer_(buffer) {}

    // 0, or -1 after its message.
    int Read(const char* text, int length) {
        int at = 0;
        while (at < length && !done_) {
            int end = at;
            while (end < length && text[end] != '\r' && text[end] != '\n')
                ++end;
            std::string line(text + at, static_cast<size_t>(end - at));
            if (line.size() > LineKeep)
                line.resize(LineKeep);
            while (end < length && (text[end] == '\r' || text[end] == '\n'))
                ++end;
            at = end;
            if (Line(line) != 0)
                return -1;
        }
        // What is left here is a parameter without a comma at the end of the text. It gets one
        // added, because Item drops the last character of each parameter.
        if (!done_ && !item_.empty() && state_ >= 1)
            if (Item(item_ + ",") != 0)
                return -1;
        // State 4 is enough: a script may end after FINISHCONTROL, and firstSectionKind then stays
        // SectionNone. In a lower state the held text is freed, so a later step reads the file
        // again.
        if (state_ < 4) {
            vqvars* vq = TheEngine();
            FreeBlock(nullptr, &vq->scriptText);
            vq->scriptTextLength = 0;
            LogEngineMessage(TheGlobal, EmMissingFinishControl);
            return -1;
        }
        return 0;
    }

  private:
    int Line(std::string line) {
        if (!line.empty() && line[0] == '!')
            return 0;
        TrimRightBlanks(line);
        // "[[" and "]]" stand for one bracket; a "!" outside quotes begins a
        // comment.
        bool quoted = false;
        // One of the two brackets is turned into a blank, which keeps the length, and the extra
        // step passes over the pair so that the kept bracket is not matched again. Outside quotes
        // the blank is dropped later, so "X[[1]]" ends as "X[1]".
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\'') {
                quoted = !quoted;
            } else if (i + 1 < line.size() && line[i] == '[' && line[i + 1] == '[') {
                line[i] = ' ';
                ++i;
            } else if (i + 1 < line.size() && line[i] == ']' && line[i + 1] == ']') {
                line[i + 1] = ' ';
                ++i;
            } else if (!quoted && line[i] == '!') {
                line.erase(i);
                break;
            }
        }
        TrimRightBlanks(line);
        if (line.empty())
            return 0;
        // A UNITEXT line before the control stage marks the script as UTF-8
        // (the pre-scan passes over it too); it counts as the UNITEXT item.
        if (state_ <= 1 && item_.empty() && _strnicmp(line.c_str(), "UNITEXT", 7) == 0) {
            ParseRcp(owner_, step_, buffer_, "UNITEXT");
            return 0;
        }
        if (state_ == 0)
            state_ = 1;
        // The title is taken from the line itself, before blanks are dropped and letters raised.
        // At most 256 characters after the star are kept, which with the terminator make the bound
        // of 257.
        if (state_ >= 2 && line[0] == '*') {
            if (state_ >= 3) {
                LogEngineMessage(TheGlobal, EmDuplicateHeaderIgnored);
                return -1;
            }
            CopyBounded(TheGlobal->ScriptTitle, 257, line.substr(1, 256));
            SetRunTitle(owner_, TheGlobal->ScriptTitle);
            state_ = 3;
            return 0;
        }
        quoted = false;
        // Quotes are dropped, and between them blanks, case and commas stay. The line OUTPUT='My
        // Run', cc = none, yields the items "OUTPUT=My Run," and "CC=NONE,".
        for (char c : line) {
            if (c == '\'') {
                quoted = !quoted;
                continue;
            }
            if (!quoted) {
                if (c == ' ' || c == '\t' || c == '!')
                    continue;
                c = UpperAscii(c);
            }
            if (item_.size() < ItemKeep)
                item_ += c;
            if (!quoted && c == ',') {
                const std::string item = item_;
                item_.clear();
                if (Item(item) != 0)
                    return -1;
                if (done_)
                    return 0;
            }
        }
        // Lines that open and close the stage, and the first section line,
        // end at their line end even without a comma; an RCP item without
        // one goes on in the next line.
        if (!item_.empty() && (state_ == 1 || state_ == 4 || StartsWith(item_, "FINISHCONTROL"))) {
            const std::string item = item_ + ",";
            item_.clear();
            return Item(item);
        }
        return 0;
    }

    // The state decides what an item means: STARTCONTROL is required in state 1, the first section
    // is taken in state 4, and between them come parameters or FINISHCONTROL.
    int Item(const std::string& item) {
        if (state_ == 1) {
            if (!StartsWith(item, "STARTCONTROL")) {
                LogEngineMessage(TheGlobal, EmMissingStartControl);
                return -1;
            }
            state_ = 2;
            return 0;
        }
        if (state_ == 4) {
            Section(item);
            done_ = true;
            return 0;
        }
        if (StartsWith(item, "FINISHCONTROL")) {
            state_ = 4;
            // With RcpPpOnly given no section line is awaited, so the reader stops at
            // FINISHCONTROL.
            if (buffer_[RcpPpOnly].state != RcpNotGiven)
                done_ = true;
            return 0;
        }
        // A size of 1 is a lone comma, as two commas in a row leave. The result of ParseRcp is not
        // used: a faulty parameter is logged there and reading goes on.
        if (item.size() > 1)
            ParseRcp(owner_, step_, buffer_, item.substr(0, item.size() - 1).c_str());
        return 0;
    }

    static void Section(const std::string& item) {
        RunControl& rc = TheGlobal->Rcp;
        struct Start {
            const char* text;
            FirstSectionKind kind;
        };
        static constexpr Start Starts[] = {
            {"STARTDATA", SectionData},     {"STARTTABLES", SectionTables},
            {"STARTMANIP", SectionManip},   {"STARTPRINT", SectionPrint},
            {"STARTSHEETS", SectionSheets}, {"STARTDECK", SectionDeck},
        };
        rc.firstSectionKind = SectionNone;
        for (const Start& start : Starts) {
            // Only the start of the item is compared, with blanks gone and letters raised, so
            // "start data (noread)" matches STARTDATA here and sets noRead below.
            if (StartsWith(item, start.text)) {
                rc.firstSectionKind = start.kind;
                break;
            }
        }
        if (rc.firstSectionKind == SectionData && StartsWith(item, "STARTDATA(NOREAD)"))
            rc.noRead = 1;
    }

    static void TrimRightBlanks(std::string& line) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
    }

    HWND owner_;
    int step_;
    RcpEntry* buffer_;
    // 0: nothing but comments, empty lines or UNITEXT so far; 1: the first line must be
    // STARTCONTROL; 2: parameters; 3: parameters after the title line; 4: FINISHCONTROL seen, the
    // first section line is next. It never goes back.
    int state_ = 0;
    bool done_ = false;
    // The item being gathered; it outlives a line, since a parameter may go on in the next one.
    std::string item_;
};

// Control-stage values taken from a UTF-8 text become text of the active
// code page when the run's engine text is not UTF-8.
void ValuesToRunTextForm(RcpEntry* buffer) {
    if (!HeldTextIsUtf8 || buffer[RcpUniText].state != RcpNotGiven)
        return;
    for (int i = 0; i < RcpEntryCount; ++i) {
        if (buffer[i].state == RcpNotGiven)
            continue;
        // The target is a separate buffer because the entry is also the source. A result of 0 or
        // less leaves the UTF-8 value in place.
        std::string converted(RcpValueSize, '\0');
        if (UTF8StringToLocaleStringN(buffer[i].value, converted.data(), RcpValueSize) > 0)
            CopyBounded(buffer[i].value, RcpValueSize, converted.c_str());
    }
    std::string title(257, '\0');
    if (UTF8StringToLocaleStringN(TheGlobal->ScriptTitle, title.data(), 257) > 0)
        CopyBounded(TheGlobal->ScriptTitle, 257, title.c_str());
}

// Works in one direction only: a place not beginning with H turns an interactive run into a batch
// run. Steps calls it twice, since the place can come from the extra text or from the script.
void ApplyRunPlace(vqvars* vq, const RcpEntry* buffer) {
    if (vq->runMode == RunModeInteractive && buffer[RcpRunPlace].state != RcpNotGiven &&
        buffer[RcpRunPlace].value[0] != 'H')
        vq->runMode = RunModeBatch;
}

int StartupFields(vqvars* vq, const RcpEntry* buffer) {
    vq->minShow = TheGlobal->CMValue;
    vq->unicodeText = buffer[RcpUniText].state != RcpNotGiven ? 1 : 0;
    vq->oldNames = buffer[RcpOldNames].state != RcpNotGiven ? 1 : 0;
    if (buffer[RcpMinShow].state != RcpNotGiven) {
        int number = std::atoi(buffer[RcpMinShow].value);
        if (number < 0)
            number = 0;
        // The value never goes below CMValue: with a CMValue of 10, a given 3 becomes 10 and a
        // given 25 stays.
        vq->minShow = number < TheGlobal->CMValue ? TheGlobal->CMValue : number;
    }
    SetRunTitle(nullptr, TheGlobal->ScriptTitle);
    return 0;
}

int Steps(HWND owner, int step, const char* extraControl, RcpEntry* buffer) {
    vqvars* vq = TheEngine();
    RunControl& rc = TheGlobal->Rcp;
    TheGlobal->ScriptTitle[0] = '\0';
    SetRunTitle(owner, "");
    if (extraControl != nullptr)
        ParseExtraControl(owner, step, buffer, extraControl);
    ApplyRunPlace(vq, buffer);
    if (vq->abortFlag != AbortNone)
        return -1;
    if (vq->scriptText == nullptr) {
        if (!PreScan(vq))
            return -1;
    } else if (HeldTextIsUtf8) {
        // StartupFields may have set unicodeText to 0 since the text was read, so the held form
        // sets it again.
        vq->unicodeText = 1;
    }
    // At this point only the extra text can have filled this entry. The script's control stage is
    // then not read, and the run steps are fixed to "C".
    if (buffer[RcpPpOnly].state != RcpNotGiven) {
        buffer[RcpRunSteps].state = RcpGiven;
        CopyBounded(buffer[RcpRunSteps].value, RcpValueSize, "C");
    } else {
        ControlStageReader reader(owner, step, buffer);
        if (reader.Read(vq->scriptText, vq->scriptTextLength) != 0)
            return -1;
    }
    ValuesToRunTextForm(buffer);
    ApplyRunPlace(vq, buffer);
    if (vq->abortFlag != AbortNone)
        return -1;
    int result = 0;
    if (step == StartupStep)
        result = CheckStartupRcps(owner, buffer);
    else if (step == ControlStep)
        result = ApplyControlRcps(owner, buffer);
    else
        return StartupFields(vq, buffer);
    if (result == 0 && vq->abortFlag == AbortNone) {
        vq->flushLogOnError = rc.fullInfo;
        vq->ppInfo = rc.fullInfo;
        if (step == ControlStep) {
            const std::string line = std::string(vq->brandName) + " version " +
                                     TheGlobal->FullVersion + " startup completed";
            RunLogLine(vq, LogStamp, line.c_str());
        }
    }
    return vq->abortFlag != AbortNone ? -1 : result;
}
} // namespace

int RunStartup(HWND owner, int step, const char* extraControl) {
    vqvars* vq = TheEngine();
    if (vq == nullptr)
        return -1;
    RunControl& rc = TheGlobal->Rcp;
    rc.firstSectionKind = SectionNone;
    if (step == StartupFieldsOnly || step == StartupStep) {
        if (!ResolveScriptPath(vq))
            return -1;
        if (step == StartupStep)
            CopyBounded(vq->scriptPathAtStart, PathBufferSize, TheGlobal->ScriptPath);
        // Cleared for the two startup steps only, so an abort raised before the control step still
        // stops Steps.
        vq->abortFlag = AbortNone;
        FreeListData(rc);
        TheGlobal->Counts = EngineCountGroup{};
    } else {
        const std::string first =
            std::string(vq->brandName) + " version " + TheGlobal->FullVersion + " startup";
        RunLogLine(vq, LogStamp, first.c_str());
        RunLogLine(vq, LogStamp, TheGlobal->ScriptPath);
    }
    // Section only ever sets this to 1, so each pass has to clear it first.
    rc.noRead = 0;
    // The zero fill gives each entry the state RcpNotGiven and an empty value. The block takes 81
    // entries of 2008 bytes, 162648 in all, and lives for one call: each step fills a buffer of
    // its own.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(RcpEntry) * RcpEntryCount);
    if (block == nullptr) {
        RunMessageText(owner, MsgOutOfMemory, "Parameter buffer", MB_OK | MB_ICONWARNING);
        return -1;
    }
    auto* buffer = static_cast<RcpEntry*>(GlobalLock(block));
    int result = -1;
    if (buffer != nullptr) {
        result = Steps(owner, step, extraControl, buffer);
        GlobalUnlock(block);
    }
    FreeGlobalBlock(owner, &block, "hglbVQP");
    return result;
}
