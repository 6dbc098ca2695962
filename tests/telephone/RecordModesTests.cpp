// Several records keyed in one data window, and the commands that change
// the window's mode: each record carries its own last answered question,
// a command that stops after clearing the mode leaves no record to key
// into, a rewrite keeps the columns no entry writes, and compacting an
// empty data file closes what it reopens.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/DataFiles.h"
#include "dataentry/DemoJobFixture.h"
#include "dataentry/EntryKeys.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/TelephoneServices.h"
#include "project/ProjectFixture.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "telephone/SaveCheck.h"
#include "telephone/TelephoneOperations.h"

namespace {
int EndBoxAccepted(HWND, DataWindowRecord*) {
    return 0;
}

class RecordModes : public DataWindowStartUpTest {
  protected:
    void SetUp() override {
        InstallTelephoneServices();
        DataWindowStartUpTest::SetUp();
        SetEndBoxHook(EndBoxAccepted);
        SetLockSleepHook([](DWORD) {});
    }
    void TearDown() override {
        TestEditionCode = 31;
        SetLockSleepHook(nullptr);
        SetEndBoxHook(nullptr);
        DataWindowStartUpTest::TearDown();
    }
    const char* Current() {
        DataWindowRecord* r = Record();
        if (r == nullptr || r->CurrentValueType == 0)
            return "{end}";
        return r->CurrentEntryName;
    }
    std::string DataLines() { return FileBytes(folder.File("Demo.asc")); }
    void PickDate() {
        SYSTEMTIME date{};
        date.wYear = 2026;
        date.wMonth = 1;
        date.wDay = 1;
        SendMessageA(Record()->hwndDateTime, DTM_SETSYSTEMTIME, GDT_VALID,
                     reinterpret_cast<LPARAM>(&date));
    }
    void Field(const char* keys) {
        Command(IDDE_NUMBERCLEAR);
        Keys(keys, Record()->hwndResponseEdit);
        Command(IDM_MOVEDOWN);
    }
    // Q1 to Q7 of the demonstration questionnaire answered, the walk left
    // on the grid's first element; q4 keys Q4 when given.
    void KeyQuestions(const char* q1, const std::function<void()>& q4 = nullptr) {
        ASSERT_STREQ(Current(), "Q1");
        Keys(q1);
        ASSERT_STREQ(Current(), "Q2");
        Keys("/13");
        Command(IDM_MOVEDOWN);
        ASSERT_STREQ(Current(), "Q3");
        Field("12");
        ASSERT_STREQ(Current(), "Q4");
        if (q4)
            q4();
        else
            Field("34.50");
        ASSERT_STREQ(Current(), "Q5");
        PickDate();
        Command(IDM_MOVEDOWN);
        ASSERT_STREQ(Current(), "Q6");
        Field("anna");
        ASSERT_STREQ(Current(), "Q7");
        PostMessageW(Record()->hwndVerbatimEdit, WM_CHAR, L'x', 0);
        MessagesPump();
        Command(IDM_MOVEDOWN);
        ASSERT_EQ(std::string(Current()).rfind("G1", 0), 0u) << Current();
    }
    static std::string Trimmed(const std::string& line, int first, int count) {
        if (line.size() < static_cast<size_t>(first))
            return "";
        std::string text = line.substr(static_cast<size_t>(first - 1), static_cast<size_t>(count));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    static std::vector<std::string> Lines(const std::string& bytes) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < bytes.size();) {
            const size_t end = bytes.find("\r\n", at);
            if (end == std::string::npos)
                break;
            lines.push_back(bytes.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }
};

// The demonstration questionnaire with a ZZZLQN entry in columns 101-130.
std::string MasterWithLastQuestion(const std::string& master) {
    std::string text = master;
    const size_t length = text.find("C L 100");
    if (length != std::string::npos)
        text.replace(length, 7, "C L 130");
    const size_t end = text.rfind("Z ");
    if (end != std::string::npos)
        text.insert(end, "Q B\r\nQ [ZZZLQN] Last question answered\r\nT C\r\nL 101L30\r\nQ E\r\n");
    return text;
}

// Two records keyed one after the other: the first answers everything and
// records the grid's last element, the second stops answering after Q7 and
// records Q7, not the first record's furthest answer.
TEST_F(RecordModes, EachRecordKeyedCarriesItsLastQuestionAnswered) {
    FileWriteBytes(folder.File("Demo.kdf"),
                   MasterWithLastQuestion(FileBytes(folder.File("Demo.kdf"))));
    const std::string before = DataLines();
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    ASSERT_GE(r->Sys.ZZZLQN, 0);
    ASSERT_EQ(r->Mode, ModeInput);

    KeyQuestions("2");
    std::string lastElement;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(std::string(Current()).rfind("G1", 0), 0u) << Current();
        lastElement = Current();
        Keys("1");
    }
    KeyQuestions("3");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(std::string(Current()).rfind("G1", 0), 0u) << Current();
        Command(IDM_EMPTY);
    }
    ASSERT_STREQ(Current(), "Q1") << "both records saved";

    const std::string data = DataLines();
    ASSERT_EQ(data.substr(0, before.size()), before);
    const std::vector<std::string> added = Lines(data.substr(before.size()));
    ASSERT_EQ(added.size(), 2u) << data.substr(before.size());
    EXPECT_EQ(Trimmed(added[0], 101, 30), lastElement);
    EXPECT_EQ(Trimmed(added[1], 101, 30), "Q7");
    EXPECT_EQ(Trimmed(added[1], 10, 1), "3");
    EXPECT_TRUE(BoxesShown().empty()) << AllBoxes();
}

// Regression: the answer field of a real without decimals is made again
// after every key, and "3." used to become "3" and "-0" become "0", so
// that 3.5 was stored as 35 and -0.25 as 25.  Each typed text stays in the
// field key by key (the field takes no more than its width), and the value
// is written in full, a whole number with its point ("0007.0").
TEST_F(RecordModes, ARealWithoutDecimalsKeepsThePointAndTheMinusTyped) {
    const std::string master = FileBytes(folder.File("Demo.kdf"));
    const std::string q4 = "L 22L7\r\nS D 2\r\nS E V 0<>5000\r\n";
    ASSERT_NE(master.find(q4), std::string::npos);
    constexpr char Backspace = '\b';
    const struct {
        std::string Keys;
        int Width;
        const char* Stored; // columns 22 on, the field's width
    } cases[] = {
        {"3.5", 6, "0003.5"},    {"123.4", 6, "0123.4"},
        {"0.1234", 6, "0.1234"}, {"2.05", 6, "002.05"},
        {"1.0", 6, "0001.0"},    {"-12.75", 6, "-12.75"},
        {"-3.5", 6, "-003.5"},   {"-0.25", 6, "-00.25"},
        {"-.5", 6, "-000.5"},    {".5", 6, "0000.5"},
        {"7.", 6, "0007.0"},     {std::string("3.7") + Backspace + Backspace + ".25", 6, "003.25"},
        {"3.14159", 5, "3.141"}, // the field takes five characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys);
        std::string changed = master;
        changed.replace(changed.find(q4), q4.size(), "L 22L" + std::to_string(c.Width) + "\r\n");
        FileWriteBytes(folder.File("Demo.kdf"), changed);
        const std::string before = DataLines();
        ASSERT_TRUE(Open()) << AllBoxes();
        KeyQuestions("2", [&] {
            Command(IDDE_NUMBERCLEAR);
            HWND edit = Record()->hwndResponseEdit;
            std::string shown;
            for (char key : c.Keys) {
                if (key == Backspace)
                    shown.pop_back();
                else if (static_cast<int>(shown.size()) < c.Width)
                    shown += key;
                Keys(std::string(1, key), edit);
                char text[40] = "";
                GetWindowTextA(edit, text, sizeof text);
                EXPECT_EQ(text, shown) << "after the key " << static_cast<int>(key);
            }
            Command(IDM_MOVEDOWN);
        });
        for (int i = 0; i < 3; ++i)
            Keys("1");
        ASSERT_STREQ(Current(), "Q1") << "the record was saved";
        const std::vector<std::string> added = Lines(DataLines().substr(before.size()));
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].substr(21, static_cast<size_t>(c.Width)), c.Stored);
        DestroyWindow(window);
        MessagesPump();
        window = nullptr;
    }
}

// Three records of the demonstration job kept by their serials, the first
// with columns 63-69, which no entry owns, holding data.
class StoredRecords : public RecordModes {
  protected:
    void SetUp() override {
        RecordModes::SetUp();
        SerialsEntered();
        std::string lines;
        for (const char* serial : {"00001", "00002", "00003"}) {
            std::string line =
                "00001    212       150726.89 20260918  Ines                016       111";
            line.replace(0, 5, serial);
            line.resize(100, ' ');
            if (serial[4] == '1')
                line.replace(62, 7, "keep me");
            lines += line + "\r\n";
        }
        FileWriteBytes(folder.File("Demo.asc"), lines);
        before = DataLines();
    }
    std::string before;
};

// An update rewrites the record from its bytes as read: the changed answer
// and every other answer are written, and the columns no entry owns keep
// their bytes.
TEST_F(StoredRecords, AnUpdateKeepsTheColumnsNoEntryOwns) {
    ASSERT_TRUE(Open()) << AllBoxes();
    Command(IDM_UPDATESERIAL);
    DataWindowRecord* r = Record();
    ASSERT_EQ(r->Mode, ModeUpdate);
    ASSERT_EQ(r->CurrentRecord.Serial, 1);
    ASSERT_STREQ(Current(), "Q1");
    Keys("5");
    ASSERT_EQ(r->RecordChanged, 1);
    Command(IDM_SAVESERIAL);
    std::string expected = before;
    expected[9] = '5';
    EXPECT_EQ(DataLines(), expected) << AllBoxes();
}

// Regression: cleaning encoded each record into an empty image, so the
// columns no entry owns ("keep me" in columns 63-69) came out blank.  Only
// the answers of entries that fail their filters go: Q8, asked of online
// shoppers only, loses the code the second record holds in column 75.
TEST_F(StoredRecords, CleaningTakesAwayOnlyAnswersThatFailTheirFilters) {
    std::string master = FileBytes(folder.File("Demo.kdf"));
    master.insert(master.rfind("Z "), "Q B\r\nQ [Q8] Which online shop?\r\nT S\r\nL 75L0\r\n"
                                      "B [FLT1]\r\nR One\r\nR Two\r\nQ E\r\n");
    FileWriteBytes(folder.File("Demo.kdf"), master);
    std::string lines = before;
    constexpr size_t LineBytes = 102, Q8 = 74;
    lines[LineBytes + Q8] = '1';
    FileWriteBytes(folder.File("Demo.asc"), lines);
    ASSERT_TRUE(Open()) << AllBoxes();
    TestEditionCode = 10; // cleaning belongs to the project editions
    BoxesReset();
    BoxReplyPush("1"); // 421: OK
    Command(IDM_DATAC);
    const std::vector<unsigned> shown = MessageNumbersShown();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 421u), 1) << AllBoxes();
    // The new file's lines end at their last column that holds something.
    std::string expected;
    for (std::string line : Lines(before)) {
        line.erase(line.find_last_not_of(' ') + 1);
        expected += line + "\r\n";
    }
    EXPECT_EQ(DataLines(), expected) << AllBoxes();
    EXPECT_EQ(Record()->SerialCount, 3);
}

// A record that sorting cannot read (the data file lost its end behind the
// window's back) stops it with message 442 naming the record as every
// other 442 does.
TEST_F(StoredRecords, ASortThatCannotReadARecordNamesItsSerial) {
    ASSERT_TRUE(Open()) << AllBoxes();
    TestEditionCode = 10;
    HANDLE other =
        CreateFileA(folder.File("Demo.asc").c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end{};
    end.QuadPart = 2 * 102 + 50; // the third record cut short
    ASSERT_TRUE(SetFilePointerEx(other, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(other));
    CloseHandle(other);
    BoxesReset();
    Command(IDM_DATAS);
    std::vector<std::string> unreadable;
    bool incomplete = false;
    for (const ShownMessage& shown : MessagesShown()) {
        if (shown.Number == 442)
            unreadable.push_back(shown.Inserted);
        incomplete = incomplete || shown.Number == 414;
    }
    EXPECT_EQ(unreadable, std::vector<std::string>{"Serial number 3"}) << AllBoxes();
    EXPECT_TRUE(incomplete) << AllBoxes();
}

// Verification keys the record again with the same answers: the record is
// written back byte for byte, the columns no entry owns and V1's (which
// the keying does not reach) included.
TEST_F(StoredRecords, AVerifiedRecordKeepsTheColumnsNoEntryOwns) {
    ASSERT_TRUE(Open()) << AllBoxes();
    Command(IDM_VERIFYSERIAL);
    DataWindowRecord* r = Record();
    ASSERT_EQ(r->Mode, ModeVerify);
    ASSERT_EQ(r->CurrentRecord.Serial, 1);
    ASSERT_STREQ(Current(), "Q1");
    static int asked;
    asked = 0;
    SetVerifyBoxRunner([](HWND, DataWindowRecord*, int) {
        ++asked;
        return 0; // the stored answer stands
    });
    Keys("2");
    ASSERT_STREQ(Current(), "Q2");
    Keys("/12");
    Command(IDM_MOVEDOWN);
    ASSERT_STREQ(Current(), "Q3");
    Field("15");
    Field("726.89");
    ASSERT_STREQ(Current(), "Q5");
    SYSTEMTIME date{};
    date.wYear = 2026;
    date.wMonth = 9;
    date.wDay = 18;
    SendMessageA(r->hwndDateTime, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&date));
    Command(IDM_MOVEDOWN);
    Field("Ines");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(std::string(Current()).rfind("G1", 0), 0u) << Current();
        Keys("1");
    }
    SetVerifyBoxRunner(nullptr);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(r->SavedVerify, 1) << "the record was written back";
    EXPECT_EQ(DataLines(), before) << AllBoxes();
}

// A command that stops (the operator says No or Cancel, or another station
// holds the record) leaves the record open in update mode as it was, ready
// for keys, and the data file as it was.
TEST_F(StoredRecords, ACommandThatStopsLeavesTheRecordInItsMode) {
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    struct Case {
        const char* Name;
        int Command;
        std::vector<const char*> Replies;
        bool Held; // another station holds the first record
    } cases[] = {
        {"deleting the list, answered No", IDM_DELETELIST, {"7"}, false},
        {"taking the record off the list, cancelled", IDM_OFFLIST, {"2"}, false},
        {"deleting the record, held elsewhere", IDM_DELRECORD, {"6", "2"}, true},
    };
    TestEditionCode = 10; // the list commands belong to the project editions
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Command(IDM_UPDATESERIAL);
        ASSERT_EQ(r->Mode, ModeUpdate);
        ASSERT_EQ(r->RecordOpen, 1);
        ASSERT_EQ(r->CurrentRecord.Serial, 1);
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
        for (const char* reply : c.Replies)
            BoxReplyPush(reply);
        Command(c.Command);
        if (c.Held) {
            UnlockFileEx(other, 0, 102, 0, &at);
            CloseHandle(other);
        }
        MessagesPump();
        EXPECT_EQ(r->Mode, ModeUpdate);
        EXPECT_EQ(r->RecordOpen, 1);
        EXPECT_EQ(r->CurrentRecord.Serial, 1);
        EXPECT_EQ(r->RecordChanged, 0);
        EXPECT_EQ(DataLines(), before);
        Command(IDM_MOVEDOWN);
        EXPECT_STREQ(Current(), "Q2") << "Enter goes on";
    }
}

// Sorting and compacting a data file without records closes its files
// before they are opened again: the history file has its "Data close"
// line, and once the window is closed no handle holds the data file.
TEST_F(RecordModes, CompactingAnEmptyDataFileClosesItsFilesBeforeReopening) {
    FileWriteBytes(folder.File("Demo.asc"), "");
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    const std::string history = r->HistoryPath;
    const std::string opened = FileBytes(history);
    TestEditionCode = 10; // sorting belongs to the project editions
    BoxesReset();
    Command(IDM_DATAS);
    EXPECT_EQ(r->DataFileOpen, 1);
    const std::string added = FileBytes(history).substr(opened.size());
    const size_t close = added.find("\"Data close\"");
    ASSERT_NE(close, std::string::npos) << added;
    EXPECT_NE(added.find("\"Data open\"", close), std::string::npos) << added;
    SendMessageA(window, WM_CLOSE, 0, 0);
    MessagesPump();
    ASSERT_FALSE(IsWindow(window));
    EXPECT_TRUE(DeleteFileA(folder.File("Demo.asc").c_str())) << GetLastError();
}
} // namespace

namespace {
// The data file cannot be moved into its archive (another program holds it
// open): compacting stops with the data file open again where it was, and
// the record on show still reads from it.
TEST_F(StoredRecords, ACompactingThatCannotArchiveLeavesTheDataFileOpen) {
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* r = Record();
    TestEditionCode = 10;
    HANDLE other =
        CreateFileA(folder.File("Demo.asc").c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    BoxesReset();
    Command(IDM_DATAS);
    CloseHandle(other);
    const std::vector<unsigned> shown = MessageNumbersShown();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 141u), 0) << AllBoxes();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 442u), 0) << AllBoxes();
    EXPECT_EQ(r->DataFileOpen, 1);
    EXPECT_EQ(r->SerialCount, 3);
    EXPECT_EQ(r->RecordOpen, 1);
    EXPECT_EQ(DataLines(), before);
}
} // namespace

void TestSupportInstall();

namespace {
// A box answered as a user answers it: while it is up its own message loop
// runs, which hands on whatever reaches the window meanwhile.  The first
// box 146 is also where the user chooses "Sort and compact" once more.
HWND BoxOwnerWindow = nullptr;
int BoxDepth = 0;
bool SortChosenAgain = false;
std::vector<std::string> BoxesWithDepth;
const char* BoxWithItsLoop(char* text, UINT) {
    const std::string shown = text;
    const char* name = shown.find("Unable to make an archive copy") != std::string::npos ? "155"
                       : shown.find("Unable to lock") != std::string::npos               ? "146"
                                                                                         : text;
    BoxesWithDepth.push_back(std::to_string(BoxDepth) + " " + name);
    ++BoxDepth;
    if (!SortChosenAgain && shown.find("Unable to lock") != std::string::npos) {
        SortChosenAgain = true;
        PostMessageA(BoxOwnerWindow, WM_COMMAND, IDM_DATAS, 0);
    }
    for (int i = 0; i < 10; ++i) {
        MessagesPump();
        Sleep(10);
    }
    --BoxDepth;
    return nullptr; // OK: Cancel of a Retry/Cancel box
}

// Another station (a process of its own) holds the first record while this
// one sorts and compacts: the data file cannot be moved into its archive
// (155, twice) and, opened again, its scan finds the record locked (146,
// Retry/Cancel).  "Sort and compact" chosen again while 146 is up runs
// only once 146 is answered: one box at a time.  Once its 155 came on top
// of the pending 146, which stayed after 155 was dealt with.
TEST_F(StoredRecords, ACommandChosenWhileABoxIsUpWaitsForTheBox) {
    char setting[MAX_PATH];
    if (GetEnvironmentVariableA("TAVIR_RECORD_HOLDER", setting, sizeof setting) > 0) {
        HANDLE data =
            CreateFileA(setting, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (data == INVALID_HANDLE_VALUE || !LockFile(data, 0, 0, 102, 0))
            ExitProcess(3);
        HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "TavirRecordHolderReady");
        SetEvent(ready);
        Sleep(60000); // the test ends this station long before
        ExitProcess(0);
    }
    ASSERT_TRUE(Open()) << AllBoxes();
    TestEditionCode = 10;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "TavirRecordHolderReady");
    std::vector<PROCESS_INFORMATION> holder =
        StationsStart("StoredRecords.ACommandChosenWhileABoxIsUpWaitsForTheBox",
                      "TAVIR_RECORD_HOLDER", folder.File("Demo.asc"), 1);
    ASSERT_EQ(holder.size(), 1u);
    ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
    BoxOwnerWindow = window;
    BoxesWithDepth.clear();
    SortChosenAgain = false;
    SetHostCallbacks(nullptr, BoxWithItsLoop);
    Command(IDM_DATAS);
    for (int i = 0; i < 50; ++i) {
        MessagesPump();
        Sleep(10);
    }
    TestSupportInstall();
    TerminateProcess(holder[0].hProcess, 0);
    StationWait(holder[0]);
    CloseHandle(ready);
    EXPECT_TRUE(SortChosenAgain);
    EXPECT_EQ(BoxesWithDepth,
              (std::vector<std::string>{"0 155", "0 155", "0 146", "0 155", "0 155", "0 146"}));
    EXPECT_EQ(DataLines(), before);
}
} // namespace
