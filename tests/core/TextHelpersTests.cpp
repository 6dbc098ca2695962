#include <gtest/gtest.h>

#include <string>

#include "core/TextHelpers.h"

namespace {
TEST(MakePathTest, JoinsAndFolds) {
    struct Case {
        const char* Folder;
        const char* Name;
        const char* Extension;
        const char* Expected;
    } cases[] = {
        {"C:\\Data\\", "Job", "txt", "C:\\Data\\Job.txt"},
        {"C:\\Data\\Sub\\..", "x", "", "C:\\Data\\x"},
        {"C:\\Data\\.\\Sub", "x", nullptr, "C:\\Data\\Sub\\x"},
        {"C:\\a\\b\\..\\c", "", "", "C:\\a\\c"},
        {"C:\\Data/", "Job", "kdf", "C:\\Data\\Job.kdf"},
    };
    for (const Case& c : cases) {
        char out[261];
        MakePath(out, sizeof out, c.Folder, c.Name, c.Extension);
        EXPECT_STREQ(out, c.Expected) << c.Folder;
    }
}

TEST(MakePathTest, StaysWithinItsBuffers) {
    const std::string longFolder = "C:\\" + std::string(300, 'f');
    char out[261];
    MakePath(out, sizeof out, longFolder.c_str(), "name", "ext");
    EXPECT_LE(std::string(out).size(), 259u);
    char small[8];
    MakePath(small, sizeof small, "C:\\Data", "Job", "txt");
    EXPECT_STREQ(small, "C:\\Data");
}

TEST(PathSplitTest, SplitsFolderNameAndExtension) {
    struct Case {
        const char* Path;
        const char* Folder;
        const char* Name;
        const char* Extension;
    } cases[] = {
        {"C:\\Work\\Job 1.kif", "C:\\Work", "Job 1", "kif"},
        {"C:", "C:", "", ""},
        {"C:Job.kdf", "C:", "Job", "kdf"},
        {"Job.kdf", "", "Job", "kdf"},
        {"C:/Work/a.b/Job", "C:\\Work\\a.b", "Job", ""},
        {"C:\\Work\\.\\Job.tar.gz", "C:\\Work", "Job.tar", "gz"},
    };
    for (const Case& c : cases) {
        char folder[261], name[261], extension[261];
        PathSplit(c.Path, folder, sizeof folder, name, sizeof name, extension, sizeof extension);
        EXPECT_STREQ(folder, c.Folder) << c.Path;
        EXPECT_STREQ(name, c.Name) << c.Path;
        EXPECT_STREQ(extension, c.Extension) << c.Path;
    }
}
} // namespace
