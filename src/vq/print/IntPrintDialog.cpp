// The interactive print dialog: the operator picks the page number and the
// next table to print, skips on, or ends printing.
#include "vq/print/IntPrintDialog.h"

#include <cwchar>
#include <cwctype>

#include "core/HelpLink.h"
#include "resources/Zrpa.h"
#include "vq/print/PrintRecord.h"

namespace {
// A name of the full 8 characters needs no end mark, so the loop stops at 8 as well as at a zero.
// Blanks at the end are cut so that names compare equal whatever their padding.
std::wstring TableName(const TableEntry& entry) {
    std::wstring name;
    for (int i = 0; i < 8 && entry.name[i] != '\0'; ++i)
        name += static_cast<wchar_t>(static_cast<unsigned char>(entry.name[i]));
    while (!name.empty() && name.back() == L' ')
        name.pop_back();
    return name;
}

// Both sides of a comparison go through this, so that the operator may type a table name in either
// case.
std::wstring Folded(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// A state without a directory counts as having no tables, so the range checks built on this never
// touch the null pointer.
int TableCount(const IntPrintState& state) {
    return state.directory != nullptr ? static_cast<int>(state.directory->size()) : 0;
}

std::wstring FieldText(HWND dialog, int id, int limit) {
    wchar_t text[64] = {};
    // The size passed includes the closing zero, hence limit + 1, and is held to the 64 characters
    // of the buffer.
    GetDlgItemTextW(dialog, id, text, limit + 1 < 64 ? limit + 1 : 64);
    return text;
}

// The dialog stays open, with the cursor in the field that has to be corrected.
void Refuse(HWND dialog, int id) {
    MessageBeep(MB_ICONINFORMATION);
    SetFocus(GetDlgItem(dialog, id));
}
} // namespace

std::wstring IntPrintPageText(const IntPrintState& state) {
    return std::to_wstring(state.pageNumber + 1);
}

std::wstring IntPrintTableText(const IntPrintState& state) {
    if (state.currentTable < 0 || state.currentTable >= TableCount(state))
        return L"{end}";
    return TableName((*state.directory)[static_cast<size_t>(state.currentTable)]);
}

IntPrintOutcome IntPrintAccept(IntPrintState& state, const std::wstring& page,
                               const std::wstring& table, int* index) {
    // Text without a leading number reads as 0 and is refused along with negative numbers.
    const long value = std::wcstol(page.c_str(), nullptr, 10);
    if (value < 1)
        return IntPrintBadPage;
    // The page number is taken over before the table is looked at, so it is kept even when the
    // table name is then refused.
    state.pageNumber = static_cast<int>(value) - 1;
    // The typed name is cut to 8 characters and loses its end blanks, as TableName does with the
    // stored one.
    std::wstring name = table.substr(0, 8);
    while (!name.empty() && name.back() == L' ')
        name.pop_back();
    if (name == L"{end}")
        return IntPrintBadTable;
    // If two tables share a name, the first in the directory is taken.
    const std::wstring wanted = Folded(name);
    for (int i = 0; i < TableCount(state); ++i)
        if (Folded(TableName((*state.directory)[static_cast<size_t>(i)])) == wanted) {
            state.currentTable = i;
            *index = i;
            return IntPrintPrint;
        }
    return IntPrintBadTable;
}

// With 3 tables, any of them leads to index 3, shown as "{end}", and index 3 leads back to 0.
std::wstring IntPrintSkip(IntPrintState& state) {
    if (state.currentTable >= TableCount(state) || state.currentTable < 0)
        state.currentTable = 0;
    else
        state.currentTable = TableCount(state);
    return IntPrintTableText(state);
}

std::string IntPrintHelpFile() {
    const bool family = TheGlobal->BrandCode == 72 || TheGlobal->BrandCode == 73;
    return std::string(TheGlobal->ProgramFolder) + (family ? "\\dovaL.chm" : "\\VQ.chm");
}

// The state travels as the creation parameter and is then kept in the dialog's own storage. Each
// way out ends with a table index or with -1.
INT_PTR CALLBACK IntPrintDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    IntPrintState* state = reinterpret_cast<IntPrintState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<IntPrintState*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetDlgItemTextW(dialog, IDD_PAGE, IntPrintPageText(*state).c_str());
        SetDlgItemTextW(dialog, IDD_TABLE, IntPrintTableText(*state).c_str());
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, -1);
        return TRUE;
    case WM_COMMAND:
        // Commands can arrive before WM_INITDIALOG has stored the state.
        if (state == nullptr)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK: {
            int index = -1;
            switch (IntPrintAccept(*state, FieldText(dialog, IDD_PAGE, 12),
                                   FieldText(dialog, IDD_TABLE, 8), &index)) {
            case IntPrintPrint:
                EndDialog(dialog, index);
                break;
            case IntPrintBadPage:
                Refuse(dialog, IDD_PAGE);
                break;
            case IntPrintBadTable:
                Refuse(dialog, IDD_TABLE);
                break;
            }
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case IDD_SKIP:
            SetDlgItemTextW(dialog, IDD_TABLE, IntPrintSkip(*state).c_str());
            return TRUE;
        case IDD_HELP:
            HelpShow(dialog, IntPrintHelpFile().c_str(), HelpDisplayContext, IntPrintHelpContext);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// Runs the dialog on a local state, which outlives it because the call returns only when the
// dialog has ended. The result is the chosen table's index, or -1 for closing, cancelling or a
// dialog that could not be made.
int RunIntPrintDialog(HWND owner) {
    COMPRI* p = Compri();
    IntPrintState state;
    state.directory = &p->directory;
    state.currentTable = p->currentTable;
    state.pageNumber = p->pageNumber;
    const INT_PTR result = DialogBoxParamW(TheGlobal->hInstance, L"INTPRTBOX", owner,
                                           IntPrintDlgProc, reinterpret_cast<LPARAM>(&state));
    // The page number is copied back however the dialog ended. The chosen table reaches the caller
    // through the return value alone.
    p->pageNumber = state.pageNumber;
    return result >= 0 && result < static_cast<INT_PTR>(p->directory.size()) ? static_cast<int>(result)
                                                                            : -1;
}
