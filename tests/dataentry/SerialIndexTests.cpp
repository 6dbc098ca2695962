// The serial index: the worked cases, then random operations beside a
// plain model, with the invariants checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/SerialIndex.h"
#include "project/MemoryBlock.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

namespace {
// Drives a record's serial index through its insert, find, select, update, remove, clear and build
// calls, then reads the index block directly to see what they left. The calls share CurrentRecord,
// CurrentElement and ListPosition in one DataWindowRecord, so a test that updates or removes must
// first place these, by a call or by hand. An element may stay in the index while off the list;
// element indexes therefore count from 0 over the whole index, list positions from 1 over the
// listed elements.
class SerialIndexTest : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        TheGlobal->SerialWidth = 5;
        record = AllocateDataWindowRecord(nullptr);
        SetErrorBeepHook([] { ++Beeps; });
        Beeps = 0;
    }
    void TearDown() override {
        SetErrorBeepHook(nullptr);
        FreeDataWindowRecord(nullptr, record);
    }
    // Returns 0 for a new serial and 1 for one already held. CurrentRecord is wiped first, so
    // nothing of an earlier element is carried over.
    int Insert(int64_t serial, int start = 0) {
        record->CurrentRecord = SerialElement{};
        record->CurrentRecord.Serial = serial;
        record->CurrentRecord.Start = start;
        record->CurrentRecord.End = start + 99;
        return SerialInsertMain(nullptr, record);
    }
    std::vector<int64_t> Serials() const {
        std::vector<int64_t> serials;
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        for (int i = 0; i < record->SerialCount; ++i)
            serials.push_back(elements[i].Serial);
        return serials;
    }
    // Takes an element off the list but keeps it in the index. The caller must pass a listed
    // element, or ListCount falls below the number of elements listed.
    void Unlist(int index) {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        elements[index].OnList = 0;
        --record->ListCount;
    }
    // Ascending serials, highest serial, listed count.
    void CheckInvariants() const {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        int listed = 0;
        for (int i = 0; i < record->SerialCount; ++i) {
            if (i > 0) {
                ASSERT_LT(elements[i - 1].Serial, elements[i].Serial) << i;
            }
            // An upper bound, not equality: HighestSerial may stand above the last serial without
            // failing here.
            ASSERT_LE(elements[i].Serial, record->HighestSerial);
            ASSERT_EQ(elements[i].FileKind, FileKindMain);
            listed += elements[i].OnList == 1 ? 1 : 0;
        }
        ASSERT_EQ(listed, record->ListCount);
        ASSERT_LE(record->SerialCount, record->SerialCapacity);
        ASSERT_EQ(record->SerialCapacity % SerialIndexStep, 0);
    }

    DataWindowRecord* record = nullptr;
    static inline int Beeps = 0;
};

TEST_F(SerialIndexTest, InsertKeepsSerialOrder) {
    for (int64_t serial : {3, 5, 9})
        ASSERT_EQ(Insert(serial), 0);
    // 7 goes in before 9 at index 2. With 3 and 5 listed ahead of it, it is third on the list.
    EXPECT_EQ(Insert(7), 0);
    EXPECT_EQ(record->CurrentElement, 2);
    EXPECT_EQ(record->ListPosition, 3); // counted up to the insertion point
    EXPECT_EQ(Serials(), (std::vector<int64_t>{3, 5, 7, 9}));
    // A serial already held adds nothing, but its element becomes the current one: index 1 for
    // serial 5.
    EXPECT_EQ(Insert(5), 1);
    EXPECT_EQ(record->CurrentElement, 1);
    EXPECT_EQ(Serials(), (std::vector<int64_t>{3, 5, 7, 9}));
    EXPECT_EQ(record->ListCount, 4);
    EXPECT_EQ(record->HighestSerial, 9);
}

TEST_F(SerialIndexTest, FullIndexGrowsBy512) {
    // The serials run from 1024 down to 2, even numbers only, which leaves 3 free for the insert
    // that overflows the block.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(Insert(2 * (512 - i)), 0); // every insert at the front
    EXPECT_EQ(record->SerialCapacity, 512);
    EXPECT_EQ(Insert(3), 0);
    EXPECT_EQ(record->SerialCapacity, 1024);
    EXPECT_EQ(record->SerialCount, 513);
    CheckInvariants();
    EXPECT_EQ(Serials()[1], 3);
}

// A find returns the element's index, -2 for a serial that is not there, or -1 when the operator
// declines to list it.
TEST_F(SerialIndexTest, FindingAsksAndReports) {
    for (int64_t serial : {4, 8, 10})
        Insert(serial);
    // Above the highest serial: message 410 without a search.
    EXPECT_EQ(SerialFindMain(nullptr, record, 12, FindAsk), -2);
    EXPECT_EQ(Beeps, 1);
    ASSERT_EQ(MessagesShown().size(), 1u);
    EXPECT_EQ(MessagesShown()[0].Number, 410u);
    EXPECT_EQ(MessagesShown()[0].Inserted, "Serial number 12");
    // Missing in the middle, quietly.
    EXPECT_EQ(SerialFindMain(nullptr, record, 5, FindQuietly), -2);
    EXPECT_EQ(MessagesShown().size(), 1u);
    // Unlisted: No leaves it off the list.
    Unlist(1);
    BoxReplyPush("N");
    EXPECT_EQ(SerialFindMain(nullptr, record, 8, FindAsk), -1);
    EXPECT_EQ(MessagesShown()[1].Number, 416u);
    EXPECT_EQ(record->ListCount, 2);
    // Yes lists it and makes it current at its place on the list.
    BoxReplyPush("Y");
    EXPECT_EQ(SerialFindMain(nullptr, record, 8, FindAsk), 1);
    EXPECT_EQ(record->ListCount, 3);
    EXPECT_EQ(record->CurrentElement, 1);
    EXPECT_EQ(record->ListPosition, 2);
    // Mode 0 finds an unlisted element without asking.
    Unlist(2);
    // Serial 10 stays off the list, so its position counts just 4 and 8 and is 2, the same as its
    // index.
    EXPECT_EQ(SerialFindMain(nullptr, record, 10, FindSelect), 2);
    EXPECT_EQ(record->ListPosition, 2);
    EXPECT_EQ(MessagesShown().size(), 3u);
    CheckInvariants();
}

TEST_F(SerialIndexTest, RemovingTheLastListedMovesBack) {
    for (int64_t serial : {1, 2, 3, 4})
        Insert(serial);
    Unlist(1);
    // The listed serials are 1, 3 and 4, so position 3 is element 3: serial 2 takes up an index
    // but no position.
    ASSERT_EQ(SerialSelectListed(record, 3), 0); // serial 4
    EXPECT_EQ(record->CurrentElement, 3);
    EXPECT_EQ(SerialRemoveMain(nullptr, record), 0);
    // No listed element follows serial 4, so the one before it becomes current; position, element
    // and CurrentRecord have to move together.
    EXPECT_EQ(record->ListPosition, 2);
    EXPECT_EQ(record->CurrentElement, 2);
    EXPECT_EQ(record->CurrentRecord.Serial, 3);
    // From the middle the next listed element follows.
    ASSERT_EQ(SerialSelectListed(record, 1), 0);
    EXPECT_EQ(SerialRemoveMain(nullptr, record), 0);
    EXPECT_EQ(record->CurrentRecord.Serial, 3); // serial 2 is not listed
    EXPECT_EQ(Serials(), (std::vector<int64_t>{2, 3}));
    CheckInvariants();
}

TEST_F(SerialIndexTest, SelectingOutsideClearsTheCurrentRecord) {
    Insert(6);
    for (int index : {-1, 1}) {
        record->CurrentRecord.Serial = 99;
        EXPECT_EQ(SerialSelectMain(record, index), -1);
        EXPECT_EQ(record->CurrentRecord.Serial, 0);
    }
    EXPECT_EQ(SerialSelectMain(record, 0), 0);
    EXPECT_EQ(record->CurrentRecord.Serial, 6);
    EXPECT_EQ(SerialSelectListed(record, 2), -1);
}

TEST_F(SerialIndexTest, UpdateMovesAChangedSerialToItsPlace) {
    for (int64_t serial : {10, 20, 30, 40})
        Insert(serial);
    SerialSelectMain(record, 0);
    // The update takes CurrentRecord as the new content of the element at CurrentElement, so both
    // must refer to the same one.
    record->CurrentElement = 0;
    record->CurrentRecord.Serial = 35;
    record->CurrentRecord.Locked = 1;
    // Without 10 the order is 20, 30, 40; 35 goes in before 40 at index 2, and CurrentElement
    // follows it there.
    EXPECT_EQ(SerialUpdateMain(record), 0);
    EXPECT_EQ(Serials(), (std::vector<int64_t>{20, 30, 35, 40}));
    EXPECT_EQ(record->CurrentElement, 2);
    record->CurrentRecord.Serial = 20; // held by another record
    EXPECT_EQ(SerialUpdateMain(record), -1);
    EXPECT_EQ(Serials(), (std::vector<int64_t>{20, 30, 35, 40}));
    record->CurrentRecord.Serial = 50;
    EXPECT_EQ(SerialUpdateMain(record), 0);
    EXPECT_EQ(record->HighestSerial, 50);
    CheckInvariants();
}

TEST_F(SerialIndexTest, ClearingEmptiesTheIndex) {
    Insert(3);
    record->RecordOpen = 1;
    SerialIndexClear(nullptr, record);
    EXPECT_EQ(record->SerialCount, 0);
    EXPECT_EQ(record->ListCount, 0);
    EXPECT_EQ(record->HighestSerial, 0);
    EXPECT_EQ(record->RecordOpen, 0);
    EXPECT_EQ(record->CurrentRecord.Serial, 0);
}

TEST_F(SerialIndexTest, SerialTexts) {
    struct Case {
        int width;
        int64_t serial;
        const char* text;
        bool fits;
    };
    // The text is padded with zeros to the width and cut at the right when longer: at width 5,
    // 1234567 becomes 12345 and does not fit. Padding goes before a minus sign, so -5 gives 000-5,
    // and it counts as not fitting although the text is no wider than the field.
    const Case cases[] = {
        {5, 42, "00042", true},
        {5, 1234567, "12345", false},
        {5, 12345, "12345", true},
        {0, 42, "", false},
        {1, 0, "0", true},
        {19, 9, "0000000000000000009", true},
        // Signs and the extremes of the digit writer.
        {5, -5, "000-5", false},
        {19, INT64_MAX, "9223372036854775807", true},
        {5, INT64_MIN, "-9223", false},
    };
    for (const Case& c : cases) {
        TheGlobal->SerialWidth = c.width;
        record->CurrentRecord.Serial = c.serial;
        char work[32];
        char out[32];
        FormatSerialNumber(record, work, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.serial;
        EXPECT_EQ(SerialNumberFits(c.serial), c.fits) << c.serial;
    }
}

// Random finds, inserts, removals, updates and list changes beside a map.
TEST_F(SerialIndexTest, RandomOperationsMatchAModel) {
    // The seed is fixed, so each run takes the same steps and a failure traced to a step number
    // can be repeated.
    std::mt19937 random(4711);
    // The map keeps its keys ascending, so a serial's distance from the start is the index it must
    // have.
    std::map<int64_t, bool> model; // serial -> listed
    auto position = [&](int64_t serial) {
        return static_cast<int>(std::distance(model.begin(), model.find(serial)));
    };
    for (int step = 0; step < 3000; ++step) {
        const int64_t serial = 1 + static_cast<int64_t>(random() % 300);
        const int operation = static_cast<int>(random() % 6);
        SCOPED_TRACE("step " + std::to_string(step) + " operation " + std::to_string(operation));
        if (operation <= 1) {
            const bool present = model.count(serial) > 0;
            ASSERT_EQ(Insert(serial), present ? 1 : 0);
            // emplace leaves an existing entry alone: inserting a serial that is present but
            // unlisted must not list it again.
            model.emplace(serial, true);
            ASSERT_EQ(record->CurrentElement, position(serial));
        } else if (operation == 2) {
            const int found = SerialFindMain(nullptr, record, serial, FindQuietly);
            // A quiet find returns the index of an unlisted serial too, and must not list it, as
            // the model stays unchanged.
            ASSERT_EQ(found, model.count(serial) ? position(serial) : -2);
        } else if (operation == 3 && !model.empty()) {
            const int index = static_cast<int>(random() % model.size());
            record->CurrentElement = index;
            // The element was picked by hand, so the list position has to be brought into line;
            // index + 1 takes the element itself into the count.
            record->ListPosition = SerialListedBefore(record, index + 1);
            ASSERT_EQ(SerialRemoveMain(nullptr, record), 0);
            model.erase(std::next(model.begin(), index));
            // CurrentElement may lie past the end after a removal, and then there is no element to
            // compare with.
            if (record->CurrentElement < record->SerialCount) {
                BlockLock<SerialElement> elements(record->hglbSerialMain);
                ASSERT_EQ(record->CurrentRecord.Serial, elements[record->CurrentElement].Serial);
            }
        } else if (operation == 4 && !model.empty()) {
            const int index = static_cast<int>(random() % model.size());
            auto it = std::next(model.begin(), index);
            if (it->second) {
                Unlist(index);
                it->second = false;
            }
        } else if (operation == 5 && !model.empty()) {
            const int index = static_cast<int>(random() % model.size());
            SerialSelectMain(record, index);
            record->CurrentElement = index;
            const int64_t old = record->CurrentRecord.Serial;
            record->CurrentRecord.Serial = serial;
            // An element may keep its own serial; a clash means that another element holds the new
            // one.
            const bool taken = model.count(serial) > 0 && serial != old;
            ASSERT_EQ(SerialUpdateMain(record), taken ? -1 : 0);
            if (!taken) {
                // The flag is read before the erase and goes with the element to its new serial.
                // When both serials are equal, the entry is erased and put back unchanged.
                const bool listed = model[old];
                model.erase(old);
                model[serial] = listed;
            }
        }
        CheckInvariants();
        std::vector<int64_t> expected;
        for (const auto& [s, listed] : model)
            expected.push_back(s);
        ASSERT_EQ(Serials(), expected);
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        int i = 0;
        for (const auto& [s, listed] : model)
            ASSERT_EQ(elements[i++].OnList, listed ? 1 : 0) << s;
    }
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(SerialIndexTest, BuilderSortsOnceAndKeepsTheFirstOfEachSerial) {
    SerialIndexBuilder builder;
    // Each Start is 100 times the place in this array, so it tells which of two equal serials was
    // kept: 10 stands at places 1 and 3, with starts 100 and 300.
    const int64_t serials[] = {30, 10, 20, 10, 40, 30};
    for (int i = 0; i < 6; ++i) {
        SerialElement element{};
        element.Serial = serials[i];
        element.Start = 100 * i;
        element.End = 100 * i + 99;
        builder.Add(element);
    }
    std::vector<SerialElement> duplicates;
    ASSERT_EQ(builder.Finish(nullptr, record, &duplicates), 0);
    EXPECT_EQ(Serials(), (std::vector<int64_t>{10, 20, 30, 40}));
    ASSERT_EQ(duplicates.size(), 2u);
    EXPECT_EQ(duplicates[0].Start, 300); // the second 10, in file order
    EXPECT_EQ(duplicates[1].Start, 500);
    {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        EXPECT_EQ(elements[0].Start, 100); // the first 10 in the file
        EXPECT_EQ(elements[2].Start, 0);
    }
    EXPECT_EQ(record->HighestSerial, 40);
    CheckInvariants();
    // A file in serial order is taken as it stands.
    for (int i = 1; i <= 1500; ++i) {
        SerialElement element{};
        element.Serial = i;
        builder.Add(element);
    }
    ASSERT_EQ(builder.Finish(nullptr, record, &duplicates), 0);
    EXPECT_EQ(record->SerialCount, 1500);
    // 1500 elements need three steps of 512, as two hold 1024.
    EXPECT_EQ(record->SerialCapacity, 1536);
    CheckInvariants();
}
} // namespace
