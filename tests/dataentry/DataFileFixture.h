// A small data file of five real records (serials 1 to 5) under an open
// data window record, for the tests of the whole-file operations.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EngineFixture.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialIndex.h"

// Counter for CountBeep; being inline, it is one variable shared by the source files that include
// this header, so SetUp sets it back to 0 before each test.
inline int Beeps = 0;
inline void CountBeep() { ++Beeps; }
inline void NoSleep(DWORD) {}

// Serial in columns 1 to 5, Q1 in column 10 and AGE in 11 and 12; serial 3, with Q1 Yes and AGE
// 23, thus becomes a line of 12 characters, 14 bytes with its CR LF.
inline const std::string DialogMaster = "C S 1L5\n" + Question("Q1", "T S\nL 10L0\nR Yes\nR No\n") +
                                 Question("AGE", "T I\nL 11L2\n");

class DataFileTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        BuildPunchCharTable(TheGlobal);
        SetErrorBeepHook(CountBeep);
        SetLockSleepHook(NoSleep);
        Beeps = 0;
        Build(DialogMaster);
        std::strcpy(TheGlobal->ProjectFolder, scratch.Path().c_str());
        const std::string path = scratch.File("Data.asc");
        // The file has to exist before FileOpen, because OPEN_EXISTING fails on a missing file and
        // creates none.
        FileWriteBytes(path, "");
        std::strcpy(record->DataPath, path.c_str());
        record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
        ASSERT_TRUE(FileHandleOpen(record->hDataFile));
        // Serials 1 to 5: Q1 Yes for the odd ones, AGE 20 + serial.
        for (int serial = 1; serial <= 5; ++serial) {
            for (int i = 0; i < record->EntryTableCount; ++i)
                ClearValue(record, record->pdsAll[i]);
            Code("Q1", serial % 2 == 1 ? 1 : 2);
            Whole("AGE", 20 + serial);
            // A zeroed element keeps the position and list mark of the record before out of the
            // new one; the record is then encoded and written before its serial goes into the
            // index.
            std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
            record->CurrentRecord.Serial = serial;
            record->CurrentRecord.FileKind = FileKindMain;
            EncodeRecord(nullptr, record);
            ASSERT_EQ(WriteRecord(nullptr, record, FileKindMain, 0), 0);
            ASSERT_EQ(SerialInsertMain(nullptr, record), 0);
        }
        BoxesReset();
    }
    void TearDown() override {
        FileClose(&record->hDataFile);
        SetErrorBeepHook(nullptr);
        SetLockSleepHook(nullptr);
        EngineTest::TearDown();
    }
    // Walks the index by position and gives the serials marked as on the list, in index order.
    // SerialSelectMain loads the element into CurrentRecord, so the record selected before the
    // call is lost.
    std::vector<int64_t> Listed() {
        std::vector<int64_t> serials;
        for (int i = 0; i < record->SerialCount; ++i) {
            SerialSelectMain(record, i);
            if (record->CurrentRecord.OnList == 1)
                serials.push_back(record->CurrentRecord.Serial);
        }
        return serials;
    }
    ScratchFolder scratch;
};

