// An entry may have one reject category at most (message 328 otherwise).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Messages.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MasterText.h"
#include "project/ProjectFixture.h"
#include "project/QuestionEntries.h"
#include "support/TestSupport.h"

namespace {
// Each case loads a short master text, reads entry Q1 back with its storage and runs the reject
// check on it, comparing both the result and the messages shown. A question reaches two reject
// categories through its T lines, a variable through its R conditions, where a lower-case r counts
// as well.
TEST(EntryReject, MoreThanOneRejectCategoryIsRefused) {
    const struct {
        const char* Name;
        const char* Text;
        int Result;
    } cases[] = {
        {"reject and user-defined reject", "Q B\nQ [Q1] One\nT S\nL 10L0\nR Yes\nR No\nT R\n"
                                           "R Not known\nT U\nQ E\n",
         -1},
        {"one reject category", "Q B\nQ [Q1] One\nT S\nL 10L0\nR Yes\nR No\nT R\nQ E\n", 0},
        {"variable with one R condition",
         "V B\nV [Q1] Variable\nT S\nL 10L0\nR Some\nY $Q2/1\nR Rest\nY R\nV E\n"
         "Q B\nQ [Q2] Two\nT S\nL 11L0\nR A\nR B\nQ E\n",
         0},
        {"variable with two R conditions",
         "V B\nV [Q1] Variable\nT S\nL 10L0\nR Rest\nY R\nR Also rest\nY r\nV E\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case names its entry Q1, so each needs a project of its own.
        ProjectStart();
        MasterLoad(Crlf(std::string(c.Text) + "Z \n"));
        BoxesReset();
        EntryHeader found{};
        ASSERT_GE(EntryFindByName("Q1", &found), 0);
        EntryHeader loaded{};
        int position = found.TextPosition;
        // The header from the directory only locates the text; the check is given the entry as
        // fully read.
        ASSERT_EQ(EntryReadIn(nullptr, LineMft, nullptr, &position, &loaded, &found, 1), 0);
        // Clearing the boxes again leaves only the messages of the check itself to be counted.
        BoxesReset();
        EXPECT_EQ(EntryRejectCheck(nullptr, &loaded), c.Result);
        EXPECT_EQ(MessageNumbersShown(),
                  c.Result < 0 ? std::vector<unsigned>{MsgRejectCategories}
                               : std::vector<unsigned>{});
        if (c.Result < 0) {
            // The message must name the entry at fault.
            EXPECT_NE(BoxesShown()[0].Text.find("Q1"), std::string::npos);
        }
        EntryStorageFree(nullptr, &loaded);
    }
}
} // namespace
