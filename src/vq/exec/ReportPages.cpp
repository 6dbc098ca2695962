// The report file, its pages and the stage summaries.
#include "vq/exec/ReportPages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/EngineCatalogues.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/IdfFile.h"
#include "vq/exec/NumberField.h"
#include "vq/exec/RawUnits.h"
#include "vq/exec/RecordListing.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"

namespace {
// The handle can be null, as CloseReportFile and a failed CreateReportFile leave it, or
// INVALID_HANDLE_VALUE. Both count as no report, so every write in the run may go through here
// without a report file.
bool ReportOpen(const COMTXI* x) {
    return x->reportFile != nullptr && x->reportFile != INVALID_HANDLE_VALUE;
}

// The binding is a 1-based index into preservePositions, and 0 means the system variable is not
// bound. A binding out of range, or a record not yet set up, also gives null. The result points
// into the record itself, so writing through it changes the bound variable.
int16_t* BoundWords(COMTXI* x, int systemVariable) {
    const int index = x->systemBinding[systemVariable];
    if (index < 1 || index > x->preserveCount || x->data == nullptr || x->dataIndex == nullptr)
        return nullptr;
    return RecordWord(x, x->preservePositions[index - 1]);
}

// The value of a bound text variable (the report's header or footer).
std::wstring BoundText(COMTXI* x, int systemVariable) {
    const int index = x->systemBinding[systemVariable];
    const int16_t* w = BoundWords(x, systemVariable);
    std::wstring text;
    if (w == nullptr)
        return text;
    // The index needs no check of its own here, because BoundWords gives null for one out of
    // range.
    const int words = x->preserveWords[index - 1];
    const vqvars* vq = TheEngine();
    // A word holds one wide character in the Unicode form and two bytes in the other. A variable
    // of 5 words therefore gives at most 5 characters here and at most 10 bytes below. Both loops
    // also stop at a zero, since a full variable has no terminator.
    if (vq != nullptr && vq->unicodeText) {
        const wchar_t* u = reinterpret_cast<const wchar_t*>(w);
        for (int i = 0; i < words && u[i] != 0; ++i)
            text.push_back(u[i]);
    } else {
        std::string bytes;
        const char* b = reinterpret_cast<const char*>(w);
        for (int i = 0; i < 2 * words && b[i] != 0; ++i)
            bytes.push_back(b[i]);
        text.resize(bytes.size() + 1);
        const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                          text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<size_t>(std::max(n, 0)));
    }
    // A variable holding only blanks becomes an empty text, which ListPageBreak takes as no header
    // or footer line to write.
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return text;
}

// WriteListLine does not count what it writes, so a line that uses up page space is counted here
// or through ListLineCounter by its caller.
void CountLine(COMTXI* x) {
    ListLineCounter(x, 2, 1);
    ++x->rulerCounter;
}

// Each word is padded to eight characters, so the title and page number after it start in the same
// column for every code.
const char* BrandWord(int brandCode) {
    switch (brandCode) {
    case 70:
        return " Brisel ";
    case 72:
        return " DOVAL  ";
    case 73:
        return " Ambrel ";
    default:
        return " TAVIR  ";
    }
}

std::wstring Widen(const std::string& text) {
    // A UTF-8 byte never gives more than one wide character, so the byte count is room enough. The
    // extra place keeps the buffer from being empty, and a failed or empty conversion ends as an
    // empty text.
    std::wstring out(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

// A time-stamp line of the run log and, when a page is open and the report
// is not stripped, a report line.
void SummaryLine(COMTXI* x, const char* format, long value, bool always) {
    if (!always && value <= 0)
        return;
    char line[96];
    std::snprintf(line, sizeof line, format, value);
    RunLogLine(TheEngine(), LogStamp, line);
    // Mode 3 only reads the counter, and a count above 0 means a page has been started. The line
    // is not counted here; ListSummary adjusts the counter after its group of lines.
    if (!TheGlobal->Rcp.stripReport && ListLineCounter(x, 3, 0) > 0)
        WriteListLine(x, line);
}

std::string NameFromScriptFolder(const char* path) {
    const vqvars* vq = TheEngine();
    std::string name = path;
    if (vq != nullptr) {
        const size_t n = std::strlen(vq->scriptFolder);
        // The folder is compared without regard to case, and the separator after it is dropped as
        // well: with the folder C:\jobs, the path c:\Jobs\a.dat becomes a.dat. A path outside the
        // folder is kept whole.
        if (n > 0 && name.size() > n && _strnicmp(name.c_str(), vq->scriptFolder, n) == 0) {
            size_t from = n;
            if (name[from] == '\\')
                ++from;
            name = name.substr(from);
        }
    }
    return name;
}

// Trailing zeros after the decimal point and a trailing point removed.
std::string Plain(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    std::string s = text;
    // Zeros are taken off only behind a decimal point, so 12.500000 becomes 12.5 and 100.000000
    // becomes 100, not 1. Text without a point, such as that of an infinite value, is left alone.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s;
}
} // namespace

// Removes an earlier report of the same name, creates the new one and starts it with the UTF-8
// mark that fits the encoding WriteListLine uses. It returns 0 with reportFile set, or -1 with
// reportFile null or, when there is no engine, untouched.
int CreateReportFile(COMTXI* x) {
    vqvars* vq = TheEngine();
    if (vq == nullptr)
        return -1;
    char path[2 * PathBufferSize] = {};
    ReportFileName(nullptr, TheGlobal->Rcp.outputBase, vq->oldNames, path, sizeof path);
    DeleteFileA(path);
    // Made here rather than through the engine's file opening, whose own
    // retry box would come before the message that says what follows.
    static const unsigned char Utf8Mark[] = {0xEF, 0xBB, 0xBF};
    FileStatus status;
    HANDLE file = FileOpen(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                           &status);
    // The mark is written only to an opened file. Otherwise status keeps the error of the open, so
    // the test below handles a failed open and a failed first write alike.
    if (file != INVALID_HANDLE_VALUE)
        status = FileWriteAll(file, Utf8Mark, sizeof Utf8Mark);
    if (!status.Ok()) {
        FileClose(&file);
        x->reportFile = nullptr;
        // The run goes on without a report, as though NORPT were given.
        SetLastError(status.Error);
        RunMessageSystemError(EngineOwner(vq), MsgFileWriteFailed, path, MB_OK | MB_ICONWARNING);
        TheGlobal->Rcp.noReport = 1;
        return -1;
    }
    x->reportFile = file;
    return 0;
}

int CloseReportFile(COMTXI* x) {
    // The waiting lines must be written while the handle is still open. Clearing the handle
    // afterwards makes a second call close nothing.
    FlushListingOutput(x);
    if (ReportOpen(x))
        CloseHandle(x->reportFile);
    x->reportFile = nullptr;
    return 0;
}

// Takes off trailing blanks but keeps the first character, so a text of one blank still gives a
// line of one blank, and length 0 gives just a line end. The line is not counted, and the run's
// messages are pumped even when no report is open.
int WriteListLine(COMTXI* x, const wchar_t* text, int length) {
    int n = length;
    if (n > 1) {
        while (n > 1 && text[n - 1] == L' ')
            --n;
    }
    if (ReportOpen(x)) {
        // One UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair takes four for
        // its two units. The two further bytes are kept for the line end, so it fits even after
        // the longest text.
        std::string bytes(static_cast<size_t>(n) * 3 + 2, '\0');
        int got = n > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, n, bytes.data(),
                                              static_cast<int>(bytes.size()), nullptr, nullptr)
                        : 0;
        got = std::max(got, 0);
        bytes[static_cast<size_t>(got)] = '\r';
        bytes[static_cast<size_t>(got) + 1] = '\n';
        ReportWriteBytes(x, bytes.data(), static_cast<size_t>(got) + 2);
    }
    return PumpRunMessages();
}

int WriteListLine(COMTXI* x, const char* text) {
    const std::wstring wide = Widen(text);
    return WriteListLine(x, wide.c_str(), static_cast<int>(wide.size()));
}

// Mode 1 sets the counter, mode 2 adds to it, and any other mode just reads it. When the system
// variable is bound, its value in the record is the starting point, so a change made to that
// variable also moves the page breaks.
int ListLineCounter(COMTXI* x, int mode, int32_t value) {
    int16_t* bound = BoundWords(x, SysXRPTLN);
    int32_t count = bound != nullptr ? WordsToInt32(bound) : x->reportLineCount;
    switch (mode) {
    case 1:
        count = value;
        break;
    case 2:
        count += value;
        break;
    default:
        return count;
    }
    // Both places are written, so reportLineCount holds the current count if the variable cannot
    // be reached on a later call.
    if (bound != nullptr)
        Int32ToWords(count, bound);
    x->reportLineCount = count;
    return count;
}

// Mode 1 makes room for one line and counts it before the caller writes it. Mode 2 starts a new
// page in any case, and mode 3 only ends the current page with its footer. A stripped report has
// no pages, so nothing happens there.
int ListPageBreak(COMTXI* x, int mode) {
    GlobalRecord* g = TheGlobal;
    const RunControl& rc = g->Rcp;
    if (rc.stripReport)
        return 0;
    const int32_t n = ListLineCounter(x, 3, 0);
    const int32_t perPage = rc.reportLinesPerPage;
    const bool footerBound = x->systemBinding[SysXRPTJF] != 0;
    if (n != 0) {
        // Two lines are held back for the blank line and the footer. With 60 lines a page, a count
        // of 58 still takes the line and becomes 59, and at 59 the footer is due.
        if (mode == 1 && n <= perPage - 2) {
            CountLine(x);
            return 0;
        }
        if (g->Counts.ReportPages >= 1 && footerBound) {
            // These two lines are not counted, because the counter is either set again for the new
            // page or, in mode 3, the page is finished.
            WriteListLine(x, " ");
            const std::wstring footer = BoundText(x, SysXRPTJF);
            if (!footer.empty()) {
                const std::wstring line = std::wstring(15, L' ') + footer;
                WriteListLine(x, line.c_str(), static_cast<int>(line.size()));
            }
        } else if (mode == 1 && n <= perPage) {
            // Without a footer, or before the first page, the whole length is used: with 60 lines
            // a page, counts 59 and 60 still take a line, and 61 starts a new page.
            CountLine(x);
            return 0;
        }
    }
    if (mode == 3)
        return 0;
    if (rc.carriageControl[0] == 'S')
        WriteListLine(x, "\f");
    else if (rc.carriageControl[0] == 'F')
        WriteListLine(x, "1");
    // The page number is raised before the status text and the heading, which both show it.
    ++g->Counts.ReportPages;
    if (x->systemBinding[SysXRPTPG] != 0)
        BumpSystemVariable(SysXRPTPG);
    char status[32];
    std::snprintf(status, sizeof status, "Page %ld ", static_cast<long>(g->Counts.ReportPages));
    RunStatus(nullptr, 2, status);
    ListLineCounter(x, 1, 1);
    if (x->systemBinding[SysXRPTJH] != 0) {
        if (SettingInForce("PGN") != 0) {
            WriteListLine(x, (" Page " + std::to_string(g->Counts.ReportPages)).c_str());
            CountLine(x);
        }
        const std::wstring header = BoundText(x, SysXRPTJH);
        if (!header.empty()) {
            const std::wstring line = L" " + header;
            WriteListLine(x, line.c_str(), static_cast<int>(line.size()));
            CountLine(x);
        }
        WriteListLine(x, " ");
    } else {
        std::string title = g->ScriptTitle;
        // The title is padded or cut to 80 characters. With the eight of the brand word and six
        // blanks, the word Page always starts in column 95.
        title.resize(80, ' ');
        const std::string line = std::string(BrandWord(g->BrandCode)) + title + "      Page " +
                                 std::to_string(g->Counts.ReportPages);
        WriteListLine(x, line.c_str());
        WriteListLine(x, " ");
        ListLineCounter(x, 2, 2);
    }
    x->rulerCounter = 99;
    // This counts the line the caller is about to write. Under the standard title the counter goes
    // from 1 to 3 for the two heading lines and then to 4.
    CountLine(x);
    return 0;
}

void txDataLines(COMTXI* x, int unit) {
    if (unit < 1 || unit > 64) {
        RunMessageText(nullptr, MsgInternalError, "txDataLines", MB_OK | MB_ICONWARNING);
        return;
    }
    const ExecRawUnit* u = x->units[unit];
    if (u == nullptr)
        return;
    const std::string name = NameFromScriptFolder(u->name);
    auto emit = [&](const std::string& line) {
        if (!TheGlobal->Rcp.stripReport) {
            // The page break comes first, because it counts the line and may put a heading before
            // it. A stripped report skips both steps, while the run log gets the line either way.
            ListPageBreak(x, 1);
            WriteListLine(x, line.c_str());
        }
        RunLogLine(TheEngine(), LogDetail, line.c_str());
    };
    char line[128];
    if (u->blankLines > 0)
        std::snprintf(line, sizeof line, " %ld lines (plus %ld blank lines) read from ",
                      static_cast<long>(u->linesRead), static_cast<long>(u->blankLines));
    else
        std::snprintf(line, sizeof line, " %ld lines read from ", static_cast<long>(u->linesRead));
    emit(line + name);
    if (u->lockedSkipped > 0) {
        std::snprintf(line, sizeof line, " %ld records skipped because locked from ",
                      static_cast<long>(u->lockedSkipped));
        emit(line + name);
    }
    if (u->linesWritten > 0) {
        std::snprintf(line, sizeof line, " %ld lines written to ",
                      static_cast<long>(u->linesWritten));
        emit(line + name);
    }
}

int ListSummary(COMTXI* x) {
    RunControl& rc = TheGlobal->Rcp;
    vqvars* vq = TheEngine();
    if (x->stageKind == StageTables && x->idfList)
        CloseIdfListFile(x);
    // The counts, the closing of the units and the finishing of the IDF below belong to the data
    // stage; other stages leave here with StateGoOn.
    if (x->stageKind != StageData)
        return StateGoOn;
    SummaryLine(x, " Data lines read %ld", x->dataLinesRead, true);
    SummaryLine(x, " Blank data lines not read %ld", x->blankLinesNotRead, false);
    SummaryLine(x, " Records %ld", x->recordsCounted, false);
    SummaryLine(x, " Data lines punched %ld", x->linesPunched, false);
    SummaryLine(x, " Blank data lines not punched %ld", x->blankLinesNotPunched, false);
    if (ListLineCounter(x, 3, 0) != 0) {
        if (!rc.stripReport)
            WriteListLine(x, " End of data");
        ListLineCounter(x, 2, 2);
    }
    LogRunCount(nullptr, LogDetail, "Number of times reached finish data", x->finishDataReached);
    LogRunCount(nullptr, LogDetail, "Write commands rejected", x->writesRejected);
    LogRunCount(nullptr, LogDetail, "Write commands accepted", x->recordsAccepted);
    // The units are closed before the noWrite test, so they are closed whether or not an IDF is to
    // be finished.
    CloseStageUnits(x);
    if (rc.noWrite) {
        RunLogLine(vq, LogStamp, "Records not written to IDF");
        return StateGoOn;
    }
    return FinishIdfForStage(x) == 0 ? StateGoOn : StateStop;
}

namespace {
// Walks the stage's code from its first instruction: each instruction in
// turn, with its length; false on faulty code.
template <class Visit>
bool WalkStageCode(COMTXI* x, Visit visit) {
    // Code positions are 1-based and codeWords is the last valid one. The visitor steers the walk:
    // 0 goes on, a positive value ends it early as a success, and a negative value reports faulty
    // code.
    int32_t pc = 1;
    while (pc <= x->codeWords) {
        const int16_t* in = x->code + pc;
        const int length = InstructionWords(in, x->codeWords - pc + 1);
        // The words left, counted from this instruction, are passed along as the limit. A length
        // below 1 must end the walk, or pc would never move on.
        if (length < 1)
            return false;
        // Opcode 110 ends the walk when it is the last instruction of the code, and the visitor
        // does not see it. Anywhere else it is passed on like the others.
        if (in[0] == 110 && pc + length > x->codeWords)
            return true;
        const int r = visit(in, length);
        if (r < 0)
            return false;
        if (r > 0)
            return true;
        pc += length;
    }
    return true;
}

void ApplySettings(COMTXI* x, const int16_t* in) {
    // Going back to the stage's copy first means each settings instruction replaces the one before
    // it: a setting it does not name returns to its value in the copy.
    std::memcpy(TheGlobal->RunSettings, x->settingsCopy, sizeof x->settingsCopy);
    const int n = in[1];
    // The pairs of setting number and value start at word 3. With in[1] equal to 5, i takes 1 and
    // 3, giving the pairs in words 3 and 4 and in words 5 and 6. Setting numbers are 1-based, and
    // those out of range are skipped.
    for (int i = 1; i + 1 <= n - 1; i += 2) {
        const int k = in[2 + i];
        if (k >= 1 && k <= SettingsCount)
            TheGlobal->RunSettings[k - 1] = in[3 + i];
    }
}

// Goes through the code again without records, using the ordinary listing routines to write the
// items of each list statement after its occurrence line. Opcode 141 opens a statement and 142
// closes it; between them just the listing opcodes are accepted.
bool ListSummaryWalk(COMTXI* x) {
    const bool dataStage = x->stageKind == StageData;
    bool afterTest = false;
    bool inStatement = false;
    bool faulty = false;
    const bool walked = WalkStageCode(x, [&](const int16_t* in, int) -> int {
        // An abort ends the walk with a positive value, so it is not reported as a program error
        // below.
        if (TheEngine() != nullptr && TheEngine()->abortFlag != AbortNone)
            return 1;
        const int op = in[0];
        if (!inStatement) {
            // The mark stays set until the next list statement, which uses it to decide whether a
            // percentage of tests is shown.
            if (op == 56 || op == 57)
                afterTest = true;
            else if (op == 40)
                ApplySettings(x, in);
            else if (op == 141) {
                const int32_t stmt = WordsToInt32(in + 1);
                double listed = 0, missed = 0;
                if (const int32_t* counters = ListStatementCounters(x, stmt)) {
                    listed = counters[0];
                    missed = counters[1];
                }
                x->listingKind = 1;
                // Leaving inStatement false makes the walk pass over the item instructions of this
                // statement up to the next 141.
                if (listed == 0 && SettingInForce("BRS") != 0) {
                    afterTest = false;
                    return 0;
                }
                // The two extra lines make the page break fall early, so that the occurrence line
                // does not stand last on a page. With 60 lines and no footer, a count of 57 goes
                // to 59, then 60, then back to 58. A count of 59 goes to 61 and starts a new page,
                // where the standard heading leaves 4, and nothing is taken back.
                ListLineCounter(x, 2, 2);
                ListPageBreak(x, 1);
                if (ListLineCounter(x, 3, 0) > 5)
                    ListLineCounter(x, 2, -2);
                std::string line = " Occurrences " + std::to_string(static_cast<long>(listed));
                if (afterTest && dataStage) {
                    const double tests = listed + missed;
                    // Rounds to the nearest whole percent: 2 listed and 1 missed give 66.67, shown
                    // as 67% of 3 tests. No tests at all give 0 instead of a division by zero.
                    const long percent =
                        tests > 0 ? static_cast<long>(std::floor(listed * 100 / tests + 0.5)) : 0;
                    line += " (" + std::to_string(percent) +
                            "%). Tests " + std::to_string(static_cast<long>(tests));
                }
                line += " -";
                WriteListLine(x, line.c_str());
                inStatement = true;
                afterTest = false;
            }
            return 0;
        }
        switch (op) {
        case 107:
        case 144:
        case 147:
            return 0;
        case 145:
            // A text item: its pieces after a blank, as the listing writes them.
            if (EXEC_CALL(x, BuildDelimitedLabelLine, in) != StateGoOn)
                faulty = true;
            return faulty ? -1 : 0;
        case 146:
            x->storageKind = in[1] == 3 ? StoreColumnPunches : StoreFieldText;
            x->firstWord = WordsToInt32(in + 2);
            // Kind 3 names a single position. For the others the second operand is a length, so a
            // start of 11 with length 3 ends at 13.
            x->lastWord = in[1] == 3 ? x->firstWord : x->firstWord + WordsToInt32(in + 4) - 1;
            [[fallthrough]];
        case 148:
        case 149:
            // Only opcode 148 names a variable entry to load. Opcode 146 has just set its field
            // above, and 149 lists with what is already in place.
            if (op == 148)
                LoadVariableEntry(in[1]);
            if (EXEC_CALL(x, ListRecordVariables, 0, 0) != StateGoOn)
                faulty = true;
            return faulty ? -1 : 0;
        case 142:
            // Writes what the items have left in the listing line. The length is then cleared so
            // that the next statement starts with an empty line.
            if (x->listingLength > 0 && EXEC_CALL(x, EmitOutputRecord) != StateGoOn)
                return -1;
            x->listingLength = 0;
            inStatement = false;
            return 0;
        default:
            faulty = true;
            return -1;
        }
    });
    if (!walked || faulty) {
        LogEngineMessage(TheGlobal, EmProgramError);
        return false;
    }
    return true;
}

// One figure of a column distribution in a field of `width` places: the
// number field's rounding, replacement characters and percent sign.
std::wstring DistributionField(double value, int width, int decimals, bool percent,
                               bool percentSign) {
    // A percentage is formatted one place narrower than its field. The returned text still has the
    // full width, so columns stay in line with or without a percent sign.
    const int places = percent ? width - 1 : width;
    wchar_t cells[40];
    std::fill(cells, cells + 40, L' ');
    FormatNumberField(value, cells, places, decimals, percentSign ? 1 : 0,
                      SettingCharacter("CAZ", L'0'), SettingCharacter("CNZ", L'0'),
                      SettingCharacter("CUV", L' '), 0);
    return std::wstring(cells, static_cast<size_t>(width));
}

void ColumnDistributions(COMTXI* x) {
    // The walk starts from the stage's settings and follows the settings instructions on its way,
    // so each distribution is shown under the settings in force at its own place in the code.
    std::memcpy(TheGlobal->RunSettings, x->settingsCopy, sizeof x->settingsCopy);
    const bool walked = WalkStageCode(x, [&](const int16_t* in, int) -> int {
        if (TheEngine() != nullptr && TheEngine()->abortFlag != AbortNone)
            return 1;
        if (in[0] == 40)
            ApplySettings(x, in);
        if (in[0] != 116 || x->stats == nullptr)
            return 0;
        const int32_t first = WordsToInt32(in + 1);
        const int32_t columns = WordsToInt32(in + 3);
        const int32_t position = WordsToInt32(in + 5);
        // Turns a 1-based position in 16-bit words into an index of doubles, four words each:
        // position 1 gives 0 and position 5 gives 1.
        const int32_t at = (position + 3) / 4 - 1;
        // The block holds two totals and 18 cells for each column. The product is taken in 64 bits
        // so that a large column count cannot overflow and slip past the limit.
        if (at < 0 || (at + 2 + 18 * int64_t{columns}) * 4 > x->statisticsWords)
            return -1;
        const std::wstring label = LabelTextLine(x, WordsToInt32(in + 7));
        const double* counts = x->stats + at;
        const double v = counts[0];
        const double w = counts[1];
        // Absolute figures are shown unless RTT alone is set. With both settings on, each column
        // gets a second line with the percentages.
        const bool absolute = SettingInForce("PRC") != 0 || SettingInForce("RTT") == 0;
        const bool both = SettingInForce("PRC") != 0 && SettingInForce("RTT") != 0;
        const int absoluteDecimals = SettingInForce("DPT");
        const int percentDecimals = SettingInForce("DPR");
        const bool percentSigns = SettingInForce("PCS") != 0;
        // A column takes two lines, or three with the percentage line, so fewer columns go on a
        // page when both are shown: 20 columns make 40 lines and 16 make 48.
        const int perBlock = both ? 16 : 20;
        const bool punch = x->rawForm == RawPunch;
        const char* ruler =
            punch ? "  COL      V     X     0     1     2     3     4     5     6     7     8     "
                    "9    C0    C1    C2   C3+    SUM    NB   COL"
                  : "  COL     '+'   '-'    0     1     2     3     4     5     6     7     8     "
                    "9    OTH   ANY   BL   COL";
        // This limits the cells shown to those the ruler names. The stored step from column to
        // column stays 18 in both forms.
        const int categories = punch ? 18 : 15;
        // A share of the weighted total; undefined without one.
        auto percentOf = [&](double cell) { return w != 0 ? cell * 100 / w : MissingReal; };
        for (int32_t c0 = 0; c0 < columns; c0 += perBlock) {
            ListPageBreak(x, 2);
            std::string head = " Occurrences " + Plain(v);
            if (w != v)
                head += ". Total " + Plain(w);
            std::wstring wide = Widen(head.c_str());
            if (!label.empty())
                wide += L"   " + label;
            WriteListLine(x, wide.c_str(), static_cast<int>(wide.size()));
            WriteListLine(x, " ");
            WriteListLine(x, ruler);
            for (int32_t c = c0; c < std::min(columns, c0 + perBlock); ++c) {
                const double* cells = counts + 2 + 18 * c;
                char number[32];
                std::snprintf(number, sizeof number, "%6ld", static_cast<long>(first + c));
                std::wstring line = Widen(number);
                // Six blanks stand under the column number, so the percentages line up with the
                // figures above them.
                std::wstring percents(6, L' ');
                for (int k = 0; k < categories; ++k) {
                    // Cell 16, under SUM, is one place wider, as in the ruler. It is reached only
                    // in the punch form.
                    const int width = k == 16 ? 7 : 6;
                    // When percentages stand alone they are always given with the sign; on the
                    // second line, below absolute figures, the PCS setting decides.
                    line += absolute ? DistributionField(cells[k], width, absoluteDecimals, false,
                                                         false)
                                     : DistributionField(percentOf(cells[k]), width,
                                                         percentDecimals, true, true);
                    if (both)
                        percents += DistributionField(percentOf(cells[k]), width,
                                                      percentDecimals, true, percentSigns);
                }
                std::snprintf(number, sizeof number, " %ld", static_cast<long>(first + c));
                line += Widen(number);
                WriteListLine(x, line.c_str(), static_cast<int>(line.size()));
                if (both)
                    WriteListLine(x, percents.c_str(), static_cast<int>(percents.size()));
                WriteListLine(x, " ");
            }
        }
        return 0;
    });
    if (!walked)
        LogEngineMessage(TheGlobal, EmProgramError);
}

// A COUNT statement has run when the first double of its block, its number of occurrences, is
// above 0. The walk stops at the first such statement, and CloseStage uses the answer to leave out
// pages of empty distributions.
bool CountStatementRan(COMTXI* x) {
    bool ran = false;
    WalkStageCode(x, [&](const int16_t* in, int) -> int {
        if (in[0] == 116 && x->stats != nullptr) {
            const int32_t at = (WordsToInt32(in + 5) + 3) / 4 - 1;
            if (at >= 0 && at * 4 < x->statisticsWords && x->stats[at] > 0)
                ran = true;
        }
        return ran ? 1 : 0;
    });
    return ran;
}

bool ListStatementRan(COMTXI* x) {
    bool ran = false;
    WalkStageCode(x, [&](const int16_t* in, int) -> int {
        if (in[0] == 141) {
            const int32_t* counters = ListStatementCounters(x, WordsToInt32(in + 1));
            // The counters are the records listed and missed. Either one above 0 shows that the
            // statement was reached, even if its test let nothing through.
            if (counters != nullptr && (counters[0] > 0 || counters[1] > 0))
                ran = true;
        }
        return ran ? 1 : 0;
    });
    return ran;
}
} // namespace

int32_t* ListStatementCounters(COMTXI* x, int32_t stmt) {
    // Four words from the (odd) statistics position: two int32 counters
    // beside the doubles of the COUNT statements.
    if (x->stats == nullptr || stmt < 1 || stmt % 2 == 0 || stmt + 3 > x->statisticsWords)
        return nullptr;
    // An odd position gives an even word offset, which keeps the 32-bit counters aligned: position
    // 3 starts at word offset 2, byte 4. The pointer refers to the live statistics, so writing
    // through it changes the counts.
    return reinterpret_cast<int32_t*>(reinterpret_cast<int16_t*>(x->stats) + (stmt - 1));
}

int CloseStage(COMTXI* x) {
    GlobalRecord* g = TheGlobal;
    const RunControl& rc = g->Rcp;
    vqvars* vq = TheEngine();
    // Set before ListSummaryWalk, which calls the general listing routines; it is not cleared
    // again here.
    x->summaryListing = true;
    if (!rc.noListSummary) {
        if (!ListStatementRan(x)) {
            if (x->stageKind == StageData && !rc.terse)
                RunLogLine(vq, LogDetail, "No list summary, no lists executed");
        } else if (!rc.stripReport) {
            // The summary starts on a page of its own, which also gives the walk an open page and
            // a set line counter.
            ListPageBreak(x, 2);
            WriteListLine(x, " List summary");
            ListSummaryWalk(x);
        }
    }
    // Unlike the list summary, this part asks for a report to be in use but does not test
    // stripReport; ListPageBreak then leaves out the page headings.
    if (!rc.noListSummary && !rc.noReport && CountStatementRan(x))
        ColumnDistributions(x);
    // A walk an abort stopped, by the user or by an engine error, adds
    // nothing.
    if (vq == nullptr || vq->abortFlag == AbortNone) {
        g->Counts.DataLinesRead += x->dataLinesRead;
        g->Counts.DataLinesPunched += x->linesPunched;
    }
    return StateGoOn;
}
