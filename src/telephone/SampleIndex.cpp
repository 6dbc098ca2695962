/*
 * Reads, checks, locks and updates the binary sample index file that calling stations share, and
 * keeps copies of its status and fixed areas in the DataWindowRecord. The file holds a header,
 * then a position pair for each sample, a status block for each sample and a fixed record for each
 * sample, so offsets follow from the header's values. SampleIndexCheck has to succeed first,
 * because the loaders and offset functions use the fields it fills. SampleIndexLockRead then
 * claims one sample against the loaded status area, and SampleIndexUnlock gives it back.
 */
#include "telephone/SampleIndex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "dataentry/RecordLocks.h"
#include "project/EntryDirectory.h"
#include "telephone/TelephoneOperations.h"

namespace {
constexpr int64_t OpenEndedLimit = 2000000000;
constexpr const char* ProblemCaption = "Sample index problem";
constexpr const char* RebuildLine = "Faulty sample index file, please rebuild";
// Waits before the second to the eighth attempt of a status lock.
constexpr DWORD StatusLockWaits[] = {40, 80, 120, 160, 200, 240, 280};

// Turns an inclusive byte range into a length: 100 to 107 gives 107 - 100 + 1 = 8. A last of 0
// means open-ended, so first 100 gives 2000000000 - 100 = 1999999900. The cast comes before the
// arithmetic so that the sum is done in 64 bits.
int64_t RangeLength(int first, int last) {
    return last == 0 ? OpenEndedLimit - first : static_cast<int64_t>(last) - first + 1;
}

HANDLE IndexFile(const DataWindowRecord* record) {
    return record->Input.hSampleIndexFile;
}

// Copying the bytes avoids reading through a misaligned int pointer. The offset is not checked
// here, so the caller keeps offset + 4 within the buffer.
int32_t Int32At(const unsigned char* bytes, int offset) {
    int32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}
void PutInt32(unsigned char* bytes, int offset, int32_t value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

void ProblemBox(HWND window, const char* first, const char* second) {
    const std::string text = std::string(first) + "\n" + second;
    HostMessageBox(window, text.c_str(), ProblemCaption, MB_OK | MB_ICONWARNING);
}

// Reads size bytes at the offset, asking Retry or Cancel after message 141:
// 0 read, -1 cancelled.
int ReadWithRetry(HWND window, DataWindowRecord* record, int64_t offset, void* buffer, DWORD size) {
    for (;;) {
        DWORD got = 0;
        FileStatus status = FileReadAt(IndexFile(record), offset, buffer, size, &got);
        if (status.Ok() && got == size)
            return 0;
        // A read that succeeds but returns fewer bytes than asked carries no error code of its
        // own, so it is reported as end of file.
        SetLastError(status.Ok() ? ERROR_HANDLE_EOF : status.Error);
        if (ShowMessageSystemError(window, MsgFileReadFailed, record->Input.SampleIndexPath,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

// Returns 0 once the whole block is written, or -1 when the operator cancels. Each retry writes
// the same bytes at the same offset again.
int WriteWithRetry(HWND window, DataWindowRecord* record, int64_t offset, const void* data,
                   DWORD size) {
    for (;;) {
        const FileStatus status = FileWriteAt(IndexFile(record), offset, data, size);
        if (status.Ok())
            return 0;
        SetLastError(status.Error);
        if (ShowMessageSystemError(window, MsgFileWriteFailed, record->Input.SampleIndexPath,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

// Serves both the index file and the sample file, hence the separate handle and path. The range
// must be the one that was locked, because Windows does not release part of a locked region.
int UnlockWithRetry(HWND window, HANDLE file, const char* path, int first, int last) {
    for (;;) {
        const FileStatus status = FileUnlock(file, first, RangeLength(first, last));
        if (status.Ok())
            return 0;
        SetLastError(status.Error);
        if (ShowMessageSystemError(window, MsgFileUnlockFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

// The three sizes that every loader tests: positive, and in 64 bits.
bool AreasPresent(const DataWindowRecord* record) {
    const int64_t n = record->SampleRecordCount;
    return n > 0 && record->SampleFixedSize > 0;
}

// Start of a sample's position pair. Positions come directly after the header, whose length is
// SampleFirstRecord. The sum is made in 64 bits, and the sample number is not checked here.
int64_t PositionOffset(const DataWindowRecord* record, int sample) {
    return static_cast<int64_t>(record->SampleFirstRecord) + int64_t{SamplePositionLength} * sample;
}
// The status blocks start after the positions of all samples, so the record count shifts every one
// of them.
int64_t StatusOffset(const DataWindowRecord* record, int sample) {
    return static_cast<int64_t>(record->SampleFirstRecord) +
           int64_t{SamplePositionLength} * record->SampleRecordCount +
           int64_t{SampleStatusLength} * sample;
}
int64_t FixedOffset(const DataWindowRecord* record) {
    return static_cast<int64_t>(record->SampleFirstRecord) +
           int64_t{SamplePositionLength + SampleStatusLength} * record->SampleRecordCount;
}

// A record count of 0 makes every sample number out of range, which is how a file rejected by
// HeaderFault is kept from being used.
bool SampleInRange(const DataWindowRecord* record, int sample) {
    return sample >= 0 && sample < record->SampleRecordCount;
}

// The header's structural checks beyond the versions: everything a loader
// relies on so that it never reads past its area.  Empty when the file is
// sound, else the box's second line.
const char* HeaderFault(const DataWindowRecord* record, int pointCount, int64_t fileSize) {
    if (record->SampleStatusSize != SampleStatusLength)
        return "Status size incorrect";
    if (record->SampleFixedSize != (record->SampleVersion == 2 ? SampleFixedV2 : SampleFixedV3))
        return "Fixed record size incorrect";
    // SampleIndexCheck uses this count to walk the names in the header and to fill the sample
    // point arrays, so it must be bounded before that loop runs.
    if (pointCount < 0 || pointCount > SamplePointMax)
        return "Too many sample point entries";
    const int64_t n = record->SampleRecordCount;
    const int64_t first = record->SampleFirstRecord;
    // The fields up to and including the sample point count fill the first 28 bytes in both
    // versions, so data cannot begin earlier.
    if (n < 0 || first < 28)
        return "Header values incorrect";
    const int64_t end =
        first + n * (SamplePositionLength + SampleStatusLength + record->SampleFixedSize);
    // A file longer than the computed end is accepted. The INT32_MAX bound is what lets later code
    // pass offsets as int to the lock functions and keep area sizes in int fields.
    if (end > fileSize || end > INT32_MAX)
        return "File size does not match the number of samples";
    return "";
}

// The entry-table position of the entry with the directory index, or -1.
int TablePositionOf(const DataWindowRecord* record, int directoryIndex) {
    // Markers are passed over even when their directory index matches, so the position returned is
    // that of a real entry; the first match wins.
    for (int i = 0; i < record->EntryTableCount; ++i)
        if (record->pdsAll[i].DirectoryIndex == directoryIndex &&
            record->pdsAll[i].Kind != RecordKindMarker)
            return i;
    return -1;
}
} // namespace

// Updates one status block in memory for the outcome of a call. The last result moves to the
// previous one before it is replaced: a last of 5 followed by an interview gives previous 5, last
// 1 and state SampleDone. An outcome without a case still counts as a try and copies last to
// previous, but leaves last and the state alone.
void SampleStatusApply(unsigned char status[SampleStatusLength], int outcome, int resultCode) {
    status[StatusPrevious] = status[StatusLast];
    // The count stops at SampleTriesMax, so the byte does not wrap round to 0.
    if (status[StatusTries] < SampleTriesMax)
        ++status[StatusTries];
    switch (outcome) {
    case OutcomeInterview:
    case OutcomeAppointment:
        status[StatusLast] = 1;
        status[StatusState] = SampleDone;
        break;
    case OutcomeLeave:
        // Only the low byte of the result code fits the status: 300 is stored as 44.
        status[StatusLast] = static_cast<unsigned char>(resultCode & 0xFF);
        status[StatusState] = SampleAvailable;
        break;
    case OutcomeFailure:
        status[StatusLast] = static_cast<unsigned char>(resultCode & 0xFF);
        status[StatusState] = SampleFailed;
        break;
    default:
        break;
    }
}

// Validates the open index file against the project and fills the record's header fields; returns
// 0 when the file can be used and -1 after a message otherwise. Both versions are first brought to
// the version 3 header layout, so everything after that reads one set of offsets.
int SampleIndexCheck(HWND window, DataWindowRecord* record) {
    unsigned char* header = record->SampleHeader;
    // The old header is kept for the comparison further down. Since the stored header is zeroed
    // now, a check that stops early leaves zeros, and the next successful read then counts as a
    // different file.
    unsigned char before[SampleHeaderV3];
    std::memcpy(before, header, SampleHeaderV3);
    std::memset(header, 0, SampleHeaderV3);
    unsigned char start[8];
    if (ReadWithRetry(window, record, 0, start, sizeof start) != 0)
        return -1;
    // Length and version are read first on their own, because the version decides how large the
    // header may be.
    const int32_t length = Int32At(start, 0);
    const int32_t version = Int32At(start, 4);
    if (version < 2) {
        ProblemBox(window, "The sample index file should be rebuilt",
                   "Old sample index version number found");
        return -1;
    }
    if (version > 3) {
        ProblemBox(window, "You need to use a later version of this program",
                   "Newer sample index version number found");
        return -1;
    }
    const int most = version == 2 ? SampleHeaderV2 : SampleHeaderV3;
    // Holds the length from the file between 8 and the size for its version, so a wrong length
    // cannot overrun raw. A length of 4 reads 8 bytes. Bytes not read stay 0 because raw starts
    // zeroed.
    const int want = length < 8 ? 8 : (length > most ? most : length);
    unsigned char raw[SampleHeaderV3] = {};
    if (ReadWithRetry(window, record, 0, raw, static_cast<DWORD>(want)) != 0)
        return -1;
    if (version == 2) {
        // Fields up to the sample-point count keep their places; the names
        // move from 28 to 36.
        std::memcpy(header, raw, 28);
        // Version 2 has neither of these two fields. They are filled with 1 telephone number per
        // sample and a hide setting of 0, and are read below like version 3's own.
        PutInt32(header, 28, 1);
        PutInt32(header, 32, 0);
        std::memcpy(header + 36, raw + 28, SamplePointMax * SampleNameLength);
    } else {
        std::memcpy(header, raw, SampleHeaderV3);
    }

    // The fixed area stays loaded while the job runs; a different header
    // means a different file, whose fixed records must be read anew.
    if (std::memcmp(before, header, SampleHeaderV3) != 0)
        record->SampleFixedAreaSize = 0;
    record->SampleVersion = version;
    // The header's first field is both its length and the offset at which the position pairs
    // begin.
    record->SampleFirstRecord = Int32At(header, 0);
    record->SampleRecordCount = Int32At(header, 8);
    record->SampleStatusSize = Int32At(header, 16);
    record->SampleFixedSize = Int32At(header, 20);
    const int pointCount = Int32At(header, 24);
    record->SampleTelnumCount = Int32At(header, 28);

    // Version 2 holds one number per sample, so it suits a project with no more than one telephone
    // entry. Version 3 states its count, which must equal the project's exactly: 2 in the file and
    // 3 in the project is refused.
    const int telephones = record->TelephoneCount;
    if ((version == 2 && telephones > 1) ||
        (version == 3 && record->SampleTelnumCount != telephones)) {
        ProblemBox(window, RebuildLine, "Number of TELNUM entries does not match project");
        return -1;
    }
    record->SampleHideNumbers = Int32At(header, 32);
    if (record->SampleStatusSize != SampleStatusLength) {
        ProblemBox(window, RebuildLine, "Status size incorrect");
        return -1;
    }
    if (Int32At(header, 12) != SamplePositionLength) {
        ProblemBox(window, RebuildLine, "Record size incorrect");
        return -1;
    }
    int64_t fileSize = 0;
    // An unknown size is taken as 0. The computed end is at least 28, so HeaderFault then rejects
    // the file instead of trusting its counts.
    if (!FileSize(IndexFile(record), &fileSize).Ok())
        fileSize = 0;
    const char* fault = HeaderFault(record, pointCount, fileSize);
    if (*fault != '\0') {
        ProblemBox(window, RebuildLine, fault);
        // Clearing the count makes AreasPresent and SampleInRange refuse the rejected file, so no
        // loader or lock works from its header.
        record->SampleRecordCount = 0;
        return -1;
    }

    // Sample points: the project's own when it marks any, else the header's.
    const int marked = record->SamplePointCount;
    if (marked > 0 && pointCount != marked) {
        ShowMessageText(window, MsgSampleIndexPointsMismatch, record->Input.SampleIndexPath,
                        MB_OK | MB_ICONWARNING);
        return -1;
    }
    for (int i = 0; i < pointCount; ++i) {
        // A name may fill all its bytes in the header without a terminator; the extra zero byte
        // ends it.
        char name[SampleNameLength + 1] = {};
        std::memcpy(name, header + 36 + i * SampleNameLength, SampleNameLength);
        EntryHeader found;
        const int directoryIndex = EntryFindByName(name, &found);
        record->SampleHeaderEntries[i] = directoryIndex;
        // The header names an entry, the directory gives its index, and the table gives its
        // position. A name unknown at either step ends as -1.
        const int position = directoryIndex >= 0 ? TablePositionOf(record, directoryIndex) : -1;
        // An entry of the wrong type or a grid element only brings a warning; the check goes on.
        if (position >= 0 && (record->pdsAll[position].ValueType != TypeSingle ||
                              record->pdsAll[position].Kind == RecordKindGridElement))
            ShowMessageText(window, MsgEntryWrongType, name, MB_OK | MB_ICONWARNING);
        if (marked > 0) {
            // Order counts as well as content: the project's points A, B do not match a header
            // that lists B, A.
            if (position != record->Sys.SamplePoints[i]) {
                ShowMessageText(window, MsgSampleIndexPointsMismatch, record->Input.SampleIndexPath,
                                MB_OK | MB_ICONWARNING);
                return -1;
            }
        } else {
            record->Sys.SamplePoints[i] = position;
        }
    }
    // Where the project marked no points, the header's count is now stored as the record's. A
    // later check on the same record then finds points marked and compares against them.
    record->SamplePointCount = pointCount;
    return 0;
}

// Reads the status blocks of all samples in one piece, afresh on every call, since other stations
// change them in the file. The buffer is replaced only when the needed size differs.
int SampleStatusAreaLoad(HWND window, DataWindowRecord* record) {
    if (!AreasPresent(record))
        return -1;
    const int64_t bytes = int64_t{SampleStatusLength} * record->SampleRecordCount;
    if (record->SampleStatusAreaSize != bytes || record->SampleStatusArea == nullptr) {
        std::free(record->SampleStatusArea);
        record->SampleStatusArea =
            static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
        if (record->SampleStatusArea == nullptr) {
            record->SampleStatusAreaSize = 0;
            ShowMessageText(window, MsgOutOfMemory, "Sample status area", MB_OK | MB_ICONWARNING);
            return -1;
        }
        record->SampleStatusAreaSize = static_cast<int>(bytes);
    }
    if (ReadWithRetry(window, record, StatusOffset(record, 0), record->SampleStatusArea,
                      static_cast<DWORD>(bytes)) != 0)
        return -1;
    // The fixed area is normally still loaded from before; it is read here only when its size
    // shows otherwise. The result is not passed on, so a return of 0 speaks for the status area
    // alone.
    if (record->SampleFixedAreaSize != SampleFixedV3 * record->SampleRecordCount)
        SampleFixedAreaLoad(window, record);
    return 0;
}

// Loads the fixed records of all samples. The area in memory has the version 3 layout whichever
// version the file has, so SampleFixedOf and the searches need only one record size.
int SampleFixedAreaLoad(HWND window, DataWindowRecord* record) {
    if (!AreasPresent(record))
        return -1;
    const int64_t n = record->SampleRecordCount;
    const int64_t bytes = int64_t{SampleFixedV3} * n;
    if (record->SampleFixedAreaSize != bytes || record->SampleFixedArea == nullptr) {
        std::free(record->SampleFixedArea);
        // The size is cleared along with the freed buffer, so a failed allocation leaves an area
        // that counts as not loaded.
        record->SampleFixedAreaSize = 0;
        record->SampleFixedArea =
            static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
        if (record->SampleFixedArea == nullptr) {
            ShowMessageText(window, MsgOutOfMemory, "Sample fixed area", MB_OK | MB_ICONWARNING);
            return -1;
        }
    }
    // The area counts as loaded only once it holds the records.
    record->SampleFixedAreaSize = 0;
    if (record->SampleVersion != 2) {
        if (ReadWithRetry(window, record, FixedOffset(record), record->SampleFixedArea,
                          static_cast<DWORD>(bytes)) != 0)
            return -1;
    } else {
        // Version 2 records are narrower than those in memory, so they are read into a temporary
        // buffer and widened one by one.
        std::vector<unsigned char> buffer;
        try {
            buffer.resize(static_cast<size_t>(SampleFixedV2 * n));
        } catch (const std::bad_alloc&) {
            ShowMessageText(window, MsgOutOfMemory, "Sample fixed area (temporary)",
                            MB_OK | MB_ICONWARNING);
            return -1;
        }
        if (ReadWithRetry(window, record, FixedOffset(record), buffer.data(),
                          static_cast<DWORD>(buffer.size())) != 0)
            return -1;
        for (int64_t i = 0; i < n; ++i) {
            const unsigned char* from = buffer.data() + i * SampleFixedV2;
            // Zeroed first, so the keys that version 2 lacks are 0, which SampleFindByPhone passes
            // over. Source bytes 0 to 7 are the serial, 8 to 15 the one key, and the codes start
            // at 16.
            SampleFixedRecord wide{};
            std::memcpy(&wide.Serial, from, 8);
            std::memcpy(&wide.Keys[0], from + 8, 8);
            std::memcpy(wide.Codes, from + 16, sizeof wide.Codes);
            std::memcpy(record->SampleFixedArea + i * SampleFixedV3, &wide, SampleFixedV3);
        }
    }
    record->SampleFixedAreaSize = static_cast<int>(bytes);
    return 0;
}

// Gives null for a sample out of range or while the area is not fully loaded. The pointer leads
// into the record's own buffer and becomes invalid when SampleFixedAreaLoad frees that buffer.
const SampleFixedRecord* SampleFixedOf(const DataWindowRecord* record, int sample) {
    if (!SampleInRange(record, sample) || record->SampleFixedArea == nullptr ||
        record->SampleFixedAreaSize != SampleFixedV3 * record->SampleRecordCount)
        return nullptr;
    return reinterpret_cast<const SampleFixedRecord*>(record->SampleFixedArea +
                                                      int64_t{SampleFixedV3} * sample);
}

int SampleFindBySerial(HWND window, DataWindowRecord* record, int64_t serial) {
    if (record->SampleRecordCount <= 0 ||
        record->SampleFixedAreaSize != SampleFixedV3 * record->SampleRecordCount) {
        SampleFixedAreaLoad(window, record);
        return -1;
    }
    // The size test above ensures that SampleFixedOf gives a record for each index here. With
    // duplicate serials the lowest sample number is returned.
    for (int i = 0; i < record->SampleRecordCount; ++i)
        if (SampleFixedOf(record, i)->Serial == serial)
            return i;
    return -1;
}

int SampleFindByPhone(HWND window, DataWindowRecord* record, int64_t key) {
    if (record->SampleRecordCount <= 0 ||
        record->SampleFixedAreaSize != SampleFixedV3 * record->SampleRecordCount) {
        SampleFixedAreaLoad(window, record);
        return -1;
    }
    // A key of 0 or less stands for no number and matches nothing; otherwise samples with empty
    // keys would be found.
    if (key <= 0)
        return -1;
    // Every key of a sample is compared, so any of its numbers finds it. The first sample in file
    // order wins when several share a number.
    for (int i = 0; i < record->SampleRecordCount; ++i)
        for (int64_t own : SampleFixedOf(record, i)->Keys)
            if (own > 0 && own == key)
                return i;
    return -1;
}

// Locks the bytes first to last inclusive, 0 for locked and -1 for not. Without retry there is one
// attempt and no message, for callers that can move on when the range is taken.
int SampleIndexLockRange(HWND window, DataWindowRecord* record, int retry, int first, int last) {
    HANDLE file = IndexFile(record);
    const int64_t length = RangeLength(first, last);
    if (!retry)
        return FileLock(file, first, length).Ok() ? 0 : -1;
    for (;;) {
        FileStatus status = FileLock(file, first, length);
        // One round makes up to eight attempts, with growing waits that add up to 1120, before the
        // operator is asked. Retry starts a whole new round.
        for (DWORD wait : StatusLockWaits) {
            if (status.Ok())
                return 0;
            LockWait(wait);
            status = FileLock(file, first, length);
        }
        // The loop ends straight after its last attempt, so that result still has to be tested
        // here.
        if (status.Ok())
            return 0;
        SetLastError(status.Error);
        if (ShowMessageSystemError(window, MsgFileLockFailed, record->Input.SampleIndexPath,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

int SampleIndexUnlockRange(HWND window, DataWindowRecord* record, int first, int last) {
    return UnlockWithRetry(window, IndexFile(record), record->Input.SampleIndexPath, first, last);
}

// Makes a single attempt on the sample file, without a message. Failure is 1 here, not -1 as in
// SampleIndexLockRange, so callers should test for nonzero.
int SampleFileLockRange(HWND, DataWindowRecord* record, int first, int last) {
    return FileLock(record->Input.hSampleFile, first, RangeLength(first, last)).Ok() ? 0 : 1;
}

int SampleFileUnlockRange(HWND window, DataWindowRecord* record, int first, int last) {
    return UnlockWithRetry(window, record->Input.hSampleFile, record->Input.SampleFilePath, first,
                           last);
}

// Claims a sample by locking its position pair, then makes it the current record. On 0 the lock is
// still held and the caller has to release it with SampleIndexUnlock; on -1 no claim remains and
// CurrentSample is unchanged.
int SampleIndexLockRead(HWND window, DataWindowRecord* record, int sample) {
    if (!SampleInRange(record, sample))
        return -1;
    const int64_t at = PositionOffset(record, sample);
    if (!FileLock(IndexFile(record), at, SamplePositionLength).Ok())
        return -1; // another station is calling this sample
    int32_t position[2] = {0, 0};
    if (ReadWithRetry(window, record, at, position, sizeof position) != 0) {
        FileUnlock(IndexFile(record), at, SamplePositionLength);
        return -1;
    }
    // The choice was made on a status area read before this lock: another
    // station may have called the sample since.  Its status as it stands
    // now decides; a sample changed meanwhile is not taken.
    unsigned char status[SampleStatusLength];
    if (ReadWithRetry(window, record, StatusOffset(record, sample), status, sizeof status) != 0) {
        FileUnlock(IndexFile(record), at, SamplePositionLength);
        return -1;
    }
    // The comparison needs a status area that fits the current count; without one the sample is
    // taken on the lock alone.
    if (record->SampleStatusArea != nullptr &&
        record->SampleStatusAreaSize == SampleStatusLength * record->SampleRecordCount) {
        unsigned char* held = record->SampleStatusArea + SampleStatusLength * sample;
        const bool changed = std::memcmp(held, status, sizeof status) != 0;
        // The held copy is refreshed even when the sample is refused, so the next choice works
        // from the new status instead of picking the same sample on old data.
        std::memcpy(held, status, sizeof status);
        if (changed) {
            FileUnlock(IndexFile(record), at, SamplePositionLength);
            return -1;
        }
    }
    record->CurrentSample = sample;
    // Reset first, so nothing of the previous sample remains when the fixed area is not loaded;
    // serial and key then keep their initial values.
    record->CurrentRecord = SerialElement{};
    if (const SampleFixedRecord* fixed = SampleFixedOf(record, sample)) {
        record->CurrentRecord.Serial = fixed->Serial;
        std::memcpy(record->CurrentRecord.Spare, &fixed->Keys[0], sizeof fixed->Keys[0]);
    }
    record->CurrentRecord.Start = position[0];
    record->CurrentRecord.End = position[1];
    record->CurrentRecord.FileKind = FileKindSample;
    StatusPaneSet(record, PaneLock, "Index locked");
    return 0;
}

// Releases the lock taken by SampleIndexLockRead. The last byte is inclusive, so RangeLength
// arrives at SamplePositionLength again, the exact length that was locked. The casts to int hold
// because HeaderFault limits the data to INT32_MAX.
int SampleIndexUnlock(HWND window, DataWindowRecord* record, int sample) {
    const int64_t at = PositionOffset(record, sample);
    return SampleIndexUnlockRange(window, record, static_cast<int>(at),
                                  static_cast<int>(at + SamplePositionLength - 1));
}

// Applies a call's outcome to the sample's status in the file, as a read, change and write under
// one lock. That lock covers only the status block, so it does not collide with the claim on the
// position pair.
int SampleStatusWrite(HWND window, DataWindowRecord* record, int sample, int outcome) {
    if (!SampleInRange(record, sample))
        return -1;
    const int64_t at = StatusOffset(record, sample);
    const int first = static_cast<int>(at);
    const int last = first + SampleStatusLength - 1;
    // Waits and retries, because another station holds these bytes only for a short update like
    // this one.
    if (SampleIndexLockRange(window, record, 1, first, last) != 0)
        return -1;
    // The bytes as they stand under the lock are the ones updated, so that
    // another station's change is never overwritten by an old copy.
    unsigned char status[SampleStatusLength];
    if (ReadWithRetry(window, record, at, status, sizeof status) != 0) {
        SampleIndexUnlockRange(window, record, first, last);
        return -1;
    }
    SampleStatusApply(status, outcome, record->CallResultCode);
    // Keeps the held copy in step with this station's own change; otherwise SampleIndexLockRead
    // would see a difference and refuse the sample once.
    if (record->SampleStatusArea != nullptr &&
        record->SampleStatusAreaSize == SampleStatusLength * record->SampleRecordCount)
        std::memcpy(record->SampleStatusArea + SampleStatusLength * sample, status, sizeof status);
    if (WriteWithRetry(window, record, at, status, sizeof status) != 0) {
        SampleIndexUnlockRange(window, record, first, last);
        return -1;
    }
    // A -1 from here means that the unlock was given up; the status itself has been written by
    // then.
    return SampleIndexUnlockRange(window, record, first, last);
}

// Stores the current record's Start and End as the sample's position pair, the reverse of what
// SampleIndexLockRead loads. It takes no lock itself, so it belongs between that call and
// SampleIndexUnlock, with the same sample current.
int SamplePositionWrite(HWND window, DataWindowRecord* record, int sample) {
    if (!SampleInRange(record, sample))
        return -1;
    const int32_t position[2] = {record->CurrentRecord.Start, record->CurrentRecord.End};
    return WriteWithRetry(window, record, PositionOffset(record, sample), position,
                          sizeof position);
}

// The leading 1 preserves zeros at the front of a number: key 10123 gives "0123". A key that
// starts with another digit is written whole, and 0 or less gives an empty text. The longest
// result is 19 digits, so text needs room for 20 bytes.
void NumberKeyToText(int64_t key, char* text) {
    text[0] = '\0';
    if (key <= 0)
        return;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(key));
    // The key is the number's digits behind a leading 1.
    std::strcpy(text, digits[0] == '1' ? digits + 1 : digits);
}
