// The demonstration jobs as they ship: the paper job kept by serial opens
// with its records on the serial index, ready for update and verification,
// and the telephone job opens on its saved interviews, with its sample,
// sample index and quota files agreeing with them.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

#include "core/GlobalRecord.h"
#include "dataentry/DemoJobFixture.h"
#include "project/ProjectFixture.h"
#include "dataentry/TelephoneServices.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "telephone/TelephoneOperations.h"

namespace {
class DemoJobs : public DataWindowStartUpTest {
  protected:
    void SetUp() override {
        InstallTelephoneServices();
        DataWindowStartUpTest::SetUp();
    }
    void CopyDemo(std::initializer_list<const char*> names) {
        for (const char* name : names)
            FileWriteBytes(folder.File(name),
                           FileBytes(FixturePath(std::string("..\\demo\\") + name)));
    }
    void TearDown() override {
        DataWindowStartUpTest::TearDown();
        TestEditionCode = 31;
    }
};

// The second settings file of the paper job remembers serials instead of
// issuing them: the job's 300 records are found, listed and taken up for
// update and verification (the issuing job greys all of that).
TEST_F(DemoJobs, ThePaperJobKeptBySerialOpensOnItsRecords) {
    CopyDemo({"DemoRecords.kif", "DemoRecords.ksn"});
    std::strcpy(TheState->CommandLineFile, folder.File("DemoRecords.kif").c_str());
    ASSERT_TRUE(Open()) << AllBoxes();
    EXPECT_TRUE(BoxesShown().empty()) << AllBoxes();
    DataWindowRecord* r = Record();
    EXPECT_EQ(r->Input.SerialMethod, SerialMethodRemember);
    EXPECT_EQ(r->SerialCount, 300);
    for (int command : {IDM_UPDATESERIAL, IDM_VERIFYSERIAL}) {
        SCOPED_TRACE(command);
        Command(command);
        EXPECT_EQ(r->Mode, command == IDM_UPDATESERIAL ? ModeUpdate : ModeVerify);
        EXPECT_EQ(r->CurrentRecord.Serial, 1);
        EXPECT_EQ(r->RecordOpen, 1);
    }
}

// The telephone job ships with two saved interviews, so its start no
// longer warns of an empty data file (message 134); each interview's
// sample is marked done in the sample index and counted as saved in its
// region's quota cell.
TEST_F(DemoJobs, TheTelephoneJobOpensOnItsSavedInterviews) {
    CopyDemo({"Phone.kif", "Phone.kdf", "Phone.asc", "Phone.ksn", "Phone Sample.asc",
              "Phone Sample.ksp", "Phone Partial.asc", "Phone Quota.csv"});
    TestEditionCode = 32;
    TheGlobal->UserNumber = 7; // the job records its interviewer: no user number box
    std::strcpy(TheState->CommandLineFile, folder.File("Phone.kif").c_str());
    const bool opened = Open();
    TheGlobal->UserNumber = 0;
    ASSERT_TRUE(opened) << AllBoxes();
    EXPECT_EQ(AllBoxes().find("completely empty"), std::string::npos) << AllBoxes();
    EXPECT_EQ(Record()->SerialCount, 2);

    const std::string data = FileBytes(folder.File("Phone.asc"));
    const std::string sample = FileBytes(folder.File("Phone Sample.asc"));
    const std::string index = FileBytes(folder.File("Phone Sample.ksp"));
    std::map<char, int> savedByRegion;
    size_t at = 0;
    while (at < data.size()) {
        const size_t end = data.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = data.substr(at, end - at);
        at = end + 2;
        ASSERT_GE(line.size(), 31u);
        EXPECT_EQ(line.substr(29, 2), "01") << "end status: interview complete";
        ++savedByRegion[line[25]];
        // The sample's line holds the same serial, number and region, and
        // its index status reads done after one try.
        const int i = std::stoi(line.substr(0, 5)) - 101;
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 6);
        const std::string sampled = sample.substr(static_cast<size_t>(i) * 202, 26);
        EXPECT_EQ(sampled, line.substr(0, 26));
        const size_t status = 160 + 6 * 8 + static_cast<size_t>(i) * 4;
        EXPECT_EQ(index.substr(status, 3), std::string("\x01\x01\x01", 3)) << i;
    }
    const std::string quota = FileBytes(folder.File("Phone Quota.csv"));
    for (const auto& [region, saved] : savedByRegion) {
        const std::string cell = std::string(",") + region + ",\"" +
                                 (region == '1' ? "North" : "South") + "\",3," +
                                 std::to_string(saved) + ",";
        EXPECT_NE(quota.find(cell), std::string::npos) << cell << "\n" << quota;
    }
}
// The start box of the real interview flow, answered with "&Add new serial"
// each time it opens, up to the number of presses wanted.
int AddPresses = 0;
BOOL CALLBACK PressAddSerial(HWND window, LPARAM) {
    char name[16];
    GetClassNameA(window, name, sizeof name);
    if (AddPresses > 0 && std::strcmp(name, "#32770") == 0 &&
        GetDlgItem(window, IDD_ADDSERIAL) != nullptr && IsWindowEnabled(window)) {
        --AddPresses;
        PostMessageA(window, WM_COMMAND, IDD_ADDSERIAL, 0);
    }
    return TRUE;
}
void CALLBACK AddSerialTick(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), &PressAddSerial, 0);
}

// Serial 301 was keyed under the job's other settings file (which keeps the
// serials keyed); the issuing one's serial number file still says 300.  Its
// "&Add new serial" says that 301 is on file (message 402) instead of
// issuing it a second time, and the next press issues 302.
TEST_F(DemoJobs, AnIssuedSerialAlreadyOnFileIsNotIssuedAgain) {
    std::string data = FileBytes(folder.File("Demo.asc"));
    const size_t last = data.rfind("00300");
    ASSERT_NE(last, std::string::npos);
    std::string keyed = data.substr(last, data.find("\r\n", last) + 2 - last);
    keyed.replace(0, 5, "00301");
    FileWriteBytes(folder.File("Demo.asc"), data + keyed);
    ASSERT_EQ(FileBytes(folder.File("Demo.ksn")), "LastIssuedSerial=300\r\n");
    InstallTelephoneServices(); // the real interview flow and its start box
    std::strcpy(TheState->CommandLineFile, folder.File("Demo.kif").c_str());
    AddPresses = 2;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &AddSerialTick);
    const bool opened = Open();
    for (int i = 0; i < 250 && AddPresses > 0; ++i) {
        MessagesPump();
        Sleep(20);
    }
    MessagesPump();
    KillTimer(nullptr, timer);
    ASSERT_TRUE(opened) << AllBoxes();
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{402}) << AllBoxes();
    EXPECT_NE(AllBoxes().find("Serial number 301"), std::string::npos) << AllBoxes();
    EXPECT_EQ(Record()->CurrentRecord.Serial, 302);
    EXPECT_EQ(FileBytes(folder.File("Demo.ksn")), "LastIssuedSerial=302\r\n");
}
} // namespace
