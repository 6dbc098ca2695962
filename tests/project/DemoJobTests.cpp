#include <gtest/gtest.h>

#include "project/EntryDirectory.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

namespace {
std::string DemoText() {
    return FileBytes(FixturePath("../demo/Demo.kdf"));
}

// The demonstration job's master file loads without a single message and
// writes back as it stands.
TEST(DemoJobTest, MasterFileLoadsWithoutAFault) {
    ProjectStart();
    BoxesReset();
    const std::string text = DemoText();
    ASSERT_FALSE(text.empty());
    MasterLoad(text);
    EXPECT_TRUE(BoxesShown().empty()) << BoxesShown().front().Text;
    EXPECT_EQ(MasterCompose(), text);
}
} // namespace
