// The files beside the data file (their names, the verbatim and history
// lines, opening and closing), the answer statistics, resuming a record and
// the per-record program's command line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ActivityLog.h"
#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "dataentry/DataFiles.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/RecordBackup.h"
#include "dataentry/RecordImage.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"
#include "dataentry/RecordFlow.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MemoryBlock.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

namespace {
// The text in lines must end with a line feed, since the closing Q E is added directly behind it
// and has to begin a line of its own.
std::string Question(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}

// Gives the tests one data window record over a project built from master text. A test calls Build
// before it uses Entry, Value, Set or SetVerbatim, since these read record; tests of plain
// functions skip Build, and TearDown then finds record still null.
class DataFilesTest : public testing::Test {
  protected:
    void SetUp() override { ProjectStart(); }
    void TearDown() override {
        if (record != nullptr) {
            // Closed before the record is freed, because the open files are kept in the record.
            CloseDataFiles(nullptr, record, 0);
            FreeDataWindowRecord(nullptr, record);
        }
        SetProcessRecordHook(nullptr);
    }
    void Build(const std::string& master) {
        // The closing Z line is added here, so the tests leave it out of their master texts.
        MasterLoad(Crlf(master + "Z \n"));
        // Boxes raised while the project loads are dropped, so a test counts just its own.
        BoxesReset();
        record = AllocateDataWindowRecord(nullptr);
        ASSERT_EQ(SetUpDataWindowRecord(nullptr, record, SetUpDataEntry), 0);
        record->WalkCount = record->EntryTableCount;
        ClearRecordValues(nullptr, record);
    }
    EntryRecord& Entry(const char* name) {
        for (int i = 0; i < record->EntryTableCount; ++i)
            if (std::strcmp(record->pdsAll[i].Name, name) == 0)
                return record->pdsAll[i];
        // An unknown name fails the test but does not stop it; the first entry is returned because
        // a reference must refer to something.
        ADD_FAILURE() << name;
        return record->pdsAll[0];
    }
    // Points at the entry's raw bytes inside the record's value block. Writing through it leaves
    // State as it was, so tests that do so set StateAnswered themselves where it matters.
    unsigned char* Value(const char* name) { return record->lpValues + Entry(name).ValueOffset; }
    // T has to be the type in which the entry keeps its value, as nothing converts it: the tests
    // use int32_t for single answers, dates and verbatim positions and int64_t for whole numbers.
    // The bytes are copied because the offset need not suit the alignment of T.
    template <typename T> void Set(const char* name, T value) {
        std::memcpy(Value(name), &value, sizeof value);
        Entry(name).State = StateAnswered;
    }
    template <typename T> T Get(const char* name) {
        T value;
        std::memcpy(&value, Value(name), sizeof value);
        return value;
    }
    // Puts a verbatim answer into the pool and the entry's value.
    void SetVerbatim(const char* name, const std::wstring& text) {
        if (record->hglbVerbatim == nullptr)
            record->hglbVerbatim = BlockAllocate(VerbatimPoolBytes);
        {
            BlockLock<wchar_t> pool(record->hglbVerbatim);
            std::memcpy(&pool[record->VerbatimUsed], text.c_str(), (text.size() + 1) * 2);
        }
        Set<int32_t>(name, record->VerbatimUsed);
        record->VerbatimUsed += static_cast<int>(text.size()) + 1;
    }
    ScratchFolder scratch;
    DataWindowRecord* record = nullptr;
};

TEST_F(DataFilesTest, NamesOfTheFilesBesideTheDataFile) {
    char verbatim[PathBufferSize];
    // The verbatim name drops the data file's extension, while the history name keeps it as a
    // word: J100.cba goes with J100 Verbatim.csv and J100 cba History.csv. Two data files that
    // differ just in extension therefore have separate history files.
    VerbatimFilePathFor("D:\\Jobs\\J100.cba", verbatim, sizeof verbatim);
    EXPECT_STREQ(verbatim, "D:\\Jobs\\J100 Verbatim.csv");
    Build(Question("I1", "T I\nL 10L3\n"));
    std::strcpy(record->DataPath, scratch.File("J100.cba").c_str());
    HistoryFilePath(nullptr, record);
    EXPECT_EQ(std::string(record->HistoryPath), scratch.File("History\\J100 cba History.csv"));
    EXPECT_NE(GetFileAttributesA(scratch.File("History").c_str()), INVALID_FILE_ATTRIBUTES);
    // A folder where "History" cannot be made: the data file's own folder.
    CreateDirectoryA(scratch.File("Sub").c_str(), nullptr);
    // A plain file that already has the name History makes it impossible to create a folder of
    // that name.
    FileWriteBytes(scratch.File("Sub\\History"), "a file where the folder would be");
    std::strcpy(record->DataPath, scratch.File("Sub\\J200.asc").c_str());
    HistoryFilePath(nullptr, record);
    EXPECT_EQ(std::string(record->HistoryPath), scratch.File("Sub\\J200 asc History.csv"));
}

TEST_F(DataFilesTest, CsvFieldsDoubleTheirQuotes) {
    EXPECT_EQ(CsvQuoted("plain"), "\"plain\"");
    // The two inner quotes are doubled and two are put around the field, so 9 characters become
    // 13.
    EXPECT_EQ(CsvQuoted("say \"yes\""), "\"say \"\"yes\"\"\"");
    EXPECT_EQ(CsvQuoted(""), "\"\"");
}

// Four entries are marked as answered, but C1 is marked without a text being stored, and the
// expected ZZZQWA is 3. In M1 the byte 0x05 sets two bits, that is, two codes of one multiple
// answer.
TEST_F(DataFilesTest, AnswerStatisticsOfARecord) {
    std::string multi = "T M\nL 20L0\n";
    for (int r = 0; r < 5; ++r)
        multi += "R A" + std::to_string(r) + "\n";
    std::string single = "T S\nL 30L2\n";
    for (int r = 0; r < 12; ++r)
        single += "R B" + std::to_string(r) + "\n";
    Build(Question("S1", single) + Question("M1", multi) + Question("C1", "T C\nL 40L5\n") +
          Question("D1", "T Y\nL 50L8\n") + Question("ZZZQWA", "T I\nL 60L4\n") +
          Question("ZZZKSN", "T I\nL 65L4\n") + Question("ZZZKSC", "T I\nL 70L4\n"));
    Set<int32_t>("S1", 7);
    Value("M1")[0] = 0x05;
    Entry("M1").State = StateAnswered;
    Entry("C1").State = StateAnswered;
    Set<int32_t>("D1", 20261214);
    CountRecordAnswers(nullptr, record);
    EXPECT_EQ(Get<int64_t>("ZZZQWA"), 3);
    EXPECT_EQ(Get<int64_t>("ZZZKSN"), 8);
    EXPECT_EQ(Get<int64_t>("ZZZKSC"), 8);
}

// The verbatim and history files: created with their headers, lines with
// doubled quotes; the CSV check script reads them back with Python.
TEST_F(DataFilesTest, VerbatimAndHistoryFilesOpenWriteAndClose) {
    Build("C S 1L5\n" + Question("V1", "T V\n") + Question("I1", "T I\nL 10L3\n"));
    record->VerbatimInUse = 1;
    const std::string data = scratch.File("Data.asc");
    FileWriteBytes(data, "");
    std::strcpy(record->DataPath, data.c_str());
    VerbatimFilePathFor(data.c_str(), record->VerbatimPath, PathBufferSize);
    HistoryFilePath(nullptr, record);
    TestEditionCode = 21; // a project edition creates the verbatim file
    ASSERT_EQ(OpenDataFiles(nullptr, record), 0);
    TestEditionCode = 31;
    EXPECT_EQ(record->DataFileOpen, 1);
    EXPECT_EQ(record->VerbatimUtf8, 1);
    record->CurrentRecord.Serial = 42;
    // The text has quotes and accented letters together: in the file the quotes must come out
    // doubled and each accented e as the two UTF-8 bytes C3 A9.
    SetVerbatim("V1", L"She said \"fine\", then \"\u00e9t\u00e9\"");
    ASSERT_EQ(AppendVerbatimLines(nullptr, record), 0);
    // Comes back as the first of the three counts at the end of the "Data close" line.
    record->SavedInput = 3;
    ASSERT_EQ(CloseDataFiles(nullptr, record, 1), 0);

    const std::string verbatim = FileBytes(record->VerbatimPath);
    ASSERT_EQ(verbatim.substr(0, 3), "\xEF\xBB\xBF");
    // The header starts at offset 3, behind the three bytes of the byte-order mark; the 2 added to
    // its length is for CR LF.
    EXPECT_EQ(verbatim.substr(3, std::strlen(VerbatimHeaderLine) + 2),
              std::string(VerbatimHeaderLine) + "\r\n");
    // Serial 42 is written with leading zeros to the five columns that the C S line gives the
    // serial.
    EXPECT_NE(verbatim.find("00042,\""), std::string::npos);
    EXPECT_NE(verbatim.find("\"She said \"\"fine\"\", then \"\"\xC3\xA9t\xC3\xA9\"\"\",\"V1\"\r\n"),
              std::string::npos);
    const std::string history = FileBytes(record->HistoryPath);
    EXPECT_EQ(history.substr(0, std::strlen(HistoryHeaderLine) + 2),
              std::string(HistoryHeaderLine) + "\r\n");
    EXPECT_NE(history.find("\"Data open\",,,,\""), std::string::npos);
    // The session's seconds depend on the machine; the counts follow them.
    const size_t close = history.find("\"Data close\",,");
    ASSERT_NE(close, std::string::npos);
    // The text searched for is 14 characters long, so close + 14 is the start of the seconds, and
    // the next comma is the one before the counts. Comparing the rest of the file from there also
    // shows that no line follows "Data close".
    const size_t counts = history.find(',', close + 14);
    EXPECT_EQ(history.substr(counts), ",3,0,0\r\n");
    EXPECT_EQ(history.find("Calls made"), std::string::npos);
    // Kept for the Python check when asked for.
    char keep[MAX_PATH];
    // The call returns 0 when the variable is not set, so an ordinary run keeps no copies.
    if (GetEnvironmentVariableA("TAVIR_CSV_KEEP", keep, sizeof keep) > 0) {
        FileWriteBytes(std::string(keep) + "\\verbatim.csv", verbatim);
        FileWriteBytes(std::string(keep) + "\\history.csv", history);
    }

    // A history file in use gets only the "Data open" line; a verbatim
    // file without the byte-order mark is used as it is, after the warning.
    FileWriteBytes(record->VerbatimPath, "Serial,Date\r\n");
    BoxesReset();
    ASSERT_EQ(OpenDataFiles(nullptr, record), 0);
    EXPECT_EQ(record->VerbatimUtf8, 0);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("UTF-8 with BOM"), std::string::npos);
    ASSERT_EQ(CloseDataFiles(nullptr, record, 0), 0);
    const std::string again = FileBytes(record->HistoryPath);
    // The search starts at 1 to pass over the header at offset 0; a second header added by the new
    // session would be found further on.
    EXPECT_EQ(again.find(HistoryHeaderLine, 1), std::string::npos);
}

// A partial interview whose last answered question is Q2 resumes on the
// line after it, every earlier question answered.
TEST_F(DataFilesTest, ResumingStartsAfterTheLastAnsweredQuestion) {
    Build(Question("Q1", "T I\nL 10L3\n") + Question("Q2", "T I\nL 14L3\n") +
          Question("Q3", "T I\nL 18L3\n") + Question("Q4", "T I\nL 22L3\n"));
    // Image columns count from 1, so index 10 is column 10, where Q1 starts. The blanks leave Q3
    // and Q4 without an answer, and Q2 becomes the last answered question.
    std::memset(record->lpOutside + 1, ' ', static_cast<size_t>(record->ImageLength));
    std::memcpy(record->lpOutside + 10, "001", 3);
    std::memcpy(record->lpOutside + 14, "002", 3);
    ASSERT_EQ(StartRecordInput(nullptr, record), 0);
    // List items count from 0, so 2 is Q3, the third question, which is still not reached.
    EXPECT_EQ(record->CurrentListItem, 2);
    EXPECT_EQ(Entry("Q1").State, StateAnswered);
    EXPECT_EQ(Entry("Q2").State, StateAnswered);
    EXPECT_EQ(Entry("Q3").State, StateNotReached);
    EXPECT_EQ(Get<int64_t>("Q2"), 2);
    EXPECT_EQ(record->MoveReason, 4);
}

std::string StartedApplication, StartedCommand;
// Stands in for starting a program: it keeps both strings for the test to compare and returns 0 as
// a successful start would. The strings are globals because a plain function has no other place to
// put them.
int RecordStart(const char* application, const char* command) {
    StartedApplication = application;
    StartedCommand = command;
    return 0;
}

// The program of the project folder is named by its full path; the
// telephone argument keeps dialling characters only.
TEST_F(DataFilesTest, PerRecordProgramCommandLine) {
    Build(Question("TELNUM", "T C\nL 10L20\n") + Question("Q5", "T I\nL 40L3\n"));
    std::strcpy(record->ProjectFolder, "C:\\Proj");
    record->CurrentRecord.Serial = 1001;
    // Sequence counts from 1 and CurrentEntry from 0. The current question matters here because
    // its name, Q5, is the second argument of the command line.
    record->CurrentEntry = Entry("Q5").Sequence - 1;
    struct Case {
        const char* telephone;
        const char* command;
    } cases[] = {
        {"12 345", "ProcessRecordSurvey.exe 1001 Q5 12345"},
        {"1\" & calc", "ProcessRecordSurvey.exe 1001 Q5 1"},
    };
    SetProcessRecordHook(RecordStart);
    for (const Case& c : cases) {
        // Written straight into the value as a zero-terminated text. Of the first case the blank
        // is dropped and 12345 is left; of the second the quote, the ampersand and the letters go
        // and just 1 is left.
        std::strcpy(reinterpret_cast<char*>(Value("TELNUM")), c.telephone);
        EXPECT_EQ(RunProcessRecord(nullptr, record, "Survey"), 0);
        EXPECT_EQ(StartedApplication, "C:\\Proj\\ProcessRecordSurvey.exe");
        EXPECT_EQ(StartedCommand, c.command);
    }
    // Without the hook a missing program says so and the interview goes on.
    SetProcessRecordHook(nullptr);
    std::strcpy(record->ProjectFolder, scratch.Path().c_str());
    BoxesReset();
    // With no hook a real start is tried, and the scratch folder has no such program, so the call
    // returns -1. The box names the program without its folder and extension.
    EXPECT_EQ(RunProcessRecord(nullptr, record, "Missing"), -1);
    ASSERT_FALSE(BoxesShown().empty());
    EXPECT_EQ(BoxesShown().back().Text, "ProcessRecordMissing");
}

std::string OpenedTarget;
int RecordOpen(const char* target) {
    OpenedTarget = target;
    return 0;
}

// The per-record action "A" opens the project's action text with the
// answers put in: percent-encoded inside a URL, refused elsewhere when a
// value could change what is opened.
TEST_F(DataFilesTest, PerRecordActionOpensTheSubstitutedText) {
    Build(Question("C1", "T C\nL 10L20\n") + Question("ZZZSEQ", "T I\nL 40L3\n"));
    record->RecordOpen = 1;
    record->CurrentRecord.Serial = 1001;
    SetShellOpenHook(RecordOpen);
    // In the URL the blank, ampersand, equals sign, slash and number sign of the answer become
    // %20, %26, %3D, %2F and %23, so the answer stays one parameter. In the file path Smith goes
    // in unchanged, while parent folders, a quote or a drive colon make the call return -1 with
    // one box and nothing opened.
    struct Case {
        const char* action;
        const char* answer;
        int result;
        const char* opened;
    } cases[] = {
        {"https://survey.example/r?id=[SERIAL]&c=[C1]", "a b&x=1/#", 0,
         "https://survey.example/r?id=1001&c=a%20b%26x%3D1%2F%23"},
        {"C:\\Notes\\[C1].txt", "Smith", 0, "C:\\Notes\\Smith.txt"},
        {"C:\\Notes\\[C1].txt", "..\\..\\Windows\\x", -1, ""},
        {"C:\\Notes\\[C1].txt", "a\" b", -1, ""},
        {"C:\\Notes\\[C1].txt", "D:x", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        std::strcpy(TheState->Control.ActionA, c.action);
        std::strcpy(reinterpret_cast<char*>(Value("C1")), c.answer);
        Entry("C1").State = StateAnswered;
        // Cleared for each case, so a refused action shows as an empty target and not as the one
        // opened before.
        OpenedTarget.clear();
        BoxesReset();
        EXPECT_EQ(RunProcessRecord(nullptr, record, "A"), c.result);
        EXPECT_EQ(OpenedTarget, c.opened);
        EXPECT_EQ(BoxesShown().size(), c.result == 0 ? 0u : 1u);
    }
    // The text is cut at 1,000 characters.
    std::strcpy(TheState->Control.ActionA, (std::string(995, 'x') + "[C1]").c_str());
    std::strcpy(reinterpret_cast<char*>(Value("C1")), "abcdefghij");
    EXPECT_EQ(RunProcessRecord(nullptr, record, "A"), 0);
    EXPECT_EQ(OpenedTarget, std::string(995, 'x') + "abcde");
    // Without an action text "A" is a program name like any other.
    TheState->Control.ActionA[0] = '\0';
    SetProcessRecordHook(RecordStart);
    EXPECT_EQ(RunProcessRecord(nullptr, record, "A"), 0);
    // The first 19 characters are the program name and the blank after it; what follows are the
    // arguments, which this check leaves aside.
    EXPECT_EQ(StartedCommand.substr(0, 19), "ProcessRecordA.exe ");
    SetShellOpenHook(nullptr);
}

std::string ChosenPath, ProposedPath;
// Stands in for the file dialog. It keeps the proposed name, then acts as Cancel when ChosenPath
// is empty, which means FALSE with error 0, since another error code would mean that the dialog
// itself failed. Otherwise it hands over the chosen path, cut to the size of the caller's buffer.
BOOL ChooseFile(OPENFILENAMEA* dialog, bool, DWORD* error) {
    *error = 0;
    ProposedPath = dialog->lpstrFile;
    if (ChosenPath.empty())
        return FALSE;
    lstrcpynA(dialog->lpstrFile, ChosenPath.c_str(), static_cast<int>(dialog->nMaxFile));
    return TRUE;
}
// The scan of the telephone folder, standing in: the data file holds the
// records 00001 and 00002 of one line each.
int ScanResult = 0;
// Fills the index as a scan would. The lines are 10 bytes long with CR LF, so record 1 runs from 0
// to 9 and record 2 from 10 to 19. With a negative ScanResult the loop adds nothing and the caller
// gets the failure.
int ScanTwoRecords(HWND window, DataWindowRecord* record, int) {
    for (int serial = 1; serial <= 2 && ScanResult >= 0; ++serial) {
        std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
        record->CurrentRecord.Serial = serial;
        record->CurrentRecord.Start = (serial - 1) * 10;
        record->CurrentRecord.End = serial * 10 - 1;
        record->CurrentRecord.FileKind = FileKindMain;
        SerialInsertMain(window, record);
    }
    return ScanResult;
}

// Choosing and opening the data file: the proposed name, the files beside
// it, the full-width rule, the warning of a project without data files,
// and the first record shown in view mode.
TEST_F(DataFilesTest, OpeningTheDataFileShowsItsFirstRecord) {
    Build("C S 1L5\nC L 8\n" + Question("I1", "T I\nL 7L2\n"));
    const std::string data = scratch.File("Survey Partial.asc");
    FileWriteBytes(data, "00001 12\r\n00002 34\r\n");
    std::strcpy(TheState->ProjectFilePath, scratch.File("Survey.tpf").c_str());
    std::strcpy(TheGlobal->ProjectFolder, scratch.Path().c_str());
    TheGlobal->DataFileName[0] = '\0';
    TheGlobal->ProjectSwitches[0] = ' ';
    TheGlobal->ProjectSwitches[13] = ' ';
    // The table of services is global, so a copy is kept and put back at the end for the tests
    // that follow.
    TelephoneServices kept = Telephone();
    Telephone().SerialScanMain = ScanTwoRecords;
    SetFileDialogRunner(ChooseFile);
    // Starts in input mode, so that view mode after the opening is the work of OpenDataFile and
    // not what was there before.
    record->InputMode = 1;
    record->Mode = ModeInput;

    // Cancel; the proposal is the project's name with the data kind's
    // extension (offered when such a file exists).
    FileWriteBytes(scratch.File("Survey.asc"), "");
    ChosenPath.clear();
    EXPECT_EQ(OpenDataFile(nullptr, record), -1);
    EXPECT_EQ(ProposedPath, scratch.File("Survey.asc"));

    ChosenPath = data;
    ScanResult = 0;
    BoxesReset();
    ASSERT_EQ(OpenDataFile(nullptr, record), 0);
    EXPECT_EQ(std::string(TheGlobal->DataFileName), data);
    // Follows from the file name, which ends in the word Partial before its extension.
    EXPECT_EQ(record->PartialData, 1);
    EXPECT_EQ(std::string(record->VerbatimPath), scratch.File("Survey Partial Verbatim.csv"));
    EXPECT_EQ(std::string(record->HistoryPath),
              scratch.File("History\\Survey Partial asc History.csv"));
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{463});
    EXPECT_EQ(record->DataFileOpen, 1);
    EXPECT_EQ(record->Mode, ModeView);
    EXPECT_EQ(record->ViewMode, 1);
    EXPECT_EQ(record->InputMode, 0);
    EXPECT_EQ(record->CurrentRecord.Serial, 1);
    EXPECT_EQ(record->RecordOpen, 1);
    // Shows that the record was read and decoded, not just selected: I1 is in columns 7 and 8 of
    // the first line, which hold 12.
    EXPECT_EQ(Get<int64_t>("I1"), 12);
    // The good session is closed first, so the checks after the failed scan speak for that opening
    // alone.
    CloseDataFiles(nullptr, record, 0);

    // A failed scan leaves nothing open.
    ScanResult = -1;
    TheGlobal->ProjectSwitches[0] = 'D';
    BoxesReset();
    EXPECT_EQ(OpenDataFile(nullptr, record), -1);
    EXPECT_EQ(ProposedPath, data);
    EXPECT_TRUE(MessageNumbersShown().empty());
    EXPECT_EQ(record->DataFileOpen, 0);
    EXPECT_FALSE(FileHandleOpen(record->hDataFile));
    EXPECT_EQ(record->SerialCount, 0);
    EXPECT_EQ(record->RecordOpen, 0);
    SetFileDialogRunner(nullptr);
    Telephone() = kept;
}

// The project's partial-file switch (position 11 of the "C U" line) makes
// the data file full width whatever its name; the switch at position 14
// says something else.  An empty data file marks the insert warning as
// already given, as the start-up does.
TEST_F(DataFilesTest, ThePartialFileSwitchAndAnEmptyDataFile) {
    Build("C S 1L5\nC L 8\n" + Question("I1", "T I\nL 7L2\n"));
    // The name has no Partial in it, so the switch alone decides about full width here.
    ChosenPath = scratch.File("Survey.asc");
    FileWriteBytes(ChosenPath, "");
    std::strcpy(TheState->ProjectFilePath, scratch.File("Survey.tpf").c_str());
    std::strcpy(TheGlobal->ProjectFolder, scratch.Path().c_str());
    TheGlobal->ProjectSwitches[0] = 'D';
    TelephoneServices kept = Telephone();
    Telephone().SerialScanMain = [](HWND, DataWindowRecord*, int) { return 0; };
    SetFileDialogRunner(ChooseFile);
    struct Case {
        int Position; // counted from 1
        int PartialData;
    } cases[] = {{11, 1}, {14, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Position);
        // Both positions are blanked before one is set; otherwise the F of the first case would
        // still be at position 11 in the second and make it full width too.
        TheGlobal->ProjectSwitches[10] = TheGlobal->ProjectSwitches[13] = ' ';
        TheGlobal->ProjectSwitches[c.Position - 1] = 'F';
        // Set back for each case, so the 1 expected below comes from this opening.
        record->NoInsertWarning = 0;
        ASSERT_EQ(OpenDataFile(nullptr, record), 0);
        EXPECT_EQ(record->PartialData, c.PartialData);
        EXPECT_EQ(record->SerialCount, 0);
        EXPECT_EQ(record->NoInsertWarning, 1);
        CloseDataFiles(nullptr, record, 0);
    }
    TheGlobal->ProjectSwitches[10] = TheGlobal->ProjectSwitches[13] = ' ';
    SetFileDialogRunner(nullptr);
    Telephone() = kept;
}

// Partial must be the whole last word before a single three-letter extension, in either letter
// case, and may be the entire name. Partials, a two-letter extension and a second extension do not
// count.
TEST_F(DataFilesTest, FullWidthDataFileNames) {
    struct Case {
        const char* path;
        bool partial;
    } cases[] = {{"C:\\J\\Survey Partial.asc", true}, {"C:\\J\\partial.CBA", true},
                 {"C:\\J\\Partial.txt.bak", false},   {"C:\\J\\Partial.as", false},
                 {"C:\\J\\Partials.asc", false},      {"C:\\J\\Survey.asc", false}};
    for (const Case& c : cases)
        EXPECT_EQ(PartialDataPath(c.path), c.partial) << c.path;
}

// The record backup and the activity log live under the program data
// folder, here a scratch folder of the test's own.
class BackupTest : public DataFilesTest {
  protected:
    void SetUp() override {
        DataFilesTest::SetUp();
        char old[MAX_PATH] = "";
        // Remembers whether the variable was set at all, because TearDown passes a null pointer to
        // remove it again if it was not.
        hadRoot = GetEnvironmentVariableA("PROGRAMDATA", old, sizeof old) > 0;
        oldRoot = old;
        SetEnvironmentVariableA("PROGRAMDATA", programData.Path().c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableA("PROGRAMDATA", hadRoot ? oldRoot.c_str() : nullptr);
        // CurrentData may still point at this test's record, which the base class frees next, so
        // it is cleared first.
        TheState->CurrentData = nullptr;
        DataFilesTest::TearDown();
    }
    std::string Backup(const char* name) {
        return FileBytes(programData.File(std::string("Kelbo Ltd\\DataBackup\\") + name));
    }
    ScratchFolder programData;
    bool hadRoot = false;
    std::string oldRoot;
};

TEST_F(BackupTest, SavedRecordsAreKeptPerStudy) {
    Build("C S 1L5\nC L 20\n" + Question("V1", "T V\n") + Question("I1", "T I\nL 10L3\n"));
    // The slash could not be part of a folder name; the folder expected below has an underscore in
    // its place.
    std::strcpy(TheState->Control.StudyName, "Brand/2026");
    record->VerbatimInUse = 1;
    record->CurrentRecord.Serial = 42;
    Set<int64_t>("I1", 7);
    SetVerbatim("V1", L"said \"no\"");
    EncodeRecord(nullptr, record);
    // The kind picks the file, Main or Appt, and the last argument asks for the verbatim lines
    // too. The second call passes 0, and its verbatim file is expected to give no text.
    ASSERT_EQ(BackupRecord(nullptr, record, BackupDataFile, 1), 0);
    record->CurrentRecord.Serial = 43;
    Set<int64_t>("I1", 8);
    EncodeRecord(nullptr, record);
    ASSERT_EQ(BackupRecord(nullptr, record, BackupPartialFile, 0), 0);
    EXPECT_EQ(std::string(record->BackupFolder),
              programData.File("Kelbo Ltd\\DataBackup\\Brand_2026"));
    // The line has the full 20 columns of the project: five for the serial, four blanks, 007 in
    // columns 10 to 12 and eight blanks.
    EXPECT_EQ(Backup("Brand_2026\\Main.asc"), "00042    007        \r\n");
    EXPECT_EQ(Backup("Brand_2026\\Appt.asc"), "00043    008        \r\n");
    const std::string verbatim = Backup("Brand_2026\\Main Verbatim.csv");
    EXPECT_EQ(verbatim.substr(0, std::strlen(VerbatimHeaderLine) + 2),
              std::string(VerbatimHeaderLine) + "\r\n");
    EXPECT_NE(verbatim.find("00042,\""), std::string::npos);
    EXPECT_NE(verbatim.find(",\"said \"\"no\"\"\",\"V1\"\r\n"), std::string::npos);
    EXPECT_EQ(Backup("Brand_2026\\Appt Verbatim.csv"), "");
    EXPECT_TRUE(BoxesShown().empty());
}

// Each card of a card record is kept as its own line, with its numbers.
TEST_F(BackupTest, CardRecordsKeepEveryCard) {
    Build("C S 1L5\nC C 6L2\nC U D     A    M\nC R 1\nC R 3\n" + Question("I1", "T I\nL 110L3\n") +
          Question("I3", "T I\nL 310L2\n"));
    std::strcpy(TheState->Control.StudyName, "Cards");
    record->CurrentRecord.Serial = 5;
    Set<int64_t>("I1", 12);
    Set<int64_t>("I3", 34);
    EncodeRecord(nullptr, record);
    ASSERT_EQ(BackupRecord(nullptr, record, BackupDataFile, 0), 0);
    // The card lines below spell out their first 12 columns, and the pad fills them up to 80.
    // Columns 6 and 7 hold the card number, and position 110 means column 10 of card 1, 310 column
    // 10 of card 3.
    const std::string pad(80 - 12, ' ');
    EXPECT_EQ(Backup("Cards\\Main.asc"),
              "0000501  012" + pad + "\r\n" + "0000503  34 " + pad + "\r\n");
}

TEST_F(BackupTest, WhatIsNotBackedUp) {
    Build("C S 1L5\nC L 20\n" + Question("I1", "T I\nL 10L3\n"));
    record->CurrentRecord.Serial = 1;
    EncodeRecord(nullptr, record);
    // No study name; an unknown kind; column-binary data.
    EXPECT_EQ(BackupRecord(nullptr, record, BackupDataFile, 0), -1);
    std::strcpy(TheState->Control.StudyName, "S");
    EXPECT_EQ(BackupRecord(nullptr, record, 3, 0), -1);
    TheGlobal->ProjectSwitches[6] = 'B';
    EXPECT_EQ(BackupRecord(nullptr, record, BackupDataFile, 0), -1);
    TheGlobal->ProjectSwitches[6] = 'A';
    EXPECT_TRUE(BoxesShown().empty());
    // The refused calls leave no trace: no box is shown and not even the top backup folder is
    // made.
    EXPECT_EQ(GetFileAttributesA(programData.File("Kelbo Ltd").c_str()), INVALID_FILE_ATTRIBUTES);

    // A serial too wide for its columns: the record is kept without it.
    record->CurrentRecord.Serial = 123456;
    ASSERT_EQ(BackupRecord(nullptr, record, BackupDataFile, 0), 0);
    EXPECT_EQ(Backup("S\\Main.asc"), std::string(20, ' ') + "\r\n");

    // Each step that fails names itself.
    record->BackupFolder[0] = '\0';
    SetEnvironmentVariableA("PROGRAMDATA", programData.File("missing").c_str());
    EXPECT_EQ(BackupRecord(nullptr, record, BackupDataFile, 0), -1);
    SetEnvironmentVariableA("PROGRAMDATA", programData.Path().c_str());
    std::strcpy(TheState->Control.StudyName, "T");
    // A plain file with the study's name stands where its folder should go, so the folder cannot
    // be created.
    FileWriteBytes(programData.File("Kelbo Ltd\\DataBackup\\T"), "a file");
    EXPECT_EQ(BackupRecord(nullptr, record, BackupDataFile, 0), -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[0].Text, "Unable to get Program Data folder");
    EXPECT_EQ(BoxesShown()[1].Text, "Unable to create backup study folder in Program Data");
}

TEST_F(BackupTest, ActivityLogOfTheCurrentDataWindow) {
    Build(Question("I1", "T I\nL 10L3\n"));
    TheState->CurrentData = nullptr;
    // Without a current data window there is nothing to log to; the call returns 0 like a written
    // line, so a caller cannot tell the two apart by the result.
    EXPECT_EQ(InputLogLine("nothing", "Open"), 0);
    TheState->CurrentData = record;
    record->Link.LoggedOff = 1;
    EXPECT_EQ(InputLogLine("logged off", "Dial"), 0);
    // A logged-off window gets no log path either, so neither of the two calls has chosen a file.
    EXPECT_EQ(record->InputLogPath[0], '\0');
    record->Link.LoggedOff = 0;
    std::strcpy(TheGlobal->UserName, "ann");
    ASSERT_EQ(InputLogLine("Data.asc", "Open"), 0);
    const std::string log = FileBytes(record->InputLogPath);
    EXPECT_NE(std::string(record->InputLogPath).find("\\Kelbo Ltd\\InputLogs\\"),
              std::string::npos);
    // The time differs from run to run, so just the length of the line is compared with the
    // pattern. Date and time take 17 characters, 8 and 8 with a blank between, and the fixed text
    // is checked from there.
    EXPECT_EQ(log.size(), std::string("yy/MM/dd HH:mm:ss [Open] Data.asc\r\n").size());
    EXPECT_EQ(log.substr(17), " [Open] Data.asc\r\n");
}
} // namespace
