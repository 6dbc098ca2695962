#include "telephone/PartialFile.h"

#include <algorithm>
#include <cstring>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "project/EntryDirectory.h"
#include "telephone/InterviewFlow.h"
#include "telephone/TelephoneOperations.h"

namespace {
// A last byte of 0 asks for the open-ended range of the partial file.
constexpr int64_t OpenEndedLimit = 2000000000;
constexpr int IndexStep = 512;
constexpr int IndexSpare = 100;

int64_t RangeLength(int first, int last) {
    return last == 0 ? OpenEndedLimit - first : static_cast<int64_t>(last) - first + 1;
}

// The index block, locked for the caller's work and unlocked when it ends.
class PartIndex {
  public:
    explicit PartIndex(const DataWindowRecord* record)
        : block_(record->hglbSerialPart),
          elements_(block_ != nullptr ? static_cast<SerialElement*>(GlobalLock(block_)) : nullptr) {
    }
    ~PartIndex() {
        if (elements_ != nullptr)
            GlobalUnlock(block_);
    }
    PartIndex(const PartIndex&) = delete;
    PartIndex& operator=(const PartIndex&) = delete;
    SerialElement* Elements() const { return elements_; }

  private:
    HGLOBAL block_;
    SerialElement* elements_;
};

// Where SerialInsertPart puts a serial: before the first element with a
// smaller serial (placeholders skipped), or at the end; -1 when the serial
// is there already.
int InsertPosition(const SerialElement* elements, int count, int64_t serial) {
    for (int i = 0; i < count; ++i) {
        if (elements[i].Serial < 0)
            continue;
        if (elements[i].Serial == serial)
            return -1;
        if (elements[i].Serial < serial)
            return i;
    }
    return count;
}

// The key of the record image's first telephone number, for finding a
// partial record by the number it was called on; 0 when it has none.
int64_t ImageTelephoneKey(HWND window, const DataWindowRecord* record) {
    const int index = record->Sys.Telnum[0];
    if (index < 0 || index >= record->EntryTableCount || record->Locations == nullptr)
        return 0;
    const EntryRecord& entry = record->pdsAll[index];
    if (entry.ValueType != TypeText || entry.FirstSlot < 0)
        return 0;
    char text[DialNumberSize];
    const int width = std::min(entry.ResponsesOrWidth, DialNumberSize - 1);
    CopyRecordColumns(record, record->Locations[entry.FirstSlot].Column, text, width);
    if (std::none_of(text, text + width, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return TelephoneNumberKey(window, record, text);
}

// The serial columns of the record image are all blank (in the card
// layout, on every card the image holds).
bool SerialColumnsBlank(const DataWindowRecord* record) {
    const GlobalRecord* g = TheGlobal;
    if (g->SerialWidth <= 0 || g->SerialStart <= 0 || record->lpOutside == nullptr)
        return true;
    const int width = std::min(g->SerialWidth, 32);
    const bool cards = g->ProjectSwitches[11] != 'S';
    char text[33];
    for (int base = cards ? 100 : 0; base + g->SerialStart + width - 1 <= record->ImageLength;
         base += 100) {
        CopyRecordColumns(record, base + g->SerialStart, text, width);
        if (std::any_of(text, text + width, [](char c) { return c != ' '; }))
            return false;
        if (!cards)
            break;
    }
    return true;
}

// Reads a slot through the record store, which takes its serial as it
// takes every record's (column-binary columns included): 0 read (the
// element's serial and telephone-number key set; serial 0 for a blank
// slot), -1 not.  CurrentRecord and the record image are the caller's to
// keep.
int SlotRead(HWND window, DataWindowRecord* record, SerialElement* element) {
    record->CurrentRecord = *element;
    record->CurrentRecord.Serial = -1;
    record->CurrentRecord.Locked = 1;
    if (ReadRecord(window, record, FileKindPartial) != 0)
        return -1;
    element->Serial = record->CurrentRecord.Serial;
    // A slot whose serial columns hold something that reads as 0 has a
    // serial that cannot be taken: it waits as a placeholder, unlike a
    // wiped slot, whose serial columns are blank.
    if (element->Serial == 0 && !SerialColumnsBlank(record))
        element->Serial = -1;
    const int64_t key = element->Serial > 0 ? ImageTelephoneKey(window, record) : 0;
    std::memcpy(element->Spare, &key, sizeof key);
    return 0;
}

// Locks a slot with the record lock's schedule, reads it and lets it go:
// 1 read, 0 busy (not locked), -1 read failed.
int SlotReadLocked(HWND window, DataWindowRecord* record, SerialElement* element) {
    int64_t start = element->Start;
    const int64_t length = element->End - element->Start + 1;
    if (LockRangeScheduled(record->hPartialFile, &start, length, 0) != 0)
        return 0;
    element->Locked = 1;
    const int read = SlotRead(window, record, element);
    element->Locked = 0;
    FileUnlock(record->hPartialFile, start, length);
    return read == 0 ? 1 : -1;
}

// Makes the index's block 512 elements larger (or gives it its first 512).
int IndexGrow(HWND window, DataWindowRecord* record) {
    if (record->hglbSerialPart == nullptr || record->PartSerialCapacity == 0) {
        HGLOBAL block =
            GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, IndexStep * sizeof(SerialElement));
        if (block == nullptr) {
            ShowMessageText(window, MsgOutOfMemory, "SerialAddPart 1", MB_OK | MB_ICONWARNING);
            return -1;
        }
        if (record->hglbSerialPart != nullptr)
            GlobalFree(record->hglbSerialPart);
        record->hglbSerialPart = block;
        record->PartSerialCapacity = IndexStep;
        record->PartSerialCount = 0;
        return 0;
    }
    const SIZE_T bytes =
        static_cast<SIZE_T>(record->PartSerialCapacity + IndexStep) * sizeof(SerialElement);
    // A failed growth leaves the old block, and the index in it, as it was.
    HGLOBAL block = GlobalReAlloc(record->hglbSerialPart, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (block == nullptr) {
        ShowMessageText(window, MsgOutOfMemory, "SerialAddPart 2", MB_OK | MB_ICONWARNING);
        return -1;
    }
    record->hglbSerialPart = block;
    record->PartSerialCapacity += IndexStep;
    return 0;
}

// Puts the scan's finds into the index in one pass: the found records
// sorted once (the first slot scanned wins a serial held twice, and a
// serial the index holds already is dropped) and merged in descending
// order, placeholders keeping their places, new placeholders at the end.
int MergeFound(HWND window, DataWindowRecord* record, std::vector<SerialElement>* found,
               const std::vector<SerialElement>& placeholders) {
    std::stable_sort(
        found->begin(), found->end(),
        [](const SerialElement& a, const SerialElement& b) { return a.Serial > b.Serial; });
    found->erase(std::unique(found->begin(), found->end(),
                             [](const SerialElement& a, const SerialElement& b) {
                                 return a.Serial == b.Serial;
                             }),
                 found->end());
    std::vector<SerialElement> merged;
    merged.reserve(record->PartSerialCount + found->size() + placeholders.size());
    {
        PartIndex index(record);
        size_t next = 0;
        for (int i = 0; i < record->PartSerialCount; ++i) {
            const SerialElement& old = index.Elements()[i];
            if (old.Serial >= 0) {
                while (next < found->size() && (*found)[next].Serial >= old.Serial) {
                    if ((*found)[next].Serial > old.Serial)
                        merged.push_back((*found)[next]);
                    ++next;
                }
            }
            merged.push_back(old);
        }
        merged.insert(merged.end(), found->begin() + static_cast<std::ptrdiff_t>(next),
                      found->end());
    }
    merged.insert(merged.end(), placeholders.begin(), placeholders.end());
    while (record->PartSerialCapacity < static_cast<int>(merged.size()) + IndexSpare + 1)
        if (IndexGrow(window, record) != 0)
            return -1;
    PartIndex index(record);
    std::copy(merged.begin(), merged.end(), index.Elements());
    record->PartSerialCount = static_cast<int>(merged.size());
    for (const SerialElement& element : *found)
        record->HighestSerial = std::max(record->HighestSerial, element.Serial);
    return 0;
}
} // namespace

int PartialOpen(HWND window, DataWindowRecord* record, int create) {
    if (FileHandleOpen(record->hPartialFile))
        return 0;
    for (;;) {
        FileStatus status;
        record->hPartialFile = FileOpen(record->PartialPath, GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        create ? OPEN_ALWAYS : OPEN_EXISTING, &status);
        if (status.Ok())
            return 0;
        record->hPartialFile = INVALID_HANDLE_VALUE;
        if (ShowMessageSystemError(window, MsgFileOpenFailed, record->PartialPath,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

int PartialClose(HWND window, DataWindowRecord* record, int flush) {
    if (!FileHandleOpen(record->hPartialFile)) {
        record->hPartialFile = INVALID_HANDLE_VALUE;
        return 0;
    }
    int result = 0;
    while (flush && !FileFlush(record->hPartialFile).Ok()) {
        if (ShowMessageSystemError(window, MsgFileFlushFailed, record->PartialPath,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY) {
            result = -1;
            break;
        }
    }
    HANDLE file = record->hPartialFile;
    record->hPartialFile = INVALID_HANDLE_VALUE;
    while (!FileClose(&file).Ok()) {
        if (ShowMessageSystemError(window, MsgFileCloseFailed, record->PartialPath,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
        if (file == INVALID_HANDLE_VALUE)
            break;
    }
    return result;
}

int PartialLockRange(HWND, DataWindowRecord* record, int start, int end, int reaim) {
    if (!FileHandleOpen(record->hPartialFile))
        return -1;
    int64_t at = start;
    const int64_t length = RangeLength(start, end);
    if (LockRangeScheduled(record->hPartialFile, &at, length, reaim) != 0)
        return -1;
    if (reaim) {
        record->CurrentRecord.Start = static_cast<int32_t>(at);
        record->CurrentRecord.End = static_cast<int32_t>(at + length - 1);
    }
    return 0;
}

int PartialUnlockRange(HWND window, DataWindowRecord* record, int start, int end) {
    if (!FileHandleOpen(record->hPartialFile))
        return -1;
    for (;;) {
        const FileStatus status = FileUnlock(record->hPartialFile, start, RangeLength(start, end));
        if (status.Ok())
            return 0;
        if (ShowMessageSystemError(window, MsgFileUnlockFailed, record->PartialPath,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

int SerialAddPart(HWND window, DataWindowRecord* record) {
    if (record->PartSerialCount + IndexSpare < record->PartSerialCapacity)
        return 0;
    return IndexGrow(window, record);
}

int SerialInsertPart(HWND window, DataWindowRecord* record) {
    if (SerialAddPart(window, record) != 0)
        return -1;
    PartIndex index(record);
    SerialElement* elements = index.Elements();
    const int64_t serial = record->CurrentRecord.Serial;
    const int at = serial < 0 ? record->PartSerialCount
                              : InsertPosition(elements, record->PartSerialCount, serial);
    if (at < 0)
        return 1;
    memmove(elements + at + 1, elements + at,
            static_cast<size_t>(record->PartSerialCount - at) * sizeof(SerialElement));
    elements[at] = record->CurrentRecord;
    elements[at].FileKind = FileKindPartial;
    ++record->PartSerialCount;
    record->HighestSerial = std::max(record->HighestSerial, serial);
    return 0;
}

int SerialRemovePart(HWND, DataWindowRecord* record, int i) {
    if (i < 0 || i >= record->PartSerialCount)
        return 0;
    PartIndex index(record);
    SerialElement* elements = index.Elements();
    memmove(elements + i, elements + i + 1,
            static_cast<size_t>(record->PartSerialCount - i - 1) * sizeof(SerialElement));
    --record->PartSerialCount;
    elements[record->PartSerialCount] = SerialElement{};
    return 0;
}

std::vector<SerialElement> PartElementsCopy(const DataWindowRecord* record) {
    PartIndex index(record);
    if (index.Elements() == nullptr)
        return {};
    return std::vector<SerialElement>(index.Elements(), index.Elements() + record->PartSerialCount);
}

int SerialScanPart(HWND window, DataWindowRecord* record) {
    if (PartialOpen(window, record, 1) != 0)
        return -1;
    // The reads overwrite the current record and the record image.
    const SerialElement kept = record->CurrentRecord;
    std::vector<char> image;
    const size_t imageBytes = record->lpOutside == nullptr ? 0
                              : record->AsciiData          ? record->ImageLength + 1u
                                                           : 2u * record->ImageLength + 2u;
    try {
        image.assign(record->lpOutside, record->lpOutside + imageBytes);
    } catch (const std::bad_alloc&) {
        ShowMessageText(window, MsgOutOfMemory, "SerialScanPart", MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (SerialAddPart(window, record) != 0)
        return -1;
    const int64_t slotLength = record->RecordTextLength;
    int64_t size = 0;
    if (slotLength <= 0 || !FileSize(record->hPartialFile, &size).Ok())
        return -1;
    const int64_t slots = size / slotLength;
    if (slots < record->PartSlotsScanned) {
        // The file was replaced or cut: build the index anew.
        record->PartSerialCount = 0;
        record->PartSlotsScanned = 0;
        record->PartPlaceholders = 0;
    }

    std::vector<SerialElement> found;
    std::vector<SerialElement> placeholders;

    // Slots that were busy at an earlier scan.
    if (record->PartPlaceholders > 0) {
        std::vector<SerialElement> elements = PartElementsCopy(record);
        std::vector<SerialElement> left;
        left.reserve(elements.size());
        for (SerialElement& element : elements) {
            if (element.Serial >= 0 || element.End <= 0 || element.Locked == 1) {
                left.push_back(element);
                continue;
            }
            SerialElement read = element;
            if (SlotReadLocked(window, record, &read) != 1 || read.Serial == -1) {
                left.push_back(element);
                continue;
            }
            --record->PartPlaceholders;
            if (read.Serial > 0)
                found.push_back(read);
        }
        PartIndex index(record);
        std::copy(left.begin(), left.end(), index.Elements());
        for (size_t i = left.size(); i < elements.size(); ++i)
            index.Elements()[i] = SerialElement{};
        record->PartSerialCount = static_cast<int>(left.size());
    }

    // The slots the file gained since the last scan.
    int64_t slot = record->PartSlotsScanned;
    for (; slot < slots; ++slot) {
        SerialElement element{};
        element.Serial = -1;
        element.Start = static_cast<int32_t>(slot * slotLength);
        element.End = static_cast<int32_t>((slot + 1) * slotLength - 1);
        element.FileKind = FileKindPartial;
        SerialElement read = element;
        const int got = SlotReadLocked(window, record, &read);
        if (got < 0)
            break; // the next scan starts again at this slot
        if (got == 0 || read.Serial == -1) {
            placeholders.push_back(element);
            ++record->PartPlaceholders;
            continue;
        }
        if (read.Serial == 0)
            continue;
        found.push_back(read);
    }

    const int merged = MergeFound(window, record, &found, placeholders);
    record->CurrentRecord = kept;
    if (!image.empty())
        std::copy(image.begin(), image.end(), record->lpOutside);
    if (merged != 0)
        return -1;
    record->PartSlotsScanned = static_cast<int>(slot);
    return 0;
}

int PartialRecordGet(HWND window, DataWindowRecord* record) {
    SerialElement& current = record->CurrentRecord;
    if (current.Serial == 0)
        return -1;
    current.FileKind = FileKindPartial;
    if (LockDataRecord(window, record, &current, 0) != 0) {
        current.Serial = -1;
        return -2;
    }
    // Any serial is read; the slot's own decides what it holds.
    const int64_t asked = current.Serial;
    current.Serial = -1;
    if (ReadRecord(window, record, FileKindPartial) != 0) {
        UnlockDataRecord(window, record, &current);
        current.Serial = -1;
        return -3;
    }
    if (current.Serial == 0 && SerialColumnsBlank(record)) {
        UnlockDataRecord(window, record, &current);
        return -4;
    }
    if (current.Serial <= 0) {
        UnlockDataRecord(window, record, &current);
        current.Serial = -1;
        return -5;
    }
    // An index entry older than the file: the slot now holds another
    // respondent's record, which is not handed over as the one asked for.
    if (asked > 0 && current.Serial != asked) {
        UnlockDataRecord(window, record, &current);
        current.Serial = -1;
        return -4;
    }
    return 0;
}
