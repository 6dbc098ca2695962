// A fixture for the preprocessor: a fresh engine state whose run log goes
// to a file in a scratch folder, and pre-process-only runs of small
// scripts written there.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "vq/host/EngineHost.h"

struct PPRun {
    std::string output; // the output file's bytes without its mark
    std::string mark;   // the byte-order mark found
    std::string log;    // the run log
    int error = 0;      // the first VQ error number shown, 0 none
    int errors = 0;     // how many VQ error boxes there were
    int status = 0;     // what PPRunOnly returned
};

class PPTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the script (and any other files) into the scratch folder and
    // runs it pre-process-only.
    PPRun Run(const std::string& script, int ppOnly = 1, const std::string& name = "s.stp");
    void Write(const std::string& name, const std::string& bytes);
    // The output with CR LF turned into "|" between lines.
    static std::string Lines(const std::string& output);

    vqvars* vq = nullptr;
    ScratchFolder scratch;
};

bool Contains(const std::string& text, const std::string& part);
