#include <gtest/gtest.h>

#include <cstring>

#include "core/GlobalRecord.h"
#include "core/Splash.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"

namespace {
void SplashClassesRegister() {
    static bool done = false;
    if (done)
        return;
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SplashWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = SplashWindowClass;
    RegisterClassA(&windowClass);
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = FullPictureProc;
    windowClass.lpszClassName = FullPictureClass;
    RegisterClassA(&windowClass);
    done = true;
}

std::string WindowTitle(HWND window) {
    char title[128] = "";
    GetWindowTextA(window, title, sizeof title);
    return title;
}

// A .bmp file of the given size and 24-bit rows (or `bits` per pixel, with
// no colour table); `cut` leaves that many bytes off the pixel data,
// `infoSize` overrides the information header's size field.
std::string BitmapBytes(int width, int height, int cut = 0, uint32_t infoSize = 40,
                        int bits = 24) {
    const int stride = (width * bits + 31) / 32 * 4;
    const int pixels = stride * height - cut;
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    bytes += "BM";
    put(14 + 40 + pixels, 4); // file size
    put(0, 4);                // reserved
    put(14 + 40, 4);          // offset of the pixels
    put(infoSize, 4);         // information header size
    put(width, 4);
    put(height, 4);
    put(1, 2);  // planes
    put(bits, 2); // bits per pixel
    put(0, 4);  // BI_RGB
    put(pixels, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    bytes += std::string(pixels, '\x7f');
    return bytes;
}

class SplashTest : public testing::Test {
  protected:
    void SetUp() override {
        SplashClassesRegister();
        BoxesReset();
        std::strcpy(TheGlobal->FullVersion, "25.1h");
        SplashShownOnce = false;
    }
    void TearDown() override { TestEditionCode = 31; }
};

TEST_F(SplashTest, OnlyTheFirstSplashOfTheRunHasATimer) {
    TestEditionCode = 31;
    HWND first = SplashWindowOpen(nullptr, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WindowTitle(first), "TAVIR Input 64 25.1h");
    UpdateWindow(first);
    // The timer runs from the first painting; when it fires the window goes.
    EXPECT_TRUE(KillTimer(first, SplashTimerId));
    SendMessageA(first, WM_TIMER, SplashTimerId, 0);
    EXPECT_FALSE(IsWindow(first));

    TestEditionCode = 32;
    HWND about = SplashWindowOpen(nullptr, true);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(WindowTitle(about), "About this TAVIR 64 program");
    UpdateWindow(about);
    MessagesPump();
    EXPECT_FALSE(KillTimer(about, SplashTimerId));
    EXPECT_TRUE(IsWindow(about));
    SendMessageA(about, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(about));
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(SplashTest, ThePictureWindowTellsItsOwnerWhenItGoes) {
    ScratchFolder folder;
    FileWriteBytes(folder.File("InputS.bmp"), BitmapBytes(3, 2));
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    PictureRecord record{};
    HWND picture = PictureWindowOpen(owner, &record, folder.File("InputS.bmp").c_str());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(WindowTitle(picture), "TAVIR 64 full screen bitmap");
    EXPECT_EQ(record.Width, 3);
    EXPECT_EQ(record.Height, 2);
    UpdateWindow(picture);
    SendMessageA(picture, WM_CHAR, 'x', 0);
    EXPECT_FALSE(IsWindow(picture));
    EXPECT_EQ(record.Bitmap, nullptr);
    EXPECT_EQ(record.Dc, nullptr);
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(LOWORD(message.wParam), IDME_STARTUP2);
    DestroyWindow(owner);
}

// A bitmap file whose header promises more than the file holds is refused
// before the system is asked to read it.
TEST_F(SplashTest, AFaultyBitmapFileIsRefused) {
    struct Case {
        const char* What;
        std::string Bytes;
    } cases[] = {
        {"pixel rows cut short", BitmapBytes(50, 50, 1)},
        {"information header past the pixels", BitmapBytes(4, 4, 0, 200)},
        {"information header too small", BitmapBytes(4, 4, 0, 12)},
        // An 8-bit picture needs its colour table between the header and
        // the pixels; without it the system would read past the file's
        // bytes.
        {"colour table missing", BitmapBytes(4, 4, 0, 40, 8)},
        {"not a bitmap", "GIF89a" + std::string(80, '\0')},
        {"empty", ""},
    };
    ScratchFolder folder;
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    for (const Case& c : cases) {
        FileWriteBytes(folder.File("bad.bmp"), c.Bytes);
        PictureRecord record{};
        EXPECT_EQ(PictureWindowOpen(owner, &record, folder.File("bad.bmp").c_str()), nullptr)
            << c.What;
        EXPECT_EQ(record.Bitmap, nullptr) << c.What;
    }
    PictureRecord record{};
    EXPECT_EQ(PictureWindowOpen(owner, &record, folder.File("missing.bmp").c_str()), nullptr);
    DestroyWindow(owner);
}
} // namespace
