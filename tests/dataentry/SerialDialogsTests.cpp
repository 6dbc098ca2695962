// The serial number dialogs and the list of records by a condition, over a
// small data file of real records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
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
#include "dataentry/TelephoneServices.h"
#include "project/MemoryBlock.h"
#include "project/ProjectFixture.h"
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

// Regression: a pass of "Produce list" that a faulty condition (427) or an
// unreadable record (442) stopped left the record it stopped at current,
// on the list or not; it ends as a whole pass does, on the first listed
// record, or with message 415 when none is listed.
TEST_F(SerialDialogsTest, AStoppedPassEndsOnTheFirstListedRecord) {
    HWND box = CreateDialogParamA(GetModuleHandleA(nullptr), "DATAFILTERBOX", nullptr,
                                  DialogFilterList, reinterpret_cast<LPARAM>(record));
    ASSERT_NE(box, nullptr);
    const auto produce = [&](const char* condition, int how) {
        SetDlgItemTextA(box, IDD_FILTERCONDITION, condition);
        for (int id : {IDD_FILTERREPLACE, IDD_FILTERADD, IDD_FILTERTAKEOFF})
            CheckDlgButton(box, id, id == how ? BST_CHECKED : BST_UNCHECKED);
        SendMessageA(box, WM_COMMAND, IDD_FILTERPRODUCE, 0);
    };
    // Serials 2 and 4 listed; serial 1, where every pass starts, is not.
    produce("Q1/1", IDD_FILTERTAKEOFF);
    ASSERT_EQ(Listed(), (std::vector<int64_t>{2, 4}));
    struct Case {
        const char* Name;
        const char* Condition;
        int How;
        bool Unreadable; // serial 1's range holds serial 2's bytes
        std::vector<unsigned> Messages;
        int64_t Current;
        std::vector<int64_t> ListedAfter;
    } cases[] = {
        {"faulty condition", "Q1/3", IDD_FILTERREPLACE, false, {427}, 2, {2, 4}},
        {"unreadable record", "AGE/22", IDD_FILTERADD, true, {442}, 2, {2, 4}},
        {"faulty condition with nothing listed", "Q1/3", IDD_FILTERREPLACE, false, {427, 415}, 0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.ListedAfter.empty())
            produce("AGE/22..24", IDD_FILTERTAKEOFF); // empties the list
        SerialElement kept{};
        {
            BlockLock<SerialElement> elements(record->hglbSerialMain);
            kept = elements[0];
            if (c.Unreadable) {
                elements[0].Start = elements[1].Start;
                elements[0].End = elements[1].End;
            }
        }
        BoxesReset();
        produce(c.Condition, c.How);
        // Leaving the condition field may report a faulty condition (375)
        // before the pass; the pass's own messages follow.
        std::vector<unsigned> shown = MessageNumbersShown();
        shown.erase(std::remove(shown.begin(), shown.end(), 375u), shown.end());
        EXPECT_EQ(shown, c.Messages);
        EXPECT_EQ(record->CurrentRecord.Serial, c.Current);
        if (c.Current > 0) {
            EXPECT_EQ(record->CurrentElement, static_cast<int>(c.Current - 1));
        }
        EXPECT_EQ(GetDlgItemInt(box, IDD_FILTERCOUNT, nullptr, FALSE),
                  static_cast<UINT>(c.ListedAfter.size()));
        BlockLock<SerialElement>(record->hglbSerialMain)[0] = kept;
        EXPECT_EQ(Listed(), c.ListedAfter);
    }
    DestroyWindow(box);
}

// A faulty condition is reported once when the condition field is left,
// not again at every later loss of focus (a button clicked, the box
// closed) while the text stays the same; a new faulty text is reported
// once in its turn.
TEST_F(SerialDialogsTest, AFaultyConditionIsReportedOncePerText) {
    HWND box = CreateDialogParamA(GetModuleHandleA(nullptr), "DATAFILTERBOX", nullptr,
                                  DialogFilterList, reinterpret_cast<LPARAM>(record));
    ASSERT_NE(box, nullptr);
    HWND edit = GetDlgItem(box, IDD_FILTERCONDITION);
    const auto leave = [&] {
        SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDD_FILTERCONDITION, EN_KILLFOCUS),
                     reinterpret_cast<LPARAM>(edit));
    };
    BoxesReset();
    SetDlgItemTextA(box, IDD_FILTERCONDITION, "Q1/((");
    for (int i = 0; i < 3; ++i)
        leave();
    EXPECT_EQ(BoxesShown().size(), 1u);
    SetDlgItemTextA(box, IDD_FILTERCONDITION, "Q1/))");
    leave();
    leave();
    EXPECT_EQ(BoxesShown().size(), 2u);
    SetDlgItemTextA(box, IDD_FILTERCONDITION, "Q1/1");
    leave();
    EXPECT_EQ(BoxesShown().size(), 2u) << "a sound condition is not reported";
    DestroyWindow(box);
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

// Regression: Cancel with a known serial typed made that record current but
// left the index element of the record before it current, so that a new
// serial given to the record shown replaced the other record in the index.
TEST_F(SerialDialogsTest, CancelWithAKnownSerialMakesItsElementCurrent) {
    ASSERT_EQ(SerialSelectListed(record, 1), 0); // serial 1
    SetDataMode(record, ModeUpdate);
    record->NextSerial = 1;
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "DATANEXTBOX", nullptr,
                                     DialogNextSerial, reinterpret_cast<LPARAM>(record));
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextA(dialog, IDD_NEXTSERIAL, "4");
    SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    DestroyWindow(dialog);
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_EQ(record->Mode, ModeView);
    EXPECT_EQ(record->CurrentRecord.Serial, 4);
    EXPECT_EQ(record->CurrentElement, 3);
    EXPECT_EQ(record->ListPosition, 4);

    ClearRecordValues(nullptr, record);
    ASSERT_EQ(ReadRecord(nullptr, record, FileKindMain), 0);
    DecodeRecord(nullptr, record);
    int64_t suggestion = 0;
    ASSERT_EQ(ChangeSerialApply(nullptr, record, "9", &suggestion), 0);
    std::vector<int64_t> order;
    for (int i = 0; i < record->SerialCount; ++i) {
        SerialSelectMain(record, i);
        order.push_back(record->CurrentRecord.Serial);
    }
    EXPECT_EQ(order, (std::vector<int64_t>{1, 2, 3, 5, 9}));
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

int64_t DialledSerial = 0;
int LinkDialSeen(int64_t serial, const char*) {
    DialledSerial = serial;
    return 0;
}
int PdsDialSeen(HWND, DataWindowRecord*, int64_t serial, const char*) {
    DialledSerial = serial;
    return 0;
}

// Regression: "Dial" sent the dialler the serial of the record before,
// which is still the current one while the box is up, instead of the
// serial that the box shows for the new record.
TEST_F(NewSerialBoxTest, DialSendsTheSerialShownInTheBox) {
    Build(Question("TELNUM1", "T C\nL 10L12\n"));
    TelephoneServices& phone = Telephone();
    const TelephoneServices kept = phone;
    phone.LinkDial = LinkDialSeen;
    phone.PdsDial = PdsDialSeen;
    const int keptMode = TheState->Control.DiallerMode;
    record->DialerOn = 1;
    for (int mode : {2, 1}) { // the dialler link, the dialling server
        SCOPED_TRACE(mode);
        TheState->Control.DiallerMode = mode;
        record->CurrentRecord.Serial = 41;
        record->NextSerial = 77;
        DialledSerial = 0;
        HWND box = CreateDialogParamA(GetModuleHandleA(nullptr), "DATANEWSERIAL", nullptr,
                                      DialogNewSerial, reinterpret_cast<LPARAM>(record));
        ASSERT_NE(box, nullptr);
        SetDlgItemTextA(box, IDD_NEWPHONE, "0123456789");
        SendMessageA(box, WM_COMMAND, IDD_NEWDIAL, 0);
        EXPECT_EQ(DialledSerial, 77);
        DestroyWindow(box);
    }
    TheState->Control.DiallerMode = keptMode;
    record->DialerOn = 0;
    phone = kept;
}
} // namespace
