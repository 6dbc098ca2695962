// The data window over a questionnaire whose entries list leaves entries
// out (a system entry, a variable, a filter holding input and a hidden
// filter come before the questions under test): commands that move by
// lines land on the entry they mean.  Keys and commands are posted to the
// real window and the data file is read back.
#include <gtest/gtest.h>

#include <string>

#include "core/GlobalRecord.h"
#include "dataentry/DemoJobFixture.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/TelephoneServices.h"
#include "project/ProjectFixture.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "telephone/SaveCheck.h"
#include "telephone/TelephoneOperations.h"

namespace {
std::string Q(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}

// Indexes: ZZZVER 0, V0 1, Q1 2, FHOLD 3, F1 4, Q2 5, Q3 6, ZZZEND 7, Q9 8.
// Lines in input mode: Q1 0, Q2 1, Q3 2, Q9 3, the end 4.  The layouts put
// the same entries in one record of character data, on two cards, or in
// column-binary data.
enum class Layout { Single, Cards, Binary };
std::string MasterOf(Layout layout) {
    // Column c of the single record; on cards, card 1 up to column 50 and
    // card 2 after it.
    const auto at = [&](int column) {
        if (layout != Layout::Cards)
            return std::to_string(column);
        return std::to_string(column <= 50 ? 100 + column : 200 + column - 50);
    };
    std::string header = "C Q [LINES] Entries without lines\nC D Demo.asc\nC S 1L5\nC V 25.1\n";
    header += layout == Layout::Cards ? "C C 6L2\nC L 60\nC R 1\nC R 2\n" : "C L 100\n";
    // Switch 7: A character data, B column-binary; switch 12: S one record.
    header += layout == Layout::Binary  ? "C U D     BQ E S F\n"
              : layout == Layout::Cards ? "C U D     A    M\n"
                                        : "C U D     AQ E S F\n";
    return header + Q("ZZZVER", "T I\nL " + at(80) + "L5\n") + "V B\nV [V0] Variable V0\nT I\nL " +
           at(86) + "L2\nY 1+1\nV E\n" + Q("Q1", "T S\nL " + at(10) + "L0\nR One\nR Two\nR Three\n") +
           "F B\nF [FHOLD] Filter FHOLD\nT H\nL " + at(15) + "\nY Q1/3\nF E\n" +
           "F B\nF [F1] Filter F1\nL " + at(11) + "\nY Q1/1\nF E\n" +
           Q("Q2", "T S\nL " + at(12) + "L0\nB [F1]\nR Yes\nR No\n") +
           Q("Q3", "T S\nL " + at(13) + "L0\nR Yes\nR No\n") +
           Q("ZZZEND", "T S\nL " + at(60) + "L2\nR a\nR b\nR c\nR d\nR e\nR f\nR g\nR h\nR i\nR j\n") +
           Q("Q9", "T S\nL " + at(22) + "L0\nR Yes\nR No\n") + "Z \n";
}
const std::string Master = MasterOf(Layout::Single);

// The stored record: Q1 1 (F1 passed), Q2 1, Q3 2, ended successfully, Q9 1.
std::string StoredLine() {
    std::string line(100, ' ');
    const auto put = [&](int column, const std::string& text) {
        line.replace(static_cast<size_t>(column - 1), text.size(), text);
    };
    put(1, "00001");
    put(10, "1");
    put(11, "1");
    put(12, "1");
    put(13, "2");
    put(15, "0");
    put(60, "01");
    put(22, "1");
    put(80, "20251");
    put(86, " 2");
    return line;
}

int EndBoxAccepted(HWND, DataWindowRecord*) {
    return 0;
}

class EntryLinesWindow : public DataWindowStartUpTest {
  protected:
    void SetUp() override {
        InstallTelephoneServices();
        DataWindowStartUpTest::SetUp();
        SetEndBoxHook(EndBoxAccepted);
        edition = TheGlobal->EditionCode;
        FileWriteBytes(folder.File("Demo.kdf"), Crlf(Master));
        FileWriteBytes(folder.File("Demo.asc"), StoredLine() + "\r\n");
    }
    void TearDown() override {
        SetEndBoxHook(nullptr);
        TheGlobal->EditionCode = edition;
        DataWindowStartUpTest::TearDown();
    }
    int edition = 0;
    std::string Current() {
        DataWindowRecord* r = Record();
        if (r == nullptr || r->CurrentValueType == 0)
            return "{end}";
        return r->CurrentEntryName;
    }
    std::string Lines() {
        DataWindowRecord* r = Record();
        std::string out;
        for (int line = 0; line < r->ListItemCount; ++line) {
            const int value = LineValue(r, line);
            out += std::string(out.empty() ? "" : " ") +
                   (value == EndListLine ? "{end}" : r->pdsAll[value].Name);
        }
        return out;
    }
    std::string DataLines() { return FileBytes(folder.File("Demo.asc")); }
};

// Cancel in the hold-input box goes back to the question before the
// filter, not on past it; OK and Yes let the move through.
TEST_F(EntryLinesWindow, HoldInputCancelGoesBackToTheQuestionBeforeTheFilter) {
    ASSERT_TRUE(Open()) << AllBoxes();
    ASSERT_EQ(Lines(), "Q1 Q2 Q3 Q9 {end}");
    ASSERT_EQ(Current(), "Q1");
    BoxesReset();
    BoxReplyPush("2"); // Cancel
    Keys("3");
    ASSERT_EQ(BoxesShown().size(), 1u) << AllBoxes();
    EXPECT_EQ(BoxesShown()[0].Text, "FHOLD. Filter FHOLD");
    EXPECT_EQ(Current(), "Q1");
    BoxReplyPush("1"); // OK
    BoxReplyPush("6"); // Yes
    Command(IDM_MOVEDOWN);
    EXPECT_EQ(Current(), "Q3") << "F1 fails, so Q2 is passed";
}

// F12 before the end status is set: the entries after ZZZEND are still
// shown, and one that needs an answer keeps the operator there.
TEST_F(EntryLinesWindow, SavingShowsTheClosingEntriesAfterTheEndStatus) {
    const std::string before = DataLines();
    ASSERT_TRUE(Open()) << AllBoxes();
    Keys("2");
    ASSERT_EQ(Current(), "Q3");
    Keys("1");
    // The end status is set, so the operator stands at the last question.
    ASSERT_EQ(Current(), "Q9");
    Command(IDM_MOVEUP);
    ASSERT_EQ(Current(), "Q3");
    DataWindowRecord* r = Record();
    r->EndStatus = 0;
    r->WalkPosition = 6;
    r->AppointmentMade = 1; // saved as a partial interview without the abort box
    Command(IDM_SAVESERIAL);
    EXPECT_EQ(Current(), "Q9") << AllBoxes();
    EXPECT_EQ(DataLines(), before) << "nothing is saved while Q9 waits";
    EXPECT_EQ(ValueCode(r, r->pdsAll[r->Sys.ZZZEND]), 5);
}

// Opening a record on the view option's start entry: an entry without a
// line of its own opens on the first line after it.
TEST_F(EntryLinesWindow, StartAtEntryOpensOnTheFirstLineAtOrAfterIt) {
    SerialsEntered();
    const struct {
        const char* Start;
        const char* Shown;
    } cases[] = {{"Q3", "Q3"}, {"F1", "Q2"}, {"V0", "Q1"}, {"ZZZEND", "Q9"}};
    ASSERT_TRUE(Open()) << AllBoxes();
    TheGlobal->EditionCode = 31; // system entries have no lines
    for (const auto& c : cases) {
        DataWindowRecord* r = Record();
        lstrcpynA(r->StartAtEntry, c.Start, sizeof r->StartAtEntry);
        Command(IDM_SERIALFIRST);
        ASSERT_EQ(r->Mode, ModeView) << c.Start;
        EXPECT_EQ(Current(), c.Shown) << c.Start;
    }
}

// In the full editions system entries have lines only where nothing is
// keyed: the list is filled again when the mode changes.
TEST_F(EntryLinesWindow, SystemLinesFollowTheMode) {
    SerialsEntered();
    ASSERT_TRUE(Open()) << AllBoxes();
    TheGlobal->EditionCode = 10;
    DataWindowRecord* r = Record();
    ASSERT_EQ(r->Mode, ModeInput);
    Command(IDM_SERIALFIRST);
    ASSERT_EQ(r->Mode, ModeView);
    EXPECT_EQ(Lines(), "ZZZVER Q1 Q2 Q3 ZZZEND Q9 {end}");
    EXPECT_EQ(Current(), "ZZZVER");
    Command(IDM_ADDSERIAL);
    ASSERT_EQ(r->Mode, ModeInput);
    EXPECT_EQ(Lines(), "Q1 Q2 Q3 Q9 {end}");
    EXPECT_EQ(Current(), "Q1");
}
} // namespace

namespace {
// A record keyed new and then updated with nothing but its first answer
// keyed again is rewritten byte for byte: its end status, the version stamp
// and the variable are read back, count as set, and are written again.
TEST_F(EntryLinesWindow, AnUpdateRewritesWhatNobodyTouched) {
    const struct {
        const char* Name;
        Layout Kind;
    } layouts[] = {{"single record", Layout::Single},
                   {"column-binary", Layout::Binary},
                   {"cards", Layout::Cards}}; // the cards last: their card types stay
    SerialsEntered();
    TheGlobal->EditionCode = 31; // the update opens on Q1
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.Name);
        FileWriteBytes(folder.File("Demo.kdf"), Crlf(MasterOf(layout.Kind)));
        FileWriteBytes(folder.File("Demo.asc"), "");
        ASSERT_TRUE(Open()) << AllBoxes();
        DataWindowRecord* r = Record();
        ASSERT_EQ(r->Mode, ModeInput);
        ASSERT_EQ(Current(), "Q1");
        Keys("2");
        ASSERT_EQ(Current(), "Q3");
        Keys("1");
        ASSERT_EQ(Current(), "Q9");
        Keys("1"); // the end of the walk saves the record
        const std::string keyed = DataLines();
        ASSERT_FALSE(keyed.empty()) << AllBoxes();

        Command(IDM_UPDATESERIAL);
        ASSERT_EQ(r->Mode, ModeUpdate);
        ASSERT_EQ(r->CurrentRecord.Serial, 1);
        ASSERT_EQ(Current(), "Q1");
        EXPECT_EQ(ValueCode(r, r->pdsAll[r->Sys.ZZZEND]), 1) << AllBoxes();
        Keys("2");
        ASSERT_EQ(r->RecordChanged, 1);
        Command(IDM_SAVESERIAL);
        EXPECT_EQ(DataLines(), keyed) << AllBoxes();
        DestroyWindow(window);
        MessagesPump();
    }
}
} // namespace
