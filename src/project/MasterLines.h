// Small helpers shared by the readers and writers of master-text lines.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/Messages.h"
#include "core/TextHelpers.h"

// Copies at most capacity-1 characters and cuts trailing blanks (CopyTrimRight
// in the master-text readers' argument order).
void CopyTrimmed(char* dest, int capacity, const char* source);
// True when the line begins with the tag and the tag is followed by a blank
// or the end of the line ("Q E" matches "Q E" and "Q E x", not "Q EX").
bool TagIs(const char* line, const char* tag);
// The text after the tag and its blank ("" when there is none).
const char* TagText(const char* line, const char* tag);
// Reads "[name]" at the text (blanks before it skipped): the name into the
// field (trailing blanks cut), rest after "] " (or after "]").  False when
// there is no bracketed name.
bool BracketName(const char* text, char* name, int nameCapacity, const char** rest);
// Reads a signed decimal number at p (blanks before it skipped), moving p
// past it.  False when there are no digits or the number overflows.
bool ReadNumber(const char** p, int64_t* value);
bool ReadInt(const char** p, int* value);
// True when only blanks remain.
bool AtEnd(const char* p);

// Reporting of the master-text readers: the line or name above the message.
void ReportLine(HWND owner, unsigned message, const char* text);

// Reports an unrecognised line once per entry part: the first such line
// gets the message, the rest pass silently.
struct OnceReporter {
    HWND Owner;
    bool Done = false;
    void Line(const char* line) {
        if (!Done)
            ReportLine(Owner, MsgLineNotRecognised, line);
        Done = true;
    }
};

// Paths of the master file are written relative to the project folder
// (PathRelativeToFolder: inside it relative, on its drive without the
// drive) and taken relative to it (FolderFilePath: a path starting with a
// single backslash takes the project folder's drive).
std::string PathRelativeToProject(const char* path);
std::string PathAbsoluteInProject(const char* path);

std::string Format(const char* format, ...);

// Reads the lines of one entry from a line source, skipping empty lines and
// remembering where the current line began so that a reader can hand a line
// back to the next reader.
struct LineReader {
    HWND Owner;
    int Source;
    HGLOBAL Block;
    int* Position;
    int LineStart = 0;
    char Line[4096];

    LineReader(HWND owner, int source, HGLOBAL block, int* position)
        : Owner(owner), Source(source), Block(block), Position(position) {
        Line[0] = '\0';
    }
    // The next non-empty line; false at the end of the source.
    bool Next();
    // Puts the current line back: the position returns to its start.
    void Back() const { *Position = LineStart; }
};

// A line that begins an entry: "P " or "M ", or a blank second and "B" third
// character after F, G, K, Q or V.
bool IsBeginLine(const char* line);
