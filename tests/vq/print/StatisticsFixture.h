// An engine state for the statistics tests (the engine host's fixture) in a
// background run, so that run log lines come back through the host's line
// output and engine errors are logged without a box.
#pragma once

#include <string>
#include <vector>

#include "vq/host/EngineFixture.h"
#include "vq/print/StatsTable.h"

class StatisticsTest : public EngineTest {
  protected:
    void SetUp() override;
    // Run log lines since the last call, and clears them.
    std::vector<std::string> TakeLines();
    // Binds the table and gives its part the run context of the fixture.
    void Attach(StatsTable& table);
    std::wstring CellMarker(const StatsTable& table, int position) const;
    std::wstring MeanMarker(const StatsTable& table, int position) const;
};
