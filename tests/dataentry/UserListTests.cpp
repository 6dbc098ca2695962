// The user list file "User Numbers.csv": reading, look-ups, list controls,
// appending a new user, and USERBOX.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "dataentry/UserList.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"

namespace {
// Tests the user list from single lines up to the box that asks for a user number. Each fixture
// test gets its own scratch folder, to which ProjectsFolderSetting is pointed, and a fresh record.
// Reading the file fills lpUsers and UserCount in that record, and look-ups, list controls and the
// box work from there. Appending writes to the file alone, so a test reads the file again before
// it expects the new user in the record; the box does both itself.
class UserListTest : public testing::Test {
  protected:
    void SetUp() override {
        GlobalRecordsZero();
        BoxesReset();
        lstrcpynA(ProjectsFolderSetting, Folder.Path().c_str(), sizeof ProjectsFolderSetting);
        record = AllocateDataWindowRecord(nullptr);
    }
    void TearDown() override { FreeDataWindowRecord(nullptr, record); }
    std::string ListPath() const { return Folder.File("User Numbers.csv"); }
    // Joins the loaded users as number=name in list order, so one comparison covers count, order
    // and content.
    std::string Names() const {
        std::string text;
        for (int i = 0; i < record->UserCount; ++i)
            text += std::to_string(record->lpUsers[i].Number) + "=" + record->lpUsers[i].Name + ";";
        return text;
    }

    ScratchFolder Folder;
    DataWindowRecord* record = nullptr;
};

TEST(UserLineTest, UsefulAndIgnoredLines) {
    struct Case {
        std::string line;
        bool useful;
        int number;
        std::string name;
    };
    // Doubled quotes inside a quoted name stand for one, and a comma there belongs to the name;
    // quotes inside an unquoted name are kept as they are. A line needs a number above 0 that fits
    // an int and a name that is not empty. Names are cut to 100 characters, as the 150 of the last
    // case show.
    const Case cases[] = {
        {"12,\"Smith\"", true, 12, "Smith"},
        {"12,Smith", true, 12, "Smith"},
        {"7,\"O\"\"Brien, P\"", true, 7, "O\"Brien, P"},
        {"3,Smith \"Jr\"", true, 3, "Smith \"Jr\""},
        {"0,Zero", false, 0, ""},
        {"NoComma", false, 0, ""},
        {"5,", false, 0, ""},
        {"5,\"\"", false, 0, ""},
        {",Nobody", false, 0, ""},
        {"-4,Minus", false, 0, ""},
        {"99999999999,Too big", false, 0, ""},
        {"8," + std::string(150, 'n'), true, 8, std::string(100, 'n')},
    };
    for (const Case& c : cases) {
        UserListItem item{};
        EXPECT_EQ(UserLineParse(c.line.c_str(), static_cast<int>(c.line.size()), &item), c.useful)
            << c.line;
        // The item is compared for useful lines alone; what an ignored line leaves in it is not
        // laid down here.
        if (c.useful) {
            EXPECT_EQ(item.Number, c.number) << c.line;
            EXPECT_EQ(std::string(item.Name), c.name) << c.line;
        }
    }
}

TEST(UserLineTest, ComposedLinesReadBack) {
    for (const char* name : {"Anne", "Smith, J", "O\"Brien", " padded "}) {
        const std::string line = UserLineCompose(42, name);
        ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
        UserListItem item{};
        // The parser takes a line without its line end, so the two characters of \r\n are left out
        // of the length.
        ASSERT_TRUE(UserLineParse(line.c_str(), static_cast<int>(line.size()) - 2, &item)) << line;
        EXPECT_EQ(item.Number, 42);
        EXPECT_STREQ(item.Name, name);
    }
    EXPECT_EQ(UserLineCompose(3, "Bob"), "3,Bob\r\n");
}

TEST_F(UserListTest, ReadsEveryLineEndAndLooksUp) {
    // The lines end in \r\n, a lone \r, a lone \n and, for the last one, nothing. The heading and
    // the bad line are passed over without a message.
    FileWriteBytes(ListPath(), "Number,Name\r\n5,Anne\r12,\"Bob\"\n7,carol\r\nbad line\r\n"
                               "5,Second Anne\r\n9,\"Dan\"");
    EXPECT_EQ(DataGetUserList(nullptr, record), 0);
    EXPECT_EQ(Names(), "5=Anne;12=Bob;7=carol;5=Second Anne;9=Dan;");
    char name[8];
    // Number 5 is in the list twice, and the look-up gives the first entry.
    EXPECT_EQ(UserNameByNumber(nullptr, record, 5, name, sizeof name), 0);
    EXPECT_STREQ(name, "Anne");
    // A buffer of 3 holds two characters and the closing null.
    EXPECT_EQ(UserNameByNumber(nullptr, record, 12, name, 3), 0);
    EXPECT_STREQ(name, "Bo");
    // With a list loaded, an unknown number is no failure: the result is 0 and the name is empty.
    EXPECT_EQ(UserNameByNumber(nullptr, record, 40, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    // The name is matched without regard to case. A name not found gives 0, which cannot be a
    // user's number.
    EXPECT_EQ(UserNumberByName(nullptr, record, "CAROL"), 7);
    EXPECT_EQ(UserNumberByName(nullptr, record, "Eve"), 0);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(UserListTest, MissingOrUselessFileKeepsTheList) {
    char name[8] = "x";
    // With no list loaded and no file to read, the look-up fails with -1, but it still empties the
    // caller's buffer.
    EXPECT_EQ(UserNameByNumber(nullptr, record, 5, name, sizeof name), -1);
    EXPECT_STREQ(name, "");
    FileWriteBytes(ListPath(), "1,One\r\n");
    DataGetUserList(nullptr, record);
    DeleteFileA(ListPath().c_str());
    EXPECT_EQ(DataGetUserList(nullptr, record), 0);
    EXPECT_EQ(Names(), "1=One;");
    FileWriteBytes(ListPath(), "nothing useful\r\n0,Zero\r\n");
    EXPECT_EQ(DataGetUserList(nullptr, record), 0);
    EXPECT_EQ(Names(), "1=One;");
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(UserListTest, FillsListAndComboBoxes) {
    FileWriteBytes(ListPath(), "5,Anne\r\n12,Bob\r\n");
    DataGetUserList(nullptr, record);
    HWND parent = TestWindowCreate();
    HWND list =
        CreateWindowA("LISTBOX", "", WS_CHILD, 0, 0, 100, 100, parent, nullptr, nullptr, nullptr);
    HWND combo = CreateWindowA("COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 100, parent,
                               nullptr, nullptr, nullptr);
    // List and combo boxes use different messages to fetch a text, but both take the index and the
    // buffer in the same places, so the message is passed in.
    auto item = [](HWND control, UINT get, int i) {
        char text[64] = "";
        SendMessageA(control, get, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        return std::string(text);
    };
    int current = 12;
    EXPECT_EQ(FillUserList(nullptr, record, UserListBox, &current, list), 0);
    EXPECT_EQ(item(list, LB_GETTEXT, 0), "5 \tAnne");
    EXPECT_EQ(item(list, LB_GETTEXT, 1), "12 \tBob");
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
    // 33 is not in the list, so the fill sets the caller's number to 0 rather than leaving a user
    // who cannot be chosen.
    current = 33;
    EXPECT_EQ(FillUserList(nullptr, record, UserComboBox, &current, combo), 0);
    EXPECT_EQ(item(combo, CB_GETLBTEXT, 0), "5  Anne");
    EXPECT_EQ(current, 0);
    DestroyWindow(parent);
}

TEST_F(UserListTest, AppendingAddsOneLineAndCreatesTheFile) {
    EXPECT_EQ(UserListAppend(nullptr, 3, "First"), 0);
    EXPECT_EQ(FileBytes(ListPath()), "3,First\r\n");
    // A last line without its line end is ended first.
    FileWriteBytes(ListPath(), "3,First");
    // The missing \r\n goes in before the new line; without it both users would run together on
    // one line. The name has a comma, so it is written in quotes.
    EXPECT_EQ(UserListAppend(nullptr, 4, "Smith, J"), 0);
    EXPECT_EQ(FileBytes(ListPath()), "3,First\r\n4,\"Smith, J\"\r\n");
    DataGetUserList(nullptr, record);
    EXPECT_EQ(Names(), "3=First;4=Smith, J;");
}

TEST_F(UserListTest, AppendingWhileAnotherWriterHoldsTheFile) {
    FileWriteBytes(ListPath(), "3,First\r\n");
    // Another station appending: writing is denied to everyone else.
    HANDLE other = CreateFileA(ListPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(UserListAppend(nullptr, 4, "Second"), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "Unable to open file");
    // Closed before the file is read back, as a reader that does not share writing would be
    // refused while this handle is open.
    CloseHandle(other);
    EXPECT_EQ(FileBytes(ListPath()), "3,First\r\n");
}

// Written for a CSV reader outside the program: with TAVIR_USER_LIST_FOLDER
// set, the list is left in that folder for the reader to check.
TEST_F(UserListTest, WritesAListThatCsvReadersRead) {
    char folder[MAX_PATH] = "";
    if (GetEnvironmentVariableA("TAVIR_USER_LIST_FOLDER", folder, sizeof folder) > 0)
        lstrcpynA(ProjectsFolderSetting, folder, sizeof ProjectsFolderSetting);
    // UserListPath follows the setting, which may have just been changed, while ListPath still
    // names the scratch folder. An old file has to go first, or the appended users would follow
    // those of an earlier run.
    DeleteFileA(UserListPath().c_str());
    const char* names[] = {"Anne", "Smith, J", "O\"Brien", "Zo\xEB"}; // Zoë in the active code page
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(UserListAppend(nullptr, 10 + i, names[i]), 0);
    DataGetUserList(nullptr, record);
    EXPECT_EQ(Names(), "10=Anne;11=Smith, J;12=O\"Brien;13=Zo\xEB;");
}

// ---- USERBOX ---------------------------------------------------------------------
class UserBoxTest : public UserListTest {
  protected:
    // The base SetUp must run first, as it points the setting at the scratch folder and allocates
    // the record. The list is loaded before the box is created with that record.
    void SetUp() override {
        UserListTest::SetUp();
        FileWriteBytes(ListPath(), "5,Anne\r\n12,Bob\r\n");
        DataGetUserList(nullptr, record);
        dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "USERBOX", nullptr, DialogUser,
                                    reinterpret_cast<LPARAM>(record));
        ASSERT_NE(dialog, nullptr);
    }
    // The window goes before the record it was given. A test may have destroyed it already, hence
    // the check.
    void TearDown() override {
        if (IsWindow(dialog))
            DestroyWindow(dialog);
        UserListTest::TearDown();
    }
    std::string Text(int id) const {
        char text[128];
        GetDlgItemTextA(dialog, id, text, sizeof text);
        return text;
    }
    // Sends the keys one by one, so the edit control reports each change to the box as it does for
    // real typing. The cast keeps characters above 127 from turning into negative values.
    void Type(int id, const char* keys) const {
        for (const char* key = keys; *key != '\0'; ++key)
            SendDlgItemMessageA(dialog, id, WM_CHAR, static_cast<unsigned char>(*key), 1);
    }
    LRESULT Selected() const {
        return SendDlgItemMessageA(dialog, IDD_USERLIST, LB_GETCURSEL, 0, 0);
    }

    HWND dialog = nullptr;
};

TEST_F(UserBoxTest, ListedUserIsChosen) {
    char caption[64];
    GetWindowTextA(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, "TAVIR - user number");
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDD_USERLIST, LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(Selected(), LB_ERR);
    // Typing a listed number shows its name and clears the selection.
    SendDlgItemMessageA(dialog, IDD_USERLIST, LB_SETCURSEL, 0, 0);
    Type(IDD_USER, "12");
    EXPECT_EQ(Text(IDD_USERNAME), "Bob");
    EXPECT_EQ(Selected(), LB_ERR);
    // The edit now holds 123, which is not listed, so the name shown for 12 has to disappear.
    Type(IDD_USER, "3");
    EXPECT_EQ(Text(IDD_USERNAME), "");
    // A selected item wins over the edits.
    SendDlgItemMessageA(dialog, IDD_USERLIST, LB_SETCURSEL, 1, 0);
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(TheGlobal->UserNumber, 12);
    EXPECT_STREQ(TheGlobal->UsersName, "Bob");
}

TEST_F(UserBoxTest, ListedNumberWithAnotherNameStaysOpen) {
    Type(IDD_USER, "5");
    SetDlgItemTextA(dialog, IDD_USERNAME, "Annie");
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(IsWindowVisible(dialog));
    // The listed name is put back in place of the typed one, and the file is not touched: an
    // existing number cannot be renamed here.
    EXPECT_EQ(Text(IDD_USERNAME), "Anne");
    EXPECT_EQ(FileBytes(ListPath()), "5,Anne\r\n12,Bob\r\n");
}

TEST_F(UserBoxTest, NewUserIsAppendedAndListed) {
    Type(IDD_USER, "9");
    SetDlgItemTextA(dialog, IDD_USERNAME, "Neil");
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(TheGlobal->UserNumber, 9);
    EXPECT_STREQ(TheGlobal->UsersName, "Neil");
    EXPECT_EQ(FileBytes(ListPath()), "5,Anne\r\n12,Bob\r\n9,Neil\r\n");
    // The new user is in the record as well as in the file, without the test reading the list
    // again.
    EXPECT_EQ(Names(), "5=Anne;12=Bob;9=Neil;");
}

TEST_F(UserBoxTest, NumberMustBeAboveZero) {
    SetDlgItemTextA(dialog, IDD_USERNAME, "Nobody");
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(TheGlobal->UserNumber, 0);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDD_USER));
}

// The modal box: Cancel gives up, a chosen user ends the question.
TEST_F(UserBoxTest, AskingEndsWithCancelOrAUser) {
    // The box from SetUp has the same title and would be found in place of the modal one.
    DestroyWindow(dialog);
    // The timer procedure is a lambda without captures, so the next step reaches it through this
    // static.
    static std::function<void(HWND)> action;
    auto drive = [](std::function<void(HWND)> next) {
        action = std::move(next);
        SetTimer(nullptr, 0, 40, [](HWND, UINT, UINT_PTR id, DWORD) {
            // Only this thread's box: other test programs may be running.
            HWND box = nullptr;
            EnumThreadWindows(
                GetCurrentThreadId(),
                [](HWND window, LPARAM found) {
                    char title[64];
                    GetWindowTextA(window, title, sizeof title);
                    if (std::strcmp(title, "TAVIR - user number") != 0 || !IsWindowVisible(window))
                        return TRUE;
                    *reinterpret_cast<HWND*>(found) = window;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&box));
            if (box == nullptr)
                return;
            // Stopped before the step runs, so that messages handled during the step cannot start
            // it again. Until the box is up, the timer keeps trying every 40 ms.
            KillTimer(nullptr, id);
            auto run = std::move(action);
            run(box);
        });
    };
    // Posted, not sent, so the timer procedure returns before the box handles the command.
    drive([](HWND box) { PostMessageA(box, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(AskUserNumber(nullptr, record), -1);
    drive([](HWND box) {
        SendDlgItemMessageA(box, IDD_USERLIST, LB_SETCURSEL, 0, 0);
        PostMessageA(box, WM_CLOSE, 0, 0); // closing acts as OK
    });
    EXPECT_EQ(AskUserNumber(nullptr, record), 0);
    EXPECT_EQ(TheGlobal->UserNumber, 5);
    // Both ways out of the box must bring the depth back to 0.
    EXPECT_EQ(TheState->ModalDialogDepth, 0);
}
} // namespace
