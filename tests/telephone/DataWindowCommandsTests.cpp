// The data window's commands on the demonstration job, end to end: keys and
// commands posted to a hidden data window, the record saved through the
// interview flow, and the data file's bytes read back.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileDialogs.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/UserProgram.h"
#include "dataentry/DataWindowCommands.h"
#include "dataentry/DemoJobFixture.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryKeys.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/TelephoneServices.h"
#include "project/ProjectFixture.h"
#include "resources/Zrpa.h"
#include "support/BoxDriver.h"
#include "support/TestSupport.h"
#include "telephone/SaveCheck.h"
#include "telephone/TelephoneOperations.h"

namespace {
int EndBoxAccepted(HWND, DataWindowRecord*) {
    return 0;
}
int Beeps = 0;
void CountBeep() {
    ++Beeps;
}

class DataWindowCommands : public DataWindowStartUpTest {
  protected:
    void SetUp() override {
        InstallTelephoneServices();
        DataWindowStartUpTest::SetUp();
        SetEndBoxHook(EndBoxAccepted);
    }
    void TearDown() override {
        SetEndBoxHook(nullptr);
        SetFileDialogRunner(nullptr);
        TestEditionCode = 31;
        DataWindowStartUpTest::TearDown();
    }
    const char* Current() {
        DataWindowRecord* r = Record();
        if (r == nullptr || r->CurrentValueType == 0)
            return "{end}";
        return r->CurrentEntryName;
    }
    // Keys a whole record of the demonstration job from its first line.
    void KeyDemoRecord(const char* q1, const char* visits, const std::wstring& said = L"fine") {
        KeyToVerbatim(q1, visits);
        DataWindowRecord* r = Record();
        if (r->VerifyMode) {
            // Verification passes over the verbatim answer to the grid.
            ASSERT_EQ(std::string(Current()).rfind("G1", 0), 0u) << Current();
            return;
        }
        ASSERT_STREQ(Current(), "Q7");
        for (wchar_t c : said) {
            PostMessageW(r->hwndVerbatimEdit, WM_CHAR, c, 0);
            // Taken wide, or the character would pass through the code page.
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        Command(IDM_MOVEDOWN);
    }
    // Keys Q1 to Q6 of the demonstration job and moves on from Q6.
    void KeyToVerbatim(const char* q1, const char* visits) {
        DataWindowRecord* r = Record();
        ASSERT_STREQ(Current(), "Q1");
        Keys(q1); // a single code moves on by itself
        ASSERT_STREQ(Current(), "Q2");
        Keys("/13");
        Command(IDM_MOVEDOWN);
        ASSERT_STREQ(Current(), "Q3");
        Command(IDDE_NUMBERCLEAR);
        Keys(visits, r->hwndResponseEdit);
        Command(IDM_MOVEDOWN);
        ASSERT_STREQ(Current(), "Q4");
        Command(IDDE_NUMBERCLEAR);
        Keys("34.50", r->hwndResponseEdit);
        Command(IDM_MOVEDOWN);
        ASSERT_STREQ(Current(), "Q5");
        PickDate(2026, 1, 1);
        Command(IDM_MOVEDOWN);
        ASSERT_STREQ(Current(), "Q6");
        Command(IDDE_NUMBERCLEAR);
        Keys("anna", r->hwndResponseEdit);
        Command(IDM_MOVEDOWN);
    }
    std::string DataLines() { return FileBytes(folder.File("Demo.asc")); }
    // Sets the date picker as the operator's choice of a date would.
    void PickDate(WORD year, WORD month, WORD day) {
        SYSTEMTIME date{};
        date.wYear = year;
        date.wMonth = month;
        date.wDay = day;
        ASSERT_NE(Record()->hwndDateTime, nullptr);
        SendMessageA(Record()->hwndDateTime, DTM_SETSYSTEMTIME, GDT_VALID,
                     reinterpret_cast<LPARAM>(&date));
    }

    static std::string Columns(const std::string& line, int first, int count) {
        return line.size() >= static_cast<size_t>(first - 1 + count)
                   ? line.substr(static_cast<size_t>(first - 1), static_cast<size_t>(count))
                   : "";
    }
};

// The demonstration record as input mode writes it (record length 100).
std::string DemoLine(const char* q1) {
    std::string line(100, ' ');
    const auto put = [&](int column, const std::string& text) {
        line.replace(static_cast<size_t>(column - 1), text.size(), text);
    };
    put(1, "00001");
    put(10, q1);
    put(11, "13");
    put(20, "12");
    put(22, "0034.50");
    put(30, "20260101");
    put(40, "anna");
    put(70, "111");
    return line;
}

// The saved line, without its trailing blanks.
void ExpectDemoLine(const std::string& line, const char* q1) {
    std::string expected = DemoLine(q1);
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(line, expected);
}

// A new questionnaire keyed through the window's keys and commands: the
// walk's end saves it, the data file holds its line after the job's
// records (the serial is the fixture's, one above the highest scanned), and
// the window is on the next serial, ready for keying.
TEST_F(DataWindowCommands, InputKeysAndSavesARecordEndToEnd) {
    const std::string before = DataLines();
    ASSERT_TRUE(Open()) << AllBoxes();
    KeyDemoRecord("2", "12");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(std::string(Current()).rfind("G1", 0), 0u) << Current();
        Keys("1");
    }
    const std::string data = DataLines();
    ASSERT_EQ(data.size() > 2 ? data.substr(data.size() - 2) : "", "\r\n");
    ASSERT_EQ(data.substr(0, before.size()), before) << "the job's records stay as they were";
    const std::string added = data.substr(before.size());
    ExpectDemoLine(added.substr(0, added.size() - 2), "2");
    EXPECT_EQ(added.find("\r\n"), added.size() - 2) << "one line";
    DataWindowRecord* r = Record();
    EXPECT_EQ(r->Mode, ModeInput);
    EXPECT_EQ(r->CurrentRecord.Serial, 2);
    EXPECT_STREQ(Current(), "Q1");
    EXPECT_EQ(r->RecordChanged, 0);
    EXPECT_TRUE(BoxesShown().empty()) << AllBoxes();
}

// The date picker starts empty: Enter on a required date that nobody
// picked beeps and stores nothing, and a picked date is stored.
TEST_F(DataWindowCommands, AnUntouchedDateIsNoAnswer) {
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    r->NoneForAll = 0; // Q5 needs an answer
    Keys("2");
    Keys("/13");
    Command(IDM_MOVEDOWN);
    Command(IDDE_NUMBERCLEAR);
    Keys("12", r->hwndResponseEdit);
    Command(IDM_MOVEDOWN);
    Command(IDDE_NUMBERCLEAR);
    Keys("34.50", r->hwndResponseEdit);
    Command(IDM_MOVEDOWN);
    ASSERT_STREQ(Current(), "Q5");
    SYSTEMTIME shown{};
    EXPECT_EQ(DateTime_GetSystemtime(r->hwndDateTime, &shown), GDT_NONE);
    Beeps = 0;
    SetErrorBeepHook(CountBeep);
    Command(IDM_MOVEDOWN);
    SetErrorBeepHook(nullptr);
    EXPECT_STREQ(Current(), "Q5");
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(Value32(r, r->pdsAll[r->CurrentEntry]), EmptyValue32);
    PickDate(2026, 3, 4);
    Command(IDM_MOVEDOWN);
    EXPECT_STREQ(Current(), "Q6");
    EXPECT_EQ(Value32(r, r->pdsAll[r->CurrentEntry - 1]), 20260304);
}

// A verbatim answer in letters outside the code page is shown again wide
// when the operator goes back to it, stored back unchanged when the entry
// is left, and written to the verbatim file in UTF-8.
TEST_F(DataWindowCommands, AVerbatimAnswerOutsideTheCodePageIsKept) {
    const std::wstring said = L"Zażółć gęślą jaźń, привет";
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    KeyDemoRecord("2", "12", said);
    ASSERT_EQ(std::string(Current()).rfind("G1", 0), 0u) << Current();
    Command(IDM_MOVEUP);
    ASSERT_STREQ(Current(), "Q7");
    wchar_t field[100] = L"";
    GetWindowTextW(r->hwndVerbatimEdit, field, 100);
    EXPECT_EQ(std::wstring(field), said);
    Command(IDM_MOVEDOWN);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(std::string(Current()).rfind("G1", 0), 0u) << Current();
        Keys("1");
    }
    char utf8[200];
    const int length = WideCharToMultiByte(CP_UTF8, 0, said.c_str(), -1, utf8, sizeof utf8,
                                           nullptr, nullptr);
    ASSERT_GT(length, 1);
    const std::string verbatims = FileBytes(folder.File("Demo Verbatim.csv"));
    EXPECT_NE(verbatims.find(std::string(utf8, static_cast<size_t>(length - 1))), std::string::npos)
        << verbatims;
}

// Regression: an empty verbatim answer was a dead end; Enter, Ctrl+Down
// and a click on a later line of the entries list each showed it again.
// A verbatim answer may be left empty, and the record is saved without it.
TEST_F(DataWindowCommands, AnEmptyVerbatimAnswerIsPassed) {
    const std::string before = DataLines();
    const struct {
        const char* Name;
        int Command;
    } ways[] = {{"Enter", IDM_MOVEDOWN},
                {"Ctrl+Down", IDM_MOVELAST},
                {"click on the next line", IDDE_NAMELIST}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Name);
        SetUp();
        ASSERT_TRUE(Open()) << AllBoxes();
        DataWindowRecord* r = Record();
        KeyToVerbatim("2", "12");
        ASSERT_STREQ(Current(), "Q7");
        if (way.Command == IDDE_NAMELIST) {
            SendMessageA(r->hwndNameList, LB_SETCURSEL, r->CurrentListItem + 1, 0);
            SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDDE_NAMELIST, LBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(r->hwndNameList));
            MessagesPump();
        } else {
            Command(way.Command);
        }
        ASSERT_EQ(std::string(Current()).rfind("G1", 0), 0u) << Current();
        for (int i = 0; i < 3; ++i)
            Keys("1");
        const std::string data = DataLines();
        ASSERT_GT(data.size(), before.size()) << AllBoxes();
        ExpectDemoLine(data.substr(before.size(), data.size() - before.size() - 2), "2");
        TearDown();
        FileWriteBytes(folder.File("Demo.asc"), before);
    }
}

class DataWindowStoredRecord : public DataWindowCommands {
  protected:
    void SetUp() override {
        DataWindowCommands::SetUp();
        SerialsEntered();
        FileWriteBytes(folder.File("Demo.asc"), DemoLine("2") + "\r\n");
        before = DataLines();
    }
    std::string before;
};

// Keyed again with one answer different: the verify box is asked once for
// that answer, and the answer it settles on is stored in place.
TEST_F(DataWindowStoredRecord, VerifyAsksOnTheDifferenceAndStoresTheSettledValue) {
    ASSERT_TRUE(Open()) << AllBoxes();
    Command(IDM_VERIFYSERIAL);
    DataWindowRecord* r = Record();
    ASSERT_EQ(r->Mode, ModeVerify);
    ASSERT_EQ(r->CurrentRecord.Serial, 1);
    ASSERT_STREQ(Current(), "Q1");
    static std::vector<std::string> asked;
    asked.clear();
    SetVerifyBoxRunner([](HWND, DataWindowRecord* record, int) {
        asked.push_back(record->CurrentEntryName);
        return std::string(record->CurrentEntryName) == "Q1" ? 1 : 0; // Q1: the new answer
    });
    KeyDemoRecord("4", "12");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(std::string(Current()).rfind("G1", 0), 0u) << Current();
        Keys("1");
    }
    SetVerifyBoxRunner(nullptr);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], "Q1");
    const std::string data = DataLines();
    ASSERT_EQ(data.size(), before.size()) << data;
    std::string expected = before;
    expected[9] = '4';
    // The date keyed today may differ from the stored one: the stored one stands.
    EXPECT_EQ(data, expected) << AllBoxes();
}

// Update changes the stored record in place.
TEST_F(DataWindowStoredRecord, UpdateChangesTheRecordInPlace) {
    ASSERT_TRUE(Open()) << AllBoxes();
    Command(IDM_UPDATESERIAL);
    DataWindowRecord* r = Record();
    ASSERT_EQ(r->Mode, ModeUpdate);
    ASSERT_EQ(r->CurrentRecord.Serial, 1);
    ASSERT_STREQ(Current(), "Q1");
    Keys("5");
    EXPECT_EQ(r->RecordChanged, 1);
    Command(IDM_SAVESERIAL);
    std::string expected = before;
    expected[9] = '5';
    EXPECT_EQ(DataLines(), expected) << AllBoxes();
}

// Update mode: going through the answers without keying anything neither
// marks nor locks the record, and leaving it asks nothing and writes
// nothing.
TEST_F(DataWindowStoredRecord, LookingAtAnswersIsNotChangingThem) {
    ASSERT_TRUE(Open()) << AllBoxes();
    Command(IDM_UPDATESERIAL);
    DataWindowRecord* r = Record();
    ASSERT_EQ(r->Mode, ModeUpdate);
    ASSERT_STREQ(Current(), "Q1");
    for (const char* name : {"Q2", "Q3", "Q4", "Q5", "Q6"}) {
        Command(IDM_MOVEDOWN);
        ASSERT_STREQ(Current(), name);
        EXPECT_EQ(r->RecordChanged, 0) << name;
        EXPECT_EQ(r->CurrentRecord.Locked, 0) << name;
    }
    BoxesReset();
    Command(IDM_SERIALFIND);
    const std::vector<unsigned> shown = MessageNumbersShown();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 408u), 0) << AllBoxes();
    EXPECT_EQ(DataLines(), before);
}

// Another station's part in the test below: the record at the start of the
// file is moved to its end and its old range blanked, as a rewrite that no
// longer fits its range leaves it.
void MoveFirstRecordToTheEnd(const std::string& path) {
    std::string bytes = FileBytes(path);
    const size_t end = bytes.find("\r\n") + 2;
    const std::string record = bytes.substr(0, end);
    bytes.replace(0, end, std::string(end - 2, ' ') + "\r\n");
    FileWriteBytes(path, bytes + record);
}

// The first change in update mode takes the record's lock on the range read
// earlier; when another station has moved the record meanwhile, the change
// is refused with message 442 and nothing is written over the old range.
TEST_F(DataWindowStoredRecord, AFirstChangeChecksTheRecordIsStillThere) {
    char moving[MAX_PATH];
    if (GetEnvironmentVariableA("TAVIR_MOVE_RECORD", moving, sizeof moving) > 0) {
        MoveFirstRecordToTheEnd(moving);
        ExitProcess(0);
    }
    ASSERT_TRUE(Open()) << AllBoxes();
    Command(IDM_UPDATESERIAL);
    DataWindowRecord* r = Record();
    ASSERT_EQ(r->Mode, ModeUpdate);
    ASSERT_STREQ(Current(), "Q1");

    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string command = std::string("\"") + self +
                          "\" --gtest_filter=DataWindowStoredRecord.AFirstChangeChecksTheRecordIsStillThere";
    SetEnvironmentVariableA("TAVIR_MOVE_RECORD", folder.File("Demo.asc").c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION station{};
    const BOOL started = CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &station);
    SetEnvironmentVariableA("TAVIR_MOVE_RECORD", nullptr);
    ASSERT_TRUE(started);
    ASSERT_EQ(WaitForSingleObject(station.hProcess, 120000), WAIT_OBJECT_0);
    CloseHandle(station.hProcess);
    CloseHandle(station.hThread);
    const std::string moved = DataLines();
    ASSERT_NE(moved, before);

    BoxesReset();
    Keys("5");
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{442}) << AllBoxes();
    EXPECT_EQ(r->RecordChanged, 0);
    EXPECT_EQ(r->CurrentRecord.Locked, 0);
    Command(IDM_SAVESERIAL);
    EXPECT_EQ(DataLines(), moved) << "the other station's record stands alone";
}

// View mode: keys and commands that would change the record change nothing
// on disk.
TEST_F(DataWindowStoredRecord, ViewLeavesTheFileAsItWas) {
    ASSERT_TRUE(Open()) << AllBoxes();
    Command(IDM_SERIALFIRST);
    DataWindowRecord* r = Record();
    ASSERT_EQ(r->Mode, ModeView);
    ASSERT_EQ(r->CurrentRecord.Serial, 1);
    Keys("5");
    for (int command : {IDM_EMPTY, IDM_DELALL, IDM_DELREST, IDM_SAVESERIAL, IDM_ABANDONSERIAL,
                        IDM_MOVEDOWN, IDM_MOVELAST, IDM_MOVEFIRST})
        Command(command);
    EXPECT_EQ(r->RecordChanged, 0);
    SendMessageA(window, WM_CLOSE, 0, 0);
    MessagesPump();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(DataLines(), before);
}

// While serials are issued, the commands that pick stored records do
// nothing; without a data file the ones that need it say so.
TEST_F(DataWindowCommands, GuardsByMethodAndDataFile) {
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    for (int command : {IDM_UPDATESERIAL, IDM_VERIFYSERIAL, IDM_SERIALFIND, IDM_SERIALFIRST,
                        IDM_SERIALLAST}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(DataCommandAllowed(r, command));
        Command(command);
        EXPECT_EQ(r->Mode, ModeInput);
        EXPECT_EQ(r->CurrentRecord.Serial, 1);
    }
    EXPECT_TRUE(BoxesShown().empty());
    r->DataFileOpen = 0;
    EXPECT_FALSE(DataCommandAllowed(r, IDME_ADDCAI));
    Command(IDM_SAVESERIAL);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{437});
    r->DataFileOpen = 1;
}
// Characters and clicks: "*" first leaves the entry empty and moves on,
// backspace with nothing typed changes nothing, a control character is not
// taken, and a click on the dial pane resets it even with no call.
TEST_F(DataWindowCommands, CharactersAndTheDialPane) {
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    ASSERT_STREQ(Current(), "Q1");
    Keys("*");
    EXPECT_STREQ(Current(), "Q2");
    EXPECT_EQ(r->pdsAll[r->CurrentEntry - 1].State, StateAnswered);
    Keys("\b"); // nothing typed: a beep, nothing else
    EXPECT_STREQ(Current(), "Q2");
    EXPECT_EQ(SendMessageA(window, WM_CHAR, 1, 0), 0);
    EXPECT_STREQ(Current(), "Q2");

    r->DialState = 2;
    RECT pane;
    GetWindowRect(r->hwndStatus[PaneDial], &pane);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&pane), 2);
    SendMessageA(window, WM_LBUTTONDOWN, 0, MAKELPARAM(pane.right + 5, pane.top - 5));
    EXPECT_EQ(r->DialState, 2) << "a click beside the pane";
    SendMessageA(window, WM_LBUTTONDOWN, 0,
                 MAKELPARAM((pane.left + pane.right) / 2, (pane.top + pane.bottom) / 2));
    EXPECT_EQ(r->DialState, 0);
}

// Three stored records (serials 1 to 3) and the list commands over them.
class DataWindowList : public DataWindowCommands {
  protected:
    void SetUp() override {
        DataWindowCommands::SetUp();
        SerialsEntered();
        std::string lines;
        for (const char* serial : {"00001", "00002", "00003"}) {
            std::string line = DemoLine("2");
            line.replace(0, 5, serial);
            lines += line + "\r\n";
        }
        FileWriteBytes(folder.File("Demo.asc"), lines);
        SetLockSleepHook([](DWORD) {});
    }
    void TearDown() override {
        TestEditionCode = 31;
        SetLockSleepHook(nullptr);
        DataWindowCommands::TearDown();
    }
    int64_t Serial() { return Record()->CurrentRecord.Serial; }
};

// F6 and F7 walk the list and stop at its ends with the record kept; a
// record taken off the list is passed over from then on.
TEST_F(DataWindowList, MovesAlongAndOffTheList) {
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    Command(IDM_SERIALFIRST);
    ASSERT_EQ(r->Mode, ModeView);
    ASSERT_EQ(Serial(), 1);
    const struct {
        int Command;
        int64_t Serial;
    } steps[] = {{IDM_DOWNLIST, 2}, {IDM_DOWNLIST, 3}, {IDM_DOWNLIST, 3}, {IDM_UPLIST, 2},
                 {IDM_UPLIST, 1}, {IDM_UPLIST, 1}, {IDM_SERIALLAST, 3}};
    for (const auto& step : steps) {
        Command(step.Command);
        EXPECT_EQ(Serial(), step.Serial) << step.Command;
        EXPECT_EQ(r->Mode, ModeView);
        EXPECT_EQ(r->RecordOpen, 1);
    }
    EXPECT_EQ(r->ListPosition, 3);

    TestEditionCode = 10; // the list commands belong to the project editions
    Command(IDM_UPLIST);
    ASSERT_EQ(Serial(), 2);
    BoxReplyPush("7"); // No (IDNO): take it off, and ask no more
    Command(IDM_OFFLIST);
    EXPECT_EQ(r->ListCount, 2);
    EXPECT_EQ(Serial(), 3) << "the next listed record";
    Command(IDM_UPLIST);
    EXPECT_EQ(Serial(), 1) << "serial 2 is off the list";
    Command(IDM_OFFLIST);
    EXPECT_EQ(r->ListCount, 1);
    EXPECT_EQ(Serial(), 3);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{418});
}

// Regression: "Whole file as serial list" made the first record of the file
// current while another stayed on screen, so that in update mode a change
// saved with F12 wrote the answers on screen over the first record.
TEST_F(DataWindowList, TheWholeFileAsListKeepsTheRecordOnScreen) {
    const std::string before = DataLines();
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    Command(IDM_UPDATESERIAL);
    Command(IDM_DOWNLIST);
    ASSERT_EQ(r->Mode, ModeUpdate);
    ASSERT_EQ(Serial(), 2);
    ASSERT_STREQ(Current(), "Q1");

    TestEditionCode = 10; // the list commands belong to the project editions
    Command(IDM_LISTWHOLE);
    EXPECT_EQ(Serial(), 2);
    EXPECT_EQ(r->ListCount, 3);
    EXPECT_EQ(r->ListPosition, 2);
    Keys("5");
    Command(IDM_SAVESERIAL);
    std::string expected = before;
    expected[102 + 9] = '5';
    EXPECT_EQ(DataLines(), expected) << AllBoxes();
}

// Deleting the list deletes every record it can lock and walks the list
// once: a record that another station holds stays, and the operator is
// told how many stayed.
TEST_F(DataWindowList, DeletingTheListPassesOverAHeldRecord) {
    const std::string before = DataLines();
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    Command(IDM_SERIALFIRST);
    ASSERT_EQ(Serial(), 1);
    HANDLE other = CreateFileA(folder.File("Demo.asc").c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    at.Offset = 102; // the second record
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 102, 0, &at));

    TestEditionCode = 10;
    BoxesReset();
    BoxReplyPush("6"); // 424, Yes: delete the listed records
    BoxReplyPush("2"); // 146, Cancel: the second record stays locked
    Command(IDM_DELETELIST);
    UnlockFileEx(other, 0, 102, 0, &at);
    CloseHandle(other);

    const std::vector<unsigned> shown = MessageNumbersShown();
    ASSERT_GE(shown.size(), 3u) << AllBoxes();
    EXPECT_EQ(shown[0], 424u);
    EXPECT_EQ(shown[1], 146u);
    EXPECT_EQ(shown[2], 477u);
    const std::string data = DataLines();
    ASSERT_EQ(data.size(), before.size());
    EXPECT_EQ(data.substr(102, 102), before.substr(102, 102)) << "the held record";
    EXPECT_EQ(data.find("00001"), std::string::npos);
    EXPECT_EQ(data.find("00003"), std::string::npos);
    EXPECT_EQ(r->SerialCount, 1);
    EXPECT_EQ(r->ListCount, 1);
}

// ---- Commands refused or cancelled leave the window as they found it --------

// A listing chosen while a questionnaire is keyed is refused (431) before the
// record is left: nothing is written anywhere, the answers stay and keying
// goes on.  Once the record went through the end box to the partial file
// first, and the window was left with no record to key.
TEST_F(DataWindowCommands, AListingMidRecordIsRefusedAndKeyingGoesOn) {
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    Keys("3");
    ASSERT_STREQ(Current(), "Q2");
    const int q1 = r->CurrentEntry - 1;
    const auto before = JobFiles();
    const std::string partial = folder.File("Demo Partial.asc");
    for (int command : {IDM_VIEWSERIALALL, IDM_VIEWSERIALLIST}) {
        SCOPED_TRACE(command);
        BoxesReset();
        Command(command);
        EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{431}) << AllBoxes();
        EXPECT_EQ(JobFiles(), before);
        EXPECT_EQ(GetFileAttributesA(partial.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(r->Mode, ModeInput);
        EXPECT_EQ(r->RecordOpen, 1);
        EXPECT_STREQ(Current(), "Q2");
        EXPECT_EQ(ValueCode(r, r->pdsAll[q1]), 3);
    }
    Keys("/13");
    Command(IDM_MOVEDOWN);
    EXPECT_STREQ(Current(), "Q3");
}

BOOL CancelFileDialog(OPENFILENAMEA*, bool, DWORD* extendedError) {
    *extendedError = 0;
    return FALSE;
}

// With no data file open (its file box cancelled) no command begins a
// record: each says so (437) and the window stays without one, so nothing
// can be saved to a partial file beside no data file.
TEST_F(DataWindowCommands, WithoutADataFileNoRecordIsBegun) {
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    TestEditionCode = 10; // opening another data file belongs to the project editions
    SetFileDialogRunner(CancelFileDialog);
    Command(IDM_OPENFILE);
    SetFileDialogRunner(nullptr);
    ASSERT_EQ(r->DataFileOpen, 0) << AllBoxes();
    // Ending the record of an issued serial kept it as partial.
    const std::string partial = FileBytes(folder.File("Demo Partial.asc"));
    const auto before = JobFiles();
    for (int command :
         {IDM_ADDSERIAL, IDM_ADDCAPI, IDM_ADDTEL, IDM_ABANDONSERIAL, IDM_SAVESERIAL}) {
        SCOPED_TRACE(command);
        BoxesReset();
        Command(command);
        MessagesPump();
        EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{437}) << AllBoxes();
        EXPECT_EQ(r->RecordOpen, 0);
        EXPECT_EQ(FileBytes(folder.File("Demo Partial.asc")), partial);
    }
    TestEditionCode = 31;
    EXPECT_EQ(JobFiles(), before);
}

// A command refused by its own question, or by a lock another station
// holds, leaves the record on screen in its mode, ready for keys, and the
// data file as it was.  Each once left the window in mode 0 (or update)
// with nothing to key.
TEST_F(DataWindowList, RefusedOrCancelledCommandsKeepTheRecord) {
    const std::string before = DataLines();
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    TestEditionCode = 10;
    const struct {
        const char* Name;
        int Command;
        std::vector<std::string> Replies;
        std::vector<unsigned> Shown;
        bool Held; // another station holds the record
    } cases[] = {
        {"remove from list, Cancel", IDM_OFFLIST, {"2"}, {418}, false},
        {"delete the list, No", IDM_DELETELIST, {"7"}, {424}, false},
        {"insert, No", IDM_DATAI, {"7"}, {425}, false},
        {"delete a held record, Yes, then Cancel", IDM_DELRECORD, {"6", "2"}, {423, 146}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Command(IDM_SERIALFIRST);
        ASSERT_EQ(Serial(), 1);
        ASSERT_STREQ(Current(), "Q1");
        HANDLE other = INVALID_HANDLE_VALUE;
        OVERLAPPED at{};
        if (c.Held) {
            other =
                CreateFileA(folder.File("Demo.asc").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(other, INVALID_HANDLE_VALUE);
            ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                   102, 0, &at));
        }
        BoxesReset();
        for (const std::string& reply : c.Replies)
            BoxReplyPush(reply);
        Command(c.Command);
        MessagesPump();
        if (c.Held) {
            UnlockFileEx(other, 0, 102, 0, &at);
            CloseHandle(other);
        }
        EXPECT_EQ(MessageNumbersShown(), c.Shown) << AllBoxes();
        EXPECT_EQ(DataLines(), before);
        EXPECT_EQ(r->Mode, ModeView);
        EXPECT_EQ(r->RecordOpen, 1);
        EXPECT_EQ(Serial(), 1);
        EXPECT_EQ(r->ListCount, 3);
        Command(IDM_MOVEDOWN);
        EXPECT_STREQ(Current(), "Q2") << "Enter goes on";
    }
}

// In update mode with a change made, a refused listing (431) and a deletion
// cancelled at its question (423) ask nothing about the change and keep
// it; F11 asks 407 with the serial as 408 words it.  The change is then
// saved where it belongs.
TEST_F(DataWindowList, RefusedCommandsKeepAChangeInUpdate) {
    const std::string before = DataLines();
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    Command(IDM_UPDATESERIAL);
    ASSERT_EQ(r->Mode, ModeUpdate);
    ASSERT_EQ(Serial(), 1);
    Keys("5");
    ASSERT_EQ(r->RecordChanged, 1);
    const struct {
        const char* Name;
        int Command;
        const char* Reply;
        unsigned Shown;
    } cases[] = {
        {"all serial contents", IDM_VIEWSERIALALL, nullptr, 431},
        {"delete, Cancel", IDM_DELRECORD, "2", 423},
        {"abandon, No", IDM_ABANDONSERIAL, "7", 407},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        BoxesReset();
        if (c.Reply != nullptr)
            BoxReplyPush(c.Reply);
        Command(c.Command);
        EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{c.Shown}) << AllBoxes();
        EXPECT_EQ(DataLines(), before);
        EXPECT_EQ(r->Mode, ModeUpdate);
        EXPECT_EQ(r->RecordOpen, 1);
        EXPECT_EQ(r->RecordChanged, 1);
        EXPECT_STREQ(Current(), "Q2");
    }
    ASSERT_FALSE(BoxesShown().empty());
    EXPECT_NE(BoxesShown().back().Text.find("Serial number 1"), std::string::npos) << AllBoxes();
    Command(IDM_SAVESERIAL);
    std::string expected = before;
    expected[9] = '5';
    EXPECT_EQ(DataLines(), expected) << AllBoxes();
}

int SerialDialogs = 0;
int CountedNextSerial(HWND window, DataWindowRecord* record) {
    ++SerialDialogs;
    return NextSerialForTest(window, record);
}

// F5 in update mode on a record another station holds clears nothing and,
// as every first change whose lock fails, goes to the serial dialog.
TEST_F(DataWindowList, EmptyOnAHeldRecordGoesToTheSerialDialog) {
    const std::string before = DataLines();
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    Command(IDM_UPDATESERIAL);
    ASSERT_EQ(r->Mode, ModeUpdate);
    ASSERT_STREQ(Current(), "Q1");
    const int q1 = r->CurrentEntry;
    HANDLE other =
        CreateFileA(folder.File("Demo.asc").c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    ASSERT_TRUE(
        LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 102, 0, &at));
    SerialDialogs = 0;
    Telephone().InterviewNext = CountedNextSerial;
    BoxesReset();
    SendMessageA(window, WM_COMMAND, IDM_EMPTY, 0);
    // The other station lets go before the serial dialog's choice is read.
    UnlockFileEx(other, 0, 102, 0, &at);
    CloseHandle(other);
    MessagesPump();
    Telephone().InterviewNext = NextSerialForTest;
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{146}) << AllBoxes();
    EXPECT_EQ(SerialDialogs, 1);
    EXPECT_EQ(r->RecordChanged, 0);
    EXPECT_EQ(ValueCode(r, r->pdsAll[q1]), 2) << "Q1 keeps its answer";
    EXPECT_EQ(DataLines(), before);
}

// "Clean, sort and compact" cancelled at its question (421) on an empty
// data file writes nothing and gives the window back in input mode with a
// record to key, where it once stayed in "Mode saving".
TEST_F(DataWindowCommands, ACancelledCleaningOfAnEmptyFileKeepsTheMode) {
    SerialsEntered();
    FileWriteBytes(folder.File("Demo.asc"), "");
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    ASSERT_EQ(r->Mode, ModeInput);
    ASSERT_EQ(r->SerialCount, 0);
    const auto before = JobFiles();
    TestEditionCode = 10; // compacting belongs to the project editions
    BoxesReset();
    BoxReplyPush("2"); // 421: Cancel
    Command(IDM_DATAC);
    MessagesPump();
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{421}) << AllBoxes();
    EXPECT_EQ(JobFiles(), before);
    EXPECT_EQ(r->Mode, ModeInput);
    EXPECT_EQ(r->RecordOpen, 1);
    EXPECT_STREQ(Current(), "Q1");
}

// Every command of the menu that is greyed in a state the operator reaches
// (chosen all the same, as a posted command or a key would) changes no
// file and leaves the window as it was: its mode, its record and the entry
// on screen.
TEST_F(DataWindowList, GreyedCommandsChangeNothing) {
    const int menu[] = {
        IDM_OPENFILE,   IDM_DATAI,          IDM_CSVOUT,        IDM_CSVIN,        IDM_DATAS,
        IDM_DATAC,      IDM_SAMPBUILD,      IDM_TESTPAPER,     IDM_TESTCAPI,     IDM_TESTTEL,
        IDM_UPLIST,     IDM_DOWNLIST,       IDM_SERIALFIRST,   IDM_SERIALLAST,   IDM_SERIALFIND,
        IDM_ADDSERIAL,  IDM_ADDCAPI,        IDM_ADDTEL,        IDM_UPDATESERIAL, IDM_VERIFYSERIAL,
        IDM_CHANGE,     IDM_DELRECORD,      IDM_ABANDONSERIAL, IDM_SAVESERIAL,   IDM_MOVEUP,
        IDM_MOVEDOWN,   IDM_MOVEFIRST,      IDM_MOVELAST,      IDM_EMPTY,        IDM_DELALL,
        IDM_DELREST,    IDM_PAGEUP,         IDM_PAGEDOWN,      IDM_HOME,         IDM_END,
        IDM_LISTWHOLE,  IDM_MAKELIST,       IDM_OFFLIST,       IDM_OUTPUTLIST,   IDM_DELETELIST,
        IDM_VIEWSERIAL, IDM_VIEWSERIALLIST, IDM_VIEWSERIALALL, IDM_DTVSL,        IDM_DTVSM,
    };
    const struct {
        const char* Name;
        int Edition;
        std::vector<int> Steps; // commands; 0 keys "3" (an answer to Q1)
    } states[] = {
        {"view", 31, {IDM_SERIALFIRST}},
        {"update, changed", 31, {IDM_UPDATESERIAL, 0}},
        {"verify", 31, {IDM_VERIFYSERIAL}},
        {"input, half keyed", 31, {IDM_ADDSERIAL, 0}},
        {"test", 31, {IDM_TESTPAPER, 0}},
        {"view, project edition", 10, {IDM_SERIALFIRST}},
        {"input, project edition", 10, {IDM_ADDSERIAL, 0}},
    };
    const std::string original = DataLines();
    for (const auto& state : states) {
        SCOPED_TRACE(state.Name);
        FileWriteBytes(folder.File("Demo.asc"), original);
        TestEditionCode = 31;
        ASSERT_TRUE(Open()) << AllBoxes();
        TestEditionCode = state.Edition; // the window opens as the data-input edition
        DataWindowRecord* r = Record();
        for (int step : state.Steps) {
            if (step == 0)
                Keys("3");
            else
                Command(step);
        }
        ASSERT_EQ(r->RecordOpen, 1);
        const auto files = JobFiles();
        const std::string partial = FileBytes(folder.File("Demo Partial.asc"));
        const int mode = r->Mode, changed = r->RecordChanged, item = r->CurrentListItem;
        const int64_t serial = r->CurrentRecord.Serial;
        for (int command : menu) {
            if (DataCommandAllowed(r, command))
                continue;
            SCOPED_TRACE(command);
            BoxesReset();
            Command(command);
            MessagesPump();
            EXPECT_EQ(JobFiles(), files);
            EXPECT_EQ(FileBytes(folder.File("Demo Partial.asc")), partial);
            EXPECT_EQ(r->Mode, mode);
            EXPECT_EQ(r->RecordOpen, 1);
            EXPECT_EQ(r->RecordChanged, changed);
            EXPECT_EQ(r->CurrentListItem, item);
            EXPECT_EQ(r->CurrentRecord.Serial, serial);
        }
        DestroyWindow(window);
        MessagesPump();
        window = nullptr;
    }
}

int NoRecordChosen(HWND, DataWindowRecord*) {
    return -1;
}

// Once a record has been saved and no other was chosen (the start box
// closed), F12 and F11 have no record to end: they write nothing.  They
// once took the operator through the abort box and wrote an empty record
// under the saved record's serial.
TEST_F(DataWindowCommands, EndingWithNoRecordInHandWritesNothing) {
    SerialsEntered();
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    Keys("3");
    ASSERT_STREQ(Current(), "Q2");
    Telephone().InterviewNext = NoRecordChosen;
    Command(IDM_ADDSERIAL); // the record is kept as partial; no other is chosen
    ASSERT_EQ(r->Mode, ModeInput);
    ASSERT_EQ(r->RecordOpen, 0);
    const auto files = JobFiles();
    const std::string partial = FileBytes(folder.File("Demo Partial.asc"));
    ASSERT_FALSE(partial.empty());
    for (int command : {IDM_SAVESERIAL, IDM_ABANDONSERIAL}) {
        SCOPED_TRACE(command);
        boxdriver::Step = [](HWND box) { PostMessageA(box, WM_COMMAND, IDD_ABORTTERMINATE, 0); };
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, &boxdriver::Drive);
        Command(command);
        MessagesPump();
        KillTimer(nullptr, timer);
        EXPECT_EQ(JobFiles(), files);
        EXPECT_EQ(FileBytes(folder.File("Demo Partial.asc")), partial);
    }
    Telephone().InterviewNext = NextSerialForTest;
}
} // namespace

// ---- Every command in every state ------------------------------------------

void TestSupportInstall();

namespace matrix {
std::vector<std::string> Asked;
// Every message box is answered with its Cancel or No (OK where it has
// nothing else), as a wary operator answers.
const char* CancelOrNo(char* text, UINT type) {
    Asked.push_back(text);
    const bool yesNoKind = type % 10 == 4 || type % 10 == 6;
    switch (type & 0xF) {
    case MB_OK:
        return nullptr;
    case MB_YESNO:
        return yesNoKind ? "N" : "7";
    default:
        return yesNoKind ? "C" : "2";
    }
}
// Every other box (the file boxes, the abort box, dialogs of the options)
// is left with its Cancel as soon as it is up.
BOOL CALLBACK CancelBox(HWND box, LPARAM) {
    char name[16];
    GetClassNameA(box, name, sizeof name);
    if (std::strcmp(name, "#32770") == 0 && IsWindowVisible(box) && IsWindowEnabled(box))
        PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}
void CALLBACK CancelTick(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), &CancelBox, 0);
}
int VerifyBoxes = 0;
int VerifyCancelled(HWND, DataWindowRecord*, int) {
    // Cancel, and Old response correct should Cancel bring the box back
    // again and again.
    return ++VerifyBoxes < 5 ? -1 : 0;
}
int EndBoxBack(HWND, DataWindowRecord*) {
    return -1;
}
int NoProgram(const char*, const char*) {
    return 0;
}
void NoViewWindow(HWND, HINSTANCE, int, const char*, const char*, const char*, const char*,
                  const char*, const char*, const char*, int*) {}
} // namespace matrix

// Each command of the data window's menus and keys, chosen in each state
// an operator reaches it from with every box answered Cancel or No,
// changes no file of the job and leaves a window that goes on: the record
// is still in hand and a key typed reaches it.
TEST_F(DataWindowList, EveryCommandCancelledLeavesFilesAndWindowGoingOn) {
    const int commands[] = {
        IDM_OPENFILE,     IDM_DATAI,      IDM_CSVOUT,         IDM_CSVIN,         IDM_DATAS,
        IDM_DATAC,        IDM_SAMPBUILD,  IDM_TESTPAPER,      IDM_TESTCAPI,      IDM_TESTTEL,
        IDM_EXIT,         IDM_UPLIST,     IDM_DOWNLIST,       IDM_SERIALFIRST,   IDM_SERIALLAST,
        IDM_SERIALFIND,   IDM_ADDSERIAL,  IDM_ADDCAPI,        IDM_ADDTEL,        IDM_UPDATESERIAL,
        IDM_VERIFYSERIAL, IDM_CHANGE,     IDM_DELRECORD,      IDM_ABANDONSERIAL, IDM_SAVESERIAL,
        IDM_MOVEUP,       IDM_MOVEDOWN,   IDM_MOVEFIRST,      IDM_MOVELAST,      IDM_EMPTY,
        IDM_DELALL,       IDM_DELREST,    IDM_PAGEUP,         IDM_PAGEDOWN,      IDM_HOME,
        IDM_END,          IDM_LISTWHOLE,  IDM_MAKELIST,       IDM_OFFLIST,       IDM_OUTPUTLIST,
        IDM_DELETELIST,   IDM_VIEWSERIAL, IDM_VIEWSERIALLIST, IDM_VIEWSERIALALL, IDM_DTVSL,
        IDM_DTVSM,        IDM_PDVG,       IDM_PDVS,           IDM_PDVA,          IDM_PDVL,
        IDM_VIEWOPTIONS,  IDM_OPPRS,      IDM_OPVIEW,         IDM_OPEDIT,        IDM_OPSTYL,
        IDM_STARTUPDIR,   IDM_HELPMENU,   IDM_HELPINPUT,      IDM_HELP,          IDM_ABOUT,
        IDCANCEL,
    };
    const struct {
        const char* Name;
        std::vector<int> Steps; // commands; 0 keys "3" (an answer to Q1)
        bool Save;              // the end box is answered Save
    } states[] = {
        {"view", {IDM_SERIALFIRST}, false},
        {"update, changed", {IDM_UPDATESERIAL, 0}, false},
        {"verify", {IDM_VERIFYSERIAL}, false},
        {"input, half keyed", {IDM_ADDSERIAL, 0}, false},
        {"test, half keyed", {IDM_TESTPAPER, 0}, false},
        {"input, half keyed, end box Save", {IDM_ADDSERIAL, 0}, true},
        {"input on an empty data file, half keyed", {IDM_ADDSERIAL, 0}, false},
    };
    const std::string original = DataLines();
    const std::string partialPath = folder.File("Demo Partial.asc");
    SetProgramStartHook(matrix::NoProgram);
    SetViewWindowHook(matrix::NoViewWindow);
    SetFileDialogRunner(CancelFileDialog);
    SetHostCallbacks(nullptr, matrix::CancelOrNo);
    SetEndBoxHook(matrix::EndBoxBack);
    SetVerifyBoxRunner(matrix::VerifyCancelled);
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &matrix::CancelTick);
    std::string faults;
    const char* only = std::getenv("TAVIR_MATRIX_STATE");
    for (const auto& state : states) {
        if (only != nullptr && std::strcmp(only, state.Name) != 0)
            continue;
        for (int command : commands) {
            const bool empty = std::strstr(state.Name, "empty") != nullptr;
            FileWriteBytes(folder.File("Demo.asc"), empty ? "" : original);
            DeleteFileA(partialPath.c_str());
            TestEditionCode = 31;
            ASSERT_TRUE(Open()) << AllBoxes();
            DataWindowRecord* r = Record();
            for (int step : state.Steps) {
                if (step == 0)
                    Keys("3");
                else
                    Command(step);
            }
            ASSERT_EQ(r->RecordOpen, 1) << state.Name;
            const bool enabled = DataCommandAllowed(r, command) || command == IDCANCEL;
            if (!enabled) {
                DestroyWindow(window);
                MessagesPump();
                continue;
            }
            const auto files = JobFiles();
            const int mode = r->Mode;
            const int64_t serial = r->CurrentRecord.Serial;
            matrix::Asked.clear();
            matrix::VerifyBoxes = 0;
            SetEndBoxHook(state.Save ? EndBoxAccepted : matrix::EndBoxBack);
            if (std::getenv("TAVIR_MATRIX_TRACE"))
                std::fprintf(stderr, "%s x %d\n", state.Name, command);
            Command(command);
            for (int i = 0; i < 5; ++i) {
                MessagesPump();
                Sleep(10);
            }
            std::string asked;
            if (matrix::VerifyBoxes > 0)
                asked += " [verify box x" + std::to_string(matrix::VerifyBoxes) + "]";
            for (const std::string& text : matrix::Asked)
                asked += " [" + text.substr(0, 60) + "]";
            const std::string cell =
                std::string(state.Name) + " x " + std::to_string(command) + asked;
            std::string fault;
            // What a command that ends the record wrote: the whole record,
            // its serial and the answer keyed to Q1, never a blank one.
            const auto written = [&](const std::string& was, const std::string& now) {
                std::string added = now.size() > was.size() ? now.substr(was.size()) : now;
                char head[8];
                std::snprintf(head, sizeof head, "%05lld", static_cast<long long>(serial));
                if (added.compare(0, 5, head) != 0 || added.size() < 10 || added[9] != '3')
                    fault +=
                        " a record written without its answers: [" + added.substr(0, 40) + "];";
            };
            const bool savesByPurpose = command == IDM_SAVESERIAL && mode == ModeUpdate;
            if (JobFiles() != files) {
                if (state.Save || savesByPurpose) {
                    auto now = JobFiles();
                    if (now["Demo.asc"] != files.at("Demo.asc"))
                        written(files.at("Demo.asc"), now["Demo.asc"]);
                    now["Demo.asc"] = files.at("Demo.asc");
                    now["Demo.ksn"] = files.at("Demo.ksn");
                    if (now != files)
                        fault += " job files changed;";
                } else {
                    fault += " job files changed;";
                }
            }
            if (GetFileAttributesA(partialPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
                if (state.Save)
                    written("", FileBytes(partialPath));
                else
                    fault += " partial file written;";
            }
            const bool closes =
                command == IDM_EXIT && (mode == ModeView || mode == ModeTest || state.Save);
            const bool layout = command == IDM_TESTTEL || command == IDM_TESTCAPI ||
                                command == IDM_ADDTEL || command == IDM_ADDCAPI;
            if (closes || (layout && IsWindow(window) && r->RecordOpen == 1)) {
                // Ends the window, or begins a record of another layout, by its purpose.
            } else if (!IsWindow(window)) {
                fault += " window gone;";
            } else if (r->RecordOpen != 1) {
                fault += " no record in hand (mode " + std::to_string(r->Mode) + ");";
            } else if (r->Mode == mode && r->CurrentRecord.Serial == serial) {
                // The same record: a key typed on Q1 reaches it.
                Command(IDM_MOVEFIRST);
                if (std::string(Current()) != "Q1")
                    fault += std::string(" Ctrl+Up went to ") + Current() + ";";
                else if (r->ViewMode) {
                    Command(IDM_MOVEDOWN);
                    if (std::string(Current()) != "Q2")
                        fault += " Enter does not go on in view;";
                } else {
                    // Verification takes the stored answer without a question.
                    Keys(r->Mode == ModeVerify ? "2" : "4");
                    if (ValueCode(r, r->pdsAll[r->CurrentEntry - 1]) !=
                            (r->Mode == ModeVerify ? 2 : 4) ||
                        std::string(Current()) != "Q2")
                        fault += " a key typed does not reach Q1;";
                }
            }
            if (!fault.empty())
                faults += cell + ":" + fault + "\n";
            if (IsWindow(window))
                DestroyWindow(window);
            MessagesPump();
            window = nullptr;
        }
    }
    KillTimer(nullptr, timer);
    SetEndBoxHook(EndBoxAccepted);
    SetVerifyBoxRunner(nullptr);
    TestSupportInstall();
    SetProgramStartHook(nullptr);
    SetViewWindowHook(nullptr);
    EXPECT_EQ(faults, "");
}
