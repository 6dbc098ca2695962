// Punch codes: the one in-memory form of a record column.  Bit 15 is punch
// row 12, bit 14 row 11, bit 13 row 0, bits 12..4 rows 1..9; bits 3..0 are
// always zero; 0 is an empty column.
#pragma once

#include <cstdint>

struct GlobalRecord;

void BuildPunchCharTable(GlobalRecord* global);
