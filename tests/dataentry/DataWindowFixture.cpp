/*
 * Builds a data window with real controls and drives it through the message queue, so that tests
 * key answers as a user would. Open ties three things together: the window's extra bytes hold the
 * record, and a window property holds the fixture. The window procedure finds both again when a
 * posted message is dispatched, and leaves the outcome of a move in StoreResult. Close undoes this
 * in an order that keeps the window from reaching a freed record.
 */
#include "dataentry/DataWindowFixture.h"

#include <commctrl.h>

#include <cstring>

#include "dataentry/DataWindow.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryKeys.h"
#include "resources/Zrpa.h"

namespace {
// Takes messages for all windows of the thread, those posted by the handlers included, and returns
// once the queue is empty instead of waiting.
void MessagesPump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

constexpr char ClassName[] = "TAVIR64DataWindowTest";

DataWindowRecord* RecordOf(HWND window) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(window, 0));
}

LRESULT CALLBACK TestDataProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // WM_CREATE arrives inside CreateWindowExA, before Open has stored the record, and WM_DESTROY
    // after Close has cleared it. Swallowing WM_CLOSE leaves destruction to Close.
    case WM_CREATE:
    case WM_DESTROY:
    case WM_CLOSE:
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDM_MOVEDOWN) {
            DataWindowRecord* record = RecordOf(window);
            auto* self = reinterpret_cast<TestDataWindow*>(GetPropA(window, "TestDataWindow"));
            record->MoveReason = 2;
            const int stored = StoreEntryAnswer(window, record, 1);
            if (self)
                self->StoreResult = stored;
            // Any other result keeps the current entry on show.
            if (stored == 0)
                ShowEntry(window, record, record->CurrentListItem + 1);
            return 0;
        }
        // Other commands, control notifications included, end here and do not reach
        // DataWindowProc.
        return 0;
    default:
        return DataWindowProc(window, message, wParam, lParam);
    }
}

// A class name can be registered only once in a process, while each test opens its own window.
void RegisterOnce() {
    static bool done = false;
    if (done)
        return;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_DATE_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSA wc{};
    wc.lpfnWndProc = TestDataProc;
    // Room for the record pointer that Open stores at offset 0.
    wc.cbWndExtra = sizeof(void*);
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = ClassName;
    RegisterClassA(&wc);
    done = true;
}
} // namespace

// After a failure, whatever was already made stays in Window and Record for Close to release.
bool TestDataWindow::Open(int mode, bool visible) {
    RegisterOnce();
    Window = CreateWindowExA(0, ClassName, "TAVIR 64 Data", WS_OVERLAPPEDWINDOW, 0, 0, 900, 640,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (Window == nullptr)
        return false;
    SetPropA(Window, "TestDataWindow", this);
    Record = AllocateDataWindowRecord(Window);
    if (Record == nullptr)
        return false;
    SetWindowLongPtrA(Window, 0, reinterpret_cast<LONG_PTR>(Record));
    Record->hInstance = GetModuleHandleA(nullptr);
    if (SetUpDataWindowRecord(Window, Record, SetUpDataEntry) != 0)
        return false;
    CreateDataFonts(Record);
    CreateDataControls(Window, Record);
    CreateInputToolbar(Window, Record);
    CreateStatusPanes(Window, Record);
    SetDataMode(Record, mode);
    if (visible)
        ShowWindow(Window, SW_SHOW);
    LayoutStatusBar(Window, Record);
    LayoutDataWindow(Window, Record);
    for (int i = 0; i < Record->EntryTableCount; ++i)
        ClearValue(Record, Record->pdsAll[i]);
    Record->RecordOpen = 1;
    Record->WindowState = 4; // started: the window takes keys
    Record->FurthestAnswered = -1;
    StampRecordStartTime(Record);
    FillEntriesList(Window, Record);
    ShowEntry(Window, Record, 0);
    MessagesPump();
    return true;
}

void TestDataWindow::Close() {
    if (Record) {
        DestroyDataControls(Record);
        FreeDataFonts(Record);
    }
    if (Window) {
        RemovePropA(Window, "TestDataWindow");
        // Cleared before DestroyWindow, so that messages sent during destruction find null; the
        // record itself is freed last.
        SetWindowLongPtrA(Window, 0, 0);
        DestroyWindow(Window);
        Window = nullptr;
    }
    if (Record) {
        FreeDataWindowRecord(nullptr, Record);
        Record = nullptr;
    }
}

int TestDataWindow::Index(const char* name) const {
    for (int i = 0; i < Record->EntryTableCount; ++i)
        if (_stricmp(Record->pdsAll[i].Name, name) == 0)
            return i;
    return -1;
}

// An unknown name gives the first entry, so use Index to test whether a name exists.
EntryRecord& TestDataWindow::Entry(const char* name) const {
    const int i = Index(name);
    return Record->pdsAll[i < 0 ? 0 : i];
}

// List lines and table indexes can differ, so the line is found by its item data. If no line holds
// the entry, the current one stays.
void TestDataWindow::Show(const char* name) {
    const int index = Index(name);
    for (int line = 0; line < Record->ListItemCount; ++line)
        if (SendMessageA(Record->hwndNameList, LB_GETITEMDATA, line, 0) == index) {
            Record->MoveReason = 3;
            ShowEntry(Window, Record, line);
            break;
        }
    MessagesPump();
}

void TestDataWindow::Pump() {
    MessagesPump();
}

void TestDataWindow::Keys(const std::string& keys, HWND target) {
    for (char c : keys) {
        // The cast keeps characters above 127 from being sign-extended: 0xE9 is posted as 233.
        // Pumping after each one lets a key that moves on take effect before the next.
        PostMessageA(target ? target : Window, WM_CHAR, static_cast<unsigned char>(c), 0);
        MessagesPump();
    }
    MessagesPump();
}

// Posts and fetches with the wide calls, so that characters outside the code page survive. Unlike
// Keys, it has no fallback to the window, so a target is needed.
void TestDataWindow::WideKeys(const std::wstring& keys, HWND target) {
    for (wchar_t c : keys) {
        PostMessageW(target, WM_CHAR, c, 0);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void TestDataWindow::MoveDown() {
    PostMessageA(Window, WM_COMMAND, IDM_MOVEDOWN, 0);
    MessagesPump();
}
