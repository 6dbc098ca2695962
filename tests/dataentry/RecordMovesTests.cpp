// Moves that leave the entry on screen for another one or for the end of
// the record: the next question needing an answer and the leave check.
#include <gtest/gtest.h>

#include <string>

#include "core/MessageBox.h"
#include "dataentry/DataWindowCommands.h"
#include "dataentry/DataWindowFixture.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/TelephoneServices.h"
#include "project/ProjectFixture.h"
#include "resources/Zrpa.h"

namespace {
int Beeps = 0;
void CountBeep() {
    ++Beeps;
}

std::string Q(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}

const std::string Three = Q("SHOP", "T S\nL 10L0\nR Corner\nR Super\n") +
                          Q("VISITS", "T I\nL 20L2\n") + Q("LAST", "T S\nL 30L0\nR A\nR B\n") +
                          "Z \n";

// Regression: in view and update modes "Next question which needs an
// answer" only moved the walk position and showed nothing until the end.
TEST(NextNeededQuestion, StopsAtTheFirstEmptyEntryInViewAndUpdateModes) {
    SetErrorBeepHook(CountBeep);
    for (int mode : {ModeView, ModeUpdate}) {
        SCOPED_TRACE(mode);
        ProjectStart();
        MasterLoad(Crlf(Three));
        BoxesReset();
        TestDataWindow window;
        ASSERT_TRUE(window.Open(mode));
        DataWindowRecord* r = window.Record;
        SetValueCode(r, window.Entry("SHOP"), 1);
        SetValueCode(r, window.Entry("LAST"), 2);
        window.Show("SHOP");
        ASSERT_STREQ(r->CurrentEntryName, "SHOP");
        Beeps = 0;
        DataWindowJobCommand(window.Window, r, IDM_MOVELAST);
        EXPECT_STREQ(r->CurrentEntryName, "VISITS");
        EXPECT_EQ(Beeps, 1);
        EXPECT_EQ(r->RecordChanged, 0) << "looking is not changing";
    }
    SetErrorBeepHook(nullptr);
}

int SaveChecks = 0;
int CountSaveCheck(HWND, DataWindowRecord*, int) {
    ++SaveChecks;
    return 0;
}

// Regression: the check tested the pending quota point, so an unchanged
// new record with a confirmed appointment left without the save check.
TEST(LeaveRecord, AConfirmedAppointmentGoesThroughTheSaveCheck) {
    ProjectStart();
    MasterLoad(Crlf(Three));
    TestDataWindow window;
    ASSERT_TRUE(window.Open(ModeInput));
    DataWindowRecord* r = window.Record;
    auto kept = Telephone().RecordSaveCheck;
    Telephone().RecordSaveCheck = CountSaveCheck;
    const struct {
        int Appointment, PendingQuota, Checks;
    } cases[] = {{0, -1, 0}, {1, -1, 1}, {0, 2, 0}};
    for (const auto& c : cases) {
        SaveChecks = 0;
        r->RecordChanged = 0;
        r->AppointmentMade = c.Appointment;
        r->PendingQuotaCheck = c.PendingQuota;
        EXPECT_EQ(LeaveRecordCheck(window.Window, r, 0), 0);
        EXPECT_EQ(SaveChecks, c.Checks) << c.Appointment << " " << c.PendingQuota;
    }
    Telephone().RecordSaveCheck = kept;
}
} // namespace
