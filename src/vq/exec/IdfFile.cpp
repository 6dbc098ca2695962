// The intermediate data file: header rules, the record writer of DATA
// stages with its WRITEBACK buffer, and the batch reader of TABLES stages.
#include "vq/exec/IdfFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/EngineCatalogues.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "core/ReadBlock.h"
#include "core/WordCopy.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/PrepareStage.h"
#include "vq/exec/ReportPages.h"
#include "vq/exec/TablesStore.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"

struct IdfState {
    // One run of record words copied into a record slot of the data area:
    // `words` words from record word `from` (0-based) to slot word `to`.
    struct SlotCopy {
        int32_t from, to, words;
    };
    std::vector<int16_t> previous; // the record before, in the file's order
    // The record being read, decoded beside the one before and then swapped
    // with it (DecodeIdfWordsPadded).  Both keep IdfDecodeSlack words of
    // room after the record.
    std::vector<int16_t> decoded;
    // Records of many short runs of every kind, as CSV jobs write, decode
    // faster by moves chosen without a guess of each run's kind; records
    // of two or three runs (a serial number and the rest as before) decode
    // faster over the record before, where their copy runs cost nothing.
    // The reader decodes a stretch of records by moves now and then,
    // counting their runs, and keeps to the way that suits them until the
    // next such stretch.
    static constexpr int32_t ProbeRecords = 1024;
    static constexpr int32_t KeepRecords = 64 * 1024;
    static constexpr int32_t RunsForMoves = 4; // runs a record at least, on average
    int32_t probeLeft = ProbeRecords; // records of the stretch still to decode by moves
    int32_t probeRuns = 0;            // runs of the stretch's records so far
    int32_t keepLeft = 0;             // records still to decode the way chosen
    bool byMoves = false;
    // Records of at most IdfWideWords words are decoded in the wide
    // registers where the processor has them, whatever their runs.
    bool decodeWide = false;
    IdfEncodePlans encodePlans;     // the runs of the layouts of the records written
    int32_t recordWords = 0;       // words of a record as the file holds it
    int32_t storedLimit = 0;       // words a stored record may take at most
    int64_t endOfData = 100; // used words from the start of the file
    int32_t recordsOnFile = 0;
    bool created = false;
    int version = IdfFormatVersion;
    // WRITEBACK buffer: the records before writebackFileBytes are in the
    // file, the later ones still in writebackTail, which goes to the file
    // only when it grows large; so a stage that flushes the buffer after
    // each questionnaire makes no system call for it at all.
    HANDLE writeback = INVALID_HANDLE_VALUE;
    int32_t writebackCount = 0;
    int64_t writebackBytes = 0;
    int64_t writebackFileBytes = 0;
    std::vector<int16_t> writebackTail;
    std::vector<int16_t> writebackBlock; // records read back from the file
    std::vector<int64_t> markPosition;
    std::vector<int32_t> markCount;
    // Reading.
    HANDLE listFile = INVALID_HANDLE_VALUE;
    std::string listPath;
    int32_t recordsRead = 0;   // in the stage
    int32_t recordsInFile = 0; // of the current file
    int32_t readFromFile = 0;  // of the current file
    int64_t readPosition = 0;  // byte position in the file of the block's end
    int fileVersion = IdfFormatVersion;
    bool fileOpen = false;
    // Records are written and read through a block of the file at a time
    // rather than one system call (or two) a record.  Both blocks are made
    // once and kept, so that no block or pass touches fresh memory, and the
    // stored records are encoded straight into the write block and decoded
    // straight out of the read block.
    ReadBlockOf<int16_t> pending; // encoded records not yet written
    size_t pendingWords = 0;
    int64_t pendingAt = 0;      // their byte position in the file
    ReadBlockOf<int16_t> block; // bytes read ahead from the current file
    size_t blockBytes = 0;      // bytes of the block read from the file
    size_t blockNext = 0;       // byte offset in the block of the next stored record
    // Where the decoded words go in a record slot, worked out once a stage
    // from the data index: the slot words no record word reaches are
    // cleared, the others copied in runs.  wordByWord when the index
    // reaches outside the slot and the plain word loop must run instead.
    bool slotPlanMade = false;
    bool wordByWord = false;
    std::vector<SlotCopy> slotCopies;
    std::vector<SlotCopy> slotClears; // `to` and `words` only
    // The usual plan, one run copied and one cleared (the registers before
    // the variables), done straight from these two without the lists.
    // When the stage's code reads only some of the run's words, the run is
    // cut to them: the words before them are cleared with the registers
    // and those after them (oneTail, `to` and `words` only) are cleared
    // too, so that a record takes fewer words to copy and to keep.
    bool slotOneRun = false;
    SlotCopy oneCopy = {}, oneClear = {}, oneTail = {};
    // A streamed pass starts again from here: the byte position of its
    // first stored record, the record before it and the records of the
    // file read before it.
    int64_t passAt = 0;
    std::vector<int16_t> passPrevious;
    int32_t passReadFromFile = 0;
    // By record of the pass: its jump register while its chunk is out of
    // the slots (when the stage's code jumps from one window to another).
    std::vector<int32_t> passJumps;
    // A streamed pass of a stage of several windows keeps its first
    // records as the first window reads and decodes them (up to
    // passKeptMost records), so that every later window takes them from
    // here and reads and decodes only the records after them from the file,
    // from where the first window found the record after the last one kept
    // (keptEndAt, with the record before it and the records of the file
    // read before it).  With the usual slot plan a record is kept as the
    // one run of its words that the slot takes (keptWords words), since
    // that is all a later window puts in the slot: the serial number's
    // words and the others the slot leaves out take no room, and more of
    // the pass fits in the same bytes.  With another plan the whole record
    // is kept.
    ReadBlockOf<int16_t> passWords;
    int32_t keptWords = 0;
    bool passKeeping = false;    // the records are kept as they are read
    int32_t passKept = 0;        // records of the pass kept so far
    int32_t passKeptMost = 0;    // the records of the pass that are kept
    bool passFromMemory = false; // the windows now read the kept records
    int64_t keptEndAt = 0;
    std::vector<int16_t> keptEndPrevious;
    int32_t keptEndReadFromFile = 0;
    // A DATA stage followed by a TABLES stage keeps the first records it
    // writes to a file of its own making, in the room that the kept records
    // of a pass take (passWords), so that the TABLES stage's first pass
    // takes them from memory rather than reading and decoding them again:
    // its first window as well as the later ones.  The file is written all
    // the same.  A record is kept as the one run of its words that the
    // TABLES stage's slot will take, when its slot plan will be the usual
    // one, else whole.  handedEndAt and handedEndPrevious say where the
    // file goes on after the last record kept and what that record was, as
    // keptEndAt and keptEndPrevious do for a pass.
    bool handing = false;          // the DATA stage keeps the records it writes
    int32_t handed = 0;            // records kept so far
    int32_t handedMost = 0;        // records the room holds
    int32_t handedRecordWords = 0; // the DATA stage's record words; 0 when none are kept
    int32_t handedFrom = 0;        // the first word kept of a record (0-based)
    int32_t handedWords = 0;       // words kept of a record
    int64_t handedEndAt = 0;
    std::vector<int16_t> handedEndPrevious;
    bool handedReady = false;   // the DATA stage finished its file with them
    bool handedOffered = false; // this TABLES stage may take them
    int32_t passHanded = 0;     // the kept records of the pass that were handed
};

// The most bytes a streamed pass's kept records take, whatever the pass's
// size, so that the run's memory stays the same for any number of records;
// the records of a larger pass after them are read from the file again for
// each window.
namespace {
size_t passKeptBytesMost = size_t{16} << 20;
// The fewest loop windows of a TABLES stage whose records are kept in
// memory, both those its DATA stage hands it and those of its own passes,
// set by tests; 0 (the usual) keeps them where keeping pays.
int32_t keptRecordsWindowsLeast = 0;
// Whether windows may take the chunks of a streamed pass in turn; tests
// turn it off.
bool chunksInTurnAllowed = true;
int64_t passesInTurn = 0;
// Whether records are decoded in the wide registers where they may be.
bool wideDecodeAllowed = true;

// Whether a TABLES stage of `windows` loop windows keeps its records of
// `recordWords` words, `keptWords` of them kept.  Each window after the
// first takes a kept record from memory rather than reading and decoding
// the file's record again (the file's pages are in the system's cache);
// but the kept records take memory the process has not touched before, and
// a page first touched costs about what reading and decoding twice its
// bytes of records from the file costs.  So a stage of two windows over
// narrow records (a survey's answers and weight, say) reads its file
// again, while one over wide records (whole numbers beside the answers
// coded from them) or of more windows keeps them.
bool KeepingPays(int32_t windows, int32_t recordWords, int32_t keptWords) {
    if (keptRecordsWindowsLeast > 0)
        return windows >= keptRecordsWindowsLeast;
    return windows >= 2 &&
           static_cast<int64_t>(windows - 1) * recordWords >= int64_t{2} * keptWords;
}
} // namespace

void SetPassKeptBytes(size_t bytes) {
    passKeptBytesMost = bytes;
}

void SetKeptRecordsWindows(int32_t windows) {
    keptRecordsWindowsLeast = windows;
}

void SetChunksInTurn(bool on) {
    chunksInTurnAllowed = on;
}

void SetIdfWideDecode(bool on) {
    wideDecodeAllowed = on;
}

int64_t PassesTakenInTurn() {
    return passesInTurn;
}

HANDLE RunFileHandle(int type) {
    vqvars* vq = TheEngine();
    return vq != nullptr && type >= RunFileIcf && type <= RunFileItf ? vq->runFile[type - 1]
                                                                    : INVALID_HANDLE_VALUE;
}

const char* RunFileName(int type) {
    static const char* const shortNames[] = {"ICF", "ILF", "IDF", "ITF"};
    if (type < RunFileIcf || type > RunFileItf)
        return "";
    vqvars* vq = TheEngine();
    return vq != nullptr ? vq->runFilePath[type - 1] : shortNames[type - 1];
}

namespace {
const char IdfMagic[] = "TTAAVV........IIDDFF..SSEERRIIEESS..AA..";

// The int32 fields whose halves the oldest versions store high half first.
int32_t GetOldI32(const unsigned char* at, int version) {
    const int32_t v = GetI32(at);
    if (version >= 2)
        return v;
    const uint32_t u = static_cast<uint32_t>(v);
    return static_cast<int32_t>((u >> 16) | (u << 16));
}

int32_t HeaderRecordWords(const unsigned char* header) {
    const int version = GetI16(header + 106);
    return version < 2 ? GetI16(header + 104) : GetI32(header + 120);
}

bool StatusAccepted(const unsigned char* header) {
    const int16_t status = GetI16(header + 100);
    return status == 1 || (status == 11 && GetI32(header + 116) != 0);
}

void RaiseThreshold(const unsigned char* header) {
    vqvars* vq = TheEngine();
    if (vq != nullptr && GetI32(header + 116) > vq->minShow)
        vq->minShow = GetI32(header + 116);
}

void AbortRun() {
    if (vqvars* vq = TheEngine(); vq != nullptr)
        vq->abortFlag = AbortByError;
}

int Fails(COMTXI* x) {
    if (x->stageSeverity < 2)
        x->stageSeverity = 2;
    return StateStop;
}

const char* VersionText() {
    return TheGlobal->ShortVersion;
}

IdfState* State(COMTXI* x) {
    if (x->idf == nullptr)
        x->idf = new (std::nothrow) IdfState;
    return x->idf;
}

// The words of a record as the file holds it. The file's header is made
// while the stage is prepared, before the data area and its first and last
// record words exist, so the count comes from the stage's own IDF record
// words (checked against the stage's record when the stage header is read).
int32_t RecordCount(const COMTXI* x) {
    return std::max(x->idfRecordWords, 0);
}

void SizeBuffers(IdfState* s, int32_t count) {
    s->previous.assign(static_cast<size_t>(std::max(count, IdfWideWords)) + 2 + IdfDecodeSlack, 0);
    s->decoded.assign(s->previous.size(), 0);
    s->decodeWide = count <= IdfWideWords && wideDecodeAllowed && IdfWideDecodeAvailable();
    s->storedLimit = IdfStoredLimit(count) + 4;
    s->recordWords = count;
}

int CreateIdf(COMTXI* x, IdfState* s) {
    vqvars* vq = TheEngine();
    // The file of an earlier run is written over and cut at the end of
    // this run's data when the stage finishes (FinishIdfForStage).
    if (RewriteRunFile(vq, RunFileIdf) != 0)
        return Fails(x);
    unsigned char header[IdfHeaderBytes] = {};
    std::memcpy(header, IdfMagic, 40);
    IdfVersionField(VersionText(), header + 80);
    IdfVersionField(VersionText(), header + 90);
    PutI16(header + 102, x->header.idfVariables);
    PutI16(header + 106, IdfFormatVersion);
    PutI32(header + 108, 100);
    PutI32(header + 116, vq->minShow);
    PutI32(header + 120, s->recordWords);
    if (!FileWriteAt(RunFileHandle(RunFileIdf), 0, header, IdfHeaderBytes).Ok()) {
        RunMessageSystemError(nullptr, MsgFileWriteFailed, RunFileName(RunFileIdf), MB_OK | MB_ICONWARNING);
        return Fails(x);
    }
    s->version = IdfFormatVersion;
    s->endOfData = 100;
    s->recordsOnFile = 0;
    s->created = true;
    return StateGoOn;
}

int AppendToFile(COMTXI* x, IdfState* s) {
    vqvars* vq = TheEngine();
    GlobalRecord* g = TheGlobal;
    if (OpenRunFile(vq, RunFileIdf, RunFileUpdate) != 0)
        return Fails(x);
    unsigned char header[IdfHeaderBytes];
    if (!FileReadExactAt(RunFileHandle(RunFileIdf), 0, header, IdfHeaderBytes).Ok() ||
        std::memcmp(header + 14, IdfMagic + 14, 26) != 0) {
        LogEngineMessageText(g, EmDiskFileError, ".IDF (ADDWRT) A", 15);
        return Fails(x);
    }
    const int version = GetI16(header + 106);
    if (version > IdfFormatVersion) {
        RunMessageText(nullptr, MsgIdfFromLaterVersion, RunFileName(RunFileIdf), MB_OK | MB_ICONWARNING);
        return Fails(x);
    }
    // Records are always written in the current encoding, so an older
    // file cannot be extended whatever the brand.
    if (version < IdfFormatVersion) {
        RunMessageText(nullptr, MsgIdfFromEarlierVersion, RunFileName(RunFileIdf), MB_OK | MB_ICONWARNING);
        return Fails(x);
    }
    s->version = version;
    RaiseThreshold(header);
    if (!StatusAccepted(header)) {
        LogEngineMessageText(g, EmDiskFileError, ".IDF (ADDWRT) B", 15);
        return Fails(x);
    }
    const int32_t records = GetI32(header + 112);
    LogRunCount(nullptr, LogInformation, "Records already on IDF", records);
    if (records < 1)
        return CreateIdf(x, s);
    if (HeaderRecordWords(header) != s->recordWords) {
        LogEngineMessage(g, EmIdfNotCompatibleNotSame);
        return Fails(x);
    }
    IdfVersionField(VersionText(), header + 90);
    PutI16(header + 100, 0);
    if (!FileWriteAt(RunFileHandle(RunFileIdf), 0, header, IdfHeaderBytes).Ok()) {
        RunMessageSystemError(nullptr, MsgFileWriteFailed, RunFileName(RunFileIdf), MB_OK | MB_ICONWARNING);
        return Fails(x);
    }
    s->recordsOnFile = records;
    s->endOfData = GetI32(header + 108);
    s->created = false;
    return StateGoOn;
}

// Accepts one file for reading; adds its records to the records to read.
int AcceptFile(COMTXI* x, IdfState* s, HANDLE file, const char* path, bool first) {
    GlobalRecord* g = TheGlobal;
    unsigned char header[IdfHeaderBytes];
    if (!FileReadExactAt(file, 0, header, IdfHeaderBytes).Ok()) {
        RunMessageSystemError(nullptr, MsgFileReadFailed, path, MB_OK | MB_ICONWARNING);
        return Fails(x);
    }
    if (std::memcmp(header + 14, IdfMagic + 14, 26) != 0) {
        LogEngineMessageText(g, EmDiskFileError, ".IDF A", 6);
        return Fails(x);
    }
    RaiseThreshold(header);
    if (!StatusAccepted(header)) {
        LogEngineMessageText(g, EmDiskFileError, ".IDF B", 6);
        return Fails(x);
    }
    const int version = GetI16(header + 106);
    x->recordsToRead += GetOldI32(header + 112, version);
    LogRunCount(nullptr, LogInformation, "Records to be read", x->recordsToRead);
    if (HeaderRecordWords(header) != s->recordWords || version < 0 || version > IdfFormatVersion) {
        LogEngineMessage(g, EmIdfNotCompatibleNotSame);
        return Fails(x);
    }
    if (first) {
        s->version = version;
    } else if (version != s->version) {
        if (g->BrandCode != 72 && g->BrandCode != 73) {
            LogEngineMessage(g, EmIdfNotCompatibleNotSame);
            return Fails(x);
        }
        s->version = version;
    }
    return StateGoOn;
}

std::string ListEntryPath(int index) {
    return EarlierRunFile(TheGlobal->Rcp.idfNames[index - 1], "idf");
}

// A WRITEBACK file of our own: a fresh random name in the temporary folder,
// created only when no file of that name exists, and deleted when closed.
// `path` is the name last tried, for the message when none can be made.
HANDLE CreateWritebackFile(std::string* path) {
    char folder[MAX_PATH + 1] = "";
    GetTempPathA(sizeof folder, folder);
    std::random_device device;
    for (int attempt = 0; attempt < 32; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "tavwb%08x%08x.tmp", device(), device());
        *path = std::string(folder) + name;
        HANDLE h = CreateFileA(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return INVALID_HANDLE_VALUE;
}

constexpr size_t IdfBlockBytes = 256 * 1024;
// The WRITEBACK records held in memory before they go to its file.
constexpr size_t WritebackMemoryBytes = 1024 * 1024;

// Writes the records still held back; false when the write fails.
bool FlushPending(IdfState* s) {
    if (s->pendingWords == 0)
        return true;
    const bool ok = FileWriteAt(RunFileHandle(RunFileIdf), s->pendingAt, s->pending.data(),
                                static_cast<DWORD>(2 * s->pendingWords))
                        .Ok();
    s->pendingWords = 0;
    return ok;
}

// Keeps a record just written for the TABLES stage after, while there is
// room; after the last one, where the file goes on.
inline void HandRecord(IdfState* s, const int16_t* words) {
    const size_t n = static_cast<size_t>(s->handedWords);
    CopyWords(s->passWords.data() + n * static_cast<size_t>(s->handed), words + s->handedFrom, n);
    if (++s->handed == s->handedMost) {
        s->handing = false;
        s->handedEndAt = 2 * s->endOfData;
        s->handedEndPrevious = s->previous;
    }
}

// Encodes the record and adds it at the end of data (written a block at a
// time; FlushPending writes the rest).  Inline: it is called once a record.
// With `Padded` the record has IdfEncodeSlack readable words after it, as
// the record slot of a DATA stage keeps.
template <bool Padded>
[[gnu::always_inline]] inline bool AppendRecord(IdfState* s, const int16_t* words) {
    const size_t longest =
        2 + static_cast<size_t>(IdfEncodedLimit(s->recordWords)) + IdfEncodeSlack;
    if (s->pending.size() < IdfBlockBytes / 2 + longest)
        s->pending.resize(IdfBlockBytes / 2 + longest);
    if (s->pendingWords == 0)
        s->pendingAt = 2 * s->endOfData;
    int16_t* out = s->pending.data() + s->pendingWords;
    const int16_t* previous = s->previous.data();
    int32_t n;
    if (!FastWays())
        n = EncodeIdfWordsGeneral(words, previous, s->recordWords, out + 2);
    else if constexpr (Padded)
        n = EncodeIdfWordsPadded(words, previous, s->recordWords, out + 2, s->encodePlans);
    else
        n = EncodeIdfWords(words, previous, s->recordWords, out + 2, s->encodePlans);
    CopyWords(s->previous.data(), words, static_cast<size_t>(s->recordWords));
    std::memcpy(out, &n, 4);
    s->pendingWords += 2 + static_cast<size_t>(n);
    s->endOfData += n + 2;
    if (s->handing)
        HandRecord(s, words);
    return 2 * s->pendingWords < IdfBlockBytes || FlushPending(s);
}

// Reads on from readPosition until the next `bytes` bytes of the file lie
// in the read block from blockNext on; false when the file ends or a read
// fails first.
size_t BlockRoomWords(const IdfState* s) {
    return s->block.size() > static_cast<size_t>(IdfDecodeSlack) ? s->block.size() - IdfDecodeSlack
                                                                 : 0;
}

[[gnu::noinline]] bool RefillBlock(IdfState* s, HANDLE file, size_t bytes) {
    const size_t rest = s->blockBytes - s->blockNext;
    const size_t capacity = std::max(IdfBlockBytes, bytes + (bytes & 1));
    // The decoder reads up to IdfDecodeSlack words past a record's stored
    // words, so the block keeps that much room after what is read into it.
    if (2 * BlockRoomWords(s) < capacity) {
        ReadBlockOf<int16_t> larger;
        larger.resize(capacity / 2 + IdfDecodeSlack);
        std::memcpy(larger.data(), reinterpret_cast<char*>(s->block.data()) + s->blockNext, rest);
        s->block.swap(larger);
    } else {
        char* b = reinterpret_cast<char*>(s->block.data());
        std::memmove(b, b + s->blockNext, rest);
    }
    s->blockNext = 0;
    s->blockBytes = rest;
    char* b = reinterpret_cast<char*>(s->block.data());
    const size_t room = 2 * BlockRoomWords(s);
    while (s->blockBytes < bytes) {
        DWORD got = 0;
        if (!FileReadAt(file, s->readPosition, b + s->blockBytes,
                        static_cast<DWORD>(room - s->blockBytes), &got)
                 .Ok() ||
            got == 0)
            return false;
        s->blockBytes += got;
        s->readPosition += got;
    }
    return true;
}

// Makes the next `bytes` bytes of the file lie in the read block from
// blockNext on; false when the file ends or a read fails first.  Nearly
// every record lies in the block already.
inline bool FillBlock(IdfState* s, HANDLE file, size_t bytes) {
    return s->blockBytes - s->blockNext >= bytes || RefillBlock(s, file, bytes);
}

// Adds a record to the WRITEBACK buffer; false when its file cannot be
// written.
bool WritebackAppend(IdfState* s, const int16_t* words) {
    s->writebackTail.insert(s->writebackTail.end(), words, words + s->recordWords);
    s->writebackBytes += 2 * s->recordWords;
    ++s->writebackCount;
    const size_t bytes = 2 * s->writebackTail.size();
    if (bytes < WritebackMemoryBytes)
        return true;
    const bool ok = FileWriteAt(s->writeback, s->writebackFileBytes, s->writebackTail.data(),
                                static_cast<DWORD>(bytes))
                        .Ok();
    s->writebackFileBytes += static_cast<int64_t>(bytes);
    s->writebackTail.clear();
    return ok;
}

// Records of the WRITEBACK file read back a block at a time: the block
// of whole records from byte `at` to at most `end`, into writebackBlock;
// the number of records, or -1 after a failed read.
int32_t ReadWritebackBlock(IdfState* s, int64_t at, int64_t end) {
    const int64_t bytes = 2 * int64_t{s->recordWords};
    const int64_t perBlock = std::max<int64_t>(1, static_cast<int64_t>(IdfBlockBytes) / bytes);
    const int64_t records = std::min(perBlock, (end - at) / bytes);
    if (s->writebackBlock.size() < static_cast<size_t>(perBlock * s->recordWords))
        s->writebackBlock.resize(static_cast<size_t>(perBlock * s->recordWords));
    if (records > 0 && !FileReadExactAt(s->writeback, at, s->writebackBlock.data(),
                                        static_cast<DWORD>(records * bytes))
                            .Ok())
        return -1;
    return static_cast<int32_t>(records);
}

// Writes the buffered records to the file; false after a failure (message
// given, abort flag set).
bool FlushWriteback(IdfState* s, unsigned readMessage) {
    if (s->writeback == INVALID_HANDLE_VALUE || s->writebackCount == 0)
        return true;
    const auto append = [s](const int16_t* words) {
        if (AppendRecord<false>(s, words))
            return true;
        RunMessageText(nullptr, MsgFileWriteFailed, "IDF", MB_OK | MB_ICONWARNING);
        AbortRun();
        return false;
    };
    const int64_t bytes = 2 * int64_t{s->recordWords};
    for (int64_t at = 0; at < s->writebackFileBytes;) {
        const int32_t records = ReadWritebackBlock(s, at, s->writebackFileBytes);
        if (records <= 0) {
            RunMessageText(nullptr, readMessage, "WRITEBACK", MB_OK | MB_ICONWARNING);
            AbortRun();
            return false;
        }
        for (int32_t k = 0; k < records; ++k)
            if (!append(s->writebackBlock.data() + static_cast<size_t>(k) * s->recordWords))
                return false;
        at += records * bytes;
    }
    for (size_t w = 0; w < s->writebackTail.size(); w += static_cast<size_t>(s->recordWords))
        if (!append(s->writebackTail.data() + w))
            return false;
    s->writebackTail.clear();
    s->writebackCount = 0;
    s->writebackBytes = 0;
    s->writebackFileBytes = 0;
    return true;
}

// Versions 2 and 3 keep integers and reals high word first.
void ConvertOldNumbers(COMTXI* x, int16_t* slot) {
    for (int v = 1; v <= x->entries; ++v) {
        const ExecVariable& e = x->variables[v];
        if (e.used == 0 || e.wordPosition < 1 || e.wordPosition > x->wordsPerRecord)
            continue;
        const int words = e.type == 4 ? 2 : e.type == 3 ? 4 : 0;
        if (words == 0 || e.wordPosition + words - 1 > x->wordsPerRecord)
            continue;
        int16_t* w[4];
        for (int k = 0; k < words; ++k)
            w[k] = slot + x->dataIndex[e.wordPosition + k];
        if (e.type == 4) {
            const int32_t value =
                static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(*w[0])) << 16) |
                                     static_cast<uint16_t>(*w[1]));
            int16_t out[2];
            Int32ToWords(value == -1234567890 ? MissingInteger32 : value, out);
            *w[0] = out[0];
            *w[1] = out[1];
        } else {
            uint64_t bits = 0;
            for (int k = 0; k < 4; ++k)
                bits = (bits << 16) | static_cast<uint16_t>(*w[k]);
            double value;
            std::memcpy(&value, &bits, 8);
            int16_t out[4];
            RealToWords(value == -1.23456789e34 ? MissingReal : value, out);
            for (int k = 0; k < 4; ++k)
                *w[k] = out[k];
        }
    }
}

// Opens the next file of the run or of the IDF= list; false after a
// failure (abort flag set).
bool OpenNextFile(COMTXI* x, IdfState* s) {
    GlobalRecord* g = TheGlobal;
    RunControl& rc = g->Rcp;
    vqvars* vq = TheEngine();
    ++rc.currentIdf;
    HANDLE file;
    const char* path;
    if (!x->idfList) {
        if (OpenRunFile(vq, RunFileIdf, RunFileRead) != 0) {
            AbortRun();
            return false;
        }
        file = RunFileHandle(RunFileIdf);
        path = RunFileName(RunFileIdf);
    } else {
        if (s->listFile != INVALID_HANDLE_VALUE)
            FileClose(&s->listFile);
        if (rc.currentIdf < 1 || rc.currentIdf > rc.idfCount || rc.currentIdf > IdfNameSlots) {
            RunMessageText(nullptr, MsgFileReadFailed, "IDF", MB_OK | MB_ICONWARNING);
            AbortRun();
            return false;
        }
        s->listPath = ListEntryPath(rc.currentIdf);
        FileStatus status;
        s->listFile =
            FileOpen(s->listPath.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &status);
        if (s->listFile == INVALID_HANDLE_VALUE) {
            RunMessageSystemError(nullptr, MsgFileOpenFailed, s->listPath.c_str(),
                                  MB_OK | MB_ICONWARNING);
            AbortRun();
            return false;
        }
        file = s->listFile;
        path = s->listPath.c_str();
    }
    unsigned char header[IdfHeaderBytes];
    if (!FileReadExactAt(file, 0, header, IdfHeaderBytes).Ok()) {
        RunMessageSystemError(nullptr, MsgFileReadFailed, path, MB_OK | MB_ICONWARNING);
        AbortRun();
        return false;
    }
    const int version = GetI16(header + 106);
    s->recordsInFile = GetOldI32(header + 112, version);
    s->readFromFile = 0;
    s->readPosition = IdfHeaderBytes;
    s->blockBytes = 0;
    s->blockNext = 0;
    if (version != s->version) {
        if (g->BrandCode != 72 && g->BrandCode != 73) {
            RunMessageText(nullptr, MsgIdfFromOtherVersion, path, MB_OK | MB_ICONWARNING);
            AbortRun();
            return false;
        }
        s->version = version;
    }
    s->fileVersion = version;
    s->fileOpen = true;
    return true;
}

// Reads and decodes the next stored record of the current file straight
// from the read block, so that `previous` holds it after; false on a failed
// read or a damaged record.
bool ReadStoredRecord(IdfState* s, HANDLE file, const char* path) {
    const int32_t limit = s->storedLimit;
    int32_t n = 0;
    const int16_t* in = nullptr;
    bool ok;
    if (s->fileVersion >= 2) {
        ok = FillBlock(s, file, 4);
        if (ok) {
            std::memcpy(&n, reinterpret_cast<const char*>(s->block.data()) + s->blockNext, 4);
            ok = n >= 0 && n <= limit && FillBlock(s, file, 4 + 2 * static_cast<size_t>(n));
            in = s->block.data() + s->blockNext / 2 + 2;
            s->blockNext += 4 + 2 * static_cast<size_t>(n);
        }
    } else {
        ok = FillBlock(s, file, 2);
        if (ok) {
            n = static_cast<uint16_t>(s->block[s->blockNext / 2]) & 0x7FFF;
            ok = n >= 1 && n <= limit && FillBlock(s, file, 2 * static_cast<size_t>(n));
            in = s->block.data() + s->blockNext / 2;
            s->blockNext += 2 * static_cast<size_t>(n);
        }
    }
    if (ok && s->fileVersion >= 2 && FastWays() && s->decodeWide) {
        ok = DecodeIdfWordsWide(in, n, s->previous.data(), s->recordWords) == 0;
    } else if (ok && s->fileVersion >= 2 && FastWays()) {
        if (s->probeLeft > 0 || s->byMoves) {
            ok = DecodeIdfWordsPadded(in, n, s->previous.data(), s->recordWords,
                                      s->decoded.data(), s->probeRuns) == 0;
            if (ok)
                s->previous.swap(s->decoded);
        } else {
            ok = DecodeIdfWords(in, n, s->previous.data(), s->recordWords, s->previous.data(),
                                s->fileVersion) == 0;
        }
        if (s->probeLeft > 0) {
            if (--s->probeLeft == 0) {
                s->byMoves = s->probeRuns >= IdfState::RunsForMoves * IdfState::ProbeRecords;
                s->keepLeft = IdfState::KeepRecords;
            }
        } else if (--s->keepLeft == 0) {
            s->probeLeft = IdfState::ProbeRecords;
            s->probeRuns = 0;
        }
    } else if (ok) {
        ok = DecodeIdfWords(in, n, s->previous.data(), s->recordWords, s->previous.data(),
                            s->fileVersion) == 0;
    }
    if (!ok) {
        RunMessageSystemError(nullptr, MsgFileReadFailed, path, MB_OK | MB_ICONWARNING);
        AbortRun();
        return false;
    }
    return true;
}

// Works out once a stage where each decoded word goes in a record slot:
// word i (1-based) goes to slot word dataIndex[i] when that is above 0,
// later words over earlier ones, and every other slot word from 1 to
// wordsPerSlot is cleared.
void MakeSlotPlanFrom(IdfState* s, const int32_t* dataIndex, int32_t words, int32_t slot);

// Cuts the usual plan's run to the record words `first` to `last` (record
// word positions) that the stage's code reads, as RecordWordsRead found
// them: the slot words of the others are cleared rather than filled, since
// nothing reads them.  One word stays when the code reads none of the run.
// The DATA stage before a TABLES stage cuts its plan from that stage's code
// as the TABLES stage will, so that the records it keeps are those the
// TABLES stage takes.
void CutSlotRun(IdfState* s, int32_t first, int32_t last) {
    IdfState::SlotCopy& run = s->oneCopy;
    if (!s->slotOneRun || s->oneClear.to + s->oneClear.words != run.to)
        return;
    const int32_t end = run.from + run.words; // past the run's last word (0-based)
    int32_t from = std::max(run.from, first - 1);
    int32_t to = std::min(end, last);
    if (last < 1 || to <= from) {
        from = run.from;
        to = from + 1;
    }
    s->oneTail = {0, run.to + (to - run.from), end - to};
    s->oneClear.words += from - run.from;
    run.to += from - run.from;
    run.from = from;
    run.words = to - from;
}

void MakeSlotPlan(COMTXI* x, IdfState* s) {
    s->slotPlanMade = true;
    if (!FastWays()) {
        s->wordByWord = true;
        s->slotOneRun = false;
        s->slotCopies.clear();
        s->slotClears.clear();
        return;
    }
    MakeSlotPlanFrom(s, x->dataIndex, std::min(s->recordWords, x->wordsPerRecord),
                     x->wordsPerSlot);
    // A streamed pass's code reads nothing of the slot but its variables.
    int32_t first = 0, last = 0;
    if (x->streamPass && RecordWordsRead(x->code, x->codeWords, &first, &last))
        CutSlotRun(s, first, last);
}

// The same from a data index: record words 1 to `words` of a slot of
// `slot` words.
void MakeSlotPlanFrom(IdfState* s, const int32_t* dataIndex, int32_t words, int32_t slot) {
    s->wordByWord = false;
    s->slotOneRun = false;
    s->oneTail = {};
    s->slotCopies.clear();
    s->slotClears.clear();
    std::vector<char> reached(static_cast<size_t>(std::max(slot, 0)) + 1, 0);
    for (int32_t i = 1; i <= words; ++i) {
        const int32_t to = dataIndex[i];
        if (to <= 0)
            continue;
        if (to > slot) {
            s->wordByWord = true;
            return;
        }
        reached[static_cast<size_t>(to)] = 1;
        if (!s->slotCopies.empty()) {
            IdfState::SlotCopy& last = s->slotCopies.back();
            if (last.from + last.words == i - 1 && last.to + last.words == to) {
                ++last.words;
                continue;
            }
        }
        s->slotCopies.push_back({i - 1, to, 1});
    }
    for (int32_t w = 1; w <= slot; ++w) {
        if (reached[static_cast<size_t>(w)])
            continue;
        if (!s->slotClears.empty() && s->slotClears.back().to + s->slotClears.back().words == w)
            ++s->slotClears.back().words;
        else
            s->slotClears.push_back({0, w, 1});
    }
    s->slotOneRun = s->slotCopies.size() == 1 && s->slotClears.size() == 1;
    if (s->slotOneRun) {
        s->oneCopy = s->slotCopies.front();
        s->oneClear = s->slotClears.front();
    }
}

// Puts the decoded record into its slot of the data area by the lists of
// the slot plan, or word by word.
void FillSlotByPlan(COMTXI* x, IdfState* s, int16_t* slot, const int16_t* record) {
    if (s->wordByWord) {
        std::memset(slot + 1, 0, sizeof(int16_t) * static_cast<size_t>(x->wordsPerSlot));
        const int32_t words = std::min(s->recordWords, x->wordsPerRecord);
        for (int32_t i = 1; i <= words; ++i)
            if (x->dataIndex[i] > 0)
                slot[x->dataIndex[i]] = record[i - 1];
        return;
    }
    for (const IdfState::SlotCopy& c : s->slotClears)
        ClearWords(slot + c.to, static_cast<size_t>(c.words));
    for (const IdfState::SlotCopy& c : s->slotCopies)
        CopyWords(slot + c.to, record + c.from, static_cast<size_t>(c.words));
}

// Puts a decoded record into its slot of the data area.
inline void FillSlot(COMTXI* x, IdfState* s, int16_t* slot, const int16_t* record) {
    if (s->slotOneRun) {
        ClearWords(slot + s->oneClear.to, static_cast<size_t>(s->oneClear.words));
        CopyWords(slot + s->oneCopy.to, record + s->oneCopy.from,
                  static_cast<size_t>(s->oneCopy.words));
        ClearWords(slot + s->oneTail.to, static_cast<size_t>(s->oneTail.words));
        return;
    }
    FillSlotByPlan(x, s, slot, record);
}

// The words a kept record takes: for the usual slot plan the one run of
// words that the slot takes, else the whole record.
int32_t KeptRecordWords(const IdfState* s) {
    return s->slotOneRun ? s->oneCopy.words : s->recordWords;
}

// Keeps the decoded record as a later window takes it back.
inline void KeepSlotWords(const IdfState* s, int16_t* kept, const int16_t* record) {
    if (s->slotOneRun)
        CopyWords(kept, record + s->oneCopy.from, static_cast<size_t>(s->oneCopy.words));
    else
        CopyWords(kept, record, static_cast<size_t>(s->recordWords));
}

// Puts a kept record into its slot, as FillSlot puts the record it was
// kept from.
inline void FillSlotFromKept(COMTXI* x, IdfState* s, int16_t* slot, const int16_t* kept) {
    if (s->slotOneRun) {
        ClearWords(slot + s->oneClear.to, static_cast<size_t>(s->oneClear.words));
        CopyWords(slot + s->oneCopy.to, kept, static_cast<size_t>(s->oneCopy.words));
        ClearWords(slot + s->oneTail.to, static_cast<size_t>(s->oneTail.words));
        return;
    }
    FillSlotByPlan(x, s, slot, kept);
}

// The loop windows (block starts) of a stage's code as stored (from
// code[1]), found by walking its instructions from the first; a word that
// starts no instruction ends the walk.
int32_t CodeWindows(const std::vector<int16_t>& code) {
    const auto words = static_cast<int32_t>(code.size()) - 1;
    int32_t windows = 0;
    for (int32_t p = 1; p <= words;) {
        const int length = code[p] < 0 ? -1 : InstructionWords(&code[p], words - p + 1);
        if (length < 1)
            break;
        windows += code[p] == 105 ? 1 : 0;
        p += length;
    }
    return windows;
}

// Makes room for a DATA stage to keep the records it writes when the next
// stage is a TABLES stage of enough windows, which reads them from the
// start of this file.  The room is the most a pass keeps, made once for
// both; its pages are touched only as records are kept.
void StartHanding(COMTXI* x, IdfState* s) {
    s->handing = false;
    s->handed = 0;
    s->handedRecordWords = 0;
    NextSlots next;
    // A TABLES stage run without loop windows reads no pass in chunks.
    if (!FastWays() || !s->created || s->recordWords < 1 || TheGlobal->Rcp.noLoop ||
        !NextTablesSlots(x, &next))
        return;
    s->handedFrom = 0;
    s->handedWords = s->recordWords;
    if (next.wordsPerSlot > 0) {
        // The TABLES stage makes its own plan again and takes the records
        // only when it is this one.
        MakeSlotPlanFrom(s, next.dataIndex.data(), std::min(s->recordWords, next.wordsPerRecord),
                         next.wordsPerSlot);
        int32_t first = 0, last = 0;
        if (!next.code.empty() &&
            RecordWordsRead(next.code.data(), static_cast<int32_t>(next.code.size()) - 1, &first,
                            &last))
            CutSlotRun(s, first, last);
        if (s->slotOneRun) {
            s->handedFrom = s->oneCopy.from;
            s->handedWords = s->oneCopy.words;
        }
    }
    // Windows that take the chunks of the pass in turn read it once, and
    // reading it once from the file costs less than keeping it, even for
    // wide records (CSV records' whole numbers beside their answers).
    int32_t windows = CodeWindows(next.code);
    int32_t pages = 0;
    if (windows >= 2 && chunksInTurnAllowed && !next.code.empty() &&
        WindowsTakeChunksInTurn(next.code.data(), static_cast<int32_t>(next.code.size()) - 1,
                                &pages))
        windows = 1;
    if (!KeepingPays(windows, s->recordWords, s->handedWords))
        return;
    // No more than the TABLES stage's first pass holds, which is all it
    // takes.
    const size_t words = passKeptBytesMost / 2;
    s->handedMost = static_cast<int32_t>(
        std::min({words / static_cast<size_t>(s->handedWords), size_t{INT32_MAX},
                  next.passRecords > 0 ? static_cast<size_t>(next.passRecords) : SIZE_MAX}));
    if (s->handedMost < 1)
        return;
    if (s->passWords.size() < words) {
        try {
            // Cleared first, so that nothing is copied into the new room.
            s->passWords.clear();
            s->passWords.resize(words);
        } catch (const std::bad_alloc&) {
            s->passWords.clear();
            return;
        }
    }
    s->handedRecordWords = s->recordWords;
    s->handing = true;
}
} // namespace

int OpenIdfForStage(COMTXI* x) {
    IdfState* s = State(x);
    if (s == nullptr) {
        LogEngineMessageText(TheGlobal, EmNotEnoughRam, "IDF", 3);
        return Fails(x);
    }
    RunControl& rc = TheGlobal->Rcp;
    vqvars* vq = TheEngine();
    if (s->writeback != INVALID_HANDLE_VALUE)
        FileClose(&s->writeback);
    s->writebackCount = 0;
    s->writebackBytes = 0;
    s->writebackFileBytes = 0;
    s->writebackTail.clear();
    s->recordsRead = 0;
    s->fileOpen = false;
    s->slotPlanMade = false;
    s->pendingWords = 0;
    s->passKeeping = false;
    s->passFromMemory = false;
    s->handing = false;
    if (x->stageKind == StageData) {
        s->handedReady = false;
        s->handedOffered = false;
        SizeBuffers(s, RecordCount(x));
        x->writesRejected = 0;
        x->recordsAccepted = 0;
        if (rc.noWrite)
            return StateGoOn;
        RunStatus(nullptr, 2, "Open IDF");
        const int r = rc.newWriteFile != 0 ? CreateIdf(x, s) : AppendToFile(x, s);
        if (r != StateGoOn)
            return r;
        if (x->writeMarks > 0) {
            std::string writebackPath;
            s->writeback = CreateWritebackFile(&writebackPath);
            if (s->writeback == INVALID_HANDLE_VALUE) {
                RunMessageSystemError(nullptr, MsgFileWriteFailed, writebackPath.c_str(),
                                      MB_OK | MB_ICONWARNING);
                RunLogLine(TheEngine(), LogError, CannotProceed);
                return Fails(x);
            }
            s->markPosition.assign(static_cast<size_t>(x->writeMarks) + 2, 0);
            s->markCount.assign(static_cast<size_t>(x->writeMarks) + 2, 0);
        }
        StartHanding(x, s);
        return StateGoOn;
    }
    // A TABLES stage: every file it will read is checked first.
    SizeBuffers(s, x->idfRecordWords > 0 ? x->idfRecordWords : 0);
    s->handedOffered = s->handedReady && !x->idfList && s->handed > 0 &&
                       s->handedRecordWords == s->recordWords;
    s->handedReady = false;
    rc.currentIdf = 0;
    if (!x->idfList) {
        if (rc.fullInfo)
            RunStatus(nullptr, 2, "Checking IDF");
        if (OpenRunFile(vq, RunFileIdf, RunFileRead) != 0)
            return Fails(x);
        return AcceptFile(x, s, RunFileHandle(RunFileIdf), RunFileName(RunFileIdf), true);
    }
    for (int k = 1; k <= rc.idfCount && k <= IdfNameSlots; ++k) {
        if (rc.fullInfo)
            RunStatus(nullptr, 2, "Checking IDF");
        const std::string path = ListEntryPath(k);
        FileStatus status;
        HANDLE file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &status);
        if (file == INVALID_HANDLE_VALUE) {
            RunMessageSystemError(nullptr, MsgFileOpenFailed, path.c_str(), MB_OK | MB_ICONWARNING);
            return Fails(x);
        }
        const int r = AcceptFile(x, s, file, path.c_str(), k == 1);
        FileClose(&file);
        if (r != StateGoOn)
            return r;
    }
    return StateGoOn;
}

int WriteIdfRecord(COMTXI* x) {
    GlobalRecord* g = TheGlobal;
    const RunControl& rc = g->Rcp;
    if (x->stageKind != StageData)
        return StateFaultyCode;
    int16_t* errorsWord = nullptr;
    if (x->systemBinding[SysXIERR] != 0)
        errorsWord = RecordWord(x, x->preservePositions[x->systemBinding[SysXIERR] - 1]);
    const int32_t errors = errorsWord != nullptr ? WordsToInt32(errorsWord) : x->replyCount;
    if (errors > 0) {
        if (!rc.stripReport) {
            ListLineCounter(x, 2, 2);
            char line[96];
            std::snprintf(line, sizeof line,
                          "          Questionnaire rejected at line %ld. Errors %ld",
                          static_cast<long>(x->dataLinesRead), static_cast<long>(errors));
            WriteListLine(x, line);
            ListPageBreak(x, 1);
            ListLineCounter(x, 2, -1);
        }
        if (errorsWord != nullptr)
            Int32ToWords(0, errorsWord);
        else
            x->replyCount = 0;
        ++x->writesRejected;
        if (x->systemBinding[SysXCNTWR] != 0)
            BumpSystemVariable(SysXCNTWR);
        return StateGoOn;
    }
    ++g->Counts.IntermediateRecords;
    ++x->recordsAccepted;
    if (x->systemBinding[SysXCNTWA] != 0)
        BumpSystemVariable(SysXCNTWA);
    if (rc.noWrite)
        return StateGoOn;
    IdfState* s = x->idf;
    if (s == nullptr || s->recordWords < 1)
        return StateGoOn;
    const int16_t* words = x->data + x->recordBase + x->firstRecordWord;
    if (x->writeMarks > 0 && s->writeback != INVALID_HANDLE_VALUE) {
        if (!WritebackAppend(s, words)) {
            RunMessageText(nullptr, MsgFileWriteFailed, "WRITEBACK", MB_OK | MB_ICONWARNING);
            AbortRun();
            return StateFaultyCode;
        }
        return StateGoOn;
    }
    // The data area (dataWords words after a word 0) keeps IdfEncodeSlack
    // words of room after its end.
    const bool room = x->recordBase + x->firstRecordWord + s->recordWords <= x->dataWords + 1;
    if (!(room ? AppendRecord<true>(s, words) : AppendRecord<false>(s, words))) {
        RunMessageText(nullptr, MsgFileWriteFailed, "IDF", MB_OK | MB_ICONWARNING);
        AbortRun();
        return StateFaultyCode;
    }
    return StateGoOn;
}

int CopyWritebackToIdf(COMTXI* x, int mark) {
    IdfState* s = x->idf;
    if (x->writeBack == WriteBackNone || s == nullptr || s->writeback == INVALID_HANDLE_VALUE)
        return StateGoOn;
    if (mark <= x->writeBack) {
        if (!FlushWriteback(s, MsgFileReadFailed))
            return StateStop;
    }
    for (int k = std::max(mark, 0);
         k <= x->writeMarks && k < static_cast<int>(s->markPosition.size()); ++k) {
        s->markPosition[static_cast<size_t>(k)] = s->writebackBytes;
        s->markCount[static_cast<size_t>(k)] = s->writebackCount;
    }
    return StateGoOn;
}

int RewriteWriteback(COMTXI* x, const int16_t* in) {
    IdfState* s = x->idf;
    if (x->writeBack == WriteBackNone || s == nullptr || s->writeback == INVALID_HANDLE_VALUE ||
        s->recordWords < 1)
        return StateGoOn;
    const int mark = in[1];
    if (mark < 0 || mark >= static_cast<int>(s->markPosition.size()))
        return StateGoOn;
    // The ranges: start bit (word position x 16 + bit offset from the top
    // of the word) and bit count.  Word position 1 is the fifth word of the
    // data block, and the buffered record starts at the first record word,
    // so a range's bit in the record is its start less 16 times the first
    // record word's position.
    const int ranges = in[2] > 0 ? in[2] / 4 : 0;
    const int64_t recordBits = int64_t{16} * s->recordWords;
    const int64_t firstBit = int64_t{16} * (x->firstRecordWord - 4);
    const uint16_t* current =
        reinterpret_cast<const uint16_t*>(x->data + x->recordBase + x->firstRecordWord);
    const auto rewrite = [&](int16_t* record) {
        uint16_t* words = reinterpret_cast<uint16_t*>(record);
        for (int r = 0; r < ranges; ++r) {
            const int64_t start = WordsToInt32(in + 3 + 4 * r) - firstBit;
            const int64_t count = WordsToInt32(in + 5 + 4 * r);
            for (int64_t b = std::max<int64_t>(start, 0); b < start + count && b < recordBits;
                 ++b) {
                const uint16_t bit = static_cast<uint16_t>(0x8000u >> (b % 16));
                uint16_t& word = words[static_cast<size_t>(b / 16)];
                word = static_cast<uint16_t>((current[b / 16] & bit) | (word & ~bit));
            }
        }
    };
    // The records since the mark: those already in the file a block at a
    // time (read, rewritten, written back), then those still in memory.
    const int64_t bytes = 2 * int64_t{s->recordWords};
    int64_t at = s->markPosition[static_cast<size_t>(mark)];
    while (at + bytes <= s->writebackFileBytes) {
        const int32_t records = ReadWritebackBlock(s, at, s->writebackFileBytes);
        if (records <= 0) {
            RunMessageText(nullptr, MsgFileReadFailed, "WRITEBACK", MB_OK | MB_ICONWARNING);
            AbortRun();
            return StateStop;
        }
        for (int32_t k = 0; k < records; ++k)
            rewrite(s->writebackBlock.data() + static_cast<size_t>(k) * s->recordWords);
        if (!FileWriteAt(s->writeback, at, s->writebackBlock.data(),
                         static_cast<DWORD>(records * bytes))
                 .Ok()) {
            RunMessageText(nullptr, MsgFileWriteFailed, "WRITEBACK", MB_OK | MB_ICONWARNING);
            AbortRun();
            return StateStop;
        }
        at += records * bytes;
    }
    for (; at + bytes <= s->writebackBytes; at += bytes)
        rewrite(s->writebackTail.data() + (at - s->writebackFileBytes) / 2);
    return StateGoOn;
}

namespace {
// Reads the file's next record into the batch's next slot; false after a
// failed read (messages given).
inline bool ReadIntoNextSlot(COMTXI* x, IdfState* s, HANDLE file, const char* path) {
    int16_t* slot = x->data + x->recordBase;
    const size_t kept = static_cast<size_t>(s->keptWords);
    if (!ReadStoredRecord(s, file, path))
        return false;
    if (s->passKeeping && s->passKept < s->passKeptMost) {
        KeepSlotWords(s, s->passWords.data() + kept * static_cast<size_t>(s->passKept),
                      s->previous.data());
        if (++s->passKept == s->passKeptMost) {
            // Where the later windows go on in the file.
            s->keptEndAt = s->readPosition - static_cast<int64_t>(s->blockBytes - s->blockNext);
            s->keptEndPrevious = s->previous;
            s->keptEndReadFromFile = s->readFromFile + 1;
        }
    }
    FillSlot(x, s, slot, s->previous.data());
    if (s->fileVersion == 2 || s->fileVersion == 3)
        ConvertOldNumbers(x, slot);
    ++x->batchCount;
    x->recordBase += x->wordsPerSlot;
    ++s->readFromFile;
    return true;
}

// A later window's records of the chunk that the first window kept, put in
// the first slots straight from memory; the number of them.  The kept
// records are the pass's first, so they come before any of the chunk that
// must be read from the file.
int32_t FillSlotsFromKept(COMTXI* x, IdfState* s, int32_t count) {
    const int32_t n = std::clamp(s->passKept - x->chunkFirst, 0, count);
    if (n == 0)
        return 0;
    const size_t words = static_cast<size_t>(s->keptWords);
    const size_t stride = static_cast<size_t>(x->wordsPerSlot);
    const int16_t* kept = s->passWords.data() + words * static_cast<size_t>(x->chunkFirst);
    int16_t* slot = x->data;
    const bool oldNumbers = s->fileVersion == 2 || s->fileVersion == 3;
    if (s->slotOneRun && !oldNumbers) {
        // The usual plan, its two runs held apart from the state, which the
        // slots' stores would otherwise make the loop load again each time.
        const size_t clearTo = static_cast<size_t>(s->oneClear.to);
        const size_t clearWords = static_cast<size_t>(s->oneClear.words);
        const size_t copyTo = static_cast<size_t>(s->oneCopy.to);
        const size_t tailTo = static_cast<size_t>(s->oneTail.to);
        const size_t tailWords = static_cast<size_t>(s->oneTail.words);
        for (int32_t k = 0; k < n; ++k, slot += stride, kept += words) {
            ClearWords(slot + clearTo, clearWords);
            CopyWords(slot + copyTo, kept, words);
            ClearWords(slot + tailTo, tailWords);
        }
        return n;
    }
    for (int32_t k = 0; k < n; ++k, slot += stride, kept += words) {
        FillSlotFromKept(x, s, slot, kept);
        if (oldNumbers)
            ConvertOldNumbers(x, slot);
    }
    return n;
}

// The stage's loop windows.
int32_t StageWindows(const COMTXI* x) {
    int32_t windows = 0;
    for (int32_t q = 1; q <= x->codeWords; ++q)
        windows += x->codeMarks[q] == 105 ? 1 : 0;
    return windows;
}

// Whether the windows of the pass about to be read take its chunks in turn
// (see WindowsTakeChunksInTurn): also no system variable may be bound, as
// a data error counted into a record's slot would reach a later window,
// and the pages of the tables the windows raise must all stay in the page
// store, or every chunk would move them out and in again.
bool ChunksInTurn(const COMTXI* x) {
    if (!x->windowsInTurn || !chunksInTurnAllowed || !FastWays() || TheGlobal->Rcp.noLoop)
        return false;
    for (int v = 1; v <= SystemVariableCount; ++v)
        if (x->systemBinding[v] != 0)
            return false;
    return x->pageStore == nullptr || x->tablePages <= x->pageStore->slots;
}

// Makes room to keep the first records of the pass about to be read when
// enough later windows would read them again; otherwise every window reads
// the file.
void KeepPassRecords(COMTXI* x, IdfState* s) {
    s->passKeeping = false;
    s->passFromMemory = false;
    s->passKept = 0;
    const int32_t windows = StageWindows(x);
    if (!FastWays() || x->chunkInTurn || s->recordWords < 1 || windows < 2 ||
        !KeepingPays(windows, s->recordWords, KeptRecordWords(s)))
        return;
    s->keptWords = KeptRecordWords(s);
    const size_t most = passKeptBytesMost / (2 * static_cast<size_t>(s->keptWords));
    s->passKeptMost = static_cast<int32_t>(std::min(most, static_cast<size_t>(x->passRecords)));
    if (s->passKeptMost < 1)
        return;
    const size_t words = static_cast<size_t>(s->keptWords) * static_cast<size_t>(s->passKeptMost);
    if (s->passWords.size() < words) {
        try {
            s->passWords.resize(words);
        } catch (const std::bad_alloc&) {
            s->passWords.clear();
            return;
        }
    }
    s->passKeeping = true;
}

// Takes the records the DATA stage before kept as the pass's first kept
// records, when the pass starts at the first record of the file that stage
// wrote and they were kept as this stage keeps them: every window, the
// first too, reads them from memory and the file from the record after
// them.  The first window of several goes on keeping the records after
// them as far as the pass keeps any.
void TakeHandedRecords(COMTXI* x, IdfState* s) {
    const bool offered = s->handedOffered;
    s->handedOffered = false;
    s->passHanded = 0;
    const int32_t k = s->handed;
    if (!offered || !FastWays() || s->readFromFile != 0 || s->fileVersion != IdfFormatVersion ||
        k > x->passRecords)
        return;
    const int32_t words = KeptRecordWords(s);
    const int32_t from = s->slotOneRun ? s->oneCopy.from : 0;
    if (s->handedFrom != from || s->handedWords != words)
        return;
    if (s->passWords.size() < static_cast<size_t>(s->handedWords) * static_cast<size_t>(k))
        return;
    if (!s->passKeeping) {
        // One window: nothing is kept past the handed records.
        s->keptWords = words;
        s->passKeptMost = k;
    }
    s->passKept = k;
    s->passHanded = k;
    s->passFromMemory = true;
    if (s->passKeeping && s->passKept == s->passKeptMost)
        s->passKeeping = false;
    s->keptEndAt = s->handedEndAt;
    s->keptEndPrevious = s->handedEndPrevious;
    s->keptEndReadFromFile = k;
    s->readPosition = s->handedEndAt;
    s->blockBytes = 0;
    s->blockNext = 0;
    s->previous = s->handedEndPrevious;
    s->readFromFile = k;
}

// Whether the batch's next records may be read by ReadWideIntoSlots: records
// of this version decoded in the wide registers into the usual slot plan,
// none of them kept for later windows.
bool WideIntoSlots(const IdfState* s) {
    return s->decodeWide && s->slotOneRun && s->fileVersion >= 4 && FastWays() &&
           !(s->passKeeping && s->passKept < s->passKeptMost);
}

// Reads records into the batch's next slots as ReadIntoNextSlot does, while
// the read block holds a stored record of the longest length, for records
// that WideIntoSlots allows.  The slot plan's runs and the block's place are
// held in locals, which the slots' stores would otherwise make the loop
// load again from the state for every record.  Returns the number of
// records read; it stops short at the block's end, and at a record that
// is damaged, which it leaves as it found it for ReadIntoNextSlot to refuse.
int32_t ReadWideIntoSlots(COMTXI* x, IdfState* s, int32_t most) {
    const auto longest = 4 + 2 * static_cast<size_t>(s->storedLimit);
    const size_t blockBytes = s->blockBytes;
    const auto* block = reinterpret_cast<const char*>(s->block.data());
    size_t next = s->blockNext;
    int16_t* const record = s->previous.data();
    const int32_t words = s->recordWords;
    const int32_t limit = s->storedLimit;
    const size_t stride = static_cast<size_t>(x->wordsPerSlot);
    const size_t clearTo = static_cast<size_t>(s->oneClear.to);
    const size_t clearWords = static_cast<size_t>(s->oneClear.words);
    const size_t copyTo = static_cast<size_t>(s->oneCopy.to);
    const size_t copyFrom = static_cast<size_t>(s->oneCopy.from);
    const size_t copyWords = static_cast<size_t>(s->oneCopy.words);
    const size_t tailTo = static_cast<size_t>(s->oneTail.to);
    const size_t tailWords = static_cast<size_t>(s->oneTail.words);
    int16_t* slot = x->data + x->recordBase;
    int32_t k = 0;
    for (; k < most && blockBytes - next >= longest; ++k, slot += stride) {
        int32_t n = 0;
        std::memcpy(&n, block + next, 4);
        if (n < 0 || n > limit ||
            DecodeIdfWordsWide(reinterpret_cast<const int16_t*>(block + next + 4), n, record,
                               words) != 0)
            break;
        next += 4 + 2 * static_cast<size_t>(n);
        ClearWords(slot + clearTo, clearWords);
        CopyWords(slot + copyTo, record + copyFrom, copyWords);
        ClearWords(slot + tailTo, tailWords);
    }
    s->blockNext = next;
    x->batchCount += k;
    x->recordBase += k * x->wordsPerSlot;
    s->readFromFile += k;
    return k;
}

// Reads the next `count` records of the open file into the first slots,
// as the batch; false after a failed read (messages given).
bool ReadIntoSlots(COMTXI* x, IdfState* s, int32_t count) {
    HANDLE file = RunFileHandle(RunFileIdf);
    x->batchCount = s->passFromMemory ? FillSlotsFromKept(x, s, count) : 0;
    x->recordBase = x->batchCount * x->wordsPerSlot;
    while (x->batchCount < count) {
        if (WideIntoSlots(s) && ReadWideIntoSlots(x, s, count - x->batchCount) > 0)
            continue;
        if (!ReadIntoNextSlot(x, s, file, "IDF"))
            return false;
    }
    x->recordBase = 0;
    return true;
}

// A pass of a stage whose windows only read their records need not be held
// whole: when it lies in one file, its first chunk is read now, and every
// window reads the pass again a chunk at a time (ReadPassChunk), so the
// records meet the code in the same order while only one chunk of slots is
// touched.  False when the pass is to be read whole; `*state` is set when
// it was streamed or the file could not be opened.
bool StreamPass(COMTXI* x, IdfState* s, int* state) {
    x->passRecords = 0;
    x->chunkInTurn = false;
    x->chunkFirst = 0;
    // Records of the pass before are kept no longer.
    s->passKeeping = false;
    s->passFromMemory = false;
    if (!x->streamPass || x->idfList || x->recordsPerPass <= x->chunkRecords)
        return false;
    if (!s->fileOpen || s->readFromFile >= s->recordsInFile) {
        if (!OpenNextFile(x, s)) {
            *state = StateStop;
            return true;
        }
    }
    if (s->recordsInFile - s->readFromFile < x->recordsPerPass)
        return false;
    s->passAt = s->readPosition - static_cast<int64_t>(s->blockBytes - s->blockNext);
    s->passPrevious = s->previous;
    s->passReadFromFile = s->readFromFile;
    if (x->streamJumps)
        s->passJumps.assign(static_cast<size_t>(x->recordsPerPass), 0);
    x->passRecords = x->recordsPerPass;
    x->chunkInTurn = ChunksInTurn(x);
    passesInTurn += x->chunkInTurn ? 1 : 0;
    KeepPassRecords(x, s);
    TakeHandedRecords(x, s);
    *state = ReadIntoSlots(x, s, x->chunkRecords) ? StateGoOn : StateStop;
    return true;
}
} // namespace

namespace {
// The jump registers (words 1-2 of a record's slot) of the chunk's records
// out of the slots into the pass's list, or back in.  A jump from one
// window to a later one leaves its target there for that window; the
// chunk's slots are read afresh from the file for every window.
void KeepChunkJumps(COMTXI* x, IdfState* s, bool back) {
    if (!x->streamJumps)
        return;
    for (int32_t k = 0; k < x->batchCount; ++k) {
        int16_t* reg = x->data + static_cast<size_t>(k) * x->recordStride + 1;
        int32_t& kept = s->passJumps[static_cast<size_t>(x->chunkFirst + k)];
        if (back)
            std::memcpy(reg, &kept, sizeof kept);
        else
            std::memcpy(&kept, reg, sizeof kept);
    }
}
} // namespace

int ReadPassChunk(COMTXI* x, int rewind) {
    IdfState* s = x->idf;
    if (s == nullptr || x->passRecords <= 0)
        return StateGoOn;
    KeepChunkJumps(x, s, false);
    if (rewind != 0) {
        // When the first window kept the pass's first records, the later
        // ones read them from memory and the rest from the file, from the
        // record after the last one kept; otherwise they read the pass
        // again.
        // A first window that stopped keeping short of the most leaves the
        // handed records alone kept, with the file going on after them.
        if (s->passFromMemory && s->passKeeping && s->passKept < s->passKeptMost)
            s->passKept = s->passHanded;
        const bool kept = (s->passKeeping && s->passKept == s->passKeptMost) || s->passFromMemory;
        s->passKeeping = false;
        s->passFromMemory = kept;
        s->readPosition = kept ? s->keptEndAt : s->passAt;
        s->blockBytes = 0;
        s->blockNext = 0;
        s->previous = kept ? s->keptEndPrevious : s->passPrevious;
        s->readFromFile = kept ? s->keptEndReadFromFile : s->passReadFromFile;
        x->chunkFirst = 0;
    } else {
        x->chunkFirst += x->batchCount;
    }
    const int32_t count = std::min(x->chunkRecords, x->passRecords - x->chunkFirst);
    if (count <= 0 || !ReadIntoSlots(x, s, count))
        return StateStop;
    KeepChunkJumps(x, s, true);
    return StateGoOn;
}

int ReadIdfRecord(COMTXI* x) {
    IdfState* s = x->idf;
    x->batchCount = 0;
    x->recordBase = 0;
    x->passRecords = 0;
    const int32_t remaining = x->recordsToRead - (s != nullptr ? s->recordsRead : 0);
    if (remaining < x->recordsPerPass)
        x->recordsPerPass = remaining;
    if (x->recordsPerPass <= 0 || s == nullptr)
        return StateGoOn;
    s->recordsRead += x->recordsPerPass;
    if (!s->slotPlanMade)
        MakeSlotPlan(x, s);
    int streamed = StateGoOn;
    if (StreamPass(x, s, &streamed))
        return streamed;
    const auto current = [x, s] { return x->idfList ? s->listFile : RunFileHandle(RunFileIdf); };
    HANDLE file = current();
    for (int32_t k = 0; k < x->recordsPerPass; ++k) {
        if (!s->fileOpen || s->readFromFile >= s->recordsInFile) {
            if (!OpenNextFile(x, s))
                return StateStop;
            file = current();
            if (s->recordsInFile < 1) {
                --k;
                continue;
            }
        }
        if (!ReadIntoNextSlot(x, s, file, x->idfList ? s->listPath.c_str() : "IDF"))
            return StateStop;
    }
    x->recordBase = 0;
    return StateGoOn;
}

int FinishIdfForStage(COMTXI* x) {
    IdfState* s = x->idf;
    vqvars* vq = TheEngine();
    if (s == nullptr || TheGlobal->Rcp.noWrite)
        return 0;
    if (s->writeback != INVALID_HANDLE_VALUE) {
        const bool flushed = FlushWriteback(s, MsgFileWriteFailed);
        FileClose(&s->writeback);
        if (!flushed)
            return -1;
    }
    if (!FlushPending(s)) {
        RunMessageText(nullptr, MsgFileWriteFailed, "IDF", MB_OK | MB_ICONWARNING);
        AbortRun();
        return -1;
    }
    unsigned char header[IdfHeaderBytes];
    if (!FileReadExactAt(RunFileHandle(RunFileIdf), 0, header, IdfHeaderBytes).Ok()) {
        RunMessageText(nullptr, MsgFileReadFailed, "IDF", MB_OK | MB_ICONWARNING);
        AbortRun();
        return -1;
    }
    const int32_t threshold = vq != nullptr ? vq->minShow : 0;
    PutI16(header + 100, static_cast<int16_t>(threshold > 0 ? 11 : 1));
    const int32_t records = s->recordsOnFile + x->recordsAccepted;
    PutI32(header + 108, static_cast<int32_t>(s->endOfData));
    PutI32(header + 112, records);
    PutI32(header + 116, threshold);
    if (!FileWriteAt(RunFileHandle(RunFileIdf), 0, header, IdfHeaderBytes).Ok()) {
        RunMessageText(nullptr, MsgFileWriteFailed, "IDF", MB_OK | MB_ICONWARNING);
        AbortRun();
        return -1;
    }
    if (s->created) {
        // The file may still hold an earlier run's bytes past its own end.
        if (!FileSeek(RunFileHandle(RunFileIdf), 2 * s->endOfData, FILE_BEGIN).Ok() ||
            !FileTruncateHere(RunFileHandle(RunFileIdf)).Ok()) {
            RunMessageText(nullptr, MsgFileWriteFailed, "IDF", MB_OK | MB_ICONWARNING);
            AbortRun();
            return -1;
        }
        LogRunCount(nullptr, LogInformation, "IDF records", records);
    }
    if (s->handedRecordWords > 0) {
        if (s->handing) {
            // Every record was kept: the file goes on at its end.
            s->handing = false;
            s->handedEndAt = 2 * s->endOfData;
            s->handedEndPrevious = s->previous;
        }
        s->handedReady = true;
    }
    return 0;
}

void CloseIdfListFile(COMTXI* x) {
    if (x->idf != nullptr && x->idf->listFile != INVALID_HANDLE_VALUE)
        FileClose(&x->idf->listFile);
}

void FreeIdfBuffers(COMTXI* x) {
    if (x->idf == nullptr)
        return;
    CloseIdfListFile(x);
    if (x->idf->writeback != INVALID_HANDLE_VALUE)
        FileClose(&x->idf->writeback);
    delete x->idf;
    x->idf = nullptr;
}
