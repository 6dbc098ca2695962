// The answer controls' notifications sent to a data window of the
// demonstration job: what each does to the answer, the echo pane, the
// record's changed flag and the focus, and the refusals that beep.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "core/MessageBox.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/DemoJobFixture.h"
#include "project/EntryDirectory.h"
#include "resources/Zrpa.h"

namespace {
int Beeps = 0;
void CountBeep() {
    ++Beeps;
}

class DataWindowNotify : public DataWindowStartUpTest {
  protected:
    void SetUp() override {
        DataWindowStartUpTest::SetUp();
        Beeps = 0;
        SetErrorBeepHook(CountBeep);
        ASSERT_TRUE(Open()) << AllBoxes();
        r = Record();
        ASSERT_NE(r, nullptr);
    }
    void TearDown() override {
        SetErrorBeepHook(nullptr);
        DataWindowStartUpTest::TearDown();
    }
    // Another test program on the same desktop may have taken the
    // activation since the window opened; focus checks need it back.
    void Activate() {
        HWND top = GetAncestor(window, GA_ROOT);
        if (GetActiveWindow() != top) {
            SetForegroundWindow(top);
            SetActiveWindow(top);
        }
    }
    // The focus can only be seen while no other test program has taken the
    // activation in the meantime.
    bool StillActive() { return GetActiveWindow() == GetAncestor(window, GA_ROOT); }
    // Sends a control's notification to the window as the control would.
    void Notify(int control, int code) {
        Activate();
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(control, code),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, control)));
        MessagesPump();
    }
    // Picks the entry on the entries list, as a click on its line does.
    void Pick(const char* name) {
        const int lines = static_cast<int>(SendMessageA(r->hwndNameList, LB_GETCOUNT, 0, 0));
        for (int line = 0; line < lines; ++line) {
            const LRESULT item = SendMessageA(r->hwndNameList, LB_GETITEMDATA, line, 0);
            if (item >= 0 && item < r->EntryTableCount &&
                std::string(r->pdsAll[item].Name) == name) {
                SendMessageA(r->hwndNameList, LB_SETCURSEL, line, 0);
                Notify(IDDE_NAMELIST, LBN_SELCHANGE);
                return;
            }
        }
        FAIL() << name << " is not on the list";
    }
    std::wstring Echo() {
        wchar_t text[300] = L"";
        GetWindowTextW(r->hwndStatus[PaneKeyed], text, 300);
        return text;
    }
    std::string Stored(const char* name) {
        for (int i = 0; i < r->EntryTableCount; ++i)
            if (std::string(r->pdsAll[i].Name) == name) {
                char text[5001] = "";
                EntryValueText(window, r, &r->pdsAll[i], text, sizeof text);
                return text;
            }
        return "(no entry)";
    }
    // Selects exactly these rows of the response list, the caret on the last.
    void SelectRows(std::initializer_list<int> rows) {
        HWND list = r->hwndResponseList;
        ++r->TextUpdateDepth;
        SendMessageA(list, LB_SETSEL, FALSE, -1);
        int caret = 0;
        for (int row : rows) {
            SendMessageA(list, LB_SETSEL, TRUE, row);
            caret = row;
        }
        SendMessageA(list, LB_SETCARETINDEX, caret, 0);
        --r->TextUpdateDepth;
        Notify(IDDE_RESPLIST, LBN_SELCHANGE);
    }
    std::string Selected() {
        std::string rows;
        const int count = static_cast<int>(SendMessageA(r->hwndResponseList, LB_GETCOUNT, 0, 0));
        for (int row = 0; row < count; ++row)
            rows += SendMessageA(r->hwndResponseList, LB_GETSEL, row, 0) > 0 ? '1' : '0';
        return rows;
    }
    DataWindowRecord* r = nullptr;
};

// One record keyed through the controls' notifications alone, entry by
// entry, with the refusals each entry's controls give on the way.
TEST_F(DataWindowNotify, ARecordKeyedThroughTheControlsNotifications) {
    ASSERT_STREQ(r->CurrentEntryName, "Q1");
    // Q1 has no answer yet: picking a later entry stores nothing, beeps
    // and keeps Q1.
    Pick("Q3");
    EXPECT_STREQ(r->CurrentEntryName, "Q1");
    EXPECT_GT(Beeps, 0);

    // Controls that do not fit the entry beep, change nothing and give the
    // focus back to the window.
    const auto refused = [&](int control, int code) {
        Beeps = 0;
        const int changed = r->RecordChanged;
        Notify(control, code);
        EXPECT_EQ(Beeps, 1) << r->CurrentEntryName << " " << control;
        EXPECT_EQ(r->RecordChanged, changed) << r->CurrentEntryName << " " << control;
        if (StillActive()) {
            EXPECT_EQ(GetFocus(), window) << r->CurrentEntryName << " " << control;
        }
    };
    refused(IDDE_RESPEDIT, EN_CHANGE);
    refused(IDDE_RESPVERB, EN_CHANGE);
    // While the window itself changes a control, notifications are ignored.
    Beeps = 0;
    ++r->TextUpdateDepth;
    Notify(IDDE_RESPEDIT, EN_CHANGE);
    --r->TextUpdateDepth;
    EXPECT_EQ(Beeps, 0);

    // Single-coded: of two selections only the caret's stands.
    SelectRows({0, 2});
    EXPECT_EQ(Selected(), "00100");
    EXPECT_EQ(r->RecordChanged, 1);
    Notify(IDDE_RESPLIST, LBN_KILLFOCUS);
    EXPECT_EQ(Stored("Q1"), "Market");
    Pick("Q2");
    ASSERT_STREQ(r->CurrentEntryName, "Q2");
    EXPECT_EQ(r->CurrentValueType, TypeMulti);

    // Multi-coded: several stand together, and the echo names them.
    Beeps = 0;
    SelectRows({0, 1});
    EXPECT_EQ(Selected(), "1100");
    EXPECT_FALSE(Echo().empty());
    EXPECT_EQ(Beeps, 0);
    Pick("Q3");
    ASSERT_STREQ(r->CurrentEntryName, "Q3");
    refused(IDDE_RESPLIST, LBN_SELCHANGE);

    // The narrow edit: setting its text sends the change notification;
    // a number is normalised in the edit and the echo.
    SetWindowTextA(r->hwndResponseEdit, "12x");
    MessagesPump();
    char text[40] = "";
    GetWindowTextA(r->hwndResponseEdit, text, sizeof text);
    EXPECT_STREQ(text, "12");
    EXPECT_EQ(Echo(), L"12");
    Notify(IDDE_RESPEDIT, EN_KILLFOCUS);
    EXPECT_EQ(Stored("Q3"), "12");
    Beeps = 0;
    Pick("Q4");
    ASSERT_STREQ(r->CurrentEntryName, "Q4");
    SetWindowTextA(r->hwndResponseEdit, "12.5");
    MessagesPump();
    Notify(IDDE_RESPEDIT, EN_KILLFOCUS);
    Pick("Q5");
    ASSERT_STREQ(r->CurrentEntryName, "Q5");

    // The date picker: focus sets today when it has no value; a change
    // marks the record changed.
    NMHDR header{GetDlgItem(window, IDDE_DATETIME), IDDE_DATETIME,
                 static_cast<UINT>(NM_SETFOCUS)};
    SendMessageA(window, WM_NOTIFY, IDDE_DATETIME, reinterpret_cast<LPARAM>(&header));
    SYSTEMTIME shown{};
    EXPECT_EQ(SendMessageA(header.hwndFrom, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown)),
              GDT_VALID);
    Pick("Q6");
    ASSERT_STREQ(r->CurrentEntryName, "Q6");

    // A text answer echoes as typed.
    SetWindowTextA(r->hwndResponseEdit, "Ann Lee");
    MessagesPump();
    EXPECT_EQ(Echo(), L"Ann Lee");
    Pick("Q7");
    ASSERT_STREQ(r->CurrentEntryName, "Q7");
    ASSERT_EQ(r->CurrentValueType, TypeVerbatim);
    refused(IDDE_RESPEDIT, EN_CHANGE);

    // The wide verbatim edit echoes its text whole, in any script.
    Beeps = 0;
    // (A multi-line edit does not report text set from outside.)
    SetWindowTextW(r->hwndVerbatimEdit, L"Gr\u00FC\u00DFe aus K\u00F6ln \u20AC \u65E5");
    Notify(IDDE_RESPVERB, EN_CHANGE);
    EXPECT_EQ(Echo(), L"Gr\u00FC\u00DFe aus K\u00F6ln \u20AC \u65E5");
    EXPECT_EQ(Beeps, 0);
}

TEST_F(DataWindowNotify, TheTextPanesGiveTheFocusBack) {
    for (int control : {IDDE_QUESTION, IDDE_PUNCHER, IDDE_MULTIFLAG}) {
        Activate();
        SetFocus(r->hwndNameList);
        const int code = control == IDDE_MULTIFLAG ? STN_CLICKED : EN_SETFOCUS;
        if (StillActive()) {
            ASSERT_EQ(GetFocus(), r->hwndNameList);
        }
        Notify(control, code);
        if (StillActive()) {
            EXPECT_EQ(GetFocus(), window) << control;
        }
    }
}
} // namespace
