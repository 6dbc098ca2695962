// The SETFMT settings table loads its defaults from the string resources,
// and the project reset leaves no project behind.
#include <gtest/gtest.h>

#include <cstring>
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

// Each key finds its row, again once it has been found, and a row found
// before the table changed is not trusted after it.
TEST_F(SetfmtTest, FindKeepsUpWithTheTable) {
    ASSERT_EQ(ProjectReset(nullptr), 0);
    GlobalRecord* g = TheGlobal;
    for (int pass = 0; pass < 2; ++pass)
        for (int row = 0; row < SetfmtCount; ++row)
            if (g->SetfmtKinds[row] != 0) {
                const std::string key(g->SetfmtKeys[row], 3);
                EXPECT_EQ(SetfmtFind(key.c_str()), row) << key;
            }
    for (const char* key : {"JUX", "slb", "SL", "S1B", "", "ZZZ", "SLBX"})
        EXPECT_EQ(SetfmtFind(key), std::string(key) == "SLBX" ? SetfmtSLB : -1) << key;

    // The row of SLB now goes by another key.
    std::memcpy(g->SetfmtKeys[SetfmtSLB], "QQQ", 3);
    EXPECT_EQ(SetfmtFind("SLB"), -1);
    EXPECT_EQ(SetfmtFind("QQQ"), SetfmtSLB);
    // A table blanked out, then loaded again.
    std::memset(g->SetfmtKinds, 0, sizeof g->SetfmtKinds);
    EXPECT_EQ(SetfmtFind("QQQ"), -1);
    EXPECT_EQ(SetfmtFind("LPP"), -1);
    SetfmtLoadDefaults();
    EXPECT_EQ(SetfmtFind("QQQ"), -1);
    EXPECT_EQ(SetfmtFind("SLB"), SetfmtSLB);
    EXPECT_EQ(SetfmtFind("LPP"), SetfmtLPP);
}

// The rows that the compiler, the execution and the print phase read, with
// the kind and default they rely on: under the defaults an ordinary script
// prints every table with its total row and column, counts only, and
// percentages (when asked for) scaled to 100.  E marks a setting that the
// execution phase reads, so a change of it must travel with the code.
TEST_F(SetfmtTest, RowsHoldTheKindsAndDefaultsTheRunReads) {
    ASSERT_EQ(ProjectReset(nullptr), 0);
    const GlobalRecord* g = TheGlobal;
    enum : short { Number = 1, Character = 2, Logical = 3 };
    struct Case {
        int Row;
        short Kind;
        short Value;
        bool Execution;
    } cases[] = {
        // tables printed, with figures and totals, laid out as ordinary tables
        {SetfmtPTB, Logical, 1, false},  {SetfmtPRC, Logical, 1, true},
        {SetfmtPTR, Logical, 1, true},   {SetfmtPTC, Logical, 1, true},
        {SetfmtDIS, Logical, 1, false},  {SetfmtSFR, Number, 100, false},
        {SetfmtSFX, Number, 1, false},   {SetfmtMMC, Number, 0, false},
        {SetfmtCLW, Number, 7, false},   {SetfmtCLG, Number, 1, false},
        {SetfmtSPL, Number, 132, true},  {SetfmtRLW, Number, 30, false},
        {SetfmtRMX, Number, 99, false},  {SetfmtRTV, Logical, 0, false},
        {SetfmtRTT, Logical, 0, true},   {SetfmtPCS, Logical, 1, true},
        {SetfmtDPT, Number, 0, true},    {SetfmtDPR, Number, 0, true},
        {SetfmtPGN, Logical, 1, true},   {SetfmtLBT, Number, 0, false},
        // tables incremented with their totals
        {SetfmtITB, Logical, 1, false},  {SetfmtITC, Logical, 1, true},
        {SetfmtITR, Logical, 1, true},   {SetfmtTLT, Logical, 0, true},
        {SetfmtANR, Number, 0, true},    {SetfmtICT, Number, 0, true},
        // numbers that take values beyond on and off
        {SetfmtCHI, Number, 0, false},   {SetfmtSIG, Number, 0, false},
        {SetfmtPRO, Number, 0, false},   {SetfmtTTV, Number, 0, false},
        {SetfmtTTT, Number, 0, false},   {SetfmtRNK, Number, 0, false},
        {SetfmtCUM, Number, 0, false},   {SetfmtPNS, Number, 0, false},
        {SetfmtSMS, Number, 0, false},   {SetfmtPSV, Number, 0, false},
        {SetfmtIBM, Number, 0, false},   {SetfmtIBR, Number, 0, false},
        {SetfmtIRO, Number, 0, false},   {SetfmtDPA, Number, 2, false},
        {SetfmtSHG, Number, 11, false},  {SetfmtMCT, Number, 30, false},
        {SetfmtMCM, Number, 2, false},   {SetfmtSLC, Number, 101, false},
        {SetfmtSLD, Number, 101, false}, {SetfmtIFB, Number, -12345, true},
        // characters
        {SetfmtSMA, Character, '+', false}, {SetfmtSMB, Character, '+', false},
        {SetfmtCPC, Character, '!', false}, {SetfmtCDI, Character, ';', false},
        {SetfmtCDO, Character, '^', false}, {SetfmtCDL, Character, '*', false},
        {SetfmtCNZ, Character, '*', true},  {SetfmtCUV, Character, ' ', true},
        {SetfmtCMS, Character, 'D', false}, {SetfmtOFO, Character, '*', true},
        // switches
        {SetfmtPUC, Logical, 0, false},  {SetfmtFTC, Logical, 0, false},
        {SetfmtPCZ, Logical, 0, true},   {SetfmtZBD, Logical, 0, true},
        {SetfmtUCL, Logical, 0, false},  {SetfmtDPL, Logical, 0, false},
        {SetfmtWRV, Logical, 1, false},  {SetfmtLST, Logical, 1, false},
        {SetfmtUZA, Logical, 0, true},   {SetfmtABF, Logical, 1, true},
    };
    for (const Case& c : cases) {
        const std::string key(g->SetfmtKeys[c.Row], 3);
        EXPECT_EQ(g->SetfmtKinds[c.Row], c.Kind) << key;
        EXPECT_EQ(g->SetfmtValues[c.Row], c.Value) << key;
        EXPECT_EQ(g->SetfmtPhases[c.Row][1] == 'E', c.Execution) << key;
    }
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
