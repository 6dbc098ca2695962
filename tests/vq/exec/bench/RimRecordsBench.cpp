// Records over four 10-code variables counted into a 10,000-cell table and
// weighted to four rims of 10 categories: the whole time per record from
// 10,000 to 1,000,000 records, split into the counting and the weighting.
// Run by hand; prints the figures.

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "vq/exec/TableFunctions.h"

// The program links the whole tree, whose start-up asks for the edition.
int GetEditionCode() {
    return 10;
}

namespace {

struct QuietLog : RimLog {
    void Line(const std::string&) override {}
    void Count(const char*, long) override {}
    void EngineMessage(unsigned, const char*) override {}
    void Status(const char*) override {}
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main() {
    constexpr int Rims = 4, Categories = 10, Cells = 10000;
    std::printf("records    count s   weight s  iterations  us/record\n");
    for (int64_t records : {10000LL, 100000LL, 1000000LL}) {
        std::mt19937 rng(7);
        // Codes drawn with uneven shares so that the rims have work to do.
        std::discrete_distribution<int> code({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        std::vector<uint8_t> data(static_cast<size_t>(records) * Rims);
        for (uint8_t& c : data)
            c = static_cast<uint8_t>(code(rng));
        double best = 1e9, bestCount = 0, bestWeight = 0;
        int iterations = 0;
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            std::vector<double> work(2 * Cells + 2 * Rims * Categories, 0.0);
            for (int64_t r = 0; r < records; ++r) {
                const uint8_t* c = &data[static_cast<size_t>(r) * Rims];
                work[static_cast<size_t>(((c[0] * 10 + c[1]) * 10 + c[2]) * 10 + c[3])] += 1.0;
            }
            const double counted = Seconds(start);
            std::vector<RimTarget> rims(Rims);
            for (RimTarget& rim : rims) {
                rim.categories = Categories;
                rim.total = static_cast<double>(records);
                rim.targets.assign(Categories, static_cast<double>(records) / Categories);
            }
            QuietLog log;
            const RimResult result = RimWeightCells(0.0, rims, work.data(),
                                                    static_cast<int64_t>(work.size()), false, log);
            const double total = Seconds(start);
            iterations = result.iterations;
            if (total < best) {
                best = total;
                bestCount = counted;
                bestWeight = total - counted;
            }
        }
        std::printf("%8lld  %8.4f  %9.4f  %10d  %9.4f\n", static_cast<long long>(records),
                    bestCount, bestWeight, iterations, best * 1e6 / static_cast<double>(records));
    }
    return 0;
}
