// Project and data file dialogs: the name and suffix checks on their own,
// and the dialogs' flows with the common dialog replaced by a script.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/FileDialogs.h"
#include "core/FileNameChecks.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "support/TestSupport.h"

namespace {
// Kinds 31 and 32 share one suffix. An unknown number gives null, so a caller has to test the
// result before using its fields.
TEST(FileNameChecksTest, ProjectKindsAndTheirSuffixes) {
    EXPECT_STREQ(ProjectFileKindFind(31)->Suffix, "kif");
    EXPECT_STREQ(ProjectFileKindFind(32)->Suffix, "kif");
    EXPECT_STREQ(ProjectFileKindFind(21)->Suffix, "krf");
    EXPECT_STREQ(ProjectFileKindFind(10)->Suffix, "kdf");
    EXPECT_STREQ(ProjectFileKindFind(10)->SaveTitle, "Save TAVIR Project file");
    EXPECT_EQ(ProjectFileKindFind(15), nullptr);
    EXPECT_EQ(ProjectFileKindFind(33), nullptr);

    struct Case {
        const char* Path;
        const char* Suffix;
        bool Accepted;
    } cases[] = {
        {"C:\\Jobs\\Job.KIF", "kif", true},
        {"C:\\Jobs\\Job.txt", "kif", false},
        {"Report.krfx", "krf", true},
        {"Report.krf", "krf", true},
        {"C:\\a.kdf\\Job", "kdf", false},
        {"Job.kd", "kdf", false},
        {"Job", "kdf", false},
        {"Job.kdf", "kdf", true},
    };
    // Letter case is ignored and a longer suffix passes if it begins with the wanted one: krfx
    // passes for krf, while kd fails for kdf. A dot in a folder name does not count as the start
    // of a suffix.
    for (const Case& c : cases)
        EXPECT_EQ(SuffixMatches(c.Path, c.Suffix), c.Accepted) << c.Path;
    // The first argument tells character data, which takes asc and uni, from binary data, which
    // takes cba.
    EXPECT_TRUE(DataFileSuffixAccepted(true, "d.UNI"));
    EXPECT_TRUE(DataFileSuffixAccepted(true, "d.asc"));
    EXPECT_FALSE(DataFileSuffixAccepted(true, "d.cba"));
    EXPECT_TRUE(DataFileSuffixAccepted(false, "d.cba"));
}

// The files that FakeExists reports as present. Set it before each completion, so that paths on P:
// need no real drive.
std::vector<std::string> ExistingFiles;
// Compares letter by letter, case included, so an entry must be spelled exactly as the completed
// path will be.
bool FakeExists(const std::string& path) {
    for (const std::string& file : ExistingFiles)
        if (file == path)
            return true;
    return false;
}

TEST(FileNameChecksTest, DataFileNamesAreCompletedByTheProjectsKind) {
    char switches[ProjectSwitchCount + 1] = "                    ";
    EXPECT_EQ(DataNameKindOf(switches), DataNameKind::ColumnBinary);
    switches[6] = 'A';
    EXPECT_EQ(DataNameKindOf(switches), DataNameKind::Character);
    // Switch 7 still holds 'A' here, so this also shows that 'M' in switch 3 wins over it.
    switches[2] = 'M';
    EXPECT_EQ(DataNameKindOf(switches), DataNameKind::Balwent);

    // Only the krf file exists, so the name Only is completed to it, while Report, with no file of
    // either suffix, gets krfx.
    ExistingFiles = {"P:\\Job\\Only.krf"};
    struct Case {
        DataNameKind Kind;
        const char* Name;
        const char* Completed;
        bool Accepted;
    } cases[] = {
        {DataNameKind::Character, "Data", "P:\\Job\\Data.asc", true},
        {DataNameKind::Character, "Data.uni", "P:\\Job\\Data.uni", true},
        {DataNameKind::Character, "Data.txt", "P:\\Job\\Data.txt", false},
        {DataNameKind::Character, "Data.", "P:\\Job\\Data.asc", true},
        {DataNameKind::Character, "D:\\Other\\Data", "D:\\Other\\Data.asc", true},
        {DataNameKind::Character, "sub\\Data.ASC", "P:\\Job\\sub\\Data.ASC", true},
        {DataNameKind::ColumnBinary, "Data", "P:\\Job\\Data.cba", true},
        {DataNameKind::ColumnBinary, "Data.asc", "P:\\Job\\Data.asc", false},
        {DataNameKind::Balwent, "Report", "P:\\Job\\Report.krfx", true},
        {DataNameKind::Balwent, "Only", "P:\\Job\\Only.krf", true},
        {DataNameKind::Balwent, "Report.kdf", "P:\\Job\\Report.kdf", false},
    };
    for (const Case& c : cases) {
        // Completion and judgement are separate steps. Data.txt keeps its wrong suffix when the
        // folder is put in front, and only the second call refuses it. A name with its own drive
        // keeps its folder, and one that merely ends in a dot gets the default suffix.
        const std::string completed = DataFileNameComplete(c.Kind, c.Name, "P:\\Job", FakeExists);
        EXPECT_EQ(completed, c.Completed) << c.Name;
        EXPECT_EQ(DataFileNameSuffixAccepted(c.Kind, completed), c.Accepted) << c.Name;
    }

    // A name that makes the path longer than 259 characters is kept whole.
    // Cut to fit, "Datafile" in this folder became "Datafi.asc", another
    // file, and "Datafile.uni" lost its extension.
    const std::string longFolder = "P:\\" + std::string(249, 'j'); // 252 characters
    // The shortened name is listed as existing, so a cut path would lead to a file that seems to
    // be there.
    ExistingFiles = {longFolder + "\\Datafi.asc"};
    for (const char* name : {"Datafile", "Datafile.uni"}) {
        const std::string completed =
            DataFileNameComplete(DataNameKind::Character, name, longFolder, FakeExists);
        // The folder, a backslash and Datafile make 252 + 1 + 8 = 261 characters, and the result
        // must begin with all of them. Calling rfind with position 0 tests only the start of the
        // string.
        EXPECT_EQ(completed.rfind(longFolder + "\\" + name, 0), 0u) << completed;
        EXPECT_TRUE(DataFileNameSuffixAccepted(DataNameKind::Character, completed)) << completed;
    }
}

// The scripted common dialog: records what it was shown, answers with the
// next queued name, or fails with the next queued extended error.
struct ShownDialog {
    bool Save;
    DWORD Flags;
    std::string Title, Filter, DefaultExtension, InitialFolder, Name;
};
// One entry for each run of the dialog, in order, so its size also tells how often the user was
// asked.
std::vector<ShownDialog> Shown;
struct DialogAnswer {
    std::string Name; // with "\1" for each terminator of a multiple choice
    // Zero accepts the name; any other value makes the dialog fail with that extended error.
    DWORD Error;
};
// Used up from the front, one for each dialog run. An empty queue plays a user who cancels.
std::deque<DialogAnswer> Answers;

// Keeps the contract of the system's file dialogs: TRUE with the name written to lpstrFile, or
// FALSE with an extended error, where 0 means that the user cancelled.
BOOL ScriptedDialog(OPENFILENAMEA* dialog, bool save, DWORD* extendedError) {
    // A filter is a row of terminated strings closed by an empty one. Joined with bars it can be
    // compared as one text, such as "TAVIR Input file (kif)|*.kif|".
    std::string filter;
    for (const char* at = dialog->lpstrFilter; *at != '\0'; at += std::strlen(at) + 1)
        filter += std::string(at) + "|";
    // Recorded before the answer is written, because lpstrFile is both the offered name and the
    // place for the chosen one. The title, suffix and folder may be null and are then kept as
    // empty texts.
    Shown.push_back({save, dialog->Flags, dialog->lpstrTitle ? dialog->lpstrTitle : "", filter,
                     dialog->lpstrDefExt ? dialog->lpstrDefExt : "",
                     dialog->lpstrInitialDir ? dialog->lpstrInitialDir : "", dialog->lpstrFile});
    if (Answers.empty()) {
        *extendedError = 0;
        return FALSE;
    }
    // Copied, since pop_front destroys the element that front refers to.
    DialogAnswer answer = Answers.front();
    Answers.pop_front();
    if (answer.Error != 0) {
        *extendedError = answer.Error;
        return FALSE;
    }
    // A std::string keeps its length when it holds zero bytes, so the size test and the copy below
    // cover the whole list and not just its first part.
    std::string name = answer.Name;
    for (char& c : name)
        if (c == '\1')
            c = '\0';
    // A name as long as the buffer is refused too, as no byte would be left for the terminator.
    if (name.size() >= dialog->nMaxFile) {
        *extendedError = 0x3003; // FNERR_BUFFERTOOSMALL, as the system's dialog says
        return FALSE;
    }
    // Clearing the whole buffer first supplies the ending: a list whose last name already has its
    // terminator gets the second zero that closes the list.
    std::memset(dialog->lpstrFile, 0, dialog->nMaxFile);
    std::memcpy(dialog->lpstrFile, name.data(), name.size());
    // The title is the part after the last backslash, so an answer for a caller that passes a
    // title buffer must contain one; strrchr returns null otherwise.
    if (dialog->lpstrFileTitle != nullptr)
        lstrcpynA(dialog->lpstrFileTitle, std::strrchr(name.c_str(), '\\') + 1,
                  dialog->nMaxFileTitle);
    return TRUE;
}

// Gives each test a scratch project folder, character data and empty records of dialogs and boxes.
// A test queues its answers, calls the dialog function, then looks at Shown and BoxesShown.
class FileDialogsTest : public testing::Test {
  protected:
    void SetUp() override {
        BoxesReset();
        Shown.clear();
        Answers.clear();
        SetFileDialogRunner(ScriptedDialog);
        // Must come before the folder and the switches are filled in, or it would wipe them.
        GlobalRecordsZero();
        lstrcpynA(TheGlobal->ProjectFolder, folder_.Path().c_str(), PathBufferSize);
        std::memset(TheGlobal->ProjectSwitches, ' ', ProjectSwitchCount);
        // Switch 7 set to 'A' means character data, with switch 3 left blank; the name check at
        // the end relies on this to complete Data to Data.asc.
        TheGlobal->ProjectSwitches[6] = 'A';
    }
    // The runner is shared by the whole program, so it must not keep pointing at the script once
    // the test is over.
    void TearDown() override { SetFileDialogRunner(nullptr); }
    ScratchFolder folder_;
};

// The last argument is the mode: 0 opens a file that must exist, 1 offers to create a missing one,
// and 2, used further down, saves. Success returns 0 and leaves the path in
// TheState->CommandLineFile.
TEST_F(FileDialogsTest, ProjectFileOpenTakesTheNameWithTheRightSuffix) {
    Answers.push_back({folder_.File("Job.KIF"), 0});
    EXPECT_EQ(ProjectFileDialog(nullptr, 31, 0), 0);
    EXPECT_EQ(std::string(TheState->CommandLineFile), folder_.File("Job.KIF"));
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_FALSE(Shown[0].Save);
    EXPECT_EQ(Shown[0].Title, "Open TAVIR Input file");
    EXPECT_EQ(Shown[0].Filter, "TAVIR Input file (kif)|*.kif|");
    EXPECT_EQ(Shown[0].InitialFolder, folder_.Path());
    EXPECT_TRUE(Shown[0].Flags & OFN_FILEMUSTEXIST);

    // The dialog itself accepts this name; it is the suffix check afterwards that refuses it and
    // shows the box.
    Answers.push_back({folder_.File("Job.txt"), 0});
    EXPECT_EQ(ProjectFileDialog(nullptr, 31, 1), -1);
    EXPECT_TRUE(Shown[1].Flags & OFN_CREATEPROMPT);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "You must use the correct suffix for TAVIR files");

    EXPECT_EQ(ProjectFileDialog(nullptr, 31, 0), -1); // cancelled: no box
    Answers.push_back({"", 0x3003});                  // FNERR_BUFFERTOOSMALL
    EXPECT_EQ(ProjectFileDialog(nullptr, 31, 0), -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[1].Text, "File name error");
    EXPECT_EQ(ProjectFileDialog(nullptr, 25, 0), -1); // no such kind: no dialog
    // Four runs: the accepted file, the wrong suffix, the cancel and the error. Kind 25 added
    // none.
    EXPECT_EQ(Shown.size(), 4u);
}

// The function does not write the new project here; it archives the old file and hands back the
// chosen path for the caller to save to.
TEST_F(FileDialogsTest, SavingOverAMasterFileArchivesTheOldOneFirst) {
    const std::string path = folder_.File("Job.kdf");
    FileWriteBytes(path, "old project");
    Answers.push_back({path, 0});
    EXPECT_EQ(ProjectFileDialog(nullptr, 10, 2), 0);
    EXPECT_TRUE(Shown[0].Save);
    EXPECT_TRUE(Shown[0].Flags & OFN_OVERWRITEPROMPT);
    EXPECT_EQ(Shown[0].Title, "Save TAVIR Project file");
    // The copy goes to an Archive folder beside the file, with a number added to its name; in a
    // fresh scratch folder that number is 0001.
    EXPECT_EQ(FileBytes(folder_.File("Archive\\Job_0001.kdf")), "old project");
    EXPECT_EQ(std::string(TheState->CommandLineFile), path);
}

// The two files differ only in suffix, and sharing the base name Report is already a conflict. One
// call uses up both answers: the first brings the box, the second is taken.
TEST_F(FileDialogsTest, ABalwentFileMayNotShareItsNameWithAMasterFile) {
    FileWriteBytes(folder_.File("Report.kdf"), "master");
    Answers.push_back({folder_.File("Report.krfx"), 0});
    Answers.push_back({folder_.File("Other.krfx"), 0});
    EXPECT_EQ(ProjectFileDialog(nullptr, 21, 2), 0);
    EXPECT_EQ(Shown.size(), 2u); // asked again after the conflict
    ASSERT_EQ(BoxesShown().size(), 1u);
    // The text must begin with the path of the existing master file, not with the name the user
    // chose.
    EXPECT_EQ(BoxesShown()[0].Text.rfind(folder_.File("Report.kdf") + "\r", 0), 0u);
    EXPECT_NE(BoxesShown()[0].Text.find("which conflicts with the name you have selected"),
              std::string::npos);
    EXPECT_EQ(std::string(TheState->CommandLineFile), folder_.File("Other.krfx"));
}

TEST_F(FileDialogsTest, TheNameFieldHolds260Characters) {
    // The count is 3 for the drive, 253 letters and 4 for the suffix.
    const std::string fits = "C:\\" + std::string(253, 'n') + ".kif"; // 260 characters
    Answers.push_back({fits, 0});
    EXPECT_EQ(ProjectFileDialog(nullptr, 31, 0), 0);
    EXPECT_EQ(std::string(TheState->CommandLineFile), fits);
    // One more letter after the drive makes 261 characters, which no longer fits.
    Answers.push_back({fits.substr(0, 3) + "n" + fits.substr(3), 0});
    EXPECT_EQ(ProjectFileDialog(nullptr, 31, 0), -1);
    // A failed dialog leaves the path from the earlier success in place.
    EXPECT_EQ(std::string(TheState->CommandLineFile), fits);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "File name error");
}

TEST_F(FileDialogsTest, DataFileDialogRefusesTheFileInUseAndWrongSuffixes) {
    const std::string inUse = folder_.File("Live.asc");
    FileWriteBytes(inUse, "records");
    char path[PathBufferSize] = "";
    char title[PathBufferSize] = "";
    // Differs from the file in use only in letter case, which Windows ignores, so it must be
    // recognised as the same file.
    Answers.push_back({folder_.File("LIVE.ASC"), 0});
    EXPECT_EQ(DataFileDialog(nullptr, true, 2, folder_.Path().c_str(), inUse.c_str(), path,
                             sizeof path, title, sizeof title),
              -1);
    EXPECT_EQ(Shown[0].Title, "Save TAVIR Data file");
    EXPECT_EQ(Shown[0].Filter, "Fixed format data file (asc,uni)|*.asc;*.uni|");
    EXPECT_TRUE(Shown[0].Flags & OFN_NOCHANGEDIR);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("You cannot overwrite the above file, it is being used."),
              std::string::npos);
    // Mode 2 empties the chosen file, so the refusal has to come before the file is opened for
    // writing.
    EXPECT_EQ(FileBytes(inUse), "records");

    // With false for binary data only cba is accepted, and the suffix is checked even in mode 3,
    // which creates nothing.
    Answers.push_back({folder_.File("New.dat"), 0});
    EXPECT_EQ(DataFileDialog(nullptr, false, 3, folder_.Path().c_str(), inUse.c_str(), path,
                             sizeof path, title, sizeof title),
              -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[1].Text,
              "You must use the correct suffix for binary data files (*.cba)");
    EXPECT_EQ(BoxesShown()[1].Caption, "");
}

TEST_F(FileDialogsTest, DataFileDialogModesOpenOrCreateTheFile) {
    char path[PathBufferSize];
    char title[PathBufferSize];
    // Mode 2 replaces the file with an empty one.
    const std::string made = folder_.File("New.asc");
    FileWriteBytes(made, "old");
    // The path buffer works both ways: what it holds on entry is offered in the dialog, and the
    // choice is written back to it.
    std::strcpy(path, made.c_str());
    Answers.push_back({made, 0});
    EXPECT_EQ(DataFileDialog(nullptr, true, 2, folder_.Path().c_str(), "", path, sizeof path, title,
                             sizeof title),
              0);
    EXPECT_EQ(Shown[0].Name, made); // an existing path is offered
    // The three bytes written above are gone, so the file was replaced during the call and not
    // left for the caller to empty.
    EXPECT_EQ(FileBytes(made), "");
    EXPECT_STREQ(title, "New.asc");

    // Mode 1 creates a missing file; mode 3 only names one.
    const std::string created = folder_.File("Made.cba");
    Answers.push_back({created, 0});
    EXPECT_EQ(DataFileDialog(nullptr, false, 1, folder_.Path().c_str(), "", path, sizeof path,
                             title, sizeof title),
              0);
    // The attributes can be read only if the file exists, so this shows that mode 1 made it.
    EXPECT_EQ(GetFileAttributesA(created.c_str()) != INVALID_FILE_ATTRIBUTES, true);
    Answers.push_back({folder_.File("Later.cba"), 0});
    EXPECT_EQ(DataFileDialog(nullptr, false, 3, folder_.Path().c_str(), "", path, sizeof path,
                             title, sizeof title),
              0);
    EXPECT_EQ(GetFileAttributesA(folder_.File("Later.cba").c_str()), INVALID_FILE_ATTRIBUTES);

    // Mode 0: a missing path given in is cleared; a name the dialog cannot
    // take is cleared and asked for once more; a missing file is refused.
    std::strcpy(path, folder_.File("Gone.asc").c_str());
    // One call uses both answers: the invalid name makes it ask again, and the second answer names
    // a file that does not exist.
    Answers.push_back({"", 0x3002}); // FNERR_INVALIDFILENAME
    Answers.push_back({folder_.File("Gone.asc"), 0});
    EXPECT_EQ(DataFileDialog(nullptr, true, 0, folder_.Path().c_str(), "", path, sizeof path, title,
                             sizeof title),
              -1);
    // Modes 2, 1 and 3 ran one dialog each and this call ran two, so entry 3 is its first.
    ASSERT_EQ(Shown.size(), 5u);
    EXPECT_EQ(Shown[3].Name, "");
    // The script does not enforce this flag, so the missing file gets through the dialog and the
    // function's own attempt to open it must fail.
    EXPECT_TRUE(Shown[3].Flags & OFN_FILEMUSTEXIST);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, folder_.File("Gone.asc") + "\rUnable to open the above file.");

    // The retry happens once only: a second invalid name ends the call with a box instead of a
    // third dialog.
    Answers.push_back({"", 0x3002});
    Answers.push_back({"", 0x3002});
    EXPECT_EQ(DataFileDialog(nullptr, true, 0, folder_.Path().c_str(), "", path, sizeof path, title,
                             sizeof title),
              -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[1].Text, "Data file name error");
}

// Returns the number of files chosen, or -1 if the choice is cancelled or any file in it is
// refused.
TEST_F(FileDialogsTest, SeveralDataFilesAreCheckedOneByOne) {
    FileWriteBytes(folder_.File("A.asc"), "a");
    FileWriteBytes(folder_.File("B.asc"), "b");
    char list[1024];
    // Written in octal because an octal escape stops at the letter A, whereas a hexadecimal one
    // would take the A as another digit.
    Answers.push_back({folder_.Path() + "\1A.asc\1B.asc\1", 0});
    EXPECT_EQ(DataFilesOpenDialog(nullptr, folder_.Path().c_str(), "", list, sizeof list), 2);
    EXPECT_EQ(Shown[0].Title, "Open one or more TAVIR data files");
    EXPECT_EQ(Shown[0].Filter, "ASCII data file (asc)|*.asc|");
    EXPECT_TRUE(Shown[0].Flags & OFN_ALLOWMULTISELECT);
    // The list keeps the dialog's layout of folder, zero byte, then names, so the first name
    // starts one past the folder's length.
    EXPECT_STREQ(list + folder_.Path().size() + 1, "A.asc");

    // A single choice arrives as one full path with no separate folder, and still counts as 1.
    Answers.push_back({folder_.File("A.asc"), 0});
    EXPECT_EQ(DataFilesOpenDialog(nullptr, folder_.Path().c_str(), "", list, sizeof list), 1);

    // The file in use is the second name in the list and is given in other letter case. It is
    // found only if the folder is joined to each name and case is ignored; one such file refuses
    // the whole choice.
    Answers.push_back({folder_.Path() + "\1A.asc\1B.asc\1", 0});
    EXPECT_EQ(DataFilesOpenDialog(nullptr, folder_.Path().c_str(), folder_.File("b.ASC").c_str(),
                                  list, sizeof list),
              -1);
    Answers.push_back({folder_.Path() + "\1A.asc\1C.txt\1", 0});
    EXPECT_EQ(DataFilesOpenDialog(nullptr, folder_.Path().c_str(), "", list, sizeof list), -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_NE(BoxesShown()[0].Text.find("it is being used"), std::string::npos);
    // The box shows the joined path, although the dialog delivered folder and name apart.
    EXPECT_EQ(BoxesShown()[1].Text.rfind(folder_.File("C.txt") + "\rThe file shown above has an "
                                                                 "incorrect suffix",
                                         0),
              0u);
}

// The data kind of the several-files dialog is switch 7 alone: a Balwent
// project (switch 3 'M') with character data once got the binary filter and
// refused its own .asc files.
TEST_F(FileDialogsTest, SeveralDataFilesFollowTheDataKindInEveryProject) {
    // Both files exist in every round, so only the suffix rule can make a difference.
    FileWriteBytes(folder_.File("A.asc"), "a");
    FileWriteBytes(folder_.File("A.cba"), "a");
    struct Case {
        char Switch3, Switch7;
        const char* Filter;
        const char* Chosen;
    } cases[] = {
        {' ', 'A', "ASCII data file (asc)|*.asc|", "A.asc"},
        {'M', 'A', "ASCII data file (asc)|*.asc|", "A.asc"},
        {' ', 'B', "Binary data file (cba)|*.cba|", "A.cba"},
        {'M', 'B', "Binary data file (cba)|*.cba|", "A.cba"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.Switch3) + c.Switch7);
        TheGlobal->ProjectSwitches[2] = c.Switch3;
        TheGlobal->ProjectSwitches[6] = c.Switch7;
        // Cleared in each round because the checks below look at entry 0 and expect exactly one
        // dialog and no box.
        Shown.clear();
        BoxesReset();
        char list[1024];
        Answers.push_back({folder_.File(c.Chosen), 0});
        EXPECT_EQ(DataFilesOpenDialog(nullptr, folder_.Path().c_str(), "", list, sizeof list), 1);
        ASSERT_EQ(Shown.size(), 1u);
        EXPECT_EQ(Shown[0].Filter, c.Filter);
        EXPECT_TRUE(BoxesShown().empty());
    }
}

// The several-files dialog gives a folder and names apart; joined, they may
// pass 259 characters.  The path is checked whole and refused as it stands,
// never cut to the name of another file.
TEST_F(FileDialogsTest, SeveralDataFilesWithAPathTooLongAreRefusedWhole) {
    // Fills the folder path up to 250 characters, counting the backslash. The scratch folder's own
    // path must be shorter than 249, or the unsigned subtraction leaves no letters or wraps round.
    const std::string deep =
        folder_.Path() + "\\" + std::string(250 - folder_.Path().size() - 1, 'd');
    ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
    char list[1024];
    // The backslash and Datafile1.asc add 14 characters, so the joined path has 264, although
    // folder and name are each short enough alone.
    Answers.push_back({deep + "\1Datafile1.asc\1", 0});
    EXPECT_EQ(DataFilesOpenDialog(nullptr, deep.c_str(), "", list, sizeof list), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    // The box shows the long path cut in its middle, with the file's own
    // name at its end.
    const std::string whole = deep + "\\Datafile1.asc";
    EXPECT_EQ(BoxesShown()[0].Text.rfind(BoxInsertText(whole) + "\r", 0), 0u)
        << BoxesShown()[0].Text;
    // The check above shortens the expected text in the same way, so it would pass even if the
    // file name were lost; this one makes sure that the name survives.
    EXPECT_NE(BoxInsertText(whole).find("\\Datafile1.asc"), std::string::npos);
}

// Completes the name from the project folder and switches in TheGlobal, then requires an accepted
// suffix and a file that can be opened. The box for a missing file names the completed path, so
// the user sees where it was sought.
TEST_F(FileDialogsTest, DataFileNameCheckFindsTheFileInTheProjectFolder) {
    char path[PathBufferSize];
    EXPECT_EQ(DataFileNameCheck(nullptr, "Data", path, sizeof path), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text.rfind(folder_.File("Data.asc") + "\rUnable to open the above "
                                                                    "file.  Please check",
                                         0),
              0u);
    FileWriteBytes(folder_.File("Data.asc"), "x");
    FileWriteBytes(folder_.File("Data.uni"), "x");
    // Both Data.asc and Data.uni exist now, and a name without a suffix takes asc.
    EXPECT_EQ(DataFileNameCheck(nullptr, "Data", path, sizeof path), 0);
    EXPECT_EQ(std::string(path), folder_.File("Data.asc"));
    // The output buffer may be left out when only the verdict is wanted.
    EXPECT_EQ(DataFileNameCheck(nullptr, "Data.uni"), 0);
    // This file does not exist either, but the box is about the suffix, so that is checked before
    // the file is looked for.
    EXPECT_EQ(DataFileNameCheck(nullptr, "Data.cba"), -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_NE(BoxesShown()[1].Text.find("incorrect suffix"), std::string::npos);
}
} // namespace
