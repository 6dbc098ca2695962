#include "telephone/SerialScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/ModelessWindows.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialIndex.h"
#include "project/MemoryBlock.h"
#include "resources/Zrpa.h"
#include "telephone/TelephoneOperations.h"
#include "view/ViewFiles.h"

namespace {
constexpr int64_t ChunkBytes = 350002;
constexpr DWORD ProgressInterval = 250; // ms between refreshes of the box

// The please-wait box of the scan, opened unless one is up already.
class ScanBox {
  public:
    explicit ScanBox(HWND owner) {
        if (owner == nullptr)
            return;
        if (TheState->hwndPleaseWait == nullptr) {
            HINSTANCE instance = TheState->hProgramInstance ? TheState->hProgramInstance
                                                            : GetModuleHandleA(nullptr);
            TheState->hwndPleaseWait =
                CreateDialogParamA(instance, "REBUILDBOX", owner, RebuildBoxProc, 0);
            opened_ = TheState->hwndPleaseWait != nullptr;
        }
        if (TheState->hwndPleaseWait != nullptr)
            SetDlgItemTextA(TheState->hwndPleaseWait, IDD_REBUILDHEAD,
                            "Scanning data file for serial numbers");
        cursor_ = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514))); // wait
        shown_ = true;
        RebuildBoxStep("Start scan");
    }
    ~ScanBox() {
        if (!shown_)
            return;
        RebuildBoxStep("All Done");
        if (opened_) {
            DestroyWindow(TheState->hwndPleaseWait);
            TheState->hwndPleaseWait = nullptr;
        }
        SetCursor(cursor_);
    }
    ScanBox(const ScanBox&) = delete;
    ScanBox& operator=(const ScanBox&) = delete;
    // The serial as the progress text, a few times a second at most.
    void Serial(int64_t serial) {
        if (!shown_)
            return;
        const DWORD now = GetTickCount();
        if (now - last_ < ProgressInterval)
            return;
        last_ = now;
        char text[32];
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(serial));
        RebuildBoxStep(text);
        if (TheState->hwndPleaseWait != nullptr)
            UpdateWindow(TheState->hwndPleaseWait);
    }

  private:
    bool shown_ = false;
    bool opened_ = false;
    HCURSOR cursor_ = nullptr;
    DWORD last_ = 0;
};

// Where a record was closed: the report lines written before it (so that a
// duplicate-serial line found after the index is built goes in its place)
// and the line number it names.
struct RecordClose {
    int32_t Start;
    uint32_t LinesBefore;
    int64_t Line;
};

// A number read as the record store reads it: blanks, then digits up to
// the first other character.  -1 when no digit comes first or it
// overflows.
int64_t ColumnsNumber(const char* text, int count) {
    int i = 0;
    while (i < count && (text[i] == ' ' || text[i] == '\0'))
        ++i;
    if (i == count || text[i] < '0' || text[i] > '9')
        return -1;
    int64_t value = 0;
    for (; i < count && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > (INT64_MAX - 9) / 10)
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

class Scanner {
  public:
    Scanner(DataWindowRecord* record, size_t expected)
        : record_(record), g_(TheGlobal), builder_(expected) {
        characters_ = record->AsciiData != 0;
        cardLayout_ = g_->ProjectSwitches[11] != 'S';
        cardField_ = cardLayout_ && g_->CardWidth > 0 && g_->CardStart > 0;
        serialField_ = g_->SerialWidth > 0 && g_->SerialStart > 0;
        serialEnd_ = record->SerialEndColumn;
        if (cardField_)
            for (int n = 1; n <= CardTypeCount; ++n)
                if (g_->CardTypes[n - 1] == 1)
                    required_.push_back(n);
        closes_.reserve(expected);
    }

    // One line: its text without its end, the offsets of its first byte
    // and of the last byte of its end.
    void Line(const char* text, int length, int64_t first, int64_t last, ScanBox& box) {
        ++line_;
        if (Waste(text, length)) {
            wasted_ += last - first + 1;
            return;
        }
        int64_t serial;
        if (serialField_) {
            char columns[34];
            const int width = std::min(g_->SerialWidth, 32);
            Columns(text, length, g_->SerialStart, width, columns);
            serial = ColumnsNumber(columns, width);
            if (serial <= 0) {
                columns[width] = '\0';
                Report("Faulty serial [%s] ignored at line %lld", columns,
                       static_cast<long long>(line_));
            }
        } else {
            serial = ++running_;
        }
        int card = 2;
        if (serial > 0 && cardField_) {
            char columns[34];
            const int width = std::min(g_->CardWidth, 32);
            Columns(text, length, g_->CardStart, width, columns);
            const int64_t number = ColumnsNumber(columns, width);
            if (number < 1 || number > CardTypeCount || g_->CardTypes[number - 1] == 0) {
                Report("Faulty card %lld for serial %lld ignored at line %lld",
                       static_cast<long long>(number < 0 ? 0 : number),
                       static_cast<long long>(serial), static_cast<long long>(line_));
                card = 0;
            } else {
                card = static_cast<int>(number);
            }
        } else if (serial <= 0) {
            card = 0;
        }

        if (serial == previous_ && !(card == 2 && seen_[2])) {
            if (card > 0 && seen_[card])
                Report("Duplicate card %d for serial %lld at line %lld - previous ignored", card,
                       static_cast<long long>(serial), static_cast<long long>(line_));
            if (pending_)
                pendingLast_ = last;
        } else {
            Close(line_ - 1);
            for (int n : seenList_)
                seen_[n] = 0;
            seenList_.clear();
            if (serial > 0) {
                pending_ = true;
                pendingSerial_ = serial;
                pendingFirst_ = first;
                pendingLast_ = last;
                box.Serial(serial);
            }
        }
        if (card > 0 && !seen_[card]) {
            seen_[card] = 1;
            seenList_.push_back(card);
        }
        previous_ = serial;
    }

    // Closes the pending record into the index.
    void Close(int64_t lastLine) {
        if (!pending_)
            return;
        pending_ = false;
        for (int n : required_)
            if (!seen_[n])
                Report("Serial %lld at line %lld is missing card %d",
                       static_cast<long long>(pendingSerial_), static_cast<long long>(lastLine),
                       n);
        SerialElement element{};
        element.Serial = pendingSerial_;
        element.Start = static_cast<int32_t>(pendingFirst_);
        element.End = static_cast<int32_t>(pendingLast_);
        element.OnList = 1;
        element.FileKind = FileKindMain;
        builder_.Add(element);
        closes_.push_back({element.Start, static_cast<uint32_t>(lines_.size()), lastLine});
        lastElement_ = element;
    }

    // Makes the index the record's and puts the duplicate-serial lines in
    // their places; -1 when the index could not be made.
    int Finish(HWND window) {
        Close(line_);
        std::vector<SerialElement> duplicates;
        if (builder_.Finish(window, record_, &duplicates) != 0)
            return -1;
        if (!duplicates.empty()) {
            problems_ = true;
            std::vector<std::string> merged;
            merged.reserve(lines_.size() + duplicates.size());
            size_t next = 0;
            BlockLock<SerialElement> elements(record_->hglbSerialMain);
            for (const SerialElement& duplicate : duplicates) {
                // Records close in file order, so their starts ascend.
                const auto close = std::lower_bound(
                    closes_.begin(), closes_.end(), duplicate.Start,
                    [](const RecordClose& c, int32_t start) { return c.Start < start; });
                while (next < close->LinesBefore)
                    merged.push_back(std::move(lines_[next++]));
                char text[96];
                std::snprintf(text, sizeof text, "Duplicate serial %lld at line %lld - earlier ignored",
                              static_cast<long long>(duplicate.Serial),
                              static_cast<long long>(close->Line));
                merged.emplace_back(text);
                // The later record replaces the earlier one.
                const int at = SerialFindMain(window, record_, duplicate.Serial, FindQuietly);
                if (at >= 0) {
                    elements[at].Start = duplicate.Start;
                    elements[at].End = duplicate.End;
                }
            }
            while (next < lines_.size())
                merged.push_back(std::move(lines_[next++]));
            lines_.swap(merged);
        }
        if (lastElement_.Serial > 0) {
            const int at = SerialFindMain(window, record_, lastElement_.Serial, FindQuietly);
            if (at >= 0) {
                BlockLock<SerialElement> elements(record_->hglbSerialMain);
                record_->CurrentRecord = elements[at];
                record_->CurrentElement = at;
            }
        }
        return 0;
    }

    const std::vector<std::string>& Lines() const { return lines_; }
    bool Problems() const { return problems_; }
    int64_t Wasted() const { return wasted_; }

  private:
    bool Waste(const char* text, int length) const {
        if (length < serialEnd_)
            return true;
        for (int i = 0; i < length; ++i)
            if (text[i] != ' ' && text[i] != '\0')
                return false;
        return true;
    }
    // count columns from the first as characters (column-binary pairs
    // through the punch table); columns past the line read as blanks.
    void Columns(const char* text, int length, int first, int count, char* out) const {
        if (characters_) {
            for (int i = 0; i < count; ++i) {
                const int at = first - 1 + i;
                const char c = at < length ? text[at] : ' ';
                out[i] = c == '\0' ? ' ' : c;
            }
            return;
        }
        uint16_t words[32];
        for (int i = 0; i < count; ++i) {
            const int at = 2 * (first - 1 + i);
            if (at + 1 < length) {
                unsigned char pair[2] = {static_cast<unsigned char>(text[at] ? text[at] : ' '),
                                         static_cast<unsigned char>(text[at + 1] ? text[at + 1] : ' ')};
                std::memcpy(&words[i], pair, 2);
            } else {
                words[i] = g_->EmptyColumnPair;
            }
        }
        UnpackBinaryColumns(g_, words, count);
        PunchesToChars(g_, words, count, out);
    }
    template <typename... Args> void Report(const char* format, Args... args) {
        char text[160];
        std::snprintf(text, sizeof text, format, args...);
        lines_.emplace_back(text);
        problems_ = true;
    }

    DataWindowRecord* record_;
    const GlobalRecord* g_;
    SerialIndexBuilder builder_;
    bool characters_ = true;
    bool cardLayout_ = false;
    bool cardField_ = false;
    bool serialField_ = false;
    int serialEnd_ = 0;
    std::vector<int> required_;
    int64_t line_ = 0;
    int64_t previous_ = -1;
    int64_t running_ = 0;
    int64_t wasted_ = 0;
    bool problems_ = false;
    bool pending_ = false;
    int64_t pendingSerial_ = 0;
    int64_t pendingFirst_ = 0;
    int64_t pendingLast_ = 0;
    unsigned char seen_[CardTypeCount + 1] = {};
    std::vector<int> seenList_;
    std::vector<RecordClose> closes_;
    std::vector<std::string> lines_;
    SerialElement lastElement_{};
};

// The next CR or LF at or after from, or end.
class LineEnds {
  public:
    LineEnds(const char* buffer, size_t end)
        : buffer_(buffer), end_(end), cr_(Find('\r', 0)), lf_(Find('\n', 0)) {}
    size_t Next(size_t from) {
        if (cr_ < from)
            cr_ = Find('\r', from);
        if (lf_ < from)
            lf_ = Find('\n', from);
        return std::min(cr_, lf_);
    }

  private:
    size_t Find(char c, size_t from) const {
        const void* hit = std::memchr(buffer_ + from, c, end_ - from);
        return hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - buffer_) : end_;
    }
    const char* buffer_;
    size_t end_;
    size_t cr_;
    size_t lf_;
};

// Opens the report: appended to the open one, else a new view file in the
// project folder.  true when there is one; made says which.
bool ScanReportOpen(HWND window, DataWindowRecord* record, bool* made) {
    *made = false;
    if (record->ReportPath[0] != '\0' && FileHandleOpen(record->hReportFile)) {
        int64_t end = 0;
        FileSeek(record->hReportFile, 0, FILE_END, &end);
        if (end > 0)
            FileWriteAll(record->hReportFile, "\r\n", 2);
        return true;
    }
    char path[PathBufferSize] = "";
    HANDLE file = ViewFileCreate(window, record->ProjectFolder, 1, path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    record->hReportFile = file;
    lstrcpynA(record->ReportPath, path, sizeof record->ReportPath);
    *made = true;
    return true;
}

void ScanReportWrite(DataWindowRecord* record, const std::string& text) {
    if (FileHandleOpen(record->hReportFile) && !text.empty())
        FileWriteAll(record->hReportFile, text.data(), static_cast<DWORD>(text.size()));
}
} // namespace

int64_t SerialScanChunkSize(const DataWindowRecord* record) {
    return std::max<int64_t>(ChunkBytes, static_cast<int64_t>(record->RecordTextLength) + 2);
}

bool SerialReportWorthKeeping(int mode, bool problems, int64_t records, double wastePercent) {
    if (problems)
        return true;
    if (mode == 2)
        return records > 100 && wastePercent >= 50.0;
    return records > 10 && wastePercent >= 33.3;
}

int SerialScanMain(HWND window, DataWindowRecord* record, int mode) {
    int64_t size = 0;
    if (!FileSize(record->hDataFile, &size).Ok()) {
        ShowMessageSystemError(window, MsgFileOpenFailed, record->DataPath, MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (size == 0) {
        ShowMessageText(window, MsgFileCompletelyEmpty, record->DataPath, MB_OK | MB_ICONWARNING);
        record->ReportPath[0] = '\0';
        return 0;
    }
    bool made = false;
    if (!ScanReportOpen(window, record, &made))
        return -1;
    ScanBox box(window);

    const int64_t chunk = SerialScanChunkSize(record);
    std::vector<char> own;
    char* buffer = record->DataRead;
    if (buffer == nullptr || record->DataReadLength < chunk) {
        own.resize(static_cast<size_t>(chunk));
        buffer = own.data();
    }
    const int64_t perRecord = std::max(record->RecordTextLength, 1);
    Scanner scanner(record, static_cast<size_t>(size / perRecord + 1));

    int result = 0;
    int64_t offset = 0;
    for (;;) {
        if (MainLockRange(window, record, static_cast<int>(offset),
                          static_cast<int>(offset + chunk - 1), 0) != 0) {
            result = -1;
            break;
        }
        DWORD got = 0;
        FileStatus status;
        for (;;) {
            status = FileReadAt(record->hDataFile, offset, buffer, static_cast<DWORD>(chunk), &got);
            if (status.Ok())
                break;
            SetLastError(status.Error);
            if (ShowMessageSystemError(window, MsgFileReadFailed, record->DataPath,
                                       MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
                break;
        }
        MainUnlockRange(window, record, static_cast<int>(offset),
                        static_cast<int>(offset + chunk - 1));
        if (!status.Ok()) {
            result = -1;
            break;
        }
        if (got == 0)
            break;
        const bool atEnd = got < chunk;
        LineEnds ends(buffer, got);
        size_t i = 0;
        bool first = true;
        while (i < got) {
            const size_t lineEnd = ends.Next(i);
            size_t next = lineEnd;
            while (next < got && buffer[next] == '\r')
                ++next;
            const bool lfSeen = next < got && buffer[next] == '\n';
            if (lfSeen)
                ++next;
            // A line whose end may go on into the next chunk is read again
            // from there.
            if (!first && !atEnd && !lfSeen && next == got)
                break;
            scanner.Line(buffer + i, static_cast<int>(lineEnd - i), offset + static_cast<int64_t>(i),
                         offset + static_cast<int64_t>(next) - 1, box);
            i = next;
            first = false;
        }
        offset += static_cast<int64_t>(i);
        if (atEnd)
            break;
    }

    if (scanner.Finish(window) != 0)
        result = -1;
    std::string text = std::string(record->DataPath) + "\r\n\r\n\r\n";
    for (const std::string& line : scanner.Lines())
        text += line + "\r\n";
    char line[96];
    std::snprintf(line, sizeof line, "\r\nRecords on file %ld\r\n", static_cast<long>(record->SerialCount));
    text += line;
    double waste = 0;
    if (offset > 0 && scanner.Wasted() > 0) {
        waste = static_cast<double>(scanner.Wasted()) / static_cast<double>(offset) * 100.0;
        std::snprintf(line, sizeof line, "Space wasted (updated/deleted) %4.2f%%\r\n", waste);
        text += line;
    }
    ScanReportWrite(record, text);
    if (made) {
        FileFlush(record->hReportFile);
        FileClose(&record->hReportFile);
        if (!SerialReportWorthKeeping(mode, scanner.Problems(), record->SerialCount, waste)) {
            FileDelete(record->ReportPath);
            record->ReportPath[0] = '\0';
        }
    }
    return result;
}
