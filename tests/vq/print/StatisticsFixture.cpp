/*
 * Puts the engine in a background run for each statistics test and reads a table's marker codes
 * back as text from its pool.
 */
#include "vq/print/StatisticsFixture.h"

void StatisticsTest::SetUp() {
    EngineTest::SetUp();
    vq->runMode = RunModeBackground;
}

std::vector<std::string> StatisticsTest::TakeLines() {
    std::vector<std::string> out;
    out.swap(PrintedLines());
    return out;
}

// Bind clears the whole part, so the engine state and brand code must be set after it, and again
// after a later Bind.
void StatisticsTest::Attach(StatsTable& table) {
    table.Bind();
    table.part.vq = vq;
    table.part.brandCode = 10;
}

std::wstring StatisticsTest::CellMarker(const StatsTable& table, int position) const {
    // Positions are 1-based; code 12 reads pool text 2.
    const int code = table.part.cellMarkers.empty() ? 0 : table.part.cellMarkers[position - 1];
    return code > 0 ? MarkerText(&table.pool, code - 10) : std::wstring();
}

std::wstring StatisticsTest::MeanMarker(const StatsTable& table, int position) const {
    const int code = table.part.records[position - 1].marker;
    return code > 0 ? MarkerText(&table.pool, code - 10) : std::wstring();
}
