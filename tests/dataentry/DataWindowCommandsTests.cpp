// The response list's paging commands: where the top row moves.
#include <gtest/gtest.h>

#include <vector>

#include "dataentry/DataWindowCommands.h"
#include "resources/Zrpa.h"

namespace {
TEST(ResponsePaging, TopRowAfterEachCommand) {
    const std::vector<int> even(10, 10); // ten rows of 10 pixels
    std::vector<int> mixed = {10, 40, 10, 10, 40, 10, 10, 10};
    struct Case {
        const char* Name;
        int Command, Top, Area;
        const std::vector<int>* Heights;
        int Expected;
    };
    const Case cases[] = {
        {"home", IDM_HOME, 5, 30, &even, 0},
        {"page down moves at least one row", IDM_PAGEDOWN, 0, 30, &even, 1},
        {"page down: two rows back from the row that fills the area", IDM_PAGEDOWN, 3, 30, &even,
         4},
        {"page down past everything: the last row", IDM_PAGEDOWN, 2, 1000, &even, 9},
        {"page up: two rows on from the row that fills the area, at most top - 1", IDM_PAGEUP, 6,
         30, &even, 5},
        {"page up past the start: row 0", IDM_PAGEUP, 1, 1000, &even, 0},
        {"page up with a tall row", IDM_PAGEUP, 5, 45, &mixed, 4},
        {"end: cut to the last row", IDM_END, 0, 30, &even, 9},
        {"end with the whole list shorter than the area: row 0", IDM_END, 4, 1000, &even, 0},
        {"end over a tall row", IDM_END, 0, 70, &mixed, 7},
        {"page down over a tall row", IDM_PAGEDOWN, 0, 45, &mixed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ResponseTopAfter(c.Command, c.Top, c.Area, *c.Heights), c.Expected);
    }
    EXPECT_EQ(ResponseTopAfter(IDM_PAGEDOWN, 0, 30, {}), 0);
}
} // namespace
