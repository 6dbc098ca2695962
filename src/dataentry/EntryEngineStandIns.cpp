// Minimal forms of the entry engine's operations that records on disk call
// (answer substitution, presentation order, the routing walk, the empty
// test, showing an entry), until the entry engine itself is built.  Each
// keeps the engine's own name and arguments.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "core/TextHelpers.h"
#include "dataentry/DataWindowRecord.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"

int SubstituteText(HWND, DataWindowRecord*, const char* text, int, char* out, int size) {
    if (size > 0)
        CopyBounded(out, size, text);
    return 0;
}

int NameListCopy(HWND, DataWindowRecord*) {
    return 0;
}

int EvaluateEntryRange(HWND, DataWindowRecord* record, int first, int last, int) {
    for (int i = first; i < last && i < record->EntryTableCount; ++i)
        if (record->pdsAll[i].Kind == RecordKindFilter || record->pdsAll[i].Kind == RecordKindVariable)
            if (record->pdsAll[i].State == StateNotReached)
                record->pdsAll[i].State = StateComputed;
    return 0;
}

int IsEntryEmpty(HWND, DataWindowRecord* record, EntryRecord* entry) {
    const unsigned char* value = record->lpValues + entry->ValueOffset;
    int32_t i32;
    std::memcpy(&i32, value, sizeof i32);
    switch (entry->ValueType) {
    case TypeSingle:
        return i32 == 0;
    case TypeMulti:
        for (int k = 0; k < entry->ResponsesOrWidth; ++k)
            if (value[k / 8] & (1u << (k % 8)))
                return 0;
        return 1;
    case TypeReal: {
        double real;
        std::memcpy(&real, value, sizeof real);
        return real == MissingReal;
    }
    case TypeInteger: {
        int64_t number;
        std::memcpy(&number, value, sizeof number);
        return number == EmptyValue64;
    }
    case TypeText:
        return value[0] == 0;
    case TypeDisplay:
        return 0;
    default:
        return i32 == EmptyValue32;
    }
}

int ShowEntry(HWND, DataWindowRecord* record, int line) {
    record->CurrentListItem = line < 0 ? 0 : line;
    return 0;
}

int ShowEntryAnswer(HWND, DataWindowRecord*) {
    return 0;
}

int StoreEntryAnswer(HWND, DataWindowRecord*, int) {
    return 0;
}

void ShowRecordStatus(HWND, DataWindowRecord*) {}
