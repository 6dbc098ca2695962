// Opens a text file in the view window and measures what the user waits
// for: loading (read, conversion, line index, line widths), scrolling to
// the end by the bar, by keys and by the wheel, and painting.  Not a test:
// run it by hand under the test display,
//   tools/wine-run build/tests/programs/view_benchmark.exe FILE [--stay]
// or with --splash to show the splash window.  --stay keeps the window open
// until it is closed (for screenshots); a kind after it (1) opens the view
// of a temporary file, which is deleted when the window closes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/GlobalRecord.h"
#include "core/SystemNames.h"
#include "core/Splash.h"
#include "app/Startup.h"
#include "core/TextFiles.h"
#include "view/ViewText.h"
#include "view/ViewWindow.h"

int GetEditionCode() {
    return 31;
}

namespace {
double Now() {
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

int Loop() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

int Splash() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = SplashWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = SplashWindowClass;
    RegisterClassA(&windowClass);
    // Shown as the information window, which has no timer and stays.
    SplashShownOnce = true;
    HWND splash = SplashWindowOpen(nullptr, true);
    while (IsWindow(splash)) {
        MSG message;
        if (GetMessageA(&message, nullptr, 0, 0) <= 0)
            break;
        DispatchMessageA(&message);
    }
    return 0;
}

void Report(const char* what, double start) {
    std::printf("%-44s %9.1f ms\n", what, Now() - start);
}
} // namespace

int main(int argc, char** argv) {
    GlobalRecordsZero();
    std::strcpy(TheGlobal->FullVersion, "25.1h");
    GetModuleFileNameA(nullptr, TheGlobal->ProgramFolder, 260);
    if (char* slash = std::strrchr(TheGlobal->ProgramFolder, '\\'))
        *slash = '\0';
    SystemNamesSet("benchmark", "TEST");
    SystemNamesToGlobal(TheGlobal);
    GetCurrentDirectoryA(260, TheGlobal->ProjectFolder);
    TheHandles.hSmallBitmap = LoadBitmapA(GetModuleHandleA(nullptr), "SMALLTAV");
    if (argc >= 2 && std::strcmp(argv[1], "--splash") == 0)
        return Splash();
    if (argc < 2) {
        std::fprintf(stderr, "usage: view_benchmark FILE [--stay] | --splash\n");
        return 2;
    }
    const char* path = argv[1];
    const bool stay = argc >= 3 && std::strcmp(argv[2], "--stay") == 0;
    const int kind = argc >= 4 ? std::atoi(argv[3]) : 0; // with --stay: 1 shows the temporary form

    // The plain baseline: the whole file read in one call and converted from
    // the ANSI code page in one call, into buffers of their own.
    double start = Now();
    double plain = 0;
    {
        HANDLE file =
            CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        LARGE_INTEGER size{};
        GetFileSizeEx(file, &size);
        char* raw = static_cast<char*>(std::malloc(static_cast<size_t>(size.QuadPart)));
        DWORD got = 0;
        ReadFile(file, raw, static_cast<DWORD>(size.QuadPart), &got, nullptr);
        CloseHandle(file);
        auto* wide = static_cast<wchar_t*>(std::malloc(static_cast<size_t>(got) * 2 + 2));
        const int units =
            MultiByteToWideChar(CP_ACP, 0, raw, static_cast<int>(got), wide, static_cast<int>(got));
        plain = Now() - start;
        std::printf("%-44s %9.1f ms (%d units)\n", "plain read and convert (baseline)", plain,
                    units);
        std::free(wide);
        std::free(raw);
    }

    // The loading steps one by one, outside any window.
    start = Now();
    char* bytes = nullptr;
    const int length =
        ReadWholeFileMB(nullptr, path, INVALID_HANDLE_VALUE, TextFormUtf16, &bytes, nullptr);
    const auto* text = reinterpret_cast<const wchar_t*>(bytes);
    Report("read and convert to UTF-16", start);
    start = Now();
    HGLOBAL index = nullptr;
    int capacity = 0, lines = 0;
    ViewLineIndexBuild(text, length, &index, &capacity, &lines);
    Report("line index (one pass)", start);
    std::printf("%d characters, %d lines\n", length, lines);
    GlobalFree(index);
    FreeWholeFile(&bytes);

    // The whole window: open, deferred set-up, first painting.
    start = Now();
    ViewWindowOpen(nullptr, GetModuleHandleA(nullptr), kind, "", "", "", "", "", "", path, nullptr);
    const char* name = std::strrchr(path, '\\');
    HWND frame = FindWindowA("TAVIR64View25.1", name != nullptr ? name + 1 : path);
    Pump();
    ViewWindowRecord* record = ViewRecordOf(frame);
    if (record == nullptr || !record->Loaded) {
        std::fprintf(stderr, "the view window did not load the file\n");
        return 1;
    }
    UpdateWindow(record->TextArea);
    const double opened = Now() - start;
    Report("open window, load, measure widths, paint", start);
    std::printf("%-44s %9.2f\n", "open as a multiple of the baseline", opened / plain);
    std::printf("lines per unit %d, vertical maximum %d, widest line %d px\n", record->LinesPerUnit,
                record->VerticalMax, record->WidestLine);

    start = Now();
    SendMessageA(record->TextArea, WM_VSCROLL, SB_BOTTOM, 0);
    UpdateWindow(record->TextArea);
    Report("scroll bar to the end and paint", start);
    std::printf("top line %d of %d\n", record->TopLine, record->LineCount);

    start = Now();
    for (int i = 0; i < 100; ++i) {
        SendMessageA(frame, WM_KEYDOWN, VK_UP, 0);
        UpdateWindow(record->TextArea);
    }
    Report("100 x key Up with painting", start);
    start = Now();
    for (int i = 0; i < 100; ++i) {
        SendMessageA(frame, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
        UpdateWindow(record->TextArea);
    }
    Report("100 x wheel turn with painting", start);
    start = Now();
    for (int i = 0; i < 100; ++i) {
        SendMessageA(frame, WM_KEYDOWN, i % 2 ? VK_NEXT : VK_PRIOR, 0);
        UpdateWindow(record->TextArea);
    }
    Report("100 x Page Up / Page Down with painting", start);
    start = Now();
    SendMessageA(record->TextArea, WM_VSCROLL, SB_TOP, 0);
    UpdateWindow(record->TextArea);
    Report("scroll bar to the top and paint", start);
    std::fflush(stdout);

    if (stay)
        return Loop();
    start = Now();
    DestroyWindow(frame);
    Report("close (free text and index)", start);
    return 0;
}
