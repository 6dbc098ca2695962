// The checks behind the project and data file dialogs: which extensions a
// kind of file takes and how a data file name from the master file becomes
// the path of a data file.  Pure functions of their texts (existence is
// asked through a function given), so they are tested without a dialog.
#pragma once

#include <string>

// A project file kind of the open and save dialogs.
struct ProjectFileKind {
    const char* Suffix;        // the three letters the chosen name must carry
    const char* FilterName;    // "TAVIR Input file (kif)"
    const char* FilterPattern; // "*.kif"
    const char* DefaultExtension;
    const char* OpenTitle;
    const char* SaveTitle;
};

// The kind of the file kind number: 31 and 32 input settings files, 21 and
// 22 Balwent files, up to 14 master files; null for any other number.
const ProjectFileKind* ProjectFileKindFind(int kind);

// Whether the first three characters of the extension of the path's last
// component are `suffix` (three letters), without regard to case.
bool SuffixMatches(const char* path, const char* suffix);
bool ProjectFileSuffixAccepted(const ProjectFileKind& kind, const char* path);
// "asc" or "uni" for fixed-format data, "cba" for column-binary data.
bool DataFileSuffixAccepted(bool fixedFormat, const char* path);

// What a data file name of the project names, by the project switches.
enum class DataNameKind {
    Balwent,      // switch 3 'M': the Balwent file, .krfx or .krf
    ColumnBinary, // switch 7 not 'A': .cba
    Character,    // .asc or .uni
};
DataNameKind DataNameKindOf(const char* projectSwitches);

using FileExistsFunction = bool (*)(const std::string& path);
bool FileExistsOnDisk(const std::string& path);

// The full path of a data file name: taken from the project folder when it
// is relative, with the kind's extension added when it has none (for a
// Balwent name ".krfx", or ".krf" when only that file exists).
std::string DataFileNameComplete(DataNameKind kind, const std::string& name,
                                 const std::string& projectFolder, FileExistsFunction exists);
// Whether the completed path carries an extension its kind accepts.
bool DataFileNameSuffixAccepted(DataNameKind kind, const std::string& path);
