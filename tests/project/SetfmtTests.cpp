// The SETFMT settings table loads its defaults from the string resources,
// and the project reset leaves no project behind.
#include <gtest/gtest.h>

#include <string>

#include "project/ProjectFixture.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "project/EntryDirectory.h"
#include "project/MasterText.h"
#include "project/Setfmt.h"
#include "support/TestSupport.h"

namespace {
class SetfmtTest : public testing::Test {
  protected:
    void SetUp() override { ProjectStart(); }
};

TEST_F(SetfmtTest, ResetLoadsTheDefaults) {
    MasterLoad(FixtureText("full.kdf"));
    ASSERT_GT(EntryCount(), 0);
    ASSERT_EQ(ProjectReset(nullptr), 0);
    const GlobalRecord* g = TheGlobal;
    EXPECT_EQ(g->SetfmtValues[SetfmtLPP], 57);
    EXPECT_EQ(g->SetfmtValues[SetfmtIFF], -12345);
    EXPECT_EQ(g->SetfmtValues[SetfmtEMU], 10000);
    EXPECT_EQ(g->SetfmtValues[SetfmtAID], 1);
    EXPECT_EQ(g->SetfmtKinds[SetfmtAID], 3);
    EXPECT_EQ(g->SetfmtValues[SetfmtCAZ], '-');
    EXPECT_EQ(g->SetfmtValues[SetfmtCDH], '\\');
    EXPECT_EQ(g->SetfmtValues[SetfmtCDS], ' ');
    EXPECT_EQ(g->SetfmtKinds[SetfmtCDS], 2);
    EXPECT_EQ(std::string(g->SetfmtPhases[SetfmtCAZ], 3), " EP");
    for (int row : {SetfmtJUX, SetfmtZZV, SetfmtZZW}) {
        EXPECT_EQ(g->SetfmtKinds[row], 0);
        EXPECT_EQ(std::string(g->SetfmtKeys[row], 3), "   ");
    }
    int kinds[4] = {};
    for (int row = 0; row < SetfmtCount; ++row)
        ++kinds[g->SetfmtKinds[row]];
    EXPECT_EQ(kinds[1], 75);
    EXPECT_EQ(kinds[2], 17);
    EXPECT_EQ(kinds[3], 125);
    EXPECT_EQ(SetfmtFind("SLB"), SetfmtSLB);
    EXPECT_EQ(SetfmtFind("JUX"), -1);
    EXPECT_TRUE(BoxesShown().empty());

    EXPECT_EQ(EntryGetByIndex(0, nullptr), -1);
    EXPECT_EQ(MFTBufferSize(), -1);
    int position = 0;
    char line[20];
    EXPECT_EQ(MFTLineIn(&position, line, sizeof line), -1);
    EXPECT_EQ(TheState->ReferenceCheckState, 4);
    EXPECT_EQ(TheState->ProjectFilePath[0], '\0');
}

// The held master file is released whether or not the project was marked
// changed: it is also held around dialogs while the project is unchanged.
TEST_F(SetfmtTest, ResetReleasesAHeldMasterFile) {
    for (int changed : {1, 0}) {
        SCOPED_TRACE(changed);
        ScratchFolder folder;
        const std::string path = folder.File("held.kdf");
        FileWriteBytes(path, "Z \r\n");
        FileStatus status;
        TheState->hProjectLock =
            FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, &status);
        ASSERT_TRUE(status.Ok());
        TheState->ProjectChanged = changed;
        ProjectReset(nullptr);
        EXPECT_EQ(TheState->hProjectLock, INVALID_HANDLE_VALUE);
        EXPECT_EQ(TheState->ProjectChanged, 0);
        HANDLE again =
            FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, &status);
        EXPECT_TRUE(status.Ok());
        FileClose(&again);
    }
}
} // namespace
