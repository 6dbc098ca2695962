// The response list's paging commands: where the top row moves.
#include <gtest/gtest.h>

#include <vector>

#include "dataentry/DataWindowCommands.h"
#include "resources/Zrpa.h"

namespace {
// Top 3 with an area of 30 shows the 10-pixel rows 3 to 5, so paging down to 4 keeps rows 4 and 5
// in sight.
TEST(ResponsePaging, TopRowAfterEachCommand) {
    // Parentheses are needed: braces would make a list of just two rows.
    const std::vector<int> even(10, 10); // ten rows of 10 pixels
    // Page up from row 5 with an area of 45 has room for row 4 (40 pixels) but not for row 3 as
    // well (50), and the top goes to 4.
    std::vector<int> mixed = {10, 40, 10, 10, 40, 10, 10, 10};
    struct Case {
        const char* Name;
        int Command, Top, Area;
        const std::vector<int>* Heights;
        int Expected;
    };
    const Case cases[] = {
        {"home", IDM_HOME, 5, 30, &even, 0},
        {"page down moves at least one row", IDM_PAGEDOWN, 0, 30, &even, 1},
        {"page down: two rows back from the row that fills the area", IDM_PAGEDOWN, 3, 30, &even,
         4},
        {"page down past everything: the last row", IDM_PAGEDOWN, 2, 1000, &even, 9},
        {"page up: two rows on from the row that fills the area, at most top - 1", IDM_PAGEUP, 6,
         30, &even, 5},
        {"page up past the start: row 0", IDM_PAGEUP, 1, 1000, &even, 0},
        {"page up with a tall row", IDM_PAGEUP, 5, 45, &mixed, 4},
        {"end: cut to the last row", IDM_END, 0, 30, &even, 9},
        {"end with the whole list shorter than the area: row 0", IDM_END, 4, 1000, &even, 0},
        {"end over a tall row", IDM_END, 0, 70, &mixed, 7},
        {"page down over a tall row", IDM_PAGEDOWN, 0, 45, &mixed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ResponseTopAfter(c.Command, c.Top, c.Area, *c.Heights), c.Expected);
    }
    // An empty list has no last row to stop at (size - 1 would be -1), yet the answer must be 0.
    EXPECT_EQ(ResponseTopAfter(IDM_PAGEDOWN, 0, 30, {}), 0);
}
} // namespace

// The rest of the data window's command helpers that need no window.
#include <cstring>
#include <memory>
#include <string>

#include "core/Messages.h"
#include "dataentry/DataCommandSteps.h"
#include "dataentry/DataWindowNotify.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/MediaPlayback.h"
#include "support/TestSupport.h"

namespace {
// Leaving a data file after writing to it: only the exact "Partial." and
// "Sample." endings (with their capital letter) ask.
TEST(DataExit, QuestionByDataPath) {
    // The two endings are not matched alike: "Partial.asc" needs something before it, as in
    // "XPartial.asc", while "Sample.asc" also counts as a whole name. Expected 0 means that
    // nothing is asked.
    const struct {
        const char* Path;
        unsigned Expected;
    } cases[] = {
        {"C:\\Jobs\\Demo Partial.asc", MsgCompactPartial},
        {"C:\\Jobs\\Demo partial.asc", 0},
        {"Partial.asc", 0}, // the name alone is not enough
        {"XPartial.asc", MsgCompactPartial},
        {"C:\\Jobs\\Demo Sample.asc", MsgBuildSampleIndex},
        {"Sample.asc", MsgBuildSampleIndex},
        {"C:\\Jobs\\Demo sample.asc", 0},
        {"C:\\Jobs\\Demo Partial.ascx", 0},
        {"C:\\Jobs\\Demo.asc", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(static_cast<unsigned>(ExitDataQuestion(c.Path)), c.Expected);
    }
}

// The search begins one step past From, and -1 means that nothing more is listed that way. From 2
// with step 1 it passes over the unlisted 3 and finds 4; from 4 the same step runs off the end.
TEST(DataList, NextListedElementEitherWay) {
    SerialElement elements[5] = {};
    const int onList[5] = {1, 0, 1, 0, 1};
    for (int i = 0; i < 5; ++i)
        elements[i].OnList = onList[i];
    const struct {
        int From, Step, Expected;
    } cases[] = {
        {0, 1, 2}, {2, 1, 4}, {4, 1, -1}, {4, -1, 2}, {2, -1, 0}, {0, -1, -1},
        {1, 1, 2}, {-1, 1, 0}, // from before the first element
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.From << " step " << c.Step);
        EXPECT_EQ(NextListedElement(elements, 5, c.From, c.Step), c.Expected);
    }
}

// The response list after a click: rows as "1" selected / "0" not.
TEST(ResponseList, SelectionRules) {
    // Turns "0110" into one flag per row; the text helper below does the reverse, so a failure
    // prints rows in the form the cases use.
    const auto rows = [](const char* text) {
        std::vector<char> v;
        for (const char* c = text; *c; ++c)
            v.push_back(*c == '1');
        return v;
    };
    const auto text = [](const std::vector<char>& v) {
        std::string s;
        for (char c : v)
            s += c ? '1' : '0';
        return s;
    };
    // The row strings of a case are equally long, one place per row. With rows 0 and 2 chosen and
    // the caret on row 2, an exclusive row 2 is itself dropped (1000), but an exclusive row 0
    // gives way to the new choice (0010). Both beep.
    const struct {
        const char* Name;
        bool Multi;
        int Kind;
        const char *Selected, *Hidden, *Exclusive;
        int Caret;
        const char* Expected;
        bool Beep;
    } cases[] = {
        {"single: the caret row only", false, 1, "0110", "0000", "0000", 2, "0010", false},
        {"single: a hidden row clears the list", false, 1, "0100", "0100", "0000", 1, "0000", true},
        {"multi: a hidden row is not taken", true, 2, "1100", "0100", "0000", 1, "1000", true},
        {"multi: an exclusive caret row with others goes", true, 2, "1010", "0000", "0010", 2,
         "1000", true},
        {"multi: an exclusive row with a new choice goes", true, 2, "1010", "0000", "1000", 2,
         "0010", true},
        {"multi: exclusive alone stays", true, 2, "0010", "0000", "0010", 2, "0010", false},
        {"multi: plain rows stay", true, 2, "1101", "0000", "0000", 3, "1101", false},
        {"display kind 4 shows hidden rows as chosen", true, 4, "0100", "0100", "0000", 1, "0100",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts false for each case, so a beep cannot carry over to the next one.
        bool beep = false;
        EXPECT_EQ(text(ResponseSelectionAfter(c.Multi, c.Kind, rows(c.Selected), rows(c.Hidden),
                                              rows(c.Exclusive), c.Caret, &beep)),
                  c.Expected);
        EXPECT_EQ(beep, c.Beep);
    }
}

// The record only points at the local table, so the count set below has to match the array: index
// 2, one past the last entry, gives the "{end}" line.
TEST(NameList, LineTextAndColours) {
    auto record = std::make_unique<DataWindowRecord>();
    EntryRecord entries[2] = {};
    std::strcpy(entries[0].Name, "Q1");
    entries[0].Seconds = 12;
    entries[0].State = StateAnswered;
    std::strcpy(entries[1].Name, "Q2");
    // A negative time is not shown: once the record has ended, Q1 gains "(12secs)" while Q2 stays
    // a bare name.
    entries[1].Seconds = -1;
    entries[1].State = StateSkipped;
    record->pdsAll = entries;
    record->EntryTableCount = 2;
    int state = -1;
    EXPECT_EQ(NameListItemText(record.get(), 0, &state), "Q1");
    EXPECT_EQ(state, StateAnswered);
    record->EndStatus = 1; // seconds are shown once the record has ended
    EXPECT_EQ(NameListItemText(record.get(), 0, &state), "Q1   (12secs)");
    EXPECT_EQ(NameListItemText(record.get(), 1, &state), "Q2");
    EXPECT_EQ(state, StateSkipped);
    EXPECT_EQ(NameListItemText(record.get(), 2, &state), "{end}");
    EXPECT_EQ(state, StateNotReached);

    // Background and Text are indexes of Windows system colours, not colour values. Selection
    // outranks the state: StateSkipped has the shadow background until it is selected, then the
    // highlight pair.
    const struct {
        int State;
        bool Selected;
        int Background, Text;
    } colours[] = {
        {StateAnswered, false, COLOR_WINDOW, COLOR_WINDOWTEXT},
        {StateSkipped, false, COLOR_BTNSHADOW, COLOR_BTNTEXT},
        {StateSkippedHolding, false, COLOR_BTNSHADOW, COLOR_BTNTEXT},
        {StateNotReached, false, COLOR_WINDOW, COLOR_GRAYTEXT},
        {StateComputed, false, COLOR_WINDOW, COLOR_GRAYTEXT},
        {StateSkipped, true, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT},
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(testing::Message() << c.State << (c.Selected ? " selected" : ""));
        const NameListColours got = NameListColoursFor(c.State, c.Selected);
        EXPECT_EQ(got.Background, c.Background);
        EXPECT_EQ(got.Text, c.Text);
    }
}

std::string MenuText(HMENU menu, int id) {
    char text[200] = "";
    return GetMenuStringA(menu, static_cast<UINT>(id), text, sizeof text, MF_BYCOMMAND) > 0
               ? text
               : "<none>";
}

// The two menus hold the same commands; the data-input menu adds the
// projects folder and words a few items its own way.
TEST(DataMenus, InputAndDataMenusDiffer) {
    HMENU data = DataMenuCreate(false);
    HMENU input = DataMenuCreate(true);
    // Whole texts are compared, with ampersands, blanks and the tab before the shortcut key, so a
    // new wording in either menu must be entered here too.
    const struct {
        int Id;
        const char *Data, *Input;
    } cases[] = {
        {IDM_EXIT, "E&xit data", "E&xit "},
        {IDM_SAMPBUILD, "&Build sample index file", "&Build sample file"},
        {IDM_UPLIST, "&Up to previous questionnaire in file or list\tF7",
         "&Up to previous questionnaire in file\tF7"},
        {IDM_SAVESERIAL, "&Save changes to questionnaire\tF12",
         "&Save changes to questionnare \tF12"},
        {IDM_STARTUPDIR, "<none>", "Projects &folder..."},
        {IDM_VIEWOPTIONS, "&Options.... \tF9", "&Options.... \tF9"},
        {IDM_DELETELIST, "&Delete all questionnaires in serial list...",
         "&Delete all questionnaires in serial list..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Id);
        EXPECT_EQ(MenuText(data, c.Id), c.Data);
        EXPECT_EQ(MenuText(input, c.Id), c.Input);
    }
    // Items inside pop-ups are not counted, so the totals must agree even though the projects
    // folder command is found in one menu alone.
    EXPECT_EQ(GetMenuItemCount(data), GetMenuItemCount(input));
    // A window would destroy its own menu; these two were never attached to one, so the test has
    // to do it.
    DestroyMenu(data);
    DestroyMenu(input);
}

// Menu items follow the mode, the serial method, the data file and the
// edition.
TEST(DataMenus, GreyedByModeAndEdition) {
    auto record = std::make_unique<DataWindowRecord>();
    // The settings are bits and can be joined: Issuing | NoData | NoRecord is 2 + 4 + 8 = 14, and
    // 0 leaves the plain keying record.
    enum Setting : unsigned { Viewing = 1, Issuing = 2, NoData = 4, NoRecord = 8, EmptyList = 16 };
    // Returns the one shared record, set afresh, so a result holds only until the next call.
    const auto make = [&](unsigned settings) {
        // Without the clearing a case would inherit fields from an earlier one, such as ViewMode,
        // which only Viewing sets.
        std::memset(record.get(), 0, sizeof *record);
        // The starting point is an open record of an open data file, being keyed, with three
        // serials in the list; the settings below change parts of this.
        record->Mode = ModeInput;
        record->InputMode = 1;
        record->DataFileOpen = 1;
        record->RecordOpen = 1;
        record->ListCount = 3;
        record->Input.SerialMethod = SerialMethodRemember;
        if (settings & Viewing) {
            record->Mode = ModeView;
            record->InputMode = 0;
            record->ViewMode = 1;
        }
        if (settings & Issuing)
            record->Input.SerialMethod = SerialMethodIssue;
        if (settings & NoData)
            record->DataFileOpen = 0;
        if (settings & NoRecord)
            record->RecordOpen = 0;
        if (settings & EmptyList)
            record->ListCount = 0;
        return record.get();
    };
    // DataInput is passed beside the record, not stored in it: with the same settings, sorting is
    // allowed in a project edition and refused in the data-input one.
    const struct {
        const char* Name;
        unsigned Settings;
        int Id;
        bool DataInput, Expected;
    } cases[] = {
        {"save while keying", 0u, IDM_SAVESERIAL, true, true},
        {"save while viewing", Viewing, IDM_SAVESERIAL, true, false},
        {"empty while viewing", Viewing, IDM_EMPTY, true, false},
        {"delete all while viewing", Viewing, IDM_DELALL, true, false},
        {"update while issuing", Issuing, IDM_UPDATESERIAL, true, false},
        {"find while issuing", Issuing, IDM_SERIALFIND, true, false},
        {"missing serials while issuing", Issuing, IDM_DTVSM, false, false},
        {"list serials without a data file", NoData, IDM_DTVSL, true, false},
        {"list serials with one", 0u, IDM_DTVSL, true, true},
        {"top of an empty list", EmptyList, IDM_SERIALFIRST, true, false},
        {"first question without a record", NoRecord, IDM_MOVEFIRST, true, false},
        {"sort in the data-input edition", 0u, IDM_DATAS, true, false},
        {"sort in a project edition", 0u, IDM_DATAS, false, true},
        {"open a data file in the data-input edition", 0u, IDM_OPENFILE, true, false},
        {"delete the list in a project edition", 0u, IDM_DELETELIST, false, true},
        {"help always", Issuing | NoData | NoRecord, IDM_HELPMENU, true, true},
        {"exit always", Viewing | Issuing, IDM_EXIT, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DataCommandAllowedIn(make(c.Settings), c.Id, c.DataInput), c.Expected);
    }
}

// A video is played through the media window with its two commands, and
// the window is closed after them.
std::vector<std::string> MediaLog;
// The player's functions write to MediaLog instead of opening anything. The log is outside the
// test because the functions capture nothing.
TEST(Media, VideoPlayedWithItsCommands) {
    // Static, so that the pointer given to SetMediaPlayer stays valid however the test ends.
    static const MediaPlayer player{
        [](HWND owner, const char* path) {
            MediaLog.push_back(std::string("open ") + path);
            return owner;
        },
        [](HWND, const char* command) {
            MediaLog.push_back(command);
            return 0L;
        },
        [](HWND) { MediaLog.push_back("close"); }};
    SetMediaPlayer(&player);
    MediaLog.clear();
    HWND owner = TestWindowCreate();
    EXPECT_TRUE(MediaPlay(owner, "C:\\Media\\Shop.avi"));
    // The whole log is compared, so an extra, missing or misplaced call fails too.
    EXPECT_EQ(MediaLog, (std::vector<std::string>{"open C:\\Media\\Shop.avi", "break on 013",
                                                  "play fullscreen wait", "close"}));
    DestroyWindow(owner);
    SetMediaPlayer(nullptr);

    for (const char* path : {"a.avi", "A.AVI", "b.Wmv"})
        EXPECT_TRUE(MediaVideoPath(path)) << path;
    // Only the last ending counts, and its dot is needed: "a.avi.txt" and "avi" are not videos.
    for (const char* path : {"a.bmp", "avi", "a.avi.txt", ""})
        EXPECT_FALSE(MediaVideoPath(path)) << path;
}
} // namespace
