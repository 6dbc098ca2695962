// The fields of a compiled variable record (80 bytes) that the description
// and Triple-S writers read, with the label positions they choose from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "vq/host/ExportJob.h"

// Little-endian numbers of the run files.
inline int32_t ExportI32(const unsigned char* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}
inline int16_t ExportI16(const unsigned char* at) {
    int16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

struct ExportVariable {
    char name[33];
    int32_t texts[7]; // responses V and H, titles VT and HT, base, footnote, and one more
    int32_t wordPosition;
    int16_t type, count, firstBit, bits, levelMask;

    // The first of the title fields that is set, or 0.
    int32_t TitlePosition() const {
        for (int k : {2, 3, 5})
            if (texts[k] > 0)
                return texts[k];
        return 0;
    }
    int32_t ResponsePosition() const { return texts[0] > 0 ? texts[0] : texts[1] > 0 ? texts[1] : 0; }
    int32_t BasePosition() const { return texts[4]; }
    int32_t FootnotePosition() const { return texts[5]; }
};

// Reads the record at the 1-based ICF position; false on a failed or short
// read (the system's reason stays in GetLastError).
bool ReadExportVariable(int32_t position, ExportVariable* v);
