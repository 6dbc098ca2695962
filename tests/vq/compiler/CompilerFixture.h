// A compile record over a fresh engine state: the settings in force are the
// SETFMT defaults, the code and labels files are scratch files on units 50
// and 52, and the run is a background run, so that the lines the compiler
// lists without a listing file reach PrintedLines().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vq/host/EngineFixture.h"
#include "vq/compiler/Compiler.h"

class CompilerTest : public EngineTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Words of the code file from the code start on, after writing back.
    std::vector<int16_t> CodeWords();
    // The whole labels file, after writing back.
    std::string LabelBytes();
    // Lines printed since the test began that contain the text.
    int PrintedWith(const std::string& text);
    // The script lines the statement reader gets, as the preprocessor would
    // hand them over, from a fresh reader.
    void FeedLines(const std::vector<std::string>& lines);

    COMRTI* c = nullptr;
    int codeStart = 2049;
};
