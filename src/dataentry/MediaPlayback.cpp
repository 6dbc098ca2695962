/*
 * Plays a video in an MCIWnd child window: the path's ending tells whether a file qualifies, and
 * playing opens a window, sends it the command table in order and closes it. Those steps go
 * through the Player pointer, which starts at the system functions and can be swapped. A true
 * result means that the window was made; what the commands returned is not looked at.
 */
#include "dataentry/MediaPlayback.h"

#include <cstring>

#include <vfw.h>

namespace {
HWND SystemOpen(HWND owner, const char* path) {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE));
    return MCIWndCreateA(
        owner, instance,
        WS_CHILD | WS_VISIBLE | MCIWNDF_NOMENU | MCIWNDF_NOPLAYBAR | MCIWNDF_NOERRORDLG, path);
}

long SystemSend(HWND media, const char* command) {
    return static_cast<long>(
        SendMessageA(media, MCIWNDM_SENDSTRINGA, 0, reinterpret_cast<LPARAM>(command)));
}

void SystemClose(HWND media) {
    MCIWndClose(media);
    MCIWndDestroy(media);
}

const MediaPlayer SystemPlayer{SystemOpen, SystemSend, SystemClose};
const MediaPlayer* Player = &SystemPlayer;

bool EndsWith(const char* path, const char* suffix) {
    const size_t n = std::strlen(path);
    const size_t m = std::strlen(suffix);
    // The length test must come first, or path + n - m would point before the text.
    return n >= m && _stricmp(path + n - m, suffix) == 0;
}
} // namespace

const char* const MediaPlayCommands[2] = {"break on 013", "play fullscreen wait"};

bool MediaVideoPath(const char* path) {
    return path != nullptr && (EndsWith(path, ".avi") || EndsWith(path, ".wmv"));
}

bool MediaPlay(HWND owner, const char* path) {
    HWND media = Player->Open(owner, path);
    if (media == nullptr)
        return false;
    ShowWindow(media, SW_SHOW);
    for (const char* command : MediaPlayCommands)
        Player->Send(media, command);
    Player->Close(media);
    return true;
}

void SetMediaPlayer(const MediaPlayer* player) {
    Player = player != nullptr ? player : &SystemPlayer;
}
