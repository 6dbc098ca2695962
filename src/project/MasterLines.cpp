/*
 * Parses and builds the pieces of master-text lines: tags, bracketed names, numbers, paths and
 * short formatted texts. The number readers move the caller's pointer only on success, so a caller
 * can try another form from the same place after a failure. LineReader draws its lines through
 * EntryLineIn, and Back makes sense only after Next has read a line.
 */
#include "project/MasterLines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "project/MasterText.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"

void CopyTrimmed(char* dest, int capacity, const char* source) {
    CopyTrimRight(nullptr, source, dest, capacity);
}

bool TagIs(const char* line, const char* tag) {
    const size_t n = std::strlen(tag);
    // A match over n characters proves the line is at least that long, so line[n] is at worst its
    // terminator.
    return std::strncmp(line, tag, n) == 0 && (line[n] == ' ' || line[n] == '\0');
}

// Does not check the tag itself: the line must be at least as long as the tag, which a true TagIs
// guarantees.
const char* TagText(const char* line, const char* tag) {
    const size_t n = std::strlen(tag);
    return line[n] == ' ' ? line + n + 1 : line + n;
}

bool BracketName(const char* text, char* name, int nameCapacity, const char** rest) {
    while (*text == ' ')
        ++text;
    if (*text != '[')
        return false;
    const char* close = std::strchr(text + 1, ']');
    if (!close)
        return false;
    // The first "]" closes the name, so a name cannot contain one. "[AB ] x" gives the name "AB"
    // and the rest "x".
    CopyTrimmed(name, nameCapacity, std::string(text + 1, close).c_str());
    if (rest)
        *rest = close[1] == ' ' ? close + 2 : close + 1;
    return true;
}

bool ReadNumber(const char** p, int64_t* value) {
    const char* s = *p;
    while (*s == ' ')
        ++s;
    bool negative = false;
    if (*s == '-' || *s == '+') {
        negative = *s == '-';
        ++s;
    }
    if (*s < '0' || *s > '9')
        return false;
    uint64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        // Up to this limit v * 10 + 9 still fits in 64 bits, so the next step cannot wrap.
        if (v > (UINT64_MAX - 9) / 10)
            return false;
        v = v * 10 + static_cast<uint64_t>(*s - '0');
        ++s;
    }
    // The sign is applied after this test, so the range is symmetric: -9223372036854775807 is
    // read, one lower is refused.
    if (v > static_cast<uint64_t>(INT64_MAX))
        return false;
    *value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    *p = s;
    return true;
}

bool ReadInt(const char** p, int* value) {
    int64_t v = 0;
    // Works on a copy, so a number that ReadNumber accepts but an int cannot hold leaves p where
    // it was.
    const char* s = *p;
    if (!ReadNumber(&s, &v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int>(v);
    *p = s;
    return true;
}

bool AtEnd(const char* p) {
    while (*p == ' ')
        ++p;
    return *p == '\0';
}

void ReportLine(HWND owner, unsigned message, const char* text) {
    ShowMessageText(owner, message, text, MB_OK | MB_ICONWARNING);
}

std::string PathRelativeToProject(const char* path) {
    char relative[2 * MAX_PATH];
    PathRelativeToFolder(relative, sizeof relative, path, TheGlobal->ProjectFolder);
    return relative;
}

std::string PathAbsoluteInProject(const char* path) {
    const char* folder = TheGlobal->ProjectFolder;
    if (path[0] == '\0' || folder[0] == '\0')
        return path;
    char full[2 * MAX_PATH];
    const int length = FolderFilePath(folder, static_cast<int>(std::strlen(folder)), path,
                                      static_cast<int>(std::strlen(path)), "", full, sizeof full);
    return std::string(full, static_cast<size_t>(length));
}

std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text would need, not what was stored. The result is
    // therefore clipped to the buffer: a text of 600 characters comes back as its first 511.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer,
                       n < 0 ? 0 : (n < static_cast<int>(sizeof buffer) ? n : sizeof buffer - 1));
}

bool LineReader::Next() {
    for (;;) {
        // Set again on each pass, so Back returns to the line handed out and not to the empty
        // lines before it.
        LineStart = *Position;
        if (EntryLineIn(Owner, Source, Block, Position, Line, sizeof Line) != 0) {
            Line[0] = '\0';
            return false;
        }
        if (Line[0] != '\0')
            return true;
    }
}

bool IsBeginLine(const char* line) {
    if ((line[0] == 'P' || line[0] == 'M') && line[1] == ' ')
        return true;
    // strchr also finds the terminator of its string, so an empty line must be ruled out first.
    return line[0] != '\0' && std::strchr("FGKQV", line[0]) && line[1] == ' ' && line[2] == 'B';
}
