// Little-endian 16- and 32-bit fields of the run files and their headers,
// read and written through memcpy so that no field needs alignment.
#pragma once

#include <cstdint>
#include <cstring>

inline int16_t GetI16(const unsigned char* at) {
    int16_t v;
    std::memcpy(&v, at, 2);
    return v;
}
inline int32_t GetI32(const unsigned char* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}
inline void PutI16(unsigned char* at, int value) {
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(at, &v, 2);
}
inline void PutI32(unsigned char* at, int32_t value) {
    std::memcpy(at, &value, 4);
}
