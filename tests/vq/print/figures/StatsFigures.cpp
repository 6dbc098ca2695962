// Reads tables and function arguments on standard input and writes every
// figure the statistics give, with all their digits, for the outside check
// (stats-check.py) to compare with its own computation.
//
//   fn T|C|B|E|G|L args...   one distribution function value
//   table NAME               starts a table; then:
//     set KEY VALUE          a setting
//     groups S...            0-based data columns that start a group
//     row SCORE N1 N2 ...    a data row: its score and its counts
//     wrow SCORE W1 U1 Q1 ...  a weighted data row: per column the sum of
//                            weights, the respondents, the sum of squared weights
//     scale V                the scaling factor (SFX)
//     run                    computes and writes the table's figures
//   ci NAME MMC              an interval table; then "obs X..." per block
//                            (the observations of one banner point) and "run"
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "vq/print/StatsTable.h"
#include "project/EntryStorage.h"
#include "vq/host/Distributions.h"

// A program of the family with the engine.
int GetEditionCode() {
    return 10;
}

namespace {

void Put(double value) {
    if (value == MissingReal)
        std::printf(" missing");
    else
        std::printf(" %.17g", value);
}

void Function(std::istringstream& in) {
    std::string which;
    double a = 0, b = 0, c = 0;
    in >> which >> a;
    double value = MissingReal;
    if (which == "T") {
        in >> b;
        value = StudentTProbability(a, b);
    } else if (which == "C") {
        in >> b;
        value = ChiSquareProbability(a, b);
    } else if (which == "B") {
        in >> b >> c;
        value = IncompleteBeta(a, b, c);
    } else if (which == "E") {
        value = ComplementaryErf(a);
    } else if (which == "G") {
        value = GammaFunction(a);
    } else if (which == "L") {
        value = LogGamma(a);
    }
    std::printf("fn %s %.17g %.17g %.17g", which.c_str(), a, b, c);
    Put(value);
    std::printf("\n");
}

void WriteTable(const std::string& name, StatsTable& table) {
    table.Bind();
    if (TableStatistics(&table.part, 1) != 0) {
        std::printf("failed %s\n", name.c_str());
        return;
    }
    const StatisticsPart& part = table.part;
    const int main = MainPositions(&part);
    for (int p = 1; p <= main; ++p)
        for (int s = 0; s < StatisticsSlotCount; ++s) {
            const double v = part.records[p - 1].slot[s];
            if (v == MissingReal)
                continue;
            std::printf("slot %s %d %d", name.c_str(), p, s);
            Put(v);
            std::printf("\n");
        }
    const auto matrix = [&](const char* tag, const std::vector<TestMatrixEntry>& m) {
        for (int j = 1; j <= main && !m.empty(); ++j)
            for (int k = 1; k <= main; ++k) {
                const TestMatrixEntry& e = m[(j - 1) * main + (k - 1)];
                if (e.statistic == MissingReal && e.probability == MissingReal)
                    continue;
                std::printf("%s %s %d %d", tag, name.c_str(), j, k);
                Put(e.statistic);
                Put(e.probability);
                std::printf("\n");
            }
    };
    matrix("tm", part.tMatrix);
    matrix("ks", part.ksMatrix);
}

void WriteIntervals(const std::string& name, int mmc,
                    const std::vector<std::vector<double>>& blocks) {
    const int k = static_cast<int>(blocks.size());
    const int c = 4 * k + 1;
    std::vector<double> values(5007, 0.0), second(5007, 0.0), zeros(5007, 0.0);
    std::vector<StatisticsColumnLabel> labels(c + 1);
    std::vector<int> printed;
    for (int p = 1; p <= c + 1; ++p) {
        labels[p - 1] = StatisticsColumnLabel{};
        labels[p - 1].position = p;
        printed.push_back(p - 1);
    }
    for (int j = 0; j < k; ++j) {
        double n = 0, sum = 0, squares = 0;
        for (double x : blocks[j]) {
            n += 1;
            sum += x;
            squares += x * x;
        }
        const int q0 = 4 * j + 2;
        const double block[4] = {n, n, sum, squares};
        for (int i = 0; i < 4; ++i)
            values[q0 - 1 + i] = second[q0 - 1 + i] = block[i];
    }
    StatsTable settingsOnly;
    settingsOnly.Set("MMC", mmc);
    StatisticsPart part;
    part.settings = settingsOnly.settings;
    part.columns = c;
    part.columnLabels = labels.data();
    part.columnLabelCount = static_cast<int>(labels.size());
    part.printedColumns = printed.data();
    part.printedCount = static_cast<int>(printed.size());
    part.values = values.data();
    part.second = second.data();
    part.effective = second.data();
    part.third = zeros.data();
    MeanConfidenceInterval(&part, 1);
    for (int j = 0; j < k; ++j) {
        const int q0 = 4 * j + 2;
        std::printf("ci %s %d %d", name.c_str(), j, static_cast<int>(blocks[j].size()));
        Put(values[q0]);
        Put(values[q0 + 1]);
        Put(values[q0 + 2]);
        std::printf("\n");
    }
}

} // namespace

int main() {
    std::string line, name;
    StatsTable table;
    int mmc = 0;
    bool intervals = false;
    std::vector<std::vector<double>> blocks;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "fn") {
            Function(in);
        } else if (word == "table") {
            in >> name;
            table = StatsTable();
            intervals = false;
        } else if (word == "ci") {
            in >> name >> mmc;
            intervals = true;
            blocks.clear();
        } else if (word == "set") {
            std::string key;
            int value = 0;
            in >> key >> value;
            table.Set(key.c_str(), value);
        } else if (word == "groups") {
            int s;
            while (in >> s)
                table.groupStarts.push_back(s);
        } else if (word == "row") {
            double score, n;
            in >> score;
            table.scores.push_back(score);
            std::vector<double> counts;
            while (in >> n)
                counts.push_back(n);
            table.counts.push_back(counts);
        } else if (word == "wrow") {
            double score, w, u, q;
            in >> score;
            table.scores.push_back(score);
            std::vector<double> sums, people, squares;
            while (in >> w >> u >> q) {
                sums.push_back(w);
                people.push_back(u);
                squares.push_back(q);
            }
            table.counts.push_back(sums);
            table.unweighted.push_back(people);
            table.squares.push_back(squares);
        } else if (word == "scale") {
            in >> table.scale;
        } else if (word == "obs") {
            std::vector<double> xs;
            double x;
            while (in >> x)
                xs.push_back(x);
            blocks.push_back(xs);
        } else if (word == "run") {
            if (intervals)
                WriteIntervals(name, mmc, blocks);
            else
                WriteTable(name, table);
        }
    }
    std::fflush(stdout);
    return 0;
}
