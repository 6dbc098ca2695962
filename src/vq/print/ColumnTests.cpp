// Significance tests of column proportions, the confidence level scale,
// the marker texts and their per-table pool.
//
// Every fetch of a data row runs the proportion tests of that row, and the
// statistics fetch every row once per statistic, so one table asks for the
// same row's tests many times.  The outcome of a row depends only on its
// values (the bases, letters and settings are fixed for the table and the
// pool only grows), so each row's outcome is kept for the table: its cell
// marker codes and the run log lines its tests wrote, which are written
// again, under the same rules, whenever the row comes back.
#include <cmath>
#include <cstring>
#include <cwctype>

#include "core/EngineCatalogues.h"
#include "core/Encodings.h"
#include "core/NumberTexts.h"
#include "vq/host/Distributions.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/print/StatisticsGroups.h"

namespace {

// The check against this limit is strict and leaves out the separator about to be added, so a
// cell's letters end at 599 characters without separators and can reach 600 with one.
constexpr int CellLetterLimit = 600;
constexpr int TargetLimit = 50;

enum RowEventKind : int { EventZTest, EventTTest, EventTooManyMarkers };

// One log line of a row's tests, kept in a form that can be written again. The value is the z or t
// statistic; the probability is filled for t tests only, and a too-many-markers event leaves both
// at zero.
struct RowEvent {
    int kind;
    double value;
    double probability;
};

// What one row produced. The markers are pool codes, so they mean something only while the pool
// they came from has not been reset; flagged is the value of markersPrinted that this row alone
// would leave.
struct RowOutcome {
    std::vector<int32_t> markers;
    std::vector<RowEvent> events;
    int flagged = 0;
};

// Hashes the bit patterns of the doubles, one 64-bit word at a time, in the FNV manner of xor then
// multiply. The last shift folds high bits into the low ones.
struct ValuesHash {
    size_t operator()(const std::vector<double>& key) const {
        uint64_t h = 1469598103934665603ull;
        for (double v : key) {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

} // namespace

// Kept outcomes, valid for one pool and one generation of it. The recording pointer is set only
// while ColumnTests runs the tests of a new row; it points at a local there, so it must be null
// again before that local goes away.
struct RowTestCache {
    const MarkerPool* pool = nullptr;
    unsigned generation = 0;
    std::unordered_map<std::vector<double>, RowOutcome, ValuesHash> rows;
    RowOutcome* recording = nullptr; // the row being tested
};

namespace {

// Used both for a fresh event and for a replayed one, so the log allowance is asked and counted at
// each writing. The two lines of a t test count as one logged test.
void EmitEvent(StatisticsPart* part, const RowEvent& event) {
    switch (event.kind) {
    case EventTooManyMarkers:
        RunLogLine(part->vq, LogStamp, "Too many markers for one cell");
        break;
    case EventZTest:
        if (MayLogTestValue(part, part->loggedTests)) {
            RunLogReal(part->vq, LogDetail, "Z test value", event.value);
            ++*part->loggedTests;
        }
        break;
    case EventTTest:
        if (MayLogTestValue(part, part->loggedTests)) {
            RunLogReal(part->vq, LogDetail, "t test value", event.value);
            RunLogReal(part->vq, LogDetail, "probability", event.probability);
            ++*part->loggedTests;
        }
        break;
    }
}

// The event is stored before the log rules are asked, so a test value that may not be logged now
// is still kept and gets its own chance when the row is replayed.
void RowEventHappened(StatisticsPart* part, const RowEvent& event) {
    if (part->rowTests != nullptr && part->rowTests->recording != nullptr)
        part->rowTests->recording->events.push_back(event);
    EmitEvent(part, event);
}

// A level setting of zero or less switches that level off: a result of 95 reaches a setting of 90,
// but not a setting of 0.
bool LevelReaches(int level, int setting) {
    return setting > 0 && level >= setting;
}

wchar_t SettingChar(const StatisticsPart* part, SetfmtRow row) {
    return static_cast<wchar_t>(FormatCharValue(part->unicode != 0, row, part->settings[row]));
}

} // namespace

void AppendCellMarker(StatisticsPart* part, std::wstring& letters, const std::wstring& marker) {
    if (marker.empty())
        return;
    // A marker that does not fit is dropped whole, never cut, and the event is noted. Later,
    // shorter markers of the same cell may still be added.
    if (letters.size() + marker.size() < static_cast<size_t>(CellLetterLimit)) {
        if (part->markerSeparator && !letters.empty())
            letters += L'.';
        letters += marker;
    } else {
        RowEventHappened(part, RowEvent{EventTooManyMarkers, 0.0, 0.0});
    }
}

namespace {

// A column's test size: v^2 over its squared weights with ESS on three-value
// cells, else its unweighted base; missing when it does not take part.
double TestSize(const StatisticsPart* part, const StatisticsColumnLabel& label) {
    // Effective sample size: a weighted base of 100 with squared weights of 125 counts as 100 *
    // 100 / 125 = 80 cases.
    if (ThreeValueCells(part) && Setting(part, SetfmtESS) && label.squaredWeights > 0.0)
        return label.weightedBase * label.weightedBase / label.squaredWeights;
    return TakesPart(label.unweightedBase) ? label.unweightedBase : MissingReal;
}

// Tests each column against the rest of its total. The labels are walked in order and the total
// last met supplies F, U, H and R, so a total must stand before its columns; columns ahead of the
// first total get no test.
void TestsAgainstTotal(StatisticsPart* part) {
    const double missing = MissingReal;
    bool haveTotal = false;
    double F = missing, U = missing, H = missing, R = missing;
    const double mct = Setting(part, SetfmtMCT);
    for (int i = 0; i < part->columnLabelCount; ++i) {
        const StatisticsColumnLabel& label = part->columnLabels[i];
        const int p = label.position;
        if (p <= 0)
            continue;
        if (p == 2 || label.totalMark) {
            haveTotal = true;
            if (TakesPart(label.weightedBase) && TakesPart(label.unweightedBase)) {
                F = label.weightedBase;
                U = label.unweightedBase;
                H = label.squaredWeights;
            } else {
                // A total without usable bases switches off the tests of the columns after it
                // until another total is met, instead of leaving the previous total's figures in
                // force.
                F = U = H = missing;
            }
            R = TakesPart(part->values[p - 1]) ? part->values[p - 1] : missing;
            continue;
        }
        if (p <= 2 || !haveTotal || F == missing || U == missing || R == missing)
            continue;
        const double v = label.weightedBase, u = label.unweightedBase, x = part->values[p - 1];
        if (!TakesPart(v) || !TakesPart(u) || !TakesPart(x))
            continue;
        const double w = label.squaredWeights;
        part->markersPrinted = 1;
        // The column is taken out of its total so that the two samples do not overlap: a total of
        // 500 and a column of 200 are tested as 300 against 200. With ESS both sizes are worked
        // out from the weights instead.
        double rest = U - u, size = u;
        if (ThreeValueCells(part) && Setting(part, SetfmtESS) && H - w > 0.0 && w > 0.0) {
            rest = (F - v) * (F - v) / (H - w);
            size = v * v / w;
        }
        // Both sides need the minimum base. The row has already been flagged in markersPrinted at
        // this point, even when the sizes turn out too small.
        if (rest < mct || size < mct)
            continue;
        int sign = 1;
        // The rest goes in as the first proportion and the column as the second, so sign comes
        // back as -1 when the column is lower. With F 300, v 100, R 120 and x 30 the rest has
        // 90/200 = 0.45 against 0.30, which gives -1.
        const int level = FormatTestValue(part, 0, rest, size, 0.0, F - v, v, R - x, x, &sign);
        const std::wstring marker = SymbolMarker(part, level, sign);
        if (marker.empty())
            continue;
        const int offset = InternMarkerText(part, marker);
        // Cell codes are pool offsets plus 10, and CombineMarkers takes the 10 off again. Offset 0
        // means that no text was stored, and the cell then keeps its code 0.
        if (offset > 0)
            part->cellMarkers[p - 1] = offset + 10;
    }
}

// Compares every lettered column of a group with its targets. The tests are one-sided, so a column
// collects the letters of the columns whose proportion it exceeds, and the lower column of a pair
// gets nothing from that comparison.
void LetterTests(StatisticsPart* part) {
    const double mct = Setting(part, SetfmtMCT);
    const int sig = Setting(part, SetfmtSIG);
    const int o = part->overlapColumns;
    for (const ColumnGroup& group : ColumnGroups(part)) {
        for (int k : group.labels) {
            const StatisticsColumnLabel& ck = part->columnLabels[k];
            if (ck.letter[0] == 0)
                continue;
            const double vk = ck.weightedBase, nk = TestSize(part, ck);
            const double xk = part->values[ck.position - 1];
            if (!TakesPart(vk) || nk == MissingReal || !TakesPart(xk))
                continue;
            int listed = 0;
            const std::vector<int> all = LetterTargets(part, group, k, &listed);
            std::wstring letters;
            for (int t : all) {
                const StatisticsColumnLabel& ct = part->columnLabels[t];
                const double vt = ct.weightedBase, nt = TestSize(part, ct);
                const double xt = part->values[ct.position - 1];
                if (!TakesPart(vt) || nt == MissingReal || !TakesPart(xt))
                    continue;
                part->markersPrinted = 1;
                if (nk < mct || nt < mct)
                    continue;
                double c = 0.0;
                // Overlap records are addressed by column numbers that start two below the label
                // position. A pair with either column beyond the overlap range is tested with c at
                // 0, as separate samples.
                const int dk = ck.position - 2, dt = ct.position - 2;
                if ((sig == 5 || sig == 6) && dk <= o && dt <= o && part->overlaps != nullptr) {
                    const int64_t pair = PairIndex(o, dk, dt);
                    if (pair > 0) {
                        const OverlapRecord& overlap = part->overlaps[pair - 1];
                        // An overlap record without a usable count drops the pair altogether; it
                        // is not tested as if the samples were separate.
                        if (!TakesPart(overlap.unweighted))
                            continue;
                        c = overlap.unweighted;
                        // The overlap must be in the same units as nk and nt, so under ESS it is
                        // turned into an effective size by the same formula as in TestSize.
                        if (ThreeValueCells(part) && Setting(part, SetfmtESS) &&
                            overlap.squaredWeights > 0.0)
                            c = overlap.weighted * overlap.weighted / overlap.squaredWeights;
                    }
                }
                int sign = 1;
                const int level = FormatTestValue(part, 1, nk, nt, c, vk, vt, xk, xt, &sign);
                AppendCellMarker(part, letters, LetterMarker(part, level, ct.letter));
            }
            // Runs after the tests against the total, whose marker may already be in the cell, so
            // the letters are joined to it and do not replace it.
            CombineMarkers(part, &part->cellMarkers[ck.position - 1], letters);
        }
    }
}

} // namespace

// Returns the targets named by the column's letter list first, then the other lettered columns of
// its group. The count put in listed marks where the first part ends.
std::vector<int> LetterTargets(const StatisticsPart* part, const ColumnGroup& group, int label,
                               int* listed) {
    int targets[TargetLimit];
    *listed = LetterTestTargets(part, label, part->columnLabels[label].letterList, group.firstLabel,
                                group.lastLabel, targets);
    std::vector<int> all(targets, targets + *listed);
    for (int t : group.labels)
        if (t != label && part->columnLabels[t].letter[0] != 0)
            all.push_back(t);
    return all;
}

// Joins letters to the text a cell already shows: "+" and "ab" become "+.ab" with the separator
// on. The joined text is stored as a new pool entry, since the old one may be shared by other
// cells. If the pool cannot take it, the cell keeps its earlier code.
void CombineMarkers(StatisticsPart* part, int32_t* code, const std::wstring& letters) {
    std::wstring text = letters;
    if (*code > 0) {
        text = MarkerText(part->pool, *code - 10);
        if (part->markerSeparator && !text.empty() && !letters.empty())
            text += L'.';
        text += letters;
    }
    if (!text.empty()) {
        const int offset = InternMarkerText(part, text);
        if (offset > 0)
            *code = offset + 10;
    }
}

void MarkerPoolReset(MarkerPool* pool) {
    // One terminator fills offset 0, so no text can start there and offset 0 is free to mean no
    // marker.
    pool->text.assign(1, L'\0');
    pool->offsets.clear();
    pool->full = 0;
    // Outcomes kept for an earlier table name offsets that are gone.
    ++pool->generation;
}

std::wstring MarkerText(const MarkerPool* pool, int offset) {
    if (pool == nullptr || offset <= 0 || offset >= static_cast<int>(pool->text.size()))
        return std::wstring();
    // Each text in the pool is followed by a zero, so building the string from a pointer stops at
    // the end of that one marker.
    return std::wstring(pool->text.c_str() + offset);
}

int ProbabilityToLevel(double probability) {
    const double a = 100.0 - 100.0 * probability;
    if (!(a >= 0.0 && a <= 100.0))
        return 0;
    if (a >= 99.9)
        return 100;
    return static_cast<int>(a);
}

// As above but to one decimal, cut: 0.0437 gives 95.63 and so 95.6. Levels under 50 come back as
// missing.
double ProbabilityToLevelTenths(double probability) {
    const double a = 100.0 - 100.0 * probability;
    if (a >= 50.0 && a <= 100.0)
        return std::trunc(10.0 * a) / 10.0;
    return MissingReal;
}

// Tests two proportions, f/d with size a and g/e with size b, where c is the size of their
// overlap. The result is a confidence level from 0 to 100, 0 also standing for no test possible;
// sign is -1 when the first proportion is the higher one. The SIG setting picks the variance
// formula and whether t or z is used.
int FormatTestValue(StatisticsPart* part, int oneSided, double a, double b, double c, double d,
                    double e, double f, double g, int* sign) {
    *sign = 1;
    if (d <= 1e-9 || e <= 1e-9 || a <= 1e-9 || b <= 1e-9)
        return 0;
    const double p1 = f / d, p2 = g / e;
    double diff = p1 - p2;
    if (diff == 0.0)
        return 0;
    if (diff > 0.0)
        *sign = -1;
    if (oneSided && !(diff > 0.0))
        return 0;
    const int sig = Setting(part, SetfmtSIG);
    const double r = 1.0 / a + 1.0 / b;
    const double P = (f + g) / (d + e);
    const double q = P * (1.0 - P);
    // People counted in both columns lower the variance of the difference. With sizes 100 and 200
    // and an overlap of 50, r is 0.015 and the overlap takes off 2 * 50 / 20000 = 0.005, leaving
    // 0.010.
    const double rOverlap = (sig == 5 || sig == 6) ? r - 2.0 * c / (a * b) : r;
    double var;
    diff = std::fabs(diff);
    switch (sig) {
    case 4:
    case 6:
        // Continuity correction: half of r comes off the difference. With sizes 100 and 200 that
        // is 0.0075, and a difference no larger than this counts as none.
        if (diff <= r / 2.0)
            return 0;
        diff -= r / 2.0;
        var = rOverlap * q / (1.0 - 1.0 / (a + b));
        break;
    case 3:
    case 5:
        var = rOverlap * q / (1.0 - 1.0 / (a + b));
        break;
    case 2:
        // The unpooled form: each proportion brings its own variance over its own size, while the
        // other formulas use the pooled share P.
        var = p2 * (1.0 - p2) / b + p1 * (1.0 - p1) / a;
        break;
    default:
        var = r * q;
        break;
    }
    // A pooled share of 0 or 1 makes the variance zero, and a share outside that range or a large
    // overlap can make it negative. Leaving here keeps the division and the square root below
    // defined.
    if (var <= 1e-9)
        return 0;
    const double z = diff / std::sqrt(var);
    if (sig >= 3 && sig <= 6) {
        // The overlap is taken off the degrees of freedom once: sizes 100 and 200 sharing 50 give
        // 100 + 200 - 50 - 2 = 248.
        const double probability = StudentTProbability(z, a + b - c - 2.0);
        const int level = ProbabilityToLevel(probability);
        if (level >= 90)
            RowEventHappened(part, RowEvent{EventTTest, z, probability});
        return level;
    }
    const int level = NormalLevel(z);
    if (level >= 90)
        RowEventHappened(part, RowEvent{EventZTest, z, 0.0});
    return level;
}

// Builds the marker of a test against the total. A plain "+" turns into "-" for a column below the
// rest; any other symbol stays the same in both directions.
std::wstring SymbolMarker(const StatisticsPart* part, int level, int sign) {
    const int sla = Setting(part, SetfmtSLA), slb = Setting(part, SetfmtSLB);
    const int slc = Setting(part, SetfmtSLC), sld = Setting(part, SetfmtSLD);
    if (level < sla)
        return std::wstring();
    const wchar_t sma = SettingChar(part, SetfmtSMA), smb = SettingChar(part, SetfmtSMB);
    wchar_t c = sma;
    if (c == L'+' && sign == -1)
        c = L'-';
    std::wstring text;
    if (sla > 0 && c != 0)
        text = std::wstring(1, c);
    if (LevelReaches(level, slb)) {
        // The two symbol settings are compared before the sign is applied, so a minus is repeated
        // too: with equal symbols, reaching SLB, SLC or SLD gives "--", "---" or "----" for a
        // lower column.
        if (smb == sma) {
            const size_t count = LevelReaches(level, sld) ? 4 : LevelReaches(level, slc) ? 3 : 2;
            text = c != 0 ? std::wstring(count, c) : std::wstring();
        } else {
            text = smb != 0 ? std::wstring(1, smb) : std::wstring();
            if (LevelReaches(level, sld))
                text += L"++";
            else if (LevelReaches(level, slc))
                text += L"+";
        }
    }
    return text;
}

// Builds the marker for one target column. With SLA 90, SLB 95, SLC 99 and SLD off, letter "b"
// gives "b" at level 92, "B" at 96 and "B+" at 99. Capitals need letterFlag to be 1; otherwise the
// letter is shown as it was given.
std::wstring LetterMarker(const StatisticsPart* part, int level, const wchar_t* letters) {
    if (part->columnLabels == nullptr || level < Setting(part, SetfmtSLA))
        return std::wstring();
    std::wstring text;
    if (LevelReaches(level, Setting(part, SetfmtSLB)) && part->letterFlag == 1) {
        for (const wchar_t* l = letters; *l != 0; ++l)
            text += static_cast<wchar_t>(std::towupper(*l));
    } else if (LevelReaches(level, Setting(part, SetfmtSLA))) {
        text = letters;
    }
    if (LevelReaches(level, Setting(part, SetfmtSLC)))
        text += L'+';
    if (LevelReaches(level, Setting(part, SetfmtSLD)))
        text += L'+';
    return text;
}

// Returns the offset of a text in the pool, adding it only when it is new, so equal markers share
// one entry. The result 0 means an empty text, no pool, or no room.
int InternMarkerText(StatisticsPart* part, const std::wstring& text) {
    MarkerPool* pool = part->pool;
    if (text.empty() || pool == nullptr)
        return 0;
    if (pool->text.empty())
        pool->text.assign(1, L'\0');
    const auto found = pool->offsets.find(text);
    if (found != pool->offsets.end())
        return found->second;
    const size_t used = pool->text.size();
    // Strictly less, because the terminator takes one more place after the text.
    if (used + text.size() < static_cast<size_t>(MarkerPoolSize)) {
        pool->text += text;
        pool->text += L'\0';
        pool->offsets.emplace(text, static_cast<int>(used));
        return static_cast<int>(used);
    }
    // The error is shown and counted once per pool filling; MarkerPoolReset clears the mark. Texts
    // already stored are still found after that.
    if (!pool->full) {
        pool->full = 1;
        EngineErrorBox(part->vq, VqTooManyMarkersNeededPrint, part->hashName);
        if (part->tableErrors != nullptr)
            ++*part->tableErrors;
    }
    return 0;
}

// Collects the label indexes that a letter list names, leaving out the column's own group. At most
// TargetLimit indexes are stored, and further matches are passed over silently.
int LetterTestTargets(const StatisticsPart* part, int label, const wchar_t* letterList,
                      int groupFirst, int groupLast, int* targets) {
    int count = 0;
    for (const wchar_t* x = letterList; *x != 0; ++x) {
        const bool following = *x == L'?';
        // A "?" stands for the lettered columns that follow this one, up to the next column
        // outside the group that has a "?" in its own list. Other characters are looked for among
        // all labels.
        for (int i = following ? label + 1 : 0; i < part->columnLabelCount; ++i) {
            if (i >= groupFirst && i <= groupLast)
                continue;
            const StatisticsColumnLabel& other = part->columnLabels[i];
            if (following && std::wcschr(other.letterList, L'?') != nullptr)
                break;
            if (other.letter[0] == 0 || other.position <= 2)
                continue;
            if ((following || other.letter[0] == *x) && count < TargetLimit)
                targets[count++] = i;
        }
    }
    return count;
}

// Fills cellMarkers for the current row, from the cache when the same row was tested before. The
// markers are cleared first, so an early return leaves a row without any.
void ColumnTests(StatisticsPart* part) {
    const int main = MainPositions(part);
    part->cellMarkers.assign(static_cast<size_t>(main), 0);
    if (part->columnLabels == nullptr)
        return;
    const int shg = Setting(part, SetfmtSHG);
    // SHG chooses the tests: 0 and 10 allow only those against the total, 1 to 9 only the letters,
    // and 11 upwards both. PTC and letterFlag must also be on for their kind.
    const bool againstTotal = (shg == 0 || shg > 9) && Setting(part, SetfmtPTC) != 0;
    const bool letterTests = shg > 0 && shg != 10 && part->letterFlag != 0;
    if (!againstTotal && !letterTests)
        return;
    if (part->rowTests == nullptr)
        part->rowTests = std::make_shared<RowTestCache>();
    RowTestCache& cache = *part->rowTests;
    // Kept codes are offsets into one filling of one pool. After a reset or a change of pool they
    // would point at other texts, so all rows are dropped.
    if (part->pool != nullptr &&
        (cache.pool != part->pool || cache.generation != part->pool->generation)) {
        cache.rows.clear();
        cache.pool = part->pool;
        cache.generation = part->pool->generation;
    }
    // The outcome of a row is that of its values under the settings in
    // force, which a label control may change between rows, and against the
    // bases in force, which a row that is a base of its own changes.
    std::vector<double> key(part->values, part->values + std::min(main, part->columns + 1));
    key.push_back(part->basesRow);
    for (SetfmtRow row : {SetfmtSIG, SetfmtSHG, SetfmtPTC, SetfmtMCT, SetfmtESS, SetfmtSLA,
                          SetfmtSLB, SetfmtSLC, SetfmtSLD, SetfmtSMA, SetfmtSMB})
        key.push_back(part->settings[row]);
    key.push_back(part->markerSeparator);
    const auto found = cache.rows.find(key);
    if (found != cache.rows.end()) {
        const RowOutcome& outcome = found->second;
        part->cellMarkers = outcome.markers;
        // A replayed row can only set the flag. It must not clear what an earlier row has set.
        if (outcome.flagged)
            part->markersPrinted = 1;
        for (const RowEvent& event : outcome.events)
            EmitEvent(part, event);
        return;
    }
    RowOutcome outcome;
    cache.recording = &outcome;
    const int flaggedBefore = part->markersPrinted;
    // Cleared so that the outcome records what this row does by itself; the earlier state is
    // joined in again once the tests are done.
    part->markersPrinted = 0;
    if (againstTotal)
        TestsAgainstTotal(part);
    if (letterTests)
        LetterTests(part);
    // Must happen before the outcome is moved into the map, since later events would otherwise be
    // written through a pointer to a dead local.
    cache.recording = nullptr;
    outcome.flagged = part->markersPrinted;
    part->markersPrinted |= flaggedBefore;
    outcome.markers = part->cellMarkers;
    cache.rows.emplace(std::move(key), std::move(outcome));
}
