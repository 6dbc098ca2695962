// Shared pieces of the table statistics files: settings, data rows and
// column groups.
#pragma once

#include <vector>

#include "project/EntryStorage.h"
#include "project/Setfmt.h"
#include "vq/print/TableStatistics.h"

inline int Setting(const StatisticsPart* part, SetfmtRow row) {
    return part->settings[row];
}

inline bool ThreeValueCells(const StatisticsPart* part) {
    return part->cellKind == 5;
}

// A row label taking part in the statistics: not the base row and, when the
// flag says the rows carry scores, one with a score.
inline bool DataRow(const StatisticsPart* part, int index, int scoresFlag) {
    const StatisticsRowLabel& row = part->rows[index];
    return row.tableRow > 1 && (!scoresFlag || row.score != MissingReal);
}

// A column group: its data columns (column label indexes, in order) and the
// label range it spans.
struct ColumnGroup {
    int firstLabel;
    int lastLabel;
    std::vector<int> labels;
};

// The column groups of the part: a group starts at the first data column
// and at every data column with the group-start flag.
std::vector<ColumnGroup> ColumnGroups(const StatisticsPart* part);

// The record of a column position (1-based).
inline StatisticsRecord& Record(StatisticsPart* part, int position) {
    return part->records[position - 1];
}

// Whether a test value may still go to the run log: INFO is on and fewer
// than 100 values have been logged under the counter in this run.
inline bool MayLogTestValue(const StatisticsPart* part, const int* counter) {
    return part->info != 0 && counter != nullptr && *counter < 100;
}

// Appends a marker to a cell's or a mean's letter text, with "." between
// markers under MARKERSEP; at 600 characters the marker is dropped and the
// run log says so.
void AppendCellMarker(StatisticsPart* part, std::wstring& letters, const std::wstring& marker);

// The columns a lettered column is tested against: those its letter list
// names (outside its group), then the other lettered columns of its group.
// `listed` receives how many came from the letter list.
std::vector<int> LetterTargets(const StatisticsPart* part, const ColumnGroup& group, int label,
                               int* listed);

// A cell's or a mean's marker after its letter tests: the symbol marker it
// already has, "." under MARKERSEP, then the letters; stored in the pool.
void CombineMarkers(StatisticsPart* part, int32_t* code, const std::wstring& letters);
