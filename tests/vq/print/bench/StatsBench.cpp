// Times every statistic and test of tables of lettered data columns in two
// groups with scored rows, as the print phase would run them: the table's
// statistics (kind 1), whose statistics fetches run the proportion tests of
// each fetched row, then one printing fetch per row.  Prints the time of
// the base table (30 columns, 200 rows) and the ratios when the rows and
// the columns are doubled, against a plain baseline: the same number of
// row fetches without any test.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "vq/print/StatsTable.h"

int GetEditionCode() {
    return 10;
}

namespace {

double Seconds() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void Build(StatsTable& table, int columns, int rows) {
    unsigned seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    table.counts.assign(rows, std::vector<double>(columns));
    table.scores.clear();
    for (int r = 0; r < rows; ++r) {
        table.scores.push_back(r + 1);
        for (int c = 0; c < columns; ++c)
            table.counts[r][c] = static_cast<double>(next() % 40 + (c * 7 + r * 3) % 25);
    }
    table.letters.clear();
    for (int c = 0; c < columns; ++c) {
        wchar_t letter[3] = {static_cast<wchar_t>(L'a' + c % 26), 0, 0};
        if (c >= 26)
            letter[1] = static_cast<wchar_t>(L'a' + c / 26);
        table.letters.push_back(letter);
    }
    table.groupStarts = {0, columns / 2};
    const char* on[] = {"AVG", "SDV", "SER", "EVR", "MSE", "CHI", "KST",
                        "MWW", "MED", "MOD", "ILL", "ILH", "SIG", "TTF"};
    for (const char* key : on)
        table.Set(key, 1);
    table.Set("ILE", 10);
    table.Set("TTT", 1);
    table.Set("TTV", 1);
    table.Set("SHG", 11);
    table.Set("CHI", 2);
    table.Bind();
}

double RunStatistics(int columns, int rows, int repeats, int* fetches) {
    double best = 1e30;
    for (int k = 0; k < repeats; ++k) {
        StatsTable table;
        Build(table, columns, rows);
        const double start = Seconds();
        TableStatistics(&table.part, 1);
        for (int r = 2; r <= rows + 1; ++r)
            table.part.Fetch(&table.part, 2, r);
        const double spent = Seconds() - start;
        best = spent < best ? spent : best;
        *fetches = table.fetches;
    }
    return best;
}

// The same fetches with the statistics and tests switched off.
double RunBaseline(int columns, int rows, int fetches) {
    StatsTable table;
    Build(table, columns, rows);
    table.Set("SIG", 0);
    table.Bind();
    volatile double sink = 0;
    const double start = Seconds();
    for (int f = 0; f < fetches; ++f) {
        table.part.Fetch(&table.part, 1, 2 + f % rows);
        sink = sink + table.values[2];
    }
    return Seconds() - start;
}

} // namespace

int main() {
    struct Size {
        int columns, rows;
    } sizes[] = {{30, 200}, {30, 400}, {60, 200}};
    double times[3];
    for (int i = 0; i < 3; ++i) {
        int fetches = 0;
        times[i] = RunStatistics(sizes[i].columns, sizes[i].rows, 7, &fetches);
        const double baseline = RunBaseline(sizes[i].columns, sizes[i].rows, fetches);
        std::printf("%d columns x %d rows: %.4f s, %d row fetches (plain fetches alone %.4f s)\n",
                    sizes[i].columns, sizes[i].rows, times[i], fetches, baseline);
    }
    std::printf("rows doubled: %.2fx (at most 2.2x)\n", times[1] / times[0]);
    std::printf("columns doubled: %.2fx (at most 4.4x)\n", times[2] / times[0]);
    return 0;
}
