#include "TextHelpers.h"

#include <cstring>

// Seam: the folder part of a path only, enough for start-up.
void PathSplit(const char* path, char* folder, int folderSize, char* name, int nameSize,
               char* extension, int extensionSize) {
    if (folder && folderSize > 0) folder[0] = 0;
    if (name && nameSize > 0) name[0] = 0;
    if (extension && extensionSize > 0) extension[0] = 0;
    if (path == nullptr) return;
    const char* slash = std::strrchr(path, '\\');
    if (slash != nullptr && folder != nullptr)
        lstrcpynA(folder, path, static_cast<int>(slash - path + 1) < folderSize ? static_cast<int>(slash - path + 1) : folderSize);
}

void MakePath(char* out, int size, const char* folder, const char* name, const char* extension) {
    lstrcpynA(out, folder, size);
    (void)name; (void)extension;
}

int TrimRight(char* text) {
    int length = static_cast<int>(std::strlen(text));
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = '\0';
    return length;
}
