// The internal run files in the kfile folder and as temporary files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vq/host/EngineFixture.h"
#include "vq/host/RunFiles.h"

// Opens and closes run files by kind and checks the path, handle and temporary flag that the
// engine state keeps for each, as well as what is left on disk. SetUp points the engine at a
// script in the scratch folder and makes the kfile folder there. Tests that expect a failure open
// the run log first and read the error lines from it after CloseLog.
class RunFilesTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::strcpy(vq->scriptFolder, scratch.Path().c_str());
        // The run files take the script's name with their own extension, so survey.stp leads to
        // survey.icf, survey.ilf and so on.
        std::strcpy(vq->scriptName, "survey.stp");
        CreateDirectoryA(scratch.File("kfile").c_str(), nullptr);
    }
};

TEST_F(RunFilesTest, CreatesInTheKfileFolder) {
    ASSERT_EQ(OpenRunFile(vq, RunFileIcf, RunFileCreate), 0);
    EXPECT_EQ(std::string(vq->runFilePath[0]), scratch.File("kfile\\survey.icf"));
    HANDLE first = vq->runFile[0];
    // An open file is left alone, whatever kind is asked for.
    EXPECT_EQ(OpenRunFile(vq, RunFileIcf, RunFileRead), 0);
    EXPECT_EQ(vq->runFile[0], first);
    CloseRunFile(vq, RunFileIcf);
    EXPECT_EQ(vq->runFile[0], INVALID_HANDLE_VALUE);
    EXPECT_NE(GetFileAttributesA(scratch.File("kfile\\survey.icf").c_str()),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(OpenRunFile(vq, 5, RunFileCreate), 0);
}

TEST_F(RunFilesTest, TidyMakesTemporaryFilesThatVanish) {
    vq->tidy = 1;
    ASSERT_EQ(OpenRunFile(vq, RunFileIcf, RunFileCreate), 0);
    // Copied as a string, because the next open writes another path into the same field.
    const std::string first = vq->runFilePath[0];
    EXPECT_NE(first.find("tav"), std::string::npos);
    EXPECT_EQ(vq->runFileTemporary[0], 1);
    // With tidy set, asking to create the file while it is open replaces it: the first file is
    // gone from the disk and a second one stands in its place.
    ASSERT_EQ(OpenRunFile(vq, RunFileIcf, RunFileCreate), 0);
    const std::string second = vq->runFilePath[0];
    EXPECT_EQ(GetFileAttributesA(first.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(second.c_str()), INVALID_FILE_ATTRIBUTES);
    CloseRunFile(vq, RunFileIcf);
    EXPECT_EQ(GetFileAttributesA(second.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(vq->runFileTemporary[0], 0);
}

TEST_F(RunFilesTest, LabelsBesideTheScriptAreFound) {
    FileWriteBytes(scratch.File("survey.ilf"), "labels");
    ASSERT_EQ(OpenRunFile(vq, RunFileIlf, RunFileRead), 0);
    EXPECT_EQ(std::string(vq->runFilePath[1]), scratch.File("survey.ilf"));
    CloseRunFile(vq, RunFileIlf);
}

TEST_F(RunFilesTest, TablesAreOnlyLookedForInTheKfileFolder) {
    FileWriteBytes(scratch.File("survey.itf"), "tables");
    vq->runMode = RunModeBatch;
    OpenLog(RunModeBatch);
    // The file beside the script exists, so the failure shows that this kind is not searched
    // there. The logged path names the kfile folder.
    EXPECT_EQ(OpenRunFile(vq, RunFileItf, RunFileRead), -1);
    EXPECT_EQ(vq->runFile[3], INVALID_HANDLE_VALUE);
    const std::string log = CloseLog();
    EXPECT_NE(log.find(">>" + scratch.File("kfile\\survey.itf") + "\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(">>M00136 Unable to open the file shown above."), std::string::npos) << log;
}

// A run file path too long for its field is refused whole, never cut into
// another file's name.
TEST_F(RunFilesTest, APathTooLongForItsFieldIsRefused) {
    std::string folder = scratch.Path() + "\\";
    // Brings the folder to PathBufferSize - 8 characters. The 17 characters of \kfile\survey.icf
    // then make the whole path 9 longer than PathBufferSize.
    folder.append(PathBufferSize - 8 - folder.size(), 'f');
    std::strcpy(vq->scriptFolder, folder.c_str());
    vq->runMode = RunModeBatch;
    OpenLog(RunModeBatch);
    EXPECT_EQ(OpenRunFile(vq, RunFileIcf, RunFileCreate), -1);
    EXPECT_EQ(vq->runFile[0], INVALID_HANDLE_VALUE);
    const std::string log = CloseLog();
    EXPECT_NE(log.find(">>" + folder + "\\kfile\\survey.icf\r\n"), std::string::npos) << log;
}

TEST_F(RunFilesTest, ExitClosesAndDeletesTemporaryFiles) {
    vq->tidy = 1;
    ASSERT_EQ(OpenRunFile(vq, RunFileIdf, RunFileCreate), 0);
    const std::string path = vq->runFilePath[2];
    // The run file is still open at this point, so closing it and deleting it is left to
    // EngineExit.
    EngineExit("X");
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}
