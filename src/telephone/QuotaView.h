// The quota view QUOTAVIEWBOX: every quota cell of the job's quota file as
// a row of a list view, with an image for how full the cell is, sortable
// by any column, refreshed from the file every 60 seconds unless the
// operator has selected a row.  And QuotaFileDialog, which asks for a
// quota file's name.  QuotaViewShow is declared with the other telephone
// operations.
//
// The rows and their order are worked out by plain functions of the quota
// lines; the dialog procedure only puts them on the screen.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <string>
#include <vector>

#include "project/QuotaLine.h"

// List columns, in order.
#define TAVIR_QUOTA_COLUMNS(X)                                                                     \
    X(ColText, "Text", 120, 0)                                                                     \
    X(ColWanted, "Wanted", 70, 2)                                                                  \
    X(ColSaved, "Saved", 50, 2)                                                                    \
    X(ColNeeded, "Needed", 50, 2)                                                                  \
    X(ColFinished, "Finished", 80, 2)                                                              \
    X(ColProgress, "Progress", 60, 2)                                                              \
    X(ColFinishedPercent, "Finished %", 70, 2)                                                     \
    X(ColProgressPercent, "Progress %", 70, 2)                                                     \
    X(ColRejected, "Rejected", 60, 2)                                                              \
    X(ColEntry, "Entry", 60, 0)                                                                    \
    X(ColResponse, "Response", 60, 2)

enum QuotaColumn : int {
#define TAVIR_QUOTA_COLUMN_ENUM(name, title, width, align) name,
    TAVIR_QUOTA_COLUMNS(TAVIR_QUOTA_COLUMN_ENUM)
#undef TAVIR_QUOTA_COLUMN_ENUM
        QuotaColumnCount
};

// A sort code at or above this sorts the smaller value first.
constexpr int QuotaSortAscending = 100;
constexpr UINT QuotaRefreshMilliseconds = 60000;
constexpr int QuotaViewHelpTopic = 4108;
extern const char QuotaViewNotCurrent[];

// The row's image, 0 to 9 (images of the list, in the order of their icons).
int QuotaRowImage(const QuotaLine& line);
// The row's cells in column order.
std::array<std::string, QuotaColumnCount> QuotaRowCells(const QuotaLine& line);
// The order of two rows for the sort code: below 0 when a comes first.
// Both lines lie in one array, whose order is the file's.
int QuotaListSort(const QuotaLine* a, const QuotaLine* b, int code);
// The sort code after a click on a column's header, or -1 for the columns
// that do not sort (the caller beeps).
int QuotaSortCodeAfterClick(int current, int column);

// The list view's parts.  Each returns 0; QuotaListAddColumn -1 after
// message 102 labelled "QuotaListAddColumn".
int QuotaListAddColumn(HWND window, HWND list, int column, int width, int alignment,
                       const char* title);
// One row per line in order, each row's data its line's place.
int QuotaListFill(HWND window, const std::vector<QuotaLine>& lines, HWND list);
int QuotaListRow(HWND window, HWND list, int row, const QuotaLine& line);

// What the view keeps while it is open, passed to DialogQuotaView as its
// creation value: the job's record and the view's own copy of the lines
// its rows show (a failed refresh leaves them as they were).
struct QuotaViewState {
    InputSettingsRecord* Input;
    std::vector<QuotaLine> Lines;
    HIMAGELIST Images = nullptr;
};

INT_PTR CALLBACK DialogQuotaView(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Asks for a quota file (save dialog with save set, else open): 0 with the
// name in the record's quota file path, -1 otherwise.
int QuotaFileDialog(HWND window, InputSettingsRecord* input, int save);
