/*
 * Keeps the quota store that an input settings record points to: installing new lines frees the
 * old store first, and freeing clears pointer and count together.
 */
#include "project/QuotaLine.h"

#include <new>

#include "core/NumberTexts.h"

namespace {
int64_t CountOrZero(int32_t count) {
    return count == MissingInt32 ? 0 : count;
}
} // namespace

QuotaLine* QuotaLinesOf(InputSettingsRecord* input) {
    QuotaStore* store = QuotaStoreOf(input);
    return store == nullptr || store->Lines.empty() ? nullptr : store->Lines.data();
}

int QuotaLinesSet(InputSettingsRecord* input, std::vector<QuotaLine> lines) {
    // Freed before the allocation, so when memory is short the record is left with no lines.
    QuotaLinesFree(input);
    auto* store = new (std::nothrow) QuotaStore;
    if (store == nullptr)
        return -1;
    store->Lines = std::move(lines);
    input->QuotaLines = store;
    input->QuotaLineCount = static_cast<int>(store->Lines.size());
    return 0;
}

void QuotaLinesFree(InputSettingsRecord* input) {
    delete QuotaStoreOf(input);
    input->QuotaLines = nullptr;
    input->QuotaLineCount = 0;
}

int64_t QuotaExpectedTotal(const QuotaLine& line) {
    // Saved 10, 50 % of Progress 5, 90 % of Finished 3: 10 + (250 + 270) / 100 = 15.
    return CountOrZero(line.Saved) +
           (static_cast<int64_t>(line.ProgressPercent) * CountOrZero(line.Progress) +
            static_cast<int64_t>(line.FinishedPercent) * CountOrZero(line.Finished)) /
               100;
}
