// Printing and print styles, as far as the view window calls them.
#pragma once

#include <windows.h>

void PrintModuleInit(HINSTANCE instance);
void PrintFromView(HWND owner, const char* helpFilePath, const char* styleFolder,
                   const char* projectFolder, const char* path);
void StyleBoxOpen(HWND owner, const char* helpFilePath, const char* styleFolder,
                  const char* projectFolder);
