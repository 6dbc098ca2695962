/*
 * Lets the operator pick one project entry from a modal list box and returns its directory index.
 * SelectEntryBox puts the caption and the kind letters into the shared Box, then runs the dialog,
 * whose start-up fills the list from SelectEntryOffers. OK or a double click copies the picked
 * name into Box and ends the dialog with 0, after which SelectEntryBox looks that name up in the
 * directory. As there is one Box, a second box opened while the first is up would overwrite its
 * caption, letters and choice.
 */
#include "project/SelectEntryBox.h"

#include <cstring>

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "project/EntryDirectory.h"
#include "resources/Zrpa.h"

namespace {
// What the box works with while it is up; the chosen name stays until the
// next use.
struct SelectEntryState {
    char Caption[80];
    // Holds at most 15 kind letters; lstrcpynA cuts a longer string.
    char Kinds[16];
    char Chosen[EntryNameMax + 1];
    int LastIndex;
};
SelectEntryState Box{};

bool Has(const char* kinds, char letter) {
    return std::strchr(kinds, letter) != nullptr;
}

// Grids fall to the default here because SelectEntryOffers deals with them itself and calls this
// for the other kinds.
bool Offered(const char* kinds, const EntryHeader& header) {
    switch (header.Kind) {
    case KindFilter:
        return Has(kinds, 'f');
    case KindQuestion:
    case KindVariable: {
        if (Has(kinds, header.Kind == KindQuestion ? 'q' : 'v'))
            return true;
        // The letters stand in value type order, so type 3 reads index 2, 'w'. The range test
        // keeps other value types from reading outside the array.
        static constexpr char TypeLetters[] = "smwic";
        return header.ValueType >= 1 && header.ValueType <= 5 &&
               Has(kinds, TypeLetters[header.ValueType - 1]);
    }
    default:
        return false;
    }
}

void ShowEntryText(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDD_MENULIST);
    const LRESULT row = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (row == LB_ERR)
        return;
    char name[64] = "";
    // LB_GETTEXTLEN leaves out the closing zero, so a text of 63 characters just fits the 64
    // bytes. A longer one is not fetched and the name stays empty.
    if (SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0) < static_cast<LRESULT>(sizeof name))
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(name));
    char text[1024] = "";
    EntryTitleText(dialog, 1, name, text, sizeof text);
    SetDlgItemTextA(dialog, IDD_TEXT, text);
}

BOOL SelectEntryInit(HWND dialog) {
    SetDlgItemTextA(dialog, IDD_WHAT, Box.Caption);
    const std::vector<std::string> offers = SelectEntryOffers(Box.Kinds);
    if (offers.empty()) {
        ShowMessage(dialog, MsgNoSuitableEntries, MB_OK | MB_ICONWARNING);
        // The cancel is posted so that the start-up can finish first; the dialog then ends with
        // -1, as if the operator had cancelled.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    }
    HWND list = GetDlgItem(dialog, IDD_MENULIST);
    SendMessageA(list, LB_SETCOLUMNWIDTH, 250, 0);
    for (const std::string& name : offers)
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    return TRUE;
}

void SelectEntryOk(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDD_MENULIST);
    const LRESULT row = SendMessageA(list, LB_GETCURSEL, 0, 0);
    // With no row picked the dialog stays open after the message.
    if (row == LB_ERR) {
        ShowMessage(dialog, MsgChooseEntry, MB_OK | MB_ICONWARNING);
        return;
    }
    char name[64] = "";
    if (SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0) < static_cast<LRESULT>(sizeof name))
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(name));
    lstrcpynA(Box.Chosen, name, sizeof Box.Chosen);
    Box.LastIndex = static_cast<int>(row);
    EndDialog(dialog, 0);
}
} // namespace

std::vector<std::string> SelectEntryOffers(const char* kinds) {
    std::vector<std::string> offers;
    for (int i = 0; i < EntryCount(); ++i) {
        EntryHeader header{};
        if (EntryGetByIndex(i, &header) < 0)
            continue;
        if (header.Kind == KindGrid) {
            // The element test and the 'g' test are independent: with "sg" a single grid G of 3
            // elements gives G%a, G%b, G%c and then G.
            if ((header.ValueType == TypeSingle && Has(kinds, 's')) ||
                (header.ValueType == TypeMulti && Has(kinds, 'm')))
                for (int element = 0; element < header.GridElements; ++element)
                    offers.push_back(std::string(header.Name) + "%" +
                                     static_cast<char>('a' + element));
            if (Has(kinds, 'g'))
                offers.emplace_back(header.Name);
        } else if (Offered(kinds, header)) {
            offers.emplace_back(header.Name);
        }
    }
    return offers;
}

INT_PTR CALLBACK DialogSelectEntry(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return SelectEntryInit(dialog);
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_MENULIST:
            if (HIWORD(wParam) == LBN_SELCHANGE)
                ShowEntryText(dialog);
            else if (HIWORD(wParam) == LBN_DBLCLK)
                SelectEntryOk(dialog);
            return TRUE;
        case IDOK:
            SelectEntryOk(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case IDD_HELPBUTTON:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 3003);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        // Closing the window goes through IDCANCEL, so it ends with -1 as well.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

int SelectEntryBox(HWND window, const char* caption, const char* kinds, char* chosen) {
    lstrcpynA(Box.Caption, caption, sizeof Box.Caption);
    lstrcpynA(Box.Kinds, kinds, sizeof Box.Kinds);
    // Emptied first, so that a name from an earlier use cannot be looked up again.
    Box.Chosen[0] = '\0';
    HINSTANCE instance = TheState->hProgramInstance != nullptr ? TheState->hProgramInstance
                                                               : GetModuleHandleA(nullptr);
    const INT_PTR result = DialogBoxParamA(instance, "LISTBOX", window, DialogSelectEntry, 0);
    // 0 comes from SelectEntryOk; -1 comes from a cancel, or from DialogBoxParamA when the dialog
    // cannot be created. `chosen` is left untouched on this path.
    if (result != 0)
        return -1;
    const int index = EntryFindByName(Box.Chosen, nullptr);
    if (index < 0) {
        // "Name not found in dictionary", read from the program's own
        // resources so that every edition shows it.
        ShowEngineMessage(window, 8);
        if (chosen != nullptr)
            chosen[0] = '\0';
        return index;
    }
    if (chosen != nullptr)
        lstrcpynA(chosen, Box.Chosen, EntryNameMax + 1);
    return index;
}
