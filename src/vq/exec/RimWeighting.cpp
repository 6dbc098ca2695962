// %RIM: weights for the cells of a multi-way table of counts so that the
// weighted table meets a target total on every category of every rim.
// Every rim is adjusted at once in each iteration: a cell's weight is
// multiplied by e^r, r the signed root of the mean over the rims of
// |ln H| ln H, H being its category's target over its weighted marginal.
// All the working values live in the caller's work array: counts, weights,
// targets, and the marginals, whose places take the adjustment terms once
// read.  A cell's categories are stepped like an odometer (the last rim
// fastest) instead of being stored.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/EngineCatalogues.h"
#include "core/GlobalRecord.h"
#include "core/NumberTexts.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/TableFunctions.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"

namespace {

constexpr int MostRims = 100;
constexpr int LastIteration = 250;
constexpr double FitLow = 0.999999;
constexpr double FitHigh = 1.000001;

std::string Real(double value) {
    char text[NumberTextSize];
    DoubleToText(value, text);
    return text;
}

std::string Fixed(double value, int decimals) {
    char text[NumberTextSize];
    DoubleToTextFixed(value, decimals, text);
    return text;
}

// Steps through the cells in their stored order, keeping each cell's
// category on every rim and that category's index into the per-category
// areas (targets, marginals).
struct CellWalk {
    const std::vector<RimTarget>& rims;
    std::vector<int> category;   // per rim, 0-based
    std::vector<int64_t> offset; // per rim, the first per-category slot
    explicit CellWalk(const std::vector<RimTarget>& r) : rims(r), category(r.size(), 0) {
        int64_t at = 0;
        for (const RimTarget& rim : rims) {
            offset.push_back(at);
            at += rim.categories;
        }
    }
    int64_t Slot(size_t i) const { return offset[i] + category[i]; }
    void Next() {
        for (size_t i = rims.size(); i-- > 0;) {
            if (++category[i] < rims[i].categories)
                return;
            category[i] = 0;
        }
    }
};

// m_i,j: the weighted count of every category, over the cells whose count
// is not 0.
void Marginals(const std::vector<RimTarget>& rims, int64_t cells, const double* counts,
               const double* weights, double* marginals, int64_t categories) {
    for (int64_t j = 0; j < categories; ++j)
        marginals[j] = 0.0;
    CellWalk walk(rims);
    for (int64_t c = 0; c < cells; ++c, walk.Next()) {
        if (counts[c] == 0.0)
            continue;
        const double weighted = weights[c] * counts[c];
        for (size_t i = 0; i < rims.size(); ++i)
            marginals[walk.Slot(i)] += weighted;
    }
}

} // namespace

int64_t RimWorkSize(const std::vector<RimTarget>& rims, int64_t limit) {
    if (rims.empty() || rims.size() > static_cast<size_t>(MostRims))
        return -1;
    int64_t cells = 1, categories = 0;
    for (const RimTarget& rim : rims) {
        // Stop multiplying once the product passes the limit: a hundred
        // rim sizes overflow any integer.
        if (rim.categories < 1 || cells > limit / rim.categories)
            return -1;
        cells *= rim.categories;
        categories += rim.categories;
    }
    return 2 * cells + 2 * categories;
}

RimResult RimWeightCells(double total, const std::vector<RimTarget>& rims, double* work,
                         int64_t workSize, bool info, RimLog& log) {
    RimResult result;
    const int n = static_cast<int>(rims.size());
    log.Line(" ");
    log.Count("Rim weighting start, number of rims", n);
    if (n < 1 || n > MostRims) {
        log.EngineMessage(EmProgramError, "%RIM NUM");
        result.errors = 1;
        result.programError = true;
        return result;
    }

    // A rim without categories leaves no cells (its fault is reported with
    // the targets); a product past the work array stops growing there.
    int64_t cells = 1, categories = 0;
    bool noCells = false;
    for (const RimTarget& rim : rims) {
        const int64_t k = rim.categories > 0 ? rim.categories : 0;
        noCells = noCells || k == 0;
        if (k > 0)
            cells = cells <= workSize / k ? cells * k : workSize + 1;
        categories += k;
    }
    if (noCells)
        cells = 0;
    log.Count("Rim weighting number of cells", static_cast<long>(cells));
    const int64_t need = 2 * cells + 2 * categories;
    if (info)
        log.Count("Rim weighting space allocated", static_cast<long>(4 * need));
    if (need > workSize) {
        log.EngineMessage(EmNotEnoughRam, "%RIM");
        result.errors = 1;
        return result;
    }

    double* counts = work;
    double* weights = work + cells;
    double* targets = work + 2 * cells;
    double* marginals = targets + categories;

    // The checks of the targets; every fault is counted and the fitting
    // ends after all of them.
    for (int i = 0, at = 0; i < n; ++i) {
        const RimTarget& rim = rims[i];
        const int k = rim.categories > 0 ? rim.categories : 0;
        double sum = 0.0;
        for (int j = 0; j < k; ++j) {
            const double t = j < static_cast<int>(rim.targets.size()) ? rim.targets[j] : 0.0;
            targets[at + j] = t;
            sum += t;
            if (t < 0.0) {
                log.EngineMessage(EmEmptyTableCellS, "%RIM TAR<0");
                ++result.errors;
            }
        }
        if (k < 1 || sum <= 0.0) {
            log.EngineMessage(EmEmptyTableCellS, "%RIM TAR=0");
            ++result.errors;
        } else {
            const double ratio = rim.total / sum;
            if (!(ratio > 0.99999 && ratio < FitHigh)) {
                log.EngineMessage(EmValuesDoNotAddTotal, "%RIM TAR");
                ++result.errors;
            }
        }
        at += k;
    }

    // Cells in a category without a positive target take no part.
    {
        CellWalk walk(rims);
        for (int64_t c = 0; c < cells; ++c, walk.Next())
            for (int i = 0; i < n; ++i)
                if (targets[walk.Slot(i)] <= 0.0) {
                    counts[c] = 0.0;
                    break;
                }
    }

    double actual = 0.0;
    for (int64_t c = 0; c < cells; ++c)
        actual += counts[c];
    log.Line("Rim weighting table of actuals total " + Real(actual));
    if (actual <= 0.0) {
        log.EngineMessage(EmEmptyTableCellS, "%RIM ACT");
        ++result.errors;
    }
    const double desired = total > 0.0 ? total : actual;
    log.Line("Rim weighting desired total " + Real(desired));
    if (result.errors > 0)
        return result;

    for (int64_t c = 0; c < cells; ++c) {
        weights[c] = counts[c] == 0.0 ? 0.0 : desired / actual;
        if (counts[c] < 0.0) {
            log.EngineMessage(EmEmptyTableCellS, "%RIM ACT<0");
            ++result.errors;
        }
    }
    if (result.errors > 0)
        return result;

    for (int i = 0, at = 0; i < n; at += rims[i].categories, ++i) {
        const double scale = desired / rims[i].total;
        for (int j = 0; j < rims[i].categories; ++j)
            targets[at + j] *= scale;
    }

    std::vector<char> emptyNoted(static_cast<size_t>(n), 0);
    int iteration = 0;
    while (true) {
        ++iteration;
        char status[32];
        std::snprintf(status, sizeof status, "Iteration %ld ", static_cast<long>(iteration));
        log.Status(status);

        Marginals(rims, cells, counts, weights, marginals, categories);
        bool converged = true;
        double hMax = 1.0, hMin = 1.0;
        for (int i = 0, at = 0; i < n; at += rims[i].categories, ++i)
            for (int j = 0; j < rims[i].categories; ++j) {
                const double t = targets[at + j];
                double h = 1.0;
                if (t > 0.0) {
                    if (marginals[at + j] == 0.0) {
                        if (!emptyNoted[i]) {
                            emptyNoted[i] = 1;
                            log.EngineMessage(EmEmptyTableCellS, "%RIM ACT<0");
                        }
                    } else {
                        h = t / marginals[at + j];
                        if (h <= FitLow || h >= FitHigh)
                            converged = false;
                    }
                }
                const double lnH = std::log(h);
                marginals[at + j] = std::fabs(lnH) * lnH;
                if (h > hMax)
                    hMax = h;
                if (h < hMin)
                    hMin = h;
            }
        if (converged)
            break;
        if (info)
            log.Line("Rim weighting range of weights " + Real(hMin) + "-" + Real(hMax));

        CellWalk walk(rims);
        for (int64_t c = 0; c < cells; ++c, walk.Next()) {
            if (counts[c] == 0.0)
                continue;
            double s = 0.0;
            for (int i = 0; i < n; ++i)
                s += marginals[walk.Slot(i)];
            s /= n;
            weights[c] *= std::exp(s >= 0.0 ? std::sqrt(s) : -std::sqrt(-s));
        }
        if (iteration >= LastIteration)
            break;
    }
    result.iterations = iteration;
    if (iteration >= LastIteration) {
        log.EngineMessage(EmFailedAchieveWeightingTargets, "%RIM");
        result.errors = 1;
    }

    Marginals(rims, cells, counts, weights, marginals, categories);
    for (int64_t j = 0; j < categories; ++j)
        if (targets[j] > 0.0) {
            const double ratio = marginals[j] / targets[j];
            if (!(ratio > FitLow && ratio < FitHigh)) {
                log.EngineMessage(EmFailedAchieveWeightingTargets, "%RIM");
                ++result.errors;
                break;
            }
        }

    double low = 99999999999.9, high = 0.0;
    for (int64_t c = 0; c < cells; ++c)
        if (counts[c] != 0.0) {
            if (weights[c] < low)
                low = weights[c];
            if (weights[c] > high)
                high = weights[c];
        }
    log.Line("Rim weighting range of weights " + Real(low) + "-" + Real(high));

    // The totals come from the counts before the weights take their place.
    double unweighted = 0.0, w1 = 0.0, w2 = 0.0;
    for (int64_t c = 0; c < cells; ++c) {
        unweighted += counts[c];
        w1 += weights[c] * counts[c];
        w2 += weights[c] * weights[c] * counts[c];
        counts[c] = weights[c];
    }
    const double ess = w2 > 0.0 ? w1 * w1 / w2 : 0.0;
    log.Count("Rim weighting iterations used", iteration);
    log.Line("Rim weighting total unweighted: " + Fixed(unweighted, 0));
    log.Line("Rim weighting total ESS: " + Fixed(ess, 4));
    log.Line("Rim weighting efficiency: " +
             Fixed(unweighted > 0.0 ? ess / unweighted * 100.0 : 0.0, 2) + "%");
    return result;
}

// --- The form opcode 156 calls -------------------------------------------

namespace {

// The run log and status window of the running table run.
struct RunRimLog : RimLog {
    void Line(const std::string& text) override { RunLogLine(TheEngine(), 0, text.c_str()); }
    void Count(const char* text, long number) override {
        LogRunCount(EngineOwner(TheEngine()), 0, text, number);
    }
    void EngineMessage(unsigned message, const char* inserted) override {
        LogEngineMessageText(TheGlobal, message, inserted, static_cast<int>(std::strlen(inserted)));
    }
    void Status(const char* text) override { RunStatus(EngineOwner(TheEngine()), 2, text); }
};

// Operands: n, the n category counts, the n target table positions (32
// bits each, halved rounding up into cell word positions).  Each target
// table holds the rim total and then the category targets, double cells of
// four words.
int ExecRimWeight(COMTXI* x, const int16_t* in, double value) {
    const int n = in[1];
    std::vector<RimTarget> rims(static_cast<size_t>(n > 0 ? n : 0));
    if (n >= 1 && n <= MostRims) {
        const int32_t saved = x->cellPosition;
        for (int i = 0; i < n; ++i) {
            RimTarget& rim = rims[static_cast<size_t>(i)];
            rim.categories = in[2 + i];
            const int16_t* p = in + 2 + n + 2 * i;
            const int64_t position = static_cast<uint16_t>(p[0]) | (int64_t{p[1]} << 16);
            x->cellPosition = static_cast<int32_t>((position + 1) / 2);
            TableCellValue(3, &rim.total);
            for (int j = 0; j < rim.categories; ++j) {
                x->cellPosition += 4;
                double target = 0.0;
                TableCellValue(3, &target);
                rim.targets.push_back(target);
            }
        }
        x->cellPosition = saved;
    }
    RunRimLog log;
    const bool info = TheGlobal->Rcp.fullInfo != 0;
    const int64_t room = x->manip != nullptr ? x->manipCells : 0;
    const RimResult result = RimWeightCells(value, rims, x->manip, room, info, log);
    if (result.programError)
        return StateFaultyCode;
    x->faultCount += result.errors;
    return StateGoOn;
}

} // namespace

void InstallRimWeighting(ExecOperations& operations) {
    operations.RimWeight = ExecRimWeight;
}
