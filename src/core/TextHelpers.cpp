#include "TextHelpers.h"

#include <cstring>
#include <string>

namespace {
constexpr size_t PathLimit = 260;

bool IsDriveColon(const std::string& text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to);
}

// Folds each "\..\" together with the folder name before it.
void FoldParentSteps(std::string& path) {
    for (size_t at = path.find("\\..\\"); at != std::string::npos; at = path.find("\\..\\")) {
        const size_t before = at == 0 ? std::string::npos : path.rfind('\\', at - 1);
        if (before == std::string::npos) {
            // Nothing to fold against: keep the rest after the step.
            path.erase(0, at + 3);
            continue;
        }
        path.erase(before, at + 3 - before);
    }
}

void CopyBounded(char* out, int size, const std::string& text) {
    if (out == nullptr || size <= 0)
        return;
    const size_t length = text.size() < static_cast<size_t>(size - 1) ? text.size() : size - 1;
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}
} // namespace

void MakePath(char* out, int size, const char* folder, const char* name, const char* extension) {
    std::string path(folder != nullptr ? folder : "");
    if (path.size() > PathLimit)
        path.resize(PathLimit);
    if (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    const size_t limit = PathLimit - 1;
    if (name != nullptr && name[0] != '\0' && path.size() < limit) {
        path += '\\';
        path.append(name, strnlen(name, limit - path.size()));
    }
    if (extension != nullptr && extension[0] != '\0' && path.size() < limit) {
        path += '.';
        path.append(extension, strnlen(extension, limit - path.size()));
    }
    if (path.size() > limit)
        path.resize(limit);
    // A folder ending in "\.." folds like one in the middle of the path.
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, "\\..") == 0)
        path += '\\';
    ReplaceAll(path, "\\.\\", "\\");
    FoldParentSteps(path);
    if (!path.empty() && path.back() == '\\' && (name == nullptr || name[0] == '\0'))
        path.pop_back();
    CopyBounded(out, size, path);
}

void PathSplit(const char* path, char* folder, int folderSize, char* name, int nameSize,
               char* extension, int extensionSize) {
    CopyBounded(folder, folderSize, "");
    CopyBounded(name, nameSize, "");
    CopyBounded(extension, extensionSize, "");
    if (path == nullptr)
        return;
    std::string text(path, strnlen(path, PathLimit));
    for (char& c : text)
        if (c == '/')
            c = '\\';
    ReplaceAll(text, "\\.\\", "\\");
    if (text.size() == 2 && IsDriveColon(text)) {
        CopyBounded(folder, folderSize, text);
        return;
    }
    const size_t slash = text.rfind('\\');
    std::string folderPart;
    std::string namePart;
    if (slash == std::string::npos) {
        if (IsDriveColon(text)) {
            folderPart = text.substr(0, 2);
            namePart = text.substr(2);
        } else {
            namePart = text;
        }
    } else {
        folderPart = text.substr(0, slash);
        namePart = text.substr(slash + 1);
    }
    const size_t dot = namePart.rfind('.');
    if (dot != std::string::npos)
        CopyBounded(extension, extensionSize, namePart.substr(dot + 1));
    CopyBounded(folder, folderSize, folderPart);
    CopyBounded(name, nameSize, dot != std::string::npos ? namePart.substr(0, dot) : namePart);
}

int TrimRight(char* text) {
    int length = static_cast<int>(std::strlen(text));
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = '\0';
    return length;
}
