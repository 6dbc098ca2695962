#include "vq/print/StatisticsFixture.h"

#include <cstring>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "project/EngineHooks.h"
#include "support/TestSupport.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineHost.h"
#include "vq/host/RunMessages.h"

namespace {
std::vector<std::string> Lines;
void CaptureLine(const char* line) {
    Lines.push_back(line);
}
} // namespace

void StatisticsTest::SetUp() {
    TheProjectEngineHooks = ProjectEngineHooks{LogEngineMessageText, flinit, flfree};
    GlobalRecordsZero();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheGlobal->BrandCode = 10;
    TheGlobal->EditionCode = 10;
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    std::strcpy(TheGlobal->FullVersion, "25.1h");
    SetHostCallbacks(CaptureLine, nullptr);
    Lines.clear();
    BoxesReset();
    ASSERT_EQ(EngineInit(TheGlobal, "help.chm"), 0);
    vq = TheEngine();
    vq->runMode = RunModeBackground;
}

void StatisticsTest::TearDown() {
    if (TheEngine() != nullptr)
        EngineExit("X");
    SetHostCallbacks(nullptr, nullptr);
}

std::vector<std::string> StatisticsTest::TakeLines() {
    std::vector<std::string> out;
    out.swap(Lines);
    return out;
}

void StatisticsTest::Attach(StatsTable& table) {
    table.Bind();
    table.part.vq = vq;
    table.part.brandCode = 10;
}

std::wstring StatisticsTest::CellMarker(const StatsTable& table, int position) const {
    const int code = table.part.cellMarkers.empty() ? 0 : table.part.cellMarkers[position - 1];
    return code > 0 ? MarkerText(&table.pool, code - 10) : std::wstring();
}

std::wstring StatisticsTest::MeanMarker(const StatsTable& table, int position) const {
    const int code = table.part.records[position - 1].marker;
    return code > 0 ? MarkerText(&table.pool, code - 10) : std::wstring();
}
