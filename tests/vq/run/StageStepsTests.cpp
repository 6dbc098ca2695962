// Whole runs whose execution phase prepares its stages: the steps it shows
// while it opens and checks its files, and the files it cannot make.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vq/host/EngineHost.h"
#include "vq/run/RunFixture.h"

namespace {
using LineList = std::vector<std::string>;

constexpr char Cards[] = "00011\r\n00022\r\n00031\r\n";

std::string Script(const std::string& control, const std::string& data) {
    return "STARTCONTROL,\r\nC(A)=D.ASC,\r\n" + control +
           "FINISHCONTROL,\r\nSTARTDATA,\r\nSERIALNUMBER $1-4,\r\n"
           "DEFINE S $A = $5/1: 'one', $5/2: 'two',\r\n" +
           data +
           "FINISHDATA,\r\nSTARTTABLES,\r\nTABULATE #T1 = $A * $A,\r\nFINISHTABLES,\r\n";
}

class StageStepsTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        HostInitTables("CXX"); // the tables a compile needs, as a host sets them up
        Write("D.ASC", Cards);
    }

    // The place of the first printed line that ends with `text`, or -1.
    static int Where(const LineList& lines, const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].size() >= text.size() &&
                lines[i].compare(lines[i].size() - text.size(), text.size(), text) == 0)
                return static_cast<int>(i);
        return -1;
    }

    static int Count(const LineList& lines, const std::string& part) {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
};

// Under INFO the steps are logged as they are shown: the DATA stage opens
// the IDF and, the script having tables, checks the ITF; the TABLES stage
// checks the IDF it reads.
TEST_F(StageStepsTest, FilesAreOpenedAndCheckedInTheirSteps) {
    Write("s.stp", Script("INFO,\r\n", ""));
    EXPECT_EQ(Run("s.stp"), 0);
    const LineList lines = Lines();
    const int open = Where(lines, "Open files"), idf = Where(lines, "Open IDF"),
              checking = Where(lines, "Checking IDF"), itf = Where(lines, "Checking ITF");
    EXPECT_GE(open, 0);
    EXPECT_GT(idf, open);
    EXPECT_GT(itf, idf);
    EXPECT_GT(checking, itf);
    // The ITF is checked once, when it is made.
    EXPECT_EQ(Count(lines, "Checking ITF"), 1);
}

// A WRITEBACK file that cannot be made is named in the message, and the
// stage stops.
TEST_F(StageStepsTest, AWritebackFileThatCannotBeMadeIsNamed) {
    // Compiled first: the compile makes temporary files of its own.
    const std::string data = "WRITE,\r\nIF $5/1, WRITE BACK(0) $A,\r\nIF $5/2, WRITE MARK(0),\r\n";
    Write("s.stp", Script("C,\r\n", data));
    ASSERT_EQ(Run("s.stp"), 0);
    Write("s.stp", Script("E,\r\n", data));
    const std::string missing = scratch.File("no such folder\\");
    char kept[MAX_PATH + 1] = "";
    const DWORD had = GetEnvironmentVariableA("TMP", kept, sizeof kept);
    SetEnvironmentVariableA("TMP", missing.c_str());
    const int status = Run("s.stp");
    SetEnvironmentVariableA("TMP", had > 0 && had <= MAX_PATH ? kept : nullptr);
    EXPECT_NE(status, 0);
    const LineList lines = Lines();
    const int named = Where(lines, ".tmp");
    ASSERT_GE(named, 0);
    EXPECT_NE(lines[static_cast<size_t>(named)].find("<dir>\\no such folder\\tavwb"),
              std::string::npos)
        << lines[static_cast<size_t>(named)];
    EXPECT_EQ(Count(lines, "M00137"), 1);
}

// A report file that cannot be made gives message 137 once, with its name,
// and the run goes on without a report.
TEST_F(StageStepsTest, AReportFileThatCannotBeMadeIsReportedOnce) {
    Write("s.stp", Script("", ""));
    // A folder of the report's name cannot be opened as a file.
    for (const char* name : {"s Report.txt", "s.rpt"})
        CreateDirectoryA(scratch.File(name).c_str(), nullptr);
    EXPECT_EQ(Run("s.stp"), 0);
    const LineList lines = Lines();
    EXPECT_EQ(Count(lines, "M00137"), 1);
    EXPECT_EQ(Count(lines, "Report.txt") + Count(lines, "s.rpt"), 1);
    for (const char* name : {"s Report.txt", "s.rpt"})
        RemoveDirectoryA(scratch.File(name).c_str());
}
} // namespace
