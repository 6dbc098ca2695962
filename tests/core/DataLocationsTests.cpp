/*
 * Checks how data locations are validated, read from text and written back as text against the
 * project layout held in TheGlobal. The fixture zeroes that shared record around each test, and
 * the tests then set switches, record length, card types and code order before calling. Where a
 * location lies outside the layout, the code may ask to extend it; BoxReplyPush must queue the
 * answer before the call, and BoxesShown then tells which questions were asked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/DataLocations.h"
#include "core/GlobalRecord.h"
#include "support/TestSupport.h"

namespace {
// A project with data files (switch 1 'D') so that the layout questions are
// asked; each test changes what it needs.
class DataLocationTest : public testing::Test {
  protected:
    // The order matters: the defaults go into a zeroed record, and the switch is set after them so
    // that they cannot overwrite it.
    void SetUp() override {
        BoxesReset();
        GlobalRecordsZero();
        ProjectDefaultsSet(TheGlobal);
        TheGlobal->ProjectSwitches[0] = 'D';
    }
    void TearDown() override { GlobalRecordsZero(); }
    // Cards of 80 columns with only card 1 defined; every other entry of CardTypes must still be 0
    // for the tests below.
    static void CardProject() {
        TheGlobal->ProjectSwitches[12 - 1] = 'M';
        TheGlobal->RecordLength = 80;
        TheGlobal->CardTypes[0] = 1;
    }
};

// Values outside the range are refused without a question. A yes at 600 gives a length of 700, 100
// past the location; at 349950 that margin would pass 350000, and the length becomes the location
// itself.
TEST_F(DataLocationTest, SingleRecordRangeAndLengthQuestion) {
    TheGlobal->RecordLength = 500;
    EXPECT_EQ(DataLocationCheck(0), -1);
    EXPECT_EQ(DataLocationCheck(350001), -1);
    EXPECT_EQ(DataLocationCheck(500), 0);
    EXPECT_TRUE(BoxesShown().empty());

    BoxReplyPush("no");
    EXPECT_EQ(DataLocationCheck(600), -1);
    EXPECT_EQ(TheGlobal->RecordLength, 500);
    BoxReplyPush("yes");
    EXPECT_EQ(DataLocationCheck(600), 0);
    EXPECT_EQ(TheGlobal->RecordLength, 700);
    BoxReplyPush("yes");
    EXPECT_EQ(DataLocationCheck(349950), 0);
    EXPECT_EQ(TheGlobal->RecordLength, 349950);
    ASSERT_EQ(BoxesShown().size(), 3u);
    EXPECT_EQ(BoxesShown()[0].Text, "600\rDo you want to increase the record length (project "
                                    "global) to accomodate the above data location?");
    EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
}

// With switch 1 blank, locations beyond the record or on an undefined card are accepted, and
// neither the length nor the card types change.
TEST_F(DataLocationTest, FreeLayoutAsksNothing) {
    TheGlobal->ProjectSwitches[0] = ' ';
    TheGlobal->RecordLength = 500;
    EXPECT_EQ(DataLocationCheck(600), 0);
    EXPECT_EQ(TheGlobal->RecordLength, 500);
    CardProject();
    EXPECT_EQ(DataLocationCheck(305), 0);
    EXPECT_EQ(TheGlobal->CardTypes[2], 0);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(DataLocationTest, CardLocations) {
    CardProject();
    // A location is card times 100 plus column: 105 is card 1, column 5, and 180 is its last
    // column. 181 and 100 fall outside columns 1 to 80, and 99 has no card.
    struct Case {
        int Location;
        int Result;
    } cases[] = {{105, 0}, {180, 0}, {181, -1}, {100, -1}, {99, -1}, {100099, -1}, {-5, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(DataLocationCheck(c.Location), c.Result) << c.Location;
    EXPECT_TRUE(BoxesShown().empty());

    BoxReplyPush("yes");
    EXPECT_EQ(DataLocationCheck(205), 0);
    EXPECT_EQ(TheGlobal->CardTypes[1], 2);
    EXPECT_EQ(DataLocationCheck(210), 0); // now optional: no second question
    BoxReplyPush("no");
    EXPECT_EQ(DataLocationCheck(305), -1);
    EXPECT_EQ(TheGlobal->CardTypes[2], 0);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[0].Text, "205\rDo you want to add an optional card (project global) "
                                    "to accomodate the above data location?");
}

// The position is the one-based place of the code in CodeOrder, so 0 gives 10 and a small y gives
// 12. Kind 1 takes an optional plus number, kind 2 a checked location. The starting -7 shows which
// outputs stay untouched.
TEST_F(DataLocationTest, LocationCodesAreRead) {
    CardProject();
    std::strcpy(TheGlobal->CodeOrder, "1234567890XY");
    struct Case {
        const char* Text;
        int Kind;
        int Result;
        int Number;
        int Position;
    } cases[] = {
        {"+3/2", 1, 0, 3, 2},     {"/0", 1, 0, -7, 10},     {"+1/y", 1, 0, 1, 12},
        {"+0/1", 1, 0, -7, 1},    {"+/1", 1, -1, -7, -7},   {"3/1", 1, -1, -7, -7},
        {"+3/", 1, -1, -7, -7},   {"+3/12", 1, -1, -7, -7}, {"+3/Z", 1, -1, -7, -7},
        {"105/X", 2, 0, 105, 11}, {"0/1", 2, -1, -7, -7},   {"181/1", 2, -1, -7, -7},
        {"/1", 2, -1, -7, -7},    {"105/1", 3, -1, -7, -7}, {"+99999999999/1", 1, -1, -7, -7},
    };
    for (const Case& c : cases) {
        int number = -7;
        int position = -7;
        EXPECT_EQ(LocationCodeParse(nullptr, c.Text, c.Kind, &number, &position), c.Result)
            << c.Text;
        EXPECT_EQ(number, c.Number) << c.Text;
        EXPECT_EQ(position, c.Position) << c.Text;
    }
}

// The reverse of the parse: a position outside 1 to 12 is written as a question mark, and a kind 1
// number of 0 is left out.
TEST_F(DataLocationTest, LocationCodeTexts) {
    std::strcpy(TheGlobal->CodeOrder, "1234567890XY");
    struct Case {
        int Kind;
        int Number;
        int Position;
        const char* Text;
    } cases[] = {
        {1, 3, 2, "+3/2"}, {2, 205, 10, "205/0"}, {1, 0, 12, "/Y"},
        {2, -1, 0, "?/?"}, {2, 5, 13, "5/?"},     {1, 7, 0, "+7/?"},
    };
    for (const Case& c : cases) {
        char out[16];
        EXPECT_EQ(LocationCodeText(nullptr, c.Kind, c.Number, c.Position, out, sizeof out),
                  static_cast<int>(std::strlen(c.Text)));
        EXPECT_STREQ(out, c.Text);
    }
    // Room for two characters and the terminator, so 205/1 is cut to 20.
    char small[3];
    LocationCodeText(nullptr, 2, 205, 1, small, sizeof small);
    EXPECT_STREQ(small, "20");
}
} // namespace
