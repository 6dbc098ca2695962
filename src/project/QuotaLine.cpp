#include "project/QuotaLine.h"

#include <cstdlib>

void QuotaLinesFree(InputSettingsRecord* input) {
    std::free(input->QuotaLines);
    input->QuotaLines = nullptr;
    input->QuotaLineCount = 0;
}

int QuotaLineExpected(const QuotaLine& line) {
    const int64_t share = (static_cast<int64_t>(line.Progress) * line.ProgressPercent +
                           static_cast<int64_t>(line.Finished) * line.FinishedPercent) /
                          100;
    return static_cast<int>(line.Saved + share);
}
