// Choosing the next sample record: the batch by tries, the matching rules,
// the record read and locked, and stations holding samples elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/SystemNames.h"
#include "dataentry/SampleSelect.h"
#include "project/InputFile.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"
#include "telephone/SampleIndex.h"
#include "telephone/SampleIndexBuilder.h"
#include "telephone/TelephoneOperations.h"

namespace {
// ---- The batch -------------------------------------------------------------------------
// Tries levels given as runs of (count, level) in sample order.
std::vector<int> Levels(std::initializer_list<std::pair<int, int>> runs) {
    // Levels({{3, 0}, {50, 1}}) gives 53 entries: samples 0 to 2 never tried and samples 3 to 52
    // tried once.
    std::vector<int> tries;
    for (const auto& [count, level] : runs)
        tries.insert(tries.end(), static_cast<size_t>(count), level);
    return tries;
}

// A batch wants five samples for each attempt, 20 at most. Whole levels go in from the least tried
// up; the level that fills the batch gives a run from a drawn start, wrapping at its end. With 2
// fresh, 4 tried once and start 3, samples 0 and 1 go in and three more are needed from samples 2
// to 5: 5, then 2 and 3.
TEST(SampleBatch, LeastTriedFirstThenARandomRun) {
    struct Case {
        const char* Name;
        std::vector<int> Tries;
        int Attempt;
        int Start;           // the random run's start
        int Candidates;      // how many the run is drawn over; 0 none drawn
        std::vector<int> Batch;
    };
    const Case cases[] = {
        {"3 fresh and 50 tried once", Levels({{3, 0}, {50, 1}}), 1, 10, 50, {0, 1, 2, 13, 14}},
        {"30 fresh: a run of 5", Levels({{30, 0}}), 1, 7, 30, {7, 8, 9, 10, 11}},
        {"the run wraps around", Levels({{30, 0}}), 1, 28, 30, {28, 29, 0, 1, 2}},
        {"a second attempt is five larger", Levels({{30, 0}}), 2, 0, 30,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"at most 20", Levels({{30, 0}}), 6, 0, 30,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"fewer samples than wanted: all of them", Levels({{2, 0}, {1, 3}}), 1, 0, 1, {0, 1, 2}},
        {"levels past the cut-off stay out", Levels({{2, 0}, {4, 1}, {5, 2}}), 1, 3, 4,
         {0, 1, 5, 2, 3}},
        {"exactly five fresh", Levels({{5, 0}, {9, 1}}), 1, 2, 5, {2, 3, 4, 0, 1}},
        {"the least tried first", Levels({{1, 10}, {1, 4}}), 1, 0, 1, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        int drawnOver = 0;
        // Takes the place of the random draw. It is given the size of the level drawn from and
        // returns a start within it, which makes the batch predictable. Even a level used up
        // completely is drawn over: five fresh with start 2 give 2, 3, 4, 0, 1.
        const std::vector<int> batch = SampleBatchOf(c.Tries, c.Attempt, [&](int count) {
            drawnOver = count;
            return c.Start;
        });
        EXPECT_EQ(batch, c.Batch);
        EXPECT_EQ(drawnOver, c.Candidates);
    }
}

// ---- Real files --------------------------------------------------------------------------
const std::string Project = "Q B\nQ [TELNUM] Telephone\nT C\nL 10L20\nQ E\n"
                            "Q B\nQ [REGION] Region\nT S\nL 40L1\nR N\nR S\nR E\nR W\nQ E\n";
constexpr int LineBytes = 82; // 80 columns and CR LF

// The defaults describe a sample that is open, never tried and has code 1.
struct Given {
    int State = 0;
    int Tries = 0;
    int16_t Code = 1;
};

// Sample i's record line: its telephone number in columns 10-29.
std::string SampleLine(int i) {
    // Column 10 is offset 9. The line must come to exactly LineBytes with its CR LF, because Start
    // works out the positions from that length.
    std::string line(80, ' ');
    const std::string number = "55500" + std::to_string(100 + i);
    line.replace(9, number.size(), number);
    return line + "\r\n";
}

// Start writes an index and a sample file that agree with each other and opens both; TakeAll then
// draws samples until none can be had. A test may run Start again after closing the index and
// freeing the record.
class SampleSelectTest : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        TheGlobal->RecordLength = 80;
        SystemNamesSet("tester", "STATION1");
        InstallTelephoneServices();
        indexPath = Folder.File("survey.ksp");
        samplePath = Folder.File("survey.asc");
    }
    void TearDown() override {
        if (record != nullptr) {
            SampleIndexClose(nullptr, &record->Input, 0);
            FreeDataWindowRecord(nullptr, record);
        }
        // The names are set for the whole process, so they are put back for the tests that follow.
        SystemNamesSet(nullptr, nullptr);
    }
    void Start(const std::vector<Given>& samples) {
        IndexSpec spec;
        // The project does not mark REGION itself, so it is this name in the header that makes it
        // sample point 0, matched against the first code of each sample.
        spec.Names = {"REGION"};
        std::string lines;
        for (size_t i = 0; i < samples.size(); ++i) {
            // Sample 1 takes bytes 82 to 163: the last byte counts as part of the record and the
            // CR LF is included. The telephone keys are all 0, so the number checked in TakeAll
            // can only have come from the sample file.
            const int first = static_cast<int>(i) * LineBytes;
            Sample s{static_cast<int64_t>(1000 + i), first, first + LineBytes - 1,
                     {static_cast<unsigned char>(samples[i].State),
                      static_cast<unsigned char>(samples[i].Tries), 0, 0},
                     {samples[i].Code, 0, 0, 0},
                     {0, 0, 0}};
            spec.Samples.push_back(s);
            lines += SampleLine(static_cast<int>(i));
        }
        FileWriteBytes(indexPath, IndexBytes(spec));
        FileWriteBytes(samplePath, lines);
        MasterLoad(Crlf(Project + "Z \n"));
        record = AllocateDataWindowRecord(nullptr);
        ASSERT_EQ(SetUpDataWindowRecord(nullptr, record, SetUpDataEntry), 0);
        lstrcpynA(record->Input.SampleIndexPath, indexPath.c_str(), PathBufferSize);
        lstrcpynA(record->Input.SampleFilePath, samplePath.c_str(), PathBufferSize);
        ASSERT_EQ(SampleIndexOpen(nullptr, &record->Input, 0, 1), 0);
        ASSERT_EQ(SampleFileOpen(nullptr, &record->Input, 0, 1), 0);
        ASSERT_EQ(SampleIndexCheck(nullptr, record), 0);
        // Loads the sample codes that the matching rules compare.
        ASSERT_EQ(SampleFixedAreaLoad(nullptr, record), 0);
        BoxesReset();
    }
    // Takes samples, holding each, until the choice gives up: the samples
    // taken in order.
    std::vector<int> TakeAll() {
        std::vector<int> taken;
        // A successful choice leaves its sample locked and nothing here unlocks it, so each round
        // has one sample less to choose from.
        while (SelectSampleRecord(nullptr, record) == 0) {
            taken.push_back(record->CurrentSample);
            EXPECT_EQ(std::string(record->TelnumCopy),
                      "55500" + std::to_string(100 + record->CurrentSample));
            EXPECT_EQ(record->CurrentRecord.Serial, 1000 + record->CurrentSample);
            EXPECT_EQ(record->CurrentRecord.Locked, 0);
            // A way out should samples be handed out again and again; the tests here use 24 at
            // most.
            if (taken.size() > 100)
                break;
        }
        return taken;
    }
    // The draw is random, so only the set can be compared. A set hides repeats, which is why
    // callers check the number taken as well.
    static std::set<int> Sorted(const std::vector<int>& taken) {
        return {taken.begin(), taken.end()};
    }

    ScratchFolder Folder;
    std::string indexPath, samplePath;
    DataWindowRecord* record = nullptr;
};

// Each sample is taken once at most (it stays held), only open matching
// samples are taken, and the choice ends when none is free.
TEST_F(SampleSelectTest, MatchingRules) {
    // Cells hold the interviews still wanted, and a code points to the cell at the base plus code
    // - 1. Code 2 finds cell 1 with 0 left and is out; code 0 has no cell and code 4 would need
    // cell 3, past the count of 3, so both are out too.
    int32_t cells[3] = {5, 0, 2}; // codes 1 and 3 still wanted, 2 full
    struct Case {
        const char* Name;
        std::vector<Given> Samples;
        // A plain function pointer, so the lambdas cannot capture the cells and get them as a
        // parameter.
        void (*Points)(DataWindowRecord*, int32_t*);
        std::set<int> Taken;
    };
    const auto none = [](DataWindowRecord*, int32_t*) {};
    // Only state 0 is open; 15 tries do not rule a sample out. The tries byte is read as signed,
    // so 0xFF is -1 and keeps its sample out.
    const Case cases[] = {
        {"every open sample", {{0, 0, 1}, {1, 1, 1}, {0, 3, 2}, {2, 1, 1}, {0, 15, 4}}, none,
         {0, 2, 4}},
        {"a tries byte below 0 keeps a sample out", {{0, 0, 1}, {0, 0xFF, 1}}, none, {0}},
        {"a required code", {{0, 0, 3}, {0, 0, 1}, {0, 2, 3}, {0, 0, 2}},
         [](DataWindowRecord* r, int32_t*) { r->SampleRequiredCode[0] = 3; }, {0, 2}},
        {"a point tied to quotas", {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 0}, {0, 0, 4}},
         [](DataWindowRecord* r, int32_t* c) {
             r->SampleTiedToQuotas[0] = 1;
             r->SampleQuotaCells[0] = 0;
             r->QuotaCells = c;
             r->QuotaCellCount = 3;
         },
         {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Samples);
        c.Points(record, cells);
        const std::vector<int> taken = TakeAll();
        EXPECT_EQ(Sorted(taken), c.Taken);
        EXPECT_EQ(taken.size(), c.Taken.size());
        EXPECT_TRUE(BoxesShown().empty()); // all held here: no 454
        // The record only points at the local cells array, so the pointer is taken back before the
        // record is freed.
        record->QuotaCells = nullptr;
        record->QuotaCellCount = 0;
        SampleIndexClose(nullptr, &record->Input, 0);
        FreeDataWindowRecord(nullptr, record);
        record = nullptr;
    }
}

// 15 tries count as 10: with four fresh samples and five tried 9 to 15
// times the first batch holds the fresh ones and one tried nine times.
TEST_F(SampleSelectTest, TriesAboveTenCountAsTen) {
    // The levels count as 10, 0, 0, 10, 0, 9, 0, 10. The first batch of five takes the four fresh
    // samples 1, 2, 4 and 6 and needs one more; sample 5 is alone at level 9, so the random start
    // cannot change the set.
    Start({{0, 15, 1}, {0, 0, 1}, {0, 0, 1}, {0, 10, 1}, {0, 0, 1}, {0, 9, 1}, {0, 0, 1},
           {0, 12, 1}});
    const std::vector<int> taken = TakeAll();
    // Must stop on a wrong count, since the next line takes the first five.
    ASSERT_EQ(taken.size(), 8u);
    EXPECT_EQ(Sorted({taken.begin(), taken.begin() + 5}), (std::set<int>{1, 2, 4, 5, 6}));
}

TEST_F(SampleSelectTest, NothingLeftShows454AndLocksNothing) {
    Start({{1, 1, 1}, {2, 3, 1}});
    const std::string before = FileBytes(indexPath);
    EXPECT_EQ(SelectSampleRecord(nullptr, record), -1);
    // 454 is shown when no sample matches at all. When matching samples exist but are held, as in
    // MatchingRules, the choice fails without a box.
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{454});
    HANDLE other = FileOpen(indexPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    // The range runs past the end of the 264-byte file, which Windows allows, so a lock left on
    // any part of the file would make this fail.
    EXPECT_TRUE(HandleCanLock(other, 0, 1000));
    FileClose(&other);
    EXPECT_EQ(FileBytes(indexPath), before);
}

// ---- Another station holds some samples ----------------------------------------------
// The station holds the position records of the even samples until the
// release file appears (at most 20 s).
constexpr int HeldSamples = 24;

// The child's side of the test: takes its locks, reports, waits and returns 0, or 201 or 202 if
// the file or a lock could not be had.
int HolderRun(const std::string& folder) {
    HANDLE index = FileOpen((folder + "\\survey.ksp").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    if (index == INVALID_HANDLE_VALUE)
        return 201;
    // The same 8-byte position records that SampleIndexLockRead locks, so the choosing station
    // finds these samples taken.
    for (int s = 0; s < HeldSamples; s += 2)
        if (!FileLock(index, 160 + 8 * s, 8).Ok())
            return 202;
    // Written only once all the locks are held, because the parent starts choosing as soon as it
    // sees this file.
    FileWriteBytes(folder + "\\held", "1");
    WaitUntil([&] {
        return GetFileAttributesA((folder + "\\release").c_str()) != INVALID_FILE_ATTRIBUTES;
    });
    // Closing the handle drops the twelve locks with it.
    FileClose(&index);
    return 0;
}

TEST_F(SampleSelectTest, SamplesHeldByAnotherStationAreNeverTaken) {
    char shared[MAX_PATH];
    // The child runs the same test and leaves here. It has a scratch folder of its own from the
    // fixture, so the parent's folder has to come through the variable.
    if (GetEnvironmentVariableA("TAVIR_SAMPLE_HOLDER", shared, sizeof shared) > 0)
        ExitProcess(static_cast<UINT>(HolderRun(shared)));
    // Comes before the station is started, as HolderRun opens the index at once and returns 201 if
    // it is not there.
    Start(std::vector<Given>(HeldSamples, Given{0, 0, 1}));
    std::vector<PROCESS_INFORMATION> holder =
        StationsStart("SampleSelectTest.SamplesHeldByAnotherStationAreNeverTaken",
                      "TAVIR_SAMPLE_HOLDER", Folder.Path(), 1);
    ASSERT_EQ(holder.size(), 1u);
    // Without this wait the choice could take even samples before the other station has locked
    // them.
    EXPECT_TRUE(WaitUntil(
        [&] { return GetFileAttributesA(Folder.File("held").c_str()) != INVALID_FILE_ATTRIBUTES; }))
        << "the holding station never held its samples";
    const std::vector<int> taken = TakeAll();
    // Not before TakeAll has finished: the release lets go of the even samples, and the choice
    // could then take them.
    FileWriteBytes(Folder.File("release"), "1");
    EXPECT_EQ(StationWait(holder[0]), 0);
    std::set<int> odd;
    for (int s = 1; s < HeldSamples; s += 2)
        odd.insert(s);
    // Equality and not just the absence of even samples: the choice must get past batches full of
    // held samples and still reach all twelve free ones.
    EXPECT_EQ(Sorted(taken), odd);
    EXPECT_EQ(taken.size(), odd.size());
    EXPECT_TRUE(BoxesShown().empty());
}
} // namespace
