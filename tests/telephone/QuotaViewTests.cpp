// The quota view: row images, cells and sort orders of quota lines, the
// dialog over a real quota file, and the quota file's name dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ColumnWidths.h"
#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/NumberTexts.h"
#include "dataentry/RecordLocks.h"
#include "project/InputFile.h"
#include "project/ProjectFixture.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "telephone/QuotaView.h"
#include "telephone/TelephoneOperations.h"

namespace {
// Builds a quota line for the tests below. The braces start every field at zero, so Rejected and
// both percentages stay 0 unless a test sets them afterwards. Each line belongs to entry Q1,
// response 1. The text is copied without a length check, so it must fit the line's Text field.
QuotaLine Line(int state, int wanted, int saved, int finished = 0, int progress = 0,
               const char* text = "cell") {
    QuotaLine line{};
    line.State = state;
    line.Wanted = wanted;
    line.Saved = saved;
    line.Finished = finished;
    line.Progress = progress;
    line.Code = 1;
    std::strcpy(line.EntryName, "Q1");
    std::strcpy(line.Text, text);
    return line;
}

TEST(QuotaRows, Images) {
    struct ImageCase {
        QuotaLine Quota;
        int Image;
    };
    // The sum T is Saved + Finished + Progress, taken as a percentage of Wanted. 24 % gives image
    // 0, 25 % image 1, 30 + 10 + 10 = 50 % image 2, and both 75 % and 90 % image 3. A full sum is
    // not enough for image 5: 8 + 2 fills 10 but gives 4, because only 6 + 4 or the like in Saved
    // alone counts as reached. A Wanted of zero or missing gives 6 whatever was saved, a missing
    // count adds nothing (9 of 10 is still 3), and the states other than target ignore the counts.
    const ImageCase cases[] = {
        {Line(QuotaTarget, 10, 6, 2, 1), 3}, // 9 of 10: 90 %
        {Line(QuotaTarget, 10, 10), 5},      // reached
        {Line(QuotaTarget, 10, 8, 2), 4},    // the interviews in progress may fill it
        {Line(QuotaTarget, 100, 30, 10, 10), 2},
        {Line(QuotaTarget, 100, 25), 1},
        {Line(QuotaTarget, 100, 24), 0},
        {Line(QuotaTarget, 0, 3), 6},
        {Line(QuotaTarget, MissingInt32, 0), 6},
        {Line(QuotaTarget, 10, MissingInt32, MissingInt32, 9), 3},
        {Line(QuotaOff, 10, 1), 7},
        {Line(QuotaAll, 10, 1), 8},
        {Line(QuotaNone, 10, 1), 9},
        // T x 100 in 64 bits.
        {Line(QuotaTarget, 2000000000, 1000000000, 500000000), 3},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Quota.Wanted) + "/" + std::to_string(c.Quota.Saved));
        EXPECT_EQ(QuotaRowImage(c.Quota), c.Image);
    }
}

TEST(QuotaRows, Cells) {
    using Cells = std::array<std::string, QuotaColumnCount>;
    // Finished and in-progress interviews do not lower what is still needed: the fourth cell is 10
    // - 6 = 4, not 10 - 9. Rejected is also 4 here and fills the ninth cell, after the two
    // percentages.
    QuotaLine target = Line(QuotaTarget, 10, 6, 2, 1);
    target.Rejected = 4;
    target.FinishedPercent = 80;
    target.ProgressPercent = 50;
    EXPECT_EQ(QuotaRowCells(target),
              (Cells{"cell", "10", "6", "4", "2", "1", "80", "50", "4", "Q1", "1"}));
    // An ineligible line keeps one count, its rejections (3). The 6 saved stay hidden, and words
    // replace the Wanted number.
    QuotaLine none = Line(QuotaNone, 10, 6);
    none.Rejected = 3;
    EXPECT_EQ(QuotaRowCells(none),
              (Cells{"cell", "Ineligible", "", "", "", "", "", "", "3", "Q1", "1"}));
    EXPECT_EQ(QuotaRowCells(Line(QuotaAll, 10, 6)),
              (Cells{"cell", "Accept all", "", "", "", "", "", "", "", "Q1", "1"}));
    EXPECT_EQ(QuotaRowCells(Line(QuotaOff, 10, 6)),
              (Cells{"cell", "Not in use", "", "", "", "", "", "", "", "Q1", "1"}));
}

// The rows' texts in the order a sort code puts them.
std::vector<std::string> Sorted(const std::vector<QuotaLine>& lines, int code) {
    std::vector<const QuotaLine*> rows;
    for (const QuotaLine& line : lines)
        rows.push_back(&line);
    std::stable_sort(rows.begin(), rows.end(), [code](const QuotaLine* a, const QuotaLine* b) {
        return QuotaListSort(a, b, code) < 0;
    });
    std::vector<std::string> texts;
    for (const QuotaLine* row : rows)
        texts.push_back(row->Text);
    return texts;
}

// The lines without a target stand between the others, so a sort that left them in place would be
// noticed. The names give Wanted - Saved, for example 10 - 2 for "needs 8".
const std::vector<QuotaLine> SortLines = {
    Line(QuotaAll, 0, 0, 0, 0, "all"),          Line(QuotaTarget, 10, 2, 0, 0, "needs 8"),
    Line(QuotaOff, 0, 0, 0, 0, "off"),          Line(QuotaTarget, 10, 9, 0, 0, "needs 1"),
    Line(QuotaNone, 0, 0, 0, 0, "none"),        Line(QuotaTarget, 0, 0, 0, 0, "no target"),
    Line(QuotaTarget, 20, 15, 0, 0, "needs 5"),
};

TEST(QuotaRows, SortOrders) {
    // Clicking "Needed" twice: greater first, then smaller first; the
    // cells without a target come last both times.
    int code = QuotaSortCodeAfterClick(0, ColNeeded);
    // A first click on a column gives its bare number, which means greatest first. A second click
    // adds QuotaSortAscending, and a third comes back to the bare number. The tail "no target",
    // "all", "none", "off" is the same in both directions and differs from the input order, so the
    // comparison itself ranks those lines.
    EXPECT_EQ(code, ColNeeded);
    EXPECT_EQ(Sorted(SortLines, code),
              (std::vector<std::string>{"needs 8", "needs 5", "needs 1", "no target", "all", "none",
                                        "off"}));
    code = QuotaSortCodeAfterClick(code, ColNeeded);
    EXPECT_EQ(code, ColNeeded + QuotaSortAscending);
    EXPECT_EQ(Sorted(SortLines, code),
              (std::vector<std::string>{"needs 1", "needs 5", "needs 8", "no target", "all", "none",
                                        "off"}));
    EXPECT_EQ(QuotaSortCodeAfterClick(code, ColNeeded), ColNeeded);
    // The text column: the file's order, then reversed.
    EXPECT_EQ(Sorted(SortLines, 0)[0], "all");
    // The flag alone is column 0 reversed, so the last of SortLines comes first. In the next check
    // the same row leads for another reason: its 15 is the greatest Saved.
    EXPECT_EQ(Sorted(SortLines, QuotaSortAscending)[0], "needs 5");
    EXPECT_EQ(Sorted(SortLines, ColSaved)[0], "needs 5");
    // Entry and Response cannot be sorted by; -1 says that the click gives no sort code.
    EXPECT_EQ(QuotaSortCodeAfterClick(0, ColEntry), -1);
    EXPECT_EQ(QuotaSortCodeAfterClick(0, ColResponse), -1);
}

// ---- The dialog over a quota file -------------------------------------------------
const char* const Header = "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected"
                           ",Finished,Finished %,Progress,Progress %\r\n";

// Runs the real dialog procedure on a quota file in a scratch folder. The helpers drive the box
// with the messages Windows would send and read back what the list shows.
class QuotaViewTest : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        // The questionnaire must be loaded before a quota file is read, since the reader refuses
        // lines whose entry or response code it does not know. Q1 has three responses, one for
        // each line of the file.
        MasterLoad(Crlf("Q B\nQ [Q1] Sex\nT S\nL 20L0\nR A\nR B\nR C\nQ E\nZ \n"));
        InitCommonControls();
        InputSettingsInit(&input);
        path = Folder.File("survey Quota.csv");
        lstrcpynA(input.QuotaFilePath, path.c_str(), PathBufferSize);
        FileWriteBytes(path, std::string(Header) + "TARGET,\"Q1\",1,\"Men\",10,6,1,2,80,1,50\r\n"
                                                   "ALL,\"Q1\",2,\"Women\",,3,0,0,0,0,0\r\n"
                                                   "TARGET,\"Q1\",3,\"Other\",5,1,0,0,0,0,0\r\n");
        ASSERT_EQ(QuotaFileOpen(nullptr, &input, 0, 1), 0);
        // Clears the message boxes recorded so far, so a test sees only those its own steps raise.
        BoxesReset();
    }
    void TearDown() override {
        // The window goes first: its state points at the input record, whose lines and file are
        // released next.
        if (box != nullptr)
            DestroyWindow(box);
        QuotaLinesFree(&input);
        QuotaFileClose(nullptr, &input, 0);
    }
    // The box is modeless, so the call returns at once and the test has to pump the messages
    // itself. The view state travels to the dialog procedure in the creation parameter.
    void Open() {
        box = CreateDialogParamA(GetModuleHandleA(nullptr), "QUOTAVIEWBOX", nullptr,
                                 DialogQuotaView, reinterpret_cast<LPARAM>(&view));
        ASSERT_NE(box, nullptr);
        list = GetDlgItem(box, IDQV_LIST);
        MessagesPump();
    }
    // Reads one column from top to bottom as displayed, so the result also shows the current sort
    // order. Texts longer than 99 characters are cut.
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> texts;
        for (int row = 0; row < ListView_GetItemCount(list); ++row) {
            char text[100] = "";
            ListView_GetItemText(list, row, column, text, sizeof text);
            texts.push_back(text);
        }
        return texts;
    }
    // Imitates a click on a heading. SendMessage returns only after the dialog has handled the
    // notification, so the list can be checked straight away.
    void ClickColumn(int column) {
        NMLISTVIEW click{};
        click.hdr.hwndFrom = list;
        click.hdr.idFrom = IDQV_LIST;
        click.hdr.code = LVN_COLUMNCLICK;
        click.iSubItem = column;
        SendMessageA(box, WM_NOTIFY, IDQV_LIST, reinterpret_cast<LPARAM>(&click));
    }
    std::string Status() const {
        char text[100] = "";
        GetDlgItemTextA(box, IDQV_STATUS, text, sizeof text);
        return text;
    }

    ScratchFolder Folder;
    std::string path;
    InputSettingsRecord input;
    // Holds the address of the record above, which is how a test can see the sort code the dialog
    // stores.
    QuotaViewState view{&input, {}, nullptr};
    HWND box = nullptr;
    HWND list = nullptr;
};

TEST_F(QuotaViewTest, ShowsSortsAndRefreshes) {
    Open();
    EXPECT_EQ(Column(ColText), (std::vector<std::string>{"Men", "Women", "Other"}));
    EXPECT_EQ(Column(ColWanted), (std::vector<std::string>{"10", "Accept all", "5"}));
    // Wanted - Saved: 10 - 6 and 5 - 1 are both 4. The accept-all line has no target and stays
    // blank.
    EXPECT_EQ(Column(ColNeeded), (std::vector<std::string>{"4", "", "4"}));
    // The file is not held: another station can lock it.
    HANDLE other = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    EXPECT_TRUE(HandleCanLock(other, 0, 1000));
    FileClose(&other);

    // Greatest first gives 6, 3, 1, which is also the file's order, so the stored sort code is
    // checked too. Only the second click, 1, 3, 6, moves rows. "Women" is placed by its 3 saved
    // although an accept-all line shows no count.
    ClickColumn(ColSaved);
    EXPECT_EQ(input.QuotaSortCode, ColSaved);
    EXPECT_EQ(Column(ColText), (std::vector<std::string>{"Men", "Women", "Other"}));
    ClickColumn(ColSaved);
    EXPECT_EQ(Column(ColText), (std::vector<std::string>{"Other", "Women", "Men"}));
    // With this variable set, the box stays on the screen for that many milliseconds, still
    // handling its messages, so that it can be looked at.
    if (const char* hold = std::getenv("TAVIR_HOLD_BOX")) {
        const DWORD until = GetTickCount() + static_cast<DWORD>(std::atoi(hold));
        while (GetTickCount() < until) {
            MessagesPump();
            Sleep(20);
        }
    }

    // Another station counts; while a row is selected the timer only says
    // the view is old.
    FileWriteBytes(path, std::string(Header) + "TARGET,\"Q1\",1,\"Men\",10,9,1,0,80,0,50\r\n");
    ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    // The timer message is sent directly, so the test need not wait for the real interval. Three
    // rows remain although the file now has one cell.
    SendMessageA(box, WM_TIMER, IDQV_TIMER, 0);
    EXPECT_EQ(Status(), QuotaViewNotCurrent);
    EXPECT_EQ(Column(ColText).size(), 3u);
    // Index -1 addresses all rows, so nothing is selected any more and the next timer message
    // reads the file again, clears the status and shows the single cell.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    SendMessageA(box, WM_TIMER, IDQV_TIMER, 0);
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(Column(ColSaved), (std::vector<std::string>{"9"}));
    EXPECT_TRUE(BoxesShown().empty());
}

// "Needed" and "Response" were cut by their 50- and 60-pixel columns under
// a wider font: every heading fits its column at the list's font.
TEST_F(QuotaViewTest, HeadingsAreShownWhole) {
    Open();
    // The macro picks only the titles out of the column table, in the table's order, so titles[c]
    // belongs to list column c.
    const char* titles[QuotaColumnCount] = {
#define TAVIR_QUOTA_COLUMN_TITLE(name, title, width, align) title,
        TAVIR_QUOTA_COLUMNS(TAVIR_QUOTA_COLUMN_TITLE)
#undef TAVIR_QUOTA_COLUMN_TITLE
    };
    int total = 0;
    for (int c = 0; c < QuotaColumnCount; ++c) {
        EXPECT_GE(ListView_GetColumnWidth(list, c), ListColumnWidth(list, 0, &titles[c], 1))
            << titles[c];
        total += ListView_GetColumnWidth(list, c);
    }
    // And the last of them ("Response") still lies inside the list, with
    // room for its scroll bar: the box grows to its columns.
    RECT client{};
    GetClientRect(list, &client);
    // A client area starts at 0, so its right edge is its width. The columns together must leave
    // the width of a vertical scroll bar free.
    EXPECT_LE(total, client.right - GetSystemMetrics(SM_CXVSCROLL));
}

TEST_F(QuotaViewTest, UnreadableFileClosesTheView) {
    FileWriteBytes(path, std::string(Header)); // no cells: message 134
    Open();
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{134});
    EXPECT_EQ(ListView_GetItemCount(list), 0);
}

// ---- The quota file's name -------------------------------------------------------------
struct Reply {
    BOOL Chosen;
    DWORD Error;
    const char* Name;
};
std::vector<Reply> Replies;
std::vector<std::string> Titles;
// Stands in for the system's file dialog. The buffer carries the proposed name in and the chosen
// name out, so the title and proposal are recorded before the answer overwrites it. Each call uses
// up one reply, so a test must supply as many as the dialog is shown times.
BOOL PlayDialog(OPENFILENAMEA* dialog, bool, DWORD* error) {
    Titles.push_back(std::string(dialog->lpstrTitle) + " [" + dialog->lpstrFile + "]");
    const Reply reply = Replies.front();
    Replies.erase(Replies.begin());
    lstrcpynA(dialog->lpstrFile, reply.Name, static_cast<int>(dialog->nMaxFile));
    *error = reply.Error;
    return reply.Chosen;
}

TEST(QuotaFileName, Dialog) {
    ProjectStart();
    // The proposed name comes from the project file: Demo.kif leads to "Demo Quota.csv" in the
    // same folder.
    std::strcpy(TheState->ProjectFilePath, "C:\\Proj\\Demo.kif");
    SetFileDialogRunner(PlayDialog);
    struct NameCase {
        const char* Name;
        int Save;
        std::vector<Reply> Play;
        int Result;
        std::vector<unsigned> Messages;
        std::vector<std::string> Titles;
    };
    // The suffix check ignores case: Q.CSV is accepted, while Q.txt gives message 111. Cancel is
    // silent. An invalid name opens the dialog a second time with an empty proposal, not with the
    // rejected "x"; another dialog error gives message 119 and ends.
    const NameCase cases[] = {
        {"chosen",
         1,
         {{TRUE, 0, "C:\\Proj\\Q.CSV"}},
         0,
         {},
         {"Save TAVIR quota file [C:\\Proj\\Demo Quota.csv]"}},
        {"cancelled",
         0,
         {{FALSE, 0, ""}},
         -1,
         {},
         {"Open TAVIR quota file [C:\\Proj\\Demo Quota.csv]"}},
        {"wrong suffix",
         0,
         {{TRUE, 0, "C:\\Proj\\Q.txt"}},
         -1,
         {111},
         {"Open TAVIR quota file [C:\\Proj\\Demo Quota.csv]"}},
        {"invalid name asks again empty",
         0,
         {{FALSE, FNERR_INVALIDFILENAME, "x"}, {TRUE, 0, "C:\\Q.csv"}},
         0,
         {},
         {"Open TAVIR quota file [C:\\Proj\\Demo Quota.csv]", "Open TAVIR quota file []"}},
        {"dialog failure",
         0,
         {{FALSE, CDERR_MEMALLOCFAILURE, ""}},
         -1,
         {119},
         {"Open TAVIR quota file [C:\\Proj\\Demo Quota.csv]"}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        InputSettingsRecord input;
        InputSettingsInit(&input);
        Replies = c.Play;
        Titles.clear();
        BoxesReset();
        EXPECT_EQ(QuotaFileDialog(nullptr, &input, c.Save), c.Result);
        EXPECT_EQ(MessageNumbersShown(), c.Messages);
        EXPECT_EQ(Titles, c.Titles);
        if (c.Result == 0) {
            // The path must be that of the last reply, which matters where the dialog was shown
            // twice.
            EXPECT_STREQ(input.QuotaFilePath, c.Play.back().Name);
        }
    }
    // The project's own quota file name comes first.
    std::strcpy(TheState->Control.QuotaPath, "D:\\Jobs\\Own Quota.csv");
    // A cancel is enough here, as only the proposed name is checked. The project's own name is set
    // after the table because those cases expect the derived one.
    Replies = {{FALSE, 0, ""}};
    Titles.clear();
    InputSettingsRecord input;
    InputSettingsInit(&input);
    QuotaFileDialog(nullptr, &input, 0);
    EXPECT_EQ(Titles, std::vector<std::string>{"Open TAVIR quota file [D:\\Jobs\\Own Quota.csv]"});
    // The runner outlives this test, so it is reset for whatever runs next.
    SetFileDialogRunner(nullptr);
}
} // namespace
