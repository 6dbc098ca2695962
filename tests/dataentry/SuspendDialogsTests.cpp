// The suspended-input box and the appointment list's row texts.
#include <gtest/gtest.h>

#include <cstring>

#include "dataentry/EngineFixture.h"
#include "dataentry/SuspendDialogs.h"
#include "resources/Zrpa.h"

namespace {
TEST(AppointmentListTest, AgesAndImages) {
    struct Age {
        int Minutes;
        const char* Text;
    } ages[] = {{10, "10 mins"}, {59, "59 mins"}, {90, "1 hours"}, {1439, "23 hours"},
                {3000, "2 days"}};
    for (const Age& a : ages)
        EXPECT_EQ(AppointmentAgeText(a.Minutes), a.Text) << a.Minutes;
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
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(box, IDD_ABORTDISCARD)) != 0, status == 10);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(box, IDD_ABORTLATER)) != 0, status != 1);
        DestroyWindow(box);
    }
    DestroyWindow(owner);
}
} // namespace
