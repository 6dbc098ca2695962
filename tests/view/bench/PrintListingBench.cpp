// Three speed ratios, each against a plain baseline in the same run:
//  - 350,000 data locations added in descending order against the same
//    added in ascending order (same listing order and marks);
//  - the entry summary and detail listings of 30,000 entries against those
//    of 10,000, per entry;
//  - 2,000 pages printed onto the recording printer (sheets not kept)
//    against 20 pages, per page.
// Usage: print_listing_bench [folder] [--render page.bmp]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "view/DataLocationList.h"
#include "view/Listings.h"
#include "view/Print.h"
#include "view/PrintDevice.h"
#include "view/PrintStyle.h"
#include "view/ViewFiles.h"
#include "support/BenchClock.h"

int GetEditionCode() {
    return 31;
}

namespace {
using bench::Now;

const char* Quiet(char*, UINT) {
    return nullptr;
}

// Adds one whole-column record per location in the given order and gives
// the seconds taken; `listing` receives the records in listing order.
double AddLocations(bool descending, std::vector<std::string>* listing) {
    LocationTable table;
    if (!LocationTableReserve(&table))
        return -1;
    // The clock runs over the additions alone; reserving the table and walking it stay outside.
    const double start = Now();
    for (int i = 0; i < LocationRecordMax; ++i) {
        // With a maximum of 5, ascending gives 1 to 5 and descending 5 to 1: the same locations in
        // both runs.
        const int location = descending ? LocationRecordMax - i : i + 1;
        char name[16];
        // The name comes from the location, not from the loop counter, so both orders add
        // identical records and their listings can be compared. Names repeat every 997 locations:
        // 1 and 998 are both Q1.
        std::snprintf(name, sizeof name, "Q%d", location % 997);
        ViewDataLocationsAddRange(nullptr, &table, location % 997, name, location, 1);
    }
    const double seconds = Now() - start;
    LocationTableWalk(table, [&](const LocationRecord& r) {
        // The text joins location, name and a star for a duplicate, so comparing two listings
        // checks the order and the marks together.
        listing->push_back(std::to_string(r.Location) + r.Name + (r.Duplicate ? "*" : ""));
    });
    LocationTableRelease(&table);
    return seconds;
}

void LoadEntries(int count) {
    std::string text = "C Q [BENCH] Listing speed\r\nC S 1L5\r\nC U DL    AQ    S    \r\n";
    // Entry 1 is placed at 11L1 and entry 30,000 at 30010L1, so no two entries have the same
    // location. The entries are otherwise alike, which keeps the work per entry comparable between
    // sizes.
    for (int i = 1; i <= count; ++i) {
        char entry[300];
        std::snprintf(entry, sizeof entry,
                      "Q B\r\nQ [Q%d] Question number %d of the bench\r\nT S\r\nL %dL1\r\n"
                      "R Yes\r\nR No\r\nR Do not know\r\nQ E\r\n",
                      i, i, 10 + i);
        text += entry;
    }
    MFTAllocate(static_cast<int>(text.size()));
    {
        // The inner braces end the lock before MasterTextRead uses the block. The bytes are copied
        // without a closing zero, as the block was allocated for exactly the text size.
        BlockLock<char> data(MFTHandle());
        std::memcpy(data.Get(), text.data(), text.size());
    }
    MasterTextRead(nullptr);
}

void CloseViewWindows() {
    // A null title matches any view frame, and a destroyed one is no longer found, so the loop
    // ends when none is left.
    for (HWND frame; (frame = FindWindowA("TAVIR64View25.1", nullptr)) != nullptr;)
        DestroyWindow(frame);
    MSG message;
    // Messages still queued are handled here, so they do not run inside the next measured listing.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

// Seconds per entry of the summary and the detail listing.
std::pair<double, double> ListingSeconds(int count) {
    LoadEntries(count);
    double start = Now();
    ViewEntriesSummary(nullptr, 0);
    const double summary = (Now() - start) / count;
    // The windows are closed after the time is taken and before the next clock starts, so neither
    // figure includes it.
    CloseViewWindows();
    start = Now();
    ViewEntriesDetail(-1, nullptr);
    const double detail = (Now() - start) / count;
    CloseViewWindows();
    return {summary, detail};
}

// Seconds per page of a job of `pages` pages of 50 lines each.
double PrintSeconds(const std::string& folder, int pages, const char* render) {
    std::string text;
    for (int page = 1; page <= pages; ++page) {
        // The form feed stands before the first row of each page but the first, so 20 pages have
        // 19 of them and no empty page is asked for at the end.
        for (int line = 1; line <= 50; ++line) {
            char row[200];
            std::snprintf(row, sizeof row,
                          "%sRow %2d of page %4d        %6d   %6d   %6d  |  %5.1f%%\r\n",
                          line == 1 && page > 1 ? "\f" : "", line, page, line * 17, page * 3,
                          line * page, (line * 7 % 100) + 0.5);
            text += row;
        }
        // The CR without LF keeps "Total" and its underscores in one line of the file; a rule of
        // 60 dashes follows as the last line of the page.
        text += "Total\r_____\r\n" + std::string(60, '-') + "\r\n";
    }
    const std::string path = folder + "\\bench-print.txt";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD wrote = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    CloseHandle(file);

    HGLOBAL block = PrintStyleAlloc();
    auto* style = static_cast<PrintStyle*>(GlobalLock(block));
    PrintStyleDefaults(style, 96);
    style->Settings.BorderWanted = 1;
    // The sheets are kept when a picture is wanted; without one the recording does not grow with
    // the number of pages.
    auto* printer = new RecordingPrinter(PrintMetrics{300, 300, 2400, 3150}, render != nullptr);
    style->Device = printer;
    style->FromPage = 1;
    // Far above the 2,000 pages of the longest job, so the range cuts nothing off.
    style->ToPage = 9999;
    lstrcpynA(style->FilePath, path.c_str(), StylePathSize);
    // These calls are handed the style and no printer of their own, so Device is set before them.
    PrintMapMode(nullptr, style);
    PrintFontCreate(nullptr, style);
    PrintPageLayout(nullptr, style);
    GlobalUnlock(block);
    // Writing the file and preparing the style are left out; the time covers the print job itself,
    // divided by its pages.
    const double start = Now();
    PrintTextFile(nullptr, block);
    const double seconds = (Now() - start) / pages;
    if (render) {
        // When no bitmap comes back, no picture is written and the measurement still counts.
        if (HBITMAP bitmap = printer->Render(0, 3)) {
            BITMAP info{};
            GetObjectA(bitmap, sizeof info, &info);
            BITMAPINFOHEADER header{};
            header.biSize = sizeof header;
            header.biWidth = info.bmWidth;
            header.biHeight = info.bmHeight;
            header.biPlanes = 1;
            // 24-bit pixels without compression need no colour table, so the header alone can be
            // passed as the BITMAPINFO.
            header.biBitCount = 24;
            // Bitmap rows are padded to a multiple of four bytes: 801 pixels take 2403 bytes, and
            // (2403 + 3) / 4 * 4 gives 2404.
            const DWORD row = ((static_cast<DWORD>(info.bmWidth) * 3 + 3) / 4) * 4;
            std::vector<char> bits(row * static_cast<DWORD>(info.bmHeight));
            HDC dc = GetDC(nullptr);
            // The positive height asks for the rows from the bottom up, the order a bitmap file
            // with a positive height has, so they are written unchanged.
            GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), bits.data(),
                      reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
            ReleaseDC(nullptr, dc);
            BITMAPFILEHEADER head{};
            head.bfType = 0x4D42;
            head.bfOffBits = sizeof head + sizeof header;
            head.bfSize = head.bfOffBits + static_cast<DWORD>(bits.size());
            FILE* out = std::fopen(render, "wb");
            if (out) {
                std::fwrite(&head, sizeof head, 1, out);
                std::fwrite(&header, sizeof header, 1, out);
                std::fwrite(bits.data(), 1, bits.size(), out);
                std::fclose(out);
            }
            DeleteObject(bitmap);
        }
    }
    PrintStyleFree(&block);
    DeleteFileA(path.c_str());
    return seconds;
}
} // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // A first argument that starts with a dash is an option, not a folder; the temporary path
    // already ends in a backslash.
    std::string folder =
        argc > 1 && argv[1][0] != '-' ? argv[1] : std::string(temp) + "tavir-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    const char* render = nullptr;
    // Stops one short of the end, so argv[i + 1] exists; a closing --render without a name is
    // ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--render") == 0)
            render = argv[i + 1];
    GlobalRecordsZero();
    ProjectDefaultsSet(TheGlobal);
    TheHandles.hStringInstance = GetModuleHandleA(nullptr);
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    lstrcpynA(TheGlobal->ProjectFolder, folder.c_str(), PathBufferSize);
    SetHostCallbacks(nullptr, Quiet);
    PrintModuleInit(GetModuleHandleA(nullptr));

    std::vector<std::string> up, down;
    const double ascending = AddLocations(false, &up);
    const double descending = AddLocations(true, &down);
    std::printf("data locations, 350,000 added: ascending %.3f s, descending %.3f s, ratio %.2f "
                "(target at most 1.5); same listing: %s\n",
                ascending, descending, descending / ascending, up == down ? "yes" : "NO");

    // Times are per entry, so work that grows evenly gives a ratio near 1, while work growing with
    // the square of the count would give about 3.
    const auto small = ListingSeconds(10000);
    const auto large = ListingSeconds(30000);
    std::printf("entry summary per entry: 10,000 %.1f us, 30,000 %.1f us, ratio %.2f (target at "
                "most 1.3)\n",
                small.first * 1e6, large.first * 1e6, large.first / small.first);
    std::printf("entry detail per entry:  10,000 %.1f us, 30,000 %.1f us, ratio %.2f (target at "
                "most 1.3)\n",
                small.second * 1e6, large.second * 1e6, large.second / small.second);

    // The picture is made in the short job, where few sheets have to be kept.
    const double few = PrintSeconds(folder, 20, render);
    const double many = PrintSeconds(folder, 2000, nullptr);
    std::printf("printing per page: 20 pages %.2f ms, 2,000 pages %.2f ms, ratio %.2f (target at "
                "most 1.2)\n",
                few * 1e3, many * 1e3, many / few);
    // The targets are printed for the reader and do not affect the exit code, which is 0 whatever
    // the ratios are.
    return 0;
}
