// The view options dialog driven by its commands, the mode caption and the
// record status panes.
#include <gtest/gtest.h>

#include <string>

#include "dataentry/DataWindowFixture.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryKeys.h"
#include "project/ProjectFixture.h"
#include "resources/Zrpa.h"

namespace {
// Holds four entries in the order Q1, F1, V1, Q2, with the filter and the variable between the two
// questions. The start entry test expects the combo box to keep that order.
std::string Master() {
    return "Q B\nQ [Q1] First\nT S\nL 10L0\nR a\nR b\nQ E\n"
           "F B\nF [F1] Filter\nY Q1/1\nL 11\nF E\n"
           "V B\nV [V1] Variable\nT I\nL 12L2\nY 1\nV E\n"
           "Q B\nQ [Q2] Second\nT S\nL 20L0\nR a\nQ E\nZ \n";
}

// The steps a test asks of the dialog, run on it before OK or Cancel.
using DialogSteps = void (*)(HWND dialog);
// A plain function pointer, so the lambdas given to it cannot capture anything. These globals
// carry the wishes of a test into the runner and what the combo box held back out.
DialogSteps Steps = nullptr;
std::string ComboText;
bool ComboEnabled = true;
int Confirm = IDOK;

// Stands in for the modal run of the dialog. A modal loop would wait for a user; here the dialog
// is created, the steps are sent to it, and OK or Cancel follows, all before the call returns. The
// result is 0 for OK, and -1 for Cancel or a dialog that could not be created.
INT_PTR RunModeless(HWND owner, DataWindowRecord* record, DLGPROC procedure) {
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "DATAVIEWBOX", owner, procedure,
                                     reinterpret_cast<LPARAM>(record));
    if (dialog == nullptr)
        return -1;
    if (Steps)
        Steps(dialog);
    // The combo box is read after the steps and before OK or Cancel, while the dialog still
    // exists.
    HWND combo = GetDlgItem(dialog, IDDV_STARTENTRY);
    ComboEnabled = IsWindowEnabled(combo) != FALSE;
    ComboText.clear();
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // CB_GETLBTEXT is given no buffer size, so an entry must fit in 63 characters and the
        // ending null.
        char text[64] = "";
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        ComboText += std::string(text) + ";";
    }
    SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(Confirm), 0);
    // A modeless dialog has to be destroyed by its creator.
    DestroyWindow(dialog);
    return Confirm == IDOK ? 0 : -1;
}

// CheckDlgButton changes the tick without notifying the dialog, so the BN_CLICKED a real click
// would send is sent by hand.
void Click(HWND dialog, int id, bool on) {
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

class DataView : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        MasterLoad(Crlf(Master()));
        ASSERT_TRUE(window.Open(ModeTest));
        SetDataViewRunner(RunModeless);
        // The globals outlive a test, so steps or a Cancel left by the one before must be cleared.
        Steps = nullptr;
        Confirm = IDOK;
    }
    // Takes the runner away again, so that it does not stay set for tests outside this fixture.
    void TearDown() override { SetDataViewRunner(nullptr); }
    TestDataWindow window;
};
} // namespace

TEST_F(DataView, ListOptionsFollowTheList) {
    DataWindowRecord* r = window.Record;
    Steps = [](HWND dialog) {
        Click(dialog, IDDV_FILTERS, true);
        Click(dialog, IDDV_VARIABLES, true);
        // The list is switched off last, after filters and variables were ticked, so both ticks
        // have to be undone by it.
        Click(dialog, IDDV_ENTRYLIST, false);
    };
    EXPECT_EQ(DataViewOptions(window.Window, r), 0);
    EXPECT_EQ(r->ShowEntryList, 0);
    EXPECT_EQ(r->ShowFilters, 0) << "no list, no filters on it";
    EXPECT_EQ(r->ShowVariables, 0);

    // With the list the filters and variables are offered as start entries.
    Steps = [](HWND dialog) {
        Click(dialog, IDDV_ENTRYLIST, true);
        Click(dialog, IDDV_FILTERS, true);
        Click(dialog, IDDV_VARIABLES, true);
        HWND combo = GetDlgItem(dialog, IDDV_STARTENTRY);
        // Index 3 is V1, as {default} holds index 0. CB_SETCURSEL sends no CBN_SELCHANGE, so the
        // next line does.
        SendMessageA(combo, CB_SETCURSEL, 3, 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDDV_STARTENTRY, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
    };
    EXPECT_EQ(DataViewOptions(window.Window, r), 0);
    EXPECT_EQ(ComboText, "{default};Q1;F1;V1;Q2;");
    EXPECT_EQ(r->ShowFilters, 1);
    EXPECT_STREQ(r->StartAtEntry, "V1");

    // Cancel changes nothing.
    Confirm = IDCANCEL;
    // The history was on before, so an unticked box that reached the record would show as 0.
    Steps = [](HWND dialog) { Click(dialog, IDDV_HISTORY, false); };
    EXPECT_EQ(DataViewOptions(window.Window, r), -1);
    EXPECT_EQ(r->ShowHistory, 1);
}

TEST_F(DataView, IssuedSerialsHaveNoStartEntry) {
    DataWindowRecord* r = window.Record;
    r->Input.SerialMethod = SerialMethodIssue;
    EXPECT_EQ(DataViewOptions(window.Window, r), 0);
    EXPECT_FALSE(ComboEnabled);
    // Not even {default} is offered here.
    EXPECT_EQ(ComboText, "");
    EXPECT_STREQ(r->StartAtEntry, "");
}

TEST_F(DataView, OnlyChangedFontsAreMadeAgain) {
    DataWindowRecord* r = window.Record;
    const HFONT question = r->hQuestionFont;
    // The work copies start equal to the fonts in use, so the colour is the one difference: it is
    // taken over, no font is made and the result is 0.
    r->WorkQuestionLogFont = r->QuestionLogFont;
    r->WorkResponseLogFont = r->ResponseLogFont;
    r->WorkInfoLogFont = r->InfoLogFont;
    r->WorkQuestionColour = RGB(0, 0, 200);
    EXPECT_EQ(ApplyViewFonts(r), 0);
    EXPECT_EQ(r->hQuestionFont, question);
    EXPECT_EQ(r->QuestionColour, RGB(0, 0, 200));
    // In a LOGFONT a negative height measures the characters and a positive one the whole cell.
    r->WorkResponseLogFont.lfHeight = -20;
    EXPECT_EQ(ApplyViewFonts(r), 1);
    EXPECT_EQ(r->ResponseLogFont.lfHeight, 20) << "a character height is read as a cell height";
    EXPECT_LE(r->ResponseMetrics.tmHeight, 20) << "the cell, not the letters, is 20 high";
}

TEST_F(DataView, ModeCaptionAndRecordStatus) {
    DataWindowRecord* r = window.Record;
    auto pane = [&](int which) {
        char text[300] = "";
        GetWindowTextA(r->hwndStatus[which], text, sizeof text);
        return std::string(text);
    };
    SetDataMode(r, ModeVerify);
    EXPECT_EQ(pane(PaneMode), "Mode verify");
    EXPECT_TRUE(r->VerifyMode);
    EXPECT_TRUE(IsWindowEnabled(r->hwndNameList));
    SetDataMode(r, ModeSaving);
    EXPECT_EQ(pane(PaneMode), "Mode saving");
    EXPECT_TRUE(r->ViewMode);
    // Mode 0 has no caption and disables the name list.
    SetDataMode(r, 0);
    EXPECT_EQ(pane(PaneMode), "");
    EXPECT_FALSE(IsWindowEnabled(r->hwndNameList));

    r->DataFileOpen = 1;
    lstrcpyA(r->DataPath, "C:\\Proj\\Demo.asc");
    r->CurrentRecord.Serial = 17;
    r->ListCount = 0;
    r->RecordOpen = 1;
    SetDataMode(r, ModeInput);
    EXPECT_EQ(r->RecordOpen, 0) << "a change of mode closes the record on show";
    ShowRecordStatus(window.Window, r);
    EXPECT_EQ(pane(PaneSerial), "");
    // The mode change cleared RecordOpen, and the serial pane stays empty until it is set again.
    r->RecordOpen = 1; // a new record opened in the new mode
    ShowRecordStatus(window.Window, r);
    EXPECT_EQ(pane(PaneSerial), "Serial 17");
    EXPECT_EQ(pane(PaneRecords), "EMPTY LIST");
    EXPECT_EQ(pane(PanePosition), "");
    EXPECT_EQ(pane(PaneDataPath), "C:\\Proj\\Demo.asc");
    r->ListCount = 4;
    ShowRecordStatus(window.Window, r);
    EXPECT_EQ(pane(PaneRecords), "Records 4");
    EXPECT_EQ(pane(PanePosition), "New serial");
    r->CurrentRecord.FileKind = FileKindPartial;
    // The element counts from 0 and the pane from 1, so 2 is shown as 3.
    r->PartCurrentElement = 2;
    ShowRecordStatus(window.Window, r);
    EXPECT_EQ(pane(PanePosition), "Partial 3");
    SetDataMode(r, ModeUpdate);
    // The list position is shown as it is, with nothing added.
    r->ListPosition = 2;
    ShowRecordStatus(window.Window, r);
    EXPECT_EQ(pane(PanePosition), "Position 2");
    SetDataMode(r, ModeTest);
    ShowRecordStatus(window.Window, r);
    EXPECT_EQ(pane(PaneSerial), "") << "no serial in test mode";
    r->DataFileOpen = 0;
    ShowRecordStatus(window.Window, r);
    EXPECT_EQ(pane(PaneRecords), "");
    EXPECT_EQ(pane(PaneDataPath), "");
}
