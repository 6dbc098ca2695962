// The control section: each line's rules, refused values with their
// messages, and a section that is written back the way it was read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "project/ProjectFixture.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "project/ControlSection.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "support/TestSupport.h"

namespace {
// These tests feed short control section texts to the reader and check its return value, the
// fields it set, the messages shown and the text written back. MemoryText puts a string into a
// memory block, ReadControl passes that block to ReadInControl, and WriteControl collects what
// WriteOutControl produces. Reader and writer meet only in the shared TheGlobal and TheState, so
// what one read leaves there is what a later write or read starts from. ProjectStart therefore
// runs before each test, and again before each case of the table.
HGLOBAL MemoryText(const std::string& text) {
    HGLOBAL block = BlockAllocate(text.size() + 1);
    BlockLock<char> data(block);
    // Only the characters are copied; the extra last byte stays as BlockAllocate delivered it.
    std::memcpy(data.Get(), text.data(), text.size());
    return block;
}

// Line ends become CR LF before the read, so the position handed back counts two characters for
// each of them. The block is freed here, and callers look for the values read in the shared
// records.
int ReadControl(const std::string& text, int* position = nullptr) {
    HGLOBAL block = MemoryText(Crlf(text));
    int at = 0;
    const int result = ReadInControl(nullptr, LineMemory, block, &at);
    BlockFree(&block, "test");
    if (position)
        *position = at;
    return result;
}

// The writer starts with a null handle and position 0 and supplies the block itself. The final
// position serves as the length of the text, so no terminator is needed.
std::string WriteControl() {
    HGLOBAL block = nullptr;
    int position = 0;
    EXPECT_EQ(WriteOutControl(nullptr, LineMemory, &block, &position), 0);
    std::string text;
    {
        // The inner scope ends the lock before BlockFree gets the block.
        BlockLock<char> data(block);
        text.assign(data.Get(), static_cast<size_t>(position));
    }
    BlockFree(&block, "test");
    return text;
}

void CardProject() {
    // One character is replaced and no terminator is written. With M at index 11, columns past 80
    // are refused: 78L5 would cover 78 to 82. Without it the same line is accepted and the record
    // length grows to 82.
    std::memcpy(TheGlobal->ProjectSwitches + 11, "M", 1);
}

class ControlSectionTest : public testing::Test {
  protected:
    void SetUp() override { ProjectStart(); }
};

TEST_F(ControlSectionTest, LinesAreAppliedOrRefusedWithTheirMessage) {
    // The checks capture this pointer once, so they rely on ProjectStart refilling the same record
    // instead of putting another in its place.
    GlobalRecord* g = TheGlobal;
    struct Case {
        const char* Line;
        // Runs after the defaults are set and before the line is read. For example, a card width
        // of 1 makes card number 12 too long, while the default width of 2 accepts it.
        std::function<void()> Before;
        // Compared as a whole and in order; an empty list means that the line must show no
        // message.
        std::vector<unsigned> Messages;
        // May be null, when only the result and messages count. A message does not always mean the
        // old value stays: 31999L5 and version 26.0 are reported yet stored.
        std::function<bool()> Holds;
    } cases[] = {
        {"C L 350000", nullptr, {}, [g] { return g->RecordLength == 350000; }},
        {"C L 350001", nullptr, {MsgFaultyNumber}, [g] { return g->RecordLength == 80; }},
        {"C S 1L5", nullptr, {}, [g] { return g->SerialStart == 1 && g->SerialWidth == 5; }},
        {"C S 78L5", CardProject, {MsgFaultySerialLocation}, [g] { return g->SerialStart == 1; }},
        {"C S 78L5", nullptr, {}, [g] { return g->SerialStart == 78 && g->RecordLength == 82; }},
        {"C S 1L20", nullptr, {MsgFaultySerialWidth}, [g] { return g->SerialWidth == 5; }},
        {"C S 31999L5",
         nullptr,
         {MsgFaultySerialLocation},
         [g] { return g->SerialStart == 31999; }},
        {"C C 6L0", nullptr, {MsgFaultyCardWidth}, [g] { return g->CardWidth == 2; }},
        {"C C 79L3", CardProject, {MsgFaultyCardLocation}, [g] { return g->CardStart == 6; }},
        {"C R 12",
         [g] { g->CardWidth = 1; },
         {MsgFaultyCardNumber},
         [g] { return g->CardTypes[11] == 0; }},
        {"C R 12", nullptr, {}, [g] { return g->CardTypes[11] == 1; }},
        {"C R 12 O", nullptr, {}, [g] { return g->CardTypes[11] == 2; }},
        {"C R 3\nC R 3 O", nullptr, {MsgDuplicateSetting}, [g] { return g->CardTypes[2] == 2; }},
        {"C O 1234567890",
         nullptr,
         {},
         [g] { return std::strcmp(g->CodeOrder, "1234567890") == 0; }},
        {"C O 12345678",
         [g] { std::strcpy(g->CodeOrder, "0123456789"); },
         {MsgFaultyCodeOrder},
         [g] { return std::strcmp(g->CodeOrder, "0123456789") == 0; }},
        {"C O 12345678VV",
         nullptr,
         {MsgFaultyCodeOrder},
         [g] { return std::strcmp(g->CodeOrder, "12345678VV") == 0; }},
        {"C O 1 2 3 4 5 6 7 8 9 0",
         nullptr,
         {},
         [g] { return std::strcmp(g->CodeOrder, "1234567890") == 0; }},
        {"S P G 3", nullptr, {}, [g] { return g->Page.GridColumn == 3; }},
        {"S P G 2", nullptr, {MsgFaultyGridColumn}, [g] { return g->Page.GridColumn == 5; }},
        {"S P W1000", nullptr, {}, [g] { return g->Page.Width == 1000; }},
        {"S P L 19", nullptr, {MsgFaultyPageLength}, [g] { return g->Page.Length == 62; }},
        {"S P C 4", nullptr, {MsgFaultyPageColumns}, [g] { return g->Page.Columns == 1; }},
        {"S P N 9", nullptr, {}, [g] { return g->Page.EmptyLines == 0; }},
        {"C U D     A    S",
         nullptr,
         {},
         [g] { return std::string(g->ProjectSwitches, 20) == "D     A    S        "; }},
        {"C U D     B",
         nullptr,
         {},
         [g] { return std::string(g->ProjectSwitches, 12) == "D     B    M"; }},
        {"C V 2025.1", nullptr, {}, [g] { return std::strcmp(g->ProjectVersion, "25.1") == 0; }},
        {"C V 26.0",
         nullptr,
         {MsgNewerVersion},
         [g] { return std::strcmp(g->ProjectVersion, "26.0") == 0; }},
        {"C E 1001", nullptr, {MsgFaultyNumber}, [g] { return g->CEValue == 0; }},
        {"C T M 241",
         nullptr,
         {MsgFaultyNumber},
         [] { return TheState->Control.SharedHours == 0; }},
        {"C T M 0", nullptr, {}, [] { return TheState->Control.SharedHours == 1; }},
        {"C T P 9", nullptr, {MsgFaultyPdsWait}, [] { return TheState->Control.PdsWait == 90; }},
        {"C T B anything", nullptr, {}, [] { return TheState->Control.RecordBackup == 1; }},
        {"C D", nullptr, {MsgLineNotRecognised}, [g] { return g->DataFileName[0] == '\0'; }},
        {"C D D:\\Data\\x.asc",
         nullptr,
         {},
         [g] { return std::strcmp(g->DataFileName, "D:\\Data\\x.asc") == 0; }},
        {"C Q no brackets", nullptr, {MsgLineNotRecognised}, nullptr},
        {"C P 78", nullptr, {}, nullptr},
        {"C PS", nullptr, {}, nullptr}, // as a description export writes it
        {"CX odd", nullptr, {MsgLineNotRecognised}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        ProjectStart();
        // Reset separately from the record, and before the case's own preparation, so that a
        // setting from one case cannot satisfy the check of the next.
        TheState->Control = ControlSettings{};
        if (c.Before)
            c.Before();
        // The end line matters: a text that just stops also returns 1, but adds
        // MsgEntryIncomplete.
        EXPECT_EQ(ReadControl(std::string(c.Line) + "\nZ \n"), 1);
        EXPECT_EQ(MessageNumbersShown(), c.Messages);
        if (c.Holds) {
            EXPECT_TRUE(c.Holds());
        }
    }
}

// Eleven unknown lines give ten messages, and the read still reaches the end line and returns 1.
TEST_F(ControlSectionTest, OnlyTenUnknownLinesAreShown) {
    std::string text;
    for (int i = 0; i < 11; ++i)
        text += "C Z line " + std::to_string(i) + "\n";
    EXPECT_EQ(ReadControl(text + "Z \n"), 1);
    EXPECT_EQ(MessageNumbersShown().size(), 10u);
}

TEST_F(ControlSectionTest, TheSectionEndsAtAnEntryOrTheEnd) {
    int position = 0;
    EXPECT_EQ(ReadControl("C O 1234567890\nK B B\nK N [T] x\nK E E\n", &position), 0);
    // The first line has 14 characters plus CR LF, so 16 is the start of "K B B": the entry's
    // opening line is left unread for whoever loads entries.
    EXPECT_EQ(position, 16);
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_EQ(ReadControl("C O 1234567890\n"), 1);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{MsgEntryIncomplete});
    EXPECT_EQ(MessagesShown()[0].Inserted, "Top (control) section");
}

TEST_F(ControlSectionTest, MarkersAndStoredValuesDoNotGrowOnEverySave) {
    TestEditionCode = 21;
    ProjectStart();
    // Set on both sides of ProjectStart, so that the code holds during the start and also for the
    // reads and writes after it.
    TestEditionCode = 21;
    const std::string section =
        "C Q [DEMO] Report project\nC N Unicode project\nC T M 5\nC U D     A\n";
    EXPECT_EQ(ReadControl(section + "Z \n"), 1);
    std::string first = WriteControl();
    EXPECT_NE(first.find("C N Unicode project (UNI)\r\n"), std::string::npos);
    EXPECT_NE(first.find("C T M 5\r\n"), std::string::npos);
    // Each round reads the written text over the values already held. A marker added again, or
    // hours converted twice, would make the result differ from the first text.
    for (int round = 0; round < 2; ++round) {
        ReadControl(first + "Z \r\n");
        EXPECT_EQ(WriteControl(), first);
    }
    // The EXPECT checks above let the test run on after a failure, so this line is still reached;
    // a failing ASSERT would skip it.
    TestEditionCode = 31;
}

TEST_F(ControlSectionTest, ValuesOfAnEarlierProjectAreNotInherited) {
    ReadControl("C N Note of the first project\nC E 9\nC D first.asc\nC X S Study\nZ \n");
    // The next load of the same run: defaults again, the state block kept.
    ProjectDefaultsSet(TheGlobal);
    // This section has no note, C E or C D line, so finding one in the written text would mean it
    // came from the first project.
    ReadControl("C Q [DEMO] Second\nZ \n");
    const std::string written = WriteControl();
    EXPECT_EQ(written.find("C N "), std::string::npos);
    EXPECT_EQ(written.find("C E "), std::string::npos);
    EXPECT_EQ(written.find("C D "), std::string::npos);
    // The telephone and dialler settings stay for the run.
    EXPECT_NE(written.find("C X S Study\r\n"), std::string::npos);
}
} // namespace
