/*
 * Runs the Triple-S and Ci3 imports on fixture copies in a scratch folder and dumps what comes
 * back: one master file for each Triple-S fixture, and printed result, messages and data for Ci3.
 */
#include <gtest/gtest.h>

#include "project/ImportFixture.h"
#include "project/ImportFrame.h"

namespace {
class TripleSImportTest : public testing::Test {
  protected:
    ImportOutcome Run(const std::string& fixture, const std::string& name) {
        return RunImport(ImportTripleS, ImportFixtureCopy(folder, fixture, name),
                         folder.File("Cafe.kdf"));
    }
    ScratchFolder folder;
};

TEST_F(TripleSImportTest, Dump) {
    for (const char* f : {"survey.xml", "survey.sss"}) {
        ImportOutcome o = Run(f, f);
        FileWriteBytes(std::string("Z:\\tmp\\golden_") + f + ".kdf", o.Master);
    }
}
} // namespace
namespace {
TEST(Ci3Dump, Dump) {
    ScratchFolder folder;
    // The import is given only visits.alp, but its two companions are put beside it under the same
    // base name first.
    for (const char* e : {"tab", "alp", "asc"})
        ImportFixtureCopy(folder, std::string("visits.") + e, std::string("visits.") + e);
    // The target folder is made before the import is pointed into it.
    CreateDirectoryA(folder.File("proj").c_str(), nullptr);
    ImportOutcome o = RunImport(ImportCi3, folder.File("visits.alp"), folder.File("proj\\Cafe.kdf"));
    printf("result %d\n%s\n", o.Result, o.Master.c_str());
    for (auto& m : o.Messages) printf("msg %u [%s]\n", m.Number, m.Inserted.c_str());
    for (auto n : o.LoadMessages) printf("load %u\n", n);
    printf("%s", FileBytes(folder.File("proj\\Cafe.asc")).c_str());
}
}
