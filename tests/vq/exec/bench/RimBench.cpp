// %RIM on tables of 10^3 to 10^6 cells with 3 to 6 rims of 10 categories:
// the time per cell, rim and iteration, against a plain loop over the same
// cells doing the same arithmetic per cell and rim (one marginal addition
// and one adjustment term read); then records counted into a 10,000-cell
// table and weighted to four rims.  Run by hand; prints the figures.

#include <chrono>
#include <cmath>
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

// The baseline: per iteration, one pass adding every cell into one
// category per rim and one pass reading one term per rim, with the
// categories taken from a flat index computed by division.
double Baseline(int rims, int64_t cells, int iterations, std::vector<double>& w,
                const std::vector<double>& n) {
    std::vector<double> m(static_cast<size_t>(rims) * 10);
    double sink = 0.0;
    for (int it = 0; it < iterations; ++it) {
        std::fill(m.begin(), m.end(), 0.0);
        for (int64_t c = 0; c < cells; ++c) {
            int64_t rest = c;
            const double v = w[c] * n[c];
            for (int i = rims - 1; i >= 0; --i, rest /= 10)
                m[static_cast<size_t>(i) * 10 + rest % 10] += v;
        }
        for (int64_t c = 0; c < cells; ++c) {
            int64_t rest = c;
            double s = 0.0;
            for (int i = rims - 1; i >= 0; --i, rest /= 10)
                s += m[static_cast<size_t>(i) * 10 + rest % 10] * 1e-12;
            w[c] *= std::exp(s / rims);
        }
        sink += m[0];
    }
    return sink;
}

} // namespace

// Records over four 10-code variables counted into a 10,000-cell table and
// weighted to four rims of 10 categories: the whole time per record from
// 10,000 to 1,000,000 records, split into the counting and the weighting.
void RecordsToFourRims() {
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
}

int main() {
    std::mt19937_64 random(7);
    std::printf("rims cells   iterations  ns/cell/rim/iter  baseline  ratio\n");
    for (int rims = 3; rims <= 6; ++rims) {
        int64_t cells = 1;
        for (int i = 0; i < rims; ++i)
            cells *= 10;
        std::vector<RimTarget> targets;
        std::uniform_real_distribution<double> share(1.0, 3.0);
        for (int i = 0; i < rims; ++i) {
            RimTarget r{10, 0.0, {}};
            for (int j = 0; j < 10; ++j) {
                r.targets.push_back(share(random));
                r.total += r.targets.back();
            }
            targets.push_back(r);
        }
        const int64_t size = RimWorkSize(targets, cells);
        std::vector<double> work(static_cast<size_t>(size));
        std::uniform_int_distribution<int> count(0, 20);
        for (int64_t c = 0; c < cells; ++c)
            work[c] = count(random);
        std::vector<double> counts(work.begin(), work.begin() + cells);
        QuietLog log;
        auto start = std::chrono::steady_clock::now();
        const RimResult r = RimWeightCells(0.0, targets, work.data(), size, false, log);
        const double rim = Seconds(start);
        std::vector<double> w(static_cast<size_t>(cells), 1.0);
        start = std::chrono::steady_clock::now();
        const double sink = Baseline(rims, cells, r.iterations, w, counts);
        const double base = Seconds(start);
        const double per = 1e9 / (static_cast<double>(cells) * rims * r.iterations);
        std::printf("%d    %-8lld %-11d %-17.2f %-9.2f %.2f%s\n", rims,
                    static_cast<long long>(cells), r.iterations, rim * per, base * per, rim / base,
                    sink == 12345.0 ? " " : "");
    }
    std::printf("\n");
    RecordsToFourRims();
    return 0;
}
