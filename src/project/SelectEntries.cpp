/*
 * Picks the entries that meet a set of criteria and turns the result into the selection of the
 * entry list. Kind, value type and name are tested on the directory header alone; an entry that
 * passes is read in full and searched only when references or texts are asked for. The dialog
 * loads its controls from one criteria record kept while the program runs, stores them back on OK,
 * and then runs the selection over the rows as they stood. That run reads the kept record, so the
 * controls must be accepted before it starts.
 */
#include "project/SelectEntries.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include <commctrl.h>

#include "core/Edition.h"
#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/TextHelpers.h"
#include "project/EntryList.h"
#include "resources/Zrpa.h"
#include "project/EntryStorage.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"

namespace {

// Folds only the letters A to Z; other bytes, accented letters among them, have to match exactly.
std::string Lower(const char* text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Whether a name found in a text is the referred entry, or, for a grid, one
// of its elements (the grid's name, '%' and one character).
bool NameMatches(const std::string& found, const SelectCriteria& c) {
    const size_t length = std::strlen(c.ReferredName);
    // Without this test an empty pair of brackets in a text would match an empty referred name.
    if (length == 0)
        return false;
    if (found.size() == length && _strnicmp(found.c_str(), c.ReferredName, length) == 0)
        return true;
    // For the grid "Q5" the name "Q5%A" matches (4 = 2 + 2 characters), while "Q5%AB" and "Q5"
    // followed by anything but '%' do not.
    return c.ReferredIsGrid && found.size() == length + 2 && found[length] == '%' &&
           _strnicmp(found.c_str(), c.ReferredName, length) == 0;
}

// Looks for a reference to the referred entry in a text: "[name]" always,
// and in conditions and formulas also "$'name'" and "$name" up to one of
// the stop characters.
bool HasReference(const char* text, const SelectCriteria& c, const char* dollarStops) {
    for (const char* p = text; *p != '\0'; ++p) {
        const char* start = nullptr;
        const char* stops = nullptr;
        if (*p == '[') {
            start = p + 1;
            stops = "]";
        } else if (dollarStops != nullptr && *p == '$' && p[1] == '\'') {
            start = p + 2;
            stops = "'";
        } else if (dollarStops != nullptr && *p == '$') {
            start = p + 1;
            stops = dollarStops;
        } else {
            continue;
        }
        // strcspn also stops at the end of the text, so an unclosed "[Q3" still gives "Q3". With
        // the operator stops, "$Q3 + 1" first gives the 3 characters "Q3 ", and the loop below
        // cuts them to 2. A name in single quotes keeps its blanks.
        size_t length = std::strcspn(start, stops);
        // "$Q3 + 1": blanks before an operator are not part of the name
        while (stops != std::string_view("'") && length > 0 && (start[length - 1] == ' ' || start[length - 1] == '\t'))
            --length;
        if (NameMatches(std::string(start, length), c))
            return true;
    }
    return false;
}

// The second argument must already have gone through Lower, since only the text is folded here. An
// empty one is found in every text.
bool Contains(const char* text, const std::string& lowered) {
    return Lower(text).find(lowered) != std::string::npos;
}

bool AddTextsContain(HGLOBAL block, int count, const std::string& lowered) {
    if (count <= 0)
        return false;
    BlockLock<AddText> texts(block);
    if (!texts)
        return false;
    for (int i = 0; i < count; ++i) {
        const AddText& t = texts[static_cast<size_t>(i)];
        if (t.Kind != 4 && t.Kind != 5 && Contains(t.Text, lowered))
            return true;
    }
    return false;
}

// Compares no further than the prefix is long; a shorter name fails at its terminator, so "Q1"
// does not begin with "Q10".
bool PrefixNoCase(const char* name, const char* prefix) {
    return _strnicmp(name, prefix, std::strlen(prefix)) == 0;
}

std::string Upper(const char* text) {
    std::string out(text);
    // toupper is undefined for negative values, and a plain char above 127 may be negative, hence
    // the cast to unsigned char.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

void SelectCriteriaDefaults(SelectCriteria* c, int balwent) {
    *c = SelectCriteria{};
    // What a nonzero balwent turns off, here and in the value types below, are the same boxes that
    // SelectionInit disables for edition 21, so none of them starts out checked but out of the
    // user's reach.
    c->Grids = balwent ? 0 : 1;
    c->Questions = 1;
    c->Filters = 1;
    c->Variables = 1;
    c->Random = balwent ? 0 : 1;
    for (int i = 0; i < 9; ++i)
        c->ValueTypes[i] = 1;
    if (balwent) // text for interviewer, verbatim, date, time
        c->ValueTypes[5] = c->ValueTypes[6] = c->ValueTypes[7] = c->ValueTypes[8] = 0;
}

// Hands out a reference to the single kept record, so whatever the dialog stores is there when it
// is next opened. The defaults are set on the first call only.
SelectCriteria& SelectEntriesCriteria() {
    static SelectCriteria criteria;
    static bool set = false;
    if (!set) {
        SelectCriteriaDefaults(&criteria, GetEditionCode() == 21);
        set = true;
    }
    return criteria;
}

bool SelectKindAndName(const SelectCriteria& c, const EntryHeader& h) {
    const auto typeOk = [&] {
        // Value types count from 1 and the array from 0, so type 9 looks at ValueTypes[8]. A type
        // outside 1 to 9 has no box and passes, which also keeps the index within the array.
        return h.ValueType < 1 || h.ValueType > 9 || c.ValueTypes[h.ValueType - 1] != 0;
    };
    switch (h.Kind) {
    case KindGrid:
        if (!c.Grids || !typeOk())
            return false;
        break;
    case KindQuestion:
        if (!c.Questions || !typeOk())
            return false;
        break;
    case KindVariable:
        if (!c.Variables || !typeOk())
            return false;
        break;
    case KindFilter:
        if (!c.Filters)
            return false;
        break;
    case KindMarker:
        if (!c.Random)
            return false;
        break;
    // Kinds without a box of their own are not held back here and go on to the name tests.
    default:
        break;
    }
    if (c.NameBegins[0] != '\0' && !PrefixNoCase(h.Name, c.NameBegins))
        return false;
    if (c.NameContains[0] != '\0' && Upper(h.Name).find(Upper(c.NameContains)) == std::string::npos)
        return false;
    if (c.NameEnds[0] != '\0') {
        const size_t name = std::strlen(h.Name);
        const size_t end = std::strlen(c.NameEnds);
        // The length test comes first because the pointer would otherwise start before the name.
        // For "AGE_2" and the ending "_2" the comparison starts at offset 5 - 2 = 3.
        if (name < end || _stricmp(h.Name + name - end, c.NameEnds) != 0)
            return false;
    }
    return true;
}

int SelectEntriesApply(HWND owner, const EntryHeader* header) {
    return SelectEntriesApplyWith(owner, SelectEntriesCriteria(), header);
}

// Gives 1 when the searches asked for succeed, and 0 when one fails or the entry cannot be read.
// References and texts must both hold if both are asked for, but among the three text options one
// hit is enough. Kind and name are not tested here; SelectEntriesRun does that beforehand.
int SelectEntriesApplyWith(HWND owner, const SelectCriteria& c, const EntryHeader* h) {
    const bool references = c.DirectReferences || c.IndirectReferences;
    const bool texts = c.SearchEntryTexts || c.SearchResponseTexts || c.SearchOtherTexts;
    // The referred entry counts as found by its own name, so it is selected together with the
    // entries that refer to it.
    bool found = references && c.ReferredName[0] != '\0' && _stricmp(h->Name, c.ReferredName) == 0;
    bool matched = false;
    const std::string look = Lower(c.SearchText);
    // True once each search asked for has its hit; the loops below test it to stop early. A search
    // that was not asked for counts as settled.
    const auto done = [&] { return (!references || found) && (!texts || matched); };

    EntryHeader e{};
    // EntryReadIn takes the position by pointer, so it gets a copy and the caller's header stays
    // as it is.
    int position = h->TextPosition;
    // A search of the entry texts alone never looks at the responses, so they are not requested
    // for it.
    const int withResponses = references || c.SearchResponseTexts || c.SearchOtherTexts ? 1 : 0;
    if (EntryReadIn(owner, LineMft, nullptr, &position, &e, h, withResponses) != 0) {
        EntryStorageFree(owner, &e);
        return 0;
    }
    if (h->Kind == KindFilter && e.hFDS != nullptr) {
        BlockLock<FilterBlock> f(e.hFDS);
        if (f) {
            if (references && !found)
                found = HasReference(f->Condition, c, "/*+-)");
            if (c.SearchEntryTexts && !matched)
                matched = Contains(f->Text, look);
        }
    } else if (h->Kind == KindGrid || h->Kind == KindQuestion || h->Kind == KindVariable) {
        BlockLock<QuestionBlock> questions(e.QuestionBlocks > 0 ? e.hQDS : nullptr);
        for (int i = 0; questions && i < e.QuestionBlocks && !done(); ++i) {
            const QuestionBlock& q = questions[static_cast<size_t>(i)];
            if (references && !found) {
                // Passing no stop characters makes HasReference ignore '$', so in question text
                // only the bracketed form counts.
                found = HasReference(q.Text, c, nullptr);
                if (!found && h->Kind == KindVariable &&
                    (h->ValueType == TypeReal || h->ValueType == TypeInteger))
                    found = HasReference(q.Formula, c, "/*+-)");
                if (!found && h->Kind != KindVariable)
                    for (int k = 0; k < q.FilterCount && k < FilterListMax && !found; ++k) {
                        // One byte longer than the field and zeroed, so that a name filling the
                        // whole field still ends in a null for _stricmp.
                        char name[sizeof q.FilterList[k].Name + 1] = {};
                        std::memcpy(name, q.FilterList[k].Name, sizeof q.FilterList[k].Name);
                        found = _stricmp(name, c.ReferredName) == 0;
                    }
            }
            if (texts && !matched) {
                if (c.SearchEntryTexts && Contains(q.Text, look))
                    matched = true;
                if (!matched && c.SearchResponseTexts && h->Kind == KindGrid && q.ElementCount > 0) {
                    BlockLock<ElementText> elements(q.hGEDS);
                    for (int k = 0; elements && k < q.ElementCount && !matched; ++k)
                        matched = Contains(elements[static_cast<size_t>(k)].Text, look);
                }
                if (!matched && c.SearchOtherTexts)
                    matched = Contains(q.XIText, look) || Contains(q.DText, look) ||
                              AddTextsContain(q.hADD, q.AddCount, look);
            }
        }
        // Only single and multi entries have their responses searched, and only if they were
        // requested from EntryReadIn above.
        if ((h->ValueType == TypeSingle || h->ValueType == TypeMulti) && withResponses &&
            e.Responses > 0) {
            BlockLock<ResponseBlock> responses(e.hRDS);
            for (int i = 0; responses && i < e.Responses && !done(); ++i) {
                const ResponseBlock& r = responses[static_cast<size_t>(i)];
                // In a response's condition an unquoted name ends only at '/' or ')', unlike in
                // filter conditions and formulas, where the other operators end it too. A linked
                // entry is compared as a whole name.
                if (references && !found)
                    found = HasReference(r.CodeCondition, c, "/)") ||
                            (r.LinkedEntry[0] != '\0' && _stricmp(r.LinkedEntry, c.ReferredName) == 0);
                if (texts && !matched)
                    matched = (c.SearchResponseTexts && Contains(r.Text, look)) ||
                              (c.SearchOtherTexts && AddTextsContain(r.hADD, r.AddCount, look));
            }
        }
    }
    // The locks above belong to inner scopes that have ended, so no block is still locked when its
    // storage is freed.
    EntryStorageFree(owner, &e);
    if (references && !found)
        return 0;
    if (texts && !matched)
        return 0;
    return 1;
}

// On entry the vector holds the present selection, one char for each directory index; rows that do
// not match keep their value. With 1, 0, 1 on entry and matches at rows 1 and 2, SelectReplace
// gives 0, 1, 1, SelectAdd gives 1, 1, 1 and SelectRemove gives 1, 0, 0.
void SelectEntriesRun(HWND owner, const SelectCriteria& c, int mode, std::vector<char>* selected) {
    const int count = EntryCount();
    selected->resize(static_cast<size_t>(count), 0);
    if (mode == SelectReplace)
        std::fill(selected->begin(), selected->end(), 0);
    // When none of these is set the header decides alone and no entry has to be read in.
    const bool deep = c.DirectReferences || c.IndirectReferences || c.SearchEntryTexts ||
                      c.SearchResponseTexts || c.SearchOtherTexts;
    for (int i = 0; i < count; ++i) {
        EntryHeader h{};
        if (EntryGetByIndex(i, &h) < 0 || !SelectKindAndName(c, h))
            continue;
        if (deep && SelectEntriesApplyWith(owner, c, &h) != 1)
            continue;
        (*selected)[static_cast<size_t>(i)] = mode == SelectRemove ? 0 : 1;
    }
}

// ---- The worksheet dialog ----------------------------------------------------

namespace {

// Ties a check box to its criteria field through a member pointer, so SelectionInit and
// SelectionAccept walk the same table and a new box needs just one more row.
struct CheckControl {
    int Id;
    int SelectCriteria::*Field;
};
const CheckControl KindChecks[] = {
    {IDD_QUESTION, &SelectCriteria::Questions}, {IDD_GRID, &SelectCriteria::Grids},
    {IDD_FILTER, &SelectCriteria::Filters},     {IDD_VARIABLE, &SelectCriteria::Variables},
    {IDD_RANDOM, &SelectCriteria::Random},      {IDD_SEARCHENTRY, &SelectCriteria::SearchEntryTexts},
    {IDD_SEARCHRESP, &SelectCriteria::SearchResponseTexts},
    {IDD_SEARCHOTHER, &SelectCriteria::SearchOtherTexts},
};
// Value types 1 to 9 in order.
const int TypeChecks[9] = {IDD_SINGLE,  IDD_MULTI, IDD_WEIGHT,   IDD_INTEGER, IDD_CHARACTER,
                           IDD_TEXT,    IDD_VERBATIM, IDD_DATE, IDD_TIME};

void ReadName(HWND dialog, int id, char* out) {
    // The limit of 31 includes the terminator: out must hold 31 bytes, and longer input is cut to
    // 30 characters.
    GetDlgItemTextA(dialog, id, out, 31);
    SqueezeBlanks(out);
}

void SelectionInit(HWND dialog, const ListSelection* selection) {
    SelectCriteria& c = SelectEntriesCriteria();
    if (GetEditionCode() == 21)
        for (int id : {IDD_GRID, IDD_RANDOM, IDD_TEXT, IDD_VERBATIM, IDD_DATE, IDD_TIME})
            EnableWindow(GetDlgItem(dialog, id), FALSE);
    HWND combo = GetDlgItem(dialog, IDD_REFENTRY);
    const int count = EntryCount();
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        EntryHeader h{};
        EntryGetByIndex(i, &h);
        // The position in the box is used as the directory index, here and in SelectionAccept. The
        // box must therefore keep the order of adding; with the CBS_SORT style CB_ADDSTRING would
        // sort the names and the wrong entry would be taken.
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(h.Name));
        if (chosen < 0 && c.ReferredName[0] != '\0' && _stricmp(h.Name, c.ReferredName) == 0)
            chosen = i;
    }
    // A single selected row takes precedence over the name kept from last time. With several rows
    // the first is used only if the kept name was not found. The row must lie below count, because
    // the list also has an end row that is no entry.
    if (selection != nullptr && selection->Count > 0 &&
        (selection->Count == 1 || (chosen < 0 && selection->Count > 1)) &&
        selection->Items[0].Row < count)
        chosen = selection->Items[0].Row;
    // If nothing was chosen, -1 leaves the box without a selection.
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    CheckDlgButton(dialog, IDD_REFDIRECT, c.DirectReferences ? BST_CHECKED : BST_UNCHECKED);
    for (const CheckControl& check : KindChecks)
        CheckDlgButton(dialog, check.Id, c.*check.Field ? BST_CHECKED : BST_UNCHECKED);
    for (int t = 0; t < 9; ++t)
        CheckDlgButton(dialog, TypeChecks[t], c.ValueTypes[t] ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextA(dialog, IDD_SEARCHTEXT, c.SearchText);
    SqueezeBlanks(c.NameBegins);
    SqueezeBlanks(c.NameContains);
    SqueezeBlanks(c.NameEnds);
    SetDlgItemTextA(dialog, IDD_BEG, c.NameBegins);
    SetDlgItemTextA(dialog, IDD_CONTAIN, c.NameContains);
    SetDlgItemTextA(dialog, IDD_END, c.NameEnds);
    // The mode is not part of the kept criteria; each opening starts again with replace.
    CheckRadioButton(dialog, IDD_SELREPLACE, IDD_SELMINUS, IDD_SELREPLACE);
}

// Reads the controls into the kept criteria; false (with the sound and
// the focus moved) when the dialog must stay.
bool SelectionAccept(HWND dialog, int* mode) {
    SelectCriteria& c = SelectEntriesCriteria();
    c.DirectReferences = IsDlgButtonChecked(dialog, IDD_REFDIRECT) == BST_CHECKED;
    if (c.DirectReferences || c.IndirectReferences) {
        HWND combo = GetDlgItem(dialog, IDD_REFENTRY);
        const int index = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
        EntryHeader h{};
        // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is chosen, so the first test covers
        // an empty choice.
        if (index < 0 || index >= EntryCount() || EntryGetByIndex(index, &h) < 0) {
            MessageBeep(MB_ICONHAND);
            SetFocus(combo);
            return false;
        }
        lstrcpynA(c.ReferredName, h.Name, sizeof c.ReferredName);
        // NameMatches needs this to accept the grid's elements as references to the grid.
        c.ReferredIsGrid = h.Kind == KindGrid;
    }
    for (const CheckControl& check : KindChecks)
        c.*check.Field = IsDlgButtonChecked(dialog, check.Id) == BST_CHECKED;
    for (int t = 0; t < 9; ++t)
        c.ValueTypes[t] = IsDlgButtonChecked(dialog, TypeChecks[t]) == BST_CHECKED;
    GetDlgItemTextA(dialog, IDD_SEARCHTEXT, c.SearchText, sizeof c.SearchText);
    // An empty search text would be found in every text searched, so it is refused while a text
    // search is checked.
    if ((c.SearchEntryTexts || c.SearchResponseTexts || c.SearchOtherTexts) && c.SearchText[0] == '\0') {
        MessageBeep(MB_ICONHAND);
        SetFocus(GetDlgItem(dialog, IDD_SEARCHTEXT));
        return false;
    }
    ReadName(dialog, IDD_BEG, c.NameBegins);
    ReadName(dialog, IDD_CONTAIN, c.NameContains);
    ReadName(dialog, IDD_END, c.NameEnds);
    if (IsDlgButtonChecked(dialog, IDD_SELREPLACE) == BST_CHECKED)
        *mode = SelectReplace;
    else if (IsDlgButtonChecked(dialog, IDD_SELADD) == BST_CHECKED)
        *mode = SelectAdd;
    else if (IsDlgButtonChecked(dialog, IDD_SELMINUS) == BST_CHECKED)
        *mode = SelectRemove;
    else {
        MessageBeep(MB_ICONHAND);
        CheckRadioButton(dialog, IDD_SELREPLACE, IDD_SELMINUS, IDD_SELREPLACE);
        return false;
    }
    return true;
}

} // namespace

// Sets the entry list's rows from the worksheet's result in one pass. The
// select mode starts from an empty selection, so the end row loses its
// selection too; the other modes leave the end row as it was.
void SelectEntriesToList(HWND dialog, int mode) {
    HCURSOR old = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514))); // wait
    const int count = EntryCount();
    std::vector<char> selected(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i)
        selected[static_cast<size_t>(i)] = static_cast<char>(EntryListRowSelected(dialog, i));
    // Kept for comparison, so that only rows whose state changes are sent a message.
    std::vector<char> before = selected;
    SelectEntriesRun(dialog, SelectEntriesCriteria(), mode, &selected);
    HWND list = EntryListWindow();
    if (list != nullptr) {
        // Drawing is held back so that the list does not repaint for each changed row.
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
        for (int i = 0; i < count; ++i)
            if (selected[static_cast<size_t>(i)] != before[static_cast<size_t>(i)]) {
                LVITEMA item{};
                // The mask limits the change to the selection bit; the focus and other states of
                // the row stay as they are.
                item.stateMask = LVIS_SELECTED;
                item.state = selected[static_cast<size_t>(i)] ? LVIS_SELECTED : 0;
                SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            }
        if (mode == SelectReplace)
            EntryListDeselectEnd();
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        // Changes made while redrawing was off have not been painted, so the list has to be
        // invalidated once it is on again.
        InvalidateRect(list, nullptr, FALSE);
    }
    SetCursor(old);
}

// lParam carries the ListSelection only with WM_INITDIALOG, and it is not kept after that.
// Returning TRUE there lets Windows place the first focus.
INT_PTR CALLBACK DialogSelectEntries(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SelectionInit(dialog, reinterpret_cast<const ListSelection*>(lParam));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            int mode = SelectReplace;
            // The rows are set while the dialog is still open, since it serves as owner window for
            // reading the entries; if the input is refused it stays open.
            if (SelectionAccept(dialog, &mode)) {
                SelectEntriesToList(dialog, mode);
                EndDialog(dialog, 0);
            }
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case IDD_HELPBUTTON:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2092);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        EndDialog(dialog, -1);
        return TRUE;
    default:
        return FALSE;
    }
}

int SelectEntriesOpen(HWND window) {
    ListSelection selection{};
    GetListSelected(window, &selection);
    SelectEntriesCriteria();
    // The call returns only after the dialog has ended, so the local selection outlives its use
    // there and can be freed next. The dialog's result is not passed on: OK and Cancel both lead
    // to 0.
    DialogBoxParamA(TheGlobal->hInstance, "SELECTBOX", window, DialogSelectEntries,
                    reinterpret_cast<LPARAM>(&selection));
    ListSelectionFree(window, &selection);
    return 0;
}
