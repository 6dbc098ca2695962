// The serial number dialogs and the list of records by a condition, over a
// small data file of real records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/DataFileFixture.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialDialogs.h"
#include "dataentry/SerialIndex.h"
#include "resources/Zrpa.h"

namespace {
using SerialDialogsTest = DataFileTest;

TEST_F(SerialDialogsTest, ChangingASerialChecksItAndRewritesTheRecord) {
    ASSERT_EQ(SerialSelectMain(record, 1), 0); // serial 2
    record->CurrentElement = 1;
    SetDataMode(record, ModeUpdate);
    int64_t suggestion = 0;
    struct Case {
        const char* Typed;
        int Result;
        int64_t Suggestion;
        const char* Box; // start of the box text, empty for none
    } refusals[] = {
        {"2", -1, 0, ""},
        {"4", ChangeRefused, 6, "Serial number 4"},
        {"0", ChangeRefused, 0, "Serial number 0"},
        {"1234567", ChangeRefused, 0, "Serial number 1234567"},
    };
    const std::string before = FileBytes(record->DataPath);
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.Typed);
        BoxesReset();
        EXPECT_EQ(ChangeSerialApply(nullptr, record, c.Typed, &suggestion), c.Result);
        EXPECT_EQ(suggestion, c.Suggestion);
        if (c.Box[0] == '\0') {
            EXPECT_TRUE(BoxesShown().empty());
        } else {
            ASSERT_EQ(BoxesShown().size(), 1u);
            EXPECT_EQ(BoxesShown()[0].Text.rfind(c.Box, 0), 0u) << BoxesShown()[0].Text;
        }
        EXPECT_EQ(record->CurrentRecord.Serial, 2);
    }
    EXPECT_EQ(FileBytes(record->DataPath), before);

    // A free serial above the rest: the record is rewritten under it with
    // every answer it had (none of them walked to since the reading), and
    // the index stays in serial order.
    ClearRecordValues(nullptr, record);
    ASSERT_EQ(ReadRecord(nullptr, record, FileKindMain), 0);
    DecodeRecord(nullptr, record);
    const size_t start = static_cast<size_t>(record->CurrentRecord.Start);
    std::string line = before.substr(start, before.find("\r\n", start) - start);
    ASSERT_EQ(line.substr(0, 5), "00002");
    EXPECT_EQ(ChangeSerialApply(nullptr, record, "9", &suggestion), 0);
    EXPECT_EQ(record->HighestSerial, 9);
    EXPECT_EQ(record->Mode, ModeUpdate);
    std::vector<int64_t> order;
    for (int i = 0; i < record->SerialCount; ++i) {
        SerialSelectMain(record, i);
        order.push_back(record->CurrentRecord.Serial);
    }
    EXPECT_EQ(order, (std::vector<int64_t>{1, 3, 4, 5, 9}));
    const std::string after = FileBytes(record->DataPath);
    EXPECT_EQ(after.find("00002"), std::string::npos);
    line.replace(0, 5, "00009");
    EXPECT_NE(after.find(line + "\r\n"), std::string::npos) << after;

    // In input mode only the record in memory changes.
    SetDataMode(record, ModeInput);
    EXPECT_EQ(ChangeSerialApply(nullptr, record, "12", &suggestion), 1);
    EXPECT_EQ(record->CurrentRecord.Serial, 12);
    EXPECT_EQ(FileBytes(record->DataPath), after);
}

// Another station moved the record after it was read (its old range is
// blanked and the record appended): the change of serial takes the lock
// with the same check as every other change, shows message 442 and writes
// nothing, so the questionnaire is not left in the file twice.
TEST_F(SerialDialogsTest, ChangingTheSerialOfAMovedRecordIsRefused) {
    ASSERT_EQ(SerialSelectMain(record, 1), 0); // serial 2
    record->CurrentElement = 1;
    SetDataMode(record, ModeUpdate);
    ClearRecordValues(nullptr, record);
    ASSERT_EQ(ReadRecord(nullptr, record, FileKindMain), 0);
    DecodeRecord(nullptr, record);
    record->RecordOpen = 1;

    std::string bytes = FileBytes(record->DataPath);
    const size_t start = static_cast<size_t>(record->CurrentRecord.Start);
    const size_t length = static_cast<size_t>(record->CurrentRecord.End) - start + 1;
    const std::string moved = bytes.substr(start, length);
    bytes.replace(start, length, std::string(length - 2, ' ') + "\r\n");
    bytes += moved;
    FileWriteBytes(record->DataPath, bytes);

    BoxesReset();
    int64_t suggestion = 0;
    EXPECT_EQ(ChangeSerialApply(nullptr, record, "9", &suggestion), -1);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{442});
    EXPECT_EQ(FileBytes(record->DataPath), bytes);
    EXPECT_EQ(record->CurrentRecord.Serial, 2);
    EXPECT_EQ(record->CurrentRecord.Locked, 0);
    EXPECT_EQ(record->Mode, ModeUpdate);
    EXPECT_EQ(record->RecordOpen, 1) << "the record stays on show as it was";
}

TEST_F(SerialDialogsTest, ListsByConditionReplaceAddAndTakeOff) {
    EXPECT_EQ(FilterListProduce(nullptr, record, "Q1/1", FilterReplace), 0);
    EXPECT_EQ(Listed(), (std::vector<int64_t>{1, 3, 5}));
    EXPECT_EQ(record->ListCount, 3);
    EXPECT_EQ(FilterListProduce(nullptr, record, "AGE/24", FilterAdd), 0);
    EXPECT_EQ(Listed(), (std::vector<int64_t>{1, 3, 4, 5}));
    EXPECT_EQ(FilterListProduce(nullptr, record, "Q1/1", FilterTakeOff), 0);
    EXPECT_EQ(Listed(), (std::vector<int64_t>{4}));
    EXPECT_TRUE(BoxesShown().empty());

    // Taking off what every listed record meets empties the list.
    EXPECT_EQ(FilterListProduce(nullptr, record, "AGE/24", FilterTakeOff), 1);
    EXPECT_EQ(record->ListCount, 0);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Could not find any records"), std::string::npos);

    BoxesReset();
    EXPECT_EQ(FilterListProduce(nullptr, record, "AGE/99", FilterReplace), 1);
    EXPECT_EQ(record->ListCount, 0);
    EXPECT_EQ(FilterListProduce(nullptr, record, "", FilterReplace), -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_NE(BoxesShown()[1].Text.find("You must set a filter definition first"),
              std::string::npos);

    FilterListAll(record);
    EXPECT_EQ(record->ListCount, 5);
    EXPECT_EQ(record->CurrentRecord.Serial, 1);
}

// The next-serial dialog, driven as the operator would.
TEST_F(SerialDialogsTest, NextSerialBoxWantsAModeAndAKnownSerial) {
    SetDataMode(record, ModeNone);
    record->NextSerial = 3;
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "DATANEXTBOX", nullptr,
                                     DialogNextSerial, reinterpret_cast<LPARAM>(record));
    ASSERT_NE(dialog, nullptr);
    char text[64];
    GetDlgItemTextA(dialog, IDD_NEXTSERIAL, text, sizeof text);
    EXPECT_STREQ(text, "3");
    // No mode chosen: a beep and the look-at button is checked.
    CheckDlgButton(dialog, IDD_NEXTLOOK, BST_UNCHECKED);
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDD_NEXTLOOK), BST_CHECKED);
    // An unknown serial keeps the dialog.
    SetDlgItemTextA(dialog, IDD_NEXTSERIAL, "8");
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(record->NextSerial, 3);
    CheckDlgButton(dialog, IDD_NEXTLOOK, BST_UNCHECKED);
    CheckDlgButton(dialog, IDD_NEXTUPDATE, BST_CHECKED);
    SetDlgItemTextA(dialog, IDD_NEXTSERIAL, "4");
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(record->NextSerial, 4);
    EXPECT_EQ(record->Mode, ModeUpdate);
    EXPECT_EQ(record->CurrentRecord.Serial, 4);
    DestroyWindow(dialog);
}
} // namespace

namespace {
class NewSerialBoxTest : public EngineTest {};

// The telephone number typed for a new record is cut to the width of its
// TELNUM entry, and kept whole for dialling.
TEST_F(NewSerialBoxTest, TheNumberIsCutToItsEntrysWidth) {
    Build(Question("TELNUM1", "T C\nL 10L6\n"));
    record->NextSerial = 77;
    HWND box = CreateDialogParamA(GetModuleHandleA(nullptr), "DATANEWSERIAL", nullptr,
                                  DialogNewSerial, reinterpret_cast<LPARAM>(record));
    ASSERT_NE(box, nullptr);
    char text[64];
    GetDlgItemTextA(box, IDD_NEWSERIAL, text, sizeof text);
    EXPECT_STREQ(text, "77");
    SetDlgItemTextA(box, IDD_NEWPHONE, "0123456789");
    SendMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_STREQ(ValueText(record, E("TELNUM1")), "012345");
    EXPECT_EQ(E("TELNUM1").State, StateAnswered);
    EXPECT_STREQ(record->TelnumCopy, "0123456789");
    EXPECT_STREQ(record->DialNumbers[0], "0123456789");
    DestroyWindow(box);
}
} // namespace
