// Widths of list-view columns that must show their texts whole.  A column's
// own width is kept when the texts fit it; under a wider font (the user's
// settings, or a system that substitutes the font) the column grows to the
// widest text instead of cutting it.
#pragma once

#include <windows.h>

// Room a list view takes around a cell's or a header's text.
constexpr int ListCellPadding = 12;

// The given width, or the widest text's width plus the padding when that is more.
int FittedColumnWidth(int width, int widestText, int padding = ListCellPadding);

// The given width fitted to the texts as drawn with the control's own font.
int ListColumnWidth(HWND control, int width, const char* const* texts, int count);
