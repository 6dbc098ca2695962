// Sample index files built byte by byte from their layout, for the tests
// that work on real index files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct Sample {
    int64_t Serial;
    int32_t First, Last;     // the record's bytes in the sample file
    unsigned char Status[4]; // state, tries, last result, previous result
    int16_t Codes[4];        // sample-point codes
    int64_t Keys[3];         // telephone-number keys (version 2 keeps the first)
};

struct IndexSpec {
    int Version = 3;
    std::vector<Sample> Samples;
    std::vector<std::string> Names; // sample-point entry names
    int TelnumCount = 1;
    int Hide = 0;
    int PositionLength = 8;
    int StatusLength = 4;
    int FixedLength = 0; // 0: the version's own
    int PointCount = -1; // -1: the number of names
    int CountOverride = -1;
};

inline void Put32(std::string& bytes, size_t at, int32_t value) {
    std::memcpy(&bytes[at], &value, 4);
}
template <typename T> inline void Append(std::string& bytes, T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

inline std::string IndexBytes(const IndexSpec& spec) {
    const int headerLength = spec.Version == 2 ? 152 : 160;
    const int fixed = spec.FixedLength ? spec.FixedLength : (spec.Version == 2 ? 24 : 40);
    std::string bytes(static_cast<size_t>(headerLength), '\0');
    Put32(bytes, 0, headerLength);
    Put32(bytes, 4, spec.Version);
    Put32(bytes, 8,
          spec.CountOverride >= 0 ? spec.CountOverride : static_cast<int32_t>(spec.Samples.size()));
    Put32(bytes, 12, spec.PositionLength);
    Put32(bytes, 16, spec.StatusLength);
    Put32(bytes, 20, fixed);
    Put32(bytes, 24, spec.PointCount >= 0 ? spec.PointCount : static_cast<int>(spec.Names.size()));
    size_t names = 28;
    if (spec.Version != 2) {
        Put32(bytes, 28, spec.TelnumCount);
        Put32(bytes, 32, spec.Hide);
        names = 36;
    }
    for (size_t i = 0; i < spec.Names.size() && i < 4; ++i)
        std::memcpy(&bytes[names + i * 31], spec.Names[i].c_str(), spec.Names[i].size());
    for (const Sample& s : spec.Samples) {
        Append(bytes, s.First);
        Append(bytes, s.Last);
    }
    for (const Sample& s : spec.Samples)
        bytes.append(reinterpret_cast<const char*>(s.Status), 4);
    for (const Sample& s : spec.Samples) {
        Append(bytes, s.Serial);
        if (spec.Version == 2) {
            Append(bytes, s.Keys[0]);
            for (int16_t code : s.Codes)
                Append(bytes, code);
        } else {
            for (int16_t code : s.Codes)
                Append(bytes, code);
            for (int64_t key : s.Keys)
                Append(bytes, key);
        }
    }
    return bytes;
}

