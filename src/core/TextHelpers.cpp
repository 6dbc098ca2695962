/*
 * Collects small helpers for paths, CSV lines, character buffers, window titles and global memory
 * blocks, nearly all working on memory the caller owns. Two kinds of text meet here:
 * zero-terminated strings limited by a buffer size, and fixed-width fields padded with blanks that
 * have no terminator. FieldText turns a field into a std::string, and CopyBounded and FillField
 * write a result back as one kind or the other. Work-file paths run through SplitName,
 * ResolveFolder and PlacePath in that order. No function here keeps state of its own between
 * calls; a CSV reader's place in the line lives in the caller's position variable.
 */
#include "core/TextHelpers.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <climits>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"

namespace {
// Counts the terminator, so a path has at most 259 characters.
constexpr size_t PathLimit = 260;
// The system's path splitting keeps each part of a path within 255
// characters; the work-file splitter keeps the same limit.
constexpr size_t PathPartLimit = 255;
// A longer tag is cut, which keeps a window title readable.
constexpr size_t TitleTagLimit = 100;

// Plain comparisons, unlike isalpha, do not depend on the locale and accept negative char values.
bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Letters outside ASCII come back unchanged, so comparisons built on this need them to match
// exactly.
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Looks at the first two characters alone, so "C:", "C:file" and "C:\dir" all qualify.
bool IsDriveColon(const std::string& text) {
    return text.size() >= 2 && text[1] == ':' && IsAsciiLetter(text[0]);
}

bool StartsWithNoCase(const std::string& text, const std::string& head) {
    if (text.size() < head.size())
        return false;
    for (size_t i = 0; i < head.size(); ++i)
        if (UpperAscii(text[i]) != UpperAscii(head[i]))
            return false;
    return true;
}

// The search resumes at the replaced spot, not behind it, so overlapping matches are caught:
// "a\.\.\b" becomes "a\.\b" and then "a\b". For the same reason the new text must not contain the
// old one, or the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to);
}

// Folds each "\..\" together with the folder name before it.  A step
// straight after a drive or a root has nothing to fold and is dropped (no
// path goes above its root); a step after another ".." of a relative path
// is kept, since there is nothing known to fold it into.
void FoldParentSteps(std::string& path) {
    // Moves forward just past steps that are kept. After a fold the search starts here again, so
    // "a\b\..\..\c" becomes "a\..\c" and then "c".
    size_t from = 0;
    for (size_t at = path.find("\\..\\", from); at != std::string::npos;
         at = path.find("\\..\\", from)) {
        const size_t before = at == 0 ? std::string::npos : path.rfind('\\', at - 1);
        const size_t start = before == std::string::npos ? 0 : before + 1;
        const std::string previous = path.substr(start, at - start);
        if (previous == "..") {
            // Stops on the backslash that closes the kept step, since the same backslash can open
            // the next one, as in "..\..\..\a".
            from = at + 3;
        } else if (previous.empty() || (previous.size() == 2 && IsDriveColon(previous))) {
            // Takes out the backslash and the two dots and leaves the second backslash: "C:\..\a"
            // becomes "C:\a".
            path.erase(at, 3);
        } else {
            // Removes the folder name together with the step and its closing backslash: in
            // "a\b\..\c" five characters go from position 2, leaving "a\c".
            path.erase(start, at + 4 - start);
        }
    }
}

} // namespace

// Writes a terminator whenever there is a buffer, and returns the length actually copied: "abcdef"
// into 4 bytes gives "abc" and 3.
int CopyBounded(char* out, int size, const std::string& text) {
    if (out == nullptr || size <= 0)
        return 0;
    const size_t length = text.size() < static_cast<size_t>(size - 1) ? text.size() : size - 1;
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return static_cast<int>(length);
}

namespace {

// The text of a padded field: up to its width or a zero byte, trailing
// blanks cut.
std::string FieldText(const char* field, int width) {
    if (field == nullptr || width <= 0)
        return {};
    // strnlen stops at the width, so the field needs no terminator. Leading blanks are kept.
    std::string text(field, strnlen(field, static_cast<size_t>(width)));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Blank-fills the field and copies the text into it, cut to the width.
int FillField(char* field, int width, const std::string& text) {
    if (field == nullptr || width <= 0)
        return 0;
    const size_t length = text.size() < static_cast<size_t>(width) ? text.size() : width;
    // Exactly width bytes are written and no terminator. "ab" in a field of 5 is followed by three
    // blanks, and the result is 2.
    std::memset(field, ' ', static_cast<size_t>(width));
    std::memcpy(field, text.data(), length);
    return static_cast<int>(length);
}

// Position of the dot of a file name's extension: the last dot after the
// last path separator, or npos.
size_t ExtensionDot(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return dot;
    // A dot before the last separator belongs to a folder: "C:\v1.2\file" has no extension.
    const size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos && separator > dot)
        return std::string::npos;
    return dot;
}

// ---------------------------------------------------------------------------
// Work-file paths

// Length of the root of a path: "C:" of a drive path, "\\server\share" of a
// network path, 0 otherwise.
size_t RootLength(const std::string& path) {
    if (IsDriveColon(path))
        return 2;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // For "\\srv\share\dir" the server name ends at 5 and the share at 11, so the root is the
        // first 11 characters without the backslash after them. Forward slashes are not
        // recognised, so callers convert them first.
        size_t server = path.find('\\', 2);
        if (server == std::string::npos)
            return path.size();
        size_t share = path.find('\\', server + 1);
        return share == std::string::npos ? path.size() : share;
    }
    return 0;
}

// Folder and Stem join without a separator between them, and the extension is held without its
// dot.
struct NameParts {
    std::string Folder; // the folder part, ending in a backslash, or a drive alone
    std::string Stem;   // the file name without its extension
    std::string Extension;
};

NameParts SplitName(std::string name) {
    for (char& c : name)
        if (c == '/')
            c = '\\';
    NameParts parts;
    size_t separator = name.rfind('\\');
    // The colon takes the place of the separator, so "C:run.dat" splits into the folder "C:" and
    // the file "run.dat".
    if (separator == std::string::npos && IsDriveColon(name))
        separator = 1;
    const size_t fileStart = separator == std::string::npos ? 0 : separator + 1;
    parts.Folder = name.substr(0, fileStart);
    const std::string file = name.substr(fileStart);
    const size_t dot = file.rfind('.');
    parts.Stem = dot == std::string::npos ? file : file.substr(0, dot);
    if (dot != std::string::npos)
        parts.Extension = file.substr(dot + 1);
    return parts;
}

// The folder a name's folder part stands for against the base folder,
// ending in a backslash (or empty, or a drive alone).  A drive or a network
// path is absolute; a single leading backslash takes the base folder's
// drive; anything else is relative to the base folder, each leading "..\"
// taking one folder off the base folder first.
std::string ResolveFolder(std::string base, const std::string& nameFolder) {
    // Just the base needs this; SplitName has already converted the name's folder.
    for (char& c : base)
        if (c == '/')
            c = '\\';
    const bool networkPath =
        nameFolder.size() >= 2 && nameFolder[0] == '\\' && nameFolder[1] == '\\';
    if (IsDriveColon(nameFolder) || networkPath)
        return nameFolder;
    const size_t root = RootLength(base);
    // With the base "D:\data" a folder "\x\" becomes "D:\x\".
    if (!nameFolder.empty() && nameFolder[0] == '\\')
        return base.substr(0, root) + nameFolder;
    if (base.empty())
        return nameFolder;
    // Without its closing backslash the last one found below is the one before the last folder
    // name. A lone "\" is kept, as it is the root.
    if (base.size() > 1 && base.back() == '\\')
        base.pop_back();
    std::string rest = nameFolder;
    // From "C:\a\b" the folder "..\x\" leads to "C:\a\x\". Steps beyond the root are used up
    // without effect: two of them from "C:\a" leave "C:" and give "C:\x\".
    while (rest.compare(0, 3, "..\\") == 0) {
        rest.erase(0, 3);
        const size_t last = base.rfind('\\');
        if (last == 0)
            base.resize(1); // the root of the current drive
        else if (last != std::string::npos && last >= root)
            base.resize(last);
        else if (root == 0)
            base.clear();
    }
    if (rest.compare(0, 2, ".\\") == 0)
        rest.erase(0, 2);
    if (base.empty())
        return rest;
    // Also closes the base with a backslash when the rest is empty, so a file name can be appended
    // directly.
    return base.back() == '\\' ? base + rest : base + "\\" + rest;
}

// Writes the path into a padded field.  When the width leaves no room the
// dot and extension go over the end of the name (never over its folder), so
// the file keeps its type.
int PlacePath(std::string path, size_t nameStart, const std::string& extension, char* out,
              int outWidth) {
    if (out == nullptr || outWidth <= 0)
        return 0;
    const size_t width = static_cast<size_t>(outWidth);
    const std::string tail = "." + extension;
    // The last condition asks for at least one character of the name to survive. With width 12,
    // "C:\d\longname.txt" has its name at 5 and a tail of 4, so 8 characters are kept and the
    // result is "C:\d\lon.txt".
    if (path.size() > width && !extension.empty() && width > nameStart + tail.size())
        path = path.substr(0, width - tail.size()) + tail;
    return FillField(out, outWidth, path);
}

// The inputs are copied into strings before the output field is touched, so out may be the same
// memory as one of them. The return value is the path's length without padding.
int BuildWorkPath(const char* baseFolder, int baseWidth, const char* name, int nameWidth,
                  const std::string& givenExtension, size_t ownExtensionLimit, bool workFolder,
                  char* out, int outWidth) {
    std::string nameText = FieldText(name, nameWidth);
    if (nameText.empty())
        nameText = "unknown";
    NameParts parts = SplitName(nameText);
    std::string extension = givenExtension;
    // The name's own extension counts just when none was given, and it alone is cut to the limit.
    if (extension.empty())
        extension = parts.Extension.substr(0, ownExtensionLimit);
    std::string path = ResolveFolder(FieldText(baseFolder, baseWidth), parts.Folder);
    if (workFolder)
        path += "kfile\\";
    // Taken after the work folder is added, so shortening in PlacePath can reach the file name but
    // not the folder.
    const size_t nameStart = path.size();
    path += parts.Stem;
    if (!extension.empty())
        path += "." + extension;
    return PlacePath(path, nameStart, extension, out, outWidth);
}

// ---------------------------------------------------------------------------
// CSV fields

// Reads straight into the caller's buffer: CSV data files are read field by
// field, so nothing is allocated here.  Without an end position a zero unit
// ends the line; with one, the line ends there and zero units inside it (a
// NUL byte in a file, a UTF-16 text read as single bytes) are passed over,
// so that a call below the end always moves the position on.
template <typename Char>
int CsvFieldRead(const Char* line, int* position, int endPosition, Char* out, int size) {
    // INT_MAX stands for an unknown end; a zero unit then has to stop the scan, since nothing else
    // would.
    const bool bounded = endPosition != INT_MAX;
    // The first unit at or after i that is not a passed-over zero.
    auto unit = [&](int i) {
        while (bounded && i < endPosition && line[i] == 0)
            ++i;
        return i;
    };
    auto more = [&](int i) { return i < endPosition && line[i] != 0; };
    // A missing or negative position reads from the start of the line.
    int at = unit(position != nullptr && *position > 0 ? *position : 0);
    // One unit is set aside for the terminator. Without a buffer there is no room at all, but the
    // field is still scanned and the position moves on.
    const int room = out != nullptr && size > 0 ? size - 1 : 0;
    int length = 0;
    // Units beyond the room are dropped while the scan continues to the comma, so a field that is
    // too long does not disturb the next one.
    auto keep = [&](Char c) {
        if (length < room)
            out[length++] = c;
    };
    // Runs before quotes are looked at, so blanks after an opening quote are kept.
    while (more(at) && line[at] == ' ')
        at = unit(at + 1);
    bool quoted = false;
    while (more(at)) {
        const Char c = line[at];
        const int next = unit(at + 1);
        if (quoted) {
            // A doubled quote inside quotes stands for one quote and does not end the quoting: "a
            // ""b""" in outer quotes reads as a "b".
            if (c == '"' && more(next) && line[next] == '"') {
                keep('"');
                at = unit(next + 1);
                continue;
            }
            // Closing the quotes does not end the field; whatever follows up to the comma is still
            // added.
            if (c == '"')
                quoted = false;
            else
                keep(c);
            at = next;
            continue;
        }
        // The comma is consumed. In "ab, c" the first call returns 2 and leaves position 3, the
        // second skips the blank, returns 1 and leaves position 5.
        if (c == ',') {
            at = next;
            break;
        }
        if (c == '"')
            quoted = true;
        else
            keep(c);
        at = next;
    }
    // Trailing blanks go even if they stood inside quotes.
    while (length > 0 && out[length - 1] == ' ')
        --length;
    if (position != nullptr)
        *position = at;
    if (out != nullptr && size > 0)
        out[length] = 0;
    return length;
}

// ---------------------------------------------------------------------------
// Output names

int OutputFileName(const char* baseName, bool shortForm, const char* shortExtension,
                   const char* wordForm, bool keepWholeForShort, char* out, int size) {
    std::string name(baseName != nullptr ? baseName : "");
    // A short form without an extension of its own falls back to the word form.
    const bool useShort = shortForm && shortExtension != nullptr;
    // For "run.dat" and the ending ".lst" the result is "run.lst", or "run.dat.lst" when the whole
    // name is kept.
    if (!(useShort && keepWholeForShort)) {
        const size_t dot = ExtensionDot(name);
        if (dot != std::string::npos)
            name.resize(dot);
    }
    name += useShort ? shortExtension : wordForm;
    return CopyBounded(out, size, name);
}

} // namespace

// ---------------------------------------------------------------------------
// Paths

void PathMakeFull(char* path, int size) {
    if (path == nullptr || path[0] == '\0' || size <= 0)
        return;
    // The full path is built in a second buffer because the result can be longer than the path it
    // is made from.
    std::string full(static_cast<size_t>(size), '\0');
    const DWORD length = GetFullPathNameA(path, static_cast<DWORD>(size), full.data(), nullptr);
    // When the buffer is too small the system returns the size it would need, so a length at or
    // above size means no result, and the path stays as it was.
    if (length > 0 && length < static_cast<DWORD>(size))
        lstrcpynA(path, full.c_str(), size);
}

void MakePath(char* out, int size, const char* folder, const char* name, const char* extension) {
    std::string path(folder != nullptr ? folder : "");
    if (path.size() > PathLimit)
        path.resize(PathLimit);
    // Removed because the joining below adds its own backslash.
    if (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    const size_t limit = PathLimit - 1;
    if (name != nullptr && name[0] != '\0' && path.size() < limit) {
        path += '\\';
        // The test above left room for the backslash, so the subtraction cannot go below zero; a
        // name that is too long is cut to what remains.
        path.append(name, strnlen(name, limit - path.size()));
    }
    if (extension != nullptr && extension[0] != '\0' && path.size() < limit) {
        path += '.';
        path.append(extension, strnlen(extension, limit - path.size()));
    }
    if (path.size() > limit)
        path.resize(limit);
    // A folder ending in "\.." or "\." folds like one in the middle.
    const bool endsInStep = (path.size() >= 3 && path.compare(path.size() - 3, 3, "\\..") == 0) ||
                            (path.size() >= 2 && path.compare(path.size() - 2, 2, "\\.") == 0);
    // The folding looks for steps closed by a backslash, so one is added for the time being:
    // "C:\a\b\.." is folded as "C:\a\b\..\" to "C:\a\", and the backslash is taken off again at
    // the end.
    if (endsInStep)
        path += '\\';
    ReplaceAll(path, "\\.\\", "\\");
    FoldParentSteps(path);
    // At a root the backslash is part of the meaning, since "C:" alone names the current folder of
    // the drive, so it is not taken off.
    const bool isRoot = path == "\\" || (path.size() == 3 && IsDriveColon(path));
    if (endsInStep && !isRoot && path.back() == '\\')
        path.pop_back();
    CopyBounded(out, size, path);
}

void PathSplit(const char* path, char* folder, int folderSize, char* name, int nameSize,
               char* extension, int extensionSize) {
    // All three results are emptied before the path is read, so a null path gives empty strings;
    // the path must not lie in one of the output buffers.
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
        // "C:file.txt" has no backslash, yet its drive still goes to the folder part.
        if (IsDriveColon(text)) {
            folderPart = text.substr(0, 2);
            namePart = text.substr(2);
        } else {
            namePart = text;
        }
    } else {
        // The folder comes back without its closing backslash: "C:\d\a.txt" gives "C:\d", "a" and
        // "txt".
        folderPart = text.substr(0, slash);
        namePart = text.substr(slash + 1);
    }
    // Searched in the name alone, so a dot in a folder name does not start an extension.
    const size_t dot = namePart.rfind('.');
    if (dot != std::string::npos)
        CopyBounded(extension, extensionSize, namePart.substr(dot + 1));
    CopyBounded(folder, folderSize, folderPart);
    CopyBounded(name, nameSize, dot != std::string::npos ? namePart.substr(0, dot) : namePart);
}

void PathRelativeToFolder(char* out, int size, const char* path, const char* folder) {
    const std::string full(path != nullptr ? path : "");
    std::string base(folder != nullptr ? folder : "");
    if (!base.empty() && base.back() == '\\')
        base.pop_back();
    // The backslash added to the base makes the match end at a folder boundary; otherwise
    // "C:\data" would also match "C:\database\x".
    if (!base.empty() && StartsWithNoCase(full, base + "\\")) {
        CopyBounded(out, size, full.substr(base.size() + 1));
        return;
    }
    // On the same drive but outside the folder just the drive is dropped: "C:\x\a" seen from
    // "C:\data" becomes "\x\a". On another drive the path stays whole.
    if (IsDriveColon(full) && IsDriveColon(base) && UpperAscii(full[0]) == UpperAscii(base[0])) {
        CopyBounded(out, size, full.substr(2));
        return;
    }
    CopyBounded(out, size, full);
}

// The path must not be null. Case does not matter, and ".csv" by itself qualifies.
bool HasCsvExtension(const char* path) {
    const size_t length = std::strlen(path);
    return length >= 4 && lstrcmpiA(path + length - 4, ".csv") == 0;
}

// Keeps the name and its first extension: "d.1\a.b.c" becomes "d.1\a.b", as dots before the last
// separator are not counted. The cut is made in place.
int CutSecondDot(char* fileName) {
    if (fileName == nullptr)
        return 0;
    char* start = fileName;
    for (char* p = fileName; *p != '\0'; ++p)
        if (IsSeparator(*p))
            start = p + 1;
    char* first = std::strchr(start, '.');
    char* second = first != nullptr ? std::strchr(first + 1, '.') : nullptr;
    if (second != nullptr)
        *second = '\0';
    return static_cast<int>(std::strlen(fileName));
}

int CutExtension(char* fileName) {
    if (fileName == nullptr)
        return 0;
    // The position found in the temporary string is valid in the caller's buffer too, as both hold
    // the same characters.
    const size_t dot = ExtensionDot(fileName);
    if (dot != std::string::npos)
        fileName[dot] = '\0';
    return static_cast<int>(std::strlen(fileName));
}

// Each row of the list becomes one function with the same signature. They all run through
// OutputFileName and differ just in the endings and the flag from their row, so a change of
// behaviour belongs there.
#define TAVIR_DEFINE_OUTPUT_NAME(function, shortForm, wordForm, shortKeepsWholeName)               \
    int function(HWND, const char* baseName, int shortFormFlag, char* out, int size) {             \
        return OutputFileName(baseName, shortFormFlag != 0, shortForm, wordForm,                   \
                              shortKeepsWholeName, out, size);                                     \
    }
TAVIR_OUTPUT_NAME_FORMS(TAVIR_DEFINE_OUTPUT_NAME)
#undef TAVIR_DEFINE_OUTPUT_NAME

// ---------------------------------------------------------------------------
// Work-file paths

int discom_(const char* path, int pathWidth, char* folder, int folderWidth, char* name,
            int nameWidth, char* extension, int extensionWidth) {
    // Blanks go in first, so a failed split leaves three blank fields. The path must not share
    // memory with them, because it is read afterwards.
    FillField(folder, folderWidth, "");
    FillField(name, nameWidth, "");
    FillField(extension, extensionWidth, "");
    const std::string text = FieldText(path, pathWidth);
    size_t driveEnd = IsDriveColon(text) ? 2 : 0;
    const size_t separator = text.find_last_of("\\/");
    const size_t fileStart =
        separator == std::string::npos || separator < driveEnd ? driveEnd : separator + 1;
    // For "C:\a\b.txt" the drive ends at 2 and the file starts at 5, which leaves "\a\" as the
    // directory.
    std::string directory = text.substr(driveEnd, fileStart - driveEnd);
    const std::string file = text.substr(fileStart);
    const size_t dot = file.rfind('.');
    const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);

    for (char& c : directory)
        if (c == '/')
            c = '\\';
    // The folder keeps its backslash only where it is a root.
    if (directory.size() > 1 && directory.back() == '\\')
        directory.pop_back();
    // "C:\a\b.txt" gives "C:\a", while "C:\b.txt" keeps its backslash and gives "C:\".
    const std::string folderText = text.substr(0, driveEnd) + directory;

    // A part that does not fit its field is refused and not cut, so a returned name is a complete
    // one. The extension is held here without its dot, hence the strict comparison with the limit.
    // Widths below zero count as zero.
    const bool splittable =
        directory.size() <= PathPartLimit && stem.size() <= PathPartLimit &&
        ext.size() < PathPartLimit &&
        stem.size() <= static_cast<size_t>(nameWidth > 0 ? nameWidth : 0) &&
        ext.size() <= static_cast<size_t>(extensionWidth > 0 ? extensionWidth : 0);
    // Doubles as the error flag: it stays null when the path could be split and fits.
    const char* caption = nullptr;
    if (!splittable)
        caption = "discom_ error (1)";
    else if (folderText.size() > PathLimit - 1 ||
             folderText.size() > static_cast<size_t>(folderWidth > 0 ? folderWidth : 0))
        caption = "discom_ error (2)";
    if (caption != nullptr) {
        HostMessageBox(TheGlobal->hwndMain, text.c_str(), caption, MB_OK | MB_ICONWARNING);
        return -1;
    }
    FillField(folder, folderWidth, folderText);
    FillField(name, nameWidth, stem);
    FillField(extension, extensionWidth, ext);
    return 0;
}

int FolderFilePath(const char* baseFolder, int baseWidth, const char* name, int nameWidth,
                   const char* extension, char* out, int outWidth) {
    // The extension is a terminated string of any length here, whereas WorkFilePath reads a field
    // of three characters.
    std::string given(extension != nullptr ? extension : "");
    while (!given.empty() && given.back() == ' ')
        given.pop_back();
    // No limit applies to the name's own extension, and no work folder is added.
    return BuildWorkPath(baseFolder, baseWidth, name, nameWidth, given, std::string::npos, false,
                         out, outWidth);
}

int WorkFilePath(const char* baseFolder, int baseWidth, const char* name, int nameWidth,
                 const char* extension, char* out, int outWidth) {
    // The extension field needs no terminator. Extensions from either source end up with at most
    // three characters: base "C:\w" and name "run.data" without a given extension make
    // "C:\w\kfile\run.dat".
    return BuildWorkPath(baseFolder, baseWidth, name, nameWidth, FieldText(extension, 3), 3, true,
                         out, outWidth);
}

// ---------------------------------------------------------------------------
// CSV and texts

int CsvFieldNext(HWND, const char* line, int* position, char* out, int size) {
    // The position is left alone, so a loop over fields needs its own end test for a null line.
    if (line == nullptr) {
        CopyBounded(out, size, "");
        return 0;
    }
    // A single-byte line has no known end here, so its zero byte ends it.
    return CsvFieldRead(line, position, INT_MAX, out, size);
}

int CsvFieldNextW(HWND, const wchar_t* line, int* position, int endPosition, wchar_t* out,
                  int size) {
    if (line == nullptr) {
        if (out != nullptr && size > 0)
            out[0] = 0;
        return 0;
    }
    // An end position below INT_MAX makes the reader pass over zero units up to that end.
    return CsvFieldRead(line, position, endPosition, out, size);
}

int SqueezeBlanks(char* text) {
    if (text == nullptr)
        return 0;
    bool inSingle = false;
    bool inDouble = false;
    char* to = text;
    // Writing in place works because the output never gets ahead of the input.
    for (const char* from = text; *from != '\0'; ++from) {
        const char c = *from;
        // A quote of one kind inside the other is ordinary text. The quotes themselves stay: a b
        // "c d" becomes ab"c d".
        if (c == '\'' && !inDouble)
            inSingle = !inSingle;
        else if (c == '"' && !inSingle)
            inDouble = !inDouble;
        else if ((c == ' ' || c == '\t') && !inSingle && !inDouble)
            continue;
        *to++ = c;
    }
    *to = '\0';
    return static_cast<int>(to - text);
}

// Works on a field of width characters that need not be terminated. With width 8, a 'b c' becomes
// A'b c' followed by two blanks, and the result is 6. Here just the apostrophe quotes, and tabs
// are kept.
int SqueezeUpper(char* text, int width) {
    if (text == nullptr || width <= 0)
        return 0;
    bool quoted = false;
    int kept = 0;
    for (int i = 0; i < width && text[i] != '\0'; ++i) {
        char c = text[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == ' ')
                continue;
            // Letters of the active code page too, as the user typed them;
            // plain ASCII needs no call to the system.
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            else if (static_cast<unsigned char>(c) >= 0x80)
                CharUpperBuffA(&c, 1);
        }
        text[kept++] = c;
    }
    // Overwrites the remains of the longer original, including a zero byte that ended it early, so
    // the result is a padded field and not a string.
    std::memset(text + kept, ' ', static_cast<size_t>(width - kept));
    return kept;
}

int TrimRight(char* text) {
    if (text == nullptr)
        return 0;
    // Tabs and line ends count as text here; blanks alone are removed.
    int length = static_cast<int>(std::strlen(text));
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = '\0';
    return length;
}

int TrimRightW(wchar_t* text) {
    if (text == nullptr)
        return 0;
    int length = static_cast<int>(wcslen(text));
    while (length > 0 && text[length - 1] == L' ')
        text[--length] = L'\0';
    return length;
}

// Keeps the end of a text that is too long: "abcdefg" into 5 bytes gives "defg". The buffer is
// cleared before the copy, so text must not lie inside it.
void CopyKeepRight(char* out, int size, const char* text) {
    if (out == nullptr || size <= 0)
        return;
    std::memset(out, 0, static_cast<size_t>(size));
    if (text == nullptr)
        return;
    const size_t length = std::strlen(text);
    const size_t room = static_cast<size_t>(size - 1);
    const char* from = length > room ? text + (length - room) : text;
    std::memcpy(out, from, length > room ? room : length);
}

int CopyTrimRight(HWND, const char* text, char* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    const size_t room = static_cast<size_t>(size - 1);
    // The text is cut to the room first and trimmed second, so a blank that lands at the cut goes
    // too: "ab cd" into 4 bytes gives "ab".
    size_t length = text != nullptr ? strnlen(text, room) : 0;
    while (length > 0 && text[length - 1] == ' ')
        --length;
    if (length > 0)
        std::memcpy(out, text, length);
    out[length] = '\0';
    return static_cast<int>(length);
}

// There is no size to check against, so out needs width + 1 bytes. The text passes through a
// string, so out and field may be the same memory.
int FieldToString(char* out, const char* field, int width) {
    if (out == nullptr)
        return 0;
    const std::string text = FieldText(field, width);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return static_cast<int>(text.size());
}

int FieldToStringW(wchar_t* out, const wchar_t* field, int width) {
    if (out == nullptr)
        return 0;
    int length = 0;
    if (field != nullptr)
        while (length < width && field[length] != L'\0')
            ++length;
    while (length > 0 && field[length - 1] == L' ')
        --length;
    // Copied directly, so here out and field must not overlap.
    if (length > 0)
        std::memcpy(out, field, static_cast<size_t>(length) * sizeof(wchar_t));
    out[length] = L'\0';
    return length;
}

int StringToField(const char* text, char* field, int width) {
    if (field == nullptr || width <= 0)
        return 0;
    const size_t length = text != nullptr ? strnlen(text, static_cast<size_t>(width)) : 0;
    // The field is blanked before the copy, so text must not be part of it. A text as wide as the
    // field leaves no blank and no terminator.
    std::memset(field, ' ', static_cast<size_t>(width));
    if (length > 0)
        std::memcpy(field, text, length);
    return static_cast<int>(length);
}

int CharToInt(char character) {
    // The cast fixes the sign whatever the compiler's char is: the byte 0xE9 gives -23.
    return static_cast<signed char>(character);
}

// Copies count characters including zero bytes and adds no terminator, so out needs count
// elements.
int CharsToShorts(const char* characters, int count, short* out) {
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<signed char>(characters[i]);
    return count;
}

// Size counts shorts, not bytes, and one of them is kept for the closing zero.
int StringToShorts(const char* text, short* out, int size) {
    if (out == nullptr || size <= 0)
        return 0;
    int length = 0;
    if (text != nullptr)
        for (; length < size - 1 && text[length] != '\0'; ++length)
            out[length] = static_cast<signed char>(text[length]);
    out[length] = 0;
    return length;
}

int QuoteVariableName(const char* name, char* out, int size) {
    size_t length = name != nullptr ? std::strlen(name) : 0;
    // The first character is never trimmed, so a name of blanks alone comes out as one quoted
    // blank and not as empty.
    while (length > 1 && name[length - 1] == ' ')
        --length;
    if (length == 0)
        return CopyBounded(out, size, "");
    const std::string text(name, length);
    // Needs a letter first and nothing but ASCII letters and digits after it: "x1" becomes $x1,
    // while "1x" and "x_1" are put in quotes.
    bool plain = IsAsciiLetter(text[0]);
    for (char c : text)
        plain = plain && (IsAsciiLetter(c) || IsAsciiDigit(c));
    return CopyBounded(out, size, plain ? "$" + text : "$'" + text + "'");
}

// ---------------------------------------------------------------------------
// Windows and memory

int TitleTag(HWND window, const char* tag, int questionMarkWhenEmpty) {
    std::string tagText(tag != nullptr ? tag : "",
                        tag != nullptr ? strnlen(tag, TitleTagLimit) : 0);
    if (tagText.empty() && questionMarkWhenEmpty != 0)
        tagText.assign(1, '?');
    const int titleLength = GetWindowTextLengthA(window);
    std::string title(static_cast<size_t>(titleLength > 0 ? titleLength : 0) + 1, '\0');
    // The length asked for beforehand may be larger than the real one, so the string is cut to
    // what was actually copied.
    title.resize(
        static_cast<size_t>(GetWindowTextA(window, title.data(), static_cast<int>(title.size()))));
    // The first bracket is taken as the start of the tag, and everything from there on is
    // replaced.
    const size_t bracket = title.find('[');
    if (bracket == std::string::npos) {
        if (tagText.empty())
            return 0;
        title += "  [" + tagText + "]";
    } else if (!tagText.empty()) {
        title.replace(bracket, std::string::npos, "[" + tagText + "]");
    } else {
        // Removes the two blanks put before the tag as well: in "Report  [old]" the bracket is at
        // 8, and the cut at 6 leaves "Report".
        title.erase(bracket >= 2 ? bracket - 2 : bracket);
    }
    SetWindowTextA(window, title.c_str());
    return 0;
}

int ControlPathFitted(HWND dialog, int control, const char* path) {
    HWND field = GetDlgItem(dialog, control);
    if (field == nullptr)
        return -1;
    // The system's shortening works on paths of up to MAX_PATH characters;
    // a longer one is shown whole (the edit scrolls).
    if (std::strlen(path) >= MAX_PATH) {
        SetWindowTextA(field, path);
        return 0;
    }
    char shown[MAX_PATH];
    // The shortening changes its buffer in place, so it works on a copy.
    lstrcpynA(shown, path, sizeof shown);
    RECT area{};
    GetClientRect(field, &area);
    // The edit keeps a few pixels of margin on each side.
    const UINT width = area.right > 8 ? static_cast<UINT>(area.right - 8) : 0;
    // Without a device context nothing can be measured, and the path is shown unshortened.
    if (HDC dc = GetDC(field)) {
        // The width depends on the font the control draws with, so that font has to be selected
        // before measuring. A null answer means the system font, which a fresh context already
        // has.
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(field, WM_GETFONT, 0, 0));
        HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
        PathCompactPathA(dc, shown, width);
        // The control still owns its font, so the old one goes back before the context is
        // released.
        if (old != nullptr)
            SelectObject(dc, old);
        ReleaseDC(field, dc);
    }
    SetWindowTextA(field, shown);
    return 0;
}

int GlobalHandleFree(HWND owner, HGLOBAL* handle, const char* label) {
    if (handle == nullptr || *handle == nullptr)
        return 0;
    // The low bits of the flags hold the lock count; the value for an invalid handle would look
    // like locks, so it is ruled out first.
    const UINT flags = GlobalFlags(*handle);
    if (flags != GMEM_INVALID_HANDLE && (flags & GMEM_LOCKCOUNT) != 0) {
        // The box is just a notice; the block is released afterwards all the same.
        ShowMessageText(owner, MsgFreeLocked, label != nullptr ? label : "",
                        MB_OK | MB_ICONWARNING);
        // Drop the locks the owner forgot, so the block really goes.
        for (UINT locks = flags & GMEM_LOCKCOUNT; locks > 0; --locks)
            GlobalUnlock(*handle);
    }
    GlobalFree(*handle);
    *handle = nullptr;
    return 0;
}

int ViewAddColumn(HWND owner, HWND listView, int column, int width, int alignment,
                  const char* heading) {
    LVCOLUMNA item{};
    item.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    // Alignment 1 centres and 2 aligns right; any other value means left.
    item.fmt = alignment == 1 ? LVCFMT_CENTER : alignment == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    item.cx = width;
    // The structure serves reading and writing alike and so wants a non-const pointer; inserting a
    // column only reads the text.
    item.pszText = const_cast<char*>(heading != nullptr ? heading : "");
    item.iSubItem = column;
    // A message to a window that does not exist returns 0, which would look like a column inserted
    // at index 0, so the window is checked first and -1 stands in for the failure.
    const LRESULT inserted =
        IsWindow(listView) ? SendMessageA(listView, LVM_INSERTCOLUMNA, static_cast<WPARAM>(column),
                                          reinterpret_cast<LPARAM>(&item))
                           : -1;
    if (inserted < 0) {
        ShowMessageText(owner, MsgOutOfMemory, "ViewAddColumn", MB_OK | MB_ICONWARNING);
        return -1;
    }
    return 0;
}
