// The raw data readers of DATA stages.
#include "vq/exec/RawInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/ByteFind.h"
#include "core/EngineCatalogues.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "core/WordCopy.h"
#include "dataentry/DataFileType.h"
#include "dataentry/PunchCodes.h"
#include "vq/exec/CsvFields.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/RawBlanks.h"
#include "vq/exec/RawUnits.h"
#include "vq/exec/ReportPages.h"
#include "vq/host/CsvDataStream.h"
#include "vq/host/CsvReaders.h"
#include "vq/host/DataLineStream.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"

namespace {
constexpr int MaxSerialDigits = 18;
// The characters a CSV field keeps: a data field, and a header field
// (a variable's name or SERIAL).
constexpr size_t DataFieldWidth = 1023;
constexpr size_t HeaderFieldWidth = 271;

bool plainBinaryCards = true;
// The last stamp given to a file's columns; stamps are never 0, the value a
// step that has not yet looked at any columns holds.
uint32_t lastColumnsStamp = 0;
uint32_t NewColumnsStamp() {
    if (++lastColumnsStamp == 0)
        ++lastColumnsStamp;
    return lastColumnsStamp;
}
bool cardRecordsInBlock = true;

struct DataFileState {
    int state = 0;
    bool firstRecord = true;
    bool lookAhead = false;
    bool open = false;
    bool finished = false;
    int index = 0; // current file of the list, from 0; kept for the phase
    int64_t serial = 0;
    int64_t nextSerial = 0;
    std::vector<uint16_t> serialText; // empty: no record yet
    std::vector<uint16_t> nextSerialText;
    std::vector<uint16_t> cardSerial; // the serial columns of the card just read
    std::vector<uint16_t> hold;       // the last card read, in the record form
    std::vector<uint16_t> punches;    // a binary card as read, before its form
    std::string punchChars;
    // The card in the hold area as its line's characters (only a record of
    // cards read from the block leaves it so, for the next record to place
    // straight from them): made cells before the usual way reads the hold
    // area (MakeHoldCells).
    std::vector<unsigned char> heldLine; // as long as the hold area
    size_t heldLength = 0;
    bool holdInLine = false;
};
} // namespace

struct RawInputState {
    // The current plain line as CurrentCsvSpans gives it.  It comes first:
    // that accessor reads the state through x->input as this record.
    CsvLineSpans line{};
    int stage = -1;
    DataFileState files[4];
    bool questionOff[3] = {false, false, false};
    // CSV reading of files A and B.
    wchar_t separator[2] = {L',', L','};
    int headerColumns[2] = {0, 0};
    int serialColumn[2] = {0, 0};
    std::vector<int> variableColumn[2];
    // A stamp of each file's columns, new whenever they are set, so that a
    // step may keep the columns it reads until they change.
    uint32_t columnsStamp[2] = {0, 0};
    std::vector<std::wstring> fields; // of the current line: the first fieldCount
    size_t fieldCount = 0;            // (the rest keep their room for the next line)
    // A line read field by field is scanned into these and takes the place
    // of the current line's fields only when it is whole: a line passed
    // over at a zero character leaves the current line as it was.
    std::vector<std::wstring> scanned;
    int fieldsFile = -1;              // the file (0 A, 1 B) the current line is from
    int lastFixedCard = 0;            // the stage's highest card type declared fixed
    int serialRun = 0;                // the first serial column when they lie side by side, else 0
    int serialWidth = 0;              // the number of serial columns (SerialColumnCount)
    int32_t iobsWord = -1;            // IOBS's word in the record slot when a serial number
                                      // sets it, else -1
    // A plain line's fields are left where they lie in its stream's window
    // (spans) and put into the strings above only when a field is wanted
    // as text, or before the window moves on: most jobs take only the
    // fields' numbers, which the spans hold.
    std::vector<CsvFieldSpan> spans;
    const CsvDataStream* spansFrom = nullptr; // the stream of spans not yet in fields
};
static_assert(std::is_standard_layout_v<RawInputState> && offsetof(RawInputState, line) == 0,
              "CurrentCsvSpans reads the readers' state as its first member");

namespace {
// The current line's fields are no longer where its spans say (they are
// made texts, or the line is dropped): no plain line is current.
inline void DropSpans(RawInputState* in) {
    in->spansFrom = nullptr;
    in->line.spans = nullptr;
}

// Puts the fields of a plain line, still in its stream's window, into the
// kept strings, as the usual read leaves them.
[[gnu::noinline]] void MakeFieldTexts(RawInputState* in) {
    const CsvDataStream* stream = in->spansFrom;
    DropSpans(in);
    if (in->fields.size() < in->fieldCount)
        in->fields.resize(in->fieldCount);
    const wchar_t* text = stream->Text();
    for (size_t i = 0; i < in->fieldCount; ++i)
        in->fields[i].assign(text + in->spans[i].from, in->spans[i].length);
}

int32_t I32(const int16_t* w) {
    return WordsToInt32(w);
}

int32_t& JumpRegisterOf(COMTXI* x) {
    return *reinterpret_cast<int32_t*>(&x->data[x->recordBase + 1]);
}

uint16_t BlankCell(const COMTXI* x) {
    return x->rawForm == RawPunch ? 0 : 0x20;
}

int SerialColumnCount(const COMTXI* x);

// The first of the serial columns when they follow one another from a
// column on, else 0.
int SerialRun(const COMTXI* x) {
    const int count = SerialColumnCount(x);
    const int first = x->serialColumns[0];
    if (count <= 0 || first < 1)
        return 0;
    for (int i = 1; i < count; ++i)
        if (x->serialColumns[i] != first + i)
            return 0;
    return first;
}

// The readers' state made for a stage: made at the stage's first READ and
// set back for each stage after.
[[gnu::noinline]] RawInputState* StageInput(COMTXI* x) {
    if (x->input == nullptr)
        x->input = new (std::nothrow) RawInputState;
    RawInputState* in = x->input;
    if (in != nullptr && in->stage != x->stageNumber) {
        in->stage = x->stageNumber;
        in->fieldsFile = -1;
        DropSpans(in);
        in->lastFixedCard = 0;
        for (int t = 1; t <= CardTypeEntries; ++t)
            if (x->cardKinds[t - 1] == 1)
                in->lastFixedCard = t;
        in->serialRun = SerialRun(x);
        in->serialWidth = SerialColumnCount(x);
        const int iobs = x->systemBinding[SysIOBS];
        in->iobsWord = x->serialCount > 0 && iobs != 0 && x->dataIndex != nullptr
                           ? x->dataIndex[x->preservePositions[iobs - 1]]
                           : -1;
        for (DataFileState& d : in->files) {
            d.state = 0;
            d.firstRecord = true;
            d.lookAhead = false;
            d.open = false;
            d.finished = false;
            d.serial = d.nextSerial = 0;
            d.serialText.clear();
            d.nextSerialText.clear();
            d.hold.assign(static_cast<size_t>(std::max(x->recordLength, 1)), BlankCell(x));
            d.heldLine.resize(d.hold.size());
            d.holdInLine = false;
        }
    }
    return in;
}

// Every READ asks for the state: it is made only once a stage.
inline RawInputState* Input(COMTXI* x) {
    RawInputState* in = x->input;
    return in != nullptr && in->stage == x->stageNumber ? in : StageInput(x);
}

void Bump(COMTXI* x, int systemVariable) {
    if (x->systemBinding[systemVariable] != 0)
        BumpSystemVariable(systemVariable);
}

void RaiseRecordErrors(COMTXI* x) {
    if (x->systemBinding[SysXIERR] != 0)
        BumpSystemVariable(SysXIERR);
    else
        ++x->replyCount;
}

std::string TrimmedField(const char* field, size_t width) {
    std::string s(field, strnlen(field, width));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string PathBesideScript(const std::string& name) {
    const vqvars* vq = TheEngine();
    char path[2 * PathBufferSize] = {};
    const int n = FolderFilePath(vq != nullptr ? vq->scriptFolder : "", PathBufferSize,
                                 name.c_str(), static_cast<int>(name.size()), " ", path,
                                 sizeof path - 1);
    std::string full(path, static_cast<size_t>(std::max(n, 0)));
    while (!full.empty() && full.back() == ' ')
        full.pop_back();
    return full;
}

// The cards' characters in the record form, as cells.
void TextToCells(const COMTXI* x, const wchar_t* text, size_t n, std::vector<uint16_t>& cells) {
    const size_t width = cells.size();
    std::fill(cells.begin(), cells.end(), BlankCell(x));
    const size_t count = std::min(n, width);
    if (x->rawForm == RawChars) {
        for (size_t i = 0; i < count; ++i)
            cells[i] = text[i];
    } else if (x->rawForm == RawBytes && IsAsciiText(text, n)) {
        // Plain ASCII is the same bytes in every code page.
        for (size_t i = 0; i < count; ++i)
            cells[i] = text[i];
    } else if (x->rawForm == RawBytes) {
        std::string bytes(n * 2 + 2, '\0');
        const int got = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), bytes.data(),
                                            static_cast<int>(bytes.size()), nullptr, nullptr);
        for (size_t i = 0; i < std::min(static_cast<size_t>(std::max(got, 0)), width); ++i)
            cells[i] = static_cast<unsigned char>(bytes[i]);
    } else {
        WideCharsToPunches(text, static_cast<int>(count), cells.data());
    }
}

// The same for a line of plain ASCII bytes.
void AsciiToCells(const COMTXI* x, const char* text, size_t n, std::vector<uint16_t>& cells) {
    const size_t count = std::min(n, cells.size());
    if (x->rawForm == RawPunch) {
        std::wstring wide(text, text + n);
        TextToCells(x, wide.data(), n, cells);
        return;
    }
    // ASCII is the same in the byte and the UTF-16 forms.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    uint16_t* out = cells.data();
    for (size_t i = 0; i < count; ++i)
        out[i] = bytes[i];
    std::fill(cells.begin() + static_cast<std::ptrdiff_t>(count), cells.end(), BlankCell(x));
}

std::string CellsAsText(const COMTXI* x, const uint16_t* cells, int n) {
    std::string out;
    if (x->rawForm == RawPunch) {
        std::string chars(static_cast<size_t>(n), ' ');
        PunchesToChars(TheGlobal, cells, n, chars.data());
        return chars;
    }
    if (x->rawForm == RawBytes) {
        std::wstring wide;
        std::string bytes;
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<char>(cells[i]));
        wide.resize(bytes.size() + 1);
        const int w = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                          wide.data(), static_cast<int>(wide.size()));
        wide.resize(static_cast<size_t>(std::max(w, 0)));
        out.resize(wide.size() * 3 + 1);
        const int u = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                          out.data(), static_cast<int>(out.size()), nullptr,
                                          nullptr);
        out.resize(static_cast<size_t>(std::max(u, 0)));
        return out;
    }
    std::wstring wide(reinterpret_cast<const wchar_t*>(cells), static_cast<size_t>(n));
    out.resize(wide.size() * 3 + 1);
    const int u = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<size_t>(std::max(u, 0)));
    return out;
}

// A text read whole may count its terminator.
void TrimTerminators(std::wstring& text) {
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
}

// A data file read whole into the unit's text, converted as its form says;
// false when the read failed or the file holds nothing.
bool ReadTextWhole(ExecRawUnit* u, const char* path) {
    char* buffer = nullptr;
    const int n = EngineReadTextFile(TheEngine(), path, TextUtf16, &buffer);
    const bool ok = n > 0 && buffer != nullptr;
    if (ok) {
        u->text.assign(reinterpret_cast<const wchar_t*>(buffer), static_cast<size_t>(n));
        TrimTerminators(u->text);
    }
    FreeBlock(nullptr, &buffer);
    return ok;
}

int CardWidth() {
    const int c = TheGlobal->Rcp.cardColumns;
    return c > 0 ? c : 80;
}

// A card error: its question (turned off when not answered Yes), its
// report line, and the record's error count.
void CardError(COMTXI* x, RawInputState* in, const DataFileState& d, int which) {
    static const unsigned engine[3] = {EmFaultySerialNumber, EmFaultyCardNumber,
                                       EmDuplicateCardNumber};
    static const unsigned question[3] = {VqFaultySerialNumberHasBeen, VqFaultyCardTypeNumberHas,
                                         VqDuplicateCardTypeHasBeen};
    vqvars* vq = TheEngine();
    char text[32];
    std::snprintf(text, sizeof text, "(line %ld)", static_cast<long>(x->dataLinesRead));
    if (!in->questionOff[which] && EngineQuestionBox(vq, question[which], text) != IDYES)
        in->questionOff[which] = true;
    if (!TheGlobal->Rcp.noReport) {
        char line[96] = {};
        LoadEngineMessage(TheGlobal, engine[which], line, 80);
        std::string head(line, strnlen(line, 80));
        head.resize(std::min<size_t>(head.size(), static_cast<size_t>(CardWidth())));
        while (!head.empty() && head.back() == ' ')
            head.pop_back();
        const int n = std::min<int>(CardWidth(), static_cast<int>(d.hold.size()));
        const std::string report = head + "'" + CellsAsText(x, d.hold.data(), n) +
                                   "' position=" + std::to_string(x->dataLinesRead);
        ListPageBreak(x, 1);
        WriteListLine(x, report.c_str());
    }
    ++x->executionErrors;
    RaiseRecordErrors(x);
}

// The name of the next file of data file A or B (false: no more files);
// sets the list values of the row that names it.
bool NextListName(COMTXI* x, int file, DataFileState& d, std::string* name) {
    const RunControl& rc = TheGlobal->Rcp;
    const short count = file == 0 ? rc.dataCountA : rc.dataCountB;
    if (count >= 0) {
        if (d.index >= count || d.index >= DataFileSlots)
            return false;
        *name = TrimmedField(file == 0 ? rc.dataFilesA[d.index] : rc.dataFilesB[d.index],
                             DataNameSize);
        return true;
    }
    const int* rows = file == 0 ? rc.listRowsA : rc.listRowsB;
    const char* text = file == 0 ? rc.listTextA : rc.listTextB;
    const int header = file == 0 ? rc.listStartA : rc.listStartB;
    if (rows == nullptr || text == nullptr)
        return false;
    for (;;) {
        int row = d.index + (header ? 1 : 0);
        int k = 0;
        while (k < row && rows[k] >= 0)
            ++k;
        if (rows[k] < 0 || k > -count)
            return false;
        int position = rows[k];
        std::vector<std::string> fields;
        for (;;) {
            char field[272] = {};
            const int ended = CsvField(nullptr, text, &position, field, sizeof field);
            fields.emplace_back(field);
            if (ended != CsvFieldEnded || fields.size() > 30000)
                break;
        }
        if (fields.empty() || fields[0].empty()) {
            ++d.index;
            continue;
        }
        *name = fields[0];
        if (x->csvValues[file] != nullptr) {
            for (int c = 2; c <= x->csvFields[file]; ++c) {
                int64_t v = MissingInteger;
                if (c <= static_cast<int>(fields.size()) &&
                    TextToInt64(fields[static_cast<size_t>(c - 1)].c_str(), &v) != 0)
                    v = MissingInteger;
                x->csvValues[file][c] = v;
            }
        }
        return true;
    }
}

bool IsTextType(int type) {
    return !(type == 2 || (type >= 5 && type <= 19 && type != 7 && type != 8 && type != 12 &&
                           type != 13 && type != 14 && type != 17)) &&
           !TheGlobal->Rcp.binaryData;
}

// A card file that could not be read or closed: files C and D are named by
// their statement, A and B by the file.
void CardsFileFault(COMTXI* x, int f, const char* name) {
    if (f >= 2)
        LogEngineMessageText(TheGlobal, EmDiskFileError, "CARDS(C or D)", 13);
    else
        LogEngineMessageText(TheGlobal, EmDiskErrorReadingCardsFile, name,
                             static_cast<int>(std::strlen(name)));
    ++x->executionErrors;
}

// Opens the next file of data file f (0..3); false when there is none.
bool OpenDataFile(COMTXI* x, RawInputState* in, int f) {
    DataFileState& d = in->files[f];
    const RunControl& rc = TheGlobal->Rcp;
    vqvars* vq = TheEngine();
    const int unit = 31 + f;
    for (;;) {
        std::string name;
        if (f <= 1) {
            if (!NextListName(x, f, d, &name)) {
                if (f == 1 && d.index == 0 && rc.dataCountB == 0) {
                    LogEngineMessage(TheGlobal, EmDiskErrorReadingCardsB);
                    ++x->executionErrors;
                }
                return false;
            }
        } else {
            if (d.index > 0)
                return false;
            name = TrimmedField(f == 2 ? rc.dataFileC : rc.dataFileD, DataNameSize);
            if (name.empty()) {
                LogEngineMessageText(TheGlobal, EmUnableOpenFile, f == 2 ? "CARDS(C)" : "CARDS(D)",
                                     8);
                ++x->executionErrors;
                return false;
            }
        }
        std::string path = PathBesideScript(name);
        if (f <= 1) {
            char line[48];
            std::snprintf(line, sizeof line, "Now opening file (%c) number", f == 0 ? 'A' : 'B');
            LogRunCount(nullptr, LogInformation, line, d.index + 1);
            RunLogLine(vq, LogDetail, path.c_str());
        }
        std::vector<char> pathField(path.begin(), path.end());
        pathField.push_back('\0');
        const int fixed = RecordWordsByFileType(x, pathField.data());
        path = pathField.data();
        const int type = DataFileType(path.c_str());
        bool ok;
        if (!IsTextType(type)) {
            ok = TX_RawData(x, unit, RawActionOpenRead, path.c_str(), nullptr, fixed) == 0;
        } else {
            ExecRawUnit* u = RawUnitRecord(x, unit);
            ok = false;
            if (u != nullptr) {
                *u = ExecRawUnit{};
                std::snprintf(u->name, sizeof u->name, "%s", path.c_str());
                u->fileType = type == 20 ? 21 : 20;
                // A plain ASCII file is read as a stream; any other is read
                // whole and converted.
                auto stream = std::make_unique<DataLineStream>();
                const DataLineStream::OpenResult opened = stream->Open(vq, path.c_str());
                if (opened == DataLineStream::Streaming) {
                    u->stream = std::move(stream);
                    ok = true;
                } else if (opened == DataLineStream::ReadWhole) {
                    ok = ReadTextWhole(u, path.c_str());
                }
                if (ok)
                    u->openKind = RawActionOpenRead;
            }
        }
        ++d.index;
        if (ok) {
            d.open = true;
            return true;
        }
        if (f >= 2) {
            // Files C and D have no list to go on with.  A binary file that
            // could not be opened has been named by its unit's open; a text
            // file that could not be read is named by its statement.
            TX_RawData(x, unit, RawActionClose, nullptr, nullptr, 0);
            if (IsTextType(type))
                CardsFileFault(x, f, path.c_str());
            return false;
        }
        LogEngineMessageText(TheGlobal, EmDiskErrorReadingCardsFile, path.c_str(),
                             static_cast<int>(path.size()));
        ++x->executionErrors;
        TX_RawData(x, unit, RawActionClose, nullptr, nullptr, 0);
    }
}

// The status of the lines and records read so far; not made at all when
// nothing would show it, as in a run in the background without full
// information.
[[gnu::noinline]] void ShowLinesRead(const COMTXI* x) {
    char line[48];
    if (RunStatusShown(1)) {
        std::snprintf(line, sizeof line, "Data lines %ld", static_cast<long>(x->dataLinesRead));
        RunStatus(nullptr, 1, line);
    }
    if (x->recordsCounted > 0 && RunStatusShown(2)) {
        std::snprintf(line, sizeof line, "Records %ld", static_cast<long>(x->recordsCounted));
        RunStatus(nullptr, 2, line);
    }
}

// A line read from data file f: the counts, and every 100 lines and at the
// first line of each file the status.
inline void CountLine(COMTXI* x, ExecRawUnit* u, int f) {
    ++u->linesRead;
    ++x->dataLinesRead;
    Bump(x, f == 0 ? SysXCNTCA : SysXCNTCB);
    if (x->dataLinesRead % 100 == 0 || u->linesRead == 1)
        ShowLinesRead(x);
}

// A streamed file found to hold a mark goes on as a file read whole, from
// the line the stream stopped before.  The lines before it are all ASCII,
// each byte one character of the whole text, so the byte count taken is
// the text position.  False when the whole read failed.
bool ReadRestWhole(ExecRawUnit* u) {
    const int64_t taken = u->stream->Taken();
    const std::string path = u->stream->Path();
    u->stream.reset();
    if (!ReadTextWhole(u, path.c_str()))
        return false;
    u->position =
        static_cast<size_t>(std::min<int64_t>(taken, static_cast<int64_t>(u->text.size())));
    return true;
}

// The next card of data file f into its hold area; false at the end of
// its data.
bool ReadNextCard(COMTXI* x, RawInputState* in, int f) {
    DataFileState& d = in->files[f];
    const int unit = 31 + f;
    for (;;) {
        if (!d.open && (d.finished || !OpenDataFile(x, in, f))) {
            d.finished = true;
            return false;
        }
        ExecRawUnit* u = x->units[unit];
        bool got = false;
        if (u != nullptr && u->fileType >= 20 && u->stream != nullptr) {
            const char* line = nullptr;
            size_t length = 0;
            if (u->stream->NextLine(&line, &length)) {
                AsciiToCells(x, line, length, d.hold);
                got = true;
            } else if (u->stream->WholeReadNeeded() && ReadRestWhole(u)) {
                continue;
            } else if (u->stream == nullptr || u->stream->Failed()) {
                // A refill or the whole read of the rest failed.
                LogEngineMessageText(TheGlobal, EmDiskErrorReadingCardsFile, u->name,
                                     static_cast<int>(std::strlen(u->name)));
                ++x->executionErrors;
            }
        } else if (u != nullptr && u->fileType >= 20) {
            const std::wstring& t = u->text;
            size_t p = u->position;
            while (p < t.size() && (t[p] == L'\r' || t[p] == L'\n'))
                ++p;
            if (p < t.size()) {
                size_t e = p;
                while (e < t.size() && t[e] != L'\r' && t[e] != L'\n')
                    ++e;
                TextToCells(x, t.data() + p, e - p, d.hold);
                u->position = e;
                got = true;
            } else {
                u->position = p;
            }
        } else if (u != nullptr) {
            // The card's punch codes; the buffers keep their room from card
            // to card.
            std::vector<uint16_t>& codes = d.punches;
            codes.assign(d.hold.size(), 0);
            const int r = udread(nullptr, TheGlobal, &u->raw, codes.data(),
                                 static_cast<int>(codes.size()));
            if (r == 0) {
                if (x->rawForm == RawPunch) {
                    d.hold = codes;
                } else {
                    std::string& chars = d.punchChars;
                    chars.assign(codes.size(), ' ');
                    PunchesToChars(TheGlobal, codes.data(), static_cast<int>(codes.size()),
                                   chars.data());
                    for (size_t i = 0; i < chars.size(); ++i)
                        d.hold[i] = static_cast<unsigned char>(chars[i]);
                }
                got = true;
            } else if (r > 1) {
                CardsFileFault(x, f, u->name);
            }
        }
        if (got) {
            CountLine(x, u, f);
            return true;
        }
        txDataLines(x, unit);
        d.open = false;
        const std::string name = u != nullptr ? u->name : "";
        if (TX_RawData(x, unit, RawActionClose, nullptr, nullptr, 0) != 0)
            CardsFileFault(x, f, name.c_str());
    }
}

// The screening of a card: false when it is skipped.
bool CardWanted(COMTXI* x, DataFileState& d, int f) {
    const RunControl& rc = TheGlobal->Rcp;
    if (x->icLength > 0 && static_cast<int>(d.hold.size()) >= x->icLength) {
        bool prefix = true;
        for (int i = 0; i < x->icLength && prefix; ++i) {
            const uint16_t want = x->rawForm == RawPunch  ? x->icPunches[i]
                                  : x->rawForm == RawChars ? static_cast<uint16_t>(x->icChars[i])
                                                           : static_cast<unsigned char>(x->icBytes[i]);
            prefix = d.hold[static_cast<size_t>(i)] == want;
        }
        if (prefix) {
            if (rc.icList && !rc.noReport) {
                ListPageBreak(x, 1);
                const int n = std::min<int>(CardWidth(), static_cast<int>(d.hold.size()));
                const std::string line = std::string(20, ' ') + CellsAsText(x, d.hold.data(), n) +
                                         "' position=" + std::to_string(x->dataLinesRead);
                WriteListLine(x, line.c_str());
            }
            return false;
        }
    }
    if (!rc.bra) {
        const uint16_t blank = BlankCell(x);
        if (std::all_of(d.hold.begin(), d.hold.end(), [&](uint16_t c) { return c == blank; })) {
            ++x->blankLinesNotRead;
            if (ExecRawUnit* u = x->units[31 + f]; u != nullptr)
                ++u->blankLines;
            return false;
        }
    }
    return true;
}

// The digit of a serial cell in the punch form (Punch) or a character
// form; -1 with `blank` set for a blank, -1 alone for anything else.
template <bool Punch> int DigitOf(uint16_t cell, bool* blank) {
    *blank = false;
    if constexpr (Punch) {
        if (cell == 0) {
            *blank = true;
            return -1;
        }
        for (int dgt = 0; dgt <= 9; ++dgt)
            if (cell == (0x2000 >> dgt))
                return dgt;
        return -1;
    }
    if (cell == 0x20) {
        *blank = true;
        return -1;
    }
    return cell >= '0' && cell <= '9' ? cell - '0' : -1;
}

template <bool Punch> bool SerialDigits(const uint16_t* text, size_t n, int64_t* value) {
    *value = 0;
    int digits = 0;
    bool ended = false;
    for (size_t i = 0; i < n; ++i) {
        bool blank;
        const int dgt = DigitOf<Punch>(text[i], &blank);
        if (blank) {
            if (digits > 0)
                ended = true;
            continue;
        }
        if (dgt < 0 || ended || ++digits > MaxSerialDigits)
            return false;
        *value = *value * 10 + dgt;
    }
    return digits > 0;
}

// The serial number of the serial text of n cells: false when faulty.
bool SerialValue(const COMTXI* x, const uint16_t* text, size_t n, int64_t* value) {
    return x->rawForm == RawPunch ? SerialDigits<true>(text, n, value)
                                  : SerialDigits<false>(text, n, value);
}

int SerialColumnCount(const COMTXI* x) {
    return std::min<int>(std::abs(x->serialCount), 26);
}

// The held card's serial columns into d.cardSerial, which keeps its room
// from card to card.
void TakeCardSerial(const COMTXI* x, DataFileState& d) {
    const int n = SerialColumnCount(x);
    d.cardSerial.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int column = x->serialColumns[i];
        d.cardSerial[static_cast<size_t>(i)] =
            column >= 1 && column <= static_cast<int>(d.hold.size())
                ? d.hold[static_cast<size_t>(column - 1)]
                : BlankCell(x);
    }
}

// The hold area of a card left there as its line's characters, made the
// cells the usual way reads.
void MakeHoldCells(const COMTXI* x, DataFileState& d) {
    if (d.holdInLine) {
        d.holdInLine = false;
        AsciiToCells(x, reinterpret_cast<const char*>(d.heldLine.data()), d.heldLength, d.hold);
    }
}

// The card number of the held card; -1 when faulty.
int CardNumber(const COMTXI* x, const DataFileState& d) {
    const int n = std::min<int>(x->cardColumnCount, 7);
    if (x->rawForm == RawPunch) {
        int value = 0;
        for (int i = 0; i < n; ++i) {
            const int column = x->cardColumns[i];
            const uint16_t cell = column >= 1 && column <= static_cast<int>(d.hold.size())
                                      ? d.hold[static_cast<size_t>(column - 1)]
                                      : 0;
            int dgt = -1;
            if (cell == 0)
                dgt = 0;
            else
                for (int k = 0; k <= 9; ++k)
                    if (cell == (0x2000 >> k))
                        dgt = k;
            if (dgt < 0)
                return -1;
            value = value * 10 + dgt;
        }
        return value;
    }
    std::wstring text;
    for (int i = 0; i < n; ++i) {
        const int column = x->cardColumns[i];
        text.push_back(column >= 1 && column <= static_cast<int>(d.hold.size())
                           ? static_cast<wchar_t>(d.hold[static_cast<size_t>(column - 1)])
                           : L' ');
    }
    int64_t v = 0;
    if (TextToInt64W(text.c_str(), &v) != 0 || v < 0 || v > 99999)
        return -1;
    return static_cast<int>(v);
}

// IOBS's words as Int64ToWords stores them, inline, at the place the
// stage's start found for them: it is stored once a record.
inline void StoreIobs(COMTXI* x, const RawInputState* in, int64_t value) {
    if (in->iobsWord >= 0)
        std::memcpy(x->data + x->recordBase + in->iobsWord, &value, sizeof value);
}

void PlaceCells(COMTXI* x, const std::vector<uint16_t>& cells, int32_t at, int32_t length) {
    const int32_t room = std::min<int32_t>(length, x->rawLength - at + 1);
    if (room <= 0)
        return;
    const int32_t n = std::min<int32_t>(room, static_cast<int32_t>(cells.size()));
    const uint16_t* from = cells.data();
    const uint16_t blank = BlankCell(x);
    auto place = [&](auto* to) {
        using Cell = std::remove_pointer_t<decltype(to)>;
        for (int32_t i = 0; i < n; ++i)
            to[i] = static_cast<Cell>(from[i]);
        for (int32_t i = n; i < room; ++i)
            to[i] = static_cast<Cell>(blank);
    };
    if (x->rawForm == RawPunch)
        place(x->rawPunch + at);
    else if (x->rawForm == RawChars)
        place(x->rawChars + at);
    else
        place(x->rawBytes + at);
}

// The report of fixed card type t missing from the record, out of line:
// the check that looks for one is inline in every record's end.
[[gnu::noinline]] void ReportMissingCard(COMTXI* x, int t) {
    if (!TheGlobal->Rcp.stripReport) {
        x->listingLength = 0;
        x->listingKind = 1;
        if (TheExecOperations().EmitOutputRecord != nullptr)
            TheExecOperations().EmitOutputRecord(x);
        ListPageBreak(x, 1);
        WriteListLine(x, ("Missing card type " + std::to_string(t)).c_str());
    }
    RaiseRecordErrors(x);
}

// The end of a record read card by card: fixed card types that are
// missing are reported and make the record faulty.  No type past the
// stage's last fixed one is looked at: records end millions of times.
inline void FinishRecord(COMTXI* x, int lastFixedCard) {
    if (x->cardColumnCount <= 0)
        return;
    for (int t = 1; t <= lastFixedCard; ++t)
        if (x->cardKinds[t - 1] == 1 && x->cardsRead[t - 1] == 0)
            ReportMissingCard(x, t);
}

} // namespace

std::vector<uint16_t> CurrentSerialCells(COMTXI* x) {
    // Records are identified by the serial columns of data file A alone.
    if (x->input == nullptr)
        return {};
    return x->input->files[0].serialText;
}

void SetCsvVariables(COMTXI* x, int file) {
    if (file < 0 || file > 1 || x->csvMap[file] == nullptr || x->csvValues[file] == nullptr)
        return;
    for (int k = 2; k <= x->csvFields[file]; ++k) {
        const int v = x->csvMap[file][k];
        if (v < 1 || v > x->entries)
            continue;
        LoadVariableEntry(v);
        x->acc = x->csvValues[file][k];
        TXSTV();
    }
}

int RecordWordsByFileType(COMTXI* x, char* path) {
    const bool marked = StripFixedLen(path) != 0;
    if (!TheGlobal->Rcp.fixedRead && !marked)
        return 0;
    const int type = DataFileType(path);
    const bool cards = x->recordForm == 1;
    int c = x->recordLength;
    int cardsDeclared = 0;
    for (int t = 0; t < CardTypeEntries; ++t)
        if (x->cardKinds[t] == 1 || x->cardKinds[t] == 2)
            ++cardsDeclared;
    const int n = std::max(cardsDeclared, 1);
    const int C = CardWidth();
    switch (type) {
    case 16:
        return cards ? (C * 3 / 2) * n : c * 3 / 2;
    case 2:
    case 5:
    case 6:
    case 9:
    case 10:
    case 11:
    case 15:
    case 18:
    case 19:
        return cards ? 2 * C * n : 2 * c;
    case 3:
        return cards ? (C + 2) * n : c + 2;
    case 7:
    case 12:
    case 13:
    case 14:
        return cards ? 2 * (C + 1) * n : 2 * c + 2;
    default:
        return 0;
    }
}

void SetPlainBinaryCards(bool on) {
    plainBinaryCards = on;
}

void SetCardRecordsInBlock(bool on) {
    cardRecordsInBlock = on;
}

int RewindDataFile(COMTXI* x, int file) {
    x->currentDataFile = static_cast<int16_t>(file);
    if (file < 1 || file > 4)
        return StateGoOn;
    RawInputState* in = Input(x);
    if (in == nullptr || !in->files[file - 1].open)
        return StateGoOn;
    DataFileState& d = in->files[file - 1];
    if (TX_RawData(x, 30 + file, RawActionRewind, nullptr, nullptr, 0) != 0) {
        ++x->executionErrors;
        return StateGoOn;
    }
    d.state = 0;
    d.firstRecord = true;
    d.lookAhead = false;
    d.serial = d.nextSerial = 0;
    d.serialText.clear();
    d.nextSerialText.clear();
    if (file <= 2 && in->fieldsFile == file - 1) {
        in->fieldsFile = -1;
        DropSpans(in);
    }
    return StateGoOn;
}

namespace {
// The card a READ names: its data file (0 to 3), first column and
// length, a length of 0 or less standing for the record's; false when the
// file is not one of the four or the card does not lie in the record.
bool CardSpan(const COMTXI* x, const int16_t* instruction, int* f, int32_t* start,
              int32_t* length) {
    *f = instruction[4] - 1;
    *start = I32(instruction + 1);
    *length = I32(instruction + 5);
    if (*f < 0 || *f > 3)
        return false;
    if (*length <= 0)
        *length = x->recordLength;
    return *start >= 1 && *start + *length - 1 <= x->rawLength;
}

// Whether a plain READ of data file f places one card straight from the
// line it reads: no card-number columns, no screening, not the punch form,
// and the file open in its first state with no card held.  Serial columns
// may be read from the line as well when the READ has no end-of-record
// branch: such a READ delivers every card it reads, whether its serial
// begins a record or not.
bool PlainCardWanted(const COMTXI* x, const DataFileState& d, int f, int32_t erec) {
    const bool serials = f == 0 && x->serialCount != 0;
    return FastWays() && (!serials || erec <= 0) && d.state == 0 && !d.lookAhead && d.open &&
           x->cardColumnCount <= 0 && x->icLength <= 0 && x->rawForm != RawPunch;
}

// A new serial of a card read straight from its line, its next serial text
// stored: the card error of a faulty serial number (the card put in the
// hold area first, for the error's report line), then the record's count
// and serial.  The caller then stores the serial text and IOBS.
inline void BeginSerialRecord(COMTXI* x, RawInputState* in, DataFileState& d, const char* line,
                              size_t n, int64_t value, bool faulty) {
    if (x->serialCount > 0 && faulty) {
        value = 0;
        AsciiToCells(x, line, n, d.hold);
        CardError(x, in, d, 0);
    }
    d.nextSerial = x->serialCount > 0 ? value : 0;
    ++x->recordsCounted;
    d.firstRecord = false;
    d.serial = d.nextSerial;
}

// The serial test of a plain READ without an end-of-record branch, for a
// card of n characters read straight from its line, whose serial cells
// `cell` gives: what the usual way does with the serial columns of the
// card in its hold area.  A card whose serial is the current one goes on in
// the same record; any other begins a record, counted, with its serial and
// IOBS, after the card error of a faulty serial number.  Only that error's
// report line reads the hold area, so only then is the card put there.
// The next serial text is made and its number worked out in one pass, as
// the character forms' digit test reads it, and every cell is stored one
// at a time: a serial copied through a buffer of cells made the copies'
// wide reads wait for the cells' narrow stores, once a record.
template <class Cell>
[[gnu::always_inline]] inline void SerialOfCells(COMTXI* x, RawInputState* in, DataFileState& d,
                                                 const char* line, size_t n, int count, Cell cell) {
    if (static_cast<int>(d.serialText.size()) == count) {
        const uint16_t* const current = d.serialText.data();
        int i = 0;
        while (i < count && current[i] == cell(i))
            ++i;
        if (i == count)
            return;
    }
    auto room = [count](std::vector<uint16_t>& text) {
        if (static_cast<int>(text.size()) != count)
            text.resize(static_cast<size_t>(count));
        return text.data();
    };
    // A serial of digits alone, as nearly every one is, is read as it is
    // stored; blanks around the digits, or anything else, go through the
    // digit test's own rules.
    uint16_t* const next = room(d.nextSerialText);
    uint64_t number = 0;
    bool digitsOnly = count <= MaxSerialDigits;
    for (int i = 0; i < count; ++i) {
        const uint16_t c = cell(i);
        next[i] = c;
        const unsigned digit = static_cast<unsigned>(c) - '0';
        digitsOnly &= digit <= 9;
        number = number * 10 + digit;
    }
    int64_t value = static_cast<int64_t>(number);
    const bool faulty =
        !digitsOnly && !SerialDigits<false>(next, static_cast<size_t>(count), &value);
    BeginSerialRecord(x, in, d, line, n, value, faulty);
    uint16_t* const serial = room(d.serialText);
    for (int i = 0; i < count; ++i)
        serial[i] = next[i];
    StoreIobs(x, in, d.serial);
}

// Serial columns side by side on a line of characters, 4 to 16 of them, as
// nearly every job has them: read from the line a piece at a time, never
// past its end.  `head` holds the eight characters from the first serial
// column on; with more than eight columns `tail` holds the eight that end
// at the last one.  The cells of the serial are two pieces, its first and
// its last four cells (up to 8 columns) or eight cells (more), which
// overlap when the serial is shorter than two pieces; they are compared
// with a serial text and stored into one a piece at a time.
struct LineSerial {
    uint64_t head = 0;
    uint64_t tail = 0;
    int count = 0;
};

// Eight bytes from `at`, as a word and into the low half of a vector.
inline uint64_t EightBytes(const void* at) {
    uint64_t raw;
    std::memcpy(&raw, at, sizeof raw);
    return raw;
}

inline __m128i Eight(const void* at) {
    return _mm_cvtsi64_si128(static_cast<long long>(EightBytes(at)));
}

// Whether the serial of `count` columns side by side, `left` characters
// of the line lying from its first column on, can be read as a LineSerial.
inline bool LineSerialFits(int count, size_t left) {
    return count >= 4 && count <= 16 && left >= static_cast<size_t>(std::max(8, count));
}

[[gnu::always_inline]] inline LineSerial ReadLineSerial(const unsigned char* bytes, int count) {
    LineSerial s;
    s.count = count;
    s.head = EightBytes(bytes);
    if (count > 8)
        s.tail = EightBytes(bytes + count - 8);
    return s;
}

// The serial's two pieces of cells, first and last.
[[gnu::always_inline]] inline void LineSerialCells(const LineSerial& s, __m128i* first,
                                                   __m128i* last) {
    const __m128i zero = _mm_setzero_si128();
    if (s.count <= 8) {
        const uint64_t pieces = (s.head & 0xFFFFFFFFu) |
                                ((s.head >> (8 * (s.count - 4))) << 32);
        *first = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(pieces)), zero);
        *last = _mm_unpackhi_epi64(*first, *first);
    } else {
        *first = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(s.head)), zero);
        *last = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(s.tail)), zero);
    }
}

// Whether the serial is the serial text `text` of as many cells.
[[gnu::always_inline]] inline bool LineSerialIs(const LineSerial& s, const uint16_t* text) {
    __m128i first, last;
    LineSerialCells(s, &first, &last);
    if (s.count <= 8) {
        const __m128i now = _mm_unpacklo_epi64(Eight(text), Eight(text + s.count - 4));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_unpacklo_epi64(first, last), now)) == 0xFFFF;
    }
    const __m128i a =
        _mm_cmpeq_epi16(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text)));
    const __m128i b = _mm_cmpeq_epi16(
        last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + s.count - 8)));
    return _mm_movemask_epi8(_mm_and_si128(a, b)) == 0xFFFF;
}

// The serial's cells into the serial text `text` of as many cells.
[[gnu::always_inline]] inline void StoreLineSerial(const LineSerial& s, uint16_t* text) {
    __m128i first, last;
    LineSerialCells(s, &first, &last);
    if (s.count <= 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(text), first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.count - 4), last);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + s.count - 8), last);
    }
}

// The number of the digit characters in the high bytes of `v`, the first
// one the most significant, the bytes below them zero: neighbouring
// digits, pairs and fours are joined in three steps.
[[gnu::always_inline]] inline uint64_t EightDigitsValue(uint64_t v) {
    v = (v & 0x0F0F0F0F0F0F0F0FULL) * 2561 >> 8;
    v = (v & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
    return (v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32;
}

// Whether every byte of `v` that `digits` marks is a digit character and
// every other byte is zero.  A byte other than '0' to '9' fails one of
// the two tests on its own high half; a carry out of it into the byte above
// can only come from such a byte.
[[gnu::always_inline]] inline bool DigitBytes(uint64_t v, uint64_t digits) {
    const uint64_t high = 0xF0F0F0F0F0F0F0F0ULL, want = 0x3030303030303030ULL & digits;
    return (((v & high) ^ want) | (((v + 0x0606060606060606ULL) & high) ^ want)) == 0;
}

// Whether the serial is digits alone, and then its number.
[[gnu::always_inline]] inline bool LineSerialNumber(const LineSerial& s, uint64_t* number) {
    if (s.count <= 8) {
        const int below = 8 * (8 - s.count);
        const uint64_t v = s.head << below;
        *number = EightDigitsValue(v);
        return DigitBytes(v, ~0ULL << below);
    }
    const int below = 8 * (16 - s.count);
    const uint64_t v = s.head << below;
    *number = EightDigitsValue(v) * 100000000ULL + EightDigitsValue(s.tail);
    return DigitBytes(v, ~0ULL << below) && DigitBytes(s.tail, ~0ULL);
}

// A new serial read as a LineSerial that is not digits alone, its next
// serial text stored: the digit test's own rules, which allow blanks
// around the digits, and the card error of a faulty serial number.
[[gnu::noinline]] void NewLineSerialNotDigits(COMTXI* x, RawInputState* in, DataFileState& d,
                                              const char* line, size_t n, const LineSerial& s) {
    int64_t value = 0;
    const bool faulty =
        !SerialDigits<false>(d.nextSerialText.data(), d.nextSerialText.size(), &value);
    BeginSerialRecord(x, in, d, line, n, value, faulty);
    if (d.serialText.size() != d.nextSerialText.size())
        d.serialText.resize(d.nextSerialText.size());
    StoreLineSerial(s, d.serialText.data());
    StoreIobs(x, in, d.serial);
}

// The rest of the serial test of SideBySideSerial for a serial other than
// the current one, as nearly every record of a job with a serial number
// has: its texts, its number, the record's count and IOBS.
[[gnu::always_inline]] inline void NewLineSerial(COMTXI* x, RawInputState* in, DataFileState& d,
                                                 const char* line, size_t n, const LineSerial& s) {
    const size_t count = static_cast<size_t>(s.count);
    if (d.nextSerialText.size() != count)
        d.nextSerialText.resize(count);
    StoreLineSerial(s, d.nextSerialText.data());
    uint64_t number = 0;
    if (!LineSerialNumber(s, &number)) {
        NewLineSerialNotDigits(x, in, d, line, n, s);
        return;
    }
    // What BeginSerialRecord does with a serial that is not faulty.
    d.nextSerial = x->serialCount > 0 ? static_cast<int64_t>(number) : 0;
    ++x->recordsCounted;
    d.firstRecord = false;
    d.serial = d.nextSerial;
    if (d.serialText.size() != count)
        d.serialText.resize(count);
    StoreLineSerial(s, d.serialText.data());
    StoreIobs(x, in, d.serial);
}

// The serial test for serial columns side by side that LineSerialFits:
// what SerialOfCells does, the serial compared a piece at a time and a
// serial of digits alone read all at once.  Anything else (blanks around
// the digits, a faulty serial) goes through the digit test's own rules.
[[gnu::always_inline]] inline void SideBySideSerial(COMTXI* x, RawInputState* in, DataFileState& d,
                                                    const char* line, size_t n, int count,
                                                    const unsigned char* bytes) {
    const LineSerial s = ReadLineSerial(bytes, count);
    if (static_cast<int>(d.serialText.size()) == count && LineSerialIs(s, d.serialText.data()))
        return;
    NewLineSerial(x, in, d, line, n, s);
}

// The serial test for a card read straight from its line.  Columns past the
// line's end are blank in the hold area, and so are those past the
// record's, which n never passes; serial columns side by side on the line,
// as nearly every job has them, are read without looking at each column.
__attribute__((optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize"))) void
SerialOfPlainCard(COMTXI* x, RawInputState* in, DataFileState& d, const char* line, size_t n) {
    const int count = SerialColumnCount(x);
    const int first = in->serialRun;
    if (first > 0 && static_cast<size_t>(first + count - 1) <= n) {
        const auto* const bytes = reinterpret_cast<const unsigned char*>(line) + first - 1;
        SerialOfCells(x, in, d, line, n, count, [bytes](int i) { return uint16_t{bytes[i]}; });
        return;
    }
    const int16_t* const columns = x->serialColumns;
    SerialOfCells(x, in, d, line, n, count, [columns, line, n](int i) {
        const int column = columns[i];
        return column >= 1 && static_cast<size_t>(column) <= n
                   ? uint16_t{static_cast<unsigned char>(line[column - 1])}
                   : uint16_t{0x20};
    });
}

// A line of n characters placed at position `at` of the record for
// `length` positions, blanks after it: what PlaceCells does with the card
// the line makes.  Inline, so that the copy stays a plain loop in the
// straight reads that place lines.
[[gnu::always_inline]] inline void PlaceLine(COMTXI* x, const char* line, size_t n, int32_t at,
                                             int32_t length) {
    const int32_t room = std::min<int32_t>(length, x->rawLength - at + 1);
    if (room <= 0)
        return;
    const int32_t placed = std::min<int32_t>(room, static_cast<int32_t>(n));
    const auto* bytes = reinterpret_cast<const unsigned char*>(line);
    if (x->rawForm == RawChars) {
        wchar_t* to = x->rawChars + at;
        for (int32_t i = 0; i < placed; ++i)
            to[i] = bytes[i];
        for (int32_t i = placed; i < room; ++i)
            to[i] = ' ';
    } else {
        unsigned char* to = x->rawBytes + at;
        word_copy::CopyShort(to, bytes, static_cast<size_t>(placed));
        word_copy::FillShort(to + placed, static_cast<size_t>(room - placed), _mm_set1_epi8(' '));
    }
}

// The usual record of one card from a plain ASCII file read as a stream,
// while its line is in the stream's block: what the reader does with such
// a card, with the line's characters placed straight into the record.  The
// caller has made sure that nothing but a card-number-less, unscreened
// read without look-ahead is asked for, whose serial test (if any) can
// only deliver the card; such a read places the card once, so the card is
// not kept in the hold area, which only the look-ahead, the serial and
// card-number tests, the screening and the card errors read.
// False, with nothing read, when the next line is not wholly in the block:
// the reader then goes the usual way.
// Its copy and fill are inline: a call to the C library's memcpy or memset
// for a few dozen bytes costs more here than the stores.
[[gnu::always_inline]] __attribute__((optimize("no-tree-loop-distribute-patterns"))) inline bool
PlainCardInBlock(COMTXI* x, RawInputState* in, DataFileState& d, int f, int32_t start,
                 int32_t length) {
    ExecRawUnit* u = x->units[31 + f];
    if (u == nullptr || u->fileType < 20 || u->stream == nullptr)
        return false;
    const bool blanksRead = TheGlobal->Rcp.bra;
    const size_t width = d.hold.size();
    for (;;) {
        const char* line = nullptr;
        size_t n = 0;
        if (!u->stream->NextLineInBlock(&line, &n))
            return false;
        CountLine(x, u, f);
        n = std::min(n, width);
        if (!blanksRead && std::all_of(line, line + n, [](char c) { return c == ' '; })) {
            // A blank card is passed over.
            ++x->blankLinesNotRead;
            ++u->blankLines;
            continue;
        }
        if (f == 0 && x->serialCount != 0) {
            const int first = in->serialRun;
            if (first > 0 && n >= static_cast<size_t>(first - 1) &&
                LineSerialFits(in->serialWidth, n - static_cast<size_t>(first - 1)))
                SideBySideSerial(x, in, d, line, n, in->serialWidth,
                                 reinterpret_cast<const unsigned char*>(line) + first - 1);
            else
                SerialOfPlainCard(x, in, d, line, n);
        }
        PlaceLine(x, line, n, start, length);
        // Only a data file A or B read with a CSV list sets variables:
        // the call is left out for the others, once a card.
        if (f <= 1 && x->csvMap[f] != nullptr)
            SetCsvVariables(x, f);
        return true;
    }
}
// The same, called: the usual reader's body keeps its own options.
[[gnu::noinline]] __attribute__((optimize("no-tree-loop-distribute-patterns"))) bool
PlainCardOutOfLine(COMTXI* x, RawInputState* in, DataFileState& d, int f, int32_t start,
                   int32_t length) {
    return PlainCardInBlock(x, in, d, f, start, length);
}

// Whether a plain READ of data file f places one card of a column-binary
// file straight from the line in its read block: what PlainCardWanted asks
// of a card of characters, in the punch form, from a unit read by udread.
bool PlainBinaryCardWanted(const COMTXI* x, const DataFileState& d, int f, int32_t erec) {
    const bool serials = f == 0 && x->serialCount != 0;
    const ExecRawUnit* u = x->units[31 + f];
    return plainBinaryCards && FastWays() && (!serials || erec <= 0) && d.state == 0 &&
           !d.lookAhead && d.open && x->cardColumnCount <= 0 && x->icLength <= 0 &&
           x->rawForm == RawPunch && u != nullptr && u->fileType < 20 && u->stream == nullptr;
}

// Serial cells of a binary card, 4 to 16 of them, as two pieces that
// overlap when the serial is shorter: up to 8 cells, one vector of the
// first four and the last four; more, the first eight and the last eight.
struct CellSerial {
    __m128i first, last;
    int count;
};

[[gnu::always_inline]] inline CellSerial ReadCellSerial(const uint16_t* cells, int count) {
    CellSerial s;
    s.count = count;
    if (count <= 8) {
        s.first = _mm_unpacklo_epi64(Eight(cells), Eight(cells + count - 4));
        s.last = s.first;
    } else {
        s.first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
        s.last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + count - 8));
    }
    return s;
}

// Whether the serial is the serial text `text` of as many cells.
[[gnu::always_inline]] inline bool CellSerialIs(const CellSerial& s, const uint16_t* text) {
    if (s.count <= 8) {
        const __m128i now = _mm_unpacklo_epi64(Eight(text), Eight(text + s.count - 4));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(s.first, now)) == 0xFFFF;
    }
    const __m128i a =
        _mm_cmpeq_epi16(s.first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text)));
    const __m128i b = _mm_cmpeq_epi16(
        s.last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + s.count - 8)));
    return _mm_movemask_epi8(_mm_and_si128(a, b)) == 0xFFFF;
}

// The serial's cells into the serial text `text` of as many cells.
[[gnu::always_inline]] inline void StoreCellSerial(const CellSerial& s, uint16_t* text) {
    if (s.count <= 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(text), s.first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.count - 4),
                         _mm_unpackhi_epi64(s.first, s.first));
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text), s.first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + s.count - 8), s.last);
    }
}

// Whether each of eight cells is a digit, the single punch of a row from
// 0 to 9 (bits 13 to 4), as SerialDigits<true> takes one.
[[gnu::always_inline]] inline bool PunchDigitCells(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i below = _mm_sub_epi16(v, _mm_set1_epi16(1));
    const __m128i single = _mm_cmpeq_epi16(_mm_and_si128(v, below), zero);
    const __m128i outside = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0x3FF0)), zero);
    return _mm_movemask_epi8(_mm_andnot_si128(outside, single)) == 0xFFFF;
}

// The digits of eight digit cells, one a byte in the cells' order: 13 less
// the place of the cell's one bit, which the exponent of the cell taken as
// a float gives.
[[gnu::always_inline]] inline uint64_t PunchDigitBytes(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    auto exponents = [](__m128i cells) {
        return _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(cells)), 23);
    };
    const __m128i e = _mm_packs_epi32(exponents(_mm_unpacklo_epi16(v, zero)),
                                      exponents(_mm_unpackhi_epi16(v, zero)));
    const __m128i digits = _mm_sub_epi16(_mm_set1_epi16(127 + 13), e);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(digits, zero)));
}

// Whether the serial is digits alone, and then its number.
[[gnu::always_inline]] inline bool CellSerialNumber(const CellSerial& s, uint64_t* number) {
    if (s.count <= 8) {
        if (!PunchDigitCells(s.first))
            return false;
        // The first four digits, then those of the last four that follow
        // them, into the high bytes as EightDigitsValue takes them.
        const uint64_t d = PunchDigitBytes(s.first);
        const int over = 8 * (8 - s.count);
        const uint64_t v = (d & 0xFFFFFFFFu) | (((d >> 32) >> over) << 32);
        *number = EightDigitsValue(v << over);
        return true;
    }
    if (!PunchDigitCells(s.first) || !PunchDigitCells(s.last))
        return false;
    const uint64_t head = PunchDigitBytes(s.first) << (8 * (16 - s.count));
    *number = EightDigitsValue(head) * 100000000ULL + EightDigitsValue(PunchDigitBytes(s.last));
    return true;
}

// The serial test of a plain READ without an end-of-record branch, for a
// binary card in the hold area: what the usual way does with its serial
// columns (see SerialOfCells).  Serial columns side by side within the
// card, as nearly every job has them, are read where they lie.  The next
// serial text is made and its number worked out in one pass, a digit being
// the single punch of its row (rows 0 to 9 are bits 13 to 4), as
// SerialDigits<true> finds it.
__attribute__((optimize("no-tree-loop-distribute-patterns", "no-tree-vectorize"))) void
SerialOfBinaryCard(COMTXI* x, RawInputState* in, DataFileState& d) {
    const int count = SerialColumnCount(x);
    const int width = static_cast<int>(d.hold.size());
    const int first = in->serialRun;
    uint16_t gathered[26];
    const uint16_t* cells = gathered;
    if (first > 0 && first + count - 1 <= width) {
        cells = d.hold.data() + (first - 1);
    } else {
        // Columns past the card are blank.
        for (int i = 0; i < count; ++i) {
            const int column = x->serialColumns[i];
            gathered[i] = column >= 1 && column <= width ? d.hold[static_cast<size_t>(column - 1)]
                                                         : uint16_t{0};
        }
    }
    auto room = [count](std::vector<uint16_t>& text) {
        if (static_cast<int>(text.size()) != count)
            text.resize(static_cast<size_t>(count));
        return text.data();
    };
    if (count >= 4 && count <= 16) {
        // A serial of 4 to 16 columns, as nearly every job has, is compared
        // and stored a piece at a time, and one of digit punches alone is
        // read all at once; blanks around the digits, or anything else, go
        // through the cell by cell test below.
        const CellSerial s = ReadCellSerial(cells, count);
        if (static_cast<int>(d.serialText.size()) == count && CellSerialIs(s, d.serialText.data()))
            return;
        uint64_t number = 0;
        if (CellSerialNumber(s, &number)) {
            StoreCellSerial(s, room(d.nextSerialText));
            d.nextSerial = x->serialCount > 0 ? static_cast<int64_t>(number) : 0;
            ++x->recordsCounted;
            d.firstRecord = false;
            d.serial = d.nextSerial;
            StoreCellSerial(s, room(d.serialText));
            StoreIobs(x, in, d.serial);
            return;
        }
    } else if (static_cast<int>(d.serialText.size()) == count) {
        const uint16_t* const current = d.serialText.data();
        int i = 0;
        while (i < count && current[i] == cells[i])
            ++i;
        if (i == count)
            return;
    }
    uint16_t* const next = room(d.nextSerialText);
    int64_t value = 0;
    int digits = 0;
    bool ended = false, faulty = false;
    for (int i = 0; i < count; ++i) {
        const unsigned c = cells[i];
        next[i] = static_cast<uint16_t>(c);
        if (c == 0) {
            ended = digits > 0;
            continue;
        }
        const bool digit = (c & (c - 1)) == 0 && (c & 0x3FF0u) != 0;
        faulty |= !digit || ended || ++digits > MaxSerialDigits;
        if (!faulty)
            value = value * 10 + (13 - __builtin_ctz(c));
    }
    if (x->serialCount > 0 && (faulty || digits == 0)) {
        value = 0;
        CardError(x, in, d, 0);
    }
    d.nextSerial = x->serialCount > 0 ? value : 0;
    ++x->recordsCounted;
    d.firstRecord = false;
    d.serial = d.nextSerial;
    uint16_t* const serial = room(d.serialText);
    for (int i = 0; i < count; ++i)
        serial[i] = next[i];
    StoreIobs(x, in, d.serial);
}

// The usual record of one card from a column-binary file while its line is
// in the unit's read block: the card decoded into the hold area, as the
// usual reader leaves it, and then counted, screened for a blank card,
// its serial tested and the card placed as the usual way does.  False,
// with nothing read, when the next line is not wholly in the block.
bool PlainBinaryCard(COMTXI* x, RawInputState* in, DataFileState& d, int f, int32_t start,
                     int32_t length) {
    ExecRawUnit* u = x->units[31 + f];
    const bool blanksRead = TheGlobal->Rcp.bra;
    uint16_t* const hold = d.hold.data();
    const int width = static_cast<int>(d.hold.size());
    for (;;) {
        if (!RawPairLineInBuffer(&u->raw, hold, width))
            return false;
        CountLine(x, u, f);
        if (!blanksRead && std::all_of(hold, hold + width, [](uint16_t c) { return c == 0; })) {
            // A blank card is passed over.
            ++x->blankLinesNotRead;
            ++u->blankLines;
            continue;
        }
        if (f == 0 && x->serialCount != 0)
            SerialOfBinaryCard(x, in, d);
        PlaceCells(x, d.hold, start, length);
        SetCsvVariables(x, f);
        return true;
    }
}

// A record of cards read straight from the stream's block: how it left off.
enum class CardRecordStep {
    Finished, // the record is complete, the card of the next one held
    ReadOn,   // the usual way reads on from the file's state
    CardHeld, // the last card read is in the hold area, counted but not yet
              // screened or tested: the usual way goes on with it
};

// Whether the READ of a whole record of cards (opcode 63) of data file f
// may take its cards straight from the lines in the stream's block: data
// file A, read as a stream, with serial and card-number columns, no
// screening prefix, not the punch form, and the record begun by the card
// held from the last one (state 1, no look-ahead), as every record but the
// file's first is.
bool CardRecordWanted(const COMTXI* x, const DataFileState& d, int f) {
    if (!cardRecordsInBlock || !FastWays() || f != 0 || x->serialCount == 0 ||
        x->cardColumnCount <= 0 || x->icLength > 0 || x->rawForm == RawPunch || d.state != 1 ||
        d.lookAhead || !d.open || d.firstRecord)
        return false;
    const ExecRawUnit* u = x->units[31];
    return u != nullptr && u->fileType >= 20 && u->stream != nullptr;
}

// The card number of a card whose card-number columns hold digits alone,
// `cell` giving the cell of a column (a blank past the card): what
// CardNumber reads from them.  -1 for any other card, which the usual way
// reads.
template <class Cell> [[gnu::always_inline]] inline int CardDigits(const COMTXI* x, Cell cell) {
    const int n = std::min<int>(x->cardColumnCount, 7);
    int value = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned digit = static_cast<unsigned>(cell(x->cardColumns[i])) - '0';
        if (digit > 9)
            return -1;
        value = value * 10 + static_cast<int>(digit);
    }
    return value;
}

// A card of type `card` (1..999) counted in the record.
inline void CountCard(COMTXI* x, int card) {
    if (card > x->cardsCountedTo)
        x->cardsCountedTo = static_cast<int16_t>(card);
    ++x->cardsRead[card - 1];
}

// Whether card number `card` is placed into the record as it is: a type
// declared fixed or optional, not yet read in this record.  Any other card
// is one for a card error.
inline bool CardPlacedAsItIs(const COMTXI* x, int card) {
    return card >= 1 && card <= CardTypeEntries &&
           (x->cardKinds[card - 1] == 1 || x->cardKinds[card - 1] == 2) &&
           x->cardsRead[card - 1] == 0;
}

// The blanking a record start left to the READ of its cards, once the
// cards read so far are placed: the positions that none of them fills.
// Each card counted so far in the record was placed whole, blanks
// included, at its type's place for `length` positions (as far as the
// record goes), so what is left is exactly what the record start's
// blanking would have left blank.
void BlankBesideCards(COMTXI* x, int32_t length) {
    x->rawBlankPending = false;
    int32_t next = 1; // the first position not yet blanked or filled
    for (int t = 1; t <= x->cardsCountedTo; ++t) {
        if (x->cardsRead[t - 1] == 0)
            continue;
        const int32_t at = t * 100 + 1;
        const int32_t room = std::min<int32_t>(length, x->rawLength - at + 1);
        if (room <= 0)
            break;
        BlankRawPositions(x, next, at - next);
        next = std::max(next, at + room);
    }
    BlankRawPositions(x, next, x->rawLength - next + 1);
}

// The READ of a whole record of cards (CardRecordWanted) while its lines
// lie in the stream's block, doing what ReadCardDataRecord does with them:
// the held card begins the record, each card of the record's serial is
// placed at its card type's place straight from its line, and the first
// card of another serial ends the record, held for the next one, after the
// record's missing cards are reported.  Whatever the usual way does more
// (a card error, a blank card, a serial that is not plain digits) is left
// to it at the card that needs it, with that card in the hold area
// (CardHeld), or before anything was done (ReadOn in state 1); a line not
// yet whole in the block is left to it as the next card to read (ReadOn in
// state 0).  Only the held card goes through the hold area: the other
// cards of a record are read where they lie.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) CardRecordStep
CardRecordInBlock(COMTXI* x, RawInputState* in, DataFileState& d, int32_t length) {
    const uint16_t* const hold = d.hold.data();
    const size_t width = d.hold.size();
    const char* const held = reinterpret_cast<const char*>(d.heldLine.data());
    const size_t heldLength = d.heldLength;
    const int first =
        d.holdInLine ? CardDigits(x,
                                  [held, heldLength](int column) {
                                      return column >= 1 && static_cast<size_t>(column) <= heldLength
                                                 ? uint16_t{static_cast<unsigned char>(held[column - 1])}
                                                 : uint16_t{0x20};
                                  })
                     : CardDigits(x, [hold, width](int column) {
                           return column >= 1 && static_cast<size_t>(column) <= width
                                      ? hold[column - 1]
                                      : uint16_t{0x20};
                       });
    if (!CardPlacedAsItIs(x, first))
        return CardRecordStep::ReadOn;
    d.state = 0;
    d.serial = d.nextSerial;
    const int count = SerialColumnCount(x);
    if (d.serialText.size() == d.nextSerialText.size()) {
        // A few cells, copied a piece at a time rather than cell by cell.
        word_copy::CopyShort(reinterpret_cast<unsigned char*>(d.serialText.data()),
                             reinterpret_cast<const unsigned char*>(d.nextSerialText.data()),
                             d.serialText.size() * sizeof(uint16_t));
    } else {
        d.serialText = d.nextSerialText;
    }
    StoreIobs(x, in, d.serial);
    CountCard(x, first);
    if (d.holdInLine)
        PlaceLine(x, held, heldLength, first * 100 + 1, length);
    else
        PlaceCells(x, d.hold, first * 100 + 1, length);
    SetCsvVariables(x, 0);

    ExecRawUnit* const u = x->units[31];
    const bool blanksRead = TheGlobal->Rcp.bra;
    const int16_t* const columns = x->serialColumns;
    const int serialRun = in->serialRun;
    for (;;) {
        const char* line = nullptr;
        size_t whole = 0;
        if (!u->stream->NextLineInBlock(&line, &whole))
            return CardRecordStep::ReadOn;
        CountLine(x, u, 0);
        const size_t n = std::min(whole, width);
        auto cell = [line, n](int column) {
            return column >= 1 && static_cast<size_t>(column) <= n
                       ? uint16_t{static_cast<unsigned char>(line[column - 1])}
                       : uint16_t{0x20};
        };
        auto holdCard = [&] {
            d.holdInLine = false;
            AsciiToCells(x, line, whole, d.hold);
            return CardRecordStep::CardHeld;
        };
        if (!blanksRead && std::all_of(line, line + n, [](char c) { return c == ' '; }))
            return holdCard();
        // Serial columns side by side on the line (as nearly every job has
        // them) are compared and read a piece at a time, as
        // SideBySideSerial reads them.
        const bool onLine = serialRun > 0 && n >= static_cast<size_t>(serialRun - 1) &&
                            LineSerialFits(count, n - static_cast<size_t>(serialRun - 1));
        LineSerial serialOnLine;
        if (onLine)
            serialOnLine =
                ReadLineSerial(reinterpret_cast<const unsigned char*>(line) + serialRun - 1, count);
        bool same = static_cast<int>(d.serialText.size()) == count;
        if (same && onLine) {
            same = LineSerialIs(serialOnLine, d.serialText.data());
        } else {
            for (int i = 0; i < count && same; ++i)
                same = d.serialText[static_cast<size_t>(i)] == cell(columns[i]);
        }
        if (same) {
            const int card = CardDigits(x, cell);
            if (!CardPlacedAsItIs(x, card))
                return holdCard();
            CountCard(x, card);
            PlaceLine(x, line, n, card * 100 + 1, length);
            SetCsvVariables(x, 0);
            continue;
        }
        // Another serial: the next record's first card.  A serial of
        // digits alone is read as it is; blanks around the digits go
        // through the digit test's own rules, and a faulty serial number
        // (a card error) is left to the usual way.
        uint16_t serial[26];
        uint64_t number = 0;
        const bool digitsOnLine = onLine && LineSerialNumber(serialOnLine, &number);
        bool digitsOnly = digitsOnLine || count <= MaxSerialDigits;
        if (!digitsOnLine) {
            number = 0;
            for (int i = 0; i < count; ++i) {
                serial[i] = cell(columns[i]);
                const unsigned digit = static_cast<unsigned>(serial[i]) - '0';
                digitsOnly &= digit <= 9;
                number = number * 10 + digit;
            }
        }
        int64_t value = static_cast<int64_t>(number);
        if (x->serialCount < 0)
            value = 0;
        else if (!digitsOnly && !SerialDigits<false>(serial, static_cast<size_t>(count), &value))
            return holdCard();
        // The card waits for the next record as its characters, the line
        // cut to the card as the hold area cuts it.
        word_copy::CopyShort(d.heldLine.data(), reinterpret_cast<const unsigned char*>(line), n);
        d.heldLength = n;
        d.holdInLine = true;
        if (static_cast<int>(d.nextSerialText.size()) != count)
            d.nextSerialText.resize(static_cast<size_t>(count));
        if (digitsOnLine) {
            StoreLineSerial(serialOnLine, d.nextSerialText.data());
        } else {
            for (int i = 0; i < count; ++i)
                d.nextSerialText[static_cast<size_t>(i)] = serial[i];
        }
        d.nextSerial = value;
        ++x->recordsCounted;
        d.state = 1;
        if (x->rawBlankPending)
            BlankBesideCards(x, length);
        FinishRecord(x, in->lastFixedCard);
        return CardRecordStep::Finished;
    }
}
} // namespace

// With the card reader's own options, so that the reader is inlined here.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) bool
ReadCardInBlock(COMTXI* x, const int16_t* instruction, int32_t* cardStart, int32_t* cardLength) {
    // The input state as the usual way finds it: of this stage, made by an
    // earlier read.  A first read of the stage goes the usual way.
    RawInputState* in = x->input;
    if (in == nullptr || in->stage != x->stageNumber || x->stageKind != StageData ||
        instruction[0] != 65 || instruction[3] == 1)
        return false;
    int f = 0;
    int32_t start = 0, length = 0;
    if (!CardSpan(x, instruction, &f, &start, &length))
        return false;
    DataFileState& d = in->files[f];
    MakeHoldCells(x, d);
    if (x->rawForm == RawPunch) {
        if (!PlainBinaryCardWanted(x, d, f, I32(instruction + 7)) ||
            !PlainBinaryCard(x, in, d, f, start, length))
            return false;
    } else if (!PlainCardWanted(x, d, f, I32(instruction + 7)) ||
               !PlainCardInBlock(x, in, d, f, start, length)) {
        return false;
    }
    *cardStart = start;
    *cardLength = length;
    return true;
}

namespace {
// The reader's usual way: `held` when a record of cards read from the
// block left the rest of it to the usual way at a card that needs it, the
// card just read in the hold area.
[[gnu::noinline]] int ReadCardsTheUsualWay(COMTXI* x, const int16_t* instruction, bool held) {
    if (x->stageKind != StageData)
        return StateFaultyCode;
    RawInputState* in = Input(x);
    if (in == nullptr) {
        RunMessage(nullptr, MsgOutOfMemory, MB_OK | MB_ICONWARNING);
        return StateStop;
    }
    MakeHoldCells(x, in->files[0]);
    const bool op65 = instruction[0] == 65;
    const int mode = instruction[3];
    const int32_t erec = I32(instruction + 7);
    const int32_t efil = I32(instruction + 9);
    int f = 0;
    int32_t start = 0, length = 0;
    if (!CardSpan(x, instruction, &f, &start, &length))
        return StateFaultyCode;
    DataFileState& d = in->files[f];
    const bool serials = f == 0 && x->serialCount != 0;
    if (op65 && mode != 1 && PlainCardWanted(x, d, f, erec) &&
        PlainCardOutOfLine(x, in, d, f, start, length))
        return StateGoOn;
    if (op65 && mode != 1 && PlainBinaryCardWanted(x, d, f, erec) &&
        PlainBinaryCard(x, in, d, f, start, length))
        return StateGoOn;
    int32_t& jump = JumpRegisterOf(x);
    const bool next = mode == 1;

    auto deliver = [&]() {
        PlaceCells(x, d.hold, start, length);
        if (!next)
            SetCsvVariables(x, f);
        return StateGoOn;
    };
    auto blankHold = [&]() { std::fill(d.hold.begin(), d.hold.end(), BlankCell(x)); };

    if (d.lookAhead) {
        d.lookAhead = false;
        if (d.state == 0)
            held = true;
    }
    if (!held && next)
        d.lookAhead = true;

    // The end of the data met by a READ NEXT: it goes on as in state 2
    // without taking that state, which only a plain READ gives the file.
    bool endedAhead = false;
    for (;;) {
        bool toCardNumber = false;
        if (!held) {
            switch (endedAhead ? 2 : d.state) {
            case 3:
                if (!next)
                    return StateStop;
                blankHold();
                return deliver();
            case 2:
                if (!next)
                    d.state = 3;
                if (op65 && efil > 0) {
                    jump = efil;
                    blankHold();
                    return deliver();
                }
                if (!next)
                    return StateStop;
                blankHold();
                return deliver();
            case 1:
                if (next)
                    return deliver();
                d.state = 0;
                d.serial = d.nextSerial;
                d.serialText = d.nextSerialText;
                StoreIobs(x, in, d.serial);
                toCardNumber = true;
                break;
            default:
                if (!ReadNextCard(x, in, f)) {
                    blankHold();
                    const bool inRecord = !d.firstRecord || !serials;
                    if (!next) {
                        d.state = 2;
                        if (!op65 && inRecord && !d.firstRecord) {
                            FinishRecord(x, in->lastFixedCard);
                            return StateGoOn;
                        }
                    }
                    if (serials && erec > 0 && op65) {
                        jump = erec;
                        return deliver();
                    }
                    endedAhead = next;
                    continue; // as for state 2
                }
                if (!CardWanted(x, d, f))
                    continue;
                break;
            }
        } else {
            held = false;
            if (!CardWanted(x, d, f))
                continue;
        }

        if (!toCardNumber) {
            // The serial test.
            if (!serials) {
                if (next)
                    return deliver();
                if (!op65)
                    return StateFaultyCode;
            } else {
                TakeCardSerial(x, d);
                const std::vector<uint16_t>& serial = d.cardSerial;
                if (serial == d.serialText) {
                    if (next)
                        return deliver();
                } else if (next) {
                    if (erec > 0)
                        jump = erec;
                    return deliver();
                } else {
                    d.nextSerialText = serial;
                    int64_t value = 0;
                    if (x->serialCount > 0 &&
                        !SerialValue(x, serial.data(), serial.size(), &value)) {
                        value = 0;
                        CardError(x, in, d, 0);
                    }
                    d.nextSerial = x->serialCount > 0 ? value : 0;
                    ++x->recordsCounted;
                    if (!d.firstRecord && (!op65 || erec > 0)) {
                        if (op65)
                            jump = erec;
                        d.state = 1;
                        FinishRecord(x, in->lastFixedCard);
                        return StateGoOn;
                    }
                    d.firstRecord = false;
                    d.serial = d.nextSerial;
                    d.serialText = serial;
                    StoreIobs(x, in, d.serial);
                }
            }
        }

        // The card number.
        if (x->cardColumnCount <= 0) {
            if (!op65)
                return StateFaultyCode;
            return deliver();
        }
        const int card = CardNumber(x, d);
        if (card >= 1 && card <= CardTypeEntries &&
            (x->cardKinds[card - 1] == 1 || x->cardKinds[card - 1] == 2)) {
            const bool firstOfType = x->cardsRead[card - 1] == 0;
            CountCard(x, card);
            if (firstOfType) {
                PlaceCells(x, d.hold, card * 100 + 1, length);
                SetCsvVariables(x, f);
                continue;
            }
            CardError(x, in, d, 2);
        } else {
            CardError(x, in, d, 1);
        }
        if (op65)
            return deliver();
    }
}

} // namespace

int ReadCardDataRecord(COMTXI* x, const int16_t* instruction) {
    // The READ of a whole record of cards while its lines lie in the
    // stream's block, the usual record of a stage with card numbers, is
    // looked for before anything else, without the usual reader's state.
    RawInputState* in = x->input;
    if (instruction[0] == 63 && instruction[3] != 1 && in != nullptr &&
        in->stage == x->stageNumber && x->stageKind == StageData) {
        int f = 0;
        int32_t start = 0, length = 0;
        if (CardSpan(x, instruction, &f, &start, &length) && CardRecordWanted(x, in->files[f], f)) {
            const CardRecordStep step = CardRecordInBlock(x, in, in->files[f], length);
            if (step == CardRecordStep::Finished)
                return StateGoOn;
            // The cards placed so far stay; the usual way places the rest.
            if (x->rawBlankPending)
                BlankBesideCards(x, length);
            return ReadCardsTheUsualWay(x, instruction, step == CardRecordStep::CardHeld);
        }
    }
    if (x->rawBlankPending) {
        x->rawBlankPending = false;
        BlankRawPositions(x, 1, x->rawLength);
    }
    return ReadCardsTheUsualWay(x, instruction, false);
}

namespace {

// A serial in the current plain line that is not plain digits (a letter
// before its number, say) is read from a copy of its text: the line's
// fields stay where they lie, for the fields the script reads after it.
[[gnu::noinline]] int64_t SerialOfText(const RawInputState* in, const CsvFieldSpan& span) {
    int64_t serial = 0;
    const wchar_t* const text = in->spansFrom->Text() + span.from;
    if (span.length > 0 && text[0] != L'U' && text[0] != L'u') {
        wchar_t field[DataFieldWidth + 1];
        const size_t length = std::min<size_t>(span.length, DataFieldWidth);
        std::copy(text, text + length, field);
        field[length] = 0;
        if (TextToInt64W(field, &serial) != 0)
            serial = 0;
    }
    return serial;
}

// What a READ does with the line of file f it has just taken, count fields
// and not all of them empty: the columns' check, the serial and the line's
// count.
inline void TakeCsvLine(COMTXI* x, RawInputState* in, DataFileState& d, ExecRawUnit* u, int f,
                        size_t count) {
    if (static_cast<int>(count) > in->headerColumns[f]) [[unlikely]] {
        LogEngineMessageText(TheGlobal, EmNumberColumnsDataNotSame, u->name,
                             static_cast<int>(std::strlen(u->name)));
        ++x->executionErrors;
    }
    int64_t serial = 0;
    const size_t sc = static_cast<size_t>(in->serialColumn[f]);
    if (in->spansFrom != nullptr && sc < count) {
        const CsvFieldSpan& span = in->spans[sc];
        // Plain digits are what the text's reading gives.
        serial = span.digits >= 0 ? span.digits : SerialOfText(in, span);
    } else if (in->spansFrom == nullptr && sc < count && !in->fields[sc].empty() &&
               in->fields[sc][0] != L'U' && in->fields[sc][0] != L'u') {
        if (TextToInt64W(in->fields[sc].c_str(), &serial) != 0)
            serial = 0;
    }
    d.serial = serial;
    // IOBS's words as Int64ToWords stores them, inline: once a line.
    if (x->systemBinding[SysIOBS] != 0)
        std::memcpy(RecordWord(x, x->preservePositions[x->systemBinding[SysIOBS] - 1]), &serial,
                    sizeof serial);
    CountLine(x, u, f);
}

// A plain line just taken from the stream into the spans becomes the
// current line, as CurrentCsvSpans shows it.
inline void KeepSpans(RawInputState* in, const CsvDataStream* stream, int f, size_t count) {
    in->spansFrom = stream;
    const std::vector<int>& columns = in->variableColumn[f];
    in->line = {in->spans.data(), count, in->columnsStamp[f], columns.data(), columns.size()};
    in->fieldCount = count;
    in->fieldsFile = f;
}

// The READ of a CSV line, whatever its file's and its line's state.  With
// notPlain, the next line is known not to be a plain one (the caller found
// so with nothing changed since), and is scanned field by field at once.
[[gnu::noinline]] int ReadCsvTheUsualWay(COMTXI* x, const int16_t* instruction, bool notPlain) {
    if (x->stageKind != StageData)
        return StateFaultyCode;
    RawInputState* in = Input(x);
    if (in == nullptr) {
        RunMessage(nullptr, MsgOutOfMemory, MB_OK | MB_ICONWARNING);
        return StateStop;
    }
    const int f = instruction[4] - 1;
    const int32_t efil = I32(instruction + 9);
    if (f < 0 || f > 1)
        return StateFaultyCode;
    x->currentDataFile = static_cast<int16_t>(f + 1);
    DataFileState& d = in->files[f];
    const RunControl& rc = TheGlobal->Rcp;
    vqvars* vq = TheEngine();
    const int unit = 31 + f;
    int32_t& jump = JumpRegisterOf(x);
    auto endOfData = [&]() {
        d.finished = true;
        if (efil > 0) {
            jump = efil;
            return StateGoOn;
        }
        return StateStop;
    };
    if (d.finished)
        return endOfData();
    for (;;) {
        if (!d.open) {
            std::string name;
            if (!NextListName(x, f, d, &name))
                return endOfData();
            const std::string path = PathBesideScript(name);
            char line[48];
            std::snprintf(line, sizeof line, "Now opening CSV file (%c) number", f == 0 ? 'A' : 'B');
            LogRunCount(nullptr, LogInformation, line, d.index + 1);
            RunLogLine(vq, LogDetail, path.c_str());
            ++d.index;
            if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
                RunMessageText(nullptr, MsgFileNotFound, path.c_str(), MB_OK | MB_ICONWARNING);
                return StateStop;
            }
            ExecRawUnit* u = RawUnitRecord(x, unit);
            if (u == nullptr) {
                RunMessage(nullptr, MsgOutOfMemory, MB_OK | MB_ICONWARNING);
                return StateStop;
            }
            *u = ExecRawUnit{};
            std::snprintf(u->name, sizeof u->name, "%s", path.c_str());
            u->fileType = 4;
            auto stream = std::make_unique<CsvDataStream>();
            auto cannotRead = [&] {
                LogEngineMessageText(TheGlobal, EmDiskErrorReadingCardsFile, path.c_str(),
                                     static_cast<int>(path.size()));
                ++x->executionErrors;
                TX_RawData(x, unit, RawActionClose, nullptr, nullptr, 0);
            };
            if (stream->Open(vq, path.c_str()) != CsvDataStream::Opened) {
                cannotRead();
                continue;
            }
            if (rc.fullInfo) {
                // The stream reads the whole text, so every character is one
                // the reader can use.
                const long characters = static_cast<long>(stream->CountCharacters());
                LogRunCount(nullptr, LogDetail, "Characters in CSV data file", characters);
                LogRunCount(nullptr, LogDetail, "Usable characters in CSV data file", characters);
            }
            // The separator: a tab in the header line makes a tab-separated file.
            in->separator[f] = stream->FirstLineHasTab() ? L'\t' : L',';
            u->separator = in->separator[f];
            std::vector<std::wstring> header;
            size_t count = 0;
            if (stream->Failed() ||
                stream->NextRecord(in->separator[f], HeaderFieldWidth, header, &count) ==
                    CsvDataStream::ReadFailed) {
                cannotRead();
                continue;
            }
            u->headerColumns = static_cast<int>(count);
            in->headerColumns[f] = static_cast<int>(count);
            if (rc.fullInfo)
                LogRunCount(nullptr, LogDetail, "Columns in CSV data file", static_cast<long>(count));
            in->variableColumn[f].assign(static_cast<size_t>(x->entries) + 1, -1);
            in->columnsStamp[f] = NewColumnsStamp();
            in->serialColumn[f] = 0;
            for (size_t c = 0; c < count; ++c) {
                const wchar_t* field = header[c].c_str();
                if (_wcsicmp(field, L"SERIAL") == 0 || _wcsicmp(field, L"IOBS") == 0) {
                    in->serialColumn[f] = static_cast<int>(c);
                    continue;
                }
                for (int v = 1; v <= x->entries; ++v) {
                    wchar_t name[33] = {};
                    for (int k = 0; k < 32 && x->variables[v].name[k] != '\0'; ++k)
                        name[k] = static_cast<unsigned char>(x->variables[v].name[k]);
                    for (int k = 31; k >= 0 && (name[k] == L' ' || name[k] == 0); --k)
                        name[k] = 0;
                    if (_wcsicmp(field, name) == 0) {
                        in->variableColumn[f][static_cast<size_t>(v)] = static_cast<int>(c);
                        break;
                    }
                }
            }
            u->csv = std::move(stream);
            d.open = true;
        }
        ExecRawUnit* u = x->units[unit];
        CsvDataStream& stream = *u->csv;
        // The last plain line's fields are made texts before its window
        // can move on (when all of it is taken) or a line of the other file
        // is read into the same spans, so that they read as the usual read
        // left them.
        if (in->spansFrom != nullptr && (in->spansFrom != &stream || !stream.HoldsText()))
            MakeFieldTexts(in);
        auto finish = [&] {
            txDataLines(x, unit);
            d.open = false;
            TX_RawData(x, unit, RawActionClose, nullptr, nullptr, 0);
        };
        auto readFailed = [&] {
            LogEngineMessageText(TheGlobal, EmDiskErrorReadingCardsFile, u->name,
                                 static_cast<int>(std::strlen(u->name)));
            ++x->executionErrors;
            finish();
        };
        if (stream.AtEnd()) {
            if (stream.Failed()) {
                readFailed();
                continue;
            }
            if (rc.fullInfo)
                LogRunCount(nullptr, LogDetail, "CSV data file reading finished at",
                            static_cast<long>(stream.Position()));
            finish();
            continue;
        }
        size_t count = 0;
        bool empty = true;
        const bool mayBePlain = !notPlain;
        notPlain = false; // a line after this one may be
        if (mayBePlain && FastWays() &&
            stream.PlainFields(in->separator[f], DataFieldWidth, in->spans, &count, &empty)) {
            KeepSpans(in, &stream, f, count);
        } else {
            // The scan may move the window on.
            if (in->spansFrom != nullptr)
                MakeFieldTexts(in);
            const CsvDataStream::ScanResult scanned =
                stream.NextRecord(in->separator[f], DataFieldWidth, in->scanned, &count);
            if (scanned == CsvDataStream::ReadFailed) {
                readFailed();
                continue;
            }
            if (scanned == CsvDataStream::ZeroMet) {
                // No scanner holds a zero character: its line is a faulty
                // record, passed over to the next line end.
                stream.SkipLine();
                LogEngineMessageText(TheGlobal, EmFaultyLineDataFile, u->name,
                                     static_cast<int>(std::strlen(u->name)));
                ++x->executionErrors;
                continue;
            }
            in->fields.swap(in->scanned);
            empty = std::all_of(in->fields.begin(),
                                in->fields.begin() + static_cast<std::ptrdiff_t>(count),
                                [](const std::wstring& field) { return field.empty(); });
        }
        in->fieldCount = count;
        in->fieldsFile = f;
        if (empty) {
            ++u->blankLines;
            continue;
        }
        TakeCsvLine(x, in, d, u, f, count);
        return StateGoOn;
    }
}

} // namespace

int ReadCsvDataRecord(COMTXI* x, const int16_t* instruction) {
    // The usual READ of a CSV job, of the next line of an open file whose
    // stream still holds text in its window, when that line is a plain
    // one: taken here with only the line's own bookkeeping.  Any other
    // READ (a file to open or to finish, a line to scan field by field, the
    // last line's fields to make texts first) goes the usual way, which
    // does all the checks from the start.
    RawInputState* const in = x->input;
    const int f = instruction[4] - 1;
    if (in != nullptr && (f == 0 || f == 1) && x->stageKind == StageData &&
        in->stage == x->stageNumber && FastWays()) {
        DataFileState& d = in->files[f];
        ExecRawUnit* const u = x->units[31 + f];
        if (d.open && !d.finished) {
            CsvDataStream& stream = *u->csv;
            if (stream.HoldsText() && (in->spansFrom == nullptr || in->spansFrom == &stream)) {
                size_t count = 0;
                bool empty = true;
                if (!stream.PlainFields(in->separator[f], DataFieldWidth, in->spans, &count,
                                        &empty))
                    return ReadCsvTheUsualWay(x, instruction, true);
                x->currentDataFile = static_cast<int16_t>(f + 1);
                KeepSpans(in, &stream, f, count);
                if (empty) {
                    // Passed over: the usual way reads on from the next line.
                    ++u->blankLines;
                    return ReadCsvTheUsualWay(x, instruction, false);
                }
                TakeCsvLine(x, in, d, u, f, count);
                return StateGoOn;
            }
        }
    }
    return ReadCsvTheUsualWay(x, instruction, false);
}

void SetCsvLine(COMTXI* x, const std::vector<std::wstring>& fields, const std::vector<int>& columns) {
    RawInputState* in = Input(x);
    if (in == nullptr)
        return;
    in->fields = fields;
    in->fieldCount = fields.size();
    in->fieldsFile = 0;
    DropSpans(in);
    in->variableColumn[0] = columns;
    in->columnsStamp[0] = NewColumnsStamp();
}

void KeepCsvFieldTexts(COMTXI* x, const CsvDataStream* stream) {
    RawInputState* in = x->input;
    if (in != nullptr && in->spansFrom != nullptr && in->spansFrom == stream)
        MakeFieldTexts(in);
}

void FreeRawInput(COMTXI* x) {
    delete x->input;
    x->input = nullptr;
}

std::wstring_view CurrentCsvField(COMTXI* x, int variable) {
    // Every field of every record passes here, so nothing is copied: a
    // plain line's field is where its span says in the stream's window,
    // which stays until the next READ (that READ makes the texts first
    // when the window would move on).
    RawInputState* in = x->input;
    if (in == nullptr || in->fieldsFile < 0 || in->fieldsFile > 1 || variable < 1)
        return {};
    const std::vector<int>& columns = in->variableColumn[in->fieldsFile];
    if (static_cast<size_t>(variable) >= columns.size())
        return {};
    const int c = columns[static_cast<size_t>(variable)];
    if (c < 0 || static_cast<size_t>(c) >= in->fieldCount)
        return {};
    if (in->spansFrom != nullptr) {
        const CsvFieldSpan& span = in->spans[static_cast<size_t>(c)];
        return {in->spansFrom->Text() + span.from, span.length};
    }
    return in->fields[static_cast<size_t>(c)];
}

namespace {
// Variable v's field in the current line, when it is plain digits: its
// number, from the line's spans while its texts are not made, else from
// its text.
inline bool FieldDigits(const RawInputState* in, const std::vector<int>& columns, int variable,
                        int64_t* value) {
    if (variable < 1 || static_cast<size_t>(variable) >= columns.size())
        return false;
    const int c = columns[static_cast<size_t>(variable)];
    if (c < 0 || static_cast<size_t>(c) >= in->fieldCount)
        return false;
    if (in->spansFrom != nullptr) {
        *value = in->spans[static_cast<size_t>(c)].digits;
        return *value >= 0;
    }
    return PlainDigits(in->fields[static_cast<size_t>(c)], value);
}
} // namespace

bool CurrentCsvDigits(COMTXI* x, int variable, int64_t* value) {
    const RawInputState* in = x->input;
    if (in == nullptr || in->fieldsFile < 0 || in->fieldsFile > 1)
        return false;
    return FieldDigits(in, in->variableColumn[in->fieldsFile], variable, value);
}

size_t CurrentCsvDigitsOf(COMTXI* x, const int16_t* variables, ptrdiff_t stride, size_t n,
                          int64_t* values) {
    // CurrentCsvField's look-up, with the line's file and columns found once.
    const RawInputState* in = x->input;
    if (in == nullptr || in->fieldsFile < 0 || in->fieldsFile > 1)
        return 0;
    const std::vector<int>& columns = in->variableColumn[in->fieldsFile];
    size_t i = 0;
    while (i < n && FieldDigits(in, columns, variables[static_cast<ptrdiff_t>(i) * stride],
                                &values[i]))
        ++i;
    return i;
}
