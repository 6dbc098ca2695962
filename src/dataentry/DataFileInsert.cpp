/*
 * Merges the records of another data file into the open one, and writes the open data file out
 * afresh as a compressed, cleaned or listed file. An insert is run as a scan pass and then a copy
 * pass over the same file: blocks are cut into lines, successive lines of one serial are gathered
 * into a record, and findings go to a report. A rewrite walks the serial index, reads each wanted
 * record, builds its text and hands it to a buffered writer. Both jobs use the window's current
 * record and record image as working storage, so a record in hand must be ended before either
 * starts.
 */
#include "dataentry/DataFileInsert.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ArchiveCopy.h"
#include "core/ByteFind.h"
#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "dataentry/DataFiles.h"
#include "dataentry/EntryWalk.h"
#include "dataentry/PresentationOrder.h"
#include "dataentry/ProgressBox.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialDialogs.h"
#include "dataentry/SerialIndex.h"
#include "project/MasterLines.h"
#include "project/MemoryBlock.h"
#include "view/ViewFiles.h"

namespace {
constexpr DWORD InsertBlockSize = 350002;
NewDataFileChooser Chooser = nullptr;

// Any switch value but 'S' means that a record is spread over cards. The insert pass asks once,
// when it is built, and keeps the answer for all its lines.
bool CardLayout() {
    return TheGlobal->ProjectSwitches[11] != 'S';
}

// Opens a file, asking again with message 136 while the operator says
// Retry; the invalid handle after Cancel.
HANDLE OpenRetrying(HWND window, const char* path, DWORD access, DWORD share,
                    DWORD disposition) {
    for (;;) {
        FileStatus status;
        HANDLE file = FileOpen(path, access, share, disposition, &status);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        // The error travels in the status, so it is made the thread's last error again before the
        // system error message is shown.
        SetLastError(status.Error);
        if (ShowMessageSystemError(window, MsgFileOpenFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return INVALID_HANDLE_VALUE;
    }
}

// The data file report of an insert pass: the report the window keeps
// open, or a new view file that this pass made (and deletes again when it
// found nothing to say).
class InsertReport {
  public:
    // A report that is already open is shared by several insert files: this pass only adds a
    // separator and leaves created_ false, so that Close does not end the report for the files
    // still to come.
    InsertReport(HWND window, DataWindowRecord* record, bool scan) : record_(record) {
        if (FileHandleOpen(record->hReportFile)) {
            Write(scan ? "\r\n====================\r\n" : "\r\n");
            return;
        }
        char path[PathBufferSize] = "";
        record->hReportFile = ViewFileCreate(window, TheGlobal->ProjectFolder, 1, path);
        lstrcpynA(record->ReportPath, path, sizeof record->ReportPath);
        created_ = FileHandleOpen(record->hReportFile);
    }
    void Write(const std::string& text) {
        if (FileHandleOpen(record_->hReportFile))
            FileWriteAll(record_->hReportFile, text.data(), static_cast<DWORD>(text.size()));
    }
    // A finding: a line of its own.
    void Finding(const std::string& line) {
        Write(line + "\r\n");
        found_ = true;
    }
    // Only a report made by this pass is closed here. Without a finding it is deleted and
    // ReportPath emptied, so a path still set afterwards tells the caller that there is something
    // to show. The heading and the closing counts go through Write, not Finding, and do not keep a
    // report alive.
    void Close() {
        if (!created_)
            return;
        FileClose(&record_->hReportFile);
        record_->hReportFile = INVALID_HANDLE_VALUE;
        if (!found_) {
            DeleteFileA(record_->ReportPath);
            record_->ReportPath[0] = '\0';
        }
    }

  private:
    DataWindowRecord* record_;
    bool created_ = false;
    bool found_ = false;
};

// One record of the insert file as its lines arrive.
struct InsertRecord {
    bool Open = false;
    int64_t Serial = 0;
    std::string SerialText;
    // Indexed by the card number itself, which starts at 1, hence the one element more than there
    // are card types; element 0 stays unused.
    std::vector<bool> Cards = std::vector<bool>(CardTypeCount + 1, false);
    bool CardTwo = false;
    // The line last added to the record. Missing cards are found only when the record ends, often
    // on reading a line of the next one, and are reported with this number.
    int64_t LastLine = 0;
};

// A record ends when a line of another record arrives or at the end of the file, so only
// neighbouring lines are joined. Serials 5, 5, 6, 5 make three records, and the last one meets the
// first in the index once the copy pass has inserted it. The scan pass leaves the index alone and
// compares with what was there before.
class InsertPass {
  public:
    InsertPass(HWND window, DataWindowRecord* record, int pass, InsertReport* report,
               ProgressBox* progress)
        : window_(window), record_(record), copy_(pass == InsertCopyPass), report_(report),
          progress_(progress), characters_(record->AsciiData != 0), cards_(CardLayout()),
          lineLength_(TheGlobal->RecordLength) {}

    // One line of the insert file; false when the pass must stop.
    bool Line(const char* text, int length) {
        // Counts each line handed in, blank and refused ones too, since the findings name lines by
        // this number.
        ++lineNumber_;
        bool blank = true;
        for (int i = 0; i < length && blank; ++i)
            blank = text[i] == ' ';
        // Blank lines, and lines that end before the serial does, are passed over without a
        // finding. True means only that reading goes on, not that the line was used.
        if (blank || length < record_->SerialEndColumn)
            return true;
        Columns(text, length);
        const GlobalRecord* g = TheGlobal;
        int64_t serial;
        std::string serialText;
        if (g->SerialWidth > 0) {
            serialText = Trimmed(ColumnText(g->SerialStart, g->SerialWidth));
            if (TextToInt64(serialText.c_str(), &serial) != 0 || serial <= 0) {
                report_->Finding(Format("Faulty serial [%s] ignored at line %" PRId64,
                                        serialText.c_str(), lineNumber_));
                return true;
            }
        } else {
            // Without serial columns each usable line becomes a record of its own, numbered 1, 2,
            // 3 within this pass. Both passes start at 0 and skip the same lines, so they give a
            // line the same number.
            serial = ++running_;
            serialText = std::to_string(serial);
        }
        const bool numbered = cards_ && g->CardWidth > 0;
        int card = 1;
        if (numbered) {
            int64_t number = 0;
            TextToInt64(Trimmed(ColumnText(g->CardStart, g->CardWidth)).c_str(), &number);
            // A type of 0 refuses the card and a type of 1 makes EndRecord report it when it is
            // missing; other types are accepted and may be absent. The range test must come first,
            // as it guards the table lookup.
            if (number < 1 || number > CardTypeCount || g->CardTypes[number - 1] == 0) {
                report_->Finding(Format("Faulty card %d for serial %s ignored at line %" PRId64,
                                        static_cast<int>(number), serialText.c_str(),
                                        lineNumber_));
                return true;
            }
            card = static_cast<int>(number);
        }
        // A second card 2 under the same serial opens a new record even though the serial did not
        // change. With cards 1, 2, 3, 2 of serial 7, the fourth line ends the first record and
        // starts another with serial 7, which the copy pass then treats as a duplicate if the
        // first was stored.
        const bool sameRecord = current_.Open && current_.Serial == serial &&
                                !(numbered && card == 2 && current_.CardTwo);
        if (!sameRecord) {
            if (current_.Open && !EndRecord())
                return false;
            StartRecord(serial, serialText);
        }
        // The same card again within one record: the line is still used, and in the copy pass its
        // columns overwrite those of the earlier line. Without card numbers each line counts as
        // card 1, so a repeated serial on the next line ends up here.
        if (current_.Cards[static_cast<size_t>(card)]) {
            report_->Finding(numbered ? Format("Duplicate card %d for serial %s at line %" PRId64
                                               " - previous ignored",
                                               card, serialText.c_str(), lineNumber_)
                                      : Format("Duplicate serial %s at line %" PRId64
                                               " - previous ignored",
                                               serialText.c_str(), lineNumber_));
        }
        current_.Cards[static_cast<size_t>(card)] = true;
        if (card == 2)
            current_.CardTwo = true;
        current_.LastLine = lineNumber_;
        // Cards lie 100 columns apart in the image: card 3 starts at column 301, and a line of 80
        // columns fills 301 to 380. Without cards the line starts at column 1.
        if (copy_)
            CopyToImage(cards_ ? card * 100 + 1 : 1);
        return true;
    }

    // The end of the file: the last record and the closing lines.
    void Finish(bool stopped) {
        // After a failure or a cancelled read the open record is dropped, because its remaining
        // lines may not have been seen. Otherwise this is the only place where the last record of
        // the file is completed.
        if (!stopped && current_.Open)
            EndRecord();
        if (copy_) {
            report_->Write(Format("\r\nRecords copied from insert file %" PRId64,
                                  record_->InsertedCount));
            report_->Write(Format("\r\nDuplicate serial numbers ignored %" PRId64 "\r\n",
                                  record_->InsertDuplicates));
        } else {
            report_->Write(Format("\r\nRecords on insert file %" PRId64, record_->InsertedCount));
            report_->Write(Format("\r\nDuplicate serial numbers %" PRId64 "\r\n",
                                  record_->InsertDuplicates));
        }
    }
    bool Failed() const { return failed_; }

  private:
    static std::string Trimmed(std::string text) {
        const size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos)
            return std::string();
        return text.substr(first, text.find_last_not_of(' ') - first + 1);
    }
    // Lays the line out at the full record length before anything is taken from it. The padding
    // matters twice: a short line can be read at any column, and a repeated card wipes what a
    // longer earlier line left in the image.
    void Columns(const char* text, int length) {
        if (characters_) {
            columns_.assign(static_cast<size_t>(lineLength_), ' ');
            std::memcpy(columns_.data(), text, static_cast<size_t>(std::min(length, lineLength_)));
        } else {
            punches_.assign(static_cast<size_t>(lineLength_), TheGlobal->EmptyColumnPair);
            // Binary data takes two bytes a column, and an odd last byte is cut off: 161 bytes
            // give 80 columns. The rest keeps the empty pair, which is filled in before unpacking
            // because it is in the packed form.
            std::memcpy(punches_.data(), text,
                        static_cast<size_t>(std::min(length, 2 * lineLength_)) & ~size_t{1});
            UnpackBinaryColumns(TheGlobal, punches_.data(), lineLength_);
        }
    }
    // Takes count columns from the 1-based column first as characters. Columns outside the line
    // stay blank, so a field that runs over the end is shortened and not read past the buffer. In
    // binary data the upper 12 bits of a column select its character.
    std::string ColumnText(int first, int count) const {
        std::string text(static_cast<size_t>(count), ' ');
        for (int i = 0; i < count; ++i) {
            const int c = first - 1 + i;
            if (c < 0 || c >= lineLength_)
                continue;
            text[static_cast<size_t>(i)] =
                characters_ ? columns_[static_cast<size_t>(c)]
                            : static_cast<char>(
                                  TheGlobal->PunchChar[punches_[static_cast<size_t>(c)] >> 4]);
        }
        return text;
    }
    void CopyToImage(int column) {
        // Keeps the copy inside the image, whose columns are also counted from 1. With an image of
        // 250 columns and lines of 80, card 2 starts at 201 and only 50 columns are copied; a card
        // that starts beyond the end copies nothing.
        const int count = std::min(lineLength_, record_->ImageLength - column + 1);
        if (count <= 0)
            return;
        if (characters_)
            std::memcpy(record_->lpOutside + column, columns_.data(), static_cast<size_t>(count));
        else
            std::memcpy(record_->lpOutsideWords + column, punches_.data(),
                        static_cast<size_t>(count) * sizeof(uint16_t));
    }
    // The two passes count at different moments: the scan counts a record here, as soon as it
    // begins, while the copy pass counts it in EndRecord after it has been written.
    void StartRecord(int64_t serial, const std::string& text) {
        current_ = InsertRecord{};
        current_.Open = true;
        current_.Serial = serial;
        current_.SerialText = text;
        if (progress_ != nullptr)
            progress_->Step(text.c_str());
        if (copy_) {
            ClearRecordImage(record_);
            return;
        }
        ++record_->InsertedCount;
        if (SerialFindMain(window_, record_, serial, FindQuietly) >= 0) {
            ++record_->InsertDuplicates;
            report_->Finding("Duplicate serial " + text);
        }
    }
    // The record is complete: its missing cards, and in the copy pass the
    // record itself.  False when a write failed.
    bool EndRecord() {
        current_.Open = false;
        const GlobalRecord* g = TheGlobal;
        // Missing cards are reported in both passes but do not hold the record back: the copy pass
        // stores it with those columns empty.
        if (cards_ && g->CardWidth > 0)
            for (int card = 1; card <= CardTypeCount; ++card)
                if (g->CardTypes[card - 1] == 1 && !current_.Cards[static_cast<size_t>(card)])
                    report_->Finding(Format("Serial %s at line %" PRId64 " is missing card %d",
                                            current_.SerialText.c_str(), current_.LastLine,
                                            card));
        if (!copy_)
            return true;
        // A reference, not a copy: the change box works on the window's current record, so the
        // serial chosen there is read back through element below.
        SerialElement& element = record_->CurrentRecord;
        std::memset(&element, 0, sizeof element);
        element.Serial = current_.Serial;
        element.FileKind = FileKindNone;
        if (SerialFindMain(window_, record_, current_.Serial, FindQuietly) >= 0) {
            int changed = -1;
            if (record_->RenumberDuplicates) {
                record_->InsertBoxUp = 1;
                changed = DataChangeBox(window_, record_);
                record_->InsertBoxUp = 0;
            }
            // A box that was cancelled, or that left the serial as it was, drops the record just
            // as if renumbering had not been asked for. This is not a failure, so true is returned
            // and the pass goes on. In the copy pass InsertDuplicates thus counts the records left
            // out; renumbered ones count as inserted.
            if (changed != 0 || element.Serial == current_.Serial) {
                report_->Finding("Duplicate serial " + current_.SerialText + " ignored");
                ++record_->InsertDuplicates;
                ClearRecordImage(record_);
                return true;
            }
            report_->Finding(Format("Duplicate serial %s replaced by %" PRId64,
                                    current_.SerialText.c_str(), element.Serial));
        }
        // The record goes to the file before it is counted and entered in the index, so that a
        // failed write leaves no index entry behind. Once entered, it is what a later record with
        // the same serial in this insert file is compared with.
        if (WriteRecord(window_, record_, FileKindMain, 0) != 0) {
            failed_ = true;
            return false;
        }
        ++record_->InsertedCount;
        SerialInsertMain(window_, record_);
        std::memset(&record_->CurrentRecord, 0, sizeof record_->CurrentRecord);
        ClearRecordImage(record_);
        return true;
    }

    HWND window_;
    DataWindowRecord* record_;
    bool copy_;
    InsertReport* report_;
    ProgressBox* progress_;
    bool characters_;
    bool cards_;
    int lineLength_;
    int64_t lineNumber_ = 0;
    int64_t running_ = 0;
    // Set only by a failed write. It tells the caller why Line returned false, as the reader
    // itself reports such a stop with 0.
    bool failed_ = false;
    std::string columns_;
    std::vector<uint16_t> punches_;
    InsertRecord current_;
};

// Reads the file in blocks and hands each line to the pass; an unfinished
// last line is read again at the start of the next block.  -1 after a read
// or positioning failure that the operator cancelled.
int ReadInsertLines(HWND window, HANDLE file, const char* path, InsertPass& pass) {
    std::vector<char> buffer(InsertBlockSize);
    int64_t at = 0;
    for (;;) {
        DWORD got = 0;
        FileStatus status = FileReadAt(file, at, buffer.data(), InsertBlockSize, &got);
        if (!status.Ok()) {
            SetLastError(status.Error);
            if (ShowMessageSystemError(window, MsgFileReadFailed, path,
                                       MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY)
                continue;
            return -1;
        }
        if (got == 0)
            return 0;
        for (DWORD i = 0; i < got; ++i)
            if (buffer[i] == '\0')
                buffer[i] = ' ';
        const bool last = got < InsertBlockSize;
        DWORD i = 0;
        while (i < got) {
            DWORD j = i;
            while (j < got && buffer[j] != '\r' && buffer[j] != '\n')
                ++j;
            // An unfinished line at the end of a full block waits for the next read. If the last
            // 40 bytes of a block have no line end, the offset advances by 349962 and those bytes
            // are read again. A line that fills the whole block is handed on as it is; waiting for
            // its end would leave the offset where it was and repeat the read forever.
            if (j == got && !last && i > 0)
                break;
            if (!pass.Line(buffer.data() + i, static_cast<int>(j - i)))
                return 0;
            // A run of carriage returns with one line feed after it ends a single line; either of
            // them alone ends a line too.
            while (j < got && buffer[j] == '\r')
                ++j;
            if (j < got && buffer[j] == '\n')
                ++j;
            i = j;
        }
        if (last)
            return 0;
        at += i;
    }
}
// Zero bytes in data read from a file stand for blanks.
void BlankZeros(char* bytes, size_t count) {
    char* end = bytes + count;
    while (char* zero = ByteFind(bytes, end, '\0')) {
        *zero = ' ';
        bytes = zero + 1;
    }
}

// The records of the archive copy, which nothing else has open: its bytes
// are read in large pieces and each record is taken from memory.
class ArchiveReader {
  public:
    ArchiveReader(HANDLE file, const char* path) : file_(file), path_(path) {}
    // Gives 0 when the record was taken, and another value when its bounds are reversed, it runs
    // past the end of the file, or reading failed. The image is filled by ReadRecordText, from the
    // bytes that Start and End of the current record point out.
    int Read(HWND window, DataWindowRecord* record) {
        const SerialElement& element = record->CurrentRecord;
        if (element.End < element.Start)
            return 1;
        // End is the last byte of the record, not the one after it: 200 to 299 is 100 bytes. The
        // tests against the held piece use the same rule.
        const int64_t length = static_cast<int64_t>(element.End) - element.Start + 1;
        if (element.Start < start_ || element.End >= start_ + static_cast<int64_t>(held_)) {
            // A piece starts at the wanted record and is at least as long as it, so a record over
            // 1 MB still fits in one. Records that follow in the file come from memory; one that
            // lies before the piece causes a new read.
            const size_t want = static_cast<size_t>(std::max<int64_t>(length, PieceSize));
            bytes_.resize(want);
            DWORD got = 0;
            const FileStatus status =
                FileReadAt(file_, element.Start, bytes_.data(), static_cast<DWORD>(want), &got);
            if (!status.Ok()) {
                SetLastError(status.Error);
                ShowMessageSystemError(window, MsgFileReadFailed, path_, MB_OK | MB_ICONWARNING);
                // The failed read may have overwritten part of the buffer, so the old piece is no
                // longer offered to later records.
                held_ = 0;
                return -1;
            }
            BlankZeros(bytes_.data(), got);
            start_ = element.Start;
            held_ = got;
            if (element.End >= start_ + static_cast<int64_t>(held_))
                return 1;
        }
        return ReadRecordText(record, bytes_.data() + (element.Start - start_),
                              static_cast<int>(length), &lines_);
    }

  private:
    // Pieces of 1 MB stay in the processor's cache from the read to the
    // records taken from them.
    static constexpr int64_t PieceSize = 1 << 20;
    HANDLE file_;
    const char* path_;
    std::vector<char> bytes_;
    int64_t start_ = 0;
    size_t held_ = 0;
    RecordTextBuffers lines_; // kept from one record to the next
};

// The new data file, written in large pieces; nothing else has it open.
class NewFileWriter {
  public:
    NewFileWriter(HWND window, HANDLE file, const char* path)
        : window_(window), file_(file), path_(path) {}
    // Copies the text, so the caller may reuse its buffer at once. True usually means only that
    // the record is waiting in memory: nothing is certain to be in the file until the last Flush
    // has succeeded.
    bool Add(const char* text, int length) {
        pending_.append(text, static_cast<size_t>(length));
        return pending_.size() < PieceSize || Flush();
    }
    bool Flush() {
        while (!pending_.empty()) {
            const FileStatus status =
                FileWriteAll(file_, pending_.data(), static_cast<DWORD>(pending_.size()));
            if (status.Ok()) {
                pending_.clear();
                break;
            }
            SetLastError(status.Error);
            if (ShowMessageSystemError(window_, MsgFileWriteFailed, path_,
                                       MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
                return false;
        }
        return true;
    }

  private:
    // Pieces of 1 MB are still in the processor's cache when written.
    static constexpr size_t PieceSize = 1 << 20;
    HWND window_;
    HANDLE file_;
    const char* path_;
    std::string pending_;
};
} // namespace

// The chooser takes the place of the file dialog for a listed file; a null pointer brings the
// dialog back. It fills in the path and returns 0 when one was chosen.
void SetNewDataFileChooser(NewDataFileChooser chooser) {
    Chooser = chooser;
}

// Runs one pass and returns -1 when the file could not be opened, read or copied to the end. Both
// counts start again at 0, so the caller must look at the duplicates of the scan, and settle
// RenumberDuplicates, before it asks for the copy pass.
int InsertDataFile(HWND window, DataWindowRecord* record, int pass) {
    // The lock is given back first, because the clearing that follows wipes the flag and the
    // position that say what is locked.
    if (record->CurrentRecord.Locked)
        UnlockDataRecord(window, record, &record->CurrentRecord);
    std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
    record->InsertedCount = 0;
    record->InsertDuplicates = 0;

    HANDLE file = OpenRetrying(window, record->InsertPath, GENERIC_READ, FILE_SHARE_READ,
                               OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    int64_t size = 0;
    FileSize(file, &size);
    if (size == 0) {
        FileClose(&file);
        ShowMessageText(window, MsgFileCompletelyEmpty, record->InsertPath,
                        MB_OK | MB_ICONWARNING);
        record->ReportPath[0] = '\0';
        return 0;
    }
    const bool scan = pass == InsertScanPass;
    // Columns left from the record last shown would otherwise be stored with the first inserted
    // one wherever that has no data.
    if (!scan)
        ClearRecordImage(record);
    InsertReport report(window, record, scan);
    report.Write(std::string(record->InsertPath) + "\r\n\r\n");
    int result;
    {
        ProgressBox progress(window,
                             scan ? "Scanning insert file for serial numbers"
                                  : "Copying data from insert file",
                             scan ? "Start scan" : "Start copy");
        InsertPass run(window, record, pass, &report, &progress);
        result = ReadInsertLines(window, file, record->InsertPath, run);
        run.Finish(run.Failed() || result != 0);
        // Asked again after Finish, because the last record of the file is written there and its
        // failure could not show earlier.
        if (run.Failed())
            result = -1;
        progress.Step("All Done");
    }
    report.Close();
    FileClose(&file);
    return result;
}

// Returns 0 only for a complete new file. After compressing or cleaning the data files are then
// closed, and the caller has to open and scan them again, since the index still holds positions of
// the old file. A listed file is written beside the data file, which stays open.
int WriteNewDataFile(HWND window, DataWindowRecord* record, int kind) {
    const bool archived = kind == NewDataCompress || kind == NewDataClean;
    char newPath[PathBufferSize];
    if (kind == NewDataListed) {
        lstrcpynA(newPath, record->DataPath, sizeof newPath);
        int chosen;
        if (Chooser != nullptr) {
            chosen = Chooser(newPath, sizeof newPath);
        } else {
            char title[PathBufferSize];
            chosen = DataFileDialog(window, true, 2, TheGlobal->ProjectFolder, record->DataPath,
                                    newPath, sizeof newPath, title, sizeof title);
        }
        if (chosen != 0)
            return -1;
        if (!DeleteFileA(newPath))
            ShowMessageSystemError(window, MsgFileNotDeleted, newPath, MB_OK | MB_ICONWARNING);
    }
    char archivePath[PathBufferSize] = "";
    // Asked before any file is closed, so that Cancel leaves the data file open and unchanged.
    if (kind == NewDataClean &&
        ShowMessage(window, MsgCleanConfirm, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return -1;
    // A data file without records has nothing to compress or clean; its
    // files are closed all the same, as the caller opens them again.
    if (archived && record->SerialCount == 0) {
        CloseDataFiles(window, record, 0);
        return 0;
    }
    if (archived) {
        CloseDataFiles(window, record, 0);
        // The names change places: the new file takes the data file's name, while DataPath points
        // to the archive copy as long as that is the source. Both the failure to create the new
        // file and the normal end put DataPath back.
        lstrcpynA(newPath, record->DataPath, sizeof newPath);
        const int moved =
            CopyToArchive(window, newPath, archivePath, sizeof archivePath, INVALID_HANDLE_VALUE);
        if (moved != 0) {
            // Nothing was moved: the data file is opened again where it is.
            OpenDataFiles(window, record);
            return -1;
        }
        ShowMessageText(window, MsgDataFileArchived, archivePath, MB_OK | MB_ICONINFORMATION);
        record->hDataFile = OpenRetrying(window, archivePath, GENERIC_READ, 0, OPEN_EXISTING);
        if (!FileHandleOpen(record->hDataFile))
            return -1;
        lstrcpynA(record->DataPath, archivePath, PathBufferSize);
    }
    // CREATE_NEW fails where the name is taken, so the steps above must have freed it. The share
    // mode of 0 keeps other programs out until the file is closed.
    record->hNewDataFile =
        OpenRetrying(window, newPath, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    if (!FileHandleOpen(record->hNewDataFile)) {
        if (archived) {
            CloseDataFiles(window, record, 0);
            lstrcpynA(record->DataPath, newPath, PathBufferSize);
        }
        return -1;
    }
    lstrcpynA(record->NewDataPath, newPath, PathBufferSize);

    bool stopped = false;
    {
        ArchiveReader source(record->hDataFile, record->DataPath);
        NewFileWriter target(window, record->hNewDataFile, newPath);
        ProgressBox progress(window, "Writing new data file", "Startup");
        // The mode is changed only for the cleaning walk. The loop is left by break and never by
        // return, so the mode is put back below after a failure as well.
        const int kept = record->Mode;
        if (kind == NewDataClean)
            record->Mode = ModeSaving;
        // Compressing and listing only read records: the serial index stays
        // locked for the whole pass rather than once per record.  Cleaning
        // runs the routing walk and selects each record on its own.
        BlockLock<SerialElement> held(kind == NewDataClean ? nullptr : record->hglbSerialMain);
        // Records are written in the order of the index, wherever they lay in the old file. The
        // first one that cannot be read or written ends the loop.
        for (int i = 0; i < record->SerialCount && !stopped; ++i) {
            if (held) {
                record->CurrentRecord = held[static_cast<size_t>(i)];
            } else if (SerialSelectMain(record, i) != 0) {
                stopped = true;
                break;
            }
            if (kind == NewDataListed && record->CurrentRecord.OnList != 1)
                continue;
            // The serial on show moves on every few thousand records: a
            // window update per record would cost more than the record.
            const int64_t serial = record->CurrentRecord.Serial;
            if (i % 4096 == 0)
                progress.Step(std::to_string(serial).c_str());
            const int read = archived ? source.Read(window, record)
                                      : ReadRecord(window, record, FileKindMain);
            if (read != 0) {
                if (archived) {
                    char text[48];
                    std::snprintf(text, sizeof text, "Serial number %lld",
                                  static_cast<long long>(serial));
                    ShowMessageText(window, MsgRecordChangedElsewhere, text,
                                    MB_OK | MB_ICONWARNING);
                }
                stopped = true;
                break;
            }
            if (kind == NewDataClean) {
                // Encoding starts from the record as read, so that only the
                // answers the walk takes away change: the columns no entry
                // owns keep their bytes, as in any rewrite of a record.
                KeepImageRead(record);
                ClearRecordValues(window, record);
                DecodeRecord(window, record);
                record->MoveReason = 6;
                EvaluateEntryRange(window, record, 0, record->EntryTableCount, 0);
                EncodeRecord(window, record);
            }
            const int length = BuildRecordText(window, record, FileKindNewData);
            if (length < 0 || !target.Add(record->lpOutput, length))
                stopped = true;
        }
        // Writes what is still below the 1 MB mark; a data file of 300 KB reaches the disk only
        // here. It also runs after a stop, so the incomplete file holds the records that came
        // before it.
        if (!target.Flush())
            stopped = true;
        record->Mode = kept;
        // The image kept belongs to the file left behind.
        if (kind == NewDataClean)
            ClearRecordImage(record);
    }
    FileFlush(record->hNewDataFile);
    FileClose(&record->hNewDataFile);
    record->hNewDataFile = INVALID_HANDLE_VALUE;
    if (archived) {
        FileClose(&record->hDataFile);
        record->hDataFile = INVALID_HANDLE_VALUE;
        lstrcpynA(record->DataPath, newPath, PathBufferSize);
    }
    if (stopped) {
        // The data files stay closed: nobody keys into a file that misses
        // records, and the whole data is in the archive copy.
        ShowMessageText(window, MsgNewDataIncomplete, newPath, MB_OK | MB_ICONWARNING);
        return -1;
    }
    return 0;
}
