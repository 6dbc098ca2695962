// A data window made narrower or wider shows its entry again for the new
// size, and keeps what is being keyed.
#include <gtest/gtest.h>

#include <string>

#include "core/MessageBox.h"
#include "dataentry/DataWindowFixture.h"
#include "dataentry/EntryEngine.h"
#include "project/ProjectFixture.h"

namespace {
std::string Q(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}

// Regression: the size message only moved the controls, so response rows
// kept the heights measured for the old width.
TEST(DataWindowResize, RowsAreMeasuredForTheNewWidthAndKeyedTextStays) {
    std::string words;
    for (int i = 0; i < 30; ++i)
        words += "several words ";
    ProjectStart();
    MasterLoad(Crlf(Q("LONG", "T S\nL 10L0\nR " + words + "\nR Short\n") +
                    Q("VISITS", "T I\nL 20L2\n") + "Z \n"));
    BoxesReset();
    TestDataWindow window;
    ASSERT_TRUE(window.Open(ModeInput));
    DataWindowRecord* r = window.Record;
    MoveWindow(window.Window, 0, 0, 1200, 700, TRUE);
    window.Pump();
    window.Show("LONG");
    ASSERT_STREQ(r->CurrentEntryName, "LONG");
    const int wide = r->RowHeights[0];
    MoveWindow(window.Window, 0, 0, 600, 700, TRUE);
    window.Pump();
    EXPECT_GT(r->RowHeights[0], wide);
    EXPECT_STREQ(r->CurrentEntryName, "LONG");

    window.Keys("2");
    ASSERT_STREQ(r->CurrentEntryName, "VISITS");
    SetWindowTextA(r->hwndResponseEdit, "12");
    window.Pump();
    MoveWindow(window.Window, 0, 0, 1000, 700, TRUE);
    window.Pump();
    char text[20] = "";
    GetWindowTextA(r->hwndResponseEdit, text, sizeof text);
    EXPECT_STREQ(text, "12");
    EXPECT_EQ(ValueInteger(r, window.Entry("VISITS")), EmptyValue64) << "stored only on leaving";
    window.MoveDown();
    EXPECT_EQ(ValueInteger(r, window.Entry("VISITS")), 12);
}
} // namespace
