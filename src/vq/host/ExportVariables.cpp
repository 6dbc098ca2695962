// The variable records of an export's fields, one at a time or in one go.
#include "vq/host/ExportVariables.h"

#include <algorithm>
#include <cstring>

#include "core/FileLayer.h"
#include "core/Messages.h"
#include "vq/host/EngineState.h"
#include "vq/host/ExportJob.h"
#include "vq/host/RunMessages.h"

// Copies fields one by one from fixed offsets, since the struct's own layout differs from the
// 80-byte record. The 32-byte name need not be terminated on disk, hence the added NUL; trailing
// blanks stay. Bytes 74 to 79 are not decoded.
void DecodeExportVariable(const unsigned char* bytes, ExportVariable* v) {
    std::memcpy(v->name, bytes, 32);
    v->name[32] = '\0';
    for (int k = 0; k < 7; ++k)
        v->texts[k] = GetI32(bytes + 32 + 4 * k);
    v->wordPosition = GetI32(bytes + 60);
    v->type = GetI16(bytes + 64);
    v->count = GetI16(bytes + 66);
    v->firstBit = GetI16(bytes + 68);
    v->bits = GetI16(bytes + 70);
    v->levelMask = GetI16(bytes + 72);
}

// The record is zeroed first, so after a failure the caller holds an empty one with no label
// positions.
bool ReadExportVariable(int32_t position, ExportVariable* v) {
    unsigned char bytes[ExportVariableBytes];
    *v = ExportVariable{};
    if (position < 1 ||
        !FileReadExactAt(TheEngine()->runFile[RunFileIcf - 1], position - 1, bytes, sizeof bytes)
             .Ok())
        return false;
    DecodeExportVariable(bytes, v);
    return true;
}

// Works in 64 bits so that adding the record size cannot overflow. With first 161 and 320 bytes
// held, position 401 gives offset 240 and just fits; if only 300 bytes were read, it fails.
bool ExportVarRecords::Variable(int32_t position, ExportVariable* v) const {
    const int64_t at = static_cast<int64_t>(position) - first;
    if (position < 1 || at < 0 || at + ExportVariableBytes > static_cast<int64_t>(bytes.size()))
        return false;
    DecodeExportVariable(bytes.data() + at, v);
    return true;
}

void ExportVarRecordMissing(HWND owner) {
    vqvars* vq = TheEngine();
    // A read that merely ran short may leave no system error, so end of file is reported instead.
    if (GetLastError() == 0)
        SetLastError(ERROR_HANDLE_EOF);
    RunMessageSystemError(owner, MsgFileReadFailed, vq->runFilePath[RunFileIcf - 1],
                          MB_OK | MB_ICONWARNING);
}

// One read spans the lowest to the highest record, gaps included: positions 161 and 401 need 240 +
// 80 = 320 bytes from offset 160.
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
    // No field has a record, so there is nothing to read and this counts as success.
    if (high == 0)
        return 0;
    records->first = low;
    records->bytes.resize(static_cast<size_t>(high - low) + ExportVariableBytes);
    DWORD got = 0;
    // Clears any stale error, which ExportVarRecordMissing would otherwise report as the cause.
    SetLastError(0);
    const bool ok = FileReadAt(TheEngine()->runFile[RunFileIcf - 1], low - 1, records->bytes.data(),
                               static_cast<DWORD>(records->bytes.size()), &got)
                        .Ok();
    // Trimming to the bytes received lets the bounds check in Variable refuse records that were
    // cut off.
    records->bytes.resize(ok ? got : 0);
    return ok && got == static_cast<DWORD>(high - low) + ExportVariableBytes ? 0 : -1;
}

void ExportLabelCursor::Seek(ExportJob* job, int32_t position) {
    SeekLabelText(job, position);
    pendingHeader = true;
    // A position of 0 means no label, so Next returns 0 without reading.
    itemEnded = position <= 0;
}

int ExportLabelCursor::Next(HWND owner, ExportJob* job, const char* entry, char* text, int size) {
    if (itemEnded)
        return 0;
    ClearLabelFormat(job);
    const int kind = ReadNextLabelText(owner, job, entry, pendingHeader ? 1 : 0, text, size);
    pendingHeader = false;
    // The end is remembered, so further calls cannot run on into the following item until the next
    // Seek.
    itemEnded = kind == 0;
    return kind;
}
