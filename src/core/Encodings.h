// Text forms and the conversions between them.  Every text crosses a
// boundary (a file, a dialog, the engine) in one of three forms: the active
// code page, UTF-16 little-endian or UTF-8.  The converters here are the only
// place where one form becomes another.
//
// Conversions are defined the same way on every machine: invalid UTF-8 and
// unpaired surrogates become U+FFFD (one per maximal invalid part, as the
// Unicode standard recommends), a character the code page cannot hold becomes
// the code page's default character (one per character, no "best fit"
// look-alikes), and a text cut to fit a buffer is cut between characters.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

constexpr int TextFormAnsi = 1;  // the active code page
constexpr int TextFormUtf16 = 2; // UTF-16 little-endian, mark FF FE on disk
constexpr int TextFormUtf8 = 3;  // UTF-8, mark EF BB BF on disk

// The byte-order mark a file of the form begins with ("" for form 1).
const char* TextFormMark(int form);

// Whole-text conversions.  They throw std::bad_alloc when memory is short;
// the C-style functions below turn that into their documented results.
std::wstring Utf8ToWide(const char* text, size_t length);
// The same into out, which has room for `length` units (no UTF-8 byte gives
// more than one): the units written.
size_t Utf8ToWideInto(const char* text, size_t length, wchar_t* out);
std::string WideToUtf8(const wchar_t* text, size_t length);
std::wstring AnsiToWide(const char* text, size_t length, UINT codePage = CP_ACP);
std::string WideToAnsi(const wchar_t* text, size_t length, UINT codePage = CP_ACP);
// A UTF-16 text given as bytes: an odd last byte is an incomplete unit and
// becomes U+FFFD.
std::wstring Utf16BytesToWide(const char* bytes, size_t length);
// Converts `length` units of `text` in form `from` to form `to` (both 1..3).
// The result holds the bytes of the new text without a terminator.
std::string ConvertTextBytes(int from, int to, const void* text, size_t length,
                             UINT codePage = CP_ACP);

// ConvertEncoding: the terminated text in form `from` as a new heap text in
// form `to` (freed with FreeWholeFile).  Returns its length in units of the
// target form including the terminator, or -1 for equal forms, a form
// outside 1..3 or short memory (no message).
int ConvertEncoding(HWND owner, int from, int to, const void* text, char** out);

// UTF-8 validity as the readers decide it: lead bytes C2-DF, E0-EF and F0-F4
// followed by one, two or three bytes 80-BF.  Overlong three-byte forms and
// surrogate code points pass on purpose.  `allAscii`, when given, is set
// true when every byte is below 128.
bool IsValidUTF8(const void* bytes, size_t count, bool* allAscii = nullptr);

// Counted converters: convert at most `count` units (stopping at a
// terminator), write at most `size` units into `out` and no terminator.
// They return the units written.
int LocaleCharsToWide(const char* text, int count, wchar_t* out, int size);
int UTF8CharsToWide(const char* text, int count, wchar_t* out, int size);
int WideCharsToLocale(const wchar_t* text, int count, char* out, int size);

// Bounded converters: the target of `size` units is first filled with zeros
// and at most size - 1 units are written, so the result stays terminated;
// a longer text is cut between characters.  They return the units written.
int LocaleStringToWideString(const char* text, wchar_t* out, int size);
int UTF8StringToWideString(const char* text, wchar_t* out, int size);
int WideStringToLocaleString(const wchar_t* text, char* out, int size);
int WideStringToUTF8String(const wchar_t* text, char* out, int size);
// These two show message 102 naming themselves when memory is short.
void LocaleStringToUTF8String(const char* text, char* out, int size);
void UTF8StringToLocaleString(const char* text, char* out, int size);
// These two return -1 when memory is short, without a message.
int LocaleStringToUTF8StringN(const char* text, char* out, int size);
int UTF8StringToLocaleStringN(const char* text, char* out, int size);
int CodeToUTF8String(unsigned short code, char* out, int size);
// Appends the UTF-8 bytes of a code point (up to U+10FFFF).
void AppendUtf8(std::string& out, unsigned code);
// The UTF-8 byte of a code below 128, else '?'.
char CodeToUTF8Byte(unsigned short code);

// The value of a character setting: an unsigned 16-bit code when `unicode`
// is set and the setting is not one of 13-17 and 26, else the low byte as a
// signed character.
int FormatCharValue(bool unicode, int setting, int value);
// The character of a setting given as UTF-8 text (0 when it does not hold
// exactly one character of the setting's kind).
int FormatCharFromText(bool unicode, int setting, const char* text);

// Removes every occurrence of `tag` together with the unit just before it
// (a tag at the very start goes alone).  An empty tag does nothing.
void RemoveTagText(wchar_t* text, const wchar_t* tag);
