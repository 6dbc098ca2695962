/*
 * Checks how a job's settings text becomes an InputSettingsRecord, and how the serial number file
 * named there is opened, locked, read, written and closed. The settings tests parse text directly
 * or write a file and read it, then compare the record's fields. Failures are judged by return
 * value and by the recorded message boxes, whose replies have to be queued before the call that
 * shows them. The last test starts copies of this program that share one serial file, to show that
 * the lock keeps read and write together.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "project/InputFile.h"
#include "support/TestSupport.h"

namespace {
// Gives each test a fresh record whose two paths both name C:\Jobs\Brand.kif, so a bare file name
// in the settings text is expected to come out under C:\Jobs.
class InputSettingsTest : public testing::Test {
  protected:
    void SetUp() override {
        BoxesReset();
        InputSettingsInit(&record);
        lstrcpyA(record.InputFilePath, "C:\\Jobs\\Brand.kif");
        lstrcpyA(record.MasterFilePath, "C:\\Jobs\\Brand.kif");
    }
    // The edition code lives outside the record, and some tests set it to 10 or 32; without this,
    // the tests after them would run under that edition.
    void TearDown() override { TestEditionCode = 31; }
    InputSettingsRecord record;
};

TEST_F(InputSettingsTest, ReadsEveryKey) {
    const char* text = "QuestionnaireFile=Survey\r\n"
                       "InputType=Telephone\r\n"
                       "InputTitle=Brand tracking wave 3\r\n"
                       "InputDataFile=Data\\Brand.asc\r\n"
                       "HasSample=Yes\r\n"
                       "InputSampleFile=Sample.csv\r\n"
                       "HasQuotas=yes\r\n"
                       "InputQuotaFile=Brand.qta\r\n"
                       "InputSerialMethod=Issue\r\n"
                       "SerialNumberFile=Brand.ksn\r\n"
                       "InputLocation=Remote\r\n"
                       "LogUsage=No\r\n";
    ASSERT_EQ(InputSettingsParse(nullptr, &record, text), 0);
    // Survey has no suffix in the text and gains .kdf, replacing the .kif path the record started
    // with.
    EXPECT_STREQ(record.MasterFilePath, "C:\\Jobs\\Survey.kdf");
    EXPECT_EQ(record.InputType, InputTypeTelephone);
    EXPECT_STREQ(record.Title, "Brand tracking wave 3");
    EXPECT_STREQ(record.DataFilePath, "C:\\Jobs\\Data\\Brand.asc");
    EXPECT_EQ(record.HasSample, 1);
    EXPECT_STREQ(record.SampleFilePath, "C:\\Jobs\\Sample.csv");
    // No key sets this path: it is the sample file's name with its suffix replaced, so Sample.csv
    // gives Sample.ksp.
    EXPECT_STREQ(record.SampleIndexPath, "C:\\Jobs\\Sample.ksp");
    EXPECT_EQ(record.HasQuotas, 1);
    EXPECT_STREQ(record.QuotaFilePath, "C:\\Jobs\\Brand.qta");
    EXPECT_EQ(record.SerialMethod, SerialMethodIssue);
    EXPECT_STREQ(record.SerialFilePath, "C:\\Jobs\\Brand.ksn");
    EXPECT_EQ(record.Location, 2);
    EXPECT_EQ(record.LogUsage, 0);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(InputSettingsTest, DefaultsAndOddValues) {
    // No questionnaire key: the master file of the settings file's own name;
    // a value on the last line without a carriage return is ignored; a
    // sample name without extension still gets its index.
    const char* text = "InputSampleFile=Sample\r\nHasSample=Yes\r\nInputType=PAPER";
    ASSERT_EQ(InputSettingsParse(nullptr, &record, text), 0);
    EXPECT_STREQ(record.MasterFilePath, "C:\\Jobs\\Brand.kdf");
    EXPECT_EQ(record.InputType, InputTypeNone);
    EXPECT_STREQ(record.SampleIndexPath, "C:\\Jobs\\Sample.ksp");
}

// The last line ends in a line feed here, so LogUsage is taken; a last value with no line end at
// all would be ignored.
TEST_F(InputSettingsTest, BareLineFeedsReadLikeCarriageReturns) {
    const char* text = "InputType=Capi\nInputDataFile=Brand.asc\nLogUsage=Yes\n";
    ASSERT_EQ(InputSettingsParse(nullptr, &record, text), 0);
    EXPECT_EQ(record.InputType, InputTypeCapi);
    EXPECT_STREQ(record.DataFilePath, "C:\\Jobs\\Brand.asc");
    EXPECT_EQ(record.LogUsage, 1);
}

// The index name is the sample name with the suffix .ksp, so Sample.KSP would lead back to the
// sample file itself. The upper case matters: Windows treats both spellings as one file, so the
// check has to ignore case.
TEST_F(InputSettingsTest, ASampleFileThatWouldBeItsOwnIndexIsRefused) {
    EXPECT_EQ(InputSettingsParse(nullptr, &record, "InputSampleFile=Sample.KSP\r\n"), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("incorrect suffix"), std::string::npos);
}

TEST_F(InputSettingsTest, CatiDependsOnTheEdition) {
    ASSERT_EQ(InputSettingsParse(nullptr, &record, "InputType=Cati\r\n"), 0);
    EXPECT_EQ(record.InputType, InputTypeCapi);
    TestEditionCode = 32;
    // Starts the second parse from a clean record, so that Telephone can only come from the new
    // edition and not from what the first parse left. The master path is then set again before
    // parsing.
    InputSettingsInit(&record);
    lstrcpyA(record.MasterFilePath, "C:\\Jobs\\Brand.kif");
    ASSERT_EQ(InputSettingsParse(nullptr, &record, "InputType=Cati\r\n"), 0);
    EXPECT_EQ(record.InputType, InputTypeTelephone);
}

// A title that is too long is no error: of the 300 characters the first 256 are kept, and the
// parse still returns 0.
TEST_F(InputSettingsTest, LongTitleIsCut) {
    const std::string text = "InputTitle=" + std::string(300, 't') + "\r\n";
    ASSERT_EQ(InputSettingsParse(nullptr, &record, text.c_str()), 0);
    EXPECT_EQ(std::string(record.Title).size(), 256u);
}

TEST_F(InputSettingsTest, ProjectEditionAsksAboutAnotherMasterFile) {
    // Under this edition the record already has a master file, Brand.kdf, and the text names a
    // different one, Other. That brings up a question; Cancel makes the parse return -1 and leaves
    // the old path in place.
    TestEditionCode = 10;
    lstrcpyA(record.MasterFilePath, "C:\\Jobs\\Brand.kdf");
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(InputSettingsParse(nullptr, &record, "QuestionnaireFile=Other\r\n"), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("does not appear to have been created from this project"),
              std::string::npos);
    EXPECT_STREQ(record.MasterFilePath, "C:\\Jobs\\Brand.kdf");
}

// A missing or empty settings file is reported by message 107 alone, with
// no Retry box of the file layer before it.
TEST_F(InputSettingsTest, UnreadableFileGivesOne) {
    ScratchFolder folder;
    FileWriteBytes(folder.File("empty.kif"), "");
    for (const char* name : {"missing.kif", "empty.kif"}) {
        // Clears the boxes of the previous name, so the count of one below holds for each file by
        // itself.
        BoxesReset();
        const std::string path = folder.File(name);
        lstrcpyA(record.InputFilePath, path.c_str());
        // A failed file read is reported as 1, whereas a refused parse returns -1; callers can't
        // test both for the same value.
        EXPECT_EQ(InputFileRead(nullptr, &record), 1);
        ASSERT_EQ(BoxesShown().size(), 1u) << name;
        EXPECT_EQ(BoxesShown()[0].Text, path + "\rUnable to open the above file.  Please check "
                                               "that the file exists and that it is not being "
                                               "used by another program.");
    }
}

// A settings file that names no data or serial number file (or a sample
// or quota file it says the job has) is refused naming itself and the key:
// the start-up would otherwise open a file of no name, and its Retry could
// never succeed.
TEST_F(InputSettingsTest, AJobFileKeyThatIsMissingIsNamed) {
    // Missing is the key the message has to name, or nullptr where the file is complete. The first
    // row lacks both required names and expects InputDataFile, so that key is checked before
    // SerialNumberFile. A value of blanks only counts as missing, and HasQuotas=NO needs no quota
    // file.
    struct Case {
        const char* Text;
        const char* Missing;
    } cases[] = {
        {"\r\n", "InputDataFile="},
        {"InputTitle=No files\r\nInputDataFile=job.asc\r\n", "SerialNumberFile="},
        {"InputDataFile=job.asc\r\nSerialNumberFile=  \r\n", "SerialNumberFile="},
        {"InputDataFile=job.asc\r\nSerialNumberFile=job.ksn\r\nHasSample=YES\r\n",
         "InputSampleFile="},
        {"InputDataFile=job.asc\r\nSerialNumberFile=job.ksn\r\nHasQuotas=YES\r\n",
         "InputQuotaFile="},
        {"InputDataFile=job.asc\r\nSerialNumberFile=job.ksn\r\nHasQuotas=NO\r\n", nullptr},
    };
    ScratchFolder folder;
    const std::string path = folder.File("job.kif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        BoxesReset();
        // Without a fresh record, HasSample=YES from the fourth row could still be set in the
        // fifth, which would then complain about the sample file instead of the quota file.
        InputSettingsInit(&record);
        lstrcpyA(record.InputFilePath, path.c_str());
        lstrcpyA(record.MasterFilePath, path.c_str());
        FileWriteBytes(path, c.Text);
        if (c.Missing == nullptr) {
            EXPECT_EQ(InputFileRead(nullptr, &record), 0);
            EXPECT_TRUE(BoxesShown().empty());
            continue;
        }
        EXPECT_EQ(InputFileRead(nullptr, &record), 1);
        ASSERT_EQ(BoxesShown().size(), 1u);
        EXPECT_EQ(BoxesShown()[0].Text, path + "\rhas no file name after \"" + c.Missing +
                                            "\"\rThe contents of the above file are not what "
                                            "was expected and therefore they cannot be used for "
                                            "the purpose requested.");
        EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    }
}

// An open that failed offers Retry only where trying again can succeed:
// never for a file of no name or a malformed one, which once looped for
// as long as the operator answered Retry.
TEST_F(InputSettingsTest, RetryIsOfferedOnlyWhereItCanSucceed) {
    ScratchFolder folder;
    // Type is the box expected for the first failure. The characters < and > are not allowed in a
    // Windows file name, so the second path can never be opened, while the third could appear
    // later.
    struct Case {
        std::string Path;
        UINT Type;
    } cases[] = {
        {"", MB_OK | MB_ICONWARNING},
        {folder.File("bad<name>.ksn"), MB_OK | MB_ICONWARNING},
        {folder.File("missing.ksn"), MB_RETRYCANCEL | MB_ICONWARNING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        BoxesReset();
        // Retry, then Cancel where the box offers them (a warning box's
        // reply is read as a button number); an OK box gets no reply (OK).
        if (c.Type != MB_OK + MB_ICONWARNING) {
            // Retry makes the open run again; the file is still missing, so a second box follows
            // and takes the Cancel. That is why two boxes are expected for this case and one for
            // the others.
            BoxReplyPush("4");
            BoxReplyPush("2");
        }
        InputSettingsInit(&record);
        lstrcpyA(record.SerialFilePath, c.Path.c_str());
        EXPECT_EQ(SerialFileOpen(nullptr, &record, 0, 1), -1);
        ASSERT_FALSE(BoxesShown().empty());
        EXPECT_EQ(BoxesShown()[0].Type, c.Type);
        EXPECT_EQ(BoxesShown().size(), c.Type == MB_OK + MB_ICONWARNING ? 1u : 2u);
    }
}

TEST_F(InputSettingsTest, ReadsAUtf16File) {
    ScratchFolder folder;
    // "InputTitle=Café\r\n" as UTF-16 with its mark.
    std::string bytes = "\xFF\xFE";
    for (char c : std::string("InputTitle=Caf"))
        bytes += std::string{c, '\0'};
    // The length of 6 has to be given, because the literal contains zero bytes and would otherwise
    // end after the first character.
    bytes += std::string("\xE9\0\r\0\n\0", 6);
    for (char c : std::string("InputDataFile=job.asc\r\nSerialNumberFile=job.ksn\r\n"))
        bytes += std::string{c, '\0'};
    FileWriteBytes(folder.File("job.kif"), bytes);
    lstrcpyA(record.InputFilePath, folder.File("job.kif").c_str());
    lstrcpyA(record.MasterFilePath, folder.File("job.kif").c_str());
    ASSERT_EQ(InputFileRead(nullptr, &record), 0);
    // The pair E9 00 arrives in the record as the single byte E9, so the title is four bytes long.
    EXPECT_STREQ(record.Title, "Caf\xE9");
    // The text has no QuestionnaireFile key, so the master file takes the name of the settings
    // file: job.kif gives job.kdf.
    EXPECT_EQ(std::string(record.MasterFilePath), folder.File("job.kdf"));
}

// Gives each test a record that points at job.ksn in its own scratch folder. The file does not
// exist until Open writes it, which the tests of a missing file rely on.
class SerialFileTest : public testing::Test {
  protected:
    void SetUp() override {
        BoxesReset();
        InputSettingsInit(&record);
        lstrcpyA(record.SerialFilePath, folder.File("job.ksn").c_str());
    }
    // Runs before the scratch folder member is destroyed, so the file is closed by then. Tests
    // that never opened it also come through here, and closing a none handle returns 0.
    void TearDown() override { SerialFileClose(nullptr, &record, 0); }
    // Writes the file before opening it, since SerialFileOpen does not create one. The return type
    // has to be void because ASSERT_EQ leaves the function with a plain return.
    void Open(const std::string& content, int method) {
        FileWriteBytes(record.SerialFilePath, content);
        record.SerialMethod = method;
        ASSERT_EQ(SerialFileOpen(nullptr, &record, 0, 1), 0);
    }
    ScratchFolder folder;
    InputSettingsRecord record;
};

TEST_F(SerialFileTest, IssueReadsAndWritesTheNextSerial) {
    Open("LastIssuedSerial=17\r\n", SerialMethodIssue);
    EXPECT_EQ(SerialFileRead(nullptr, &record), 17);
    // The return value is the serial that was written, not a zero for success; failures are
    // negative.
    EXPECT_EQ(SerialFileWrite(nullptr, &record, 18), 18);
    SerialFileClose(nullptr, &record, 1);
    EXPECT_EQ(FileBytes(record.SerialFilePath), "LastIssuedSerial=18\r\n");
}

// LastSerialUsed is the key of the Remember method, so a record set to Issue must not take the 17
// from it. Two boxes come in order: the unexpected contents first, then the faulty file.
TEST_F(SerialFileTest, OtherMethodsKeyIsRefused) {
    Open("LastSerialUsed=17\r\n", SerialMethodIssue);
    EXPECT_LT(SerialFileRead(nullptr, &record), 0);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_NE(BoxesShown()[0].Text.find("are not what was expected"), std::string::npos);
    EXPECT_NE(BoxesShown()[1].Text.find("Faulty serial number file (ksn)"), std::string::npos);
}

// Four bytes are too few for a key and number, so this counts as a failed read and the faulty file
// message does not follow.
TEST_F(SerialFileTest, ShortFileFailsWithTheReadMessage) {
    Open("Last", SerialMethodIssue);
    EXPECT_LT(SerialFileRead(nullptr, &record), 0);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to read from the file shown above."),
              std::string::npos);
}

// The write starts at the beginning of the file and does not shorten it. The line with 10 is 19
// bytes and the line with 9 is 18, so the old final line feed stays behind. Reading stops at the
// carriage return and so never reaches it.
TEST_F(SerialFileTest, ShorterLineLeavesAStrayByteThatIsNeverRead) {
    Open("LastSerialUsed=10\r\n", SerialMethodRemember);
    EXPECT_EQ(SerialFileWrite(nullptr, &record, 9), 9);
    EXPECT_EQ(SerialFileRead(nullptr, &record), 9);
    SerialFileClose(nullptr, &record, 0);
    EXPECT_EQ(FileBytes(record.SerialFilePath), "LastSerialUsed=9\r\n\n");
}

// The number counts only when a carriage return ends it, so the 17 at the end of the file is
// refused. Each of the two failed reads adds one box.
TEST_F(SerialFileTest, NoCarriageReturnOrNoMethodIsFaulty) {
    Open("LastIssuedSerial=17", SerialMethodIssue);
    EXPECT_LT(SerialFileRead(nullptr, &record), 0);
    record.SerialMethod = SerialMethodNone;
    EXPECT_LT(SerialFileRead(nullptr, &record), 0);
    ASSERT_EQ(BoxesShown().size(), 2u);
    for (const RecordedBox& box : BoxesShown())
        EXPECT_NE(box.Text.find("Faulty serial number file (ksn)"), std::string::npos);
}

TEST_F(SerialFileTest, BusyLockAsksAndCancelGivesUp) {
    Open("LastIssuedSerial=1\r\n", SerialMethodIssue);
    // Makes the coming lock attempts find the file busy, so that the lock has to ask; the queued
    // reply then cancels it.
    FileLockBusyNext(4);
    BoxReplyPush("2");
    EXPECT_EQ(SerialFileLock(nullptr, &record), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to lock the file shown above."),
              std::string::npos);
    // The next round gets the lock.
    EXPECT_EQ(SerialFileLock(nullptr, &record), 0);
    EXPECT_EQ(SerialFileUnlock(nullptr, &record), 0);
}

TEST_F(SerialFileTest, ClosingANoneHandleSucceeds) {
    EXPECT_EQ(SerialFileClose(nullptr, &record, 1), 0);
    EXPECT_EQ(SampleIndexClose(nullptr, &record, 0), 0);
    EXPECT_TRUE(BoxesShown().empty());
}

// Skips Open, so nothing has written job.ksn. A missing file offers Retry, hence the queued
// Cancel, and the attributes check shows that the failed open left no file behind.
TEST_F(SerialFileTest, MissingFileIsNotCreated) {
    BoxReplyPush("2");
    EXPECT_EQ(SerialFileOpen(nullptr, &record, 0, 1), -1);
    EXPECT_EQ(GetFileAttributesA(record.SerialFilePath), INVALID_FILE_ATTRIBUTES);
}

// Several stations issue serials from one serial number file at once; each
// serial must be issued exactly once.  The stations are copies of this test
// program, started with a filter that runs only the station body.
TEST(SerialFileStations, EachSerialIsIssuedOnce) {
    char station[MAX_PATH];
    // The variable decides which part this run plays: when it is set, it holds the path of the
    // shared serial file and the process is a station.
    if (GetEnvironmentVariableA("TAVIR_SERIAL_STATION", station, sizeof station) > 0) {
        // Station body: issue 25 serials, print each.
        InputSettingsRecord record;
        InputSettingsInit(&record);
        lstrcpynA(record.SerialFilePath, station, PathBufferSize);
        record.SerialMethod = SerialMethodIssue;
        ASSERT_EQ(SerialFileOpen(nullptr, &record, 0, 1), 0);
        for (int i = 0; i < 25; ++i) {
            // The lock has to cover both the read and the write. Otherwise two stations could both
            // read 17 and both issue 18.
            ASSERT_EQ(SerialFileLock(nullptr, &record), 0);
            const int64_t next = SerialFileRead(nullptr, &record) + 1;
            ASSERT_EQ(SerialFileWrite(nullptr, &record, next), next);
            ASSERT_EQ(SerialFileUnlock(nullptr, &record), 0);
            std::printf("serial %lld\n", static_cast<long long>(next));
        }
        SerialFileClose(nullptr, &record, 1);
        // A station stops here; going on would make it start stations of its own.
        return;
    }
    ScratchFolder folder;
    const std::string path = folder.File("shared.ksn");
    FileWriteBytes(path, "LastIssuedSerial=0\r\n");
    // Has to be set before the processes are started, because they get a copy of this environment
    // at that moment.
    SetEnvironmentVariableA("TAVIR_SERIAL_STATION", path.c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    constexpr int Stations = 3;
    HANDLE processes[Stations];
    std::string outputs[Stations];
    for (int s = 0; s < Stations; ++s) {
        outputs[s] = folder.File("station" + std::to_string(s) + ".txt");
        // The TRUE makes the handle inheritable, without which the station could not write its
        // output to it.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = CreateFileA(outputs[s].c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        std::string command = std::string("\"") + self +
                              "\" --gtest_filter=SerialFileStations.EachSerialIsIssuedOnce";
        PROCESS_INFORMATION info{};
        // Passing TRUE hands down the output handle, and the null environment hands down the
        // variable with the file path.
        ASSERT_TRUE(CreateProcessA(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &info));
        // The station has its own copy of the handle, so closing this one does not cut off its
        // output.
        CloseHandle(out);
        CloseHandle(info.hThread);
        processes[s] = info.hProcess;
    }
    // Cleared once the stations run, so that a repeat of this test in the same process does not
    // take itself for a station.
    SetEnvironmentVariableA("TAVIR_SERIAL_STATION", nullptr);
    // Waits until all stations have ended, for at most 120000 ms, so that their output is complete
    // when it is read.
    WaitForMultipleObjects(Stations, processes, TRUE, 120000);
    std::set<long long> seen;
    for (int s = 0; s < Stations; ++s) {
        CloseHandle(processes[s]);
        const std::string text = FileBytes(outputs[s]);
        for (size_t at = text.find("serial "); at != std::string::npos;
             at = text.find("serial ", at + 1)) {
            // The output also holds the test framework's own lines, so only text after the marker
            // is read; 7 is the length of "serial " with its space.
            const long long serial = std::atoll(text.c_str() + at + 7);
            EXPECT_TRUE(seen.insert(serial).second) << "serial issued twice: " << serial;
        }
    }
    // Three stations with 25 serials each make 75. Numbering starts at 1, so 75 different serials
    // with 75 as the highest leave no gap, which the check for duplicates alone would not show.
    EXPECT_EQ(seen.size(), static_cast<size_t>(Stations * 25));
    EXPECT_EQ(*seen.rbegin(), Stations * 25);
}
} // namespace
