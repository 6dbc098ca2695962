// The entry list of the project window over 10,000 and 30,000 entries,
// against a plain report list view in the same run that holds the same
// rows' texts: a fill with every row selected (kept and restored), select
// all, the worksheet over every entry, deselect all, and a page down in the
// large list against one in a list of 100 entries.
// Usage: entry_list_bench [entries...]   (under the display of tools/display.sh)
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "project/EntryDirectory.h"
#include "project/EntryList.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "project/SelectEntries.h"
#include "support/BenchClock.h"

// Measures the entry list against a plain list view and prints times and ratios for each size. For
// a size, the master text is generated, copied into the global memory block and read into the
// entry directory; the plain list is timed first, then the entry list in the same host window. The
// directory and the block are shared state, so they are freed before the next load. The host
// window class has to be registered before a run starts.
int GetEditionCode() {
    return 10;
}

namespace {
using bench::Now;

// The number after L cycles through 10 to 79 with the entry's index: entry 75 gets 10 + 75 % 70 =
// 15, hence "L 15L0".
std::string MasterText(int entries) {
    std::string text = "C Q [BENCH] Many entries\r\nC O 1234567890\r\n";
    for (int i = 0; i < entries; ++i)
        text += "Q B\r\nQ [Q" + std::to_string(i) + "] Question number " + std::to_string(i) +
                "\r\nT S\r\nL " + std::to_string(10 + i % 70) + "L0\r\nR Yes\r\nR No\r\nQ E\r\n";
    return text + "Z \r\n";
}

// The entry list asks its parent for row texts while it paints, so without this answer its rows
// would have none to draw. The plain list stores its own texts and needs nothing here.
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->hwndFrom == EntryListWindow() && header->code == LVN_GETDISPINFOA) {
            EntryListDisplayInfo(header);
            return 0;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void Pump() {
    MSG message;
    // PeekMessage does not wait, so the loop ends as soon as the queue is empty.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

HWND HostCreate() {
    // The window must be visible, or UpdateWindow would paint nothing and the timings would leave
    // out the drawing.
    HWND window = CreateWindowExA(0, "EntryListBenchHost", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  0, 0, 900, 700, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    Pump();
    return window;
}

void Load(int entries) {
    // Zeroing comes first, because it would wipe the defaults and the instance handles set after
    // it.
    GlobalRecordsZero();
    ProjectDefaultsSet(TheGlobal);
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheState->hProgramInstance = TheGlobal->hInstance;
    const std::string text = MasterText(entries);
    MFTAllocate(static_cast<int>(text.size()));
    {
        // The inner braces end the lock before MasterTextRead works on the block.
        BlockLock<char> data(MFTHandle());
        std::memcpy(data.Get(), text.data(), text.size());
    }
    MasterTextRead(nullptr);
}

void SelectAllRows(HWND list, bool on) {
    LVITEMA item{};
    // The mask limits the change to the selected bit, so the focus stays as it was.
    item.stateMask = LVIS_SELECTED;
    item.state = on ? LVIS_SELECTED : 0;
    // Item index -1 applies the state to every row in one message, so no loop over the rows is
    // timed.
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

// One page down from the top, the rows' texts read afresh each time, as
// when the list has just been filled; the mean of ten.
double PageDown(HWND host, HWND list) {
    double total = 0;
    for (int i = 0; i < 10; ++i) {
        EntryListForgetTexts();
        EntryListFocus(host, 0);
        // Scrolls back to the top, since the previous round left the list further down.
        SendMessageA(list, LVM_ENSUREVISIBLE, 0, FALSE);
        InvalidateRect(list, nullptr, TRUE);
        UpdateWindow(list);
        // Painting the top page has just read texts again, so they are dropped once more before
        // the clock starts.
        EntryListForgetTexts();
        const double start = Now();
        SendMessageA(list, WM_KEYDOWN, VK_NEXT, 0);
        // Paints at once, so that the time includes reading and drawing the newly shown rows.
        UpdateWindow(list);
        total += Now() - start;
    }
    return total / 10;
}

void Run(int entries) {
    Load(entries);
    // One more than the entries, for the closing "{end}" row: 10,000 entries make 10,001 rows, the
    // last at index 10,000.
    const int rows = EntryCount() + 1;

    // The baseline: the same texts in a plain list, redraw off, every row selected.
    std::vector<EntryRowTexts> texts(static_cast<size_t>(rows));
    // The texts are made before the clock starts, so the baseline pays for the list view alone.
    for (int i = 0; i < EntryCount(); ++i) {
        EntryHeader header{};
        EntryGetByIndex(i, &header);
        EntryRowTextsOf(nullptr, header, &texts[static_cast<size_t>(i)]);
    }
    texts.back().Column[0] = "{end}";
    HWND host = HostCreate();
    HWND plain = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 880,
                                 600, host, nullptr, GetModuleHandleA(nullptr), nullptr);
    for (int c = 0; c < EntryListColumnCount; ++c) {
        LVCOLUMNA column{};
        column.mask = LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = 80;
        column.iSubItem = c;
        SendMessageA(plain, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    double start = Now();
    // Without redraw the inserts cause no painting; it is turned on again after the selection, and
    // the single paint that follows is part of the fill time.
    SendMessageA(plain, WM_SETREDRAW, FALSE, 0);
    for (int r = 0; r < rows; ++r) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = r;
        // pszText is not const in the structure, but an insert just reads it, so the cast changes
        // nothing in the string.
        item.pszText = const_cast<char*>(texts[static_cast<size_t>(r)].Column[0].c_str());
        SendMessageA(plain, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        // Column 0 went in with the row itself, so the other texts start at 1.
        for (int c = 1; c < EntryListColumnCount; ++c) {
            LVITEMA sub{};
            sub.iSubItem = c;
            sub.pszText = const_cast<char*>(texts[static_cast<size_t>(r)].Column[c].c_str());
            SendMessageA(plain, LVM_SETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&sub));
        }
    }
    SelectAllRows(plain, true);
    SendMessageA(plain, WM_SETREDRAW, TRUE, 0);
    UpdateWindow(plain);
    const double plainFill = Now() - start;
    start = Now();
    // The fill left every row selected; clearing first makes the second call change all of them.
    // The entry list is timed with the same two steps.
    SelectAllRows(plain, false);
    SelectAllRows(plain, true);
    UpdateWindow(plain);
    const double plainSelect = Now() - start;
    start = Now();
    SelectAllRows(plain, false);
    UpdateWindow(plain);
    const double plainClear = Now() - start;
    DestroyWindow(plain);

    EntryListCreate(host);
    SetWindowPos(EntryListWindow(), nullptr, 0, 0, 880, 600, SWP_NOZORDER);
    EntryListFill(host);
    // The first fill is not timed. It provides a full selection, which the timed fill then has to
    // keep and restore.
    SelectAllRows(EntryListWindow(), true);
    start = Now();
    EntryListFill(host);
    UpdateWindow(EntryListWindow());
    const double fill = Now() - start;
    const int keptAfterFill = EntryListSelectedCount();

    start = Now();
    EntryListSelectOnly(host, -1);
    SelectAllRows(EntryListWindow(), true);
    // Index -1 also selected the end row, which is not an entry, so it is taken out again within
    // the timed span.
    EntryListDeselectEnd();
    UpdateWindow(EntryListWindow());
    const double selectAll = Now() - start;

    // The worksheet as its dialog applies it.
    SelectCriteria criteria{};
    SelectCriteriaDefaults(&criteria, 0);
    EntryListSelectOnly(host, -1);
    start = Now();
    // The criteria are handed over through shared storage, so they must be in place before
    // SelectEntriesToList runs.
    SelectEntriesCriteria() = criteria;
    SelectEntriesToList(host, SelectReplace);
    HWND list = EntryListWindow();
    const int chosen = EntryListSelectedCount();
    UpdateWindow(list);
    const double worksheet = Now() - start;

    start = Now();
    // Relies on the rows the worksheet has just selected; with nothing selected there would be
    // little to measure.
    EntryListSelectOnly(host, -1);
    UpdateWindow(EntryListWindow());
    const double clear = Now() - start;
    const double pageLarge = PageDown(host, EntryListWindow());
    // The list goes before its host, and the directory and text block are freed before the load of
    // 100 entries replaces them.
    EntryListDestroy();
    DestroyWindow(host);
    EntryDirectoryFree();
    MFTFree();

    Load(100);
    host = HostCreate();
    EntryListCreate(host);
    // The same size as for the large list, so that a page holds equally many rows in both.
    SetWindowPos(EntryListWindow(), nullptr, 0, 0, 880, 600, SWP_NOZORDER);
    EntryListFill(host);
    const double pageSmall = PageDown(host, EntryListWindow());
    EntryListDestroy();
    DestroyWindow(host);
    EntryDirectoryFree();
    MFTFree();

    // A ratio is the entry list's time over the plain list's, so 2.00 means twice as slow. The
    // worksheet has no plain counterpart and is set against the plain select all. The page ratio
    // compares the large list with the one of 100 entries, so a value near 1 means that paging
    // does not slow down with size.
    std::printf("%6d entries: fill kept %.1f ms / plain %.1f ms = %.2f (kept %d); select all %.2f / "
                "%.2f ms = %.2f; worksheet (%d chosen) %.2f ms = %.2f; deselect %.2f / %.2f ms = %.2f; page down "
                "%.3f / %.3f ms (100 entries) = %.2f\n",
                entries, fill * 1000, plainFill * 1000, fill / plainFill, keptAfterFill,
                selectAll * 1000, plainSelect * 1000, selectAll / plainSelect, chosen, worksheet * 1000,
                worksheet / plainSelect, clear * 1000, plainClear * 1000, clear / plainClear,
                pageLarge * 1000, pageSmall * 1000, pageLarge / pageSmall);
}
} // namespace

int main(int argc, char** argv) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    // Registers the list view class, which must exist before the first list is created.
    InitCommonControlsEx(&controls);
    WNDCLASSEXA host{};
    host.cbSize = sizeof host;
    host.lpfnWndProc = HostProc;
    host.hInstance = GetModuleHandleA(nullptr);
    // Must match the name HostCreate passes to CreateWindowExA, or no host window is made.
    host.lpszClassName = "EntryListBenchHost";
    RegisterClassExA(&host);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 30000};
    for (int entries : sizes)
        Run(entries);
    return 0;
}
