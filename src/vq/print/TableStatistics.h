// The statistics of one table part: the statistics records per column
// position, the t-test and Kolmogorov-Smirnov matrices, the column
// proportion tests with their significance markers, the tests of means and
// the confidence intervals of means.
//
// How the print phase uses them, per table part:
//  - It fills the input half of a StatisticsPart: the settings in force,
//    the scaling factor, the table's shape and cell kind, the row and column
//    label sets, the overlap records, its row value buffers and a Fetch that
//    is its statistics fetch (which itself calls TableStatistics with kind 2
//    for every fetched row above 1 while SIG is on), the run's INFO and
//    MARKERSEP, its counters of logged test values (they live for the run)
//    and the table's marker pool, which it empties (MarkerPoolReset) as each
//    table starts.
//  - Before anything of the table is written it calls TableStatistics with
//    kind 1 when the part asks for score statistics or distribution tests
//    or is a statistics table; -1 means the table is skipped.
//  - The statistics rows read the slots by statistics kind (see
//    StatisticsSlot), the mean's marker code with kind 4, the matrices and
//    the matrix print width; after every fetch for printing the writers read
//    cellMarkers; markersPrinted drives the significance footnote.
//  - Row fetches for printing call MeanConfidenceInterval(part, 1) under
//    MMC, and the writers call it with 2 or 3 in place of the vertical or
//    horizontal percentages.
// A marker code is 0 for none, else 10 + the offset of its text in the pool
// (MarkerText gives the text).
//
// Column positions are 1-based: 1 the unweighted total, 2 the total,
// 3..c+1 the data columns (c = cells per row, total cell included),
// c+2..c+6 the computed row statistics, c+7 onwards the overlap pairs.  The
// row value buffers hold position p at element p - 1.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct vqvars;

// Slots of a statistics record.
enum StatisticsSlot : int {
    SlotSquaredWeights = 0,    // sum of squared weights (statistics tables: row 2)
    SlotUnweightedBase = 1,    // statistics kind 0
    SlotWeightedBase = 2,      // n, kind 1
    SlotSum = 3,               // sum of score x value, kind 2
    SlotSumOfSquares = 4,      // sum of squared score x value, kind 3
    SlotMean = 5,              // kind 4, with the mean's marker
    SlotStandardDeviation = 6, // kind 5
    SlotStandardError = 7,     // kind 6
    SlotSquaresAboutMean = 8,
    SlotVariance = 9,
    SlotErrorVariance = 10,            // kind 7
    SlotMeanOverError = 11,            // MSE t value, kind 8
    SlotMeanOverErrorProbability = 12, // kinds 22 and 23
    SlotRestOrF = 13,                  // t against the rest or the group's F, kind 9
    SlotRestOrFProbability = 14,       // kind 10
    SlotChiSquare = 15,                // kind 11
    SlotChiSquareDf = 16,              // kind 12
    SlotChiSquareProbability = 17,     // kind 13
    SlotKsDifference = 18,             // kind 14
    SlotKsProbability = 19,            // kind 15
    SlotMannWhitneyZ = 20,             // kind 16
    SlotMannWhitneyProbability = 21,   // kind 17
    SlotMedian = 22,                   // kind 18
    SlotMode = 23,                     // kind 19
    SlotLowestScore = 24,              // kind 20
    SlotHighestScore = 25,             // kind 21
    SlotFirstQuantile = 26,            // quantile k in slot 25 + k, kind 100 + k
};
constexpr int StatisticsSlotCount = 125;

struct StatisticsRecord {
    double slot[StatisticsSlotCount];
    int32_t marker; // mean's marker code: 0 none, else 10 + pool offset
};

// One entry of the t-test or Kolmogorov-Smirnov matrix.
struct TestMatrixEntry {
    double statistic;
    double probability;
};

// A row label of the part (base row included).
struct StatisticsRowLabel {
    int tableRow; // 1 is the base row
    double score; // missing when none
    double lower; // bounds for the median and quantiles, missing when not given
    double upper;
};

constexpr int LetterTextSize = 6;  // five characters and the terminator
constexpr int LetterListSize = 21; // twenty characters and the terminator

// A column label of the part: a column (position above 0) or a heading line.
struct StatisticsColumnLabel {
    int position;        // column position; 0 or less for heading lines
    double weightedBase; // from the base row in force (StatisticsPart::basesRow)
    double unweightedBase;
    double squaredWeights;
    int totalMark;                      // the total column, or marked as a total
    int groupStart;                     // first data column of a column group
    int hidden;                         // not printed
    wchar_t letter[LetterTextSize];     // first character: the column's letter
    wchar_t letterList[LetterListSize]; // letters compared with, "?" the following
};

// Overlap counts of a pair of the first o data columns, from the base row
// in force.
struct OverlapRecord {
    double weighted;
    double unweighted;
    double squaredWeights;
};

// The marker texts of one table, UTF-16 with a terminator each; offset 0
// holds no text.  The print phase empties it at the start of each table.
constexpr int MarkerPoolSize = 200001;
struct MarkerPool {
    std::wstring text;                             // used length = text.size()
    std::unordered_map<std::wstring, int> offsets; // every stored text
    int full = 0;                                  // VQ error 501 shown for this table
    unsigned generation = 0;                       // raised by every reset
};
void MarkerPoolReset(MarkerPool* pool);
// The text at an offset (empty for 0 or an offset outside the pool).
std::wstring MarkerText(const MarkerPool* pool, int offset);

struct RowTestCache;

struct StatisticsPart {
    // ---- Filled by the print phase ----
    const short* settings = nullptr;         // the 220 settings in force, by SetfmtRow
    double scale = 1.0;                      // SFX, or 1 when SFX is 0
    int tableKind = 1;                       // 2: statistics table
    int cellKind = 1;                        // 1..5; 5 has three values per cell
    int columns = 0;                         // c, cells per row with the total cell
    int pairCount = 0;                       // overlap pair positions
    int overlapColumns = 0;                  // o, data columns compared pairwise
    const OverlapRecord* overlaps = nullptr; // PairIndex(o, i, j) - 1
    int scoreStatisticsWanted = 0;           // AVG + BST + EVR + SDV + SER + SSQ + SUM + MSE
    int distributionTestsWanted = 0;         // MWW + MOD + ILH + ILL + MED + KST + ILE + CHI
    // The table row the columns' bases and the overlaps were taken from: the
    // base row (1), or a row below it that is a base of its own.
    int basesRow = 1;

    const StatisticsRowLabel* rows = nullptr; // first to last row label
    int rowCount = 0;
    int rowScores = 0; // flags of the part that holds the row labels
    int rowLower = 0;
    int rowUpper = 0;
    int ownScores = 0; // the part's own scores flag (distribution tests)

    const StatisticsColumnLabel* columnLabels = nullptr; // null: no column label set
    int columnLabelCount = 0;
    int letterFlag = 0; // 0 no letters, 1 all lower case, 2 some upper case

    // Row value buffers (position p at p - 1), filled by Fetch.
    double* values = nullptr;
    double* second = nullptr;
    double* effective = nullptr;
    double* third = nullptr;
    // Fetches table row `row` into the buffers: the statistics fetch (mode 1),
    // weighted values under RWU and effective sizes under UNE as it has them.
    void (*Fetch)(StatisticsPart* part, int mode, int row) = nullptr;
    void* fetchOwner = nullptr;

    // Confidence intervals and their percentages.
    const int* printedColumns = nullptr; // column label indexes, negative: gap
    int printedCount = 0;
    double* percentages = nullptr;         // percentage of each position (p - 1)
    const double* baseRowValues = nullptr; // base row's values (p - 1)

    // Run context.
    vqvars* vq = nullptr;
    HWND owner = nullptr;
    int info = 0;            // RCP INFO
    int markerSeparator = 0; // RCP MARKERSEP given with a value other than 0
    int unicode = 0;         // character settings are 16-bit
    int brandCode = 0;
    int* loggedTests = nullptr;     // proportion test values logged in this run
    int* loggedMeanTests = nullptr; // mean test values logged in this run
    int* tableErrors = nullptr;     // messages counted against the table
    const char* hashName = "";      // "#" and the table name
    MarkerPool* pool = nullptr;

    // ---- Results ----
    std::vector<StatisticsRecord> records; // statistics positions
    std::vector<TestMatrixEntry> tMatrix;  // m x m when allocated
    std::vector<TestMatrixEntry> ksMatrix;
    std::vector<int32_t> cellMarkers; // main positions, current row
    int markersPrinted = 0;
    int scoreStatisticsDone = 0;
    int matrixPrintWidth = 0;

    std::shared_ptr<RowTestCache> rowTests; // each row's proportion tests
};

int StatisticsPositions(const StatisticsPart* part); // c + 6 + pairs
int MainPositions(const StatisticsPart* part);       // c + 6
// The class of a cell value: -3 the marked special value, -2 empty (the
// missing real), -1 negative, 0 zero or not a number, 1 positive.
int CellValueClass(double value);
bool TakesPart(double value); // class -1, 0 or 1

// Kind 1: every statistic of the part; kind 2: the proportion tests of the
// row just fetched.  0, or -1 when the statistics records cannot be had.
int TableStatistics(StatisticsPart* part, int kind);
void RowStatistics(StatisticsPart* part);
void MeanStatistics(StatisticsPart* part);
void MedianStatistics(StatisticsPart* part);
void QuantileStatistics(StatisticsPart* part);

// Distribution tests.
void ChiSquareTest(StatisticsPart* part);
void KolmogorovSmirnovTest(StatisticsPart* part);
int KsTestMatrix(StatisticsPart* part);
void MannWhitneyTest(StatisticsPart* part);
double KsLadder(double z);

// Proportion tests and markers.
int FormatTestValue(StatisticsPart* part, int oneSided, double a, double b, double c, double d,
                    double e, double f, double g, int* sign);
int ProbabilityToLevel(double probability);
double ProbabilityToLevelTenths(double probability);
std::wstring SymbolMarker(const StatisticsPart* part, int level, int sign);
std::wstring LetterMarker(const StatisticsPart* part, int level, const wchar_t* letters);
int InternMarkerText(StatisticsPart* part, const std::wstring& text);
int LetterTestTargets(const StatisticsPart* part, int label, const wchar_t* letterList,
                      int groupFirst, int groupLast, int* targets);
void ColumnTests(StatisticsPart* part);

// Tests of means.
void MeanRestOrFTests(StatisticsPart* part);
void TTestMatrix(StatisticsPart* part);
void MeanTTests(StatisticsPart* part);

// Confidence intervals: mode 1 the row's blocks, 2 vertical and 3
// horizontal percentages of the intervals.
void MeanConfidenceInterval(StatisticsPart* part, int mode);
// The two-sided 95% critical value of t for an unweighted count; missing
// when the count is below 2.
double CriticalValue95(double count);
