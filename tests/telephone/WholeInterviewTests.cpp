// Whole telephone interviews on the demonstration telephone job, opened in a
// data window through its real start-up: the start box takes a sample, the
// dialling box calls it (through a telephony line of the tests, the dialling
// server peer or the dialler link peer), the questionnaire is keyed through
// the window and the end box saves it; then the job's files are read back
// byte by byte.  Every box is answered by posted commands, as an interviewer
// would click.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/UserProgram.h"
#include "core/SystemNames.h"
#include "dataentry/DataWindowCommands.h"
#include "dataentry/DemoJobFixture.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/TelephoneServices.h"
#include "project/ProjectFixture.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "telephone/CallEntries.h"
#include "telephone/DiallerFixture.h"
#include "telephone/FakeTelephony.h"
#include "telephone/SampleIndexBuilder.h"
#include "telephone/TelephoneOperations.h"

void TestSupportInstall();

namespace {
using namespace faketapi;

const char* const PhoneFiles[] = {"Phone.kif",         "Phone.kdf",        "Phone.asc",
                                  "Phone.ksn",         "Phone Sample.asc", "Phone Sample.ksp",
                                  "Phone Partial.asc", "Phone Quota.csv"};
constexpr int LineLength = 202; // 200 columns and CR LF

// ---- Boxes answered in turn ------------------------------------------------

// Which box is up, by a control only it has.
std::string BoxKind(HWND box) {
    const struct {
        int Id;
        const char* Kind;
    } kinds[] = {{IDD_ADDSERIAL, "start"},     {IDD_DIAL, "dial"},
                 {IDD_FAILLIST, "fail"},       {IDDE_ENDSAVE, "end"},
                 {IDDA_SOON, "appoint"},       {IDC_BUTTONDIAL1, "number"},
                 {IDD_ABORTRETURN, "abort"},   {IDD_NEXTSERIAL, "next"},
                 {IDD_NEWPHONE, "new serial"}, {IDD_CHANGENEW, "change serial"}};
    for (const auto& k : kinds)
        if (GetDlgItem(box, k.Id) != nullptr)
            return k.Kind;
    char caption[128] = "";
    GetWindowTextA(box, caption, sizeof caption);
    return std::string("other: ") + caption;
}

// A step answers one box of the kind it names; it is called on every tick
// while the box is up until it returns true (so it can wait for the line,
// say).  A box of another kind, or one still up long after its step, ends
// the plan: it and every later box are left the way that ends the flow
// soonest, so a test never waits on a box nobody answers.
struct BoxStep {
    std::string Kind;
    std::function<bool(HWND)> Act;
};
std::deque<BoxStep> Steps;
std::vector<std::string> BoxesSeen;

BOOL CALLBACK TopBox(HWND window, LPARAM found) {
    char name[16];
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, "#32770") == 0 && IsWindowVisible(window) && IsWindowEnabled(window))
        *reinterpret_cast<HWND*>(found) = window;
    return TRUE;
}

// A box's mark: 1 while its step runs, 2 once answered.
constexpr char StepMark[] = "TavirStep";
constexpr int TicksAfterStep = 100;

void LeaveBox(HWND box) {
    const std::string kind = BoxKind(box);
    const int leave = kind == "start"  ? IDD_CLOSE
                      : kind == "dial" ? IDD_NOT
                      : kind == "end"  ? IDDE_ENDRETURN
                                       : IDCANCEL;
    PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(leave), 0);
}

void CALLBACK StepTick(HWND, UINT, UINT_PTR, DWORD) {
    static HWND lastBox = nullptr;
    static int ticksOnBox = 0;
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &TopBox, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr)
        return;
    ticksOnBox = box == lastBox ? ticksOnBox + 1 : 0;
    lastBox = box;
    const INT_PTR mark = reinterpret_cast<INT_PTR>(GetPropA(box, StepMark));
    if (mark == 2) {
        if (ticksOnBox == TicksAfterStep) {
            BoxesSeen.push_back("still up: " + BoxKind(box));
            Steps.clear();
            LeaveBox(box);
        }
        return;
    }
    if (mark == 0) {
        SetPropA(box, StepMark, reinterpret_cast<HANDLE>(1));
        BoxesSeen.push_back(BoxKind(box));
        if (!Steps.empty() && Steps.front().Kind != BoxesSeen.back()) {
            BoxesSeen.back() = "unexpected: " + BoxesSeen.back();
            Steps.clear();
        }
    }
    if (Steps.empty()) {
        SetPropA(box, StepMark, reinterpret_cast<HANDLE>(2));
        ticksOnBox = TicksAfterStep + 1;
        LeaveBox(box);
        return;
    }
    if (Steps.front().Act(box)) {
        Steps.pop_front();
        SetPropA(box, StepMark, reinterpret_cast<HANDLE>(2));
        ticksOnBox = 0;
    }
}

// Posts one command to the box and is done.
BoxStep Click(const char* kind, int id) {
    return {kind, [id](HWND box) {
                PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(id), 0);
                return true;
            }};
}

// The dialling box: dial, wait until the line has answered (connected,
// or the call ended), then the outcome's button.
BoxStep DialThen(int outcome) {
    auto dialled = std::make_shared<bool>(false);
    return {"dial", [outcome, dialled](HWND box) {
                auto* record =
                    reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(box, DWLP_USER));
                if (!*dialled) {
                    *dialled = true;
                    PostMessageA(box, WM_COMMAND, IDD_DIAL, 0);
                    return false;
                }
                const bool answered = record->DialState >= 2 || record->Link.Connected != 0;
                if (!answered || !IsWindowEnabled(GetDlgItem(box, outcome)))
                    return false;
                PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(outcome), 0);
                return true;
            }};
}

SYSTEMTIME FixedNow;
void FixedClock(SYSTEMTIME* now) {
    *now = FixedNow;
}

class WholeInterview : public DataWindowStartUpTest {
  protected:
    void SetUp() override {
        DataWindowStartUpTest::SetUp();
        InstallTelephoneServices();
        for (const char* name : PhoneFiles)
            FileWriteBytes(folder.File(name),
                           FileBytes(FixturePath(std::string("..\\demo\\") + name)));
        std::strcpy(TheState->CommandLineFile, folder.File("Phone.kif").c_str());
        TestEditionCode = 32;
        SystemNamesSet("anna", "STATION1");
        SystemNamesToGlobal(TheGlobal);
        TheGlobal->UserNumber = 7;
        FixedNow = SYSTEMTIME{2026, 12, 2, 15, 18, 40, 0, 0};
        SetCallClock(FixedClock);
        FakeTelephonyInstall(&line);
        line.AfterMakeCall = {{2, LINECALLSTATE_RINGBACK, 0}, {2, LINECALLSTATE_CONNECTED, 0}};
        Steps.clear();
        BoxesSeen.clear();
        timer = SetTimer(nullptr, 0, 20, &StepTick);
        before = Files();
    }
    void TearDown() override {
        Steps.clear();
        PumpUntil([] { return false; }, 10); // open boxes are left
        KillTimer(nullptr, timer);
        if (window != nullptr && IsWindow(window))
            DestroyWindow(window);
        MessagesPump();
        FakeTelephonyRemove();
        SetCallClock(nullptr);
        SystemNamesSet(nullptr, nullptr);
        SystemNamesToGlobal(TheGlobal);
        TheGlobal->UserNumber = 0;
        TestEditionCode = 31;
        DataWindowStartUpTest::TearDown();
    }

    std::map<std::string, std::string> Files() {
        std::map<std::string, std::string> files;
        for (const char* name : PhoneFiles)
            files[name] = FileBytes(folder.File(name));
        return files;
    }
    // Pumps the window's messages until the condition holds or the steps
    // run out and the boxes are gone (at most about 5 s).
    template <typename Condition> bool PumpUntil(Condition condition, int rounds = 250) {
        for (int i = 0; i < rounds && !condition(); ++i) {
            MessagesPump();
            Sleep(20);
        }
        return condition();
    }
    // Answers the interview's two questions from Q1 on: Q1's code, then
    // the visits of Q2.
    void KeyInterview(const char* shop, const char* visits) {
        DataWindowRecord* r = Record();
        ASSERT_EQ(Current(), "INTRO") << "the walk goes on after the sample's own answers";
        Command(IDM_MOVEDOWN);
        ASSERT_EQ(Current(), "Q1");
        Keys(shop);
        Command(IDM_MOVEDOWN);
        ASSERT_EQ(Current(), "Q2");
        Command(IDDE_NUMBERCLEAR);
        Keys(visits, r->hwndResponseEdit);
        Command(IDM_MOVEDOWN);
    }
    std::string Current() {
        DataWindowRecord* r = Record();
        if (r == nullptr || r->CurrentValueType == 0)
            return "{end}";
        return r->CurrentEntryName;
    }

    FakeTelephony line;
    UINT_PTR timer = 0;
    std::map<std::string, std::string> before;
};

// The demonstration sample's line of a serial, with fields put in.
std::string SampleLine(int64_t serial) {
    std::string line(200, ' ');
    char text[8];
    std::snprintf(text, sizeof text, "%05d", static_cast<int>(serial));
    line.replace(0, 5, text);
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(serial));
    line.replace(9, 13, std::string("0161 496 ") + text);
    line[25] = serial % 2 == 1 ? '1' : '2';
    return line;
}
void Put(std::string& line, int column, const std::string& text) {
    line.replace(static_cast<size_t>(column - 1), text.size(), text);
}
// The call of this test in the history's first slot: result code, its
// text, the fixed clock's date and time, the interviewer; one call so far.
void PutCall(std::string& line, const char* code, const char* text) {
    Put(line, 32, code);
    Put(line, 34, text);
    Put(line, 58, "20261215184000");
    Put(line, 72, "anna");
    Put(line, 82, "007");
    Put(line, 138, "00101");
}
std::string Lines(const std::string& bytes, size_t first, size_t count) {
    return bytes.substr(first * LineLength, count * LineLength);
}
// The data file after the interview of a sample answered "2" and "12":
// the sample's line with its call, the answers and end status 1, without
// trailing blanks.
std::string SavedInterview(int64_t serial) {
    std::string saved = SampleLine(serial);
    PutCall(saved, "01", "Interview in progress");
    Put(saved, 192, "anna");
    Put(saved, 27, "212");
    Put(saved, 30, "01");
    saved.erase(saved.find_last_not_of(' ') + 1);
    return saved + "\r\n";
}

// Where sample i's status bytes (state, tries, last result, previous
// result) lie in the index: after the header and the six position records.
size_t StatusAt(int i) {
    return 160 + 6 * 8 + static_cast<size_t>(i) * 4;
}
std::vector<int> StatusBytes(const std::string& index, int i) {
    std::vector<int> bytes;
    for (size_t b = 0; b < 4; ++b)
        bytes.push_back(static_cast<unsigned char>(index[StatusAt(i) + b]));
    return bytes;
}

// A sample is taken, dialled through the telephony line, interviewed and
// saved with end status 1.
TEST_F(WholeInterview, SampleDialledInterviewedAndSaved) {
    Steps = {Click("start", IDD_SAMPLE), DialThen(IDD_SUCCESS), Click("end", IDDE_ENDSAVE),
             Click("start", IDD_CLOSE)};
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 2; }));
    DataWindowRecord* r = Record();
    const int64_t serial = r->CurrentRecord.Serial;
    ASSERT_GE(serial, 101);
    ASSERT_LE(serial, 106);
    const int i = static_cast<int>(serial - 101);
    KeyInterview("2", "12");
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); }));
    PumpUntil([&] { return Record() == nullptr || Record()->Mode == ModeView; });
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "end", "start"}));
    const std::string number = "01614960" + std::to_string(serial);
    EXPECT_EQ(line.Calls,
              (std::vector<std::string>{"init TAVIR 1", "open 0", "call " + number + " 10", "drop",
                                        "close", "shutdown"}));

    const std::map<std::string, std::string> after = Files();
    // The sample's record holds the call; the rest of the sample is as it was.
    std::string called = SampleLine(serial);
    PutCall(called, "01", "Interview in progress");
    Put(called, 192, "anna");
    const std::string& sample = after.at("Phone Sample.asc");
    ASSERT_EQ(sample.size(), before.at("Phone Sample.asc").size());
    EXPECT_EQ(Lines(sample, i, 1), called + "\r\n");
    EXPECT_EQ(Lines(sample, 0, i) + Lines(sample, i + 1, 6),
              Lines(before.at("Phone Sample.asc"), 0, i) +
                  Lines(before.at("Phone Sample.asc"), i + 1, 6));
    // The data file holds the interview with its answers and end status.
    EXPECT_EQ(after.at("Phone.asc"), before.at("Phone.asc") + SavedInterview(serial));
    // Only the called sample's status changed: done, one try, result 1.
    const std::string& index = after.at("Phone Sample.ksp");
    EXPECT_EQ(StatusBytes(index, i), (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(index.substr(0, StatusAt(i)) + index.substr(StatusAt(i) + 4),
              before.at("Phone Sample.ksp").substr(0, StatusAt(i)) +
                  before.at("Phone Sample.ksp").substr(StatusAt(i) + 4));
    // The region's cell counts the interview as saved and no longer in progress.
    // The job ships with one interview saved in each region.
    const std::string north = serial % 2 == 1 ? "2" : "1", south = serial % 2 == 1 ? "1" : "2";
    EXPECT_EQ(after.at("Phone Quota.csv"),
              "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,"
              "Progress,Progress %\r\n"
              "TARGET,\"REGION\",1,\"North\",3," +
                  north +
                  ",0,0,0,0,0\r\n"
                  "TARGET,\"REGION\",2,\"South\",3," +
                  south + ",0,0,0,0,0\r\n");
    EXPECT_EQ(after.at("Phone Partial.asc"), before.at("Phone Partial.asc"));
    EXPECT_EQ(AllBoxes().find("Unable"), std::string::npos) << AllBoxes();
}

// The introduction the author wrote for the interview has its line in the
// telephone layout: the interview opens on it, and Up from the first
// question goes back to it.
TEST_F(WholeInterview, TheIntroductionIsListedAndShown) {
    Steps = {Click("start", IDD_SAMPLE), DialThen(IDD_SUCCESS)};
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty() && Record() && Record()->RecordOpen; }));
    ASSERT_EQ(Current(), "INTRO");
    Command(IDM_MOVEDOWN);
    ASSERT_EQ(Current(), "Q1");
    Command(IDM_MOVEUP);
    EXPECT_EQ(Current(), "INTRO");
}

// A call that is not answered goes back to the sample through the failure
// box: dead (failed contact) or left as sample for another try.  Only the
// called sample's record and status change; nothing reaches the data file.
TEST_F(WholeInterview, UnansweredCallsEndInTheSamplesStatus) {
    const struct {
        const char* Name;
        DWORD Disconnect;
        int Button;
        const char *Code, *Text;
        std::vector<int> Status; // state, tries, last result, previous
    } cases[] = {
        {"busy, dead", LINEDISCONNECTMODE_BUSY, IDD_FAILURE, "03", "Busy", {2, 1, 3, 0}},
        {"no answer, left as sample",
         LINEDISCONNECTMODE_NOANSWER,
         IDD_SAMPLE,
         "02",
         "No answer",
         {0, 1, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const char* name : PhoneFiles)
            FileWriteBytes(folder.File(name), before.at(name));
        line.Calls.clear();
        line.AfterMakeCall = {{2, LINECALLSTATE_RINGBACK, 0},
                              {2, LINECALLSTATE_DISCONNECTED, c.Disconnect}};
        BoxesSeen.clear();
        int64_t serial = 0;
        Steps = {Click("start", IDD_SAMPLE),
                 DialThen(IDD_FAILURE),
                 {"fail",
                  [&](HWND box) {
                      auto* record =
                          reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(box, DWLP_USER));
                      serial = record->CurrentRecord.Serial;
                      PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(c.Button), 0);
                      return true;
                  }},
                 Click("start", IDD_CLOSE)};
        // The closed start box leaves no record in hand: the window may end.
        Open();
        ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
        EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "fail", "start"}));
        ASSERT_GE(serial, 101);
        const int i = static_cast<int>(serial - 101);
        const std::map<std::string, std::string> after = Files();
        std::string called = SampleLine(serial);
        PutCall(called, c.Code, c.Text);
        Put(called, 192, "anna");
        EXPECT_EQ(Lines(after.at("Phone Sample.asc"), i, 1), called + "\r\n");
        const std::string& index = after.at("Phone Sample.ksp");
        EXPECT_EQ(StatusBytes(index, i), c.Status);
        EXPECT_EQ(index.substr(0, StatusAt(i)) + index.substr(StatusAt(i) + 4),
                  before.at("Phone Sample.ksp").substr(0, StatusAt(i)) +
                      before.at("Phone Sample.ksp").substr(StatusAt(i) + 4));
        for (const char* name : {"Phone.asc", "Phone Partial.asc", "Phone Quota.csv"})
            EXPECT_EQ(after.at(name), before.at(name)) << name;
        DestroyWindow(window);
        MessagesPump();
    }
}

// Chooses a reason of the failure box by its result code (the list
// begins at code 2), then the outcome's button.
BoxStep FailWith(int code, int button) {
    return {"fail", [code, button](HWND box) {
                HWND list = GetDlgItem(box, IDD_FAILLIST);
                SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(code - 2), 0);
                SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDD_FAILLIST, LBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(list));
                PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
                return true;
            }};
}

// A call back is arranged in the failure box and the appointment box: the
// record goes to the partial file with its appointment; the sample reads
// done.
TEST_F(WholeInterview, AppointmentGoesToThePartialFile) {
    BoxReplyPush("1"); // no time set: keep the proposed one
    int64_t serial = 0;
    const BoxStep fail = FailWith(10, IDD_APPOINT);
    Steps = {Click("start", IDD_SAMPLE), DialThen(IDD_FAILURE),
             {"fail",
              [&serial, act = fail.Act](HWND box) {
                  serial = reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(box, DWLP_USER))
                               ->CurrentRecord.Serial;
                  return act(box);
              }},
             Click("appoint", IDOK), Click("start", IDD_CLOSE)};
    Open();
    // ZZZEND and the entries after it are system entries, which have no
    // lines in an interview: nothing after it waits for the interviewer.
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "fail", "appoint", "start"}));
    ASSERT_GE(serial, 101);
    const int i = static_cast<int>(serial - 101);

    // The call, and the appointment proposed two minutes ahead with a delay
    // of two minutes, low priority, for anyone.
    std::string called = SampleLine(serial);
    PutCall(called, "10", "Call back");
    Put(called, 143,
        "20261215184200000002"
        "30000");
    Put(called, 192, "anna");
    const std::map<std::string, std::string> after = Files();
    EXPECT_EQ(Lines(after.at("Phone Sample.asc"), i, 1), called + "\r\n");
    EXPECT_EQ(StatusBytes(after.at("Phone Sample.ksp"), i), (std::vector<int>{1, 1, 1, 0}));
    // The partial file gains a slot; ZZZEND holds the appointment's end
    // status (5, partial), which no walk past it has turned into 1.
    // The number keeps the sample's own text, blanks and all.
    std::string partial = called;
    Put(partial, 30, "05");
    EXPECT_EQ(after.at("Phone Partial.asc"), before.at("Phone Partial.asc") + partial + "\r\n");
    for (const char* name : {"Phone.asc", "Phone Quota.csv"})
        EXPECT_EQ(after.at(name), before.at(name)) << name;
}

// An appointment of the partial file is fetched by its serial, called and
// finished: the record moves to the data file with its earlier call kept
// in the history's second slot and its stored appointment, comment and
// the name of the interviewer who set the appointment, and its slot in the
// partial file is wiped.
TEST_F(WholeInterview, PartialInterviewIsResumedAndFinished) {
    std::string partialFile = before.at("Phone Partial.asc");
    partialFile.replace(191, 3, "bob");
    FileWriteBytes(folder.File("Phone Partial.asc"), partialFile);
    before = Files();
    Steps = {{"start",
              [](HWND box) {
                  SetDlgItemTextA(box, IDD_SERIAL, "201");
                  PostMessageA(box, WM_COMMAND, IDD_GETSERIAL, 0);
                  return true;
              }},
             DialThen(IDD_SUCCESS),
             Click("end", IDDE_ENDSAVE),
             Click("start", IDD_CLOSE)};
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 2; }));
    DataWindowRecord* r = Record();
    ASSERT_EQ(r->CurrentRecord.Serial, 201);
    KeyInterview("3", "4");
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); }));
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "end", "start"}));
    EXPECT_EQ(line.Calls[2], "call 01614960201 10");

    const std::map<std::string, std::string> after = Files();
    std::string saved = SampleLine(201);
    Put(saved, 10, "0161 496 0201");
    Put(saved, 26, "1304");
    Put(saved, 30, "01");
    PutCall(saved, "01", "Interview in progress");
    Put(saved, 85, "10Call back");
    Put(saved, 111, "20261214181500anna      007");
    Put(saved, 138, "00201");
    // The comment and the appointment stay with the record.
    Put(saved, 143,
        "20261201190000000030"
        "1"
        "0000"
        "after the news");
    Put(saved, 192, "bob");
    saved.erase(saved.find_last_not_of(' ') + 1);
    EXPECT_EQ(after.at("Phone.asc"), before.at("Phone.asc") + saved + "\r\n");
    const std::string& partial = before.at("Phone Partial.asc");
    EXPECT_EQ(after.at("Phone Partial.asc"),
              std::string(200, ' ') + "\r\n" + partial.substr(LineLength));
    EXPECT_NE(after.at("Phone Quota.csv").find("\"North\",3,2,0,0,0,0,0"), std::string::npos)
        << after.at("Phone Quota.csv");
    EXPECT_EQ(after.at("Phone Sample.asc"), before.at("Phone Sample.asc"));
}

// A partial record's stored comment is shown in the dialling box, and an
// outcome chosen there keeps it: "Call back later" and the appointment's
// OK rewrite serial 201 with its comment.  Once the box showed an empty
// comment for a record just read, and the outcome wrote that back.
TEST_F(WholeInterview, PartialRecordKeepsItsCommentThroughAnotherCallBack) {
    BoxReplyPush("1"); // no time set: keep the proposed one
    std::string comment = "?";
    Steps = {{"start",
              [](HWND box) {
                  SetDlgItemTextA(box, IDD_SERIAL, "201");
                  PostMessageA(box, WM_COMMAND, IDD_GETSERIAL, 0);
                  return true;
              }},
             {"dial",
              [&comment](HWND box) {
                  char text[64] = "";
                  GetDlgItemTextA(box, IDD_SHORT, text, sizeof text);
                  comment = text;
                  PostMessageA(box, WM_COMMAND, IDD_FAILURE, 0);
                  return true;
              }},
             FailWith(11, IDOK),
             Click("appoint", IDOK),
             Click("start", IDD_CLOSE)};
    Open(); // the flow runs in the start-up, which ends in view mode
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "fail", "appoint", "start"}));
    EXPECT_EQ(comment, "after the news");
    const std::string partial = Files().at("Phone Partial.asc");
    int copies = 0;
    for (size_t at = 0; at + LineLength <= partial.size(); at += LineLength) {
        const std::string line = partial.substr(at, LineLength - 2);
        if (line.compare(0, 5, "00201") != 0)
            continue;
        ++copies;
        EXPECT_EQ(line.substr(167, 24), "after the news          ") << line;
        EXPECT_EQ(line.substr(31, 2), "11") << "the call's reason";
    }
    EXPECT_EQ(copies, 1) << partial;
}

// Gets a serial through the start box's serial edit.
BoxStep GetSerial(const char* serial) {
    return {"start", [serial](HWND box) {
                SetDlgItemTextA(box, IDD_SERIAL, serial);
                PostMessageA(box, WM_COMMAND, IDD_GETSERIAL, 0);
                return true;
            }};
}

// The line of a slot of the partial file (or of the data file) that holds
// the serial; empty when none does.
std::string LineOfSerial(const std::string& bytes, const char* serial) {
    std::string found;
    for (size_t at = 0; at + LineLength <= bytes.size(); at += LineLength)
        if (bytes.compare(at, 5, serial) == 0)
            found = bytes.substr(at, LineLength);
    return found;
}

// The quota file with the two regions' counts: saved, rejected, finished
// and in progress.
std::string QuotaText(int northSaved, int southSaved, const char* southRest = "0,0,0,0,0",
                      const char* northRest = "0,0,0,0,0") {
    return "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,"
           "Progress,Progress %\r\n"
           "TARGET,\"REGION\",1,\"North\",3," +
           std::to_string(northSaved) + "," + northRest +
           "\r\n"
           "TARGET,\"REGION\",2,\"South\",3," +
           std::to_string(southSaved) + "," + southRest + "\r\n";
}

// Three calls in one run, each ending another way: appointment 201 is
// dialled and found a wrong number (dead), a sample is interviewed and
// saved, and appointment 202 is interviewed, broken off and continued later
// with a new appointment.  Every record holds its own call and nothing of
// the calls before it: 202 once took 201's "Wrong number" as its result,
// and the interview after a successful one claimed its quota cell as
// finished instead of in progress.  Resumed records keep what they stored:
// their call history, appointment and comment.
TEST_F(WholeInterview, ThreeCallsEachKeepTheirOwnOutcome) {
    int64_t sampled = 0;
    std::string quotaDuringResume;
    Steps = {GetSerial("201"),
             Click("dial", IDD_FAILURE),
             FailWith(6, IDD_FAILURE),
             Click("start", IDD_SAMPLE),
             DialThen(IDD_SUCCESS),
             Click("end", IDDE_ENDSAVE),
             GetSerial("202"),
             Click("dial", IDD_SUCCESS),
             Click("abort", IDD_ABORTLATER),
             {"appoint",
              [](HWND box) {
                  PostMessageA(box, WM_COMMAND, IDDA_LATER, 0);
                  PostMessageA(box, WM_COMMAND, IDOK, 0);
                  return true;
              }},
             Click("start", IDD_CLOSE)};
    ASSERT_TRUE(Open()) << AllBoxes();
    // The failed call went back to the start box, which took the sample.
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 6 && Record() && Record()->RecordOpen; }))
        << AllBoxes();
    DataWindowRecord* r = Record();
    sampled = r->CurrentRecord.Serial;
    ASSERT_GE(sampled, 103);
    ASSERT_LE(sampled, 106);
    KeyInterview("2", "12");
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 3 && Record() && Record()->RecordOpen; }))
        << AllBoxes();
    ASSERT_EQ(r->CurrentRecord.Serial, 202);
    for (int i = 0; i < 6 && Current() != "Q1"; ++i)
        Command(IDM_MOVEDOWN);
    ASSERT_EQ(Current(), "Q1");
    Keys("3");
    Command(IDM_MOVEDOWN);
    quotaDuringResume = FileBytes(folder.File("Phone Quota.csv"));
    Command(IDM_ABANDONSERIAL);
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "fail", "start", "dial", "end",
                                                   "start", "dial", "abort", "appoint", "start"}));
    const std::map<std::string, std::string> after = Files();

    // 201 ended dead: it goes to the data file as aborted with the wrong
    // number in the history's first slot and its appointment's call in the
    // second, its appointment and comment as stored.
    std::string dead = std::string(LineOfSerial(before.at("Phone Partial.asc"), "00201"), 0, 200);
    Put(dead, 30, "04");
    Put(dead, 32, "06Wrong number            20261215184000anna      007");
    Put(dead, 85, "10Call back               20261214181500anna      007");
    Put(dead, 138, "00201");
    Put(dead, 143,
        "20261201190000000030"
        "1"
        "0000");
    dead.erase(dead.find_last_not_of(' ') + 1);
    // 202 went back to the partial file as an interview continued later:
    // result 1, its earlier call back in the second slot, the new
    // appointment an hour ahead, its comment kept.
    std::string later = std::string(LineOfSerial(before.at("Phone Partial.asc"), "00202"), 0, 200);
    Put(later, 27, "3");
    Put(later, 30, "05");
    Put(later, 32, "01Interview               20261215184000anna      007");
    Put(later, 85, "11Call back later         20261214183000anna      007");
    Put(later, 138, "00201");
    Put(later, 143,
        "20261215194000000060"
        "3"
        "0007");
    Put(later, 192, "anna");
    EXPECT_EQ(after.at("Phone.asc"),
              before.at("Phone.asc") + dead + "\r\n" + SavedInterview(sampled));
    EXPECT_EQ(LineOfSerial(after.at("Phone.asc"), "00202"), "");
    EXPECT_EQ(LineOfSerial(after.at("Phone Partial.asc"), "00201"), "");
    EXPECT_EQ(LineOfSerial(after.at("Phone Partial.asc"), "00202"), later + "\r\n");
    // The sample's region has the saved interview; 202 (South) was in
    // progress while it was keyed and gave its claim back.
    const bool north = sampled % 2 == 1;
    EXPECT_EQ(quotaDuringResume, QuotaText(north ? 2 : 1, north ? 1 : 2, "0,0,0,1,0"))
        << "claimed in progress";
    EXPECT_EQ(after.at("Phone Quota.csv"), QuotaText(north ? 2 : 1, north ? 1 : 2));
}

// An appointment whose quota cell has filled since it was made: asked
// whether to complete it (439), the interviewer says No; the end box shows
// it out of quota and saves it to the data file with everything it stored
// (its calls, comment and appointment), and the cell counts one rejected
// respondent.  Once only TELNUM, REGION and ZZZEND were written and the
// rejection was counted twice.  The call before it, a sample interviewed
// and saved, is as any other.
TEST_F(WholeInterview, AppointmentOutOfQuotaKeepsWhatItStored) {
    // South wants 2: one saved and one in progress elsewhere fill it.
    std::string quota = QuotaText(1, 1, "0,0,0,1,100");
    quota.replace(quota.find("\"South\",3"), 9, "\"South\",2");
    FileWriteBytes(folder.File("Phone Quota.csv"), quota);
    before = Files();
    const BoxStep get = GetSerial("202");
    Steps = {{"start",
              [act = get.Act](HWND box) {
                  BoxReplyPush("N"); // 439: do not complete it
                  return act(box);
              }},
             Click("end", IDDE_ENDSAVE),
             Click("start", IDD_CLOSE)};
    Open(); // the flow runs in the start-up, which ends in view mode
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "end", "start"})) << AllBoxes();
    EXPECT_NE(AllBoxes().find("now out of quota?"), std::string::npos) << AllBoxes();
    const std::map<std::string, std::string> after = Files();
    std::string out = std::string(LineOfSerial(before.at("Phone Partial.asc"), "00202"), 0, 200);
    Put(out, 30, "02");
    Put(out, 82, "007");
    Put(out, 138, "00100");
    Put(out, 143,
        "20261214103000000060"
        "3"
        "0007");
    out.erase(out.find_last_not_of(' ') + 1);
    EXPECT_EQ(after.at("Phone.asc"), before.at("Phone.asc") + out + "\r\n");
    EXPECT_EQ(LineOfSerial(after.at("Phone Partial.asc"), "00202"), "");
    quota.replace(quota.find(",2,1,0,0,0,1,100"), 16, ",2,1,1,0,0,1,100");
    EXPECT_EQ(after.at("Phone Quota.csv"), quota);
}

// "&Delete questionnaire" in the middle of an interview deletes nothing:
// the interview is not on the data file.  Once its end box saved it to the
// partial file and the deletion then wiped that line and took another
// serial out of the serial index, so that serial 102, on file, could be
// taken again.  Here the refused command leaves the interview in hand; it
// is finished and saved, and 102 is still refused as on file (402).
TEST_F(WholeInterview, DeleteInTheMiddleOfAnInterviewDeletesNothing) {
    Steps = {Click("start", IDD_SAMPLE),
             DialThen(IDD_SUCCESS),
             Click("end", IDDE_ENDSAVE),
             {"start", [](HWND box) {
                  SetDlgItemTextA(box, IDD_SERIAL, "102");
                  SendMessageA(box, WM_COMMAND, IDD_GETSERIAL, 0);
                  PostMessageA(box, WM_COMMAND, IDD_CLOSE, 0);
                  return true;
              }}};
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 2 && Record() && Record()->RecordOpen; }))
        << AllBoxes();
    DataWindowRecord* r = Record();
    const int64_t serial = r->CurrentRecord.Serial;
    Command(IDM_DELRECORD);
    EXPECT_EQ(r->CurrentRecord.Serial, serial);
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial"}));
    KeyInterview("2", "12");
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "end", "start"}));
    EXPECT_NE(AllBoxes().find("already present in the data file"), std::string::npos) << AllBoxes();
    const std::map<std::string, std::string> after = Files();
    EXPECT_EQ(after.at("Phone.asc"), before.at("Phone.asc") + SavedInterview(serial));
    EXPECT_EQ(after.at("Phone Partial.asc"), before.at("Phone Partial.asc"));
}

// Test input from the start box ends as the next test record is asked
// for: the next-serial box proposes the serial after the test's, its OK
// starts a test record under the serial given and its Cancel goes back to
// the start box.  Once every end of a test record began another, with no
// menu and no way out.  A test writes nothing.
TEST_F(WholeInterview, TestInputEndsThroughTheNextSerialBox) {
    std::string proposed;
    Steps = {Click("start", IDD_TEST),
             Click("abort", IDD_ABORTDISCARD),
             {"next",
              [&proposed](HWND box) {
                  char text[32] = "";
                  GetDlgItemTextA(box, IDD_NEXTSERIAL, text, sizeof text);
                  proposed = text;
                  SetDlgItemTextA(box, IDD_NEXTSERIAL, "77");
                  PostMessageA(box, WM_COMMAND, IDOK, 0);
                  return true;
              }},
             Click("abort", IDD_ABORTDISCARD),
             Click("next", IDCANCEL),
             Click("start", IDD_CLOSE)};
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 5 && Record() && Record()->TestMode; }))
        << AllBoxes();
    DataWindowRecord* r = Record();
    const int64_t first = r->CurrentRecord.Serial;
    Command(IDM_ABANDONSERIAL);
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 3 && r->TestMode && r->RecordOpen; }))
        << AllBoxes();
    EXPECT_EQ(proposed, std::to_string(first + 1));
    EXPECT_EQ(r->CurrentRecord.Serial, 77);
    Command(IDM_ABANDONSERIAL);
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
    PumpUntil([&] { return Record() == nullptr || Record()->Mode == ModeView; });
    EXPECT_EQ(BoxesSeen,
              (std::vector<std::string>{"start", "abort", "next", "abort", "next", "start"}));
    EXPECT_TRUE(Record() == nullptr || !Record()->TestMode);
    EXPECT_EQ(Files(), before);
}

// A command that leaves an interview through the end box ("Find serial"
// here) saves it as partial with the appointment stamps: today's date and
// time, priority 1 and the interviewer.  A new record gets the stamps; a
// resumed appointment keeps its date, time, delay, priority and owner as
// stored, which it once lost (the start box then listed it as late).
TEST_F(WholeInterview, InterviewsLeftThroughTheEndBoxAreStampedAsPartial) {
    Steps = {Click("start", IDD_SAMPLE), DialThen(IDD_SUCCESS),      Click("end", IDDE_ENDSAVE),
             GetSerial("201"),           Click("dial", IDD_SUCCESS), Click("end", IDDE_ENDSAVE),
             Click("start", IDD_CLOSE)};
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 5 && Record() && Record()->RecordOpen; }))
        << AllBoxes();
    DataWindowRecord* r = Record();
    const int64_t sampled = r->CurrentRecord.Serial;
    Command(IDM_MOVEDOWN);
    ASSERT_EQ(Current(), "Q1");
    Keys("4");
    Command(IDM_MOVEDOWN);
    Command(IDM_SERIALFIND);
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 2 && Record() && Record()->RecordOpen; }))
        << AllBoxes();
    ASSERT_EQ(r->CurrentRecord.Serial, 201);
    for (int i = 0; i < 6 && Current() != "Q1"; ++i)
        Command(IDM_MOVEDOWN);
    ASSERT_EQ(Current(), "Q1");
    Keys("3");
    Command(IDM_MOVEDOWN);
    Command(IDM_SERIALFIND);
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
    EXPECT_EQ(BoxesSeen,
              (std::vector<std::string>{"start", "dial", "end", "start", "dial", "end", "start"}));
    const std::map<std::string, std::string> after = Files();
    std::string fresh = SampleLine(sampled);
    Put(fresh, 27, "4");
    PutCall(fresh, "01", "Interview in progress");
    Put(fresh, 143,
        "20261215184000"
        "      "
        "1"
        "    ");
    Put(fresh, 192, "anna");
    std::string resumed =
        std::string(LineOfSerial(before.at("Phone Partial.asc"), "00201"), 0, 200);
    Put(resumed, 27, "3");
    Put(resumed, 30, "  "); // the end box's save leaves ZZZEND as the walk left it
    Put(resumed, 32, "01Interview in progress   20261215184000anna      007");
    Put(resumed, 85, "10Call back               20261214181500anna      007");
    Put(resumed, 138, "00201");
    Put(resumed, 143,
        "20261201190000000030"
        "1"
        "0000");
    Put(resumed, 192, "anna");
    EXPECT_EQ(LineOfSerial(after.at("Phone Partial.asc"), SampleLine(sampled).substr(0, 5).c_str()),
              fresh + "\r\n");
    EXPECT_EQ(LineOfSerial(after.at("Phone Partial.asc"), "00201"), resumed + "\r\n");
    EXPECT_EQ(after.at("Phone.asc"), before.at("Phone.asc"));
    EXPECT_EQ(after.at("Phone Quota.csv"), before.at("Phone Quota.csv"));
}

// The other station of the tests below: it holds the end of the shared
// data file, as a station does while it appends, and when this station's
// append has found the end held once, it appends its record and lets go.
struct OtherStation {
    HANDLE File = INVALID_HANDLE_VALUE;
    int64_t End = 0;
    std::string Text;
};
OtherStation Other;
constexpr int64_t OtherLockLength = 1000;
void OtherStationAppends(DWORD) {
    if (!FileHandleOpen(Other.File))
        return;
    FileWriteAt(Other.File, Other.End, Other.Text.data(), static_cast<DWORD>(Other.Text.size()));
    FileUnlock(Other.File, Other.End, OtherLockLength);
    FileClose(&Other.File);
}

// Two stations of the job (which remembers its serials) take the same new
// serial: while this one interviews under 300, the other saves its own
// interview under 300 to the shared data file, either some time before
// this station saves or at the very moment of its save, while this
// station's append waits for the end of the file.  Either way 300 is
// refused (402) and the interviewer gives 301 in the change box, or
// cancels it and is back in the record with nothing stored; the data file
// holds each interview once.  Once both were stored under 300 and the next
// scan moved the first to the recovery file; then a check made just before
// the write still let a save landing at the same moment through.
TEST_F(WholeInterview, ASerialAnotherStationWroteMeanwhileIsNotStoredTwice) {
    const struct {
        bool AtTheWrite;
        bool Cancel;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        const bool atTheWrite = c.AtTheWrite;
        SCOPED_TRACE(std::string(atTheWrite ? "written while this station's append waits"
                                            : "written while this station interviews") +
                     (c.Cancel ? ", change cancelled" : ""));
        if (window != nullptr && IsWindow(window))
            DestroyWindow(window);
        MessagesPump();
        window = nullptr;
        for (const auto& [name, bytes] : before)
            FileWriteBytes(folder.File(name), bytes);
        BoxesSeen.clear();
        Steps = {{"start",
                  [](HWND box) {
                      SetDlgItemTextA(box, IDD_SERIAL, "300");
                      PostMessageA(box, WM_COMMAND, IDD_ADDSERIAL, 0);
                      return true;
                  }},
                 {"new serial",
                  [](HWND box) {
                      SetDlgItemTextA(box, IDD_NEWPHONE, "0161 496 0300");
                      PostMessageA(box, WM_COMMAND, IDOK, 0);
                      return true;
                  }},
                 Click("end", IDDE_ENDSAVE),
                 {"change serial",
                  [](HWND box) {
                      SetDlgItemTextA(box, IDD_CHANGENEW, "301");
                      PostMessageA(box, WM_COMMAND, IDOK, 0);
                      return true;
                  }},
                 Click("start", IDD_CLOSE)};
        if (c.Cancel) {
            Steps.pop_back();
            Steps.back() = Click("change serial", IDCANCEL);
        }
        const size_t afterTheStart = Steps.size() - 2;
        ASSERT_TRUE(Open()) << AllBoxes();
        ASSERT_TRUE(PumpUntil([&] {
            return Steps.size() == afterTheStart && Record() && Record()->RecordOpen;
        })) << AllBoxes();
        DataWindowRecord* r = Record();
        ASSERT_EQ(r->CurrentRecord.Serial, 300);
        // The other station's interview under 300, as it writes it.
        std::string other = SampleLine(300);
        Put(other, 10, "0161 496 0399");
        Put(other, 26, "111");
        other.erase(other.find_last_not_of(' ') + 1);
        other += "\r\n";
        const std::string path = folder.File("Phone.asc");
        if (atTheWrite) {
            Other.File = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
            ASSERT_TRUE(FileHandleOpen(Other.File));
            ASSERT_TRUE(FileSize(Other.File, &Other.End).Ok());
            ASSERT_TRUE(FileLock(Other.File, Other.End, OtherLockLength).Ok());
            Other.Text = other;
            SetLockSleepHook(OtherStationAppends);
        } else {
            FileWriteBytes(path, FileBytes(path) + other);
        }
        for (int i = 0; i < 4 && Current() != "REGION"; ++i)
            Command(IDM_MOVEDOWN);
        ASSERT_EQ(Current(), "REGION");
        Keys("2");
        Command(IDM_MOVEDOWN);
        KeyInterview("2", "12");
        const bool done = PumpUntil([&] { return Steps.empty(); });
        SetLockSleepHook(nullptr);
        FileClose(&Other.File);
        ASSERT_TRUE(done) << AllBoxes();
        EXPECT_NE(AllBoxes().find("already present in the data file"), std::string::npos)
            << AllBoxes();
        const std::string data = FileBytes(path);
        ASSERT_EQ(data.compare(0, before.at("Phone.asc").size(), before.at("Phone.asc")), 0);
        const std::string added = data.substr(before.at("Phone.asc").size());
        ASSERT_EQ(added.compare(0, other.size(), other), 0) << added;
        if (c.Cancel) {
            // Back in the record, with the answers as keyed.
            PumpUntil([] { return false; }, 10);
            EXPECT_EQ(BoxesSeen,
                      (std::vector<std::string>{"start", "new serial", "end", "change serial"}));
            EXPECT_EQ(added, other);
            ASSERT_NE(Record(), nullptr);
            EXPECT_TRUE(Record()->RecordOpen);
            EXPECT_EQ(Record()->CurrentRecord.Serial, 300);
            EXPECT_EQ(Record()->CurrentRecord.End, 0);
            continue;
        }
        EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "new serial", "end",
                                                       "change serial", "start"}));
        const std::string ours = added.substr(other.size());
        EXPECT_EQ(ours.substr(0, 5), "00301") << ours;
        EXPECT_EQ(ours.substr(9, 13), "0161 496 0300") << ours;
        EXPECT_EQ(ours.substr(25, 4), "2212") << ours;
        EXPECT_EQ(ours.find("\r\n"), ours.size() - 2) << "one record: " << ours;
    }
}

// The same interview in edition 32 through the predictive dialling server
// (a peer of the tests on this machine): the station logs on when the
// window opens, the dialling box's Dial asks the server to call the sample,
// and the interview is saved as through the telephony line.
TEST_F(WholeInterview, SampleDialledThroughTheDiallingServer) {
    ScratchFolder peerFolder;
    ServerPeer server(peerFolder, std::vector<std::string>(8, "silent"));
    ASSERT_TRUE(server.Started());
    std::string master = FileBytes(folder.File("Phone.kdf"));
    const size_t at = master.find("C T A");
    ASSERT_NE(at, std::string::npos);
    master.insert(at, "C T S N\r\nC X Q 127.0.0.1\r\nC X P " + server.Port() + "\r\n");
    FileWriteBytes(folder.File("Phone.kdf"), master);

    Steps = {Click("start", IDD_SAMPLE), DialThen(IDD_SUCCESS), Click("end", IDDE_ENDSAVE),
             Click("start", IDD_CLOSE)};
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 2; })) << AllBoxes();
    DataWindowRecord* r = Record();
    const int64_t serial = r->CurrentRecord.Serial;
    KeyInterview("2", "12");
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); }));
    DestroyWindow(window);
    MessagesPump();

    EXPECT_TRUE(line.Calls.empty()) << "no telephony line is used";
    // Log on, the call, its end when the interview is over, log off.
    const std::string number = "01614960" + std::to_string(serial);
    EXPECT_EQ(
        server.ReceivedSoFar("Close,"),
        (std::vector<std::string>{"Start,anna,Phone,",
                                  "Dial," + number + ",anna,Phone," + std::to_string(serial) + ",",
                                  "Hangup," + number + ",anna,Phone,", "Close,anna,Phone,"}));
    EXPECT_EQ(FileBytes(folder.File("Phone.asc")), before.at("Phone.asc") + SavedInterview(serial));
}

// An interview broken off before its first answer is left as sample: F11,
// "&Terminate" and the failure box's "&Leave as sample".  The sample's
// record keeps the call with its reason and its status reads fresh again;
// nothing reaches the data or partial files.  While another station holds
// the sample's index entry nothing at all is written and the record stays
// on screen.
TEST_F(WholeInterview, LeaveAsSampleWritesOnlyWhileTheSampleIsHeld) {
    for (const bool heldElsewhere : {false, true}) {
        SCOPED_TRACE(heldElsewhere ? "held elsewhere" : "free");
        for (const char* name : PhoneFiles)
            FileWriteBytes(folder.File(name), before.at(name));
        BoxesSeen.clear();
        Steps = {Click("start", IDD_SAMPLE), Click("dial", IDD_SUCCESS),
                 Click("abort", IDD_ABORTTERMINATE), FailWith(2, IDD_SAMPLE),
                 Click("start", IDD_CLOSE)};
        ASSERT_TRUE(Open()) << AllBoxes();
        ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 3; })) << AllBoxes();
        const int64_t serial = Record()->CurrentRecord.Serial;
        ASSERT_GE(serial, 101);
        const int i = static_cast<int>(serial - 101);
        HANDLE other =
            CreateFileA(folder.File("Phone Sample.ksp").c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        const DWORD position = 160 + 8 * static_cast<DWORD>(i);
        if (heldElsewhere) {
            ASSERT_TRUE(LockFile(other, position, 0, 8, 0));
        }
        // The dialling box's "&Interview" has marked the sample in progress.
        const std::map<std::string, std::string> dialled = Files();
        Command(IDM_ABANDONSERIAL);
        PumpUntil([&] { return Steps.size() <= 1; });
        const std::map<std::string, std::string> after = Files();
        if (heldElsewhere) {
            EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "abort", "fail"}));
            EXPECT_EQ(Record()->CurrentRecord.Serial, serial) << "the record stays";
            EXPECT_EQ(Current(), "INTRO");
            for (const char* name : {"Phone Sample.asc", "Phone Sample.ksp"})
                EXPECT_EQ(after.at(name), dialled.at(name)) << name;
            UnlockFile(other, position, 0, 8, 0);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
            EXPECT_EQ(BoxesSeen,
                      (std::vector<std::string>{"start", "dial", "abort", "fail", "start"}));
            std::string called = SampleLine(serial);
            PutCall(called, "02", "No answer");
            Put(called, 192, "anna");
            EXPECT_EQ(Lines(after.at("Phone Sample.asc"), i, 1), called + "\r\n");
            // Fresh again with the reason as its last result; the write for
            // "&Interview" counted one try and this one counts another.
            const std::string& index = after.at("Phone Sample.ksp");
            EXPECT_EQ(StatusBytes(index, i), (std::vector<int>{0, 2, 2, 1}));
            EXPECT_EQ(index.substr(0, StatusAt(i)) + index.substr(StatusAt(i) + 4),
                      before.at("Phone Sample.ksp").substr(0, StatusAt(i)) +
                          before.at("Phone Sample.ksp").substr(StatusAt(i) + 4));
        }
        CloseHandle(other);
        for (const char* name : {"Phone.asc", "Phone Partial.asc"})
            EXPECT_EQ(after.at(name), dialled.at(name)) << name;
        if (heldElsewhere) {
            EXPECT_EQ(after.at("Phone Quota.csv"), dialled.at("Phone Quota.csv"));
        }
        Steps.clear();
        PumpUntil([] { return false; }, 10);
        DestroyWindow(window);
        MessagesPump();
    }
}

// The data window's Redial with the dialling server, on a record holding
// three numbers: the number box offers them and dials the one chosen, its
// Cancel dials nothing, and with a single number left that one is dialled
// at once.  The server hears exactly the numbers chosen.
TEST_F(WholeInterview, RedialOffersTheRecordsNumbers) {
    ScratchFolder peerFolder;
    ServerPeer server(peerFolder, std::vector<std::string>(12, "silent"));
    ASSERT_TRUE(server.Started());
    std::string master = FileBytes(folder.File("Phone.kdf"));
    master.insert(master.find("C T A"),
                  "C T S N\r\nC X Q 127.0.0.1\r\nC X P " + server.Port() + "\r\n");
    // The comment's columns carry a second and a third number, asked with
    // the first so that the sample's answers hold them.
    const std::string comment = "Q B\r\nQ [ZZZCOM] Comment\r\nT C\r\nL 168L24\r\nQ E\r\n";
    const size_t at = master.find(comment);
    ASSERT_NE(at, std::string::npos);
    master.erase(at, comment.size());
    const std::string first = "L 10L16\r\nQ E\r\n";
    ASSERT_NE(master.find(first), std::string::npos);
    master.insert(master.find(first) + first.size(),
                  "Q B\r\nQ [TELNUM2] Second number\r\nT C\r\nL 168L12\r\nQ E\r\n"
                  "Q B\r\nQ [TELNUM3] Third number\r\nT C\r\nL 180L12\r\nQ E\r\n");
    FileWriteBytes(folder.File("Phone.kdf"), master);
    std::string sample = FileBytes(folder.File("Phone Sample.asc"));
    for (size_t line = 0; line + LineLength <= sample.size(); line += LineLength)
        sample.replace(line + 167, 24,
                       "020 7946 002"
                       "0113 496 003");
    FileWriteBytes(folder.File("Phone Sample.asc"), sample);
    std::string index = FileBytes(folder.File("Phone Sample.ksp"));
    Put32(index, 28, 3); // the index counts the job's numbers
    FileWriteBytes(folder.File("Phone Sample.ksp"), index);

    Steps = {Click("start", IDD_SAMPLE),
             Click("dial", IDD_SUCCESS),
             {"number",
              [](HWND box) {
                  char shown[32] = "";
                  GetDlgItemTextA(box, IDC_EDITTELNUM3, shown, sizeof shown);
                  if (std::strcmp(shown, "0113496003") != 0)
                      return false; // left to the plan's end: the test fails below
                  PostMessageA(box, WM_COMMAND, IDC_BUTTONDIAL3, 0);
                  return true;
              }},
             Click("number", IDCANCEL)};
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 2; })) << AllBoxes();
    DataWindowRecord* r = Record();
    ASSERT_TRUE(r->DialerOn);
    const std::string serial = std::to_string(r->CurrentRecord.Serial);
    Command(IDDE_MAINREDIAL);
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 1; })) << AllBoxes();
    EXPECT_EQ(r->CurrentNumber, 3);
    Command(IDDE_MAINREDIAL);
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
    // Without the other two numbers Redial dials the first without a box.
    for (int slot : {1, 2}) {
        ASSERT_GE(r->Sys.Telnum[slot], 0);
        SetValueText(r, r->pdsAll[r->Sys.Telnum[slot]], "   ");
    }
    r->CurrentNumber = 0;
    Command(IDDE_MAINREDIAL);
    MessagesPump();
    DestroyWindow(window);
    MessagesPump();
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "number", "number"}));

    std::vector<std::string> dialled;
    for (const std::string& message : server.ReceivedSoFar("Close,"))
        if (message.rfind("Dial,", 0) == 0)
            dialled.push_back(message);
    EXPECT_EQ(dialled,
              (std::vector<std::string>{"Dial,0113496003,anna,Phone," + serial + ",",
                                        "Dial,01614960" + serial + ",anna,Phone," + serial + ","}));
}

// The interview in edition 32 through the dialler link: the data window
// starts the link program (a peer of the tests that follows a script),
// "&PDS..." asks it for a call, the call it makes ready is taken by the
// start box, dialled through it and interviewed, and the saved interview
// is reported complete.
TEST_F(WholeInterview, ReadyCallThroughTheDiallerLink) {
    ScratchFolder data;
    CreateDirectoryA(data.File("Kelbo Ltd").c_str(), nullptr);
    FileWriteBytes(data.File("Kelbo Ltd\\Farum Extension.txt"), "21\r\n");
    char keptData[MAX_PATH] = "";
    GetEnvironmentVariableA("PROGRAMDATA", keptData, sizeof keptData);
    SetEnvironmentVariableA("PROGRAMDATA", data.Path().c_str());
    char keptFolder[sizeof TheGlobal->ProgramFolder];
    std::memcpy(keptFolder, TheGlobal->ProgramFolder, sizeof keptFolder);
    std::snprintf(TheGlobal->ProgramFolder, sizeof TheGlobal->ProgramFolder, "%s",
                  TAVIR_PEER_FOLDER);
    SetEnvironmentVariableA("TAVIR_LINK_RECORD", data.File("record.txt").c_str());
    SetEnvironmentVariableA("TAVIR_LINK_SCRIPT", data.File("script.txt").c_str());
    FileWriteBytes(data.File("script.txt"),
                   "connect\nexpect\nexpect\nsend CallReady,103,\\x04\nexpect\n"
                   "send Dialled,1,\nsend CallState,Connected,\n");
    std::string master = FileBytes(folder.File("Phone.kdf"));
    master.insert(master.find("C T A"), "C T S I\r\nC X Q dialler.example\r\nC X P 5060\r\n");
    FileWriteBytes(folder.File("Phone.kdf"), master);

    Steps = {Click("start", IDD_PDS), DialThen(IDD_SUCCESS), Click("end", IDDE_ENDSAVE),
             Click("start", IDD_CLOSE)};
    const bool opened = Open();
    EXPECT_TRUE(opened) << AllBoxes();
    if (opened && PumpUntil([&] { return Steps.size() == 2; })) {
        DataWindowRecord* r = Record();
        EXPECT_EQ(r->CurrentRecord.Serial, 103);
        KeyInterview("2", "12");
        EXPECT_TRUE(PumpUntil([&] { return Steps.empty(); }));
    }
    if (window != nullptr && IsWindow(window))
        DestroyWindow(window);
    MessagesPump();
    SetEnvironmentVariableA("TAVIR_LINK_RECORD", nullptr);
    SetEnvironmentVariableA("TAVIR_LINK_SCRIPT", nullptr);
    SetEnvironmentVariableA("PROGRAMDATA", keptData[0] ? keptData : nullptr);
    std::memcpy(TheGlobal->ProgramFolder, keptFolder, sizeof keptFolder);
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "end", "start"}));
    // The link program's command line, then every message it was sent: the
    // station logs on with its sample point, asks for a call, dials the one
    // made ready, reports it complete with 99 (end status 1), logs off, and
    // the closing window hangs up.
    std::vector<std::string> received = FileLines(data.File("record.txt"));
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].rfind("dialler.example 5060 ", 0), 0u) << received[0];
    received.erase(received.begin());
    EXPECT_EQ(received,
              (std::vector<std::string>{"Logon,anna,Phone,21,REGION,,,,\x04", "Ready,\x04",
                                        "Dial,103,01614960103,\x04", "Complete,99,\x04",
                                        "Logoff,\x04", "HangUp,\x04"}));
    EXPECT_EQ(FileBytes(folder.File("Phone.asc")), before.at("Phone.asc") + SavedInterview(103));
}

// A listing chosen in the middle of an interview is refused (431) before
// the record is left: no file changes, the interview goes on where it was
// and is saved whole at its end.  Once the record went to the partial file
// first and the window was left with nothing to key.
TEST_F(WholeInterview, AListingMidInterviewIsRefusedAndTheInterviewGoesOn) {
    Steps = {Click("start", IDD_SAMPLE), DialThen(IDD_SUCCESS), Click("end", IDDE_ENDSAVE),
             Click("start", IDD_CLOSE)};
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 2; }));
    DataWindowRecord* r = Record();
    const int64_t serial = r->CurrentRecord.Serial;
    Command(IDM_MOVEDOWN);
    ASSERT_EQ(Current(), "Q1");
    Keys("2");
    Command(IDM_MOVEDOWN);
    ASSERT_EQ(Current(), "Q2");
    const std::map<std::string, std::string> during = Files();
    for (int command : {IDM_VIEWSERIALALL, IDM_VIEWSERIALLIST}) {
        SCOPED_TRACE(command);
        BoxesReset();
        Command(command);
        EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{431}) << AllBoxes();
        EXPECT_EQ(Files(), during);
        EXPECT_EQ(r->RecordOpen, 1);
        EXPECT_EQ(Current(), "Q2");
    }
    Command(IDDE_NUMBERCLEAR);
    Keys("12", r->hwndResponseEdit);
    Command(IDM_MOVEDOWN);
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "end", "start"}));
    EXPECT_EQ(Files().at("Phone.asc"), before.at("Phone.asc") + SavedInterview(serial));
    EXPECT_EQ(Files().at("Phone Partial.asc"), before.at("Phone Partial.asc"));
}

// "Build sample file" in the middle of an interview ends the record as a
// partial interview through the end box, and the window then goes on to
// the next record with the start box, as after any save.  Once it was left
// with no record and no start box, and an abandon from there wrote an
// empty record over the one just saved.
TEST_F(WholeInterview, BuildingTheSampleMidInterviewSavesAndGoesOn) {
    Steps = {Click("start", IDD_SAMPLE), DialThen(IDD_SUCCESS), Click("end", IDDE_ENDSAVE),
             Click("start", IDD_CLOSE)};
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_TRUE(PumpUntil([&] { return Steps.size() == 2; }));
    DataWindowRecord* r = Record();
    const int64_t serial = r->CurrentRecord.Serial;
    Command(IDM_MOVEDOWN);
    Keys("2");
    Command(IDM_MOVEDOWN);
    ASSERT_EQ(Current(), "Q2");
    Command(IDM_SAMPBUILD);
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
    EXPECT_EQ(BoxesSeen, (std::vector<std::string>{"start", "dial", "end", "start"}));
    const std::map<std::string, std::string> after = Files();
    EXPECT_EQ(after.at("Phone.asc"), before.at("Phone.asc"));
    const std::string& partial = after.at("Phone Partial.asc");
    ASSERT_EQ(partial.size(), before.at("Phone Partial.asc").size() + LineLength);
    EXPECT_EQ(partial.substr(0, before.at("Phone Partial.asc").size()),
              before.at("Phone Partial.asc"));
    const std::string saved = partial.substr(partial.size() - LineLength);
    const std::string sampled = SampleLine(serial);
    EXPECT_EQ(saved.substr(0, 26), sampled.substr(0, 26)) << "serial, number and region";
    EXPECT_EQ(saved.substr(26, 1), "2") << "Q1";
}

// While the start box is up only the commands that look and help are
// taken: commands posted to the window then (a second station's way in:
// "Add new Telephone questionnaire", or any other command of the menu) open
// no second start box and change no file, and Close ends the one box as
// usual.
TEST_F(WholeInterview, NoCommandRunsUnderTheStartBox) {
    const int posted[] = {
        IDM_ADDTEL,         IDM_ADDCAPI,     IDM_ADDSERIAL,  IDM_OPENFILE,       IDM_DATAI,
        IDM_CSVOUT,         IDM_CSVIN,       IDM_DATAS,      IDM_DATAC,          IDM_SAMPBUILD,
        IDM_TESTPAPER,      IDM_TESTCAPI,    IDM_TESTTEL,    IDM_EXIT,           IDM_UPLIST,
        IDM_DOWNLIST,       IDM_SERIALFIRST, IDM_SERIALLAST, IDM_SERIALFIND,     IDM_UPDATESERIAL,
        IDM_VERIFYSERIAL,   IDM_CHANGE,      IDM_DELRECORD,  IDM_ABANDONSERIAL,  IDM_SAVESERIAL,
        IDM_MOVEDOWN,       IDM_MOVELAST,    IDM_EMPTY,      IDM_LISTWHOLE,      IDM_MAKELIST,
        IDM_OFFLIST,        IDM_OUTPUTLIST,  IDM_DELETELIST, IDM_VIEWSERIALLIST, IDM_VIEWSERIALALL,
        IDME_ANOTHERSERIAL, IDME_ADDCAI,     IDME_TESTCAI,
    };
    int ticks = 0;
    Steps = {{"start", [&](HWND box) {
                  auto* record =
                      reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(box, DWLP_USER));
                  if (ticks++ == 0) {
                      for (int command : posted)
                          PostMessageA(record->hwndData, WM_COMMAND, static_cast<WPARAM>(command),
                                       0);
                      return false;
                  }
                  if (ticks < 20)
                      return false;
                  PostMessageA(box, WM_COMMAND, IDD_CLOSE, 0);
                  return true;
              }}};
    Open();
    ASSERT_TRUE(PumpUntil([&] { return Steps.empty(); })) << AllBoxes();
    PumpUntil([] { return false; }, 10);
    EXPECT_EQ(BoxesSeen, std::vector<std::string>{"start"});
    EXPECT_EQ(Files(), before);
}

// Every message box answered with its Cancel or No (OK where it has
// nothing else), as a wary interviewer answers.
std::vector<std::string> AskedInMatrix;
const char* CancelOrNo(char* text, UINT type) {
    AskedInMatrix.push_back(text);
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
BOOL CancelledFileBox(OPENFILENAMEA*, bool, DWORD* extendedError) {
    *extendedError = 0;
    return FALSE;
}
int NoProgram(const char*, const char*) {
    return 0;
}
void NoViewWindow(HWND, HINSTANCE, int, const char*, const char*, const char*, const char*,
                  const char*, const char*, const char*, int*) {}

// Each command of the data window's menus and keys chosen in the middle of
// an interview (a sample dialled, an appointment resumed), every box
// answered Cancel, No or back to the questionnaire: no file of the job
// changes and the interview goes on where it was, its answers kept and
// the next answer typed into the answer edit taken.
TEST_F(WholeInterview, EveryCommandMidInterviewCancelledChangesNothing) {
    const int commands[] = {
        IDM_OPENFILE,     IDM_DATAI,       IDM_CSVOUT,         IDM_CSVIN,         IDM_DATAS,
        IDM_DATAC,        IDM_SAMPBUILD,   IDM_TESTPAPER,      IDM_TESTCAPI,      IDM_TESTTEL,
        IDM_EXIT,         IDM_UPLIST,      IDM_DOWNLIST,       IDM_SERIALFIRST,   IDM_SERIALLAST,
        IDM_SERIALFIND,   IDM_ADDSERIAL,   IDM_ADDCAPI,        IDM_ADDTEL,        IDM_UPDATESERIAL,
        IDM_VERIFYSERIAL, IDM_CHANGE,      IDM_DELRECORD,      IDM_ABANDONSERIAL, IDM_SAVESERIAL,
        IDM_MOVEUP,       IDM_MOVEDOWN,    IDM_MOVEFIRST,      IDM_MOVELAST,      IDM_EMPTY,
        IDM_DELALL,       IDM_DELREST,     IDM_PAGEUP,         IDM_PAGEDOWN,      IDM_HOME,
        IDM_END,          IDM_LISTWHOLE,   IDM_MAKELIST,       IDM_OFFLIST,       IDM_OUTPUTLIST,
        IDM_DELETELIST,   IDM_VIEWSERIAL,  IDM_VIEWSERIALLIST, IDM_VIEWSERIALALL, IDM_DTVSL,
        IDM_DTVSM,        IDM_PDVG,        IDM_PDVS,           IDM_PDVA,          IDM_PDVL,
        IDM_VIEWOPTIONS,  IDM_OPPRS,       IDM_OPVIEW,         IDM_OPEDIT,        IDM_OPSTYL,
        IDM_STARTUPDIR,   IDM_HELPMENU,    IDM_HELPINPUT,      IDM_HELP,          IDM_ABOUT,
        IDCANCEL,         IDDE_MAINHANGUP,
    };
    const struct {
        const char* Name;
        bool Appointment;
        bool Save; // the end box, where a command brings it, is answered Save
    } states[] = {{"sample", false, false},
                  {"appointment 201", true, false},
                  {"sample, end box Save", false, true}};
    SetProgramStartHook(NoProgram);
    SetViewWindowHook(NoViewWindow);
    SetFileDialogRunner(CancelledFileBox);
    std::string faults;
    const char* only = std::getenv("TAVIR_MATRIX_STATE");
    for (const auto& state : states) {
        if (only != nullptr && std::strcmp(only, state.Name) != 0)
            continue;
        for (int command : commands) {
            for (const char* name : PhoneFiles)
                FileWriteBytes(folder.File(name), before.at(name));
            BoxesReset();
            if (state.Appointment)
                Steps = {GetSerial("201"), Click("dial", IDD_SUCCESS)};
            else
                Steps = {Click("start", IDD_SAMPLE), DialThen(IDD_SUCCESS)};
            BoxesSeen.clear();
            ASSERT_TRUE(Open()) << AllBoxes();
            ASSERT_TRUE(PumpUntil([&] {
                return Steps.empty() && Record() && Record()->RecordOpen;
            })) << state.Name
                << AllBoxes();
            DataWindowRecord* r = Record();
            for (int i = 0; i < 6 && Current() != "Q1"; ++i)
                Command(IDM_MOVEDOWN);
            ASSERT_EQ(Current(), "Q1");
            Keys("3");
            Command(IDM_MOVEDOWN);
            ASSERT_EQ(Current(), "Q2");
            const int q1 = r->CurrentEntry - 1;
            const int64_t serial = r->CurrentRecord.Serial;
            const auto during = Files();
            const bool enabled =
                DataCommandAllowed(r, command) || command == IDCANCEL || command == IDDE_MAINHANGUP;
            if (!enabled) {
                DestroyWindow(window);
                MessagesPump();
                window = nullptr;
                continue;
            }
            if (std::getenv("TAVIR_MATRIX_TRACE"))
                std::fprintf(stderr, "%s x %d\n", state.Name, command);
            AskedInMatrix.clear();
            BoxesSeen.clear();
            SetHostCallbacks(nullptr, CancelOrNo);
            if (state.Save)
                Steps = {Click("end", IDDE_ENDSAVE)};
            Command(command);
            PumpUntil([] { return false; }, 25);
            std::string fault;
            const auto end = std::find(BoxesSeen.begin(), BoxesSeen.end(), "end");
            const bool ended = state.Save && end != BoxesSeen.end();
            if (ended) {
                // Ended through the end box: the partial file gains the whole
                // record (its number, region and the answer to Q1) and the
                // data file is as it was; the window goes on with the start box.
                PumpUntil([] { return false; }, 25);
                const auto after = Files();
                const std::string& partial = after.at("Phone Partial.asc");
                const std::string& was = during.at("Phone Partial.asc");
                const std::string saved = partial.size() >= was.size() + LineLength
                                              ? partial.substr(partial.size() - LineLength)
                                              : "";
                const std::string sampled = SampleLine(serial);
                if (partial.compare(0, was.size(), was) != 0 || saved.size() != LineLength ||
                    saved.substr(0, 26) != sampled.substr(0, 26) || saved[26] != '3')
                    fault += " the partial record is not whole: [" + saved.substr(0, 40) + "];";
                if (after.at("Phone.asc") != during.at("Phone.asc"))
                    fault += " Phone.asc changed;";
                // Exit ends the window once the record is saved.
                if (command != IDM_EXIT &&
                    std::find(end, BoxesSeen.end(), "start") == BoxesSeen.end() &&
                    !(IsWindow(window) && Record() != nullptr && Record()->RecordOpen))
                    fault += " no next record and no start box;";
            } else if (Files() != during) {
                const auto after = Files();
                for (const auto& [name, bytes] : after)
                    if (bytes != during.at(name))
                        fault += " " + name + " changed;";
            }
            // "Delete responses, All questions" empties the record by its purpose.
            if (ended || command == IDM_DELALL) {
            } else if (!IsWindow(window) || Record() == nullptr) {
                fault += " window gone;";
            } else if (r->RecordOpen != 1 || r->CurrentRecord.Serial != serial) {
                fault += " interview not in hand (mode " + std::to_string(r->Mode) + ", serial " +
                         std::to_string(r->CurrentRecord.Serial) + ");";
            } else {
                if (ValueCode(r, r->pdsAll[q1]) != 3)
                    fault += " Q1 lost its answer;";
                for (int i = 0; i < 6 && Current() != "Q2"; ++i)
                    Command(Current() == "Q1" || Current() == "INTRO" ? IDM_MOVEDOWN : IDM_MOVEUP);
                if (Current() != "Q2") {
                    fault += " cannot get back to Q2 (" + Current() + ");";
                } else {
                    Command(IDDE_NUMBERCLEAR);
                    Keys("12", r->hwndResponseEdit);
                    Command(IDM_MOVEDOWN);
                    if (Current() == "Q2")
                        fault += " an answer typed to Q2 is not taken;";
                }
            }
            TestSupportInstall();
            if (!fault.empty()) {
                std::string seen;
                for (const std::string& box : BoxesSeen)
                    seen += " <" + box + ">";
                for (const std::string& text : AskedInMatrix)
                    seen += " [" + text.substr(0, 50) + "]";
                faults += std::string(state.Name) + " x " + std::to_string(command) + seen + ":" +
                          fault + "\n";
            }
            Steps.clear();
            PumpUntil([] { return false; }, 5);
            if (window != nullptr && IsWindow(window))
                DestroyWindow(window);
            MessagesPump();
            window = nullptr;
        }
    }
    SetFileDialogRunner(nullptr);
    SetProgramStartHook(nullptr);
    SetViewWindowHook(nullptr);
    EXPECT_EQ(faults, "");
}
} // namespace
