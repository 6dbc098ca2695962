// The display ring and the operator prompts without a window: REPLY,
// ACCEPT of each storage kind with its reply checks, the HOLD command
// language on card images, and runs that no person watches.  Then, under
// the test display, the display window and the four dialogs driven by
// posted commands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "resources/Zrpa.h"
#include "vq/exec/DisplayPrompts.h"
#include "vq/exec/ExecFixture.h"
#include "vq/exec/RecordListing.h"
#include "vq/host/EngineState.h"

namespace {
// Answers the prompts in order: the dialog's result and its text reply;
// what each prompt asked is kept.
struct Answer {
    int result;
    std::wstring text;
    int32_t integer = 0;
    double real = 0;
};
std::deque<Answer> Answers;
std::vector<std::wstring> Asked;

int Answering(int, PromptExchange* e) {
    Asked.push_back(e->prompt);
    if (Answers.empty())
        return -1;
    const Answer a = Answers.front();
    Answers.pop_front();
    e->textReply = a.text;
    e->integerReply = a.integer;
    e->realReply = a.real;
    return a.result;
}

enum : int { VS = 1, VM, VI, VJ, VW };

class PromptTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        SetExecOperations(BuiltInExecOperations());
        SetPromptDialogRunner(Answering);
        Answers.clear();
        Asked.clear();
        line.assign(ListingLineCapacity + 1, L'\0');
    }
    void TearDown() override {
        SetPromptDialogRunner(nullptr);
        FreeListingState(x);
        TheGlobal->Rcp = RunControl{};
        ExecTest::TearDown();
    }
    // A DATA stage of one 80-column card in punch form: the reader puts
    // card 1 at positions 101 to 180.
    void PromptStage(const Code& code = Code().op(110)) {
        Stage(StageData, 16, code,
              {{"S", 1, 1, 3, 0, 2},
               {"M", 2, 2, 5, 0, 5},
               {"N", 4, 3, 0, 0, 32},
               {"J", 8, 5, 0, 0, 64},
               {"W", 3, 9, 0, 0, 64}},
              200);
        x->listLine = line.data();
        x->reportWidth = 112;
        x->rawForm = RawPunch;
        x->recordForm = 1;
        x->cardsPerRecord = 1;
        x->recordLength = 80;
    }
    int Prompt(int kind, int v, int* reply) {
        x->listingKind = static_cast<int16_t>(kind);
        LoadVariableEntry(v);
        return HoldAcceptPrompt(x, reply);
    }
    std::vector<int> Codes(int v) {
        LoadVariableEntry(v);
        std::vector<int> codes;
        const int16_t* w = x->data + x->firstWord;
        if (x->storageKind == StoreSingleCode) {
            const int code = (static_cast<uint16_t>(w[0]) >> (16 - x->current.firstBit -
                                                              x->current.width)) &
                             ((1 << x->current.width) - 1);
            if (code != 0)
                codes.push_back(code);
            return codes;
        }
        for (int c = 1; c <= x->current.count; ++c) {
            const int bit = x->current.firstBit + c - 1;
            if (static_cast<uint16_t>(w[bit / 16]) & (0x8000u >> (bit % 16)))
                codes.push_back(c);
        }
        return codes;
    }
    std::wstring Newest(int k = 0) { return DisplayRingLine(x, k); }

    // A DATA stage runs its code once per record: one record here.
    void RunOnce() {
        TheGlobal->Rcp.maxRecords = x->recordsProcessed + 1;
        Run();
    }

    std::vector<wchar_t> line;
};

TEST_F(PromptTest, TheRingKeepsFortyNineLinesAndCutsLongOnes) {
    PromptStage();
    for (int i = 1; i <= 60; ++i)
        DisplayLine(x, (L"line " + std::to_wstring(i)).c_str());
    EXPECT_EQ(DisplayRingCount(x), 49);
    EXPECT_EQ(Newest(), L"line 60");
    EXPECT_EQ(Newest(48), L"line 12");
    const std::wstring wide = std::wstring(100, L'a') + std::wstring(100, L'b') + std::wstring(50, L'c');
    DisplayLine(x, wide.c_str());
    EXPECT_EQ(Newest(0), std::wstring(50, L'c'));
    EXPECT_EQ(Newest(1), std::wstring(100, L'b'));
    EXPECT_EQ(Newest(2), std::wstring(100, L'a'));
    DisplayLine(x, L"");
    EXPECT_EQ(Newest(), L"");
    EXPECT_TRUE(Logged("line 60"));
}

TEST_F(PromptTest, AcceptCheckesLettersOfCodedVariables) {
    PromptStage();
    struct Case {
        int v;
        const wchar_t* text;
        int reply;
        std::vector<int> codes;
        const wchar_t* error;
    } cases[] = {
        {VS, L"b", 3, {2}, nullptr},
        {VS, L"D", 2, {}, L">> E38 You must enter a valid letter"},
        {VS, L"AB", 2, {}, L">> E37 Only one letter please"},
        {VS, L"", 3, {}, nullptr},
        {VM, L"ace  ", 3, {1, 3, 5}, nullptr},
        {VM, L"AF", 2, {}, L">> E40 You must enter only valid letters"},
        {VM, L"", 3, {}, nullptr},
    };
    for (const Case& c : cases) {
        Answers.push_back({0, c.text});
        int reply = 0;
        EXPECT_EQ(Prompt(5, c.v, &reply), 0);
        EXPECT_EQ(reply, c.reply) << c.v << " " << std::string(c.text, c.text + std::wcslen(c.text));
        if (c.error != nullptr) {
            EXPECT_EQ(Newest(), c.error);
        } else {
            EXPECT_EQ(Codes(c.v), c.codes);
        }
    }
    EXPECT_EQ(Asked.front(), L"Give response letter for svar $S");
    EXPECT_EQ(Asked.back(), L"Give response letter(s) for mvar $M");
}

TEST_F(PromptTest, AcceptOfNumbersPunchesAndCancel) {
    PromptStage();
    int reply = 0;
    Answers.push_back({0, L"", 42});
    EXPECT_EQ(Prompt(5, VI, &reply), 0);
    EXPECT_EQ(Newest(), L"42");
    EXPECT_EQ(WordsToInt32(Word(3)), 42);
    Answers.push_back({0, L"", UndefinedIntegerReply});
    EXPECT_EQ(Prompt(5, VI, &reply), 0);
    EXPECT_EQ(Newest(), L"U");
    EXPECT_EQ(WordsToInt32(Word(3)), MissingInteger32);
    Answers.push_back({0, L"", 0, 2.5});
    EXPECT_EQ(Prompt(5, VW, &reply), 0);
    EXPECT_EQ(Newest(), L"2.5");
    EXPECT_EQ(WordsToReal(Word(9)), 2.5);
    Answers.push_back({-1, L""});
    EXPECT_EQ(Prompt(5, VW, &reply), 1);
    EXPECT_EQ(Newest(), L"ESC");
    // A punch column: each code character gives its row.
    x->storageKind = StoreColumnPunches;
    x->firstWord = x->lastWord = 107;
    x->currentCard = 1;
    x->currentColumn = 7;
    x->listingKind = 5;
    Answers.push_back({0, L"&3"});
    EXPECT_EQ(HoldAcceptPrompt(x, &reply), 0);
    EXPECT_EQ(reply, 3);
    EXPECT_EQ(x->rawPunch[107], 0x8000 | 0x0400);
    EXPECT_EQ(Asked.back(), L"Give col codes for $107");
    Answers.push_back({0, L"a"});
    EXPECT_EQ(HoldAcceptPrompt(x, &reply), 0);
    EXPECT_EQ(reply, 2);
    EXPECT_EQ(Newest(), L">> E39 Enter only valid codes (&-0123456789)");
}

TEST_F(PromptTest, ReplyAsksYesOrNo) {
    PromptStage();
    int reply = 0;
    Answers.push_back({1, L""});
    EXPECT_EQ(Prompt(4, VI, &reply), 0);
    EXPECT_EQ(reply, 3);
    EXPECT_EQ(WordsToInt32(Word(3)), 1);
    EXPECT_EQ(Newest(), L"Y");
    EXPECT_EQ(Asked.back(), L"Give reply for $N");
    Answers.push_back({1, L""});
    EXPECT_EQ(Prompt(4, VS, &reply), 0);
    EXPECT_EQ(Codes(VS), std::vector<int>{1});
    Answers.push_back({-1, L""});
    Int32ToWords(9, Word(3));
    EXPECT_EQ(Prompt(4, VI, &reply), 1);
    EXPECT_EQ(WordsToInt32(Word(3)), 9);
    EXPECT_EQ(Newest(), L"ESC");
    // A long integer cannot take the reply: the display goes off.
    Asked.clear();
    EXPECT_EQ(Prompt(4, VJ, &reply), 0);
    EXPECT_TRUE(Asked.empty());
    EXPECT_TRUE(Logged("Program error"));
    EXPECT_EQ(TheGlobal->Rcp.noDisplay, 1);
}

TEST_F(PromptTest, HoldCommandsEditTheCardImage) {
    PromptStage();
    struct Case {
        const wchar_t* line;
        int reply;
        const char* logged; // null: nothing logged
        int column = 0;     // the location's column on card 0 before the line
    } cases[] = {
        {L"105=12/&3/B", 1, nullptr},
        {L"105=12,34", 1, "Faulty command"},
        {L"K", 1, "Faulty command"},
        {L"I,E", 1, "Faulty command"},
        {L"I", 4, nullptr},
        {L"E", 5, nullptr},
        {L"181=1", 1, "Faulty data location"},
        {L"C", 1, "Faulty data location"},
        // A location on card 0, as HOLD $5 leaves it, is no card of the
        // record: nothing is read or written before the record.
        {L"C", 1, "Faulty data location", 5},
        {L"A X", 1, "Faulty data location", 5},
        {L"1", 1, "Faulty data location", 5},
        {L"$NOPE", 1, "Entry not found"},
    };
    for (const Case& c : cases) {
        for (int p = 1; p <= 200; ++p)
            x->rawPunch[p] = 0;
        x->currentCard = 0;
        x->currentColumn = c.column;
        PrintedLines().clear();
        int reply = 1;
        bool confirm = false;
        RunHoldCommands(x, c.line, &reply, &confirm);
        const std::string what(c.line, c.line + std::wcslen(c.line));
        EXPECT_EQ(reply, c.reply) << what;
        if (c.logged != nullptr) {
            EXPECT_TRUE(Logged(c.logged)) << what;
        } else {
            EXPECT_TRUE(Log().empty()) << what;
        }
        if (std::wcscmp(c.line, L"105=12/&3/B") == 0) {
            EXPECT_EQ(x->rawPunch[105], 0x1000);          // 1: row 4
            EXPECT_EQ(x->rawPunch[106], 0x0800);          // 2: row 5
            EXPECT_EQ(x->rawPunch[107], 0x8000 | 0x0400); // & and 3: rows 1 and 6
            EXPECT_EQ(x->rawPunch[108], 0);
            EXPECT_EQ(x->currentColumn, 9);
        }
        if (std::wcscmp(c.line, L"105=12,34") == 0) {
            EXPECT_EQ(x->rawPunch[105], 0x1000);
            EXPECT_EQ(x->rawPunch[106], 0x0800);
            EXPECT_TRUE(Logged("34"));
        }
        for (int p = 1; p <= 100; ++p)
            EXPECT_EQ(x->rawPunch[p], 0) << what << ": card 0 is left alone";
        if (std::wcscmp(c.line, L"I,E") == 0) {
            // The faulty text is logged on the line before the message.
            bool named = false;
            for (const std::string& l : Log())
                named = named || (!l.empty() && l.back() == 'E' && l.find("Faulty") == std::string::npos);
            EXPECT_TRUE(named);
        }
    }
}

TEST_F(PromptTest, HoldShowsCardsAndColumnsAndAsksBeforeQuitting) {
    PromptStage();
    x->serialCount = 2;
    x->serialColumns[0] = 1;
    x->serialColumns[1] = 2;
    int reply = 1;
    bool confirm = false;
    RunHoldCommands(x, L"101=A AB1", &reply, &confirm);
    RunHoldCommands(x, L"C102", &reply, &confirm);
    EXPECT_EQ(Newest(), L"$102=/&2/"); // B is zone 12 and row 2
    RunHoldCommands(x, L"D", &reply, &confirm);
    EXPECT_EQ(Newest(), L"AB1");
    EXPECT_EQ(Newest(1).substr(0, 12), L"RR..+....1..");
    // Q asks; No asks for a command again, Yes stops the stage.
    x->listingKind = 3;
    Answers.push_back({0, L"q"});
    Answers.push_back({2, L""});
    Answers.push_back({0, L"q"});
    Answers.push_back({1, L""});
    EXPECT_EQ(HoldAcceptPrompt(x, &reply), 0);
    EXPECT_EQ(reply, 6);
    EXPECT_EQ(Asked[1], L"Proceed with requested action?");
    EXPECT_EQ(Asked.size(), 4u);
    // An empty command repeats the statement; Cancel escapes.
    Answers.push_back({0, L"  "});
    EXPECT_EQ(HoldAcceptPrompt(x, &reply), 0);
    EXPECT_EQ(reply, 2);
    Answers.push_back({-1, L""});
    EXPECT_EQ(HoldAcceptPrompt(x, &reply), 1);
}

// HOLD edits a byte or a UTF-16 record in its own form: a run of punch
// codes and "A" text change the columns' characters (not two bytes of a
// 16-bit view, nor a character replaced by a punch pattern), "C" reads a
// column's punches from its character, and "D" shows what was typed.
TEST_F(PromptTest, HoldEditsByteAndUtf16RecordsInTheirOwnForm) {
    for (const int form : {static_cast<int>(RawBytes), static_cast<int>(RawChars)}) {
        SCOPED_TRACE(form == RawBytes ? "byte record" : "UTF-16 record");
        PromptStage();
        x->rawForm = form;
        const auto at = [&](int32_t p) -> wchar_t {
            return form == RawBytes ? static_cast<wchar_t>(x->rawBytes[p]) : x->rawChars[p];
        };
        // Blank characters over the whole block, the bytes a 16-bit view
        // of a byte record would reach among them.
        for (int32_t p = 1; p <= 2 * x->rawLength; ++p)
            x->rawBytes[p] = ' ';
        for (int32_t p = 1; form == RawChars && p <= x->rawLength; ++p)
            x->rawChars[p] = L' ';
        x->listingKind = 3;
        int reply = 1;
        const std::wstring last = form == RawChars ? L"\u03A9Y" : L"XY";
        Answers.push_back({0, L"105=1"});
        Answers.push_back({0, L"101=A AB1"});
        Answers.push_back({0, L"C102"});
        Answers.push_back({0, L"107=/12/"}); // rows 4 and 5: no character has them
        Answers.push_back({0, L"110=A " + last});
        Answers.push_back({0, L"D"});
        Answers.push_back({0, L"I"});
        // The interpreter asks again while the reply code is 1.
        do
            ASSERT_EQ(HoldAcceptPrompt(x, &reply), 0);
        while (reply == 1 && !Answers.empty());
        EXPECT_EQ(reply, 4);
        EXPECT_TRUE(Answers.empty());
        const std::wstring typed = L"AB1 1 ?  " + last;
        std::wstring card;
        for (int32_t p = 101; p <= 111; ++p)
            card.push_back(at(p));
        EXPECT_EQ(card, typed);
        if (form == RawBytes) {
            for (const int32_t p : {210, 211, 214, 215})
                EXPECT_EQ(x->rawBytes[p], ' ') << "byte " << p << " is left alone";
        }
        EXPECT_EQ(Newest(2), L"$102=/&2/"); // B is zone 12 and row 2
        EXPECT_EQ(Newest(), typed);
        TearDown();
        SetUp();
    }
}

// An escape from HOLD goes on at the escape mark past DEFINEs that run as
// one step, as it goes on past the same instructions run one by one; a
// second prompt would mean it went back to the statement instead.
TEST_F(PromptTest, AnEscapeGoesOnPastDefinesRunAsOneStep) {
    Code c;
    c.op(141).i32(0).w(3).w(0).w(0).w(0).op(142);
    for (int d = 0; d < 2; ++d) {
        c.op(36);
        for (int k = 1; k <= 3; ++k)
            c.op(90).i32(1 + d).i32(1).op(6).w(k).op(21);
        c.op(38).i32(1).w(0).w(static_cast<int16_t>(0xFFF8));
    }
    c.op(150).op(110);
    PromptStage(c);
    x->rawForm = RawBytes;
    int fused = 0;
    for (int32_t p = 1; p <= x->codeWords; ++p)
        fused += x->codeMarks[p] >= MarkFusedIncrement && x->codeMarks[p] != MarkInside ? 1 : 0;
    ASSERT_GT(fused, 0);
    vq->runMode = RunModeInteractive;
    Answers.push_back({-1, L""}); // Cancel: escape
    Answers.push_back({0, L"q"}); // only if asked again: stop the stage
    Answers.push_back({1, L""});
    RunOnce();
    EXPECT_EQ(Asked.size(), 1u);
}

TEST_F(PromptTest, AnUnwatchedRunListsInsteadOfAsking) {
    // SHOW $N. REPLY $N: with run mode 1 the SHOW goes to the report and
    // the REPLY does nothing.
    PromptStage(Code()
                    .op(141).i32(0).w(2).w(0).w(0).w(0).op(148).w(VI).w(0).w(0).op(142)
                    .op(141).i32(0).w(4).w(0).w(0).w(0).op(148).w(VI).w(0).w(0).op(142)
                    .op(110));
    TheGlobal->Rcp.interactiveEdit = 1;
    TheGlobal->Rcp.stripReport = 1;
    ScratchFolder folder;
    HANDLE report = CreateFileA(folder.File("r.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_ALWAYS, 0, nullptr);
    x->reportFile = report;
    Int32ToWords(5, Word(3));
    RunOnce();
    RunOnce();
    FlushListingOutput(x);
    CloseHandle(report);
    x->reportFile = nullptr;
    EXPECT_EQ(FileBytes(folder.File("r.txt")), "         5\r\n         5\r\n");
    EXPECT_TRUE(Asked.empty());
    EXPECT_EQ(x->displayWindow, nullptr);
    int notes = 0;
    for (const std::string& l : Log())
        if (l.find("background mode") != std::string::npos)
            ++notes;
    EXPECT_EQ(notes, 1);
}

// ---------------------------------------------------------------------------
// Under the test display: the real dialogs, driven from a timer of the
// test's thread by setting their controls and posting their commands.

// Saves the screen as a bitmap when TAVIR_SHOTS names a folder.
void Shot(const char* name) {
    const char* folder = std::getenv("TAVIR_SHOTS");
    if (folder == nullptr)
        return;
    HDC screen = GetDC(nullptr);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    BITMAPINFOHEADER info = {sizeof info, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const int stride = (w * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<size_t>(stride) * h);
    GetDIBits(memory, bitmap, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    BITMAPFILEHEADER file = {0x4D42, static_cast<DWORD>(sizeof file + sizeof info + pixels.size()), 0, 0,
                             sizeof file + sizeof info};
    const std::string path = std::string(folder) + "\\" + name + ".bmp";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(&file, sizeof file, 1, f);
        std::fwrite(&info, sizeof info, 1, f);
        std::fwrite(pixels.data(), 1, pixels.size(), f);
        std::fclose(f);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// What the timer does to the dialog it finds: the controls to set, then
// the command to post.
struct Play {
    const wchar_t* caption;
    int control;         // 0 none
    const wchar_t* text; // for the control
    bool check;          // check Undefined
    int command;
    const char* shot;
};
std::deque<Play> Plays;

void CALLBACK PlayDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    if (Plays.empty()) {
        KillTimer(nullptr, timer);
        return;
    }
    const Play p = Plays.front();
    HWND dialog = FindWindowW(nullptr, p.caption);
    if (dialog == nullptr || !IsWindowVisible(dialog))
        return;
    Plays.pop_front();
    if (p.control != 0)
        SetDlgItemTextW(dialog, p.control, p.text);
    if (p.check) {
        CheckDlgButton(dialog, IDD_EDITUNDEF, BST_CHECKED);
        SendMessageW(dialog, WM_COMMAND, IDD_EDITUNDEF, 0);
    }
    UpdateWindow(dialog);
    Shot(p.shot);
    PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(p.command), 0);
}

const wchar_t TextCaption[] = L"TAVIR VQ - enter requested information";
const wchar_t IntegerCaption[] = L"TAVIR VQ - please enter a value without a decimal point";
const wchar_t DecimalCaption[] = L"TAVIR VQ - please enter a value (may have a decimal point)";
const wchar_t YesNoCaption[] = L"TAVIR VQ - please reply yes or no to the question";

TEST_F(PromptTest, DialogsAndTheDisplayWindowUnderTheTestDisplay) {
    PromptStage();
    SetPromptDialogRunner(nullptr);
    vq->runMode = RunModeInteractive;
    TheGlobal->Run.PromptPosition[0] = 120;
    TheGlobal->Run.PromptPosition[1] = 500;
    TheGlobal->Run.PromptPosition[2] = 0;
    TheGlobal->Run.PromptPosition[3] = 0;
    CreateDisplayWindow(x);
    ASSERT_NE(x->displayWindow, nullptr);
    wchar_t title[64] = {};
    GetWindowTextW(x->displayWindow, title, 64);
    EXPECT_EQ(std::wstring(title), L"VQ 64 Display");
    wchar_t cls[64] = {};
    GetClassNameW(x->displayWindow, cls, 64);
    EXPECT_EQ(std::wstring(cls), L"TAVIR64DisplayWindow");
    for (int i = 1; i <= 30; ++i)
        DisplayLine(x, (L"Record " + std::to_wstring(i) + L"   $N is " + std::to_wstring(i * 7)).c_str());
    MessagesPump();
    UpdateWindow(x->displayWindow);
    Shot("display");

    int reply = 0;
    // HOLD: a command that punches a column, then I.
    Plays = {{TextCaption, IDD_EDITBTXT, L"105=&", false, IDOK, "hold"},
             {TextCaption, IDD_EDITBTXT, L"i", false, IDOK, "hold2"}};
    SetTimer(nullptr, 0, 50, PlayDialog);
    x->listingKind = 3;
    EXPECT_EQ(HoldAcceptPrompt(x, &reply), 0);
    EXPECT_EQ(reply, 1);
    EXPECT_EQ(x->rawPunch[105], 0x8000);
    EXPECT_EQ(HoldAcceptPrompt(x, &reply), 0);
    EXPECT_EQ(reply, 4);
    // The dialog that closed with a value left its place.
    EXPECT_NE(TheGlobal->Run.PromptPosition[2], 0);

    // ACCEPT of each type, REPLY, and Cancel.
    Plays = {{IntegerCaption, IDD_EDITVALUE, L"123", false, IDOK, "integer"},
             {IntegerCaption, 0, nullptr, true, IDOK, "undefined"},
             {DecimalCaption, IDD_EDITVALUE, L"-1.25", false, IDOK, "decimal"},
             {YesNoCaption, 0, nullptr, false, IDNO, "yesno"},
             {TextCaption, IDD_EDITBTXT, L"b", false, IDCANCEL, "cancel"}};
    SetTimer(nullptr, 0, 50, PlayDialog);
    EXPECT_EQ(Prompt(5, VI, &reply), 0);
    EXPECT_EQ(WordsToInt32(Word(3)), 123);
    EXPECT_EQ(Prompt(5, VI, &reply), 0);
    EXPECT_EQ(WordsToInt32(Word(3)), MissingInteger32);
    EXPECT_EQ(Prompt(5, VW, &reply), 0);
    EXPECT_EQ(WordsToReal(Word(9)), -1.25);
    EXPECT_EQ(Prompt(4, VI, &reply), 0);
    EXPECT_EQ(WordsToInt32(Word(3)), 2);
    EXPECT_EQ(Prompt(5, VS, &reply), 1);
    EXPECT_TRUE(Plays.empty());
    MessagesPump();
    Shot("display-after");

    // Closing the window clears its handle: later lines are kept only.
    DestroyWindow(x->displayWindow);
    EXPECT_EQ(x->displayWindow, nullptr);
    DisplayLine(x, L"after close");
    EXPECT_EQ(Newest(), L"after close");
}
} // namespace
