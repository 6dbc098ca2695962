// The two verification boxes run as the verifier drives them: the answers
// they show, the buttons they allow, the value they keep and the counts of
// answers changed in verification.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "dataentry/EngineFixture.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryKeys.h"
#include "project/EntryDirectory.h"
#include "resources/Zrpa.h"
#include "support/BoxDriver.h"

namespace {
std::string Item(HWND box, int id) {
    char text[600] = "";
    GetDlgItemTextA(box, id, text, sizeof text);
    return text;
}
bool Enabled(HWND box, int id) {
    return IsWindowEnabled(GetDlgItem(box, id)) != 0;
}

class VerifyBoxTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Build(Question("SHOP", "T S\nL 10L0\nR Corner\nR Super\nR Market\n") +
              Question("NAME", "T C\nL 20L12\n") + Question("SPEND", "T W\nL 40L4\nS D 2\n") +
              Question("COUNT", "T W\nL 50L6\n"));
        record->CurrentRecord.Serial = 31;
    }
    // The box of the entry, driven by the step once it is up: its result.
    // The entry is on screen, with its response pool, as the box finds it.
    int Run(const char* name, int textBox, std::function<void(HWND)> step) {
        record->CurrentEntry = Index(name);
        std::strcpy(record->CurrentEntryName, name);
        record->CurrentEntryRecord = E(name);
        EntryHeader header{};
        EntryFindByName(name, &header);
        ApplyResponseConditions(nullptr, record, header);
        boxdriver::Step = std::move(step);
        SetTimer(nullptr, 0, 20, &boxdriver::Drive);
        return RunVerifyBox(nullptr, record, textBox);
    }
    void Stored(const char* name, const char* text) {
        std::strcpy(reinterpret_cast<char*>(record->lpVerify + E(name).ValueOffset), text);
    }
};

TEST_F(VerifyBoxTest, TheDifferenceBoxTellsWhichCodeStands) {
    const struct {
        const char* Name;
        int NewCode, Button, Result, Counted;
    } cases[] = {
        {"new correct", 3, IDDV_NEWCORRECT, 1, 1},
        {"old correct", 3, IDDV_OLDCORRECT, 0, 0},
        {"cancel", 3, IDCANCEL, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Code("SHOP", 2); // as stored in the data file
        std::memcpy(record->lpVerify, record->lpValues, static_cast<size_t>(record->ValuesSize));
        Code("SHOP", c.NewCode);
        record->VerifyChanges = record->VerifyChangesRunning = 0;
        std::string title, oldAnswer, newAnswer;
        const int result = Run("SHOP", 0, [&](HWND box) {
            char caption[200] = "";
            GetWindowTextA(box, caption, sizeof caption);
            title = caption;
            oldAnswer = Item(box, IDDV_OLDANSWER);
            newAnswer = Item(box, IDDV_NEWANSWER);
            EXPECT_TRUE(Enabled(box, IDDV_OLDCORRECT));
            PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(c.Button), 0);
        });
        EXPECT_EQ(result, c.Result);
        EXPECT_NE(title.find("[31]"), std::string::npos) << title;
        // The codes' labels, as the operator keys them.
        EXPECT_EQ(oldAnswer, "2 ");
        EXPECT_EQ(newAnswer, "3 ");
        EXPECT_EQ(record->VerifyChanges, c.Counted);
        EXPECT_EQ(record->VerifyChangesRunning, c.Counted);
    }

    // Nothing keyed yet: the old answer cannot be declared correct.
    Code("SHOP", 0);
    const int result = Run("SHOP", 0, [&](HWND box) {
        EXPECT_EQ(Item(box, IDDV_NEWANSWER), "*NO RESPONSES* ");
        EXPECT_FALSE(Enabled(box, IDDV_OLDCORRECT));
        PostMessageA(box, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(result, -1);
}

// Regression: a real was shown unfitted ("12.25" in a field of four
// columns).  Both answers are shown as the field holds them: the shortest
// text fitted to the width and decimals.
TEST_F(VerifyBoxTest, TheDifferenceBoxShowsRealsFittedToTheirFields) {
    const struct {
        const char* Name;
        double Old, New;
        const char* OldShown;
        const char* NewShown;
    } cases[] = {
        {"SPEND", 12.25, 12.5, "12.3 ", "12.5 "}, // width 4, 2 decimals
        {"COUNT", 7, 3.5, "7.0 ", "3.5 "},        // width 6, no decimals
        {"COUNT", 123.4567, 2.05, "123.46 ", "2.05 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.OldShown);
        Real(c.Name, c.Old);
        std::memcpy(record->lpVerify, record->lpValues, static_cast<size_t>(record->ValuesSize));
        Real(c.Name, c.New);
        std::string oldAnswer, newAnswer;
        Run(c.Name, 0, [&](HWND box) {
            oldAnswer = Item(box, IDDV_OLDANSWER);
            newAnswer = Item(box, IDDV_NEWANSWER);
            PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(oldAnswer, c.OldShown);
        EXPECT_EQ(newAnswer, c.NewShown);
    }
}

TEST_F(VerifyBoxTest, TheTextBoxShowsTheDifferenceAndKeepsTheConfirmedText) {
    const struct {
        const char* Name;
        int Button;
        const char* Edited; // typed into "New response" first, or null
        int Result;
        const char* Kept;
        int Counted;
    } cases[] = {
        {"new is all correct", IDDV_NEWALL, nullptr, 1, "Ann Lea", 1},
        {"old is all correct", IDDV_OLDALL, nullptr, 0, "Ann Lee", 0},
        {"edited until both agree", IDDV_BOTHCORRECT, "Ann Lee", 0, "Ann Lee", 0},
        {"cancel", IDCANCEL, nullptr, -1, "Ann Lea", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Stored("NAME", "Ann Lee");
        Text("NAME", "Ann Lea");
        record->VerifyChanges = record->VerifyChangesRunning = 0;
        const int result = Run("NAME", 1, [&](HWND box) {
            EXPECT_EQ(Item(box, IDDV_OLDEDIT), "Ann Lee");
            EXPECT_EQ(Item(box, IDDV_NEWEDIT), "Ann Lea");
            // The difference within its word.
            EXPECT_EQ(Item(box, IDDV_OLDEXCERPT), "Lee");
            EXPECT_EQ(Item(box, IDDV_NEWEXCERPT), "Lea");
            EXPECT_FALSE(Enabled(box, IDDV_BOTHCORRECT));
            EXPECT_TRUE(Enabled(box, IDDV_OLDALL));
            EXPECT_TRUE(Enabled(box, IDDV_NEWALL));
            if (c.Edited != nullptr) {
                SetDlgItemTextA(box, IDDV_NEWEDIT, c.Edited);
                // (A multi-line edit does not report text set from outside.)
                SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDDV_NEWEDIT, EN_CHANGE),
                             reinterpret_cast<LPARAM>(GetDlgItem(box, IDDV_NEWEDIT)));
                EXPECT_TRUE(Enabled(box, IDDV_BOTHCORRECT));
                EXPECT_EQ(Item(box, IDDV_NEWEXCERPT), "{NO DIFFERENCES}");
            }
            PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(c.Button), 0);
        });
        EXPECT_EQ(result, c.Result);
        EXPECT_STREQ(ValueText(record, E("NAME")), c.Kept);
        EXPECT_EQ(record->VerifyChanges, c.Counted);
    }

    // A difference too long to correct by one button: only editing helps.
    Text("NAME", "Bo Ek-Smith");
    const int result = Run("NAME", 1, [&](HWND box) {
        EXPECT_FALSE(Enabled(box, IDDV_OLDALL));
        EXPECT_FALSE(Enabled(box, IDDV_NEWALL));
        EXPECT_FALSE(Enabled(box, IDDV_BOTHCORRECT));
        PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(result, -1);
}
} // namespace
