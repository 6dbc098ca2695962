// The sample index file on real files: header checks, the two areas of
// versions 2 and 3, look-ups, status and position updates in place, the
// one-attempt sample lock, and stations taking samples at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "dataentry/RecordLocks.h"
#include "project/InputFile.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"
#include "telephone/SampleIndex.h"
#include "telephone/SampleIndexBuilder.h"
#include "telephone/TelephoneOperations.h"

namespace {
// Filled by RecordWait, which notes the length and returns without sleeping, so a test can check
// the retry pattern without spending the time. It sits outside the fixture because the hook is a
// plain function pointer; SetUp empties it for each test.
std::vector<DWORD> Waits;
void RecordWait(DWORD milliseconds) {
    Waits.push_back(milliseconds);
}

// The values are picked so that mistakes show. Sample 1 has four different status bytes, so a
// shifted or skipped byte is visible, and its number is only in the second key. Sample 2 has all
// three keys and 100 tries. Changing a number here breaks offsets and expected bytes further down.
std::vector<Sample> ThreeSamples() {
    return {
        {101, 0, 99, {0, 0, 0, 0}, {1, 2, 0, 0}, {15551234, 0, 0}},
        {102, 100, 199, {2, 3, 4, 5}, {2, 1, 0, 0}, {0, 15559876, 0}},
        {103, 200, 299, {1, 100, 1, 2}, {1, 1, 0, 0}, {15550000, 15551111, 15552222}},
    };
}

// The lines argument must end with a newline, since the closing Q E is joined straight on to it.
// Questions can then be chained with +; Build adds the final Z line once.
std::string Question(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}

// TELNUM, two single-coded entries, a multi-coded one and a grid.
const std::string PlainProject =
    Question("TELNUM", "T C\nL 10L20\n") + Question("REGION", "T S\nL 40L1\nR N\nR S\n") +
    Question("AGE", "T S\nL 41L1\nR Y\nR O\n") + Question("MEDIA", "T M\nL 42L0\nR A\nR B\n");
// The same with REGION marked as a sample point.
const std::string MarkedProject = Question("TELNUM", "T C\nL 10L20\n") +
                                  Question("REGION", "T S\nL 40L1\nS E S\nR N\nR S\n") +
                                  Question("AGE", "T S\nL 41L1\nR Y\nR O\n");

// Build loads a project and sets up the record; Start writes an index file, opens it and runs the
// header check. One record can go through several Start calls as long as the test closes the index
// between them.
class SampleTest : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        TheGlobal->RecordLength = 80;
        Waits.clear();
        SetLockSleepHook(RecordWait);
        path = Folder.File("survey.ksp");
    }
    void TearDown() override {
        // The hook outlives the fixture object, so it is taken out here; left in, later tests in
        // the process would still report their waits to RecordWait.
        SetLockSleepHook(nullptr);
        FileClose(&other);
        // Tests that free the record themselves set the pointer to null, which is what keeps it
        // from being freed twice here. The index is closed first because its Input part lives
        // inside the record.
        if (record != nullptr) {
            SampleIndexClose(nullptr, &record->Input, 0);
            FreeDataWindowRecord(nullptr, record);
        }
    }
    void Build(const std::string& master) {
        MasterLoad(Crlf(master + "Z \n"));
        record = AllocateDataWindowRecord(nullptr);
        // A failed ASSERT leaves only Build, not the test that called it.
        ASSERT_EQ(SetUpDataWindowRecord(nullptr, record, SetUpDataEntry), 0);
        lstrcpynA(record->Input.SampleIndexPath, path.c_str(), PathBufferSize);
        BoxesReset();
    }
    // Writes the file, opens it and checks its header.
    int Start(const IndexSpec& spec, const std::string& master = PlainProject) {
        // The project is loaded only when there is no record yet, so a second Start in the same
        // test ignores its master argument. To change project, free the record and set it to null
        // first.
        if (record == nullptr)
            Build(master);
        FileWriteBytes(path, IndexBytes(spec));
        // EXPECT and not ASSERT: the fatal form needs a function that returns void. The reset
        // after it leaves only the boxes of the header check for the test to look at.
        EXPECT_EQ(SampleIndexOpen(nullptr, &record->Input, 0, 1), 0);
        BoxesReset();
        return SampleIndexCheck(nullptr, record);
    }
    // Windows range locks belong to the handle that took them, so a second handle in the same
    // process is shut out just as another station would be. Both share flags are needed because
    // the record already has the file open.
    void OpenOther() {
        other = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
    }
    // With no box or several, the count comes back as text, so a failed comparison tells how many
    // were shown.
    std::string OnlyBox() const {
        if (BoxesShown().size() == 1)
            return BoxesShown()[0].Text;
        return std::to_string(BoxesShown().size()) + " boxes";
    }

    ScratchFolder Folder;
    std::string path;
    DataWindowRecord* record = nullptr;
    HANDLE other = INVALID_HANDLE_VALUE;
};

// ---- Header check ------------------------------------------------------------------
struct HeaderCase {
    const char* Name;
    IndexSpec Spec;
    const char* Box; // "" when the file is accepted
};

// Starts from a file the check accepts and lets the caller spoil one field, so that a refusal can
// only come from that field. The change is a plain function pointer: lambdas passed here cannot
// capture.
IndexSpec With(int version, void (*change)(IndexSpec&) = nullptr) {
    IndexSpec spec;
    spec.Version = version;
    spec.Samples = ThreeSamples();
    if (change != nullptr)
        change(spec);
    return spec;
}

TEST_F(SampleTest, HeaderChecks) {
    // A version 3 sample takes 8 + 4 + 40 = 52 bytes, so three make a file of 160 + 156 = 316
    // bytes and a count of 4 would need 368. In 32 bits 0x7fffffff * 52 wraps to -52, and with the
    // header gives 108, less than the real size; the sum must therefore be made in a wider type.
    // The header has room for four names of 31 bytes, 36 + 124 = 160, hence the refusal of five.
    const HeaderCase cases[] = {
        {"version 3", With(3), ""},
        {"version 2", With(2), ""},
        {"version 1", With(1),
         "The sample index file should be rebuilt\nOld sample index version number found"},
        {"version 4", With(4),
         "You need to use a later version of this program\nNewer sample index version number "
         "found"},
        {"TELNUM count differs", With(3, [](IndexSpec& s) { s.TelnumCount = 2; }),
         "Faulty sample index file, please rebuild\nNumber of TELNUM entries does not match "
         "project"},
        {"status length", With(3, [](IndexSpec& s) { s.StatusLength = 5; }),
         "Faulty sample index file, please rebuild\nStatus size incorrect"},
        {"position length", With(3, [](IndexSpec& s) { s.PositionLength = 12; }),
         "Faulty sample index file, please rebuild\nRecord size incorrect"},
        {"more samples than the file holds", With(3, [](IndexSpec& s) { s.CountOverride = 4; }),
         "Faulty sample index file, please rebuild\nFile size does not match the number of "
         "samples"},
        {"a count that overflows 32 bits",
         With(3, [](IndexSpec& s) { s.CountOverride = 0x7fffffff; }),
         "Faulty sample index file, please rebuild\nFile size does not match the number of "
         "samples"},
        {"five sample points", With(3, [](IndexSpec& s) { s.PointCount = 5; }),
         "Faulty sample index file, please rebuild\nToo many sample point entries"},
        {"fixed length 24 in version 3", With(3, [](IndexSpec& s) { s.FixedLength = 24; }),
         "Faulty sample index file, please rebuild\nFixed record size incorrect"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int result = Start(c.Spec);
        // Closed before the results are judged, so that the next case can write the file anew
        // whatever the outcome. The boxes stay recorded until the next Start clears them.
        SampleIndexClose(nullptr, &record->Input, 0);
        if (*c.Box == '\0') {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(BoxesShown().empty());
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(OnlyBox(), c.Box);
        }
    }
}

TEST_F(SampleTest, VersionTwoAndTelephoneEntries) {
    // A version-2 file carries one telephone number: refused when the
    // project has two, accepted with none.
    Build(Question("TELNUM", "T C\nL 10L20\n") + Question("TELNUM2", "T C\nL 30L20\n"));
    EXPECT_EQ(Start(With(2)), -1);
    EXPECT_EQ(OnlyBox(), "Faulty sample index file, please rebuild\nNumber of TELNUM entries does "
                         "not match project");
    SampleIndexClose(nullptr, &record->Input, 0);
    FreeDataWindowRecord(nullptr, record);
    // Start and TearDown both go by this pointer, so it must not be left pointing at the freed
    // record.
    record = nullptr;
    Build(Question("AGE", "T S\nL 41L1\nR Y\nR O\n"));
    EXPECT_EQ(Start(With(2)), 0);
    // A version 2 header has no fields for these two: its names begin at byte 28, where version 3
    // has the count. Those bytes are 0 in this file, so the 1 shows that the count is supplied for
    // the version and not read.
    EXPECT_EQ(record->SampleTelnumCount, 1);
    EXPECT_EQ(record->SampleHideNumbers, 0);
}

TEST_F(SampleTest, SamplePointsFromHeaderOrProject) {
    IndexSpec spec = With(3);
    spec.Names = {"AGE", "MEDIA", "NOSUCH"};
    ASSERT_EQ(Start(spec), 0);
    // MEDIA is multi-coded: a warning, and it is used all the same.
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{608});
    EXPECT_EQ(MessagesShown()[0].Inserted, "MEDIA");
    EXPECT_EQ(record->SamplePointCount, 3);
    // Sample points are held as entry numbers counted from 0 in project order: TELNUM 0, REGION 1,
    // AGE 2, MEDIA 3. The unknown NOSUCH keeps its place as -1 and still counts, so the later
    // points stay in line with the sample codes.
    EXPECT_EQ(record->Sys.SamplePoints[0], 2);
    EXPECT_EQ(record->Sys.SamplePoints[1], 3);
    EXPECT_EQ(record->Sys.SamplePoints[2], -1);
    SampleIndexClose(nullptr, &record->Input, 0);
    FreeDataWindowRecord(nullptr, record);
    record = nullptr;

    // A project that marks its sample points must be built with the same.
    struct PointCase {
        std::vector<std::string> Names;
        int Result;
    };
    // The names must agree as a whole: a different name is refused, and so is the right one
    // followed by an extra one.
    const PointCase cases[] = {{{"REGION"}, 0}, {{"AGE"}, -1}, {{"REGION", "AGE"}, -1}};
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.Names[0]);
        IndexSpec marked = With(3);
        marked.Names = c.Names;
        // MarkedProject is loaded on the first pass, because the record was set to null above; the
        // later passes reuse it.
        EXPECT_EQ(Start(marked, MarkedProject), c.Result);
        EXPECT_EQ(MessageNumbersShown(),
                  c.Result == 0 ? std::vector<unsigned>{} : std::vector<unsigned>{464});
        SampleIndexClose(nullptr, &record->Input, 0);
    }
}

// ---- Areas and look-ups ------------------------------------------------------------
TEST_F(SampleTest, AreasOfBothVersions) {
    // On disk version 2 stores serial, key, codes and version 3 stores serial, codes, keys. Both
    // must come out in the same SampleFixedRecord, which is why one set of checks serves the two.
    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        ASSERT_EQ(Start(With(version)), 0);
        ASSERT_EQ(SampleStatusAreaLoad(nullptr, record), 0);
        // Four bytes for each sample: index 4 is the state of sample 1, and index 9 = 4 * 2 + 1 is
        // the tries byte of sample 2.
        EXPECT_EQ(record->SampleStatusAreaSize, 12);
        EXPECT_EQ(record->SampleStatusArea[4], 2);
        EXPECT_EQ(record->SampleStatusArea[9], 100);
        // Three records of 40 bytes for version 2 as well, though its file holds only 3 * 24 = 72:
        // short records are widened on loading. The test makes no separate call to load this area,
        // and it stops here on a wrong size because the next lines read the third record.
        ASSERT_EQ(record->SampleFixedAreaSize, 120);
        const SampleFixedRecord* third = SampleFixedOf(record, 2);
        EXPECT_EQ(third->Serial, 103);
        EXPECT_EQ(third->Codes[0], 1);
        EXPECT_EQ(third->Keys[0], 15550000);
        // Version 2 keeps only the first key; the others read 0.
        EXPECT_EQ(third->Keys[1], version == 2 ? 0 : 15551111);
        EXPECT_EQ(third->Keys[2], version == 2 ? 0 : 15552222);

        // The look-ups return the sample's place in the file, counted from 0, not its serial; -1
        // means not found. That place is what the lock and write calls take.
        EXPECT_EQ(SampleFindBySerial(nullptr, record, 102), 1);
        EXPECT_EQ(SampleFindBySerial(nullptr, record, 999), -1);
        EXPECT_EQ(SampleFindByPhone(nullptr, record, 15551234), 0);
        EXPECT_EQ(SampleFindByPhone(nullptr, record, 0), -1); // sample 1's first key is 0
        // Sample 1 has only a second key.
        EXPECT_EQ(SampleFindByPhone(nullptr, record, 15559876), version == 2 ? -1 : 1);
        EXPECT_EQ(SampleFindByPhone(nullptr, record, 15552222), version == 2 ? -1 : 2);
        SampleIndexClose(nullptr, &record->Input, 0);
    }
}

TEST_F(SampleTest, NoSamples) {
    // A file of just the 160-byte header passes the check. The loads, look-ups and lock then fail
    // quietly with -1, so callers have to test the result: no box tells the user.
    IndexSpec spec = With(3);
    spec.Samples.clear();
    ASSERT_EQ(Start(spec), 0);
    EXPECT_EQ(SampleStatusAreaLoad(nullptr, record), -1);
    EXPECT_EQ(SampleFixedAreaLoad(nullptr, record), -1);
    EXPECT_EQ(SampleFindBySerial(nullptr, record, 101), -1);
    EXPECT_EQ(SampleFindByPhone(nullptr, record, 15551234), -1);
    EXPECT_EQ(SampleIndexLockRead(nullptr, record, 0), -1);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST(SampleKeys, NumberKeyToText) {
    // A positive 64-bit key has at most 19 digits. One is dropped, so 18 and the closing zero fit
    // well within 24.
    char text[24];
    // A key is the number's digits with a 1 in front, which keeps leading zeros: 10 stands for "0"
    // and 1 for a number with no digits. Keys of 0 or below give an empty text.
    const std::pair<int64_t, const char*> cases[] = {
        {15551234, "5551234"}, {1, ""}, {10, "0"}, {0, ""}, {-7, ""}};
    for (const auto& [key, expected] : cases) {
        NumberKeyToText(key, text);
        EXPECT_STREQ(text, expected) << key;
    }
}

// ---- Status and position updates ---------------------------------------------------
TEST_F(SampleTest, StatusChangesByOutcome) {
    // The old last result moves to the previous one, and tries go up by one but stop at 100. The
    // state becomes 1 after an interview or appointment, 0 after a leave and 2 after a failure. An
    // interview or appointment stores 1 as its last result and not the call's code. The unknown
    // outcome 9 keeps state and last result: {1, 2, 3, 4} gives {1, 3, 3, 3}.
    struct OutcomeCase {
        int Outcome;
        unsigned char Before[4];
        unsigned char After[4];
    };
    // The call's result code is 7 throughout.
    const OutcomeCase cases[] = {
        {OutcomeInterview, {0, 0, 9, 8}, {1, 1, 1, 9}},
        {OutcomeAppointment, {0, 3, 4, 5}, {1, 4, 1, 4}},
        {OutcomeLeave, {2, 99, 6, 1}, {0, 100, 7, 6}},
        {OutcomeFailure, {0, 100, 5, 0}, {2, 100, 7, 5}},
        {9, {1, 2, 3, 4}, {1, 3, 3, 3}},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.Outcome);
        unsigned char status[4];
        std::memcpy(status, c.Before, 4);
        // The code is wider than the byte that holds it: of 0x107 only the low byte, 7, is stored.
        SampleStatusApply(status, c.Outcome, 0x107);
        EXPECT_EQ(std::vector<unsigned char>(status, status + 4),
                  std::vector<unsigned char>(c.After, c.After + 4));
    }
}

// After a call only the sample's four status bytes change, and its eight
// position bytes when the record moved.
TEST_F(SampleTest, UpdatesTouchOnlyTheSamplesBytes) {
    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        ASSERT_EQ(Start(With(version)), 0);
        ASSERT_EQ(SampleStatusAreaLoad(nullptr, record), 0);
        const std::string before = FileBytes(path);
        // Besides taking the lock, this fills CurrentRecord from the sample's position in the
        // index. SamplePositionWrite later writes Start and End from there, so changing them in
        // between is how a moved record is reported.
        ASSERT_EQ(SampleIndexLockRead(nullptr, record, 1), 0);
        EXPECT_EQ(record->CurrentSample, 1);
        EXPECT_EQ(record->CurrentRecord.Serial, 102);
        EXPECT_EQ(record->CurrentRecord.Start, 100);
        EXPECT_EQ(record->CurrentRecord.End, 199);
        EXPECT_EQ(record->CurrentRecord.FileKind, FileKindSample);
        record->CallResultCode = 3;
        ASSERT_EQ(SampleStatusWrite(nullptr, record, 1, OutcomeFailure), 0);
        record->CurrentRecord.Start = 1000;
        record->CurrentRecord.End = 1099;
        ASSERT_EQ(SamplePositionWrite(nullptr, record, 1), 0);
        ASSERT_EQ(SampleIndexUnlock(nullptr, record, 1), 0);

        const std::string after = FileBytes(path);
        // Sizes first: the loop below indexes both strings by the length of one.
        ASSERT_EQ(after.size(), before.size());
        const size_t header = version == 2 ? 152 : 160;
        std::vector<size_t> changed;
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i])
                changed.push_back(i);
        // Sample 1's position lies 8 bytes past the header; its status comes after all three
        // positions (24 bytes) and the four status bytes of sample 0.
        const size_t position = header + 8;
        const size_t status = header + 24 + 4;
        // The position's high bytes stay 0; the state stays 2 (failed);
        // tries 3 -> 4, last 4 -> 3, previous 5 -> 4.
        EXPECT_EQ(changed, (std::vector<size_t>{position, position + 1, position + 4, position + 5,
                                                status + 1, status + 2, status + 3}));
        EXPECT_EQ(after.substr(status, 4), std::string("\x02\x04\x03\x04", 4));
        EXPECT_TRUE(BoxesShown().empty());
        SampleIndexClose(nullptr, &record->Input, 0);
    }
}

// ---- Locks -----------------------------------------------------------------------------
TEST_F(SampleTest, SampleHeldElsewhereIsNotTaken) {
    ASSERT_EQ(Start(With(3)), 0);
    ASSERT_EQ(SampleStatusAreaLoad(nullptr, record), 0);
    OpenOther();
    // A sample's lock is on its own 8-byte position record, here the one at 160 + 8 * 1.
    // Everything that holds samples must use this same range to be seen by the others.
    ASSERT_TRUE(FileLock(other, 160 + 8, 8).Ok());
    EXPECT_EQ(SampleIndexLockRead(nullptr, record, 1), -1);
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_TRUE(Waits.empty()); // one attempt only
    FileUnlock(other, 160 + 8, 8);
    ASSERT_EQ(SampleIndexLockRead(nullptr, record, 1), 0);
    EXPECT_FALSE(HandleCanLock(other, 160 + 8, 8));
    // The neighbouring sample stays free, so the lock covers no more than the one record.
    EXPECT_TRUE(HandleCanLock(other, 160, 8));
    ASSERT_EQ(SampleIndexUnlock(nullptr, record, 1), 0);
    EXPECT_TRUE(HandleCanLock(other, 160 + 8, 8));
}

// Another station called the sample after this one read the status area:
// the sample is not taken, and its status is the file's again.
TEST_F(SampleTest, StaleStatusIsReadAgainUnderTheLock) {
    ASSERT_EQ(Start(With(3)), 0);
    ASSERT_EQ(SampleStatusAreaLoad(nullptr, record), 0);
    OpenOther();
    const char done[4] = {1, 1, 1, 0};
    // Marks sample 0 as done in the file through the other handle, while the area in memory still
    // says 0.
    ASSERT_TRUE(FileWriteAt(other, 160 + 24, done, 4).Ok());
    // Nobody holds the sample; it is refused because its status in the file differs from the one
    // in memory. The refusal copies the file's status into memory and gives the lock back. The
    // next try succeeds although the state is now 1: the call checks that memory is up to date,
    // not that the sample is available, so callers must look at the state themselves.
    EXPECT_EQ(SampleIndexLockRead(nullptr, record, 0), -1);
    EXPECT_EQ(record->SampleStatusArea[0], 1);
    EXPECT_TRUE(HandleCanLock(other, 160, 8));
    // Taken now, its status is as the file holds it.
    ASSERT_EQ(SampleIndexLockRead(nullptr, record, 0), 0);
    record->CallResultCode = 2;
    // The status written builds on the file's bytes, not on a copy.
    const char again[4] = {0, 5, 6, 7};
    // This write gets through while the sample is held, since the lock covers the position bytes
    // and not the status.
    ASSERT_TRUE(FileWriteAt(other, 160 + 24, again, 4).Ok());
    ASSERT_EQ(SampleStatusWrite(nullptr, record, 0, OutcomeLeave), 0);
    // Built on {0, 5, 6, 7}: state 0 after a leave, tries 5 + 1, last result 2, and the old last
    // result 6 as previous. The length 4 is needed because the text starts with a zero byte, where
    // a plain C string would end.
    EXPECT_EQ(FileBytes(path).substr(160 + 24, 4), std::string("\x00\x06\x02\x06", 4));
    SampleIndexUnlock(nullptr, record, 0);
}

TEST_F(SampleTest, StatusLockRetriesThenAsks) {
    ASSERT_EQ(Start(With(3)), 0);
    ASSERT_EQ(SampleStatusAreaLoad(nullptr, record), 0);
    OpenOther();
    // The four status bytes of sample 2, at 160 + 24 + 4 * 2. Writing a status takes a lock on
    // these, apart from the sample's own lock.
    ASSERT_TRUE(FileLock(other, 160 + 24 + 8, 4).Ok());
    // The answer has to be queued before the call that shows the box.
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(SampleStatusWrite(nullptr, record, 2, OutcomeInterview), -1);
    // Unlike the sample lock, this one is tried again after growing waits, 40 ms longer each time
    // and 1120 ms in all, before the user is asked.
    EXPECT_EQ(Waits, (std::vector<DWORD>{40, 80, 120, 160, 200, 240, 280}));
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{146});
    // Released before the file is read back, since an exclusive range lock on Windows also keeps
    // other handles from reading those bytes.
    FileUnlock(other, 160 + 24 + 8, 4);
    EXPECT_EQ(FileBytes(path), IndexBytes(With(3)));
}

// ---- Stations in one Wine prefix ----------------------------------------------------
// Each station takes available samples one at a time, as the start box
// does, and marks each one done.  A sample taken twice would show two
// tries.  One station is killed while it works.
constexpr int StationCount = 4;
// A station reports how many samples it took as its exit code, so this must stay below 200, where
// the error codes of StationRun begin.
constexpr int StationSamples = 60;

// Runs in a child process and returns its exit code: the number of samples taken, or 200 to 203
// for the step that failed.
int StationRun(const char* shared) {
    ProjectStart();
    MasterLoad(Crlf(PlainProject + "Z \n"));
    DataWindowRecord* record = AllocateDataWindowRecord(nullptr);
    if (SetUpDataWindowRecord(nullptr, record, SetUpDataEntry) != 0)
        return 200;
    lstrcpynA(record->Input.SampleIndexPath, shared, PathBufferSize);
    if (SampleIndexOpen(nullptr, &record->Input, 0, 1) != 0 ||
        SampleIndexCheck(nullptr, record) != 0)
        return 201;
    int taken = 0;
    for (;;) {
        // Read afresh on each round, so that samples finished by other stations drop out.
        if (SampleStatusAreaLoad(nullptr, record) != 0)
            return 202;
        int chosen = -1;
        bool left = false;
        for (int i = 0; i < record->SampleRecordCount && chosen < 0; ++i) {
            if (record->SampleStatusArea[4 * i] != SampleAvailable)
                continue;
            left = true;
            // A refusal means that the sample is held elsewhere or its status has changed since
            // the load. Either way the search just goes on to the next one.
            if (SampleIndexLockRead(nullptr, record, i) == 0)
                chosen = i;
        }
        if (!left)
            break;
        // Samples are still open but all were refused. The station must not stop here: if the
        // holder is killed, Windows drops its lock and the sample has to be called by someone
        // else.
        if (chosen < 0) {
            Sleep(20); // every sample left is being called elsewhere
            continue;
        }
        Sleep(1); // the call
        // The status is written before the lock is given up. The other way round, another station
        // could lock the sample while the file still shows it as available, and it would end with
        // two tries.
        if (SampleStatusWrite(nullptr, record, chosen, OutcomeInterview) != 0)
            return 203;
        SampleIndexUnlock(nullptr, record, chosen);
        ++taken;
    }
    return taken;
}

TEST(SampleStations, NoSampleIsTakenTwice) {
    char shared[MAX_PATH];
    // The same test is both parent and station: the variable, which carries the path of the shared
    // file, tells them apart. ExitProcess ends the child here, so that the count becomes its exit
    // code and it never starts stations of its own.
    if (GetEnvironmentVariableA("TAVIR_SAMPLE_STATION", shared, sizeof shared) > 0)
        ExitProcess(static_cast<UINT>(StationRun(shared)));
    ScratchFolder folder;
    const std::string path = folder.File("shared.ksp");
    IndexSpec spec;
    for (int i = 0; i < StationSamples; ++i)
        spec.Samples.push_back({1000 + i, 100 * i, 100 * i + 99, {0, 0, 0, 0}, {}, {}});
    FileWriteBytes(path, IndexBytes(spec));
    std::vector<PROCESS_INFORMATION> stations = StationsStart(
        "SampleStations.NoSampleIsTakenTwice", "TAVIR_SAMPLE_STATION", path, StationCount);
    ASSERT_EQ(stations.size(), static_cast<size_t>(StationCount));
    // The last station dies part of the way through, its sample lock with it.
    Sleep(GetTickCount() % 300 + 100);
    // Killed somewhere between 100 and 399 ms after the start. A sample it held but had not yet
    // marked still reads as available, and the others pick it up once the lock is gone.
    TerminateProcess(stations.back().hProcess, 99);
    int reported = 0;
    // By reference, because the killed station is recognised by its address in the vector.
    for (PROCESS_INFORMATION& station : stations) {
        const bool killed = &station == &stations.back();
        const long code = StationWait(station);
        if (!killed) {
            EXPECT_GE(code, 0);
            // This bound also catches the error codes from 200 up.
            EXPECT_LE(code, StationSamples);
            reported += static_cast<int>(code);
        }
    }
    // Read only after every station has ended, so no write is still to come.
    const std::string bytes = FileBytes(path);
    int done = 0;
    for (int i = 0; i < StationSamples; ++i) {
        // The status area follows the header and the 60 positions: sample 0 is at 160 + 480 = 640.
        const unsigned char* status =
            reinterpret_cast<const unsigned char*>(bytes.data()) + 160 + 8 * StationSamples + 4 * i;
        SCOPED_TRACE(i);
        // Every sample was called exactly once: the stations that lived went
        // on until none was left.
        EXPECT_EQ(status[0], SampleDone);
        EXPECT_EQ(status[1], 1);
        done += status[0] == SampleDone;
    }
    EXPECT_EQ(done, StationSamples);
    // Not an equality: samples finished by the killed station are done in the file, but its exit
    // code of 99 tells nothing about how many there were.
    EXPECT_LE(reported, StationSamples);
}
} // namespace

namespace {
// A call on index files made outside the program (sample-index-check.sh
// builds them with Python's struct module from the byte layout): with
// TAVIR_SAMPLE_FOLDER set, sample 103 of v2.ksp and v3.ksp ends as a
// failure (result code 7) whose record moved to bytes 5000-5099, and sample
// 101 as an interview.  The script then compares the bytes.
TEST_F(SampleTest, CallsOnOutsideFiles) {
    char folder[MAX_PATH];
    if (GetEnvironmentVariableA("TAVIR_SAMPLE_FOLDER", folder, sizeof folder) == 0)
        GTEST_SKIP() << "run by sample-index-check.sh";
    for (const char* name : {"v2.ksp", "v3.ksp"}) {
        SCOPED_TRACE(name);
        // The second file uses the record and project of the first; only the path changes.
        if (record == nullptr)
            Build(PlainProject);
        // The path is set by hand and Start is not used, since Start would write its own file over
        // the one under test.
        lstrcpynA(record->Input.SampleIndexPath, (std::string(folder) + "\\" + name).c_str(),
                  PathBufferSize);
        ASSERT_EQ(SampleIndexOpen(nullptr, &record->Input, 0, 1), 0);
        ASSERT_EQ(SampleIndexCheck(nullptr, record), 0);
        ASSERT_EQ(SampleStatusAreaLoad(nullptr, record), 0);
        // Looked up and not assumed, as the order of the samples is up to the script.
        const int failed = SampleFindBySerial(nullptr, record, 103);
        ASSERT_GE(failed, 0);
        ASSERT_EQ(SampleIndexLockRead(nullptr, record, failed), 0);
        record->CallResultCode = 7;
        ASSERT_EQ(SampleStatusWrite(nullptr, record, failed, OutcomeFailure), 0);
        record->CurrentRecord.Start = 5000;
        record->CurrentRecord.End = 5099;
        ASSERT_EQ(SamplePositionWrite(nullptr, record, failed), 0);
        ASSERT_EQ(SampleIndexUnlock(nullptr, record, failed), 0);
        const int done = SampleFindByPhone(nullptr, record, 15550101);
        ASSERT_GE(done, 0);
        ASSERT_EQ(SampleIndexLockRead(nullptr, record, done), 0);
        // CallResultCode is still 7 from the failure, but an interview stores 1 as its last
        // result. No position is written for this sample, so its eight bytes stay as they were.
        ASSERT_EQ(SampleStatusWrite(nullptr, record, done, OutcomeInterview), 0);
        ASSERT_EQ(SampleIndexUnlock(nullptr, record, done), 0);
        SampleIndexClose(nullptr, &record->Input, 1);
    }
    EXPECT_TRUE(BoxesShown().empty());
}
} // namespace
