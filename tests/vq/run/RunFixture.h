// A fixture for whole runs inside the test program: the engine host's
// fixture (a fresh engine state, the lines of the host's line output, a
// scratch folder) with scripts and data files written into the folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "support/TestSupport.h"
#include "vq/host/EngineFixture.h"
#include "vq/host/EngineHost.h"

class RunTest : public EngineTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file into the scratch folder (relative name) and returns its path.
    std::string Write(const std::string& name, const std::string& bytes);
    // Runs the script of the scratch folder; the run status.
    int Run(const std::string& script, int runMode = 3, const char* extra = nullptr);
    // The printed lines, the scratch folder written "<dir>", the time
    // stamps "<stamp>" and the phase times "<seconds>".
    std::vector<std::string> Lines() const;
    // The run log file's lines with their file prefixes, masked the same way.
    std::vector<std::string> LogFileLines(const std::string& script) const;
    std::string Masked(std::string line) const;
};
