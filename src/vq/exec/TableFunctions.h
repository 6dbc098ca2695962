// The arithmetic's two-proportion tests and date functions (SIGE, SIGD,
// SIGI, JUL, CAL) and the %RIM rim weighting of a table of counts.  The
// calculations are plain functions of doubles so that they can be checked
// without a run; the Exec* wrappers are the forms the interpreter calls
// through its operation table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct COMTXI;
struct ExecOperations;
struct TablePages;

// Two-proportion test.  Mode 1 (SIGE) and 2 (SIGD, the second pair a total
// holding the first): values are N1, X1, N2, X2 and the result is the
// highest confidence level in whole percent at which the proportions differ
// (99.9 beyond the last table entry, 0 when no test can be made).  Mode 3
// (SIGI): values are the level L, n and x, and the result is the smallest
// significant difference at that level (1.0 when none can be given).
double ProportionSignificanceValue(int mode, const double* values);

// Day number of a date written yyyymmdd (mode 1, JUL) or the yyyymmdd form
// of a day number (mode 2, CAL), day 1 being 1 January 1900 and every
// fourth year from 1900 a leap year.  An argument outside 1900..2099 gives
// the missing real; so does any other mode.
double JulianCalendarDateValue(int mode, double argument);

// One rim of a %RIM weighting: its categories, its total and its targets.
struct RimTarget {
    int categories = 0;
    double total = 0.0;
    std::vector<double> targets; // `categories` values
};

// What the weighting writes to the run log and the status window; every
// line is one call.  Engine messages carry their number and inserted text.
struct RimLog {
    virtual ~RimLog() = default;
    virtual void Line(const std::string& text) = 0;
    virtual void Count(const char* text, long number) = 0;
    virtual void EngineMessage(unsigned message, const char* inserted) = 0;
    virtual void Status(const char* text) = 0;
};

// The result of a weighting: the faults counted (to be added to the stage's
// fault count) and the iteration reached.
struct RimResult {
    int errors = 0;
    int iterations = 0;
    bool programError = false; // "%RIM NUM": damaged code
};

// Fits weights to the rims over the F = k_1 x ... x k_N counts in `cells`
// (the last rim varies fastest).  On return the counts are replaced by the
// cell weights, unless the checks before fitting found a fault.  `total` is
// the desired weighted total (0 or below: the total of the counts); with
// `info` the detail lines are logged too.  `work` holds the 2F + 2K doubles
// the fitting uses; `cells` are its first F.
RimResult RimWeightCells(double total, const std::vector<RimTarget>& rims, double* work,
                         int64_t workSize, bool info, RimLog& log);

// The doubles of the work array a weighting of these rims needs (2F + 2K),
// or -1 when the rims are no valid shape (no rims, more than 100, a rim
// without categories, or more cells than `limit`).
int64_t RimWorkSize(const std::vector<RimTarget>& rims, int64_t limit);

// Installs the date and proportion functions and %RIM in the operation
// table.
void InstallTableFunctions(ExecOperations& operations);
void InstallRimWeighting(ExecOperations& operations);
// The table operands, the functions of the work array and the value lists
// of statistics tables (opcodes 117-129, 143 and 180).
void InstallTableOperands(ExecOperations& operations);

// The table search (143) of a statistics table run as one step: as the
// instruction, but its list's words straight from the page store (see
// PageStoreBytesBeside, with the table's `pages`) and the list's index kept
// in `*index` from one call to the next (null at first).  Only while
// TableSearchInstalled() holds.
int SearchStatisticsList(COMTXI* x, const int16_t* instruction, void** index, TablePages* pages);
// Whether the table search, the page store and its view are the built-in
// ones, which the step above stands for.
bool TableSearchInstalled();
// The current CSV field as a value of its kind (opcode 199).
void InstallCsvFields(ExecOperations& operations);
