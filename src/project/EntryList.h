// The entry list of the project window: one row per entry of the entry
// directory and the end row "{end}".  The texts of a row are worked out by
// pure functions over the entry so that they are tested without a window;
// the list view itself is an owner-data list that asks for the texts of
// the rows it draws, so a fill of tens of thousands of entries draws
// nothing and a row's texts are read once, when it is first shown.
#pragma once

#include <windows.h>

#include <string>

#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"

constexpr int EntryListColumnCount = 9;
constexpr int FilterTextRoom = 2049;
constexpr int PageTextRoom = 51;

// The texts of one row: column 0 the name, 1 size, 2 type, 3 text,
// 4 filters, 5 definition, 6 instructions, 7 start, 8 other.
struct EntryRowTexts {
    std::string Column[EntryListColumnCount];
};

// The Filters column of a filter list.
int FilterListText(HWND owner, int count, const FilterListItem* list, char* text, int size);
// The letters of the page settings that differ from the project's.
int PageSettingsText(HWND owner, const int page[7], char* text, int size);
// Name, Size and Type of a header alone.
void EntryRowHead(const EntryHeader& header, EntryRowTexts* row);
// Every column of a row from the entry read in with its blocks (`loaded`).
void EntryRowFromLoaded(const EntryHeader& header, const EntryHeader& loaded, EntryRowTexts* row);
// Every column of a row, reading the entry from the MFT buffer; an entry
// that cannot be read keeps only its Name, Size and Type (result -1).
int EntryRowTextsOf(HWND owner, const EntryHeader& header, EntryRowTexts* row);

// What GetListSelected keeps of the selection.
struct ListSelectedItem {
    int Row;
    char Name[32];
};
struct ListSelection {
    int TopRow;
    int FocusRow;
    int Count;
    ListSelectedItem* Items; // Count items, freed by ListSelectionFree
};

int EntryListCreate(HWND window);
void EntryListDestroy();
HWND EntryListWindow();
void EntryListFill(HWND window);
int EntryListRowText(HWND window, int row, const EntryHeader* header);
int GetListSelected(HWND window, ListSelection* selection);
void ListSelectionFree(HWND window, ListSelection* selection);
void ListSelectionRestore(HWND window, const ListSelection* selection);
int EntryListTopRow();
int EntryListRowSelected(HWND window, int row);
void EntryListDeselectEnd();
void EntryListSelectOnly(HWND window, int row);
void EntryListFocus(HWND window, int row);
void EntryListScrollTo(HWND window, int row);
int EntryListSelectByFlag(HWND window, int which);
// Selected rows, the end row left out.
int EntryListSelectedCount();
// Answers the list's request for a row's texts (owner-data list).
void EntryListDisplayInfo(NMHDR* header);
// Forgets the texts kept for drawn rows (after an entry changed in place).
void EntryListForgetTexts();
