#include "dataentry/RecordFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ByteFind.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/DataFiles.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"

namespace {
bool CardLayout() {
    return TheGlobal->ProjectSwitches[11] != 'S';
}

bool FullWidth(const DataWindowRecord* record, int fileKind) {
    return fileKind == FileKindPartial || record->PartialData != 0;
}

HANDLE* FileOfKind(DataWindowRecord* record, int fileKind) {
    switch (fileKind) {
    case FileKindMain:
        return &record->hDataFile;
    case FileKindPartial:
        return &record->hPartialFile;
    case FileKindSample:
        return &record->Input.hSampleFile;
    case FileKindNewData:
        return &record->hNewDataFile;
    default:
        return nullptr;
    }
}

const char* PathOfKind(const DataWindowRecord* record, int fileKind) {
    switch (fileKind) {
    case FileKindMain:
        return record->DataPath;
    case FileKindPartial:
        return record->PartialPath;
    case FileKindSample:
        return record->Input.SampleFilePath;
    case FileKindNewData:
        return record->NewDataPath;
    default:
        return "";
    }
}

void SerialText(int64_t serial, char* out) {
    std::snprintf(out, 40, "Serial number %lld", static_cast<long long>(serial));
}

// Writes at the offset, asking Retry or Cancel on failure: true when
// written.
bool WriteWithRetry(HWND window, HANDLE file, const char* path, int64_t offset, const void* data,
                    DWORD size) {
    for (;;) {
        const FileStatus status = FileWriteAt(file, offset, data, size);
        if (status.Ok())
            return true;
        SetLastError(status.Error);
        if (ShowMessageSystemError(window, MsgFileWriteFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return false;
    }
}

// Blank lines over start..end in pieces of at most pieceSize bytes: a piece
// of two bytes or more is blanks and CR LF, a piece of one byte a LF.
int WipeRange(HWND window, HANDLE file, const char* path, int64_t start, int64_t end,
              int pieceSize) {
    if (pieceSize < 2)
        pieceSize = 2;
    std::string piece(static_cast<size_t>(pieceSize), ' ');
    int result = 0;
    for (int64_t at = start; at <= end;) {
        const int length = static_cast<int>(std::min<int64_t>(end - at + 1, pieceSize));
        if (length == 1) {
            piece[0] = '\n';
        } else {
            std::fill(piece.begin(), piece.begin() + length - 2, ' ');
            piece[static_cast<size_t>(length) - 2] = '\r';
            piece[static_cast<size_t>(length) - 1] = '\n';
        }
        if (!WriteWithRetry(window, file, path, at, piece.data(), static_cast<DWORD>(length)))
            result = -1;
        at += length;
    }
    return result;
}

// The plain box of a file that could not be reached.
void LostFileBox(HWND window, int fileKind) {
    const char* text =
        fileKind == FileKindPartial
            ? "Unable to access the appointments data file, please check the connection and then "
              "press OK"
        : fileKind == FileKindSample
            ? "Unable to access the sample data file, please check the connection and then press OK"
            : "Unable to access the main data file, please check the connection and then press OK";
    HostMessageBox(window, text, "TAVIR", MB_OK);
}

int ReopenFile(HWND window, DataWindowRecord* record, int fileKind) {
    HANDLE* file = FileOfKind(record, fileKind);
    if (fileKind == FileKindPartial) {
        if (Telephone().PartialClose != nullptr)
            Telephone().PartialClose(window, record, 0);
        return Telephone().PartialOpen != nullptr ? Telephone().PartialOpen(window, record, 0) : -1;
    }
    FileClose(file);
    FileStatus status;
    *file = FileOpen(PathOfKind(record, fileKind), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, &status);
    return FileHandleOpen(*file) ? 0 : -1;
}

// The end-checked lock of length bytes at the end of the file: 0 with its
// start, -1 when it cannot be had.
int LockNewRange(HWND window, DataWindowRecord* record, int fileKind, int length, int* start) {
    switch (fileKind) {
    case FileKindMain:
        return MainLockAppend(window, record, length, start);
    case FileKindSample:
        return SampleLockAppend(window, record, length, start);
    case FileKindPartial: {
        int64_t end = 0;
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (!FileSize(record->hPartialFile, &end).Ok())
                return -1;
            const int at = static_cast<int>(end);
            if (Telephone().PartialLockRange == nullptr ||
                Telephone().PartialLockRange(window, record, at, at + length - 1, 1) != 0)
                return -1;
            // The partial lock follows the end into CurrentRecord; the range
            // is written only while it is still the end of the file.
            const int locked = record->CurrentRecord.Start;
            if (FileSize(record->hPartialFile, &end).Ok() && end == locked) {
                *start = locked;
                return 0;
            }
            Telephone().PartialUnlockRange(window, record, locked, locked + length - 1);
        }
        return -1;
    }
    default: { // a new data file is the program's own
        int64_t end = 0;
        if (!FileSize(record->hNewDataFile, &end).Ok())
            return -1;
        *start = static_cast<int>(end);
        return 0;
    }
    }
}

void UnlockNewRange(HWND window, DataWindowRecord* record, int fileKind, int start, int length) {
    switch (fileKind) {
    case FileKindMain:
        MainUnlockRange(window, record, start, start + length - 1);
        break;
    case FileKindSample:
        SampleUnlockRange(window, record, start, length);
        break;
    case FileKindPartial:
        Telephone().PartialUnlockRange(window, record, start, start + length - 1);
        break;
    default:
        break;
    }
}

// Reading -----------------------------------------------------------------

// What ReadRecord gathers line by line.
struct RecordReader {
    RecordReader(DataWindowRecord* owner, bool characterData, bool cardLayout, int length)
        : record(owner), characters(characterData), cards(cardLayout), lineLength(length) {}
    DataWindowRecord* record;
    bool characters;
    bool cards;
    int lineLength; // columns of a line: the card length or the record length
    bool found = false;
    bool done = false;
    bool cardTwoSeen = false;
    int lines = 0;
    std::string columns;          // character data: one line's columns
    std::vector<uint16_t> punches; // column-binary data

    // The line buffers, handed from one reader to the next.
    void Adopt(RecordTextBuffers& buffers) {
        columns.swap(buffers.Columns);
        punches.swap(buffers.Punches);
    }
    void Release(RecordTextBuffers& buffers) { Adopt(buffers); }

    void ColumnsText(int first, int count, char* out) const {
        for (int i = 0; i < count; ++i) {
            const int c = first - 1 + i;
            if (c < 0 || c >= lineLength)
                out[i] = ' ';
            else if (characters)
                out[i] = columns[static_cast<size_t>(c)];
            else
                out[i] = static_cast<char>(TheGlobal->PunchChar[punches[static_cast<size_t>(c)] >> 4]);
        }
        out[count] = '\0';
    }
    static int64_t Number(const char* text) {
        while (*text == ' ')
            ++text;
        // Plain digits, the usual serial and card, are read here; a sign,
        // other white space or a number that may overflow go to strtoll.
        int64_t value = 0;
        int i = 0;
        for (; i < 18 && text[i] >= '0' && text[i] <= '9'; ++i)
            value = value * 10 + (text[i] - '0');
        if (i > 0 && !(text[i] >= '0' && text[i] <= '9'))
            return value;
        return std::strtoll(text, nullptr, 10);
    }
    void CopyToImage(int imageColumn) {
        const int room = record->ImageLength - imageColumn + 1;
        const int count = std::min(lineLength, room);
        if (count <= 0)
            return;
        if (characters)
            std::memcpy(record->lpOutside + imageColumn, columns.data(), static_cast<size_t>(count));
        else
            std::memcpy(record->lpOutsideWords + imageColumn, punches.data(),
                        static_cast<size_t>(count) * sizeof(uint16_t));
    }

    // One line of the range; false ends the reading.
    bool Line(const char* text, int length) {
        const bool first = lines++ == 0;
        bool blank = true;
        for (int i = 0; i < length && blank; ++i)
            blank = text[i] == ' ';
        if (blank) {
            if (first) {
                done = true;
                return false;
            }
            return true;
        }
        if (length < record->SerialEndColumn)
            return true;
        if (characters) {
            columns.assign(static_cast<size_t>(lineLength), ' ');
            std::memcpy(columns.data(), text, static_cast<size_t>(std::min(length, lineLength)));
        } else {
            punches.assign(static_cast<size_t>(lineLength), TheGlobal->EmptyColumnPair);
            std::memcpy(punches.data(), text,
                        static_cast<size_t>(std::min(length, 2 * lineLength)) & ~size_t{1});
            UnpackBinaryColumns(TheGlobal, punches.data(), lineLength);
        }
        const GlobalRecord* g = TheGlobal;
        if (g->SerialWidth > 0) {
            char serialText[33];
            ColumnsText(g->SerialStart, std::min(g->SerialWidth, 32), serialText);
            const int64_t serial = Number(serialText);
            if (record->CurrentRecord.Serial != -1 && record->CurrentRecord.Serial != serial) {
                done = true;
                return false;
            }
            record->CurrentRecord.Serial = serial;
        }
        if (!cards || g->CardWidth <= 0 || g->SerialWidth <= 0) {
            CopyToImage(cards ? 101 : 1);
            found = true;
            done = true;
            return false;
        }
        char cardText[33];
        ColumnsText(g->CardStart, std::min(g->CardWidth, 32), cardText);
        const int64_t card = Number(cardText);
        if (card == 2) {
            if (cardTwoSeen) {
                done = true;
                return false;
            }
            cardTwoSeen = true;
        }
        if (card < 1 || card > CardTypeCount)
            return true;
        found = true;
        if (g->CardTypes[card - 1] != 0)
            CopyToImage(static_cast<int>(card) * 100 + 1);
        return true;
    }
};

// Reads start..end through the read buffer in pieces, handing each line to
// the reader.  -1 after message 141.
int ReadRangeLines(HWND window, DataWindowRecord* record, HANDLE file, const char* path,
                   int64_t start, int64_t end, RecordReader& reader) {
    char* buffer = record->DataRead;
    const int pieceSize = record->DataReadLength - 3;
    int64_t at = start;
    while (at <= end && !reader.done) {
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(end - at + 1, pieceSize));
        DWORD got = 0;
        const FileStatus status = FileReadAt(file, at, buffer, want, &got);
        if (!status.Ok()) {
            SetLastError(status.Error);
            ShowMessageSystemError(window, MsgFileReadFailed, path, MB_OK | MB_ICONWARNING);
            return -1;
        }
        if (got == 0)
            break;
        for (DWORD i = 0; i < got; ++i)
            if (buffer[i] == '\0')
                buffer[i] = ' ';
        const bool more = at + got <= end;
        DWORD i = 0;
        int inPiece = 0;
        while (i < got) {
            DWORD j = static_cast<DWORD>(LineEndFind(buffer + i, buffer + got) - buffer);
            if (j == got && inPiece > 0 && more)
                break; // read again at the start of the next piece
            if (!reader.Line(buffer + i, static_cast<int>(j - i)))
                return 0;
            while (j < got && buffer[j] == '\r')
                ++j;
            if (j < got && buffer[j] == '\n')
                ++j;
            i = j;
            ++inPiece;
        }
        if (i == 0)
            break;
        at += i;
    }
    return 0;
}

// Writing ------------------------------------------------------------------

void PutImageText(DataWindowRecord* record, int column, const char* text, int count) {
    for (int i = 0; i < count; ++i) {
        const int c = column + i;
        if (c < 1 || c > record->ImageLength)
            continue;
        if (record->AsciiData)
            record->lpOutside[c] = text[i];
        else
            record->lpOutsideWords[c] = CharToPunch(text[i]);
    }
}

bool ColumnsEmpty(const DataWindowRecord* record, int first, int count) {
    for (int i = 0; i < count; ++i) {
        const int c = first + i;
        if (c > record->ImageLength)
            break;
        if (record->AsciiData ? record->lpOutside[c] != ' ' : record->lpOutsideWords[c] != 0)
            return false;
    }
    return true;
}

// One line of count image columns from the first, appended to the output
// at *length, then CR LF.
void AppendLine(DataWindowRecord* record, int first, int count, bool fullWidth, int* length) {
    char* out = record->lpOutput + *length;
    int used = count;
    if (record->AsciiData) {
        std::memcpy(out, record->lpOutside + first, static_cast<size_t>(count));
        if (!fullWidth) {
            // Trailing blanks are cut eight at a time, then one at a time.
            auto blankWordBefore = [out](int end) {
                uint64_t word;
                std::memcpy(&word, out + end - 8, sizeof word);
                return word == 0x2020202020202020ull;
            };
            while (used >= 8 && blankWordBefore(used))
                used -= 8;
            while (used > 0 && out[used - 1] == ' ')
                --used;
        }
    } else {
        uint16_t* words = reinterpret_cast<uint16_t*>(out);
        std::vector<uint16_t> codes(record->lpOutsideWords + first,
                                    record->lpOutsideWords + first + count);
        const int last = PackBinaryColumns(TheGlobal, codes.data(), count);
        std::memcpy(words, codes.data(), static_cast<size_t>(count) * sizeof(uint16_t));
        used = 2 * (fullWidth ? count : last);
    }
    out[used] = '\r';
    out[used + 1] = '\n';
    *length += used + 2;
}

void OldRangeUnlock(HWND window, DataWindowRecord* record, SerialElement* old) {
    UnlockDataRecord(window, record, old);
}

RecordMovedHook MovedHook = nullptr;
} // namespace

void SetRecordMovedHook(RecordMovedHook hook) {
    MovedHook = hook;
}

int CheckRecordRange(HWND window, DataWindowRecord* record, const SerialElement* element) {
    const GlobalRecord* g = TheGlobal;
    if (element->FileKind != FileKindMain || element->End <= 0 || g->SerialWidth <= 0)
        return 0;
    // The serial columns of the range's first line.
    const int columns = g->SerialStart + g->SerialWidth - 1;
    const int bytes = record->AsciiData ? columns : 2 * columns;
    std::vector<char> line(static_cast<size_t>(bytes) + 2, ' ');
    DWORD got = 0;
    const int64_t want = std::min<int64_t>(bytes, static_cast<int64_t>(element->End) - element->Start + 1);
    const FileStatus status =
        FileReadAt(record->hDataFile, element->Start, line.data(), static_cast<DWORD>(want), &got);
    bool same = false;
    if (status.Ok() && static_cast<int64_t>(got) == want && want == bytes) {
        RecordReader reader(record, record->AsciiData != 0, false, columns);
        if (reader.characters) {
            reader.columns.assign(line.data(), static_cast<size_t>(columns));
        } else {
            reader.punches.assign(static_cast<size_t>(columns), g->EmptyColumnPair);
            std::memcpy(reader.punches.data(), line.data(), static_cast<size_t>(bytes));
            UnpackBinaryColumns(TheGlobal, reader.punches.data(), columns);
        }
        char serialText[33];
        reader.ColumnsText(g->SerialStart, std::min(g->SerialWidth, 32), serialText);
        same = RecordReader::Number(serialText) == record->CurrentRecord.Serial;
    }
    if (same)
        return 0;
    char text[40];
    SerialText(record->CurrentRecord.Serial, text);
    ShowMessageText(window, MsgRecordChangedElsewhere, text, MB_OK | MB_ICONWARNING);
    return -1;
}

int LockCurrentRecord(HWND window, DataWindowRecord* record) {
    SerialElement& current = record->CurrentRecord;
    const bool taking = current.Locked != 1;
    if (LockDataRecord(window, record, &current, 0) != 0)
        return -1;
    if (taking && current.Locked == 1 && CheckRecordRange(window, record, &current) != 0) {
        UnlockDataRecord(window, record, &current);
        return -1;
    }
    return 0;
}

int ReadRecord(HWND window, DataWindowRecord* record, int fileKind) {
    if (fileKind != FileKindMain && fileKind != FileKindPartial && fileKind != FileKindSample) {
        ShowMessageText(window, MsgInternalError, "ReadRecord", MB_OK | MB_ICONWARNING);
        return -1;
    }
    SerialElement* current = &record->CurrentRecord;
    if (fileKind == FileKindMain && LockDataRecord(window, record, current, 0) != 0)
        return 1;
    ClearRecordImage(record);
    RecordReader reader(record, record->AsciiData != 0, CardLayout(), TheGlobal->RecordLength);
    bool found = true;
    if (current->End >= current->Start) {
        if (ReadRangeLines(window, record, *FileOfKind(record, fileKind),
                           PathOfKind(record, fileKind), current->Start, current->End,
                           reader) != 0)
            found = false;
        else
            found = reader.found;
    }
    if (fileKind == FileKindMain)
        UnlockDataRecord(window, record, current);
    if (found) {
        if (fileKind == FileKindMain)
            KeepImageRead(record);
        return 0;
    }
    if (fileKind == FileKindPartial) {
        if (current->Serial == -1) {
            current->Serial = 0;
            return 0;
        }
        return 1;
    }
    char text[40];
    SerialText(current->Serial, text);
    ShowMessageText(window, MsgRecordChangedElsewhere, text, MB_OK | MB_ICONWARNING);
    return 1;
}

int ReadRecordText(DataWindowRecord* record, const char* text, int length,
                   RecordTextBuffers* buffers) {
    // Whole files are read record by record through here: the line buffers
    // of one record are kept for the next.
    ClearRecordImage(record);
    RecordReader reader(record, record->AsciiData != 0, CardLayout(), TheGlobal->RecordLength);
    reader.Adopt(*buffers);
    int i = 0;
    while (i < length && !reader.done) {
        int j = static_cast<int>(LineEndFind(text + i, text + length) - text);
        if (!reader.Line(text + i, j - i))
            break;
        while (j < length && text[j] == '\r')
            ++j;
        if (j < length && text[j] == '\n')
            ++j;
        i = j;
    }
    reader.Release(*buffers);
    return reader.found ? 0 : 1;
}

namespace {
// The job number, the serial (when given) and, in the card layout, the card
// number put into the image columns of the card at base.
void StampNumbers(DataWindowRecord* record, int base, const char* serialText, int card) {
    const GlobalRecord* g = TheGlobal;
    const char* job = TheState->Control.JobNumber;
    const int jobLength = static_cast<int>(std::strlen(job));
    if (g->JobNumberLocation > 0 && jobLength > 0)
        PutImageText(record, base + g->JobNumberLocation, job, jobLength);
    if (serialText != nullptr && g->SerialWidth > 0 && g->SerialStart > 0)
        PutImageText(record, base + g->SerialStart, serialText, g->SerialWidth);
    if (card > 0 && g->CardWidth > 0 && g->CardStart > 0) {
        char cardText[16];
        std::snprintf(cardText, sizeof cardText, "%0*d", g->CardWidth, card);
        PutImageText(record, base + g->CardStart, cardText, g->CardWidth);
    }
}

// The cards a record is written with: every used card, and the optional
// ones in full-width files or when they hold anything; the first card of
// any kind when that leaves none.  Cards beyond the image are left out.
std::vector<int> CardsToWrite(const DataWindowRecord* record, bool fullWidth) {
    const GlobalRecord* g = TheGlobal;
    std::vector<int> cards;
    for (int n = 1; n <= CardTypeCount; ++n) {
        const int type = g->CardTypes[n - 1];
        if (type == 1 || (type == 2 && (fullWidth || !ColumnsEmpty(record, n * 100 + 1, g->RecordLength))))
            cards.push_back(n);
    }
    if (cards.empty())
        for (int n = 1; n <= CardTypeCount; ++n)
            if (g->CardTypes[n - 1] != 0) {
                cards.push_back(n);
                break;
            }
    for (size_t i = 0; i < cards.size(); ++i)
        if (cards[i] * 100 + g->RecordLength > record->ImageLength) {
            cards.resize(i);
            break;
        }
    return cards;
}
// The record's lines into the output buffer with their numbers stamped:
// one long line, or one per card chosen as for a file of full width
// `chooseFull`; each line full width when `full`.  The length.
int RecordLines(DataWindowRecord* record, const char* serial, bool chooseFull, bool full) {
    const int recordLength = TheGlobal->RecordLength;
    int length = 0;
    if (!CardLayout()) {
        StampNumbers(record, 0, serial, 0);
        AppendLine(record, 1, recordLength, full, &length);
        return length;
    }
    for (int n : CardsToWrite(record, chooseFull)) {
        StampNumbers(record, n * 100, serial, n);
        AppendLine(record, n * 100 + 1, recordLength, full, &length);
    }
    return length;
}
} // namespace

int BuildRecordText(HWND window, DataWindowRecord* record, int fileKind) {
    const GlobalRecord* g = TheGlobal;
    const bool fullWidth = FullWidth(record, fileKind);
    char serialText[40] = "";
    if (g->SerialWidth > 0) {
        if (!SerialNumberFits(record->CurrentRecord.Serial)) {
            ShowMessage(window, MsgFaultySerialWidth, MB_OK | MB_ICONWARNING);
            return -1;
        }
        char work[40];
        FormatSerialNumber(record, work, serialText, sizeof serialText);
    }
    return RecordLines(record, serialText, fullWidth, fullWidth);
}

int BuildBackupText(DataWindowRecord* record) {
    const GlobalRecord* g = TheGlobal;
    char serialText[40] = "";
    const char* serial = nullptr;
    if (g->SerialWidth > 0 && SerialNumberFits(record->CurrentRecord.Serial)) {
        char work[40];
        FormatSerialNumber(record, work, serialText, sizeof serialText);
        serial = serialText;
    }
    return RecordLines(record, serial, false, true);
}

int WipeRecord(HWND window, DataWindowRecord* record, const SerialElement* element) {
    if (element->FileKind == FileKindNone)
        return 0;
    if (element->FileKind != FileKindMain && element->FileKind != FileKindPartial &&
        element->FileKind != FileKindSample) {
        ShowMessageText(window, MsgInternalError, "WipeRecord", MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (element->End <= 0)
        return 0;
    return WipeRange(window, *FileOfKind(record, element->FileKind),
                     PathOfKind(record, element->FileKind), element->Start, element->End,
                     record->OutputSize);
}

namespace {
// Whether a line of the data file carries the serial in its serial columns,
// read as ReadRecord reads them.  Blank lines and lines too short to hold
// the serial carry none.  The reader is the caller's, kept from line to
// line, set to the serial columns.
bool LineHoldsSerial(RecordReader& reader, const char* text, int length, int64_t serial) {
    const GlobalRecord* g = TheGlobal;
    const int columns = reader.lineLength;
    if (length < reader.record->SerialEndColumn)
        return false;
    if (reader.characters) {
        reader.columns.assign(static_cast<size_t>(columns), ' ');
        std::memcpy(reader.columns.data(), text, static_cast<size_t>(std::min(length, columns)));
    } else {
        reader.punches.assign(static_cast<size_t>(columns), g->EmptyColumnPair);
        std::memcpy(reader.punches.data(), text,
                    static_cast<size_t>(std::min(length, 2 * columns)) & ~size_t{1});
        UnpackBinaryColumns(TheGlobal, reader.punches.data(), columns);
    }
    char serialText[33];
    reader.ColumnsText(g->SerialStart, std::min(g->SerialWidth, 32), serialText);
    if (serialText[std::strspn(serialText, " ")] == '\0')
        return false;
    return RecordReader::Number(serialText) == serial;
}

// Whether a line of the main data file from `from` up to `to` (not
// included) carries the serial: 1 yes, 0 no, -1 the file could not be read
// (message 141).  Only the serial columns at the start of each line are
// looked at.
int SerialInLines(HWND window, DataWindowRecord* record, int64_t from, int64_t to, int64_t serial) {
    const GlobalRecord* g = TheGlobal;
    if (g->SerialWidth <= 0 || g->SerialStart <= 0 || from >= to)
        return 0;
    RecordReader reader(record, record->AsciiData != 0, false, g->SerialStart + g->SerialWidth - 1);
    char* buffer = record->DataRead;
    const int pieceSize = record->DataReadLength - 3;
    for (int64_t at = from; at < to;) {
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(to - at, pieceSize));
        DWORD got = 0;
        const FileStatus status = FileReadAt(record->hDataFile, at, buffer, want, &got);
        if (!status.Ok()) {
            SetLastError(status.Error);
            ShowMessageSystemError(window, MsgFileReadFailed, record->DataPath,
                                   MB_OK | MB_ICONWARNING);
            return -1;
        }
        if (got == 0)
            break;
        for (DWORD i = 0; i < got; ++i)
            if (buffer[i] == '\0')
                buffer[i] = ' ';
        const bool more = at + got < to;
        DWORD i = 0;
        while (i < got) {
            DWORD j = static_cast<DWORD>(LineEndFind(buffer + i, buffer + got) - buffer);
            // A line cut by the piece is read again from its start, unless
            // it fills the piece: then its start, with the serial, is here.
            if (j == got && i > 0 && more)
                break;
            if (LineHoldsSerial(reader, buffer + i, static_cast<int>(j - i), serial))
                return 1;
            while (j < got && buffer[j] == '\r')
                ++j;
            if (j < got && buffer[j] == '\n')
                ++j;
            i = j;
        }
        at += i;
    }
    return 0;
}

// The current record's serial is on the main data file whose end is `end`:
// in the serial index, or in a line that another station has appended
// since the last scan read the file (the whole file when the file is now
// shorter than that scan read).  1 on file, 0 not, -1 the file could not
// be read.
int SerialOnFileBefore(HWND window, DataWindowRecord* record, int64_t end) {
    const int64_t serial = record->CurrentRecord.Serial;
    if (SerialFindMain(window, record, serial, -1) >= 0)
        return 1;
    const int64_t scanned = record->ScannedDataSize;
    const int64_t from = scanned > 0 && scanned <= end ? scanned : 0;
    return SerialInLines(window, record, from, end, serial);
}

int WriteRecordAs(HWND window, DataWindowRecord* record, int fileKind, int verbatim,
                  bool newSerial) {
    if (fileKind != FileKindMain && fileKind != FileKindPartial && fileKind != FileKindSample &&
        fileKind != FileKindNewData) {
        ShowMessageText(window, MsgInternalError, "WriteRecord", MB_OK | MB_ICONWARNING);
        return -1;
    }
    SerialElement& current = record->CurrentRecord;
    const bool stored = fileKind != FileKindNewData && current.End > 0 &&
                        !(current.FileKind == FileKindSample && fileKind != FileKindSample);
    if (fileKind == FileKindPartial && !FileHandleOpen(record->hPartialFile)) {
        if (Telephone().PartialOpen == nullptr || Telephone().PartialOpen(window, record, 1) != 0)
            return -1;
        if (Telephone().SerialScanPart != nullptr)
            Telephone().SerialScanPart(window, record);
    }
    if (stored && current.Locked != 1 && LockCurrentRecord(window, record) != 0)
        return -1;
    // A new record whose serial must be new appends its verbatim lines only
    // once the serial is known to be free, while the end of the data file
    // is held: a refused serial leaves nothing behind.
    const bool serialCheck = newSerial && fileKind == FileKindMain && !stored;
    bool verbatimDue = verbatim == 1 && record->VerbatimInUse;
    int result = 0;
    if (!serialCheck && verbatimDue) {
        verbatimDue = false;
        if (AppendVerbatimLines(window, record) != 0)
            result = -1;
    }

    const int length = BuildRecordText(window, record, fileKind);
    if (length < 0) {
        if (stored)
            UnlockDataRecord(window, record, &current);
        return -1;
    }
    SerialElement old = current;
    const int64_t oldLength = static_cast<int64_t>(old.End) - old.Start + 1;

    // In place: the new text (padded with blanks when shorter) over the old
    // range, which keeps its offsets.
    if (stored && fileKind == old.FileKind && length <= oldLength) {
        HANDLE file = *FileOfKind(record, fileKind);
        const char* path = PathOfKind(record, fileKind);
        bool written;
        if (oldLength <= record->OutputSize) {
            const int padded = static_cast<int>(oldLength);
            std::memset(record->lpOutput + length - 2, ' ', static_cast<size_t>(padded - length));
            record->lpOutput[padded - 2] = '\r';
            record->lpOutput[padded - 1] = '\n';
            written = WriteWithRetry(window, file, path, old.Start, record->lpOutput,
                                     static_cast<DWORD>(padded));
        } else {
            written = WriteWithRetry(window, file, path, old.Start, record->lpOutput,
                                     static_cast<DWORD>(length)) &&
                      WipeRange(window, file, path, old.Start + length, old.End,
                                record->OutputSize) == 0;
        }
        if (!written)
            result = -1;
        UnlockDataRecord(window, record, &current);
        if (fileKind == FileKindMain) {
            record->DataWritten = 1;
            if (written)
                KeepImageRead(record);
        }
        return result;
    }

    // Append at the end of the file under a lock of exactly the new bytes.
    int start = 0;
    bool reopened = false;
    for (;;) {
        if (LockNewRange(window, record, fileKind, length, &start) != 0) {
            if (!reopened) {
                reopened = true;
                LostFileBox(window, fileKind);
                ReopenFile(window, record, fileKind);
                // Closing the handle dropped the old range's lock: take it
                // again, or leave the record where it is.
                if (stored && old.Locked == 1 && old.FileKind == fileKind) {
                    old.Locked = 0;
                    current.Locked = 0;
                    if (LockDataRecord(window, record, &old, 0) != 0)
                        return -1;
                    current.Locked = 1;
                }
                continue;
            }
            if (ShowMessageText(window, MsgRecordLockedElsewhere, PathOfKind(record, fileKind),
                                MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY)
                continue;
            if (stored)
                UnlockDataRecord(window, record, &old);
            current = old;
            current.Locked = 0;
            return -1;
        }
        // The lock holds the end of the file: no other station can append
        // now, so a serial not on the file here is not on it when written.
        // The check is made whenever the lock is taken anew.
        if (serialCheck) {
            const int onFile = SerialOnFileBefore(window, record, start);
            if (onFile != 0) {
                UnlockNewRange(window, record, fileKind, start, length);
                current = old;
                current.Locked = 0;
                return onFile > 0 ? WriteSerialOnFile : -1;
            }
            if (verbatimDue) {
                verbatimDue = false;
                if (AppendVerbatimLines(window, record) != 0)
                    result = -1;
            }
        }
        HANDLE file = *FileOfKind(record, fileKind);
        const FileStatus status =
            FileWriteAt(file, start, record->lpOutput, static_cast<DWORD>(length));
        if (status.Ok())
            break;
        // Whatever part of the text reached the file is blanked, so that no
        // half record with this serial stays behind.
        int64_t end = 0;
        if (FileSize(file, &end).Ok() && end > start)
            WipeRange(window, file, PathOfKind(record, fileKind), start,
                      std::min<int64_t>(end, start + length) - 1, record->OutputSize);
        UnlockNewRange(window, record, fileKind, start, length);
        SetLastError(status.Error);
        if (ShowMessageSystemError(window, MsgFileWriteFailed, PathOfKind(record, fileKind),
                                   MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY)
            continue;
        if (stored)
            UnlockDataRecord(window, record, &old);
        current = old;
        current.Locked = 0;
        return -1;
    }
    UnlockNewRange(window, record, fileKind, start, length);
    current = old;
    current.Start = start;
    current.End = start + length - 1;
    current.Locked = 0;
    if (fileKind != FileKindNewData)
        current.FileKind = fileKind;

    if (stored) {
        if (MovedHook != nullptr)
            MovedHook(old, current);
        if (WipeRecord(window, record, &old) != 0)
            result = -1;
        if (old.FileKind == FileKindPartial && fileKind != FileKindPartial &&
            Telephone().SerialRemovePart != nullptr)
            Telephone().SerialRemovePart(window, record, record->PartCurrentElement);
        OldRangeUnlock(window, record, &old);
    }
    if (fileKind == FileKindMain) {
        record->DataWritten = 1;
        KeepImageRead(record);
    }
    return result;
}
} // namespace

int WriteRecord(HWND window, DataWindowRecord* record, int fileKind, int verbatim) {
    return WriteRecordAs(window, record, fileKind, verbatim, false);
}

int WriteNewRecord(HWND window, DataWindowRecord* record, int verbatim) {
    return WriteRecordAs(window, record, FileKindMain, verbatim, true);
}
