/*
 * Keeps the index of a data file's records as one array of elements in a memory block, ascending
 * by serial with no serial twice, which lets the lookups use binary search. SerialIndexBuilder
 * fills the array in one go, and the insert, update and remove functions then keep it in order one
 * element at a time. The elements with OnList set form the list, so ListCount has to follow each
 * change of a flag. CurrentElement is a zero-based index into the whole array, while ListPosition
 * counts from one among the listed elements only. Finding a serial sets these two but does not
 * load CurrentRecord; SerialSelectMain does that.
 */
#include "dataentry/SerialIndex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "project/MemoryBlock.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;

// The room the index grows to when it is full: 512 elements more, or a
// quarter more once it is large, rounded to steps of 512, so that a data
// file of a million records does not copy its index two thousand times.
int GrownCapacity(int capacity) {
    // With steps of 512, a capacity of 512 gives a quarter of 128, rounded up to 512, so 1024 in
    // all; 4096 grows by 1024 to 5120.
    int step = capacity / 4;
    step = (step + SerialIndexStep - 1) / SerialIndexStep * SerialIndexStep;
    return capacity + std::max(step, SerialIndexStep);
}

// Makes room for one more element. It may resize the block, so callers must not hold a lock or
// element pointer across the call.
bool EnsureRoom(HWND window, DataWindowRecord* record) {
    if (record->hglbSerialMain != nullptr && record->SerialCount < record->SerialCapacity)
        return true;
    const int capacity =
        record->hglbSerialMain == nullptr ? SerialIndexStep : GrownCapacity(record->SerialCapacity);
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(SerialElement);
    bool ok;
    if (record->hglbSerialMain == nullptr) {
        record->hglbSerialMain = BlockAllocate(bytes);
        ok = record->hglbSerialMain != nullptr;
    } else {
        ok = BlockResize(&record->hglbSerialMain, bytes);
    }
    if (!ok) {
        ShowMessageText(window, MsgOutOfMemory, "Serial list", WarningBox);
        return false;
    }
    // Set only after the allocation succeeded, so a failure leaves the recorded capacity as it
    // was.
    record->SerialCapacity = capacity;
    return true;
}

// The first element whose serial is not below the serial.
int LowerBound(const SerialElement* elements, int count, int64_t serial) {
    // Needs the ascending order of the array. Returns count when every serial is below the one
    // sought, so callers test the result against the count before reading the element.
    const SerialElement* at =
        std::lower_bound(elements, elements + count, serial,
                         [](const SerialElement& e, int64_t s) { return e.Serial < s; });
    return static_cast<int>(at - elements);
}

std::string SerialText(int64_t serial) {
    char text[64];
    std::snprintf(text, sizeof text, "Serial number %lld", static_cast<long long>(serial));
    return text;
}

int SerialDigits(int64_t serial) {
    char text[32];
    return Int64ToDecimal(serial, text);
}
} // namespace

// Counts the listed elements in front of index, not index itself. Callers pass index + 1 to get
// the one-based list position of a listed element.
int SerialListedBefore(const DataWindowRecord* record, int index) {
    BlockLock<SerialElement> elements(record->hglbSerialMain);
    if (!elements)
        return 0;
    int listed = 0;
    for (int i = 0; i < index && i < record->SerialCount; ++i)
        listed += elements[i].OnList == 1 ? 1 : 0;
    return listed;
}

// A negative mode only looks up and changes nothing, zero makes the element current without
// asking, and a positive mode reports a missing serial and asks before putting an unlisted record
// on the list. Returns the index, -2 when the serial is not found, or -1 when the user declines.
int SerialFindMain(HWND window, DataWindowRecord* record, int64_t serial, int mode) {
    int index = -2;
    // HighestSerial is an upper bound: removing or changing a record does not lower it. A serial
    // above it cannot be in the index, so the search is skipped.
    if (serial <= record->HighestSerial && record->SerialCount > 0) {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        if (elements) {
            const int at = LowerBound(elements.Get(), record->SerialCount, serial);
            if (at < record->SerialCount && elements[at].Serial == serial)
                index = at;
        }
    }
    if (index < 0) {
        if (mode > 0) {
            ErrorBeep();
            ShowMessageText(window, MsgSerialNotFound, SerialText(serial).c_str(), WarningBox);
        }
        return -2;
    }
    if (mode < 0)
        return index;
    if (mode > 0) {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        if (elements && elements[index].OnList != 1) {
            if (ShowMessageText(window, MsgSerialNotListed, SerialText(serial).c_str(),
                                MB_YESNO | MB_ICONQUESTION) != IDYES)
                return -1;
            // The flag and ListCount change together; SerialSelectListed compares ListCount with
            // SerialCount to decide whether it can skip its scan.
            elements[index].OnList = 1;
            ++record->ListCount;
        }
    }
    record->CurrentElement = index;
    // With flags 1, 0, 1 and index 2, the first three elements hold two listed ones, so the
    // position is 2.
    record->ListPosition = SerialListedBefore(record, index + 1);
    return index;
}

// Puts CurrentRecord into the index at its place in serial order. Returns 0 when inserted, 1 when
// the serial is already there, with that element made current and the array unchanged, and -1 when
// there is no memory.
int SerialInsertMain(HWND window, DataWindowRecord* record) {
    const int64_t serial = record->CurrentRecord.Serial;
    // Appending is the default: a serial above HighestSerial goes to the end without a search, the
    // usual case when serials are given out upwards.
    int point = record->SerialCount;
    if (serial <= record->HighestSerial && record->SerialCount > 0) {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        if (elements) {
            point = LowerBound(elements.Get(), record->SerialCount, serial);
            if (point < record->SerialCount && elements[point].Serial == serial) {
                record->CurrentElement = point;
                return 1;
            }
        }
    }
    if (!EnsureRoom(window, record))
        return -1;
    record->CurrentElement = point;
    // At the end every listed element lies before the new one.
    record->ListPosition =
        (point == record->SerialCount ? record->ListCount : SerialListedBefore(record, point)) + 1;
    {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        if (!elements) {
            ShowMessageText(window, MsgOutOfMemory, "Serial list", WarningBox);
            return -1;
        }
        // Opens a gap at point. With 5 elements and point 2, elements 2 to 4 move to 3 to 5; the
        // ranges overlap, hence memmove.
        std::memmove(&elements[point + 1], &elements[point],
                     static_cast<size_t>(record->SerialCount - point) * sizeof(SerialElement));
        elements[point] = record->CurrentRecord;
        // A new record goes on the list whatever flag CurrentRecord carries, which is why
        // ListCount rises below without a test.
        elements[point].OnList = 1;
        elements[point].FileKind = FileKindMain;
    }
    ++record->ListCount;
    ++record->SerialCount;
    if (serial > record->HighestSerial)
        record->HighestSerial = serial;
    return 0;
}

// Writes CurrentRecord back over the current element and moves it if its serial changed. Returns
// -1, with the array untouched, when there is no current element or another one already has the
// serial.
int SerialUpdateMain(DataWindowRecord* record) {
    const int index = record->CurrentElement;
    if (index < 0 || index >= record->SerialCount)
        return -1;
    BlockLock<SerialElement> elements(record->hglbSerialMain);
    if (!elements)
        return -1;
    SerialElement updated = record->CurrentRecord;
    // The list flag comes from the index, not from CurrentRecord, so ListCount stays right.
    updated.OnList = elements[index].OnList;
    updated.FileKind = FileKindMain;
    const int64_t serial = updated.Serial;
    // The comparisons are strict, so a serial equal to a neighbour's is not taken as in place and
    // reaches the duplicate test below.
    const bool inPlace = (index == 0 || elements[index - 1].Serial < serial) &&
                         (index + 1 == record->SerialCount || serial < elements[index + 1].Serial);
    if (inPlace) {
        elements[index] = updated;
    } else {
        // The search runs while the old element is still in the array, so a move towards the end
        // has to allow for the slot it frees.
        const int at = LowerBound(elements.Get(), record->SerialCount, serial);
        if (at < record->SerialCount && elements[at].Serial == serial && at != index)
            return -1;
        // Take the element out and put it back at its place in serial order.
        SerialElement* base = elements.Get();
        // Of 10, 20, 30, 40, changing 20 to 35 gives at = 3; 30 moves down one slot and 35 goes to
        // index 2, which is at - 1.
        if (at > index) {
            std::memmove(base + index, base + index + 1,
                         static_cast<size_t>(at - 1 - index) * sizeof(SerialElement));
            base[at - 1] = updated;
            record->CurrentElement = at - 1;
        } else {
            // Of 10, 20, 30, 40, changing 40 to 15 gives at = 1; 20 and 30 move up one slot and 15
            // goes to index 1.
            std::memmove(base + at + 1, base + at,
                         static_cast<size_t>(index - at) * sizeof(SerialElement));
            base[at] = updated;
            record->CurrentElement = at;
        }
    }
    if (serial > record->HighestSerial)
        record->HighestSerial = serial;
    if (updated.OnList == 1)
        record->ListPosition = SerialListedBefore(record, record->CurrentElement + 1);
    return 0;
}

// Takes the current element out of the index and makes a neighbour on the list current.
// HighestSerial stays as it is.
int SerialRemoveMain(HWND, DataWindowRecord* record) {
    const int removed = record->CurrentElement;
    if (removed < 0 || removed >= record->SerialCount)
        return -1;
    {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        if (!elements)
            return -1;
        if (elements[removed].OnList == 1)
            --record->ListCount;
        std::memmove(&elements[removed], &elements[removed + 1],
                     static_cast<size_t>(record->SerialCount - removed - 1) *
                         sizeof(SerialElement));
        --record->SerialCount;
        std::memset(&elements[record->SerialCount], 0, sizeof(SerialElement));
        // The position now lies past the end of the list, so the nearest listed element before the
        // gap becomes current. Removing the third of three listed records leaves ListCount 2 and
        // moves the position from 3 to 2.
        if (record->ListCount < record->ListPosition) {
            --record->ListPosition;
            for (int i = removed - 1; i >= 0; --i) {
                if (elements[i].OnList == 1) {
                    record->CurrentElement = i;
                    break;
                }
            }
        } else {
            // Otherwise the next listed element takes over the same position. The search starts at
            // removed itself, because the following elements have moved down one slot.
            for (int i = removed; i < record->SerialCount; ++i) {
                if (elements[i].OnList == 1) {
                    record->CurrentElement = i;
                    break;
                }
            }
        }
    }
    // Runs after the lock's scope has ended. If no listed element was found, CurrentElement is
    // unchanged, and an index now past the end clears CurrentRecord.
    SerialSelectMain(record, record->CurrentElement);
    return 0;
}

// Copies an element into CurrentRecord without changing CurrentElement or ListPosition. On failure
// CurrentRecord is zeroed, so no earlier record's data stays behind.
int SerialSelectMain(DataWindowRecord* record, int index) {
    if (index < 0 || index >= record->SerialCount) {
        std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
        return -1;
    }
    BlockLock<SerialElement> elements(record->hglbSerialMain);
    if (!elements) {
        std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
        return -1;
    }
    record->CurrentRecord = elements[index];
    return 0;
}

// Makes the k-th listed record current, counting from one. When k is beyond the list it returns -1
// and leaves the current record alone.
int SerialSelectListed(DataWindowRecord* record, int k) {
    if (k < 1)
        return -1;
    int index = -1;
    if (record->ListCount == record->SerialCount) {
        // Every element is listed: the k-th listed is the k-th.
        if (k > record->SerialCount || record->hglbSerialMain == nullptr)
            return -1;
        index = k - 1;
    } else {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        if (!elements)
            return -1;
        int listed = 0;
        // With flags 1, 0, 1, 1 and k = 2, the count reaches 2 at index 2.
        for (int i = 0; i < record->SerialCount; ++i) {
            if (elements[i].OnList == 1 && ++listed == k) {
                index = i;
                break;
            }
        }
    }
    if (index < 0)
        return -1;
    SerialSelectMain(record, index);
    record->CurrentElement = index;
    record->ListPosition = k;
    return 0;
}

// Empties the index but keeps the block and its capacity for later inserts. With SerialCount zero,
// the range checks of the other functions turn away each index.
int SerialIndexClear(HWND window, DataWindowRecord* record) {
    record->SerialCount = 0;
    record->ListCount = 0;
    record->HighestSerial = 0;
    record->RecordOpen = 0;
    std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
    // The entry table goes back to questionnaire order for the next record.
    if (record->StatusAsQDF != nullptr && record->pdsAll != nullptr) {
        CompactEntryTable(window, record);
        FindSystemEntries(window, record);
    }
    return 0;
}

// Writes the current serial with leading zeros to SerialWidth and returns the length written.
// Width 5 and serial 42 give 00042; with a size of 4 only 000 fits before the terminator. work
// receives all the digits, whatever size is, so it needs room for them.
int FormatSerialNumber(const DataWindowRecord* record, char* work, char* out, int size) {
    if (size <= 0)
        return 0;
    out[0] = '\0';
    const int width = TheGlobal->SerialWidth;
    if (width <= 0)
        return 0;
    const int digits = Int64ToDecimal(record->CurrentRecord.Serial, work);
    const int zeros = std::max(width - digits, 0);
    const int length = std::min(zeros + std::min(digits, width), size - 1);
    for (int i = 0; i < length; ++i)
        out[i] = i < zeros ? '0' : work[i - zeros];
    out[length] = '\0';
    return length;
}

bool SerialNumberFits(int64_t serial) {
    // With a width of 3, 999 fits and 1000 does not.
    return serial >= 0 && SerialDigits(serial) <= TheGlobal->SerialWidth;
}

SerialIndexBuilder::SerialIndexBuilder(size_t expected) {
    elements_.reserve(expected);
}

void SerialIndexBuilder::Add(const SerialElement& element) {
    // An equal serial also clears the flag, so duplicates always take the sorting path in Finish,
    // the only one that drops them.
    if (!elements_.empty() && element.Serial <= elements_.back().Serial)
        ordered_ = false;
    elements_.push_back(element);
}

// Replaces the record's index with the collected elements, all of them listed. The counts are set
// only once the block is locked, so a failure leaves them unchanged. It selects no record; the
// caller does that afterwards.
int SerialIndexBuilder::Finish(HWND window, DataWindowRecord* record,
                               std::vector<SerialElement>* duplicates) {
    // The order to copy the elements in: as they came when the file is in
    // serial order, else sorted once by serial and then by place in the
    // file (a sort of 16-byte keys, not of the elements themselves).
    std::vector<std::pair<int64_t, uint32_t>> order;
    if (!ordered_) {
        order.reserve(elements_.size());
        for (size_t i = 0; i < elements_.size(); ++i)
            order.emplace_back(elements_[i].Serial, static_cast<uint32_t>(i));
        // Pairs compare by serial, then by place, so the first of equal serials in the file is
        // kept. Serials 7, 3, 7 sort to places 1, 0, 2, and place 2 is dropped.
        std::sort(order.begin(), order.end());
        size_t kept = 0;
        std::vector<uint32_t> dropped;
        for (size_t i = 0; i < order.size(); ++i) {
            if (kept > 0 && order[i].first == order[kept - 1].first) {
                dropped.push_back(order[i].second);
                continue;
            }
            // Compacts in place; kept never passes i, so no unread entry is overwritten.
            order[kept++] = order[i];
        }
        order.resize(kept);
        if (duplicates != nullptr) {
            // Puts the dropped elements back in file order before they are handed over.
            std::sort(dropped.begin(), dropped.end());
            for (uint32_t i : dropped)
                duplicates->push_back(elements_[i]);
        }
    }
    const size_t count = ordered_ ? elements_.size() : order.size();
    // Rounds up to whole steps with at least one: with steps of 512, 0 elements get 512 and 513
    // get 1024.
    const size_t capacity = std::max<size_t>(
        SerialIndexStep, (count + SerialIndexStep - 1) / SerialIndexStep * SerialIndexStep);
    const size_t bytes = capacity * sizeof(SerialElement);
    const bool ok = record->hglbSerialMain != nullptr
                        ? BlockResize(&record->hglbSerialMain, bytes)
                        : (record->hglbSerialMain = BlockAllocate(bytes)) != nullptr;
    BlockLock<SerialElement> block(ok ? record->hglbSerialMain : nullptr);
    if (!block) {
        ShowMessageText(window, MsgOutOfMemory, "Serial list", WarningBox);
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        SerialElement& element = block[i];
        element = elements_[ordered_ ? i : order[i].second];
        element.OnList = 1;
        element.FileKind = FileKindMain;
    }
    std::memset(block.Get() + count, 0, (capacity - count) * sizeof(SerialElement));
    record->SerialCapacity = static_cast<int>(capacity);
    record->SerialCount = static_cast<int>(count);
    record->ListCount = static_cast<int>(count);
    // The array is ascending, so its last serial is the highest.
    record->HighestSerial = count > 0 ? block[count - 1].Serial : 0;
    elements_.clear();
    ordered_ = true;
    return 0;
}
