// The variable records of an export's fields, read in one go.
#include "vq/host/ExportVariables.h"

#include <algorithm>
#include <cstring>

#include "core/FileLayer.h"
#include "core/Messages.h"
#include "vq/host/EngineState.h"
#include "vq/host/ExportJob.h"
#include "vq/host/RunMessages.h"

namespace {
constexpr int RecordBytes = 80;
// Byte offsets inside a variable record.
constexpr int ResponseAt = 32; // two positions: rows, then columns
constexpr int TitleAt = 40;    // title, then second title
constexpr int BaseAt = 48;
constexpr int FootnoteAt = 52;
constexpr int CountAt = 66;
constexpr int LevelMaskAt = 72;

int32_t I32(const unsigned char* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

int16_t I16(const unsigned char* at) {
    int16_t v;
    std::memcpy(&v, at, 2);
    return v;
}
} // namespace

bool ExportVarRecords::Texts(int32_t position, ExportVarTexts* texts) const {
    const int64_t at = static_cast<int64_t>(position) - first;
    if (position < 1 || at < 0 || at + RecordBytes > static_cast<int64_t>(bytes.size()))
        return false;
    const unsigned char* r = bytes.data() + at;
    const auto positive = [](int32_t v) { return v > 0 ? v : 0; };
    texts->response = positive(I32(r + ResponseAt)) ? positive(I32(r + ResponseAt))
                                                    : positive(I32(r + ResponseAt + 4));
    const int32_t titles[3] = {I32(r + TitleAt), I32(r + TitleAt + 4), I32(r + FootnoteAt)};
    texts->title = 0;
    for (int32_t t : titles) {
        if (t > 0) {
            texts->title = t;
            break;
        }
    }
    texts->base = positive(I32(r + BaseAt));
    texts->footnote = positive(I32(r + FootnoteAt));
    texts->count = I16(r + CountAt);
    texts->levelMask = I16(r + LevelMaskAt);
    return true;
}

void ExportVarRecordMissing(HWND owner) {
    vqvars* vq = TheEngine();
    if (GetLastError() == 0)
        SetLastError(ERROR_HANDLE_EOF);
    RunMessageSystemError(owner, MsgFileReadFailed, vq->runFilePath[RunFileIcf - 1],
                          MB_OK | MB_ICONWARNING);
}

int ReadExportVarRecords(HWND, ExportJob* job, ExportVarRecords* records) {
    records->bytes.clear();
    records->first = 0;
    int32_t low = INT32_MAX, high = 0;
    for (int i = 0; i < job->fieldCount; ++i) {
        const int32_t p = job->fields[i].varRecordPosition;
        if (p < 1)
            continue;
        low = std::min(low, p);
        high = std::max(high, p);
    }
    if (high == 0)
        return 0;
    records->first = low;
    records->bytes.resize(static_cast<size_t>(high - low) + RecordBytes);
    DWORD got = 0;
    SetLastError(0);
    const bool ok = FileReadAt(TheEngine()->runFile[RunFileIcf - 1], low - 1, records->bytes.data(),
                               static_cast<DWORD>(records->bytes.size()), &got)
                        .Ok();
    records->bytes.resize(ok ? got : 0);
    return ok && got == static_cast<DWORD>(high - low) + RecordBytes ? 0 : -1;
}

void ExportLabelCursor::Seek(ExportJob* job, int32_t position) {
    SeekLabelText(job, position);
    pendingHeader = true;
    itemEnded = position <= 0;
}

int ExportLabelCursor::Next(HWND owner, ExportJob* job, const char* entry, char* text, int size) {
    if (itemEnded)
        return 0;
    ClearLabelFormat(job);
    const int kind = ReadNextLabelText(owner, job, entry, pendingHeader ? 1 : 0, text, size);
    pendingHeader = false;
    itemEnded = kind == 0;
    return kind;
}
