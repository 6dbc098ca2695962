// Leaving and ending a record: the end status the end box offers, where
// the record is written (data file or partial file), its serial indexes,
// the quota file's saved counts, the backup of a record that could not be
// written, and the rewrite of update and verify.
#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "dataentry/EngineFixture.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"
#include "project/InputFile.h"
#include "project/QuotaLine.h"
#include "telephone/CallEntries.h"
#include "telephone/PartialFile.h"
#include "telephone/SaveCheck.h"
#include "telephone/TelephoneOperations.h"

namespace {
// Quotas writes this header, with no lines under it, before it opens the quota file, so each test
// case builds its lines from the same start and no saved counts carry over.
const char* const QuotaHeader = "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected"
                                ",Finished,Finished %,Progress,Progress %\r\n";

// Takes the place of the pause between lock attempts, so a test that meets a held lock does not
// spend real time waiting.
void NoSleep(DWORD) {}

// The end box answers from this queue (0 save, -1 back) and notes the
// status it was shown.
std::vector<int> EndAnswers;
// One status is added per showing, so comparing the whole vector checks both which status was
// offered and that the box came up exactly as often as expected.
std::vector<int> EndShown;
// The status is noted before the answer is chosen, so it is the one offered to the interviewer,
// not what the save makes of it later. An empty queue answers 0, so tests that only want a save
// need not fill it.
int AnswerEndBox(HWND, DataWindowRecord* record) {
    EndShown.push_back(record->EndStatus);
    if (EndAnswers.empty())
        return 0;
    const int answer = EndAnswers.front();
    EndAnswers.erase(EndAnswers.begin());
    return answer;
}

// SYSTEMTIME holds the day of the week between the month and the day, so the 1 is Monday and the
// 14 is the day of the month. The hour, minute and second, 9, 30 and 15, appear as 093015 in the
// partial stamps.
void FixedNow(SYSTEMTIME* now) {
    *now = SYSTEMTIME{2026, 12, 1, 14, 9, 30, 15, 250};
}

// Gives numbered responses, one to a line: Responses(2) is "R 1\nR 2\n". ZZZEND takes ten of them
// so that status 10 has a response too, which is why that question needs two columns.
std::string Responses(int n) {
    std::string lines;
    for (int i = 1; i <= n; ++i)
        lines += "R " + std::to_string(i) + "\n";
    return lines;
}

// Serial in columns 1-5; the answers from column 10.
const std::string SaveMaster =
    "C S 1L5\nC L 60\n" + Question("Q1", "T S\nL 10L0\nS E Q\nR Young\nR Old\nR Other\n") +
    Question("Q2", "T C\nL 11L5\n") + Question("ZZZEND", "T S\nL 16L2\n" + Responses(10)) +
    Question("ZZZADT", "T Y\nL 18L8\n") + Question("ZZZATM", "T H\nL 26L6\n") +
    Question("ZZZPRI", "T S\nL 32L0\nR High\nR Low\n") + Question("ZZZUNM", "T C\nL 33L8\n");

// Builds a quota cell on Q1 for one response code. The braces zero the members not set here, so
// Saved starts at 0 and a count read back later comes from the save under test.
QuotaLine Line(int state, int code) {
    QuotaLine line{};
    line.State = state;
    line.Entry = 0;
    line.Code = code;
    line.Wanted = 10;
    std::strcpy(line.EntryName, "Q1");
    std::strcpy(line.Text, "Cell");
    return line;
}

// Gives each test an input-mode record with an open, empty data file and a path for the partial
// file in a scratch folder. The end box, the clock and the lock pause are replaced by hooks, so a
// save runs without a user and with the same stamps each time.
class SaveCheckTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Must come before InstallTelephoneServices: TearDown puts this copy back, and a copy
        // taken later would hold the installed services instead of the earlier ones.
        saved = Telephone();
        InstallTelephoneServices();
        SetLockSleepHook(NoSleep);
        SetEndBoxHook(AnswerEndBox);
        SetCallClock(FixedNow);
        EndAnswers.clear();
        EndShown.clear();
        TheGlobal->SerialStart = 1;
        TheGlobal->SerialWidth = 5;
        std::strcpy(TheGlobal->UserName, "anna");
        TheState->Control.RecordBackup = 0;
        Build(SaveMaster);
        record->InputMode = 1;
        record->Mode = ModeInput;
        record->DataFileOpen = 1;
        dataPath = folder.File("survey.asc");
        FileWriteBytes(dataPath, "");
        lstrcpynA(record->DataPath, dataPath.c_str(), PathBufferSize);
        // OPEN_EXISTING does not create a file, so the empty one written just above has to be
        // there first. Sharing read and write lets the tests read the file by its path while the
        // record keeps this handle open.
        record->hDataFile = FileOpen(dataPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
        ASSERT_TRUE(FileHandleOpen(record->hDataFile));
        // Only the path is set here. The file is not created, so a test reads it only after a
        // partial save.
        partialPath = folder.File("survey Partial.asc");
        lstrcpynA(record->PartialPath, partialPath.c_str(), PathBufferSize);
        quotaPath = folder.File("survey Quota.csv");
    }
    void TearDown() override {
        // SetUp can stop before a record is built, and TearDown still runs then, so the record's
        // files are closed only if there is one.
        if (record) {
            QuotaLinesFree(&record->Input);
            QuotaFileClose(nullptr, &record->Input, 0);
            PartialClose(nullptr, record, 0);
            FileClose(&record->hDataFile);
        }
        // Disarms the simulated write failure and removes the hooks even if a test ended early.
        // They are set through global functions, so they would otherwise reach into the next test.
        FileFailWriteAfter(-1, 0);
        SetCallClock(nullptr);
        SetEndBoxHook(nullptr);
        SetLockSleepHook(nullptr);
        Telephone() = saved;
        EngineTest::TearDown();
    }
    // A new record of the serial, answered and changed.
    void NewRecord(int64_t serial) {
        // Zeroing the element also clears the file range of the previous record, so the save
        // treats this one as having no place in a file yet. Q1 gets code 2 and Q2 gets "abc", the
        // pair the tests look for after the serial.
        std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
        record->CurrentRecord.Serial = serial;
        record->CurrentRecord.FileKind = FileKindMain;
        record->RecordOpen = 1;
        record->RecordChanged = 1;
        record->EndStatus = 0;
        Code("Q1", 2);
        Text("Q2", "abc");
    }
    void Quotas(std::vector<QuotaLine> lines) {
        FileWriteBytes(quotaPath, QuotaHeader);
        // The lines are written through a separate settings record, under the file's lock, and
        // that one is closed before record->Input opens the file. The save therefore has to take
        // the lines from the file, not from memory left by this helper.
        InputSettingsRecord input;
        InputSettingsInit(&input);
        lstrcpynA(input.QuotaFilePath, quotaPath.c_str(), PathBufferSize);
        ASSERT_EQ(QuotaFileOpen(nullptr, &input, 0, 1), 0);
        ASSERT_EQ(QuotaFileLock(nullptr, &input), 0);
        ASSERT_EQ(QuotaLinesSet(&input, std::move(lines)), 0);
        EXPECT_EQ(QuotaFileWrite(nullptr, &input), 0);
        QuotaLinesFree(&input);
        QuotaFileUnlock(nullptr, &input);
        QuotaFileClose(nullptr, &input, 0);
        record->Input.HasQuotas = 1;
        lstrcpynA(record->Input.QuotaFilePath, quotaPath.c_str(), PathBufferSize);
        ASSERT_EQ(QuotaFileOpen(nullptr, &record->Input, 0, 1), 0);
    }
    // Reads the counts back from the file through its own settings record, so it sees what the
    // save wrote and not what record->Input holds. If the read fails the vector stays empty and
    // cannot match the expected counts.
    std::vector<int> SavedCounts() {
        InputSettingsRecord input;
        InputSettingsInit(&input);
        lstrcpynA(input.QuotaFilePath, quotaPath.c_str(), PathBufferSize);
        std::vector<int> counts;
        EXPECT_EQ(QuotaFileOpen(nullptr, &input, 0, 1), 0);
        EXPECT_EQ(QuotaFileLock(nullptr, &input), 0);
        if (QuotaFileRead(nullptr, &input, 1) == 0)
            for (int i = 0; i < input.QuotaLineCount; ++i)
                counts.push_back(QuotaLinesOf(&input)[i].Saved);
        QuotaLinesFree(&input);
        QuotaFileClose(nullptr, &input, 0);
        return counts;
    }
    // The record's columns 1-40 of the first line of a file.
    static std::string FirstLine(const std::string& path) {
        const std::string bytes = FileBytes(path);
        return bytes.substr(0, bytes.find("\r\n"));
    }

    TelephoneServices saved{};
    ScratchFolder folder;
    std::string dataPath, partialPath, quotaPath;
};

// One way of ending a record. Offered and Written are kept apart because they can differ: an
// abandoned interview is shown as 10 but saved as 4.
struct EndCase {
    const char* Name;
    int StatusBefore;
    int How;
    int Offered;  // the status the end box shows
    int Written;  // the status stored in ZZZEND
    bool Partial; // written to the partial file
};

TEST_F(SaveCheckTest, EndStatusDecidesTheFile) {
    const EndCase cases[] = {
        {"left before the end: successful", 0, SaveLeaving, 1, 1, false},
        {"left partway with kind 2: partial", 0, SaveLeavingPartial, 5, 5, true},
        {"ended with kind 3: partial", 0, SaveAtEnd, 5, 5, true},
        {"successful at the end", 1, SaveAtEnd, 1, 1, false},
        {"abandoned is saved as aborted", 10, SaveAtEnd, 10, 4, false},
        {"out of quota goes to the data file", 2, SaveAtEnd, 2, 2, false},
    };
    int64_t serial = 10;
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ++serial;
        NewRecord(serial);
        record->EndStatus = c.StatusBefore;
        EndShown.clear();
        // Kept so that a partial case can show that the data file was not touched at all, not
        // merely that the serial is missing from it.
        const std::string dataBefore = FileBytes(dataPath);
        ASSERT_EQ(RecordSaveCheck(nullptr, record, c.How), 0);
        EXPECT_EQ(EndShown, std::vector<int>{c.Offered});
        EXPECT_EQ(record->NextSerial, serial + 1);
        EXPECT_EQ(record->RecordOpen, 0);
        EXPECT_EQ(record->RecordChanged, 0);
        const std::string file = c.Partial ? FileBytes(partialPath) : FileBytes(dataPath);
        char expected[64];
        // Serial 11 gives "00011", four blanks for columns 6-9, code 2 in column 10 and "abc" from
        // column 11. Since the match begins at column 1, offset 17 below is column 18, where
        // ZZZADT starts.
        std::snprintf(expected, sizeof expected, "%05lld    2abc", static_cast<long long>(serial));
        const size_t at = file.rfind(expected);
        ASSERT_NE(at, std::string::npos) << file;
        EXPECT_EQ(record->EndStatus, c.Written);
        if (c.Partial) {
            EXPECT_EQ(FileBytes(dataPath), dataBefore);
            // The partial stamps: today, now, priority 1, the interviewer.
            EXPECT_EQ(file.substr(at + 17, 8), "20261214");
            EXPECT_EQ(file.substr(at + 25, 6), "093015");
            EXPECT_EQ(file.substr(at + 32, 4), "anna");
        }
    }
    // All six cases count as saved input, but the indexes split them: four went to the data file
    // and the two with status 5 to the partial file.
    EXPECT_EQ(record->SavedInput, 6);
    EXPECT_EQ(record->SerialCount, 4);
    EXPECT_EQ(record->PartSerialCount, 2);
}

TEST_F(SaveCheckTest, ReturningFromTheEndBoxKeepsTheRecord) {
    NewRecord(21);
    record->CurrentListItem = 1;
    record->LineBeforeEnd = 1;
    // The -1 sends the interviewer back, so the save returns 1 and must leave the record open and
    // the data file empty.
    EndAnswers = {-1};
    EXPECT_EQ(RecordSaveCheck(nullptr, record, SaveLeaving), 1);
    // ZZZEND lies after the saved position: the status goes back to unset.
    EXPECT_EQ(record->EndStatus, 0);
    EXPECT_EQ(record->WalkPosition, 1);
    EXPECT_EQ(record->RecordOpen, 1);
    EXPECT_EQ(FileBytes(dataPath), "");

    // Past ZZZEND the ended status is kept and the position restored.
    record->EndStatus = 1;
    // One past ZZZEND, so the end question now lies before the saved position. CurrentListItem is
    // set to 0 first so that the check below can only pass if the save restored it.
    record->LineBeforeEnd = E("ZZZEND").Sequence + 1;
    record->CurrentListItem = 0;
    EndAnswers = {-1};
    EXPECT_EQ(RecordSaveCheck(nullptr, record, SaveAtEnd), 1);
    EXPECT_EQ(record->EndStatus, 1);
    EXPECT_EQ(record->CurrentListItem, record->LineBeforeEnd);
}

TEST_F(SaveCheckTest, PartialRecordSavedAgainIsIndexedOnce) {
    NewRecord(31);
    ASSERT_EQ(RecordSaveCheck(nullptr, record, SaveAtEnd), 0);
    ASSERT_EQ(record->PartSerialCount, 1);
    // Taken again from the partial file and left partial once more.
    record->CurrentRecord = PartElementsCopy(record)[0];
    record->RecordOpen = 1;
    record->RecordChanged = 1;
    record->EndStatus = 0;
    ASSERT_EQ(ReadRecord(nullptr, record, FileKindPartial), 0);
    DecodeRecord(nullptr, record);
    E("Q1").State = StateAnswered;
    Text("Q2", "xyz");
    ASSERT_EQ(RecordSaveCheck(nullptr, record, SaveAtEnd), 0);
    EXPECT_EQ(record->PartSerialCount, 1);
    EXPECT_NE(FileBytes(partialPath).find("00031    2xyz"), std::string::npos);
}

TEST_F(SaveCheckTest, QuotaSavedCountsFollowTheEndStatus) {
    const struct {
        const char* Name;
        int Status;
        std::vector<int> Saved;
    } cases[] = {
        {"successful counts its cells", 1, {0, 1, 1}},
        {"out of quota counts nothing", 2, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Code 1, code 2, and an accept-all line of code 2.
        Quotas({Line(QuotaTarget, 1), Line(QuotaTarget, 2), Line(QuotaAll, 2)});
        // NewRecord answers Q1 with code 2, so a successful record raises the second and third
        // lines and leaves the code 1 line at 0. The serials are 41 and 42.
        NewRecord(40 + c.Status);
        record->EndStatus = c.Status;
        ASSERT_EQ(RecordSaveCheck(nullptr, record, SaveAtEnd), 0);
        EXPECT_EQ(SavedCounts(), c.Saved);
        // The next round calls Quotas again, which opens the quota file through this same
        // record->Input, so it has to be closed first.
        QuotaFileClose(nullptr, &record->Input, 0);
    }
}

TEST_F(SaveCheckTest, FailedWriteKeepsTheRecordAndBacksItUp) {
    Quotas({Line(QuotaTarget, 2)});
    const std::string quotaBefore = FileBytes(quotaPath);
    NewRecord(51);
    record->EndStatus = 1;
    // Armed only after the quota file and the record are set up, so that the first write to fail
    // belongs to the save. The end box answers save, so the result 1 comes from the write and not
    // from going back.
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    EXPECT_EQ(RecordSaveCheck(nullptr, record, SaveAtEnd), 1);
    FileFailWriteAfter(-1, 0);
    EXPECT_EQ(record->RecordOpen, 1);
    EXPECT_EQ(record->SavedInput, 0);
    EXPECT_EQ(record->SerialCount, 0);
    // A quota count may rise only for a record that reached the data file; otherwise saving it
    // again after the failure would count it twice.
    EXPECT_EQ(FileBytes(quotaPath), quotaBefore);
    EXPECT_EQ(FileBytes(dataPath).find("00051"), std::string::npos);
}

TEST_F(SaveCheckTest, UpdateAsksBeforeRewriting) {
    record->InputMode = 0;
    record->UpdateMode = 1;
    record->Mode = ModeUpdate;
    NewRecord(61);
    // Puts the record in the file and in the main index first, because update rewrites a record
    // that already exists. Changing Q2 afterwards makes the file and the screen values differ.
    EncodeRecord(nullptr, record);
    ASSERT_EQ(WriteRecord(nullptr, record, FileKindMain, 0), 0);
    ASSERT_EQ(SerialInsertMain(nullptr, record), 0);
    Text("Q2", "new");

    // Yes, No and Cancel are answered by their button numbers.
    BoxReplyPush(std::to_string(IDCANCEL));
    EXPECT_EQ(RecordSaveCheck(nullptr, record, SaveLeaving), 1);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{408});

    // Clears the boxes noted so far, so the next answer and the next check belong to one save
    // only.
    BoxesReset();
    BoxReplyPush(std::to_string(IDYES));
    EXPECT_EQ(RecordSaveCheck(nullptr, record, SaveLeaving), 0);
    EXPECT_EQ(record->SavedUpdate, 1);
    EXPECT_NE(FileBytes(dataPath).find("00061    2new"), std::string::npos);

    // Changed only by routing: saved without asking.
    BoxesReset();
    // The save with Yes closed the record, so it is opened again by hand. RecordChanged 2 marks a
    // change made by routing alone, while the 1 set by NewRecord makes the save ask.
    record->RecordOpen = 1;
    record->RecordChanged = 2;
    Text("Q2", "auto");
    EXPECT_EQ(RecordSaveCheck(nullptr, record, SaveLeaving), 0);
    EXPECT_TRUE(MessageNumbersShown().empty());
    EXPECT_EQ(record->SavedUpdate, 2);

    // A rewrite that fails keeps the record and counts nothing.
    record->RecordOpen = 1;
    record->RecordChanged = 2;
    Text("Q2", "lost");
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    EXPECT_EQ(RecordSaveCheck(nullptr, record, SaveLeaving), 1);
    FileFailWriteAfter(-1, 0);
    EXPECT_EQ(record->SavedUpdate, 2);
    EXPECT_EQ(record->RecordOpen, 1);
}

// Only statuses 1 to 3 have completion codes of their own, 99 down to 97. The others return the
// second argument, here 7, unchanged, and 6 shows the text for a status outside the list.
TEST(EndStatusTexts, StatusesAndCompletionCodes) {
    const struct {
        int Status;
        const char* Text;
        int Code;
    } cases[] = {
        {1, "Successful interview", 99},     {2, "*** OUT OF QUOTA ***", 98},
        {3, "*** NOT ELIGIBLE ***", 97},     {4, "*** ABORTED INTERVIEW ***", 7},
        {5, "*** PARTIAL INTERVIEW ***", 7}, {10, "*** ABANDONED INTERVIEW ***", 7},
        {6, "*** UNKNOWN STATUS***", 7},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(EndStatusText(c.Status), c.Text);
        EXPECT_EQ(EndCompletionCode(c.Status, 7), c.Code);
    }
}
// "C T E" asks the dialling server for a call's end information only while
// the dialler is on; with it off (no port, or no server) the save once
// went to connect and stopped on the server's failure box.
TEST_F(SaveCheckTest, EndInformationIsAskedOnlyWhileTheDiallerIsOn) {
    ControlSettings& control = TheState->Control;
    control.DiallerMode = 1;
    control.PdsEndReport = 1;
    std::strcpy(control.DiallerHost, "127.0.0.1");
    std::strcpy(control.DiallerPort, "1");
    // The mode, the end report, the host and the port are all set, so this flag alone must keep
    // the save from connecting.
    record->DialerOn = 0;
    NewRecord(31);
    record->EndStatus = 1;
    BoxesReset();
    EXPECT_EQ(RecordSaveCheck(nullptr, record, SaveAtEnd), 0);
    // The streamed text is evaluated only when the check fails, which means at least one box
    // exists, so the index 0 is not used on an empty list.
    EXPECT_TRUE(BoxesShown().empty()) << BoxesShown()[0].Text;
    EXPECT_NE(FileBytes(dataPath).find("00031"), std::string::npos);
    // The fixture's own TearDown steps do not reset these settings, so the test switches the
    // dialler off itself.
    control.DiallerMode = 0;
    control.PdsEndReport = 0;
    control.DiallerHost[0] = control.DiallerPort[0] = '\0';
}
} // namespace
