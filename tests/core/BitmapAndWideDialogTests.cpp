// The bitmap reader against small hand-built .bmp files
// (tests/core/fixtures/bitmaps/make_bitmaps.py), and the wide dialog helpers.
#include <gtest/gtest.h>

#include <string>

#include "core/BitmapFile.h"
#include "core/WideDialogs.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"

namespace {
// Joins the name to a folder given relative to what FixturePath resolves.
std::string Picture(const char* name) {
    return FixturePath(std::string("core/fixtures/bitmaps/") + name);
}

// Checks each size twice, in the values handed back and in the bitmap behind the handle. The
// height is expected as a positive 2 for topdown24.bmp as well.
TEST(BitmapFileTest, ReadsPicturesWhoseHeadersDescribeTheirData) {
    HDC dc = CreateCompatibleDC(nullptr);
    struct Case {
        const char* Name;
        int Width;
        int Height;
    } good[] = {{"good24.bmp", 3, 2}, {"good8.bmp", 2, 2}, {"topdown24.bmp", 3, 2}};
    for (const Case& c : good) {
        HBITMAP bitmap = nullptr;
        int width = 0, height = 0;
        ASSERT_EQ(ReadBitmapFile(Picture(c.Name).c_str(), dc, &bitmap, &width, &height), 0)
            << c.Name;
        EXPECT_EQ(width, c.Width) << c.Name;
        EXPECT_EQ(height, c.Height) << c.Name;
        BITMAP info{};
        ASSERT_NE(GetObjectA(bitmap, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, c.Width);
        EXPECT_EQ(info.bmHeight, c.Height);
        // The handle belongs to the caller after a successful read, so each round frees its own.
        DeleteObject(bitmap);
    }
    DeleteDC(dc);
}

TEST(BitmapFileTest, RefusesHeadersThatClaimMoreThanTheFileHolds) {
    HDC dc = CreateCompatibleDC(nullptr);
    for (const char* name :
         {"header-too-big.bmp", "pixels-short.bmp", "palette-short.bmp", "offset-past-end.bmp",
          "offset-inside-header.bmp", "cut-header.bmp", "no-such-picture.bmp"}) {
        // Starts from a handle that is not null, so the check below proves that a refused read
        // clears it.
        HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
        int width = 7, height = 7;
        EXPECT_EQ(ReadBitmapFile(Picture(name).c_str(), dc, &bitmap, &width, &height), -1) << name;
        EXPECT_EQ(bitmap, nullptr) << name;
    }
    DeleteDC(dc);
}

// Returning TRUE for WM_INITDIALOG lets the system set the first focus; FALSE leaves every other
// message to the default handling.
INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

TEST(WideDialogTest, TextsReachTheControlsThroughUtf16AndAreCut) {
    HWND dialog =
        CreateDialogWide(GetModuleHandleA(nullptr), "REBUILDBOX", nullptr, QuietDialog, 0);
    ASSERT_NE(dialog, nullptr);
    // In Windows code page 1252 the byte E9 is an accented e and 80 is the euro sign, hence U+00E9
    // and U+20AC below.
    EXPECT_TRUE(SetItemTextWide(dialog, IDD_REBUILDSTEP, "Caf\xE9 \x80"));
    wchar_t text[64];
    GetDlgItemTextW(dialog, IDD_REBUILDSTEP, text, 64);
    EXPECT_EQ(std::wstring(text), L"Caf\u00e9 \u20ac");

    // Far longer than the conversion buffer: the control must end up with WideDialogBufferUnits -
    // 1 characters, the last unit being kept for the terminator.
    const std::string longText(5000, 'x');
    SetItemTextWide(dialog, IDD_REBUILDSTEP, longText.c_str());
    EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(dialog, IDD_REBUILDSTEP)), WideDialogBufferUnits - 1);
    DestroyWindow(dialog);
}
} // namespace
