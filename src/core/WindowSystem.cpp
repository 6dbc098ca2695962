#include "core/WindowSystem.h"

#include <string>

bool WindowSystemLoaded() {
    // Looking up a library that is not loaded searches the load path under
    // Wine, which costs about what opening a file does, and the message pumps
    // ask every timer tick.  A library once loaded stays; one not loaded is
    // looked for again at most once a second.
    static bool loaded = false;
    static ULONGLONG lastLook = 0;
    if (loaded)
        return true;
    const ULONGLONG now = GetTickCount64();
    if (lastLook != 0 && now - lastLook < 1000)
        return false;
    lastLook = now;
    loaded = GetModuleHandleW(L"user32.dll") != nullptr;
    return loaded;
}

HWND FocusWindow() {
    return WindowSystemLoaded() ? GetFocus() : nullptr;
}

int LoadResourceText(HINSTANCE module, UINT id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    buffer[0] = '\0';
    // Strings lie in blocks of 16, each a count of UTF-16 units and the
    // units, the block numbered from 1.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW((LOWORD(id) >> 4) + 1),
                                MAKEINTRESOURCEW(6)); // RT_STRING
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const WCHAR* p = loaded != nullptr ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
    if (p == nullptr)
        return 0;
    for (UINT i = 0; i < (id & 0x0F); ++i)
        p += *p + 1;
    if (*p == 0)
        return 0;
    // The units that fit the room: a cut never splits a character's bytes.
    int units = *p;
    while (units > 0 &&
           WideCharToMultiByte(CP_ACP, 0, p + 1, units, nullptr, 0, nullptr, nullptr) > size - 1)
        --units;
    const int bytes =
        units > 0 ? WideCharToMultiByte(CP_ACP, 0, p + 1, units, buffer, size - 1, nullptr, nullptr)
                  : 0;
    buffer[bytes] = '\0';
    return bytes;
}

void UpperInCodePage(char* text, int count) {
    if (text == nullptr || count <= 0)
        return;
    const int units = MultiByteToWideChar(CP_ACP, 0, text, count, nullptr, 0);
    if (units <= 0)
        return;
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, count, wide.data(), units);
    LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, wide.data(), units, wide.data(), units);
    WideCharToMultiByte(CP_ACP, 0, wide.data(), units, text, count, nullptr, nullptr);
}

bool AlphaInCodePage(unsigned char c) {
    const char in = static_cast<char>(c);
    WCHAR wide[2] = {};
    WORD type = 0;
    return MultiByteToWideChar(CP_ACP, 0, &in, 1, wide, 2) == 1 &&
           GetStringTypeW(CT_CTYPE1, wide, 1, &type) && (type & C1_ALPHA) != 0;
}
