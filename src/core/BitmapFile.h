// Bitmap (.bmp) files read into device-dependent bitmaps: the splash
// picture, pictures shown in questions and print logos.
#pragma once

#include <windows.h>

// Reads the file into a bitmap compatible with `dc` and gives its width and
// height in pixels.  0, or -1 (bitmap null) when the file cannot be opened
// or read, or its headers do not describe the pixel data it holds.
int ReadBitmapFile(const char* path, HDC dc, HBITMAP* bitmap, int* width, int* height);
