// Opening the demonstration job in a data window from its input settings
// file, the jobs that must refuse to open, and closing the window.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/GlobalRecord.h"
#include "core/Splash.h"
#include "dataentry/DataWindow.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/DemoJobFixture.h"
#include "dataentry/TelephoneServices.h"
#include "project/EntryDirectory.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

namespace {
TEST_F(DataWindowStartUpTest, TheDemonstrationJobOpensAtItsFirstQuestionAndClosesCleanly) {
    ASSERT_TRUE(Open()) << AllBoxes();
    EXPECT_TRUE(BoxesShown().empty()) << AllBoxes();
    DataWindowRecord* record = Record();
    ASSERT_NE(record, nullptr);
    char title[300] = "";
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "TAVIR 64 demonstration survey");
    EXPECT_EQ(record->WindowState, 4);
    EXPECT_EQ(record->Mode, ModeInput);
    EXPECT_EQ(record->RecordOpen, 1);
    EXPECT_EQ(record->CurrentRecord.Serial, 1);
    EXPECT_EQ(record->CurrentListItem, 0);
    EXPECT_STREQ(record->pdsAll[0].Name, "INTRO");
    // The question pane carries the question the job opens at, and takes
    // new text: its edit buffer has come through the start-up intact.
    char question[300] = "";
    GetWindowTextA(record->hwndQuestion, question, sizeof question);
    EXPECT_STREQ(question, "Q1. Which shop do you use most?");
    SendMessageA(record->hwndQuestion, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Changed"));
    EXPECT_EQ(GetWindowTextLengthA(record->hwndQuestion), 7);
    EXPECT_EQ(TheState->DataWindowCount, 1);
    EXPECT_TRUE(FileHandleOpen(record->hDataFile));
    EXPECT_TRUE(FileHandleOpen(record->Input.hSerialFile));
    EXPECT_STREQ(TheState->Control.StudyName, "Demo");
    ASSERT_EQ(Logged.size(), 2u);
    EXPECT_EQ(Logged[0], "Starting: Version 25.1h");
    EXPECT_EQ(Logged[1], "Opening: " + folder.File("Demo.kdf"));

    // Closing lets every file go: another program can take them whole.
    SendMessageA(window, WM_CLOSE, 0, 0);
    MessagesPump();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(TheState->DataWindowCount, 0);
    EXPECT_EQ(TheState->hwndDataWindow, nullptr);
    EXPECT_EQ(EntryCount(), 0);
    for (const char* name : DemoFiles) {
        HANDLE file = CreateFileA(folder.File(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << name;
        CloseHandle(file);
    }
}

// A job named on the command line relative to the current folder, as an
// operator types it in the job's folder ("Tavir64_32.exe Phone.kif"), opens
// that folder's job in both data-input editions; the name was once taken
// as "\Demo.kif" and the start-up ended with message 107.
TEST_F(DataWindowStartUpTest, ARelativeJobNameOpensTheJobInTheCurrentFolder) {
    char kept[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof kept, kept);
    for (int edition : {31, 32}) {
        SCOPED_TRACE(edition);
        SetUp();
        TestEditionCode = edition;
        ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str()));
        std::strcpy(TheState->CommandLineFile, "Demo.kif");
        const bool opened = Open();
        SetCurrentDirectoryA(kept);
        TestEditionCode = 31;
        ASSERT_TRUE(opened) << AllBoxes();
        EXPECT_TRUE(BoxesShown().empty()) << AllBoxes();
        EXPECT_STREQ(Record()->Input.InputFilePath, folder.File("Demo.kif").c_str());
        EXPECT_STREQ(Record()->Input.DataFilePath, folder.File("Demo.asc").c_str());
        EXPECT_TRUE(FileHandleOpen(Record()->hDataFile));
        TearDown();
    }
}

// A job that cannot be opened names the file and the reason, closes the
// window and leaves every file of the job as it was.
TEST_F(DataWindowStartUpTest, FaultyJobsRefuseToOpenAndLeaveTheirFilesAlone) {
    struct Case {
        const char* Name;
        const char* HeldFile;    // held by another program without sharing
        const char* MissingFile; // deleted before the start
        const char* Damage;      // master file text that replaces the demo's
        const char* BoxHas;      // the box that must be shown
    } cases[] = {
        {"missing master file", nullptr, "Demo.kdf", nullptr, "Demo.kdf"},
        {"locked serial number file", "Demo.ksn", nullptr, nullptr, "Demo.ksn"},
        {"data file held elsewhere", "Demo.asc", nullptr, nullptr, "Demo.asc"},
        {"missing input settings file", nullptr, "Demo.kif", nullptr, "Demo.kif"},
        {"master file with a broken filter", nullptr, nullptr,
         "C Q [DEMO] Broken\r\nC S 1L5\r\nC U D     AQ E S F      \r\nQ B\r\nQ [Q1] One\r\nT S\r\n"
         "L 10L0\r\nR Yes\r\nR No\r\nQ E\r\nF B\r\nF [F1] Filter\r\nY [NOSUCH]=1\r\nF E\r\nZ \r\n",
         "Demo.kdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        if (c.MissingFile != nullptr)
            DeleteFileA(folder.File(c.MissingFile).c_str());
        if (c.Damage != nullptr)
            FileWriteBytes(folder.File("Demo.kdf"), c.Damage);
        const auto before = JobFiles();
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.HeldFile != nullptr)
            held = CreateFileA(folder.File(c.HeldFile).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_FALSE(Open());
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_NE(AllBoxes().find(c.BoxHas), std::string::npos) << AllBoxes();
        EXPECT_EQ(TheState->DataWindowCount, 0);
        EXPECT_EQ(JobFiles(), before);
        // Nothing is left open: each file can be taken whole.
        for (const char* name : DemoFiles) {
            HANDLE file = CreateFileA(folder.File(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
            if (before.at(name).empty() && file == INVALID_HANDLE_VALUE)
                continue;
            EXPECT_NE(file, INVALID_HANDLE_VALUE) << name;
            CloseHandle(file);
        }
        TearDown();
    }
}

std::string DiallerSteps;
int FakePdsClose(HWND, DataWindowRecord*) {
    DiallerSteps += "close ";
    return 0;
}
void FakePdsCleanup(DataWindowRecord*) {
    DiallerSteps += "cleanup ";
}

// Closing a window that used the dialling server says goodbye to it and
// then ends the window's use of Windows Sockets.
TEST_F(DataWindowStartUpTest, ClosingEndsTheUseOfWindowsSocketsAfterTheDiallingServer) {
    ASSERT_TRUE(Open()) << AllBoxes();
    TelephoneServices& phone = Telephone();
    const TelephoneServices kept = phone;
    phone.PdsClose = FakePdsClose;
    phone.PdsCleanup = FakePdsCleanup;
    const int keptMode = TheState->Control.DiallerMode;
    TheState->Control.DiallerMode = 1;
    Record()->DialerOn = 1;
    DiallerSteps.clear();
    DestroyWindow(window);
    MessagesPump();
    EXPECT_EQ(DiallerSteps, "close cleanup ");
    TheState->Control.DiallerMode = keptMode;
    phone = kept;
}
} // namespace
