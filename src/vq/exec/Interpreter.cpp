// The interpreter of compiled stage code: the record, batch and pass loops,
// the continuation states, jumps and calls, the loop windows of TABLES
// stages, the code reader and the faulty-code report.
//
// The stage's code has been checked once (CodeCheck.cpp): every position
// carries a mark, the opcode of an instruction that passed, or a fault mark.
// The loop dispatches on the mark through a table of handler addresses, so
// an instruction that failed the check, a jump into the middle of an
// instruction and a run past the end all land in the faulty-code report,
// while the handlers of checked instructions read their operands directly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <emmintrin.h>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "core/EngineCatalogues.h"
#include "core/GlobalRecord.h"
#include "core/NumberTexts.h"
#include "core/WordCopy.h"
#include "dataentry/PunchCodes.h"
#include "project/Setfmt.h"
#include "vq/compiler/Opcodes.h"
#include "vq/exec/CellIncrements.h"
#include "vq/exec/CodeMaskLists.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/IdfFile.h"
#include "vq/exec/RawBlanks.h"
#include "vq/exec/RawInput.h"
#include "vq/exec/RecordListing.h"
#include "vq/exec/ReportPages.h"
#include "vq/exec/TableFunctions.h"
#include "vq/host/CsvDataStream.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/host/WorkFileStore.h"

namespace {
COMTXI* theExec = nullptr;
ExecOperations theOperations = BuiltInExecOperations();

constexpr int IcfUnit = 50;

double RoundHalfAway(double v) {
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// RoundHalfAway(v) as an integer, for a value smaller in size than
// `limit` (at most 2^52; false for any other, and for NaN).  The size plus
// one half is not negative, so its floor is its truncation, which the
// conversion to an integer gives at once, without the floor's steps.
inline bool RoundHalfAwayBelow(double v, double limit, int64_t& k) {
    const double size = std::fabs(v);
    if (!(size < limit))
        return false;
    const int64_t n = static_cast<int64_t>(size + 0.5);
    k = v < 0 ? -n : n;
    return true;
}

HWND Owner() {
    return EngineOwner(TheEngine());
}

// Each pass over the intermediate records, a new batch's as well as a
// repeat of the same batch, names itself in status window 2 and the title.
[[gnu::noinline]] void ShowTablesPass(const COMTXI* x) {
    char line[64];
    std::snprintf(line, sizeof line, "Tables pass %ld of %ld", static_cast<long>(x->passNumber),
                  static_cast<long>(x->passesNeeded));
    RunStatus(Owner(), 2, line);
    SetRunTitle(Owner(), line);
}
} // namespace

COMTXI* TheExec() {
    return theExec;
}

void SetTheExec(COMTXI* x) {
    theExec = x;
}

ExecOperations& TheExecOperations() {
    return theOperations;
}

ExecOperations SetExecOperations(const ExecOperations& operations) {
    const ExecOperations previous = theOperations;
    theOperations = operations;
    return previous;
}

int MissingOperation(COMTXI* x, const char* name) {
    LogEngineMessageText(TheGlobal, EmProgramError, name, static_cast<int>(std::strlen(name)));
    if (x != nullptr) {
        if (x->stageSeverity < 2)
            x->stageSeverity = 2;
        x->stageStatus = 3;
    }
    return StateStop;
}

int SettingInForce(const char* key) {
    if (TheGlobal == nullptr)
        return 0;
    const int row = SetfmtFind(key);
    return row >= 0 ? TheGlobal->RunSettings[row] : 0;
}

// The messages of data errors met by the windows of a pass that take its
// chunks in turn, each window's in the order its records met them.
struct HeldWindowNotes {
    struct Note {
        unsigned message;
        int32_t position;
    };
    std::vector<std::vector<Note>> windows;
};

namespace {
// Holds a data error's message for the end of the pass when the windows
// take its chunks in turn, so that the messages come window by window as
// when each window runs over the whole pass; true when held.
bool HoldWindowNote(COMTXI* x, unsigned n) {
    if (!((x->chunkInTurn && x->passRecords > 0) || x->windowsJoined) || !x->windowHeld ||
        x->listingLength > 0)
        return false;
    // The window the error's position lies in: the windows follow one
    // another from the first word.
    const int32_t at = x->pc + x->codeBase;
    size_t window = 0;
    for (int32_t p = 1; p + 2 <= x->codeWords && x->code[p] == 105; ++window) {
        const int32_t end = p + WordsToInt32(&x->code[p + 1]);
        if (at <= end)
            break;
        p = end + 1;
    }
    try {
        if (x->heldNotes == nullptr)
            x->heldNotes = new HeldWindowNotes;
        auto& windows = x->heldNotes->windows;
        if (windows.size() <= window)
            windows.resize(window + 1);
        windows[window].push_back({n, at});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void NoteCodeError(unsigned n, int32_t at) {
    char position[24];
    std::snprintf(position, sizeof position, "%ld", static_cast<long>(at));
    NoteEngineMessageText(Owner(), n, position, static_cast<int>(std::strlen(position)));
}
} // namespace

void GiveHeldWindowNotes(COMTXI* x) {
    if (x->heldNotes == nullptr)
        return;
    for (auto& window : x->heldNotes->windows) {
        for (const HeldWindowNotes::Note& note : window)
            NoteCodeError(note.message, note.position);
        window.clear();
    }
}

void FreeHeldWindowNotes(COMTXI* x) {
    delete x->heldNotes;
    x->heldNotes = nullptr;
}

void ReportCodeError(unsigned n) {
    COMTXI* x = TheExec();
    if (HoldWindowNote(x, n))
        return;
    if (x->listingLength > 0 && TheExecOperations().EmitOutputRecord != nullptr)
        TheExecOperations().EmitOutputRecord(x);
    char position[24];
    std::snprintf(position, sizeof position, "%ld", static_cast<long>(x->pc + x->codeBase));
    NoteEngineMessageText(Owner(), n, position, static_cast<int>(std::strlen(position)));
}

void DataError(COMTXI* x, unsigned message, int systemVariable) {
    ReportCodeError(message);
    ++x->executionErrors;
    if (systemVariable != SystemVariableNone && x->systemBinding[systemVariable] != 0)
        BumpSystemVariable(systemVariable);
}

int ProgramError(const char* tag) {
    LogEngineMessageText(TheGlobal, EmProgramError, tag, static_cast<int>(std::strlen(tag)));
    return StateFaultyCode;
}

void FaultyCodeReport(COMTXI* x) {
    FlushListingOutput(x);
    if (x->stageKind == StageData) {
        char line[48];
        std::snprintf(line, sizeof line, "Data lines %ld", static_cast<long>(x->dataLinesRead));
        RunStatus(Owner(), 1, line);
        if (x->recordsAccepted > 0) {
            std::snprintf(line, sizeof line, "Records %ld", static_cast<long>(x->recordsAccepted));
            RunStatus(Owner(), 2, line);
        }
    }
    const int opcode = x->pc >= 1 && x->pc <= x->codeWords ? x->code[x->pc] : 0;
    char text[96];
    std::snprintf(text, sizeof text, "Faulty code at position %ld, instruction is %d",
                  static_cast<long>(x->pc + x->codeBase), opcode);
    RunErrorBox(Owner(), 1, text, "Faulty compiled code");
    x->stageStatus = 3;
    ++x->faultCount;
    if (x->stageSeverity < 2)
        x->stageSeverity = 2;
}

int FetchCodeWord(int mode) {
    COMTXI* x = TheExec();
    switch (mode) {
    case 1:
        x->lastInstruction = 0;
        x->instructionLength = 0;
        x->fetchScan = x->readerPosition - 1;
        x->fetchByte = x->codeStart + 2 * (x->readerPosition - 1);
        x->fetchStreamed = true;
        return 0;
    case 2:
        x->fetchScan = x->readerPosition - 1;
        x->fetchStreamed = false;
        x->instructionLength = 0;
        return 0;
    case 0:
    case 3:
        break;
    default:
        x->instructionLength = 0;
        return 2;
    }
    if (mode == 0)
        x->fetchFill = 0;
    if (x->lastInstruction == OpEndStage) {
        x->instructionLength = 0;
        return 1;
    }
    // The instruction's words: from the code in memory, or read from the
    // compiled code file into the reader's own buffer.
    int16_t head[3] = {0, 0, 0};
    const int16_t* at = nullptr;
    int32_t available;
    if (!x->fetchStreamed) {
        if (x->fetchScan < 0 || x->fetchScan >= x->codeWords) {
            x->instructionLength = 0;
            return 2;
        }
        at = &x->code[x->fetchScan + 1];
        available = x->codeWords - x->fetchScan;
        x->readerPosition = x->fetchScan + 1;
    } else {
        int next = 0;
        for (int i = 0; i < 3; ++i)
            flgetw(TheGlobal, IcfUnit, x->fetchByte + 2 * i, &head[i], &next);
        at = head;
        available = 3;
    }
    const int16_t op = at[0];
    const int length = InstructionWords(at, available);
    if (length < 0 || (!x->fetchStreamed && length > available)) {
        char text[96];
        std::snprintf(text, sizeof text, "Faulty code at position %ld, instruction is %d",
                      static_cast<long>(x->fetchScan + 1), op);
        RunErrorBox(Owner(), 1, text, "Faulty compiled code");
        x->instructionLength = 0;
        return 2;
    }
    if (x->fetchStreamed) {
        if (x->fetchFill + length > x->fetchCapacity) {
            const int32_t capacity = x->fetchFill + length + 64;
            int16_t* grown = static_cast<int16_t*>(
                std::realloc(x->fetchBuffer, static_cast<size_t>(capacity) * 2));
            if (grown == nullptr) {
                x->instructionLength = 0;
                return 2;
            }
            x->fetchBuffer = grown;
            x->fetchCapacity = capacity;
        }
        int next = 0;
        flgetwa(TheGlobal, IcfUnit, x->fetchByte, x->fetchBuffer + x->fetchFill, length, &next);
        x->fetchFill += length;
        x->fetchByte += 2 * length;
    }
    x->lastInstruction = op;
    x->instructionLength = static_cast<int16_t>(length);
    x->fetchScan += length;
    return 0;
}

namespace {
// ---------------------------------------------------------------------------
// Raw record positions in the record's form.

wchar_t RawChar(const COMTXI* x, int32_t position) {
    switch (x->rawForm) {
    case RawChars:
        return x->rawChars[position];
    case RawBytes:
        return x->rawBytes[position];
    default:
        return static_cast<unsigned char>(TheGlobal->PunchChar[x->rawPunch[position] >> 4]);
    }
}

void SetRawChar(COMTXI* x, int32_t position, wchar_t c) {
    switch (x->rawForm) {
    case RawChars:
        x->rawChars[position] = c;
        break;
    case RawBytes:
        x->rawBytes[position] = static_cast<unsigned char>(c);
        break;
    default:
        x->rawPunch[position] = CharToPunch(static_cast<char>(c));
        break;
    }
}

bool RawBlank(const COMTXI* x, int32_t position) {
    if (x->rawForm == RawPunch)
        return x->rawPunch[position] == 0;
    return RawChar(x, position) == L' ';
}

std::string RawText(const COMTXI* x, int32_t col, int32_t n) {
    std::string s;
    for (int32_t i = 0; i < n; ++i) {
        const wchar_t c = RawChar(x, col + i);
        s.push_back(c < 256 ? static_cast<char>(c) : '?');
    }
    return s;
}

// A field of punch columns of digits alone: each column's character by
// the punch table, as RawChar reads it, looked up in place.
bool PunchDigitsField(const COMTXI* x, int32_t col, int32_t n, int64_t* result) {
    const unsigned char* const chars = TheGlobal->PunchChar;
    const uint16_t* const punches = x->rawPunch + col;
    int64_t value = 0;
    for (int32_t i = 0; i < n; ++i) {
        const unsigned d = static_cast<unsigned>(chars[punches[i] >> 4]) - '0';
        if (d > 9)
            return false;
        value = value * 10 + d;
    }
    *result = value;
    return true;
}

// A field of 1 to 15 digits alone, the usual case: its exact value,
// whatever the field rules say.
[[gnu::always_inline]] inline bool DigitsField(const COMTXI* x, int32_t col, int32_t n,
                                               int64_t* result) {
    if (n < 1 || n > 15)
        return false;
    auto digits = [n, result](const auto* c) {
        int64_t value = 0;
        for (int32_t i = 0; i < n; ++i) {
            const unsigned d = static_cast<unsigned>(c[i]) - '0';
            if (d > 9)
                return false;
            value = value * 10 + d;
        }
        *result = value;
        return true;
    };
    switch (x->rawForm) {
    case RawBytes:
        return digits(x->rawBytes + col);
    case RawChars:
        return digits(x->rawChars + col);
    default:
        return PunchDigitsField(x, col, n, result);
    }
}

// A field of digits with one decimal point between them ("1.04"), the
// usual form of a weight with decimals: its digits as a whole number over
// the power of ten of its decimals.  With at most 15 digits both are whole
// doubles held exactly, so the one division rounds to the nearest double
// as reading the text does.  False for any other field.
template <class Char> bool PointedDigits(const Char* c, int32_t n, double* result) {
    static constexpr double Tens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
    if (n < 3 || n > 16)
        return false;
    int64_t value = 0;
    int32_t point = -1;
    for (int32_t i = 0; i < n; ++i) {
        const unsigned d = static_cast<unsigned>(c[i]) - '0';
        if (d <= 9)
            value = value * 10 + d;
        else if (c[i] == '.' && point < 0 && i > 0 && i < n - 1)
            point = i;
        else
            return false;
    }
    if (point < 0)
        return false;
    *result = static_cast<double>(value) / Tens[n - 1 - point];
    return true;
}

// A numeric field by the field rules; `integer` for opcode 90.
double NumberFromField(COMTXI* x, int32_t col, int32_t n, bool integer) {
    int64_t digits;
    if (DigitsField(x, col, n, &digits))
        return static_cast<double>(digits);
    // Digits around a point hold no blank, sign or exponent, so of the
    // rules below only the one on decimal points applies to them.
    if (!integer && x->rawForm != RawPunch && FastWays()) {
        double pointed;
        if ((x->rawForm == RawBytes ? PointedDigits(x->rawBytes + col, n, &pointed)
                                    : PointedDigits(x->rawChars + col, n, &pointed)) &&
            SettingInForce("ADF") != 0)
            return pointed;
    }
    std::string s = RawText(x, col, n);
    const int ifb = SettingInForce("IFB");
    const int iff = SettingInForce("IFF");
    auto setting = [](int v) { return v == -12345 ? MissingReal : static_cast<double>(v); };
    if (s.find_first_not_of(' ') == std::string::npos)
        return setting(ifb);
    if (SettingInForce("ATF") != 0)
        s.erase(s.find_last_not_of(' ') + 1);
    const bool decimalsOk = !integer && SettingInForce("ADF") != 0;
    if (!decimalsOk && s.find_first_of(".dDeE") != std::string::npos)
        return setting(iff);
    if (SettingInForce("ABF") == 0 && s.find(' ') != std::string::npos)
        return setting(iff);
    if (SettingInForce("ANF") == 0 && s.find('-') != std::string::npos)
        return setting(iff);
    const size_t lead = s.find_first_not_of(' ');
    const std::string t = s.substr(lead);
    if (t.empty())
        return setting(ifb);
    char* end = nullptr;
    std::string c = t;
    for (char& ch : c)
        if (ch == 'd' || ch == 'D')
            ch = 'e';
    const double v = std::strtod(c.c_str(), &end);
    if (end == c.c_str() || *end != '\0' || !std::isfinite(v))
        return setting(iff);
    return v;
}

// NumberFromField with its field of digits read in place: the weights of
// records and other fields of digits are read once a record.
[[gnu::always_inline]] inline double FieldNumber(COMTXI* x, int32_t col, int32_t n) {
    int64_t digits;
    if (DigitsField(x, col, n, &digits))
        return static_cast<double>(digits);
    return NumberFromField(x, col, n, false);
}

int64_t RoundedFieldNumber(COMTXI* x, int32_t col, int32_t n) {
    const double v = NumberFromField(x, col, n, true);
    return v == MissingReal || v < -1e18 || v > 1e18 ? MissingInteger
                                                     : static_cast<int64_t>(RoundHalfAway(v));
}

// Opcode 90's value of a field: the whole number nearest to it.
[[gnu::always_inline]] inline int64_t FieldWholeNumber(COMTXI* x, int32_t col, int32_t n) {
    int64_t digits;
    if (DigitsField(x, col, n, &digits))
        return digits; // exact: no rounding to do
    return RoundedFieldNumber(x, col, n);
}

int PunchCount(uint16_t v) {
    int n = 0;
    for (; v != 0; v &= static_cast<uint16_t>(v - 1))
        ++n;
    return n;
}

// A bit of a field that starts after `start` bits of its first word.
bool FieldBit(const int16_t* w, int start, int k) {
    const int bit = start + k - 1;
    return (static_cast<uint16_t>(w[bit / 16]) & (0x8000u >> (bit % 16))) != 0;
}

void SetFieldBit(int16_t* w, int start, int k, bool on) {
    const int bit = start + k - 1;
    const uint16_t m = static_cast<uint16_t>(0x8000u >> (bit % 16));
    w[bit / 16] = static_cast<int16_t>(on ? (static_cast<uint16_t>(w[bit / 16]) | m)
                                          : (static_cast<uint16_t>(w[bit / 16]) & ~m));
}

int32_t Int32At(const int16_t* w) {
    return WordsToInt32(w);
}

double DoubleAt(const int16_t* w) {
    return WordsToReal(w);
}

int64_t Int64At(const int16_t* w) {
    return WordsToInt64(w);
}

// A whole-number variable's value (4 or 8 bytes) as a real, missing for
// its missing value.
double WholeNumberAsReal(const int16_t* w, int size) {
    if (size == 4) {
        const int32_t v = Int32At(w);
        return v == MissingInteger32 ? MissingReal : v;
    }
    const int64_t v = Int64At(w);
    return v == MissingInteger ? MissingReal : static_cast<double>(v);
}

// The text compare of opcodes 176-178: trailing blanks cut, case by ICC.
int CompareTexts(const COMTXI* x) {
    int a = x->text2Length, b = x->textLength;
    while (a > 0 && x->text2[a - 1] == L' ')
        --a;
    while (b > 0 && x->text[b - 1] == L' ')
        --b;
    std::wstring s(x->text2, a), t(x->text, b);
    if (SettingInForce("ICC") != 0) {
        CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
        CharLowerBuffW(t.data(), static_cast<DWORD>(t.size()));
    }
    return s.compare(t);
}

void SetText(COMTXI* x, const std::wstring& s) {
    const int n = static_cast<int>(s.size()) < TextRegisterSize ? static_cast<int>(s.size())
                                                                : TextRegisterSize;
    std::memcpy(x->text, s.data(), static_cast<size_t>(n) * 2);
    x->textLength = n;
    x->text[n] = 0;
}

std::wstring TextFromBytes(const char* bytes, int n) {
    const vqvars* vq = TheEngine();
    const UINT page = vq != nullptr && vq->unicodeText ? CP_UTF8 : CP_ACP;
    std::wstring w(static_cast<size_t>(n) + 1, L'\0');
    const int got = MultiByteToWideChar(page, 0, bytes, n, w.data(), n + 1);
    w.resize(got > 0 ? got : 0);
    return w;
}

} // namespace

// The value of a variable named by number (negative operands of 172/174).
int32_t VariableInt(COMTXI* x, int v) {
    const ExecVariable& e = x->variables[v];
    if (!VariableFitsSlot(x, e))
        return 1;
    const int16_t* w = RecordWord(x, e.wordPosition);
    if (e.type == 8)
        return static_cast<int32_t>(Int64At(w));
    if (e.type == 3)
        return static_cast<int32_t>(DoubleAt(w));
    return Int32At(w);
}

namespace {

// ClearWordsButPreserved for a stage of one bound variable, as a serial
// number's IOBS: the words before it and those after it.
[[gnu::always_inline]] inline void ClearWordsAroundOne(COMTXI* x, int16_t* slot, int32_t from,
                                                       int32_t to) {
    const int32_t start = x->dataIndex[x->preservePositions[0]];
    const int32_t end = start + x->preserveWords[0];
    const int32_t before = std::min(start, to + 1), after = std::max(end, from);
    if (before > from)
        ClearWords(slot + from, static_cast<size_t>(before - from));
    if (after <= to)
        ClearWords(slot + after, static_cast<size_t>(to - after + 1));
}

// Clears the slot's words from `from` to `to` (both included) but those of
// the stage's bound system variables, which keep their values.
void ClearWordsButPreserved(COMTXI* x, int16_t* slot, int32_t from, int32_t to) {
    if (x->preserveCount == 1) {
        ClearWordsAroundOne(x, slot, from, to);
        return;
    }
    int32_t at = from;
    while (at <= to) {
        // Past a bound variable that holds `at`; else clear up to the
        // nearest one that starts after it.
        int32_t past = at, next = to + 1;
        for (int j = 0; j < x->preserveCount; ++j) {
            const int32_t start = x->dataIndex[x->preservePositions[j]];
            const int32_t end = start + x->preserveWords[j];
            if (start <= at && at < end)
                past = std::max(past, end);
            else if (start > at && start < next)
                next = start;
        }
        if (past > at) {
            at = past;
            continue;
        }
        ClearWords(slot + at, static_cast<size_t>(next - at));
        at = next;
    }
}

// Clears the slot's words from `from` to `to` (both included), but those
// of the stage's bound system variables when `around`.
[[gnu::always_inline]] inline void ClearSlotWords(COMTXI* x, int16_t* slot, int32_t from,
                                                  int32_t to, bool around) {
    if (!around)
        ClearWords(slot + from, static_cast<size_t>(to - from + 1));
    else if (x->preserveCount == 1)
        ClearWordsAroundOne(x, slot, from, to);
    else
        ClearWordsButPreserved(x, slot, from, to);
}

// Clears the record's variable words, the words of the stage's bound
// system variables left out of the clear when `around`.
[[gnu::always_inline]] inline void ClearRecordWords(COMTXI* x, bool around) {
    // The temporary words no variable reaches stay cleared from the stage's
    // start: only the reachable ones and the record's own words are cleared.
    const int32_t recordFrom = x->leadingTemporaries + 5;
    int16_t* slot = x->data + x->recordBase;
    if (!x->preserveTemporary && x->lastTemporaryWord >= 5)
        ClearSlotWords(x, slot, 5, std::min(x->lastTemporaryWord, recordFrom - 1), around);
    const int32_t from = std::max<int32_t>(recordFrom, 5);
    if (from <= x->lastRecordWord)
        ClearSlotWords(x, slot, from, x->lastRecordWord, around);
}

// Clears the record's variable words as at a record start.
void ClearRecordVariables(COMTXI* x) {
    // Only the stage's bound system variables are kept over the clear.
    // Unless the clear gives variables their missing values as well, their
    // words are simply left out of it: saving and putting them back cost
    // more, once a record.
    const bool preserved = x->preserveCount > 0 && x->preserveSave != nullptr;
    const bool undefined = TheGlobal->Rcp.undefined != 0;
    const bool around = preserved && !undefined;
    if (preserved && !around)
        PreservedWords(x, 1);
    ClearRecordWords(x, around);
    if (undefined) {
        for (int v = 1; v <= x->entries; ++v) {
            const ExecVariable& e = x->variables[v];
            if ((e.type == 3 || e.type == 4 || e.type == 8) && VariableFitsSlot(x, e)) {
                LoadVariableEntry(v);
                x->acc = MissingInteger;
                x->real = MissingReal;
                TXSTV();
            }
        }
    }
    if (preserved && !around)
        PreservedWords(x, 2);
}

// The clear of a record start: inline for the usual stage, which binds no
// system variable or one (a serial number's IOBS) and gives no missing
// values, so that a record does not pay for a call and the general case's
// tests; anything else, or any stage with the fast ways off, as
// ClearRecordVariables does it.
[[gnu::always_inline]] inline void ClearAtRecordStart(COMTXI* x) {
    if (x->preserveCount <= 1 && TheGlobal->Rcp.undefined == 0 && FastWays())
        ClearRecordWords(x, x->preserveCount == 1 && x->preserveSave != nullptr);
    else
        ClearRecordVariables(x);
}

// ZERO: the cleared value of variable v by its kind; 99 for kinds that
// cannot be cleared.
int ZeroVariable(COMTXI* x, int v) {
    const ExecVariable& e = x->variables[v];
    if (!VariableFitsSlot(x, e))
        return ProgramError("ZERO");
    LoadVariableEntry(v);
    const bool undefined = TheGlobal->Rcp.undefined != 0;
    switch (e.type) {
    case 4:
    case 8:
        x->acc = undefined ? MissingInteger : 0;
        break;
    case 1:
        x->codeNumber = 0;
        break;
    case 3:
        x->real = undefined ? MissingReal : 0.0;
        break;
    case 2:
        x->rowsBuilding = 0;
        x->savedCode = 0;
        break;
    case 7:
        x->textLength = 0;
        x->text[0] = 0;
        break;
    default:
        return ProgramError("ZERO");
    }
    TXSTV();
    return StateGoOn;
}

// The list opcode 38's message: emitted line, counts and the codes.
void SeveralCodesMessage(COMTXI* x) {
    if (x->singleSource < 1 || x->singleSource > x->entries)
        return;
    if (x->listingLength > 0 && TheExecOperations().EmitOutputRecord != nullptr)
        TheExecOperations().EmitOutputRecord(x);
    ++x->executionErrors;
    if (x->systemBinding[SysXERRMS] != 0)
        BumpSystemVariable(SysXERRMS);
    const int n = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    if (TheExecOperations().ListSeveralCodes != nullptr)
        TheExecOperations().ListSeveralCodes(x, x->singleSource, x->rows, n);
}

// Set operations of opcodes 92-95 over the codes 1..n.
void ListSetOperation(COMTXI* x, int op, int n) {
    const int ra = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    const int rb = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    if (n > CodeListLimit)
        n = CodeListLimit;
    std::memcpy(x->rowsSave, x->rows, static_cast<size_t>(ra) * 2);
    uint8_t* inA = reinterpret_cast<uint8_t*>(x->cellRows);
    uint8_t* inB = inA + CodeListLimit + 1;
    std::memset(inA, 0, static_cast<size_t>(n) + 1);
    std::memset(inB, 0, static_cast<size_t>(n) + 1);
    for (int i = 0; i < ra; ++i)
        if (x->rowsSave[i] >= 1 && x->rowsSave[i] <= n)
            inA[x->rowsSave[i]] = 1;
    for (int i = 0; i < rb; ++i)
        if (x->columns[i] >= 1 && x->columns[i] <= n)
            inB[x->columns[i]] = 1;
    int count = 0;
    for (int c = 1; c <= n; ++c) {
        const int k = inA[c] + inB[c];
        const bool keep = op == 92 ? k == 2 : op == 93 ? k >= 1 : op == 94 ? k == 1 : inA[c] == 0;
        if (keep)
            x->rows[count++] = static_cast<int16_t>(c);
    }
    x->rowsBuilding = count;
    x->rowsCount = static_cast<int16_t>(count);
}

// Codes of an element of a bit field or the list path (opcode 2).
int CodesFromBits(COMTXI* x, const int16_t* in, bool limitEach) {
    const int32_t var = Int32At(in + 1);
    const int start = in[3];
    const int n = in[4];
    if (var > 0) {
        const int16_t* w = RecordWord(x, var);
        for (int k = 1; k <= n; ++k) {
            if (FieldBit(w, start, k)) {
                if (limitEach && CurrentListFull(x)) {
                    x->listingLength = 0;
                    x->listingKind = 2;
                    DataError(x, EmMoreThan1000ValuesSet, SysXERRMK);
                    x->codeNumber += n - k + 1;
                    return StateGoOn;
                }
                AppendCode(x, x->codeNumber);
            }
            ++x->codeNumber;
        }
        if (!limitEach)
            CloseCurrentList(x);
        return StateGoOn;
    }
    // The list path: codes already listed re-numbered into this element.
    const int count = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    const int base = x->codeNumber;
    for (int i = 0; i < count; ++i) {
        const int c = x->rows[i];
        if (c >= start + n)
            break;
        if (c >= start)
            AppendCode(x, base - start + c);
    }
    x->codeNumber += n;
    return StateGoOn;
}

// Appends for a range a..b of the value v (opcodes 4, 89, 104).
void RangeCode(COMTXI* x, int64_t v, int64_t a, int64_t b, int64_t base) {
    if (a <= b) {
        if (v >= a && v <= b)
            AppendCode(x, static_cast<int>(base + v - a));
    } else if (v >= b && v <= a) {
        AppendCode(x, static_cast<int>(base + a - v));
    }
}

int64_t RangeSize(int64_t a, int64_t b) {
    return (a <= b ? b - a : a - b) + 1;
}

// Writes a real into n positions (opcode 76).
void RealToField(COMTXI* x, int32_t col, int32_t n) {
    if (n < 1)
        return;
    if (x->real == MissingReal) {
        const wchar_t c = static_cast<wchar_t>(SettingInForce("OFU") & 0xFF);
        for (int32_t i = 0; i < n; ++i)
            SetRawChar(x, col + i, c == 0 ? L' ' : c);
        return;
    }
    const int decimals = SettingInForce("OFD");
    char text[400];
    std::snprintf(text, sizeof text, "%0*.*f", static_cast<int>(n), decimals < 0 ? 0 : decimals,
                  x->real);
    const int len = static_cast<int>(std::strlen(text));
    if (len > n) {
        const wchar_t c = static_cast<wchar_t>(SettingInForce("OFO") & 0xFF);
        for (int32_t i = 0; i < n; ++i)
            SetRawChar(x, col + i, c == 0 ? L'*' : c);
        if (x->listingLength > 0 && TheExecOperations().EmitOutputRecord != nullptr)
            TheExecOperations().EmitOutputRecord(x);
        char line[480];
        std::snprintf(line, sizeof line, "Value %s too big for $%ld-%ld", text,
                      static_cast<long>(col), static_cast<long>(col + n - 1));
        RunLogLine(TheEngine(), LogError, line);
        ++x->executionErrors;
        if (x->systemBinding[SysXERRNT] != 0)
            BumpSystemVariable(SysXERRNT);
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        SetRawChar(x, col + i, static_cast<unsigned char>(text[i]));
}

// Opcode 107: the rows list's codes into n fields of `width`.
void CodesToFields(COMTXI* x, int32_t col, int32_t width, int n) {
    for (int32_t i = 0; i < width * n; ++i)
        SetRawChar(x, col + i, x->rawForm == RawPunch ? 0 : L' ');
    if (x->rawForm == RawPunch)
        for (int32_t i = 0; i < width * n; ++i)
            x->rawPunch[col + i] = 0;
    const int count = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    for (int i = 0; i < count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*d", static_cast<int>(width), x->rows[i]);
        char line[160];
        if (i >= n) {
            std::snprintf(line, sizeof line, "No room left for value %d in $%ld-%ld*%d", x->rows[i],
                          static_cast<long>(col), static_cast<long>(col + width - 1), n);
        } else if (static_cast<int>(std::strlen(text)) > width) {
            std::snprintf(line, sizeof line, "Value %d too big for $%ld-%ld*%d", x->rows[i],
                          static_cast<long>(col), static_cast<long>(col + width - 1), n);
        } else {
            for (int32_t k = 0; k < width; ++k)
                SetRawChar(x, col + i * width + k, static_cast<unsigned char>(text[k]));
            continue;
        }
        RunLogLine(TheEngine(), LogError, line);
        ++x->executionErrors;
    }
}

// Opcode 111: integer fields into the columns list, ascending, no repeats.
void FieldsToColumns(COMTXI* x, int32_t col, int32_t width, int n) {
    x->columnsBuilding = 0;
    for (int f = 0; f < n; ++f) {
        std::string s = RawText(x, col + f * width, width);
        const size_t a = s.find_first_not_of(' ');
        if (a == std::string::npos)
            continue;
        s = s.substr(a);
        s.erase(s.find_last_not_of(' ') + 1);
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        if (end == s.c_str() || *end != '\0' || v < -32768 || v > 32767)
            continue;
        int at = 0;
        const int count = x->columnsBuilding;
        while (at < count && x->columns[at] < v)
            ++at;
        if ((at < count && x->columns[at] == v) || count >= CodeListLimit)
            continue;
        std::memmove(&x->columns[at + 1], &x->columns[at], static_cast<size_t>(count - at) * 2);
        x->columns[at] = static_cast<int16_t>(v);
        ++x->columnsBuilding;
    }
    x->columnsCount = static_cast<int16_t>(x->columnsBuilding);
}

// Opcode 116, COUNT: executions, weighted count, 18 categories a position.
void CountPositions(COMTXI* x, int32_t col, int32_t n, int32_t pos) {
    if (TheGlobal->Rcp.noListSummary || x->stats == nullptr)
        return;
    const double w = x->weight1 == MissingReal ? 0 : x->weight1;
    double* counts = x->stats + (pos + 3) / 4 - 1; // 1-based index into doubles
    counts[0] += 1;
    counts[1] += w;
    // The categories stand in the order of the stage summary's rulers.
    constexpr int Other = 12, AnyCharacter = 13, Blank = 14;   // character forms
    constexpr int Punches0 = 12, PunchSum = 16, NotBlank = 17; // column binary
    for (int32_t i = 0; i < n; ++i) {
        double* c = counts + 2 + 18 * i;
        if (x->rawForm == RawPunch) {
            const uint16_t p = x->rawPunch[col + i];
            int punches = 0;
            for (int row = 0; row < 12; ++row)
                if (p & (0x8000u >> row)) {
                    c[row] += w;
                    ++punches;
                }
            c[Punches0 + std::min(punches, 3)] += w; // C0, C1, C2, C3+
            c[PunchSum] += w * punches;
            if (punches > 0)
                c[NotBlank] += w;
            continue;
        }
        const wchar_t ch = RawChar(x, col + i);
        int category;
        if (ch == L'+')
            category = 0;
        else if (ch == L'-')
            category = 1;
        else if (ch >= L'0' && ch <= L'9')
            category = 2 + (ch - L'0');
        else if (ch == L' ')
            category = Blank;
        else
            category = Other;
        c[category] += w;
        if (ch != L' ')
            c[AnyCharacter] += w;
    }
}

// Opcode 40: option changes, settings reset to the stage's copy first.
void ChangeOptions(COMTXI* x, const int16_t* in) {
    const int n = in[1];
    if (n < 1)
        return;
    const int id = in[2];
    if (id == x->lastOptionsId)
        return;
    std::memcpy(TheGlobal->RunSettings, x->settingsCopy, sizeof x->settingsCopy);
    for (int i = 1; i + 1 <= n - 1; i += 2) {
        const int k = in[2 + i];
        if (k >= 1 && k <= SettingsCount)
            TheGlobal->RunSettings[k - 1] = in[3 + i];
    }
    x->lastOptionsId = id;
}

// Opcode 138: codes of a multi-coded array element.
int ArrayElementCodes(COMTXI* x, const int16_t* in);
// Opcode 139: an array element read or written.
int ArrayElementValue(COMTXI* x, int m);
// Opcode 140: an array element addressed from the value stack.
int ArrayElementAddress(COMTXI* x, const int16_t* in);

// An element addressed by opcode 140 (type, byte offset, size); offset -1
// when its subscripts were refused.  A store target (mode 2) is kept apart
// from the element a condition reads (mode 1): the code list or expression
// between a DEFINE's target and its store may read other elements.
struct ElementAddress {
    int type;
    int64_t offset;
    int size;
};
ElementAddress readElement = {0, -1, 0};
ElementAddress storeElement = {0, -1, 0};

int ArrayElementAddress(COMTXI* x, const int16_t* in) {
    const int mode = in[1];
    const int type = in[2];
    const int32_t base = WordsToInt32(in + 3);
    const int size = in[5];
    const int n = in[6];
    const int d[3] = {in[7], in[8], in[9]};
    if (n < 1 || n > 3 || (mode != 1 && mode != 2 && mode != 3))
        return ProgramError("ARITH 140");
    if (mode == 3) {
        // An element in an expression: its description goes on the value
        // stack and the element marker on the operator stack; the
        // subscripts follow, and the closing of the element's level
        // (opcode 190) finds the element.
        if (x->valueDepth + 3 + n > ValueStackSize || x->operatorDepth + 2 > OperatorStackSize)
            return ProgramError("ARITH 140");
        double* v = x->valueStack;
        int t = x->valueDepth;
        v[++t] = type;
        v[++t] = base;
        v[++t] = size;
        for (int i = 0; i < n; ++i)
            v[++t] = d[i];
        x->valueDepth = t;
        x->operatorStack[++x->operatorDepth] = static_cast<int16_t>(n);
        x->operatorStack[++x->operatorDepth] = 17;
        return StateGoOn;
    }
    ElementAddress& element = mode == 2 ? storeElement : readElement;
    if (x->valueDepth != n)
        return ProgramError("ARITH 140");
    int64_t offset = 0;
    for (int i = 0; i < n; ++i) {
        const double sub = x->valueStack[i + 1];
        const int64_t k = sub >= 0 && sub <= 1e9 ? static_cast<int64_t>(RoundHalfAway(sub)) : -1;
        if (k < 1 || k > d[i]) {
            // A data value: the element is refused and the record goes on.
            DataError(x, EmFaultyArrayElement, SystemVariableNone);
            x->valueDepth = 0;
            element = {type, -1, size};
            return StateGoOn;
        }
        offset = offset * d[i] + (k - 1);
    }
    x->valueDepth = 0;
    const int64_t at = static_cast<int64_t>(base) + static_cast<int64_t>(size) * offset;
    if (size < 1 || at < 0 || at + size > x->arrayBytes || x->arrays == nullptr)
        return ProgramError("ARITH 140");
    element = {type, at, size};
    return StateGoOn;
}

int ArrayElementValue(COMTXI* x, int m) {
    const ElementAddress& element = m == 2 ? storeElement : readElement;
    if (element.offset < 0) {
        // Refused by its subscripts: a store goes nowhere, a read gives no
        // code or the missing value, never what a register held before.
        if (m == 1) {
            x->acc = element.type == 1 ? 0 : MissingInteger;
            x->real = MissingReal;
        }
        return StateGoOn;
    }
    unsigned char* p = x->arrays + element.offset;
    const int size = element.size;
    switch (element.type) {
    case 1: // a single code
        if (m == 1) {
            x->acc = size == 1 ? p[0] : static_cast<uint16_t>(p[0] | (p[1] << 8));
        } else {
            bool several = false;
            const int code = OneCodeFromList(x, &several);
            p[0] = static_cast<unsigned char>(code);
            if (size >= 2)
                p[1] = static_cast<unsigned char>(code >> 8);
        }
        return StateGoOn;
    case 2: { // multi-coded: count byte and codes, or a bit map
        if (m == 1)
            return StateGoOn;
        std::memset(p, 0, static_cast<size_t>(size));
        const int count = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
        if (size < 32 && count < size) {
            p[0] = static_cast<unsigned char>(count);
            for (int i = 0; i < count; ++i)
                p[1 + i] = static_cast<unsigned char>(x->rows[i]);
        } else if (count < 255 && 2 * count + 2 <= size / 2) {
            p[0] = static_cast<unsigned char>(count);
            for (int i = 0; i < count; ++i) {
                p[2 + 2 * i] = static_cast<unsigned char>(x->rows[i]);
                p[3 + 2 * i] = static_cast<unsigned char>(x->rows[i] >> 8);
            }
        } else {
            p[0] = 255;
            for (int i = 0; i < count; ++i) {
                const int c = x->rows[i];
                if (c >= 1 && (c - 1) / 8 + 1 < size)
                    p[1 + (c - 1) / 8] |= static_cast<unsigned char>(0x80 >> ((c - 1) % 8));
            }
        }
        return StateGoOn;
    }
    case 3:
        if (m == 1)
            std::memcpy(&x->real, p, 8);
        else
            std::memcpy(p, &x->real, 8);
        return StateGoOn;
    case 4: {
        int32_t v;
        if (m == 1) {
            std::memcpy(&v, p, 4);
            x->acc = v == MissingInteger32 ? MissingInteger : v;
        } else {
            v = Int64ToInt32(x->acc);
            std::memcpy(p, &v, 4);
        }
        return StateGoOn;
    }
    case 8:
        if (m == 1)
            std::memcpy(&x->acc, p, 8);
        else
            std::memcpy(p, &x->acc, 8);
        return StateGoOn;
    default:
        return StateGoOn;
    }
}

// Whether a multi-coded element holds code c.
bool ElementHasCode(const COMTXI* x, const ElementAddress& element, int c) {
    if (element.offset < 0 || element.type != 2 || c < 1)
        return false;
    const unsigned char* p = x->arrays + element.offset;
    const int size = element.size;
    if (p[0] == 255) {
        return (c - 1) / 8 + 1 < size && (p[1 + (c - 1) / 8] & (0x80 >> ((c - 1) % 8))) != 0;
    }
    const int count = p[0];
    const bool bytes = size < 32 && count < size;
    for (int i = 0; i < count; ++i) {
        const int v = bytes ? p[1 + i] : (p[2 + 2 * i] | (p[3 + 2 * i] << 8));
        if (v == c)
            return true;
    }
    return false;
}

int ArrayElementCodes(COMTXI* x, const int16_t* in) {
    const int mode = in[1], a = in[2], n = in[3];
    if (mode == 1 || mode == 2 || mode == 5) {
        int64_t from = a;
        if (mode == 5) {
            if (x->acc < 1 || x->acc > a) {
                DataError(x, EmReferenceVariableValueOutRange, SysXERRMK);
                return PushTruth(x, false);
            }
            from = x->acc;
        }
        bool any = false;
        for (int64_t c = from; c < from + n && !any; ++c)
            any = ElementHasCode(x, readElement, static_cast<int>(c));
        return PushTruth(x, any);
    }
    if (mode == 3 || mode == 4) {
        // Mode 4 reads the element a DEFINE is about to store (ORDEFINE).
        const ElementAddress& element = mode == 4 ? storeElement : readElement;
        for (int c = a; c < a + n; ++c) {
            if (ElementHasCode(x, element, c)) {
                if (CurrentListFull(x)) {
                    DataError(x, EmMoreThan1000ValuesSet, SysXERRMK);
                    break;
                }
                AppendCode(x, x->codeNumber - a + c);
            }
        }
        x->codeNumber += n;
        return StateGoOn;
    }
    return StateFaultyCode;
}

// The listing statements' start (opcode 141).
void ListStart(COMTXI* x, const int16_t* in) {
    const int32_t stmt = WordsToInt32(in + 1);
    int kind = in[3];
    if (!x->statementRunning || x->repeatsLeft <= 0) {
        x->repeatsLeft = in[5];
        x->repeats2Left = in[6];
    }
    const bool repeating = x->statementRunning && x->repeatsLeft > 0;
    x->statementRunning = 1;
    x->statementStart = x->pc;
    const vqvars* vq = TheEngine();
    const RunControl& rc = TheGlobal->Rcp;
    // A run that no person watches never waits for one: it lists as under
    // NODIS whatever INTED says, and notes the first prompt it passes over.
    const bool watched = PromptsWaitForPerson();
    const bool noDisplay = rc.noDisplay || !watched;
    const bool interactiveEdit = rc.interactiveEdit && watched;
    if (!watched && kind >= 2 && kind <= 5)
        NoteUnwatchedPrompt(x, kind);
    if (vq != nullptr && vq->minShow >= 1) {
        kind = 0;
        if (!x->minShowShown) {
            x->minShowShown = 1;
            EngineErrorBox(TheEngine(), VqDataListsNotAllowedMinshow, "");
        }
    } else {
        if (int32_t* counters = rc.noListSummary ? nullptr : ListStatementCounters(x, stmt))
            counters[0] += 1;
        if (noDisplay) {
            if (kind == 2)
                kind = 1;
            else if (kind == 3)
                kind = 6;
        }
        if (interactiveEdit) {
            if (kind == 1)
                kind = 2;
            else if (kind == 6)
                kind = 3;
        } else if (rc.noReport && (kind == 1 || kind == 6)) {
            kind = 0;
        }
        if (noDisplay && (kind == 4 || kind == 5))
            kind = 0;
        if (kind == 6) {
            kind = 1;
            if (x->systemBinding[SysXIERR] != 0)
                BumpSystemVariable(SysXIERR);
            else
                ++x->replyCount;
        }
    }
    x->listingKind = static_cast<int16_t>(kind);
    if (kind == 7)
        StartDelimitedStatement(x, in, repeating);
}
} // namespace

// ---------------------------------------------------------------------------
// Jumps and loop windows.

namespace {
int32_t& JumpRegister(COMTXI* x) {
    return *reinterpret_cast<int32_t*>(&x->data[x->recordBase + 1]);
}

int32_t& ReturnSlot(COMTXI* x) {
    return *reinterpret_cast<int32_t*>(&x->data[x->recordBase + 3]);
}

bool TablesWindows(const COMTXI* x) {
    return x->stageKind == StageTables && !x->noLoop;
}

// Where a record of no jump target starts in a window whose words run from
// `from` to its end `end`: past the option changes (40) at its start when
// none of the window's option changes does anything, as in a simple window,
// which passes over them, or in a general one whose option changes all name
// the options already in force.
int32_t WindowEntry(const COMTXI* x, const int16_t* code, const uint8_t* marks, int32_t from,
                    int32_t end) {
    if (x->windowClass == 0)
        for (int32_t p = from; p < end; ++p)
            if (marks[p] == 40 && code[p] == 40 && code[p + 1] >= 1 &&
                code[p + 2] != x->lastOptionsId)
                return from;
    int32_t at = from;
    while (at < end && marks[at] == 40 && code[at] == 40)
        at += 2 + std::max<int32_t>(code[at + 1], 0);
    return std::min(at, end);
}

// The next record of the held window whose pending target lies in it, from
// record `counter` on; the pc of where it runs, or the word after the
// window when every record has had its turn.
// In a streamed pass the slots hold one chunk: past its last record the
// window goes on with the next chunk, until the pass ends.
int32_t WindowNextRecord(COMTXI* x) {
    for (;;) {
        for (; x->recordCounter <= x->batchCount; ++x->recordCounter) {
            x->recordBase = (x->recordCounter - 1) * x->recordStride;
            int32_t& reg = JumpRegister(x);
            if (reg == 0) {
                if (x->windowClass != 2)
                    return x->windowEntry;
                continue;
            }
            if (reg >= x->windowStart && reg <= x->windowEnd) {
                const int32_t target = reg;
                reg = 0;
                x->targetReached = true;
                if (x->windowClass != 2)
                    return target;
            }
        }
        if (x->passRecords <= 0 || x->chunkFirst + x->batchCount >= x->passRecords)
            break;
        // Windows taking the chunks in turn: each but the last leaves the
        // chunk to the next, and the last reads the next chunk for the
        // first.
        if (x->chunkInTurn && x->windowEnd != x->lastWindowEnd)
            break;
        if (EXEC_CALL(x, ReadPassChunk, 0) != StateGoOn)
            break;
        x->recordCounter = 1;
        if (x->chunkInTurn) {
            x->recordBase = 0;
            x->windowHeld = false;
            x->windowClass = 0;
            return 1; // the first window's 105
        }
    }
    x->recordBase = 0;
    x->windowHeld = false;
    x->windowClass = 0;
    return x->windowEnd + 1;
}

// The jump routine: the target goes into the record's jump register, then
// the program counter moves by the stage's rules.  The result is the new
// program counter.
int32_t JumpRoutine(COMTXI* x, int32_t target) {
    if (!TablesWindows(x) || !x->windowHeld) {
        if (TablesWindows(x))
            JumpRegister(x) = 0;
        return target;
    }
    if (target == 0)
        return x->windowClass != 2 ? x->windowStart : (++x->recordCounter, WindowNextRecord(x));
    if (target >= x->windowStart && target <= x->windowEnd) {
        JumpRegister(x) = 0;
        if (x->windowClass != 2)
            return target;
    } else {
        JumpRegister(x) = target;
    }
    ++x->recordCounter;
    return WindowNextRecord(x);
}

// GO OUT TO: the return position onto the call stack or into the record's
// return slot; false when there is no room (messages given).
bool PushReturn(COMTXI* x, int32_t position) {
    const bool stack = x->stageKind == StageData || (x->stageKind == StageTables && x->noLoop);
    if (stack) {
        if (x->callDepth < CallStackDepth) {
            x->callStack[x->callDepth++] = position;
            return true;
        }
    } else if (ReturnSlot(x) == 0) {
        ReturnSlot(x) = position;
        return true;
    }
    LogEngineMessage(TheGlobal, EmIllegalGoOutAlreadyGone);
    LogEngineMessage(TheGlobal, EmExecutionHalted);
    x->stageStatus = 3;
    ++x->faultCount;
    if (x->stageSeverity < 2)
        x->stageSeverity = 2;
    return false;
}

int32_t PopReturn(COMTXI* x) {
    const bool stack = x->stageKind == StageData || (x->stageKind == StageTables && x->noLoop);
    if (stack) {
        if (x->callDepth > 0)
            return x->callStack[--x->callDepth];
    } else {
        const int32_t position = ReturnSlot(x);
        if (position > 0) {
            ReturnSlot(x) = 0;
            return position;
        }
    }
    LogEngineMessage(TheGlobal, EmIllegalGoBackNotGone);
    LogEngineMessage(TheGlobal, EmExecutionHalted);
    x->stageStatus = 3;
    ++x->faultCount;
    if (x->stageSeverity < 2)
        x->stageSeverity = 2;
    return 0;
}

// The pending operator on top of the stack applied to the two top values
// when it is +, -, * or / and nothing about them needs the settings or a
// message: neither value missing, and for / neither 0.  True when done;
// false leaves everything to the full operator routine.
[[gnu::always_inline]] inline bool PlainBinaryOperation(COMTXI* x) {
    const int t = x->valueDepth;
    if (x->operatorDepth < 1 || t < 2)
        return false;
    const int op = x->operatorStack[x->operatorDepth];
    const double a = x->valueStack[t - 1];
    const double b = x->valueStack[t];
    if (op < 11 || op > 14 || a == MissingReal || b == MissingReal ||
        (op == 14 && (a == 0 || b == 0)))
        return false;
    const double r = op == 11 ? a + b : op == 12 ? a - b : op == 13 ? a * b : a / b;
    --x->operatorDepth;
    x->valueDepth = t - 1;
    x->valueStack[t - 1] = std::isfinite(r) ? r : MissingReal;
    return true;
}

// The codes of a digit block's lanes, each holding a digit (0 to 9) in
// its byte of `digits`: each word stored once, and the last lane's code and
// the last code found (-1 none) as the chain leaves them.
[[gnu::always_inline]] inline void StoreDigitBlock(const DigitBlock& b, __m128i digits,
                                                   int16_t* record, int& found, int& last) {
    auto lanes = [](const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    __m128i codes = _mm_setzero_si128();
    if (b.ranged) {
        const __m128i inside = _mm_cmpeq_epi8(
            _mm_max_epu8(_mm_min_epu8(digits, lanes(b.rangeHigh)), lanes(b.rangeLow)), digits);
        codes = _mm_and_si128(_mm_add_epi8(digits, lanes(b.rangeShift)), inside);
    } else {
        for (int d = 0; d < 10; ++d)
            codes = _mm_or_si128(
                codes, _mm_and_si128(_mm_cmpeq_epi8(digits, _mm_set1_epi8(static_cast<char>(d))),
                                     lanes(b.codeLanes[d])));
    }
    const __m128i zero = _mm_setzero_si128();
    alignas(16) uint8_t code[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(code), codes);
    auto words = [](const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); };
    const __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(codes, zero), words(b.multiplier));
    const __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(codes, zero), words(b.multiplier + 8));
    // The codes of a word keep to their own bits, so their sum is their union.
    for (int32_t g = 0; g < b.groups; ++g) {
        __m128i sum = _mm_add_epi32(_mm_madd_epi16(low, words(b.groupSelect[g])),
                                    _mm_madd_epi16(high, words(b.groupSelect[g] + 8)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        const uint16_t v =
            static_cast<uint16_t>((static_cast<uint16_t>(record[b.word[g]]) & b.keep[g]) |
                                  static_cast<uint16_t>(_mm_cvtsi128_si32(sum)));
        record[b.word[g]] = static_cast<int16_t>(v);
    }
    const uint32_t coded =
        ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(codes, zero))) & b.laneBits;
    found = code[b.lanes - 1];
    last = coded != 0 ? code[31 - __builtin_clz(coded)] : -1;
}

// The codes of a digit block's row, when each of its columns holds a
// digit: each word stored once, and the last run's code and digit and the
// last code found (-1 none) as the chain leaves them.  False, with nothing
// stored, when a column holds something else or the row's 16 bytes would
// reach past the raw block.
[[gnu::always_inline]] inline bool RunDigitBlock(COMTXI* x, const DigitBlock& b,
                                                 const unsigned char* bytes, int16_t* record,
                                                 int& found, int& last, int64_t& acc) {
    if (b.column + 16 > 2 * x->rawLength + 2)
        return false;
    const __m128i digits = _mm_sub_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + b.column)), _mm_set1_epi8('0'));
    const __m128i nine = _mm_set1_epi8(9);
    const uint32_t isDigit =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(digits, nine), nine)));
    if ((isDigit & b.laneBits) != b.laneBits)
        return false;
    StoreDigitBlock(b, digits, record, found, last);
    acc = bytes[b.column + b.lanes - 1] - '0';
    return true;
}

// What DEFINEs of codes run as one step leave, as the last DEFINE's own
// instructions leave it: the list holding the last code found, the code
// count, acc, the truth of the last test and the stacks as 21 leaves them.
// How a run of DEFINEs of codes over punch columns left off: the first
// not run (a column that finds two codes or more, or past the last), the
// current column, and the last one's code and the last code found.
struct PunchCodesRun {
    int32_t next;
    int32_t column;
    int found;  // 0 none
    int listed; // -1 none
};

// The DEFINEs of the step from `first` to `last`, each column's one code
// (or none) stored, up to one whose column finds several codes.  Out of
// the interpreter's loop, so that the few values it carries from DEFINE to
// DEFINE stay in registers.
[[gnu::noinline]] PunchCodesRun RunPunchCodes(const FusedPunchCodes* all, int32_t first,
                                              int32_t last, int32_t column,
                                              const uint16_t* rawPunch, int32_t rawLength,
                                              int16_t* record) {
    int found = 0, listed = -1;
    int32_t i = first;
    for (; i <= last; ++i) {
        const FusedPunchCodes& d = all[i];
        const int32_t at = d.column != 0 ? d.column : column;
        const unsigned punches = at >= 1 && at <= rawLength ? rawPunch[at] : 0u;
        const unsigned hits = punches & d.punched;
        int c = 0;
        if (d.singles) {
            // One punch of the masks finds its code at once; none finds
            // the 0 kept at 16.
            if ((hits & (hits - 1)) != 0)
                break;
            c = d.codeOfBit[__builtin_ctz(hits | 0x10000u)];
        } else {
            bool several = false;
            for (int k = 0; hits != 0 && k < d.count && !several; ++k) {
                if ((punches & d.masks[k]) != 0) {
                    several = c != 0;
                    c = several ? c : k + 1;
                }
            }
            if (several)
                break;
        }
        column = at;
        found = c;
        listed = c != 0 ? c : listed;
        int16_t& w = record[d.storeWord];
        w = static_cast<int16_t>((c << d.storeShift) | (static_cast<uint16_t>(w) & d.storeMask));
    }
    return {i, column, found, listed};
}

// The row of DEFINEs a punch digit block stands for, over the raw record's
// cells, when the punches each of its columns meets are one digit row or
// none: each word stored once and the row's run as RunPunchCodes leaves
// it.  False, with nothing stored, when a column meets two punches or
// more, which the DEFINEs one by one see to, or the block's 16 cells would
// reach past the record.
[[gnu::always_inline]] inline bool RunPunchDigitBlock(const DigitBlock& b, const uint16_t* rawPunch,
                                                      int32_t rawLength, int16_t* record,
                                                      PunchCodesRun& run) {
    if (b.column + 15 > rawLength)
        return false;
    auto cells = [](const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); };
    const __m128i low = _mm_and_si128(cells(rawPunch + b.column), cells(b.tested));
    const __m128i high = _mm_and_si128(cells(rawPunch + b.column + 8), cells(b.tested + 8));
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const uint32_t single = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(low, _mm_sub_epi16(low, one)), zero),
                        _mm_cmpeq_epi16(_mm_and_si128(high, _mm_sub_epi16(high, one)), zero))));
    if ((single & b.laneBits) != b.laneBits)
        return false;
    // A digit row's punch as its digit, 13 less the place of its bit, which
    // the exponent of the cell taken as a float gives; a column with none
    // gives 140, which finds no code.
    auto digits = [zero](__m128i v) {
        auto exponents = [](__m128i cells32) {
            return _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(cells32)), 23);
        };
        return _mm_sub_epi16(_mm_set1_epi16(127 + 13),
                             _mm_packs_epi32(exponents(_mm_unpacklo_epi16(v, zero)),
                                             exponents(_mm_unpackhi_epi16(v, zero))));
    };
    int found = 0, listed = -1;
    StoreDigitBlock(b, _mm_packus_epi16(digits(low), digits(high)), record, found, listed);
    run.column = b.column + b.lanes - 1;
    run.found = found;
    if (listed >= 0)
        run.listed = listed;
    return true;
}

// The DEFINEs of the step from `first` to `last` as RunPunchCodes runs
// them, each row of them that has a digit block as one.
[[gnu::always_inline]] inline PunchCodesRun RunPunchRows(const COMTXI* x, int32_t first,
                                                        int32_t last, int16_t* record) {
    const FusedPunchCodes* const all = x->punchCodes;
    PunchCodesRun run{first, x->currentColumn, 0, -1};
    while (run.next <= last && all[run.next].digitBlock != 0) {
        const DigitBlock& b = x->punchDigitBlocks[all[run.next].digitBlock - 1];
        if (run.next + b.lanes - 1 > last ||
            !RunPunchDigitBlock(b, x->rawPunch, x->rawLength, record, run))
            break;
        run.next += b.lanes;
    }
    if (run.next > last)
        return run;
    const PunchCodesRun rest =
        RunPunchCodes(all, run.next, last, run.column, x->rawPunch, x->rawLength, record);
    if (rest.next == run.next)
        return run;
    return {rest.next, rest.column, rest.found, rest.listed >= 0 ? rest.listed : run.listed};
}

// The truth stack as a run of code tests leaves it, the truth flag set:
// the last code's condition at its bottom, and when that code joins several
// tests the last test's truth above it, where it was pushed before its
// operator took it in.
[[gnu::always_inline]] inline void LeaveCodeTruths(COMTXI* x, const FusedCodeTests& r,
                                                   bool holds) {
    if (r.joins && x->codeTests[r.first + r.lastCode].joined > 0) {
        x->truthStack[1] = holds ? 1 : 0;
        x->truthStack[2] = x->truth;
    } else {
        x->truthStack[1] = x->truth;
    }
}

void LeaveCodeList(COMTXI* x, int found, int listed, int count, bool truth) {
    x->listSelector = 1;
    x->rowsCount = 0;
    x->savedCode = 0;
    x->singleSource = 0;
    x->rowsBuilding = found != 0 ? 1 : 0;
    if (listed >= 0)
        x->rows[0] = static_cast<int16_t>(listed);
    x->codeNumber = 1 + count;
    x->truth = truth ? 1 : 0;
    x->truthStack[1] = x->truth;
    ResetStacks(x);
}
void LeaveCodeChain(COMTXI* x, int found, int listed, int count, int64_t acc, bool truth) {
    x->acc = acc;
    LeaveCodeList(x, found, listed, count, truth);
}

// One DEFINE of a chain of codes over numbers, for the number `acc`: the
// code it finds (0 none) and the last code listed, and the code put into
// its field.  Codes stored one after another into the fields of one word
// are put together in `value` and the word is stored once, when the chain
// reaches another word (the caller stores the last one).
[[gnu::always_inline]] inline void PutChainCode(const FusedVariableCodes& d, int64_t acc,
                                                int16_t* record, int& found, int& listed,
                                                int32_t& word, uint16_t& value) {
    if (d.lookup) {
        const uint64_t offset = static_cast<uint64_t>(acc) - static_cast<uint64_t>(d.low);
        found = offset < FusedCodeSpan ? d.codeOf[offset] : 0;
    } else {
        found = 0;
        for (int k = 0; k < d.count && found == 0; ++k)
            found = d.lows[k] <= acc && acc <= d.highs[k] ? k + 1 : 0;
    }
    if (found != 0)
        listed = found;
    if (d.storeWord != word) {
        if (word >= 0)
            record[word] = static_cast<int16_t>(value);
        word = d.storeWord;
        value = static_cast<uint16_t>(record[word]);
    }
    value = static_cast<uint16_t>((found << d.storeShift) | (value & d.storeMask));
}

// DEFINEs of multi-coded variables one straight after another, run as one
// (see FusedCodeTests::listRuns) with the stacks as 21 leaves them: per
// DEFINE the bits of the codes its tests find (a digit of a one-column
// field finds its codes at once; when the chain's columns lie within 16 and
// all hold digits, they are read together), its field cleared and those
// bits set, and its codes listed in order.  Only the last DEFINE's
// registers and stacks are left, as its instructions leave them; each place
// of the rows list holds the code of the last DEFINE whose list reached
// it.  The position after the last 14.
int32_t RunListDefines(COMTXI* x, const FusedCodeTests* runs) {
    const int32_t chained = runs[0].listRuns;
    int16_t* const record = x->data + x->recordBase;
    const unsigned char* const bytes = x->rawForm == RawBytes ? x->rawBytes : nullptr;
    const wchar_t* const chars = x->rawForm == RawChars ? x->rawChars : nullptr;
    auto digitAt = [bytes, chars](int32_t column) {
        return bytes != nullptr ? bytes[column] - 48u : static_cast<unsigned>(chars[column]) - 48u;
    };
    // The chain's digits read at once, when its columns all hold digits.
    alignas(16) uint8_t digit[16];
    bool block = false;
    const int32_t blockColumn = runs[0].listBlockColumn;
    if (bytes != nullptr && blockColumn > 0 && blockColumn + 16 <= 2 * x->rawLength + 2) {
        const __m128i digits = _mm_sub_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + blockColumn)),
            _mm_set1_epi8('0'));
        const __m128i nine = _mm_set1_epi8(9);
        const uint32_t isDigit = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(digits, nine), nine)));
        block = (isDigit & runs[0].listBlockLanes) == runs[0].listBlockLanes;
        _mm_store_si128(reinterpret_cast<__m128i*>(digit), digits);
    }
    // Lists of at most eight codes are written over one another in a
    // register and stored once; with codes up to 16, as long as no list
    // holds more than eight of them.
    const bool short8 = runs[0].listShort;
    bool inRegister = short8 || runs[0].listShort16;
    __m128i list = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x->rows));
    // Longer lists are listed in turn once TurnLists DEFINEs have found
    // their codes (and at the end).
    uint64_t found[TurnLists];
    int pending = 0;
    int64_t acc = 0;
    int listed = 0;
    uint64_t lastCodes = 0; // the codes the last DEFINE found
    for (int32_t k = 0; k < chained; ++k) {
        const FusedCodeTests& r = runs[k];
        const FusedCodeTest* const t = x->codeTests + r.first;
        uint64_t bits = 0, codes = 0;
        if (block) {
            for (int f = 0; f < r.listFields; ++f) {
                const unsigned d = digit[r.listLane[f]];
                bits |= r.listDigitBits[f][d];
                codes |= r.listDigitCodes[f][d];
            }
        } else {
            bool digits = r.listFields > 0 && (bytes != nullptr || chars != nullptr);
            for (int f = 0; f < r.listFields && digits; ++f) {
                const unsigned d = digitAt(r.listColumn[f]);
                digits = d <= 9;
                bits |= r.listDigitBits[f][d <= 9 ? d : 0];
                codes |= r.listDigitCodes[f][d <= 9 ? d : 0];
            }
            if (digits) {
                acc = digitAt(t[r.tests - 1].column);
            } else {
                // The same field again has the same value: nothing between
                // its reads changes the record or the settings.  A code
                // joining several tests is listed as their truths joined
                // from left to right hold.
                bits = 0;
                codes = 0;
                int32_t column = 0, width = -1;
                for (int32_t i = 0, e = 0; i < r.count; ++i) {
                    bool holds = false;
                    for (const int32_t end = e + 1 + t[e].joined, from = e; e < end; ++e) {
                        if (t[e].column != column || t[e].width != width) {
                            column = t[e].column;
                            width = t[e].width;
                            acc = FieldWholeNumber(x, column, width);
                        }
                        const bool truth = TestHolds(t[e], acc);
                        holds = e == from ? truth : JoinTruths(t[e].op, holds, truth);
                    }
                    if (holds) {
                        bits |= uint64_t{1} << (64 - r.listStart - (i + 1));
                        codes |= uint64_t{1} << i;
                    }
                }
            }
        }
        int16_t* const w = record + r.listWord;
        if (r.listWords == 1) {
            w[0] = static_cast<int16_t>((static_cast<uint16_t>(w[0]) & ~(r.listClear >> 48)) |
                                        (bits >> 48));
        } else {
            uint64_t field = 0;
            for (int i = 0; i < 4; ++i)
                field = (field << 16) | (i < r.listWords ? static_cast<uint16_t>(w[i]) : 0u);
            field = (field & ~r.listClear) | bits;
            for (int i = 0; i < r.listWords; ++i)
                w[i] = static_cast<int16_t>(field >> (48 - 16 * i));
        }
        lastCodes = codes;
        // The codes in the order the tests list them: from the field's
        // first bit on.
        if (short8) {
            list = ListShortCodes(list, static_cast<unsigned>(codes));
            listed = TheByteCodeLists.count[codes];
            continue;
        }
        if (inRegister) {
            const int n = ShortCodeCount(static_cast<unsigned>(codes));
            if (n <= 8) {
                list = ListShortCodes16(list, static_cast<unsigned>(codes));
                listed = n;
                continue;
            }
            // The rest of the chain in turn.  This list covers every place
            // the register holds, so the lists before it need no store.
            inRegister = false;
        }
        found[pending++] = codes;
        if (pending == TurnLists) {
            listed = ListCodesInTurn(x->rows, pending, [&found](int i) { return found[i]; });
            pending = 0;
        }
    }
    if (inRegister)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x->rows), list);
    else if (pending > 0)
        listed = ListCodesInTurn(x->rows, pending, [&found](int i) { return found[i]; });
    const FusedCodeTests& r = runs[chained - 1];
    const FusedCodeTest& lastTest = x->codeTests[r.first + r.tests - 1];
    if (block)
        acc = digit[lastTest.column - blockColumn];
    x->acc = acc;
    x->listSelector = 1;
    x->rowsCount = 0;
    x->savedCode = 0;
    x->singleSource = 0;
    x->rowsBuilding = listed;
    x->codeNumber = 1 + r.count;
    x->truth = TestHolds(lastTest, acc) ? 1 : 0;
    LeaveCodeTruths(x, r, (lastCodes >> (r.count - 1) & 1) != 0);
    ResetStacks(x);
    x->pc = r.lastTest;
    return r.end + OpcodeTable[14].words;
}

void BlankRawRecord(COMTXI* x) {
    x->rawBlankPending = false;
    BlankRawPositions(x, 1, x->rawLength);
}

// The blanking a record start left to the plain READ, once that READ has
// placed its card whole, blanks included, at `start` for `length`
// positions: the positions before the card and those after it.
void BlankAroundCard(COMTXI* x, int32_t start, int32_t length) {
    x->rawBlankPending = false;
    BlankRawPositions(x, 1, start - 1);
    BlankRawPositions(x, start + length, x->rawLength - (start + length) + 1);
}

// Record start (state 96) of a DATA stage.  When the record's code starts
// with a plain READ or the READ of a record of cards and nothing runs
// between, the blanking is left to that READ, which usually places the
// whole record itself.
void StartRecord(COMTXI* x) {
    x->escapeTarget = 0;
    x->currentCard = 0;
    x->currentColumn = 0;
    if (x->systemBinding[SysXCNTSD] != 0)
        BumpSystemVariable(SysXCNTSD);
    if (x->codeWords >= 1 && (x->codeMarks[1] == MarkPlainRead || x->codeMarks[1] == 63) &&
        x->writeMarks <= 0)
        x->rawBlankPending = true;
    else
        BlankRawRecord(x);
    ClearAtRecordStart(x);
    if (x->systemBinding[SysXIERR] != 0)
        Int32ToWords(0, RecordWord(x, x->preservePositions[x->systemBinding[SysXIERR] - 1]));
    else
        x->replyCount = 0;
    // The counts of card types are kept only by stages with card numbers;
    // elsewhere they stay as the stage start cleared them.  Only the types
    // the reader has counted can be other than 0.
    if (x->cardColumnCount > 0) {
        for (int t = 0; t < x->cardsCountedTo; ++t)
            x->cardsRead[t] = 0;
        x->cardsCountedTo = 0;
    }
}

// Opcode 110 in a TABLES stage with loop windows: finished records are
// marked; any pending target runs the batch again.
int EndOfBatchCode(COMTXI* x) {
    bool pending = false;
    for (int32_t k = 1; k <= x->batchCount; ++k) {
        int32_t* reg = reinterpret_cast<int32_t*>(&x->data[(k - 1) * x->recordStride + 1]);
        if (*reg <= 0)
            *reg = JumpFinished;
        else
            pending = true;
    }
    x->recordBase = 0;
    if (!pending)
        return StateNextBatch;
    // A rerun in which no record reached its pending target would repeat
    // for ever: that code is faulty.
    if (x->rerun && !x->targetReached)
        return StateFaultyCode;
    return StateSameBatch;
}
} // namespace

// ---------------------------------------------------------------------------
// The dispatch loop.

namespace {
// Whether 199's installed field operation is the built-in one, which puts
// the number of a field of plain digits into acc (kind 8) or real (kind 3)
// and does nothing else.
bool BuiltInCsvFields() {
    static const auto builtIn = [] {
        ExecOperations operations{};
        InstallCsvFields(operations);
        return operations.AssignCsvField;
    }();
    return TheExecOperations().AssignCsvField == builtIn;
}
} // namespace

// A condition run as one step, from the stacks' reset state: each load
// and test as its instruction does it, each truth pushed and the pending
// operators applied as PushTruth and ApplyTruthOperators do, on the same
// stacks, and the program counter kept where the instructions keep it (the
// last test or closing).  The load-time check proved that no step meets a
// stack fault and that one truth is left for the branch, which is the
// result.  The stacks are left for the branch to reset.
bool RunFusedCondition(COMTXI* x, const FusedBranch& b) {
    const FusedBranchStep* step = x->branchSteps + b.first;
    const FusedBranchStep* const end = step + b.count;
    const int16_t* const record = x->data + x->recordBase;
    int16_t* const truths = x->truthStack;
    int16_t* const pending = x->operatorStack;
    int depth = 0, operators = 1;
    int64_t acc = x->acc, acc2 = x->acc2;
    for (; step != end; ++step) {
        bool truth = false;
        switch (step->kind) {
        case BranchLoadCode:
            acc = static_cast<uint16_t>(static_cast<uint16_t>(record[step->word]) << step->a) >>
                  step->b;
            continue;
        case BranchLoadInteger: {
            const int32_t v = Int32At(record + step->word);
            acc = v == MissingInteger32 ? MissingInteger : v;
            continue;
        }
        case BranchLoadLong:
            acc = Int64At(record + step->word);
            continue;
        case BranchLoadField:
            acc = FieldWholeNumber(x, step->word, step->width);
            continue;
        case BranchLoadPunch:
            acc = x->rawPunch[step->word] >> 4;
            continue;
        case BranchLoadNumber:
            acc = step->low;
            continue;
        case BranchKeep:
            acc2 = acc;
            continue;
        case BranchEqual:
            truth = acc == step->low;
            break;
        case BranchAbove:
            truth = acc > step->low;
            break;
        case BranchBelow:
            truth = acc < step->low;
            break;
        case BranchRange:
            truth = step->low <= acc && acc <= step->high;
            break;
        case BranchMask:
            truth = (record[step->word] & step->a) != 0;
            break;
        case BranchBits:
            for (int k = 1; k <= step->b && !truth; ++k)
                truth = FieldBit(record + step->word, step->a, k);
            break;
        case BranchPunch:
            x->currentColumn = step->word;
            truth = (x->rawPunch[step->word] & static_cast<uint16_t>(step->a)) != 0;
            break;
        case BranchSameColumn:
            truth = x->currentColumn >= 1 && x->currentColumn <= x->rawLength &&
                    (x->rawPunch[x->currentColumn] & static_cast<uint16_t>(step->a)) != 0;
            break;
        case BranchKeptEqual:
            truth = acc2 == acc;
            break;
        case BranchKeptAbove:
            truth = acc2 > acc;
            break;
        case BranchKeptBelow:
            truth = acc2 < acc;
            break;
        case BranchConstant:
            truth = step->a != 0;
            break;
        case BranchOperator:
            pending[++operators] = step->a;
            continue;
        case BranchClose:
            x->pc = step->at;
            goto apply;
        case BranchNot:
            truths[1] = truths[1] ? 0 : 1;
            continue;
        }
        x->pc = step->at;
        x->truth = truth ? 1 : 0;
        truths[++depth] = x->truth;
    apply:
        for (;;) {
            const int op = pending[operators--];
            if (op == 0)
                break;
            if (op == 5) {
                truths[depth] = truths[depth] != 0 ? 0 : 1;
                continue;
            }
            const bool l = truths[depth - 1] != 0, r = truths[depth] != 0;
            const bool v = op == 1 ? (l || r) : op == 2 ? (l && r) : op == 3 ? (l != r) : (l == r);
            truths[--depth] = v ? 1 : 0;
            break;
        }
    }
    x->acc = acc;
    x->acc2 = acc2;
    x->truthDepth = depth;
    x->operatorDepth = operators;
    return truths[1] != 0;
}

bool JumpsStayInWindow(const COMTXI* x, int32_t from, int32_t to) {
    return !TablesWindows(x) || !x->windowHeld ||
           (x->windowClass != 2 && from >= x->windowStart && to <= x->windowEnd);
}

void JumpInWindow(COMTXI* x) {
    if (TablesWindows(x))
        JumpRegister(x) = 0;
}

void RunStageFrom(COMTXI* x, int state) {
    vqvars* vq = TheEngine();
    const int16_t* const code = x->code;
    const uint8_t* const marks = x->codeMarks;
    int32_t pc = x->pc;
    int16_t* (*const tablesSpan)(COMTXI*, int32_t, int32_t) = TheExecOperations().TablesSpan;
    // Records are read and written millions of times a run: the window
    // system's queue is looked at once every few of them (and then still
    // no more than once a timer tick), while the abort flag, which a user's
    // Cancel sets, is read before every record.
    constexpr int RecordStepsBetweenPumps = 32;
    int pumpCountdown = 0;
    // The installed operations: a READ runs straight from the stream's block
    // only while the built-in reader is the one installed.
    const ExecOperations& operations = TheExecOperations();
    // Whether 199's operation is the built-in one, whose plain digits the
    // fused steps read themselves.
    const bool builtInCsvFields = BuiltInCsvFields();

    static void* handlers[256];
    static bool built = false;
    if (!built) {
        for (void*& h : handlers) {
            h = &&fault;
        }
        // clang-format off
#define TAVIR_HANDLER(n) handlers[n] = &&op_##n;
        TAVIR_HANDLER(0) TAVIR_HANDLER(1) TAVIR_HANDLER(2) TAVIR_HANDLER(4) TAVIR_HANDLER(5)
        TAVIR_HANDLER(6) TAVIR_HANDLER(7) TAVIR_HANDLER(8) TAVIR_HANDLER(9) TAVIR_HANDLER(10)
        TAVIR_HANDLER(11) TAVIR_HANDLER(12) TAVIR_HANDLER(13) TAVIR_HANDLER(14) TAVIR_HANDLER(15)
        TAVIR_HANDLER(16) TAVIR_HANDLER(17) TAVIR_HANDLER(18) TAVIR_HANDLER(19) TAVIR_HANDLER(20)
        TAVIR_HANDLER(21) TAVIR_HANDLER(22) TAVIR_HANDLER(23) TAVIR_HANDLER(24) TAVIR_HANDLER(25)
        TAVIR_HANDLER(26) TAVIR_HANDLER(27) TAVIR_HANDLER(28) TAVIR_HANDLER(29) TAVIR_HANDLER(30)
        TAVIR_HANDLER(31) TAVIR_HANDLER(32) TAVIR_HANDLER(33) TAVIR_HANDLER(34) TAVIR_HANDLER(35)
        TAVIR_HANDLER(36) TAVIR_HANDLER(37) TAVIR_HANDLER(38) TAVIR_HANDLER(39) TAVIR_HANDLER(40)
        TAVIR_HANDLER(41) TAVIR_HANDLER(42) TAVIR_HANDLER(43) TAVIR_HANDLER(44) TAVIR_HANDLER(45)
        TAVIR_HANDLER(46) TAVIR_HANDLER(47) TAVIR_HANDLER(48) TAVIR_HANDLER(49) TAVIR_HANDLER(50)
        TAVIR_HANDLER(51) TAVIR_HANDLER(52) TAVIR_HANDLER(53) TAVIR_HANDLER(54) TAVIR_HANDLER(55)
        TAVIR_HANDLER(56) TAVIR_HANDLER(57) TAVIR_HANDLER(58) TAVIR_HANDLER(59) TAVIR_HANDLER(60)
        TAVIR_HANDLER(61) TAVIR_HANDLER(62) TAVIR_HANDLER(63) TAVIR_HANDLER(64) TAVIR_HANDLER(65)
        TAVIR_HANDLER(66) TAVIR_HANDLER(67) TAVIR_HANDLER(68) TAVIR_HANDLER(69) TAVIR_HANDLER(70)
        TAVIR_HANDLER(71) TAVIR_HANDLER(72) TAVIR_HANDLER(73) TAVIR_HANDLER(74) TAVIR_HANDLER(75)
        TAVIR_HANDLER(76) TAVIR_HANDLER(77) TAVIR_HANDLER(78) TAVIR_HANDLER(79) TAVIR_HANDLER(80)
        TAVIR_HANDLER(81) TAVIR_HANDLER(82) TAVIR_HANDLER(83) TAVIR_HANDLER(84) TAVIR_HANDLER(85)
        TAVIR_HANDLER(86) TAVIR_HANDLER(87) TAVIR_HANDLER(88) TAVIR_HANDLER(89) TAVIR_HANDLER(90)
        TAVIR_HANDLER(91) TAVIR_HANDLER(92) TAVIR_HANDLER(93) TAVIR_HANDLER(94) TAVIR_HANDLER(95)
        TAVIR_HANDLER(96) TAVIR_HANDLER(97) TAVIR_HANDLER(98) TAVIR_HANDLER(99) TAVIR_HANDLER(100)
        TAVIR_HANDLER(101) TAVIR_HANDLER(103) TAVIR_HANDLER(104) TAVIR_HANDLER(105)
        TAVIR_HANDLER(106) TAVIR_HANDLER(107) TAVIR_HANDLER(108) TAVIR_HANDLER(109)
        TAVIR_HANDLER(110) TAVIR_HANDLER(111) TAVIR_HANDLER(112) TAVIR_HANDLER(114)
        TAVIR_HANDLER(115) TAVIR_HANDLER(116) TAVIR_HANDLER(117) TAVIR_HANDLER(118)
        TAVIR_HANDLER(119) TAVIR_HANDLER(120) TAVIR_HANDLER(121) TAVIR_HANDLER(122)
        TAVIR_HANDLER(123) TAVIR_HANDLER(124) TAVIR_HANDLER(125) TAVIR_HANDLER(126)
        TAVIR_HANDLER(127) TAVIR_HANDLER(128) TAVIR_HANDLER(129) TAVIR_HANDLER(130)
        TAVIR_HANDLER(131) TAVIR_HANDLER(132) TAVIR_HANDLER(133) TAVIR_HANDLER(134)
        TAVIR_HANDLER(135) TAVIR_HANDLER(136) TAVIR_HANDLER(137) TAVIR_HANDLER(138)
        TAVIR_HANDLER(139) TAVIR_HANDLER(140) TAVIR_HANDLER(141) TAVIR_HANDLER(142)
        TAVIR_HANDLER(143) TAVIR_HANDLER(144) TAVIR_HANDLER(145) TAVIR_HANDLER(146)
        TAVIR_HANDLER(147) TAVIR_HANDLER(148) TAVIR_HANDLER(150) TAVIR_HANDLER(151)
        TAVIR_HANDLER(152) TAVIR_HANDLER(153) TAVIR_HANDLER(154) TAVIR_HANDLER(155)
        TAVIR_HANDLER(156) TAVIR_HANDLER(157) TAVIR_HANDLER(158) TAVIR_HANDLER(159)
        TAVIR_HANDLER(160) TAVIR_HANDLER(161) TAVIR_HANDLER(162) TAVIR_HANDLER(163)
        TAVIR_HANDLER(164) TAVIR_HANDLER(165) TAVIR_HANDLER(166) TAVIR_HANDLER(167)
        TAVIR_HANDLER(168) TAVIR_HANDLER(169) TAVIR_HANDLER(170) TAVIR_HANDLER(171)
        TAVIR_HANDLER(172) TAVIR_HANDLER(173) TAVIR_HANDLER(174) TAVIR_HANDLER(175)
        TAVIR_HANDLER(176) TAVIR_HANDLER(177) TAVIR_HANDLER(178) TAVIR_HANDLER(179)
        TAVIR_HANDLER(180) TAVIR_HANDLER(181) TAVIR_HANDLER(182) TAVIR_HANDLER(183)
        TAVIR_HANDLER(184) TAVIR_HANDLER(185) TAVIR_HANDLER(186) TAVIR_HANDLER(187)
        TAVIR_HANDLER(188) TAVIR_HANDLER(189) TAVIR_HANDLER(190) TAVIR_HANDLER(191)
        TAVIR_HANDLER(192) TAVIR_HANDLER(193) TAVIR_HANDLER(194) TAVIR_HANDLER(195)
        TAVIR_HANDLER(196) TAVIR_HANDLER(197) TAVIR_HANDLER(198) TAVIR_HANDLER(199)
#undef TAVIR_HANDLER
        handlers[MarkNegative] = &&negative;
        // clang-format on
        handlers[MarkTextForm] = &&textform;
        handlers[MarkFusedIncrement] = &&fused_increment;
        handlers[MarkFusedChain] = &&fused_chain;
        handlers[MarkFusedCodeTests] = &&fused_code_tests;
        handlers[MarkFusedArithmetic] = &&fused_arithmetic;
        handlers[MarkFusedCodeChain] = &&fused_code_chain;
        handlers[MarkPlainRead] = &&plain_read;
        handlers[MarkPlainWrite] = &&plain_write;
        handlers[MarkFusedCsvIntegers] = &&fused_csv_integers;
        handlers[MarkFusedVariableCodes] = &&fused_variable_codes;
        handlers[MarkFusedPunchCodes] = &&fused_punch_codes;
        handlers[MarkFusedBranch] = &&fused_branch;
        handlers[MarkFusedConditionCodes] = &&fused_condition_codes;
        handlers[MarkFusedStatistics] = &&fused_statistics;
        handlers[MarkFusedValues] = &&fused_values;
        built = true;
    }

    // Operand readers; `in` is the current instruction, in[0] its opcode.
    const int16_t* in = nullptr;
    int s = 0; // state returned by an operation
#define DISPATCH() goto* handlers[marks[pc]]
#define NEXT(len)                                                                                  \
    do {                                                                                           \
        pc += (len);                                                                               \
        DISPATCH();                                                                                \
    } while (0)
// The next step of a DATA stage's usual record (a plain READ, the option
// reset, DEFINEs of codes, an arithmetic DEFINE, the plain WRITE) reached by
// a direct jump from each place that may go to it, anything else through
// the table.  The steps follow one another in the same order record after
// record, and direct branches, each with its own history, foresee them
// better than the table's jumps do: the stage runs about a tenth quicker.
#define DISPATCH_DATA()                                                                            \
    do {                                                                                           \
        const uint8_t next = marks[pc];                                                            \
        if (next == MarkFusedCodeChain)                                                            \
            goto fused_code_chain;                                                                 \
        if (next == MarkFusedPunchCodes)                                                           \
            goto fused_punch_codes;                                                                \
        if (next == MarkFusedArithmetic)                                                           \
            goto fused_arithmetic;                                                                 \
        if (next == MarkPlainWrite)                                                                \
            goto plain_write;                                                                      \
        if (next == MarkPlainRead)                                                                 \
            goto plain_read;                                                                       \
        if (next == 40)                                                                            \
            goto op_40;                                                                            \
        DISPATCH();                                                                                \
    } while (0)
#define AT() (in = code + pc)
#define I32(k) Int32At(in + (k))
#define VAR(k) (x->data + x->dataIndex[I32(k)] + x->recordBase)
#define SYNC() (x->pc = pc)
// An operation's state: 0 goes on after the instruction, any other state is
// dispatched.
#define CALL_STATE(expr, len)                                                                      \
    do {                                                                                           \
        SYNC();                                                                                    \
        s = (expr);                                                                                \
        if (s != StateGoOn) {                                                                      \
            state = s;                                                                             \
            goto dispatch_state;                                                                   \
        }                                                                                          \
        if (vq != nullptr && vq->abortFlag != AbortNone)                                           \
            goto leave;                                                                            \
        NEXT(len);                                                                                 \
    } while (0)
#define PUSH_TRUTH(value, len) CALL_STATE(PushTruth(x, (value)), len)
#define JUMP(target)                                                                               \
    do {                                                                                           \
        const int32_t t_ = (target);                                                               \
        if (t_ < 0 || t_ > x->codeWords)                                                           \
            goto fault;                                                                            \
        SYNC();                                                                                    \
        pc = JumpRoutine(x, t_);                                                                   \
        if (pc < 1 || pc > x->codeWords + 1)                                                       \
            goto fault;                                                                            \
        DISPATCH();                                                                                \
    } while (0)

dispatch_state:
    switch (state) {
    case StateGoOn:
        DISPATCH();
    case StateNextBatch:
        if (vq != nullptr && vq->abortFlag != AbortNone)
            goto leave;
        SYNC();
        s = EXEC_CALL(x, ReadIdfRecord);
        if (s != StateGoOn) {
            state = s;
            goto dispatch_state;
        }
        if (x->batchCount < 1)
            goto leave;
        x->recordBase = 0;
        x->rerun = false;
        x->callDepth = 0;
        if (x->noLoop) {
            pc = 1;
            DISPATCH();
        }
        ++x->passNumber;
        ShowTablesPass(x);
        x->targetReached = false;
        pc = 1;
        DISPATCH();
    case StateNextRecord:
    next_record:
        if (vq != nullptr && vq->abortFlag != AbortNone)
            goto leave;
        SYNC();
        StartRecord(x);
        if (x->writeMarks > 0) {
            s = EXEC_CALL(x, CopyWritebackToIdf, 2);
            if (s != StateGoOn) {
                state = s;
                goto dispatch_state;
            }
        }
        pc = 1;
        DISPATCH_DATA();
    case StateStop:
        goto leave;
    case StateSameBatch: {
        ShowTablesPass(x);
        x->rerun = true;
        x->targetReached = false;
        x->recordBase = 0;
        pc = 1;
        DISPATCH();
    }
    default:
        goto fault;
    }

negative : {
    SYNC();
    char tag[32];
    std::snprintf(tag, sizeof tag, "INDO=%d", code[pc] >> 4);
    ProgramError(tag);
    RunErrorBox(Owner(), 0, "Code not valid if UNITEXT RCP is used", "Faulty compiled code");
    goto fault;
}
textform:
    SYNC();
    RunErrorBox(Owner(), 0, "Code not valid if UNITEXT RCP is used", "Faulty compiled code");
    goto fault;
fault:
    SYNC();
    FaultyCodeReport(x);
    goto leave;

    // A whole table increment of the usual shape: the effects of 30, the
    // weight, 45, the column code, 36 or 37 and the row code, then the
    // increment itself.
fused_increment : {
    FusedIncrement& f = x->fused[x->fusedIndex[pc]];
    SYNC();
    switch (RunFusedIncrement(x, f, tablesSpan, vq)) {
    case FusedStep::Done:
        pc = f.end;
        DISPATCH();
    case FusedStep::Beyond:
        pc = x->chains[f.superRun - 1].walkEnd;
        DISPATCH();
    case FusedStep::OneByOne:
        pc = f.increment;
        goto op_19;
    case FusedStep::Stop:
        pc = f.increment;
        SYNC();
        goto leave;
    }
    goto fault;
}

    // A statistics table's increment as one step: the effects of 30, the
    // weight, the value, its row found in the table's list (143), 42, 45,
    // the column code and the increment itself.
fused_statistics : {
    FusedStatistics& st = x->statistics[x->statisticsIndex[pc]];
    SYNC();
    int32_t at = pc;
    switch (RunFusedStatistics(x, st, tablesSpan, vq, &at)) {
    case FusedStep::Done:
        pc = st.end;
        DISPATCH();
    case FusedStep::OneByOne:
        pc = at;
        goto* handlers[static_cast<uint8_t>(code[pc])];
    case FusedStep::Stop:
        pc = at;
        SYNC();
        goto leave;
    case FusedStep::Beyond:
        break;
    }
    goto fault;
}

    // Tables of values' increments one after another as one step: the
    // effects of each one's 30, weight, value (161), 45, column code and 101.
fused_values : {
    SYNC();
    int32_t at = pc;
    switch (RunFusedValues(x, x->valuesIndex[pc], tablesSpan, &at)) {
    case FusedStep::Done:
        pc = at;
        DISPATCH();
    case FusedStep::OneByOne:
        pc = at;
        goto* handlers[static_cast<uint8_t>(code[pc])];
    case FusedStep::Stop:
    case FusedStep::Beyond:
        break;
    }
    goto fault;
}

    // Table increments of the usual shape one after another, as one step.
fused_chain : {
    FusedChain& r = x->chains[x->fused[x->fusedIndex[pc]].chain - 1];
    SYNC();
    const int32_t start = pc;
    int32_t at = 0;
    switch (RunFusedChain(x, r, tablesSpan, vq, &at)) {
    case FusedStep::Done:
        pc = r.end;
        // A window whose records enter at this run and go on to its end: the
        // next record of the chunk whose jump register is clear runs the run
        // again straight, as the end of the window (106) and its entry
        // would have it run; any other goes through the window's next record.
        if (code[pc] == 106 && marks[pc] == 106 && x->windowHeld && x->windowClass != 2 &&
            x->windowEntry == start && FastWays()) {
            JumpRegister(x) = 0;
            ++x->recordCounter;
            if (x->recordCounter <= x->batchCount) {
                x->recordBase = (x->recordCounter - 1) * x->recordStride;
                if (JumpRegister(x) == 0) {
                    pc = start;
                    goto fused_chain;
                }
            }
            pc = WindowNextRecord(x);
        }
        DISPATCH();
    case FusedStep::Beyond:
        pc = x->chains[r.superRun - 1].walkEnd;
        DISPATCH();
    case FusedStep::OneByOne:
        pc = at;
        goto op_19;
    case FusedStep::Stop:
        pc = at;
        SYNC();
        goto leave;
    }
    goto fault;
}

    // A condition and its branch as one step; with the stacks not in their
    // reset state, or an abort pending, the instructions run one by one.
fused_branch : {
    if (x->truthDepth != 0 || x->operatorDepth != 1 || x->operatorStack[1] != 0 ||
        (vq != nullptr && vq->abortFlag != AbortNone))
        goto* handlers[static_cast<uint8_t>(code[pc])];
    const FusedBranch& b = x->branches[x->branchIndex[pc]];
    if (b.superRun != 0) {
        // The first step before a run across conditional tables: a record
        // that may walk it goes on where the walk ends.
        SYNC();
        if (RunSuperPiece(x, b.superRun, -1, tablesSpan, vq) == FusedStep::Beyond) {
            pc = x->chains[b.superRun - 1].walkEnd;
            DISPATCH();
        }
    }
    if (b.walk != 0) {
        // Conditions and the tables under them walked as one step.
        const BranchWalk& w = x->walks[b.walk - 1];
        if ((!w.optionSteps || x->lastOptionsId == w.optionsId) &&
            JumpsStayInWindow(x, w.start, w.end)) {
            SYNC();
            int32_t at = 0;
            switch (RunBranchWalk(x, w, b.walkStep, tablesSpan, vq, &at)) {
            case FusedStep::Done:
                pc = w.end;
                DISPATCH();
            case FusedStep::OneByOne:
                pc = at;
                goto op_19;
            case FusedStep::Stop:
                pc = at;
                SYNC();
                goto leave;
            case FusedStep::Beyond:
                break;
            }
            goto fault;
        }
    }
    const bool truth = FusedBranchTruth(x, b);
    ResetStacks(x);
    pc = b.branch;
    if (truth)
        NEXT(2);
    // A listing statement right after the branch counts its skips.
    if (!TheGlobal->Rcp.noListSummary && marks[pc + 2] == 141) {
        if (int32_t* counters = ListStatementCounters(x, Int32At(code + pc + 3)))
            counters[1] += 1;
    }
    JUMP(b.target);
}

    // A run of field code tests: per test, the field's value into acc (90),
    // its truth pushed (6) and the code appended when true (21).  With the
    // stacks as 21 leaves them the truth never meets a pending operator, so
    // each test is the compare and the append; otherwise, or with an abort
    // pending, the instructions run one by one.
fused_code_tests : {
    const FusedCodeTests& r = x->codeTestRuns[x->codeTestIndex[pc]];
    if (pc == r.restart) {
        // 36: restart the rows list.
        x->listSelector = 1;
        x->rowsBuilding = 0;
        x->rowsCount = 0;
        x->savedCode = 0;
        x->codeNumber = 1;
        x->singleSource = 0;
        ++pc;
    }
    if (x->truthDepth != 0 || x->operatorDepth != 1 || x->operatorStack[1] != 0 ||
        (vq != nullptr && vq->abortFlag != AbortNone))
        goto op_90;
    const FusedCodeTest* t = x->codeTests + r.first;
    int64_t acc = x->acc;
    int32_t column = 0, width = -1;
    bool truth = false;
    if (r.disjoint) {
        // One field, no value shared: at most one test holds.
        acc = FieldWholeNumber(x, t[0].column, t[0].width);
        const int found = CodeOfValue(r, t, acc);
        if (found != 0)
            AppendCode(x, x->codeNumber + found - 1);
        x->codeNumber += r.count;
        truth = TestHolds(t[r.count - 1], acc);
    }
    bool holds = truth; // the last code's condition
    for (int32_t i = r.disjoint ? r.count : 0, e = i; i < r.count; ++i) {
        // The same field again has the same value: nothing between its
        // reads changes the record or the settings.  A code joining several
        // tests is listed as their truths joined from left to right hold.
        for (const int32_t end = e + 1 + t[e].joined, from = e; e < end; ++e) {
            if (t[e].column != column || t[e].width != width) {
                column = t[e].column;
                width = t[e].width;
                acc = FieldWholeNumber(x, column, width);
            }
            truth = TestHolds(t[e], acc);
            holds = e == from ? truth : JoinTruths(t[e].op, holds, truth);
        }
        if (holds)
            AppendCode(x, x->codeNumber);
        ++x->codeNumber;
    }
    x->acc = acc;
    x->truth = truth ? 1 : 0;
    LeaveCodeTruths(x, r, holds);
    ResetStacks(x);
    x->pc = r.lastTest;
    pc = r.end;
    if (r.storeWord != 0) {
        // 38 with one code or none, fitting its field: stored; anything
        // else runs 38 with its messages.
        const int32_t count = x->listSelector == 2 ? x->columnsBuilding : x->rowsBuilding;
        const int c = count < 1 ? x->savedCode : x->listSelector == 2 ? x->columns[0] : x->rows[0];
        const int shift = code[pc + 3];
        if (count <= 1 && shift >= 0 && shift < 16 && c >= 0 && (c << shift) <= 0xFFFF) {
            int16_t* w = x->data + x->recordBase + r.storeWord;
            *w = static_cast<int16_t>(
                (c << shift) | (static_cast<uint16_t>(*w) & static_cast<uint16_t>(code[pc + 4])));
            x->pc = pc;
            pc += 5;
        }
    }
    DISPATCH();
}

    // DEFINEs of codes one straight after another, each its list restart,
    // one field's value looked up among its codes and the store of the one
    // code found (or none) into its field, which the load-time check proved
    // to fit.  Each DEFINE leaves the lists, stacks and registers as the
    // next one's restart and tests find them, so they are run with locals
    // and only the last one's state is left; a store in between is the
    // 38's.  With the stacks not as 21 leaves them, or an abort pending, the
    // DEFINEs run one by one (nothing in the chain can raise an abort).
fused_code_chain : {
    if (x->truthDepth != 0 || x->operatorDepth != 1 || x->operatorStack[1] != 0 ||
        (vq != nullptr && vq->abortFlag != AbortNone))
        goto fused_code_tests;
    const FusedCodeTests* const runs = x->codeTestRuns + x->codeTestIndex[pc];
    if (runs[0].listRuns != 0) {
        pc = RunListDefines(x, runs);
        DISPATCH_DATA();
    }
    const int32_t chained = runs[0].chainRuns;
    int16_t* const record = x->data + x->recordBase;
    int64_t acc = 0;
    int found = 0, last = -1; // the last run's code (0 none), the last code listed
    // A one-column field of a byte record holding a digit is that digit,
    // as FieldWholeNumber finds it, and finds its code at once; any other
    // field is read by it.
    const unsigned char* const bytes = x->rawForm == RawBytes ? x->rawBytes : nullptr;
    {
        // Codes stored one after another into the fields of one word are put
        // together in a register and the word is stored once; a row of the
        // chain whose columns all hold digits stores its words itself.
        int32_t word = runs[0].storeWord;
        uint16_t value = static_cast<uint16_t>(record[word]);
        for (int32_t k = 0; k < chained;) {
            const FusedCodeTests& r = runs[k];
            if (bytes != nullptr && r.digitBlock != 0) {
                const DigitBlock& b = x->digitBlocks[r.digitBlock - 1];
                record[word] = static_cast<int16_t>(value);
                int listed = -1;
                if (RunDigitBlock(x, b, bytes, record, found, listed, acc)) {
                    if (listed >= 0)
                        last = listed;
                    k += b.lanes;
                    value = static_cast<uint16_t>(record[word]);
                    continue;
                }
            }
            const unsigned digit =
                bytes != nullptr && r.digitColumn != 0 ? bytes[r.digitColumn] - 48u : 10u;
            if (digit <= 9) {
                acc = digit;
                found = r.digitCode[digit];
            } else {
                const FusedCodeTest* const t = x->codeTests + r.first;
                acc = FieldWholeNumber(x, t[0].column, t[0].width);
                found = CodeOfValue(r, t, acc);
            }
            if (found != 0)
                last = found;
            if (r.storeWord != word) {
                record[word] = static_cast<int16_t>(value);
                word = r.storeWord;
                value = static_cast<uint16_t>(record[word]);
            }
            value = static_cast<uint16_t>((found << r.storeShift) | (value & r.storeMask));
            ++k;
        }
        record[word] = static_cast<int16_t>(value);
    }
    const FusedCodeTests& r = runs[chained - 1];
    LeaveCodeChain(x, found, last, r.count, acc,
                   TestHolds(x->codeTests[r.first + r.count - 1], acc));
    x->pc = r.end;
    pc = r.end + 5; // past the last 38
    DISPATCH_DATA();
}

    // Whole-number variables set from their CSV fields one after another:
    // per variable the field's value into acc (199; a field the installed
    // operation may do more with goes through it, and its state is
    // dispatched as the instruction's would be), acc made real (132),
    // pushed onto the empty expression (189), the expression's end (181)
    // and the store (84).  A value its variable cannot hold goes on from
    // the 132, so that the 84 gives its message; stacks not as an
    // expression starts, or an abort pending, run the instructions one by
    // one.  DEFINEs of codes over them straight after the run go on at once.
fused_csv_integers : {
    if (x->operatorDepth != 1 || x->operatorStack[1] != 0 || x->valueDepth != 0 ||
        (vq != nullptr && vq->abortFlag != AbortNone) || operations.AssignCsvField == nullptr)
        goto* handlers[code[pc]];
    // With the built-in field operation the usual field, plain digits, is
    // read here.
    const bool builtInFields = builtInCsvFields;
    constexpr int32_t step = OpcodeTable[199].words + 3 + OpcodeTable[84].words;
    FusedCsvInteger* const all = x->csvIntegers;
    int16_t* const record = x->data + x->recordBase;
    int32_t i = x->csvIntegerIndex[pc];
    const int32_t last = all[i].last;
    // Otherwise the fields of the next few assignments are looked up at
    // once: they lie one step length apart, and the operation changes no
    // field.
    constexpr int32_t ahead = 16;
    int64_t digits[ahead];
    size_t ready = 0, taken = 0; // numbers looked up, numbers used
    const CsvLineSpans* const line = builtInFields ? CurrentCsvSpans(x) : nullptr;
    if (line != nullptr) {
        // A plain line still in the window: each variable's field is
        // looked up in the columns kept with the run, and its digits, found
        // when the line was cut, are stored while they are plain and fit.
        if (all[i].columnsStamp != line->stamp) {
            for (int32_t k = i; k <= last; ++k) {
                const int v = code[all[k].start + 1];
                all[k].column =
                    v >= 1 && static_cast<size_t>(v) < line->variables ? line->columns[v] : -1;
            }
            all[i].columnsStamp = line->stamp;
        }
        const int32_t first = i;
        // Held apart from `line` so that the stores into the record below
        // do not make them read again for each field.
        const CsvFieldSpan* const spans = line->spans;
        const size_t fields = line->count;
        int64_t stored = 0;
        // The numbers stored, for the codes over them (a linked run holds
        // no more than CsvIntegerCodesRun), and the first 16 as the bytes
        // of a digit block's lanes, a number above 255 (or none) as 255, so
        // that a byte above 9 is a lane that holds no digit.  Which lanes
        // those are is worked out from the bytes after the loop, only when
        // a digit block wants them: a mask built up field by field here
        // was kept in memory, each field's update waiting for the last.
        int64_t numbers[CsvIntegerCodesRun];
        alignas(16) uint8_t laneDigits[16] = {};
        for (; i <= last; ++i) {
            const FusedCsvInteger& f = all[i];
            const auto c = static_cast<size_t>(static_cast<uint32_t>(f.column));
            if (c >= fields)
                break;
            const int64_t d = spans[c].digits;
            numbers[(i - first) & (CsvIntegerCodesRun - 1)] = d;
            const auto lane = static_cast<uint32_t>(i - first);
            if (lane < 16)
                laneDigits[lane] =
                    static_cast<uint8_t>(std::min<uint64_t>(static_cast<uint64_t>(d), 255));
            // As below: plain digits, stored as they are when they fit.
            if (f.size == 4) {
                if (static_cast<uint64_t>(d) > 1000000000)
                    break;
                const auto v = static_cast<int32_t>(d);
                std::memcpy(record + f.target, &v, sizeof v);
            } else {
                if (d < 0)
                    break;
                std::memcpy(record + f.target, &d, sizeof d);
            }
            stored = d;
        }
        if (i != first) {
            x->acc = stored;
            x->real = static_cast<double>(stored);
            x->valueStack[1] = x->real;
        }
        if (i > last) {
            pc = all[last].start + step;
            if (all[first].codes != 0 && marks[pc] == MarkFusedVariableCodes &&
                x->truthDepth == 0) {
                // The DEFINEs of codes straight after, each over a number just
                // stored, as their step would find them in the record: the
                // same codes, stores, registers and lists.
                const FusedVariableCodes* const codes = x->variableCodes;
                int32_t j = all[first].codes - 1;
                const int32_t end = codes[j].last;
                int64_t acc = 0;
                int found = 0, listed = -1;
                const DigitBlock* const block = all[first].digitBlock != 0
                                                    ? &x->csvDigitBlocks[all[first].digitBlock - 1]
                                                    : nullptr;
                const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(laneDigits));
                const auto notDigits =
                    block != nullptr
                        ? ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                              _mm_min_epu8(lanes, _mm_set1_epi8(9)), lanes)))
                        : 0u;
                if (block != nullptr && (notDigits & block->laneBits) == 0) {
                    // Every DEFINE's number a digit: the codes of all of
                    // them at once, as for the columns of a row.
                    StoreDigitBlock(*block, lanes, record, found, listed);
                    acc = numbers[codes[end].integer];
                } else {
                    int32_t word = -1;
                    uint16_t value = 0;
                    for (; j <= end; ++j) {
                        acc = numbers[codes[j].integer];
                        PutChainCode(codes[j], acc, record, found, listed, word, value);
                    }
                    record[word] = static_cast<int16_t>(value);
                }
                const FusedVariableCodes& d = codes[end];
                LeaveCodeChain(x, found, listed, d.count, acc,
                               d.lows[d.count - 1] <= acc && acc <= d.highs[d.count - 1]);
                x->pc = d.end;
                pc = d.end + OpcodeTable[38].words;
                if (marks[pc] == MarkFusedCsvIntegers)
                    goto fused_csv_integers;
                DISPATCH();
            }
            goto csv_integers_done;
        }
    }
    for (; i <= last; ++i) {
        const FusedCsvInteger& f = all[i];
        pc = f.start;
        SYNC();
        if (builtInFields && taken == ready) {
            ready =
                CurrentCsvDigitsOf(x, code + pc + 1, step, std::min(ahead, last - i + 1), digits);
            taken = 0;
        }
        if (taken < ready) {
            // Plain digits are below 10^15: a long integer holds them as they
            // are, an integer when they are not above 10^9, and no rounding
            // or missing value comes into it.
            const int64_t d = digits[taken++];
            x->acc = d;
            if (f.size == 8 || d <= 1000000000) {
                if (f.size == 4) {
                    const auto v = static_cast<int32_t>(d);
                    std::memcpy(record + f.target, &v, sizeof v);
                } else {
                    std::memcpy(record + f.target, &d, sizeof d);
                }
                x->real = static_cast<double>(d);
                x->valueStack[1] = x->real;
                continue;
            }
        } else {
            s = operations.AssignCsvField(x, code + pc);
            if (s != StateGoOn) {
                state = s;
                goto dispatch_state;
            }
            if (vq != nullptr && vq->abortFlag != AbortNone)
                goto leave;
        }
        const double r = x->acc == MissingInteger ? MissingReal : static_cast<double>(x->acc);
        // The 84's rounding leaves a whole number below 2^52 as it is.
        const bool small = x->acc > -(int64_t{1} << 52) && x->acc < (int64_t{1} << 52);
        if (f.size == 4) {
            int32_t v = MissingInteger32;
            if (r != MissingReal) {
                const double k = small ? r : RoundHalfAway(r);
                if (!(k >= -1e9 && k <= 1e9)) {
                    pc += OpcodeTable[199].words;
                    DISPATCH();
                }
                v = static_cast<int32_t>(k);
            }
            std::memcpy(record + f.target, &v, sizeof v);
        } else {
            int64_t v = MissingInteger;
            if (r != MissingReal) {
                const double k = small ? r : RoundHalfAway(r);
                if (!(k > -9.2e18 && k < 9.2e18)) {
                    pc += OpcodeTable[199].words;
                    DISPATCH();
                }
                v = static_cast<int64_t>(k);
            }
            std::memcpy(record + f.target, &v, sizeof v);
        }
        x->real = r;
        x->valueStack[1] = r;
    }
    // The stacks are as 181 leaves them: as they were.
    pc += step;
csv_integers_done:
    if (marks[pc] == MarkFusedVariableCodes)
        goto fused_variable_codes;
    DISPATCH_DATA();
}

    // DEFINEs of codes over whole-number variables one after another: per
    // DEFINE the rows list restarted (36), the variable's value (82, or 31
    // for a single-coded variable's code) tested
    // against each code's value (6, 21) and the one code found, or 0,
    // stored (38), which the load-time check proved to fit.  Each DEFINE
    // leaves the lists, stacks and registers as the next one's restart and
    // tests find them, so only the last one's are left.  With the stacks
    // not as 21 leaves them, or an abort pending, the instructions run one
    // by one (nothing in the run can raise an abort).
fused_variable_codes : {
    if (x->truthDepth != 0 || x->operatorDepth != 1 || x->operatorStack[1] != 0 ||
        (vq != nullptr && vq->abortFlag != AbortNone))
        goto* handlers[code[pc]];
    const FusedVariableCodes* const all = x->variableCodes;
    int16_t* const record = x->data + x->recordBase;
    int32_t i = x->variableCodeIndex[pc];
    const int32_t last = all[i].last;
    int64_t acc = 0;
    int found = 0, listed = -1; // the last DEFINE's code (0 none), the last code listed
    // Codes stored one after another into the fields of one word are put
    // together in a register and the word is stored once; a variable read
    // over that word has it stored first.
    int32_t word = -1;
    uint16_t value = 0;
    for (; i <= last; ++i) {
        const FusedVariableCodes& d = all[i];
        if (word >= d.source && word < d.source + d.size / 2) {
            record[word] = static_cast<int16_t>(value);
            word = -1;
        }
        if (d.size == 2) {
            acc =
                static_cast<uint16_t>(static_cast<uint16_t>(record[d.source]) << d.left) >> d.right;
        } else if (d.size == 4) {
            int32_t v;
            std::memcpy(&v, record + d.source, sizeof v);
            acc = v == MissingInteger32 ? MissingInteger : v;
        } else {
            std::memcpy(&acc, record + d.source, sizeof acc);
        }
        PutChainCode(d, acc, record, found, listed, word, value);
    }
    record[word] = static_cast<int16_t>(value);
    const FusedVariableCodes& d = all[last];
    LeaveCodeChain(x, found, listed, d.count, acc,
                   d.lows[d.count - 1] <= acc && acc <= d.highs[d.count - 1]);
    x->pc = d.end;
    pc = d.end + OpcodeTable[38].words;
    if (marks[pc] == MarkFusedCsvIntegers)
        goto fused_csv_integers;
    DISPATCH();
}

    // The codes of a DEFINE from tests of variables: the rows list
    // restarted (36), each code listed when its variable's value (31 or 82
    // into acc) passes its compare, or always (33), each ended by its 21;
    // then the store of the list into a field that holds every code (14)
    // with them, any other store as its own instruction.  The registers,
    // list and stacks are left as the instructions leave them: acc holds
    // the last value loaded, the truth the last code's.  With the stacks
    // not as 21 leaves them, or an abort pending, the instructions run one
    // by one (nothing here can raise an abort or an error).
fused_condition_codes : {
    if (x->truthDepth != 0 || x->operatorDepth != 1 || x->operatorStack[1] != 0 ||
        (vq != nullptr && vq->abortFlag != AbortNone))
        goto* handlers[code[pc]];
    const FusedConditionCodes& d = x->conditionCodes[x->conditionCodeIndex[pc]];
    const FusedConditionTest* const tests = x->conditionTests + d.first;
    int16_t* const record = x->data + x->recordBase;
    int64_t acc = x->acc;
    bool truth = false;
    // The codes found as a mask, bit i for code i + 1: at most
    // FusedConditionLongest of them; and as the bits of the field the list
    // is stored into, code k at bit 64 - listStart - k of its words read as
    // one number (listStart is 0 with no such store).
    // A code joining several tests is listed as their truths joined from
    // left to right hold.
    uint64_t found = 0, bits = 0;
    bool holds = false, joined = false; // the code's condition, its tests more than one
    for (int32_t e = 0, i = -1; e < d.tests; ++e) {
        const FusedConditionTest& t = tests[e];
        if (t.kind == 33) {
            truth = true;
        } else {
            if (t.kind == 31) {
                acc = static_cast<uint16_t>(static_cast<uint16_t>(record[t.word]) << t.left) >>
                      t.right;
            } else if (t.bytes == 4) {
                const int32_t v = Int32At(record + t.word);
                acc = v == MissingInteger32 ? MissingInteger : v;
            } else {
                acc = Int64At(record + t.word);
            }
            truth = t.low <= acc && acc <= t.high;
        }
        if (t.op == 0) {
            ++i;
            holds = truth;
            joined = false;
        } else {
            holds = JoinTruths(t.op, holds, truth);
            joined = true;
        }
        // A code's bit as its tests so far find it: the last one's stays.
        const uint64_t code = uint64_t{1} << i, bit = uint64_t{1} << (63 - d.listStart - i);
        found = (found & ~code) | (holds ? code : 0);
        bits = (bits & ~bit) | (holds ? bit : 0);
    }
    // The list over its first places, the places past its codes keeping
    // what they held.
    int32_t listed = 0;
    if (d.count <= 8) {
        const auto places = reinterpret_cast<__m128i*>(x->rows);
        _mm_storeu_si128(places, ListShortCodes(_mm_loadu_si128(places),
                                                static_cast<unsigned>(found)));
        listed = TheByteCodeLists.count[found];
    } else {
        listed = ListCodesInTurn(x->rows, 1, [found](int) { return found; });
    }
    x->acc = acc;
    x->listSelector = 1;
    x->rowsBuilding = listed;
    x->rowsCount = 0;
    x->savedCode = 0;
    x->singleSource = 0;
    x->codeNumber = 1 + d.count;
    x->truth = truth ? 1 : 0;
    // The last code's condition at the stack's bottom, and when it joins
    // several tests the last one's truth above it, as they were pushed.
    x->truthStack[1] = holds ? 1 : 0;
    if (joined)
        x->truthStack[2] = x->truth;
    ResetStacks(x);
    pc = d.end;
    x->pc = pc;
    if (d.listWords != 0) {
        // 14: the field cleared and the codes' bits set.
        int16_t* const w = record + d.listWord;
        if (d.listWords == 1) {
            w[0] = static_cast<int16_t>((static_cast<uint16_t>(w[0]) & ~(d.listClear >> 48)) |
                                        (bits >> 48));
        } else {
            uint64_t field = 0;
            for (int i = 0; i < 4; ++i)
                field = (field << 16) | (i < d.listWords ? static_cast<uint16_t>(w[i]) : 0u);
            field = (field & ~d.listClear) | bits;
            for (int i = 0; i < d.listWords; ++i)
                w[i] = static_cast<int16_t>(field >> (48 - 16 * i));
        }
        pc += OpcodeTable[14].words;
        DISPATCH_DATA();
    }
    DISPATCH();
}

    // DEFINEs of codes over punch columns one after another: per DEFINE the
    // rows list restarted (36), its column's punches tested against each
    // code's mask (78 or 73, and 21) and the one code found, or 0, stored
    // (38), which the load-time check proved to fit.  Each DEFINE leaves
    // the lists, stacks and registers as the next one's restart and tests
    // find them, so only the last one's are left.  A column that finds two
    // codes or more stops the step before its DEFINE, which runs one by one
    // for the 38's message; so do stacks not as 21 leaves them and an abort
    // pending (nothing in the run can raise an abort).
fused_punch_codes : {
    if (x->truthDepth != 0 || x->operatorDepth != 1 || x->operatorStack[1] != 0 ||
        (vq != nullptr && vq->abortFlag != AbortNone))
        goto* handlers[code[pc]];
    const FusedPunchCodes* const all = x->punchCodes;
    const int32_t first = x->punchCodeIndex[pc];
    const int32_t last = all[first].last;
    const PunchCodesRun run = RunPunchRows(x, first, last, x->data + x->recordBase);
    const int32_t i = run.next;
    if (i == first)
        goto* handlers[code[pc]];
    const FusedPunchCodes& d = all[i - 1];
    const int32_t column = run.column;
    const uint16_t punches = column >= 1 && column <= x->rawLength ? x->rawPunch[column] : 0;
    x->currentColumn = column;
    LeaveCodeList(x, run.found, run.listed, d.count, (punches & d.masks[d.count - 1]) != 0);
    x->pc = d.end;
    pc = i <= last ? all[i].restart : d.end + OpcodeTable[38].words;
    if (i <= last)
        goto* handlers[code[pc]];
    DISPATCH_DATA();
}

    // A variable set to one operation on two operands: what 75, 133, 159 or
    // 199, 189, the operator, the second operand, 189, 181 and 134 or 84 do,
    // while the stacks are as an expression starts, no abort is pending and
    // the operation is plain; or set to one operand alone (no operator, op
    // 0): what the operand, 189, 181 and the store do.  Otherwise the instructions go on one by one
    // from the same state, so values, messages and data errors come out as
    // they would; a result too large for a whole-number variable is left to
    // its 84, which gives the message.
fused_arithmetic : {
    FusedArithmetic& f = x->arithmetic[x->arithmeticIndex[pc]];
    if (x->operatorDepth != 1 || x->operatorStack[1] != 0 || x->valueDepth != 0 ||
        (vq != nullptr && vq->abortFlag != AbortNone))
        goto* handlers[code[pc]];
    double a;
    if (f.firstOp == 199) {
        // A real CSV field, as 199 reads it.
        if (operations.AssignCsvField == nullptr)
            goto* handlers[code[pc]];
        SYNC();
        // A plain line still in the window gives the field's digits from
        // the column kept with the step, as for the whole numbers above.
        const CsvLineSpans* const line = builtInCsvFields ? CurrentCsvSpans(x) : nullptr;
        int64_t digits = -1;
        if (line != nullptr) {
            if (f.csvStamp != line->stamp) {
                const int v = code[pc + 1];
                f.csvColumn =
                    v >= 1 && static_cast<size_t>(v) < line->variables ? line->columns[v] : -1;
                f.csvStamp = line->stamp;
            }
            const auto c = static_cast<size_t>(static_cast<uint32_t>(f.csvColumn));
            if (c < line->count)
                digits = line->spans[c].digits;
        } else if (!builtInCsvFields || !CurrentCsvDigits(x, code[pc + 1], &digits)) {
            digits = -1;
        }
        // The digits' value is kept in hand rather than read back from
        // x->real, which the 199 sets (the store below).
        if (digits >= 0) {
            a = static_cast<double>(digits);
        } else {
            s = operations.AssignCsvField(x, code + pc);
            if (s != StateGoOn) {
                state = s;
                goto dispatch_state;
            }
            a = x->real;
        }
    } else {
        a = f.firstOp == 75 ? FieldNumber(x, f.first[0], f.first[1])
            : f.firstOp == 133
                ? DoubleAt(x->data + f.first[0] + x->recordBase)
                : WholeNumberAsReal(x->data + f.first[0] + x->recordBase, f.first[1]);
    }
    x->real = a;
    if (vq != nullptr && vq->abortFlag != AbortNone) {
        pc = f.afterFirst;
        DISPATCH();
    }
    double value = a; // what x->real holds as the store below takes it
    if (f.op == 0) {
        // One operand: pushed onto the empty expression, whose bottom marker
        // goes, and taken back as its value.
        x->valueStack[1] = a;
    } else {
        const double b = f.secondOp == 75    ? FieldNumber(x, f.second[0], f.second[1])
                         : f.secondOp == 133 ? DoubleAt(x->data + f.second[0] + x->recordBase)
                         : f.secondOp == 159
                             ? WholeNumberAsReal(x->data + f.second[0] + x->recordBase, f.second[1])
                             : f.constant;
        x->real = b;
        // The first operand pushed, its marker gone and the operator pending.
        x->valueStack[1] = a;
        x->valueDepth = 1;
        x->operatorStack[1] = f.op;
        if (a == MissingReal || b == MissingReal || (f.op == 14 && (a == 0 || b == 0)) ||
            (vq != nullptr && vq->abortFlag != AbortNone)) {
            pc = f.secondPush;
            DISPATCH();
        }
        const double r = f.op == 11 ? a + b : f.op == 12 ? a - b : f.op == 13 ? a * b : a / b;
        value = std::isfinite(r) ? r : MissingReal;
        x->valueStack[1] = value;
        x->valueStack[2] = b;
        x->real = value;
    }
    ResetStacks(x);
    int16_t* const target = x->data + f.target + x->recordBase;
    if (f.targetSize == 0) {
        RealToWords(value, target);
    } else {
        // As 84 stores a value it can hold: missing, or rounded half away
        // from 0 when small enough that no rounding of its own comes in.
        int64_t rounded = 0;
        const bool missing = value == MissingReal;
        if (f.targetSize == 4) {
            if (!missing && !RoundHalfAwayBelow(value, 1e9, rounded)) {
                pc = f.end - OpcodeTable[84].words;
                DISPATCH();
            }
            Int32ToWords(missing ? MissingInteger32 : static_cast<int32_t>(rounded), target);
        } else {
            if (!missing && !RoundHalfAwayBelow(value, 0x1p52, rounded)) {
                pc = f.end - OpcodeTable[84].words;
                DISPATCH();
            }
            Int64ToWords(missing ? MissingInteger : rounded, target);
        }
    }
    pc = f.end;
    DISPATCH_DATA();
}

    // 0: no operation.  99 likewise.
op_0:
op_99:
    NEXT(1);

    // 1 var, start, n: each set bit of the field appends the code number.
op_1:
    AT();
    SYNC();
    CodesFromBits(x, in, false);
    NEXT(5);

    // 2 var, start, n: as 1 with the limit before each append; var <= 0
    // re-numbers codes already listed.
op_2:
    AT();
    SYNC();
    CodesFromBits(x, in, true);
    NEXT(5);

    // 4 a, b: range of acc.
op_4:
    AT();
    RangeCode(x, x->acc, in[1], in[2], x->codeNumber);
    x->codeNumber += static_cast<int32_t>(RangeSize(in[1], in[2]));
    NEXT(3);

    // 5 var, mask: push truth, first word AND mask.
op_5:
    AT();
    PUSH_TRUTH((*VAR(1) & in[3]) != 0, 4);

    // 6-8 k: acc = k, acc > k, acc < k.
op_6:
    AT();
    PUSH_TRUTH(x->acc == in[1], 2);
op_7:
    AT();
    PUSH_TRUTH(x->acc > in[1], 2);
op_8:
    AT();
    PUSH_TRUTH(x->acc < in[1], 2);

    // 9-11: acc2 against acc.
op_9:
    PUSH_TRUTH(x->acc2 == x->acc, 1);
op_10:
    PUSH_TRUTH(x->acc2 > x->acc, 1);
op_11:
    PUSH_TRUTH(x->acc2 < x->acc, 1);

    // 12: saved code := code number.
op_12:
    x->savedCode = x->codeNumber;
    NEXT(1);

    // 13: close the rows list and copy it into the columns list.
op_13:
    if (x->rowsBuilding <= 0 && x->savedCode != 0) {
        x->rows[0] = static_cast<int16_t>(x->savedCode);
        x->rowsBuilding = 1;
    }
    if (x->rowsBuilding > CodeListLimit)
        x->rowsBuilding = CodeListLimit;
    x->rowsCount = static_cast<int16_t>(x->rowsBuilding);
    std::memcpy(x->columns, x->rows, static_cast<size_t>(x->rowsBuilding) * 2);
    x->columnsBuilding = x->rowsBuilding;
    x->columnsCount = x->rowsCount;
    NEXT(1);

    // 14 var, start, n: store the rows list into a multi-coded field.
op_14 : {
    AT();
    int16_t* w = VAR(1);
    const int start = in[3], n = in[4];
    for (int k = 1; k <= n; ++k)
        SetFieldBit(w, start, k, false);
    if (x->rowsBuilding <= 0 && x->savedCode != 0) {
        x->rows[0] = static_cast<int16_t>(x->savedCode);
        x->rowsBuilding = 1;
    }
    const int count = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    bool dropped = false;
    for (int i = 0; i < count; ++i) {
        const int c = x->rows[i];
        if (c >= 1 && c <= n)
            SetFieldBit(w, start, c, true);
        else
            dropped = true;
    }
    if (dropped) {
        SYNC();
        DataError(x, EmMoreThan1000ValuesSet, SysXERRMK);
    }
    NEXT(5);
}

    // 15 var, start, n: push truth, some bit set (or some listed code in
    // start..start+n-1).
op_15 : {
    AT();
    const int32_t var = I32(1);
    const int start = in[3], n = in[4];
    bool any = false;
    if (var > 0) {
        const int16_t* w = VAR(1);
        for (int k = 1; k <= n && !any; ++k)
            any = FieldBit(w, start, k);
    } else {
        const int count = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
        for (int i = 0; i < count && !any; ++i)
            any = x->rows[i] >= start && x->rows[i] < start + n;
    }
    PUSH_TRUTH(any, 5);
}

    // 16 w: packed range (w >> 8) <= acc <= (w & 255).
op_16:
    AT();
    PUSH_TRUTH((static_cast<uint16_t>(in[1]) >> 8) <= x->acc && x->acc <= (in[1] & 255), 2);
    // 17 lo, hi; 18 lo 64, hi 64.
op_17:
    AT();
    PUSH_TRUTH(in[1] <= x->acc && x->acc <= in[2], 3);
op_18:
    AT();
    PUSH_TRUTH(Int64At(in + 1) <= x->acc && x->acc <= Int64At(in + 5), 9);

    // 19 position, columns, rows, kind, ANC, ANR, flags: the table
    // increment.  The common case (one plane, every code inside the table,
    // the page store giving the table's cells at once) is done here; the
    // rest by IncrementTableCells.
op_19 : {
    AT();
    const int kind = in[5];
    const int flags = in[8];
    if (x->incrementSkip != 0)
        NEXT(9);
    if ((kind != 1 && kind != 3) || (flags & 8) != 0 || tablesSpan == nullptr)
        CALL_STATE(IncrementTableCells(in + 1), 9);
    const double w1 = x->weight1, w2 = x->weight2;
    const int columns = in[3], rows = in[4], anc = in[6], anr = in[7];
    const bool itc = (flags & 1) != 0, itr = (flags & 2) != 0;
    const int nr = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    const int nc = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    const int16_t* rowList = x->rows;
    const int16_t* columnList = x->columns;
    bool inside = true;
    for (int i = 0; i < nr; ++i)
        inside &= rowList[i] >= 1 && rowList[i] < rows;
    for (int j = 0; j < nc; ++j)
        inside &= columnList[j] >= 1 && columnList[j] < columns;
    // A code outside the table is a data error even with no weight.
    if (!inside)
        CALL_STATE(IncrementTableCells(in + 1), 9);
    if (w1 == MissingReal || w2 == MissingReal)
        NEXT(9); // one plane and no weight: nothing to add
    const double add = w1 * w2;
    if (add == 0)
        CALL_STATE(IncrementTableCells(in + 1), 9);
    if ((!itr && nr == 0) || (anr != 0 && nr == 0) ||
        (anr < 0 && nr > 0 && rowList[0] >= rows + anr) || (!itc && nc == 0) ||
        (anc != 0 && nc == 0) || (anc < 0 && nc > 0 && columnList[0] >= columns + anc))
        NEXT(9);
    const int wpc = kind == 1 ? 2 : 4;
    SYNC();
    int16_t* span = tablesSpan(x, (Int32At(in + 1) + 1) / 2, rows * columns * wpc);
    if (span == nullptr)
        CALL_STATE(IncrementTableCells(in + 1), 9);
    auto addRow = [&](int32_t rowStart) {
        if (kind == 3) {
            auto addCell = [&](int32_t cell) { AddToCell(span + cell * 4, add); };
            if (itc)
                addCell(rowStart);
            for (int j = 0; j < nc; ++j)
                addCell(rowStart + columnList[j]);
        } else {
            const float f = static_cast<float>(add);
            auto addCell = [&](int32_t cell) { AddToCell(span + cell * 2, f); };
            if (itc)
                addCell(rowStart);
            for (int j = 0; j < nc; ++j)
                addCell(rowStart + columnList[j]);
        }
    };
    if (itr)
        addRow(0);
    for (int i = 0; i < nr; ++i)
        addRow(rowList[i] * columns);
    NEXT(9);
}

    // 20 a, b, n: push truth, two runs of record positions equal.
op_20 : {
    AT();
    const int32_t a = I32(1), b = I32(3), n = I32(5);
    bool equal = true;
    for (int32_t i = 0; i < n && equal; ++i)
        equal = x->rawForm == RawPunch ? x->rawPunch[a + i] == x->rawPunch[b + i]
                                       : RawChar(x, a + i) == RawChar(x, b + i);
    PUSH_TRUTH(equal, 7);
}

    // 21: end of a code condition.
op_21:
    if (x->truthDepth != 1) {
        SYNC();
        ProgramError("LOGIC 21");
        goto fault;
    }
    if (x->truthStack[1])
        AppendCode(x, x->codeNumber);
    ++x->codeNumber;
    ResetStacks(x);
    NEXT(1);

    // 22-27: logical operators onto the operator stack.
op_22:
op_23:
op_24:
op_25:
op_26:
op_27:
    if (x->operatorDepth >= OperatorStackSize) {
        SYNC();
        ProgramError("LOGIC 28");
        goto fault;
    }
    x->operatorStack[++x->operatorDepth] = static_cast<int16_t>(code[pc] == 22   ? 0
                                                                : code[pc] == 23 ? 5
                                                                                 : code[pc] - 23);
    NEXT(1);

    // 28: closing: apply the pending operators.
op_28:
    CALL_STATE(ApplyTruthOperators(x), 1);

    // 29: negate the single truth value.
op_29:
    if (x->truthDepth != 1) {
        SYNC();
        ProgramError("LOGIC NOT");
        goto fault;
    }
    x->truthStack[1] = x->truthStack[1] ? 0 : 1;
    NEXT(1);

    // 30: start a table increment.
op_30:
    x->listSelector = 1;
    x->rowsBuilding = 0;
    x->rowsCount = 0;
    x->weight1 = x->weight2 = 1.0;
    x->singleSource = 0;
    x->savedCode = 0;
    x->codeNumber = 1;
    x->incrementSkip = 0;
    NEXT(1);

    // 31 var, l, r: acc := (first word << l, 16 bits, unsigned) >> r.
op_31:
    AT();
    x->acc = static_cast<uint16_t>(static_cast<uint16_t>(*VAR(1)) << in[3]) >> in[4];
    NEXT(5);

    // 32 var, start, n: count set bits, or listed codes in the range.
op_32 : {
    AT();
    const int32_t var = I32(1);
    const int start = in[3], n = in[4];
    if (var > 0) {
        const int16_t* w = VAR(1);
        for (int k = 1; k <= n; ++k)
            x->acc += FieldBit(w, start, k);
    } else {
        const int count = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
        for (int i = 0; i < count; ++i) {
            if (x->rows[i] >= start + n)
                break;
            if (x->rows[i] >= start)
                ++x->acc;
        }
    }
    NEXT(5);
}

    // 33, 34: push true, push false; 35: the current list is empty.
op_33:
    PUSH_TRUTH(true, 1);
op_34:
    PUSH_TRUTH(false, 1);
op_35:
    PUSH_TRUTH((x->listSelector == 2 ? x->columnsBuilding : x->rowsBuilding) == 0, 1);

    // 36: restart the rows list; 37 v: the same with v as source.
op_36:
op_37:
    x->listSelector = 1;
    x->rowsBuilding = 0;
    x->rowsCount = 0;
    x->savedCode = 0;
    x->codeNumber = 1;
    if (code[pc] == 37) {
        x->singleSource = code[pc + 1];
        NEXT(2);
    }
    x->singleSource = 0;
    NEXT(1);

    // 38 var, shift, mask: one code into a single-coded field.
op_38 : {
    AT();
    bool several = false;
    const int c = OneCodeFromList(x, &several);
    int16_t* w = VAR(1);
    const int shift = in[3];
    const int ok = shift >= 0 && shift < 16 && c >= 0 && (c << shift) <= 0xFFFF;
    if (ok)
        *w = static_cast<int16_t>((c << shift) |
                                  (static_cast<uint16_t>(*w) & static_cast<uint16_t>(in[4])));
    SYNC();
    if (!ok)
        DataError(x, EmMoreThan1000ValuesSet, SysXERRMK);
    if (several)
        SeveralCodesMessage(x);
    NEXT(5);
}

    // 39: punches of the rows list into columns.
op_39:
    AT();
    CALL_STATE(SetPunchCodes(in + 1), 4);

    // 40 n, id, pairs: option changes.
op_40:
    AT();
    if (!x->windowHeld || x->windowClass == 0)
        ChangeOptions(x, in);
    pc += 2 + (in[1] > 0 ? in[1] : 0);
    DISPATCH_DATA();

    // 41 var, l, r, n: code of a single-coded variable, then close; 43
    // without closing.
op_41:
op_43 : {
    AT();
    const int v = static_cast<uint16_t>(static_cast<uint16_t>(*VAR(1)) << in[3]) >> in[4];
    const int n = in[5];
    const int32_t old = x->codeNumber;
    x->codeNumber += n;
    if (v >= 1 && v <= n)
        AppendCode(x, old + v - 1);
    if (in[0] == 41) {
        int32_t& building = x->listSelector == 2 ? x->columnsBuilding : x->rowsBuilding;
        if (building > CodeListLimit) {
            SYNC();
            CloseCurrentList(x);
        } else {
            (x->listSelector == 2 ? x->columnsCount : x->rowsCount) =
                static_cast<int16_t>(building);
        }
    }
    NEXT(6);
}

    // 42: close the current list.
op_42:
    SYNC();
    CloseCurrentList(x);
    NEXT(1);

    // 44 v, n: a constant code.
op_44 : {
    AT();
    const int v = in[1], n = in[2];
    const int32_t old = x->codeNumber;
    x->codeNumber += n;
    if (v >= 1 && v <= n)
        AppendCode(x, old + v - 1);
    NEXT(3);
}

    // 45: start the columns list.
op_45:
    x->listSelector = 2;
    x->columnsBuilding = 0;
    x->columnsCount = 0;
    x->codeNumber = 1;
    x->savedCode = 0;
    NEXT(1);

    // 46 col, n: a "1" in each position appends the code number.
op_46 : {
    AT();
    const int32_t col = I32(1), n = I32(3);
    for (int32_t i = 0; i < n; ++i) {
        const bool one = x->rawForm == RawPunch ? x->rawPunch[col + i] == CharToPunch('1')
                                                : RawChar(x, col + i) == L'1';
        if (one)
            AppendCode(x, x->codeNumber);
        ++x->codeNumber;
    }
    NEXT(5);
}

    // 47 var, start, n: bit acc of the field, or error 311.
op_47:
    AT();
    if (x->acc < 1 || x->acc > in[4]) {
        SYNC();
        DataError(x, EmReferenceVariableValueOutRange, SysXERRMK);
        PUSH_TRUTH(false, 5);
    }
    PUSH_TRUTH(FieldBit(VAR(1), in[3], static_cast<int>(x->acc)), 5);

    // 48, 49 var, mask: OR, AND into the first word.
op_48:
    AT();
    *VAR(1) |= in[3];
    NEXT(4);
op_49:
    AT();
    *VAR(1) &= in[3];
    NEXT(4);

    // 50 var, start, n, clear: bit k := real rounded.
op_50 : {
    AT();
    const double r = x->real;
    const double k = r == MissingReal || r < -1e9 || r > 1e9 ? -1 : RoundHalfAway(r);
    if (k < 1 || k > in[4]) {
        SYNC();
        DataError(x, EmReferenceVariableValueOutRange, SysXERRMK);
        NEXT(6);
    }
    SetFieldBit(VAR(1), in[3], static_cast<int>(k), in[5] == 0);
    NEXT(6);
}

    // 51 k: clear every record variable after the first k.
op_51 : {
    AT();
    SYNC();
    for (int v = in[1] + 1; v <= x->entries; ++v) {
        // Every kind ZERO clears: codes, numbers and texts.
        const int t = x->variables[v].type;
        const bool clearable = t == 1 || t == 2 || t == 3 || t == 4 || t == 7 || t == 8;
        if (clearable && VariableFitsSlot(x, x->variables[v]))
            ZeroVariable(x, v);
    }
    NEXT(2);
}

    // 52 v: ZERO.
op_52:
    AT();
    CALL_STATE(ZeroVariable(x, in[1]), 2);

    // 53 var, shift, mask, k: constant code into a field.
op_53:
    AT();
    *VAR(1) = static_cast<int16_t>((static_cast<uint16_t>(in[5]) << in[3]) |
                                   (static_cast<uint16_t>(*VAR(1)) & static_cast<uint16_t>(in[4])));
    NEXT(6);

    // 54 var, mask, k: when acc = k, AND the mask into the first word.
op_54:
    AT();
    if (x->acc == in[4])
        *VAR(1) &= in[3];
    NEXT(5);

    // 55 target: jump.
op_55:
    AT();
    JUMP(I32(1));

    // 56 d: end of a branch condition; false lands on p + 1 + d.
op_56:
    if (x->truthDepth != 1) {
        SYNC();
        ProgramError("LOGIC 56");
        goto fault;
    }
    {
        const bool truth = x->truthStack[1] != 0;
        ResetStacks(x);
        if (truth)
            NEXT(2);
        const int32_t target = pc + 1 + code[pc + 1];
        // A listing statement right after the branch counts its skips.
        if (!TheGlobal->Rcp.noListSummary && marks[pc + 2] == 141) {
            if (int32_t* counters = ListStatementCounters(x, Int32At(code + pc + 3)))
                counters[1] += 1;
        }
        JUMP(target);
    }

    // 57: pair codes.
op_57:
    AT();
    AppendPairCodes(in + 1);
    NEXT(3);

    // 58 target: GO OUT TO.
op_58:
    AT();
    SYNC();
    if (!PushReturn(x, pc + 3 + x->codeBase))
        goto leave;
    JUMP(I32(1));

    // 59: GO BACK.
op_59 : {
    SYNC();
    const int32_t back = PopReturn(x);
    if (back == 0)
        goto leave;
    JUMP(back - x->codeBase);
}

    // 60, 61 n, targets: computed GO TO (61 with GO OUT TO).
op_60:
op_61 : {
    AT();
    const int n = in[1];
    const int length = 2 + (n > 1 ? n - 1 : 0);
    const int targets = (n - 1) / 2;
    if (x->acc < 1)
        NEXT(length);
    if (x->acc > targets) {
        // A number outside the table goes on after the instruction.
        NEXT(length);
    }
    const int32_t target = I32(2 + 2 * (static_cast<int>(x->acc) - 1));
    if (in[0] == 61) {
        SYNC();
        if (!PushReturn(x, pc + length + x->codeBase))
            goto leave;
    }
    JUMP(target);
}

    // 62 f: READ REWIND of data file f.
op_62:
    AT();
    CALL_STATE(EXEC_CALL(x, RewindDataFile, in[1]), 2);

    // 63, 65: read the next record; the reader places its continuation in
    // the jump register.
op_63:
op_65:
    AT();
    SYNC();
    // A record start leaves its blanking to the built-in reader of a record
    // of cards, which blanks only what no card fills; any other read, or a
    // pump or abort before it, has the record blanked first.
    if (x->rawBlankPending &&
        (in[0] != 63 || pumpCountdown < 1 || (vq != nullptr && vq->abortFlag != AbortNone) ||
         TheGlobal->Rcp.csvData || operations.ReadCardDataRecord != &ReadCardDataRecord))
        BlankRawRecord(x);
    if (--pumpCountdown < 0) {
        pumpCountdown = RecordStepsBetweenPumps;
        PumpRunMessages();
    }
    if (vq != nullptr && vq->abortFlag != AbortNone)
        goto leave;
    JumpRegister(x) = pc + 11;
    s = TheGlobal->Rcp.csvData ? EXEC_CALL(x, ReadCsvDataRecord, in)
                               : EXEC_CALL(x, ReadCardDataRecord, in);
    if (s != StateGoOn) {
        state = s;
        goto dispatch_state;
    }
    JUMP(JumpRegister(x));

    // 65 of one plain card whose line lies whole in the stream's block: what
    // 63/65 do when no message pump is due and no abort is pending, read
    // straight by the built-in reader, which leaves the jump register as
    // set, so the record goes on after the READ.  Anything else, or a card
    // that needs the usual way, runs 65 itself.
plain_read:
    AT();
    if (pumpCountdown < 1 || (vq != nullptr && vq->abortFlag != AbortNone) ||
        TheGlobal->Rcp.csvData || operations.ReadCardDataRecord != &ReadCardDataRecord)
        goto plain_read_usual;
    SYNC();
    JumpRegister(x) = pc + 11;
    {
        int32_t cardStart = 0, cardLength = 0;
        if (!ReadCardInBlock(x, in, &cardStart, &cardLength))
            goto plain_read_usual;
        if (x->rawBlankPending)
            BlankAroundCard(x, cardStart, cardLength);
    }
    --pumpCountdown;
plain_read_next:
    pc += 11;
    // The option changes a record's code starts with after its READ do
    // nothing while they name the options in force: passed over here, as
    // 40 would pass over them, rather than dispatched once a record.
    if (marks[pc] == 40 && (code[pc + 1] < 1 || code[pc + 2] == x->lastOptionsId))
        pc += 2 + std::max<int32_t>(code[pc + 1], 0);
    DISPATCH_DATA();
plain_read_usual:
    if (x->rawBlankPending)
        BlankRawRecord(x);
    if (TheGlobal->Rcp.csvData && pumpCountdown >= 1 &&
        (vq == nullptr || vq->abortFlag == AbortNone) &&
        operations.ReadCsvDataRecord == &ReadCsvDataRecord)
        goto plain_csv_read;
    goto op_65;

    // The same READ of a CSV job: what 65 does when no message pump is due
    // and no abort is pending, by the built-in reader, the record going on
    // after the READ as above unless the reader set the jump register
    // elsewhere (the end of the data with a jump given) or stopped.
plain_csv_read:
    SYNC();
    --pumpCountdown;
    JumpRegister(x) = pc + 11;
    s = ReadCsvDataRecord(x, in);
    if (s != StateGoOn) {
        state = s;
        goto dispatch_state;
    }
    if (JumpRegister(x) == pc + 11)
        goto plain_read_next;
    JUMP(JumpRegister(x));

    // 64 col, n, picture: list record positions.
op_64:
    AT();
    if (TheGlobal->Rcp.noReport)
        NEXT(6);
    CALL_STATE(EXEC_CALL(x, ListDataColumns, I32(1),
                         std::min<int32_t>(std::max<int32_t>(I32(3), 1), 100), in[5]),
               6);

    // 66: write the record to the intermediate data file.
op_66:
    SYNC();
    if (--pumpCountdown < 0) {
        pumpCountdown = RecordStepsBetweenPumps;
        PumpRunMessages();
    }
    CALL_STATE(EXEC_CALL(x, WriteIdfRecord), 1);

    // 66 right before 110: what 66 does when no message pump is due and no
    // abort is pending, by the built-in writer called straight; then the
    // record's end.  Anything else runs 66 itself.
plain_write:
    if (pumpCountdown < 1 || (vq != nullptr && vq->abortFlag != AbortNone) ||
        operations.WriteIdfRecord != &WriteIdfRecord)
        goto op_66;
    SYNC();
    --pumpCountdown;
    s = WriteIdfRecord(x);
    if (s != StateGoOn) {
        state = s;
        goto dispatch_state;
    }
    if (vq != nullptr && vq->abortFlag != AbortNone)
        goto leave;
    ++pc;
    goto op_110;

    // 67: clear the record variables as at a record start.
op_67:
    SYNC();
    ClearRecordVariables(x);
    NEXT(1);

    // 68: write an output unit.
op_68:
    AT();
    SYNC();
    PumpRunMessages();
    CALL_STATE(EXEC_CALL(x, WriteOutputUnit, in), 6);

    // 69 col: copy the line just read to position col.
op_69 : {
    AT();
    const int width = TheGlobal->Rcp.cardColumns > 0 ? TheGlobal->Rcp.cardColumns : 80;
    const int32_t col = I32(1);
    for (int i = width - 1; i >= 0; --i) {
        if (x->rawForm == RawPunch)
            x->rawPunch[col + i] = x->rawPunch[1 + i];
        else
            SetRawChar(x, col + i, RawChar(x, 1 + i));
    }
    NEXT(3);
}

    // 70 a, n: clear array bytes.
op_70:
    AT();
    std::memset(x->arrays + I32(1), 0, static_cast<size_t>(I32(3)));
    NEXT(5);

    // 71 col: one code of the list as a punch code.
op_71 : {
    AT();
    bool several = false;
    const int c = OneCodeFromList(x, &several);
    x->rawPunch[I32(1)] = static_cast<uint16_t>(c << 4);
    NEXT(3);
}

    // 72 from, to, n: move record positions.
op_72 : {
    AT();
    const int32_t from = I32(1), to = I32(3), n = I32(5);
    if (n > 0) {
        if (x->rawForm == RawChars)
            std::memmove(x->rawChars + to, x->rawChars + from, static_cast<size_t>(n) * 2);
        else if (x->rawForm == RawBytes)
            std::memmove(x->rawBytes + to, x->rawBytes + from, static_cast<size_t>(n));
        else
            std::memmove(x->rawPunch + to, x->rawPunch + from, static_cast<size_t>(n) * 2);
    }
    NEXT(7);
}

    // 73 mask: the current column's punch code.
op_73:
    AT();
    PUSH_TRUTH(x->currentColumn >= 1 && x->currentColumn <= x->rawLength &&
                   (x->rawPunch[x->currentColumn] & static_cast<uint16_t>(in[1])) != 0,
               2);

    // 74 src, dst, n: spread the punches of a column.
op_74 : {
    AT();
    const int32_t src = I32(1), dst = I32(3), n = I32(5);
    const uint16_t p = x->rawPunch[src];
    for (int32_t i = 0; i < n; ++i)
        x->rawPunch[dst + i] = 0;
    int32_t at = 0;
    bool tooMany = false;
    for (int row = 0; row < 12; ++row) {
        const uint16_t bit = static_cast<uint16_t>(0x8000u >> row);
        if (!(p & bit))
            continue;
        if (at >= n) {
            tooMany = true;
            break;
        }
        x->rawPunch[dst + at++] = bit;
    }
    if (tooMany) {
        SYNC();
        x->listingLength = 0;
        x->listingKind = 2;
        DataError(x, EmTooManyValuesExpand, SysXERRET);
    }
    NEXT(7);
}

    // 75 col, n: real from a numeric field.
op_75:
    AT();
    x->real = NumberFromField(x, I32(1), I32(3), false);
    NEXT(5);

    // 76 col, n: real into n positions.
op_76:
    AT();
    SYNC();
    RealToField(x, I32(1), I32(3));
    NEXT(5);

    // 77 col, shift, n: punches to codes.
op_77 : {
    AT();
    const uint16_t p = x->rawPunch[I32(1)];
    const int shift = in[3];
    const int32_t n = I32(4);
    bool full = false;
    if (n > 0) {
        for (int32_t k = 0; k < n; ++k) {
            const int bit = shift + k;
            if (bit < 16 && (p & (0x8000u >> bit))) {
                if (CurrentListFull(x)) {
                    full = true;
                    break;
                }
                AppendCode(x, x->codeNumber);
            }
            ++x->codeNumber;
        }
    } else {
        for (int32_t k = 0; k < -n; ++k) {
            const int bit = 15 - shift - k;
            if (bit >= 0 && (p & (0x8000u >> bit))) {
                if (CurrentListFull(x)) {
                    full = true;
                    break;
                }
                AppendCode(x, x->codeNumber);
            }
            ++x->codeNumber;
        }
    }
    if (full) {
        SYNC();
        DataError(x, EmMoreThan1000ValuesSet, SysXERRMK);
    }
    NEXT(6);
}

    // 78 col, mask: current column := col; push truth.
op_78:
    AT();
    x->currentColumn = I32(1);
    PUSH_TRUTH((x->rawPunch[I32(1)] & static_cast<uint16_t>(in[3])) != 0, 4);

    // 79 col, start, n: some punch row set.
op_79 : {
    AT();
    const int32_t col = I32(1);
    const int start = in[3], n = in[4];
    bool any = false;
    for (int k = 0; k < n && !any; ++k) {
        const int bit = start + k;
        any = (x->rawPunch[col + bit / 16] & (0x8000u >> (bit % 16))) != 0;
    }
    PUSH_TRUTH(any, 5);
}

    // 80 col, n: count non-blank positions (punches in column binary).
op_80 : {
    AT();
    const int32_t col = I32(1), n = I32(3);
    for (int32_t i = 0; i < n; ++i)
        x->acc += x->rawForm == RawPunch ? PunchCount(x->rawPunch[col + i]) : !RawBlank(x, col + i);
    NEXT(5);
}

    // 81 col, n: blank positions.
op_81 : {
    AT();
    const int32_t col = I32(1), n = I32(3);
    for (int32_t i = 0; i < n; ++i) {
        if (x->rawForm == RawPunch)
            x->rawPunch[col + i] = 0;
        else
            SetRawChar(x, col + i, L' ');
    }
    NEXT(5);
}

    // 82 var, size: acc := integer of var.
op_82:
    AT();
    if (in[3] == 4) {
        const int32_t v = Int32At(VAR(1));
        x->acc = v == MissingInteger32 ? MissingInteger : v;
    } else if (in[3] == 8) {
        x->acc = Int64At(VAR(1));
    } else {
        SYNC();
        DataError(x, EmExecutionProgramErrorFaultyInstruction, SystemVariableNone);
    }
    NEXT(4);

    // 83 k: acc := k.
op_83:
    x->acc = code[pc + 1];
    NEXT(2);

    // 84 var, size: real into an integer variable.
op_84 : {
    AT();
    const double r = x->real;
    int64_t rounded;
    if (in[3] == 4) {
        int32_t v = MissingInteger32;
        if (r != MissingReal && RoundHalfAwayBelow(r, 1e9, rounded)) {
            v = static_cast<int32_t>(rounded);
        } else if (r != MissingReal) {
            const double k = RoundHalfAway(r);
            if (k >= -1e9 && k <= 1e9) {
                v = static_cast<int32_t>(k);
            } else {
                SYNC();
                x->listingLength = 0;
                x->listingKind = 2;
                DataError(x, EmAttemptStoreTooLargeValue, SysXERRRI);
            }
        }
        Int32ToWords(v, VAR(1));
    } else if (in[3] == 8) {
        int64_t v = MissingInteger;
        if (r != MissingReal && RoundHalfAwayBelow(r, 0x1p52, rounded)) {
            v = rounded;
        } else if (r != MissingReal) {
            const double k = RoundHalfAway(r);
            if (k > -9.2e18 && k < 9.2e18) {
                v = static_cast<int64_t>(k);
            } else {
                SYNC();
                x->listingLength = 0;
                x->listingKind = 2;
                DataError(x, EmAttemptStoreTooLargeValue, SysXERRRI);
            }
        }
        Int64ToWords(v, VAR(1));
    } else {
        SYNC();
        DataError(x, EmExecutionProgramErrorFaultyInstruction, SystemVariableNone);
    }
    NEXT(4);
}

    // 85 n, values: acc := value number acc.
op_85 : {
    AT();
    const int n = in[1];
    const int length = 2 + (n > 1 ? n - 1 : 0);
    const int values = (n - 1) / 2;
    if (x->acc < 1 || x->acc > values) {
        x->acc = MissingInteger;
    } else {
        const int32_t v = I32(2 + 2 * (static_cast<int>(x->acc) - 1));
        x->acc = v == MissingInteger32 ? MissingInteger : v;
    }
    NEXT(length);
}

    // 86: acc := 0; 87: acc2 := acc.
op_86:
    x->acc = 0;
    NEXT(1);
op_87:
    x->acc2 = x->acc;
    NEXT(1);

    // 88 k: a non-empty rows list becomes 1..k.
op_88 : {
    AT();
    if (x->rowsBuilding > 0) {
        const int k = in[1] < CodeListLimit ? in[1] : CodeListLimit;
        for (int i = 0; i < k; ++i)
            x->rows[i] = static_cast<int16_t>(i + 1);
        x->rowsBuilding = k > 0 ? k : 0;
    }
    NEXT(2);
}

    // 89 a, b: range of acc with 32-bit bounds.
op_89:
    AT();
    RangeCode(x, x->acc, I32(1), I32(3), x->codeNumber);
    x->codeNumber += static_cast<int32_t>(RangeSize(I32(1), I32(3)));
    NEXT(5);

    // 90 col, n: acc := the integer in the field.
op_90:
    AT();
    x->acc = FieldWholeNumber(x, I32(1), I32(3));
    NEXT(5);

    // 91 v: acc := v (long form).
op_91:
    AT();
    x->acc = Int64At(in + 1);
    NEXT(5);

    // 92-95 n: set operations of the two lists.
op_92:
op_93:
op_94:
op_95:
    AT();
    ListSetOperation(x, in[0], in[1]);
    NEXT(2);

    // 96 k: product of the lists.
op_96 : {
    AT();
    const int k = in[1];
    const int ra = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    const int rb = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    std::memcpy(x->rowsSave, x->rows, static_cast<size_t>(ra) * 2);
    int count = 0;
    bool over = false;
    for (int j = 0; j < rb && !over; ++j) {
        for (int i = 0; i < ra; ++i) {
            if (count >= CodeListLimit) {
                over = true;
                break;
            }
            x->rows[count++] = static_cast<int16_t>((x->columns[j] - 1) * k + x->rowsSave[i]);
        }
    }
    x->rowsBuilding = count;
    if (over) {
        SYNC();
        x->listingLength = 0;
        x->listingKind = 2;
        DataError(x, EmAttemptStoreMoreThan1000, SysXERRMK);
    }
    NEXT(2);
}

    // 97 x, k: acc and acc2 := k(acc2 - 1) + acc.
op_97 : {
    AT();
    const int64_t v = x->acc < 1 || x->acc2 < 1 ? 0 : in[2] * (x->acc2 - 1) + x->acc;
    x->acc = x->acc2 = v;
    NEXT(3);
}

    // 98: STOP.
op_98:
    SYNC();
    NoteEngineMessage(Owner(), EmStageExecutionHaltedStopCommand);
    goto leave;

    // 100 col: acc := punch code >> 4.
op_100:
    AT();
    x->acc = x->rawPunch[I32(1)] >> 4;
    NEXT(3);

    // 101 pos, width, x, kind, limit, y, flags: value table increment.
op_101 : {
    AT();
    const bool missing = x->weight1 == MissingReal || x->weight2 == MissingReal;
    const double weight = missing ? 0 : x->weight1 * x->weight2;
    const int width = in[3], kind = in[5], limit = in[6], flags = in[8];
    const bool tvalMissing = x->tval == MissingReal;
    const int nc = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    if (weight == 0 || (tvalMissing && (flags & 4)) || (limit != 0 && nc == 0 && !(flags & 1)) ||
        (limit < 0 && nc > 0 && limit + width <= x->columns[0]))
        NEXT(9);
    const bool floats = kind < 3;
    const int wpc = floats ? 2 : 4;
    const int32_t first = (I32(1) + 1) / 2;
    const double t = tvalMissing ? 0 : x->tval;
    const double adds[4] = {weight, tvalMissing ? 0 : weight, weight * t, weight * t * t};
    // The total column (code 0) with ITC, then every listed column: a value
    // table broken down by a column variable fills its columns as well.
    const int total = (flags & 1) ? 1 : 0;
    SYNC();
    // A table in one page takes its cells straight from the page store, as
    // a counts table's increment does: the page is asked for when the first
    // cell is raised, as the cells one by one would ask for it, and a page
    // that cannot be had leaves the table as that first cell's failed
    // access does.
    int16_t* (*const tablesSpan)(COMTXI*, int32_t, int32_t) = TheExecOperations().TablesSpan;
    const int32_t tableWords = 4 * width * wpc;
    const bool onePage = tablesSpan != nullptr && FastWays() &&
                         (first - 1) / ItfPageWords == (first + tableWords - 2) / ItfPageWords;
    int16_t* span = nullptr;
    for (int i = 0; i < total + nc; ++i) {
        const int c = i < total ? 0 : x->columns[i - total];
        if (c < 0 || c >= width) {
            DataError(x, EmMoreThan1000ValuesSet, SysXERRMK);
            continue;
        }
        if (onePage) {
            if (span == nullptr && (span = tablesSpan(x, first, tableWords)) == nullptr)
                NEXT(9);
            for (int plane = 0; plane < 4; ++plane) {
                int16_t* const at = span + (plane * width + c) * wpc;
                if (floats)
                    AddToCell(at, static_cast<float>(adds[plane]));
                else
                    AddToCell(at, adds[plane]);
            }
            continue;
        }
        for (int plane = 0; plane < 4; ++plane) {
            const int32_t word = first + (plane * width + c) * wpc;
            if (floats) {
                x->txFour.f = static_cast<float>(adds[plane]);
                s = EXEC_CALL(x, TXDIS, ')', word);
            } else {
                x->txDouble = adds[plane];
                s = EXEC_CALL(x, TXDIS, '*', word);
            }
            if (s != StateGoOn) {
                state = s;
                goto dispatch_state;
            }
        }
    }
    NEXT(9);
}

    // 103: acc := the columns list's count.
op_103:
    x->acc = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    NEXT(1);

    // 104 a, b: re-number the columns list's codes into the current list.
op_104 : {
    AT();
    const int32_t a = I32(1), b = I32(3);
    const int nc = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    for (int i = 0; i < nc; ++i)
        RangeCode(x, x->columns[i], a, b, x->codeNumber);
    x->codeNumber += static_cast<int32_t>(RangeSize(a, b));
    NEXT(5);
}

    // 105 length: start of a block (loop window).
op_105:
    if (x->noLoop)
        NEXT(3);
    SYNC();
    PumpRunMessages();
    if (vq != nullptr && vq->abortFlag != AbortNone)
        goto leave;
    x->windowClass = x->blockClasses[pc];
    x->windowStart = pc + 3 + x->codeBase;
    x->windowEnd = pc + Int32At(code + pc + 1) + x->codeBase;
    x->windowEntry = x->windowStart;
    if (FastWays())
        x->windowEntry =
            WindowEntry(x, code, marks, pc + 3, x->windowEnd - x->codeBase) + x->codeBase;
    x->windowHeld = true;
    x->recordCounter = 1;
    // A streamed pass starts again for every window, unless the windows
    // take its chunks in turn.
    if (!x->chunkInTurn && x->passRecords > 0 && x->chunkFirst > 0 &&
        EXEC_CALL(x, ReadPassChunk, 1) != StateGoOn)
        goto leave;
    pc = WindowNextRecord(x);
    DISPATCH();

    // 106: end of a block: the next record of the batch.  The end of a
    // joined window before the last goes on into the next window's
    // increments (a run of them all going one increment at a time).
op_106:
    if (x->windowsJoined && pc + x->codeBase != x->lastWindowEnd) [[unlikely]] {
        pc = JoinedWindowStart(code, pc);
        DISPATCH();
    }
    if (!x->windowHeld)
        NEXT(1);
    JumpRegister(x) = 0;
    ++x->recordCounter;
    pc = WindowNextRecord(x);
    DISPATCH();

    // 107 col, width, n: the rows list's codes into fields.
op_107:
    AT();
    SYNC();
    CodesToFields(x, I32(1), I32(3), in[5]);
    NEXT(6);

    // 108, 109 col, mask: OR, AND into a column.
op_108:
    AT();
    x->rawPunch[I32(1)] |= static_cast<uint16_t>(in[3]);
    NEXT(4);
op_109:
    AT();
    x->rawPunch[I32(1)] &= static_cast<uint16_t>(in[3]);
    NEXT(4);

    // 110: end of the stage code for the record, batch or stage.
op_110:
    SYNC();
    switch (x->stageKind) {
    case StageData:
        ++x->recordsProcessed;
        if (TheGlobal->Rcp.maxRecords > 0 && x->recordsProcessed == TheGlobal->Rcp.maxRecords) {
            NoteEngineMessage(Owner(), EmStageExecutionHaltedMaxrec);
            goto leave;
        }
        goto next_record; // state 96, straight away
    case StageTables:
        GiveHeldWindowNotes(x);
        state = x->noLoop ? StateNextBatch : EndOfBatchCode(x);
        goto dispatch_state;
    default:
        goto leave;
    }

    // 111 col, width, n: integer fields into the columns list.
op_111:
    AT();
    FieldsToColumns(x, I32(1), I32(3), in[5]);
    NEXT(6);

    // 112: weights := 1.0.
op_112:
    x->weight1 = x->weight2 = 1.0;
    NEXT(1);

    // 114 k: k is in the columns list; 115 lo, hi: some code in range.
op_114 : {
    AT();
    const int32_t k = I32(1);
    const int nc = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    bool found = false;
    for (int i = 0; i < nc && !found; ++i)
        found = x->columns[i] == k;
    PUSH_TRUTH(found, 3);
}
op_115 : {
    AT();
    const int32_t lo = I32(1), hi = I32(3);
    const int nc = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    bool found = false;
    for (int i = 0; i < nc && !found; ++i)
        found = x->columns[i] >= lo && x->columns[i] <= hi;
    PUSH_TRUTH(found, 5);
}

    // 116 col, n, pos: COUNT.
op_116:
    AT();
    CountPositions(x, I32(1), I32(3), I32(5));
    NEXT(9);

    // 117-128, 180: table manipulation operands.
op_117:
op_118:
op_119 : {
    AT();
    const int need = in[0] == 118 ? 3 : 2;
    if (x->valueDepth != need) {
        SYNC();
        ProgramError(in[0] == 117 ? "%TEX" : in[0] == 118 ? "%TVAL" : "%TNEG");
        goto fault;
    }
    CALL_STATE(EXEC_CALL(x, TableOperand, in), InstructionWords(in, x->codeWords - pc + 1));
}
op_120:
op_121:
op_122:
op_123:
op_124:
op_125:
op_126:
op_128:
op_180:
    AT();
    if (in[0] == 121)
        PumpRunMessages();
    CALL_STATE(EXEC_CALL(x, TableOperand, in), InstructionWords(in, x->codeWords - pc + 1));
op_127:
    x->real = x->manip != nullptr && x->manipCells > 0 ? x->manip[0] : MissingReal;
    NEXT(1);

    // 129: array functions; 143: table search.
op_129:
    AT();
    CALL_STATE(EXEC_CALL(x, ArrayFunction, in), 5);
op_143:
    AT();
    CALL_STATE(EXEC_CALL(x, SearchTable, in), 7);

    // 130 f: text functions.
op_130:
    AT();
    if (in[1] == 151) {
        int n = x->textLength;
        while (n > 0 && x->text[n - 1] == L' ')
            --n;
        x->acc = n;
    } else if (in[1] == 152) {
        const std::wstring hay(x->text2, x->text2Length), needle(x->text, x->textLength);
        const size_t at = needle.empty() ? std::wstring::npos : hay.find(needle);
        x->acc = at == std::wstring::npos ? MissingInteger : static_cast<int64_t>(at) + 1;
    } else {
        if (x->acc == MissingInteger)
            SetText(x, L"");
        else
            SetText(x, std::to_wstring(x->acc));
    }
    NEXT(2);

    // 131: acc := real rounded.
op_131:
    if (x->real == MissingReal) {
        x->acc = MissingInteger;
    } else if (x->real < -1e18 || x->real > 1e18) {
        x->acc = MissingInteger;
        SYNC();
        x->listingLength = 0;
        x->listingKind = 2;
        DataError(x, EmAttemptStoreTooLargeValue, SysXERRRI);
    } else {
        x->acc = static_cast<int64_t>(RoundHalfAway(x->real));
    }
    NEXT(1);

    // 132: real := acc.
op_132:
    x->real = x->acc == MissingInteger ? MissingReal : static_cast<double>(x->acc);
    NEXT(1);

    // 133, 134 var: real from and to a double variable.
op_133:
    x->real = DoubleAt(x->data + x->dataIndex[Int32At(code + pc + 1)] + x->recordBase);
    NEXT(3);
op_134:
    AT();
    RealToWords(x->real, VAR(1));
    NEXT(3);

    // 135 v: real := v; 136: real2 := real; 137 k: real := k.
op_135:
    x->real = DoubleAt(code + pc + 1);
    NEXT(5);
op_136:
    x->real2 = x->real;
    NEXT(1);
op_137:
    x->real = code[pc + 1];
    NEXT(2);

    // 138 mode, a, n: codes of a multi-coded array element.
op_138:
    AT();
    SYNC();
    CALL_STATE(ArrayElementCodes(x, in), 4);

    // 139 m: array element read or written.
op_139:
    AT();
    SYNC();
    CALL_STATE(ArrayElementValue(x, in[1]), 2);

    // 140 mode, ...: array element addressing.
op_140:
    AT();
    SYNC();
    CALL_STATE(ArrayElementAddress(x, in), 10);

    // 141: start of a listing or prompting statement.
op_141:
    AT();
    SYNC();
    ListStart(x, in);
    NEXT(7);

    // 142: end of a listing or prompting statement.
op_142 : {
    SYNC();
    const int kind = x->listingKind;
    if (kind == 0) {
        x->statementRunning = 0;
        NEXT(1);
    }
    if (kind == 1 || kind == 2 || kind == 7) {
        s = EXEC_CALL(x, ListStatementEnd, kind);
        if (s != StateGoOn) {
            state = s;
            goto dispatch_state;
        }
        if (x->repeatsLeft > 1) {
            --x->repeatsLeft;
            pc = x->statementStart;
            DISPATCH();
        }
        x->statementRunning = 0;
        NEXT(1);
    }
    // The prompt's line: REPLY asks with "? ".
    if (kind == 4) {
        if (x->listingLength + 2 <= ListingLineCapacity && x->listLine != nullptr) {
            x->listLine[x->listingLength++] = L'?';
            x->listLine[x->listingLength++] = L' ';
        }
    }
    if (x->listingLength > 0) {
        s = EXEC_CALL(x, EmitOutputRecord);
        x->listingLength = 0;
        if (s != StateGoOn) {
            state = s;
            goto dispatch_state;
        }
    }
    int reply = 1;
    while (reply == 1) {
        s = EXEC_CALL(x, HoldAcceptPrompt, &reply);
        if (s != StateGoOn && s != 1) {
            state = s;
            goto dispatch_state;
        }
        if (s == 1) {
            // Escape: forward to the escape mark, else back to the statement.
            SYNC();
            int32_t p = pc + 1;
            int32_t target = 0;
            // A mark of a step run as one (fused, or a plain READ or WRITE)
            // stands for the instruction it starts, which the scan steps over
            // as it would without the mark.
            while (p <= x->codeWords && marks[p] != MarkInside &&
                   (marks[p] <= 200 || marks[p] >= MarkFusedIncrement)) {
                if (marks[p] == 150) {
                    target = p + 1;
                    break;
                }
                if (marks[p] == 110)
                    break;
                p += InstructionWords(code + p, x->codeWords - p + 1);
            }
            if (target == 0) {
                LogEngineMessageText(TheGlobal, EmRequestedActionNotAvailableTime, "ESCAPE", 6);
                target = x->statementStart;
            }
            x->statementRunning = 0;
            JUMP(target);
        }
    }
    x->statementRunning = 0;
    switch (reply) {
    case 2:
        pc = x->statementStart;
        DISPATCH();
    case 3:
        // The HOLD command G goes on at the escape target.
        if (x->pc != pc)
            JUMP(x->pc);
        NEXT(1);
    case 4:
        NEXT(1);
    case 5:
        if (x->systemBinding[SysXIERR] != 0)
            BumpSystemVariable(SysXIERR);
        else
            ++x->replyCount;
        NEXT(1);
    case 6:
        goto leave;
    default:
        goto fault;
    }
}

    // 144 k: beep, or the listing flag.
op_144:
    AT();
    if (in[1] == 1)
        MessageBeep(MB_ICONEXCLAMATION);
    else
        x->listingFlag = in[1];
    x->beepFlag = true;
    NEXT(2);

    // 145: delimited label line; 147: list a whole table.
op_145:
    AT();
    CALL_STATE(EXEC_CALL(x, BuildDelimitedLabelLine, in), 3);
op_147:
    AT();
    CALL_STATE(EXEC_CALL(x, ListTableCells, in), 11);

    // 146 kind, a, b: a data location to list.
op_146:
    AT();
    x->storageKind = in[1] == 3 ? StoreColumnPunches : StoreFieldText;
    x->firstWord = I32(2);
    x->lastWord = in[1] == 3 ? I32(2) : I32(2) + I32(4) - 1;
    if (x->recordForm < 2) {
        x->currentCard = static_cast<int16_t>(I32(2) / 100);
        x->currentColumn = I32(2) % 100;
    } else {
        x->currentColumn = I32(2);
    }
    if ((x->listingKind >= 1 && x->listingKind < 4) || x->listingKind == 7)
        CALL_STATE(EXEC_CALL(x, ListRecordVariables, 0, 0), 6);
    NEXT(6);

    // 148 v, p, q: a variable to list.
op_148:
    AT();
    SYNC();
    LoadVariableEntry(in[1]);
    if ((x->listingKind >= 1 && x->listingKind < 4) || x->listingKind == 7)
        CALL_STATE(EXEC_CALL(x, ListRecordVariables, in[2], in[3]), 4);
    NEXT(4);

    // 150: the escape target mark.
op_150:
    x->escapeTarget = pc + 1;
    NEXT(1);

    // 151 n, values: real := value number acc; 160: value of the first
    // listed code whose value is present.
op_151 : {
    AT();
    const int n = in[1];
    const int length = 2 + (n > 1 ? n - 1 : 0);
    const int values = (n - 1) / 4;
    x->real = x->acc < 1 || x->acc > values ? MissingReal : DoubleAt(in + 2 + 4 * (x->acc - 1));
    NEXT(length);
}
op_160 : {
    AT();
    const int n = in[1];
    const int length = 2 + (n > 1 ? n - 1 : 0);
    const int values = (n - 1) / 4;
    const int count = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    x->real = MissingReal;
    for (int i = 0; i < count; ++i) {
        const int c = x->rows[i];
        if (c < 1 || c > values)
            continue;
        const double v = DoubleAt(in + 2 + 4 * (c - 1));
        if (v != MissingReal) {
            x->real = v;
            break;
        }
    }
    NEXT(length);
}

    // 152 pos, n, m, kind: a cell of a stored table by acc.
op_152 : {
    AT();
    if (x->acc < 1) {
        x->real = MissingReal;
        NEXT(6);
    }
    const int n = in[3];
    const int kind = in[5] & 0xFF;
    const int64_t cells = x->acc + (x->acc - 1) / (n - 1) + n;
    const int wpc = kind <= 2 ? 2 : 4;
    const int64_t word = (static_cast<int64_t>(I32(1)) + 1) / 2 + cells * wpc;
    if (word + wpc - 1 > static_cast<int64_t>(x->tablesBlocks) * 256) {
        x->real = MissingReal; // outside the tables area: nothing is read
        NEXT(6);
    }
    SYNC();
    x->cellPosition = static_cast<int32_t>(word);
    TableCellValue(kind <= 2 ? 1 : 3, &x->real);
    NEXT(6);
}

    // 153, 154: text and the work array's first 8 bytes.
op_153 : {
    char bytes[9] = {};
    if (x->manip != nullptr)
        std::memcpy(bytes, x->manip, 8);
    std::wstring t;
    for (int i = 0; i < 8; ++i)
        t.push_back(static_cast<unsigned char>(bytes[i]));
    SetText(x, t);
    NEXT(1);
}
op_154 : {
    char bytes[16] = {};
    WideCharToMultiByte(CP_ACP, 0, x->text, x->textLength < 8 ? x->textLength : 8, bytes, 16,
                        nullptr, nullptr);
    if (x->manip != nullptr)
        std::memcpy(x->manip, bytes, 8);
    NEXT(1);
}

    // 155: the two lists are the same.
op_155 : {
    const int ra = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    const int rb = x->columnsBuilding < CodeListLimit ? x->columnsBuilding : CodeListLimit;
    PUSH_TRUTH(ra == rb && std::memcmp(x->rows, x->columns, static_cast<size_t>(ra) * 2) == 0, 1);
}

    // 156 n, ...: %RIM.
op_156:
    AT();
    if (x->valueDepth != 1) {
        SYNC();
        ProgramError("%RIM");
        goto fault;
    }
    {
        const double value = x->valueStack[1];
        ResetStacks(x);
        CALL_STATE(EXEC_CALL(x, RimWeight, in, value), 2 + 3 * in[1]);
    }

    // 157 k: copy the write-back file; 158: rewrite its records.
op_157:
    AT();
    CALL_STATE(EXEC_CALL(x, CopyWritebackToIdf, in[1]), 2);
op_158:
    AT();
    CALL_STATE(EXEC_CALL(x, RewriteWriteback, in), 3 + (in[2] > 0 ? in[2] : 0));

    // 159 var, size: real := the integer of var.
op_159:
    AT();
    if (in[3] == 4 || in[3] == 8) {
        x->real = WholeNumberAsReal(VAR(1), in[3]);
    } else {
        SYNC();
        DataError(x, EmExecutionProgramErrorFaultyInstruction, SystemVariableNone);
    }
    NEXT(4);

    // 161: tval := real.
op_161:
    x->tval = x->real;
    NEXT(1);

    // 162-168: real comparisons.
op_162:
    PUSH_TRUTH(x->real == DoubleAt(code + pc + 1), 5);
op_163:
    PUSH_TRUTH(x->real > DoubleAt(code + pc + 1), 5);
op_164:
    PUSH_TRUTH(x->real < DoubleAt(code + pc + 1), 5);
op_165:
    PUSH_TRUTH(x->real2 == x->real, 1);
op_166:
    PUSH_TRUTH(x->real2 > x->real, 1);
op_167:
    PUSH_TRUTH(x->real2 < x->real, 1);
op_168:
    PUSH_TRUTH(DoubleAt(code + pc + 1) <= x->real && x->real <= DoubleAt(code + pc + 5), 9);

    // 169 col, mask: count punches within mask.
op_169:
    AT();
    x->acc += PunchCount(x->rawPunch[I32(1)] & static_cast<uint16_t>(in[3]));
    NEXT(4);

    // 170 nw, nb, words: string literal.
op_170 : {
    AT();
    const int nw = in[1] > 0 ? in[1] : 0;
    const int nb = in[2] > 0 ? in[2] : 0;
    SetText(x, nw < 1 ? std::wstring() : TextFromBytes(reinterpret_cast<const char*>(in + 3), nb));
    NEXT(3 + nw);
}

    // 171 col, n: text from record positions.
op_171 : {
    AT();
    const int32_t col = I32(1), n = I32(3);
    std::wstring t;
    if (x->rawForm == RawChars) {
        t.assign(x->rawChars + col, static_cast<size_t>(n));
    } else if (x->rawForm == RawBytes) {
        const char* b = reinterpret_cast<const char*>(x->rawBytes + col);
        const int valid = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, b, n, nullptr, 0);
        std::wstring w(static_cast<size_t>(n) + 1, L'\0');
        const int got = MultiByteToWideChar(valid > 0 ? CP_UTF8 : CP_ACP, 0, b, n, w.data(), n + 1);
        w.resize(got > 0 ? got : 0);
        t = w;
    } else {
        for (int32_t i = 0; i < n; ++i)
            t.push_back(RawChar(x, col + i));
    }
    if (vq != nullptr && vq->shortCharTest)
        t.erase(t.find_last_not_of(L' ') + 1);
    SetText(x, t);
    NEXT(5);
}

    // 172, 174 var, from, to, size: characters from..to of a text variable
    // read into the text register, or the register stored there.  A
    // negative bound is minus the number of the variable that holds it;
    // bounds are kept within 1..size, and a start past the end reads empty
    // and writes nothing.
op_172:
op_174 : {
    AT();
    SYNC();
    const int size = in[5];
    const int64_t from = in[3] < 0 ? VariableInt(x, -in[3]) : in[3];
    const int64_t to = in[4] < 0 ? VariableInt(x, -in[4]) : in[4];
    const int first = from < 1 ? 1 : from > size ? size + 1 : static_cast<int>(from);
    const int last = to > size ? size : to < 0 ? 0 : static_cast<int>(to);
    const int32_t word = x->dataIndex[I32(1)] + x->recordBase;
    TextVariableSubstring(in[0] == 172 ? 1 : 2, word, size, first, last);
    NEXT(6);
}

    // 173 col, n: text into record positions.
op_173 : {
    AT();
    const int32_t col = I32(1), n = I32(3);
    std::wstring t(x->text, x->textLength);
    for (wchar_t& c : t)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    if (x->rawForm == RawChars) {
        for (int32_t i = 0; i < n; ++i)
            x->rawChars[col + i] = i < static_cast<int32_t>(t.size()) ? t[i] : L' ';
    } else {
        std::string bytes(t.size() * 2 + 4, '\0');
        int got = WideCharToMultiByte(CP_ACP, 0, t.data(), static_cast<int>(t.size()), bytes.data(),
                                      static_cast<int>(bytes.size()), nullptr, nullptr);
        for (int32_t i = 0; i < n; ++i) {
            const char c = i < got ? bytes[i] : ' ';
            if (x->rawForm == RawBytes)
                x->rawBytes[col + i] = static_cast<unsigned char>(c);
            else
                x->rawPunch[col + i] = CharToPunch(c);
        }
    }
    NEXT(5);
}

    // 175: text2 := text.
op_175:
    std::memcpy(x->text2, x->text, static_cast<size_t>(x->textLength + 1) * 2);
    x->text2Length = x->textLength;
    NEXT(1);

    // 176-178: text comparisons.
op_176:
    PUSH_TRUTH(CompareTexts(x) == 0, 1);
op_177:
    PUSH_TRUTH(CompareTexts(x) > 0, 1);
op_178:
    PUSH_TRUTH(CompareTexts(x) < 0, 1);

    // 179: concatenate.
op_179 : {
    int n = x->text2Length;
    for (int i = 0; i < x->textLength && n < TextRegisterSize; ++i)
        x->text2[n++] = x->text[i];
    x->text2Length = n;
    x->text2[n] = 0;
    std::memcpy(x->text, x->text2, static_cast<size_t>(n + 1) * 2);
    x->textLength = n;
    NEXT(1);
}

    // 181: end of an arithmetic expression.
op_181:
    if (x->valueDepth != 1) {
        SYNC();
        ProgramError("ARITH 181");
        goto fault;
    }
    x->real = x->valueStack[1];
    ResetStacks(x);
    NEXT(1);

    // 182-187: arithmetic operators; 188 f: a function.
op_182:
op_183:
op_184:
op_185:
op_186:
op_187:
    if (x->operatorDepth >= OperatorStackSize) {
        SYNC();
        ProgramError("ARITH 1902 B");
        goto fault;
    }
    x->operatorStack[++x->operatorDepth] = static_cast<int16_t>(code[pc] == 182   ? 0
                                                                : code[pc] == 183 ? 15
                                                                                  : code[pc] - 173);
    NEXT(1);
op_188:
    if (x->operatorDepth + 2 > OperatorStackSize) {
        SYNC();
        ProgramError("ARITH 1902 B");
        goto fault;
    }
    x->operatorStack[++x->operatorDepth] = code[pc + 1];
    x->operatorStack[++x->operatorDepth] = 16;
    NEXT(2);

    // 189: push real, then apply; 190: closing.
op_189:
    if (x->valueDepth >= ValueStackSize) {
        SYNC();
        ProgramError("ARITH 1902 B");
        goto fault;
    }
    x->valueStack[++x->valueDepth] = x->real;
    if (x->operatorDepth >= 1 && x->operatorStack[x->operatorDepth] == 0) {
        // The first operand of an expression meets its bottom marker, which
        // only goes.
        --x->operatorDepth;
        if (vq != nullptr && vq->abortFlag != AbortNone) {
            SYNC();
            goto leave;
        }
        NEXT(1);
    }
    if (PlainBinaryOperation(x)) {
        if (vq != nullptr && vq->abortFlag != AbortNone) {
            SYNC();
            goto leave;
        }
        NEXT(1);
    }
    CALL_STATE(ApplyArithOperator(), 1);
op_190:
    if (PlainBinaryOperation(x)) {
        if (vq != nullptr && vq->abortFlag != AbortNone) {
            SYNC();
            goto leave;
        }
        NEXT(1);
    }
    CALL_STATE(ApplyArithOperator(), 1);

    // 191: the top value cut to its integer part.
op_191:
    if (x->valueDepth >= 1 && x->valueStack[x->valueDepth] != MissingReal)
        x->valueStack[x->valueDepth] = std::trunc(x->valueStack[x->valueDepth]);
    NEXT(1);

    // 192, 193: save and restore the rows list.
op_192 : {
    const int n = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
    std::memcpy(x->rowsSave, x->rows, static_cast<size_t>(n) * 2);
    x->rowsSaveCount = n;
    x->codeNumberSave = x->codeNumber;
    x->savedCodeSave = x->savedCode;
    x->singleSourceSave = x->singleSource;
    NEXT(1);
}
op_193:
    std::memcpy(x->rows, x->rowsSave, static_cast<size_t>(x->rowsSaveCount) * 2);
    x->rowsBuilding = x->rowsSaveCount;
    x->codeNumber = x->codeNumberSave;
    x->savedCode = x->savedCodeSave;
    x->singleSource = x->singleSourceSave;
    x->listSelector = 1;
    NEXT(1);

    // 194, 195: weights from real.
op_194:
    x->weight1 = x->real;
    NEXT(1);
op_195:
    x->weight2 = x->real;
    NEXT(1);

    // 196-198 v: long comparisons.
op_196:
    PUSH_TRUTH(x->acc == Int64At(code + pc + 1), 5);
op_197:
    PUSH_TRUTH(x->acc > Int64At(code + pc + 1), 5);
op_198:
    PUSH_TRUTH(x->acc < Int64At(code + pc + 1), 5);

    // 199: CSV field assignment.
op_199:
    AT();
    CALL_STATE(EXEC_CALL(x, AssignCsvField, in), 3);

leave:
    x->pc = pc;
    GiveHeldWindowNotes(x);
#undef DISPATCH
#undef DISPATCH_DATA
#undef NEXT
#undef AT
#undef I32
#undef VAR
#undef SYNC
#undef CALL_STATE
#undef PUSH_TRUTH
#undef JUMP
}

void RunStage() {
    COMTXI* x = TheExec();
    vqvars* vq = TheEngine();
    HWND owner = Owner();
    switch (x->stageKind) {
    case StageData:
        if (vq != nullptr && vq->statusWindow1 != nullptr)
            SetRunTitle(owner, "Reading data");
        ResetStacks(x);
        RunStageFrom(x, StateNextRecord);
        return;
    case StageManip:
        SetRunTitle(owner, "Manipulating tables");
        ResetStacks(x);
        x->pc = 1;
        RunStageFrom(x, StateGoOn);
        return;
    case StageSheets:
        return;
    default:
        SetRunTitle(owner, "Incrementing tables");
        ResetStacks(x);
        x->passNumber = 0;
        RunStageFrom(x, StateNextBatch);
        return;
    }
}
