#include <gtest/gtest.h>

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "support/TestSupport.h"

namespace {
class MessageBoxTest : public testing::Test {
  protected:
    void SetUp() override { BoxesReset(); }
};

TEST_F(MessageBoxTest, ReplyMappingFollowsTheBoxType) {
    struct Case {
        const char* Reply;
        UINT Type;
        int Expected;
    } cases[] = {
        {"yes", 36, IDYES},    {"n", 36, IDNO}, {"maybe", 36, IDCANCEL},
        {"6", 52, 6},          {"Y", 52, 0},    {"C", 5, IDCANCEL},
        {"retry", 5, IDRETRY}, {"ok", 1, IDOK}, {"x", 1, IDCANCEL},
        {"7", 0x20031, 7},     {"3", 0, 3},     {"YES", 4, IDYES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyToButton(c.Reply, c.Type), c.Expected) << c.Reply << " " << c.Type;
}

TEST_F(MessageBoxTest, NoReplyGivesOk) {
    EXPECT_EQ(HostMessageBox(nullptr, "text", "caption", MB_YESNO), IDOK);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "text");
}

TEST_F(MessageBoxTest, MissingMessageTextDependsOnRoom) {
    char buffer[100];
    LoadMessageText(0, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "M00000 !!!Message not found!!!");
    LoadMessageText(10000, buffer, 20);
    EXPECT_STREQ(buffer, "M10000 !!!");
    LoadMessageText(9999, buffer, 9);
    EXPECT_STREQ(buffer, "!");
    LoadMessageText(MsgOutOfMemory, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer).rfind("Out of memory (RAM)", 0), 0u);
}

TEST_F(MessageBoxTest, ShowMessageOfNumberZeroShowsNotFound) {
    ShowMessage(nullptr, 0, MB_OK);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "M00000 !!!Message not found!!!");
}

TEST_F(MessageBoxTest, InsertedTextStandsAboveTheMessageAndIsCut) {
    ShowMessageText(nullptr, MsgTooManyWindows, "DelWindowFromList", MB_OK);
    EXPECT_EQ(
        BoxesShown()[0].Text,
        "DelWindowFromList\rUnable to open another window because too many are open already.");
    // A long insert is cut to a line the box can show.
    ShowMessageText(nullptr, MsgTooManyWindows, std::string(1200, 'x').c_str(), MB_OK);
    const std::string& text = BoxesShown()[1].Text;
    EXPECT_EQ(text.substr(0, text.find('\r')),
              std::string(80, 'x') + "\x85" + std::string(39, 'x'));
    ShowMessageNumber(nullptr, MsgTooManyWindows, -42, MB_OK);
    EXPECT_EQ(BoxesShown()[2].Text.rfind("-42\rUnable", 0), 0u);
}

// What a box inserts is bounded: control characters shown as escapes, a
// long line cut in the middle (a path keeps its file name), no more lines
// than a screen holds; the line breaks a caller wrote stay.
TEST_F(MessageBoxTest, InsertedTextsAreBoundedAndVisible) {
    const std::string longPath = "C:\\Jobs\\" + std::string(150, 'd') + "\\Brand.kif";
    std::string manyLines;
    for (int i = 1; i <= 15; ++i)
        manyLines += "line " + std::to_string(i) + "\r\n";
    std::string twelve;
    for (int i = 1; i <= 12; ++i)
        twelve += "line " + std::to_string(i) + "\r\n";
    struct Case {
        std::string Insert;
        std::string Shown;
    } cases[] = {
        {"Demo.kif", "Demo.kif"},
        {"a\tb\x01" "c\x1B\x7F", "a\\tb\\x01c\\x1B\\x7F"},
        {"Z:\\job\\Raw.dat\rRecord 12", "Z:\\job\\Raw.dat\rRecord 12"},
        {"one\ntwo\r\nthree", "one\ntwo\r\nthree"},
        {longPath, longPath.substr(0, 80) + "\x85" + longPath.substr(longPath.size() - 39)},
        {manyLines, twelve + "\x85"},
        {std::string(120, 'y'), std::string(120, 'y')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoxInsertText(c.Insert), c.Shown) << c.Insert;
        BoxesReset();
        ShowMessageText(nullptr, MsgLineNotRecognised, c.Insert.c_str(), MB_OK);
        ASSERT_EQ(BoxesShown().size(), 1u);
        EXPECT_EQ(BoxesShown()[0].Text.rfind(c.Shown + "\r", 0), 0u) << c.Insert;
    }
}

// A binary file opened as a project once gave message 126 with a line of
// thousands of bytes, a box several screens wide.  The box composed from
// such a line, shown as the system shows it, fits the screen.
TEST_F(MessageBoxTest, ABoxWithABinaryLineFitsTheScreen) {
    std::string binary;
    for (int i = 0; i < 4300; ++i)
        binary += static_cast<char>(i % 255 + 1);
    ShowMessageText(nullptr, MsgLineNotRecognised, binary.c_str(), MB_OK | MB_ICONWARNING);
    ASSERT_EQ(BoxesShown().size(), 1u);
    static RECT box;
    box = RECT{};
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND shown = FindWindowA("#32770", "M00126");
        if (shown != nullptr && box.right == 0) {
            GetWindowRect(shown, &box);
            PostMessageA(shown, WM_COMMAND, IDOK, 0);
        }
    });
    MessageBoxA(nullptr, BoxesShown()[0].Text.c_str(), "M00126", MB_OK | MB_ICONWARNING);
    KillTimer(nullptr, timer);
    ASSERT_GT(box.right, box.left);
    EXPECT_LE(box.right - box.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_LE(box.bottom - box.top, GetSystemMetrics(SM_CYSCREEN));
}

TEST_F(MessageBoxTest, RetryLoopEndsOnCancel) {
    // Retry/Cancel with a warning icon is type 53: the funnel reads the reply
    // as a button number (the type is taken modulo ten).
    BoxReplyPush("4");
    BoxReplyPush("2");
    HANDLE handle;
    EXPECT_EQ(OpenForReading(nullptr, "Z:\\no\\such\\file.txt", &handle), -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    const std::string& text = BoxesShown()[0].Text;
    EXPECT_EQ(text.rfind("Z:\\no\\such\\file.txt\r", 0), 0u);
    EXPECT_NE(text.find("Unable to open the file shown above."), std::string::npos);
    EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONWARNING));
}

TEST_F(MessageBoxTest, ConsoleReplyKeys) {
    struct Case {
        const char* Keys;
        UINT Type;
        int Result;
        const char* Reply;
    } cases[] = {
        {"y\r", 4, 10, "6"},
        {"n\r", 4, 10, "7"},
        {"r\r", 5, 10, "4"},
        {"C", 5, 27, "2"},
        {"c", 0, 27, ""},
        {"12\r", 0, 10, "12"},
        {"x\r", 4, 10, ""},
        // The end of input is Cancel, or ends a reply already given.
        {"", 4, 27, ""},
        {"x", 5, 27, "2"},
        {"", 0, 27, ""},
        {"y", 4, 10, "6"},
        {"ab", 0, 10, "ab"},
    };
    for (const Case& c : cases) {
        static const char* keys;
        keys = c.Keys;
        SetConsoleKeySource([] { return *keys != '\0' ? static_cast<int>(*keys++) : -1; });
        char reply[100];
        EXPECT_EQ(ConsoleReply(reply, c.Type), c.Result) << c.Keys;
        EXPECT_STREQ(reply, c.Reply) << c.Keys;
    }
    // A full buffer keeps its terminator.
    SetConsoleKeySource([] { return static_cast<int>('k'); });
    char reply[100];
    EXPECT_EQ(ConsoleReply(reply, 0), 0);
    EXPECT_EQ(std::string(reply).size(), 99u);
    SetConsoleKeySource(nullptr);
}

TEST_F(MessageBoxTest, EngineMessageLineOfAMissingText) {
    char line[EngineLineWidth];
    EXPECT_EQ(BuildEngineMessageLine(9999, line, EngineLineWidth), -1);
    EXPECT_EQ(std::string(line, 22), "P 9999   Unknown error");
    ShowEngineMessage(nullptr, 9999);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "P 9999   Unknown error");
    EXPECT_EQ(BoxesShown()[0].Caption, "TAVIR error");
}

TEST_F(MessageBoxTest, EngineMessageBoxesShowTheLineFromItsText) {
    struct Case {
        const char* Detail;
        int DetailLength;
        const char* Text;
    } cases[] = {
        {nullptr, 0, "F 065 Unrecognised format option"}, // ShowEngineMessage
        {"C X 12   ", 9, "C X 12\r\n065 Unrecognised format option"},
        {"    ", 4, "065 Unrecognised format option"}, // a blank detail adds no line
    };
    for (const Case& c : cases) {
        BoxesReset();
        if (c.Detail == nullptr)
            ShowEngineMessage(nullptr, 65);
        else
            ShowEngineMessageDetail(nullptr, 65, c.Detail, c.DetailLength);
        ASSERT_EQ(BoxesShown().size(), 1u);
        EXPECT_EQ(BoxesShown()[0].Text, c.Text);
        EXPECT_EQ(BoxesShown()[0].Caption, "TAVIR error");
        EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    }
}

// A help notice declined once is not offered again during the run; topics
// outside 1-13 open the help at once.  The notice is a Yes/No box with a
// warning icon and No as default (type 308), which a host answers by number.
TEST_F(MessageBoxTest, HelpNoticesDeclinedStayQuiet) {
    BoxReplyPush("7"); // No
    NoticeHelpOffer(nullptr, 3);
    NoticeHelpOffer(nullptr, 3);
    EXPECT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING));

    BoxReplyPush("6"); // Yes: the topic, then help command 515 with 28
    NoticeHelpOffer(nullptr, 5);
    EXPECT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(HelpLastRequest().Command, 515u);
    EXPECT_EQ(HelpLastRequest().Data, 28u);

    NoticeHelpOffer(nullptr, 14);
    EXPECT_EQ(HelpLastRequest().Command, HelpDisplayContext);
    EXPECT_EQ(HelpLastRequest().Data, 14u);
    NoticeHelpOffer(nullptr, 0);
    EXPECT_EQ(HelpLastRequest().Command, HelpDisplayToc);
    EXPECT_EQ(BoxesShown().size(), 2u);
}

TEST_F(MessageBoxTest, DataErrorBoxTagsTheLine) {
    ProjectDefaultsSet(TheGlobal);
    DataErrorBox(TheGlobal, 9999, "Q1 bad line", 11, 205);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "Q9999   Unknown error\r\nC C Q1 bad line");
    EXPECT_EQ(BoxesShown()[0].Caption, "TAVIR");
}
} // namespace
