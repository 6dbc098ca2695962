#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "core/ColumnWidths.h"

namespace {

// A control drawing with a font of the given height, as a list view would
// with the user's or the system's font.
struct FontedControl {
    HWND Control = nullptr;
    HFONT Font = nullptr;
    explicit FontedControl(int height) {
        Control = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        Font = CreateFontA(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                           "Arial");
        SendMessageA(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    }
    ~FontedControl() {
        DestroyWindow(Control);
        DeleteObject(Font);
    }
    int TextWidth(const char* text) const {
        HDC dc = GetDC(Control);
        HGDIOBJ old = SelectObject(dc, Font);
        SIZE size{};
        GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
        SelectObject(dc, old);
        ReleaseDC(Control, dc);
        return size.cx;
    }
};

TEST(ColumnWidths, ColumnKeepsItsWidthWhenTheTextFitsAndGrowsWhenItDoesNot) {
    EXPECT_EQ(FittedColumnWidth(60, 30), 60);
    EXPECT_EQ(FittedColumnWidth(60, 48), 60);
    EXPECT_EQ(FittedColumnWidth(60, 49), 61);
    EXPECT_EQ(FittedColumnWidth(50, 90, 0), 90);
}

// The project window's Type column (60 pixels) cut "Multi (new style)" and
// the quota view's 50-pixel "Needed" heading was cut under a wider font.
TEST(ColumnWidths, WidestTextAtTheControlsFontIsShownWhole) {
    FontedControl large(20);
    ASSERT_NE(large.Control, nullptr);
    const char* types[] = {"Type", "Single", "Multi (new style)", "Character"};
    const int width = ListColumnWidth(large.Control, 60, types, 4);
    EXPECT_GT(width, 60);
    EXPECT_EQ(width, large.TextWidth("Multi (new style)") + ListCellPadding);

    const char* heading[] = {"Needed"};
    EXPECT_GE(ListColumnWidth(large.Control, 50, heading, 1),
              large.TextWidth("Needed") + ListCellPadding);

    FontedControl small(8);
    const char* shortText[] = {"Size"};
    EXPECT_EQ(ListColumnWidth(small.Control, 35, shortText, 1), 35);
}

} // namespace
