// An in-memory table for the statistics: counts per row and data column,
// the total column as their sum, one group of data columns per group start,
// and a row fetch that does what the print phase's statistics fetch does
// (values, unweighted values, effective sizes, proportion tests under SIG).
#pragma once

#include <string>
#include <vector>

#include "project/Setfmt.h"
#include "vq/print/TableStatistics.h"

int SettingRow(const char* key);

struct StatsTable {
    // Inputs: counts[row][column] for data rows 2.. (row 1, the base row,
    // is made from them), one score per data row.
    std::vector<std::vector<double>> counts;
    std::vector<double> scores;
    // Weighted tables (three values per cell): counts hold the sums of
    // weights, these the respondents and the sums of squared weights.
    std::vector<std::vector<double>> unweighted, squares;
    std::vector<int> groupStarts;      // 0-based data columns starting a group
    std::vector<std::wstring> letters; // per data column, may be empty
    std::vector<std::wstring> letterLists;
    short settings[220] = {};
    double scale = 1.0; // SFX, 1 when 0
    int fetches = 0;

    // Built by Bind.
    // [table row - 1][position - 1], positions 1..c+1: the three value sets.
    std::vector<std::vector<double>> cells, cells2, cells3;
    std::vector<StatisticsRowLabel> rowLabels;
    std::vector<StatisticsColumnLabel> columnLabels;
    std::vector<double> values, second, effective, third;
    MarkerPool pool;
    StatisticsPart part;
    int logged = 0, loggedMeans = 0, errors = 0;

    StatsTable();
    void Set(const char* key, int value);
    // Fills the part from the inputs; call after changing them.
    void Bind();
    int DataColumns() const;
};
