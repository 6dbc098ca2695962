#include "dataentry/SampleSelect.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/RandomLists.h"
#include "core/SystemNames.h"
#include "core/TextHelpers.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/TelephoneServices.h"
#include "resources/Zrpa.h"

namespace {
constexpr int TriesLevels = 11; // 0..10; more tries count as 10
constexpr int BatchStep = 5;
constexpr int BatchMax = 20;
constexpr int StatusBytes = 4;       // state, tries, last and previous result
constexpr int FixedBytes = 40;       // the fixed area's (widened) record length
constexpr int FixedCodesAt = 8;      // four 16-bit sample point codes after the serial

int SampleCode(const DataWindowRecord* record, int sample, int point) {
    if (record->SampleFixedArea == nullptr ||
        record->SampleFixedAreaSize < FixedBytes * (sample + 1))
        return 0;
    int16_t code = 0;
    std::memcpy(&code,
                record->SampleFixedArea + FixedBytes * static_cast<size_t>(sample) +
                    FixedCodesAt + 2 * point,
                sizeof code);
    return code;
}

bool QuotaCellOpen(const DataWindowRecord* record, int cell) {
    if (record->QuotaCells == nullptr || cell < 0 || cell >= record->QuotaCellCount)
        return false;
    return static_cast<const int32_t*>(record->QuotaCells)[cell] > 0;
}

// Every sample point in use accepts the sample's code: a required code must
// be equal; a point tied to quotas wants a code of 1 or more whose cell is
// still open; any other point accepts every code.
bool SampleMatches(const DataWindowRecord* record, int sample) {
    const int points = std::min(record->SamplePointCount, SamplePointMax);
    for (int p = 0; p < points; ++p) {
        const int code = SampleCode(record, sample, p);
        if (record->SampleRequiredCode[p] > 0) {
            if (code != record->SampleRequiredCode[p])
                return false;
        } else if (record->SampleTiedToQuotas[p]) {
            if (code < 1 || !QuotaCellOpen(record, record->SampleQuotaCells[p] + code - 1))
                return false;
        }
    }
    return true;
}

// What one pass over the status area finds.
struct SampleCounts {
    int Total = 0; // matching samples
    int Left = 0;  // matching open samples
    int Histogram[TriesLevels] = {};
    std::vector<int> Open;      // matching open samples in the histogram, in order
    std::vector<int> OpenTries; // their tries levels
};

// Counts the matching samples; tries above 10 count as 10, and a negative
// tries byte keeps a sample out of the
// histogram (and so out of every batch).
SampleCounts CountSamples(const DataWindowRecord* record) {
    SampleCounts counts;
    for (int s = 0; s < record->SampleRecordCount; ++s) {
        if (!SampleMatches(record, s))
            continue;
        ++counts.Total;
        const unsigned char* status = record->SampleStatusArea + StatusBytes * static_cast<size_t>(s);
        if (status[0] != 0)
            continue;
        ++counts.Left;
        int tries = static_cast<signed char>(status[1]);
        if (tries < 0)
            continue;
        // The loaded status keeps its byte: the sample index lock compares
        // it with the file's to see whether another station called meanwhile.
        tries = std::min(tries, TriesLevels - 1);
        ++counts.Histogram[tries];
        counts.Open.push_back(s);
        counts.OpenTries.push_back(tries);
    }
    return counts;
}

void ShowCounts(HWND startBox, const DataWindowRecord* record, const SampleCounts& counts) {
    if (startBox == nullptr)
        return;
    SetDlgItemInt(startBox, IDDS_SAMPLETOTAL, static_cast<UINT>(counts.Total), FALSE);
    const bool linkActive = record->DialerOn && TheState->Control.DiallerMode == 2;
    if (linkActive)
        return;
    SetDlgItemInt(startBox, IDDS_SAMPLELEFT, static_cast<UINT>(counts.Left), FALSE);
    SetDlgItemInt(startBox, IDDS_SAMPLEFRESH, static_cast<UINT>(counts.Histogram[0]), FALSE);
}

// The first number of a random list over count numbers.
int RandomStart(HWND owner, int count, int seedA, int seedB) {
    RandomList list{};
    list.SeedA = seedA;
    list.SeedB = seedB;
    list.Count = count;
    if (GetRandomList(owner, RandomListBuild, &list) != 0)
        return 0;
    const int start = GetRandomList(owner, RandomListNext, &list);
    GetRandomList(owner, RandomListFree, &list);
    return start < 0 ? 0 : start;
}

// Takes the sample: its index entry, its record lock, its record.  True
// with the sample's record read and its lock released, its index entry
// still held.
bool TakeSample(HWND window, DataWindowRecord* record, int sample) {
    TelephoneServices& phone = Telephone();
    if (phone.SampleIndexLockRead(window, record, sample) != 0)
        return false;
    SerialElement& current = record->CurrentRecord;
    const auto giveUp = [&] {
        UnlockDataRecord(window, record, &current);
        phone.SampleIndexUnlock(window, record, sample);
        StatusPaneSet(record, PaneLock, "");
        current = SerialElement{};
    };
    if (current.End > 0 && !current.Locked &&
        LockDataRecord(window, record, &current, 0) != 0) {
        giveUp();
        return false;
    }
    ClearRecordValues(window, record);
    if (ReadRecord(window, record, FileKindSample) != 0) {
        giveUp();
        return false;
    }
    DecodeRecord(window, record);
    UnlockDataRecord(window, record, &current);
    StatusPaneSet(record, PaneLock, "Index locked");
    CopyTelephoneNumbers(window, record);
    lstrcpynA(record->TelnumCopy, record->DialNumbers[0], sizeof record->TelnumCopy);
    SqueezeBlanks(record->TelnumCopy);
    return true;
}
} // namespace

std::vector<int> SampleBatchOf(const std::vector<int>& tries, int attempt,
                               const std::function<int(int)>& runStart) {
    int histogram[TriesLevels] = {};
    for (int t : tries)
        ++histogram[std::clamp(t, 0, TriesLevels - 1)];
    const int wanted = BatchStep * attempt;
    const int histogramTotal = static_cast<int>(tries.size());
    // The cut-off: the lowest level whose running total reaches the wanted
    // size (every level when none does).
    int cutOff = TriesLevels - 1;
    for (int level = 0, sum = 0; level < TriesLevels; ++level) {
        sum += histogram[level];
        if (sum >= wanted) {
            cutOff = level;
            break;
        }
    }
    const int batchSize = std::min({wanted, histogramTotal, BatchMax});
    int whole = -1; // every sample up to this level goes in
    for (int level = 0, sum = 0; level < TriesLevels; ++level) {
        sum += histogram[level];
        if (sum > 0 && sum < batchSize)
            whole = level;
    }
    std::vector<int> batch;
    std::vector<int> candidates;
    for (size_t i = 0; i < tries.size(); ++i) {
        if (tries[i] <= whole)
            batch.push_back(static_cast<int>(i));
        else if (tries[i] <= cutOff)
            candidates.push_back(static_cast<int>(i));
    }
    const int count = static_cast<int>(candidates.size());
    const int missing = std::min(batchSize - static_cast<int>(batch.size()), count);
    if (missing > 0) {
        const int start = std::clamp(runStart(count), 0, count - 1);
        for (int k = 0; k < missing; ++k)
            batch.push_back(candidates[static_cast<size_t>((start + k) % count)]);
    }
    return batch;
}

int SelectSampleRecord(HWND startBox, DataWindowRecord* record) {
    TelephoneServices& phone = Telephone();
    HWND window = record->hwndData;
    HWND owner = startBox != nullptr ? startBox : window;
    const char* user = SystemUserName().c_str();
    const char* computer = SystemComputerName().c_str();

    // Samples tried and found held elsewhere, so that the choice ends once
    // every open matching sample has been tried rather than waiting for one
    // to come free.
    std::vector<unsigned char> tried(static_cast<size_t>(std::max(record->SampleRecordCount, 0)));
    for (int attempt = 1;; ++attempt) {
        if (phone.SampleStatusAreaLoad(window, record) != 0 || record->SampleStatusArea == nullptr)
            return -1;
        SampleCounts counts = CountSamples(record);
        ShowCounts(startBox, record, counts);
        if (counts.Left == 0) {
            ShowMessage(owner, MsgNoSampleLeft, MB_OK | MB_ICONINFORMATION);
            return -1;
        }

        const std::vector<int> places = SampleBatchOf(counts.OpenTries, attempt, [&](int count) {
            return RandomStart(owner, count, StringTimeSeed(user), StringSeed(computer));
        });
        std::vector<int> batch;
        for (int place : places)
            batch.push_back(counts.Open[static_cast<size_t>(place)]);
        if (batch.empty())
            return -1;

        RandomList order{};
        order.Keep = 1;
        order.Count = static_cast<int>(batch.size());
        order.SeedA = StringSeed(user);
        order.SeedB = StringTimeSeed(computer);
        const bool shuffled = batch.size() > 1 && GetRandomList(owner, RandomListBuild, &order) == 0;
        bool taken = false;
        for (size_t k = 0; k < batch.size() && !taken; ++k) {
            int place = static_cast<int>(k);
            if (shuffled) {
                place = GetRandomList(owner, RandomListNext, &order);
                if (place < 0)
                    place = static_cast<int>(k);
            }
            const int sample = batch[static_cast<size_t>(place)];
            taken = TakeSample(window, record, sample);
            if (!taken)
                tried[static_cast<size_t>(sample)] = 1;
        }
        if (shuffled)
            GetRandomList(owner, RandomListFree, &order);
        if (taken)
            return 0;

        // Every open matching sample of the histogram tried and held by
        // other stations: none can be taken now.
        const bool covered = std::all_of(counts.Open.begin(), counts.Open.end(),
                                         [&](int s) { return tried[static_cast<size_t>(s)] != 0; });
        if (covered)
            return -1;
    }
}
