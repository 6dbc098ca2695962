// The preparation of a stage: the compiled code and labels files at the
// first stage, the stage header, the variable directory, the bindings of
// the system variables, the tables file, the memory plan, the data index,
// the passes of a TABLES stage and the stage's code, checked once before
// it runs.
#include "vq/exec/PrepareStage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/EngineCatalogues.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "dataentry/PunchCodes.h"
#include "vq/host/CsvReaders.h"
#include "vq/host/IdfCodec.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/host/WorkFileStore.h"

namespace {
// Takes the next stage from the compiled code file and fills the shared COMTXI record until the
// stage can run. PrepareStage resets the state of the stage before, opens the files at the first
// stage, finds the stage header through the position table in the file header, then loads the
// variable directory, opens the intermediate file and binds names. PrepareStageAreas then sizes
// and allocates the memory from those values, so it must come after them, and the code is read
// last into the block it made. NextTablesSlots looks one stage ahead and numbers its slots by the
// same function. Failures raise stageSeverity to 2 and give 1.
constexpr int IcfUnit = 50;
constexpr int IlfUnit = 52;
// The stage positions are 4-byte integers from header offset 280, so 442 of them end at byte 2048.
constexpr int MaximumStages = 442;
// PassRecordsMost divides this by the 16-bit words of a slot, so it acts as a number of words: a
// full pass takes up to twice as many bytes.
constexpr int PassDataBytes = 16384000;
// The record slots a streamed pass reads at a time: small enough to stay in
// the processor's cache, so that a large pass touches no fresh memory.
constexpr int StreamChunkBytes = 131072;

HWND Owner() {
    return EngineOwner(TheEngine());
}

// Offsets count bytes from 0. The copy avoids reading a short through a pointer that may not be
// aligned for it.
int16_t HeaderShort(const COMTXI* x, int offset) {
    int16_t v;
    std::memcpy(&v, x->icfHeader + offset, 2);
    return v;
}

// Used for the table of stage positions: stage n, counted from 1, has its position at offset 280 +
// 4 * (n - 1).
int32_t HeaderInt(const COMTXI* x, int offset) {
    int32_t v;
    std::memcpy(&v, x->icfHeader + offset, 4);
    return v;
}

void LogAllocated(const char* label, long bytes) {
    const std::string text = std::string("Bytes allocated to ") + label;
    LogRunCount(Owner(), LogDetail, text.c_str(), bytes);
}

// A movable block of the memory plan, zero-filled and locked; the size is
// logged with INFO.  `room` bytes more are kept after it, not counted in
// the plan (the room after a record that the intermediate file's encoder
// reads).  Null after a failure.
void* PlanBlock(HGLOBAL* handle, const char* label, size_t bytes, size_t room = 0) {
    if (TheGlobal->Rcp.fullInfo)
        LogAllocated(label, static_cast<long>(bytes));
    *handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes + room);
    if (*handle == nullptr)
        return nullptr;
    // The handle owns the block and the pointer is good while it stays locked. When locking fails
    // the handle is freed and cleared, so a null result leaves nothing for the caller to release.
    void* p = GlobalLock(*handle);
    if (p == nullptr) {
        GlobalFree(*handle);
        *handle = nullptr;
    }
    return p;
}

// The INFO lines of the buffers that are not blocks of the plan here: the
// record kept by the IDF reader and writer, the write marks of a WRITE BACK
// and the hold areas of the data files the stage reads.
void LogOtherBuffers(const COMTXI* x) {
    // Reads idfRecordWords, writeMarks and recordLength, so PrepareStageAreas calls it only after
    // recordLength is set. It allocates nothing.
    const RunControl& rc = TheGlobal->Rcp;
    const long n = x->idfRecordWords > 0 ? x->idfRecordWords : 0;
    if (x->stageKind == StageTables || (x->stageKind == StageData && !rc.noWrite))
        LogAllocated("idf buffer 1", 2 * (n + 2));
    if (x->stageKind == StageData && x->writeMarks > 0) {
        LogAllocated("write mark 1", 8L * (x->writeMarks + 2));
        LogAllocated("write mark 2", 4L * (x->writeMarks + 2));
    }
    const long c = x->recordLength;
    if (x->stageKind != StageData || c < 1)
        return;
    LogAllocated("data (A) hold area", 2 * c);
    const bool named[3] = {rc.dataFilesB[0][0] != '\0', rc.dataFileC[0] != '\0',
                           rc.dataFileD[0] != '\0'};
    static const char* const labels[3] = {"data (B) hold area", "data (C) hold area",
                                          "data (D) hold area"};
    for (int k = 0; k < 3; ++k)
        if (named[k])
            LogAllocated(labels[k], 2 * c);
}

// Raises the severity to 2 but never lowers a higher one. The constant 1 lets callers report and
// leave in a single return statement.
int Failed(COMTXI* x) {
    if (x->stageSeverity < 2)
        x->stageSeverity = 2;
    return 1;
}

// The answer to a failed allocation. Blocks obtained earlier are not released here; their handles
// and pointers stay in x.
int TooBig(COMTXI* x) {
    LogEngineMessage(TheGlobal, EmVqScriptTooBigUse);
    return Failed(x);
}

// System variables bind to a stage variable of the same name and a type
// that can hold them: IOBS a long integer, the report texts texts, the
// counters 32-bit integers.
bool BindsTo(int systemVariable, int type) {
    switch (systemVariable) {
    case SysIOBS:
        return type == 8;
    case SysXRPTJH:
    case SysXRPTJF:
        return type == 7;
    default:
        return type == 4;
    }
}

// Gives each matching variable an entry in the preserve lists, the positions and word counts from
// which PrepareStageAreas later sizes preserveSave. It needs wordsPerRecord already set, because a
// variable outside the record is refused.
void BindSystemVariables(COMTXI* x) {
    for (int v = 1; v <= x->entries; ++v) {
        const ExecVariable& e = x->variables[v];
        char name[33] = {};
        std::memcpy(name, e.name, 32);
        for (int n = 1; n <= SystemVariableCount; ++n) {
            if (!SameName(name, x->systemNames[n - 1]))
                continue;
            // The lists hold 64 entries. A wrong type, a full list or a position outside the
            // record gives a message and leaves the name unbound; the stage still goes on.
            if (!BindsTo(n, e.type) || x->preserveCount >= 64 || e.wordPosition < 1 ||
                e.wordPosition > x->wordsPerRecord) {
                LogEngineMessageText(TheGlobal, EmPreservedVariableWrongType, x->systemNames[n - 1],
                                     static_cast<int>(std::strlen(x->systemNames[n - 1])));
                continue;
            }
            // Counts the 16-bit words touched from the first bit on: firstBit 0 and width 32 make
            // 47 / 16 = 2, and firstBit 3 with width 14 also makes 2, as the field crosses a word
            // boundary. A width of zero still keeps one word.
            const int words = (e.firstBit + e.width + 15) / 16;
            x->preservePositions[x->preserveCount] = e.wordPosition;
            x->preserveWords[x->preserveCount] = words > 0 ? words : 1;
            ++x->preserveCount;
            // Stored after the count is raised, so bindings run from 1 and the 0 set at the start
            // of the stage means unbound. If two variables match the same name, the later one
            // holds the binding.
            x->systemBinding[n] = x->preserveCount;
            if (TheGlobal->Rcp.fullInfo) {
                const std::string text = std::string("Preserve ") +
                                         std::to_string(x->preserveCount) + " for " +
                                         x->systemNames[n - 1];
                LogRunCount(Owner(), LogDetail, text.c_str(),
                            x->preserveWords[x->preserveCount - 1]);
            }
        }
    }
}

// The CSV column map of a data file given as a CSV list file: each field
// of the list's header line after the first names the variable it sets.
// 0, or 1 after a failure (messages given).
int MapCsvColumns(COMTXI* x, int file) {
    const RunControl& rc = TheGlobal->Rcp;
    const short count = file == 0 ? rc.dataCountA : rc.dataCountB;
    const char* text = file == 0 ? rc.listTextA : rc.listTextB;
    // A negative count marks a file given as a list; with any other count, or without the header
    // text, there is nothing to map.
    if (count >= 0 || text == nullptr)
        return 0;
    std::vector<std::string> fields;
    int position = 0;
    for (;;) {
        char field[272] = {};
        const int ended = CsvField(nullptr, text, &position, field, sizeof field);
        fields.emplace_back(field);
        // CsvFieldEnded is the one result that lets the loop go on, so the line's last field is
        // stored before leaving. The size test stops a runaway header line at 30001 fields.
        if (ended != CsvFieldEnded || fields.size() > 30000)
            break;
    }
    const int n = static_cast<int>(fields.size());
    // Both arrays are indexed from 1, hence the extra element. A zero left in csvMap means that
    // the column sets no variable.
    x->csvValues[file] =
        static_cast<int64_t*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(int64_t)));
    x->csvMap[file] =
        static_cast<int16_t*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(int16_t)));
    if (x->csvValues[file] == nullptr || x->csvMap[file] == nullptr) {
        RunMessageText(Owner(), MsgOutOfMemory,
                       file == 0 ? "CSV header line" : "CSV header line (B)",
                       MB_OK | MB_ICONWARNING);
        return 1;
    }
    x->csvFields[file] = n;
    // Column k lies in fields[k - 1], and starting at 2 skips the list's first field. Columns that
    // match no variable are passed over silently.
    for (int k = 2; k <= n; ++k) {
        for (int v = 1; v <= x->entries; ++v) {
            char name[33] = {};
            std::memcpy(name, x->variables[v].name, 32);
            if (!SameName(name, fields[k - 1].c_str()))
                continue;
            x->csvMap[file][k] = static_cast<int16_t>(v);
            char line[96];
            std::snprintf(line, sizeof line,
                          file == 0 ? "CSV file column %d used to set $%s"
                                    : "CSV file (B) column %d used to set $%s",
                          v, name);
            RunLogLine(TheEngine(), LogDetail, line);
            // The column values are kept as 64-bit integers, so only the integer types 4 and 8 are
            // accepted. Another type stops the stage although the map entry is already written.
            if (x->variables[v].type != 4 && x->variables[v].type != 8) {
                RunMessageText(Owner(), MsgEntryWrongType, name, MB_OK | MB_ICONWARNING);
                return 1;
            }
            // The first variable of that name wins. Two columns with the same name both map to it.
            break;
        }
    }
    return 0;
}

// The IC= prefix: at most a card's width, trailing blanks cut, kept in the
// three record forms.
void TakeIcPrefix(COMTXI* x) {
    // The width is the card's columns, 80 when none are given, and never above 100. The value may
    // fill its whole array without a terminator, which is why strnlen bounds the scan.
    const RunControl& rc = TheGlobal->Rcp;
    const int width = std::min<int>(rc.cardColumns > 0 ? rc.cardColumns : 80, 100);
    int n = static_cast<int>(strnlen(rc.icValue, sizeof rc.icValue));
    n = std::min(n, width);
    while (n > 0 && rc.icValue[n - 1] == ' ')
        --n;
    x->icLength = n;
    std::memcpy(x->icBytes, rc.icValue, static_cast<size_t>(n));
    x->icBytes[n] = '\0';
    // The cast to unsigned char keeps bytes above 127 from being sign-extended into wrong wide
    // characters.
    for (int i = 0; i < n; ++i)
        x->icChars[i] = static_cast<unsigned char>(rc.icValue[i]);
    x->icChars[n] = 0;
    CharsToPunches(x->icBytes, n, x->icPunches);
}

// Positions count from 1: the file header is read at position 1. True means that the read
// succeeded; the position after the bytes is dropped.
bool ReadBytes(int unit, int position, void* out, int count) {
    int next = 0;
    return flgets(TheGlobal, unit, position, out, count, &next) == 0;
}

// Opens the compiled code and labels files at the first stage; 0 or 1.
int OpenRunFiles(COMTXI* x) {
    // Order matters here: the code file's header must be in x before its count can be checked, and
    // every later stage finds its own header through that same copy. The labels file is opened
    // only once the code file has passed.
    vqvars* vq = TheEngine();
    RunStatus(Owner(), 2, "Open files");
    // The report operation is optional, so a table without it is accepted and the run goes on with
    // no report file created here.
    if (!TheGlobal->Rcp.noReport && TheExecOperations().CreateReportFile != nullptr)
        TheExecOperations().CreateReportFile(x);
    if (OpenRunFile(vq, RunFileIcf, RunFileRead) != 0)
        return 1;
    const char* icfPath = vq->runFilePath[RunFileIcf - 1];
    if (flattach(TheGlobal, IcfUnit, icfPath, vq->runFile[RunFileIcf - 1], UnitAttachedRead) != 0 ||
        !ReadBytes(IcfUnit, 1, x->icfHeader, IcfHeaderBytes) ||
        std::memcmp(x->icfHeader + 8, "CODE....", 8) != 0) {
        LogEngineMessageText(TheGlobal, EmDiskFileError, icfPath,
                             static_cast<int>(std::strlen(icfPath)));
        return 1;
    }
    // The files are sound but the header itself forbids the run when the short at offset 256 is
    // above 1, so only the closing line is logged and no disk error.
    if (HeaderShort(x, 256) > 1) {
        RunLogLine(vq, LogError, CannotProceed);
        return 1;
    }
    const int stages = HeaderShort(x, 278);
    // Keeps the lookups in the position table within its 442 entries, since PrepareStage compares
    // the stage number with this count before it reads a position.
    if (stages < 1 || stages > MaximumStages) {
        LogEngineMessageText(TheGlobal, EmDiskFileError, icfPath,
                             static_cast<int>(std::strlen(icfPath)));
        return 1;
    }
    if (OpenRunFile(vq, RunFileIlf, RunFileRead) != 0)
        return 1;
    const char* ilfPath = vq->runFilePath[RunFileIlf - 1];
    // Only the first 16 bytes are read, to check the mark in bytes 8 to 15. Unlike the code file's
    // header they are not kept.
    char magic[16] = {};
    if (flattach(TheGlobal, IlfUnit, ilfPath, vq->runFile[RunFileIlf - 1], UnitAttachedRead) != 0 ||
        !ReadBytes(IlfUnit, 1, magic, 16) || std::memcmp(magic + 8, "LABELS..", 8) != 0) {
        LogEngineMessageText(TheGlobal, EmDiskFileError, ilfPath,
                             static_cast<int>(std::strlen(ilfPath)));
        return 1;
    }
    return 0;
}
} // namespace

namespace {
// Whether a name is made of ASCII letters, digits and underscores alone.
bool PlainName(const char* name) {
    // An empty name counts as plain, so SameName finds two empty names equal without asking the
    // locale.
    for (; *name != '\0'; ++name) {
        const char ch = *name;
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
              ch == '_'))
            return false;
    }
    return true;
}

} // namespace

// Both names must end with a null. Directory names are 32 bytes that may have no terminator, so
// callers copy them into a zeroed 33-byte buffer first.
bool SameName(const char* a, const char* b) {
    // Every variable of a stage is held against every system variable name:
    // two plain names are the same ignoring case exactly when their letters
    // match ignoring case, without the locale's comparison, which also
    // passes over characters that it ignores.
    if (PlainName(a) && PlainName(b)) {
        const auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch; };
        // The loop ends at the end of a or at the first difference, and b ending early is such a
        // difference. Both must therefore stand at their terminators: "AGE" and "AGES" stop with S
        // left in b.
        for (; *a != '\0' && upper(*a) == upper(*b); ++a, ++b) {
        }
        return *a == '\0' && *b == '\0';
    }
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

namespace {
// The last word of the leading temporary area that any variable of the stage
// can reach; the words after it up to the record are never read or written,
// so a record start need not clear them.  Spans are taken generously.
int32_t LastTemporaryWord(const COMTXI* x) {
    // The result is a slot word, so the four control words in front of the record are added to it.
    // wordsPerRecord and leadingTemporaries must be set before the call.
    const int32_t area = std::min(x->leadingTemporaries, x->wordsPerRecord);
    if (area <= 0)
        return 4;
    // The closer bound is worked out only for a DATA stage; the others get the whole area.
    if (x->stageKind != StageData)
        return area + 4;
    int32_t last = 0;
    for (int v = 1; v <= x->entries; ++v) {
        const ExecVariable& e = x->variables[v];
        if (e.wordPosition < 1 || e.wordPosition > area)
            continue;
        // A variable at word 10 with firstBit 0, width 16 and count 0 needs one word but is given
        // the minimum span of 4, so it reaches word 13 and the result is 17 if the area is that
        // long. Too large a span costs a little clearing; too small a one would leave old values
        // standing.
        const int32_t bits = std::max<int32_t>(e.width, 0) + std::max<int32_t>(e.count, 0);
        const int32_t span =
            std::max<int32_t>({4, (std::max<int32_t>(e.firstBit, 0) + bits + 15) / 16,
                               std::max<int32_t>(e.count, 0) + 1});
        last = std::max(last, e.wordPosition + span - 1);
    }
    return std::min(last, area) + 4;
}
} // namespace

namespace {
// The most records a pass of a TABLES stage with slots of `m` words holds.
int64_t PassRecordsMost(int32_t m) {
    // The maximum makes a slot wider than a whole pass still count as one record. A slot of 1000
    // words gives 16384 records.
    return std::max<int64_t>(PassDataBytes, m) / m;
}

// Numbers the record words that a TABLES stage's variables take in its
// record slot, in the order of its variable directory (`variables` from 1
// to `entries`; the slot's first four words are its registers): word w of
// the record goes to slot word dataIndex[w], 0 for none.  The slot's
// words; with `log`, each variable's words are logged.
int32_t NumberSlotWords(const ExecVariable* variables, int entries, int32_t r, int32_t* dataIndex,
                        bool log) {
    // Slot words 1 to 4 are the registers, so the first variable starts at word 5. dataIndex must
    // come in zeroed and reach index r.
    int32_t m = 4;
    for (int v = 1; v <= entries; ++v) {
        const ExecVariable& e = variables[v];
        if (e.used == 0 || e.wordPosition < 1 || e.wordPosition > r)
            continue;
        const int32_t first = e.wordPosition;
        const int32_t last = std::min(r, first - 1 + (e.firstBit + e.width + 15) / 16);
        // Only the number given last is shared; otherwise the first word gets a new one, even if
        // it had one. With A on words 1-2, B on 2 and C on 1, A takes 5 and 6, B keeps 6, and C
        // moves record word 1 to slot word 7.
        if (dataIndex[first] != m) {
            ++m;
            dataIndex[first] = m;
        }
        // At this point m is the slot word of the variable's first word, so the line must be
        // written before the loop below raises m.
        if (log) {
            char line[96];
            char name[33] = {};
            std::memcpy(name, e.name, 32);
            std::snprintf(line, sizeof line, "%-30s %ld-%ld,%ld", name, static_cast<long>(first),
                          static_cast<long>(last), static_cast<long>(m));
            RunLogLine(TheEngine(), LogDetail, line);
        }
        for (int32_t w = first; w <= last; ++w) {
            // A word that an earlier variable has numbered keeps its number, so overlapping
            // variables share the data. The first word was settled above and is passed over.
            if (dataIndex[w] == 0) {
                ++m;
                dataIndex[w] = m;
            }
        }
    }
    return m;
}
} // namespace

// Needs the stage header, the directory, the preserve lists, recordsToRead and noLoop in place.
// Returns 0, or 1 with the severity raised when a block cannot be had.
int PrepareStageAreas(COMTXI* x) {
    GlobalRecord* g = TheGlobal;
    const RunControl& rc = g->Rcp;
    const vqvars* vq = TheEngine();
    const StageHeader& h = x->header;
    const int32_t r = h.wordsPerRecord > 0 ? h.wordsPerRecord : 0;
    x->wordsPerRecord = r;
    // The header gives the code length plus 2; a damaged or empty count becomes 0 and not a
    // negative size.
    x->codeWords = h.codeWordsPlus2 - 2 > 0 ? h.codeWordsPlus2 - 2 : 0;
    x->leadingTemporaries = h.leadingTemporaries;
    x->arrayBytes = h.arrayBytes > 0 ? h.arrayBytes : 0;
    x->statisticsWords = rc.noListSummary ? 0 : (h.statisticsWords > 0 ? h.statisticsWords : 0);
    // Blocks of 512 units, rounded up with room for one more unit: an end of 510 gives 511 / 512 +
    // 1 = 1 block, and 511 gives 2. PrepareStage uses the same formula for the page store.
    x->tablesBlocks = h.tablesSoFar < 1 ? 0 : (h.tableSpaceEnd + 2 - 1) / 512 + 1;
    x->tltChanged = h.tltChanged;
    x->codeStart = h.codeStart;
    x->recordForm = h.recordForm;
    x->preserveTemporary = h.preserveTemporary;

    RunStatus(Owner(), 2, "Set up arrays");
    if (x->stageKind == StageData) {
        // Limited to 0 to 350000 columns before it sizes the block, so a bad header cannot ask for
        // a negative or huge amount.
        const int32_t length = std::min<int32_t>(std::max<int32_t>(h.recordLength, 0), 350000);
        x->rawLength = length;
        void* raw = PlanBlock(&x->rawBlock, "raw data", 2 * static_cast<size_t>(length) + 2);
        if (raw == nullptr)
            return TooBig(x);
        // Three views of one block, of which rawForm names the one in use. Two bytes a column
        // suffice for punches and wide characters, and so for single bytes too.
        x->rawPunch = static_cast<uint16_t*>(raw);
        x->rawChars = static_cast<wchar_t*>(raw);
        x->rawBytes = static_cast<unsigned char*>(raw);
        x->rawForm = rc.binaryData || x->recordForm == 3
                         ? RawPunch
                         : (vq != nullptr && vq->unicodeText ? RawChars : RawBytes);
        // Record form 1 is read card by card, so its record length is the card width, 80 if none
        // is given; other forms take the whole length.
        x->recordLength = x->recordForm == 1 ? (rc.cardColumns > 0 ? rc.cardColumns : 80) : length;
    }
    if (x->stageKind == StageData || x->stageKind == StageManip) {
        // One record slot: the four control words and r words.
        x->data = static_cast<int16_t*>(PlanBlock(&x->dataBlock, "variable data",
                                                  2 * static_cast<size_t>(r) + 8 + 2,
                                                  2 * static_cast<size_t>(IdfEncodeSlack)));
        if (x->data == nullptr)
            return TooBig(x);
        x->dataWords = r + 4;
    }
    if (g->Rcp.fullInfo || x->arrayBytes > 0) {
        if (x->arrayBytes > 0) {
            x->arrays = static_cast<unsigned char*>(
                PlanBlock(&x->arrayBlock, "array temp", static_cast<size_t>(x->arrayBytes)));
            if (x->arrays == nullptr)
                return TooBig(x);
        } else {
            LogRunCount(Owner(), LogDetail, "Bytes allocated to array temp", 0);
        }
    }
    if (g->Rcp.fullInfo)
        LogAllocated("data index", (static_cast<long>(r) + 2) * 4);
    // Indexed from 1 to r + 1, and zeroed because NumberSlotWords takes 0 to mean not yet
    // numbered.
    x->dataIndex = static_cast<int32_t*>(std::calloc(static_cast<size_t>(r) + 2, sizeof(int32_t)));
    if (x->dataIndex == nullptr)
        return TooBig(x);
    if (g->Rcp.fullInfo)
        LogOtherBuffers(x);
    // The count was set to 0 above when the list summary is switched off, so then no block exists
    // and stats is not assigned here.
    if (x->statisticsWords > 0) {
        x->stats = static_cast<double*>(PlanBlock(&x->statsBlock, "count and list",
                                                  2 * static_cast<size_t>(x->statisticsWords) + 8));
        if (x->stats == nullptr)
            return TooBig(x);
    }
    // Rounded down to whole doubles, plus one: 20 bytes become 16 + 8 = 24, three cells. With
    // nothing asked for there is still one cell, so the block is never empty.
    const size_t manipBytes = static_cast<size_t>(std::max(h.manipBytes, 0) / 8) * 8 + 8;
    x->manip = static_cast<double*>(PlanBlock(&x->manipBlock, "manip", manipBytes));
    if (x->manip == nullptr)
        return TooBig(x);
    x->manipCells = static_cast<int32_t>(manipBytes / 8);

    // The data index and the record slot.
    if (x->stageKind == StageTables) {
        if (x->entries > 0)
            RunStatus(Owner(), 2, "Variable names");
        // A TABLES slot holds only the words its variables use, which lets more records into a
        // pass. This must come before the data block, whose size depends on the slot.
        x->wordsPerSlot = NumberSlotWords(x->variables, x->entries, r, x->dataIndex, rc.fullInfo);
    } else {
        // Other stages keep the record whole: word i simply lies four words further on, behind the
        // control words.
        for (int32_t i = 1; i <= r + 1; ++i)
            x->dataIndex[i] = i + 4;
        x->wordsPerSlot = r + 4;
    }

    // Code words count from 1, so the block has a spare word at each end. The two arrays beside it
    // hold one byte for each code word and are not cleared by malloc.
    x->code = static_cast<int16_t*>(
        PlanBlock(&x->codeBlock, "code", 2 * static_cast<size_t>(x->codeWords) + 4));
    x->codeMarks = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(x->codeWords) + 2));
    x->blockClasses = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(x->codeWords) + 2));
    if (x->code == nullptr || x->codeMarks == nullptr || x->blockClasses == nullptr)
        return TooBig(x);

    if (x->stageKind == StageTables) {
        const int32_t m = x->wordsPerSlot;
        if (rc.fullInfo)
            LogRunCount(Owner(), LogDetail, "Words per record", m);
        if (!x->noLoop) {
            int64_t perPass = PassRecordsMost(m);
            // A small file need not fill a whole pass. With 20-word slots a pass could hold 819200
            // records, but 1000 records to read bring it down to 1000, or 20001 words in all.
            if (x->recordsToRead > 0 && perPass > x->recordsToRead)
                perPass = x->recordsToRead;
            if (perPass < 1)
                perPass = 1;
            x->dataWords = static_cast<int32_t>(m * perPass + 1);
        } else {
            x->dataWords = m;
        }
        x->data = static_cast<int16_t*>(
            PlanBlock(&x->dataBlock, "data", 2 * static_cast<size_t>(x->dataWords) + 4,
                      2 * static_cast<size_t>(IdfEncodeSlack)));
        if (x->data == nullptr)
            return TooBig(x);
    }
    RunStatus(Owner(), 2, "Prepare stage");
    // The extra word cannot make another record, as a slot has at least four words: 20001 / 20 is
    // 1000.
    x->recordsPerPass =
        std::max(1, x->stageKind == StageTables ? x->dataWords / x->wordsPerSlot : 1);
    x->recordStride = x->wordsPerSlot;
    // Records that fit a chunk at two bytes a word, at least one: slots of 20 words give 131072 /
    // 40 = 3276.
    x->chunkRecords = std::max(1, StreamChunkBytes / (2 * std::max(x->wordsPerSlot, 1)));
    x->passRecords = 0;
    x->chunkFirst = 0;
    if (x->stageKind == StageTables && rc.fullInfo)
        LogRunCount(Owner(), LogDetail, "Records per pass", x->recordsPerPass);
    x->recordBase = 0;
    // Slot words count from 1 and the first four are control words, so with 3 leading temporaries
    // in words 5 to 7 the record proper starts at word 8.
    x->firstRecordWord = x->leadingTemporaries + 5;
    x->lastRecordWord = x->wordsPerSlot;
    x->lastTemporaryWord = LastTemporaryWord(x);
    if (rc.fullInfo && x->preserveTemporary)
        RunLogLine(TheEngine(), LogDetail, "Preserve temporary");

    // One save area serves all preserved variables, sized to the sum of their words. With nothing
    // bound it is not allocated.
    int preservedWords = 0;
    for (int j = 0; j < x->preserveCount; ++j)
        preservedWords += x->preserveWords[j];
    if (preservedWords > 0) {
        x->preserveSave =
            static_cast<int16_t*>(std::calloc(static_cast<size_t>(preservedWords), 2));
        if (x->preserveSave == nullptr)
            return TooBig(x);
    }

    if (x->stageKind == StageData) {
        // A header length of 240 with cards of 80 columns gives 3 cards to the record; a zero
        // length gives 0 instead of a division by zero.
        x->cardsPerRecord =
            static_cast<int16_t>(x->recordLength > 0 ? h.recordLength / x->recordLength : 0);
        x->serialCount = h.serialCount;
        std::memcpy(x->serialColumns, h.serialColumns, sizeof x->serialColumns);
        x->cardColumnCount = static_cast<int16_t>(std::min<int>(h.cardColumnCount, 7));
        std::memcpy(x->cardColumns, h.cardColumns, sizeof x->cardColumns);
        if (rc.fullInfo && x->cardColumnCount > 0) {
            LogRunCount(Owner(), LogDetail, "Card number location", x->cardColumns[0]);
            LogRunCount(Owner(), LogDetail, "Card number columns", x->cardColumnCount);
        }
    } else {
        x->cardsPerRecord = 0;
    }
    if (x->stageKind == StageTables) {
        // Rounds up without adding the two numbers: 1001 records at 1000 a pass give 1000 / 1000 +
        // 1 = 2, and no records need no pass.
        x->passesNeeded = x->recordsToRead > 0 ? (x->recordsToRead - 1) / x->recordsPerPass + 1 : 0;
        LogRunCount(Owner(), LogInformation, "Passes needed", x->passesNeeded);
    }
    return 0;
}

// False means that the following stage does not exist, cannot be read or is not TABLES. It leaves
// x unchanged, so the current stage can go on running.
bool NextTablesSlots(const COMTXI* x, NextSlots* slots) {
    if (x->stageNumber < 1 || x->stageNumber >= HeaderShort(x, 278))
        return false;
    // stageNumber counts from 1 while the table starts at 0, so using it unchanged as the index
    // gives the stage after the current one.
    const int32_t at = HeaderInt(x, 280 + 4 * x->stageNumber);
    StageHeader next;
    if (at < 1 || !ReadBytes(IcfUnit, at, &next, StageHeaderBytes))
        return false;
    char name[9] = {};
    std::memcpy(name, next.name, 8);
    if (std::strcmp(name, "TABLES") != 0)
        return false;
    slots->wordsPerRecord = next.wordsPerRecord > 0 ? next.wordsPerRecord : 0;
    slots->dataIndex.assign(static_cast<size_t>(slots->wordsPerRecord) + 2, 0);
    slots->wordsPerSlot = 0;
    const int entries = next.variables > 0 ? next.variables : 0;
    std::vector<ExecVariable> variables(static_cast<size_t>(entries) + 1);
    // Still true when the directory cannot be read: the next stage is TABLES, and wordsPerSlot
    // staying 0 tells the caller that its slots are not known.
    if (entries > 0 && !ReadBytes(IcfUnit, next.variablePosition, variables.data() + 1,
                                  entries * VariableRecordBytes))
        return true;
    // The same numbering that PrepareStageAreas uses, so these slot words agree with those the
    // stage gets when it is prepared. Logging is off, as that stage writes the lines itself.
    slots->wordsPerSlot = NumberSlotWords(variables.data(), entries, slots->wordsPerRecord,
                                          slots->dataIndex.data(), false);
    // The upper limit only; the number of records to read and NOLOOP, which can make the real pass
    // smaller, are not considered here.
    slots->passRecords = PassRecordsMost(slots->wordsPerSlot);
    const int32_t codeWords = next.codeWordsPlus2 - 2;
    if (codeWords > 0) {
        // Laid out like the stage's own code, with word 0 unused. An empty vector after a failed
        // read means that there is no code to look at.
        slots->code.assign(static_cast<size_t>(codeWords) + 1, 0);
        int after = 0;
        if (flgetwa(TheGlobal, IcfUnit, next.codeStart, slots->code.data() + 1, codeWords,
                    &after) != 0)
            slots->code.clear();
    }
    return true;
}

// Returns 0 when the stage is ready, 1 after a failure, and -1 when the stages are used up or the
// next one is PRINT, SHEETS or DECK, which are not prepared here.
int PrepareStage() {
    COMTXI* x = TheExec();
    GlobalRecord* g = TheGlobal;
    RunControl& rc = g->Rcp;
    vqvars* vq = TheEngine();

    // Every stage starts from the settings in force when the phase began.
    std::memcpy(g->RunSettings, x->settingsCopy, sizeof x->settingsCopy);
    // CIT and ZBD begin each stage at 0 whatever the saved copy holds, so this must follow the
    // copy. Number fields read them for the commas and the zero before the point.
    for (int row = 0; row < SettingsCount; ++row)
        if (g->SetfmtKinds[row] != 0 && (std::strncmp(g->SetfmtKeys[row], "CIT", 3) == 0 ||
                                         std::strncmp(g->SetfmtKeys[row], "ZBD", 3) == 0))
            g->RunSettings[row] = 0;

    // Both must be cleared before BindSystemVariables, which adds to the lists and leaves
    // unmatched names untouched.
    std::memset(x->systemBinding, 0, sizeof x->systemBinding);
    x->preserveCount = 0;
    x->executionErrors = 0;
    x->dataLinesRead = 0;
    x->recordsAccepted = 0;
    x->recordsProcessed = 0;
    x->faultCount = 0;
    x->stageStatus = 0;
    x->stageSeverity = 0;
    x->listingLength = 0;
    x->listingKind = 0;
    x->summaryListing = false;
    x->callDepth = 0;
    x->windowHeld = false;
    x->windowClass = 0;
    x->lastOptionsId = 0;
    std::memset(x->cardKinds, 0, sizeof x->cardKinds);
    std::memset(x->cardsRead, 0, sizeof x->cardsRead);
    x->cardsCountedTo = 0;
    x->weight1 = x->weight2 = 1.0;
    // Negative infinity, below every finite float.
    x->floatMissing = -HUGE_VALF;
    x->pc = 1;
    x->incrementSkip = 0;
    // The operation can raise the severity, so the reset above has to come first and the test
    // straight after.
    EXEC_CALL(x, ListLineCounter, 1, 0);
    if (x->stageSeverity >= 2)
        return 1;
    PumpRunMessages();
    // Raised before anything is read, so the number counts from 1 and a failure further down
    // leaves it at the failed stage.
    ++x->stageNumber;

    // Later stages reuse the open files and the header kept in x.
    if (x->stageNumber == 1 && OpenRunFiles(x) != 0)
        return Failed(x);

    x->stagesInIcf = HeaderShort(x, 278);
    x->tablesInIcf = HeaderShort(x, 272);
    if (x->stagesInIcf < x->stageNumber)
        return -1;
    const int32_t at = HeaderInt(x, 280 + 4 * (x->stageNumber - 1));
    if (at < 1 || !ReadBytes(IcfUnit, at, &x->header, StageHeaderBytes)) {
        // The number after a text is its length, here 19 characters, and has to change with the
        // text.
        LogEngineMessageText(g, EmDiskFileError, ".ICF (stage header)", 19);
        RunLogLine(vq, LogError, CannotProceed);
        return Failed(x);
    }
    char name[9] = {};
    std::memcpy(name, x->header.name, 8);
    const char* words;
    if (std::strcmp(name, "DATA") == 0) {
        x->stageKind = StageData;
        words = "(data)";
    } else if (std::strcmp(name, "TABLES") == 0) {
        x->stageKind = StageTables;
        words = "(tables)";
    } else if (std::strcmp(name, "MANIP") == 0) {
        x->stageKind = StageManip;
        words = "(manip)";
    } else if (std::strcmp(name, "PRINT") == 0) {
        // PRINT leaves stageKind as the stage before set it, while SHEETS and DECK record theirs
        // before giving the same -1.
        return -1;
    } else if (std::strcmp(name, "SHEETS") == 0 || std::strcmp(name, "DECK") == 0) {
        x->stageKind = StageSheets;
        return -1;
    } else {
        LogEngineMessageText(g, EmDiskFileError, ".ICF (stage header)", 19);
        RunLogLine(vq, LogError, CannotProceed);
        return Failed(x);
    }
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "Stage %ld %s", static_cast<long>(x->stageNumber), words);
    RunLogLine(vq, LogStamp, stamp);
    if (rc.addTab && x->stageKind == StageManip)
        NoteEngineMessage(Owner(), EmAddtabNotUsedManipStages);

    const StageHeader& h = x->header;
    if (x->stageKind == StageData) {
        // The record written to the IDF is the stage's record less its
        // leading temporaries; a header that claims more is damaged, and
        // its records would be taken from past the data area.
        if (h.idfWords < 0 || h.leadingTemporaries < 0 ||
            h.idfWords > h.wordsPerRecord - h.leadingTemporaries) {
            LogEngineMessageText(g, EmDiskFileError, ".ICF (stage header)", 19);
            RunLogLine(vq, LogError, CannotProceed);
            return Failed(x);
        }
        x->idfRecordWords = h.idfWords;
        x->writeBack = h.writeBack;
        // A write back has at least 2 marks even if the header asks for fewer; without one, or
        // with writing switched off, there are none.
        x->writeMarks = rc.noWrite || h.writeBack == WriteBackNone
                            ? 0
                            : static_cast<int16_t>(std::max<int>(h.writeMarks, 2));
    } else {
        x->idfRecordWords = h.tablesIdfWords;
        x->writeMarks = 0;
        x->writeBack = WriteBackNone;
    }
    if (x->stageKind == StageData && !rc.noWrite) {
        x->idfList = false;
        if (h.idfVariables < 1) {
            NoteEngineMessage(Owner(), EmNoQuestionsVariablesNowriteAssumed);
            // This changes the run control itself and not a copy, so the tests below already treat
            // the stage as one that writes nothing.
            rc.noWrite = 1;
        }
    }
    if ((x->stageKind == StageData && !rc.noWrite) || x->stageKind == StageTables ||
        x->writeMarks > 0) {
        if (x->stageKind != StageData || !rc.noWrite || x->writeMarks > 0) {
            // Cleared first so that a count from an earlier stage cannot pass for this one's.
            x->recordsToRead = 0;
            if (EXEC_CALL(x, OpenIdfForStage) != StateGoOn || x->stageSeverity >= 2)
                return Failed(x);
            // The limit must be applied before the memory plan, which takes the pass size and the
            // number of passes from recordsToRead. With 2000 records and a limit of 500, 500 are
            // read; a limit of 0 means none.
            if (x->stageKind == StageTables && rc.maxIdfRecords > 0 &&
                rc.maxIdfRecords < x->recordsToRead) {
                x->recordsToRead = rc.maxIdfRecords;
                NoteEngineMessage(Owner(), EmNotAllDataWillProcessed);
            }
            if (x->stageKind == StageTables)
                g->Counts.IntermediateRecords = x->recordsToRead;
        }
    }

    if (x->stageKind == StageTables && rc.noLoop)
        RunLogLine(vq, LogStamp, "using NOLOOP");
    // DATA and MANIP stages work on a single record slot whatever the option says; a TABLES stage
    // does so only under NOLOOP.
    x->noLoop = x->stageKind == StageData || x->stageKind == StageManip || rc.noLoop;
    // This tests the run's own option and not x->noLoop, so a MANIP stage can have both flags set.
    x->returnSlots = (x->stageKind == StageManip || x->stageKind == StageTables) && !rc.noLoop;
    x->codeInMemory = true;

    x->entries = h.variables > 0 ? h.variables : 0;
    // In a TABLES header this element holds the number of entries taken from the intermediate
    // file; only a DATA stage uses the array for card columns.
    x->entriesFromIdf = x->stageKind == StageTables ? h.cardColumns[2] : 0;
    if (rc.fullInfo) {
        if (x->stageKind == StageTables)
            LogRunCount(Owner(), LogDetail, "Entries from IDF", x->entriesFromIdf);
        LogRunCount(Owner(), LogDetail, "Entries in stage", x->entries);
    }
    // Entries count from 1 and element 0 is unused, so the directory is read in one piece to
    // variables + 1. The extra element also keeps the request from being empty.
    x->variables = static_cast<ExecVariable*>(
        std::calloc(static_cast<size_t>(x->entries) + 1, sizeof(ExecVariable)));
    if (x->variables == nullptr) {
        RunMessageText(Owner(), MsgOutOfMemory, "Variable directory", MB_OK | MB_ICONWARNING);
        return Failed(x);
    }
    if (x->entries > 0 && !ReadBytes(IcfUnit, h.variablePosition, x->variables + 1,
                                     x->entries * VariableRecordBytes)) {
        LogEngineMessageText(g, EmDiskFileError, ".ICF (variables)", 16);
        return Failed(x);
    }
    // Set ahead of PrepareStageAreas, which sets it again, because BindSystemVariables checks
    // positions against it.
    x->wordsPerRecord = h.wordsPerRecord;
    if (x->stageKind == StageData && x->entries > 0) {
        for (int file = 0; file < 2; ++file)
            if (MapCsvColumns(x, file) != 0)
                return Failed(x);
        BindSystemVariables(x);
    }

    // The page store is made once, at the first stage whose header counts a table, and
    // pageStoreReady keeps later stages from making it again.
    if (h.tablesSoFar >= 1 && !x->pageStoreReady) {
        const int32_t blocks = (h.tableSpaceEnd + 2 - 1) / 512 + 1;
        if (blocks > 0) {
            if (EXEC_CALL(x, TXDIS, -1, blocks) != StateGoOn)
                return Failed(x);
            x->pageStoreReady = true;
        }
    }
    if (x->tablesInIcf >= 1) {
        if (EXEC_CALL(x, PrepareItfForStage) != StateGoOn || x->stageSeverity >= 2)
            return Failed(x);
    }

    if (PrepareStageAreas(x) != 0)
        return 1;

    if (x->stageKind == StageData && h.cardLetters > 0 && h.cardLetterCount > 0) {
        // Starts as blanks, and a blank gives kind 0 below, so a letter that is not filled in
        // marks no special card type.
        std::string letters(static_cast<size_t>(h.cardLetterCount), ' ');
        ReadBytes(IcfUnit, h.cardLetters, letters.data(), h.cardLetterCount);
        // Letters beyond the size of cardKinds are ignored. Card numbers count from 1, the array
        // from 0.
        for (int card = 1; card <= h.cardLetterCount && card <= CardTypeEntries; ++card) {
            const char c = letters[card - 1];
            const int kind = c == 'F' ? 1 : c == 'O' ? 2 : (c == 'P' || c == 'T') ? 3 : 0;
            x->cardKinds[card - 1] = static_cast<int16_t>(kind);
            if (rc.fullInfo && kind > 0)
                LogRunCount(Owner(), LogDetail,
                            kind == 1   ? "Fixed card type"
                            : kind == 2 ? "Optional card type"
                                        : "Temporary card type",
                            card);
        }
    }

    RunStatus(Owner(), 2, "Get code");
    int next = 0;
    // A stage without code skips the read. Word 1 is the first code word, matching the pc of 1 set
    // above.
    if (x->codeWords > 0 &&
        flgetwa(g, IcfUnit, x->codeStart, x->code + 1, x->codeWords, &next) != 0) {
        LogEngineMessageText(g, EmDiskFileError, ".ICF (code)", 11);
        return Failed(x);
    }
    // Needs the loaded code, so it cannot move above the read.
    CheckStageCode(x);
    TakeIcPrefix(x);
    return 0;
}
