// The start box's quota to-do table and its check before a sample is
// taken, the rows of its appointment list, and the box on a real sample
// job with a quota file.
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "core/SystemNames.h"
#include "dataentry/EngineFixture.h"
#include "project/InputFile.h"
#include "resources/Zrpa.h"
#include "support/BoxDriver.h"
#include "telephone/CallEntries.h"
#include "telephone/DiallerCommon.h"
#include "telephone/InterviewFlow.h"
#include "telephone/QuotaFile.h"
#include "telephone/SampleIndex.h"
#include "telephone/SampleIndexBuilder.h"
#include "telephone/StartBox.h"
#include "telephone/TestTime.h"
#include "telephone/TelephoneOperations.h"

namespace {

QuotaLine Line(int state, int entry, int code, int wanted, int saved, int finished = 0,
               int finishedPercent = 0, int progress = 0, int progressPercent = 0) {
    QuotaLine line{};
    line.State = state;
    line.Entry = entry;
    line.Code = code;
    line.Wanted = wanted;
    line.Saved = saved;
    line.Finished = finished;
    line.FinishedPercent = finishedPercent;
    line.Progress = progress;
    line.ProgressPercent = progressPercent;
    return line;
}

class StartBoxLogic : public EngineTest {
  protected:
    void TearDown() override {
        TheGlobal->SerialWidth = 0;
        TheGlobal->UserNumber = TheGlobal->LoginUserNumber = 0;
        EngineTest::TearDown();
    }
};

// REGION's cells: 1 wants 3 more with 3 in progress, 2 is full, 3 is
// ineligible (marks the point, counts nothing); the age line is not a
// sample point's.
TEST_F(StartBoxLogic, QuotaToDoTableCountsTargetCellsOfEachSamplePoint) {
    Build(Question("REGION", "T S\nL 10L1\nR N\nR S\nR E\n") + Question("AGE", "T I\nL 12L2\n"));
    const int region = Index("REGION");
    record->Sys.SamplePoints[0] = region;
    record->SamplePointCount = 1;
    const int entry = E("REGION").DirectoryIndex;
    const QuotaLine lines[] = {
        Line(QuotaTarget, entry, 1, 10, 4, 2, 50, 5, 40), // current (200 + 100) / 100 = 3
        Line(QuotaTarget, entry, 2, 5, 5),
        Line(QuotaNone, entry, 3, 0, 0),
        Line(QuotaTarget, entry, 1, MissingInt32, 0), // no target: not counted
        Line(QuotaTarget, E("AGE").DirectoryIndex, 1, 50, 0),
        Line(QuotaAll, entry, 2, 50, 0),
    };
    ASSERT_TRUE(QuotaToDoLayout(record));
    ASSERT_EQ(record->QuotaCellCount, 3);

    const struct {
        int Choice, ToDo, Current;
        unsigned Verdict;
    } cases[] = {{0, 3, 3, 0}, {1, 3, 3, 0}, {2, 0, 0, MsgQuotaFull}, {3, 0, 0, MsgQuotaFull}};
    for (const auto& c : cases) {
        record->AppointSamplePoints[0] = c.Choice;
        QuotaToDoCount(record, lines, static_cast<int>(std::size(lines)));
        EXPECT_EQ(record->SampleTiedToQuotas[0], 1);
        EXPECT_EQ(record->PointToDo[0], c.ToDo) << c.Choice;
        EXPECT_EQ(record->PointCurrent[0], c.Current) << c.Choice;
        EXPECT_EQ(QuotaCheckVerdict(c.ToDo, c.Current), c.Verdict) << c.Choice;
    }
    // Full only by interviews in progress: ask before going on.
    EXPECT_EQ(QuotaCheckVerdict(0, 2), MsgQuotaInProgress);
    EXPECT_EQ(QuotaCheckVerdict(-1, 0), MsgQuotaFull);

    // Under "{any}" only samples of a cell still wanting interviews count.
    record->AppointSamplePoints[0] = 0;
    QuotaToDoCount(record, lines, static_cast<int>(std::size(lines)));
    unsigned char status[5 * SampleStatusLength] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 3,
                                                    0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    SampleFixedRecord fixed[5]{};
    const int16_t codes[5] = {1, 2, 3, 1, 0};
    for (int i = 0; i < 5; ++i)
        fixed[i].Codes[0] = codes[i];
    record->SampleStatusArea = status;
    record->SampleStatusAreaSize = sizeof status;
    record->SampleFixedArea = reinterpret_cast<unsigned char*>(fixed);
    record->SampleFixedAreaSize = sizeof fixed;
    const SampleCounts any = SampleCountsFor(record, record->AppointSamplePoints);
    EXPECT_EQ(any.Total, 2);
    EXPECT_EQ(any.Left, 1);
    EXPECT_EQ(any.Fresh, 1);
    // A chosen code is taken as it is, full or not.
    const int two[SamplePointMax] = {2, 0, 0, 0};
    EXPECT_EQ(SampleCountsFor(record, two).Total, 1);
    record->SampleStatusArea = nullptr;
    record->SampleFixedArea = nullptr;
}

TEST_F(StartBoxLogic, AppointmentRowsShowWhenWhoAndPriority) {
    Build(Question("ZZZADT", "T Y\nL 10L8\n") + Question("ZZZATM", "T H\nL 18L6\n") +
          Question("ZZZPRI", "T S\nL 24L1\nR High\nR Middle\nR Low\n") +
          Question("ZZZUSA", "T I\nL 25L4\n"));
    TheGlobal->SerialWidth = 6;
    TheGlobal->UserNumber = 7;
    const SYSTEMTIME now = At(2026, 12, 14, 19, 30);
    const struct {
        int32_t Date, Time, Length, Owner;
        int16_t Priority;
        const char *When, *Who, *Priority_;
        int Image;
    } cases[] = {
        {20261214, 195000, 1, 0, 1, "20 mins", "{any}", "HIGH", 2 + 3},
        {20261214, 192000, 5, -1, 3, "LATE 5 mins", "ME", "low", 1},
        {20261214, 192800, 30, 7, 2, "NOW 28 mins", "ME", "2", 1},
        {20261214, 193000, 1, -2, 0, "NOW 1 mins", "{other}", "", 1},
        {20261214, 193000, 0, -2, 0, "NOW 1 mins", "{other}", "", 1}, // margin at least 1
        {20261214, 194000, 1, 0, 0, "10 mins", "{any}", "", 2},      // not beyond 15: no +3
        {20261214, 224500, 1, 0, 0, "3 hours", "{any}", "", 2 + 3},
        {20261217, 90000, 1, 0, 0, "2 days", "{any}", "", 2 + 3},
        {20261210, 193000, 1, 0, 0, "LATE 3 days", "{any}", "", 2},
        {20261214, 193100, 1, 0, 0, "1 mins", "{any}", "", 2},
        {20261214, 192900, 1, 12, 0, "NOW =", "12 ", "", 3}, // at its late time
    };
    for (const auto& c : cases) {
        MyAppointment item{};
        item.Key.Serial = 42;
        item.Key.Date = c.Date;
        item.Key.Time = c.Time;
        item.Margin = c.Length;
        item.Key.Owner = c.Owner;
        item.Key.Priority = c.Priority;
        std::strcpy(item.Info.Comment, "ring after six");
        const AppointmentRow row = StartAppointmentRow(nullptr, record, item, now);
        SCOPED_TRACE(std::to_string(c.Date) + " " + std::to_string(c.Time));
        EXPECT_EQ(row.Serial, "000042");
        EXPECT_EQ(row.When, c.When);
        EXPECT_EQ(row.Who, c.Who);
        EXPECT_EQ(row.Priority, c.Priority_);
        EXPECT_EQ(row.Image, c.Image);
        EXPECT_EQ(row.Comment, "ring after six");
    }
}

std::vector<std::string> DiallerCaptions;
int RecordDiallerBox(HWND, const char*, const char* caption, UINT) {
    DiallerCaptions.push_back(caption);
    return IDOK;
}
std::vector<std::string> DiallerLines;
int RecordDiallerLine(const char* text, const char*) {
    DiallerLines.push_back(text);
    return 0;
}

// With "C T P" 90 and the link's timer ticking every second, the first
// notice comes past 90 seconds and the request is given up at the second;
// a call the link made ready in a job without a sample is a new record.
TEST_F(StartBoxLogic, LinkCommandsGiveUpALateReadyAndTakeAReadyCall) {
    Build(Question("Q1", "T C\nL 10L5\n"));
    record->Input.InputType = InputTypeTelephone;
    TheState->Control.PdsWait = 90;
    SetDiallerBoxHook(RecordDiallerBox);
    SetDiallerLogSink(RecordDiallerLine);
    DiallerCaptions.clear();
    DiallerLines.clear();
    std::vector<int> waits;
    std::string button;
    const INT_PTR result = RunDriven("DATASTARTBOX", DataStart, record, [&](HWND box) {
        SetDlgItemTextA(box, IDD_PDS, "Cancel PDS");
        record->Link.ReadyWaitTotal = 0;
        for (int waited : {90, 91, 91}) {
            record->Link.ReadyWait = waited;
            SendMessageA(box, WM_COMMAND, IDM_WAITINGFORRUVANE, 0);
            waits.push_back(record->Link.ReadyWait);
        }
        char text[32] = "";
        GetDlgItemTextA(box, IDD_PDS, text, sizeof text);
        button = text;
        record->Link.CallKind = 1;
        PostMessageA(box, WM_COMMAND, IDM_READYDONERUVANE, 0);
    });
    SetDiallerBoxHook(nullptr);
    SetDiallerLogSink(nullptr);
    EXPECT_EQ(waits, (std::vector<int>{90, 1, 0}));
    // Two notices, then Unready and HangUp go out (no link runs here, so
    // each is reported as not sent), then the box.
    ASSERT_EQ(DiallerLines.size(), 4u);
    EXPECT_EQ(DiallerLines[0], "Long wait for Ruvane confirmation of Ready");
    EXPECT_EQ(DiallerLines[1], "Long wait for Ruvane confirmation of Ready");
    EXPECT_NE(DiallerLines[2].find("Unready,"), std::string::npos);
    EXPECT_NE(DiallerLines[3].find("HangUp,"), std::string::npos);
    ASSERT_FALSE(DiallerCaptions.empty());
    EXPECT_EQ(DiallerCaptions.back(), "PDS took too long");
    EXPECT_EQ(button, "&PDS...");
    EXPECT_EQ(result, StartNewForNumber);
    TheState->Control.PdsWait = 0;
}

TEST(AppointmentMinutes, LargestWholeUnit) {
    const struct {
        int64_t Minutes;
        const char* Text;
    } cases[] = {{0, "="},         {-3, "="},        {1, "1 mins"},      {59, "59 mins"},
                 {60, "1 hours"},  {1439, "23 hours"}, {1440, "1 days"}, {3000000000LL, "2083333 days"}};
    for (const auto& c : cases)
        EXPECT_EQ(AppointmentMinutesText(c.Minutes), c.Text) << c.Minutes;
}

// ---- The box on a real sample job -------------------------------------------------

std::string ItemText(HWND box, int id) {
    char text[64] = "";
    GetDlgItemTextA(box, id, text, sizeof text);
    return text;
}

const char* const QuotaHeader = "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected"
                                ",Finished,Finished %,Progress,Progress %\r\n";

class StartBoxJob : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        TheGlobal->RecordLength = 80;
        SystemNamesSet("tester", "STATION1");
        InstallTelephoneServices();
        MasterLoad(Crlf("Q B\nQ [TELNUM] Telephone\nT C\nL 10L20\nQ E\n"
                        "Q B\nQ [REGION] Region\nT S\nL 40L1\nR North\nR South\nQ E\nZ \n"));
        // Four samples: North, South, North, South; the second already done.
        IndexSpec spec;
        spec.Names = {"REGION"};
        std::string lines;
        for (int i = 0; i < 4; ++i) {
            const int first = i * 82;
            spec.Samples.push_back({1000 + i,
                                    first,
                                    first + 81,
                                    {static_cast<unsigned char>(i == 1 ? 1 : 0), 0, 0, 0},
                                    {static_cast<int16_t>(1 + i % 2), 0, 0, 0},
                                    {0, 0, 0}});
            std::string line(80, ' ');
            line.replace(9, 8, "5550010" + std::to_string(i));
            lines += line + "\r\n";
        }
        indexPath = Folder.File("survey.ksp");
        FileWriteBytes(indexPath, IndexBytes(spec));
        FileWriteBytes(Folder.File("survey.asc"), lines);
        record = AllocateDataWindowRecord(nullptr);
        ASSERT_EQ(SetUpDataWindowRecord(nullptr, record, SetUpDataEntry), 0);
        InputSettingsRecord& input = record->Input;
        input.InputType = InputTypeTelephone;
        input.HasSample = 1;
        input.HasQuotas = 1;
        lstrcpynA(input.SampleIndexPath, indexPath.c_str(), PathBufferSize);
        lstrcpynA(input.SampleFilePath, Folder.File("survey.asc").c_str(), PathBufferSize);
        lstrcpynA(input.QuotaFilePath, Folder.File("survey Quota.csv").c_str(), PathBufferSize);
        ASSERT_EQ(SampleIndexOpen(nullptr, &input, 0, 1), 0);
        ASSERT_EQ(SampleFileOpen(nullptr, &input, 0, 1), 0);
        record->NextSerial = 1;
        BoxesReset();
    }
    void TearDown() override {
        if (record != nullptr) {
            QuotaFileClose(nullptr, &record->Input, 0);
            SampleIndexClose(nullptr, &record->Input, 0);
            FreeDataWindowRecord(nullptr, record);
        }
        SystemNamesSet(nullptr, nullptr);
    }
    void Quotas(const std::string& north, const std::string& south) {
        QuotaFileClose(nullptr, &record->Input, 0);
        FileWriteBytes(record->Input.QuotaFilePath,
                       std::string(QuotaHeader) + "TARGET,\"REGION\",1,\"North\"," + north +
                           "\r\nTARGET,\"REGION\",2,\"South\"," + south + "\r\n");
    }
    ScratchFolder Folder;
    std::string indexPath;
    DataWindowRecord* record = nullptr;
};

// Wanted, Saved, Rejected, Finished, Finished %, Progress, Progress %.
TEST_F(StartBoxJob, SampleIsRefusedOrAskedForByTheQuotaCells) {
    const struct {
        const char *Name, *North, *South;
        int Choice;
        const char* Reply;
        INT_PTR Result;
        std::vector<unsigned> Messages;
        const char *ToDo, *Current, *Total;
        int64_t Serial; // the sample taken; 0 any
    } cases[] = {
        {"both cells full", "5,5,0,0,0,0,0", "5,5,0,0,0,0,0", 0, "", StartClose,
         {MsgQuotaFull}, "0", "0", "0", 0},
        {"North in progress, answered No", "5,4,0,1,100,0,0", "5,5,0,0,0,0,0", 0, "7",
         StartClose, {MsgQuotaInProgress}, "0", "1", "0", 0},
        // Going on finds no sample of an open cell.
        {"North in progress, answered Yes", "5,4,0,1,100,0,0", "5,5,0,0,0,0,0", 0, "6",
         StartClose, {MsgQuotaInProgress, MsgNoSampleLeft}, "0", "1", "0", 0},
        {"South wanted: only South samples count", "5,5,0,0,0,0,0", "5,3,0,0,0,0,0", 0, "",
         StartSampleRecord, {}, "2", "0", "2", 1003},
        {"North chosen though full", "5,5,0,0,0,0,0", "5,3,0,0,0,0,0", 1, "", StartClose,
         {MsgQuotaFull}, "0", "0", "2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Quotas(c.North, c.South);
        BoxesReset();
        if (*c.Reply)
            BoxReplyPush(c.Reply);
        record->AppointSamplePoints[0] = c.Choice;
        std::string toDo, current, total;
        const INT_PTR result = RunDriven("DATASTARTBOXS", DataStart, record, [&](HWND box) {
            toDo = ItemText(box, IDD_POINTTODO1);
            current = ItemText(box, IDD_POINTCURR1);
            total = ItemText(box, IDD_STOTAL);
            PostMessageA(box, WM_COMMAND, IDD_SAMPLE, 0);
            PostMessageA(box, WM_COMMAND, IDD_CLOSE, 0); // when the box is still open
        });
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(MessageNumbersShown(), c.Messages);
        EXPECT_EQ(toDo, c.ToDo);
        EXPECT_EQ(current, c.Current);
        EXPECT_EQ(total, c.Total);
        // The quota lines go with the box.
        EXPECT_EQ(record->Input.QuotaLines, nullptr);
        if (result == StartSampleRecord) {
            if (c.Serial != 0) {
                EXPECT_EQ(record->CurrentRecord.Serial, c.Serial);
            }
            SampleIndexUnlock(nullptr, record, record->CurrentSample);
        }
    }
}

// A typed new serial is refused when the sample holds it, as when the data
// file does: taking it would put a second record of it in the data file.
TEST_F(StartBoxJob, ATypedNewSerialMustNotBeASamplesSerial) {
    Quotas("5,0,0,0,0,0,0", "5,0,0,0,0,0,0");
    const struct {
        const char* Typed;
        INT_PTR Result;
        std::vector<unsigned> Messages;
    } cases[] = {{"1002", StartClose, {MsgSerialAlreadyPresent}}, {"2002", StartNewRecord, {}}};
    for (const auto& c : cases) {
        BoxesReset();
        record->Input.InputType = InputTypePaper;
        const INT_PTR result = RunDriven("DATASTARTBOXS", DataStart, record, [&](HWND box) {
            SetDlgItemTextA(box, IDD_SERIAL, c.Typed);
            PostMessageA(box, WM_COMMAND, IDD_ADDSERIAL, 0);
            PostMessageA(box, WM_COMMAND, IDD_CLOSE, 0);
        });
        EXPECT_EQ(result, c.Result) << c.Typed;
        EXPECT_EQ(MessageNumbersShown(), c.Messages) << c.Typed;
    }
}

// Enter goes to the dialler whenever one is configured, even while it is
// not on (then it does nothing); without one it takes a sample.
TEST_F(StartBoxJob, EnterGoesToAConfiguredDiallerElseToTheSample) {
    Quotas("5,0,0,0,0,0,0", "5,0,0,0,0,0,0");
    const int keptMode = TheState->Control.DiallerMode;
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        TheState->Control.DiallerMode = mode;
        record->DialerOn = 0;
        const INT_PTR result = RunDriven("DATASTARTBOXS", DataStart, record, [&](HWND box) {
            SendMessageA(box, WM_COMMAND, IDOK, 0); // posts the command it chose
            PostMessageA(box, WM_COMMAND, IDD_CLOSE, 0);
        });
        EXPECT_EQ(result, mode > 0 ? StartClose : StartSampleRecord);
        if (result == StartSampleRecord)
            SampleIndexUnlock(nullptr, record, record->CurrentSample);
    }
    TheState->Control.DiallerMode = keptMode;
}

// "Partial list..." goes with the rest of the partial file's controls.
TEST_F(StartBoxJob, PartialListIsShownOnlyWithAPartialFile) {
    Quotas("5,0,0,0,0,0,0", "5,0,0,0,0,0,0");
    for (bool partial : {false, true}) {
        SCOPED_TRACE(partial);
        if (partial) {
            FileWriteBytes(Folder.File("survey Partial.asc"), "");
            lstrcpynA(record->PartialPath, Folder.File("survey Partial.asc").c_str(),
                      sizeof record->PartialPath);
        }
        bool shown = !partial;
        RunDriven("DATASTARTBOXS", DataStart, record, [&](HWND box) {
            shown = (GetWindowLongPtrA(GetDlgItem(box, IDD_PARTIAL), GWL_STYLE) & WS_VISIBLE) != 0;
            PostMessageA(box, WM_COMMAND, IDD_CLOSE, 0);
        });
        EXPECT_EQ(shown, partial);
    }
}

// Regression: a data file without records came to the paper input with
// serial 0 offered, which "&Add new serial" then refused (411).  A next
// serial below 1 gives way to the first after the data file's highest.
TEST_F(StartBoxJob, TheSerialOfferedIsNeverBelowOne) {
    Quotas("5,0,0,0,0,0,0", "5,0,0,0,0,0,0");
    const struct {
        int64_t Next, Highest;
        const char* Offered;
    } cases[] = {{0, 0, "1"}, {0, 7, "8"}, {4, 7, "4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Offered);
        BoxesReset();
        record->Input.InputType = InputTypePaper;
        record->NextSerial = c.Next;
        record->HighestSerial = c.Highest;
        std::string offered;
        const INT_PTR result = RunDriven("DATASTARTBOXS", DataStart, record, [&](HWND box) {
            offered = ItemText(box, IDD_SERIAL);
            PostMessageA(box, WM_COMMAND, IDD_ADDSERIAL, 0);
            PostMessageA(box, WM_COMMAND, IDD_CLOSE, 0); // when the serial is refused
        });
        EXPECT_EQ(offered, c.Offered);
        EXPECT_EQ(result, StartNewRecord);
        EXPECT_EQ(record->NextSerial, std::atoll(c.Offered));
        EXPECT_TRUE(MessageNumbersShown().empty()) << BoxesShown()[0].Text;
    }
}

// A typed serial of 0 names everything a serial must be.
TEST_F(StartBoxJob, ATypedSerialOfNoneSaysWhatASerialMustBe) {
    Quotas("5,0,0,0,0,0,0", "5,0,0,0,0,0,0");
    BoxesReset();
    record->Input.InputType = InputTypePaper;
    RunDriven("DATASTARTBOXS", DataStart, record, [&](HWND box) {
        SetDlgItemTextA(box, IDD_SERIAL, "0");
        PostMessageA(box, WM_COMMAND, IDD_ADDSERIAL, 0);
        PostMessageA(box, WM_COMMAND, IDD_CLOSE, 0);
    });
    ASSERT_EQ(MessageNumbersShown(), std::vector<unsigned>{MsgSerialBelowOne});
    EXPECT_NE(BoxesShown()[0].Text.find(
                  "You must set a serial number.  Serial numbers must be numeric and greater than "
                  "zero.  The serial number cannot be more digits than the serial number width "
                  "set in project global."),
              std::string::npos)
        << BoxesShown()[0].Text;
}
} // namespace

namespace {
std::vector<std::string> LinkLines;
int RecordLinkLine(const char* text, const char*) {
    LinkLines.push_back(text);
    return 0;
}

// The dialler link offers a serial (a call made ready, or one to preview):
// the start box takes the sample, or, when the sample cannot be taken,
// stays open and tells the link to hang up with the serial's completion
// code.  No link program runs here: each message shows in the log as not
// sent, with its text.
TEST_F(StartBoxJob, LinkOfferedSerialIsTakenOrHungUp) {
    Quotas("5,0,0,0,0,0,0", "5,0,0,0,0,0,0");
    record->DialerOn = 1;
    TheState->Control.DiallerMode = 2;
    TheState->CurrentData = record;
    SetDiallerLogSink(RecordLinkLine);
    const struct {
        const char* Name;
        int CallKind;
        int64_t Offered;
        INT_PTR Result;
        std::vector<unsigned> Messages;
        const char* Completion; // sent after "HangUp,"; empty when the call is taken
    } cases[] = {
        {"ready call", 1, 1002, StartSampleRecord, {}, ""},
        {"preview", 2, 1000, StartSampleRecord, {}, ""},
        {"sample already done", 1, 1001, StartClose, {MsgSerialNotRetrieved}, "Complete,96,"},
        {"serial nowhere", 2, 7777, StartClose, {MsgSampleSerialNotRetrieved}, "Complete,95,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        BoxesReset();
        LinkLines.clear();
        record->Link.CompletionSent = 0;
        record->Link.CompletionCode = 0;
        record->Link.LogoffCountdown = 0; // a failed send starts the log-off
        const INT_PTR result = RunDriven("DATASTARTBOXS", DataStart, record, [&](HWND box) {
            record->Link.CallKind = c.CallKind;
            record->Link.SerialOffered = c.Offered;
            // Sent, not posted: the link's pauses handle the window's
            // messages, and a queued Close would run inside them.
            SendMessageA(box, WM_COMMAND, IDM_READYDONERUVANE, 0);
            PostMessageA(box, WM_COMMAND, IDD_CLOSE, 0); // when the box is still open
        });
        EXPECT_EQ(result, c.Result);
        // The catalogue's messages; the failed sends add boxes of their own.
        std::vector<unsigned> messages = MessageNumbersShown();
        std::erase(messages, 0u);
        EXPECT_EQ(messages, c.Messages);
        std::string sent;
        for (const std::string& text : LinkLines)
            for (const char* command : {"HangUp,", "Complete,"})
                if (const size_t at = text.find(command); at != std::string::npos)
                    sent += text.substr(at, text.find(',', text.find(',', at) + 1) - at + 1);
        if (*c.Completion) {
            EXPECT_EQ(sent, std::string("HangUp,") + c.Completion);
        } else {
            EXPECT_EQ(record->CurrentRecord.Serial, c.Offered);
            EXPECT_EQ(sent.find("Complete,"), std::string::npos) << sent;
            SampleIndexUnlock(nullptr, record, record->CurrentSample);
        }
    }
    SetDiallerLogSink(nullptr);
    TheState->CurrentData = nullptr;
    TheState->Control.DiallerMode = 0;
    record->DialerOn = 0;
    record->Link.CallKind = 0;
}
} // namespace
