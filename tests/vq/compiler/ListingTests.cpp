// The compile listing: a script's lines reach the listing file in order,
// trimmed of their trailing blanks, however many blocks they fill, and each
// listing replaces the one before it.
#include <gtest/gtest.h>

#include <string>

#include "core/TextHelpers.h"
#include "support/TestSupport.h"
#include "vq/compiler/CompilerFixture.h"
#include "vq/compiler/Compiler.h"

namespace {
TEST_F(CompilerTest, ListingHoldsEveryLineInOrderWhateverBlocksItFills) {
    const std::string path = scratch.File("s Listing.txt");
    const struct {
        int lines;
        int widest; // lines run from 0 to this many characters, and repeat
    } cases[] = {
        {3, 20},      // much less than a block
        {2000, 199},  // some blocks and a part of one
        {1, 0},       // one empty line
        {700, 93},    // a shorter listing over a longer one
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.lines);
        c->run.noListing = 0;
        CopyBounded(c->run.listingPath, sizeof c->run.listingPath, path);
        WriteListing(ListingOpen, nullptr, 0);
        ASSERT_EQ(c->listingOpen, 1);
        std::string expected = "\xEF\xBB\xBF";
        for (int i = 0; i < t.lines; ++i) {
            const int width = t.widest > 0 ? i % (t.widest + 1) : 0;
            std::string line(static_cast<size_t>(width), 'a');
            for (int k = 0; k < width; ++k)
                line[static_cast<size_t>(k)] = static_cast<char>('A' + (i + k) % 26);
            expected += line + "\r\n";
            line += std::string(static_cast<size_t>(i % 3), ' ');
            WriteListing(ListingWrite, line.c_str(), -1);
        }
        WriteListing(ListingClose, nullptr, 0);
        EXPECT_EQ(c->listingOpen, 0);
        const std::string written = FileBytes(path);
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
    }
}
} // namespace
