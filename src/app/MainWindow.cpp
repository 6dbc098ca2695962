/*
 * Opens the main window that suits the edition code and runs the message loop for it.
 * CreateMainWindow registers that edition's window classes, creates the window and stores its
 * handle in TheGlobal; it returns 0 when the program should not go on, and TavirWinMain then skips
 * the loop. The icons must already be in TheHandles, because the classes take them from there.
 * LoopDispatch and the window code share TheState, which tells the loop which dialogs and which
 * data window are open.
 */
#include <cstring>

#include "dataentry/DataWindow.h"
#include "project/ProjectWindow.h"
#include "core/Edition.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Placeholders.h"
#include "core/Splash.h"
#include "app/Startup.h"
#include "resources/Zrpa.h"

namespace {
constexpr const char* FarumMutexName = "{5C3D9A71-2E84-4B6F-9D10-A7E2C4B8F3D6}";
// Left open after a permitted start: the name lasts only as long as some process holds a handle to
// it, and Windows closes this one when the process ends.
HANDLE FarumMutex = nullptr;

// The positions match IconIds, which TavirWinMain uses to load the array. An id not listed, 153
// included, gets the fifth icon.
HICON IconById(int id) {
    switch (id) {
    case 128: return TheHandles.Icons[0];
    case 129: return TheHandles.Icons[1];
    case 130: return TheHandles.Icons[2];
    case 131: return TheHandles.Icons[3];
    default: return TheHandles.Icons[4];
    }
}

void RegisterOne(HINSTANCE instance, const char* name, WNDPROC procedure, UINT style,
                 int windowExtra, int iconId, int brush, const char* menu) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = style;
    windowClass.lpfnWndProc = procedure;
    windowClass.cbWndExtra = windowExtra;
    windowClass.hInstance = instance;
    windowClass.hIcon = IconById(iconId);
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // arrow
    // This field takes a brush handle or a system colour number plus one. Callers pass such a
    // number, so there is no brush to delete.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(brush));
    windowClass.lpszMenuName = menu;
    windowClass.lpszClassName = name;
    RegisterClassExA(&windowClass);
}

// Edition 11 gets the menus, data and tables classes, 21 gets Balwent and tables, and 32 gets the
// data class alone; the splash and picture classes are registered for all.
void RegisterClasses(HINSTANCE instance, int edition) {
    if (edition == 21)
        RegisterOne(instance, ProjectWindowClassBalwent, ProjectWindowProc, 0x2040, 0, 129, 5,
                    nullptr);
    else if (edition >= 10 && edition <= 12)
        RegisterOne(instance, ProjectWindowClassMenus, ProjectWindowProc, 0x2040, 0, 128, 5,
                    nullptr);
    if (edition != 21)
        RegisterOne(instance, DataWindowClass, DataWindowProc,
                    edition == 32 ? 0x1240 : 0x1040, sizeof(LONG_PTR), 130, 5, nullptr);
    if (edition != 31 && edition != 32)
        RegisterOne(instance, TablesWindowClass, TablesWindowProc, 0x1040, 4, 131, 5,
                    "TABLEMENU");
    const int splashIcon = edition == 21 ? 129 : (edition == 31 || edition == 32) ? 130 : 128;
    RegisterOne(instance, SplashWindowClass, SplashWindowProc, 0x0003, 0, splashIcon, 6, nullptr);
    RegisterOne(instance, FullPictureClass, FullPictureProc, 0x0008, 4, 128, 6, nullptr);
}

// Edition 32 runs one copy per machine unless the operator agrees to more.
bool FarumSecondCopyAllowed() {
    FarumMutex = CreateMutexA(nullptr, TRUE, FarumMutexName);
    // CreateMutexA also succeeds for a name in use and reports that only through the last error,
    // so no other call may come between. A null handle counts as a running copy, and the operator
    // is asked.
    const bool existed = FarumMutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS;
    if (!existed)
        return true;
    const int answer =
        HostMessageBox(GetFocus(), "You are already running TAVIR Farum, do you want to run a second copy?",
                       "TAVIR Farum already running", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer == IDYES)
        return true;
    if (FarumMutex != nullptr) {
        ReleaseMutex(FarumMutex);
        CloseHandle(FarumMutex);
        FarumMutex = nullptr;
    }
    return false;
}
} // namespace

int CreateMainWindow(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const int edition = GetEditionCode();
    if (edition == 32 && !FarumSecondCopyAllowed())
        return 0;

    RegisterClasses(instance, edition);

    // The window procedure receives this address in lpCreateParams; static storage keeps it valid
    // after this function returns.
    static int zeroLaunchKind = 0;
    HWND window;
    if (edition == 31 || edition == 32) {
        window = CreateWindowExA(0, DataWindowClass, "TAVIR 64 Data",
                                 WS_OVERLAPPEDWINDOW | WS_MAXIMIZE, 4, 4, 630, 460, nullptr,
                                 nullptr, instance, &zeroLaunchKind);
    } else {
        const bool reports = edition == 21;
        window = CreateWindowExA(0, reports ? ProjectWindowClassBalwent : ProjectWindowClassMenus,
                                 reports ? "TAVIR Balwent" : "TAVIR 64 menus",
                                 WS_OVERLAPPEDWINDOW | WS_MAXIMIZE, 4, 4, 630, 460, nullptr,
                                 nullptr, instance, nullptr);
    }
    // Messages sent during creation, WM_CREATE among them, are handled before this assignment.
    TheGlobal->hwndMain = window;
    if (window == nullptr) {
        ShowMessage(nullptr, MsgWindowNotOpened, MB_OK | MB_ICONWARNING);
        return 0;
    }
    ShowWindow(window, SW_SHOWMAXIMIZED);
    return 1;
}

void LoopDispatch(MSG* message) {
    // A message that a dialog has used must not be dispatched again, so the first taker ends the
    // step. Entries with a Kind below 100 get no dialog keys, and IsWindow passes over windows
    // already destroyed.
    for (int i = 0; i < TheState->ModelessCount; ++i) {
        const ModelessWindow& entry = TheState->Modeless[i];
        if (entry.Kind >= 100 && IsWindow(entry.hwnd) && IsDialogMessageA(entry.hwnd, message))
            return;
    }
    HWND dataWindow = TheState->hwndDataWindow;
    // The keys work only for the data window and its children, and not while a modal dialog is
    // open.
    if (TheState->DataWindowCount > 0 && TheState->ModalDialogDepth == 0 &&
        TheHandles.hAccelInput != nullptr && dataWindow != nullptr &&
        (message->hwnd == dataWindow || IsChild(dataWindow, message->hwnd)) &&
        TranslateAcceleratorA(dataWindow, TheHandles.hAccelInput, message))
        return;
    TranslateMessage(message);
    DispatchMessageA(message);
}

int MessageLoopRun() {
    MSG& message = TheHandles.LoopMessage;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        LoopDispatch(&message);
    return static_cast<int>(message.wParam);
}
