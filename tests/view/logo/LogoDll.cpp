// A logo library for the print tests.  Its start-up code leaves a marker
// file in the temporary folder, so a test can tell whether anything ran it:
// a logo library is only ever opened as data.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH + 32];
        const DWORD n = GetTempPathA(MAX_PATH, path);
        if (n > 0 && n < MAX_PATH) {
            lstrcatA(path, "tavir-logo-ran.txt");
            HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE)
                CloseHandle(file);
        }
    }
    return TRUE;
}
