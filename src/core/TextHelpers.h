// Small shared operations on paths, file names and texts.  All texts are
// single-byte (active code page) unless the name ends in W.
#pragma once

#include <windows.h>

void MakePath(char* out, int size, const char* folder, const char* name, const char* extension);
void PathSplit(const char* path, char* folder, int folderSize, char* name, int nameSize,
               char* extension, int extensionSize);
int TrimRight(char* text);
