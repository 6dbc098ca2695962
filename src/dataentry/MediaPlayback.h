// Playing a display entry's video: a media window over the data window is
// given its file, told to stop on Enter and to play full screen, waiting
// until the end, and closed.  The window and its command strings go
// through a small player table so that tests see the commands instead of
// a device.
#pragma once

#include <windows.h>

struct MediaPlayer {
    // The media window for the file, a child of the owner; null when none
    // could be made.
    HWND (*Open)(HWND owner, const char* path);
    // One command string to the media window; 0 when done.
    long (*Send)(HWND media, const char* command);
    void (*Close)(HWND media);
};

// The commands that a video is played with, in order.
extern const char* const MediaPlayCommands[2];

// True for a path that names a video the media window plays (".avi" or
// ".wmv", any case).
bool MediaVideoPath(const char* path);
// Plays the file; false when no media window could be made.
bool MediaPlay(HWND owner, const char* path);
// Tests put their own player in; null puts the system's back.
void SetMediaPlayer(const MediaPlayer* player);
