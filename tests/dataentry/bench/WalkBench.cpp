// Walking a record of a 2,000-entry questionnaire from its first entry to
// its last, and evaluating a 20-term condition, each against a plain
// baseline in the same program: the walk against re-reading every walked
// entry from the master text with names searched one by one (the work the
// engine's cache saves), the condition against the same tests written as
// plain code over the values buffer.
// Usage: walk_bench
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "dataentry/Conditions.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryWalk.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"
#include "support/BenchClock.h"

int GetEditionCode() {
    return 31;
}

namespace {
using bench::Now;

template <typename Action> double Best(int rounds, Action action) {
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const double start = Now();
        action();
        best = std::min(best, Now() - start);
    }
    return best;
}

// 500 groups of four entries: a question, a filter on it and the question
// before, a question based on that filter, and a computed variable.
std::string Questionnaire(int groups) {
    std::string text = "C L " + std::to_string(6 * groups + 10) + "\r\n";
    for (int g = 0; g < groups; ++g) {
        const std::string n = std::to_string(g), before = std::to_string(g > 0 ? g - 1 : 0);
        text += "Q B\r\nQ [Q" + n + "] Question\r\nT S\r\nL " + std::to_string(1 + 6 * g) +
                "L0\r\nR a\r\nR b\r\nR c\r\nQ E\r\n";
        text += "F B\r\nF [F" + n + "] Filter\r\nY Q" + n + "/1..2 AND (Q" + before + "/1 OR Q" +
                before + "/N3)\r\nF E\r\n";
        text += "Q B\r\nQ [P" + n + "] Question\r\nT S\r\nL " + std::to_string(2 + 6 * g) +
                "L0\r\nB [F" + n + "]\r\nR a\r\nR b\r\nQ E\r\n";
        text += "V B\r\nV [V" + n + "] Variable\r\nT I\r\nL " + std::to_string(3 + 6 * g) +
                "L3\r\nY Q" + n + " + P" + n + " * 2\r\nV E\r\n";
    }
    text += "Z \r\n";
    return text;
}

void LoadMaster(const std::string& text) {
    GlobalRecordsZero();
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    ProjectDefaultsSet(TheGlobal);
    MFTAllocate(static_cast<int>(text.size()));
    {
        BlockLock<char> data(MFTHandle());
        std::memcpy(data.Get(), text.data(), text.size());
    }
    MasterTextRead(nullptr);
}

// The walk's reading without the cache: each entry read from the master
// text and each named entry searched for along the table.
volatile int Sink = 0;
void RereadEverything(DataWindowRecord* record) {
    for (int d = 0; d < record->EntryTableCount; ++d) {
        EntryHeader found{};
        EntryGetByIndex(record->pdsAll[d].DirectoryIndex, &found);
        EntryHeader entry{};
        int position = found.TextPosition;
        if (EntryReadIn(nullptr, LineMft, nullptr, &position, &entry, &found, 1) == 0)
            Sink = Sink + entry.Responses;
        EntryStorageFree(nullptr, &entry);
        for (const char* prefix : {"Q", "P"}) {
            const std::string name = prefix + std::to_string(d / 4);
            Sink = Sink + FindEntryRecord(nullptr, record, name.c_str());
        }
    }
}
} // namespace

int main() {
    TheHandles.hStringInstance = GetModuleHandleA(nullptr);
    LoadMaster(Questionnaire(500));
    DataWindowRecord* record = AllocateDataWindowRecord(nullptr);
    if (SetUpDataWindowRecord(nullptr, record, SetUpDataEntry) != 0) {
        std::puts("set-up failed");
        return 1;
    }
    for (int i = 0; i < record->EntryTableCount; ++i) {
        EntryRecord& e = record->pdsAll[i];
        ClearValue(record, e);
        if (e.Kind == RecordKindQuestion) {
            SetValueCode(record, e, e.Name[0] == 'Q' ? 1 + i % 3 : 2);
            e.State = StateAnswered;
        }
    }
    record->MoveReason = 6;
    const int last = record->EntryTableCount - 1;

    const double first = Now();
    EvaluateEntryRange(nullptr, record, 0, last, 0);
    const double cold = Now() - first;
    const double walk = Best(9, [&] { EvaluateEntryRange(nullptr, record, 0, last, 0); });
    const double reread = Best(3, [&] { RereadEverything(record); });
    std::printf("%d entries walked first to last\n", record->EntryTableCount);
    std::printf("   first walk (reads every definition once)   %9.3f ms\n", cold * 1e3);
    std::printf("   later walks                                 %9.3f ms\n", walk * 1e3);
    std::printf("   baseline: re-reading each entry and names   %9.3f ms   ratio %6.3f\n",
                reread * 1e3, walk / reread);

    // Twenty terms over twenty questions, left to right with parentheses.
    std::string condition;
    for (int t = 0; t < 20; ++t) {
        if (t > 0)
            condition += t % 3 == 0 ? " OR " : " AND ";
        if (t % 5 == 0)
            condition += "(";
        condition += 'Q';
        condition += std::to_string(t);
        condition += t % 2 ? "/1..2" : "/N3";
        if (t % 5 == 4)
            condition += ")";
    }
    constexpr int Evaluations = 100000;
    char text[2049];
    int truth = 0;
    const double evaluate = Best(5, [&] {
        for (int k = 0; k < Evaluations; ++k) {
            std::strcpy(text, condition.c_str());
            truth += EvaluateCondition(nullptr, record, text, 0);
        }
    });
    int index[20];
    for (int t = 0; t < 20; ++t)
        index[t] = EngineFindEntry(record, std::string(1, 'Q').append(std::to_string(t)).c_str());
    const double plain = Best(5, [&] {
        for (int k = 0; k < Evaluations; ++k) {
            std::strcpy(text, condition.c_str());
            int value = 0;
            for (int t = 0; t < 20; ++t) {
                const int v = ValueCode(record, record->pdsAll[index[t]]);
                const int term = t % 2 ? (v >= 1 && v <= 2) : v != 3;
                value = t == 0 ? term : t % 3 == 0 ? (value || term) : (value && term);
            }
            truth += value;
        }
    });
    Sink = truth;
    std::printf("20-term condition: %s\n", condition.c_str());
    std::printf("   EvaluateCondition                           %9.3f us\n",
                evaluate / Evaluations * 1e6);
    std::printf("   baseline: the same tests as plain code      %9.3f us   ratio %6.1f\n",
                plain / Evaluations * 1e6, evaluate / plain);
    FreeDataWindowRecord(nullptr, record);
    return 0;
}
