// Small shared operations on paths, file names and texts.  All texts are
// single-byte (active code page) unless the name ends in W.  Every function
// that writes a terminated text takes the size of its buffer (terminator
// included) and never writes past it.
#pragma once

#include <windows.h>

#include <string>

// Paths --------------------------------------------------------------------

void MakePath(char* out, int size, const char* folder, const char* name, const char* extension);
void PathSplit(const char* path, char* folder, int folderSize, char* name, int nameSize,
               char* extension, int extensionSize);
// A path given relative to the current folder (a command line such as
// "Demo.kif") made into the full path it names now; an empty path, or one
// whose full form would not fit the buffer, is left as it is.
void PathMakeFull(char* path, int size);
// The path relative to the folder when it lies inside it, else the path
// without its drive when both are on the same drive, else the whole path.
void PathRelativeToFolder(char* out, int size, const char* path, const char* folder);
// True when the path ends in ".csv" (in any case).
bool HasCsvExtension(const char* path);
// Cut the file name (after the last backslash) at its second dot; returns
// the new length.
int CutSecondDot(char* fileName);
// Cut the file name at its extension's dot; returns the new length.
int CutExtension(char* fileName);

// Output names of a run: the base name without its extension followed by
// the short extension (short form) or the word form.  The log's short form
// keeps the base name whole; the questionnaire has only the word form.
// Each takes (owner, base name, short-form flag, out, size) and returns the
// length written.
//  function                 short form  word form        short form kept on the whole name
#define TAVIR_OUTPUT_NAME_FORMS(X)                                                                 \
    X(ContentsFileName, ".toc", " Contents.txt", false)                                            \
    X(IndexFileName, ".inx", " Index.txt", false)                                                  \
    X(ListingFileName, ".lst", " Listing.txt", false)                                              \
    X(LogFileName, ".log", " Log.txt", true)                                                       \
    X(ReportFileName, ".rpt", " Report.txt", false)                                                \
    X(ReportCsvFileName, ".csv", " Report.csv", false)                                             \
    X(TablesFileName, ".tab", " Tables.txt", false)                                                \
    X(TablesCsvFileName, ".csv", " Tables.csv", false)                                             \
    X(TablesXmlFileName, ".xml", " Tables.xml", false)                                             \
    X(QuestionnaireFileName, nullptr, " Questionnaire.txt", false)

#define TAVIR_DECLARE_OUTPUT_NAME(function, shortForm, wordForm, shortKeepsWholeName)              \
    int function(HWND owner, const char* baseName, int shortFormFlag, char* out, int size);
TAVIR_OUTPUT_NAME_FORMS(TAVIR_DECLARE_OUTPUT_NAME)
#undef TAVIR_DECLARE_OUTPUT_NAME

// Work-file paths of the engine: padded fields (blank-filled, no
// terminator) in and out.
//
// Splits a padded path into its folder (drive and folder, no trailing
// backslash except at a root), name and extension (without its dot), each
// blank-filled to its width.  Returns 0, or -1 after the box "discom_ error
// (1)" (a path that cannot be split) or "discom_ error (2)" (a folder longer
// than 259 characters or its field).
int discom_(const char* path, int pathWidth, char* folder, int folderWidth, char* name,
            int nameWidth, char* extension, int extensionWidth);
// The name placed against the base folder, with the given extension (or the
// name's own when the given one is empty), blank-filled to the width.
// Returns the length of the path in the field.
int FolderFilePath(const char* baseFolder, int baseWidth, const char* name, int nameWidth,
                   const char* extension, char* out, int outWidth);
// The same inside the folder "kfile" under the folder the name resolves to;
// the extension is a padded field of three characters.
int WorkFilePath(const char* baseFolder, int baseWidth, const char* name, int nameWidth,
                 const char* extension, char* out, int outWidth);

// CSV and texts ------------------------------------------------------------

// The next field of a CSV line from *position; returns its length.
int CsvFieldNext(HWND owner, const char* line, int* position, char* out, int size);
// The same for a UTF-16 line, reading no unit at or past endPosition; zero
// units before it are passed over, so a call whose position is below
// endPosition always moves it on (a walk over the fields ends).
int CsvFieldNextW(HWND owner, const wchar_t* line, int* position, int endPosition, wchar_t* out,
                  int size);
// Removes blanks and tabs outside quotes in place; returns the new length.
int SqueezeBlanks(char* text);
// Over the first width characters: blanks outside single quotes removed,
// letters outside them made capitals, the rest of the width blank-filled.
// Returns the number of characters kept.
int SqueezeUpper(char* text, int width);
// At most size-1 characters of the text, terminated; nothing is written
// when out is null or size is 0.  Returns the length copied.
int CopyBounded(char* out, int size, const std::string& text);
int TrimRight(char* text);
int TrimRightW(wchar_t* text);
// The text, or its last size-1 characters when it does not fit.
void CopyKeepRight(char* out, int size, const char* text);
// At most size-1 characters of the text, trailing blanks cut; returns the
// length.
int CopyTrimRight(HWND owner, const char* text, char* out, int size);
// A padded field of at most width characters (stopping at a zero) as a
// terminated text without trailing blanks; out holds width+1.
int FieldToString(char* out, const char* field, int width);
int FieldToStringW(wchar_t* out, const wchar_t* field, int width);
// Blank-fills the field and copies the text (cut to the width) into it;
// returns the characters copied.
int StringToField(const char* text, char* field, int width);
int CharToInt(char character);
int CharsToShorts(const char* characters, int count, short* out);
// Returns the characters widened, not counting the terminating 0 unit.
int StringToShorts(const char* text, short* out, int size);
// The name as a VQ variable reference: $Name or $'name'.  Returns the
// length; an empty name gives an empty text.
int QuoteVariableName(const char* name, char* out, int size);

// Windows and memory -------------------------------------------------------

// Writes the tag at the end of the window's title in square brackets.
int TitleTag(HWND window, const char* tag, int questionMarkWhenEmpty);
// Shows the path in the dialog's control, shortened with an ellipsis where
// it is too long for the control's width in its font.  -1 without such a
// control.
int ControlPathFitted(HWND dialog, int control, const char* path);
// Frees a movable memory block and clears its handle; a block still locked
// is reported (with the label) and freed all the same.  Returns 0.
int GlobalHandleFree(HWND owner, HGLOBAL* handle, const char* label);
// Alignment: 1 centred, 2 right, anything else left.  Returns 0, or -1
// after the out-of-memory message when the column cannot be inserted.
int ViewAddColumn(HWND owner, HWND listView, int column, int width, int alignment,
                  const char* heading);
