// A program built with edition code 5: start-up must show "TAVIR fatal
// error" / "Configuration error" and end with the exit code of a failed
// start (1).  The box is answered by a system-box hook that prints it
// instead of waiting.
#include <windows.h>

#include <cstdio>

#include "core/MessageBox.h"
#include "app/Startup.h"

int GetEditionCode() { return 5; }

namespace {
int PrintBox(HWND, const char* text, const char* caption, UINT) {
    std::printf("box: %s | %s\n", text, caption);
    return IDOK;
}
} // namespace

int main() {
    SetSystemBoxHook(PrintBox);
    const int code = TavirWinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOW);
    std::printf("exit: %d\n", code);
    return 0;
}
