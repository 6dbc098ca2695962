// Splitting a path into its folder, name and extension, for the files of
// the application core that build names beside a file.  Kept private to
// those files: the shared path helpers live in TextHelpers.h.
#pragma once

#include <string>

struct PathPieces {
    std::string Folder;    // without the closing backslash; "" for a bare name
    std::string Name;      // the last component without its extension
    std::string Extension; // with its dot, "" when the name has none
};

inline PathPieces SplitPathPieces(const std::string& path) {
    PathPieces pieces;
    const size_t slash = path.find_last_of("\\/:");
    std::string last = path;
    if (slash != std::string::npos) {
        pieces.Folder = path.substr(0, path[slash] == ':' ? slash + 1 : slash);
        last = path.substr(slash + 1);
    }
    const size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        pieces.Name = last.substr(0, dot);
        pieces.Extension = last.substr(dot);
    } else {
        pieces.Name = last;
    }
    return pieces;
}

inline std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '\\' || folder.back() == ':')
        return folder + name;
    return folder + "\\" + name;
}
