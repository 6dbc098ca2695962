// The select-entry box: what it offers for the kind letters, and a project
// with nothing to offer.
#include <gtest/gtest.h>

#include <cstring>

#include "core/GlobalRecord.h"
#include "project/EntryDirectory.h"
#include "project/ProjectFixture.h"
#include "project/SelectEntryBox.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"

namespace {
// Entries stand in the order S1, N1, V1, F1, G1, so V1 has index 2 counting from zero. The three E
// lines of G1 are what the tests see as G1%a, G1%b and G1%c.
const std::string SelectMaster =
    "Q B\nQ [S1] Single\nT S\nR a\nR b\nQ E\n"
    "Q B\nQ [N1] Number\nT I\nL 1L4\nQ E\n"
    "V B\nV [V1] Variable\nT M\nR a\nR b\nV E\n"
    "F B\nF [F1] Filter\nY S1/1\nF E\n"
    "G B [G1] Grid\nT M\nG Q\nQ [G1A] First\nT M\nE One\nE Two\nE Three\nG R\nR Yes\nR No\nG E\n"
    "Z \n";

// Offers follow the master's order, not that of the letters: "gqfv" starts with g, yet G1 comes
// last. With "m" the grid gives only its elements; adding g puts G1 itself after them.
TEST(SelectEntryBoxTest, KindLettersChooseTheOfferedEntries) {
    ProjectStart();
    MasterLoad(Crlf(SelectMaster));
    struct Case {
        const char* Kinds;
        std::vector<std::string> Offers;
    } cases[] = {
        {"gqfv", {"S1", "N1", "V1", "F1", "G1"}},
        {"gm", {"V1", "G1%a", "G1%b", "G1%c", "G1"}},
        {"m", {"V1", "G1%a", "G1%b", "G1%c"}},
        {"si", {"S1", "N1"}},
        {"f", {"F1"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectEntryOffers(c.Kinds), c.Offers) << c.Kinds;
}

TEST(SelectEntryBoxTest, AProjectWithoutEntriesOffersNothing) {
    ProjectStart();
    MasterLoad(Crlf("Z \n"));
    BoxesReset();
    char chosen[31] = "kept";
    EXPECT_EQ(SelectEntryBox(nullptr, "Select entry to view", "gqfv", chosen), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("No suitable entries found"), std::string::npos);
}
// The box driven as the operator would: OK with no row is refused, a
// chosen row gives its entry's index and name.
TEST(SelectEntryBoxTest, TheChosenRowGivesItsEntry) {
    ProjectStart();
    MasterLoad(Crlf(SelectMaster));
    BoxesReset();
    // The timer must be set before SelectEntryBox, which does not return until the box closes; the
    // box's own message loop runs this callback. It has no captures, as a TIMERPROC requires, and
    // ticks every 50 ms until the box is found.
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM found) {
                char title[64];
                GetWindowTextA(window, title, sizeof title);
                if (std::strcmp(title, "TAVIR - please select entry") != 0)
                    return TRUE;
                *reinterpret_cast<HWND*>(found) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&box));
        if (box == nullptr)
            return;
        // Stopped before the box is driven, so a later tick cannot repeat the steps.
        KillTimer(nullptr, id);
        SendMessageA(box, WM_COMMAND, IDOK, 0); // no row yet
        HWND list = GetDlgItem(box, IDD_MENULIST);
        SendMessageA(list, LB_SETCURSEL, 2, 0);
        // LB_SETCURSEL sends no LBN_SELCHANGE, so the notification a click would cause is sent by
        // hand.
        SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDD_MENULIST, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
        char text[200];
        GetDlgItemTextA(box, IDD_TEXT, text, sizeof text);
        EXPECT_NE(std::string(text).find("Variable"), std::string::npos) << text;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    char chosen[31] = "";
    EXPECT_EQ(SelectEntryBox(nullptr, "Select entry to view", "gqfv", chosen), 2);
    EXPECT_STREQ(chosen, "V1");
    // The one message comes from the first OK; the second, with V1 chosen, adds none.
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("You must choose an entry"), std::string::npos);
}
} // namespace
