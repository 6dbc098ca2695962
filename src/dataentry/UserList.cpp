/*
 * Keeps numbered users in a CSV file and in a list on the record, and runs the dialog that sets
 * the global user number and name. DataGetUserList reads the whole file, parses it twice (count,
 * then fill) and hangs the array on lpUsers and UserCount, which the lookups and FillUserList scan
 * without touching the file. AskUserNumber opens USERBOX, whose state hangs on the dialog's
 * DWLP_USER slot. There OK takes a listed user, or appends a new one to the file and loads the
 * list again, which replaces the array.
 */
#include "dataentry/UserList.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/BoxTexts.h"
#include "core/FileLayer.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "resources/Zrpa.h"

namespace {
constexpr UINT RetryWarning = MB_RETRYCANCEL | MB_ICONWARNING;
constexpr UINT Warning = MB_OK | MB_ICONWARNING;

// A folder of that name counts as absent, and so does a path whose attributes cannot be read.
bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Calls the action for each line of the text (CR, LF or CR LF ended, cut at
// UserLineMax characters); stops when the action returns false.
template <typename Action> void ForEachLine(const char* text, size_t size, Action action) {
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\r' && text[end] != '\n')
            ++end;
        // The rest of an overlong line is skipped, not taken as a line of its own: 300 characters
        // give one call with the first 256, and at then moves past all 300.
        const size_t cut = static_cast<size_t>(UserLineMax);
        if (!action(text + at, static_cast<int>(end - at < cut ? end - at : cut)))
            return;
        // The two steps take CR LF as one line end; taking just one character would give an extra
        // empty line after each line.
        if (end < size && text[end] == '\r')
            ++end;
        if (end < size && text[end] == '\n')
            ++end;
        at = end;
    }
}

// Reads the whole file; false when the operator gave up.
bool ReadUserFile(HWND window, const std::string& path, std::vector<char>* text) {
    HANDLE file;
    for (;;) {
        // Write sharing is needed as well: UserListAppend holds the file open for writing, and an
        // open that did not share writing would fail meanwhile.
        file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        OPEN_EXISTING, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            break;
        if (ShowMessageSystemError(window, MsgFileOpenFailed, path.c_str(), RetryWarning) !=
            IDRETRY)
            return false;
    }
    int64_t size = 0;
    FileSize(file, &size);
    // Keeps size + 1, the length of the buffer, within an int.
    if (size > INT_MAX - 1)
        size = INT_MAX - 1;
    for (;;) {
        try {
            // The spare byte gives even an empty file a buffer to point at; the resize to got
            // below drops it again.
            text->assign(static_cast<size_t>(size) + 1, '\0');
            break;
        } catch (const std::bad_alloc&) {
            if (ShowMessageText(window, MsgOutOfMemory, "DataGetUserList", RetryWarning) !=
                IDRETRY) {
                FileClose(&file);
                return false;
            }
        }
    }
    DWORD got = 0;
    // A failed or short read just warns: the bytes that arrived are kept and parsed, and the
    // caller still gets true.
    if (!FileReadAt(file, 0, text->data(), static_cast<DWORD>(size), &got).Ok() ||
        got < static_cast<DWORD>(size))
        ShowMessageSystemError(window, MsgFileReadFailed, path.c_str(), Warning);
    text->resize(got);
    FileClose(&file);
    return true;
}

// A name that a CSV reader would split or trim goes between quotes.
bool NeedsQuotes(const std::string& name) {
    return name.find_first_of(",\"\r\n") != std::string::npos ||
           (!name.empty() && (name.front() == ' ' || name.back() == ' '));
}

// One per open USERBOX, made by UserBoxInit and deleted at WM_NCDESTROY. Record belongs to the
// caller of the dialog and is not freed here.
struct UserBoxState {
    DataWindowRecord* Record;
    int UpdateDepth; // raised while the dialog changes its own controls
};
// Stands in when no state could be allocated or none is stored in the dialog. Its Record stays
// null, which is why the dialog code tests Record before using it.
UserBoxState FallbackUserBoxState;
} // namespace

std::string UserListPath() {
    char path[PathBufferSize];
    MakePath(path, sizeof path, ProjectsFolderSetting, UserListName, UserListExtension);
    return path;
}

// Reads digits from the very first character, so a leading blank or sign makes the line useless.
// The item is written after the last check, so a refused line leaves it as it was. Example:
// 12,"Lee, Al" gives number 12 and the name Lee, Al without its quotes.
bool UserLineParse(const char* line, int length, UserListItem* item) {
    int at = 0;
    int64_t number = 0;
    while (at < length && line[at] >= '0' && line[at] <= '9') {
        number = number * 10 + (line[at] - '0');
        // Tested after each digit, so number is at most INT_MAX before the next multiplication and
        // the 64-bit value cannot overflow. 2147483648 is refused at its last digit.
        if (number > INT_MAX)
            return false;
        ++at;
    }
    // The length is tested before line[at] is read, so a line that ends after its digits is not
    // read past its end. 007,Ann passes as 7; 0,Ann and a bare 12 do not.
    if (at == 0 || number <= 0 || at >= length || line[at] != ',')
        return false;
    std::string name(line + at + 1, static_cast<size_t>(length - at - 1));
    if (!name.empty() && name.front() == '"') {
        name.erase(0, 1);
        // The closing quote may be missing, for instance when the line was cut at UserLineMax; the
        // name is then kept as far as it goes.
        if (!name.empty() && name.back() == '"')
            name.pop_back();
        // The search goes on after the quote that was kept, so it is not paired again: four quotes
        // in a row become two. Starting at q again would shrink them to one.
        for (size_t q = name.find("\"\""); q != std::string::npos; q = name.find("\"\"", q + 1))
            name.erase(q, 1);
    }
    if (name.empty())
        return false;
    item->Number = static_cast<int>(number);
    CopyBounded(item->Name, UserNameMax + 1, name);
    return true;
}

std::string UserLineCompose(int number, const char* name) {
    std::string text(name);
    if (NeedsQuotes(text)) {
        std::string quoted = "\"";
        for (char c : text) {
            if (c == '"')
                quoted += '"';
            // Line breaks are dropped even between quotes, because ForEachLine knows nothing of
            // quotes and would split the user over two lines.
            if (c != '\r' && c != '\n')
                quoted += c;
        }
        text = quoted + "\"";
    }
    return std::to_string(number) + "," + text + "\r\n";
}

// All paths return 0, so the outcome shows just in lpUsers and UserCount. The old list stays until
// the new text has proved to hold at least one useful line.
int DataGetUserList(HWND window, DataWindowRecord* record) {
    const std::string path = UserListPath();
    if (!FileExists(path))
        return 0;
    std::vector<char> text;
    if (!ReadUserFile(window, path, &text))
        return 0;
    int useful = 0;
    UserListItem item{};
    ForEachLine(text.data(), text.size(), [&](const char* line, int length) {
        // The first pass counts, so that the array can be allocated once at its final size; item
        // is merely scratch space here.
        useful += UserLineParse(line, length, &item) ? 1 : 0;
        return true;
    });
    if (useful == 0)
        return 0;
    // The old array goes back through free because it came from calloc. Pointer and count are
    // cleared together, so a failed allocation below leaves an empty list and no dangling pointer.
    std::free(record->lpUsers);
    record->lpUsers = nullptr;
    record->UserCount = 0;
    auto* users = static_cast<UserListItem*>(std::calloc(static_cast<size_t>(useful), sizeof item));
    if (users == nullptr) {
        ShowMessageText(window, MsgOutOfMemory, "User List", Warning);
        return 0;
    }
    int filled = 0;
    ForEachLine(text.data(), text.size(), [&](const char* line, int length) {
        if (!UserLineParse(line, length, &item))
            return true;
        // Both passes run the same parser over the same text, so their counts agree; this test
        // keeps the array from being overrun if a change to the code ever parts them.
        if (filled >= useful) {
            ShowMessageText(window, MsgInternalError, "User List", Warning);
            return false;
        }
        users[filled++] = item;
        return true;
    });
    record->lpUsers = users;
    record->UserCount = filled;
    return 0;
}

int UserNameByNumber(HWND, const DataWindowRecord* record, int number, char* text, int size) {
    // Emptied before the list is tested, so the caller has a valid text with -1 too.
    if (size > 0)
        text[0] = '\0';
    if (record->lpUsers == nullptr || record->UserCount == 0)
        return -1;
    for (int i = 0; i < record->UserCount; ++i) {
        if (record->lpUsers[i].Number == number) {
            CopyBounded(text, size, record->lpUsers[i].Name);
            break;
        }
    }
    return 0;
}

int UserNumberByName(HWND, const DataWindowRecord* record, const char* name) {
    for (int i = 0; i < record->UserCount && record->lpUsers != nullptr; ++i)
        if (_stricmp(record->lpUsers[i].Name, name) == 0)
            return record->lpUsers[i].Number;
    // 0 can mean "not found" because UserLineParse refuses numbers below 1.
    return 0;
}

int FillUserList(HWND, const DataWindowRecord* record, int kind, int* current, HWND control) {
    if (record->lpUsers == nullptr || record->UserCount == 0)
        return -1;
    const UINT reset = kind == UserListBox ? LB_RESETCONTENT : CB_RESETCONTENT;
    const UINT add = kind == UserListBox ? LB_ADDSTRING : CB_ADDSTRING;
    const UINT select = kind == UserListBox ? LB_SETCURSEL : CB_SETCURSEL;
    // Without the reset a second call would add the users again. When there is no list the
    // function has already returned, and the control keeps its old items.
    SendMessageA(control, reset, 0, 0);
    int selected = -1;
    for (int i = 0; i < record->UserCount; ++i) {
        const UserListItem& user = record->lpUsers[i];
        const std::string text =
            std::to_string(user.Number) + (kind == UserListBox ? " \t" : "  ") + user.Name;
        // The control's reply gives the position to select, since a sorting control may put the
        // item elsewhere than at i.
        const LRESULT at = SendMessageA(control, add, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // With duplicate numbers the first one added is selected.
        if (current != nullptr && user.Number == *current && selected < 0)
            selected = static_cast<int>(at);
    }
    if (current != nullptr) {
        if (selected >= 0)
            SendMessageA(control, select, static_cast<WPARAM>(selected), 0);
        else
            *current = 0;
    }
    return 0;
}

int UserListAppend(HWND window, int number, const char* name) {
    const std::string path = UserListPath();
    HANDLE file;
    for (;;) {
        // Looked up anew at each try: if another program creates the file after this test,
        // CREATE_NEW fails, and a retry then opens the existing file.
        const bool exists = FileExists(path);
        file = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                        exists ? OPEN_EXISTING : CREATE_NEW, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            break;
        if (HostMessageBox(window, exists ? BoxUnableToOpen : BoxUnableToCreate, path.c_str(),
                           RetryWarning) != IDRETRY)
            return -1;
    }
    int64_t size = 0;
    FileSize(file, &size);
    std::string line = UserLineCompose(number, name);
    // A last line without its line end is ended first, so that the new user
    // never joins it.
    char last = '\n';
    DWORD got = 0;
    // An empty file gets no break in front. A file that ends in 7,Ann with no line end gets CR LF,
    // then 8,Bob and its own CR LF.
    if (size > 0 && FileReadAt(file, size - 1, &last, 1, &got).Ok() && got == 1 && last != '\n' &&
        last != '\r')
        line = "\r\n" + line;
    // The line goes to the old end of the file in one write, and counts as written once the flush
    // has succeeded too.
    const bool written =
        FileWriteAt(file, size, line.data(), static_cast<DWORD>(line.size())).Ok() &&
        FileFlush(file).Ok();
    if (!written)
        HostMessageBox(window, BoxUnableToWrite, path.c_str(), Warning);
    FileClose(&file);
    return written ? 0 : -1;
}

// ---- USERBOX -----------------------------------------------------------------
namespace {
// Never null: before WM_INITDIALOG has stored a state, and after WM_NCDESTROY has cleared it, the
// fallback is returned.
UserBoxState* BoxState(HWND dialog) {
    auto* state = reinterpret_cast<UserBoxState*>(GetWindowLongPtrA(dialog, DWLP_USER));
    return state != nullptr ? state : &FallbackUserBoxState;
}

// Setting the text makes the edit send EN_UPDATE before the call returns. The raised depth tells
// UserBoxCommand that this is not the operator typing.
void SetTextQuietly(HWND dialog, int id, const char* text) {
    UserBoxState* state = BoxState(dialog);
    ++state->UpdateDepth;
    SetDlgItemTextA(dialog, id, text);
    --state->UpdateDepth;
}

// The range 0 to -1 selects the whole text, so that typing replaces it.
void SelectEdit(HWND dialog, int id) {
    HWND edit = GetDlgItem(dialog, id);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
}

// The result points into lpUsers and is dead as soon as DataGetUserList replaces the array.
const UserListItem* UserByNumber(const DataWindowRecord* record, int number) {
    for (int i = 0; record->lpUsers != nullptr && i < record->UserCount; ++i)
        if (record->lpUsers[i].Number == number)
            return &record->lpUsers[i];
    return nullptr;
}

INT_PTR UserBoxInit(HWND dialog, LPARAM lParam) {
    auto* state = new (std::nothrow) UserBoxState{reinterpret_cast<DataWindowRecord*>(lParam), 0};
    if (state == nullptr)
        state = &FallbackUserBoxState;
    // Must come before the edits are set below, as SetTextQuietly and the notifications it causes
    // find the state through this slot.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    SendDlgItemMessageA(dialog, IDD_USER, EM_LIMITTEXT, UserNumberTextMax, 0);
    SendDlgItemMessageA(dialog, IDD_USERNAME, EM_LIMITTEXT, UserNameEditMax, 0);
    HWND list = GetDlgItem(dialog, IDD_USERLIST);
    if (state->Record != nullptr) {
        // No listed user has the number 0, so this fills the list without selecting anyone.
        int none = 0;
        FillUserList(dialog, state->Record, UserListBox, &none, list);
        // A sole user is selected at once, so OK is enough.
        if (state->Record->UserCount == 1)
            SendMessageA(list, LB_SETCURSEL, 0, 0);
    }
    SetTextQuietly(dialog, IDD_USER, "");
    SetTextQuietly(dialog, IDD_USERNAME, "");
    SetFocus(list);
    // FALSE tells the dialog manager that the focus was set here; TRUE would let it move the focus
    // to its default control.
    return FALSE;
}

// Typing in the number edit: clean the text to an integer, then show the
// listed user of that number.
void UserNumberTyped(HWND dialog) {
    UserBoxState* state = BoxState(dialog);
    HWND edit = GetDlgItem(dialog, IDD_USER);
    char text[UserNumberTextMax + 2];
    GetWindowTextA(edit, text, sizeof text);
    char cleaned[UserNumberTextMax + 2];
    std::strcpy(cleaned, text);
    const int number = TextToIntAnswer(dialog, cleaned);
    // The edit is rewritten only when cleaning changed the text, since setting it loses the caret.
    // The old selection is put back, held to the new length: a caret at 3 in a text now two
    // characters long goes to 2.
    if (std::strcmp(cleaned, text) != 0) {
        DWORD start = 0;
        DWORD end = 0;
        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        SetTextQuietly(dialog, IDD_USER, cleaned);
        const DWORD limit = static_cast<DWORD>(std::strlen(cleaned));
        SendMessageA(edit, EM_SETSEL, start < limit ? start : limit, end < limit ? end : limit);
    }
    HWND list = GetDlgItem(dialog, IDD_USERLIST);
    // UserBoxOk prefers a list selection to the edits, so it must go once a number is typed.
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the edits are not emptied in turn.
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    const UserListItem* user =
        number > 0 && state->Record != nullptr ? UserByNumber(state->Record, number) : nullptr;
    SetTextQuietly(dialog, IDD_USERNAME, user != nullptr ? user->Name : "");
    // The distance from the start of the array is the user's index. The user is scrolled to the
    // top but not selected, so OK still reads the edits.
    if (user != nullptr)
        SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(user - state->Record->lpUsers), 0);
}

// A selected list item wins and closes the box at once. Otherwise the edits count: a number not
// above 0 keeps the box open, a listed number needs its stored name, and an unlisted one becomes a
// new user.
void UserBoxOk(HWND dialog) {
    UserBoxState* state = BoxState(dialog);
    DataWindowRecord* record = state->Record;
    HWND list = GetDlgItem(dialog, IDD_USERLIST);
    const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
    // The list position serves as the index into lpUsers, so the list box must keep the order in
    // which FillUserList added the users.
    if (selected != LB_ERR && record != nullptr && selected < record->UserCount) {
        const UserListItem& user = record->lpUsers[selected];
        TheGlobal->UserNumber = user.Number;
        CopyBounded(TheGlobal->UsersName, UserNameEditMax + 1, user.Name);
        EndDialog(dialog, 0);
        return;
    }
    char text[UserNumberTextMax + 2];
    GetDlgItemTextA(dialog, IDD_USER, text, sizeof text);
    const int number = TextToInt(text);
    TheGlobal->UserNumber = number > 0 ? number : 0;
    if (number <= 0) {
        SelectEdit(dialog, IDD_USER);
        return;
    }
    char name[UserNameEditMax + 2];
    GetDlgItemTextA(dialog, IDD_USERNAME, name, sizeof name);
    CopyBounded(TheGlobal->UsersName, UserNameEditMax + 1, name);
    const UserListItem* user = record != nullptr ? UserByNumber(record, number) : nullptr;
    if (user != nullptr) {
        // Case counts here, unlike in UserNumberByName: ann typed for the stored Ann shows the
        // stored name and keeps the box open.
        if (std::strcmp(user->Name, name) == 0) {
            EndDialog(dialog, 0);
            return;
        }
        // The number belongs to someone else's name: show it and let the
        // operator confirm with OK again.
        SetTextQuietly(dialog, IDD_USERNAME, user->Name);
        SelectEdit(dialog, IDD_USERNAME);
        return;
    }
    UserListAppend(dialog, number, name);
    // Brings the appended user into the record's list; pointers into the old array must not be
    // used after this.
    if (record != nullptr)
        DataGetUserList(dialog, record);
    EndDialog(dialog, 0);
}

void UserBoxCommand(HWND dialog, int id, int code) {
    UserBoxState* state = BoxState(dialog);
    switch (id) {
    case IDD_USERLIST:
        if (code == LBN_SELCHANGE) {
            // Emptied quietly, because an ordinary EN_UPDATE would drop the selection the operator
            // has just made.
            SetTextQuietly(dialog, IDD_USER, "");
            SetTextQuietly(dialog, IDD_USERNAME, "");
        } else if (code == LBN_DBLCLK) {
            UserBoxOk(dialog);
        }
        break;
    case IDD_USER:
        if (code == EN_UPDATE && state->UpdateDepth == 0)
            UserNumberTyped(dialog);
        break;
    case IDD_USERNAME:
        // A typed name also drops the list selection, so that OK takes the edits.
        if (code == EN_UPDATE && state->UpdateDepth == 0)
            SendDlgItemMessageA(dialog, IDD_USERLIST, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        break;
    case IDOK:
        UserBoxOk(dialog);
        break;
    case IDCANCEL:
        EndDialog(dialog, -1);
        break;
    case IDD_HELPBUTTON:
        HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, UserBoxHelpContext);
        break;
    default:
        break;
    }
}
} // namespace

INT_PTR CALLBACK DialogUser(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return UserBoxInit(dialog, lParam);
    case WM_COMMAND:
        UserBoxCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        // Closing the window counts as OK, not as Cancel, so the box stays open while it has
        // neither a selection nor a number above 0.
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        return TRUE;
    case WM_NCDESTROY: {
        UserBoxState* state = BoxState(dialog);
        // The fallback is a static object and must not be deleted. Clearing the slot afterwards
        // keeps a late message from reaching the freed state.
        if (state != &FallbackUserBoxState)
            delete state;
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        return FALSE;
    }
    default:
        return FALSE;
    }
}

int AskUserNumber(HWND window, DataWindowRecord* record) {
    HINSTANCE instance =
        TheState->hProgramInstance ? TheState->hProgramInstance : GetModuleHandleA(nullptr);
    // With a number already set no box is shown. A result other than 0 ends the loop; -1 comes
    // from Cancel and can also come from a box that could not be created.
    while (TheGlobal->UserNumber <= 0) {
        ++TheState->ModalDialogDepth;
        const INT_PTR result = DialogBoxParamA(instance, "USERBOX", window, DialogUser,
                                               reinterpret_cast<LPARAM>(record));
        --TheState->ModalDialogDepth;
        if (result != 0)
            return -1;
    }
    return 0;
}
