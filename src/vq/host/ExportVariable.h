// A compiled variable record (80 bytes) as every export writer reads it:
// its fields and the label positions the writers choose from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "core/LittleEndian.h"
#include "vq/host/ExportJob.h"

constexpr int ExportVariableBytes = 80;

struct ExportVariable {
    char name[33];
    int32_t texts[7]; // responses V and H, titles VT and HT, base, footnote, and one more
    int32_t wordPosition;
    int16_t type, count, firstBit, bits, levelMask;

    // Labels-file positions (1-based; 0 = none).
    // The first of the title fields VT, HT and FT that is set.
    int32_t TitlePosition() const {
        for (int k : {2, 3, 5})
            if (texts[k] > 0)
                return texts[k];
        return 0;
    }
    // The rows' responses, else the columns'.
    int32_t ResponsePosition() const {
        return texts[0] > 0 ? texts[0] : texts[1] > 0 ? texts[1] : 0;
    }
    int32_t BasePosition() const { return texts[4] > 0 ? texts[4] : 0; }
    int32_t FootnotePosition() const { return texts[5] > 0 ? texts[5] : 0; }
};

// Decodes the record at bytes (ExportVariableBytes of them).
void DecodeExportVariable(const unsigned char* bytes, ExportVariable* v);

// Reads the record at the 1-based ICF position; false on a failed or short
// read (the system's reason stays in GetLastError).
bool ReadExportVariable(int32_t position, ExportVariable* v);
