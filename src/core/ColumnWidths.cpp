/*
 * Measures texts in a control's own font and widens a column to the widest of them.
 */
#include "core/ColumnWidths.h"

#include <algorithm>
#include <cstring>

// With width 80, text 75 and padding 12 the result is 87; with text 60 it stays 80.
int FittedColumnWidth(int width, int widestText, int padding) {
    return std::max(width, widestText + padding);
}

int ListColumnWidth(HWND control, int width, const char* const* texts, int count) {
    HDC dc = GetDC(control);
    if (dc == nullptr)
        return width;
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font != nullptr ? static_cast<HGDIOBJ>(font)
                                                   : GetStockObject(DEFAULT_GUI_FONT));
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        SIZE size{};
        if (texts[i] != nullptr &&
            GetTextExtentPoint32A(dc, texts[i], static_cast<int>(std::strlen(texts[i])), &size))
            widest = std::max(widest, static_cast<int>(size.cx));
    }
    // The borrowed context must get its former font back before it is released.
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return FittedColumnWidth(width, widest);
}
