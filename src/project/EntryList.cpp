/*
 * Shows the loaded entries in an owner-data list view, which stores no texts but asks for them as
 * rows are drawn. A request reaches EntryListDisplayInfo, which takes the texts from a cache; on a
 * miss the entry is read from the master text, turned into column texts and freed again. The list
 * has one row more than the directory, the "{end}" row, so row numbers equal directory indices and
 * the last row equals EntryCount(). The window handle and the row cache are shared state, and
 * whatever changes entries must drop the cached texts through a fill, EntryListForgetTexts or
 * EntryListRowText. Selections are saved and restored by entry name.
 */
#include "project/EntryList.h"

#include <commctrl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <cstring>
#include <vector>

#include "core/ColumnWidths.h"
#include "core/Edition.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"

namespace {

// Edition 21 goes without columns 6 to 8. The row builder leaves them empty under this test and
// VisibleColumns stops before them, so the two have to agree.
bool Balwent() { return GetEditionCode() == 21; }

bool QuestionLike(int kind) { return kind == KindGrid || kind == KindQuestion || kind == KindVariable; }

// The size counts the whole buffer with its terminator, and a part that does not fit is cut. With
// size 10 and 6 characters present, at most 3 are added, since strncat writes a zero after them.
void AppendLimited(char* text, int size, const char* part) {
    const size_t have = std::strlen(text);
    if (size <= 0 || have + 1 >= static_cast<size_t>(size))
        return;
    std::strncat(text, part, static_cast<size_t>(size) - have - 1);
}

// A letter missing from OptionLetters counts as an option that is not set.
bool Option(const QuestionBlock& q, char letter) {
    const int i = LetterIndex(OptionLetters, letter);
    return i >= 0 && q.Options[i] != 0;
}

} // namespace

// Lists the filter names with two spaces between them and returns the length. Kind R is put in
// braces and a second letter F adds "not ", so two items may read "Q1  {not R2}".
int FilterListText(HWND, int count, const FilterListItem* list, char* text, int size) {
    if (size <= 0)
        return 0;
    text[0] = '\0';
    for (int i = 0; i < count && i < FilterListMax; ++i) {
        // Stops early enough to leave room for the dots: in a buffer of 100 a further item is
        // started only while at most 80 characters are used. A buffer under 20 gets nothing but
        // the dots.
        if (static_cast<int>(std::strlen(text)) > size - 20) {
            AppendLimited(text, size, " ...");
            break;
        }
        const FilterListItem& item = list[i];
        if (i > 0)
            AppendLimited(text, size, "  ");
        if (item.Kind[0] == 'R')
            AppendLimited(text, size, "{");
        if (item.Kind[1] == 'F')
            AppendLimited(text, size, "not ");
        // The copy is one byte longer than the field, so a name that fills the whole field without
        // a terminator still ends.
        char name[sizeof item.Name + 1];
        std::memcpy(name, item.Name, sizeof item.Name);
        name[sizeof item.Name] = '\0';
        AppendLimited(text, size, name);
        if (item.Kind[0] == 'R')
            AppendLimited(text, size, "}");
    }
    return static_cast<int>(std::strlen(text));
}

// Gives one letter for each page setting that departs from the project's own and returns the
// length, 0 when none does. A setting of 0 means that the project's value applies.
int PageSettingsText(HWND, const int page[7], char* text, int size) {
    if (size <= 0)
        return 0;
    text[0] = '\0';
    const PageSettings& p = TheGlobal->Page;
    // The order has to match that of the page array and of PageLetters, since one index runs
    // through all three.
    const int project[7] = {p.Width,        p.Length,     p.Columns,   p.ReportWidth,
                            p.ReportLength, p.GridColumn, p.EmptyLines};
    for (int i = 0; i < 7; ++i) {
        // Four bytes are what one more round can need: two spaces, the letter and the terminator.
        if (static_cast<int>(std::strlen(text)) > size - 4)
            break;
        if (page[i] == 0 || page[i] == project[i])
            continue;
        if (text[0] != '\0')
            AppendLimited(text, size, "  ");
        const char letter[2] = {PageLetters[i], '\0'};
        AppendLimited(text, size, letter);
    }
    return static_cast<int>(std::strlen(text));
}

// Fills the columns that the directory header alone can supply: name, size and type. The others
// are emptied, so a row object can be used again.
void EntryRowHead(const EntryHeader& h, EntryRowTexts* row) {
    for (auto& column : row->Column)
        column.clear();
    row->Column[0] = h.Name;
    const bool coded = h.ValueType == TypeSingle || h.ValueType == TypeMulti;
    // The size is the number of responses for single and multi types and the field width for the
    // other measured types. Variables that are not coded show no size.
    if (coded && (h.Kind == KindGrid || h.Kind == KindQuestion || h.Kind == KindVariable))
        row->Column[1] = std::to_string(h.Responses);
    else if ((h.Kind == KindGrid || h.Kind == KindQuestion) &&
             (h.ValueType == TypeReal || h.ValueType == TypeInteger || h.ValueType == TypeText ||
              h.ValueType == TypeDate || h.ValueType == TypeTime))
        row->Column[1] = std::to_string(h.Width);

    std::string& type = row->Column[2];
    if (QuestionLike(h.Kind)) {
        static const char* const names[] = {"Single",   "Multi",    "Weight", "Integer", "Character",
                                            "Text",     "Verbatim", "Date",   "Time"};
        // The names stand in the order of value types 1 to 9, so the type less one is the index; 4
        // gives "Integer".
        type = h.ValueType >= 1 && h.ValueType <= 9 ? names[h.ValueType - 1] : "?";
        if (coded && h.Width > 0)
            type += " (new style)";
    } else if (h.Kind == KindFilter) {
        type = h.SubType == 1 ? "Hold" : "";
    } else if (h.Kind == KindMarker) {
        type = h.SubType == 0 ? "Begin" : h.SubType == 1 ? "End" : "?";
    }
}

// Builds all columns from two headers: h, the directory's, decides kind and type, while e, the
// loaded one, supplies the blocks. Nothing is freed here; e remains the caller's.
void EntryRowFromLoaded(const EntryHeader& h, const EntryHeader& e, EntryRowTexts* row) {
    EntryRowHead(h, row);
    if (h.Kind == KindMarker)
        return;
    BlockLock<QuestionBlock> questions(e.QuestionBlocks > 0 ? e.hQDS : nullptr);
    const QuestionBlock* q = questions ? questions.Get() : nullptr;
    // The filter and grid blocks are requested by kind, so testing these locks below also tests
    // the kind.
    BlockLock<FilterBlock> filterBlock(h.Kind == KindFilter ? e.hFDS : nullptr);
    BlockLock<GridBlock> gridBlock(h.Kind == KindGrid ? e.hGDS : nullptr);
    const bool ask = h.Kind == KindGrid || h.Kind == KindQuestion;

    // For a grid this column shows the text of its first question, because the grid's own text
    // goes to the Definition column further down.
    if (filterBlock)
        row->Column[3] = filterBlock->Text;
    else if (q != nullptr && QuestionLike(h.Kind))
        row->Column[3] = q->Text;

    if (!Balwent() && q != nullptr && ask)
        row->Column[6] = q->XIText;

    if (q != nullptr && QuestionLike(h.Kind)) {
        char filters[FilterTextRoom];
        FilterListText(nullptr, q->FilterCount, q->FilterList, filters, sizeof filters);
        row->Column[4] = filters;
    }

    const char* switches = TheGlobal->ProjectSwitches;
    // The start column is shown only for projects whose first switch is D or whose second is L,
    // and not for display or verbatim questions.
    if (!Balwent() && q != nullptr && ask && h.ValueType != TypeDisplay &&
        h.ValueType != TypeVerbatim && (switches[0] == 'D' || switches[1] == 'L'))
        row->Column[7] = std::to_string(q->LocationColumn);

    // The definition depends on the kind: a grid's text, a filter's condition or the formula of a
    // numeric variable. Other entries leave it empty.
    if (gridBlock)
        row->Column[5] = gridBlock->Text;
    else if (filterBlock)
        row->Column[5] = filterBlock->Condition;
    else if (h.Kind == KindVariable && q != nullptr &&
             (h.ValueType == TypeReal || h.ValueType == TypeInteger))
        row->Column[5] = q->Formula;

    if (Balwent())
        return;
    std::string& other = row->Column[8];
    char part[64];
    // Each piece added to this column ends in a space, so pieces follow one another without a test
    // for the first. A horizontal grid with two questions starts "horizontal 2 questions 8
    // elements ".
    if (h.Kind == KindGrid) {
        if (h.SubType == 2)
            other += "horizontal ";
        if (e.QuestionBlocks > 1) {
            std::snprintf(part, sizeof part, "%i questions ", e.QuestionBlocks);
            other += part;
        }
        std::snprintf(part, sizeof part, "%i elements ", e.GridElements);
        other += part;
    }
    if (q != nullptr && (h.Kind == KindQuestion || h.Kind == KindVariable)) {
        if (Option(*q, 'S'))
            other += "<sample> ";
        if (Option(*q, 'Q'))
            other += "<quota> ";
        if (h.Kind == KindVariable) {
            if (Option(*q, 'I'))
                other += "<case> ";
            if (Option(*q, 'Z'))
                other += "<undefined> ";
        }
    }
    // For a grid these flags come from its first question block, the one q points to.
    if (q != nullptr && ask) {
        static const struct {
            char Letter;
            const char* Word;
        } flags[] = {{'D', "<suspend> "}, {'X', "<exe> "},    {'O', "<000> "},
                     {'F', "<beg> "},     {'E', "<end> "},    {'B', "<blank> "},
                     {'R', "<random> "},  {'U', "<upper> "},  {'L', "<lower> "},
                     {'V', "<range> "},   {'P', "<pre-select> "}, {'A', "<auto-select> "},
                     {'M', "<mov> "}};
        for (const auto& flag : flags)
            if (Option(*q, flag.Letter))
                other += flag.Word;
    }
    // A grid keeps its page settings in the grid block and a question in its question block; the
    // other kinds have none to show.
    const int* page = gridBlock ? gridBlock->Page : (q != nullptr && h.Kind == KindQuestion ? q->Page : nullptr);
    if (page != nullptr) {
        char letters[PageTextRoom];
        if (PageSettingsText(nullptr, page, letters, sizeof letters) > 0) {
            other += "<print ";
            other += letters;
            other += "> ";
        }
    }
    if (q != nullptr && ask) {
        // Mode 3 shows the routing name in square brackets and mode 4 shows it bare; other modes
        // show nothing.
        if (q->RoutingMode == 3) {
            other += "[";
            other += q->RoutingName;
            other += "] ";
        } else if (q->RoutingMode == 4) {
            other += q->RoutingName;
            other += " ";
        }
        if (q->AddCount > 0)
            other += "<add> ";
    }
}

// Reads one entry and fills its row. Name, size and type are set before the read, so they are
// there even when it fails and -1 is returned. Markers need no read at all.
int EntryRowTextsOf(HWND owner, const EntryHeader& h, EntryRowTexts* row) {
    EntryRowHead(h, row);
    if (h.Kind == KindMarker)
        return 0;
    EntryHeader loaded{};
    int position = h.TextPosition;
    const int read = EntryReadIn(owner, LineMft, nullptr, &position, &loaded, &h, 0);
    if (read == 0)
        EntryRowFromLoaded(h, loaded, row);
    // Runs after a failed read as well, so that blocks already hung from the header are released
    // too.
    EntryStorageFree(owner, &loaded);
    return read == 0 ? 0 : -1;
}

namespace {

// Null before EntryListCreate and after EntryListDestroy. The public functions that message the
// list test it first.
HWND TheList = nullptr;
// Texts of the rows drawn so far; a row's texts are read when it is first
// drawn and kept until the next fill.
std::vector<std::unique_ptr<EntryRowTexts>> RowCache;

// Heading, starting width in pixels and alignment of one list column.
struct ColumnSpec {
    const char* Header;
    int Width;
    int Format;
    bool NotBalwent;
};
// The order is that of EntryRowTexts::Column, because a list column number is used directly as the
// index there. The columns that edition 21 lacks stand last, so leaving them out shifts no other
// column.
constexpr ColumnSpec Columns[EntryListColumnCount] = {
    {"Name", 120, LVCFMT_LEFT, false},        {"Size", 35, LVCFMT_RIGHT, false},
    {"Type", 60, LVCFMT_LEFT, false},         {"Text", 300, LVCFMT_LEFT, false},
    {"Filters", 80, LVCFMT_LEFT, false},      {"Definition", 70, LVCFMT_LEFT, false},
    {"Instructions", 70, LVCFMT_LEFT, true},  {"Start", 40, LVCFMT_RIGHT, true},
    {"Other", 50, LVCFMT_LEFT, true},
};

// The list's column n shows row text column ColumnOf[n] (edition 21 has
// no Instructions, Start or Other columns).
int VisibleColumns() { return Balwent() ? 6 : EntryListColumnCount; }

// The Type column shows one of a few fixed texts: it is widened to the
// widest of them at the list's font so that none is cut.
int ColumnWidthFor(int n) {
    if (n != 2)
        return Columns[n].Width;
    static const char* const types[] = {
        "Type",      "Single (new style)", "Multi (new style)", "Weight", "Integer",
        "Character", "Text",               "Verbatim",          "Date",   "Time",
        "Hold",      "Begin",              "End"};
    return ListColumnWidth(TheList, Columns[n].Width, types, sizeof types / sizeof types[0]);
}

// Draws one 16 by 16 image of the list: the end row mark and a letter for
// each entry kind.
HICON KindIcon(int image) {
    // Indexed by image number: 0 is the end row and 1 to 5 are the entry kinds of the same value,
    // so the order must follow EntryKind.
    static const struct {
        COLORREF Colour;
        char Letter;
    } looks[6] = {{RGB(96, 96, 96), '#'},  {RGB(0, 112, 0), 'G'},   {RGB(0, 64, 192), 'Q'},
                  {RGB(192, 96, 0), 'F'},  {RGB(128, 0, 160), 'V'}, {RGB(176, 0, 0), 'R'}};
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP colour = CreateCompatibleBitmap(screen, 16, 16);
    // A one-bit mask; painted black below, it makes the whole square opaque, including the white
    // margin around the coloured box.
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, colour);
    RECT all = {0, 0, 16, 16};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH brush = CreateSolidBrush(looks[image].Colour);
    RECT box = {1, 1, 15, 15};
    FillRect(dc, &box, brush);
    DeleteObject(brush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    char letter[2] = {looks[image].Letter, '\0'};
    DrawTextA(dc, letter, 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, font);
    SelectObject(dc, mask);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Takes the mask out of the device context before the icon is made and the bitmaps are
    // deleted; a bitmap still selected there could not be deleted.
    SelectObject(dc, old);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    // The icon gets copies of both bitmaps, so these can go at once. The caller destroys the icon.
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colour);
    DeleteObject(mask);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return icon;
}

// The Definition, Instructions and Other columns hold texts of any length
// (a grid's text, a filter's condition, a formula, an instruction, the
// settings): as rows are first read each column grows to the widest of
// them, so that none is cut.
constexpr int GrowingColumns[] = {5, 6, 8};

void WidenColumns(const EntryRowTexts& row) {
    if (TheList == nullptr)
        return;
    for (const int n : GrowingColumns) {
        if (n >= VisibleColumns() || row.Column[n].empty())
            continue;
        // Measured afresh each time, so a width the user has dragged is the starting point and a
        // column is not narrowed here.
        const int current = static_cast<int>(SendMessageA(TheList, LVM_GETCOLUMNWIDTH, n, 0));
        const char* text = row.Column[n].c_str();
        const int wanted = ListColumnWidth(TheList, current, &text, 1);
        if (wanted > current)
            SendMessageA(TheList, LVM_SETCOLUMNWIDTH, n, wanted);
    }
}

// Returns the cached texts of a row, reading them on first use, or null for a row outside the
// directory, which includes the end row. The pointer holds until that row is reset or the cache is
// cleared or resized.
const EntryRowTexts* RowTexts(int row) {
    const int count = EntryCount();
    if (row < 0 || row >= count)
        return nullptr;
    // Resizing keeps the texts already cached at their old positions, so after an insert or delete
    // the cache has to be cleared as well, as EntryListFill does.
    if (static_cast<int>(RowCache.size()) != count)
        RowCache.resize(static_cast<size_t>(count));
    auto& slot = RowCache[static_cast<size_t>(row)];
    if (!slot) {
        // The slot stays filled even when the entry cannot be read, so a bad entry is not read
        // again at every repaint.
        slot = std::make_unique<EntryRowTexts>();
        EntryHeader h{};
        EntryGetByIndex(row, &h);
        EntryRowTextsOf(TheGlobal->hwndMain, h, slot.get());
        WidenColumns(*slot);
    }
    return slot.get();
}

std::string UpperName(const char* name) {
    std::string upper(name);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Changes the state bits named in mask to their values in state and leaves the others alone. Row
// -1 applies the change to every row.
void SetState(int row, UINT state, UINT mask) {
    LVITEMA item{};
    item.stateMask = mask;
    item.state = state;
    SendMessageA(TheList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Returns -1 when no row has the focus.
int FocusedRow() {
    return static_cast<int>(SendMessageA(TheList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

// Clearing the whole selection of an owner-data list visits every row
// (under Wine at least), so a key that moves the selection would cost time
// in proportion to the entries.  The usual selection, no more than the
// focused row and the anchor, is cleared row by row instead; false when
// the selection is larger and is left to the list.
bool ClearSmallSelection() {
    const int selected = static_cast<int>(SendMessageA(TheList, LVM_GETSELECTEDCOUNT, 0, 0));
    if (selected <= 0)
        return true;
    if (selected > 2)
        return false;
    // With at most two rows selected, these are the two places looked at: the focused row and the
    // anchor where a range would begin.
    int rows[2] = {FocusedRow(), static_cast<int>(SendMessageA(TheList, LVM_GETSELECTIONMARK, 0, 0))};
    // Focus and anchor are often the same row, which must be counted once for the comparison
    // below.
    if (rows[1] == rows[0])
        rows[1] = -1;
    int found = 0;
    for (int& row : rows) {
        if (row >= 0 && EntryListRowSelected(nullptr, row) != 0)
            ++found;
        else
            row = -1;
    }
    // Some selected row lies elsewhere. Nothing has been cleared up to here, so the caller can
    // still clear the selection in another way.
    if (found != selected)
        return false;
    for (const int row : rows)
        if (row >= 0)
            SetState(row, 0, LVIS_SELECTED);
    return true;
}

// The row a plain navigation key moves the focus and the selection to, as
// the report list moves it; -1 when the key leaves them where they are.
int KeyTargetRow(WPARAM key) {
    // With Shift or Ctrl a key extends the selection or moves the focus alone, so the old
    // selection must stay.
    if ((GetKeyState(VK_SHIFT) & 0x8000) != 0 || (GetKeyState(VK_CONTROL) & 0x8000) != 0)
        return -1;
    const int count = static_cast<int>(SendMessageA(TheList, LVM_GETITEMCOUNT, 0, 0));
    const int focused = FocusedRow();
    const int top = static_cast<int>(SendMessageA(TheList, LVM_GETTOPINDEX, 0, 0));
    const int page = static_cast<int>(SendMessageA(TheList, LVM_GETCOUNTPERPAGE, 0, 0));
    int target = -1;
    switch (key) {
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = count - 1;
        break;
    case VK_UP:
        target = focused > 0 ? focused - 1 : -1;
        break;
    case VK_DOWN:
        target = focused >= 0 ? focused + 1 : -1;
        break;
    case VK_PRIOR:
        // From the top row the view goes back a page that keeps one row in common: with top 20 and
        // 10 rows a page, the target is 11. From elsewhere it is the top row itself.
        target = focused == top ? top - page + 1 : top;
        target = target < 0 ? 0 : target;
        break;
    case VK_NEXT:
        // The counterpart: with top 20 and 10 rows a page, a focus on row 29 goes to 38, and any
        // other focus goes to 29.
        target = focused == top + page - 1 ? focused + page - 1 : top + page - 1;
        target = target >= count ? count - 1 : target;
        break;
    default:
        return -1;
    }
    // Covers an empty list, Down on the last row and Home or End when already there: in each case
    // the key has no new row to go to.
    return target >= 0 && target < count && target != focused ? target : -1;
}

// The list view's own window procedure, under the one below.
WNDPROC ListViewProc = nullptr;

// A plain navigation key, or a plain click on a row not selected, replaces
// the selection with one row: the old selection is cleared first, cheaply
// where it is small, and the list then finds nothing left to clear.  (A
// plain window procedure, not a comctl32 subclass: that one looks up a
// window property for every message, which under Wine is a server call
// per row in a fill or a selection of tens of thousands of rows.)
LRESULT CALLBACK EntryListKeys(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && KeyTargetRow(wParam) >= 0) {
        // The result is not needed, as a larger selection is cleared by the list itself when it
        // handles the key.
        ClearSmallSelection();
    } else if (message == WM_LBUTTONDOWN && (wParam & (MK_SHIFT | MK_CONTROL)) == 0) {
        LVHITTESTINFO hit{};
        // Mouse coordinates are signed, and the casts to short keep values left of or above the
        // client area negative.
        hit.pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        const int row = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        if (row >= 0 && (hit.flags & LVHT_ONITEM) != 0 && EntryListRowSelected(nullptr, row) == 0)
            ClearSmallSelection();
    }
    // Each message goes on to the list's own procedure, whether or not a selection was cleared;
    // the code above only prepares for it.
    return CallWindowProcW(ListViewProc, list, message, wParam, lParam);
}

} // namespace

// Creates the list at size zero with its columns and images; rows appear with the first
// EntryListFill. Returns 0, or -1 after a message when there is no window.
int EntryListCreate(HWND window) {
    TheList = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "List entries",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_NOSORTHEADER | LVS_ALIGNLEFT |
                                  LVS_SHOWSELALWAYS | LVS_REPORT | LVS_OWNERDATA,
                              0, 0, 0, 0, window, nullptr, TheGlobal->hInstance, nullptr);
    if (TheList == nullptr) {
        ShowMessageText(window, MsgOutOfMemory, "hwndEntryList", MB_ICONWARNING);
        return -1;
    }
    SendMessageA(TheList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // The call hands back the procedure it replaces, which EntryListKeys needs to pass messages on
    // and EntryListDestroy to put it back.
    ListViewProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(TheList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EntryListKeys)));
    for (int n = 0; n < VisibleColumns(); ++n) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = Columns[n].Format;
        // Edition 21 has three columns fewer and gives the Text column 450 pixels instead of 300.
        column.cx = n == 3 && Balwent() ? 450 : ColumnWidthFor(n);
        column.pszText = const_cast<char*>(Columns[n].Header);
        column.iSubItem = n;
        // A column that cannot be added is reported, and the list is used without it.
        if (SendMessageA(TheList, LVM_INSERTCOLUMNA, static_cast<WPARAM>(n),
                         reinterpret_cast<LPARAM>(&column)) < 0)
            ShowMessageText(window, MsgOutOfMemory, "EntryListAddColumn", MB_ICONWARNING);
    }
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 6, 1);
    // Added in order, so the position in the image list is the number that EntryListDisplayInfo
    // returns. The list keeps its own copy of each image, which is why the icon is destroyed right
    // away.
    for (int i = 0; i < 6; ++i) {
        HICON icon = KindIcon(i);
        ImageList_AddIcon(images, icon);
        DestroyIcon(icon);
    }
    SendMessageA(TheList, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    return 0;
}

void EntryListDestroy() {
    if (TheList != nullptr) {
        HIMAGELIST images = reinterpret_cast<HIMAGELIST>(
            SendMessageA(TheList, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
        // The original procedure is put back first, so the messages of the destruction no longer
        // pass through EntryListKeys.
        SetWindowLongPtrW(TheList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListViewProc));
        DestroyWindow(TheList);
        if (images != nullptr)
            ImageList_Destroy(images);
    }
    TheList = nullptr;
    RowCache.clear();
}

HWND EntryListWindow() { return TheList; }

// For changes that affect texts but not the number of entries; the repaint asks for each visible
// row again.
void EntryListForgetTexts() {
    RowCache.clear();
    if (TheList != nullptr)
        InvalidateRect(TheList, nullptr, FALSE);
}

// Answers the list's request for the parts named in the item's mask. Rows 0 to count - 1 are
// entries and row count is the end row, hence the range test that admits equality.
void EntryListDisplayInfo(NMHDR* header) {
    auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
    LVITEMA& item = info->item;
    const int count = EntryCount();
    if (item.iItem < 0 || item.iItem > count)
        return;
    if (item.mask & LVIF_IMAGE) {
        int image = 0;
        if (item.iItem < count) {
            EntryHeader h{};
            EntryGetByIndex(item.iItem, &h);
            // The kind serves as the image number for 1 to 5. Kinds above that, such as syntax
            // blocks and tables, have no image here and give -1.
            image = h.Kind >= 1 && h.Kind <= 5 ? h.Kind : -1;
        }
        item.iImage = image;
    }
    if (item.mask & LVIF_PARAM)
        item.lParam = item.iItem;
    if ((item.mask & LVIF_TEXT) && item.pszText != nullptr && item.cchTextMax > 0) {
        item.pszText[0] = '\0';
        const char* text = "";
        if (item.iItem == count) {
            text = item.iSubItem == 0 ? "{end}" : "";
        } else if (const EntryRowTexts* row = RowTexts(item.iItem)) {
            if (item.iSubItem >= 0 && item.iSubItem < EntryListColumnCount)
                text = row->Column[item.iSubItem].c_str();
        }
        // Cuts the text to the list's buffer, terminator included, so the cached string is not
        // exposed to changes.
        lstrcpynA(item.pszText, text, item.cchTextMax);
    }
}

// Brings the list in line with the directory after entries were loaded or changed, keeping
// selection, focus and scroll position where it can.
void EntryListFill(HWND window) {
    if (TheList == nullptr)
        return;
    ListSelection kept{};
    GetListSelected(window, &kept);
    RowCache.clear();
    // Drawing is held back until the count and the selection agree again, so no half-updated rows
    // appear.
    SendMessageA(TheList, WM_SETREDRAW, FALSE, 0);
    // An owner-data list keeps its states by row number, so the old ones are cleared before the
    // rows stand for other entries; the restore sets them anew by name.
    SetState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageA(TheList, LVM_SETITEMCOUNT, static_cast<WPARAM>(EntryCount() + 1), 0);
    ListSelectionRestore(window, &kept);
    SendMessageA(TheList, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(TheList, nullptr, TRUE);
    ListSelectionFree(window, &kept);
}

// Drops the cached texts of one row and has it redrawn, which reads them again. The header passed
// in is not used.
int EntryListRowText(HWND, int row, const EntryHeader*) {
    if (row >= 0 && row < static_cast<int>(RowCache.size()))
        RowCache[static_cast<size_t>(row)].reset();
    if (TheList != nullptr)
        SendMessageA(TheList, LVM_REDRAWITEMS, static_cast<WPARAM>(row), static_cast<LPARAM>(row));
    return 0;
}

// Records the selected rows with their names, the top row and the focus, and returns how many rows
// were kept. The top row and focus are filled in even when the result is 0. The items belong to
// the caller, who releases them with ListSelectionFree.
int GetListSelected(HWND window, ListSelection* selection) {
    *selection = ListSelection{};
    if (TheList == nullptr)
        return 0;
    selection->TopRow = static_cast<int>(SendMessageA(TheList, LVM_GETTOPINDEX, 0, 0));
    selection->FocusRow = static_cast<int>(
        SendMessageA(TheList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    const int count = static_cast<int>(SendMessageA(TheList, LVM_GETSELECTEDCOUNT, 0, 0));
    if (count <= 0)
        return 0;
    auto* items = static_cast<ListSelectedItem*>(std::calloc(static_cast<size_t>(count), sizeof(ListSelectedItem)));
    if (items == nullptr) {
        ShowMessageText(window, MsgOutOfMemory, "GetListSelected", MB_ICONWARNING);
        return 0;
    }
    int kept = 0;
    int row = -1;
    // Each search starts after the row found before, and -1 starts at the first row. The bound on
    // kept protects the array, which was sized from the earlier count.
    while (kept < count &&
           (row = static_cast<int>(SendMessageA(TheList, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                LVNI_SELECTED))) >= 0) {
        items[kept].Row = row;
        EntryHeader h{};
        // For the end row this fails, and the name stays empty from calloc; the restore passes
        // over such items.
        if (EntryGetByIndex(row, &h) >= 0)
            lstrcpynA(items[kept].Name, h.Name, sizeof items[kept].Name);
        ++kept;
    }
    selection->Items = items;
    selection->Count = kept;
    return kept;
}

// Leaves the selection blank, so freeing it a second time does nothing.
void ListSelectionFree(HWND, ListSelection* selection) {
    if (selection->Count > 0 || selection->Items != nullptr)
        std::free(selection->Items);
    *selection = ListSelection{};
}

// Selects the rows whose names were saved, then restores scroll position and focus by row number.
// It only adds to the selection, so a caller who wants no other rows selected clears it first.
void ListSelectionRestore(HWND window, const ListSelection* selection) {
    if (TheList == nullptr)
        return;
    if (selection->Count > 0) {
        // One look-up table of names for the whole restore: the directory's
        // own search is linear.
        std::unordered_map<std::string, int> rows;
        const int count = EntryCount();
        rows.reserve(static_cast<size_t>(count) * 2);
        EntryHeader h{};
        // emplace keeps what is already there, so a name shared by a begin and an end marker leads
        // to the first of the two rows.
        for (int i = 0; i < count; ++i)
            if (EntryGetByIndex(i, &h) >= 0 && h.Name[0] != '\0')
                rows.emplace(UpperName(h.Name), i);
        for (int i = 0; i < selection->Count; ++i) {
            if (selection->Items[i].Name[0] == '\0')
                continue;
            const auto found = rows.find(UpperName(selection->Items[i].Name));
            // Names that have gone from the directory are passed over in silence.
            if (found != rows.end())
                SetState(found->second, LVIS_SELECTED, LVIS_SELECTED);
        }
    }
    EntryListScrollTo(window, selection->TopRow);
    if (selection->FocusRow >= 0)
        EntryListFocus(window, selection->FocusRow);
}

int EntryListTopRow() {
    return TheList ? static_cast<int>(SendMessageA(TheList, LVM_GETTOPINDEX, 0, 0)) : 0;
}

// Returns 1 or 0, and 0 also while there is no list. The window argument is not used, so callers
// here pass null.
int EntryListRowSelected(HWND, int row) {
    return TheList && (SendMessageA(TheList, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) &
                       LVIS_SELECTED)
               ? 1
               : 0;
}

// The end row stands for no entry, so it can be taken out of the selection before the selected
// rows are worked on.
void EntryListDeselectEnd() {
    if (TheList != nullptr)
        SetState(EntryCount(), 0, LVIS_SELECTED);
}

// Counts selected entries: a selected end row is subtracted, so entries 3 and 4 together with the
// end row give 2.
int EntryListSelectedCount() {
    if (TheList == nullptr)
        return 0;
    int count = static_cast<int>(SendMessageA(TheList, LVM_GETSELECTEDCOUNT, 0, 0));
    if (EntryListRowSelected(nullptr, EntryCount()))
        --count;
    return count;
}

// A negative row clears the selection and selects nothing, as EntryListSelectByFlag uses it. The
// focus is left where it is.
void EntryListSelectOnly(HWND, int row) {
    if (TheList == nullptr)
        return;
    if (!ClearSmallSelection())
        SetState(-1, 0, LVIS_SELECTED);
    if (row >= 0)
        SetState(row, LVIS_SELECTED, LVIS_SELECTED);
}

void EntryListFocus(HWND, int row) {
    if (TheList == nullptr)
        return;
    // Only one row holds the focus: it is taken from that row alone, not
    // cleared over the whole list.
    const int target = row < 0 ? EntryCount() : row;
    const int focused = FocusedRow();
    if (focused >= 0 && focused != target)
        SetState(focused, 0, LVIS_FOCUSED);
    SetState(target, LVIS_FOCUSED, LVIS_FOCUSED);
}

// Scrolls so that the page beginning at row is in view. A negative row means six rows above the
// focus: focus 40 gives 34, and a focus near the top or none at all gives 0.
void EntryListScrollTo(HWND, int row) {
    if (TheList == nullptr)
        return;
    if (row < 0)
        row = static_cast<int>(SendMessageA(TheList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)) - 6;
    if (row < 0)
        row = 0;
    const int perPage = static_cast<int>(SendMessageA(TheList, LVM_GETCOUNTPERPAGE, 0, 0));
    int last = row + perPage - 1;
    if (last > EntryCount())
        last = EntryCount();
    // The far end is brought into view first and row second, so that row has the last word. For
    // row 100 with 20 rows a page, row 119 comes first and then row 100.
    SendMessageA(TheList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(last), FALSE);
    SendMessageA(TheList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// Replaces the selection with the single-response questions and variables that carry option S,
// when which is 1, or option Q otherwise. Returns their number.
int EntryListSelectByFlag(HWND window, int which) {
    EntryListSelectOnly(window, -1);
    const int count = EntryCount();
    int selected = 0;
    int first = -1;
    for (int i = 0; i < count; ++i) {
        EntryHeader h{};
        // These tests need the directory header alone and spare the costly read, since the options
        // are found only in the loaded question block.
        if (EntryGetByIndex(i, &h) < 0 || (h.Kind != KindQuestion && h.Kind != KindVariable) ||
            h.ValueType != TypeSingle)
            continue;
        EntryHeader loaded{};
        int position = h.TextPosition;
        if (EntryReadIn(window, LineMft, nullptr, &position, &loaded, &h, 0) == 0 &&
            loaded.QuestionBlocks > 0) {
            BlockLock<QuestionBlock> q(loaded.hQDS);
            if (q && Option(*q.Get(), which == 1 ? 'S' : 'Q')) {
                SetState(i, LVIS_SELECTED, LVIS_SELECTED);
                if (first < 0)
                    first = i;
                ++selected;
            }
        }
        // Done for each entry that was tried, after the lock's scope has ended, so the walk holds
        // the storage of one entry at a time.
        EntryStorageFree(window, &loaded);
    }
    // Goes to the first match, or to the top row when there was none.
    EntryListFocus(window, first < 0 ? 0 : first);
    EntryListScrollTo(window, first < 0 ? 0 : first);
    return selected;
}
