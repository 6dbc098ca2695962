// Raw data files of records for the tests: written with udwrite, read back
// with udread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "dataentry/RawData.h"

using PunchRecord = std::vector<uint16_t>;

inline void RawRecordsWrite(const std::string& path, int type,
                            const std::vector<PunchRecord>& records) {
    RawDataUnit unit;
    ASSERT_EQ(RawUnitCreate(nullptr, &unit, path.c_str(), type), 0);
    for (const PunchRecord& record : records)
        EXPECT_EQ(
            udwrite(nullptr, TheGlobal, &unit, record.data(), static_cast<int>(record.size())), 0);
    EXPECT_EQ(RawUnitClose(nullptr, &unit), 0);
}

// Every record of the file, n columns each; `kept` gets the unit's state
// (its counts) after the last read.
inline std::vector<PunchRecord> RawRecordsRead(const std::string& path, int type, int n,
                                               RawDataUnit* kept = nullptr, int blockSize = 0) {
    RawDataUnit unit;
    EXPECT_EQ(RawUnitOpenRead(nullptr, &unit, path.c_str(), type, blockSize), 0);
    std::vector<PunchRecord> records;
    PunchRecord codes(n);
    while (udread(nullptr, TheGlobal, &unit, codes.data(), n) == 0 && records.size() < 100000)
        records.push_back(codes);
    if (kept != nullptr)
        *kept = unit;
    RawUnitClose(nullptr, &unit);
    return records;
}
