/*
 * Prepares the engine state and a scratch folder, then runs the print phase on run files that a
 * test writes. SetUp names the script survey.stp and gives the run record fixed values,
 * WriteRunFiles fills the kfile folder, and RunPrint works on the result. TablesText and Logged
 * then look at what came out. Log lines gather in the shared PrintedLines list until TakeLines
 * empties it. Settings must be changed after SetUp, which copies the defaults over them, and
 * before RunPrint.
 */
#include "vq/print/PrintFixture.h"

#include <cstdio>
#include <cstring>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "project/Setfmt.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"
#include "vq/host/WorkFileStore.h"
#include "vq/print/PrintPhase.h"

void PrintTest::SetUp() {
    EngineTest::SetUp();
    ASSERT_EQ(flinit(TheGlobal), 0);
    vq->runMode = RunModeBackground;
    SetfmtLoadDefaults();
    std::memcpy(TheGlobal->RunSettings, TheGlobal->SetfmtValues, sizeof TheGlobal->RunSettings);
    std::strcpy(vq->scriptFolder, scratch.Path().c_str());
    std::strcpy(vq->scriptName, "survey.stp");
    RunControl& rc = TheGlobal->Rcp;
    std::snprintf(rc.outputBase, sizeof rc.outputBase, "%s", scratch.File("survey.stp").c_str());
    // These fields have a fixed width and are padded with blanks; the copies write no terminating
    // zero.
    std::memcpy(rc.carriageControl, "NONE    ", 8);
    std::memcpy(rc.runDate, "2026:12:14", 10);
    std::memcpy(rc.runTime, "19:08:07", 8);
    std::memset(rc.itfName, ' ', sizeof rc.itfName);
    rc.markerSeparator = 1;
    CreateDirectoryA(scratch.File("kfile").c_str(), nullptr);
    TakeLines();
}

void PrintTest::TearDown() {
    for (int type = RunFileIcf; type <= RunFileItf; ++type)
        CloseRunFile(vq, type);
    flfree(TheGlobal);
    EngineTest::TearDown();
}

void PrintTest::WriteRunFiles(const CompiledFixture& fixture, const LabelsBuilder& labels) {
    WriteRunFiles(IcfBytes(fixture), labels.Bytes(), ItfBytes(fixture));
}

void PrintTest::WriteRunFiles(const std::string& icf, const std::string& ilf,
                              const std::string& itf) {
    FileWriteBytes(scratch.File("kfile\\survey.icf"), icf);
    FileWriteBytes(scratch.File("kfile\\survey.ilf"), ilf);
    FileWriteBytes(scratch.File("kfile\\survey.itf"), itf);
}

int PrintTest::RunPrint() {
    return RunPrintPhase(nullptr);
}

std::string PrintTest::TablesText() const {
    std::string bytes = FileBytes(scratch.File("survey Tables.txt"));
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    return bytes;
}

std::vector<std::string> PrintTest::TakeLines() {
    std::vector<std::string> lines = PrintedLines();
    PrintedLines().clear();
    return lines;
}

bool PrintTest::Logged(const std::string& part) const {
    for (const std::string& line : PrintedLines())
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

void PrintTest::SetSetting(const char* key, int value) {
    const int row = SetfmtFind(key);
    // A failed assertion leaves just this function: the test goes on with the setting unchanged,
    // but is marked as failed.
    ASSERT_GE(row, 0) << key;
    TheGlobal->RunSettings[row] = static_cast<short>(value);
}

std::string ExpectedPage(const std::string& name) {
    return Crlf(FileBytes(FixturePath("vq/print/fixtures/" + name)));
}
