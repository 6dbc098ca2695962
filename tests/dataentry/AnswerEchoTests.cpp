// The echo line and the history of input: each shows the record on screen,
// the echo the entry shown, the history each stored answer once.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataWindowFixture.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/DemoJobFixture.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/RecordFlow.h"
#include "project/ProjectFixture.h"
#include "resources/Zrpa.h"

namespace {
std::vector<std::string> HistoryLines(const DataWindowRecord* record) {
    std::vector<std::string> lines;
    const auto count = SendMessageA(record->hwndHistory, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[600] = "";
        SendMessageA(record->hwndHistory, LB_GETTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(text));
        lines.emplace_back(text);
    }
    return lines;
}

std::wstring EchoOf(const DataWindowRecord* record) {
    wchar_t text[400] = L"";
    GetWindowTextW(record->hwndStatus[PaneKeyed], text, 400);
    return text;
}

// Regression: a move that is refused shows the entry again, and that used
// to log the previous answer a second time ("Q1 Supermarket" twice).
TEST_F(DataWindowStartUpTest, TheHistoryLogsEachStoredAnswerOnceAndStartsEmptyForANewRecord) {
    ASSERT_TRUE(Open()) << AllBoxes();
    DataWindowRecord* record = Record();
    ASSERT_STREQ(record->CurrentEntryName, "Q1");
    Keys("2"); // a one-column code moves on by itself
    ASSERT_STREQ(record->CurrentEntryName, "Q2");
    Command(IDM_MOVEDOWN); // Q2 has no answer: refused, shown again
    Command(IDM_MOVEDOWN);
    ASSERT_STREQ(record->CurrentEntryName, "Q2");
    EXPECT_EQ(HistoryLines(record), std::vector<std::string>{"Q1 \t2 "});

    // The next respondent's interviewer sees none of this record: neither
    // its history nor, while the start and dialling boxes are up for the
    // next call, its answer on the echo line.
    Command(IDM_MOVEUP);
    ASSERT_STREQ(record->CurrentEntryName, "Q1");
    ASSERT_NE(EchoOf(record), L"");
    ResetRecordState(window, record);
    EXPECT_TRUE(HistoryLines(record).empty());
    EXPECT_EQ(EchoOf(record), L"");
}

std::string Q(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}

// The echo line follows the line on screen: a display-only entry (as a
// telephone job's introduction) and the end line hold no answer, so they
// show nothing rather than an earlier line's value, such as the filter that
// ends the questionnaire.
TEST(AnswerEcho, TheEchoLineShowsTheAnswerOfTheEntryOnScreen) {
    ProjectStart();
    MasterLoad(Crlf(Q("NOTE", "T T\n") +
                    Q("SHOP", "T S\nL 10L0\nR Corner\nR Super\nR Market\n") +
                    "F B\nF [F1] Super shoppers\nL 11\nY $SHOP/2\nF E\n" +
                    Q("VISITS", "T I\nL 20L2\n") +
                    "V B\nV [V1] Visits and one\nT I\nL 30L3\nY $VISITS + 1\nV E\n" +
                    Q("SAY", "T V\n") + Q("LAST", "T S\nL 40L0\nR A\nR B\n") +
                    "F B\nF [F2] Said A\nL 41\nY $LAST/1\nF E\n" + "Z \n"));
    BoxesReset();
    TestDataWindow window;
    ASSERT_TRUE(window.Open(ModeTest));
    DataWindowRecord* r = window.Record;
    r->ShowFilters = r->ShowVariables = r->ShowDisplayOnly = 1;
    FillEntriesList(window.Window, r);
    window.Show("SHOP");
    window.Entry("NOTE").State = StateAnswered; // passed at the record's start

    window.Keys("2"); // moving forwards passes the filter by
    ASSERT_STREQ(r->CurrentEntryName, "VISITS");
    // Nothing keyed yet: the previous entry's keys are gone from the echo.
    EXPECT_EQ(EchoOf(r), L"");
    window.Keys("12", r->hwndResponseEdit);
    window.MoveDown();
    ASSERT_STREQ(r->CurrentEntryName, "SAY");
    SetWindowTextW(r->hwndVerbatimEdit, L"Fine");
    window.MoveDown();
    ASSERT_STREQ(r->CurrentEntryName, "LAST");

    const struct {
        const char* Entry;
        const wchar_t* Echo;
    } cases[] = {
        {"SHOP", L"2 "},               // the selected row's label
        {"F1", L"TRUE    $SHOP/2"},    // the filter's result and condition
        {"VISITS", L"12"},             // the stored number
        {"NOTE", L""},                 // display only: nothing to echo
        {"V1", L"$VISITS + 1"},        // a variable shows its formula
        {"SAY", L"Fine"},              // the verbatim answer
        {"LAST", L""},                 // no answer yet
    };
    for (const auto& c : cases) {
        window.Show(c.Entry);
        ASSERT_STREQ(r->CurrentEntryName, c.Entry);
        EXPECT_EQ(EchoOf(r), c.Echo) << c.Entry;
    }

    window.Show("LAST");
    window.Keys("1"); // the last question: on to the end line
    ASSERT_EQ(r->CurrentListItem, r->ListItemCount - 1);
    EXPECT_EQ(EchoOf(r), L"");
    ShowEntryAnswer(window.Window, r); // as the commands do after a move
    EXPECT_EQ(EchoOf(r), L"");
}
} // namespace
