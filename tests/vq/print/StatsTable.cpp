/*
 * Turns plain counts, scores and letters into the structures the table statistics work on, with no
 * run files. Set stores settings by key; Bind then derives the base row, total column, labels and
 * zeroed buffers and points the part at them. The statistics load one table row at a time into
 * those buffers through FetchRow. Since the part holds pointers into the table, the table must not
 * be moved or its vectors resized after Bind.
 */
#include "vq/print/StatsTable.h"

#include <cstring>
#include <cwchar>

#include "project/EntryStorage.h"

namespace {

// Loads a 1-based table row into the part's buffers. Position 2 is the total, positions 3 to c + 1
// the data columns.
void FetchRow(StatisticsPart* part, int mode, int row) {
    (void)mode;
    StatsTable* table = static_cast<StatsTable*>(part->fetchOwner);
    ++table->fetches;
    const std::vector<double>& cells = table->cells[row - 1];
    const std::vector<double>& cells2 = table->cells2[row - 1];
    const std::vector<double>& cells3 = table->cells3[row - 1];
    const int c = part->columns;
    const bool three = part->cellKind == 5;
    for (int p = 2; p <= c + 1; ++p) {
        const double v = cells[p - 1];
        part->values[p - 1] = v;
        part->second[p - 1] = cells2[p - 1];
        part->third[p - 1] = three ? cells3[p - 1] : 0.0;
        // Effective size is the squared sum of weights over the sum of squared weights: five
        // respondents of weight 2 give 10 * 10 / 20 = 5. A cell without squared weights has none.
        if (three)
            part->effective[p - 1] = cells3[p - 1] > 0.0 ? v * v / cells3[p - 1] : MissingReal;
        else
            part->effective[p - 1] = cells2[p - 1];
        // Must come before position 1 is filled below, which copies the total's second value and
        // so takes the effective size under UNE.
        if (three && part->settings[SetfmtUNE])
            part->second[p - 1] = part->effective[p - 1];
    }
    part->values[0] = part->second[0] = part->effective[0] = part->second[1];
    part->third[0] = 0.0;
    // The tests need the filled buffers, so they run last; the base row is not tested.
    if (row > 1 && part->settings[SetfmtSIG] != 0)
        TableStatistics(part, 2);
    // The five positions behind the last column are cleared to missing, so nothing from an earlier
    // row stays there.
    for (int p = c + 2; p <= c + 6; ++p)
        part->values[p - 1] = part->second[p - 1] = part->effective[p - 1] = MissingReal;
}

} // namespace

StatsTable::StatsTable() {
    Set("SLA", 95);
    Set("SLB", 99);
    Set("SLC", 101);
    Set("SLD", 101);
    Set("SMA", '+');
    Set("SMB", '+');
    Set("MCT", 30);
    Set("MCM", 2);
    Set("SHG", 11);
    Set("PTC", 1);
}

// The row of a settings key, from the one list of settings.
int SettingRow(const char* key) {
// Each SETFMT entry of the included list expands to one comparison. Setting numbers start at 1 and
// rows at 0, hence the subtraction; an unknown key falls through to -1, which Set ignores.
#define SETFMT(name, number, text)                                                                 \
    if (std::strcmp(key, #name) == 0)                                                              \
        return (number)-1;
#include "resources/Setfmt.def"
#undef SETFMT
    return -1;
}

void StatsTable::Set(const char* key, int value) {
    const int row = SettingRow(key);
    if (row >= 0)
        settings[row] = static_cast<short>(value);
}

int StatsTable::DataColumns() const {
    return counts.empty() ? 0 : static_cast<int>(counts[0].size());
}

// Rebuilds everything from the inputs, so it can be called repeatedly. Each row of counts must be
// as wide as the first, and a weighted table needs squares in the same shape as unweighted.
void StatsTable::Bind() {
    const int g = DataColumns();
    const int c = g + 1;
    const int rows = static_cast<int>(counts.size()) + 1;
    const bool weighted = !unweighted.empty();
    cells.assign(rows, std::vector<double>(c + 1, 0.0));
    cells2 = cells3 = cells;
    for (int r = 2; r <= rows; ++r) {
        for (int j = 0; j < g; ++j) {
            // Without weights the second set repeats the counts and the third stays zero.
            const double set[3] = {counts[r - 2][j],
                                   weighted ? unweighted[r - 2][j] : counts[r - 2][j],
                                   weighted ? squares[r - 2][j] : 0.0};
            std::vector<std::vector<double>>* all[3] = {&cells, &cells2, &cells3};
            // Each value goes to its cell, its row's total, its column's base and the grand total.
            // Counts {30, 20} and {40, 30} give row totals 50 and 70 and a base row of 120, 70,
            // 50.
            for (int k = 0; k < 3; ++k) {
                (*all[k])[r - 1][j + 2] = set[k];
                (*all[k])[r - 1][1] += set[k];
                (*all[k])[0][j + 2] += set[k];
                (*all[k])[0][1] += set[k];
            }
        }
    }
    rowLabels.clear();
    rowLabels.push_back(StatisticsRowLabel{1, MissingReal, MissingReal, MissingReal});
    for (int r = 2; r <= rows; ++r) {
        // A score's interval reaches half a point each way, so 3 covers 2.5 to 3.5; without scores
        // all three are missing.
        const double s = scores.empty() ? MissingReal : scores[r - 2];
        rowLabels.push_back(StatisticsRowLabel{r, s, s == MissingReal ? MissingReal : s - 0.5,
                                               s == MissingReal ? MissingReal : s + 0.5});
    }
    columnLabels.clear();
    StatisticsColumnLabel total{};
    total.position = 2;
    total.weightedBase = cells[0][1];
    total.unweightedBase = cells2[0][1];
    total.squaredWeights = cells3[0][1];
    total.totalMark = 1;
    columnLabels.push_back(total);
    int letterFlag = 0;
    for (int j = 0; j < g; ++j) {
        StatisticsColumnLabel label{};
        label.position = j + 3;
        label.weightedBase = cells[0][j + 2];
        label.unweightedBase = cells2[0][j + 2];
        label.squaredWeights = cells3[0][j + 2];
        // The first data column starts a group even when groupStarts is empty.
        label.groupStart = j == 0;
        for (int s : groupStarts)
            if (s == j)
                label.groupStart = 1;
        if (j < static_cast<int>(letters.size()) && !letters[j].empty()) {
            // The copy stops one short of the array, and the zeroed label supplies the terminator.
            std::wcsncpy(label.letter, letters[j].c_str(), LetterTextSize - 1);
            // Ends as 0 without letters, 1 with letters but no capital A to Z, and 2 once one
            // capital is seen.
            letterFlag = letterFlag == 2 ? 2 : 1;
            for (wchar_t ch : letters[j])
                if (ch >= L'A' && ch <= L'Z')
                    letterFlag = 2;
        }
        if (j < static_cast<int>(letterLists.size()))
            std::wcsncpy(label.letterList, letterLists[j].c_str(), LetterListSize - 1);
        columnLabels.push_back(label);
    }
    // FetchRow writes up to position c + 6, so the buffers must hold at least that many values.
    const size_t size = 5007;
    values.assign(size, 0.0);
    second.assign(size, 0.0);
    effective.assign(size, 0.0);
    third.assign(size, 0.0);
    MarkerPoolReset(&pool);

    part = StatisticsPart{};
    part.settings = settings;
    part.columns = c;
    part.cellKind = weighted ? 5 : 1;
    part.scale = scale;
    part.rows = rowLabels.data();
    part.rowCount = rows;
    part.rowScores = part.ownScores = scores.empty() ? 0 : 1;
    part.rowLower = part.rowUpper = part.rowScores;
    part.columnLabels = columnLabels.data();
    part.columnLabelCount = static_cast<int>(columnLabels.size());
    part.letterFlag = letterFlag;
    part.values = values.data();
    part.second = second.data();
    part.effective = effective.data();
    part.third = third.data();
    part.Fetch = FetchRow;
    part.fetchOwner = this;
    part.loggedTests = &logged;
    part.loggedMeanTests = &loggedMeans;
    part.tableErrors = &errors;
    part.hashName = "#T1";
    part.pool = &pool;
    part.markerSeparator = 1;
    // These sums are taken once, from the settings as they stand now; a Set after Bind would not
    // reach them.
    const int keys[] = {SetfmtAVG, SetfmtBST, SetfmtEVR, SetfmtSDV,
                        SetfmtSER, SetfmtSSQ, SetfmtSUM, SetfmtMSE};
    for (int k : keys)
        part.scoreStatisticsWanted += settings[k];
    const int tests[] = {SetfmtMWW, SetfmtMOD, SetfmtILH, SetfmtILL,
                         SetfmtMED, SetfmtKST, SetfmtILE, SetfmtCHI};
    for (int k : tests)
        part.distributionTestsWanted += settings[k];
}
