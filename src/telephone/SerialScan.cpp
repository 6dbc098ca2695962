#include "telephone/SerialScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/ByteFind.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/ModelessWindows.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialIndex.h"
#include "project/MemoryBlock.h"
#include "resources/Zrpa.h"
#include "telephone/TelephoneOperations.h"
#include "view/ViewFiles.h"

namespace {
constexpr int64_t ChunkBytes = 350002;
constexpr const char* NotBlankedNote =
    "earlier copy left in the file - the scan did not read the file to its end";
// Appends to the recovery file take a lock far past any text it holds, so
// that two stations' copies never mix.
constexpr int64_t RecoveryLockOffset = INT64_C(0x7FFFFFFF00000000);

// Appends the bytes to the recovery file (made when missing) under its
// lock, flushed; false when any step failed.
bool RecoveryAppend(const std::string& path, const std::vector<char>& bytes) {
    FileStatus status;
    HANDLE file = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, &status);
    if (!FileHandleOpen(file))
        return false;
    bool locked = false;
    for (int attempt = 0; attempt < 6 && !locked; ++attempt) {
        if (attempt > 0)
            LockWait(200 * static_cast<DWORD>(attempt));
        locked = FileLock(file, RecoveryLockOffset, 1).Ok();
    }
    bool kept = false;
    if (locked) {
        int64_t end = 0;
        kept = FileSize(file, &end).Ok() &&
               FileWriteAt(file, end, bytes.data(), static_cast<DWORD>(bytes.size())).Ok() &&
               FileFlush(file).Ok();
        FileUnlock(file, RecoveryLockOffset, 1);
    }
    FileClose(&file);
    return kept;
}
constexpr DWORD ProgressInterval = 250; // ms between refreshes of the box

// The please-wait box of the scan, opened unless one is up already.
class ScanBox {
  public:
    explicit ScanBox(HWND owner) {
        if (owner == nullptr)
            return;
        if (TheState->hwndPleaseWait == nullptr) {
            HINSTANCE instance =
                TheState->hProgramInstance ? TheState->hProgramInstance : GetModuleHandleA(nullptr);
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

// The index being built, straight in the record's serial index block, so
// that a scan reuses the memory of the one before.  While the scan runs
// each element's spare slots hold where its record was closed: the line
// number its report lines name (Spare) and how many report lines came
// before (Spare2), so that a duplicate found only when the index is sorted
// is reported in its place.  A read-only pass fills a list of its own
// instead and leaves the record's index as it is.
class IndexFill {
  public:
    IndexFill(DataWindowRecord* record, size_t expected) : record_(record) {
        dirty_ = static_cast<size_t>(std::max(record->SerialCount, 0));
        Room(std::max<size_t>(expected, 1));
    }
    IndexFill(std::vector<SerialElement>* own, size_t expected) : own_(own) {
        own_->clear();
        Room(std::max<size_t>(expected, 1));
    }
    ~IndexFill() { Release(); }
    IndexFill(const IndexFill&) = delete;
    IndexFill& operator=(const IndexFill&) = delete;

    bool Add(const SerialElement& element) {
        if (count_ == capacity_ &&
            !Room(capacity_ + std::max<size_t>(SerialIndexStep, capacity_ / 4)))
            return false;
        if (count_ > 0 && element.Serial <= elements_[count_ - 1].Serial)
            ordered_ = false;
        elements_[count_++] = element;
        return true;
    }
    bool Failed() const { return failed_; }

    // Sorts (once, when the file was out of order) and keeps the last
    // record of each serial; the later records of a serial are handed back
    // in file order.  The spare slots are cleared.
    void Finish(std::vector<SerialElement>* duplicates, std::vector<SerialElement>* replaced) {
        size_t kept = count_;
        if (!ordered_) {
            // Starts ascend in file order, so they order records of one serial.
            std::sort(elements_, elements_ + count_,
                      [](const SerialElement& a, const SerialElement& b) {
                          return a.Serial != b.Serial ? a.Serial < b.Serial : a.Start < b.Start;
                      });
            kept = 0;
            for (size_t i = 0; i < count_; ++i) {
                if (kept > 0 && elements_[kept - 1].Serial == elements_[i].Serial) {
                    duplicates->push_back(elements_[i]);
                    replaced->push_back(elements_[kept - 1]);
                    elements_[kept - 1] = elements_[i];
                    continue;
                }
                elements_[kept++] = elements_[i];
            }
            std::sort(
                duplicates->begin(), duplicates->end(),
                [](const SerialElement& a, const SerialElement& b) { return a.Start < b.Start; });
        }
        for (size_t i = 0; i < kept; ++i) {
            std::memset(elements_[i].Spare, 0, sizeof elements_[i].Spare);
            std::memset(elements_[i].Spare2, 0, sizeof elements_[i].Spare2);
        }
        count_ = kept;
        if (own_ != nullptr) {
            own_->resize(kept);
            elements_ = own_->data();
            capacity_ = kept;
            return;
        }
        const size_t dirty = std::max(dirty_, count_);
        if (dirty > kept)
            std::memset(static_cast<void*>(elements_ + kept), 0,
                        (dirty - kept) * sizeof(SerialElement));
        record_->SerialCount = static_cast<int>(kept);
        record_->ListCount = static_cast<int>(kept);
        record_->HighestSerial = kept > 0 ? elements_[kept - 1].Serial : 0;
    }
    SerialElement* Elements() const { return elements_; }

  private:
    bool Room(size_t wanted) {
        if (failed_)
            return false;
        const size_t capacity = (wanted + SerialIndexStep - 1) / SerialIndexStep * SerialIndexStep;
        if (elements_ != nullptr && capacity <= capacity_)
            return true;
        if (own_ != nullptr) {
            try {
                own_->resize(capacity);
            } catch (const std::bad_alloc&) {
                failed_ = true;
                return false;
            }
            elements_ = own_->data();
            capacity_ = capacity;
            return true;
        }
        const size_t held = static_cast<size_t>(std::max(record_->SerialCapacity, 0));
        if (record_->hglbSerialMain == nullptr || held < capacity) {
            Release();
            if (count_ == 0) {
                if (!FreshBlock(capacity)) {
                    failed_ = true;
                    return false;
                }
            } else if (!BlockResize(&record_->hglbSerialMain, capacity * sizeof(SerialElement))) {
                failed_ = true;
                return false;
            } else {
                record_->SerialCapacity = static_cast<int>(capacity);
            }
        }
        capacity_ = static_cast<size_t>(record_->SerialCapacity);
        if (elements_ == nullptr)
            elements_ = static_cast<SerialElement*>(GlobalLock(record_->hglbSerialMain));
        return elements_ != nullptr;
    }
    // Nothing of an earlier index is kept before the first element: a new
    // block, which the system gives as zeros.  Growing the old block would
    // clear and copy it first, every page of it.
    bool FreshBlock(size_t capacity) {
        HGLOBAL block = BlockAllocate(capacity * sizeof(SerialElement));
        if (block == nullptr)
            return false;
        BlockFree(&record_->hglbSerialMain, "hglbSerialMain");
        record_->hglbSerialMain = block;
        record_->SerialCapacity = static_cast<int>(capacity);
        dirty_ = 0;
        return true;
    }
    void Release() {
        if (elements_ != nullptr && own_ == nullptr)
            GlobalUnlock(record_->hglbSerialMain);
        elements_ = nullptr;
    }

    DataWindowRecord* record_ = nullptr;
    std::vector<SerialElement>* own_ = nullptr; // the list of a read-only pass
    SerialElement* elements_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    size_t dirty_ = 0; // elements of an earlier index that may still hold data
    bool ordered_ = true;
    bool failed_ = false;
};

class Scanner {
  public:
    Scanner(DataWindowRecord* record, size_t expected)
        : record_(record), g_(TheGlobal), index_(record, expected) {
        ReadSettings(record);
    }
    // The read-only pass: the records found go to the list, and nothing of
    // the file or of the record changes.
    Scanner(DataWindowRecord* record, std::vector<SerialElement>* found, size_t expected)
        : record_(record), g_(TheGlobal), index_(found, expected), readOnly_(true) {
        ReadSettings(record);
    }
    // The layout of the project's records, as every line is read by it.
    void ReadSettings(const DataWindowRecord* record) {
        characters_ = record->AsciiData != 0;
        cardLayout_ = g_->ProjectSwitches[11] != 'S';
        cardField_ = cardLayout_ && g_->CardWidth > 0 && g_->CardStart > 0;
        serialField_ = g_->SerialWidth > 0 && g_->SerialStart > 0;
        serialEnd_ = record->SerialEndColumn;
        if (cardField_)
            for (int n = 1; n <= CardTypeCount; ++n)
                if (g_->CardTypes[n - 1] == 1)
                    required_.push_back(n);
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
                       static_cast<long long>(pendingSerial_), static_cast<long long>(lastLine), n);
        SerialElement element{};
        element.Serial = pendingSerial_;
        element.Start = static_cast<int32_t>(pendingFirst_);
        element.End = static_cast<int32_t>(pendingLast_);
        element.OnList = 1;
        element.FileKind = FileKindMain;
        std::memcpy(element.Spare, &lastLine, sizeof lastLine);
        const uint32_t before = static_cast<uint32_t>(lines_.size());
        std::memcpy(element.Spare2, &before, sizeof before);
        index_.Add(element);
        last_ = element;
    }

    // Makes the index the record's and puts the duplicate-serial lines in
    // their places; -1 after message 102 when the index could not be made.
    // The earlier copies of duplicate serials are blanked only after a scan
    // that read the file to its end (readWhole): one stopped on the way has
    // not seen what the file holds further on.
    int Finish(HWND window, bool readWhole) {
        Close(line_);
        if (index_.Failed()) {
            ShowMessageText(window, MsgOutOfMemory, "Serial list", MB_OK | MB_ICONWARNING);
            if (!readOnly_)
                record_->SerialCount = record_->ListCount = 0;
            return -1;
        }
        std::vector<SerialElement> duplicates;
        std::vector<SerialElement> replaced;
        index_.Finish(&duplicates, &replaced);
        if (readOnly_)
            return 0;
        // In the card layout the split between two copies is only known at
        // their second card 2, so the range taken for the older copy may
        // hold cards of the newer: such a pair is only reported.
        std::vector<std::pair<int64_t, std::string>> notes;
        if (!cardField_)
            for (const SerialElement& older : replaced)
                notes.emplace_back(older.Serial, readWhole ? BlankOlderCopy(window, older)
                                                           : std::string(NotBlankedNote));
        if (!duplicates.empty()) {
            problems_ = true;
            std::vector<std::string> merged;
            merged.reserve(lines_.size() + duplicates.size());
            size_t next = 0;
            for (const SerialElement& duplicate : duplicates) {
                int64_t line = 0;
                uint32_t before = 0;
                std::memcpy(&line, duplicate.Spare, sizeof line);
                std::memcpy(&before, duplicate.Spare2, sizeof before);
                while (next < before && next < lines_.size())
                    merged.push_back(std::move(lines_[next++]));
                char text[128];
                std::snprintf(
                    text, sizeof text, "Duplicate serial %lld at line %lld - earlier ignored",
                    static_cast<long long>(duplicate.Serial), static_cast<long long>(line));
                merged.emplace_back(text);
                const auto note =
                    std::find_if(notes.begin(), notes.end(),
                                 [&](const auto& n) { return n.first == duplicate.Serial; });
                if (note != notes.end()) {
                    if (!note->second.empty())
                        merged.push_back("Serial " + std::to_string(duplicate.Serial) + ": " +
                                         note->second);
                    notes.erase(note);
                }
            }
            while (next < lines_.size())
                merged.push_back(std::move(lines_[next++]));
            lines_.swap(merged);
        }
        // The last record found becomes the current record.
        record_->CurrentElement = -1;
        if (last_.Serial > 0) {
            const int at = SerialFindMain(window, record_, last_.Serial, FindQuietly);
            if (at >= 0) {
                record_->CurrentRecord = index_.Elements()[at];
                record_->CurrentElement = at;
            }
        }
        return 0;
    }

    const std::vector<std::string>& Lines() const { return lines_; }
    bool Problems() const { return problems_; }
    int64_t Wasted() const { return wasted_; }

  private:
    // A serial found twice is either a record appended anew and then
    // stopped before its old copy was blanked, or two questionnaires keyed
    // under one serial at two stations.  The copy further on is the newer
    // one (records move only towards the end) and the index keeps it.  The
    // older copy is copied, lines whole, to the recovery file beside the
    // data file and then blanked, so that no reader of the file meets it
    // again and nothing is lost whichever of the two it was.  All of this
    // happens under the copy's record lock and only while its first line
    // still holds the serial.  A copy that another station holds after the
    // lock's whole schedule is that station's to change: blanking it under
    // its feet could lose what it saves there, so it is left for a later
    // scan.  The note for the report says which; empty when the copy is no
    // longer there.
    std::string BlankOlderCopy(HWND window, const SerialElement& older) {
        int64_t start = older.Start;
        const int64_t length = static_cast<int64_t>(older.End) - older.Start + 1;
        if (length <= 0)
            return std::string();
        if (LockRangeScheduled(record_->hDataFile, &start, length, 0) != 0)
            return "earlier copy in use at another station - left for a later scan";
        std::string note;
        std::vector<char> copy(static_cast<size_t>(length));
        DWORD got = 0;
        const int width = std::min(g_->SerialWidth, 32);
        char columns[34];
        if (FileReadAt(record_->hDataFile, older.Start, copy.data(), static_cast<DWORD>(length),
                       &got)
                .Ok() &&
            got == static_cast<DWORD>(length)) {
            Columns(copy.data(), static_cast<int>(got), g_->SerialStart, width, columns);
            if (ColumnsNumber(columns, width) == older.Serial) {
                const std::string recovery = SerialRecoveryPath(record_->DataPath);
                if (!RecoveryAppend(recovery, copy)) {
                    note = "earlier copy could not be kept in " + recovery +
                           " - left for a later scan";
                } else {
                    note = "earlier copy kept in " + recovery;
                    WipeRecord(window, record_, &older);
                }
            }
        }
        FileUnlock(record_->hDataFile, start, length);
        return note;
    }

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
                unsigned char pair[2] = {
                    static_cast<unsigned char>(text[at] ? text[at] : ' '),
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
    IndexFill index_;
    bool readOnly_ = false;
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
    std::vector<std::string> lines_;
    SerialElement last_{};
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
size_t ExpectedRecords(const DataWindowRecord* record, int64_t size) {
    const int64_t perRecord = std::max(record->RecordTextLength, 1);
    return static_cast<size_t>(size / perRecord + size / perRecord / 4 + 1);
}

// The ranges of a chunk to lock: the whole chunk, less the bytes of the
// record this window holds locked itself (a lock of its own would refuse
// the chunk's lock, and no other station writes there while it is held).
std::vector<std::pair<int64_t, int64_t>> ChunkLockPieces(const DataWindowRecord* record,
                                                         int64_t first, int64_t last) {
    const SerialElement& held = record->CurrentRecord;
    if (held.Locked != 1 || held.FileKind != FileKindMain || held.End <= 0 || held.End < first ||
        held.Start > last)
        return {{first, last}};
    std::vector<std::pair<int64_t, int64_t>> pieces;
    if (first < held.Start)
        pieces.emplace_back(first, held.Start - 1);
    if (last > held.End)
        pieces.emplace_back(static_cast<int64_t>(held.End) + 1, last);
    return pieces;
}

// Reads the data file in chunks from its start, each under a lock of its
// range, and hands every line to the scanner: 0 when the file was read to
// its end, -1 when a lock, seek or read failed (reported).  reached gets
// the offset up to which lines were handed over.  A read buffer of the
// record's may be given; one too small is not used.
int ScanChunks(HWND window, DataWindowRecord* record, Scanner& scanner, ScanBox& box,
               char* readBuffer, int64_t* reached) {
    const int64_t chunk = SerialScanChunkSize(record);
    std::vector<char> own;
    char* buffer = readBuffer;
    if (buffer == nullptr || record->DataReadLength < chunk) {
        own.resize(static_cast<size_t>(chunk));
        buffer = own.data();
    }
    int result = 0;
    int64_t& offset = *reached;
    for (;;) {
        const std::vector<std::pair<int64_t, int64_t>> pieces =
            ChunkLockPieces(record, offset, offset + chunk - 1);
        size_t locked = 0;
        while (locked < pieces.size() &&
               MainLockRange(window, record, static_cast<int>(pieces[locked].first),
                             static_cast<int>(pieces[locked].second), 0) == 0)
            ++locked;
        if (locked < pieces.size()) {
            for (size_t k = 0; k < locked; ++k)
                MainUnlockRange(window, record, static_cast<int>(pieces[k].first),
                                static_cast<int>(pieces[k].second));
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
        for (const auto& piece : pieces)
            MainUnlockRange(window, record, static_cast<int>(piece.first),
                            static_cast<int>(piece.second));
        if (!status.Ok()) {
            result = -1;
            break;
        }
        if (got == 0)
            break;
        const bool atEnd = got < chunk;
        size_t i = 0;
        bool first = true;
        while (i < got) {
            const size_t lineEnd =
                static_cast<size_t>(LineEndFind(buffer + i, buffer + got) - buffer);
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
            scanner.Line(buffer + i, static_cast<int>(lineEnd - i),
                         offset + static_cast<int64_t>(i), offset + static_cast<int64_t>(next) - 1,
                         box);
            i = next;
            first = false;
        }
        offset += static_cast<int64_t>(i);
        if (atEnd)
            break;
    }

    return result;
}
} // namespace

std::string SerialRecoveryPath(const char* dataPath) {
    const std::string path = dataPath;
    const size_t slash = path.find_last_of("\\/:");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + " Recovered";
    return path.substr(0, dot) + " Recovered" + path.substr(dot);
}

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
    // Without a report file the scan still builds the index: only the
    // report is dropped.
    bool made = false;
    if (!ScanReportOpen(window, record, &made)) {
        record->ReportPath[0] = '\0';
        FileClose(&record->hReportFile);
    }
    ScanBox box(window);

    // Records are often shorter than the full record text (blank columns
    // at the end are not written): room for a quarter more records than
    // the full length gives keeps the index from being moved and copied
    // while it fills, which costs more than the scan of the lines.
    Scanner scanner(record, ExpectedRecords(record, size));
    int64_t offset = 0;
    int result = ScanChunks(window, record, scanner, box, record->DataRead, &offset);

    if (scanner.Finish(window, result == 0) != 0)
        result = -1;
    if (result == 0)
        record->ScannedDataSize = offset;

    std::string text = std::string(record->DataPath) + "\r\n\r\n\r\n";
    for (const std::string& line : scanner.Lines())
        text += line + "\r\n";
    char line[96];
    std::snprintf(line, sizeof line, "\r\nRecords on file %ld\r\n",
                  static_cast<long>(record->SerialCount));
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

int SerialScanRead(HWND window, DataWindowRecord* record, std::vector<SerialElement>* found) {
    found->clear();
    int64_t size = 0;
    if (!FileSize(record->hDataFile, &size).Ok()) {
        ShowMessageSystemError(window, MsgFileOpenFailed, record->DataPath, MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (size == 0)
        return 0;
    ScanBox box(window);
    Scanner scanner(record, found, ExpectedRecords(record, size));
    int64_t offset = 0;
    // A buffer of its own: the pass may run while a record is being keyed.
    int result = ScanChunks(window, record, scanner, box, nullptr, &offset);
    if (scanner.Finish(window, false) != 0)
        result = -1;
    if (result != 0)
        found->clear();
    return result;
}
