// The end box and the call history box, opened modally and driven by
// posted commands as a user would click them.
#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataentry/EngineFixture.h"
#include "resources/Zrpa.h"
#include "telephone/CallBoxes.h"
#include "telephone/CallEntries.h"
#include "telephone/SaveCheck.h"
#include "telephone/TelephoneOperations.h"

namespace {
// What the box showed, read just before the command is posted.
struct Seen {
    std::string Status, Quota;
    bool FinishVisible = false;
    LRESULT DefaultId = 0;
    int Rows = 0;
    // Two cells to a row in one flat list: row r has its first column at 2 * r and its second at 2
    // * r + 1.
    std::vector<std::string> Cells;
};
// These are globals because a timer callback gets no pointer of the caller's. RunBox sets Shown
// and Command before the box opens, and Drive uses them while it is up.
Seen Shown;
int Command = 0;
std::string ShortText;

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
    char name[16];
    GetClassNameA(window, name, sizeof name);
    // "#32770" is the class Windows gives its dialog boxes. Returning FALSE ends the search at the
    // first visible one.
    if (std::strcmp(name, "#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

std::string ItemText(HWND box, int id) {
    char text[256] = "";
    GetDlgItemTextA(box, id, text, sizeof text);
    return text;
}

// Serves both kinds of box. A control the box does not have reads as empty text or as not visible,
// so the end box leaves Rows at 0. While no box is up the timer is left running and tries again 20
// ms later.
void CALLBACK Drive(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &FindBox, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr)
        return;
    KillTimer(nullptr, id);
    Shown.Status = ItemText(box, IDDE_ENDSTATUS);
    Shown.Quota = ItemText(box, IDDE_ENDQUOTA);
    Shown.FinishVisible = IsWindowVisible(GetDlgItem(box, IDDE_ENDFINISH)) != 0;
    // The reply carries the button id in its low word and a flag in its high word, so the flag is
    // cut off before the compare.
    Shown.DefaultId = LOWORD(SendMessageA(box, DM_GETDEFID, 0, 0));
    HWND list = GetDlgItem(box, IDDH_LIST);
    if (list != nullptr) {
        Shown.Rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < Shown.Rows; ++row)
            for (int column = 0; column < 2; ++column) {
                char text[256] = "";
                LVITEMA item{};
                item.iSubItem = column;
                item.pszText = text;
                item.cchTextMax = sizeof text;
                SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                             reinterpret_cast<LPARAM>(&item));
                Shown.Cells.push_back(text);
            }
    }
    if (!ShortText.empty())
        SetDlgItemTextA(box, IDD_SHORT, ShortText.c_str());
    // Posted and not sent, so the box handles it after this callback has returned, with the
    // reading finished.
    PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(Command), 0);
}

INT_PTR RunBox(const char* name, DLGPROC procedure, DataWindowRecord* record, int command) {
    Shown = Seen{};
    Command = command;
    // Must come before DialogBoxParamA, which does not return until the box has closed. With no
    // window given, the system picks the timer id, and Drive gets it as its argument.
    SetTimer(nullptr, 0, 20, &Drive);
    return DialogBoxParamA(GetModuleHandleA(nullptr), name, nullptr, procedure,
                           reinterpret_cast<LPARAM>(record));
}

class CallBoxesTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A text left by an earlier test would otherwise be typed into this test's boxes.
        ShortText.clear();
    }
    void TearDown() override {
        TheState->Control.DiallerMode = 0;
        EngineTest::TearDown();
    }
};

TEST_F(CallBoxesTest, EndBoxShowsTheStatusAndAnswersItsButtons) {
    Build(Question("Q1", "T C\nL 10L5\n"));
    Text("Q1", "abc");
    const struct {
        const char* Name;
        int Status;
        int Paper;
        int Command;
        INT_PTR Result;
        const char* Text;
        LRESULT Default;
    } cases[] = {
        {"save", 1, 0, IDDE_ENDSAVE, 0, "Successful interview", IDOK},
        {"return", 5, 0, IDDE_ENDRETURN, -1, "*** PARTIAL INTERVIEW ***", IDOK},
        {"Enter ignored without paper input, then Escape", 10, 0, IDCANCEL, -1,
         "*** ABANDONED INTERVIEW ***", IDOK},
        {"Enter saves paper input", 2, 1, IDOK, 0, "*** OUT OF QUOTA ***", IDDE_ENDSAVE},
    };
    // Filled for all the cases, so the empty Quota expected for the other statuses shows that only
    // status 2 brings it up.
    std::strcpy(record->Input.OutOfQuotaText, "Q1/1  Young");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        record->EndStatus = c.Status;
        record->PaperLayout = c.Paper;
        EXPECT_EQ(RunBox("DATAENDBOX", &DataEnd, record, c.Command), c.Result);
        EXPECT_EQ(Shown.Status, c.Text);
        EXPECT_EQ(Shown.Quota, c.Status == 2 ? "Q1/1  Young" : "");
        EXPECT_FALSE(Shown.FinishVisible);
        EXPECT_EQ(Shown.DefaultId, c.Default);
    }
}

TEST_F(CallBoxesTest, FinishOffReportsTheCompletionAndReturns) {
    Build(Question("Q1", "T C\nL 10L5\n"));
    TheState->Control.DiallerMode = 2;
    record->DialerOn = 1;
    // A successful interview, yet the result is -1, the same as for the return button, where
    // saving gives 0. The completion code goes from 5 to 99 on the way.
    record->EndStatus = 1;
    record->Link.CompletionCode = 5;
    EXPECT_EQ(RunBox("DATAENDBOX", &DataEnd, record, IDDE_ENDFINISH), -1);
    EXPECT_TRUE(Shown.FinishVisible);
    EXPECT_EQ(record->Link.CompletionCode, 99);
}

// The highest number is the oldest call: ZZZSR2 fills the first row and ZZZSR0 the last. Only
// ZZZDT2 is given a date, so the middle row says "unknown". That row also shows ZZZLR1's "Rang
// out" in place of "No answer", the label of its code 2.
TEST_F(CallBoxesTest, HistoryListsCallsOldestFirstAndKeepsTheComment) {
    Build(Question("ZZZSR0", "T S\nL 10L0\nR Interview\nR No answer\nR Busy\n") +
          Question("ZZZSR1", "T S\nL 11L0\nR Interview\nR No answer\nR Busy\n") +
          Question("ZZZSR2", "T S\nL 12L0\nR Interview\nR No answer\nR Busy\n") +
          Question("ZZZLR1", "T C\nL 13L10\n") + Question("ZZZDT2", "T Y\nL 23L8\n") +
          Question("ZZZCOM", "T C\nL 31L20\n"));
    Code("ZZZSR0", 3);
    Code("ZZZSR1", 2);
    Text("ZZZLR1", "Rang out");
    Code("ZZZSR2", 2);
    Word("ZZZDT2", 20261214);
    Text("ZZZCOM", "old");
    ShortText = "call after six";
    EXPECT_EQ(RunBox("DATAHISTORYBOX", &DialogHistory, record, IDOK), 0);
    ASSERT_EQ(Shown.Rows, 3);
    EXPECT_NE(Shown.Cells[0].find("2026"), std::string::npos) << Shown.Cells[0];
    EXPECT_EQ(Shown.Cells[1], "No answer");
    EXPECT_EQ(Shown.Cells[2], "unknown");
    EXPECT_EQ(Shown.Cells[3], "Rang out");
    EXPECT_EQ(Shown.Cells[5], "Busy");
    EXPECT_STREQ(ValueText(record, E("ZZZCOM")), "call after six");
}
} // namespace
