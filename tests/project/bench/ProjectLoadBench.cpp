// Reads master texts of 10,000 and 30,000 questions into the entry
// directory, then finds every entry by its name, and compares both with a
// plain pass over the same text that only splits it into lines.  With
// --responses it reads one question of 4,000, 16,000 and 64,000 responses.
// Usage: project_load_bench [entries...] | --responses
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "project/EntryDirectory.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "support/BenchClock.h"

int GetEditionCode() {
    return 31;
}

namespace {
using bench::Now;

std::string Name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Q%d", i);
    return name;
}

std::string MasterText(int entries) {
    std::string text = "C Q [BENCH] Many entries\r\nC O 1234567890\r\n";
    for (int i = 0; i < entries; ++i)
        text += "Q B\r\nQ [" + Name(i) + "] Question number " + std::to_string(i) +
                "\r\nT S\r\nL " + std::to_string(10 + i % 70) + "L0\r\nR Yes\r\nR No\r\nQ E\r\n";
    return text + "Z \r\n";
}

void Run(int entries) {
    const std::string text = MasterText(entries);
    GlobalRecordsZero();
    ProjectDefaultsSet(TheGlobal);

    // The plain baseline: one pass that splits the text into its lines.
    double start = Now();
    size_t lines = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        at = end == std::string::npos ? text.size() : end + 2;
        ++lines;
    }
    const double plain = Now() - start;

    MFTAllocate(static_cast<int>(text.size()));
    {
        BlockLock<char> data(MFTHandle());
        std::memcpy(data.Get(), text.data(), text.size());
    }
    start = Now();
    MasterTextRead(nullptr);
    const double load = Now() - start;

    start = Now();
    int found = 0;
    for (int i = 0; i < entries; ++i)
        found += EntryFindByName(Name(i).c_str(), nullptr) == i ? 1 : 0;
    const double find = Now() - start;

    std::printf("%6d entries (%zu lines): load %8.1f ms, find all %8.1f ms (%.2f us a name), "
                "plain line split %6.2f ms; %d of %d found\n",
                entries, lines, load * 1000, find * 1000, find * 1e6 / entries, plain * 1000, found,
                EntryCount());
    EntryDirectoryFree();
    MFTFree();
}
// One question of many responses: the time a response, which stays the
// same as the count grows when the load is linear in it.
void RunResponses(int responses) {
    std::string text =
        "C Q [BENCH] One long question\r\nQ B\r\nQ [MANY] Which\r\nT S\r\nL 10L1\r\n";
    for (int i = 0; i < responses; ++i)
        text += "R Answer " + std::to_string(i) + "\r\n";
    text += "Q E\r\nZ \r\n";
    GlobalRecordsZero();
    ProjectDefaultsSet(TheGlobal);
    double start = Now();
    size_t lines = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        at = end == std::string::npos ? text.size() : end + 2;
        ++lines;
    }
    const double plain = Now() - start;
    MFTAllocate(static_cast<int>(text.size()));
    {
        BlockLock<char> data(MFTHandle());
        std::memcpy(data.Get(), text.data(), text.size());
    }
    start = Now();
    MasterTextRead(nullptr);
    EntryHeader header{};
    EntryFindByName("MANY", &header);
    const double load = Now() - start;
    std::printf("%6d responses (%zu lines): load %8.1f ms (%.2f us a response), plain line "
                "split %6.2f ms; %d responses read\n",
                responses, lines, load * 1000, load * 1e6 / responses, plain * 1000,
                header.Responses);
    EntryDirectoryFree();
    MFTFree();
}
} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--responses") == 0) {
        for (int responses : {4000, 16000, 64000})
            RunResponses(responses);
        return 0;
    }
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {10000, 30000};
    for (int entries : counts)
        Run(entries);
    return 0;
}
