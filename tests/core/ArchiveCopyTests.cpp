// Archive copies: numbering, its messages, failures that must not leave a
// copy that looks good, and two processes claiming numbers at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "core/ArchiveCopy.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "support/TestSupport.h"

namespace {
class ArchiveCopyTest : public testing::Test {
  protected:
    void SetUp() override { BoxesReset(); }
    // Turns the simulated write failure off even when a test stopped early.
    void TearDown() override { FileFailWriteAfter(-1, 0); }

    // Gives the path a copy must have: number 21 becomes Job_0021.kdf in the Archive folder beside
    // the source.
    std::string Copy(int number, const char* extension = ".kdf") const {
        char name[32];
        std::snprintf(name, sizeof name, "Archive\\Job_%04d%s", number, extension);
        return folder_.File(name);
    }
    void MakeCopies(int from, int to) const {
        // The result is ignored on purpose of reuse: a second call finds the folder there and just
        // adds its files.
        CreateDirectoryA(folder_.File("Archive").c_str(), nullptr);
        for (int n = from; n <= to; ++n)
            FileWriteBytes(Copy(n), "old");
    }
    // Writes the source anew and opens it with the given access, so a test can also get a handle
    // that cannot read. The caller closes it.
    HANDLE OpenSource(const std::string& content, DWORD access = GENERIC_READ) const {
        FileWriteBytes(source_, content);
        return FileOpen(source_.c_str(), access, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
    }

    ScratchFolder folder_;
    // Members are initialised in the order they are declared, so this must stay below folder_.
    std::string source_ = folder_.File("Job.kdf");
};

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Zero means "not a copy of this file", which is why 0000 is no number either. Letter case does
// not matter, but there must be exactly four digits and the same name and extension; a file
// without an extension passes an empty one.
TEST(ArchiveCopyNumberTest, ReadsOnlyNamesOfTheFilesCopies) {
    struct Case {
        const char* Candidate;
        const char* Name;
        const char* Extension;
        int Expected;
    } cases[] = {
        {"Job_0042.kdf", "Job", ".kdf", 42}, {"JOB_0007.KDF", "Job", ".kdf", 7},
        {"Job_0000.kdf", "Job", ".kdf", 0},  {"Job_12a4.kdf", "Job", ".kdf", 0},
        {"Job_00042.kdf", "Job", ".kdf", 0}, {"Job_0042.ktf", "Job", ".kdf", 0},
        {"Jobs_0042.kdf", "Job", ".kdf", 0}, {"Data_9999", "Data", "", 9999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArchiveCopyNumber(c.Candidate, c.Name, c.Extension), c.Expected) << c.Candidate;
}

TEST_F(ArchiveCopyTest, TheNextNumberFollowsTheHighestAndTwentyCopiesBringANotice) {
    MakeCopies(1, 20);
    HANDLE file = OpenSource("project text");
    // The file pointer stands at 4, yet the copy must hold all 12 bytes: the copying has to start
    // at the beginning and put the pointer back.
    FileSeek(file, 4, FILE_BEGIN);
    char made[PathBufferSize];
    ASSERT_EQ(CopyToArchive(nullptr, source_.c_str(), made, sizeof made, file), 0);
    EXPECT_EQ(std::string(made), Copy(21));
    EXPECT_EQ(FileBytes(Copy(21)), "project text");
    int64_t position = 0;
    // Moving by 0 from the current place only reads the position.
    FileSeek(file, 0, FILE_CURRENT, &position);
    EXPECT_EQ(position, 4); // the file stays as it was
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text.rfind(folder_.File("Archive\\Job_????.kdf") + "\r", 0), 0u);
    EXPECT_NE(BoxesShown()[0].Text.find("You have a number of copies of this master file"),
              std::string::npos);

    BoxesReset();
    // There are 21 copies before this call and no box follows, so the notice belongs to the count
    // of 20 and not to every count above it.
    ASSERT_EQ(CopyToArchive(nullptr, source_.c_str(), made, sizeof made, file), 0);
    EXPECT_EQ(std::string(made), Copy(22));
    EXPECT_TRUE(BoxesShown().empty()); // 21 copies: no notice
    FileClose(&file);
}

// The number has four digits, so nothing can follow 9999. The search then starts from the bottom,
// finds 1 and 2 taken and claims 3; the call returns 0 although it also shows a box.
TEST_F(ArchiveCopyTest, AfterNumber9999TheLowestFreeNumbersAreTried) {
    MakeCopies(9998, 9999);
    MakeCopies(1, 2);
    char made[PathBufferSize];
    HANDLE file = OpenSource("x");
    EXPECT_EQ(CopyToArchive(nullptr, source_.c_str(), made, sizeof made, file), 0);
    FileClose(&file);
    EXPECT_EQ(std::string(made), Copy(3));
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to make an archive copy of this master file."),
              std::string::npos);
}

TEST_F(ArchiveCopyTest, WithoutAHandleTheFileItselfMovesIntoTheArchive) {
    FileWriteBytes(source_, "moved");
    char made[PathBufferSize];
    // INVALID_HANDLE_VALUE asks for a move: the source is gone afterwards and its content is found
    // under the first number.
    ASSERT_EQ(CopyToArchive(nullptr, source_.c_str(), made, sizeof made, INVALID_HANDLE_VALUE), 0);
    EXPECT_EQ(std::string(made), Copy(1));
    EXPECT_FALSE(Exists(source_));
    EXPECT_EQ(FileBytes(Copy(1)), "moved");
}

TEST_F(ArchiveCopyTest, AnEmptyFileMakesNoCopy) {
    HANDLE file = OpenSource("");
    // The old text shows that the name is cleared. As the result is 0 here too, only the empty
    // name tells that no copy was made.
    char made[PathBufferSize] = "stale";
    EXPECT_EQ(CopyToArchive(nullptr, source_.c_str(), made, sizeof made, file), 0);
    EXPECT_STREQ(made, "");
    EXPECT_FALSE(Exists(Copy(1)));
    FileClose(&file);
}

TEST_F(ArchiveCopyTest, ACancelledWriteOrAFailedReadLeavesNoCopyAndFails) {
    HANDLE file = OpenSource(std::string(1000, 'd'));
    // Lets no write through before one fails as if the disk were full.
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    BoxReplyPush("2"); // Cancel
    // The caller may pass no buffer for the name of the copy.
    EXPECT_EQ(CopyToArchive(nullptr, source_.c_str(), nullptr, 0, file), -1);
    EXPECT_FALSE(Exists(Copy(1)));
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to write to the file shown above."),
              std::string::npos);

    // Retry writes the piece again from where it began.
    BoxesReset();
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    // The reply 4 is Retry and 2, used above, is Cancel. The failure strikes once, so the repeated
    // write goes through.
    BoxReplyPush("4");
    char made[PathBufferSize];
    EXPECT_EQ(CopyToArchive(nullptr, source_.c_str(), made, sizeof made, file), 0);
    // A retry that went on from a wrong place would lose or double part of the 1000 bytes.
    EXPECT_EQ(FileBytes(made), std::string(1000, 'd'));
    FileClose(&file);

    // A handle that cannot read: message 107, and the claimed copy goes.
    BoxesReset();
    // The source must not be empty here, or the call would return 0 before it tried to read.
    HANDLE writeOnly = OpenSource("data", GENERIC_WRITE);
    ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CopyToArchive(nullptr, source_.c_str(), nullptr, 0, writeOnly), -1);
    // The retry above left copy 1 in place, so the number claimed by this call would be 2.
    EXPECT_FALSE(Exists(Copy(2)));
    ASSERT_EQ(BoxesShown().size(), 1u);
    // The box names the source, not the copy, because reading is what failed.
    EXPECT_EQ(BoxesShown()[0].Text.rfind(source_ + "\r", 0), 0u);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to open the above file.  Please check"),
              std::string::npos);
    FileClose(&writeOnly);
}

// Names of every file in a folder, sorted.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    // A folder that was never made gives an empty set, which suits the Archive folder when the
    // copy was refused.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.insert(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// A file whose path fits but whose archive copy's path would not: the copy
// must keep its whole name or not be made at all.  A path cut to fit once
// made copies named "Job_" that no later listing recognised.
TEST_F(ArchiveCopyTest, AnArchivePathTooLongIsNeverCut) {
    // With a folder of 246 characters the source path has 254 and fits, while the copy adds 8 for
    // the Archive folder and 13 for its name and reaches 267. With 250 the two are 258 and 271.
    for (size_t folderLength : {size_t{246}, size_t{250}}) {
        SCOPED_TRACE(folderLength);
        // Leaves room for the backslash and at least one 'd', so the subtraction below cannot wrap
        // around.
        ASSERT_LT(folder_.Path().size() + 2, folderLength);
        const std::string deep =
            folder_.Path() + "\\" + std::string(folderLength - folder_.Path().size() - 1, 'd');
        ASSERT_EQ(deep.size(), folderLength);
        ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
        const std::string source = deep + "\\Job.kdf";
        FileWriteBytes(source, "project text");
        HANDLE file =
            FileOpen(source.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        BoxesReset();
        char made[PathBufferSize] = "stale";
        const int result = CopyToArchive(nullptr, source.c_str(), made, sizeof made, file);
        FileClose(&file);
        // Both outcomes are allowed, as the system may or may not accept such a path; what must
        // not happen is a result of 0 with a shortened name.
        if (result == 0) {
            const std::string copy = made;
            // The last 13 characters are the backslash and the whole file name.
            EXPECT_EQ(copy.substr(copy.size() - 13), "\\Job_0001.kdf");
            EXPECT_EQ(FileBytes(copy), "project text");
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_STREQ(made, "");
            EXPECT_FALSE(BoxesShown().empty());
        }
        // Looks in both folders, since a cut path could end in either of them.
        for (const std::string& folder : {deep, deep + "\\Archive"})
            for (const std::string& name : FilesIn(folder))
                EXPECT_TRUE(name == "Job.kdf" || name == "Job_0001.kdf") << folder << "\\" << name;
    }
}

// Two processes archive the same file twenty times each, started together:
// every copy must get a number of its own and hold the whole content.
constexpr int RaceCopies = 40;
// The children inherit these variables, which hand them the file to copy and the name of the start
// event.
constexpr const char* RaceFileVariable = "TAVIR_ARCHIVE_RACE_FILE";
constexpr const char* RaceEventVariable = "TAVIR_ARCHIVE_RACE_EVENT";

std::string RaceContent() {
    std::string content;
    // Every line has its own number, so a copy with a missing, repeated or swapped piece differs
    // from the source.
    for (int i = 0; content.size() < 20000; ++i)
        content += "record " + std::to_string(i) + "\r\n";
    return content;
}

// Run by the test below in a process of its own.
TEST(ArchiveRaceChild, DISABLED_CopiesInALoop) {
    const char* path = std::getenv(RaceFileVariable);
    const char* eventName = std::getenv(RaceEventVariable);
    ASSERT_NE(path, nullptr);
    ASSERT_NE(eventName, nullptr);
    // Say ready, then wait for the start so that both run at once.
    HANDLE ready =
        OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, (std::string(eventName) + "Ready").c_str());
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, eventName);
    ASSERT_NE(ready, nullptr);
    ASSERT_NE(go, nullptr);
    ReleaseSemaphore(ready, 1, nullptr);
    WaitForSingleObject(go, 30000);
    CloseHandle(go);
    CloseHandle(ready);
    // On a starved machine one process can find every number it tries taken
    // by the other; it must then say so and copy nothing.  The copies made
    // are counted for the parent.
    BoxesReset();
    int made = 0;
    for (int i = 0; i < RaceCopies; ++i) {
        // Opened afresh for each attempt; sharing for reading lets both processes hold the file at
        // the same time.
        HANDLE file = FileOpen(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        if (CopyToArchive(nullptr, path, nullptr, 0, file) == 0) {
            ++made;
        } else {
            ASSERT_FALSE(BoxesShown().empty());
            // The boxes are not reset inside the loop, so the last one belongs to the attempt that
            // just failed.
            EXPECT_NE(BoxesShown().back().Text.find("Unable to make an archive copy"),
                      std::string::npos);
        }
        FileClose(&file);
    }
    // The process number keeps the two children from overwriting each other's count, and the file
    // lies beside the source, outside the folder of copies.
    FileWriteBytes(std::string(path) + "." + std::to_string(GetCurrentProcessId()) + ".made",
                   std::to_string(made));
}

TEST_F(ArchiveCopyTest, TwoProcessesNeverTakeTheSameNumber) {
    const std::string content = RaceContent();
    FileWriteBytes(source_, content);
    // The process number keeps two runs of the test program on one machine from sharing the event.
    const std::string eventName = "TavirArchiveRace" + std::to_string(GetCurrentProcessId());
    // A manual-reset event stays set, so one SetEvent releases both children, even one that starts
    // to wait later.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    HANDLE ready = CreateSemaphoreA(nullptr, 0, 2, (eventName + "Ready").c_str());
    ASSERT_NE(go, nullptr);
    ASSERT_NE(ready, nullptr);
    // Must come before CreateProcessA, which gives a child the environment as it is at that
    // moment.
    SetEnvironmentVariableA(RaceFileVariable, source_.c_str());
    SetEnvironmentVariableA(RaceEventVariable, eventName.c_str());
    char program[MAX_PATH + 1];
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string commandLine = std::string("\"") + program +
                              "\" --gtest_also_run_disabled_tests"
                              " --gtest_filter=ArchiveRaceChild.DISABLED_CopiesInALoop";
    PROCESS_INFORMATION children[2];
    for (PROCESS_INFORMATION& child : children) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        // No handles are inherited, so the children open the event and the semaphore by name.
        ASSERT_TRUE(CreateProcessA(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &child));
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
    CloseHandle(ready);
    SetEvent(go);
    for (PROCESS_INFORMATION& child : children) {
        EXPECT_EQ(WaitForSingleObject(child.hProcess, 120000), WAIT_OBJECT_0);
        // A starting value other than 0 keeps a failed query from looking like a child that
        // passed.
        DWORD code = 99;
        GetExitCodeProcess(child.hProcess, &code);
        // A test program returns 0 only when its tests passed, so a failed check in a child shows
        // up here.
        EXPECT_EQ(code, 0u);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    CloseHandle(go);
    SetEnvironmentVariableA(RaceFileVariable, nullptr);

    std::set<int> numbers;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(folder_.File("Archive\\*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        const int number = ArchiveCopyNumber(found.cFileName, "Job", ".kdf");
        // Also skips the "." and ".." entries of the listing.
        if (number == 0)
            continue;
        numbers.insert(number);
        // Compared as a bool so that a difference does not print more than 20000 bytes.
        EXPECT_EQ(FileBytes(Copy(number)) == content, true) << found.cFileName;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    int made = 0;
    // Adds up the counts the children left beside the source, matched by the pattern
    // "Job.kdf.*.made".
    search = FindFirstFileA((source_ + ".*.made").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do
        made += std::atoi(FileBytes(folder_.File(found.cFileName)).c_str());
    while (FindNextFileA(search, &found));
    FindClose(search);
    // Every copy made has a number of its own and the whole content.
    EXPECT_EQ(numbers.size(), static_cast<size_t>(made));
    // Each process tries 40 times, so 80 copies are possible; refusals are allowed, but at least
    // half of the attempts must succeed.
    EXPECT_GE(made, RaceCopies);
}
} // namespace
