// The stored part of a var directory entry: the 80 bytes each variable
// takes in the compiled code file.  The compiler's directory entry begins
// with these fields and the execution phase reads the records as they
// stand, so both take them from this one list.
#pragma once

#include <cstdint>

#define TAVIR_VARIABLE_RECORD_FIELDS                                                               \
    char name[32];    /* up to 30 characters, zero terminated */                                  \
    int32_t texts[7]; /* V, H, VT, HT, BT, FT, FL */                                              \
    int32_t wordPosition;                                                                          \
    int16_t type;                                                                                  \
    int16_t count;                                                                                 \
    int16_t firstBit;                                                                              \
    int16_t width;                                                                                 \
    int16_t levelMask;                                                                             \
    int16_t recordFlag;                                                                            \
    int32_t used;

constexpr int StoredVariableBytes = 80;
