// The data window with an entry of 30,000 responses, each with a response
// condition: showing it, typing a five-character code into it and
// scrolling its list, against a plain baseline in the same program (the
// same 30,000 texts put into a plain list box, and the same codes looked
// up in a plain array).  With "shots <folder>" it instead shows every
// entry of the demonstration job in a visible window, in the paper and
// the computer-assisted layout, and writes each picture as a bitmap.
// Usage: datawindow_bench [shots <folder> <demo.kdf>]
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryKeys.h"
#include "dataentry/DataWindowFixture.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "resources/Zrpa.h"
#include "support/BenchClock.h"

// Loads questionnaires as master text and drives a real data window over them, for timings or for
// pictures. Both runs keep one order: the text is loaded into the global record, a window is
// opened, and fields of its record are set directly before the entry calls that work on it.
// Timings keep the fastest round and are printed beside plain list box figures. Pictures are
// copied off the screen, so the window is pumped and repainted before each one. Modal boxes are
// caught by a timer callback, which takes its file name from two shared strings.
int GetEditionCode() {
    return 31;
}

namespace {
using bench::Now;

// Keeps the fastest round, since other work on the machine can only add time to a run. The action
// is repeated as it stands, so any state it changes has to be reset inside it. With no rounds the
// result is the starting 1e9.
template <typename Action> double Best(int rounds, Action action) {
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const double start = Now();
        action();
        best = std::min(best, Now() - start);
    }
    return best;
}

void LoadMaster(const std::string& text) {
    GlobalRecordsZero();
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    ProjectDefaultsSet(TheGlobal);
    MFTAllocate(static_cast<int>(text.size()));
    {
        // The lock has a block of its own so that it is gone before MasterTextRead works on the
        // same memory. The text is copied without a terminating null, and its size was given to
        // MFTAllocate.
        BlockLock<char> data(MFTHandle());
        std::memcpy(data.Get(), text.data(), text.size());
    }
    MasterTextRead(nullptr);
}

// Drops each carriage return and puts one before each line feed, so text with either line ending,
// or a mixture, comes out the same: "a\r\nb\n" becomes "a\r\nb\r\n". Running it twice does no
// harm.
std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// FIRST answers the condition of every response; BIG holds the responses.
std::string BigQuestionnaire(int responses, bool random) {
    std::string text = "C L 100\nQ B\nQ [FIRST] Which?\nT S\nL 10L0\nR Yes\nR No\nQ E\n";
    text += "Q B\nQ [BIG] Choose one of many\nT S\nL 20L5\n";
    if (random)
        text += "S E R\n";
    // Each seventh response is tied to code 2 of FIRST and the others to code 1. Of 30,000
    // responses, 4,285 name code 2 and 25,715 name code 1, so the conditions give both outcomes
    // whichever way FIRST is answered. A "T F" line follows each thousandth response, 30 in all.
    for (int r = 1; r <= responses; ++r) {
        text += "R B";
        text += std::to_string(r);
        text += "\n";
        text += r % 7 == 0 ? "B [FIRST/2]\n" : "B [FIRST/1]\n";
        if (r % 1000 == 0)
            text += "T F\n";
    }
    text += "Q E\nQ B\nQ [AFTER] Last\nT S\nL 30L0\nR a\nQ E\nZ \n";
    return Crlf(text);
}

int Benchmark() {
    constexpr int Responses = 30000;
    // Each order gets a freshly loaded master and a new window, so nothing typed or scrolled in
    // the first pass carries over to the second.
    for (bool random : {false, true}) {
        LoadMaster(BigQuestionnaire(Responses, random));
        TestDataWindow window;
        if (!window.Open(ModeTest, true)) {
            std::printf("the window could not be opened\n");
            return 1;
        }
        DataWindowRecord* record = window.Record;
        record->CapiLayout = 1;
        // Answers FIRST, which the conditions of BIG depend on. The key also moves the window on
        // to the next entry, which is why the current list line read next is that of BIG.
        window.Keys("1");
        const int bigLine = record->CurrentListItem;
        const double show = Best(5, [&] {
            record->MoveReason = 3;
            ShowEntry(window.Window, record, bigLine);
        });
        std::printf("%s order: %d responses, %d rows listed\n", random ? "random" : "given",
                    record->CurrentResponseCount, record->ResponseCount);
        std::printf("  showing the entry           %8.1f ms\n", show * 1000);

        // Typing the first four characters of "02999": every key scans the
        // rows for its label.
        record->MoveReason = 3;
        ShowEntry(window.Window, record, bigLine);
        // The typed code is emptied at the start of every round, or the second round would add its
        // keys to the four of the first. Four keys stop one short of the five-character code, and
        // the time is divided by four to give one key.
        const double typing = Best(5, [&] {
            record->TypedCount = 0;
            record->TypedText[0] = '\0';
            for (char c : std::string("0299"))
                EntryKeystroke(window.Window, record, c, static_cast<wchar_t>(c), 0);
        });
        std::printf("  one key of a code           %8.3f ms\n", typing * 1000 / 4);

        // Scrolling the list from top to bottom in 20 steps.
        const double scroll = Best(3, [&] {
            // Steps 0 to 20 make 21 positions, hence the division by 21 below. UpdateWindow paints
            // at once; without it the repaint would wait for the message queue and fall outside
            // the timing.
            for (int step = 0; step <= 20; ++step) {
                SendMessageA(record->hwndResponseList, LB_SETTOPINDEX,
                             static_cast<WPARAM>(record->ResponseCount * step / 20), 0);
                UpdateWindow(record->hwndResponseList);
            }
        });
        std::printf("  one scroll and repaint      %8.3f ms\n", scroll * 1000 / 21);

        // The plain figures don't depend on the order of the responses, so they are taken once, in
        // the pass whose showing time they are compared with. The plain list has the place and
        // size of the response list, so both paint a like area.
        if (!random) {
            // Baseline: the same texts into a plain list box, and a plain
            // lookup of the typed code.
            HWND plain = CreateWindowExA(
                0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                record->MainLeft, record->ResponseTop, record->ResponseWidth,
                record->ResponseHeight, window.Window, nullptr, nullptr, nullptr);
            std::vector<std::string> texts;
            for (int r = 1; r <= Responses; ++r)
                texts.push_back(std::to_string(r).insert(0, 1, 'B'));
            // Redrawing is off while the list fills, so only the adding is timed. The list is
            // emptied in every round; otherwise five rounds would leave 150,000 rows in it.
            const double fill = Best(5, [&] {
                SendMessageA(plain, WM_SETREDRAW, FALSE, 0);
                SendMessageA(plain, LB_RESETCONTENT, 0, 0);
                for (const std::string& t : texts)
                    SendMessageA(plain, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
                SendMessageA(plain, WM_SETREDRAW, TRUE, 0);
            });
            std::vector<std::string> labels;
            for (int r = 1; r <= Responses; ++r) {
                char label[8];
                std::snprintf(label, sizeof label, "%05d", r);
                labels.emplace_back(label);
            }
            // Being volatile, the result counts as used, which keeps the compiler from dropping
            // the scan. There is no early exit, so each of the four lookups walks all 30,000
            // labels.
            volatile int found = 0;
            const double lookup = Best(5, [&] {
                for (int k = 0; k < 4; ++k)
                    for (size_t i = 0; i < labels.size(); ++i)
                        if (labels[i] == "0299")
                            found = static_cast<int>(i);
            });
            std::printf("  baseline: plain list fill   %8.1f ms  (entry shown in %.2fx its time)\n",
                        fill * 1000, show / fill);
            std::printf("  baseline: plain code lookup %8.3f ms each\n", lookup * 1000 / 4);
            const double plainScroll = Best(3, [&] {
                for (int step = 0; step <= 20; ++step) {
                    SendMessageA(plain, LB_SETTOPINDEX, static_cast<WPARAM>(Responses * step / 20),
                                 0);
                    UpdateWindow(plain);
                }
            });
            std::printf("  baseline: plain list scroll %8.3f ms\n", plainScroll * 1000 / 21);
            // Removed while its parent window still exists.
            DestroyWindow(plain);
        }
    }
    return 0;
}

// Copies the window's rectangle from the screen rather than asking the window to paint, so the
// picture holds whatever is in front there. The window must be visible, uncovered and already
// painted.
void SaveWindow(HWND window, const std::string& path) {
    RECT box{};
    GetWindowRect(window, &box);
    const int width = box.right - box.left, height = box.bottom - box.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, box.left, box.top, SRCCOPY);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    // Bitmap rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes and gets 16;
    // a width of 900 needs 2,700 and gets no padding.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<size_t>(stride) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4d42;
    // At 24 bits a pixel there is no colour table, so the pixels follow the two headers directly,
    // at 14 + 40 = 54 bytes. The positive height means the rows run from bottom to top, in the
    // file as in memory.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    // The first bitmap goes back into the memory context before ours is deleted, because a bitmap
    // can't be deleted while it is selected.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// A timer callback has no parameter for a file name, so these carry it. They must be set before
// the timer starts.
std::string ShotFolder, ShotName;

// Pictures the dialog that is up and cancels it.
void CALLBACK PictureAndCancel(HWND, UINT, UINT_PTR, DWORD) {
    // The timer keeps ticking, so if the window in front isn't one of the program's boxes yet,
    // this tick does nothing and a later one tries again.
    HWND dialog = GetForegroundWindow();
    char title[200] = "";
    GetWindowTextA(dialog, title, sizeof title);
    if (std::strncmp(title, "TAVIR -", 7) != 0)
        return;
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    SaveWindow(dialog, ShotFolder + "\\" + ShotName + ".bmp");
    // Posted rather than sent, so that the callback returns before the box begins to close.
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

// Handles waiting messages, repaints the window with all its children and pauses, five times over.
// That gives the screen at least 150 ms to show the final state before it is copied.
void Settle(TestDataWindow& window) {
    for (int i = 0; i < 5; ++i) {
        window.Pump();
        RedrawWindow(window.Window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Sleep(30);
    }
}

// Every entry of the demonstration job answered, then each one shown.
int Shots(const std::string& folder, const std::string& demo) {
    std::ifstream in(demo, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (int layout = 0; layout < 2; ++layout) {
        LoadMaster(Crlf(text.str()));
        TestDataWindow window;
        if (!window.Open(ModeInput, true))
            return 1;
        DataWindowRecord* record = window.Record;
        MoveWindow(window.Window, 0, 0, 900, 640, TRUE);
        record->ShowFilters = record->ShowVariables = record->ShowDisplayOnly = 1;
        if (layout == 1) {
            // Computer-assisted interviews: the interviewer sees no list.
            record->CapiLayout = 1;
            record->ShowEntryList = 0;
            record->ShowHistory = 0;
        } else {
            record->PaperLayout = 1;
        }
        // The layout flags were set straight in the record, so the status bar, the window and the
        // entry list are arranged anew before the first entry is shown.
        LayoutStatusBar(window.Window, record);
        LayoutDataWindow(window.Window, record);
        FillEntriesList(window.Window, record);
        StatusPaneSet(record, PaneStation, "Station 1");
        StatusPaneSet(record, PaneUser, "User 7");
        StatusPaneSet(record, PaneUserName, "Demonstration user");
        record->MoveReason = 0;
        ShowEntry(window.Window, record, 0);
        Settle(window);
        // Answer each entry in turn, taking a picture of each first.
        for (int step = 0; step < 12 && record->CurrentListItem < record->ListItemCount - 1;
             ++step) {
            // The loop takes at most 12 entries and ends at the last list line, so the step to
            // CurrentListItem + 1 below stays inside the list.
            const std::string name = record->CurrentEntryName;
            Settle(window);
            SaveWindow(window.Window,
                       folder + "\\" + (layout ? "capi-" : "paper-") + name + ".bmp");
            const char* keys = nullptr;
            // Kept from before the answer, because typing a single code moves on and
            // CurrentValueType then belongs to the next entry.
            const int type = record->CurrentValueType;
            switch (type) {
            case TypeSingle:
                keys = "2";
                break;
            case TypeMulti:
                keys = "/13";
                break;
            default:
                break;
            }
            if (keys) {
                window.Keys(keys);
            } else if (record->CurrentValueType == TypeInteger) {
                SetWindowTextA(record->hwndResponseEdit, "12");
            } else if (record->CurrentValueType == TypeReal) {
                SetWindowTextA(record->hwndResponseEdit, "123.45");
            } else if (record->CurrentValueType == TypeText) {
                SetWindowTextA(record->hwndResponseEdit, "Anna");
            } else if (record->CurrentValueType == TypeVerbatim) {
                SetWindowTextW(record->hwndVerbatimEdit, L"The car park is too small.");
            } else if (record->CurrentValueType == TypeDate && record->hwndDateTime) {
                SYSTEMTIME day{};
                day.wYear = 2026;
                day.wMonth = 12;
                day.wDay = 1;
                SendMessageA(record->hwndDateTime, DTM_SETSYSTEMTIME, GDT_VALID,
                             reinterpret_cast<LPARAM>(&day));
            }
            // A single-coded entry has been stored and left by its key alone. The others are
            // stored here first and the next line shown after, since showing it changes the
            // current entry. An entry whose type got no answer above passes this way too, so the
            // loop still advances.
            if (!keys || type == TypeMulti) {
                record->MoveReason = 5;
                StoreEntryAnswer(window.Window, record, 0);
                record->MoveReason = 2;
                ShowEntry(window.Window, record, record->CurrentListItem + 1);
            }
        }
        Settle(window);
        SaveWindow(window.Window, folder + "\\" + (layout ? "capi-" : "paper-") + "END.bmp");
        if (layout == 0) {
            // The verification and view option boxes, each pictured by a
            // timer while it runs and then cancelled.
            const int index = EngineFindEntry(record, "Q6");
            const int single = EngineFindEntry(record, "Q1");
            record->lpVerify = static_cast<unsigned char*>(
                std::calloc(static_cast<size_t>(record->ValuesSize), 1));
            // The second set of values starts as a copy of the first, and the differences for the
            // boxes are made after it. Made earlier, they would be overwritten or end up in both.
            std::memcpy(record->lpVerify, record->lpValues,
                        static_cast<size_t>(record->ValuesSize));
            std::strcpy(
                reinterpret_cast<char*>(record->lpVerify + record->pdsAll[index].ValueOffset),
                "Ana Maria");
            SetValueCode(record, record->pdsAll[single], 3);
            ShotFolder = folder;
            const struct {
                int Entry;
                const char* Name;
                int TextBox;
            } boxes[] = {{index, "verify-text", 1}, {single, "verify-codes", 0}};
            for (const auto& box : boxes) {
                // Nothing moves the window to this entry, so its number and name are set by hand,
                // and both must name the same entry.
                record->CurrentEntry = box.Entry;
                std::strcpy(record->CurrentEntryName, record->pdsAll[box.Entry].Name);
                ShotName = box.Name;
                // The timer has to start first, because the box runs its own message loop and
                // returns only once it is closed. With no window given, SetTimer chooses the id,
                // so its result is kept for KillTimer, which stops later ticks from picturing the
                // next box.
                const UINT_PTR timer = SetTimer(nullptr, 0, 400, PictureAndCancel);
                RunVerifyBox(window.Window, record, box.TextBox);
                KillTimer(nullptr, timer);
            }
            ShotName = "view-options";
            const UINT_PTR timer = SetTimer(nullptr, 0, 400, PictureAndCancel);
            DataViewOptions(window.Window, record);
            KillTimer(nullptr, timer);
            std::free(record->lpVerify);
            // Cleared so that the record holds no pointer to freed memory when the window is torn
            // down.
            record->lpVerify = nullptr;
        }
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    // Pictures need both the folder and the job file; with fewer arguments the timings run
    // instead.
    if (argc >= 4 && std::strcmp(argv[1], "shots") == 0)
        return Shots(argv[2], argv[3]);
    return Benchmark();
}
