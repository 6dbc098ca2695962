// Building the serial index of a data file of a million records, finding
// serials in it, and building the data window record of a questionnaire of
// thousands of entries, each against a plain baseline in the same program.
// Usage: record_bench [records]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/LocationClashes.h"
#include "dataentry/SerialIndex.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "support/BenchClock.h"

// Times the serial index and the set-up of the data window record against simple code doing
// comparable work on the same data. One record is passed through the whole run: the index is
// built, searched and refilled in it, and then it is freed and allocated again for questionnaires
// of growing size. The order matters, as the searches use the index left by the build just before
// them, and the clash search uses the locations left by the last set-up. Results that nothing else
// needs go to volatile variables where the compiler might otherwise drop the work.
int GetEditionCode() {
    return 31;
}

namespace {
using bench::Now;

// Best of three runs of the action, in seconds.
template <typename Action> double Best(Action action) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double start = Now();
        action();
        best = std::min(best, Now() - start);
    }
    return best;
}

// The ratio is time over baseline, so above 1 means slower than the plain code: 0.30 s against
// 0.10 s prints 3.00.
void Line(const char* what, double seconds, double baseline) {
    std::printf("%-46s %9.4f s   baseline %9.4f s   ratio %6.2f\n", what, seconds, baseline,
                seconds / baseline);
}

// Gives each serial from 1 to count once, so an index built from them meets no duplicates. The
// fixed seed makes the shuffled order the same on each run of the program.
std::vector<int64_t> Serials(int count, bool shuffled) {
    std::vector<int64_t> serials(static_cast<size_t>(count));
    std::iota(serials.begin(), serials.end(), 1);
    if (shuffled)
        std::shuffle(serials.begin(), serials.end(), std::mt19937(7));
    return serials;
}

// Lays the elements out 82 apart with the end 81 after the start: 0 to 81, then 82 to 163. The
// running offset is an int, which holds up to about 26 million records. The record is left with
// the index of the last round.
double BuildIndex(DataWindowRecord* record, const std::vector<int64_t>& serials) {
    return Best([&] {
        SerialIndexBuilder builder(serials.size());
        int offset = 0;
        for (int64_t serial : serials) {
            SerialElement element{};
            element.Serial = serial;
            element.Start = offset;
            element.End = offset + 81;
            offset += 82;
            builder.Add(element);
        }
        std::vector<SerialElement> duplicates;
        builder.Finish(nullptr, record, &duplicates);
    });
}

// The plain baseline: the same elements in a vector, sorted when they
// need it.
double PlainIndex(const std::vector<int64_t>& serials, bool sort) {
    return Best([&] {
        std::vector<SerialElement> elements;
        // Space is reserved up front, so the baseline pays for filling and sorting but not for
        // regrowing.
        elements.reserve(serials.size());
        for (int64_t serial : serials) {
            SerialElement element{};
            element.Serial = serial;
            elements.push_back(element);
        }
        if (sort)
            std::sort(
                elements.begin(), elements.end(),
                [](const SerialElement& a, const SerialElement& b) { return a.Serial < b.Serial; });
    });
}

// A questionnaire of single-coded questions, each with its responses
// punched down one column, and digit fields after them.
std::string Questionnaire(int questions, int responses) {
    std::string text = "C L " + std::to_string(questions + 4 * questions + 20) + "\r\n";
    // Question q takes column 10 + q, so no two questions share one; 1,000 questions use columns
    // 10 to 1009 of the 5,020 declared. The lines are written with both line-end characters here,
    // as the text is loaded unchanged.
    for (int q = 0; q < questions; ++q) {
        text += "Q B\r\nQ [Q" + std::to_string(q) + "] Question\r\nT S\r\nL " +
                std::to_string(10 + q) + "L0\r\n";
        for (int r = 0; r < responses; ++r)
            text += "R Answer\r\n";
        text += "Q E\r\n";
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
        // The inner block ends the lock before the text is read.
        BlockLock<char> data(MFTHandle());
        std::memcpy(data.Get(), text.data(), text.size());
    }
    MasterTextRead(nullptr);
}

// The clash walk pair by pair, as the baseline of the sorted search.
volatile int ClashesSeen = 0;
// Looks at each pair once, n(n-1)/2 in all, or 49,995,000 pairs for 10,000 slots. Two slots in one
// column count as a clash unless they belong to the same single-coded entry, whose responses share
// a column by design.
int PairwiseClashes(const std::vector<ClashSlot>& slots) {
    int found = 0;
    for (size_t s = 0; s < slots.size(); ++s)
        for (size_t t = s + 1; t < slots.size(); ++t)
            if (slots[s].Column == slots[t].Column &&
                !(slots[s].Entry == slots[t].Entry && slots[s].SingleCoded))
                ++found;
    return found;
}
} // namespace

int main(int argc, char** argv) {
    TheHandles.hStringInstance = GetModuleHandleA(nullptr);
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    DataWindowRecord* record = AllocateDataWindowRecord(nullptr);

    std::printf("Serial index of %d records (best of three)\n", records);
    const std::vector<int64_t> ordered = Serials(records, false);
    const std::vector<int64_t> shuffled = Serials(records, true);
    Line("build, file in serial order", BuildIndex(record, ordered), PlainIndex(ordered, false));
    Line("build, file out of order (sort once)", BuildIndex(record, shuffled),
         PlainIndex(shuffled, true));
    const std::vector<int64_t> half = Serials(records / 2, true);
    // Doubling n in n log n gives a little over 2: for a million against half a million, 2 x 19.93
    // / 18.93 is about 2.1.
    std::printf("%-46s %9.2f (n log n: about 2.1)\n", "shuffled build, n against n/2",
                BuildIndex(record, shuffled) / BuildIndex(record, half));

    // The comparison above may have left the half-size index in the record, so the full one is
    // built again before the searches.
    BuildIndex(record, ordered);
    // The serials are taken in shuffled order, so successive searches land far apart, and each one
    // is present in the index.
    std::vector<int64_t> wanted(shuffled.begin(), shuffled.begin() + std::min(records, 1000000));
    const double find = Best([&] {
        for (int64_t serial : wanted)
            SerialFindMain(nullptr, record, serial, FindQuietly);
    });
    // The baseline searches a plain array of the same elements.
    std::vector<SerialElement> plain(ordered.size());
    for (size_t i = 0; i < ordered.size(); ++i)
        plain[i].Serial = ordered[i];
    const double plainFind = Best([&] {
        // Adding the positions to a volatile sum keeps the compiler from dropping searches whose
        // results are not used.
        volatile size_t sum = 0;
        for (int64_t serial : wanted)
            sum = sum + static_cast<size_t>(std::lower_bound(plain.begin(), plain.end(), serial,
                                                             [](const SerialElement& e, int64_t s) {
                                                                 return e.Serial < s;
                                                             }) -
                                            plain.begin());
    });
    Line("find each serial (binary search)", find, plainFind);

    // Inserting one record at a time at the end, as entry adds them.
    SerialIndexClear(nullptr, record);
    // Clearing is part of the round, or the second round would insert serials already present.
    const double appends = Best([&] {
        SerialIndexClear(nullptr, record);
        for (int64_t serial : ordered) {
            // The new element is handed over through CurrentRecord, which is wiped first so that
            // nothing of the previous one remains.
            record->CurrentRecord = SerialElement{};
            record->CurrentRecord.Serial = serial;
            SerialInsertMain(nullptr, record);
        }
    });
    Line("insert one by one at the end", appends, PlainIndex(ordered, false));

    std::printf("\nData window record of a questionnaire (best of three)\n");
    double previous = 0;
    // Each size doubles the last, so a printed factor near 2 means the time grows in step with the
    // entries, and one near 4 with their square.
    for (int questions : {1000, 2000, 4000}) {
        LoadMaster(Questionnaire(questions, 10));
        const double build = Best([&] {
            // Every round sets up a new record, so freeing the old one is timed too. The variable
            // is captured by reference, so the code below sees the last record built.
            FreeDataWindowRecord(nullptr, record);
            record = AllocateDataWindowRecord(nullptr);
            if (SetUpDataWindowRecord(nullptr, record, SetUpDataEntry) != 0)
                std::puts("set-up failed");
        });
        // The entry number i / 10 relies on the ten responses asked for above: slots 20 to 29
        // belong to entry 2. Change one and the other must follow.
        std::vector<ClashSlot> slots;
        for (int i = 0; i < record->SlotCount; ++i)
            slots.push_back(
                ClashSlot{record->Locations[i].Column, record->Locations[i].Row, i / 10, true});
        ClashLayout layout{};
        layout.CharacterData = true;
        const double sorted = Best([&] { FirstLocationClash(slots, layout); });
        const double pairwise = Best([&] { ClashesSeen = PairwiseClashes(slots); });
        char what[80];
        std::snprintf(what, sizeof what, "%d entries, %d slots: whole set-up", questions,
                      record->SlotCount);
        std::printf("%-46s %9.4f s", what, build);
        // There is no smaller size to compare the first one with, so it prints no factor.
        if (previous > 0)
            std::printf("   x%.2f for twice the entries", build / previous);
        std::puts("");
        Line("   clash search against the pairwise walk", sorted, pairwise);
        previous = build;
    }
    FreeDataWindowRecord(nullptr, record);
    return 0;
}
