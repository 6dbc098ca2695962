// The demonstration job copied into a scratch folder and opened in a data
// window through its real start-up, for the tests that drive the window.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

#include "dataentry/DataWindowRecord.h"
#include "support/TestSupport.h"

extern const char* const DemoFiles[5];

// The interview flow's choice of the next record, as the tests need it: a
// new record with the next serial in input and test modes, the first record
// of the serial index in the others.
int NextSerialForTest(HWND window, DataWindowRecord* record);

class DataWindowStartUpTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::map<std::string, std::string> JobFiles();
    // Creates the window and runs its start-up chain to the end: true
    // while the window stands.
    bool Open();
    DataWindowRecord* Record();
    std::string AllBoxes();
    // Posts a command, or characters one by one (to the window or one of
    // its controls), and lets the window handle them.
    void Command(int id);
    void Keys(const std::string& keys, HWND target = nullptr);
    // The job's serials are entered, not issued, so that records can be
    // found again for update, verify and view.
    void SerialsEntered();

    ScratchFolder folder;
    HWND window = nullptr;
};

// Activity log lines written while a test runs.
extern std::vector<std::string> Logged;
