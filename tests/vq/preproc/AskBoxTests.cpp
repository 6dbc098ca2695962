// The operator question in its three forms, driven from a second thread
// that answers the dialog by sending its controls what a person would.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "vq/preproc/PPFixture.h"
#include "core/HelpLink.h"
#include "resources/Zrpa.h"

namespace {
// Waits for the question's window, gives it to the answer and returns
// what the answer noted.  The wait has no short limit, since under a loaded
// machine the box can take many seconds to come up, and an answerer that
// gave up would leave the run waiting on its box for good; it ends once the
// run has returned without the box (a minute at the most).
class Answerer {
  public:
    explicit Answerer(std::function<void(HWND)> answer) : answer_(std::move(answer)) {
        thread_ = std::thread([this] {
            HWND box = nullptr;
            const ULONGLONG start = GetTickCount64();
            // The box is ready once it has set its prompt.
            while (!runEnded_ && GetTickCount64() - start < 60000) {
                box = FindWindowA(nullptr, "PP value select");
                char prompt[100] = "";
                if (box != nullptr)
                    GetDlgItemTextA(box, IDDE_VQPPASKTYPE, prompt, sizeof prompt);
                if (box != nullptr && std::strcmp(prompt, "Unknown") != 0 && prompt[0] != '\0')
                    break;
                box = nullptr;
                Sleep(10);
            }
            if (box == nullptr)
                return;
            found_ = true;
            // Set TAVIR_HOLD_BOX to a number of milliseconds to look at the
            // box (a screenshot) before it is answered.
            if (const char* hold = std::getenv("TAVIR_HOLD_BOX"))
                Sleep(std::atoi(hold));
            answer_(box);
        });
    }
    ~Answerer() {
        runEnded_ = true;
        thread_.join();
    }
    // Called once the run has returned: a box it did not show will not come.
    bool Found() {
        runEnded_ = true;
        thread_.join();
        thread_ = std::thread([] {});
        return found_;
    }

  private:
    std::function<void(HWND)> answer_;
    std::thread thread_;
    std::atomic<bool> runEnded_{false};
    bool found_ = false;
};

std::string Text(HWND box, int id) {
    char text[200] = "";
    GetDlgItemTextA(box, id, text, sizeof text);
    return text;
}

void Press(HWND box, int id, int code = BN_CLICKED) {
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, code),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

bool Shown(HWND box, int id) {
    return IsWindowVisible(GetDlgItem(box, id)) != FALSE;
}
} // namespace

class AskBoxTest : public PPTest {
  protected:
    void SetUp() override {
        PPTest::SetUp();
        vq->runMode = RunModeInteractive;
    }
};

TEST_F(AskBoxTest, NumberFormRefusesFaultyEntriesAndTakesASignedNumber) {
    std::string shownValue, name, prompt, afterSpace, afterLetter, afterHuge;
    bool listsHidden = false;
    Answerer answer([&](HWND box) {
        shownValue = Text(box, IDDE_VQPPASKVALUE);
        name = Text(box, IDDE_VQPPASKNAME);
        prompt = Text(box, IDDE_VQPPASKTYPE);
        listsHidden = !Shown(box, IDDE_VQPPASKLIST) && !Shown(box, IDDE_VQPPASKLIST2);
        SetDlgItemTextA(box, IDDE_VQPPASKVALUE, "2 5");
        Press(box, IDOK);
        afterSpace = Text(box, IDDE_VQPPASKVALUE);
        SetDlgItemTextA(box, IDDE_VQPPASKVALUE, "25x");
        Press(box, IDOK);
        afterLetter = Text(box, IDDE_VQPPASKVALUE);
        SetDlgItemTextA(box, IDDE_VQPPASKVALUE, "99999999999");
        Press(box, IDOK);
        afterHuge = Text(box, IDDE_VQPPASKVALUE);
        SetDlgItemTextA(box, IDDE_VQPPASKVALUE, " -7");
        Press(box, IDOK);
    });
    const PPRun run = Run("[*SET N=12][*ASK N][@N]\n");
    ASSERT_TRUE(answer.Found());
    EXPECT_EQ(shownValue, "12");
    EXPECT_EQ(name, "N");
    EXPECT_EQ(prompt, "Please enter a number in the box");
    EXPECT_TRUE(listsHidden);
    EXPECT_EQ(afterSpace, "25");
    EXPECT_EQ(afterLetter, "25");
    EXPECT_EQ(afterHuge, "99999999999");
    EXPECT_EQ(Lines(run.output), "-7");
}

TEST_F(AskBoxTest, CancelLeavesTheNameAndHelpOpensItsTopic) {
    Answerer answer([&](HWND box) {
        Press(box, IDDE_VQASKPPHELP);
        SetDlgItemTextA(box, IDDE_VQPPASKVALUE, "3");
        Press(box, IDCANCEL);
    });
    const PPRun run = Run("[*ASK N][*SKIP 1 NULL N]set[*1]\n");
    ASSERT_TRUE(answer.Found());
    EXPECT_EQ(Lines(run.output), "");
    EXPECT_EQ(HelpLastRequest().Data, 7001u);
}

TEST_F(AskBoxTest, OneItemFormSelectsAndAnswersTheItemNumber) {
    std::string prompt;
    LRESULT selected = -2;
    LRESULT count = 0;
    Answerer answer([&](HWND box) {
        prompt = Text(box, IDDE_VQPPASKTYPE);
        selected = SendDlgItemMessageA(box, IDDE_VQPPASKLIST, LB_GETCURSEL, 0, 0);
        count = SendDlgItemMessageA(box, IDDE_VQPPASKLIST, LB_GETCOUNT, 0, 0);
        SendDlgItemMessageA(box, IDDE_VQPPASKLIST, LB_SETCURSEL, 0, 0);
        Press(box, IDDE_VQPPASKLIST, LBN_DBLCLK);
    });
    const PPRun run = Run("[*DATA C=red,green,blue,grey][*SET N=3][*ASK N=C][N]\n");
    ASSERT_TRUE(answer.Found());
    EXPECT_EQ(prompt, "Please choose one item from the list below");
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(Lines(run.output), "1");
}

TEST_F(AskBoxTest, OneItemFormWantsAChoice) {
    Answerer answer([&](HWND box) {
        Press(box, IDOK); // nothing chosen: the box stays
        SendDlgItemMessageA(box, IDDE_VQPPASKLIST, LB_SETCURSEL, 1, 0);
        Press(box, IDOK);
    });
    const PPRun run = Run("[*DATA 4=a,b][*ASK N=4][N]\n");
    ASSERT_TRUE(answer.Found());
    EXPECT_EQ(Lines(run.output), "2");
}

TEST_F(AskBoxTest, SeveralItemsFormMakesADataSetOfChoices) {
    std::string name, prompt;
    Answerer answer([&](HWND box) {
        name = Text(box, IDDE_VQPPASKNAME);
        prompt = Text(box, IDDE_VQPPASKTYPE);
        SendDlgItemMessageA(box, IDDE_VQPPASKLIST2, LB_SETSEL, TRUE, 1);
        SendDlgItemMessageA(box, IDDE_VQPPASKLIST2, LB_SETSEL, TRUE, 3);
        Press(box, IDOK);
    });
    const PPRun run = Run(
        "[*DATA C=red,green,blue,grey][*ASK(M) PICK=C][PICK.#]:[PICK.1][PICK.2][PICK.3][PICK.4]\n");
    ASSERT_TRUE(answer.Found());
    EXPECT_EQ(name, "PICK");
    EXPECT_EQ(prompt, "Please choose one or more items from the list below");
    EXPECT_EQ(Lines(run.output), "4:0101");
}

TEST_F(AskBoxTest, AtMostOneHundredChoicesAreTaken) {
    Answerer answer([&](HWND box) {
        SendDlgItemMessageA(box, IDDE_VQPPASKLIST2, LB_SETSEL, TRUE, -1);
        Press(box, IDOK);
    });
    const PPRun run = Run("[*DO i=1:150][*DATA [i]=x][*END i]"
                          "[*DATA C(L=150)=x][*ASK(M) P=C][P.100][P.101][P.150]\n");
    ASSERT_TRUE(answer.Found());
    EXPECT_EQ(Lines(run.output), "100");
}

TEST_F(AskBoxTest, BatchRunsOfModeTwoDoNotAsk) {
    vq->runMode = RunModeBatch2;
    const PPRun run = Run("[*SET N=5][*ASK N][N]\n");
    EXPECT_EQ(Lines(run.output), "5");
}
