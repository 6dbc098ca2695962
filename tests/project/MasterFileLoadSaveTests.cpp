#include <gtest/gtest.h>

#include <string>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "project/EntryDirectory.h"
#include "project/MasterFile.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

namespace {
const std::string Utf8Mark = "\xEF\xBB\xBF";

// The demonstration job has its data files; these tests start from the
// same project before its data-files switch was set.
std::string DemoText() {
    std::string text = FileBytes(FixturePath("../demo/Demo.kdf"));
    const size_t at = text.find("\r\nC U D");
    if (at != std::string::npos)
        text[at + 6] = ' ';
    return text;
}

// The demo text in UTF-16LE with its mark (the demo is plain ASCII).
std::string Utf16Of(const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

class MasterFileDiskTest : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        BoxesReset();
        path = folder.File("Demo.kdf");
        lstrcpyA(TheState->ProjectFilePath, path.c_str());
    }
    void TearDown() override {
        ProjectMarkChanged(nullptr, 0, 0);
        ProjectFree();
    }
    int Load() { return MasterFileLoad(nullptr, 0); }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int i = 0; i < EntryCount(); ++i) {
            EntryHeader header{};
            EntryGetByIndex(i, &header);
            names.push_back(header.Name);
        }
        return names;
    }
    int ArchiveCopies() {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(folder.File("Archive\\Demo_*.kdf").c_str(), &found);
        int count = 0;
        if (search != INVALID_HANDLE_VALUE) {
            do
                ++count;
            while (FindNextFileA(search, &found));
            FindClose(search);
        }
        return count;
    }
    // What a second copy of the program gets when it opens the file.
    bool OtherCopyCannotOpen() {
        HANDLE other = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (other == INVALID_HANDLE_VALUE)
            return true;
        CloseHandle(other);
        return false;
    }
    // The bytes of the file read through the project's own lock.
    std::string HeldBytes() {
        const HANDLE lock = TheState->hProjectLock;
        std::string bytes(1 << 16, '\0');
        DWORD read = 0;
        if (lock == nullptr || lock == INVALID_HANDLE_VALUE ||
            SetFilePointer(lock, 0, nullptr, FILE_BEGIN) != 0 ||
            !ReadFile(lock, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
            return "(not held)";
        bytes.resize(read);
        return bytes;
    }
    ScratchFolder folder;
    std::string path;
};

TEST_F(MasterFileDiskTest, EveryTextFormLoadsTheSameText) {
    const std::string text = DemoText();
    struct Case {
        std::string Bytes;
        int Form;
    } cases[] = {{text, 1}, {Utf8Mark + text, 2}, {Utf16Of(text), 2}};
    std::vector<std::string> first;
    for (const Case& c : cases) {
        FileWriteBytes(path, c.Bytes);
        ASSERT_EQ(Load(), 0);
        EXPECT_EQ(TheState->MasterTextForm, c.Form);
        EXPECT_EQ(MasterCompose(), text);
        if (first.empty())
            first = Names();
        EXPECT_EQ(Names(), first);
    }
    EXPECT_EQ(first.size(), 11u);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(MasterFileDiskTest, SaveWritesUtf8WithMarkAndKeepsArchiveCopies) {
    const std::string text = DemoText();
    FileWriteBytes(path, text);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(MasterFileSave(nullptr, nullptr, -1), 0);
    const std::string saved = FileBytes(path);
    EXPECT_EQ(saved, Utf8Mark + text);
    EXPECT_EQ(ArchiveCopies(), 1);
    // Loaded again and saved again, the bytes stay the same.
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(MasterFileSave(nullptr, nullptr, -1), 0);
    EXPECT_EQ(FileBytes(path), saved);
    EXPECT_EQ(ArchiveCopies(), 2);
    EXPECT_EQ(FileBytes(folder.File("Archive\\Demo_0001.kdf")), text);
    EXPECT_EQ(FileBytes(folder.File("Archive\\Demo_0002.kdf")), saved);
}

// A rich master file (every control line and entry kind) saved to disk and
// loaded again keeps its directory; saved again it gives the same bytes.
TEST_F(MasterFileDiskTest, RichFileSurvivesSaveAndReload) {
    FileWriteBytes(path, FixtureText("full.kdf"));
    ASSERT_EQ(Load(), 0);
    const std::vector<std::string> names = Names();
    ASSERT_EQ(MasterFileSave(nullptr, nullptr, -1), 0);
    const std::string saved = FileBytes(path);
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Names(), names);
    ASSERT_EQ(MasterFileSave(nullptr, nullptr, -1), 0);
    EXPECT_EQ(FileBytes(path), saved);
}

TEST_F(MasterFileDiskTest, AFailedWriteLeavesTheOldFile) {
    const std::string text = DemoText();
    FileWriteBytes(path, text);
    ASSERT_EQ(Load(), 0);
    // The archive copy takes one write, the mark the next: fail the text.
    FileFailWriteAfter(2, ERROR_DISK_FULL);
    BoxReplyPush("2"); // Cancel the retry
    EXPECT_EQ(MasterFileSave(nullptr, nullptr, -1), -1);
    FileFailWriteAfter(-1, 0);
    EXPECT_EQ(FileBytes(path), text);
    ASSERT_FALSE(BoxesShown().empty());
    EXPECT_NE(BoxesShown()[0].Text.find(path), std::string::npos);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to write to the file shown above."),
              std::string::npos);
    // Putting the old text back is this copy's own write, not another copy's
    // save: the next save still writes (it is not refused as "altered").
    BoxesReset();
    ASSERT_EQ(MasterFileSave(nullptr, nullptr, -1), 0);
    EXPECT_EQ(FileBytes(path), Utf8Mark + text);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(MasterFileDiskTest, ALockedTargetIsNotWritten) {
    const std::string text = DemoText();
    FileWriteBytes(path, text);
    ASSERT_EQ(Load(), 0);
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    BoxReplyPush("2");
    EXPECT_EQ(MasterFileSave(nullptr, nullptr, -1), -1);
    CloseHandle(other);
    EXPECT_EQ(FileBytes(path), text);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to write to the file shown above."),
              std::string::npos);
}

TEST_F(MasterFileDiskTest, AFileSavedByAnotherCopyIsNotOverwritten) {
    const std::string text = DemoText();
    FileWriteBytes(path, text);
    ASSERT_EQ(Load(), 0);
    // Another copy of the program saves the file a little later.
    ULARGE_INTEGER time;
    time.LowPart = TheState->MasterLoadTime.dwLowDateTime;
    time.HighPart = TheState->MasterLoadTime.dwHighDateTime;
    time.QuadPart += 50000000; // 5 s
    FILETIME later{time.LowPart, time.HighPart};
    const std::string theirs = Utf8Mark + text;
    FileWriteBytes(path, theirs);
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
    EXPECT_EQ(MasterFileSave(nullptr, nullptr, -1), -1);
    EXPECT_EQ(FileBytes(path), theirs);
    EXPECT_EQ(ProjectMarkChanged(nullptr, 1, 0), -1);
    EXPECT_EQ(TheState->ProjectChanged, 0);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("altered since you loaded it"), std::string::npos);
}

TEST_F(MasterFileDiskTest, ChangedProjectHoldsTheFile) {
    FileWriteBytes(path, DemoText());
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(ProjectMarkChanged(nullptr, 1, 1), 0);
    EXPECT_EQ(TheState->ProjectChanged, 1);
    EXPECT_EQ(TheState->ReferenceCheckState, 4);
    HANDLE other =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    // Saving through the held file releases it and leaves the project
    // unchanged; the next change takes the file again, so that no other copy
    // can take it while this one has changes it has not saved.
    ASSERT_EQ(MasterFileSave(nullptr, nullptr, -1), 0);
    EXPECT_EQ(TheState->ProjectChanged, 0);
    EXPECT_FALSE(OtherCopyCannotOpen());
    ASSERT_EQ(ProjectMarkChanged(nullptr, 1, 1), 0);
    EXPECT_TRUE(OtherCopyCannotOpen());
    EXPECT_TRUE(BoxesShown().empty());
}

// Text the load could not take into the directory would be dropped by a
// save, which composes the file from the directory: the save asks first, and
// writes only on Yes, keeping the previous file as its archive copy.
TEST_F(MasterFileDiskTest, ASaveAsksBeforeDroppingWhatTheLoadLeftOut) {
    const std::string head = "C Q [GAPS] Left out\r\nC O 1234567890\r\n";
    const std::string q1 = "Q B\r\nQ [Q1] Shop\r\nT S\r\nL 10L0\r\nR A\r\nR B\r\nQ E\r\n";
    const std::string q2 = "Q B\r\nQ [Q2] Visits\r\nT I\r\nL 20L2\r\nQ E\r\n";
    const std::string table = "K B B\r\nK N [TAB1] Shops\r\nK T S\r\nK H [Q1] Shop\r\nK E E\r\n";
    const struct {
        const char* Name;
        std::string Text;
        const char* Notice; // the first lines of the question's inserted text
    } cases[] = {
        {"a table named like a question",
         head + q1 + "K B B\r\nK N [Q1] Table named Q1\r\nK T S\r\nK H [Q1] Shop\r\nK E E\r\n" +
             q2 + "Z \r\n",
         "Left out at loading: 1 entry\r\nK B B / K N [Q1] Table named Q1"},
        {"tables and a syntax block after a faulty table",
         head + q1 + "K B B\r\nK T S\r\nK H [Q1] Shop\r\n" + table +
             "M T [*include common.stp]\r\n" + q2 + "Z \r\n",
         "Left out at loading: 3 entries\r\nK B B / K T S\r\n"
         "K B B / K N [TAB1] Shops\r\nM T [*include common.stp]"},
        {"a stray line before an entry", head + q1 + "N stray line\r\n" + q2 + "Z \r\n",
         "Left out at loading: 0 entries and 1 line\r\nN stray line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FileWriteBytes(path, c.Text);
        ASSERT_EQ(Load(), 0);
        const int archived = ArchiveCopies();
        BoxesReset();
        BoxReplyPush("n");
        EXPECT_EQ(MasterFileSave(nullptr, nullptr, -1), -1);
        EXPECT_EQ(FileBytes(path), c.Text);
        EXPECT_EQ(ArchiveCopies(), archived);
        ASSERT_EQ(BoxesShown().size(), 1u);
        EXPECT_EQ(BoxesShown()[0].Text.rfind(c.Notice, 0), 0u) << BoxesShown()[0].Text;
        EXPECT_NE(BoxesShown()[0].Text.find("saving will remove them"), std::string::npos);
        EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));

        BoxesReset();
        BoxReplyPush("yes");
        ASSERT_EQ(MasterFileSave(nullptr, nullptr, -1), 0);
        EXPECT_EQ(BoxesShown().size(), 1u);
        EXPECT_EQ(ArchiveCopies(), archived + 1);
        const std::string saved = FileBytes(path);
        EXPECT_NE(saved.find("Q [Q1] Shop"), std::string::npos);
        EXPECT_NE(saved.find("Q [Q2] Visits"), std::string::npos);
        // Saved knowingly once, the project saves again without asking.
        BoxesReset();
        ASSERT_EQ(MasterFileSave(nullptr, nullptr, -1), 0);
        EXPECT_TRUE(BoxesShown().empty());
    }
}

// A last line without its line end is a line: the entry it ends is loaded
// whole and nothing is left out, so the save does not ask.
TEST_F(MasterFileDiskTest, AnUnterminatedLastLineEndsItsEntry) {
    const std::string text = "C Q [END] No end line\r\nC O 1234567890\r\n"
                             "Q B\r\nQ [Q1] Shop\r\nT S\r\nL 10L0\r\nR A\r\nQ E\r\n"
                             "Q B\r\nQ [Q2] Visits\r\nT I\r\nL 20L2\r\nQ E";
    FileWriteBytes(path, text);
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Q1", "Q2"}));
    EXPECT_TRUE(BoxesShown().empty());
    ASSERT_EQ(MasterFileSave(nullptr, nullptr, -1), 0);
    EXPECT_TRUE(BoxesShown().empty());
    const std::string saved = FileBytes(path);
    const std::string end = "Q [Q2] Visits\r\nT I\r\nL 20L2\r\nQ E\r\nZ \r\n";
    ASSERT_GT(saved.size(), end.size());
    EXPECT_EQ(saved.substr(saved.size() - end.size()), end);
}

TEST_F(MasterFileDiskTest, UnnamedProjectIsMarkedWithoutALock) {
    TheState->ProjectFilePath[0] = '\0';
    EXPECT_EQ(ProjectMarkChanged(nullptr, 1, 1), 0);
    EXPECT_EQ(TheState->ProjectChanged, 1);
    EXPECT_TRUE(TheState->hProjectLock == nullptr ||
                TheState->hProjectLock == INVALID_HANDLE_VALUE);
}

TEST_F(MasterFileDiskTest, ExportLeavesOutMarkersAndStartsWithTheSerial) {
    FileWriteBytes(path, DemoText());
    ASSERT_EQ(Load(), 0);
    const std::string exported = folder.File("Export.krf");
    ASSERT_EQ(MasterFileSave(nullptr, exported.c_str(), -1), 0);
    const std::string text = FileBytes(exported);
    EXPECT_EQ(text.find(Utf8Mark), 0u);
    const size_t firstEntry = text.find("Q B\r\n");
    EXPECT_EQ(text.substr(firstEntry, 22), "Q B\r\nQ [IOBS] Serial n");
    EXPECT_EQ(text.substr(text.size() - 4), "Z \r\n");
}

TEST_F(MasterFileDiskTest, MissingFileGivesAnEmptyProject) {
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(EntryCount(), 0);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(MasterFileDiskTest, ProjectSaveWithDataSwitchOnDoesNothing) {
    FileWriteBytes(path, DemoText());
    ASSERT_EQ(Load(), 0);
    TheGlobal->ProjectSwitches[0] = 'D';
    EXPECT_EQ(ProjectSave(nullptr), 0);
    EXPECT_EQ(ArchiveCopies(), 0);
}

TEST_F(MasterFileDiskTest, ProjectSaveTurnsTheDataSwitchOn) {
    FileWriteBytes(path, DemoText());
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(ProjectSave(nullptr), 1);
    EXPECT_EQ(TheGlobal->ProjectSwitches[0], 'D');
    EXPECT_NE(FileBytes(path).find("C U D"), std::string::npos);
    // The advice on system entries, then the notice that the switch is on.
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_NE(BoxesShown()[0].Text.find("ZZZ"), std::string::npos);
}

// The short hold of the master file taken around a dialog: only an
// unchanged project takes and gives it back; a changed one holds it anyway.
TEST_F(MasterFileDiskTest, ProjectTempLockHoldsTheFileOnlyForAnUnchangedProject) {
    FileWriteBytes(path, DemoText());
    ASSERT_EQ(Load(), 0);
    const auto othersCanOpen = [&] {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(file);
        return true;
    };
    EXPECT_EQ(ProjectTempLock(nullptr, 1), 0);
    EXPECT_FALSE(othersCanOpen());
    EXPECT_EQ(ProjectTempLock(nullptr, 0), 0);
    EXPECT_TRUE(othersCanOpen());

    // Changed: the project's own hold stays whatever is asked.
    ASSERT_EQ(ProjectMarkChanged(nullptr, 1, 0), 0);
    EXPECT_EQ(ProjectTempLock(nullptr, 0), 0);
    EXPECT_FALSE(othersCanOpen());
    EXPECT_EQ(ProjectTempLock(nullptr, 1), 0);
    EXPECT_FALSE(othersCanOpen());

    // A file another program holds cannot be taken.
    ProjectMarkChanged(nullptr, 0, 0);
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    BoxesReset();
    EXPECT_EQ(ProjectTempLock(nullptr, 1), -1);
    CloseHandle(other);
}

// When the save fails, nothing is loaded again over the project in memory:
// its unsaved changes stay, the switch stays off and no success is shown.
TEST_F(MasterFileDiskTest, ProjectSaveThatCannotWriteKeepsTheProjectInMemory) {
    const std::string text = DemoText();
    FileWriteBytes(path, text);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(ProjectMarkChanged(nullptr, 1, 1), 0);
    lstrcpyA(TheState->Control.Title1, "Edited title");
    BoxesReset();
    FileFailWriteAfter(2, ERROR_DISK_FULL); // archive copy, mark, then the text fails
    BoxReplyPush("2");                      // Cancel the retry
    EXPECT_EQ(ProjectSave(nullptr), -1);
    FileFailWriteAfter(-1, 0);
    // Still changed, the project still holds its file, which has its old text.
    EXPECT_TRUE(OtherCopyCannotOpen());
    EXPECT_EQ(HeldBytes(), text);
    EXPECT_EQ(TheGlobal->ProjectSwitches[0], ' ');
    EXPECT_STREQ(TheState->Control.Title1, "Edited title");
    EXPECT_EQ(TheState->ProjectChanged, 1);
    for (const auto& box : BoxesShown())
        EXPECT_EQ(box.Text.find("switch"), std::string::npos) << box.Text;
    // The changes can still be saved.
    ASSERT_EQ(MasterFileSave(nullptr, nullptr, -1), 0);
    EXPECT_NE(FileBytes(path).find("C Q [DEMO] Edited title\r\n"), std::string::npos);
}
} // namespace
