#include "core/FileNameChecks.h"

#include <windows.h>

#include "core/GlobalRecord.h"
#include "core/TextHelpers.h"

namespace {
const ProjectFileKind InputSettingsKind = {
    "kif", "TAVIR Input file (kif)", "*.kif",
    "kif", "Open TAVIR Input file",  "Open TAVIR Input file"};
const ProjectFileKind BalwentKind = {
    "krf",  "TAVIR Balwent file (krfx, krf)", "*.krfx;*.krf",
    "krfx", "Open TAVIR Balwent file",        "Open TAVIR Balwent file"};
const ProjectFileKind MasterKind = {"kdf", "TAVIR Project file (kdf)", "*.kdf",
                                    "kdf", "Open TAVIR Project file",  "Save TAVIR Project file"};

bool SameNoCase(const std::string& a, const char* b) {
    return lstrcmpiA(a.c_str(), b) == 0;
}

// The extension of the path's file name, without its dot: the text after
// the last dot that follows the last separator.  The whole path is read,
// however long, so a long path is judged by its own extension.
std::string ExtensionOf(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return "";
    return path.substr(dot + 1);
}

bool IsRelative(const std::string& path) {
    if (path.empty())
        return true;
    if (path[0] == '\\' || path[0] == '/')
        return false;
    return !(path.size() >= 2 && path[1] == ':');
}
} // namespace

const ProjectFileKind* ProjectFileKindFind(int kind) {
    if (kind == 31 || kind == 32)
        return &InputSettingsKind;
    if (kind == 21 || kind == 22)
        return &BalwentKind;
    if (kind <= 14)
        return &MasterKind;
    return nullptr;
}

bool SuffixMatches(const char* path, const char* suffix) {
    if (path == nullptr)
        return false;
    const std::string extension = ExtensionOf(path);
    if (extension.size() < 3)
        return false;
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, extension.c_str(), 3, suffix, 3) ==
           CSTR_EQUAL;
}

bool ProjectFileSuffixAccepted(const ProjectFileKind& kind, const char* path) {
    return SuffixMatches(path, kind.Suffix);
}

bool DataFileSuffixAccepted(bool fixedFormat, const char* path) {
    if (fixedFormat)
        return SuffixMatches(path, "asc") || SuffixMatches(path, "uni");
    return SuffixMatches(path, "cba");
}

DataNameKind DataNameKindOf(const char* switches) {
    if (switches[3 - 1] == 'M')
        return DataNameKind::Balwent;
    if (switches[7 - 1] != 'A')
        return DataNameKind::ColumnBinary;
    return DataNameKind::Character;
}

bool FileExistsOnDisk(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string DataFileNameComplete(DataNameKind kind, const std::string& name,
                                 const std::string& projectFolder, FileExistsFunction exists) {
    std::string path = name;
    if (IsRelative(name) && !projectFolder.empty()) {
        // MakePath folds "..\" steps but cuts a path to 259 characters; a
        // name that does not fit is kept whole, so that it is refused as it
        // stands instead of being taken for the file a cut name happens to
        // match.
        const std::string joined =
            projectFolder + (projectFolder.back() == '\\' ? "" : "\\") + name;
        char full[PathBufferSize];
        MakePath(full, sizeof full, projectFolder.c_str(), name.c_str(), nullptr);
        path = joined.size() < PathBufferSize - 1 ? std::string(full) : joined;
    }
    if (!ExtensionOf(path).empty())
        return path;
    if (!path.empty() && path.back() == '.')
        path.pop_back(); // "Data." has no extension either
    switch (kind) {
    case DataNameKind::Balwent:
        if (!exists(path + ".krfx") && exists(path + ".krf"))
            return path + ".krf";
        return path + ".krfx";
    case DataNameKind::ColumnBinary:
        return path + ".cba";
    case DataNameKind::Character:
        return path + ".asc";
    }
    return path;
}

bool DataFileNameSuffixAccepted(DataNameKind kind, const std::string& path) {
    const std::string extension = ExtensionOf(path);
    switch (kind) {
    case DataNameKind::Balwent:
        return SameNoCase(extension, "krfx") || SameNoCase(extension, "krf");
    case DataNameKind::ColumnBinary:
        return SameNoCase(extension, "cba");
    case DataNameKind::Character:
        return SameNoCase(extension, "asc") || SameNoCase(extension, "uni");
    }
    return false;
}
