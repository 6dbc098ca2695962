// A fixture with a fresh engine state (edition 10, version 25.1), the lines
// printed through the host's line output, and the run log file in a scratch
// folder when a test opens one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "support/TestSupport.h"
#include "vq/host/EngineHost.h"

// Lines printed through HostPrintLine since the last clear.
std::vector<std::string>& PrintedLines();

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the run log file "run Log.txt" in the scratch folder.
    void OpenLog(int runMode);
    // Closes the log and returns its bytes.
    std::string CloseLog();

    vqvars* vq = nullptr;
    ScratchFolder scratch;
};

// The UTF-8 bytes of a wide text, for comparing log file bytes.
std::string Utf8(const std::wstring& text);
