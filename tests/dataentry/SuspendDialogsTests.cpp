// The suspended-input box and the appointment list's row texts.
#include <gtest/gtest.h>

#include <cstring>

#include "dataentry/EngineFixture.h"
#include "dataentry/SuspendDialogs.h"
#include "dataentry/TelephoneServices.h"
#include "resources/Zrpa.h"

namespace {
// Checks the texts and image numbers of appointment rows, then the suspended-input box against a
// record in several end states. The box is created modeless with the record as its parameter, so a
// test can read its buttons and send it commands directly. For the telephone cases the service
// table's dialog procedures are replaced by fakes that answer at once, and the fakes report back
// through the globals declared ahead of them.
TEST(AppointmentListTest, AgesAndImages) {
    // Whole units, rounded down: 90 minutes is 1 hour, 1439 is 23 hours and 3000 is 2 days. The
    // unit stays plural even for 1.
    struct Age {
        int Minutes;
        const char* Text;
    } ages[] = {{10, "10 mins"}, {59, "59 mins"}, {90, "1 hours"}, {1439, "23 hours"},
                {3000, "2 days"}};
    for (const Age& a : ages)
        EXPECT_EQ(AppointmentAgeText(a.Minutes), a.Text) << a.Minutes;
    // Owners -1, -2 and the operator's own number give image 1, owner 0 gives 2 and another
    // operator 3. An appointment further ahead adds 3: for owner 9, 15 minutes still gives 3 and
    // 16 gives 6.
    struct Image {
        int Owner, Operator, Ahead, Expected;
    } images[] = {
        {-1, 7, 10, 1},       // the operator's own, due in 10 minutes
        {-1, 7, 24 * 60, 4},  // due tomorrow
        {7, 7, 0, 1},  {-2, 7, 0, 1}, {0, 7, 0, 2}, {0, 7, 16, 5}, {9, 7, 15, 3}, {9, 7, 16, 6},
    };
    for (const Image& i : images)
        EXPECT_EQ(AppointmentImage(i.Owner, i.Operator, i.Ahead), i.Expected)
            << i.Owner << " " << i.Ahead;
}

class AbortBoxTest : public EngineTest {};

TEST_F(AbortBoxTest, ANewRecordShowsNoDataAndReturnEndsTheBox) {
    Build(Question("Q1", "T S\nL 10L0\nR Yes\nR No\n"));
    record->CurrentRecord.Serial = 42;
    record->EndStatus = 0;
    HWND owner = TestWindowCreate("Owner");
    // WM_INITDIALOG is handled before this call returns, so the controls can be read straight
    // away.
    HWND box = CreateDialogParamA(GetModuleHandleA(nullptr), "DATAABORTBOX", owner, DialogAbort,
                                  reinterpret_cast<LPARAM>(record));
    ASSERT_NE(box, nullptr);
    char text[128] = "";
    SendDlgItemMessageA(box, IDD_RETRIEVEDLIST, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "{no data so far for this serial}");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(box, IDD_ABORTDISCARD)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(box, IDD_ABORTHISTORY)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(box, IDD_ABORTLATER)));
    GetWindowTextA(box, text, sizeof text);
    EXPECT_NE(std::strstr(text, "42"), nullptr) << text;
    DestroyWindow(box);

    // An abandoned record may be discarded; a successful one cannot be
    // continued later.
    for (int status : {10, 1}) {
        record->EndStatus = status;
        box = CreateDialogParamA(GetModuleHandleA(nullptr), "DATAABORTBOX", owner, DialogAbort,
                                 reinterpret_cast<LPARAM>(record));
        // IsWindowEnabled returns a BOOL, which need not be 1 when true; comparing it with 0 first
        // makes it a proper bool.
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(box, IDD_ABORTDISCARD)) != 0, status == 10);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(box, IDD_ABORTLATER)) != 0, status != 1);
        DestroyWindow(box);
    }
    DestroyWindow(owner);
}

// What the failure box was asked for, and the answer it gives.
int FailModes[4];
int FailCount = 0;
int FailAnswer = 3;
int AppointmentBoxes = 0;
// Ends the box during WM_INITDIALOG, so the modal call returns FailAnswer without waiting for
// anyone. It reads the mode through lParam, so the record must be passed as the dialog's
// parameter.
INT_PTR CALLBACK FakeFailBox(HWND box, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG)
        return FALSE;
    if (FailCount < 4)
        FailModes[FailCount] = reinterpret_cast<DataWindowRecord*>(lParam)->Link.FailureBoxMode;
    ++FailCount;
    EndDialog(box, FailAnswer);
    return TRUE;
}
INT_PTR CALLBACK FakeAppointmentBox(HWND box, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG)
        return FALSE;
    ++AppointmentBoxes;
    EndDialog(box, 2);
    return TRUE;
}
void RotateNothing(HWND, DataWindowRecord*, int) {}

// Regression: the box's reason went into a field nothing read, so the
// dialler link's failure box offered the wrong codes; a dead outcome was
// followed by the appointment box all the same.
TEST_F(AbortBoxTest, TheFailureBoxIsToldWhyAndTheAppointmentBoxFollowsOnlyAnAppointment) {
    Build(Question("Q1", "T S\nL 10L0\nR Yes\nR No\n") +
          Question("ZZZSR0", "T S\nL 20L0\nR Answered\nR No reply\nR Busy\n") +
          Question("ZZZCOM", "T C\nL 30L10\n"));
    TelephoneServices& phone = Telephone();
    // Telephone() gives a reference to a shared table, so a copy is kept and written back at the
    // end for later tests.
    const TelephoneServices kept = phone;
    phone.DialogFail = FakeFailBox;
    phone.DialogAppointment = FakeAppointmentBox;
    phone.CallHistoryRotate = RotateNothing;
    const int keptEdition = TestEditionCode;
    TestEditionCode = 32;
    HWND owner = TestWindowCreate("Owner");
    // Terminating asks with mode 2, or 3 after a hang-up, and continuing later with mode 1. The
    // appointment box follows just answer 2, and not when an appointment has already been made.
    struct Case {
        const char* Name;
        int Command, HungUp, Answer, AppointmentMade;
        int Mode, Appointments;
    } cases[] = {
        {"terminate", IDD_ABORTTERMINATE, 0, 3, 0, 2, 0},
        {"terminate after a hang-up", IDD_ABORTTERMINATE, 1, 3, 0, 3, 0},
        {"continue later, dead", IDD_ABORTLATER, 0, 3, 0, 1, 0},
        {"continue later, appointment", IDD_ABORTLATER, 0, 2, 0, 1, 1},
        {"continue later, appointment made", IDD_ABORTLATER, 0, 2, 1, 1, 0},
        {"continue later, left as sample", IDD_ABORTLATER, 0, 4, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        record->RecordChanged = 0;
        record->Tapi.HungUp = c.HungUp;
        record->AppointmentMade = c.AppointmentMade;
        // The expected modes are all above 0, so a mode the box failed to set would show.
        record->Link.FailureBoxMode = 0;
        FailCount = AppointmentBoxes = 0;
        FailAnswer = c.Answer;
        HWND box = CreateDialogParamA(GetModuleHandleA(nullptr), "DATAABORTBOX", owner,
                                      DialogAbort, reinterpret_cast<LPARAM>(record));
        ASSERT_NE(box, nullptr);
        // SendMessage returns after the command is handled, so both fake boxes have already come
        // and gone when the counts are checked.
        SendMessageA(box, WM_COMMAND, static_cast<WPARAM>(c.Command), 0);
        // FailModes is not cleared between cases; without a call in this case, its first entry
        // would be left from the one before.
        EXPECT_GE(FailCount, 1);
        EXPECT_EQ(FailModes[0], c.Mode);
        EXPECT_EQ(AppointmentBoxes, c.Appointments);
        DestroyWindow(box);
    }
    DestroyWindow(owner);
    TestEditionCode = keptEdition;
    phone = kept;
}
} // namespace
