// Building the data window record from hand-made questionnaires: entry
// records, values buffer, column map with its refusals, reserved entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/Settings.h"
#include "dataentry/DataWindowRecord.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

namespace {
// A questionnaire loaded into a fresh project and a record built from it.
class RecordTest : public testing::Test {
  protected:
    // Runs before each test, so every test starts from a new project; tests that change TheGlobal
    // do so after this and before the set-up that reads it.
    void SetUp() override { ProjectStart(); }
    // Frees whatever record the test left, also after a failed ASSERT. A test that frees its own
    // record sets the pointer to null or builds again, otherwise the same record would be freed
    // twice here.
    void TearDown() override { FreeDataWindowRecord(nullptr, record); }

    // Loads the master text (control lines first, "Z" appended) and builds
    // the record; returns the set-up's result.
    int Build(const std::string& master) {
        MasterLoad(Crlf(master + "Z \n"));
        // Boxes shown while loading are dropped here, so the tests count just those the set-up
        // shows.
        BoxesReset();
        // The old pointer is overwritten without being freed: a test that builds twice must free
        // the first record before the second call.
        record = AllocateDataWindowRecord(nullptr);
        return SetUpDataWindowRecord(nullptr, record, SetUpDataEntry);
    }
    // Finds a record by its exact name, upper and lower case being different here. The pointer
    // leads into the record's own array, so it must not be used after the record is freed; null
    // means no such name.
    const EntryRecord* Entry(const char* name) const {
        for (int i = 0; i < record->EntryRecordCount; ++i)
            if (std::strcmp(record->StatusAsQDF[i].Name, name) == 0)
                return &record->StatusAsQDF[i];
        return nullptr;
    }
    DataWindowRecord* record = nullptr;
};

// Wraps the given lines in a question block. Each line in "lines" must end with its own newline,
// or "Q E" would run on from the last one.
std::string Question(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}

// No questionnaire is loaded, so these values come from the allocation alone.
TEST_F(RecordTest, FreshRecordHasItsDefaults) {
    record = AllocateDataWindowRecord(nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(TheState->CurrentData, record);
    EXPECT_EQ(record->SamplePointCount, 0);
    EXPECT_EQ(record->TelephoneCount, 0);
    // -1 stands for "no such entry" because 0 is a valid index: ReservedEntries below expects
    // TELNUM at 0. Later array elements are checked so that filling just the first would not pass.
    EXPECT_EQ(record->Sys.ZZZSEQ, -1);
    EXPECT_EQ(record->Sys.ZZZDET, -1);
    EXPECT_EQ(record->Sys.Telnum[4], -1);
    EXPECT_EQ(record->Sys.CallHistory[5][9], -1);
    EXPECT_EQ(record->Sys.SamplePoints[3], -1);
    EXPECT_EQ(record->Sys.LastQuotaEntry, -1);
    // A closed file is INVALID_HANDLE_VALUE, not null, so clearing the memory to zero would not be
    // enough.
    for (HANDLE file : {record->hDataFile, record->hVerbatimFile, record->hHistoryFile,
                        record->hPartialFile, record->hNewDataFile, record->hReportFile,
                        record->Input.hSerialFile, record->Input.hSampleIndexFile})
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(record->NextSerial, 1);
    EXPECT_EQ(record->Link.Counters[0], 10);
    for (int option :
         {record->ShowEntryList, record->ShowButtons, record->ShowHistory, record->ShowEntryName,
          record->ShowToolbar, record->ShowMenu, record->ShowInvalid, record->NoneForAll})
        EXPECT_EQ(option, 1);
    EXPECT_EQ(record->Mode, 0);
    FreeDataWindowRecord(nullptr, record);
    record = nullptr;
    EXPECT_EQ(TheState->CurrentData, nullptr);
}

TEST_F(RecordTest, ProjectWithoutEntriesIsRefused) {
    EXPECT_EQ(Build(""), -1);
    // Comparing the whole list also proves that no second message follows.
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{413});
}

// One entry of every kind, with the room each takes in the values buffer.
TEST_F(RecordTest, EntryRecordsAndValuesBuffer) {
    // The order of the blocks matters: offsets, sequence numbers and directory indexes below all
    // follow it. The "G1" grid has three rows and gives three records, named with "%a" to "%c".
    const std::string master =
        Question("S1", "T S\nL 10L0\nS E C\nR A\nR B\nR C\n") +
        Question("M1", "T M\nL 11L0\nR A\nR B\nR C\nR D\nR E\nR F\nR G\nR H\nR I\n") +
        Question("R1", "T W\nL 20L6\nS D 2\n") + Question("I1", "T I\nL 26L4\n") +
        Question("C1", "T C\nL 30L8\n") + Question("D1", "T T\n") + Question("V1", "T V\n") +
        Question("Y1", "T Y\nL 40L8\n") + Question("H1", "T H\nL 48L6\n") +
        "F B\nF [F1] Filter\nL 60\nY $S1/1\nF E\n"
        "G B [G1] Grid\nT V\nG Q\nQ [G1A] First\nT S\nL 61L0\nE One\nE Two\nE Three\n"
        "G R\nR Yes\nR No\nG E\n"
        "P R B [BLK] [S1] Begin\nP R E [BLK] End\n";
    ASSERT_EQ(Build(master), 0) << (BoxesShown().empty() ? "" : BoxesShown()[0].Text);
    struct Expected {
        const char* name;
        int kind, valueType, responsesOrWidth, room;
    };
    // The columns are name, kind, value type, responses or width, and bytes of room. C1 is 8 wide
    // and takes 9 bytes, the text and its closing null. The nine responses of M1 take 2 bytes, as
    // one bit each would need. D1 takes none.
    const Expected expected[] = {
        {"S1", 2, 1, 3, 4},   {"M1", 2, 2, 9, 2}, {"R1", 2, 3, 6, 8},   {"I1", 2, 4, 4, 8},
        {"C1", 2, 5, 8, 9},   {"D1", 2, 6, 0, 0}, {"V1", 2, 7, 9, 4},   {"Y1", 2, 8, 8, 4},
        {"H1", 2, 9, 6, 4},   {"F1", 3, 1, 1, 1}, {"G1%a", 1, 1, 2, 4}, {"G1%b", 1, 1, 2, 4},
        {"G1%c", 1, 1, 2, 4},
    };
    // Values lie one after another with no padding. Counted from the start, S1 is at 0, M1 at 4,
    // R1 at 6, I1 at 14, C1 at 22 and D1 at 31; V1 is at 31 too, since D1 has no room. The end is
    // at 56.
    int offset = ValuesBufferUnused;
    int sequence = 1;
    for (const Expected& e : expected) {
        const EntryRecord* entry = Entry(e.name);
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_EQ(entry->Kind, e.kind) << e.name;
        EXPECT_EQ(entry->ValueType, e.valueType) << e.name;
        EXPECT_EQ(entry->ResponsesOrWidth, e.responsesOrWidth) << e.name;
        EXPECT_EQ(entry->ValueOffset, offset) << e.name;
        EXPECT_EQ(EntryValueRoom(*entry), e.room) << e.name;
        EXPECT_EQ(entry->Sequence, sequence++) << e.name;
        EXPECT_EQ(entry->Seconds, -1) << e.name;
        offset += e.room;
    }
    EXPECT_EQ(record->ValuesSize, offset);
    EXPECT_EQ(Entry("S1")->Required, 1);
    // The 2 comes from R1's "S D 2" line.
    EXPECT_EQ(Entry("R1")->Decimals, 2);
    // The grid's elements share the grid's directory index.
    EXPECT_EQ(Entry("G1%a")->DirectoryIndex, Entry("G1%c")->DirectoryIndex);
    // Nine questions and the filter take directory indexes 0 to 9, so the grid is at 10.
    EXPECT_EQ(Entry("G1%a")->DirectoryIndex, 10);
    // The markers are in StatusAsQDF only; the begin marker's seed is S1.
    EXPECT_EQ(record->EntryRecordCount, 15);
    // Nine questions, one filter and three grid elements make 13; the two markers bring the
    // records to 15 and stand last, at 13 and 14.
    EXPECT_EQ(record->EntryTableCount, 13);
    EXPECT_EQ(record->StatusAsQDF[13].Kind, RecordKindMarker);
    // Linked entries count from one, so 1 means the first record, S1, and not index 1.
    EXPECT_EQ(record->StatusAsQDF[13].LinkedEntry, 1);
    EXPECT_EQ(record->StatusAsQDF[14].LocatedResponses, 1);
    EXPECT_EQ(record->WalkCount, 13);
    EXPECT_NE(record->hglbSerialMain, nullptr);
    EXPECT_EQ(record->SerialCapacity, SerialIndexStep);
}

// A grid name of 30 characters leaves no room for "%" and the letter in
// the record's name: the grid's name is cut, never the letter.
TEST_F(RecordTest, LongGridNamesKeepTheirElementLetters) {
    const std::string name(30, 'G');
    ASSERT_EQ(Build("G B [" + name +
                    "] Grid\nT V\nG Q\nQ [GQ] Row\nT S\nL 10L0\nE One\nE Two\n"
                    "G R\nR Yes\nG E\n"),
              0);
    // The full name would be 30 + 2 = 32 characters; 31 are kept, so one G is lost and the two
    // elements still have different names.
    EXPECT_EQ(std::string(record->StatusAsQDF[0].Name), std::string(29, 'G') + "%a");
    EXPECT_EQ(std::string(record->StatusAsQDF[1].Name), std::string(29, 'G') + "%b");
}

TEST_F(RecordTest, ColumnMapAndRecordLength) {
    const std::string master = Question("S1", "T S\nL 10L0\nR A\nR B\nR C\nT U\n") +
                               Question("M1", "T M\nL 20L2R3\nR A\nR B\nR C\n") +
                               Question("I1", "T I\nL 30L4\n") +
                               "F B\nF [F1] Filter beyond every question\nL 95\nF E\n";
    // Must be set before Build, as the set-up checks locations against it; the filter's column 95
    // has to lie inside the record.
    TheGlobal->RecordLength = 120;
    ASSERT_EQ(Build(master), 0);
    const EntryRecord* s1 = Entry("S1");
    // The slots below are counted from here: S1 has one for each of its three responses (0 to 2),
    // M1 has slot 3, I1 slot 4 and F1 slot 5.
    ASSERT_EQ(s1->FirstSlot, 0);
    // Code order "1234567890": rows 1 and 2 are punch rows 1 and 2 (3, 4);
    // the user-defined reject has no location.
    EXPECT_EQ(record->Locations[0].Column, 10);
    EXPECT_EQ(record->Locations[0].Row, 3);
    EXPECT_EQ(record->Locations[1].Row, 4);
    // A response without a location still keeps its slot, filled with zeros, so that slot numbers
    // stay in step with responses; it is left out of LocatedResponses.
    EXPECT_EQ(record->Locations[2].Column, 0);
    EXPECT_EQ(record->Locations[2].Row, 0);
    EXPECT_EQ(s1->LocatedResponses, 2);
    // A multi-coded digit location of width 2 holding 3 codes.
    EXPECT_EQ(Entry("M1")->FirstSlot, 3);
    // A negative row marks a field and gives its size in columns: 2 * 3 = 6 here, 4 for I1 and 1
    // for the filter.
    EXPECT_EQ(record->Locations[3].Row, -6);
    EXPECT_EQ(record->Locations[4].Column, 30);
    EXPECT_EQ(record->Locations[4].Row, -4);
    EXPECT_EQ(record->Locations[5].Column, 95);
    EXPECT_EQ(record->Locations[5].Row, -1);
    EXPECT_EQ(record->ImageLength, 120);
    // The text is the 120 columns and two characters of line end.
    EXPECT_EQ(record->RecordTextLength, 122);
}

TEST_F(RecordTest, FilterPastTheRecordIsFaulty) {
    // The record length is left at the project's default here, which is shorter than 300 columns.
    EXPECT_EQ(Build(Question("I1", "T I\nL 30L4\n") + "F B\nF [F1] Far\nL 300\nF E\n"), -1);
    ASSERT_EQ(MessagesShown().size(), 1u);
    EXPECT_EQ(MessagesShown()[0].Number, 438u);
    EXPECT_EQ(MessagesShown()[0].Inserted, "F1");
}

// Questionnaires whose locations clash or overflow give the message naming
// what clashed, and the window does not open.
struct LocationCase {
    const char* title;
    char dataSwitch; // 'A' character data, ' ' column-binary
    std::string master;
    unsigned message; // 0 when the questionnaire is accepted
    // Two names joined by " + " for a clash, one name for a location outside the record; not
    // compared when message is 0.
    const char* inserted;
};

TEST_F(RecordTest, LocationsThatClashOrOverflow) {
    // Both questions use column 10, but "L 10/5" moves B's response to another row. Character data
    // cannot keep two rows of a column apart, column-binary can.
    const std::string twoSingles =
        Question("A", "T S\nL 10L0\nR X\n") + Question("B", "T S\nL 10L0\nR Y\nL 10/5\n");
    // A field covers its start column and the width: 20L4 is 20 to 23, so it meets 23L3 in column
    // 23, and 4L4 meets the serial number 1L5 in 4 and 5. A single-coded question may keep several
    // responses in one column because it holds one at a time; a multi-coded one clashes with
    // itself. In the last case A and B clash too, but C, ending at column 82, is reported alone.
    const LocationCase cases[] = {
        {"same column, other rows, character data", 'A', twoSingles, 429, "A + B"},
        {"same column, other rows, column-binary", ' ', twoSingles, 0, ""},
        {"one single-coded question in one column", 'A',
         Question("A", "T S\nL 10L0\nR X\nR Y\nR Z\n"), 0, ""},
        {"one multi-coded question in one column, character data", 'A',
         Question("A", "T M\nL 10L0\nR X\nL 10/1\nR Y\nL 10/2\n"), 429, "A + A"},
        {"same row twice, column-binary", ' ',
         Question("A", "T S\nL 10L0\nR X\n") + Question("B", "T M\nL 10L0\nR Y\n"), 429, "A + B"},
        {"digit field over a punched column", ' ',
         Question("A", "T S\nL 12L0\nR X\n") + Question("B", "T I\nL 10L4\n"), 429, "A + B"},
        {"two digit fields overlapping", 'A',
         Question("A", "T I\nL 20L4\n") + Question("B", "T C\nL 23L3\n"), 429, "A + B"},
        {"digit field over the serial number", 'A', "C S 1L5\n" + Question("A", "T I\nL 4L4\n"),
         429, "A + SERIAL"},
        {"field past the record length", 'A', Question("A", "T C\nL 75L10\n"), 438, "A"},
        {"faulty comes before clashing", 'A',
         Question("A", "T I\nL 20L4\n") + Question("B", "T I\nL 20L4\n") +
             Question("C", "T I\nL 79L4\n"),
         438, "C"},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.title);
        ProjectStart();
        // Has to come after ProjectStart, which begins the project anew, and before Build, which
        // reads the switch.
        TheGlobal->ProjectSwitches[6] = c.dataSwitch;
        const int result = Build(c.master);
        if (c.message == 0) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(BoxesShown().empty());
        } else {
            EXPECT_EQ(result, -1);
            ASSERT_EQ(MessagesShown().size(), 1u);
            EXPECT_EQ(MessagesShown()[0].Number, c.message);
            EXPECT_EQ(MessagesShown()[0].Inserted, c.inserted);
        }
        // Each case frees its record, since the next Build overwrites the pointer; null keeps
        // TearDown from freeing the last one again.
        FreeDataWindowRecord(nullptr, record);
        record = nullptr;
    }
}

// A column-binary record of 350,000 columns is 700,002 bytes long: the
// read buffer grows to hold it whole.
TEST_F(RecordTest, ReadBufferHoldsTheLongestRecord) {
    ASSERT_EQ(Build(Question("A", "T I\nL 10L4\n")), 0);
    // A short record leaves the buffer at its usual size.
    EXPECT_EQ(record->DataReadLength, DataReadSize);
    FreeDataWindowRecord(nullptr, record);
    ProjectStart();
    TheGlobal->ProjectSwitches[6] = ' ';
    ASSERT_EQ(Build("C L 350000\n" + Question("A", "T I\nL 10L4\n")), 0);
    // Column-binary takes two bytes a column: 2 * 350,000 and 2 for the line end. The buffer is
    // three bytes longer, while the image is still counted in columns.
    EXPECT_EQ(record->RecordTextLength, 700002);
    EXPECT_EQ(record->DataReadLength, 700005);
    EXPECT_EQ(record->ImageLength, 350000);
}

TEST_F(RecordTest, CardRecordsCountEveryUsedCard) {
    // Card layout: serial 1L5, card number 6L2, cards 1 and 3 used.
    MasterLoad(Crlf("C S 1L5\nC C 6L2\nC U D     A    M\nC R 1\nC R 3\n" +
                    Question("A", "T I\nL 110L4\n") + Question("B", "T S\nL 305L0\nR X\n") +
                    "Z \n"));
    BoxesReset();
    record = AllocateDataWindowRecord(nullptr);
    const int result = SetUpDataWindowRecord(nullptr, record, SetUpDataEntry);
    // Column 305 is card 3 column 5: inside the serial field of that card.
    EXPECT_EQ(result, -1);
    ASSERT_EQ(MessagesShown().size(), 1u);
    EXPECT_EQ(MessagesShown()[0].Number, 429u);
    EXPECT_EQ(MessagesShown()[0].Inserted, "B + SERIAL");
    // Two used cards of 80 columns, each with a two-character line end; the card left out takes no
    // text. The image is addressed by card * 100 + column, so it reaches to 3 * 100 + 80 = 380.
    // Both lengths are already set when the clash is reported.
    EXPECT_EQ(record->RecordTextLength, 2 * 82);
    EXPECT_EQ(record->ImageLength, 380);
}

TEST_F(RecordTest, ReservedEntries) {
    // The indexes expected below are places in this list, counted from zero: TELNUM is 0, ZZZSR3
    // is 4, ZZZPRI1 is 9 and SP is 11.
    const std::string master =
        Question("TELNUM", "T C\nL 10L20\n") + Question("TELNUM1", "T C\nL 30L20\n") +
        Question("TELNUM2", "T C\nL 50L33\n") + Question("TELNUM3", "T C\nL 90L20\n") +
        Question("ZZZSR3", "T S\nL 110L0\nR A\n") + Question("ZZZSRX", "T S\nL 111L0\nR A\n") +
        Question("ZZZSEQ", "T I\nL 112L6\n") + Question("ZZZRAN", "T C\nL 120L8\n") +
        Question("ZZZEND", "T I\nL 130L2\n") + Question("ZZZPRI1", "T S\nL 132L2\nR A\n") +
        Question("ZZZNEW", "T I\nL 140L2\n") + Question("SP", "T S\nL 150L0\nS E S\nS E Q\nR A\n");
    TheGlobal->RecordLength = 200;
    ASSERT_EQ(Build(master), 0);
    const SystemEntryIndexes& sys = record->Sys;
    // TELNUM without a digit takes the first slot, which TELNUM1 then does not replace; TELNUM3
    // goes to slot 2.
    EXPECT_EQ(sys.Telnum[0], 0);
    EXPECT_EQ(sys.Telnum[1], -1); // TELNUM2 is 33 wide
    EXPECT_EQ(sys.Telnum[2], 3);
    // The count reaches to the last filled slot and includes the gap, so code walking the slots
    // must expect -1 in between.
    EXPECT_EQ(record->TelephoneCount, 3);
    // The digit in ZZZSR3 picks the slot; ZZZSRX has no digit and fills none.
    for (int slot = 0; slot < CallHistorySlots; ++slot)
        EXPECT_EQ(sys.CallHistory[0][slot], slot == 3 ? 4 : -1);
    EXPECT_EQ(sys.ZZZSEQ, 6);
    EXPECT_EQ(sys.ZZZRAN, 7);
    EXPECT_EQ(sys.ZZZEND, -1); // must be single-coded
    EXPECT_EQ(sys.ZZZPRI, 9);
    EXPECT_EQ(sys.ZZZPRIWidth, 2);
    EXPECT_EQ(record->SamplePointCount, 1);
    // SP has both an "S E S" and an "S E Q" line, so it is the sample point and the last quota
    // entry at once.
    EXPECT_EQ(sys.SamplePoints[0], 11);
    EXPECT_EQ(sys.LastQuotaEntry, 11);
    const std::vector<RecordedBox>& boxes = BoxesShown();
    // These boxes are warnings: the set-up still returned 0, and the entries concerned are just
    // not indexed.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].Text, "TAVIR TELNUM ignored");
    EXPECT_EQ(MessagesShown()[1].Number, 608u);
    EXPECT_EQ(MessagesShown()[1].Inserted, "TELNUM2");
    EXPECT_EQ(MessagesShown()[2].Number, 608u);
    EXPECT_EQ(MessagesShown()[2].Inserted, "ZZZEND");
    EXPECT_EQ(boxes[3].Text, "TAVIR ZZZ entry name not recognised");
    // The width of ZZZPRI survives clearing the indexes.
    ClearSystemEntryIndexes(nullptr, record);
    EXPECT_EQ(record->Sys.ZZZPRI, -1);
    EXPECT_EQ(record->Sys.ZZZPRIWidth, 2);
}

// Over a window the scan shows its progress box and closes it again.
TEST_F(RecordTest, ProgressBoxOverTheWindow) {
    // Build is not used because it passes no window, and the progress box needs one.
    MasterLoad(Crlf(Question("A", "T I\nL 10L4\n") + Question("B", "T S\nL 20L0\nR X\n") + "Z \n"));
    HWND window = TestWindowCreate();
    record = AllocateDataWindowRecord(window);
    EXPECT_EQ(record->hwndData, window);
    EXPECT_EQ(SetUpDataWindowRecord(window, record, SetUpDataEntry), 0);
    // No box of this thread stays behind (other programs may show theirs).
    int boxes = 0;
    // Visits the top-level windows of this thread. The callback captures nothing, as a Windows
    // callback must be a plain function, so the counter travels through the LPARAM; returning TRUE
    // keeps the walk going.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND box, LPARAM count) {
            char title[64];
            GetWindowTextA(box, title, sizeof title);
            *reinterpret_cast<int*>(count) += std::strcmp(title, "TAVIR - please wait") == 0;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    EXPECT_EQ(boxes, 0);
    DestroyWindow(window);
}

TEST_F(RecordTest, FindEntryRecordIgnoresCase) {
    ASSERT_EQ(Build(Question("Alpha", "T I\nL 10L2\n") + Question("Beta", "T I\nL 12L2\n")), 0);
    // The result counts from one, which leaves 0 free for "not found" and for an empty name.
    EXPECT_EQ(FindEntryRecord(nullptr, record, "BETA"), 2);
    EXPECT_EQ(FindEntryRecord(nullptr, record, "alpha"), 1);
    EXPECT_EQ(FindEntryRecord(nullptr, record, ""), 0);
    EXPECT_EQ(FindEntryRecord(nullptr, record, "Gamma"), 0);
}

TEST_F(RecordTest, TelephoneNumbersAndKeys) {
    ASSERT_EQ(Build(Question("TELNUM", "T C\nL 10L30\n") + Question("TELNUM2", "T C\nL 40L30\n")),
              0);
    struct KeyCase {
        const char* text;
        int64_t key;
    };
    // The key is the digits with a 1 in front, so leading zeros still count and a text without
    // digits gives 1. Keeping at most 18 digits makes 19 with the 1, which fits in 64 bits.
    const KeyCase cases[] = {
        {"(555) 010-7788", 15550107788LL},
        {"12345678901234567890", 1345678901234567890LL}, // "1" and the last 18 digits
        {"", 1},
        {"no digits", 1},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(TelephoneNumberKey(nullptr, record, c.text), c.key) << c.text;
    // Writes the value where the set-up placed it, as the sample would; the 15 characters and the
    // null fit the entry's 31 bytes.
    char* value = reinterpret_cast<char*>(record->lpValues + Entry("TELNUM2")->ValueOffset);
    std::strcpy(value, " 0161 496 0000 ");
    // Has to follow the write above, as it copies the values as they are now. TELNUM2 goes to
    // index 1; TELNUM is still empty.
    CopyTelephoneNumbers(nullptr, record);
    EXPECT_STREQ(record->DialNumbers[1], " 0161 496 0000 "); // as the sample wrote it
    EXPECT_STREQ(record->DialNumbers[0], "");
    // Telephone numbers are counted from one here, unlike DialNumbers. The leading 0 survives
    // behind the added 1. A number without an entry gives 0, which differs from the 1 of a text
    // without digits.
    EXPECT_EQ(TelephoneEntryKey(nullptr, record, 2), 101614960000LL);
    EXPECT_EQ(TelephoneEntryKey(nullptr, record, 3), 0);
}

// User entries read the user list and find the login user; without a
// ZZZUSA entry an unknown login is warned about.
TEST_F(RecordTest, UserEntriesReadTheUserList) {
    ScratchFolder folder;
    lstrcpynA(ProjectsFolderSetting, folder.Path().c_str(), sizeof ProjectsFolderSetting);
    FileWriteBytes(folder.File("User Numbers.csv"), "4,jo\r\n8,Kim\r\n");
    const std::string master = Question("ZZZUS0", "T I\nL 10L4\n");
    // Set before Build, which looks the login up in the list; "KIM" finds "Kim" because case is
    // ignored.
    std::strcpy(TheGlobal->UserName, "KIM");
    ASSERT_EQ(Build(master), 0);
    EXPECT_EQ(record->UserCount, 2);
    EXPECT_EQ(TheGlobal->LoginUserNumber, 8);
    EXPECT_TRUE(BoxesShown().empty());
    // The pointer need not be cleared, as the next Build replaces it.
    FreeDataWindowRecord(nullptr, record);
    std::strcpy(TheGlobal->UserName, "pat");
    // An unknown login is no refusal: the set-up returns 0, the user number becomes 0 and one box
    // warns.
    ASSERT_EQ(Build(master), 0);
    EXPECT_EQ(TheGlobal->LoginUserNumber, 0);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text,
              "You can only make appointments for login names in User Numbers.CSV");
    // The setting lives outside the project, so it is emptied here to keep later tests from
    // reading this user list.
    ProjectsFolderSetting[0] = '\0';
}

} // namespace
