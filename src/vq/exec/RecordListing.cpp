// The record listing: the listing line and its emission, the written forms
// of variables and data locations, delimited listings with their header
// rows and code labels, LIST #table and the label reader.
#include "vq/exec/RecordListing.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/EngineCatalogues.h"
#include "core/Encodings.h"
#include "core/GlobalRecord.h"
#include "core/LittleEndian.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "dataentry/PunchCodes.h"
#include "project/Setfmt.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/NumberField.h"
#include "vq/exec/RawInput.h"
#include "vq/exec/ReportPages.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/host/WorkFileStore.h"

namespace {
// Builds listing text piece by piece in x->listLine and sends it where x->listingKind says: 1 to
// the report, 2 to 6 to the display window, 7 to the delimited file. Items append through Put, and
// Emit sends and empties the line; a delimited row may leave in many emissions and ends when
// ListStatementEnd adds its line end. ListingState keeps the output buffers, the header row flags
// and the label reading position between calls, so StartDelimitedStatement must run before a
// delimited statement's items. Labels come from ReadLabelRecord, one group a call, once
// readPosition and firstRead are set.
constexpr int LabelsUnit = 52;
// A threshold, not a limit: a buffer is written out once it holds this much, after the piece that
// reached it has been added whole.
constexpr size_t OutputBufferBytes = 1 << 16;
constexpr int PumpEvery = 256; // delimited emissions between message pumps
constexpr int LabelPieceBytes = 512;
// Indexed by row, where row r is the bit 0x8000 >> (r - 1). So 0x8000 gives "&", 0x2000 gives "0"
// and 0x0010 gives "9"; the order must stay as it is.
const wchar_t PunchRowChars[] = L"&-0123456789";

// Two characters as one word, the first in the low byte: '%' and 'H' give 0x4825. Label file words
// are compared in this form.
constexpr int16_t LabelWord(char a, char b) {
    return static_cast<int16_t>(static_cast<unsigned char>(a) |
                                (static_cast<unsigned char>(b) << 8));
}

bool Open(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// The buffer is emptied even when the file is not open or the write fails, so it cannot grow
// without end.
void WriteAll(HANDLE file, std::string& buffer) {
    if (Open(file) && !buffer.empty()) {
        DWORD written = 0;
        WriteFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &written, nullptr);
    }
    buffer.clear();
}

// The delimited listing file's buffer: a whole line's UTF-8 bytes always
// fit after the write threshold.
constexpr size_t CsvBufferBytes = OutputBufferBytes + 3 * ListingLineCapacity + 16;

// The fill goes back to 0 whatever the write did. CsvRoom counts on this: it promises room for a
// whole line only while the fill is below the threshold.
void WriteCsv(ListingState* st) {
    if (Open(st->csvFile) && st->csvFill > 0) {
        DWORD written = 0;
        WriteFile(st->csvFile, st->csvBytes.get(), static_cast<DWORD>(st->csvFill), &written, nullptr);
    }
    st->csvFill = 0;
}

// Where the next line's bytes go.
char* CsvRoom(ListingState* st) {
    // Made on first use. Whoever writes at the returned place must add the bytes to csvFill and
    // call WriteCsv at the threshold, or the next line may run past the buffer.
    if (!st->csvBytes)
        st->csvBytes.reset(new char[CsvBufferBytes]);
    return st->csvBytes.get() + st->csvFill;
}

// A few bytes of their own (a row end, a closing quote).
void CsvAppend(ListingState* st, const char* bytes) {
    char* out = CsvRoom(st);
    const size_t n = std::strlen(bytes);
    std::memcpy(out, bytes, n);
    st->csvFill += n;
    if (st->csvFill >= OutputBufferBytes)
        WriteCsv(st);
}

int LineWidth(const COMTXI* x) {
    if (x->listingKind == 7)
        return DelimitedLineWidth;
    return x->reportWidth > 0 ? std::min<int>(x->reportWidth, ListingLineCapacity) : 112;
}

// The line: appends that stop at its capacity.
void Put(COMTXI* x, wchar_t c) {
    // Characters past the capacity are dropped without notice. Callers that must not lose text
    // compare listingLength with the line width and emit first.
    if (x->listingLength < ListingLineCapacity)
        x->listLine[x->listingLength++] = c;
}
void Put(COMTXI* x, const wchar_t* s, int n) {
    for (int i = 0; i < n; ++i)
        Put(x, s[i]);
}
void Put(COMTXI* x, const std::wstring& s) {
    Put(x, s.data(), static_cast<int>(s.size()));
}
void PutRight(COMTXI* x, const std::wstring& s, int width) {
    // Pads on the left only. With width 5, the number 7 gets four blanks before it, while 123456
    // is written whole and takes six places.
    for (int i = static_cast<int>(s.size()); i < width; ++i)
        Put(x, L' ');
    Put(x, s);
}

std::wstring Number(int64_t v) {
    return std::to_wstring(v);
}
// The decimal digits of u written backwards from end, two at a time.
template <typename Unsigned> void PutDigitsBackwards(wchar_t* end, Unsigned u) {
    static constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324"
                                    "25262728293031323334353637383940414243444546474849"
                                    "50515253545556575859606162636465666768697071727374"
                                    "75767778798081828384858687888990919293949596979899";
    // Has no bound of its own, so the caller must have counted the digits. For 1234 the loop
    // writes "34" at the end and leaves 12, which the last step writes before it.
    while (u >= 100) {
        const unsigned pair = static_cast<unsigned>(u % 100) * 2;
        u /= 100;
        *--end = static_cast<wchar_t>(Pairs[pair + 1]);
        *--end = static_cast<wchar_t>(Pairs[pair]);
    }
    if (u >= 10) {
        *--end = static_cast<wchar_t>(Pairs[2 * u + 1]);
        *--end = static_cast<wchar_t>(Pairs[2 * u]);
    } else {
        *--end = static_cast<wchar_t>(L'0' + u);
    }
}

int DecimalDigits(uint64_t u) {
    int digits = 1;
    // The digit count is tested first because 10 to the 19th is the last power that fits 64 bits.
    // The limit wraps after the 20th digit, but it is not compared again. 999 gives 3 and 1000
    // gives 4.
    for (uint64_t limit = 10; digits < 20 && u >= limit; limit *= 10)
        ++digits;
    return digits;
}

// A decimal number straight into the line, its digits written from the
// right once their count is known.
void PutNumber(COMTXI* x, int64_t v) {
    // Negated as an unsigned number, so that the smallest 64-bit value, whose negative does not
    // fit int64_t, still gives its right magnitude.
    const uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const int n = DecimalDigits(u) + (v < 0 ? 1 : 0);
    // Near the capacity the number goes character by character through Put, which keeps the
    // leading digits and drops the rest.
    if (x->listingLength + n > ListingLineCapacity) { // cut at the capacity
        char text[24];
        const int length = static_cast<int>(std::to_chars(text, text + sizeof text, v).ptr - text);
        for (int i = 0; i < length; ++i)
            Put(x, static_cast<wchar_t>(text[i]));
        return;
    }
    wchar_t* at = x->listLine + x->listingLength;
    if (v < 0)
        *at = L'-';
    if (u <= UINT32_MAX)
        PutDigitsBackwards(at + n, static_cast<uint32_t>(u));
    else
        PutDigitsBackwards(at + n, u);
    x->listingLength += n;
}

int EmitDelimited(COMTXI* x, ListingState* st);

// Emits the line and empties it.  The built-in emission of a delimited
// line is called directly; anything else goes through the operations table.
int Emit(COMTXI* x) {
    // The short way is taken only while the table still names the built-in emission, so a
    // replacement put into the table sees the delimited lines too.
    const auto emit = TheExecOperations().EmitOutputRecord;
    int s;
    if (emit == EmitOutputRecord && x->listingKind == 7 && x->listing != nullptr &&
        x->listLine != nullptr)
        s = EmitDelimited(x, x->listing);
    else
        s = emit != nullptr ? emit(x) : MissingOperation(x, "EmitOutputRecord");
    x->listingLength = 0;
    return s;
}

// A text's tabs and line ends as blanks (a tab-separated listing has no
// quoting to keep them).
void BlankControls(std::wstring& s) {
    for (wchar_t& c : s)
        if (c == L'\t' || c == L'\r' || c == L'\n')
            c = L' ';
}

// Doubles the quotes inside only: a"b becomes a""b. The enclosing quotes are the caller's to add.
std::wstring Doubled(const std::wstring& s) {
    std::wstring out;
    out.reserve(s.size() + 2);
    for (const wchar_t c : s) {
        out.push_back(c);
        if (c == L'"')
            out.push_back(L'"');
    }
    return out;
}

// A label piece for a delimited field: quotes doubled, or under the tab
// switch control characters blanked.
std::wstring FieldText(const ListingState* st, std::wstring s) {
    if (st->tabSwitch)
        BlankControls(s);
    else
        s = Doubled(s);
    return s;
}

std::wstring Widen(const std::string& bytes) {
    std::wstring wide(bytes.size() + 1, L'\0');
    const int n = EngineTextToWideN(TheEngine(), bytes.data(), static_cast<int>(bytes.size()),
                                    wide.data(), static_cast<int>(wide.size()));
    // A failed conversion gives a negative count, which becomes an empty text here.
    wide.resize(static_cast<size_t>(std::max(n, 0)));
    return wide;
}

// The written number of a data location.  The reader puts card n of a
// record at position n * 100 + 1, so on cards the position is already the
// card * 100 + column the script wrote, as it is the column of one record.
int32_t LocationNumber(const COMTXI*, int32_t position) {
    return position;
}

// The raw record's position as a character, and as a punch.
wchar_t RawCharacter(const COMTXI* x, int32_t p) {
    // Positions count from 1. Those outside the record read as blanks, so a field that reaches
    // past a short record lists blanks there.
    if (p < 1 || p > x->rawLength)
        return L' ';
    switch (x->rawForm) {
    case RawChars:
        return x->rawChars[p];
    case RawBytes:
        return static_cast<wchar_t>(x->rawBytes[p]);
    default: {
        wchar_t unit = 0;
        PunchesToWideChars(TheGlobal, &x->rawPunch[p], 1, &unit);
        return static_cast<wchar_t>(unit & 0xFF);
    }
    }
}

uint16_t RawPunches(const COMTXI* x, int32_t p) {
    // Outside the record there are no punches, in step with the blank that RawCharacter gives. In
    // the character forms the character is turned into its punches.
    if (p < 1 || p > x->rawLength)
        return 0;
    if (x->rawForm == RawPunch)
        return x->rawPunch[p];
    const wchar_t c = RawCharacter(x, p);
    uint16_t code = 0;
    WideCharsToPunches(&c, 1, &code);
    return code;
}

// The codes held by the current single- or multi-coded variable.
std::vector<int> HeldCodes(const COMTXI* x) {
    // The codes come out in ascending order, which WriteCodeLabels relies on when it takes the
    // last one as the highest.
    std::vector<int> codes;
    const int16_t* w = x->data + x->firstWord;
    const ExecVariable& v = x->current;
    if (x->storageKind == StoreSingleCode) {
        const int b = v.firstBit;
        const int width = v.width;
        // The code is a bit field counted from the word's high bit and must lie within that word.
        // With first bit 4 and width 3 the shift is 9, so the word 0x0A00 gives code 5. A field of
        // 0 means no code.
        if (width >= 1 && b + width <= 16) {
            const int code =
                (static_cast<uint16_t>(w[0]) >> (16 - b - width)) & ((1 << width) - 1);
            if (code > 0)
                codes.push_back(code);
        }
    } else {
        for (int c = 1; c <= v.count; ++c) {
            // Code c has one bit of its own, counted from the first word's high bit and running on
            // into later words. With first bit 12, code 6 is bit 17: the second word, mask 0x4000.
            const int bit = v.firstBit + c - 1;
            if (static_cast<uint16_t>(w[bit / 16]) & (0x8000u >> (bit % 16)))
                codes.push_back(c);
        }
    }
    return codes;
}

bool IsIobs(const COMTXI* x) {
    // Comparing five characters takes in the terminating zero, so the name must be exactly IOBS,
    // in either case, and a longer name beginning that way does not match.
    return _strnicmp(x->current.name, "IOBS", 5) == 0;
}

// The name of a data location or variable as a names row writes it.
std::wstring ItemName(const COMTXI* x) {
    // A column gives its number and a field its range, such as 101-105. A field of a single
    // position is written like a column.
    if (x->storageKind == StoreColumnPunches)
        return Number(LocationNumber(x, x->firstWord));
    if (x->storageKind == StoreFieldText) {
        if (x->lastWord <= x->firstWord)
            return Number(LocationNumber(x, x->firstWord));
        return Number(LocationNumber(x, x->firstWord)) + L"-" +
               Number(LocationNumber(x, x->lastWord));
    }
    if (IsIobs(x))
        return L"SERIAL";
    return Widen(std::string(x->current.name, strnlen(x->current.name, 31)));
}

wchar_t CharSetting(const char* key, int setting, wchar_t fallback) {
    const vqvars* vq = TheEngine();
    const int v = SettingInForce(key);
    // A setting of 0 counts as not set and gives the caller's fallback.
    if (v == 0)
        return fallback;
    return static_cast<wchar_t>(
        FormatCharValue(vq != nullptr && vq->unicodeText != 0, setting, v) & 0xFFFF);
}

int SettingRow(const char* key) {
    return SetfmtFind(key) + 1;
}

// The label of the first group of a text set, pieces joined by a blank.
// False when the set has no item group.
bool FirstGroupLabel(COMTXI* x, int32_t set, std::vector<std::string>* pieces) {
    ListingState* st = ListingOf(x);
    // Restarts the label reader at this set, so it must not be called in the middle of another
    // reading. The pieces are copied because the next reading clears them.
    st->readPosition = set;
    st->firstRead = 0;
    const int kind = ReadLabelRecord(x);
    if (kind == LabelGroupEnd)
        return false;
    *pieces = st->pieces;
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// State and buffered output.

ListingState* ListingOf(COMTXI* x) {
    if (x->listing == nullptr)
        x->listing = new (std::nothrow) ListingState;
    return x->listing;
}

void FlushListingOutput(COMTXI* x) {
    if (x->listing == nullptr)
        return;
    // Bytes wait in two separate buffers, one for the report and one for the delimited file, and
    // both must be written for the files to be complete.
    WriteAll(x->reportFile, x->listing->reportBuffer);
    WriteCsv(x->listing);
}

void ReportWriteBytes(COMTXI* x, const char* bytes, size_t n) {
    ListingState* st = ListingOf(x);
    // Without memory for the state the bytes go straight to the file, so the report does not lose
    // them.
    if (st == nullptr) {
        DWORD written = 0;
        WriteFile(x->reportFile, bytes, static_cast<DWORD>(n), &written, nullptr);
        return;
    }
    st->reportBuffer.append(bytes, n);
    if (st->reportBuffer.size() >= OutputBufferBytes)
        WriteAll(x->reportFile, st->reportBuffer);
}

void FreeListingState(COMTXI* x) {
    ListingState* st = x->listing;
    if (st == nullptr)
        return;
    // Must come before the handle is closed and the state deleted: WriteCsv drops whatever it
    // holds once the file is not open.
    FlushListingOutput(x);
    if (Open(st->csvFile))
        CloseHandle(st->csvFile);
    if (x->displayWindow != nullptr)
        DestroyDisplayWindow(x);
    delete st;
    x->listing = nullptr;
}

std::wstring CurrentSerialText(COMTXI* x) {
    const std::vector<uint16_t> cells = CurrentSerialCells(x);
    std::wstring text;
    for (const uint16_t c : cells) {
        if (x->rawForm == RawPunch) {
            wchar_t unit = 0;
            PunchesToWideChars(TheGlobal, &c, 1, &unit);
            text.push_back(static_cast<wchar_t>(unit & 0xFF));
        } else {
            text.push_back(static_cast<wchar_t>(c));
        }
    }
    // The serial is cut to 130 characters, so serials that differ only beyond that compare as
    // equal and get no new "Record" heading.
    if (text.size() > 130)
        text.resize(130);
    return text;
}

void StartDelimitedStatement(COMTXI* x, const int16_t* in, bool repeating) {
    ListingState* st = ListingOf(x);
    if (st == nullptr)
        return;
    // Each row begins without a separator, header rows included. A repeated run of the statement
    // stops after this, keeping the header flags as ListStatementEnd left them.
    st->firstItem = 1;
    if (repeating)
        return;
    st->tabSwitch = in[4];
    // The header rows are written once, the first time the statement runs.
    const int64_t key = (static_cast<int64_t>(x->stageNumber) << 32) | static_cast<uint32_t>(x->pc);
    const bool done =
        std::find(st->headersWritten.begin(), st->headersWritten.end(), key) != st->headersWritten.end();
    // Once a statement's headers are noted as written, both flags are 0 and its later runs give
    // value rows only.
    st->namesRows = done ? 0 : in[5];
    st->labelsRows = done ? 0 : in[6];
    if (!done && (in[5] > 0 || in[6] > 0))
        st->headersWritten.push_back(key);
}

// ---------------------------------------------------------------------------
// Emission.

namespace {
// Makes the delimited listing file on the phase's first delimited line.
void OpenDelimitedFile(COMTXI* x, ListingState* st) {
    vqvars* vq = TheEngine();
    const RunControl& rc = TheGlobal->Rcp;
    // Set before the file is made, so a failure is reported once and later lines are dropped
    // without another try.
    st->csvTried = true;
    char path[2 * PathBufferSize] = {};
    const bool tablesCsv = rc.spreadsheetFormat == 3;
    // The short form would share "base.csv" with Tables.csv, which
    // the print phase replaces: the listing then keeps its word form.
    int shortForm = vq != nullptr ? vq->oldNames : 0;
    if (shortForm && tablesCsv) {
        shortForm = 0;
        RunLogLine(vq, LogDetail,
                   "The delimited listing keeps the name \" Report.csv\" beside Tables.csv");
    }
    ReportCsvFileName(nullptr, rc.outputBase, shortForm, path, sizeof path);
    st->csvPath = path;
    // An earlier listing of the same name is removed, so the new one starts empty.
    DeleteFileA(path);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (vq == nullptr || EngineCreateFile(vq, path, TextUtf8, FILE_SHARE_READ, &file) != 0) {
        st->csvFile = INVALID_HANDLE_VALUE;
        FlushListingOutput(x);
        RunMessageSystemError(nullptr, MsgFileWriteFailed, path, MB_OK | MB_ICONWARNING);
        if (vq != nullptr)
            vq->abortFlag = AbortByError;
    } else {
        st->csvFile = file;
    }
}

// Kind 7: the line's characters go to the delimited listing file as UTF-8,
// without a line end.
int EmitDelimited(COMTXI* x, ListingState* st) {
    // Counts emissions, not rows. A long listing still lets the run's messages through once every
    // PumpEvery emissions.
    if (--st->pumpCountdown <= 0) {
        st->pumpCountdown = PumpEvery;
        PumpRunMessages();
    }
    // Comes before the test for an empty line, so even an empty first emission makes the file.
    // ListStatementEnd can then write a row end for a row without text.
    if (!st->csvTried)
        OpenDelimitedFile(x, st);
    const int n = x->listingLength;
    x->listingLength = 0;
    // The line has already been emptied, so text meant for a file that could not be opened does
    // not pile up.
    if (n <= 0 || !Open(st->csvFile))
        return StateGoOn;
    const wchar_t* line = x->listLine;
    char* out = CsvRoom(st);
    // Most fields are plain ASCII: copied as they stand, the rest converted.
    int i = 0;
    while (i < n && line[i] < 0x80) {
        out[i] = static_cast<char>(line[i]);
        ++i;
    }
    int got = i;
    if (i < n) {
        // Converts everything from the first non-ASCII character on in one call. Three bytes for
        // each UTF-16 unit is the worst case, since a surrogate pair takes four bytes for its two
        // units. CsvBufferBytes reserves that much after the threshold.
        const int rest =
            WideCharToMultiByte(CP_UTF8, 0, line + i, n - i, out + i, (n - i) * 3, nullptr, nullptr);
        got += std::max(rest, 0);
    }
    st->csvFill += static_cast<size_t>(got);
    if (st->csvFill >= OutputBufferBytes)
        WriteCsv(st);
    return StateGoOn;
}
} // namespace

int EmitOutputRecord(COMTXI* x) {
    ListingState* st = ListingOf(x);
    const RunControl& rc = TheGlobal->Rcp;
    const int kind = x->listingKind;
    if (st == nullptr || x->listLine == nullptr)
        return StateGoOn;
    if (kind == 7)
        return EmitDelimited(x, st);
    if (kind == 1) {
        if (rc.noReport)
            return StateGoOn;
        // A "Record" heading goes out when the serial differs from the last one reported, even if
        // the line itself is empty. Records without a serial get no heading.
        if (!rc.stripReport && !x->summaryListing) {
            const std::wstring serial = CurrentSerialText(x);
            if (!serial.empty() && serial != st->reportSerial) {
                ListPageBreak(x, 1);
                // Above the limit of five that ListDataColumns tests, so the first data columns
                // listed under a new record get a ruler of their own.
                x->rulerCounter = 99;
                const std::wstring line = L" Record " + serial;
                WriteListLine(x, line.c_str(), static_cast<int>(line.size()));
                st->reportSerial = serial;
            }
        }
        if (x->listingLength > 0) {
            ListPageBreak(x, 1);
            // The stripped report takes the line as it stands; otherwise it is set in by 20 blanks
            // under its record heading.
            if (rc.stripReport) {
                WriteListLine(x, x->listLine, x->listingLength);
            } else {
                std::wstring line(20, L' ');
                line.append(x->listLine, static_cast<size_t>(x->listingLength));
                WriteListLine(x, line.c_str(), static_cast<int>(line.size()));
            }
        }
        return StateGoOn;
    }
    if (kind >= 2 && kind <= 6) {
        const std::wstring serial = CurrentSerialText(x);
        // A listingFlag of 3 asks for the record line even when the serial is empty or unchanged.
        if ((!serial.empty() && serial != st->displaySerial) || x->listingFlag == 3) {
            if (x->listingFlag == 0 || x->listingFlag == 3) {
                x->listingFlag = 1;
                if (!st->windowExists)
                    CreateDisplayWindow(x);
            }
            const std::wstring line = L"Record " + serial;
            DisplayLine(x, line.c_str());
            st->displaySerial = serial;
        }
        // Reached with the flag at 0 or 2 when no record line was due, so that the window still
        // exists before the first DisplayLine.
        if (x->listingFlag == 0 || x->listingFlag == 2) {
            x->listingFlag = 1;
            if (!st->windowExists)
                CreateDisplayWindow(x);
        }
        if (x->listingLength > 0) {
            std::wstring line(x->listLine, static_cast<size_t>(x->listingLength));
            DisplayLine(x, line.c_str());
        }
    }
    return StateGoOn;
}

int ListStatementEnd(COMTXI* x, int kind) {
    ListingState* st = ListingOf(x);
    const int s = Emit(x);
    if (kind != 7 || st == nullptr)
        return s;
    // The row ends; a header row is followed by the next row of the same
    // statement.
    if (st->csvFill > 0 || Open(st->csvFile))
        CsvAppend(st, "\r\n");
    // The flags fall one a call, so a statement with both header rows gives the names, then the
    // labels, then the values. repeatsLeft asks for the same statement again on the same record.
    if (st->namesRows > 0) {
        st->namesRows = 0;
        x->repeatsLeft = 2;
    } else if (st->labelsRows > 0) {
        st->labelsRows = 0;
        x->repeatsLeft = 2;
    }
    return s;
}

// ---------------------------------------------------------------------------
// Items.

namespace {
// The name prefix of kinds 1 to 6.
void NamePrefix(COMTXI* x, int mode) {
    // Mode 0 writes "is" or "are", mode 1 the bare name, mode 2 "set to". A field at 101 to 105
    // starts with " $(101-105) are ". Mode 2 changes the wording for variables only; data
    // locations keep "is" and "are".
    if (x->storageKind == StoreColumnPunches) {
        Put(x, L" $");
        Put(x, Number(LocationNumber(x, x->firstWord)));
        Put(x, L' ');
        if (mode != 1)
            Put(x, L"is ");
    } else if (x->storageKind == StoreFieldText) {
        Put(x, L" $(");
        Put(x, Number(LocationNumber(x, x->firstWord)));
        Put(x, L'-');
        Put(x, Number(LocationNumber(x, x->lastWord)));
        Put(x, L") ");
        if (mode != 1)
            Put(x, L"are ");
    } else {
        Put(x, L" $");
        Put(x, Widen(std::string(x->current.name, strnlen(x->current.name, 31))));
        Put(x, L' ');
        if (mode == 0)
            Put(x, L"is ");
        else if (mode == 2)
            Put(x, L"set to ");
    }
}

std::wstring PunchText(uint16_t punch, bool slashes) {
    std::wstring rows;
    for (int r = 1; r <= 12; ++r)
        if (punch & (0x8000u >> (r - 1)))
            rows.push_back(PunchRowChars[r - 1]);
    // Slashes mark several punches in one column, so that they are not taken for several columns:
    // 0xA000 gives "/&0/", while 0x8000 alone gives "&".
    if (rows.size() >= 2 && slashes)
        return L"/" + rows + L"/";
    return rows;
}

std::wstring FieldCharacters(COMTXI* x) {
    std::wstring s;
    // At most 2000 positions are taken, however long the field is.
    const int32_t last = std::min<int32_t>(x->lastWord, x->firstWord + 1999);
    for (int32_t p = x->firstWord; p <= last; ++p)
        s.push_back(RawCharacter(x, p));
    return s;
}

bool AllBlank(const std::wstring& s) {
    return s.find_first_not_of(L' ') == std::wstring::npos;
}

std::wstring TextValue(COMTXI* x) {
    // The text comes back through x->text and x->textLength, so it is copied at once; a negative
    // length gives an empty text.
    TextVariableSubstring(1, x->firstWord, x->current.count, 1, x->current.count);
    return std::wstring(x->text, static_cast<size_t>(std::max(x->textLength, 0)));
}

std::wstring Trimmed(std::wstring s) {
    while (!s.empty() && s.back() == L' ')
        s.pop_back();
    return s;
}

std::wstring RealText(double v) {
    wchar_t text[NumberTextSize + 1] = {};
    DoubleToWideText(v, text, NumberTextSize + 1);
    return text;
}

// Codes joined by ";" with the line width watched (free and delimited
// forms).  False when the item must be written again on a new line.
bool JoinCodes(COMTXI* x, const std::vector<int>& codes, int s, int W) {
    for (size_t i = 0; i < codes.size(); ++i) {
        if (i > 0)
            Put(x, L';');
        // Checked after the ";" and before the code, so a full line ends with the semicolon. If
        // the item began partway along the line, it is cut back to s and the caller starts it on a
        // new line. If it began at the line's start, moving gains nothing, so the full part is
        // emitted and the codes go on.
        if (x->listingLength >= W) {
            if (s > 0) {
                x->listingLength = s;
                return false;
            }
            Emit(x);
        }
        Put(x, Number(codes[i]));
    }
    return true;
}

// The value in the fixed or free form (kinds 1 to 6); false when the item
// must be written again.
bool PlainValue(COMTXI* x, bool free, int s, int W) {
    const int16_t* w = x->data + x->firstWord;
    switch (x->storageKind) {
    case StoreSingleCode: {
        const std::vector<int> codes = HeldCodes(x);
        const int code = codes.empty() ? 0 : codes[0];
        if (free)
            Put(x, code == 0 ? std::wstring(L"empty") : Number(code));
        else
            PutRight(x, Number(code), 5);
        return true;
    }
    case StoreMultiCode: {
        const std::vector<int> codes = HeldCodes(x);
        if (free) {
            if (codes.empty()) {
                Put(x, L"empty");
                return true;
            }
            return JoinCodes(x, codes, s, W);
        }
        // The fixed form always has three places of width 5, with 0 for a missing code: codes 2
        // and 7 give 2, 7 and 0. Further codes are not listed, only noted in a message.
        for (size_t i = 0; i < 3; ++i)
            PutRight(x, Number(i < codes.size() ? codes[i] : 0), 5);
        if (codes.size() > 3)
            NoteEngineMessageText(nullptr, EmMoreThan3ValuesListed, x->current.name,
                                  static_cast<int>(strnlen(x->current.name, 31)));
        return true;
    }
    case StoreColumnPunches: {
        const std::wstring rows = PunchText(RawPunches(x, x->firstWord), true);
        Put(x, rows.empty() ? std::wstring(L"blank") : rows);
        return true;
    }
    case StoreFieldText: {
        const std::wstring s2 = FieldCharacters(x);
        Put(x, free && AllBlank(s2) ? std::wstring(L"blank") : s2);
        return true;
    }
    case StoreReal: {
        // The missing value is an ordinary number in storage, so it has to be compared before
        // formatting. The free form says "undefined", and the fixed form passes it to
        // FormatNumberField with "?" as its mark.
        const double v = WordsToReal(w);
        if (free) {
            Put(x, v == MissingReal ? std::wstring(L"undefined ") : RealText(v));
            return true;
        }
        wchar_t cells[16];
        FormatNumberField(v, cells, 15, 4, 0, L'0', CharSetting("CNZ", SettingRow("CNZ"), L'0'),
                          L'?', 0);
        Put(x, cells, 15);
        return true;
    }
    case StoreInteger: {
        const int32_t v = WordsToInt32(w);
        if (free)
            Put(x, v == MissingInteger32 ? std::wstring(L"undefined ") : Number(v));
        else
            PutRight(x, v == MissingInteger32 ? std::wstring(L"?") : Number(v), 10);
        return true;
    }
    case StoreLong: {
        const int64_t v = WordsToInt64(w);
        if (free)
            Put(x, v == MissingInteger ? std::wstring(L"undefined ") : Number(v));
        else
            PutRight(x, v == MissingInteger ? std::wstring(L"?") : Number(v), 20);
        return true;
    }
    case StoreText: {
        std::wstring t = TextValue(x);
        if (free) {
            // The free form drops trailing blanks and writes one blank for an empty text. The
            // fixed form below pads or cuts to the variable's full count, so that columns line up.
            t = Trimmed(t);
            Put(x, t.empty() ? std::wstring(L" ") : t);
        } else {
            t.resize(static_cast<size_t>(std::max<int>(x->current.count, 0)), L' ');
            Put(x, t);
        }
        return true;
    }
    default:
        return true;
    }
}

// The value in the delimited form.
void DelimitedValue(COMTXI* x, int a, int b) {
    const ListingState* st = x->listing;
    const int16_t* w = x->data + x->firstWord;
    switch (x->storageKind) {
    case StoreSingleCode:
    case StoreMultiCode: {
        const std::vector<int> codes = HeldCodes(x);
        // Labels take precedence over the numbers; b is passed on and there also means one field
        // per code.
        if (a) {
            WriteCodeLabels(x, b);
            return;
        }
        if (b) {
            // One field per code, as the names row has one name per code.
            const wchar_t sep = st->tabSwitch ? L'\t' : L',';
            // Codes 1 and 3 of a variable with four codes give "1,,3,": a code not held leaves its
            // field empty, so the row keeps as many fields as the names row.
            for (int c = 1; c <= x->current.count; ++c) {
                if (c > 1)
                    Put(x, sep);
                if (std::find(codes.begin(), codes.end(), c) != codes.end())
                    Put(x, Number(c));
                // Emitting in the middle of a row does no harm, as an emission adds no line end.
                if (x->listingLength >= DelimitedLineWidth)
                    Emit(x);
            }
            return;
        }
        // An empty variable gives a single blank; several codes share one field, joined by
        // semicolons. With a start of 0, JoinCodes emits a full line itself and does not ask for a
        // retry.
        if (codes.empty())
            Put(x, L' ');
        else
            JoinCodes(x, codes, 0, DelimitedLineWidth);
        return;
    }
    case StoreColumnPunches: {
        const std::wstring rows = PunchText(RawPunches(x, x->firstWord), false);
        Put(x, rows.empty() ? std::wstring(L" ") : rows);
        return;
    }
    case StoreFieldText: {
        std::wstring s = FieldCharacters(x);
        if (AllBlank(s))
            s = L" ";
        if (st->tabSwitch) {
            Put(x, FieldText(st, s));
        } else if (s.find_first_of(L",\"\r\n") != std::wstring::npos) {
            // Raw data holding a separator, a quote or a line end would
            // break the row: such a field is quoted like a text.
            Put(x, L'"');
            Put(x, Doubled(s));
            Put(x, L'"');
        } else {
            Put(x, s);
        }
        return;
    }
    case StoreReal: {
        const double v = WordsToReal(w);
        Put(x, v == MissingReal ? std::wstring(L" ") : RealText(v));
        return;
    }
    case StoreInteger: {
        const int32_t v = GetI32(reinterpret_cast<const unsigned char*>(w));
        // The missing value leaves as one blank, not as its stored number.
        if (v == MissingInteger32)
            Put(x, L' ');
        else
            PutNumber(x, v);
        return;
    }
    case StoreLong: {
        const int64_t v = WordsToInt64(w);
        if (v == MissingInteger)
            Put(x, L' ');
        else
            PutNumber(x, v);
        return;
    }
    case StoreText: {
        std::wstring t = Trimmed(TextValue(x));
        // A text is quoted whatever it holds, so an empty one is written as a quoted blank. Under
        // the tab switch it has no quotes, and its tabs and line ends become blanks.
        if (t.empty())
            t = L" ";
        if (st->tabSwitch) {
            Put(x, FieldText(st, t));
        } else {
            Put(x, L'"');
            Put(x, Doubled(t));
            Put(x, L'"');
        }
        return;
    }
    default:
        return;
    }
}

bool CodedVariable(const COMTXI* x) {
    return x->storageKind == StoreSingleCode || x->storageKind == StoreMultiCode;
}

// Appends a piece of a header row, the line emitted whenever it is full.
void PutBounded(COMTXI* x, const std::wstring& s) {
    for (const wchar_t c : s) {
        if (x->listingLength >= DelimitedLineWidth)
            Emit(x);
        Put(x, c);
    }
}

void NamesRowItem(COMTXI* x, int b) {
    ListingState* st = ListingOf(x);
    const std::wstring sep = st->tabSwitch ? L"\t" : L",";
    if (st->firstItem)
        st->firstItem = 0;
    else
        PutBounded(x, sep);
    const std::wstring name = ItemName(x);
    if (b && CodedVariable(x) && !IsIobs(x)) {
        // One name for each code: a variable Q1 with three codes gives Q1_1, Q1_2 and Q1_3,
        // matching the fields that DelimitedValue writes under the same b.
        for (int c = 1; c <= x->current.count; ++c) {
            if (c > 1)
                PutBounded(x, sep);
            PutBounded(x, name + L"_" + Number(c));
        }
    } else {
        PutBounded(x, name);
    }
    Emit(x);
}

void LabelsRowItem(COMTXI* x, int b) {
    ListingState* st = ListingOf(x);
    const bool tab = st->tabSwitch != 0;
    const std::wstring sep = tab ? L"\t" : L",";
    const std::wstring open = tab ? L"" : L"\"";
    // The opening quote goes into the line together with the separator, while the closing one is
    // added at the end of the function. Leaving early in between would leave the field open.
    if (st->firstItem) {
        st->firstItem = 0;
        Emit(x);
        Put(x, open);
    } else {
        Put(x, sep + open);
    }
    std::wstring label;
    const bool location = x->storageKind == StoreColumnPunches || x->storageKind == StoreFieldText;
    if (location || IsIobs(x)) {
        label = ItemName(x);
    } else {
        std::vector<std::string> pieces;
        // The third text set is preferred, and the fourth stands in when the third is not given.
        // Without either, or when the set has no item group, the label is the name after a "$".
        const int32_t set = x->current.texts[2] > 0 ? x->current.texts[2] : x->current.texts[3];
        if (set > 0 && FirstGroupLabel(x, set, &pieces)) {
            for (size_t i = 0; i < pieces.size(); ++i) {
                const std::wstring piece = FieldText(st, Widen(pieces[i]));
                // Pieces are dropped whole, from the first that would bring the line to its width,
                // so the label is not cut in mid-word.
                if (x->listingLength + static_cast<int>(label.size() + piece.size()) + 1 >=
                    DelimitedLineWidth)
                    break;
                if (i > 0)
                    label.push_back(L' ');
                label += piece;
            }
        } else {
            label = L"$" + ItemName(x);
        }
    }
    if (b && CodedVariable(x) && !IsIobs(x)) {
        for (int c = 1; c <= x->current.count; ++c) {
            if (c > 1)
                PutBounded(x, sep + open);
            PutBounded(x, label);
            // Here the text named open serves as the closing quote of every field but the last,
            // whose quote the end of the function adds. Under the tab switch it is empty and
            // nothing is written.
            if (c < x->current.count)
                PutBounded(x, open);
        }
    } else {
        PutBounded(x, label);
    }
    Emit(x);
    if (!tab) {
        // CsvAppend writes straight into the file's buffer, so the line must have been emitted
        // first, or the quote would land before the label.
        CsvAppend(ListingOf(x), "\"");
    }
}
} // namespace

namespace {
// An integer field of a delimited row is plain ASCII: with the built-in
// emission and the listing file open, its separator and digits go straight
// into the file's buffer, the bytes its emission would put there.  False
// when the item takes the ordinary way.
bool DirectIntegerField(COMTXI* x, ListingState* st) {
    const int kind = x->storageKind;
    // The line must be empty because these bytes pass it by and would overtake any text waiting in
    // it. The file is not open until the first delimited emission, so the first item of a phase
    // takes the ordinary way and makes the file.
    if ((kind != StoreInteger && kind != StoreLong) || x->listingLength != 0 ||
        !Open(st->csvFile) || TheExecOperations().EmitOutputRecord != EmitOutputRecord)
        return false;
    const int16_t* w = x->data + x->firstWord;
    int64_t v;
    if (kind == StoreInteger) {
        const int32_t i = GetI32(reinterpret_cast<const unsigned char*>(w));
        // The 32-bit missing value becomes the 64-bit one, so a single test below serves both
        // widths.
        v = i == MissingInteger32 ? MissingInteger : i;
    } else {
        v = WordsToInt64(w);
    }
    // The same countdown as in EmitDelimited, so that rows made of integers alone still let
    // messages through.
    if (--st->pumpCountdown <= 0) {
        st->pumpCountdown = PumpEvery;
        PumpRunMessages();
    }
    char* out = CsvRoom(st);
    char* at = out;
    if (st->firstItem)
        st->firstItem = 0;
    else
        *at++ = st->tabSwitch ? '\t' : ',';
    if (v == MissingInteger)
        *at++ = ' ';
    else
        at = std::to_chars(at, at + 20, v).ptr;
    // At most 21 bytes are added, a separator and the 20 characters of the longest negative
    // number, well within the room kept after the threshold.
    st->csvFill += static_cast<size_t>(at - out);
    if (st->csvFill >= OutputBufferBytes)
        WriteCsv(st);
    return true;
}
} // namespace

int ListRecordVariables(COMTXI* x, int a, int b) {
    ListingState* st = ListingOf(x);
    if (st == nullptr || x->listLine == nullptr)
        return StateGoOn;
    const int kind = x->listingKind;
    if (kind == 0)
        return StateGoOn;
    if (kind == 7) {
        // While a header flag is up, the item writes its name or label in place of its value. The
        // names row is served first, and ListStatementEnd lowers the flags.
        if (st->namesRows > 0) {
            NamesRowItem(x, b);
            return StateGoOn;
        }
        if (st->labelsRows > 0) {
            LabelsRowItem(x, b);
            return StateGoOn;
        }
        if (DirectIntegerField(x, st))
            return StateGoOn;
        // The separator and the value leave in one emission (the bytes are
        // those of the separator emitted first).
        if (st->firstItem)
            st->firstItem = 0;
        else
            Put(x, st->tabSwitch ? L'\t' : L',');
        DelimitedValue(x, a, b);
        Emit(x);
        return StateGoOn;
    }
    const int W = LineWidth(x);
    // The summary listing comes first and gives names only. The "set to" form is next, and both
    // show names whatever the VNL setting says.
    const int mode = x->summaryListing ? 1 : st->setToForm ? 2 : 0;
    const bool free = SettingInForce("VWL") != 0;
    const bool names = mode != 0 || SettingInForce("VNL") != 0;
    // Where this item starts. Above 0, the item can be taken back and written on a new line; at 0
    // it already has a line to itself, which ends the retries.
    int s = x->listingLength;
    for (;;) {
        if (names)
            NamePrefix(x, mode);
        if (x->listingLength >= W) {
            if (s == 0)
                return StateGoOn;
            x->listingLength = s;
            Emit(x);
            s = 0;
            continue;
        }
        if (mode == 1)
            return StateGoOn;
        if (!PlainValue(x, free, s, W)) {
            Emit(x);
            s = 0;
            continue;
        }
        // With width 112, an item that starts at 100 and ends at 120 is cut back to 100, the line
        // goes out, and the item is written again from 0. An item too long even for its own line
        // is left as it is.
        if (x->listingLength > W && s > 0) {
            x->listingLength = s;
            Emit(x);
            s = 0;
            continue;
        }
        return StateGoOn;
    }
}

int ListSeveralCodes(COMTXI* x, int variable, const int16_t* codes, int n) {
    ListingState* st = ListingOf(x);
    if (st == nullptr || x->listLine == nullptr || variable < 1 || variable > x->entries)
        return StateGoOn;
    // The message's text without its severity letter and number.
    char message[EngineLineWidth + 1] = {};
    BuildEngineMessageLine(EmMoreThanOneValueSingle, message, EngineLineWidth);
    // The first six characters of the built line are passed over; trailing blanks go as well,
    // since the variable's own text starts with one.
    std::string text(message + 6, strnlen(message + 6, EngineLineWidth - 6));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    // The listing borrows the current variable, its storage fields and the listing kind, all of
    // which the running instruction still needs. Each is put back at the end, so a new way out of
    // this function must restore them too.
    const ExecVariable saved = x->current;
    const int storage = x->storageKind, first = x->firstWord, last = x->lastWord;
    const int16_t kind = x->listingKind;
    x->listingLength = 0;
    x->listingKind = 1; // a line of the report
    Put(x, Widen(text));
    // The variable as it now stands, in its "set to" form, then the codes
    // that did not fit.
    LoadVariableEntry(variable);
    // Makes ListRecordVariables show the name with "set to" under any setting. It must go back to
    // 0, or later listings would keep that wording.
    st->setToForm = 2;
    ListRecordVariables(x, 0, 0);
    st->setToForm = 0;
    // Starts at 1, leaving codes[0] to the variable's own text, and adds at most three more: codes
    // 2, 5, 7, 8, 9 give "+5+7+8" and then "+...".
    for (int i = 1; i < n && i < 4; ++i)
        Put(x, L"+" + std::to_wstring(codes[i]));
    if (n > 4)
        Put(x, std::wstring(L"+..."));
    EmitOutputRecord(x);
    x->listingLength = 0;
    x->listingKind = kind;
    x->current = saved;
    x->storageKind = storage;
    x->firstWord = first;
    x->lastWord = last;
    return StateGoOn;
}

int WriteCodeLabels(COMTXI* x, int b) {
    ListingState* st = ListingOf(x);
    const bool tab = st->tabSwitch != 0;
    const std::vector<int> held = HeldCodes(x);
    if (!b && held.empty())
        return 0;
    const int32_t set = x->current.texts[0] > 0 ? x->current.texts[0] : x->current.texts[1];
    if (set <= 0)
        return 0;
    st->readPosition = set;
    st->firstRead = 0;
    // Codes are held in ascending order, so reading can stop at this one when only the held codes
    // are wanted.
    const int last = held.empty() ? 0 : held.back();
    const int n = x->current.count;
    std::vector<std::wstring> labels(static_cast<size_t>(n + 1));
    std::vector<bool> found(static_cast<size_t>(n + 1), false);
    int j = 0;
    for (;;) {
        const int kind = ReadLabelRecord(x);
        if (kind == LabelGroupEnd)
            break;
        // Headers are passed over without counting, because j numbers the items alone: the j-th
        // item of the set is the label of code j.
        if (kind == LabelGroupHeader || kind == LabelGroupOverHeader)
            continue;
        ++j;
        if (j <= n) {
            std::wstring label;
            if (st->pieces.empty() || st->pieces[0].empty()) {
                // An item without text still gets a mark, its number in braces, so code 4 shows as
                // {4}.
                label = L"{" + Number(j) + L"}";
            } else {
                for (size_t i = 0; i < st->pieces.size(); ++i) {
                    if (i > 0)
                        label.push_back(L' ');
                    label += FieldText(st, Widen(st->pieces[i]));
                }
            }
            labels[static_cast<size_t>(j)] = label;
            found[static_cast<size_t>(j)] = true;
        }
        if (!b && j >= last)
            break;
        if (j >= n)
            break;
    }
    const std::wstring quote = tab ? L"" : L"\"";
    if (!b) {
        Put(x, quote);
        bool first = true;
        for (const int c : held) {
            // A held code that the set has no item for is left out, along with its semicolon.
            if (c > n || !found[static_cast<size_t>(c)])
                continue;
            if (!first)
                Put(x, L';');
            first = false;
            Put(x, labels[static_cast<size_t>(c)]);
            // Sent label by label, so that long labels do not gather in the line until its
            // capacity cuts them.
            Emit(x);
        }
        Put(x, quote);
        Emit(x);
        return 0;
    }
    // One field per code, filled only for held codes: with three codes and only the second held,
    // the row gets an empty field, the quoted label and another empty field.
    for (int c = 1; c <= n; ++c) {
        if (c > 1)
            Put(x, tab ? L'\t' : L',');
        if (std::find(held.begin(), held.end(), c) != held.end() && found[static_cast<size_t>(c)]) {
            Put(x, quote);
            Put(x, labels[static_cast<size_t>(c)]);
            Put(x, quote);
        }
        Emit(x);
    }
    Emit(x);
    return 0;
}

int BuildDelimitedLabelLine(COMTXI* x, const int16_t* in) {
    ListingState* st = ListingOf(x);
    if (st == nullptr || x->listLine == nullptr)
        return StateGoOn;
    const int kind = x->listingKind;
    const int W = LineWidth(x);
    st->readPosition = WordsToInt32(in + 1);
    st->firstRead = 0;
    bool written = false;
    for (;;) {
        const int group = ReadLabelRecord(x);
        if (group == LabelGroupEnd)
            break;
        for (const std::string& bytes : st->pieces) {
            std::wstring piece = Widen(bytes);
            if (kind == 7) {
                // A field of the row like any other: the separator before it
                // unless it comes first, quoted unless fields are tab
                // separated.
                const bool tab = st->tabSwitch != 0;
                // Sends what earlier items left, so the separator and the piece start on an empty
                // line with its full capacity.
                Emit(x);
                if (st->firstItem)
                    st->firstItem = 0;
                else
                    Put(x, tab ? L'\t' : L',');
                if (!tab)
                    Put(x, L'"');
                Put(x, FieldText(st, piece));
                if (!tab)
                    Put(x, L'"');
                Emit(x);
                continue;
            }
            const int need = static_cast<int>(piece.size()) + 1;
            // The first piece may join text already in the line if it fits, its leading blank
            // counted. Each later piece starts a line of its own.
            if (written || x->listingLength + need > W)
                Emit(x);
            Put(x, L' ');
            Put(x, piece);
            written = true;
        }
    }
    return StateGoOn;
}

wchar_t SettingCharacter(const char* key, wchar_t fallback) {
    return CharSetting(key, SettingRow(key), fallback);
}

std::wstring LabelTextLine(COMTXI* x, int32_t position) {
    std::wstring line;
    ListingState* st = ListingOf(x);
    if (st == nullptr || position <= 0)
        return line;
    st->readPosition = position;
    st->firstRead = 0;
    for (;;) {
        const int group = ReadLabelRecord(x);
        // The end of the set is tested after the pieces are joined, because an end can come with
        // pieces read just before it.
        for (const std::string& bytes : st->pieces) {
            if (!line.empty())
                line += L' ';
            line += Widen(bytes);
        }
        if (group == LabelGroupEnd)
            return line;
    }
}

// Works in place, and the capacity includes the terminating zero. A text without quotes is
// returned untouched. With capacity 4, a"b becomes a"" since the b no longer fits; with capacity 3
// it becomes a alone, as half a pair is not written.
int DoubleQuotes(wchar_t* text, int capacity) {
    int n = 0;
    int q = 0;
    while (text[n] != 0) {
        if (text[n] == L'"')
            ++q;
        ++n;
    }
    if (q == 0)
        return n;
    // Built from the end, cut only before a whole pair.
    std::wstring doubled;
    doubled.reserve(static_cast<size_t>(n + q));
    for (int i = 0; i < n; ++i) {
        const int need = text[i] == L'"' ? 2 : 1;
        if (static_cast<int>(doubled.size()) + need > capacity - 1)
            break;
        doubled.push_back(text[i]);
        if (need == 2)
            doubled.push_back(L'"');
    }
    std::memcpy(text, doubled.data(), doubled.size() * sizeof(wchar_t));
    text[doubled.size()] = 0;
    return static_cast<int>(doubled.size());
}

int ReadLabelRecord(COMTXI* x) {
    ListingState* st = ListingOf(x);
    auto word = [&]() {
        int16_t w = 0;
        int next = 0;
        // A failed read gives the word "%E", which no branch below accepts, so the group ends and
        // callers that read until LabelGroupEnd stop. The position still moves by one word, in
        // step with the move back at the next call.
        if (flgetw(TheGlobal, LabelsUnit, st->readPosition, &w, &next) != 0) {
            st->readPosition += 2;
            return LabelWord('%', 'E');
        }
        st->readPosition = next;
        return w;
    };
    // The caller sets firstRead to 0 for a new set. The position must then stand at the set's "%H"
    // word; anything else is logged as a disk file error, counted as a fault and returned as the
    // end.
    if (st->firstRead == 0) {
        st->firstRead = 1;
        if (word() != LabelWord('%', 'H')) {
            char path[PathBufferSize + 1] = {};
            const vqvars* vq = TheEngine();
            if (vq != nullptr)
                std::snprintf(path, sizeof path, "%s", vq->runFilePath[RunFileIlf - 1]);
            LogEngineMessageText(TheGlobal, EmDiskFileError, path, static_cast<int>(std::strlen(path)));
            ++x->faultCount;
            st->pieces.clear();
            st->groupKind = LabelGroupEnd;
            return st->groupKind;
        }
    } else {
        // Each call ends one word beyond its group, so the next one goes back two bytes to read
        // that word again. After an end this meets the same word, and the end is reported again.
        st->readPosition -= 2;
    }
    st->pieces.clear();
    st->groupKind = 0;
    for (;;) {
        const int16_t w = word();
        // A "<>" word is followed by a count of words to pass over: a count of 3 moves the
        // position by six bytes. A negative count moves nothing.
        if (w == LabelWord('<', '>')) {
            const int n = word();
            st->readPosition += 2 * std::max(n, 0);
            continue;
        }
        const char a = static_cast<char>(w & 0xFF);
        const char b = static_cast<char>((w >> 8) & 0xFF);
        // "1*" is a piece with more to follow; "2*" to "4*" hold the last piece, and their digit
        // is the kind of the group.
        if (b == '*' && a >= '1' && a <= '4') {
            const int length = word();
            // Lengths are in bytes but storage is in words: 5 bytes take 3 words, and the spare
            // last byte is ignored. All the words are read even when the piece is cut at
            // LabelPieceBytes, so the position stays right for what follows.
            const int words = length > 0 ? (length + 1) / 2 : 0;
            std::string text;
            for (int i = 0; i < words; ++i) {
                const int16_t t = word();
                for (int k = 0; k < 2 && 2 * i + k < length; ++k)
                    if (static_cast<int>(text.size()) < LabelPieceBytes)
                        text.push_back(static_cast<char>((t >> (8 * k)) & 0xFF));
            }
            const size_t zero = text.find('\0');
            if (zero != std::string::npos)
                text.resize(zero);
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            // Only one leading blank goes; further ones stay as part of the label.
            if (!text.empty() && text[0] == ' ')
                text.erase(0, 1);
            st->pieces.push_back(text);
            if (a != '1') {
                st->groupKind = a - '0';
                // Without this extra word, the step back at the next call would land on the last
                // word of this group's text.
                word(); // the next word, read again by the next call
                return st->groupKind;
            }
            continue;
        }
        st->groupKind = LabelGroupEnd;
        return st->groupKind;
    }
}

int ListTableCells(COMTXI* x, const int16_t* in) {
    const RunControl& rc = TheGlobal->Rcp;
    const int32_t P = WordsToInt32(in + 1);
    const int C = in[3];
    const int R = in[4];
    const int K = in[9];
    const int T = in[10];
    char name[9] = {};
    std::memcpy(name, in + 5, 8);
    // Halves the position, rounding up, because TXDIS is asked here for word numbers: 101 becomes
    // 51.
    const int32_t base = (P + 1) / 2;
    bool statistics = false;
    int32_t first = base;
    int rows = R;
    int n = C;
    int32_t overflow = 0;
    if (T == 13 || T == 14 || T == 17 || T == 18 || T == 19) {
        statistics = true;
        // The block lies before base, and the distance covers four leading words and the rows
        // after them. With R = 3, type 17 goes back 44 words, 4 and four rows of 10; types 13 and
        // 14 go back 12, 4 and two rows of 4.
        switch (T) {
        case 17:
            first = base - (20 * R - 16);
            break;
        case 18:
            first = base - (100 * R - 96);
            break;
        case 19:
            first = base - (250 * R - 246);
            break;
        default:
            first = base - 4 * R;
            break;
        }
        if (EXEC_CALL(x, TXDIS, '3', first) != 0)
            return StateGoOn;
        // The number of rows comes from the block itself and replaces R; the count two words
        // further on leads to the message about too many values. Each row then holds a single
        // value.
        rows = x->txFour.i;
        if (EXEC_CALL(x, TXDIS, '3', first + 2) != 0)
            return StateGoOn;
        overflow = x->txFour.i;
        n = 1;
    }
    if (rc.noReport)
        return StateGoOn;
    ListPageBreak(x, 1);
    Emit(x);
    if (!rc.stripReport) {
        WriteListLine(x, " ");
        std::string line = "  #";
        line += std::string(name, 8);
        WriteListLine(x, line.c_str());
        ListLineCounter(x, 2, 2);
        if (statistics && overflow > 0)
            ReportCodeError(EmTooManyValuesTooMuch);
    }
    int firstRow = 1;
    int firstColumn = 1;
    // Without PTR the first row is left out, and without PTC the first column. Statistics blocks
    // are listed from their first row whatever these settings say.
    if (!statistics) {
        if (SettingInForce("PTR") == 0)
            firstRow = 2;
        if (SettingInForce("PTC") == 0) {
            firstColumn = 2;
        }
    }
    // Cells take two words as a 4-byte real for K up to 2, and four words as an 8-byte real above
    // that.
    const int wpc = K <= 2 ? 2 : 4;
    const int textWidth = T == 17 ? 20 : T == 18 ? 100 : 250;
    const NumberFieldSettings settings = NumberFieldSettingsInForce();
    bool firstLine = true;
    std::vector<wchar_t> line;
    int placed = 0;
    // The opening bracket stands on the very first line only; later lines keep a blank there, so
    // the values line up from position 2.
    auto startLine = [&]() {
        line.assign(300, L' ');
        if (firstLine)
            line[1] = L'(';
        firstLine = false;
        placed = 2;
    };
    auto flush = [&]() {
        int m = static_cast<int>(line.size());
        while (m > 0 && line[static_cast<size_t>(m) - 1] == L' ')
            --m;
        ListPageBreak(x, 1);
        WriteListLine(x, line.data(), m);
    };
    int lastComma = -1;
    for (int r = firstRow; r <= rows; ++r) {
        startLine();
        int inLine = 0;
        for (int c = firstColumn; c <= n; ++c) {
            // Five cells to a line. The comma after the fifth stays at the line's end, which shows
            // that the row goes on.
            if (inLine == 5) {
                flush();
                startLine();
                inLine = 0;
            }
            std::wstring value;
            if (statistics && T >= 17) {
                const int32_t at = first + 4 + (r - 1) * (textWidth / 2);
                for (int i = 0; i < textWidth / 2; ++i) {
                    EXEC_CALL(x, TXDIS, '9', at + i);
                    // Each word holds two characters, the low byte first. Zero bytes become blanks
                    // afterwards, so unused space lists as padding.
                    value.push_back(static_cast<wchar_t>(x->txShort & 0xFF));
                    value.push_back(static_cast<wchar_t>((x->txShort >> 8) & 0xFF));
                }
                for (wchar_t& ch : value)
                    if (ch == 0)
                        ch = L' ';
            } else {
                double v = 0;
                if (statistics) {
                    EXEC_CALL(x, TXDIS, '5', first + 4 + (r - 1) * 4);
                    v = x->txDouble;
                    if (T == 14) {
                        int64_t l;
                        // Type 14 keeps a 64-bit integer in the eight bytes read as a real, so the
                        // bits are copied and not converted. Its missing value must become the
                        // real one before formatting.
                        std::memcpy(&l, &x->txDouble, 8);
                        v = l == MissingInteger ? MissingReal : static_cast<double>(l);
                    }
                } else {
                    // Cells lie row by row, and columns left out still count: with C = 4 and two
                    // words a cell, row 2 column 3 is at base + (4 + 2) * 2, which is base + 12.
                    const int32_t at = base + ((r - 1) * C + (c - 1)) * wpc;
                    if (wpc == 2) {
                        EXEC_CALL(x, TXDIS, '3', at);
                        v = x->txFour.f;
                    } else {
                        EXEC_CALL(x, TXDIS, '5', at);
                        v = x->txDouble;
                    }
                }
                wchar_t cells[15];
                FormatNumberField(v, cells, 14, 3, 0, L'0', L'0', L'U', 0, settings);
                value.assign(cells, 14);
            }
            for (const wchar_t ch : value)
                if (placed < static_cast<int>(line.size()))
                    line[static_cast<size_t>(placed++)] = ch;
            lastComma = placed;
            if (placed < static_cast<int>(line.size()))
                line[static_cast<size_t>(placed++)] = L',';
            ++inLine;
        }
        // On the last row the final comma becomes the closing bracket, and a new comma follows it.
        // The length test keeps both inside the line.
        if (r == rows && lastComma >= 0 && lastComma + 1 < static_cast<int>(line.size())) {
            line[static_cast<size_t>(lastComma)] = L')';
            line[static_cast<size_t>(lastComma) + 1] = L',';
        }
        flush();
    }
    return StateGoOn;
}

int ListDataColumns(COMTXI* x, int32_t column, int32_t n, int picture) {
    static constexpr char Ruler[] = "                   ....+....1....+....2....+....3....+....4....+"
                                    "....5....+....6....+....7....+....8....+....9....+....0";
    if (x->stageKind != StageData)
        return StateFaultyCode;
    if (column < 1)
        return StateFaultyCode;
    // A count of 0 or less lists one column, and more than 100 are cut to 100, the width of the
    // ruler.
    n = std::clamp<int32_t>(n, 1, 100);
    // Text gathered by earlier items goes out first, so that it stands above the columns and not
    // after them.
    Emit(x);
    // A ruler over the columns once more than five lines were listed since
    // the last one; a new page counts as many, the stage's first page too.
    const bool firstPage = !TheGlobal->Rcp.stripReport && ListLineCounter(x, 3, 0) == 0;
    if (x->rulerCounter > 5 || firstPage) {
        ListPageBreak(x, 1);
        WriteListLine(x, Ruler);
        x->rulerCounter = 0;
    }
    constexpr int Indent = 19;
    if (picture == 0) {
        std::wstring line(Indent, L' ');
        line.push_back(L'"');
        for (int32_t p = column; p < column + n; ++p)
            line.push_back(RawCharacter(x, p));
        line.push_back(L'"');
        ListPageBreak(x, 1);
        WriteListLine(x, line.c_str(), static_cast<int>(line.size()));
        return StateGoOn;
    }
    // The card from the column drawn as its punch marks, one line a mark
    // deep, under the ruler's columns.
    uint16_t codes[CardColumns] = {};
    for (int i = 0; i < CardColumns && i < n; ++i)
        codes[i] = RawPunches(x, column + i);
    uint16_t cells[CardRows * CardColumns];
    // CardPunchPicture sets the number of lines; cells has room for all CardRows of them.
    int lines = 1;
    CardPunchPicture(TheGlobal, codes, cells, &lines);
    for (int l = 0; l < lines; ++l) {
        std::wstring line(Indent, L' ');
        for (int c = 0; c < CardColumns; ++c)
            line.push_back(static_cast<wchar_t>(cells[l * CardColumns + c] & 0xFF));
        ListPageBreak(x, 1);
        WriteListLine(x, line.c_str(), static_cast<int>(line.size()));
    }
    return StateGoOn;
}
