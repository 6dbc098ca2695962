/*
 * Drives whole runs of RunVQ in a scratch folder and turns what they print or log into comparable
 * lines. A test writes its files with Write, starts the script with Run, then reads Lines or
 * LogFileLines, which mask paths, stamps and times that change from run to run. Run empties the
 * printed lines first, so Lines holds the last run only.
 */
#include "vq/run/RunFixture.h"

#include <cstring>

#include "core/FileDialogs.h"
#include "core/MessageBox.h"
#include "vq/run/RunDriver.h"

namespace {
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // Going on after the inserted text keeps a `to` that contains `from` from being replaced
    // without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
} // namespace

void RunTest::SetUp() {
    EngineTest::SetUp();
    TheHandles.hStringInstance = TheGlobal->hInstance;
    SetFileDialogRunner(nullptr);
}

void RunTest::TearDown() {
    SetFileDialogRunner(nullptr);
    EngineTest::TearDown();
}

std::string RunTest::Write(const std::string& name, const std::string& bytes) {
    const std::string path = scratch.File(name);
    const size_t slash = name.find('\\');
    // Makes one folder level: "kfile\s.icf" makes "kfile". An existing folder makes the call fail,
    // which is harmless.
    if (slash != std::string::npos)
        CreateDirectoryA(scratch.File(name.substr(0, slash)).c_str(), nullptr);
    FileWriteBytes(path, bytes);
    return path;
}

int RunTest::Run(const std::string& script, int runMode, const char* extra) {
    std::strcpy(TheGlobal->ScriptPath, scratch.File(script).c_str());
    PrintedLines().clear();
    return RunVQ(TheGlobal, runMode, nullptr, RunNormal, extra);
}

std::string RunTest::Masked(std::string line) const {
    ReplaceAll(line, scratch.Path(), "<dir>");
    // The printed and the log file form of a stamp line; the two prefix characters are kept.
    for (const char* stamp : {"=\t----- ", "= ----- "})
        if (line.compare(0, std::strlen(stamp), stamp) == 0)
            line = std::string(stamp, 2) + "<stamp>";
    const size_t seconds = line.find(" seconds processing");
    if (seconds != std::string::npos && line.size() > 2)
        line = line.substr(0, 2) + "<seconds>";
    return line;
}

std::vector<std::string> RunTest::Lines() const {
    std::vector<std::string> lines;
    for (const std::string& line : PrintedLines())
        lines.push_back(Masked(line));
    return lines;
}

std::vector<std::string> RunTest::LogFileLines(const std::string& script) const {
    std::string stem = script.substr(0, script.rfind('.'));
    const std::string bytes = FileBytes(scratch.File(stem + " Log.txt"));
    std::vector<std::string> lines;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") != 0)
        return {"<no UTF-8 mark>"};
    size_t start = 3;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            // Tagged, so that a cut-off last line fails a comparison.
            lines.push_back(bytes.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(Masked(bytes.substr(start, end - start)));
        start = end + 2;
    }
    return lines;
}
