#include "PunchCodes.h"

#include <cstring>

#include "../core/GlobalRecord.h"

// Seam until the punch tables are in.
void BuildPunchCharTable(GlobalRecord* global) {
    std::memset(global->PunchChar, '?', sizeof global->PunchChar);
    global->EmptyColumnPair = 0x2020;
}
