// An engine state for the statistics tests: a background run, so that run
// log lines come back through the host's line output and engine errors are
// logged without a box.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/print/StatsTable.h"

class StatisticsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Run log lines since the last call, and clears them.
    std::vector<std::string> TakeLines();
    // The table's part with the run context of the fixture.
    void Attach(StatsTable& table);
    std::wstring CellMarker(const StatsTable& table, int position) const;
    std::wstring MeanMarker(const StatsTable& table, int position) const;

    vqvars* vq = nullptr;
};
