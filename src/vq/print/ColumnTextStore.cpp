// The column text store: numbered 32-byte records of the column-text
// writers, the first 1,200 in memory and the rest in work unit 56.
#include <cstring>
#include <new>

#include "core/EngineCatalogues.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/host/WorkFileStore.h"
#include "vq/print/PrintRecord.h"

namespace {
constexpr int RecordBytes = 32;
} // namespace

// Action -1 sets the store up, -2 releases it, 0 clears a record, 1 reads one and 2 writes one.
// The result is 0 on success, -1 on failure and 1 when a record is asked for after the run was
// aborted.
int PRGMX(int action, int record, void* buffer) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    switch (action) {
    case -1:
        // Setting up twice is noted as a program error but goes on, and the records in memory are
        // zeroed again.
        if (!p->columnTexts.empty())
            NoteEngineMessageText(nullptr, EmProgramError, "PRGMX (A)", 9);
        try {
            p->columnTexts.assign(static_cast<size_t>(ColumnTextInMemory) * RecordBytes, 0);
        } catch (const std::bad_alloc&) {
            NoteEngineMessageText(nullptr, EmNotEnoughRam, "PRGMX (B)", 9);
            ++p->errors;
            if (vq != nullptr)
                vq->abortFlag = AbortByError;
            return -1;
        }
        if (TheGlobal->Rcp.fullInfo)
            LogRunCount(nullptr, 1, "Col text parts in RAM", ColumnTextInMemory);
        return 0;
    case -2:
        if (p->columnTexts.empty())
            return -1;
        // Swapping with an empty vector gives the memory back; clear() could keep it reserved.
        std::vector<unsigned char>().swap(p->columnTexts);
        return 0;
    case 0:
        // Zeroes the caller's buffer, then goes on as a write of that buffer, so the caller's copy
        // is lost too.
        std::memset(buffer, 0, RecordBytes);
        [[fallthrough]];
    case 1:
    case 2: {
        if (vq != nullptr && vq->abortFlag != AbortNone)
            return 1;
        if (record < 0 || p->columnTexts.empty())
            return -1;
        if (record < ColumnTextInMemory) {
            unsigned char* slot = p->columnTexts.data() + static_cast<size_t>(record) * RecordBytes;
            if (action == 1)
                std::memcpy(buffer, slot, RecordBytes);
            else
                std::memcpy(slot, buffer, RecordBytes);
            return 0;
        }
        // Positions in the unit count from 1: with 1,200 records in memory, record 1200 starts at
        // 1 and record 1201 at 33.
        const int position = (record - ColumnTextInMemory) * RecordBytes + 1;
        int next = 0;
        if (action == 1) {
            // The unit is opened by the first write, so until then a record beyond memory reads as
            // zeros, like an untouched one in memory.
            if (!p->columnTextUnitOpened) {
                std::memset(buffer, 0, RecordBytes);
                return 0;
            }
            return flgets(TheGlobal, ColumnTextUnit, position, buffer, RecordBytes, &next) == 0 ? 0
                                                                                              : -1;
        }
        if (!p->columnTextUnitOpened) {
            if (FLOPEN(TheGlobal, ColumnTextUnit, "", 0, UnitTemporary) != 0)
                return -1;
            p->columnTextUnitOpened = 1;
        }
        return flputs(TheGlobal, ColumnTextUnit, position, buffer, RecordBytes, &next) == 0 ? 0
                                                                                          : -1;
    }
    default:
        return -1;
    }
}
