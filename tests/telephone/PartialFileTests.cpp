// The partial file on real files: its descending serial index built by
// incremental scans, placeholders for busy slots, and its range locks.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordLocks.h"
#include "project/ProjectFixture.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "support/BoxDriver.h"
#include "telephone/InterviewFlow.h"
#include "telephone/PartialFile.h"
#include "telephone/TelephoneOperations.h"

namespace {
std::vector<DWORD> Waits;
void RecordWait(DWORD milliseconds) {
    Waits.push_back(milliseconds);
}
const std::vector<DWORD> ScheduleWaits{200, 400, 600, 800, 1000};

// One slot: a ten-column line with the serial in columns 1-5, then CR LF.
constexpr int SlotLength = 12;
std::string Slot(const std::string& serial) {
    std::string line = serial + std::string(5 - serial.size(), ' ') + "rest\r\n";
    line.insert(line.size() - 2, std::string(SlotLength - 2 - (line.size() - 2), 'x'));
    return line;
}
std::string Slots(const std::vector<std::string>& serials) {
    std::string bytes;
    for (const std::string& serial : serials)
        bytes += Slot(serial);
    return bytes;
}

class PartialTest : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        BuildPunchCharTable(TheGlobal);
        // One ten-column record: the serial in 1-5, the telephone number in 6-10.
        MasterLoad(Crlf("C S 1L5\nC L 10\nQ B\nQ [TELNUM] Number\nT C\nL 6L5\nQ E\nZ \n"));
        Waits.clear();
        SetLockSleepHook(RecordWait);
        record = AllocateDataWindowRecord(nullptr);
        ASSERT_EQ(SetUpDataWindowRecord(nullptr, record, SetUpDataEntry), 0);
        BoxesReset();
        ASSERT_EQ(record->RecordTextLength, SlotLength);
        path = Folder.File("survey Partial.asc");
        lstrcpynA(record->PartialPath, path.c_str(), PathBufferSize);
    }
    void TearDown() override {
        SetLockSleepHook(nullptr);
        FileClose(&other);
        PartialClose(nullptr, record, 0);
        FreeDataWindowRecord(nullptr, record);
    }
    std::vector<int64_t> Serials() const {
        std::vector<int64_t> serials;
        for (const SerialElement& element : PartElementsCopy(record))
            serials.push_back(element.Serial);
        return serials;
    }
    void OpenOther() {
        other = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
    }
    bool OtherCanLock(int64_t offset, int64_t length) const {
        return HandleCanLock(other, offset, length);
    }

    ScratchFolder Folder;
    std::string path;
    DataWindowRecord* record = nullptr;
    HANDLE other = INVALID_HANDLE_VALUE;
};

struct ScanCase {
    const char* Name;
    std::vector<std::string> SlotSerials; // "" a wiped slot
    std::vector<int64_t> Index;
    int Placeholders;
};

TEST_F(PartialTest, ScanBuildsDescendingIndex) {
    const ScanCase cases[] = {
        {"order", {"7", "12", "9"}, {12, 9, 7}, 0},
        {"wiped slots are skipped", {"3", "", "8", ""}, {8, 3}, 0},
        {"first slot of a serial wins", {"5", "6", "5"}, {6, 5}, 0},
        {"unreadable serial waits as a placeholder", {"4", "x1", "2"}, {4, 2, -1}, 1},
        {"padded serials", {"00010", "  2", "9"}, {10, 9, 2}, 0},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.Name);
        PartialClose(nullptr, record, 0);
        record->PartSerialCount = record->PartSlotsScanned = record->PartPlaceholders = 0;
        FileWriteBytes(path, Slots(c.SlotSerials));
        ASSERT_EQ(SerialScanPart(nullptr, record), 0);
        EXPECT_EQ(Serials(), c.Index);
        EXPECT_EQ(record->PartPlaceholders, c.Placeholders);
        EXPECT_EQ(record->PartSlotsScanned, static_cast<int>(c.SlotSerials.size()));
        for (const SerialElement& element : PartElementsCopy(record)) {
            EXPECT_EQ(element.FileKind, FileKindPartial);
            EXPECT_EQ(element.End - element.Start + 1, SlotLength);
            EXPECT_EQ(element.Start % SlotLength, 0);
            EXPECT_EQ(element.Locked, 0);
        }
    }
    // The first of two slots with serial 5 is the one kept.
    FileWriteBytes(path, Slots({"5", "6", "5"}));
    PartialClose(nullptr, record, 0);
    record->PartSerialCount = record->PartSlotsScanned = 0;
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    EXPECT_EQ(PartElementsCopy(record)[1].Start, 0);
    EXPECT_TRUE(Waits.empty());
}

TEST_F(PartialTest, MissingFileIsCreatedEmpty) {
    const SerialElement current{42, {}, 36, 47, 1, FileKindMain, 0, {}};
    record->CurrentRecord = current;
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    EXPECT_EQ(FileBytes(path), "");
    EXPECT_TRUE(Serials().empty());
    EXPECT_EQ(record->PartSlotsScanned, 0);
    // The scan leaves the record on screen as it found it.
    EXPECT_EQ(record->CurrentRecord.Serial, 42);
    EXPECT_EQ(record->CurrentRecord.Start, 36);
    EXPECT_EQ(record->CurrentRecord.FileKind, FileKindMain);
}

// A later scan reads only the slots added since, merging them in order; a
// file cut below the slots scanned is read again from its first slot.
TEST_F(PartialTest, ScansAreIncremental) {
    FileWriteBytes(path, Slots({"20", "10"}));
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    // Slot 0 changes behind the index's back: a later scan does not read it.
    FileWriteBytes(path, Slots({"99", "10", "15", "30", "10", "5", "1"}) + "partial");
    record->HighestSerial = 0;
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    EXPECT_EQ(Serials(), (std::vector<int64_t>{30, 20, 15, 10, 5, 1}));
    EXPECT_EQ(record->PartSlotsScanned, 7);
    EXPECT_EQ(record->HighestSerial, 30);

    PartialClose(nullptr, record, 0);
    FileWriteBytes(path, Slots({"3", "4"}));
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    EXPECT_EQ(Serials(), (std::vector<int64_t>{4, 3}));
    EXPECT_EQ(record->PartSlotsScanned, 2);
}

// A slot another station holds becomes a placeholder at the end after the
// full schedule of waits, and is sorted in by the next scan once free.
TEST_F(PartialTest, BusySlotWaitsAsPlaceholder) {
    FileWriteBytes(path, Slots({"7", "12", "9"}));
    OpenOther();
    ASSERT_TRUE(FileLock(other, SlotLength, SlotLength).Ok());
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    EXPECT_EQ(Serials(), (std::vector<int64_t>{9, 7, -1}));
    EXPECT_EQ(record->PartPlaceholders, 1);
    EXPECT_EQ(Waits, ScheduleWaits);
    const SerialElement placeholder = PartElementsCopy(record)[2];
    EXPECT_EQ(placeholder.Start, SlotLength);
    EXPECT_EQ(placeholder.End, 2 * SlotLength - 1);

    // Still busy: it stays; new slots go in order in front of it.
    FileWriteBytes(path, Slots({"7", "12", "9", "8"}));
    Waits.clear();
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    EXPECT_EQ(Serials(), (std::vector<int64_t>{9, 8, 7, -1}));

    ASSERT_TRUE(FileUnlock(other, SlotLength, SlotLength).Ok());
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    EXPECT_EQ(Serials(), (std::vector<int64_t>{12, 9, 8, 7}));
    EXPECT_EQ(record->PartPlaceholders, 0);
    // The scan released every slot it read.
    EXPECT_TRUE(OtherCanLock(0, 4 * SlotLength));
}

// A placeholder whose slot was wiped meanwhile just leaves the index.
TEST_F(PartialTest, WipedPlaceholderLeaves) {
    FileWriteBytes(path, Slots({"7", "12"}));
    OpenOther();
    ASSERT_TRUE(FileLock(other, SlotLength, SlotLength).Ok());
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    ASSERT_TRUE(FileUnlock(other, SlotLength, SlotLength).Ok());
    FileWriteBytes(path, Slots({"7", ""}));
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    EXPECT_EQ(Serials(), std::vector<int64_t>{7});
    EXPECT_EQ(record->PartPlaceholders, 0);
}

TEST_F(PartialTest, InsertAndRemoveKeepOrder) {
    const int64_t inserts[] = {5, 9, -1, 1, 7};
    for (int64_t serial : inserts) {
        record->CurrentRecord = SerialElement{};
        record->CurrentRecord.Serial = serial;
        record->CurrentRecord.FileKind = FileKindMain;
        ASSERT_EQ(SerialInsertPart(nullptr, record), 0);
    }
    EXPECT_EQ(Serials(), (std::vector<int64_t>{9, 7, 5, -1, 1}));
    EXPECT_EQ(PartElementsCopy(record)[0].FileKind, FileKindPartial);
    EXPECT_EQ(record->HighestSerial, 9);

    record->CurrentRecord.Serial = 5;
    EXPECT_EQ(SerialInsertPart(nullptr, record), 1);
    EXPECT_EQ(Serials(), (std::vector<int64_t>{9, 7, 5, -1, 1}));

    EXPECT_EQ(SerialRemovePart(nullptr, record, 1), 0);
    EXPECT_EQ(SerialRemovePart(nullptr, record, 3), 0);
    EXPECT_EQ(Serials(), (std::vector<int64_t>{9, 5, -1}));
}

// The index grows in steps of 512 while keeping 100 elements spare.
TEST_F(PartialTest, IndexGrowsBeforeItFills) {
    for (int serial = 1; serial <= 1000; ++serial) {
        record->CurrentRecord.Serial = serial;
        ASSERT_EQ(SerialInsertPart(nullptr, record), 0);
        ASSERT_GT(record->PartSerialCapacity - record->PartSerialCount, 99);
    }
    EXPECT_EQ(record->PartSerialCapacity, 1536);
    const std::vector<int64_t> serials = Serials();
    EXPECT_EQ(serials.front(), 1000);
    EXPECT_EQ(serials.back(), 1);
}

TEST_F(PartialTest, OpenCloseAndLocksWithoutFile) {
    EXPECT_EQ(PartialLockRange(nullptr, record, 0, 11, 0), -1);
    EXPECT_EQ(PartialUnlockRange(nullptr, record, 0, 11), -1);
    EXPECT_EQ(PartialClose(nullptr, record, 1), 0);
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(PartialOpen(nullptr, record, 0), -1);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{136});
    EXPECT_FALSE(FileHandleOpen(record->hPartialFile));

    BoxesReset();
    EXPECT_EQ(PartialOpen(nullptr, record, 1), 0);
    HANDLE opened = record->hPartialFile;
    EXPECT_EQ(PartialOpen(nullptr, record, 0), 0);
    EXPECT_EQ(record->hPartialFile, opened);
    EXPECT_EQ(PartialClose(nullptr, record, 1), 0);
    EXPECT_EQ(record->hPartialFile, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(PartialTest, RangeLocks) {
    FileWriteBytes(path, Slots({"1", "2"}));
    ASSERT_EQ(PartialOpen(nullptr, record, 0), 0);
    OpenOther();

    // A record's own bytes.
    ASSERT_EQ(PartialLockRange(nullptr, record, 12, 23, 0), 0);
    EXPECT_FALSE(OtherCanLock(12, 1));
    EXPECT_TRUE(OtherCanLock(0, 12));
    ASSERT_EQ(PartialUnlockRange(nullptr, record, 12, 23), 0);
    EXPECT_TRUE(OtherCanLock(12, 12));

    // A last byte of 0 runs to byte 1,999,999,999.
    ASSERT_EQ(PartialLockRange(nullptr, record, 1000, 0, 0), 0);
    EXPECT_FALSE(OtherCanLock(1999999999, 1));
    EXPECT_TRUE(OtherCanLock(2000000000, 10));
    ASSERT_EQ(PartialUnlockRange(nullptr, record, 1000, 0), 0);
    EXPECT_TRUE(OtherCanLock(1000, 10));

    // Held elsewhere: six attempts, then -1 without a box.
    ASSERT_TRUE(FileLock(other, 0, 12).Ok());
    EXPECT_EQ(PartialLockRange(nullptr, record, 0, 11, 0), -1);
    EXPECT_EQ(Waits, ScheduleWaits);
    EXPECT_TRUE(BoxesShown().empty());
    ASSERT_TRUE(FileUnlock(other, 0, 12).Ok());
}

// An append lock aimed at what is no longer the end (another station has
// appended) is let go and aimed at the end anew; the current record follows.
TEST_F(PartialTest, AppendLockFollowsTheEnd) {
    FileWriteBytes(path, Slots({"1", "2"}));
    ASSERT_EQ(PartialOpen(nullptr, record, 0), 0);
    OpenOther();
    ASSERT_EQ(PartialLockRange(nullptr, record, 12, 23, 1), 0);
    EXPECT_EQ(Waits, std::vector<DWORD>{200});
    EXPECT_EQ(record->CurrentRecord.Start, 24);
    EXPECT_EQ(record->CurrentRecord.End, 35);
    EXPECT_TRUE(OtherCanLock(12, 12));
    EXPECT_FALSE(OtherCanLock(24, 12));
    ASSERT_EQ(PartialUnlockRange(nullptr, record, 24, 35), 0);

    // At the end already: granted at once, where asked.
    Waits.clear();
    ASSERT_EQ(PartialLockRange(nullptr, record, 24, 35, 1), 0);
    EXPECT_TRUE(Waits.empty());
    EXPECT_EQ(record->CurrentRecord.Start, 24);
    ASSERT_EQ(PartialUnlockRange(nullptr, record, 24, 35), 0);
}
} // namespace

namespace {
// Scanned elements carry their record's first telephone number as a key,
// so that a partial record is found by the number it was called on.
TEST_F(PartialTest, ElementsCarryTheTelephoneKey) {
    FileWriteBytes(path, "0000755512\r\n00003abcde\r\n00009 0 1 \r\n");
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    std::vector<std::pair<int64_t, int64_t>> keys;
    for (const SerialElement& element : PartElementsCopy(record)) {
        int64_t key = 0;
        std::memcpy(&key, element.Spare, sizeof key);
        keys.emplace_back(element.Serial, key);
    }
    EXPECT_EQ(keys, (std::vector<std::pair<int64_t, int64_t>>{{9, 101}, {7, 155512}, {3, 0}}));
}

// The partial interviews box on a real partial file: its counts, its rows,
// a record taken (locked and read) and one held by another station.
TEST_F(PartialTest, PartialBoxListsTheFileAndTakesARecord) {
    // Five slots: 7, 12, a wiped slot, 9 and one whose serial cannot be read.
    InstallTelephoneServices();
    FileWriteBytes(path, Slots({"7", "12", "", "9", "x1"}));
    OpenOther();
    struct Shown {
        std::string Count, Locked, Wasted;
        std::vector<std::string> Rows;
    } shown;
    const auto texts = [](HWND box) {
        Shown s;
        char text[64];
        GetDlgItemTextA(box, IDDP_COUNT, text, sizeof text);
        s.Count = text;
        GetDlgItemTextA(box, IDDP_LOCKED, text, sizeof text);
        s.Locked = text;
        GetDlgItemTextA(box, IDDP_WASTED, text, sizeof text);
        s.Wasted = text;
        HWND list = GetDlgItem(box, IDDP_LIST);
        const auto rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < rows; ++row) {
            LVITEMA item{};
            item.pszText = text;
            item.cchTextMax = sizeof text;
            SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(&item));
            s.Rows.push_back(text);
        }
        return s;
    };
    const auto select = [](HWND box, int row) {
        LVITEMA item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendDlgItemMessageA(box, IDDP_LIST, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                            reinterpret_cast<LPARAM>(&item));
    };
    std::vector<std::string> afterHeld;
    const INT_PTR result = RunDriven("DATAPARTIALBOX", DialogPartial, record, [&](HWND box) {
        shown = texts(box);
        // Another station takes serial 12's slot while the list is shown.
        EXPECT_TRUE(FileLock(other, SlotLength, SlotLength).Ok());
        select(box, 0); // 12: held elsewhere, marked and the box stays
        SendMessageA(box, WM_COMMAND, IDOK, 0);
        afterHeld = texts(box).Rows;
        select(box, 1); // 9
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    // The index holds the three serials and the unreadable slot's placeholder.
    EXPECT_EQ(shown.Count, "4");
    EXPECT_EQ(shown.Locked, "1");
    EXPECT_EQ(shown.Wasted, "20%"); // 5 slots, 4 elements
    EXPECT_EQ(shown.Rows, (std::vector<std::string>{PartialRowText(12, TheGlobal->SerialWidth),
                                                    PartialRowText(9, TheGlobal->SerialWidth),
                                                    PartialRowText(7, TheGlobal->SerialWidth),
                                                    PartialRowText(-1, TheGlobal->SerialWidth),
                                                    "{end}"}));
    ASSERT_EQ(afterHeld.size(), shown.Rows.size());
    EXPECT_EQ(afterHeld[0], "{locked}");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(record->CurrentRecord.Serial, 9);
    EXPECT_EQ(record->PartCurrentElement, 1);
    // The record taken stays locked for its interview.
    EXPECT_FALSE(OtherCanLock(3 * SlotLength, SlotLength));
    EXPECT_TRUE(OtherCanLock(0, SlotLength));
    UnlockDataRecord(nullptr, record, &record->CurrentRecord);
    EXPECT_TRUE(OtherCanLock(3 * SlotLength, SlotLength));
}
// An index entry older than the file: serial 12's slot now holds serial 9
// (the file was rewritten since the scan).  The record asked for is not
// there, and 9 is not handed over in its place; the slot is let go.
TEST_F(PartialTest, StaleIndexEntryIsRefused) {
    FileWriteBytes(path, Slots({"7", "12", "9"}));
    ASSERT_EQ(SerialScanPart(nullptr, record), 0);
    SerialElement twelve{};
    for (const SerialElement& element : PartElementsCopy(record))
        if (element.Serial == 12)
            twelve = element;
    ASSERT_EQ(twelve.Start, SlotLength);
    FileWriteBytes(path, Slots({"7", "9"}));
    OpenOther();
    record->CurrentRecord = twelve;
    EXPECT_EQ(PartialRecordGet(nullptr, record), -4);
    EXPECT_NE(record->CurrentRecord.Serial, 9);
    EXPECT_TRUE(OtherCanLock(SlotLength, SlotLength));
    // The element that still matches its slot is taken.
    record->CurrentRecord = PartElementsCopy(record).back();
    ASSERT_EQ(record->CurrentRecord.Serial, 7);
    EXPECT_EQ(PartialRecordGet(nullptr, record), 0);
    UnlockDataRecord(nullptr, record, &record->CurrentRecord);
}
} // namespace
