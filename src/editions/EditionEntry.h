// Each edition's entry file fixes the edition code and hands over to the
// shared start-up.
#pragma once

#include <windows.h>

#include "app/Startup.h"

#define TAVIR_EDITION_ENTRY(code)                                                                 \
    int GetEditionCode() { return code; }                                                         \
    int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {      \
        return TavirWinMain(instance, previous, commandLine, show);                               \
    }
