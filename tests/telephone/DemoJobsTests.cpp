// The demonstration jobs as they ship: the telephone job opens on its saved
// interviews, with its sample, sample index and quota files agreeing with
// them, and the paper job's two settings files issue each serial once.
#include <gtest/gtest.h>

#include <cstdio>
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
#include "view/ViewFiles.h"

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

// Both settings files of the paper job issue their serials from the one
// serial number file: a questionnaire still being keyed under serial 301 at
// one station is not on file yet, and the other station's next serial is
// 302, not 301 again.
TEST_F(DemoJobs, TheJobsTwoSettingsFilesIssueEachSerialOnce) {
    CopyDemo({"DemoRecords.kif"});
    ASSERT_EQ(FileBytes(folder.File("Demo.ksn")), "LastIssuedSerial=300\r\n");
    InstallTelephoneServices(); // the real interview flow and its start box
    const std::string data = FileBytes(folder.File("Demo.asc"));
    int64_t issued[2] = {0, 0};
    const char* const settings[2] = {"Demo.kif", "DemoRecords.kif"};
    for (int station = 0; station < 2; ++station) {
        SCOPED_TRACE(settings[station]);
        std::strcpy(TheState->CommandLineFile, folder.File(settings[station]).c_str());
        AddPresses = 1;
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, &AddSerialTick);
        const bool opened = Open();
        for (int i = 0; i < 250 && AddPresses > 0; ++i) {
            MessagesPump();
            Sleep(20);
        }
        MessagesPump();
        KillTimer(nullptr, timer);
        ASSERT_TRUE(opened) << AllBoxes();
        EXPECT_TRUE(BoxesShown().empty()) << AllBoxes();
        ASSERT_EQ(Record()->RecordOpen, 1);
        issued[station] = Record()->CurrentRecord.Serial;
        // The station stops before its questionnaire is saved.
        DestroyWindow(window);
        MessagesPump();
        window = nullptr;
    }
    EXPECT_EQ(issued[0], 301);
    EXPECT_EQ(issued[1], 302);
    EXPECT_EQ(FileBytes(folder.File("Demo.ksn")), "LastIssuedSerial=302\r\n");
    EXPECT_EQ(FileBytes(folder.File("Demo.asc")), data);
}

// A record under serial 301 reached the data file without the serial
// number file (inserted from another data file, or keyed at a station
// that kept a serial number file of its own); the serial number file
// still says 300.  "&Add new serial" says that 301 is on file (message
// 402) instead of issuing it a second time, and the next press issues 302.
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

namespace {
// The text of the last view file a listing made in the project folder.
std::string LastViewFile() {
    std::string last;
    for (int n = ViewFileLast; n >= ViewFileFirst && last.empty(); --n) {
        char name[16];
        std::snprintf(name, sizeof name, "view%03d.txt", n);
        const std::string path = std::string(TheGlobal->ProjectFolder) + "\\" + name;
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            last = FileBytes(path);
    }
    return last;
}
} // namespace

// The data file holds serial 5 twice (the later copy at its end).  The
// serial listings of either settings file count and list what is on file,
// though a job that issues its serials has scanned nothing when it opens,
// and they change nothing: the earlier copy stays where it is, the file is
// the same byte for byte and no recovery file is made.
TEST_F(DemoJobs, SerialListingsOfAnIssuingJobGiveWhatIsOnFileAndChangeNothing) {
    CopyDemo({"DemoRecords.kif"});
    std::string data = FileBytes(folder.File("Demo.asc"));
    const size_t fifth = data.find("\r\n00005");
    ASSERT_NE(fifth, std::string::npos);
    std::string again = data.substr(fifth + 2, data.find("\r\n", fifth + 2) + 2 - fifth - 2);
    const size_t laterStart = data.size();
    data += again;
    FileWriteBytes(folder.File("Demo.asc"), data);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Serial 5 at bytes %zu to %zu\r\n", laterStart,
                  data.size() - 1);
    for (const char* settings : {"Demo.kif", "DemoRecords.kif"}) {
        SCOPED_TRACE(settings);
        std::strcpy(TheState->CommandLineFile, folder.File(settings).c_str());
        ASSERT_TRUE(Open()) << AllBoxes();
        Command(IDM_DTVSL);
        const std::string listing = LastViewFile();
        EXPECT_EQ(listing.rfind("Records on file 300\r\n\r\nSerial 1 at bytes 0 to ", 0), 0u)
            << listing.substr(0, 200);
        EXPECT_NE(listing.find(expected), std::string::npos) << listing.substr(0, 400);
        EXPECT_NE(listing.find("Serial 300 at bytes "), std::string::npos);
        EXPECT_EQ(Record()->SerialCount, 0) << "the window's own index is left as it was";
        EXPECT_TRUE(BoxesShown().empty()) << AllBoxes();
        DestroyWindow(window);
        MessagesPump();
        window = nullptr;
        EXPECT_EQ(FileBytes(folder.File("Demo.asc")), data);
        EXPECT_EQ(GetFileAttributesA(folder.File("Demo Recovered.asc").c_str()),
                  INVALID_FILE_ATTRIBUTES);
    }
}

// A job that keeps its records by serial scans the file when it opens;
// records another station adds afterwards are on file too, and every
// listing of the records on file counts and shows them.
TEST_F(DemoJobs, ListingsOfTheRecordsOnFileShowWhatAnotherStationAdded) {
    SerialsEntered();
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_EQ(Record()->SerialCount, 300);
    Command(IDM_SERIALLAST); // the last record shown for viewing
    ASSERT_EQ(Record()->Mode, ModeView);
    const std::string data = FileBytes(folder.File("Demo.asc"));
    const size_t last = data.rfind("00300");
    ASSERT_NE(last, std::string::npos);
    std::string added = data.substr(last);
    added.replace(0, 5, "00302");
    FileWriteBytes(folder.File("Demo.asc"), data + added);
    struct Case {
        int Command;
        const char* Expected;
    } cases[] = {
        {IDM_DTVSL, "Records on file 301\r\n"},
        {IDM_DTVSM, "Missing serial 301\r\n\r\nHighest serial 302"},
        {IDM_VIEWSERIALALL, "\r\nSerial number 302\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        Command(c.Command);
        EXPECT_NE(LastViewFile().find(c.Expected), std::string::npos)
            << LastViewFile().substr(0, 300);
    }
    EXPECT_EQ(Record()->CurrentRecord.Serial, 300) << "the record on screen stays current";
    EXPECT_TRUE(BoxesShown().empty()) << AllBoxes();
    EXPECT_EQ(FileBytes(folder.File("Demo.asc")), data + added);

    // A record being updated is locked by this window; the listing reads
    // past its own lock.
    Command(IDM_UPDATESERIAL);
    ASSERT_EQ(Record()->Mode, ModeUpdate);
    Keys("2");
    ASSERT_EQ(Record()->CurrentRecord.Locked, 1);
    Command(IDM_DTVSL);
    EXPECT_EQ(LastViewFile().rfind("Records on file 301\r\n", 0), 0u);
    EXPECT_TRUE(BoxesShown().empty()) << AllBoxes();
}
