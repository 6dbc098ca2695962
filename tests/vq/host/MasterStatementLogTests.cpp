// Master-text statements that the statement reader cannot classify are
// reported into the run log of a table run, once per call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vq/host/EngineFixture.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"

namespace {
// Puts a small master text into the memory block, steps through it with MFTStatementIn and
// compares the return codes, the statement text and the closed run log. The position variable
// carries the place from one call to the next. TearDown frees the text before the engine is taken
// down.
class MasterStatementLogTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        ProjectDefaultsSet(TheGlobal);
    }
    void TearDown() override {
        MFTFree();
        EngineTest::TearDown();
    }
    // A failing ASSERT_EQ leaves this function but not the test that called it. The copy adds no
    // terminating zero.
    static void MftPut(const std::string& text) {
        ASSERT_EQ(MFTAllocate(static_cast<int>(text.size())), 0);
        BlockLock<char> data(MFTHandle());
        std::memcpy(data.Get(), text.data(), text.size());
    }
};

TEST_F(MasterStatementLogTest, FirstFaultyLineOfACallIsLogged) {
    const std::string longLine = "C Q" + std::string(200, 'x');
    MftPut("C 9 first faulty\r\nC 8 second faulty\r\nS P W 78\r\n" + longLine +
           "\r\nK N [T] Title\r\nZ \r\n");
    OpenLog(RunModeBatch);
    int position = 0;
    char text[100];
    EXPECT_EQ(MFTStatementIn(&position, text, sizeof text), 2);
    EXPECT_STREQ(text, "P W 78");
    // This call resumes after the S line, so the long C line is its first faulty one and is
    // reported afresh.
    EXPECT_EQ(MFTStatementIn(&position, text, sizeof text), 302);
    const std::string log = CloseLog();
    EXPECT_NE(log.find(">>C 9 first faulty\r\n>>F 002 Unrecognised statement type\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("second faulty"), std::string::npos) << log;
    // At most 128 characters of the line.
    EXPECT_NE(log.find(">>" + longLine.substr(0, 128) + "\r\n"), std::string::npos) << log;
    EXPECT_TRUE(BoxesShown().empty());
}
} // namespace
