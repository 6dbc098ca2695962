// A fixture that writes the run files of a script into a scratch folder
// and runs the print phase on them.
#pragma once

#include <string>
#include <vector>

#include "vq/host/EngineFixture.h"
#include "vq/print/RunFileBuilders.h"

class PrintTest : public EngineTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the run files of the script "survey" into the scratch folder.
    void WriteRunFiles(const CompiledFixture& fixture, const LabelsBuilder& labels);
    void WriteRunFiles(const std::string& icf, const std::string& ilf, const std::string& itf);
    int RunPrint();
    // Tables.txt of the run without its byte-order mark.
    std::string TablesText() const;
    // Run log lines since the last call, and clears them.
    std::vector<std::string> TakeLines();
    bool Logged(const std::string& part) const;
    void SetSetting(const char* key, int value);
};

// The expected text of a fixture file under tests/vq/print/fixtures.
std::string ExpectedPage(const std::string& name);
